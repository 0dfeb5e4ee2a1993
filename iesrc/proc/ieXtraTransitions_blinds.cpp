// Transition painters that push the frame aside (moving or squeezing what the previous tick left)
// and the blinds, whose bands repeat across the frame.
#include <algorithm>

#include "iesrc/proc/ieXtraTransitions_private.h"
#include "platform/rtl/Numbers.h"

namespace ietransitions {

namespace {

// The frame's own `src` onto its `dest`: the source is read before anything is written.
void Shift(TCanvas* canvas, const TRect& dest, const TRect& src) { canvas->CopyRect(dest, canvas, src); }

// `r` and its copies moved by (dx, dy) for as long as they still start inside the frame.
void Repeat(std::vector<TRect>& out, TRect r, int64_t dx, int64_t dy, int64_t w, int64_t h) {
  if (dx == 0 && dy == 0) return;
  while ((dx <= 0 || r.Left < w) && (dx >= 0 || r.Right > 0) && (dy <= 0 || r.Top < h) && (dy >= 0 || r.Bottom > 0)) {
    out.push_back(r);
    r = R(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
  }
}

int64_t Part(int64_t band, int percent) { return MulDiv(static_cast<int32_t>(band), percent, 100); }

// The uneven blinds: bands of the revealed width (or height) itself, at least 1, each filled to
// the percentage from the side the effect starts at.
void Uneven(std::vector<TRect>& out, const Metrics& m, int percent, bool vertical, bool fromEnd) {
  const int64_t band = std::max<int64_t>(vertical ? m.PH : m.PW, 1), fill = Part(band, percent);
  if (vertical) {
    if (fromEnd) Repeat(out, R(0, m.H - fill, m.W, m.H), 0, -band, m.W, m.H);
    else Repeat(out, R(0, 0, m.W, fill), 0, band, m.W, m.H);
  } else {
    if (fromEnd) Repeat(out, R(m.W - fill, 0, m.W, m.H), -band, 0, m.W, m.H);
    else Repeat(out, R(0, 0, fill, m.H), band, 0, m.W, m.H);
  }
}

// Bands of the side over B, grown about their centres to the percentage: horizontal bands (rows)
// or vertical ones (columns).
void Centred(std::vector<TRect>& out, const Metrics& m, int percent, bool columns) {
  const int64_t band = std::max<int64_t>((columns ? m.W : m.H) / m.Bd(), 1), fill = Part(band, percent);
  const int64_t start = (band - fill) / 2;
  if (columns) Repeat(out, R(start, 0, start + fill, m.H), band, 0, m.W, m.H);
  else Repeat(out, R(0, start, m.W, start + fill), 0, band, m.W, m.H);
}

}  // namespace

// Pushes: the frame moves over by the revealed part, the target's edge follows it in.

IE_TRANSITION_PAINTER(PushLeftAndSlideOut) {
  const Metrics m(rect, step, percent);
  Shift(canvas, R(0, 0, m.W - m.PW, m.H), R(m.PW, 0, m.W, m.H));
  Stretch(canvas, target, R(m.W - m.PW, 0, m.W, m.H), R(0, 0, m.PW, m.H));
}
IE_TRANSITION_PAINTER(PushRightAndSlideOut) {
  const Metrics m(rect, step, percent);
  Shift(canvas, R(m.PW, 0, m.W, m.H), R(0, 0, m.W - m.PW, m.H));
  Stretch(canvas, target, R(0, 0, m.PW, m.H), R(m.W - m.PW, 0, m.W, m.H));
}
IE_TRANSITION_PAINTER(PushUpAndSlideOut) {
  const Metrics m(rect, step, percent);
  Shift(canvas, R(0, 0, m.W, m.H - m.PH), R(0, m.PH, m.W, m.H));
  Stretch(canvas, target, R(0, m.H - m.PH, m.W, m.H), R(0, 0, m.W, m.PH));
}
IE_TRANSITION_PAINTER(PushDownAndSlideOut) {
  const Metrics m(rect, step, percent);
  Shift(canvas, R(0, m.PH, m.W, m.H), R(0, 0, m.W, m.H - m.PH));
  Stretch(canvas, target, R(0, 0, m.W, m.PH), R(0, m.H - m.PH, m.W, m.H));
}

// Squeezes: the whole frame squeezed into the part not yet revealed.

IE_TRANSITION_PAINTER(PushAndSqueezeLeft) {
  const Metrics m(rect, step, percent);
  Shift(canvas, R(0, 0, m.W - m.PW, m.H), R(0, 0, m.W, m.H));
  Stretch(canvas, target, R(m.W - m.PW, 0, m.W, m.H), R(0, 0, m.PW, m.H));
}
IE_TRANSITION_PAINTER(PushAndSqueezeRight) {
  const Metrics m(rect, step, percent);
  Shift(canvas, R(m.PW, 0, m.W, m.H), R(0, 0, m.W, m.H));
  Stretch(canvas, target, R(0, 0, m.PW, m.H), R(m.W - m.PW, 0, m.W, m.H));
}
IE_TRANSITION_PAINTER(PushAndSqueezeUp) {
  const Metrics m(rect, step, percent);
  Shift(canvas, R(0, 0, m.W, m.H - m.PH), R(0, 0, m.W, m.H));
  Stretch(canvas, target, R(0, m.H - m.PH, m.W, m.H), R(0, 0, m.W, m.PH));
}
IE_TRANSITION_PAINTER(PushAndSqueezeDown) {
  const Metrics m(rect, step, percent);
  Shift(canvas, R(0, m.PH, m.W, m.H), R(0, 0, m.W, m.H));
  Stretch(canvas, target, R(0, 0, m.W, m.PH), R(0, m.H - m.PH, m.W, m.H));
}

// Blinds.

IE_TRANSITION_PAINTER(HorizontalBlinds) {
  const Metrics m(rect, step, percent);
  const int64_t band = std::max<int64_t>(m.H / m.Bd(), 1);
  std::vector<TRect> rects;
  Repeat(rects, R(0, 0, m.W, Part(band, percent)), 0, band, m.W, m.H);
  DrawThrough(canvas, target, FrameRects(rects, m.W, m.H));
}
IE_TRANSITION_PAINTER(VerticalBlinds) {
  const Metrics m(rect, step, percent);
  const int64_t band = std::max<int64_t>(m.W / m.Bd(), 1);
  std::vector<TRect> rects;
  Repeat(rects, R(0, 0, Part(band, percent), m.H), band, 0, m.W, m.H);
  DrawThrough(canvas, target, FrameRects(rects, m.W, m.H));
}

namespace {
void PaintBlinds(TCanvas* canvas, TBitmap* target, const TRect& rect, int step, int percent, bool centred,
                 bool vertical, bool fromEnd) {
  const Metrics m(rect, step, percent);
  std::vector<TRect> rects;
  // The centred bands run across the uneven ones.
  if (centred) Centred(rects, m, percent, vertical);
  Uneven(rects, m, percent, vertical, fromEnd);
  DrawThrough(canvas, target, FrameRects(rects, m.W, m.H));
}
}  // namespace

IE_TRANSITION_PAINTER(UnevenBlindsFromLeft) { PaintBlinds(canvas, target, rect, step, percent, false, false, false); }
IE_TRANSITION_PAINTER(UnevenBlindsFromRight) { PaintBlinds(canvas, target, rect, step, percent, false, false, true); }
IE_TRANSITION_PAINTER(UnevenBlindsFromTop) { PaintBlinds(canvas, target, rect, step, percent, false, true, false); }
IE_TRANSITION_PAINTER(UnevenBlindsFromBottom) { PaintBlinds(canvas, target, rect, step, percent, false, true, true); }
IE_TRANSITION_PAINTER(RectanglesFromTheLeft) { PaintBlinds(canvas, target, rect, step, percent, true, false, false); }
IE_TRANSITION_PAINTER(RectanglesFromTheRight) { PaintBlinds(canvas, target, rect, step, percent, true, false, true); }
IE_TRANSITION_PAINTER(RectanglesFromTheTop) { PaintBlinds(canvas, target, rect, step, percent, true, true, false); }
IE_TRANSITION_PAINTER(RectanglesFromTheBottom) { PaintBlinds(canvas, target, rect, step, percent, true, true, true); }

}  // namespace ietransitions
