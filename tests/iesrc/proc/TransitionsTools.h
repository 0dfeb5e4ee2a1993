// Helpers of the transition painters' tests: pictures whose every pixel tells where it came from,
// and one call of a table painter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "iesrc/proc/ieXtraTransitions.h"
#include "platform/graphics/Graphics.h"

namespace transitions_test {

// The names of the effects, 1 to 163, as a user is shown them.
inline const std::vector<std::string> kNames = {
    "Cross Fade", "Fade Out", "Fade In", "Fade Out then In", "Wipe Left to Right", "Wipe Left to Right 2",
    "Wipe Right to Left", "Wipe Right to Left 2", "Wipe Top to Bottom", "Wipe Top to Bottom 2",
    "Wipe Bottom to Top", "Wipe Bottom to Top 2", "Slide from Top Left", "Slide from Top Right",
    "Slide from Bottom Left", "Slide from Bottom Right", "Push Left to Right", "Slide Out Left to Right",
    "Push Right to Left", "Slide Out Right to Left", "Push Top to Bottom", "Slide Out Top to Bottom",
    "Push Bottom to Top", "Slide Out Bottom to Top", "Random Points", "Random Boxes", "Wipe Out from Center",
    "Wipe In to Center", "Expand Out from Center", "Expand In to Center", "Expand from Left",
    "Expand from Right", "Expand from Top", "Expand from Bottom", "Expand from Top Left",
    "Expand from Top Right", "Expand from Bottom Left", "Expand from Bottom Right", "Expand in from Left",
    "Expand in from Right", "Expand in from Top", "Expand in from Bottom", "Expand in to Vertical Center",
    "Expand in to Horizon", "Expand in from Sides", "Expand in from Top and Bottom",
    "Expand out from Horizon", "Expand out from Vertical Center", "Wipe from Top Left", "Wipe from Top Right",
    "Wipe from Bottom Left", "Wipe from Bottom Right", "Wipe from Horizon", "Wipe in from Sides",
    "Wipe out from Vertical Center", "Build up from Left", "Build up from Right", "Build up from Top",
    "Build up from Bottom", "Unroll from Left", "Unroll from Right", "Unroll from Top", "Unroll from Bottom",
    "Slide in from Left", "Slide in from Right", "Slide in from Top", "Slide in from Bottom",
    "Slide in from Top and Bottom", "Shrink to Top Left", "Shrink to Top Right", "Shrink to Bottom Left",
    "Shrink to Bottom Right", "Shrink to Center", "Quarters Wipe in to Center", "Quarters Expand to Center",
    "Quarters Slide in to Center", "Curved Wipe from Left", "Curved Wipe from Right", "Curved Wipe from Top",
    "Curved Wipe from Bottom", "Bars in from Left", "Bars in from Right", "Bars from Top", "Bars from Bottom",
    "Bars Left then Right", "Bars Right then Left", "Bars Top then Bottom", "Bars Bottom then Top",
    "Bars from both Sides", "Bars from Top and Bottom", "Shredded from Left", "Shredded from Right",
    "Shredded from Top", "Shredded from Bottom", "Shredded from Top and Left", "Shredded from Top and Right",
    "Shredded from Bottom and Left", "Shredded from Bottom and Right", "Shredded from Horizon and Left",
    "Shredded from Horizon and Right", "Shredded from Top and Vertical Center",
    "Shredded from Bottom and Vertical Center", "Shredded to Center", "Shredded from Center",
    "Shredded in to Horizon", "Shredded in to Vertical Center", "Shredded out from Horizon",
    "Shredded out from Vertical Center", "Rectangular Shred", "Triangular Shred to Top Left",
    "Curved Wipe from Top Left", "Curved Wipe from Top Right", "Curved Wipe from Bottom Left",
    "Curved Wipe from Bottom Right", "Circular Wipe from Center", "Circular Wipe to Center",
    "Crisscross Wipe from Top Left", "Crisscross Wipe from Top Right", "Crisscross Wipe from Bottom Left",
    "Crisscross Wipe from Bottom Right", "Crisscross Wipe Bounce from Top Left",
    "Crisscross Wipe Bounce from Top Right", "Crisscross Wipe Bounce from Bottom Left",
    "Crisscross Wipe Bounce from Bottom Right", "Crisscross Wipe from Left Right and Top",
    "Crisscross Wipe from Left Right and Bottom", "Crisscross Wipe from Left Top and Bottom",
    "Crisscross Wipe from Top Left Right and Bottom", "Crisscross Wipe from Right Top and Bottom",
    "Crisscross Wipe from Bottom Left Top Right", "Wipe diagonal from Top Left",
    "Wipe diagonal from Top Right", "Wipe diagonal from Bottom Left", "Wipe diagonal from Bottom Right",
    "Diagonal Sweep Clockwise", "Diagonal Sweep Counter-Clockwise", "Sweep Clockwise",
    "Sweep Counter-Clockwise", "Starburst Clockwise from Center", "Rotational Rectangle", "Rotational Star",
    "Speckled Wipe from Left", "Speckled Wipe from Right", "Speckled Wipe from Top",
    "Speckled Wipe from Bottom", "Push Left and Slide out", "Push Right and Slide out",
    "Push up and Slide out", "Push down and Slide out", "Push and Squeeze Left", "Push and Squeeze Right",
    "Push and Squeeze up", "Push and Squeeze down", "Horizontal Blinds", "Vertical Blinds",
    "Uneven Blinds from Left", "Uneven Blinds from Right", "Uneven Blinds from Top",
    "Uneven Blinds from Bottom", "Rectangles from the Left", "Rectangles from the Right",
    "Rectangles from the Top", "Rectangles from the Bottom",
};

// A 24-bit picture whose pixel (x, y) has red (x % 128) | 128 * isTarget, green y % 256 and blue
// x / 128 + 8 * (y / 256): distinct for every position of frames up to 1024 x 4096, and source
// and target pixels differ in the top bit of red.
inline void Fill(TBitmap& b, int w, int h, bool isTarget) {
  // The format is set before the size, and every row is then written three bytes per pixel, in the
  // order blue, green, red.
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // For x = 300 and y = 600 the blue byte is 2 + 8 * 2 = 18, green is 600 % 256 = 88 and red
      // is 300 % 128 = 44, or 172 in the target. Blue reaches at most 7 + 8 * 15 = 127 below 1024
      // x 4096, so it never wraps.
      row[3 * x + 0] = static_cast<uint8_t>(x / 128 + 8 * (y / 256));
      row[3 * x + 1] = static_cast<uint8_t>(y % 256);
      row[3 * x + 2] = static_cast<uint8_t>((x % 128) | (isTarget ? 128 : 0));
    }
  }
}

// Reads three bytes at 3 * x, so it fits only 24-bit pictures such as those Fill makes, and packs
// them as B | G << 8 | R << 16 to match Px.
inline uint32_t At(const TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

// A frame holding the source and the target it turns into.
struct Scene {
  // Source and frame get the same non-target fill, and target the same pattern with red's top bit
  // set. A frame pixel that equals a target pixel was therefore put there by the painter.
  Scene(int w, int h) : W(w), H(h) {
    Fill(source, w, h, false);
    Fill(frame, w, h, false);
    Fill(target, w, h, true);
  }
  // Paints effect n at `percent` onto the frame; the painter gets no source picture, which no
  // painter may read.
  void Paint(int n, int percent, int step = 1) {
    // The painter gets the whole frame as its rectangle, so W and H must match the sizes Fill gave
    // the bitmaps.
    TRect r = Rect(0, 0, W, H);
    // Effect numbers run from 1, as in kNames, so n - 1 indexes the table and n must lie between 1
    // and the table's size. `step` and `percent` go to the painter unchanged.
    EffectsTable[static_cast<size_t>(n - 1)].Painter(frame.Canvas(), nullptr, &target, r, step, percent);
  }
  // Every position holds a distinct value, so a match means the target pixel of this very place
  // was copied here. A target pixel moved elsewhere, as a slide or push does, is not counted.
  bool FromTarget(int x, int y) const { return At(frame, x, y) == At(target, x, y); }
  // Stops at the first differing pixel. `b` must be a 24-bit picture at least W x H, since At
  // reads it at the frame's positions.
  bool FrameIs(const TBitmap& b) const {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (At(frame, x, y) != At(b, x, y)) return false;
    return true;
  }
  // Pixels taken from the target at their own place, as a mask of rows.
  std::vector<std::string> Revealed() const {
    // Starts from an all-'.' mask with one string of W characters per row. In a 3 x 2 frame where
    // only column 0 came from the target, the result is {"#..", "#.."}.
    std::vector<std::string> rows(static_cast<size_t>(H), std::string(static_cast<size_t>(W), '.'));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (FromTarget(x, y)) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
    return rows;
  }
  // W and H are declared before the bitmaps, so they are already set when the constructor body
  // fills them.
  int W, H;
  // `source` is filled but never handed to a painter. `frame` is the only picture Paint draws on,
  // and `target` is what the effect turns it into.
  TBitmap source, frame, target;
};

}  // namespace transitions_test
