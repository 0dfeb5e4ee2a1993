// Resampling against independent references: the kernels against ImageMagick's own tables, an
// impulse through the kernel resampler, whole pictures against ImageMagick and Pillow with the
// geometry lined up, and the exact small cases of the engines as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_component.h"
#include "platform/rtl/Exceptions.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

namespace {

void WritePpm(TIEBitmap* b, const std::string& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << b->Width() << " " << b->Height() << "\n255\n";
  for (int32_t y = 0; y < b->Height(); ++y) {
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TIEColorTriple t = b->GetPixel24(x, y);
      const char rgb[3] = {static_cast<char>(t.r), static_cast<char>(t.g), static_cast<char>(t.b)};
      out.write(rgb, 3);
    }
  }
}

std::unique_ptr<TIEBitmap> ReadPpm(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int32_t w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maxval, 255);
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      unsigned char rgb[3];
      in.read(reinterpret_cast<char*>(rgb), 3);
      b->SetPixel24(x, y, MakeColorTriple(rgb[0], rgb[1], rgb[2]));
    }
  }
  EXPECT_TRUE(in.good()) << file;
  return b;
}

// A smooth picture with some detail: what photographs look like to a resampler.
std::unique_ptr<TIEBitmap> Smooth(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const auto v = [&](double fx, double fy, double ph) {
        return static_cast<uint8_t>(std::lround(127.5 + 110 * std::sin(x * fx + y * fy + ph)));
      };
      b->SetPixel24(x, y, MakeColorTriple(v(0.11, 0.05, 0), v(-0.07, 0.13, 1), v(0.19, 0.17, 2)));
    }
  }
  return b;
}

// The source padded by p pixels on each side the way the kernel resampler mirrors its indexes:
// -j on the left, 2W - 1 - j on the right.
std::unique_ptr<TIEBitmap> MirrorPadded(TIEBitmap* s, int32_t p) {
  const int32_t W = s->Width(), H = s->Height();
  auto mirror = [](int32_t j, int32_t n) { return j < 0 ? -j : j >= n ? 2 * n - 1 - j : j; };
  auto b = std::make_unique<TIEBitmap>(W + 2 * p, H + 2 * p, ie24RGB);
  for (int32_t y = 0; y < H + 2 * p; ++y) {
    for (int32_t x = 0; x < W + 2 * p; ++x) b->SetPixel24(x, y, s->GetPixel24(mirror(x - p, W), mirror(y - p, H)));
  }
  return b;
}

struct Stats {
  int32_t maxDiff = 0;
  double mean = 0, signedMean = 0;
};

// Ours against the reference's pixels from (ox, oy) on.
Stats Compare(TIEBitmap* ours, TIEBitmap* ref, int32_t ox, int32_t oy) {
  Stats s;
  int64_t n = 0, sum = 0, signedSum = 0;
  for (int32_t y = 0; y < ours->Height(); ++y) {
    for (int32_t x = 0; x < ours->Width(); ++x) {
      const TIEColorTriple a = ours->GetPixel24(x, y), b = ref->GetPixel24(x + ox, y + oy);
      for (const int d : {a.r - b.r, a.g - b.g, a.b - b.b}) {
        s.maxDiff = std::max(s.maxDiff, std::abs(d));
        sum += std::abs(d);
        signedSum += d;
        ++n;
      }
    }
  }
  s.mean = static_cast<double>(sum) / static_cast<double>(n);
  s.signedMean = static_cast<double>(signedSum) / static_cast<double>(n);
  return s;
}

std::unique_ptr<TIEBitmap> Resampled(TIEBitmap* s, int32_t w, int32_t h, TResampleFilter f) {
  auto d = std::make_unique<TIEBitmap>(w, h, s->GetPixelFormat());
  ResampleBitmap(s, d.get(), f, nullptr);
  return d;
}

struct NamedFilter {
  TResampleFilter filter;
  const char* magick;
};
const NamedFilter SmoothKernels[] = {{rfLanczos3, "Lanczos"}, {rfMitchell, "Mitchell"}, {rfHermite, "Hermite"},
                                     {rfBell, "Quadratic"},   {rfBSpline, "Spline"},    {rfTriangle, "Triangle"}};

// Both passes truncate their division, which puts us about half a level below a rounding
// reference per pass. Where a third of the columns and rows fall on source pixels with weight 256
// alone (interpolating kernels enlarging by 3) those are exact and the bias is smaller.
struct Bias {
  double mean, lowest;
};
Bias ExpectedBias(TResampleFilter filter, bool enlarging) {
  const bool interpolating = filter == rfLanczos3 || filter == rfHermite || filter == rfTriangle;
  if (enlarging && interpolating) return {0.7, -0.8};
  return {1.05, -1.05};
}

// python3 with PIL: the system's interpreter first (a user's own may lack it).
std::string PillowPython() {
  for (const char* p : {"/usr/bin/python3", "python3"}) {
    if (pelutest::RunCommand(std::string(p) + " -c 'import PIL.Image'") == 0) return p;
  }
  return {};
}

}  // namespace

TEST(RoradIrProcResample, KernelsMatchImageMagicksTables) {
  PELU_REQUIRE_TOOL("convert");
  for (const auto& [filter, name] : SmoothKernels) {
    std::string out;
    ASSERT_EQ(pelutest::RunCommand(std::string("convert xc: -define filter:verbose=1 -filter ") + name +
                                       " -resize 2x2 null:",
                                   &out),
              0)
        << out;
    std::istringstream lines(out);
    std::string line;
    int32_t checked = 0;
    const TResampleKernel k = ResampleFilterKernel(filter);
    while (std::getline(lines, line)) {
      if (line.empty() || line[0] == '#') continue;
      double x = 0, value = 0;
      if (!(std::istringstream(line) >> x >> value)) continue;
      EXPECT_NEAR(k.Kernel(x), value, 1e-5) << name << " at " << x;
      EXPECT_NEAR(k.Kernel(-x), value, 1e-5) << name << " at " << -x;
      ++checked;
    }
    EXPECT_GT(checked, 100) << name;
    EXPECT_GE(k.Support, 1.0);
  }
}

TEST(RoradIrProcResample, ImpulseFollowsTheKernel) {
  // 9 x 2 grey with column 4 white, to 65 x 2: centres x / 8, so every eighth column sits on a
  // source pixel.
  TIEBitmap s(9, 2, ie24RGB);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 9; ++x) s.SetPixel24(x, y, x == 4 ? MakeColorTriple(255, 255, 255) : MakeColorTriple(128, 128, 128));
  }
  for (const auto& [filter, name] : SmoothKernels) {
    const auto d = Resampled(&s, 65, 2, filter);
    const TResampleKernel k = ResampleFilterKernel(filter);
    for (int32_t x = 0; x < 65; ++x) {
      const double c = x / 8.0;
      double sum = 0;
      for (int32_t j = static_cast<int32_t>(std::floor(c - k.Support)); j <= std::ceil(c + k.Support); ++j) sum += k.Kernel(c - j);
      const double expected = 128 + 127 * k.Kernel(c - 4) / sum;
      EXPECT_NEAR(d->GetPixel24(x, 1).g, expected, 2) << name << " at " << x;
    }
  }
}

TEST(RoradIrProcResample, WholePicturesMatchImageMagickAtThreeTimes) {
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  const auto source = Smooth(40, 31);
  for (const auto& [filter, name] : SmoothKernels) {
    // Enlarging: our centre i / 3 lies at ImageMagick's column i + 3p + 1 of the padded source.
    {
      const int32_t p = 4;
      const auto padded = MirrorPadded(source.get(), p);
      WritePpm(padded.get(), dir.file("up.ppm"));
      std::string out;
      ASSERT_EQ(pelutest::RunCommand("convert '" + dir.file("up.ppm") + "' -filter " + name + " -resize 300% '" +
                                         dir.file("up-out.ppm") + "'",
                                     &out),
                0)
          << out;
      const auto ref = ReadPpm(dir.file("up-out.ppm"));
      const auto ours = Resampled(source.get(), 3 * 40 - 2, 3 * 31 - 2, filter);
      const Stats s = Compare(ours.get(), ref.get(), 3 * p + 1, 3 * p + 1);
      const Bias b = ExpectedBias(filter, true);
      EXPECT_LE(s.maxDiff, 2) << name << " up";
      EXPECT_LE(s.mean, b.mean) << name << " up";
      EXPECT_GE(s.signedMean, b.lowest) << name << " up";
      EXPECT_LE(s.signedMean, 0) << name << " up";
    }
    // Shrinking 3w - 2 to w: our centre 3i lies at ImageMagick's 3i' + 1 with p = 10, i' = i + 3.
    {
      const auto big = Smooth(3 * 25 - 2, 3 * 19 - 2);
      const int32_t p = 10;
      const auto padded = MirrorPadded(big.get(), p);
      WritePpm(padded.get(), dir.file("down.ppm"));
      std::string out;
      ASSERT_EQ(pelutest::RunCommand("convert '" + dir.file("down.ppm") + "' -filter " + name + " -resize " +
                                         std::to_string(padded->Width() / 3) + "x" + std::to_string(padded->Height() / 3) +
                                         "! '" + dir.file("down-out.ppm") + "'",
                                     &out),
                0)
          << out;
      const auto ref = ReadPpm(dir.file("down-out.ppm"));
      const auto ours = Resampled(big.get(), 25, 19, filter);
      const Stats s = Compare(ours.get(), ref.get(), 3, 3);
      const Bias b = ExpectedBias(filter, false);
      EXPECT_LE(s.maxDiff, 2) << name << " down";
      EXPECT_LE(s.mean, b.mean) << name << " down";
      EXPECT_GE(s.signedMean, b.lowest) << name << " down";
      EXPECT_LE(s.signedMean, 0) << name << " down";
    }
  }
}

TEST(RoradIrProcResample, OtherFactorsMatchPillowWithAFractionalBox) {
  const std::string python = PillowPython();
  if (python.empty()) GTEST_SKIP() << "python3-pil not installed";
  pelutest::TempDir dir;
  struct Case {
    int32_t W, H, w, h;
  };
  const Case cases[] = {{101, 77, 37, 29}, {37, 29, 101, 77}, {64, 48, 23, 101}};
  for (const auto& [filter, pil] : {std::pair{rfLanczos3, "LANCZOS"}, std::pair{rfTriangle, "BILINEAR"}}) {
    for (const Case& c : cases) {
      const auto source = Smooth(c.W, c.H);
      const int32_t p = 12;
      const auto padded = MirrorPadded(source.get(), p);
      WritePpm(padded.get(), dir.file("in.ppm"));
      // Pillow samples output i at box0 + (i + 0.5) x scale - 0.5; ours at i x (W - 1) / (w - 1).
      const double sx = (c.W - 1.0) / (c.w - 1), sy = (c.H - 1.0) / (c.h - 1);
      const double x0 = p + 0.5 - 0.5 * sx, y0 = p + 0.5 - 0.5 * sy;
      std::ostringstream script;
      script.precision(17);
      script << "from PIL import Image\n"
             << "im = Image.open('" << dir.file("in.ppm") << "')\n"
             << "im.resize((" << c.w << ", " << c.h << "), Image." << pil << ", box=(" << x0 << ", " << y0 << ", "
             << x0 + c.w * sx << ", " << y0 + c.h * sy << ")).save('" << dir.file("out.ppm") << "')\n";
      std::ofstream(dir.file("run.py")) << script.str();
      std::string out;
      ASSERT_EQ(pelutest::RunCommand(python + " '" + dir.file("run.py") + "'", &out), 0) << out;
      const auto ref = ReadPpm(dir.file("out.ppm"));
      const auto ours = Resampled(source.get(), c.w, c.h, filter);
      const Stats s = Compare(ours.get(), ref.get(), 0, 0);
      // Pillow rounds where we truncate twice: one more at most, about one lower on average.
      EXPECT_LE(s.maxDiff, 3) << pil << " " << c.W << " to " << c.w;
      EXPECT_LE(s.mean, 1.05) << pil << " " << c.W << " to " << c.w;
      EXPECT_GE(s.signedMean, -1.05) << pil << " " << c.W << " to " << c.w;
      EXPECT_LE(s.signedMean, 0) << pil << " " << c.W << " to " << c.w;
    }
  }
}

namespace {

// A picture of millions of rows shrunk with a wide kernel would need a horizontal pass of
// gigabytes: the work buffers are sized in 64 bits and refused with EOutOfMemory before they are
// asked for, and the destination keeps what it had.
TEST(RoradIrProcResample, WorkBuffersBeyondTheLimitRaiseOutOfMemory) {
  TIEBitmap tall(1, 4000000, ie8g);
  tall.Fill(0);
  TIEBitmap small(1024, 1024, ie8g);
  small.Fill(0x808080);
  TRoradIrProc proc(nullptr);
  proc.AttachBitmap(&tall);
  try {
    ResampleBitmap(&tall, &small, rfLanczos3, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const EOutOfMemory& e) {
    EXPECT_NE(e.Message().find("4096000000"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(small.GetPixel8(5, 5), 0x80);
  EXPECT_THROW(proc.Resample(1024, 1024, rfLanczos3), EOutOfMemory);
  EXPECT_EQ(tall.Height(), 4000000);
}

}  // namespace
