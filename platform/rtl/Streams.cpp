/*
 * Implements the stream classes. TStream builds size, exact-count reads and writes, and chunked
 * copying on top of the Read, Write and Seek of each subclass. THandleStream moves bytes through a
 * file descriptor, repeating partial and interrupted calls. TFileStream opens that descriptor from
 * a name and a mode and closes it when destroyed. TMemoryStream keeps its bytes in a malloc block
 * that grows in 8 KB steps, and TStringStream keeps them in a std::string. Both fill with zeros
 * any bytes that a resize or write adds before the written data.
 */
#include "platform/rtl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/FileNames.h"

namespace {

// One read or write call of the system moves at most this much, so sizes fit ssize_t everywhere.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;
// Buffer of CopyFrom.
constexpr int64_t kCopyBufferSize = 0xF000;

std::string SystemErrorText(int error) { return std::strerror(error); }

// Memory blocks grow in steps of 8 KB; sizes no allocator can give are refused before rounding.
int64_t RoundCapacity(int64_t size) {
  // Rounds up to a multiple of 8192: 1 gives 8192, 8192 stays 8192 and 8193 gives 16384. The 2^62
  // limit keeps size + 0x1FFF from overflowing.
  if (size > (int64_t{1} << 62)) throw EOutOfMemory("Out of memory while expanding memory stream");
  return (size + 0x1FFF) & ~int64_t{0x1FFF};
}

}  // namespace

// ---- TStream

int64_t TStream::Size() {
  // Seeks to the end and back again, so it works for any stream that implements Seek.
  const int64_t position = Seek(0, soFromCurrent);
  const int64_t result = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return result;
}

// The base ignores size changes; streams that can resize override this.
void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // Read and Write may return fewer bytes; these wrappers turn a short count into an exception,
  // and a count of 0 calls nothing.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream* source, int64_t count) {
  if (count == 0) {
    // A count of 0 copies the whole source from its start; any other count starts at the source's
    // current position.
    source->SetPosition(0);
    count = source->Size();
  }
  if (count <= 0) return 0;
  const int64_t result = count;
  // The buffer holds min(count, 61440) bytes. For 100000 bytes, the loop copies 61440 and then
  // 38560.
  std::vector<unsigned char> buffer(static_cast<size_t>(std::min(count, kCopyBufferSize)));
  while (count > 0) {
    const int64_t n = std::min(count, kCopyBufferSize);
    source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    count -= n;
  }
  return result;
}

// ---- THandleStream

int64_t THandleStream::Read(void* buffer, int64_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Each call asks for at most 1 GiB. After a partial read the loop asks again, and end of file
    // (0) or an error stops it, so the total can be short.
    const ssize_t n = ::read(handle_, p + done, static_cast<size_t>(std::min(count - done, kMaxTransfer)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle_, p + done, static_cast<size_t>(std::min(count - done, kMaxTransfer)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soFromBeginning ? SEEK_SET : (origin == soFromCurrent ? SEEK_CUR : SEEK_END);
  // lseek's -1 on error passes through as the result.
  return static_cast<int64_t>(::lseek(handle_, static_cast<off_t>(offset), whence));
}

void THandleStream::SetSize(int64_t newSize) {
  // Moves the position to the new size first, because ftruncate leaves the position where it was.
  Seek(newSize, soFromBeginning);
  if (newSize < 0 || ::ftruncate(handle_, static_cast<off_t>(newSize)) != 0) {
    throw EOSError(SystemErrorText(newSize < 0 ? EINVAL : errno));
  }
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(-1), fileName_(fileName) {
  // Create mode is recognised by a high byte of all ones, and it opens read-write, creating or
  // truncating the file. Otherwise only the two low bits choose the access, and an access value of
  // 3 fails with EINVAL.
  const bool create = (mode & 0xFF00) == 0xFF00;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (mode & 0x0003) {
      case fmOpenRead: flags |= O_RDONLY; break;
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags = -1; break;
    }
  }
  int error = EINVAL;
  if (flags != -1) {
    do {
      handle_ = ::open(fileName.c_str(), flags, 0666);
    } while (handle_ < 0 && errno == EINTR);
    // errno is saved before fstat and close can overwrite it.
    error = errno;
    // Linux opens a folder for reading; a file stream on it would fail at the first read.
    struct stat info;
    if (handle_ >= 0 && ::fstat(handle_, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(handle_);
      handle_ = -1;
      error = EISDIR;
    }
  }
  if (handle_ < 0) {
    // The message holds the expanded full path and then the system reason after a closing quote
    // and a period.
    const std::string text = "\"" + ExpandFileName(fileName) + "\". " + SystemErrorText(error);
    if (create) throw EFCreateError("Cannot create file " + text);
    throw EFOpenError("Cannot open file " + text);
  }
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

// ---- TCustomMemoryStream

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  // A negative position, or one at or past the end, reads nothing; otherwise at most size_ -
  // position_ bytes are read.
  if (position_ < 0 || count <= 0) return 0;
  const int64_t n = std::min(count, size_ - position_);
  if (n <= 0) return 0;
  std::memcpy(buffer, static_cast<const unsigned char*>(memory_) + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    // The position is not clamped here; Read and Write check it, so seeking past the end is
    // allowed.
    case soFromBeginning: position_ = offset; break;
    case soFromCurrent: position_ = SaturatingAdd(position_, offset); break;
    case soFromEnd: position_ = SaturatingAdd(size_, offset); break;
  }
  return position_;
}

void TCustomMemoryStream::SaveToStream(TStream* stream) {
  if (size_ != 0) stream->WriteBuffer(memory_, size_);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
  // Writes directly into the named file, which is truncated first.
  TFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}

// ---- TMemoryStream

TMemoryStream::~TMemoryStream() { std::free(memory_); }

void TMemoryStream::SetCapacity(int64_t newCapacity) {
  if (newCapacity == capacity_) return;
  if (newCapacity == 0) {
    std::free(memory_);
    memory_ = nullptr;
  } else {
    // A capacity above SIZE_MAX cannot be requested and is treated as a failed realloc. On failure
    // the old block stays in memory_.
    void* p = static_cast<uint64_t>(newCapacity) > SIZE_MAX ? nullptr
                                                            : std::realloc(memory_, static_cast<size_t>(newCapacity));
    if (p == nullptr) throw EOutOfMemory("Out of memory while expanding memory stream");
    memory_ = p;
  }
  capacity_ = newCapacity;
}

void TMemoryStream::Grow(int64_t needed) {
  if (needed <= capacity_) return;
  // Grow by half again at least, so writing byte by byte stays linear.
  int64_t target = std::max(needed, capacity_ + capacity_ / 2);
  SetCapacity(RoundCapacity(target));
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  // A negative position, an empty write or an end beyond INT64_MAX writes nothing and returns 0,
  // which WriteBuffer reports as an error.
  if (position_ < 0 || count <= 0 || count > INT64_MAX - position_) return 0;
  const int64_t end = position_ + count;
  if (end > size_) {
    Grow(end);
    auto* bytes = static_cast<unsigned char*>(memory_);
    // The pointer is read again after Grow because realloc may move the block. A write after
    // seeking past the end fills the gap with zeros: size 10, position 20 and 5 bytes give zeros
    // at 10..19 and a size of 25.
    if (position_ > size_) std::memset(bytes + size_, 0, static_cast<size_t>(position_ - size_));
    size_ = end;
  }
  std::memcpy(static_cast<unsigned char*>(memory_) + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size " + std::to_string(newSize));
  const int64_t oldSize = size_;
  // Growing rounds newSize itself, with no extra half. Shrinking keeps the capacity, unless the
  // size becomes 0, which frees the block.
  if (newSize > capacity_) {
    SetCapacity(RoundCapacity(newSize));
  } else if (newSize == 0) {
    SetCapacity(0);
  }
  if (newSize > oldSize) {
    std::memset(static_cast<unsigned char*>(memory_) + oldSize, 0, static_cast<size_t>(newSize - oldSize));
  }
  size_ = newSize;
  // The position is pulled back so that it never lies beyond the new end.
  if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  size_ = 0;
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  // Loads the whole source from its start. A short source read raises EReadError through
  // ReadBuffer.
  const int64_t count = stream->Size();
  SetSize(count);
  if (count != 0) stream->ReadBuffer(memory_, count);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

// ---- TStringStream

int64_t TStringStream::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  if (position_ < 0 || count <= 0 || position_ >= size) return 0;
  const int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TStringStream::Write(const void* buffer, int64_t count) {
  if (position_ < 0 || count <= 0 || count > INT64_MAX - position_) return 0;
  const int64_t end = position_ + count;
  // The string grows up to the end of this write, so the position never points past the data.
  if (end > Size()) data_.resize(static_cast<size_t>(end), '\0');
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soFromBeginning: position_ = offset; break;
    case soFromCurrent: position_ = SaturatingAdd(position_, offset); break;
    case soFromEnd: position_ = SaturatingAdd(Size(), offset); break;
  }
  // Unlike TCustomMemoryStream, this stream clamps the position to 0..size: with a size of 10,
  // Seek(15, soFromBeginning) gives 10.
  position_ = std::clamp<int64_t>(position_, 0, Size());
  return position_;
}

void TStringStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size " + std::to_string(newSize));
  data_.resize(static_cast<size_t>(newSize), '\0');
  if (position_ > newSize) position_ = newSize;
}

std::string TStringStream::ReadString(int64_t count) {
  const int64_t size = Size();
  // Returns the next count bytes, or fewer near the end, and moves the position past them; at or
  // past the end it returns an empty string.
  if (position_ < 0 || count <= 0 || position_ >= size) return {};
  const int64_t n = std::min(count, size - position_);
  std::string result = data_.substr(static_cast<size_t>(position_), static_cast<size_t>(n));
  position_ += n;
  return result;
}
