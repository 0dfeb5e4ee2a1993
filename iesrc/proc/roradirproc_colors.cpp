// Grey conversion, colour reduction in place, the 1-bit reductions (ordered dither and
// thresholds: given, mean colour, maximum entropy), the mean colour and the luminance histogram.
#include <cmath>
#include <cstring>
#include <vector>

#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_colors_private.h"

using namespace roradirproc_colors;

namespace {

// Converts 24-bit bitmaps to grey, to a reduced palette or to 1 bit, and measures any bitmap's
// mean colour and luminance histogram. Weights gives every routine the same luminance: a weighted
// sum of red, green and blue divided by 100. The pixel loops run under an AccessGuard, which sets
// the bitmap's access mode for the loop and restores it afterwards. ConvertTo1Bit works out its
// own threshold when given -1 (luminance of MeanColor) or -2 (MaximumEntropyThreshold, which
// builds on LuminanceHistogram). ThresholdTo1Bit and OrderedDitherTo1Bit build a separate ie1g
// bitmap and then assign it over the source.
struct Weights {
  int32_t r = GrayWeightRed, g = GrayWeightGreen, b = GrayWeightBlue;
  int32_t Of(int32_t red, int32_t green, int32_t blue) const { return (red * r + green * g + blue * b) / 100; }
  int32_t Of(TIEColorTriple c) const { return Of(c.r, c.g, c.b); }
};

// The luminance of each pixel of a row in any format but ie1g.
void RowLuminance(TIEBitmap* bitmap, const uint8_t* row, int32_t width, const Weights& w, int32_t* out) {
  // ie24RGB rows are read directly as blue, green, red bytes; other formats go through
  // RowPixelAsRGB one pixel at a time.
  if (bitmap->PixelFormat() == ie24RGB) {
    for (int32_t x = 0; x < width; ++x, row += 3) out[x] = w.Of(row[2], row[1], row[0]);
    return;
  }
  for (int32_t x = 0; x < width; ++x) out[x] = w.Of(bitmap->RowPixelAsRGB(row, x));
}

// An ie1g image of the bitmap's size, or false.
bool AllocateBits(TIEBitmap& out, TIEBitmap* like) {
  return out.Allocate(like->Width(), like->Height(), ie1g);
}

}  // namespace

void ConvertToGrayRect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEProgressRec* progress) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB || bitmap->IsEmpty()) return;
  // The rectangle is clipped to the image, with x2 and y2 exclusive; one that clips to nothing,
  // such as x1 = 10 on a 5-pixel-wide image, returns at once.
  x2 = std::min(x2, bitmap->Width());
  y2 = std::min(y2, bitmap->Height());
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  if (x1 >= x2 || y1 >= y2) return;
  const Weights w;
  // Percent per row: for y1 = 0 and y2 = 10 the step is 100 / 9.5, so the last row reports
  // trunc(10 × 10.53) = 105, which Report clamps to 100.
  const double step = 100.0 / ((y2 - 1 - y1) + 0.5);
  AccessGuard access(bitmap, iedRead | iedWrite);
  for (int32_t y = y1; y < y2; ++y) {
    auto* p = static_cast<uint8_t*>(bitmap->GetScanLine(y)) + 3 * x1;
    // All three bytes of a pixel take its weighted luminance, so the image stays ie24RGB but turns
    // grey.
    for (int32_t x = x1; x < x2; ++x, p += 3) p[0] = p[1] = p[2] = static_cast<uint8_t>(w.Of(p[2], p[1], p[0]));
    if (progress && progress->ProgressProc) Report(progress, static_cast<int64_t>((y - y1 + 1) * step));
  }
}

void QuantizeInPlace(TIEBitmap* bitmap, int32_t count, TIEColorTriple* palette, TIEProgressRec* progress) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB || bitmap->IsEmpty()) return;
  std::vector<TIEColorTriple> own;
  // Without a caller palette, a local one of max(count, 1) entries is used, so a count of 0 or
  // less still gives one entry.
  if (!palette) {
    own.resize(static_cast<size_t>(std::max(count, 1)));
    palette = own.data();
  }
  // The quantizer is constructed from the bitmap before any row is rewritten below.
  const TIEQuantizer quantizer(bitmap, palette, std::max(count, 1), count);
  const TIEColorTriple* colors = quantizer.Palette();
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  std::vector<uint8_t> indexes(static_cast<size_t>(width));
  AccessGuard access(bitmap, iedRead | iedWrite);
  for (int32_t y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->GetScanLine(y));
    // MapRow24 writes one byte-sized palette index per pixel, and the loop copies that entry's
    // three bytes back over the pixel.
    quantizer.MapRow24(row, indexes.data(), width);
    for (int32_t x = 0; x < width; ++x) std::memcpy(row + 3 * x, &colors[indexes[x]], 3);
    ReportRows(progress, y + 1, height);
  }
}

void OrderedDitherTo1Bit(TIEBitmap* bitmap, TIEProgressRec* progress) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB || bitmap->IsEmpty()) return;
  TIEBitmap out;
  if (!AllocateBits(out, bitmap)) return;
  const Weights w;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  {
    AccessGuard read(bitmap, iedRead);
    AccessGuard write(&out, iedWrite);
    for (int32_t y = 0; y < height; ++y) {
      const auto* s = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
      auto* t = static_cast<uint8_t*>(out.GetScanLine(y));
      // Clearing the whole row, padding included, lets the loop below only set bits.
      std::memset(t, 0, static_cast<size_t>(out.GetRowLen()));
      for (int32_t x = 0; x < width; ++x, s += 3) {
        // The level is the luminance shifted right by 2, so 200 gives 50; a pixel whose three
        // channels are all above 250 takes level 64 instead.
        const int32_t level = s[0] > 250 && s[1] > 250 && s[2] > 250 ? 64 : w.Of(s[2], s[1], s[0]) >> 2;
        // The bit is set when the 8×8 matrix entry for (x mod 8, y mod 8) is below the level; bits
        // run most significant first, so x = 9 sets 0x40 of byte 1.
        if (OrderedDitherMatrix[x & 7][y & 7] < level) t[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      ReportRows(progress, y + 1, height);
    }
  }
  // The inner block ends first, so both guards restore their access modes before the ie1g result
  // replaces the source.
  bitmap->AssignImage(&out);
}

void ThresholdTo1Bit(TIEBitmap* bitmap, int32_t threshold, TIEProgressRec* progress) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB || bitmap->IsEmpty()) return;
  TIEBitmap out;
  ConvertTo1Bit(bitmap, &out, threshold, progress);
  // The source is replaced only when ConvertTo1Bit produced a non-empty ie1g image; otherwise it
  // stays as it was.
  if (out.PixelFormat() == ie1g && !out.IsEmpty()) bitmap->AssignImage(&out);
}

void ConvertTo1Bit(TIEBitmap* source, TIEBitmap* destination, int32_t threshold, TIEProgressRec* progress) {
  if (!source || !destination || source == destination || source->IsEmpty()) return;
  // A 1-bit source is copied unchanged and the threshold is ignored.
  if (source->PixelFormat() == ie1g) {
    destination->AssignImage(source);
    return;
  }
  const int32_t width = source->Width(), height = source->Height();
  // An ie1g destination of the source's size is reused; any other is reallocated.
  if (destination->PixelFormat() != ie1g || destination->Width() != width || destination->Height() != height) {
    if (!AllocateBits(*destination, source)) return;
  }
  // Any other value is used as given: a pixel's bit is set when its luminance is at least the
  // threshold.
  if (threshold == -1) {
    threshold = TripleLuminance(MeanColor(source));
  } else if (threshold == -2) {
    threshold = MaximumEntropyThreshold(source);
  }
  const Weights w;
  std::vector<int32_t> lum(static_cast<size_t>(width));
  AccessGuard read(source, iedRead);
  AccessGuard write(destination, iedWrite);
  for (int32_t y = 0; y < height; ++y) {
    RowLuminance(source, static_cast<const uint8_t*>(source->GetScanLine(y)), width, w, lum.data());
    auto* t = static_cast<uint8_t*>(destination->GetScanLine(y));
    std::memset(t, 0, static_cast<size_t>(destination->GetRowLen()));
    for (int32_t x = 0; x < width; ++x) {
      if (lum[x] >= threshold) t[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    ReportRows(progress, y + 1, height);
  }
}

int32_t MaximumEntropyThreshold(TIEBitmap* bitmap) {
  int64_t counts[256];
  LuminanceHistogram(bitmap, counts);
  int64_t total = 0;
  for (int64_t c : counts) total += c;
  if (total == 0) return 128;
  double p[256], plogp[256], entropy = 0;
  for (int32_t i = 0; i < 256; ++i) {
    p[i] = static_cast<double>(counts[i]) / static_cast<double>(total);
    // plogp holds each level's -p ln p term, zero for empty levels, so running sums give the
    // unnormalised entropy of the lower part.
    plogp[i] = p[i] > 0 ? -p[i] * std::log(p[i]) : 0;
    entropy += plogp[i];
  }
  // Thresholds between two levels of a flat stretch score alike but for rounding: the first
  // of the maxima wins within a small tolerance. Only thresholds with pixels on both sides
  // count; a picture of one level has none and gets the middle.
  constexpr double kTolerance = 1e-9;
  int32_t best = 128;
  double bestScore = -HUGE_VAL;
  int64_t below = 0;
  double belowEntropy = 0;
  // Threshold t splits levels 0..t-1 from t..255; each step adds level t-1 to the lower part.
  for (int32_t t = 1; t < 256; ++t) {
    below += counts[t - 1];
    belowEntropy += plogp[t - 1];
    if (below == 0 || below == total) continue;
    const double P = static_cast<double>(below) / static_cast<double>(total);
    // Entropy of the lower part renormalised is ln P + S/P, and of the upper part ln(1-P) +
    // (H-S)/(1-P); the score is their sum.
    const double score = std::log(P * (1 - P)) + belowEntropy / P + (entropy - belowEntropy) / (1 - P);
    // With half the pixels at 0 and half at 255, every t has P = 0.5 and scores ln 0.25 + 2 ln 2 =
    // 0, so t = 1 is kept.
    if (score > bestScore + kTolerance) {
      bestScore = score;
      best = t;
    }
  }
  return best;
}

TIEColorTriple MeanColor(TIEBitmap* bitmap) {
  if (!bitmap || bitmap->IsEmpty() || bitmap->PixelFormat() == ieNull) return TIEColorTriple{128, 128, 128};
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  // ieRGB48 words are scaled by v × 255 / 65535, so 65535 gives 255 and 257 gives 1.
  const bool words = bitmap->PixelFormat() == ieRGB48;
  // Blue, green, red bytes, read in place: the common case, and a whole pass over the picture.
  const bool rgb = bitmap->PixelFormat() == ie24RGB;
  int64_t total[3] = {0, 0, 0};
  AccessGuard read(bitmap, iedRead);
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
    int64_t sum[3] = {0, 0, 0};
    if (rgb) {
      int64_t r = 0, g = 0, b = 0;
      for (const uint8_t* p = row; p < row + 3 * int64_t{width}; p += 3) {
        b += p[0];
        g += p[1];
        r += p[2];
      }
      // Each row's mean is truncated before it is added, and the result is the mean of the row
      // means: a row of width 2 with red 1 and 2 adds 1.
      total[0] += r / width;
      total[1] += g / width;
      total[2] += b / width;
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      if (words) {
        for (int32_t c = 0; c < 3; ++c) {
          uint16_t v;
          std::memcpy(&v, row + 6 * x + 2 * c, 2);
          sum[c] += v * 255 / 65535;
        }
      } else {
        const TIEColorTriple c = bitmap->RowPixelAsRGB(row, x);
        sum[0] += c.r;
        sum[1] += c.g;
        sum[2] += c.b;
      }
    }
    for (int32_t c = 0; c < 3; ++c) total[c] += sum[c] / width;
  }
  // total holds red, green and blue in that order, unlike the blue, green, red bytes of an ie24RGB
  // row.
  return MakeColorTriple(static_cast<uint8_t>(total[0] / height), static_cast<uint8_t>(total[1] / height),
                         static_cast<uint8_t>(total[2] / height));
}

void LuminanceHistogram(TIEBitmap* bitmap, int64_t counts[256]) {
  // Counts are zeroed first, so a null or empty bitmap leaves an all-zero histogram.
  std::fill(counts, counts + 256, 0);
  if (!bitmap || bitmap->IsEmpty() || bitmap->PixelFormat() == ieNull) return;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  const Weights w;
  std::vector<int32_t> lum(static_cast<size_t>(width));
  AccessGuard read(bitmap, iedRead);
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
    if (bitmap->PixelFormat() == ie1g) {
      // An ie1g bitmap fills only levels 0 and 1: level 1 for each set bit, level 0 for each clear
      // one.
      for (int32_t x = 0; x < width; ++x) ++counts[GetBit(row, x) ? 1 : 0];
      continue;
    }
    RowLuminance(bitmap, row, width, w, lum.data());
    // Grey weights that add up to more than 100 reach past 255.
    for (int32_t x = 0; x < width; ++x) ++counts[std::clamp(lum[x], 0, 255)];
  }
}
