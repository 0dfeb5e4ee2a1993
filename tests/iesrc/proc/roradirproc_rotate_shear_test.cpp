// The three shears by whole lines against the plain pixel-by-pixel loop: the same bytes (padding
// included), size, Full flag and progress for every instruction set and thread count, at angles
// that take quarter turns first, both directions, near the ends of -45 .. 45, on pictures of one
// pixel up to wider than a vector, in memory, in a temporary file and with packed rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_resample_private.h"

namespace {

using pelutest::MakeRandomImage;
using resample::VectorLevel;

class Settings {
 public:
  Settings(VectorLevel level, const char* threads) : old_(resample::SetVectorCeiling(level)) {
    setenv("PELU_RESAMPLE_THREADS", threads, 1);
  }
  ~Settings() {
    resample::SetVectorCeiling(old_);
    unsetenv("PELU_RESAMPLE_THREADS");
  }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

 private:
  VectorLevel old_;
};

struct Outcome {
  int32_t w = 0, h = 0;
  bool full = false;
  std::vector<uint8_t> bytes;  // every row, padding included
  std::vector<int32_t> progress;
  bool operator==(const Outcome&) const = default;
};

enum class Held { Memory, File, Packed };

// The picture copied into a bitmap held as asked, turned by the shears.
Outcome Sheared(TIEBitmap* picture, Held held, bool antialias, double angle, uint8_t background) {
  TIEBitmap b;
  if (held == Held::File) b.MinFileSize = 0;
  if (held == Held::Packed) b.SetBitAlignment(8);
  EXPECT_TRUE(b.Allocate(picture->GetWidth(), picture->GetHeight(), picture->GetPixelFormat()));
  b.AssignImage(picture);
  Outcome out;
  TObject sender;
  TIEProgressRec progress;
  progress.Sender = &sender;
  progress.ProgressProc = [&](TObject*, int32_t percent) { out.progress.push_back(percent); };
  if (b.GetPixelFormat() == ie24RGB) {
    RotateByShear(&b, antialias, &progress, MakeColorTriple(background, 255, 0), angle);
  } else {
    RotateGray8ByShear(&b, antialias, background, &progress, angle);
  }
  out.w = b.GetWidth();
  out.h = b.GetHeight();
  out.full = b.Full();
  for (int32_t y = 0; y < out.h; ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
    out.bytes.insert(out.bytes.end(), row, row + b.GetRowLen());
  }
  return out;
}

}  // namespace

TEST(RoradIrProcRotateShear, WholeLinesGiveThePlainBytesAtEveryInstructionSetAndThreadCount) {
  struct Size {
    int32_t w, h;
  };
  // One pixel, single rows and columns, and pictures whose lines leave partial vectors of every
  // length (widths and heights around 16 and 32 pixels, and far past them).
  const Size sizes[] = {{1, 1}, {1, 7}, {9, 1}, {2, 3}, {17, 11}, {33, 35}, {131, 67}, {64, 190}};
  const double angles[] = {0.3, -0.3, 7.5, -13.25, 30, -30, 44.999, -44.999, 45, -45, 45.001, 91.5,
                           -100.7, 179.9, -135.5, 270.25, 359.5, -359.5, 1000.125};
  for (const TIEPixelFormat format : {ie24RGB, ie8g, ie8p}) {
    for (const Size& z : sizes) {
      auto picture = MakeRandomImage(format, z.w, z.h, static_cast<uint32_t>(z.w * 97 + z.h));
      for (const double angle : angles) {
        for (const bool antialias : {true, false}) {
          SCOPED_TRACE(std::to_string(format) + " " + std::to_string(z.w) + "x" + std::to_string(z.h) + " at " +
                       std::to_string(angle) + (antialias ? " antialiased" : ""));
          const uint8_t background = angle > 0 ? 255 : 40;
          Outcome plain;
          {
            Settings s(VectorLevel::Scalar, "1");
            plain = Sheared(picture.get(), Held::Memory, antialias, angle, background);
          }
          for (const VectorLevel level : {VectorLevel::Sse41, VectorLevel::Avx2}) {
            for (const char* threads : {"1", "8"}) {
              Settings s(level, threads);
              ASSERT_EQ(Sheared(picture.get(), Held::Memory, antialias, angle, background), plain)
                  << "level " << static_cast<int>(level) << " on " << threads << " threads";
            }
          }
        }
      }
    }
  }
}

TEST(RoradIrProcRotateShear, FileHeldAndPackedRowsGiveThePlainBytes) {
  for (const TIEPixelFormat format : {ie24RGB, ie8g}) {
    auto picture = MakeRandomImage(format, 45, 29, 3);
    for (const double angle : {21.5, -38.0, 123.0}) {
      SCOPED_TRACE(std::to_string(format) + " at " + std::to_string(angle));
      Outcome plain;
      {
        Settings s(VectorLevel::Scalar, "1");
        plain = Sheared(picture.get(), Held::Memory, true, angle, 9);
      }
      for (const Held held : {Held::Memory, Held::File, Held::Packed}) {
        for (const VectorLevel level : {VectorLevel::Scalar, VectorLevel::Avx2}) {
          Settings s(level, "1");
          const Outcome got = Sheared(picture.get(), held, true, angle, 9);
          ASSERT_EQ(got.w, plain.w);
          ASSERT_EQ(got.h, plain.h);
          EXPECT_EQ(got.progress, plain.progress);
          // Rows packed to bytes have no padding: compare the pixels.
          const size_t used = static_cast<size_t>(got.w) * (format == ie24RGB ? 3 : 1);
          const size_t plainLen = plain.bytes.size() / static_cast<size_t>(plain.h);
          const size_t gotLen = got.bytes.size() / static_cast<size_t>(got.h);
          for (int32_t y = 0; y < got.h; ++y) {
            ASSERT_EQ(std::vector<uint8_t>(got.bytes.begin() + y * gotLen, got.bytes.begin() + y * gotLen + used),
                      std::vector<uint8_t>(plain.bytes.begin() + y * plainLen, plain.bytes.begin() + y * plainLen + used))
                << "row " << y << " held " << static_cast<int>(held) << " level " << static_cast<int>(level);
          }
        }
      }
    }
  }
}
