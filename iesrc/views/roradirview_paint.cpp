// Paint: the back buffer is composed when dirty and copied to the front bitmap that the screen
// shows; then the version text and the hint box go on top.
#include <QtGui/QPaintEvent>

#include <algorithm>
#include <cstring>

#include "iesrc/views/roradirview.h"

namespace {

// Renders the view in two stages. DrawBackBuffer composites every visible layer into a 24-bit back
// buffer at the current zoom. PaintBackBuffer rebuilds that buffer only when dirty or resized and
// copies it into the 32-bit front bitmap, skipping the capture area. Paint then adds the
// selection, user hooks, version text, hint box and capture frame. paintEvent repaints only when
// the buffer is dirty or a full repaint is asked, then lets the base class show the front bitmap.
constexpr const char* kVersionText = "RoradIr Version 3.0.3 - 21/3/2009";

}  // namespace

void TRoradIrView::paintEvent(QPaintEvent* e) {
  // A live video frame goes into the window before anything else.
  if (CaptureHasFrame()) PaintCaptureFrame(FrontBitmap()->Canvas());
  // Something changed since the last frame (Update marks the buffer): draw before showing.
  if (backBufferDirty_ || fullRepaint_) {
    inPaintEvent_ = true;
    Paint();
    inPaintEvent_ = false;
  }
  TIEView::paintEvent(e);
}

void TRoradIrView::Paint() {
  // Without OffScreenPaint, nothing is drawn outside a window or with a zero extent.
  if (!OffScreenPaint && (!HasParentWindow() || ExtentX() == 0 || ExtentY() == 0)) return;
  const int32_t ex = ExtentX(), ey = ExtentY();
  TBitmap* front = FrontBitmap();
  // The front bitmap is at least the viewport size, and with OffScreenPaint at least the extent.
  const int32_t fw = std::max(viewport()->width(), OffScreenPaint ? ex : 0);
  const int32_t fh = std::max(viewport()->height(), OffScreenPaint ? ey : 0);
  if (front->Width() != fw || front->Height() != fh) front->SetSize(fw, fh);
  TCanvas* canvas = front->Canvas();
  const TRect client{0, 0, ex, ey};
  try {
    // While painting is suspended, the old content stays, but the selection and OnPaint still draw
    // over it.
    if (paintSuspended_ == 0) {
      PaintBackBuffer(client);
      if (OnDrawCanvas) OnDrawCanvas(static_cast<TComponent*>(this), canvas, client);
    }
    fullRepaint_ = false;
    DrawSelection();
    if (OnPaint) OnPaint(static_cast<TComponent*>(this));
  } catch (...) {
    // The frame stays as drawn.
  }
  // The version text is anchored at the bottom-right of the extent.
  if (drawVersion_) {
    canvas->Font()->SetName("Arial");
    canvas->Font()->SetHeight(13);
    canvas->Font()->SetColor(clBlack);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(clWhite);
    const std::string text = kVersionText;
    canvas->TextOut(ex - canvas->TextWidth(text), ey - canvas->TextHeight(text), text);
  }
  if (!hintText_.empty() && EnableInteractionHints) {
    int32_t x = hintX_, y = hintY_;
    DrawHintBoxGdiPlus(canvas, x, y, hintText_, hintTemplate_);
  }
  PaintCaptureFrame(canvas);
  // An owned view applies its cursor at its first paint (the cursors come with the mouse).
  if (hasOwner_ && !cursorApplied_) SetCursor(userCursor_);
  if (hasOwner_) cursorApplied_ = true;
  // Outside paintEvent, a screen update is requested; inside it, the paint in progress already
  // shows the result.
  if (!inPaintEvent_) viewport()->update();
}

void TRoradIrView::PaintBackBuffer(const TRect& rect) {
  const int32_t ex = ExtentX(), ey = ExtentY();
  // A resize or a format change reallocates the buffer and marks it dirty, so it is drawn anew.
  if (backBuffer_->Width() != ex || backBuffer_->Height() != ey || backBuffer_->PixelFormat() != ie24RGB) {
    backBuffer_->Allocate(ex, ey, ie24RGB);
    backBufferDirty_ = true;
  }
  if (backBufferDirty_) {
    DrawBackBuffer(backBuffer_.get(), true, true, &rect);
    if (OnDrawBackBuffer) OnDrawBackBuffer(static_cast<TComponent*>(this));
    backBufferDirty_ = false;
  }
  // The plain copy into the front bitmap (32 bits a pixel).
  TBitmap* front = FrontBitmap();
  const int32_t x0 = std::max(rect.Left, 0), y0 = std::max(rect.Top, 0);
  // The copy is limited by rect, the extent, and the front bitmap's room from x0 and y0.
  const int32_t w = std::min({rect.Width(), ex, front->Width() - x0, ex - x0});
  const int32_t h = std::min({rect.Height(), ey, front->Height() - y0, ey - y0});
  if (w > 0 && h > 0 && front->PixelFormat() == pf32bit) {
    // The video owns the current layer's drawn area while it shows a frame.
    const TRect video = CaptureExcludedRect();
    for (int32_t y = y0; y < y0 + h; ++y) {
      const bool videoRow = y >= video.Top && y < video.Bottom;
      const uint8_t* s = static_cast<const uint8_t*>(backBuffer_->GetScanLine(y)) + size_t(x0) * 3;
      uint8_t* d = front->ScanLine(y) + size_t(x0) * 4;
      for (int32_t x = x0; x < x0 + w; ++x, s += 3, d += 4) {
        // Capture pixels are skipped; the rectangle's right and bottom are exclusive.
        if (videoRow && x >= video.Left && x < video.Right) continue;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        // Each copied pixel is made fully opaque.
        d[3] = 0xFF;
      }
    }
  }
  // A navigator dims only when its owner set option bit 2.
  if (isNavigator_ && navigatorOwner_ && (navigatorOwner_->navigatorOptions_ & 2)) NavigatorDim(rect);
  if (polyDrawing_ && !lassoDrawing_) {
    // The full redraw wiped the old line, so the flag is cleared first; otherwise
    // ShowRubberLine(true) would see it shown and draw nothing.
    ms_.rubberShown = false;
    ShowRubberLine(true);
  }
  RebindCapture();
}

void TRoradIrView::PaintViewBackground(TCanvas* canvas) {
  if (!canvas) return;
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(Background());
  canvas->FillRect(TRect{0, 0, width(), height()});
}

void TRoradIrView::DrawBackBuffer(TIEBitmap* bitmap, bool boxes, bool background, const TRect* clip) {
  (void)boxes;
  // The current layer is pointed at current_ before the zoom tables and layers are drawn.
  layers_[currentLayer_]->Bitmap = current_;
  UpdateVisibleRect();
  BuildZoomTables();
  const int32_t bw = bitmap->Width(), bh = bitmap->Height();
  const double backValue = static_cast<double>(ColorToRGB(Background()));
  // An empty image or an alpha channel of another size leaves the buffer as it was.
  if (current_->Width() == 0 || current_->Height() == 0) return;
  if (current_->HasAlphaChannel()) {
    TIEBitmap* alpha = current_->GetAlphaChannel();
    if (alpha->Width() != current_->Width() || alpha->Height() != current_->Height()) return;
  }
  (void)clip;
  // The image hides the background when it covers the whole buffer opaquely.
  TIELayer* base = layers_[0];
  // A single untouched, opaque, unpositioned base layer at full zoom coverage hides the
  // background, so the fill is skipped.
  const bool covered = layers_.size() == 1 && base->Visible && destWidth_ >= bw && destHeight_ >= bh &&
                       offsetX_ == 0 && offsetY_ == 0 && base->Transparency == 255 &&
                       !(enableAlphaChannel_ && base->Bitmap->HasAlphaChannel()) && base->Width == 0 &&
                       base->Height == 0 && base->PosX == 0 && base->PosY == 0;
  bool drawn = false;
  for (size_t i = 0; i < layers_.size(); ++i) {
    TIELayer* layer = layers_[i];
    TIEBitmap* lb = layer->Bitmap;
    if (!layer->Visible || destWidth_ == 0 || destHeight_ == 0) continue;
    if (lb->Width() < minLayerSize_ && lb->Height() < minLayerSize_) continue;
    // The background is filled once, before the first layer that is drawn.
    if (!drawn && background && !covered) bitmap->Fill(backValue);
    TResampleFilter filter = rfNone;
    // Resampling is used only for a resized layer or a zoom other than 100, and while
    // noFilterCounter_ is below 1.
    if (noFilterCounter_ < 1 && (layer->Width != 0 || layer->Height != 0 || zoomX_ != 100 || zoomY_ != 100)) {
      filter = layer->UseOwnFilter ? layer->ResampleFilter : zoomFilter_;
    }
    const bool alpha = enableAlphaChannel_ && lb->HasAlphaChannel();
    // The fast path is for a lone layer at its own size and origin, unless LayersSameSize is set.
    const bool fast = !LayersSameSize && layers_.size() == 1 && layer->Width == 0 && layer->Height == 0 &&
                      layer->PosX == 0 && layer->PosY == 0;
    if (fast) {
      // The maps come from the zoom tables, so every drawn column is the one the conversions give.
      colMap_.assign(size_t(offsetX_) + size_t(destWidth_), 0);
      rowMap_.assign(size_t(offsetY_) + size_t(destHeight_), 0);
      const int32_t lastX = std::max(lb->Width() - 1, 0), lastY = std::max(lb->Height() - 1, 0);
      for (int32_t c = 0; c < destWidth_; ++c) colMap_[size_t(offsetX_ + c)] = std::clamp(ViewToBitmapX(offsetX_ + c), 0, lastX);
      for (int32_t r = 0; r < destHeight_; ++r) rowMap_[size_t(offsetY_ + r)] = std::clamp(ViewToBitmapY(offsetY_ + r), 0, lastY);
      lb->RenderToTIEBitmapEx(bitmap, nullptr, &colMap_, &rowMap_, nullptr, offsetX_, offsetY_, destWidth_, destHeight_,
                              firstBitmapX_, firstBitmapY_, std::max(visibleBitmapWidth_, 1),
                              std::max(visibleBitmapHeight_, 1), alpha, false, layer->Transparency, filter, false,
                              layer->BlendOperation);
      layer->DrawnRect = TRect{offsetX_, offsetY_, offsetX_ + destWidth_, offsetY_ + destHeight_};
      layer->DrawGeometry = {offsetX_, offsetY_, destWidth_, destHeight_, firstBitmapX_, firstBitmapY_,
                             visibleBitmapWidth_, visibleBitmapHeight_};
    } else {
      // A positioned layer over the others: its whole bitmap into its view rectangle.
      const int32_t x = BitmapToViewX(layer->PosX), y = BitmapToViewY(layer->PosY);
      const int32_t r = BitmapToViewX(layer->PosX + layer->DisplayWidth());
      const int32_t b = BitmapToViewY(layer->PosY + layer->DisplayHeight());
      const TRect area{0, 0, bw, bh};
      // Rendered only when non-empty, but DrawnRect is recorded either way for hit tests.
      if (r > x && b > y) {
        lb->RenderToTIEBitmapEx(bitmap, nullptr, nullptr, nullptr, &area, x, y, r - x, b - y, 0, 0, lb->Width(),
                                lb->Height(), alpha, false, layer->Transparency, filter, true, layer->BlendOperation);
      }
      layer->DrawnRect = TRect{x, y, r, b};
      layer->DrawGeometry = {x, y, r - x, b - y, 0, 0, lb->Width(), lb->Height()};
    }
    drawn = true;
  }
  // With no layer drawn, the buffer still gets the background instead of old content.
  if (!drawn && background) bitmap->Fill(backValue);
  if (boxes) DrawSelectionOverlays(bitmap);
}
