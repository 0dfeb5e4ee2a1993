// The vector forms of the kernel resampler against its scalar form: the same bytes for every
// instruction set the machine has, every kernel, 8-bit formats, odd sizes shrinking and
// enlarging, and any number of threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "IETestImages.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_resample_private.h"

namespace {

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

 private:
  VectorLevel old_;
};

std::vector<uint8_t> Bytes(TIEBitmap& b) {
  std::vector<uint8_t> all;
  const int32_t used = (b.Width() * IEBitsPerPixel[b.GetPixelFormat()] + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
    all.insert(all.end(), row, row + used);
  }
  return all;
}

std::vector<uint8_t> Resampled(TIEBitmap* source, int32_t w, int32_t h, TResampleFilter filter) {
  TIEBitmap d(w, h, source->GetPixelFormat() == ie1g ? ie24RGB : source->GetPixelFormat());
  ResampleBitmap(source, &d, filter, nullptr);
  return Bytes(d);
}

// The instruction sets this machine has beyond the scalar form.
std::vector<VectorLevel> FastLevels() {
  std::vector<VectorLevel> levels;
  for (const VectorLevel l : {VectorLevel::Sse41, VectorLevel::Avx2}) {
    Settings s(l, "1");
    if (resample::UsableVectorLevel() == l) levels.push_back(l);
  }
  return levels;
}

const char* Name(VectorLevel l) { return l == VectorLevel::Avx2 ? "avx2" : "sse4.1"; }

}  // namespace

TEST(RoradIrProcResampleVector, EveryInstructionSetGivesTheScalarBytes) {
  const std::vector<VectorLevel> levels = FastLevels();
  if (levels.empty()) GTEST_SKIP() << "no vector instruction set on this machine";
  struct Size {
    int32_t W, H, w, h;
  };
  // Odd widths leave partial vectors and partial weight chunks; 263 to 7 takes many chunks per
  // pixel; 1 x 9 and 9 x 1 sources and 1-pixel destinations mirror far past the ends; 2049 to 3
  // shrinks so far that the weights are rebuilt with sums too large for the vector division;
  // narrow, tall sources (a texture cell's crop) take the column-wise horizontal pass.
  // Destination widths leave 0 to 3 pixels after the groups of four the horizontal pass divides
  // together.
  const Size sizes[] = {{37, 23, 101, 59}, {101, 59, 37, 23}, {263, 11, 7, 45}, {13, 5, 1, 1},
                        {1, 9, 17, 33},    {9, 1, 33, 3},     {2049, 3, 3, 2},   {5, 70, 71, 17},
                        {29, 13, 6, 9},    {50, 7, 64, 5},    {3, 4, 2, 6},      {97, 5, 44, 3},
                        {4, 256, 16, 16},  {16, 64, 16, 16},  {7, 93, 16, 5},    {2, 41, 13, 70}};
  for (const TIEPixelFormat format : {ie24RGB, ie8g, ie32RGB, ieCMYK, ie1g}) {
    for (const Size& z : sizes) {
      const auto source = pelutest::MakeRandomImage(format, z.W, z.H, static_cast<uint32_t>(z.W * 31 + z.h));
      for (int f = rfTriangle; f <= rfLinear; ++f) {
        const auto filter = static_cast<TResampleFilter>(f);
        std::vector<uint8_t> scalar;
        {
          Settings s(VectorLevel::Scalar, "1");
          scalar = Resampled(source.get(), z.w, z.h, filter);
        }
        for (const VectorLevel level : levels) {
          for (const char* threads : {"1", "3", "8"}) {
            Settings s(level, threads);
            EXPECT_EQ(Resampled(source.get(), z.w, z.h, filter), scalar)
                << Name(level) << " format " << format << " filter " << f << " " << z.W << "x" << z.H << " to " << z.w << "x" << z.h
                << " threads " << threads;
          }
        }
      }
    }
  }
}

// Smooth pictures of extreme values: overshooting kernels drive totals past both clamps, and
// large pictures take the long rows of the vector passes.
TEST(RoradIrProcResampleVector, ClampedTotalsAndLongRowsGiveTheScalarBytes) {
  const std::vector<VectorLevel> levels = FastLevels();
  if (levels.empty()) GTEST_SKIP() << "no vector instruction set on this machine";
  TIEBitmap source(611, 97, ie24RGB);
  for (int32_t y = 0; y < 97; ++y) {
    auto* row = static_cast<uint8_t*>(source.GetScanLine(y));
    for (int32_t x = 0; x < 3 * 611; ++x) row[x] = ((x / 3 / 5 + y / 4 + x % 3) % 2) ? 255 : 0;
  }
  for (const TResampleFilter filter : {rfLanczos3, rfMitchell, rfBSpline}) {
    for (const auto& [w, h] : {std::pair{197, 31}, std::pair{1223, 301}}) {
      std::vector<uint8_t> scalar;
      {
        Settings s(VectorLevel::Scalar, "1");
        scalar = Resampled(&source, w, h, filter);
      }
      for (const VectorLevel level : levels) {
        Settings s(level, "8");
        EXPECT_EQ(Resampled(&source, w, h, filter), scalar) << Name(level) << " filter " << filter << " to " << w << "x" << h;
      }
    }
  }
}

// The lists kept between calls are those a call builds for itself, whatever was asked before:
// sizes and kernels asked in turn never hand out each other's list.
TEST(RoradIrProcResampleTaps, KeptListsAreTheBuiltOnes) {
  const std::vector<std::pair<int32_t, int32_t>> sizes = {{4, 16}, {256, 16}, {17, 16}, {16, 16}, {1, 16},
                                                          {64, 16}, {63, 16}, {16, 4}, {100, 7}};
  for (int round = 0; round < 2; ++round)
    for (const TResampleFilter f : {rfLanczos3, rfMitchell, rfTriangle, rfBSpline})
      for (const auto& [src, dst] : sizes) {
        SCOPED_TRACE(std::to_string(f) + ": " + std::to_string(src) + " to " + std::to_string(dst));
        const TResampleKernel k = ResampleFilterKernel(f);
        const auto kept = resample::KeptPassTaps(src, dst, k);
        ASSERT_NE(kept, nullptr);
        resample::Contributors built, other;
        resample::BuildContributors(src, dst, 1, 1, k, built, other);
        EXPECT_EQ(kept->list.start, built.start);
        EXPECT_EQ(kept->list.index, built.index);
        EXPECT_EQ(kept->list.at, built.at);
        EXPECT_EQ(kept->list.weight, built.weight);
        EXPECT_EQ(kept->list.sum, built.sum);
        EXPECT_EQ(kept->list.maxAbsSum, built.maxAbsSum);
        EXPECT_EQ(kept->vectors, resample::FitsVectors(built));
        if (kept->vectors) {
          const resample::DenseTaps dense = resample::MakeDense(built, src);
          EXPECT_EQ(kept->dense.mirror, dense.mirror);
          EXPECT_EQ(kept->dense.first, dense.first);
          EXPECT_EQ(kept->dense.weight, dense.weight);
          EXPECT_EQ(kept->division.reciprocal, dense.reciprocal);
        }
      }
  // A photograph's list is not kept.
  EXPECT_EQ(resample::KeptPassTaps(6000, 1024, ResampleFilterKernel(rfLanczos3)), nullptr);
}
