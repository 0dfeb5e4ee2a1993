#pragma once
// The rotation engines in forms that say whether the turn was made, for the processing
// component: an image and its alpha channel are replaced only when both have turned.
#include <cstdint>
#include <memory>
#include <vector>

#include "iesrc/proc/roradirproc.h"

namespace rotate {

// RotateByShear of an ie24RGB image (ie1g through Rotate1BitNearest); false for other formats.
bool ShearInPlace(TIEBitmap* bitmap, bool antialias, TIEProgressRec* progress, TIEColorTriple background,
                  double angle);
// RotateGray8ByShear and RotateGray8Nearest; false for formats other than ie8g and ie8p.
bool Gray8ShearInPlace(TIEBitmap* bitmap, bool antialias, uint8_t background, TIEProgressRec* progress,
                       double angle);
bool Gray8NearestInPlace(TIEBitmap* bitmap, uint8_t background, double angle);

// The sizes of the three shears of a w x h picture and, for each line of each shear (rows,
// columns, rows), the shift of its first pixel and the weight of the previous pixel (of 4096).
struct ShearPlan {
  int32_t w = 0, h = 0, w1 = 0, h3 = 0, w3 = 0;
  long double step = 0;  // progress per line
  std::vector<int64_t> shift[3];
  std::vector<int32_t> weight[3];
};

// The three shears by whole lines: the picture is `turned` when there is one (freed once read),
// else `bitmap`, which takes the result. The plain form's bytes and progress; false when the
// bitmap cannot be resized.
bool ShearLines(TIEBitmap* bitmap, std::unique_ptr<TIEBitmap>& turned, int32_t channels, bool antialias,
                TIEProgressRec* progress, const uint8_t* background, const ShearPlan& plan);

// RotateInterpolated (ie24RGB, background as B, G, R) and RotateGray8Interpolated (ie8g, ie8p,
// one background byte) of `source` into `destination`, allocated here in the source's format;
// the source is not changed. False for another format, an angle that is not finite, or a
// destination that cannot be had.
bool InterpolatedInto(TIEBitmap* source, TIEBitmap* destination, const uint8_t* background, int32_t mode,
                      TIEProgressRec* progress, double angle);

}  // namespace rotate

namespace rotate {

// One canvas row of the bilinear rotation as the vector form takes it: pixel k samples the
// picture at ((csx + ax[k]) - rs, (csy + ay[k]) + rc) in the coordinates of the picture with its
// margin; where lo <= x < hiX and lo <= y < hiY all four neighbours are picture pixels, read
// from rows[Y - margin] at column X - margin.
struct BilinearRow {
  const double* ax = nullptr;
  const double* ay = nullptr;
  double csx = 0, csy = 0, rs = 0, rc = 0;
  double lo = 0, hiX = 0, hiY = 0;
  const uint8_t* const* rows = nullptr;
  int32_t margin = 0;
};

// AVX2: samples pixels k, k + 1 ... of the row in groups of four while all four lie inside the
// bounds, `channels` (1 or 3) bytes each, with the plain loop's doubles; returns how many it wrote
// (0 when the processor lacks AVX2).
int32_t BilinearRunAvx2(const BilinearRow& row, int32_t channels, int32_t k, int32_t count, uint8_t* out);

}  // namespace rotate
