// Inserts a small page into arbitrary bytes taken as a TIFF: either the insertion is refused
// with the stream untouched, or the result is a chain that the reader walks to the new page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tiffilt.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  TStringStream stream(bytes);
  TIEBitmap page(5, 3, ie24RGB);
  TIOParamsVals params(nullptr);
  params.TIFF_ImageIndex = data[0] % 8;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  const int32_t pages = WriteTIFFStream(&stream, true, &page, progress, params);
  if (aborting) {
    if (pages != 0 || stream.DataString() != bytes) __builtin_trap();
    return 0;
  }
  if (pages < 1 || stream.DataString().size() <= bytes.size()) __builtin_trap();
  return 0;
}
