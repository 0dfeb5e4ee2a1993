// The painting tab of the main window: the brush controls, the brush pop-up menu with its colour
// picker, and the painting steps of the 2-D view's mouse.
#include <QtCore/QLocale>
#include <QtGui/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Numbers.h"

namespace {

const char* const kBrushButtonActions[3] = {"DrawSBAbsoluteHeight", "DrawSBRelativeHeight", "DrawSBGaussianBlur"};

int ClampToMap(int64_t v) { return static_cast<int>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

int TMainFrm::PaintCoord(int v) {
  return SaturatingCast<int>(Round(static_cast<long double>(v) / Settings.Zoom));
}

// --- Brush controls -----------------------------------------------------------------------------

void TMainFrm::UpdateBrushControls() {
  struct Range {
    int lo, hi;
  };
  static constexpr Range kRanges[3] = {{0, 255}, {-127, 127}, {0, 30}};
  if (PaintMode >= 0 && PaintMode <= 2) {
    // The buttons follow their actions' checked state.
    for (int i = 0; i < 3; ++i) Action(kBrushButtonActions[i])->setChecked(i == PaintMode);
    {
      // A slider clamps its position into a new range and reports it; the stored brush values
      // must not take that clamped position.
      const QSignalBlocker block(TrackBar2);
      TrackBar2->setMinimum(kRanges[PaintMode].lo);
      TrackBar2->setMaximum(kRanges[PaintMode].hi);
    }
    TrackBar2->setValue(BrushValues[PaintMode]);
  }
  ShowBrushValue();
}

void TMainFrm::ShowBrushValue() {
  // The slider is named by its label's word; it tells its value itself.
  if (PaintMode == 0 || PaintMode == 1) {
    Label2->setText(QString("Height:%1").arg(BrushValues[PaintMode]));
    TrackBar2->setAccessibleName("Height");
  } else if (PaintMode == 2) {
    Label2->setText("Degree:" + QLocale().toString(BrushValues[2] / 10.0, 'f', 1));
    TrackBar2->setAccessibleName("Degree");
  }
}

void TMainFrm::ShowBrushWidth() { Label3->setText(QString("Width:%1").arg(BrushWidth)); }

void TMainFrm::DrawMenuExecute(QAction* sender) {
  PaintMode = sender->data().toInt();
  UpdateBrushControls();
}

void TMainFrm::DrawColorPickerExecute(QAction*) {
  const QPoint p = Image->mapFromGlobal(PopupPoint);
  const int x = ClampToMap(Round(static_cast<long double>(p.x()) / Settings.Zoom));
  const int z = ClampToMap(Round(static_cast<long double>(p.y()) / Settings.Zoom));
  BrushValues[0] = HeightMap[x * kHeightMapSide + z];
  PaintMode = 0;
  UpdateBrushControls();
}

void TMainFrm::TrackBar2Change() {
  if (PaintMode >= 0 && PaintMode <= 2) BrushValues[PaintMode] = TrackBar2->value();
  GLStageViewer1->setFocus();
  ShowBrushValue();
}

void TMainFrm::TrackBar3Change() {
  BrushWidth = TrackBar3->value();
  GLStageViewer1->setFocus();
  ShowBrushWidth();
}

// --- Painting with the mouse ---------------------------------------------------------------------

void TMainFrm::PaintMouseDown(Qt::MouseButton button, int X, int Y) {
  if (button == Qt::LeftButton) {
    MouseMode = 3;
    BeginStroke(PaintCoord(X), PaintCoord(Y), HeightBitmap.get());
    RedrawEditView();
  } else {
    PopupPoint = Image->mapToGlobal(QPoint(X, Y));
    PopupMenu2->popup(PopupPoint);
  }
}

void TMainFrm::PaintMouseMove(int X, int Y) {
  ContinueStroke(PaintCoord(X), PaintCoord(Y), HeightBitmap.get());
  RedrawEditView();
}

void TMainFrm::PaintMouseUp() {
  EndStroke();
  ApplyReliefForKind();
  CopyReference(*Model_);
  BuildPreviewMesh();
}
