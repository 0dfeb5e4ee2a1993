#include "editor/uSp3Dx.h"

#include <QtCore/QSocketNotifier>

#include <sys/socket.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

// The library's configuration asks for its X11 entry points, which pull in Xlib and its macros;
// only the socket protocol is used here.
#include <spnav_config.h>
#undef SPNAV_USE_X11
#include <spnav.h>

bool Device3DPresent = false;

namespace {

TDevice3DClock gClock;

std::chrono::steady_clock::time_point Now() { return gClock ? gClock() : std::chrono::steady_clock::now(); }

// The daemon's connection: a socket notifier drains its events into the last motion and buttons.
class TSpnavDevice final : public TDevice3DProvider {
 public:
  explicit TSpnavDevice(std::function<void(bool)> onPresence) : onPresence_(std::move(onPresence)) {}
  ~TSpnavDevice() override { Close(); }
  TSpnavDevice(const TSpnavDevice&) = delete;
  TSpnavDevice& operator=(const TSpnavDevice&) = delete;

  bool Open() {
    if (spnav_open() == -1) return false;
    fd_ = spnav_fd();
    if (fd_ < 0) {
      spnav_close();
      return false;
    }
    open_ = true;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { Drain(); });
    return true;
  }

  TDevice3DTranslation Translation() override {
    if (!Fresh()) return {};
    return {motion_[0] / kSpnavAxisDivisor, motion_[1] / kSpnavAxisDivisor, motion_[2] / kSpnavAxisDivisor};
  }

  // The daemon gives the rotation as one vector, axis times angle; split it the way the poll
  // multiplies it back.
  TDevice3DRotation Rotation() override {
    if (!Fresh()) return {};
    const double v[3] = {motion_[3] / kSpnavAxisDivisor, motion_[4] / kSpnavAxisDivisor,
                         motion_[5] / kSpnavAxisDivisor};
    const double angle = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(angle > 0)) return {};
    return {v[0] / angle, v[1] / angle, v[2] / angle, angle};
  }

  bool KeyDown(int32_t key) override {
    if (key == 31) return buttons_[kSpnavResetButton];
    if (key == 30) return buttons_[kSpnavKey30Button];
    return false;
  }

 private:
  bool Fresh() const { return open_ && hasMotion_ && Now() - motionAt_ <= kSpnavMotionLifetime; }

  void Drain() {
    if (!open_) return;
    spnav_event ev;
    while (open_ && spnav_poll_event(&ev) > 0) {
      if (ev.type == SPNAV_EVENT_MOTION) {
        const int m[6] = {ev.motion.x, ev.motion.y, ev.motion.z, ev.motion.rx, ev.motion.ry, ev.motion.rz};
        std::copy(std::begin(m), std::end(m), motion_);
        motionAt_ = Now();
        hasMotion_ = true;
      } else if (ev.type == SPNAV_EVENT_BUTTON) {
        if (ev.button.bnum == kSpnavResetButton || ev.button.bnum == kSpnavKey30Button)
          buttons_[ev.button.bnum] = ev.button.press != 0;
      }
    }
    if (open_ && !Alive()) Lost();
  }

  // After the queue is drained the socket must still be open: a readable socket with nothing to
  // read is one the daemon closed.
  bool Alive() const {
    if (spnav_fd() != fd_) return false;
    char c;
    for (;;) {
      const ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n > 0) return true;
      if (n == 0) return false;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }

  // The device is gone: no error reaches the user, the editor just stops polling it.
  void Lost() {
    Close();
    Device3DPresent = false;
    if (onPresence_) onPresence_(false);
  }

  void Close() {
    if (!open_) return;
    open_ = false;
    // Kept, disabled, until the device is freed: this may run inside the notifier's own signal.
    notifier_->setEnabled(false);
    spnav_close();
    hasMotion_ = false;
    buttons_[0] = buttons_[1] = false;
  }

  std::function<void(bool)> onPresence_;
  std::unique_ptr<QSocketNotifier> notifier_;
  int fd_ = -1;
  bool open_ = false;
  int motion_[6] = {};
  bool hasMotion_ = false;
  std::chrono::steady_clock::time_point motionAt_;
  bool buttons_[2] = {};
};

std::unique_ptr<TDevice3DProvider> gDevice;

}  // namespace

void Create3DMouse(std::function<void(bool)> onPresence) {
  Free3DMouse();
  auto device = std::make_unique<TSpnavDevice>(onPresence);
  if (!device->Open()) return;
  gDevice = std::move(device);
  Device3DPresent = true;
  if (onPresence) onPresence(true);
}

void Free3DMouse() {
  Device3DPresent = false;
  gDevice.reset();
}

int32_t QuantiseAxis(double v) {
  if (std::isnan(v)) return 0;
  if (v < -40) return -2;
  if (v < -10) return -1;
  if (v < 10) return 0;
  if (v < 40) return 1;
  return 2;
}

void Poll3DMouse(Device3DState& state) {
  state = Device3DState();
  if (!Device3DPresent || gDevice == nullptr) return;
  const TDevice3DTranslation t = gDevice->Translation();
  const TDevice3DRotation r = gDevice->Rotation();
  state.Axis[0] = QuantiseAxis(t.x);
  state.Axis[1] = QuantiseAxis(t.y);
  state.Axis[2] = QuantiseAxis(t.z);
  state.Axis[3] = QuantiseAxis(r.x * r.angle);
  state.Axis[4] = QuantiseAxis(r.y * r.angle);
  state.Axis[5] = QuantiseAxis(r.z * r.angle);
  try {
    state.Key31 = gDevice->KeyDown(31);
    state.Key30 = gDevice->KeyDown(30);
  } catch (...) {
    state.Key31 = state.Key30 = false;
  }
}

void Use3DMouseProvider(std::unique_ptr<TDevice3DProvider> provider) {
  gDevice = std::move(provider);
  Device3DPresent = gDevice != nullptr;
}

void Set3DMouseClock(TDevice3DClock clock) { gClock = std::move(clock); }
