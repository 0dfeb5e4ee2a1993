// The main window's side of the 3-D input device: the camera step and the device's timer.
#include <cmath>

#include "editor/uMain.h"
#include "editor/uReg.h"
#include "editor/uSp3Dx.h"
#include "glstage/Source/GLStage.h"
#include "platform/gui/Idle.h"

namespace {

// The idle step's period while a device is connected: one camera step per frame at 60 Hz.
constexpr int kDeviceStepMs = 16;

}  // namespace

// A poll, then a reset of the camera or a zoom and an orbit; no error leaves it.
void TMainFrm::Apply3DMouse() {
  try {
    Device3DState state;
    Poll3DMouse(state);
    TGLCamera* camera = GLCamera1;
    if (camera == nullptr) return;
    if (state.Key31) {
      camera->SetFocalLength(100);
      camera->Position()->SetPoint(3, 0, 0);
      return;
    }
    const long double zoom =
        std::pow(static_cast<long double>(Settings.PreViewZoom), state.Axis[Settings.FocalLength] / 120.0L);
    const float f = static_cast<float>(BoundedFocalLength(static_cast<float>(zoom * camera->FocalLength())));
    const float pitch = -state.Axis[Settings.AroundTargetX] * 0.05f;
    const float turn = -state.Axis[Settings.AroundTargetY] * 0.05f;
    // An orbit by nothing still rounds the position a little; at 60 steps a second the camera
    // of an untouched device would creep.
    if (pitch != 0 || turn != 0) camera->OrbitAroundTarget(pitch, turn);
    camera->SetFocalLength(f);
  } catch (...) {
    // The device never bothers the user: the camera keeps what the step did before the error.
  }
}

void TMainFrm::Device3DPresenceChanged(bool present) {
  if (present)
    idle_->StartPeriodic(kDeviceStepMs);
  else
    idle_->StopPeriodic();
}

bool TMainFrm::DeviceTimerActive() const { return idle_->PeriodicActive(); }
