// The image view's geometry: zoom, origin, conversions, scroll bars, wheel, animated scroll,
// automatic zoom, the delayed filter and the pixels it shows.
#include <gtest/gtest.h>

#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RoradIrViewFixture.h"

namespace {

TEST_F(ViewOnForm, MaxViewOriginAndBars) {
  // A 1000 x 800 picture outgrows the client area both ways, so both bars appear and the extents
  // shrink below the bar-free 400 x 300 checked at the end.
  LoadPicture(1000, 800);
  EXPECT_TRUE(view->HScrollShown());
  EXPECT_TRUE(view->VScrollShown());
  const int32_t ex = view->ExtentX(), ey = view->ExtentY();
  EXPECT_LT(ex, 400);
  EXPECT_LT(ey, 300);
  int32_t mx = 0, my = 0;
  view->MaxViewOrigin(mx, my);
  // The range ends where the last column and row reach the client area's edge.
  EXPECT_EQ(mx, 1000 - ex);
  EXPECT_EQ(my, 800 - ey);
  QScrollBar* h = view->horizontalScrollBar();
  // ex + mx is the picture width, 1000, so one bar unit is 1000 / 65536 of a pixel, the page step
  // is ex * 65.536 truncated, and the maximum leaves room for one page in 65536.
  const double ratio = (ex + mx) / 65536.0;
  EXPECT_DOUBLE_EQ(view->HScrollRatio(), ratio);
  EXPECT_EQ(h->pageStep(), static_cast<int>(ex / ratio));
  EXPECT_EQ(h->maximum(), 65536 - h->pageStep());

  // Bar actions: codes and steps.
  h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view->ViewX(), 1);
  view->HScrollParams()->LineStep = 5;
  h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view->ViewX(), 6);
  h->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(view->ViewX(), 6 + ex);
  view->HScrollParams()->PageStep = 10;
  h->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(view->ViewX(), 6 + ex - 10);
  h->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(view->ViewX(), mx);
  EXPECT_EQ(h->value(), static_cast<int>(mx / ratio));
  h->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(view->ViewX(), 0);
  // The codes as these checks trace them: 5 moves down a page (0 to ey), 4 moves up a line (to ey
  // - 1), 1 lands on my, 0 takes the given position 17, and 9 returns to the top.
  view->ScrollVertical(5, 0);
  EXPECT_EQ(view->ViewY(), ey);
  view->ScrollVertical(4, 0);
  EXPECT_EQ(view->ViewY(), ey - 1);
  view->ScrollVertical(1, 0);
  EXPECT_EQ(view->ViewY(), my);
  view->ScrollVertical(0, 17);
  EXPECT_EQ(view->ViewY(), 17);
  view->ScrollVertical(9, 0);
  EXPECT_EQ(view->ViewY(), 0);

  // A fitting picture: no room, bars gone, the client back to the control.
  LoadPicture(100, 80);
  // With nothing to scroll, the maximum origin is 0 both ways and the bars leave the whole control
  // to the client area.
  view->MaxViewOrigin(mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
  EXPECT_FALSE(view->HScrollShown());
  EXPECT_FALSE(view->VScrollShown());
  EXPECT_EQ(view->ExtentX(), 400);
  EXPECT_EQ(view->ExtentY(), 300);
}

TEST_F(ViewOnForm, ZoomKeepsCentreAndRefusesNonPositive) {
  LoadPicture(1000, 800);
  std::vector<std::pair<int32_t, double>> changing;
  std::vector<int32_t> changed;
  view->OnViewChanging = [&](TObject*, int32_t c, double v) { changing.emplace_back(c, v); };
  view->OnViewChange = [&](TObject*, int32_t c) { changed.push_back(c); };
  // A zero or negative zoom still announces the change once with code 2, but the zoom stays 100
  // and no change event follows.
  for (double z : {0.0, -5.0}) {
    changing.clear();
    view->SetZoom(z);
    ASSERT_EQ(changing.size(), 1u);
    EXPECT_EQ(changing[0].first, 2);
    EXPECT_EQ(view->Zoom(), 100);
  }
  EXPECT_TRUE(changed.empty());
  const int32_t ex = view->ExtentX(), ey = view->ExtentY();
  // Puts bitmap point (300, 200) at the centre of the client area at zoom 100; this origin change
  // reports code 0.
  view->SetViewOrigin(300 - ex / 2, 200 - ey / 2);
  EXPECT_EQ(changed, std::vector<int32_t>{0});
  // Doubling keeps that point centred: it now lies at view (600, 400), so the origin becomes 600 -
  // ex / 2 and 400 - ey / 2, and the change reports code 1.
  view->SetZoom(200);
  EXPECT_EQ(view->Zoom(), 200);
  EXPECT_EQ(changed.back(), 1);
  EXPECT_EQ(view->ViewX(), static_cast<int32_t>(300 * 2 - ex / 2));
  EXPECT_EQ(view->ViewY(), static_cast<int32_t>(200 * 2 - ey / 2));
  // Conversions count from the first view column of the bitmap pixel at the origin.
  EXPECT_NEAR(view->ViewToBitmapX(ex / 2), 300, 1);
  EXPECT_NEAR(view->ViewToBitmapY(ey / 2), 200, 1);
  // A zoom whose tables would pass 32 bits is refused.
  view->SetZoom(1e9);
  EXPECT_EQ(view->Zoom(), 200);
}

TEST_F(ViewOnForm, ConversionRoundTrips) {
  LoadPicture(500, 400);
  view->SetZoom(300);
  view->SetViewOrigin(31, 20);
  // Brings the visible rectangle and the conversion tables up to date without waiting for a paint,
  // since the conversions below read them.
  view->UpdateVisibleRect();
  view->BuildZoomTables();
  // The three view columns of one bitmap pixel give one column, which gives the first of them.
  for (int32_t v = 0; v + 3 < view->DestWidth(); ++v) {
    const int32_t b = view->ViewToBitmapX(v);
    EXPECT_EQ(b, (v + view->SnapX(view->ViewX())) / 3) << v;
    const int32_t first = view->BitmapToViewX(b);
    EXPECT_LE(first, v);
    EXPECT_GT(first, v - 3);
    EXPECT_EQ(view->ViewToBitmapX(first), b);
  }
  // At zoom 25 a 500 x 400 picture shrinks to 125 x 100 and is centred, so every view column maps
  // to a single bitmap column and back; OffsetX and OffsetY shift the round trip to where the
  // picture starts.
  view->SetZoom(25);
  view->UpdateVisibleRect();
  view->BuildZoomTables();
  for (int32_t v = 0; v < view->DestWidth(); ++v) {
    EXPECT_EQ(view->BitmapToViewX(view->ViewToBitmapX(v + view->OffsetX())), v + view->OffsetX()) << v;
  }
  for (int32_t v = 0; v < view->DestHeight(); ++v) {
    EXPECT_EQ(view->BitmapToViewY(view->ViewToBitmapY(v + view->OffsetY())), v + view->OffsetY()) << v;
  }
}

// View pixel v shows bitmap column (v - OffsetX + SnapX(ViewX)) x 100 / zoom, rows likewise.
TEST_F(ViewOnForm, PixelsShowTheZoomedPicture) {
  // As the checks read it, LoadPicture's pixel (bx, by) holds bx & 255, by & 255 and (bx >> 8) *
  // 16 + (by >> 8) in its three bytes, so every shown pixel names the bitmap pixel it came from.
  LoadPicture(600, 500);
  struct Case { double zoom; int32_t vx, vy; };
  // One magnified, one at full size with an origin, and one shrunk far enough to be centred.
  for (const Case& c : {Case{300, 4, 7}, Case{100, 33, 20}, Case{25, 0, 0}}) {
    view->SetZoom(c.zoom);
    view->SetViewOrigin(c.vx, c.vy);
    view->Paint();
    QApplication::processEvents();
    const int32_t ox = view->OffsetX(), oy = view->OffsetY();
    const int32_t sx = view->SnapX(view->ViewX()), sy = view->SnapY(view->ViewY());
    // The same pixel is checked in three places: the 24-bit back buffer, the 4-byte front bitmap
    // and a grab of what the viewport actually shows.
    TIEBitmap* back = view->BackBuffer();
    TBitmap* front = view->FrontBitmap();
    const QImage grabbed = view->viewport()->grab().toImage();
    // The last zoomed pixel may reach past the client area.
    const int32_t bottom = std::min(oy + view->DestHeight(), view->ExtentY());
    const int32_t right = std::min(ox + view->DestWidth(), view->ExtentX());
    for (int32_t y = oy; y < bottom; y += 7) {
      for (int32_t x = ox; x < right; x += 5) {
        const int32_t bx = static_cast<int32_t>((x - ox + sx) * 100 / c.zoom);
        const int32_t by = static_cast<int32_t>((y - oy + sy) * 100 / c.zoom);
        const uint8_t* p = static_cast<uint8_t*>(back->GetScanLine(y)) + x * 3;
        ASSERT_EQ(p[0], bx & 255) << c.zoom << " " << x << "," << y;
        ASSERT_EQ(p[1], by & 255) << c.zoom << " " << x << "," << y;
        // The third byte packs the high bits of both coordinates, so columns and rows past 255 are
        // checked too.
        ASSERT_EQ(p[2], (bx >> 8) * 16 + (by >> 8));
        const uint8_t* f = front->ScanLine(y) + x * 4;
        ASSERT_EQ(f[0], p[0]);
        ASSERT_EQ(f[1], p[1]);
        const QRgb g = grabbed.pixel(x, y);
        ASSERT_EQ(qBlue(g), p[0]);
        ASSERT_EQ(qGreen(g), p[1]);
      }
    }
  }
  // Zoom 300, ViewX 4: column 2 of the view shows bitmap column 1.
  view->SetZoom(300);
  view->SetViewOrigin(4, 0);
  view->Paint();
  // Byte 0 is bx & 255, so 1 means bitmap column 1; using the origin 4 unsnapped would give (2 +
  // 4) * 100 / 300 = 2, so SnapX moved it back.
  EXPECT_EQ(static_cast<uint8_t*>(view->BackBuffer()->GetScanLine(0))[2 * 3], 1);

  // A small picture is centred on the background.
  view->SetZoom(100);
  view->SetBackground(clWhite);
  LoadPicture(100, 60);
  view->Paint();
  // The leftover space is split evenly, so the 100 x 60 picture sits in the middle and the corner
  // keeps the white background.
  EXPECT_EQ(view->OffsetX(), (view->ExtentX() - 100) / 2);
  EXPECT_EQ(view->OffsetY(), (view->ExtentY() - 60) / 2);
  const uint8_t* corner = static_cast<uint8_t*>(view->BackBuffer()->GetScanLine(0));
  EXPECT_EQ(corner[0], 255);
  const uint8_t* first = static_cast<uint8_t*>(view->BackBuffer()->GetScanLine(view->OffsetY() + 3)) + (view->OffsetX() + 5) * 3;
  // View pixel (OffsetX + 5, OffsetY + 3) is bitmap pixel (5, 3), whose first two bytes are 5 and
  // 3.
  EXPECT_EQ(first[0], 5);
  EXPECT_EQ(first[1], 3);
}

TEST_F(ViewOnForm, AutomaticZoom) {
  view->setGeometry(0, 0, 500, 500);
  QApplication::processEvents();
  // AutoShrink fits only pictures bigger than the client area and leaves smaller ones at 100;
  // AutoStretch does the reverse; AutoFit fits both.
  view->SetAutoShrink(true);
  LoadPicture(2000, 1000);
  EXPECT_DOUBLE_EQ(view->Zoom(), view->FitZoom());
  EXPECT_LT(view->Zoom(), 100);
  LoadPicture(100, 100);
  EXPECT_EQ(view->Zoom(), 100);
  view->SetAutoShrink(false);
  view->SetAutoStretch(true);
  EXPECT_DOUBLE_EQ(view->Zoom(), view->FitZoom());
  EXPECT_GT(view->Zoom(), 100);
  LoadPicture(2000, 1000);
  EXPECT_EQ(view->Zoom(), 100);
  view->SetAutoStretch(false);
  view->SetAutoFit(true);
  EXPECT_DOUBLE_EQ(view->Zoom(), view->FitZoom());
  // AutoFit leaves the wheel alone.
  const double z = view->Zoom();
  view->WheelAction(-120, 10, 10, false);
  EXPECT_EQ(view->Zoom(), z);
}

TEST_F(ViewOnForm, WheelZoomsByEightPercent) {
  LoadPicture(1000, 800);
  const int32_t ex = view->ExtentX(), ey = view->ExtentY();
  view->SetViewOrigin(200, 150);
  // The bitmap point at the centre of the client area, which the wheel zoom must keep in place.
  const int32_t cx = view->ViewToBitmapX(ex / 2), cy = view->ViewToBitmapY(ey / 2);
  std::vector<double> zoomIns;
  view->OnZoomIn = [&](TObject*, double& z) { zoomIns.push_back(z); };
  // A wheel delta of -120 zooms in to 108 and passes 108 to OnZoomIn; +120 from 100 gives 92.
  view->WheelAction(-120, 5, 5, false);
  EXPECT_EQ(view->Zoom(), 108);
  EXPECT_EQ(zoomIns, std::vector<double>{108});
  EXPECT_NEAR(view->ViewToBitmapX(ex / 2), cx, 1);
  EXPECT_NEAR(view->ViewToBitmapY(ey / 2), cy, 1);
  view->SetZoom(100);
  view->WheelAction(120, 5, 5, false);
  EXPECT_EQ(view->Zoom(), 92);
  // The handler may change the zoom.
  view->OnZoomOut = [](TObject*, double& z) { z = 50; };
  view->WheelAction(120, 5, 5, false);
  EXPECT_EQ(view->Zoom(), 50);
}

TEST_F(ViewOnForm, AnimatedScroll) {
  LoadPicture(1000, 800);
  // The hook tells the view whether the primary button is down; answering false lets the animation
  // run to its end.
  TRoradIrView::PrimaryButtonDown = [] { return false; };
  view->ScrollToAnimated(400, 300);
  EXPECT_TRUE(view->AnimatedScrollRunning());
  EXPECT_EQ(view->ViewX(), 50);  // 400 / 8 at once
  for (int i = 0; i < 200 && view->AnimatedScrollRunning(); ++i) view->AnimatedScrollTick();
  EXPECT_FALSE(view->AnimatedScrollRunning());
  // Each tick covers part of the remaining distance, so the run stops near the target rather than
  // exactly on it.
  EXPECT_NEAR(view->ViewX(), 400, 4);
  EXPECT_NEAR(view->ViewY(), 300, 4);
  bool down = false;
  TRoradIrView::PrimaryButtonDown = [&] { return down; };
  view->ScrollToAnimated(0, 0);
  EXPECT_TRUE(view->AnimatedScrollRunning());
  // Pressing the button mid-run: the next tick still moves once toward the target, then ends the
  // animation.
  down = true;
  const int32_t x = view->ViewX();
  view->AnimatedScrollTick();
  EXPECT_FALSE(view->AnimatedScrollRunning());
  EXPECT_LT(view->ViewX(), x);
  QApplication::processEvents();
  // The hook captured the local down, so it is cleared before the test returns.
  TRoradIrView::PrimaryButtonDown = nullptr;
}

TEST_F(ViewOnForm, DelayedFilterCounters) {
  LoadPicture(1000, 800);
  // With the delayed filter, a zoom change paints unfiltered frames counted down by
  // NoFilterCounter, and the selection timer drives the countdown.
  view->DelayZoomFilter = true;
  view->SetZoomFilter(rfTriangle);
  view->SetZoom(150);
  view->SetViewOrigin(10, 10);
  EXPECT_EQ(view->NoFilterCounter(), 4 - 1);  // the origin's paint counted one frame
  ASSERT_NE(view->SelectionTimer(), nullptr);
  EXPECT_TRUE(view->SelectionTimer()->isActive());
  // Five ticks exceed the three frames left, so the counters stop at 0 rather than going negative
  // and the timer switches itself off.
  for (int i = 0; i < 5; ++i) view->SelectionTick();
  EXPECT_EQ(view->NoFilterCounter(), 0);
  EXPECT_EQ(view->OutlineCounter(), 0);
  EXPECT_FALSE(view->SelectionTimer()->isActive());
}

// The table reads are bounded: extreme zooms, origins and sizes draw only columns of the image.
TEST_F(ViewOnForm, ExtremeZoomsStayInsideTheTables) {
  // A 10 x 10 client and picture at zoom 5000 with an origin far past the maximum; columns inside
  // the drawn span must still map to 0..9.
  view->setGeometry(0, 0, 10, 10);
  LoadPicture(10, 10);
  view->SetZoom(5000);
  view->SetViewOrigin(100000, 100000);
  view->Paint();
  for (int32_t v = -5; v < 40; ++v) {
    const int32_t b = view->ViewToBitmapX(v);
    if (v >= view->OffsetX() && v < view->OffsetX() + view->DestWidth()) {
      EXPECT_GE(b, 0);
      EXPECT_LT(b, 10);
    }
  }
  // A fixed seed makes any failing combination repeat; 60 random client sizes, picture sizes,
  // zooms up to 4000 and origins up to 20000.
  std::mt19937 random(5);
  for (int i = 0; i < 60; ++i) {
    const int32_t w = 1 + random() % 300, h = 1 + random() % 300;
    view->setGeometry(0, 0, 5 + random() % 300, 5 + random() % 300);
    LoadPicture(w, h);
    view->SetZoom(1 + random() % 4000);
    view->SetViewOrigin(random() % 20000, random() % 20000);
    view->Paint();
    // The step of DestWidth / 17 + 1 samples at most about 18 columns per case, always starting at
    // the first drawn column.
    for (int32_t v = 0; v < view->DestWidth(); v += 1 + view->DestWidth() / 17) {
      const int32_t b = view->ViewToBitmapX(view->OffsetX() + v);
      ASSERT_GE(b, 0);
      ASSERT_LT(b, w);
    }
  }
}

TEST_F(ViewOnForm, WheelEventFiresTheEventsThenZooms) {
  LoadPicture(1000, 800);
  std::vector<std::string> fired;
  view->OnMouseWheel = [&](TObject*, uint32_t, int32_t delta, TPoint, bool&) { fired.push_back("wheel " + std::to_string(delta)); };
  view->OnMouseWheelDown = [&](TObject*, uint32_t, TPoint, bool&) { fired.push_back("down"); };
  view->OnMouseWheelUp = [&](TObject*, uint32_t, TPoint, bool&) { fired.push_back("up"); };
  const QPoint at(50, 40);
  // A vertical wheel turn of -120 at (50, 40) in the viewport, delivered as a real Qt event.
  QWheelEvent back(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &back);
  // The generic wheel event fires first with the delta, then the downward one, and the zoom then
  // goes to 108 as WheelAction(-120) does.
  EXPECT_EQ(fired, (std::vector<std::string>{"wheel -120", "down"}));
  EXPECT_EQ(view->Zoom(), 108);
}

}  // namespace
