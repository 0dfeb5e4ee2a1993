// The kernel resampler's taps: for every destination column and row the source pixels it weighs,
// with integer weights scaled by 256, and their dense form for the vector passes.
#include <algorithm>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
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

// Packs the taps built in slots of `most` each into the flat list.
void PackList(std::vector<int32_t>& index, std::vector<int32_t>& at, std::vector<int32_t>& weight,
              const std::vector<int32_t>& taps, std::vector<int64_t>& sum, size_t most, Contributors& list) {
  const size_t count = taps.size();
  list.start.reserve(count + 1);
  list.start.push_back(0);
  list.sum = std::move(sum);
  size_t packed = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t from = i * most;
    const auto n = static_cast<size_t>(taps[i]);
    int64_t absSum = 0;
    for (size_t t = 0; t < n; ++t) {
      index[packed + t] = index[from + t];
      at[packed + t] = at[from + t];
      weight[packed + t] = weight[from + t];
      absSum += std::abs(int64_t{weight[from + t]});
    }
    packed += n;
    list.maxAbsSum = std::max(list.maxAbsSum, absSum);
    list.start.push_back(static_cast<int32_t>(packed));
  }
  index.resize(packed);
  at.resize(packed);
  weight.resize(packed);
  list.index = std::move(index);
  list.at = std::move(at);
  list.weight = std::move(weight);
}

// Lists kept for reuse are small: a texture cell's pass, not a photograph's.
constexpr size_t kMaxKeptTaps = size_t{1} << 14;
constexpr size_t kKeptLists = 64;

struct KeptList {
  int32_t src, dst;
  TResampleKernel k;
  std::shared_ptr<const PassTaps> taps;
};

std::mutex keptLock;
std::list<KeptList> kept;  // most recently used first

}  // namespace

std::shared_ptr<const PassTaps> KeptPassTaps(int32_t src, int32_t dst, TResampleKernel k) {
  if (src < 1 || dst < 1) return nullptr;
  const TapBuilder builder(src, dst, k);
  if (static_cast<size_t>(dst) * builder.most > kMaxKeptTaps) return nullptr;
  {
    std::lock_guard<std::mutex> lock(keptLock);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->src == src && it->dst == dst && it->k.Kernel == k.Kernel && it->k.Support == k.Support) {
        kept.splice(kept.begin(), kept, it);
        return it->taps;
      }
    }
  }
  auto taps = std::make_shared<PassTaps>();
  const size_t room = static_cast<size_t>(dst) * builder.most;
  std::vector<int32_t> index(room), at(room), weight(room), counts(static_cast<size_t>(dst));
  std::vector<int64_t> sum(static_cast<size_t>(dst));
  for (int32_t i = 0; i < dst; ++i) {
    const size_t from = static_cast<size_t>(i) * builder.most;
    counts[static_cast<size_t>(i)] =
        builder.Build(i, index.data() + from, at.data() + from, weight.data() + from, sum[static_cast<size_t>(i)]);
  }
  PackList(index, at, weight, counts, sum, builder.most, taps->list);
  taps->vectors = FitsVectors(taps->list);
  if (taps->vectors) {
    taps->dense = MakeDense(taps->list, src);
    SetDivision(taps->division, taps->list);
  }
  std::lock_guard<std::mutex> lock(keptLock);
  kept.push_front(KeptList{src, dst, k, taps});
  if (kept.size() > kKeptLists) kept.pop_back();
  return taps;
}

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
  PackList(work[0].index, work[0].at, work[0].weight, work[0].taps, work[0].sum, across.most, cols);
  PackList(work[1].index, work[1].at, work[1].weight, work[1].taps, work[1].sum, down.most, rows);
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
