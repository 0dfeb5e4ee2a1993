// What the transition painters share: the frame's metrics, drawing of target parts, and the
// pseudo-random sequence of the shreds and specks.
#include <algorithm>
#include <climits>

#include "iesrc/proc/ieXtraTransitions_private.h"
#include "platform/rtl/Random.h"

namespace ietransitions {

Metrics::Metrics(const TRect& rect, int step, int percent) {
  W = rect.Width();
  H = rect.Height();
  L = std::max(W, H);
  // The longer side goes first, so a frame and its transposed one move in the same proportion.
  if (W >= H) {
    PW = MulDiv(static_cast<int32_t>(W), percent, 100);
    PH = MulDiv(static_cast<int32_t>(PW), static_cast<int32_t>(H), static_cast<int32_t>(W));
  } else {
    PH = MulDiv(static_cast<int32_t>(H), percent, 100);
    PW = MulDiv(static_cast<int32_t>(PH), static_cast<int32_t>(W), static_cast<int32_t>(H));
  }
  B = MulDiv(static_cast<int32_t>(L), step, 90);
}

TRect R(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
  return Rect(c(left), c(top), c(right), c(bottom));
}

void Stretch(TCanvas* canvas, TBitmap* target, const TRect& dest, const TRect& src) {
  canvas->CopyRect(dest, target->Canvas(), src);
}

void DrawThrough(TCanvas* canvas, TBitmap* target, const TRegion& region) {
  if (region.Empty()) return;  // an empty clip lets nothing through
  canvas->SetClipRegion(&region);
  canvas->Draw(0, 0, target);
  canvas->SetClipRegion(nullptr);
}

TRegion FrameRects(const std::vector<TRect>& rects, int64_t w, int64_t h) {
  std::vector<TRect> cut;
  cut.reserve(rects.size());
  for (const TRect& r : rects) {
    const TRect c = R(std::max<int64_t>(r.Left, 0), std::max<int64_t>(r.Top, 0), std::min<int64_t>(r.Right, w),
                      std::min<int64_t>(r.Bottom, h));
    if (c.Right > c.Left && c.Bottom > c.Top) cut.push_back(c);
  }
  return RectsRegion(cut);
}

// The process-wide generator, so that a seed set for a transition covers the player and its painters.
int64_t Random(int64_t range) {
  return ::Random(static_cast<int32_t>(std::clamp<int64_t>(range, 0, INT32_MAX)));
}

void SetRandomSeed(uint32_t seed) { SetRandSeed(seed); }

}  // namespace ietransitions
