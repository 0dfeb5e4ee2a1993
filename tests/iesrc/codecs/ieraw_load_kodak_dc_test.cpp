// The KODAK DC40/DC50 predictive bands (plain-coded groups from the camera's trees, the neighbour
// step, hostile streams) and the DC120 JPEG written by cjpeg and checked against djpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <unistd.h>

#include "RawLayoutPackers.h"

namespace {

using namespace pelutest;

// The predictive trees as (depth, value) pairs, one tree after the other, as the camera defines
// them; codes follow in depth-first order.
const int kPredictivePairs[][2] = {
    {1, 1},   {2, 3},   {3, 4},   {4, 2},   {5, 7},   {6, 5},  {7, 6},   {7, 8},   {1, 0},   {2, 1},
    {3, 3},   {4, 4},   {5, 2},   {6, 7},   {7, 6},   {8, 5},  {8, 8},   {2, 1},   {2, 3},   {3, 0},
    {3, 2},   {3, 4},   {4, 6},   {5, 5},   {6, 7},   {6, 8},  {2, 0},   {2, 1},   {2, 3},   {3, 2},
    {4, 4},   {5, 6},   {6, 7},   {7, 5},   {7, 8},   {2, 1},  {2, 4},   {3, 0},   {3, 2},   {3, 3},
    {4, 7},   {5, 5},   {6, 6},   {6, 8},   {2, 3},   {3, 1},  {3, 2},   {3, 4},   {3, 5},   {3, 6},
    {4, 7},   {5, 0},   {5, 8},   {2, 3},   {2, 6},   {3, 0},  {3, 1},   {4, 4},   {4, 5},   {4, 7},
    {5, 2},   {5, 8},   {2, 4},   {2, 7},   {3, 3},   {3, 6},  {4, 1},   {4, 2},   {4, 5},   {5, 0},
    {5, 8},   {2, 6},   {3, 1},   {3, 3},   {3, 5},   {3, 7},  {3, 8},   {4, 0},   {5, 2},   {5, 4},
    {2, 0},   {2, 1},   {3, 2},   {3, 3},   {4, 4},   {4, 5},  {5, 6},   {5, 7},   {4, 8},   {1, 0},
    {2, 2},   {2, -2},  {1, -3},  {1, 3},   {2, -17}, {2, -5}, {2, 5},   {2, 17},  {2, -7},  {2, 2},
    {2, 9},   {2, 18},  {2, -18}, {2, -9},  {2, -2},  {2, 7},  {2, -28}, {2, 28},  {3, -49}, {3, -9},
    {3, 9},   {4, 49},  {5, -79}, {5, 79},  {2, -1},  {2, 13}, {2, 26},  {3, 39},  {4, -16}, {5, 55},
    {6, -37}, {6, 76},  {2, -26}, {2, -13}, {2, 1},   {3, -39}, {4, 16}, {5, -55}, {6, -76}, {6, 37},
};

// Per tree, the code of each value: codes counted up in depth-first order, a tree ending when its
// last code is all ones.
std::vector<std::map<int, RawCode>> PredictiveCodes() {
  // Starts with one empty tree; each all-ones code closes the current tree and opens the next.
  std::vector<std::map<int, RawCode>> trees(1);
  uint32_t code = 0;
  int depth = 0;
  bool fresh = true;
  for (const auto& pair : kPredictivePairs) {
    const int d = pair[0];
    if (fresh) {
      code = 0;
    } else {
      // The next code is the last one plus 1, shifted to the new depth. In the first tree, depths
      // 1, 2 and 3 give 0, 10 and 110, and its two depth-7 codes 1111110 and 1111111 end it. A
      // shallower depth shifts the sum right instead.
      code = d >= depth ? (code + 1) << (d - depth) : (code + 1) >> (depth - d);
    }
    depth = d;
    fresh = false;
    trees.back().emplace(pair[1], RawCode{code, d});
    if (code == (1u << d) - 1) {
      trees.emplace_back();
      fresh = true;
    }
  }
  // The last pair ends with an all-ones code, which leaves one empty tree at the back.
  trees.pop_back();
  return trees;
}

// Every group coded as token 8 (plain values): each stored value is its token x 16, before the
// neighbour step, whatever the prediction and the scaling.
TEST(RawKodakLoad, PredictivePlainGroupsAndTheNeighbourStep) {
  const auto trees = PredictiveCodes();
  // The pairs make 18 trees. The test codes each pass's first group from tree 1 and the groups
  // after it from tree 8.
  ASSERT_EQ(trees.size(), 18u);
  for (const char* model : {"DC50", "DC40"}) {
    SCOPED_TRACE(model);
    const bool dc40 = model[2] == '4';
    // The image is 8 x 16, coded in bands of four rows. Each group covers two half-width columns
    // by two rows and is walked from half down to 0.
    const int h = 8, w = 16, half = w / 2;
    std::mt19937 random(60u);
    std::vector<int> before(h * w, -1);
    RawBitWriter bits;
    for (int row = 0; row < h; row += 4) {
      const int mul[3] = {17, 33, 63};
      // Three 6-bit multipliers start each band; plain groups must come out the same whatever they
      // hold.
      for (int m : mul) bits.Put(m, 6);
      for (int c = 0; c < 3; ++c) {
        for (int pass = 0; pass < (c == 0 ? 2 : 1); ++pass) {
          bits.Put(trees[1].at(8).Value, trees[1].at(8).Length);
          for (int col = half; col > 0;) {
            col -= 2;
            for (int y = 1; y <= 2; ++y) {
              for (int x = col + 1; x >= col; --x) {
                // A plain value is 5 bits on DC40 and 6 on DC50, and its token is r x 8 + 4 or r x
                // 4 + 2. On DC50, r = 10 gives token 42 and a stored 672.
                const int r = static_cast<int>(random() % (dc40 ? 32 : 64));
                bits.Put(r, dc40 ? 5 : 6);
                const int token = dc40 ? r * 8 + 4 : r * 4 + 2;
                // Colour 0 fills the places where row + column is even (two passes of two rows),
                // and colours 1 and 2 fill the odd ones. For x = 0 and y = 1, colour 1 lands at
                // (row, 1) and colour 2 at (row + 1, 0).
                const int sr = c == 0 ? row + 2 * pass + (y - 1) : row + 2 * (y - 1) + c - 1;
                const int sc = c == 0 ? 2 * x + (y - 1) : 2 * x + 2 - c;
                if (sc < w) before[sr * w + sc] = token * 16;
              }
            }
            if (col > 0) bits.Put(trees[8].at(8).Value, trees[8].at(8).Length);
          }
        }
      }
    }
    // Every place must have been written once the stream is done.
    for (int v : before) ASSERT_GE(v, 0);
    // Sixteen zero bytes follow the codes, so reads past the last one find zeros.
    RawLoadRun run(bits.Done() + std::string(16, '\0'));
    RawContext& c = run.ctx();
    c.Height = h, c.Width = w, c.RawWidth = w, c.Filters = 0x61616161;
    std::strcpy(c.Model, model);
    ASSERT_TRUE(run.Run(kodak_predictive_load_raw)) << run.error;
    for (int r = 0; r < h; ++r) {
      for (int col = 0; col < w; ++col) {
        int expected = before[r * w + col];
        // Only the odd places get the neighbour step, taken from the unchanged even neighbours:
        // left 1000, right 2000 and own 3000 give 1500 + 6000 - 4096 = 3404. At the first column
        // the right value stands in for the left, and at the last column the left stands in for
        // the right.
        if ((r + col) % 2) {
          const int left = col > 0 ? before[r * w + col - 1] : before[r * w + col + 1];
          const int right = col + 1 < w ? before[r * w + col + 1] : left;
          expected = std::clamp((left + right) / 2 + 2 * expected - 4096, 0, 65535);
        }
        ASSERT_EQ(run.At(r, col), expected) << r << "," << col;
      }
    }
    run.ExpectProgress();
  }
}

TEST(RawKodakLoad, PredictiveBandsStayInsideOnAnyStream) {
  // Random bytes run with and without the shrink argument; seed 3 takes the DC40 path and seed 4
  // is all zeros.
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::string file(40000, '\0');
    for (char& ch : file) ch = static_cast<char>(seed == 4 ? 0 : random());
    for (int shrink : {0, 1}) {
      RawLoadRun run(file);
      RawContext& c = run.ctx();
      c.Height = 32, c.Width = 768, c.RawWidth = 768, c.Filters = 0x61616161;
      std::strcpy(c.Model, seed == 3 ? "DC40" : "DC50");
      run.Run(kodak_predictive_load_raw, shrink);
      if (seed == 4) {
        // No factors: every value is 0.
        EXPECT_TRUE(run.error.empty()) << run.error;
        // Only column 5 is sampled, over all 32 rows.
        for (int r = 0; r < 32; ++r) ASSERT_EQ(run.At(r, 5), 0);
      }
    }
  }
  RawLoadRun odd(std::string(100, '\0'));
  odd.ctx().Height = 4, odd.ctx().Width = 770, odd.ctx().Filters = 0x61616161;
  // A width of 770 is refused with this exact message.
  EXPECT_FALSE(odd.Run(kodak_predictive_load_raw));
  EXPECT_EQ(odd.error, ": KODAK predictive rows of 770 pixels");
}

// ---------------------------------------------------------------------------------------------
// DC120 JPEG

struct Ppm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Accepts only binary P6 with a maximum of 255. get() consumes the single whitespace byte between
// the header and the pixels, and a short read returns false.
bool ReadPpm(const std::string& file, Ppm& image) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int top = 0;
  in >> magic >> image.width >> image.height >> top;
  in.get();
  if (magic != "P6" || top != 255) return false;
  image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
  return static_cast<bool>(in);
}

std::string ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RawKodakLoad, Dc120JpegWithExchangedBytePairs) {
  if (std::system("command -v cjpeg >/dev/null && command -v djpeg >/dev/null") != 0) {
    GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) missing";
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("dc120_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Each row of the 64 x 24 JPEG becomes two raw rows, so the loader runs with Height 48.
  const int w = 64, jh = 24;
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(jh) + "\n255\n";
  for (int y = 0; y < jh; ++y) {
    // R = x x 4, G = y x 10 and B = 255 - x x 3 all stay within 0 to 255 for x < 64 and y < 24.
    for (int x = 0; x < w; ++x) PutBytes(ppm, {x * 4, y * 10, 255 - x * 3});
  }
  std::ofstream(dir / "in.ppm", std::ios::binary) << ppm;
  // djpeg's decode of the same file is the reference, so JPEG's loss doesn't enter the comparison.
  const std::string cmd = "cjpeg -quality 95 '" + (dir / "in.ppm").string() + "' > '" + (dir / "in.jpg").string() +
                          "' && djpeg -ppm '" + (dir / "in.jpg").string() + "' > '" + (dir / "back.ppm").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Ppm back;
  ASSERT_TRUE(ReadPpm((dir / "back.ppm").string(), back));
  const std::string jpeg = ReadFile((dir / "in.jpg").string());
  std::filesystem::remove_all(dir);
  std::string swapped(jpeg.size() + (jpeg.size() & 1), '\0');
  // After padding to an even length, every byte pair is exchanged, so bytes 0 and 1 end up at 1
  // and 0.
  for (size_t i = 0; i < jpeg.size(); ++i) swapped[i ^ 1] = jpeg[i];

  RawLoadRun run(swapped);
  RawContext& c = run.ctx();
  c.Height = 2 * jh, c.Width = w, c.RawWidth = w, c.Filters = 0x61616161;
  ASSERT_TRUE(run.Run(dc120_jpeg_load_raw)) << run.error;
  for (int d = 0; d < jh; ++d) {
    const uint8_t* p = &back.rgb[static_cast<size_t>(d) * w * 3];
    for (int col = 0; col < w; col += 2) {
      // Green goes to the diagonal places times 64. The other two places get red and blue summed
      // over the pixel pair times 32, which is the pair's mean times 64: red values 0 and 4 give
      // 128.
      ASSERT_EQ(run.At(2 * d, col), p[3 * col + 1] << 6);
      ASSERT_EQ(run.At(2 * d + 1, col + 1), p[3 * col + 4] << 6);
      ASSERT_EQ(run.At(2 * d, col + 1), (p[3 * col] + p[3 * col + 3]) << 5);
      ASSERT_EQ(run.At(2 * d + 1, col), (p[3 * col + 2] + p[3 * col + 5]) << 5);
    }
  }

  // Other dimensions, and a damaged stream, end the decode.
  RawLoadRun wrong(swapped);
  // Two more rows than the JPEG holds fails the dimension check.
  wrong.ctx().Height = 2 * jh + 2, wrong.ctx().Width = w, wrong.ctx().Filters = 0x61616161;
  EXPECT_FALSE(wrong.Run(dc120_jpeg_load_raw));
  EXPECT_EQ(wrong.error, ": incorrect JPEG dimensions");
  RawLoadRun damaged(swapped.substr(0, 40));
  damaged.ctx().Height = 2 * jh, damaged.ctx().Width = w, damaged.ctx().Filters = 0x61616161;
  EXPECT_FALSE(damaged.Run(dc120_jpeg_load_raw));
  EXPECT_FALSE(damaged.error.empty());
}

}  // namespace
