// HD Photo pictures decoded by jxrlib in a child process: the child's work, and this side's view
// of it as a picture source whose rows arrive through the child's stream.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iewic_jxr.h"
#include "platform/rtl/ChildRun.h"
#include "platform/rtl/Numbers.h"

namespace {

constexpr uint32_t kHeaderMagic = 0x4A585248;
constexpr int32_t kBand = 16;  // rows per call of jxrlib: one macroblock row
// The header must come within kHeaderMs, and then each band of rows within kBandMs and a time
// by its pixels from when it is asked for: a child that stops answering is killed within
// seconds whatever size the file claims, while a large picture has the time its decoding takes.
// Measured at the pixel limit (11585 x 11585 lossless noise, 24-bit RGB to 16-bit RGBA) on a
// loaded 8-core machine: jxrlib gives the header in under 0.05 s, a band of 16 rows in 0.04 to
// 0.2 s, the whole picture at 0.1 to 0.12 s a megapixel (JxrDecApp, which also writes its file:
// 0.25 to 0.46 s); our whole read through the child, the rows converted here, took 0.7 s a
// megapixel on a heavily loaded one (iewic_bench, BM_HDPNoiseRead). The limits are several
// times jxrlib's need, for a loaded 2-core machine and sanitizer builds; only a picture of a
// few rows has a band large enough for its pixels to matter.
constexpr int32_t kHeaderMs = 5000;
constexpr int32_t kBandMs = 3000;
constexpr int64_t kMsPerMegapixel = 1000;
// What the child may allocate: a base for jxrlib's tables and the header, and for the pixels
// its working macroblock rows by the width (a 60000-pixel wide RGB picture takes about 600
// bytes a column), at most a few gigabytes whatever the claim.
constexpr int64_t kBaseBytes = int64_t{64} << 20;
constexpr int64_t kBytesPerColumn = 4096;
constexpr int64_t kMostRowBytes = int64_t{2} << 30;

struct TWireHeader {
  uint32_t Magic;
  int32_t Opened;  // 1: jxrlib read the header
  int32_t Width;
  int32_t Height;
  float DpiX;
  float DpiY;
  uint32_t Frames;
  uint8_t Format;
  char Error[103];
};

// One line to the parent, which names what stopped the child by the last one.
void Say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(2, text.data(), text.size()) < 0) return;
}

// What the job is asked, in front of the file's bytes.
struct TJobParams {
  uint32_t Pixels;  // 0: the header alone
  uint32_t Reserved;
  int64_t MaxPixels;
};

bool DecodeInChild(TChildRun& run, const uint8_t* data, size_t size, bool pixels, int64_t maxPixels) {
  TJxrDecoder decoder;
  std::string error;
  TWireHeader header{};
  header.Magic = kHeaderMagic;
  header.Opened = decoder.Open(data, size, error) ? 1 : 0;
  header.Width = decoder.Width();
  header.Height = decoder.Height();
  header.DpiX = decoder.DpiX();
  header.DpiY = decoder.DpiY();
  header.Frames = decoder.FrameCount();
  header.Format = static_cast<uint8_t>(decoder.Format());
  std::strncpy(header.Error, error.c_str(), sizeof header.Error - 1);
  if (!run.Send(&header, sizeof header)) return false;
  if (!header.Opened || !pixels) return true;
  const int32_t w = decoder.Width(), h = decoder.Height();
  const uint32_t stride = JxrRowBytes(decoder.Format(), w);
  int64_t count = 0;
  if (stride == 0 || h <= 0 || !CheckedMul<int64_t>(w, h, &count) || (maxPixels > 0 && count > maxPixels)) return true;
  int64_t rowBytes = 0;
  if (!CheckedMul<int64_t>(w, kBytesPerColumn, &rowBytes)) rowBytes = kMostRowBytes;
  run.SetMemoryLimit(kBaseBytes + std::min(rowBytes, kMostRowBytes));
  std::vector<uint8_t> band((static_cast<size_t>(stride) + 16) * kBand);
  for (int32_t y = 0; y < h; y += kBand) {
    const int32_t rows = std::min(kBand, h - y);
    if (!decoder.CopyRows(y, rows, band.data(), stride)) {
      Say(decoder.Error());
      return false;
    }
    if (!run.Send(band.data(), static_cast<size_t>(rows) * stride)) return false;
  }
  return true;
}

bool DecodeJob(TChildRun& run, const uint8_t* input, size_t size) {
  TJobParams params{};
  if (size < sizeof params) return false;
  std::memcpy(&params, input, sizeof params);
  return DecodeInChild(run, input + sizeof params, size - sizeof params, params.Pixels != 0, params.MaxPixels);
}

}  // namespace

uint32_t JxrRowBytes(TJxrFormat format, int32_t width) {
  if (width <= 0 || format == TJxrFormat::Other) return 0;
  if (format == TJxrFormat::BlackWhite) return static_cast<uint32_t>(width / 8 + (width % 8 != 0));
  uint32_t bytes = 0;
  return CheckedMul<uint32_t>(static_cast<uint32_t>(width), static_cast<uint32_t>(JxrBytesPerPixel(format)), &bytes) ? bytes : 0;
}

TJxrChildDecoder::TJxrChildDecoder() = default;
TJxrChildDecoder::~TJxrChildDecoder() = default;

bool TJxrChildDecoder::Open(const uint8_t* data, size_t size, bool pixels, int64_t maxPixels, std::string& error) {
  run_ = std::make_unique<TChildRun>();
  TChildLimits limits;
  limits.MemoryBytes = kBaseBytes;
  limits.TimeoutMs = kHeaderMs;
  const TJobParams params{pixels ? 1u : 0u, 0, maxPixels};
  if (!run_->Start(DecodeJob, {{&params, sizeof params}, {data, size}}, limits)) {
    error = "no decoding process could be started (" + run_->Reason() + ")";
    return false;
  }
  TWireHeader header{};
  if (!run_->Receive(&header, sizeof header) || header.Magic != kHeaderMagic) {
    run_->Finish();
    error = "the file is damaged: the decoder " + run_->Reason();
    return false;
  }
  header.Error[sizeof header.Error - 1] = '\0';
  if (!header.Opened) {
    run_->Finish();
    error = header.Error;
    return false;
  }
  width_ = header.Width;
  height_ = header.Height;
  dpiX_ = header.DpiX;
  dpiY_ = header.DpiY;
  frames_ = header.Frames;
  format_ = header.Format <= static_cast<uint8_t>(TJxrFormat::Other) ? static_cast<TJxrFormat>(header.Format)
                                                                      : TJxrFormat::Other;
  if (!pixels) {
    // The job ends with the header; its child may take the next one.
    run_->Finish();
    return true;
  }
  return true;
}

bool TJxrChildDecoder::CopyRows(int32_t y, int32_t count, uint8_t* buffer, uint32_t stride) {
  const uint32_t row = JxrRowBytes(format_, width_);
  if (!run_ || y != nextRow_ || count <= 0 || row == 0 || stride < row) {
    error_ = "rows asked for out of order";
    return false;
  }
  int64_t pixels = 0;
  if (!CheckedMul<int64_t>(width_, count, &pixels)) pixels = INT64_MAX / kMsPerMegapixel;
  run_->ExtendTime(static_cast<int32_t>(std::min<int64_t>(INT32_MAX, kBandMs + pixels * kMsPerMegapixel / 1000000)));
  bool ok = true;
  if (stride == row) {
    ok = run_->Receive(buffer, static_cast<size_t>(count) * row);
  } else {
    for (int32_t i = 0; ok && i < count; ++i) ok = run_->Receive(buffer + static_cast<size_t>(i) * stride, row);
  }
  if (!ok) {
    run_->Finish();
    error_ = run_->End() == TChildEnd::Done ? "the decoder gave fewer rows than the picture has"
                                            : "the file is damaged: the decoder " + run_->Reason();
    return false;
  }
  nextRow_ = y + count;
  return true;
}

bool TJxrChildDecoder::Finish(std::string& error) {
  if (!run_) return true;
  // The last band is in; the child ends (after its leak check in sanitizer builds).
  if (run_->End() == TChildEnd::Running) run_->ExtendTime(kHeaderMs);
  if (run_->Finish() == TChildEnd::Done) return true;
  error = "the file is damaged: the decoder " + run_->Reason();
  return false;
}

void TJxrChildDecoder::Stop() {
  if (run_) run_->Stop();
}
