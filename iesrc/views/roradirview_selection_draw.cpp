// Drawing the selections of the image view: marching-ants outlines, the timed mask border, the
// grips, and the mask overlays of the back buffer.
#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <cstdlib>

#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/roradirview.h"

namespace {

// Uses TRoradIrView::TickCount when one is set; otherwise a QElapsedTimer is started on the first
// call and its elapsed time is returned cut to 32 bits. DrawSelectionRecords only ever subtracts
// two readings, so the wrap does not matter there.
uint32_t Milliseconds() {
  if (TRoradIrView::TickCount) return TRoradIrView::TickCount();
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return static_cast<uint32_t>(clock.elapsed());
}

// Visits the pixels of a line from (x1, y1) to (x2, y2), the end point left out.
template <typename F>
void LineDDA(int32_t x1, int32_t y1, int32_t x2, int32_t y2, F&& pixel) {
  // The differences are taken in 64 bits so that endpoints at opposite ends of the int32 range
  // cannot overflow. n is the longer axis, so each step moves one pixel along it. When start and
  // end are the same, n is 0 and nothing is visited.
  const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
  const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
  for (int64_t i = 0; i < n; ++i) {
    // Rounded to the nearest pixel, halves away from the start.
    const int64_t x = x1 + (2 * dx * i + (dx >= 0 ? n : -n)) / (2 * n);
    // Same rounding for y. For (0,0) to (3,1), n is 3. For i = 0..2, x is (6i+3)/6 = 0, 1, 2 and y
    // is (2i+3)/6 = 0, 0, 1.
    const int64_t y = y1 + (2 * dy * i + (dy >= 0 ? n : -n)) / (2 * n);
    pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
  }
}

}  // namespace

void TRoradIrView::FireSelectionEvent(const TNotifyEvent& event) {
  if (!event) return;
  // Handlers see the selection base as the user set it, not the mouse's client coordinates.
  const TIESelectionBase working = SelectionBase;
  if (mouseHandling_ > 0) SelectionBase = userSelectionBase_;
  event(static_cast<TComponent*>(this));
  // The working base is restored unconditionally, so a handler that changes SelectionBase during
  // mouse handling has its change overwritten.
  if (mouseHandling_ > 0) SelectionBase = working;
}

// Same base swap as FireSelectionEvent, but the layer notification is always sent, since there is
// no handler to test.
void TRoradIrView::NotifyLayer(TIELayerEvent event) {
  const TIESelectionBase working = SelectionBase;
  if (mouseHandling_ > 0) SelectionBase = userSelectionBase_;
  LayerNotify(currentLayer_, event);
  if (mouseHandling_ > 0) SelectionBase = working;
}

// zoom is passed by reference so the handler can change the value the caller goes on to use.
void TRoradIrView::FireZoomEvent(const TIEZoomEvent& event, double& zoom) {
  if (!event) return;
  const TIESelectionBase working = SelectionBase;
  if (mouseHandling_ > 0) SelectionBase = userSelectionBase_;
  event(static_cast<TComponent*>(this), zoom);
  if (mouseHandling_ > 0) SelectionBase = working;
}

// DashCounter cycles through 0..7 and lives in the polygon, so the pattern carries on from one
// segment into the next. Values 0–3 paint Color1 and 4–7 paint Color2, which gives four-pixel
// dashes.
void TRoradIrView::DrawDashLine(SelectionPolygon* p, TCanvas* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  LineDDA(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
    canvas->SetPixels(x, y, p->DashCounter <= 3 ? p->Color1 : p->Color2);
    if (++p->DashCounter > 7) p->DashCounter = 0;
  });
}

void TRoradIrView::DrawOutline(int32_t index, SelectionPolygon* p, TCanvas* canvas) {
  canvas->Pen()->SetMode(pmCopy);
  TIELayer* layer = layers_[currentLayer_];
  // Starting the dash at Phase lets the timer's phase step shift the pattern, which makes the ants
  // march.
  p->DashCounter = p->Phase;
  auto fire = [&](int32_t i, TPoint end) {
    if (OnDrawPolygon) OnDrawPolygon(static_cast<TComponent*>(this), index, i, canvas, end);
  };
  if (p->IsRectangle()) {
    const int32_t x1 = LayerToViewX(layer, p->Points[0].X), y1 = LayerToViewY(layer, p->Points[0].Y);
    // Points[2] is the corner opposite Points[0]. The far side is drawn one view pixel before its
    // converted position.
    const int32_t x2 = LayerToViewX(layer, p->Points[2].X) - 1, y2 = LayerToViewY(layer, p->Points[2].Y) - 1;
    // Only the first polygon records selViewRect_, restarts each side at dash 0 (so its Phase is
    // overridden) and may draw the grid.
    const bool own = index == 0;
    if (own) selViewRect_ = TRect{x1, y1, x2, y2};
    const TPoint corners[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    // The side number reported to OnDrawPolygon for each edge: top 1, right 2, bottom 3, left 0.
    const int32_t sideNumber[4] = {1, 2, 3, 0};
    for (int i = 0; i < 4; ++i) {
      if (own) p->DashCounter = 0;
      const TPoint a = corners[i], b = corners[(i + 1) % 4];
      DrawDashLine(p, canvas, a.X, a.Y, b.X, b.Y);
      fire(sideNumber[i], b);
    }
    if (own && (rectDrawing_ || outlineMove_)) DrawSelectionGrid(x1, y1, x2, y2);
    return;
  }
  // Points may hold several polygons, separated by entries whose X is SelectionSeparator. start is
  // the index of the current polygon's first point.
  const int32_t n = p->Count();
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TPoint& q = p->Points[i];
    if (q.X == SelectionSeparator) {
      start = i + 1;
      continue;
    }
    const bool lastOfPolygon = i + 1 >= n || p->Points[i + 1].X == SelectionSeparator;
    const int32_t ax = LayerToViewX(layer, q.X), ay = LayerToViewY(layer, q.Y);
    // A point that is not last draws to the next point. A last point closes back to start only if
    // its polygon has at least two points and is not the trailing polygon while polyDrawing_ is
    // set. The closing edge is reported with the index of the last point.
    if (!lastOfPolygon) {
      const TPoint& r = p->Points[i + 1];
      const TPoint end{LayerToViewX(layer, r.X), LayerToViewY(layer, r.Y)};
      DrawDashLine(p, canvas, ax, ay, end.X, end.Y);
      fire(i, end);
    } else if (i > start && (i + 1 < n || !polyDrawing_)) {
      // Each finished polygon closes back to its first point.
      const TPoint& r = p->Points[start];
      const TPoint end{LayerToViewX(layer, r.X), LayerToViewY(layer, r.Y)};
      DrawDashLine(p, canvas, ax, ay, end.X, end.Y);
      fire(i, end);
    }
  }
}

// Reads at[0..3], so it relies on the caller's IsRectangle check. Each grip is a square or ellipse
// reaching Size pixels from its centre: a rectangle when Shape is 0, an ellipse otherwise.
void TRoradIrView::DrawGrips(SelectionPolygon* p, TCanvas* canvas) {
  TIELayer* layer = layers_[currentLayer_];
  TIECanvas gc(canvas, true, true);
  gc.Pen()->SetColor(SelectionGrip.PenColor);
  gc.Brush()->SetColor(SelectionGrip.BrushColor);
  gc.Brush()->SetStyle(SelectionGrip.BrushStyle);
  const int32_t s = SelectionGrip.Size;
  std::vector<TPoint> at;
  for (const TPoint& q : p->Points) at.push_back(TPoint{LayerToViewX(layer, q.X), LayerToViewY(layer, q.Y)});
  const int32_t minX = std::min({at[0].X, at[1].X, at[2].X, at[3].X});
  const int32_t maxX = std::max({at[0].X, at[1].X, at[2].X, at[3].X});
  const int32_t minY = std::min({at[0].Y, at[1].Y, at[2].Y, at[3].Y});
  const int32_t maxY = std::max({at[0].Y, at[1].Y, at[2].Y, at[3].Y});
  if (SelectionGrip.CenterGrips) {
    for (int i = 0; i < 4; ++i) {
      const TPoint a = at[static_cast<size_t>(i)], b = at[static_cast<size_t>((i + 1) % 4)];
      // Side midpoints use integer halving: corners at x = 10 and 21 give a grip at x = 15.
      at.push_back(TPoint{(a.X + b.X) / 2, (a.Y + b.Y) / 2});
    }
  }
  for (const TPoint& c : at) {
    if (SelectionGrip.Shape == 0) {
      gc.Rectangle(c.X - s, c.Y - s, c.X + s, c.Y + s);
    } else {
      gc.Ellipse(c.X - s, c.Y - s, c.X + s, c.Y + s);
    }
  }
  DrawSelectionGrid(minX, minY, maxX, maxY);
}

// Returns whether any visible polygon is animated. On timer calls, outside a drag or a move, each
// animated polygon steps its Phase through 0..9, and maskPhase_ steps once per animated polygon.
bool TRoradIrView::DrawSelectionRecords(bool fromTimer) {
  bool animating = false;
  TCanvas* canvas = FrontBitmap()->Canvas();
  const bool dragging = DragInProgress() || selMoving_ >= 0;
  for (size_t i = 0; i < polygons_.size(); ++i) {
    SelectionPolygon* p = polygons_[i].get();
    if (!p->Visible) continue;
    if (p->Animated) {
      animating = true;
      if (fromTimer && !dragging) {
        p->Phase = p->Phase >= 9 ? 0 : p->Phase + 1;
        maskPhase_ = maskPhase_ >= 9 ? 0 : maskPhase_ + 1;
      }
    }
    // This skip comes after the phase step, so the animation keeps counting while painting is
    // suspended, while auto-scrolling, or while the front bitmap is empty.
    if (paintSuspended_ > 0 || autoScrolling_ || FrontBitmap()->Width() == 0 || FrontBitmap()->Height() == 0) continue;
    if (p->Sizeable && p->IsRectangle() && !rectDrawing_ && selMoving_ < 0 && !outlineMove_) DrawGrips(p, canvas);
    // With a non-empty mask, the first polygon shows the mask border instead of its outline,
    // except during a drag or an outline move.
    if (i == 0 && !mask_->IsEmpty() && !DragInProgress() && !outlineMove_) {
      // outlineCounter_ is set by StartDelayCounters on zoom and scroll. While it is above 0, no
      // border is drawn.
      if (SkipOutlineWhileScrolling && outlineCounter_ > 0) continue;
      const std::array<int32_t, 8>& g = layers_[currentLayer_]->DrawGeometry;
      const uint32_t t0 = Milliseconds();
      mask_->DrawBorder(canvas, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], maskPhase_, maskColor1_, maskColor2_,
                        &maskDrawnRect_);
      // Unsigned subtraction still gives the right duration across a wrap of the 32-bit clock.
      const uint32_t elapsed = Milliseconds() - t0;
      if (SelectionTimerSizing < 0 && (hasOwner_ || parentWidget()) && selectionTimer_) {
        // The timer interval is five times the border's drawing time, with a floor of 210 ms: 60
        // ms gives 300 ms, and 30 ms gives 150, which is raised to 210.
        selectionTimer_->setInterval(std::max<int32_t>(210, static_cast<int32_t>(elapsed * 100.0 / 20)));
      }
      continue;
    }
    DrawOutline(static_cast<int32_t>(i), p, canvas);
  }
  // A single viewport update covers all polygons, and it is issued even when every polygon was
  // skipped.
  viewport()->update();
  return animating;
}

void TRoradIrView::DrawSelectionOverlays(TIEBitmap* bitmap) {
  SelectionPolygon* p = GetSelectionPolygon();
  // Nothing is drawn without an enabled, visible polygon and a non-empty mask. Each option is a
  // bit of selectionOptions_, and both may apply, with the inverted fill first.
  if (!SelectionDrawingEnabled || !p || !p->Visible || mask_->IsEmpty()) return;
  const std::array<int32_t, 8>& g = layers_[currentLayer_]->DrawGeometry;
  TBitmap* target = bitmap->GetVclBitmap();
  if (!target) return;
  if ((selectionOptions_ >> iesoFilled) & 1u) {
    mask_->DrawInverted(target->Canvas(), g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
  }
  if ((selectionOptions_ >> iesoMarkOuter) & 1u) {
    mask_->DrawOutsideChecker(target, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
  }
}
