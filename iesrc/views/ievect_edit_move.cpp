// The movement of the mouse over vector objects: creation rubbers, grip drags, point editing,
// rubber-band selection, hovering and the cursors.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "iesrc/core/hyieutils_viewgeom.h"
#include "iesrc/views/ievect.h"
#include "iesrc/views/roradirview_private.h"

namespace {

// Kinds whose two corners are line ends, so that Ctrl can snap a dragged end against the other
// one.
bool IsLineKind(uint8_t kind) { return kind == vokLine || kind == vokRuler || kind == vokLabelLine; }
constexpr int32_t kUnset = -1000000;

}  // namespace

// --- Movement

void TRoradIrVect::MouseMove(uint32_t shift, int32_t x, int32_t y) {
  // The movement that follows a double-click press is dropped once.
  if (skipMove_) {
    skipMove_ = false;
    return;
  }
  HideMeasureHint();
  TRoradIrView::MouseMove(shift, x, y);
  // A repeated position ends here after the base class has seen it, and the hint stays hidden.
  if (x == lastMouse_.X && y == lastMouse_.Y) return;
  lastMouse_ = TPoint{x, y};
  const TPoint p = ClampToImage(x, y);
  const TEditTool tool = DecidingTool();
  // The order matters: a creation wins over a grip, a grip over a held polyline point, and that
  // over the rubber band; hovering runs only without capture.
  if (captured_ && creatingKind_ != 0) MoveCreating(shift, p);
  else if (captured_ && grip_ != 0) MoveGrip(shift, p);
  else if (captured_ && tool == TEditTool::EditPolyline && heldPoint_ >= 0) MovePolylinePoint(p);
  else if (captured_ && tool == TEditTool::Select && RubberBandSelect) MoveRubberBand(shift, p);
  else if (!captured_) MoveFree(shift, x, y, p);
  // A measured drag shows the length to its (possibly snapped) end.
  const TPoint hint = captured_ && dragLength_ ? current_ : TPoint{x, y};
  ShowMeasureHint(hint.X, hint.Y);
  CustomMouse(2, mbLeft, shift, x, y);
}

void TRoradIrVect::MoveCreating(uint32_t shift, TPoint p) {
  const int32_t kind = creatingKind_;
  moveResizing_ = true;
  TVectObject& t = *GetObject(-1);
  if (kind != vokPolyline && kind != vokAngle && !(t.Style & vosSizeable)) {
    // Nothing to draw: the release puts a template-sized object here.
    pressPoint_ = current_ = p;
    return;
  }
  // The old rubber is erased before any scroll and repaint, so no trace of it is left on the view.
  EraseRubber();
  if (AutoScrollDrag()) Paint();
  TPoint pt = p;
  const TPoint a = pressPoint_;
  const bool ctrl = (shift & ssCtrl) != 0;
  switch (kind) {
    case vokLine:
    case vokLabelLine:
    case vokRuler:
      // Ctrl snaps the line end against the press point; a measured drag turns the length hint on.
      if (ctrl) SnapLineEnd(a.X, a.Y, pt.X, pt.Y);
      current_ = pt;
      ShowRubber(kind == vokRuler ? TRubber::Ruler : TRubber::Line, a, pt);
      if (dragLength_) measureHintOn_ = true;
      break;
    case vokBox:
    case vokEllipse:
    case vokCustom:
      // Ctrl makes a square: both sides take the shorter leg and keep their signs; a=(10,10),
      // pt=(40,25) gives m 15 and pt (25,25).
      if (ctrl) {
        const int32_t dx = pt.X - a.X, dy = pt.Y - a.Y, m = std::min(std::abs(dx), std::abs(dy));
        pt = TPoint{a.X + (dx < 0 ? -m : m), a.Y + (dy < 0 ? -m : m)};
      }
      current_ = pt;
      ShowRubber(kind == vokEllipse ? TRubber::Ellipse : TRubber::Box, a, pt);
      break;
    case vokPicture:
      if ((shift & ssAlt) || SelectionAlwaysConstrain || t.KeepAspect) {
        TIEBitmap* picture = GetObjBitmap(-1);
        if (picture && picture->Width() > 0) {
          // The height follows the picture's own ratio from the dragged width; a 200x100 picture
          // and a 60-pixel width give a height of 30. A zero width skips the step and avoids
          // dividing by zero.
          const int32_t h = Trunc32(static_cast<double>(picture->Height()) / picture->Width() * std::abs(pt.X - a.X));
          pt.Y = a.Y + (pt.Y < a.Y ? -h : h);
        }
      }
      current_ = pt;
      ShowRubber(TRubber::Box, a, pt);
      break;
    case vokText:
    case vokMemo:
      current_ = pt;
      ShowRubber(TRubber::Box, a, pt);
      break;
    case vokPolyline:
      if (polylineHandle_ >= 0) {
        // While pressed, each movement adds a freehand point to the open polyline.
        AddPolylinePoint(polylineHandle_, ViewToBitmapX(pt.X), ViewToBitmapY(pt.Y));
        lastPolylinePoint_ = current_ = pt;
        gestureChanged_ = true;
        Update();
      }
      break;
    case vokAngle:
      current_ = pt;
      ShowRubber(TRubber::Angle, pt, pt);
      break;
    default:
      break;
  }
}

// Grip 3 moves objects; 1, 2, 4 and 5 move corners, 6 to 9 move one edge each, and 10 to 12 move
// AnglePoints 0 to 2.
void TRoradIrVect::MoveGrip(uint32_t shift, TPoint p) {
  VectorialChangedOnce();
  moveResizing_ = true;
  AutoScrollDrag();
  const std::vector<int32_t> selection = Selection();
  // The held object is the one whose grip was pressed; an index outside the selection means none,
  // and snapping is then off.
  TVectObject* held = gripIndex_ >= 0 && gripIndex_ < static_cast<int32_t>(selection.size())
                          ? GetObject(selection[gripIndex_]) : nullptr;
  const bool snapEnd = (shift & ssCtrl) && held && IsLineKind(held->Kind) && (grip_ == 1 || grip_ == 2);
  auto otherEnd = [&] {
    return grip_ == 1 ? TPoint{BitmapToViewX(held->X2), BitmapToViewY(held->Y2)}
                      : TPoint{BitmapToViewX(held->X1), BitmapToViewY(held->Y1)};
  };
  TPoint pt = p;
  if (snapEnd) {
    const TPoint fixed = otherEnd();
    SnapLineEnd(fixed.X, fixed.Y, pt.X, pt.Y);
  }
  // Fractions of a bitmap pixel wait for the next event.
  const int32_t dx = ToBitmapDelta(pt.X - current_.X, false), dy = ToBitmapDelta(pt.Y - current_.Y, true);
  // current_ only advances on an axis where a whole bitmap pixel was moved, so smaller steps add
  // up over several events.
  if (dx != 0) current_.X = pt.X;
  if (dy != 0) current_.Y = pt.Y;
  dragDx_ += dx, dragDy_ += dy;
  TIEBitmap* image = GetImageBitmap();
  const bool alt = (shift & ssAlt) || SelectionAlwaysConstrain;
  for (int32_t h : selection) {
    // Each object starts from the shared step in its own ox and oy, which are handed to
    // DoObjectMoveResize before use.
    int32_t ox = dx, oy = dy;
    DoObjectMoveResize(h, grip_, ox, oy);
    TVectObject& o = *GetObject(h);
    if (grip_ == 3) {
      if (!(o.Style & vosMovable)) continue;
      // A move is taken only if the whole box stays inside the image, unless AllowOutsideMove is
      // set; otherwise that object skips this step.
      const bool inside = std::min(o.X1, o.X2) + ox >= 0 && std::min(o.Y1, o.Y2) + oy >= 0 &&
                          std::max(o.X1, o.X2) + ox < image->Width() && std::max(o.Y1, o.Y2) + oy < image->Height();
      if (!inside && !AllowOutsideMove) continue;
      o.X1 += ox, o.Y1 += oy, o.X2 += ox, o.Y2 += oy;
      // Angle points move with the box; points still unset stay at their marker.
      if (o.Kind == vokAngle)
        for (TPoint& a : o.AnglePoints)
          if (a.X != kUnset) a.X += ox, a.Y += oy;
      continue;
    }
    // Every other grip resizes, which needs vosSizeable.
    if (!(o.Style & vosSizeable)) continue;
    switch (grip_) {
      case 1: o.X1 += ox, o.Y1 += oy; break;
      case 2: o.X2 += ox, o.Y2 += oy; break;
      case 4: o.X2 += ox, o.Y1 += oy; break;
      case 5: o.X1 += ox, o.Y2 += oy; break;
      case 6: o.X1 += ox; break;
      case 7: o.X2 += ox; break;
      case 8: o.Y1 += oy; break;
      case 9: o.Y2 += oy; break;
      case 10: case 11: case 12: {
        TPoint& a = o.AnglePoints[grip_ - 10];
        a.X += ox, a.Y += oy;
        break;
      }
      default: break;
    }
    const TRect& d = o.DragOrigin;
    // A flat start box gives no ratio: the height stays as it is.
    if ((alt || o.KeepAspect) && grip_ <= 5 && grip_ != 3 && d.Right != d.Left) {
      // The height is the new width times the start box's ratio: a 100x50 start and a width of 80
      // give 40; grips 1 and 4 move the top edge, the others the bottom.
      const int32_t height = Round32((o.X2 - o.X1) * (static_cast<double>(d.Bottom - d.Top) / (d.Right - d.Left)));
      if (grip_ == 1 || grip_ == 4) o.Y1 = o.Y2 - height;
      else o.Y2 = o.Y1 + height;
    }
    // After the aspect step, the held end is snapped again in view coordinates and written back,
    // so it ends up on the snapped line.
    if (snapEnd && &o == held) {
      const TPoint fixed = otherEnd();
      int32_t ex = BitmapToViewX(grip_ == 1 ? o.X1 : o.X2), ey = BitmapToViewY(grip_ == 1 ? o.Y1 : o.Y2);
      SnapLineEnd(fixed.X, fixed.Y, ex, ey);
      (grip_ == 1 ? o.X1 : o.X2) = ViewToBitmapX(ex);
      (grip_ == 1 ? o.Y1 : o.Y2) = ViewToBitmapY(ey);
    }
  }
  Update();
}

void TRoradIrVect::MovePolylinePoint(TPoint p) {
  const int32_t h = EditedPolyline();
  TVectObject* o = h >= 0 ? GetObject(h) : nullptr;
  // The held index is checked against the current number of points.
  if (!o || heldPoint_ >= static_cast<int32_t>(o->Points.size())) return;
  const int32_t dx = ToBitmapDelta(p.X - current_.X, false), dy = ToBitmapDelta(p.Y - current_.Y, true);
  if (dx != 0) current_.X = p.X;
  if (dy != 0) current_.Y = p.Y;
  if (dx == 0 && dy == 0) return;
  auto viewBox = [&] {
    return TRect{BitmapToViewX(std::min(o->X1, o->X2)), BitmapToViewY(std::min(o->Y1, o->Y2)),
                 BitmapToViewX(std::max(o->X1, o->X2)), BitmapToViewY(std::max(o->Y1, o->Y2))};
  };
  const TRect before = viewBox();
  TPoint& point = o->Points[heldPoint_];
  // The bitmap step is divided by the polyline's scale to get point units; a scale of 2 and a step
  // of 6 move the point by 3.
  point.X += Round32(dx / PolylineScaleX(*o));
  point.Y += Round32(dy / PolylineScaleY(*o));
  UpdatePolylineBounds(h);
  pointMoved_ = true;
  const TRect after = viewBox();
  // The union of the old and new boxes, widened by 8 pixels, is redrawn so the point squares and
  // the lines leave no trace.
  InvalidateRectDirty(TRect{std::min(before.Left, after.Left) - 8, std::min(before.Top, after.Top) - 8,
                            std::max(before.Right, after.Right) + 8, std::max(before.Bottom, after.Bottom) + 8});
}

void TRoradIrVect::MoveRubberBand(uint32_t shift, TPoint p) {
  EraseRubber();
  current_ = p;
  const std::vector<int32_t> before = Selection();
  // Without Shift the selection is rebuilt from the rectangle on every movement; with Shift the
  // rectangle adds to what was selected before.
  if (!(shift & ssShift)) selection_.clear();
  SelectInRect(ViewToBitmapX(pressPoint_.X), ViewToBitmapY(pressPoint_.Y), ViewToBitmapX(p.X), ViewToBitmapY(p.Y));
  if (OnSelectObject) OnSelectObject(this);
  if (Selection() != before) {
    // The grips change under the rubber: the frame is drawn anew before it.
    Update();
    Paint();
  }
  ShowRubber(TRubber::Box, pressPoint_, p);
}

void TRoradIrVect::MoveFree(uint32_t shift, int32_t x, int32_t y, TPoint p) {
  // While a polyline is open, a line rubber follows the mouse from its last point; with
  // vtDragLength the hint measures from that point.
  if (polylineHandle_ >= 0) {
    TPoint pt = PolylineOutside ? TPoint{x, y} : p;
    if (shift & ssCtrl) SnapLineEnd(lastPolylinePoint_.X, lastPolylinePoint_.Y, pt.X, pt.Y);
    ShowRubber(TRubber::Line, lastPolylinePoint_, pt);
    if (vectTools_.Contains(vtDragLength)) {
      pressPoint_ = lastPolylinePoint_;
      measureHintOn_ = true;
    }
  } else if (angleHandle_ >= 0) {
    ShowRubber(TRubber::Angle, p, p);
  } else {
    // Without a pending creation, the object under the mouse is reported as hovered.
    const int32_t h = FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), false);
    if (h >= 0) DoObjectOver(h);
  }
  const TEditTool tool = DecidingTool();
  // The cursor over points and segments uses the same tolerances as PressEditPolyline; Ctrl over a
  // point picks its own cursor, and a Ctrl release on a point deletes it.
  if (tool == TEditTool::EditPolyline) {
    const int32_t h = EditedPolyline();
    int32_t cursor = 0;
    if (h >= 0) {
      const TVectObject& o = *GetObject(h);
      const auto n = static_cast<int32_t>(o.Points.size());
      for (int32_t i = 0; i < n && cursor == 0; ++i) {
        const TPoint v = PolylinePointToView(o, o.Points[i]);
        if (std::abs(x - v.X) <= 3 && std::abs(y - v.Y) <= 3) cursor = (shift & ssCtrl) ? 1792 : 1790;
      }
      const int32_t segments = o.Closed ? n : n - 1;
      for (int32_t i = 0; i < segments && n > 1 && cursor == 0; ++i) {
        const TPoint a = PolylinePointToView(o, o.Points[i]), b = PolylinePointToView(o, o.Points[(i + 1) % n]);
        if (PointSegmentDistance(x, y, a.X, a.Y, b.X, b.Y) <= 1.5) cursor = 1791;
      }
    }
    if (cursor) SetViewCursor(cursor);
    else RestoreViewCursor();
  } else if (tool == TEditTool::Select) {
    int32_t grip = 0;
    FindGrip(x, y, grip);
    // Indexed by grip code from 0 to 12; code 0 is never shown.
    static constexpr int32_t kGripCursor[13] = {0, 1786, 1786, 1790, 1788, 1788, 1789, 1789, 1787, 1787, 1788, 1788, 1788};
    if (grip > 0 && grip <= 12) SetViewCursor(kGripCursor[grip]);
    else RestoreViewCursor();
  }
}
