// A 6000 x 4000 synthetic mosaic through the RAW colour stages (white balance, neighbour
// average, conversion with histogram) and the 16-bit output, one thread, beside ImageMagick
// applying a 3 x 3 convolution and a gamma to a 16-bit picture of the same size in the same run
// (its time less that of reading and writing the picture unchanged), and beside one memcpy of the
// mosaic's bytes, the floor of any pass over them. No RAW decoder serves as a peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "PeerTools.h"
#include "iesrc/codecs/ieraw.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

void Mosaic(RawContext& ctx) {
  ctx.Width = ctx.IWidth = kWidth;
  ctx.Height = kHeight;
  ctx.Filters = 0x94949494;
  ctx.Maximum = 16384;
  ctx.PreMul[0] = 1.9f;
  ctx.PreMul[2] = 1.4f;
  ctx.Image.reset(new TRawPixel[static_cast<size_t>(kWidth) * kHeight]());
  for (int32_t row = 0; row < kHeight; ++row) {
    for (int32_t col = 0; col < kWidth; ++col) {
      const int32_t c = FC(ctx, row, col);
      ctx.Image[static_cast<size_t>(row) * kWidth + col][c] =
          static_cast<uint16_t>(((row * 7 + col * 3 + c * 1000) % 12000) + 64);
    }
  }
}

void BM_OursRawColourStages(benchmark::State& state) {
  auto ctx = std::make_unique<RawContext>();
  TIEBitmap bitmap;
  for (auto _ : state) {
    state.PauseTiming();
    Mosaic(*ctx);
    state.ResumeTiming();
    apply_white_balance(*ctx);
    ctx->Trim = 1;
    vng_interpolate(*ctx);
    to_rgb_and_histogram(*ctx);
    write_ppm16(*ctx, &bitmap);
    benchmark::ClobberMemory();
  }
}

void BM_MemcpyOfTheMosaic(benchmark::State& state) {
  const size_t bytes = size_t{kWidth} * kHeight * sizeof(TRawPixel);
  std::unique_ptr<uint8_t[]> from(new uint8_t[bytes]), to(new uint8_t[bytes]);
  // Written first, so that the copy does not count the faulting-in of fresh pages.
  std::memset(from.get(), 1, bytes);
  std::memset(to.get(), 0, bytes);
  for (auto _ : state) {
    std::memcpy(to.get(), from.get(), bytes);
    benchmark::DoNotOptimize(to.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// The same size as a 16-bit PPM, once per process.
const std::string& PeerPicture() {
  static const std::string file = [] {
    const std::string name = benchpeers::File("mosaic16.ppm");
    FILE* out = std::fopen(name.c_str(), "wb");
    if (!out) return std::string();
    std::fprintf(out, "P6\n%d %d\n65535\n", kWidth, kHeight);
    std::string row(static_cast<size_t>(kWidth) * 6, '\0');
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth * 3; ++x) {
        const int v = ((y * 7 + x * 3) % 12000) * 4;
        row[x * 2] = static_cast<char>(v >> 8);
        row[x * 2 + 1] = static_cast<char>(v);
      }
      std::fwrite(row.data(), 1, row.size(), out);
    }
    std::fclose(out);
    return name;
  }();
  return file;
}

void BM_ImageMagickConvolveGamma(benchmark::State& state) {
  const std::string& file = PeerPicture();
  const std::string tool = benchpeers::Timed("magick -version") >= 0 ? "magick" : "convert";
  if (file.empty() || benchpeers::Timed(tool + " -version") < 0) {
    state.SkipWithError("ImageMagick not installed");
    return;
  }
  const std::string limit = " -limit thread 1 ";
  for (auto _ : state) {
    const double copy = benchpeers::Timed(tool + limit + "mosaic16.ppm -depth 16 copy.ppm");
    const double work = benchpeers::Timed(tool + limit +
                                          "mosaic16.ppm -morphology Convolve '3x3:1,2,1 2,4,2 1,2,1' -gamma 0.6 "
                                          "-depth 16 out.ppm");
    if (copy < 0 || work < 0) {
      state.SkipWithError("ImageMagick failed");
      break;
    }
    state.SetIterationTime(std::max(work - copy, 1e-6));
  }
}

}  // namespace

BENCHMARK(BM_OursRawColourStages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemcpyOfTheMosaic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagickConvolveGamma)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
