// Rotation with bilinear and cubic sampling: bilinear against ImageMagick's distortion, numbers
// worked by hand on small pictures, the cubic clamp beside a hard edge, tiny and file-held
// pictures, and the same bytes from the plain loop and the faster form at every instruction set
// and thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_resample_private.h"

namespace {

using pelutest::MakeRandomImage;
using resample::VectorLevel;

// Bytes per pixel as the helpers here treat it: 3 for ie24RGB, 1 for anything else, so they only
// suit ie24RGB and ie8g pictures.
int32_t Channels(TIEBitmap* b) { return b->GetPixelFormat() == ie24RGB ? 3 : 1; }

// The used bytes of every row.
std::vector<uint8_t> Bytes(TIEBitmap* b) {
  std::vector<uint8_t> all;
  // Only width × channels bytes of each row are kept, never the row padding, so bitmaps whose rows
  // are laid out differently (in memory or in a file) can still compare equal.
  const size_t used = static_cast<size_t>(b->Width()) * Channels(b);
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
    all.insert(all.end(), row, row + used);
  }
  // Called after the loop, once every row has been read through GetScanLine.
  b->UnmapRows();
  return all;
}

uint8_t At(TIEBitmap* b, int32_t x, int32_t y, int32_t c = 0) {
  // Channel c of pixel x sits at byte x × channels + c; for ie24RGB, c = 0 is the first byte in
  // memory, which the PNM helpers below treat as blue.
  return static_cast<const uint8_t*>(b->GetScanLine(y))[x * Channels(b) + c];
}

// A picture whose rows hold `value(x, y)` in every channel.
template <typename F>
std::unique_ptr<TIEBitmap> Picture(TIEPixelFormat format, int32_t w, int32_t h, F value) {
  auto b = std::make_unique<TIEBitmap>(w, h, format);
  // Each channel gets value + 7 × c, cast to a byte (so it wraps past 255). For example, value 60
  // gives channels 60, 67 and 74, and a mix-up between channels shows in the results.
  const int32_t n = format == ie24RGB ? 3 : 1;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t c = 0; c < n; ++c) row[x * n + c] = static_cast<uint8_t>(value(x, y) + 7 * c);
    }
  }
  return b;
}

// The source is copied with Assign first, so the caller's picture stays as it is. ie24RGB goes to
// RotateInterpolated; any other format goes to the one-byte rotation, which gets only the low byte
// of the background (0x5A5A5A gives 0x5A).
std::unique_ptr<TIEBitmap> Turned(TIEBitmap* source, int32_t mode, double angle, TColor background = 0) {
  auto b = std::make_unique<TIEBitmap>();
  b->Assign(source);
  if (b->GetPixelFormat() == ie24RGB) {
    RotateInterpolated(b.get(), background, mode, nullptr, angle);
  } else {
    RotateGray8Interpolated(b.get(), static_cast<uint8_t>(background), mode, angle);
  }
  return b;
}

// P6 (ie24RGB) and P5 (ie8g) files for ImageMagick.
void WritePnm(TIEBitmap* b, const std::string& file) {
  std::ofstream out(file, std::ios::binary);
  const bool rgb = b->GetPixelFormat() == ie24RGB;
  // The header is the magic, then width and height, then maxval 255; the binary pixels follow
  // directly.
  out << (rgb ? "P6" : "P5") << "\n" << b->Width() << " " << b->Height() << "\n255\n";
  for (int32_t y = 0; y < b->Height(); ++y) {
    for (int32_t x = 0; x < b->Width(); ++x) {
      if (rgb) {
        // Memory holds channels 0, 1, 2, and P6 wants red first, so channel 2 is written first;
        // ReadPnm reverses this the same way.
        const char p[3] = {static_cast<char>(At(b, x, y, 2)), static_cast<char>(At(b, x, y, 1)),
                           static_cast<char>(At(b, x, y, 0))};
        out.write(p, 3);
      } else {
        out.put(static_cast<char>(At(b, x, y)));
      }
    }
  }
}

std::unique_ptr<TIEBitmap> ReadPnm(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int32_t w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // Takes the single whitespace byte after maxval, so the first pixel byte is not lost to the
  // header.
  in.get();
  // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE((magic == "P6" || magic == "P5") && maxval == 255) << magic << " " << maxval;
  const bool rgb = magic == "P6";
  auto b = std::make_unique<TIEBitmap>(w, h, rgb ? ie24RGB : ie8g);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      if (rgb) {
        char p[3];
        in.read(p, 3);
        row[3 * x] = static_cast<uint8_t>(p[2]);
        row[3 * x + 1] = static_cast<uint8_t>(p[1]);
        row[3 * x + 2] = static_cast<uint8_t>(p[0]);
      } else {
        row[x] = static_cast<uint8_t>(in.get());
      }
    }
  }
  // Fails if the file ended before every row was read.
  EXPECT_TRUE(in.good()) << file;
  return b;
}

// Scoped settings: the constructor sets the highest vector level and keeps the old one, then sets
// the thread count through the environment. The destructor puts the level back and unsets the
// variable; it does not restore any earlier value of it.
class Settings {
 public:
  Settings(VectorLevel level, const char* threads) : old_(resample::SetVectorCeiling(level)) {
    setenv("PELU_RESAMPLE_THREADS", threads, 1);
  }
  ~Settings() {
    resample::SetVectorCeiling(old_);
    unsetenv("PELU_RESAMPLE_THREADS");
  }

 private:
  VectorLevel old_;
};

}  // namespace

TEST(RoradIrProcRotateSampled, BilinearAgreesWithImageMagick) {
  PELU_REQUIRE_TOOL("convert");
  // ImageMagick turns about the same centre; its output grid coincides with ours when the size
  // differences are even. It rounds where we truncate: within 1.
  int compared = 0;
  for (TIEPixelFormat format : {ie24RGB, ie8g}) {
    for (const auto& [w, h] : {std::pair{31, 23}, std::pair{40, 17}, std::pair{25, 25}}) {
      for (double angle : {17.0, -30.0, 45.0, 123.5, 200.0, -71.25}) {
        auto source = MakeRandomImage(format, w, h, 11);
        const TColor background = format == ie24RGB ? 0x3C82D2 : 0x5A5A5A;
        auto ours = Turned(source.get(), 1, angle, background);
        const int32_t rw = ours->Width(), rh = ours->Height();
        // An odd size difference would put the two output grids half a pixel apart, so those cases
        // are skipped and not counted.
        if ((w - rw) % 2 != 0 || (h - rh) % 2 != 0) continue;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(angle));
        pelutest::TempDir dir;
        const std::string ext = format == ie24RGB ? ".ppm" : ".pgm";
        WritePnm(source.get(), dir.file("in" + ext));
        char geometry[64];
        // Width x height, then the signed offset of the viewport. For example, a 31 x 23 source on
        // a 37 x 31 canvas gives "37x31-3-4", which centres the viewport on the source.
        std::snprintf(geometry, sizeof geometry, "%dx%d%+d%+d", rw, rh, (w - rw) / 2, (h - rh) / 2);
        const std::string bg = format == ie24RGB ? "'rgb(210,130,60)'" : "'rgb(90,90,90)'";
        std::string output;
        // The angle is negated because ImageMagick's SRT distortion turns the other way. A point
        // filter with bilinear interpolation samples like mode 1, and pixels outside the picture
        // take the background.
        const int rc = pelutest::RunCommand(
            "convert '" + dir.file("in" + ext) + "' -background " + bg +
                " -virtual-pixel background -filter point -interpolate bilinear -define distort:viewport=" +
                geometry + " -distort SRT " + std::to_string(-angle) + " '" + dir.file("out" + ext) + "'",
            &output);
        ASSERT_EQ(rc, 0) << output;
        auto theirs = ReadPnm(dir.file("out" + ext));
        ASSERT_EQ(theirs->Width(), rw);
        ASSERT_EQ(theirs->Height(), rh);
        int worst = 0;
        // A 4-pixel border is left out, where samples reach past the picture and the two blend the
        // background differently.
        for (int32_t y = 4; y < rh - 4; ++y) {
          for (int32_t x = 4; x < rw - 4; ++x) {
            for (int32_t c = 0; c < Channels(ours.get()); ++c) {
              worst = std::max(worst, std::abs(At(ours.get(), x, y, c) - At(theirs.get(), x, y, c)));
            }
          }
        }
        EXPECT_LE(worst, 1);
        ++compared;
      }
    }
  }
  // Makes sure the size-parity check did not skip nearly every case.
  EXPECT_GE(compared, 6);
}

TEST(RoradIrProcRotateSampled, SmallPicturesWorkedByHand) {
  // Without turning, the canvas is one pixel narrower and lower and samples between the pixels.
  auto ramp = Picture(ie8g, 3, 2, [](int32_t x, int32_t y) { return 100 * x + 50 * y; });
  auto bilinear = Turned(ramp.get(), 1, 0);
  ASSERT_EQ(bilinear->Width(), 2);
  ASSERT_EQ(bilinear->Height(), 1);
  EXPECT_EQ(At(bilinear.get(), 0, 0), 75);   // (0 + 100 + 50 + 150) / 4
  EXPECT_EQ(At(bilinear.get(), 1, 0), 175);  // (100 + 200 + 150 + 250) / 4

  // Cubic at half-way: -1/8, 5/8, 5/8, -1/8 of 0, 60, 120, 240 is 82.5, truncated.
  auto row = Picture(ie24RGB, 4, 4, [](int32_t x, int32_t) { return x == 3 ? 240 : 60 * x; });
  // Mode 2 on 4 × 4 gives 3 × 3. At (1, 1) the taps cover 0, 60, 120, 240: 0 + 37.5 + 75 − 30 =
  // 82.5, stored as 82. Bilinear mixes only 60 and 120, giving 90.
  auto cubic = Turned(row.get(), 2, 0);
  ASSERT_EQ(cubic->Width(), 3);
  ASSERT_EQ(cubic->Height(), 3);
  EXPECT_EQ(At(cubic.get(), 1, 1, 0), 82);
  auto linear = Turned(row.get(), 1, 0);
  EXPECT_EQ(At(linear.get(), 1, 1, 0), 90);
  // Channel 2 is 14 higher in every pixel (74 and 134), so its average is 104.
  EXPECT_EQ(At(linear.get(), 1, 1, 2), 104);

  // A single pixel keeps one pixel: the sample falls on it.
  auto dot = Picture(ie8g, 1, 1, [](int32_t, int32_t) { return 200; });
  for (double angle : {0.0, 1.0, 30.0}) {
    for (int32_t mode : {1, 2}) {
      auto one = Turned(dot.get(), mode, angle, 9);
      ASSERT_GE(one->Width(), 1);
      ASSERT_GE(one->Height(), 1);
    }
  }
  EXPECT_EQ(At(Turned(dot.get(), 1, 0, 9).get(), 0, 0), 200);

  // Any other mode gives the canvas in the background, never unwritten memory.
  auto blank = Turned(ramp.get(), 3, 30, 0x0A141E);
  ASSERT_FALSE(blank->IsEmpty());
  auto colour = Picture(ie24RGB, 9, 5, [](int32_t x, int32_t y) { return x * y; });
  auto canvas = Turned(colour.get(), 0, 30, 0x0A141E);
  for (int32_t y = 0; y < canvas->Height(); ++y) {
    for (int32_t x = 0; x < canvas->Width(); ++x) {
      ASSERT_EQ(canvas->GetPixel24(x, y), (TIEColorTriple{0x0A, 0x14, 0x1E})) << x << "," << y;
    }
  }
}

TEST(RoradIrProcRotateSampled, CubicStaysInRangeAndAgreesWithBilinearOnSmoothPictures) {
  // A uniform picture stays uniform inside, whatever the angle.
  auto flat = Picture(ie24RGB, 30, 20, [](int32_t, int32_t) { return 173; });
  for (double angle : {13.0, 45.0, -100.5}) {
    // The background is given as the same colour as the picture (173, 180, 187 from the +7 per
    // channel), so even the corners and the blended edges must match exactly.
    auto t = Turned(flat.get(), 2, angle, 187 + (180 << 8) + (173 << 16));
    for (int32_t y = 0; y < t->Height(); ++y) {
      for (int32_t x = 0; x < t->Width(); ++x) ASSERT_EQ(t->GetPixel24(x, y), (TIEColorTriple{173, 180, 187}));
    }
  }

  // Beside a black/white edge the undershoot is clamped to black: wherever bilinear sampling
  // sees only black, so does cubic. (Where the edge meets the picture's border, an undershoot
  // row weighted negatively comes out a level or two above black: that is the convolution.)
  auto edge = Picture(ie8g, 24, 24, [](int32_t x, int32_t) { return x < 12 ? 0 : 255; });
  for (double angle : {10.0, 33.0, -57.0}) {
    auto b = Turned(edge.get(), 1, angle), c = Turned(edge.get(), 2, angle);
    ASSERT_EQ(b->Width(), c->Width());
    int blackSeen = 0;
    for (int32_t y = 0; y < b->Height(); ++y) {
      for (int32_t x = 0; x < b->Width(); ++x) {
        // Only pixels that bilinear sampling makes exactly black are checked against cubic.
        if (At(b.get(), x, y) != 0) continue;
        ++blackSeen;
        ASSERT_LE(At(c.get(), x, y), 2) << x << "," << y << " at " << angle;
      }
    }
    // Guards against an angle where almost no pixel would be tested.
    EXPECT_GT(blackSeen, 100);
  }

  // On a smooth gradient, away from the picture's edges, the two agree within a few levels.
  const int32_t w = 40, h = 30;
  auto gradient = Picture(ie8g, w, h, [](int32_t x, int32_t y) { return 3 * x + 2 * y + 20; });
  for (double angle : {21.0, -64.5}) {
    auto b = Turned(gradient.get(), 1, angle), c = Turned(gradient.get(), 2, angle);
    // Each canvas pixel is mapped back to source coordinates by turning about both centres. Pixels
    // within 3 of the source's edges are skipped, where cubic's four taps reach past the picture.
    const double th = angle * 3.14159265358979323846 / 180;
    const double cdx = (b->Width() - 1) / 2.0, cdy = (b->Height() - 1) / 2.0;
    int compared = 0;
    for (int32_t y = 0; y < b->Height(); ++y) {
      for (int32_t x = 0; x < b->Width(); ++x) {
        const double sx = (w - 1) / 2.0 + (x - cdx) * std::cos(th) - (y - cdy) * std::sin(th);
        const double sy = (h - 1) / 2.0 + (x - cdx) * std::sin(th) + (y - cdy) * std::cos(th);
        if (sx < 3 || sy < 3 || sx > w - 4 || sy > h - 4) continue;
        ++compared;
        ASSERT_NEAR(At(b.get(), x, y), At(c.get(), x, y), 2) << x << "," << y;
      }
    }
    EXPECT_GT(compared, 300);
  }
}

TEST(RoradIrProcRotateSampled, TinyAndFileHeldPictures) {
  for (TIEPixelFormat format : {ie24RGB, ie8g}) {
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 3}, std::pair{3, 3}, std::pair{2, 5}}) {
      // Steps of 23.25 from −359.5 give 31 angles, none of them a multiple of 90.
      for (double angle = -359.5; angle < 360; angle += 23.25) {
        for (int32_t mode : {1, 2}) {
          auto source = MakeRandomImage(format, w, h, 3);
          auto t = Turned(source.get(), mode, angle, 0x102030);
          EXPECT_GE(t->Width(), 1);
          EXPECT_GE(t->Height(), 1);
        }
      }
    }
    // Rows handed out one at a time give the same bytes as rows in memory.
    auto memory = MakeRandomImage(format, 37, 21, 4);
    for (int32_t mode : {1, 2}) {
      auto a = Turned(memory.get(), mode, 27.5, 0x405060);
      // The same picture held in a temporary file, so its rows are handed out one at a time.
      auto b = pelutest::StoredCopy(*memory, pelutest::Storage::File);
      if (format == ie24RGB) {
        RotateInterpolated(b.get(), 0x405060, mode, nullptr, 27.5);
      } else {
        // 0x60 is the low byte of 0x405060, the same byte Turned passes for the in-memory copy.
        RotateGray8Interpolated(b.get(), 0x60, mode, 27.5);
      }
      EXPECT_EQ(Bytes(a.get()), Bytes(b.get()));
    }
  }
}

TEST(RoradIrProcRotateSampled, SameBytesAtEveryInstructionSetAndThreadCount) {
  // Tall enough that the rows are split between threads.
  for (TIEPixelFormat format : {ie24RGB, ie8g}) {
    // The 263 × 301 picture has enough rows to be split across 3 or 8 threads.
    for (const auto& [w, h] : {std::pair{37, 21}, std::pair{263, 301}}) {
      auto source = MakeRandomImage(format, w, h, 5);
      for (double angle : {13.7, -33.0, 97.25, 200.5, 45.0}) {
        for (int32_t mode : {1, 2}) {
          SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(angle) + " mode " +
                       std::to_string(mode));
          std::vector<uint8_t> reference;
          {
            // The reference is made once, scalar on one thread. The loop repeats Scalar too, so
            // repeated runs and thread splits at that level are checked as well.
            Settings plain(VectorLevel::Scalar, "1");
            reference = Bytes(Turned(source.get(), mode, angle, 0x778899).get());
          }
          for (VectorLevel level : {VectorLevel::Scalar, VectorLevel::Sse41, VectorLevel::Avx2}) {
            for (const char* threads : {"1", "3", "8"}) {
              Settings s(level, threads);
              // ASSERT stops at the first mismatch instead of repeating it for every later level
              // and thread count.
              ASSERT_EQ(Bytes(Turned(source.get(), mode, angle, 0x778899).get()), reference)
                  << static_cast<int>(level) << " on " << threads << " threads";
            }
          }
        }
      }
    }
  }
}

TEST(RoradIrProcRotateSampled, ProgressFollowsTheCanvasRows) {
  auto source = MakeRandomImage(ie24RGB, 50, 30, 6);
  std::vector<int32_t> seen;
  TIEProgressRec progress;
  progress.ProgressProc = [&](TObject*, int32_t percent) { seen.push_back(percent); };
  RotateInterpolated(source.get(), 0, 1, &progress, 30);
  // The test expects the 30-degree canvas of this 50 × 30 picture to be 6 rows taller than the
  // source.
  const int32_t canvasHeight = source->Height() + 6;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  // The last report is for the last canvas row: with 36 rows, 35 × 100 / 36 = 97.
  EXPECT_EQ(seen.back(), (canvasHeight - 1) * 100 / canvasHeight);
  // Strictly increasing: no percent is reported twice.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
}
