// The painting tab and the undo commands of the main window, without a display: brush controls,
// colour picker, strokes through the 2-D view's mouse events, and Undo/Redo over the ring.
#include <gtest/gtest.h>

#include <QtCore/QLocale>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

#include <cstring>
#include <vector>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "platform/graphics/Graphics.h"

namespace {

// Each test gets fresh brush globals from SetUp and puts them back in TearDown, and drives strokes
// through the 2-D view's own mouse events.
class PaintingTest : public ::testing::Test {
 protected:
  pelutest::EditorSettingsSandbox sandbox_;

  void SetUp() override {
    // PaintMode, BrushWidth and BrushValues are globals shared by every window, so they are set
    // before each test builds its TMainFrm. The tests' expected labels follow from these values:
    // relative 10 gives "Height:10", and blur 30 gives "Degree:3.0".
    PaintMode = 1;
    BrushWidth = 8;
    BrushValues[0] = 255, BrushValues[1] = 10, BrushValues[2] = 30;
  }
  // Restores the same values after the test, so a test that moves a slider or picks a height
  // leaves nothing behind for the next one.
  void TearDown() override { SetUp(); }

  static bool Enabled(TMainFrm& f, const char* name) {
    // The enabled state is read only after UpdateActions has run against the current undo
    // position.
    f.UpdateActions();
    return f.Action(name)->isEnabled();
  }
  // A left-button stroke through image pixels, as the mouse reports it to the 2-D view.
  static void Stroke(TMainFrm& f, std::vector<QPoint> path) {
    // The path must hold at least one point. A one-point path is a press and a release at the same
    // place, with no moves between them.
    QTest::mousePress(f.Image, Qt::LeftButton, {}, path.front());
    for (size_t i = 1; i < path.size(); ++i) QTest::mouseMove(f.Image, path[i]);
    QTest::mouseRelease(f.Image, Qt::LeftButton, {}, path.back());
  }
  static std::vector<SculptPoint> PointsOf(const SculptModel& m) {
    std::vector<SculptPoint> v;
    // Flattens column by column, rows within each column, so two layouts of the same size compare
    // point for point.
    for (int c = 0; c < m.Cols; ++c)
      for (int r = 0; r < m.Rows; ++r) v.push_back(m.Points[c][r]);
    return v;
  }
  static bool Same(const std::vector<SculptPoint>& a, const std::vector<SculptPoint>& b) {
    // Compares raw bytes after checking the lengths, so coordinates must match bit for bit, not
    // merely within a tolerance.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SculptPoint)) == 0;
  }
};

TEST_F(PaintingTest, BrushChoicesKeepEachBrushOwnValue) {
  TMainFrm f;
  f.TabBar->setCurrentIndex(1);
  EXPECT_EQ(f.Label2->text().toStdString(), "Height:10");
  EXPECT_EQ(f.Label3->text().toStdString(), "Width:8");
  EXPECT_EQ(f.TrackBar3->value(), 8);
  EXPECT_TRUE(f.SpeedButton1->isChecked());
  // The relative brush is the chosen one, so the slider writes BrushValues[1]. Its range allows a
  // negative value.
  f.TrackBar2->setValue(-20);
  EXPECT_EQ(BrushValues[1], -20);
  EXPECT_EQ(f.Label2->text().toStdString(), "Height:-20");

  struct Step {
    const char* action;
    int mode, lo, hi, value;
    const char* label;
    QToolButton* button;
  };
  // Each brush is reached both by its menu action and by its speed-button action ("DrawSB…").
  // Returning to a brush shows the value it kept, such as -20 for relative. The blur value is
  // shown divided by ten, so 30 becomes "3.0".
  const Step steps[] = {
      {"DrawAbsoluteHeight", 0, 0, 255, 255, "Height:255", f.SpeedButton0},
      {"DrawSBRelativeHeight", 1, -127, 127, -20, "Height:-20", f.SpeedButton1},
      {"DrawGaussianBlur", 2, 0, 30, 30, "Degree:3.0", f.SpeedButton2},
      {"DrawRelativeHeight", 1, -127, 127, -20, "Height:-20", f.SpeedButton1},
      {"DrawSBGaussianBlur", 2, 0, 30, 30, "Degree:3.0", f.SpeedButton2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    f.Action(s.action)->trigger();
    EXPECT_EQ(PaintMode, s.mode);
    EXPECT_EQ(f.TrackBar2->minimum(), s.lo);
    EXPECT_EQ(f.TrackBar2->maximum(), s.hi);
    EXPECT_EQ(f.TrackBar2->value(), s.value);
    EXPECT_EQ(f.Label2->text().toStdString(), s.label);
    EXPECT_TRUE(s.button->isChecked());
    EXPECT_EQ(BrushValues[0], 255);
    EXPECT_EQ(BrushValues[1], -20);
    EXPECT_EQ(BrushValues[2], 30);
    // Menu actions carry their mode in data(), and only the one matching PaintMode is checked.
    for (const char* menu : {"DrawAbsoluteHeight", "DrawRelativeHeight", "DrawGaussianBlur"})
      EXPECT_EQ(f.Action(menu)->isChecked(), f.Action(menu)->data().toInt() == s.mode) << menu;
  }
  // The width slider is independent of the brush: it sets BrushWidth in any mode.
  f.TrackBar3->setValue(21);
  EXPECT_EQ(BrushWidth, 21);
  EXPECT_EQ(f.Label3->text().toStdString(), "Width:21");
}

TEST_F(PaintingTest, DegreeShowsOneDecimalInTheUsersLocale) {
  // The default locale is saved here and restored after the block. The block destroys the window
  // first.
  const QLocale old;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  {
    TMainFrm f;
    f.TabBar->setCurrentIndex(1);
    f.Action("DrawGaussianBlur")->trigger();
    // German formats the decimal separator as a comma: 30 gives "3,0" and 25 gives "2,5".
    EXPECT_EQ(f.Label2->text().toStdString(), "Degree:3,0");
    f.TrackBar2->setValue(25);
    EXPECT_EQ(f.Label2->text().toStdString(), "Degree:2,5");
    EXPECT_EQ(BrushValues[2], 25);
  }
  QLocale::setDefault(old);
}

TEST_F(PaintingTest, ColourPickerBeyondTheCornerTakesTheLastHeight) {
  TMainFrm f;
  f.TabBar->setCurrentIndex(1);
  // The two neighbours get different values, so reading one cell off in either axis would show 78
  // or 79 instead of 77.
  HeightMap[255 * 256 + 255] = 77;
  HeightMap[255 * 256 + 254] = 78;
  HeightMap[254 * 256 + 255] = 79;
  // A right click opens the brush menu there; the picker reads under that point.
  QTest::mousePress(f.Image, Qt::RightButton, {}, QPoint(5000, 7000));
  EXPECT_TRUE(f.PopupMenu2->isVisible());
  f.PopupMenu2->close();
  QTest::mouseRelease(f.Image, Qt::RightButton, {}, QPoint(5000, 7000));
  f.Action("DrawColorPicker")->trigger();
  EXPECT_EQ(BrushValues[0], 77);
  // Picking a height also selects the absolute brush and loads the picked value into its slider.
  EXPECT_EQ(PaintMode, 0);
  EXPECT_EQ(f.TrackBar2->value(), 77);
  EXPECT_EQ(f.Label2->text().toStdString(), "Height:77");
  // At zoom 2 image pixel (100, 41) is height pixel (50, 20); 41 / 2 = 20.5 rounds to even.
  HeightMap[50 * 256 + 20] = 12;
  QTest::mousePress(f.Image, Qt::RightButton, {}, QPoint(100, 41));
  f.PopupMenu2->close();
  f.Action("DrawColorPicker")->trigger();
  EXPECT_EQ(BrushValues[0], 12);
  // Switching brushes keeps the picked height.
  f.Action("DrawGaussianBlur")->trigger();
  // Passing through the blur brush does not overwrite the absolute value of 12.
  f.Action("DrawAbsoluteHeight")->trigger();
  EXPECT_EQ(f.TrackBar2->value(), 12);
}

TEST_F(PaintingTest, AStrokeRaisesItsPathSetsTheReliefAndIsOneUndoEntry) {
  TMainFrm f;
  f.Action("PJP132x32")->trigger();  // Plane: every point lies over the map
  f.TabBar->setCurrentIndex(1);
  const int before = f.UndoState().Current;
  const std::vector<SculptPoint> flat = PointsOf(f.Model());
  // Image (254, 254) at zoom 2 is height pixel (127, 127), under point (16, 16).
  Stroke(f, {QPoint(200, 254), QPoint(254, 254), QPoint(300, 254), QPoint(254, 254)});
  EXPECT_EQ(HeightMap[127 * 256 + 127], 137);
  EXPECT_EQ(HeightMap[100 * 256 + 127], 137);
  EXPECT_EQ(HeightMap[150 * 256 + 127], 137);
  // Column 140 is 13 cells off the stroke's row, beyond the width of 8, so it keeps the flat 127.
  EXPECT_EQ(HeightMap[127 * 256 + 140], 127);
  // 0x89 is 137 in each channel, so the picture's grey follows the heights.
  EXPECT_EQ(f.HeightPicture()->Canvas()->Pixels(127, 127), 0x898989);
  EXPECT_EQ(f.Model().Points[16][16].Y, ReliefHeight(137));
  EXPECT_EQ(f.Model().RefPoints[16][16].Y, ReliefHeight(137));
  EXPECT_EQ(f.UndoState().Current, before + 1);
  // PaintOp is back at 0 once the button is released.
  EXPECT_EQ(PaintOp, 0);
  EXPECT_TRUE(Enabled(f, "EditUndo"));

  f.Action("EditUndo")->trigger();
  EXPECT_EQ(HeightMap[127 * 256 + 127], 127);
  // 0x7F = 127, so the picture is restored along with the heights.
  EXPECT_EQ(f.HeightPicture()->Canvas()->Pixels(127, 127), 0x7F7F7F);
  EXPECT_TRUE(Same(PointsOf(f.Model()), flat));
  EXPECT_EQ(f.Model().RefPoints[16][16].Y, f.Model().Points[16][16].Y);

  // The point tab does not paint: the same gesture drags the point under it, one undo entry.
  f.TabBar->setCurrentIndex(0);
  Stroke(f, {QPoint(254, 254), QPoint(300, 254)});
  EXPECT_EQ(HeightMap[127 * 256 + 127], 127);
  EXPECT_EQ(HeightMap[150 * 256 + 127], 127);
  // The undo before this drag brought Current back to before, so before + 1 means the drag added
  // exactly one entry.
  EXPECT_EQ(f.UndoState().Current, before + 1);
}

TEST_F(PaintingTest, UndoAndRedoFollowTheRing) {
  TMainFrm f;
  EXPECT_FALSE(Enabled(f, "EditUndo"));
  EXPECT_FALSE(Enabled(f, "EditRedo"));
  const std::vector<SculptPoint> start = PointsOf(f.Model());
  f.Action("PJP264x16")->trigger();
  const std::vector<SculptPoint> project = PointsOf(f.Model());
  EXPECT_TRUE(Enabled(f, "EditUndo"));
  EXPECT_FALSE(Enabled(f, "EditRedo"));
  f.Action("EditUndo")->trigger();
  EXPECT_TRUE(Same(PointsOf(f.Model()), start));
  // The window starts with a 32x32 layout.
  EXPECT_EQ(f.StatusText(1).toStdString(), "32x32");
  EXPECT_FALSE(Enabled(f, "EditUndo"));
  EXPECT_TRUE(Enabled(f, "EditRedo"));
  f.Action("EditRedo")->trigger();
  EXPECT_TRUE(Same(PointsOf(f.Model()), project));
  // A 64-wide layout has 65 columns of points, one more than its size.
  EXPECT_EQ(f.Model().Cols, 65);
  EXPECT_EQ(f.StatusText(1).toStdString(), "64x16");
  EXPECT_FALSE(Enabled(f, "EditRedo"));

  // 64x16: stroke, stroke, Undo gives every point of the first stroke back exactly.
  f.TabBar->setCurrentIndex(1);
  Stroke(f, {QPoint(100, 100), QPoint(400, 300)});
  const std::vector<SculptPoint> first = PointsOf(f.Model());
  std::vector<uint8_t> firstHeights(HeightMap, HeightMap + 65536);
  Stroke(f, {QPoint(100, 300), QPoint(400, 100)});
  // The second stroke must change the points, otherwise the undo below would prove nothing.
  EXPECT_FALSE(Same(PointsOf(f.Model()), first));
  f.Action("EditUndo")->trigger();
  EXPECT_TRUE(Same(PointsOf(f.Model()), first));
  EXPECT_TRUE(std::equal(firstHeights.begin(), firstHeights.end(), HeightMap));
}

TEST_F(PaintingTest, ThreeHundredPushesAllowExactly255Undos) {
  TMainFrm f;
  // The initial layout plus 300 pushes pass through a 256-slot ring, so only 255 earlier states
  // remain reachable.
  for (int i = 0; i < 300; ++i) f.Action(i % 2 ? "PJP132x32" : "PJNM32x32")->trigger();
  int undos = 0;
  // The bound of 400 ends the loop even if Undo were never disabled.
  while (Enabled(f, "EditUndo") && undos < 400) {
    f.Action("EditUndo")->trigger();
    ++undos;
  }
  EXPECT_EQ(undos, 255);
  // Trace: 300 pushes from entry 0 leave Current at 300 mod 256 = 44. Then 44 − 255 wraps to 45 =
  // 301 mod 256, the oldest entry still held.
  EXPECT_EQ(f.UndoState().Current, (300 + 1) % 256);
}

TEST_F(PaintingTest, RedoFromTheLastEntryReachesEntryZero) {
  TMainFrm f;
  // 266 pushes from entry 0 leave Current at 266 mod 256 = 10. Eleven undos then go 10 → 0 → 255.
  for (int i = 0; i < 266; ++i) f.Action("PJNM32x32")->trigger();
  for (int i = 0; i < 11; ++i) f.Action("EditUndo")->trigger();
  ASSERT_EQ(f.UndoState().Current, 255);
  ASSERT_EQ(f.UndoState().Newest, 10);
  EXPECT_TRUE(Enabled(f, "EditRedo"));
  f.Action("EditRedo")->trigger();
  // Redo from slot 255 wraps forward to slot 0.
  EXPECT_EQ(f.UndoState().Current, 0);
}

// Undo brings the kind back with its points: a plane layout is never left labelled Normal, where
// the next stroke's Normal relief would pull its points about.
TEST_F(PaintingTest, UndoRestoresTheKindWithItsPoints) {
  TMainFrm f;
  f.Action("PJP132x32")->trigger();
  const std::vector<SculptPoint> plane = PointsOf(f.Model());
  f.Action("PJNM64x16")->trigger();
  f.Action("EditUndo")->trigger();
  EXPECT_EQ(f.Kind(), kKindPlane);
  EXPECT_EQ(f.StatusText(0).toStdString(), "Type:Plane");
  EXPECT_EQ(f.StatusText(1).toStdString(), "32x32");
  // Undo restores the layout's menu check as well as the kind and the status text.
  EXPECT_TRUE(f.Action("PJP132x32")->isChecked());
  f.Action("EditRedo")->trigger();
  EXPECT_EQ(f.Kind(), kKindNormal);
  EXPECT_EQ(f.StatusText(0).toStdString(), "Type:Normal");
  EXPECT_EQ(f.StatusText(1).toStdString(), "64x16");
  f.Action("EditUndo")->trigger();
  f.TabBar->setCurrentIndex(1);
  Stroke(f, {QPoint(10, 10), QPoint(20, 10)});
  int moved = 0;
  const std::vector<SculptPoint> after = PointsOf(f.Model());
  // Counts every point that moved sideways. A plane layout's relief should change only Y.
  for (size_t i = 0; i < after.size(); ++i) moved += after[i].X != plane[i].X || after[i].Z != plane[i].Z;
  EXPECT_EQ(moved, 0);
}

}  // namespace
