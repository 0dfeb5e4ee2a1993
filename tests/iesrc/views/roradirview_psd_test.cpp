// PSD files through the I/O component with an image view: layers into the view's layers
// (replacing or added), an offset first layer, the view's layers saved; without a view, the one
// layer's transparency in the target.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "iesrc/codecs/iepsd.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/views/roradirview.h"

namespace {

// A PSD of two layers 10 x 8 and 4 x 3, the first at (firstX, 0), the second at (5, 2).
std::string TwoLayerFile(const pelutest::TempDir& dir, int firstX) {
  TIEBitmap merged(10, 8, ie24RGB);
  merged.Fill(128);
  TIELayer a(nullptr, false, nullptr), b(nullptr, false, nullptr);
  a.Bitmap->Allocate(10, 8, ie24RGB);
  a.Bitmap->Fill(200);
  a.PosX = firstX;
  b.Bitmap->Allocate(4, 3, ie24RGB);
  b.Bitmap->Fill(30);
  b.Bitmap->GetAlphaChannel()->Fill(100);
  b.PosX = 5;
  b.PosY = 2;
  b.Name = "top";
  TMemoryStream s;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WritePSDStream(&s, params, progress, {&a, &b}, &merged);
  EXPECT_FALSE(aborting);
  const std::string path = dir.file("two" + std::to_string(firstX) + ".psd");
  s.SaveToFile(path);
  return path;
}

TEST(RoradIrViewPSD, LayersReplaceOrJoinTheViewsAndAreSavedBack) {
  pelutest::TempDir dir;
  const std::string file = TwoLayerFile(dir, 0);
  TRoradIrView view;
  view.GetIO()->Params().PSD_LoadLayers = true;
  view.GetIO()->LoadFromFile(file);
  ASSERT_FALSE(view.GetIO()->Aborting());
  ASSERT_EQ(view.LayerCount(), 2);
  EXPECT_EQ(view.GetLayer(1)->PosX, 5);
  EXPECT_EQ(view.GetLayer(1)->Name, "top");
  EXPECT_EQ(view.GetLayer(1)->Bitmap->Width(), 4);
  EXPECT_EQ(view.GetIO()->Params().FileType, fiPSD);

  view.GetIO()->Params().PSD_ReplaceLayers = false;
  view.GetIO()->LoadFromFile(file);
  EXPECT_EQ(view.LayerCount(), 4);

  // An offset first layer: a transparent base of the picture's size comes first.
  view.GetIO()->Params().PSD_ReplaceLayers = true;
  view.GetIO()->LoadFromFile(TwoLayerFile(dir, 1));
  ASSERT_EQ(view.LayerCount(), 3);
  EXPECT_EQ(view.GetLayer(0)->Bitmap->GetAlphaChannel()->GetPixel8(0, 0), 0);
  EXPECT_EQ(view.GetLayer(1)->PosX, 1);

  // Saved from the view: its layers, their drawing as the merged image.
  const std::string saved = dir.file("saved.psd");
  view.GetIO()->SaveToFilePSD(saved);
  ASSERT_FALSE(view.GetIO()->Aborting());
  TFileStream in(saved, fmOpenRead);
  TIEPSDLayerList layers;
  TIEBitmap merged;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  ReadPSDStream(&in, &merged, params, progress, true, &layers);
  ASSERT_FALSE(aborting);
  EXPECT_EQ(layers.size(), 3u);
  std::string log;
  EXPECT_EQ(pelutest::RunCommand("identify '" + saved + "'", &log), 0) << log;
}

TEST(RoradIrViewPSD, WithoutAViewTheOneLayersAlphaReachesTheTarget) {
  pelutest::TempDir dir;
  TIEBitmap merged(6, 4, ie24RGB);
  merged.Fill(90);
  merged.GetAlphaChannel()->Fill(255);
  merged.GetAlphaChannel()->SetPixel8(2, 1, 40);
  TIEBitmap target;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&merged);
  const std::string file = dir.file("one.psd");
  io.SaveToFilePSD(file);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(FindFileFormat(file, true), fiPSD);
  io.AttachedIEBitmap(&target);
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting());
  ASSERT_EQ(target.Width(), 6);
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(target.GetAlphaChannel()->GetPixel8(2, 1), 40);
  EXPECT_EQ(target.GetAlphaChannel()->GetPixel8(3, 1), 255);
}

}  // namespace
