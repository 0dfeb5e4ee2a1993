// The variance-split quantizer over a 32 x 32 x 32 histogram of 5-bit cells.
#include "iesrc/proc/stdquant.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/Graphics.h"

namespace {

// The score of a channel that cannot be split: above any sum of two variances.
constexpr double kNoSplit = 17523.6;

// Round, halves to even.
int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The 32768 cells are 32 x 32 x 32. There are at most 256 boxes, so Wanted is clamped: 0 becomes 1
// and 300 becomes 256.
std::unique_ptr<CutQuantizer> CutAllocate(int32_t width, int32_t height, int32_t wanted) {
  auto q = std::make_unique<CutQuantizer>();
  q->Cells = std::make_unique<int64_t[]>(32768);
  q->Boxes = std::make_unique<CutBox[]>(256);
  q->IndexMap = std::make_unique<uint8_t[]>(32768);
  q->Width = width;
  q->Height = height;
  q->PixelCount = int64_t{width} * height;
  q->Wanted = std::clamp(wanted, 1, 256);
  return q;
}

// Every pixel into its cell and into box 0's channel histograms. `row(y)` gives row y's bytes.
template <typename Rows>
void CutHistogram(CutQuantizer& q, Rows row) {
  // Only box 0 gets its histograms here; later boxes get theirs from the cells. Each bin is a
  // top-5-bit value, so 200 falls in bin 25.
  CutBox& box = q.Boxes[0];
  for (int32_t y = 0; y < q.Height; ++y) {
    const uint8_t* p = row(y);
    for (int32_t x = 0; x < q.Width; ++x, p += 3) {
      const TIEColorTriple c{p[0], p[1], p[2]};
      ++q.Cells[CutCellIndex(c)];
      ++box.Histogram[0][c.r >> 3];
      ++box.Histogram[1][c.g >> 3];
      ++box.Histogram[2][c.b >> 3];
    }
  }
}

// The histograms of the cells inside the box's bounds.
void HistogramFromCells(const CutQuantizer& q, CutBox& box) {
  std::memset(box.Histogram, 0, sizeof box.Histogram);
  for (int32_t r = box.Lower[0]; r < box.Upper[0]; ++r) {
    for (int32_t g = box.Lower[1]; g < box.Upper[1]; ++g) {
      // The cell index is (r << 10) | (g << 5) | b, so r 1, g 2, b 3 gives 1091. Each histogram is
      // the box's pixel count along one channel.
      const int64_t* cells = &q.Cells[(r << 10) | (g << 5)];
      for (int32_t b = box.Lower[2]; b < box.Upper[2]; ++b) {
        const int64_t n = cells[b];
        box.Histogram[0][r] += n;
        box.Histogram[1][g] += n;
        box.Histogram[2][b] += n;
      }
    }
  }
}

// Each channel's bounds narrowed to its lowest and highest non-empty bin.
void ShrinkBounds(CutBox& box) {
  // At least one bin is kept per channel, since the loops stop when lo meets hi.
  for (int32_t c = 0; c < 3; ++c) {
    int32_t lo = box.Lower[c], hi = box.Upper[c] - 1;
    while (lo < hi && box.Histogram[c][lo] == 0) ++lo;
    while (hi > lo && box.Histogram[c][hi] == 0) --hi;
    box.Lower[c] = lo;
    box.Upper[c] = hi + 1;
  }
}

void CutPartition(CutQuantizer& q) {
  // Box 0 starts as the whole cube holding every pixel; its histograms come from CutHistogram.
  CutBox& first = q.Boxes[0];
  first.Count = q.PixelCount;
  for (int32_t c = 0; c < 3; ++c) {
    first.Lower[c] = 0;
    first.Upper[c] = 32;
  }
  CutBoxStatistics(q, first);
  int32_t k = 1;
  while (k < q.Wanted) {
    // Strictly larger: the first of equal maxima wins.
    int32_t chosen = -1;
    double best = 0;
    for (int32_t i = 0; i < k; ++i) {
      // A box of zero variance is never chosen; when every box is at zero, the loop ends with
      // fewer boxes than Wanted.
      if (q.Boxes[i].Variance > best) {
        best = q.Boxes[i].Variance;
        chosen = i;
      }
    }
    if (chosen < 0) break;
    // A box that cannot be split is given variance 0 by CutBestSplit, so it is not chosen again.
    if (CutBestSplit(q, chosen, k)) ++k;
  }
  q.BoxCount = k;
}

void CutBuildIndexMap(CutQuantizer& q) {
  // Cells inside no box's bounds keep index 0 from the zeroed allocation.
  for (int32_t i = 0; i < q.BoxCount; ++i) {
    const CutBox& box = q.Boxes[i];
    for (int32_t r = box.Lower[0]; r < box.Upper[0]; ++r) {
      for (int32_t g = box.Lower[1]; g < box.Upper[1]; ++g) {
        for (int32_t b = box.Lower[2]; b < box.Upper[2]; ++b) {
          q.IndexMap[(r << 10) | (g << 5) | b] = static_cast<uint8_t>(i);
        }
      }
    }
  }
}

template <typename Rows>
std::unique_ptr<CutQuantizer> Build(int32_t width, int32_t height, Rows rows, TIEColorTriple* palette,
                                    int32_t wanted) {
  auto q = CutAllocate(width, height, wanted);
  CutHistogram(*q, rows);
  CutPartition(*q);
  for (int32_t i = 0; palette && i < q->BoxCount; ++i) {
    const CutBox& box = q->Boxes[i];
    // Means are in 5-bit bin units and are multiplied by 8 to return to 0..255: a mean of 12.6
    // rounds to 13, which gives 104. The field r takes channel 2 and the field b takes channel 0.
    palette[i] = TIEColorTriple{static_cast<uint8_t>(RoundHalfEven(box.Mean[2]) * 8),
                                static_cast<uint8_t>(RoundHalfEven(box.Mean[1]) * 8),
                                static_cast<uint8_t>(RoundHalfEven(box.Mean[0]) * 8)};
  }
  CutBuildIndexMap(*q);
  return q;
}

}  // namespace

void CutBoxStatistics(const CutQuantizer& q, CutBox& box) {
  // An empty box gets variance 0 and keeps its old means.
  if (box.Count <= 0) {
    box.Variance = 0;
    return;
  }
  const double count = static_cast<double>(box.Count);
  double variance = 0;
  for (int32_t c = 0; c < 3; ++c) {
    double sum = 0, squares = 0;
    for (int32_t j = box.Lower[c]; j < box.Upper[c]; ++j) {
      const double h = static_cast<double>(box.Histogram[c][j]);
      sum += j * h;
      squares += double(j) * j * h;
    }
    box.Mean[c] = sum / count;
    // Per channel, squares minus mean squared times count is count times the variance: pixels in
    // bins 0 and 2 give 4 - 1 x 2 = 2. Dividing by all the pixels, not the box's own, makes
    // populous boxes weigh more.
    variance += squares - box.Mean[c] * box.Mean[c] * count;
  }
  box.Variance = variance / static_cast<double>(q.PixelCount);
}

bool CutSplitBox(const CutQuantizer& q, const CutBox& box, int32_t channel, CutBox& first, CutBox& second) {
  const int32_t lo = box.Lower[channel], hi = box.Upper[channel];
  // A channel only one bin wide cannot be split.
  if (lo + 1 >= hi) return false;
  const int64_t* h = box.Histogram[channel];
  const double count = static_cast<double>(box.Count);
  const double m = box.Mean[channel];
  // Cuts are tried only between the midpoint of lo and the mean and the midpoint of the mean and
  // hi: lo 0, hi 32 and mean 10 give bins 5 to 21.
  const int32_t from = std::max(lo, RoundHalfEven((lo + m) * 0.5));
  const int32_t to = std::min(hi - 1, RoundHalfEven((m + hi) * 0.5));
  int64_t s = 0;
  for (int32_t e = lo; e < from; ++e) s += h[e];
  double t = 0, best = -1;
  int32_t split = -1;
  int64_t below = 0;
  for (int32_t e = from; e <= to; ++e) {
    s += h[e];
    // A cut that leaves nothing above is not a split, so the loop stops there.
    if (s == box.Count) break;
    t += static_cast<double>(h[e]) * e / count;
    const double d = m - t;
    // The score is the ratio of the counts below and above, times the squared gap between m and t.
    // The highest score wins, and the first one on ties.
    const double score = static_cast<double>(s) / static_cast<double>(box.Count - s) * d * d;
    if (score > best) {
      split = e;
      below = s;
      best = score;
    }
  }
  if (split < 0 || below <= 0 || below >= box.Count) return false;
  first = box;
  // The cut falls after bin split: first keeps the bins up to it and second keeps the rest.
  first.Upper[channel] = split + 1;
  first.Count = below;
  second = box;
  second.Lower[channel] = split + 1;
  second.Count = box.Count - below;
  HistogramFromCells(q, first);
  for (int32_t c = 0; c < 3; ++c) {
    // The second part's histograms are the parent's minus the first's, which avoids another pass
    // over the cells.
    for (int32_t j = 0; j < 32; ++j) second.Histogram[c][j] = box.Histogram[c][j] - first.Histogram[c][j];
  }
  ShrinkBounds(first);
  ShrinkBounds(second);
  CutBoxStatistics(q, first);
  CutBoxStatistics(q, second);
  return true;
}

bool CutBestSplit(CutQuantizer& q, int32_t index, int32_t freeSlot) {
  CutBox& box = q.Boxes[index];
  // A box with nothing to split is zeroed so that CutPartition will not pick it again.
  if (box.Variance == 0 || box.Count == 0) {
    box.Variance = 0;
    return false;
  }
  CutBox parts[3][2];
  double score[3];
  for (int32_t c = 0; c < 3; ++c) {
    score[c] = CutSplitBox(q, box, c, parts[c][0], parts[c][1]) ? parts[c][0].Variance + parts[c][1].Variance
                                                               : kNoSplit;
  }
  for (int32_t c = 0; c < 3; ++c) {
    // The channel whose two parts have the lowest summed variance wins, and the lowest channel on
    // ties: scores 5, 3, 3 pick channel 1.
    if (score[c] < kNoSplit && score[c] <= score[(c + 1) % 3] && score[c] <= score[(c + 2) % 3]) {
      // The first part replaces the box in place and the second part goes to the free slot.
      box = parts[c][0];
      q.Boxes[freeSlot] = parts[c][1];
      return true;
    }
  }
  box.Variance = 0;
  return false;
}

std::unique_ptr<CutQuantizer> CutQuantizerCreate(TIEBitmap* bitmap, TIEColorTriple* palette, int32_t wanted) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB) return nullptr;
  // The access mode is switched to read for the scan and restored afterwards.
  const uint8_t mode = bitmap->AccessMode();
  bitmap->SetAccessMode(iedRead);
  auto q = Build(bitmap->Width(), bitmap->Height(),
                 [bitmap](int32_t y) { return static_cast<const uint8_t*>(bitmap->GetScanLine(y)); }, palette,
                 wanted);
  bitmap->SetAccessMode(mode);
  return q;
}

std::unique_ptr<CutQuantizer> CutQuantizerCreate(TBitmap* bitmap, TIEColorTriple* palette, int32_t wanted) {
  // Only 24-bit bitmaps are accepted; any other format returns null.
  if (!bitmap || bitmap->PixelFormat() != pf24bit) return nullptr;
  return Build(bitmap->Width(), bitmap->Height(),
               [bitmap](int32_t y) { return static_cast<const uint8_t*>(bitmap->ScanLine(y)); }, palette, wanted);
}
