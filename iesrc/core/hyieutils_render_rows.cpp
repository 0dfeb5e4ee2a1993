// The row renderers of TIEBitmap: every pixel format drawn into 24-bit destination rows through
// the column and row maps, plain or mixed into the destination by the transparency and alpha.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "platform/rtl/Numbers.h"

using namespace iebitmap_detail;

namespace {

uint8_t* DestRow(const TIERenderRowsArgs& a, int32_t y) {
  return a.DestRows ? a.DestRows[y] : static_cast<uint8_t*>(a.Dest->GetScanLine(y));
}

// Offsets added to red, green and blue, or zeros when they are switched off.
void ChannelOffsets(const TIEBitmap& b, int64_t (&o)[3]) {
  for (int i = 0; i < 3; ++i) o[i] = b.EnableChannelOffset ? b.ChannelOffset[i] : 0;
}

bool ColourAdjusted(const TIEBitmap& b) {
  int64_t o[3];
  ChannelOffsets(b, o);
  return b.Contrast != 0 || o[0] != 0 || o[1] != 0 || o[2] != 0;
}

// The contrast factor as a real: 1 for contrast 0, 2 for 10, 0 for -100.
double ContrastFactor(int32_t contrast) {
  const double c = contrast;
  return c < 0 ? 1.0 - std::sqrt(-c) / 10.0 : c / 10.0 + 1.0;
}

// Each 8-bit channel value (blue, green, red) through offset and contrast.
struct ChannelTable {
  uint8_t At[3][256];
  explicit ChannelTable(const TIEBitmap& b) {
    const int64_t k = Trunc(ContrastFactor(b.Contrast) * 65536.0);
    int64_t o[3];
    ChannelOffsets(b, o);
    for (int ch = 0; ch < 3; ++ch) {
      const int64_t offset = o[2 - ch];  // rows hold blue first, the offsets start with red
      for (int64_t v = 0; v < 256; ++v) {
        const int64_t scaled = SaturatingMul(k, v + offset - 128) / 65536;
        At[ch][v] = static_cast<uint8_t>(std::clamp<int64_t>(SaturatingAdd<int64_t>(scaled, 128), 0, 255));
      }
    }
  }
};

// The black-to-white stretch of the grey formats: v raised to Trunc(black), lowered to
// Trunc(white), then scaled by the real range.
uint8_t StretchGrey(int64_t v, double black, double white) {
  const int64_t k0 = Trunc(black), k1 = Trunc(white);
  if (v < k0) v = k0;
  if (v > k1) v = k1;
  return static_cast<uint8_t>(std::clamp<int64_t>(Trunc((v - k0) / (white - black) * 255.0), 0, 255));
}

TIEColorTriple Grey(uint8_t v) { return TIEColorTriple{v, v, v}; }

// The source colour combined with a copy of the destination pixel d.
TIEColorTriple Blended(TIEColorTriple source, const uint8_t* d, int32_t op) {
  TIEColorTriple c{d[0], d[1], d[2]};
  BlendPixel(source, c, op);
  return c;
}

}  // namespace

template <typename Pixel>
void TIEBitmap::RenderMapped(const TIERenderRowsArgs& a, bool blended, bool repeat, Pixel pixel) {
  if (a.FirstRow > a.LastRow || a.FirstCol > a.LastCol || !a.RowMap || !a.ColMap) return;
  TIEBitmap* alpha = blended && a.AlphaFromChannel ? d_.alpha.get() : nullptr;
  const size_t n = static_cast<size_t>(a.LastCol - a.FirstCol + 1) * 3;
  // The row above, for repeats: its address when rows stay put, else a copy of its bytes.
  std::vector<uint8_t> kept;
  const uint8_t* above = nullptr;
  for (int32_t y = a.FirstRow; y <= a.LastRow; ++y) {
    const int32_t sy = a.RowMap[y];
    uint8_t* const row = DestRow(a, y) + 3 * static_cast<int64_t>(a.FirstCol);
    if (above && sy == a.RowMap[y - 1]) {
      std::memcpy(row, above, n);
      continue;
    }
    const auto* s = static_cast<const uint8_t*>(GetScanLine(sy));
    // A channel smaller than the image (kept by AssignImage) leaves the pixels it misses opaque.
    const uint8_t* alphaRow = nullptr;
    int32_t alphaWidth = 0;
    if (alpha && sy < alpha->d_.height) {
      alphaRow = static_cast<const uint8_t*>(alpha->GetScanLine(sy));
      alphaWidth = alpha->d_.width;
    }
    uint8_t* d = row;
    for (int32_t x = a.FirstCol; x <= a.LastCol; ++x, d += 3) {
      const int32_t sx = a.ColMap[x];
      TIEColorTriple c = pixel(s, sx, d);
      if (blended) {
        int32_t t = a.Transparency;
        if (alpha) {
          t = std::min(t, alphaRow && sx < alphaWidth ? int32_t{alphaRow[sx]} : 255);
        } else {
          t = std::min(t, int32_t{a.AlphaRow[sx]});
        }
        // d + t (s - d) / 256 with the shift rounding down, as the 1-bit form's
        // (s - d) t 1024 shr 18 does too.
        c.b = static_cast<uint8_t>(d[0] + ((t * (c.b - d[0])) >> 8));
        c.g = static_cast<uint8_t>(d[1] + ((t * (c.g - d[1])) >> 8));
        c.r = static_cast<uint8_t>(d[2] + ((t * (c.r - d[2])) >> 8));
      }
      d[0] = c.b;
      d[1] = c.g;
      d[2] = c.r;
    }
    if (repeat) {
      if (a.DestRows) {
        above = row;
      } else {
        kept.assign(row, row + n);
        above = kept.data();
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// 24 and 32 bits

void TIEBitmap::RenderColourRows(const TIERenderRowsArgs& a, bool blended, int32_t bytesPerPixel) {
  const int32_t op = a.Operation;
  if (!ColourAdjusted(*this)) {
    RenderMapped(a, blended, a.RepeatRows, [&](const uint8_t* s, int32_t sx, const uint8_t* d) {
      const uint8_t* p = s + static_cast<int64_t>(bytesPerPixel) * sx;
      const TIEColorTriple v{p[0], p[1], p[2]};
      return op == 0 ? v : Blended(v, d, op);
    });
    return;
  }
  const ChannelTable table(*this);
  RenderMapped(a, blended, a.RepeatRows, [&](const uint8_t* s, int32_t sx, const uint8_t* d) {
    const uint8_t* p = s + static_cast<int64_t>(bytesPerPixel) * sx;
    const TIEColorTriple v{table.At[0][p[0]], table.At[1][p[1]], table.At[2][p[2]]};
    return op == 0 ? v : Blended(v, d, op);
  });
}

void TIEBitmap::RenderRows24(const TIERenderRowsArgs& a) {
  // With maps the pixels go one by one; without them (1:1, no changes, the source rectangle
  // inside the source) whole runs of bytes, each destination row at its own address.
  if (a.ColMap && a.RowMap) {
    RenderColourRows(a, false, 3);
    return;
  }
  if (a.FirstRow > a.LastRow || a.FirstCol > a.LastCol) return;
  const size_t n = static_cast<size_t>(a.LastCol - a.FirstCol + 1) * 3;
  const int64_t sx = static_cast<int64_t>(a.SourceX) + a.FirstCol - a.DestX;
  for (int32_t y = a.FirstRow; y <= a.LastRow; ++y) {
    const auto* s = static_cast<const uint8_t*>(GetScanLine(y - a.DestY + a.SourceY));
    std::memcpy(DestRow(a, y) + 3 * static_cast<int64_t>(a.FirstCol), s + 3 * sx, n);
  }
}

void TIEBitmap::RenderRows24Blended(const TIERenderRowsArgs& a) { RenderColourRows(a, true, 3); }
void TIEBitmap::RenderRows32(const TIERenderRowsArgs& a) { RenderColourRows(a, false, 4); }
void TIEBitmap::RenderRows32Blended(const TIERenderRowsArgs& a) { RenderColourRows(a, true, 4); }

// ---------------------------------------------------------------------------------------------
// 48 bits: words red, green, blue; offsets and contrast work on the words

namespace {

template <typename Render>
void With48BitPixels(TIEBitmap& b, int32_t op, Render render) {
  const bool adjusted = ColourAdjusted(b);
  const double k = ContrastFactor(b.Contrast);
  int64_t o[3];
  ChannelOffsets(b, o);
  render([=](const uint8_t* s, int32_t sx, const uint8_t* d) {
    const uint8_t* p = s + 6 * static_cast<int64_t>(sx);
    uint8_t v[3];  // red, green, blue
    for (int i = 0; i < 3; ++i) {
      const int64_t word = LoadAt<uint16_t>(p + 2 * i);
      if (adjusted) {
        const int64_t u = word + o[i] - 32768;
        v[i] = static_cast<uint8_t>(std::clamp<int64_t>(Trunc(static_cast<double>(u) * k + 32768.0) >> 8, 0, 255));
      } else {
        v[i] = static_cast<uint8_t>(word >> 8);
      }
    }
    const TIEColorTriple colour{v[2], v[1], v[0]};
    return op == 0 ? colour : Blended(colour, d, op);
  });
}

}  // namespace

void TIEBitmap::RenderRows48(const TIERenderRowsArgs& a) {
  With48BitPixels(*this, a.Operation, [&](auto pixel) { RenderMapped(a, false, false, pixel); });
}

void TIEBitmap::RenderRows48Blended(const TIERenderRowsArgs& a) {
  With48BitPixels(*this, a.Operation, [&](auto pixel) { RenderMapped(a, true, false, pixel); });
}

// ---------------------------------------------------------------------------------------------
// 1 bit, greys, palette, CMYK and Lab

namespace {

auto BitPixel() {
  return [](const uint8_t* s, int32_t sx, const uint8_t*) { return Grey(GetBit(s, sx) ? 255 : 0); };
}

}  // namespace

void TIEBitmap::RenderRows1(const TIERenderRowsArgs& a) { RenderMapped(a, false, a.RepeatRows, BitPixel()); }
void TIEBitmap::RenderRows1Blended(const TIERenderRowsArgs& a) { RenderMapped(a, true, a.RepeatRows, BitPixel()); }

namespace {

// Grey bytes through the black-to-white stretch when the two values differ.
struct Grey8Table {
  uint8_t At[256];
  explicit Grey8Table(const TIEBitmap& b) {
    for (int32_t v = 0; v < 256; ++v) {
      At[v] = b.WhiteValue != b.BlackValue ? StretchGrey(v, b.BlackValue, b.WhiteValue) : static_cast<uint8_t>(v);
    }
  }
};

auto Grey16Pixel(const TIEBitmap& b) {
  const bool stretch = b.WhiteValue != b.BlackValue;
  const double black = b.BlackValue, white = b.WhiteValue;
  return [=](const uint8_t* s, int32_t sx, const uint8_t*) {
    const int64_t v = LoadAt<uint16_t>(s + 2 * static_cast<int64_t>(sx));
    return Grey(stretch ? StretchGrey(v, black, white) : static_cast<uint8_t>(v >> 8));
  };
}

auto FloatPixel(const TIEBitmap& b) {
  const bool stretch = b.WhiteValue != b.BlackValue;
  const double black = b.BlackValue, white = b.WhiteValue;
  return [=](const uint8_t* s, int32_t sx, const uint8_t*) {
    double v = LoadAt<float>(s + 4 * static_cast<int64_t>(sx));
    if (stretch) {
      if (v < black) v = black;
      if (v > white) v = white;
      v = (v - black) / (white - black);
    }
    return Grey(static_cast<uint8_t>(std::clamp<int64_t>(Trunc(v * 255.0), 0, 255)));
  };
}

auto CMYKPixel() {
  return [](const uint8_t* s, int32_t sx, const uint8_t*) { return CMYKToRGB(s + 4 * static_cast<int64_t>(sx)); };
}

auto LabPixel() {
  return [](const uint8_t* s, int32_t sx, const uint8_t*) { return CIELabToRGB(s + 3 * static_cast<int64_t>(sx)); };
}

}  // namespace

void TIEBitmap::RenderRows8Gray(const TIERenderRowsArgs& a) {
  const Grey8Table table(*this);
  RenderMapped(a, false, false, [&](const uint8_t* s, int32_t sx, const uint8_t*) { return Grey(table.At[s[sx]]); });
}

void TIEBitmap::RenderRows8GrayBlended(const TIERenderRowsArgs& a) {
  const Grey8Table table(*this);
  RenderMapped(a, true, false, [&](const uint8_t* s, int32_t sx, const uint8_t*) { return Grey(table.At[s[sx]]); });
}

void TIEBitmap::RenderRows8Palette(const TIERenderRowsArgs& a) {
  if (!Palette()) return;
  RenderMapped(a, false, false, [&](const uint8_t* s, int32_t sx, const uint8_t*) { return PaletteEntry(s[sx]); });
}

void TIEBitmap::RenderRows8PaletteBlended(const TIERenderRowsArgs& a) {
  if (!Palette()) return;
  RenderMapped(a, true, false, [&](const uint8_t* s, int32_t sx, const uint8_t*) { return PaletteEntry(s[sx]); });
}

void TIEBitmap::RenderRows16Gray(const TIERenderRowsArgs& a) { RenderMapped(a, false, false, Grey16Pixel(*this)); }
void TIEBitmap::RenderRows16GrayBlended(const TIERenderRowsArgs& a) { RenderMapped(a, true, false, Grey16Pixel(*this)); }
void TIEBitmap::RenderRowsFloat(const TIERenderRowsArgs& a) { RenderMapped(a, false, false, FloatPixel(*this)); }
void TIEBitmap::RenderRowsFloatBlended(const TIERenderRowsArgs& a) { RenderMapped(a, true, false, FloatPixel(*this)); }
void TIEBitmap::RenderRowsCMYK(const TIERenderRowsArgs& a) { RenderMapped(a, false, false, CMYKPixel()); }
void TIEBitmap::RenderRowsCMYKBlended(const TIERenderRowsArgs& a) { RenderMapped(a, true, false, CMYKPixel()); }
void TIEBitmap::RenderRowsCIELab(const TIERenderRowsArgs& a) { RenderMapped(a, false, false, LabPixel()); }
void TIEBitmap::RenderRowsCIELabBlended(const TIERenderRowsArgs& a) { RenderMapped(a, true, false, LabPixel()); }
