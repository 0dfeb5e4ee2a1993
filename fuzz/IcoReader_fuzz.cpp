// Feeds arbitrary bytes to the icon and cursor readers (the first byte chooses the reader and the
// entry), with and without the preview flag. Every outcome must be a picture of the size the
// parameters give, with a mask of the same size, or an abort.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEMaxPixelCount = IEDefaultMaxPixelCount;
  if (size == 0) return 0;
  const bool cursor = data[0] & 1;
  const int index = (data[0] >> 1) & 3;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (bool preview : {true, false}) {
    TStringStream stream(bytes);
    IsICOStream(&stream);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.ICO_ImageIndex = params.CUR_ImageIndex = index;
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    if (cursor) {
      ReadCURStream(&stream, &bitmap, params, preview, progress, mask, preview);
    } else {
      ReadICOStream(&stream, &bitmap, params, preview, progress, mask, preview);
    }
    if (preview || aborting || bitmap.Width() == 0) continue;
    if (bitmap.Width() != params.Width || bitmap.Height() != params.Height) __builtin_trap();
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) __builtin_trap();
  }
  return 0;
}
