// Feeds arbitrary bytes to the JPEG 2000 reader, parameters only and whole. Every outcome must be
// an abort or a picture of the size the parameters give, ie1g or ie24RGB, with an alpha channel
// of the same size when it has one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iej2000.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    InitJ2000();
    return true;
  }();
  (void)started;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (bool paramsOnly : {true, false}) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadJ2000Stream(&stream, &bitmap, params, paramsOnly, progress);
    if (paramsOnly || aborting) continue;
    if (bitmap.Width() != params.Width || bitmap.Height() != params.Height) __builtin_trap();
    if (bitmap.PixelFormat() != ie1g && bitmap.PixelFormat() != ie24RGB) __builtin_trap();
    if (bitmap.HasAlphaChannel() && (bitmap.GetAlphaChannel()->Width() != bitmap.Width() ||
                                     bitmap.GetAlphaChannel()->Height() != bitmap.Height())) {
      __builtin_trap();
    }
  }
  return 0;
}
