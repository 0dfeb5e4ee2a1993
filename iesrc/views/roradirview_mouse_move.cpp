// Mouse moves in the image view: drags of every mode, layer gestures with their hints and undo,
// hover cursors, the rubber line of a polygon, moving-scroll, and scrolling while dragging.
#include <algorithm>
#include <cmath>
#include <string>

#include "iesrc/core/hyieutils_geometry.h"
#include "iesrc/core/hyieutils_viewgeom.h"
#include "iesrc/views/roradirview.h"
#include "iesrc/views/roradirview_private.h"

namespace {

// Turns each mouse move in the view into the step for the current mode. With a button held, it
// scrolls by drag, resizes the selection by a grip, or extends a rectangle, polygon or circle
// selection. It can also rotate, resize, re-centre or move the current layer, with undo and a
// size, angle or position hint. With no button, it picks a hover cursor from selection grips,
// layer grips or layer hits. Afterwards it redraws the polygon's inverted rubber line, does
// moving-scroll and stores this position, which the next move uses for its deltas.
constexpr uint16_t Bit(TIEMouseInteractItem item) { return static_cast<uint16_t>(1u << item); }

// Any of these modes being on makes hover use selection grips and the inside-selection cursor.
constexpr uint16_t kSelectionModes = Bit(miSelect) | Bit(miSelectPolygon) | Bit(miSelectCircle) | Bit(miSelectZoom) |
                                     Bit(miSelectMagicWand) | Bit(miSelectLasso);

// Grips come in pairs that share one cursor id; 0 or an unknown grip gives cursor 0.
int32_t GripCursor(int32_t grip) {
  switch (grip) {
    case 1: case 3: return 1786;
    case 2: case 4: return 1788;
    case 5: case 6: return 1789;
    case 7: case 8: return 1787;
    default: return 0;
  }
}

}  // namespace

// Draws or erases the line from the last polygon point to ms_.rubber. rubberShown records what is
// on screen, so asking for the state already shown does nothing. With no polygon, no points or a
// separator as the last point, nothing is drawn, but a hide request still clears the flag.
void TRoradIrView::ShowRubberLine(bool show) {
  SelectionPolygon* p = GetSelectionPolygon();
  if (show == ms_.rubberShown || !p || p->Points.empty() || p->Points.back().X == SelectionSeparator) {
    if (!show) ms_.rubberShown = false;
    return;
  }
  TIELayer* layer = layers_[currentLayer_];
  TCanvas* canvas = FrontBitmap()->Canvas();
  // An inverting pen makes erasing a second identical draw, so ms_.rubber and the last point must
  // not change between showing and hiding.
  canvas->Pen()->SetMode(pmNot);
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetWidth(1);
  canvas->MoveTo(LayerToViewX(layer, p->Points.back().X), LayerToViewY(layer, p->Points.back().Y));
  canvas->LineTo(ms_.rubber.X, ms_.rubber.Y);
  // Back to copy mode so that later drawing on this canvas is not inverted.
  canvas->Pen()->SetMode(pmCopy);
  ms_.rubberShown = show;
  viewport()->update();
}

// x and y are view coordinates; p is the same point after ClampToLayer, used where the drag needs
// an on-layer position.
void TRoradIrView::MouseMove(uint32_t shift, int32_t x, int32_t y) {
  MouseScope scope(this);
  ms_.shift = shift;
  const TPoint p = ClampToLayer(x, y);
  TIELayer* layer = layers_[currentLayer_];
  const bool alt = (shift & ssAlt) || SelectionAlwaysConstrain;
  const bool adds = (shift & ssShift) && SelectionShiftAdds;
  // Compared with the raw position of the previous move; only moving-scroll uses it.
  const bool moved = x != ms_.last.X || y != ms_.last.Y;
  if (buttonHeld_) {
    if (mouseInteract_ & Bit(miScroll)) {
      // The origin saved at press, minus the travel since press scaled by MouseScrollFactor. With
      // a factor of 1.5, moving 10 pixels left of the press point adds 15 to the X origin.
      SetViewOrigin(ms_.origin.X - Trunc32((x - ms_.press.X) * MouseScrollFactor),
                    ms_.origin.Y - Trunc32((y - ms_.press.Y) * MouseScrollFactor));
    } else if (selGrip_ != 0) {
      AutoScrollDrag();
      // The aspect is kept with alt or a set aspect ratio; the returned grip is used on the next
      // move.
      selGrip_ = ResizeSelectionByGrip(selGrip_, p.X, p.Y, alt || selAspectRatio_ > 0);
      ms_.selectionChanged = true;
      FireSelectionEvent(OnSelectionChanging);
    } else if (selMoving_ < 0) {
      if (rectDrawing_) {
        SelectRectFromMouse(p.X, p.Y, shift & ssShift);
        ms_.selectionChanged = true;
      } else if (polyDrawing_) {
        AutoScrollDrag();
        Paint();
        ms_.rubber = p;
        if (SelectionPolygon* sp = GetSelectionPolygon()) {
          // Each held move adds one point in bitmap coordinates, clamped to 0..Width and
          // 0..Height.
          AppendSelectionPoint(sp, std::clamp(LayerToBitmapX(layer, p.X), 0, current_->Width()),
                               std::clamp(LayerToBitmapY(layer, p.Y), 0, current_->Height()));
        }
        DrawSelection();
        ms_.selectionChanged = true;
        FireSelectionEvent(OnSelectionChanging);
      } else if (circleDrawing_) {
        SelectCircle(p.X, p.Y, shift & ssShift);
        ms_.selectionChanged = true;
      } else if (ms_.rotatingLayer >= 0 && !layer->Locked) {
        LayerUndo(ieuFullLayer);
        // Pointer travel in bitmap pixels divided by 4, so 8 pixels of travel change the angle by
        // 2.
        const double dx = (ViewToBitmapX(x) - ViewToBitmapX(ms_.previousRaw.X)) / 4.0;
        double dy = (ViewToBitmapY(y) - ViewToBitmapY(ms_.previousRaw.Y)) / 4.0;
        double ddx = dx;
        const int32_t cx = LayerToViewX(layer, Round32(layer->Bitmap->Width() * layer->RotationCenterX));
        const int32_t cy = LayerToViewY(layer, Round32(layer->Bitmap->Height() * layer->RotationCenterY));
        // The signs flip by the mouse's quadrant around the rotation centre, so circling keeps one
        // direction. Right of centre, moving down 8 pixels gives -2; above centre, moving right
        // gives -2 as well.
        if (cx < x) dy = -dy;
        if (y < cy) ddx = -ddx;
        // The unsnapped angle accumulates, so snapping never loses travel between moves.
        ms_.rotation += ddx + dy;
        const int32_t snap = LayersRotationSnap;
        // A snap of 0 or less means no snapping (a division by it gives no angle).
        if ((shift & ssShift) && snap > 0) {
          // Truncation towards zero: with snap 15, 37.4 becomes 30 and -37.4 becomes -30.
          layer->SetRotation(static_cast<double>(Trunc32(ms_.rotation / snap)) * snap);
        } else {
          layer->SetRotation(ms_.rotation);
        }
        SetInteractionHint(FloatToStrPoint(layer->GetRotation()) + "\u00b0", x, y, "0000\u00b0");
        lastDraggedLayer_ = currentLayer_;
        Update();
        NotifyLayer(ielRotating);
      } else if (ms_.layerGrip != 0 && !layer->Locked) {
        LayerUndo(ieuLayer);
        AutoScrollDrag();
        ResizeLayerByGrip(x, y, alt);
        SetInteractionHint(std::to_string(layer->DisplayWidth()) + " x " + std::to_string(layer->DisplayHeight()), x, y,
                           "0000 x 0000");
        lastDraggedLayer_ = currentLayer_;
        Update();
        NotifyLayer(ielResizing);
      } else if (ms_.centerLayer >= 0) {
        // Stored as a fraction of the bitmap size: x 50 on a 200-wide bitmap gives 0.25. The max
        // with 1 avoids dividing by zero on an empty bitmap.
        layer->RotationCenterX = static_cast<double>(LayerToBitmapX(layer, x)) / std::max(layer->Bitmap->Width(), 1);
        layer->RotationCenterY = static_cast<double>(LayerToBitmapY(layer, y)) / std::max(layer->Bitmap->Height(), 1);
        SetInteractionHint("X=" + std::to_string(Trunc32(layer->DisplayWidth() * layer->RotationCenterX)) +
                               " Y=" + std::to_string(Trunc32(layer->DisplayHeight() * layer->RotationCenterY)),
                           x, y, "X=000 Y=000");
        lastDraggedLayer_ = currentLayer_;
        Update();
      } else if (ms_.movingLayer >= 0 && !layer->Locked) {
        LayerUndo(ieuLayer);
        AutoScrollDrag();
        // The new position is the current one plus the pointer travel since the last move,
        // measured in bitmap pixels.
        const int32_t nx = ViewToBitmapX(x) - ViewToBitmapX(ms_.previousRaw.X) + layer->PosX;
        const int32_t ny = ViewToBitmapY(y) - ViewToBitmapY(ms_.previousRaw.Y) + layer->PosY;
        // layerMoved is set only when the position really changes.
        if (nx != layer->PosX || ny != layer->PosY) ms_.layerMoved = true;
        layer->PosX = nx;
        layer->PosY = ny;
        SetInteractionHint("X=" + std::to_string(nx) + " Y=" + std::to_string(ny), x, y, "X=000 Y=000");
        lastDraggedLayer_ = currentLayer_;
        Update();
        NotifyLayer(ielMoving);
      }
    } else {
      // While the selection is moved, auto-scroll runs only with the iesoCanScroll option bit set.
      // The delta comes from the clamped points, so the selection stops at the layer edge.
      if ((selectionOptions_ >> iesoCanScroll) & 1u) AutoScrollDrag();
      const int32_t dx = LayerToBitmapX(layer, p.X) - LayerToBitmapX(layer, ms_.previous.X);
      const int32_t dy = LayerToBitmapY(layer, p.Y) - LayerToBitmapY(layer, ms_.previous.Y);
      MoveSelection(dx, dy, (selectionOptions_ >> iesoCutBorders) & 1u);
      ms_.selectionChanged = true;
      FireSelectionEvent(OnSelectionChanging);
    }
  } else if (!polyDrawing_ || lassoDrawing_) {
    if (mouseInteract_ & kSelectionModes) {
      const int32_t grip = SelectionGripAt(x, y, shift & ssShift);
      if (OnMouseInResizingGrip) {
        // The handler sees the user's SelectionBase, and the view's working base is restored
        // afterwards.
        const TIESelectionBase working = SelectionBase;
        SelectionBase = userSelectionBase_;
        OnMouseInResizingGrip(static_cast<TComponent*>(this), grip);
        SelectionBase = working;
      }
      if (grip == 0) {
        if (MouseInSelection(x, y, shift & ssShift) < 0) {
          // Outside the selection, with shift adding, two user cursors are swapped for an
          // alternate id.
          if (adds && userCursor_ == 1785) SetViewCursor(1791);
          else if (adds && userCursor_ == 1793) SetViewCursor(1794);
          else SetViewCursor(userCursor_);
        } else {
          SetViewCursor(1790);
        }
      } else {
        SetViewCursor(GripCursor(grip));
      }
    } else if (mouseInteract_ & Bit(miRotateLayers)) {
      // Outside the layer, the cursor follows the quadrant around the rotation centre. Exactly on
      // either axis none of the four applies, and the cursor stays as it was.
      if (InsideCurrentLayer(x, y, currentLayer_)) {
        SetViewCursor(userCursor_);
      } else {
        const int32_t cx = LayerToViewX(layer, Round32(layer->Bitmap->Width() * layer->RotationCenterX));
        const int32_t cy = LayerToViewY(layer, Round32(layer->Bitmap->Height() * layer->RotationCenterY));
        if (x < cx && y > cy) SetViewCursor(1811);
        else if (x > cx && y < cy) SetViewCursor(1812);
        else if (x > cx && y > cy) SetViewCursor(1813);
        else if (x < cx && y < cy) SetViewCursor(1814);
      }
    } else if (mouseInteract_ & (Bit(miResizeLayers) | Bit(miMoveLayers))) {
      // Grips are offered only in resize mode and on an unlocked layer.
      const int32_t grip = ((mouseInteract_ & Bit(miResizeLayers)) && !layer->Locked) ? LayerGripAt(x, y) : 0;
      if (grip == 0) {
        // The hit is tried only in move mode; a locked hit shows the user cursor.
        const int32_t hit = (mouseInteract_ & Bit(miMoveLayers)) ? LayerHitTest(x, y, true) : -1;
        SetViewCursor(hit >= 0 && !layers_[hit]->Locked ? 1790 : userCursor_);
      } else if (grip != ieRotationCenter) {
        SetViewCursor(GripCursor(grip));
      }
    }
  }
  if (polyDrawing_ && !lassoDrawing_ && !buttonHeld_) {
    // The old line is hidden before ms_.rubber changes, because erasing must repeat exactly the
    // drawn line.
    ShowRubberLine(false);
    int32_t rx = x, ry = y;
    SelectionPolygon* sp = GetSelectionPolygon();
    if (alt && sp && !sp->Points.empty() && sp->Points.back().X != SelectionSeparator) {
      // With alt, SnapLineEnd adjusts rx and ry relative to the last point in view coordinates.
      SnapLineEnd(LayerToViewX(layer, sp->Points.back().X), LayerToViewY(layer, sp->Points.back().Y), rx, ry);
    }
    ms_.rubber = TPoint{rx, ry};
    ShowRubberLine(true);
    FireSelectionEvent(OnSelectionChanging);
  }
  if ((mouseInteract_ & Bit(miMovingScroll)) && moved && !buttonHeld_) {
    int32_t maxX = 0, maxY = 0;
    MaxViewOrigin(maxX, maxY);
    const int32_t ex = std::max(ExtentX(), 1), ey = std::max(ExtentY(), 1);
    const int32_t cx = std::max(std::min(ex - 1, x), 0), cy = std::max(std::min(ey - 1, y), 0);
    // The pointer's fraction of the extent, shifted by 0.02 and stretched by 1.05, times the
    // largest origin. With ex 1000 and maxX 2000, x 20 gives 0 and x 500 gives 1008.
    ScrollToAnimated(Trunc32((static_cast<double>(cx) / ex - 0.02) * 1.05 * maxX),
                     Trunc32((static_cast<double>(cy) / ey - 0.02) * 1.05 * maxY));
  }
  // Tested against the mask at the raw point's bitmap coordinates.
  if (OnMouseInSel && mask_->IsPointInside(LayerToBitmapX(layer, x), LayerToBitmapY(layer, y))) {
    FireSelectionEvent(OnMouseInSel);
  }
  // Stored last, so every branch above saw the previous move's values. previous is the clamped
  // point; last and previousRaw are raw.
  ms_.last = TPoint{x, y};
  ms_.previous = p;
  ms_.previousRaw = TPoint{x, y};
}

// Scrolls by the distance the cursor lies beyond the drawn image: 15 pixels left of offsetX_ gives
// dx -15. Returns true only when the origin actually moved.
bool TRoradIrView::AutoScrollDrag() {
  // One step toward the mouse while it lies outside the image area: the events bring the next.
  const TPoint pos = CursorPos ? CursorPos(this) : lastEventPos_;
  int32_t dx = 0, dy = 0;
  if (pos.X < offsetX_) dx = pos.X - offsetX_;
  else if (pos.X > offsetX_ + drawnWidth_ - 1) dx = pos.X - (offsetX_ + drawnWidth_ - 1);
  if (pos.Y < offsetY_) dy = pos.Y - offsetY_;
  else if (pos.Y > offsetY_ + drawnHeight_ - 1) dy = pos.Y - (offsetY_ + drawnHeight_ - 1);
  if (dx == 0 && dy == 0) return false;
  const int32_t ox = viewX_, oy = viewY_;
  // Marks this origin change as auto-scrolling while SetViewOrigin runs.
  autoScrolling_ = true;
  SetViewOrigin(viewX_ + dx, viewY_ + dy);
  autoScrolling_ = false;
  // The real movement is measured rather than the request, since the origin may stop at its
  // limits. The anchors then shift by that amount and keep pointing at the same image spot.
  const int32_t mx = viewX_ - ox, my = viewY_ - oy;
  if (mx == 0 && my == 0) return false;
  for (TPoint* a : {&ms_.anchor, &ms_.imageAnchor, &ms_.press}) {
    a->X -= mx;
    a->Y -= my;
  }
  ShiftMouseAnchors(mx, my);
  return true;
}

// Grip 1 drags the top-left corner, 2 the top-right, 3 the bottom-right and 4 the bottom-left; 5
// to 8 drag the left, right, top and bottom edges. f and g are the pointer, and h and l the
// previous pointer, in bitmap coordinates; s is ms_.layerRect in view coordinates.
void TRoradIrView::ResizeLayerByGrip(int32_t x, int32_t y, bool keepAspect) {
  TIELayer* layer = layers_[currentLayer_];
  const int32_t w0 = layer->DisplayWidth(), h0 = layer->DisplayHeight();
  int32_t f = ViewToBitmapX(x), g = ViewToBitmapY(y);
  const int32_t h = ViewToBitmapX(ms_.previousRaw.X), l = ViewToBitmapY(ms_.previousRaw.Y);
  int32_t grip = ms_.layerGrip;
  const TRect& s = ms_.layerRect;
  // Keeping the aspect replaces one pointer coordinate by a point on the bitmap's height/width
  // ratio line from s, and turns edge grips into corner grips. For a 200x100 bitmap with grip 3,
  // s.Left 100, s.Top 50 and x 300, y becomes 150.
  if (keepAspect && layer->Bitmap->Width() > 0) {
    const double r = static_cast<double>(layer->Bitmap->Height()) / layer->Bitmap->Width();
    switch (grip) {
      case 2: g = ViewToBitmapY(Trunc32(r * (s.Right - x)) + s.Top); break;
      case 4: case 5: g = ViewToBitmapY(Trunc32(r * (s.Left - x)) + s.Bottom); grip = 4; break;
      case 1: case 3: case 6: g = ViewToBitmapY(Trunc32(r * (x - s.Left)) + s.Top); if (grip == 6) grip = 3; break;
      case 7: case 8:
        f = ViewToBitmapX(Trunc32((y - s.Top) / r) + s.Left);
        grip = grip == 7 ? 1 : 3;
        break;
      default: break;
    }
  }
  // Size never drops below 1. An edge position moves only while the size stays above 1, so a
  // collapsed layer does not slide.
  auto setW = [&](int32_t v) { layer->Width = std::max(1, v); };
  auto setH = [&](int32_t v) { layer->Height = std::max(1, v); };
  switch (grip) {
    case 1:
      setW(layer->PosX + w0 - f);
      setH(layer->PosY + h0 - g);
      if (layer->Width > 1) layer->PosX = f;
      if (layer->Height > 1) layer->PosY = g;
      break;
    case 2:
      setW(f - layer->PosX);
      setH(layer->PosY + h0 - g);
      if (layer->Height > 1) layer->PosY = g;
      break;
    case 3:
      // The bottom-right grip measures from the saved rectangle's left and top, not from PosX and
      // PosY.
      setW(f - ViewToBitmapX(s.Left));
      setH(g - ViewToBitmapY(s.Top));
      break;
    case 4:
      setW(layer->PosX + w0 - f);
      setH(g - ViewToBitmapY(s.Top));
      if (layer->Width > 1) layer->PosX = f;
      break;
    case 5:
      // The left edge uses the previous pointer: h 50 and f 45 add 5 to the width and take 5 from
      // PosX.
      setW(w0 + h - f);
      if (layer->Width > 1) layer->PosX = layer->PosX + f - h;
      break;
    case 6:
      setW(f - ViewToBitmapX(s.Left));
      break;
    case 7:
      setH(layer->PosY + h0 - g);
      if (layer->Height > 1) layer->PosY = g;
      break;
    case 8:
      setH(h0 + g - l);
      break;
    default:
      break;
  }
}

// Tests from the top layer down and returns the first visible, selectable-if-required layer whose
// DrawnRect holds the point, or -1. An alpha layer counts only where its alpha is non-zero, unless
// iesoSelectTranspLayers is set.
int32_t TRoradIrView::LayerHitTest(int32_t x, int32_t y, bool selectableOnly) {
  for (int32_t i = LayersCount() - 1; i >= 0; --i) {
    TIELayer* layer = layers_[static_cast<size_t>(i)];
    if (!layer->Visible) continue;
    if (selectableOnly && SelectableLayersOnly && !layer->Selectable) continue;
    const TRect& r = layer->DrawnRect;
    if (x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) continue;
    TIEBitmap* b = layer->Bitmap;
    if (!b->HasAlphaChannel() || ((selectionOptions_ >> iesoSelectTranspLayers) & 1u)) return i;
    const int32_t bx = std::clamp(LayerToBitmapX(layer, x), 0, std::max(b->Width() - 1, 0));
    const int32_t by = std::clamp(LayerToBitmapY(layer, y), 0, std::max(b->Height() - 1, 0));
    if (b->GetAlphaChannel()->GetPixelAsRGB(bx, by).r != 0) return i;
  }
  return -1;
}

// Returns index + 1 of the first of the nine grip rectangles that holds the point. Returns 0 for
// none, or when currentLayer_ is out of range.
int32_t TRoradIrView::LayerGripAt(int32_t x, int32_t y) {
  if (currentLayer_ < 0 || currentLayer_ >= LayersCount()) return 0;
  const std::array<TRect, 9> rects = LayerGripRects(currentLayer_);
  for (int i = 0; i < 9; ++i) {
    const TRect& r = rects[size_t(i)];
    if (x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom) return i + 1;
  }
  return 0;
}

bool TRoradIrView::InsideCurrentLayer(int32_t x, int32_t y, int32_t index) {
  if (index < 0 || index >= LayersCount()) return false;
  TIELayer* layer = layers_[static_cast<size_t>(index)];
  if (!layer->Visible) return false;
  // A rotated layer is tested against its four rotated corners; an unrotated one against
  // DrawnRect, edges included.
  if (layer->GetRotation() != 0) {
    return PointInPolygon(x, y, std::span<const TPoint>(layer->RotatedCorners.data(), 4), 3);
  }
  const TRect& r = layer->DrawnRect;
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}
