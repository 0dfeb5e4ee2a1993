// The three shears in the form that runs on whole lines: every shear moves contiguous pixels, so
// the column shear works on the picture turned on its side (blocks of rows moved into columns
// and back), and a line's blends are one stream of bytes (each byte with the byte one pixel
// before it) in vector lanes. It gives the plain loop's bytes exactly.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <vector>

#include "iesrc/proc/roradirproc_resample_private.h"
#include "iesrc/proc/roradirproc_rotate_private.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RS_X86 1
#define RS_AVX2 __attribute__((target("avx2")))
#endif

namespace rotate {

namespace {

// Rows moved into columns at a time: a block of this many shear rows stays in the second-level
// cache while it is spread over the columns.
constexpr int32_t kBlock = 16;
// Bytes after every line so that a pixel of 3 bytes can be moved with one 4-byte copy.
constexpr size_t kSlack = 4;

// A large work block, on huge pages where the system gives them: the passes between rows and
// columns touch one line of every row, and with small pages each would miss the address
// translation. Not cleared: every byte is written before it is read.
class WorkBlock {
 public:
  explicit WorkBlock(size_t bytes) {
    // Small pictures keep small pages: a huge one would cost more to clear than it saves.
    constexpr size_t kHuge = size_t{2} << 20;
    if (bytes < 4 * kHuge) {
      bytes_ = static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes, 1)));
    } else {
      const size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
      bytes_ = static_cast<uint8_t*>(std::aligned_alloc(kHuge, size));
#ifdef MADV_HUGEPAGE
      if (bytes_) madvise(bytes_, size, MADV_HUGEPAGE);
#endif
    }
    if (!bytes_) throw std::bad_alloc();
  }
  ~WorkBlock() { std::free(bytes_); }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
  uint8_t* get() const { return bytes_; }
  void reset() {
    std::free(bytes_);
    bytes_ = nullptr;
  }

 private:
  uint8_t* bytes_ = nullptr;
};

// Round((prev x f + pixel x (4096 - f) + 2048) / 4096) with halves to even, clamped: the plain
// loop's blend in 32 bits (|f| <= 2048 keeps every total far inside them).
inline uint8_t BlendByte(int32_t prev, int32_t pixel, int32_t f) {
  const int32_t n = prev * f + pixel * (4096 - f) + 2048;
  const int32_t q = (n + 2047 + ((n >> 12) & 1)) >> 12;
  return static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
}

// out[i] = blend of prev[i] and cur[i] for `count` bytes, the scalar form.
void BlendBytesPlain(const uint8_t* prev, const uint8_t* cur, uint8_t* out, size_t count, int32_t f) {
  for (size_t i = 0; i < count; ++i) out[i] = BlendByte(prev[i], cur[i], f);
}

#ifdef RS_X86

// pmaddwd of (prev, cur) pairs with (f, 4096 - f) gives each total; the division rounds halves to
// even by adding the floor's lowest bit before the shift; the packs clamp to 0 .. 255.
inline __m128i Quotients(__m128i n) {
  const __m128i half = _mm_set1_epi32(2048);
  const __m128i one = _mm_set1_epi32(1);
  n = _mm_add_epi32(n, half);
  const __m128i odd = _mm_and_si128(_mm_srai_epi32(n, 12), one);
  return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(n, _mm_set1_epi32(2047)), odd), 12);
}

size_t BlendBytesSse2(const uint8_t* prev, const uint8_t* cur, uint8_t* out, size_t count, int32_t f) {
  const __m128i w = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(4096 - f) << 16 | static_cast<uint16_t>(f)));
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
    const __m128i alo = _mm_unpacklo_epi8(a, zero), blo = _mm_unpacklo_epi8(b, zero);
    const __m128i ahi = _mm_unpackhi_epi8(a, zero), bhi = _mm_unpackhi_epi8(b, zero);
    const __m128i q0 = Quotients(_mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), w));
    const __m128i q1 = Quotients(_mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), w));
    const __m128i q2 = Quotients(_mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), w));
    const __m128i q3 = Quotients(_mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), w));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)));
  }
  return i;
}

RS_AVX2 inline __m256i Quotients(__m256i n) {
  n = _mm256_add_epi32(n, _mm256_set1_epi32(2048));
  const __m256i odd = _mm256_and_si256(_mm256_srai_epi32(n, 12), _mm256_set1_epi32(1));
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(2047)), odd), 12);
}

// The same in 256 bits: the unpacks and packs work within each 128-bit half and undo each other.
RS_AVX2 size_t BlendBytesAvx2(const uint8_t* prev, const uint8_t* cur, uint8_t* out, size_t count, int32_t f) {
  const __m256i w = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(4096 - f) << 16 | static_cast<uint16_t>(f)));
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + i));
    const __m256i alo = _mm256_unpacklo_epi8(a, zero), blo = _mm256_unpacklo_epi8(b, zero);
    const __m256i ahi = _mm256_unpackhi_epi8(a, zero), bhi = _mm256_unpackhi_epi8(b, zero);
    const __m256i q0 = Quotients(_mm256_madd_epi16(_mm256_unpacklo_epi16(alo, blo), w));
    const __m256i q1 = Quotients(_mm256_madd_epi16(_mm256_unpackhi_epi16(alo, blo), w));
    const __m256i q2 = Quotients(_mm256_madd_epi16(_mm256_unpacklo_epi16(ahi, bhi), w));
    const __m256i q3 = Quotients(_mm256_madd_epi16(_mm256_unpackhi_epi16(ahi, bhi), w));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3)));
  }
  return i + BlendBytesSse2(prev + i, cur + i, out + i, count - i, f);
}

#endif

using resample::VectorLevel;

void BlendBytes(VectorLevel level, const uint8_t* prev, const uint8_t* cur, uint8_t* out, size_t count, int32_t f) {
  size_t done = 0;
#ifdef RS_X86
  done = level == VectorLevel::Avx2 ? BlendBytesAvx2(prev, cur, out, count, f) : BlendBytesSse2(prev, cur, out, count, f);
#else
  (void)level;
#endif
  BlendBytesPlain(prev + done, cur + done, out + done, count - done, f);
}

// `count` pixels of background.
template <int C>
void FillBackground(uint8_t* out, int64_t count, const uint8_t* background) {
  if (count <= 0) return;
  if constexpr (C == 1) {
    std::memset(out, background[0], static_cast<size_t>(count));
  } else {
    uint8_t pattern[3 * 32];
    for (int i = 0; i < 32; ++i) std::memcpy(pattern + 3 * i, background, 3);
    size_t left = static_cast<size_t>(count) * 3;
    for (; left >= sizeof pattern; left -= sizeof pattern, out += sizeof pattern) std::memcpy(out, pattern, sizeof pattern);
    std::memcpy(out, pattern, left);
  }
}

// One whole line of a shear: `count` source pixels moved by `shift` into a line of `limit`
// pixels, each blended with the pixel before it (the background before the first one that
// lands), the closing pixel, and background everywhere else.
template <int C>
void ShearLine(VectorLevel level, const uint8_t* src, int32_t count, uint8_t* out, int32_t limit, int64_t shift,
               int32_t f, bool antialias, const uint8_t* background) {
  const int64_t k0 = std::max<int64_t>(0, -shift);
  const int64_t k1 = std::max<int64_t>(k0, std::min<int64_t>(count, limit - shift));
  FillBackground<C>(out, std::min<int64_t>(shift + k0, limit), background);
  if (k1 > k0) {
    uint8_t* to = out + (shift + k0) * C;
    const uint8_t* from = src + k0 * C;
    if (antialias) {
      for (int c = 0; c < C; ++c) to[c] = BlendByte(background[c], from[c], f);
      BlendBytes(level, from, from + C, to + C, static_cast<size_t>(k1 - k0 - 1) * C, f);
    } else {
      std::memcpy(to, from, static_cast<size_t>(k1 - k0) * C);
    }
  }
  const int64_t end = std::clamp<int64_t>(shift + k1, 0, limit);
  FillBackground<C>(out + end * C, limit - end, background);
  const int64_t closing = shift + count;
  if (antialias && f > 0 && closing >= 0 && closing < limit) {
    const uint8_t* prev = k1 > k0 ? src + (k1 - 1) * C : background;
    for (int c = 0; c < C; ++c) out[closing * C + c] = BlendByte(prev[c], background[c], f);
  }
}

// One pixel of C bytes; 3-byte pixels as one 4-byte copy whose fourth byte lands where the
// caller writes next or in the line's slack.
template <int C>
inline void MovePixel(uint8_t* to, const uint8_t* from) {
  if constexpr (C == 3) {
    std::memcpy(to, from, 4);
  } else {
    std::memcpy(to, from, C);
  }
}

// Pixel x of rows[r] to pixel `at` + r of line x, for the `rows` rows of a block.
template <int C>
void RowsIntoColumns(const uint8_t* block, size_t blockStride, int32_t rows, int32_t width, uint8_t* lines,
                     size_t lineStride, int32_t at) {
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* to = lines + static_cast<size_t>(x) * lineStride + static_cast<size_t>(at) * C;
    const uint8_t* from = block + static_cast<size_t>(x) * C;
    for (int32_t r = 0; r < rows; ++r) MovePixel<C>(to + static_cast<size_t>(r) * C, from + static_cast<size_t>(r) * blockStride);
  }
}

// Pixel `at` + r of line x to pixel x of block row r.
template <int C>
void ColumnsIntoRows(const uint8_t* lines, size_t lineStride, int32_t at, int32_t rows, int32_t width, uint8_t* block,
                     size_t blockStride) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* from = lines + static_cast<size_t>(x) * lineStride + static_cast<size_t>(at) * C;
    uint8_t* to = block + static_cast<size_t>(x) * C;
    for (int32_t r = 0; r < rows; ++r) MovePixel<C>(to + static_cast<size_t>(r) * blockStride, from + static_cast<size_t>(r) * C);
  }
}

template <int C>
bool Shear(TIEBitmap* bitmap, std::unique_ptr<TIEBitmap>& turned, bool antialias, TIEProgressRec* progress,
           const uint8_t* background, const ShearPlan& plan) {
  const VectorLevel level = resample::UsableVectorLevel();
  const int32_t w = plan.w, h = plan.h, w1 = plan.w1, h3 = plan.h3, w3 = plan.w3;
  const size_t blockStride = static_cast<size_t>(w1) * C + kSlack;
  std::vector<uint8_t> block(blockStride * kBlock);

  // First shear, rows of the source a block at a time, each block then spread over the columns:
  // line x of `columns` is column x of the first shear's result.
  const size_t firstStride = static_cast<size_t>(h) * C + kSlack;
  WorkBlock columns(firstStride * static_cast<size_t>(w1));
  {
    TIEBitmap* source = turned ? turned.get() : bitmap;
    const uint8_t oldMode = source->AccessMode();
    source->SetAccessMode(iedRead);
    for (int32_t y0 = 0; y0 < h; y0 += kBlock) {
      const int32_t rows = std::min(kBlock, h - y0);
      for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = y0 + r;
        ShearLine<C>(level, static_cast<const uint8_t*>(source->GetScanLine(y)), w, block.data() + r * blockStride, w1,
                     plan.shift[0][static_cast<size_t>(y)], plan.weight[0][static_cast<size_t>(y)], antialias, background);
        resample::Report(progress, Trunc(y * plan.step));
      }
      RowsIntoColumns<C>(block.data(), blockStride, rows, w1, columns.get(), firstStride, y0);
    }
    source->UnmapRows();
    source->SetAccessMode(oldMode);
  }
  turned.reset();

  // Second shear: each column is a line.
  const size_t secondStride = static_cast<size_t>(h3) * C + kSlack;
  WorkBlock second(secondStride * static_cast<size_t>(w1));
  for (int32_t x = 0; x < w1; ++x) {
    ShearLine<C>(level, columns.get() + x * firstStride, h, second.get() + x * secondStride, h3,
                 plan.shift[1][static_cast<size_t>(x)], plan.weight[1][static_cast<size_t>(x)], antialias, background);
    resample::Report(progress, Trunc((h + x) * plan.step));
  }
  columns.reset();

  // Third shear: blocks of rows gathered from the columns, each row sheared into the image; the
  // row's padding takes the background as a fill would give it.
  bitmap->SetHeight(h3);
  bitmap->SetWidth(w3);
  if (bitmap->GetWidth() != w3 || bitmap->GetHeight() != h3) return false;
  const size_t rowLen = static_cast<size_t>(bitmap->GetRowLen());
  std::vector<uint8_t> line(std::max(rowLen, static_cast<size_t>(w3) * C));
  for (size_t i = static_cast<size_t>(w3) * C; i < rowLen; ++i) line[i] = background[i % C];
  for (int32_t y0 = 0; y0 < h3; y0 += kBlock) {
    const int32_t rows = std::min(kBlock, h3 - y0);
    ColumnsIntoRows<C>(second.get(), secondStride, y0, rows, w1, block.data(), blockStride);
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t y = y0 + r;
      ShearLine<C>(level, block.data() + r * blockStride, w1, line.data(), w3, plan.shift[2][static_cast<size_t>(y)],
                   plan.weight[2][static_cast<size_t>(y)], antialias, background);
      std::memcpy(bitmap->GetScanLine(y), line.data(), rowLen);
      resample::Report(progress, Trunc((h + w1 + y) * plan.step));
    }
  }
  bitmap->UnmapRows();
  bitmap->SetFull(C == 3 ? background[0] == 255 && background[1] == 255 && background[2] == 255 : background[0] == 255);
  return true;
}

}  // namespace

bool ShearLines(TIEBitmap* bitmap, std::unique_ptr<TIEBitmap>& turned, int32_t channels, bool antialias,
                TIEProgressRec* progress, const uint8_t* background, const ShearPlan& plan) {
  return channels == 3 ? Shear<3>(bitmap, turned, antialias, progress, background, plan)
                       : Shear<1>(bitmap, turned, antialias, progress, background, plan);
}

}  // namespace rotate
