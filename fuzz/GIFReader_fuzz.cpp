// Feeds arbitrary bytes to the GIF reader, frame by frame with and without the preview flag and
// the file's own pixel format, and to the composition of the first frames. Every outcome must be
// a picture of the size the parameters give (its mask alike) or an abort.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "iesrc/codecs/giffilter.h"
#include "iesrc/codecs/giflzw.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/io/roradirio.h"
#include "platform/rtl/Streams.h"

namespace {

// One read of the bytes, with its own parameters.
struct TRead {
  TStringStream Stream;
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  std::unique_ptr<TIEMask> Mask;
  bool Aborting = false;
  TIEProgressRec Progress;
  int32_t Frames = 0;

  TRead(const std::string& bytes, int32_t index, bool native = false) : Stream(bytes) {
    Params.GIF_LZWDecompress = GIFLZWDecompress;
    Params.NativePixelFormat = native;
    Params.GIF_ImageIndex = index;
    Progress.AbortFlag = &Aborting;
  }
  void Frame(bool preview) { ReadGIFStream(&Stream, &Bitmap, Frames, false, Mask, preview, Progress, Params); }
};

// The most the screens of the first `frames` frames cover, frames reaching outside included.
int64_t ComposedArea(const std::string& bytes, int32_t frames) {
  int64_t w = 0, h = 0;
  for (int32_t i = 0; i < frames; ++i) {
    TRead r(bytes, i);
    r.Frame(true);
    const TIOParamsVals& p = r.Params;
    w = std::max<int64_t>({w, p.GIF_WinWidth, int64_t{p.GIF_XPos} + p.Width});
    h = std::max<int64_t>({h, p.GIF_WinHeight, int64_t{p.GIF_YPos} + p.Height});
    if (i + 1 >= r.Frames) break;
  }
  return w * h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The composition converts through the processing component, which start-up installs.
  static const bool started = (StaticInitialize(), true);
  (void)started;
  IEMaxPixelCount = IEDefaultMaxPixelCount;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int mode = 0; mode < 4; ++mode) {
    const bool preview = mode == 0;
    TRead r(bytes, mode == 2 ? 1 : 0, mode == 3);
    r.Frame(preview);
    if (r.Frames < 0 || r.Frames != r.Params.ImageCount()) __builtin_trap();
    if (preview || r.Aborting || r.Bitmap.Width() == 0) continue;
    if (r.Bitmap.Width() != r.Params.Width || r.Bitmap.Height() != r.Params.Height) __builtin_trap();
    if (r.Mask && (r.Mask->Width() != r.Bitmap.Width() || r.Mask->Height() != r.Bitmap.Height())) __builtin_trap();
  }
  // A screen near the pixel limit is legal in a few bytes, and composing it passes over the
  // whole screen a few times: a second in an ordinary build, several under the sanitizers. Large
  // compositions are left to the regressions, which replay without them.
  if (ComposedArea(bytes, 3) > (int64_t{1} << 22)) return 0;
  TRead composed(bytes, 2);
  ReadComposedGIF(&composed.Stream, &composed.Bitmap, composed.Params, composed.Progress);
  if (composed.Params.GIF_ImageIndex != 2) __builtin_trap();
  return 0;
}
