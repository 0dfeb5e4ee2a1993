// Feeds arbitrary bytes to the DICOM reader, parameters only and with pixels, at frame 0 and a
// later frame, at the library's default pixel limit (what a picture may claim is bounded by the
// bytes that hold it). Every outcome must be an abort or a picture of the size the parameters give.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iedicom.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEMaxPixelCount = IEDefaultMaxPixelCount;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int mode = 0; mode < 3; ++mode) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.SetImageIndex(mode == 2 ? 3 : 0);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadDICOMStream(&stream, params, &bitmap, mode == 0, progress);
    if (mode == 0 || aborting) continue;
    if (bitmap.Width() != params.Width || bitmap.Height() != params.Height) __builtin_trap();
  }
  return 0;
}
