// TGLBitmap32: sizes, filling from windowing bitmaps, the way back, and the alpha rules.
#include "glstage/Source/GLGraphics.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "glstage/Source/Base/GLUtils.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

namespace {

// Bytes of a width x height RGBA picture; the count is limited to what a signed 32-bit data size
// holds, so a size whose product wraps cannot reach the allocator.
int32_t RGBADataSize(int64_t width, int64_t height) {
  int64_t pixels = 0, bytes = 0;
  if (width > INT32_MAX || height > INT32_MAX || !CheckedMul(width, height, &pixels) ||
      !CheckedMul(pixels, int64_t{4}, &bytes) || bytes > INT32_MAX)
    throw EOutOfMemory("Out of memory for a " + std::to_string(width) + " x " + std::to_string(height) +
                       " RGBA bitmap");
  return static_cast<int32_t>(bytes);
}

// Zeroed blocks come from calloc, which maps large ones lazily instead of writing them.
TGLPixelBlock AllocatePixels(int32_t bytes, bool zeroed) {
  if (bytes == 0) return nullptr;
  void* p = zeroed ? std::calloc(static_cast<size_t>(bytes), 1) : std::malloc(static_cast<size_t>(bytes));
  if (p == nullptr) throw EOutOfMemory("Out of memory for " + std::to_string(bytes) + " bytes of RGBA pixels");
  return TGLPixelBlock(static_cast<uint8_t*>(p));
}

}  // namespace

void TGLPixelBlockFree::operator()(uint8_t* p) const { std::free(p); }

TGLBitmap32::~TGLBitmap32() = default;

void TGLBitmap32::Resize(int32_t width, int32_t height, bool keepContents) {
  const int32_t size = RGBADataSize(width, height);
  TGLPixelBlock block;
  // A blank bitmap keeps no pixels; a block of the old size would no longer fit its rows.
  if (!blank_) {
    block = AllocatePixels(size, true);
    const int32_t kept = keepContents && data_ ? std::min(size, dataSize_) : 0;
    if (kept > 0) std::memcpy(block.get(), data_.get(), static_cast<size_t>(kept));
  }
  data_ = std::move(block);
  width_ = width;
  height_ = height;
  dataSize_ = size;
}

void TGLBitmap32::SetWidth(int32_t width) {
  // Rounded up in 64 bits: the next multiple of 4 above 2^31 - 4 does not fit.
  const int64_t rounded = FloorDiv(int64_t{width} + 3, 4) * 4;
  if (rounded == width_) return;
  Assert(rounded >= 0);
  RGBADataSize(rounded, height_);  // raises when the rounded width or the data size does not fit
  Resize(static_cast<int32_t>(rounded), height_, true);
}

void TGLBitmap32::SetHeight(int32_t height) {
  if (height == height_) return;
  Assert(height >= 0);
  Resize(width_, height, true);
}

void TGLBitmap32::Assign(const TPersistent* source) {
  if (source == nullptr) {
    data_.reset();
    width_ = height_ = dataSize_ = 0;
    return;
  }
  if (source == this) return;
  if (const auto* other = dynamic_cast<const TGLBitmap32*>(source)) {
    TGLPixelBlock block;
    if (!other->blank_ && other->data_) {
      block = AllocatePixels(other->dataSize_, false);
      std::memcpy(block.get(), other->data_.get(), static_cast<size_t>(other->dataSize_));
    }
    data_ = std::move(block);
    blank_ = other->blank_;
    width_ = other->width_;
    height_ = other->height_;
    dataSize_ = other->dataSize_;
    return;
  }
  const auto* graphic = dynamic_cast<const TGraphic*>(source);
  if (graphic == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(graphic); bitmap && bitmap->Width() % 4 == 0) {
    if (bitmap->PixelFormat() == pf24bit) return AssignFrom24BitsBitmap(bitmap);
    if (bitmap->PixelFormat() == pf32bit) return AssignFrom32BitsBitmap(bitmap);
  }
  // Any other graphic goes through a 24-bit bitmap whose width the fast route accepts.
  const int32_t width = graphic->Width(), height = graphic->Height();
  TBitmap work;
  work.SetPixelFormat(pf24bit);
  if (width % 4 == 0) {
    work.SetSize(width, height);
    work.Canvas()->Draw(0, 0, graphic);
  } else {
    const int64_t rounded = FloorDiv(int64_t{width} + 3, 4) * 4;
    RGBADataSize(rounded, height);  // raises when the rounded width does not fit
    work.SetSize(static_cast<int32_t>(rounded), height);
    work.Canvas()->StretchDraw(Rect(0, 0, static_cast<int32_t>(rounded), height), graphic);
  }
  AssignFrom24BitsBitmap(&work);
}

void TGLBitmap32::AssignFromBitmap(const TBitmap* bitmap, int bits) {
  Assert(bitmap != nullptr && bitmap->BitsPerPixel() == bits && bitmap->PixelFormat() != pfCustom);
  Assert(bitmap->Width() % 4 == 0);
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  const int32_t size = RGBADataSize(width, height);
  // A block of the same size is refilled in place: every byte is written below.
  TGLPixelBlock block = size == dataSize_ && data_ ? std::move(data_) : AllocatePixels(size, false);
  for (int32_t k = 0; k < height; ++k) {
    const int32_t row = verticalReverse_ ? k : height - 1 - k;
    uint8_t* target = block.get() + int64_t{row} * width * 4;
    if (bits == 24)
      BGR24ToRGBA32(bitmap->ScanLine(k), target, width);
    else
      BGRA32ToRGBA32(bitmap->ScanLine(k), target, width);
  }
  data_ = std::move(block);
  blank_ = false;
  width_ = width;
  height_ = height;
  dataSize_ = size;
}

void TGLBitmap32::AssignFrom24BitsBitmap(const TBitmap* bitmap) { AssignFromBitmap(bitmap, 24); }

void TGLBitmap32::AssignFrom32BitsBitmap(const TBitmap* bitmap) { AssignFromBitmap(bitmap, 32); }

std::unique_ptr<TBitmap> TGLBitmap32::Create32BitsBitmap() const {
  if (blank_) return nullptr;
  auto bitmap = std::make_unique<TBitmap>(width_, height_, pf32bit);
  if (!data_) return bitmap;
  for (int32_t i = 0; i < height_; ++i)
    // The swap of red and blue is its own inverse.
    BGRA32ToRGBA32(ScanLine(height_ - 1 - i), bitmap->ScanLine(i), width_);
  return bitmap;
}

// ---- alpha rules ----

namespace {

template <typename F>
void ForEachPixel(uint8_t* data, int32_t dataSize, F f) {
  if (data == nullptr) return;
  const int32_t count = dataSize / 4;
  for (int32_t i = 0; i < count; ++i) f(data + int64_t{i} * 4);
}

}  // namespace

void TGLBitmap32::SetAlphaFromIntensity() {
  ForEachPixel(data_.get(), dataSize_, [](uint8_t* p) { p[3] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3); });
}

void TGLBitmap32::SqrtIntensityToAlpha() {
  const uint8_t* table = SqrtByteTable();
  ForEachPixel(data_.get(), dataSize_, [table](uint8_t* p) { p[3] = table[(p[0] + p[1] + p[2]) / 3]; });
}

void TGLBitmap32::SetAlphaTransparentForColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  const uint8_t r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
  ForEachPixel(data_.get(), dataSize_, [=](uint8_t* p) {
    p[3] = (p[0] == r && p[1] == g && p[2] == b) ? 0 : 255;
  });
}

void TGLBitmap32::SetAlphaToValue(uint8_t value) {
  ForEachPixel(data_.get(), dataSize_, [value](uint8_t* p) { p[3] = value; });
}

void TGLBitmap32::InvertAlpha() {
  ForEachPixel(data_.get(), dataSize_, [](uint8_t* p) { p[3] = static_cast<uint8_t>(255 - p[3]); });
}

void TGLBitmap32::Brighten(float factor) {
  if (data_) BrightenRGBArray(data_.get(), dataSize_ / 4, factor);
}

void TGLBitmap32::GammaCorrect(float gamma) {
  if (data_) GammaCorrectRGBArray(data_.get(), dataSize_ / 4, gamma);
}

// ---- pixel order ----

void BGR24ToRGBA32(const void* source, void* destination, int32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  // Byte by byte: a wider load at the last pixel would read past the source row.
  for (int32_t i = 0; i < count; ++i, s += 3, d += 4) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = 255;
  }
}

void BGRA32ToRGBA32(const void* source, void* destination, int32_t count) {
  static_assert(std::endian::native == std::endian::little, "the swap below reads pixels as little-endian words");
  // Four pixels per step in one vector register: the build's optimisation level does not
  // vectorise a loop of unknown length by itself.
  using Pixels4 = uint32_t __attribute__((vector_size(16)));
  const auto swap = [](auto v) { return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16); };
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4, s += 16, d += 16) {
    Pixels4 v;
    std::memcpy(&v, s, 16);
    v = swap(v);
    std::memcpy(d, &v, 16);
  }
  for (; i < count; ++i, s += 4, d += 4) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    v = swap(v);
    std::memcpy(d, &v, 4);
  }
}
