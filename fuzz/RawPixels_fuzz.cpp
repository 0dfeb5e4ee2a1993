// Feeds arbitrary bytes to the raw pixel reader: the first eight bytes give the size, the pixel
// format and the four raw pixel fields, the rest is the data. Every outcome must be a filled
// bitmap of the size given or an abort, with no read past the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int32_t w = 1 + data[0] % 64, h = 1 + data[1] % 64;
  const auto format = static_cast<TIEPixelFormat>(1 + data[2] % 10);
  TIEBitmap bitmap;
  if (!bitmap.Allocate(w, h, format)) return 0;
  TIOParamsVals params(nullptr);
  params.BMPRAW_Planar = data[3] & 1;
  params.BMPRAW_ChannelOrder = (data[3] >> 1) & 1;
  params.BMPRAW_RowAlign = static_cast<int8_t>(data[4]);
  params.BMPRAW_DataOffset = static_cast<int8_t>(data[5]) * 3;
  TStringStream stream(std::string(reinterpret_cast<const char*>(data) + 8, size - 8));
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  ReadBMPRAWStream(&stream, &bitmap, params, progress);
  if (bitmap.Width() != w || bitmap.Height() != h || bitmap.PixelFormat() != format) __builtin_trap();
  return 0;
}
