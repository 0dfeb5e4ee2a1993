#pragma once
// Small helpers shared by the drawing topic files of the vector view.
#include <cstdint>

#include "platform/graphics/Graphics.h"

namespace vectdraw {

// Trunc and Round of the drawing formulas, saturated to 32 bits.
int32_t TruncD(double v);
int32_t RoundD(double v);
int32_t SatAdd(int32_t a, int32_t b);
int32_t SatMul(int32_t a, int32_t b);
TRect Inflated(const TRect& r, int32_t by);

}  // namespace vectdraw
