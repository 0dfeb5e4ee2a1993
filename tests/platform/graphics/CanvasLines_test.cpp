// TCanvas: lines whose ends lie far beyond the picture, up to the ends of the int range: the
// pixels on the picture are those of the whole line, with the same steps of the dash pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "PictureText.h"
#include "platform/graphics/Graphics.h"

namespace {

using pelutest::Blank;
using pelutest::Picture;

// Step i of a dash-dot-dot pen is drawn (9 on, 3 off, 3 on, 3 off, 3 on, 3 off).
bool DashDotDotOn(int64_t i) {
  const int64_t k = i % 24;
  return k < 9 || (k >= 12 && k < 15) || (k >= 18 && k < 21);
}

void Mark(std::string& pic, int w, int h, int64_t x, int64_t y, char c) {
  if (x >= 0 && y >= 0 && x < w && y < h) pic[static_cast<size_t>(y * (w + 1) + x)] = c;
}

// A red dash-dot-dot pen over a solid blue brush, so that pixels show their step's place in the
// pattern (pen 'r', gap 'b').
TCanvas* DashedCanvas(TBitmap& b) {
  TCanvas* c = b.Canvas();
  c->Pen()->SetColor(clRed);
  c->Pen()->SetStyle(psDashDotDot);
  c->Brush()->SetColor(clBlue);
  return c;
}

// The expected picture of that pen along `points`, by walking every step: step i of n goes i
// along the major axis and the nearest whole number of minor steps, a half step staying on the
// start point's side. The pattern runs on from one segment to the next.
std::string SteppedPolyline(int w, int h, const std::vector<TPoint>& points) {
  std::string pic = Blank(w, h);
  int64_t counter = 0;
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    const int64_t x0 = points[k].X, y0 = points[k].Y, x1 = points[k + 1].X, y1 = points[k + 1].Y;
    const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    const int64_t n = std::max(dx, dy), m = std::min(dx, dy);
    const int64_t sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t off = (2 * i * m + n - 1) / (2 * n);
      Mark(pic, w, h, x0 + sx * (dx >= dy ? i : off), y0 + sy * (dx >= dy ? off : i),
           DashDotDotOn(counter + i) ? 'r' : 'b');
    }
    counter += n;
  }
  return pic;
}

// The same pixels for any endpoints, found per column (or row) of the picture instead of by
// walking: the step that reaches it and that step's minor offset, in 128 bits.
std::string ExactLine(int w, int h, TPoint p, TPoint q) {
  std::string pic = Blank(w, h);
  const int64_t dx = std::llabs(int64_t{q.X} - p.X), dy = std::llabs(int64_t{q.Y} - p.Y);
  const bool xMajor = dx >= dy;
  const int64_t n = std::max(dx, dy), m = std::min(dx, dy);
  if (n == 0) return pic;
  const int64_t a0 = xMajor ? p.X : p.Y, b0 = xMajor ? p.Y : p.X;
  const int64_t sa = (xMajor ? q.X < p.X : q.Y < p.Y) ? -1 : 1;
  const int64_t sb = (xMajor ? q.Y < p.Y : q.X < p.X) ? -1 : 1;
  for (int64_t a = 0; a < (xMajor ? w : h); ++a) {
    const int64_t i = (a - a0) * sa;
    if (i < 0 || i >= n) continue;
    const __int128 off = (__int128{2} * i * m + n - 1) / (__int128{2} * n);
    const __int128 b = b0 + off * sb;
    if (b < 0 || b >= (xMajor ? h : w)) continue;
    const char c = DashDotDotOn(i) ? 'r' : 'b';
    if (xMajor) Mark(pic, w, h, a, static_cast<int64_t>(b), c);
    else Mark(pic, w, h, static_cast<int64_t>(b), a, c);
  }
  return pic;
}

TEST(Canvas, LineBetweenTheEndsOfTheIntRange) {
  TBitmap diagonal(10, 10, pf24bit);
  diagonal.Canvas()->MoveTo(INT_MIN, INT_MIN);
  diagonal.Canvas()->LineTo(INT_MAX, INT_MAX);
  std::string expected = Blank(10, 10);
  for (int k = 0; k < 10; ++k) Mark(expected, 10, 10, k, k, '#');
  EXPECT_EQ(Picture(diagonal), expected);

  const std::pair<TPoint, TPoint> lines[] = {
      {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}},
      {{INT_MIN, -7}, {INT_MAX, 20}},
      {{INT_MAX, 20}, {INT_MIN, -7}},
      {{3, INT_MIN}, {12, INT_MAX}},
      {{21, INT_MAX}, {-4, INT_MIN}},
      {{INT_MIN, INT_MIN / 2}, {INT_MAX, INT_MAX / 2}},
      {{INT_MIN / 3, INT_MIN}, {INT_MAX / 3 + 7, INT_MAX}},
      {{INT_MAX, INT_MIN + 20}, {INT_MIN, INT_MAX}},
      {{INT_MIN, 5}, {INT_MIN + 7, INT_MAX}},
      {{5, 5}, {INT_MIN, INT_MAX}},
      {{INT_MAX, INT_MIN}, {6, 9}},
  };
  int drawn = 0;
  for (const auto& [p, q] : lines) {
    TBitmap b(24, 16, pf24bit);
    TCanvas* c = DashedCanvas(b);
    c->MoveTo(p.X, p.Y);
    c->LineTo(q.X, q.Y);
    const std::string want = ExactLine(24, 16, p, q);
    EXPECT_EQ(Picture(b), want) << p.X << "," << p.Y << " -> " << q.X << "," << q.Y;
    drawn += want != Blank(24, 16);
  }
  EXPECT_GE(drawn, 9);
}

TEST(Canvas, FarLinesMatchWalkingEveryStep) {
  std::vector<std::vector<TPoint>> paths = {
      {{-999983, -3}, {1000017, 12}},
      {{1000017, 12}, {-999983, -3}},
      {{-7, -1000000}, {31, 999999}},
      {{13, 1000003}, {9, -999997}},
      {{-1000000, -999990}, {1000000, 1000010}},
      {{1000010, -999990}, {-999990, 1000010}},
      {{-699995, -299992}, {700005, 300008}},
      {{-299995, 700008}, {300005, -699992}},
      {{10, 10}, {-999999, 777777}},
      {{3, 3}, {1000000, 555555}},
      {{-1000000, -5}, {1000000, -4}},
      {{-1000000, 999999}, {999999, -1000000}},
      {{-1000000, 3}, {1000000, 9}, {5, -1000000}, {20, 1000000}, {-999999, 14}},
  };
  // Lines of every slope through points on and around the picture, ends up to 2 * 10^5 away.
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  for (int k = 0; k < 150; ++k) {
    const int cx = pick(-3, 26), cy = pick(-3, 18), dx = pick(-999, 999), dy = pick(-999, 999);
    const int before = pick(0, 200), after = pick(0, 200);
    paths.push_back({{cx - before * dx, cy - before * dy}, {cx + after * dx, cy + after * dy}});
  }
  // Short lines entering and leaving the picture at every kind of step, exact halves included.
  for (int k = 0; k < 1500; ++k) {
    paths.push_back({{pick(-40, 63), pick(-40, 55)}, {pick(-40, 63), pick(-40, 55)}});
  }
  for (const std::vector<TPoint>& path : paths) {
    TBitmap b(24, 16, pf24bit);
    TCanvas* c = DashedCanvas(b);
    if (path.size() == 2) {
      c->MoveTo(path[0].X, path[0].Y);
      c->LineTo(path[1].X, path[1].Y);
    } else {
      c->Polyline(path);
    }
    EXPECT_EQ(Picture(b), SteppedPolyline(24, 16, path)) << path[0].X << "," << path[0].Y << " -> "
                                                          << path[1].X << "," << path[1].Y;
  }
}

}  // namespace
