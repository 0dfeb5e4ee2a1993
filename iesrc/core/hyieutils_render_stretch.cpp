// StretchRectTo: a source rectangle copied by fixed-point nearest pixels, or resampled by a filter
// first, into a rectangle of an ie24RGB bitmap, together with the destination's alpha channel
// (layers are composed so); and the resampled rectangles that filtered drawing shares.
#include <algorithm>
#include <cstring>
#include <exception>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "platform/rtl/Numbers.h"

using namespace iebitmap_detail;

namespace {

// Source index of each destination index first..last: start + ((i - destStart) * step shr 14).
// The range is then narrowed to the indices that land inside the source (the map never falls).
bool BuildStepMap(std::vector<int32_t>& map, int64_t& first, int64_t& last, int64_t destStart, int64_t start,
                  int64_t step, int64_t sourceSize) {
  // An empty range returns false at once and leaves the map as it was, so callers draw nothing.
  if (first > last) return false;
  // The map is sized for the range before narrowing, but entries are written from index 0 for the
  // narrowed first, so map[k] belongs to destination index first + k.
  map.assign(static_cast<size_t>(last - first + 1), 0);
  // The step has 14 fraction bits, so the shift divides by 16384, rounding toward minus infinity.
  // For example, with step 8192 (half a pixel), destStart 5 and start 0, the indices 5, 6 and 7
  // map to 0, 0 and 1. Saturating arithmetic keeps huge offsets from wrapping.
  auto at = [&](int64_t i) { return SaturatingAdd(start, SaturatingMul(i - destStart, step) >> 14); };
  while (first <= last && at(first) < 0) ++first;
  while (last >= first && at(last) >= sourceSize) --last;
  for (int64_t i = first; i <= last; ++i) map[static_cast<size_t>(i - first)] = static_cast<int32_t>(at(i));
  return first <= last;
}

}  // namespace

std::unique_ptr<TIEBitmap> iebitmap_detail::ResampledRect(TIEBitmap* source, int32_t sx, int32_t sy, int32_t sw,
                                                          int32_t sh, int32_t w, int32_t h, TResampleFilter filter,
                                                          bool withAlpha) {
  // part holds only the source rectangle, so the filter never sees pixels outside it. The palette
  // is copied first so that indexed formats keep their colours.
  TIEBitmap part;
  // A failed allocation returns null, and StretchRectTo then falls back to nearest-pixel
  // stretching.
  if (!part.Allocate(sw, sh, source->PixelFormat())) return nullptr;
  source->CopyPaletteTo(&part);
  source->CopyRectTo(&part, sx, sy, 0, 0, sw, sh);
  // The alpha rectangle goes into part's channel so that the filter works on it together with the
  // colours; its Full flag is carried over too.
  if (withAlpha && source->HasAlphaChannel()) {
    TIEBitmap* alpha = source->GetAlphaChannel();
    TIEBitmap* partAlpha = part.GetAlphaChannel();
    alpha->CopyRectTo(partAlpha, sx, sy, 0, 0, sw, sh);
    partAlpha->SetFull(alpha->Full());
  }
  auto result = std::make_unique<TIEBitmap>();
  if (!result->Allocate(w, h, part.PixelFormat())) return nullptr;
  RequireProcessing(ProcessingHooks().ResampleBitmap)(&part, result.get(), filter, nullptr);
  return result;
}

std::unique_ptr<TIEBitmap> iebitmap_detail::AreaReducedRect(TIEBitmap* source, int32_t sx, int32_t sy, int32_t sw,
                                                            int32_t sh, int32_t w, int32_t h) {
  auto result = std::make_unique<TIEBitmap>();
  if (!result->Allocate(w, h, ie24RGB)) return nullptr;
  // The hook takes inclusive corners, so the far corner is start + size - 1, computed in 64 bits
  // and saturated: sx 10 with sw 5 gives 14.
  RequireProcessing(ProcessingHooks().AreaAverageResample)(source, sx, sy, SaturatingCast<int32_t>(int64_t{sx} + sw - 1),
                      SaturatingCast<int32_t>(int64_t{sy} + sh - 1), result.get());
  return result;
}

void TIEBitmap::StretchRectTo(TIEBitmap* dest, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                              int32_t sy, int32_t sw, int32_t sh, TResampleFilter filter, uint8_t alphaValue) {
  if (!dest || dest == this || dw <= 0 || dh <= 0) return;
  // StretchRows switches both access modes to iedRead. They are saved here and restored after the
  // try block, also when an exception was caught.
  const uint8_t mode = access_;
  TIEBitmap* alpha = d_.alpha.get();
  const uint8_t alphaMode = alpha ? alpha->access_ : 0;
  try {
    std::unique_ptr<TIEBitmap> resampled;
    // Filtering happens only when the size changes and both the source rectangle and the image are
    // non-empty. The rfNone filter and equal sizes go straight to nearest pixels.
    if (filter != rfNone && (sw != dw || sh != dh) && sw > 0 && sh > 0 && !IsEmpty()) {
      // A 1-bit picture made narrower is reduced by area; everything else goes through the filter.
      if (dw > sw || PixelFormat() != ie1g || alpha) {
        resampled = ResampledRect(this, sx, sy, sw, sh, dw, dh, filter, true);
      } else {
        resampled = AreaReducedRect(this, sx, sy, sw, sh, dw, dh);
      }
    }
    if (resampled) {
      // The resampled bitmap is already dw by dh, so this is a one-to-one copy from its origin
      // (step 16384), with its own alpha channel if it has one.
      resampled->StretchRectTo(dest, dx, dy, dw, dh, 0, 0, dw, dh, rfNone, alphaValue);
    } else {
      StretchRows(dest, dx, dy, dw, dh, sx, sy, sw, sh, alphaValue);
    }
  } catch (const std::exception&) {
    // A failed stretch leaves what it drew so far.
  }
  access_ = mode;
  if (alpha) alpha->access_ = alphaMode;
}

void TIEBitmap::StretchRows(TIEBitmap* dest, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                            int32_t sy, int32_t sw, int32_t sh, uint8_t alphaValue) {
  // Only ie24RGB destinations are drawn. An sw or sh of 0 is allowed: it gives step 0, so every
  // destination pixel repeats the source start.
  if (IsEmpty() || dest->IsEmpty() || dest->PixelFormat() != ie24RGB || sw < 0 || sh < 0) return;
  // A Full source channel counts as absent, so the destination alpha gets the constant alphaValue
  // instead.
  TIEBitmap* alpha = d_.alpha && !d_.alpha->Full() ? d_.alpha.get() : nullptr;
  access_ = iedRead;
  if (alpha) alpha->access_ = iedRead;
  const int64_t srcW = Width(), srcH = Height();
  // Source pixels per destination pixel in fixed point, truncated: sw 100 with dw 300 gives 5461,
  // just under a third. Equal sizes give exactly 16384.
  const int64_t stepX = Trunc(static_cast<double>(sw) / dw * 16384.0);
  const int64_t stepY = Trunc(static_cast<double>(sh) / dh * 16384.0);
  // The destination span is clipped to the destination. x2 and y2 are inclusive and computed in 64
  // bits, so dx + dw cannot overflow.
  int64_t x1 = std::max<int64_t>(dx, 0), x2 = std::min<int64_t>(int64_t{dx} + dw, dest->Width()) - 1;
  int64_t y1 = std::max<int64_t>(dy, 0), y2 = std::min<int64_t>(int64_t{dy} + dh, dest->Height()) - 1;
  std::vector<int32_t> colMap, rowMap;
  if (!BuildStepMap(colMap, x1, x2, dx, sx, stepX, srcW) || !BuildStepMap(rowMap, y1, y2, dy, sy, stepY, srcH)) {
    return;
  }
  TIEBitmap* destAlpha = dest->GetAlphaChannel();
  const TIEPixelFormat format = PixelFormat();
  const size_t n = static_cast<size_t>(x2 - x1 + 1);
  for (int64_t y = y1; y <= y2; ++y) {
    const int32_t srcRow = rowMap[static_cast<size_t>(y - y1)];
    const auto* s = static_cast<const uint8_t*>(GetScanLine(srcRow));
    uint8_t* d = static_cast<uint8_t*>(dest->GetScanLine(static_cast<int32_t>(y))) + 3 * x1;
    // At a step of exactly 16384 the mapped columns are consecutive, so an ie24RGB row is one
    // block copy starting at the first mapped column.
    if (format == ie24RGB && stepX == 16384) {
      std::memcpy(d, s + 3 * static_cast<int64_t>(colMap[0]), 3 * n);
    } else {
      for (size_t i = 0; i < n; ++i, d += 3) {
        TIEColorTriple c;
        if (format == ie24RGB) {
          const uint8_t* p = s + 3 * static_cast<int64_t>(colMap[i]);
          c = TIEColorTriple{p[0], p[1], p[2]};
        } else {
          // ie1g by its bit; other formats through their colour, as ie24RGB would hold it.
          c = RowPixelAsRGB(s, colMap[i]);
        }
        // Each destination pixel is stored blue, green, red from its first byte.
        d[0] = c.b;
        d[1] = c.g;
        d[2] = c.r;
      }
    }
    // A channel smaller than its image (kept by AssignImage) takes only what it covers.
    if (!destAlpha || y >= destAlpha->d_.height) continue;
    uint8_t* a = static_cast<uint8_t*>(destAlpha->GetScanLine(static_cast<int32_t>(y)));
    // Columns beyond the channel's width are left untouched.
    const int64_t last = std::min<int64_t>(x2, int64_t{destAlpha->d_.width} - 1);
    if (!alpha) {
      if (last >= x1) std::memset(a + x1, alphaValue, static_cast<size_t>(last - x1 + 1));
      continue;
    }
    // A source channel row beyond its height, or a column beyond its width, reads as 255.
    const uint8_t* sa = srcRow < alpha->d_.height ? static_cast<const uint8_t*>(alpha->GetScanLine(srcRow)) : nullptr;
    for (int64_t x = x1; x <= last; ++x) {
      const int32_t srcCol = colMap[static_cast<size_t>(x - x1)];
      const uint8_t v = sa && srcCol < alpha->d_.width ? sa[srcCol] : 255;
      // The source alpha is capped by alphaValue: with alphaValue 128, a source value of 200 gives
      // 128 and a source value of 50 stays 50.
      a[x] = std::min(v, alphaValue);
    }
  }
  // The channel is marked not full whenever values below 255 may have been written. With no source
  // alpha and alphaValue 255, its flag is left as it was.
  if (destAlpha && (alpha || alphaValue < 255)) destAlpha->SetFull(false);
  dest->FlushWorkingRow();
  if (destAlpha) destAlpha->FlushWorkingRow();
  FlushWorkingRow();
  if (alpha) alpha->FlushWorkingRow();
}
