// Feeds arbitrary bytes to TBitmap's bitmap-file reader, directly and through a stream. A refused
// file must leave the bitmap as it was; an accepted one must come back unchanged from our own
// writer and reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

uint32_t Get32(const uint8_t* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Run-length headers may claim pictures up to the reader's cap from a few bytes; each such input
// costs a large allocation and adds no coverage (the cap has its unit test), so they are skipped.
bool HugeRunLengthPicture(const uint8_t* data, size_t size) {
  if (size < 54 || Get32(data + 14) < 40) return false;
  const uint32_t compression = Get32(data + 30);
  if (compression != 1 && compression != 2) return false;
  const int64_t width = static_cast<int32_t>(Get32(data + 18));
  const int64_t height = static_cast<int32_t>(Get32(data + 22));
  return width * (height < 0 ? -height : height) > (int64_t{1} << 22);
}

bool SameBitmap(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat() ||
      a.ColorTable() != b.ColorTable()) {
    return false;
  }
  for (int y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(a.RowLength())) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (HugeRunLengthPicture(data, size)) return 0;
  TBitmap bitmap(3, 2, pf8bit);
  bool loaded = true;
  try {
    bitmap.LoadFromBytes(data, size);
  } catch (const EInvalidGraphic&) {
    loaded = false;
  }
  if (!loaded) {
    if (bitmap.Width() != 3 || bitmap.Height() != 2 || bitmap.PixelFormat() != pf8bit) __builtin_trap();
  } else {
    const std::vector<uint8_t> again = bitmap.SaveToBytes();
    TBitmap back;
    back.LoadFromBytes(again.data(), again.size());
    if (!SameBitmap(bitmap, back)) __builtin_trap();
  }

  TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
  TBitmap fromStream;
  try {
    fromStream.LoadFromStream(&stream);
  } catch (const EInvalidGraphic&) {
    // A clean refusal is a correct answer to a broken file.
  }
  return 0;
}
