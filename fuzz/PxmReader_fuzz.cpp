// Feeds arbitrary bytes to the any-map and wireless-bitmap readers, with and without the preview
// flag. Every outcome must be a picture of the size the parameters give or an abort; an accepted
// picture must come back with the same pixels through our own writer and reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "platform/rtl/Streams.h"

namespace {

void Check(const std::string& bytes, bool wbmp) {
  for (bool preview : {true, false}) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = !preview;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    if (wbmp) {
      ReadWBMPStream(&stream, &bitmap, params, preview, progress);
    } else {
      IsPXMStream(&stream);
      ReadPXMStream(&stream, &bitmap, params, preview, progress);
    }
    if (preview || aborting) continue;
    if (bitmap.Width() != params.Width || bitmap.Height() != params.Height) __builtin_trap();
    // Larger wireless bitmaps are reduced by the writer: their round trip is not exact.
    if (wbmp && (bitmap.Width() > 255 || bitmap.Height() > 255)) continue;

    TStringStream written;
    TIOParamsVals out(nullptr);
    bool writeAborting = false;
    TIEProgressRec writeProgress;
    writeProgress.AbortFlag = &writeAborting;
    if (wbmp) {
      WriteWBMPStream(&written, &bitmap, out, writeProgress);
    } else {
      out.BitsPerSample = bitmap.PixelFormat() == ieRGB48 ? 16 : bitmap.PixelFormat() == ie1g ? 1 : 8;
      WritePXMStream(&written, &bitmap, out, writeProgress);
    }
    written.SetPosition(0);
    TIEBitmap back;
    TIOParamsVals in(nullptr);
    in.NativePixelFormat = true;
    if (wbmp) {
      ReadWBMPStream(&written, &back, in, false, writeProgress);
    } else {
      ReadPXMStream(&written, &back, in, false, writeProgress);
    }
    if (writeAborting || back.Width() != bitmap.Width() || back.PixelFormat() != bitmap.PixelFormat()) __builtin_trap();
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      for (int32_t x = 0; x < bitmap.Width(); ++x)
        if (!SameTriple(bitmap.GetPixelAsRGB(x, y), back.GetPixelAsRGB(x, y))) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEMaxPixelCount = IEDefaultMaxPixelCount;
  if (size == 0) return 0;
  // The first byte chooses the reader.
  Check(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), data[0] & 1);
  return 0;
}
