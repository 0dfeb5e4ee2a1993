// The main window in a real window under X: first showing with the directions dialog, the fresh
// start's state, and a new project chosen from the menu bar with the keyboard.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabBar>

#include "EditorTestUtil.h"
#include "editor/uDirectionsDlg.h"
#include "editor/uMain.h"
#include "platform/rtl/Settings.h"

namespace {

// Waits until a popup menu is showing and returns it.
QMenu* WaitForPopup(int timeoutMs = 3000) {
  QMenu* menu = nullptr;
  const bool shown = QTest::qWaitFor(
      [&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr && menu->isVisible();
      },
      timeoutMs);
  return shown ? menu : nullptr;
}

TEST(MainShell, FreshStartShowsDirectionsThenNewPlaneProjectFromTheMenu) {
  pelutest::EditorSettingsSandbox sandbox;
  EXPECT_EQ(QApplication::platformName().toStdString(), "xcb");
  bool directionsShown = false;
  pelutest::AnswerNextModal([&](QDialog* d) {
    directionsShown = qobject_cast<TDirectionsDlg*>(d) != nullptr;
    if (auto* dd = qobject_cast<TDirectionsDlg*>(d)) dd->BitBtn1->click();
  });
  {
    TMainFrm frm;
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return directionsShown; }, 5000)) << "directions dialog not shown";
    EXPECT_FALSE(frm.FirstShow());
    EXPECT_EQ(frm.windowTitle().toStdString(), "PELU(Tarvel) -Sculpted Prim Relief Maker-");

    EXPECT_EQ(frm.StatusText(0).toStdString(), "Type:Normal");
    EXPECT_EQ(frm.StatusText(1).toStdString(), "32x32");
    EXPECT_EQ(frm.StatusText(2).toStdString(), "Sculped Prim:Initial Data");
    EXPECT_EQ(frm.StatusText(3).toStdString(), "Texture:Initial");
    EXPECT_EQ(frm.TabBar->currentIndex(), 0);
    EXPECT_EQ(frm.TabBar->tabText(frm.TabBar->currentIndex()).toStdString(), "ZUNTA");
    EXPECT_TRUE(frm.Action("ViewLevel01")->isChecked());
    EXPECT_TRUE(frm.Action("Zoom02")->isChecked());
    EXPECT_TRUE(frm.ActionMainMenuBar1->isVisible());
    EXPECT_TRUE(frm.GLStageViewer1->isVisible());
    EXPECT_GT(frm.GLStageViewer1->height(), 300);
    // Every part of the right pane gets room: the tab strip above the 2-D view, the sliders below.
    EXPECT_GE(frm.TabBar->height(), frm.TabBar->sizeHint().height());
    EXPECT_EQ(frm.ScrollBox1->height(), 516);
    EXPECT_GE(frm.TrackBar1->geometry().bottom(), frm.TrackBar0->geometry().bottom());
    EXPECT_TRUE(frm.TrackBar1->isVisible());
    EXPECT_FALSE(frm.TrackBar1->visibleRegion().isEmpty());

    // File > New Project > Plane > 32x32 with the keyboard, as a user reaches it.
    frm.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frm, 5000));
    QMenu* file = frm.Action("MenuFile")->menu();
    frm.ActionMainMenuBar2->setActiveAction(frm.Action("MenuFile"));
    ASSERT_EQ(WaitForPopup(), file);
    // The kind headings reflect the current project when the menu opens.
    EXPECT_TRUE(frm.Action("NewProjectNormal")->isChecked());
    QTest::keyClick(file, Qt::Key_N);
    QMenu* project = WaitForPopup();
    ASSERT_EQ(project, frm.Action("FileSTInit")->menu());
    QTest::keyClick(project, Qt::Key_P);
    QMenu* plane = WaitForPopup();
    ASSERT_EQ(plane, frm.Action("NewProjectPlane")->menu());
    QTest::keyClick(plane, Qt::Key_3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm.StatusText(0) == "Type:Plane"; }, 3000));
    EXPECT_EQ(frm.StatusText(1).toStdString(), "32x32");
    EXPECT_EQ(frm.Kind(), kKindPlane);
    EXPECT_TRUE(frm.Action("PJP132x32")->isChecked());
    EXPECT_FALSE(frm.Action("PJNM32x32")->isChecked());

    // Through the tab strip: PELU shows the brush controls.
    QTest::mouseClick(frm.TabBar, Qt::LeftButton, {}, frm.TabBar->tabRect(1).center());
    EXPECT_EQ(frm.CurrentTab(), 1);
    EXPECT_TRUE(frm.TrackBar3->isVisible());
    EXPECT_FALSE(frm.TrackBar0->isVisible());
  }
  // Written back at exit.
  TSettingsStore back(sandbox.IniPath());
  EXPECT_TRUE(back.ValueExists("Plate", "ScThickness1"));
  EXPECT_TRUE(back.ReadBool("Setup", "ShowDirectionsDlg", false));
}

}  // namespace
