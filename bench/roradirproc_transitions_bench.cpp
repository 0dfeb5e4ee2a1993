// One 1920 x 1080 frame of the transition player's Cross Fade, of a wipe at its end (a copy of
// the whole target) and of Expand Out from Center, beside a memcpy of the frame's bytes in the
// same run. Goal: the copying effects within 2x of the memcpy, Cross Fade within 4x.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>

#include <cstring>
#include <memory>
#include <vector>

#include "iesrc/proc/roradirproc_transitions.h"
#include "platform/rtl/TickCount.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// A view that shows nothing: only the frame is measured.
class NoView : public TIEViewLink {
 public:
  TComponent* LinkComponent() override { return nullptr; }
  int32_t AttachComponent(std::function<void(TObject*, bool)>) override { return 0; }
  void DetachComponent(int32_t) override {}
  TBitmap* GetVCLBitmap() override { return nullptr; }
  TIEBitmap* GetImageBitmap() override { return nullptr; }
  TColor Background() override { return clBlack; }
  void SetBackground(TColor) override {}
  void Update() override {}
  void ImageChanged() override {}
  int32_t DpiX() override { return 96; }
  int32_t DpiY() override { return 96; }
  bool IsImageView() override { return false; }
  void SetDpiSuspended(int32_t, int32_t) override {}
};

std::unique_ptr<TBitmap> Noise(uint32_t seed) {
  auto b = std::make_unique<TBitmap>(kW, kH, pf24bit);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < kW * 3; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = static_cast<uint8_t>(seed >> 24);
    }
  }
  return b;
}

void PlayFrame(benchmark::State& state, uint8_t effect, int32_t progress) {
  // The player's timer wants an application object, though the frames here are painted by hand.
  static int argc = 1;
  static char name[] = "roradirproc_transitions_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
  SetTickCountSource([] { return 0u; });
  static const std::unique_ptr<TBitmap> source = Noise(1), target = Noise(2);
  NoView view;
  TIETransitionEffects player(&view);
  player.Run(source.get(), target.get(), effect, 1000000);
  player.TimerTick();  // the first frame
  for (auto _ : state) {
    player.Progress = progress;
    player.TimerTick();
    benchmark::DoNotOptimize(player.FrameBitmap->ScanLine(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 3);
  player.Stop();
  SetTickCountSource(nullptr);
}

void BM_FrameMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(size_t{kW} * kH * 3, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}
BENCHMARK(BM_FrameMemcpy);

void BM_CrossFade(benchmark::State& state) { PlayFrame(state, 1, 400); }
BENCHMARK(BM_CrossFade);

void BM_WipeLeftToRightWhole(benchmark::State& state) { PlayFrame(state, 5, 1024); }
BENCHMARK(BM_WipeLeftToRightWhole);

void BM_PushLeftToRight(benchmark::State& state) { PlayFrame(state, 17, 400); }
BENCHMARK(BM_PushLeftToRight);

void BM_ExpandOutFromCenter(benchmark::State& state) { PlayFrame(state, 29, 700); }
BENCHMARK(BM_ExpandOutFromCenter);

}  // namespace
