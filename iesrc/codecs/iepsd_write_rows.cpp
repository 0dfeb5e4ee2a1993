// The PSD writer's channel rows: each channel taken out of the pixel rows in file order and
// PackBits-compressed, all rows of a channel set gathered in memory behind their byte counts.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "iesrc/codecs/iepsd_private.h"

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
  for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(src[x * n + at] + bias);
}

// Red, green and blue (and the fourth byte) of an ie24RGB or ie32RGB row in one pass.
void SplitRGB(const uint8_t* src, int32_t w, int n, uint8_t* const* rows) {
  uint8_t* r = rows[0];
  uint8_t* g = rows[1];
  uint8_t* b = rows[2];
  if (n == 3) {
    for (int32_t x = 0; x < w; ++x, src += 3) {
      r[x] = src[2];
      g[x] = src[1];
      b[x] = src[0];
    }
    return;
  }
  uint8_t* a = rows[3];
  for (int32_t x = 0; x < w; ++x, src += 4) {
    r[x] = src[2];
    g[x] = src[1];
    b[x] = src[0];
    a[x] = src[3];
  }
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

}  // namespace

void PackBitsEncode(const uint8_t* row, int32_t length, std::vector<uint8_t>& out) {
  // A row never grows by more than one count byte in 128.
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(length) + static_cast<size_t>(length) / 128 + 2);
  uint8_t* o = out.data() + start;
  int32_t i = 0;
  while (i < length) {
    // Bytes up to the next run of four or more are literals, 128 at most to a block.
    const int32_t k = FindRunOfFour(row, i, length);
    while (i < k) {
      const int32_t n = std::min(128, k - i);
      *o++ = static_cast<uint8_t>(n - 1);
      std::memcpy(o, row + i, static_cast<size_t>(n));
      o += n;
      i += n;
    }
    if (k >= length) break;
    int32_t run = 4;
    while (k + run < length && run < 128 && row[k + run] == row[k]) ++run;
    *o++ = static_cast<uint8_t>(1 - run);
    *o++ = row[k];
    i = k + run;
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

void WritePSDChannels(TIEStreamWriter& out, TIEBitmap* bitmap, int32_t first, int32_t channels, int32_t planeDepth,
                      TIEProgressRec* progress) {
  const TIEPixelFormat f = bitmap->PixelFormat();
  const int32_t w = bitmap->Width();
  const int32_t height = bitmap->Height();
  int64_t rowBytes = f == ie1g ? (int64_t{w} + 7) / 8 : f == ie16g || f == ieRGB48 ? int64_t{w} * 2 : w;
  if (planeDepth) rowBytes = int64_t{w} * (planeDepth / 8);
  const int64_t stride = (rowBytes + 63) / 64 * 64;
  std::vector<uint8_t> rows(static_cast<size_t>(stride * channels));
  std::vector<uint8_t*> row(static_cast<size_t>(channels));
  for (int32_t c = 0; c < channels; ++c) row[static_cast<size_t>(c)] = rows.data() + c * stride;
  std::vector<std::vector<uint8_t>> packed(static_cast<size_t>(channels));
  std::vector<uint8_t> counts(static_cast<size_t>(channels) * height * 2);
  const int n = f == ie24RGB ? 3 : f == ie32RGB ? 4 : 0;
  const bool split = !planeDepth && n > 0 && first == 0 && channels == n;
  for (int32_t y = 0; y < height; ++y) {
    if (planeDepth) {
      PlaneRow(bitmap, y, planeDepth, row[0]);
    } else if (split) {
      SplitRGB(static_cast<const uint8_t*>(bitmap->GetScanLine(y)), w, n, row.data());
    } else {
      for (int32_t c = 0; c < channels; ++c) ChannelRow(bitmap, first + c, y, row[static_cast<size_t>(c)]);
    }
    for (int32_t c = 0; c < channels; ++c) {
      std::vector<uint8_t>& to = packed[static_cast<size_t>(c)];
      const size_t before = to.size();
      PackBitsEncode(row[static_cast<size_t>(c)], static_cast<int32_t>(rowBytes), to);
      const size_t k = (static_cast<size_t>(c) * height + y) * 2;
      counts[k] = static_cast<uint8_t>((to.size() - before) >> 8);
      counts[k + 1] = static_cast<uint8_t>(to.size() - before);
    }
  }
  out.Write(counts.data(), static_cast<int64_t>(counts.size()));
  for (int32_t c = 0; c < channels; ++c) {
    const std::vector<uint8_t>& from = packed[static_cast<size_t>(c)];
    out.Write(from.data(), static_cast<int64_t>(from.size()));
    if (progress && progress->ProgressProc) progress->ProgressProc(progress->Sender, (c + 1) * 100 / channels);
  }
}
