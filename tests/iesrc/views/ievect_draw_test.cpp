// Vector objects burnt into bitmaps: each shape kind where the geometry puts it, in the three ways
// of drawing (painter with smoothing, supersampled through the work layer, plain canvas), the
// layer effects, the events and the pen width table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "VectDrawTools.h"

namespace {

using namespace vectdrawtest;

class VectDraw : public ::testing::TestWithParam<Mode> {};

TEST_P(VectDraw, BoxInteriorExactEdgesWithinTwoPixels) {
  TRoradIrVect v;
  TVectObject o = Shape(vokBox, 10, 10, 29, 29);
  o.PenColor = RGB(255, 0, 0);
  o.BrushColor = RGB(0, 0, 255);
  o.BrushStyle = bsSolid;
  v.AddObject(o);
  TIEBitmap b;
  FillColor(b, 48, 48, kWhite);
  Draw(v, b, GetParam());
  for (int y = 12; y <= 27; ++y)
    for (int x = 12; x <= 27; ++x) ASSERT_TRUE(Same(At(b, x, y), kBlue)) << x << "," << y;
  // Beyond the antialiased band of two pixels the page is untouched.
  for (int i = 0; i < 48; ++i) {
    for (int p : {7, 32}) {
      EXPECT_TRUE(Same(At(b, p, i), kWhite)) << p << "," << i;
      EXPECT_TRUE(Same(At(b, i, p), kWhite)) << i << "," << p;
    }
  }
  // The outline lies on the box's first and last pixels (the smoothed modes spread it over
  // the neighbours): red dominates there.
  const Rgb edge = At(b, 10, 20), edgeOut = At(b, 9, 20);
  EXPECT_TRUE(edge.r > 100 || (edgeOut.r > 100 && edgeOut.g < 200));
  if (GetParam() == Mode::Plain) {
    EXPECT_TRUE(Same(At(b, 10, 20), kRed));
    EXPECT_TRUE(Same(At(b, 29, 20), kRed));
    EXPECT_TRUE(Same(At(b, 30, 20), kWhite));
  }
}

TEST_P(VectDraw, ArrowApexOnTheEndPoint) {
  TRoradIrVect v;
  TVectObject o = Shape(vokLine, 10, 30, 90, 30);
  o.EndShape = vleArrow;
  o.ShapeWidth = 10, o.ShapeLength = 20;
  o.BrushColor = clBlack;
  o.BrushStyle = bsSolid;
  v.AddObject(o);
  TIEBitmap b;
  FillColor(b, 100, 60, kWhite);
  Draw(v, b, GetParam());
  // The apex: dark on the end point, nothing two pixels past it.
  EXPECT_LT(At(b, 89, 30).r, 160);
  EXPECT_TRUE(Same(At(b, 92, 30), kWhite));
  // Inside the arrow near its base (Q = 70, half width 5), outside beyond its sides.
  EXPECT_LT(At(b, 74, 33).r, 60);
  EXPECT_LT(At(b, 74, 27).r, 60);
  EXPECT_TRUE(Same(At(b, 80, 37), kWhite));
  EXPECT_TRUE(Same(At(b, 66, 36), kWhite));
}

TEST_P(VectDraw, EllipseArcAndPolyline) {
  TRoradIrVect v;
  TVectObject e = Shape(vokEllipse, 0, 0, 39, 39);
  e.BrushColor = RGB(0, 0, 255);
  e.BrushStyle = bsSolid;
  e.PenColor = RGB(0, 0, 255);
  v.AddObject(e);
  TVectObject poly = Shape(vokPolyline, 50, 0, 89, 39);
  poly.Points = {TPoint{0, 0}, TPoint{10, 0}, TPoint{0, 10}};
  poly.PointsBox = TRect{0, 0, 10, 10};
  poly.Closed = true;
  poly.BrushColor = RGB(255, 0, 0);
  poly.BrushStyle = bsSolid;
  poly.PenColor = RGB(255, 0, 0);
  const int32_t hp = v.AddObject(poly);
  TVectObject arc = Shape(vokArc, 0, 50, 40, 90);
  arc.ArcStart = 0;
  arc.ArcEnd = 6.283185307179586;
  v.AddObject(arc);
  TVectObject quarter = Shape(vokArc, 50, 50, 90, 90);
  quarter.ArcStart = 0;
  quarter.ArcEnd = 1.5707963267948966;
  v.AddObject(quarter);
  TIEBitmap b;
  FillColor(b, 100, 100, kWhite);
  Draw(v, b, GetParam());
  EXPECT_TRUE(Same(At(b, 20, 20), kBlue));
  // The arc from 0 (right) to pi / 2 (bottom, y growing downwards) goes round as the canvas's Arc
  // goes from start to end: through the top and the left.
  EXPECT_LT(std::min(At(b, 55, 55).r, At(b, 56, 56).r), 160);
  EXPECT_LT(std::min(At(b, 70, 50).r, At(b, 70, 51).r), 160);
  EXPECT_TRUE(Same(At(b, 2, 2), kWhite));  // the corner outside the ellipse
  // The polyline's points go from PointsBox onto the object's box (scale 4).
  EXPECT_TRUE(Same(At(b, 55, 5), kRed));
  EXPECT_TRUE(Same(At(b, 85, 35), kWhite));
  const TVectObject* p = v.GetObject(hp);
  ASSERT_EQ(p->ViewPoints.size(), 3u);
  EXPECT_EQ(p->ViewPoints[1].X, 89);  // 50 + Round(10 x 3.9)
  EXPECT_EQ(p->ViewPoints[2].Y, 39);
  // A full arc: its outline passes (40, 70) and (20, 50); its inside stays clear.
  EXPECT_LT(std::min(At(b, 40, 70).r, At(b, 39, 70).r), 160);
  EXPECT_LT(std::min(At(b, 20, 50).r, At(b, 20, 51).r), 160);
  EXPECT_TRUE(Same(At(b, 20, 70), kWhite));
}

TEST_P(VectDraw, TransparencyHalfBlendsHalf) {
  TRoradIrVect v;
  TVectObject o = Shape(vokBox, 4, 4, 35, 35);
  o.BrushColor = clBlack;
  o.BrushStyle = bsSolid;
  o.PenStyle = psClear;
  o.Transparency = 128;
  v.AddObject(o);
  TIEBitmap b;
  FillColor(b, 40, 40, kWhite);
  Draw(v, b, GetParam());
  // 255 x (1 - 128 / 255) = 127; the rounding of the blends may move it by two. The plain
  // canvas knows no transparency, and a box takes the direct path.
  const Rgb c = At(b, 20, 20);
  const int expected = GetParam() == Mode::Plain ? 0 : 127;
  EXPECT_NEAR(c.r, expected, 2) << ModeName(GetParam());
  EXPECT_NEAR(c.g, expected, 2);
  EXPECT_TRUE(Same(At(b, 0, 0), kWhite));
}

TEST_P(VectDraw, HighlightAndsTheBrushColour) {
  TRoradIrVect v;
  TVectObject o = Shape(vokBox, 5, 5, 24, 24);
  o.Highlight = true;
  o.BrushColor = RGB(0x0F, 0xF0, 0xFF);
  o.BrushStyle = bsSolid;
  o.PenWidth = 4;
  const int32_t h = v.AddObject(o);
  TIEBitmap b;
  FillColor(b, 30, 30, Rgb{200, 150, 100});
  Draw(v, b, GetParam());
  EXPECT_EQ(v.GetObject(h)->PenWidth, 1);
  for (int y = 6; y <= 23; ++y)
    for (int x = 6; x <= 23; ++x) ASSERT_TRUE(Same(At(b, x, y), Rgb{200 & 0x0F, 150 & 0xF0, 100})) << x << "," << y;
  EXPECT_TRUE(Same(At(b, 2, 2), Rgb{200, 150, 100}));
  EXPECT_TRUE(Same(At(b, 27, 27), Rgb{200, 150, 100}));
}

TEST_P(VectDraw, ShadowDarkensOnlyOutsideTheBox) {
  TRoradIrVect v;
  TVectObject o = Shape(vokBox, 10, 10, 29, 29);
  o.BrushColor = RGB(255, 0, 0);
  o.BrushStyle = bsSolid;
  o.PenColor = RGB(255, 0, 0);
  o.Shadow->Enabled = true;
  o.Shadow->OffsetX = o.Shadow->OffsetY = 4;
  o.Shadow->Radius = 2;
  v.AddObject(o);
  TIEBitmap b;
  FillColor(b, 60, 60, kWhite);
  Draw(v, b, GetParam());
  for (int y = 12; y <= 27; ++y)
    for (int x = 12; x <= 27; ++x) ASSERT_TRUE(Same(At(b, x, y), kRed)) << x << "," << y;
  // Below and right of the box, where the offset puts the shadow: darker, grey.
  const Rgb below = At(b, 22, 32), right = At(b, 32, 22);
  EXPECT_LT(below.g, 230);
  EXPECT_LT(right.g, 230);
  EXPECT_NEAR(below.r, below.g, 2);
  EXPECT_TRUE(Same(At(b, 55, 55), kWhite));
  EXPECT_TRUE(Same(At(b, 2, 40), kWhite));
}

TEST_P(VectDraw, PicturesStretchedAndThePlaceholderCrossed) {
  TRoradIrVect v;
  TIEBitmap pic(2, 2, ie24RGB);
  pic.SetPixel24(0, 0, TIEColorTriple{255, 0, 0});   // blue
  pic.SetPixel24(1, 0, TIEColorTriple{0, 0, 255});   // red
  pic.SetPixel24(0, 1, TIEColorTriple{0, 255, 0});   // green
  pic.SetPixel24(1, 1, TIEColorTriple{0, 0, 0});     // black
  const int32_t hp = v.AddObject(Shape(vokPicture, 0, 0, 19, 19));
  v.SetObjBitmap(hp, &pic);
  TVectObject none = Shape(vokPicture, 30, 0, 49, 19);
  none.BitmapIndex = -1;
  none.PenColor = clBlack;
  v.AddObject(none);
  TIEBitmap b;
  FillColor(b, 60, 30, kWhite);
  Draw(v, b, GetParam());
  // Stretched into the box 0..19: each source pixel covers ten.
  EXPECT_TRUE(Same(At(b, 4, 4), kBlue));
  EXPECT_TRUE(Same(At(b, 15, 4), kRed));
  EXPECT_TRUE(Same(At(b, 4, 15), Rgb{0, 255, 0}));
  EXPECT_TRUE(Same(At(b, 15, 15), kBlack));
  EXPECT_TRUE(Same(At(b, 20, 10), kWhite));
  // The placeholder: rectangle and both diagonals, white elsewhere.
  // (Supersampled, a one-pixel line of the layer covers half of each target pixel.)
  EXPECT_LT(At(b, 40, 10).r, 160);  // where the diagonals cross
  EXPECT_LT(At(b, 35, 5).r, 160);
  EXPECT_LT(std::min(At(b, 43, 5).r, At(b, 44, 5).r), 160);
  EXPECT_LT(At(b, 30, 12).r, 160);  // left side
  EXPECT_TRUE(Same(At(b, 40, 3), kWhite));
  EXPECT_TRUE(Same(At(b, 33, 12), kWhite));
}

TEST_P(VectDraw, PictureBorderOpacityAndMemoBackground) {
  TRoradIrVect v;
  TIEBitmap blue(2, 2, ie24RGB), black(2, 2, ie24RGB), red(1, 1, ie24RGB);
  blue.Fill(0xFF0000);  // fill values are colours: blue
  black.Fill(0);
  red.Fill(0x0000FF);
  TVectObject framed = Shape(vokPicture, 0, 0, 19, 19);
  framed.BitmapBorder = true;
  framed.PenWidth = 2;
  framed.PenColor = RGB(0, 255, 0);
  v.SetObjBitmap(v.AddObject(framed), &blue);
  TVectObject half = Shape(vokPicture, 30, 0, 39, 9);
  half.Transparency = 128;
  v.SetObjBitmap(v.AddObject(half), &black);
  TVectObject memo = Shape(vokMemo, 0, 30, 19, 39);
  memo.HasBackPicture = true;
  const int32_t hm = v.AddObject(memo);
  v.SetObjBitmap(hm, &red);
  // Through the work layer the memo's own box gives its background picture an alpha: leave it
  // out there, the memo's text drawing is not part of this file.
  if (GetParam() == Mode::Supersampled) v.GetObject(hm)->Style = vosSelectable;
  TIEBitmap b;
  FillColor(b, 50, 50, kWhite);
  Draw(v, b, GetParam());
  // A frame of two pixels inside the box, the picture within it.
  for (int x : {0, 1, 18, 19}) EXPECT_TRUE(Same(At(b, x, 10), Rgb{0, 255, 0})) << x;
  EXPECT_TRUE(Same(At(b, 10, 1), Rgb{0, 255, 0}));
  EXPECT_TRUE(Same(At(b, 2, 10), kBlue));
  EXPECT_TRUE(Same(At(b, 10, 10), kBlue));
  EXPECT_TRUE(Same(At(b, 20, 10), kWhite));
  // Transparency is the picture's opacity: black at 128 over white.
  EXPECT_NEAR(At(b, 35, 5).r, 127, 2);
  EXPECT_TRUE(Same(At(b, 41, 5), kWhite));
  if (GetParam() != Mode::Supersampled) {
    EXPECT_TRUE(Same(At(b, 10, 35), kRed));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, VectDraw, ::testing::Values(Mode::Painter, Mode::Supersampled, Mode::Plain),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

TEST(VectDrawEvents, InvisibleObjectNeitherDrawnCountedNorAnnounced) {
  TRoradIrVect v;
  TVectObject o = Shape(vokBox, 2, 2, 9, 9);
  o.BrushStyle = bsSolid;
  o.BrushColor = clBlack;
  o.Style = vosSelectable | vosMovable | vosSizeable;
  v.AddObject(o);
  int before = 0, after = 0;
  v.OnBeforeDrawObject = [&](TObject*, int32_t, TBitmap*, TRect, bool, bool&) { ++before; };
  v.OnAfterDrawObject = [&](TObject*, int32_t, TBitmap*, TRect, bool, bool&) { ++after; };
  TIEBitmap b;
  FillColor(b, 12, 12, kWhite);
  Draw(v, b, Mode::Painter);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(v.ObjectsDrawn(), 0);
  EXPECT_TRUE(Same(At(b, 5, 5), kWhite));
}

TEST(VectDrawEvents, HandledBeforeSkipsTheKindButAfterStillFires) {
  TRoradIrVect v;
  TVectObject o = Shape(vokBox, 2, 2, 9, 9);
  o.BrushStyle = bsSolid;
  o.BrushColor = clBlack;
  const int32_t h = v.AddObject(o);
  v.AddObject(Shape(vokEllipse, 0, 0, 3, 3));
  std::vector<int32_t> after;
  TRect seen{};
  v.OnBeforeDrawObject = [&](TObject*, int32_t hobj, TBitmap*, TRect r, bool, bool& handled) {
    if (hobj == h) handled = true, seen = r;
  };
  v.OnAfterDrawObject = [&](TObject*, int32_t hobj, TBitmap*, TRect, bool, bool& handled) {
    if (hobj == h) {
      EXPECT_TRUE(handled);
    }
    after.push_back(hobj);
  };
  TIEBitmap b;
  FillColor(b, 12, 12, kWhite);
  Draw(v, b, Mode::Painter);
  EXPECT_EQ(after, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(seen, (TRect{2, 2, 9, 9}));
  EXPECT_TRUE(Same(At(b, 6, 6), kWhite));
  EXPECT_EQ(v.ObjectsDrawn(), 1);  // the ellipse only
}

TEST(VectDrawEvents, CustomObjectGetsItsBoxAndScale) {
  struct Probe : TVectCustomObject {
    void SaveToStream(TStream*) override {}
    void LoadFromStream(TStream*) override {}
    std::unique_ptr<TVectCustomObject> Clone() const override { return std::make_unique<Probe>(*this); }
    void Draw(TIEBitmap* target, int32_t l, int32_t t, double zy, double zx, bool alpha, int32_t r,
              int32_t b) override {
      Calls->push_back({l, t, r, b, int(zx * 10), int(zy * 10), alpha, target->Width()});
    }
    std::vector<std::array<int, 8>>* Calls = nullptr;
  };
  std::vector<std::array<int, 8>> calls;
  TRoradIrVect v;
  TVectObject o = Shape(vokCustom, 3, 4, 13, 14);
  auto probe = std::make_unique<Probe>();
  probe->Calls = &calls;
  o.Custom = std::move(probe);
  v.AddObject(o);
  TIEBitmap b;
  FillColor(b, 20, 20, kWhite);
  Draw(v, b, Mode::Painter);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::array<int, 8>{3, 4, 13, 14, 10, 10, 0, 20}));
}

TEST(VectDrawPen, ZoomedPenWidthTable) {
  TRoradIrVect v;
  TVectObject o;
  struct Row {
    bool zoomWidth;
    int32_t pen;
    double zx, zy;
    int32_t expected;
  };
  const Row rows[] = {{true, 1, 1.0, 1.0, 1},  {true, 3, 2.0, 4.0, 6},  {true, 3, 0.5, 0.5, 2},
                      {true, 1, 0.1, 0.1, 1},  {true, 5, 0.25, 3.0, 2}, {false, 3, 4.0, 4.0, 3},
                      {false, 0, 2.0, 2.0, 0}, {true, 0, 2.0, 2.0, 1},  {true, 2, 1.5, 1.5, 3}};
  for (const Row& r : rows) {
    v.ZoomObjectsWidth = r.zoomWidth;
    o.PenWidth = r.pen;
    EXPECT_EQ(v.ZoomedPenWidth(o, r.zx, r.zy), r.expected) << r.pen << " " << r.zx << " " << r.zy;
  }
}

}  // namespace
