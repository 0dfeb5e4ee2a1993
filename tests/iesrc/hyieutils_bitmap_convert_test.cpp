// Colour-space routines: CIE L*a*b* round trips.
#include <gtest/gtest.h>

#include <cstdlib>

#include "iesrc/hyieutils.h"

// Colours are packed as 0xRRGGBB; each grey from 0 to 255 must come back within 1 on every channel
// after a trip through L*a*b*, and white must come back exactly.
TEST(CIELab, GreysComeBackWithinOne) {
  for (int v = 0; v < 256; ++v) {
    uint8_t lab[3];
    RGBToCIELab((v << 16) | (v << 8) | v, lab);
    const TIEColorTriple back = CIELabToRGB(lab);
    EXPECT_LE(std::abs(back.r - v), 1) << v;
    EXPECT_LE(std::abs(back.g - v), 1) << v;
    EXPECT_LE(std::abs(back.b - v), 1) << v;
  }
  uint8_t lab[3];
  RGBToCIELab(0xFFFFFF, lab);
  EXPECT_EQ(lab[0], 255);
  EXPECT_EQ(CIELabToRGB(lab), (TIEColorTriple{255, 255, 255}));
  RGBToCIELab(0xFF0000, lab);
  EXPECT_EQ(lab[0], 136);  // L 53.24 scaled by 255 / 100
  EXPECT_EQ(lab[1], 80);
  EXPECT_EQ(lab[2], 67);
}
