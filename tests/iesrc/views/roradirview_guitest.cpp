// The image view on the screen: creation and properties, Update, messages, zoom, origin,
// conversions, scroll bars, wheel, animated scroll and the pixels it shows.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "iesrc/io/roradirio.h"
#include "iesrc/proc/roradirproc_component.h"
#include "iesrc/views/roradirview.h"

namespace {

// A view without a frame in a shown form, so that the client area is the control.
class ViewOnForm : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<QWidget>();
    form->resize(700, 600);
    view = new TRoradIrView(nullptr, form.get());
    view->SetBorderStyle(bsNone);
    view->setGeometry(0, 0, 400, 300);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 5000));
    QApplication::processEvents();
  }
  // A picture whose pixel (x, y) is blue x & 255, green y & 255, red (x >> 8) * 16 + (y >> 8).
  void LoadPicture(int32_t w, int32_t h) {
    TIEBitmap* b = view->GetImageBitmap();
    b->Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        row[x * 3] = static_cast<uint8_t>(x & 255);
        row[x * 3 + 1] = static_cast<uint8_t>(y & 255);
        row[x * 3 + 2] = static_cast<uint8_t>((x >> 8) * 16 + (y >> 8));
      }
    }
    view->Update();
    QApplication::processEvents();
  }
  std::unique_ptr<QWidget> form;
  TRoradIrView* view = nullptr;
};

TEST(RoradIrViewCore, NewViewAndProperties) {
  TRoradIrView view;
  EXPECT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.GetImageBitmap()->Width(), 105);
  EXPECT_EQ(view.GetImageBitmap()->Height(), 105);
  EXPECT_EQ(view.Layer(0)->Bitmap, view.GetImageBitmap());
  EXPECT_EQ(view.Layer(0)->ShowBox, 0);
  EXPECT_EQ(view.Layer(0)->Locked, 1);
  EXPECT_EQ(view.Zoom(), 100);
  EXPECT_EQ(view.ViewX(), 0);
  EXPECT_EQ(view.ViewY(), 0);
  EXPECT_EQ(view.DpiX(), 300);
  EXPECT_EQ(view.DpiY(), 300);
  EXPECT_EQ(view.width(), 105);
  EXPECT_TRUE(view.IsImageView());
  ASSERT_NE(view.GetVCLBitmap(), nullptr);
  EXPECT_EQ(view.GetVCLBitmap()->Width(), 105);
  EXPECT_EQ(view.BackBuffer()->Width(), 10);
  EXPECT_EQ(view.BackBuffer()->PixelFormat(), ie24RGB);
  EXPECT_EQ(view.ExtentX(), 50);  // no parent window
  EXPECT_EQ(view.UpdateSuspended(), 0);
  view.SetRoradIrVersion("x");
  EXPECT_EQ(view.RoradIrVersion(), "3.0.3");
  EXPECT_EQ(view.MouseWheelParams()->Step, 8);
  EXPECT_EQ(view.HScrollParams()->LineStep, -1);
  view.SetDpiSuspended(72, 96);
  EXPECT_EQ(view.DpiX(), 72);
  EXPECT_EQ(view.DpiY(), 96);
  EXPECT_EQ(view.UpdateSuspended(), 0);
}

TEST(RoradIrViewCore, SuspendedUpdatesRunOnce) {
  TRoradIrView view;
  const int32_t before = view.UpdateCount();
  view.SuspendUpdate();
  view.Update();
  view.Update();
  view.Update();
  EXPECT_EQ(view.UpdateCount(), before);
  view.ResumeUpdate();
  EXPECT_EQ(view.UpdateCount(), before + 1);
  view.SuspendUpdate();
  view.ResumeUpdateQuietly();
  EXPECT_EQ(view.UpdateCount(), before + 1);
}

TEST(RoradIrViewCore, LegacyBitmapOffAndOnKeepsPixels) {
  TRoradIrView view;
  TIEBitmap* b = view.GetImageBitmap();
  b->Allocate(7, 5, ie24RGB);
  b->Fill(0x00336699);
  b->SetPixel24(3, 2, TIEColorTriple{1, 2, 3});
  int notified = 0;
  view.AttachComponent([&](TObject*, bool destroying) { if (!destroying) ++notified; });
  view.SetLegacyBitmap(false);
  EXPECT_EQ(view.GetVCLBitmap(), nullptr);
  EXPECT_NE(view.GetImageBitmap()->Location(), ieTBitmap);
  view.SetLegacyBitmap(true);
  ASSERT_NE(view.GetVCLBitmap(), nullptr);
  EXPECT_EQ(view.GetImageBitmap()->Location(), ieTBitmap);
  EXPECT_EQ(notified, 2);
  b = view.GetImageBitmap();
  ASSERT_EQ(b->Width(), 7);
  ASSERT_EQ(b->Height(), 5);
  const TIEColorTriple p = b->GetPixel24(3, 2);
  EXPECT_EQ(p.b, 1);
  EXPECT_EQ(p.g, 2);
  EXPECT_EQ(p.r, 3);
  // The legacy bitmap is the one the image lives in.
  EXPECT_EQ(view.GetVCLBitmap()->ScanLine(2)[9], 1);
}

TEST(RoradIrViewCore, AssignCopiesAndConverts) {
  TRoradIrView view;
  TBitmap grey(6, 4, pf8bit);
  view.Assign(&grey);
  EXPECT_EQ(view.GetImageBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(view.GetImageBitmap()->Width(), 6);
  TRoradIrView other;
  other.GetImageBitmap()->Allocate(3, 9, ie24RGB);
  other.GetImageBitmap()->Fill(0x00102030);
  other.SetDpi(120, 140);
  other.SetBackground(clRed);
  int changed = 0;
  view.OnImageChange = [&](TObject*) { ++changed; };
  view.Assign(&other);
  EXPECT_EQ(view.GetImageBitmap()->Width(), 3);
  EXPECT_EQ(view.GetImageBitmap()->Height(), 9);
  EXPECT_EQ(view.DpiX(), 120);
  EXPECT_EQ(view.Background(), clRed);
  EXPECT_EQ(changed, 1);
  view.ClearImage();
  EXPECT_EQ(view.GetImageBitmap()->Width(), 1);
  EXPECT_TRUE(view.IsEmptyImage());
}

TEST(RoradIrViewCore, MessagesAndComponents) {
  TRoradIrView view;
  std::vector<int32_t> progress;
  int finished = 0;
  std::vector<TObject*> senders;
  view.SetOnProgress([&](TObject* sender, int32_t per) {
    senders.push_back(sender);
    progress.push_back(per);
  });
  view.SetOnFinishWork([&](TObject*) { ++finished; });
  PostViewMessage(&view, kViewProgressMessage, 40);
  PostViewMessage(&view, kViewFinishWorkMessage);
  const int32_t updates = view.UpdateCount();
  PostViewMessage(&view, kViewUpdateMessage);
  QApplication::processEvents();
  EXPECT_EQ(progress, std::vector<int32_t>{40});
  EXPECT_EQ(senders, std::vector<TObject*>{static_cast<TComponent*>(&view)});
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(view.UpdateCount(), updates + 1);

  TRoradIrIO* io = view.GetIO();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(view.GetIO(), io);
  EXPECT_EQ(io->Owner(), static_cast<TComponent*>(&view));
  ASSERT_TRUE(io->OnProgress);
  io->OnProgress(io, 7);
  EXPECT_EQ(progress.back(), 7);
  TRoradIrProc* proc = view.GetProc();
  ASSERT_NE(proc, nullptr);
  int undo = 0;
  view.SetOnSaveUndo([&](TObject*, TIEUndoSource) { ++undo; });
  ASSERT_TRUE(proc->OnSaveUndo);
  proc->OnSaveUndo(proc, ieuImage);
  EXPECT_EQ(undo, 1);
  EXPECT_EQ(view.AttachmentCount(), 2);
}

TEST_F(ViewOnForm, MaxViewOriginAndBars) {
  LoadPicture(1000, 800);
  EXPECT_TRUE(view->HScrollShown());
  EXPECT_TRUE(view->VScrollShown());
  const int32_t ex = view->ExtentX(), ey = view->ExtentY();
  EXPECT_LT(ex, 400);
  EXPECT_LT(ey, 300);
  int32_t mx = 0, my = 0;
  view->MaxViewOrigin(mx, my);
  // One more bitmap pixel of room in each axis.
  EXPECT_EQ(mx, 1001 - ex);
  EXPECT_EQ(my, 801 - ey);
  QScrollBar* h = view->horizontalScrollBar();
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
  for (double z : {0.0, -5.0}) {
    changing.clear();
    view->SetZoom(z);
    ASSERT_EQ(changing.size(), 1u);
    EXPECT_EQ(changing[0].first, 2);
    EXPECT_EQ(view->Zoom(), 100);
  }
  EXPECT_TRUE(changed.empty());
  const int32_t ex = view->ExtentX(), ey = view->ExtentY();
  view->SetViewOrigin(300 - ex / 2, 200 - ey / 2);
  EXPECT_EQ(changed, std::vector<int32_t>{0});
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
  LoadPicture(600, 500);
  struct Case { double zoom; int32_t vx, vy; };
  for (const Case& c : {Case{300, 4, 7}, Case{100, 33, 20}, Case{25, 0, 0}}) {
    view->SetZoom(c.zoom);
    view->SetViewOrigin(c.vx, c.vy);
    view->Paint();
    QApplication::processEvents();
    const int32_t ox = view->OffsetX(), oy = view->OffsetY();
    const int32_t sx = view->SnapX(view->ViewX()), sy = view->SnapY(view->ViewY());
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
  EXPECT_EQ(static_cast<uint8_t*>(view->BackBuffer()->GetScanLine(0))[2 * 3], 1);

  // A small picture is centred on the background.
  view->SetZoom(100);
  view->SetBackground(clWhite);
  LoadPicture(100, 60);
  view->Paint();
  EXPECT_EQ(view->OffsetX(), (view->ExtentX() - 100) / 2);
  EXPECT_EQ(view->OffsetY(), (view->ExtentY() - 60) / 2);
  const uint8_t* corner = static_cast<uint8_t*>(view->BackBuffer()->GetScanLine(0));
  EXPECT_EQ(corner[0], 255);
  const uint8_t* first = static_cast<uint8_t*>(view->BackBuffer()->GetScanLine(view->OffsetY() + 3)) + (view->OffsetX() + 5) * 3;
  EXPECT_EQ(first[0], 5);
  EXPECT_EQ(first[1], 3);
}

TEST_F(ViewOnForm, AutomaticZoom) {
  view->setGeometry(0, 0, 500, 500);
  QApplication::processEvents();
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
  const int32_t cx = view->ViewToBitmapX(ex / 2), cy = view->ViewToBitmapY(ey / 2);
  std::vector<double> zoomIns;
  view->OnZoomIn = [&](TObject*, double& z) { zoomIns.push_back(z); };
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
  TRoradIrView::PrimaryButtonDown = [] { return false; };
  view->ScrollToAnimated(400, 300);
  EXPECT_TRUE(view->AnimatedScrollRunning());
  EXPECT_EQ(view->ViewX(), 50);  // 400 / 8 at once
  for (int i = 0; i < 200 && view->AnimatedScrollRunning(); ++i) view->AnimatedScrollTick();
  EXPECT_FALSE(view->AnimatedScrollRunning());
  EXPECT_NEAR(view->ViewX(), 400, 4);
  EXPECT_NEAR(view->ViewY(), 300, 4);
  bool down = false;
  TRoradIrView::PrimaryButtonDown = [&] { return down; };
  view->ScrollToAnimated(0, 0);
  EXPECT_TRUE(view->AnimatedScrollRunning());
  down = true;
  const int32_t x = view->ViewX();
  view->AnimatedScrollTick();
  EXPECT_FALSE(view->AnimatedScrollRunning());
  EXPECT_LT(view->ViewX(), x);
  QApplication::processEvents();
  TRoradIrView::PrimaryButtonDown = nullptr;
}

TEST_F(ViewOnForm, DelayedFilterCounters) {
  LoadPicture(1000, 800);
  view->DelayZoomFilter = true;
  view->SetZoomFilter(rfTriangle);
  view->SetZoom(150);
  view->SetViewOrigin(10, 10);
  EXPECT_EQ(view->NoFilterCounter(), 4 - 1);  // the origin's paint counted one frame
  ASSERT_NE(view->SelectionTimer(), nullptr);
  EXPECT_TRUE(view->SelectionTimer()->isActive());
  for (int i = 0; i < 5; ++i) view->SelectionTick();
  EXPECT_EQ(view->NoFilterCounter(), 0);
  EXPECT_EQ(view->OutlineCounter(), 0);
  EXPECT_FALSE(view->SelectionTimer()->isActive());
}

// The table reads are bounded: extreme zooms, origins and sizes draw only columns of the image.
TEST_F(ViewOnForm, ExtremeZoomsStayInsideTheTables) {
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
  std::mt19937 random(5);
  for (int i = 0; i < 60; ++i) {
    const int32_t w = 1 + random() % 300, h = 1 + random() % 300;
    view->setGeometry(0, 0, 5 + random() % 300, 5 + random() % 300);
    LoadPicture(w, h);
    view->SetZoom(1 + random() % 4000);
    view->SetViewOrigin(random() % 20000, random() % 20000);
    view->Paint();
    for (int32_t v = 0; v < view->DestWidth(); v += 1 + view->DestWidth() / 17) {
      const int32_t b = view->ViewToBitmapX(view->OffsetX() + v);
      ASSERT_GE(b, 0);
      ASSERT_LT(b, w);
    }
  }
}

}  // namespace

namespace {

TEST_F(ViewOnForm, VersionTextAndHintBox) {
  LoadPicture(30, 30);
  view->SetBackground(clWhite);
  view->SetDrawVersion(true);
  TBitmap* front = view->FrontBitmap();
  const int32_t ex = view->ExtentX(), ey = view->ExtentY();
  // Black text on white in the bottom-right corner, nothing in the top-left.
  int dark = 0;
  for (int32_t y = ey - 13; y < ey; ++y) {
    for (int32_t x = ex - 60; x < ex; ++x) dark += front->ScanLine(y)[x * 4 + 1] < 100 ? 1 : 0;
  }
  EXPECT_GT(dark, 20);
  EXPECT_EQ(front->ScanLine(2)[2 * 4], 255);
  view->SetDrawVersion(false);
  EXPECT_EQ(front->ScanLine(ey - 5)[(ex - 5) * 4 + 1], 255);

  view->SetInteractionHint("X=10 Y=20", 20, 20, "X=000 Y=000");
  view->Paint();
  int changed = 0;
  for (int32_t y = 20; y < 40; ++y) {
    for (int32_t x = 20; x < 80; ++x) changed += front->ScanLine(y)[x * 4] != 255 ? 1 : 0;
  }
  EXPECT_GT(changed, 50);
  view->EnableInteractionHints = false;
  view->InvalidateRectDirty(TRect{0, 0, ex, ey});
  view->Paint();
  EXPECT_EQ(front->ScanLine(25)[60 * 4], 255);
}

TEST_F(ViewOnForm, SpecialKeysGoToTheHandler) {
  auto* other = new QWidget(form.get());
  other->setFocusPolicy(Qt::StrongFocus);
  other->setGeometry(450, 0, 50, 50);
  other->show();
  std::vector<int32_t> asked;
  bool want = true;
  view->OnSpecialKey = [&](TObject*, int32_t key, uint32_t, bool& handled) {
    asked.push_back(key);
    handled = want;
  };
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 5000));
  view->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 3000));
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_TRUE(view->hasFocus());
  want = false;
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_FALSE(view->hasFocus());
  EXPECT_EQ(asked, (std::vector<int32_t>{Qt::Key_Tab, Qt::Key_Tab}));
}

TEST(RoradIrViewUnit, StartUpRowAndValues) {
  bool found = false;
  for (const TIEUnitHooks& row : UnitHookTable()) {
    if (std::string(row.Unit) == "roradirview") {
      found = true;
      EXPECT_EQ(row.Init, &RoradIrViewUnitInit);
      EXPECT_EQ(row.Final, &RoradIrViewUnitFinal);
    }
  }
  EXPECT_TRUE(found);
  const TRoradIrViewUnit& u = RoradIrViewUnit();
  EXPECT_EQ(u.ImageDpiX, 300);
  EXPECT_EQ(u.GridThreshold, 400);
  ASSERT_NE(u.InvertPen, nullptr);
  EXPECT_EQ(u.InvertPen->Mode(), pmNot);
  EXPECT_EQ(u.InvertPen->Width(), 1);
}

}  // namespace

namespace {

TEST_F(ViewOnForm, WheelEventFiresTheEventsThenZooms) {
  LoadPicture(1000, 800);
  std::vector<std::string> fired;
  view->OnMouseWheel = [&](TObject*, uint32_t, int32_t delta, TPoint, bool&) { fired.push_back("wheel " + std::to_string(delta)); };
  view->OnMouseWheelDown = [&](TObject*, uint32_t, TPoint, bool&) { fired.push_back("down"); };
  view->OnMouseWheelUp = [&](TObject*, uint32_t, TPoint, bool&) { fired.push_back("up"); };
  const QPoint at(50, 40);
  QWheelEvent back(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &back);
  EXPECT_EQ(fired, (std::vector<std::string>{"wheel -120", "down"}));
  EXPECT_EQ(view->Zoom(), 108);
}

}  // namespace
