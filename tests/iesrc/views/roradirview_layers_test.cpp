// The image view's layer list: switching, removing with masks, conversions, external bitmaps,
// making rotations permanent, rendering and the undo of layers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "iesrc/io/roradirio.h"
#include "iesrc/proc/roradirproc_component.h"
#include "iesrc/views/roradirview.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Takes red, green, blue in that order and places them into the struct's b, g, r layout.
TIEColorTriple Rgb(uint8_t r, uint8_t g, uint8_t b) { return TIEColorTriple{b, g, r}; }

// Pixel (x, y) is red 10x + seed, green 20y, blue seed.
void Paint(TIEBitmap* b, int32_t w, int32_t h, uint8_t seed) {
  // Reallocating at w x h in 24-bit discards any earlier size or format. With seed 0, pixel (3, 2)
  // gets red 30, green 40, blue 0. The uint8_t casts wrap larger values, so x = 30 gives red 300 -
  // 256 = 44.
  b->Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) b->SetPixel24(x, y, Rgb(uint8_t(10 * x + seed), uint8_t(20 * y), seed));
  }
}

// Each case adds two layers, sets the selectable-only rule and the selectability of layers 1 and
// 2, then asks for layer 2. Case one falls back to layer 1, case two to layer 0, and case three
// gets layer 2 because the rule is off. The image bitmap always follows whichever layer ends up
// current.
TEST(RoradIrViewLayers, ListEdgeCases) {
  struct Case {
    const char* what;
    bool selectableOnly;
    uint8_t selectable1, selectable2;
    int32_t expected;
  };
  for (const Case& c : {Case{"layer 1 instead", true, 1, 0, 1}, Case{"down to layer 0", true, 0, 0, 0},
                        Case{"setting off", false, 0, 0, 2}}) {
    TRoradIrView view;
    view.AddLayer();
    view.AddLayer();
    view.SelectableLayersOnly = c.selectableOnly;
    view.GetLayer(1)->Selectable = c.selectable1;
    view.GetLayer(2)->Selectable = c.selectable2;
    // Layer 0 is made current first, so the request for layer 2 always starts from the same layer.
    view.SetCurrentLayer(0);
    view.SetCurrentLayer(2);
    EXPECT_EQ(view.CurrentLayer(), c.expected) << c.what;
    EXPECT_EQ(view.GetImageBitmap(), view.GetLayer(c.expected)->Bitmap) << c.what;
  }
  // Removing layer 1 takes its mask (layer 2) along; layer 3 stays current, now at index 1.
  TRoradIrView view;
  for (int i = 0; i < 3; ++i) view.AddLayer();
  view.GetLayer(2)->MaskLayer = 1;
  TIELayer* third = view.GetLayer(3);
  ASSERT_EQ(view.CurrentLayer(), 3);
  // Of four layers, removing layer 1 and its mask leaves 4 - 2 = 2.
  view.RemoveLayer(1);
  EXPECT_EQ(view.LayerCount(), 2);
  EXPECT_EQ(view.CurrentLayer(), 1);
  EXPECT_EQ(view.GetLayer(1), third);
  EXPECT_EQ(view.GetImageBitmap(), third->Bitmap);
  // Removing the current layer makes the one at min(index, count - 1) current.
  view.RemoveLayer(1);
  EXPECT_EQ(view.CurrentLayer(), 0);
  // Removing the only remaining layer still leaves a count of 1.
  view.RemoveLayer(0);
  EXPECT_EQ(view.LayerCount(), 1);
  // RemoveAllLayers resets layer 0.
  view.AddLayer();
  // PosX is set on layer 0 beforehand so the check below shows that RemoveAllLayers clears it.
  view.GetLayer(0)->PosX = 7;
  view.RemoveAllLayers();
  EXPECT_EQ(view.LayerCount(), 1);
  EXPECT_EQ(view.GetLayer(0)->PosX, 0);
  EXPECT_EQ(view.GetLayer(0)->ShowBox, 0);
  EXPECT_EQ(view.GetLayer(0)->Locked, 1);
  // The seven layer settings.
  EXPECT_TRUE(view.SelectableLayersOnly);
  EXPECT_FALSE(view.LayersSameSize);
  EXPECT_FALSE(view.LayersBoxAll);
  EXPECT_FALSE(view.LayersAutoUndo);
  EXPECT_EQ(view.LayersRotationSnap, 45);
  EXPECT_EQ(view.LayersRotateFlags[0] + view.LayersRotateFlags[1], 0);
  EXPECT_TRUE(view.LayersCropBeforeRotation);
}

// Layer 1 is 10 x 8, placed at (6, 4), shown 20 wide, at zoom 200. Layer x 0 maps to bitmap x 0
// plus 6 x 2 = 12. Layer x 5 is stretched to bitmap x 10, plus the same 12. Height is not
// stretched, so layer y 8 maps to bitmap y 8 plus 4 x 2 = 8. Each round trip returns the starting
// pixel.
TEST(RoradIrViewLayers, LayerConversionsGoThroughTheView) {
  TRoradIrView view;
  Paint(view.GetImageBitmap(), 40, 30, 0);
  view.Update();
  view.AddLayer();
  TIELayer* layer = view.GetLayer(1);
  Paint(layer->Bitmap, 10, 8, 0);
  layer->PosX = 6;
  layer->PosY = 4;
  layer->Width = 20;  // shown twice as wide
  view.SetZoom(200);
  EXPECT_EQ(layer->BitmapToViewX(0), view.BitmapToViewX(0) + 12);
  EXPECT_EQ(layer->BitmapToViewX(5), view.BitmapToViewX(10) + 12);
  EXPECT_EQ(layer->BitmapToViewY(8), view.BitmapToViewY(8) + 8);
  EXPECT_EQ(layer->ViewToBitmapX(layer->BitmapToViewX(4)), 4);
  EXPECT_EQ(layer->ViewToBitmapY(layer->BitmapToViewY(3)), 3);
  // A layer built with no view has no view to convert through, and its conversion returns 0.
  TIELayer loose(nullptr, false, layer->Bitmap);
  EXPECT_EQ(loose.BitmapToViewX(5), 0);
}

// An external bitmap is shown by the view and worked on by the processing component, but the layer
// does not own it. Passing nullptr gives the layer back an owned, empty bitmap.
TEST(RoradIrViewLayers, ExternalBitmapsAreShownNotOwned) {
  TIEBitmap external(5, 4, ie24RGB);
  {
    TRoradIrView view;
    view.AddLayer();
    TRoradIrProc* proc = view.GetProc();
    view.UseExternalBitmap(&external);
    EXPECT_EQ(view.GetImageBitmap(), &external);
    EXPECT_EQ(view.GetLayer(1)->Bitmap, &external);
    EXPECT_EQ(view.GetLayer(1)->OwnsBitmap, 0);
    EXPECT_EQ(proc->IEBitmap(), &external);
    view.UseExternalBitmap(nullptr);
    EXPECT_NE(view.GetImageBitmap(), &external);
    EXPECT_EQ(view.GetImageBitmap()->Width(), 0);
    EXPECT_EQ(view.GetLayer(1)->OwnsBitmap, 1);
    EXPECT_EQ(proc->IEBitmap(), view.GetImageBitmap());
    // The external bitmap is attached again just before the view is destroyed, so the width check
    // after the scope shows that destruction leaves it intact.
    view.UseExternalBitmap(&external);
  }
  EXPECT_EQ(external.Width(), 5);
  // Removing all layers resets layer 0 but leaves an external bitmap to its owner.
  TIEBitmap base(3, 3, ie24RGB);
  {
    TRoradIrView view;
    view.AddLayer();
    view.SetCurrentLayer(0);
    view.UseExternalBitmap(&base);
    // User data allocated with malloc is attached here. The check below expects RemoveAllLayers to
    // reset the pointer to null.
    view.GetLayer(0)->UserData = std::malloc(8);
    view.GetLayer(0)->UserDataLength = 8;
    view.RemoveAllLayers();
    EXPECT_EQ(view.GetLayer(0)->OwnsBitmap, 0);
    EXPECT_EQ(view.GetLayer(0)->UserData, nullptr);
    EXPECT_EQ(view.GetImageBitmap(), &base);
  }
  EXPECT_EQ(base.Width(), 3);
}

// A 10 x 6 layer at (20, 10) turned 30 degrees has the turn made permanent. Its rotation and Width
// drop to 0, and an alpha channel is added: transparent at the corner, opaque at the centre. Layer
// 0 stays current.
TEST(RoradIrViewLayers, FixRotationOfA30DegreeLayer) {
  TRoradIrView view;
  Paint(view.GetImageBitmap(), 40, 30, 0);
  view.Update();
  view.AddLayer();
  TIELayer* layer = view.GetLayer(1);
  Paint(layer->Bitmap, 10, 6, 200);
  layer->PosX = 20;
  layer->PosY = 10;
  layer->SetRotation(30);
  view.SetCurrentLayer(0);
  view.LayersFixRotations();
  EXPECT_EQ(view.CurrentLayer(), 0);
  EXPECT_EQ(layer->GetRotation(), 0);
  EXPECT_EQ(layer->Width, 0);
  // The turned 10 x 6 rectangle spans 10 cos 30 + 6 sin 30 = 11.7 by 10 sin 30 + 6 cos 30 = 10.2;
  // the nearest pixels leave out the thinnest corners.
  EXPECT_NEAR(layer->Bitmap->Width(), 11, 1);
  EXPECT_NEAR(layer->Bitmap->Height(), 10, 1);
  ASSERT_TRUE(layer->Bitmap->HasAlphaChannel());
  EXPECT_EQ(layer->Bitmap->GetAlphaChannel()->GetPixel8(0, 0), 0);
  EXPECT_EQ(layer->Bitmap->GetAlphaChannel()->GetPixel8(layer->Bitmap->Width() / 2, layer->Bitmap->Height() / 2), 255);
  // Turned about its centre (5, 3) the corners reach 5 - 5.8 and 3 - 5.1, truncated to 0 and
  // -2; the crop of the transparent border then adds its left and top.
  EXPECT_NEAR(layer->PosX, 20, 1);
  EXPECT_NEAR(layer->PosY, 8, 1);
}

// The base is 4 x 3 and blue. The 2 x 2 green layer sits at (-2, -1), so the output spans x from
// -2 to 4 and y from -1 to 3, giving 6 x 4. Base pixel (1, 1) lands at (3, 2). Pixel (0, 3) lies
// outside both bitmaps and shows the white background. Rendering must leave the zoom, offset and
// current layer unchanged.
TEST(RoradIrViewLayers, RenderWithANegativePositionRestoresTheView) {
  TRoradIrView view;
  view.SetBackground(TColor(0xFFFFFF));
  view.GetImageBitmap()->Allocate(4, 3, ie24RGB);
  view.GetImageBitmap()->Fill(double(0xFF0000));  // blue
  view.Update();
  view.AddLayer();
  // After AddLayer the image bitmap belongs to the new layer, so this allocates and fills layer 1.
  view.GetImageBitmap()->Allocate(2, 2, ie24RGB);
  view.GetImageBitmap()->Fill(double(0x00FF00));
  view.GetLayer(1)->PosX = -2;
  view.GetLayer(1)->PosY = -1;
  view.SetZoom(200);
  const double zoom = view.Zoom();
  const int32_t offsetX = view.OffsetX();
  TIEBitmap out;
  view.RenderLayersTo(&out);
  EXPECT_EQ(view.Zoom(), zoom);
  EXPECT_EQ(view.OffsetX(), offsetX);
  EXPECT_EQ(view.GetImageBitmap(), view.GetLayer(1)->Bitmap);
  ASSERT_EQ(out.Width(), 6);
  ASSERT_EQ(out.Height(), 4);
  EXPECT_EQ(out.GetPixel24(0, 0), Rgb(0, 255, 0));
  EXPECT_EQ(out.GetPixel24(3, 2), Rgb(0, 0, 255));
  EXPECT_EQ(out.GetPixel24(0, 3), Rgb(255, 255, 255));

  // Flattening merges everything into one 6 x 4 layer. Pixel (1, 0) falls inside the green layer's
  // area.
  view.FlattenLayers();
  EXPECT_EQ(view.LayerCount(), 1);
  EXPECT_EQ(view.GetImageBitmap()->Width(), 6);
  EXPECT_EQ(view.GetImageBitmap()->GetPixel24(1, 0), Rgb(0, 255, 0));
}

TEST(RoradIrViewLayers, UndoOfLayersAndOfALayersImage) {
  TRoradIrView view;
  Paint(view.GetImageBitmap(), 4, 4, 3);
  view.Update();
  view.AddLayer();
  Paint(view.GetImageBitmap(), 4, 4, 90);
  TRoradIrProc* proc = view.GetProc();
  proc->UndoLimit = 5;
  TIELayer* one = view.GetLayer(1);
  one->PosX = 5;
  // This ieuLayer snapshot restores the settings of every layer: layer 1's PosX returns to 5 and
  // layer 0's transparency to 255. It does not restore pixels.
  proc->SaveUndo(ieuLayer);
  one->PosX = 9;
  view.GetLayer(0)->Transparency = 10;
  one->Bitmap->SetPixel24(0, 0, Rgb(1, 2, 3));
  proc->Undo();
  EXPECT_EQ(one->PosX, 5);
  EXPECT_EQ(view.GetLayer(0)->Transparency, 255);
  EXPECT_EQ(one->Bitmap->GetPixel24(0, 0), Rgb(1, 2, 3)) << "ieuLayer keeps no bitmap";

  // An ieuFullLayer snapshot also keeps pixels, so pixel (0, 0) returns to (1, 2, 3).
  proc->SaveUndo(ieuFullLayer);
  one->Bitmap->SetPixel24(0, 0, Rgb(9, 9, 9));
  proc->Undo();
  EXPECT_EQ(one->Bitmap->GetPixel24(0, 0), Rgb(1, 2, 3));

  // An image snapshot goes back into the layer it came from, whichever layer is current.
  proc->SaveUndo(ieuImage);
  one->Bitmap->SetPixel24(1, 1, Rgb(7, 7, 7));
  view.SetCurrentLayer(0);
  const TIEColorTriple base = view.GetLayer(0)->Bitmap->GetPixel24(1, 1);
  proc->Undo();
  // Seed 90 at (1, 1) gives red 10 + 90 = 100, green 20 and blue 90, the value the layer held
  // before the ieuImage snapshot.
  EXPECT_EQ(one->Bitmap->GetPixel24(1, 1), Rgb(100, 20, 90));
  EXPECT_EQ(view.GetLayer(0)->Bitmap->GetPixel24(1, 1), base);
}

}  // namespace
