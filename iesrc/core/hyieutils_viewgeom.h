#pragma once
// What the image and vector-object views share: scroll-bar and wheel settings, hit testing of
// points, polygons and outlines, the rubber band's snapping, shadows and hint boxes
// (hyieutils_viewgeom.cpp, hyieutils_distances.cpp, hyieutils_shadows.cpp). Included by hyieutils.h.
// Integer pixels, y down. Several routines map stored points into the view by
//   view x = offset x + scale x * (x - origin x), view y likewise.
#include <cstdint>
#include <span>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Objects.h"

class TIEBitmap;

// ---------------------------------------------------------------------------------------------
// Settings every view owns (hyieutils_viewgeom.cpp)

// One per scroll bar of a view.
class TIEScrollBarParams : public TObject {
 public:
  int32_t LineStep = -1;  // -1: the view's own line amount, else that many line amounts
  int32_t PageStep = -1;  // -1: the client extent, else that many line amounts
  bool Tracking = true;   // off: dragging the thumb scrolls only when it is released
};

class TIEMouseWheelParams : public TObject {
 public:
  uint8_t InvertDirection = 0;
  uint8_t Action = 2;     // 0 none, 1 scroll, 2 zoom
  uint8_t Variation = 1;  // 0 Step is absolute, 1 Step is a percentage
  int32_t Step = 8;       // pixels or zoom units, or percent of the page or of the zoom
  uint8_t ZoomPosition = 0;  // 0 around the view's centre, else around the mouse
};

// ---------------------------------------------------------------------------------------------
// Points, rectangles and polygons (hyieutils_viewgeom.cpp)

// left <= x <= right and top <= y <= bottom.
bool PointInRect(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Whether the segment's bounding box overlaps the rectangle, all bounds inclusive.
bool SegmentBoxHitsRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top,
                        int32_t right, int32_t bottom);
// Moves (x, y) so that the line from the fixed point is vertical or horizontal when it is within
// a 30-pixel band of that, else onto a 45-degree diagonal through the fixed point.
void SnapLineEnd(int32_t fixedX, int32_t fixedY, int32_t& x, int32_t& y);
// Points 0 .. lastIndex (cut to the span) turned by `angle` degrees about the centre
// (counter-clockwise on screen), each offset truncated.
void RotatePoints(std::span<TPoint> points, int32_t lastIndex, int32_t centerX, double angle, int32_t centerY);
// Even-odd rule over points 0 .. lastIndex; a point on a left or top edge is inside, on a right or
// bottom edge outside.
bool PointInPolygon(int32_t x, int32_t y, std::span<const TPoint> points, int32_t lastIndex);
// The same over the first `count` points mapped into the view (as reals).
bool PointInScaledPolygon(int32_t x, int32_t y, std::span<const TPoint> points, int32_t count, int32_t originX,
                          int32_t originY, int32_t offsetX, int32_t offsetY, double scaleX, double scaleY);

// ---------------------------------------------------------------------------------------------
// Distances for hitting vector objects (hyieutils_distances.cpp). A result that cannot be
// computed (not finite) is kFarDistance.

constexpr double kFarDistance = 1000000;
// The start value of the ellipse and rectangle distances, and their result for a negative pen.
constexpr double kNoDistance = 2147483647;
// The ellipse distance tries at most this many points of the outline.
constexpr int32_t kMaxEllipseSamples = 65536;

double PointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Distance from the infinite line through the two points.
double PointLineDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Distance from the segment; kFarDistance when the nearest end is more than 45000 pixels away
// on either axis.
double PointSegmentDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Smallest distance from the segments between the first `count` mapped points (rounded, halves
// to even), closed back to the first when asked; a pen wider than 1 also tries the segments
// shifted by (i, j), i = -(w div 2) .. w div 2, j = 2 .. w div 2. Shifts that can only move a
// segment away from the point are skipped, and a pen too wide for one call's budget of steps is
// tried at evenly spread shifts: a huge pen width costs no more than a wide one.
double PointPolylineDistance(int32_t x, int32_t y, std::span<const TPoint> points, int32_t count,
                             int32_t originX, int32_t originY, int32_t offsetX, int32_t offsetY, double scaleX,
                             double scaleY, int32_t penWidth, bool closed);
// Distance from the ellipse in the box, sampled: spokes from the centre when filled, chords of
// the outline otherwise (without the one closing it), for every offset of the pen that can bring
// the outline near the point (within a budget of samples, as above).
double PointEllipseDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool filled,
                            int32_t penWidth);
// Distance from the rectangle's edges for every offset of the pen (those that can matter, within
// a budget of steps); 0 inside a filled one.
double PointRectangleDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              bool filled, int32_t penWidth);

// ---------------------------------------------------------------------------------------------
// Shadows and hint boxes (hyieutils_shadows.cpp)

// The shadow right of the strip x1..x2, rows y1..y2 (kinds 1 flat with the canvas brush, 2 soft,
// 3 a grey ramp). Pixels inside the 24-bit `bitmap` (may be null) change in its rows, the others
// through the canvas (may be null), which clips. A strip of no width or height draws nothing.
void DrawRightShadow(TCanvas* canvas, TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t kind);
// The same below the strip, axes exchanged.
void DrawBottomShadow(TCanvas* canvas, TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t kind);
// A box of `text` in `font` on `brush`, framed in colourA (left, top) and colourB (right, bottom),
// kept inside the area (x and y are moved and returned). `saved` becomes a 24-bit copy of the
// canvas rectangle the box covers, so that the caller can restore it.
void DrawHintBox(TCanvas* canvas, int32_t& x, int32_t& y, const std::string& text, const TFont* font,
                 const TBrush* brush, TBitmap* saved, int32_t areaWidth, int32_t areaHeight, TColor colorA,
                 TColor colorB);
// The views' hint box on the GDI+ canvas: "Arial" 9, a half-transparent light yellow box widened
// to the longer of the two texts, white and grey frame; x and y are clamped to 0 and returned.
void DrawHintBoxGdiPlus(TCanvas* canvas, int32_t& x, int32_t& y, const std::string& text,
                        const std::string& secondText);
