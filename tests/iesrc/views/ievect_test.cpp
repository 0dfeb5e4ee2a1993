// The vector view's object list: special handles, growth of the arrays, corner order by kind,
// the shared bitmap table, measure units and the custom class list.
#include <gtest/gtest.h>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/views/ievect.h"

namespace {

// Fills a 24-bit bitmap with a pattern taken from seed, so the same size and seed give identical
// pixels and seeds 1 and 2 give different ones.
void Paint(TIEBitmap& b, int32_t w, int32_t h, uint8_t seed) {
  b.Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t i = 0; i < 3 * w; ++i) row[i] = uint8_t(seed + 7 * i + 13 * y);
  }
}

TEST(RoradIrVect, SpecialHandlesAndGrowth) {
  TRoradIrVect view;
  // -1 names the template object, which exists even on an empty view; -3, -4 and handle 0 on an
  // empty list give null.
  EXPECT_EQ(view.GetObject(-1)->Kind, vokNone);
  EXPECT_EQ(view.GetObject(-3), nullptr);
  EXPECT_EQ(view.GetObject(-4), nullptr);
  EXPECT_EQ(view.GetObject(0), nullptr);
  TVectObject box;
  box.Kind = vokBox;
  // Handles are given out in order, from 0 to 511.
  for (int32_t i = 0; i < 512; ++i) {
    box.Tag = i;
    EXPECT_EQ(view.AddObject(box), i);
  }
  EXPECT_EQ(view.ObjectsCapacity(), 522u);
  TVectObject* first = view.GetObject(0);
  EXPECT_EQ(view.AddObject(box), 512);
  // The 513th object grows the capacity from 522 to 1034, so the objects move in memory.
  EXPECT_EQ(view.ObjectsCapacity(), 1034u);
  EXPECT_NE(first, view.GetObject(0));  // moved, yet the handle still names it
  EXPECT_EQ(view.GetObject(0)->Tag, 0);
  // box was added a 513th time with Tag still 511, so -2, the last object, is handle 512 and
  // carries Tag 511.
  EXPECT_EQ(view.GetObject(-2)->Tag, 511);
  EXPECT_EQ(view.GetObject(-2), view.GetObject(512));
  EXPECT_EQ(view.GetObjectsExtent(), (TRect{0, 0, 64, 64}));
}

TEST(RoradIrVect, CornersOrderedExceptForLines) {
  TRoradIrVect view;
  // For each kind, whether AddObject sorts the corners so that X1 <= X2 and Y1 <= Y2.
  for (auto [kind, swapped] : {std::pair{vokBox, true}, {vokEllipse, true}, {vokText, true}, {vokLine, false},
                               {vokRuler, false}, {vokPolyline, false}, {vokLabelLine, false}}) {
    TVectObject o;
    o.Kind = kind;
    o.X1 = 50, o.Y1 = 40, o.X2 = 10, o.Y2 = 5;
    TVectObject* r = view.GetObject(view.AddObject(o));
    EXPECT_EQ(r->X1, swapped ? 10 : 50) << int(kind);
    EXPECT_EQ(r->Y2, swapped ? 40 : 5) << int(kind);
  }
}

TEST(RoradIrVect, IdenticalPicturesShareOneEntry) {
  TRoradIrVect view;
  TIEBitmap a, b, c;
  Paint(a, 5, 4, 1);
  Paint(b, 5, 4, 1);
  Paint(c, 5, 4, 2);
  TVectObject pic;
  pic.Kind = vokPicture;
  // Three picture objects; a and b have identical pixels, while c differs.
  const int32_t h1 = view.AddObject(pic), h2 = view.AddObject(pic), h3 = view.AddObject(pic);
  view.SetObjBitmap(h1, &a);
  view.SetObjBitmap(h2, &b);
  view.SetObjBitmap(h3, &c);
  const int32_t e = view.GetObject(h1)->BitmapIndex;
  EXPECT_EQ(view.GetObject(h2)->BitmapIndex, e);
  EXPECT_NE(view.GetObject(h3)->BitmapIndex, e);
  // The shared entry counts both of its users.
  EXPECT_EQ(view.TableUseCount(e), 2);
  view.SetObjBitmap(h1, nullptr);
  EXPECT_EQ(view.GetObject(h1)->BitmapIndex, -1);
  // The entry survives while h2 still uses it and is freed when the last user drops it.
  EXPECT_NE(view.TableBitmap(e), nullptr);
  view.SetObjBitmap(h2, nullptr);
  EXPECT_EQ(view.TableBitmap(e), nullptr);
  // An index past the table stores none; a negative one is kept.
  view.SetObjBitmapIndex(h1, 999);
  EXPECT_EQ(view.GetObject(h1)->BitmapIndex, -1);
  view.SetObjBitmapIndex(h1, -7);
  EXPECT_EQ(view.GetObject(h1)->BitmapIndex, -7);
  // Without sharing a picture object gets its own copy.
  view.ShareBitmaps = false;
  // With sharing off, taking h3's index makes a separate copy under a new index.
  view.SetObjBitmapIndex(h1, view.GetObject(h3)->BitmapIndex);
  EXPECT_NE(view.GetObject(h1)->BitmapIndex, view.GetObject(h3)->BitmapIndex);
  // Clearing keeps the template's picture.
  view.RemoveAllObjects();
  EXPECT_EQ(view.ObjectsCount(), 0);
  ASSERT_NE(view.GetObjBitmap(-1), nullptr);
  EXPECT_EQ(view.GetObjBitmap(-1)->Width(), 64);
}

TEST(RoradIrVect, UnitsAndSelection) {
  TRoradIrVect view;
  view.SetDpiX(254);
  view.SetDpiY(254);
  view.SetMUnit(ieuCENTIMETERS);
  // At 254 dpi one pixel is 2.54 / 254 = 0.01 cm; unit scale 3 then gives 0.03.
  EXPECT_NEAR(view.UnitPerPixelX(), 0.01, 1e-12);
  view.SetUnitScale(3);
  EXPECT_NEAR(view.UnitPerPixelY(), 0.03, 1e-12);
  // The template's ruler unit follows SetMUnit.
  EXPECT_EQ(view.GetObject(-1)->RulerUnit, ieuCENTIMETERS);
  view.SetMUnit(ieuPIXELS);
  // In pixels, each pixel counts as 1 unit, times the scale of 3.
  EXPECT_EQ(view.UnitPerPixelX(), 3.0);
  EXPECT_STREQ(IEUnitNames[ieuMETERS], "mt");

  TVectObject o;
  o.Kind = vokBox;
  view.AddObject(o);
  o.Style = vosVisible;  // not selectable
  view.AddObject(o);
  int32_t fired = 0;
  view.OnSelectObject = [&](TObject*) { ++fired; };
  // -2 is the last object, which is only visible and not selectable, so nothing is selected and no
  // event fires.
  view.AddToSelection(-2);
  EXPECT_FALSE(view.IsSelected(1));
  view.AddToSelection(0);
  EXPECT_TRUE(view.IsSelected(0));
  // The event fired only for the successful selection of handle 0.
  EXPECT_EQ(fired, 1);
  view.RemoveFromSelection(0);
  EXPECT_TRUE(view.Selection().empty());
  EXPECT_EQ(VectFontQualityValue(vfqAntialiased), 4);
  EXPECT_EQ(VectFontQualityValue(vfqDefault), 0);
}

}  // namespace
