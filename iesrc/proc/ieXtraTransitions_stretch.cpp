// Transition painters that stretch or copy parts of the target onto the frame, and the unroll
// effects, which show a mirrored strip ahead of the revealed part.
#include <algorithm>

#include "iesrc/proc/ieXtraTransitions_private.h"

namespace ietransitions {

namespace {

// The target's whole picture stretched onto `dest`.
void FromAll(TCanvas* canvas, TBitmap* target, const Metrics& m, const TRect& dest) {
  // The source is always the target's whole W by H, so the frame shows the full picture scaled to
  // whatever dest is.
  Stretch(canvas, target, dest, R(0, 0, m.W, m.H));
}

// The strip `src` (limited to the target) mirrored onto `dest`, whose sides are exchanged and
// moved one pixel outward in the mirrored direction.
void Mirror(TCanvas* canvas, TBitmap* target, const Metrics& m, TRect dest, TRect src, bool vertical) {
  // The source is cut to the target's 0..W by 0..H, since strips near the far edge can run past
  // it.
  src = R(std::max<int64_t>(src.Left, 0), std::max<int64_t>(src.Top, 0), std::min<int64_t>(src.Right, m.W),
          std::min<int64_t>(src.Bottom, m.H));
  // Nothing is drawn when the cut leaves no width or height, e.g. for a strip that starts at or
  // beyond W.
  if (src.Right <= src.Left || src.Bottom <= src.Top) return;
  // For example, a vertical dest of rows 10 to 20 becomes top 21, bottom 9.
  if (vertical) dest = R(dest.Left, int64_t{dest.Bottom} + 1, dest.Right, int64_t{dest.Top} - 1);
  else dest = R(int64_t{dest.Right} + 1, dest.Top, int64_t{dest.Left} - 1, dest.Bottom);
  Stretch(canvas, target, dest, src);
}

// How far the unrolling strip reaches past the revealed part p of the side s.
int64_t UnrollReach(int64_t p, int64_t s) {
  // The reach grows with p near the start, holds at s/10 in the middle and shrinks near the end.
  // For s 100: p 10 gives 5, p 50 gives 10, and p 95 gives 2.
  if (p < s / 5) return p / 2;
  if (s - p < s / 5) return (s - p) / 2;
  return s / 10;
}

}  // namespace

// Expanding: the whole target squeezed into the revealed part.

IE_TRANSITION_PAINTER(ExpandFromLeft) {
  const Metrics m(rect, step, percent);
  // dest narrows to PW, so the whole picture is squeezed into it. The expand painters that follow
  // differ only in the corner or edge that dest is anchored to.
  FromAll(canvas, target, m, R(0, 0, m.PW, m.H));
}
IE_TRANSITION_PAINTER(ExpandFromRight) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R(m.W - m.PW, 0, m.W, m.H));
}
IE_TRANSITION_PAINTER(ExpandFromTop) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R(0, 0, m.W, m.PH));
}
IE_TRANSITION_PAINTER(ExpandFromBottom) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R(0, m.H - m.PH, m.W, m.H));
}
IE_TRANSITION_PAINTER(ExpandFromTopLeft) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R(0, 0, m.PW, m.PH));
}
IE_TRANSITION_PAINTER(ExpandFromTopRight) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R(m.W - m.PW, 0, m.W, m.PH));
}
IE_TRANSITION_PAINTER(ExpandFromBottomLeft) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R(0, m.H - m.PH, m.PW, m.H));
}
IE_TRANSITION_PAINTER(ExpandFromBottomRight) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R(m.W - m.PW, m.H - m.PH, m.W, m.H));
}

// Expanding in: the revealed part of the target blown up over more than the frame.

IE_TRANSITION_PAINTER(ExpandInFromLeft) {
  const Metrics m(rect, step, percent);
  // The strip W − PW..W is blown up onto PW − W..W, which is 2W − PW wide. For example, W 100 and
  // PW 40 stretch 40 columns over 160 (four times), and at PW = W it is a plain 1:1 copy.
  Stretch(canvas, target, R(m.PW - m.W, 0, m.W, m.H), R(m.W - m.PW, 0, m.W, m.H));
}
IE_TRANSITION_PAINTER(ExpandInFromRight) {
  const Metrics m(rect, step, percent);
  Stretch(canvas, target, R(0, 0, 2 * m.W - m.PW, m.H), R(0, 0, m.PW, m.H));
}
IE_TRANSITION_PAINTER(ExpandInFromTop) {
  const Metrics m(rect, step, percent);
  Stretch(canvas, target, R(0, m.PH - m.H, m.W, m.H), R(0, m.H - m.PH, m.W, m.H));
}
IE_TRANSITION_PAINTER(ExpandInFromBottom) {
  const Metrics m(rect, step, percent);
  Stretch(canvas, target, R(0, 0, m.W, 2 * m.H - m.PH), R(0, 0, m.W, m.PH));
}
IE_TRANSITION_PAINTER(ExpandInToVerticalCenter) {
  const Metrics m(rect, step, percent);
  // Both edges move at once: the centred PW-wide strip is spread over PW − W..2W − PW, so its
  // scale is (3W − 2PW)/PW.
  Stretch(canvas, target, R(m.PW - m.W, 0, 2 * m.W - m.PW, m.H), R((m.W - m.PW) / 2, 0, (m.W + m.PW) / 2, m.H));
}
IE_TRANSITION_PAINTER(ExpandInToHorizon) {
  const Metrics m(rect, step, percent);
  Stretch(canvas, target, R(0, m.PH - m.H, m.W, 2 * m.H - m.PH), R(0, (m.H - m.PH) / 2, m.W, (m.H + m.PH) / 2));
}
IE_TRANSITION_PAINTER(ExpandInFromSides) {
  const Metrics m(rect, step, percent);
  // Each half of the target is squeezed into PW/2 + 1 columns at its own side. The + 1 makes the
  // halves overlap by a column at full progress: W 101 gives 0..51 and 50..101, so rounding W/2
  // leaves no gap.
  Stretch(canvas, target, R(0, 0, m.PW / 2 + 1, m.H), R(0, 0, m.W / 2 + 1, m.H));
  Stretch(canvas, target, R(m.W - m.PW / 2 - 1, 0, m.W, m.H), R(m.W / 2, 0, m.W, m.H));
}
IE_TRANSITION_PAINTER(ExpandInFromTopAndBottom) {
  const Metrics m(rect, step, percent);
  Stretch(canvas, target, R(0, 0, m.W, m.PH / 2 + 1), R(0, 0, m.W, m.H / 2 + 1));
  Stretch(canvas, target, R(0, m.H - m.PH / 2 - 1, m.W, m.H), R(0, m.H / 2, m.W, m.H));
}
IE_TRANSITION_PAINTER(ExpandOutFromHorizon) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R(0, (m.H - m.PH) / 2, m.W, (m.H + m.PH) / 2));
}
IE_TRANSITION_PAINTER(ExpandOutFromVerticalCenter) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R((m.W - m.PW) / 2, 0, (m.W + m.PW) / 2, m.H));
}

// Wipes: the revealed part copied as it is.

IE_TRANSITION_PAINTER(WipeFromTopLeft) {
  const Metrics m(rect, step, percent);
  CopyPart(canvas, target, R(0, 0, m.PW, m.PH));
}
IE_TRANSITION_PAINTER(WipeFromTopRight) {
  const Metrics m(rect, step, percent);
  CopyPart(canvas, target, R(m.W - m.PW, 0, m.W, m.PH));
}
IE_TRANSITION_PAINTER(WipeFromBottomLeft) {
  const Metrics m(rect, step, percent);
  CopyPart(canvas, target, R(0, m.H - m.PH, m.PW, m.H));
}
IE_TRANSITION_PAINTER(WipeFromBottomRight) {
  const Metrics m(rect, step, percent);
  CopyPart(canvas, target, R(m.W - m.PW, m.H - m.PH, m.W, m.H));
}
IE_TRANSITION_PAINTER(WipeFromHorizon) {
  const Metrics m(rect, step, percent);
  CopyPart(canvas, target, R(0, (m.H - m.PH) / 2, m.W, (m.H + m.PH) / 2));
}
IE_TRANSITION_PAINTER(WipeInFromSides) {
  const Metrics m(rect, step, percent);
  CopyPart(canvas, target, R(0, 0, m.PW / 2 + 1, m.H));
  CopyPart(canvas, target, R(m.W - m.PW / 2 - 1, 0, m.W, m.H));
}
IE_TRANSITION_PAINTER(WipeOutFromVerticalCenter) {
  const Metrics m(rect, step, percent);
  CopyPart(canvas, target, R((m.W - m.PW) / 2, 0, (m.W + m.PW) / 2, m.H));
}

// Build-ups: the revealed part copied, the band of target next to it stretched over the rest.

IE_TRANSITION_PAINTER(BuildUpFromLeft) {
  const Metrics m(rect, step, percent);
  // The band is W/Bd() columns, at least 1; for example, W 200 and Bd() 10 give 20.
  const int64_t band = std::max<int64_t>(m.W / m.Bd(), 1);
  CopyPart(canvas, target, R(m.W - m.PW, 0, m.W, m.H));
  // The band just left of the copied part, cut at column 0, is stretched over the whole uncovered
  // part 0..W − PW. At PW = W that part is empty.
  Stretch(canvas, target, R(0, 0, m.W - m.PW, m.H), R(std::max<int64_t>(m.W - m.PW - band, 0), 0, m.W - m.PW, m.H));
}
IE_TRANSITION_PAINTER(BuildUpFromRight) {
  const Metrics m(rect, step, percent);
  const int64_t band = std::max<int64_t>(m.W / m.Bd(), 1);
  CopyPart(canvas, target, R(0, 0, m.PW, m.H));
  // Here the band lies just right of the copied part and is capped at W.
  Stretch(canvas, target, R(m.PW, 0, m.W, m.H), R(m.PW, 0, std::min(band + m.PW, m.W), m.H));
}
IE_TRANSITION_PAINTER(BuildUpFromTop) {
  const Metrics m(rect, step, percent);
  const int64_t band = std::max<int64_t>(m.H / m.Bd(), 1);
  CopyPart(canvas, target, R(0, m.H - m.PH, m.W, m.H));
  Stretch(canvas, target, R(0, 0, m.W, m.H - m.PH), R(0, std::max<int64_t>(m.H - m.PH - band, 0), m.W, m.H - m.PH));
}
IE_TRANSITION_PAINTER(BuildUpFromBottom) {
  const Metrics m(rect, step, percent);
  const int64_t band = std::max<int64_t>(m.H / m.Bd(), 1);
  CopyPart(canvas, target, R(0, 0, m.W, m.PH));
  Stretch(canvas, target, R(0, m.PH, m.W, m.H), R(0, m.PH, m.W, std::min(band + m.PH, m.H)));
}

// Unrolling: a mirrored strip of the target ahead of the revealed part.

IE_TRANSITION_PAINTER(UnrollFromLeft) {
  const Metrics m(rect, step, percent);
  const int64_t u = m.PW + UnrollReach(m.PW, m.W);
  // The strip of reach columns just past u is flipped into PW..u. For example, W 100 and PW 50
  // give reach 10, u 60, source 60..70 and dest 50..60. Mirror widens dest to 61..49, and the copy
  // drawn next covers column 49 again, so this order keeps the flipped strip out of the revealed
  // part.
  Mirror(canvas, target, m, R(m.PW, 0, u, m.H), R(u, 0, 2 * u - m.PW, m.H), false);
  CopyPart(canvas, target, R(0, 0, m.PW, m.H));
}
IE_TRANSITION_PAINTER(UnrollFromRight) {
  const Metrics m(rect, step, percent);
  // Mirrors the left-side case: e is where the revealed part begins, v lies reach columns before
  // it, and the strip 2v − e..v is flipped into v..e.
  const int64_t e = m.W - m.PW, v = e - UnrollReach(m.PW, m.W);
  Mirror(canvas, target, m, R(v, 0, e, m.H), R(2 * v - e, 0, v, m.H), false);
  CopyPart(canvas, target, R(e, 0, m.W, m.H));
}
IE_TRANSITION_PAINTER(UnrollFromTop) {
  const Metrics m(rect, step, percent);
  const int64_t u = m.PH + UnrollReach(m.PH, m.H);
  Mirror(canvas, target, m, R(0, m.PH, m.W, u), R(0, u, m.W, 2 * u - m.PH), true);
  CopyPart(canvas, target, R(0, 0, m.W, m.PH));
}
IE_TRANSITION_PAINTER(UnrollFromBottom) {
  const Metrics m(rect, step, percent);
  const int64_t e = m.H - m.PH, v = e - UnrollReach(m.PH, m.H);
  Mirror(canvas, target, m, R(0, v, m.W, e), R(0, 2 * v - e, m.W, v), true);
  CopyPart(canvas, target, R(0, e, m.W, m.H));
}

// Slides: the whole target moved in at full size.

IE_TRANSITION_PAINTER(SlideInFromLeft) {
  const Metrics m(rect, step, percent);
  // dest keeps the full width W and is shifted by PW − W. The picture therefore starts wholly off
  // the left side and is in place at PW = W.
  FromAll(canvas, target, m, R(m.PW - m.W, 0, m.PW, m.H));
}
IE_TRANSITION_PAINTER(SlideInFromRight) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R(m.W - m.PW, 0, 2 * m.W - m.PW, m.H));
}
IE_TRANSITION_PAINTER(SlideInFromTop) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R(0, m.PH - m.H, m.W, m.PH));
}
IE_TRANSITION_PAINTER(SlideInFromBottom) {
  const Metrics m(rect, step, percent);
  FromAll(canvas, target, m, R(0, m.H - m.PH, m.W, 2 * m.H - m.PH));
}
IE_TRANSITION_PAINTER(SlideInFromTopAndBottom) {
  const Metrics m(rect, step, percent);
  // Unlike the slides above, both bands are plain copies of the target's own top and bottom PH/2 +
  // 1 rows.
  CopyPart(canvas, target, R(0, 0, m.W, m.PH / 2 + 1));
  CopyPart(canvas, target, R(0, m.H - m.PH / 2 - 1, m.W, m.H));
}

// Shrinks: the revealed part of the target blown up towards a corner or the centre.

IE_TRANSITION_PAINTER(ShrinkToTopLeft) {
  const Metrics m(rect, step, percent);
  // The corner PW by PH is spread over 2W − PW by 2H − PH. For example, W 100 and PW 50 stretch 50
  // columns over 150, and at PW = W the copy is 1:1.
  Stretch(canvas, target, R(0, 0, 2 * m.W - m.PW, 2 * m.H - m.PH), R(0, 0, m.PW, m.PH));
}
IE_TRANSITION_PAINTER(ShrinkToTopRight) {
  const Metrics m(rect, step, percent);
  Stretch(canvas, target, R(m.PW - m.W, 0, m.W, 2 * m.H - m.PH), R(m.W - m.PW, 0, m.W, m.PH));
}
IE_TRANSITION_PAINTER(ShrinkToBottomLeft) {
  const Metrics m(rect, step, percent);
  Stretch(canvas, target, R(0, m.PH - m.H, 2 * m.W - m.PW, m.H), R(0, m.H - m.PH, m.PW, m.H));
}
IE_TRANSITION_PAINTER(ShrinkToBottomRight) {
  const Metrics m(rect, step, percent);
  Stretch(canvas, target, R(m.PW - m.W, m.PH - m.H, m.W, m.H), R(m.W - m.PW, m.H - m.PH, m.W, m.H));
}
IE_TRANSITION_PAINTER(ShrinkToCenter) {
  const Metrics m(rect, step, percent);
  Stretch(canvas, target, R(m.PW - m.W, m.PH - m.H, 2 * m.W - m.PW, 2 * m.H - m.PH),
          R((m.W - m.PW) / 2, (m.H - m.PH) / 2, (m.W + m.PW) / 2, (m.H + m.PH) / 2));
}

// Quarters: the four corners of the target, each in its own corner of the frame.

IE_TRANSITION_PAINTER(QuartersWipeInToCenter) {
  const Metrics m(rect, step, percent);
  // Each corner block is PW/2 + 1 by PH/2 + 1; the + 1 makes the four overlap once PW and PH reach
  // W and H.
  const int64_t qw = m.PW / 2 + 1, qh = m.PH / 2 + 1;
  CopyPart(canvas, target, R(0, 0, qw, qh));
  CopyPart(canvas, target, R(0, m.H - qh, qw, m.H));
  CopyPart(canvas, target, R(m.W - qw, m.H - qh, m.W, m.H));
  CopyPart(canvas, target, R(m.W - qw, 0, m.W, qh));
}
IE_TRANSITION_PAINTER(QuartersExpandToCenter) {
  const Metrics m(rect, step, percent);
  const int64_t qw = m.PW / 2 + 1, qh = m.PH / 2 + 1;
  // Quarters of W/2 + 1 by H/2 + 1; the right and lower ones start at W/2 + 1 and H/2 + 1, so
  // they reach past the picture, and only their part on it is drawn.
  const int64_t sw = m.W / 2 + 1, sh = m.H / 2 + 1;
  // Each dest corner grows with qw and qh while its source quarter stays fixed, so each quarter of
  // the picture is shrunk into its growing corner.
  Stretch(canvas, target, R(0, 0, qw, qh), R(0, 0, sw, sh));
  Stretch(canvas, target, R(0, m.H - qh, qw, m.H), R(0, sh, sw, 2 * sh));
  Stretch(canvas, target, R(m.W - qw, m.H - qh, m.W, m.H), R(sw, sh, 2 * sw, 2 * sh));
  Stretch(canvas, target, R(m.W - qw, 0, m.W, qh), R(sw, 0, 2 * sw, sh));
}
IE_TRANSITION_PAINTER(QuartersSlideInToCenter) {
  const Metrics m(rect, step, percent);
  const int64_t W = m.W, H = m.H, PW = m.PW, PH = m.PH;
  // Each quarter moves in at 1:1 scale from a different side: the top-left from the left, the
  // top-right from the top, the bottom-right from the right and the bottom-left from the bottom.
  // For example, W 100 and PW 40 put the first at −30..21, 51 columns wide like its source 0..51.
  Stretch(canvas, target, R((PW - W) / 2, 0, PW / 2 + 1, H / 2 + 1), R(0, 0, W / 2 + 1, H / 2 + 1));
  Stretch(canvas, target, R(W / 2 - 1, (PH - H) / 2, W, PH / 2 + 1), R(W / 2 - 1, 0, W, H / 2 + 1));
  Stretch(canvas, target, R(W - PW / 2, H / 2 - 1, W + (W - PW) / 2, H), R(W / 2 + 1, H / 2 - 1, W, H));
  Stretch(canvas, target, R(0, H - PH / 2, W / 2 + 1, H + (H - PH) / 2), R(0, H / 2 + 1, W / 2 + 1, H));
}

}  // namespace ietransitions
