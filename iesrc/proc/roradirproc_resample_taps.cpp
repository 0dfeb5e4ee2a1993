// The kernel resampler's taps: for every destination column and row the source pixels it weighs,
// with integer weights scaled by 256, and their dense form for the vector passes.
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "iesrc/proc/roradirproc_resample_private.h"
#include "platform/rtl/Numbers.h"

namespace resample {

namespace {

int32_t MirrorIndex(int64_t j, int32_t size) {
  if (j < 0) j = -j;
  if (j >= size) j = 2 * int64_t{size} - 1 - j;
  return static_cast<int32_t>(std::clamp<int64_t>(j, 0, size - 1));
}

// Centres of the first and last pixels coincide. A list whose rounded weights sum to 0 or less
// (strong shrinking rounds every weight away) is rebuilt without the shrink factor in the
// weights, and failing that takes its pixels' plain mean.
struct TapBuilder {
  int32_t srcSize = 0;
  TResampleKernel k;
  double scale = 1, width = 0;
  bool enlarging = true;
  size_t most = 0;  // taps one destination pixel can have

  TapBuilder(int32_t src, int32_t dst, TResampleKernel kernel) : srcSize(src), k(kernel) {
    scale = src == 1 || dst == 1 ? static_cast<double>(dst) / src : static_cast<double>(dst - 1) / (src - 1);
    enlarging = scale >= 1;
    width = enlarging ? k.Support : k.Support / scale;
    // Each destination pixel takes up to 2 x width + 2 taps of three 32-bit values.
    const int64_t taps = width < 1e15 ? static_cast<int64_t>(2 * width) + 2 : INT64_MAX;
    WorkBytes(SaturatingMul(int64_t{dst}, taps), 12, "the kernel's taps");
    most = static_cast<size_t>(taps) + 1;
  }

  // The taps of pixel i into index, at and weight (room for `most`); their count, and the sum.
  int32_t Build(int32_t i, int32_t* index, int32_t* at, int32_t* weight, int64_t& sum) const {
    const double c = i / scale;
    const int32_t lo = FloorToInt(c - width);
    const int32_t hi = CeilToInt(c + width);
    int32_t n = 0;
    for (int pass = 0; pass < 3; ++pass) {
      n = 0;
      sum = 0;
      for (int64_t j = lo; j <= hi; ++j) {
        int64_t w;
        if (pass == 2) {
          w = 1;
        } else if (enlarging) {
          w = Round(k.Kernel(c - static_cast<double>(j)) * 256);
        } else {
          const double v = k.Kernel((c - static_cast<double>(j)) * scale);
          w = pass == 0 ? Round(v * 256 * scale) : Round(v * 256);
        }
        if (w == 0) continue;
        index[n] = MirrorIndex(j, srcSize);
        at[n] = static_cast<int32_t>(j);
        weight[n] = static_cast<int32_t>(w);
        ++n;
        sum += w;
      }
      if (sum > 0) break;
    }
    return n;
  }
};

}  // namespace

// The lists of both passes. The kernel is evaluated for every tap, which on large pictures
// would leave the other threads waiting: the pixels are shared out between them, each writing
// a slot of its own, and the slots are packed after.
void BuildContributors(int32_t W, int32_t w, int32_t H, int32_t h, TResampleKernel k, Contributors& cols,
                       Contributors& rows) {
  const TapBuilder across(W, w, k), down(H, h, k);
  struct Slots {
    const TapBuilder* builder;
    int32_t count;
    std::vector<int32_t> index, at, weight, taps;
    std::vector<int64_t> sum;
  } work[2] = {{&across, w, {}, {}, {}, {}, {}}, {&down, h, {}, {}, {}, {}, {}}};
  for (Slots& s : work) {
    const size_t room = static_cast<size_t>(s.count) * s.builder->most;
    s.index.resize(room);
    s.at.resize(room);
    s.weight.resize(room);
    s.taps.resize(static_cast<size_t>(s.count));
    s.sum.resize(static_cast<size_t>(s.count));
  }
  const auto build = [&](Slots& s, int32_t i) {
    const size_t from = static_cast<size_t>(i) * s.builder->most;
    s.taps[static_cast<size_t>(i)] = s.builder->Build(i, s.index.data() + from, s.at.data() + from,
                                                       s.weight.data() + from, s.sum[static_cast<size_t>(i)]);
  };
  if (int64_t{w} + h <= INT32_MAX) {
    ParallelRows(w + h, [&](int32_t i) { i < w ? build(work[0], i) : build(work[1], i - w); }, nullptr);
  } else {
    ParallelRows(w, [&](int32_t i) { build(work[0], i); }, nullptr);
    ParallelRows(h, [&](int32_t i) { build(work[1], i); }, nullptr);
  }
  Contributors* lists[2] = {&cols, &rows};
  for (int l = 0; l < 2; ++l) {
    Slots& s = work[l];
    Contributors& list = *lists[l];
    list.start.reserve(static_cast<size_t>(s.count) + 1);
    list.start.push_back(0);
    list.sum = std::move(s.sum);
    size_t packed = 0;
    for (int32_t i = 0; i < s.count; ++i) {
      const size_t from = static_cast<size_t>(i) * s.builder->most;
      const auto n = static_cast<size_t>(s.taps[static_cast<size_t>(i)]);
      int64_t absSum = 0;
      for (size_t t = 0; t < n; ++t) {
        s.index[packed + t] = s.index[from + t];
        s.at[packed + t] = s.at[from + t];
        s.weight[packed + t] = s.weight[from + t];
        absSum += std::abs(int64_t{s.weight[from + t]});
      }
      packed += n;
      list.maxAbsSum = std::max(list.maxAbsSum, absSum);
      list.start.push_back(static_cast<int32_t>(packed));
    }
    s.index.resize(packed);
    s.at.resize(packed);
    s.weight.resize(packed);
    list.index = std::move(s.index);
    list.at = std::move(s.at);
    list.weight = std::move(s.weight);
  }
}

bool FitsVectors(const Contributors& list) {
  if (list.maxAbsSum * 255 >= (int64_t{1} << 31)) return false;
  for (const int32_t w : list.weight) {
    if (w < -32767 || w > 32767) return false;
  }
  for (const int64_t sum : list.sum) {
    if (sum < 1 || sum > 8192) return false;
  }
  return true;
}

void SetDivision(DenseTaps& dense, const Contributors& list) {
  for (const int64_t sum : list.sum) {
    dense.limit.push_back(static_cast<int32_t>(255 * sum));
    dense.reciprocal.push_back(1.0f / static_cast<float>(sum));
  }
}

DenseTaps MakeDense(const Contributors& list, int32_t srcSize) {
  DenseTaps dense;
  int32_t lo = 0, hi = srcSize - 1;
  for (const int32_t a : list.at) lo = std::min(lo, a), hi = std::max(hi, a);
  dense.padLeft = -lo;
  for (int32_t j = lo; j <= hi; ++j) dense.mirror.push_back(MirrorIndex(j, srcSize));
  const size_t count = list.sum.size();
  for (size_t i = 0; i < count; ++i) {
    const int32_t b = list.start[i], e = list.start[i + 1];
    const int32_t from = list.at[static_cast<size_t>(b)];
    const int32_t chunks = (list.at[static_cast<size_t>(e) - 1] - from + 8) / 8;
    const size_t base = dense.weight.size();
    dense.first.push_back(from - lo);
    dense.chunk.push_back(static_cast<int32_t>(base / 8));
    dense.chunks.push_back(chunks);
    dense.weight.resize(base + 8 * static_cast<size_t>(chunks), 0);
    for (int32_t t = b; t < e; ++t) {
      dense.weight[base + static_cast<size_t>(list.at[static_cast<size_t>(t)] - from)] = static_cast<int16_t>(list.weight[static_cast<size_t>(t)]);
    }
  }
  SetDivision(dense, list);
  return dense;
}

}  // namespace resample
