// Vector objects on the view's frame: zoomed coordinates, the visible area, the grips, the paint's
// fast drawing and the force-draw flag.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/ievect.h"

namespace {

class VectOnForm : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<QWidget>();
    form->resize(500, 400);
    view = new TRoradIrVect(nullptr, form.get());
    view->SetBorderStyle(bsNone);
    view->setGeometry(0, 0, 400, 300);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 5000));
    QApplication::processEvents();
  }
  // PaintWithTheButtonDownStartsTheTimer replaces the static PrimaryButtonDown hook, so TearDown
  // clears it. Without this, every later test would see the button as held down.
  void TearDown() override { TRoradIrView::PrimaryButtonDown = nullptr; }
  // Update comes after the fill so the view takes the new bitmap size before the next paint.
  void WhiteImage(int32_t w, int32_t h) {
    TIEBitmap* b = view->GetImageBitmap();
    b->Allocate(w, h, ie24RGB);
    b->Fill(0xFFFFFF);
    view->Update();
  }
  void Redraw() {
    view->Update();
    view->Paint();
  }
  // The probe reads the back buffer in view coordinates. Callers turn bitmap positions into view
  // ones with BitmapToViewX and BitmapToViewY first.
  TIEColorTriple Px(int32_t x, int32_t y) { return view->BackBuffer()->GetPixel24(x, y); }
  static bool IsBlue(const TIEColorTriple& p) { return p.b == 255 && p.r == 0 && p.g == 0; }
  static bool IsWhite(const TIEColorTriple& p) { return p.b == 255 && p.r == 255 && p.g == 255; }
  // The count covers every pure-blue pixel on the row, not one contiguous stretch. A second blue
  // object on the same row would add to it.
  int32_t BlueRun(int32_t y) {
    int32_t n = 0;
    for (int32_t x = 0; x < view->BackBuffer()->Width(); ++x) n += IsBlue(Px(x, y));
    return n;
  }
  std::unique_ptr<QWidget> form;
  TRoradIrVect* view = nullptr;
};

// Pen and brush share one pure blue, so IsBlue accepts outline and fill alike.
TVectObject BlueBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TVectObject o;
  o.Kind = vokBox;
  o.X1 = x1, o.Y1 = y1, o.X2 = x2, o.Y2 = y2;
  o.PenColor = o.BrushColor = RGB(0, 0, 255);
  o.BrushStyle = bsSolid;
  return o;
}

TEST_F(VectOnForm, Zoom200DoublesCoordinates) {
  WhiteImage(100, 100);
  // Sharp one-pixel outlines: the fill and the outline meet the converted corners exactly.
  view->ObjAntialias = false;
  view->ZoomObjectsWidth = false;
  view->AddObject(BlueBox(10, 10, 19, 19));
  Redraw();
  const int32_t y100 = view->BitmapToViewY(15);
  // At zoom 100 the box spans bitmap columns 10 to 19 inclusive, which is 10 view pixels.
  EXPECT_EQ(BlueRun(y100), 10);
  const int32_t left100 = view->BitmapToViewX(10);
  EXPECT_TRUE(IsBlue(Px(left100, y100)));
  EXPECT_TRUE(IsWhite(Px(left100 - 1, y100)));

  view->SetZoom(200);
  Redraw();
  const int32_t x0 = view->BitmapToViewX(0), y0 = view->BitmapToViewY(0);
  const int32_t x1 = view->BitmapToViewX(10), x2 = view->BitmapToViewX(19);
  // At zoom 200 each bitmap step is two view pixels: 10 × 2 = 20 and 19 × 2 = 38.
  EXPECT_EQ(x1 - x0, 20);
  EXPECT_EQ(x2 - x0, 38);
  const int32_t y = view->BitmapToViewY(15);
  EXPECT_EQ(y - y0, 30);
  // The box runs from the converted X1 to the converted X2, both ends included.
  EXPECT_EQ(BlueRun(y), 19);
  EXPECT_TRUE(IsBlue(Px(x1, y)));
  EXPECT_TRUE(IsBlue(Px(x2, y)));
  EXPECT_TRUE(IsWhite(Px(x1 - 1, y)));
  EXPECT_TRUE(IsWhite(Px(x2 + 1, y)));
  EXPECT_TRUE(IsBlue(Px(x1 + 5, view->BitmapToViewY(10))));
  EXPECT_TRUE(IsWhite(Px(x1 + 5, view->BitmapToViewY(10) - 1)));
}

// At zoom 400 the 400 × 300 view shows bitmap columns 0 to 99 and rows 0 to 74. Only the first box
// lies there; the shadowed box at column 200 is outside too.
TEST_F(VectOnForm, ObjectsOutsideTheVisibleAreaMakeNoDrawingCalls) {
  WhiteImage(400, 400);
  view->SetZoom(400);
  view->SetViewOrigin(0, 0);
  const int32_t inside = view->AddObject(BlueBox(10, 10, 20, 20));
  view->AddObject(BlueBox(300, 300, 320, 320));
  view->AddObject(BlueBox(150, 5, 160, 8));  // right of the visible columns
  TVectObject shadowed = BlueBox(200, 40, 220, 60);  // through the work layer
  shadowed.Shadow->Enabled = true;
  view->AddObject(shadowed);
  std::vector<int32_t> announced;
  // Every handle announced before drawing is recorded. Equality with {inside} shows that the three
  // outside objects got no call.
  view->OnBeforeDrawObject = [&](TObject*, int32_t h, TBitmap*, TRect, bool, bool&) { announced.push_back(h); };
  Redraw();
  EXPECT_EQ(announced, std::vector<int32_t>{inside});
  EXPECT_EQ(view->ObjectsDrawn(), 1);
}

TEST_F(VectOnForm, ShadowedObjectOnTheZoomedFrame) {
  WhiteImage(100, 100);
  view->SetZoom(200);
  TVectObject o = BlueBox(10, 10, 29, 29);
  o.Shadow->Enabled = true;
  o.Shadow->OffsetX = o.Shadow->OffsetY = 3;
  view->AddObject(o);
  Redraw();
  EXPECT_TRUE(IsBlue(Px(view->BitmapToViewX(20), view->BitmapToViewY(20))));
  // The shadow lies right of the box (its offset in drawing pixels), grey; the count is one.
  const TIEColorTriple s = Px(view->BitmapToViewX(30) + 3, view->BitmapToViewY(20));
  EXPECT_LT(s.g, 230);
  EXPECT_NEAR(s.r, s.g, 2);
  // Bitmap point (60, 60) lies well beyond the box plus its shadow offset. The shadow adds nothing
  // to ObjectsDrawn.
  EXPECT_TRUE(IsWhite(Px(view->BitmapToViewX(60), view->BitmapToViewY(60))));
  EXPECT_EQ(view->ObjectsDrawn(), 1);
}

TEST_F(VectOnForm, GripsOfSelectedObjects) {
  WhiteImage(200, 200);
  view->ObjGripShape = 0;
  TVectObject box = BlueBox(40, 40, 100, 100);
  // With a clear brush, the probe inside the box reads the page and not blue fill.
  box.BrushStyle = bsClear;
  const int32_t hb = view->AddObject(box);
  TVectObject line = BlueBox(120, 120, 180, 180);
  line.Kind = vokLine;
  const int32_t hl = view->AddObject(line);
  auto gripAt = [&](int32_t bx, int32_t by) {
    // Inside the grip square, off the object's outline: the grip brush at transparency 180.
    const TIEColorTriple p = Px(view->BitmapToViewX(bx) - 3, view->BitmapToViewY(by) + 2);
    // High red and green with lowered blue matches neither the white page nor the blue outline, so
    // only the grip brush passes.
    return p.r > 240 && p.g > 240 && p.b < 225;
  };
  Redraw();
  EXPECT_FALSE(gripAt(40, 40));
  view->AddToSelection(hb);
  view->AddToSelection(hl);
  Redraw();
  // Four corners and four edge midpoints (70 is the middle of 40 to 100) give eight grips for the
  // box.
  for (auto [x, y] : {std::pair{40, 40}, {100, 100}, {100, 40}, {40, 100}, {70, 40}, {70, 100}, {40, 70}, {100, 70}})
    EXPECT_TRUE(gripAt(x, y)) << x << "," << y;
  // A line has its two ends only.
  EXPECT_TRUE(gripAt(120, 120));
  EXPECT_TRUE(gripAt(180, 180));
  // The middle and the free corner of the line's bounding box get no grip.
  EXPECT_FALSE(gripAt(150, 120));
  EXPECT_FALSE(gripAt(180, 120));
}

TEST_F(VectOnForm, GripImageCentredOnEachGrip) {
  WhiteImage(100, 100);
  // The 5 × 5 image, centred on a grip, covers offsets −2 to +2, which are the four corners probed
  // below.
  TBitmap red(5, 5, pf24bit);
  red.Canvas()->Brush()->SetColor(RGB(255, 0, 0));
  red.Canvas()->FillRect(TRect{0, 0, 5, 5});
  view->ObjGripImage.SetGraphic(&red);
  TVectObject line = BlueBox(20, 20, 60, 60);
  line.Kind = vokLine;
  view->AddToSelection(view->AddObject(line));
  Redraw();
  for (int32_t b : {20, 60}) {
    const int32_t x = view->BitmapToViewX(b), y = view->BitmapToViewY(b);
    for (auto [dx, dy] : {std::pair{-2, -2}, {2, 2}, {-2, 2}, {2, -2}}) {
      const TIEColorTriple p = Px(x + dx, y + dy);
      EXPECT_TRUE(p.r == 255 && p.g == 0 && p.b == 0) << b << " " << dx << "," << dy;
    }
    // One pixel past the image's corner is white again, and it lies off the diagonal line.
    EXPECT_TRUE(IsWhite(Px(x - 3, y + 3)));
  }
}

TEST_F(VectOnForm, PaintWithTheButtonDownStartsTheTimer) {
  WhiteImage(50, 50);
  // Paint starts VectTimer only while PrimaryButtonDown reports true. The timer is stopped at the
  // end so it cannot fire after the test.
  EXPECT_FALSE(view->VectTimer()->isActive());
  view->Paint();
  EXPECT_FALSE(view->VectTimer()->isActive());
  TRoradIrView::PrimaryButtonDown = [] { return true; };
  view->Paint();
  EXPECT_TRUE(view->VectTimer()->isActive());
  view->VectTimer()->stop();
}

TEST_F(VectOnForm, HiddenObjectsAndTheForceDrawFlag) {
  WhiteImage(60, 60);
  view->AddObject(BlueBox(10, 10, 40, 40));
  // GdiPlusEnabled is global, so it is saved here and restored before the later steps.
  const bool gdi = GdiPlusEnabled;
  // Without GDI+ the flag takes the supersampled mode: the box still lands where it is.
  GdiPlusEnabled = false;
  view->SetForceDrawFlag(true);
  view->Paint();
  EXPECT_TRUE(IsBlue(Px(view->BitmapToViewX(25), view->BitmapToViewY(25))));
  EXPECT_TRUE(IsWhite(Px(view->BitmapToViewX(5), view->BitmapToViewY(25))));
  view->SetForceDrawFlag(false);
  GdiPlusEnabled = gdi;
  // With HideObjects set, a normal redraw leaves the box's place white.
  view->HideObjects = true;
  Redraw();
  EXPECT_TRUE(IsWhite(Px(view->BitmapToViewX(25), view->BitmapToViewY(25))));
}

}  // namespace
