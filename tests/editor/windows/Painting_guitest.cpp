// Painting in a real window under X: a left-drag in the "PELU" tab, delivered through the window
// system, raises the heights along its path as one undo entry, and Ctrl+Z takes it back.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabBar>

#include <algorithm>
#include <vector>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"

namespace {

TEST(PaintingShell, LeftDragRaisesItsPathAndCtrlZTakesItBack) {
  pelutest::EditorSettingsSandbox sandbox;
  Settings.ShowDirectionsDlg = false;
  PaintMode = 1;
  BrushWidth = 8;
  BrushValues[1] = 10;
  TMainFrm frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm, 5000));
  frm.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frm, 5000));
  QWindow* window = frm.windowHandle();
  ASSERT_NE(window, nullptr);

  QTest::mouseClick(window, Qt::LeftButton, {}, frm.TabBar->mapTo(&frm, frm.TabBar->tabRect(1).center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm.CurrentTab() == 1; }, 3000));
  const std::vector<uint8_t> before(HeightMap, HeightMap + 65536);
  const int entry = frm.UndoState().Current;

  // Image pixels (60, 100) to (300, 100) at zoom 2: height row 50, columns 30 to 150.
  auto at = [&](int x, int y) { return frm.Image->mapTo(&frm, QPoint(x, y)); };
  QTest::mousePress(window, Qt::LeftButton, {}, at(60, 100));
  for (int x = 80; x <= 300; x += 20) QTest::mouseMove(window, at(x, 100));
  QTest::mouseRelease(window, Qt::LeftButton, {}, at(300, 100));
  QApplication::processEvents();

  for (int x : {30, 60, 90, 120, 150}) EXPECT_EQ(HeightMap[x * 256 + 50], 137) << x;
  EXPECT_EQ(HeightMap[20 * 256 + 50], 127);
  EXPECT_EQ(HeightMap[90 * 256 + 70], 127);
  EXPECT_EQ(frm.UndoState().Current, entry + 1);
  frm.UpdateActions();
  EXPECT_TRUE(frm.Action("EditUndo")->isEnabled());

  QTest::keyClick(&frm, Qt::Key_Z, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(frm.UndoState().Current, entry);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), HeightMap));
  frm.UpdateActions();
  EXPECT_FALSE(frm.Action("EditUndo")->isEnabled());
  EXPECT_TRUE(frm.Action("EditRedo")->isEnabled());
}

}  // namespace
