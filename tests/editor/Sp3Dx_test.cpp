// The 3-D device's quantiser and poll over a fed provider.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "editor/uSp3Dx.h"

namespace {

// A provider whose readings are set by the test. failSensor makes Translation throw, and failKeys
// makes KeyDown(30) throw; Rotation never fails.
struct FedDevice : TDevice3DProvider {
  TDevice3DTranslation t;
  TDevice3DRotation r;
  bool key30 = false, key31 = false;
  bool failSensor = false, failKeys = false;

  TDevice3DTranslation Translation() override {
    if (failSensor) throw std::runtime_error("sensor");
    return t;
  }
  TDevice3DRotation Rotation() override { return r; }
  bool KeyDown(int32_t key) override {
    if (failKeys && key == 30) throw std::runtime_error("keyboard");
    // Reports key31 for key 31, key30 for key 30, and false for any other key.
    return key == 31 ? key31 : key == 30 && key30;
  }
};

class PollTest : public ::testing::Test {
 protected:
  // Ownership of the device moves to Use3DMouseProvider, so fed_ is a non-owning pointer that
  // stays usable only while that provider remains installed.
  PollTest() {
    auto device = std::make_unique<FedDevice>();
    fed_ = device.get();
    Use3DMouseProvider(std::move(device));
  }
  // Frees the globally installed provider so it cannot leak into the next test.
  ~PollTest() override { Free3DMouse(); }
  FedDevice* fed_ = nullptr;
};

// Steps: below -40 gives -2, -40 up to -10 gives -1, -10 up to 10 gives 0, 10 up to 40 gives 1,
// and 40 or more gives 2. Infinities saturate and NaN gives 0.
TEST(QuantiseAxisTest, StepsAtTheFourBounds) {
  const struct {
    double v;
    int32_t q;
  } rows[] = {
      {-1e300, -2}, {-40.5, -2}, {-40, -1}, {-10.01, -1}, {-10, 0}, {0, 0},   {9.99, 0},
      {10, 1},      {39.99, 1},  {40, 2},   {1e300, 2},   {std::numeric_limits<double>::infinity(), 2},
      {-std::numeric_limits<double>::infinity(), -2},     {std::nan(""), 0},
  };
  for (const auto& row : rows) EXPECT_EQ(QuantiseAxis(row.v), row.q) << row.v;
}

TEST_F(PollTest, AxesAreTranslationThenRotationTimesAngle) {
  fed_->t = {-45, 25, 5};
  // The rotation axis is scaled by its angle: (0.6, -0.8, 0) × 60 = (36, -48, 0), which quantises
  // to 1, -2, 0. The translation (-45, 25, 5) gives -2, 1, 0 and fills the first three axes.
  fed_->r = {0.6, -0.8, 0, 60};  // (36, -48, 0)
  fed_->key31 = true;
  Device3DState s;
  Poll3DMouse(s);
  const int32_t expected[6] = {-2, 1, 0, 1, -2, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.Axis[i], expected[i]) << i;
  EXPECT_TRUE(s.Key31);
  EXPECT_FALSE(s.Key30);
}

// When KeyDown(30) throws, both keys read as up even though key31 is down, and the axes are still
// filled: 45 gives 2. A throw from Translation is not caught and reaches the caller.
TEST_F(PollTest, AFailingKeyTestLeavesBothKeysUpAndASensorFailureThrows) {
  fed_->t = {0, 45, 0};
  fed_->key31 = fed_->key30 = true;
  fed_->failKeys = true;
  Device3DState s;
  Poll3DMouse(s);
  EXPECT_EQ(s.Axis[1], 2);
  EXPECT_FALSE(s.Key31);
  EXPECT_FALSE(s.Key30);

  fed_->failSensor = true;
  EXPECT_THROW(Poll3DMouse(s), std::runtime_error);
}

TEST_F(PollTest, WithoutADeviceEverythingIsZero) {
  fed_->t = {45, 45, 45};
  fed_->key31 = true;
  Device3DState s;
  s.Axis[0] = 7;
  s.Key30 = true;
  // Removing the provider clears Device3DPresent. The poll then zeroes every axis and both keys,
  // overwriting the stale 7 and true set above.
  Use3DMouseProvider(nullptr);
  EXPECT_FALSE(Device3DPresent);
  Poll3DMouse(s);
  for (int32_t a : s.Axis) EXPECT_EQ(a, 0);
  EXPECT_FALSE(s.Key30);
  EXPECT_FALSE(s.Key31);
}

TEST(DeviceConnectTest, NoDaemonMeansNoDevice) {
  // A socket path where nothing listens.
  setenv("SPNAV_SOCKET", "/nonexistent/pelu-test/spnav.sock", 1);
  int told = 0;
  Create3DMouse([&](bool) { ++told; });
  EXPECT_FALSE(Device3DPresent);
  EXPECT_EQ(told, 0);
  Free3DMouse();
  // The environment is process-wide, so the override is removed for the tests that follow.
  unsetenv("SPNAV_SOCKET");
}

}  // namespace
