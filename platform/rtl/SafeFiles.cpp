#include "platform/rtl/SafeFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/SafeFiles_private.h"

namespace {

std::string Quoted(const std::string& path, int error) {
  return "\"" + path + "\". " + std::strerror(error);
}

[[noreturn]] void RaiseCreate(const std::string& path, int error) {
  throw EFCreateError("Cannot create file " + Quoted(path, error));
}

// The file a chain of symbolic links ends at, whether it exists or not, so that the link is kept
// and a dangling one gets its file. ELOOP for a chain that does not end.
std::string FollowLinks(const std::string& path, int& error) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(p.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return p;
    std::vector<char> text(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4095) + 1);
    const ssize_t n = ::readlink(p.c_str(), text.data(), text.size());
    if (n <= 0) return p;
    std::string next(text.data(), static_cast<size_t>(n));
    if (next[0] != '/') next = ExtractFilePath(p) + next;
    p = next;
  }
  error = ELOOP;
  return p;
}

std::string FolderOf(const std::string& path) {
  std::string dir = ExtractFileDir(path);
  return dir.empty() ? "." : dir;
}

void SyncFolder(const std::string& path) {
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace

void IgnoreFileSizeSignal() {
  // A handler the program installed itself stays.
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
}

TSafeFileWriter::TSafeFileWriter(const std::string& fileName, mode_t newFileMode)
    : name_(ExpandFileName(fileName)) {
  IgnoreFileSizeSignal();
  int linkError = 0;
  target_ = FollowLinks(name_, linkError);
  if (linkError != 0) RaiseCreate(name_, linkError);
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  // A rename would replace what opening for writing refuses.
  if (exists && S_ISDIR(existing.st_mode)) RaiseCreate(name_, EISDIR);
  if (exists && ::access(target_.c_str(), W_OK) != 0) RaiseCreate(name_, errno);

  RemoveStaleTemporaries(target_);
  std::string pattern = TemporaryPrefix(target_) + std::to_string(::getpid()) + ".XXXXXX";
  handle_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (handle_ < 0) RaiseCreate(name_, errno);
  temporary_ = pattern;

  mode_t mode;
  if (exists) {
    mode = existing.st_mode & 07777;
    // A rename loses the file's other names, and its owner and group unless they can be given
    // to the new file: such a file is written in place.
    struct stat made {};
    if (S_ISREG(existing.st_mode)) {
      inPlace_ = existing.st_nlink > 1;
      if (!inPlace_ && ::fstat(handle_, &made) == 0 &&
          (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid))
        inPlace_ = ::fchown(handle_, existing.st_uid, existing.st_gid) != 0;
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = newFileMode & ~mask;
  }
  // After fchown, which clears the set-id bits.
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
  throw EWriteError("Cannot write file " + Quoted(name_, error));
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

void TSafeFileWriter::Prepare() {
  if (handle_ < 0) Fail(EBADF);
  if (prepared_) return;
  if (::fsync(handle_) != 0) Fail(errno);
  prepared_ = true;
}

void TSafeFileWriter::Withdraw() {
  Prepare();
  if (inPlace_) {
    const int file = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (file < 0) Fail(errno);
    ::close(file);
  } else if (::unlink(target_.c_str()) != 0 && errno != ENOENT) {
    Fail(errno);
  }
}

void TSafeFileWriter::CopyInPlace() {
  const off_t size = ::lseek(handle_, 0, SEEK_END);
  if (size < 0) Fail(errno);
  const int file = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  if (file < 0) Fail(errno);
  int error = 0;
  // Reserving the room first turns a full disk or a size limit into a failure that has not
  // changed a byte yet.
  if (size > 0) {
    const int reserved = ::posix_fallocate(file, 0, size);
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) error = reserved;
  }
  std::vector<char> buffer(1 << 16);
  for (off_t at = 0; error == 0 && at < size;) {
    const ssize_t n = ::pread(handle_, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    for (ssize_t done = 0; done < n && error == 0;) {
      const ssize_t w = ::pwrite(file, buffer.data() + done, static_cast<size_t>(n - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) error = w < 0 ? errno : ENOSPC;
      else done += w;
    }
    at += n;
  }
  if (error == 0 && ::ftruncate(file, size) != 0) error = errno;
  if (error == 0 && ::fsync(file) != 0) error = errno;
  if (::close(file) != 0 && error == 0) error = errno;
  if (error != 0) Fail(error);
  Discard();
}

void TSafeFileWriter::Commit() {
  Prepare();
  if (inPlace_) return CopyInPlace();
  const int closed = ::close(handle_);
  handle_ = -1;
  if (closed != 0) Fail(errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(errno);
  temporary_.clear();
  // Make the rename itself durable; a failure here does not undo the write.
  SyncFolder(target_);
}

void WriteFileSafely(const std::string& fileName, const std::string& bytes) {
  TSafeFileWriter writer(fileName);
  writer.Write(bytes);
  writer.Commit();
}
