/*
 * Stores bitmap pixels, converts between TColor values and stored pixel values, and stretches one
 * bitmap onto another by nearest pixel. TBitmap::Reallocate builds a complete new row block before
 * touching any member, then swaps it in and renews the storage stamp; SetSize, SetPixelFormat and
 * Assign all go through it and then call Changed. ColorMapper packs a colour into direct formats
 * by truncating bits and into palette formats by nearest entry, and widens values back.
 * StretchBitmap works out each destination column's source column once, then per row either copies
 * bytes or converts through a lookup table or the mappers. Two process-wide atomics count live
 * bitmaps and hand out stamps.
 */
#include "platform/graphics/Graphics.h"

#include <QtGui/QImage>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include "platform/graphics/Graphics_private.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LargeBlocks.h"

using namespace graphics_detail;

namespace {

// TFont converts between points (72 per inch) and pixels at this density.
constexpr int kScreenDpi = 96;
// Pictures above this many bytes are refused rather than left to the memory manager's overcommit.
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 31;

// A bitmap never stores pfDevice: it becomes pf32bit here before the format is compared or kept.
TPixelFormat Storable(TPixelFormat format) { return format == pfDevice ? pf32bit : format; }

// Only uniqueness matters, so relaxed ordering is enough; the counter starts at 1, so 0 is not
// handed out until it wraps.
uint64_t NextStorageStamp() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// pf15bit keeps each pixel in a 16-bit word, so it reports 16 like pf16bit.
int PixelFormatBits(TPixelFormat format) {
  switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pfDevice:
    case pf32bit: return 32;
    default: return 0;
  }
}

int TFont::Size() const { return -MulDiv(height_, 72, kScreenDpi); }
// SaturatingSub keeps the negation inside the int range; the negative result is the
// character-height form, and Size reads it back by the inverse MulDiv.
void TFont::SetSize(int points) { height_ = SaturatingSub(0, MulDiv(points, kScreenDpi, 72)); }

namespace graphics_detail {

// Formats above 8 bits get an empty palette, and ColorMapper treats those formats as direct
// values.
std::vector<TColor> DefaultPalette(TPixelFormat format) {
  switch (format) {
    case pf1bit: return {clBlack, clWhite};
    case pf4bit:
      return {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clSilver,
              clGray, clRed, clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite};
    case pf8bit: {
      std::vector<TColor> grey(256);
      for (int i = 0; i < 256; ++i) grey[i] = RGB(i, i, i);
      return grey;
    }
    default: return {};
  }
}

// Direct formats drop low bits, e.g. white in pf16bit is (31<<11)|(63<<5)|31 = 0xFFFF. Palette
// formats take the entry with the smallest squared RGB distance; the first of equal distances
// wins.
uint32_t ColorMapper::ToNative(TColor c) {
  const uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (format_) {
    case pf15bit: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case pf16bit: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case pf24bit:
    case pf32bit: return (r << 16) | (g << 8) | b;
    default: break;
  }
  auto hit = cache_.find(c);
  if (hit != cache_.end()) return hit->second;
  const std::vector<TColor>& pal = *palette_;
  uint32_t best = 0;
  // Starting at INT64_MAX makes the first entry win the first comparison; an empty palette returns
  // index 0.
  int64_t bestDistance = INT64_MAX;
  for (size_t i = 0; i < pal.size(); ++i) {
    const int dr = static_cast<int>(GetRValue(pal[i])) - static_cast<int>(r);
    const int dg = static_cast<int>(GetGValue(pal[i])) - static_cast<int>(g);
    const int db = static_cast<int>(GetBValue(pal[i])) - static_cast<int>(b);
    const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<uint32_t>(i);
      // A distance of 0 is an exact match, so no later entry can be nearer.
      if (d == 0) break;
    }
  }
  // The cache stops growing at 65536 colours; later colours are still matched, just not
  // remembered.
  if (cache_.size() < 65536) cache_.emplace(c, best);
  return best;
}

namespace {
// A field of n bits widened to 8 by repeating its high bits (31 -> 255, 0 -> 0).
inline uint32_t Widen(uint32_t v, int n) { return (v << (8 - n)) | (v >> (2 * n - 8)); }
}  // namespace

// A 5-bit field of 31 widens to 255, so white survives a round trip through pf15bit and pf16bit.
TColor ColorMapper::ToColor(uint32_t v) const {
  switch (format_) {
    case pf15bit:
      return RGB(Widen((v >> 10) & 31, 5), Widen((v >> 5) & 31, 5), Widen(v & 31, 5));
    case pf16bit:
      return RGB(Widen((v >> 11) & 31, 5), Widen((v >> 5) & 63, 6), Widen(v & 31, 5));
    case pf24bit:
    case pf32bit:
      return RGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
    default: {
      const std::vector<TColor>& pal = *palette_;
      // An index past the palette reads as black, e.g. value 5 in a 2-entry table.
      return v < pal.size() ? pal[v] : clBlack;
    }
  }
}

}  // namespace graphics_detail

// ---------------------------------------------------------------------------------------------
// TBitmap

namespace {

std::atomic<int64_t> liveBitmaps{0};

}  // namespace

int64_t TBitmap::LiveCount() { return liveBitmaps.load(); }

// Every bitmap starts with its own stamp, even with no rows yet.
TBitmap::TBitmap() : stamp_(NextStorageStamp()) { ++liveBitmaps; }

// Delegating, so that a size that throws still ends in the destructor's count.
TBitmap::TBitmap(int width, int height, TPixelFormat format) : TBitmap() {
  // The format is set first, so SetSize allocates rows once in the final layout.
  SetPixelFormat(format);
  SetSize(width, height);
}

TBitmap::~TBitmap() { --liveBitmaps; }

void TBitmap::BlockDeleter::operator()(uint8_t* p) const { FreeZeroedBlock(p); }

// Every check and allocation happens before any member changes, so a throw leaves the bitmap as it
// was.
void TBitmap::Reallocate(int width, int height, TPixelFormat format, std::vector<TColor> palette,
                         bool keepPixels, bool fillWhite) {
  if (width < 0 || height < 0) {
    throw EInvalidGraphicOperation("Invalid bitmap size " + std::to_string(width) + " x " +
                                   std::to_string(height));
  }
  const int bits = PixelFormatBits(format);
  // Rows are handed out with an int length, so a row must fit one whatever the height.
  const int64_t stride64 = ((static_cast<int64_t>(width) * bits + 31) / 32) * 4;
  const int64_t bytes = stride64 * height;
  if (stride64 > INT_MAX || bytes > kMaxBitmapBytes) {
    throw EOutOfMemory("Out of memory for a " + std::to_string(width) + " x " +
                       std::to_string(height) + " bitmap of " + std::to_string(bits) + " bits");
  }
  std::unique_ptr<uint8_t[], BlockDeleter> data;
  // A size with no bytes (a zero width or height) leaves the block null.
  if (bytes > 0) {
    data.reset(static_cast<uint8_t*>(AllocZeroedBlock(static_cast<size_t>(bytes))));
    if (!data) {
      throw EOutOfMemory("Out of memory for a " + std::to_string(width) + " x " +
                         std::to_string(height) + " bitmap of " + std::to_string(bits) + " bits");
    }
  }
  const int stride = static_cast<int>(stride64);
  // New pixels are white; padding bits are zero (the block comes zeroed) so rows compare and
  // save cleanly. A caller that writes every row at once asks for no fill.
  if (bytes > 0 && fillWhite) {
    // White goes through the new palette: 4-bit gives index 15 (clWhite, an exact match), 8-bit
    // index 255, and 1-bit index 1.
    ColorMapper mapper(format, palette);
    const uint32_t white = mapper.ToNative(clWhite);
    uint8_t* row0 = data.get();
    for (int x = 0; x < width; ++x) SetNative(row0, x, bits, white);
    // Only row 0 is written pixel by pixel; the other rows copy it whole, padding included.
    for (int y = 1; y < height; ++y) std::memcpy(row0 + static_cast<size_t>(y) * stride, row0, stride);
  }
  // Old pixels survive only when the format is the same. Whole bytes copy at once and the pixels
  // sharing the last byte go one by one: width 10 at 1 bit copies 1 byte, then pixels 8 and 9.
  if (keepPixels && data_ && data && format == format_) {
    const int w = std::min(width, width_);
    const int h = std::min(height, height_);
    const int wholeBytes = static_cast<int>((static_cast<int64_t>(w) * bits) / 8);
    for (int y = 0; y < h; ++y) {
      const uint8_t* from = data_.get() + static_cast<size_t>(y) * stride_;
      uint8_t* to = data.get() + static_cast<size_t>(y) * stride;
      std::memcpy(to, from, wholeBytes);
      for (int x = wholeBytes * 8 / bits; x < w; ++x) SetNative(to, x, bits, GetNative(from, x, bits));
    }
  }
  data_ = std::move(data);
  // The stamp changes on every reallocation, even to the same size, because the row addresses
  // change.
  stamp_ = NextStorageStamp();
  width_ = width;
  height_ = height;
  format_ = format;
  stride_ = stride;
  palette_ = std::move(palette);
}

void TBitmap::SetSize(int width, int height) {
  // An unchanged size neither reallocates nor calls Changed.
  if (width == width_ && height == height_) return;
  Reallocate(width, height, format_, palette_, true);
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == pfCustom) throw EInvalidGraphicOperation("Invalid pixel format");
  format = Storable(format);
  if (format == format_) return;
  // An empty bitmap has no pixels to convert, so only the layout and palette change.
  if (Empty()) {
    Reallocate(width_, height_, format, DefaultPalette(format), false);
  } else {
    // The old rows move into a temporary bitmap so the conversion can read them. It counts in
    // LiveCount until the method ends.
    TBitmap old;
    old.data_ = std::move(data_);
    old.width_ = width_;
    old.height_ = height_;
    old.format_ = format_;
    old.stride_ = stride_;
    old.palette_ = palette_;
    try {
      Reallocate(width_, height_, format, DefaultPalette(format), false);
    } catch (...) {
      // Reallocate throws before it commits anything, so data_ is the only member that needs to be
      // put back.
      data_ = std::move(old.data_);
      throw;
    }
    // Equal rectangles map each pixel to itself, so this is a one-to-one conversion through the
    // two formats.
    StretchBitmap(old, Rect(0, 0, width_, height_), *this, Rect(0, 0, width_, height_));
  }
  Changed();
}

uint8_t* TBitmap::ScanLine(int y) {
  // The null test covers a bitmap with height but no width, which has no block.
  if (y < 0 || y >= height_ || !data_) throw EInvalidGraphicOperation("Scan line index out of range");
  return data_.get() + static_cast<size_t>(y) * stride_;
}

const uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= height_ || !data_) throw EInvalidGraphicOperation("Scan line index out of range");
  return data_.get() + static_cast<size_t>(y) * stride_;
}

// The table never changes length: extra colours are dropped, and formats without a palette ignore
// the call without calling Changed. System colours are resolved and the high byte is masked off.
void TBitmap::SetColorTable(const std::vector<TColor>& colors) {
  const size_t n = std::min(colors.size(), palette_.size());
  for (size_t i = 0; i < n; ++i) palette_[i] = ColorToRGB(colors[i]) & 0xFFFFFF;
  if (n > 0) Changed();
}

TColor TBitmap::PixelColor(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  const ColorMapper mapper(format_, palette_);
  return mapper.ToColor(GetNative(data_.get() + static_cast<size_t>(y) * stride_, x, BitsPerPixel()));
}

TCanvas* TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(this);
  return canvas_.get();
}

void TBitmap::Assign(const TPersistent* source) {
  if (source == nullptr) {
    // Emptying keeps the current format and palette.
    Reallocate(0, 0, format_, palette_, false);
    Changed();
    return;
  }
  const auto* other = dynamic_cast<const TBitmap*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  // No white fill, because the memcpy below overwrites every byte, padding included.
  Reallocate(other->width_, other->height_, other->format_, other->palette_, false, false);
  // A source with no pixels leaves a null block, so there is nothing to copy.
  if (data_) {
    std::memcpy(data_.get(), other->data_.get(), static_cast<size_t>(stride_) * static_cast<size_t>(height_));
  }
  Changed();
}

void TBitmap::DrawOn(TCanvas& canvas, const TRect& source, const TRect& dest) const {
  TBitmap* target = canvas.Bitmap();
  if (target == this) {
    // Drawing a bitmap onto itself reads from a copy so the result does not depend on the order.
    TBitmap copy;
    copy.Assign(*this);
    StretchBitmap(copy, source, *target, dest);
  } else {
    StretchBitmap(*this, source, *target, dest);
  }
  // Changed fires even when the rectangles fall wholly outside the target.
  target->Changed();
}

// ---------------------------------------------------------------------------------------------
// Stretching and format conversion

namespace {

// The source offset whose centre is nearest to destination pixel i's centre, for sizes of up to
// 2^32 on either side: the product needs more than 64 bits.
int64_t StretchOffset(int64_t i, int64_t sourceSize, int64_t destSize) {
  // Example: destination 4 over source 2 gives (1*2)/8 = 0 for i = 0 and (7*2)/8 = 1 for i = 3,
  // each source pixel covering two destination pixels.
  return static_cast<int64_t>(((2 * static_cast<__int128>(i) + 1) * sourceSize) / (2 * static_cast<__int128>(destSize)));
}

}  // namespace

void StretchBitmap(const TBitmap& source, const TRect& src, TBitmap& target, const TRect& dest) {
  // Reversing both rectangles cancels out, so only one reversed rectangle mirrors.
  const bool mirrorX = (src.Right < src.Left) != (dest.Right < dest.Left);
  const bool mirrorY = (src.Bottom < src.Top) != (dest.Bottom < dest.Top);
  const int sl = std::min(src.Left, src.Right), st = std::min(src.Top, src.Bottom);
  const int64_t sw = std::abs(static_cast<int64_t>(src.Right) - src.Left);
  const int64_t sh = std::abs(static_cast<int64_t>(src.Bottom) - src.Top);
  const int dl = std::min(dest.Left, dest.Right), dt = std::min(dest.Top, dest.Bottom);
  const int64_t dw = std::abs(static_cast<int64_t>(dest.Right) - dest.Left);
  const int64_t dh = std::abs(static_cast<int64_t>(dest.Bottom) - dest.Top);
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || source.Empty() || target.Empty()) return;

  // Destination columns inside the target, each with its source column (-1: outside the source).
  const int x0 = static_cast<int>(std::max<int64_t>(dl, 0));
  // Columns are clipped to the target here, and source bounds are checked per column below.
  const int x1 = static_cast<int>(std::min<int64_t>(dl + dw, target.Width()));
  if (x0 >= x1) return;
  std::vector<int> columns(static_cast<size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x) {
    int64_t i = static_cast<int64_t>(x) - dl;
    if (mirrorX) i = dw - 1 - i;
    const int64_t sx = sl + StretchOffset(i, sw, dw);
    columns[x - x0] = (sx >= 0 && sx < source.Width()) ? static_cast<int>(sx) : -1;
  }

  const int sbits = source.BitsPerPixel(), tbits = target.BitsPerPixel();
  // With the same format and palette, stored values carry over unchanged.
  const bool sameValues =
      source.PixelFormat() == target.PixelFormat() && source.ColorTable() == target.ColorTable();
  ColorMapper from(source), to(target);
  // Palette sources convert through a table of their entries.
  std::vector<uint32_t> lut;
  // A palette source has at most 256 values, so each is converted once up front.
  if (!sameValues && sbits <= 8) {
    lut.resize(size_t{1} << sbits);
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = to.ToNative(from.ToColor(static_cast<uint32_t>(i)));
  }
  // An unmirrored copy of equal width maps column i to source column i ((2i+1)*sw/(2*sw) = i), so
  // runs are contiguous. Whole-byte pixels let them copy as bytes.
  const bool plainCopy = sameValues && !mirrorX && sw == dw && sbits % 8 == 0;
  // This remembers the last conversion for runs of equal direct-format values. It is seeded with
  // value 0 so the first comparison is already correct.
  uint32_t lastIn = 0, lastOut = to.ToNative(from.ToColor(0));

  for (int y = static_cast<int>(std::max<int64_t>(dt, 0));
       y < static_cast<int>(std::min<int64_t>(dt + dh, target.Height())); ++y) {
    int64_t j = static_cast<int64_t>(y) - dt;
    if (mirrorY) j = dh - 1 - j;
    const int64_t sy = st + StretchOffset(j, sh, dh);
    // Rows that fall outside the source leave the target row untouched.
    if (sy < 0 || sy >= source.Height()) continue;
    const uint8_t* in = BitmapAccess::Row(source, static_cast<int>(sy));
    uint8_t* out = BitmapAccess::Row(target, y);
    if (plainCopy) {
      // Runs of columns that map inside the source copy as bytes.
      int x = x0;
      while (x < x1) {
        // Columns outside the source end a run and keep their target pixels.
        if (columns[x - x0] < 0) { ++x; continue; }
        int e = x;
        while (e < x1 && columns[e - x0] >= 0) ++e;
        // sameValues means both sides share one bit depth, so source and target offsets use the
        // same byte width.
        std::memcpy(out + static_cast<size_t>(x) * (tbits / 8),
                    in + static_cast<size_t>(columns[x - x0]) * (sbits / 8),
                    static_cast<size_t>(e - x) * (tbits / 8));
        x = e;
      }
      continue;
    }
    for (int x = x0; x < x1; ++x) {
      const int sx = columns[x - x0];
      if (sx < 0) continue;
      const uint32_t v = GetNative(in, sx, sbits);
      uint32_t w;
      if (sameValues) {
        w = v;
      } else if (!lut.empty()) {
        w = lut[v];
      } else {
        if (v != lastIn) {
          lastIn = v;
          lastOut = to.ToNative(from.ToColor(v));
        }
        w = lastOut;
      }
      SetNative(out, x, tbits, w);
    }
  }
}
