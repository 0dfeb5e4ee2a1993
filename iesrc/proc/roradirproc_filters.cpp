// Colour fill, the 3 x 3 filter presets and their filter on 8-bit grey, the separable Gaussian
// blur of a grey rectangle and the soft drop shadow built in an alpha channel.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_resample_private.h"
#include "platform/rtl/Numbers.h"

namespace {

std::vector<std::unique_ptr<TIEFilterPreset>>& PresetList() {
  // Built on first use. The preset list and the name list run in parallel by index.
  static std::vector<std::unique_ptr<TIEFilterPreset>> list;
  return list;
}

std::vector<std::string>& PresetNameList() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fill

void FillRectColor(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                   TIEProgressRec* progress) {
  // x2 and y2 are exclusive, and the rectangle is clipped to the image. Formats other than ie24RGB
  // and ie1g are left untouched.
  if (!bitmap || bitmap->IsEmpty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bitmap->Width());
  y2 = std::min(y2, bitmap->Height());
  if (x2 <= x1 || y2 <= y1) return;
  if (bitmap->PixelFormat() == ie24RGB) {
    // The colour's low byte goes to the first byte of each pixel.
    const uint8_t b0 = color & 0xFF, b1 = (color >> 8) & 0xFF, b2 = (color >> 16) & 0xFF;
    // For 4 rows the span is 3.5, and after the last row 400 / 3.5 gives 114, which the cap brings
    // down to 100.
    const double span = (y2 - 1 - y1) + 0.5;
    for (int32_t y = y1; y < y2; ++y) {
      uint8_t* p = static_cast<uint8_t*>(bitmap->GetScanLine(y)) + 3 * int64_t{x1};
      for (int32_t x = x1; x < x2; ++x, p += 3) {
        p[0] = b0;
        p[1] = b1;
        p[2] = b2;
      }
      // The step 100 / (rows - 0.5) would pass 100 at the last row.
      resample::Report(progress, std::min<int64_t>(static_cast<int64_t>(std::trunc((y - y1 + 1) * 100.0 / span)), 100));
    }
  } else if (bitmap->PixelFormat() == ie1g) {
    // The bit is set only when the colour's third byte is nonzero.
    const bool set = (color & 0xFFFFFF) >= 0x10000;
    for (int32_t y = y1; y < y2; ++y) {
      auto* row = static_cast<uint8_t*>(bitmap->GetScanLine(y));
      for (int32_t x = x1; x < x2; ++x) SetBit(row, x, set);
    }
  }
}

void TRoradIrProc::Fill(uint32_t color) {
  TIEBitmap* bitmap = nullptr;
  TIEMask* mask = nullptr;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // BeginImageOperation supplies the bitmap, rectangle and mask, or returns false to skip the
  // whole fill; EndImageOperation then runs before DoFinishWork.
  if (!BeginImageOperation({}, "Fill", bitmap, x1, y1, x2, y2, mask)) return;
  TIEProgressRec progress = MakeProgressRec();
  FillRectColor(bitmap, x1, y1, x2, y2, color, &progress);
  EndImageOperation(bitmap, mask);
  DoFinishWork();
}

// ---------------------------------------------------------------------------------------------
// 3 x 3 presets

void BuildFilterPresets() {
  struct Row {
    const char* name;
    int32_t weights[9];
    int32_t divisor;
  };
  static const Row rows[] = {
      {"None", {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
      {"Blur", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
      {"Edges", {1, 1, 1, 1, -8, 1, 1, 1, 1}, 1},
      {"Emboss", {-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1},
      {"High Pass 1", {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},
      {"High Pass 2", {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
      {"High Pass 3", {1, -2, 1, -2, 5, -2, 1, -2, 1}, 1},
      {"Low Pass 1", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 10},
      {"Low Pass 2", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},
  };
  // Freeing first keeps repeated builds from duplicating entries. Index 1 is the Blur preset that
  // AddSoftShadowToAlpha uses. A divisor of 0 is taken as 1 by Filter3x3Gray8.
  FreeFilterPresets();
  for (const Row& row : rows) {
    auto preset = std::make_unique<TIEFilterPreset>();
    std::memcpy(preset->Weights, row.weights, sizeof(preset->Weights));
    preset->Divisor = row.divisor;
    PresetList().push_back(std::move(preset));
    PresetNameList().push_back(row.name);
  }
}

void FreeFilterPresets() {
  PresetList().clear();
  PresetNameList().clear();
}

int32_t FilterPresetCount() { return static_cast<int32_t>(PresetList().size()); }

// Null for an index out of range.
const TIEFilterPreset* FilterPreset(int32_t index) {
  if (index < 0 || index >= FilterPresetCount()) return nullptr;
  return PresetList()[static_cast<size_t>(index)].get();
}

const std::string& FilterPresetName(int32_t index) {
  static const std::string none;
  // A bad index returns a reference to a static empty string.
  if (index < 0 || index >= FilterPresetCount()) return none;
  return PresetNameList()[static_cast<size_t>(index)];
}

void Filter3x3Gray8(TIEBitmap* bitmap, const TIEFilterPreset& preset, int32_t x1, int32_t y1, int32_t x2,
                    int32_t y2) {
  // Only ie8g bitmaps are filtered. x2 and y2 are exclusive, and the rectangle is clipped to the
  // image.
  if (!bitmap || bitmap->IsEmpty() || bitmap->PixelFormat() != ie8g) return;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width);
  y2 = std::min(y2, height);
  if (x2 <= x1 || y2 <= y1) return;
  // value x weight for every byte value: the inner loop only adds.
  std::vector<int32_t> products(256 * 9);
  for (int32_t v = 0; v < 256; ++v) {
    // Laid out as products[v * 9 + tap], with tap = row * 3 + column.
    for (int32_t i = 0; i < 9; ++i) products[static_cast<size_t>(v * 9 + i)] = v * preset.Weights[i];
  }
  const int32_t divisor = preset.Divisor == 0 ? 1 : preset.Divisor;
  // Results go to temp so every pixel reads the original neighbours; only the rectangle is copied
  // back at the end.
  TIEBitmap temp;
  if (!temp.Allocate(width, height, ie8g)) return;
  std::vector<uint8_t> rows(3 * static_cast<size_t>(width));
  for (int32_t y = y1; y < y2; ++y) {
    // Neighbour rows and columns are clamped to the image, so edges repeat their own pixels.
    // Pixels outside the rectangle but inside the image still serve as neighbours.
    const int32_t sourceRows[3] = {IntClamp(y - 1, 0, height - 1), y, IntClamp(y + 1, 0, height - 1)};
    // The three rows are copied out: a file-paged bitmap maps one row at a time.
    for (int32_t r = 0; r < 3; ++r) {
      std::memcpy(rows.data() + static_cast<size_t>(r) * width, bitmap->MapRow(sourceRows[r]),
                  static_cast<size_t>(width));
      bitmap->UnmapRows();
    }
    auto* out = static_cast<uint8_t*>(temp.GetScanLine(y));
    for (int32_t x = x1; x < x2; ++x) {
      const int32_t cols[3] = {IntMax(x - 1, 0), x, IntMin(x + 1, width - 1)};
      int32_t sum = 0;
      for (int32_t r = 0; r < 3; ++r) {
        const uint8_t* row = rows.data() + static_cast<size_t>(r) * width;
        for (int32_t c = 0; c < 3; ++c) sum += products[static_cast<size_t>(row[cols[c]] * 9 + r * 3 + c)];
      }
      // The absolute value is taken before dividing. With Edges, a pixel of 100 among zeros sums
      // to -800, which becomes 800 and then 255.
      out[x] = ByteClamp(std::abs(sum) / divisor);
    }
  }
  temp.CopyRectTo(bitmap, x1, y1, x1, y1, x2 - x1, y2 - y1);
}

// ---------------------------------------------------------------------------------------------
// Gaussian blur

TIEGaussKernel GaussianKernel(double radius) {
  TIEGaussKernel kernel;
  double g[201];
  double sum = 0;
  for (int32_t i = 0; i <= 200; ++i) {
    // Samples offsets -100 to 100 scaled by the radius and normalises them to a total of 65536.
    // Rounding can leave the sum a little off 65536.
    const double t = (i - 100) / radius;
    g[i] = std::exp(-t * t / 2);
    sum += g[i];
  }
  for (int32_t i = 0; i <= 200; ++i) kernel.Weights[i] = static_cast<int32_t>(std::nearbyint(g[i] * 65536 / sum));
  int32_t k = 100;
  while (k > 1 && kernel.Weights[100 + k] == 0 && kernel.Weights[100 - k] == 0) --k;
  kernel.HalfWidth = static_cast<uint8_t>(k);
  return kernel;
}

namespace {

// The blur runs on blocks of kLanes neighbouring lines (rows, or columns) held lane by lane: a
// sample position holds kLanes bytes, one per line, so every sum is acc[lane] += w x sample[lane]
// over a fixed count that the compiler turns into vector code. The kernel is symmetric, so each
// weight multiplies the sum of its two samples. Integer sums give the same bytes in any order, on
// any instruction set and any thread count.
constexpr int32_t kLanes = 16;

// padded holds n + 2k positions, and output c reads positions c to c + 2k. The starting value of
// 32768 rounds the 16.16 sum to the nearest integer, and results are capped at 255.
inline __attribute__((always_inline)) void BlurLanesBody(const TIEGaussKernel& kernel, const uint8_t* padded,
                                                         int32_t n, uint8_t* out) {
  const int32_t k = kernel.HalfWidth;
  for (int32_t c = 0; c < n; ++c) {
    const uint8_t* centre = padded + static_cast<size_t>(c + k) * kLanes;
    int32_t acc[kLanes];
    const int32_t w0 = kernel.Weights[100];
    for (int32_t x = 0; x < kLanes; ++x) acc[x] = 32768 + w0 * centre[x];
    for (int32_t j = 1; j <= k; ++j) {
      const int32_t w = kernel.Weights[100 + j];
      const uint8_t* after = centre + static_cast<ptrdiff_t>(j) * kLanes;
      const uint8_t* before = centre - static_cast<ptrdiff_t>(j) * kLanes;
      for (int32_t x = 0; x < kLanes; ++x) acc[x] += w * (after[x] + before[x]);
    }
    uint8_t* o = out + static_cast<size_t>(c) * kLanes;
    for (int32_t x = 0; x < kLanes; ++x) o[x] = static_cast<uint8_t>(std::min(acc[x] >> 16, 255));
  }
}

void BlurLanesPlain(const TIEGaussKernel& kernel, const uint8_t* padded, int32_t n, uint8_t* out) {
  BlurLanesBody(kernel, padded, n, out);
}

// Two taps at a time with 16-bit multiply-adds: a pair sum (at most 510) times a weight of at
// most 32767 and the two products added stay exact in 32 bits, so the bytes are the plain form's.
// The pairs of lanes 0-3, 8-11 and 4-7, 12-15 that the unpacks make come back in order when the
// sums are packed.
__attribute__((target("avx2"))) inline __m256i Load16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) void BlurLanesAvx2(const TIEGaussKernel& kernel, const uint8_t* padded, int32_t n,
                                                   uint8_t* out) {
  static_assert(kLanes == 16);
  const int32_t k = kernel.HalfWidth;
  const __m256i round = _mm256_set1_epi32(32768);
  for (int32_t c = 0; c < n; ++c) {
    const uint8_t* centre = padded + static_cast<size_t>(c + k) * kLanes;
    // lo and hi each hold eight 32-bit sums.
    __m256i lo = round, hi = round;
    // Tap 0 pairs with a zero tap; then taps j and j + 1 of both sides together.
    int32_t j = 0;
    // For half width 4 the steps are taps 0 and 1, then 2 and 3, then 4 with a zero partner.
    for (; j <= k; j += 2) {
      const __m256i first = j == 0 ? Load16(centre) : _mm256_add_epi16(Load16(centre + j * kLanes), Load16(centre - j * kLanes));
      const bool second = j + 1 <= k;
      const __m256i next = second ? _mm256_add_epi16(Load16(centre + (j + 1) * kLanes), Load16(centre - (j + 1) * kLanes))
                                  : _mm256_setzero_si256();
      const int32_t w1 = kernel.Weights[100 + j], w2 = second ? kernel.Weights[100 + j + 1] : 0;
      // Each 32-bit lane carries w1 low and w2 high, so the multiply-add gives first x w1 + next x
      // w2 per lane.
      const __m256i weights = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(w2) << 16) | static_cast<uint32_t>(w1)));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(first, next), weights));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(first, next), weights));
    }
    // The sums are shifted down by 16 and packed with saturation to 16 bits, then to unsigned
    // bytes, which caps them at 255 as the plain form does.
    const __m256i words = _mm256_packs_epi32(_mm256_srli_epi32(lo, 16), _mm256_srli_epi32(hi, 16));
    const __m256i bytes = _mm256_packus_epi16(words, words);
    // Joins the low 8 bytes of each 128-bit half into the 16 results.
    const __m128i packed = _mm_unpacklo_epi64(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(c) * kLanes), packed);
  }
}

}  // namespace

void BlurGray8Rect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius) {
  // Only ie8g bitmaps are blurred. Here x2 and y2 are inclusive, unlike in Filter3x3Gray8.
  if (!bitmap || bitmap->IsEmpty() || bitmap->PixelFormat() != ie8g) return;
  // NaN fails this test as well.
  if (!(radius > 0)) return;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  x1 = IntClamp(x1, 0, width - 1);
  x2 = IntClamp(x2, 0, width - 1);
  y1 = IntClamp(y1, 0, height - 1);
  y2 = IntClamp(y2, 0, height - 1);
  if (x2 < x1 || y2 < y1) return;
  const TIEGaussKernel kernel = GaussianKernel(radius);
  // The multiply-adds take weights below 32768: radii from about 0.8 up.
  const bool avx2 = resample::UsableVectorLevel() >= resample::VectorLevel::Avx2 && kernel.Weights[100] < 32768;
  const auto blur = avx2 ? BlurLanesAvx2 : BlurLanesPlain;
  // Rows are blurred first and columns after, both in place through DestRows.
  const int32_t k = kernel.HalfWidth, w = x2 - x1 + 1, h = y2 - y1 + 1;
  resample::DestRows rows(bitmap);

  // Rows: a block of kLanes rows, each segment padded by k replicated samples at both ends. The
  // lanes past the last row of the rectangle are blurred and dropped.
  resample::ParallelRows((h + kLanes - 1) / kLanes, [&](int32_t block) {
    const int32_t r0 = y1 + block * kLanes, lanes = std::min(kLanes, y2 + 1 - r0);
    std::vector<uint8_t> padded(static_cast<size_t>(w + 2 * k) * kLanes), out(static_cast<size_t>(w) * kLanes);
    for (int32_t l = 0; l < lanes; ++l) {
      const uint8_t* src = rows.Row(r0 + l) + x1;
      uint8_t* lane = padded.data() + l;
      // The padding repeats the segment's first and last samples, so the blur never reads pixels
      // outside the rectangle.
      for (int32_t p = 0; p < k; ++p) lane[static_cast<size_t>(p) * kLanes] = src[0];
      for (int32_t p = 0; p < w; ++p) lane[static_cast<size_t>(p + k) * kLanes] = src[p];
      for (int32_t p = w + k; p < w + 2 * k; ++p) lane[static_cast<size_t>(p) * kLanes] = src[w - 1];
    }
    blur(kernel, padded.data(), w, out.data());
    for (int32_t l = 0; l < lanes; ++l) {
      uint8_t* dst = rows.Row(r0 + l) + x1;
      for (int32_t c = 0; c < w; ++c) dst[c] = out[static_cast<size_t>(c) * kLanes + l];
    }
  }, [](int32_t) {});

  // Columns: a band of kLanes neighbouring columns, whose rows are already lane by lane.
  resample::ParallelRows((w + kLanes - 1) / kLanes, [&](int32_t band) {
    const int32_t c0 = x1 + band * kLanes, lanes = std::min(kLanes, x2 + 1 - c0);
    std::vector<uint8_t> padded(static_cast<size_t>(h + 2 * k) * kLanes), out(static_cast<size_t>(h) * kLanes);
    // Clamped row indices repeat the rectangle's first and last rows k times. Each position copies
    // one contiguous run of lanes bytes.
    for (int32_t p = 0; p < h + 2 * k; ++p) {
      std::memcpy(padded.data() + static_cast<size_t>(p) * kLanes, rows.Row(y1 + IntClamp(p - k, 0, h - 1)) + c0,
                  static_cast<size_t>(lanes));
    }
    blur(kernel, padded.data(), h, out.data());
    for (int32_t r = 0; r < h; ++r) {
      std::memcpy(rows.Row(y1 + r) + c0, out.data() + static_cast<size_t>(r) * kLanes, static_cast<size_t>(lanes));
    }
  }, [](int32_t) {});
}

// ---------------------------------------------------------------------------------------------
// Soft shadow

int32_t AddSoftShadowToAlpha(TIEBitmap* bitmap, int32_t offsetX, int32_t offsetY, int32_t left, int32_t top,
                             int32_t right, int32_t bottom, uint32_t shadowColor, int32_t intensity,
                             double radius) {
  // A radius of 0 picks the 3 x 3 Blur preset; the radius is then set to 2 only for sizing the
  // margin.
  const bool boxBlur = radius == 0;
  if (boxBlur) radius = 2;
  // The margin is twice the larger offset plus trunc(5 x radius), and at least 1. Every path
  // returns it, the null bitmap included. For offsets 4 and 3 with radius 2: 8 + 10 = 18, and half
  // is 9.
  const int64_t reach = 2 * std::max(std::llabs(offsetX), std::llabs(offsetY)) + TruncToInt(radius * 5);
  const int32_t margin = IntMax(SaturatingCast<int32_t>(reach), 1);
  if (!bitmap || bitmap->IsEmpty()) return margin;
  const int32_t half = margin / 2, width = bitmap->Width(), height = bitmap->Height();
  TIEBitmap* alpha = bitmap->GetAlphaChannel();
  alpha->SetFull(false);
  // Holds the alpha before the blur and the shift, so each pixel can be compared after both.
  TIEBitmap saved;
  if (!saved.AssignImage(alpha)) return margin;

  // Widens the rectangle by the given amount on each side and clamps it to the image, working in
  // 64 bits so the widening cannot overflow.
  const auto grown = [&](int32_t by, int32_t& bx1, int32_t& by1, int32_t& bx2, int32_t& by2) {
    bx1 = SaturatingCast<int32_t>(std::clamp<int64_t>(int64_t{left} - by, 0, width - 1));
    by1 = SaturatingCast<int32_t>(std::clamp<int64_t>(int64_t{top} - by, 0, height - 1));
    bx2 = SaturatingCast<int32_t>(std::clamp<int64_t>(int64_t{right} + by, 0, width - 1));
    by2 = SaturatingCast<int32_t>(std::clamp<int64_t>(int64_t{bottom} + by, 0, height - 1));
  };
  int32_t bx1, by1, bx2, by2;
  grown(half, bx1, by1, bx2, by2);
  if (boxBlur) {
    // The blurred area is the rectangle widened by half the margin. Filter3x3Gray8 takes exclusive
    // edges, hence the + 1.
    if (const TIEFilterPreset* blur = FilterPreset(1)) Filter3x3Gray8(alpha, *blur, bx1, by1, bx2 + 1, by2 + 1);
  } else {
    BlurGray8Rect(alpha, bx1, by1, bx2, by2, radius);
  }
  if (offsetX != 0 || offsetY != 0) {
    alpha->MoveRegion(bx1, by1, bx2, by2, SaturatingCast<int32_t>(int64_t{bx1} + offsetX),
                      SaturatingCast<int32_t>(int64_t{by1} + offsetY), 0);
  }

  int32_t cx1, cy1, cx2, cy2;
  grown(margin, cx1, cy1, cx2, cy2);
  intensity = IntClamp(intensity, 0, 100);
  // The divisor runs from 3 at intensity 0 to 1 at intensity 100; for example, intensity 50 gives
  // 2.
  const double divisor = 3 - 2.0 * intensity / 100;
  const uint8_t shadow[3] = {static_cast<uint8_t>(shadowColor & 0xFF), static_cast<uint8_t>((shadowColor >> 8) & 0xFF),
                             static_cast<uint8_t>((shadowColor >> 16) & 0xFF)};
  const TIEPixelFormat format = bitmap->PixelFormat();
  // Only ie24RGB and ie1g images are composited; other formats keep only the blurred, shifted
  // alpha.
  if (format != ie24RGB && format != ie1g) return margin;
  // A saved alpha smaller than the image (kept by AssignImage) covers only its own rows.
  cx2 = std::min(cx2, saved.Width() - 1);
  cy2 = std::min(cy2, saved.Height() - 1);
  for (int32_t y = cy1; y <= cy2; ++y) {
    const auto* o = static_cast<const uint8_t*>(saved.GetScanLine(y));
    auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
    auto* row = static_cast<uint8_t*>(bitmap->GetScanLine(y));
    for (int32_t x = cx1; x <= cx2; ++x) {
      const uint8_t ov = o[x], av = a[x];
      if (format == ie1g) {
        // For a 1-bit image, a pixel whose original alpha was 0 but now has shadow alpha is
        // cleared, and its blurred alpha is kept undivided.
        if (ov != 0 || ov == av) {
          a[x] = ov;
        } else {
          SetBit(row, x, false);
        }
        continue;
      }
      uint8_t* p = row + 3 * static_cast<int64_t>(x);
      // A pixel that had alpha, or whose alpha did not change, belongs to the image. Fully opaque
      // and fully clear pixels keep their original alpha. Partly clear pixels are laid over the
      // shadow with alpha P + L(1 - P); for example, P 0.5 over L 1 gives 255.
      if (ov != 0 || ov == av) {
        if (ov == 255 || ov == 0) {
          a[x] = ov;
          continue;
        }
        const double L = av / 255.0, P = ov / 255.0;
        for (int32_t c = 0; c < 3; ++c) {
          const double s = std::trunc(L * shadow[c] + (1 - L) * p[c]);
          p[c] = static_cast<uint8_t>(std::trunc(P * p[c] + (1 - P) * s));
        }
        a[x] = static_cast<uint8_t>(std::trunc((P + L * (1 - P)) * 255));
      } else {
        // A pixel that gained alpha only from the blur becomes the shadow colour, with its alpha
        // divided by the divisor.
        p[0] = shadow[0];
        p[1] = shadow[1];
        p[2] = shadow[2];
        if (divisor != 1) a[x] = static_cast<uint8_t>(std::trunc(av / divisor));
      }
    }
  }
  return margin;
}
