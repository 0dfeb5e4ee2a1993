// TIEBitmap copies: rectangles, whole images (Assign), imports from TBitmap, masks and DIBs,
// canvas size changes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/core/hyiedefs.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "iesrc/core/hyieutils_mask.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

using namespace iebitmap_detail;

namespace {

uint8_t* Row(TIEBitmap* b, int32_t y) { return static_cast<uint8_t*>(b->GetScanLine(y)); }

// The rectangle rules of CopyRectTo: false when nothing is left to copy. Worked out in 64 bits,
// as a target far to the left or above moves the source by up to 2^31; what is left to copy
// lies inside both bitmaps.
bool ClipCopy(int32_t sw, int32_t sh, int32_t tw, int32_t th, int32_t& sx, int32_t& sy,
              int32_t& tx, int32_t& ty, int32_t& w, int32_t& h) {
  // A bitmap with no pixels on either side leaves nothing to copy.
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return false;
  int64_t x = sx, y = sy, X = tx, Y = ty, cw = w, ch = h;
  // A target left of the image moves the source start right by the same amount and shortens the
  // width. For example tx = -5, sx = 0, w = 10 gives x = 5, cw = 5 and X = 0.
  if (X < 0) {
    x -= X;
    cw += X;
  }
  if (Y < 0) {
    y -= Y;
    ch += Y;
  }
  // The clamps keep each start point inside its bitmap. The minimum below then cuts the size to
  // what both bitmaps hold from those starts.
  X = std::clamp<int64_t>(X, 0, tw - 1);
  Y = std::clamp<int64_t>(Y, 0, th - 1);
  x = std::clamp<int64_t>(x, 0, sw - 1);
  y = std::clamp<int64_t>(y, 0, sh - 1);
  // For example sw = 100, x = 95, w = 20, tw = 50, X = 0 gives cw = min(20, 5, 50) = 5.
  cw = std::min({cw, sw - x, tw - X});
  ch = std::min({ch, sh - y, th - Y});
  if (cw <= 0 || ch <= 0) return false;
  sx = static_cast<int32_t>(x);
  sy = static_cast<int32_t>(y);
  tx = static_cast<int32_t>(X);
  ty = static_cast<int32_t>(Y);
  w = static_cast<int32_t>(cw);
  h = static_cast<int32_t>(ch);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rectangles

void TIEBitmap::CopyRectTo(TIEBitmap* target, int32_t sourceX, int32_t sourceY, int32_t targetX,
                           int32_t targetY, int32_t width, int32_t height) {
  if (!target || IsEmpty() || target->IsEmpty()) return;
  int32_t sx = sourceX, sy = sourceY, tx = targetX, ty = targetY, w = width, h = height;
  // ClipCopy works on copies of the arguments, so the caller's values are never changed.
  if (!ClipCopy(d_.width, d_.height, target->d_.width, target->d_.height, sx, sy, tx, ty, w, h)) return;
  const TIEPixelFormat sf = d_.format, tf = target->d_.format;
  const int32_t n = BytesPerPixel(sf);
  // 1-bit to 1-bit copies bit runs at any bit offset. 1-bit to 24-bit turns each bit into a black
  // or white pixel. Any other pair must have equal formats with whole-byte pixels, and all
  // remaining pairs copy nothing.
  const bool bits = sf == ie1g && tf == ie1g;
  const bool expand = sf == ie1g && tf == ie24RGB;
  if (!bits && !expand && !(sf == tf && n > 0)) return;

  const bool self = target == this;
  // The modes are saved here and put back after the loop. The target gets read and write because a
  // rectangle narrower than the row must keep the bytes around it.
  const uint8_t sourceMode = access_, targetMode = target->access_;
  if (!self) access_ = iedRead;
  target->access_ = iedRead | iedWrite;
  // Within one bitmap the source row goes through a copy (file rows share one buffer, and
  // overlapping rectangles must read before they write), and rows run away from the overlap.
  std::vector<uint8_t> copy(self ? static_cast<size_t>(d_.rowLen) : 0);
  // When target rows lie below the source rows, the rows run bottom-up. For example sy = 0, ty =
  // 2, h = 5 copies source row 2 (to row 4) before target row 2 is written on the last step.
  const bool upward = self && ty > sy;
  for (int32_t k = 0; k < h; ++k) {
    const int32_t i = upward ? h - 1 - k : k;
    const uint8_t* s = Row(this, sy + i);
    if (self) {
      std::memcpy(copy.data(), s, copy.size());
      s = copy.data();
    }
    uint8_t* t = Row(target, ty + i);
    if (bits) {
      CopyBitRun(s, t, sx, w, tx);
    } else if (expand) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t v = GetBit(s, sx + x) ? 255 : 0;
        std::memset(t + 3 * (tx + x), v, 3);
      }
    } else {
      // Byte offsets are worked out in 64 bits so tx * n cannot overflow.
      std::memmove(t + static_cast<int64_t>(tx) * n, s + static_cast<int64_t>(sx) * n,
                   static_cast<size_t>(w) * static_cast<size_t>(n));
    }
  }
  // Both sides flush, so the last working row of each reaches its storage before the modes are
  // restored.
  FlushWorkingRow();
  target->FlushWorkingRow();
  access_ = sourceMode;
  target->access_ = targetMode;
}

void TIEBitmap::MergeAlphaRectTo(TIEBitmap* target, int32_t sourceX, int32_t sourceY,
                                 int32_t targetX, int32_t targetY, int32_t width, int32_t height) {
  if (!target) return;
  // GetAlphaChannel makes a channel when none exists, so this call can add alpha channels to both
  // bitmaps.
  TIEBitmap* sa = GetAlphaChannel();
  TIEBitmap* ta = target->GetAlphaChannel();
  // Both channels must be 8-bit grey. Any other case merges nothing.
  if (!sa || !ta || sa->IsEmpty() || ta->IsEmpty() || sa->d_.format != ie8g || ta->d_.format != ie8g) return;
  int32_t sx = sourceX, sy = sourceY, tx = targetX, ty = targetY, w = width, h = height;
  if (!ClipCopy(sa->d_.width, sa->d_.height, ta->d_.width, ta->d_.height, sx, sy, tx, ty, w, h)) return;
  std::vector<uint8_t> s(static_cast<size_t>(w));
  for (int32_t i = 0; i < h; ++i) {
    std::memcpy(s.data(), Row(sa, sy + i) + sx, s.size());
    uint8_t* t = Row(ta, ty + i) + tx;
    // Each target byte keeps the larger of the two values, so opacity only grows. For example 100
    // against 200 gives 200. The source row is read from the copy in s.
    for (int32_t x = 0; x < w; ++x) t[x] = std::max(t[x], s[static_cast<size_t>(x)]);
  }
  sa->FlushWorkingRow();
  ta->FlushWorkingRow();
}

// ---------------------------------------------------------------------------------------------
// Whole images

bool TIEBitmap::ReplaceImage(int32_t width, int32_t height, TIEPixelFormat format, int32_t alignment,
                             bool keepAlpha) {
  // The new storage is had before the old image goes, so a failure leaves the old one intact.
  TIEBitmap fresh;
  // An image that lived in a TBitmap is replaced by memory storage. Other locations are kept.
  fresh.d_.location = d_.location == ieTBitmap ? ieMemory : d_.location;
  fresh.d_.alignment = alignment;
  fresh.d_.allocatorKind = d_.allocatorKind;
  fresh.MinFileSize = MinFileSize;
  if (!fresh.Allocate(width, height, format)) return false;
  // The alpha channel is taken out before the move and put back only with keepAlpha. Without it
  // the channel is set to none.
  std::unique_ptr<TIEBitmap> alpha = keepAlpha ? std::move(d_.alpha) : nullptr;
  const uint8_t dither = d_.ditherMethod;
  fresh.MoveDataTo(this);
  d_.ditherMethod = dither;
  d_.alpha = std::move(alpha);
  return true;
}

bool TIEBitmap::AssignToVcl(TIEBitmap* source) {
  TPixelFormat pf;
  // Only 1-bit, 8-bit (palette or grey), 24-bit and 32-bit images have a TBitmap depth. Any other
  // format returns false with nothing changed.
  switch (source->d_.format) {
    case ie1g: pf = pf1bit; break;
    case ie8p: case ie8g: pf = pf8bit; break;
    case ie24RGB: pf = pf24bit; break;
    case ie32RGB: pf = pf32bit; break;
    default: return false;
  }
  try {
    TBitmap* target = d_.vcl;
    std::unique_ptr<TBitmap> fresh;
    // An encapsulated TBitmap is reshaped in place. Otherwise a fresh TBitmap is shaped first, and
    // any exception leaves the old one untouched.
    if (!d_.encapsulated) {
      fresh = std::make_unique<TBitmap>();
      target = fresh.get();
    }
    target->SetSize(0, 0);
    target->SetPixelFormat(pf);
    target->SetSize(source->d_.width, source->d_.height);
    if (source->d_.format == ie8g) SetGrayColorTable(target);
    if (fresh && d_.vcl) {
      // The own TBitmap stays the same object, so its canvas and address held by callers stay
      // valid; it takes the new shape only once that could be had.
      d_.vcl->Assign(*fresh);
    } else if (fresh) {
      d_.ownVcl = std::move(fresh);
      d_.vcl = d_.ownVcl.get();
    }
  } catch (const Exception&) {
    return false;
  }
  // The fields change only after the TBitmap took its new shape. Rows are padded to 32 bits, and
  // the row cache is rebuilt for the new rows.
  d_.palette.reset();
  d_.paletteLength = 0;
  d_.width = source->d_.width;
  d_.height = source->d_.height;
  d_.format = source->d_.format;
  d_.bitCount = IEBitsPerPixel[d_.format];
  d_.channels = IEChannelsPerPixel[d_.format];
  d_.alignment = 32;
  d_.rowLen = d_.vcl->RowLength();
  CacheVclRows();
  return true;
}

bool TIEBitmap::CopyWholeImage(TIEBitmap* source, bool takeAlignment, bool takeFull, bool takeAlpha,
                               bool takeDither) {
  // A null source or the image itself counts as done.
  if (!source || source == this) return true;
  // A copy of the own alpha channel must outlive the freeing of this image. It comes back when
  // the copy fails, and after a copy that keeps the alpha channel (AssignImage).
  std::unique_ptr<TIEBitmap> ownAlpha;
  if (source == d_.alpha.get()) ownAlpha = std::move(d_.alpha);
  bool copied = false;
  struct AlphaBack {
    std::unique_ptr<TIEBitmap>& kept;
    std::unique_ptr<TIEBitmap>& channel;
    const bool& copied;
    const bool takeAlpha;
    ~AlphaBack() {
      // This runs on every return below. It hands the kept channel back when the slot is still
      // empty and either the copy failed or the source's alpha was not taken.
      if (kept && !channel && (!copied || !takeAlpha)) channel = std::move(kept);
    }
  } alphaBack{ownAlpha, d_.alpha, copied, takeAlpha};
  // Reading the source's TBitmap first makes its fields match what the copy reads.
  source->UpdateFromTBitmap();
  reallocPending_ = true;
  TIEBitmap* from = source;
  TIEBitmap converted;
  if (d_.location == ieTBitmap) {
    // An image held in a TBitmap stays as it is when the source is empty.
    if (source->IsEmpty()) return true;
    if (!IsVclFormat(source->d_.format)) {
      // A TBitmap cannot hold this format: grey formats go through 8-bit grey, others 24-bit.
      converted.d_.location = ieMemory;
      converted.MinFileSize = INT64_MAX;
      if (!converted.AssignImage(source)) return false;
      // For example an ie16g source becomes ie8g, and an ie48RGB one becomes ie24RGB.
      const TIEPixelFormat f =
          (source->d_.format == ie16g || source->d_.format == ie32f) ? ie8g : ie24RGB;
      if (!converted.ConvertToPixelFormat(f)) return false;
      from = &converted;
    }
    if (!AssignToVcl(from)) return false;
  } else if (source->IsEmpty()) {
    FreeImage(takeAlpha);
    if (takeAlignment) d_.alignment = source->d_.alignment;
    copied = true;
    return true;
  } else {
    const int32_t alignment = takeAlignment ? source->d_.alignment : d_.alignment;
    // Storage of the same geometry is written over rather than had anew: the copy replaces
    // every row, and fresh pages would cost more than the copy itself.
    const bool reuse = !IsEmpty() && d_.location != ieTBitmap && d_.width == source->d_.width &&
                       d_.height == source->d_.height && d_.format == source->d_.format &&
                       d_.alignment == alignment;
    if (reuse) {
      // Reused storage drops its own channel only when the source's channel is to be taken.
      if (takeAlpha) d_.alpha.reset();
    } else if (!ReplaceImage(source->d_.width, source->d_.height, source->d_.format, alignment,
                             !takeAlpha)) {
      return false;
    }
  }
  // Equal row lengths mean both files share one layout.
  if (from->d_.location == ieFile && d_.location == ieFile && from->d_.rowLen == d_.rowLen) {
    // Whole files copy in large blocks without touching rows.
    from->UnmapRows();
    // Both sides are unmapped first, so rows held in buffers are written back before the block
    // copy reads or overwrites them.
    UnmapRows();
    // The copy covers rowLen * height bytes from offset 0 of each file.
    from->d_.fileBuffer->CopyTo(d_.fileBuffer.get(), static_cast<int64_t>(d_.rowLen) * d_.height, 0);
  } else {
    CopyRowsFrom(from);
  }
  full_ = takeFull ? source->full_ : false;
  // An alpha channel has no channel of its own. The source's channel is copied with every field,
  // and a source without one leaves this image without one.
  if (takeAlpha && !isAlpha_) {
    if (source->d_.alpha) {
      GetAlphaChannel()->CopyWholeImage(source->d_.alpha.get(), true, true, true, true);
    } else {
      d_.alpha.reset();
    }
  }
  // The palette comes from the rows actually copied, so it is the converted image's palette when a
  // conversion ran.
  from->CopyPaletteTo(this);
  if (takeDither) d_.ditherMethod = source->d_.ditherMethod;
  // This tells AlphaBack whether the copy succeeded.
  copied = true;
  return true;
}

// Copies pixels, alignment, full state, alpha channel and dither method. An empty source frees
// this image.
bool TIEBitmap::AssignBitmap(TIEBitmap* source) { return CopyWholeImage(source, true, true, true, true); }

bool TIEBitmap::AssignImage(TIEBitmap* source) {
  // Only pixels and palette are copied. The image keeps its alignment, alpha channel and dither
  // method, and an empty source changes nothing.
  if (!source || source->IsEmpty()) return true;
  return CopyWholeImage(source, false, false, false, false);
}

void TIEBitmap::Assign(TObject* source) {
  // Sources of any other type are ignored.
  if (auto* b = dynamic_cast<TIEBitmap*>(source)) {
    AssignBitmap(b);
  } else if (auto* v = dynamic_cast<TBitmap*>(source)) {
    CopyFromTBitmap(v);
  }
}

// ---------------------------------------------------------------------------------------------
// Imports

void TIEBitmap::CopyFromTBitmap(TBitmap* bitmap) {
  if (!bitmap) return;
  if (d_.location == ieTBitmap) {
    // Assigning the encapsulated TBitmap to itself would change nothing.
    if (bitmap == d_.vcl) return;
    try {
      if (!d_.vcl) {
        d_.ownVcl = std::make_unique<TBitmap>();
        d_.vcl = d_.ownVcl.get();
      }
      d_.vcl->Assign(*bitmap);
      // The caller's bitmap stays as it is; our copy takes a depth we keep row for row.
      const TPixelFormat pf = d_.vcl->PixelFormat();
      // A depth other than 1, 24 or 32 bits becomes 24 bits in the copy.
      if (pf != pf1bit && pf != pf24bit && pf != pf32bit) d_.vcl->SetPixelFormat(pf24bit);
    } catch (const Exception&) {
      return;
    }
    RefreshAfterVclChange();
    full_ = false;
    return;
  }
  const TPixelFormat pf = bitmap->PixelFormat();
  const auto& table = bitmap->ColorTable();
  TIEPixelFormat format;
  switch (pf) {
    case pf1bit:
      // A 1-bit bitmap counts as grey only when its table is exactly black then white. Any other
      // two colours keep their table as an 8-bit palette.
      format = (table.size() == 2 && (table[0] & 0xFFFFFF) == 0 && (table[1] & 0xFFFFFF) == 0xFFFFFF)
                   ? ie1g : ie8p;
      break;
    case pf4bit: case pf8bit: format = ie8p; break;
    case pf15bit: case pf16bit: case pf24bit: format = ie24RGB; break;
    case pf32bit: case pfDevice: format = ie32RGB; break;
    // Any other depth leaves the image unchanged.
    default: return;
  }
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  // The old alpha channel is dropped with the old image.
  if (!ReplaceImage(w, h, format, d_.alignment, false)) return;
  if (format == ie8p) {
    // At most 256 entries are taken, each stored as blue, green, red.
    for (size_t i = 0; i < table.size() && i < 256; ++i) {
      uint8_t* e = d_.palette.get() + 3 * i;
      e[0] = GetBValue(table[i]);
      e[1] = GetGValue(table[i]);
      e[2] = GetRValue(table[i]);
    }
  }
  const uint8_t mode = access_;
  // Copying the shorter of the two row lengths keeps either row from overrunning.
  const int32_t n = std::min(d_.rowLen, bitmap->RowLength());
  access_ = n == d_.rowLen ? iedWrite : (iedRead | iedWrite);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = bitmap->ScanLine(y);
    uint8_t* t = Row(this, y);
    switch (pf) {
      case pf1bit:
        if (format == ie1g) {
          std::memcpy(t, s, static_cast<size_t>(n));
        } else {
          // Each bit becomes palette index 0 or 1.
          for (int32_t x = 0; x < w; ++x) t[x] = GetBit(s, x) ? 1 : 0;
        }
        break;
      case pf4bit:
        // Two pixels share a byte, high nibble first. For example x = 3 reads the low nibble of
        // s[1].
        for (int32_t x = 0; x < w; ++x) t[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
        break;
      case pf15bit: case pf16bit:
        for (int32_t x = 0; x < w; ++x) {
          // Each 16-bit pixel is a little-endian word.
          const uint32_t v = s[2 * x] | (static_cast<uint32_t>(s[2 * x + 1]) << 8);
          uint8_t r, g, b;
          if (pf == pf15bit) {
            // Each 5-bit field is multiplied by 8. For example 31 gives 248; in 16-bit pixels
            // green has 6 bits, times 4, so 63 gives 252.
            r = static_cast<uint8_t>(((v >> 10) & 31) * 8);
            g = static_cast<uint8_t>(((v >> 5) & 31) * 8);
          } else {
            r = static_cast<uint8_t>((v >> 11) * 8);
            g = static_cast<uint8_t>(((v >> 5) & 63) * 4);
          }
          b = static_cast<uint8_t>((v & 31) * 8);
          t[3 * x] = b;
          t[3 * x + 1] = g;
          t[3 * x + 2] = r;
        }
        break;
      default:
        // 8-bit, 24-bit and 32-bit rows are copied byte for byte.
        std::memcpy(t, s, static_cast<size_t>(n));
        break;
    }
  }
  FlushWorkingRow();
  access_ = mode;
  full_ = false;
}

void TIEBitmap::CopyFromTIEMask(TIEMask* mask) {
  if (!mask) {
    // Without a mask the whole image is set to 255.
    Fill(255);
    return;
  }
  TIEPixelFormat format;
  // Masks of any other depth change nothing.
  if (mask->BitsPerPixel() == 1) {
    format = ie1g;
  } else if (mask->BitsPerPixel() == 8) {
    format = ie8g;
  } else {
    return;
  }
  if (!Allocate(mask->Width(), mask->Height(), format)) return;
  const int32_t n = std::min(d_.rowLen, mask->RowLen());
  for (int32_t y = 0; y < d_.height; ++y) std::memcpy(Row(this, y), mask->GetScanLine(y), static_cast<size_t>(n));
  FlushWorkingRow();
  full_ = mask->Full();
}

void TIEBitmap::CopyToTIEMask(TIEMask* mask) {
  if (!mask || IsEmpty()) return;
  if (d_.format == ie1g || d_.format == ie8g) {
    mask->AllocateBits(d_.width, d_.height, d_.format == ie1g ? 1 : 8);
    const int32_t n = std::min(d_.rowLen, mask->RowLen());
    for (int32_t y = 0; y < d_.height; ++y) std::memcpy(mask->GetScanLine(y), Row(this, y), static_cast<size_t>(n));
    FlushWorkingRow();
    mask->SetFull(full_);
  } else if (d_.format == ie24RGB) {
    // A 24-bit image becomes an 8-bit mask. GreyOf gets the bytes in red, green, blue order, and
    // its result is shifted right by two. Other formats leave the mask untouched.
    mask->AllocateBits(d_.width, d_.height, 8);
    for (int32_t y = 0; y < d_.height; ++y) {
      const uint8_t* s = Row(this, y);
      uint8_t* t = mask->GetScanLine(y);
      for (int32_t x = 0; x < d_.width; ++x) {
        t[x] = static_cast<uint8_t>(GreyOf(s[3 * x + 2], s[3 * x + 1], s[3 * x]) >> 2);
      }
    }
    FlushWorkingRow();
  }
}

void TIEBitmap::CopyFromTIEDibbitmap(TIEDibbitmap* dib) {
  if (!dib) return;
  const int32_t bits = dib->GetBitCount();
  if (d_.location == ieTBitmap) {
    // A TBitmap takes only 1-bit and 24-bit rows. Memory storage also takes 8-bit grey.
    if (bits != 1 && bits != 24) return;
    try {
      if (!d_.vcl) {
        d_.ownVcl = std::make_unique<TBitmap>();
        d_.vcl = d_.ownVcl.get();
      }
      d_.vcl->SetSize(0, 0);
      d_.vcl->SetPixelFormat(bits == 1 ? pf1bit : pf24bit);
      d_.vcl->SetSize(dib->GetWidth(), dib->GetHeight());
    } catch (const Exception&) {
      return;
    }
    RefreshAfterVclChange();
  } else {
    const TIEPixelFormat format = bits == 1 ? ie1g : bits == 8 ? ie8g : bits == 24 ? ie24RGB : ieNull;
    if (format == ieNull || !Allocate(dib->GetWidth(), dib->GetHeight(), format)) return;
  }
  // The shorter row length bounds each copy.
  const int32_t n = std::min(d_.rowLen, dib->GetRowLen());
  for (int32_t y = 0; y < d_.height; ++y) {
    std::memcpy(Row(this, y), dib->GetScanLine(y), static_cast<size_t>(n));
  }
  FlushWorkingRow();
}

// ---------------------------------------------------------------------------------------------
// Canvas size

void TIEBitmap::MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t targetX,
                           int32_t targetY, double background) {
  if (IsEmpty() || x2 < x1 || y2 < y1) return;
  // Only the part of the region on the image has pixels to move; the target moves with its
  // clipped corner (in 64 bits: a region may reach across the whole 32-bit range).
  const int64_t cx1 = std::max<int64_t>(x1, 0), cy1 = std::max<int64_t>(y1, 0);
  const int64_t cx2 = std::min<int64_t>(x2, d_.width - 1), cy2 = std::min<int64_t>(y2, d_.height - 1);
  // The target moves by as much as the corner was clipped. For example x1 = -10, targetX = 5 gives
  // cx1 = 0 and tx = 15.
  const int32_t tx = SaturatingCast<int32_t>(targetX + (cx1 - x1));
  const int32_t ty = SaturatingCast<int32_t>(targetY + (cy1 - y1));
  if (cx2 < cx1 || cy2 < cy1) return;
  const auto w = static_cast<int32_t>(cx2 - cx1 + 1), h = static_cast<int32_t>(cy2 - cy1 + 1);
  TIEBitmap temp;
  temp.d_.location = ieMemory;
  temp.MinFileSize = MinFileSize;
  if (!temp.Allocate(w, h, d_.format)) return;
  CopyRectTo(&temp, static_cast<int32_t>(cx1), static_cast<int32_t>(cy1), 0, 0, w, h);
  // The pixels go to temp first, so filling the old region cannot erase them before they are
  // pasted.
  FillRect(x1, y1, x2, y2, background);
  temp.CopyRectTo(this, 0, 0, tx, ty, w, h);
}

void TIEBitmap::Resize(int32_t newWidth, int32_t newHeight, double background, uint8_t alpha,
                       int32_t horizontalAlign, int32_t verticalAlign) {
  FollowTBitmap();
  // Offsets in 64 bits: a new size at the far end of the range must not wrap round. Regions
  // beyond the 32-bit range are empty ones.
  const int64_t w = d_.width, h = d_.height;
  auto at = [](int64_t v) { return SaturatingCast<int32_t>(v); };
  auto shift = [&](TIEBitmap* b, double value) {
    const int64_t W = newWidth, H = newHeight;
    // When shrinking, the part to keep moves to the top-left corner before the crop. For example
    // width 100 to 60 centred moves columns 20..79 to 0..59.
    if (W < w) {
      if (horizontalAlign == 1) b->MoveRegion(at((w - W) / 2), 0, at((w - W) / 2 + W - 1), at(h - 1), 0, 0, value);
      if (horizontalAlign == 2) b->MoveRegion(at(w - W), 0, at(w - 1), at(h - 1), 0, 0, value);
    }
    if (H < h) {
      if (verticalAlign == 1) b->MoveRegion(0, at((h - H) / 2), at(w - 1), at((h - H) / 2 + H - 1), 0, 0, value);
      if (verticalAlign == 2) b->MoveRegion(0, at(h - H), at(w - 1), at(h - 1), 0, 0, value);
    }
  };
  shift(this, background);
  if (d_.alpha) shift(d_.alpha.get(), alpha);
  // Height changes after width.
  SetWidth(newWidth);
  SetHeight(newHeight);
  // The margins of the size the image took: a size it refused leaves the picture where it is.
  const int32_t W = d_.width, H = d_.height;
  auto margins = [&](TIEBitmap* b, double value) {
    // When growing, the new margin is filled first and the picture then moves to its place. For
    // example 60 to 100 centred moves columns 0..59 to 20..79 and fills the columns it leaves.
    if (w < W) {
      b->FillRect(static_cast<int32_t>(w), 0, W - 1, H - 1, value);
      if (horizontalAlign == 1) b->MoveRegion(0, 0, at(w - 1), at(h - 1), at((W - w) / 2), 0, value);
      if (horizontalAlign == 2) b->MoveRegion(0, 0, at(w - 1), at(h - 1), at(W - w), 0, value);
    }
    if (h < H) {
      b->FillRect(0, static_cast<int32_t>(h), W - 1, H - 1, value);
      if (verticalAlign == 1) b->MoveRegion(0, 0, W - 1, at(h - 1), 0, at((H - h) / 2), value);
      if (verticalAlign == 2) b->MoveRegion(0, 0, W - 1, at(h - 1), 0, at(H - h), value);
    }
  };
  margins(this, background);
  if (d_.alpha) margins(d_.alpha.get(), alpha);
}
