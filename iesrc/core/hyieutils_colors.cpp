// Colour spaces of the image library: CMYK, CIE L*a*b* and YCbCr to and from RGB, the grey test
// of a bitmap and the grey colour table of 8-bit TBitmaps.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/rtl/Numbers.h"

const uint8_t OrderedDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

TIEColorTriple IEColorToTriple(TColor color) {
  const TColor rgb = ColorToRGB(color);
  // The triple is filled blue, green, red, the order its fields take throughout this file, so
  // GetBValue goes first; IECMYKToRGB, CIELabToRGB, YCbCrToRGB and CopyColorTableToPalette build
  // it the same way.
  return TIEColorTriple{GetBValue(rgb), GetGValue(rgb), GetRValue(rgb)};
}

// The plain formula keeps ink inverted: cmyk[0..2] hold red, green and blue scaled to the
// brightest channel, and cmyk[3] holds that brightness. For example, RGB (200, 100, 0) is stored
// by IERGBToCMYK as (255, 127, 0, 200) and comes back as (200, 99, 0), because both directions
// truncate.
TIEColorTriple IECMYKToRGB(const uint8_t cmyk[4]) {
  const int32_t k = cmyk[3];
  return TIEColorTriple{static_cast<uint8_t>(cmyk[2] * k / 255), static_cast<uint8_t>(cmyk[1] * k / 255),
                        static_cast<uint8_t>(cmyk[0] * k / 255)};
}

void IERGBToCMYK(int32_t packedRGB, uint8_t cmyk[4]) {
  const int32_t r = (packedRGB >> 16) & 255, g = (packedRGB >> 8) & 255, b = packedRGB & 255;
  // k is the brightest channel, so the brightest channel always maps to 255.
  int32_t k = std::max({r, g, b});
  // Black would divide by zero. It is stored as (0, 0, 0, 1), which IECMYKToRGB turns back into 0,
  // 0, 0.
  if (k == 0) k = 1;
  cmyk[0] = static_cast<uint8_t>(r * 255 / k);
  cmyk[1] = static_cast<uint8_t>(g * 255 / k);
  cmyk[2] = static_cast<uint8_t>(b * 255 / k);
  cmyk[3] = static_cast<uint8_t>(k);
}

namespace {

// Above the threshold this is the cube root; below it, the linear segment keeps dark values from
// the steep part of the curve.
double LabF(double t) { return t > 0.008856 ? FastPower(t, 1.0 / 3.0) : 7.787 * t + 16.0 / 116.0; }

// Decodes an sRGB channel in 0..1 to linear light; the threshold is tested on the encoded value.
double Linear(double c) { return c <= 0.03928 ? c / 12.92 : FastPower((c + 0.055) / 1.055, 2.4); }

// Clamps to -128..127 and keeps the two's-complement bits, which CIELabToRGB reads back through an
// int8_t cast.
uint8_t SignedByte(int64_t v) { return static_cast<uint8_t>(static_cast<int8_t>(std::clamp<int64_t>(v, -128, 127))); }

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

}  // namespace

void RGBToCIELab(int32_t packedRGB, uint8_t lab[3]) {
  const double r = Linear(((packedRGB >> 16) & 255) / 255.0);
  const double g = Linear(((packedRGB >> 8) & 255) / 255.0);
  const double b = Linear((packedRGB & 255) / 255.0);
  // X and Z are divided by the reference white, so white gives X, Y and Z of about 1; Y needs no
  // division because its white is already 1.
  const double X = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
  const double Y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  const double Z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
  // White gives Y of about 1 and L of 100, which scales to byte 255.
  const double L = Y > 0.008856 ? 116.0 * LabF(Y) - 16.0 : 903.3 * Y;
  // L byte = L * 255 / 100, rounded: the scale CIELabToRGB undoes, so greys come back.
  lab[0] = ClampByte(Round(L * (255.0 / 100.0)));
  // a and b are truncated toward zero before clamping, so small negative values become 0 rather
  // than -1.
  lab[1] = SignedByte(Trunc(500.0 * (LabF(X) - LabF(Y))));
  lab[2] = SignedByte(Trunc(200.0 * (LabF(Y) - LabF(Z))));
}

TIEColorTriple CIELabToRGB(const uint8_t lab[3]) {
  // The factor is 100 / 255 and undoes the L byte scale: byte 255 gives L 100 and fy 1.
  const double fy = (lab[0] * 0.39215686275 + 16.0) / 116.0;
  const double fx = fy + static_cast<int8_t>(lab[1]) / 500.0;
  const double fz = fy - static_cast<int8_t>(lab[2]) / 200.0;
  auto inv = [](double f) {
    const double f3 = f * f * f;
    // 0.13793103448 is 16 / 116, so this branch inverts LabF's linear segment.
    return f3 > 0.008856 ? f3 : (f - 0.13793103448) / 7.787;
  };
  const double X = inv(fx) * 0.95047, Y = inv(fy), Z = inv(fz) * 1.08883;
  const double rgb[3] = {3.2406 * X - 1.5372 * Y - 0.4986 * Z, -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
                         0.0557 * X - 0.204 * Y + 1.057 * Z};
  uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    double c = rgb[i];
    // Negative linear values take the 12.92 branch and end at 0 after ClampByte; values above 1
    // clamp to 255.
    c = c <= 0.0031308 ? 12.92 * c : 1.055 * FastPower(c, 1.0 / 2.4) - 0.055;
    out[i] = ClampByte(Round(c * 255.0));
  }
  return TIEColorTriple{out[2], out[1], out[0]};
}

// Cb and Cr are centred on 128. For example, y 128 with cb and cr both 128 gives grey 128 in all
// three channels; the first field gets the blue term.
TIEColorTriple YCbCrToRGB(int32_t y, int32_t cb, int32_t cr) {
  const double u = cb - 128, v = cr - 128;
  return TIEColorTriple{ClampByte(Trunc(y + 1.772 * u)), ClampByte(Trunc(y - 0.34414 * u - 0.71414 * v)),
                        ClampByte(Trunc(y + 1.402 * v))};
}

// A null bitmap, and any format other than ie8p, ie24RGB, ieRGB48 and ie32RGB, counts as grey. For
// ie8p only the palette is checked, whichever entries the pixels use.
bool IsGrayscaleBitmap(TIEBitmap* bitmap) {
  if (!bitmap) return true;
  // Compares the first channel's `step` bytes with the second and third; the fourth byte of an
  // ie32RGB pixel is not checked.
  auto grey = [](const uint8_t* p, int32_t step) {
    return std::memcmp(p, p + step, static_cast<size_t>(step)) == 0 &&
           std::memcmp(p, p + 2 * step, static_cast<size_t>(step)) == 0;
  };
  const TIEPixelFormat format = bitmap->PixelFormat();
  if (format == ie8p) {
    for (int32_t i = 0; i < bitmap->GetPaletteLength(); ++i) {
      const TIEColorTriple c = bitmap->GetPaletteColor(i);
      if (c.r != c.g || c.r != c.b) return false;
    }
    return true;
  }
  // Bytes per pixel and per channel.
  const int32_t pixel = format == ie24RGB ? 3 : format == ieRGB48 ? 6 : format == ie32RGB ? 4 : 0;
  if (pixel == 0) return true;
  const int32_t channel = format == ieRGB48 ? 2 : 1;
  const uint8_t mode = bitmap->AccessMode();
  bitmap->SetAccessMode(iedRead);
  bool result = true;
  for (int32_t y = 0; result && y < bitmap->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
    for (int32_t x = 0; result && x < bitmap->Width(); ++x) result = grey(row + pixel * x, channel);
  }
  // The loop only stops early and never returns from inside, so the caller's access mode is always
  // restored.
  bitmap->SetAccessMode(mode);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Grey colour tables of 8-bit TBitmaps

void SetGrayColorTable(TBitmap* bitmap) {
  // A bitmap without a palette is left untouched.
  if (!bitmap || bitmap->PaletteSize() == 0) return;
  std::vector<TColor> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[static_cast<size_t>(i)] = RGB(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
  bitmap->SetColorTable(ramp);
}

bool HasGrayColorTable(TBitmap* bitmap) {
  if (!bitmap) return true;
  const auto& table = bitmap->ColorTable();
  for (size_t i = 0; i < table.size(); ++i) {
    const auto v = static_cast<uint8_t>(i);
    // The top byte is masked off. Entry i must be exactly level i, so a shorter ramp, or an empty
    // table, still passes.
    if ((table[i] & 0xFFFFFF) != RGB(v, v, v)) return false;
  }
  return true;
}

void CopyColorTableToPalette(TBitmap* bitmap, TIEBitmap* target) {
  if (!bitmap || !target || bitmap->PixelFormat() != pf8bit || target->PixelFormat() != ie8p) return;
  const auto& table = bitmap->ColorTable();
  // At most 256 entries are copied; palette entries beyond the table's size keep their old
  // colours.
  for (size_t i = 0; i < table.size() && i < 256; ++i) {
    target->SetPaletteColor(static_cast<int32_t>(i), TIEColorTriple{GetBValue(table[i]), GetGValue(table[i]), GetRValue(table[i])});
  }
}
