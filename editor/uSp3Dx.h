#pragma once
// The six-axis 3-D input device: connection to spacenavd through libspnav, and a poll that reads
// the device into quantised axis values and two key flags.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// Filled by each poll: translation x, y, z, then rotation x, y, z (each axis component times the
// angle), every value -2..2; then whether key 30 and key 31 are held.
struct Device3DState {
  int32_t Axis[6] = {};
  bool Key30 = false;
  bool Key31 = false;
};

// The current push of the cap.
struct TDevice3DTranslation {
  double x = 0, y = 0, z = 0;
};

// The current twist: an axis and an angle.
struct TDevice3DRotation {
  double x = 0, y = 0, z = 0, angle = 0;
};

// What a poll reads the device through; a failing read throws.
class TDevice3DProvider {
 public:
  virtual ~TDevice3DProvider() = default;
  virtual TDevice3DTranslation Translation() = 0;
  virtual TDevice3DRotation Rotation() = 0;
  virtual bool KeyDown(int32_t key) = 0;
};

// The daemon's motion values are divided by this before quantising: spacenavd reports about
// 350 to 500 at full deflection, which lands well inside the top step (40 and above), while the
// first step starts at a tenth of a full push.
inline constexpr double kSpnavAxisDivisor = 5.0;

// Motion that has not arrived for this long counts as zero: the daemon reports changes only, and
// a lost release must not keep the camera turning.
inline constexpr std::chrono::milliseconds kSpnavMotionLifetime{250};

// The daemon's button that resets the camera (key 31) and the one that stands for key 30.
inline constexpr int kSpnavResetButton = 0;
inline constexpr int kSpnavKey30Button = 1;

// True while a device is connected.
extern bool Device3DPresent;

// Connects to the daemon (spnav_open). `onPresence` is told true once connected, and false when a
// read error or a closed socket later marks the device absent; it is never told about Free3DMouse,
// and must not call it.
void Create3DMouse(std::function<void(bool)> onPresence = {});
// Disconnects and frees the device; the presence hook is dropped.
void Free3DMouse();

// -2..2 with the bounds -40, -10, 10 and 40; not-a-number gives 0.
int32_t QuantiseAxis(double v);

// Reads the device into `state`; without a device every axis is 0 and both keys are up. A failing
// read of the sensor throws; a failing key test leaves both keys up.
void Poll3DMouse(Device3DState& state);

// Tests: reads go to `provider` from now on (nullptr: no device); `Device3DPresent` follows.
void Use3DMouseProvider(std::unique_ptr<TDevice3DProvider> provider);

// Tests: the clock that ages the daemon's motion (empty: the steady clock).
using TDevice3DClock = std::function<std::chrono::steady_clock::time_point()>;
void Set3DMouseClock(TDevice3DClock clock);
