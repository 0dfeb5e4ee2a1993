// Scroll bars, scroll codes, the wheel, the animated scroll, the automatic zoom and the delayed
// zoom filter.
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

#include "iesrc/views/hyieutils_dialogs.h"
#include "iesrc/views/roradirview.h"
#include "iesrc/views/roradirview_private.h"

// The style is stored before Update rebuilds the bars; any bar the new style no longer allows is
// hidden and marked not shown here, because UpdateScrollBars only touches the bars the style
// allows and would otherwise leave it on screen.
void TRoradIrView::SetScrollBars(TScrollStyle value) {
  scrollBars_ = value;
  if (value != ssVertical && value != ssBoth) {
    SetBarOnScreen(SB_VERT, false);
    vBarShown_ = false;
  }
  if (value != ssHorizontal && value != ssBoth) {
    SetBarOnScreen(SB_HORZ, false);
    hBarShown_ = false;
  }
  Update();
}

void TRoradIrView::SetFlatScrollBars(bool value) {
  // An unchanged value returns at once, so the ranges and the bars are not reset for nothing.
  if (value == flatScrollBars_) return;
  flatScrollBars_ = value;
  if (value) {
    // Flat bars are the same bars; Update shows them again as needed.
    SetScrollRangeEx(this, SB_HORZ, 0, 65535, true, true);
    SetScrollRangeEx(this, SB_VERT, 0, 65535, true, true);
    SetBarOnScreen(SB_HORZ, false);
    SetBarOnScreen(SB_VERT, false);
    hBarShown_ = vBarShown_ = false;
  }
}

// Each bar maps the view origin onto a fixed 0..65535 range, and the ratio is view pixels per bar
// unit: (extent + maxOrigin) / 65536. For example, an extent of 800 and a maxOrigin of 1200 give a
// page of 800 * 65536 / 2000 = 26214, and an origin of 600 gives a position of 19660 after
// truncation. OnBarAction and OnBarReleased multiply by the same stored ratio to turn the thumb
// back into pixels.
void TRoradIrView::UpdateScrollBars() {
  // Without a parent window nothing is measured or shown.
  if (!HasParentWindow()) return;
  try {
    const bool allowH = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
    const bool allowV = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
    // The bars first, so that the client area has its final size when the ranges are measured.
    bool needH = false, needV = false;
    NeededScrollBars(ZoomedSpanX(zoomX_), ZoomedSpanY(zoomY_), needH, needV);
    if (allowH) SetBarOnScreen(SB_HORZ, needH);
    if (allowV) SetBarOnScreen(SB_VERT, needV);
    // Settling here, before MaxViewOrigin, lets the largest origins be measured against the client
    // area the new bars leave.
    SettleBarLayout();
    int32_t maxX = 0, maxY = 0;
    MaxViewOrigin(maxX, maxY);
    auto apply = [this](int32_t bar, int32_t maxOrigin, int32_t extent, int32_t origin, bool& shown, double& ratio) {
      // A largest origin below 1 means the image fits on that axis. KeepScrollBars then keeps the
      // bar on screen but disabled; in both cases the stored ratio is left unchanged.
      if (maxOrigin < 1) {
        if (KeepScrollBars) {
          shown = true;
          EnableScrollBarEx(this, bar, ESB_DISABLE_BOTH, flatScrollBars_);
          SetBarOnScreen(bar, true);
        } else {
          SetBarOnScreen(bar, false);
          shown = false;
        }
        return;
      }
      shown = true;
      ratio = (static_cast<double>(extent) + maxOrigin) / 65536;
      SetScrollRangeEx(this, bar, 0, 65535, false, flatScrollBars_);
      SetScrollPageEx(this, bar, Trunc32(extent / ratio), false, flatScrollBars_);
      SetScrollPosEx(this, bar, Trunc32(origin / ratio), false, flatScrollBars_);
      EnableScrollBarEx(this, bar, ESB_ENABLE_BOTH, flatScrollBars_);
      SetBarOnScreen(bar, true);
    };
    if (allowH) apply(SB_HORZ, maxX, ExtentX(), viewX_, hBarShown_, hScrollRatio_);
    if (allowV) apply(SB_VERT, maxY, ExtentY(), viewY_, vBarShown_, vScrollRatio_);
    // Applying the ranges can show or hide a bar again, so the layout is settled a second time;
    // any exception ends the update without being passed on.
    SettleBarLayout();
  } catch (...) {
  }
}

void TRoradIrView::SetBarOnScreen(int32_t bar, bool show) {
  // Showing is expressed as the AlwaysOn or AlwaysOff policy; a matching policy returns early, so
  // no layout runs when nothing changes.
  const Qt::ScrollBarPolicy wanted = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  const Qt::ScrollBarPolicy now = bar == SB_HORZ ? horizontalScrollBarPolicy() : verticalScrollBarPolicy();
  if (now == wanted) return;
  ShowScrollBarEx(this, bar, show, flatScrollBars_);
  // A hidden window lays its bars out only when shown; the client area must follow at once.
  if (!isVisible()) setViewportMargins(viewportMargins());
}

void TRoradIrView::SettleBarLayout() {
  // A layout pass that runs inside another (a resize handler updating the view again while one bar
  // goes) lets the outer pass bring back a bar that its policy now hides, until a later event lays
  // the area out anew. Lay out again at once until each bar agrees with its policy: hiding one bar
  // changes the room of the other, so a single pass is not always the last.
  auto agrees = [this](QScrollBar* bar, Qt::ScrollBarPolicy policy) {
    if (policy == Qt::ScrollBarAsNeeded) return true;
    return bar->isVisibleTo(this) == (policy == Qt::ScrollBarAlwaysOn);
  };
  // At most four passes are made; a bar whose policy is AsNeeded always counts as agreeing.
  for (int pass = 0; pass < 4; ++pass) {
    if (agrees(horizontalScrollBar(), horizontalScrollBarPolicy()) &&
        agrees(verticalScrollBar(), verticalScrollBarPolicy())) {
      return;
    }
    // Runs the scroll area's layout with the policies as they are now, shown or not.
    setViewportMargins(viewportMargins());
  }
}

// Codes: 0 goes to value, 1 to the largest origin, 3 and 4 one line down or up, 5 and 6 one page
// down or up; any other code, 2 included, goes to 0. The unit is the vertical factor truncated,
// but at least one pixel; a step of -1 means one unit for a line and the whole visible extent for
// a page. For example, zy_ = 2.5 and LineStep = 3 give unit 2 and a line of 6 pixels.
void TRoradIrView::ScrollVertical(int32_t code, int32_t value) {
  const int32_t unit = std::max(Trunc32(zy_), 1);
  const int32_t line = vParams_.LineStep == -1 ? unit : unit * vParams_.LineStep;
  const int32_t page = vParams_.PageStep == -1 ? ExtentY() : unit * vParams_.PageStep;
  int32_t maxX = 0, maxY = 0;
  switch (code) {
    case 0: SetViewY(value); break;
    case 1:
      MaxViewOrigin(maxX, maxY);
      SetViewY(maxY);
      break;
    case 3: SetViewY(viewY_ + line); break;
    case 4: SetViewY(viewY_ - line); break;
    case 5: SetViewY(viewY_ + page); break;
    case 6: SetViewY(viewY_ - page); break;
    default: SetViewY(0);
  }
}

// Same codes and steps as ScrollVertical, taken from the horizontal factor and parameters.
void TRoradIrView::ScrollHorizontal(int32_t code, int32_t value) {
  const int32_t unit = std::max(Trunc32(zx_), 1);
  const int32_t line = hParams_.LineStep == -1 ? unit : unit * hParams_.LineStep;
  const int32_t page = hParams_.PageStep == -1 ? ExtentX() : unit * hParams_.PageStep;
  int32_t maxX = 0, maxY = 0;
  switch (code) {
    case 0: SetViewX(value); break;
    case 1:
      MaxViewOrigin(maxX, maxY);
      SetViewX(maxX);
      break;
    case 3: SetViewX(viewX_ + line); break;
    case 4: SetViewX(viewX_ - line); break;
    case 5: SetViewX(viewX_ + page); break;
    case 6: SetViewX(viewX_ - page); break;
    default: SetViewX(0);
  }
}

// The bar's own actions become scroll codes; its value is only the thumb.
void TRoradIrView::OnBarAction(bool horizontal, int action) {
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  const TIEScrollBarParams& params = horizontal ? hParams_ : vParams_;
  const double ratio = horizontal ? hScrollRatio_ : vScrollRatio_;
  const int32_t origin = horizontal ? viewX_ : viewY_;
  // Code 0 with the current origin as value is the fallback, so an action not listed sets the
  // origin to itself.
  int32_t code = 0, value = origin;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = 3; break;
    case QAbstractSlider::SliderSingleStepSub: code = 4; break;
    case QAbstractSlider::SliderPageStepAdd: code = 5; break;
    case QAbstractSlider::SliderPageStepSub: code = 6; break;
    // Code 2 has no case of its own in the scroll methods and falls to their default, origin 0.
    case QAbstractSlider::SliderToMinimum: code = 2; break;
    case QAbstractSlider::SliderToMaximum: code = 1; break;
    case QAbstractSlider::SliderMove:
      // Without tracking a drag moves nothing; OnBarReleased applies the thumb when it is let go.
      if (!params.Tracking) return;
      // The thumb position in bar units times the ratio gives the origin in view pixels.
      value = Round32(bar->sliderPosition() * ratio);
      break;
    default: break;
  }
  if (horizontal) {
    ScrollHorizontal(code, value);
  } else {
    ScrollVertical(code, value);
  }
  // The bar sets its value after this call: keep it where the origin is.
  bar->setSliderPosition(Trunc32((horizontal ? viewX_ : viewY_) / ratio));
}

void TRoradIrView::OnBarReleased(bool horizontal) {
  const TIEScrollBarParams& params = horizontal ? hParams_ : vParams_;
  // With tracking each move was already applied by OnBarAction.
  if (params.Tracking) return;
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  const int32_t value = Round32(bar->sliderPosition() * (horizontal ? hScrollRatio_ : vScrollRatio_));
  if (horizontal) {
    ScrollHorizontal(0, value);
  } else {
    ScrollVertical(0, value);
  }
}

void TRoradIrView::wheelEvent(QWheelEvent* e) {
  const QPoint p = e->position().toPoint();
  // Only the vertical wheel delta is used; a negative delta selects the wheel-down handler and a
  // positive one the wheel-up handler.
  const int32_t delta = e->angleDelta().y();
  const uint32_t shift = static_cast<uint32_t>(e->modifiers());
  bool handled = false;
  // The handled flag only decides whether the down or up handler runs; WheelAction below runs
  // either way.
  if (OnMouseWheel) OnMouseWheel(static_cast<TComponent*>(this), shift, delta, TPoint{p.x(), p.y()}, handled);
  if (!handled && delta < 0 && OnMouseWheelDown) {
    OnMouseWheelDown(static_cast<TComponent*>(this), shift, TPoint{p.x(), p.y()}, handled);
  } else if (!handled && delta > 0 && OnMouseWheelUp) {
    OnMouseWheelUp(static_cast<TComponent*>(this), shift, TPoint{p.x(), p.y()}, handled);
  }
  WheelAction(e->angleDelta().y(), p.x(), p.y(), e->modifiers().testFlag(Qt::ControlModifier));
  e->accept();
}

void TRoradIrView::WheelAction(int32_t delta, int32_t x, int32_t y, bool ctrl) {
  const TIEMouseWheelParams& w = wheelParams_;
  // Action 0 does nothing, 1 scrolls and 2 zooms; while the automatic fit is on the wheel is
  // ignored.
  if (w.Action == 0 || autoFit_) return;
  // A positive delta gives d = -1, scrolling up or left and zooming out, unless InvertDirection
  // flips it.
  int32_t d = delta > 0 ? -1 : 1;
  if (w.InvertDirection) d = -d;
  if (w.Action == 1) {
    int32_t maxX = 0, maxY = 0;
    MaxViewOrigin(maxX, maxY);
    // Ctrl, or room to scroll only horizontally, turns the wheel to the horizontal axis.
    const bool horizontal = ctrl || (maxX > 0 && maxY == 0);
    int32_t step = 0;
    // Variation 0 moves Step units of the zoom factor (at least one pixel each); variation 1 moves
    // Step percent of the visible extent, at least one pixel, so Step 10 with an extent of 600
    // moves 60. Any other variation does not scroll.
    if (w.Variation == 0) {
      step = d * w.Step * std::max(Trunc32(horizontal ? zx_ : zy_), 1);
    } else if (w.Variation == 1) {
      step = d * std::max(Round32((horizontal ? ExtentX() : ExtentY()) * static_cast<double>(w.Step) / 100), 1);
    } else {
      return;
    }
    if (horizontal) {
      SetViewX(viewX_ + step);
    } else {
      SetViewY(viewY_ + step);
    }
    return;
  }
  if (w.Action != 2) return;
  double z = zoomX_;
  // Variation 0 adds Step percentage points; any other variation adds Step percent of the current
  // zoom, at least 1, so Step 10 at zoom 200 gives 220 or 180.
  if (w.Variation == 0) {
    z = zoomX_ + d * w.Step;
  } else {
    z = zoomX_ + d * std::max(Round32(w.Step * zoomX_ / 100), 1);
  }
  // The zoom events get the new value before it is applied; an unchanged zoom fires neither.
  if (z > zoomX_ && OnZoomIn) OnZoomIn(static_cast<TComponent*>(this), z);
  else if (z < zoomX_ && OnZoomOut) OnZoomOut(static_cast<TComponent*>(this), z);
  if (w.ZoomPosition) {
    ZoomAt(x, y, z, false);
  } else {
    SetZoom(z);
  }
}

void TRoradIrView::ScrollToAnimated(int32_t x, int32_t y) {
  scrollTargetX_ = x;
  scrollTargetY_ = y;
  // A running animation only takes the new target; no second timer is made.
  if (scrollTimer_) return;
  scrollTimer_ = new QTimer(this);
  scrollTimer_->setInterval(30);
  QObject::connect(scrollTimer_, &QTimer::timeout, this, [this] { AnimatedScrollTick(); });
  scrollTimer_->start();
  // The first step is taken at once instead of waiting 30 ms for the timer.
  AnimatedScrollTick();
}

void TRoradIrView::AnimatedScrollTick() {
  if (!scrollTimer_) return;
  const int32_t a = viewX_, b = viewY_;
  // Each tick moves the origin by the remaining distance divided by scrollSteps_, rounded: from 0
  // toward 100 with 4 steps it goes 25, 44, 58 and so on, slowing near the target.
  SetViewOrigin(Round32(a - static_cast<double>(a - scrollTargetX_) / scrollSteps_),
                Round32(b - static_cast<double>(b - scrollTargetY_) / scrollSteps_));
  const bool buttonDown = PrimaryButtonDown ? PrimaryButtonDown() : IsPrimaryMouseButtonDown();
  // The animation ends when a tick leaves the origin unchanged, at the target or held by the
  // origin's limits, or when the primary button is down.
  if ((viewX_ == a && viewY_ == b) || buttonDown) {
    // The timer may be the caller: it goes once its tick is over.
    scrollTimer_->stop();
    scrollTimer_->deleteLater();
    scrollTimer_ = nullptr;
  }
}

void TRoradIrView::AutomaticZoom() {
  // An image with no width or height leaves the zoom as it is.
  if (imageWidth_ == 0 || imageHeight_ == 0) return;
  ViewChanging(2, zoomX_);
  const TRoradIrViewUnit& u = RoradIrViewUnit();
  int32_t d = 0, e = 0;
  // d and e are the horizontal and vertical margins kept around the image; the default style
  // centres it with half the room left between the widget and the visible extent.
  switch (backgroundStyle_) {
    case iebsCropped: d = u.CxEdge; e = u.CyEdge; break;
    case iebsCropShadow: d = e = 5; break;
    case iebsSoftShadow: d = e = 9; break;
    default:
      d = (width() - ExtentX()) / 2;
      e = (height() - ExtentY()) / 2;
  }
  double z = 100;
  // A 1 by 1 image keeps zoom 100.
  if (imageWidth_ > 1 || imageHeight_ > 1) {
    const int32_t availW = ExtentX() - 2 * d, availH = ExtentY() - 2 * e;
    const bool shrink = autoShrink_ || autoFit_, stretch = autoStretch_ || autoFit_;
    if (availW != 0 && availH != 0) {
      const double rw = static_cast<double>(imageWidth_) / availW, rh = static_cast<double>(imageHeight_) / availH;
      // The image counts as larger when it overflows along its dominant axis: 2000 by 1000 into
      // 800 by 600 gives rw 2.5 over rh 1.67, and 800 < 2000, so only shrinking may then fit it.
      const bool larger = (rw > rh && availW < imageWidth_) || (rw <= rh && availH < imageHeight_);
      if ((larger && shrink) || (!larger && stretch)) z = FitZoom();
      // A fit zoom that is not finite or does not fit falls back to 100.
      if (!std::isfinite(z) || !ZoomFits(z, z)) z = 100;
    }
  }
  // The zoom never goes below 1.
  if (z < 1) z = 1;
  zoomX_ = zoomY_ = z;
  SetFactors();
  UpdateVisibleRect();
  BuildZoomTables();
  ViewChanged(1);
  // Both frame counters restart from zero with the new zoom.
  noFilterCounter_ = outlineCounter_ = 0;
}

// The counting part of the selection drawing: the delayed filter comes back after a few frames.
void TRoradIrView::DrawSelection() {
  if (!HasParentWindow() || !SelectionDrawingEnabled) return;
  // The record drawing reports whether anything still animates, which UpdateSelectionTimer uses to
  // keep the timer running.
  selAnimating_ = DrawSelectionRecords(selFromTimer_);
  UpdateSelectionTimer();
  if (noFilterCounter_ > 0) {
    --noFilterCounter_;
    // Only the step that takes the counter from 1 to 0 asks for a full Update.
    if (noFilterCounter_ == 0) Update();
  }
  if (outlineCounter_ > 0) --outlineCounter_;
}

bool TRoradIrView::UpdateSelectionTimer() {
  // Without an owner or a parent no timer is made and false is returned.
  if (!hasOwner_ && !parentWidget()) return false;
  // The timer is made once, at 210 ms, and then only started or stopped.
  if (!selectionTimer_) {
    selectionTimer_ = new QTimer(this);
    selectionTimer_->setInterval(210);
    QObject::connect(selectionTimer_, &QTimer::timeout, this, [this] { SelectionTick(); });
  }
  // The timer runs while the outline animates or either frame counter is still above zero.
  const bool wanted = selAnimating_ || noFilterCounter_ > 0 || outlineCounter_ > 0;
  if (wanted && !selectionTimer_->isActive()) selectionTimer_->start();
  if (!wanted && selectionTimer_->isActive()) selectionTimer_->stop();
  return wanted;
}

void TRoradIrView::SelectionTick() {
  // The flag is raised only for the duration of this draw, so DrawSelectionRecords can tell timer
  // frames from other calls.
  selFromTimer_ = true;
  DrawSelection();
  selFromTimer_ = false;
}
