// GIF LZW decoding of the 256-colour frame of a 4096 x 4096 plasma picture (ImageMagick -seed 1
// plasma:fractal -colors 256), from memory, beside giflib in the same run: gif2rgb -1 -o
// /dev/null on it minus the same on a 16 x 16 GIF. Goal: ours at most 1.0x giflib's time. The
// encoder on the decoded indices is timed too.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "PeerTools.h"
#include "iesrc/codecs/giflzw.h"

namespace {

struct TFrame {
  std::string File;
  int64_t Offset = 0;  // the code-size byte
  int32_t Width = 0, Height = 0;
  bool Interlaced = false;
};

// The first image of a GIF file, or an empty frame.
TFrame ReadFrame(const std::string& name) {
  const std::vector<uint8_t> d = benchpeers::Bytes(benchpeers::File(name));
  TFrame f;
  if (d.size() < 13 || d[0] != 'G') return f;
  size_t at = 13;
  if (d[10] & 0x80) at += size_t{3} << ((d[10] & 7) + 1);
  while (at < d.size() && d[at] == 0x21) {
    at += 2;
    while (at < d.size() && d[at] != 0) at += d[at] + 1;
    ++at;
  }
  if (at + 10 > d.size() || d[at] != 0x2C) return f;
  f.Width = d[at + 5] | d[at + 6] << 8;
  f.Height = d[at + 7] | d[at + 8] << 8;
  const uint8_t flags = d[at + 9];
  f.Interlaced = (flags & 0x40) != 0;
  at += 10;
  if (flags & 0x80) at += size_t{3} << ((flags & 7) + 1);
  f.Offset = static_cast<int64_t>(at);
  f.File.assign(d.begin(), d.end());
  return f;
}

const TFrame& Plasma() {
  static const TFrame frame = [] {
    benchpeers::Timed("convert -size 4096x4096 -seed 1 plasma:fractal -colors 256 plasma.gif && "
                      "convert -size 16x16 -seed 1 plasma:fractal -colors 256 small.gif");
    return ReadFrame("plasma.gif");
  }();
  return frame;
}

void BM_GIFLZWDecode(benchmark::State& state) {
  const TFrame& f = Plasma();
  if (f.File.empty()) {
    state.SkipWithError("no plasma picture: ImageMagick is needed");
    return;
  }
  TStringStream stream(f.File);
  std::vector<uint8_t> indices(static_cast<size_t>(f.Width) * f.Height);
  for (auto _ : state) {
    stream.SetPosition(f.Offset);
    GIFLZWDecompress(&stream, f.Height, f.Width, indices.data(), f.Interlaced);
    benchmark::DoNotOptimize(indices.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(indices.size()));
}
BENCHMARK(BM_GIFLZWDecode)->Unit(benchmark::kMillisecond);

// giflib's decoding is the difference of the two conversions; both also write RGB to /dev/null.
void BM_GiflibDecode(benchmark::State& state) {
  if (Plasma().File.empty()) {
    state.SkipWithError("no plasma picture: ImageMagick is needed");
    return;
  }
  for (auto _ : state) {
    const double big = benchpeers::Timed("gif2rgb -1 -o /dev/null plasma.gif");
    const double small = benchpeers::Timed("gif2rgb -1 -o /dev/null small.gif");
    if (big < 0 || small < 0) {
      state.SkipWithError("gif2rgb (giflib-tools) failed");
      return;
    }
    state.SetIterationTime(std::max(big - small, 1e-6));
  }
}
BENCHMARK(BM_GiflibDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GIFLZWEncode(benchmark::State& state) {
  const TFrame& f = Plasma();
  if (f.File.empty()) {
    state.SkipWithError("no plasma picture: ImageMagick is needed");
    return;
  }
  TStringStream stream(f.File);
  stream.SetPosition(f.Offset);
  std::vector<uint8_t> indices(static_cast<size_t>(f.Width) * f.Height);
  GIFLZWDecompress(&stream, f.Height, f.Width, indices.data(), f.Interlaced);
  for (auto _ : state) {
    TMemoryStream out;
    GIFLZWCompress(&out, f.Height, f.Width, 8, indices.data(), false);
    benchmark::DoNotOptimize(out.Size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(indices.size()));
}
BENCHMARK(BM_GIFLZWEncode)->Unit(benchmark::kMillisecond);

}  // namespace
