#include "platform/rtl/SafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& path, int error) {
  return "\"" + path + "\". " + std::strerror(error);
}

[[noreturn]] void RaiseCreate(const std::string& path, int error) {
  throw EFCreateError("Cannot create file " + Quoted(path, error));
}

}  // namespace

TSafeFileWriter::TSafeFileWriter(const std::string& fileName) : target_(ExpandFileName(fileName)) {
  // Replace what a link points at, so that the link stays a link.
  std::error_code ec;
  if (fs::is_symlink(target_, ec)) {
    const fs::path resolved = fs::weakly_canonical(target_, ec);
    if (!ec) target_ = resolved.string();
  }
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  // A rename would replace what opening for writing refuses.
  if (exists && S_ISDIR(existing.st_mode)) RaiseCreate(target_, EISDIR);
  if (exists && ::access(target_.c_str(), W_OK) != 0) RaiseCreate(target_, errno);

  std::string dir = ExtractFileDir(target_);
  if (dir.empty()) dir = ".";
  std::string pattern = dir + "/." + ExtractFileName(target_) + ".XXXXXX";
  handle_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (handle_ < 0) RaiseCreate(target_, errno);
  temporary_ = pattern;

  mode_t mode;
  if (exists) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(handle_, mode);
}

TSafeFileWriter::~TSafeFileWriter() { Discard(); }

void TSafeFileWriter::Discard() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void TSafeFileWriter::Fail(int error) {
  Discard();
  throw EWriteError("Cannot write file " + Quoted(target_, error));
}

void TSafeFileWriter::Write(const void* data, size_t count) {
  if (handle_ < 0) Fail(EBADF);
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = ::write(handle_, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
    p += n;
    count -= static_cast<size_t>(n);
  }
}

void TSafeFileWriter::Commit() {
  if (handle_ < 0) Fail(EBADF);
  if (::fsync(handle_) != 0) Fail(errno);
  const int closed = ::close(handle_);
  handle_ = -1;
  if (closed != 0) Fail(errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(errno);
  temporary_.clear();
  // Make the rename itself durable; a failure here does not undo the write.
  std::string dir = ExtractFileDir(target_);
  if (dir.empty()) dir = ".";
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

void WriteFileSafely(const std::string& fileName, const std::string& bytes) {
  TSafeFileWriter writer(fileName);
  writer.Write(bytes);
  writer.Commit();
}
