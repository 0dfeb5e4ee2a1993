// Feeds arbitrary bytes as a packed DIB to CopyDIBToBitmap and DrawDIBToDibbitmap. A refusal must
// leave the target as it was; an accepted DIB must give a picture of the header's size, which our
// own writer and reader must bring back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "iesrc/proc/roradirproc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEBitmap bitmap(3, 2, ie8g);
  const int32_t bits = CopyDIBToBitmap(data, static_cast<int64_t>(size), &bitmap);
  TIEDibbitmap dib;
  const int32_t drawn = DrawDIBToDibbitmap(data, static_cast<int64_t>(size), &dib);
  if (bits != drawn) __builtin_trap();
  const uint32_t compression = size >= 20 ? data[16] | data[17] << 8 | data[18] << 16 | static_cast<uint32_t>(data[19]) << 24 : 0;
  const bool changed = bitmap.Width() != 3 || bitmap.PixelFormat() != ie8g;
  // A YUV frame may give 0 as its bit count and still be decoded.
  if (bits == 0 && (!changed || compression > 3)) return 0;
  if (bits == 0) __builtin_trap();
  const int32_t width = static_cast<int32_t>(data[4] | data[5] << 8 | data[6] << 16 | static_cast<uint32_t>(data[7]) << 24);
  const int32_t height = static_cast<int32_t>(data[8] | data[9] << 8 | data[10] << 16 | static_cast<uint32_t>(data[11]) << 24);
  if (bitmap.Width() != width || bitmap.Height() != std::abs(height)) __builtin_trap();
  if (dib.GetWidth() != width || dib.GetHeight() != std::abs(height)) __builtin_trap();
  int64_t bytes = 0;
  void* block = _CopyBitmaptoDIBEx(&bitmap, 0, 0, 0, 0, 96, 96, &bytes);
  if (!block) __builtin_trap();
  TIEBitmap back;
  const int32_t backBits = CopyDIBToBitmap(block, bytes, &back);
  GlobalFreeAndNil(block);
  if (backBits != (bitmap.PixelFormat() == ie1g ? 1 : 24) || !SameBitmaps(&bitmap, &back)) __builtin_trap();
  return 0;
}
