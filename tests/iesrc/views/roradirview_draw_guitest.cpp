// Composition of the view's frame: background styles, chessboard, wallpaper and gradient, layers
// with masks, rotation and minimum size, the outside modes, dimming, frames, grips and the grid.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <cstdlib>
#include <random>
#include <vector>

#include "RoradIrViewFixture.h"
#include "platform/graphics/Picture.h"

// Layers pushed the way the view keeps them (the layer operations are not the drawing's).
struct TRoradIrViewDrawTest {
  // Allocates the layer's bitmap and fills every pixel with one value, then appends it to the end
  // of the view's layers_. A layer pushed after another is therefore the one above it, as the mask
  // and crop tests below rely on.
  static TIELayer* Push(TRoradIrView* view, int32_t w, int32_t h, TIEPixelFormat format, double value) {
    auto* layer = new TIELayer(static_cast<TComponent*>(view), false, nullptr);
    layer->Bitmap->Allocate(w, h, format);
    layer->Bitmap->Fill(value);
    view->layers_.push_back(layer);
    return layer;
  }
};

namespace {

// TIEColorTriple is filled in blue, green, red order, so this takes the familiar red, green, blue
// arguments and reorders them. Every expected colour in these tests goes through it.
TIEColorTriple Rgb(uint8_t r, uint8_t g, uint8_t b) { return TIEColorTriple{b, g, r}; }
// Red drawn through an alpha channel of 255 may come out one step darker.
bool IsRed(const TIEColorTriple& p) { return p.r >= 254 && p.g == 0 && p.b == 0; }

class DrawView : public ViewOnForm {
 protected:
  // Tests that change layers, zoom or settings redraw with Update before Paint. The mask test
  // calls Paint alone once to see a frame drawn without an update.
  void Redraw() {
    view->Update();
    view->Paint();
  }
  // Reads the back buffer in view coordinates, not bitmap coordinates. Combined with VX/VY it
  // finds a picture pixel. The fixture's picture has green equal to the row and blue equal to the
  // column, so bitmap pixel (20, 30) reads Rgb(0, 30, 20).
  TIEColorTriple Px(int32_t x, int32_t y) { return view->BackBuffer()->GetPixel24(x, y); }
  // The view position of bitmap pixel (x, y)'s top-left corner.
  int32_t VX(int32_t x) { return view->BitmapToViewX(x); }
  int32_t VY(int32_t y) { return view->BitmapToViewY(y); }
  // ie24RGB fill value of a colour given as red, green, blue.
  static double Value(uint8_t r, uint8_t g, uint8_t b) { return double((uint32_t(b) << 16) | (uint32_t(g) << 8) | r); }
};

// Passing the bitmap selects the row-by-row path and nullptr the FillRect path. 0xFF0000 is the
// second colour, which the gradient test sees at the bottom. 16 is the chessboard square size.
void Paint(TBitmap* bmp, TIEBackgroundStyle style, TColor color, const TRect& image, TPicture* wall = nullptr,
           TIEWallPaperStyle wallStyle = iewoNormal, bool rows = true, TBrushStyle chess = bsSolid) {
  PaintBackgroundStyle(false, bmp->Canvas(), rows ? bmp : nullptr, wallStyle, wall, 0xFF0000, chess, 16, image,
                       bmp->Width(), bmp->Height(), TPoint{0, 0}, color, style);
}

TEST(RoradIrViewBackground, ChessboardSquaresOf16InBothPaths) {
  // k is the bitwise complement of c: 0x102030 ^ 0xFFFFFF = 0xEFDFCF.
  const TColor c = 0x102030, k = 0xEFDFCF;
  for (bool rows : {true, false}) {
    SCOPED_TRACE(rows ? "rows" : "FillRect");
    TBitmap bmp(64, 40, pf24bit);
    Paint(&bmp, iebsChessboard, c, TRect{}, nullptr, iewoNormal, rows);
    // Rows start with the colour, FillRect squares with its complement.
    const TColor first = rows ? c : k, second = rows ? k : c;
    // A square's parity is x / 16 + y / 16. For example, (63, 39) gives 3 + 2 = 5, odd, so the
    // second colour. (16, 16) gives 1 + 1, even, so the first again.
    struct { int x, y; bool first; } cases[] = {{0, 0, true}, {15, 15, true}, {16, 0, false}, {31, 15, false},
                                                {32, 0, true}, {0, 16, false}, {16, 16, true}, {63, 39, false}};
    for (const auto& t : cases) EXPECT_EQ(bmp.Canvas()->Pixels(t.x, t.y), t.first ? first : second) << t.x << "," << t.y;
  }
}

TEST(RoradIrViewBackground, StylesPaintTheirFigures) {
  // k is again the complement of c. The same bitmap is painted by each style in turn without
  // clearing, so each check picks a pixel that the style itself paints.
  const TColor c = 0x405060, k = 0xBFAF9F;
  const TRect image{10, 10, 30, 30};
  TBitmap bmp(40, 40, pf24bit);
  Paint(&bmp, iebsSolid, c, image);
  EXPECT_EQ(bmp.Canvas()->Pixels(39, 39), c);
  Paint(&bmp, iebsDiagonals, c, image);
  EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), k);
  EXPECT_EQ(bmp.Canvas()->Pixels(20, 20), k);
  EXPECT_EQ(bmp.Canvas()->Pixels(5, 0), c);
  Paint(&bmp, iebsCropped, c, image);
  EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), ColorToRGB(clBtnFace));
  EXPECT_EQ(bmp.Canvas()->Pixels(8, 15), ColorToRGB(clBtnShadow));
  EXPECT_EQ(bmp.Canvas()->Pixels(31, 15), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(bmp.Canvas()->Pixels(9, 15), ColorToRGB(cl3DDkShadow));
  Paint(&bmp, iebsPhotoLike, c, image);
  EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), TColor(0xB0B0B0));
  EXPECT_EQ(bmp.Canvas()->Pixels(9, 9), clBlack);
  EXPECT_EQ(bmp.Canvas()->Pixels(30, 30), clBlack);
  EXPECT_EQ(bmp.Canvas()->Pixels(10, 10), c);
  EXPECT_EQ(bmp.Canvas()->Pixels(26, 10), k);
  Paint(&bmp, iebsCropShadow, c, image);
  EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), c);
  EXPECT_NE(bmp.Canvas()->Pixels(31, 20), c);  // the shadow right of the image
  Paint(&bmp, iebsSoftShadow, c, image);
  EXPECT_NE(bmp.Canvas()->Pixels(31, 20), c);
  // The hatches keep the colour on their lines.
  for (TIEBackgroundStyle s : {iebsHorizontal, iebsVertical, iebsFDiagonal, iebsBDiagonal, iebsCross, iebsDiagCross}) {
    // Clearing to 0x010101 first means any pixel equal to c can only come from a hatch line. More
    // than 40 such pixels is more than one 40-pixel line.
    bmp.Canvas()->Brush()->SetStyle(bsSolid);
    bmp.Canvas()->Brush()->SetColor(0x010101);
    bmp.Canvas()->FillRect(TRect{0, 0, 40, 40});
    Paint(&bmp, s, c, image);
    int count = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) count += bmp.Canvas()->Pixels(x, y) == c;
    EXPECT_GT(count, 40) << int(s);
  }
}

TEST(RoradIrViewBackground, GradientAndItsSwitch) {
  TRoradIrViewUnit& u = RoradIrViewUnit();
  TBitmap bmp(4, 32, pf24bit);
  bmp.Canvas()->Brush()->SetColor(0x00FF00);
  bmp.Canvas()->FillRect(TRect{0, 0, 4, 32});
  // Clearing GradientFillLoaded makes LoadGradientFill load again, and GradientFillFails makes
  // that load fail. The gradient style then leaves the green fill untouched, as the two corner
  // checks show.
  u.GradientFillLoaded = false;
  u.GradientFillFails = true;
  EXPECT_FALSE(LoadGradientFill());
  Paint(&bmp, iebsGradient, 0x000000, TRect{});
  EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), TColor(0x00FF00));
  EXPECT_EQ(bmp.Canvas()->Pixels(3, 31), TColor(0x00FF00));
  u.GradientFillFails = false;
  EXPECT_TRUE(LoadGradientFill());
  Paint(&bmp, iebsGradient, 0x000000, TRect{});
  EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), TColor(0));
  // From black at the top to $FF0000 (blue) at the bottom, rising row by row.
  TColor last = 0;
  for (int y = 1; y < 32; ++y) {
    const TColor p = bmp.Canvas()->Pixels(2, y);
    // Only the 0xFF0000 byte changes down the column: the low 16 bits stay zero and the value
    // rises strictly from row to row.
    EXPECT_EQ(p & 0xFFFF, 0u);
    EXPECT_GT(p, last);
    last = p;
  }
  EXPECT_GE(last >> 16, 0xF0u);
}

TEST(RoradIrViewBackground, WallPaperTilesAndStretches) {
  TBitmap tile(3, 2, pf24bit);
  const TColor colors[2][3] = {{0x0000FF, 0x00FF00, 0xFF0000}, {0x00FFFF, 0xFFFF00, 0xFF00FF}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) tile.Canvas()->SetPixels(x, y, colors[y][x]);
  TPicture wall;
  wall.SetGraphic(&tile);
  TBitmap bmp(10, 10, pf24bit);
  Paint(&bmp, iebsSolid, 0x808080, TRect{}, &wall, iewoTile);
  // Tiling repeats the 3 x 2 tile from the origin. For example, pixel (7, 5) is colors[1][1].
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(bmp.Canvas()->Pixels(x, y), colors[y % 2][x % 3]) << x << "," << y;
  // Normal draws the tile once at the origin: (2, 1) is the tile's last pixel, and (3, 0) is
  // already the background colour.
  Paint(&bmp, iebsSolid, 0x808080, TRect{}, &wall, iewoNormal);
  EXPECT_EQ(bmp.Canvas()->Pixels(2, 1), colors[1][2]);
  EXPECT_EQ(bmp.Canvas()->Pixels(3, 0), TColor(0x808080));
  // Stretch spreads the tile over all 10 x 10 pixels, so each bitmap corner takes the tile's
  // matching corner.
  Paint(&bmp, iebsSolid, 0x808080, TRect{}, &wall, iewoStretch);
  EXPECT_EQ(bmp.Canvas()->Pixels(9, 9), colors[1][2]);
  EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), colors[0][0]);
}

TEST_F(DrawView, OpaquePictureCoveringTheClientPaintsNoBackground) {
  int calls = 0;
  view->OnDrawBackground = [&](TObject*, TCanvas*, const TRect& r, bool& handled) {
    ++calls;
    EXPECT_EQ(r.Right, view->BackBuffer()->Width());
    handled = false;
  };
  // A 600 x 500 opaque picture covers the client, so the handler is never called. A 50 x 40
  // picture leaves background to paint, and the handler is called once with a rectangle as wide as
  // the back buffer.
  LoadPicture(600, 500);
  calls = 0;
  Redraw();
  EXPECT_EQ(calls, 0);
  LoadPicture(50, 40);
  calls = 0;
  Redraw();
  EXPECT_EQ(calls, 1);
  // A handler that paints the background itself replaces the style.
  view->OnDrawBackground = [](TObject*, TCanvas* canvas, const TRect& r, bool& handled) {
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(0x0000FF);
    canvas->FillRect(r);
    handled = true;
  };
  Redraw();
  // TColor keeps red in its low byte, so the handler's 0x0000FF reads back as red.
  EXPECT_EQ(Px(0, 0), Rgb(255, 0, 0));
}

TEST_F(DrawView, OutsideModes) {
  LoadPicture(50, 40);
  // The inside pixel is bitmap (3, 2), which stays the picture's own Rgb(0, 2, 3) in every mode.
  const int32_t inX = VX(3), inY = VY(2);
  const TIEColorTriple inside = Rgb(0, 2, 3);
  // Each case pins the colour a mode gives at two neighbouring pixels outside the picture for one
  // background. In mode 2 on grey 100, those pixels differ: 128 and 100.
  struct { uint8_t mode; TColor background; TIEColorTriple at00, at10; } cases[] = {
      {3, 0x646464, Rgb(160, 160, 160), Rgb(160, 160, 160)},
      {3, 0xFFFFFF, Rgb(255, 255, 255), Rgb(255, 255, 255)},
      {2, 0x646464, Rgb(128, 128, 128), Rgb(100, 100, 100)},
  };
  for (const auto& t : cases) {
    view->LayersOutsideMode = t.mode;
    view->SetBackground(t.background);
    Redraw();
    EXPECT_EQ(Px(0, 0), t.at00) << int(t.mode);
    EXPECT_EQ(Px(1, 0), t.at10) << int(t.mode);
    EXPECT_EQ(Px(inX, inY), inside) << int(t.mode);
  }
}

TEST_F(DrawView, SinglePixelLayerIsNotDrawnTwoPixelsAre) {
  LoadPicture(50, 40);
  TIELayer* dot = TRoradIrViewDrawTest::Push(view, 1, 1, ie24RGB, Value(255, 0, 0));
  dot->PosX = 4;
  dot->PosY = 4;
  TIELayer* bar = TRoradIrViewDrawTest::Push(view, 2, 1, ie24RGB, Value(255, 0, 0));
  bar->PosX = 10;
  bar->PosY = 4;
  Redraw();
  // The 1 x 1 layer at (4, 4) leaves the picture's pixel there. The 2 x 1 layer covers columns 10
  // and 11, and column 12 is picture again.
  EXPECT_EQ(Px(VX(4), VY(4)), Rgb(0, 4, 4));
  EXPECT_TRUE(IsRed(Px(VX(10), VY(4))));
  EXPECT_TRUE(IsRed(Px(VX(11), VY(4))));
  EXPECT_EQ(Px(VX(12), VY(4)), Rgb(0, 4, 12));
}

TEST_F(DrawView, RotatedLayerIsDrawnAndKeepsItsFields) {
  LoadPicture(100, 80);
  TIELayer* layer = TRoradIrViewDrawTest::Push(view, 40, 20, ie24RGB, Value(255, 0, 0));
  layer->PosX = 20;
  layer->PosY = 30;
  layer->SetRotation(30);
  TIEBitmap* own = layer->Bitmap;
  Redraw();
  // Drawing the turned layer leaves its size fields at 0, its position, and its own unrotated 40 x
  // 20 bitmap as they were.
  EXPECT_EQ(layer->Width, 0);
  EXPECT_EQ(layer->Height, 0);
  EXPECT_EQ(layer->PosX, 20);
  EXPECT_EQ(layer->PosY, 30);
  EXPECT_EQ(layer->Bitmap, own);
  EXPECT_EQ(own->Width(), 40);
  EXPECT_TRUE(IsRed(Px(VX(40), VY(40))));
  // The corners of a 40 x 20 rectangle turned by 30 degrees around its centre.
  const TPoint c0 = layer->RotatedCorners[0], c2 = layer->RotatedCorners[2];
  // The layer spans (20, 30) to (60, 50), so its centre is bitmap (40, 40). Opposite corners 0 and
  // 2 must average to that centre within 2 pixels.
  EXPECT_NEAR((c0.X + c2.X) / 2.0, VX(40), 2);
  EXPECT_NEAR((c0.Y + c2.Y) / 2.0, VY(40), 2);
  // The unrotated corner (left, top) shows the picture now.
  EXPECT_EQ(Px(VX(20), VY(30)), Rgb(0, 30, 20));
}

TEST_F(DrawView, MaskLayerCutsTheLayerBelow) {
  LoadPicture(50, 40);
  TIELayer* layer = TRoradIrViewDrawTest::Push(view, 20, 10, ie24RGB, Value(255, 0, 0));
  // The mask's zero area covers the layer's top-left corner, and it is hidden, so only its effect
  // shows. Bitmap (3, 3) shows the picture and (15, 3) shows red.
  TIELayer* mask = TRoradIrViewDrawTest::Push(view, 20, 10, ie8g, 255);
  mask->Bitmap->FillRect(0, 0, 9, 9, 0);
  mask->MaskLayer = 1;
  mask->Visible = 0;
  Redraw();
  EXPECT_EQ(Px(VX(3), VY(3)), Rgb(0, 3, 3));
  EXPECT_TRUE(IsRed(Px(VX(15), VY(3))));
  ASSERT_NE(layer->MaskAlphaCache, nullptr);
  // The combined alpha goes to MaskAlphaCache, while the layer's own alpha channel keeps 255.
  EXPECT_EQ(layer->MaskAlphaCache->GetPixel8(3, 3), 0);
  EXPECT_EQ(layer->Bitmap->GetAlphaChannel()->GetPixel8(3, 3), 255);
  // The cache serves the next frame; an empty mask bitmap then masks nothing.
  view->Paint();
  EXPECT_EQ(Px(VX(3), VY(3)), Rgb(0, 3, 3));
  // With its bitmap freed, the mask masks nothing and (3, 3) turns red.
  mask->Bitmap->FreeImage(true);
  Redraw();
  EXPECT_TRUE(IsRed(Px(VX(3), VY(3))));
}

TEST_F(DrawView, LayerOutsideLayerZeroFadesInModeOne) {
  LoadPicture(50, 40);
  view->SetBackground(0);
  TIELayer* layer = TRoradIrViewDrawTest::Push(view, 20, 10, ie24RGB, Value(255, 0, 0));
  // At PosX -10, layer columns 0 to 9 lie left of layer 0 and columns 10 to 19 inside it. Cache
  // (5, 3) is view (-5, 8) and gets alpha 60. Cache (15, 3) is view (5, 8) and gets 255.
  layer->PosX = -10;
  layer->PosY = 5;
  view->LayersOutsideMode = 1;
  Redraw();
  EXPECT_TRUE(IsRed(Px(VX(5), VY(8))));
  ASSERT_NE(layer->MaskAlphaCache, nullptr);
  EXPECT_EQ(layer->MaskAlphaCache->GetPixel8(5, 3), 60);
  EXPECT_EQ(layer->MaskAlphaCache->GetPixel8(15, 3), 255);
  const TIEColorTriple faded = Px(VX(-5), VY(8));
  // On the black background, red at alpha 60 comes out near 255 * 60 / 255 = 60.
  EXPECT_NEAR(faded.r, 60, 2);
  EXPECT_EQ(faded.g, 0);
}

TEST_F(DrawView, DimOutsideDots) {
  LoadPicture(50, 40);
  view->SetBackground(0x646464);
  view->Layer(0)->DimOutside = 1;
  Redraw();
  // Background 100 dims to 97 where x + y is even, as at (0, 0) and (1, 1), and stays 100 where it
  // is odd, as at (1, 0). The picture itself stays undimmed.
  EXPECT_EQ(Px(0, 0), Rgb(97, 97, 97));
  EXPECT_EQ(Px(1, 0), Rgb(100, 100, 100));
  EXPECT_EQ(Px(1, 1), Rgb(97, 97, 97));
  EXPECT_EQ(Px(VX(1), VY(0)), Rgb(0, 0, 1));
}

TEST_F(DrawView, PixelGridFromZoom400) {
  LoadPicture(10, 10);
  view->PixelGridVisible = true;
  // At zoom 300 there is no grid, so the pixel just below the top of column 1 is the picture's own
  // Rgb(0, 0, 1).
  view->SetZoom(300);
  Redraw();
  EXPECT_EQ(Px(VX(1), VY(0) + 1), Rgb(0, 0, 1));
  view->SetZoom(400);
  Redraw();
  const auto& g = view->Layer(0)->DrawGeometry;
  // At 400 each bitmap pixel takes 4 view pixels, so 10 columns draw 40 wide.
  EXPECT_EQ(g[2], 40);
  // View column 4 is the border between bitmap columns 0 and 1. It shows pixel (1, 0), Rgb(0, 0,
  // 1), inverted to (255, 255, 254). Row 4 likewise inverts (1, 1), Rgb(0, 1, 1).
  EXPECT_EQ(Px(g[0] + 4, g[1] + 1), Rgb(255, 255, 254));  // inverted line
  EXPECT_EQ(Px(g[0] + 5, g[1] + 2), Rgb(0, 0, 1));
  EXPECT_EQ(Px(g[0] + 5, g[1] + 4), Rgb(255, 254, 254));  // horizontal line over row 1
  // A highlighted pixel gets a red rounded box.
  view->HighlightedPixel = TPoint{5, 5};
  Redraw();
  // Pixel (5, 5) starts at view offset 20. (g[0] + 22, g[1] + 20) lies on the top edge of its box.
  const TIEColorTriple edge = Px(g[0] + 22, g[1] + 20);
  EXPECT_GT(edge.r, 150);
  EXPECT_LT(edge.g, 100);
}

TEST_F(DrawView, FrameAndGripsAtTheCorners) {
  LoadPicture(50, 40);
  TIELayer* layer = view->Layer(0);
  layer->ShowBox = 1;
  layer->Locked = 0;
  view->SetMouseInteract(1u << miResizeLayers);
  std::vector<int32_t> grips;
  std::vector<TRect> rects;
  int boxes = 0;
  view->OnDrawLayerBox = [&](TObject*, TBitmap* bitmap, int32_t index) {
    ++boxes;
    EXPECT_EQ(bitmap, view->BackBufferBitmap());
    EXPECT_EQ(index, 0);
  };
  view->OnDrawLayerGrip = [&](TObject*, TBitmap*, int32_t, int32_t grip, const TRect& r) {
    grips.push_back(grip);
    rects.push_back(r);
  };
  Redraw();
  EXPECT_EQ(boxes, 1);
  // Resizing with an unlocked, boxed layer gives 9 grips, indexed 0 to 8 in order, each matching
  // LayerGripRects.
  ASSERT_EQ(grips.size(), 9u);
  const TRect d = layer->DrawnRect;
  const auto expected = view->LayerGripRects(0);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(grips[size_t(k)], k);
    EXPECT_EQ(rects[size_t(k)], expected[size_t(k)]);
  }
  // Grip rectangles are 10 x 10, centred on their point: grip 0 on the top-left corner, grip 2 on
  // the bottom-right. Grip 8 is centred at bitmap x 25, the middle of the 50-pixel width.
  EXPECT_EQ(rects[0], (TRect{d.Left - 5, d.Top - 5, d.Left + 5, d.Top + 5}));
  EXPECT_EQ(rects[2], (TRect{d.Right - 5, d.Bottom - 5, d.Right + 5, d.Bottom + 5}));
  EXPECT_EQ(rects[8].Left + 5, VX(25));
  // Drawn by the view: grip colour $BAFFFF at the corners, the dotted inverted frame between.
  view->OnDrawLayerBox = nullptr;
  view->OnDrawLayerGrip = nullptr;
  view->SetBackground(0);
  Redraw();
  const TIEColorTriple grip = Px(d.Left - 2, d.Top - 1);
  // TColor $BAFFFF has red and green at 255 and blue at 0xBA.
  EXPECT_NEAR(grip.r, 255, 8);
  EXPECT_NEAR(grip.g, 255, 8);
  EXPECT_NEAR(grip.b, 0xBA, 8);
  int inverted = 0;
  // On a black background an inverted frame pixel reads 255, so at least 4 of the 12 pixels along
  // the top edge are frame dots.
  for (int x = d.Left + 8; x < d.Left + 20; ++x) inverted += Px(x, d.Top).g == 255;
  EXPECT_GE(inverted, 4);
}

TEST_F(DrawView, CropToBackgroundCutsBothSides) {
  LoadPicture(50, 40);
  const TIEColorTriple back = Px(0, 0);
  TIELayer* left = TRoradIrViewDrawTest::Push(view, 20, 10, ie24RGB, Value(255, 0, 0));
  left->PosX = -10;
  left->PosY = 5;
  left->CropToBackground = 1;
  TIELayer* right = TRoradIrViewDrawTest::Push(view, 20, 10, ie24RGB, Value(255, 0, 0));
  right->PosX = 40;
  right->PosY = 20;
  right->CropToBackground = 1;
  Redraw();
  // With the crop, the left layer's half outside layer 0 (x -10 to -1) shows the background. The
  // two pinned geometry entries are 10, half its 20-pixel width, while DrawnRect still starts at x
  // -10.
  EXPECT_EQ(Px(VX(-5), VY(8)), back);
  EXPECT_TRUE(IsRed(Px(VX(5), VY(8))));
  EXPECT_EQ(left->DrawGeometry[4], 10);
  EXPECT_EQ(left->DrawGeometry[6], 10);
  EXPECT_EQ(left->DrawnRect.Left, VX(-10));
  // The right layer spans x 40 to 59: x 45 is inside the picture, and x 55 is outside and cropped.
  EXPECT_TRUE(IsRed(Px(VX(45), VY(22))));
  EXPECT_EQ(Px(VX(55), VY(22)), back);
  EXPECT_EQ(right->DrawGeometry[6], 10);
  // Without the crop the parts outside layer 0 show.
  left->CropToBackground = 0;
  Redraw();
  EXPECT_TRUE(IsRed(Px(VX(-5), VY(8))));
}

TEST_F(DrawView, LoupeMagnifiesFromEitherSource) {
  LoadPicture(100, 80);
  for (uint8_t source : {1, 0}) {
    SCOPED_TRACE(int(source));
    TIELayer* loupe = TRoradIrViewDrawTest::Push(view, 20, 20, ie24RGB, 0);
    loupe->PosX = 40;
    loupe->PosY = 30;
    loupe->LoupeEnabled = 1;
    loupe->LoupeRate = 2;
    loupe->LoupeSource = source;
    Redraw();
    // Twice the 10 x 10 area around the layer's centre (50, 40).
    EXPECT_EQ(loupe->Bitmap->GetPixel24(0, 0), Rgb(0, 35, 45));
    EXPECT_EQ(loupe->Bitmap->GetPixel24(1, 1), Rgb(0, 35, 45));
    EXPECT_EQ(Px(VX(40), VY(30)), Rgb(0, 35, 45));
    const TIEColorTriple last = loupe->Bitmap->GetPixel24(19, 19);
    EXPECT_NEAR(last.b, 54.5, 1);
    EXPECT_NEAR(last.g, 44.5, 1);
    // Round loupes keep their corners transparent.
    loupe->LoupeShape = 1;
    Redraw();
    EXPECT_EQ(loupe->Bitmap->GetAlphaChannel()->GetPixel8(0, 0), 0);
    EXPECT_EQ(loupe->Bitmap->GetAlphaChannel()->GetPixel8(10, 10), 255);
    EXPECT_EQ(Px(VX(40), VY(30)), Rgb(0, 30, 40));
    // Hiding the loupe keeps it from covering the next round's loupe, which is pushed at the same
    // place.
    loupe->Visible = 0;
  }
}

TEST_F(DrawView, FilterRuleForResizedLayers) {
  LoadPicture(50, 40);
  TIELayer* layer = TRoradIrViewDrawTest::Push(view, 2, 1, ie24RGB, 0);
  // The layer is one black and one white pixel stretched to 20 x 4. Grey values strictly between
  // 20 and 235 along a row can only come from smoothing.
  layer->Bitmap->SetPixel24(1, 0, Rgb(255, 255, 255));
  layer->Width = 20;
  layer->Height = 4;
  layer->PosX = 10;
  layer->PosY = 10;
  auto greys = [&] {
    int count = 0;
    for (int x = VX(10); x < VX(30); ++x) {
      const uint8_t g = Px(x, VY(11)).g;
      count += g > 20 && g < 235;
    }
    return count;
  };
  // With no filter chosen the stretch keeps hard edges: no grey pixels.
  Redraw();
  EXPECT_EQ(greys(), 0);
  // The layer's own filter, or the view's, smooths the stretched layer.
  layer->UseOwnFilter = 1;
  layer->ResampleFilter = rfTriangle;
  Redraw();
  EXPECT_GT(greys(), 2);
  layer->UseOwnFilter = 0;
  view->SetZoomFilter(rfTriangle);
  Redraw();
  EXPECT_GT(greys(), 2);
}

TEST_F(DrawView, LayersOfTheSameSizeTakeTheFastPath) {
  LoadPicture(50, 40);
  TIELayer* layer = TRoradIrViewDrawTest::Push(view, 10, 10, ie24RGB, Value(255, 0, 0));
  // Requesting the alpha channel before the resize makes the area the resize adds transparent, so
  // (20, 20) still shows the picture.
  layer->Bitmap->GetAlphaChannel();  // the area that the resize adds is then transparent
  view->LayersSameSize = true;
  Redraw();
  // LayersSameSize widens the 10 x 10 layer to the picture's 50 pixels, and it is drawn into the
  // same rectangle as layer 0.
  EXPECT_EQ(layer->Bitmap->Width(), 50);
  EXPECT_TRUE(IsRed(Px(VX(5), VY(5))));
  EXPECT_EQ(Px(VX(20), VY(20)), Rgb(0, 20, 20));
  EXPECT_EQ(layer->DrawnRect, view->Layer(0)->DrawnRect);
}

TEST_F(DrawView, BackgroundKeepsToTheClipRectangle) {
  LoadPicture(50, 40);
  view->Paint();
  TIEBitmap* bb = view->BackBuffer();
  const TRect clip{10, 10, 20, 20};
  for (TIEBackgroundStyle style : {iebsSolid, iebsChessboard, iebsDiagonals}) {
    SCOPED_TRACE(int(style));
    view->SetBackground(0x000080);
    view->SetBackgroundStyle(style);
    // Filling green first shows exactly which pixels the background redraw touched. The clip (10,
    // 10, 20, 20) includes (20, 20), while (21, 20), (15, 21) and (0, 0) stay green.
    bb->Fill(Value(0, 255, 0));
    view->DrawBackBuffer(bb, false, true, &clip);
    // Right and bottom are inclusive.
    for (TPoint p : {TPoint{10, 10}, TPoint{20, 20}, TPoint{15, 12}}) EXPECT_NE(Px(p.X, p.Y), Rgb(0, 255, 0)) << p.X;
    for (TPoint p : {TPoint{9, 10}, TPoint{21, 20}, TPoint{15, 21}, TPoint{0, 0}}) EXPECT_EQ(Px(p.X, p.Y), Rgb(0, 255, 0)) << p.X;
  }
}

// Random layers, zooms, origins and settings: every frame composes without a fault.
TEST_F(DrawView, RandomCompositionsStayInBounds) {
  LoadPicture(120, 90);
  // A fixed seed makes every run draw the same 150 frames, so a failing round can be repeated.
  std::mt19937 random(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<TIELayer*> layers;
  for (int k = 0; k < 4; ++k) {
    // Sizes may be 0, and layer 2 is greyscale, so empty and 8-bit layers are composed too.
    layers.push_back(TRoradIrViewDrawTest::Push(view, pick(0, 40), pick(0, 40), k == 2 ? ie8g : ie24RGB, pick(0, 255)));
  }
  const double zooms[] = {10, 25, 50, 100, 150, 300, 800, 2500};
  for (int round = 0; round < 150; ++round) {
    for (TIELayer* l : layers) {
      l->PosX = pick(-80, 160);
      l->PosY = pick(-80, 120);
      // Three picks in four leave Width or Height at 0, which draws the bitmap at its own size.
      // The rest force a stretch.
      l->Width = pick(0, 3) == 0 ? pick(1, 90) : 0;
      l->Height = pick(0, 3) == 0 ? pick(1, 90) : 0;
      const double angles[] = {0, 0, 30, 90, 200.5};
      l->SetRotation(angles[pick(0, 4)]);
      l->CropToBackground = uint8_t(pick(0, 1));
      l->LoupeEnabled = uint8_t(pick(0, 4) == 0);
      l->LoupeSource = uint8_t(pick(0, 1));
      l->LoupeShape = uint8_t(pick(0, 1));
      l->LoupeRate = pick(1, 4);
      l->MaskLayer = uint8_t(pick(0, 5) == 0);
      l->Transparency = pick(0, 255);
      l->ShowBox = 1;
      l->DimOutside = uint8_t(pick(0, 6) == 0);
    }
    view->LayersOutsideMode = uint8_t(pick(0, 3));
    view->SetBackgroundStyle(static_cast<TIEBackgroundStyle>(pick(0, 13)));
    view->SetMouseInteract(uint16_t(pick(0, 1) ? (1u << miResizeLayers) | (1u << miRotateLayers) : 0));
    view->PixelGridVisible = pick(0, 1) == 1;
    view->HighlightedPixel = TPoint{pick(-1, 130), pick(-1, 100)};
    view->SetZoom(zooms[pick(0, 7)]);
    // Origins up to 4000 lie far beyond a 120 x 90 picture at most zooms, so frames with nothing
    // of the picture in view are also drawn.
    view->SetViewOrigin(pick(0, 4000), pick(0, 4000));
    view->Update();
    view->Paint();
    // The full back-buffer draw is checked with no clip rectangle, after the Update and Paint of
    // the same round.
    ASSERT_NO_THROW(view->DrawBackBuffer(view->BackBuffer(), true, true, nullptr)) << round;
  }
}

}  // namespace
