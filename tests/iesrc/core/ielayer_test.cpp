// The layer record: creation around a given bitmap or a blank copy of its format, reset values,
// rotation and display size.
#include <gtest/gtest.h>

#include "iesrc/core/ielayer.h"

namespace {

// The second argument true keeps `given` as the layer's bitmap, and since the test never deletes
// `given`, OwnsBitmap 1 leaves its freeing to the layer; with false the layer makes a fresh bitmap
// of the same size and pixel format instead.
TEST(IELayer, TakesTheGivenBitmapOrMakesABlankOne) {
  auto* given = new TIEBitmap(12, 7, ie8g);
  TIELayer own(nullptr, true, given);
  EXPECT_EQ(own.Bitmap, given);
  EXPECT_EQ(own.OwnsBitmap, 1);
  // Width and Height are not set, so the display size is the bitmap's own 12 by 7.
  EXPECT_EQ(own.DisplayWidth(), 12);
  EXPECT_EQ(own.DisplayHeight(), 7);

  TIELayer blank(nullptr, false, given);
  ASSERT_NE(blank.Bitmap, given);
  EXPECT_EQ(blank.Bitmap->Width(), 12);
  EXPECT_EQ(blank.Bitmap->Height(), 7);
  EXPECT_EQ(blank.Bitmap->PixelFormat(), ie8g);
  EXPECT_NE(blank.Id, own.Id);

  // A wrapped TBitmap gets a TBitmap of its own, freed with the layer.
  TBitmap vcl(9, 4, pf24bit);
  // The copy stays encapsulated but wraps a new TBitmap, and pf24bit reads back as ie24RGB.
  TIEBitmap wrapper;
  wrapper.EncapsulateTBitmap(&vcl, false);
  TIELayer wrapped(nullptr, false, &wrapper);
  EXPECT_TRUE(wrapped.Bitmap->IsEncapsulated());
  EXPECT_NE(wrapped.Bitmap->GetVclBitmap(), &vcl);
  EXPECT_EQ(wrapped.Bitmap->Width(), 9);
  EXPECT_EQ(wrapped.Bitmap->PixelFormat(), ie24RGB);
}

TEST(IELayer, ResetValuesRotationAndDisplaySize) {
  // A null bitmap still leaves the layer with one, which the Allocate call below relies on.
  TIELayer layer(nullptr, false, nullptr);
  EXPECT_EQ(layer.Visible, 1);
  EXPECT_EQ(layer.ShowBox, 1);
  EXPECT_EQ(layer.Transparency, 255);
  EXPECT_EQ(layer.Selectable, 1);
  EXPECT_EQ(layer.LoupeRate, 2.0);
  EXPECT_EQ(layer.LoupeSource, 1);
  EXPECT_EQ(layer.RotationCenterX, 0.5);
  struct Case { double angle, stored; };
  // Only whole multiples of 360 fold to 0: 360 and -720 store 0, while 360.5 stays 360.5 rather
  // than becoming 0.5.
  for (const Case& c : {Case{360, 0}, Case{-720, 0}, Case{0, 0}, Case{90, 90}, Case{360.5, 360.5}, Case{45.25, 45.25}}) {
    layer.SetRotation(c.angle);
    EXPECT_EQ(layer.GetRotation(), c.stored) << c.angle;
  }
  layer.Bitmap->Allocate(30, 20, ie24RGB);
  // Width 60 overrides the bitmap's 30 for display, while the unset Height still defers to the
  // bitmap's 20.
  layer.Width = 60;
  EXPECT_EQ(layer.DisplayWidth(), 60);
  EXPECT_EQ(layer.DisplayHeight(), 20);
  layer.PosX = 5;
  layer.Locked = 1;
  layer.Name = "kept";
  layer.UseOwnFilter = 1;
  layer.SetRotation(30);
  // ResetProperties clears position, size, lock and rotation but leaves Name and UseOwnFilter as
  // they were.
  layer.ResetProperties();
  EXPECT_EQ(layer.Width, 0);
  EXPECT_EQ(layer.PosX, 0);
  EXPECT_EQ(layer.Locked, 0);
  EXPECT_EQ(layer.GetRotation(), 0);
  EXPECT_EQ(layer.Name, "kept");
  EXPECT_EQ(layer.UseOwnFilter, 1);
}

}  // namespace
