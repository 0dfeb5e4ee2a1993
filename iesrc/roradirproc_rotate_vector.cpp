// The bilinear rotation's inner pixels in AVX2, four at a time, giving the plain loop's bytes:
// the same double operations in the same order (sums, products, floor, clamp, truncation), only
// in lanes. The pixels are fetched by plain loads; the arithmetic is what the lanes save.
#include <cstring>

#include "iesrc/roradirproc_rotate_private.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RR_X86 1
#define RR_AVX2 __attribute__((target("avx2")))
#endif

namespace rotate {

#ifdef RR_X86
namespace {

template <int32_t C>
RR_AVX2 int32_t Run(const BilinearRow& r, int32_t k, int32_t count, uint8_t* out) {
  const __m256d csx = _mm256_set1_pd(r.csx), csy = _mm256_set1_pd(r.csy);
  const __m256d rs = _mm256_set1_pd(r.rs), rc = _mm256_set1_pd(r.rc);
  const __m256d lo = _mm256_set1_pd(r.lo), hiX = _mm256_set1_pd(r.hiX), hiY = _mm256_set1_pd(r.hiY);
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
  alignas(16) int32_t px[4], py[4];
  alignas(16) int32_t v[4][C][4];  // neighbour (top left, top right, bottom left, bottom right), channel, lane
  alignas(16) int32_t result[C][4];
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
    for (int32_t l = 0; l < 4; ++l) {
      const size_t offset = static_cast<size_t>(px[l] - r.margin) * C;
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
      const __m256d upper = _mm256_add_pd(p00, _mm256_mul_pd(_mm256_sub_pd(p10, p00), fx));
      const __m256d lower = _mm256_add_pd(p01, _mm256_mul_pd(_mm256_sub_pd(p11, p01), fx));
      const __m256d value = _mm256_add_pd(upper, _mm256_mul_pd(_mm256_sub_pd(lower, upper), fy));
      // max(-0, 0) gives 0 where the scalar clamp keeps -0: both truncate to 0.
      const __m256d clamped = _mm256_min_pd(_mm256_max_pd(value, zero), top);
      _mm_store_si128(reinterpret_cast<__m128i*>(result[c]), _mm256_cvttpd_epi32(clamped));
    }
    for (int32_t l = 0; l < 4; ++l) {
      for (int32_t c = 0; c < C; ++c) out[static_cast<size_t>(k + l) * C + c] = static_cast<uint8_t>(result[c][l]);
    }
  }
  return done;
}

}  // namespace

int32_t BilinearRunAvx2(const BilinearRow& row, int32_t channels, int32_t k, int32_t count, uint8_t* out) {
  if (!__builtin_cpu_supports("avx2")) return 0;
  return channels == 3 ? Run<3>(row, k, count, out) : Run<1>(row, k, count, out);
}

#else

int32_t BilinearRunAvx2(const BilinearRow&, int32_t, int32_t, int32_t, uint8_t*) { return 0; }

#endif

}  // namespace rotate
