// Folder and file tests, folder creation, temporary file names, addresses and extensions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"

bool DirectoryExistsWide(const std::string& name) { return DirectoryExists(name); }

bool FileExistsWide(const std::string& name) { return FileExists(name); }

bool CreateFolderPath(const std::string& name) {
  if (name.empty()) throw Exception("Cannot Create Directory");
  std::string folder = name;
  // "a/b//" names the same folder as "a/b": with a delimiter left over, the parent would be
  // the name itself and never get created.
  while (folder.size() > 1 && folder.back() == PathDelim) folder.pop_back();
  if (folder == "/" || DirectoryExistsWide(folder)) return true;
  const std::string parent = ExtractFilePath(folder);
  // A relative name has no parent to create ("a" -> ""); the current folder exists.
  if (!parent.empty() && parent != folder && !CreateFolderPath(parent)) return false;
  ::mkdir(folder.c_str(), 0777);
  return DirectoryExistsWide(folder);
}

bool UniqueTempFileName(const std::string& prefix, const std::string& folder, std::string& name,
                        int* handle) {
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int32_t> draw(0, 2147483646);
  std::string base = folder;
  if (!base.empty() && base.back() != PathDelim) base += PathDelim;
  // Creating with O_EXCL both tests and takes the name, so two processes never share one.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(draw(random)));
    const std::string candidate = base + prefix + "-" + digits + ".tmp";
    int fd;
    do {
      fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      name = candidate;
      if (handle) {
        *handle = fd;
      } else {
        ::close(fd);
      }
      return true;
    }
    if (errno != EEXIST) break;
  }
  name.clear();
  if (handle) *handle = -1;
  return false;
}

int32_t GetUrlKindAnsi(const std::string& address) {
  const std::string lower = LowerCaseAnsi(address);
  if (lower.rfind("http://", 0) == 0) return 1;
  if (lower.rfind("https://", 0) == 0) return 2;
  if (lower.rfind("ftp://", 0) == 0) return 3;
  return 0;
}

int32_t GetUrlKind(const std::string& address) { return GetUrlKindAnsi(address); }

std::string ExtractFileExtLower(const std::string& name, bool withPoint) {
  std::string ext = ExtractFileExt(LowerCaseAnsi(name));
  if (!withPoint && !ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ext;
}

std::string ExtractFileExtLowerAnsi(const std::string& name, bool withPoint) {
  return ExtractFileExtLower(name, withPoint);
}

std::string ExtractFileExtLowerWide(const std::string& name, bool withPoint) {
  return ExtractFileExtLower(name, withPoint);
}
