// Vector objects drawn into images: the formats kept, the object and combined files loaded
// without a vector view, and ImageMagick drawing the same figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../codecs/PnmTools.h"
#include "TestSupport.h"
#include "VectDrawTools.h"
#include "iesrc/io/roradirio.h"
#include "platform/rtl/Streams.h"

namespace {

using namespace vectdrawtest;

TEST(VectDrawFormats, CopyObjectsToBitmapKeepsTheFormat) {
  for (TIEPixelFormat format : {ie8g, ie32RGB, ie24RGB}) {
    TRoradIrVect v;
    TIEBitmap* image = v.GetImageBitmap();
    image->Allocate(32, 32, format);
    image->Fill(format == ie8g ? 255 : 0xFFFFFF);
    image->GetAlphaChannel()->Fill(77);
    TVectObject o = Shape(vokBox, 8, 8, 23, 23);
    o.BrushColor = clBlack;
    o.BrushStyle = bsSolid;
    v.AddObject(o);
    int changes = 0;
    v.OnImageChange = [&](TObject*) { ++changes; };
    v.CopyObjectsToBitmap(true);
    EXPECT_EQ(image->PixelFormat(), format);
    EXPECT_EQ(changes, 1);
    const TIEColorTriple inside = image->GetPixelAsRGB(16, 16), outside = image->GetPixelAsRGB(2, 2);
    EXPECT_EQ(inside.r + inside.g + inside.b, 0) << int(format);
    EXPECT_EQ(outside.r + outside.g + outside.b, 3 * 255) << int(format);
    // The alpha channel stays as it was: the objects go into the colours only.
    ASSERT_TRUE(image->HasAlphaChannel());
    EXPECT_EQ(image->GetAlphaChannel()->GetPixel8(16, 16), 77);
    EXPECT_EQ(image->GetAlphaChannel()->Width(), 32);
  }
}

TEST(VectDrawFormats, IevLoadedWithoutAViewGivesTheObjectsPicture) {
  pelutest::TempDir dir;
  const std::string name = dir.path().string() + "/boxes.iev", all = dir.path().string() + "/boxes.all";
  {
    TRoradIrVect source;
    TVectObject o = Shape(vokBox, 10, 10, 29, 19);
    o.BrushColor = RGB(0, 0, 255);
    o.BrushStyle = bsSolid;
    o.PenColor = RGB(0, 0, 255);
    source.AddObject(o);
    TVectObject e = Shape(vokEllipse, 30, 20, 49, 39);
    e.BrushColor = RGB(255, 0, 0);
    e.BrushStyle = bsSolid;
    e.PenColor = RGB(255, 0, 0);
    source.AddObject(e);
    TFileStream f(name, fmCreate);
    source.SaveObjectsToStream(&f);
    // The combined file: a grey page of 60 x 50 under the same objects.
    source.GetImageBitmap()->Allocate(60, 50, ie24RGB);
    source.GetImageBitmap()->Fill(0x808080);
    source.Update();
    TFileStream g(all, fmCreate);
    source.SaveAllToStream(&g, -2);
  }
  TIEBitmap target;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&target);
  io.LoadFromFile(name);
  ASSERT_FALSE(io.Aborting());
  ASSERT_EQ(target.Width(), 50);  // the objects' extent
  ASSERT_EQ(target.Height(), 40);
  EXPECT_TRUE(Same(At(target, 20, 15), kBlue));
  EXPECT_TRUE(Same(At(target, 40, 30), kRed));
  EXPECT_TRUE(Same(At(target, 5, 30), kWhite));

  TIEBitmap combined;
  TRoradIrIO io2(nullptr);
  io2.AttachedIEBitmap(&combined);
  io2.LoadFromFile(all);
  ASSERT_FALSE(io2.Aborting());
  ASSERT_EQ(combined.Width(), 60);
  EXPECT_TRUE(Same(At(combined, 20, 15), kBlue));
  EXPECT_TRUE(Same(At(combined, 40, 30), kRed));
  EXPECT_TRUE(Same(At(combined, 5, 30), Rgb{128, 128, 128}));
}


// ImageMagick draws the same figures from an MVG file: away from the edges (where the two differ
// in how they place half pixels and shade coverage) the pictures agree.
TEST(VectDrawPeer, ImageMagickDrawsTheSameFigures) {
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  TRoradIrVect v;
  TVectObject box = Shape(vokBox, 10, 10, 69, 49);
  box.PenColor = box.BrushColor = RGB(0, 0, 255);
  box.BrushStyle = bsSolid;
  v.AddObject(box);
  TVectObject ellipse = Shape(vokEllipse, 80, 10, 149, 69);
  ellipse.PenColor = ellipse.BrushColor = RGB(255, 0, 0);
  ellipse.BrushStyle = bsSolid;
  v.AddObject(ellipse);
  TVectObject poly = Shape(vokPolyline, 20, 70, 119, 109);
  poly.Points = {TPoint{0, 0}, TPoint{100, 0}, TPoint{50, 40}};
  poly.PointsBox = TRect{0, 0, 100, 40};
  poly.Closed = true;
  poly.PenColor = poly.BrushColor = RGB(0, 160, 0);
  poly.BrushStyle = bsSolid;
  v.AddObject(poly);
  TVectObject line = Shape(vokLine, 10, 115, 150, 115);
  line.PenWidth = 3;
  v.AddObject(line);
  TIEBitmap ours;
  FillColor(ours, 160, 120, kWhite);
  Draw(v, ours, Mode::Painter);

  const std::string mvg = dir.file("figures.mvg"), ppm = dir.file("figures.ppm");
  {
    std::ofstream out(mvg);
    out << "viewbox 0 0 160 120\nfill white\nrectangle 0,0 160,120\nstroke-width 1\n"
           "fill #0000FF stroke #0000FF rectangle 10,10 69,49\n"
           "fill #FF0000 stroke #FF0000 ellipse 114.5,39.5 34.5,29.5 0,360\n"
           "fill #00A000 stroke #00A000 polygon 20,70 119,70 69.5,109\n"
           "fill none stroke #000000 stroke-width 3 line 10,115 150,115\n";
  }
  ASSERT_EQ(pelutest::RunCommand("convert mvg:'" + mvg + "' -depth 8 ppm:'" + ppm + "'"), 0);
  pelutest::PnmImage peer;
  ASSERT_TRUE(pelutest::ReadPnm(ppm, peer));
  ASSERT_EQ(peer.Width, 160);
  ASSERT_EQ(peer.Channels, 3);
  int64_t sum = 0;
  int far = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const Rgb a = At(ours, x, y);
      const uint8_t* p = peer.At(x, y);
      const int d = std::max({std::abs(a.r - p[0]), std::abs(a.g - p[1]), std::abs(a.b - p[2])});
      sum += d;
      far += d > 128;
    }
  // Not zero: the two place outlines half a pixel apart and shade partial pixels differently, so
  // the outline pixels differ (measured: mean 6.8, 163 pixels over 128, all on outlines).
  EXPECT_LT(double(sum) / (160 * 120), 10.0);
  EXPECT_LT(far, 160 * 120 / 50);
}

}  // namespace
