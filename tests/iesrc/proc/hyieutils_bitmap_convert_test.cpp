// Pixel-format conversion: the numbers of each (source, target) pair, round trips of every pair
// that has both directions, and the colour-space routines (CIE L*a*b* against an independent
// transcription of the CIE formulas, YCbCr, the grey test).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"

namespace {

using Channels = std::vector<double>;

// The stored values of pixel (x, y): 1g {bit}; 8p {index, r, g, b of its entry}; 8g {byte};
// 16g {word}; 24RGB {b, g, r}; 32f {value}; CMYK {c, m, y, k}; RGB48 {r, g, b};
// CIELab {L, a, b} with a and b signed; 32RGB {b, g, r, fourth byte}.
Channels Read(TIEBitmap& b, int32_t x, int32_t y) {
  const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
  switch (b.PixelFormat()) {
    case ie1g: return {double(b.GetPixelBit(x, y))};
    case ie8p: {
      const TIEColorTriple c = b.GetPaletteColor(row[x]);
      return {double(row[x]), double(c.r), double(c.g), double(c.b)};
    }
    case ie8g: return {double(row[x])};
    case ie16g: return {double(b.GetPixel16(x, y))};
    case ie24RGB: return {double(row[3 * x]), double(row[3 * x + 1]), double(row[3 * x + 2])};
    case ie32f: return {double(b.GetPixelFloat(x, y))};
    case ieCMYK: return {double(row[4 * x]), double(row[4 * x + 1]), double(row[4 * x + 2]), double(row[4 * x + 3])};
    case ieRGB48: {
      uint16_t rgb[3];
      b.GetPixel48(x, y, rgb);
      return {double(rgb[0]), double(rgb[1]), double(rgb[2])};
    }
    case ieCIELab: return {double(row[3 * x]), double(int8_t(row[3 * x + 1])), double(int8_t(row[3 * x + 2]))};
    case ie32RGB: return {double(row[4 * x]), double(row[4 * x + 1]), double(row[4 * x + 2]), double(row[4 * x + 3])};
    default: return {};
  }
}

// Stores values in the layout Read gives them (an ie8p entry is set along with its index).
void Write(TIEBitmap& b, int32_t x, int32_t y, const Channels& v) {
  auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
  auto byte = [&](size_t i) { return static_cast<uint8_t>(static_cast<int>(v[i])); };
  switch (b.PixelFormat()) {
    case ie1g:
      if (v[0] != 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      else row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      break;
    case ie8p:
      row[x] = byte(0);
      b.SetPaletteColor(row[x], TIEColorTriple{byte(3), byte(2), byte(1)});
      break;
    case ie8g: row[x] = byte(0); break;
    case ie16g: b.SetPixel16(x, y, static_cast<uint16_t>(v[0])); break;
    case ie32f: b.SetPixelFloat(x, y, static_cast<float>(v[0])); break;
    case ieRGB48: {
      const uint16_t rgb[3] = {uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2])};
      b.SetPixel48(x, y, rgb);
      break;
    }
    default:
      for (size_t i = 0; i < v.size(); ++i) row[size_t(IEBitsPerPixel[b.PixelFormat()] / 8) * x + i] = byte(i);
  }
}

const char* Name(TIEPixelFormat f) {
  static const char* const names[] = {"ieNull", "ie1g",   "ie8p",    "ie8g",     "ie16g", "ie24RGB",
                                      "ie32f",  "ieCMYK", "ieRGB48", "ieCIELab", "ie32RGB"};
  return names[f];
}

}  // namespace

TEST(BitmapConvert, NumbersOfEachPair) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    TIEPixelFormat from;
    Channels source;  // every pixel of an 8x2 picture
    TIEPixelFormat to;
    int32_t x;  // the pixel (x, 0) looked at
    Channels expected;
    uint8_t dither = 1;
    double black = 0, white = 0;
  };
  const Case cases[] = {
      // Pure red to the grey formats.
      {ie24RGB, {0, 0, 255}, ie8g, 0, {53}},
      {ie24RGB, {0, 0, 255}, ie16g, 0, {13893}},
      {ie24RGB, {0, 0, 255}, ie32f, 0, {double(0.2126f)}},
      {ieRGB48, {65535, 0, 0}, ie8g, 0, {53}},
      {ieRGB48, {65535, 0, 0}, ie16g, 0, {13893}},  // 65535 * 212 div 1000
      {ieRGB48, {65535, 0, 0}, ie32f, 0, {double(float(0.2126 * 65535 / 256 / 255))}},
      {ie8p, {9, 10, 20, 30}, ie16g, 0, {4787}},
      {ie8p, {9, 10, 20, 30}, ie32f, 0, {double(float((0.2126 * 10 + 0.7152 * 20 + 0.0722 * 30) / 255))}},
      {ie32RGB, {30, 20, 10, 77}, ie8g, 0, {18}},
      {ie32RGB, {30, 20, 10, 77}, ie16g, 0, {4787}},
      {ieCMYK, {255, 0, 128, 255}, ie8g, 0, {63}},
      // Ordered dither: grey shr 2 (word shr 10) against B[x mod 8][y mod 8].
      {ie8g, {4}, ie1g, 0, {1}, 0},
      {ie8g, {4}, ie1g, 1, {0}, 0},
      {ie16g, {0x0C00}, ie1g, 0, {1}, 0},
      {ie16g, {0x0C00}, ie1g, 4, {0}, 0},  // B[4][0] = 3
      {ie16g, {0x0BFF}, ie1g, 4, {0}, 0},  // 0x0BFF shr 10 = 2
      {ie32f, {0.5}, ie1g, 0, {1}, 0},     // Trunc(127.5) shr 2 = 31
      {ie32f, {0.5}, ie1g, 2, {1}, 0},     // B[2][0] = 12
      {ie32f, {0.5}, ie1g, 3, {0}, 0},     // B[3][0] = 60
      {ieRGB48, {65535, 0, 0}, ie1g, 0, {1}, 0},  // 53 shr 2 = 13
      {ieRGB48, {65535, 0, 0}, ie1g, 2, {1}, 0},  // B[2][0] = 12
      {ieRGB48, {65535, 0, 0}, ie1g, 6, {0}, 0},  // B[6][0] = 15
      {ie1g, {0}, ieCIELab, 0, {0, 0, 0}},
      // Greys index a grey ramp.
      {ie16g, {0x1234}, ie8p, 0, {0x12, 0x12, 0x12, 0x12}},
      {ie32f, {0.5}, ie8p, 0, {127, 127, 127, 127}},
      {ie8g, {200}, ie8p, 0, {200, 200, 200, 200}},
      {ie1g, {1}, ie8p, 0, {1, 255, 255, 255}},
      // Reals are cut to their range.
      {ie32f, {0.5}, ie8g, 0, {127}},
      {ie32f, {2.0}, ie8g, 0, {255}},
      {ie32f, {-1.0}, ie16g, 0, {0}},
      {ie32f, {nan}, ie8g, 0, {0}},
      {ie32f, {0.5}, ie16g, 0, {32767}},
      {ie32f, {0.5}, ieRGB48, 0, {32767, 32767, 32767}},
      {ie32f, {0.25}, ie32RGB, 0, {63, 63, 63, 255}},
      // Words and bytes.
      {ie16g, {0x1234}, ie32f, 0, {double(float(0x1234 / 65535.0))}},
      {ie16g, {0x1234}, ieRGB48, 0, {0x1234, 0x1234, 0x1234}},
      {ie16g, {0x1234}, ie32RGB, 0, {0x12, 0x12, 0x12, 255}},
      {ie16g, {1500}, ie24RGB, 0, {127, 127, 127}, 1, 1000, 2000},
      {ie16g, {1500}, ie32RGB, 0, {5, 5, 5, 255}, 1, 1000, 2000},  // the high byte, whatever the range
      {ie8g, {200}, ie16g, 0, {51400}},
      {ie8g, {200}, ie32f, 0, {double(float(200 / 255.0))}},
      {ie8g, {200}, ieRGB48, 0, {51400, 51400, 51400}},
      {ie8g, {200}, ie32RGB, 0, {200, 200, 200, 255}},
      {ie1g, {1}, ie16g, 0, {65535}},
      {ie1g, {1}, ie32f, 0, {1}},
      {ie1g, {1}, ieRGB48, 0, {65535, 65535, 65535}},
      {ie1g, {0}, ie32RGB, 0, {0, 0, 0, 255}},
      {ie8p, {9, 10, 20, 30}, ieRGB48, 0, {2570, 5140, 7710}},
      {ie8p, {9, 10, 20, 30}, ie32RGB, 0, {30, 20, 10, 255}},
      {ie24RGB, {30, 20, 10}, ieRGB48, 0, {2570, 5140, 7710}},  // red word first
      {ie24RGB, {30, 20, 10}, ieCMYK, 0, {85, 170, 255, 30}},
      {ie24RGB, {30, 20, 10}, ie32RGB, 0, {30, 20, 10, 255}},
      {ieRGB48, {0x1234, 0x5678, 0x9ABC}, ie24RGB, 0, {0x9A, 0x56, 0x12}},
      {ieRGB48, {0x1234, 0x5678, 0x9ABC}, ie32RGB, 0, {0x9A, 0x56, 0x12, 255}},
      {ieCMYK, {255, 0, 128, 255}, ie32RGB, 0, {128, 0, 255, 255}},
      {ieCMYK, {255, 0, 128, 255}, ieRGB48, 0, {65535, 0, 128 * 257}},
      {ie32RGB, {30, 20, 10, 77}, ie24RGB, 0, {30, 20, 10}},
      {ie32RGB, {30, 20, 10, 77}, ieCMYK, 0, {85, 170, 255, 30}},
      {ieCIELab, {0, 0, 0}, ie8g, 0, {0}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(Name(c.from)) + " -> " + Name(c.to) + " at " + std::to_string(c.x);
    TIEBitmap b(8, 2, c.from);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 8; ++x) Write(b, x, y, c.source);
    }
    b.SetDefaultDitherMethod(c.dither);
    b.BlackValue = c.black;
    b.WhiteValue = c.white;
    ASSERT_TRUE(b.SetPixelFormat(c.to)) << what;
    ASSERT_EQ(b.PixelFormat(), c.to) << what;
    const Channels got = Read(b, c.x, 0);
    ASSERT_EQ(got.size(), c.expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-7) << what << ", channel " << i;
  }
}

TEST(BitmapConvert, GreyRowsOfEveryWidthAndWeights) {
  // Widths around the vector lengths, every remainder; the library's weights, and weights at
  // the edge of the fast division and beyond it (red 74, blue 255 sums to 65099 with 1, 1, 255).
  const int32_t saved[3] = {GrayWeightRed, GrayWeightGreen, GrayWeightBlue};
  const int32_t weights[][3] = {{21, 71, 8}, {0, 0, 171}, {1, 1, 255}, {100, 100, 100}};
  std::mt19937 random(3);
  for (const auto& w : weights) {
    GrayWeightRed = w[0];
    GrayWeightGreen = w[1];
    GrayWeightBlue = w[2];
    for (int32_t width = 1; width <= 70; ++width) {
      TIEBitmap b(width, 2, ie24RGB);
      std::vector<TIEColorTriple> colours;
      for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          colours.push_back(TIEColorTriple{uint8_t(random()), uint8_t(random()), uint8_t(random())});
          if (x == 0) colours.back() = y == 0 ? TIEColorTriple{255, 255, 255} : TIEColorTriple{255, 0, 74};
          b.SetPixel24(x, y, colours.back());
        }
      }
      ASSERT_TRUE(b.SetPixelFormat(ie8g));
      std::vector<uint8_t> greys;
      for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          const TIEColorTriple c = colours[size_t(y * width + x)];
          greys.push_back(uint8_t((c.r * w[0] + c.g * w[1] + c.b * w[2]) / 100));
          ASSERT_EQ(b.GetPixel8(x, y), greys.back()) << "width " << width << ", weight " << w[0];
        }
      }
      ASSERT_TRUE(b.SetPixelFormat(ie24RGB));
      for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          const uint8_t v = greys[size_t(y * width + x)];
          ASSERT_EQ(b.GetPixel24(x, y), (TIEColorTriple{v, v, v})) << "width " << width;
        }
      }
    }
  }
  GrayWeightRed = saved[0];
  GrayWeightGreen = saved[1];
  GrayWeightBlue = saved[2];
}

namespace {

bool IsGreyFormat(TIEPixelFormat f) { return f == ie8p || f == ie8g || f == ie16g || f == ie32f; }

// A 16x5 picture in `format` of what both formats of a pair can hold: black and white when
// one of them is ie1g, greys (0 and 255 among them) when one holds greys only, else colours
// (black, white, the primaries among them).
std::unique_ptr<TIEBitmap> Picture(TIEPixelFormat format, TIEPixelFormat other) {
  auto b = std::make_unique<TIEBitmap>(16, 5, format);
  const bool bits = format == ie1g || other == ie1g;
  const bool greys = IsGreyFormat(format) || IsGreyFormat(other);
  std::mt19937 random(7);
  if (format == ie8p) {
    for (int32_t i = 0; i < 256; ++i) b->SetPaletteColor(i, TIEColorTriple{uint8_t(i), uint8_t(i), uint8_t(i)});
  }
  const TIEColorTriple fixed[] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      const int32_t i = y * 16 + x;
      TIEColorTriple c;
      if (bits) {
        const uint8_t v = (x * 3 + y) % 5 < 2 ? 255 : 0;
        c = TIEColorTriple{v, v, v};
      } else if (greys) {
        const uint8_t v = static_cast<uint8_t>(i == 0 ? 0 : i == 1 ? 255 : random());
        c = TIEColorTriple{v, v, v};
      } else if (i < 6) {
        c = fixed[i];
      } else {
        c = TIEColorTriple{uint8_t(random()), uint8_t(random()), uint8_t(random())};
      }
      const int32_t packed = (c.r << 16) | (c.g << 8) | c.b;
      switch (format) {
        case ie1g: Write(*b, x, y, {c.g ? 1.0 : 0.0}); break;
        case ie8p: static_cast<uint8_t*>(b->GetScanLine(y))[x] = c.g; break;
        case ie8g: Write(*b, x, y, {double(c.g)}); break;
        case ie16g: Write(*b, x, y, {c.g * 257.0}); break;
        case ie32f: Write(*b, x, y, {c.g / 255.0}); break;
        case ie24RGB: Write(*b, x, y, {double(c.b), double(c.g), double(c.r)}); break;
        case ie32RGB: Write(*b, x, y, {double(c.b), double(c.g), double(c.r), 255}); break;
        case ieRGB48: Write(*b, x, y, {c.r * 257.0, c.g * 257.0, c.b * 257.0}); break;
        case ieCMYK: IERGBToCMYK(packed, static_cast<uint8_t*>(b->GetScanLine(y)) + 4 * x); break;
        case ieCIELab: RGBToCIELab(packed, static_cast<uint8_t*>(b->GetScanLine(y)) + 3 * x); break;
        default: break;
      }
      b->SetAlpha(x, y, static_cast<uint8_t>(i * 3));
    }
  }
  return b;
}

// How far a round trip through the format may move a colour: 8-bit and truncated scalings lose
// up to one level of a channel. CIE L*a*b* holds whole units of a and b, one of which moves a
// channel near 0 by up to 30 levels, so its precision is counted in its own bytes.
int32_t Distance(TIEColorTriple p, TIEColorTriple q, bool inLab) {
  if (!inLab) return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
  uint8_t a[3], b[3];
  RGBToCIELab((p.r << 16) | (p.g << 8) | p.b, a);
  RGBToCIELab((q.r << 16) | (q.g << 8) | q.b, b);
  return std::max({std::abs(a[0] - b[0]), std::abs(int8_t(a[1]) - int8_t(b[1])), std::abs(int8_t(a[2]) - int8_t(b[2]))});
}

}  // namespace

TEST(BitmapConvert, EveryPairRoundTripsKeepingAlpha) {
  int pairs = 0;
  for (int from = ie1g; from < IEPixelFormatCount; ++from) {
    for (int to = ie1g; to < IEPixelFormatCount; ++to) {
      const auto f = static_cast<TIEPixelFormat>(from), t = static_cast<TIEPixelFormat>(to);
      if (f == t) continue;
      const std::string what = std::string(Name(f)) + " -> " + Name(t) + " -> " + Name(f);
      auto b = Picture(f, t);
      auto original = Picture(f, t);
      // Every pair converts; colours reach ie8p through the quantizer, which keeps the at most
      // 80 colours of the picture exactly.
      ASSERT_TRUE(b->SetPixelFormat(t)) << what;
      ASSERT_EQ(b->PixelFormat(), t) << what;
      ASSERT_TRUE(b->SetPixelFormat(f)) << what;
      ++pairs;
      const bool inLab = f == ieCIELab || t == ieCIELab;
      int32_t worst = 0;
      for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
          worst = std::max(worst, Distance(original->GetPixelAsRGB(x, y), b->GetPixelAsRGB(x, y), inLab));
          ASSERT_EQ(b->GetAlpha(x, y), original->GetAlpha(x, y)) << what << " at " << x << ", " << y;
        }
      }
      // ieCIELab to and from ieCMYK passes two lossy steps (ie24RGB to ieCMYK and back loses a level).
      const bool twice = (f == ieCIELab && t == ieCMYK) || (f == ieCMYK && t == ieCIELab);
      EXPECT_LE(worst, f == ie1g || t == ie1g ? 0 : twice ? 2 : 1) << what;
    }
  }
  EXPECT_EQ(pairs, 10 * 9);
}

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

TEST(CIELab, ColourSweepMatchesTheCIEFormulas) {
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  // Every colour of a sweep with its L*a*b* bytes; python gives L*, a*, b* of the colour and the
  // sRGB colour (0..1) of the bytes, from the CIE and sRGB definitions (D65 white).
  std::vector<int32_t> colours;
  for (int r = 0; r < 256; r += 15) {
    for (int g = 0; g < 256; g += 15) {
      for (int b = 0; b < 256; b += 15) colours.push_back((r << 16) | (g << 8) | b);
    }
  }
  std::vector<std::array<uint8_t, 3>> labs(colours.size());
  {
    std::ofstream in(dir.file("in.txt"));
    for (size_t i = 0; i < colours.size(); ++i) {
      RGBToCIELab(colours[i], labs[i].data());
      in << (colours[i] >> 16) << ' ' << ((colours[i] >> 8) & 255) << ' ' << (colours[i] & 255) << ' '
         << int(labs[i][0]) << ' ' << int(int8_t(labs[i][1])) << ' ' << int(int8_t(labs[i][2])) << '\n';
    }
  }
  std::ofstream(dir.file("cie.py")) <<
      "import sys\n"
      "M=[[0.4124564,0.3575761,0.1804375],[0.2126729,0.7151522,0.0721750],[0.0193339,0.1191920,0.9503041]]\n"
      "def inverse(m):\n"
      "  (a,b,c),(d,e,f),(g,h,i)=m\n"
      "  det=a*(e*i-f*h)-b*(d*i-f*g)+c*(d*h-e*g)\n"
      "  return [[(e*i-f*h)/det,(c*h-b*i)/det,(b*f-c*e)/det],[(f*g-d*i)/det,(a*i-c*g)/det,(c*d-a*f)/det],"
      "[(d*h-e*g)/det,(b*g-a*h)/det,(a*e-b*d)/det]]\n"
      "N=inverse(M)\n"
      "W=(0.95047,1.0,1.08883)\n"
      "E,K=216/24389,24389/27\n"
      "def lin(c): return c/12.92 if c<=0.04045 else ((c+0.055)/1.055)**2.4\n"
      "def enc(c): return 12.92*c if c<=0.0031308 else 1.055*c**(1/2.4)-0.055\n"
      "def f(t): return t**(1/3) if t>E else (K*t+16)/116\n"
      "def finv(t): return t**3 if t**3>E else (116*t-16)/K\n"
      "out=open(sys.argv[2],'w')\n"
      "for line in open(sys.argv[1]):\n"
      "  r,g,b,L,A,B=map(int,line.split())\n"
      "  c=[lin(v/255) for v in (r,g,b)]\n"
      "  X,Y,Z=(sum(M[k][j]*c[j] for j in range(3))/W[k] for k in range(3))\n"
      "  lab=(116*f(Y)-16,500*(f(X)-f(Y)),200*(f(Y)-f(Z)))\n"
      "  l=L*100/255\n"
      "  fy=(l+16)/116\n"
      "  xyz=(finv(fy+A/500)*W[0],(fy**3 if l>K*E else l/K),finv(fy-B/200)*W[2])\n"
      "  rgb=[enc(sum(N[k][j]*xyz[j] for j in range(3))) for k in range(3)]\n"
      "  out.write(' '.join(repr(v) for v in (*lab,*rgb))+'\\n')\n";
  std::string output;
  ASSERT_EQ(pelutest::RunCommand("python3 '" + dir.file("cie.py") + "' '" + dir.file("in.txt") + "' '" +
                                     dir.file("out.txt") + "'",
                                 &output),
            0)
      << output;
  std::ifstream out(dir.file("out.txt"));
  for (size_t i = 0; i < colours.size(); ++i) {
    double L, a, b, rgb[3];
    ASSERT_TRUE(out >> L >> a >> b >> rgb[0] >> rgb[1] >> rgb[2]) << i;
    const std::string what = "colour " + IntToHexAnsi(colours[i], 6);
    // The bytes: L rounded at 255/100 per unit, a and b cut toward zero. The two sets of
    // constants (matrix digits, the 0.03928 and 0.008856 thresholds) differ by under 0.1.
    EXPECT_NEAR(labs[i][0], L * 2.55, 0.6) << what;
    EXPECT_NEAR(int8_t(labs[i][1]), std::trunc(a), 1.0) << what;
    EXPECT_NEAR(int8_t(labs[i][2]), std::trunc(b), 1.0) << what;
    EXPECT_LT(std::abs(int8_t(labs[i][1]) - a), 1.1) << what;
    EXPECT_LT(std::abs(int8_t(labs[i][2]) - b), 1.1) << what;
    // And back: each channel rounded, out-of-gamut values clamped. The inverse matrix to four
    // digits (3.2406 ...) is off the exact inverse by up to 2e-4, which the steep start of the
    // sRGB curve (12.92) turns into up to 0.8 of a level.
    const TIEColorTriple back = CIELabToRGB(labs[i].data());
    const uint8_t got[3] = {back.r, back.g, back.b};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(got[k], std::clamp(rgb[k] * 255, 0.0, 255.0), 1.0) << what << ", channel " << k;
    }
  }
}

TEST(ColourSpaces, YCbCrToRGB) {
  struct Case {
    int32_t y, cb, cr;
    TIEColorTriple rgb;  // blue, green, red
  };
  const Case cases[] = {
      {128, 128, 128, {128, 128, 128}},
      {100, 100, 200, {50, 58, 200}},   // red 200.944, green 58.218, blue 50.384: cut, not rounded
      {76, 85, 255, {0, 0, 254}},       // blue -0.196 and green 0.102 cut to 0
      {255, 255, 255, {255, 120, 255}}, // red and blue clamped
      {0, 0, 0, {0, 135, 0}},           // green 44.05 + 91.41
  };
  for (const Case& c : cases) {
    EXPECT_EQ(YCbCrToRGB(c.y, c.cb, c.cr), c.rgb) << c.y << " " << c.cb << " " << c.cr;
  }
}

TEST(ColourSpaces, GrayscaleTest) {
  TIEBitmap p(4, 2, ie8p);
  for (int32_t i = 0; i < 256; ++i) p.SetPaletteColor(i, TIEColorTriple{uint8_t(i), uint8_t(i), uint8_t(i)});
  EXPECT_TRUE(IsGrayscaleBitmap(&p));
  p.SetPaletteColor(255, TIEColorTriple{255, 255, 254});  // an entry no pixel uses still counts
  EXPECT_FALSE(IsGrayscaleBitmap(&p));

  struct Case {
    TIEPixelFormat format;
    Channels colour;  // written at (3, 1) over a grey picture
    bool grey;
  };
  const Case cases[] = {
      {ie24RGB, {7, 7, 7}, true},           {ie24RGB, {7, 7, 8}, false},
      {ie32RGB, {7, 7, 7, 0}, true},        {ie32RGB, {7, 8, 7, 7}, false},
      {ieRGB48, {300, 300, 300}, true},     {ieRGB48, {300, 300, 301}, false},
      {ieCMYK, {255, 0, 0, 255}, true},     {ie8g, {7}, true},
      {ieCIELab, {128, 50, 50}, true},
  };
  for (const Case& c : cases) {
    TIEBitmap b(4, 2, c.format);
    b.Fill(c.format == ie8g ? 90 : clGray);
    Write(b, 3, 1, c.colour);
    EXPECT_EQ(IsGrayscaleBitmap(&b), c.grey) << Name(c.format) << " " << c.colour[0];
  }
  // A file-held picture is read, not written back, by the test.
  TIEBitmap f;
  f.MinFileSize = 0;
  ASSERT_TRUE(f.Allocate(4, 3, ie24RGB));
  f.Fill(clGray);
  EXPECT_TRUE(IsGrayscaleBitmap(&f));
  f.SetPixel24(3, 2, TIEColorTriple{1, 2, 3});
  EXPECT_FALSE(IsGrayscaleBitmap(&f));
  EXPECT_EQ(f.GetPixel24(3, 2), (TIEColorTriple{1, 2, 3}));
}
