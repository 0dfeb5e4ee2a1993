// Hit testing of the views: snapping, rotation, polygons and distances, against values worked out
// by hand (and, for the sampled ellipse, by a separate Python model of the same rules).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "iesrc/core/hyieutils.h"

namespace {

TEST(ViewSettings, StartValues) {
  TIEScrollBarParams bar;
  EXPECT_EQ(bar.LineStep, -1);
  EXPECT_EQ(bar.PageStep, -1);
  EXPECT_TRUE(bar.Tracking);
  TIEMouseWheelParams wheel;
  EXPECT_EQ(wheel.InvertDirection, 0);
  EXPECT_EQ(wheel.Action, 2);
  EXPECT_EQ(wheel.Variation, 1);
  EXPECT_EQ(wheel.Step, 8);
  EXPECT_EQ(wheel.ZoomPosition, 0);
}

TEST(ViewGeometry, RectangleTests) {
  EXPECT_TRUE(PointInRect(0, 0, 0, 0, 10, 10));
  EXPECT_TRUE(PointInRect(10, 10, 0, 0, 10, 10));
  EXPECT_FALSE(PointInRect(11, 5, 0, 0, 10, 10));
  EXPECT_FALSE(PointInRect(5, 5, 10, 10, 0, 0));  // not ordered: nothing is inside
  struct Case { int x1, y1, x2, y2; bool hits; };
  const Case cases[] = {
      {-5, -5, 0, 0, true},     // touches the corner
      {-5, -5, -1, 20, false},  // left of it
      {12, 3, 8, 7, true},      // reversed ends
      {11, 0, 20, 10, false},
      {-5, 5, 15, 5, true},     // crosses it
      {3, 11, 7, 30, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SegmentBoxHitsRect(c.x1, c.y1, c.x2, c.y2, 0, 0, 10, 10), c.hits) << c.x1 << "," << c.y1;
  }
}

TEST(ViewGeometry, SnapLineEnd) {
  struct Case { int fx, fy, x, y, ex, ey; };
  const Case cases[] = {
      {0, 0, 10, 50, 0, 50},      // steep: vertical
      {0, 0, 50, 10, 50, 0},      // flat: horizontal
      {0, 0, 10, 41, 0, 41},      // 10 + 30 < 41
      {0, 0, 10, 40, 40, 40},     // on the band's edge: diagonal
      {0, 0, 40, 30, 40, 40},     // right and below
      {0, 0, 30, 40, 40, 40},
      {0, 0, -40, -30, -30, -30}, // left and above
      {0, 0, -30, -40, -30, -30},
      {0, 0, -40, 30, -40, 40},   // left, below
      {0, 0, -30, 40, -40, 40},
      {0, 0, 40, -30, 40, -40},   // right, above
      {0, 0, 30, -40, 40, -40},
      {0, 0, 0, -20, 20, -20},    // straight above counts as right of it
      {0, 0, 0, 20, 0, 20},       // straight below stays
      {0, 0, 20, 0, 20, 0},       // straight right stays
      {100, 200, 140, 230, 140, 240},
      {-10, 0, INT_MAX, INT_MAX - 10, INT_MAX, INT_MAX},  // moved as far as an int goes
  };
  for (const Case& c : cases) {
    int32_t x = c.x, y = c.y;
    SnapLineEnd(c.fx, c.fy, x, y);
    EXPECT_EQ(x, c.ex) << "(" << c.x << "," << c.y << ")";
    EXPECT_EQ(y, c.ey) << "(" << c.x << "," << c.y << ")";
  }
}

TEST(ViewGeometry, RotatePoints) {
  struct Case { int x, y, cx; double angle; int cy, ex, ey; };
  const Case cases[] = {
      {10, 0, 0, 90, 0, 0, -10},  // counter-clockwise on screen, y down
      {10, 0, 0, -90, 0, 0, 10},
      {10, 10, 5, 45, 5, 12, 5},  // 5 + Trunc(7.07), 5 + Trunc(~0)
      {7, 3, 0, 30, 0, 7, 0},     // Trunc(7.56), Trunc(-0.90)
      {-7, 3, 2, 200, -1, 9, -7},
      {100, 50, 0, 180, 0, -100, -50},
  };
  for (const Case& c : cases) {
    std::vector<TPoint> p = {{c.x, c.y}};
    RotatePoints(p, 0, c.cx, c.angle, c.cy);
    EXPECT_EQ(p[0], (TPoint{c.ex, c.ey})) << c.x << "," << c.y << " by " << c.angle;
  }
  // Only up to the last index, and never past the list.
  std::vector<TPoint> p = {{10, 0}, {10, 0}};
  RotatePoints(p, 0, 0, 90, 0);
  EXPECT_EQ(p[1], (TPoint{10, 0}));
  RotatePoints(p, 7, 0, 90, 0);
  EXPECT_EQ(p[0], (TPoint{-10, 0}));
  EXPECT_EQ(p[1], (TPoint{0, -10}));
}

TEST(ViewGeometry, PointInPolygon) {
  const std::vector<TPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case { int x, y; bool inside; };
  const Case cases[] = {
      {5, 5, true}, {10, 5, false}, {0, 5, true}, {5, 0, true}, {5, 10, false}, {-1, 5, false}, {11, 5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PointInPolygon(c.x, c.y, square, 3), c.inside) << c.x << "," << c.y;
  // A concave U: the notch is outside.
  const std::vector<TPoint> u = {{0, 0}, {3, 0}, {3, 6}, {6, 6}, {6, 0}, {9, 0}, {9, 9}, {0, 9}};
  EXPECT_FALSE(PointInPolygon(4, 3, u, 7));
  EXPECT_TRUE(PointInPolygon(1, 3, u, 7));
  EXPECT_TRUE(PointInPolygon(4, 7, u, 7));
  // The last index limits the polygon: the first three points make a triangle.
  EXPECT_FALSE(PointInPolygon(2, 8, square, 2));
  EXPECT_TRUE(PointInPolygon(8, 2, square, 2));
  EXPECT_FALSE(PointInPolygon(0, 0, square, -1));
  EXPECT_TRUE(PointInPolygon(5, 5, square, 99));
}

TEST(ViewGeometry, PointInScaledPolygonKeepsRealVertices) {
  // Scaled by 6.5 the right edge lies at 6.5: x = 6 is inside. Rounded it would be 6 (halves to
  // even), and 6 would be outside.
  const std::vector<TPoint> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_TRUE(PointInScaledPolygon(6, 3, square, 4, 0, 0, 0, 0, 6.5, 6.5));
  EXPECT_FALSE(PointInScaledPolygon(7, 3, square, 4, 0, 0, 0, 0, 6.5, 6.5));
  // Origin and offset: stored (10..11) shown at 100 + 6.5 (x - 10).
  const std::vector<TPoint> moved = {{10, 10}, {11, 10}, {11, 11}, {10, 11}};
  EXPECT_TRUE(PointInScaledPolygon(106, 53, moved, 4, 10, 10, 100, 50, 6.5, 6.5));
  EXPECT_FALSE(PointInScaledPolygon(99, 53, moved, 4, 10, 10, 100, 50, 6.5, 6.5));
  EXPECT_FALSE(PointInScaledPolygon(106, 53, moved, 0, 10, 10, 100, 50, 6.5, 6.5));
}

TEST(ViewDistances, Segments) {
  struct Case { int x, y, x1, y1, x2, y2; double d; };
  const Case cases[] = {
      {5, 5, 0, 0, 10, 0, 5},
      {5, 5, 0, 0, 0, 0, std::sqrt(50.0)},            // degenerate
      {13, 4, 0, 0, 10, 0, 5},                         // past the second end
      {-3, -4, 0, 0, 10, 0, 5},                        // before the first
      {45010, 0, 0, 0, 10, 0, 45000},                  // just within the cut-off
      {45011, 0, 0, 0, 10, 0, 1000000},                // beyond it
      {-45000, 0, 0, 0, 10, 0, 45000},
      {-45001, 0, 0, 0, 10, 0, 1000000},
      {12, 45001, 0, 0, 10, 0, 1000000},               // past the end, far on the other axis
      {5, 100000, 0, 0, 10, 0, 100000},                // beside the segment: no cut-off
      {0, INT_MAX, INT_MIN, INT_MIN, INT_MAX, INT_MIN, 4294967295.0},  // products need 64 bits
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(PointSegmentDistance(c.x, c.y, c.x1, c.y1, c.x2, c.y2), c.d, 1e-9 * (1 + c.d))
        << c.x << "," << c.y << " from " << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
  }
  EXPECT_DOUBLE_EQ(PointDistance(INT_MIN, INT_MIN, INT_MAX, INT_MAX), std::sqrt(2.0) * 4294967295.0);
  EXPECT_DOUBLE_EQ(PointLineDistance(100, 5, 0, 0, 10, 0), 5);  // the infinite line
  EXPECT_DOUBLE_EQ(PointLineDistance(3, 4, 0, 0, 0, 0), 1000000);  // no line: arithmetic error
}

TEST(ViewDistances, Polyline) {
  const std::vector<TPoint> one = {{0, 0}, {1, 0}};
  // Mapped x = 2.5 rounds to 2 (halves to even): (3, 0) is 1 away, not 0.5 or 0.
  EXPECT_DOUBLE_EQ(PointPolylineDistance(3, 0, one, 2, 0, 0, 0, 0, 2.5, 2.5, 1, false), 1);
  // 4.5 rounds to 4: (5, 0) is 1 away.
  const std::vector<TPoint> three = {{0, 0}, {3, 0}};
  EXPECT_DOUBLE_EQ(PointPolylineDistance(5, 0, three, 2, 0, 0, 0, 0, 1.5, 1.5, 1, false), 1);
  // Origin and offset: stored (10,10)-(20,10) shown at (100,50)-(120,50).
  const std::vector<TPoint> moved = {{10, 10}, {20, 10}};
  EXPECT_DOUBLE_EQ(PointPolylineDistance(110, 53, moved, 2, 10, 10, 100, 50, 2, 2, 1, false), 3);

  const std::vector<TPoint> tri = {{0, 0}, {10, 0}, {10, 10}};
  EXPECT_DOUBLE_EQ(PointPolylineDistance(3, 5, tri, 3, 0, 0, 0, 0, 1, 1, 1, false), 5);
  EXPECT_NEAR(PointPolylineDistance(3, 5, tri, 3, 0, 0, 0, 0, 1, 1, 1, true), std::sqrt(2.0), 1e-12);
  EXPECT_DOUBLE_EQ(PointPolylineDistance(3, 5, tri, 0, 0, 0, 0, 0, 1, 1, 1, true), 1000000);
  EXPECT_DOUBLE_EQ(PointPolylineDistance(3, 4, tri, 1, 0, 0, 0, 0, 1, 1, 1, false), 1000000);  // no segment
  EXPECT_DOUBLE_EQ(PointPolylineDistance(3, 4, tri, 1, 0, 0, 0, 0, 1, 1, 1, true), 5);         // back to itself

  // Pen widths: shifts (i, j) with j from 2 to w div 2, so only downward, and none below 4.
  const std::vector<TPoint> flat = {{0, 0}, {10, 0}};
  struct Case { int y, w; double d; };
  const Case cases[] = {{3, 1, 3}, {3, 3, 3}, {3, 4, 1}, {3, 5, 1}, {-3, 5, 3}, {3, 6, 0}, {3, -4, 3}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(PointPolylineDistance(5, c.y, flat, 2, 0, 0, 0, 0, 1, 1, c.w, false), c.d)
        << "y " << c.y << " pen " << c.w;
  }
}

TEST(ViewDistances, Ellipse) {
  // Box (0,0)-(40,40): radii 20, an outline of Trunc(2 pi 20) shr 3 = 15 samples.
  struct Case { int x, y, x1, y1, x2, y2; bool filled; int w; double d; };
  const Case cases[] = {
      {40, 20, 0, 0, 40, 40, false, 1, 0},       // sample 0
      // (39,16) lies on the chord from sample 14 back to sample 0, which is not tried: the nearest
      // tried points are samples 0 and 14, sqrt(17) away.
      {39, 16, 0, 0, 40, 40, false, 1, std::sqrt(17.0)},
      {39, 16, 0, 0, 40, 40, false, 0, std::sqrt(17.0)},
      {20, 20, 0, 0, 40, 40, true, 1, 0},        // on every spoke
      {45, 20, 0, 0, 40, 40, false, 1, 5},
      {45, 20, 0, 0, 40, 40, false, 3, 4},       // radii 19, 20, 21
      {60, -7, 0, 0, 40, 40, false, 1, 29.06437174476739},
      {3, 3, 0, 0, 40, 40, false, 2, 4.242640687119285},
      {5, 5, 0, 0, 40, 40, false, -1, 2147483647},
      // Radius 1000000: the sample count is capped, the outline's first point is still exact.
      {1000500, 0, -1000000, -1000000, 1000000, 1000000, false, 1, 500},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(PointEllipseDistance(c.x, c.y, c.x1, c.y1, c.x2, c.y2, c.filled, c.w), c.d, 1e-9)
        << c.x << "," << c.y << (c.filled ? " filled" : "") << " pen " << c.w;
  }
  // Filled distances are truncated to whole pixels.
  const double d = PointEllipseDistance(47, 21, 0, 0, 40, 40, true, 1);
  EXPECT_EQ(d, std::trunc(d));
}

TEST(ViewDistances, Rectangle) {
  struct Case { int x, y; bool filled; int w; double d; };
  const Case cases[] = {
      {3, 5, true, 1, 0},    // inside a filled one
      {3, 5, false, 1, 3},   // nearest edge: the left one
      {3, 5, false, 4, 1},   // offsets -2..2 move the left edge to x = 2
      {13, 24, false, 1, 5}, // beyond the corner (10, 20)
      {13, 24, true, 1, 5},
      {11, 21, true, 4, 0},  // inside the rectangle offset by (2, 2)
      {3, 5, true, -1, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(PointRectangleDistance(c.x, c.y, 0, 0, 10, 20, c.filled, c.w), c.d)
        << c.x << "," << c.y << (c.filled ? " filled" : "") << " pen " << c.w;
  }
}

}  // namespace
