// The BMP reader: file header, core or information header of any size, bit-field masks and
// palette, then the rows (or the run-length data) into the bitmap. Everything a header claims is
// checked against the data before the bitmap is touched.
#include "iesrc/codecs/bmpfilt.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Numbers.h"

namespace {

// Little-endian reads; p[3] is widened before the shift so byte values of 128 and up do not shift
// into the sign bit of int.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One bit-field channel: its bits, taken from the mask's lowest set bit, land in the top bits
// of the byte (a 5-bit 31 reads 248).
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;

  // Shift is the lowest set bit and Bits the run of ones above it, e.g. mask 0x3E0 gives Shift 5
  // and Bits 5; a zero mask leaves both 0.
  explicit TChannel(uint32_t mask = 0) : Mask(mask) {
    if (mask == 0) return;
    Shift = std::countr_zero(mask);
    Bits = std::countr_one(mask >> Shift);
  }
  // A channel without a mask reads 0. With more than 8 bits the top 8 are kept (10-bit 1023 reads
  // 255); the Bits < 32 test avoids a shift by 32 for a full mask.
  uint8_t Decode(uint32_t pixel) const {
    if (Bits == 0) return 0;
    uint32_t v = (pixel & Mask) >> Shift;
    if (Bits < 32) v &= (1u << Bits) - 1;
    return static_cast<uint8_t>(Bits >= 8 ? v >> (Bits - 8) : v << (8 - Bits));
  }
};

// Width and Height are 64-bit so negating a height and multiplying sizes cannot overflow 32 bits.
struct THeader {
  uint32_t Size = 0;
  int64_t Width = 0, Height = 0;
  bool TopDown = false;
  int Bits = 0;
  uint32_t Compression = 0;
  uint32_t ImageSize = 0;
  uint32_t Masks[4] = {};  // red, green, blue, alpha
};

class TBMPReader {
 public:
  TBMPReader(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
             std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha)
      : in_(stream, progress), bitmap_(bitmap), params_(params), progress_(progress),
        alphaMask_(alphaMask), ignoreAlpha_(ignoreAlpha) {}

  void Read(int64_t dataSize, bool preview, bool headerless);

 private:
  bool ReadHeaders(bool headerless, int64_t& dataSize, uint32_t& offset);
  // Returns false so the bool readers can end with return Refuse(...).
  bool Refuse(const std::string& why) {
    IEFail(progress_, "bmp " + why);
    return false;
  }
  bool Handled() const;
  bool CheckMasks();
  TIEPixelFormat Format() const;
  void Report(int32_t storedRow);
  // Bottom-up files store the last bitmap row first, so stored row s of H lands on scan line H - 1
  // - s unless TopDown.
  uint8_t* StoredRow(int32_t storedRow) {
    return static_cast<uint8_t*>(bitmap_->GetScanLine(h_.TopDown ? storedRow : Height() - 1 - storedRow));
  }
  int32_t Width() const { return static_cast<int32_t>(h_.Width); }
  int32_t Height() const { return static_cast<int32_t>(h_.Height); }
  void ReadRows();
  void ExpandRow(const uint8_t* src, uint8_t* row, uint8_t* alpha);
  void ReadRunLength(int64_t length);

  TIEBoundedReader in_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  TIEProgressRec& progress_;
  std::unique_ptr<TIEMask>& alphaMask_;
  bool ignoreAlpha_;
  bool withAlpha_ = false;  // the fourth byte, or the alpha mask's bits, go to the alpha mask
  THeader h_;
  // Indexed by raw pixel values, so indexes past the file's palette read black rather than out of
  // range.
  TIEColorTriple palette_[256] = {};  // entries past the file's palette stay zero
  // Starts at -1 so the first row always reports.
  int32_t lastPercent_ = -1;
  TChannel red_, green_, blue_, alpha_;
  // Both start true and each decoded alpha byte clears the one it contradicts; Read drops the mask
  // when either survives.
  bool alphaAllZero_ = true, alphaAll255_ = true;
};

bool TBMPReader::ReadHeaders(bool headerless, int64_t& dataSize, uint32_t& offset) {
  int64_t fileSize = 0;
  // Without a file header the stream size stands in for the file size, and offset stays 0 so pixel
  // data follows the palette directly.
  if (headerless) {
    fileSize = in_.Size();
  } else {
    uint8_t f[14];
    if (!in_.Read(f, sizeof f)) return Refuse("file header needs 14 bytes");
    // 0x4D42 is the bytes "BM" read little-endian.
    if (Le16(f) != 0x4D42) return Refuse("file type is not \"BM\"");
    fileSize = Le32(f + 2);
    offset = Le32(f + 10);
  }
  // The file's size is used only when the caller gave no data size.
  if (fileSize > 0 && dataSize <= 0) dataSize = fileSize;

  const int64_t headerStart = in_.Position();
  // Zeroed so fields beyond a short header read as 0.
  uint8_t b[64] = {};
  const int64_t left = in_.BytesLeft();
  if (left < 4) return Refuse("header size needs 4 bytes");
  in_.Read(b, 4);
  h_.Size = Le32(b);
  if (h_.Size < 12 || h_.Size > left) {
    return Refuse("header of " + std::to_string(h_.Size) + " bytes in " + std::to_string(left) + " bytes");
  }
  // At most 64 bytes are kept; the seek then skips whatever a larger header holds past them.
  in_.Read(b + 4, std::min<int64_t>(h_.Size, sizeof b) - 4);
  in_.Seek(headerStart + h_.Size);

  int entryBytes = 4;
  int64_t count = 0;
  // A 12-byte core header: 16-bit width and height, bits per pixel at byte 10, three-byte palette
  // entries and no resolution fields.
  if (h_.Size == 12) {
    params_.BMP_Version = 2;
    h_.Width = Le16(b + 4);
    h_.Height = Le16(b + 6);
    h_.Bits = Le16(b + 10);
    params_.SetDpiX(DefaultDpiX);
    params_.SetDpiY(DefaultDpiY);
    entryBytes = 3;
    if (h_.Bits <= 8) count = int64_t{1} << h_.Bits;
  } else {
    params_.BMP_Version = h_.Size == 64 ? 3 : h_.Size == 40 ? 1 : 0;
    const int32_t width = static_cast<int32_t>(Le32(b + 4));
    const int32_t height = static_cast<int32_t>(Le32(b + 8));
    if (width < 0) return Refuse("header claims a width of " + std::to_string(width));
    // INT32_MIN is refused because its negation does not fit the 32-bit Height().
    if (height == INT32_MIN) return Refuse("header claims a height of " + std::to_string(height));
    h_.Width = width;
    h_.Height = height < 0 ? -int64_t{height} : height;
    h_.TopDown = height < 0;
    h_.Bits = Le16(b + 14);
    h_.Compression = Le32(b + 16);
    h_.ImageSize = Le32(b + 20);
    // Pixels per metre to per inch: 3780 gives 3780 / 100 * 2.54 = 96.01, rounded to 96; a result
    // of 0 falls back to the defaults.
    const auto dpi = [](int32_t perMetre) {
      return SaturatingCast<int32_t>(Round(static_cast<double>(perMetre) / 100.0 * 2.54));
    };
    const int32_t dpiX = dpi(static_cast<int32_t>(Le32(b + 24)));
    const int32_t dpiY = dpi(static_cast<int32_t>(Le32(b + 28)));
    params_.SetDpiX(dpiX == 0 ? DefaultDpiX : dpiX);
    params_.SetDpiY(dpiY == 0 ? DefaultDpiY : dpiY);
    uint32_t used = Le32(b + 32);
    // An out-of-range count is treated as absent, so depths up to 8 bits get the full 1 << Bits
    // entries and deeper ones none.
    if (used > 256) used = 0;
    count = used == 0 && h_.Bits <= 8 ? int64_t{1} << h_.Bits : used;
    // Headers of 52 bytes and more carry the masks; a 40-byte header is followed by them.
    if (h_.Size >= 52) {
      for (int i = 0; i < 3; ++i) h_.Masks[i] = Le32(b + 40 + 4 * i);
      if (h_.Size >= 56) h_.Masks[3] = Le32(b + 52);
    } else if (h_.Compression == 3) {
      // Read from the stream after the seek past the header; no alpha mask is read here, so
      // Masks[3] stays 0.
      for (int i = 0; i < 3; ++i) h_.Masks[i] = in_.U32LE();
    }
  }
  // Caps the palette at 256 entries, so raw (256 four-byte entries) always holds the read.
  count = std::min<int64_t>(count, 256);
  if (count > 0) {
    uint8_t raw[256 * 4];
    in_.Read(raw, count * entryBytes);
    for (int64_t i = 0; i < count; ++i) {
      const uint8_t* e = raw + i * entryBytes;
      // File entries are stored blue, green, red; the fourth byte of four-byte entries is skipped.
      palette_[i] = MakeColorTriple(e[2], e[1], e[0]);
    }
    params_.ColorMap = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(count));
    std::copy(palette_, palette_ + count, params_.ColorMap.get());
    params_.ColorMapCount = static_cast<int32_t>(count);
  }
  // Short reads are checked once, at the end, for the header, masks and palette together.
  return !in_.ShortRead() || Refuse("header and palette need more bytes than the file holds");
}

// The compressions each depth decodes.
bool TBMPReader::Handled() const {
  switch (h_.Bits) {
    case 1: return h_.Compression == 0;
    case 4: return h_.Compression == 0 || h_.Compression == 2;
    case 8: return h_.Compression == 0 || h_.Compression == 1;
    case 16: case 32: return h_.Compression == 0 || h_.Compression == 3;
    case 24: return true;  // the compression field is not looked at
    default: return false;
  }
}

bool TBMPReader::CheckMasks() {
  // Defaults without bit fields: 5-5-5 for 16 bits, 8-8-8 with alpha in the top byte for 32 bits.
  uint32_t masks[4] = {0x7C00, 0x3E0, 0x1F, 0};
  if (h_.Bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000;
  }
  if (h_.Compression == 3) {
    // Masks are clipped to the pixel's width; red, green and blue must be non-empty, alpha may be,
    // and no two masks may share a bit.
    const uint32_t used = h_.Bits == 16 ? 0xFFFF : 0xFFFFFFFF;
    for (int i = 0; i < 4; ++i) masks[i] = h_.Masks[i] & used;
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
      if (i < 3 && masks[i] == 0) return Refuse("bit-field mask " + std::to_string(i) + " is empty");
      if (seen & masks[i]) return Refuse("bit-field masks overlap");
      seen |= masks[i];
    }
  }
  red_ = TChannel(masks[0]);
  green_ = TChannel(masks[1]);
  blue_ = TChannel(masks[2]);
  alpha_ = TChannel(masks[3]);
  return true;
}

TIEPixelFormat TBMPReader::Format() const {
  const bool native = params_.NativePixelFormat;
  if (h_.Bits == 1) {
    const TIEColorTriple black{}, white{255, 255, 255};
    // Either order counts; the white-first case is inverted after reading.
    const bool blackWhite = (palette_[0] == black && palette_[1] == white) || (palette_[0] == white && palette_[1] == black);
    // Two other colours are colours, not black and white.
    return blackWhite ? ie1g : native ? ie8p : ie24RGB;
  }
  // 16, 24 and 32 bits always expand to 24-bit RGB.
  return (h_.Bits == 4 || h_.Bits == 8) && native ? ie8p : ie24RGB;
}

void TBMPReader::Report(int32_t storedRow) {
  const int32_t percent = static_cast<int32_t>(storedRow * progress_.PercentStep);
  if (progress_.ProgressProc && percent != lastPercent_) progress_.ProgressProc(progress_.Sender, percent);
  lastPercent_ = percent;
}

void TBMPReader::Read(int64_t dataSize, bool preview, bool headerless) {
  // Freed first so a refused file leaves no palette from an earlier read.
  params_.FreeColorMap();
  const int64_t start = in_.Position();
  uint32_t offset = 0;
  if (!ReadHeaders(headerless, dataSize, offset)) return;

  params_.Width = params_.OriginalWidth = Width();
  params_.Height = params_.OriginalHeight = Height();
  params_.SetImageCount(1);
  // Set only for the four compression values handled here; 1 and 2 are run-length.
  if (h_.Compression <= 3) params_.BMP_Compression = h_.Compression == 1 || h_.Compression == 2;
  switch (h_.Bits) {
    case 1: case 4: case 8: params_.BitsPerSample = h_.Bits, params_.SamplesPerPixel = 1; break;
    case 16: params_.BitsPerSample = 5, params_.SamplesPerPixel = 3; break;
    case 24: params_.BitsPerSample = 8, params_.SamplesPerPixel = 3; break;
    case 32: params_.BitsPerSample = 8, params_.SamplesPerPixel = 4; break;
    default: break;
  }
  // Preview and empty images stop after filling params, before any check of the pixel data.
  if (preview || h_.Width == 0 || h_.Height == 0) return;

  if (!Handled()) {
    Refuse("cannot decode " + std::to_string(h_.Bits) + " bits with compression " + std::to_string(h_.Compression));
    return;
  }
  if ((h_.Bits == 16 || h_.Bits == 32) && !CheckMasks()) return;
  // A bit-field alpha mask is honoured even when ignoreAlpha is set; otherwise 32-bit alpha is
  // read unless ignored.
  withAlpha_ = h_.Bits == 32 && (!ignoreAlpha_ || (h_.Compression == 3 && alpha_.Bits > 0));
  // The offset counts from where the file header started, not from the stream's beginning.
  if (offset > 0) {
    if (offset > in_.Size() - start) {
      Refuse("pixel data at " + std::to_string(offset) + " past the end of " + std::to_string(in_.Size() - start) + " bytes");
      return;
    }
    in_.Seek(start + offset);
  }
  const bool runLength = (h_.Bits == 4 && h_.Compression == 2) || (h_.Bits == 8 && h_.Compression == 1);
  // With a known data size, what remains of it after headers and palette; otherwise the header's
  // image size. Either is clamped to the bytes actually left.
  int64_t length = dataSize > 0 ? dataSize - (in_.Position() - start) : h_.ImageSize;
  length = std::clamp<int64_t>(length, 0, in_.BytesLeft());
  // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, (72 + 31) / 32 * 4 = 12 bytes for 9
  // bytes of pixels.
  const int64_t rowBytes = (h_.Width * h_.Bits + 31) / 32 * 4;
  // The last row may lack its padding; a size past 64 bits is more than any stream holds.
  int64_t minimum = 0;
  if (!runLength && (!CheckedMul(rowBytes, h_.Height - 1, &minimum) ||
                     !CheckedAdd(minimum, (h_.Width * h_.Bits + 7) / 8, &minimum))) {
    minimum = INT64_MAX;
  }
  // Run-length data: a run packet, the most any 2 bytes give, fills at most 255 pixels. Pixels
  // left out by the escapes are no claim the data justifies.
  if (runLength) minimum = SaturatingMul(h_.Width, h_.Height) / 255 * 2;
  // Run-length claims are measured against the run-length data, plain rows against all bytes left
  // in the stream.
  if (!IECheckImageSize("bmp", h_.Width, h_.Height, minimum, runLength ? length : in_.BytesLeft(), progress_)) return;

  const TIEPixelFormat format = Format();
  if (!bitmap_->Allocate(Width(), Height(), format)) return IEFail(progress_, "out of memory");
  if (format == ie8p) {
    // 1-bit images kept as palette get 2 entries, 4-bit 16, 8-bit 256.
    const int entries = 1 << h_.Bits;
    for (int i = 0; i < entries; ++i) bitmap_->SetPaletteColor(i, palette_[i]);
    bitmap_->PaletteUsed = entries;
  }
  IEProgressStart(progress_, Height());
  if (withAlpha_) {
    if (!alphaMask_) alphaMask_ = std::make_unique<TIEMask>();
    alphaMask_->AllocateBits(Width(), Height(), 8);
    // Filled opaque so rows that decoding never reaches count as fully opaque.
    alphaMask_->Fill(255);
  }
  if (runLength) {
    ReadRunLength(length);
  } else {
    ReadRows();
  }
  bitmap_->UnmapRows();
  if (alphaMask_ && withAlpha_) {
    // An alpha that says nothing (all 0, as many writers leave it, or all 255) is no alpha.
    if (alphaAllZero_ || alphaAll255_) {
      alphaMask_.reset();
    } else {
      alphaMask_->SyncRect();
      alphaMask_->SetFull(false);
    }
  }
}

void TBMPReader::ExpandRow(const uint8_t* src, uint8_t* row, uint8_t* alpha) {
  const int32_t w = Width();
  const bool indexes = bitmap_->PixelFormat() == ie8p;
  const auto put = [&](int32_t x, uint8_t index) {
    if (indexes) {
      row[x] = index;
      return;
    }
    const TIEColorTriple c = palette_[index];
    row[3 * x] = c.b;
    row[3 * x + 1] = c.g;
    row[3 * x + 2] = c.r;
  };
  switch (h_.Bits) {
    case 1:
      for (int32_t x = 0; x < w; ++x) put(x, (src[x >> 3] & IEBitMask1[x & 7]) ? 1 : 0);
      break;
    case 4:
      for (int32_t x = 0; x < w; ++x) put(x, x & 1 ? src[x >> 1] & 15 : src[x >> 1] >> 4);
      break;
    case 8:
      for (int32_t x = 0; x < w; ++x) put(x, src[x]);
      break;
    case 16:
      for (int32_t x = 0; x < w; ++x, src += 2, row += 3) {
        const uint32_t p = Le16(src);
        row[0] = blue_.Decode(p);
        row[1] = green_.Decode(p);
        row[2] = red_.Decode(p);
      }
      break;
    case 32:
      for (int32_t x = 0; x < w; ++x, src += 4, row += 3) {
        uint8_t a = 255;
        if (h_.Compression == 3) {
          const uint32_t p = Le32(src);
          row[0] = blue_.Decode(p);
          row[1] = green_.Decode(p);
          row[2] = red_.Decode(p);
          if (alpha_.Bits) a = alpha_.Decode(p);
        } else {
          row[0] = src[0];
          row[1] = src[1];
          row[2] = src[2];
          a = src[3];
        }
        if (alpha) {
          alpha[x] = a;
          alphaAllZero_ &= a == 0;
          alphaAll255_ &= a == 255;
        }
      }
      break;
    default:
      break;
  }
}

void TBMPReader::ReadRows() {
  const int32_t w = Width(), h = Height();
  const int64_t pixelBytes = (int64_t{w} * h_.Bits + 7) / 8;
  const int64_t padding = (int64_t{w} * h_.Bits + 31) / 32 * 4 - pixelBytes;
  // Rows whose file bytes are the bitmap's bytes are read in place.
  const bool inPlace = h_.Bits == 24 || (h_.Bits == 8 && bitmap_->PixelFormat() == ie8p) ||
                       (h_.Bits == 1 && bitmap_->PixelFormat() == ie1g);
  // A scratch row only when the file bytes need expanding.
  std::vector<uint8_t> raw(inPlace ? 0 : static_cast<size_t>(pixelBytes));
  TIEAccessModeGuard access(bitmap_, iedWrite);
  for (int32_t s = 0; s < h && !IEAborted(progress_); ++s) {
    Report(s);
    uint8_t* row = StoredRow(s);
    if (inPlace) {
      // Reads exactly the unpadded bytes, so the scan line is never overrun by padding.
      in_.Read(row, pixelBytes);
    } else {
      in_.Read(raw.data(), pixelBytes);
      uint8_t* alpha = alphaMask_ && withAlpha_
                           ? alphaMask_->GetScanLine(h_.TopDown ? s : h - 1 - s)
                           : nullptr;
      ExpandRow(raw.data(), row, alpha);
    }
    // Padding is skipped between rows only, matching the size check that lets the last row lack
    // it.
    if (s + 1 < h) in_.Skip(padding);
  }
  // A white, black palette: a set bit is white.
  if (bitmap_->PixelFormat() == ie1g && palette_[0] == TIEColorTriple{255, 255, 255}) InvertBitmapBits(bitmap_);
}

void TBMPReader::ReadRunLength(int64_t length) {
  // The whole run-length block is held in memory; its length was clamped to the bytes left and
  // passed the size check.
  std::vector<uint8_t> data(static_cast<size_t>(length));
  in_.Read(data.data(), length);
  // Pixels the data never reaches are index 0 (black in colour).
  bitmap_->Fill(0);
  TBMPRunTarget target;
  target.Width = Width();
  target.Height = Height();
  // A null palette makes the decoder write indexes for ie8p bitmaps; otherwise it writes colours
  // from palette_.
  target.Palette = bitmap_->PixelFormat() == ie8p ? nullptr : palette_;
  // Rows are mapped through StoredRow, so run-length output follows the same bottom-up rule as
  // plain rows.
  target.Row = [this](int32_t storedRow) { return StoredRow(storedRow); };
  DecodeBMPRunLength(data.data(), length, h_.Bits == 4, target, progress_);
}

}  // namespace

void ReadBMPStream(TStream* stream, TIEBitmap* bitmap, int64_t dataSize, TIOParamsVals& params,
                   TIEProgressRec& progress, bool preview, bool headerless,
                   std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha) {
  // The reader lives only for this call; it writes into params, progress and alphaMask, which the
  // caller keeps.
  IECodecGuard(progress, [&] {
    TBMPReader reader(stream, bitmap, params, progress, alphaMask, ignoreAlpha);
    reader.Read(dataSize, preview, headerless);
  });
}
