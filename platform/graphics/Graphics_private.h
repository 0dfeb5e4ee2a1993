#pragma once
// Pixel-level helpers shared by the files of the Graphics unit; not for use elsewhere.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/graphics/Graphics.h"

class QFont;

namespace graphics_detail {

// The Qt font of a canvas font (pixel heights, no antialiasing); text needs a QGuiApplication.
QFont MakeQFont(const TFont& f);
void RequireGuiApplication();

// Stored value of pixel x in a row of `bits` per pixel. 24- and 32-bit values are $RRGGBB.
inline uint32_t GetNative(const uint8_t* row, int x, int bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: return static_cast<uint32_t>(row[2 * x]) | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
    case 24: {
      const uint8_t* p = row + 3 * x;
      return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
    }
    default: {
      const uint8_t* p = row + 4 * x;
      return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
    }
  }
}

// Writes the stored value; the fourth byte of a 32-bit pixel becomes 255, as Qt's RGB32 expects.
inline void SetNative(uint8_t* row, int x, int bits, uint32_t v) {
  switch (bits) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      if (v & 1u) row[x >> 3] |= bit; else row[x >> 3] &= static_cast<uint8_t>(~bit);
      break;
    }
    case 4:
      if (x & 1) row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0u) | (v & 0x0Fu));
      else row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0Fu) | ((v & 0x0Fu) << 4));
      break;
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 16:
      row[2 * x] = static_cast<uint8_t>(v);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      break;
    case 24: {
      uint8_t* p = row + 3 * x;
      p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); p[2] = static_cast<uint8_t>(v >> 16);
      break;
    }
    default: {
      uint8_t* p = row + 4 * x;
      p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = 0xFF;
      break;
    }
  }
}

// The bits of a stored value that raster operations touch.
inline uint32_t ValueMask(int bits) {
  return bits >= 24 ? 0xFFFFFFu : ((1u << bits) - 1u);
}

// Binary raster operation of pen value p on picture value d.
inline uint32_t ApplyRop(TPenMode mode, uint32_t p, uint32_t d, uint32_t mask) {
  uint32_t r;
  switch (mode) {
    case pmBlack: r = 0; break;
    case pmWhite: r = ~0u; break;
    case pmNop: r = d; break;
    case pmNot: r = ~d; break;
    case pmCopy: r = p; break;
    case pmNotCopy: r = ~p; break;
    case pmMergePenNot: r = p | ~d; break;
    case pmMaskPenNot: r = p & ~d; break;
    case pmMergeNotPen: r = ~p | d; break;
    case pmMaskNotPen: r = ~p & d; break;
    case pmMerge: r = p | d; break;
    case pmNotMerge: r = ~(p | d); break;
    case pmMask: r = p & d; break;
    case pmNotMask: r = ~(p & d); break;
    case pmXor: r = p ^ d; break;
    default: r = ~(p ^ d); break;
  }
  return r & mask;
}

// The palette a 1-, 4- or 8-bit picture starts with; empty for the other formats.
std::vector<TColor> DefaultPalette(TPixelFormat format);

// Colour <-> stored value for one pixel format and palette. Colours are plain RGB values
// (system colours resolved by the caller). Palette formats take the nearest entry, exact
// matches first; 15- and 16-bit values widen their fields by repeating the high bits.
class ColorMapper {
 public:
  ColorMapper(TPixelFormat format, const std::vector<TColor>& palette)
      : format_(format == pfDevice ? pf32bit : format), palette_(&palette) {}
  explicit ColorMapper(const TBitmap& bitmap) : ColorMapper(bitmap.PixelFormat(), bitmap.ColorTable()) {}
  uint32_t ToNative(TColor rgb);
  TColor ToColor(uint32_t v) const;

 private:
  TPixelFormat format_;
  const std::vector<TColor>* palette_;
  std::unordered_map<TColor, uint32_t> cache_;
};

}  // namespace graphics_detail

// Gives the Graphics unit's files the bitmap's storage.
struct BitmapAccess {
  static uint8_t* Row(TBitmap& b, int y) { return b.data_.get() + static_cast<size_t>(y) * b.stride_; }
  static const uint8_t* Row(const TBitmap& b, int y) {
    return b.data_.get() + static_cast<size_t>(y) * b.stride_;
  }
  static void Changed(TBitmap& b) { b.Changed(); }
};

// Copies `src` (a rectangle of `source`, mirrored when its sides are swapped) onto `dest` of
// `target` by nearest-pixel sampling, clipped to both pictures.
void StretchBitmap(const TBitmap& source, const TRect& src, TBitmap& target, const TRect& dest);

// While a clip region is set, the picture's rows are kept before a drawing and every pixel
// outside the region is put back after it: one rule for every pixel format and raster operation.
class TCanvas::ClipScope {
 public:
  explicit ClipScope(TCanvas& canvas);
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  TCanvas& canvas_;
  std::vector<uint8_t> saved_;
  uint64_t stamp_ = 0;
  bool active_ = false;
};
