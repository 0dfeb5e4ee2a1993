#include "platform/gui/Idle.h"

#include <QtCore/QTimer>

#include "platform/gui/Dialogs.h"

TIdleDriver::TIdleDriver(std::function<void()> idleStep)
    : step_(std::move(idleStep)), idle_(std::make_unique<QTimer>()),
      periodic_(std::make_unique<QTimer>()) {
  idle_->setSingleShot(true);
  idle_->setInterval(0);
  QObject::connect(idle_.get(), &QTimer::timeout, idle_.get(), [this] { Run(); });
  QObject::connect(periodic_.get(), &QTimer::timeout, periodic_.get(), [this] { Run(); });
}

TIdleDriver::~TIdleDriver() { *alive_ = false; }

void TIdleDriver::RequestIdle() {
  if (!idle_->isActive()) idle_->start();
}

bool TIdleDriver::IdlePending() const { return idle_->isActive() || again_; }

void TIdleDriver::StartPeriodic(int intervalMs) { periodic_->start(intervalMs < 1 ? 1 : intervalMs); }

void TIdleDriver::StopPeriodic() { periodic_->stop(); }

bool TIdleDriver::PeriodicActive() const { return periodic_->isActive(); }

int TIdleDriver::PeriodicInterval() const { return periodic_->interval(); }

void TIdleDriver::Run() {
  if (running_) {
    // Reached from an event loop that the step itself runs (a modal box): run again afterwards.
    again_ = true;
    return;
  }
  // This run serves every request made so far, also one that a periodic tick overtook.
  idle_->stop();
  running_ = true;
  // A copy, so that a step may replace the hook while it runs.
  std::function<void()> step = step_;
  std::shared_ptr<bool> alive = alive_;
  if (step) RunGuarded(step);
  if (!*alive) return;
  running_ = false;
  if (again_) {
    again_ = false;
    RequestIdle();
  }
}
