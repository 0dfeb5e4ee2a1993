// The row converters of TIEBitmap's pixel-format conversion and their table, one converter per
// (source, target) pair that has numbers of its own; the other pairs go through ie24RGB.
#include <algorithm>
#include <cstring>

#include "iesrc/core/hyiedefs.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "platform/rtl/Numbers.h"

namespace iebitmap_detail {
namespace {

uint16_t Word(const Job& j, int32_t x) { return LoadAt<uint16_t>(j.s + 2 * x); }
float Real(const Job& j, int32_t x) { return LoadAt<float>(j.s + 4 * x); }
// Word c (0 red, 1 green, 2 blue) of an ieRGB48 pixel.
int32_t Word48(const Job& j, int32_t x, int c) { return LoadAt<uint16_t>(j.s + 6 * x + 2 * c); }

// A real scaled to 0..limit: Trunc(v * limit), clamped (NaN gives 0).
int32_t Scaled(float v, int32_t limit) {
  return static_cast<int32_t>(std::clamp<int64_t>(Trunc(static_cast<double>(v) * limit), 0, limit));
}

// --- The 8-bit grey each source has for ie8g, ie8p and the 1-bit reductions.

int32_t ColourGrey(const Job& j, int32_t x) {
  const TIEColorTriple c = j.source->RowPixelAsRGB(j.s, x);
  return GreyOf(c.r, c.g, c.b);
}
int32_t G8Grey(const Job& j, int32_t x) { return j.s[x]; }
int32_t G16Grey(const Job& j, int32_t x) { return Word(j, x) >> 8; }
int32_t FloatGrey(const Job& j, int32_t x) { return Scaled(Real(j, x), 255); }
int32_t RGB48Grey(const Job& j, int32_t x) {
  return GreyOf(Word48(j, x, 0) >> 8, Word48(j, x, 1) >> 8, Word48(j, x, 2) >> 8);
}

template <int32_t (*Grey)(const Job&, int32_t)>
void GreyTo8(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) j.t[x] = static_cast<uint8_t>(Grey(j, x));
}

// Dither method 0: ordered dither of the grey's top six bits (for ie16g word shr 10). Method 1
// goes through ConvertTo1Bit instead of the row converters.
template <int32_t (*Grey)(const Job&, int32_t)>
void GreyTo1(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) SetBit(j.t, x, OrderedDitherMatrix[x & 7][j.y & 7] < (Grey(j, x) >> 2));
}

// The hot pair of the main road, without the per-pixel format switch, in loops the compiler
// vectorizes (this file is built with loop vectorization; the clones use wider vectors where
// the processor has them).
#if defined(__x86_64__) && defined(__GNUC__)
#define IE_VECTOR_CLONES __attribute__((target_clones("avx2", "ssse3", "default")))
#else
#define IE_VECTOR_CLONES
#endif

// n div 100 = (n * 5243) shr 19 for every n below 43699; a grey sum stays below 65536 when the
// weights add up to at most 257.
IE_VECTOR_CLONES void GreyRow24(const uint8_t* __restrict s, uint8_t* __restrict t, int32_t n, uint16_t r,
                                uint16_t g, uint16_t b) {
  for (int32_t x = 0; x < n; ++x) {
    const auto sum = static_cast<uint16_t>(s[3 * x + 2] * r + s[3 * x + 1] * g + s[3 * x] * b);
    t[x] = static_cast<uint8_t>((static_cast<uint32_t>(sum) * 5243u) >> 19);
  }
}

IE_VECTOR_CLONES void TripleRow8(const uint8_t* __restrict s, uint8_t* __restrict t, int32_t n) {
  for (int32_t x = 0; x < n; ++x) t[3 * x] = t[3 * x + 1] = t[3 * x + 2] = s[x];
}

void C24To8g(const Job& j) {
  const int32_t wr = GrayWeightRed, wg = GrayWeightGreen, wb = GrayWeightBlue;
  if (wr < 0 || wg < 0 || wb < 0 || wr + wg + wb > 171) {
    for (int32_t x = 0; x < j.width; ++x) j.t[x] = static_cast<uint8_t>(ColourGrey(j, x));
    return;
  }
  GreyRow24(j.s, j.t, j.width, static_cast<uint16_t>(wr), static_cast<uint16_t>(wg), static_cast<uint16_t>(wb));
}

void G1To8g(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) j.t[x] = GetBit(j.s, x) ? 255 : 0;
}

void C24To8p(const Job& j) { j.quantizer->MapRow24(j.s, j.t, j.width); }

void G1To8p(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) j.t[x] = GetBit(j.s, x) ? 1 : 0;
}

// --- To ie16g

template <typename F>
void To16(const Job& j, F value) {
  for (int32_t x = 0; x < j.width; ++x) StoreAt<uint16_t>(j.t + 2 * x, static_cast<uint16_t>(value(x)));
}
void G1To16g(const Job& j) { To16(j, [&](int32_t x) { return GetBit(j.s, x) ? 65535 : 0; }); }
void ColourTo16g(const Job& j) {
  To16(j, [&](int32_t x) {
    const TIEColorTriple c = j.source->RowPixelAsRGB(j.s, x);
    return (c.r * 54484 + c.g * 183241 + c.b * 19275) / 1000;
  });
}
void G8To16g(const Job& j) { To16(j, [&](int32_t x) { return j.s[x] * 257; }); }
void FloatTo16g(const Job& j) { To16(j, [&](int32_t x) { return Scaled(Real(j, x), 65535); }); }
void RGB48To16g(const Job& j) {
  To16(j, [&](int32_t x) { return (Word48(j, x, 0) * 212 + Word48(j, x, 1) * 713 + Word48(j, x, 2) * 75) / 1000; });
}

// --- To ie24RGB and ie32RGB

void PutTriple(uint8_t* p, TIEColorTriple c) {
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

// Any source pixel by pixel through its own colour reading; an ie16g source is stretched over
// the target's grey range when it has one.
void AnyTo24(const Job& j) {
  const TIEPixelFormat f = j.source->PixelFormat();
  const bool range = f == ie16g && j.target->WhiteValue != j.target->BlackValue;
  const int64_t k = Trunc(j.target->BlackValue), w = Trunc(j.target->WhiteValue);
  for (int32_t x = 0; x < j.width; ++x) {
    TIEColorTriple c;
    if (range) {
      const int64_t v = std::clamp<int64_t>(Word(j, x), k, std::max(k, w));
      const auto g = static_cast<uint8_t>(std::clamp<int64_t>(
          Trunc((v - k) / (j.target->WhiteValue - j.target->BlackValue) * 255.0), 0, 255));
      c = TIEColorTriple{g, g, g};
    } else {
      c = j.source->RowPixelAsRGB(j.s, x);
    }
    PutTriple(j.t + 3 * x, c);
  }
}

void G8To24(const Job& j) { TripleRow8(j.s, j.t, j.width); }

// ie16g gives its high byte here, whatever the grey range.
void AnyTo32RGB(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) {
    PutTriple(j.t + 4 * x, j.source->RowPixelAsRGB(j.s, x));
    j.t[4 * x + 3] = 255;
  }
}

// --- To ie32f

template <typename F>
void ToFloat(const Job& j, F value) {
  for (int32_t x = 0; x < j.width; ++x) StoreAt<float>(j.t + 4 * x, static_cast<float>(value(x)));
}
void G1ToFloat(const Job& j) { ToFloat(j, [&](int32_t x) { return GetBit(j.s, x) ? 1.0 : 0.0; }); }
void ColourToFloat(const Job& j) {
  ToFloat(j, [&](int32_t x) {
    const TIEColorTriple c = j.source->RowPixelAsRGB(j.s, x);
    return (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255.0;
  });
}
void G8ToFloat(const Job& j) { ToFloat(j, [&](int32_t x) { return j.s[x] / 255.0; }); }
void G16ToFloat(const Job& j) { ToFloat(j, [&](int32_t x) { return Word(j, x) / 65535.0; }); }
void RGB48ToFloat(const Job& j) {
  ToFloat(j, [&](int32_t x) {
    return (0.2126 * Word48(j, x, 0) / 256.0 + 0.7152 * Word48(j, x, 1) / 256.0 + 0.0722 * Word48(j, x, 2) / 256.0) /
           255.0;
  });
}

// --- To ieRGB48 (red word first)

template <typename F>
void To48(const Job& j, F value) {
  for (int32_t x = 0; x < j.width; ++x) {
    uint16_t rgb[3];
    value(x, rgb);
    std::memcpy(j.t + 6 * x, rgb, 6);
  }
}
void Grey48(uint16_t rgb[3], int32_t v) { rgb[0] = rgb[1] = rgb[2] = static_cast<uint16_t>(v); }
void G1To48(const Job& j) { To48(j, [&](int32_t x, uint16_t* rgb) { Grey48(rgb, GetBit(j.s, x) ? 65535 : 0); }); }
void ColourTo48(const Job& j) {
  To48(j, [&](int32_t x, uint16_t* rgb) {
    const TIEColorTriple c = j.source->RowPixelAsRGB(j.s, x);
    rgb[0] = static_cast<uint16_t>(c.r * 257);
    rgb[1] = static_cast<uint16_t>(c.g * 257);
    rgb[2] = static_cast<uint16_t>(c.b * 257);
  });
}
void G8To48(const Job& j) { To48(j, [&](int32_t x, uint16_t* rgb) { Grey48(rgb, j.s[x] * 257); }); }
void G16To48(const Job& j) { To48(j, [&](int32_t x, uint16_t* rgb) { Grey48(rgb, Word(j, x)); }); }
void FloatTo48(const Job& j) { To48(j, [&](int32_t x, uint16_t* rgb) { Grey48(rgb, Scaled(Real(j, x), 65535)); }); }

// --- From ie24RGB to the colour spaces

int32_t Packed24(const uint8_t* p) { return (p[2] << 16) | (p[1] << 8) | p[0]; }

void C24ToCMYK(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) {
    const uint8_t* p = j.s + 3 * x;
    RGBToCMYK(TIEColorTriple{p[0], p[1], p[2]}, j.t + 4 * x);
  }
}

void C24ToLab(const Job& j) {
  for (int32_t x = 0; x < j.width; ++x) RGBToCIELab(Packed24(j.s + 3 * x), j.t + 3 * x);
}

struct ConverterTable {
  RowConverter At[IEPixelFormatCount][IEPixelFormatCount] = {};
  constexpr ConverterTable() {
    for (int from = ie1g; from < IEPixelFormatCount; ++from) {
      At[from][ie24RGB] = AnyTo24;
      At[from][ie32RGB] = AnyTo32RGB;
    }
    At[ie24RGB][ie24RGB] = nullptr;
    At[ie32RGB][ie32RGB] = nullptr;
    At[ie8g][ie24RGB] = G8To24;

    At[ie8p][ie1g] = GreyTo1<ColourGrey>;
    At[ie24RGB][ie1g] = GreyTo1<ColourGrey>;
    At[ie8g][ie1g] = GreyTo1<G8Grey>;
    At[ie16g][ie1g] = GreyTo1<G16Grey>;
    At[ie32f][ie1g] = GreyTo1<FloatGrey>;
    At[ieRGB48][ie1g] = GreyTo1<RGB48Grey>;

    At[ie24RGB][ie8p] = C24To8p;
    At[ie1g][ie8p] = G1To8p;
    At[ie8g][ie8p] = GreyTo8<G8Grey>;
    At[ie16g][ie8p] = GreyTo8<G16Grey>;
    At[ie32f][ie8p] = GreyTo8<FloatGrey>;

    At[ie1g][ie8g] = G1To8g;
    At[ie8p][ie8g] = GreyTo8<ColourGrey>;
    At[ie24RGB][ie8g] = C24To8g;
    At[ie16g][ie8g] = GreyTo8<G16Grey>;
    At[ie32f][ie8g] = GreyTo8<FloatGrey>;
    At[ieRGB48][ie8g] = GreyTo8<RGB48Grey>;

    At[ie1g][ie16g] = G1To16g;
    At[ie8p][ie16g] = ColourTo16g;
    At[ie24RGB][ie16g] = ColourTo16g;
    At[ie8g][ie16g] = G8To16g;
    At[ie32f][ie16g] = FloatTo16g;
    At[ieRGB48][ie16g] = RGB48To16g;

    At[ie1g][ie32f] = G1ToFloat;
    At[ie8p][ie32f] = ColourToFloat;
    At[ie24RGB][ie32f] = ColourToFloat;
    At[ie8g][ie32f] = G8ToFloat;
    At[ie16g][ie32f] = G16ToFloat;
    At[ieRGB48][ie32f] = RGB48ToFloat;

    At[ie24RGB][ieCMYK] = C24ToCMYK;

    At[ie1g][ieRGB48] = G1To48;
    At[ie8p][ieRGB48] = ColourTo48;
    At[ie24RGB][ieRGB48] = ColourTo48;
    At[ie8g][ieRGB48] = G8To48;
    At[ie16g][ieRGB48] = G16To48;
    At[ie32f][ieRGB48] = FloatTo48;

    At[ie24RGB][ieCIELab] = C24ToLab;
  }
};
constexpr ConverterTable kConverters;

}  // namespace

RowConverter FindConverter(TIEPixelFormat from, TIEPixelFormat to, uint8_t ditherMethod) {
  if (from >= IEPixelFormatCount || to >= IEPixelFormatCount) return nullptr;
  // The threshold reduction reads 48-bit pictures as their 24-bit copy.
  if (from == ieRGB48 && to == ie1g && ditherMethod != 0) return nullptr;
  return kConverters.At[from][to];
}

}  // namespace iebitmap_detail
