// Feeds arbitrary bytes to the DCX reader (every page up to the third) and inserts a small page
// into a copy of them: the copy is either left byte for byte or becomes a DCX whose new page reads
// back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pcxfilter.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEMaxPixelCount = IEDefaultMaxPixelCount;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int page = 0; page < 3; ++page) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.DCX_ImageIndex = page;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadDCXStream(&stream, &bitmap, params, false, progress);
    if (!aborting && bitmap.Width() != 0 && bitmap.Width() != params.Width) __builtin_trap();
  }
  TIEBitmap page(3, 2, ie24RGB);
  TStringStream copy(bytes);
  TIOParamsVals params(nullptr);
  params.SamplesPerPixel = 3;
  params.DCX_ImageIndex = size > 0 ? data[0] % 4 : 0;
  const int32_t index = params.DCX_ImageIndex;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WriteDCXStream(&copy, &page, params, progress);
  if (aborting) {
    if (copy.DataString() != bytes) __builtin_trap();
    return 0;
  }
  TStringStream written(copy.DataString());
  if (!IsDCXStream(&written)) __builtin_trap();
  TIOParamsVals read(nullptr);
  read.DCX_ImageIndex = index;
  TIEBitmap back;
  ReadDCXStream(&written, &back, read, false, progress);
  if (aborting) __builtin_trap();
  return 0;
}
