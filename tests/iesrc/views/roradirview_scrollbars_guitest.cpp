// The image view's scroll bars as the screen shows them: the real bars and the client area
// follow the zoom in the same update, Fit leaves no bar, the scroll range ends at the last
// column and row, and select-zoom sizes for the client area.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "RoradIrViewFixture.h"
#include "RoradIrViewMouse.h"
#include "ViewScrollBars.h"

namespace {

// A framed 800 x 600 view, as an application places one.
class FramedView : public ViewOnForm {
 protected:
  void SetUp() override {
    ViewOnForm::SetUp();
    form->resize(1000, 800);
    view->SetBorderStyle(bsSingle);
    view->setGeometry(0, 0, 800, 600);
    QApplication::processEvents();
  }
  bool HBarOnScreen() const { return ::HBarOnScreen(view); }
  bool VBarOnScreen() const { return ::VBarOnScreen(view); }
  QSize BareClient() const { return BareClientOf(view); }
  void ExpectConsistent(const std::string& where) { ExpectBarsFollowPicture(view, where); }
  // The bitmap column and row that the back buffer shows at a client pixel.
  QPoint Shown(int32_t x, int32_t y) {
    const uint8_t* p = static_cast<uint8_t*>(view->BackBuffer()->GetScanLine(y)) + x * 3;
    return QPoint((p[2] / 16) * 256 + p[0], (p[2] % 16) * 256 + p[1]);
  }
};

TEST_F(FramedView, FitShowsNoBarAndTheWholePicture) {
  LoadPicture(2000, 1072);
  ASSERT_TRUE(HBarOnScreen());
  ASSERT_TRUE(VBarOnScreen());
  ExpectConsistent("loaded at 100");
  EXPECT_LT(view->ExtentX(), BareClient().width());

  for (int round = 0; round < 2; ++round) {
    view->FitToWindow();
    // The same update, no event loop in between.
    EXPECT_FALSE(HBarOnScreen());
    EXPECT_FALSE(VBarOnScreen());
    EXPECT_FALSE(view->HScrollShown());
    EXPECT_FALSE(view->VScrollShown());
    EXPECT_EQ(view->viewport()->size(), BareClient());
    ExpectConsistent("fit");
    // The whole picture lies inside the client area and is drawn up to its last column.
    EXPECT_LE(view->OffsetX() + view->ZoomedWidth(), view->ExtentX());
    EXPECT_LE(view->OffsetY() + view->ZoomedHeight(), view->ExtentY());
    EXPECT_EQ(view->ZoomedWidth(), view->ExtentX());
    EXPECT_EQ(view->ViewX(), 0);
    EXPECT_EQ(view->ViewY(), 0);
    view->Paint();
    const int32_t right = view->OffsetX() + view->DestWidth() - 1;
    const int32_t bottom = view->OffsetY() + view->DestHeight() - 1;
    const int32_t step = static_cast<int32_t>(std::ceil(100 / view->Zoom()));
    EXPECT_GE(Shown(right, view->OffsetY()).x(), 2000 - 1 - step);
    EXPECT_GE(Shown(view->OffsetX(), bottom).y(), 1072 - 1 - step);
    QApplication::processEvents();
    EXPECT_FALSE(HBarOnScreen());
    EXPECT_FALSE(VBarOnScreen());

    view->SetZoom(200);
    EXPECT_TRUE(HBarOnScreen());
    EXPECT_TRUE(VBarOnScreen());
    EXPECT_LT(view->ExtentX(), BareClient().width());
    EXPECT_LT(view->ExtentY(), BareClient().height());
    ExpectConsistent("200");
    QApplication::processEvents();
    ExpectConsistent("200, after events");
  }

  // Zooming out without Fit: the bars go as soon as the picture fits.
  view->SetZoom(30);
  EXPECT_FALSE(HBarOnScreen());
  EXPECT_FALSE(VBarOnScreen());
  ExpectConsistent("30");
}

TEST_F(FramedView, BarsFollowEveryZoom) {
  LoadPicture(2000, 1072);
  const QSize bare = BareClient();
  const int32_t barW = view->verticalScrollBar()->sizeHint().width();
  const int32_t barH = view->horizontalScrollBar()->sizeHint().height();
  // Only one axis too large; the height only too large once the other bar takes its room; both;
  // a width between the client with and without the bar; back to no bar.
  const double zooms[] = {60,
                          100.0 * (bare.height() - barH / 2) / 1072,
                          150,
                          100.0 * (bare.width() - barW / 2) / 2000,
                          100.0 * (bare.width() - 1) / 2000,
                          100.0 * bare.width() / 2000,
                          25,
                          100};
  for (double z : zooms) {
    view->SetZoom(z);
    ExpectConsistent("zoom " + std::to_string(z));
    QApplication::processEvents();
    ExpectConsistent("zoom " + std::to_string(z) + ", after events");
  }
  // A new picture changes the bars in the same update.
  view->SetZoom(100);
  LoadPicture(300, 200);
  ExpectConsistent("small picture");
  EXPECT_FALSE(HBarOnScreen());
  LoadPicture(2000, 300);
  ExpectConsistent("wide picture");
  EXPECT_TRUE(HBarOnScreen());
  EXPECT_FALSE(VBarOnScreen());
}

TEST_F(FramedView, ClickOnAShownBarScrolls) {
  LoadPicture(2000, 1072);
  view->FitToWindow();
  view->SetZoom(100);
  view->SetViewOrigin(0, 0);
  QApplication::processEvents();
  ASSERT_TRUE(HBarOnScreen());
  QScrollBar* h = view->horizontalScrollBar();
  // A click in the trough right of the thumb pages on.
  QTest::mouseClick(h, Qt::LeftButton, Qt::NoModifier, QPoint(h->width() - 40, h->height() / 2));
  QApplication::processEvents();
  EXPECT_EQ(view->ViewX(), view->ExtentX());
  QScrollBar* v = view->verticalScrollBar();
  QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, QPoint(v->width() / 2, v->height() - 40));
  QApplication::processEvents();
  int32_t mx = 0, my = 0;
  view->MaxViewOrigin(mx, my);
  EXPECT_EQ(view->ViewY(), std::min(view->ExtentY(), my));
  EXPECT_GT(view->ViewY(), 0);
}

// At the end of the range the last client column shows the last picture column, and only as
// many times as the zoom draws each column.
TEST_F(FramedView, ScrollRangeEndsAtTheLastColumnAndRow) {
  LoadPicture(2000, 1072);
  for (double z : {100.0, 200.0, 300.0, 60.0, 77.0, 137.0}) {
    SCOPED_TRACE(z);
    view->SetZoom(z);
    int32_t mx = 0, my = 0;
    view->MaxViewOrigin(mx, my);
    ASSERT_GT(mx, 0);
    ASSERT_GT(my, 0);
    if (z == 100) {
      EXPECT_EQ(mx, 2000 - view->ExtentX());
      EXPECT_EQ(my, 1072 - view->ExtentY());
    }
    view->ScrollHorizontal(1, 0);
    view->ScrollVertical(1, 0);
    EXPECT_EQ(view->ViewX(), mx);
    EXPECT_EQ(view->ViewY(), my);
    view->Paint();
    const int32_t ex = view->ExtentX(), ey = view->ExtentY();
    // Below 100 % a view column shows the first of the columns that fall on it.
    const int32_t skipped = static_cast<int32_t>(std::ceil(100 / z)) - 1;
    const QPoint corner = Shown(ex - 1, ey - 1);
    if (z >= 100) {
      EXPECT_EQ(corner, QPoint(1999, 1071));
    } else {
      EXPECT_GE(corner.x(), 1999 - skipped);
      EXPECT_GE(corner.y(), 1071 - skipped);
    }
    // Each picture column covers at most ceil(zoom) client columns.
    const int32_t most = static_cast<int32_t>(std::ceil(z / 100));
    int32_t lastColumn = 0, lastRow = 0;
    for (int32_t x = ex - 1; x >= 0 && Shown(x, 0).x() == corner.x(); --x) ++lastColumn;
    for (int32_t y = ey - 1; y >= 0 && Shown(0, y).y() == corner.y(); --y) ++lastRow;
    EXPECT_GE(lastColumn, 1);
    EXPECT_LE(lastColumn, most);
    EXPECT_GE(lastRow, 1);
    EXPECT_LE(lastRow, most);
    // The origin starts at a column's first view pixel: the last column is whole when the
    // client area holds whole columns.
    if (z == most * 100.0 && ex % most == 0) {
      EXPECT_EQ(lastColumn, most);
    }
    if (z == most * 100.0 && ey % most == 0) {
      EXPECT_EQ(lastRow, most);
    }
    // The column before the last is the one before it in the picture.
    EXPECT_LT(Shown(ex - 1 - lastColumn, ey - 1).x(), corner.x());
    EXPECT_GE(Shown(ex - 1 - lastColumn, ey - 1).x(), corner.x() - 1 - skipped);
    // The thumb reaches the end of its bar.
    QScrollBar* h = view->horizontalScrollBar();
    EXPECT_GE(h->value(), h->maximum() - 1);
    view->ScrollHorizontal(2, 0);
    view->ScrollVertical(2, 0);
  }
}

// A window not shown yet lays out its client area with the bars at once, so that the geometry
// computed before it is shown holds when it is.
TEST_F(FramedView, AWindowNotYetShownFollowsToo) {
  QWidget hidden;
  hidden.resize(900, 700);
  auto* other = new TRoradIrView(nullptr, &hidden);
  other->setGeometry(0, 0, 800, 600);
  TIEBitmap* b = other->GetImageBitmap();
  b->Allocate(2000, 1072, ie24RGB);
  other->Update();
  ASSERT_FALSE(other->isVisible());
  EXPECT_TRUE(other->HScrollShown());
  EXPECT_TRUE(other->VScrollShown());
  const QSize bare = BareClientOf(other);
  EXPECT_LT(other->ExtentX(), bare.width());
  EXPECT_LT(other->ExtentY(), bare.height());
  other->FitToWindow();
  EXPECT_FALSE(other->HScrollShown());
  EXPECT_EQ(other->ExtentX(), bare.width());
  EXPECT_EQ(other->ExtentY(), bare.height());
  EXPECT_LE(other->ZoomedWidth(), other->ExtentX());
  hidden.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hidden, 5000));
  QApplication::processEvents();
  ExpectBarsFollowPicture(other, "shown after fit");
  EXPECT_FALSE(::HBarOnScreen(other));
  other->SetZoom(100);
  ExpectBarsFollowPicture(other, "shown at 100");
}

// The selected rectangle fills the client area the bars leave, not the control.
TEST_F(FramedView, SelectZoomSizesForTheClientArea) {
  LoadPicture(2000, 1072);
  ViewMouse mouse{view};
  view->SetMouseInteract(1u << miSelectZoom);
  mouse.Drag(QPoint(100, 100), {QPoint(150, 130), QPoint(250, 200)});
  // The drag selects 150 x 100 bitmap pixels, as the zoom rectangle of the mouse tests does.
  const int32_t w = 150, h = 100;
  ASSERT_TRUE(HBarOnScreen());
  ASSERT_TRUE(VBarOnScreen());
  const double expected = std::min(100.0 * view->ExtentX() / w, 100.0 * view->ExtentY() / h);
  EXPECT_NEAR(view->Zoom(), expected, 1e-9);
  ExpectConsistent("select-zoom");
  // The selected area is centred in the client area.
  const int32_t cx = view->ViewToBitmapX(view->ExtentX() / 2), cy = view->ViewToBitmapY(view->ExtentY() / 2);
  EXPECT_NEAR(cx, 100 + w / 2, 2);
  EXPECT_NEAR(cy, 100 + h / 2, 2);
}

}  // namespace
