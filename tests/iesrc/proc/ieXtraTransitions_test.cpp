// The effects table and every painter of it: names, bounded runs on odd and thin frames, the
// finished picture, where pixels come from, growth with the percentage and mirrored pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "TransitionsTools.h"
#include "iesrc/proc/ieXtraTransitions.h"
#include "iesrc/proc/ieXtraTransitions_private.h"

using transitions_test::At;
using transitions_test::kNames;
using transitions_test::Scene;

namespace {

struct Size {
  int w, h;
};
const Size kSizes[] = {{0, 0}, {4, 0}, {1, 1}, {3, 2}, {10, 10}, {50, 50}, {160, 100}, {100, 160}, {200, 2}, {2, 200}, {640, 480}};

bool In(int n, std::initializer_list<int> list) {
  for (int v : list)
    if (v == n) return true;
  return false;
}

// The copy and clip painters only ever put the target's pixel at its own place.
bool CopiesInPlace(int n) { return (n >= 49 && n <= 55) || n == 68 || n == 74 || (n >= 77 && n <= 145) || n >= 154; }

// Effects whose last picture is not yet the whole target: the two-part expansions and the quarters
// shift their right and lower parts by a pixel or two, the sweeps leave their last wedge, the
// rectangular shred leaves gaps when B is odd. On odd sides the halves of the in-from-both-sides
// shreds (W - W/2 and W/2) and the turned rectangle and star (about W/2) leave a row or column,
// and on the tiniest frames the circular wipe's round rectangle, filled without a pen, stops one
// pixel short.
bool ExpectedLeftovers(int n, int w, int h, const ietransitions::Metrics& m) {
  const bool oddW = w % 2 == 1, oddH = h % 2 == 1;
  if (In(n, {45, 46, 75, 76, 137, 138})) return true;
  if (n == 109) return m.Bd() > 1 && m.Bd() % 2 == 1;
  if (n == 103 || n == 141) return oddW && oddH;
  if (n == 105) return oddH;
  if (n == 106) return oddW;
  if (n == 140) return oddW || oddH;
  if (n == 115) return w < 5 && h < 5;
  return false;
}

// Whether a frame pixel is a pixel of the source or of the target, from anywhere: its value says
// where that pixel was (see Fill).
bool FromEither(const Scene& scene, int x, int y) {
  const uint32_t v = At(scene.frame, x, y);
  const int r = static_cast<int>(v >> 16 & 0xFF), g = static_cast<int>(v >> 8 & 0xFF), b = static_cast<int>(v & 0xFF);
  const int px = (r & 0x7F) + 128 * (b % 8), py = g + 256 * (b / 8);
  if (px >= scene.W || py >= scene.H) return false;
  return v == At((r & 0x80) ? scene.target : scene.source, px, py);
}

}  // namespace

TEST(ieXtraTransitions, NamesAndPainters) {
  ASSERT_EQ(EffectsTable.size(), 163u);
  std::set<std::string> seen;
  for (size_t i = 0; i < EffectsTable.size(); ++i) {
    EXPECT_EQ(EffectsTable[i].Name, kNames[i]) << "effect " << i + 1;
    EXPECT_TRUE(seen.insert(EffectsTable[i].Name).second) << EffectsTable[i].Name;
    EXPECT_EQ(EffectsTable[i].Painter != nullptr, i + 1 >= 31) << "effect " << i + 1;
  }
  EXPECT_EQ(EffectsTable[29].Name, "Expand In to Center");
  EXPECT_EQ(EffectsTable[30].Name, "Expand from Left");
  EXPECT_EQ(EffectsTable[162].Name, "Rectangles from the Bottom");
}

TEST(ieXtraTransitions, MetricsFollowTheLongerSide) {
  using ietransitions::Metrics;
  for (int p = 0; p <= 100; ++p) {
    const Metrics wide(Rect(0, 0, 160, 100), 1, p), high(Rect(0, 0, 100, 160), 1, p);
    EXPECT_EQ(wide.PW, high.PH) << p;
    EXPECT_EQ(wide.PH, high.PW) << p;
    EXPECT_EQ(wide.PW, MulDiv(160, p, 100));
    EXPECT_EQ(wide.PH, MulDiv(static_cast<int32_t>(wide.PW), 100, 160));
  }
  const Metrics m(Rect(0, 0, 640, 480), 1, 50);
  EXPECT_EQ(m.W, 640);
  EXPECT_EQ(m.H, 480);
  EXPECT_EQ(m.L, 640);
  EXPECT_EQ(m.PW, 320);
  EXPECT_EQ(m.PH, 240);
  EXPECT_EQ(m.B, 7);  // 640 / 90 = 7.1
  EXPECT_EQ(Metrics(Rect(0, 0, 44, 10), 1, 50).B, 0);
  EXPECT_EQ(Metrics(Rect(0, 0, 44, 10), 1, 50).Bd(), 1);
  EXPECT_EQ(Metrics(Rect(0, 0, 640, 480), 3, 50).B, 21);
}

// Every painter at 0, 50 and 100 percent on every frame size: returns, reveals only the target
// where it copies in place, moves only pixels of the pictures, and at 100 percent leaves the target, except where the effect's
// geometry leaves pixels over (the player's final copy covers those).
TEST(ieXtraTransitions, EveryPainterOnEveryFrame) {
  for (const Size& s : kSizes) {
    const ietransitions::Metrics m(Rect(0, 0, s.w, s.h), 1, 100);
    for (int n = 31; n <= 163; ++n) {
      for (int p : {0, 50, 100}) {
        ietransitions::SetRandomSeed(12345);
        Scene scene(s.w, s.h);
        scene.Paint(n, p);
        if (CopiesInPlace(n)) {
          bool ok = true;
          for (int y = 0; y < s.h && ok; ++y)
            for (int x = 0; x < s.w && ok; ++x)
              ok = At(scene.frame, x, y) == At(scene.source, x, y) || scene.FromTarget(x, y);
          EXPECT_TRUE(ok) << "effect " << n << " at " << p << "% on " << s.w << "x" << s.h;
        }
        if (n >= 146 && n <= 153) {
          bool ok = true;
          for (int y = 0; y < s.h && ok; ++y)
            for (int x = 0; x < s.w && ok; ++x) ok = FromEither(scene, x, y);
          EXPECT_TRUE(ok) << "effect " << n << " at " << p << "% on " << s.w << "x" << s.h;
        }
        if (p == 100 && !ExpectedLeftovers(n, s.w, s.h, m)) {
          EXPECT_TRUE(scene.FrameIs(scene.target)) << "effect " << n << " on " << s.w << "x" << s.h;
        }
      }
    }
  }
}

// Painted on a fresh source frame, the part revealed at P + 1 holds the part revealed at P.
TEST(ieXtraTransitions, RevealedPartGrowsWithThePercentage) {
  const int effects[] = {49,  50,  51,  52,  53,  54,  55,  68,  74,  77,  78,  79,  80,  111, 112, 113,
                         114, 115, 116, 131, 132, 133, 134, 135, 136, 137, 138, 139, 154, 155};
  for (const Size& s : {Size{160, 100}, Size{100, 160}, Size{45, 31}}) {
    for (int n : effects) {
      // The round rectangles' corners are polygons through rounded points: where the corner grows
      // faster than the sides (9PW/5 against PW, PH rounded apart), an edge pixel may come and go.
      if ((n == 115 || n == 116) && s.w == 45) continue;
      std::vector<std::string> before;
      for (int p = 0; p <= 100; ++p) {
        Scene scene(s.w, s.h);
        scene.Paint(n, p);
        const std::vector<std::string> now = scene.Revealed();
        bool holds = true;
        for (size_t y = 0; y < before.size() && holds; ++y)
          for (size_t x = 0; x < before[y].size() && holds; ++x) holds = before[y][x] != '#' || now[y][x] == '#';
        EXPECT_TRUE(holds) << "effect " << n << " from " << p - 1 << "% to " << p << "% on " << s.w << "x" << s.h;
        before = now;
      }
    }
  }
}

namespace {

// The frame turned left-right (or top-bottom) in place.
void Flip(TBitmap& b, bool vertical) {
  TBitmap copy;
  copy.Assign(b);
  const int w = b.Width(), h = b.Height();
  if (vertical) b.Canvas()->CopyRect(Rect(0, h, w, 0), copy.Canvas(), Rect(0, 0, w, h));
  else b.Canvas()->CopyRect(Rect(w, 0, 0, h), copy.Canvas(), Rect(0, 0, w, h));
}

// Whether a pixel shows the target (from anywhere) rather than the source: the top bit of red.
bool ShowsTarget(const TBitmap& b, int x, int y) { return (At(b, x, y) & 0x800000) != 0; }

// Whether the parts showing the target agree within `reach` pixels: every pixel of a (but those
// of the frame's outer `margin` rows and columns) has the kind of a pixel of b at most `reach`
// columns and rows away, and the other way round.
bool Within(const TBitmap& a, const TBitmap& b, int reach, int margin, std::string* where) {
  const int w = a.Width(), h = a.Height();
  for (int pass = 0; pass < 2; ++pass) {
    const TBitmap& one = pass == 0 ? a : b;
    const TBitmap& other = pass == 0 ? b : a;
    for (int y = margin; y < h - margin; ++y) {
      for (int x = margin; x < w - margin; ++x) {
        bool near = false;
        for (int dy = -reach; dy <= reach && !near; ++dy)
          for (int dx = -reach; dx <= reach && !near; ++dx) {
            const int u = x + dx, v = y + dy;
            near = u >= 0 && v >= 0 && u < w && v < h && ShowsTarget(one, x, y) == ShowsTarget(other, u, v);
          }
        if (!near) {
          *where = std::to_string(x) + "," + std::to_string(y);
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

// An effect and its mirrored partner, run on mirrored pictures, give mirrored frames: the same
// parts show the target, up to a pixel where the fill rules of region edges or the nearest
// samples of a stretch meet the other way round. Round rectangles are filled without a pen, which
// stops a pixel short of their right and lower sides: their mirrored partners are a pixel apart
// before the edge rule, so they get two, and the frame's outer pixels, where that pixel may be the
// whole difference, are left out.
TEST(ieXtraTransitions, MirroredPairsAgree) {
  struct Pair {
    int a, b;
    bool vertical;
  };
  const Pair pairs[] = {{31, 32, false},   {33, 34, true},    {35, 36, false},   {37, 38, false},   {35, 37, true},
                        {36, 38, true},    {49, 50, false},   {51, 52, false},   {49, 51, true},    {50, 52, true},
                        {77, 78, false},   {79, 80, true},    {111, 112, false}, {111, 113, true},
                        {131, 132, false}, {133, 134, false}, {131, 133, true},  {132, 134, true},  {146, 147, false},
                        {148, 149, true},  {39, 40, false},   {41, 42, true},    {64, 65, false},   {66, 67, true},
                        {156, 157, false}, {158, 159, true},  {60, 61, false},   {62, 63, true},    {56, 57, false}};
  for (const Size& s : {Size{160, 100}, Size{100, 160}, Size{50, 50}}) {
    for (const Pair& pr : pairs) {
      for (int p : {10, 37, 50, 81}) {
        Scene one(s.w, s.h), other(s.w, s.h);
        Flip(other.frame, pr.vertical);
        Flip(other.target, pr.vertical);
        one.Paint(pr.a, p);
        other.Paint(pr.b, p);
        Flip(other.frame, pr.vertical);
        std::string where;
        const bool round = (pr.a >= 77 && pr.a <= 80) || (pr.a >= 111 && pr.a <= 114);
        EXPECT_TRUE(Within(one.frame, other.frame, round ? 2 : 1, round ? 1 : 0, &where))
            << pr.a << "/" << pr.b << " at " << p << "% on " << s.w << "x" << s.h << ": " << where;
      }
    }
  }
}
