// Mouse and keyboard editing of vector objects: the deciding tool, rubber drawings, the editing
// events, keys, the end of interactions and the 50 ms timer. Hit-testing is in ievect_edit_hit.cpp,
// the press, movement and release in ievect_edit_mouse.cpp, ievect_edit_move.cpp and
// ievect_edit_release.cpp.
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

#include <algorithm>
#include <cmath>

#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/hyieutils_dialogs.h"
#include "iesrc/views/ievect.h"
#include "iesrc/views/roradirview_private.h"

// --- Tools and coordinates

void TRoradIrVect::SetVectTools(TVectTools value) { vectTools_ = value; }

void TRoradIrVect::Update() {
  TRoradIrView::Update();
  if (IsTextEditing()) PlaceTextEditor();
}

void TRoradIrVect::ViewChanged(int32_t change) {
  TRoradIrView::ViewChanged(change);
  if (IsTextEditing()) PlaceTextEditor();
}

TRoradIrVect::TEditTool TRoradIrVect::DecidingTool(int32_t* kind, bool* dragLength) const {
  struct Creating {
    TVectToolsItem tool;
    uint8_t kind;
  };
  // The first creating tool of this order decides the kind.
  static constexpr Creating kCreating[] = {{vtLine, vokLine},       {vtLabelLine, vokLabelLine}, {vtRuler, vokRuler},
                                           {vtBox, vokBox},         {vtEllipse, vokEllipse},     {vtPicture, vokPicture},
                                           {vtText, vokText},       {vtMemo, vokMemo},           {vtDragLength, vokLine},
                                           {vtCustom, vokCustom}};
  for (const Creating& c : kCreating) {
    if (!vectTools_.Contains(c.tool)) continue;
    if (kind) *kind = c.kind;
    if (dragLength) *dragLength = c.tool == vtDragLength;
    return TEditTool::Create;
  }
  if (vectTools_.Contains(vtAngle)) return TEditTool::Angle;
  if (vectTools_.Contains(vtPolyline)) return TEditTool::Polyline;
  if (vectTools_.Contains(vtEditPolyline)) return TEditTool::EditPolyline;
  if (vectTools_.Contains(vtSelect)) return TEditTool::Select;
  return TEditTool::None;
}

TPoint TRoradIrVect::ClampToImage(int32_t x, int32_t y) const {
  const int32_t right = OffsetX() + std::max(DrawnWidth() - 1, 0);
  const int32_t bottom = OffsetY() + std::max(DrawnHeight() - 1, 0);
  return TPoint{std::clamp(x, OffsetX(), right), std::clamp(y, OffsetY(), bottom)};
}

int32_t TRoradIrVect::ToBitmapDelta(int32_t viewDelta, bool vertical) {
  const double zoom = vertical ? ZoomY() : ZoomX();
  return Trunc32(viewDelta * (100.0 / zoom));
}

// --- Rubber drawings: pen mode not on the control's image, drawn again to erase

namespace {

void PrepareRubberPen(TCanvas* canvas) {
  canvas->Pen()->SetMode(pmNot);
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetWidth(1);
}

}  // namespace

void TRoradIrVect::DrawRubberLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TCanvas* canvas = FrontBitmap()->Canvas();
  PrepareRubberPen(canvas);
  canvas->MoveTo(x1, y1);
  canvas->LineTo(x2, y2);
  canvas->Pen()->SetMode(pmCopy);
  viewport()->update();
}

void TRoradIrVect::DrawRubberBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TCanvas* canvas = FrontBitmap()->Canvas();
  PrepareRubberPen(canvas);
  canvas->MoveTo(x1, y1);
  canvas->LineTo(x2, y1);
  canvas->LineTo(x2, y2);
  canvas->LineTo(x1, y2);
  canvas->LineTo(x1, y1);
  canvas->Pen()->SetMode(pmCopy);
  viewport()->update();
}

void TRoradIrVect::DrawRubberEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TCanvas* canvas = FrontBitmap()->Canvas();
  PrepareRubberPen(canvas);
  const TBrushStyle style = canvas->Brush()->Style();
  canvas->Brush()->SetStyle(bsClear);
  canvas->Ellipse(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1);
  canvas->Brush()->SetStyle(style);
  canvas->Pen()->SetMode(pmCopy);
  viewport()->update();
}

void TRoradIrVect::DrawRubberRuler(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The ruler as it will look, with the template's font, style, pen and unit.
  TVectObject& t = *GetObject(-1);
  TVectObject ruler;
  ruler.Kind = vokRuler;
  ruler.X1 = ViewToBitmapX(x1), ruler.Y1 = ViewToBitmapY(y1);
  ruler.X2 = ViewToBitmapX(x2), ruler.Y2 = ViewToBitmapY(y2);
  if (t.Font) ruler.Font = std::make_unique<TVectFont>(*t.Font);
  ruler.RulerStyle = t.RulerStyle, ruler.PenWidth = t.PenWidth, ruler.PenColor = t.PenColor;
  ruler.RulerUnit = t.RulerUnit;
  TIECanvas canvas(FrontBitmap()->Canvas(), true, ObjAntialias);
  TVectDrawState s;
  s.Canvas = &canvas;
  s.Target = FrontBitmap();
  s.X1 = x1, s.Y1 = y1, s.X2 = x2, s.Y2 = y2, s.X2e = x2 + 1, s.Y2e = y2 + 1;
  s.Zx = ZoomX() / 100.0, s.Zy = ZoomY() / 100.0;
  s.PenWidth = ruler.PenWidth;
  DrawObjectRuler(ruler, s);
  viewport()->update();
}

void TRoradIrVect::DrawRubberAngle(int32_t x, int32_t y) {
  TVectObject* a = GetObject(angleHandle_);
  if (angleHandle_ < 0 || !a) return;
  TVectObject angle;
  angle.Kind = vokAngle;
  if (a->Font) angle.Font = std::make_unique<TVectFont>(*a->Font);
  angle.PenWidth = a->PenWidth, angle.PenColor = a->PenColor;
  angle.AnglePoints = a->AnglePoints;
  for (TPoint& p : angle.AnglePoints) {
    if (p.X == -1000000) {
      p = TPoint{ViewToBitmapX(x), ViewToBitmapY(y)};
      break;
    }
  }
  TIECanvas canvas(FrontBitmap()->Canvas(), true, ObjAntialias);
  TVectDrawState s;
  s.Canvas = &canvas;
  s.Target = FrontBitmap();
  s.Handle = angleHandle_;
  s.Zx = ZoomX() / 100.0, s.Zy = ZoomY() / 100.0;
  s.PenWidth = angle.PenWidth;
  DrawObjectAngle(angle, s);
  viewport()->update();
}

void TRoradIrVect::ShowRubber(TRubber rubber, TPoint a, TPoint b) {
  EraseRubber();
  rubber_ = rubber, rubberA_ = a, rubberB_ = b;
  rubberUpdates_ = UpdateCount();
  switch (rubber) {
    case TRubber::Line: DrawRubberLine(a.X, a.Y, b.X, b.Y); break;
    case TRubber::Box: DrawRubberBox(a.X, a.Y, b.X, b.Y); break;
    case TRubber::Ellipse: DrawRubberEllipse(a.X, a.Y, b.X, b.Y); break;
    case TRubber::Ruler: DrawRubberRuler(a.X, a.Y, b.X, b.Y); break;
    case TRubber::Angle: DrawRubberAngle(b.X, b.Y); break;
    case TRubber::None: break;
  }
}

void TRoradIrVect::EraseRubber() {
  const TRubber shown = rubber_;
  rubber_ = TRubber::None;
  if (shown == TRubber::None) return;
  if (UpdateCount() != rubberUpdates_) {
    // An update since: the next paint would draw the frame over the rubber anyway, so drawing it
    // again would leave its image; the fresh frame erases it.
    Paint();
    return;
  }
  switch (shown) {
    case TRubber::Line: DrawRubberLine(rubberA_.X, rubberA_.Y, rubberB_.X, rubberB_.Y); break;
    case TRubber::Box: DrawRubberBox(rubberA_.X, rubberA_.Y, rubberB_.X, rubberB_.Y); break;
    case TRubber::Ellipse: DrawRubberEllipse(rubberA_.X, rubberA_.Y, rubberB_.X, rubberB_.Y); break;
    case TRubber::Ruler:
    case TRubber::Angle:
      // Drawn smoothed, so not reversible: the frame is drawn anew.
      Paint();
      break;
    case TRubber::None: break;
  }
}

// --- Change notification and the editing events

void TRoradIrVect::VectorialChangedOnce() {
  if (!changedOnce_ && OnVectorialChanged) OnVectorialChanged(this);
  changedOnce_ = true;
}

void TRoradIrVect::DoObjectMoveResize(int32_t hobj, int32_t grip, int32_t& offsetX, int32_t& offsetY) {
  if (OnObjectMoveResize) OnObjectMoveResize(this, hobj, grip, offsetX, offsetY);
}

void TRoradIrVect::DoObjectClick(int32_t hobj) {
  if (OnObjectClick) OnObjectClick(this, hobj);
}

void TRoradIrVect::DoObjectDblClick(int32_t hobj) {
  if (OnObjectDblClick) OnObjectDblClick(this, hobj);
}

void TRoradIrVect::DoObjectOver(int32_t hobj) {
  if (OnObjectOver) OnObjectOver(this, hobj);
}

void TRoradIrVect::DoNewObject(int32_t hobj) {
  if (OnNewObject) OnNewObject(this, hobj);
}

void TRoradIrVect::DoUserSelectObject(int32_t hobj) {
  if (OnUserSelectObject) OnUserSelectObject(this, hobj);
}

void TRoradIrVect::DoUserDeselectObject(int32_t hobj) {
  if (OnUserDeselectObject) OnUserDeselectObject(this, hobj);
}

// --- The end of interactions and the timer

void TRoradIrVect::CancelInteraction() {
  customOver_ = -1;
  EraseRubber();
  creatingKind_ = 0;
  dragLength_ = false;
  polylineHandle_ = angleHandle_ = -1;
  grip_ = 0;
  gripIndex_ = -4;
  heldPoint_ = insertSegment_ = -1;
  captured_ = false;
  moveResizing_ = false;
  measureHintOn_ = false;
  const bool editing = IsTextEditing();
  EndTextEditing();
  if (editing) {
    editedObject_ = -1;
    Update();
  }
}

void TRoradIrVect::TimerTick() {
  const bool down = PrimaryButtonDown ? PrimaryButtonDown() : IsPrimaryMouseButtonDown();
  if (down) return;
  vectTimer_->stop();
  fastDrawing_ = false;
  Update();
}

// --- Keys, size, focus and view changes

void TRoradIrVect::KeyDown(int32_t key, uint32_t shift) {
  if (key == Qt::Key_Escape) {
    CancelInteraction();
  } else if (key == Qt::Key_F2 && !Selection().empty()) {
    const int32_t h = Selection().front();
    const TVectObject* o = GetObject(h);
    if (o && (o->Kind == vokText || o->Kind == vokMemo) && h != editedObject_) {
      EndTextEditing();
      editedObject_ = h;
      StartTextEditing();
      Update();
    }
  }
  TRoradIrView::KeyDown(key, shift);
}

void TRoradIrVect::keyPressEvent(QKeyEvent* e) {
  TRoradIrView::keyPressEvent(e);
  // Arrows and characters belong to the view (and to a custom object alone in the selection).
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      e->accept();
      break;
    default:
      break;
  }
  if (Selection().size() == 1) {
    TVectObject* o = GetObject(Selection().front());
    if (o && o->Kind == vokCustom && o->Custom)
      o->Custom->KeyDown(e->key(), ShiftOf(e->modifiers(), Qt::NoButton));
  }
}

void TRoradIrVect::resizeEvent(QResizeEvent* e) {
  TRoradIrView::resizeEvent(e);
  CancelInteraction();
  // A bar that comes or goes inside the view's own update resizes the client area too; that update
  // goes on with the new size, and one more inside it would lay the bars out within their layout.
  if (!InsideUpdate()) Update();
}

void TRoradIrVect::focusInEvent(QFocusEvent* e) {
  TRoradIrView::focusInEvent(e);
  if (!IsTextEditing()) return;
  // The editor in use is the visible one of the view's two; the memo editor comes first.
  const QList<QWidget*> children = findChildren<QWidget*>();
  for (QWidget* w : children)
    if (dynamic_cast<TIETextControl*>(w) && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
      w->setFocus();
      return;
    }
  for (QWidget* w : children)
    if (dynamic_cast<TIEEdit*>(w) && w->isVisible()) {
      w->setFocus();
      return;
    }
}

void TRoradIrVect::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt's double click stands for the second press: the press learns it from this flag.
  dblClickPress_ = true;
  TRoradIrView::mouseDoubleClickEvent(e);
  dblClickPress_ = false;
}

void TRoradIrVect::ShiftMouseAnchors(int32_t dx, int32_t dy) {
  TRoradIrView::ShiftMouseAnchors(dx, dy);
  // The press point is a mouse anchor too: rubbers keep their start on the image.
  for (TPoint* a : {&current_, &pressPoint_, &pressClamped_, &lastPolylinePoint_}) {
    a->X -= dx;
    a->Y -= dy;
  }
}
