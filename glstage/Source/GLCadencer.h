#pragma once
// The cadencer: measures time from a chosen clock, scales it, cuts it into steps bounded by a
// minimum, a maximum or a fixed step, and hands each step to the scene's progress, to subscribed
// components and to its own OnProgress. It is ticked by hand, as fast as possible through a chain
// of posted "TickGLCadencer" events, or from the application's idle slot.
//
// Topic files: GLCadencer.cpp (the component), GLCadencer_ticks.cpp (the ASAP handler, the idle
// slot, the exception hook and the clock sources).
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "glstage/Source/Base/BaseClasses.h"
#include "glstage/Source/GLStage.h"
#include "platform/rtl/ClassRegistry.h"

enum TGLCadencerMode : uint8_t { cmManual, cmASAP, cmApplicationIdle };
enum TGLCadencerTimeReference : uint8_t { cmRTC, cmPerformanceCounter, cmExternal };

class TGLCadencer : public TComponent {
  PELU_CLASS_ROOT(TGLCadencer)

 public:
  /// The owner is a component or none (TPersistent so that the class can create cadencers).
  explicit TGLCadencer(TPersistent* owner);
  /// Progressing at this point fails an assertion.
  ~TGLCadencer() override;

  TGLStage* Scene() const { return scene_; }
  void SetScene(TGLStage* value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  TGLCadencerTimeReference TimeReference() const { return timeReference_; }
  void SetTimeReference(TGLCadencerTimeReference value) { timeReference_ = value; }
  double TimeMultiplier() const { return timeMultiplier_; }
  /// The scaled time goes on from where it is; 0 disables the cadencer, a later non-zero value
  /// enables it again.
  void SetTimeMultiplier(double value);
  bool TimeMultiplierStored() const { return timeMultiplier_ != 1; }
  double MaxDeltaTime() const { return maxDeltaTime_; }
  void SetMaxDeltaTime(double value) { maxDeltaTime_ = value; }
  double MinDeltaTime() const { return minDeltaTime_; }
  void SetMinDeltaTime(double value) { minDeltaTime_ = value; }
  double FixedDeltaTime() const { return fixedDeltaTime_; }
  void SetFixedDeltaTime(double value) { fixedDeltaTime_ = value; }
  TGLCadencerMode Mode() const { return mode_; }
  void SetMode(TGLCadencerMode value);
  int32_t SleepLength() const { return sleepLength_; }
  void SetSleepLength(int32_t value) { sleepLength_ = value; }
  /// Called with (this, step, newTime) for every step sent.
  TGLProgressEvent OnProgress;

  /// Seconds of the chosen clock; cmExternal is the current-time field.
  double RawReferenceTime() const;
  /// (raw time - origin) x multiplier, also kept as the current time.
  double CurrentTime();
  /// The clock of cmExternal.
  void SetCurrentTime(double value) { currentTime_ = value; }
  /// The scaled time of the last step sent.
  double LastTime() const { return lastTime_; }
  /// True while a step runs (the re-entrance counter is not 0).
  bool IsBusy() const { return progressing_ != 0; }

  /// Measures the time and sends the steps it holds; the operation to call by hand in cmManual.
  void Progress();

  /// Registered for ticks when the mode asks for them, with a scene and enabled; otherwise not.
  void UpdateRegistration();
  void RegisterForTicks();
  void UnregisterFromTicks();
  /// The idle event: one Progress, and the idle work declared not done.
  void OnIdleTick(TObject* sender, bool& done);

  /// Components that receive every step after the scene; not owned, forgotten when freed.
  void Subscribe(TGLCadenceAbleComponent* component);
  void Unsubscribe(TGLCadenceAbleComponent* component);

  void Loaded() override;

  // Process-wide clock sources, replaceable for tests; an empty function restores the default.
  using TSystemClock = std::function<std::chrono::system_clock::time_point()>;
  using TCounterSource = std::function<int64_t()>;
  static void SetSystemClock(TSystemClock clock);
  static void SetPerformanceCounterSource(TCounterSource source, int64_t frequency);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  bool Designing() const { return ComponentState().Contains(csDesigning); }

  std::vector<TGLCadenceAbleComponent*> subscribedComponents_;
  TGLStage* scene_ = nullptr;
  double timeMultiplier_ = 1;
  double lastTime_ = 0;
  double downTime_ = 0;
  double lastMultiplier_ = 0;
  bool enabled_ = true;
  int32_t sleepLength_ = -1;
  TGLCadencerMode mode_ = cmASAP;
  TGLCadencerTimeReference timeReference_ = cmPerformanceCounter;
  double currentTime_ = 0;
  double originTime_ = 0;
  double maxDeltaTime_ = 0;
  double minDeltaTime_ = 0;
  double fixedDeltaTime_ = 0;
  int32_t progressing_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// What the cadencer needs of the application
// ---------------------------------------------------------------------------------------------------

/// The application's idle event: set `done` to false to be called again at once.
using TIdleEvent = std::function<void(TObject* sender, bool& done)>;
/// One process-wide slot, run by a zero-interval timer while set, until a call leaves `done` true.
void SetApplicationOnIdle(TIdleEvent handler);
bool ApplicationOnIdleSet();

/// Where exceptions of ASAP ticks go; the default writes the message to stderr. An empty function
/// restores the default.
using TApplicationExceptionHandler = std::function<void(const std::exception& error)>;
void SetApplicationExceptionHandler(TApplicationExceptionHandler handler);

/// The cadencers in cmASAP mode (slots may be empty while a tick runs), and whether the handler
/// that serves them exists.
const std::vector<TGLCadencer*>& ASAPCadencers();
bool ASAPHandlerExists();

namespace cadencer_detail {
// Shared by the component and the tick machinery.
std::vector<TGLCadencer*>& AsapList();
void EnsureHandler();
void ProcessPendingMessages();
bool ApplicationTerminating();
double SystemClockSeconds();
double CounterSeconds();
}  // namespace cadencer_detail

/// Start-up: the "TickGLCadencer" event type and the counter frequency; shutdown frees the handler.
void InitGLCadencer();
void DoneGLCadencer();
