// Feeds arbitrary bytes to the HD Photo reader, parameters only and whole, native formats and
// not. Every outcome must be an abort or a picture of the size the parameters give.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iewic.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    InitWIC();
    return true;
  }();
  (void)started;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int pass = 0; pass < 3; ++pass) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = pass == 2;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    if (pass == 0) {
      ReadHDPParams(&stream, params, progress);
      continue;
    }
    ReadHDPStream(&stream, &bitmap, params, false, progress);
    if (aborting) continue;
    if (bitmap.Width() != params.Width || bitmap.Height() != params.Height) __builtin_trap();
  }
  return 0;
}
