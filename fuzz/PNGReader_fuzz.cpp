// Feeds arbitrary bytes to the PNG reader, in preview and in full. A refused file sets the abort
// flag and says why; an accepted one has the size its parameters claim.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pngfilt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StaticInitialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool preview : {true, false}) {
    TIEMemStream stream(data, static_cast<int64_t>(size));
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = size % 2 == 1;
    bool aborting = false;
    std::string error;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    progress.ErrorText = &error;
    ReadPNGStream(stream, bitmap, params, progress, preview);
    if (aborting && error.empty()) __builtin_trap();
    if (!aborting && !preview && (bitmap.Width() != params.Width || bitmap.Height() != params.Height)) {
      __builtin_trap();
    }
    if (stream.Position() < 0 || stream.Position() > static_cast<int64_t>(size)) __builtin_trap();
  }
  return 0;
}
