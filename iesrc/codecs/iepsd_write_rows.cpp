// The PSD writer's channel rows: each channel taken out of the pixel rows in file order and
// PackBits-compressed, all rows of a channel set gathered in memory behind their byte counts.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "iesrc/codecs/iepsd_private.h"
#include "platform/rtl/LargeBlocks.h"

namespace {

// The first k from `i` on where row[k..k+3] are one byte repeated; `length` when there is none.
int32_t FindRunOfFour(const uint8_t* row, int32_t i, int32_t length) {
#if defined(__SSE2__)
  while (i + 19 <= length) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + 2));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + 3));
    const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c)), _mm_cmpeq_epi8(c, d));
    const int bits = _mm_movemask_epi8(same);
    if (bits != 0) return i + __builtin_ctz(static_cast<unsigned>(bits));
    i += 16;
  }
#endif
  for (; i + 3 < length; ++i) {
    if (row[i] == row[i + 1] && row[i] == row[i + 2] && row[i] == row[i + 3]) return i;
  }
  return length;
}

// The length of the run of row[k] from k, at most 128; the first four are known to be equal.
int32_t RunLength(const uint8_t* row, int32_t k, int32_t length) {
  const int32_t limit = std::min(length - k, 128);
  int32_t run = 4;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(static_cast<char>(row[k]));
  for (; run + 16 <= limit; run += 16) {
    const __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k + run));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(got, v))) & 0xffffu;
    if (other != 0) return run + __builtin_ctz(other);
  }
#endif
  while (run < limit && row[k + run] == row[k]) ++run;
  return run;
}

#if defined(__x86_64__)
// Byte `at` of each n-byte pixel (n = 3 or 4), 16 pixels at a time through byte shuffles.
[[gnu::target("ssse3")]] int32_t TakeBytesShuffled(const uint8_t* src, int32_t w, int n, int at, uint8_t* row) {
  alignas(16) uint8_t masks[4][16];
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < 16; ++j) {
      const int from = j * n + at - 16 * k;
      masks[k][j] = from >= 0 && from < 16 ? static_cast<uint8_t>(from) : 0x80;
    }
  __m128i m[4];
  for (int k = 0; k < n; ++k) m[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks[k]));
  int32_t x = 0;
  for (; x + 16 <= w; x += 16, src += 16 * n) {
    __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), m[0]);
    for (int k = 1; k < n; ++k)
      v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k)), m[k]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), v);
  }
  return x;
}

const bool kHasSSSE3 = __builtin_cpu_supports("ssse3");
#endif

// Channel c of row y as file bytes: 1-bit inverted, ie24RGB/ie32RGB red first, Lab a and b
// offset to unsigned, 16-bit words big-endian.
void ChannelRow(TIEBitmap* b, int32_t c, int32_t y, uint8_t* row) {
  const TIEPixelFormat f = b->PixelFormat();
  const int32_t w = b->Width();
  const auto* src = static_cast<const uint8_t*>(b->GetScanLine(y));
  if (f == ie1g) {
    for (int32_t i = 0; i < (w + 7) / 8; ++i) row[i] = static_cast<uint8_t>(~src[i]);
    return;
  }
  if (f == ie16g || f == ieRGB48) {
    const int n = f == ie16g ? 1 : 3;
    for (int32_t x = 0; x < w; ++x) {
      row[x * 2] = src[(x * n + c) * 2 + 1];
      row[x * 2 + 1] = src[(x * n + c) * 2];
    }
    return;
  }
  const int n = f == ie24RGB ? 3 : f == ie32RGB || f == ieCMYK ? 4 : f == ieCIELab ? 3 : 1;
  const int at = (f == ie24RGB || f == ie32RGB) && c < 3 ? 2 - c : c;
  const uint8_t bias = f == ieCIELab && c > 0 ? 128 : 0;
  int32_t x = 0;
  if (n == 1) {
    std::memcpy(row, src, static_cast<size_t>(w));
    x = w;
  }
#if defined(__x86_64__)
  if (n > 1 && bias == 0 && kHasSSSE3) x = TakeBytesShuffled(src, w, n, at, row);
#endif
  for (; x < w; ++x) row[x] = static_cast<uint8_t>(src[x * n + at] + bias);
}

// A plane of 8-bit samples (an alpha channel, a mask) as 8-bit samples or as 16-bit ones (x 257).
void PlaneRow(TIEBitmap* plane, int32_t y, int32_t depth, uint8_t* row) {
  const auto* src = static_cast<const uint8_t*>(plane->GetScanLine(y));
  const int32_t w = plane->Width();
  if (depth == 16) {
    for (int32_t x = 0; x < w; ++x) row[x * 2] = row[x * 2 + 1] = src[x];
  } else {
    std::memcpy(row, src, static_cast<size_t>(w));
  }
}

// One row packed to `o`; returns the end of what was written (at most length + length / 128 + 1
// bytes).
uint8_t* PackBitsRow(const uint8_t* row, int32_t length, uint8_t* o) {
  int32_t i = 0;
  while (i < length) {
    // Bytes up to the next run of four or more are literals, 128 at most to a block.
    const int32_t k = FindRunOfFour(row, i, length);
    for (; k - i >= 128; i += 128) {
      *o++ = 127;
      std::memcpy(o, row + i, 128);
      o += 128;
    }
    if (i < k) {
      const int32_t n = k - i;
      *o++ = static_cast<uint8_t>(n - 1);
      std::memcpy(o, row + i, static_cast<size_t>(n));
      o += n;
      i = k;
    }
    if (k >= length) break;
    const int32_t run = RunLength(row, k, length);
    *o++ = static_cast<uint8_t>(1 - run);
    *o++ = row[k];
    i = k + run;
  }
  return o;
}

// One row packed to `to` and its byte count put into the table at `count`; the bytes written.
int64_t WritePSDPackedRow(const uint8_t* row, int64_t rowBytes, uint8_t* to, uint8_t* count) {
  const int64_t n = PackBitsRow(row, static_cast<int32_t>(rowBytes), to) - to;
  count[0] = static_cast<uint8_t>(n >> 8);
  count[1] = static_cast<uint8_t>(n);
  return n;
}

}  // namespace

void PackBitsEncode(const uint8_t* row, int32_t length, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(length) + static_cast<size_t>(length) / 128 + 2);
  uint8_t* end = PackBitsRow(row, length, out.data() + start);
  out.resize(static_cast<size_t>(end - out.data()));
}

void TPSDPackedChannels::TFree::operator()(uint8_t* block) const { FreeZeroedBlock(block); }

TPSDPackedChannels PackPSDChannels(TIEBitmap* bitmap, int32_t first, int32_t channels, int32_t planeDepth) {
  const TIEPixelFormat f = bitmap->PixelFormat();
  const int32_t w = bitmap->Width();
  const int32_t height = bitmap->Height();
  int64_t rowBytes = f == ie1g ? (int64_t{w} + 7) / 8 : f == ie16g || f == ieRGB48 ? int64_t{w} * 2 : w;
  if (planeDepth) rowBytes = int64_t{w} * (planeDepth / 8);
  TPSDPackedChannels packed;
  packed.Rows = height;
  packed.Slot = rowBytes + rowBytes / 128 + 2;
  packed.Counts.resize(static_cast<size_t>(channels) * height * 2);
  // Blocks of their own: huge pages where the kernel gives them, so that filling tens of megabytes
  // costs few page faults.
  for (int32_t c = 0; c < channels; ++c) {
    auto* block = static_cast<uint8_t*>(AllocZeroedBlock(static_cast<size_t>(packed.Slot * height)));
    if (!block) throw std::bad_alloc();
    packed.Data.emplace_back(block);
  }
  // Every channel of a row while its pixels are in the cache.
  const auto packRow = [&](int32_t y, uint8_t* row) {
    for (int32_t c = 0; c < channels; ++c) {
      if (planeDepth) {
        PlaneRow(bitmap, y, planeDepth, row);
      } else {
        ChannelRow(bitmap, first + c, y, row);
      }
      WritePSDPackedRow(row, rowBytes, packed.Data[static_cast<size_t>(c)].get() + packed.Slot * y,
                        packed.Counts.data() + (static_cast<size_t>(c) * height + y) * 2);
    }
  };
  PSDEachRow(bitmap->Location() == ieMemory, height, static_cast<size_t>(rowBytes + 64), packRow);
  return packed;
}

void WritePSDPacked(TIEStreamWriter& out, const TPSDPackedChannels& packed, int32_t first, int32_t channels,
                    TIEProgressRec* progress) {
  const size_t table = static_cast<size_t>(packed.Rows) * 2;
  out.Write(packed.Counts.data() + first * table, static_cast<int64_t>(channels * table));
  for (int32_t c = 0; c < channels; ++c) {
    const uint8_t* block = packed.Data[static_cast<size_t>(first + c)].get();
    // The row's byte count, as the table holds it.
    const uint8_t* count = packed.Counts.data() + static_cast<size_t>(first + c) * table;
    for (int32_t y = 0; y < packed.Rows; ++y, count += 2) out.Write(block + packed.Slot * y, count[0] << 8 | count[1]);
    if (progress && progress->ProgressProc) progress->ProgressProc(progress->Sender, (c + 1) * 100 / channels);
  }
}

void WritePSDChannels(TIEStreamWriter& out, TIEBitmap* bitmap, int32_t first, int32_t channels, int32_t planeDepth,
                      TIEProgressRec* progress) {
  WritePSDPacked(out, PackPSDChannels(bitmap, first, channels, planeDepth), 0, channels, progress);
}
