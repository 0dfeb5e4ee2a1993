#pragma once
// The idle step: one hook that runs when the event loop has nothing else to do after work was
// flagged, instead of a loop that polls. RequestIdle() may be called any number of times before the
// loop gets there; the step then runs once. An optional periodic driver runs the same step at a fixed
// interval (polling a device while one is present). The step never nests inside itself: a request
// made while it runs (even from a nested event loop) gives one more run after it returns. An
// exception from the step is shown in the standard error box and does not stop later runs. The step
// may destroy the driver.
#include <functional>
#include <memory>

class QTimer;

class TIdleDriver {
 public:
  explicit TIdleDriver(std::function<void()> idleStep = {});
  ~TIdleDriver();
  TIdleDriver(const TIdleDriver&) = delete;
  TIdleDriver& operator=(const TIdleDriver&) = delete;

  void SetIdleStep(std::function<void()> idleStep) { step_ = std::move(idleStep); }

  // Flags work: the step runs once the event loop is idle (zero-interval single-shot timer).
  void RequestIdle();
  // True while a request waits for its run.
  bool IdlePending() const;

  // Runs the step every `intervalMs` milliseconds (at least 1) until StopPeriodic.
  void StartPeriodic(int intervalMs);
  void StopPeriodic();
  bool PeriodicActive() const;
  int PeriodicInterval() const;

 private:
  void Run();

  std::function<void()> step_;
  std::unique_ptr<QTimer> idle_;
  std::unique_ptr<QTimer> periodic_;
  bool running_ = false;
  bool again_ = false;
  // Cleared by the destructor, so that a step that destroys its driver ends cleanly.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
