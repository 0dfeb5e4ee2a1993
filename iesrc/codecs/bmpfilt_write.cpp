// The BMP writer: the output depth from the parameters, the headers (completed at the end, when
// the sizes are known), the palette and the rows bottom first, as index rows, run-length packets,
// 1-bit rows or colour.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Numbers.h"

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Dots per inch divided by 2.54 and multiplied by 100 gives pixels per metre: 96 dpi gives about
// 3779.53, rounded to 3780; the saturating cast keeps huge values within int32_t.
uint32_t PerMetre(int32_t dpi) {
  return static_cast<uint32_t>(SaturatingCast<int32_t>(Round(static_cast<double>(dpi) / 2.54 * 100)));
}

// True when every index of the ie8p bitmap is below `count`.
bool IndexesBelow(TIEBitmap* bitmap, int count) {
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
    if (std::any_of(row, row + bitmap->Width(), [count](uint8_t i) { return i >= count; })) return false;
  }
  return true;
}

// Write sets the depth and header kind, then runs Prepare, WriteHeaders, WriteRows and
// CompleteHeaders in that order; each step reads the fields the earlier ones set.
class TBMPWriter {
 public:
  TBMPWriter(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool saveAlpha, TIEProgressRec& progress)
      : out_(stream, progress), bitmap_(bitmap), params_(params), saveAlpha_(saveAlpha), progress_(progress) {}

  void Write();

 private:
  bool Prepare();
  void SetPalette(const TIEColorTriple* colours, int count);
  void WriteHeaders();
  void WriteRows();
  void IndexRow(int32_t y, uint8_t* indexes);
  void CompleteHeaders();
  TIEBitmap* ConvertedCopy(TIEPixelFormat format);
  TIEBitmap* As24();

  TIEStreamWriter out_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  bool saveAlpha_;
  TIEProgressRec& progress_;
  int32_t width_ = 0, height_ = 0;
  int depth_ = 24;
  bool core_ = false;
  int headerSize_ = 40;
  bool runLength_ = false;
  // Points to `bitmap_`, or into `copy_` when the rows were converted, so it lives only as long as
  // `copy_`.
  TIEBitmap* source_ = nullptr;  // the rows written: the bitmap or a copy of it
  std::unique_ptr<TIEBitmap> copy_;
  bool ownIndexes_ = false;  // an ie8p source's rows are the index rows
  std::unique_ptr<TIEQuantizer> quantizer_;  // otherwise each colour's index
  std::vector<TIEColorTriple> palette_;
  // Stream positions of the file header and of the pixel data; CompleteHeaders computes the size
  // and offset fields from them.
  int64_t start_ = 0, pixelStart_ = 0;
};

// A whole copy is converted: converting straight from the caller's bitmap would take its alpha
// channel away (and may change its own format on the way).
TIEBitmap* TBMPWriter::ConvertedCopy(TIEPixelFormat format) {
  // Each call replaces any earlier copy; it returns null when either the copy or the conversion
  // fails.
  copy_ = std::make_unique<TIEBitmap>();
  if (!copy_->AssignImage(bitmap_) || !copy_->SetPixelFormat(format)) return nullptr;
  return copy_.get();
}

TIEBitmap* TBMPWriter::As24() {
  if (bitmap_->PixelFormat() == ie24RGB) return bitmap_;
  return ConvertedCopy(ie24RGB);
}

void TBMPWriter::SetPalette(const TIEColorTriple* colours, int count) {
  // The palette always has 2^depth entries: colours past `count` stay zero, and any beyond the
  // size are dropped.
  palette_.assign(static_cast<size_t>(1) << depth_, TIEColorTriple{});
  std::copy(colours, colours + std::min<int>(count, static_cast<int>(palette_.size())), palette_.begin());
  // The parameters' colour map is replaced by the palette being written.
  params_.FreeColorMap();
  params_.ColorMap = std::make_unique<TIEColorTriple[]>(palette_.size());
  std::copy(palette_.begin(), palette_.end(), params_.ColorMap.get());
  params_.ColorMapCount = static_cast<int32_t>(palette_.size());
}

// The rows to write and their palette; false when the picture cannot be written.
bool TBMPWriter::Prepare() {
  const TIEPixelFormat format = bitmap_->PixelFormat();
  // Both 24 and 32 bits write from 24-bit rows; WriteRows adds alpha for 32.
  if (depth_ == 24 || depth_ == 32) {
    source_ = As24();
    return source_ != nullptr;
  }
  if (depth_ == 1) {
    if (format == ie1g) {
      source_ = bitmap_;
      const TIEColorTriple blackWhite[2] = {{0, 0, 0}, {255, 255, 255}};
      SetPalette(blackWhite, 2);
      return true;
    }
    // Two colours keep theirs, the darker first; more become black and white.
    TIEColorTriple colours[2] = {{0, 0, 0}, {255, 255, 255}};
    copy_ = ExtractTwoColorMask(bitmap_, colours[0], colours[1]);
    if (!copy_) {
      // Reset, since the failed extraction may already have written into `colours`.
      colours[0] = {0, 0, 0};
      colours[1] = {255, 255, 255};
      if (!ConvertedCopy(ie1g)) return false;
    }
    source_ = copy_.get();
    SetPalette(colours, 2);
    return true;
  }
  // 4 and 8 bits: an ie8p bitmap's own palette when its indexes fit, else the quantizer's.
  if (format == ie8p && (depth_ == 8 || IndexesBelow(bitmap_, 16))) {
    source_ = bitmap_;
    ownIndexes_ = true;
    std::vector<TIEColorTriple> own(static_cast<size_t>(1) << depth_);
    for (size_t i = 0; i < own.size(); ++i) own[i] = bitmap_->GetPaletteColor(static_cast<int32_t>(i));
    SetPalette(own.data(), static_cast<int>(own.size()));
    return true;
  }
  source_ = As24();
  if (!source_) return false;
  std::vector<TIEColorTriple> colours(static_cast<size_t>(1) << depth_);
  // The quantizer chooses 2^depth colours into `colours` and then maps each 24-bit row to indexes.
  quantizer_ = std::make_unique<TIEQuantizer>(source_, colours.data(), static_cast<int32_t>(colours.size()),
                                              static_cast<int32_t>(colours.size()));
  SetPalette(colours.data(), static_cast<int>(colours.size()));
  return true;
}

void TBMPWriter::WriteHeaders() {
  // Only the signature is set here; the size and offset fields are filled in by CompleteHeaders.
  uint8_t f[14] = {'B', 'M'};
  out_.Write(f, sizeof f);
  // 64 bytes covers the largest header; only `headerSize_` bytes are written, and unset fields
  // stay 0.
  uint8_t h[64] = {};
  Put32(h, static_cast<uint32_t>(headerSize_));
  // The core header has 16-bit width and height; its bit count, like the one of the longer header,
  // is written later by CompleteHeaders.
  if (core_) {
    Put16(h + 4, static_cast<uint32_t>(width_));
    Put16(h + 6, static_cast<uint32_t>(height_));
    Put16(h + 8, 1);
  } else {
    Put32(h + 4, static_cast<uint32_t>(width_));
    Put32(h + 8, static_cast<uint32_t>(height_));
    Put16(h + 12, 1);
    // Compression field: 2 for 4-bit run-length data, 1 for 8-bit, 0 for uncompressed rows.
    Put32(h + 16, runLength_ ? (depth_ == 4 ? 2 : 1) : 0);
    Put32(h + 24, PerMetre(params_.DpiX()));
    Put32(h + 28, PerMetre(params_.DpiY()));
    // Palette depths give 2^depth here, the others 0.
    Put32(h + 32, depth_ <= 8 ? 1u << depth_ : 0);
    // 32 bits: the shift count is taken modulo 32.
    Put32(h + 36, 1u << (depth_ % 32));
  }
  out_.Write(h, headerSize_);
  // Core palette entries are 3 bytes; the others take a fourth zero byte.
  const int entryBytes = core_ ? 3 : 4;
  for (const TIEColorTriple& c : palette_) {
    const uint8_t e[4] = {c.b, c.g, c.r, 0};
    out_.Write(e, entryBytes);
  }
}

void TBMPWriter::IndexRow(int32_t y, uint8_t* indexes) {
  const auto* src = static_cast<const uint8_t*>(source_->GetScanLine(y));
  if (ownIndexes_) {
    std::memcpy(indexes, src, static_cast<size_t>(width_));
  } else {
    quantizer_->MapRow24(src, indexes, width_);
  }
}

void TBMPWriter::WriteRows() {
  // Rows are padded to a multiple of 4 bytes: 10 pixels at 4 bits are 40 bits, so (40 + 31) / 32 *
  // 4 = 8 bytes.
  const int64_t rowBytes = (int64_t{width_} * depth_ + 31) / 32 * 4;
  std::vector<uint8_t> row(static_cast<size_t>(std::max<int64_t>(rowBytes, width_)) + 4, 0);
  std::vector<uint8_t> indexes(static_cast<size_t>(width_));
  std::vector<uint8_t> packed;
  packed.reserve(static_cast<size_t>(width_) * 10);
  // Alpha is written only for 32-bit output when the caller asks for it and the bitmap has a
  // channel; without it, every alpha byte is 255.
  TIEBitmap* alpha = depth_ == 32 && saveAlpha_ && bitmap_->HasAlphaChannel() ? bitmap_->GetAlphaChannel() : nullptr;
  IEProgressStart(progress_, height_);
  int32_t lastPercent = -1;
  // Rows go bottom first, so the last scanline is the first row in the file.
  for (int32_t y = height_ - 1; y >= 0 && !IEAborted(progress_); --y) {
    const int32_t percent = static_cast<int32_t>((height_ - 1 - y) * progress_.PercentStep);
    if (progress_.ProgressProc && percent != lastPercent) progress_.ProgressProc(progress_.Sender, percent);
    lastPercent = percent;
    const auto* src = static_cast<const uint8_t*>(source_->GetScanLine(y));
    // Cleared for each row so that padding and unused bits are 0.
    std::fill(row.begin(), row.end(), 0);
    switch (depth_) {
      case 1: {
        const int32_t bytes = (width_ + 7) / 8;
        std::memcpy(row.data(), src, static_cast<size_t>(bytes));
        // Bits past the last pixel are 0.
        if (width_ % 8) row[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width_ % 8));
        break;
      }
      case 4: case 8:
        IndexRow(y, indexes.data());
        if (runLength_) {
          packed.clear();
          // Packets are written as they come, with no padding to `rowBytes`; the continue skips
          // the fixed-length write below.
          EncodeBMPRunLengthRow(indexes.data(), width_, depth_ == 4, packed);
          out_.Write(packed.data(), static_cast<int64_t>(packed.size()));
          continue;
        }
        if (depth_ == 8) {
          std::memcpy(row.data(), indexes.data(), indexes.size());
        } else {
          // Two indexes to a byte, the even pixel in the high nibble.
          for (int32_t x = 0; x < width_; ++x) row[x / 2] |= static_cast<uint8_t>(x & 1 ? indexes[x] & 15 : indexes[x] << 4);
        }
        break;
      case 24:
        std::memcpy(row.data(), src, static_cast<size_t>(width_) * 3);
        break;
      default: {
        const auto* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(y)) : nullptr;
        for (int32_t x = 0; x < width_; ++x) {
          uint8_t* p = row.data() + 4 * static_cast<size_t>(x);
          std::memcpy(p, src + 3 * static_cast<size_t>(x), 3);
          p[3] = a ? a[x] : 255;
        }
        break;
      }
    }
    out_.Write(row.data(), rowBytes);
  }
  // The end-of-bitmap packet follows the last row's end-of-row packet.
  if (runLength_) out_.Write("\0\1", 2);
  bitmap_->UnmapRows();
  if (source_ != bitmap_) source_->UnmapRows();
}

// Writes the file size and pixel offset into the file header, then the bit count and, for the
// longer header, the pixel data size; the stream is left at the end.
void TBMPWriter::CompleteHeaders() {
  TStream* stream = out_.Stream();
  const int64_t end = stream->Position();
  uint8_t f[14] = {'B', 'M'};
  // Both values are relative to `start_`, so the BMP may begin partway through the stream.
  Put32(f + 2, static_cast<uint32_t>(end - start_));
  Put32(f + 10, static_cast<uint32_t>(pixelStart_ - start_));
  stream->SetPosition(start_);
  out_.Write(f, sizeof f);
  uint8_t b[4];
  if (core_) {
    // In the core header the 16-bit bit count sits at offset 10, after the 14-byte file header.
    stream->SetPosition(start_ + 14 + 10);
    Put16(b, static_cast<uint32_t>(depth_));
    out_.Write(b, 2);
  } else {
    // In the longer header the bit count sits at offset 14 and the image size at offset 20.
    stream->SetPosition(start_ + 14 + 14);
    Put16(b, static_cast<uint32_t>(depth_));
    out_.Write(b, 2);
    stream->SetPosition(start_ + 14 + 20);
    Put32(b, static_cast<uint32_t>(end - pixelStart_));
    out_.Write(b, 4);
  }
  stream->SetPosition(end);
}

void TBMPWriter::Write() {
  width_ = bitmap_->Width();
  height_ = bitmap_->Height();
  if (width_ <= 0 || height_ <= 0) return IEFail(progress_, "bmp writer has no picture");
  const int bits = params_.BitsPerSample;
  // A BitsPerSample of 1 or 4 is kept; otherwise one sample per pixel gives 8, an alpha channel
  // 32, and anything else 24.
  depth_ = bits == 1 || bits == 4 ? bits
           : params_.SamplesPerPixel == 1 ? 8
           : bitmap_->HasAlphaChannel() ? 32
                                         : 24;
  // Versions above 3 count as 1; version 2 uses the 12-byte core header, version 3 a 64-byte
  // header, and all the others 40 bytes.
  const int version = params_.BMP_Version > 3 ? 1 : params_.BMP_Version;
  core_ = version == 2;
  headerSize_ = core_ ? 12 : version == 3 ? 64 : 40;
  // The core header holds width and height in 16 bits.
  if (core_ && (width_ > 65535 || height_ > 65535)) {
    return IEFail(progress_, "bmp core header cannot hold " + std::to_string(width_) + " x " +
                                 std::to_string(height_) + " pixels");
  }
  // Run-length coding applies only to 4 and 8 bits and never with the core header.
  runLength_ = params_.BMP_Compression && !core_ && (depth_ == 4 || depth_ == 8);
  if (!Prepare()) return;

  start_ = out_.Stream()->Position();
  WriteHeaders();
  pixelStart_ = out_.Stream()->Position();
  TIEAccessModeGuard access(source_, iedRead);
  WriteRows();
  // After an abort the headers are left with their size and depth fields unfilled.
  if (!IEAborted(progress_)) CompleteHeaders();
}

}  // namespace

void WriteBMPStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool saveAlpha,
                    TIEProgressRec& progress) {
  IECodecGuard(progress, [&] {
    TBMPWriter writer(stream, bitmap, params, saveAlpha, progress);
    writer.Write();
  });
}
