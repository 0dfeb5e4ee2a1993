// Row tables, progress and threads of the resampling engines.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "iesrc/proc/roradirproc_resample_private.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "iesrc/proc/roradirproc_resample_private.h"

namespace resample {

// Negative counts or sizes, a product that overflows 64 bits, and a product above kMaxWorkBytes
// all throw. For example, 2,000,000 rows of 1024 bytes come to 2,048,000,000 bytes, above the
// 1,073,741,824 limit.
size_t WorkBytes(int64_t count, int64_t size, const char* what) {
  int64_t bytes = 0;
  if (count < 0 || size < 0 || !CheckedMul(count, size, &bytes) || bytes > kMaxWorkBytes) {
    throw EOutOfMemory(std::string("Out of memory: resampling needs ") + std::to_string(count) + " x " +
                       std::to_string(size) + " bytes for " + what);
  }
  return static_cast<size_t>(bytes);
}

SourceRows::SourceRows(TIEBitmap* bitmap) {
  const int32_t h = bitmap->GetHeight();
  const size_t rowLen = static_cast<size_t>(bitmap->GetRowLen());
  rows_.resize(static_cast<size_t>(h));
  // Bitmaps held in memory or in a TBitmap hand out stable rows, so the table points straight into
  // them and copy_ stays empty.
  if (bitmap->Location() != ieFile) {
    for (int32_t y = 0; y < h; ++y) rows_[static_cast<size_t>(y)] = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
    return;
  }
  // The bitmap's access mode is switched to read only for the copy and restored afterwards.
  const uint8_t oldAccess = bitmap->AccessMode();
  bitmap->SetAccessMode(iedRead);
  copy_.resize(WorkBytes(h, static_cast<int64_t>(rowLen), "a copy of the rows"));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = copy_.data() + rowLen * static_cast<size_t>(y);
    std::memcpy(row, bitmap->GetScanLine(y), rowLen);
    rows_[static_cast<size_t>(y)] = row;
  }
  bitmap->UnmapRows();
  bitmap->SetAccessMode(oldAccess);
}

DestRows::DestRows(TIEBitmap* bitmap) : bitmap_(bitmap) {
  const int32_t h = bitmap->GetHeight();
  const size_t rowLen = static_cast<size_t>(bitmap->GetRowLen());
  rows_.resize(static_cast<size_t>(h));
  // paged_ tells Flush whether there is a block to write back. The block starts zero-filled, so
  // rows never written go to the file as zeros.
  paged_ = bitmap->Location() == ieFile;
  if (!paged_) {
    for (int32_t y = 0; y < h; ++y) rows_[static_cast<size_t>(y)] = static_cast<uint8_t*>(bitmap->GetScanLine(y));
    return;
  }
  block_.assign(WorkBytes(h, static_cast<int64_t>(rowLen), "the rows"), 0);
  for (int32_t y = 0; y < h; ++y) rows_[static_cast<size_t>(y)] = block_.data() + rowLen * static_cast<size_t>(y);
}

void DestRows::Flush() {
  if (!paged_) return;
  // paged_ is cleared first, so the destructor's call after an explicit Flush writes nothing a
  // second time.
  paged_ = false;
  const uint8_t oldAccess = bitmap_->AccessMode();
  bitmap_->SetAccessMode(iedWrite);
  const size_t rowLen = static_cast<size_t>(bitmap_->GetRowLen());
  for (size_t y = 0; y < rows_.size(); ++y) {
    std::memcpy(bitmap_->GetScanLine(static_cast<int32_t>(y)), rows_[y], rowLen);
  }
  bitmap_->UnmapRows();
  bitmap_->SetAccessMode(oldAccess);
}

int32_t ThreadCount() {
  if (const char* value = std::getenv("PELU_RESAMPLE_THREADS")) {
    const long n = std::strtol(value, nullptr, 10);
    // Values above 256 are capped at 256. Text that is not a positive number falls through to the
    // processor count, which can be 0, so it is raised to at least 1.
    if (n > 0) return static_cast<int32_t>(std::min<long>(n, 256));
  }
  return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

bool EnsureFormat(TIEBitmap* destination, TIEPixelFormat format) {
  if (!destination || destination->IsEmpty()) return false;
  // A matching format returns true without reallocating, so existing pixels are kept.
  if (destination->GetPixelFormat() == format) return true;
  return destination->Allocate(destination->GetWidth(), destination->GetHeight(), format);
}

}  // namespace resample
