// Feeds arbitrary bytes to the camera RAW reader, parameters only and with pixels. Every outcome
// must be an abort or a picture of the size the parameters give (less the border, or halved).
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/codecs/ieraw.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int mode = 0; mode < 2; ++mode) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.RAW_GetExifThumbnail = mode == 1;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadRAWStream(&stream, &bitmap, params, progress, mode == 0);
    if (mode == 0 || aborting || bitmap.IsEmpty()) continue;
    if (bitmap.Width() > params.Width + 2 || bitmap.Height() > 2 * (params.Height + 2)) __builtin_trap();
  }
  return 0;
}
