// The release of the mouse over vector objects: new objects, the end of grip drags, deferred
// selection, deleting and inserting polyline points, and the withdrawal of an unused undo entry;
// the polyline points drawn while they are edited.
#include <algorithm>
#include <cmath>

#include "iesrc/views/ievect.h"
#include "iesrc/views/roradirview_private.h"

namespace {

// For these kinds, the two corners are ordered ends, so the box is not normalized after a drag.
bool KeepsCornerOrder(uint8_t kind) {
  return kind == vokLine || kind == vokRuler || kind == vokPolyline || kind == vokLabelLine;
}

}  // namespace

void TRoradIrVect::MouseUp(TMouseButton button, uint32_t shift, int32_t x, int32_t y) {
  TRoradIrView::MouseUp(button, shift, x, y);
  dblClick_ = (shift & ssDouble) != 0;
  if (button == mbLeft) captured_ = false;
  EraseRubber();
  const TPoint p = ClampToImage(x, y);
  // Clamped positions decide whether the press was a click or a drag.
  const bool moved = p != pressClamped_;
  const TEditTool tool = DecidingTool();
  // While a polyline or angle is still being built, the release finishes nothing; in end mode 2 a
  // polyline is finished by the release.
  const bool building = (polylineHandle_ >= 0 && PolylineEndMode != 2) || angleHandle_ >= 0;
  const bool selectOrMeasure =
      vectTools_.Contains(vtSelect) || vectTools_.Contains(vtArea) || vectTools_.Contains(vtPerimeter);
  // A click with no movement creates only when click creation is allowed or a select or measure
  // tool is on.
  if (!building && button == mbLeft && (moved || !vectTools_.Contains(vtNoClickCreate) || selectOrMeasure) &&
      !IsTextEditing()) {
    if (creatingKind_ != 0) {
      ReleaseCreating();
    } else {
      const bool bodyPress = grip_ == 3 && !ObjCenterGrip;
      if (grip_ != 0 && moved) {
        for (int32_t h : Selection()) {
          TVectObject& o = *GetObject(h);
          if (KeepsCornerOrder(o.Kind)) continue;
          // After a resize, boxes are normalized so that X1 <= X2 and Y1 <= Y2.
          if (o.X2 < o.X1) std::swap(o.X1, o.X2);
          if (o.Y2 < o.Y1) std::swap(o.Y1, o.Y2);
        }
        VectorialChanged();
      } else if (!moved && tool == TEditTool::Select && (grip_ == 0 || bodyPress) &&
                 (deferredSelect_ || !SelectOnMouseDown)) {
        // A click selects at release when the press did not select already.
        SelectAt(shift & ssShift, x, y, false);
      }
      if (tool == TEditTool::EditPolyline) ReleasePolylineEdit(shift, p);
    }
    Update();
    creatingKind_ = 0;
    grip_ = 0;
    gripIndex_ = -4;
    moveResizing_ = false;
    if (tool == TEditTool::Select) {
      const int32_t h = FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), false);
      if (h >= 0) DoObjectClick(h);
    }
  }
  if (!building) {
    // A click that made nothing (no click creation) leaves no creation behind.
    creatingKind_ = 0;
    grip_ = 0;
    gripIndex_ = -4;
    if (moveResizing_) {
      moveResizing_ = false;
      Update();
    }
  }
  deferredSelect_ = false;
  // A gesture that changed nothing leaves no undo entry.
  if (!gestureChanged_) DropLastObjUndo();
  CustomMouse(1, button, shift, x, y);
  ShowMeasureHint(x, y);
}

void TRoradIrVect::ReleaseCreating() {
  const int32_t kind = creatingKind_;
  // A measured drag reports its length and creates no object.
  if (dragLength_) {
    HideMeasureHint();
    measureHintOn_ = false;
    dragLength_ = false;
    // Both end pixels count.
    const double s = 100.0 / ZoomX(), sy = 100.0 / ZoomY();
    // 100 / zoom turns view pixels into bitmap pixels; at 200% zoom a 9-pixel drag gives (9 + 1) x
    // 0.5 = 5 pixels, times the unit per pixel.
    const double lx = (std::abs(current_.X - pressPoint_.X) + 1) * UnitPerPixelX() * s;
    const double ly = (std::abs(current_.Y - pressPoint_.Y) + 1) * UnitPerPixelY() * sy;
    if (OnDragLenEnd) OnDragLenEnd(this, std::sqrt(lx * lx + ly * ly));
    return;
  }
  int32_t h = -1;
  if (kind == vokPolyline) {
    h = polylineHandle_;
    polylineHandle_ = -1;
    VectorialChangedOnce();
  } else {
    TVectObject& t = *GetObject(-1);
    const int32_t bx = ViewToBitmapX(pressPoint_.X), by = ViewToBitmapY(pressPoint_.Y);
    // A click with no drag keeps the template's size: a 40x20 template pressed at (100,50) gives
    // (80,40)-(120,60) with CenterNewObjects on, or (100,50)-(140,70) with it off.
    if (current_ == pressPoint_) {
      const int32_t w = t.X2 - t.X1, hgt = t.Y2 - t.Y1;
      const int32_t left = CenterNewObjects ? bx - w / 2 : bx, top = CenterNewObjects ? by - hgt / 2 : by;
      t.X1 = left, t.Y1 = top, t.X2 = left + w, t.Y2 = top + hgt;
    } else {
      t.X1 = bx, t.Y1 = by;
      t.X2 = ViewToBitmapX(current_.X), t.Y2 = ViewToBitmapY(current_.Y);
    }
    // AddObject builds the new object from the template, so the template's box and kind are set
    // first.
    t.Kind = static_cast<uint8_t>(kind);
    VectorialChangedOnce();
    h = AddObject();
  }
  if (h < 0) return;
  UnselectAll();
  DoNewObject(h);
  AddToSelection(h);
  gestureChanged_ = true;
  // New text can go straight into editing; otherwise the change is announced now.
  if ((kind == vokText || kind == vokMemo) && EditNewText) {
    editedObject_ = h;
    StartTextEditing();
  } else {
    VectorialChanged();
  }
}

void TRoradIrVect::ReleasePolylineEdit(uint32_t shift, TPoint p) {
  const int32_t h = EditedPolyline();
  TVectObject* o = h >= 0 ? GetObject(h) : nullptr;
  const int32_t held = heldPoint_, segment = insertSegment_;
  // The press indexes are cleared before any check, so they never outlive this release.
  heldPoint_ = insertSegment_ = -1;
  if (!o) return;
  bool changed = pointMoved_;
  pointMoved_ = false;
  if (shift & ssCtrl) {
    // Ctrl on a point deletes it, keeping at least two points.
    if (held >= 0 && held < static_cast<int32_t>(o->Points.size())) {
      if (o->Points.size() > 2) {
        o->Points.erase(o->Points.begin() + held);
        UpdatePolylineBounds(h);
        changed = true;
      }
    } else if (segment >= 0 && segment < static_cast<int32_t>(o->Points.size())) {
      const int32_t bx = ViewToBitmapX(p.X), by = ViewToBitmapY(p.Y);
      // The release point goes from bitmap space into point space, the inverse of
      // PolylinePointToView, and is inserted after the segment's first point.
      const TPoint inserted{Round32((bx - o->X1) / PolylineScaleX(*o)) + o->PointsBox.Left,
                            Round32((by - o->Y1) / PolylineScaleY(*o)) + o->PointsBox.Top};
      o->Points.insert(o->Points.begin() + segment + 1, inserted);
      UpdatePolylineBounds(h);
      changed = true;
    }
  }
  // A point edit is a change: the undo entry of the press stays.
  if (changed) VectorialChanged();
}

void TRoradIrVect::DrawPolylinePoints(TBitmap* backBuffer) {
  // The squares appear only while polyline editing is on and an edited polyline exists.
  if (!backBuffer || !vectTools_.Contains(vtEditPolyline)) return;
  const int32_t h = EditedPolyline();
  if (h < 0) return;
  const TVectObject& o = *GetObject(h);
  TCanvas* canvas = backBuffer->Canvas();
  canvas->Pen()->SetMode(pmCopy);
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetColor(clBlack);
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(clWhite);
  // Squares of the size a press takes as "on the point".
  for (const TPoint& point : o.Points) {
    const TPoint v = PolylinePointToView(o, point);
    canvas->Rectangle(v.X - 3, v.Y - 3, v.X + 4, v.Y + 4);
  }
}
