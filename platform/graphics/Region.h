#pragma once
// A set of pixels made of horizontal bands, each a row range with sorted, disjoint column spans.
// Regions clip a canvas (TCanvas::SetClipRegion) and are combined like the system's regions.
#include <cstdint>
#include <vector>

#include "platform/graphics/Graphics.h"

enum TRegionOp { rgnAnd, rgnOr, rgnXor, rgnDiff, rgnCopy };

class TRegion {
 public:
  struct Span {
    int32_t Left, Right;  // columns Left..Right-1
    bool operator==(const Span&) const = default;
  };
  struct Band {
    int32_t Top, Bottom;  // rows Top..Bottom-1
    std::vector<Span> Spans;
    bool operator==(const Band&) const = default;
  };

  TRegion() = default;
  // The pixels Left..Right-1 x Top..Bottom-1; an empty or inverted rectangle gives an empty region.
  explicit TRegion(const TRect& r);

  // a op b: rgnAnd the intersection, rgnOr the union, rgnXor the pixels in exactly one, rgnDiff
  // those of a not in b, rgnCopy a itself.
  static TRegion Combine(const TRegion& a, const TRegion& b, TRegionOp op);

  // Pixel rows given as spans, one entry per row from `top` down (empty rows allowed): how
  // scan-converted figures become regions.
  static TRegion FromRows(int32_t top, const std::vector<std::vector<Span>>& rows);

  bool Empty() const { return bands_.empty(); }
  bool Contains(int32_t x, int32_t y) const;
  // The smallest rectangle holding every pixel; (0, 0, 0, 0) when empty.
  TRect Bounds() const;
  void Offset(int32_t dx, int32_t dy);
  const std::vector<Band>& Bands() const { return bands_; }
  bool operator==(const TRegion&) const = default;

 private:
  // Joins neighbouring bands with the same spans and drops empty ones.
  void Normalize();
  std::vector<Band> bands_;
};

// --- Region shapes: round rectangles, polygons and unions of many rectangles (Region_shapes.cpp) ---
// The pixels TCanvas::RoundRect fills with a clear pen: corners rounded by quarters of a cw x ch
// ellipse; reversed sides are put in order.
TRegion RoundRectRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t cw, int32_t ch);
// The pixels whose centres lie inside the closed polygon (left and top edges inside, right and
// bottom edges outside), as the canvas fills figures; fewer than three points give nothing.
TRegion PolygonRegion(const std::vector<TPoint>& points, TPolyFillMode mode);
// The union of the rectangles, built in one pass (empty and inverted ones add nothing).
TRegion RectsRegion(const std::vector<TRect>& rects);
