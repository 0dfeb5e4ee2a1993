/*
 * Implements the shared test helpers with POSIX and Linux calls: mkdtemp folders, tools found on
 * PATH and run through popen, build-time paths, and process facts read from /proc. The path
 * getters return macros defined only when this support library is compiled. Peak memory comes from
 * VmHWM in /proc/self/status, and writing "5" to clear_refs resets it, so a suite calls
 * ResetPeakRss before the work it measures and PeakRss after.
 */
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace pelutest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::filesystem::path root = (base && *base) ? base : "/tmp";
  std::string templ = (root / "pelu-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added back first so remove_all can enter folders a test made read-only;
  // errors go to ec, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a trailing colon yield a final empty entry; empty entries are skipped rather than
  // meaning the current folder, so "/a::/b" tries /a/name, then /b/name.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (!dir.empty()) {
      std::string full = dir + "/" + name;
      if (access(full.c_str(), X_OK) == 0) return full;
    }
    start = end + 1;
  }
  return {};
}

int RunCommand(const std::string& command, std::string* output) {
  // Merges stderr into the pipe so output holds both streams.
  std::string cmd = command + " 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int status = pclose(f);
  if (output) *output = out;
  // A command ended by a signal gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* TestDataDir() { return PELU_PATH_TEST_DATA; }
const char* BuiltInFixturesDir() { return PELU_PATH_FIXTURES; }
const char* CorpusDir() { return PELU_PATH_CORPUS; }
const char* CorpusScript() { return PELU_PATH_CORPUS_SCRIPT; }
const char* PythonPath() { return PELU_PATH_PYTHON; }

std::string DataFile(const std::string& name) { return std::string(TestDataDir()) + "/" + name; }

std::string FixtureFile(const std::string& name) {
  const char* env = std::getenv("PELU_FIXTURES_DIR");
  std::filesystem::path dir = (env && *env) ? env : BuiltInFixturesDir();
  std::error_code ec;
  // Empty when the folder is missing, which PELU_REQUIRE_FIXTURES tests by passing an empty name.
  if (!std::filesystem::is_directory(dir, ec)) return {};
  return (dir / name).string();
}

int64_t PeakRss() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmHWM is given in kB: "VmHWM:  2048 kB" yields 2097152, since stoll skips the leading spaces
    // and stops at the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

bool ResetPeakRss() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

std::vector<std::string> ChildProcesses() {
  std::vector<std::string> children;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    // Only all-digit entries of /proc are processes.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    std::getline(file, stat);
    // pid (name) state ppid ...; the name may hold spaces and parentheses.
    const size_t close = stat.rfind(')');
    // Without a ')' the line was not read, as when the process ended before its stat file was
    // opened.
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self) children.push_back(pid + " " + state);
  }
  return children;
}

}  // namespace pelutest
