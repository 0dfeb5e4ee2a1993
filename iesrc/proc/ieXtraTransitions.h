#pragma once
// The named transition effects. Effect number n is EffectsTable[n - 1]; the player paints effects
// 1 to 30 itself (their Painter is empty) and calls the painter of the others once per tick.
#include <array>
#include <string>

#include "platform/graphics/Graphics.h"

// Draws the part of Target that an effect has reached at `percent` (0..100) onto `canvas`, the
// frame being built (which still holds the previous frame). `rect` is the frame (0, 0, W, H),
// `step` the band factor (the player passes 1). Source is not used.
using TIETransitionPainter = void (*)(TCanvas* canvas, TBitmap* source, TBitmap* target, TRect& rect,
                                      int step, int percent);

struct TEffect {
  std::string Name;
  TIETransitionPainter Painter;
};

constexpr int kEffectCount = 163;

extern const std::array<TEffect, kEffectCount> EffectsTable;
