#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/rtl/FileNames.h"
#include "platform/rtl/SafeFiles_private.h"

namespace {

// Seconds since the epoch at which process `pid` started, from the kernel's process table.
bool ProcessStart(pid_t pid, double& seconds) {
  static const double boot = [] {
    std::ifstream in("/proc/stat");
    std::string key;
    double value = 0;
    while (in >> key) {
      if (key == "btime") {
        in >> value;
        break;
      }
      in.ignore(1 << 20, '\n');
    }
    return value;
  }();
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (boot <= 0 || !std::getline(in, line)) return false;
  // The command name may hold blanks and parentheses: the fields start after the last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // The start time is the 22nd field; the 3rd is the first after the name.
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return false;
  double ticks = 0;
  try {
    ticks = std::stod(field);
  } catch (...) {
    return false;
  }
  seconds = boot + ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return true;
}

double OwnStart() {
  static const double start = [] {
    double s = 0;
    return ProcessStart(::getpid(), s) ? s : 0.0;
  }();
  return start;
}

bool AllOf(std::string_view text, int (*test)(int)) {
  for (char c : text)
    if (!test(static_cast<unsigned char>(c))) return false;
  return true;
}

double ModifiedAt(const struct stat& info) {
  return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
}

// Whether the temporary file `rest` (its name after ".<name>") was left by a writer that has ended.
bool IsStale(std::string_view rest, const struct stat& info) {
  // ".<pid>.XXXXXX": a save of this program.
  if (rest.size() > 8 && rest[0] == '.' && rest[rest.size() - 7] == '.' && AllOf(rest.substr(rest.size() - 6), isalnum)) {
    const std::string_view digits = rest.substr(1, rest.size() - 8);
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec == std::errc() && end == digits.data() + digits.size() && pid > 0) {
      if (pid == ::getpid()) return false;
      if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
      // The id was given again to a process that started after the file was last written.
      double started = 0;
      return ProcessStart(pid, started) && ModifiedAt(info) + 1.0 < started;
    }
  }
  // Names without a process id, of earlier versions: only when older than this process.
  const bool oldSave = rest.size() == 7 && rest[0] == '.' && AllOf(rest.substr(1), isalnum);
  const bool oldPicture = rest.size() == 13 && rest[0] == '-' && rest.substr(9) == ".tmp" &&
                          AllOf(rest.substr(1, 8), isxdigit);
  return (oldSave || oldPicture) && OwnStart() > 0 && ModifiedAt(info) < OwnStart();
}

}  // namespace

std::string TemporaryPrefix(const std::string& target) {
  const std::string dir = ExtractFileDir(target);
  return (dir.empty() ? std::string(".") : dir) + "/." + ExtractFileName(target) + ".";
}

void RemoveStaleTemporaries(const std::string& target) {
  OwnStart();
  const std::string dir = ExtractFileDir(target).empty() ? "." : ExtractFileDir(target);
  const std::string stem = "." + ExtractFileName(target);
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= stem.size() || name.substr(0, stem.size()) != stem) continue;
    struct stat info {};
    if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      continue;
    if (IsStale(name.substr(stem.size()), info)) ::unlinkat(::dirfd(folder), entry->d_name, 0);
  }
  ::closedir(folder);
}
