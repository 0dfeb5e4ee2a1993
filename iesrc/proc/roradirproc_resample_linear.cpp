// The fast linear engines: fixed-point interpolation with 17-bit fractions when enlarging and
// block means when shrinking, for colour, grey and the per-channel formats; 1-bit pictures to
// grey, and the area average of a 1-bit rectangle.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "iesrc/proc/roradirproc_resample_private.h"
#include "platform/rtl/Numbers.h"

namespace {

using namespace resample;

// 2^17; fractions range from 0 to One − 1.
constexpr int64_t One = 131072;  // 17-bit fractions

// Source column (or row) of each destination one, its fraction, and the block it averages when
// shrinking. The blocks partition the source: each ends where the next begins, the last at the
// source's last column.
struct Axis {
  // pos is the source index, frac the distance past it in units of 1/One, and last the inclusive
  // end of the block.
  std::vector<int32_t> pos, frac, last;
};

Axis MakeAxis(int32_t srcSize, int32_t dstSize, double ratio) {
  Axis a;
  a.pos.resize(static_cast<size_t>(dstSize));
  a.frac.resize(static_cast<size_t>(dstSize));
  a.last.resize(static_cast<size_t>(dstSize));
  for (int32_t i = 0; i < dstSize; ++i) {
    // ratio is destination size over source size, so s is where destination i starts in source
    // units. Example src 4, dst 10: i = 3 gives s = 1.2, pos 1, frac Trunc(0.2·131072) = 26214.
    const double s = i / ratio;
    a.pos[static_cast<size_t>(i)] = static_cast<int32_t>(std::clamp<int64_t>(Trunc(s), 0, srcSize - 1));
    a.frac[static_cast<size_t>(i)] = static_cast<int32_t>(Trunc((s - a.pos[static_cast<size_t>(i)]) * One));
  }
  for (int32_t i = 0; i < dstSize; ++i) {
    // Each block runs up to just before the next destination's start. Example src 10, dst 4 (ratio
    // 0.4): pos is 0, 2, 5, 7 and last is 1, 4, 6, 9.
    const int32_t end = i + 1 < dstSize ? a.pos[static_cast<size_t>(i) + 1] - 1 : srcSize - 1;
    // When enlarging, neighbours can share a pos; the max keeps every block at least one sample
    // long.
    a.last[static_cast<size_t>(i)] = std::max(end, a.pos[static_cast<size_t>(i)]);
  }
  return a;
}

// Samples of one channel: Lab's a and b are signed bytes.
template <typename T, bool Lab>
struct Channel {
  using V = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;
  static V Load(const T* p, int32_t c) {
    if constexpr (Lab) {
      // Lab channels 1 and 2 of each three-sample pixel are signed bytes and are read
      // sign-extended.
      if (c % 3 != 0) return static_cast<int8_t>(p[c]);
    }
    return p[c];
  }
  static void Put(T* p, int32_t c, V v) {
    if constexpr (Lab) {
      if (c % 3 != 0) {
        p[c] = static_cast<T>(static_cast<uint8_t>(static_cast<int8_t>(v)));
        return;
      }
    }
    p[c] = static_cast<T>(v);
  }
  static V Lerp(V a, V b, int32_t frac) {
    if constexpr (std::is_floating_point_v<T>) {
      return a + (b - a) * frac / static_cast<double>(One);
    } else {
      // Integer division truncates toward zero, so halfway from 0 to 255 gives 127, and halfway
      // from 255 to 0 gives 255 − 127 = 128.
      return a + (b - a) * frac / One;
    }
  }
};

template <typename T, int32_t C, bool Lab = false>
void FastLinear(const SourceRows& src, int32_t W, int32_t H, DestRows& dst, int32_t w, int32_t h,
                TIEProgressRec* progress) {
  using Ch = Channel<T, Lab>;
  using V = typename Ch::V;
  // An rx above 1 interpolates between neighbouring columns, while 1 or below takes the mean of
  // each block; ry does the same for rows.
  const double rx = static_cast<double>(w) / W, ry = static_cast<double>(h) / H;
  const Axis cols = MakeAxis(W, w, rx), rows = MakeAxis(H, h, ry);
  const size_t samples = static_cast<size_t>(w) * C;
  // The intermediate is w pixels wide and H rows tall, because columns are resampled first for
  // every source row.
  std::vector<T> inter(samples * static_cast<size_t>(H));
  const double step = 100.0 / (H + h + 0.5);
  for (int32_t r = 0; r < H; ++r) {
    const T* s = reinterpret_cast<const T*>(src.Row(r));
    T* o = inter.data() + samples * static_cast<size_t>(r);
    for (int32_t i = 0; i < w; ++i) {
      const int32_t c0 = cols.pos[static_cast<size_t>(i)];
      for (int32_t c = 0; c < C; ++c) {
        V v;
        if (rx > 1) {
          // The last column is paired with itself.
          const int32_t c1 = std::min(c0 + 1, W - 1);
          v = Ch::Lerp(Ch::Load(s + static_cast<size_t>(c0) * C, c), Ch::Load(s + static_cast<size_t>(c1) * C, c),
                       cols.frac[static_cast<size_t>(i)]);
        } else {
          V sum = 0;
          const int32_t last = cols.last[static_cast<size_t>(i)];
          for (int32_t x = c0; x <= last; ++x) sum += Ch::Load(s + static_cast<size_t>(x) * C, c);
          // For integer types the mean truncates.
          v = sum / static_cast<V>(last - c0 + 1);
        }
        Ch::Put(o + static_cast<size_t>(i) * C, c, v);
      }
    }
    Report(progress, Trunc(step * r));
  }
  for (int32_t j = 0; j < h; ++j) {
    T* o = reinterpret_cast<T*>(dst.Row(j));
    const int32_t r0 = rows.pos[static_cast<size_t>(j)];
    if (ry > 1) {
      const T* a = inter.data() + samples * static_cast<size_t>(r0);
      const T* b = inter.data() + samples * static_cast<size_t>(std::min(r0 + 1, H - 1));
      const int32_t f = rows.frac[static_cast<size_t>(j)];
      for (size_t x = 0; x < samples; ++x) {
        const int32_t c = static_cast<int32_t>(x % C);
        // o + x − c and a + x − c point at the pixel's first sample, so Load and Put see channel
        // c.
        Ch::Put(o + x - c, c, Ch::Lerp(Ch::Load(a + x - c, c), Ch::Load(b + x - c, c), f));
      }
    } else {
      const int32_t last = rows.last[static_cast<size_t>(j)];
      for (size_t x = 0; x < samples; ++x) {
        const int32_t c = static_cast<int32_t>(x % C);
        V sum = 0;
        for (int32_t r = r0; r <= last; ++r) sum += Ch::Load(inter.data() + samples * static_cast<size_t>(r) + x - c, c);
        Ch::Put(o + x - c, c, sum / static_cast<V>(last - r0 + 1));
      }
    }
    Report(progress, Trunc(step * (H + j)));
  }
}

// Source and destination of the same size: the rows as they are.
void CopyRows(const SourceRows& src, DestRows& dst, int32_t h, size_t bytes) {
  for (int32_t y = 0; y < h; ++y) std::memcpy(dst.Row(y), src.Row(y), bytes);
}

}  // namespace

void ResampleFastLinear(TIEBitmap* source, TIEBitmap* destination, TIEProgressRec* progress) {
  if (!source || !destination || source == destination || source->IsEmpty()) return;
  const TIEPixelFormat format = source->GetPixelFormat();
  if (format == ie1g || format == ie8p || format == ieNull) return;
  if (!EnsureFormat(destination, format)) return;
  const int32_t W = source->GetWidth(), H = source->GetHeight();
  const int32_t w = destination->GetWidth(), h = destination->GetHeight();
  const SourceRows src(source);
  DestRows dst(destination);
  if (W == w && H == h) {
    // Equal sizes copy each row's bytes (bytes per pixel × w) unchanged.
    CopyRows(src, dst, h, static_cast<size_t>(IEBitsPerPixel[format] / 8) * static_cast<size_t>(w));
    return;
  }
  // Only ie24RGB reports progress.
  TIEProgressRec* p = format == ie24RGB ? progress : nullptr;
  switch (format) {
    case ie8g: FastLinear<uint8_t, 1>(src, W, H, dst, w, h, p); break;
    case ie24RGB: FastLinear<uint8_t, 3>(src, W, H, dst, w, h, p); break;
    case ie32RGB:
    case ieCMYK: FastLinear<uint8_t, 4>(src, W, H, dst, w, h, p); break;
    case ieCIELab: FastLinear<uint8_t, 3, true>(src, W, H, dst, w, h, p); break;
    case ie16g: FastLinear<uint16_t, 1>(src, W, H, dst, w, h, p); break;
    case ieRGB48: FastLinear<uint16_t, 3>(src, W, H, dst, w, h, p); break;
    case ie32f: FastLinear<float, 1>(src, W, H, dst, w, h, p); break;
    default: break;
  }
}

void ResampleFastLinearGray8(TIEBitmap* source, TIEBitmap* destination, TIEProgressRec* progress) {
  if (!source || source->IsEmpty() || source->GetPixelFormat() != ie8g) return;
  ResampleFastLinear(source, destination, progress);
}

void Resample1BitToGray(TIEBitmap* source, TIEBitmap* destination, TIEProgressRec* /*progress*/) {
  if (!source || !destination || source == destination || source->IsEmpty() || source->GetPixelFormat() != ie1g) return;
  if (!EnsureFormat(destination, ie24RGB)) return;
  const int32_t W = source->GetWidth(), H = source->GetHeight();
  const int32_t w = destination->GetWidth(), h = destination->GetHeight();
  const double rx = static_cast<double>(w) / W, ry = static_cast<double>(h) / H;
  // Area averaging is used only when both axes shrink. Otherwise both axes interpolate, and a
  // shrinking axis reads only pos and pos + 1 at each step.
  if (rx < 1 && ry < 1) {
    AreaAverageResample(source, 0, 0, W - 1, H - 1, destination);
    return;
  }
  const SourceRows src(source);
  DestRows dst(destination);
  const Axis cols = MakeAxis(W, w, rx), rows = MakeAxis(H, h, ry);
  // An arithmetic shift: the interpolation floors, unlike the truncating fast linear one.
  auto lerp = [](int32_t a, int32_t b, int32_t frac) {
    return static_cast<int32_t>(a + ((int64_t{frac} * (b - a)) >> 17));
  };
  std::vector<uint8_t> inter(static_cast<size_t>(w) * static_cast<size_t>(H));
  for (int32_t r = 0; r < H; ++r) {
    const uint8_t* s = src.Row(r);
    for (int32_t i = 0; i < w; ++i) {
      const int32_t c0 = cols.pos[static_cast<size_t>(i)], c1 = std::min(c0 + 1, W - 1);
      const int32_t a = GetBit(s, c0) ? 255 : 0, b = GetBit(s, c1) ? 255 : 0;
      // When the sizes are equal, each pixel keeps its own value.
      inter[static_cast<size_t>(r) * w + i] = static_cast<uint8_t>(W == w && H == h ? a : lerp(a, b, cols.frac[static_cast<size_t>(i)]));
    }
  }
  for (int32_t j = 0; j < h; ++j) {
    const int32_t r0 = rows.pos[static_cast<size_t>(j)], r1 = std::min(r0 + 1, H - 1);
    const uint8_t* a = inter.data() + static_cast<size_t>(r0) * w;
    const uint8_t* b = inter.data() + static_cast<size_t>(r1) * w;
    uint8_t* o = dst.Row(j);
    for (int32_t i = 0; i < w; ++i) {
      const int32_t v = W == w && H == h ? a[i] : lerp(a[i], b[i], rows.frac[static_cast<size_t>(j)]);
      // The grey value fills all three channels of the ie24RGB pixel.
      std::memset(o + 3 * static_cast<size_t>(i), v, 3);
    }
  }
}

void AreaAverageResample(TIEBitmap* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         TIEBitmap* destination) {
  if (!source || !destination || source->IsEmpty() || destination->IsEmpty()) return;
  // The destination must already be ie24RGB at its final size; nothing is reallocated here.
  if (source->GetPixelFormat() != ie1g || destination->GetPixelFormat() != ie24RGB) return;
  if (x2 < x1 || y2 < y1) return;
  const int32_t W = source->GetWidth(), H = source->GetHeight();
  const int32_t w = destination->GetWidth(), h = destination->GetHeight();
  // gx and gy are the rectangle's source pixels per destination pixel.
  const double gx = (static_cast<double>(x2) - x1 + 1) / w, gy = (static_cast<double>(y2) - y1 + 1) / h;
  auto clampTo = [](int64_t v, int32_t size) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, size - 1)); };
  std::vector<int32_t> c0(static_cast<size_t>(w)), c1(static_cast<size_t>(w));
  for (int32_t i = 0; i < w; ++i) {
    // Each column window is about gx wide, centred on x1 + gx·i and clamped to the picture.
    // Example x1 = 0, W = 10, w = 4 (gx = 2.5): columns 0..1, 1..3, 3..6, 6..8.
    c0[static_cast<size_t>(i)] = clampTo(x1 + Trunc(gx * i - gx / 2), W);
    c1[static_cast<size_t>(i)] = clampTo(x1 + Trunc(gx / 2 + gx * i), W);
  }
  const SourceRows src(source);
  DestRows dst(destination);
  std::vector<int32_t> counts(static_cast<size_t>(w));
  for (int32_t j = 0; j < h; ++j) {
    const int32_t r0 = clampTo(y1 + Trunc(gy * j - gy / 2), H);
    // The bottom row uses half of Trunc(gy) rather than gy/2: with gy = 2.5, row j covers
    // Trunc(2.5j − 1.25) to Trunc(1 + 2.5j), clamped.
    const int32_t r1 = clampTo(y1 + Trunc(static_cast<double>(Trunc(gy)) / 2 + gy * j), H);
    std::fill(counts.begin(), counts.end(), 0);
    for (int32_t r = r0; r <= r1; ++r) {
      const uint8_t* s = src.Row(r);
      for (int32_t i = 0; i < w; ++i) {
        for (int32_t x = c0[static_cast<size_t>(i)]; x <= c1[static_cast<size_t>(i)]; ++x) {
          if (GetBit(s, x)) ++counts[static_cast<size_t>(i)];
        }
      }
    }
    uint8_t* o = dst.Row(j);
    for (int32_t i = 0; i < w; ++i) {
      // n counts every pixel in the window, and the value is 255 × set / n, truncated: 3 set out
      // of 6 gives 127.
      const int64_t n = int64_t{r1 - r0 + 1} * (c1[static_cast<size_t>(i)] - c0[static_cast<size_t>(i)] + 1);
      std::memset(o + 3 * static_cast<size_t>(i), static_cast<int>(255 * int64_t{counts[static_cast<size_t>(i)]} / n), 3);
    }
  }
}
