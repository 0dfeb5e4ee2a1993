// TRegion's set operations against a pixel-by-pixel model, and the canvas clip in every pixel format.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Region.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Expands a region into its set of (x, y) pixels. It walks each band's rows from Top up to but not
// including Bottom, and each span's columns from Left up to but not including Right. An empty
// region gives an empty set.
Pixels Of(const TRegion& r) {
  Pixels out;
  for (const TRegion::Band& b : r.Bands())
    for (int y = b.Top; y < b.Bottom; ++y)
      for (const TRegion::Span& s : b.Spans)
        for (int x = s.Left; x < s.Right; ++x) out.insert({x, y});
  return out;
}

// Reference result for Combine, worked out pixel by pixel over the square from -2 to 29. The
// rectangles below use coordinates from -1 to 26, so this window holds every pixel either input
// can have. An op not named here keeps a's pixels, and that is what rgnCopy is checked against.
Pixels Model(const Pixels& a, const Pixels& b, TRegionOp op) {
  Pixels out;
  for (int y = -2; y < 30; ++y)
    for (int x = -2; x < 30; ++x) {
      const bool ia = a.count({x, y}) != 0, ib = b.count({x, y}) != 0;
      const bool in = op == rgnAnd ? ia && ib : op == rgnOr ? ia || ib : op == rgnXor ? ia != ib
                    : op == rgnDiff ? ia && !ib : ia;
      if (in) out.insert({x, y});
    }
  return out;
}

TEST(RegionTest, CombinationsMatchAPixelModel) {
  std::mt19937 rng(7);
  auto coord = [&] { return static_cast<int>(rng() % 28) - 1; };
  for (int round = 0; round < 200; ++round) {
    TRegion a, b;
    for (int k = 0; k < 3; ++k) {
      // a is the union of three random rectangles. b is their xor, so b has holes where its
      // rectangles overlap. A rectangle whose right or bottom comes before its left or top adds
      // nothing.
      a = TRegion::Combine(a, TRegion(Rect(coord(), coord(), coord(), coord())), rgnOr);
      b = TRegion::Combine(b, TRegion(Rect(coord(), coord(), coord(), coord())), rgnXor);
    }
    for (TRegionOp op : {rgnAnd, rgnOr, rgnXor, rgnDiff, rgnCopy}) {
      const TRegion c = TRegion::Combine(a, b, op);
      const Pixels want = Model(Of(a), Of(b), op);
      ASSERT_EQ(Of(c), want) << "round " << round << " op " << op;
      // Contains is checked separately from Bands(), so a lookup fault can't hide behind a correct
      // band list.
      for (int y = -2; y < 30; ++y)
        for (int x = -2; x < 30; ++x) ASSERT_EQ(c.Contains(x, y), want.count({x, y}) != 0);
      // Bands are minimal: no two touching bands carry the same spans.
      for (size_t i = 1; i < c.Bands().size(); ++i)
        EXPECT_FALSE(c.Bands()[i - 1].Bottom == c.Bands()[i].Top && c.Bands()[i - 1].Spans == c.Bands()[i].Spans);
    }
  }
}

TEST(RegionTest, RectsRowsBoundsAndOffset) {
  EXPECT_TRUE(TRegion(Rect(5, 5, 5, 9)).Empty());
  EXPECT_TRUE(TRegion(Rect(5, 9, 8, 2)).Empty());
  // Row i lies at y = 3 + i. Spans may come unordered and may overlap: row 0 gives x 1, 4 and 5;
  // the empty row at y = 4 gives nothing; {5,9} and {0,6} merge into x 0 to 8 at y = 5.
  const TRegion rows = TRegion::FromRows(3, {{{4, 6}, {1, 2}}, {}, {{5, 9}, {0, 6}}});
  EXPECT_EQ(Of(rows), (Pixels{{1, 3}, {4, 3}, {5, 3}, {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}));
  EXPECT_EQ(rows.Bounds(), Rect(0, 3, 9, 6));
  TRegion moved = rows;
  // The shift moves (1, 3) to (0, 5). (1, 5) comes from (2, 3), which was never in the region.
  moved.Offset(-1, 2);
  EXPECT_TRUE(moved.Contains(0, 5));
  EXPECT_FALSE(moved.Contains(1, 5));
  EXPECT_EQ(TRegion().Bounds(), TRect{});
}

TEST(RegionTest, CanvasDrawsOnlyInsideItsClip) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b(13, 9, pf);
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect(Rect(0, 0, 13, 9));
    // The xor drops the overlap at x 3 to 5, y 2 to 3, so the clip has a hole. The fill reaching
    // far off the bitmap and the diagonal line must still touch only clip pixels, in every pixel
    // format.
    const TRegion clip = TRegion::Combine(TRegion(Rect(1, 1, 6, 4)), TRegion(Rect(3, 2, 11, 8)), rgnXor);
    b.Canvas()->SetClipRegion(&clip);
    b.Canvas()->Brush()->SetColor(clBlack);
    b.Canvas()->FillRect(Rect(-5, -5, 40, 40));
    b.Canvas()->Pen()->SetColor(clBlack);
    b.Canvas()->MoveTo(0, 0);
    b.Canvas()->LineTo(13, 9);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(b.Canvas()->Pixels(x, y), clip.Contains(x, y) ? clBlack : clWhite) << pf << " " << x << "," << y;
    // With the clip removed, the whole bitmap turns black, including (0, 0), which the clip had
    // kept white.
    b.Canvas()->SetClipRegion(nullptr);
    b.Canvas()->FillRect(Rect(0, 0, 13, 9));
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), clBlack);
    b.Canvas()->Brush()->SetColor(clWhite);
    // The rectangle clip keeps only x 2 and 3 on row 2. (3, 2) turns white, while (4, 2) stays
    // black, which shows the right edge is exclusive.
    b.Canvas()->SetClipRect(Rect(2, 2, 4, 3));
    b.Canvas()->FillRect(Rect(0, 0, 13, 9));
    EXPECT_EQ(b.Canvas()->Pixels(3, 2), clWhite);
    EXPECT_EQ(b.Canvas()->Pixels(4, 2), clBlack);
  }
}

}  // namespace
