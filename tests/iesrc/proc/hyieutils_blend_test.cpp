// BlendPixel against a Python transcription of its table, and the hue, saturation and lightness
// helpers against Python's colorsys.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// Arguments run blue, green, red, the order the reference file uses; the casts keep only the low
// byte of each value.
TIEColorTriple Triple(int b, int g, int r) {
  return TIEColorTriple{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// The source and destination arrive as fresh copies, so each call blends one pair from scratch and
// returns the destination after BlendPixel has written into it.
TIEColorTriple Blend(TIEColorTriple s, TIEColorTriple d, int32_t op) {
  BlendPixel(s, d, op);
  return d;
}

// With source 200 over destination 100, operation 1 expects 255, operation 2 the smaller 100 and
// operation 10 the mean 150; operation 0 expects the source, while 38 and -1 expect the
// destination untouched.
TEST(BlendPixel, KnownChannelResults) {
  const TIEColorTriple s = Triple(200, 200, 200), d = Triple(100, 100, 100);
  EXPECT_EQ(Blend(s, d, 1), Triple(255, 255, 255));
  EXPECT_EQ(Blend(s, d, 2), Triple(100, 100, 100));
  EXPECT_EQ(Blend(s, d, 10), Triple(150, 150, 150));
  EXPECT_EQ(Blend(s, d, 0), s);
  EXPECT_EQ(Blend(s, d, 38), d);
  EXPECT_EQ(Blend(s, d, -1), d);
  // Operation 16 works per channel: a red source over mid grey lightens red and darkens blue.
  const TIEColorTriple soft = Blend(Triple(0, 0, 255), Triple(128, 128, 128), 16);
  EXPECT_NE(soft.r, soft.b);
  EXPECT_GT(soft.r, 128);
  EXPECT_LT(soft.b, 128);
  // One-channel operations take only that channel.
  EXPECT_EQ(Blend(Triple(1, 2, 3), Triple(10, 20, 30), 31), Triple(10, 20, 3));
  EXPECT_EQ(Blend(Triple(1, 2, 3), Triple(10, 20, 30), 32), Triple(10, 2, 30));
  EXPECT_EQ(Blend(Triple(1, 2, 3), Triple(10, 20, 30), 33), Triple(1, 20, 30));
}

TEST(BlendPixel, MatchesTheReferenceTranscription) {
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  const std::vector<int> edges = {0, 1, 2, 63, 64, 127, 128, 129, 191, 200, 253, 254, 255};
  // The fixed seed gives the same case list on every run, so any mismatch can be reproduced.
  std::mt19937 random(19);
  struct Case {
    int op;
    TIEColorTriple s, d;
  };
  std::vector<Case> cases;
  // Operations -1 to 38 each get 13 × 13 = 169 edge pairs and 300 random pairs, 469 cases each.
  for (int op = -1; op <= 38; ++op) {
    for (size_t i = 0; i < edges.size(); ++i) {
      for (size_t j = 0; j < edges.size(); ++j) {
        // Green is indexed at shifted positions so the channels do not move together: for i = 1, j
        // = 2, source green is edges[3] = 63 and destination green is edges[5] = 127, while red is
        // random.
        cases.push_back({op, Triple(edges[i], edges[(i + j) % edges.size()], static_cast<int>(random() & 255)),
                         Triple(edges[j], edges[(i * 3 + j) % edges.size()], static_cast<int>(random() & 255))});
      }
    }
    for (int k = 0; k < 300; ++k) {
      auto r = [&] { return static_cast<int>(random() & 255); };
      cases.push_back({op, Triple(r(), r(), r()), Triple(r(), r(), r())});
    }
  }
  {
    std::ofstream in(dir.file("in.txt"));
    // One line per case: operation, then source b g r, then destination b g r; int{} makes the
    // bytes print as numbers rather than characters.
    for (const Case& c : cases) {
      in << c.op << ' ' << int{c.s.b} << ' ' << int{c.s.g} << ' ' << int{c.s.r} << ' ' << int{c.d.b} << ' '
         << int{c.d.g} << ' ' << int{c.d.r} << '\n';
    }
  }
  std::string output;
  ASSERT_EQ(pelutest::RunCommand("python3 '" + pelutest::DataFile("iesrc/blendpixel_reference.py") + "' < '" +
                                     dir.file("in.txt") + "' > '" + dir.file("out.txt") + "'",
                                 &output),
            0)
      << output;
  std::ifstream out(dir.file("out.txt"));
  int failures = 0;
  for (const Case& c : cases) {
    int b = -1, g = -1, r = -1;
    // Answers are read in the order the cases were written; if the output runs short, the -1
    // defaults cannot match any triple.
    out >> b >> g >> r;
    const TIEColorTriple got = Blend(c.s, c.d, c.op);
    const bool same = got == Triple(b, g, r);
    // Every mismatch is counted, but only the first 20 are printed, which keeps the log readable.
    if (!same && ++failures <= 20) {
      ADD_FAILURE() << "op " << c.op << " s " << int{c.s.b} << ',' << int{c.s.g} << ',' << int{c.s.r} << " d "
                    << int{c.d.b} << ',' << int{c.d.g} << ',' << int{c.d.r} << ": got " << int{got.b} << ','
                    << int{got.g} << ',' << int{got.r} << ", reference " << b << ',' << g << ',' << r;
    }
  }
  EXPECT_EQ(failures, 0);
  // A good stream after the last read shows the output had a full answer for every case.
  EXPECT_TRUE(out.good());
}

// Colours are packed with red in the top byte, so 0xFF0000 is red; grey 0x808080 must give hue and
// saturation of exactly 0.
TEST(HSL, PureRedAndGrey) {
  double h = -1, s = -1, l = -1;
  RGBToHSL(0xFF0000, h, s, l);
  EXPECT_DOUBLE_EQ(h, 0);
  EXPECT_DOUBLE_EQ(s, 1);
  EXPECT_DOUBLE_EQ(l, 0.5);
  EXPECT_EQ(HSLToTriple(0, 1, 0.5), MakeColorTriple(255, 0, 0));
  RGBToHSL(0x808080, h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(HSLToTriple(0.7, 0, l), MakeColorTriple(128, 128, 128));
  // Hue wraps once, saturation and lightness are clamped.
  EXPECT_EQ(HSLToTriple(-1.0 / 3.0, 1, 0.5), HSLToTriple(2.0 / 3.0, 1, 0.5));
  EXPECT_EQ(HSLToTriple(1.0 + 1.0 / 3.0, 1, 0.5), MakeColorTriple(0, 255, 0));
  EXPECT_EQ(HSLToTriple(0, 5, 2), MakeColorTriple(255, 255, 255));
  EXPECT_EQ(HSLToTriple(0, -1, -1), MakeColorTriple(0, 0, 0));
}

TEST(HSL, MatchesColorsysAndRoundTrips) {
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  std::vector<int32_t> colours;
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) colours.push_back(static_cast<int32_t>(random() & 0xFFFFFF));
  for (int32_t c : {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x7F7F80}) {
    colours.push_back(c);
  }
  {
    std::ofstream in(dir.file("in.txt"));
    for (int32_t c : colours) in << c << '\n';
  }
  // colorsys returns hue, lightness, saturation; the script prints them as h s l, the order
  // RGBToHSL fills.
  std::ofstream(dir.file("hsl.py")) << "import colorsys,sys\n"
                                       "for line in sys.stdin:\n"
                                       "  c=int(line)\n"
                                       "  h,l,s=colorsys.rgb_to_hls((c>>16&255)/255,(c>>8&255)/255,(c&255)/255)\n"
                                       "  print(repr(h),repr(s),repr(l))\n";
  std::string output;
  ASSERT_EQ(pelutest::RunCommand("python3 '" + dir.file("hsl.py") + "' < '" + dir.file("in.txt") + "' > '" +
                                     dir.file("out.txt") + "'",
                                 &output),
            0)
      << output;
  std::ifstream out(dir.file("out.txt"));
  for (int32_t c : colours) {
    double hr = 0, sr = 0, lr = 0, h = 0, s = 0, l = 0;
    out >> hr >> sr >> lr;
    RGBToHSL(c, h, s, l);
    EXPECT_NEAR(h, hr, 1e-12) << std::hex << c;
    EXPECT_NEAR(s, sr, 1e-12) << std::hex << c;
    EXPECT_NEAR(l, lr, 1e-12) << std::hex << c;
    // Converting back must give the exact colour; MakeColorTriple takes red first, unlike Triple.
    const TIEColorTriple back = HSLToTriple(h, s, l);
    EXPECT_EQ(back, MakeColorTriple(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)))
        << std::hex << c;
  }
  EXPECT_TRUE(out.good());
}

}  // namespace
