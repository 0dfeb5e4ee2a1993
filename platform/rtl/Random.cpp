#include "platform/rtl/Random.h"

#include <chrono>

namespace {

uint32_t g_seed = 0;

}  // namespace

uint32_t RandSeed() { return g_seed; }

void SetRandSeed(uint32_t seed) { g_seed = seed; }

void Randomize() {
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  g_seed = static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(static_cast<uint64_t>(ticks) >> 32);
}

int32_t Random(int32_t n) {
  g_seed = g_seed * 134775813u + 1u;
  if (n <= 0) return 0;
  // The high bits of the product scale the seed to 0..n-1 without the bias of a remainder.
  return static_cast<int32_t>((static_cast<uint64_t>(g_seed) * static_cast<uint32_t>(n)) >> 32);
}
