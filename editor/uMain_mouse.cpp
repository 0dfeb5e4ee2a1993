// Input of the 2-D view: the mouse gestures on Image (points in the point tab, painting in the
// other), the rubber band, the arrow keys and the mouse wheel, which the window sees first.
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "platform/graphics/Graphics.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Idle.h"
#include "platform/rtl/Numbers.h"

namespace {

constexpr int kWheelNotch = 120;

// A drag distance in code steps: Round(pixels / Zoom), halves to even.
int32_t DragSteps(int64_t pixels) {
  return SaturatingCast<int32_t>(Round(static_cast<long double>(pixels) / Settings.Zoom));
}

bool IsArrow(int key) { return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down; }

// Sees every event of the application before its receiver.
class TEventPreview : public QObject {
 public:
  TEventPreview(QObject* parent, std::function<bool(QObject*, QEvent*)> handler)
      : QObject(parent), handler_(std::move(handler)) {}
  bool eventFilter(QObject* watched, QEvent* event) override { return handler_(watched, event); }

 private:
  std::function<bool(QObject*, QEvent*)> handler_;
};

}  // namespace

// --- Mouse on Image -----------------------------------------------------------------------------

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

void TMainFrm::ImageMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y) {
  // One gesture at a time: a press during a drag, band or stroke would open a menu that takes the
  // mouse, and the gesture's release would never arrive.
  if (MouseMode != 0) return;
  if (CurrentTab_ != 0) {
    PaintMouseDown(button, X, Y);
    return;
  }
  if (button != Qt::LeftButton) {
    if (Model_->SelCount > 0) {
      PopupPoint = Image->mapToGlobal(QPoint(X, Y));
      PopupMenu1->popup(PopupPoint);
    }
    return;
  }
  DragStartX = X;
  DragStartY = Y;
  if (MouseDownForKind(X, Y, shift.testFlag(Qt::ShiftModifier))) {
    MouseMode = 1;
    RedrawEditView();
  } else {
    MouseMode = 2;
    DragEndX = DragStartX;
    DragEndY = DragStartY;
    DrawRubberBand();
  }
}

void TMainFrm::ImageMouseMove(Qt::KeyboardModifiers, int X, int Y) {
  switch (MouseMode) {
    case 1:
      // Upwards is positive.
      MoveSelectionForKind(DragSteps(static_cast<int64_t>(X) - DragStartX),
                           DragSteps(static_cast<int64_t>(DragStartY) - Y));
      RedrawEditView();
      break;
    case 2:
      DrawRubberBand();
      DragEndX = X;
      DragEndY = Y;
      DrawRubberBand();
      break;
    case 3:
      PaintMouseMove(X, Y);
      break;
    default:
      break;
  }
}

void TMainFrm::ImageMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int, int) {
  if (MouseMode != 0 && button != Qt::LeftButton) return;
  if (MouseMode == 1) {
    CopyReference(*Model_);
    BuildPreviewMesh();
    if (!Settings.ManualTextureUpdate) RebuildTexture();
  } else {
    if (MouseMode == 2) {
      SelectRectForKind(DragStartX, DragStartY, DragEndX, DragEndY, shift.testFlag(Qt::ShiftModifier));
      RedrawEditView();
    } else if (MouseMode == 3) {
      PaintMouseUp();
    }
    if (TextureIsBlank_ && !Settings.ManualTextureUpdate) RebuildTexture();
  }
  if (MouseMode != 0) UndoPush(*Undo, *Model_, Kind_, HeightMap);
  MouseMode = 0;
  RefreshTextureOverlay();
  TextureDirty_ = true;
  idle_->RequestIdle();
}

void TMainFrm::DrawRubberBand() {
  TCanvas* canvas = ImagePicture->Canvas();
  canvas->Pen()->SetMode(pmXor);
  canvas->Pen()->SetColor(clWhite);
  canvas->Pen()->SetStyle(psDot);
  canvas->Brush()->SetStyle(bsClear);
  canvas->Rectangle(DragStartX, DragStartY, DragEndX, DragEndY);
  ShowEditImage();
}

// --- Keys and wheel -----------------------------------------------------------------------------

void TMainFrm::InstallKeyPreview() {
  keyPreview_ = new TEventPreview(this, [this](QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::Wheel) return false;
    return WindowInputEvent(watched, event);
  });
  qApp->installEventFilter(keyPreview_);
}

void TMainFrm::RemoveKeyPreview() {
  qApp->removeEventFilter(keyPreview_);
  delete keyPreview_;
  keyPreview_ = nullptr;
}

bool TMainFrm::WindowInputEvent(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) return false;
  switch (event->type()) {
    case QEvent::KeyPress: {
      // The 2-D view does not scroll by arrows; they move points when released.
      const auto* key = static_cast<QKeyEvent*>(event);
      return IsArrow(key->key()) && (widget == ScrollBox1 || ScrollBox1->isAncestorOf(widget));
    }
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (!IsArrow(key->key())) return false;
      // A held arrow moves once.
      if (!key->isAutoRepeat()) {
        RunGuarded([&] { FormKeyUp(key->key(), key->modifiers()); });
        UpdateActions();
      }
      return true;
    }
    case QEvent::Wheel: {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      wheelRest_ += wheel->angleDelta().y();
      const QPoint at = wheel->globalPosition().toPoint();
      while (std::abs(wheelRest_) >= kWheelNotch) {
        const int notch = wheelRest_ > 0 ? kWheelNotch : -kWheelNotch;
        wheelRest_ -= notch;
        RunGuarded([&] { FormMouseWheel(wheel->modifiers(), notch, at); });
      }
      UpdateActions();
      return true;
    }
    default:
      return false;
  }
}

void TMainFrm::FormKeyUp(int key, Qt::KeyboardModifiers shift) {
  if (CurrentTab_ != 0 || !IsArrow(key)) return;
  const bool doubled = shift.testFlag(Qt::ShiftModifier);
  const int32_t step = Settings.Grid > 0 ? (doubled ? 2 * Settings.Grid : Settings.Grid) : (doubled ? 8 : 1);
  switch (key) {
    case Qt::Key_Left: MoveSelectionForKind(-step, 0); break;
    case Qt::Key_Up: MoveSelectionForKind(0, step); break;
    case Qt::Key_Right: MoveSelectionForKind(step, 0); break;
    default: MoveSelectionForKind(0, -step); break;
  }
  FinishEdit();
}

void TMainFrm::FormMouseWheel(Qt::KeyboardModifiers, int wheelDelta, QPoint mousePos) {
  // Over the 3-D side the wheel belongs to the preview's camera.
  if (Panel2->mapFromGlobal(mousePos).x() <= 0) {
    PreviewMouseWheel(wheelDelta);
    return;
  }
  if (wheelDelta > 0)
    ViewZoom_ = std::min(ViewZoom_ + 0.25, 8.0);
  else
    ViewZoom_ = std::max(ViewZoom_ - 0.25, 2.0);
  Settings.Zoom = static_cast<int32_t>(Round(ViewZoom_));
  TabControlChange();
}
