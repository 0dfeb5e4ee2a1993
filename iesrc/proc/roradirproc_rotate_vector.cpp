// The bilinear rotation's inner pixels in AVX2, four at a time, giving the plain loop's bytes:
// the same double operations in the same order (sums, products, floor, clamp, truncation), only
// in lanes.
#include <cstring>

#include "iesrc/proc/roradirproc_rotate_private.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RR_X86 1
// The target attribute lets these functions use AVX2 instructions in a file built without them;
// BilinearRunAvx2 checks the CPU before it calls any of them.
#define RR_AVX2 __attribute__((target("avx2")))
#define RR_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))
#endif

namespace rotate {

#ifdef RR_X86
namespace {

// One byte per pixel: the neighbours by plain loads.
template <int32_t C>
RR_AVX2 int32_t Run(const BilinearRow& r, int32_t k, int32_t count, uint8_t* out) {
  const __m256d csx = _mm256_set1_pd(r.csx), csy = _mm256_set1_pd(r.csy);
  const __m256d rs = _mm256_set1_pd(r.rs), rc = _mm256_set1_pd(r.rc);
  const __m256d lo = _mm256_set1_pd(r.lo), hiX = _mm256_set1_pd(r.hiX), hiY = _mm256_set1_pd(r.hiY);
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
  alignas(16) int32_t px[4], py[4];
  // Laid out channel first, then lane, so the four lanes of one neighbour's channel are one
  // aligned 16-byte load below.
  alignas(16) int32_t v[4][C][4];  // neighbour (top left, top right, bottom left, bottom right), channel, lane
  alignas(16) int32_t result[C][4];
  int32_t done = 0;
  for (; k + 4 <= count; k += 4, done += 4) {
    // Source coordinates of pixels k to k + 3: x is csx + ax[k] - rs and y is csy + ay[k] + rc,
    // added in that order in every lane.
    const __m256d x = _mm256_sub_pd(_mm256_add_pd(csx, _mm256_loadu_pd(r.ax + k)), rs);
    const __m256d y = _mm256_add_pd(_mm256_add_pd(csy, _mm256_loadu_pd(r.ay + k)), rc);
    // A lane is inside when lo <= x < hiX and lo <= y < hiY; ordered compares are false for NaN,
    // so a NaN coordinate counts as outside.
    const __m256d inside = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(x, lo, _CMP_GE_OQ), _mm256_cmp_pd(x, hiX, _CMP_LT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(y, lo, _CMP_GE_OQ), _mm256_cmp_pd(y, hiY, _CMP_LT_OQ)));
    // The run ends at the first group of four with any lane outside, and the returned count covers
    // only the whole groups finished before it, so the caller goes on from k + done.
    if (_mm256_movemask_pd(inside) != 15) break;
    // fx and fy lie in [0, 1); x0 and y0 are already whole, so the truncating conversion gives
    // them exactly.
    const __m256d x0 = _mm256_floor_pd(x), y0 = _mm256_floor_pd(y);
    const __m256d fx = _mm256_sub_pd(x, x0), fy = _mm256_sub_pd(y, y0);
    _mm_store_si128(reinterpret_cast<__m128i*>(px), _mm256_cvttpd_epi32(x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(py), _mm256_cvttpd_epi32(y0));
    for (int32_t l = 0; l < 4; ++l) {
      const size_t offset = static_cast<size_t>(px[l] - r.margin) * C;
      // rows[] and the byte offset both start at coordinate r.margin; the four neighbours are
      // pixels px and px + 1 of rows py and py + 1.
      const uint8_t* a = r.rows[py[l] - r.margin] + offset;
      const uint8_t* b = r.rows[py[l] + 1 - r.margin] + offset;
      for (int32_t c = 0; c < C; ++c) {
        v[0][c][l] = a[c];
        v[1][c][l] = a[C + c];
        v[2][c][l] = b[c];
        v[3][c][l] = b[C + c];
      }
    }
    for (int32_t c = 0; c < C; ++c) {
      const __m256d p00 = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(v[0][c])));
      const __m256d p10 = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(v[1][c])));
      const __m256d p01 = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(v[2][c])));
      const __m256d p11 = _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(v[3][c])));
      // Interpolation along x in each of the two rows, then along y between them: p00 = 10, p10 =
      // 30 and fx = 0.25 give upper = 10 + 20 x 0.25 = 15.
      const __m256d upper = _mm256_add_pd(p00, _mm256_mul_pd(_mm256_sub_pd(p10, p00), fx));
      const __m256d lower = _mm256_add_pd(p01, _mm256_mul_pd(_mm256_sub_pd(p11, p01), fx));
      const __m256d value = _mm256_add_pd(upper, _mm256_mul_pd(_mm256_sub_pd(lower, upper), fy));
      // max(-0, 0) gives 0 where the scalar clamp keeps -0: both truncate to 0.
      const __m256d clamped = _mm256_min_pd(_mm256_max_pd(value, zero), top);
      // The conversion truncates toward zero, so 254.9 becomes 254.
      _mm_store_si128(reinterpret_cast<__m128i*>(result[c]), _mm256_cvttpd_epi32(clamped));
    }
    // Each lane's C channel bytes go to its own pixel, k + l.
    for (int32_t l = 0; l < 4; ++l) {
      for (int32_t c = 0; c < C; ++c) out[static_cast<size_t>(k + l) * C + c] = static_cast<uint8_t>(result[c][l]);
    }
  }
  return done;
}

// The bytes that two shuffles pick from lanes 0, 1 (a) and 2, 3 (b), as doubles.
RR_AVX2_INLINE __m256d Lanes(__m128i a, __m128i b, __m128i pickLow, __m128i pickHigh) {
  return _mm256_cvtepi32_pd(_mm_or_si128(_mm_shuffle_epi8(a, pickLow), _mm_shuffle_epi8(b, pickHigh)));
}

// Three bytes per pixel: each lane's two neighbours in a row come with one 8-byte load, so the
// run stops where that load would pass the row's last pixel; shuffles sort the bytes by
// channel and lane, and the results are packed back into 12 bytes.
RR_AVX2 int32_t Run3(const BilinearRow& r, int32_t k, int32_t count, uint8_t* out) {
  const __m256d csx = _mm256_set1_pd(r.csx), csy = _mm256_set1_pd(r.csy);
  const __m256d rs = _mm256_set1_pd(r.rs), rc = _mm256_set1_pd(r.rc);
  // hiX - 1 here: the 8-byte load at byte 3 x px covers pixel px (bytes 0 to 2), px + 1 (3 to 5)
  // and two bytes of px + 2, so x must stay below the last pixel.
  const __m256d lo = _mm256_set1_pd(r.lo), hiX = _mm256_set1_pd(r.hiX - 1), hiY = _mm256_set1_pd(r.hiY);
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
  // Byte o of lanes 0 and 1 (first register) or 2 and 3 (second) into 32-bit lanes 0, 1 or 2, 3.
  __m128i low[6], high[6];
  // low[o] moves byte o of lane 0's load and byte 8 + o of lane 1's into 32-bit elements 0 and 1,
  // high[o] does the same for lanes 2 and 3 into elements 2 and 3, and -1 zeroes every other byte;
  // o of 0 to 2 is the left neighbour's channel, 3 to 5 the right neighbour's.
  for (int32_t o = 0; o < 6; ++o) {
    low[o] = _mm_setr_epi8(static_cast<char>(o), -1, -1, -1, static_cast<char>(8 + o), -1, -1, -1, -1, -1, -1, -1,
                           -1, -1, -1, -1);
    high[o] = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(o), -1, -1, -1,
                            static_cast<char>(8 + o), -1, -1, -1);
  }
  // After packing, the bytes run channel 0 of lanes 0 to 3, then channel 1, then channel 2;
  // picking 0, 4, 8 and so on puts each lane's three channels together in pixel order.
  const __m128i interleave = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  alignas(16) int32_t px[4], py[4];
  int32_t done = 0;
  for (; k + 4 <= count; k += 4, done += 4) {
    const __m256d x = _mm256_sub_pd(_mm256_add_pd(csx, _mm256_loadu_pd(r.ax + k)), rs);
    const __m256d y = _mm256_add_pd(_mm256_add_pd(csy, _mm256_loadu_pd(r.ay + k)), rc);
    const __m256d inside = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(x, lo, _CMP_GE_OQ), _mm256_cmp_pd(x, hiX, _CMP_LT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(y, lo, _CMP_GE_OQ), _mm256_cmp_pd(y, hiY, _CMP_LT_OQ)));
    if (_mm256_movemask_pd(inside) != 15) break;
    const __m256d x0 = _mm256_floor_pd(x), y0 = _mm256_floor_pd(y);
    const __m256d fx = _mm256_sub_pd(x, x0), fy = _mm256_sub_pd(y, y0);
    _mm_store_si128(reinterpret_cast<__m128i*>(px), _mm256_cvttpd_epi32(x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(py), _mm256_cvttpd_epi32(y0));
    __m128i upperBytes[4], lowerBytes[4];
    for (int32_t l = 0; l < 4; ++l) {
      const size_t offset = static_cast<size_t>(px[l] - r.margin) * 3;
      upperBytes[l] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.rows[py[l] - r.margin] + offset));
      lowerBytes[l] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.rows[py[l] + 1 - r.margin] + offset));
    }
    const __m128i u01 = _mm_unpacklo_epi64(upperBytes[0], upperBytes[1]);
    const __m128i u23 = _mm_unpacklo_epi64(upperBytes[2], upperBytes[3]);
    const __m128i l01 = _mm_unpacklo_epi64(lowerBytes[0], lowerBytes[1]);
    const __m128i l23 = _mm_unpacklo_epi64(lowerBytes[2], lowerBytes[3]);
    __m128i channel[3];
    for (int32_t c = 0; c < 3; ++c) {
      const __m256d p00 = Lanes(u01, u23, low[c], high[c]), p10 = Lanes(u01, u23, low[3 + c], high[3 + c]);
      const __m256d p01 = Lanes(l01, l23, low[c], high[c]), p11 = Lanes(l01, l23, low[3 + c], high[3 + c]);
      const __m256d upper = _mm256_add_pd(p00, _mm256_mul_pd(_mm256_sub_pd(p10, p00), fx));
      const __m256d lower = _mm256_add_pd(p01, _mm256_mul_pd(_mm256_sub_pd(p11, p01), fx));
      const __m256d value = _mm256_add_pd(upper, _mm256_mul_pd(_mm256_sub_pd(lower, upper), fy));
      channel[c] = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(value, zero), top));
    }
    // Values 0 .. 255: the saturating packs keep them.
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(channel[0], channel[1]),
                                           _mm_packus_epi32(channel[2], _mm_setzero_si128()));
    const __m128i pixels = _mm_shuffle_epi8(bytes, interleave);
    uint8_t* o = out + static_cast<size_t>(k) * 3;
    // Eight bytes, then bytes 8 to 11 with a 4-byte copy: exactly 12 bytes, so nothing after pixel
    // k + 3 is written.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), pixels);
    const int32_t last = _mm_extract_epi32(pixels, 2);
    std::memcpy(o + 8, &last, 4);
  }
  return done;
}

}  // namespace

int32_t BilinearRunAvx2(const BilinearRow& row, int32_t channels, int32_t k, int32_t count, uint8_t* out) {
  // Without AVX2 no pixel is done here and the caller's loop takes the whole row; any channel
  // count other than 3 takes the one-byte path.
  if (!__builtin_cpu_supports("avx2")) return 0;
  return channels == 3 ? Run3(row, k, count, out) : Run<1>(row, k, count, out);
}

#else

// On other targets no pixel is done here either.
int32_t BilinearRunAvx2(const BilinearRow&, int32_t, int32_t, int32_t, uint8_t*) { return 0; }

#endif

}  // namespace rotate
