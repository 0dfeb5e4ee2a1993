// The PSD reader's channel rows: raw or PackBits rows taken from memory (32-bit floats made
// 16-bit words), each channel's samples put into their place in the pixels, and the merged image
// decoded row by row across channels.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "iesrc/codecs/iepsd_private.h"
#include "iesrc/proc/roradirproc_resample_private.h"

namespace {

// Row buffers get this much room past the row, so that unpacking never has to be exact.
constexpr int64_t kRowSlack = 64;

// The layer channel id the format's table gives the transparency besides -1.
int32_t AlphaIdOf(TIEPixelFormat f) {
  switch (f) {
    case ie1g: case ie8p: return -1000;
    default: return PSDColoursOf(f);
  }
}

// The transparency channel's row: 8-bit samples as they are, 16-bit by their high byte, 1-bit
// ones as 0 or 255.
void StoreAlphaRow(TIEBitmap* bitmap, int32_t y, const uint8_t* src, int32_t depth) {
  auto* dst = static_cast<uint8_t*>(bitmap->GetAlphaChannel()->GetScanLine(y));
  const int32_t w = bitmap->Width();
  if (depth < 8) {
    for (int32_t x = 0; x < w; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
  } else if (depth == 8) {
    std::memcpy(dst, src, static_cast<size_t>(w));
  } else {
    const int step = depth / 8;
    for (int32_t x = 0; x < w; ++x) dst[x] = src[x * step];
  }
}

// Row y of colour channel c, or of the transparency (-1), `depth` bits a sample, into its place
// in the bitmap's row.
void StoreRow(PSDContext& ctx, TIEBitmap* bitmap, int32_t c, int32_t y, const uint8_t* src, int32_t depth) {
  const TIEPixelFormat format = bitmap->PixelFormat();
  if (c == -1) return StoreAlphaRow(bitmap, y, src, depth);
  if (c < 0 || c >= PSDColoursOf(format)) return;
  const int32_t w = bitmap->Width();
  const int step = std::max(depth / 8, 1);
  auto* dst = static_cast<uint8_t*>(bitmap->GetScanLine(y));
  switch (format) {
    case ie1g: {
      const int64_t bytes = (int64_t{w} + 7) / 8;
      for (int64_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
      break;
    }
    case ie8g:
      if (step == 1) {
        std::memcpy(dst, src, static_cast<size_t>(w));
      } else {
        for (int32_t x = 0; x < w; ++x) dst[x] = src[x * step];
      }
      break;
    case ie8p:
      std::memcpy(dst, src, static_cast<size_t>(w));
      if (ctx.TransparentIndex >= 0) {
        auto* a = static_cast<uint8_t*>(bitmap->GetAlphaChannel()->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) a[x] = src[x] == ctx.TransparentIndex ? 0 : 255;
      }
      break;
    case ie24RGB:
      for (int32_t x = 0; x < w; ++x) dst[x * 3 + 2 - c] = src[x];
      break;
    case ie16g:
    case ieRGB48: {
      const int n = format == ie16g ? 1 : 3;
      for (int32_t x = 0; x < w; ++x) {
        dst[(x * n + c) * 2] = src[x * 2 + 1];
        dst[(x * n + c) * 2 + 1] = src[x * 2];
      }
      break;
    }
    case ieCMYK:
    case ieCIELab: {
      const int n = format == ieCMYK ? 4 : 3;
      const uint8_t bias = format == ieCIELab && c > 0 ? 128 : 0;
      for (int32_t x = 0; x < w; ++x) dst[x * n + c] = static_cast<uint8_t>(src[x * step] - bias);
      break;
    }
    default:
      break;
  }
}

// Red, green and blue rows into one ie24RGB row in one pass.
void InterleaveRGBPlain(uint8_t* dst, const uint8_t* r, const uint8_t* g, const uint8_t* b, int32_t w) {
  for (int32_t x = 0; x < w; ++x) {
    dst[0] = b[x];
    dst[1] = g[x];
    dst[2] = r[x];
    dst += 3;
  }
}

#if defined(__x86_64__)
// Byte shuffles that place 16 samples of one channel into the three 16-byte thirds of 16
// ie24RGB pixels (blue, green, red order); 0x80 leaves a byte zero.
struct TInterleaveMasks {
  alignas(16) uint8_t Mask[3][3][16];  // [third][channel: blue, green, red][byte]
  TInterleaveMasks() {
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 16; ++j) {
          const int at = k * 16 + j;
          Mask[k][c][j] = at % 3 == c ? static_cast<uint8_t>(at / 3) : 0x80;
        }
  }
};
const TInterleaveMasks kInterleave;

[[gnu::target("ssse3")]] void InterleaveRGBShuffled(uint8_t* dst, const uint8_t* r, const uint8_t* g,
                                                    const uint8_t* b, int32_t w) {
  __m128i m[3][3];
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) m[k][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.Mask[k][c]));
  int32_t x = 0;
  for (; x + 16 <= w; x += 16, dst += 48) {
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
    for (int k = 0; k < 3; ++k) {
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(vb, m[k][0]), _mm_shuffle_epi8(vg, m[k][1])),
                                     _mm_shuffle_epi8(vr, m[k][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k), v);
    }
  }
  InterleaveRGBPlain(dst, r + x, g + x, b + x, w - x);
}

const bool kHasSSSE3 = __builtin_cpu_supports("ssse3");
#endif

void InterleaveRGB(uint8_t* dst, const uint8_t* r, const uint8_t* g, const uint8_t* b, int32_t w) {
#if defined(__x86_64__)
  if (kHasSSSE3) return InterleaveRGBShuffled(dst, r, g, b, w);
#endif
  InterleaveRGBPlain(dst, r, g, b, w);
}

// Big-endian red, green and blue words into one ieRGB48 row in one pass.
void InterleaveRGB48(uint8_t* dst, const uint8_t* r, const uint8_t* g, const uint8_t* b, int32_t w) {
  for (int32_t x = 0; x < w; ++x) {
    dst[0] = r[1];
    dst[1] = r[0];
    dst[2] = g[1];
    dst[3] = g[0];
    dst[4] = b[1];
    dst[5] = b[0];
    dst += 6;
    r += 2;
    g += 2;
    b += 2;
  }
}

}  // namespace

void PSDUnpackBits(const uint8_t* p, int64_t n, uint8_t* o, int64_t rowBytes) {
  const uint8_t* e = p + n;
  uint8_t* const oe = o + rowBytes;
  while (p < e && o < oe) {
    const int8_t h = static_cast<int8_t>(*p++);
    if (h >= 0) {
      const int64_t len = std::min<int64_t>({h + 1, e - p, oe - o});
      std::memcpy(o, p, static_cast<size_t>(len));
      o += len;
      p += h + 1;
    } else if (h != -128) {
      if (p >= e) break;
      const int64_t len = std::min<int64_t>(1 - h, oe - o);
      std::memset(o, *p++, static_cast<size_t>(len));
      o += len;
    }
  }
  if (o < oe) std::memset(o, 0, static_cast<size_t>(oe - o));
}

void PSDFloatsToWords(uint8_t* row, int64_t samples) {
  // Word i goes where float i started, never past a float not yet read.
  for (int64_t i = 0; i < samples; ++i) {
    const uint8_t* q = row + i * 4;
    const uint32_t bits = (uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) | (uint32_t{q[2]} << 8) | q[3];
    float f;
    std::memcpy(&f, &bits, 4);
    const double v = f > 0 ? (f < 1 ? double{f} : 1.0) : 0.0;  // NaN as 0
    const auto word = static_cast<uint16_t>(v * 65535.0 + 0.5);
    row[i * 2] = static_cast<uint8_t>(word >> 8);
    row[i * 2 + 1] = static_cast<uint8_t>(word);
  }
}

TPSDRows::TPSDRows(TIEBoundedReader& in, int64_t length, int32_t compression, const uint16_t* counts, int64_t rows,
                   int64_t rowBytes, bool floats)
    : compression_(compression), counts_(counts), rowBytes_(rowBytes), floats_(floats) {
  const int64_t take = std::clamp<int64_t>(length, 0, in.BytesLeft());
  if (take <= INT32_MAX && in.Buffered(static_cast<int32_t>(take)) >= take) {
    data_ = in.Peek();
    in.Consume(static_cast<int32_t>(take));
  } else {
    // Read fills every byte (zeros where the stream ends): nothing to clear first.
    hold_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(take));
    in.Read(hold_.get(), take);
    data_ = hold_.get();
  }
  size_ = take;
  short_.store(take < length, std::memory_order_relaxed);
  if (compression_ == 1) {
    offsets_.resize(static_cast<size_t>(rows));
    int64_t at = 0;
    for (int64_t r = 0; r < rows; ++r) {
      offsets_[static_cast<size_t>(r)] = at;
      at += counts[r];
    }
  }
}

void TPSDRows::ReadPSDRow(int64_t row, uint8_t* out) {
  if (compression_ == 0) {
    const int64_t at = row * rowBytes_;
    const int64_t n = std::clamp<int64_t>(size_ - at, 0, rowBytes_);
    if (n > 0) std::memcpy(out, data_ + at, static_cast<size_t>(n));
    if (n < rowBytes_) {
      std::memset(out + n, 0, static_cast<size_t>(rowBytes_ - n));
      short_.store(true, std::memory_order_relaxed);
    }
  } else {
    const int64_t at = offsets_[static_cast<size_t>(row)];
    const int64_t n = counts_[row];
    if (at + n > size_) {
      std::memset(out, 0, static_cast<size_t>(rowBytes_));
      short_.store(true, std::memory_order_relaxed);
    } else {
      PSDUnpackBits(data_ + at, n, out, rowBytes_);
    }
  }
  if (floats_) PSDFloatsToWords(out, rowBytes_ / 4);
}

bool ReadPSDRowCounts(TIEBoundedReader& in, int64_t rows, int64_t end, std::vector<uint16_t>& counts) {
  if (rows < 0 || SaturatingMul<int64_t>(rows, 2) > end - in.Position()) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(rows) * 2);
  if (!in.Read(raw.data(), static_cast<int64_t>(raw.size()))) return false;
  counts.resize(static_cast<size_t>(rows));
  for (size_t r = 0; r < counts.size(); ++r) counts[r] = static_cast<uint16_t>((raw[r * 2] << 8) | raw[r * 2 + 1]);
  return true;
}

void ReadPSDAlphaRows(TIEBitmap* bitmap, TPSDRows& rows, int64_t first, int32_t depth) {
  std::vector<uint8_t> row(static_cast<size_t>(rows.RowBytes() + kRowSlack));
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    rows.ReadPSDRow(first + y, row.data());
    StoreAlphaRow(bitmap, y, row.data(), depth);
  }
}

void ReadPSDChannel(PSDContext& ctx, TIEBitmap* bitmap, int32_t c, TPSDRows& rows, int64_t first, int32_t depth) {
  const TIEPixelFormat format = bitmap->PixelFormat();
  if (c == -1 || c == AlphaIdOf(format)) return ReadPSDAlphaRows(bitmap, rows, first, depth);
  if (c < 0 || c >= PSDColoursOf(format)) return;
  std::vector<uint8_t> row(static_cast<size_t>(rows.RowBytes() + kRowSlack));
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    rows.ReadPSDRow(first + y, row.data());
    StoreRow(ctx, bitmap, c, y, row.data(), depth);
  }
}

namespace {

// Which channel of the merged image is its transparency, -1 for none. The file says so for the
// first channel past the colours; without that word, channels past the colours are spot colours
// or saved selections, except the fourth of an RGB picture of exactly four channels, which is
// read as transparency (as the writer stores ie32RGB).
int32_t MergedAlphaChannel(const PSDContext& ctx, TIEPixelFormat format) {
  if (format == ie1g || format == ie8p) return -1;
  const int32_t colours = PSDColoursOf(format);
  if (ctx.MergedTransparency) return ctx.Header.Channels > colours ? colours : -1;
  return ctx.Header.Mode == 3 && ctx.Header.Channels == 4 ? 3 : -1;
}

// A merged image that the file says is transparent may have been flattened onto white, as the
// program that made the format writes it; other writers store the colours as they are. Flattened,
// no partly clear pixel has a colour below the white share (max - a), give or take one unit of
// rounding. `colours` holds the three colour rows and then the transparency row, `stride` apart,
// as the file gives them (16-bit words high byte first).
bool RowOnWhite(const uint8_t* colours, int64_t stride, int32_t depth, int32_t w) {
  const uint8_t* alpha = colours + 3 * stride;
  for (int32_t x = 0; x < w; ++x) {
    if (depth == 8) {
      const int32_t a = alpha[x];
      if (a == 0 || a == 255) continue;
      for (int k = 0; k < 3; ++k)
        if (colours[k * stride + x] + 1 < 255 - a) return false;
    } else {
      const int32_t a = (alpha[x * 2] << 8) | alpha[x * 2 + 1];
      if (a == 0 || a == 65535) continue;
      for (int k = 0; k < 3; ++k) {
        const uint8_t* c = colours + k * stride + x * 2;
        if (((c[0] << 8) | c[1]) + 1 < 65535 - a) return false;
      }
    }
  }
  return true;
}

// Takes each colour back from its white share, c = (m - (1 - a) * max) / a, rounded and held in
// range. Fully clear and fully opaque pixels keep what the file holds.
void RemoveWhiteMatte(TIEPixelFormat format, uint8_t* row, const uint8_t* alpha, int32_t w) {
  if (format == ie24RGB) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t a = alpha[x];
      if (a == 0 || a == 255) continue;
      for (int k = 0; k < 3; ++k) {
        const int32_t n = (row[x * 3 + k] - 255 + a) * 255;
        row[x * 3 + k] = static_cast<uint8_t>(n <= 0 ? 0 : std::min((n + a / 2) / a, 255));
      }
    }
  } else {
    auto* words = reinterpret_cast<uint16_t*>(row);
    for (int32_t x = 0; x < w; ++x) {
      const int64_t a = (alpha[x * 2] << 8) | alpha[x * 2 + 1];
      if (a == 0 || a == 65535) continue;
      for (int k = 0; k < 3; ++k) {
        const int64_t n = (words[x * 3 + k] - 65535 + a) * 65535;
        words[x * 3 + k] = static_cast<uint16_t>(n <= 0 ? 0 : std::min<int64_t>((n + a / 2) / a, 65535));
      }
    }
  }
}

}  // namespace

void ReadPSDMerged(PSDContext& ctx, TIEBitmap* bitmap) {
  TIEBoundedReader& in = ctx.In;
  const TPSDHeader& h = ctx.Header;
  const int32_t compression = in.U16BE();
  if (compression != 0 && compression != 1) return IEFail(ctx.Progress, "PSD merged image compression unknown");
  const int64_t rowBytes = (h.Columns * h.Depth + 7) / 8;
  const int64_t rows = h.Rows * h.Channels;
  if (!IECheckImageSize("PSD", h.Columns, h.Rows, PSDMinimumBytes(rows, rowBytes, compression), in.BytesLeft(),
                        ctx.Progress))
    return;
  const TIEPixelFormat format = PSDFormatOf(h.Mode, h.Depth, h.Channels);
  if (format == ieNull) {
    return IEFail(ctx.Progress, "PSD colour mode " + std::to_string(h.Mode) + " with " + std::to_string(h.Depth) +
                                    "-bit samples is not decoded");
  }
  std::vector<uint16_t> counts;
  int64_t length = PSDMinimumBytes(rows, rowBytes, 0);
  if (compression == 1) {
    if (!ReadPSDRowCounts(in, rows, in.Size(), counts)) return IEFail(ctx.Progress, "PSD row counts past the data");
    length = 0;
    for (uint16_t n : counts) length += n;
    if (length > in.BytesLeft()) {
      return IEFail(ctx.Progress, "PSD image data cut short: its rows take " + std::to_string(length) + " bytes, " +
                                      std::to_string(in.BytesLeft()) + " are left");
    }
  }
  if (!bitmap->Allocate(static_cast<int32_t>(h.Columns), static_cast<int32_t>(h.Rows), format))
    return IEFail(ctx.Progress, "out of memory");
  if (format == ie8p && ctx.Palette.size() == 768) {
    for (int k = 0; k < 256; ++k)
      bitmap->SetPaletteColor(k, MakeColorTriple(ctx.Palette[k], ctx.Palette[256 + k], ctx.Palette[512 + k]));
  }
  TPSDRows block(in, length, compression, counts.data(), rows, rowBytes, h.Depth == 32);
  const int32_t depth = PSDSampleDepth(h.Depth);
  const int32_t colours = std::min(PSDColoursOf(format), h.Channels);
  const int32_t alphaChannel = MergedAlphaChannel(ctx, format);
  // Row by row across the channels: each pixel row is filled while it is in the cache. Only
  // channels with a place are unpacked, the colours into slots 0 .. colours - 1, the alpha after.
  const int32_t height = static_cast<int32_t>(h.Rows);
  const int32_t w = bitmap->Width();
  const int64_t stride = (rowBytes + kRowSlack + 63) / 64 * 64;
  const int32_t kept = colours + (alphaChannel >= 0 ? 1 : 0);
  const bool rgb = (format == ie24RGB || format == ieRGB48) && colours == 3;
  const bool matte = rgb && alphaChannel >= 0 && ctx.MergedTransparency;
  std::atomic<bool> onWhite = matte;
  const auto decodeRow = [&](int32_t y, uint8_t* buffer) {
    for (int32_t c = 0; c < colours; ++c) block.ReadPSDRow(int64_t{c} * height + y, buffer + c * stride);
    if (alphaChannel >= 0) block.ReadPSDRow(int64_t{alphaChannel} * height + y, buffer + colours * stride);
    int32_t c = 0;
    if (rgb) {
      auto* dst = static_cast<uint8_t*>(bitmap->GetScanLine(y));
      (format == ie24RGB ? InterleaveRGB : InterleaveRGB48)(dst, buffer, buffer + stride, buffer + 2 * stride, w);
      c = 3;
    }
    for (; c < colours; ++c) StoreRow(ctx, bitmap, c, y, buffer + c * stride, depth);
    if (alphaChannel >= 0) StoreAlphaRow(bitmap, y, buffer + colours * stride, depth);
    if (onWhite.load(std::memory_order_relaxed) && !RowOnWhite(buffer, stride, depth, w))
      onWhite.store(false, std::memory_order_relaxed);
  };
  // The alpha channel is made on first use: made here, before the rows are shared out.
  const bool alpha = (format == ie8p && ctx.TransparentIndex >= 0) || alphaChannel >= 0;
  if (alpha) bitmap->GetAlphaChannel();
  const bool inMemory = bitmap->Location() == ieMemory && (!alpha || bitmap->GetAlphaChannel()->Location() == ieMemory);
  PSDEachRow(inMemory, height, static_cast<size_t>(stride * kept), decodeRow);
  if (block.Short() || in.ShortRead()) return IEFail(ctx.Progress, "PSD image data cut short");
  if (onWhite) {
    PSDEachRow(inMemory, height, static_cast<size_t>(stride), [&](int32_t y, uint8_t* buffer) {
      block.ReadPSDRow(int64_t{alphaChannel} * height + y, buffer);
      RemoveWhiteMatte(format, static_cast<uint8_t*>(bitmap->GetScanLine(y)), buffer, w);
    });
  }
}

void PSDEachRow(bool inMemory, int32_t count, size_t scratchBytes,
                const std::function<void(int32_t row, uint8_t* scratch)>& body,
                const std::function<void(int32_t finished)>& done) {
  if (!inMemory) {
    std::vector<uint8_t> scratch(scratchBytes);
    for (int32_t y = 0; y < count; ++y) {
      body(y, scratch.data());
      if (done) done(y + 1);
    }
    return;
  }
  resample::ParallelRows(
      count,
      [&](int32_t y) {
        thread_local std::vector<uint8_t> scratch;
        if (scratch.size() < scratchBytes) scratch.resize(scratchBytes);
        body(y, scratch.data());
      },
      done);
}
