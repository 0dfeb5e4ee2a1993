#pragma once
// Region editing in the 2-D view: drawing the points of a kind's editable region over the height
// picture, hit tests, rubber bands, moves and equal spacing. Every routine takes the region of the
// calling kind; drawing, hits and rubber bands see only the points that "View Level" shows.
#include <cstdint>

#include "editor/uSculptedPeluBase.h"
#include "platform/graphics/Colors.h"

class TBitmap;

// Colour of row or column i: every fourth red, other even ones green, odd ones blue ($00BBGGRR).
TColor IndexColour(int32_t i);

// Sizes the 2-D view's picture to 256 * "Zoom" square, sets a solid copying pen, stretches the
// height picture over it and leaves a clear brush; returns the side.
int32_t PrepareEditImage(TBitmap* image, TBitmap* heightBitmap);

// The view: height picture, grid, row and column lines and a marker on every shown point.
void DrawEditView(const SculptModel& m, TBitmap* image, TBitmap* heightBitmap, const PrimRegion& region);
// Selects the shown points under image pixel (x, y), at most one per row; true when one was hit.
// Without Shift the others are deselected unless the deciding hit was selected already.
bool HitTestPoint(SculptModel& m, int32_t x, int32_t y, const PrimRegion& region, bool shift);
// Selects the shown points inside the rectangle (bounds included); without Shift the rest first
// loses its selection.
void SelectInRect(SculptModel& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool shift,
                  const PrimRegion& region);
// Selected points of the region at their reference position plus dx / 127 in X and minus dy / 127
// in Z (dy counts upwards), snapped to "Grid" when it is set. Y is left to the relief.
void MoveSelected(SculptModel& m, int32_t dx, int32_t dy, const PrimRegion& region);
// Puts the selected points on an even lattice between the outermost selected columns and rows;
// false (nothing changed) with fewer than three selected points.
bool EqualIntervals(SculptModel& m, const PrimRegion& region);
// Spaces the selected points of each row evenly between the row's first and last selected point;
// true when a row had three or more.
bool EqualColumns(SculptModel& m, const PrimRegion& region);

// The steps after a kind moved or spaced its points: clamp, the kind's relief, seams and count.
void SettleRegionEdit(SculptModel& m, void (*relief)(SculptModel&));
