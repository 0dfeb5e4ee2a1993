/*
 * Checks how colours are packed and resolved. RGB puts red in the low byte and blue in bits 16 to
 * 23, and the GetXValue helpers read the bytes back out. System colours carry 0xFF in their high
 * byte and an index in their low byte, and ColorToRGB resolves them through a fixed table. Every
 * other value passes through ColorToRGB unchanged.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Colors.h"

namespace {

TEST(Colors, ComponentsAndPacking) {
  // Worked case: red 0x12 goes to bits 0 to 7, green 0x34 to bits 8 to 15 and blue 0x56 to bits 16
  // to 23, which gives 0x563412.
  EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x563412);
  EXPECT_EQ(GetRValue(0x563412), 0x12);
  EXPECT_EQ(GetGValue(0x563412), 0x34);
  EXPECT_EQ(GetBValue(0x563412), 0x56);
  // The high byte of system colours does not leak into the components.
  EXPECT_EQ(GetBValue(clBtnFace), 0x00);
}

TEST(Colors, NamedColoursAreBgr) {
  struct Case { TColor color; uint8_t r, g, b; };
  const Case cases[] = {
      {clBlack, 0, 0, 0},       {clMaroon, 128, 0, 0},   {clGreen, 0, 128, 0},    {clOlive, 128, 128, 0},
      {clNavy, 0, 0, 128},      {clPurple, 128, 0, 128}, {clTeal, 0, 128, 128},   {clGray, 128, 128, 128},
      {clSilver, 192, 192, 192}, {clRed, 255, 0, 0},     {clLime, 0, 255, 0},     {clYellow, 255, 255, 0},
      {clBlue, 0, 0, 255},      {clFuchsia, 255, 0, 255}, {clAqua, 0, 255, 255},  {clWhite, 255, 255, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.color, RGB(c.r, c.g, c.b)) << std::hex << c.color;
  }
  // Both values lie above 0xFFFFFF, so neither can be mistaken for a plain RGB value.
  EXPECT_EQ(clNone, 0x1FFFFFFF);
  EXPECT_EQ(clDefault, 0x20000000);
}

TEST(Colors, SystemColoursResolveThroughTheFixedTable) {
  // The 0xFF high byte makes every system colour negative as a signed TColor. The low byte is the
  // table index: 0x0F for clBtnFace, 0x05 for clWindow and 0x0D for clHighlight.
  EXPECT_LT(clBtnFace, 0);
  EXPECT_EQ(static_cast<uint32_t>(clBtnFace), 0xFF00000Fu);
  EXPECT_EQ(static_cast<uint32_t>(clWindow), 0xFF000005u);
  EXPECT_EQ(static_cast<uint32_t>(clHighlight), 0xFF00000Du);
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
  EXPECT_EQ(ColorToRGB(clHighlight), RGB(0, 120, 215));
  EXPECT_EQ(ColorToRGB(clHighlightText), clWhite);
  EXPECT_EQ(ColorToRGB(clBtnShadow), RGB(160, 160, 160));
  EXPECT_EQ(ColorToRGB(clInfoBk), RGB(255, 255, 225));
  // Every system colour is a plain RGB value after resolving.
  for (int i = 0; i < SystemColorCount; ++i) {
    const TColor c = ColorToRGB(clSystemColor | i);
    EXPECT_GE(c, 0);
    EXPECT_LE(c, 0xFFFFFF);
  }
  EXPECT_EQ(ColorToRGB(clSystemColor | 200), clBlack);
}

TEST(Colors, OtherValuesPassThrough) {
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ColorToRGB(0x00ABCDEF), 0x00ABCDEF);
  // clNone and clDefault lack the system-colour high byte, so ColorToRGB returns them unchanged.
  EXPECT_EQ(ColorToRGB(clNone), clNone);
  EXPECT_EQ(ColorToRGB(clDefault), clDefault);
}

}  // namespace
