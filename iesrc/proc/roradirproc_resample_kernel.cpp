// The filter table and the separable kernel resampler: integer weights scaled by 256, a
// horizontal pass into an intermediate of the sample type, then a vertical pass. Every sum is
// an integer sum, so rows can be worked on any number of threads with the same bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <type_traits>
#include <vector>

#include "iesrc/proc/roradirproc_resample_private.h"
#include "platform/rtl/Numbers.h"

namespace {

using namespace resample;

// A tent of radius 1: the weight at 0.5 is 0.5.
double Triangle(double x) {
  x = std::abs(x);
  return x < 1 ? 1 - x : 0;
}
// A smooth step of radius 1, flat at 0 and at 1: the weight at 0.5 is 0.5.
double Hermite(double x) {
  x = std::abs(x);
  return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
}
// A quadratic of radius 1.5: 0.75 at 0, and the two pieces meet at 0.5 with weight 0.5.
double Bell(double x) {
  x = std::abs(x);
  if (x < 0.5) return 0.75 - x * x;
  if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
  return 0;
}
// A cubic of radius 2: 2/3 at 0, and 1/6 at 1 from either piece.
double BSpline(double x) {
  x = std::abs(x);
  if (x < 1) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
  if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6;
  return 0;
}
// Computes sin(πx)/(πx); the limit 1 at 0 is returned directly so there is no division by zero.
double Sinc(double x) {
  if (x == 0) return 1;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}
// Sinc windowed by a sinc three times wider, and zero from 3 outward.
double Lanczos3(double x) { return std::abs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0; }
// A cubic of radius 2 whose weight at 0 is 16/3 / 6 = 8/9.
double Mitchell(double x) {
  x = std::abs(x);
  if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3.0) / 6;
  if (x < 2) return (-7.0 / 3.0 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3.0) / 6;
  return 0;
}
// Half-open, so a sample exactly 0.5 away counts on one side only.
double Box(double x) { return x > -0.5 && x <= 0.5 ? 1 : 0; }
double Linear(double x) {
  if (x >= -1 && x < 0) return 1 + x;
  if (x >= 0 && x < 1) return 1 - x;
  return 0;
}

// Sample types: how a sample is read, and how a weighted total comes back into range.
template <typename T, bool Lab>
struct Samples {
  using Acc = int64_t;
  // Lab's channel 0 is read unsigned and channels 1 and 2 as signed bytes, so weighted sums work
  // across zero.
  static int32_t Load(const T* p, int32_t channel) {
    if constexpr (Lab) {
      if (channel != 0) return static_cast<int8_t>(p[channel]);
    }
    return p[channel];
  }
  // Divides the weighted total by the weight sum, truncating toward zero, then clamps. Lab's a and
  // b are clamped to −128..127 and stored as their byte bits; every other sample is clamped to
  // 0..max of T.
  static T Store(int64_t total, int64_t sum, int32_t channel) {
    int64_t v = total / sum;
    if constexpr (Lab) {
      if (channel != 0) return static_cast<T>(static_cast<uint8_t>(static_cast<int8_t>(std::clamp<int64_t>(v, -128, 127))));
    }
    return static_cast<T>(std::clamp<int64_t>(v, 0, std::numeric_limits<T>::max()));
  }
  // The largest absolute value a load can return, used to judge whether 32-bit totals can
  // overflow. Lab's 255 covers both its signed and its unsigned channels.
  static constexpr int64_t MaxMagnitude = Lab ? 255 : std::numeric_limits<T>::max();
};

template <>
struct Samples<float, false> {
  // Floats are neither clamped nor rounded; the total is divided in double.
  static double Load(const float* p, int32_t channel) { return p[channel]; }
  static float Store(double total, int64_t sum, int32_t) { return static_cast<float>(total / static_cast<double>(sum)); }
  static constexpr int64_t MaxMagnitude = 0;
};

// One list's weighted sums over the `channels` samples at each tap. Acc is 32 bits when every
// total is known to fit, which the vectoriser likes better; the bytes are the same.
template <typename T, int32_t C, bool Lab, typename Acc>
void HorizontalRow(const T* src, T* out, const Contributors& list, int32_t dstSize) {
  using S = Samples<T, Lab>;
  // The taps for destination i are entries start[i] through start[i+1] − 1 of index and weight.
  // sum[i] is their total weight and normalises the result.
  for (int32_t i = 0; i < dstSize; ++i) {
    Acc acc[C] = {};
    const int32_t b = list.start[static_cast<size_t>(i)], e = list.start[static_cast<size_t>(i) + 1];
    for (int32_t t = b; t < e; ++t) {
      const T* p = src + static_cast<size_t>(list.index[static_cast<size_t>(t)]) * C;
      const Acc w = list.weight[static_cast<size_t>(t)];
      for (int32_t c = 0; c < C; ++c) acc[c] += w * static_cast<Acc>(S::Load(p, c));
    }
    for (int32_t c = 0; c < C; ++c) out[static_cast<size_t>(i) * C + c] = S::Store(acc[c], list.sum[static_cast<size_t>(i)], c);
  }
}

template <typename T, int32_t C, bool Lab, typename Acc>
void VerticalRow(const std::vector<const T*>& rows, T* out, const Contributors& list, int32_t j,
                 int32_t samples, std::vector<Acc>& acc) {
  using S = Samples<T, Lab>;
  // acc is scratch passed in from a thread_local and reset here for each row.
  acc.assign(static_cast<size_t>(samples), Acc{});
  const int32_t b = list.start[static_cast<size_t>(j)], e = list.start[static_cast<size_t>(j) + 1];
  for (int32_t t = b; t < e; ++t) {
    const T* row = rows[static_cast<size_t>(list.index[static_cast<size_t>(t)])];
    const Acc w = list.weight[static_cast<size_t>(t)];
    if constexpr (Lab) {
      // row + x − x % C points at the pixel's first byte, so Load can tell Lab's channels apart by
      // x % C.
      for (int32_t x = 0; x < samples; ++x) acc[static_cast<size_t>(x)] += w * static_cast<Acc>(S::Load(row + x - x % C, x % C));
    } else {
      Acc* a = acc.data();
      for (int32_t x = 0; x < samples; ++x) a[x] += w * static_cast<Acc>(row[x]);
    }
  }
  const int64_t sum = list.sum[static_cast<size_t>(j)];
  for (int32_t x = 0; x < samples; ++x) out[x] = S::Store(acc[static_cast<size_t>(x)], sum, x % C);
}

// Two passes from `src` rows (W x H samples of C channels) into `dst` rows (w x h).
template <typename T, int32_t C, bool Lab = false>
void KernelPasses(const std::vector<const uint8_t*>& src, int32_t W, int32_t H,
                  const std::vector<uint8_t*>& dst, int32_t w, int32_t h, TResampleKernel k,
                  TIEProgressRec* progress) {
  using Acc = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;
  const int32_t samples = w * C;
  // The intermediate holds w·C samples on each of H rows, because the horizontal pass runs first
  // over every source row.
  const size_t interBytes = WorkBytes(int64_t{samples} * H, sizeof(T), "the horizontal pass");
  // Small lists come from the kept ones; large ones are built for this call alone.
  const std::shared_ptr<const PassTaps> keptCols = KeptPassTaps(W, w, k);
  const std::shared_ptr<const PassTaps> keptRows = keptCols ? KeptPassTaps(H, h, k) : nullptr;
  Contributors ownCols, ownRows;
  if (!keptRows) BuildContributors(W, w, H, h, k, ownCols, ownRows);
  const Contributors& cols = keptRows ? keptCols->list : ownCols;
  const Contributors& rows = keptRows ? keptRows->list : ownRows;
  // Every sample is written by the horizontal pass.
  const auto inter = std::make_unique_for_overwrite<T[]>(interBytes / sizeof(T));
  std::vector<const T*> interRows(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) interRows[static_cast<size_t>(y)] = inter.get() + static_cast<size_t>(y) * samples;
  constexpr bool Narrow = !std::is_floating_point_v<T>;
  // 32-bit totals are used when the largest absolute weight sum times the largest sample stays
  // below 2^31. For 16-bit samples, that allows weight sums up to 32768.
  const bool narrowCols = Narrow && cols.maxAbsSum * Samples<T, Lab>::MaxMagnitude < (int64_t{1} << 31);
  const bool narrowRows = Narrow && rows.maxAbsSum * Samples<T, Lab>::MaxMagnitude < (int64_t{1} << 31);

  // The vector passes where they give the same bytes.
  constexpr bool Vectors = std::is_same_v<T, uint8_t> && !Lab && (C == 1 || C == 3 || C == 4);
  const VectorLevel level = Vectors ? UsableVectorLevel() : VectorLevel::Scalar;
  // A vector pass needs a usable vector level and a list that fits the vector form. That fit is
  // recorded in the kept lists or checked here by FitsVectors.
  const bool vectorCols = level != VectorLevel::Scalar && (keptRows ? keptCols->vectors : FitsVectors(cols));
  const bool vectorRows = level != VectorLevel::Scalar && (keptRows ? keptRows->vectors : FitsVectors(rows));
  DenseTaps ownDense, ownDivision;
  if (!keptRows && vectorCols) ownDense = MakeDense(cols, W);
  if (!keptRows && vectorRows) SetDivision(ownDivision, rows);
  const DenseTaps& dense = keptRows ? keptCols->dense : ownDense;
  const DenseTaps& division = keptRows ? keptRows->division : ownDivision;

  // A small picture's passes stay on the calling thread: waking the pool costs more than the
  // rows (a texture cell may have hundreds of short rows). Any thread count gives the same bytes.
  const int64_t work = int64_t{H} * samples * static_cast<int64_t>(cols.index.size() / std::max<size_t>(cols.sum.size(), 1)) +
                       int64_t{h} * samples * static_cast<int64_t>(rows.index.size() / std::max<size_t>(rows.sum.size(), 1));
  const bool alone = work < (int64_t{1} << 20);
  // Runs body on each row and calls done with the count finished so far, either on the pool or,
  // when alone, in order on this thread.
  const auto rowsOf = [alone](int32_t count, const std::function<void(int32_t)>& body,
                              const std::function<void(int32_t)>& done) {
    if (!alone) {
      ParallelRows(count, body, done);
      return;
    }
    for (int32_t y = 0; y < count; ++y) {
      body(y);
      done(y + 1);
    }
  };

  // Progress spans H horizontal rows and h vertical rows; the extra 0.5 keeps it below 100.
  const double step = 100.0 / (H + h + 0.5);
  ChangedReporter report(progress);
  // A narrow, tall source (a texture cell's crop of 4 x 256 pixels) fills the vectors better
  // column by column over all its rows.
  bool columns = false;
  // Column mode runs only for vector columns on the calling thread, with at most 48 bytes per
  // source row and at least 16 rows.
  if constexpr (Vectors) columns = vectorCols && alone && W * C <= 48 && H >= 16;
  if (columns) {
    // One call does the whole horizontal pass, so progress jumps straight to its end.
    if constexpr (Vectors) HorizontalColumnsVector(level, C, src.data(), W, H, cols, dense, inter.get(), w);
    report(Trunc(H * step));
  } else
  rowsOf(
      H,
      [&](int32_t y) {
        const T* s = reinterpret_cast<const T*>(src[static_cast<size_t>(y)]);
        T* o = inter.get() + static_cast<size_t>(y) * samples;
        if constexpr (Vectors) {
          if (vectorCols) {
            // Scratch reused by every row run on this thread.
            thread_local std::vector<int16_t> planes;
            // The vector pass also gets the next source row (null for the last row) and this row's
            // length in bytes.
            const uint8_t* next = y + 1 < H ? src[static_cast<size_t>(y) + 1] : nullptr;
            HorizontalRowVector(level, C, s, dense, o, w, planes, next, static_cast<size_t>(W) * C);
            return;
          }
        }
        if constexpr (Narrow) {
          if (narrowCols) {
            HorizontalRow<T, C, Lab, int32_t>(s, o, cols, w);
            return;
          }
        }
        HorizontalRow<T, C, Lab, Acc>(s, o, cols, w);
      },
      [&](int32_t t) { report(Trunc(t * step)); });
  rowsOf(
      h,
      [&](int32_t j) {
        T* o = reinterpret_cast<T*>(dst[static_cast<size_t>(j)]);
        if constexpr (Vectors) {
          if (vectorRows) {
            const size_t b = static_cast<size_t>(rows.start[static_cast<size_t>(j)]);
            // The vector pass gets this row's slice of taps, their count and weight sum, and the
            // limit and reciprocal that SetDivision prepared for row j.
            VerticalRowVector(level, interRows.data(), rows.index.data() + b,
                              rows.weight.data() + b, rows.start[static_cast<size_t>(j) + 1] - static_cast<int32_t>(b),
                              static_cast<int32_t>(rows.sum[static_cast<size_t>(j)]), division.limit[static_cast<size_t>(j)],
                              division.reciprocal[static_cast<size_t>(j)], o, samples);
            return;
          }
        }
        if constexpr (Narrow) {
          if (narrowRows) {
            thread_local std::vector<int32_t> acc;
            VerticalRow<T, C, Lab, int32_t>(interRows, o, rows, j, samples, acc);
            return;
          }
        }
        // The wide accumulator: int64_t for integer samples, double for float.
        thread_local std::vector<Acc> acc;
        VerticalRow<T, C, Lab, Acc>(interRows, o, rows, j, samples, acc);
      },
      [&](int32_t t) { report(Trunc((H + t) * step)); });
}

// ie1g rows as bytes 0 and 255.
std::vector<uint8_t> ExpandBits(const SourceRows& rows, int32_t W, int32_t H, std::vector<const uint8_t*>& table) {
  // Allocates one byte per pixel, W × H in all, and table points into that buffer. Moving the
  // returned vector keeps the same buffer, so the pointers stay valid while the caller holds it.
  std::vector<uint8_t> bytes(WorkBytes(W, H, "the 1-bit rows as bytes"));
  table.resize(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* o = bytes.data() + static_cast<size_t>(y) * W;
    for (int32_t x = 0; x < W; ++x) o[x] = GetBit(rows.Row(y), x) ? 255 : 0;
    table[static_cast<size_t>(y)] = o;
  }
  return bytes;
}

}  // namespace

// Each kernel comes with its radius in source pixels. Any other filter gets a null kernel, which
// ResampleKernel refuses.
TResampleKernel ResampleFilterKernel(TResampleFilter filter) {
  switch (filter) {
    case rfTriangle: return {Triangle, 1.0};
    case rfHermite: return {Hermite, 1.0};
    case rfBell: return {Bell, 1.5};
    case rfBSpline: return {BSpline, 2.0};
    case rfLanczos3: return {Lanczos3, 3.0};
    case rfMitchell: return {Mitchell, 2.0};
    case rfNearest: return {Box, 1.0};
    case rfLinear: return {Linear, 1.0};
    default: return {nullptr, 0};
  }
}

void ResampleKernel(TIEBitmap* source, TIEBitmap* destination, TResampleFilter filter,
                    TIEProgressRec* progress) {
  const TResampleKernel k = ResampleFilterKernel(filter);
  if (!k.Kernel || !source || !destination || source == destination || source->IsEmpty()) return;
  const TIEPixelFormat format = source->GetPixelFormat();
  // Palette and null formats are refused before the destination is touched.
  if (format == ie8p || format == ieNull) return;
  // A 1-bit source is resampled as 8-bit grey and written out as ie24RGB grey.
  if (!EnsureFormat(destination, format == ie1g ? ie24RGB : format)) return;
  const int32_t W = source->GetWidth(), H = source->GetHeight();
  const int32_t w = destination->GetWidth(), h = destination->GetHeight();
  SourceRows srcRows(source);
  DestRows dstRows(destination);

  if (format == ie1g) {
    std::vector<const uint8_t*> table;
    const std::vector<uint8_t> bytes = ExpandBits(srcRows, W, H, table);
    std::vector<uint8_t> grey(WorkBytes(w, h, "the grey result"));
    std::vector<uint8_t*> greyRows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) greyRows[static_cast<size_t>(y)] = grey.data() + static_cast<size_t>(y) * w;
    // A single source pixel has nothing to weigh, so its byte (0 or 255) fills the whole grey
    // result.
    if (W == 1 && H == 1) {
      std::fill(grey.begin(), grey.end(), bytes[0]);
    } else {
      KernelPasses<uint8_t, 1>(table, W, H, greyRows, w, h, k, progress);
    }
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* o = dstRows.Row(y);
      // Each grey byte is repeated into all three channels.
      for (int32_t x = 0; x < w; ++x) std::memset(o + 3 * static_cast<size_t>(x), greyRows[static_cast<size_t>(y)][x], 3);
    }
    return;
  }

  std::vector<const uint8_t*> src(static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y) src[static_cast<size_t>(y)] = srcRows.Row(y);
  std::vector<uint8_t*> dst(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) dst[static_cast<size_t>(y)] = dstRows.Row(y);

  if (W == 1 && H == 1) {
    // Nothing to weigh: the one pixel everywhere.
    const int32_t bytes = IEBitsPerPixel[format] / 8;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) std::memcpy(dst[static_cast<size_t>(y)] + static_cast<size_t>(x) * bytes, src[0], static_cast<size_t>(bytes));
    }
    return;
  }
  switch (format) {
    case ie8g: KernelPasses<uint8_t, 1>(src, W, H, dst, w, h, k, progress); break;
    case ie24RGB: KernelPasses<uint8_t, 3>(src, W, H, dst, w, h, k, progress); break;
    case ie32RGB:
    // Both formats have four bytes per pixel and are weighed channel by channel in the same way.
    case ieCMYK: KernelPasses<uint8_t, 4>(src, W, H, dst, w, h, k, progress); break;
    case ieCIELab: KernelPasses<uint8_t, 3, true>(src, W, H, dst, w, h, k, progress); break;
    case ie16g: KernelPasses<uint16_t, 1>(src, W, H, dst, w, h, k, progress); break;
    case ieRGB48: KernelPasses<uint16_t, 3>(src, W, H, dst, w, h, k, progress); break;
    case ie32f: KernelPasses<float, 1>(src, W, H, dst, w, h, k, progress); break;
    default: break;
  }
}
