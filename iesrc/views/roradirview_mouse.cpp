// The mouse in the image view: the interaction set, the press and release of every mode, and the
// double click that ends a polygon.
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <algorithm>

#include "iesrc/core/hyieutils_viewgeom.h"
#include "iesrc/proc/roradirproc_component.h"
#include "iesrc/views/roradirview.h"
#include "iesrc/views/roradirview_private.h"
#include "platform/gui/Dialogs.h"

namespace {

// The mask bit at the item's position: item 3 gives 0x0008.
constexpr uint16_t Bit(TIEMouseInteractItem item) { return static_cast<uint16_t>(1u << item); }

}  // namespace

void TRoradIrView::SetMouseInteract(TIEMouseInteract value) {
  if (value == mouseInteract_) return;
  const TIEMouseInteract old = mouseInteract_;
  // Leaving polygon mode in the middle of a polygon drops its last point, clears the mask and ends
  // the selection.
  if (polyDrawing_ && (old & Bit(miSelectPolygon))) {
    if (SelectionPolygon* p = GetSelectionPolygon(); p && !p->Points.empty()) p->Points.pop_back();
    mask_->Clear();
    EndSelect();
    polyDrawing_ = false;
    viewport()->update();
  }
  // Only the first mode newly switched on, in this order, decides which fixed bit set survives.
  // The layer modes are tested by being present rather than newly added, so they apply only when
  // no selection mode was just added.
  auto added = [&](TIEMouseInteractItem item) { return (value & Bit(item)) && !(old & Bit(item)); };
  if (added(miScroll)) value &= 0xF803;
  else if (added(miSelect)) value &= 0xF805;
  else if (added(miSelectPolygon)) value &= 0xF808;
  else if (added(miSelectCircle)) value &= 0xF811;
  else if (added(miSelectLasso)) value &= 0xF881;
  else if (added(miSelectZoom)) value &= 0xF821;
  else if (added(miZoom)) value &= 0xF8B7;
  else if (added(miSelectMagicWand)) value &= 0xF840;
  else if (value & Bit(miRotateLayers)) value &= 0xFD00;
  else if (value & Bit(miResizeLayers)) value &= 0xFB00;
  else if (value & Bit(miMoveLayers)) value &= 0xFF00;
  // Rotations become permanent when the rotation tool goes; layer borders are cropped when it comes.
  if (!(value & Bit(miRotateLayers))) FixRotationsForSelection();
  else if (LayersCropBeforeRotation) LayersFixBorders(-1);
  mouseInteract_ = value;
}

void TRoradIrView::FixRotationsForSelection() { LayersFixRotations(-1); }

void TRoradIrView::LayerUndo(TIEUndoSource source) {
  if (ms_.undoSaved || !LayersAutoUndo) return;
  ms_.undoSaved = true;
  GetProc()->SaveUndo(source);
}

TPoint TRoradIrView::ClampToLayer(int32_t x, int32_t y) {
  const TRect& r = layers_[currentLayer_]->DrawnRect;
  // The max guards against an inverted rect, because std::clamp needs its low bound not above its
  // high bound.
  return TPoint{std::clamp(x, r.Left, std::max(r.Left, r.Right)), std::clamp(y, r.Top, std::max(r.Top, r.Bottom))};
}

// --- Qt entry points

void TRoradIrView::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  lastEventPos_ = TPoint{p.x(), p.y()};
  // Any button other than right or middle is treated as left.
  const TMouseButton button = e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
  // Only the buttons other than the one just pressed count toward the shift state.
  const uint32_t shift = ShiftOf(e->modifiers(), e->buttons() & ~e->button());
  RunGuarded([&] { MouseDown(button, shift, p.x(), p.y()); });
  e->accept();
}

void TRoradIrView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  lastEventPos_ = TPoint{p.x(), p.y()};
  buttonHeld_ = (e->buttons() & (Qt::LeftButton | Qt::RightButton)) != 0;
  RunGuarded([&] { MouseMove(ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
  e->accept();
}

void TRoradIrView::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  lastEventPos_ = TPoint{p.x(), p.y()};
  buttonHeld_ = false;
  const TMouseButton button = e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
  RunGuarded([&] { MouseUp(button, ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
  e->accept();
}

void TRoradIrView::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt sends the double click in place of the second press.
  mousePressEvent(e);
  if (e->button() == Qt::LeftButton && polyDrawing_ && !lassoDrawing_) {
    const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
    RunGuarded([&] { EndPolygonSelection(shift, true); });
  }
}

// --- Press

void TRoradIrView::MouseDown(TMouseButton button, uint32_t shift, int32_t x, int32_t y) {
  MouseScope scope(this);
  if (window() && window()->isVisible() && focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  filterAtPress_ = zoomFilter_;
  // A right press while the left button is held is ignored.
  if (button == mbRight && (shift & ssLeft)) return;
  ms_.layerMoved = false;
  ms_.shift = shift;
  const bool rightSelects = (selectionOptions_ >> iesoRightButtonSelectLayers) & 1u;
  // Only a left press, any press in zoom mode, or a right press with the right-button option set
  // goes further.
  if (!(button == mbLeft || (mouseInteract_ & Bit(miZoom)) || (button == mbRight && rightSelects))) return;
  // The zoom filter is switched off for the gesture unless scrolling. MouseUp restores it from
  // filterAtPress_.
  if (!(mouseInteract_ & Bit(miScroll)) && DelayZoomFilter) zoomFilter_ = rfNone;

  // The positions of the gesture.
  TIELayer* layer = layers_[currentLayer_];
  ms_.press = TPoint{x, y};
  const TRect& d = layer->DrawnRect;
  // The anchor is clamped to the layer's drawn rect extended by one pixel to the right and bottom;
  // the max keeps the range valid for an empty rect.
  ms_.anchor = TPoint{std::clamp(x, d.Left, std::max(d.Left, d.Right + 1)), std::clamp(y, d.Top, std::max(d.Top, d.Bottom + 1))};
  ms_.imageAnchor = TPoint{std::clamp(x, offsetX_, offsetX_ + drawnWidth_), std::clamp(y, offsetY_, offsetY_ + drawnHeight_)};
  ms_.origin = TPoint{viewX_, viewY_};
  ms_.last = ms_.previous = ms_.previousRaw = TPoint{x, y};
  ms_.polygonCountAtPress = GetSelectionPointCount();
  ms_.selectionChanged = false;
  mouseAnchors_[0] = ms_.anchor;
  mouseAnchors_[1] = ms_.imageAnchor;
  mouseAnchors_[2] = ms_.press;

  const bool alt = (shift & ssAlt) || SelectionAlwaysConstrain;
  const bool adds = (shift & ssShift) && SelectionShiftAdds;
  bool selectionMode = false;
  if (button == mbLeft) {
    selectionMode = true;
    if (mouseInteract_ & (Bit(miSelectPolygon) | Bit(miSelectLasso))) {
      FixRotationsForSelection();
      FireSelectionEvent(OnBeforeSelectionChange);
      selMoving_ = MouseInSelection(ms_.anchor.X, ms_.anchor.Y, shift & ssShift);
      if (selMoving_ < 0) {
        SelectionPolygon* p = GetSelectionPolygon();
        int32_t px = ms_.anchor.X, py = ms_.anchor.Y;
        // With alt or constrain, the new point is snapped relative to the last point, unless that
        // point is a separator.
        if (alt && p && !p->Points.empty() && p->Points.back().X != SelectionSeparator) {
          SnapLineEnd(LayerToViewX(layer, p->Points.back().X), LayerToViewY(layer, p->Points.back().Y), px, py);
        }
        // When a new polygon starts, shift-add inserts a separator to keep the existing selection;
        // otherwise the old selection is cleared.
        if (!polyDrawing_) {
          if (adds && p && p->Count() > 0) {
            AppendSelectionPoint(p, SelectionSeparator, SelectionSeparator);
          } else {
            Deselect();
          }
        }
        if (p) {
          // The point is stored in bitmap coordinates, clamped to 0..width and 0..height
          // inclusive.
          AppendSelectionPoint(p, std::clamp(LayerToBitmapX(layer, px), 0, current_->Width()),
                               std::clamp(LayerToBitmapY(layer, py), 0, current_->Height()));
          p->Visible = true;
        }
        polyDrawing_ = true;
        lassoDrawing_ = (mouseInteract_ & Bit(miSelectLasso)) != 0;
        ms_.rubber = TPoint{px, py};
        FireSelectionEvent(OnSelectionChanging);
      }
    } else if (mouseInteract_ & Bit(miSelect)) {
      FixRotationsForSelection();
      FireSelectionEvent(OnBeforeSelectionChange);
      selGrip_ = SelectionGripAt(x, y, shift & ssShift);
      if (selGrip_ == 0) selMoving_ = MouseInSelection(x, y, shift & ssShift);
      if (selGrip_ == 0 && selMoving_ < 0) {
        rectDrawing_ = true;
        // With no fixed aspect ratio, the rectangle selection starts at the press itself.
        if (selAspectRatio_ == 0) SelectRectFromMouse(ms_.anchor.X, ms_.anchor.Y, shift & ssShift);
        FireSelectionEvent(OnSelectionChanging);
      } else if (selGrip_ != 0) {
        SelectionPolygon* p = GetSelectionPolygon();
        // The aspect at press is kept for grip dragging and falls back to 1 when the selection has
        // no height.
        ms_.aspectAtPress = p && p->Y2 != p->Y1 ? static_cast<double>(p->X2 - p->X1) / (p->Y2 - p->Y1) : 1;
      }
    } else if (mouseInteract_ & Bit(miSelectZoom)) {
      rectDrawing_ = true;
      FireSelectionEvent(OnSelectionChanging);
      PushSelection();
    } else if (mouseInteract_ & Bit(miSelectCircle)) {
      FixRotationsForSelection();
      FireSelectionEvent(OnBeforeSelectionChange);
      selMoving_ = MouseInSelection(ms_.anchor.X, ms_.anchor.Y, shift & ssShift);
      if (selMoving_ < 0) {
        circleDrawing_ = true;
        if (SelectionPolygon* p = GetSelectionPolygon()) p->Visible = true;
        if (selAspectRatio_ == 0) SelectCircle(ms_.anchor.X, ms_.anchor.Y, shift & ssShift);
        FireSelectionEvent(OnSelectionChanging);
      }
    } else if (mouseInteract_ & Bit(miSelectMagicWand)) {
      FixRotationsForSelection();
      FireSelectionEvent(OnBeforeSelectionChange);
      selMoving_ = MouseInSelection(ms_.anchor.X, ms_.anchor.Y, shift & ssShift);
    } else {
      selectionMode = false;
    }
  }
  const uint16_t layerModes = Bit(miMoveLayers) | Bit(miResizeLayers) | Bit(miRotateLayers);
  // The layer modes take the press only when no selection mode has claimed it.
  if (!selectionMode && (button == mbLeft || (button == mbRight && rightSelects)) && (mouseInteract_ & layerModes)) {
    ms_.undoSaved = false;
    ms_.layerGrip = (mouseInteract_ & Bit(miResizeLayers)) ? LayerGripAt(x, y) : 0;
    // A resize grip other than the rotation centre first makes rotations permanent, then records
    // the rect and corners at press.
    if (ms_.layerGrip != 0 && ms_.layerGrip != ieRotationCenter) {
      FixRotationsForSelection();
      ms_.layerRect = layers_[currentLayer_]->DrawnRect;
      ms_.layerCorners = layers_[currentLayer_]->RotatedCorners;
    } else {
      ms_.layerGrip = 0;
      const bool rotate = (mouseInteract_ & Bit(miRotateLayers)) != 0;
      // In rotation mode, a press on the centre grip moves the centre, a press outside the layer
      // rotates it, and a press inside moves it.
      if (rotate && LayerGripAt(x, y) == ieRotationCenter) {
        ms_.centerLayer = currentLayer_;
      } else if (rotate && !InsideCurrentLayer(x, y, currentLayer_)) {
        ms_.rotatingLayer = currentLayer_;
        ms_.rotation = layers_[currentLayer_]->GetRotation();
      } else if (mouseInteract_ & (Bit(miMoveLayers) | Bit(miRotateLayers))) {
        ms_.movingLayer = LayerHitTest(x, y, true);
        if (ms_.movingLayer >= 0) {
          SetCurrentLayer(ms_.movingLayer);
          NotifyLayer(ielSelected);
          if (!layers_[currentLayer_]->Locked) SetViewCursor(1790);
        }
      }
    }
  }
  if (button == mbLeft && (mouseInteract_ & Bit(miScroll))) {
    int32_t mx = 0, my = 0;
    MaxViewOrigin(mx, my);
    // The scroll cursor is shown only when the view can actually scroll.
    if (mx > 0 || my > 0) SetViewCursor(1782);
  }
}

// --- Release

void TRoradIrView::MouseUp(TMouseButton button, uint32_t shift, int32_t x, int32_t y) {
  MouseScope scope(this);
  hintText_.clear();
  ms_.shift = shift;
  const TPoint p = ClampToLayer(x, y);
  // A release that, clamped to the layer, equals the anchor counts as a click without a drag.
  const bool atAnchor = p.X == ms_.anchor.X && p.Y == ms_.anchor.Y;
  const bool adds = (shift & ssShift) && SelectionShiftAdds;
  bool changed = ms_.selectionChanged;
  if ((mouseInteract_ & Bit(miZoom)) && atAnchor && !IsEmptyImage()) {
    double z = zoomX_;
    if (button == mbLeft) {
      if (mouseInteract_ & Bit(miScroll)) RestoreViewCursor();
      // Zooming in from 100 or more adds 100 (150 → 250). Below 100, it takes the first
      // ZoomInSteps entry above the current zoom and stays unchanged if there is none.
      if (zoomX_ >= 100) {
        z = zoomX_ + 100;
      } else {
        for (double s : ZoomInSteps) {
          if (s > zoomX_) {
            z = s;
            break;
          }
        }
      }
      FireZoomEvent(OnZoomIn, z);
    } else if (button == mbRight) {
      // Zooming out from 200 or more subtracts 100 (250 → 150). Below 200, it takes the first
      // ZoomOutSteps entry below the current zoom, or 2 if there is none.
      if (zoomX_ >= 200) {
        z = zoomX_ - 100;
      } else {
        z = 2;
        for (double s : ZoomOutSteps) {
          if (s < zoomX_) {
            z = s;
            break;
          }
        }
      }
      FireZoomEvent(OnZoomOut, z);
    }
    // The zoom is applied when z differs from either axis's zoom.
    if (z != zoomX_ || z != zoomY_) ZoomAt(x, y, z, false);
    polyDrawing_ = false;
  } else if (button == mbLeft) {
    int32_t mx = 0, my = 0;
    MaxViewOrigin(mx, my);
    if ((mouseInteract_ & Bit(miScroll)) && (mx > 0 || my > 0)) {
      // The origin moves opposite to the drag, scaled by MouseScrollFactor: dragging 40 pixels
      // right with factor 1.5 lowers the origin X by 60.
      SetViewOrigin(ms_.origin.X - Trunc32((x - ms_.press.X) * MouseScrollFactor),
                    ms_.origin.Y - Trunc32((y - ms_.press.Y) * MouseScrollFactor));
      RestoreViewCursor();
    } else if (mouseInteract_ & Bit(miSelectZoom)) {
      ZoomSelection(true, true);
      rectDrawing_ = false;
      PopSelection(true, 1);
    } else if (mouseInteract_ & Bit(miSelect)) {
      // A drag, grip drag or selection move is finished here; a plain click on empty space
      // deselects.
      if (!atAnchor || selGrip_ != 0 || selMoving_ >= 0) {
        if ((rectDrawing_ || selGrip_ != 0) && !adds) mask_->Clear();
        if (rectDrawing_ || selGrip_ != 0) EndSelect();
        rectDrawing_ = false;
        selGrip_ = 0;
        changed = true;
        if (isNavigator_) {
          viewport()->update();
        } else {
          updateReason_ = 3;
          Update();
        }
      } else {
        rectDrawing_ = false;
        Deselect();
        changed = true;
      }
    } else if (mouseInteract_ & Bit(miSelectCircle)) {
      if (atAnchor && selMoving_ < 0 && selAspectRatio_ != 0) {
        circleDrawing_ = false;
        Deselect();
      } else {
        if (circleDrawing_) {
          if (!adds) mask_->Clear();
          EndSelect();
        }
        circleDrawing_ = false;
        updateReason_ = 3;
        Update();
      }
      changed = true;
    } else if ((mouseInteract_ & Bit(miSelectPolygon)) && !lassoDrawing_) {
      updateReason_ = 3;
      Update();
    } else if (mouseInteract_ & Bit(miSelectMagicWand)) {
      if (selMoving_ < 0) {
        SetViewCursor(-11);
        MagicWandAt(x, y, adds);
        RestoreViewCursor();
        changed = true;
      }
      updateReason_ = 3;
      Update();
    } else if (mouseInteract_ & Bit(miSelectLasso)) {
      // A lasso click that added at most one point deselects instead of ending a selection.
      if (atAnchor && GetSelectionPointCount() <= ms_.polygonCountAtPress + 1) {
        polyDrawing_ = lassoDrawing_ = false;
        Deselect();
      } else {
        if (!adds) mask_->Clear();
        polyDrawing_ = lassoDrawing_ = false;
        EndSelect();
        updateReason_ = 3;
        Update();
      }
      changed = true;
    }
  }
  if (button == mbLeft) {
    if (outlineMove_) {
      mask_->Clear();
      outlineMove_ = false;
      EndSelect();
      updateReason_ = 3;
      Update();
    }
    if (selMoving_ >= 0) changed = true;
    if (ms_.movingLayer >= 0) {
      RestoreViewCursor();
      if (ms_.layerMoved) NotifyLayer(ielMoved);
      viewport()->update();
    }
    if (ms_.rotatingLayer >= 0) {
      if (!atAnchor) NotifyLayer(ielRotated);
      viewport()->update();
    }
    if (ms_.layerGrip != 0) {
      if (!atAnchor) NotifyLayer(ielResized);
      Update();
    }
    // The gesture state is reset after every left release, so the next press starts clean.
    ms_.movingLayer = ms_.rotatingLayer = ms_.centerLayer = -1;
    ms_.layerGrip = 0;
    rectDrawing_ = circleDrawing_ = false;
    selGrip_ = 0;
    selMoving_ = -1;
    if (changed) FireSelectionEvent(OnSelectionChange);
  }
  // With the right-button option set, a right release ends the polygon in progress.
  if (button == mbRight && ((selectionOptions_ >> iesoRightButtonTerminatePolySelect) & 1u) && polyDrawing_) {
    EndPolygonSelection(shift & ssShift, false);
  }
  // The zoom filter in effect at the press comes back for every button.
  zoomFilter_ = filterAtPress_;
}
