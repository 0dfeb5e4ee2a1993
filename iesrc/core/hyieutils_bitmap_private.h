#pragma once
// Helpers shared by the bitmap files of hyieutils; not for use elsewhere.
#include <cstdint>
#include <cstring>
#include <memory>

#include "iesrc/core/hyieutils_bitmap.h"

class TIEPaletteMapper;

namespace iebitmap_detail {

// Unaligned sample access inside rows.
template <typename T>
T LoadAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void StoreAt(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// No block of memory beyond 1 TB is asked for: no machine this runs on has it, and the
// sanitizers' allocators abort on such requests instead of failing them.
constexpr int64_t kMaxBlockBytes = int64_t{1} << 40;

// `bytes` zero bytes (none for 0); the run time's out-of-memory error when they cannot be had.
std::unique_ptr<uint8_t[]> NewZeroedBlock(int64_t bytes);

// Formats a TBitmap can hold row for row.
inline bool IsVclFormat(TIEPixelFormat format) {
  return format == ie1g || format == ie8p || format == ie8g || format == ie24RGB || format == ie32RGB;
}

inline bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80u >> (x & 7))) != 0; }

inline void SetBit(uint8_t* row, int32_t x, bool value) {
  const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
  if (value) {
    row[x >> 3] |= bit;
  } else {
    row[x >> 3] &= static_cast<uint8_t>(~bit);
  }
}

// Copies `count` bits from bit `sourceBit` of one 1-bit row to bit `targetBit` of another,
// keeping the target's other bits. The rows must not overlap.
void CopyBitRun(const uint8_t* source, uint8_t* target, int64_t sourceBit, int64_t count,
                int64_t targetBit);

// The grey value of a colour with the library's weights.
int32_t GreyOf(int32_t r, int32_t g, int32_t b);

// The rectangle (sx, sy, sw, sh) of `source`, with its alpha channel (Full kept) when it has one
// and `withAlpha`, resampled to w x h by the processing unit's engines (ResampleBitmap: an ie1g
// rectangle stays 1 bit for the projections and comes out ie24RGB otherwise). Null when the
// bitmaps cannot be had. Parts of the rectangle outside the source come out black.
std::unique_ptr<TIEBitmap> ResampledRect(TIEBitmap* source, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                                         int32_t w, int32_t h, TResampleFilter filter, bool withAlpha);
// The ie1g rectangle (sx, sy, sw, sh) reduced by area to w x h in ie24RGB; null when it cannot be had.
std::unique_ptr<TIEBitmap> AreaReducedRect(TIEBitmap* source, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                                           int32_t w, int32_t h);

// Bytes per pixel of the formats copied byte for byte (0 for 1-bit and ieNull).
int32_t BytesPerPixel(TIEPixelFormat format);

// One row of a pixel-format conversion: source row s of `source` into row t of `target`
// (already in its new format). A converter writes every whole byte of its pixels and sets or
// clears each bit of a 1-bit row; the bytes after them are cleared for it.
struct Job {
  TIEBitmap* source;
  TIEBitmap* target;
  const uint8_t* s;
  uint8_t* t;
  int32_t width;
  int32_t y;
  const TIEPaletteMapper* quantizer;  // ie24RGB to ie8p: the source's palette
};
using RowConverter = void (*)(const Job&);

// The converter of the pair itself for a target of that dither method; null where the pair
// goes through ie24RGB or has no conversion.
RowConverter FindConverter(TIEPixelFormat from, TIEPixelFormat to, uint8_t ditherMethod);

}  // namespace iebitmap_detail
