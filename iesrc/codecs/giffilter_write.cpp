// The GIF writer: the source picture by bit depth, its indices and global table, the graphic
// control extension, the frame through the LZW coder, the comment lines and the trailer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/codecs/giffilter.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_quantizer.h"

namespace {

void Report(TIEProgressRec& progress, int32_t percent) {
  if (progress.ProgressProc) progress.ProgressProc(progress.Sender, percent);
}

// Prepare picks the source bitmap and the palette, MakeIndices then builds one index per pixel,
// and Write emits the header, the table, the control extension, the descriptor, the LZW data, the
// comments and the trailer. MakeIndices and IndexOf depend on source_, palette_ and quantizer_ as
// Prepare leaves them.
class TGIFWriter {
 public:
  TGIFWriter(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress)
      : stream_(stream), out_(stream, progress), bitmap_(bitmap), params_(params), progress_(progress) {}

  void Write();

 private:
  bool Prepare();
  TIEBitmap* ConvertedCopy(TIEPixelFormat format);
  void MakeIndices();
  int32_t IndexOf(TIEColorTriple colour) const;
  void WriteComments();

  TStream* stream_;
  TIEStreamWriter out_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  TIEProgressRec& progress_;
  int32_t bits_ = 8;
  int32_t colours_ = 256;  // k: the colours of the picture, the transparent entry not counted
  bool alpha_ = false;
  TIEBitmap* source_ = nullptr;
  std::unique_ptr<TIEBitmap> copy_;
  std::unique_ptr<TIEQuantizer> quantizer_;
  TIEColorTriple palette_[256] = {};
  std::unique_ptr<uint8_t[]> indices_;  // every one written by MakeIndices
};

// A whole copy is converted, so that the caller's bitmap keeps its format and alpha channel.
TIEBitmap* TGIFWriter::ConvertedCopy(TIEPixelFormat format) {
  copy_ = std::make_unique<TIEBitmap>();
  if (!copy_->AssignImage(bitmap_) || !copy_->SetPixelFormat(format)) return nullptr;
  return copy_.get();
}

// With an alpha channel and more than 1 bit, colours_ is 2^bits_ minus 1. For example, 8 bits give
// 255 picture colours, and the transparent entry takes index 255.
bool TGIFWriter::Prepare() {
  alpha_ = bitmap_->HasAlphaChannel();
  bits_ = std::clamp(params_.BitsPerSample, 1, 8);
  // With one bit the transparent entry would take white's index.
  if (alpha_ && bits_ == 1) bits_ = 2;
  const TIEPixelFormat format = bitmap_->PixelFormat();
  if (bits_ == 1) {
    palette_[0] = {0, 0, 0};
    palette_[1] = {255, 255, 255};
    if (format == ie1g) {
      source_ = bitmap_;
      return true;
    }
    // Two colours keep theirs, the darker first; more become black and white.
    copy_ = ExtractTwoColorMask(bitmap_, palette_[0], palette_[1]);
    if (copy_) {
      source_ = copy_.get();
      return true;
    }
    // The fall-back conversion gets the plain black-then-white pair, whatever the failed
    // extraction left in palette_.
    palette_[0] = {0, 0, 0};
    palette_[1] = {255, 255, 255};
    source_ = ConvertedCopy(ie1g);
    return source_ != nullptr;
  }
  // ie24RGB and ie8p bitmaps are quantized in place, and any other format goes through a 24-bit
  // copy.
  source_ = format == ie24RGB || format == ie8p ? bitmap_ : ConvertedCopy(ie24RGB);
  if (!source_) return false;
  colours_ = (1 << bits_) - (alpha_ ? 1 : 0);
  quantizer_ = std::make_unique<TIEQuantizer>(source_, palette_, colours_, colours_);
  return true;
}

// The index buffer is sized from bitmap_, whose size the converted copy shares.
void TGIFWriter::MakeIndices() {
  const int32_t width = bitmap_->Width(), height = bitmap_->Height();
  indices_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(int64_t{width} * height));
  // An ie8p source's own entries through the quantizer's palette.
  uint8_t paletted[256] = {};
  // The 256 palette entries of an ie8p source are mapped once, so each pixel costs one table
  // lookup instead of a quantizer call.
  if (quantizer_ && source_->PixelFormat() == ie8p) {
    for (int32_t i = 0; i < 256; ++i) {
      paletted[i] = static_cast<uint8_t>(quantizer_->RGBToIndex(source_->GetPaletteColor(i)));
    }
  }
  TIEBitmap* alpha = alpha_ ? bitmap_->GetAlphaChannel() : nullptr;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = indices_.get() + int64_t{y} * width;
    const auto* row = static_cast<const uint8_t*>(source_->GetScanLine(y));
    if (source_->PixelFormat() == ie1g) {
      // The bits are read most significant first, mirroring the reader's Store.
      for (int32_t x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    } else if (source_->PixelFormat() == ie8p) {
      for (int32_t x = 0; x < width; ++x) out[x] = paletted[row[x]];
    } else {
      quantizer_->MapRow24(row, out, width);
    }
    if (alpha) {
      const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y));
      for (int32_t x = 0; x < width; ++x) {
        // Any alpha below 255 becomes the entry just after the picture's colours.
        if (a[x] != 255) out[x] = static_cast<uint8_t>(colours_);
      }
    }
  }
}

// The quantizer answers for 24-bit sources. Otherwise the nearest of the first colours_ palette
// entries is taken.
int32_t TGIFWriter::IndexOf(TIEColorTriple colour) const {
  if (quantizer_ && source_->PixelFormat() == ie24RGB) return quantizer_->RGBToIndex(colour);
  return NearestPaletteIndex(palette_, colours_, colour);
}

// Every line goes into one comment extension, split into sub-blocks of at most 255 bytes; for
// example, 600 bytes become 255, 255 and 90. An empty list still writes the extension with only
// its terminator.
void TGIFWriter::WriteComments() {
  out_.U8(0x21);
  out_.U8(0xFE);
  for (int i = 0; i < params_.GIF_Comments.Count(); ++i) {
    const std::string& line = params_.GIF_Comments[i];
    for (size_t at = 0; at < line.size(); at += 255) {
      const size_t n = std::min<size_t>(255, line.size() - at);
      out_.U8(static_cast<uint8_t>(n));
      out_.Write(line.data() + at, static_cast<int64_t>(n));
    }
  }
  out_.U8(0);
}

void TGIFWriter::Write() {
  Report(progress_, 0);
  if (IEAborted(progress_)) return;
  const int32_t width = bitmap_->Width(), height = bitmap_->Height();
  // The screen and frame sizes are 16-bit fields.
  if (width > 65535 || height > 65535) {
    return IEFail(progress_, "gif: " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels do not fit a GIF screen");
  }
  const TGIFLZWCompressFunc compress = params_.GIF_LZWCompress ? params_.GIF_LZWCompress : IEGIFLZWCompress;
  if (!compress) return IEFail(progress_, "gif: no LZW encoder");
  if (!Prepare()) return IEFail(progress_, "out of memory");
  // Prepare sets colours_ only on the quantizer path, so the two-colour path sets it here, before
  // IndexOf and the table loop read it.
  if (bits_ == 1) colours_ = 2;
  if (alpha_) params_.GIF_FlagTranspColor = true;
  MakeIndices();
  Report(progress_, 30);
  if (IEAborted(progress_)) return;

  // GIF89a whatever GIF_Version says: the extensions written are 89a's.
  out_.Write("GIF89a", 6);
  out_.U16LE(static_cast<uint16_t>(width));
  out_.U16LE(static_cast<uint16_t>(height));
  // The packed byte holds the global-table flag, the colour resolution and the table size, the
  // last two both bits_ - 1. For example, 8 bits give 0xF7.
  out_.U8(static_cast<uint8_t>(0x80 | ((bits_ - 1) << 4) | (bits_ - 1)));
  out_.U8(static_cast<uint8_t>(IndexOf(params_.GIF_Background)));
  out_.U8(0);
  // The table always has 2^bits_ entries; entries from colours_ on, the transparent one among
  // them, are written as black.
  for (int32_t i = 0; i < (1 << bits_); ++i) {
    const TIEColorTriple c = i < colours_ ? palette_[i] : TIEColorTriple{};
    const uint8_t rgb[3] = {c.r, c.g, c.b};
    out_.Write(rgb, 3);
  }
  const int32_t transparent = alpha_ ? colours_ : IndexOf(params_.GIF_TranspColor);
  // The eight bytes are the introducer, the label, a size of 4, the flags (transparency in bit 0
  // and the disposal in bits 2 to 4), the little-endian delay, the transparent index and the
  // terminator.
  const uint8_t control[8] = {0x21, 0xF9, 4,
                              static_cast<uint8_t>((params_.GIF_FlagTranspColor ? 1 : 0) | ((params_.GIF_Action & 7) << 2)),
                              static_cast<uint8_t>(params_.GIF_DelayTime), static_cast<uint8_t>(params_.GIF_DelayTime >> 8),
                              static_cast<uint8_t>(transparent), 0};
  out_.Write(control, sizeof control);
  out_.U8(0x2C);
  out_.U16LE(static_cast<uint16_t>(params_.GIF_XPos));
  out_.U16LE(static_cast<uint16_t>(params_.GIF_YPos));
  out_.U16LE(static_cast<uint16_t>(width));
  out_.U16LE(static_cast<uint16_t>(height));
  // The descriptor declares no local table; only the interlace bit can be set.
  out_.U8(params_.GIF_Interlaced ? 0x40 : 0);
  Report(progress_, 70);
  // On abort or a short write the output stops before the LZW data, and no trailer follows.
  if (IEAborted(progress_) || out_.ShortWrite()) return;
  compress(stream_, height, width, bits_, indices_.get(), params_.GIF_Interlaced);
  // The pixel data is written by now, so the copy, the quantizer and the indices are released
  // before the comments.
  copy_.reset();
  quantizer_.reset();
  indices_.reset();
  WriteComments();
  out_.U8(';');
  if (!IEAborted(progress_)) Report(progress_, 100);
}

}  // namespace

void WriteGIFStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  IECodecGuard(progress, [&] { TGIFWriter(stream, bitmap, params, progress).Write(); });
}
