// The 3-D device moving the preview's camera: the camera step over a fed device, and the real
// libspnav connection against a stand-in daemon on a socket of the test's own.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "editor/uReg.h"
#include "editor/uSp3Dx.h"
#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLStage.h"
#include "platform/gui/Dialogs.h"

namespace {

struct FedDevice : TDevice3DProvider {
  TDevice3DTranslation t;
  TDevice3DRotation r;
  bool key31 = false;
  TDevice3DTranslation Translation() override { return t; }
  TDevice3DRotation Rotation() override { return r; }
  bool KeyDown(int32_t key) override { return key == 31 && key31; }
};

// The camera's angle from its up axis, seen from its target, in degrees.
double Polar(TGLCamera* c) {
  const TVector p = c->AbsolutePosition(), t = c->TargetObject()->AbsolutePosition(), up = c->AbsoluteUp();
  const double d[3] = {double(p.X) - t.X, double(p.Y) - t.Y, double(p.Z) - t.Z};
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return std::acos((d[0] * up.X + d[1] * up.Y + d[2] * up.Z) / len) * 180 / M_PI;
}

double Distance(TGLCamera* c) {
  const TVector p = c->AbsolutePosition(), t = c->TargetObject()->AbsolutePosition();
  return std::hypot(double(p.X) - t.X, double(p.Y) - t.Y, double(p.Z) - t.Z);
}

void ExpectPosition(TGLCamera* c, float x, float y, float z) {
  EXPECT_EQ(c->Position()->X(), x);
  EXPECT_EQ(c->Position()->Y(), y);
  EXPECT_EQ(c->Position()->Z(), z);
}

// Without a display the preview's viewer gets no OpenGL context and reports that in a box.
struct DeviceWindowBase {
  pelutest::EditorSettingsSandbox sandbox_;
  TScriptedDialogs dialogs_;
  TScopedDialogs scope_{dialogs_};
};

class FedDeviceTest : public ::testing::Test, protected DeviceWindowBase {
 protected:
  FedDeviceTest() {
    auto device = std::make_unique<FedDevice>();
    fed_ = device.get();
    Use3DMouseProvider(std::move(device));
  }
  ~FedDeviceTest() override { Free3DMouse(); }

  TMainFrm frm_;
  TGLCamera* c_ = frm_.GLCamera1;
  FedDevice* fed_ = nullptr;
};

TEST_F(FedDeviceTest, KeyThirtyOneResetsAndDoesNothingElse) {
  TGLCamera* c = c_;
  fed_->key31 = true;
  fed_->t = {0, 45, 0};
  fed_->r = {1, 0, 0, 45};
  for (int step = 0; step < 2; ++step) {
    frm_.Apply3DMouse();
    EXPECT_EQ(c->FocalLength(), 100);
    ExpectPosition(c, 3, 0, 0);
  }
}

TEST_F(FedDeviceTest, TranslationYZoomsByOneOrTwoQuantisedSteps) {
  const struct {
    double y;
    double exponent;
  } rows[] = {{25, 1.0 / 120}, {45, 1.0 / 60}, {-25, -1.0 / 120}, {5, 0}};
  for (const auto& row : rows) {
    TGLCamera* c = c_;
    c->SetFocalLength(70);
    c->Position()->SetPoint(0, 0, 3);
    fed_->t = {0, row.y, 0};
    frm_.Apply3DMouse();
    EXPECT_NEAR(c->FocalLength(), 70 * std::pow(1.02, row.exponent), 1e-5) << row.y;
    ExpectPosition(c, 0, 0, 3);
  }
}

TEST_F(FedDeviceTest, RotationAboutXPitchesByMinusFiveHundredths) {
  fed_->r = {1, 0, 0, 15};
  ASSERT_NEAR(Polar(c_), 90, 1e-9);
  frm_.Apply3DMouse();
  EXPECT_NEAR(Polar(c_), 90 - 0.05, 1e-4);
  EXPECT_NEAR(Distance(c_), 3, 1e-5);
  EXPECT_NEAR(c_->Position()->X(), 0, 1e-6);  // no turn
  EXPECT_EQ(c_->FocalLength(), 70);
}

TEST_F(FedDeviceTest, WithoutADeviceTheNextIdleStepOnlyBoundsTheFocalLength) {
  Use3DMouseProvider(nullptr);
  EXPECT_FALSE(frm_.DeviceTimerActive());
  TGLCamera* c = c_;
  // The idle step that start-up asked for uploads the texture; the camera step comes after it.
  QCoreApplication::processEvents();
  ASSERT_FALSE(frm_.TextureDirty());
  const struct {
    float before, after;
  } rows[] = {{30, 50}, {70, 70}, {400, 300}};
  for (const auto& row : rows) {
    c->SetFocalLength(row.before);
    frm_.ApplicationEvents1Idle();
    EXPECT_EQ(c->FocalLength(), row.after) << row.before;
    ExpectPosition(c, 0, 0, 3);
  }
}

TEST_F(FedDeviceTest, ErrorsAreSwallowed) {
  struct Broken : TDevice3DProvider {
    TDevice3DTranslation Translation() override { throw std::runtime_error("gone"); }
    TDevice3DRotation Rotation() override { return {}; }
    bool KeyDown(int32_t) override { return false; }
  };
  Use3DMouseProvider(std::make_unique<Broken>());
  c_->SetFocalLength(30);
  EXPECT_NO_THROW(frm_.Apply3DMouse());
  EXPECT_EQ(c_->FocalLength(), 30);
}

// A stand-in for spacenavd: it listens on a socket in the test's folder, ignores what the client
// sends (the library then speaks its first protocol) and sends eight little-endian int32 per event.
class FakeDaemon {
 public:
  explicit FakeDaemon(const std::string& path) {
    listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ok_ = listen_ >= 0 && bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
          listen(listen_, 4) == 0;
  }
  ~FakeDaemon() {
    if (conn_ >= 0) close(conn_);
    if (listen_ >= 0) close(listen_);
  }
  bool Ok() const { return ok_; }
  bool Accept() {
    conn_ = accept(listen_, nullptr, nullptr);
    return conn_ >= 0;
  }
  // type 0 motion, 1 press, 2 release (the button number in the first value).
  bool Send(std::vector<int32_t> packet) {
    packet.resize(8);
    return write(conn_, packet.data(), 32) == 32;
  }
  // Reads what the client sent, so that closing gives it a plain end of file.
  void DrainClient() {
    char buf[256];
    while (recv(conn_, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
    }
  }
  void CloseConnection() {
    close(conn_);
    conn_ = -1;
  }

 private:
  int listen_ = -1;
  int conn_ = -1;
  bool ok_ = false;
};

bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

class DaemonTest : public ::testing::Test, protected DeviceWindowBase {
 protected:
  DaemonTest() {
    Set3DMouseClock([this] { return now_; });
  }
  ~DaemonTest() override {
    Free3DMouse();
    Set3DMouseClock({});
  }

  std::string socket_ = sandbox_.Dir().file("spnav.sock");
  pelutest::ScopedEnv env_{"SPNAV_SOCKET", socket_};
  std::chrono::steady_clock::time_point now_{std::chrono::seconds(1000)};
};

TEST_F(DaemonTest, MotionMovesButtonZeroResetsAndClosingEndsTheDevice) {
  FakeDaemon daemon(socket_);
  ASSERT_TRUE(daemon.Ok());
  TMainFrm frm;
  ASSERT_TRUE(Device3DPresent);
  EXPECT_TRUE(frm.DeviceTimerActive());
  ASSERT_TRUE(daemon.Accept());
  TGLCamera* c = frm.GLCamera1;

  // A push along y: the periodic idle step zooms while it lasts.
  const int32_t push = static_cast<int32_t>(25 * kSpnavAxisDivisor);
  ASSERT_TRUE(daemon.Send({0, 0, push, 0, 0, 0, 0, 16}));
  ASSERT_TRUE(WaitFor([&] { return c->FocalLength() > 70; })) << c->FocalLength();
  // Motion older than its lifetime counts as zero.
  float f = c->FocalLength();
  now_ += kSpnavMotionLifetime;
  frm.Apply3DMouse();
  EXPECT_NEAR(c->FocalLength(), f * std::pow(1.02, 1.0 / 120), 1e-4);
  f = c->FocalLength();
  now_ += std::chrono::milliseconds(1);
  frm.Apply3DMouse();
  EXPECT_EQ(c->FocalLength(), f);

  // Button 0 resets the camera while held.
  ASSERT_TRUE(daemon.Send({1, kSpnavResetButton}));
  ASSERT_TRUE(WaitFor([&] { return c->FocalLength() == 100; })) << c->FocalLength();
  ExpectPosition(c, 3, 0, 0);
  ASSERT_TRUE(daemon.Send({2, kSpnavResetButton}));
  ASSERT_TRUE(daemon.Send({0, 0, 0, 0, 0, 0, 0, 16}));
  QTest::qWait(50);
  c->SetFocalLength(70);
  frm.Apply3DMouse();
  EXPECT_EQ(c->FocalLength(), 70);

  // The daemon goes away: no device, no timer, no error.
  daemon.DrainClient();
  daemon.CloseConnection();
  ASSERT_TRUE(WaitFor([] { return !Device3DPresent; }));
  EXPECT_FALSE(frm.DeviceTimerActive());
  c->SetFocalLength(30);
  frm.ApplicationEvents1Idle();
  EXPECT_EQ(c->FocalLength(), 50);
}

}  // namespace
