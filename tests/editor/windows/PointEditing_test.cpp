// The point tab of the main window without a display: clicks, drags and rubber bands on Image,
// the gesture rule of both tabs, the arrow keys and the wheel. A 32x32 plane at Zoom 2: point
// (c, r) lies at pixel x = Round(509 - 15.875 c), y = Round(1 + 15.875 r); (16, 16) at (255, 255).
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>

#include <vector>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "platform/gui/Dialogs.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "platform/graphics/Graphics.h"

namespace {

class PointEditingTest : public ::testing::Test {
 protected:
  pelutest::EditorSettingsSandbox sandbox_;
  // Without a display the preview gets no OpenGL context; its viewer reports that in a box.
  TScriptedDialogs dialogs_;
  TScopedDialogs scope_{dialogs_};

  void SetUp() override {
    Settings.ShowDirectionsDlg = false;
    f_ = std::make_unique<TMainFrm>();
    f_->Action("PJP132x32")->trigger();
  }
  void TearDown() override { f_.reset(); }

  void Click(QPoint at, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(f_->Image, Qt::LeftButton, mods, at);
    QTest::mouseRelease(f_->Image, Qt::LeftButton, mods, at);
  }
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(f_->Image, Qt::LeftButton, {}, from);
    QTest::mouseMove(f_->Image, to);
    QTest::mouseRelease(f_->Image, Qt::LeftButton, {}, to);
  }
  void Wheel(QWidget* target, QPoint delta) {
    const QPoint at(10, 10);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(target, &e);
  }
  int Entry() const { return f_->UndoState().Current; }
  const SculptModel& M() const { return f_->Model(); }
  static std::vector<uint8_t> Bytes(TBitmap* b) {
    std::vector<uint8_t> v;
    for (int y = 0; y < b->Height(); ++y) v.insert(v.end(), b->ScanLine(y), b->ScanLine(y) + b->RowLength());
    return v;
  }

  std::unique_ptr<TMainFrm> f_;
};

TEST_F(PointEditingTest, ClickDragAndRubberBandEachMakeOneUndoEntry) {
  const int start = Entry();
  Click({256, 254});
  EXPECT_EQ(M().SelCount, 1);
  EXPECT_EQ(M().Selected[16][16], 1);
  EXPECT_EQ(Entry(), start + 1);

  // 21 pixels right and 9 up at Zoom 2: 10 and 4 code steps (10.5 and 4.5 round to even).
  Drag({255, 255}, {276, 246});
  EXPECT_EQ(M().Points[16][16].X, static_cast<double>(10.0L / 127));
  EXPECT_EQ(M().Points[16][16].Z, static_cast<double>(-4.0L / 127));
  EXPECT_EQ(M().RefPoints[16][16].X, M().Points[16][16].X);
  EXPECT_EQ(M().Points[15][16].X, 0.0625);
  EXPECT_EQ(Entry(), start + 2);
  EXPECT_EQ(f_->CurrentMouseMode(), 0);

  // A band from empty space up and left over columns 17..19 and rows 13..15.
  Drag({244, 244}, {200, 200});
  EXPECT_EQ(M().SelCount, 9);
  EXPECT_EQ(M().Selected[17][13] + M().Selected[19][15] + M().Selected[16][16], 2);
  EXPECT_EQ(Entry(), start + 3);
  // The picture shows the new selection: (17, 13) filled in its row's colour, (16, 16) not.
  TCanvas* cv = f_->EditPicture()->Canvas();
  EXPECT_EQ(cv->Pixels(238, 206), 0x990000);
  EXPECT_EQ(cv->Pixels(276, 248), 0x7F7F7F);  // inside (16, 16)'s frame at (275, 247)
}

TEST_F(PointEditingTest, RightClickOpensThePointMenuOnlyOverASelection) {
  QTest::mousePress(f_->Image, Qt::RightButton, {}, {255, 255});
  EXPECT_FALSE(f_->PopupMenu1->isVisible());
  QTest::mouseRelease(f_->Image, Qt::RightButton, {}, {255, 255});
  Click({255, 255});
  QTest::mousePress(f_->Image, Qt::RightButton, {}, {100, 100});
  EXPECT_TRUE(f_->PopupMenu1->isVisible());
  f_->PopupMenu1->close();
}

// A press of another button during a gesture neither opens a menu nor ends the gesture.
TEST_F(PointEditingTest, AGestureEndsOnlyAtItsLeftRelease) {
  const int start = Entry();
  Click({255, 255});
  QTest::mousePress(f_->Image, Qt::LeftButton, {}, {255, 255});
  QTest::mousePress(f_->Image, Qt::RightButton, {}, {255, 255});
  EXPECT_FALSE(f_->PopupMenu1->isVisible());
  QTest::mouseRelease(f_->Image, Qt::RightButton, {}, {255, 255});
  EXPECT_EQ(f_->CurrentMouseMode(), 1);
  QTest::mouseMove(f_->Image, {275, 255});
  QTest::mouseRelease(f_->Image, Qt::LeftButton, {}, {275, 255});
  EXPECT_EQ(M().Points[16][16].X, static_cast<double>(10.0L / 127));
  EXPECT_EQ(Entry(), start + 2);
  EXPECT_EQ(f_->CurrentMouseMode(), 0);

  f_->TabBar->setCurrentIndex(1);
  PaintMode = 1;
  BrushWidth = 4;
  BrushValues[1] = 10;
  QTest::mousePress(f_->Image, Qt::LeftButton, {}, {100, 100});
  QTest::mousePress(f_->Image, Qt::RightButton, {}, {100, 100});
  EXPECT_FALSE(f_->PopupMenu2->isVisible());
  QTest::mouseRelease(f_->Image, Qt::RightButton, {}, {100, 100});
  EXPECT_EQ(f_->CurrentMouseMode(), 3);
  EXPECT_EQ(Entry(), start + 2);
  QTest::mouseMove(f_->Image, {200, 100});
  QTest::mouseRelease(f_->Image, Qt::LeftButton, {}, {200, 100});
  EXPECT_EQ(HeightMap[75 * 256 + 50], 137);  // painted after the right click
  EXPECT_EQ(Entry(), start + 3);
  EXPECT_EQ(f_->CurrentMouseMode(), 0);
}

TEST_F(PointEditingTest, ARubberBandDrawnTwiceLeavesThePictureAsItWas) {
  for (QPoint to : {QPoint(400, 380), QPoint(20, 30)}) {
    SCOPED_TRACE(to.x());
    f_->RedrawEditView();
    const std::vector<uint8_t> before = Bytes(f_->EditPicture());
    QTest::mousePress(f_->Image, Qt::LeftButton, {}, {263, 263});
    QTest::mouseMove(f_->Image, to);
    EXPECT_NE(Bytes(f_->EditPicture()), before);
    // The label shows the band too.
    EXPECT_EQ(f_->Image->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              f_->EditPicture()->ToQImage().convertToFormat(QImage::Format_RGB32));
    f_->DrawRubberBand();
    EXPECT_EQ(Bytes(f_->EditPicture()), before);
    f_->DrawRubberBand();
    QTest::mouseRelease(f_->Image, Qt::LeftButton, {}, to);
  }
}

TEST_F(PointEditingTest, ArrowKeysMoveTheSelectionByTheGridStep) {
  struct Case {
    int grid;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int dx, dz;  // code steps in X and Z
  };
  const Case cases[] = {
      {0, Qt::Key_Right, {}, 1, 0},  {0, Qt::Key_Right, Qt::ShiftModifier, 8, 0},
      {4, Qt::Key_Right, {}, 4, 0},  {4, Qt::Key_Right, Qt::ShiftModifier, 8, 0},
      {1, Qt::Key_Left, Qt::ShiftModifier, -2, 0}, {0, Qt::Key_Up, {}, 0, -1},
      {8, Qt::Key_Down, {}, 0, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.grid << " " << k.key);
    f_->Action("PJP132x32")->trigger();
    Settings.Grid = k.grid;
    Click({255, 255});
    const int entry = Entry();
    QTest::keyClick(f_->ScrollBox1, k.key, k.mods);
    EXPECT_DOUBLE_EQ(M().Points[16][16].X, k.dx / 127.0);
    EXPECT_DOUBLE_EQ(M().Points[16][16].Z, k.dz / 127.0);
    EXPECT_EQ(M().RefPoints[16][16].X, M().Points[16][16].X);
    EXPECT_EQ(Entry(), entry + 1);
  }
  // A held key's repeated releases move nothing; neither does the painting tab.
  Settings.Grid = 0;
  const double x = M().Points[16][16].X;
  const int entry = Entry();
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(f_->ScrollBox1, &repeat);
  f_->TabBar->setCurrentIndex(1);
  QTest::keyClick(f_->ScrollBox1, Qt::Key_Right);
  EXPECT_EQ(M().Points[16][16].X, x);
  EXPECT_EQ(Entry(), entry);
}

TEST_F(PointEditingTest, ArrowsDoNotScrollTheView) {
  f_->Action("Zoom08")->trigger();
  f_->resize(969, 655);
  f_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f_.get()));
  ASSERT_GT(f_->ScrollBox1->verticalScrollBar()->maximum(), 0);
  QTest::keyClick(f_->ScrollBox1, Qt::Key_Down);
  QTest::keyClick(f_->ScrollBox1, Qt::Key_Right);
  EXPECT_EQ(f_->ScrollBox1->verticalScrollBar()->value(), 0);
  EXPECT_EQ(f_->ScrollBox1->horizontalScrollBar()->value(), 0);
}

TEST_F(PointEditingTest, WheelZoomsInQuarterSteps) {
  f_->resize(969, 655);
  f_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f_.get()));
  struct Step {
    double view;
    int zoom;
  };
  for (Step s : {Step{2.25, 2}, Step{2.5, 2}, Step{2.75, 3}, Step{3.0, 3}}) {
    Wheel(f_->Image, {0, 120});
    EXPECT_EQ(f_->ViewZoom(), s.view);
    EXPECT_EQ(Settings.Zoom, s.zoom);
  }
  EXPECT_EQ(f_->EditPicture()->Width(), 768);
  EXPECT_EQ(f_->Image->width(), 768);
  // Half notches add up; sideways wheels count nothing and scroll nothing either.
  Wheel(f_->Image, {0, -60});
  EXPECT_EQ(f_->ViewZoom(), 3.0);
  Wheel(f_->ScrollBox1->viewport(), {0, -60});
  EXPECT_EQ(f_->ViewZoom(), 2.75);
  Wheel(f_->ScrollBox1->viewport(), {-240, 0});
  EXPECT_EQ(f_->ViewZoom(), 2.75);
  EXPECT_EQ(f_->ScrollBox1->horizontalScrollBar()->value(), 0);
  for (int i = 0; i < 30; ++i) Wheel(f_->Image, {0, 120});
  EXPECT_EQ(f_->ViewZoom(), 8.0);
  EXPECT_EQ(Settings.Zoom, 8);
  Wheel(f_->ScrollBox1->viewport(), {0, 60});
  EXPECT_EQ(f_->ScrollBox1->verticalScrollBar()->value(), 0);
  for (int i = 0; i < 30; ++i) Wheel(f_->Image, {0, -120});
  EXPECT_EQ(f_->ViewZoom(), 2.0);
  // Over the 3-D side the 2-D view keeps its zoom.
  Wheel(f_->GLStageViewer1, {0, 240});
  EXPECT_EQ(f_->ViewZoom(), 2.0);
}

}  // namespace
