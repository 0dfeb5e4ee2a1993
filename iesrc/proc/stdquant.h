#pragma once
// The variance-split colour quantizer: boxes of a 32 x 32 x 32 colour histogram are split, the
// box of largest variance first, until there are as many boxes as colours wanted; each box's
// mean colour is a palette entry and a table maps every 5-bit cell to its box.
#include <cstdint>
#include <memory>

#include "iesrc/core/hyieutils_bitmap.h"

class TBitmap;

// Channels of the boxes: 0 red, 1 green, 2 blue; bins are 5-bit values (value shr 3).
struct CutBox {
  double Variance = 0;
  double Mean[3] = {0, 0, 0};
  int64_t Count = 0;
  int64_t Histogram[3][32] = {};
  int32_t Lower[3] = {0, 0, 0};
  int32_t Upper[3] = {0, 0, 0};  // exclusive
};

struct CutQuantizer {
  // Pixels per cell, indexed red5 x 1024 + green5 x 32 + blue5. Counts are 64-bit so that no
  // picture size can overflow them.
  std::unique_ptr<int64_t[]> Cells;
  std::unique_ptr<CutBox[]> Boxes;  // 256
  std::unique_ptr<uint8_t[]> IndexMap;  // 32768: the box of each cell
  int64_t PixelCount = 0;
  int32_t Wanted = 0;
  int32_t BoxCount = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};

// The cell index of a colour.
inline int32_t CutCellIndex(TIEColorTriple c) { return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3); }

// Builds the boxes of an ie24RGB bitmap (or a pf24bit TBitmap) for `wanted` colours (1..256) and
// writes the mean colour of box i to palette[i] for the boxes made; later entries are untouched.
// Null for another pixel format.
std::unique_ptr<CutQuantizer> CutQuantizerCreate(TIEBitmap* bitmap, TIEColorTriple* palette, int32_t wanted);
std::unique_ptr<CutQuantizer> CutQuantizerCreate(TBitmap* bitmap, TIEColorTriple* palette, int32_t wanted);
// The box (palette index) of a colour: one table read.
inline int32_t CutQuantizerLookup(const CutQuantizer& q, TIEColorTriple c) { return q.IndexMap[CutCellIndex(c)]; }

// The steps, exposed for the tests.
void CutBoxStatistics(const CutQuantizer& q, CutBox& box);
// Splits `box` along `channel` into `first` and `second`; false when it cannot be split.
bool CutSplitBox(const CutQuantizer& q, const CutBox& box, int32_t channel, CutBox& first, CutBox& second);
// Replaces q.Boxes[index] by its first part and puts the second in q.Boxes[freeSlot].
bool CutBestSplit(CutQuantizer& q, int32_t index, int32_t freeSlot);
