// The PSD writer's channel rows: the channels taken out of each pixel row in file order and
// PackBits-compressed; into blocks of their own, or counted first and then packed straight into
// their places in a memory stream.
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

// Bit i of the words at `equal`: row[i] == row[i + 1]. Bits from length - 1 on are 0; words
// 0 .. length / 64 + 1 are written, so that a reader of the last one may look one word ahead.
void EqualNeighbours(const uint8_t* row, int32_t length, uint64_t* equal) {
  const int32_t words = length / 64 + 2;
  int32_t w = 0;
#if defined(__SSE2__)
  // Whole words whose last comparison still has its right neighbour in the row.
  for (; (w + 1) * 64 < length; ++w) {
    const uint8_t* p = row + w * 64;
    uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
      bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))} << (16 * k);
    }
    equal[w] = bits;
  }
#endif
  for (; w < words; ++w) {
    uint64_t bits = 0;
    for (int32_t i = w * 64; i < std::min(w * 64 + 64, length - 1); ++i)
      bits |= uint64_t{row[i] == row[i + 1]} << (i - w * 64);
    equal[w] = bits;
  }
}

// Bit k: row[k .. k + 3] are one byte repeated.
inline uint64_t RunsOfFour(const uint64_t* equal, int32_t w) {
  const uint64_t e = equal[w], next = equal[w + 1];
  return e & (e >> 1 | next << 63) & (e >> 2 | next << 62);
}

// The first k from `i` on where a run of four starts; `length` when there is none.
inline int32_t NextRunOfFour(const uint64_t* equal, int32_t i, int32_t length) {
  const int32_t words = length / 64 + 1;
  int32_t w = i >> 6;
  uint64_t bits = RunsOfFour(equal, w) & (~uint64_t{0} << (i & 63));
  while (bits == 0) {
    if (++w >= words) return length;
    bits = RunsOfFour(equal, w);
  }
  return w * 64 + __builtin_ctzll(bits);
}

// The length of the run that starts at k, at most 128.
inline int32_t RunLength(const uint64_t* equal, int32_t k) {
  int32_t ones = 0;
  while (ones < 127) {
    const int32_t b = k & 63;
    const uint64_t rest = ~(equal[k >> 6] >> b);
    const int32_t t = rest == 0 ? 64 : __builtin_ctzll(rest);
    ones += t;
    k += t;
    if (t < 64 - b) break;
  }
  return std::min(ones + 1, 128);
}

// One row as PackBits blocks: a run of four or more equal bytes (128 at most) is a run block,
// the bytes before the next run are literal blocks of 128 at most. Writes them to `o` when
// `Emit` (at most length + length / 128 + 1 bytes); returns their length either way, so that a
// counted row and a packed one always agree.
template <bool Emit>
int64_t PackBitsRow(const uint8_t* row, int32_t length, const uint64_t* equal, uint8_t* o) {
  int64_t n = 0;
  int32_t i = 0;
  while (i < length) {
    const int32_t k = NextRunOfFour(equal, i, length);
    for (; k - i >= 128; i += 128, n += 129) {
      if constexpr (Emit) {
        o[n] = 127;
        std::memcpy(o + n + 1, row + i, 128);
      }
    }
    if (i < k) {
      if constexpr (Emit) {
        o[n] = static_cast<uint8_t>(k - i - 1);
        std::memcpy(o + n + 1, row + i, static_cast<size_t>(k - i));
      }
      n += 1 + k - i;
      i = k;
    }
    if (k >= length) break;
    const int32_t run = RunLength(equal, k);
    if constexpr (Emit) {
      o[n] = static_cast<uint8_t>(1 - run);
      o[n + 1] = row[k];
    }
    n += 2;
    i = k + run;
  }
  return n;
}

#if defined(__x86_64__)
// Every byte of n-byte pixels (n = 3 or 4) into a row of its own, 16 pixels at a time through
// byte shuffles; row[j] takes byte at[j], xor bias[j]. Returns the pixels done.
template <int n>
[[gnu::target("ssse3")]] int32_t SplitShuffled(const uint8_t* src, int32_t w, const int* at, const uint8_t* bias,
                                               uint8_t* const* rows) {
  __m128i mask[n][n], flip[n];
  for (int j = 0; j < n; ++j) {
    flip[j] = _mm_set1_epi8(static_cast<char>(bias[j]));
    for (int k = 0; k < n; ++k) {
      alignas(16) uint8_t m[16];
      for (int i = 0; i < 16; ++i) {
        const int from = i * n + at[j] - 16 * k;
        m[i] = from >= 0 && from < 16 ? static_cast<uint8_t>(from) : 0x80;
      }
      mask[j][k] = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
    }
  }
  int32_t x = 0;
  for (; x + 16 <= w; x += 16, src += 16 * n) {
    __m128i s[n];
    for (int k = 0; k < n; ++k) s[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k));
    for (int j = 0; j < n; ++j) {
      __m128i v = _mm_shuffle_epi8(s[0], mask[j][0]);
      for (int k = 1; k < n; ++k) v = _mm_or_si128(v, _mm_shuffle_epi8(s[k], mask[j][k]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[j] + x), _mm_xor_si128(v, flip[j]));
    }
  }
  return x;
}

const bool kHasSSSE3 = __builtin_cpu_supports("ssse3");
#endif

// Channels first .. first + channels - 1 of row y as file bytes, channel c at rows + c * rowBytes:
// 1-bit inverted, ie24RGB/ie32RGB red first, Lab a and b offset to unsigned, 16-bit words
// big-endian. With a plane depth, the bitmap is one plane of 8-bit samples (an alpha channel, a
// mask) written as 8-bit samples or as 16-bit ones (x 257).
void ChannelRows(TIEBitmap* b, int32_t first, int32_t channels, int32_t planeDepth, int32_t y, int64_t rowBytes,
                 uint8_t* rows) {
  const TIEPixelFormat f = b->PixelFormat();
  const int32_t w = b->Width();
  const auto* src = static_cast<const uint8_t*>(b->GetScanLine(y));
  if (planeDepth == 16) {
    for (int32_t x = 0; x < w; ++x) rows[x * 2] = rows[x * 2 + 1] = src[x];
    return;
  }
  if (planeDepth == 8) {
    std::memcpy(rows, src, static_cast<size_t>(w));
    return;
  }
  if (f == ie1g) {
    for (int32_t i = 0; i < (w + 7) / 8; ++i) rows[i] = static_cast<uint8_t>(~src[i]);
    return;
  }
  if (f == ie16g || f == ieRGB48) {
    const int n = f == ie16g ? 1 : 3;
    for (int32_t c = first; c < first + channels; ++c) {
      uint8_t* row = rows + (c - first) * rowBytes;
      for (int32_t x = 0; x < w; ++x) {
        row[x * 2] = src[(x * n + c) * 2 + 1];
        row[x * 2 + 1] = src[(x * n + c) * 2];
      }
    }
    return;
  }
  const int n = f == ie24RGB ? 3 : f == ie32RGB || f == ieCMYK ? 4 : f == ieCIELab ? 3 : 1;
  if (n == 1) {
    std::memcpy(rows, src, static_cast<size_t>(w));
    return;
  }
  int at[4];
  uint8_t bias[4];
  uint8_t* out[4];
  for (int j = 0; j < n; ++j) {
    at[j] = (f == ie24RGB || f == ie32RGB) && j < 3 ? 2 - j : j;
    bias[j] = f == ieCIELab && j > 0 ? 128 : 0;
  }
  // Every byte of the pixel gets a row; those of channels not asked for go to the scratch's end.
  uint8_t* spare = rows + channels * rowBytes;
  for (int j = 0; j < n; ++j) out[j] = j >= first && j < first + channels ? rows + (j - first) * rowBytes : spare;
  int32_t x = 0;
#if defined(__x86_64__)
  if (kHasSSSE3) x = n == 3 ? SplitShuffled<3>(src, w, at, bias, out) : SplitShuffled<4>(src, w, at, bias, out);
#endif
  for (int j = first; j < first + channels; ++j)
    for (int32_t xx = x; xx < w; ++xx) out[j][xx] = static_cast<uint8_t>(src[xx * n + at[j]] ^ bias[j]);
}

}  // namespace

void PackBitsEncode(const uint8_t* row, int32_t length, std::vector<uint8_t>& out) {
  std::vector<uint64_t> equal(static_cast<size_t>(length) / 64 + 2);
  EqualNeighbours(row, length, equal.data());
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(length) + static_cast<size_t>(length) / 128 + 2);
  const int64_t n = PackBitsRow<true>(row, length, equal.data(), out.data() + start);
  out.resize(start + static_cast<size_t>(n));
}

void TPSDPackedChannels::TFree::operator()(uint8_t* block) const { FreeZeroedBlock(block); }

namespace {

// A thread's scratch: the channel rows of one pixel row (and a spare one), then the bits of one
// channel row.
size_t EqualAt(const TPSDPackedChannels& p) { return static_cast<size_t>(((p.Count + 1) * p.RowBytes + 7) / 8 * 8); }
size_t ScratchBytes(const TPSDPackedChannels& p) { return EqualAt(p) + (static_cast<size_t>(p.RowBytes) / 64 + 2) * 8; }
uint64_t* EqualIn(const TPSDPackedChannels& p, uint8_t* scratch) {
  return reinterpret_cast<uint64_t*>(scratch + EqualAt(p));
}

// Share `part` of `parts` of the pixels of row y + 1 fetched towards the cache while row y is
// packed: a thread's next row is most often the one after.
void FetchNextRow(const TPSDPackedChannels& p, int32_t y, int32_t part, int32_t parts) {
#if defined(__SSE2__)
  if (y + 1 >= p.Rows || !p.InMemory) return;
  const auto* next = static_cast<const char*>(p.Source->GetScanLine(y + 1));
  const int64_t lines = (int64_t{p.Source->GetRowLen()} + 63) / 64;
  for (int64_t k = lines * part / parts; k < lines * (part + 1) / parts; ++k) _mm_prefetch(next + k * 64, _MM_HINT_T0);
#else
  (void)p, (void)y, (void)part, (void)parts;
#endif
}

void PutCount(TPSDPackedChannels& p, int32_t c, int32_t y, int64_t n) {
  uint8_t* count = p.Counts.data() + (static_cast<size_t>(c) * p.Rows + y) * 2;
  count[0] = static_cast<uint8_t>(n >> 8);
  count[1] = static_cast<uint8_t>(n);
}

int64_t CountAt(const TPSDPackedChannels& p, int32_t c, int32_t y) {
  const uint8_t* count = p.Counts.data() + (static_cast<size_t>(c) * p.Rows + y) * 2;
  return count[0] << 8 | count[1];
}

}  // namespace

TPSDPackedChannels PackPSDChannels(TIEBitmap* bitmap, int32_t first, int32_t channels, int32_t planeDepth,
                                   bool countOnly) {
  const TIEPixelFormat f = bitmap->PixelFormat();
  const int32_t w = bitmap->Width();
  TPSDPackedChannels p;
  p.Source = bitmap;
  p.InMemory = bitmap->Location() == ieMemory;
  p.First = first;
  p.Count = channels;
  p.PlaneDepth = planeDepth;
  p.Rows = bitmap->Height();
  p.RowBytes = planeDepth ? int64_t{w} * (planeDepth / 8) : PSDChannelRowBytes(f, w);
  p.Slot = p.RowBytes + p.RowBytes / 128 + 2;
  p.Counts.resize(static_cast<size_t>(channels) * p.Rows * 2);
  p.Counted = countOnly;
  if (!countOnly) {
    // Blocks of their own: huge pages where the kernel gives them, so that filling tens of
    // megabytes costs few page faults.
    for (int32_t c = 0; c < channels; ++c) {
      auto* block = static_cast<uint8_t*>(AllocZeroedBlock(static_cast<size_t>(p.Slot * p.Rows)));
      if (!block) throw std::bad_alloc();
      p.Data.emplace_back(block);
    }
  }
  // Every channel of a row while its pixels are in the cache.
  const int32_t length = static_cast<int32_t>(p.RowBytes);
  PSDEachRow(p.InMemory, p.Rows, ScratchBytes(p), [&](int32_t y, uint8_t* scratch) {
    ChannelRows(bitmap, first, channels, planeDepth, y, p.RowBytes, scratch);
    uint64_t* equal = EqualIn(p, scratch);
    for (int32_t c = 0; c < channels; ++c) {
      FetchNextRow(p, y, c, channels);
      const uint8_t* row = scratch + c * p.RowBytes;
      EqualNeighbours(row, length, equal);
      PutCount(p, c, y, countOnly ? PackBitsRow<false>(row, length, equal, nullptr)
                                  : PackBitsRow<true>(row, length, equal, p.Data[static_cast<size_t>(c)].get() + p.Slot * y));
    }
  });
  return p;
}

TPSDRowStore::TPSDRowStore(TStream* stream) : memory_(dynamic_cast<TMemoryStream*>(stream)) {}

TPSDPackedChannels& TPSDRowStore::Pack(TIEBitmap* bitmap, int32_t first, int32_t channels, int32_t planeDepth) {
  // Rows bound for a memory stream are counted now and packed straight into their places at the
  // end: no blocks, and no copy. Pictures not in memory are read once only.
  const bool count = memory_ && bitmap->Location() == ieMemory;
  sets_.push_back(PackPSDChannels(bitmap, first, channels, planeDepth, count));
  return sets_.back();
}

void TPSDRowStore::Write(TIEStreamWriter& out, TPSDPackedChannels& packed, int32_t first, int32_t channels,
                         TIEProgressRec* progress) {
  const size_t table = static_cast<size_t>(packed.Rows) * 2;
  out.Write(packed.Counts.data() + first * table, static_cast<int64_t>(channels * table));
  if (packed.Counted) {
    // A place for the rows, filled by Finish.
    if (packed.Places.empty()) packed.Places.resize(static_cast<size_t>(packed.Count));
    if (progress) packed.Progress = progress;
    TStream* s = out.Stream();
    int64_t at = s->Position();
    for (int32_t c = first; c < first + channels; ++c) {
      packed.Places[static_cast<size_t>(c)].push_back(at);
      for (int32_t y = 0; y < packed.Rows; ++y) at += CountAt(packed, c, y);
    }
    if (s->Size() < at) s->SetSize(at);
    s->SetPosition(at);
    return;
  }
  for (int32_t c = first; c < first + channels; ++c) {
    const uint8_t* block = packed.Data[static_cast<size_t>(c)].get();
    for (int32_t y = 0; y < packed.Rows; ++y) out.Write(block + packed.Slot * y, CountAt(packed, c, y));
    if (progress && progress->ProgressProc) progress->ProgressProc(progress->Sender, (c - first + 1) * 100 / channels);
  }
}

void TPSDRowStore::Done(TPSDPackedChannels& packed) { packed.Data.clear(); }

void TPSDRowStore::Finish() {
  for (TPSDPackedChannels& p : sets_) {
    if (p.Places.empty()) continue;
    // Where each row starts within its channel.
    std::vector<int64_t> starts(static_cast<size_t>(p.Count) * (p.Rows + 1));
    for (int32_t c = 0; c < p.Count; ++c) {
      int64_t* s = starts.data() + static_cast<size_t>(c) * (p.Rows + 1);
      for (int32_t y = 0; y < p.Rows; ++y) s[y + 1] = s[y] + CountAt(p, c, y);
    }
    auto* memory = static_cast<uint8_t*>(memory_->Memory());
    const int32_t length = static_cast<int32_t>(p.RowBytes);
    TIEProgressRec* progress = p.Progress && p.Progress->ProgressProc ? p.Progress : nullptr;
    const auto fill = [&](int32_t y, uint8_t* scratch) {
      ChannelRows(p.Source, p.First, p.Count, p.PlaneDepth, y, p.RowBytes, scratch);
      uint64_t* equal = EqualIn(p, scratch);
      for (int32_t c = 0; c < p.Count; ++c) {
        FetchNextRow(p, y, c, p.Count);
        const std::vector<int64_t>& places = p.Places[static_cast<size_t>(c)];
        if (places.empty()) continue;
        const int64_t start = starts[static_cast<size_t>(c) * (p.Rows + 1) + y];
        const uint8_t* row = scratch + c * p.RowBytes;
        EqualNeighbours(row, length, equal);
        uint8_t* to = memory + places[0] + start;
        const int64_t n = PackBitsRow<true>(row, length, equal, to);
        for (size_t k = 1; k < places.size(); ++k) std::memcpy(memory + places[k] + start, to, static_cast<size_t>(n));
      }
    };
    const auto told = [&](int32_t finished) {
      progress->ProgressProc(progress->Sender, static_cast<int32_t>(int64_t{finished} * 100 / std::max(p.Rows, 1)));
    };
    PSDEachRow(p.InMemory, p.Rows, ScratchBytes(p), fill,
               progress ? std::function<void(int32_t)>(told) : std::function<void(int32_t)>());
  }
}
