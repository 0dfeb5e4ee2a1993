// The raw bitmap stream "TIEBITMAPRAW": header, palette, display settings, rows, alpha rows.
// All integers little-endian, reals IEEE 64-bit. The reader checks every field before it
// allocates and reads rows at the row length the stream was written with.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Numbers.h"

static_assert(std::endian::native == std::endian::little, "the raw stream is written as in memory");

namespace {

constexpr char kMagic[12] = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};

// Writes to consecutive memory when an address is given, else to the stream.
class RawWriter {
 public:
  RawWriter(uint8_t* buffer, TStream* stream) : buffer_(buffer), stream_(stream) {}
  void Put(const void* data, int64_t count) {
    if (buffer_) {
      std::memcpy(buffer_, data, static_cast<size_t>(count));
      buffer_ += count;
    } else {
      stream_->WriteBuffer(data, count);
    }
  }
  template <typename T>
  void Value(T v) { Put(&v, sizeof v); }
  // Grows the stream ahead of a block of rows; the position stays where it was.
  void Reserve(int64_t bytes, bool onlyWhenMemoryAllows) {
    if (buffer_ || !stream_) return;
    try {
      // A stream far out in its range (a measuring one) cannot grow by the whole block.
      const int64_t size = SaturatingAdd(stream_->Size(), bytes);
      if (onlyWhenMemoryAllows && size >= GetPhysicalMemory(true)) return;
      const int64_t position = stream_->Position();
      stream_->SetSize(size);
      stream_->SetPosition(position);
    } catch (...) {
      // Only a hint: the writes grow the stream anyway.
    }
  }

 private:
  uint8_t* buffer_;
  TStream* stream_;
};

// Reads from memory when an address is given, else from the stream; false once short.
class RawReader {
 public:
  RawReader(const uint8_t* buffer, TStream* stream) : buffer_(buffer), stream_(stream) {}
  bool Get(void* data, int64_t count) {
    if (buffer_) {
      std::memcpy(data, buffer_, static_cast<size_t>(count));
      buffer_ += count;
      return true;
    }
    return stream_ && stream_->Read(data, count) == count;
  }
  template <typename T>
  bool Value(T& v) { return Get(&v, sizeof v); }
  // Bytes left, or -1 when unknown (memory).
  int64_t Left() {
    if (buffer_ || !stream_) return -1;
    return stream_->Size() - stream_->Position();
  }

 private:
  const uint8_t* buffer_;
  TStream* stream_;
};

}  // namespace

void TIEBitmap::SaveRawToStream(uint8_t* buffer, TStream* stream) {
  if (!buffer && !stream) return;
  UpdateFromTBitmap();
  RawWriter out(buffer, stream);
  out.Put(kMagic, 12);
  out.Value<int32_t>(0);
  out.Value<int32_t>(d_.paletteLength);
  if (d_.paletteLength > 0) out.Put(d_.palette.get(), static_cast<int64_t>(d_.paletteLength) * 3);
  out.Value<int32_t>(d_.width);
  out.Value<int32_t>(d_.height);
  out.Value<uint8_t>(d_.format);
  out.Value<uint8_t>(full_ ? 1 : 0);
  out.Value<int32_t>(PaletteUsed);
  out.Value<double>(BlackValue);
  out.Value<double>(WhiteValue);
  for (int32_t offset : ChannelOffset) out.Value<int32_t>(offset);
  out.Value<uint8_t>(EnableChannelOffset ? 1 : 0);
  out.Value<int32_t>(Contrast);
  out.Value<int32_t>(d_.alignment);
  if (!IsEmpty()) {
    out.Reserve(static_cast<int64_t>(d_.height) * d_.rowLen, true);
    const uint8_t mode = access_;
    access_ = iedRead;
    for (int32_t y = 0; y < d_.height; ++y) out.Put(GetScanLine(y), d_.rowLen);
    FlushWorkingRow();
    access_ = mode;
  }
  TIEBitmap* alpha = d_.alpha.get();
  out.Value<uint8_t>(alpha ? 1 : 0);
  if (alpha) {
    // Readers expect the rows of an alpha channel of this image's size, padded to 32 bits,
    // whatever alignment or size the channel was given.
    const int64_t alphaRowLen = IsEmpty() ? 0 : BitmapRowLength(d_.width, 8, 32);
    out.Reserve(alphaRowLen * d_.height, false);
    std::vector<uint8_t> row(static_cast<size_t>(alphaRowLen));
    const uint8_t mode = alpha->access_;
    alpha->access_ = iedRead;
    for (int32_t y = 0; alphaRowLen > 0 && y < d_.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      if (y < alpha->d_.height && !alpha->IsEmpty()) {
        std::memcpy(row.data(), alpha->GetScanLine(y),
                    static_cast<size_t>(std::min<int64_t>(alphaRowLen, alpha->d_.rowLen)));
      }
      out.Put(row.data(), alphaRowLen);
    }
    alpha->FlushWorkingRow();
    alpha->access_ = mode;
    out.Value<uint8_t>(alpha->full_ ? 1 : 0);
  }
}

bool TIEBitmap::LoadRawFromStream(const uint8_t* buffer, TStream* stream) {
  if (!buffer && !stream) return false;
  RawReader in(buffer, stream);
  auto fail = [this] {
    FreeImage(true);
    return false;
  };
  char magic[12];
  int32_t version = 0, paletteLength = 0;
  if (!in.Get(magic, 12) || std::memcmp(magic, kMagic, 12) != 0) return fail();
  if (!in.Value(version) || version < 0) return fail();
  if (!in.Value(paletteLength) || (paletteLength != 0 && paletteLength != 256)) return fail();
  std::vector<uint8_t> palette(static_cast<size_t>(paletteLength) * 3);
  if (paletteLength > 0 && !in.Get(palette.data(), static_cast<int64_t>(palette.size()))) return fail();

  int32_t width = 0, height = 0, paletteUsed = 0, offsets[4] = {}, contrast = 0, alignment = 0;
  uint8_t format = 0, full = 0, offsetsEnabled = 0;
  double black = 0, white = 0;
  bool ok = in.Value(width) && in.Value(height) && in.Value(format) && in.Value(full) &&
            in.Value(paletteUsed) && in.Value(black) && in.Value(white);
  for (int32_t& o : offsets) ok = ok && in.Value(o);
  ok = ok && in.Value(offsetsEnabled) && in.Value(contrast) && in.Value(alignment);
  if (!ok || format >= IEPixelFormatCount || width < 0 || height < 0) return fail();
  if (alignment <= 0 || alignment % 8 != 0 || alignment > 1024) return fail();
  // A bitmap with a size but no format saves no rows and reads back empty.
  const bool empty = width == 0 || height == 0 || format == ieNull;
  const int64_t rowLen = empty ? 0 : BitmapRowLength(width, IEBitsPerPixel[format], alignment);
  const int64_t rowsBytes = IECheckedMul(rowLen, height);
  if (rowLen > INT32_MAX || rowsBytes < 0) return fail();
  // A stream too short for its rows is refused before anything is allocated.
  const int64_t left = in.Left();
  if (left >= 0 && left < rowsBytes + 1) return fail();

  FreeImage(true);
  reallocPending_ = true;
  if (d_.location != ieTBitmap) d_.alignment = alignment;
  if (!empty && !Allocate(width, height, static_cast<TIEPixelFormat>(format))) return fail();
  if (empty) d_.format = static_cast<TIEPixelFormat>(format);
  full_ = full != 0;
  PaletteUsed = paletteUsed;
  BlackValue = black;
  WhiteValue = white;
  std::copy(std::begin(offsets), std::end(offsets), ChannelOffset);
  EnableChannelOffset = offsetsEnabled != 0;
  Contrast = contrast;
  const int32_t entries = std::min(paletteLength, d_.paletteLength);
  if (entries > 0) {
    std::memcpy(d_.palette.get(), palette.data(), static_cast<size_t>(entries) * 3);
    if (d_.location == ieTBitmap) UpdateTBitmapPalette();
  }

  // Rows are read at the stream's row length and stored at this bitmap's own. 16-bit grey held
  // in a TBitmap became 8-bit grey: it takes the high byte of each word.
  const bool highBytes = format == ie16g && d_.format == ie8g;
  auto readRows = [&in](TIEBitmap* b, int64_t streamRowLen, int32_t rows, bool takeHighBytes) {
    std::vector<uint8_t> row(static_cast<size_t>(streamRowLen));
    const int64_t n = std::min<int64_t>(streamRowLen, b ? b->d_.rowLen : 0);
    const uint8_t mode = b ? b->access_ : 0;
    if (b) b->access_ = iedWrite;
    bool ok = true;
    for (int32_t y = 0; ok && y < rows; ++y) {
      ok = in.Get(row.data(), streamRowLen);
      if (ok && b) {
        auto* t = static_cast<uint8_t*>(b->GetScanLine(y));
        std::memset(t, 0, static_cast<size_t>(b->d_.rowLen));
        if (takeHighBytes) {
          for (int32_t x = 0; x < b->d_.width; ++x) t[x] = row[2 * static_cast<size_t>(x) + 1];
        } else {
          std::memcpy(t, row.data(), static_cast<size_t>(n));
        }
      }
    }
    if (b) {
      b->FlushWorkingRow();
      b->access_ = mode;
    }
    return ok;
  };
  if (!empty && !readRows(this, rowLen, height, highBytes)) return fail();

  uint8_t hasAlpha = 0;
  if (!in.Value(hasAlpha)) return fail();
  if (hasAlpha) {
    // The alpha channel of a bitmap of this size: 8 bits, 32-bit rows.
    const int64_t alphaRowLen = empty ? 0 : BitmapRowLength(width, 8, 32);
    const int64_t alphaBytes = IECheckedMul(alphaRowLen, height);
    const int64_t alphaLeft = in.Left();
    if (alphaBytes < 0 || (alphaLeft >= 0 && alphaLeft < alphaBytes + 1)) return fail();
    TIEBitmap* alpha = empty ? nullptr : GetAlphaChannel();
    if (alpha && alpha->IsEmpty()) return fail();
    if (!empty && !readRows(alpha, alphaRowLen, height, false)) return fail();
    uint8_t alphaFull = 0;
    if (!in.Value(alphaFull)) return fail();
    if (alpha) alpha->full_ = alphaFull != 0;
  }
  return true;
}
