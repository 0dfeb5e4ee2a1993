// The navigator link: a second view shows this view's bitmap whole, with the visible area as its
// selection; moving that selection scrolls this view, and scrolling this view moves it.
#include <algorithm>
#include <cmath>

#include "iesrc/views/roradirview.h"
#include "iesrc/views/roradirview_private.h"

// Links a second view as navigator, detaching any earlier one first. The navigator shows current_
// fitted, with a movable selection whose change calls NavigatorFollow, which scrolls this view to
// the selection's top-left. NavigatorSync goes the other way, painting this view and selecting its
// visible bitmap rectangle in the navigator. navigatorBusy_ is held during each direction so the
// change it makes does not echo back. Option bit 1 routes the navigator's wheel to zoom this view;
// bit 2 makes the navigator dim outside its selection.
void TRoradIrView::SetNavigator(TRoradIrView* navigator, uint8_t options) {
  if (navigator_) {
    TRoradIrView* old = navigator_;
    navigator_ = nullptr;
    old->OnSelectionChanging = nullptr;
    old->OnMouseWheel = nullptr;
    old->UseExternalBitmap(nullptr);
    old->Update();
    old->isNavigator_ = false;
    old->navigatorOwner_ = nullptr;
    RemoveFreeNotification(old);
  }
  navigator_ = navigator;
  navigatorOptions_ = options;
  if (!navigator) return;
  navigator->isNavigator_ = true;
  navigator->navigatorOwner_ = this;
  navigator->SetEnableAlphaChannel(enableAlphaChannel_);
  navigator->SetAutoFit(true);
  navigator->SetMouseInteract(1u << miSelect);
  navigator->SelectionBase = iesbBitmap;
  navigator->SetSelectionOptions((1u << iesoMoveable) | (1u << iesoCanScroll));
  navigator->UseExternalBitmap(current_);
  navigator->Update();
  navigator->OnSelectionChanging = [this](TObject* sender) { NavigatorFollow(sender); };
  if (options & 1) {
    navigator->OnMouseWheel = [this](TObject* sender, uint32_t shift, int32_t delta, TPoint pos, bool& handled) {
      NavigatorWheel(sender, shift, delta, pos, handled);
    };
  }
  FreeNotification(navigator);
  NavigatorSync();
}

void TRoradIrView::NavigatorSync() {
  // Skipped while syncing or with painting suspended. The busy flag is cleared on both the normal
  // and the exception path, so a throw cannot block later syncs.
  if (!navigator_ || navigatorBusy_ || paintSuspended_ > 0) return;
  navigatorBusy_ = true;
  try {
    Paint();
    const int32_t x1 = ViewToBitmapX(offsetX_), y1 = ViewToBitmapY(offsetY_);
    const int32_t x2 = ViewToBitmapX(offsetX_ + drawnWidth_), y2 = ViewToBitmapY(offsetY_ + drawnHeight_);
    // The visible span in bitmap pixels is passed as the navigator's fixed selection size.
    navigator_->SelectionFixedWidth = x2 - x1;
    navigator_->SelectionFixedHeight = y2 - y1;
    navigator_->SetSelectionAspectRatio(0);
    navigator_->Select(x1, y1, x2, y2, 0);
  } catch (...) {
    navigatorBusy_ = false;
    throw;
  }
  navigatorBusy_ = false;
}

void TRoradIrView::NavigatorFollow(TObject* sender) {
  (void)sender;
  if (navigatorBusy_ || !navigator_) return;
  const int32_t left = navigator_->SelX1(), top = navigator_->SelY1();
  // The navigator's outline already stands where the user put it.
  navigatorBusy_ = true;
  // Bitmap position times the zoom percentage gives the view origin: left 120 at zoom 250 gives
  // 300.
  SetViewOrigin(Round32(left * zoomX_ / 100), Round32(top * zoomX_ / 100));
  navigatorBusy_ = false;
}

void TRoradIrView::NavigatorWheel(TObject* sender, uint32_t shift, int32_t wheelDelta, TPoint mousePos, bool& handled) {
  (void)sender;
  (void)shift;
  handled = true;
  const TIEMouseWheelParams& w = wheelParams_;
  // By default a positive wheel delta zooms out, one step a notch.
  int32_t d = wheelDelta > 0 ? -1 : 1;
  if (w.InvertDirection) d = -d;
  double z = zoomX_;
  if (w.Variation == 0) {
    z = zoomX_ + d * w.Step;
  } else {
    // Proportional step: Step 10 at zoom 300 changes the zoom by 30, and by at least 1.
    z = zoomX_ + d * std::max(Round32(w.Step * zoomX_ / 100), 1);
  }
  if (z > zoomX_ && OnZoomIn) OnZoomIn(static_cast<TComponent*>(this), z);
  else if (z < zoomX_ && OnZoomOut) OnZoomOut(static_cast<TComponent*>(this), z);
  if (w.ZoomPosition) {
    ZoomAt(mousePos.X, mousePos.Y, z, false);
  } else {
    SetZoom(z);
  }
}

void TRoradIrView::NavigatorDim(const TRect& rect) {
  TBitmap* front = FrontBitmap();
  if (front->PixelFormat() != pf32bit) return;
  const TRect keep = selViewRect_;
  const int32_t x0 = std::max(rect.Left, 0), y0 = std::max(rect.Top, 0);
  const int32_t x1 = std::min(rect.Right, front->Width()), y1 = std::min(rect.Bottom, front->Height());
  // Black at 150 of 255 over everything outside the selection rectangle.
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* d = front->ScanLine(y);
    for (int32_t x = x0; x < x1; ++x) {
      if (x >= keep.Left && x <= keep.Right && y >= keep.Top && y <= keep.Bottom) continue;
      uint8_t* px = d + size_t(x) * 4;
      // Each colour channel keeps 105/255 of its value: 200 becomes 82. The fourth byte is left
      // alone.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(px[c] * 105 / 255);
    }
  }
}

void TRoradIrView::NavigatorUnlink() {
  // Unlinks from either side, whether this view owns a navigator or is one.
  if (navigator_) SetNavigator(nullptr, 0);
  if (navigatorOwner_) navigatorOwner_->SetNavigator(nullptr, 0);
}

void TRoradIrView::Notification(TComponent* component, TOperation operation) {
  TIEView::Notification(component, operation);
  if (operation != opRemove) return;
  // Clears the link when the navigator is destroyed; FreeNotification registered for this.
  if (navigator_ && component == static_cast<TComponent*>(navigator_)) navigator_ = nullptr;
}
