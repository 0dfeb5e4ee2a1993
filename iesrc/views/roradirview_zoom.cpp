// Zoom, view origin, the zoom tables and the conversions between view and bitmap coordinates.
#include <algorithm>
#include <cmath>
#include <limits>

#include "iesrc/views/hyieutils_dialogs.h"
#include "iesrc/views/roradirview.h"
#include "iesrc/views/roradirview_private.h"

namespace {

// Halves to even, as the rest of the library rounds.

int32_t At(const std::vector<int32_t>& table, int64_t index, bool& ok) {
  ok = index >= 0 && index < static_cast<int64_t>(table.size());
  return ok ? table[static_cast<size_t>(index)] : 0;
}

// One axis above 100 %: the column under the origin, the view pixels drawn from there (up to the
// picture's last view pixel `span`, at most `drawn`) and the columns they touch.
void AboveFullSize(int32_t origin, double iz, int32_t size, int32_t drawn, int32_t span, int32_t& first,
                   int32_t& visible, int32_t& dest) {
  const int32_t last = std::max(size - 1, 0);
  first = std::clamp(Trunc32(origin * iz), 0, last);
  dest = std::clamp(span - origin, 0, drawn);
  if (dest < 1) {
    visible = 0;
    return;
  }
  visible = std::clamp(Trunc32((int64_t{origin} + dest - 1) * iz), first, last) - first + 1;
}

}  // namespace

int32_t TRoradIrView::ExtentX() {
  if (OffScreenPaint) return width();
  if (HasParentWindow()) return viewport()->width();
  return 50;
}

int32_t TRoradIrView::ExtentY() {
  if (OffScreenPaint) return height();
  if (HasParentWindow()) return viewport()->height();
  return 50;
}

void TRoradIrView::SetFactors() {
  zx_ = zoomX_ / 100;
  zy_ = zoomY_ / 100;
  izx_ = 100 / zoomX_;
  izy_ = 100 / zoomY_;
}

bool TRoradIrView::ZoomFits(double zoomX, double zoomY) {
  // The tables hold the zoomed size plus a client extent; both must stay well inside 32 bits.
  constexpr double kLimit = 1 << 30;
  const double w = std::nearbyint(imageWidth_ * zoomX / 100) + ExtentX() + 2;
  const double h = std::nearbyint(imageHeight_ * zoomY / 100) + ExtentY() + 2;
  return std::isfinite(w) && std::isfinite(h) && w < kLimit && h < kLimit;
}

void TRoradIrView::StartDelayCounters() {
  if (DelayZoomFilter && zoomFilter_ != rfNone && (zoomX_ != 100 || zoomY_ != 100)) noFilterCounter_ = noFilterStart_;
  outlineCounter_ = outlineStart_;
}

void TRoradIrView::SetZoom(double z) {
  ViewChanging(2, z);
  if (!(z > 0) || (z == zoomX_ && z == zoomY_)) return;
  if (!ZoomFits(z, z)) return;
  StartDelayCounters();
  SuspendPaint();
  ApplyZoom(z);
  ZoomApplied();
}

void TRoradIrView::ZoomApplied() {
  // The first Update may show or hide a bar and so change the client size.
  Update();
  Update();
  UpdateVisibleRect();
  BuildZoomTables();
  ResumePaintQuietly();
  Paint();
  ViewChanged(1);
}

void TRoradIrView::SetZoomX(double z) {
  ViewChanging(2, z);
  if (!(z > 0) || z == zoomX_ || !ZoomFits(z, zoomY_)) return;
  if (DelayZoomFilter && zoomFilter_ != rfNone && zoomX_ != 100) noFilterCounter_ = noFilterStart_;
  outlineCounter_ = outlineStart_;
  SuspendPaint();
  ApplyZoomX(z);
  ZoomApplied();
}

void TRoradIrView::SetZoomY(double z) {
  ViewChanging(2, z);
  if (!(z > 0) || z == zoomY_ || !ZoomFits(zoomX_, z)) return;
  if (DelayZoomFilter && zoomFilter_ != rfNone && zoomY_ != 100) noFilterCounter_ = noFilterStart_;
  outlineCounter_ = outlineStart_;
  SuspendPaint();
  ApplyZoomY(z);
  ZoomApplied();
}

void TRoradIrView::ApplyZoom(double z) {
  const int32_t bx = ExtentX() / 2, by = ExtentY() / 2;
  const double dx = std::nearbyint((bx + viewX_ - offsetX_) * izx_);
  const double dy = std::nearbyint((by + viewY_ - offsetY_) * izy_);
  const int32_t newX = Trunc32(dx * z / 100 - bx), newY = Trunc32(dy * z / 100 - by);
  zoomX_ = zoomY_ = z;
  SetFactors();
  int32_t maxX = 0, maxY = 0;
  MaxViewOrigin(maxX, maxY);
  viewX_ = std::clamp(newX, 0, maxX);
  viewY_ = std::clamp(newY, 0, maxY);
}

void TRoradIrView::ApplyZoomX(double z) {
  const int32_t bx = ExtentX() / 2;
  const double dx = std::nearbyint((bx + viewX_ - offsetX_) * izx_);
  const int32_t newX = Trunc32(dx * z / 100 - bx);
  zoomX_ = z;
  SetFactors();
  int32_t maxX = 0, maxY = 0;
  MaxViewOrigin(maxX, maxY);
  viewX_ = std::clamp(newX, 0, maxX);
}

void TRoradIrView::ApplyZoomY(double z) {
  const int32_t by = ExtentY() / 2;
  const double dy = std::nearbyint((by + viewY_ - offsetY_) * izy_);
  const int32_t newY = Trunc32(dy * z / 100 - by);
  zoomY_ = z;
  SetFactors();
  int32_t maxX = 0, maxY = 0;
  MaxViewOrigin(maxX, maxY);
  viewY_ = std::clamp(newY, 0, maxY);
}

void TRoradIrView::SetViewOrigin(int32_t x, int32_t y) {
  ViewChanging(0, x);
  ViewChanging(1, y);
  MoveOrigin(x, y);
}

void TRoradIrView::SetViewX(int32_t x) {
  ViewChanging(0, x);
  MoveOrigin(x, viewY_);
}

void TRoradIrView::SetViewY(int32_t y) {
  ViewChanging(1, y);
  MoveOrigin(viewX_, y);
}

void TRoradIrView::MoveOrigin(int32_t x, int32_t y) {
  if (x == viewX_ && y == viewY_) return;
  int32_t maxX = 0, maxY = 0;
  MaxViewOrigin(maxX, maxY);
  x = std::clamp(x, 0, maxX);
  y = std::clamp(y, 0, maxY);
  if (x == viewX_ && y == viewY_) return;
  viewX_ = x;
  viewY_ = y;
  StartDelayCounters();
  backBufferDirty_ = true;
  fullRepaint_ = true;
  Paint();
  ViewChanged(0);
  if (!mask_->IsEmpty()) DrawSelection();
  if (hBarShown_) SetScrollPosEx(this, SB_HORZ, Trunc32(viewX_ / hScrollRatio_), true, flatScrollBars_);
  if (vBarShown_) SetScrollPosEx(this, SB_VERT, Trunc32(viewY_ / vScrollRatio_), true, flatScrollBars_);
}

void TRoradIrView::MaxViewOrigin(int32_t& maxX, int32_t& maxY) {
  maxX = maxY = 0;
  // The range ends where the last column and row reach the client area's edge, never past it:
  // a longer range repeats them.
  const int32_t a = ZoomedSpanX(zoomX_), b = ZoomedSpanY(zoomY_);
  if (a < 1 || b < 1) return;
  const int32_t ex = ExtentX(), ey = ExtentY();
  maxX = std::max(a - ex, 0);
  if (maxX > 0 && ViewToBitmapX(maxX) == 0) maxX = 0;
  maxY = std::max(b - ey, 0);
  if (maxY > 0 && ViewToBitmapY(maxY) == 0) maxY = 0;
  // Bars that the zoom no longer needs may still be on screen: the client area they leave is the
  // one to measure against. A view without a window has no bars and measures the control.
  if (!OffScreenPaint && !HasParentWindow()) {
    if (zoomX_ != zoomY_) {
      if (width() >= a) maxX = 0;
      if (height() >= b) maxY = 0;
    } else if (width() >= a && height() >= b) {
      maxX = maxY = 0;
    }
    return;
  }
  int32_t cw = 0, ch = 0;
  ClientExtentFor(a, b, cw, ch);
  if (a <= cw) maxX = 0;
  if (b <= ch) maxY = 0;
}

void TRoradIrView::ComputeZoomedExtent() {
  zoomedWidth_ = Round32(imageWidth_ * zx_);
  zoomedHeight_ = Round32(imageHeight_ * zy_);
  offsetX_ = offsetY_ = 0;
  const int32_t ex = ExtentX(), ey = ExtentY();
  drawnWidth_ = std::min(zoomedWidth_, ex);
  drawnHeight_ = std::min(zoomedHeight_, ey);
  if (center_) {
    if (drawnWidth_ < ex) offsetX_ = (ex - drawnWidth_) / 2;
    if (drawnHeight_ < ey) offsetY_ = (ey - drawnHeight_) / 2;
  }
}

void TRoradIrView::UpdateVisibleRect() {
  firstBitmapX_ = firstBitmapY_ = visibleBitmapWidth_ = visibleBitmapHeight_ = 0;
  if (zoomedWidth_ != 0) {
    const double d = static_cast<double>(imageWidth_) / zoomedWidth_;
    firstBitmapX_ = Round32(SnapX(viewX_) * d);
    visibleBitmapWidth_ = Round32(d * drawnWidth_);
    if (firstBitmapX_ + visibleBitmapWidth_ > imageWidth_) --visibleBitmapWidth_;
  }
  if (zoomedHeight_ != 0) {
    const double d = static_cast<double>(imageHeight_) / zoomedHeight_;
    firstBitmapY_ = Round32(SnapY(viewY_) * d);
    visibleBitmapHeight_ = Round32(d * drawnHeight_);
    if (firstBitmapY_ + visibleBitmapHeight_ > imageHeight_) --visibleBitmapHeight_;
  }
  // At the end of the range the origin may fall inside a column, which is then shown from there:
  // the client area ends with the picture's last view pixel, counted as the zoom tables map them.
  if (AtRangeEndX()) {
    AboveFullSize(viewX_, izx_, imageWidth_, drawnWidth_, ZoomedSpanX(zoomX_), firstBitmapX_, visibleBitmapWidth_,
                  destWidth_);
  } else if (zoomX_ > 100) {
    destWidth_ = Trunc32(visibleBitmapWidth_ * zx_);
    if (destWidth_ < drawnWidth_ && firstBitmapX_ + visibleBitmapWidth_ + 1 <= imageWidth_) {
      ++visibleBitmapWidth_;
      destWidth_ = Trunc32(visibleBitmapWidth_ * zx_);
    }
  } else {
    destWidth_ = drawnWidth_;
  }
  if (AtRangeEndY()) {
    AboveFullSize(viewY_, izy_, imageHeight_, drawnHeight_, ZoomedSpanY(zoomY_), firstBitmapY_, visibleBitmapHeight_,
                  destHeight_);
  } else if (zoomY_ > 100) {
    destHeight_ = Trunc32(visibleBitmapHeight_ * zy_);
    if (destHeight_ < drawnHeight_ && firstBitmapY_ + visibleBitmapHeight_ + 1 <= imageHeight_) {
      ++visibleBitmapHeight_;
      destHeight_ = Trunc32(visibleBitmapHeight_ * zy_);
    }
  } else {
    destHeight_ = drawnHeight_;
  }
}

bool TRoradIrView::AtRangeEndX() {
  return zoomX_ > 100 && viewX_ > 0 && int64_t{viewX_} + ExtentX() >= ZoomedSpanX(zoomX_);
}

bool TRoradIrView::AtRangeEndY() {
  return zoomY_ > 100 && viewY_ > 0 && int64_t{viewY_} + ExtentY() >= ZoomedSpanY(zoomY_);
}

// The first view column of the bitmap column under v.
int32_t TRoradIrView::SnapX(int32_t v) {
  if (v < 0) v = 0;
  if (v < zoomedWidth_) {
    bool ok = false;
    const int32_t b = At(tables_.viewToBitmapX, v, ok);
    if (ok) {
      const int32_t s = At(tables_.bitmapToViewX, b, ok);
      if (ok) return s;
    }
  }
  return v;
}

int32_t TRoradIrView::SnapY(int32_t v) {
  if (v < 0) v = 0;
  if (v < zoomedHeight_) {
    bool ok = false;
    const int32_t b = At(tables_.viewToBitmapY, v, ok);
    if (ok) {
      const int32_t s = At(tables_.bitmapToViewY, b, ok);
      if (ok) return s;
    }
  }
  return v;
}

namespace {

// One axis of the tables: view-to-bitmap (j + 2 entries) and bitmap-to-view (k + 2 entries).
void BuildAxis(std::vector<int32_t>& viewToBitmap, std::vector<int32_t>& bitmapToView, double zoom, double z,
               double iz, int32_t zoomed, int32_t dest, int32_t imageSize) {
  const int64_t j = int64_t{zoomed} + dest;
  const int64_t k = static_cast<int64_t>((j + 1) * iz);
  viewToBitmap.assign(static_cast<size_t>(j + 2), 0);
  bitmapToView.assign(static_cast<size_t>(k + 2), 0);
  const int32_t last = std::max(imageSize - 1, 0);
  // Descending, so that each entry ends up with the smallest index that maps to it.
  if (zoom > 100) {
    for (int64_t v = j; v >= 0; --v) {
      const int64_t b = static_cast<int64_t>(v * iz);
      if (b >= 0 && b < static_cast<int64_t>(bitmapToView.size())) bitmapToView[static_cast<size_t>(b)] = static_cast<int32_t>(v);
      viewToBitmap[static_cast<size_t>(v)] = static_cast<int32_t>(std::min<int64_t>(b, last));
    }
  } else {
    for (int64_t b = k; b >= 0; --b) {
      const int64_t v = static_cast<int64_t>(b * z);
      bitmapToView[static_cast<size_t>(b)] = static_cast<int32_t>(v);
      if (v >= 0 && v < static_cast<int64_t>(viewToBitmap.size())) {
        viewToBitmap[static_cast<size_t>(v)] = static_cast<int32_t>(std::min<int64_t>(b, last));
      }
    }
  }
}

}  // namespace

void TRoradIrView::BuildZoomTables() {
  const double key[6] = {zoomX_, zoomY_, static_cast<double>(destWidth_), static_cast<double>(destHeight_),
                         static_cast<double>(imageWidth_), static_cast<double>(imageHeight_)};
  if (!std::equal(std::begin(key), std::end(key), std::begin(tableKey_))) {
    tables_ = ZoomTables{};
    if (destWidth_ > 0 && destHeight_ > 0 && current_->Width() > 0 && current_->Height() > 0) {
      BuildAxis(tables_.viewToBitmapX, tables_.bitmapToViewX, zoomX_, zx_, izx_, zoomedWidth_, destWidth_, imageWidth_);
      BuildAxis(tables_.viewToBitmapY, tables_.bitmapToViewY, zoomY_, zy_, izy_, zoomedHeight_, destHeight_, imageHeight_);
      std::copy(std::begin(key), std::end(key), std::begin(tableKey_));
    }
  }
  tables_.viewWindowX = tables_.viewWindowY = tables_.bitmapWindowX = tables_.bitmapWindowY = 0;
  if (!tables_.viewToBitmapX.empty() && !tables_.viewToBitmapY.empty()) {
    // The view windows start at the first view pixel of the origin's column, at the end of the range
    // at the origin itself.
    const int32_t sx = SnapX(viewX_) + ColumnShiftX(), sy = SnapY(viewY_) + ColumnShiftY();
    tables_.viewWindowX = sx;
    tables_.viewWindowY = sy;
    bool ok = false;
    const int32_t bx = At(tables_.viewToBitmapX, sx, ok);
    tables_.bitmapWindowX = ok ? std::max(0, bx - firstBitmapX_) : 0;
    const int32_t by = At(tables_.viewToBitmapY, sy, ok);
    tables_.bitmapWindowY = ok ? std::max(0, by - firstBitmapY_) : 0;
  }
}

int32_t TRoradIrView::ViewToBitmapX(int32_t x) {
  const int64_t a = int64_t{x} - offsetX_;
  if (a >= 0 && a < destWidth_) {
    bool ok = false;
    const int32_t b = At(tables_.viewToBitmapX, tables_.viewWindowX + a, ok);
    if (ok) return b;
  }
  return Trunc32(a * izx_ + firstBitmapX_);
}

int32_t TRoradIrView::ViewToBitmapY(int32_t y) {
  const int64_t a = int64_t{y} - offsetY_;
  if (a >= 0 && a < destHeight_) {
    bool ok = false;
    const int32_t b = At(tables_.viewToBitmapY, tables_.viewWindowY + a, ok);
    if (ok) return b;
  }
  return Trunc32(a * izy_ + firstBitmapY_);
}

int32_t TRoradIrView::BitmapToViewX(int32_t bx) {
  const int64_t d = int64_t{bx} - firstBitmapX_;
  if (d >= 0 && d < Trunc32(destWidth_ * izx_)) {
    bool ok = false;
    const int32_t v = At(tables_.bitmapToViewX, tables_.bitmapWindowX + d, ok);
    if (ok) return v + offsetX_ - ColumnShiftX();
  }
  const double c = std::nearbyint(-SnapX(viewX_) * izx_) + bx;
  return Round32(c * zx_ + offsetX_) - ColumnShiftX();
}

int32_t TRoradIrView::BitmapToViewY(int32_t by) {
  const int64_t d = int64_t{by} - firstBitmapY_;
  if (d >= 0 && d < Trunc32(destHeight_ * izy_)) {
    bool ok = false;
    const int32_t v = At(tables_.bitmapToViewY, tables_.bitmapWindowY + d, ok);
    if (ok) return v + offsetY_ - ColumnShiftY();
  }
  const double c = std::nearbyint(-SnapY(viewY_) * izy_) + by;
  return Round32(c * zy_ + offsetY_) - ColumnShiftY();
}

int32_t TRoradIrView::ColumnShiftX() { return AtRangeEndX() ? viewX_ - SnapX(viewX_) : 0; }

int32_t TRoradIrView::ColumnShiftY() { return AtRangeEndY() ? viewY_ - SnapY(viewY_) : 0; }

double TRoradIrView::FitZoom() {
  const TRoradIrViewUnit& u = RoradIrViewUnit();
  // The border lies outside the client area already; the framing styles keep a margin inside it.
  int32_t w = 0, h = 0;
  ClientExtentFor(0, 0, w, h);
  int32_t m = -1, n = -1;
  switch (backgroundStyle_) {
    case iebsCropped: m = u.CxEdge; n = u.CyEdge; break;
    case iebsCropShadow: m = n = 5; break;
    case iebsSoftShadow: m = n = 9; break;
    default:
      // A view without a window has no client area of its own: the control less its border.
      if (!OffScreenPaint && !HasParentWindow()) {
        m = BorderStyle() == bsNone ? 0 : Ctl3D() ? u.CxEdge : u.CxBorder;
        n = BorderStyle() == bsNone ? 0 : Ctl3D() ? u.CyEdge : u.CyBorder;
        w = width();
        h = height();
      }
  }
  if (m >= 0) {
    w = std::min(w, width() - 2 * m);
    h = std::min(h, height() - 2 * n);
  }
  double z = std::min(w / (imageWidth_ / 100.0), h / (imageHeight_ / 100.0));
  // A quotient a hair too large would cover one view pixel more than the client holds.
  for (int i = 0; i < 4 && std::isfinite(z) && z > 0 && (ZoomedSpanX(z) > w || ZoomedSpanY(z) > h); ++i) {
    z *= 1 - 1e-12;
  }
  return z;
}

void TRoradIrView::FitToWindow() {
  if (imageWidth_ == 0 || imageHeight_ == 0) return;
  const double z = FitZoom();
  if (z == zoomX_ && z == zoomY_) {
    // No zoom change to carry the update: bars left from before go now.
    Update();
    return;
  }
  SetZoom(z);
}

void TRoradIrView::ZoomAt(int32_t x, int32_t y, double z, bool center) {
  // The point goes out first, as two zoom notifications: x, then y.
  ViewChanging(2, x);
  ViewChanging(2, y);
  SuspendPaint();
  const int32_t bx = ViewToBitmapX(x), by = ViewToBitmapY(y);
  SetZoom(z);
  const double f = zoomX_ / 100;
  int32_t newX = 0, newY = 0;
  if (center) {
    newY = Trunc32(by * f - ExtentY() / 2);
    newX = Trunc32(bx * f - ExtentX() / 2);
  } else {
    newY = Trunc32(by * f - y + f);
    newX = Trunc32(bx * f - x + f);
  }
  SetViewOrigin(newX, newY);
  ResumePaint();
  UpdateVisibleRect();
  BuildZoomTables();
  ViewChanged(1);
}

void TRoradIrView::ShiftMouseAnchors(int32_t dx, int32_t dy) {
  for (TPoint& p : mouseAnchors_) {
    p.X -= dx;
    p.Y -= dy;
  }
}
