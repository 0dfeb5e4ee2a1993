// Rotation by inverse mapping with bilinear or cubic sampling. The picture gets a 3-pixel margin
// of background; every pixel of the turned canvas samples the enlarged picture where the inverse
// turn about the two centres takes it, and the margin is cut off the result again. The margin is
// never built: a pixel of it reads as the background.
//
// The plain loop (the Scalar vector level) is the reference. The faster form reads the pixels
// whose neighbours all lie on the picture straight from its rows, with the sample positions from
// per-column tables, and at the AVX2 level samples them bilinearly four at a time
// (roradirproc_rotate_vector.cpp); it computes the same doubles in the same order, so the bytes
// are the same at every level and thread count.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "iesrc/proc/roradirproc_resample_private.h"
#include "iesrc/proc/roradirproc_rotate_private.h"
#include "platform/rtl/Numbers.h"

namespace {

using namespace resample;

constexpr int32_t kMargin = 3;

// Where the canvas samples the picture. Sizes and centres count the margin.
struct Frame {
  int32_t w = 0, h = 0;    // the picture
  int32_t W = 0, H = 0;    // with its margin
  int32_t dw = 0, dh = 0;  // the turned canvas with its margin
  double cs = 0, sn = 0, csx = 0, csy = 0, cdx = 0, cdy = 0;
};

bool MakeFrame(int32_t w, int32_t h, double angle, Frame& f) {
  if (!std::isfinite(angle) || w <= 0 || h <= 0) return false;
  const int64_t W = int64_t{w} + 2 * kMargin, H = int64_t{h} + 2 * kMargin;
  if (W > INT32_MAX || H > INT32_MAX) return false;
  // The sizes in extended precision, as the shears compute theirs.
  const long double t = static_cast<long double>(angle) * std::numbers::pi_v<long double> / 180;
  const long double s = std::sin(t), c = std::cos(t);
  const long double dw = std::abs(s * (H - 1)) + std::abs(c * (W - 1));
  const long double dh = std::abs(c * (H - 1)) + std::abs(s * (W - 1));
  if (!(dw < INT32_MAX) || !(dh < INT32_MAX)) return false;
  // A tiny picture turned by a small angle would keep no pixel once the margin goes: it keeps one.
  constexpr int64_t kLeast = 2 * kMargin + 1;
  f.w = w;
  f.h = h;
  f.W = static_cast<int32_t>(W);
  f.H = static_cast<int32_t>(H);
  f.dw = static_cast<int32_t>(std::max(Round(dw), kLeast));
  f.dh = static_cast<int32_t>(std::max(Round(dh), kLeast));
  const double theta = angle * std::numbers::pi / 180;
  f.cs = std::cos(theta);
  f.sn = std::sin(theta);
  f.csx = (f.W - 1) / 2.0;
  f.csy = (f.H - 1) / 2.0;
  f.cdx = (f.dw - 1) / 2.0;
  f.cdy = (f.dh - 1) / 2.0;
  return true;
}

// Trunc of a sample clamped into 0 .. 255: the cubic undershoot beside a dark edge stays dark.
inline uint8_t ToByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Written as a step from a: equal samples give exactly their value.
inline double Lerp(double a, double b, double t) { return a + (b - a) * t; }

inline void Weights(double t, double w[4]) {
  for (int32_t k = 0; k < 4; ++k) w[k] = CubicWeight(t - (k - 1));
}

// The sum of w[k] s[k] written about s[1]: the weights add up to 1, so a run of equal samples
// gives exactly that value.
inline double Convolve(const double s[4], const double w[4]) {
  double acc = 0;
  for (int32_t k = 0; k < 4; ++k) acc += w[k] * (s[k] - s[1]);
  return s[1] + acc;
}

// The enlarged picture: (X, Y) in 0 .. W - 1, 0 .. H - 1; the margin reads as the background.
template <int32_t C>
class Picture {
 public:
  Picture(const SourceRows& rows, const Frame& f, const uint8_t* background) : rows_(rows), f_(f) {
    std::memcpy(background_, background, C);
    table_.resize(static_cast<size_t>(f.h));
    for (int32_t y = 0; y < f.h; ++y) table_[static_cast<size_t>(y)] = rows.Row(y);
  }
  const uint8_t* At(int32_t X, int32_t Y) const {
    const int32_t x = X - kMargin, y = Y - kMargin;
    if (x < 0 || y < 0 || x >= f_.w || y >= f_.h) return background_;
    return rows_.Row(y) + static_cast<size_t>(x) * C;
  }
  const uint8_t* Background() const { return background_; }
  const SourceRows& Rows() const { return rows_; }
  const uint8_t* const* RowTable() const { return table_.data(); }

 private:
  const SourceRows& rows_;
  const Frame& f_;
  std::vector<const uint8_t*> table_;
  uint8_t background_[C];
};

// The four pixels from `q` (top row q[0], q[1], bottom row q[2], q[3]).
template <int32_t C>
inline void BilinearFrom(const uint8_t* const q[4], double fx, double fy, uint8_t* out) {
  for (int32_t c = 0; c < C; ++c) {
    const double top = Lerp(q[0][c], q[1][c], fx), bottom = Lerp(q[2][c], q[3][c], fx);
    out[c] = ToByte(Lerp(top, bottom, fy));
  }
}

// The 4 x 4 pixels from `q` (row l, column k at q[4 l + k]).
template <int32_t C>
inline void CubicFrom(const uint8_t* const q[16], double fx, double fy, uint8_t* out) {
  double wx[4], wy[4];
  Weights(fx, wx);
  Weights(fy, wy);
  for (int32_t c = 0; c < C; ++c) {
    double across[4];
    for (int32_t l = 0; l < 4; ++l) {
      const double s[4] = {static_cast<double>(q[4 * l][c]), static_cast<double>(q[4 * l + 1][c]),
                           static_cast<double>(q[4 * l + 2][c]), static_cast<double>(q[4 * l + 3][c])};
      across[l] = Convolve(s, wx);
    }
    out[c] = ToByte(Convolve(across, wy));
  }
}

// The picture at (x, y); neighbours past its last row or column repeat the edge.
template <int32_t C, bool Cubic>
void Sample(const Picture<C>& pic, const Frame& f, double x, double y, uint8_t* out) {
  if (!(x >= 0 && y >= 0 && x < f.W && y < f.H)) {
    std::memcpy(out, pic.Background(), C);
    return;
  }
  const double x0 = std::floor(x), y0 = std::floor(y);
  const auto ix = static_cast<int32_t>(x0), iy = static_cast<int32_t>(y0);
  if constexpr (!Cubic) {
    const int32_t x1 = std::min(ix + 1, f.W - 1), y1 = std::min(iy + 1, f.H - 1);
    const uint8_t* q[4] = {pic.At(ix, iy), pic.At(x1, iy), pic.At(ix, y1), pic.At(x1, y1)};
    BilinearFrom<C>(q, x - x0, y - y0, out);
  } else {
    const uint8_t* q[16];
    for (int32_t l = 0; l < 4; ++l) {
      const int32_t Y = std::clamp(iy - 1 + l, 0, f.H - 1);
      for (int32_t k = 0; k < 4; ++k) q[4 * l + k] = pic.At(std::clamp(ix - 1 + k, 0, f.W - 1), Y);
    }
    CubicFrom<C>(q, x - x0, y - y0, out);
  }
}

// Canvas row j (margin counted) into `out`, pixel by pixel.
template <int32_t C, bool Cubic>
void PlainRow(const Picture<C>& pic, const Frame& f, int32_t j, uint8_t* out) {
  const int32_t count = f.dw - 2 * kMargin;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = k + kMargin;
    const double x = f.csx + (i - f.cdx) * f.cs - (j - f.cdy) * f.sn;
    const double y = f.csy + (i - f.cdx) * f.sn + (j - f.cdy) * f.cs;
    Sample<C, Cubic>(pic, f, x, y, out + static_cast<size_t>(k) * C);
  }
}

// The per-column halves of the sample positions: (i - cdx) cos and (i - cdx) sin.
struct Columns {
  std::vector<double> ax, ay;
  explicit Columns(const Frame& f) {
    const int32_t count = f.dw - 2 * kMargin;
    ax.resize(static_cast<size_t>(count));
    ay.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      const double d = (k + kMargin) - f.cdx;
      ax[static_cast<size_t>(k)] = d * f.cs;
      ay[static_cast<size_t>(k)] = d * f.sn;
    }
  }
};

// Canvas row j: pixels whose neighbours all lie on the picture straight from its rows, the rest
// as in the plain loop.
template <int32_t C, bool Cubic>
void DirectRow(const Picture<C>& pic, const Frame& f, const Columns& cols, bool avx2, int32_t j, uint8_t* out) {
  const int32_t count = f.dw - 2 * kMargin;
  const double rs = (j - f.cdy) * f.sn, rc = (j - f.cdy) * f.cs;
  // Bilinear reads floor + 0 .. 1, cubic floor - 1 .. 2: the bounds of x and y inside which all
  // of them are picture pixels.
  constexpr int32_t before = Cubic ? 1 : 0, after = Cubic ? 2 : 1;
  const double lo = kMargin + before;
  const double hiX = static_cast<double>(kMargin) + f.w - after, hiY = static_cast<double>(kMargin) + f.h - after;
  const SourceRows& rows = pic.Rows();
  rotate::BilinearRow run;
  if (!Cubic && avx2) {
    run = {cols.ax.data(), cols.ay.data(), f.csx, f.csy, rs, rc, lo, hiX, hiY, pic.RowTable(), kMargin};
  }
  for (int32_t k = 0; k < count; ++k) {
    const double x = (f.csx + cols.ax[static_cast<size_t>(k)]) - rs;
    const double y = (f.csy + cols.ay[static_cast<size_t>(k)]) + rc;
    uint8_t* o = out + static_cast<size_t>(k) * C;
    if (!(x >= lo && y >= lo && x < hiX && y < hiY)) {
      Sample<C, Cubic>(pic, f, x, y, o);
      continue;
    }
    if constexpr (!Cubic) {
      if (avx2) {
        const int32_t n = rotate::BilinearRunAvx2(run, C, k, count, out);
        if (n > 0) {
          k += n - 1;
          continue;
        }
      }
    }
    const double x0 = std::floor(x), y0 = std::floor(y);
    const int32_t px = static_cast<int32_t>(x0) - kMargin, py = static_cast<int32_t>(y0) - kMargin;
    if constexpr (!Cubic) {
      const uint8_t* r0 = rows.Row(py) + static_cast<size_t>(px) * C;
      const uint8_t* r1 = rows.Row(py + 1) + static_cast<size_t>(px) * C;
      const uint8_t* q[4] = {r0, r0 + C, r1, r1 + C};
      BilinearFrom<C>(q, x - x0, y - y0, o);
    } else {
      const uint8_t* q[16];
      for (int32_t l = 0; l < 4; ++l) {
        const uint8_t* r = rows.Row(py - 1 + l) + static_cast<size_t>(px - 1) * C;
        for (int32_t k2 = 0; k2 < 4; ++k2) q[4 * l + k2] = r + static_cast<size_t>(k2) * C;
      }
      CubicFrom<C>(q, x - x0, y - y0, o);
    }
  }
}

template <int32_t C, bool Cubic>
void TurnRows(const Picture<C>& pic, const Frame& f, DestRows& dst, const std::function<void(int32_t)>& done) {
  const int32_t rowsOut = f.dh - 2 * kMargin;
  const VectorLevel level = UsableVectorLevel();
  if (level == VectorLevel::Scalar) {
    ParallelRows(rowsOut, [&](int32_t r) { PlainRow<C, Cubic>(pic, f, r + kMargin, dst.Row(r)); }, done);
    return;
  }
  const Columns cols(f);
  const bool avx2 = level == VectorLevel::Avx2;
  ParallelRows(rowsOut, [&](int32_t r) { DirectRow<C, Cubic>(pic, f, cols, avx2, r + kMargin, dst.Row(r)); }, done);
}

template <int32_t C>
bool Turn(TIEBitmap* source, TIEBitmap* destination, const uint8_t* background, int32_t mode,
          TIEProgressRec* progress, double angle) {
  Frame f;
  if (!MakeFrame(source->GetWidth(), source->GetHeight(), angle, f)) return false;
  const int32_t w = f.dw - 2 * kMargin, h = f.dh - 2 * kMargin;
  if (!destination->Allocate(w, h, source->GetPixelFormat())) return false;
  source->CopyPaletteTo(destination);
  // Progress after canvas row j (margin rows too) is j x 100 / canvas height.
  ChangedReporter report(progress);
  auto rowDone = [&](int64_t j) { report(j * 100 / f.dh); };
  for (int32_t j = 0; j < kMargin; ++j) rowDone(j);
  {
    DestRows dst(destination);
    const std::function<void(int32_t)> done = [&](int32_t finished) { rowDone(finished + kMargin - 1); };
    if (mode != 1 && mode != 2) {
      for (int32_t r = 0; r < h; ++r) {
        uint8_t* row = dst.Row(r);
        for (int32_t k = 0; k < w; ++k) std::memcpy(row + static_cast<size_t>(k) * C, background, C);
        done(r + 1);
      }
    } else {
      const SourceRows rows(source);
      const Picture<C> pic(rows, f, background);
      if (mode == 1) {
        TurnRows<C, false>(pic, f, dst, done);
      } else {
        TurnRows<C, true>(pic, f, dst, done);
      }
    }
  }
  for (int32_t j = f.dh - kMargin; j < f.dh; ++j) rowDone(j);
  return true;
}

}  // namespace

namespace rotate {

bool InterpolatedInto(TIEBitmap* source, TIEBitmap* destination, const uint8_t* background, int32_t mode,
                      TIEProgressRec* progress, double angle) {
  if (!source || !destination || source == destination || source->IsEmpty()) return false;
  switch (source->GetPixelFormat()) {
    case ie24RGB: return Turn<3>(source, destination, background, mode, progress, angle);
    case ie8g: case ie8p: return Turn<1>(source, destination, background, mode, progress, angle);
    default: return false;
  }
}

}  // namespace rotate

void RotateInterpolated(TIEBitmap* bitmap, TColor background, int32_t mode, TIEProgressRec* progress,
                        double angle) {
  if (!bitmap || bitmap->IsEmpty() || bitmap->GetPixelFormat() != ie24RGB) return;
  const TIEColorTriple t = IEColorToTriple(background);
  const uint8_t bg[3] = {t.b, t.g, t.r};
  TIEBitmap result;
  if (rotate::InterpolatedInto(bitmap, &result, bg, mode, progress, angle)) bitmap->AssignImage(&result);
}

void RotateGray8Interpolated(TIEBitmap* bitmap, uint8_t background, int32_t mode, double angle) {
  if (!bitmap || bitmap->IsEmpty()) return;
  const TIEPixelFormat format = bitmap->GetPixelFormat();
  if (format != ie8g && format != ie8p) return;
  TIEBitmap result;
  if (rotate::InterpolatedInto(bitmap, &result, &background, mode, nullptr, angle)) bitmap->AssignImage(&result);
}
