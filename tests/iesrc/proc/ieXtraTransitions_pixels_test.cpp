// Representative painters of each kind against rectangles and regions worked out by hand, the
// seeded random effects, and the pushes that move what the previous tick left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TransitionsTools.h"
#include "iesrc/proc/ieXtraTransitions_private.h"

using transitions_test::At;
using transitions_test::Scene;

namespace {

// A mask of rows that are '#' inside any of the rectangles.
std::vector<std::string> Mask(int w, int h, const std::vector<TRect>& rects) {
  std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
  for (const TRect& r : rects)
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, h); ++y)
      for (int x = std::max(r.Left, 0); x < std::min(r.Right, w); ++x) rows[y][x] = '#';
  return rows;
}

std::vector<std::string> Revealed(int n, int w, int h, int percent, int step = 1) {
  Scene scene(w, h);
  scene.Paint(n, percent, step);
  return scene.Revealed();
}

}  // namespace

// Copy and clip painters whose pictures are plain rectangles.
TEST(ieXtraTransitionsPixels, RectangularParts) {
  // 160 x 100 at 25%: PW 40, PH 25 (MulDiv(40, 100, 160) = 25), B = 2.
  EXPECT_EQ(Revealed(49, 160, 100, 25), Mask(160, 100, {Rect(0, 0, 40, 25)}));
  EXPECT_EQ(Revealed(52, 160, 100, 25), Mask(160, 100, {Rect(120, 75, 160, 100)}));
  EXPECT_EQ(Revealed(53, 160, 100, 25), Mask(160, 100, {Rect(0, 37, 160, 62)}));
  EXPECT_EQ(Revealed(54, 160, 100, 25), Mask(160, 100, {Rect(0, 0, 21, 100), Rect(139, 0, 160, 100)}));
  EXPECT_EQ(Revealed(55, 160, 100, 25), Mask(160, 100, {Rect(60, 0, 100, 100)}));
  EXPECT_EQ(Revealed(68, 160, 100, 25), Mask(160, 100, {Rect(0, 0, 160, 13), Rect(0, 87, 160, 100)}));
  EXPECT_EQ(Revealed(74, 160, 100, 25), Mask(160, 100, {Rect(0, 0, 21, 13), Rect(0, 87, 21, 100),
                                                        Rect(139, 87, 160, 100), Rect(139, 0, 160, 13)}));
  // Horizontal blinds: bands of 100 / 2 = 50 rows, a quarter of each.
  EXPECT_EQ(Revealed(154, 160, 100, 25), Mask(160, 100, {Rect(0, 0, 160, 13), Rect(0, 50, 160, 63)}));
  // Vertical blinds: bands of 80 columns.
  EXPECT_EQ(Revealed(155, 160, 100, 25), Mask(160, 100, {Rect(0, 0, 20, 100), Rect(80, 0, 100, 100)}));
  // Uneven blinds from the right: bands of PW = 40, each 10 wide from its right edge.
  EXPECT_EQ(Revealed(157, 160, 100, 25), Mask(160, 100, {Rect(150, 0, 160, 100), Rect(110, 0, 120, 100),
                                                         Rect(70, 0, 80, 100), Rect(30, 0, 40, 100)}));
  // Rectangles from the top: columns of 80 grown about their centres to 20, with the uneven bands
  // of PH = 25 rows, each filled 6 rows from its top.
  EXPECT_EQ(Revealed(162, 160, 100, 25),
            Mask(160, 100, {Rect(30, 0, 50, 100), Rect(110, 0, 130, 100), Rect(0, 0, 160, 6), Rect(0, 25, 160, 31),
                            Rect(0, 50, 160, 56), Rect(0, 75, 160, 81)}));
}

TEST(ieXtraTransitionsPixels, Bars) {
  // 100 x 30 at 20%: PW 20, PH 6, B = MulDiv(100, 1, 90) = 1.
  // From the left: rows 0, 10, 20 get 2PW = 40 columns in bands of 5.
  EXPECT_EQ(Revealed(81, 100, 30, 20), Mask(100, 30, {Rect(0, 0, 40, 5), Rect(0, 10, 40, 15), Rect(0, 20, 40, 25)}));
  // At 70% 2PW = 140 passes W: the first bars are full, the others come from the left by 40.
  EXPECT_EQ(Revealed(81, 100, 30, 70),
            Mask(100, 30, {Rect(0, 0, 100, 5), Rect(0, 10, 100, 15), Rect(0, 20, 100, 25), Rect(0, 5, 40, 10),
                           Rect(0, 15, 40, 20), Rect(0, 25, 40, 30)}));
  // Left then right at 70%: the second set comes from the right.
  EXPECT_EQ(Revealed(85, 100, 30, 70),
            Mask(100, 30, {Rect(0, 0, 100, 5), Rect(0, 10, 100, 15), Rect(0, 20, 100, 25), Rect(60, 5, 100, 10),
                           Rect(60, 15, 100, 20), Rect(60, 25, 100, 30)}));
  // From both sides (band 0): odd bands from the left, even ones from the right, PW = 20 each.
  EXPECT_EQ(Revealed(89, 100, 30, 20),
            Mask(100, 30, {Rect(0, 5, 20, 10), Rect(0, 15, 20, 20), Rect(0, 25, 20, 30), Rect(80, 0, 100, 5),
                           Rect(80, 10, 100, 15), Rect(80, 20, 100, 25)}));
  // Bars from the bottom on columns: 2PH = 12 rows up from the bottom.
  std::vector<TRect> columns;
  for (int x = 0; x < 105; x += 10) columns.push_back(Rect(x, 18, x + 5, 30));
  EXPECT_EQ(Revealed(84, 100, 30, 20), Mask(100, 30, columns));
  // An extent within a band of the side snaps to the whole side: 200 x 30 at 49% with step 3:
  // B = MulDiv(200, 3, 90) = 7, 2PW = 196 and 196 + 7 > 200; at 48%, 192 + 7 does not pass 200.
  EXPECT_EQ(Revealed(82, 200, 30, 49, 3),
            Mask(200, 30, {Rect(0, 0, 200, 5), Rect(0, 10, 200, 15), Rect(0, 20, 200, 25)}));
  EXPECT_EQ(Revealed(82, 200, 30, 48, 3),
            Mask(200, 30, {Rect(8, 0, 200, 5), Rect(8, 10, 200, 15), Rect(8, 20, 200, 25)}));
}

TEST(ieXtraTransitionsPixels, Triangles) {
  // 10 x 10 at 20%: PW = PH = 2; the triangle (0, 0), (4, 0), (0, 4) holds the pixel centres with
  // x + y + 1 < 4; those on the long edge (x + y = 3) lie on its right side and stay out.
  std::vector<std::string> want(10, std::string(10, '.'));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      if (x + y <= 2) want[y][x] = '#';
  EXPECT_EQ(Revealed(131, 10, 10, 20), want);
  // From the bottom right, (10, 10), (6, 10), (10, 6): here the long edge is the left side, so
  // the pixels on it (x + y = 15) are in.
  std::vector<std::string> turned(10, std::string(10, '.'));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      if (x + y >= 15) turned[y][x] = '#';
  EXPECT_EQ(Revealed(134, 10, 10, 20), turned);
}

TEST(ieXtraTransitionsPixels, StretchMirrorAndMove) {
  // Expand from the left, 160 x 100 at 50%: the whole target squeezed into 80 columns, every
  // destination column taking source column 2x or 2x + 1 (the nearest centre).
  {
    Scene scene(160, 100);
    scene.Paint(31, 50);
    for (int x = 0; x < 80; ++x) EXPECT_EQ(At(scene.frame, x, 7), At(scene.target, 2 * x + 1, 7)) << x;
    for (int x = 80; x < 160; ++x) EXPECT_EQ(At(scene.frame, x, 7), At(scene.source, x, 7)) << x;
  }
  // Unroll from the left, 100 x 10 at 50%: PW 50, U = 50 + 100 / 10 = 60; the strip 60..69 of the
  // target is mirrored onto columns 49..60 and the copy of 0..49 covers column 49 again.
  {
    Scene scene(100, 10);
    scene.Paint(60, 50);
    for (int x = 0; x < 50; ++x) EXPECT_TRUE(scene.FromTarget(x, 3)) << x;
    EXPECT_EQ(At(scene.frame, 60, 3), At(scene.target, 60, 3));
    int last = 70;
    for (int x = 50; x <= 60; ++x) {
      const int from = At(scene.frame, x, 3) >> 16 & 0x7F;  // the target column it shows
      EXPECT_GE(from, 60) << x;
      EXPECT_LT(from, 70) << x;
      EXPECT_LE(from, last) << x;  // mirrored: columns run backwards
      last = from;
    }
    for (int x = 61; x < 100; ++x) EXPECT_EQ(At(scene.frame, x, 3), At(scene.source, x, 3)) << x;
  }
  // Push left and slide out, twice: each tick moves what the previous one left.
  {
    Scene scene(160, 100);
    scene.Paint(146, 25);  // PW 40
    for (int x = 0; x < 120; ++x) EXPECT_EQ(At(scene.frame, x, 9), At(scene.source, x + 40, 9)) << x;
    for (int x = 120; x < 160; ++x) EXPECT_EQ(At(scene.frame, x, 9), At(scene.target, x - 120, 9)) << x;
    scene.Paint(146, 25);
    for (int x = 0; x < 80; ++x) EXPECT_EQ(At(scene.frame, x, 9), At(scene.source, x + 80, 9)) << x;
    for (int x = 80; x < 120; ++x) EXPECT_EQ(At(scene.frame, x, 9), At(scene.target, x - 80, 9)) << x;
    for (int x = 120; x < 160; ++x) EXPECT_EQ(At(scene.frame, x, 9), At(scene.target, x - 120, 9)) << x;
  }
  // Push and squeeze down, 10 x 100 at 50%: PH = 50; the frame squeezed into rows 50..99.
  {
    Scene scene(10, 100);
    scene.Paint(153, 50);
    for (int y = 0; y < 50; ++y) EXPECT_EQ(At(scene.frame, 4, y), At(scene.target, 4, y + 50)) << y;
    for (int y = 50; y < 100; ++y) EXPECT_EQ(At(scene.frame, 4, y), At(scene.source, 4, 2 * (y - 50) + 1)) << y;
  }
}

// The shreds and specks draw from the seeded sequence: the same seed, the same picture.
TEST(ieXtraTransitionsPixels, RandomEffectsRepeatUnderTheSameSeed) {
  for (int n : {91, 92, 93, 94, 95, 99, 101, 103, 104, 105, 106, 107, 108, 142, 143, 144, 145}) {
    std::vector<std::string> pictures[3];
    for (int k = 0; k < 3; ++k) {
      ietransitions::SetRandomSeed(k == 2 ? 99 : 7);
      pictures[k] = Revealed(n, 320, 200, 40);
    }
    EXPECT_EQ(pictures[0], pictures[1]) << n;
    EXPECT_NE(pictures[0], pictures[2]) << n;
  }
}

// Shreds without randomness (r = 0 once the extent reaches the side) and specks' rows.
TEST(ieXtraTransitionsPixels, ShredStripsAndSpeckRows) {
  // Shredded from the left, 22 x 12 at 100%: strips from rows 0, 5, 10, each 12 % 5 + 5 = 7 high.
  EXPECT_EQ(ietransitions::Shreds(22, 0, 22, 12, 2, 0), TRegion(Rect(0, 0, 22, 12)));
  EXPECT_EQ(ietransitions::Shreds(22, 0, 22, 12, 3, 0), TRegion(Rect(0, 0, 22, 12)));
  EXPECT_EQ(ietransitions::Shreds(0, 22, 12, 22, 0, 4), TRegion(Rect(0, 0, 12, 22)));
  // In from both sides on an odd side: W - W/2 = 11 and W/2 = 10 leave column 10.
  EXPECT_EQ(ietransitions::Shreds(21, 0, 21, 12, 4, 0),
            TRegion::Combine(TRegion(Rect(0, 0, 10, 12)), TRegion(Rect(11, 0, 21, 12)), rgnOr));
  // Specks from the right at 60 x 8 with the extent 20: e = 6, f = 2, n = 3, rows of 2 every row;
  // the edge band (40, y, 60, y + 2) is always there.
  ietransitions::SetRandomSeed(1);
  const TRegion specks = ietransitions::Specks(20, 0, 60, 8, 1, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 40; x < 60; ++x) EXPECT_TRUE(specks.Contains(x, y)) << x << "," << y;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 34; ++x) EXPECT_FALSE(specks.Contains(x, y)) << x << "," << y;
}
