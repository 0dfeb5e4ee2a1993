// Hit-testing of vector objects: distance by kind, the object under a point, grips, selecting by
// point and by rectangle, and the point space of polylines.
#include <algorithm>
#include <cmath>
#include <span>

#include "iesrc/core/hyieutils_viewgeom.h"
#include "iesrc/views/ievect.h"
#include "iesrc/views/roradirview_private.h"

namespace {

// These are the kinds that FindGrip gives only end grips, with no side grips.
bool IsLineKind(uint8_t kind) { return kind == vokLine || kind == vokRuler || kind == vokLabelLine; }

// Puts the corners in order first, so callers may pass the two corners in either order.
double RectDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return PointRectangleDistance(x, y, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), true, 1);
}

}  // namespace

// --- The point space of polylines

double TRoradIrVect::PolylineScaleX(const TVectObject& o) const {
  // This is the ratio of the object's bounds to the box of its raw points. Example: a points box
  // from 0 to 10 with X1=100 and X2=120 gives a scale of 2.
  const int32_t w = o.PointsBox.Right - o.PointsBox.Left;
  const double s = w != 0 ? static_cast<double>(o.X2 - o.X1) / w : 1.0;
  // A flat box maps with scale 1, as the drawing does, never through a division by 0.
  return s != 0 ? s : 1.0;
}

double TRoradIrVect::PolylineScaleY(const TVectObject& o) const {
  const int32_t h = o.PointsBox.Bottom - o.PointsBox.Top;
  const double s = h != 0 ? static_cast<double>(o.Y2 - o.Y1) / h : 1.0;
  return s != 0 ? s : 1.0;
}

// Takes the point's offset from the points box, scales it, adds X1 and Y1, and then converts the
// result to view coordinates. Example: p.X=5, Left=0, scale 2, X1=100 gives bitmap x 110.
TPoint TRoradIrVect::PolylinePointToView(const TVectObject& o, const TPoint& p) {
  const int32_t bx = Round32((p.X - o.PointsBox.Left) * PolylineScaleX(o)) + o.X1;
  const int32_t by = Round32((p.Y - o.PointsBox.Top) * PolylineScaleY(o)) + o.Y1;
  return TPoint{BitmapToViewX(bx), BitmapToViewY(by)};
}

// A point equal to the last one is dropped. Setting PointsBox equal to the grown bounds keeps both
// scales at 1, so while a polyline is being built its points map onto themselves.
void TRoradIrVect::AddPolylinePoint(int32_t hobj, int32_t x, int32_t y) {
  TVectObject* o = GetObject(hobj);
  if (hobj < 0 || !o) return;
  if (!o->Points.empty() && o->Points.back().X == x && o->Points.back().Y == y) return;
  o->Points.push_back(TPoint{x, y});
  o->X1 = std::min(o->X1, x), o->Y1 = std::min(o->Y1, y);
  o->X2 = std::max(o->X2, x), o->Y2 = std::max(o->Y2, y);
  o->PointsBox = TRect{o->X1, o->Y1, o->X2, o->Y2};
}

// Both scales are taken from the old boxes before the loop. The bounds then become the box of the
// mapped points, and PointsBox becomes the box of the raw points. An empty polyline is left as it
// is.
void TRoradIrVect::UpdatePolylineBounds(int32_t hobj) {
  TVectObject* o = GetObject(hobj);
  if (hobj < 0 || !o || o->Points.empty()) return;
  const double sx = PolylineScaleX(*o), sy = PolylineScaleY(*o);
  TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  TRect raw = box;
  for (const TPoint& p : o->Points) {
    const int32_t bx = Round32((p.X - o->PointsBox.Left) * sx) + o->X1;
    const int32_t by = Round32((p.Y - o->PointsBox.Top) * sy) + o->Y1;
    box = TRect{std::min(box.Left, bx), std::min(box.Top, by), std::max(box.Right, bx), std::max(box.Bottom, by)};
    raw = TRect{std::min(raw.Left, p.X), std::min(raw.Top, p.Y), std::max(raw.Right, p.X), std::max(raw.Bottom, p.Y)};
  }
  o->X1 = box.Left, o->Y1 = box.Top, o->X2 = box.Right, o->Y2 = box.Bottom;
  o->PointsBox = raw;
}

// --- Distances

double TRoradIrVect::ObjectDistance(const TVectObject& o, int32_t x, int32_t y) {
  // Returns the distance in bitmap pixels, 0 when the point is inside a filled shape, and -1 for
  // kinds it does not handle.
  switch (o.Kind) {
    case vokLine:
    case vokLabelLine: {
      double d = PointSegmentDistance(x, y, o.X1, o.Y1, o.X2, o.Y2);
      // For thick pens the distance is measured from the edge of the stroke. Example: PenWidth 4
      // at a centre distance of 3 gives 1.
      if (o.PenWidth > 1) d = std::max(0.0, d - o.PenWidth / 2.0);
      if (o.Kind == vokLabelLine) {
        const TRect& r = o.LabelRect;
        d = std::min(d, RectDistance(x, y, r.Left, r.Top, r.Right, r.Bottom));
      }
      return d;
    }
    case vokBox:
      // A box counts as filled when its brush is not clear or when FilledBoxHitTest is set.
      return PointRectangleDistance(x, y, std::min(o.X1, o.X2), std::min(o.Y1, o.Y2), std::max(o.X1, o.X2),
                                    std::max(o.Y1, o.Y2), o.BrushStyle != bsClear || FilledBoxHitTest, o.PenWidth);
    case vokEllipse:
      return PointEllipseDistance(x, y, o.X1, o.Y1, o.X2, o.Y2, o.BrushStyle != bsClear, o.PenWidth);
    case vokArc:
      return PointEllipseDistance(x, y, o.X1, o.Y1, o.X2, o.Y2, false, o.PenWidth);
    case vokPicture:
    case vokText:
    case vokMemo:
    case vokCustom:
      return RectDistance(x, y, o.X1, o.Y1, o.X2, o.Y2);
    case vokRuler:
      return PointSegmentDistance(x, y, o.X1, o.Y1, o.X2, o.Y2);
    case vokPolyline: {
      const auto count = static_cast<int32_t>(o.Points.size());
      const std::span<const TPoint> points(o.Points);
      const double sx = PolylineScaleX(o), sy = PolylineScaleY(o);
      if (o.Closed && o.BrushStyle != bsClear &&
          PointInScaledPolygon(x, y, points, count, o.PointsBox.Left, o.PointsBox.Top, o.X1, o.Y1, sx, sy))
        return 0;
      return PointPolylineDistance(x, y, points, count, o.PointsBox.Left, o.PointsBox.Top, o.X1, o.Y1, sx, sy,
                                   o.PenWidth, o.Closed);
    }
    // Counts the placed points up to the first unplaced one. Angle points are already bitmap
    // coordinates, hence the zero offsets and unit scales.
    case vokAngle: {
      int32_t count = 0;
      while (count < 3 && o.AnglePoints[count].X != -1000000) ++count;
      if (count == 1) return PointDistance(x, y, o.AnglePoints[0].X, o.AnglePoints[0].Y);
      return PointPolylineDistance(x, y, std::span<const TPoint>(o.AnglePoints), count, 0, 0, 0, 0, 1.0, 1.0, 1,
                                   false);
    }
    default:
      return -1;
  }
}

// Walks the objects from the last index to the first. It skips hidden objects, non-selectable ones
// when asked, and objects whose bounds lie outside the visible part of the bitmap. The strict
// comparison keeps the first object found when distances are equal. Returns -3 when nothing is
// hit.
int32_t TRoradIrVect::FindObjectAt(int32_t x, int32_t y, bool selectableOnly, double* distance) {
  const int32_t left = FirstBitmapX(), top = FirstBitmapY();
  const int32_t right = left + VisibleBitmapWidth() - 1, bottom = top + VisibleBitmapHeight() - 1;
  int32_t best = -3;
  double bestDistance = 0;
  for (int32_t i = ObjectsCount() - 1; i >= 0; --i) {
    const int32_t h = GetObjFromIndex(i);
    const TVectObject& o = *GetObject(h);
    if (!(o.Style & vosVisible) || (selectableOnly && !(o.Style & vosSelectable))) continue;
    if (std::max(o.X1, o.X2) < left || std::min(o.X1, o.X2) > right || std::max(o.Y1, o.Y2) < top ||
        std::min(o.Y1, o.Y2) > bottom)
      continue;
    const double d = ObjectDistance(o, x, y);
    // Kinds without a distance are never hit; on equal distances the topmost stays.
    if (d < 0 || (best >= 0 && d >= bestDistance)) continue;
    best = h;
    bestDistance = d;
  }
  // The tolerance is given in view pixels and is converted to bitmap pixels. Example: tolerance 4
  // at zoom 200 allows 2. A negative tolerance removes the limit.
  if (best >= 0 && ObjHitTolerance >= 0 && bestDistance > ObjHitTolerance * (100.0 / ZoomX())) best = -3;
  if (distance) *distance = best >= 0 ? bestDistance : -1;
  return best;
}

// --- Grips

int32_t TRoradIrVect::FindGrip(int32_t x, int32_t y, int32_t& grip) {
  const int32_t g = ObjGripSize;
  auto on = [&](int32_t gx, int32_t gy) { return x >= gx - g && x < gx + g && y >= gy - g && y < gy + g; };
  const int32_t ex = ExtentX(), ey = ExtentY();
  const std::vector<int32_t>& selection = Selection();
  for (size_t i = 0; i < selection.size(); ++i) {
    const TVectObject& o = *GetObject(selection[i]);
    const int32_t x1 = BitmapToViewX(o.X1), y1 = BitmapToViewY(o.Y1);
    const int32_t x2 = BitmapToViewX(o.X2), y2 = BitmapToViewY(o.Y2);
    // Objects whose view box lies wholly outside the control's extent are skipped.
    if (std::max(x1, x2) < 0 || std::min(x1, x2) >= ex || std::max(y1, y2) < 0 || std::min(y1, y2) >= ey) continue;
    const int32_t xm = (x1 + x2) / 2, ym = (y1 + y2) / 2;
    int32_t found = 0;
    if (on(x1, y1)) found = 1;
    else if (on(x2, y2)) found = 2;
    else if (!ObjCenterGrip) {
      // Without a centre grip, a point on the object itself, less than one bitmap pixel away,
      // counts as the body.
      const double d = ObjectDistance(o, ViewToBitmapX(x), ViewToBitmapY(y));
      if (d >= 0 && d < 1) found = 3;
    } else if (on(xm, ym)) {
      found = 3;
    }
    if (!IsLineKind(o.Kind)) {
      const TPoint sides[6] = {{x2, y1}, {x1, y2}, {x1, ym}, {x2, ym}, {xm, y1}, {xm, y2}};
      for (int32_t k = 0; k < 6; ++k)
        if (on(sides[k].X, sides[k].Y)) {
          found = 4 + k;
          break;
        }
    }
    if (o.Kind == vokAngle) {
      for (int32_t k = 0; k < 3; ++k) {
        const TPoint& p = o.AnglePoints[k];
        if (p.X != -1000000 && on(BitmapToViewX(p.X), BitmapToViewY(p.Y))) {
          found = 10 + k;
          break;
        }
      }
    }
    if (o.Kind == vokLabelLine) {
      const TRect& r = o.LabelRect;
      const int32_t bx = ViewToBitmapX(x), by = ViewToBitmapY(y);
      // Clicking inside a label line's label rectangle takes its end grip. A rectangle with no
      // width never matches.
      if (bx >= r.Left && bx <= r.Right && by >= r.Top && by <= r.Bottom && r.Right > r.Left) found = 2;
    }
    if (found != 0 && !(o.Style & vosSizeable)) found = 3;
    if (found != 0) {
      grip = found;
      return static_cast<int32_t>(i);
    }
  }
  grip = 0;
  return -4;
}

// --- Selecting

void TRoradIrVect::SelectAt(bool shift, int32_t x, int32_t y, bool deferred) {
  const int32_t h = FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), true);
  if (h < 0) {
    if (!shift) UnselectAll();
    return;
  }
  const bool selected = IsSelected(h);
  if (selected && SelectOnMouseDown && deferred) {
    deferredSelect_ = true;
    return;
  }
  if (!selected) {
    if (!shift) UnselectAll();
    AddToSelection(h);
    DoUserSelectObject(h);
  } else if (shift) {
    DoUserDeselectObject(h);
    RemoveFromSelection(h);
  } else {
    const std::vector<int32_t> others = Selection();
    for (int32_t other : others)
      if (other != h) DoUserDeselectObject(other);
    UnselectAll();
    AddToSelection(h);
  }
  Update();
}

// Adds the objects whose bounds lie wholly inside the rectangle, given with its corners in either
// order. The current selection is kept.
void TRoradIrVect::SelectInRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t l = std::min(left, right), r = std::max(left, right);
  const int32_t t = std::min(top, bottom), b = std::max(top, bottom);
  for (int32_t i = 0; i < ObjectsCount(); ++i) {
    const int32_t h = GetObjFromIndex(i);
    const TVectObject& o = *GetObject(h);
    if (std::min(o.X1, o.X2) >= l && std::max(o.X1, o.X2) <= r && std::min(o.Y1, o.Y2) >= t &&
        std::max(o.Y1, o.Y2) <= b && !IsSelected(h))
      AddToSelection(h, false);
  }
}

// Returns the handle only when exactly one object is selected and it is a polyline; otherwise
// returns -1.
int32_t TRoradIrVect::EditedPolyline() {
  if (Selection().size() != 1) return -1;
  const int32_t h = Selection().front();
  const TVectObject* o = GetObject(h);
  return o && o->Kind == vokPolyline ? h : -1;
}
