// The capture steps of the image view: the I/O component's DirectShow object may show live video
// over the current layer, and it tells the view about new frames and graph events. Ready means
// connected to a graph; without one nothing is drawn and no event fires.
#include <algorithm>

#include "iesrc/io/ieds.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/views/roradirview.h"

TIEDirectShow* TRoradIrView::CaptureObject() { return io_ ? io_->GetDirectShow() : nullptr; }

bool TRoradIrView::CaptureHasFrame() {
  TIEDirectShow* capture = CaptureObject();
  if (!capture || !capture->RenderVideo) return false;
  int32_t w = 0, h = 0;
  capture->GetNativeVideoSize(w, h);
  return w > 0 && h > 0;
}

void TRoradIrView::PaintCaptureFrame(TCanvas* canvas) {
  if (!CaptureHasFrame()) return;
  TIEDirectShow* capture = CaptureObject();
  int32_t fw = 0, fh = 0;
  capture->GetNativeVideoSize(fw, fh);
  TIELayer* layer = layers_[size_t(currentLayer_)];
  const auto& g = layer->DrawGeometry;
  const int32_t bw = std::max(layer->Bitmap->Width(), 1), bh = std::max(layer->Bitmap->Height(), 1);
  // The layer's drawn part of its bitmap, in frame pixels.
  const auto sx = [&](int32_t v) { return static_cast<int32_t>(int64_t(v) * fw / bw); };
  const auto sy = [&](int32_t v) { return static_cast<int32_t>(int64_t(v) * fh / bh); };
  const TRect source{sx(g[4]), sy(g[5]), sx(g[4] + g[6]), sy(g[5] + g[7])};
  const TRect dest{g[0], g[1], g[0] + g[2], g[1] + g[3]};
  capture->SetVideoPosition(source, dest);
  capture->RepaintVideo(this, canvas);
}

TRect TRoradIrView::CaptureExcludedRect() {
  if (!CaptureHasFrame()) return TRect{0, 0, 0, 0};
  return layers_[size_t(currentLayer_)]->DrawnRect;
}

void TRoradIrView::RebindCapture() {
  // A re-created window is a new notify target for the capture object.
  if (captureHandle_ == RecreateCount()) return;
  captureHandle_ = RecreateCount();
  if (io_) io_->SetDirectShowNotifyWindow();
}

void TRoradIrView::CaptureMessage(int message, TIEDirectShow* capture) {
  if (!capture) return;
  if (message == kViewDShowNewFrameMessage) {
    // No further frame is taken while the handler runs.
    capture->AcceptNextFrame = false;
    if (capture->IsConnected() && OnDShowNewFrame) OnDShowNewFrame(static_cast<TComponent*>(this));
    capture->AcceptNextFrame = true;
  } else if (message == kViewDShowEventMessage) {
    if (capture->IsConnected() && OnDShowEvent) OnDShowEvent(static_cast<TComponent*>(this));
  }
}
