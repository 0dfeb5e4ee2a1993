// JPEG 2000: what decoding a code stream costs OpenJPEG, foreseen from its headers: the samples
// it decodes against the bytes that carry them, and the tables it builds for tiles, precincts,
// code-blocks and packets against their budget.
#include <algorithm>

#include "iesrc/codecs/iej2000_private.h"
#include "platform/rtl/Numbers.h"

namespace {

// A picture of this many samples decodes in about a second whatever its data; beyond it, each
// byte of the code stream may stand for at most kSamplesPerByte more (a thousandth of a bit per
// sample at 8 bits: real content stays far below it, only flat pictures and empty packets pass
// it). Both scale with the caller's pixel limit and go with it when it is off.
constexpr int64_t kFreeSamplesPerLimit = 8;  // IEMaxPixelCount / 8
constexpr int64_t kSamplesPerByte = 1024;
// OpenJPEG's tables, measured on its 2.5 series: per tile and per tile-component of the coding
// parameters it keeps from the main header on, per precinct of a band and per code-block of the
// tile it decodes. They cost time in proportion too. Their sum stays within a budget that grows
// by a byte per sample of the picture.
constexpr int64_t kTileBytes = 10 * 1024;
constexpr int64_t kTileComponentBytes = 1024;
constexpr int64_t kPrecinctBytes = 160;
constexpr int64_t kBlockBytes = 400;
// The packet iterator keeps a flag of two bytes per layer, resolution, component and precinct of
// the widest resolution, and visits about as many places: counted at the time they cost.
constexpr int64_t kPacketFlagBytes = 16;
constexpr int64_t kTableBudget = int64_t{128} << 20;

// An upper bound of OpenJPEG's tables for one tile-component of w x h samples coded with `c`;
// `widest` gets the largest precinct count of one resolution.
int64_t TileComponentTables(const TJ2KCoding& c, int64_t w, int64_t h, int64_t& widest) {
  int64_t bytes = 0;
  for (uint32_t r = 0; r <= c.Levels; ++r) {
    const uint32_t shift = c.Levels - r;
    // Each division by a power of two rounds up, and a grid not aligned to the tile adds one.
    const int64_t rw = (w >> shift) + 2, rh = (h >> shift) + 2;
    const int64_t precincts = SaturatingMul((rw >> c.PrecinctW[r]) + 2, (rh >> c.PrecinctH[r]) + 2);
    widest = std::max(widest, precincts);
    const int64_t bands = r == 0 ? 1 : 3;
    const int64_t bw = r == 0 ? rw : rw / 2 + 1, bh = r == 0 ? rh : rh / 2 + 1;
    // A band's precincts are half the resolution's, but at the lowest resolution.
    const uint32_t pw = r == 0 ? c.PrecinctW[r] : c.PrecinctW[r] - 1u;
    const uint32_t ph = r == 0 ? c.PrecinctH[r] : c.PrecinctH[r] - 1u;
    const int64_t blocks = SaturatingMul((bw >> std::min(c.BlockW, pw)) + 2, (bh >> std::min(c.BlockH, ph)) + 2);
    bytes = SaturatingAdd(bytes, SaturatingMul(SaturatingMul(precincts, bands), kPrecinctBytes));
    bytes = SaturatingAdd(bytes, SaturatingMul(SaturatingMul(blocks, bands), kBlockBytes));
  }
  return bytes;
}

}  // namespace

int64_t J2KMinimumBytes(int64_t samples) {
  if (IEMaxPixelCount <= 0) return 0;
  return J2KCeilDiv(std::max<int64_t>(0, samples - IEMaxPixelCount / kFreeSamplesPerLimit), kSamplesPerByte);
}

int64_t J2KTableBudget(int64_t samples) { return SaturatingAdd(kTableBudget, samples); }

int64_t J2KParameterTables(int64_t tiles, int64_t components) {
  return SaturatingMul(tiles, kTileBytes + SaturatingMul(components, kTileComponentBytes));
}

TJ2KTileTables::TJ2KTileTables(const TJ2KSize& size, uint32_t tileW, uint32_t tileH)
    : size_(size), worst_(size.Components.size(), 0),
      tileW_(std::min<int64_t>(tileW, int64_t{size.X1} - size.X0)),
      tileH_(std::min<int64_t>(tileH, int64_t{size.Y1} - size.Y0)) {}

void TJ2KTileTables::Add(const std::vector<TJ2KCoding>& codings) {
  for (size_t i = 0; i < codings.size(); ++i) {
    const TJ2KSize::TComponent& c = size_.Components[i];
    const TJ2KCoding& k = codings[i];
    const int64_t w = J2KCeilDiv(tileW_, c.DX) + 1, h = J2KCeilDiv(tileH_, c.DY) + 1;
    worst_[i] = std::max(worst_[i], TileComponentTables(k, w, h, widest_));
    levels_ = std::max<int64_t>(levels_, k.Levels + 1);
    layers_ = std::max<int64_t>(layers_, k.Layers);
  }
}

int64_t TJ2KTileTables::Bytes() const {
  int64_t bytes = 0;
  for (int64_t w : worst_) bytes = SaturatingAdd(bytes, w);
  const int64_t flags = SaturatingMul(SaturatingMul(layers_ + 1, levels_),
                                      SaturatingMul(static_cast<int64_t>(worst_.size()), widest_));
  return SaturatingAdd(bytes, SaturatingMul(flags, kPacketFlagBytes));
}
