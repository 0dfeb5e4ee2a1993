// What drives cadencers besides a hand-made call: the ASAP handler (a chain of posted
// "TickGLCadencer" events, handed over to a 1 ms timer when events come faster than the clock
// advances), the application's idle slot, the exception hook of ASAP ticks and the clock sources.
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QTimerEvent>

#include <chrono>
#include <iostream>
#include <memory>

#include "glstage/Source/Base/GLCrossPlatform.h"
#include "glstage/Source/GLCadencer.h"

namespace {

int g_tickEventType = 0;
int64_t g_counterFrequency = 0;
TGLCadencer::TSystemClock g_systemClock;
TGLCadencer::TCounterSource g_counterSource;
TApplicationExceptionHandler g_exceptionHandler;
TIdleEvent g_idleHandler;
std::unique_ptr<QTimer> g_idleTimer;
std::unique_ptr<std::vector<TGLCadencer*>> g_asapList;
// A tick is being handled: ticks that its message processing delivers do nothing.
bool g_tickGuard = false;

int64_t TickCount() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class TTickEvent : public QEvent {
 public:
  TTickEvent() : QEvent(static_cast<QEvent::Type>(g_tickEventType)), Stamp(TickCount()) {}
  const int64_t Stamp;
};

void ReportException(const std::exception& error) {
  if (g_exceptionHandler)
    g_exceptionHandler(error);
  else
    std::cerr << error.what() << std::endl;
}

class TASAPHandler : public QObject {
 public:
  TASAPHandler() { PostTick(); }
  ~TASAPHandler() override {
    if (timerId_ != 0) killTimer(timerId_);
  }

  bool event(QEvent* e) override;

 private:
  void PostTick() { QCoreApplication::postEvent(this, new TTickEvent()); }
  void TickCadencers();

  int timerId_ = 0;
  int tooFastCounter_ = 0;
};

TASAPHandler* g_handler = nullptr;
// A handler whose chain ended, until its deferred deletion runs; an event loop that never gets
// there (processEvents alone, or an application that quits) leaves it to the next handler or to
// shutdown.
QPointer<TASAPHandler> g_retired;

void FreeRetiredHandler() {
  if (g_retired) delete g_retired.data();
}

bool TASAPHandler::event(QEvent* e) {
  const bool isTimer = e->type() == QEvent::Timer;
  const bool isTick = g_tickEventType != 0 && e->type() == g_tickEventType;
  if (!isTimer && !isTick) return QObject::event(e);
  if (isTimer && timerId_ != 0) {
    killTimer(timerId_);
    timerId_ = 0;
  }
  // Ticks posted faster than the clock advances hand over to the timer.
  if (isTimer || static_cast<TTickEvent*>(e)->Stamp != TickCount()) {
    tooFastCounter_ = 0;
  } else if (++tooFastCounter_ > 5000) {
    if (timerId_ == 0) timerId_ = startTimer(1, Qt::PreciseTimer);
    tooFastCounter_ = 0;
  }
  if (timerId_ == 0 && !g_tickGuard) TickCadencers();
  return true;
}

void TASAPHandler::TickCadencers() {
  g_tickGuard = true;
  std::vector<TGLCadencer*>& list = cadencer_detail::AsapList();
  // The list only grows while a tick runs (leaving empties a slot), so indices stay valid.
  for (size_t i = list.size(); i-- > 0;) {
    TGLCadencer* cadencer = list[i];
    if (cadencer == nullptr || cadencer->Mode() != cmASAP || !cadencer->Enabled() || cadencer->IsBusy()) continue;
    if (cadencer_detail::ApplicationTerminating()) {
      cadencer->SetEnabled(false);
      continue;
    }
    try {
      cadencer->Progress();
    } catch (const std::exception& error) {
      ReportException(error);
      if (list[i] == cadencer) cadencer->SetEnabled(false);
    }
  }
  g_tickGuard = false;
  std::erase(list, nullptr);
  if (!list.empty()) {
    PostTick();
    return;
  }
  // The chain ends: the list and the handler go; a later registration starts a new chain.
  g_asapList.reset();
  g_handler = nullptr;
  g_retired = this;
  deleteLater();
}

void RunIdleHandler() {
  bool done = true;
  const TIdleEvent handler = g_idleHandler;
  if (handler) {
    try {
      handler(nullptr, done);
    } catch (const std::exception& error) {
      // The slot runs from the event loop, where nothing else would catch it.
      ReportException(error);
    }
  }
  if ((done || !g_idleHandler) && g_idleTimer) g_idleTimer->stop();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Shared with the component
// ---------------------------------------------------------------------------------------------------

namespace cadencer_detail {

std::vector<TGLCadencer*>& AsapList() {
  if (!g_asapList) g_asapList = std::make_unique<std::vector<TGLCadencer*>>();
  return *g_asapList;
}

void EnsureHandler() {
  // Ticks are events: without an application there is nothing to post them to.
  if (g_handler != nullptr || QCoreApplication::instance() == nullptr) return;
  FreeRetiredHandler();
  g_handler = new TASAPHandler();
}

void ProcessPendingMessages() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

bool ApplicationTerminating() { return QCoreApplication::closingDown(); }

double SystemClockSeconds() {
  // UTC: local time goes back an hour at the autumn change. The origin cancels the offset.
  const auto now = g_systemClock ? g_systemClock() : std::chrono::system_clock::now();
  const double unixSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  constexpr double kDaysFrom1899To1970 = 25569;
  return unixSeconds + kDaysFrom1899To1970 * 86400;
}

double CounterSeconds() {
  // Without a counter the clock stands still rather than dividing by zero.
  if (g_counterFrequency == 0) return 0;
  int64_t value = 0;
  if (g_counterSource)
    value = g_counterSource();
  else
    PerformanceCounter(value);
  return static_cast<double>(value) / static_cast<double>(g_counterFrequency);
}

}  // namespace cadencer_detail

// ---------------------------------------------------------------------------------------------------
// Public hooks
// ---------------------------------------------------------------------------------------------------

void TGLCadencer::SetSystemClock(TSystemClock clock) { g_systemClock = std::move(clock); }

void TGLCadencer::SetPerformanceCounterSource(TCounterSource source, int64_t frequency) {
  g_counterSource = std::move(source);
  if (g_counterSource) {
    g_counterFrequency = frequency;
  } else if (!PerformanceFrequency(g_counterFrequency)) {
    g_counterFrequency = 0;
  }
}

void SetApplicationOnIdle(TIdleEvent handler) {
  g_idleHandler = std::move(handler);
  if (!g_idleHandler) {
    // Stopped, not freed: the handler may be cleared from inside the timer's own call.
    if (g_idleTimer) g_idleTimer->stop();
    return;
  }
  if (QCoreApplication::instance() == nullptr) return;
  if (!g_idleTimer) {
    g_idleTimer = std::make_unique<QTimer>();
    g_idleTimer->setInterval(0);
    QObject::connect(g_idleTimer.get(), &QTimer::timeout, &RunIdleHandler);
  }
  g_idleTimer->start();
}

bool ApplicationOnIdleSet() { return static_cast<bool>(g_idleHandler); }

void SetApplicationExceptionHandler(TApplicationExceptionHandler handler) { g_exceptionHandler = std::move(handler); }

const std::vector<TGLCadencer*>& ASAPCadencers() { return cadencer_detail::AsapList(); }

bool ASAPHandlerExists() { return g_handler != nullptr; }

void InitGLCadencer() {
  if (g_tickEventType == 0) g_tickEventType = QEvent::registerEventType();
  if (!PerformanceFrequency(g_counterFrequency)) g_counterFrequency = 0;
  RegisterClass(TGLCadencer::StaticClass());
}

void DoneGLCadencer() {
  UnRegisterClass(TGLCadencer::StaticClass());
  delete g_handler;
  g_handler = nullptr;
  FreeRetiredHandler();
  g_asapList.reset();
  g_idleTimer.reset();
  g_idleHandler = nullptr;
}
