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

// The most the screens of the first `frames` frames cover, frames reaching outside included.
int64_t ComposedArea(const std::string& bytes, int32_t frames) {
  int64_t w = 0, h = 0;
  for (int32_t i = 0; i < frames; ++i) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.GIF_LZWDecompress = GIFLZWDecompress;
    params.GIF_ImageIndex = i;
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    int32_t count = 0;
    ReadGIFStream(&stream, &bitmap, count, false, mask, true, progress, params);
    w = std::max<int64_t>({w, params.GIF_WinWidth, int64_t{params.GIF_XPos} + params.Width});
    h = std::max<int64_t>({h, params.GIF_WinHeight, int64_t{params.GIF_YPos} + params.Height});
    if (i + 1 >= count) break;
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
    const bool preview = mode == 0, native = mode == 3;
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.GIF_LZWDecompress = GIFLZWDecompress;
    params.NativePixelFormat = native;
    params.GIF_ImageIndex = mode == 2 ? 1 : 0;
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    int32_t frames = 0;
    ReadGIFStream(&stream, &bitmap, frames, false, mask, preview, progress, params);
    if (frames < 0 || frames != params.ImageCount()) __builtin_trap();
    if (preview || aborting || bitmap.Width() == 0) continue;
    if (bitmap.Width() != params.Width || bitmap.Height() != params.Height) __builtin_trap();
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) __builtin_trap();
  }
  // A screen near the pixel limit is legal in a few bytes, and composing it passes over the
  // whole screen a few times: a second in an ordinary build, several under the sanitizers. Large
  // compositions are left to the regressions, which replay without them.
  if (ComposedArea(bytes, 3) > (int64_t{1} << 22)) return 0;
  TStringStream stream(bytes);
  TIEBitmap target;
  TIOParamsVals params(nullptr);
  params.GIF_LZWDecompress = GIFLZWDecompress;
  params.GIF_ImageIndex = 2;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  ReadComposedGIF(&stream, &target, params, progress);
  if (params.GIF_ImageIndex != 2) __builtin_trap();
  return 0;
}
