// The I/O component's acquisition companions: the WIA access with its progress, and the
// DirectShow objects bound to the attached view.
#include "iesrc/io/ieds.h"
#include "iesrc/io/iewia.h"
#include "iesrc/io/roradirio.h"

namespace {

// The messages a bound view receives from the DirectShow object.
constexpr uint32_t kDShowNewFrameMessage = 8025;
constexpr uint32_t kDShowEventMessage = 8026;

}  // namespace

TIEWia* TRoradIrIO::GetWIA() {
  if (!wia_) {
    wia_ = std::make_unique<TIEWia>(this);
    wia_->OnProgress = [this](int32_t per) { return WIAProgress(per); };
  }
  return wia_.get();
}

bool TRoradIrIO::WIAProgress(int32_t per) {
  if (OnProgress) OnProgress(this, per);
  return !Aborting();
}

TIEDirectShow* TRoradIrIO::GetDirectShow() {
  if (!directShow_) {
    directShow_ = std::make_unique<TIEDirectShow>();
    if (view_) directShow_->SetNotifyWindow(view_, kDShowNewFrameMessage, kDShowEventMessage);
  }
  return directShow_.get();
}

void TRoradIrIO::SetDirectShowNotifyWindow() {
  if (view_ && directShow_ && directShow_->NotifyWindow() != view_) {
    directShow_->SetNotifyWindow(view_, kDShowNewFrameMessage, kDShowEventMessage);
  }
}

void TRoradIrIO::SetCaptureDirectShow(std::unique_ptr<TIEDirectShow> directShow) {
  FreeCaptureDirectShow();
  captureDirectShow_ = std::move(directShow);
}

void TRoradIrIO::FreeCaptureDirectShow() {
  if (!captureDirectShow_) return;
  captureDirectShow_->Disconnect();
  captureDirectShow_.reset();
}
