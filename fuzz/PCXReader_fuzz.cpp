// Feeds arbitrary bytes to the PCX reader, with the whole input as the picture's size and with a
// size past it, with and without the preview flag. Every outcome must be a picture of the size
// the parameters give or an abort.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pcxfilter.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEMaxPixelCount = IEDefaultMaxPixelCount;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int mode = 0; mode < 3; ++mode) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    const int64_t claimed = mode == 2 ? static_cast<int64_t>(size) + 5000 : static_cast<int64_t>(size);
    ReadPCXStream(&stream, &bitmap, params, mode == 0, progress, claimed);
    if (mode == 0 || aborting || bitmap.Width() == 0) continue;
    if (bitmap.Width() != params.Width || bitmap.Height() != params.Height) __builtin_trap();
  }
  return 0;
}
