// HD Photo: the writer object over jxrlib and the save's entry point.
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iewic.h"
#include "iesrc/codecs/hyieutils_exifio.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tiffilt.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

namespace {

// The only format id Open accepts.
constexpr int32_t kHDPFormatId = 29;
// The last band may be shorter: a height of 40 goes as 16, 16 and 8 rows.
constexpr int32_t kBand = 16;  // rows per call of the encoder

// Does nothing when no callback is set.
void Progress(TIEProgressRec& progress, int32_t percent) {
  if (progress.ProgressProc) progress.ProgressProc(progress.Sender, percent);
}

}  // namespace

// Resolution starts at the defaults; WriteFrame replaces it when given parameters.
TIEWICWriter::TIEWICWriter() : DpiX(DefaultDpiX), DpiY(DefaultDpiY), available_(WICAvailable) {}
// Finishes any open encoder and discards the result; call CloseEncoder first to learn it.
TIEWICWriter::~TIEWICWriter() { CloseEncoder(); }

// The stream and its position are stored before the format is checked. An encoder already open is
// finished first, and encoder_ is set only after the new one opens, so on failure no encoder
// remains.
bool TIEWICWriter::Open(TStream* stream, int32_t formatId) {
  if (!IsAvailable()) return false;
  stream_ = stream;
  startPosition_ = stream->Position();
  if (formatId != kHDPFormatId) return false;
  CloseEncoder();
  auto encoder = std::make_unique<TJxrEncoder>();
  if (!encoder->Open(stream)) return false;
  encoder_ = std::move(encoder);
  return true;
}

// failed_ is set here and in WriteFrame and never cleared, so after one failure every later call
// returns false; with no encoder it just reports the flag.
bool TIEWICWriter::CloseEncoder() {
  if (!encoder_) return !failed_;
  if (!encoder_->Finish()) failed_ = true;
  encoder_.reset();
  return !failed_;
}

// The double is narrowed to the option's type: 1-byte values wrap, so 300 becomes 44, and any
// other varType adds nothing.
void TIEWICWriter::WriteEncoderOption(TIEWICPropertyBag& bag, const std::string& name, double value,
                                      uint16_t varType) {
  TIEWICOption option{name, 0, varType};
  switch (varType) {
    case IE_VT_R4: option.Value = static_cast<float>(value); break;
    case IE_VT_BOOL: option.Value = value != 0 ? 1 : 0; break;
    case IE_VT_UI1: option.Value = static_cast<uint8_t>(static_cast<int64_t>(value)); break;
    case IE_VT_UI2: option.Value = static_cast<uint16_t>(static_cast<int64_t>(value)); break;
    default: return;
  }
  bag.push_back(std::move(option));
}

// Index 1 is lossless: quality of 1 or above, and NaN, map to it, while 0 or below maps to the
// coarsest 255. Example: 0.9 gives 2 + 0.1 × 253 = 27.3, rounded to 27.
int32_t HDPQuantizerOf(double quality) {
  if (!(quality < 1)) return 1;
  if (!(quality > 0)) return 255;
  // Linear in quality between the finest lossy step and the coarsest.
  return std::clamp(static_cast<int32_t>(Round(2 + (1 - quality) * 253)), 2, 255);
}

TJxrEncodeSettings TIEWICWriter::Settings() const {
  TJxrEncodeSettings s;
  // A negative ImageQuality means the default 0.9, index 27.
  double quality = ImageQuality >= 0 ? ImageQuality : 0.9;
  s.QuantizerIndex = Lossless ? 1 : HDPQuantizerOf(quality);
  s.HorizontalTileSlices = HorizontalTileSlices;
  s.VerticalTileSlices = VerticalTileSlices;
  s.FrequencyOrder = FrequencyOrder;
  return s;
}

// Does nothing without an open encoder. The bag records the options, while Begin takes its
// quantizer, tile slices and frequency order from Settings().
void TIEWICWriter::WriteFrame(TIEBitmap* bitmap, TIOParamsVals* params) {
  if (!encoder_) return;
  bag_.clear();
  if (params) {
    DpiX = params->DpiX();
    DpiY = params->DpiY();
    ImageQuality = params->HDP_ImageQuality;
    Lossless = params->HDP_Lossless;
  }
  if (ImageQuality >= 0) WriteEncoderOption(bag_, "ImageQuality", ImageQuality, IE_VT_R4);
  if (CompressionQuality >= 0) WriteEncoderOption(bag_, "CompressionQuality", CompressionQuality, IE_VT_R4);
  WriteEncoderOption(bag_, "Lossless", Lossless, IE_VT_BOOL);
  if (UseCodecOptions) {
    WriteEncoderOption(bag_, "UseCodecOptions", 1, IE_VT_BOOL);
    WriteEncoderOption(bag_, "Quality", Quality, IE_VT_UI1);
    WriteEncoderOption(bag_, "Overlap", Overlap, IE_VT_UI1);
    WriteEncoderOption(bag_, "Subsampling", Subsampling, IE_VT_UI1);
  }
  WriteEncoderOption(bag_, "HorizontalTileSlices", HorizontalTileSlices, IE_VT_UI2);
  WriteEncoderOption(bag_, "VerticalTileSlices", VerticalTileSlices, IE_VT_UI2);
  WriteEncoderOption(bag_, "FrequencyOrder", FrequencyOrder, IE_VT_BOOL);
  // Recorded only: jxrlib writes no TIFF compression of its own.
  WriteEncoderOption(bag_, "TiffCompressionMethod", TiffCompressionMethod, IE_VT_UI1);

  // Any pixel format not listed stops at the Assert below.
  TJxrFormat format = TJxrFormat::Other;
  switch (bitmap->PixelFormat()) {
    case ie1g: format = TJxrFormat::BlackWhite; break;
    case ie8g: format = TJxrFormat::Gray8; break;
    case ie16g: format = TJxrFormat::Gray16; break;
    case ie24RGB: format = TJxrFormat::BGR24; break;
    case ieCMYK: format = TJxrFormat::CMYK32; break;
    case ieRGB48: format = TJxrFormat::RGB48; break;
    default: break;
  }
  Assert(format != TJxrFormat::Other, "HD Photo has no encoder format for this pixel format");
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  if (!encoder_->Begin(format, w, h, static_cast<float>(DpiX), static_cast<float>(DpiY), Settings())) {
    failed_ = true;
    return;
  }
  // One-bit rows are packed eight pixels a byte: a width of 10 takes 2 bytes.
  const size_t stride = format == TJxrFormat::BlackWhite ? static_cast<size_t>(w + 7) / 8
                                                          : static_cast<size_t>(w) * JxrBytesPerPixel(format);
  std::vector<uint8_t> band(stride * kBand);
  TIEAccessModeGuard mode(bitmap, iedRead);
  for (int32_t y = 0; y < h; y += kBand) {
    const int32_t rows = std::min(kBand, h - y);
    for (int32_t i = 0; i < rows; ++i) {
      const auto* row = static_cast<const uint8_t*>(bitmap->GetScanLine(y + i));
      uint8_t* out = band.data() + i * stride;
      if (format == TJxrFormat::CMYK32) {
        // The library keeps CMYK inverted with respect to the file; the bitmap stays as it is.
        for (size_t k = 0; k < stride; ++k) out[k] = static_cast<uint8_t>(255 - row[k]);
      } else {
        std::memcpy(out, row, stride);
      }
    }
    // The last band tells the encoder that no rows follow. A failure stops the frame and leaves
    // failed_ for CloseEncoder to report.
    if (!encoder_->WriteRows(rows, band.data(), static_cast<uint32_t>(stride), y + rows >= h)) {
      failed_ = true;
      return;
    }
  }
}

// The start position is kept so the EXIF tags can be merged into the finished file; on an
// exception the stream goes back to it and progress is completed before the rethrow.
void WriteHDPStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  if (!WICAvailable) return IESetAbort(progress);
  Progress(progress, 0);
  const int64_t position = stream->Position();
  bool failed = false;
  try {
    // The writer lives inside the guard, so its destructor finishes the encoder even when
    // WriteFrame throws.
    IECodecGuard(progress, [&] {
      TIEWICWriter writer;
      if (!writer.Open(stream, kHDPFormatId)) {
        failed = true;
        return;
      }
      writer.WriteFrame(bitmap, &params);
      // CloseEncoder runs Finish, and its result also covers failures recorded by WriteFrame.
      failed = !writer.CloseEncoder();
    });
    if (failed) {
      IEFail(progress, "hdp: the encoder failed");
    } else if (!IEAborted(progress)) {
      // The file is TIFF-structured: its EXIF tags go into directory 0 once the encoder has committed.
      stream->SetPosition(position);
      InjectEXIFTags(stream, stream, {}, params, 0, {});
    }
  } catch (...) {
    stream->SetPosition(position);
    Progress(progress, 100);
    throw;
  }
  Progress(progress, 100);
}
