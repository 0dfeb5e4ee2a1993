// The image view's side of the transition player: the player is made on first use, keeps the
// view's two transition events, draws on the view's front image and is stopped when the image is
// cleared or the view resized (ClearImage, SizeChanged).
#include "iesrc/views/roradirview.h"

TIETransitionEffects* TRoradIrView::Transition() {
  if (!transition_) transition_ = std::make_unique<TIETransitionEffects>(this);
  return transition_.get();
}

void TRoradIrView::SetOnTransitionStop(TNotifyEvent value) { Transition()->OnTransitionStop = std::move(value); }

TNotifyEvent TRoradIrView::GetOnTransitionStop() const {
  return transition_ ? transition_->OnTransitionStop : TNotifyEvent();
}

void TRoradIrView::SetOnTransitionStep(TIETransitionStepEvent value) {
  Transition()->OnTransitionStep = std::move(value);
}

TIETransitionStepEvent TRoradIrView::GetOnTransitionStep() const {
  return transition_ ? transition_->OnTransitionStep : TIETransitionStepEvent();
}

void TRoradIrView::StopTransition() {
  if (transition_) transition_->Stop();
}

TCanvas* TRoradIrView::FrontCanvas() { return GetViewCanvas(this); }
