/*
 * Shows the main form, waits up to five seconds for it to be exposed, then checks its title, its
 * visibility and that Qt runs on xcb.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "editor/uMain.h"

TEST(MainShell, ShowsItsTitleInARealWindow) {
  TMainFrm frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm, 5000));
  EXPECT_EQ(frm.windowTitle().toStdString(), "PELU(Tarvel) -Sculpted Prim Relief Maker-");
  EXPECT_TRUE(frm.isVisible());
  EXPECT_EQ(QApplication::platformName().toStdString(), "xcb");
}
