// Feeds arbitrary bytes to the Targa reader, with and without the preview flag. Every outcome
// must be a picture of the size the parameters give or an abort; an accepted picture must come
// back unchanged from our own writer and reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/ietgafil.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (bool preview : {true, false}) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadTGAStream(&stream, &bitmap, params, progress, preview, mask, false);
    if (preview || aborting) continue;
    if (bitmap.Width() != params.Width || bitmap.Height() != params.Height) __builtin_trap();
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) __builtin_trap();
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
    WriteTGAStream(&written, &bitmap, out, writeProgress, nullptr);
    written.SetPosition(0);
    TIEBitmap back;
    std::unique_ptr<TIEMask> backMask;
    ReadTGAStream(&written, &back, out, writeProgress, false, backMask, true);
    if (writeAborting || back.Width() != bitmap.Width() || back.PixelFormat() != bitmap.PixelFormat()) __builtin_trap();
    const size_t rowBytes = bitmap.PixelFormat() == ie1g ? static_cast<size_t>(bitmap.Width() + 7) / 8
                                                         : static_cast<size_t>(bitmap.Width()) * 3;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
      if (std::memcmp(bitmap.GetScanLine(y), back.GetScanLine(y), rowBytes) != 0) {
        // 1-bit rows may carry bits past the width; compare those pixels only.
        if (bitmap.PixelFormat() != ie1g) __builtin_trap();
        for (int32_t x = 0; x < bitmap.Width(); ++x)
          if (bitmap.GetPixelBit(x, y) != back.GetPixelBit(x, y)) __builtin_trap();
      }
    }
  }
  return 0;
}
