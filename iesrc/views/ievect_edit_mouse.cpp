// The press of the mouse over vector objects: the deciding tool's start, angles and polylines
// point by point, point editing, selection and grips, and custom objects under the mouse.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "iesrc/core/hyieutils_viewgeom.h"
#include "iesrc/views/ievect.h"
#include "iesrc/views/roradirview_private.h"

namespace {

// Marks an angle point that has not been placed yet; PressAngle checks the second point against it
// to tell the second press from the third, and MoveGrip skips such points.
constexpr int32_t kUnset = -1000000;

}  // namespace

// --- Press

void TRoradIrVect::MouseDown(TMouseButton button, uint32_t shift, int32_t x, int32_t y) {
  TRoradIrView::MouseDown(button, shift, x, y);
  // A press counts as a double click when dblClickPress_ is set or the shift state carries
  // ssDouble; the same flag makes MouseMove drop the next movement, so the second click does not
  // start a drag.
  dblClick_ = dblClickPress_ || (shift & ssDouble);
  skipMove_ = dblClick_;
  // MouseMove ignores events at this same position, so it is recorded even for presses that go no
  // further.
  lastMouse_ = TPoint{x, y};
  const TPoint p = ClampToImage(x, y);
  // Only a left press on a non-empty image continues; any other press still updates the
  // double-click state and lastMouse_ above.
  if (button != mbLeft || IsEmptyImage()) return;
  // Stays true until the left release; MouseMove uses it to tell dragging from hovering.
  captured_ = true;
  if (IsTextEditing()) {
    EndTextEditing();
    editedObject_ = -1;
    Update();
  }
  // The creation kind survives a press only while a polyline or angle is being built over several
  // clicks; otherwise every press starts with no creation.
  if (polylineHandle_ < 0 && angleHandle_ < 0) creatingKind_ = 0;
  grip_ = 0;
  // -4 means no selected object holds the grip; MoveGrip only uses an index that lies inside the
  // selection.
  gripIndex_ = -4;
  heldPoint_ = insertSegment_ = -1;
  gestureChanged_ = deferredSelect_ = pointMoved_ = false;
  // The undo entry is taken before anything can change; MouseUp drops it again when
  // gestureChanged_ is still false.
  SaveObjUndoIfAuto();
  // pressClamped_ stays as pressed so MouseUp can tell a click from a drag, while pressPoint_ may
  // still be moved by a snapped angle press.
  pressPoint_ = pressClamped_ = p;
  int32_t kind = 0;
  bool dragLength = false;
  const TEditTool tool = DecidingTool(&kind, &dragLength);
  PressTool(tool, kind, shift, x, y, p);
  // PressTool clears dragLength_ on entry, so the flag from DecidingTool can only be set after it.
  if (dragLength) dragLength_ = true;
  CustomMouse(0, button, shift, x, y);
  // current_ starts at pressPoint_, which PressAngle may have snapped, and the drag totals start
  // at zero for MoveGrip.
  current_ = pressPoint_;
  dragDx_ = dragDy_ = 0;
}

// Create only records the kind; the object itself is built at release by ReleaseCreating. An angle
// ignores double-click presses.
void TRoradIrVect::PressTool(TEditTool tool, int32_t kind, uint32_t shift, int32_t x, int32_t y, TPoint p) {
  dragLength_ = false;
  switch (tool) {
    case TEditTool::Create:
      creatingKind_ = kind;
      break;
    case TEditTool::Angle:
      if (!dblClick_) PressAngle(shift, p);
      break;
    case TEditTool::Polyline:
      PressPolyline(shift, x, y, p);
      break;
    case TEditTool::EditPolyline:
      PressEditPolyline(x, y, p);
      break;
    case TEditTool::Select:
      PressSelect(shift, x, y);
      break;
    case TEditTool::None:
      break;
  }
}

void TRoradIrVect::PressAngle(uint32_t shift, TPoint p) {
  // An angle takes three presses: the first creates the object with point 0, the second sets point
  // 1 and the third sets point 2 and finishes it.
  TVectObject* a = angleHandle_ >= 0 ? GetObject(angleHandle_) : nullptr;
  creatingKind_ = vokAngle;
  gestureChanged_ = true;
  if (!a) {
    // A copy of the template as an angle; the template itself keeps its kind and box.
    const uint8_t kind = GetObject(-1)->Kind;
    GetObject(-1)->Kind = vokAngle;
    const int32_t h = AddObject();
    GetObject(-1)->Kind = kind;
    a = GetObject(h);
    a->AnglePoints = {TPoint{ViewToBitmapX(p.X), ViewToBitmapY(p.Y)}, TPoint{kUnset, kUnset}, TPoint{kUnset, kUnset}};
    // The box stays inverted until the third press computes the real one.
    a->X1 = a->Y1 = 1000000;
    a->X2 = a->Y2 = -1000000;
    angleHandle_ = h;
    UnselectAll();
    return;
  }
  // While point 1 is unset this is the second press and the snap pivots on point 0; otherwise it
  // pivots on point 1.
  const bool second = a->AnglePoints[1].X == kUnset;
  const TPoint& from = a->AnglePoints[second ? 0 : 1];
  TPoint pt = p;
  if (shift & ssCtrl) SnapLineEnd(BitmapToViewX(from.X), BitmapToViewY(from.Y), pt.X, pt.Y);
  const TPoint b{ViewToBitmapX(pt.X), ViewToBitmapY(pt.Y)};
  if (second) {
    a->AnglePoints[1] = b;
    // pressPoint_ moves to the snapped point, so MouseDown starts current_ there.
    pressPoint_ = pt;
    Update();
    return;
  }
  a->AnglePoints[2] = b;
  const TPoint& v = a->AnglePoints[1];
  // The box is centred on the vertex v, with half sizes taken from v to the larger coordinate of
  // the two arm ends; points (10,20), vertex (50,50) and end (80,30) give hw 30, hh 20 and the box
  // (20,30)-(80,70).
  const int32_t hw = std::abs(v.X - std::max(a->AnglePoints[0].X, b.X));
  const int32_t hh = std::abs(v.Y - std::max(a->AnglePoints[0].Y, b.Y));
  a->X1 = v.X - hw, a->Y1 = v.Y - hh, a->X2 = v.X + hw, a->Y2 = v.Y + hh;
  const int32_t h = angleHandle_;
  // The handle and kind are cleared before DoNewObject, so the creation is over when the object is
  // announced.
  angleHandle_ = -1;
  creatingKind_ = 0;
  AddToSelection(h);
  DoNewObject(h);
  Update();
}

void TRoradIrVect::PressPolyline(uint32_t shift, int32_t x, int32_t y, TPoint p) {
  TPoint pt = PolylineOutside ? TPoint{x, y} : p;
  creatingKind_ = vokPolyline;
  // With a polyline open, every press adds a point, snapped with Ctrl to the last one.
  if (polylineHandle_ >= 0) {
    const int32_t h = polylineHandle_;
    if (shift & ssCtrl) SnapLineEnd(lastPolylinePoint_.X, lastPolylinePoint_.Y, pt.X, pt.Y);
    const size_t before = GetObject(h)->Points.size();
    AddPolylinePoint(h, ViewToBitmapX(pt.X), ViewToBitmapY(pt.Y));
    // Only a press that actually grew the point list counts as a change and keeps the undo entry.
    if (GetObject(h)->Points.size() != before) gestureChanged_ = true;
    lastPolylinePoint_ = pt;
    // A double click ends the polyline only in end mode 0; in mode 2, MouseUp ends it through
    // ReleaseCreating.
    if (dblClick_ && PolylineEndMode == 0) {
      polylineHandle_ = -1;
      creatingKind_ = 0;
      AddToSelection(h);
      DoNewObject(h);
    }
    Update();
    return;
  }
  const uint8_t kind = GetObject(-1)->Kind;
  GetObject(-1)->Kind = vokPolyline;
  const int32_t h = AddObject();
  GetObject(-1)->Kind = kind;
  TVectObject* o = GetObject(h);
  o->Points.clear();
  o->X1 = o->Y1 = 1000000;
  o->X2 = o->Y2 = -1000000;
  gestureChanged_ = true;
  AddPolylinePoint(h, ViewToBitmapX(pt.X), ViewToBitmapY(pt.Y));
  polylineHandle_ = h;
  lastPolylinePoint_ = pt;
  UnselectAll();
}

void TRoradIrVect::PressEditPolyline(int32_t x, int32_t y, TPoint p) {
  // Points are tested first, within 3 view pixels on each axis; then segments, within 1.5 pixels.
  // A closed polyline also tests the segment from its last point back to the first.
  const TPoint pt = PolylineOutside ? TPoint{x, y} : p;
  const int32_t h = EditedPolyline();
  if (h < 0) return;
  const TVectObject& o = *GetObject(h);
  const auto n = static_cast<int32_t>(o.Points.size());
  for (int32_t i = 0; i < n; ++i) {
    const TPoint v = PolylinePointToView(o, o.Points[i]);
    if (std::abs(pt.X - v.X) <= 3 && std::abs(pt.Y - v.Y) <= 3) {
      heldPoint_ = i;
      return;
    }
  }
  const int32_t segments = o.Closed ? n : n - 1;
  // With fewer than two points there is no segment to hit.
  for (int32_t i = 0; i < segments && n > 1; ++i) {
    const TPoint a = PolylinePointToView(o, o.Points[i]);
    const TPoint b = PolylinePointToView(o, o.Points[(i + 1) % n]);
    if (PointSegmentDistance(pt.X, pt.Y, a.X, a.Y, b.X, b.Y) <= 1.5) {
      insertSegment_ = i;
      return;
    }
  }
}

void TRoradIrVect::PressSelect(uint32_t shift, int32_t x, int32_t y) {
  if (!dblClick_) {
    gripIndex_ = FindGrip(x, y, grip_);
    // With no grip, or a body press when the centre grip is off, SelectOnMouseDown selects now;
    // FindGrip runs again because the new selection changes the grips.
    if ((grip_ == 0 || (grip_ == 3 && !ObjCenterGrip)) && SelectOnMouseDown) {
      SelectAt(shift & ssShift, x, y, true);
      gripIndex_ = FindGrip(x, y, grip_);
    }
    // The start boxes are kept for MoveGrip's aspect ratio.
    if (grip_ != 0)
      for (int32_t h : Selection()) {
        TVectObject* o = GetObject(h);
        o->DragOrigin = TRect{o->X1, o->Y1, o->X2, o->Y2};
      }
    return;
  }
  double d = -1;
  // A double click reports the object; a text or memo hit exactly (distance 0) becomes the only
  // selected object and enters text editing, and each other object gets a deselect event.
  const int32_t h = FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), true, &d);
  if (h < 0) return;
  DoObjectDblClick(h);
  const TVectObject* o = GetObject(h);
  if ((o->Kind != vokText && o->Kind != vokMemo) || d != 0) return;
  const bool wasSelected = IsSelected(h);
  // A copy, because selection_ is cleared before the loop ends.
  const std::vector<int32_t> others = Selection();
  for (int32_t other : others)
    if (other != h) DoUserDeselectObject(other);
  selection_.clear();
  AddToSelection(h);
  if (!wasSelected) DoUserSelectObject(h);
  editedObject_ = h;
  StartTextEditing();
  Update();
}

// what is 0 on a press, 1 on a release and 2 on a movement; only a custom object with a Custom
// part, hit at distance 0, receives the event.
void TRoradIrVect::CustomMouse(int32_t what, TMouseButton button, uint32_t shift, int32_t x, int32_t y) {
  double d = -1;
  const int32_t h = FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), false, &d);
  TVectObject* o = h >= 0 ? GetObject(h) : nullptr;
  const bool hit = o && o->Kind == vokCustom && o->Custom && d == 0;
  if (what == 2) {
    // Movement: leave the old object, enter the new one, then move over it.
    const int32_t now = hit ? h : -1;
    // customOver_ holds the hovered custom object, so MouseLeave and MouseEnter fire once per
    // change, not on every movement.
    if (now != customOver_) {
      TVectObject* old = customOver_ >= 0 ? GetObject(customOver_) : nullptr;
      if (old && old->Custom) old->Custom->MouseLeave();
      if (hit) o->Custom->MouseEnter();
      customOver_ = now;
    }
    if (hit) o->Custom->MouseMove(shift, x, y);
    return;
  }
  if (!hit) return;
  if (what == 0) o->Custom->MouseDown(button, shift, x, y);
  else o->Custom->MouseUp(button, shift, x, y);
}
