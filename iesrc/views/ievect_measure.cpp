// The measure hint: the dragged length, or the area or perimeter of the base view's polygon
// selection, in the measure unit, drawn in a box on the client area over pixels it keeps.
#include "iesrc/views/ievect.h"

#include <cmath>
#include <cstdlib>

#include "iesrc/core/hyieutils_mask.h"
#include "iesrc/core/hyieutils_viewgeom.h"
#include "platform/rtl/Formats.h"

namespace {

// Computes a measurement in the measure unit and shows it in a hint box on the view canvas.
// ShowMeasureHint picks the measure by the active tool: area and perimeter read the selection
// polygon, whose outline may hold several polygons split by separator points, and otherwise the
// drag from the press point is measured. The box saves the pixels it covers and HideMeasureHint
// puts them back; after a repaint those pixels are outdated, so ReshowMeasureHint drops them
// before showing again. kLastPosition tells ShowMeasureHint to reuse the last hint position.
constexpr int32_t kLastPosition = -1000000;

// Calls f(first, end, closedBySeparator) for each polygon of a selection outline.
template <class F>
void ForEachPolygon(const std::vector<TPoint>& points, F f) {
  // Separator points are left out of every range, and two adjacent separators give an empty range;
  // a trailing run with no separator after it is reported with closedBySeparator false, and an
  // empty trailing run is not reported.
  size_t first = 0;
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].X == SelectionSeparator) {
      f(first, i, true);
      first = i + 1;
    }
  if (first < points.size()) f(first, points.size(), false);
}

}  // namespace

double TRoradIrVect::MeasureArea() {
  // The area of one pixel in the squared unit; both the polygon and the mask results are pixel
  // areas scaled by it.
  const double unit = UnitPerPixelX() * UnitPerPixelY();
  const SelectionPolygon* p = GetSelectionPolygon();
  if (p && p->Count() > 2) {
    const std::vector<TPoint>& pts = p->Points;
    double sum = 0;
    // Each polygon counts by its own size: opposite windings must not cancel.
    ForEachPolygon(pts, [&](size_t first, size_t end, bool) {
      double twice = 0;
      for (size_t i = first; i < end; ++i) {
        const TPoint& a = pts[i];
        const TPoint& b = pts[i + 1 < end ? i + 1 : first];
        // Shoelace sum giving twice the signed area, with the last point paired with the first.
        // Square (0,0),(2,0),(2,2),(0,2): only the (2,2) to (0,2) edge adds (-2)*4 = -8, so the
        // area is 4.
        twice += (static_cast<double>(b.X) - a.X) * (static_cast<double>(b.Y) + a.Y);
      }
      sum += std::abs(twice) / 2;
    });
    return sum * unit;
  }
  // With no polygon of three or more points, the area is the count of set pixels inside the mask's
  // inclusive bounds; a mask that is not 1 bit per pixel gives 0.
  TIEMask* mask = SelectionMask();
  if (!mask || mask->IsEmpty() || mask->BitsPerPixel() != 1) return 0;
  int64_t count = 0;
  for (int32_t y = mask->Y1; y <= mask->Y2; ++y)
    for (int32_t x = mask->X1; x <= mask->X2; ++x) count += mask->GetPixel(x, y) != 0;
  return static_cast<double>(count) * unit;
}

double TRoradIrVect::MeasurePerimeter() {
  const SelectionPolygon* p = GetSelectionPolygon();
  if (!p || p->Count() < 2) return 0;
  const std::vector<TPoint>& pts = p->Points;
  auto segment = [this](TPoint a, TPoint b) {
    const double dx = (static_cast<double>(b.X) - a.X) * UnitPerPixelX();
    const double dy = (static_cast<double>(b.Y) - a.Y) * UnitPerPixelY();
    return std::sqrt(dx * dx + dy * dy);
  };
  double sum = 0;
  ForEachPolygon(pts, [&](size_t first, size_t end, bool separated) {
    if (first == end) return;
    for (size_t i = first + 1; i < end; ++i) sum += segment(pts[i - 1], pts[i]);
    // A polygon ended by a separator is closed. The last one closes only when not being drawn and
    // holding three or more points, so a two-point line is not counted twice; while drawing it may
    // instead add a live segment to the mouse, converted from view to bitmap coordinates.
    if (separated) {
      sum += segment(pts[end - 1], pts[first]);
    } else if (!PolygonDrawing()) {
      if (end - first > 2) sum += segment(pts[end - 1], pts[first]);
    } else if (MeasureLiveSegment) {
      const TPoint mouse = LastMousePosition();
      sum += segment(pts[end - 1], TPoint{ViewToBitmapX(mouse.X), ViewToBitmapY(mouse.Y)});
    }
  });
  return sum;
}

// Takes x, y and the press point in view pixels and divides by the zoom percentage to get bitmap
// pixels. Press (10,10), now (13,14) at zoom 100 with one unit per pixel: dx 4, dy 5, length about
// 6.40.
double TRoradIrVect::DragLength(int32_t x, int32_t y) {
  // Both end pixels count, whichever way the drag went.
  const double dx = (std::abs(static_cast<double>(x) - pressPoint_.X) + 1) * UnitPerPixelX() * (100.0 / ZoomX());
  const double dy = (std::abs(static_cast<double>(y) - pressPoint_.Y) + 1) * UnitPerPixelY() * (100.0 / ZoomY());
  return std::sqrt(dx * dx + dy * dy);
}

void TRoradIrVect::ShowMeasureHint(int32_t x, int32_t y) {
  if (!measureHintOn_) return;
  // The sentinel reuses the last position, which ReshowMeasureHint relies on; negative positions
  // are clamped to 0.
  if (x == kLastPosition || y == kLastPosition) x = hintPos_.X, y = hintPos_.Y;
  x = std::max(x, 0);
  y = std::max(y, 0);
  hintPos_ = TPoint{x, y};
  std::string unit = IEUnitNames[mUnit_];
  double value;
  if (vectTools_.Contains(vtArea)) {
    value = MeasureArea();
    unit += "\xC2\xB2";
  } else if (vectTools_.Contains(vtPerimeter)) {
    value = MeasurePerimeter();
  } else {
    value = DragLength(x, y);
  }
  // A zero measure shows the previous value instead, so the hint keeps its last reading.
  if (value == 0) value = lastMeasure_;
  lastMeasure_ = value;
  const std::string text = FloatToStrF(value, ffFixed, FloatPrecision, FloatDigits) + " " + unit;
  if (OnMeasureHint) OnMeasureHint(this, text, value);
  // The old box is restored before the new one saves its pixels, or the saved pixels would contain
  // the old box.
  HideMeasureHint();
  // DrawHintBox may move the box to fit the viewport and returns where it drew it, which
  // HideMeasureHint needs later.
  int32_t bx = x, by = y;
  DrawHintBox(GetViewCanvas(this), bx, by, text, &hintFont_, &hintBrush_, &hintSaved_, viewport()->width(),
              viewport()->height(), MeasureHintBorder1, MeasureHintBorder2);
  hintAt_ = TPoint{bx, by};
}

void TRoradIrVect::HideMeasureHint() {
  // A 1x1 saved bitmap marks that nothing is saved.
  if (hintSaved_.Width() > 1) GetViewCanvas(this)->Draw(hintAt_.X, hintAt_.Y, &hintSaved_);
  hintSaved_.SetSize(1, 1);
}

void TRoradIrVect::ReshowMeasureHint() {
  // A paint has put new pixels under the box: the kept ones are stale.
  hintSaved_.SetSize(1, 1);
  ShowMeasureHint(kLastPosition, kLastPosition);
}
