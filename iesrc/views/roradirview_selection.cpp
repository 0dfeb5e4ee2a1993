// Selections of the image view: the outline records, rectangles, polygons, circles, the magic
// wand, and their rasterisation into the selection mask.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "iesrc/proc/roradirproc.h"
#include "iesrc/views/roradirview.h"
#include "iesrc/views/roradirview_private.h"

namespace {

// A separator between the parts of a selection is marked by its X alone.
bool IsSeparator(const TPoint& p) { return p.X == SelectionSeparator; }

}  // namespace

bool TRoradIrView::SelectionPolygon::IsRectangle() const {
  if (Points.size() != 4) return false;
  const TPoint *a = &Points[0], *b = &Points[1], *c = &Points[2], *d = &Points[3];
  // The four points must run around the box edge by edge, as SelectRect appends them: (0,0),
  // (5,0), (5,3), (0,3) passes.
  return a->Y == b->Y && b->X == c->X && c->Y == d->Y && d->X == a->X;
}

TRoradIrView::SelectionPolygon* TRoradIrView::CreatePolygonRecord(TColor color1, TColor color2, bool sizeable,
                                                                  bool animated) {
  // The record is owned by polygons_; the returned pointer stays valid while the record stays in
  // that vector.
  auto record = std::make_unique<SelectionPolygon>();
  record->Color1 = color1;
  record->Color2 = color2;
  record->Sizeable = sizeable;
  record->Animated = animated;
  record->Canvas = FrontBitmap()->Canvas();
  record->Points.reserve(64);
  SelectionPolygon* result = record.get();
  polygons_.push_back(std::move(record));
  // The first record also makes the one-pixel bitmap and starts the selection timer; the same
  // owner-or-parent test guarantees that UpdateSelectionTimer has made the timer before it is
  // started.
  if (polygons_.size() == 1 && (hasOwner_ || parentWidget())) {
    dotBitmap_ = std::make_unique<TBitmap>(1, 1, pf24bit);
    UpdateSelectionTimer();
    selectionTimer_->start();
  }
  return result;
}

void TRoradIrView::ApplySelectionPolygonOptions() {
  if (SelectionPolygon* p = GetSelectionPolygon()) {
    // Each option is one bit whose index is its enumeration value.
    p->Animated = (selectionOptions_ >> iesoAnimated) & 1u;
    p->Sizeable = (selectionOptions_ >> iesoSizeable) & 1u;
  }
}

void TRoradIrView::SetSelectionOptions(TIESelectionOptions value) {
  selectionOptions_ = value;
  ApplySelectionPolygonOptions();
  updateReason_ = 3;
  Update();
}

void TRoradIrView::SetSelectionAspectRatio(double ratio) {
  if (ratio == selAspectRatio_) return;
  selAspectRatio_ = ratio;
  // A ratio of 0 (the fixed-size selection) turns sizing off; any other ratio, -1 included, turns
  // it on.
  if (ratio != 0) {
    SetSelectionOptions(selectionOptions_ | (1u << iesoSizeable));
  } else {
    SetSelectionOptions(selectionOptions_ & ~(1u << iesoSizeable));
  }
}

// The colour is kept for later use and also given to the current polygon, if there is one.
void TRoradIrView::SetSelColor1(TColor color) {
  maskColor1_ = color;
  if (SelectionPolygon* p = GetSelectionPolygon()) p->Color1 = color;
}

void TRoradIrView::SetSelColor2(TColor color) {
  maskColor2_ = color;
  if (SelectionPolygon* p = GetSelectionPolygon()) p->Color2 = color;
}

const TPoint* TRoradIrView::SelectionPolygonLink(int32_t& count) {
  SelectionPolygon* p = GetSelectionPolygon();
  count = p ? p->Count() : 0;
  // The pointer aims into the polygon's points and holds only until they change; an empty polygon
  // gives null.
  return count > 0 ? p->Points.data() : nullptr;
}

bool TRoradIrView::DragInProgress() const {
  // A grip held on the selection counts as a drag like the four drawing modes.
  return polyDrawing_ || lassoDrawing_ || rectDrawing_ || circleDrawing_ || selGrip_ != 0;
}

// While the outline is being edited the polygon is the selection; afterwards the mask is.
int32_t TRoradIrView::SelX1() {
  SelectionPolygon* p = GetSelectionPolygon();
  return (DragInProgress() || outlineMove_) && p ? p->X1 : mask_->X1;
}
int32_t TRoradIrView::SelY1() {
  SelectionPolygon* p = GetSelectionPolygon();
  return (DragInProgress() || outlineMove_) && p ? p->Y1 : mask_->Y1;
}
int32_t TRoradIrView::SelX2() {
  SelectionPolygon* p = GetSelectionPolygon();
  // The polygon's far edge lies one past its last pixel (SelectRect lets it reach the width), so
  // one is taken off.
  return (DragInProgress() || outlineMove_) && p ? p->X2 - 1 : mask_->X2;
}
int32_t TRoradIrView::SelY2() {
  SelectionPolygon* p = GetSelectionPolygon();
  return (DragInProgress() || outlineMove_) && p ? p->Y2 - 1 : mask_->Y2;
}

// --- Layer conversions (view pixels <-> bitmap pixels of a layer)

int32_t TRoradIrView::LayerToBitmapX(TIELayer* layer, int32_t x) {
  // The layer's position at the current zoom is removed, the rest goes to bitmap pixels, and is
  // then scaled from the layer's display size to its bitmap: a display width of 200 over a bitmap
  // width of 400 turns 50 into 100. A display size of 0 gives 0.
  const int32_t dw = layer->DisplayWidth();
  if (dw == 0) return 0;
  const int32_t bx = ViewToBitmapX(x - Trunc32(layer->PosX * zx_));
  return Trunc32(static_cast<double>(bx) / dw * layer->Bitmap->Width());
}

int32_t TRoradIrView::LayerToBitmapY(TIELayer* layer, int32_t y) {
  const int32_t dh = layer->DisplayHeight();
  if (dh == 0) return 0;
  const int32_t by = ViewToBitmapY(y - Trunc32(layer->PosY * zy_));
  return Trunc32(static_cast<double>(by) / dh * layer->Bitmap->Height());
}

int32_t TRoradIrView::LayerToViewX(TIELayer* layer, int32_t bx) {
  // A bitmap size of at least 1 keeps the division defined.
  const int32_t bw = std::max(layer->Bitmap->Width(), 1);
  return BitmapToViewX(Trunc32(static_cast<double>(bx) * layer->DisplayWidth() / bw)) + Trunc32(layer->PosX * zx_);
}

int32_t TRoradIrView::LayerToViewY(TIELayer* layer, int32_t by) {
  const int32_t bh = std::max(layer->Bitmap->Height(), 1);
  return BitmapToViewY(Trunc32(static_cast<double>(by) * layer->DisplayHeight() / bh)) + Trunc32(layer->PosY * zy_);
}

// --- Points

void TRoradIrView::AppendSelectionPoint(SelectionPolygon* p, int32_t x, int32_t y) {
  // Room grows 64 points at a time.
  if (p->Points.size() == p->Points.capacity()) p->Points.reserve(p->Points.size() + 64);
  p->Points.push_back(TPoint{x, y});
  if (x != SelectionSeparator) {
    // The bounds restart at the first real point, the one with only separators or nothing before
    // it, and grow from there; separators never widen them.
    const bool first = std::none_of(p->Points.begin(), p->Points.end() - 1, [](const TPoint& q) { return !IsSeparator(q); });
    if (first) {
      p->X1 = p->X2 = x;
      p->Y1 = p->Y2 = y;
    } else {
      p->X1 = std::min(p->X1, x);
      p->Y1 = std::min(p->Y1, y);
      p->X2 = std::max(p->X2, x);
      p->Y2 = std::max(p->Y2, y);
    }
  }
  // Any append, a separator included, marks the selection as present.
  selExists_ = true;
}

void TRoradIrView::ClearPolygon(SelectionPolygon* p) {
  p->Points.clear();
  p->X1 = p->Y1 = p->X2 = p->Y2 = 0;
}

void TRoradIrView::SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mode, bool clip, bool square) {
  // An empty width or height selects nothing.
  if (x1 == x2 || y1 == y2) return;
  SelectionPolygon* p = GetSelectionPolygon();
  if (!p) return;
  TIELayer* layer = layers_[currentLayer_];
  if (SelectionBase == iesbClientArea) {
    x1 = LayerToBitmapX(layer, x1);
    y1 = LayerToBitmapY(layer, y1);
    x2 = LayerToBitmapX(layer, x2);
    y2 = LayerToBitmapY(layer, y2);
  }
  selExists_ = true;
  // Mode 1 adds another part after a separator when points exist; every other mode replaces the
  // outline, and only mode 0 also clears the mask.
  if (mode == 1 && p->Count() > 0) {
    AppendSelectionPoint(p, SelectionSeparator, SelectionSeparator);
  } else {
    ClearPolygon(p);
  }
  if (mode == 0) mask_->Clear();
  const int32_t w = current_->Width(), h = current_->Height();
  const double ratio = selAspectRatio_;
  // Square is applied only with the free ratio -1, making the height equal to the width.
  if (square && ratio == -1) y2 = y1 + (x2 - x1);
  // A positive ratio sets the height to ratio times the width; when that runs past the bottom or
  // above the top only x2 is recomputed here, and the clamps below limit y2.
  if (ratio > 0) {
    y2 = Round32(ratio * (x2 - x1)) + y1;
    if (y2 >= h) x2 = Round32((h - y1 - 1 + x1 * ratio) / ratio);
    if (y2 < 0) x2 = Round32((x1 * ratio - y1) / ratio);
  }
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Clipping shifts the rectangle back inside instead of cutting it, so its size is kept: x from
  // -20 to 80 becomes 0 to 100.
  if (clip) {
    if (x1 < 0) {
      x2 -= x1;
      x1 = 0;
    }
    if (x2 > w) {
      x1 -= x2 - w;
      x2 = w;
    }
    if (y1 < 0) {
      y2 -= y1;
      y1 = 0;
    }
    if (y2 > h) {
      y1 -= y2 - h;
      y2 = h;
    }
  }
  // The near corner stays within the last pixel while the far corner may equal the width or
  // height.
  x1 = std::clamp(x1, 0, std::max(w - 1, 0));
  y1 = std::clamp(y1, 0, std::max(h - 1, 0));
  x2 = std::clamp(x2, 0, w);
  y2 = std::clamp(y2, 0, h);
  // The corners go top left, top right, bottom right, bottom left, the order IsRectangle checks.
  AppendSelectionPoint(p, x1, y1);
  AppendSelectionPoint(p, x2, y1);
  AppendSelectionPoint(p, x2, y2);
  AppendSelectionPoint(p, x1, y2);
  p->Visible = true;
  DrawSelection();
}

void TRoradIrView::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mode) {
  // A navigator suspends painting during the selection and resumes it quietly afterwards.
  if (isNavigator_) SuspendPaint();
  SelectRect(x1, y1, x2, y2, mode, false, false);
  // The mask is made again from the polygon.
  if (mode == 0) mask_->Clear();
  EndSelect();
  if (!isNavigator_) {
    backBufferDirty_ = true;
    Paint();
  } else {
    ResumePaintQuietly();
    DrawSelection();
    Paint();
    DrawSelection();
  }
}

void TRoradIrView::AddSelectionPoint(int32_t x, int32_t y) {
  SelectionPolygon* p = GetSelectionPolygon();
  if (!p) return;
  if (SelectionBase == iesbClientArea) {
    TIELayer* layer = layers_[currentLayer_];
    // Points given in the client area are converted to the current layer's bitmap and clamped to
    // 0..width and 0..height, both ends included.
    x = std::clamp(LayerToBitmapX(layer, x), 0, current_->Width());
    y = std::clamp(LayerToBitmapY(layer, y), 0, current_->Height());
  }
  AppendSelectionPoint(p, x, y);
  p->Visible = true;
  DrawSelection();
  backBufferDirty_ = true;
  Paint();
}

void TRoradIrView::EndSelect() {
  SelectionPolygon* p = GetSelectionPolygon();
  if (!p) return;
  // All points, separators included, are passed so every part is filled into the mask.
  if (p->Count() > 0) mask_->FillPolygons(SelectionIntensity, p->Points.data(), p->Count());
  // An empty mask ends the selection and also wipes the outline.
  if (mask_->IsEmpty()) {
    selExists_ = false;
    ClearPolygon(p);
  }
}

void TRoradIrView::EndPolygonSelection(bool shift, bool dropLast) {
  SelectionPolygon* p = GetSelectionPolygon();
  if (!p) return;
  // The last point is dropped together with any separators it leaves at the end, so no empty part
  // remains.
  if (dropLast && !p->Points.empty()) {
    p->Points.pop_back();
    while (!p->Points.empty() && IsSeparator(p->Points.back())) p->Points.pop_back();
  }
  // Shift with SelectionShiftAdds keeps the mask, so the new polygon adds to it.
  if (!(shift && SelectionShiftAdds)) mask_->Clear();
  EndSelect();
  updateReason_ = 3;
  Update();
  polyDrawing_ = false;
  FireSelectionEvent(OnSelectionChange);
}

void TRoradIrView::Deselect() {
  SelectionPolygon* p = GetSelectionPolygon();
  if (selExists_ && p) {
    p->Visible = false;
    backBufferDirty_ = true;
    Paint();
  }
  if (p) ClearPolygon(p);
  mask_->Clear();
  // Every drawing mode, grip and move state is reset along with the selection itself.
  selExists_ = polyDrawing_ = lassoDrawing_ = rectDrawing_ = circleDrawing_ = false;
  selGrip_ = 0;
  selMoving_ = -1;
  outlineMove_ = false;
  RestoreViewCursor();
  updateReason_ = 3;
  Update();
}

void TRoradIrView::RemoveLastPolygon() {
  SelectionPolygon* p = GetSelectionPolygon();
  if (!p) return;
  // Points are removed from the end through the last separator, so A B | C D keeps A B; without a
  // separator everything goes.
  while (!p->Points.empty()) {
    const bool separator = IsSeparator(p->Points.back());
    p->Points.pop_back();
    if (separator) break;
  }
  std::vector<TPoint> rest;
  rest.swap(p->Points);
  ClearPolygon(p);
  const bool existed = selExists_;
  // The remaining points are appended again so the bounds are rebuilt; selExists_ is then restored
  // because each append sets it.
  for (const TPoint& q : rest) AppendSelectionPoint(p, q.X, q.Y);
  selExists_ = existed;
  backBufferDirty_ = true;
  Paint();
}

// The shape of this drag goes when Shift adds; true when it went.
static void DropDragShape(TRoradIrView* view, int32_t countAtPress) {
  // A count above the one at the press means this drag already added a shape, which is removed
  // before the shape is drawn again.
  if (view->GetSelectionPointCount() > countAtPress) view->RemoveLastPolygon();
}

void TRoradIrView::SelectRectFromMouse(int32_t x, int32_t y, bool shift) {
  AutoScrollDrag();
  TPoint a = ms_.anchor;
  // A ratio of 0 makes a fixed-size box centred on the cursor: a fixed width of 100 at zoom factor
  // 2 gives a half width of 100, so a cursor at 300 spans 200..399.
  if (selAspectRatio_ == 0) {
    const int32_t hw = Round32(SelectionFixedWidth * zx_) / 2, hh = Round32(SelectionFixedHeight * zy_) / 2;
    a = TPoint{x - hw, y - hh};
    x = x + hw - 1;
    y = y + hh - 1;
  }
  int32_t mode = 0;
  if (shift && SelectionShiftAdds) {
    DropDragShape(this, ms_.polygonCountAtPress);
    mode = 1;
  }
  const bool square = (ms_.shift & ssAlt) != 0 || SelectionAlwaysConstrain;
  // A box that is not sizeable is clipped by shifting it back inside the image.
  SelectRect(a.X, a.Y, x, y, mode, !((selectionOptions_ >> iesoSizeable) & 1u), square);
  // The outline of the previous step goes with a fresh copy of the frame.
  Paint();
  FireSelectionEvent(OnSelectionChanging);
}

void TRoradIrView::SelectCircle(int32_t x, int32_t y, bool shift) {
  AutoScrollDrag();
  SelectionPolygon* p = GetSelectionPolygon();
  if (!p) return;
  TPoint a = ms_.anchor;
  // With a ratio of 0 the cursor is the centre and the fixed half sizes at the current zoom become
  // the radii.
  if (selAspectRatio_ == 0) {
    const int32_t hw = Round32(SelectionFixedWidth * zx_) / 2, hh = Round32(SelectionFixedHeight * zy_) / 2;
    a = TPoint{x, y};
    x += hw;
    y += hh;
  }
  if (shift && SelectionShiftAdds) {
    DropDragShape(this, ms_.polygonCountAtPress);
    if (p->Count() > 0) AppendSelectionPoint(p, SelectionSeparator, SelectionSeparator);
  } else {
    ClearPolygon(p);
  }
  const int32_t dx = std::abs(x - a.X), dy = std::abs(y - a.Y);
  int32_t rx = dx, ry = dy;
  // The constraint makes a circle only with the free ratio -1; a positive ratio takes the larger
  // delta as the horizontal radius and derives the vertical one from it.
  if (((ms_.shift & ssAlt) != 0 || SelectionAlwaysConstrain) && selAspectRatio_ == -1) {
    rx = ry = std::max(dx, dy);
  } else if (selAspectRatio_ > 0) {
    rx = std::max(dx, dy);
    ry = Round32(rx * selAspectRatio_);
  }
  // The radii are scaled by izx_ and izy_ before the points are placed around the centre converted
  // to bitmap pixels.
  const int32_t ex = Trunc32(rx * izx_), ey = Trunc32(ry * izy_);
  // The point count is about the circumference of the smaller radius, but at least 50: a radius of
  // 100 gives 628 points.
  const int32_t n = std::max(50, Trunc32(std::min(ex, ey) * 2 * std::numbers::pi));
  TIELayer* layer = layers_[currentLayer_];
  const int32_t cx = LayerToBitmapX(layer, a.X), cy = LayerToBitmapY(layer, a.Y);
  const int32_t w = current_->Width(), h = current_->Height();
  for (int32_t i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * i / n;
    // Each point is clamped to 0..width and 0..height, so a circle past the edge runs along it.
    AppendSelectionPoint(p, std::max(0, std::min(w, Round32(std::cos(t) * ex + cx))),
                         std::max(0, std::min(h, Round32(std::sin(t) * ey + cy))));
  }
  p->Visible = true;
  Paint();
  FireSelectionEvent(OnSelectionChanging);
}

void TRoradIrView::MagicWandAt(int32_t x, int32_t y, bool add) {
  SelectionPolygon* p = GetSelectionPolygon();
  if (!p) return;
  if (SelectionBase == iesbClientArea) {
    TIELayer* layer = layers_[currentLayer_];
    x = LayerToBitmapX(layer, x);
    y = LayerToBitmapY(layer, y);
  }
  const int32_t w = current_->Width(), h = current_->Height();
  // The far edge itself, x equal to the width or y to the height, is still accepted.
  if (x < 0 || y < 0 || x > w || y > h) return;
  // Modes 1 and 2 write the region straight into the mask; any other mode traces an outline into
  // the polygon and fills the mask from it through EndSelect.
  if (MagicWandMode == 1 || MagicWandMode == 2) {
    if (!add) {
      ClearPolygon(p);
      // A new region replaces the old one.
      mask_->Clear();
    }
    if (MagicWandMode == 1) {
      MagicWandFillMask(current_, x, y, SelectionIntensity, mask_.get(), MagicWandTolerance, MagicWandMaxFilter);
    } else {
      SelectSimilarColorsMask(current_, x, y, SelectionIntensity, mask_.get(), MagicWandTolerance);
    }
    // After the mask is written its rectangle and full state are synchronised before emptiness is
    // tested.
    mask_->SyncRect();
    mask_->SyncFull();
    selExists_ = !mask_->IsEmpty();
    p->Visible = true;
  } else {
    int32_t count = 0;
    std::unique_ptr<TPoint[]> outline = MagicWandOutline(current_, x, y, count, MagicWandTolerance, MagicWandMaxFilter);
    if (count > 0 && outline) {
      selExists_ = true;
      // Adding puts the outline after a separator as another part; otherwise it replaces the
      // polygon.
      if (add && p->Count() > 0) {
        AppendSelectionPoint(p, SelectionSeparator, SelectionSeparator);
      } else {
        ClearPolygon(p);
      }
      for (int32_t i = 0; i < count; ++i) {
        AppendSelectionPoint(p, std::clamp(outline[i].X, 0, w), std::clamp(outline[i].Y, 0, h));
      }
      if (!add) mask_->Clear();
      EndSelect();
      p->Visible = true;
    }
  }
  backBufferDirty_ = true;
  Paint();
}

int32_t TRoradIrView::MouseInSelection(int32_t x, int32_t y, bool shift) {
  (void)shift;
  // Returns 0 when the point lies in the mask and -1 otherwise; a selection that cannot move, does
  // not exist or has an empty mask always gives -1.
  if (!((selectionOptions_ >> iesoMoveable) & 1u) || !selExists_ || mask_->IsEmpty()) return -1;
  TIELayer* layer = layers_[currentLayer_];
  // The point is always converted through the current layer, whatever SelectionBase is.
  const int32_t bx = LayerToBitmapX(layer, x), by = LayerToBitmapY(layer, y);
  return mask_->IsPointInside(bx, by) ? 0 : -1;
}
