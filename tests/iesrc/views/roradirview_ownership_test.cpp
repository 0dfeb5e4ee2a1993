// The image view's TBitmaps: the legacy bitmap of layer 0 and the TBitmaps of further layers are
// freed exactly once whatever happened to their layers' bitmaps (a layers file loaded over them,
// the image freed or moved, layers removed, the legacy bitmap switched, an external bitmap used).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "iesrc/io/roradirio.h"
#include "iesrc/views/roradirview.h"

namespace {

void Paint(TIEBitmap* b, int32_t w, int32_t h, uint8_t seed) {
  b->Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      b->SetPixel24(x, y, TIEColorTriple{seed, uint8_t(20 * y), uint8_t(10 * x + seed)});
    }
  }
}

// A layers file of three layers of other sizes than a new view's.
void LayersFile(TMemoryStream& out, int32_t codec) {
  TRoradIrView source;
  Paint(source.GetImageBitmap(), 7, 5, 1);
  for (uint8_t seed : {40, 80}) {
    source.AddLayer();
    Paint(source.GetImageBitmap(), 6, 4, seed);
  }
  source.Update();
  ASSERT_TRUE(source.SaveLayersToStream(&out, codec));
  out.SetPosition(0);
}

struct Case {
  std::string name;
  std::function<void(TRoradIrView&, TMemoryStream&)> act;
};

TEST(RoradIrViewOwnership, EveryTBitmapIsFreedOnce) {
  TMemoryStream raw, zlib, png;
  LayersFile(raw, -2);
  LayersFile(zlib, -1);
  LayersFile(png, fiPNG);
  auto load = [](TRoradIrView& view, TMemoryStream& file) {
    file.SetPosition(0);
    ASSERT_TRUE(view.LoadLayersFromStream(&file));
    ASSERT_EQ(view.LayersCount(), 3);
    EXPECT_EQ(view.GetLayer(0)->Bitmap->Width(), 7);
  };
  const std::vector<std::pair<Case, TMemoryStream*>> cases = {
      {{"nothing", [](TRoradIrView&, TMemoryStream&) {}}, nullptr},
      {{"raw layers file", load}, &raw},
      {{"zlib layers file", load}, &zlib},
      {{"png layers file", load}, &png},
      {{"layers file twice",
        [&](TRoradIrView& view, TMemoryStream& file) {
          load(view, file);
          load(view, file);
        }},
       &raw},
      {{"layers file, then legacy bitmap off and on",
        [&](TRoradIrView& view, TMemoryStream& file) {
          load(view, file);
          view.SetCurrentLayer(0);
          view.SetLegacyBitmap(false);
          view.SetLegacyBitmap(true);
        }},
       &raw},
      {{"image freed and made again",
        [](TRoradIrView& view, TMemoryStream&) {
          view.GetImageBitmap()->FreeImage(true);
          Paint(view.GetImageBitmap(), 9, 9, 3);
          view.Update();
        }},
       nullptr},
      {{"layers added and removed",
        [](TRoradIrView& view, TMemoryStream&) {
          view.AddLayer();
          view.AddLayer();
          view.GetImageBitmap()->FreeImage(true);
          view.RemoveLayer(2);
          view.RemoveLayer(1);
        }},
       nullptr},
      {{"legacy bitmap off, on and off",
        [](TRoradIrView& view, TMemoryStream&) {
          view.SetLegacyBitmap(false);
          view.SetLegacyBitmap(true);
          view.SetLegacyBitmap(false);
        }},
       nullptr},
      {{"external bitmap, then none",
        [](TRoradIrView& view, TMemoryStream&) {
          TIEBitmap external;
          Paint(&external, 4, 4, 9);
          view.GetImageBitmap()->FreeImage(true);
          view.UseExternalBitmap(&external);
          view.UseExternalBitmap(nullptr);
        }},
       nullptr},
  };
  for (const auto& [c, file] : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream none;
    TMemoryStream& stream = file ? *file : none;
    // A first round lets process-wide caches fill; the second one is counted.
    for (int round = 0; round < 2; ++round) {
      const int64_t before = TBitmap::LiveCount();
      {
        TRoradIrView view;
        c.act(view, stream);
      }
      if (round == 1) EXPECT_EQ(TBitmap::LiveCount(), before);
    }
  }
}

}  // namespace
