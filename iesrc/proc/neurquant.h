#pragma once
// The NeuQuant neural-network colour quantizer for any palette size up to 256, on blue, green,
// red pixels, in 32-bit integer arithmetic: a one-dimensional self-organising map learns from a
// cycle of sampled pixels; lookups search outward from an index of the neurons sorted by green.
#include <cstdint>
#include <memory>
#include <vector>

#include "iesrc/core/hyieutils_bitmap.h"

struct NeuQuantizer {
  int32_t NetSize = 0;       // n
  int32_t MaxNetPos = 0;     // n - 1
  int32_t InitRadius = 0;    // n div 8
  int32_t InitBiasRadius = 0;  // initial radius x 64
  int32_t AlphaDec = 0;
  TIEBitmap* Bitmap = nullptr;
  int64_t LengthCount = 0;   // width x height x 3
  int32_t SampleFactor = 1;
  // Per neuron: blue, green, red (scaled by 16 while learning, bytes after), palette index;
  // kept as separate lanes so that the contest runs over whole vectors.
  std::vector<int32_t> Blue, Green, Red, Index;
  std::vector<int32_t> NetIndex;  // 256: where to start a search by green
  std::vector<int32_t> Bias, Freq;
  std::vector<int32_t> RadPower;  // n div 8
  int32_t Width = 0;
  int32_t Height = 0;
};

// The sampling factor of a picture of `pixels` pixels: 1 below 2000, else
// Round((pixels - 2000) x 13 / 148000 + 2) within 1..30.
int32_t NeuQuantAutoSampling(int64_t pixels);
// The network for an ie24RGB bitmap and n neurons (2..256); quality -1 samples automatically.
std::unique_ptr<NeuQuantizer> NeuQuantInit(TIEBitmap* bitmap, int32_t quality, int32_t n);
// The best neuron by biased distance, updating every neuron's frequency and bias.
int32_t NeuQuantContest(NeuQuantizer& q, int32_t b, int32_t g, int32_t r);
void NeuQuantLearn(NeuQuantizer& q);
void NeuQuantUnbias(NeuQuantizer& q);
void NeuQuantWritePalette(const NeuQuantizer& q, TIEColorTriple* palette);
void NeuQuantBuildIndex(NeuQuantizer& q);
// The palette index of the nearest neuron (bytes blue, green, red).
int32_t NeuQuantSearch(const NeuQuantizer& q, int32_t b, int32_t g, int32_t r);
// The same result from one pass over every neuron, which costs less than the search's branches.
int32_t NeuQuantNearest(const NeuQuantizer& q, int32_t b, int32_t g, int32_t r);
inline int32_t NeuQuantLookup(const NeuQuantizer& q, TIEColorTriple c) { return NeuQuantNearest(q, c.b, c.g, c.r); }

// Init, learning, unbiasing, the palette (entries 0 .. n - 1) and the green index. Null for a
// bitmap that is not ie24RGB or is empty.
std::unique_ptr<NeuQuantizer> NeuQuantCreate(TIEBitmap* bitmap, TIEColorTriple* palette, int32_t quality, int32_t n);
