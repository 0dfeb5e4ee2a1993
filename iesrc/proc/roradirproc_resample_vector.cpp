// The 8-bit kernel passes in SSE4.1 and AVX2, chosen at run time, giving the scalar bytes.
//
// Sums: weights fit 16 bits, so pmaddwd adds two weight x sample products into a 32-bit lane;
// the caller keeps to lists whose absolute weights times 255 stay below 2^31, so every partial
// sum fits and the order of additions does not matter.
// Division: for 0 <= t <= 255 * s and 1 <= s <= 8192, (int)((t + 0.5f) * (1.0f / s)) equals
// t / s (checked for every such pair; the first sum where it fails is 25796). Totals below 0
// give 0 and totals from 255 * s give 255 in the scalar form too, so they are clamped first.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "iesrc/proc/roradirproc_resample_private.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RS_X86 1
#define RS_SSE41 __attribute__((target("sse4.1")))
#define RS_AVX2 __attribute__((target("avx2")))
#define RS_SSE41_INLINE inline __attribute__((always_inline, target("sse4.1")))
// The loops over channels and source vectors are short and fixed: unrolled, their accumulators
// stay in registers.
#define RS_UNROLL _Pragma("GCC unroll 4")
#endif

namespace resample {

namespace {

std::atomic<int32_t> ceiling{static_cast<int32_t>(VectorLevel::Avx2)};

VectorLevel MachineVectorLevel() {
#ifdef RS_X86
  static const VectorLevel level = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return VectorLevel::Avx2;
    if (__builtin_cpu_supports("sse4.1")) return VectorLevel::Sse41;
    return VectorLevel::Scalar;
  }();
  return level;
#else
  return VectorLevel::Scalar;
#endif
}

// The scalar form's division, for the samples past the last whole vector.
uint8_t Quotient(int32_t total, int32_t sum) {
  const int32_t v = total / sum;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

#ifdef RS_X86

RS_SSE41_INLINE __m128i Quotients(__m128i total, __m128i limit, __m128 reciprocal) {
  const __m128i t = _mm_min_epi32(_mm_max_epi32(total, _mm_setzero_si128()), limit);
  return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(t), _mm_set1_ps(0.5f)), reciprocal));
}

RS_AVX2 inline __m256i Quotients(__m256i total, __m256i limit, __m256 reciprocal) {
  const __m256i t = _mm256_min_epi32(_mm256_max_epi32(total, _mm256_setzero_si256()), limit);
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(t), _mm256_set1_ps(0.5f)), reciprocal));
}

// pshufb masks taking channel c of 16 three-byte pixels out of their k-th 16 bytes.
struct ThreeByteMasks {
  alignas(16) int8_t m[3][3][16];
  constexpr ThreeByteMasks() : m{} {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 3; ++k) {
        for (int d = 0; d < 16; ++d) {
          const int at = 3 * d + c - 16 * k;
          m[c][k][d] = static_cast<int8_t>(at >= 0 && at < 16 ? at : -128);
        }
      }
    }
  }
};
constexpr ThreeByteMasks kThree;

RS_SSE41_INLINE void StoreWidened(int16_t* to, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_cvtepu8_epi16(bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
}

// One 16-bit plane per channel of the mirrored, padded source row, `stride` apart, with zeros
// after the end for the last chunk's unused lanes.
template <int C>
RS_SSE41 void FillPlanes(const uint8_t* src, const DenseTaps& taps, int16_t* planes, size_t stride) {
  const int32_t len = static_cast<int32_t>(taps.mirror.size());
  const int32_t* mirror = taps.mirror.data();
  int32_t p = 0;
  auto scalar = [&](int32_t end) {
    for (; p < end; ++p) {
      const uint8_t* s = src + static_cast<size_t>(mirror[p]) * C;
      RS_UNROLL
      for (int c = 0; c < C; ++c) planes[c * stride + static_cast<size_t>(p)] = s[c];
    }
  };
  scalar(taps.padLeft);
  // The unmirrored stretch (where position p holds source position p - padLeft), 16 pixels at a
  // time; past the source's end the mirror gives smaller positions.
  for (; p + 16 <= len && mirror[p + 15] == p + 15 - taps.padLeft; p += 16) {
    const uint8_t* s = src + static_cast<size_t>(p - taps.padLeft) * C;
    if constexpr (C == 1) {
      StoreWidened(planes + p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    } else if constexpr (C == 3) {
      __m128i v[3];
      RS_UNROLL
      for (int k = 0; k < 3; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
      RS_UNROLL
      for (int c = 0; c < 3; ++c) {
        __m128i r = _mm_setzero_si128();
        RS_UNROLL
        for (int k = 0; k < 3; ++k) r = _mm_or_si128(r, _mm_shuffle_epi8(v[k], _mm_load_si128(reinterpret_cast<const __m128i*>(kThree.m[c][k]))));
        StoreWidened(planes + c * stride + p, r);
      }
    } else {
      const __m128i gather = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
      __m128i v[4];
      RS_UNROLL
      for (int k = 0; k < 4; ++k) v[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k)), gather);
      const __m128i lo01 = _mm_unpacklo_epi32(v[0], v[1]), lo23 = _mm_unpacklo_epi32(v[2], v[3]);
      const __m128i hi01 = _mm_unpackhi_epi32(v[0], v[1]), hi23 = _mm_unpackhi_epi32(v[2], v[3]);
      StoreWidened(planes + p, _mm_unpacklo_epi64(lo01, lo23));
      StoreWidened(planes + stride + p, _mm_unpackhi_epi64(lo01, lo23));
      StoreWidened(planes + 2 * stride + p, _mm_unpacklo_epi64(hi01, hi23));
      StoreWidened(planes + 3 * stride + p, _mm_unpackhi_epi64(hi01, hi23));
    }
  }
  scalar(len);
  for (int c = 0; c < C; ++c) std::memset(planes + c * stride + static_cast<size_t>(len), 0, (stride - static_cast<size_t>(len)) * sizeof(int16_t));
}

// The next source row's lines, spread over this row's n destination pixels, so that its fill
// finds them cached.
class NextRowFetch {
 public:
  NextRowFetch(const uint8_t* next, size_t nextBytes, int32_t n)
      : next_(next), lines_(next ? (nextBytes + 63) / 64 : 0), n_(static_cast<size_t>(n)) {}
  // Lines enough for the first `pixels` destination pixels' share.
  void UpTo(int32_t pixels) {
    for (; fetched_ * n_ < static_cast<size_t>(pixels) * lines_; ++fetched_)
      _mm_prefetch(reinterpret_cast<const char*>(next_ + fetched_ * 64), _MM_HINT_T0);
  }

 private:
  const uint8_t* next_;
  size_t lines_, n_, fetched_ = 0;
};

// The C totals of one destination pixel (lanes to be added) into its C bytes. The last pixel of
// a row writes exactly C bytes; the others may write a fourth that the next one overwrites.
template <int C>
RS_SSE41_INLINE void StorePixel(const __m128i* acc, int32_t limit, float reciprocal, uint8_t* out, bool last) {
  __m128i t;
  if constexpr (C == 1) {
    t = _mm_hadd_epi32(acc[0], acc[0]);
    t = _mm_hadd_epi32(t, t);
  } else if constexpr (C == 3) {
    t = _mm_hadd_epi32(_mm_hadd_epi32(acc[0], acc[1]), _mm_hadd_epi32(acc[2], acc[2]));
  } else {
    t = _mm_hadd_epi32(_mm_hadd_epi32(acc[0], acc[1]), _mm_hadd_epi32(acc[2], acc[3]));
  }
  const __m128i q = Quotients(t, _mm_set1_epi32(limit), _mm_set1_ps(reciprocal));
  const __m128i w = _mm_packus_epi32(q, q);
  const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
  if constexpr (C == 1) {
    out[0] = static_cast<uint8_t>(bytes);
  } else {
    std::memcpy(out, &bytes, C == 3 && last ? 3 : 4);
  }
}

// The C channel totals of destination pixel i, each still spread over the four lanes.
template <int C>
RS_SSE41_INLINE void PixelSums(const DenseTaps& taps, int32_t i, const int16_t* planes, size_t stride, __m128i* acc) {
  const int16_t* w = taps.weight.data() + 8 * static_cast<size_t>(taps.chunk[static_cast<size_t>(i)]);
  const int16_t* s = planes + taps.first[static_cast<size_t>(i)];
  RS_UNROLL
  for (int c = 0; c < C; ++c) acc[c] = _mm_setzero_si128();
  for (int32_t k = taps.chunks[static_cast<size_t>(i)]; k > 0; --k, w += 8, s += 8) {
    const __m128i wv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    RS_UNROLL
    for (int c = 0; c < C; ++c) {
      acc[c] = _mm_add_epi32(acc[c], _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c * stride)), wv));
    }
  }
}

// Lanes a, b, c, d of v.
template <int a, int b, int c, int d>
RS_SSE41_INLINE __m128i Lanes(__m128i v) {
  return _mm_shuffle_epi32(v, a | b << 2 | c << 4 | d << 6);
}

// Four destination pixels at once: their 4 x C totals, pixel by pixel and channel by channel four
// to a vector, divided together (each lane by its own pixel's sum) and stored as 4 x C bytes.
template <int C>
RS_SSE41_INLINE void StoreFour(const DenseTaps& taps, int32_t i, const __m128i* t, uint8_t* out) {
  const __m128i lim = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps.limit.data() + i));
  const __m128i rcp = _mm_castps_si128(_mm_loadu_ps(taps.reciprocal.data() + i));
  __m128i q[C];
  if constexpr (C == 1) {
    q[0] = Quotients(t[0], lim, _mm_castsi128_ps(rcp));
    const __m128i w = _mm_packus_epi32(q[0], q[0]);
    const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
    std::memcpy(out, &bytes, 4);
  } else if constexpr (C == 3) {
    q[0] = Quotients(t[0], Lanes<0, 0, 0, 1>(lim), _mm_castsi128_ps(Lanes<0, 0, 0, 1>(rcp)));
    q[1] = Quotients(t[1], Lanes<1, 1, 2, 2>(lim), _mm_castsi128_ps(Lanes<1, 1, 2, 2>(rcp)));
    q[2] = Quotients(t[2], Lanes<2, 3, 3, 3>(lim), _mm_castsi128_ps(Lanes<2, 3, 3, 3>(rcp)));
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(q[0], q[1]), _mm_packus_epi32(q[2], q[2]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    std::memcpy(out + 8, &last, 4);
  } else {
    for (int p = 0; p < 4; ++p) {
      q[p] = Quotients(t[p], _mm_set1_epi32(taps.limit[static_cast<size_t>(i + p)]),
                       _mm_set1_ps(taps.reciprocal[static_cast<size_t>(i + p)]));
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(q[0], q[1]), _mm_packus_epi32(q[2], q[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  }
}

template <int C>
RS_SSE41 void HorizontalSse41(const uint8_t* src, const DenseTaps& taps, uint8_t* out, int32_t n, int16_t* planes, size_t stride,
                  const uint8_t* next, size_t nextBytes) {
  FillPlanes<C>(src, taps, planes, stride);
  NextRowFetch fetch(next, nextBytes, n);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    fetch.UpTo(i + 4);
    __m128i flat[4 * C];
    RS_UNROLL
    for (int p = 0; p < 4; ++p) PixelSums<C>(taps, i + p, planes, stride, flat + p * C);
    __m128i t[C];
    RS_UNROLL
    for (int k = 0; k < C; ++k) {
      t[k] = _mm_hadd_epi32(_mm_hadd_epi32(flat[4 * k], flat[4 * k + 1]), _mm_hadd_epi32(flat[4 * k + 2], flat[4 * k + 3]));
    }
    StoreFour<C>(taps, i, t, out + static_cast<size_t>(i) * C);
  }
  for (; i < n; ++i) {
    fetch.UpTo(i + 1);
    __m128i acc[C];
    PixelSums<C>(taps, i, planes, stride, acc);
    StorePixel<C>(acc, taps.limit[static_cast<size_t>(i)], taps.reciprocal[static_cast<size_t>(i)], out + static_cast<size_t>(i) * C, i + 1 == n);
  }
}

// The C channel totals of destination pixel i, each still spread over the eight lanes.
template <int C>
RS_AVX2 inline void WideSums(const DenseTaps& taps, int32_t i, const int16_t* planes, size_t stride, __m256i* wide) {
  const int16_t* w = taps.weight.data() + 8 * static_cast<size_t>(taps.chunk[static_cast<size_t>(i)]);
  const int16_t* s = planes + taps.first[static_cast<size_t>(i)];
  int32_t k = taps.chunks[static_cast<size_t>(i)];
  RS_UNROLL
  for (int c = 0; c < C; ++c) wide[c] = _mm256_setzero_si256();
  for (; k >= 2; k -= 2, w += 16, s += 16) {
    const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    RS_UNROLL
    for (int c = 0; c < C; ++c) {
      wide[c] = _mm256_add_epi32(wide[c], _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + c * stride)), wv));
    }
  }
  if (k) {
    // The odd chunk in the low half; the high half's weights are 0.
    const __m256i wv = _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    RS_UNROLL
    for (int c = 0; c < C; ++c) {
      const __m256i sv = _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c * stride)));
      wide[c] = _mm256_add_epi32(wide[c], _mm256_madd_epi16(sv, wv));
    }
  }
}

// The two halves of v added.
RS_AVX2 inline __m128i Fold(__m256i v) { return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); }

// The totals of a, b, c and d, in that order.
RS_AVX2 inline __m128i Totals(__m256i a, __m256i b, __m256i c, __m256i d) {
  return Fold(_mm256_hadd_epi32(_mm256_hadd_epi32(a, b), _mm256_hadd_epi32(c, d)));
}

template <int C>
RS_AVX2 void HorizontalAvx2(const uint8_t* src, const DenseTaps& taps, uint8_t* out, int32_t n, int16_t* planes, size_t stride,
                  const uint8_t* next, size_t nextBytes) {
  FillPlanes<C>(src, taps, planes, stride);
  NextRowFetch fetch(next, nextBytes, n);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    fetch.UpTo(i + 4);
    __m256i flat[4 * C];
    RS_UNROLL
    for (int p = 0; p < 4; ++p) WideSums<C>(taps, i + p, planes, stride, flat + p * C);
    __m128i t[C];
    RS_UNROLL
    for (int k = 0; k < C; ++k) t[k] = Totals(flat[4 * k], flat[4 * k + 1], flat[4 * k + 2], flat[4 * k + 3]);
    StoreFour<C>(taps, i, t, out + static_cast<size_t>(i) * C);
  }
  for (; i < n; ++i) {
    fetch.UpTo(i + 1);
    __m256i wide[C];
    WideSums<C>(taps, i, planes, stride, wide);
    __m128i acc[C];
    RS_UNROLL
    for (int c = 0; c < C; ++c) acc[c] = Fold(wide[c]);
    StorePixel<C>(acc, taps.limit[static_cast<size_t>(i)], taps.reciprocal[static_cast<size_t>(i)], out + static_cast<size_t>(i) * C, i + 1 == n);
  }
}

// Taps of the vertical pass taken two rows at a time; an odd last row is paired with itself at
// weight 0.
struct RowPair {
  const uint8_t* a;
  const uint8_t* b;
  int32_t weights;  // the two 16-bit weights as pmaddwd reads them
};

void PairRows(const uint8_t* const* rows, const int32_t* index, const int32_t* weight, int32_t taps, std::vector<RowPair>& pairs) {
  // Sized once and written in place: a texture cell makes some sixty of these lists.
  pairs.resize(static_cast<size_t>(taps + 1) / 2);
  RowPair* p = pairs.data();
  int32_t t = 0;
  for (; t + 1 < taps; t += 2, ++p) {
    const uint32_t wa = static_cast<uint16_t>(weight[t]), wb = static_cast<uint16_t>(weight[t + 1]);
    *p = {rows[index[t]], rows[index[t + 1]], static_cast<int32_t>(wa | wb << 16)};
  }
  if (t < taps) *p = {rows[index[t]], rows[index[t]], static_cast<int32_t>(static_cast<uint16_t>(weight[t]))};
}

void VerticalTail(const uint8_t* const* rows, const int32_t* index, const int32_t* weight, int32_t taps, int32_t sum,
                  uint8_t* out, int32_t from, int32_t samples) {
  for (int32_t x = from; x < samples; ++x) {
    int32_t total = 0;
    for (int32_t t = 0; t < taps; ++t) total += weight[t] * rows[index[t]][x];
    out[x] = Quotient(total, sum);
  }
}

RS_SSE41 int32_t VerticalSse41(const std::vector<RowPair>& pairs, int32_t limit, float reciprocal, uint8_t* out, int32_t x, int32_t samples) {
  const __m128i lim = _mm_set1_epi32(limit);
  const __m128 rcp = _mm_set1_ps(reciprocal);
  for (; x + 16 <= samples; x += 16) {
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
    for (const RowPair& p : pairs) {
      const __m128i wv = _mm_set1_epi32(p.weights);
      const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.a + x));
      const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.b + x));
      const __m128i alo = _mm_cvtepu8_epi16(ra), blo = _mm_cvtepu8_epi16(rb);
      const __m128i ahi = _mm_unpackhi_epi8(ra, _mm_setzero_si128()), bhi = _mm_unpackhi_epi8(rb, _mm_setzero_si128());
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), wv));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), wv));
      a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), wv));
      a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), wv));
    }
    const __m128i lo = _mm_packus_epi32(Quotients(a0, lim, rcp), Quotients(a1, lim, rcp));
    const __m128i hi = _mm_packus_epi32(Quotients(a2, lim, rcp), Quotients(a3, lim, rcp));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
  }
  return x;
}

RS_AVX2 int32_t VerticalAvx2(const std::vector<RowPair>& pairs, int32_t limit, float reciprocal, uint8_t* out, int32_t x, int32_t samples) {
  const __m256i lim = _mm256_set1_epi32(limit);
  const __m256 rcp = _mm256_set1_ps(reciprocal);
  for (; x + 32 <= samples; x += 32) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (const RowPair& p : pairs) {
      const __m256i wv = _mm256_set1_epi32(p.weights);
      // Lanes hold samples 0-7 | 8-15; the in-lane unpacks and packs below undo each other.
      const __m256i alo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.a + x)));
      const __m256i blo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.b + x)));
      const __m256i ahi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.a + x + 16)));
      const __m256i bhi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.b + x + 16)));
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(alo, blo), wv));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(alo, blo), wv));
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(ahi, bhi), wv));
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(ahi, bhi), wv));
    }
    const __m256i lo = _mm256_packus_epi32(Quotients(a0, lim, rcp), Quotients(a1, lim, rcp));
    const __m256i hi = _mm256_packus_epi32(Quotients(a2, lim, rcp), Quotients(a3, lim, rcp));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
  }
  return VerticalSse41(pairs, limit, reciprocal, out, x, samples);
}

#endif

}  // namespace

VectorLevel UsableVectorLevel() {
  return static_cast<VectorLevel>(std::min(static_cast<int32_t>(MachineVectorLevel()), ceiling.load(std::memory_order_relaxed)));
}

VectorLevel SetVectorCeiling(VectorLevel level) {
  return static_cast<VectorLevel>(ceiling.exchange(static_cast<int32_t>(level)));
}

void HorizontalRowVector(VectorLevel level, int32_t channels, const uint8_t* source, const DenseTaps& taps,
                         uint8_t* out, int32_t outPixels, std::vector<int16_t>& planes, const uint8_t* next,
                         size_t nextBytes) {
#ifdef RS_X86
  const size_t stride = taps.mirror.size() + 16;
  planes.resize(stride * static_cast<size_t>(channels));
  const bool avx2 = level == VectorLevel::Avx2;
  switch (channels) {
    case 1: (avx2 ? HorizontalAvx2<1> : HorizontalSse41<1>)(source, taps, out, outPixels, planes.data(), stride, next, nextBytes); break;
    case 3: (avx2 ? HorizontalAvx2<3> : HorizontalSse41<3>)(source, taps, out, outPixels, planes.data(), stride, next, nextBytes); break;
    case 4: (avx2 ? HorizontalAvx2<4> : HorizontalSse41<4>)(source, taps, out, outPixels, planes.data(), stride, next, nextBytes); break;
    default: break;
  }
#else
  (void)level, (void)channels, (void)source, (void)taps, (void)out, (void)outPixels, (void)planes, (void)next,
      (void)nextBytes;
#endif
}

void VerticalRowVector(VectorLevel level, const uint8_t* const* rows, const int32_t* index, const int32_t* weight,
                       int32_t taps, int32_t sum, int32_t limit, float reciprocal, uint8_t* out, int32_t samples) {
  int32_t x = 0;
#ifdef RS_X86
  thread_local std::vector<RowPair> pairs;
  PairRows(rows, index, weight, taps, pairs);
  x = level == VectorLevel::Avx2 ? VerticalAvx2(pairs, limit, reciprocal, out, 0, samples)
                                 : VerticalSse41(pairs, limit, reciprocal, out, 0, samples);
#else
  (void)level, (void)limit, (void)reciprocal;
#endif
  VerticalTail(rows, index, weight, taps, sum, out, x, samples);
}

}  // namespace resample

namespace resample {

namespace {

#ifdef RS_X86
// Sixteen vectors of 16 bytes, rows into columns.
void Transpose16(const __m128i* r, __m128i* col) {
  __m128i b[16], c[16], d[16];
  for (int i = 0; i < 8; ++i) {
    b[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
    b[i + 8] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
  }
  for (int h = 0; h < 16; h += 8) {
    for (int i = 0; i < 4; ++i) {
      c[h + i] = _mm_unpacklo_epi16(b[h + 2 * i], b[h + 2 * i + 1]);
      c[h + i + 4] = _mm_unpackhi_epi16(b[h + 2 * i], b[h + 2 * i + 1]);
    }
  }
  for (int g = 0; g < 16; g += 4) {
    for (int i = 0; i < 2; ++i) {
      d[g + i] = _mm_unpacklo_epi32(c[g + 2 * i], c[g + 2 * i + 1]);
      d[g + i + 2] = _mm_unpackhi_epi32(c[g + 2 * i], c[g + 2 * i + 1]);
    }
    col[g] = _mm_unpacklo_epi64(d[g], d[g + 1]);
    col[g + 1] = _mm_unpackhi_epi64(d[g], d[g + 1]);
    col[g + 2] = _mm_unpacklo_epi64(d[g + 2], d[g + 3]);
    col[g + 3] = _mm_unpackhi_epi64(d[g + 2], d[g + 3]);
  }
}
#endif

// count rows of `n` bytes (from[y] + k) into n planes of `count` bytes (to + k * stride + y).
void ToPlanes(const uint8_t* const* from, int32_t count, int32_t n, uint8_t* to, size_t stride) {
  int32_t y = 0;
#ifdef RS_X86
  for (; y + 16 <= count; y += 16) {
    for (int32_t k0 = 0; k0 < n; k0 += 16) {
      const int32_t m = std::min(16, n - k0);
      alignas(16) uint8_t block[16][16] = {};
      __m128i r[16], col[16];
      for (int i = 0; i < 16; ++i) {
        std::memcpy(block[i], from[y + i] + k0, static_cast<size_t>(m));
        r[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block[i]));
      }
      Transpose16(r, col);
      for (int k = 0; k < m; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + static_cast<size_t>(k0 + k) * stride + y), col[k]);
    }
  }
#endif
  for (; y < count; ++y)
    for (int32_t k = 0; k < n; ++k) to[static_cast<size_t>(k) * stride + static_cast<size_t>(y)] = from[y][k];
}

// The other way: n planes of `count` bytes into count rows of n bytes.
void FromPlanes(const uint8_t* from, size_t stride, int32_t count, int32_t n, uint8_t* to, size_t rowBytes) {
  int32_t y = 0;
#ifdef RS_X86
  for (; y + 16 <= count; y += 16) {
    for (int32_t k0 = 0; k0 < n; k0 += 16) {
      const int32_t m = std::min(16, n - k0);
      __m128i r[16], col[16];
      for (int k = 0; k < 16; ++k)
        r[k] = k < m ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + static_cast<size_t>(k0 + k) * stride + y))
                     : _mm_setzero_si128();
      Transpose16(r, col);
      for (int i = 0; i < 16; ++i) {
        alignas(16) uint8_t row[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(row), col[i]);
        std::memcpy(to + static_cast<size_t>(y + i) * rowBytes + k0, row, static_cast<size_t>(m));
      }
    }
  }
#endif
  for (; y < count; ++y)
    for (int32_t k = 0; k < n; ++k) to[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(k)] = from[static_cast<size_t>(k) * stride + static_cast<size_t>(y)];
}

}  // namespace

void HorizontalColumnsVector(VectorLevel level, int32_t channels, const uint8_t* const* source, int32_t W, int32_t H,
                             const Contributors& cols, const DenseTaps& division, uint8_t* out, int32_t w) {
  // Sample k of every row side by side (column planes), then each destination sample's plane
  // as the vertical pass's weighted sum of column planes, then back into rows.
  const int32_t in = W * channels, samples = w * channels;
  const size_t h = static_cast<size_t>(H);
  thread_local std::vector<uint8_t> planes, sums;
  thread_local std::vector<const uint8_t*> columns;
  planes.resize(static_cast<size_t>(in) * h);
  sums.resize(static_cast<size_t>(samples) * h);
  columns.resize(static_cast<size_t>(in));
  ToPlanes(source, H, in, planes.data(), h);
  for (int32_t c = 0; c < channels; ++c) {
    // Column plane of source pixel x in this channel, as the list's indices address them.
    for (int32_t x = 0; x < W; ++x) columns[static_cast<size_t>(x)] = planes.data() + static_cast<size_t>(x * channels + c) * h;
    for (int32_t i = 0; i < w; ++i) {
      const int32_t b = cols.start[static_cast<size_t>(i)];
      VerticalRowVector(level, columns.data(), cols.index.data() + b, cols.weight.data() + b,
                        cols.start[static_cast<size_t>(i) + 1] - b, static_cast<int32_t>(cols.sum[static_cast<size_t>(i)]),
                        division.limit[static_cast<size_t>(i)], division.reciprocal[static_cast<size_t>(i)],
                        sums.data() + static_cast<size_t>(i * channels + c) * h, H);
    }
  }
  FromPlanes(sums.data(), h, H, samples, out, static_cast<size_t>(samples));
}

}  // namespace resample
