#pragma once
// Zeroed memory blocks for pictures. A block of 2 MB or more is a private mapping of its own,
// aligned to 2 MB and advised for transparent huge pages: filling a fresh picture then takes one
// page fault per 2 MB instead of one per 4 KB, and the kernel's zeroing is the only one (no
// memset after it). Smaller blocks come from the C heap, zeroed.
#include <cstddef>

// Zeroed bytes, or null when the memory is not there.
void* AllocZeroedBlock(size_t bytes);
// Frees a block of AllocZeroedBlock; null is ignored.
void FreeZeroedBlock(void* block);

// Blocks from this size on are mapped and advised for huge pages.
constexpr size_t kHugeBlockBytes = size_t{2} << 20;
