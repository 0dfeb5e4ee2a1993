// Rotations and flips of a TIEBitmap: exact quarter and half turns, the three-shear rotation with
// optional antialiasing, nearest-pixel rotations and mirroring.
// Rows are read through GetScanLine/MapRow only, and a bitmap kept in a temporary file hands out
// one row at a time: every routine copies what it reads before it asks for the next row.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_resample_private.h"
#include "iesrc/proc/roradirproc_rotate_private.h"
#include "platform/rtl/Numbers.h"

namespace {

// Reals are worked in extended precision: sizes and shifts near a rounding tie come out as they
// do in that precision.
using Real = long double;
constexpr Real Pi = std::numbers::pi_v<long double>;

void Report(TIEProgressRec* progress, int64_t percent) {
  if (progress && progress->ProgressProc) progress->ProgressProc(progress->Sender, static_cast<int32_t>(percent));
}

// Bytes of one pixel for the formats that have whole bytes; 0 for ie1g and ieNull.
int32_t PixelBytes(TIEPixelFormat format) { return IEBitsPerPixel[format] / 8; }

// Sets a bitmap's access mode for a loop and puts the old one back afterwards.
class AccessScope {
 public:
  AccessScope(TIEBitmap* bitmap, uint8_t mode) : bitmap_(bitmap), old_(bitmap->AccessMode()) {
    bitmap->SetAccessMode(mode);
  }
  ~AccessScope() { bitmap_->SetAccessMode(old_); }
  AccessScope(const AccessScope&) = delete;
  AccessScope& operator=(const AccessScope&) = delete;

 private:
  TIEBitmap* bitmap_;
  uint8_t old_;
};

// A copy of every row of a bitmap, so that pixels can be read in any order.
class RowSnapshot {
 public:
  explicit RowSnapshot(TIEBitmap* bitmap) : rowLen_(bitmap->GetRowLen()) {
    AccessScope read(bitmap, iedRead);
    const int32_t h = bitmap->GetHeight();
    bytes_.resize(static_cast<size_t>(rowLen_) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
      std::memcpy(Row(y), bitmap->GetScanLine(y), static_cast<size_t>(rowLen_));
    }
    bitmap->UnmapRows();
  }
  const uint8_t* Row(int32_t y) const { return bytes_.data() + static_cast<size_t>(y) * rowLen_; }

 private:
  uint8_t* Row(int32_t y) { return bytes_.data() + static_cast<size_t>(y) * rowLen_; }
  size_t rowLen_;
  std::vector<uint8_t> bytes_;
};

// Allocates `target` in the source's format and gives it the source's palette.
bool AllocateLike(TIEBitmap* source, TIEBitmap* target, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  if (!target->Allocate(width, height, source->GetPixelFormat())) return false;
  source->CopyPaletteTo(target);
  return true;
}

// Pixel (x, y) of the snapshot into pixel i of a target row.
inline void CopyPixel(const RowSnapshot& rows, int32_t x, int32_t y, uint8_t* target, int32_t i,
                      int32_t bytes) {
  if (bytes == 0) {
    SetBit(target, i, GetBit(rows.Row(y), x) != 0);
  } else {
    std::memcpy(target + static_cast<size_t>(i) * bytes, rows.Row(y) + static_cast<size_t>(x) * bytes,
                static_cast<size_t>(bytes));
  }
}

enum class Turn { Clockwise, CounterClockwise, Half };

// Exact turn into `target` (a different bitmap). Target rows are written whole: padding is 0.
bool TurnInto(TIEBitmap* source, TIEBitmap* target, Turn turn) {
  if (!source || !target || source == target || source->IsEmpty()) return false;
  const int32_t w = source->GetWidth(), h = source->GetHeight();
  const bool half = turn == Turn::Half;
  if (!AllocateLike(source, target, half ? w : h, half ? h : w)) return false;
  const int32_t bytes = PixelBytes(source->GetPixelFormat());
  const RowSnapshot rows(source);
  const int32_t tw = target->GetWidth(), th = target->GetHeight();
  std::vector<uint8_t> line(static_cast<size_t>(target->GetRowLen()));
  AccessScope write(target, iedWrite);
  for (int32_t j = 0; j < th; ++j) {
    std::fill(line.begin(), line.end(), 0);
    for (int32_t i = 0; i < tw; ++i) {
      switch (turn) {
        case Turn::Clockwise: CopyPixel(rows, j, h - 1 - i, line.data(), i, bytes); break;
        case Turn::CounterClockwise: CopyPixel(rows, w - 1 - j, i, line.data(), i, bytes); break;
        case Turn::Half: CopyPixel(rows, w - 1 - i, h - 1 - j, line.data(), i, bytes); break;
      }
    }
    std::memcpy(target->GetScanLine(j), line.data(), line.size());
  }
  target->UnmapRows();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Three-shear rotation on 1 or 3 bytes per pixel

// Pixels of `channels` bytes in a plain block.
struct Plane {
  int32_t w = 0, h = 0, channels = 0;
  std::vector<uint8_t> px;
  Plane(int32_t width, int32_t height, int32_t ch, const uint8_t* background)
      : w(width), h(height), channels(ch), px(static_cast<size_t>(width) * height * ch) {
    for (size_t i = 0; i < px.size(); i += static_cast<size_t>(ch)) std::memcpy(&px[i], background, static_cast<size_t>(ch));
  }
  uint8_t* At(int32_t x, int32_t y) { return px.data() + (static_cast<size_t>(y) * w + x) * channels; }
};

// Round((prev x f + pixel x (4096 - f) + 2048) / 4096), clamped: the extra 2048 makes a fully
// covered odd value come out one higher, which the blended rows have always done.
// The division rounds halves to even, in integers: floor, then up past the half or at an
// exact half when the floor is odd (the right shift of a negative value floors in C++20).
inline void Blend(const uint8_t* prev, const uint8_t* pixel, int64_t f, uint8_t* out, int32_t channels) {
  for (int32_t c = 0; c < channels; ++c) {
    const int64_t n = prev[c] * f + pixel[c] * (4096 - f) + 2048;
    int64_t q = n >> 12;
    const int64_t r = n & 4095;
    if (r > 2048 || (r == 2048 && (q & 1) != 0)) ++q;
    out[c] = ByteClamp(static_cast<int32_t>(std::clamp<int64_t>(q, -1, 256)));
  }
}

// Writes one shifted line: `count` source pixels (`next` gives the address of the k-th) go to
// the target positions shift + k that lie in 0 .. limit - 1 (`put` gives the target address),
// blended with the previous in-range pixel when antialiasing, then the closing pixel.
template <typename Source, typename Target>
void ShiftLine(Source next, Target put, int32_t count, int64_t shift, int32_t limit, bool antialias,
               int64_t f, const uint8_t* background, int32_t channels) {
  uint8_t prev[3];
  std::memcpy(prev, background, static_cast<size_t>(channels));
  for (int32_t k = 0; k < count; ++k) {
    const int64_t t = shift + k;
    if (t < 0 || t >= limit) continue;
    const uint8_t* p = next(k);
    uint8_t* out = put(static_cast<int32_t>(t));
    if (antialias) {
      Blend(prev, p, f, out, channels);
      std::memcpy(prev, p, static_cast<size_t>(channels));
    } else {
      std::memcpy(out, p, static_cast<size_t>(channels));
    }
  }
  const int64_t closing = shift + count;
  if (antialias && f > 0 && closing >= 0 && closing < limit) {
    Blend(prev, background, f, put(static_cast<int32_t>(closing)), channels);
  }
}

// Copies the first `channels` x width bytes of every row into a plane.
Plane ReadPlane(TIEBitmap* bitmap, int32_t channels, const uint8_t* background) {
  Plane plane(bitmap->GetWidth(), bitmap->GetHeight(), channels, background);
  AccessScope read(bitmap, iedRead);
  for (int32_t y = 0; y < plane.h; ++y) {
    std::memcpy(plane.At(0, y), bitmap->GetScanLine(y), static_cast<size_t>(plane.w) * channels);
  }
  bitmap->UnmapRows();
  return plane;
}

// Sizes, shifts and weights of the three shears by an angle of tan(angle / 2) = tg, sin(angle) = sn
// (both taken positive; `positive` gives the direction).
rotate::ShearPlan PlanShears(bool positive, Real tg, Real sn, int32_t w, int32_t h) {
  rotate::ShearPlan p;
  p.w = w;
  p.h = h;
  const int32_t w1 = static_cast<int32_t>(Round(h * tg + w + 1));
  const int32_t off1 = static_cast<int32_t>(Round((w1 - w) * sn));
  const int32_t h2 = static_cast<int32_t>(Round(sn * w1 + h + 1));
  const int32_t off2 = static_cast<int32_t>(Round(tg * (h2 - h - off1)));
  const int32_t h3 = h2 - 2 * off1;
  const int32_t w3 = static_cast<int32_t>(Round(tg * h3 + w1 + 1 - 2 * off2));
  p.w1 = w1;
  p.h3 = h3;
  p.w3 = w3;
  p.step = Real{100} / (h + w1 + h3);
  // The first shear's weight is truncated, the others' rounded.
  auto line = [&](int i, int32_t count, auto s, int64_t off, bool truncated) {
    p.shift[i].resize(static_cast<size_t>(std::max(count, 0)));
    p.weight[i].resize(p.shift[i].size());
    for (int32_t k = 0; k < count; ++k) {
      const Real v = s(k);
      const int64_t n = Round(v);
      const Real frac = (v - static_cast<Real>(n)) * 4096;
      p.shift[i][static_cast<size_t>(k)] = n - off;
      p.weight[i][static_cast<size_t>(k)] = static_cast<int32_t>(truncated ? Trunc(frac) : Round(frac));
    }
  };
  line(0, h, [&](int32_t y) { return (positive ? y : h - y) * tg; }, 0, true);
  line(1, w1, [&](int32_t x) { return (positive ? w1 - x : x) * sn; }, off1, false);
  line(2, h3, [&](int32_t y) { return (positive ? y : h3 - y) * tg; }, off2, false);
  return p;
}

// False when a bitmap it needs cannot be had; the image may then be turned only part of the way.
bool ShearRotate(TIEBitmap* bitmap, int32_t channels, bool antialias, TIEProgressRec* progress,
                 const uint8_t* background, double angle) {
  if (angle == 0 || bitmap->IsEmpty()) return true;
  const int64_t a = Trunc(static_cast<long double>(angle) * 1000.0L) % 360000;
  Real c = static_cast<Real>(a) / 1000;

  // Quarter turns bring the rest into -45 .. 45; `turned` is the last one (none: the image).
  std::unique_ptr<TIEBitmap> turned;
  while (c > 45) {
    auto t = std::make_unique<TIEBitmap>();
    if (!TurnInto(bitmap, t.get(), Turn::CounterClockwise)) return false;
    c -= 90;
    if (c > 45 && !bitmap->AssignImage(t.get())) return false;
    turned = std::move(t);
  }
  while (c < -45) {
    auto t = std::make_unique<TIEBitmap>();
    if (!TurnInto(bitmap, t.get(), Turn::Clockwise)) return false;
    c += 90;
    if (c < -45 && !bitmap->AssignImage(t.get())) return false;
    turned = std::move(t);
  }
  if (c == 0) return !turned || bitmap->AssignImage(turned.get());

  const Real theta = c * Pi / 180;
  const Real tg = std::abs(std::sin(theta / 2) / std::cos(theta / 2));
  const Real sn = std::abs(std::sin(theta));
  TIEBitmap* from = turned ? turned.get() : bitmap;
  const rotate::ShearPlan plan = PlanShears(theta > 0, tg, sn, from->GetWidth(), from->GetHeight());
  if (resample::UsableVectorLevel() != resample::VectorLevel::Scalar) {
    return rotate::ShearLines(bitmap, turned, channels, antialias, progress, background, plan);
  }
  Plane source = ReadPlane(from, channels, background);
  turned.reset();
  const int32_t w = plan.w, h = plan.h, w1 = plan.w1, h3 = plan.h3, w3 = plan.w3;
  const size_t ch = static_cast<size_t>(channels);

  // First shear: rows of the source into w1 x h.
  Plane first(w1, h, channels, background);
  for (int32_t y = 0; y < h; ++y) {
    ShiftLine([&](int32_t k) { return source.At(k, y); }, [&](int32_t t) { return first.At(t, y); }, w,
              plan.shift[0][static_cast<size_t>(y)], w1, antialias, plan.weight[0][static_cast<size_t>(y)], background,
              channels);
    Report(progress, Trunc(y * plan.step));
  }
  source = Plane(0, 0, channels, background);

  // Second shear: columns into w1 x h3.
  Plane second(w1, h3, channels, background);
  for (int32_t x = 0; x < w1; ++x) {
    ShiftLine([&](int32_t k) { return first.At(x, k); }, [&](int32_t t) { return second.At(x, t); }, h,
              plan.shift[1][static_cast<size_t>(x)], h3, antialias, plan.weight[1][static_cast<size_t>(x)], background,
              channels);
    Report(progress, Trunc((h + x) * plan.step));
  }
  first = Plane(0, 0, channels, background);

  // Third shear: rows into the image, now w3 x h3 of background.
  bitmap->SetHeight(h3);
  bitmap->SetWidth(w3);
  if (bitmap->GetWidth() != w3 || bitmap->GetHeight() != h3) return false;
  if (channels == 3) {
    bitmap->Fill(RGB(background[2], background[1], background[0]));
  } else {
    bitmap->Fill(background[0]);
  }
  std::vector<uint8_t> line(static_cast<size_t>(w3) * ch);
  for (int32_t y = 0; y < h3; ++y) {
    for (size_t i = 0; i < line.size(); i += ch) std::memcpy(&line[i], background, ch);
    ShiftLine([&](int32_t k) { return second.At(k, y); }, [&](int32_t t) { return &line[static_cast<size_t>(t) * ch]; },
              w1, plan.shift[2][static_cast<size_t>(y)], w3, antialias, plan.weight[2][static_cast<size_t>(y)],
              background, channels);
    std::memcpy(bitmap->GetScanLine(y), line.data(), line.size());
    Report(progress, Trunc((h + w1 + y) * plan.step));
  }
  bitmap->UnmapRows();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Nearest-pixel rotation of ie1g, ie8g and ie8p images

// False, with the image as it was, when the turned bitmap cannot be had.
bool RotateNearestInPlace(TIEBitmap* bitmap, uint8_t fill, TIEProgressRec* progress, double angle) {
  const bool bits = bitmap->GetPixelFormat() == ie1g;
  TIEBitmap result;
  if (angle == 90) {
    if (!TurnInto(bitmap, &result, Turn::CounterClockwise)) return false;
  } else if (angle == -90 || angle == 270) {
    if (!TurnInto(bitmap, &result, Turn::Clockwise)) return false;
  } else if (angle == 180 || angle == -180) {
    if (!TurnInto(bitmap, &result, Turn::Half)) return false;
  } else {
    const Real b = -angle * Pi / 180;
    const Real cos4 = static_cast<Real>(Trunc(std::cos(b) * 10000)) / 10000;
    const Real sin4 = static_cast<Real>(Trunc(std::sin(b) * 10000)) / 10000;
    const int32_t W = bitmap->GetWidth(), H = bitmap->GetHeight();
    const int32_t w = static_cast<int32_t>(Trunc(std::abs(W * cos4) + std::abs(H * sin4)));
    const int32_t h = static_cast<int32_t>(Trunc(std::abs(W * sin4) + std::abs(H * cos4)));
    if (!AllocateLike(bitmap, &result, w, h)) return false;
    const RowSnapshot rows(bitmap);
    std::vector<int64_t> dx(static_cast<size_t>(w)), dy(static_cast<size_t>(w));
    for (int32_t k = 0; k < w; ++k) {
      const Real m = k - (w / Real{2} - Real{0.5});
      dx[static_cast<size_t>(k)] = Trunc(cos4 * m);
      dy[static_cast<size_t>(k)] = Trunc(-sin4 * m);
    }
    std::vector<uint8_t> line(static_cast<size_t>(result.GetRowLen()));
    AccessScope write(&result, iedWrite);
    for (int32_t r = 0; r < h; ++r) {
      const Real o = r - (h / Real{2} - Real{0.5});
      const int64_t bx = Trunc(W / Real{2} - Real{0.5} + sin4 * o);
      const int64_t by = Trunc(H / Real{2} - Real{0.5} + cos4 * o);
      std::fill(line.begin(), line.end(), 0);
      for (int32_t k = 0; k < w; ++k) {
        const int64_t sx = bx + dx[static_cast<size_t>(k)];
        const int64_t sy = by + dy[static_cast<size_t>(k)];
        const bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
        if (bits) {
          const bool set = inside ? GetBit(rows.Row(static_cast<int32_t>(sy)), static_cast<int32_t>(sx)) != 0 : fill != 0;
          if (set) SetBit(line.data(), k, true);
        } else {
          line[static_cast<size_t>(k)] = inside ? rows.Row(static_cast<int32_t>(sy))[sx] : fill;
        }
      }
      std::memcpy(result.GetScanLine(r), line.data(), line.size());
      if (bits) Report(progress, Trunc(r * Real{100} / h));
    }
    result.UnmapRows();
  }
  return bitmap->AssignImage(&result);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool IsMultipleOf90(double angle) {
  if (!std::isfinite(angle) || angle != std::trunc(angle)) return false;
  return Trunc(angle) % 90 == 0;
}

bool RotateQuarterClockwise(TIEBitmap* source, TIEBitmap* destination) {
  return TurnInto(source, destination, Turn::Clockwise);
}

bool RotateQuarterCounterClockwise(TIEBitmap* source, TIEBitmap* destination) {
  return TurnInto(source, destination, Turn::CounterClockwise);
}

void FlipBitmap(TIEBitmap* bitmap, int32_t direction) {
  if (!bitmap || bitmap->IsEmpty() || (direction != 0 && direction != 1)) return;
  const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
  TIEBitmap result;
  if (!AllocateLike(bitmap, &result, w, h)) return;
  const int32_t bytes = PixelBytes(bitmap->GetPixelFormat());
  const RowSnapshot rows(bitmap);
  const int32_t rowLen = std::min(bitmap->GetRowLen(), result.GetRowLen());
  std::vector<uint8_t> line(static_cast<size_t>(result.GetRowLen()));
  std::vector<uint8_t> reversed;
  AccessScope write(&result, iedWrite);
  for (int32_t y = 0; y < h; ++y) {
    std::fill(line.begin(), line.end(), 0);
    if (direction == 1) {
      std::memcpy(line.data(), rows.Row(h - 1 - y), static_cast<size_t>(rowLen));
    } else if (bytes > 0) {
      const uint8_t* s = rows.Row(y);
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(&line[static_cast<size_t>(x) * bytes], s + static_cast<size_t>(w - 1 - x) * bytes,
                    static_cast<size_t>(bytes));
      }
    } else {
      // 1-bit: the used bytes in reverse order with their bits reversed; the row then starts with
      // the padding bits of the old last byte, which a shift by their number removes.
      const int32_t n = (w + 7) / 8;
      reversed.assign(rows.Row(y), rows.Row(y) + n);
      std::reverse(reversed.begin(), reversed.end());
      for (uint8_t& b : reversed) ReverseByteBits(b);
      const int32_t padding = n * 8 - w;
      if (padding == 0) {
        std::memcpy(line.data(), reversed.data(), static_cast<size_t>(n));
      } else {
        CopyBitRun(line.data(), reversed.data(), 0, n, w, padding);
      }
    }
    std::memcpy(result.GetScanLine(y), line.data(), line.size());
  }
  result.UnmapRows();
  bitmap->AssignImage(&result);
  if (bitmap->HasAlphaChannel()) FlipBitmap(bitmap->GetAlphaChannel(), direction);
}

void RotateByShear(TIEBitmap* bitmap, bool antialias, TIEProgressRec* progress,
                   TIEColorTriple background, double angle) {
  if (!bitmap || bitmap->IsEmpty()) return;
  switch (bitmap->GetPixelFormat()) {
    case ie24RGB: {
      const uint8_t bg[3] = {background.b, background.g, background.r};
      ShearRotate(bitmap, 3, antialias, progress, bg, angle);
      break;
    }
    case ie1g:
      Rotate1BitNearest(bitmap, background.r != 0 && background.g != 0 && background.b != 0, progress, angle);
      break;
    default:
      // The 1-bit rotation would misread these rows; the nearest-pixel rotation knows them all.
      if (angle != 0) RotateNearest(bitmap, TripleToColor(background), progress, angle);
      break;
  }
}

void RotateGray8ByShear(TIEBitmap* bitmap, bool antialias, uint8_t background,
                        TIEProgressRec* progress, double angle) {
  if (!bitmap || bitmap->IsEmpty()) return;
  const TIEPixelFormat format = bitmap->GetPixelFormat();
  if (format != ie8g && format != ie8p) return;
  ShearRotate(bitmap, 1, antialias, progress, &background, angle);
}

void Rotate1BitNearest(TIEBitmap* bitmap, bool fillBit, TIEProgressRec* progress, double angle) {
  if (!bitmap || bitmap->IsEmpty() || bitmap->GetPixelFormat() != ie1g) return;
  RotateNearestInPlace(bitmap, fillBit ? 1 : 0, progress, angle);
}

void RotateGray8Nearest(TIEBitmap* bitmap, uint8_t background, double angle) {
  if (!bitmap || bitmap->IsEmpty()) return;
  const TIEPixelFormat format = bitmap->GetPixelFormat();
  if (format != ie8g && format != ie8p) return;
  RotateNearestInPlace(bitmap, background, nullptr, angle);
}

void RotateInto(TIEBitmap* source, TIEBitmap* destination, TColor background,
                TIEProgressRec* progress, double angle) {
  if (!source || !destination || source == destination || source->IsEmpty()) return;
  if (IsMultipleOf90(angle)) {
    switch (Trunc(angle) % 360) {
      case 90: case -270: TurnInto(source, destination, Turn::CounterClockwise); break;
      case 270: case -90: TurnInto(source, destination, Turn::Clockwise); break;
      case 180: case -180: TurnInto(source, destination, Turn::Half); break;
      default: destination->AssignImage(source); break;
    }
    return;
  }
  const Real theta = angle * Pi / 180;
  const Real cs = std::cos(theta), sn = std::sin(theta);
  const int32_t W = source->GetWidth(), H = source->GetHeight();
  const int64_t w = Round(std::abs(sn * H) + std::abs(cs * W));
  const int64_t h = Round(std::abs(sn * W) + std::abs(cs * H));
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return;
  if (!AllocateLike(source, destination, static_cast<int32_t>(w), static_cast<int32_t>(h))) return;
  const TIEPixelFormat format = source->GetPixelFormat();
  destination->Fill(format == ie1g ? 0 : background);
  const int32_t bytes = PixelBytes(format);

  // Every source row stays mapped for the whole rotation.
  AccessScope read(source, iedRead);
  std::vector<const uint8_t*> rows(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) rows[static_cast<size_t>(y)] = source->MapRow(y);
  const Real csx = (W - 1) / Real{2}, csy = (H - 1) / Real{2};
  const Real cdx = (w - 1) / Real{2}, cdy = (h - 1) / Real{2};
  for (int32_t j = 0; j < h; ++j) {
    auto* line = static_cast<uint8_t*>(destination->GetScanLine(j));
    for (int32_t i = 0; i < w; ++i) {
      const int64_t sx = Round(csx + (i - cdx) * cs - (j - cdy) * sn);
      const int64_t sy = Round(csy + (i - cdx) * sn + (j - cdy) * cs);
      if (sx < 0 || sx >= W || sy < 0 || sy >= H) continue;
      const uint8_t* s = rows[static_cast<size_t>(sy)];
      if (bytes == 0) {
        if (GetBit(s, static_cast<int32_t>(sx))) SetBit(line, i, true);
      } else {
        std::memcpy(line + static_cast<size_t>(i) * bytes, s + static_cast<size_t>(sx) * bytes,
                    static_cast<size_t>(bytes));
      }
    }
    Report(progress, Trunc(j * Real{100} / h));
  }
  destination->UnmapRows();
  for (int32_t y = 0; y < H; ++y) source->ReleaseRow(y);
}

void RotateNearest(TIEBitmap* bitmap, TColor background, TIEProgressRec* progress, double angle) {
  if (!bitmap || bitmap->IsEmpty()) return;
  TIEBitmap result;
  RotateInto(bitmap, &result, background, progress, angle);
  if (!result.IsEmpty()) bitmap->AssignImage(&result);
}

// ---------------------------------------------------------------------------------------------

namespace rotate {

bool ShearInPlace(TIEBitmap* bitmap, bool antialias, TIEProgressRec* progress, TIEColorTriple background,
                  double angle) {
  if (!bitmap || bitmap->IsEmpty()) return false;
  switch (bitmap->GetPixelFormat()) {
    case ie24RGB: {
      const uint8_t bg[3] = {background.b, background.g, background.r};
      return ShearRotate(bitmap, 3, antialias, progress, bg, angle);
    }
    case ie1g:
      return RotateNearestInPlace(bitmap, background.r != 0 && background.g != 0 && background.b != 0 ? 1 : 0,
                                  progress, angle);
    default: return false;
  }
}

bool Gray8ShearInPlace(TIEBitmap* bitmap, bool antialias, uint8_t background, TIEProgressRec* progress,
                       double angle) {
  if (!bitmap || bitmap->IsEmpty()) return false;
  const TIEPixelFormat format = bitmap->GetPixelFormat();
  if (format != ie8g && format != ie8p) return false;
  return ShearRotate(bitmap, 1, antialias, progress, &background, angle);
}

bool Gray8NearestInPlace(TIEBitmap* bitmap, uint8_t background, double angle) {
  if (!bitmap || bitmap->IsEmpty()) return false;
  const TIEPixelFormat format = bitmap->GetPixelFormat();
  if (format != ie8g && format != ie8p) return false;
  return RotateNearestInPlace(bitmap, background, nullptr, angle);
}

}  // namespace rotate
