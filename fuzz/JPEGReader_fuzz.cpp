// Feeds arbitrary bytes to the JPEG reader with the component's flags, parameters only and in
// full, native and not. A failure sets the abort flag and says why; a read that did not fail has
// the size its parameters claim.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/jpegfilt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StaticInitialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool paramsOnly : {true, false}) {
    TIEMemStream stream(data, static_cast<int64_t>(size));
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.JPEG_Scale = static_cast<uint8_t>(size % 5);
    params.Width = 16;
    params.Height = 16;
    bool aborting = false;
    std::string error;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    progress.ErrorText = &error;
    const int32_t rows = ReadJPEGStream(&stream, nullptr, &bitmap, size % 2 == 1, -1, true, true, false, true,
                                        false, paramsOnly, progress, params);
    if (aborting && error.empty()) __builtin_trap();
    if (!aborting && !paramsOnly &&
        (bitmap.Width() != params.Width || bitmap.Height() != params.Height || rows != bitmap.Height())) {
      __builtin_trap();
    }
    if (params.JPEG_MarkerList.Count() < 0) __builtin_trap();
  }
  return 0;
}
