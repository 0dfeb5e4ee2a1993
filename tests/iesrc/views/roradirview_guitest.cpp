// The image view: creation and properties, Update, messages, the components it makes, the
// version text, the hint box, special keys and the unit's start-up row.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <memory>
#include <string>
#include <vector>

#include "iesrc/io/roradirio.h"
#include "iesrc/proc/roradirproc_component.h"
#include "RoradIrViewFixture.h"

namespace {

// The default view is checked field by field: one locked layer with no box whose bitmap is the
// image bitmap, a 105-pixel square image at 300 dpi and zoom 100, a 10-pixel-wide 24-bit back
// buffer, and no update suspension.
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
  // The version setter is given "x", yet the version still reads "3.0.3" afterwards, so the
  // argument is expected to have no effect.
  view.SetRoradIrVersion("x");
  EXPECT_EQ(view.RoradIrVersion(), "3.0.3");
  EXPECT_EQ(view.MouseWheelParams()->Step, 8);
  EXPECT_EQ(view.HScrollParams()->LineStep, -1);
  // SetDpiSuspended changes both dpi values, and UpdateSuspended reads 0 afterwards, so the call
  // must leave no suspension behind.
  view.SetDpiSuspended(72, 96);
  EXPECT_EQ(view.DpiX(), 72);
  EXPECT_EQ(view.DpiY(), 96);
  EXPECT_EQ(view.UpdateSuspended(), 0);
}

// Three Update calls made while updates are suspended add nothing to the count until ResumeUpdate,
// which adds exactly one.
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
  // A suspension ended with ResumeUpdateQuietly, with no Update in between, leaves the count at
  // before + 1.
  view.ResumeUpdateQuietly();
  EXPECT_EQ(view.UpdateCount(), before + 1);
}

// Pixels written to the image bitmap must survive turning the legacy bitmap off and back on, and
// the attached component hears of both switches.
TEST(RoradIrViewCore, LegacyBitmapOffAndOnKeepsPixels) {
  TRoradIrView view;
  TIEBitmap* b = view.GetImageBitmap();
  b->Allocate(7, 5, ie24RGB);
  b->Fill(0x00336699);
  b->SetPixel24(3, 2, TIEColorTriple{1, 2, 3});
  int notified = 0;
  // Only calls whose destroying flag is false are counted, so notified reaches 2 from the two
  // switches alone.
  view.AttachComponent([&](TObject*, bool destroying) { if (!destroying) ++notified; });
  view.SetLegacyBitmap(false);
  EXPECT_EQ(view.GetVCLBitmap(), nullptr);
  EXPECT_NE(view.GetImageBitmap()->Location(), ieTBitmap);
  view.SetLegacyBitmap(true);
  ASSERT_NE(view.GetVCLBitmap(), nullptr);
  EXPECT_EQ(view.GetImageBitmap()->Location(), ieTBitmap);
  EXPECT_EQ(notified, 2);
  // The pointer is read again so that the checks run on the bitmap the view holds after the two
  // switches.
  b = view.GetImageBitmap();
  ASSERT_EQ(b->Width(), 7);
  ASSERT_EQ(b->Height(), 5);
  const TIEColorTriple p = b->GetPixel24(3, 2);
  // TIEColorTriple stores b, g, r in that order, so the triple {1, 2, 3} means blue 1, green 2,
  // red 3.
  EXPECT_EQ(p.b, 1);
  EXPECT_EQ(p.g, 2);
  EXPECT_EQ(p.r, 3);
  // The legacy bitmap is the one the image lives in.
  EXPECT_EQ(view.GetVCLBitmap()->ScanLine(2)[9], 1);
}

// Assigning an 8-bit bitmap converts it to 24-bit. Assigning another view copies its size, dpi and
// background. ClearImage leaves a 1-pixel-wide image that counts as empty.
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
  // The handler is set only after the first Assign, so changed counts only the view-to-view copy.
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

// The three posted messages take effect only once processEvents runs. Progress reaches its handler
// with the view as sender, finish work fires once, and the update message adds one update.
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
  // A second GetIO returns the same component, and that component is owned by the view.
  EXPECT_EQ(view.GetIO(), io);
  EXPECT_EQ(io->Owner(), static_cast<TComponent*>(&view));
  ASSERT_TRUE(io->OnProgress);
  // Calling the I/O component's progress handler directly must reach the view's handler, as the
  // last recorded value of 7 shows.
  io->OnProgress(io, 7);
  EXPECT_EQ(progress.back(), 7);
  TRoradIrProc* proc = view.GetProc();
  ASSERT_NE(proc, nullptr);
  int undo = 0;
  // The undo handler is set on the view after GetProc has already made the component, yet the
  // component's OnSaveUndo still reaches it.
  view.SetOnSaveUndo([&](TObject*, TIEUndoSource) { ++undo; });
  ASSERT_TRUE(proc->OnSaveUndo);
  proc->OnSaveUndo(proc, ieuImage);
  EXPECT_EQ(undo, 1);
  EXPECT_EQ(view.AttachmentCount(), 2);
}

TEST_F(ViewOnForm, VersionTextAndHintBox) {
  LoadPicture(30, 30);
  view->SetBackground(clWhite);
  view->SetDrawVersion(true);
  TBitmap* front = view->FrontBitmap();
  const int32_t ex = view->ExtentX(), ey = view->ExtentY();
  // Black text on white in the bottom-right corner, nothing in the top-left.
  int dark = 0;
  // The 60 x 13 corner at the bottom right is scanned, reading byte 1 of each 4-byte pixel. More
  // than 20 values under 100 count as drawn text.
  for (int32_t y = ey - 13; y < ey; ++y) {
    for (int32_t x = ex - 60; x < ex; ++x) dark += front->ScanLine(y)[x * 4 + 1] < 100 ? 1 : 0;
  }
  EXPECT_GT(dark, 20);
  EXPECT_EQ(front->ScanLine(2)[2 * 4], 255);
  view->SetDrawVersion(false);
  // No Paint call comes between turning the version off and this check, so SetDrawVersion(false)
  // is expected to redraw the front bitmap at once.
  EXPECT_EQ(front->ScanLine(ey - 5)[(ex - 5) * 4 + 1], 255);

  // The hint is drawn at (20, 20). More than 50 non-white pixels in the 60 x 20 area there count
  // as its box.
  view->SetInteractionHint("X=10 Y=20", 20, 20, "X=000 Y=000");
  view->Paint();
  int changed = 0;
  for (int32_t y = 20; y < 40; ++y) {
    for (int32_t x = 20; x < 80; ++x) changed += front->ScanLine(y)[x * 4] != 255 ? 1 : 0;
  }
  EXPECT_GT(changed, 50);
  view->EnableInteractionHints = false;
  // The whole client rectangle is marked dirty, so the next Paint redraws it without the hint and
  // leaves (60, 25) white.
  view->InvalidateRectDirty(TRect{0, 0, ex, ey});
  view->Paint();
  EXPECT_EQ(front->ScanLine(25)[60 * 4], 255);
}

// The second widget gives Tab a place to move focus. While the handler sets handled, the view
// keeps focus. Once it stops, Tab moves focus away. Both key presses reach the handler.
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
  // Keyboard focus needs an active window, so the test waits up to 5 seconds for the form and up
  // to 3 for the view's focus before sending keys.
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

// The unit hook table must hold a row named roradirview whose init and final point at the unit's
// functions. The unit's values are then checked: 300 dpi, a grid threshold of 400, and an
// inverting pen of width 1.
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
