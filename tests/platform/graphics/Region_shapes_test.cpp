// Regions of figures against the canvas's own filled figures and against Qt's rasterizer.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <random>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Region.h"

namespace {

constexpr int kSize = 48;
constexpr int kOrigin = 8;  // figures may start left of and above the picture's origin

// The pixels a drawing on a white kSize x kSize picture made black, as a region, with the
// picture's (0, 0) at (-kOrigin, -kOrigin).
template <typename Draw>
TRegion Drawn(Draw draw) {
  TBitmap b(kSize, kSize, pf24bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, kSize, kSize));
  c->Pen()->SetStyle(psClear);
  c->Brush()->SetColor(clBlack);
  draw(c);
  std::vector<std::vector<TRegion::Span>> rows(kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (b.PixelColor(x, y) == clBlack) rows[y].push_back({x - kOrigin, x - kOrigin + 1});
  return TRegion::FromRows(-kOrigin, rows);
}

// The part of a region on that picture.
TRegion OnPicture(const TRegion& r) {
  return TRegion::Combine(r, TRegion(Rect(-kOrigin, -kOrigin, kSize - kOrigin, kSize - kOrigin)), rgnAnd);
}

std::vector<TPoint> Shifted(const std::vector<TPoint>& points) {
  std::vector<TPoint> out;
  for (const TPoint& p : points) out.push_back({p.X + kOrigin, p.Y + kOrigin});
  return out;
}

}  // namespace

TEST(RegionShapes, PolygonsMatchTheCanvasFill) {
  std::mt19937 rng(11);
  for (int round = 0; round < 150; ++round) {
    std::vector<TPoint> points;
    const int n = 3 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i)
      points.push_back({static_cast<int>(rng() % 52) - 10, static_cast<int>(rng() % 52) - 10});
    const TRegion alternate = Drawn([&](TCanvas* c) { c->Polygon(Shifted(points)); });
    EXPECT_EQ(OnPicture(PolygonRegion(points, pfmAlternate)), alternate) << "round " << round;
    const TRegion winding = Drawn([&](TCanvas* c) { c->Polygon(Shifted(points), pfmWinding); });
    EXPECT_EQ(OnPicture(PolygonRegion(points, pfmWinding)), winding) << "round " << round;
  }
}

TEST(RegionShapes, WindingFillsTheStarsCentre) {
  // A five-pointed star drawn in one stroke: its centre is wound twice.
  const std::vector<TPoint> star{{20, 1}, {32, 37}, {1, 15}, {39, 15}, {8, 37}};
  const TRegion winding = PolygonRegion(star, pfmWinding), alternate = PolygonRegion(star, pfmAlternate);
  EXPECT_TRUE(winding.Contains(20, 21));
  EXPECT_FALSE(alternate.Contains(20, 21));
  EXPECT_TRUE(alternate.Contains(20, 5));  // a point of the star
  EXPECT_EQ(TRegion::Combine(alternate, winding, rgnDiff), TRegion());
  EXPECT_EQ(PolygonRegion({{0, 0}, {5, 5}}, pfmWinding), TRegion());
}

// Qt's aliased fill samples pixel centres too. Edges whose dx + dy is odd pass through no pixel
// centre, so no tie-breaking rule is involved and the two must agree exactly (self-crossing
// figures, some reaching off the picture).
TEST(RegionShapes, WindingPolygonsMatchQtsRasterizer) {
  const std::vector<std::vector<TPoint>> figures{
      {{39, 7}, {21, 8}, {16, 34}, {30, 3}, {22, 14}, {12, 7}},
      {{35, 15}, {17, -6}, {-2, 6}, {19, 44}, {52, 0}, {15, 30}, {13, 1}, {22, -1}},
      {{31, 24}, {25, 37}, {4, 33}, {13, 17}, {2, 19}, {29, 23}},
  };
  for (const std::vector<TPoint>& f : figures) {
    for (size_t i = 0; i < f.size(); ++i) {
      const TPoint a = f[i], b = f[(i + 1) % f.size()];
      ASSERT_EQ((std::abs(b.X - a.X) + std::abs(b.Y - a.Y)) % 2, 1) << "edge " << i;
    }
    QImage img(kSize, kSize, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing, false);
      QPainterPath path;
      path.setFillRule(Qt::WindingFill);
      path.moveTo(f[0].X, f[0].Y);
      for (size_t i = 1; i < f.size(); ++i) path.lineTo(f[i].X, f[i].Y);
      path.closeSubpath();
      p.fillPath(path, Qt::black);
    }
    const TRegion r = PolygonRegion(f, pfmWinding);
    int differing = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        differing += r.Contains(x, y) != (img.pixel(x, y) == qRgb(0, 0, 0));
    EXPECT_EQ(differing, 0);
  }
}

TEST(RegionShapes, RoundRectanglesMatchTheCanvasFill) {
  struct Case { int x1, y1, x2, y2, cw, ch; };
  const Case cases[] = {{0, 0, 30, 20, 10, 8},  {2, 3, 37, 31, 40, 40}, {-6, -4, 20, 15, 12, 30},
                        {5, 5, 6, 6, 3, 3},     {5, 5, 7, 9, 4, 4},     {1, 1, 30, 12, 1, 1},
                        {30, 20, 0, 0, 10, 8},  {0, 0, 39, 39, 70, 70}, {-30, -30, 20, 36, 100, 66}};
  for (const Case& c : cases) {
    const TRegion want = Drawn([&](TCanvas* cv) {
      cv->RoundRect(c.x1 + kOrigin, c.y1 + kOrigin, c.x2 + kOrigin, c.y2 + kOrigin, c.cw, c.ch);
    });
    EXPECT_EQ(OnPicture(RoundRectRegion(c.x1, c.y1, c.x2, c.y2, c.cw, c.ch)), want)
        << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " " << c.cw << "x" << c.ch;
  }
  // Without a pen the fill stops a pixel inside the right and lower sides.
  EXPECT_EQ(RoundRectRegion(0, 0, 10, 10, 1, 1), TRegion(Rect(0, 0, 9, 9)));
  EXPECT_EQ(RoundRectRegion(0, 0, 1, 1, 4, 4), TRegion());
}

TEST(RegionShapes, RectangleUnionsMatchCombine) {
  std::mt19937 rng(5);
  for (int round = 0; round < 100; ++round) {
    std::vector<TRect> rects;
    TRegion want;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      const int l = static_cast<int>(rng() % 40) - 5, t = static_cast<int>(rng() % 40) - 5;
      const TRect r = Rect(l, t, l + static_cast<int>(rng() % 15) - 2, t + static_cast<int>(rng() % 15) - 2);
      rects.push_back(r);
      want = TRegion::Combine(want, TRegion(r), rgnOr);
    }
    EXPECT_EQ(RectsRegion(rects), want) << "round " << round;
  }
}

// Copies on one canvas: a reversed destination mirrors, an overlapping copy moves.
TEST(RegionShapes, MirroredAndOverlappingCopies) {
  TBitmap b(12, 3, pf24bit);
  for (int x = 0; x < 12; ++x)
    for (int y = 0; y < 3; ++y) b.Canvas()->SetPixels(x, y, static_cast<TColor>(x * 10 + y));
  TBitmap strip(6, 3, pf24bit);
  strip.Canvas()->CopyRect(Rect(6, 0, 0, 3), b.Canvas(), Rect(2, 0, 8, 3));
  for (int x = 0; x < 6; ++x) EXPECT_EQ(strip.PixelColor(x, 1), static_cast<TColor>((7 - x) * 10 + 1)) << x;
  b.Canvas()->CopyRect(Rect(3, 0, 12, 3), b.Canvas(), Rect(0, 0, 9, 3));
  for (int x = 3; x < 12; ++x) EXPECT_EQ(b.PixelColor(x, 2), static_cast<TColor>((x - 3) * 10 + 2)) << x;
}
