#pragma once
// Loopback servers for the address-load tests (tests/data/iesrc/url_servers.py): HTTP origin,
// HTTP proxy, HTTPS with a certificate for 127.0.0.1 and one for another name, and FTP, all on
// 127.0.0.1 with ephemeral ports. The servers end when this object closes their stdin, and on
// any exit of the test process, since the pipe closes with it. Header-only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace pelutest {

class UrlServers {
 public:
  // Serves the files of `root`; certificates and the request log go to a folder of its own.
  explicit UrlServers(const std::string& root) {
    const std::string script = std::string(PELU_TEST_DATA_DIR) + "/iesrc/url_servers.py";
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {PELU_TEST_PYTHON, script, root, work_.path().string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, PELU_TEST_PYTHON, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (spawned != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    static const std::regex field("\"(\\w+)\": (\\d+)");
    for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it) {
      ports_[(*it)[1]] = std::stoi((*it)[2]);
    }
  }
  ~UrlServers() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ <= 0) return;
    // The servers leave when their stdin closes; a stalled handler must not keep them up.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  UrlServers(const UrlServers&) = delete;
  UrlServers& operator=(const UrlServers&) = delete;

  bool Running() const { return ports_.size() == 5; }
  int Port(const std::string& name) const {
    auto it = ports_.find(name);
    return it == ports_.end() ? 0 : it->second;
  }
  std::string Http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Port("http")) + path;
  }
  std::string CertFile(const std::string& name) const { return work_.file(name + ".pem"); }
  // The request log's lines (JSON, one per request) as written so far.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(work_.file("requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  TempDir work_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::map<std::string, int> ports_;
};

}  // namespace pelutest
