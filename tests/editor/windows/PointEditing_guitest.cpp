// Point editing in a real window under X: clicks, a drag and a rubber band delivered through the
// window system, and an arrow key, change the model, and a grab of the 2-D view shows the markers. A 32x32 plane at
// Zoom 2: point (c, r) at pixel x = Round(509 - 15.875 c), y = Round(1 + 15.875 r).
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "editor/uReg.h"

namespace {

TEST(PointEditingShell, ClicksDragAndBandChangeTheModelAndTheViewShowsIt) {
  pelutest::EditorSettingsSandbox sandbox;
  Settings.ShowDirectionsDlg = false;
  TMainFrm frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm, 5000));
  frm.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frm, 5000));
  QWindow* window = frm.windowHandle();
  ASSERT_NE(window, nullptr);
  frm.Action("PJP132x32")->trigger();
  const SculptModel& m = frm.Model();
  const int entry = frm.UndoState().Current;
  auto at = [&](int x, int y) { return frm.Image->mapTo(&frm, QPoint(x, y)); };

  // A click on (16, 16), then a Shift-click on (15, 16).
  QTest::mouseClick(window, Qt::LeftButton, {}, at(255, 255));
  QTest::mouseClick(window, Qt::LeftButton, Qt::ShiftModifier, at(271, 255));
  QApplication::processEvents();
  EXPECT_EQ(m.SelCount, 2);
  EXPECT_EQ(m.Selected[16][16] + m.Selected[15][16], 2);

  // Dragging (16, 16) carries both: 20 pixels right and 10 up are 10 and 5 code steps.
  QTest::mousePress(window, Qt::LeftButton, {}, at(255, 255));
  for (int i = 1; i <= 5; ++i) QTest::mouseMove(window, at(255 + 4 * i, 255 - 2 * i));
  QTest::mouseRelease(window, Qt::LeftButton, {}, at(275, 245));
  QApplication::processEvents();
  EXPECT_EQ(m.Points[16][16].X, static_cast<double>(10.0L / 127));
  EXPECT_EQ(m.Points[16][16].Z, static_cast<double>(-5.0L / 127));
  EXPECT_EQ(m.Points[15][16].X, static_cast<double>(0.0625L + 10.0L / 127));

  // A band from empty space over columns 17..19 and rows 13..15 replaces the selection.
  QTest::mousePress(window, Qt::LeftButton, {}, at(244, 244));
  for (int i = 1; i <= 4; ++i) QTest::mouseMove(window, at(244 - 11 * i, 244 - 11 * i));
  QTest::mouseRelease(window, Qt::LeftButton, {}, at(200, 200));
  QApplication::processEvents();
  EXPECT_EQ(m.SelCount, 9);
  EXPECT_EQ(m.Selected[17][13] + m.Selected[19][15] + m.Selected[18][14], 3);
  EXPECT_EQ(frm.UndoState().Current, entry + 4);

  // The keyboard's Left arrow moves the band's points one code step, as one more undo entry.
  const double x = m.Points[17][13].X;
  QTest::keyClick(window, Qt::Key_Left);
  QApplication::processEvents();
  EXPECT_EQ(m.Points[17][13].X, static_cast<double>(static_cast<long double>(x) - 1.0L / 127));
  EXPECT_EQ(frm.UndoState().Current, entry + 5);

  // On screen: the selected ellipse of (17, 13) filled blue, (18, 14)'s square filled green, the
  // unselected square of (16, 18) an empty green frame over the grey height picture.
  const QImage shot = frm.Image->grab().toImage();
  ASSERT_GE(shot.width(), 512);
  EXPECT_EQ(shot.pixel(238, 206), qRgb(0, 0, 0x99));
  EXPECT_EQ(shot.pixel(221, 221), qRgb(0, 0x99, 0));
  EXPECT_EQ(shot.pixel(252, 284), qRgb(0, 0x99, 0));
  EXPECT_EQ(shot.pixel(253, 285), qRgb(0x7F, 0x7F, 0x7F));
}

}  // namespace
