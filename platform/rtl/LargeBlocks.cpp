// Zeroed blocks: the C heap for small ones, huge-page mappings for large ones.
#include "platform/rtl/LargeBlocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

// In front of every block: how it was made. The block itself starts 64 bytes after its header,
// so it keeps the heap's and the mapping's alignment to a cache line.
struct TBlockHeader {
  void* Base;         // what to free or unmap
  size_t MapLength;   // 0: from the heap
};
constexpr size_t kHeaderBytes = 64;

}  // namespace

void* AllocZeroedBlock(size_t bytes) {
  if (bytes > SIZE_MAX - kHeaderBytes - 2 * kHugeBlockBytes) return nullptr;
  const size_t total = bytes + kHeaderBytes;
  if (bytes < kHugeBlockBytes) {
    void* base = std::calloc(total, 1);
    if (!base) return nullptr;
    *static_cast<TBlockHeader*>(base) = {base, 0};
    return static_cast<uint8_t*>(base) + kHeaderBytes;
  }
  // Over-map by one huge page and cut the ends off, so the block starts on a 2 MB boundary.
  const size_t length = (total + kHugeBlockBytes - 1) / kHugeBlockBytes * kHugeBlockBytes;
  void* raw = ::mmap(nullptr, length + kHugeBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugeBlockBytes - 1) & ~uintptr_t{kHugeBlockBytes - 1};
  if (aligned > start) ::munmap(raw, aligned - start);
  const size_t tail = start + length + kHugeBlockBytes - (aligned + length);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
  void* base = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(base, length, MADV_HUGEPAGE);
#endif
  *static_cast<TBlockHeader*>(base) = {base, length};
  return static_cast<uint8_t*>(base) + kHeaderBytes;
}

void FreeZeroedBlock(void* block) {
  if (!block) return;
  const TBlockHeader header = *reinterpret_cast<const TBlockHeader*>(static_cast<uint8_t*>(block) - kHeaderBytes);
  if (header.MapLength == 0) {
    std::free(header.Base);
  } else {
    ::munmap(header.Base, header.MapLength);
  }
}
