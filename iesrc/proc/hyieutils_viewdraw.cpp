// The normalized-rectangle hit test and the soft shadow around an object.
#include "iesrc/proc/hyieutils_viewdraw.h"

#include <algorithm>
#include <cstring>

#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Numbers.h"

bool PointInNormalizedRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  OrderCorners(x1, y1, x2, y2);
  return PointInRect(x, y, x1, y1, x2, y2);
}

namespace {

constexpr int64_t kShadowReach = 5;
constexpr double kShadowRadius = 2.5;

}  // namespace

void DrawSoftShadowAround(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!bitmap || bitmap->IsEmpty() || bitmap->PixelFormat() != ie24RGB) return;
  if (x2 <= x1 || y2 <= y1) return;
  const int64_t bw = bitmap->Width(), bh = bitmap->Height();
  // The work area spans the object and its reach. Only the part the blur can carry into the
  // bitmap is kept: cut at more than the kernel's half width outside the bitmap, where the cut
  // cannot change a value that lands inside.
  const int64_t margin = GaussianKernel(kShadowRadius).HalfWidth + 1;
  const int64_t left = std::max<int64_t>(int64_t{x1} - kShadowReach, -margin);
  const int64_t top = std::max<int64_t>(int64_t{y1} - kShadowReach, -margin);
  const int64_t right = std::min<int64_t>(int64_t{x2} + kShadowReach, bw - 1 + margin);
  const int64_t bottom = std::min<int64_t>(int64_t{y2} + kShadowReach, bh - 1 + margin);
  if (right < left || bottom < top) return;
  const int64_t ww = right - left + 1, wh = bottom - top + 1;
  TIEBitmap work;
  if (ww > INT32_MAX || wh > INT32_MAX || !work.Allocate(static_cast<int32_t>(ww), static_cast<int32_t>(wh), ie8g)) {
    return;
  }
  work.Fill(0);
  // The object's area reaching 2 pixels further right and down: [x1, x2 + 2) x [y1, y2 + 2).
  const int64_t fx0 = std::max<int64_t>(x1, left) - left, fx1 = std::min<int64_t>(int64_t{x2} + 2, right + 1) - left;
  const int64_t fy0 = std::max<int64_t>(y1, top) - top, fy1 = std::min<int64_t>(int64_t{y2} + 2, bottom + 1) - top;
  for (int64_t y = fy0; y < fy1 && fx1 > fx0; ++y) {
    std::memset(static_cast<uint8_t*>(work.GetScanLine(static_cast<int32_t>(y))) + fx0, 255,
                static_cast<size_t>(fx1 - fx0));
  }
  BlurGray8Rect(&work, 0, 0, static_cast<int32_t>(ww - 1), static_cast<int32_t>(wh - 1), kShadowRadius);

  const int64_t px0 = std::max<int64_t>(int64_t{x1} - kShadowReach, 0);
  const int64_t px1 = std::min<int64_t>(int64_t{x2} + kShadowReach, bw - 1);
  const int64_t py0 = std::max<int64_t>(int64_t{y1} - kShadowReach, 0);
  const int64_t py1 = std::min<int64_t>(int64_t{y2} + kShadowReach, bh - 1);
  for (int64_t y = py0; y <= py1; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->GetScanLine(static_cast<int32_t>(y)));
    const auto* mask = static_cast<const uint8_t*>(work.GetScanLine(static_cast<int32_t>(y - top)));
    const bool objectRow = y >= y1 && y < y2;
    for (int64_t x = px0; x <= px1; ++x) {
      if (objectRow && x >= x1 && x < x2) continue;
      const double keep = 1 - mask[x - left] / 255.0;
      uint8_t* p = row + 3 * x;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(Trunc(p[c] * keep));
    }
  }
}
