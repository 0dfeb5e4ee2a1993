// Bitmaps and selection masks at the ends of the integer ranges: sizes at the 32-bit edge;
// copies, region moves, canvas size changes, mask moves, polygons and mask drawing with
// coordinates anywhere in the 32-bit range. Meant for the sanitizer build too, where any
// wrapped arithmetic stops the run.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

using pelutest::MakeRandomImage;

// Every pixel byte, row after row (padding left out).
std::vector<uint8_t> Pixels(TIEBitmap& b) {
  std::vector<uint8_t> out;
  const int32_t bytes = (b.Width() * b.GetBitCount() + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
    out.insert(out.end(), row, row + bytes);
  }
  return out;
}

bool RawRoundTrip(TIEBitmap& b, int32_t* width, int32_t* height) {
  TMemoryStream stream;
  b.SaveRawToStream(&stream);
  stream.SetPosition(0);
  TIEBitmap back;
  const bool ok = back.LoadRawFromStream(&stream);
  *width = back.Width();
  *height = back.Height();
  return ok;
}

// '#' for each selected pixel, a line per row.
std::string Picture(TIEMask& m) {
  std::string out;
  for (int32_t y = 0; y < m.Height(); ++y) {
    for (int32_t x = 0; x < m.Width(); ++x) out += m.GetPixel(x, y) ? '#' : '.';
    out += '\n';
  }
  return out;
}

// The picture of a w x h mask with the rectangle x1..x2, y1..y2 selected (none when x2 < x1).
std::string RectPicture(int32_t w, int32_t h, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  std::string out;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) out += (x >= x1 && x <= x2 && y >= y1 && y <= y2) ? '#' : '.';
    out += '\n';
  }
  return out;
}

}  // namespace

TEST(BitmapExtremes, TBitmapRowsOfTwoGigabytesAreRefused) {
  // 715827882 pixels of 24 bits in rows padded to bytes take 2^31 - 2 bytes, which the image's
  // row length holds; a TBitmap pads them to 32 bits, 2^31 bytes, which it does not.
  TIEBitmap b;
  b.SetBitAlignment(8);
  ASSERT_TRUE(b.SetLocation(ieTBitmap));
  EXPECT_FALSE(b.Allocate(715827882, 1, ie24RGB));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 0);
}

TEST(BitmapExtremes, NegativeSizesChangeNothing) {
  struct Case {
    std::string name;
    TIELocation location;
    int32_t width, height;  // 0: empty
  };
  const Case cases[] = {{"empty", ieMemory, 0, 0},
                        {"empty in a TBitmap", ieTBitmap, 0, 0},
                        {"in memory", ieMemory, 4, 3},
                        {"in a TBitmap", ieTBitmap, 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    if (c.width > 0) {
      ASSERT_TRUE(b.Allocate(c.width, c.height, ie24RGB));
    }
    ASSERT_TRUE(b.SetLocation(c.location));
    b.SetWidth(-5);
    b.SetHeight(-7);
    b.SetWidth(INT32_MIN);
    EXPECT_EQ(b.Width(), c.width);
    EXPECT_EQ(b.Height(), c.height);
    // Its own raw stream reads back.
    int32_t w = -1, h = -1;
    EXPECT_TRUE(RawRoundTrip(b, &w, &h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
}

TEST(BitmapExtremes, RawStreamIntoAMeasuringStreamAtTheEndOfTheRange) {
  TIEBitmap b(4, 3, ie24RGB);
  b.GetAlphaChannel();
  TNulStream nul;
  nul.Seek(INT64_MAX - 10, soFromBeginning);
  b.SaveRawToStream(&nul);
  EXPECT_EQ(nul.Position(), INT64_MAX);
  EXPECT_EQ(nul.Size(), INT64_MAX);
}

// CopyRectTo and MergeAlphaRectTo from a 6 x 4 source into a 5 x 5 target. What is left of the
// rectangle after the clipping rules is copied, the rest of the target stays.
TEST(BitmapExtremes, CopiesAtExtremeCoordinates) {
  struct Case {
    int32_t sx, sy, tx, ty, w, h;
    // The copy that must happen: from (fromX, fromY) to (toX, toY), cw x ch; cw 0: none.
    int32_t fromX, fromY, toX, toY, cw, ch;
  };
  const Case cases[] = {
      {0, 0, INT_MIN, 0, 5, 5, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, INT_MIN, 5, 5, 0, 0, 0, 0, 0, 0},
      {0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 0, 0, 0, 0},
      {INT_MAX, 0, INT_MIN, 0, INT_MAX, 2, 0, 0, 0, 0, 0, 0},
      {INT_MAX, INT_MAX, -1, -1, INT_MAX, INT_MAX, 5, 3, 0, 0, 1, 1},
      {INT_MAX - 1, 1, -2, 0, 3, 2, 5, 1, 0, 0, 1, 2},
      {1, INT_MAX, 0, -1, 2, INT_MAX, 1, 3, 0, 0, 2, 1},
      {0, 0, 0, 0, INT_MAX, INT_MAX, 0, 0, 0, 0, 5, 4},
      {INT_MIN, INT_MIN, 0, 0, 2, 2, 0, 0, 0, 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sx) + " " + std::to_string(c.sy) + " -> " + std::to_string(c.tx) +
                 " " + std::to_string(c.ty) + ", " + std::to_string(c.w) + " x " + std::to_string(c.h));
    auto source = MakeRandomImage(ie24RGB, 6, 4, 1);
    auto target = MakeRandomImage(ie24RGB, 5, 5, 2);
    const auto before = MakeRandomImage(ie24RGB, 5, 5, 2);
    source->CopyRectTo(target.get(), c.sx, c.sy, c.tx, c.ty, c.w, c.h);

    // The alpha channels merge by the same rules: the larger value of each pair.
    TIEBitmap* sa = source->GetAlphaChannel();
    TIEBitmap* ta = target->GetAlphaChannel();
    sa->Fill(200);
    ta->Fill(100);
    source->MergeAlphaRectTo(target.get(), c.sx, c.sy, c.tx, c.ty, c.w, c.h);

    int wrong = 0;
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        const bool copied = x >= c.toX && x < c.toX + c.cw && y >= c.toY && y < c.toY + c.ch;
        const TIEColorTriple expected = copied ? source->GetPixel24(c.fromX + x - c.toX, c.fromY + y - c.toY)
                                               : before->GetPixel24(x, y);
        if (target->GetPixel24(x, y) != expected) ++wrong;
        if (ta->GetPixel8(x, y) != (copied ? 200 : 100)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Region moves and canvas size changes of a 6 x 4 picture. A region moves the pixels it holds
// on the picture; a size beyond the 32-bit range, or one the picture cannot take, leaves it as
// it was; a region moved entirely off the picture leaves the background behind.
TEST(BitmapExtremes, RegionMovesAndResizesAtExtremeArguments) {
  using Bytes = std::vector<uint8_t>;
  using Expect = Bytes (*)(const Bytes& before);
  const Expect same = [](const Bytes& before) { return before; };
  const Expect cleared = [](const Bytes& before) { return Bytes(before.size(), 0); };
  // A target beyond the right or bottom edge is pressed onto the last column or row, as every
  // rectangle copy does: the old column 0 (row 0) is all that lands there.
  const Expect column0AtRight = [](const Bytes& before) {
    Bytes out(before.size(), 0);
    for (size_t y = 0; y < 4; ++y) std::copy_n(before.begin() + y * 18, 3, out.begin() + y * 18 + 15);
    return out;
  };
  const Expect row0AtBottom = [](const Bytes& before) {
    Bytes out(before.size(), 0);
    std::copy_n(before.begin(), 18, out.begin() + 54);
    return out;
  };
  struct Case {
    std::string name;
    void (*run)(TIEBitmap*);
    Expect expect;
  };
  const Case cases[] = {
      // The image's pixels move 2^31 to the right or down.
      {"region over the whole range", [](TIEBitmap* b) { b->MoveRegion(INT_MIN, 0, INT_MAX, 3, 0, 0, clBlack); }, column0AtRight},
      {"region over the whole height", [](TIEBitmap* b) { b->MoveRegion(0, INT_MIN, 5, INT_MAX, 0, 0, clBlack); }, row0AtBottom},
      {"region 2^31 wide", [](TIEBitmap* b) { b->MoveRegion(INT_MIN, 0, -1, 3, 0, 0, clBlack); }, same},
      {"moved to the far left", [](TIEBitmap* b) { b->MoveRegion(0, 0, 5, 3, INT_MIN, 0, clBlack); }, cleared},
      {"moved to the far top left", [](TIEBitmap* b) { b->MoveRegion(0, 0, 5, 3, INT_MIN, INT_MIN, clBlack); }, cleared},
      {"narrowest width, centred", [](TIEBitmap* b) { b->Resize(INT_MIN, 4, clBlack, 255, 1, 1); }, same},
      {"narrowest width, right", [](TIEBitmap* b) { b->Resize(INT_MIN, 4, clBlack, 255, 2, 2); }, same},
      {"lowest height, bottom", [](TIEBitmap* b) { b->Resize(6, INT_MIN, clBlack, 255, 2, 2); }, same},
      {"both lowest", [](TIEBitmap* b) { b->Resize(INT_MIN, INT_MIN, clBlack, 255, 1, 2); }, same},
      {"widest, centred", [](TIEBitmap* b) { b->Resize(INT_MAX, 4, clBlack, 255, 1, 0); }, same},
      {"widest, right", [](TIEBitmap* b) { b->Resize(INT_MAX, 4, clBlack, 255, 2, 0); }, same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = MakeRandomImage(ie24RGB, 6, 4, 3);
    b->GetAlphaChannel()->Fill(77);
    const Bytes before = Pixels(*b);
    c.run(b.get());
    ASSERT_EQ(b->Width(), 6);
    ASSERT_EQ(b->Height(), 4);
    EXPECT_EQ(Pixels(*b), c.expect(before));
    ASSERT_TRUE(b->HasAlphaChannel());
    EXPECT_EQ(b->GetAlphaChannel()->Width(), 6);
    EXPECT_EQ(b->GetAlpha(5, 3), 77);
  }
}

// A region reaching past the image moves only the pixels it holds on the image: what lies
// beyond has nothing to bring, so the target keeps its pixels there.
TEST(BitmapExtremes, RegionPartlyOffTheImageMovesOnlyItsPixels) {
  auto b = MakeRandomImage(ie24RGB, 6, 4, 9);
  const std::vector<uint8_t> before = Pixels(*b);
  // Columns -2..1 of rows -1..1 to (3, 2): pixel (0, 0) lands on (5, 3).
  b->MoveRegion(-2, -1, 1, 1, 3, 2, clBlack);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
      std::vector<uint8_t> want(before.begin() + (y * 6 + x) * 3, before.begin() + (y * 6 + x) * 3 + 3);
      if (x == 5 && y == 3) want.assign(before.begin(), before.begin() + 3);
      else if (x <= 1 && y <= 1) want.assign(3, 0);
      EXPECT_EQ(std::vector<uint8_t>(row + x * 3, row + x * 3 + 3), want);
    }
  }
}

// An 8 x 6 mask with pixels 2..4 of rows 1..3 selected, moved by displacements at the ends of the
// range: clipped, what leaves the mask is gone; unclipped, the displacement stops at the edges.
TEST(MaskExtremes, TranslationsAtExtremeDisplacements) {
  struct Case {
    int32_t dx, dy;
    bool clip;
    int32_t movedX, movedY;  // the displacement given back
    bool gone;
  };
  const Case cases[] = {
      {INT_MIN, 0, true, INT_MIN, 0, true},       {INT_MAX, 0, true, INT_MAX, 0, true},
      {0, INT_MIN, true, 0, INT_MIN, true},       {0, INT_MAX, true, 0, INT_MAX, true},
      {INT_MIN, INT_MAX, true, INT_MIN, INT_MAX, true},
      {INT_MAX, INT_MIN, false, 3, -1, false},    {INT_MIN, INT_MAX, false, -2, 2, false},
  };
  for (const int32_t bits : {1, 8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(c.dx) + ", " + std::to_string(c.dy) +
                   (c.clip ? ", clipped" : ""));
      TIEMask m;
      m.AllocateBits(8, 6, bits);
      for (int32_t y = 1; y <= 3; ++y) m.FillSpan(bits == 1 ? 1 : 255, 2, 4, y);
      m.SyncRect();
      int32_t dx = c.dx, dy = c.dy;
      m.Translate(dx, dy, c.clip);
      EXPECT_EQ(dx, c.movedX);
      EXPECT_EQ(dy, c.movedY);
      if (c.gone) {
        EXPECT_EQ(Picture(m), RectPicture(8, 6, 0, 0, -1, -1));
        EXPECT_TRUE(m.IsEmpty());
      } else {
        EXPECT_EQ(Picture(m), RectPicture(8, 6, 2 + c.movedX, 1 + c.movedY, 4 + c.movedX, 3 + c.movedY));
        EXPECT_EQ(m.X1, 2 + c.movedX);
        EXPECT_EQ(m.Y2, 3 + c.movedY);
      }
    }
  }
}

TEST(MaskExtremes, PolygonsWithFarPoints) {
  struct Case {
    std::string name;
    std::vector<TPoint> points;
    std::string picture;
  };
  const Case cases[] = {
      // Its slanted edge crosses column 0 between rows 2 and 3.
      {"wide triangle", {{INT_MIN, 0}, {INT_MAX, 0}, {INT_MAX, 4}}, RectPicture(8, 6, 0, 0, 7, 2)},
      {"tall triangle", {{1, 0}, {6, 0}, {6, INT_MAX}}, RectPicture(8, 6, 1, 0, 5, 5)},
      {"band", {{INT_MIN, 1}, {INT_MAX, 1}, {INT_MAX, 3}, {INT_MIN, 3}}, RectPicture(8, 6, 0, 1, 7, 2)},
  };
  for (const int32_t bits : {1, 8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + c.name);
      TIEMask m;
      m.AllocateBits(8, 6, bits);
      m.FillPolygons(bits == 1 ? 1 : 255, c.points.data(), static_cast<int32_t>(c.points.size()));
      EXPECT_EQ(Picture(m), c.picture);
    }
  }
}

// Rows above the mask are not walked: the edges start on row 0 as the stepping would leave them.
// The same polygon moved down onto a taller mask, where every row is walked, is the reference.
TEST(MaskExtremes, PolygonsReachingFarAboveTheMask) {
  std::mt19937 random(17);
  for (const int32_t above : {1, 2, 7, 300, 2500}) {
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<TPoint> points(3 + random() % 4);
      for (TPoint& p : points) {
        p.X = static_cast<int32_t>(random() % 25) - 8;
        p.Y = static_cast<int32_t>(random() % (above + 11)) - above;
      }
      points[0].Y = -above;
      std::vector<TPoint> moved = points;
      for (TPoint& p : moved) p.Y += above;
      TIEMask m, reference;
      m.AllocateBits(8, 6, 1);
      reference.AllocateBits(8, 6 + above, 1);
      m.FillPolygons(1, points.data(), static_cast<int32_t>(points.size()));
      reference.FillPolygons(1, moved.data(), static_cast<int32_t>(moved.size()));
      const std::string whole = Picture(reference);
      SCOPED_TRACE(std::to_string(above) + " rows above, trial " + std::to_string(trial));
      EXPECT_EQ(Picture(m), whole.substr(static_cast<size_t>(above) * 9));
    }
  }
  // From the top of the range: done at once rather than after 2^31 rows.
  const TPoint tall[] = {{1, INT_MIN}, {6, INT_MIN}, {6, 4}, {1, 4}};
  TIEMask m;
  m.AllocateBits(8, 6, 8);
  m.FillPolygons(255, tall, 4);
  EXPECT_EQ(Picture(m), RectPicture(8, 6, 1, 0, 5, 3));
}

// Drawing an 8 x 8 mask with a selected square onto a 16 x 16 view with areas at the ends of the
// range: what lies off the view or off the mask draws nothing; a zoomed copy beyond memory is the
// out-of-memory error.
TEST(MaskExtremes, DrawingWithFarAreas) {
  struct Case {
    std::string name;
    void (*draw)(TIEMask&, TBitmap&);
  };
  const Case cases[] = {
      {"inverted, source far right",
       [](TIEMask& m, TBitmap& v) { m.DrawInverted(v.Canvas(), 0, 0, 16, 16, INT_MAX, INT_MAX, 8, 8); }},
      {"inverted, view far right",
       [](TIEMask& m, TBitmap& v) { m.DrawInverted(v.Canvas(), INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0, 8, 8); }},
      {"inverted, huge view far left",
       [](TIEMask& m, TBitmap& v) { m.DrawInverted(v.Canvas(), INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 8, 8); }},
      {"border, view far right", [](TIEMask& m, TBitmap& v) {
         TRect drawn;
         m.DrawBorder(v.Canvas(), INT_MAX, 0, 16, 16, 0, 0, 8, 8, 0, clRed, clBlue, &drawn);
       }},
      {"border, source far left", [](TIEMask& m, TBitmap& v) {
         m.DrawBorder(v.Canvas(), 0, 0, 16, 16, INT_MIN, INT_MIN, 8, 8, INT_MAX, clRed, clBlue, nullptr);
       }},
      {"checker, huge view far left",
       [](TIEMask& m, TBitmap& v) { m.DrawOutsideChecker(&v, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 8, 8); }},
      {"checker, source far right",
       [](TIEMask& m, TBitmap& v) { m.DrawOutsideChecker(&v, -4, -4, 16, 16, INT_MAX, INT_MAX, 8, 8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEMask m;
    m.AllocateBits(8, 8, 1);
    const TPoint square[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    m.FillPolygons(1, square, 4);
    TBitmap view(16, 16, pf24bit);
    const std::vector<uint8_t> before = view.SaveToBytes();
    c.draw(m, view);
    EXPECT_EQ(view.SaveToBytes(), before);
  }
  TIEMask m;
  m.AllocateBits(8, 8, 1);
  m.SetPixel(3, 3, 1);
  TBitmap view(16, 16, pf24bit);
  EXPECT_THROW(m.DrawBorder(view.Canvas(), 0, 0, INT_MAX, INT_MAX, 0, 0, 8, 8, 0, clRed, clBlue, nullptr),
               EOutOfMemory);
  EXPECT_THROW(m.DrawOutsideChecker(&view, 0, 0, INT_MAX, INT_MAX, 0, 0, 8, 8), EOutOfMemory);
}
