// Memory routines of the bitmaps, physical memory, the pixel-format tables and the temporary
// file that holds the rows of a file-held bitmap.
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LargeBlocks.h"
#include "platform/rtl/Numbers.h"
// Bits per pixel for each TIEPixelFormat, indexed by the format value.
const int32_t IEBitsPerPixel[IEPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
// Channels per pixel, indexed the same way.
const int32_t IEChannelsPerPixel[IEPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

std::string TempFolderOverride;
TIEForcedFailures IEForcedFailures;

using namespace iebitmap_detail;

namespace {

// From this size on, LargeAwareAlloc asks AllocZeroedBlock directly.
constexpr int64_t kLargeBlock = 1048576;
// 2^62 is the largest byte count IECheckedMul returns.
constexpr int64_t kMaxBytes = int64_t{1} << 62;

// A number from a cgroup file, or -1 ("max", missing or unreadable).
int64_t ReadCgroupNumber(const char* path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text.empty() || text == "max") return -1;
  try {
    // Text that is not a number makes stoll throw, which gives -1.
    return std::stoll(text);
  } catch (...) {
    return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory routines

int64_t IECheckedMul(int64_t a, int64_t b) {
  int64_t product = 0;
  // Negative factors, an overflowing product or one above 2^62 all give -1.
  if (a < 0 || b < 0 || !CheckedMul(a, b, &product) || product > kMaxBytes) return -1;
  return product;
}

namespace iebitmap_detail {

std::unique_ptr<uint8_t[]> NewZeroedBlock(int64_t bytes) {
  // The bytes are value-initialised to zero. A size out of range fails like a failed allocation
  // and throws rather than returning null.
  uint8_t* p = bytes >= 0 && bytes <= kMaxBlockBytes ? new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]()
                                                     : nullptr;
  if (!p) throw EOutOfMemory("Out of memory");
  return std::unique_ptr<uint8_t[]>(p);
}

}  // namespace iebitmap_detail

void* TryGetMem(int64_t size) {
  if (size < 0 || size > kMaxBlockBytes) return nullptr;
  // Zero bytes ask for one, so a null result always means failure.
  return std::malloc(static_cast<size_t>(std::max<int64_t>(size, 1)));
}

void* GlobalAllocZeroed(int64_t bytes) {
  if (bytes < 0 || bytes > kMaxBlockBytes) return nullptr;
  return std::calloc(static_cast<size_t>(std::max<int64_t>(bytes, 1)), 1);
}

void GlobalFreeAndNil(void*& block) {
  std::free(block);
  block = nullptr;
}

void* LargeAwareAlloc(int64_t length) {
  if (length < 0 || length > kMaxBlockBytes) return nullptr;
  uint8_t* p = nullptr;
  uint8_t tag = 1;
  if (length < kLargeBlock) {
    // Four bytes more than asked are allocated. The first byte holds a tag, and the pointer
    // returned is one past it. A small block that cannot be had falls through to the large path.
    p = static_cast<uint8_t*>(TryGetMem(length + 4));
    tag = 0;
  }
  if (!p) {
    // Large blocks are mapped for huge pages and come zeroed from the kernel.
    p = static_cast<uint8_t*>(AllocZeroedBlock(static_cast<size_t>(length) + 4));
    tag = 1;
  }
  if (!p) return nullptr;
  p[0] = tag;
  return p + 1;
}

void LargeAwareFree(void* block) {
  if (!block) return;
  uint8_t* p = static_cast<uint8_t*>(block) - 1;
  // The tag byte before the block picks the matching release. Only pointers from LargeAwareAlloc
  // work here.
  if (p[0] == 1) {
    FreeZeroedBlock(p);
  } else {
    std::free(p);
  }
}

int64_t GetPhysicalMemory(bool available) {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // sysinfo counts in units of mem_unit bytes; zero is taken as 1.
  const int64_t unit = info.mem_unit ? info.mem_unit : 1;
  int64_t total = static_cast<int64_t>(info.totalram) * unit;
  int64_t free = static_cast<int64_t>(info.freeram + info.bufferram) * unit;
  // A container's limit counts, not the host's memory. The limit is read once; every bitmap
  // asks for the total when it is created.
  static const bool cgroupV2 = ReadCgroupNumber("/sys/fs/cgroup/memory.max") >= 0;
  static const int64_t limit = cgroupV2 ? ReadCgroupNumber("/sys/fs/cgroup/memory.max")
                                        : ReadCgroupNumber("/sys/fs/cgroup/memory/memory.limit_in_bytes");
  if (limit > 0 && limit < total) {
    total = limit;
    if (available) {
      const int64_t used = ReadCgroupNumber(cgroupV2 ? "/sys/fs/cgroup/memory.current"
                                                     : "/sys/fs/cgroup/memory/memory.usage_in_bytes");
      // What the container may still use caps the free memory. For example limit 4 GiB and usage 3
      // GiB leave at most 1 GiB.
      free = std::min(free, std::max<int64_t>(limit - std::max<int64_t>(used, 0), 0));
    }
  }
  return available ? free : total;
}

int64_t DefaultMinFileSize() {
  if (MinFileSizeOverride != -1) return MinFileSizeOverride;
  const int64_t total = GetPhysicalMemory(false);
  if (total == 0) return 33554432;
  // A known total is divided by 1.3. For example 13 GiB gives 10 GiB.
  return static_cast<int64_t>(static_cast<double>(total) / 1.3);
}

void TIEBitmap::FreeDeleter::operator()(void* p) const { std::free(p); }

// ---------------------------------------------------------------------------------------------
// Temporary file

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& fileName, int handle)
    : THandleStream(handle) {
  // A failed open throws here, and AllocateFile's catch turns that into false.
  if (handle < 0) throw EInOutError("Unable to create " + fileName);
}

TIETemporaryFileStream::~TIETemporaryFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

bool TIETemporaryFileStream::ReadAt(void* buffer, int64_t count, int64_t offset) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pread(handle_, p, static_cast<size_t>(count), static_cast<off_t>(offset));
    // An interrupted call is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // At end of file or on an error, the unread rest is zeroed so callers never see stale bytes.
      std::memset(p, 0, static_cast<size_t>(count));
      return false;
    }
    p += n;
    count -= n;
    offset += n;
  }
  return true;
}

bool TIETemporaryFileStream::WriteAt(const void* buffer, int64_t count, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pwrite(handle_, p, static_cast<size_t>(count), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, which ends the loop.
    if (n <= 0) return false;
    p += n;
    count -= n;
    offset += n;
  }
  return true;
}

TIEFileBuffer::~TIEFileBuffer() { Close(); }

bool TIEFileBuffer::AllocateFile(const std::string& prefix, bool onDisk, int64_t size) {
  // Any earlier file and its mapped buffers go before the new one is made.
  Close();
  try {
    if (IEForcedFailures.File || size < 0) return false;
    if (onDisk) {
      std::string folder = TempFolderOverride;
      if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        folder = (tmp && *tmp) ? tmp : "/tmp";
      }
      std::string name;
      int fd = -1;
      if (!UniqueTempFileName(prefix, folder, name, &fd)) {
        throw EInOutError("Unable to create " + folder + "/" + prefix + "-*.tmp");
      }
      // Gone from the folder at once: the file lives exactly as long as the descriptor.
      ::unlink(name.c_str());
      auto stream = std::make_unique<TIETemporaryFileStream>(name, fd);
      // Reserve the blocks now, so a full disk fails here and not on a later row write.
      if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0) {
        // Only a file system without fallocate falls back to ftruncate, which sets the size
        // without reserving blocks. An early return destroys the stream, which closes the
        // descriptor.
        if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
      }
      fileName_ = name;
      stream_ = std::move(stream);
    } else {
      auto stream = std::make_unique<TMemoryStream>();
      stream->SetSize(size);
      fileName_.clear();
      stream_ = std::move(stream);
    }
    return true;
  } catch (...) {
    stream_.reset();
    return false;
  }
}

bool TIEFileBuffer::ReadAt(void* buffer, int64_t count, int64_t offset) {
  if (auto* file = dynamic_cast<TIETemporaryFileStream*>(stream_.get())) {
    return file->ReadAt(buffer, count, offset);
  }
  stream_->SetPosition(offset);
  // A negative read count counts as zero, and the shortfall is zeroed like the file path.
  const int64_t got = std::max<int64_t>(stream_->Read(buffer, count), 0);
  if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(count - got));
  return got == count;
}

bool TIEFileBuffer::WriteAt(const void* buffer, int64_t count, int64_t offset) {
  if (auto* file = dynamic_cast<TIETemporaryFileStream*>(stream_.get())) {
    return file->WriteAt(buffer, count, offset);
  }
  stream_->SetPosition(offset);
  return stream_->Write(buffer, count) == count;
}

uint8_t* TIEFileBuffer::Map(uint8_t access, int64_t size, int64_t offset) {
  // The mapping is a private buffer, zeroed at creation and at least one byte long. Reads fill it
  // only with read access, so a write-only map starts zeroed.
  Mapped m{offset, size, std::make_unique<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(size, 1))),
           access};
  if ((access & iedRead) && stream_) ReadAt(m.Buffer.get(), size, offset);
  uint8_t* result = m.Buffer.get();
  mapped_.push_back(std::move(m));
  return result;
}

void TIEFileBuffer::Unmap(uint8_t* buffer) {
  const int32_t index = FindMapped(buffer);
  if (index < 0) return;
  Mapped& m = mapped_[static_cast<size_t>(index)];
  // Only buffers mapped with write access go back to the stream. An unknown buffer is ignored.
  if ((m.Access & iedWrite) && stream_) WriteAt(m.Buffer.get(), m.Size, m.Offset);
  mapped_.erase(mapped_.begin() + index);
}

void TIEFileBuffer::UnmapAll() {
  while (!mapped_.empty()) Unmap(mapped_.back().Buffer.get());
}

int32_t TIEFileBuffer::FindMapped(const uint8_t* buffer) const {
  for (size_t i = 0; i < mapped_.size(); ++i) {
    if (mapped_[i].Buffer.get() == buffer) return static_cast<int32_t>(i);
  }
  return -1;
}

bool TIEFileBuffer::CopyTo(TIEFileBuffer* other, int64_t size, int64_t offset) {
  if (!stream_ || !other || !other->stream_) return false;
  UnmapAll();
  other->UnmapAll();
  constexpr int64_t kChunk = 1048576;
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
  bool ok = true;
  for (int64_t done = 0; done < size; done += kChunk) {
    const int64_t n = std::min(kChunk, size - done);
    // Each chunk is read and written even after a failure. ok only records that one failed.
    ok = ReadAt(chunk.get(), n, offset + done) && ok;
    ok = other->WriteAt(chunk.get(), n, offset + done) && ok;
  }
  return ok;
}

void TIEFileBuffer::Close() {
  // Buffers of a bitmap without a file are dropped too, so none outlives its image.
  UnmapAll();
  stream_.reset();
  fileName_.clear();
}
