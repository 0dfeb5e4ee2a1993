// Painting in a real window under X: a left-drag in the "PELU" tab, delivered through the window
// system, raises the heights along its path as one undo entry, and Ctrl+Z takes it back; a click of
// the thinnest brush paints its one cell; the brush buttons as the screen shows them.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QAction>
#include <QtGui/QHelpEvent>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"

namespace {

// The window on screen and active, in the "PELU" tab.
void ShowInPaintingTab(TMainFrm& frm) {
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm, 5000));
  frm.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frm, 5000));
  QTest::mouseClick(frm.windowHandle(), Qt::LeftButton, {}, frm.TabBar->mapTo(&frm, frm.TabBar->tabRect(1).center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm.CurrentTab() == 1; }, 3000));
}

// What the X server shows of a widget of the window.
QImage ScreenGrab(TMainFrm& frm, const QWidget* w) {
  const QPoint at = w->mapTo(&frm, QPoint(0, 0));
  return frm.screen()->grabWindow(frm.winId(), at.x(), at.y(), w->width(), w->height()).toImage().convertToFormat(
      QImage::Format_RGB32);
}

int Diff(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Pixels that stand out from the button's face (its top-left inner pixel): a blank square has none.
int Marks(const QImage& img) {
  const QRgb face = img.pixel(4, 4);
  int n = 0;
  for (int y = 4; y < img.height() - 4; ++y)
    for (int x = 4; x < img.width() - 4; ++x) n += Diff(img.pixel(x, y), face) > 90;
  return n;
}

int DifferentPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += Diff(a.pixel(x, y), b.pixel(x, y)) > 90;
  return n;
}

TEST(PaintingShell, BrushButtonsShowThreeDistinctGlyphsPressedOrNotWithTheirHints) {
  pelutest::EditorSettingsSandbox sandbox;
  Settings.ShowDirectionsDlg = false;
  PaintMode = 1;
  TMainFrm frm;
  ShowInPaintingTab(frm);
  QToolButton* const buttons[3] = {frm.SpeedButton0, frm.SpeedButton1, frm.SpeedButton2};
  const char* const hints[3] = {"Absolute Height", "Relative Height", "Gaussian Blur"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(hints[i]);
    EXPECT_TRUE(buttons[i]->isVisible());
    EXPECT_EQ(buttons[i]->size(), QSize(30, 30));
    EXPECT_EQ(buttons[i]->toolTip().toStdString(), hints[i]);
    EXPECT_TRUE(frm.Action(QString("DrawSB%1").arg(QString(hints[i]).remove(' ')))->text().isEmpty());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(buttons[i]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), hints[i]);
  }

  // Before any press (the relative brush is the default), then after pressing each in turn.
  std::vector<QImage> unpressed(3), pressed(3);
  for (int step = -1; step < 3; ++step) {
    SCOPED_TRACE(step);
    if (step >= 0) {
      QTest::mouseClick(frm.windowHandle(), Qt::LeftButton, {}, buttons[step]->mapTo(&frm, QPoint(15, 15)));
      ASSERT_TRUE(QTest::qWaitFor([&] { return PaintMode == step && buttons[step]->isChecked(); }, 3000));
    }
    QTest::qWait(100);  // the repaint reaches the X server
    QImage shots[3];
    for (int i = 0; i < 3; ++i) {
      shots[i] = ScreenGrab(frm, buttons[i]);
      ASSERT_EQ(shots[i].size(), QSize(30, 30));
      EXPECT_GE(Marks(shots[i]), 40) << "button " << i << " looks blank";
      EXPECT_EQ(buttons[i]->isChecked(), i == PaintMode);
      (i == PaintMode ? pressed : unpressed)[i] = shots[i];
    }
    for (int i = 0; i < 3; ++i)
      for (int j = i + 1; j < 3; ++j) EXPECT_GE(DifferentPixels(shots[i], shots[j]), 40) << i << " vs " << j;
  }
  // Each button's pressed picture differs from its released one: the user sees which is chosen.
  for (int i = 0; i < 3; ++i) EXPECT_GT(DifferentPixels(pressed[i], unpressed[i]), 0) << i;

  // The tool tip that a hover brings up is the hint.
  const QPoint centre(15, 15);
  QHelpEvent help(QEvent::ToolTip, centre, buttons[2]->mapToGlobal(centre));
  QApplication::sendEvent(buttons[2], &help);
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 3000));
  EXPECT_EQ(QToolTip::text().toStdString(), "Gaussian Blur");
  QToolTip::hideText();
}

TEST(PaintingShell, SlidersAndThePictureHaveNamesAScreenReaderFinds) {
  pelutest::EditorSettingsSandbox sandbox;
  Settings.ShowDirectionsDlg = false;
  PaintMode = 1;
  TMainFrm frm;
  frm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm, 5000));
  auto name = [](QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a == nullptr ? std::string("(none)") : a->text(QAccessible::Name).toStdString();
  };
  EXPECT_EQ(name(frm.TrackBar0), "Overall Thickness");
  EXPECT_EQ(name(frm.TrackBar1), "Relief Height");
  EXPECT_EQ(frm.Label0->buddy(), frm.TrackBar0);
  EXPECT_EQ(frm.Label1->buddy(), frm.TrackBar1);
  EXPECT_EQ(frm.Label2->buddy(), frm.TrackBar2);
  EXPECT_EQ(frm.Label3->buddy(), frm.TrackBar3);
  EXPECT_EQ(name(frm.Image), "Control Points");
  frm.TabBar->setCurrentIndex(1);
  EXPECT_EQ(name(frm.Image), "Height Map");
  EXPECT_EQ(name(frm.TrackBar2), "Height");
  EXPECT_EQ(name(frm.TrackBar3), "Width");
  frm.Action("DrawGaussianBlur")->trigger();
  EXPECT_EQ(name(frm.TrackBar2), "Degree");
  PaintMode = 1;
}

TEST(PaintingShell, AClickOfTheThinnestBrushPaintsItsCellAndCtrlZRestoresIt) {
  pelutest::EditorSettingsSandbox sandbox;
  Settings.ShowDirectionsDlg = false;
  PaintMode = 0;
  BrushWidth = 1;
  BrushValues[0] = 255;
  TMainFrm frm;
  ShowInPaintingTab(frm);
  const std::vector<uint8_t> before(HeightMap, HeightMap + 65536);
  const int entry = frm.UndoState().Current;

  // Image pixel (100, 60) at zoom 2 is height cell (50, 30).
  QTest::mouseClick(frm.windowHandle(), Qt::LeftButton, {}, frm.Image->mapTo(&frm, QPoint(100, 60)));
  QApplication::processEvents();
  std::vector<int> changed;
  for (int i = 0; i < 65536; ++i)
    if (HeightMap[i] != before[i]) changed.push_back(i);
  EXPECT_EQ(changed, std::vector<int>{50 * 256 + 30});
  EXPECT_EQ(HeightMap[50 * 256 + 30], 255);
  EXPECT_EQ(frm.UndoState().Current, entry + 1);

  QTest::keyClick(&frm, Qt::Key_Z, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), HeightMap));
  PaintMode = 1;
  BrushWidth = 8;
}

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
