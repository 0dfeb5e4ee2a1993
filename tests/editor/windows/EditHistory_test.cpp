// The main window's Rotate Object and Undo/Redo: rotated rim points stay in range, and a restored
// state brings its thicknesses to the sliders along with its relief.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QSlider>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "platform/gui/Dialogs.h"

namespace {

class EditHistoryTest : public ::testing::Test {
 protected:
  pelutest::EditorSettingsSandbox sandbox_;
  TScriptedDialogs dialogs_;
  TScopedDialogs scope_{dialogs_};

  void SetUp() override {
    Settings.ShowDirectionsDlg = false;
    f_ = std::make_unique<TMainFrm>();
  }
  void TearDown() override { f_.reset(); }

  void Run(const char* action) {
    f_->UpdateActions();
    ASSERT_TRUE(f_->Action(action)->isEnabled()) << action;
    f_->Action(action)->trigger();
  }
  // The model as the tests set up rim points; the window offers no way to type coordinates.
  SculptModel& Model() { return const_cast<SculptModel&>(f_->Model()); }

  std::unique_ptr<TMainFrm> f_;
};

TEST_F(EditHistoryTest, RotateObjectKeepsRimPointsInRange) {
  for (const char* project : {"PJHC32x32", "PJHS32x32", "PJHC256x4", "PJHS8x128"}) {
    SCOPED_TRACE(project);
    Run(project);
    SculptModel& m = Model();
    for (int r = 0; r < m.Rows; ++r) m.Points[0][r].X = kMaxCoord;
    Run("EditRotateObject");
    int outside = 0;
    for (int c = 0; c < m.Cols; ++c)
      for (int r = 0; r < m.Rows; ++r)
        for (double v : {m.Points[c][r].X, m.Points[c][r].Y, m.Points[c][r].Z}) outside += !(v >= -1 && v <= kMaxCoord);
    EXPECT_EQ(outside, 0);
  }
}

TEST_F(EditHistoryTest, UndoAndRedoBringTheirThicknessesToTheSliders) {
  f_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f_.get()));
  QApplication::processEvents();
  // A relief that differs from cell to cell, so that every thickness shows.
  for (int i = 0; i < kHeightMapSide * kHeightMapSide; ++i) HeightMap[i] = static_cast<uint8_t>(i * 37);
  Run("EditFlipHeightData");
  const int before = f_->TrackBar1->value();
  const double y0 = f_->Model().Points[10][10].Y;
  f_->TrackBar1->setValue(before + 100);
  ASSERT_NE(Settings.ScThickness1, PositionToThickness(before)) << "the slider sets the thickness";
  Run("EditFlipHeightData");
  const double y1 = f_->Model().Points[10][10].Y;

  Run("EditUndo");
  EXPECT_EQ(f_->TrackBar1->value(), before);
  EXPECT_EQ(Settings.ScThickness0, 0.1);
  EXPECT_EQ(Settings.ScThickness1, 0.2);
  EXPECT_EQ(f_->Model().Points[10][10].Y, y0);
  EXPECT_EQ(f_->Model().Points[10][10].Y, ReliefHeight(HeightUnder(f_->Model().Points[10][10])));
  Run("EditRedo");
  EXPECT_EQ(f_->TrackBar1->value(), before + 100);
  EXPECT_EQ(Settings.ScThickness1, PositionToThickness(before + 100));
  EXPECT_EQ(f_->Model().Points[10][10].Y, y1);
  EXPECT_EQ(f_->Model().Points[10][10].Y, ReliefHeight(HeightUnder(f_->Model().Points[10][10])));
}

}  // namespace
