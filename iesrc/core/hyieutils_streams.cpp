// Helper streams: measuring, file, read-only memory and buffered read streams, and the
// length-prefixed text and checked-write helpers.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/ieabort.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Numbers.h"

// ---- TNulStream

// Positions stop at the ends of the 64-bit range.
int64_t TNulStream::Read(void*, int64_t count) {
  position_ = SaturatingAdd(position_, count);
  if (position_ >= size_) size_ = position_;
  return count;
}

int64_t TNulStream::Write(const void*, int64_t count) {
  position_ = SaturatingAdd(position_, count);
  if (position_ >= size_) size_ = position_;
  return count;
}

int64_t TNulStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soFromBeginning: position_ = offset; break;
    case soFromCurrent: position_ = SaturatingAdd(position_, offset); break;
    case soFromEnd: return position_ = SaturatingAdd(size_, offset);
  }
  if (position_ >= size_) size_ = position_;
  return position_;
}

// ---- TIEWideFileStream

namespace {
// Only fmCreate itself creates; an access of 3 or a share mode above $40 is invalid and gives
// a mode the file stream refuses (access 3), so it fails like an open.
uint16_t WideFileMode(uint16_t mode) {
  if (mode == fmCreate) return mode;
  const uint16_t rest = mode & 0x00FF;
  if ((rest & 3) == 3 || (rest & 0xF0) > 0x40) return 3;
  return rest;
}
}  // namespace

TIEWideFileStream::TIEWideFileStream(const std::string& fileName, uint16_t mode)
    : TFileStream(fileName, WideFileMode(mode)) {}

// ---- TIEMemStream

TIEMemStream::TIEMemStream(const void* address, int64_t size) {
  // Read-only: the base keeps a non-const pointer but this class never writes through it.
  SetPointer(const_cast<void*>(address), size);
}

int64_t TIEMemStream::Write(const void*, int64_t) { return 0; }

void TIEMemStream::SetSize(int64_t) {}

// ---- TIEBufferedReadStream

TIEBufferedReadStream::TIEBufferedReadStream(TStream* source, bool relative, int32_t bufferSize)
    : source_(source) {
  base_ = relative ? source->Position() : 0;
  sourceSize_ = source->Size();
  position_ = source->Position();
  bufferSize_ = std::max(bufferSize, 1);
  buffer_ = std::make_unique<uint8_t[]>(static_cast<size_t>(bufferSize_));
  Refill();
}

void TIEBufferedReadStream::SetBufferSize(int32_t size) {
  bufferSize_ = std::max(size, 1);
  buffer_ = std::make_unique<uint8_t[]>(static_cast<size_t>(bufferSize_));
  Refill();
}

void TIEBufferedReadStream::Refill() {
  bufferIndex_ = 0;
  bufferFilled_ = 0;
  if (position_ < 0) return;
  source_->SetPosition(position_);
  const int64_t got = source_->Read(buffer_.get(), bufferSize_);
  bufferFilled_ = static_cast<int32_t>(std::clamp<int64_t>(got, 0, bufferSize_));
}

int64_t TIEBufferedReadStream::Read(void* buffer, int64_t count) {
  const int64_t remaining = position_ < 0 ? 0 : sourceSize_ - position_;
  if (remaining < count) count = remaining;
  if (count < 1) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  if (count == 1) {
    // Codecs read headers and compressed data byte by byte: no loop on this path.
    if (bufferIndex_ >= bufferFilled_) {
      Refill();
      if (bufferFilled_ == 0) return 0;
    }
    *out = buffer_[static_cast<size_t>(bufferIndex_)];
    ++bufferIndex_;
    ++position_;
    return 1;
  }
  int64_t total = 0;
  for (;;) {
    // Only the bytes the last refill really got are handed out, even if the source shrank.
    const int64_t n = std::min<int64_t>(count, bufferFilled_ - bufferIndex_);
    if (n > 0) {
      std::memcpy(out + total, buffer_.get() + bufferIndex_, static_cast<size_t>(n));
      bufferIndex_ += static_cast<int32_t>(n);
      position_ += n;
      total += n;
      count -= n;
    }
    if (count == 0) return total;
    if (count >= bufferSize_) {
      // A span as long as the buffer goes straight from the source: one copy and one read,
      // not one read per buffer's worth.
      bufferIndex_ = 0;
      bufferFilled_ = 0;
      source_->SetPosition(position_);
      for (int64_t got; count > 0 && (got = source_->Read(out + total, count)) > 0;) {
        got = std::min(got, count);
        position_ += got;
        total += got;
        count -= got;
      }
      return total;
    }
    Refill();
    if (bufferFilled_ == 0) return total;
  }
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
  throw Exception("TIEBufferedReadStream cannot write!");
}

int64_t TIEBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Positions stop at the ends of the 64-bit range of source positions.
  int64_t position = position_;
  switch (origin) {
    case soFromBeginning: position = SaturatingAdd(base_, offset); break;
    case soFromCurrent: position = SaturatingAdd(position_, offset); break;
    case soFromEnd: position = SaturatingAdd(sourceSize_, offset); break;
  }
  if (position != position_) {
    // Within the bytes the buffer holds only the index moves.
    const int64_t start = position_ - bufferIndex_;
    if (bufferFilled_ > 0 && position >= start && position - start <= bufferFilled_) {
      bufferIndex_ = static_cast<int32_t>(position - start);
      position_ = position;
    } else {
      position_ = position;
      Refill();
    }
  }
  return SaturatingSub(position_, base_);
}

// ---- Stream helpers

void WriteAnsiStringToStream(TStream* stream, const std::string& text) {
  const int32_t length = static_cast<int32_t>(text.size());
  stream->Write(&length, sizeof length);
  if (length > 0) stream->Write(text.data(), length);
}

void ReadAnsiStringFromStream(TStream* stream, std::string& text) {
  int32_t length = 0;
  text.clear();
  if (stream->Read(&length, sizeof length) != sizeof length || length <= 0) return;
  int64_t wanted = length;
  const int64_t position = stream->Position();
  const int64_t size = stream->Size();
  if (position >= 0 && size >= 0) wanted = std::min(wanted, std::max<int64_t>(size - position, 0));
  text.resize(static_cast<size_t>(wanted));
  const int64_t got = wanted > 0 ? stream->Read(text.data(), wanted) : 0;
  text.resize(static_cast<size_t>(std::clamp<int64_t>(got, 0, wanted)));
}

std::string ReadAnsiStringFromStream(TStream* stream) {
  std::string text;
  ReadAnsiStringFromStream(stream, text);
  return text;
}

void WriteToStreamChecked(TStream* stream, bool& aborting, const void* buffer, int64_t count) {
  if (stream->Write(buffer, count) < count) IESetAbortFlag(&aborting);
}

int64_t BitmapRowLength(int64_t width, int32_t bitsPerPixel, int32_t alignment) {
  const int64_t bits = width * bitsPerPixel;
  if (alignment == 32) return ((bits + 31) >> 5) * 4;
  if (alignment <= 0) return 0;
  return ((bits + alignment - 1) / alignment) * (alignment / 8);
}

int32_t BitsToValueCount(int32_t bits, int32_t count) {
  const uint32_t factor = 1u << (static_cast<uint32_t>(bits) & 31);
  uint32_t result = 1;
  // Past 32 factors of two or more the 32-bit product is 0 and stays so.
  for (int32_t i = 0; i < std::min(count, 33); ++i) result *= factor;
  return static_cast<int32_t>(result);
}
