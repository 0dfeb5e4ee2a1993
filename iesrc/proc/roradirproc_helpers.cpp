// Shared numeric, colour and bit helpers of the processing unit. Codecs, the I/O component, the
// bitmap core and the views rely on their exact results at ties and bounds.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "iesrc/core/hyiedefs.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_resample_private.h"
#include "platform/rtl/Numbers.h"

namespace {

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rounding and comparisons

int32_t CeilToInt(long double x) {
  int64_t r = Trunc(x);
  // The fraction is taken from the value itself, so huge values (no fraction) stay as they are.
  if (x - std::trunc(x) > 0) ++r;
  return ClampToInt32(r);
}

int32_t FloorToInt(long double x) {
  int64_t r = Trunc(x);
  if (x - std::trunc(x) < 0) --r;
  return ClampToInt32(r);
}

double FloatMin(double a, double b) { return a < b ? a : b; }
double FloatMax(double a, double b) { return a > b ? a : b; }
int32_t IntMax(int32_t a, int32_t b) { return b > a ? b : a; }
int32_t IntMin(int32_t a, int32_t b) { return a <= b ? a : b; }

int32_t IntClamp(int32_t v, int32_t low, int32_t high) {
  if (v <= low) return low;
  if (v >= high) return high;
  return v;
}

uint8_t ByteClamp(int32_t v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(v);
}

void SwapInts(int32_t& a, int32_t& b) { std::swap(a, b); }
void SwapBytes(uint8_t& a, uint8_t& b) { std::swap(a, b); }

void OrderCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
}

// ---------------------------------------------------------------------------------------------
// Colours

TCMYK MakeCMYK(uint8_t c, uint8_t m, uint8_t y, uint8_t k) { return TCMYK{c, m, y, k}; }

TIEColorTriple MakeColorTriple(uint8_t red, uint8_t green, uint8_t blue) {
  return TIEColorTriple{blue, green, red};
}

int32_t TripleLuminance(TIEColorTriple color) {
  return (color.r * GrayWeightRed + color.g * GrayWeightGreen + color.b * GrayWeightBlue) / 100;
}

TColor TripleToColor(TIEColorTriple color) { return RGB(color.r, color.g, color.b); }

TIEColorTriple ColorToTriple(TColor color) { return IEColorToTriple(color); }

uint32_t ColorToARGB(TColor color, uint8_t alpha) {
  const TColor rgb = ColorToRGB(color);
  return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(GetRValue(rgb)) << 16) |
         (static_cast<uint32_t>(GetGValue(rgb)) << 8) | GetBValue(rgb);
}

bool SameTriple(TIEColorTriple a, TIEColorTriple b) { return a == b; }

// ---------------------------------------------------------------------------------------------
// Bits and channels

uint8_t GetBit(const uint8_t* row, int32_t n) { return row[n >> 3] & IEBitMask1[n & 7]; }

void SetBit(uint8_t* row, int32_t n, bool value) {
  if (value) {
    row[n >> 3] |= IEBitMask1[n & 7];
  } else {
    row[n >> 3] &= static_cast<uint8_t>(~IEBitMask1[n & 7]);
  }
}

void CopyBitRun(uint8_t* destination, const uint8_t* source, int32_t destinationBitOffset,
                int32_t sourceBytes, int32_t bitCount, int32_t sourceBitOffset) {
  if (bitCount < 1 || destinationBitOffset < 0 || sourceBitOffset < 0) return;
  uint8_t* d = destination + destinationBitOffset / 8;
  const int32_t dbit = destinationBitOffset % 8;
  const int32_t dbytes = static_cast<int32_t>((static_cast<int64_t>(bitCount) + dbit + 7) / 8);
  const uint8_t* s = source + sourceBitOffset / 8;
  const int32_t sbit = sourceBitOffset % 8;
  const int64_t readable = std::max<int64_t>(0, static_cast<int64_t>(sourceBytes) - sourceBitOffset / 8);

  // Bits of the destination's first and last byte that lie outside the run.
  const int32_t endBit = (dbit + bitCount) % 8;
  const uint8_t leadMask = static_cast<uint8_t>(0xFF00u >> dbit);
  const uint8_t trailMask = endBit == 0 ? 0 : static_cast<uint8_t>(0xFFu >> endBit);
  const uint8_t firstKept = d[0];
  const uint8_t lastKept = d[dbytes - 1];

  // Eight bytes of slack so that the shifts below always find a next byte.
  const int64_t wanted = (static_cast<int64_t>(bitCount) + sbit + 7) / 8 + 8;
  std::vector<uint8_t> scratch(static_cast<size_t>(std::max<int64_t>(wanted, dbytes) + 1), 0);
  std::memcpy(scratch.data(), s, static_cast<size_t>(std::min(wanted, readable)));

  if (bitCount % 8 != 0 || sbit != 0 || dbit != 0) {
    if (sbit != 0) {
      for (size_t i = 0; i + 1 < scratch.size(); ++i) {
        scratch[i] = static_cast<uint8_t>((scratch[i] << sbit) | (scratch[i + 1] >> (8 - sbit)));
      }
      scratch.back() = static_cast<uint8_t>(scratch.back() << sbit);
    }
    if (dbit != 0) {
      for (int32_t i = dbytes - 1; i > 0; --i) {
        scratch[static_cast<size_t>(i)] = static_cast<uint8_t>(
            (scratch[static_cast<size_t>(i)] >> dbit) | (scratch[static_cast<size_t>(i) - 1] << (8 - dbit)));
      }
      scratch[0] = static_cast<uint8_t>(scratch[0] >> dbit);
    }
    // With a one-byte run both merges apply to the same byte, which is what they should do.
    scratch[0] = static_cast<uint8_t>((scratch[0] & ~leadMask) | (firstKept & leadMask));
    uint8_t& last = scratch[static_cast<size_t>(dbytes) - 1];
    last = static_cast<uint8_t>((last & ~trailMask) | (lastKept & trailMask));
  }
  std::memcpy(d, scratch.data(), static_cast<size_t>(dbytes));
}

void InvertBytes(uint8_t* buffer, int32_t length) {
  for (int32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

void InvertBitmapBits(TIEBitmap* bitmap) {
  if (!bitmap || bitmap->IsEmpty()) return;
  const int32_t words = bitmap->GetRowLen() / 2;
  for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->GetScanLine(y));
    InvertBytes(row, words * 2);
  }
  bitmap->UnmapRows();
}

namespace {

// Pixels from `in` to `out` with the first and third bytes exchanged; `out` may be `in`.
void SwapRBScalar(uint8_t* out, const uint8_t* in, int32_t count) {
  for (; count > 0; --count, in += 3, out += 3) {
    const uint8_t first = in[0];
    out[1] = in[1];
    out[0] = in[2];
    out[2] = first;
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// 16 pixels (three vectors) a step, loaded before any of them is stored, so `out` may be `in`.
// Each output vector gathers its bytes from its own input vector and the neighbours that a
// pixel straddles.
__attribute__((target("ssse3"))) void SwapRBSsse3(uint8_t* out, const uint8_t* in, int32_t count) {
  // masks[o][i]: where output vector o takes each byte from input vector i (-1: not from it).
  static const auto masks = [] {
    std::array<std::array<std::array<int8_t, 16>, 3>, 3> m{};
    for (int j = 0; j < 48; ++j) {
      const int from = j % 3 == 0 ? j + 2 : j % 3 == 2 ? j - 2 : j;
      for (int i = 0; i < 3; ++i) m[j / 16][i][j % 16] = static_cast<int8_t>(from / 16 == i ? from % 16 : -1);
    }
    return m;
  }();
  const auto mask = [](const std::array<int8_t, 16>& m) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data())); };
  const __m128i m00 = mask(masks[0][0]), m01 = mask(masks[0][1]);
  const __m128i m10 = mask(masks[1][0]), m11 = mask(masks[1][1]), m12 = mask(masks[1][2]);
  const __m128i m21 = mask(masks[2][1]), m22 = mask(masks[2][2]);
  for (; count >= 16; count -= 16, in += 48, out += 48) {
    const auto* v = reinterpret_cast<const __m128i*>(in);
    const __m128i a = _mm_loadu_si128(v), b = _mm_loadu_si128(v + 1), c = _mm_loadu_si128(v + 2);
    auto* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(b, m01)));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(b, m11)),
                                         _mm_shuffle_epi8(c, m12)));
    _mm_storeu_si128(o + 2, _mm_or_si128(_mm_shuffle_epi8(b, m21), _mm_shuffle_epi8(c, m22)));
  }
  SwapRBScalar(out, in, count);
}
#endif

void SwapRBRun(uint8_t* out, const uint8_t* in, int32_t count) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (count >= 16 && resample::UsableVectorLevel() >= resample::VectorLevel::Sse41) return SwapRBSsse3(out, in, count);
#endif
  SwapRBScalar(out, in, count);
}

}  // namespace

void CopySwapRB(void* destination, const void* source, int32_t count) {
  if (count <= 0) return;
  auto* out = static_cast<uint8_t*>(destination);
  const auto* in = static_cast<const uint8_t*>(source);
  const size_t bytes = static_cast<size_t>(count) * 3;
  // Spans that overlap (other than exactly) are moved first and swapped where they lie.
  if (out != in && out < in + bytes && in < out + bytes) {
    std::memmove(out, in, bytes);
    in = out;
  }
  SwapRBRun(out, in, count);
}

void SwapRB(void* buffer, int32_t count) {
  if (count <= 0) return;
  SwapRBRun(static_cast<uint8_t*>(buffer), static_cast<const uint8_t*>(buffer), count);
}

void SwapRB48(void* buffer, int32_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < count; ++i, p += 6) {
    std::swap(p[0], p[4]);
    std::swap(p[1], p[5]);
  }
}

void SwapRBPalette(TIEColorTriple* palette, int32_t count) {
  for (int32_t i = 0; i < count; ++i) std::swap(palette[i].b, palette[i].r);
}
