// NeuQuant: learning over a cycle of sampled pixels, then the palette and the green index.
#include "iesrc/proc/neurquant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

// The contest and the nearest-neuron scan run over all neurons in loops the compiler vectorizes;
// the clones use wider vectors where the processor has them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define NEUQUANT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define NEUQUANT_VECTOR_CLONES
#endif

namespace {

// Pixel bytes are shifted left by this while learning, and NeuQuantUnbias shifts them back with
// rounding, so the network keeps 4 fractional bits per channel.
constexpr int32_t kNetBiasShift = 4;     // colours are learnt scaled by 16
constexpr int32_t kFreqShift = 10;       // beta = 1/1024
constexpr int32_t kBeta = 64;            // the winner's frequency gain
constexpr int32_t kBetaGamma = 65536;    // the winner's bias loss
constexpr int32_t kInitAlpha = 1024;
constexpr int32_t kRadiusDec = 30;
constexpr int32_t kRadBias = 256;
// Equals kInitAlpha x kRadBias, the largest RadPower entry (distance 0 at full alpha), so MoveBy
// moves a neighbour by RadPower / 262144 of its gap.
constexpr int32_t kAlphaRadBias = 262144;

// 32-bit wrapping sums: the network's counters are 32-bit by design.
int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// Fills entries 0 .. rad - 1 only. Example with rad 4 and alpha 1024: 262144, 245760, 196608,
// 114688, since (16 - j x j) x 256 / 16 gives 256, 240, 192, 112. RadPower holds at least
// InitRadius entries and rad never exceeds InitRadius.
void ComputeRadPower(NeuQuantizer& q, int32_t rad, int32_t alpha) {
  const int32_t rad2 = rad * rad;
  for (int32_t j = 0; j < rad; ++j) q.RadPower[j] = alpha * (((rad2 - j * j) * kRadBias) / rad2);
}

// Moves neuron i by alpha / 1024 of its gap to the sample, with integer division truncating toward
// zero. Example: blue 1600, sample 1000, alpha 1024 gives 1000; alpha 512 gives 1300.
void AlterSingle(NeuQuantizer& q, int32_t alpha, int32_t i, int32_t b, int32_t g, int32_t r) {
  q.Blue[i] -= (q.Blue[i] - b) * alpha / kInitAlpha;
  q.Green[i] -= (q.Green[i] - g) * alpha / kInitAlpha;
  q.Red[i] -= (q.Red[i] - r) * alpha / kInitAlpha;
}

void MoveBy(NeuQuantizer& q, int32_t i, int32_t a, int32_t b, int32_t g, int32_t r) {
  q.Blue[i] -= (q.Blue[i] - b) * a / kAlphaRadBias;
  q.Green[i] -= (q.Green[i] - g) * a / kAlphaRadBias;
  q.Red[i] -= (q.Red[i] - r) * a / kAlphaRadBias;
}

// lo and hi are exclusive bounds, so neurons i ± 1 .. i ± (rad - 1) move and the ends of the net
// cut the range. m is shared by both directions, so the two neurons at the same distance take the
// same RadPower entry. Example: rad 3, i 5 moves 6 and 4 with entry 1, then 7 and 3 with entry 2.
void AlterNeighbours(NeuQuantizer& q, int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r) {
  const int32_t lo = std::max(i - rad, -1), hi = std::min(i + rad, q.NetSize);
  int32_t up = i + 1, down = i - 1, m = 1;
  while (up < hi || down > lo) {
    const int32_t a = q.RadPower[m++];
    if (up < hi) MoveBy(q, up++, a, b, g, r);
    if (down > lo) MoveBy(q, down--, a, b, g, r);
  }
}

}  // namespace

// Example: 150000 pixels gives 148000 x 13 / 148000 + 2 = 15, and 2000 pixels gives 2.
int32_t NeuQuantAutoSampling(int64_t pixels) {
  if (pixels < 2000) return 1;
  const double v = std::nearbyint(static_cast<double>(pixels - 2000) * 13.0 / 148000.0 + 2.0);
  return static_cast<int32_t>(std::clamp(v, 1.0, 30.0));
}

std::unique_ptr<NeuQuantizer> NeuQuantInit(TIEBitmap* bitmap, int32_t quality, int32_t n) {
  auto q = std::make_unique<NeuQuantizer>();
  n = std::clamp(n, 2, 256);
  q->Bitmap = bitmap;
  q->Width = bitmap->Width();
  q->Height = bitmap->Height();
  const int64_t pixels = int64_t{q->Width} * q->Height;
  // A quality outside 0..100 would give a factor of 0 or below: the factor stays within 1..30.
  q->SampleFactor = quality == -1 ? NeuQuantAutoSampling(pixels)
                                  : std::clamp(static_cast<int32_t>((100 - quality) / 100.0 * 29) + 1, 1, 30);
  q->NetSize = n;
  q->MaxNetPos = n - 1;
  // Below 16 neurons the bias radius stays under 128, so learning moves only the winner.
  q->InitRadius = n / 8;
  q->InitBiasRadius = q->InitRadius * 64;
  // The bitmap's byte count; NeuQuantLearn divides it by 3 x SampleFactor to get the number of
  // samples.
  q->LengthCount = pixels * 3;
  q->Blue.resize(n);
  q->Green.resize(n);
  q->Red.resize(n);
  q->Index.resize(n);
  q->Bias.assign(n, 0);
  // Every neuron starts equally frequent, e.g. 256 each for n = 256.
  q->Freq.assign(n, 65536 / n);
  q->NetIndex.assign(256, 0);
  // At least one entry, so the vector is never empty when InitRadius is 0.
  q->RadPower.assign(std::max(q->InitRadius, 1), 0);
  // A grey ramp scaled by 16: for n = 256, neuron i starts at 16 x i in every channel.
  for (int32_t i = 0; i < n; ++i) q->Blue[i] = q->Green[i] = q->Red[i] = (i << (kNetBiasShift + 8)) / n;
  return q;
}

NEUQUANT_VECTOR_CLONES int32_t NeuQuantContest(NeuQuantizer& q, int32_t b, int32_t g, int32_t r) {
  const int32_t n = q.NetSize;
  int32_t* __restrict blue = q.Blue.data();
  int32_t* __restrict green = q.Green.data();
  int32_t* __restrict red = q.Red.data();
  int32_t* __restrict bias = q.Bias.data();
  int32_t* __restrict freq = q.Freq.data();
  // Holding 256 entries is enough because NeuQuantInit clamps NetSize to 2..256.
  int32_t dist[256], biased[256];
  // Distances first and every neuron's frequency and bias moved, in loops the compiler
  // vectorizes; then the first smallest of each.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t d = std::abs(blue[i] - b) + std::abs(green[i] - g) + std::abs(red[i] - r);
    dist[i] = d;
    // The bias is shifted as the unsigned 32-bit value it is stored as.
    biased[i] = d - static_cast<int32_t>(static_cast<uint32_t>(bias[i]) >> 12);
    // Every neuron's frequency decays by 1/1024 of itself, and its bias grows by that amount
    // shifted back up.
    const int32_t betaFreq = freq[i] >> kFreqShift;
    freq[i] -= betaFreq;
    bias[i] = WrapAdd(bias[i], betaFreq << kFreqShift);
  }
  int32_t bestD = INT32_MAX, bestBiasD = INT32_MAX;
  for (int32_t i = 0; i < n; ++i) {
    bestD = std::min(bestD, dist[i]);
    bestBiasD = std::min(bestBiasD, biased[i]);
  }
  int32_t bestPos = 0, bestBiasPos = 0;
  while (dist[bestPos] != bestD) ++bestPos;
  while (biased[bestBiasPos] != bestBiasD) ++bestBiasPos;
  // The winner by plain distance, which can differ from the returned biased winner, gains
  // frequency and loses bias, so it is less likely to win the next contests.
  freq[bestPos] = WrapAdd(freq[bestPos], kBeta);
  bias[bestPos] = WrapAdd(bias[bestPos], -kBetaGamma);
  return bestBiasPos;
}

void NeuQuantLearn(NeuQuantizer& q) {
  if (q.Width <= 0 || q.Height <= 0) return;
  // AlphaDec is 30 for a factor of 1 and 39 for a factor of 30.
  q.AlphaDec = 30 + (q.SampleFactor - 1) / 3;
  const int64_t samplePixels = q.LengthCount / (3 * q.SampleFactor);
  // alpha and radius shrink every delta samples, about 100 times over the run.
  const int64_t delta = std::max<int64_t>(samplePixels / 100, 1);
  int32_t alpha = kInitAlpha;
  int32_t radius = q.InitBiasRadius;
  // rad is radius / 64. A radius below 128 gives 0 and not 1, because rad 1 would move no
  // neighbour anyway.
  int32_t rad = radius >= 128 ? radius >> 6 : 0;
  ComputeRadPower(q, rad, alpha);
  // 499, 491 and 487 are prime, so a stride that does not divide LengthCount (3 x pixels) shares
  // no factor with pixels, and the samples visit distinct pixels.
  const int64_t step = q.LengthCount % 499 != 0 ? 499 : q.LengthCount % 491 != 0 ? 491 : q.LengthCount % 487 != 0 ? 487 : 503;
  const int64_t pixels = int64_t{q.Width} * q.Height;
  const uint8_t mode = q.Bitmap->AccessMode();
  q.Bitmap->SetAccessMode(iedRead);
  int64_t h = 0;
  for (int64_t i = 1; i <= samplePixels; ++i) {
    // Together these pick pixel h mod pixels, even while h is still past the picture after a
    // stride larger than the pixel count.
    const auto y = static_cast<int32_t>((h / q.Width) % q.Height), x = static_cast<int32_t>(h % q.Width);
    const uint8_t* p = static_cast<const uint8_t*>(q.Bitmap->GetScanLine(y)) + 3 * x;
    // The bytes are scaled by 16 to match the neurons.
    const int32_t b = p[0] << kNetBiasShift, g = p[1] << kNetBiasShift, r = p[2] << kNetBiasShift;
    const int32_t j = NeuQuantContest(q, b, g, r);
    AlterSingle(q, alpha, j, b, g, r);
    if (rad != 0) AlterNeighbours(q, rad, j, b, g, r);
    h += step;
    if (h >= pixels) h -= pixels;
    if (i % delta == 0) {
      // Example: alpha 1024 with AlphaDec 30 becomes 1024 - 34 = 990.
      alpha -= alpha / q.AlphaDec;
      radius -= radius / kRadiusDec;
      rad = radius >= 128 ? radius >> 6 : 0;
      ComputeRadPower(q, rad, alpha);
    }
  }
  q.Bitmap->SetAccessMode(mode);
}

void NeuQuantUnbias(NeuQuantizer& q) {
  auto unbias = [](int32_t& c) {
    // Adds half a step before shifting: 1000 becomes 63. Any result outside 0..255, negative ones
    // included, becomes 255.
    c = (c + (1 << (kNetBiasShift - 1))) >> kNetBiasShift;
    if (c < 0 || c > 255) c = 255;
  };
  for (int32_t i = 0; i < q.NetSize; ++i) {
    unbias(q.Blue[i]);
    unbias(q.Green[i]);
    unbias(q.Red[i]);
    // The identity map, kept through the sort of NeuQuantBuildIndex so that lookups return palette
    // positions.
    q.Index[i] = i;
  }
}

// Writes in neuron order, before the sort, so entry i matches Index values. The palette needs
// NetSize entries.
void NeuQuantWritePalette(const NeuQuantizer& q, TIEColorTriple* palette) {
  for (int32_t i = 0; i < q.NetSize; ++i) {
    palette[i] = TIEColorTriple{static_cast<uint8_t>(q.Blue[i]), static_cast<uint8_t>(q.Green[i]),
                                static_cast<uint8_t>(q.Red[i])};
  }
}

// A selection sort by green that swaps all four lanes together. NetIndex[v] is the middle of the
// run of neurons with green v, or the first neuron with a larger green when no neuron has v.
// Example: greens 0,0,5,5,5,9 give NetIndex[0] 1, [1..4] 2, [5] 3, [6..8] 5 and [9..255] 5.
void NeuQuantBuildIndex(NeuQuantizer& q) {
  const int32_t n = q.NetSize;
  int32_t previous = 0, start = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t smallPos = i, smallVal = q.Green[i];
    for (int32_t j = i + 1; j < n; ++j) {
      if (q.Green[j] < smallVal) {
        smallPos = j;
        smallVal = q.Green[j];
      }
    }
    if (smallPos != i) {
      std::swap(q.Blue[i], q.Blue[smallPos]);
      std::swap(q.Green[i], q.Green[smallPos]);
      std::swap(q.Red[i], q.Red[smallPos]);
      std::swap(q.Index[i], q.Index[smallPos]);
    }
    if (smallVal != previous) {
      q.NetIndex[previous] = (start + i) >> 1;
      for (int32_t j = previous + 1; j < smallVal; ++j) q.NetIndex[j] = i;
      previous = smallVal;
      start = i;
    }
  }
  q.NetIndex[previous] = (start + q.MaxNetPos) >> 1;
  for (int32_t j = previous + 1; j < 256; ++j) q.NetIndex[j] = q.MaxNetPos;
}

int32_t NeuQuantSearch(const NeuQuantizer& q, int32_t b, int32_t g, int32_t r) {
  const int32_t n = q.NetSize;
  // A start of 1000 exceeds 765, the largest distance between byte colours, so the first neuron
  // visited is always taken.
  int32_t bestD = 1000, best = -1;
  int32_t i = q.NetIndex[g & 255], j = i - 1;
  while (i < n || j >= 0) {
    if (i < n) {
      int32_t d = q.Green[i] - g;
      // Neurons are sorted by green, so once the green gap alone reaches bestD, nothing further in
      // this direction can be nearer.
      if (d >= bestD) {
        i = n;
      } else {
        const int32_t k = i++;
        d = std::abs(d) + std::abs(q.Blue[k] - b);
        if (d < bestD) {
          d += std::abs(q.Red[k] - r);
          if (d < bestD) {
            bestD = d;
            best = q.Index[k];
          }
        }
      }
    }
    if (j >= 0) {
      int32_t d = g - q.Green[j];
      if (d >= bestD) {
        j = -1;
      } else {
        const int32_t k = j--;
        d = std::abs(d) + std::abs(q.Blue[k] - b);
        if (d < bestD) {
          d += std::abs(q.Red[k] - r);
          if (d < bestD) {
            bestD = d;
            best = q.Index[k];
          }
        }
      }
    }
  }
  return best;
}

NEUQUANT_VECTOR_CLONES int32_t NeuQuantNearest(const NeuQuantizer& q, int32_t b, int32_t g, int32_t r) {
  // The search visits netindex[g], then alternately one below and one above; among neurons at
  // the smallest distance the first visited wins. Each neuron's visiting rank goes into the low
  // bits of its key, so the smallest key is the search's result.
  const int32_t n = q.NetSize, start = q.NetIndex[g & 255];
  const int32_t* __restrict blue = q.Blue.data();
  const int32_t* __restrict green = q.Green.data();
  const int32_t* __restrict red = q.Red.data();
  int32_t best = INT32_MAX;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t d = std::abs(blue[i] - b) + std::abs(green[i] - g) + std::abs(red[i] - r);
    const int32_t rank = i >= start ? 2 * (i - start) : 2 * (start - i) - 1;
    // Ranks stay below 512 and byte distances below 766, so the key fits 20 bits with the rank in
    // the low 10.
    best = std::min(best, (d << 10) | rank);
  }
  const int32_t rank = best & 1023;
  // Example with start 10: neuron 12 has rank 4, which is even, so start + 2. Neuron 8 has rank 3,
  // which is odd, so start - 2.
  return q.Index[rank % 2 == 0 ? start + rank / 2 : start - (rank + 1) / 2];
}

std::unique_ptr<NeuQuantizer> NeuQuantCreate(TIEBitmap* bitmap, TIEColorTriple* palette, int32_t quality, int32_t n) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB || bitmap->IsEmpty()) return nullptr;
  auto q = NeuQuantInit(bitmap, quality, n);
  // The order is required: unbiasing turns the lanes into bytes before the palette is written, and
  // the palette must be written before BuildIndex reorders them.
  NeuQuantLearn(*q);
  NeuQuantUnbias(*q);
  if (palette) NeuQuantWritePalette(*q, palette);
  NeuQuantBuildIndex(*q);
  return q;
}
