// The painting tab of the main window: the brush controls, the brush pop-up menu with its colour
// picker, and the mouse of the 2-D view while heights are painted.
#include <QtCore/QLocale>
#include <QtGui/QAction>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Idle.h"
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
  if (PaintMode == 0 || PaintMode == 1)
    Label2->setText(QString("Height:%1").arg(BrushValues[PaintMode]));
  else if (PaintMode == 2)
    Label2->setText("Degree:" + QLocale().toString(BrushValues[2] / 10.0, 'f', 1));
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

// --- Mouse in the 2-D view ----------------------------------------------------------------------

bool TMainFrm::ImageMouseEvent(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease)
    return false;
  const auto* me = static_cast<QMouseEvent*>(event);
  const QPoint p = me->position().toPoint();
  if (type == QEvent::MouseMove) {
    RunGuarded([&] { ImageMouseMove(me->modifiers(), p.x(), p.y()); });
    return true;
  }
  // A double click is a second press, as the system reports it to the control.
  if (type == QEvent::MouseButtonRelease)
    RunGuarded([&] { ImageMouseUp(me->button(), me->modifiers(), p.x(), p.y()); });
  else
    RunGuarded([&] { ImageMouseDown(me->button(), me->modifiers(), p.x(), p.y()); });
  UpdateActions();
  return true;
}

void TMainFrm::ImageMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int X, int Y) {
  if (CurrentTab_ == 0) return;  // point editing
  if (button == Qt::LeftButton) {
    MouseMode = 3;
    BeginStroke(PaintCoord(X), PaintCoord(Y), HeightBitmap.get());
    RedrawEditView();
  } else {
    PopupPoint = Image->mapToGlobal(QPoint(X, Y));
    PopupMenu2->popup(PopupPoint);
  }
}

void TMainFrm::ImageMouseMove(Qt::KeyboardModifiers, int X, int Y) {
  if (MouseMode == 3) {
    ContinueStroke(PaintCoord(X), PaintCoord(Y), HeightBitmap.get());
    RedrawEditView();
  }
}

void TMainFrm::ImageMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  if (MouseMode == 3) {
    EndStroke();
    ApplyReliefForKind();
    CopyReference(*Model_);
    BuildPreviewMesh();
  }
  // A drag of points has rebuilt its texture already.
  if (MouseMode != 1 && TextureIsBlank_ && !Settings.ManualTextureUpdate) RebuildTexture();
  if (MouseMode != 0) UndoPush(*Undo, *Model_, Kind_, HeightMap);
  MouseMode = 0;
  RefreshTextureOverlay();
  TextureDirty_ = true;
  idle_->RequestIdle();
}
