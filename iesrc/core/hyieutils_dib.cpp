// TIEDibbitmap (a 1- or 24-bit TBitmap that the canvas draws into and the library reads) and
// TIEWorkBitmap (scratch rows).
#include <cstring>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/rtl/Exceptions.h"

// ---------------------------------------------------------------------------------------------
// TIEDibbitmap

bool TIEDibbitmap::AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel) {
  // These checks come before FreeBits, so bad arguments leave the existing bits in place.
  if (width <= 0 || height <= 0) return false;
  if (bitsPerPixel != 1 && bitsPerPixel != 24) return false;
  // Bits are freed first, so any later failure, including a caught exception, leaves the object
  // empty with all fields zero.
  FreeBits();
  try {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(bitsPerPixel == 1 ? pf1bit : pf24bit);
    // 0 black, 1 white.
    if (bitsPerPixel == 1) bitmap->SetColorTable({clBlack, clWhite});
    bitmap->SetSize(width, height);
    // New bits are zero (black), as a fresh DIB section's.
    for (int32_t y = 0; y < height; ++y) std::memset(bitmap->ScanLine(y), 0, static_cast<size_t>(bitmap->RowLength()));
    // bitmap_ is set only after the TBitmap is fully built and cleared, so an exception cannot
    // leave a half-made bitmap here.
    bitmap_ = std::move(bitmap);
  } catch (const Exception&) {
    return false;
  }
  // The cached width, height, depth, row length and stamp are refreshed from the new TBitmap.
  TakeBitmapFields();
  return true;
}

void TIEDibbitmap::TakeBitmapFields() {
  width_ = bitmap_->Width();
  height_ = bitmap_->Height();
  bitCount_ = VclPixelFormatBits(bitmap_->PixelFormat());
  rowLen_ = bitmap_->RowLength();
  stamp_ = bitmap_->StorageStamp();
}

void TIEDibbitmap::FreeBits() {
  bitmap_.reset();
  width_ = height_ = bitCount_ = rowLen_ = 0;
  stamp_ = 0;
}

void* TIEDibbitmap::GetScanLine(int32_t row) {
  // Rows come from the TBitmap (top-down); callers go through here and assume no direction.
  return bitmap_ ? bitmap_->ScanLine(row) : nullptr;
}

TIEPixelFormat TIEDibbitmap::GetPixelFormat() {
  Follow();
  // With no bits bitCount_ is 0, which falls through to ieNull.
  if (bitCount_ == 1) return ie1g;
  if (bitCount_ == 24) return ie24RGB;
  return ieNull;
}

bool TIEDibbitmap::Allocate(int32_t width, int32_t height, TIEPixelFormat format) {
  if (format == ie1g) return AllocateBits(width, height, 1);
  if (format == ie24RGB) return AllocateBits(width, height, 24);
  return false;
}

void TIEDibbitmap::Assign(TObject* source) {
  auto* dib = dynamic_cast<TIEDibbitmap*>(source);
  // Self-assignment, sources of another class and empty sources are ignored and leave this object
  // unchanged.
  if (!dib || dib == this || !dib->bitmap_) return;
  dib->Follow();
  if (!AllocateBits(dib->width_, dib->height_, dib->bitCount_)) return;
  for (int32_t y = 0; y < height_; ++y) {
    // Both bitmaps now share width and depth, so the new rowLen_ covers each source row exactly.
    std::memcpy(bitmap_->ScanLine(y), dib->bitmap_->ScanLine(y), static_cast<size_t>(rowLen_));
  }
}

// ---------------------------------------------------------------------------------------------
// TIEWorkBitmap

TIEWorkBitmap::TIEWorkBitmap(int32_t width, int32_t height, int32_t bitsPerPixel) {
  // A nonpositive size allocates nothing; the object stays empty until Allocate succeeds.
  if (width > 0 && height > 0) Allocate(width, height, bitsPerPixel);
}

bool TIEWorkBitmap::Allocate(int32_t width, int32_t height, int32_t bitsPerPixel) {
  // The same size and depth reuse the block as it is, without clearing its contents.
  if (block_ && width == width_ && height == height_ && bitsPerPixel == bitCount_) return true;
  FreeBits();
  const int64_t rowLen = BitmapRowLength(width, bitsPerPixel, 32);
  const int64_t size = IECheckedMul(rowLen, height);
  // These checks come after FreeBits, so a rejected request still drops the old block.
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || rowLen > INT32_MAX || size <= 0) return false;
  block_ = static_cast<uint8_t*>(LargeAwareAlloc(size));
  if (!block_) return false;
  width_ = width;
  height_ = height;
  bitCount_ = bitsPerPixel;
  rowLen_ = static_cast<int32_t>(rowLen);
  return true;
}

void* TIEWorkBitmap::GetScanLine(int32_t row) {
  // Rows are stored bottom-up, unlike TIEDibbitmap: with height 4, row 0 starts at 3 * rowLen_.
  return block_ + static_cast<int64_t>(rowLen_) * (height_ - 1 - row);
}

void TIEWorkBitmap::FreeBits() {
  LargeAwareFree(block_);
  block_ = nullptr;
  // The fields are zeroed, so Allocate's reuse test cannot match a freed block.
  width_ = height_ = bitCount_ = rowLen_ = 0;
}
