// The main window's Rotate Object: rotated rim points stay in range.
#include <gtest/gtest.h>

#include <QtGui/QAction>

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

}  // namespace
