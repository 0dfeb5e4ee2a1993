// TIEBitmap location moves, alignment and size changes, and the alpha channel.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "platform/rtl/Exceptions.h"

using namespace iebitmap_detail;

// ---------------------------------------------------------------------------------------------
// Location, alignment and size changes

bool TIEBitmap::SetLocation(TIELocation location) {
  if (location == d_.location) return true;
  if (IsEmpty()) {
    FreeStorage();
    d_.location = location;
    reallocPending_ = true;
    return true;
  }
  const TIEPixelFormat format = d_.format;
  if (location == ieTBitmap && !IsVclFormat(format) && format != ie16g) return false;
  TIEBitmap old;
  MoveDataTo(&old);
  d_.location = location;
  const TIEPixelFormat newFormat = (location == ieTBitmap && format == ie16g) ? ie8g : format;
  if (!Allocate(old.d_.width, old.d_.height, newFormat)) {
    old.MoveDataTo(this);
    return false;
  }
  // 16-bit grey kept in a TBitmap: the high byte of each word.
  if (newFormat != format && !old.ConvertToPixelFormat(newFormat)) {
    old.MoveDataTo(this);
    return false;
  }
  CopyRowsFrom(&old);
  old.CopyPaletteTo(this);
  d_.alpha = std::move(old.d_.alpha);
  full_ = false;
  reallocPending_ = true;
  return true;
}

void TIEBitmap::CopyRowsFrom(TIEBitmap* source) {
  const uint8_t sourceMode = source->access_, ownMode = access_;
  source->access_ = iedRead;
  const int32_t n = std::min(source->d_.rowLen, d_.rowLen);
  // Whole rows may skip reading the target; a shorter copy must keep the rest of each row.
  access_ = n == d_.rowLen ? iedWrite : (iedRead | iedWrite);
  const int32_t rows = std::min(source->d_.height, d_.height);
  for (int32_t y = 0; y < rows; ++y) {
    const void* s = source->GetScanLine(y);
    std::memcpy(GetScanLine(y), s, static_cast<size_t>(n));
  }
  source->FlushWorkingRow();
  FlushWorkingRow();
  source->access_ = sourceMode;
  access_ = ownMode;
}

bool TIEBitmap::ReallocateKeepingRows(int32_t width, int32_t height, int32_t alignment) {
  TIEBitmap old;
  MoveDataTo(&old);
  d_.alignment = alignment;
  if (!Allocate(width, height, old.d_.format)) {
    old.MoveDataTo(this);
    return false;
  }
  CopyRowsFrom(&old);
  old.CopyPaletteTo(this);
  d_.alpha = std::move(old.d_.alpha);
  full_ = false;
  return true;
}

void TIEBitmap::SetBitAlignment(int32_t bits) {
  // Only whole bytes make row lengths that hold a row's pixels (12 bits would give 20 bytes for
  // 100 pixels of 24 bits).
  if (bits == d_.alignment || bits <= 0 || bits % 8 != 0) return;
  reallocPending_ = true;
  // TBitmap rows are always padded to 32 bits.
  if (d_.location == ieTBitmap) return;
  if (IsEmpty()) {
    d_.alignment = bits;
    return;
  }
  const bool full = full_;
  if (!ReallocateKeepingRows(d_.width, d_.height, bits)) return;
  full_ = full;
  reallocPending_ = true;
}

bool TIEBitmap::ChangeSize(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return false;
  if (d_.location == ieTBitmap && d_.vcl) {
    try {
      d_.vcl->SetSize(width, height);
    } catch (const Exception&) {
      // A size the TBitmap cannot have leaves the image as it was.
      return false;
    }
    if (d_.alpha) {
      d_.alpha->SetWidth(width);
      d_.alpha->SetHeight(height);
    }
    RefreshAfterVclChange();
    return true;
  }
  if (d_.format == ieNull || IsEmpty() || width == 0 || height == 0) {
    // Without an image only the fields change.
    if (!IsEmpty()) return false;
    d_.width = width;
    d_.height = height;
  } else if (!ReallocateKeepingRows(width, height, d_.alignment)) {
    return false;
  }
  // The alpha channel follows only a change the image itself took.
  if (d_.alpha) {
    d_.alpha->SetWidth(width);
    d_.alpha->SetHeight(height);
  }
  return true;
}

void TIEBitmap::SetWidth(int32_t width) {
  UpdateFromTBitmap();
  if (width != d_.width) ChangeSize(width, d_.height);
}

void TIEBitmap::SetHeight(int32_t height) {
  UpdateFromTBitmap();
  if (height != d_.height) ChangeSize(d_.width, height);
}

// ---------------------------------------------------------------------------------------------
// Alpha channel

TIEBitmap* TIEBitmap::GetAlphaChannel() {
  if (isAlpha_) return nullptr;
  UpdateFromTBitmap();
  if (!d_.alpha) {
    d_.alpha = std::make_unique<TIEBitmap>();
    d_.alpha->CreateAsAlpha(d_.width, d_.height, d_.location);
  }
  return d_.alpha.get();
}

void TIEBitmap::SetAlphaChannel(TIEBitmap* alpha) {
  if (alpha == d_.alpha.get()) return;
  d_.alpha.reset(alpha);
  if (alpha) alpha->isAlpha_ = true;
}

void TIEBitmap::RemoveAlphaChannel(bool merge, TColor background) {
  if (isAlpha_ || !d_.alpha) return;
  if (merge && !IsEmpty() && d_.format == ie24RGB) {
    const TIEColorTriple bg = IEColorToTriple(background);
    const int32_t bgc[3] = {bg.b, bg.g, bg.r};
    TIEBitmap* a = d_.alpha.get();
    // A channel kept by AssignImage may be smaller than the image: pixels it does not cover stay.
    const int32_t width = std::min(d_.width, a->d_.width);
    const int32_t height = a->IsEmpty() ? 0 : std::min(d_.height, a->d_.height);
    for (int32_t y = 0; y < height; ++y) {
      const auto* alphaLine = static_cast<const uint8_t*>(a->GetScanLine(y));
      const std::vector<uint8_t> alphaRow(alphaLine, alphaLine + width);
      auto* p = static_cast<uint8_t*>(GetScanLine(y));
      for (int32_t x = 0; x < width; ++x) {
        const int32_t alpha = alphaRow[static_cast<size_t>(x)];
        for (int c = 0; c < 3; ++c) {
          // Arithmetic shift: floor((c - bg) * alpha / 256) for negative differences too.
          const int32_t diff = p[3 * x + c] - bgc[c];
          p[3 * x + c] = static_cast<uint8_t>(bgc[c] + ((diff * alpha * 1024) >> 18));
        }
      }
    }
    FlushWorkingRow();
    a->FlushWorkingRow();
  }
  d_.alpha.reset();
}
