// The cadencer on an external clock (steps, their limits and the continuity of the scaled time),
// its ticks under a Qt event loop (ASAP chain, exceptions, idle slot) and the wall clock across
// the autumn change of local time.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "glstage/Source/GLCadencer.h"

namespace {

struct Step {
  double delta;
  double time;
};

// One scene with one object that records the steps the scene hands down. The performance counter
// reads 0, so cadencers start with their origin at 0 whatever clock they switch to.
class CadencerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every cadencer in these tests sees a performance counter fixed at 0 at a frequency of 1000.
    TGLCadencer::SetPerformanceCounterSource([] { return int64_t{0}; }, 1000);
    object_ = scene_->Objects()->AddNewChild(TGLStageObject::StaticClass());
    // Records each step the scene hands to its object. With reenter_ set, it also calls Progress
    // from inside the step, to show that a nested call sends nothing.
    object_->OnProgress = [this](TObject*, double delta, double time) {
      sceneSteps_.push_back({delta, time});
      if (reenter_) cadencer_->Progress();
    };
  }

  // Removes the injected counter source so that later tests do not read a clock stuck at 0.
  void TearDown() override { TGLCadencer::SetPerformanceCounterSource(nullptr, 0); }

  TComponent owner_{nullptr};
  TGLStage* scene_ = new TGLStage(&owner_);
  TGLBaseSceneObject* object_ = nullptr;
  TGLCadencer* cadencer_ = nullptr;
  std::vector<Step> sceneSteps_;
  bool reenter_ = false;
};

// aClock only moves the test's local clock value; the next action writes it into the cadencer.
// aEnable treats value 0 as false and any other value as true.
enum ActionKind { aClock, aProgress, aMultiplier, aEnable };
struct Action {
  ActionKind kind;
  double value = 0;
};

struct EdgeCase {
  const char* name;
  double minDelta, fixedDelta, maxDelta;
  std::vector<Action> actions;
  std::vector<Step> sceneSteps;  // (step, last time) as the scene gets them
  std::vector<Step> eventSteps;  // (step, newTime) as OnProgress gets them
  double lastTime;
};

TEST_F(CadencerTest, EdgeCasesOnAnExternalClock) {
  // Traces. MinDelta: at 0.05 the span is below 0.1 and stays pending; at 0.15 it goes out as one
  // 0.15 step. FixedDelta: 0.625 gives two 0.25 steps and keeps 0.125; at 0.75 that rest plus
  // 0.125 makes one more step. MaxDelta: the jump from 0 to 2 is cut to a 0.1 step. Multiplier: 1
  // + 2 x (2 - 1) = 3; with multiplier 0 the time stays at 3 and no step is sent; then 3 + 2 x (6
  // - 5) = 5. Disabled: 4.5 - 4 adds 0.5 to 1.
  const EdgeCase cases[] = {
      {"MinDeltaTime keeps short spans pending",
       0.1, 0, 0,
       {{aClock, 0.05}, {aProgress}, {aClock, 0.15}, {aProgress}},
       {{0.15, 0.15}},
       {{0.15, 0.15}},
       0.15},
      // Binary fractions: the rest must add up to a whole step exactly.
      {"FixedDeltaTime sends whole steps and keeps the rest",
       0, 0.25, 0,
       {{aClock, 0.625}, {aProgress}, {aClock, 0.75}, {aProgress}},
       {{0.25, 0.25}, {0.25, 0.5}, {0.25, 0.75}},
       {{0.25, 0.625}, {0.25, 0.625}, {0.25, 0.75}},
       0.75},
      {"MaxDeltaTime cuts a pause without a jump",
       0, 0, 0.1,
       {{aClock, 2}, {aProgress}, {aClock, 2.05}, {aProgress}},
       {{0.1, 0.1}, {0.05, 0.15}},
       {{0.1, 0.1}, {0.05, 0.15}},
       0.15},
      {"TimeMultiplier 2, 0, 2 keeps the scaled time continuous",
       0, 0, 0,
       {{aClock, 1}, {aMultiplier, 2}, {aClock, 2}, {aProgress}, {aMultiplier, 0}, {aClock, 5}, {aProgress},
        {aMultiplier, 2}, {aClock, 6}, {aProgress}},
       {{3, 3}, {2, 5}},
       {{3, 3}, {2, 5}},
       5},
      {"Three seconds disabled do not count",
       0, 0, 0,
       {{aClock, 1}, {aProgress}, {aEnable, 0}, {aClock, 4}, {aEnable, 1}, {aClock, 4.5}, {aProgress}},
       {{1, 1}, {0.5, 1.5}},
       {{1, 1}, {0.5, 1.5}},
       1.5},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    sceneSteps_.clear();
    TGLCadencer cadencer(&owner_);
    cadencer_ = &cadencer;
    cadencer.SetTimeReference(cmExternal);
    cadencer.SetMode(cmManual);
    // Puts the external clock's origin at 0 before the scene and the limits are attached.
    cadencer.SetCurrentTime(0);
    cadencer.SetScene(scene_);
    cadencer.SetMinDeltaTime(c.minDelta);
    cadencer.SetFixedDeltaTime(c.fixedDelta);
    cadencer.SetMaxDeltaTime(c.maxDelta);
    std::vector<Step> eventSteps;
    // The cadencer's own event passes the cadencer as sender; with FixedDeltaTime its time is the
    // newly reached time for every whole step, unlike the scene's per-step time.
    cadencer.OnProgress = [&](TObject* sender, double delta, double time) {
      EXPECT_EQ(sender, &cadencer);
      eventSteps.push_back({delta, time});
    };
    double clock = 0;
    for (const Action& a : c.actions) {
      // The external clock is the current-time field, which every reading of the scaled time
      // overwrites: set it before each use.
      cadencer.SetCurrentTime(clock);
      switch (a.kind) {
        case aClock: clock = a.value; break;
        case aProgress: cadencer.Progress(); break;
        case aMultiplier: cadencer.SetTimeMultiplier(a.value); break;
        case aEnable: cadencer.SetEnabled(a.value != 0); break;
      }
    }
    ASSERT_EQ(sceneSteps_.size(), c.sceneSteps.size());
    for (size_t i = 0; i < c.sceneSteps.size(); ++i) {
      EXPECT_NEAR(sceneSteps_[i].delta, c.sceneSteps[i].delta, 1e-9) << i;
      EXPECT_NEAR(sceneSteps_[i].time, c.sceneSteps[i].time, 1e-9) << i;
    }
    ASSERT_EQ(eventSteps.size(), c.eventSteps.size());
    for (size_t i = 0; i < c.eventSteps.size(); ++i) {
      EXPECT_NEAR(eventSteps[i].delta, c.eventSteps[i].delta, 1e-9) << i;
      EXPECT_NEAR(eventSteps[i].time, c.eventSteps[i].time, 1e-9) << i;
    }
    EXPECT_NEAR(cadencer.LastTime(), c.lastTime, 1e-9);
    // Each case ends enabled, including the one that disables and then re-enables the cadencer.
    EXPECT_TRUE(cadencer.Enabled());
  }
}

TEST_F(CadencerTest, ProgressFromInsideTheSceneIsIgnored) {
  TGLCadencer cadencer(&owner_);
  cadencer_ = &cadencer;
  cadencer.SetTimeReference(cmExternal);
  cadencer.SetMode(cmManual);
  cadencer.SetScene(scene_);
  // The scene object's handler will call Progress while the cadencer is already inside Progress.
  reenter_ = true;
  cadencer.SetCurrentTime(1);
  cadencer.Progress();
  // Only the outer call reaches the scene; the nested one is dropped, and the busy flag is cleared
  // afterwards.
  ASSERT_EQ(sceneSteps_.size(), 1u);
  EXPECT_FALSE(cadencer.IsBusy());
}

TEST_F(CadencerTest, DefaultsAndRegistration) {
  TGLCadencer cadencer(&owner_);
  EXPECT_EQ(cadencer.Mode(), cmASAP);
  EXPECT_EQ(cadencer.TimeReference(), cmPerformanceCounter);
  EXPECT_EQ(cadencer.TimeMultiplier(), 1);
  EXPECT_FALSE(cadencer.TimeMultiplierStored());
  EXPECT_EQ(cadencer.SleepLength(), -1);
  EXPECT_TRUE(cadencer.Enabled());
  // cmASAP without a scene: not registered, and a call by hand sends nothing.
  auto listed = [&] {
    for (TGLCadencer* c : ASAPCadencers())
      if (c == &cadencer) return true;
    return false;
  };
  EXPECT_FALSE(listed());
  cadencer.SetTimeReference(cmExternal);
  cadencer.SetCurrentTime(1);
  // Even on an external clock reading 1, a cadencer that has no scene leaves LastTime at 0.
  cadencer.Progress();
  EXPECT_EQ(cadencer.LastTime(), 0);
  // Attaching a scene is enough to register an ASAP cadencer; disabling removes it, and enabling
  // adds it back.
  cadencer.SetScene(scene_);
  EXPECT_TRUE(listed());
  cadencer.SetEnabled(false);
  EXPECT_FALSE(listed());
  cadencer.SetEnabled(true);
  EXPECT_TRUE(listed());
  // Freeing the scene takes it from the cadencer, which then leaves the list.
  delete scene_;
  scene_ = nullptr;
  EXPECT_EQ(cadencer.Scene(), nullptr);
  EXPECT_FALSE(listed());
}

TEST_F(CadencerTest, SubscribersGetEveryStepAndAreForgottenWhenFreed) {
  struct Counter : TGLCadenceAbleComponent {
    using TGLCadenceAbleComponent::TGLCadenceAbleComponent;
    std::vector<Step> steps;
    void DoProgress(const TProgressTimes& t) override { steps.push_back({t.deltaTime, t.newTime}); }
  };
  TGLCadencer cadencer(&owner_);
  cadencer.SetTimeReference(cmExternal);
  cadencer.SetMode(cmManual);
  // With fixed half-second steps, a jump from 0 to 1 is delivered as two steps, the second ending
  // at time 1.
  cadencer.SetFixedDeltaTime(0.5);
  auto* counter = new Counter(&owner_);
  cadencer.Subscribe(counter);
  cadencer.SetCurrentTime(1);
  cadencer.Progress();
  ASSERT_EQ(counter->steps.size(), 2u);
  EXPECT_EQ(counter->steps[1].delta, 0.5);
  EXPECT_EQ(counter->steps[1].time, 1);
  // Freeing the subscriber must remove it from the cadencer, since the next Progress would
  // otherwise call into the deleted object.
  delete counter;
  cadencer.SetCurrentTime(2);
  cadencer.Progress();  // would reach freed memory under ASan if still subscribed
  // The cadencer still advances normally with no subscribers left.
  EXPECT_EQ(cadencer.LastTime(), 2);
}

// ---- under an event loop

class CadencerLoopTest : public CadencerTest {
 protected:
  void SetUp() override {
    CadencerTest::SetUp();
    // Only one QCoreApplication may exist, so one is created only when the process has none.
    if (QCoreApplication::instance() == nullptr) {
      app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
  }
  void TearDown() override {
    CadencerTest::TearDown();
    SetApplicationExceptionHandler(nullptr);
    SetApplicationOnIdle(nullptr);
    // Frees the cadencers that NewCadencer left owned by owner_, before the loop waits for the
    // ASAP chain to end.
    owner_.DestroyComponents();
    // Let a chain that has nobody left end itself.
    RunUntil([] { return !ASAPHandlerExists(); }, 2000);
  }

  // Runs the event loop until `done` holds or `ms` pass; the outcome of `done`.
  template <class F>
  static bool RunUntil(F done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents();
    // The final check is repeated so a condition that became true on the last pass is still
    // reported.
    return done();
  }

  TGLCadencer* NewCadencer(TGLCadencerMode mode) {
    // Owned by owner_, so a test may delete it early or leave it for TearDown.
    auto* cadencer = new TGLCadencer(&owner_);
    cadencer->SetTimeReference(cmExternal);
    cadencer->SetMode(mode);
    cadencer->SetScene(scene_);
    return cadencer;
  }

  // Kept as members because QCoreApplication expects argc and argv to stay valid for as long as
  // the application object exists.
  int argc_ = 1;
  char arg0_[8] = "cadence";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};

TEST_F(CadencerLoopTest, TwoASAPCadencersTickUntilTheLastLeaves) {
  int ticksA = 0, ticksB = 0;
  TGLCadencer* a = NewCadencer(cmASAP);
  TGLCadencer* b = NewCadencer(cmASAP);
  a->OnProgress = [&](TObject*, double, double) { ++ticksA; };
  b->OnProgress = [&](TObject*, double, double) { ++ticksB; };
  EXPECT_TRUE(ASAPHandlerExists());
  EXPECT_TRUE(RunUntil([&] { return ticksA >= 5 && ticksB >= 5; }, 5000));
  // Deleting one cadencer must not stop the shared chain while the other is still registered.
  delete a;
  const int before = ticksB;
  EXPECT_TRUE(RunUntil([&] { return ticksB >= before + 3; }, 5000));
  EXPECT_TRUE(ASAPHandlerExists());
  // Leaving ASAP mode removes the last registration, after which the chain must end by itself.
  b->SetMode(cmManual);
  EXPECT_TRUE(RunUntil([] { return !ASAPHandlerExists(); }, 5000));
  const int stopped = ticksB;
  // Two more event passes add no ticks, showing that no tick was still queued.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(ticksB, stopped);
  // A new registration starts a new chain.
  b->SetMode(cmASAP);
  EXPECT_TRUE(ASAPHandlerExists());
  EXPECT_TRUE(RunUntil([&] { return ticksB >= stopped + 2; }, 5000));
}

TEST_F(CadencerLoopTest, AnExceptionDisablesOnlyItsCadencerAndReachesTheHook) {
  std::vector<std::string> reported;
  SetApplicationExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });
  int ticksB = 0;
  TGLCadencer* a = NewCadencer(cmASAP);
  TGLCadencer* b = NewCadencer(cmASAP);
  // The first tick throws; the cadencer is disabled after it, so the handler hears "boom" exactly
  // once.
  a->OnProgress = [](TObject*, double, double) { throw Exception("boom"); };
  b->OnProgress = [&](TObject*, double, double) { ++ticksB; };
  EXPECT_TRUE(RunUntil([&] { return !a->Enabled() && ticksB >= 5; }, 5000));
  EXPECT_EQ(reported, std::vector<std::string>{"boom"});
  // The other cadencer keeps ticking and stays enabled.
  EXPECT_TRUE(b->Enabled());
}

TEST_F(CadencerLoopTest, IdleModeTicksOnlyWhileRegistered) {
  int ticks = 0;
  TGLCadencer* cadencer = NewCadencer(cmApplicationIdle);
  cadencer->OnProgress = [&](TObject*, double, double) { ++ticks; };
  // Idle mode sets the application's idle slot instead of starting the ASAP chain.
  EXPECT_TRUE(ApplicationOnIdleSet());
  EXPECT_FALSE(ASAPHandlerExists());
  EXPECT_TRUE(RunUntil([&] { return ticks >= 5; }, 5000));
  cadencer->SetEnabled(false);
  // Disabling the only idle cadencer clears the slot, and twenty event passes then bring no ticks.
  EXPECT_FALSE(ApplicationOnIdleSet());
  const int stopped = ticks;
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(ticks, stopped);
}

// ---- the wall clock

TEST(CadencerClockTest, RTCAdvancesByRealSecondsAcrossTheAutumnChange) {
  const char* oldTz = std::getenv("TZ");
  // The old value is copied, because later setenv calls may invalidate the pointer getenv
  // returned.
  const std::string savedTz = oldTz != nullptr ? oldTz : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // 25 October 2026, 00:59:30 UTC is 02:59:30 summer time; a minute later local clocks read
  // 02:00:30 winter time.
  std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2026} / 10 / 25} +
                                              std::chrono::minutes{59} + std::chrono::seconds{30};
  // The fixture straddles the change: local wall-clock time goes back by 59 minutes.
  auto localSeconds = [](std::chrono::system_clock::time_point t) {
    const std::time_t c = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&c, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  };
  // The local clock shows 60 - 3600 = -3540 seconds for a real minute, so a step taken from local
  // wall-clock readings would be negative.
  EXPECT_EQ(localSeconds(now + std::chrono::seconds{60}) - localSeconds(now), 60 - 3600);
  // The cadencer reads this injected clock, and the test moves it forward by hand.
  TGLCadencer::SetSystemClock([&] { return now; });
  {
    TGLCadencer cadencer(nullptr);
    cadencer.SetTimeReference(cmRTC);
    cadencer.SetMode(cmManual);
    std::vector<double> steps;
    cadencer.OnProgress = [&](TObject*, double delta, double) { steps.push_back(delta); };
    cadencer.Progress();
    now += std::chrono::seconds{60};
    cadencer.Progress();
    ASSERT_EQ(steps.size(), 2u);
    // The RTC step is the real 60 seconds, not the -3540 shown by the local clock.
    EXPECT_NEAR(steps[1], 60, 1e-5);
  }
  // Restores the default clock and then the previous TZ, unsetting it if none was set, so later
  // tests see the original zone.
  TGLCadencer::SetSystemClock(nullptr);
  if (oldTz != nullptr)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
