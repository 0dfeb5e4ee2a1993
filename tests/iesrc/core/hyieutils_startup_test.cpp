// Library start-up and shutdown: hook order, the start-up count, and the tables start-up builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "iesrc/core/hyieutils.h"

namespace {

// Log of recorder calls, as "init <unit>" or "final <unit>", in call order.
std::vector<std::string> g_calls;
// Copy of the real hook table taken in SetUp, read by the recorders and written back in TearDown.
std::array<TIEUnitHooks, UnitHookCount> g_realHooks;

// Recorder for row I: notes the call, then runs the real hook when the row has one.
template <int I>
void RecordInit() {
  // The row index is a template argument because the table holds plain function pointers with no
  // arguments, so each instantiation knows its own row.
  g_calls.push_back(std::string("init ") + g_realHooks[I].Unit);
  // A row without a real hook is still logged.
  if (g_realHooks[I].Init) g_realHooks[I].Init();
}
template <int I>
void RecordFinal() {
  g_calls.push_back(std::string("final ") + g_realHooks[I].Unit);
  if (g_realHooks[I].Final) g_realHooks[I].Final();
}

// A fold expression writes one recorder pair into each of the UnitHookCount rows and keeps the
// row's unit name.
template <int... I>
void InstallRecorders(std::integer_sequence<int, I...>) {
  ((UnitHookTable()[I] = TIEUnitHooks{g_realHooks[I].Unit, &RecordInit<I>, &RecordFinal<I>}), ...);
}

// The twelve unit names, in the order start-up must call them.
const std::vector<std::string> kUnits = {"iegdiplus", "iewic",       "hyiedefs",    "hyieutils",
                                         "iej2000",   "ievect",      "roradirio",   "roradirproc",
                                         "roradirview", "tifccitt",  "ietextc",     "iepresetim"};

// Takes the library down from the test environment's start-up, swaps in recorders, and
// restores both afterwards.
class StartupTest : public ::testing::Test {
 protected:
  // The environment has started the library once. Finalizing to 0 first lets the recorders see a
  // full start-up from scratch, and the real hooks are copied before the recorders overwrite the
  // table.
  void SetUp() override {
    ASSERT_EQ(StaticInitCount(), 1) << "the test environment starts the library once";
    StaticFinalize();
    ASSERT_EQ(StaticInitCount(), 0);
    g_realHooks = UnitHookTable();
    InstallRecorders(std::make_integer_sequence<int, UnitHookCount>());
    g_calls.clear();
  }
  void TearDown() override {
    while (StaticInitCount() > 0) StaticFinalize();
    UnitHookTable() = g_realHooks;
    StaticInitialize();
  }
};

// Builds "verb unit" for every unit in start-up order, reversed for shutdown.
std::vector<std::string> Expected(const char* verb, bool reverse) {
  std::vector<std::string> calls;
  for (const std::string& unit : kUnits) calls.push_back(verb + (" " + unit));
  if (reverse) std::reverse(calls.begin(), calls.end());
  return calls;
}

}  // namespace

TEST_F(StartupTest, TableNamesTheTwelveUnitsInStartupOrder) {
  ASSERT_EQ(kUnits.size(), static_cast<size_t>(UnitHookCount));
  for (int i = 0; i < UnitHookCount; ++i) EXPECT_EQ(g_realHooks[i].Unit, kUnits[i]) << i;
}

TEST_F(StartupTest, HooksRunOnceInOrderAndShutdownRunsThemInReverse) {
  StaticInitialize();
  EXPECT_EQ(g_calls, Expected("init", false));
  EXPECT_EQ(StaticInitCount(), 1);

  // Nested start-up only counts.
  StaticInitialize();
  // A second start-up only raises the count to 2 and adds nothing to the log.
  EXPECT_EQ(StaticInitCount(), 2);
  EXPECT_EQ(g_calls.size(), 12u);

  g_calls.clear();
  // Going from 2 to 1 runs no hooks; only the last finalize runs the shutdown hooks, in reverse
  // order.
  StaticFinalize();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(StaticInitCount(), 1);
  StaticFinalize();
  EXPECT_EQ(g_calls, Expected("final", true));
  EXPECT_EQ(StaticInitCount(), 0);
}

// Finalizing at count 0 leaves the count at 0, not negative, so the following start-up still runs
// every hook.
TEST_F(StartupTest, FinalizeWithoutStartupDoesNothing) {
  StaticFinalize();
  StaticFinalize();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(StaticInitCount(), 0);
  StaticInitialize();
  EXPECT_EQ(g_calls, Expected("init", false));
}

TEST_F(StartupTest, RestartFillsEverythingAgain) {
  StaticInitialize();
  StaticFinalize();
  // Spoil what start-up owns, then start again.
  LanguageWords[msGerman][5].clear();
  CosineTable[64] = 0;
  GrayWeightRed = 0;
  AllowFragments = false;
  MinFileSizeOverride = 5;
  g_calls.clear();
  StaticInitialize();
  EXPECT_EQ(g_calls, Expected("init", false));
  // Each spoiled value comes back on restart, so start-up itself sets these rather than a one-time
  // static initialisation.
  EXPECT_EQ(LanguageWords[msGerman][5], "Vorschau sperren");
  EXPECT_EQ(CosineTable[64], 19);
  EXPECT_EQ(GrayWeightRed, 21);
  EXPECT_TRUE(AllowFragments);
  EXPECT_EQ(MinFileSizeOverride, -1);
}

// Eight concurrent start-ups run the hooks once and leave the count at 8. Eight concurrent
// shutdowns run the shutdown hooks once, when the count reaches 0.
TEST_F(StartupTest, CallsFromSeveralThreadsRunTheHooksOnce) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { StaticInitialize(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(g_calls, Expected("init", false));
  EXPECT_EQ(StaticInitCount(), 8);
  threads.clear();
  g_calls.clear();
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { StaticFinalize(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(g_calls, Expected("final", true));
  EXPECT_EQ(StaticInitCount(), 0);
}

// No fixture here, so this test sees the library as the test environment started it.
TEST(Startup, SwitchesAndGreyWeights) {
  EXPECT_EQ(MinFileSizeOverride, -1);
  EXPECT_TRUE(AllowFileFallback);
  EXPECT_TRUE(AllowFragments);
  EXPECT_EQ(ColorManagementLibrary, nullptr);
  EXPECT_EQ(DialogBackgroundStyle, 0);
  EXPECT_STREQ(LibraryVersionText, "3.0.3");
  ASSERT_EQ(GrayWeightRed + GrayWeightGreen + GrayWeightBlue, 100);
  const auto grey = [](int r, int g, int b) {
    return (r * GrayWeightRed + g * GrayWeightGreen + b * GrayWeightBlue) / 100;
  };
  // With weights 21, 71 and 8, the three channels give 255 * 21 / 100 = 53, 255 * 71 / 100 = 181
  // and 255 * 8 / 100 = 20. The weights sum to 100, so white stays 255.
  EXPECT_EQ(grey(255, 0, 0), 53);
  EXPECT_EQ(grey(0, 255, 0), 181);
  EXPECT_EQ(grey(0, 0, 255), 20);
  EXPECT_EQ(grey(255, 255, 255), 255);
}

TEST(Startup, CosineTable) {
  // Pairs of index and expected value; for example, 64 and 191 give 19 + 109 = 128, the symmetry
  // checked below.
  const std::pair<int, int> known[] = {{0, 0}, {10, 0}, {64, 19}, {127, 64}, {128, 64}, {191, 109},
                                       {245, 128}, {255, 128}};
  for (const auto& [i, value] : known) EXPECT_EQ(CosineTable[i], value) << i;
  // Non-decreasing across all 256 entries.
  for (int i = 1; i < 256; ++i) EXPECT_GE(CosineTable[i], CosineTable[i - 1]) << i;
  // Halves go to the even neighbour: the table is symmetric about the middle around 64.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(CosineTable[i] + CosineTable[255 - i], 128) << i;
}
