// The cadencer component: its clocks, the setters that keep the scaled time continuous, the
// registration for ticks and the cutting of elapsed time into steps.
#include "glstage/Source/GLCadencer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const char* const kAssertion = "Assertion failed (GLCadencer)";

// Restores the sign of the re-entrance counter however the scene's progress ends.
class NegatedWhileSceneProgresses {
 public:
  // The counter is negated on entry, so a Progress reached from inside the scene sees a negative
  // value and returns at once. The destructor flips the sign back even when the scene throws.
  explicit NegatedWhileSceneProgresses(int32_t& counter) : counter_(counter) { counter_ = -counter_; }
  ~NegatedWhileSceneProgresses() { counter_ = -counter_; }
  NegatedWhileSceneProgresses(const NegatedWhileSceneProgresses&) = delete;
  NegatedWhileSceneProgresses& operator=(const NegatedWhileSceneProgresses&) = delete;

 private:
  int32_t& counter_;
};

}  // namespace

TGLCadencer::TGLCadencer(TPersistent* owner) : TComponent(dynamic_cast<TComponent*>(owner)) {
  // Down time and origin start equal, so the scaled time starts at 0 and a first enable adds no
  // offset.
  downTime_ = RawReferenceTime();
  originTime_ = downTime_;
}

TGLCadencer::~TGLCadencer() {
  // A cadencer freed by its own step would leave the step running on freed memory.
  Assert(progressing_ == 0, kAssertion);
  // Ticks and free notifications are dropped so that neither the tick machinery, the scene nor the
  // subscribers reach this object after it is freed.
  UnregisterFromTicks();
  for (TGLCadenceAbleComponent* component : subscribedComponents_) RemoveFreeNotification(component);
  subscribedComponents_.clear();
  if (scene_ != nullptr) scene_->RemoveFreeNotification(this);
}

// ---------------------------------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------------------------------

double TGLCadencer::RawReferenceTime() const {
  switch (timeReference_) {
    case cmRTC:
      return cadencer_detail::SystemClockSeconds();
    case cmPerformanceCounter:
      return cadencer_detail::CounterSeconds();
    case cmExternal:
      return currentTime_;
  }
  Assert(false, kAssertion);
  return 0;
}

double TGLCadencer::CurrentTime() {
  // With origin 100, raw time 103 and multiplier 2, the current time is (103 - 100) x 2 = 6.
  currentTime_ = (RawReferenceTime() - originTime_) * timeMultiplier_;
  return currentTime_;
}

// ---------------------------------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------------------------------

void TGLCadencer::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  // At design time the enabled flag changes but the times and the tick registration are left
  // untouched.
  if (Designing()) return;
  // The time spent disabled does not count.
  if (enabled_)
    originTime_ = RawReferenceTime() + originTime_ - downTime_;
  else
    downTime_ = RawReferenceTime();
  UpdateRegistration();
}

void TGLCadencer::SetTimeMultiplier(double value) {
  if (value == timeMultiplier_) return;
  if (value != 0) {
    const double raw = RawReferenceTime();
    double used = timeMultiplier_;
    // Leaving a zero multiplier: SetEnabled first removes the disabled time from the origin, and
    // the rescale then uses the multiplier from before the pause.
    if (used == 0) {
      used = lastMultiplier_;
      SetEnabled(true);
    }
    // The origin moves so that the scaled time goes on from where it was.
    originTime_ = raw - (raw - originTime_) * used / value;
  } else {
    lastMultiplier_ = timeMultiplier_;
    SetEnabled(false);
  }
  timeMultiplier_ = value;
}

void TGLCadencer::SetMode(TGLCadencerMode value) {
  if (mode_ == value) return;
  // Unregistering must use the old mode, because UnregisterFromTicks chooses the ASAP list or the
  // idle slot by the current mode.
  if (mode_ != cmManual) UnregisterFromTicks();
  mode_ = value;
  UpdateRegistration();
}

void TGLCadencer::SetScene(TGLStage* value) {
  if (scene_ == value) return;
  if (scene_ != nullptr) scene_->RemoveFreeNotification(this);
  scene_ = value;
  if (scene_ != nullptr) scene_->FreeNotification(this);
  UpdateRegistration();
}

void TGLCadencer::Subscribe(TGLCadenceAbleComponent* component) {
  // Null and duplicate subscriptions are ignored. The free notification makes Notification drop
  // the component when it is freed.
  if (component == nullptr) return;
  if (std::find(subscribedComponents_.begin(), subscribedComponents_.end(), component) != subscribedComponents_.end())
    return;
  subscribedComponents_.push_back(component);
  FreeNotification(component);
}

void TGLCadencer::Unsubscribe(TGLCadenceAbleComponent* component) {
  auto found = std::find(subscribedComponents_.begin(), subscribedComponents_.end(), component);
  if (found == subscribedComponents_.end()) return;
  subscribedComponents_.erase(found);
  RemoveFreeNotification(component);
}

void TGLCadencer::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) {
    if (component != nullptr && component == scene_) {
      scene_ = nullptr;
      // While the cadencer itself is being destroyed, registration is not touched, since the
      // destructor unregisters anyway.
      if (!ComponentState().Contains(csDestroying)) UpdateRegistration();
    }
    auto found = std::find(subscribedComponents_.begin(), subscribedComponents_.end(), component);
    if (found != subscribedComponents_.end()) subscribedComponents_.erase(found);
  }
  TComponent::Notification(component, operation);
}

void TGLCadencer::Loaded() {
  TComponent::Loaded();
  // UpdateRegistration does nothing while loading, so the registration is settled here once all
  // properties are read.
  UpdateRegistration();
}

// ---------------------------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------------------------

void TGLCadencer::UpdateRegistration() {
  if (ComponentState().Contains(csLoading)) return;
  // Ticks run only in the ASAP or idle mode, outside design time, with a scene, and while enabled.
  // A missing condition unregisters the cadencer.
  if ((mode_ == cmASAP || mode_ == cmApplicationIdle) && !Designing() && scene_ != nullptr && enabled_)
    RegisterForTicks();
  else
    UnregisterFromTicks();
}

void TGLCadencer::RegisterForTicks() {
  if (mode_ == cmASAP) {
    std::vector<TGLCadencer*>& list = cadencer_detail::AsapList();
    // Each cadencer is listed only once, and EnsureHandler starts a tick chain if none runs.
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
    cadencer_detail::EnsureHandler();
  } else if (mode_ == cmApplicationIdle) {
    SetApplicationOnIdle([this](TObject* sender, bool& done) { OnIdleTick(sender, done); });
  }
}

void TGLCadencer::UnregisterFromTicks() {
  if (mode_ == cmASAP) {
    // The slot is only emptied: a tick may be walking the list; its handler compacts it.
    std::vector<TGLCadencer*>& list = cadencer_detail::AsapList();
    std::replace(list.begin(), list.end(), this, static_cast<TGLCadencer*>(nullptr));
  } else if (mode_ == cmApplicationIdle) {
    SetApplicationOnIdle(nullptr);
  }
}

void TGLCadencer::OnIdleTick(TObject* sender, bool& done) {
  (void)sender;
  Progress();
  // Leaving done false keeps the zero-interval idle timer running, so this cadencer is ticked
  // again at once.
  done = false;
}

// ---------------------------------------------------------------------------------------------------
// Progress
// ---------------------------------------------------------------------------------------------------

void TGLCadencer::Progress() {
  // A call from inside the scene's progress.
  if (progressing_ < 0) return;
  if (enabled_) {
    if (sleepLength_ >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepLength_));
    if (mode_ == cmASAP) {
      // Processing pending events can unregister this cadencer, for example by disabling it. In
      // that case its slot is gone and no step is sent.
      cadencer_detail::ProcessPendingMessages();
      const std::vector<TGLCadencer*>& list = cadencer_detail::AsapList();
      if (std::find(list.begin(), list.end(), this) == list.end()) return;
    }
  }
  // The counter stays positive during the step, so IsBusy is true and TickCadencers skips this
  // cadencer. Leave decrements it on every exit, throws included.
  ++progressing_;
  struct Leave {
    int32_t& counter;
    ~Leave() { --counter; }
  } leave{progressing_};
  if (!enabled_) return;
  double newTime = CurrentTime();
  double delta = newTime - lastTime_;
  // A delta below the minimum or the fixed step, or a negative one, sends nothing. lastTime_ is
  // not moved, so the time builds up for a later call.
  if (!(delta >= minDeltaTime_ && delta >= fixedDeltaTime_)) return;
  if (maxDeltaTime_ > 0 && delta > maxDeltaTime_) {
    // The time beyond the largest step is dropped, so the scaled time does not jump.
    originTime_ += (delta - maxDeltaTime_) / timeMultiplier_;
    delta = maxDeltaTime_;
    newTime = lastTime_ + delta;
  }
  double total = delta;
  const double step = fixedDeltaTime_ > 0 ? fixedDeltaTime_ : delta;
  // With a fixed step of 0.02 and delta 0.05, two steps are sent and 0.01 is left for the next
  // call, because lastTime_ advances only by whole steps. Without a fixed step, one step of the
  // whole delta is sent.
  while (total >= step) {
    lastTime_ += step;
    if (scene_ != nullptr && step != 0) {
      NegatedWhileSceneProgresses negated(progressing_);
      scene_->Progress(step, lastTime_);
    }
    // The loop walks a copy, so DoProgress may unsubscribe components. Each component is checked
    // again so that one removed earlier in this pass gets nothing.
    const std::vector<TGLCadenceAbleComponent*> subscribers = subscribedComponents_;
    for (TGLCadenceAbleComponent* component : subscribers) {
      if (std::find(subscribedComponents_.begin(), subscribedComponents_.end(), component) != subscribedComponents_.end())
        component->DoProgress({step, lastTime_});
    }
    // OnProgress receives the measured time of the whole call, not the per-step lastTime_.
    if (OnProgress && !Designing()) OnProgress(this, step, newTime);
    if (step > 0)
      total -= step;
    else
      break;
  }
}
