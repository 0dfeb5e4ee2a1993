// Feeds arbitrary bytes to the BMP reader: with and without the preview flag, headerless, and
// asking for the file's own pixel format. Every outcome must be a picture of the size the
// parameters give or an abort; an accepted colour or 1-bit picture must come back unchanged from
// our own writer and reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "platform/rtl/Streams.h"

namespace {

bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (!(a.GetPixelAsRGB(x, y) == b.GetPixelAsRGB(x, y))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int mode = 0; mode < 4; ++mode) {
    const bool preview = mode == 0, headerless = mode == 2, native = mode == 3;
    TStringStream stream(headerless && size > 14 ? bytes.substr(14) : bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = native;
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadBMPStream(&stream, &bitmap, 0, params, progress, preview, headerless, mask, false);
    if (preview || aborting || bitmap.Width() == 0) continue;
    if (bitmap.Width() != params.Width || bitmap.Height() != params.Height) __builtin_trap();
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) __builtin_trap();
    if (bitmap.PixelFormat() == ie8p) continue;
    // Large pictures only had to load within the limits; the round trip of the writer would
    // cost three more copies of them.
    if (int64_t{bitmap.Width()} * bitmap.Height() > (int64_t{1} << 22)) continue;

    TStringStream written;
    TIOParamsVals out(nullptr);
    out.SamplesPerPixel = bitmap.PixelFormat() == ie1g ? 1 : 3;
    out.BitsPerSample = bitmap.PixelFormat() == ie1g ? 1 : 8;
    bool writeAborting = false;
    TIEProgressRec writeProgress;
    writeProgress.AbortFlag = &writeAborting;
    WriteBMPStream(&written, &bitmap, out, false, writeProgress);
    written.SetPosition(0);
    TIEBitmap back;
    std::unique_ptr<TIEMask> backMask;
    ReadBMPStream(&written, &back, 0, out, writeProgress, false, false, backMask, true);
    if (writeAborting || !SamePixels(bitmap, back)) __builtin_trap();
  }
  return 0;
}
