/*
 * Declares what the transition painter files share, and the painters themselves. A painter builds
 * a Metrics from the frame rectangle, band factor and percentage, and works out rectangles or
 * regions in 64-bit coordinates. R narrows those to int and FrameRects cuts them to the frame. The
 * painter then either copies parts of the target with Stretch or CopyPart, or draws the whole
 * target through a clip region with DrawThrough. Random and SetRandomSeed share one process-wide
 * generator, so one seed fixes every painter's draws. IE_TRANSITION_PAINTER gives each painter
 * exactly the parameter list of TIETransitionPainter, so it can sit in EffectsTable.
 */
#pragma once
// Pieces shared by the files of the transition painters; private to the unit ieXtraTransitions.
#include <cstdint>
#include <vector>

#include "iesrc/proc/ieXtraTransitions.h"
#include "platform/graphics/Region.h"

namespace ietransitions {

// The sizes every painter derives from the frame rectangle, the percentage and the band factor.
struct Metrics {
  // The longer side is scaled by percent first and the shorter one follows from it: a 180 x 90
  // frame at 50% gives PW = 90 and PH = MulDiv(90, 90, 180) = 45. B is L * step / 90, so 2 for
  // that frame at step 1.
  Metrics(const TRect& rect, int step, int percent);
  // W and H are the frame's size, L the longer side, PW and PH the revealed width and height,
  // which keep the frame's proportion and reach W and H at 100%. B is the band factor; a 40-pixel
  // frame at step 1 gives B = MulDiv(40, 1, 90) = 0, which Bd turns into 1.
  int64_t W, H, L, PW, PH, B;
  // True when either side of the frame rect is 0 or less.
  bool Empty() const { return W <= 0 || H <= 0; }
  // B where it divides or steps: at least 1, so that small and thin frames get a picture too.
  int64_t Bd() const { return B < 1 ? 1 : B; }
};

// A rectangle from wide coordinates, each clamped to the int range.
TRect R(int64_t left, int64_t top, int64_t right, int64_t bottom);
// Target's `src` onto the canvas's `dest` with the canvas's CopyRect (stretching when the sizes
// differ, mirroring when dest is reversed).
void Stretch(TCanvas* canvas, TBitmap* target, const TRect& dest, const TRect& src);
// The same rectangle on both sides, so the target's pixels are copied unscaled to their own place
// on the canvas.
inline void CopyPart(TCanvas* canvas, TBitmap* target, const TRect& r) { Stretch(canvas, target, r, r); }
// The whole target at (0, 0) through `region` as the canvas's clip region, which is then cleared.
void DrawThrough(TCanvas* canvas, TBitmap* target, const TRegion& region);
// The union of rectangles, cut to the frame (the clip changes only pixels of the frame anyway).
TRegion FrameRects(const std::vector<TRect>& rects, int64_t w, int64_t h);

// The painters' pseudo-random sequence: 0 <= Random(n) < n, 0 when n <= 0; seeded for repeatable
// pictures.
int64_t Random(int64_t range);
// Seeds the process-wide generator behind Random; any other use of that generator between the seed
// and a painter's draws shifts the sequence the painter sees.
void SetRandomSeed(uint32_t seed);

// Region builders shared by several painters.
TRegion Bars(int64_t a, int64_t b, int64_t w, int64_t h, int64_t band, int hKind, int vKind);
TRegion Shreds(int64_t a, int64_t b, int64_t w, int64_t h, int hKind, int vKind);
TRegion Specks(int64_t a, int64_t b, int64_t w, int64_t h, int hKind, int vKind);
TRegion Triangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3);
TRegion Pie(int64_t cx, int64_t cy, long double radius, long double start, long double end, int count);
std::vector<TPoint> Turn(const std::vector<TPoint>& points, TPoint centre, long double angle);

// Expands to the head of a painter with TIETransitionPainter's parameters. Followed by a semicolon
// it declares, as here; followed by a body it defines, as in the painter files. Every parameter is
// marked [[maybe_unused]] because painters use different subsets, and none of the shown painters
// reads source.
#define IE_TRANSITION_PAINTER(name)                                                                      \
  void name([[maybe_unused]] TCanvas* canvas, [[maybe_unused]] TBitmap* source,                        \
            [[maybe_unused]] TBitmap* target, [[maybe_unused]] TRect& rect, [[maybe_unused]] int step, \
            [[maybe_unused]] int percent)

// ieXtraTransitions_stretch.cpp: stretch, copy and mirror
IE_TRANSITION_PAINTER(ExpandFromLeft);  // 31
IE_TRANSITION_PAINTER(ExpandFromRight);  // 32
IE_TRANSITION_PAINTER(ExpandFromTop);  // 33
IE_TRANSITION_PAINTER(ExpandFromBottom);  // 34
IE_TRANSITION_PAINTER(ExpandFromTopLeft);  // 35
IE_TRANSITION_PAINTER(ExpandFromTopRight);  // 36
IE_TRANSITION_PAINTER(ExpandFromBottomLeft);  // 37
IE_TRANSITION_PAINTER(ExpandFromBottomRight);  // 38
IE_TRANSITION_PAINTER(ExpandInFromLeft);  // 39
IE_TRANSITION_PAINTER(ExpandInFromRight);  // 40
IE_TRANSITION_PAINTER(ExpandInFromTop);  // 41
IE_TRANSITION_PAINTER(ExpandInFromBottom);  // 42
IE_TRANSITION_PAINTER(ExpandInToVerticalCenter);  // 43
IE_TRANSITION_PAINTER(ExpandInToHorizon);  // 44
IE_TRANSITION_PAINTER(ExpandInFromSides);  // 45
IE_TRANSITION_PAINTER(ExpandInFromTopAndBottom);  // 46
IE_TRANSITION_PAINTER(ExpandOutFromHorizon);  // 47
IE_TRANSITION_PAINTER(ExpandOutFromVerticalCenter);  // 48
IE_TRANSITION_PAINTER(WipeFromTopLeft);  // 49
IE_TRANSITION_PAINTER(WipeFromTopRight);  // 50
IE_TRANSITION_PAINTER(WipeFromBottomLeft);  // 51
IE_TRANSITION_PAINTER(WipeFromBottomRight);  // 52
IE_TRANSITION_PAINTER(WipeFromHorizon);  // 53
IE_TRANSITION_PAINTER(WipeInFromSides);  // 54
IE_TRANSITION_PAINTER(WipeOutFromVerticalCenter);  // 55
IE_TRANSITION_PAINTER(BuildUpFromLeft);  // 56
IE_TRANSITION_PAINTER(BuildUpFromRight);  // 57
IE_TRANSITION_PAINTER(BuildUpFromTop);  // 58
IE_TRANSITION_PAINTER(BuildUpFromBottom);  // 59
IE_TRANSITION_PAINTER(UnrollFromLeft);  // 60
IE_TRANSITION_PAINTER(UnrollFromRight);  // 61
IE_TRANSITION_PAINTER(UnrollFromTop);  // 62
IE_TRANSITION_PAINTER(UnrollFromBottom);  // 63
IE_TRANSITION_PAINTER(SlideInFromLeft);  // 64
IE_TRANSITION_PAINTER(SlideInFromRight);  // 65
IE_TRANSITION_PAINTER(SlideInFromTop);  // 66
IE_TRANSITION_PAINTER(SlideInFromBottom);  // 67
IE_TRANSITION_PAINTER(SlideInFromTopAndBottom);  // 68
IE_TRANSITION_PAINTER(ShrinkToTopLeft);  // 69
IE_TRANSITION_PAINTER(ShrinkToTopRight);  // 70
IE_TRANSITION_PAINTER(ShrinkToBottomLeft);  // 71
IE_TRANSITION_PAINTER(ShrinkToBottomRight);  // 72
IE_TRANSITION_PAINTER(ShrinkToCenter);  // 73
IE_TRANSITION_PAINTER(QuartersWipeInToCenter);  // 74
IE_TRANSITION_PAINTER(QuartersExpandToCenter);  // 75
IE_TRANSITION_PAINTER(QuartersSlideInToCenter);  // 76
// ieXtraTransitions_shapes.cpp: round rectangles, triangles, pies and turned polygons
IE_TRANSITION_PAINTER(CurvedWipeFromLeft);  // 77
IE_TRANSITION_PAINTER(CurvedWipeFromRight);  // 78
IE_TRANSITION_PAINTER(CurvedWipeFromTop);  // 79
IE_TRANSITION_PAINTER(CurvedWipeFromBottom);  // 80
// ieXtraTransitions_regions.cpp: bars, shreds and specks
IE_TRANSITION_PAINTER(BarsInFromLeft);  // 81
IE_TRANSITION_PAINTER(BarsInFromRight);  // 82
IE_TRANSITION_PAINTER(BarsFromTop);  // 83
IE_TRANSITION_PAINTER(BarsFromBottom);  // 84
IE_TRANSITION_PAINTER(BarsLeftThenRight);  // 85
IE_TRANSITION_PAINTER(BarsRightThenLeft);  // 86
IE_TRANSITION_PAINTER(BarsTopThenBottom);  // 87
IE_TRANSITION_PAINTER(BarsBottomThenTop);  // 88
IE_TRANSITION_PAINTER(BarsFromBothSides);  // 89
IE_TRANSITION_PAINTER(BarsFromTopAndBottom);  // 90
IE_TRANSITION_PAINTER(ShreddedFromLeft);  // 91
IE_TRANSITION_PAINTER(ShreddedFromRight);  // 92
IE_TRANSITION_PAINTER(ShreddedFromTop);  // 93
IE_TRANSITION_PAINTER(ShreddedFromBottom);  // 94
IE_TRANSITION_PAINTER(ShreddedFromTopAndLeft);  // 95
IE_TRANSITION_PAINTER(ShreddedFromTopAndRight);  // 96
IE_TRANSITION_PAINTER(ShreddedFromBottomAndLeft);  // 97
IE_TRANSITION_PAINTER(ShreddedFromBottomAndRight);  // 98
IE_TRANSITION_PAINTER(ShreddedFromHorizonAndLeft);  // 99
IE_TRANSITION_PAINTER(ShreddedFromHorizonAndRight);  // 100
IE_TRANSITION_PAINTER(ShreddedFromTopAndVerticalCenter);  // 101
IE_TRANSITION_PAINTER(ShreddedFromBottomAndVerticalCenter);  // 102
IE_TRANSITION_PAINTER(ShreddedToCenter);  // 103
IE_TRANSITION_PAINTER(ShreddedFromCenter);  // 104
IE_TRANSITION_PAINTER(ShreddedInToHorizon);  // 105
IE_TRANSITION_PAINTER(ShreddedInToVerticalCenter);  // 106
IE_TRANSITION_PAINTER(ShreddedOutFromHorizon);  // 107
IE_TRANSITION_PAINTER(ShreddedOutFromVerticalCenter);  // 108
// ieXtraTransitions_shapes.cpp
IE_TRANSITION_PAINTER(RectangularShred);  // 109
IE_TRANSITION_PAINTER(TriangularShredToTopLeft);  // 110
IE_TRANSITION_PAINTER(CurvedWipeFromTopLeft);  // 111
IE_TRANSITION_PAINTER(CurvedWipeFromTopRight);  // 112
IE_TRANSITION_PAINTER(CurvedWipeFromBottomLeft);  // 113
IE_TRANSITION_PAINTER(CurvedWipeFromBottomRight);  // 114
IE_TRANSITION_PAINTER(CircularWipeFromCenter);  // 115
IE_TRANSITION_PAINTER(CircularWipeToCenter);  // 116
// ieXtraTransitions_regions.cpp
IE_TRANSITION_PAINTER(CrisscrossWipeFromTopLeft);  // 117
IE_TRANSITION_PAINTER(CrisscrossWipeFromTopRight);  // 118
IE_TRANSITION_PAINTER(CrisscrossWipeFromBottomLeft);  // 119
IE_TRANSITION_PAINTER(CrisscrossWipeFromBottomRight);  // 120
IE_TRANSITION_PAINTER(CrisscrossWipeBounceFromTopLeft);  // 121
IE_TRANSITION_PAINTER(CrisscrossWipeBounceFromTopRight);  // 122
IE_TRANSITION_PAINTER(CrisscrossWipeBounceFromBottomLeft);  // 123
IE_TRANSITION_PAINTER(CrisscrossWipeBounceFromBottomRight);  // 124
IE_TRANSITION_PAINTER(CrisscrossWipeFromLeftRightAndTop);  // 125
IE_TRANSITION_PAINTER(CrisscrossWipeFromLeftRightAndBottom);  // 126
IE_TRANSITION_PAINTER(CrisscrossWipeFromLeftTopAndBottom);  // 127
IE_TRANSITION_PAINTER(CrisscrossWipeFromTopLeftRightAndBottom);  // 128
IE_TRANSITION_PAINTER(CrisscrossWipeFromRightTopAndBottom);  // 129
IE_TRANSITION_PAINTER(CrisscrossWipeFromBottomLeftTopRight);  // 130
// ieXtraTransitions_shapes.cpp
IE_TRANSITION_PAINTER(WipeDiagonalFromTopLeft);  // 131
IE_TRANSITION_PAINTER(WipeDiagonalFromTopRight);  // 132
IE_TRANSITION_PAINTER(WipeDiagonalFromBottomLeft);  // 133
IE_TRANSITION_PAINTER(WipeDiagonalFromBottomRight);  // 134
IE_TRANSITION_PAINTER(DiagonalSweepClockwise);  // 135
IE_TRANSITION_PAINTER(DiagonalSweepCounterClockwise);  // 136
IE_TRANSITION_PAINTER(SweepClockwise);  // 137
IE_TRANSITION_PAINTER(SweepCounterClockwise);  // 138
IE_TRANSITION_PAINTER(StarburstClockwiseFromCenter);  // 139
IE_TRANSITION_PAINTER(RotationalRectangle);  // 140
IE_TRANSITION_PAINTER(RotationalStar);  // 141
// ieXtraTransitions_regions.cpp
IE_TRANSITION_PAINTER(SpeckledWipeFromLeft);  // 142
IE_TRANSITION_PAINTER(SpeckledWipeFromRight);  // 143
IE_TRANSITION_PAINTER(SpeckledWipeFromTop);  // 144
IE_TRANSITION_PAINTER(SpeckledWipeFromBottom);  // 145
// ieXtraTransitions_blinds.cpp: canvas shifts and blinds
IE_TRANSITION_PAINTER(PushLeftAndSlideOut);  // 146
// The push painters copy the canvas onto itself, offset by PW or PH, and fill the freed strip from
// the opposite edge of the target: a 180-wide frame at 50% moves columns [0, 90) to [90, 180) and
// puts target columns [90, 180) at [0, 90).
IE_TRANSITION_PAINTER(PushRightAndSlideOut);  // 147
IE_TRANSITION_PAINTER(PushUpAndSlideOut);  // 148
IE_TRANSITION_PAINTER(PushDownAndSlideOut);  // 149
// The squeezes copy the whole canvas into the part not yet revealed, so CopyRect scales it down,
// while the target part keeps its size: PushAndSqueezeLeft at 180 wide and 50% squeezes 180
// columns into [0, 90) and copies target columns [0, 90) to [90, 180).
IE_TRANSITION_PAINTER(PushAndSqueezeLeft);  // 150
IE_TRANSITION_PAINTER(PushAndSqueezeRight);  // 151
IE_TRANSITION_PAINTER(PushAndSqueezeUp);  // 152
IE_TRANSITION_PAINTER(PushAndSqueezeDown);  // 153
// The plain blinds use bands of H / Bd rows (or W / Bd columns), each filled from its start by the
// percentage. A 180 x 90 frame at step 1 has B = 2 and 45-row bands, so at 40% rows [0, 18) and
// [45, 63) are drawn through; Repeat stops once a band would start at row 90.
IE_TRANSITION_PAINTER(HorizontalBlinds);  // 154
IE_TRANSITION_PAINTER(VerticalBlinds);  // 155
// The uneven blinds take PW (or PH) itself as the band, so the bands widen with the percentage. At
// 180 wide and 50% the band is 90 and the fill 45, giving [0, 45) and [90, 135) from the left, or
// [135, 180) and [45, 90) from the right, where Repeat stops once a band ends at 0.
IE_TRANSITION_PAINTER(UnevenBlindsFromLeft);  // 156
IE_TRANSITION_PAINTER(UnevenBlindsFromRight);  // 157
IE_TRANSITION_PAINTER(UnevenBlindsFromTop);  // 158
IE_TRANSITION_PAINTER(UnevenBlindsFromBottom);  // 159
// The rectangles add, to the uneven bands, bands centred in each H / Bd rows (or W / Bd columns,
// from top or bottom). At 40%, 45-row bands fill 18 rows starting at (45 - 18) / 2 = 13, so rows
// [13, 31) and [58, 76); the union of both sets is drawn.
IE_TRANSITION_PAINTER(RectanglesFromTheLeft);  // 160
IE_TRANSITION_PAINTER(RectanglesFromTheRight);  // 161
IE_TRANSITION_PAINTER(RectanglesFromTheTop);  // 162
IE_TRANSITION_PAINTER(RectanglesFromTheBottom);  // 163

}  // namespace ietransitions
