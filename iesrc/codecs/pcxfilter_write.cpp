// The PCX writer: the source picture and header by the total of bits, then each row's plane
// lines, run-length coded or raw, and the 256-colour palette after 8-bit rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pcxfilter.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_quantizer.h"
#include "platform/rtl/Numbers.h"

// Each packet covers up to 63 equal samples: 5,5,5,200 becomes C3 05 C1 C8, and the lone 200 gets
// a count byte of one.
void EncodePCXLine(const uint8_t* samples, int32_t count, std::vector<uint8_t>& out) {
  int32_t i = 0;
  while (i < count) {
    const uint8_t v = samples[i];
    int32_t run = 1;
    while (i + run < count && run < 63 && samples[i + run] == v) ++run;
    // A count byte has its top two bits set, so a lone sample of 192 or more needs one, or a
    // decoder would take it for a count; 0xC0 | run keeps run in the low six bits.
    if (run > 1 || v >= 0xC0) {
      out.push_back(static_cast<uint8_t>(0xC0 | run));
      out.push_back(v);
    } else {
      out.push_back(v);
    }
    i += run;
  }
  // The line's length matches the even bytes per line.
  if (count % 2 != 0) out.push_back(0);
}

namespace {

// Stores the low 16 bits of v, low byte first.
void Put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Write checks the size and lets Prepare pick the source bitmap, the bit total and the palette; it
// then writes the 128-byte header and takes each plane line of each row from Samples, so copy_ and
// quantizer_ must outlive every Samples call.
class TPCXWriter {
 public:
  TPCXWriter(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress)
      : out_(stream, progress), bitmap_(bitmap), params_(params), progress_(progress) {}

  void Write();

 private:
  bool Prepare();
  TIEBitmap* ConvertedCopy(TIEPixelFormat format);
  // The samples of plane `plane` of row y; how many.
  int32_t Samples(int32_t y, int32_t plane, uint8_t* line);

  TIEStreamWriter out_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  TIEProgressRec& progress_;
  int32_t total_ = 0;
  TIEBitmap* source_ = nullptr;
  std::unique_ptr<TIEBitmap> copy_;
  std::unique_ptr<TIEQuantizer> quantizer_;
  TIEColorTriple palette_[256] = {};
};

// Replaces any earlier copy; nullptr when the copy or its conversion to the format fails.
TIEBitmap* TPCXWriter::ConvertedCopy(TIEPixelFormat format) {
  copy_ = std::make_unique<TIEBitmap>();
  if (!copy_->AssignImage(bitmap_) || !copy_->SetPixelFormat(format)) return nullptr;
  return copy_.get();
}

// total_ becomes BitsPerSample times at most three samples. 1 bit goes through a black-and-white
// or extracted two-colour palette, and every other total through ie24RGB, with 4 and 8 quantized
// into palette_ as 16 or 256 colours. Totals with no layout pass here and are refused by Write.
bool TPCXWriter::Prepare() {
  const int32_t samples = std::min(params_.SamplesPerPixel, 3);
  if (params_.BitsPerSample == 1) {
    total_ = 1;
    palette_[0] = {0, 0, 0};
    palette_[1] = {255, 255, 255};
    if (bitmap_->PixelFormat() == ie1g) {
      source_ = bitmap_;
      return true;
    }
    copy_ = ExtractTwoColorMask(bitmap_, palette_[0], palette_[1]);
    if (copy_) {
      source_ = copy_.get();
      return true;
    }
    // Black and white again before the plain conversion to ie1g.
    palette_[0] = {0, 0, 0};
    palette_[1] = {255, 255, 255};
    source_ = ConvertedCopy(ie1g);
    return source_ != nullptr;
  }
  total_ = params_.BitsPerSample * samples;
  source_ = bitmap_->PixelFormat() == ie24RGB ? bitmap_ : ConvertedCopy(ie24RGB);
  if (!source_) return false;
  if (total_ == 4 || total_ == 8) {
    const int32_t colours = total_ == 4 ? 16 : 256;
    quantizer_ = std::make_unique<TIEQuantizer>(source_, palette_, colours, colours);
  }
  return true;
}

int32_t TPCXWriter::Samples(int32_t y, int32_t plane, uint8_t* line) {
  const int32_t width = source_->Width();
  const auto* row = static_cast<const uint8_t*>(source_->GetScanLine(y));
  switch (total_) {
    case 1: {
      // Width 10 gives n = 2 and a mask of 0xFF00 >> 2, whose low byte 0xC0 keeps the last byte's
      // two pixels.
      const int32_t n = (width + 7) / 8;
      std::memcpy(line, row, static_cast<size_t>(n));
      // Bits past the width are 0.
      if (width % 8 != 0) line[n - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
      return n;
    }
    case 4:
      // Cleared first because pixels are ORed in; the even pixel takes the high nibble.
      std::memset(line, 0, static_cast<size_t>((width + 1) / 2));
      for (int32_t x = 0; x < width; ++x) {
        const TIEColorTriple c{row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
        const int32_t index = quantizer_->RGBToIndex(c);
        line[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
      }
      return (width + 1) / 2;
    case 8:
      quantizer_->MapRow24(row, line, width);
      return width;
    default:
      // Red, green, blue: bytes 2, 1, 0 of each pixel.
      for (int32_t x = 0; x < width; ++x) line[x] = row[x * 3 + 2 - plane];
      return width;
  }
}

void TPCXWriter::Write() {
  const int32_t width = bitmap_->Width(), height = bitmap_->Height();
  // The header holds width - 1 and height - 1 in 16 bits, so 65536 is the most either side can be.
  if (width < 1 || height < 1 || width > 65536 || height > 65536) {
    return IEFail(progress_, "pcx: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  if (!Prepare()) return IEFail(progress_, "out of memory");
  int32_t bits = 8, planes = 1, bytes = width;
  switch (total_) {
    case 1: bits = 1; bytes = (width + 7) / 8; break;
    case 4: bits = 4; bytes = (width + 1) / 2; break;
    case 8: break;
    case 24: planes = 3; break;
    default:
      return IEFail(progress_, "pcx: no layout of " + std::to_string(total_) + " bits per pixel");
  }
  // Lines are padded to an even length: width 5 at 4 bits needs 3 bytes and is written as 4.
  const int32_t bytesPerLine = bytes + bytes % 2;
  const bool runLength = params_.PCX_Compression;
  uint8_t h[128] = {};
  h[0] = 10;
  h[1] = static_cast<uint8_t>(params_.PCX_Version);
  h[2] = runLength ? 1 : 0;
  h[3] = static_cast<uint8_t>(bits);
  Put16(h + 8, width - 1);
  Put16(h + 10, height - 1);
  Put16(h + 12, params_.DpiX());
  Put16(h + 14, params_.DpiY());
  // The header's 16 colours: the two- or 16-colour palette, the first 16 of 256 for 8 bits, and
  // zeros for 24 bits.
  for (int i = 0; i < 16; ++i) {
    h[16 + i * 3] = palette_[i].r;
    h[16 + i * 3 + 1] = palette_[i].g;
    h[16 + i * 3 + 2] = palette_[i].b;
  }
  h[65] = static_cast<uint8_t>(planes);
  Put16(h + 66, bytesPerLine);
  Put16(h + 68, total_ == 24 ? 0 : 1);
  out_.Write(h, 128);

  std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine));
  std::vector<uint8_t> coded;
  for (int32_t y = 0; y < height; ++y) {
    if (progress_.ProgressProc) progress_.ProgressProc(progress_.Sender, static_cast<int32_t>(Trunc(y * 100.0 / height)));
    if (IEAborted(progress_)) return;
    for (int32_t p = 0; p < planes; ++p) {
      // Zeros, so the padding byte past n is 0 when raw lines of bytesPerLine are written.
      std::fill(line.begin(), line.end(), 0);
      const int32_t n = Samples(y, p, line.data());
      if (runLength) {
        coded.clear();
        EncodePCXLine(line.data(), n, coded);
        out_.Write(coded.data(), static_cast<int64_t>(coded.size()));
      } else {
        out_.Write(line.data(), bytesPerLine);
      }
    }
  }
  // The 256-colour palette follows the rows behind a byte of 12, in r, g, b order; it is left out
  // when the rows stopped early.
  if (total_ == 8 && !IEAborted(progress_)) {
    out_.U8(12);
    for (const TIEColorTriple& c : palette_) {
      const uint8_t rgb[3] = {c.r, c.g, c.b};
      out_.Write(rgb, 3);
    }
  }
}

}  // namespace

void WritePCXStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  IECodecGuard(progress, [&] { TPCXWriter(stream, bitmap, params, progress).Write(); });
}
