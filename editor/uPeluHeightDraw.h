#pragma once
// The height map under the relief: 256 x 256 bytes, element [X][Z] at X*256 + Z, 127 neutral.
#include <cstdint>

class TBitmap;

constexpr int kHeightMapSide = 256;
extern uint8_t HeightMap[kHeightMapSide * kHeightMapSide];

// The brush chosen in the brush menu: 0 absolute, 1 relative, 2 blur.
extern int32_t PaintMode;

// Every height := 127, and every pixel of the grey picture (when given) too.
void ResetHeightMap(TBitmap* bitmap);
