// The area-integrating resampler: every overlap of a source pixel with a destination pixel adds
// its area times a value, the pixel itself or the picture interpolated (bilinear or cubic) where
// the overlap ends, and each destination pixel is the mean over its area.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "iesrc/proc/roradirproc_resample_private.h"
#include "platform/rtl/Numbers.h"

namespace {

using namespace resample;

// The overlap of source pixel `src` with destination pixel `dst`, `length` long in source
// pixels, ending at `frac` inside the source pixel (1 at its far edge).
struct Segment {
  int32_t src, dst;
  double length, frac;
};

// Walks the source and destination pixel edges together, in source units, so that each segment
// ends at whichever edge comes first. The lengths for each destination pixel add up to g. Example
// srcSize 3, dstSize 2 (g = 1.5): {0,0,1,1}, {1,0,0.5,0.5}, {1,1,0.5,1}, {2,1,1,1}.
std::vector<Segment> Segments(int32_t srcSize, int32_t dstSize) {
  const double g = static_cast<double>(srcSize) / dstSize;
  std::vector<Segment> list;
  // Each step advances s, d or both, so there are at most srcSize + dstSize segments.
  list.reserve(static_cast<size_t>(srcSize) + static_cast<size_t>(dstSize));
  double pos = 0;
  int32_t s = 0, d = 0;
  while (s < srcSize && d < dstSize) {
    const double se = s + 1.0, de = (d + 1.0) * g;
    // Edges closer together than 1e-4 count as one edge, so rounding in (d + 1)·g leaves no sliver
    // segment.
    if (se < de - 1e-4) {
      list.push_back({s, d, se - pos, 1.0});
      pos = se;
      ++s;
    } else if (se <= de) {
      // A source edge just short of the destination edge reaches it.
      list.push_back({s, d, de - pos, 1.0});
      pos = de;
      ++s;
      ++d;
    } else {
      // Here the destination edge falls inside source pixel s, at de − s.
      list.push_back({s, d, de - pos, de - s});
      pos = de;
      ++d;
    }
  }
  return list;
}

template <typename T, int32_t C>
void Area(const SourceRows& src, int32_t W, int32_t H, DestRows& dst, int32_t w, int32_t h, bool cubic,
          TIEProgressRec* progress) {
  // Results are clamped to the full range of the sample type.
  const double maxValue = sizeof(T) == 1 ? 255.0 : 65535.0;
  const double gx = static_cast<double>(W) / w, gy = static_cast<double>(H) / h;
  // Interpolation applies only along an axis being enlarged. When an axis shrinks, each overlap
  // uses the source pixel's own value.
  const bool interpolateX = gx < 1, interpolateY = gy < 1;
  const std::vector<Segment> hs = Segments(W, w), vs = Segments(H, h);
  std::vector<double> acc(static_cast<size_t>(w) * C, 0.0);
  // Rows and columns outside the picture repeat the edge ones, so taps such as x − 1, x + 2 and y
  // + 1 stay inside the picture.
  auto row = [&](int32_t r) { return reinterpret_cast<const T*>(src.Row(std::clamp(r, 0, H - 1))); };
  auto sample = [&](const T* line, int32_t x, int32_t c) -> double {
    return line[static_cast<size_t>(std::clamp(x, 0, W - 1)) * C + c];
  };
  // The picture at (x + fx, y + fy).
  auto value = [&](int32_t x, int32_t y, double fx, double fy, int32_t c) -> double {
    if (!interpolateX && !interpolateY) return sample(row(y), x, c);
    if (!cubic) {
      const T* r0 = row(y);
      const T* r1 = row(y + 1);
      return (1 - fy) * ((1 - fx) * sample(r0, x, c) + fx * sample(r0, x + 1, c)) +
             fy * ((1 - fx) * sample(r1, x, c) + fx * sample(r1, x + 1, c));
    }
    double across[4];
    for (int32_t k = 0; k < 4; ++k) {
      const T* line = row(y + k - 1);
      const double s[4] = {sample(line, x - 1, c), sample(line, x, c), sample(line, x + 1, c), sample(line, x + 2, c)};
      // Cubic interpolation works in two steps: each of four rows is interpolated across at fx and
      // rounded, then those four results are interpolated down at fy.
      across[k] = static_cast<double>(Round(CubicInterpolate(s, fx, maxValue)));
    }
    return static_cast<double>(Round(CubicInterpolate(across, fy, maxValue)));
  };
  // The overlap lengths sum to gx on one axis and gy on the other, so this is each destination
  // pixel's total area, and dividing by it gives the mean.
  const double area = gx * gy;
  int32_t done = 0;
  for (size_t v = 0; v < vs.size(); ++v) {
    const Segment& sv = vs[v];
    const double fy = interpolateY ? sv.frac : 0;
    for (const Segment& sh : hs) {
      const double fx = interpolateX ? sh.frac : 0;
      const double a = sh.length * sv.length;
      for (int32_t c = 0; c < C; ++c) {
        acc[static_cast<size_t>(sh.dst) * C + c] += a * value(sh.src, sv.src, fx, fy, c);
      }
    }
    // Segments of one destination row are consecutive in vs. The row is complete when the next
    // segment belongs to another row or none is left; it is then written and the accumulators are
    // cleared.
    if (v + 1 == vs.size() || vs[v + 1].dst != sv.dst) {
      T* o = reinterpret_cast<T*>(dst.Row(sv.dst));
      for (size_t x = 0; x < acc.size(); ++x) {
        o[x] = static_cast<T>(std::clamp<int64_t>(Round(acc[x] / area), 0, static_cast<int64_t>(maxValue)));
      }
      std::fill(acc.begin(), acc.end(), 0.0);
      ++done;
      Report(progress, Trunc(static_cast<double>(done) / h * 100));
    }
  }
}

void InterpolatedArea(TIEBitmap* source, TIEBitmap* destination, bool cubic, TIEProgressRec* progress,
                      bool sixteen) {
  if (!source || !destination || source == destination || source->IsEmpty()) return;
  const TIEPixelFormat format = source->GetPixelFormat();
  // Each variant accepts only its own two formats; any other source leaves the destination as it
  // is.
  const bool ok = sixteen ? format == ie16g || format == ieRGB48 : format == ie8g || format == ie24RGB;
  if (!ok || !EnsureFormat(destination, format)) return;
  const int32_t W = source->GetWidth(), H = source->GetHeight();
  const int32_t w = destination->GetWidth(), h = destination->GetHeight();
  const SourceRows src(source);
  DestRows dst(destination);
  switch (format) {
    case ie8g: Area<uint8_t, 1>(src, W, H, dst, w, h, cubic, progress); break;
    case ie24RGB: Area<uint8_t, 3>(src, W, H, dst, w, h, cubic, progress); break;
    case ie16g: Area<uint16_t, 1>(src, W, H, dst, w, h, cubic, progress); break;
    case ieRGB48: Area<uint16_t, 3>(src, W, H, dst, w, h, cubic, progress); break;
    default: break;
  }
}

}  // namespace

double CubicWeight(double t) {
  t = std::abs(t);
  // The weight is 1 at 0 and 0 at 1 and 2, with a negative lobe in between: at 1.5 it is −0.125.
  if (t <= 1) return t * t * t - 2 * t * t + 1;
  if (t < 2) return -t * t * t + 5 * t * t - 8 * t + 4;
  return 0;
}

double CubicInterpolate(const double samples[4], double t, double maxValue) {
  double sum = 0;
  // samples hold the values at −1, 0, 1 and 2 relative to samples[1], and t is measured from
  // samples[1]. At t = 0 the weights are 0, 1, 0, 0, which returns samples[1] exactly. The clamp
  // catches overshoot caused by the negative lobes.
  for (int32_t k = 0; k < 4; ++k) sum += CubicWeight(t - (k - 1)) * samples[k];
  return std::clamp(sum, 0.0, maxValue);
}

void ResampleInterpolatedArea(TIEBitmap* source, TIEBitmap* destination, bool cubic,
                              TIEProgressRec* progress) {
  InterpolatedArea(source, destination, cubic, progress, false);
}

void ResampleInterpolatedArea16(TIEBitmap* source, TIEBitmap* destination, bool cubic,
                                TIEProgressRec* progress) {
  InterpolatedArea(source, destination, cubic, progress, true);
}
