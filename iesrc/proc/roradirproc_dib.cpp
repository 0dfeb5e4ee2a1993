// Packed device-independent bitmaps to and from a TIEBitmap, for the blocks that carry them
// inside other files (imaging annotations).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::vector<uint8_t> _CopyBitmaptoDIBEx(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        int32_t dpiX, int32_t dpiY) {
  const TIEPixelFormat format = bitmap->PixelFormat();
  if (format != ie1g && format != ie8p && format != ie8g && format != ie24RGB) {
    TIEBitmap copy;
    if (copy.AssignImage(bitmap) && copy.SetPixelFormat(ie24RGB)) return _CopyBitmaptoDIBEx(&copy, x1, y1, x2, y2, dpiX, dpiY);
    return {};
  }
  if (x2 == 0) x2 = bitmap->Width();
  if (y2 == 0) y2 = bitmap->Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bitmap->Width());
  y2 = std::min(y2, bitmap->Height());
  const int32_t width = x2 - x1, height = y2 - y1;
  if (width <= 0 || height <= 0) return {};
  const int32_t bits = format == ie1g ? 1 : format == ie24RGB ? 24 : 8;
  const int32_t colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
  const int64_t rowLength = BitmapRowLength(width, bits, 32);
  const size_t pixels = 40 + 4 * static_cast<size_t>(colours);
  std::vector<uint8_t> dib(pixels + static_cast<size_t>(rowLength) * height, 0);
  Put32(dib, 0, 40);
  Put32(dib, 4, static_cast<uint32_t>(width));
  Put32(dib, 8, static_cast<uint32_t>(height));
  Put16(dib, 12, 1);
  Put16(dib, 14, static_cast<uint32_t>(bits));
  Put32(dib, 20, static_cast<uint32_t>(rowLength * height));
  Put32(dib, 24, static_cast<uint32_t>(std::lround(dpiX * 39.3700787)));
  Put32(dib, 28, static_cast<uint32_t>(std::lround(dpiY * 39.3700787)));
  Put32(dib, 32, static_cast<uint32_t>(colours));
  for (int32_t i = 0; i < colours; ++i) {
    uint8_t* e = &dib[40 + 4 * i];
    if (bits == 1) {
      std::memset(e, i ? 255 : 0, 3);
    } else if (format == ie8p) {
      const TIEColorTriple c = bitmap->GetPaletteColor(i);
      e[0] = c.b, e[1] = c.g, e[2] = c.r;
    } else {
      std::memset(e, i, 3);
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* d = &dib[pixels + static_cast<size_t>(height - 1 - y) * rowLength];
    const auto* s = static_cast<const uint8_t*>(bitmap->GetScanLine(y1 + y));
    if (bits == 1) {
      for (int32_t x = 0; x < width; ++x) {
        const int32_t sx = x1 + x;
        if (s[sx >> 3] & (0x80 >> (sx & 7))) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    } else {
      std::memcpy(d, s + int64_t{x1} * (bits / 8), static_cast<size_t>(width) * (bits / 8));
    }
  }
  return dib;
}

int32_t CopyDIBToBitmap(const void* dib, int64_t size, TIEBitmap* bitmap) {
  const auto* p = static_cast<const uint8_t*>(dib);
  if (!p || size < 40) return 0;
  const uint32_t headerSize = Get32(p);
  const int32_t width = static_cast<int32_t>(Get32(p + 4));
  const int32_t rawHeight = static_cast<int32_t>(Get32(p + 8));
  const int32_t bits = Get16(p + 14);
  const uint32_t compression = Get32(p + 16);
  if (headerSize < 40 || headerSize > size || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return 0;
  const bool bitFields = compression == 3 && (bits == 16 || bits == 32);
  if (compression != 0 && !bitFields) return 0;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
  const int32_t height = std::abs(rawHeight);
  uint32_t colours = Get32(p + 32);
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
  if (bits > 8) colours = 0;
  const int64_t masks = bitFields && headerSize == 40 ? 12 : 0;
  const int64_t pixels = int64_t{headerSize} + masks + 4 * int64_t{colours};
  const int64_t rowLength = BitmapRowLength(width, bits, 32);
  if (IECheckedMul(rowLength, height) < 0 || pixels + rowLength * height > size) return 0;
  const uint8_t* palette = p + headerSize + masks;
  if (!bitmap->Allocate(width, height, bits == 1 ? ie1g : ie24RGB)) return 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = p + pixels + int64_t{rawHeight > 0 ? height - 1 - y : y} * rowLength;
    auto* d = static_cast<uint8_t*>(bitmap->GetScanLine(y));
    if (bits == 1) {
      // A set bit is white when entry 1 is the brighter one.
      const bool invert = palette[0] + palette[1] + palette[2] > palette[4] + palette[5] + palette[6];
      for (int64_t i = 0; i < (width + 7) / 8; ++i) d[i] = invert ? static_cast<uint8_t>(~s[i]) : s[i];
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* o = d + 3 * x;
      if (bits <= 8) {
        const uint32_t index = bits == 8 ? s[x] : (s[x / 2] >> (x % 2 ? 0 : 4)) & 15;
        if (index < colours) {
          std::memcpy(o, palette + 4 * index, 3);
        } else {
          std::memset(o, 0, 3);
        }
      } else if (bits == 16) {
        const uint16_t v = Get16(s + 2 * x);
        o[0] = static_cast<uint8_t>((v & 31) * 8);
        o[1] = static_cast<uint8_t>(((v >> 5) & 31) * 8);
        o[2] = static_cast<uint8_t>(((v >> 10) & 31) * 8);
      } else {
        std::memcpy(o, s + int64_t{x} * (bits / 8), 3);
      }
    }
  }
  return bits;
}
