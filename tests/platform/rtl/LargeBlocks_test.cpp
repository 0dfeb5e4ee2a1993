// Zeroed blocks are zeroed, usable to their last byte, and the large ones start on huge-page
// boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/rtl/LargeBlocks.h"

namespace {

TEST(LargeBlocks, ZeroedWritableAndLargeOnesOnHugePageBoundaries) {
  for (size_t bytes : {size_t{1}, size_t{4096}, kHugeBlockBytes - 1, kHugeBlockBytes, 5 * kHugeBlockBytes + 3}) {
    SCOPED_TRACE(bytes);
    auto* p = static_cast<uint8_t*>(AllocZeroedBlock(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    if (bytes >= kHugeBlockBytes) {
      EXPECT_EQ((reinterpret_cast<uintptr_t>(p) - 64) % kHugeBlockBytes, 0u);
    }
    size_t nonZero = 0;
    for (size_t i = 0; i < bytes; i += 997) nonZero += p[i] != 0;
    EXPECT_EQ(nonZero + p[bytes - 1], 0u);
    std::memset(p, 0xAB, bytes);
    FreeZeroedBlock(p);
  }
  EXPECT_EQ(AllocZeroedBlock(SIZE_MAX - 10), nullptr);
  FreeZeroedBlock(nullptr);
}

}  // namespace
