// Packed DIBs to and from TIEBitmap (the colour formats and the common YUV frame layouts), and
// raw copies of windowing-library bitmaps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Numbers.h"

// When set, receives every trace line written by the DIB routines; null turns tracing off.
void (*DIBTraceProc)(const std::string& line) = nullptr;

namespace {

void Trace(const std::string& line) {
  if (DIBTraceProc) DIBTraceProc(line);
}

void Put32(uint8_t* p, uint32_t v) {
  // Stores v little-endian, low byte first.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads a little-endian value. The top byte is widened to uint32_t before the shift by 24, so it
// never shifts into the sign bit of an int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Packs the four characters with the first in the low byte, the same order in which Get32 reads a
// DIB's compression field, so the two compare directly.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return static_cast<uint8_t>(s[0]) | static_cast<uint8_t>(s[1]) << 8 | static_cast<uint8_t>(s[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TIEBitmap to DIB

void* _CopyBitmaptoDIBEx(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double horizontalDpi,
                         double verticalDpi, int64_t* bytes) {
  // Zeroing first means every failing return reports 0 bytes.
  if (bytes) *bytes = 0;
  Trace("_CopyBitmaptoDIBEx: begin");
  if (!bitmap) return nullptr;
  const TIEPixelFormat format = bitmap->PixelFormat();
  // Any other format is converted to ie24RGB in a local copy and the function is called again on
  // it. The copy lives until that call returns, and the DIB it returns is separate memory.
  if (format != ie1g && format != ie8p && format != ie8g && format != ie24RGB) {
    Trace("_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
    TIEBitmap copy;
    if (copy.AssignImage(bitmap) && !copy.IsEmpty() && copy.ConvertToPixelFormat(ie24RGB)) {
      return _CopyBitmaptoDIBEx(&copy, x1, y1, x2, y2, horizontalDpi, verticalDpi, bytes);
    }
    return nullptr;
  }
  if (bitmap->IsEmpty()) return nullptr;
  // A right or bottom edge of 0 means the full width or height. x2 and y2 are exclusive.
  if (x2 == 0) x2 = bitmap->Width();
  if (y2 == 0) y2 = bitmap->Height();
  // Only the part of the rectangle on the image has pixels to copy.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bitmap->Width());
  y2 = std::min(y2, bitmap->Height());
  if (x2 <= x1 || y2 <= y1) return nullptr;
  const int32_t width = x2 - x1, height = y2 - y1;
  const int32_t bits = format == ie1g ? 1 : format == ie24RGB ? 24 : 8;
  const int64_t rowLength = BitmapRowLength(width, bits, 32);
  // Colour table size: 2 entries of 4 bytes for 1 bit, 256 entries for 8 bits, none for 24 bits.
  const int64_t table = format == ie1g ? 8 : bits == 8 ? 1024 : 0;
  const int64_t size = rowLength * height + 44 + table;
  Trace("_CopyBitmaptoDIBEx: allocate " + std::to_string(size) + " bytes");
  auto* dib = static_cast<uint8_t*>(GlobalAllocZeroed(size));
  if (!dib) return nullptr;
  // The header size is 40 and the height is positive, so the rows are stored bottom-up. Planes is
  // at offset 12 and the bit count at 14. Compression and the colour counts stay 0 from the zeroed
  // allocation.
  Put32(dib, 40);
  Put32(dib + 4, static_cast<uint32_t>(width));
  Put32(dib + 8, static_cast<uint32_t>(height));
  dib[12] = 1;
  dib[14] = static_cast<uint8_t>(bits);
  // DIB resolution is in pixels per metre: dpi times inches per metre. For example, 96 dpi gives
  // trunc(3779.5) = 3779.
  Put32(dib + 24, static_cast<uint32_t>(TruncToInt(horizontalDpi * 39.3700787)));
  Put32(dib + 28, static_cast<uint32_t>(TruncToInt(verticalDpi * 39.3700787)));
  uint8_t* colors = dib + 40;
  uint8_t* pixels = colors + table;
  if (format == ie1g) {
    Trace("_CopyBitmaptoDIBEx: ie1g");
    // Entry 0 stays black from the zeroed memory; entry 1 is written as white.
    Put32(colors + 4, 0xFFFFFFFF);
  } else if (bits == 8) {
    Trace("_CopyBitmaptoDIBEx: ie8g or ie8p");
    // All 256 entries are written: with biClrUsed 0 a reader takes the table as 256 long.
    const int32_t entries = format == ie8p ? std::min(bitmap->GetPaletteLength(), 256) : 256;
    // Entries are stored blue, green, red with the fourth byte left 0. A palette shorter than 256
    // leaves the remaining entries black.
    for (int32_t i = 0; i < entries; ++i) {
      const TIEColorTriple c = format == ie8p ? bitmap->GetPaletteColor(i)
                                              : TIEColorTriple{static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                                               static_cast<uint8_t>(i)};
      colors[4 * i] = c.b;
      colors[4 * i + 1] = c.g;
      colors[4 * i + 2] = c.r;
    }
  } else {
    Trace("_CopyBitmaptoDIBEx: ie24RGB");
  }
  // A bottom-up DIB stores the lowest row first, so DIB row k takes image row y2 - 1 - k. Row
  // padding bytes stay zero.
  for (int32_t k = 0; k < height; ++k) {
    const auto* source = static_cast<const uint8_t*>(bitmap->GetScanLine(y2 - 1 - k));
    uint8_t* row = pixels + k * rowLength;
    // A 1-bit row goes through CopyBitRun because x1 need not fall on a byte boundary. Wider
    // formats copy bytes starting at x1 times bytes per pixel.
    if (bits == 1) {
      CopyBitRun(row, source, 0, static_cast<int32_t>(BitmapRowLength(bitmap->Width(), 1, 8)), width, x1);
    } else {
      std::memcpy(row, source + int64_t{x1} * (bits / 8), static_cast<size_t>(int64_t{width} * (bits / 8)));
    }
  }
  // The caller gets the allocation from GlobalAllocZeroed, with its size in *bytes.
  if (bytes) *bytes = size;
  return dib;
}

// ---------------------------------------------------------------------------------------------
// DIB to TIEBitmap

TIEColorTriple YUVToRGB(int32_t y, int32_t u, int32_t v) {
  // Studio-range conversion: Y is offset by 16 and scaled by 1.164, and chroma is centred on 128.
  // For Y 235 and U = V = 128, c = 254.9, so r, g and b all round to 255. The clamp to ±1e6 keeps
  // the value inside int32 before rounding, and ByteClamp then limits it to 0..255.
  const double c = 1.164 * (y - 16);
  const auto channel = [](double x) { return ByteClamp(static_cast<int32_t>(std::nearbyint(std::clamp(x, -1e6, 1e6)))); };
  TIEColorTriple t;
  t.r = channel(c + 1.596 * (v - 128));
  t.g = channel(c - 0.813 * (v - 128) - 0.391 * (u - 128));
  t.b = channel(c + 2.018 * (u - 128));
  return t;
}

namespace {

// The YUV layouts: pixels per group and bytes per group of the packed ones (planar ones 0).
struct YuvLayout {
  uint32_t fourcc;
  int32_t groupPixels;
  int32_t groupBytes;
  // A reversed layout has its row r written to bitmap row h - 1 - r; every other layout writes row
  // r to row r whatever the height's sign.
  bool reversed;
};

constexpr YuvLayout kYuvLayouts[] = {
    {FourCC("I420"), 0, 0, false}, {FourCC("IYUV"), 0, 0, false}, {FourCC("YV12"), 0, 0, false},
    {FourCC("YVU9"), 0, 0, false}, {FourCC("YUY2"), 2, 4, false}, {FourCC("YUNV"), 2, 4, false},
    {FourCC("YVYU"), 2, 4, false}, {FourCC("UYVY"), 2, 4, false}, {FourCC("UYNV"), 2, 4, false},
    {FourCC("cyuv"), 2, 4, true},  {FourCC("IYU1"), 4, 6, false}, {FourCC("IYU2"), 1, 3, false},
    {FourCC("Y41P"), 8, 12, true}, {FourCC("Y211"), 4, 4, false}, {FourCC("CLJR"), 4, 4, false},
};

// Linear search; null for a code not in the table, which MakePlan refuses.
const YuvLayout* FindYuvLayout(uint32_t fourcc) {
  for (const YuvLayout& l : kYuvLayouts) {
    if (l.fourcc == fourcc) return &l;
  }
  return nullptr;
}

// Positive values shift right and negative values shift left; the low 8 bits are kept. Shifts of
// 32 or more either way give 0, since shifting a 32-bit value that far is undefined.
int32_t Shifted(uint32_t v, int32_t right) {
  if (right >= 32 || right <= -32) return 0;
  return static_cast<int32_t>((right >= 0 ? v >> right : v << -right) & 0xFF);
}

// A DIB's header, checked against its bytes: what the decoders need and nothing else.
struct DibPlan {
  int32_t width = 0, height = 0, bits = 0;
  // height holds the absolute value; the sign read from the header ends up here.
  bool bottomUp = true;
  uint32_t compression = 0;
  // Points into the DIB bytes. The plan owns nothing, so it is valid only while those bytes live.
  const uint8_t* table = nullptr;
  int32_t tableEntries = 0;
  uint32_t masks[3] = {};
  // Points either into the DIB after the header and table, or into the separate pixel buffer.
  const uint8_t* pixels = nullptr;
  const YuvLayout* yuv = nullptr;
};

// Bytes the pixel data of the plan needs; -1 when that does not fit 64 bits (the header's sides
// and bit count are any 32- and 16-bit numbers).
int64_t PixelBytes(const DibPlan& p) {
  const int64_t w = p.width, h = p.height;
  if (!p.yuv) return IECheckedMul(BitmapRowLength(w, p.bits, 32), h);
  // Planar layouts hold a full Y plane plus two chroma planes, each a quarter of the sides for
  // YVU9 and half for the others, rounded up. For a 5 x 3 I420 frame: 15 bytes of luma plus 2 x 3
  // x 2 = 12 bytes of chroma, 27 in all.
  if (p.yuv->groupPixels == 0) {
    const bool nine = p.yuv->fourcc == FourCC("YVU9");
    const int64_t cw = nine ? (w + 3) / 4 : (w + 1) / 2, ch = nine ? (h + 3) / 4 : (h + 1) / 2;
    const int64_t luma = IECheckedMul(w, h), chroma = IECheckedMul(2 * cw, ch);
    return luma < 0 || chroma < 0 ? -1 : luma + chroma;
  }
  // Packed layouts need whole groups per row times the height. For YUY2 at width 5: 3 groups of 4
  // bytes, so 12 bytes per row.
  return IECheckedMul((w + p.yuv->groupPixels - 1) / p.yuv->groupPixels * p.yuv->groupBytes, h);
}

bool MakePlan(const void* dib, int64_t dibBytes, const void* pixels, int64_t pixelBytes, DibPlan& p) {
  // At least the 40-byte header must be present.
  if (!dib || dibBytes < 40) return false;
  const auto* h = static_cast<const uint8_t*>(dib);
  const auto width = static_cast<int32_t>(Get32(h + 4)), height = static_cast<int32_t>(Get32(h + 8));
  // The bit count is 16 bits at offset 14, compression is at 16 and the used-colour count at 32.
  const int32_t bits = h[14] | h[15] << 8;
  p.compression = Get32(h + 16);
  const uint32_t clrUsed = Get32(h + 32);
  // Width must be positive and height nonzero. INT32_MIN is refused because its absolute value
  // does not fit int32.
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  p.width = width;
  p.height = std::abs(height);
  p.bottomUp = height > 0;
  p.bits = bits;
  int64_t offset = 40;
  // Compression above 3 is read as a FourCC and must be a listed YUV layout; the bit count is then
  // not checked. The run-length codes 1 and 2 are refused.
  if (p.compression > 3) {
    p.yuv = FindYuvLayout(p.compression);
    if (!p.yuv) return false;
  } else if (p.compression == 1 || p.compression == 2) {
    return false;
  } else if (bits == 1 || bits == 4 || bits == 8) {
    if (p.compression != 0) return false;
    // A colour count of 0 means 2^bits entries, for example 256 entries or 1024 bytes at 8 bits.
    // The table must fit inside dibBytes after the header.
    const int64_t entries = clrUsed != 0 ? clrUsed : int64_t{1} << bits;
    if (entries * 4 > dibBytes - offset) return false;
    p.table = h + offset;
    p.tableEntries = static_cast<int32_t>(entries);
    offset += entries * 4;
  } else if (bits == 16 || bits == 32) {
    // Compression 3 reads three masks that follow the header. Compression 0 gives 5-5-5 masks,
    // which only the 16-bit decode uses; 32-bit pixels are read as bytes.
    if (p.compression == 3) {
      if (dibBytes - offset < 12) return false;
      for (int i = 0; i < 3; ++i) p.masks[i] = Get32(h + offset + 4 * i);
      offset += 12;
    } else if (p.compression == 0) {
      p.masks[0] = 0x7C00;
      p.masks[1] = 0x03E0;
      p.masks[2] = 0x001F;
    } else {
      return false;
    }
  } else if (bits != 24 || p.compression != 0) {
    return false;
  }
  const int64_t needed = PixelBytes(p);
  if (needed < 0) return false;
  // A separate pixel buffer, when given, must hold the whole frame; otherwise the pixels must
  // follow the header and table inside dibBytes.
  if (pixels) {
    if (pixelBytes < needed) return false;
    p.pixels = static_cast<const uint8_t*>(pixels);
  } else {
    if (dibBytes - offset < needed) return false;
    p.pixels = h + offset;
  }
  return true;
}

void DecodeYuv(const DibPlan& p, TIEBitmap* bitmap) {
  const int32_t w = p.width, h = p.height;
  const uint32_t cc = p.yuv->fourcc;
  const uint8_t* d = p.pixels;
  for (int32_t r = 0; r < h; ++r) {
    auto* out = static_cast<TIEColorTriple*>(bitmap->GetScanLine(p.yuv->reversed ? h - 1 - r : r));
    if (p.yuv->groupPixels == 0) {
      const bool nine = cc == FourCC("YVU9");
      const int32_t step = nine ? 4 : 2;
      // The Y plane is w x h, followed by two chroma planes of cw x ch. Pixel (x, r) takes chroma
      // from row r / step, column x / step. For example, I420 row 3 reads chroma row 1.
      const int64_t cw = (w + step - 1) / step, ch = (h + step - 1) / step;
      const uint8_t* first = d + int64_t{w} * h;
      const uint8_t* second = first + cw * ch;
      // I420 and IYUV store U first; YV12 and YVU9 V first.
      const bool uFirst = cc == FourCC("I420") || cc == FourCC("IYUV");
      const uint8_t* U = (uFirst ? first : second) + r / step * cw;
      const uint8_t* V = (uFirst ? second : first) + r / step * cw;
      const uint8_t* Y = d + int64_t{r} * w;
      for (int32_t x = 0; x < w; ++x) out[x] = YUVToRGB(Y[x], U[x / step], V[x / step]);
      continue;
    }
    // Each row is a whole number of groups. Pixel x lies in group x / groupPixels at place i
    // within it, and all pixels of a group share its U and V.
    const int64_t stride = (w + p.yuv->groupPixels - 1) / p.yuv->groupPixels * p.yuv->groupBytes;
    const uint8_t* row = d + r * stride;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* g = row + x / p.yuv->groupPixels * p.yuv->groupBytes;
      const int32_t i = x % p.yuv->groupPixels;
      int32_t Y = 0, U = 0, V = 0;
      if (cc == FourCC("YUY2") || cc == FourCC("YUNV")) {
        Y = g[i * 2], U = g[1], V = g[3];
      } else if (cc == FourCC("YVYU")) {
        Y = g[i * 2], V = g[1], U = g[3];
      } else if (cc == FourCC("UYVY") || cc == FourCC("UYNV") || cc == FourCC("cyuv")) {
        Y = g[1 + i * 2], U = g[0], V = g[2];
      } else if (cc == FourCC("IYU1")) {
        static constexpr int32_t kY[4] = {1, 2, 4, 5};
        Y = g[kY[i]], U = g[0], V = g[3];
      } else if (cc == FourCC("IYU2")) {
        U = g[0], Y = g[1], V = g[2];
      } else if (cc == FourCC("Y41P")) {
        // Y41P groups are 8 pixels. Pixels 0-3 share U at byte 0 and V at byte 2; pixels 4-7 share
        // U at byte 4 and V at byte 6.
        static constexpr int32_t kY[8] = {1, 3, 5, 7, 8, 9, 10, 11};
        Y = g[kY[i]];
        U = i < 4 ? g[0] : g[4];
        V = i < 4 ? g[2] : g[6];
      } else if (cc == FourCC("Y211")) {
        Y = i < 2 ? g[0] : g[2], U = g[1], V = g[3];
      } else {
        // CLJR: 5-bit Y and 6-bit U, V brought to 8 bits.
        const uint32_t word = Get32(g);
        // The group is one little-endian word: Y of pixel i at bits 12 + 5i, U at bits 6-11 and V
        // at bits 0-5. A maximum Y of 31 becomes 248.
        Y = static_cast<int32_t>((word >> (12 + 5 * i)) & 31) << 3;
        U = static_cast<int32_t>((word >> 6) & 63) << 2;
        V = static_cast<int32_t>(word & 63) << 2;
      }
      out[x] = YUVToRGB(Y, U, V);
    }
  }
}

void DecodeRgb(const DibPlan& p, TIEBitmap* bitmap) {
  const int32_t w = p.width, h = p.height;
  const int64_t rowLength = BitmapRowLength(w, p.bits, 32);
  // A palette index at or past tableEntries decodes as an all-zero triple.
  const auto entry = [&](int32_t index) {
    if (index >= p.tableEntries) return TIEColorTriple{};
    const uint8_t* e = p.table + 4 * index;
    return TIEColorTriple{e[0], e[1], e[2]};
  };
  // For 5-5-5 masks all three counts are 5. Red shifts right by 7 (0x7C00 becomes 0xF8), green
  // right by 2 (0x03E0 becomes 0xF8), and blue left by 3 (0x1F becomes 0xF8), so each channel
  // lands in the top bits of its byte.
  const int32_t rb = MaskBitCount(p.masks[0]), gb = MaskBitCount(p.masks[1]), bb = MaskBitCount(p.masks[2]);
  for (int32_t k = 0; k < h; ++k) {
    const uint8_t* src = p.pixels + k * rowLength;
    // A bottom-up DIB's first stored row is the bitmap's last row. A 1-bit row is copied as raw
    // bits, and its palette is not applied.
    void* line = bitmap->GetScanLine(p.bottomUp ? h - 1 - k : k);
    if (p.bits == 1) {
      std::memcpy(line, src, static_cast<size_t>(BitmapRowLength(w, 1, 8)));
      continue;
    }
    auto* out = static_cast<TIEColorTriple*>(line);
    for (int32_t x = 0; x < w; ++x) {
      switch (p.bits) {
        // In a 4-bit byte the high nibble is the even pixel.
        case 4: out[x] = entry(x % 2 == 0 ? src[x / 2] >> 4 : src[x / 2] & 15); break;
        case 8: out[x] = entry(src[x]); break;
        case 16: {
          const uint32_t v = src[2 * x] | src[2 * x + 1] << 8;
          out[x].r = static_cast<uint8_t>(Shifted(v & p.masks[0], rb + gb + bb - 8));
          out[x].g = static_cast<uint8_t>(Shifted(v & p.masks[1], gb + bb - 8));
          out[x].b = static_cast<uint8_t>(Shifted(v & p.masks[2] & 0xFF, -(8 - bb)));
          break;
        }
        case 24: out[x] = TIEColorTriple{src[3 * x], src[3 * x + 1], src[3 * x + 2]}; break;
        // 32-bit pixels use their first three bytes; the fourth byte and the masks are not read.
        default: out[x] = TIEColorTriple{src[4 * x], src[4 * x + 1], src[4 * x + 2]}; break;
      }
    }
  }
}

// Decodes a checked DIB into a fresh bitmap of its size; false when that cannot be had.
bool Decode(const DibPlan& p, TIEBitmap* bitmap) {
  // Only uncompressed 1-bit DIBs become ie1g; every other depth, palette images included, decodes
  // to ie24RGB.
  if (!bitmap->Allocate(p.width, p.height, p.bits == 1 && !p.yuv ? ie1g : ie24RGB)) return false;
  if (p.yuv) {
    DecodeYuv(p, bitmap);
  } else {
    DecodeRgb(p, bitmap);
  }
  return true;
}

}  // namespace

// Returns the DIB's bit count on success and 0 on any failure. The last argument is not read.
int32_t CopyDIBToBitmap(const void* dib, int64_t dibBytes, TIEBitmap* bitmap, const void* pixels,
                        int64_t pixelBytes, bool /*dibIsAddress*/) {
  DibPlan plan;
  if (!bitmap || !MakePlan(dib, dibBytes, pixels, pixelBytes, plan)) return 0;
  // Decoded aside: a refused allocation leaves the bitmap as it was.
  TIEBitmap decoded;
  if (!Decode(plan, &decoded) || !bitmap->AssignImage(&decoded)) return 0;
  return plan.bits;
}

int32_t DrawDIBToDibbitmap(const void* dib, int64_t dibBytes, TIEDibbitmap* target, const void* pixels,
                           int64_t pixelBytes, bool /*dibIsAddress*/) {
  DibPlan plan;
  if (!target || !MakePlan(dib, dibBytes, pixels, pixelBytes, plan)) return 0;
  TIEBitmap decoded;
  if (!Decode(plan, &decoded)) return 0;
  // The target gets a 1-bit or 24-bit buffer matching the decoded format. Each row copies only the
  // bytes that cover the width, keeping the same row order as the decoded bitmap.
  const bool oneBit = decoded.PixelFormat() == ie1g;
  if (!target->AllocateBits(plan.width, plan.height, oneBit ? 1 : 24)) return 0;
  const auto bytes = static_cast<size_t>(BitmapRowLength(plan.width, oneBit ? 1 : 24, 8));
  for (int32_t y = 0; y < plan.height; ++y) std::memcpy(target->GetScanLine(y), decoded.GetScanLine(y), bytes);
  return plan.bits;
}

// ---------------------------------------------------------------------------------------------
// Windowing-library bitmaps and comparison

void CopyVCLBitmap(TBitmap* source, TBitmap* destination) {
  if (!source || !destination || source == destination) return;
  // An empty source leaves the destination 1 x 1 in the source's pixel format.
  if (source->Width() == 0 || source->Height() == 0) {
    destination->SetPixelFormat(source->PixelFormat());
    destination->SetSize(1, 1);
    return;
  }
  if (destination->Width() != source->Width() || destination->Height() != source->Height() ||
      destination->PixelFormat() != source->PixelFormat()) {
    // The size is set to 1 x 1 before the format and then the full size. After this the sides and
    // format match the source.
    destination->SetSize(1, 1);
    destination->SetPixelFormat(source->PixelFormat());
    destination->SetSize(source->Width(), source->Height());
  }
  // Copies the smaller of the two row lengths per row. Palettes are not copied here.
  const auto bytes = static_cast<size_t>(std::min(source->RowLength(), destination->RowLength()));
  for (int32_t y = 0; y < source->Height(); ++y) std::memcpy(destination->ScanLine(y), source->ScanLine(y), bytes);
}

std::unique_ptr<TBitmap> DuplicateVCLBitmap(TBitmap* source) {
  auto copy = std::make_unique<TBitmap>();
  // A null source gives a new empty bitmap. The colour table is set before the pixels are copied.
  if (!source) return copy;
  copy->SetPixelFormat(source->PixelFormat());
  if (!source->ColorTable().empty()) copy->SetColorTable(source->ColorTable());
  CopyVCLBitmap(source, copy.get());
  return copy;
}

namespace {

// The pixel bytes of row y of both bitmaps agree (bits beyond the width of a 1-bit row ignored).
bool SameRows(TIEBitmap* a, TIEBitmap* b, int32_t y) {
  // Compares totalBits / 8 whole bytes, then only the leading totalBits % 8 bits of the last byte.
  // For a 1-bit row of width 10: 1 whole byte, then a mask of 0xFF00 >> 2 cast to a byte, which is
  // 0xC0, the top two bits.
  const int32_t bits = IEBitsPerPixel[a->PixelFormat()];
  const int64_t totalBits = int64_t{a->Width()} * bits;
  const auto* ra = static_cast<const uint8_t*>(a->GetScanLine(y));
  // a's row is copied before b's row is fetched, so the comparison does not rest on the first
  // pointer staying valid.
  std::vector<uint8_t> copy(ra, ra + (totalBits + 7) / 8);
  const auto* rb = static_cast<const uint8_t*>(b->GetScanLine(y));
  const int64_t whole = totalBits / 8;
  if (std::memcmp(copy.data(), rb, static_cast<size_t>(whole)) != 0) return false;
  if (totalBits % 8 == 0) return true;
  const auto keep = static_cast<uint8_t>(0xFF00u >> (totalBits % 8));
  return ((copy[static_cast<size_t>(whole)] ^ rb[whole]) & keep) == 0;
}

bool SameImages(TIEBitmap* a, TIEBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height() || a->PixelFormat() != b->PixelFormat()) return false;
  // Palettes are compared only for ie8p.
  if (a->PixelFormat() == ie8p) {
    if (a->GetPaletteLength() != b->GetPaletteLength()) return false;
    for (int32_t i = 0; i < a->GetPaletteLength(); ++i) {
      if (a->GetPaletteColor(i) != b->GetPaletteColor(i)) return false;
    }
  }
  for (int32_t y = 0; y < a->Height(); ++y) {
    if (!SameRows(a, b, y)) return false;
  }
  return true;
}

}  // namespace

bool SameBitmaps(TIEBitmap* a, TIEBitmap* b) {
  // Two nulls are equal; one null is not. Alpha channels are compared only when both bitmaps have
  // one.
  if (!a || !b) return a == b;
  if (!SameImages(a, b) || a->HasAlphaChannel() != b->HasAlphaChannel()) return false;
  return !a->HasAlphaChannel() || SameImages(a->GetAlphaChannel(), b->GetAlphaChannel());
}
