// Magic wand: the fill against a breadth-first fill written here, the max filter at the border,
// and the outline polygon filled back by pixel centres against the region it came from.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "iesrc/core/hyieutils_mask.h"
#include "iesrc/proc/roradirproc.h"

namespace {

using Grid = std::vector<std::vector<bool>>;

// Inclusive per channel: with t = 10, {10,10,10} and {20,15,12} match, while {200,10,10} and
// {205,30,12} differ by 20 in green and need t of at least 20.
bool Near(TIEColorTriple a, TIEColorTriple b, int32_t t) {
  return std::abs(a.r - b.r) <= t && std::abs(a.g - b.g) <= t && std::abs(a.b - b.b) <= t;
}

// Reference fill: 4-connected, each candidate compared with the seed's colour, not its
// neighbour's, so tolerance cannot creep along a gradient; pixels are marked when queued, so each
// is queued once.
Grid BreadthFirst(TIEBitmap* b, int32_t sx, int32_t sy, int32_t tolerance) {
  const int32_t w = b->Width(), h = b->Height();
  Grid g(static_cast<size_t>(h), std::vector<bool>(static_cast<size_t>(w)));
  const TIEColorTriple seed = b->GetPixelAsRGB(sx, sy);
  std::deque<std::pair<int32_t, int32_t>> queue{{sx, sy}};
  g[sy][sx] = true;
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    const int32_t dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
    for (int i = 0; i < 4; ++i) {
      const int32_t nx = x + dx[i], ny = y + dy[i];
      if (nx < 0 || ny < 0 || nx >= w || ny >= h || g[ny][nx]) continue;
      if (!Near(b->GetPixelAsRGB(nx, ny), seed, tolerance)) continue;
      g[ny][nx] = true;
      queue.emplace_back(nx, ny);
    }
  }
  return g;
}

// A pixel is set when any pixel of its 3 x 3 window inside the picture is set: a lone (0,0)
// becomes the 2 x 2 corner block. g needs one row.
Grid Dilated(const Grid& g) {
  const auto h = static_cast<int32_t>(g.size()), w = static_cast<int32_t>(g[0].size());
  Grid d(g.size(), std::vector<bool>(g[0].size()));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t j = -1; j <= 1; ++j) {
        for (int32_t i = -1; i <= 1; ++i) {
          const int32_t nx = x + i, ny = y + j;
          if (nx >= 0 && ny >= 0 && nx < w && ny < h && g[ny][nx]) d[y][x] = true;
        }
      }
    }
  }
  return d;
}

Grid MaskGrid(TIEMask& m, int32_t w, int32_t h) {
  Grid g(static_cast<size_t>(h), std::vector<bool>(static_cast<size_t>(w)));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) g[y][x] = m.GetPixel(x, y) != 0;
  }
  return g;
}

// A picture from a handful of colours in small clumps, so regions of every shape occur.
std::unique_ptr<TIEBitmap> Patchwork(int32_t w, int32_t h, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  std::mt19937 rng(seed);
  // Near pairs: the first two differ by at most 10, the reds by 20, so tolerances 0, 10 and 30
  // join different clumps.
  const TIEColorTriple colors[] = {{10, 10, 10}, {20, 15, 12}, {200, 10, 10}, {205, 30, 12}, {60, 60, 240}};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Two in three pixels repeat the left one; column 0 always draws a colour.
      const bool keep = x > 0 && rng() % 3 != 0;
      b->SetPixel24(x, y, keep ? b->GetPixel24(x - 1, y) : colors[rng() % 5]);
    }
  }
  return b;
}

// Even-odd test of the pixel centre against the polygon.
bool InsidePolygon(const TPoint* p, int32_t n, double x, double y) {
  bool inside = false;
  // j trails i, so each edge, the closing one included, is tried once; the half-open Y test counts
  // a shared vertex once and skips horizontal edges, so the divisor is never zero.
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    if ((p[i].Y > y) != (p[j].Y > y) &&
        x < (p[j].X - p[i].X) * (y - p[i].Y) / static_cast<double>(p[j].Y - p[i].Y) + p[i].X) {
      inside = !inside;
    }
  }
  return inside;
}

std::unique_ptr<TIEBitmap> Shape(const std::vector<const char*>& rows) {
  // Width comes from the first row; '#' is black, any other character white.
  const auto h = static_cast<int32_t>(rows.size()), w = static_cast<int32_t>(std::strlen(rows[0]));
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      b->SetPixel24(x, y, rows[y][x] == '#' ? TIEColorTriple{0, 0, 0} : TIEColorTriple{255, 255, 255});
    }
  }
  return b;
}

}  // namespace

TEST(RoradIrProcWand, FillMatchesBreadthFirstFill) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const auto b = Patchwork(37, 29, seed);
    std::mt19937 rng(seed * 77);
    // At tolerance 255 every difference qualifies and the whole picture is expected.
    for (int32_t tolerance : {0, 10, 30, 255}) {
      const int32_t x = static_cast<int32_t>(rng() % 37), y = static_cast<int32_t>(rng() % 29);
      const Grid expected = BreadthFirst(b.get(), x, y, tolerance);
      for (bool maxFilter : {false, true}) {
        TIEMask mask;
        mask.AllocateBits(37, 29, 8);
        MagicWandFillMask(b.get(), x, y, 255, &mask, tolerance, maxFilter);
        // The fill's filter is expected as the whole dilation, not cut to the region's box.
        EXPECT_EQ(MaskGrid(mask, 37, 29), maxFilter ? Dilated(expected) : expected)
            << "seed " << seed << " tolerance " << tolerance << " max " << maxFilter;
      }
    }
  }
}

// Black (0,0) and (1,1) touch only at a corner, so the 4-connected fill leaves (1,1) out;
// filtered, the one pixel grows to four, all given value 200.
TEST(RoradIrProcWand, CornersDoNotJoinAndMaxFilterStopsAtTheBorder) {
  const auto b = Shape({"#..", ".#.", "..."});
  TIEMask mask;
  mask.AllocateBits(3, 3, 8);
  MagicWandFillMask(b.get(), 0, 0, 255, &mask, 0, false);
  EXPECT_EQ(mask.GetPixel(0, 0), 255);
  EXPECT_EQ(mask.GetPixel(1, 1), 0);

  mask.AllocateBits(3, 3, 8);
  MagicWandFillMask(b.get(), 0, 0, 200, &mask, 0, true);
  int marked = 0;
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 3; ++x) marked += mask.GetPixel(x, y) == 200;
  }
  EXPECT_EQ(marked, 4);
  EXPECT_EQ(mask.GetPixel(1, 1), 200);
  EXPECT_EQ(mask.GetPixel(2, 2), 0);
}

// Each seed lies off the picture: the mask stays empty and the outline returns null, overwriting
// the preset count 7 with 0.
TEST(RoradIrProcWand, SeedOutsideAndSmallMask) {
  const auto b = Patchwork(10, 8, 3);
  TIEMask mask;
  mask.AllocateBits(10, 8, 8);
  for (auto [x, y] : {std::pair{-1, 0}, {10, 0}, {0, 8}, {3, -5}}) {
    MagicWandFillMask(b.get(), x, y, 255, &mask, 255, true);
    SelectSimilarColorsMask(b.get(), x, y, 255, &mask, 255);
    int32_t count = 7;
    EXPECT_EQ(MagicWandOutline(b.get(), x, y, count, 255, false), nullptr);
    EXPECT_EQ(count, 0);
  }
  EXPECT_TRUE(mask.IsEmpty());
  // A mask smaller than the picture takes only what it covers.
  TIEMask small;
  small.AllocateBits(4, 3, 8);
  // (9,7) is outside the 4 x 3 mask; tolerance 255 selects everything, so its last pixel (3,2) is
  // set.
  MagicWandFillMask(b.get(), 9, 7, 255, &small, 255, true);
  EXPECT_EQ(small.GetPixel(3, 2), 255);
  EXPECT_EQ(small.X2, 3);
  EXPECT_EQ(small.Y2, 2);
}

// Corners separated by white are all selected, since only colour counts.
TEST(RoradIrProcWand, SimilarColoursNeedNoConnection) {
  const auto b = Shape({"#.#", "...", "#.#"});
  TIEMask mask;
  mask.AllocateBits(3, 3, 1);
  SelectSimilarColorsMask(b.get(), 0, 0, 1, &mask, 0);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(mask.GetPixel(x, y) != 0, x != 1 && y != 1) << x << "," << y;
  }
  // Any pixel format: a grey picture with a tolerance.
  TIEBitmap grey(4, 1, ie8g);
  const uint8_t values[] = {100, 104, 110, 96};
  for (int32_t x = 0; x < 4; ++x) grey.SetPixel8(x, 0, values[x]);
  TIEMask m2;
  m2.AllocateBits(4, 1, 8);
  // Seed 100, tolerance 5: 104 and 96 differ by 4 and get 9; 110 stays 0.
  SelectSimilarColorsMask(&grey, 0, 0, 9, &m2, 5);
  EXPECT_EQ(m2.GetPixel(1, 0), 9);
  EXPECT_EQ(m2.GetPixel(2, 0), 0);
  EXPECT_EQ(m2.GetPixel(3, 0), 9);
}

TEST(RoradIrProcWand, OutlineOfOnePixel) {
  const auto b = Shape({".....", ".....", "..#..", ".....", "....."});
  int32_t count = 0;
  const auto points = MagicWandOutline(b.get(), 2, 2, count, 0, false);
  ASSERT_NE(points, nullptr);
  // The outline follows pixel edges, so every corner of pixel (2,2) lies between 2 and 3.
  ASSERT_GE(count, 3);
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_GE(points[i].X, 2);
    EXPECT_LE(points[i].X, 3);
    EXPECT_GE(points[i].Y, 2);
    EXPECT_LE(points[i].Y, 3);
  }
}

TEST(RoradIrProcWand, OutlineFilledBackIsTheRegion) {
  const std::vector<std::vector<const char*>> shapes = {
      {"........", ".#......", ".#......", ".#......", ".#####..", "........"},
      {".........", "....#....", "....#....", "..#####..", "....#....", "....#....", "........."},
      {"...........", "...####....", "..######...", ".########..", ".#########.", "..#######..",
       "....###....", "..........."},
      {"############", "#######.....", "####........", "##########..", "#####.......", "############"},
      {"..........", "..####....", "..####....", "....#####.", "....#####.", ".........."},
  };
  for (size_t s = 0; s < shapes.size(); ++s) {
    const auto b = Shape(shapes[s]);
    int32_t sx = -1, sy = -1;
    for (int32_t y = 0; y < b->Height() && sx < 0; ++y) {
      for (int32_t x = 0; x < b->Width() && sx < 0; ++x) {
        if (shapes[s][y][x] == '#') sx = x, sy = y;
      }
    }
    for (bool maxFilter : {false, true}) {
      int32_t count = 0;
      const auto points = MagicWandOutline(b.get(), sx, sy, count, 0, maxFilter);
      ASSERT_NE(points, nullptr);
      Grid region = BreadthFirst(b.get(), sx, sy, 0);
      // The '#'s of the first shape span x 1..5, y 1..4, so the dilated ring outside that box is
      // removed.
      if (maxFilter) {
        // The filter is cut at the region's box.
        int32_t x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
        for (int32_t y = 0; y < b->Height(); ++y) {
          for (int32_t x = 0; x < b->Width(); ++x) {
            if (region[y][x]) x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
          }
        }
        region = Dilated(region);
        for (int32_t y = 0; y < b->Height(); ++y) {
          for (int32_t x = 0; x < b->Width(); ++x) {
            if (x < x1 || x > x2 || y < y1 || y > y2) region[y][x] = false;
          }
        }
      }
      for (int32_t y = 0; y < b->Height(); ++y) {
        for (int32_t x = 0; x < b->Width(); ++x) {
          // vector<bool> yields a proxy, hence the cast.
          EXPECT_EQ(InsidePolygon(points.get(), count, x + 0.5, y + 0.5), static_cast<bool>(region[y][x]))
              << "shape " << s << " max " << maxFilter << " at " << x << "," << y;
        }
      }
    }
  }
}
