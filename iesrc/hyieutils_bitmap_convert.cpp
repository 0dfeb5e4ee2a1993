// Pixel-format conversion of TIEBitmap: one row converter per (source, target) pair in a table;
// a pair without its own converter goes through ie24RGB when both legs exist.
#include <algorithm>
#include <cstring>

#include "iesrc/hyiedefs.h"
#include "iesrc/hyieutils.h"
#include "iesrc/hyieutils_bitmap.h"
#include "iesrc/hyieutils_bitmap_private.h"
#include "platform/rtl/Numbers.h"

using namespace iebitmap_detail;

// ---------------------------------------------------------------------------------------------
// Row converters

namespace {

// The 8x8 ordered-dither matrix, indexed [x mod 8][y mod 8].
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// Row context handed to every converter: the two bitmaps, the row's source and target bytes, the
// pixel count, the row index (used for the dither matrix row) and the threshold computed once per
// conversion.
struct Job {
  TIEBitmap* source;
  TIEBitmap* target;
  const uint8_t* s;
  uint8_t* t;
  int32_t width;
  int32_t y;
  int32_t threshold;  // grey level from which a pixel is white (dither method 1)
};
using RowConverter = void (*)(const Job&);

// Reads a value of type T from a byte address that may be unaligned; memcpy avoids the misaligned
// pointer cast.
template <typename T>
T LoadAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Any source to ie24RGB, pixel by pixel through the source's own colour reading.
void AnyTo24(const Job& j) {
  const TIEPixelFormat f = j.source->PixelFormat();
  // The grey-range path applies only to ie16g sources whose target has distinct black and white
  // values; otherwise each pixel goes through RowPixelAsRGB.
  const bool range = f == ie16g && j.target->WhiteValue != j.target->BlackValue;
  const int64_t k = Trunc(j.target->BlackValue), w = Trunc(j.target->WhiteValue);
  for (int32_t x = 0; x < j.width; ++x) {
    TIEColorTriple c;
    if (range) {
      // Samples are clamped into the black-to-white range before scaling, so the result's 0 to 255
      // clamp only guards rounding.
      const int64_t v = std::clamp<int64_t>(LoadAt<uint16_t>(j.s + 2 * x), k, std::max(k, w));
      const auto g = static_cast<uint8_t>(std::clamp<int64_t>(
          Trunc((v - k) / (j.target->WhiteValue - j.target->BlackValue) * 255.0), 0, 255));
      c = TIEColorTriple{g, g, g};
    } else {
      c = j.source->RowPixelAsRGB(j.s, x);
    }
    // Target bytes are written blue, green, red.
    j.t[3 * x] = c.b;
    j.t[3 * x + 1] = c.g;
    j.t[3 * x + 2] = c.r;
  }
}

// Grey of any 1-, 8-bit palette or 24-bit source pixel.
int32_t GreyAt(const Job& j, int32_t x) {
  const TIEColorTriple c = j.source->RowPixelAsRGB(j.s, x);
  return GreyOf(c.r, c.g, c.b);
}

void ColourTo8g(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) j.t[x] = static_cast<uint8_t>(GreyAt(j, x));
}

void G16To8g(const Job& j) {
  // Keeps the high byte of each 16-bit sample: 65535 gives 255 and 255 gives 0.
  for (int32_t x = 0; x < j.width; ++x) j.t[x] = static_cast<uint8_t>(LoadAt<uint16_t>(j.s + 2 * x) >> 8);
}

void G1To8g(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) j.t[x] = GetBit(j.s, x) ? 255 : 0;
}

void G8To16g(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) {
    // Multiplying by 257 copies the byte into both halves, so 0 stays 0, 128 becomes 32896 and 255
    // becomes 65535.
    const auto v = static_cast<uint16_t>(j.s[x] * 257);
    std::memcpy(j.t + 2 * x, &v, 2);
  }
}

// With dither method 0 a pixel is set when its matrix cell is below the grey scaled to 0..63: for
// g = 128, g >> 2 is 32, so only cells holding less than 32 are set. Other methods compare the
// grey with the job's threshold.
void ToBits(const Job& j, int32_t (*grey)(const Job&, int32_t)) {
  const bool ordered = j.target->DefaultDitherMethod() == 0;
  for (int32_t x = 0; x < j.width; ++x) {
    const int32_t g = grey(j, x);
    SetBit(j.t, x, ordered ? kBayer[x & 7][j.y & 7] < (g >> 2) : g >= j.threshold);
  }
}

void ColourTo1g(const Job& j) { ToBits(j, GreyAt); }

void G8To1g(const Job& j) {
  ToBits(j, [](const Job& job, int32_t x) { return static_cast<int32_t>(job.s[x]); });
}

// Writes index 0 or 1, matching the black and white palette entries set up in
// CopyAndConvertFormat.
void G1To8p(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) j.t[x] = GetBit(j.s, x) ? 1 : 0;
}

// The grey value is used directly as the palette index, which matches the grey ramp
// CopyAndConvertFormat writes.
void G8To8p(const Job& j) { std::memcpy(j.t, j.s, static_cast<size_t>(j.width)); }

void C24To32RGB(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) {
    std::memcpy(j.t + 4 * x, j.s + 3 * x, 3);
    // The added fourth byte is set to 255 for every pixel.
    j.t[4 * x + 3] = 255;
  }
}

// The converter of each (source, target) pair, [source][target]; null where the pair goes
// through ie24RGB or is not available yet.
struct ConverterTable {
  RowConverter At[IEPixelFormatCount][IEPixelFormatCount] = {};
  // Built at compile time: each format from ie1g up, other than ie24RGB itself, converts to
  // ie24RGB through AnyTo24, and the direct pairs are added after.
  constexpr ConverterTable() {
    for (int from = ie1g; from < IEPixelFormatCount; ++from) {
      if (from != ie24RGB) At[from][ie24RGB] = AnyTo24;
    }
    At[ie1g][ie8g] = G1To8g;
    At[ie8p][ie8g] = ColourTo8g;
    At[ie24RGB][ie8g] = ColourTo8g;
    At[ie16g][ie8g] = G16To8g;
    At[ie8p][ie1g] = ColourTo1g;
    At[ie24RGB][ie1g] = ColourTo1g;
    At[ie8g][ie1g] = G8To1g;
    At[ie8g][ie16g] = G8To16g;
    At[ie1g][ie8p] = G1To8p;
    At[ie8g][ie8p] = G8To8p;
    At[ie24RGB][ie32RGB] = C24To32RGB;
  }
};
constexpr ConverterTable kConverters;

RowConverter FindConverter(TIEPixelFormat from, TIEPixelFormat to) {
  // Formats past the table give null instead of reading outside it.
  if (from >= IEPixelFormatCount || to >= IEPixelFormatCount) return nullptr;
  return kConverters.At[from][to];
}

bool CanConvert(TIEPixelFormat from, TIEPixelFormat to) {
  // A pair is convertible directly or in two legs; ie16g to ie1g, for example, has no entry but
  // goes ie16g to ie24RGB through AnyTo24, then ie24RGB to ie1g through ColourTo1g.
  return from == to || FindConverter(from, to) ||
         (FindConverter(from, ie24RGB) && FindConverter(ie24RGB, to));
}

}  // namespace

TIEColorTriple TIEBitmap::RowPixelAsRGB(const uint8_t* row, int32_t x) const {
  switch (d_.format) {
    case ie1g: {
      const uint8_t v = GetBit(row, x) ? 255 : 0;
      return TIEColorTriple{v, v, v};
    }
    case ie8p: return PaletteEntry(row[x]);
    case ie8g: return TIEColorTriple{row[x], row[x], row[x]};
    case ie16g: {
      const auto v = static_cast<uint8_t>(LoadAt<uint16_t>(row + 2 * x) >> 8);
      return TIEColorTriple{v, v, v};
    }
    case ie24RGB: return TIEColorTriple{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case ie32RGB: return TIEColorTriple{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    case ie32f: {
      // Float samples are scaled by 255 and clamped, so values below 0 give 0 and values above 1
      // give 255.
      const auto v = static_cast<uint8_t>(std::clamp<int64_t>(Trunc(LoadAt<float>(row + 4 * x) * 255.0), 0, 255));
      return TIEColorTriple{v, v, v};
    }
    case ieCMYK: return IECMYKToRGB(row + 4 * x);
    case ieRGB48: {
      const uint8_t* p = row + 6 * x;
      // Uses the high byte of each 16-bit sample, with the sample at offset 4 given first.
      return TIEColorTriple{static_cast<uint8_t>(LoadAt<uint16_t>(p + 4) >> 8),
                            static_cast<uint8_t>(LoadAt<uint16_t>(p + 2) >> 8),
                            static_cast<uint8_t>(LoadAt<uint16_t>(p) >> 8)};
    }
    case ieCIELab: return CIELabToRGB(row + 3 * x);
    // Unknown formats give a value-initialised triple.
    default: return {};
  }
}

TIEColorTriple TIEBitmap::GetPixelAsRGB(int32_t x, int32_t y) {
  return RowPixelAsRGB(static_cast<const uint8_t*>(GetScanLine(y)), x);
}

bool TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
  if (format == GetPixelFormat()) return true;
  return ConvertToPixelFormat(format);
}

bool TIEBitmap::ConvertToPixelFormat(TIEPixelFormat format) {
  // Refreshes this bitmap's state from its TBitmap first, so the format compared next is current.
  UpdateFromTBitmap();
  if (format == d_.format) return true;
  if (format == ieNull || format >= IEPixelFormatCount) return false;
  // An empty bitmap has no pixels to convert, so only the format is relabelled.
  if (IsEmpty()) {
    d_.format = format;
    return true;
  }
  if (d_.location == ieTBitmap) {
    // A request for ie16g is converted to ie8g on this path.
    const TIEPixelFormat f = format == ie16g ? ie8g : format;
    if (!IsVclFormat(f) || !CanConvert(d_.format, f)) return false;
    // Converted in memory, then copied back into a TBitmap of the new depth.
    TIEBitmap work;
    work.d_.location = ieMemory;
    work.MinFileSize = INT64_MAX;
    // The dither method and black and white values are copied so the working bitmap converts
    // exactly as this one would.
    work.d_.ditherMethod = d_.ditherMethod;
    work.BlackValue = BlackValue;
    work.WhiteValue = WhiteValue;
    if (!work.Allocate(d_.width, d_.height, d_.format)) return false;
    work.CopyRowsFrom(this);
    CopyPaletteTo(&work);
    // The working bitmap is held in memory, so this recursive call takes the in-memory path below.
    if (!work.ConvertToPixelFormat(f) || !AssignToVcl(&work)) return false;
    CopyRowsFrom(&work);
    work.CopyPaletteTo(this);
    full_ = false;
    return true;
  }
  if (!CanConvert(d_.format, format)) return false;
  TIEBitmap old;
  // The current pixels move into old, leaving this bitmap free to allocate storage in the new
  // format.
  MoveDataTo(&old);
  if (!Allocate(old.d_.width, old.d_.height, format) || !CopyAndConvertFormat(&old)) {
    // Storage for the new format, or for the step through ie24RGB, could not be had.
    old.MoveDataTo(this);
    return false;
  }
  return true;
}

bool TIEBitmap::CopyAndConvertFormat(TIEBitmap* source) {
  // The target must already be allocated, in memory, with the wanted format and the source's size.
  if (!source || d_.location == ieTBitmap) return false;
  source->UpdateFromTBitmap();
  if (source->d_.width != d_.width || source->d_.height != d_.height) return false;
  const TIEPixelFormat to = d_.format;
  if (source->d_.format != to) {
    RowConverter convert = FindConverter(source->d_.format, to);
    if (!convert) {
      if (!FindConverter(source->d_.format, ie24RGB) || !FindConverter(ie24RGB, to)) return false;
      // The two-leg route converts the source itself to ie24RGB, so the caller's source bitmap
      // changes format.
      if (!source->ConvertToPixelFormat(ie24RGB)) return false;
      convert = FindConverter(ie24RGB, to);
    }
    if (to == ie8p && d_.palette) {
      // Grey sources index a grey ramp; 1-bit ones black and white.
      for (int32_t i = 0; i < 256; ++i) {
        // For an ie1g source only entry 1 is white and every other entry is black; other grey
        // sources get entry i equal to grey i.
        const auto v = static_cast<uint8_t>(source->d_.format == ie1g ? (i == 1 ? 255 : 0) : i);
        std::memset(d_.palette.get() + 3 * i, v, 3);
      }
    }
    int32_t threshold = 0;
    if (to == ie1g && d_.ditherMethod != 0) {
      // The grey of the image's mean colour.
      int64_t sum[3] = {0, 0, 0};
      for (int32_t y = 0; y < d_.height; ++y) {
        const auto* s = static_cast<const uint8_t*>(source->GetScanLine(y));
        for (int32_t x = 0; x < d_.width; ++x) {
          const TIEColorTriple c = source->RowPixelAsRGB(s, x);
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
        }
      }
      // Channel means use integer division: one black and one white pixel give sums of 255 over n
      // = 2, so each mean is 127.
      const int64_t n = static_cast<int64_t>(d_.width) * d_.height;
      threshold = GreyOf(static_cast<int32_t>(sum[0] / n), static_cast<int32_t>(sum[1] / n),
                         static_cast<int32_t>(sum[2] / n));
    }
    // The access modes are forced to read and write while the rows are converted, then restored
    // after the working rows are flushed.
    const uint8_t sourceMode = source->access_, ownMode = access_;
    source->access_ = iedRead;
    access_ = iedWrite;
    for (int32_t y = 0; y < d_.height; ++y) {
      const auto* s = static_cast<const uint8_t*>(source->GetScanLine(y));
      auto* t = static_cast<uint8_t*>(GetScanLine(y));
      // Each target row starts zeroed, including bytes past the last pixel, before the converter
      // writes into it.
      std::memset(t, 0, static_cast<size_t>(d_.rowLen));
      convert(Job{source, this, s, t, d_.width, y, threshold});
    }
    source->FlushWorkingRow();
    FlushWorkingRow();
    source->access_ = sourceMode;
    access_ = ownMode;
  }
  // The alpha channel is moved, not copied, so the source is left without one.
  d_.alpha = std::move(source->d_.alpha);
  return true;
}
