#pragma once
// The rotation engines in forms that say whether the turn was made, for the processing
// component: an image and its alpha channel are replaced only when both have turned.
#include <cstdint>

#include "iesrc/roradirproc.h"

namespace rotate {

// RotateByShear of an ie24RGB image (ie1g through Rotate1BitNearest); false for other formats.
bool ShearInPlace(TIEBitmap* bitmap, bool antialias, TIEProgressRec* progress, TIEColorTriple background,
                  double angle);
// RotateGray8ByShear and RotateGray8Nearest; false for formats other than ie8g and ie8p.
bool Gray8ShearInPlace(TIEBitmap* bitmap, bool antialias, uint8_t background, TIEProgressRec* progress,
                       double angle);
bool Gray8NearestInPlace(TIEBitmap* bitmap, uint8_t background, double angle);

// RotateInterpolated (ie24RGB, background as B, G, R) and RotateGray8Interpolated (ie8g, ie8p,
// one background byte) of `source` into `destination`, allocated here in the source's format;
// the source is not changed. False for another format, an angle that is not finite, or a
// destination that cannot be had.
bool InterpolatedInto(TIEBitmap* source, TIEBitmap* destination, const uint8_t* background, int32_t mode,
                      TIEProgressRec* progress, double angle);

}  // namespace rotate
