// Transition painters that reveal the target through figures: curved and circular wipes (round
// rectangles), shreds of blocks and triangles, diagonal wipes, sweeps and turned polygons.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "iesrc/proc/ieXtraTransitions_private.h"
#include "platform/rtl/Numbers.h"

namespace ietransitions {

namespace {

// Angles here are in radians, and percent * kPi / 50 maps a percent of 100 onto a full turn of 2π.
constexpr long double kPi = std::numbers::pi_v<long double>;

// Narrows by clamping rather than wrapping. Products such as 3 * W or 2 * PW that leave int32
// range therefore end at INT32_MIN or INT32_MAX instead of turning into far-off coordinates of the
// opposite sign.
int32_t I(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

TRegion RoundRect(int64_t l, int64_t t, int64_t r, int64_t b, int64_t cw, int64_t ch) {
  return RoundRectRegion(I(l), I(t), I(r), I(b), I(cw), I(ch));
}

// The shreds and the starburst build their regions by folding pieces into this union one at a
// time.
TRegion Union(const TRegion& a, const TRegion& b) { return TRegion::Combine(a, b, rgnOr); }

// The grid of the rectangular and triangular shreds: n + 1 points on each side.
int64_t GridCount(const Metrics& m) { return m.Bd() > 1 ? m.Bd() / 2 : m.Bd(); }

}  // namespace

TRegion Triangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3) {
  return PolygonRegion({{I(x1), I(y1)}, {I(x2), I(y2)}, {I(x3), I(y3)}}, pfmWinding);
}

// Builds a fan: the centre plus count points on the circle, the k-th at angle start + k·(end −
// start)/count, so the last vertex falls one step short of end. For example, count 4 from 0 to π
// gives angles 0, π/4, π/2 and 3π/4. With count 0 the loop adds nothing and the polygon is the
// centre alone.
TRegion Pie(int64_t cx, int64_t cy, long double radius, long double start, long double end, int count) {
  std::vector<TPoint> points{{I(cx), I(cy)}};
  for (int k = 0; k < count; ++k) {
    const long double t = start + k * (end - start) / count;
    points.push_back({I(cx + Round(radius * std::cos(t))), I(cy + Round(radius * std::sin(t)))});
  }
  return PolygonRegion(points, pfmWinding);
}

// Rotates each point about centre with the matrix [cos −sin; sin cos], so a positive angle moves
// +x toward +y. The offsets are taken in long double so the subtraction cannot overflow int32,
// then each result is rounded and clamped back.
std::vector<TPoint> Turn(const std::vector<TPoint>& points, TPoint centre, long double angle) {
  const long double c = std::cos(angle), s = std::sin(angle);
  std::vector<TPoint> out;
  out.reserve(points.size());
  for (const TPoint& p : points) {
    const long double dx = static_cast<long double>(p.X) - centre.X, dy = static_cast<long double>(p.Y) - centre.Y;
    out.push_back({I(centre.X + Round(c * dx - s * dy)), I(centre.Y + Round(s * dx + c * dy))});
  }
  return out;
}

// Curved wipes: a round rectangle far larger than the frame moves in.

IE_TRANSITION_PAINTER(CurvedWipeFromLeft) {
  const Metrics m(rect, step, percent);
  // The rectangle runs from −2W to 2PW with corners 2W across, so only its rounded right end
  // crosses the frame. The −5 and H + 5 edges keep its top and bottom sides off the frame's rows.
  DrawThrough(canvas, target, RoundRect(-2 * m.W, -5, 2 * m.PW, m.H + 5, 2 * m.W, 2 * m.W));
}
IE_TRANSITION_PAINTER(CurvedWipeFromRight) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target, RoundRect(m.W - 2 * m.PW, -5, 3 * m.W, m.H + 5, 2 * m.W, 2 * m.W));
}
IE_TRANSITION_PAINTER(CurvedWipeFromTop) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target, RoundRect(-5, -2 * m.H, m.W + 5, 2 * m.PH, 2 * m.H, 2 * m.H));
}
IE_TRANSITION_PAINTER(CurvedWipeFromBottom) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target, RoundRect(-5, m.H - 2 * m.PH, m.W + 5, 3 * m.H, 2 * m.H, 2 * m.H));
}
IE_TRANSITION_PAINTER(CurvedWipeFromTopLeft) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target, RoundRect(-2 * m.W, -2 * m.H, 2 * m.PW, 2 * m.PH, 2 * m.W, 2 * m.H));
}
IE_TRANSITION_PAINTER(CurvedWipeFromTopRight) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target, RoundRect(m.W - 2 * m.PW, -2 * m.H, 3 * m.W, 2 * m.PH, 2 * m.W, 2 * m.H));
}
IE_TRANSITION_PAINTER(CurvedWipeFromBottomLeft) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target, RoundRect(-2 * m.W, m.H - 2 * m.PH, 2 * m.PW, 3 * m.H, 2 * m.W, 2 * m.H));
}
IE_TRANSITION_PAINTER(CurvedWipeFromBottomRight) {
  const Metrics m(rect, step, percent);
  // Corners 2H by 2H, unlike the other three.
  DrawThrough(canvas, target, RoundRect(m.W - 2 * m.PW, m.H - 2 * m.PH, 3 * m.W, 3 * m.H, 2 * m.H, 2 * m.H));
}

// Circular wipes: a round rectangle with nearly elliptic corners grows or shrinks about the centre.

IE_TRANSITION_PAINTER(CircularWipeFromCenter) {
  const Metrics m(rect, step, percent);
  // A rectangle 2PW by 2PH about the centre, whose corner ellipses are 9/5 of its half-sizes, i.e.
  // 90% of its full width and height. For example, PW 100 gives a 200-wide shape with 180-wide
  // corners, leaving little straight edge.
  DrawThrough(canvas, target,
              RoundRect(m.W / 2 - m.PW, m.H / 2 - m.PH, m.W / 2 + m.PW, m.H / 2 + m.PH, 9 * m.PW / 5, 9 * m.PH / 5));
}
IE_TRANSITION_PAINTER(CircularWipeToCenter) {
  const Metrics m(rect, step, percent);
  // At PW 0 the hole spans −W/2..3W/2 and covers the frame; it shrinks to zero size at the centre
  // when PW equals W. Inside the frame, the XOR leaves the frame minus the hole.
  const TRegion hole = RoundRect(m.PW - m.W / 2, m.PH - m.H / 2, 3 * m.W / 2 - m.PW, 3 * m.H / 2 - m.PH,
                                 9 * (m.W - m.PW) / 5, 9 * (m.H - m.PH) / 5);
  DrawThrough(canvas, target, TRegion::Combine(TRegion(R(0, 0, m.W, m.H)), hole, rgnXor));
}

// Shreds of blocks and triangles on a grid of n + 1 by n + 1 points.

IE_TRANSITION_PAINTER(RectangularShred) {
  const Metrics m(rect, step, percent);
  // dx and dy are half the block sizes, and they divide PW and PH by Bd(), not by n. For example,
  // Bd() 10 gives n 5 (a 6 by 6 grid of points), and with PW 50 each block is 10 pixels wide.
  const int64_t n = GridCount(m), dx = m.PW / m.Bd(), dy = m.PH / m.Bd();
  std::vector<TRect> blocks;
  for (int64_t i = 0; i <= n; ++i) {
    for (int64_t j = 0; j <= n; ++j) {
      // The grid steps W / n and H / n use integer division, so the last row and column can fall
      // short of the far edge. For example, W 103 with n 5 puts the points at 0, 20, …, 100.
      const int64_t x = i * (m.W / n), y = j * (m.H / n);
      blocks.push_back(R(x - dx, y - dy, x + dx, y + dy));
    }
  }
  DrawThrough(canvas, target, FrameRects(blocks, m.W, m.H));
}
IE_TRANSITION_PAINTER(TriangularShredToTopLeft) {
  const Metrics m(rect, step, percent);
  // Unlike the blocks, the triangles divide their half-sizes by n.
  const int64_t n = GridCount(m), dx = m.PW / n, dy = m.PH / n;
  TRegion region;
  for (int64_t i = 0; i <= n; ++i) {
    for (int64_t j = 0; j <= n; ++j) {
      const int64_t x = i * (m.W / n), y = j * (m.H / n);
      // A right triangle with its square corner at (x − dx, y − dy) and legs 2dx and 2dy, anchored
      // at each grid point.
      region = Union(region, Triangle(x - dx, y - dy, x + dx, y - dy, x - dx, y + dy));
    }
  }
  DrawThrough(canvas, target, region);
}

// Diagonal wipes and sweeps: triangles from the corners.

IE_TRANSITION_PAINTER(WipeDiagonalFromTopLeft) {
  const Metrics m(rect, step, percent);
  // The legs run 2PW along the top edge and 2PH down the left edge. With PW = W and PH = H the
  // hypotenuse passes through (W, H), and the triangle covers the frame.
  DrawThrough(canvas, target, Triangle(0, 0, 2 * m.PW, 0, 0, 2 * m.PH));
}
IE_TRANSITION_PAINTER(WipeDiagonalFromTopRight) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target, Triangle(m.W, 0, m.W - 2 * m.PW, 0, m.W, 2 * m.PH));
}
IE_TRANSITION_PAINTER(WipeDiagonalFromBottomLeft) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target, Triangle(0, m.H, 2 * m.PW, m.H, 0, m.H - 2 * m.PH));
}
IE_TRANSITION_PAINTER(WipeDiagonalFromBottomRight) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target, Triangle(m.W, m.H, m.W - 2 * m.PW, m.H, m.W, m.H - 2 * m.PH));
}
IE_TRANSITION_PAINTER(DiagonalSweepClockwise) {
  const Metrics m(rect, step, percent);
  // One triangle sits on the top edge, with its right side growing down to PH; the other sits on
  // the bottom edge, with its left side growing up by PH. At PH = H each is half the frame, and
  // the two meet along the diagonal from (0, 0) to (W, H).
  DrawThrough(canvas, target,
              Union(Triangle(m.W, 0, 0, 0, m.W, m.PH), Triangle(m.W, m.H, 0, m.H, 0, m.H - m.PH)));
}
IE_TRANSITION_PAINTER(DiagonalSweepCounterClockwise) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target,
              Union(Triangle(0, m.H, 0, 0, m.PW, m.H), Triangle(m.W, m.H, m.W, 0, m.W - m.PW, 0)));
}

// Sweeps: a pie from the centre, a vertex every pi/50 from straight up.

namespace {
void Sweep(TCanvas* canvas, TBitmap* target, const Metrics& m, int percent, long double direction) {
  // Nothing is drawn at zero, where Pie would get no arc points and only the centre.
  if (percent == 0) return;
  const long double hw = static_cast<long double>(m.W / 2), hh = static_cast<long double>(m.H / 2);
  // The radius is the half-diagonal rounded up, so the arc reaches out to the corners. For
  // example, W 200 and H 100 give √12500 ≈ 111.8, hence 112.
  const long double radius = std::ceil(std::sqrt(hw * hw + hh * hh));
  DrawThrough(canvas, target,
              Pie(m.W / 2, m.H / 2, radius, -kPi / 2, direction * percent * kPi / 50 - kPi / 2, percent));
}
}  // namespace

IE_TRANSITION_PAINTER(SweepClockwise) {
  const Metrics m(rect, step, percent);
  Sweep(canvas, target, m, percent, 1);
}
IE_TRANSITION_PAINTER(SweepCounterClockwise) {
  const Metrics m(rect, step, percent);
  Sweep(canvas, target, m, percent, -1);
}

IE_TRANSITION_PAINTER(StarburstClockwiseFromCenter) {
  const Metrics m(rect, step, percent);
  const int64_t cx = m.W / 2, cy = m.H / 2, W = m.W, H = m.H, PW = m.PW, PH = m.PH;
  // Four triangles, each with a vertex at the centre and a side along one frame edge that grows
  // from a corner: the left edge up from the bottom, the top edge from the left, the bottom edge
  // from the right and the right edge down from the top.
  TRegion region = Triangle(cx, cy, 0, H, 0, H - PH);
  region = Union(region, Triangle(0, 0, PW, 0, cx, cy));
  region = Union(region, Triangle(W - PW, H, cx, cy, W, H));
  region = Union(region, Triangle(cx, cy, W, 0, W, PH));
  DrawThrough(canvas, target, region);
}

// Turned polygons about the centre, a full turn over the transition.

IE_TRANSITION_PAINTER(RotationalRectangle) {
  const Metrics m(rect, step, percent);
  // The half-sizes are clamped to int32 first, and the corners are then formed in int arithmetic
  // around the centre.
  const int32_t cx = I(m.W / 2), cy = I(m.H / 2), hw = I(m.PW / 2), hh = I(m.PH / 2);
  const std::vector<TPoint> corners{{cx - hw, cy - hh}, {cx + hw, cy - hh}, {cx + hw, cy + hh}, {cx - hw, cy + hh}};
  // Turned by percent·π/50, which is a full turn at percent 100.
  DrawThrough(canvas, target, PolygonRegion(Turn(corners, {cx, cy}, percent * kPi / 50), pfmWinding));
}
IE_TRANSITION_PAINTER(RotationalStar) {
  const Metrics m(rect, step, percent);
  const int64_t cx = m.W / 2, cy = m.H / 2, PW = m.PW, PH = m.PH;
  // The eight vertices alternate long arms (2PW and 2PH out along the axes) with short inner
  // points (PW/2 and PH/2 on the diagonals), giving a four-pointed star.
  const int64_t offsets[8][2] = {{-2 * PW, 0}, {-PW / 2, -PH / 2}, {0, -2 * PH}, {PW / 2, -PH / 2},
                                 {2 * PW, 0},  {PW / 2, PH / 2},   {0, 2 * PH},  {-PW / 2, PH / 2}};
  std::vector<TPoint> star;
  for (const auto& o : offsets) star.push_back({I(cx + o[0]), I(cy + o[1])});
  DrawThrough(canvas, target, PolygonRegion(Turn(star, {I(cx), I(cy)}, percent * kPi / 50), pfmWinding));
}

}  // namespace ietransitions
