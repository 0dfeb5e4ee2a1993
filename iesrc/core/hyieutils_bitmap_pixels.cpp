// TIEBitmap pixel access: single pixels, the palette, fills and whole-image tests.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/core/hyiedefs.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "platform/rtl/Numbers.h"

using namespace iebitmap_detail;

namespace iebitmap_detail {

// When both bit offsets are multiples of 8, the whole bytes go by memcpy and only the last count
// mod 8 bits go through the loop. For example, sourceBit 16, targetBit 8 and count 20 copy 2 bytes
// from source byte 2 to target byte 1, then 4 single bits from bit 32 to bit 24. Any other offset
// pair copies every bit singly.
void CopyBitRun(const uint8_t* source, uint8_t* target, int64_t sourceBit, int64_t count,
                int64_t targetBit) {
  // Byte-aligned runs on both sides copy whole bytes; the rest goes bit by bit.
  if ((sourceBit & 7) == 0 && (targetBit & 7) == 0) {
    const int64_t whole = count >> 3;
    std::memcpy(target + (targetBit >> 3), source + (sourceBit >> 3), static_cast<size_t>(whole));
    // Both positions move past the copied bytes, so the loop below starts at the first bit that
    // was not yet copied.
    sourceBit += whole * 8;
    targetBit += whole * 8;
    count -= whole * 8;
  }
  // SetBit changes only the one addressed bit, so a target byte that is only partly covered keeps
  // its other bits.
  for (int64_t i = 0; i < count; ++i) {
    SetBit(target, static_cast<int32_t>(targetBit + i), GetBit(source, static_cast<int32_t>(sourceBit + i)));
  }
}

// The weighted sum is divided by 100 in integer arithmetic, so the result is truncated rather than
// rounded.
int32_t GreyOf(int32_t r, int32_t g, int32_t b) {
  return (r * GrayWeightRed + g * GrayWeightGreen + b * GrayWeightBlue) / 100;
}

// ie1g, ieNull and any format not listed give 0, which marks a format that cannot be addressed a
// whole byte per pixel.
int32_t BytesPerPixel(TIEPixelFormat format) {
  switch (format) {
    case ie8p: case ie8g: return 1;
    case ie16g: return 2;
    case ie24RGB: case ieCIELab: return 3;
    case ie32f: case ieCMYK: case ie32RGB: return 4;
    case ieRGB48: return 6;
    default: return 0;
  }
}

}  // namespace iebitmap_detail

namespace {

// Row y as bytes. Neither this nor the pixel accessors below check x or y, so callers must keep
// both inside the bitmap.
uint8_t* Row(TIEBitmap* b, int32_t y) { return static_cast<uint8_t*>(b->GetScanLine(y)); }

// Red lands in bits 16..23, green in 8..15 and blue in 0..7. For example (255, 128, 0) packs to
// 0xFF8000.
int32_t Packed(TIEColorTriple t) { return (t.r << 16) | (t.g << 8) | t.b; }

bool IsWhite(TIEColorTriple t) { return t.r == 255 && t.g == 255 && t.b == 255; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Single pixels

uint8_t TIEBitmap::GetPixel8(int32_t x, int32_t y) { return Row(this, y)[x]; }

// full_ is only ever cleared here, never set. Writing 255 leaves it as it was, and SyncFull or
// Fill is what sets it back to true.
void TIEBitmap::SetPixel8(int32_t x, int32_t y, uint8_t value) {
  Row(this, y)[x] = value;
  if (value != 255) full_ = false;
}

// The word sits at byte 2*x. LoadAt goes through memcpy, so the row needs no 2-byte alignment.
uint16_t TIEBitmap::GetPixel16(int32_t x, int32_t y) { return LoadAt<uint16_t>(Row(this, y) + 2 * x); }

void TIEBitmap::SetPixel16(int32_t x, int32_t y, uint16_t value) {
  StoreAt(Row(this, y) + 2 * x, value);
  if (value != 65535) full_ = false;
}

float TIEBitmap::GetPixelFloat(int32_t x, int32_t y) { return LoadAt<float>(Row(this, y) + 4 * x); }

void TIEBitmap::SetPixelFloat(int32_t x, int32_t y, float value) {
  StoreAt(Row(this, y) + 4 * x, value);
  // The negated test is also true for NaN, so a NaN sample clears full_ just like any value below
  // 1.
  if (!(value >= 1)) full_ = false;
}

uint32_t TIEBitmap::GetPixel32(int32_t x, int32_t y) { return LoadAt<uint32_t>(Row(this, y) + 4 * x); }

void TIEBitmap::SetPixel32(int32_t x, int32_t y, uint32_t value) { StoreAt(Row(this, y) + 4 * x, value); }

TIEColorTriple TIEBitmap::GetPixel24(int32_t x, int32_t y) {
  const uint8_t* p = Row(this, y) + 3 * x;
  return TIEColorTriple{p[0], p[1], p[2]};
}

// Bytes are stored blue, green, red: the same order that Fill and FillRowValue write for ie24RGB.
void TIEBitmap::SetPixel24(int32_t x, int32_t y, TIEColorTriple value) {
  uint8_t* p = Row(this, y) + 3 * x;
  p[0] = value.b;
  p[1] = value.g;
  p[2] = value.r;
}

// Points at the pixel's first (blue) byte, so its three bytes can be changed in place.
uint8_t* TIEBitmap::GetPixel24Address(int32_t x, int32_t y) { return Row(this, y) + 3 * x; }

// Three 16-bit words at byte 6*x, read into rgb[0..2] in stored order.
void TIEBitmap::GetPixel48(int32_t x, int32_t y, uint16_t rgb[3]) {
  const uint8_t* p = Row(this, y) + 6 * x;
  for (int i = 0; i < 3; ++i) rgb[i] = LoadAt<uint16_t>(p + 2 * i);
}

void TIEBitmap::SetPixel48(int32_t x, int32_t y, const uint16_t rgb[3]) {
  uint8_t* p = Row(this, y) + 6 * x;
  for (int i = 0; i < 3; ++i) StoreAt(p + 2 * i, rgb[i]);
  // A single channel below 65535 is enough to clear full_.
  if (rgb[0] != 65535 || rgb[1] != 65535 || rgb[2] != 65535) full_ = false;
}

// Pixel x is bit 7 - (x & 7) of byte x >> 3, most significant bit first. For example, x = 10 reads
// byte 1 with mask 0x20.
bool TIEBitmap::GetPixelBit(int32_t x, int32_t y) { return GetBit(Row(this, y), x); }

// A bitmap flagged isAlpha_ holds alpha values in its own 8-bit rows. Any other bitmap reads from
// the channel that GetAlphaChannel returns.
uint8_t TIEBitmap::GetAlpha(int32_t x, int32_t y) {
  if (isAlpha_) return GetPixel8(x, y);
  return GetAlphaChannel()->GetPixel8(x, y);
}

void TIEBitmap::SetAlpha(int32_t x, int32_t y, uint8_t value) {
  if (isAlpha_) {
    SetPixel8(x, y, value);
    return;
  }
  TIEBitmap* alpha = GetAlphaChannel();
  alpha->SetPixel8(x, y, value);
  // A value below 255 marks both the channel and the image it belongs to as not full.
  if (value != 255) {
    alpha->full_ = false;
    full_ = false;
  }
}

// Entries are 3 bytes each. A missing palette or an index outside 0..paletteLength-1 gives a
// default-constructed triple.
TIEColorTriple TIEBitmap::PaletteEntry(int32_t index) const {
  if (!d_.palette || index < 0 || index >= d_.paletteLength) return {};
  const uint8_t* e = d_.palette.get() + 3 * index;
  return TIEColorTriple{e[0], e[1], e[2]};
}

// ---------------------------------------------------------------------------------------------
// Palette

TIEColorTriple TIEBitmap::GetPaletteColor(int32_t index) { return PaletteEntry(index); }

// An out-of-range index changes nothing. When the pixels are held in a TBitmap, the change is
// pushed into its colour table at once.
void TIEBitmap::SetPaletteColor(int32_t index, TIEColorTriple color) {
  if (!d_.palette || index < 0 || index >= d_.paletteLength) return;
  uint8_t* e = d_.palette.get() + 3 * index;
  e[0] = color.b;
  e[1] = color.g;
  e[2] = color.r;
  if (d_.location == ieTBitmap) UpdateTBitmapPalette();
}

// Skipped when there is no TBitmap, no palette, or the TBitmap has no colour table (PaletteSize
// 0). Otherwise every entry is converted with RGB and the whole table is handed over in one call.
void TIEBitmap::UpdateTBitmapPalette() {
  if (!d_.vcl || !d_.palette || d_.vcl->PaletteSize() == 0) return;
  std::vector<TColor> colors(static_cast<size_t>(d_.paletteLength));
  for (int32_t i = 0; i < d_.paletteLength; ++i) {
    const TIEColorTriple t = PaletteEntry(i);
    colors[static_cast<size_t>(i)] = RGB(t.r, t.g, t.b);
  }
  d_.vcl->SetColorTable(colors);
}

// Only another TIEBitmap receives the palette. The target's palette is always dropped and its
// PaletteUsed reset to 256, even when this bitmap has no palette to give.
void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* target) {
  auto* t = dynamic_cast<TIEBitmap*>(target);
  if (!t || t == this) return;
  t->d_.palette.reset();
  t->d_.paletteLength = 0;
  t->PaletteUsed = 256;
  if (d_.paletteLength > 0 && d_.palette) {
    // A zeroed block of 4 bytes per entry is allocated, and the first 3 * paletteLength bytes
    // receive the entries.
    t->d_.palette.reset(new uint8_t[static_cast<size_t>(d_.paletteLength) * 4]());
    std::memcpy(t->d_.palette.get(), d_.palette.get(), static_cast<size_t>(d_.paletteLength) * 3);
    t->d_.paletteLength = d_.paletteLength;
    t->PaletteUsed = PaletteUsed;
    if (t->d_.location == ieTBitmap) t->UpdateTBitmapPalette();
  }
}

// ---------------------------------------------------------------------------------------------
// Fills

void TIEBitmap::Fill(double value) {
  // Nothing is written to an empty bitmap or one in format ieNull.
  if (IsEmpty() || d_.format == ieNull) return;
  // The integer part serves as grey level, bit value or TColor. Only ie32f uses the unrounded
  // double.
  const int64_t v = Trunc(value);
  const TIEColorTriple t = IEColorToTriple(static_cast<TColor>(v));
  // One zero-initialised row is built once and then copied to every row, so any bytes a case does
  // not write stay 0.
  std::vector<uint8_t> pattern(static_cast<size_t>(d_.rowLen), 0);
  uint8_t* p = pattern.data();
  const int32_t w = d_.width;
  bool full = false;
  switch (d_.format) {
    case ie1g:
      std::fill(pattern.begin(), pattern.end(), v != 0 ? 255 : 0);
      full = v != 0;
      break;
    case ie8p: case ie8g:
      std::fill(pattern.begin(), pattern.end(), static_cast<uint8_t>(v));
      full = v == 255;
      break;
    case ie16g:
      // Only whole words are stored; an odd last byte of the row stays 0.
      for (int32_t i = 0; i + 1 < d_.rowLen; i += 2) StoreAt(p + i, static_cast<uint16_t>(v));
      full = v == 65535;
      break;
    case ie24RGB:
      // Byte i takes blue, green or red as i % 3 is 0, 1 or 2, so the row runs b, g, r, b, g, r
      // and so on.
      for (int32_t i = 0; i < d_.rowLen; ++i) p[i] = (i % 3 == 0) ? t.b : (i % 3 == 1 ? t.g : t.r);
      full = IsWhite(t);
      break;
    case ie32f:
      // Only the first width floats are set, and full_ becomes true only for exactly 1.
      for (int32_t x = 0; x < w; ++x) StoreAt(p + 4 * x, static_cast<float>(value));
      full = value == 1;
      break;
    case ieCMYK: {
      uint8_t cmyk[4];
      RGBToCMYK(t, cmyk);
      for (int32_t x = 0; x < w; ++x) std::memcpy(p + 4 * x, cmyk, 4);
      full = IsWhite(t);
      break;
    }
    case ieRGB48:
      for (int32_t x = 0; x < w; ++x) {
        // Multiplying by 257 spreads 0..255 over 0..65535. For example 255 * 257 = 65535 and 128 *
        // 257 = 32896.
        StoreAt(p + 6 * x, static_cast<uint16_t>(t.r * 257));
        StoreAt(p + 6 * x + 2, static_cast<uint16_t>(t.g * 257));
        StoreAt(p + 6 * x + 4, static_cast<uint16_t>(t.b * 257));
      }
      full = IsWhite(t);
      break;
    case ieCIELab:
      for (int32_t x = 0; x < w; ++x) RGBToCIELab(Packed(t), p + 3 * x);
      full = IsWhite(t);
      break;
    case ie32RGB: {
      // The fourth bytes are kept, so the rows must be read first.
      for (int32_t y = 0; y < d_.height; ++y) {
        uint8_t* row = Row(this, y);
        for (int32_t x = 0; x < w; ++x) {
          row[4 * x] = t.b;
          row[4 * x + 1] = t.g;
          row[4 * x + 2] = t.r;
        }
      }
      FlushWorkingRow();
      // The return skips the pattern copy below, which would overwrite the kept fourth bytes.
      // full_ is set directly from the colour.
      full_ = IsWhite(t);
      return;
    }
    default: return;
  }
  // A pattern of one byte over one block of rows is a single memset: a picture of millions of
  // short rows (a run-length file's empty picture) costs no row-by-row work.
  if (d_.location == ieMemory && d_.aligned &&
      std::all_of(pattern.begin(), pattern.end(), [&](uint8_t b) { return b == pattern[0]; })) {
    // This qualifies, for example, for ie8g or for ie24RGB grey (128, 128, 128) on rows without
    // padding. Formats whose padding bytes stay 0 qualify only when the fill bytes are 0 as well.
    std::memset(d_.aligned, pattern[0], static_cast<size_t>(d_.rowLen) * static_cast<size_t>(d_.height));
    full_ = full;
    return;
  }
  // The copy replaces every byte of each row, so the rows run in iedWrite mode, and the caller's
  // mode is restored afterwards.
  const uint8_t mode = access_;
  access_ = iedWrite;
  for (int32_t y = 0; y < d_.height; ++y) std::memcpy(Row(this, y), p, static_cast<size_t>(d_.rowLen));
  FlushWorkingRow();
  access_ = mode;
  full_ = full;
}

// Fills pixels x1..x2 inclusive of one row without clipping and without touching full_. For
// example, ie8g with x1 = 2 and x2 = 5 sets 4 bytes from row + 2. With truncated, ie32f also gets
// the integer part.
void TIEBitmap::FillRowValue(uint8_t* row, int32_t x1, int32_t x2, double value, bool truncated) {
  const int64_t v = Trunc(value);
  const double real = truncated ? static_cast<double>(v) : value;
  const TIEColorTriple t = IEColorToTriple(static_cast<TColor>(v));
  switch (d_.format) {
    case ie1g:
      // Per-bit writes keep the bits of pixels outside x1..x2 in the shared bytes.
      for (int32_t x = x1; x <= x2; ++x) SetBit(row, x, v != 0);
      break;
    case ie8p: case ie8g:
      std::memset(row + x1, static_cast<uint8_t>(v), static_cast<size_t>(x2 - x1 + 1));
      break;
    case ie16g:
      for (int32_t x = x1; x <= x2; ++x) StoreAt(row + 2 * x, static_cast<uint16_t>(v));
      break;
    case ie24RGB:
      for (int32_t x = x1; x <= x2; ++x) {
        row[3 * x] = t.b;
        row[3 * x + 1] = t.g;
        row[3 * x + 2] = t.r;
      }
      break;
    case ie32f:
      for (int32_t x = x1; x <= x2; ++x) StoreAt(row + 4 * x, static_cast<float>(real));
      break;
    case ieCMYK: {
      uint8_t cmyk[4];
      RGBToCMYK(t, cmyk);
      for (int32_t x = x1; x <= x2; ++x) std::memcpy(row + 4 * x, cmyk, 4);
      break;
    }
    case ieRGB48:
      for (int32_t x = x1; x <= x2; ++x) {
        StoreAt(row + 6 * x, static_cast<uint16_t>(t.r * 257));
        StoreAt(row + 6 * x + 2, static_cast<uint16_t>(t.g * 257));
        StoreAt(row + 6 * x + 4, static_cast<uint16_t>(t.b * 257));
      }
      break;
    case ieCIELab:
      for (int32_t x = x1; x <= x2; ++x) RGBToCIELab(Packed(t), row + 3 * x);
      break;
    case ie32RGB:
      // The fourth byte of each pixel is left as it was, as in Fill.
      for (int32_t x = x1; x <= x2; ++x) {
        row[4 * x] = t.b;
        row[4 * x + 1] = t.g;
        row[4 * x + 2] = t.r;
      }
      break;
    default: break;
  }
}

// The corners are inclusive and clipped to the image. For example, (-5, -5, 3, 3) on a 10x10 image
// becomes (0, 0, 3, 3), which is 16 pixels. A rectangle wholly outside ends with x2 < x1 or y2 <
// y1 and returns. With truncated passed as true, an ie32f value of 0.7 fills 0.
void TIEBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value) {
  if (IsEmpty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, d_.width - 1);
  y2 = std::min(y2, d_.height - 1);
  if (y2 < y1 || x2 < x1) return;
  for (int32_t y = y1; y <= y2; ++y) FillRowValue(Row(this, y), x1, x2, value, true);
  FlushWorkingRow();
}

// ---------------------------------------------------------------------------------------------
// Whole-image tests

void TIEBitmap::SyncFull() {
  bool full = !IsEmpty();
  // n covers every byte that holds pixel bits, padding excluded. For example, ie1g with width 10
  // gives 2 bytes, and the 6 unused bits of the second byte must be set as well. An empty bitmap
  // is never full, and the scan stops at the first row that fails.
  const int64_t n = (static_cast<int64_t>(d_.width) * d_.bitCount + 7) / 8;
  for (int32_t y = 0; full && y < d_.height; ++y) {
    const uint8_t* row = Row(this, y);
    full = std::all_of(row, row + n, [](uint8_t b) { return b == 255; });
  }
  FlushWorkingRow();
  full_ = full;
}

bool TIEBitmap::IsAllZero() {
  if (IsEmpty()) return true;
  // The same byte span as SyncFull. An empty bitmap counts as all zero.
  const int64_t n = (static_cast<int64_t>(d_.width) * d_.bitCount + 7) / 8;
  bool zero = true;
  for (int32_t y = 0; zero && y < d_.height; ++y) {
    const uint8_t* row = Row(this, y);
    zero = std::all_of(row, row + n, [](uint8_t b) { return b == 0; });
  }
  FlushWorkingRow();
  return zero;
}
