// The idle step: requests coalesce into one run, runs never nest, exceptions reach the standard error
// box, and the periodic driver starts and stops.
#include "platform/gui/Idle.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>

#include <memory>

#include "platform/gui/Dialogs.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Lets the event loop run a few passes (zero timers fire within one or two).
void Pump(int passes = 10) {
  for (int i = 0; i < passes; ++i) QCoreApplication::processEvents();
}

// Runs the event loop until `done` holds or a generous deadline passes; returns `done()`.
template <typename F>
bool PumpUntil(F done) {
  QDeadlineTimer deadline(10000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return done();
}

}  // namespace

TEST(IdleDriver, ManyRequestsGiveOneRun) {
  int runs = 0;
  TIdleDriver idle([&] { ++runs; });
  Pump();
  EXPECT_EQ(runs, 0) << "no request, no run";
  for (int i = 0; i < 5; ++i) idle.RequestIdle();
  EXPECT_EQ(runs, 0) << "a request only flags work; the step runs from the event loop";
  EXPECT_TRUE(idle.IdlePending());
  Pump();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(idle.IdlePending());
  Pump();
  EXPECT_EQ(runs, 1) << "nothing runs again until work is flagged again";
  idle.RequestIdle();
  idle.RequestIdle();
  Pump();
  EXPECT_EQ(runs, 2);
}

TEST(IdleDriver, AStepThatFlagsWorkRunsAgainLater) {
  int runs = 0;
  TIdleDriver idle;
  idle.SetIdleStep([&] {
    ++runs;
    if (runs < 3) idle.RequestIdle();
  });
  idle.RequestIdle();
  ASSERT_TRUE(PumpUntil([&] { return runs >= 3; }));
  Pump();
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(idle.IdlePending());
}

TEST(IdleDriver, RunsNeverNest) {
  int runs = 0, depth = 0, maxDepth = 0;
  TIdleDriver idle;
  idle.SetIdleStep([&] {
    ++runs;
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    if (runs == 1) {
      // As a modal box would: flag work and spin a nested event loop inside the step.
      idle.RequestIdle();
      Pump();
    }
    --depth;
  });
  idle.RequestIdle();
  ASSERT_TRUE(PumpUntil([&] { return runs >= 2; }));
  Pump();
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(runs, 2) << "the request made inside the step is served once, afterwards";
}

TEST(IdleDriver, ExceptionsGoToTheErrorBoxAndLaterRunsGoOn) {
  TScriptedDialogs dialogs;
  TScopedDialogs scope(dialogs);
  int runs = 0;
  TIdleDriver idle([&] {
    ++runs;
    if (runs == 1) throw EInvalidGraphic("Invalid file signature");
    if (runs == 2) throw EAbort();
  });
  for (int i = 0; i < 3; ++i) {
    idle.RequestIdle();
    Pump();
  }
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Invalid file signature."});
}

TEST(IdleDriver, PeriodicDriverStartsAndStops) {
  int runs = 0;
  TIdleDriver idle([&] { ++runs; });
  EXPECT_FALSE(idle.PeriodicActive());
  idle.StartPeriodic(1);
  EXPECT_TRUE(idle.PeriodicActive());
  EXPECT_EQ(idle.PeriodicInterval(), 1);
  ASSERT_TRUE(PumpUntil([&] { return runs >= 3; }));
  idle.StopPeriodic();
  EXPECT_FALSE(idle.PeriodicActive());
  const int stoppedAt = runs;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 30) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  EXPECT_EQ(runs, stoppedAt);

  idle.StartPeriodic(0);  // clamped: never a zero-interval busy loop
  EXPECT_EQ(idle.PeriodicInterval(), 1);
  idle.StopPeriodic();
}

TEST(IdleDriver, NoRunAfterTheDriverIsGone) {
  int runs = 0;
  {
    TIdleDriver idle([&] { ++runs; });
    idle.RequestIdle();
    idle.StartPeriodic(1);
  }
  Pump();
  EXPECT_EQ(runs, 0);
}

TEST(IdleDriver, AStepMayDestroyItsDriver) {
  int runs = 0;
  auto idle = std::make_unique<TIdleDriver>();
  idle->SetIdleStep([&] {
    ++runs;
    idle->RequestIdle();
    idle.reset();
  });
  idle->RequestIdle();
  ASSERT_TRUE(PumpUntil([&] { return idle == nullptr; }));
  Pump();
  EXPECT_EQ(runs, 1);
}
