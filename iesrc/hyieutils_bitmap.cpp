// TIEBitmap storage: memory routines, the temporary file, allocation by location, row paging,
// location moves, size and alignment changes and the alpha channel.
#include "iesrc/hyieutils_bitmap.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "iesrc/hyieutils.h"
#include "iesrc/hyieutils_bitmap_private.h"
#include "platform/rtl/Exceptions.h"

using namespace iebitmap_detail;

// Both tables are indexed by TIEPixelFormat. AllocateImage rejects formats at or past
// IEPixelFormatCount before it reads them.
const int32_t IEBitsPerPixel[IEPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
const int32_t IEChannelsPerPixel[IEPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

// When this is not empty, AllocateFile creates its temporary files here instead of in TMPDIR or
// /tmp.
std::string TempFolderOverride;
// A set flag makes the matching allocation step report failure, so the fallback paths can be
// driven on purpose.
TIEForcedFailures IEForcedFailures;

namespace {

// LargeAwareAlloc tries a plain malloc only below this size; larger requests go straight to a
// zero-filled calloc.
constexpr int64_t kLargeBlock = 1048576;
// Ceiling for IECheckedMul products: 2^62 leaves headroom below the int64 maximum.
constexpr int64_t kMaxBytes = int64_t{1} << 62;
// No block of memory beyond 1 TB is asked for: no machine this runs on has it, and the
// sanitizers' allocators abort on such requests instead of failing them.
constexpr int64_t kMaxBlock = int64_t{1} << 40;

// A number from a cgroup file, or -1 ("max", missing or unreadable).
int64_t ReadCgroupNumber(const char* path) {
  // Only the first whitespace-separated token counts. std::stoll reads its leading digits, so
  // "123abc" gives 123, while "abc" throws and gives -1.
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text.empty() || text == "max") return -1;
  try {
    return std::stoll(text);
  } catch (...) {
    return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory routines

int64_t IECheckedMul(int64_t a, int64_t b) {
  // Returns -1 for a negative factor or for a product above 2^62. It checks by division first so
  // nothing overflows, and a zero factor returns 0 before that division. Example: 2^31 × 2^31 =
  // 2^62 passes, while (2^31 + 1) × 2^31 returns -1.
  if (a < 0 || b < 0) return -1;
  if (a == 0 || b == 0) return 0;
  if (a > kMaxBytes / b) return -1;
  return a * b;
}

// Sizes above 1 TB fail at once. A zero size asks for one byte, so a success is never a null
// pointer.
void* TryGetMem(int64_t size) {
  if (size < 0 || size > kMaxBlock) return nullptr;
  return std::malloc(static_cast<size_t>(std::max<int64_t>(size, 1)));
}

// Same limits as TryGetMem, but the block comes back zero-filled.
void* GlobalAllocZeroed(int64_t bytes) {
  if (bytes < 0 || bytes > kMaxBlock) return nullptr;
  return std::calloc(static_cast<size_t>(std::max<int64_t>(bytes, 1)), 1);
}

// Takes the pointer by reference and nulls it, so a second call frees null, which std::free
// ignores.
void GlobalFreeAndNil(void*& block) {
  std::free(block);
  block = nullptr;
}

// The block holds one tag byte and then the caller's bytes, with length + 4 requested in all.
// Below 1 MB a malloc is tried first (tag 0, not zeroed). A larger request, or a failed malloc,
// falls back to calloc (tag 1, zeroed). Example: length 100 asks malloc for 104 bytes and returns
// its address + 1. The result must go back through LargeAwareFree.
void* LargeAwareAlloc(int64_t length) {
  if (length < 0 || length > kMaxBlock) return nullptr;
  uint8_t* p = nullptr;
  uint8_t tag = 1;
  if (length < kLargeBlock) {
    p = static_cast<uint8_t*>(TryGetMem(length + 4));
    tag = 0;
  }
  if (!p) {
    p = static_cast<uint8_t*>(GlobalAllocZeroed(length + 4));
    tag = 1;
  }
  if (!p) return nullptr;
  p[0] = tag;
  return p + 1;
}

// Accepts only pointers from LargeAwareAlloc, because it frees the address one byte before the one
// given; null is ignored.
void LargeAwareFree(void* block) {
  // Both tags come from the C heap here; the tag only records whether the block was zero-filled.
  if (block) std::free(static_cast<uint8_t*>(block) - 1);
}

// Returns 0 when sysinfo fails, and counts buffers as free memory. A positive cgroup limit below
// the host total replaces that total, and the available figure is capped at the limit minus
// current use. Example: a 16 GB host with 8 GB free, a 2 GB limit and 1.5 GB used gives 2 GB total
// and 0.5 GB available.
int64_t GetPhysicalMemory(bool available) {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // sysinfo reports sizes in units of mem_unit bytes; a zero unit is read as 1.
  const int64_t unit = info.mem_unit ? info.mem_unit : 1;
  int64_t total = static_cast<int64_t>(info.totalram) * unit;
  int64_t free = static_cast<int64_t>(info.freeram + info.bufferram) * unit;
  // A container's limit counts, not the host's memory. The limit is read once; every bitmap
  // asks for the total when it is created.
  static const bool cgroupV2 = ReadCgroupNumber("/sys/fs/cgroup/memory.max") >= 0;
  // Version 2 is assumed when memory.max holds a number. If memory.max reads "max", it gives -1
  // here, so the version 1 file is read instead; if that is absent, no limit applies.
  static const int64_t limit = cgroupV2 ? ReadCgroupNumber("/sys/fs/cgroup/memory.max")
                                        : ReadCgroupNumber("/sys/fs/cgroup/memory/memory.limit_in_bytes");
  if (limit > 0 && limit < total) {
    total = limit;
    if (available) {
      const int64_t used = ReadCgroupNumber(cgroupV2 ? "/sys/fs/cgroup/memory.current"
                                                     : "/sys/fs/cgroup/memory/memory.usage_in_bytes");
      // An unreadable usage (-1) counts as 0 used. Usage above the limit leaves 0 available, not a
      // negative figure.
      free = std::min(free, std::max<int64_t>(limit - std::max<int64_t>(used, 0), 0));
    }
  }
  return available ? free : total;
}

// A set override (anything but -1) wins. Otherwise the threshold is total memory / 1.3, for
// example 10 GB from 13 GB, or 32 MB when the total is unknown. AllocateImage keeps images below
// the threshold in memory and puts larger ones in a file.
int64_t DefaultMinFileSize() {
  if (MinFileSizeOverride != -1) return MinFileSizeOverride;
  const int64_t total = GetPhysicalMemory(false);
  if (total == 0) return 33554432;
  return static_cast<int64_t>(static_cast<double>(total) / 1.3);
}

// Releases with std::free, matching the C-heap routines above.
void TIEBitmap::FreeDeleter::operator()(void* p) const { std::free(p); }

// ---------------------------------------------------------------------------------------------
// Temporary file

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& fileName, int handle)
    : THandleStream(handle) {
  // The name is used only in the error message; a negative handle means the file could not be
  // opened.
  if (handle < 0) throw EInOutError("Unable to create " + fileName);
}

TIETemporaryFileStream::~TIETemporaryFileStream() {
  // The file was unlinked when it was made, so closing the descriptor discards its data.
  if (handle_ >= 0) ::close(handle_);
}

// Positional read that retries after EINTR and continues after short reads. On an error or end of
// file, the unread rest is zero-filled and false is returned. Example: asking for 100 bytes where
// 40 remain reads 40, then zero-fills 60.
bool TIETemporaryFileStream::ReadAt(void* buffer, int64_t count, int64_t offset) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pread(handle_, p, static_cast<size_t>(count), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::memset(p, 0, static_cast<size_t>(count));
      return false;
    }
    p += n;
    count -= n;
    offset += n;
  }
  return true;
}

// Retries after EINTR and continues after short writes. An error or a zero-byte write returns
// false, possibly after part of the data was written.
bool TIETemporaryFileStream::WriteAt(const void* buffer, int64_t count, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pwrite(handle_, p, static_cast<size_t>(count), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= n;
    offset += n;
  }
  return true;
}

// Closing writes back any buffers still mapped for writing before the stream goes.
TIEFileBuffer::~TIEFileBuffer() { Close(); }

// Drops any previous stream, then makes either an unlinked temporary file reserved to size bytes
// or an in-memory stream of that size. Every failure, thrown or not, returns false. A negative
// size or the forced File failure fails before anything is made.
bool TIEFileBuffer::AllocateFile(const std::string& prefix, bool onDisk, int64_t size) {
  Close();
  try {
    if (IEForcedFailures.File || size < 0) return false;
    if (onDisk) {
      std::string folder = TempFolderOverride;
      if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR means /tmp.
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
        // Only a file system without fallocate falls back to ftruncate, which sets the length
        // without reserving blocks. Other errors, such as a full disk, fail. On these early
        // returns the local stream closes the descriptor.
        if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
      }
      fileName_ = name;
      stream_ = std::move(stream);
    } else {
      auto stream = std::make_unique<TMemoryStream>();
      // Sized up front, like the file, so every row offset lies inside the stream.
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

// The temporary file is read with positional reads. Any other stream is positioned and then read,
// and a short read is zero-filled. In both cases false means not all the bytes were there.
bool TIEFileBuffer::ReadAt(void* buffer, int64_t count, int64_t offset) {
  if (auto* file = dynamic_cast<TIETemporaryFileStream*>(stream_.get())) {
    return file->ReadAt(buffer, count, offset);
  }
  stream_->SetPosition(offset);
  const int64_t got = std::max<int64_t>(stream_->Read(buffer, count), 0);
  if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(count - got));
  return got == count;
}

// Same split as ReadAt; returns true only when every byte was written.
bool TIEFileBuffer::WriteAt(const void* buffer, int64_t count, int64_t offset) {
  if (auto* file = dynamic_cast<TIETemporaryFileStream*>(stream_.get())) {
    return file->WriteAt(buffer, count, offset);
  }
  stream_->SetPosition(offset);
  return stream_->Write(buffer, count) == count;
}

// Makes no operating-system mapping. It hands out a heap copy of size bytes at offset (at least
// one byte) and records it in mapped_. Only iedRead access loads the current bytes. A write-only
// buffer starts zeroed, because make_unique value-initialises the array.
uint8_t* TIEFileBuffer::Map(uint8_t access, int64_t size, int64_t offset) {
  Mapped m{offset, size, std::make_unique<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(size, 1))),
           access};
  if ((access & iedRead) && stream_) ReadAt(m.Buffer.get(), size, offset);
  uint8_t* result = m.Buffer.get();
  mapped_.push_back(std::move(m));
  return result;
}

// A buffer opened with iedWrite is written back to its offset; unknown pointers are ignored.
// Erasing the record frees the copy, so the pointer is invalid afterwards.
void TIEFileBuffer::Unmap(uint8_t* buffer) {
  const int32_t index = FindMapped(buffer);
  if (index < 0) return;
  Mapped& m = mapped_[static_cast<size_t>(index)];
  if ((m.Access & iedWrite) && stream_) WriteAt(m.Buffer.get(), m.Size, m.Offset);
  mapped_.erase(mapped_.begin() + index);
}

// Takes the last entry each time, so each erase removes the end of mapped_.
void TIEFileBuffer::UnmapAll() {
  while (!mapped_.empty()) Unmap(mapped_.back().Buffer.get());
}

int32_t TIEFileBuffer::FindMapped(const uint8_t* buffer) const {
  for (size_t i = 0; i < mapped_.size(); ++i) {
    if (mapped_[i].Buffer.get() == buffer) return static_cast<int32_t>(i);
  }
  return -1;
}

// Copies size bytes at the same offset from this buffer to other, 1 MB at a time. Mappings on both
// sides are written back first, so the streams hold current data. Example: 2.5 MB is copied as 1
// MB, 1 MB and 0.5 MB.
bool TIEFileBuffer::CopyTo(TIEFileBuffer* other, int64_t size, int64_t offset) {
  if (!stream_ || !other || !other->stream_) return false;
  UnmapAll();
  other->UnmapAll();
  constexpr int64_t kChunk = 1048576;
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
  bool ok = true;
  for (int64_t done = 0; done < size; done += kChunk) {
    const int64_t n = std::min(kChunk, size - done);
    // Each call comes before "&& ok", so every chunk is still copied after a failure; the result
    // is false if any read or write fell short.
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

// ---------------------------------------------------------------------------------------------
// Construction and life

TIEBitmap::TIEBitmap() { ResetFields(); }

// A failed Allocate leaves the bitmap empty, not half built.
TIEBitmap::TIEBitmap(int32_t width, int32_t height, TIEPixelFormat format) {
  ResetFields();
  Allocate(width, height, format);
}

// Frees the alpha channel too.
TIEBitmap::~TIEBitmap() { FreeImage(true); }

// Defaults are location ieFile (AllocateImage moves small images to memory), 32-bit row alignment
// and allocator kind 2, the tagged LargeAwareAlloc. reallocPending_ makes the first Allocate
// allocate even when the sizes match. MinFileSize is worked out again from the memory figures at
// each reset.
void TIEBitmap::ResetFields() {
  d_.fileBuffer = std::make_unique<TIEFileBuffer>();
  d_.location = ieFile;
  d_.ditherMethod = 1;
  d_.alignment = 32;
  d_.allocatorKind = 2;
  reallocPending_ = true;
  access_ = iedRead | iedWrite;
  PaletteUsed = 256;
  BlackValue = WhiteValue = 0;
  std::fill(std::begin(ChannelOffset), std::end(ChannelOffset), 0);
  EnableChannelOffset = false;
  Contrast = 0;
  full_ = false;
  MinFileSize = DefaultMinFileSize();
}

bool TIEBitmap::CreateWithSize(int32_t width, int32_t height, TIEPixelFormat format) {
  // Storage is freed before d_ is reset; otherwise the raw block pointer would be lost without
  // being freed.
  FreeImage(true);
  d_ = Data{};
  ResetFields();
  isAlpha_ = false;
  return Allocate(width, height, format);
}

bool TIEBitmap::CreateAsAlpha(int32_t width, int32_t height, TIELocation location) {
  FreeImage(true);
  d_ = Data{};
  ResetFields();
  isAlpha_ = true;
  // An alpha channel is never kept in a TBitmap; that location becomes memory.
  d_.location = location == ieTBitmap ? ieMemory : location;
  if (!Allocate(width, height, ie8g)) return false;
  // Every alpha value starts at 255.
  Fill(255);
  return true;
}

// Rows are unmapped first, so workingRow and the held buffers don't point into buffers that Close
// frees. A blockKind 2 block goes to LargeAwareFree, because its pointer sits one byte past the
// real start. Only ownVcl is destroyed; an encapsulated TBitmap belongs to the caller and is just
// forgotten.
void TIEBitmap::FreeStorage() {
  UnmapRows();
  if (d_.fileBuffer) d_.fileBuffer->Close();
  if (d_.block) {
    if (d_.blockKind == 2) {
      LargeAwareFree(d_.block);
    } else {
      std::free(d_.block);
    }
  }
  d_.block = nullptr;
  d_.aligned = nullptr;
  d_.ownVcl.reset();
  d_.vcl = nullptr;
  d_.rowCache.clear();
  d_.fragments.clear();
  d_.rowsPerFragment = 0;
}

// With freeAlpha false the alpha channel survives. The zeroed sizes make IsEmpty true.
void TIEBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) d_.alpha.reset();
  d_.palette.reset();
  d_.paletteLength = 0;
  FreeStorage();
  d_.width = d_.height = d_.rowLen = d_.bitCount = d_.channels = 0;
  full_ = false;
  d_.encapsulated = false;
}

bool TIEBitmap::IsEmpty() const {
  return d_.width == 0 || d_.height == 0 || d_.rowLen == 0 || d_.bitCount == 0;
}

// Hands the whole Data (storage, palette, alpha, file buffer, location) to target. This bitmap is
// left empty, with the same location and allocation settings and reallocPending_ set. The
// re-layout methods use this to park the old image in a temporary, and to put it back when a new
// allocation fails.
void TIEBitmap::MoveDataTo(TIEBitmap* target) {
  if (!target || target == this) return;
  // Rows still handed out are written back first, so the file holds the whole image.
  UnmapRows();
  target->FreeImage(true);
  const uint8_t dither = d_.ditherMethod;
  const int32_t alignment = d_.alignment;
  const uint8_t kind = d_.allocatorKind;
  target->d_ = std::move(d_);
  target->full_ = full_;
  // A fresh file buffer is needed because the old one went with the data.
  d_ = Data{};
  d_.fileBuffer = std::make_unique<TIEFileBuffer>();
  // The settings stay with this bitmap too, so that it re-allocates as before.
  d_.ditherMethod = dither;
  d_.alignment = alignment;
  d_.allocatorKind = kind;
  d_.location = target->d_.location;
  full_ = false;
  reallocPending_ = true;
}

// ---------------------------------------------------------------------------------------------
// Allocation

bool TIEBitmap::Allocate(int32_t width, int32_t height, TIEPixelFormat format) {
  // Same size and format with nothing pending keeps the storage and its pixels; the result then
  // only says whether there is an image.
  if (!reallocPending_ && width == d_.width && height == d_.height && format == d_.format) {
    return !IsEmpty();
  }
  // Keeping d_.vcl set lets AllocateVcl resize that same object, not make a new one.
  if (d_.encapsulated && d_.vcl) {
    // The caller's TBitmap stays; it is re-sized in place.
    d_.alpha.reset();
    d_.palette.reset();
    d_.paletteLength = 0;
  } else {
    FreeImage(true);
  }
  d_.width = width;
  d_.height = height;
  d_.format = format;
  const bool ok = AllocateImage();
  // Cleared whether or not the allocation worked; a failure leaves the bitmap freed and empty.
  reallocPending_ = false;
  if (!ok) FreeImage(true);
  return ok;
}

bool TIEBitmap::AllocateImage() {
  // Steps in order: validate, palette, row length and size, choice of location, then storage with
  // its fallbacks.
  if (d_.width <= 0 || d_.height <= 0 || d_.format == ieNull || d_.format >= IEPixelFormatCount) {
    return false;
  }
  if (d_.format == ie8p) {
    if (IEForcedFailures.Palette) return false;
    // 1024 zeroed bytes for the 256 palette entries.
    d_.palette.reset(new (std::nothrow) uint8_t[1024]());
    if (!d_.palette) return false;
    d_.paletteLength = 256;
  }
  d_.bitCount = IEBitsPerPixel[d_.format];
  d_.channels = IEChannelsPerPixel[d_.format];
  const int64_t rowLen = BitmapRowLength(d_.width, d_.bitCount, d_.alignment);
  // Row length comes from width, bits per pixel and alignment, and must fit in an int32.
  if (rowLen <= 0 || rowLen > INT32_MAX) return false;
  d_.rowLen = static_cast<int32_t>(rowLen);
  // A size past 2^62 fails the allocation.
  const int64_t size = IECheckedMul(rowLen, d_.height);
  if (size < 0) return false;

  // The threshold works both ways, and a size exactly equal to it keeps the requested place.
  // Example with MinFileSize 100 MB: a 40 MB image asked for on file goes to memory, and a 150 MB
  // image asked for in memory goes to a file.
  if (d_.location == ieFile && size < MinFileSize) d_.location = ieMemory;
  if (d_.location == ieMemory && size > MinFileSize) d_.location = ieFile;

  if (d_.location == ieFile) {
    if (!d_.fileBuffer->AllocateFile("IMG", true, size)) d_.location = ieMemory;
  } else if (d_.location == ieMemory) {
    // Memory tries one block, then fragments, then a file only when AllowFileFallback is set.
    if (!AllocateMemoryBlock(size) && !AllocateFragments()) {
      if (!AllowFileFallback) return false;
      d_.location = ieFile;
      if (!d_.fileBuffer->AllocateFile("IMG", true, size)) return false;
    }
  } else if (d_.location == ieTBitmap) {
    if (!AllocateVcl()) return false;
  }
  // A file that could not be made falls back to memory (step order of the location rules).
  if (d_.location == ieMemory && !d_.aligned && d_.fragments.empty()) {
    // If neither works here, Allocate frees the image.
    if (!AllocateMemoryBlock(size) && !AllocateFragments()) return false;
  }
  full_ = false;
  return true;
}

// The 128 spare bytes cover the up to 63 bytes skipped by rounding up to a 64-byte boundary.
// Example: a block at 0x1005 gives rows starting at 0x1040. Any allocator kind above 2 is recorded
// as 2, so FreeStorage frees it as a tagged block.
bool TIEBitmap::AllocateMemoryBlock(int64_t size) {
  if (IEForcedFailures.MemoryBlock) return false;
  const int64_t total = size + 128;
  void* block = nullptr;
  switch (d_.allocatorKind) {
    case 0: block = TryGetMem(total); break;
    case 1: block = GlobalAllocZeroed(total); break;
    default: block = LargeAwareAlloc(total); break;
  }
  if (!block) return false;
  d_.block = block;
  d_.blockKind = d_.allocatorKind > 2 ? 2 : d_.allocatorKind;
  const uintptr_t address = reinterpret_cast<uintptr_t>(block);
  d_.aligned = reinterpret_cast<uint8_t*>((address + 63) & ~uintptr_t{63});
  return true;
}

// Splits the image into n zero-filled pieces of ceil(height / n) rows each. n starts at 4 and
// doubles after any failed piece. It gives up once pieces fall under 10 MB with more than four of
// them, or once n reaches the height. Example: with height 1000 and rowLen 40000, four pieces of
// 10,000,000 bytes are tried, then eight pieces of 5,000,000 bytes are refused. The last piece may
// have spare rows.
bool TIEBitmap::AllocateFragments() {
  d_.fragments.clear();
  d_.rowsPerFragment = 0;
  if (!AllowFragments) return false;
  int64_t n = 4;
  for (;;) {
    const int64_t rows = (d_.height + n - 1) / n;
    const int64_t bytes = IECheckedMul(rows, d_.rowLen);
    if (bytes < 0) return false;
    // Fragments under 10 MB are not worth splitting further than four.
    if (bytes < 10485760 && n > 4) return false;
    bool ok = !IEForcedFailures.Fragments;
    for (int64_t i = 0; ok && i < n; ++i) {
      void* p = GlobalAllocZeroed(bytes);
      if (!p) {
        ok = false;
      } else {
        d_.fragments.emplace_back(static_cast<uint8_t*>(p));
      }
    }
    if (ok) {
      d_.rowsPerFragment = static_cast<int32_t>(rows);
      return true;
    }
    // Pieces made before the failure are released before the next try.
    d_.fragments.clear();
    n *= 2;
    if (n >= d_.height) return false;
  }
}

bool TIEBitmap::AllocateVcl() {
  const int64_t size = IECheckedMul(d_.rowLen, d_.height);
  // An image larger than total physical memory is refused. Only 1-bit, 8-bit, 16-bit grey (stored
  // as 8-bit), 24-bit and 32-bit RGB formats map to a TBitmap; any other format fails.
  if (size < 0 || GetPhysicalMemory(false) < size) return false;
  TPixelFormat pf;
  switch (d_.format) {
    case ie1g: pf = pf1bit; break;
    case ie8p: case ie8g: pf = pf8bit; break;
    case ie16g:
      // A TBitmap has no 16-bit grey: the image becomes 8-bit grey.
      d_.format = ie8g;
      d_.bitCount = 8;
      d_.channels = 1;
      pf = pf8bit;
      break;
    case ie24RGB: pf = pf24bit; break;
    case ie32RGB: pf = pf32bit; break;
    default: return false;
  }
  try {
    // An existing TBitmap, owned or the caller's, is reused and re-sized in place.
    if (!d_.vcl) {
      if (!d_.ownVcl) d_.ownVcl = std::make_unique<TBitmap>();
      d_.vcl = d_.ownVcl.get();
    }
    d_.vcl->SetSize(0, 0);
    d_.vcl->SetPixelFormat(pf);
    d_.vcl->SetSize(d_.width, d_.height);
    if (d_.format == ie8g) SetGrayColorTable(d_.vcl);
    // Every row is cleared, so reused storage shows no earlier pixels.
    for (int32_t y = 0; y < d_.height; ++y) {
      std::memset(d_.vcl->ScanLine(y), 0, static_cast<size_t>(d_.vcl->RowLength()));
    }
  } catch (const Exception&) {
    return false;
  }
  // TBitmap rows are padded to 32 bits whatever was asked.
  d_.alignment = 32;
  // The TBitmap's own row length replaces the computed one.
  d_.rowLen = d_.vcl->RowLength();
  // GetScanLine serves TBitmap rows from this cache of row pointers.
  BuildRowCache();
  if (d_.format == ie8p) UpdateTBitmapPalette();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Rows

void* TIEBitmap::GetScanLine(int32_t row) {
  // Rows run from 0 to height - 1 in every location; memory storage does no range check.
  switch (d_.location) {
    case ieMemory:
      if (d_.aligned) {
        // The single block holds rows bottom-up. With height 10 and rowLen 400, row 0 starts 3600
        // bytes in and row 9 at the start.
        return d_.aligned + static_cast<int64_t>(d_.rowLen) * (d_.height - 1 - row);
      }
      if (!d_.fragments.empty()) {
        // Fragments hold rows top-down. With 250 rows per fragment, row 600 is row 100 of fragment
        // 2.
        return d_.fragments[static_cast<size_t>(row / d_.rowsPerFragment)].get() +
               static_cast<int64_t>(row % d_.rowsPerFragment) * d_.rowLen;
      }
      return nullptr;
    case ieFile:
      // A file image has one working row. Each call writes back and frees the previous one, so an
      // earlier pointer from GetScanLine is invalid afterwards; MapRow can keep several.
      if (d_.workingRow) d_.fileBuffer->Unmap(d_.workingRow);
      d_.workingRow = d_.fileBuffer->Map(access_, d_.rowLen, static_cast<int64_t>(row) * d_.rowLen);
      return d_.workingRow;
    case ieTBitmap:
      if (row >= 0 && static_cast<size_t>(row) < d_.rowCache.size()) return d_.rowCache[static_cast<size_t>(row)];
      return nullptr;
  }
  return nullptr;
}

// Unlike GetScanLine, each file row stays mapped until ReleaseRow or UnmapRows, so several can be
// open at once; other locations return the row pointer directly. The working row is written back
// first.
uint8_t* TIEBitmap::MapRow(int32_t row) {
  if (d_.location != ieFile) return static_cast<uint8_t*>(GetScanLine(row));
  if (d_.workingRow) {
    d_.fileBuffer->Unmap(d_.workingRow);
    d_.workingRow = nullptr;
  }
  uint8_t* buffer = d_.fileBuffer->Map(access_, d_.rowLen, static_cast<int64_t>(row) * d_.rowLen);
  d_.heldBuffers.push_back(buffer);
  d_.heldRows.push_back(row);
  return buffer;
}

// Releases the first held mapping of that row, so a row mapped twice needs two calls; rows not
// held are ignored.
void TIEBitmap::ReleaseRow(int32_t row) {
  if (d_.location != ieFile) return;
  for (size_t i = 0; i < d_.heldRows.size(); ++i) {
    if (d_.heldRows[i] == row) {
      d_.fileBuffer->Unmap(d_.heldBuffers[i]);
      d_.heldRows.erase(d_.heldRows.begin() + static_cast<std::ptrdiff_t>(i));
      d_.heldBuffers.erase(d_.heldBuffers.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// Writes back and frees every file row handed out. It must run before the file is closed or the
// data moved.
void TIEBitmap::UnmapRows() {
  if (!d_.fileBuffer) return;
  if (d_.workingRow) d_.fileBuffer->Unmap(d_.workingRow);
  d_.workingRow = nullptr;
  while (!d_.heldBuffers.empty()) {
    d_.fileBuffer->Unmap(d_.heldBuffers.back());
    d_.heldBuffers.pop_back();
    d_.heldRows.pop_back();
  }
}

void TIEBitmap::FlushWorkingRow() {
  if (d_.workingRow) d_.fileBuffer->Unmap(d_.workingRow);
  d_.workingRow = nullptr;
}

// Must be rebuilt whenever the TBitmap is resized or reallocated; UpdateFromTBitmap checks the
// first row pointer to catch that.
void TIEBitmap::BuildRowCache() {
  d_.rowCache.clear();
  if (!d_.vcl || d_.vcl->Width() == 0 || d_.vcl->Height() == 0) return;
  d_.rowCache.resize(static_cast<size_t>(d_.vcl->Height()));
  for (int32_t y = 0; y < d_.vcl->Height(); ++y) d_.rowCache[static_cast<size_t>(y)] = d_.vcl->ScanLine(y);
}

void TIEBitmap::FreeRowCache() { d_.rowCache.clear(); }

// ---------------------------------------------------------------------------------------------
// Size and format fields (the TBitmap may have changed under an ieTBitmap image)

int32_t TIEBitmap::GetBitCount() { UpdateFromTBitmap(); return d_.bitCount; }
int32_t TIEBitmap::GetChannelCount() { UpdateFromTBitmap(); return d_.channels; }
int32_t TIEBitmap::GetWidth() { UpdateFromTBitmap(); return d_.width; }
int32_t TIEBitmap::GetHeight() { UpdateFromTBitmap(); return d_.height; }
TIEPixelFormat TIEBitmap::GetPixelFormat() { UpdateFromTBitmap(); return d_.format; }
int32_t TIEBitmap::GetRowLen() { UpdateFromTBitmap(); return d_.rowLen; }

// Reads an ieTBitmap image's size, format and palette again from the TBitmap, which its owner may
// have changed directly. 8-bit rows count as grey for alpha channels or a grey colour table, and
// as palette otherwise. A change of size or format refreshes the fields, re-allocates a mismatched
// alpha channel and rebuilds the row cache.
void TIEBitmap::UpdateFromTBitmap() {
  if (d_.location != ieTBitmap || !d_.vcl) return;
  TBitmap* b = d_.vcl;
  TIEPixelFormat format;
  switch (b->PixelFormat()) {
    case pf1bit: format = ie1g; break;
    case pf8bit: format = (isAlpha_ || HasGrayColorTable(b)) ? ie8g : ie8p; break;
    case pf24bit: format = ie24RGB; break;
    case pf32bit: case pfDevice: format = ie32RGB; break;
    default:
      // Rows of 4, 15 or 16 bits would be read as 24-bit ones: make them 24-bit first.
      b->SetPixelFormat(pf24bit);
      format = ie24RGB;
      break;
  }
  if (b->Width() != d_.width || b->Height() != d_.height || format != d_.format) {
    d_.width = b->Width();
    d_.height = b->Height();
    d_.format = format;
    d_.bitCount = IEBitsPerPixel[format];
    d_.channels = IEChannelsPerPixel[format];
    d_.rowLen = b->RowLength();
    d_.alignment = 32;
    // Allocate gives the alpha channel new storage, so its values are not carried over.
    if (d_.alpha && (d_.alpha->d_.width != d_.width || d_.alpha->d_.height != d_.height)) {
      d_.alpha->Allocate(d_.width, d_.height, ie8g);
    }
    BuildRowCache();
  }
  // Storage that moved while the size stayed the same still needs fresh row pointers.
  if (d_.height > 0 && !d_.rowCache.empty() && b->ScanLine(0) != d_.rowCache[0]) BuildRowCache();
  if (format == ie8p) {
    if (!d_.palette) {
      d_.palette.reset(new uint8_t[1024]());
      d_.paletteLength = 256;
    }
    const auto& table = b->ColorTable();
    // Entries are stored as blue, green, red; entries past the table's length keep their previous
    // bytes.
    for (size_t i = 0; i < table.size() && i < 256; ++i) {
      uint8_t* e = d_.palette.get() + 3 * i;
      e[0] = GetBValue(table[i]);
      e[1] = GetGValue(table[i]);
      e[2] = GetRValue(table[i]);
    }
  } else if (d_.palette) {
    d_.palette.reset();
    d_.paletteLength = 0;
  }
}

void TIEBitmap::RefreshAfterVclChange() {
  // Forget the cached fields so that UpdateFromTBitmap takes everything anew.
  d_.width = -1;
  // A width of -1 never equals the TBitmap's width, so the refresh branch always runs.
  UpdateFromTBitmap();
}

// Wraps the caller's TBitmap without owning it; ownVcl stays empty. freeFirst also drops the alpha
// channel. Otherwise storage and palette are freed only when switching from other storage, and the
// alpha channel survives. A null bitmap changes nothing beyond the optional free.
void TIEBitmap::EncapsulateTBitmap(TBitmap* bitmap, bool freeFirst) {
  if (freeFirst) FreeImage(true);
  if (!bitmap) return;
  if (d_.location != ieTBitmap || d_.vcl != bitmap) {
    FreeStorage();
    d_.palette.reset();
    d_.paletteLength = 0;
  }
  d_.vcl = bitmap;
  d_.location = ieTBitmap;
  d_.encapsulated = true;
  RefreshAfterVclChange();
}

// Moves the image into a TBitmap; returns null when that move is refused or fails.
TBitmap* TIEBitmap::GetVclBitmap() {
  SetLocation(ieTBitmap);
  return d_.location == ieTBitmap ? d_.vcl : nullptr;
}

// Moves a memory or file image into a TBitmap first, and returns null when that fails.
TCanvas* TIEBitmap::GetCanvas() {
  if (d_.location == ieMemory || d_.location == ieFile) SetLocation(ieTBitmap);
  if (d_.location != ieTBitmap) return nullptr;
  if (!d_.vcl) {
    // An empty bitmap still offers a canvas: the TBitmap it will keep its rows in.
    d_.ownVcl = std::make_unique<TBitmap>(0, 0, pf24bit);
    d_.vcl = d_.ownVcl.get();
  }
  return d_.vcl->Canvas();
}

// ---------------------------------------------------------------------------------------------
// Location, alignment and size changes

bool TIEBitmap::SetLocation(TIELocation location) {
  // An empty image only changes its location; the next Allocate places it there. Otherwise the
  // image is parked in a temporary, re-allocated, and its rows, palette and alpha brought over; on
  // failure the temporary is moved back. Allocate's size threshold still applies, so asking for
  // ieFile may leave a small image in memory.
  if (location == d_.location) return true;
  if (IsEmpty()) {
    FreeStorage();
    d_.location = location;
    reallocPending_ = true;
    return true;
  }
  const TIEPixelFormat format = d_.format;
  // A TBitmap takes only VCL pixel formats, plus 16-bit grey, which becomes 8-bit grey.
  if (location == ieTBitmap && !IsVclFormat(format) && format != ie16g) return false;
  TIEBitmap old;
  MoveDataTo(&old);
  d_.location = location;
  const TIEPixelFormat newFormat = (location == ieTBitmap && format == ie16g) ? ie8g : format;
  if (!Allocate(old.d_.width, old.d_.height, newFormat)) {
    old.MoveDataTo(this);
    return false;
  }
  // 16-bit grey kept in a TBitmap: the high byte of each word.
  if (newFormat != format) old.ConvertToPixelFormat(newFormat);
  CopyRowsFrom(&old);
  old.CopyPaletteTo(this);
  // The alpha channel moves unchanged and keeps its own location.
  d_.alpha = std::move(old.d_.alpha);
  full_ = false;
  reallocPending_ = true;
  return true;
}

// Copies the overlap, the smaller of the two row lengths and heights. The source is made
// read-only, so its file rows are never written back. Example: copying from rowLen 300 into rowLen
// 400 moves 300 bytes per row and maps the target read-write, so its bytes 300 to 399 are kept.
// Both working rows are flushed and the access modes restored afterwards.
void TIEBitmap::CopyRowsFrom(TIEBitmap* source) {
  const uint8_t sourceMode = source->access_, ownMode = access_;
  source->access_ = iedRead;
  const int32_t n = std::min(source->d_.rowLen, d_.rowLen);
  // Whole rows may skip reading the target; a shorter copy must keep the rest of each row.
  access_ = n == d_.rowLen ? iedWrite : (iedRead | iedWrite);
  const int32_t rows = std::min(source->d_.height, d_.height);
  for (int32_t y = 0; y < rows; ++y) {
    const void* s = source->GetScanLine(y);
    std::memcpy(GetScanLine(y), s, static_cast<size_t>(n));
  }
  source->FlushWorkingRow();
  FlushWorkingRow();
  source->access_ = sourceMode;
  access_ = ownMode;
}

void TIEBitmap::SetBitAlignment(int32_t bits) {
  // An unchanged or non-positive alignment is ignored.
  if (bits == d_.alignment || bits <= 0) return;
  reallocPending_ = true;
  // TBitmap rows are always padded to 32 bits.
  if (d_.location == ieTBitmap) return;
  if (IsEmpty()) {
    // An empty image just records the alignment for its next Allocate.
    d_.alignment = bits;
    return;
  }
  TIEBitmap old;
  MoveDataTo(&old);
  d_.alignment = bits;
  if (!Allocate(old.d_.width, old.d_.height, old.d_.format)) {
    old.MoveDataTo(this);
    return;
  }
  CopyRowsFrom(&old);
  old.CopyPaletteTo(this);
  d_.alpha = std::move(old.d_.alpha);
  // Unlike a size change, this leaves the contents as they were, so full_ carries over.
  full_ = old.full_;
  reallocPending_ = true;
}

// The alpha channel follows first. An empty image only records the width. Otherwise the image is
// re-allocated and the first min(old, new) row-length bytes of each row are copied, keeping the
// columns from x = 0. Wider rows keep whatever the new storage held past that point.
void TIEBitmap::SetWidth(int32_t width) {
  if (width == d_.width) return;
  if (d_.alpha) d_.alpha->SetWidth(width);
  // A TBitmap image is resized in place and its fields read back.
  if (d_.location == ieTBitmap && d_.vcl) {
    d_.vcl->SetWidth(width);
    RefreshAfterVclChange();
    return;
  }
  if (d_.format == ieNull || d_.height == 0 || IsEmpty()) {
    d_.width = width;
    return;
  }
  TIEBitmap old;
  MoveDataTo(&old);
  if (!Allocate(width, old.d_.height, old.d_.format)) {
    old.MoveDataTo(this);
    return;
  }
  CopyRowsFrom(&old);
  old.CopyPaletteTo(this);
  d_.alpha = std::move(old.d_.alpha);
  full_ = false;
}

// Works like SetWidth for rows: rows 0 to min(old, new) - 1 are copied by index, and new rows keep
// whatever the new storage held.
void TIEBitmap::SetHeight(int32_t height) {
  if (height == d_.height) return;
  if (d_.alpha) d_.alpha->SetHeight(height);
  if (d_.location == ieTBitmap && d_.vcl) {
    d_.vcl->SetHeight(height);
    RefreshAfterVclChange();
    return;
  }
  if (d_.format == ieNull || d_.width == 0 || IsEmpty()) {
    d_.height = height;
    return;
  }
  TIEBitmap old;
  MoveDataTo(&old);
  if (!Allocate(old.d_.width, height, old.d_.format)) {
    old.MoveDataTo(this);
    return;
  }
  CopyRowsFrom(&old);
  old.CopyPaletteTo(this);
  d_.alpha = std::move(old.d_.alpha);
  full_ = false;
}

// ---------------------------------------------------------------------------------------------
// Alpha channel

TIEBitmap* TIEBitmap::GetAlphaChannel() {
  // An alpha channel has no alpha of its own. One is made on first request at the image's size and
  // location, with every value 255. The size is refreshed first for TBitmap images.
  if (isAlpha_) return nullptr;
  UpdateFromTBitmap();
  if (!d_.alpha) {
    d_.alpha = std::make_unique<TIEBitmap>();
    d_.alpha->CreateAsAlpha(d_.width, d_.height, d_.location);
  }
  return d_.alpha.get();
}

// Takes ownership and deletes the previous channel; passing null removes it. Passing the current
// channel does nothing, so it is not deleted while still in use.
void TIEBitmap::SetAlphaChannel(TIEBitmap* alpha) {
  if (alpha == d_.alpha.get()) return;
  d_.alpha.reset(alpha);
  if (alpha) alpha->isAlpha_ = true;
}

// Merging blends only 24-bit images onto the background; any other format just loses its alpha.
void TIEBitmap::RemoveAlphaChannel(bool merge, TColor background) {
  if (isAlpha_ || !d_.alpha) return;
  if (merge && d_.format == ie24RGB) {
    const TIEColorTriple bg = IEColorToTriple(background);
    const int32_t bgc[3] = {bg.b, bg.g, bg.r};
    TIEBitmap* a = d_.alpha.get();
    for (int32_t y = 0; y < d_.height; ++y) {
      const auto* alphaLine = static_cast<const uint8_t*>(a->GetScanLine(y));
      // The alpha channel is 8-bit grey: one byte per pixel, width bytes per row.
      const std::vector<uint8_t> alphaRow(alphaLine, alphaLine + d_.width);
      auto* p = static_cast<uint8_t*>(GetScanLine(y));
      for (int32_t x = 0; x < d_.width; ++x) {
        const int32_t alpha = alphaRow[static_cast<size_t>(x)];
        for (int c = 0; c < 3; ++c) {
          // Arithmetic shift: floor((c - bg) * alpha / 256) for negative differences too.
          const int32_t diff = p[3 * x + c] - bgc[c];
          // result = background + floor(diff × alpha / 256). Example: pixel 200, background 100,
          // alpha 128 gives 150; alpha 255 gives 199, not 200; pixel 0, background 255, alpha 255
          // gives 0.
          p[3 * x + c] = static_cast<uint8_t>(bgc[c] + ((diff * alpha * 1024) >> 18));
        }
      }
    }
    // Writes back the last rows mapped for file images.
    FlushWorkingRow();
    a->FlushWorkingRow();
  }
  d_.alpha.reset();
}
