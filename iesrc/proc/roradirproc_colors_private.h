#pragma once
// Helpers shared by the colour routines and the quantizer of the processing unit; not for use
// elsewhere.
#include <algorithm>
#include <cstdint>

#include "iesrc/proc/roradirproc.h"

namespace roradirproc_colors {

// Sets a bitmap's access mode for a row loop and restores it afterwards.
class AccessGuard {
 public:
  AccessGuard(TIEBitmap* bitmap, uint8_t mode) : bitmap_(bitmap), mode_(bitmap->AccessMode()) {
    bitmap->SetAccessMode(mode);
  }
  ~AccessGuard() { bitmap_->SetAccessMode(mode_); }
  AccessGuard(const AccessGuard&) = delete;
  AccessGuard& operator=(const AccessGuard&) = delete;

 private:
  TIEBitmap* bitmap_;
  uint8_t mode_;
};

// Progress through the record, never above 100.
inline void Report(TIEProgressRec* progress, int64_t percent) {
  if (progress && progress->ProgressProc) {
    progress->ProgressProc(progress->Sender, static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100)));
  }
}

// Trunc(rows x 100 / (height + 0.5)).
inline void ReportRows(TIEProgressRec* progress, int32_t rows, int32_t height) {
  if (progress && progress->ProgressProc) Report(progress, static_cast<int64_t>(rows * 100.0 / (height + 0.5)));
}

}  // namespace roradirproc_colors
