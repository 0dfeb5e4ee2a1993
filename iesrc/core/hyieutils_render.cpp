// Drawing a TIEBitmap into an ie24RGB bitmap: placement of the two rectangles, the caches a
// caller keeps between calls, the choice of row renderer, and the TBitmap forms.
#include <algorithm>
#include <cstring>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "platform/rtl/Numbers.h"

using namespace iebitmap_detail;

namespace {

// The access mode of a bitmap for the length of a call.
class AccessModeScope {
 public:
  AccessModeScope(TIEBitmap* b, uint8_t mode) : b_(b), old_(b ? b->AccessMode() : 0) {
    if (b_) b_->SetAccessMode(mode);
  }
  ~AccessModeScope() {
    if (b_) b_->SetAccessMode(old_);
  }
  AccessModeScope(const AccessModeScope&) = delete;
  AccessModeScope& operator=(const AccessModeScope&) = delete;

 private:
  TIEBitmap* b_;
  uint8_t old_;
};

// A map handed in by the caller is kept when it covers the range: trailing entries that point
// outside the source (or that the map lacks) are dropped from the range. An entry outside the
// source before them makes the map unusable, and it is built anew.
bool CutToHandedInMap(const TIEPixelMap& map, int32_t first, int32_t& last, int32_t sourceSize) {
  if (map.empty()) return false;
  last = std::min<int64_t>(last, static_cast<int64_t>(map.size()) - 1);
  while (last >= first && (map[static_cast<size_t>(last)] < 0 || map[static_cast<size_t>(last)] >= sourceSize)) --last;
  for (int32_t i = first; i <= last; ++i) {
    if (map[static_cast<size_t>(i)] < 0 || map[static_cast<size_t>(i)] >= sourceSize) return false;
  }
  return true;
}

// Source index of each destination index first..last (the map is indexed by destination index):
// Trunc((i - destStart) * sourceExtent / destExtent + sourceStart), within the source. The
// quotient is taken in integers, so ratios such as 20 / 30 land where the exact value does.
void BuildMap(TIEPixelMap& map, int32_t first, int32_t last, int64_t destStart, int64_t sourceStart,
              int64_t sourceExtent, int64_t destExtent, int32_t sourceSize) {
  map.assign(static_cast<size_t>(last) + 1, 0);
  for (int32_t i = first; i <= last; ++i) {
    const int64_t v = (i - destStart) * sourceExtent / destExtent + sourceStart;
    map[static_cast<size_t>(i)] = static_cast<int32_t>(std::clamp<int64_t>(v, 0, sourceSize - 1));
  }
}

}  // namespace

void TIEBitmap::RenderToTIEBitmapEx(TIEBitmap* dest, TIERowCache* rowCache, TIEPixelMap* colMapCache,
                                    TIEPixelMap* rowMapCache, const TRect* clip, int32_t dx, int32_t dy,
                                    int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                                    bool useAlpha, bool repeatRows, int32_t transparency,
                                    TResampleFilter filter, bool freeCaches, int32_t operation) {
  if (!dest || dest == this || IsEmpty() || dest->IsEmpty() || dest->PixelFormat() != ie24RGB) return;
  TIEBitmap* alpha = d_.alpha.get();
  const AccessModeScope sourceMode(this, iedRead);
  const AccessModeScope alphaMode(alpha, iedRead);
  const int64_t destW = dest->Width(), destH = dest->Height();
  const int32_t srcW = Width(), srcH = Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || dy > destH - 1 || dx > destW - 1) return;

  // The maps scale by the extents as given; the positions are those after placement.
  int64_t x = dx, y = dy, w = dw, h = dh, srcX = sx, srcY = sy, srcWidth = sw, srcHeight = sh;
  // A rectangle starting above or left of the destination starts the source later.
  if (y < 0) {
    const int64_t shift = Round(static_cast<double>(-y) * (static_cast<double>(srcHeight) / h));
    srcY += shift;
    srcHeight -= shift;
    h += y;
    y = 0;
  }
  if (x < 0) {
    const int64_t shift = Round(static_cast<double>(-x) * (static_cast<double>(srcWidth) / w));
    srcX += shift;
    srcWidth -= shift;
    w += x;
    x = 0;
  }
  // One running past the bottom or right edge ends the source earlier.
  if (h > 0 && y + h > destH) {
    const int64_t excess = y + h - destH;
    srcHeight -= Trunc(static_cast<double>(excess) * (static_cast<double>(srcHeight) / h));
    h -= excess;
  }
  if (w > 0 && x + w > destW) {
    const int64_t excess = x + w - destW;
    srcWidth -= Trunc(static_cast<double>(excess) * (static_cast<double>(srcWidth) / w));
    w -= excess;
  }
  x = std::clamp<int64_t>(x, 0, destW - 1);
  y = std::clamp<int64_t>(y, 0, destH - 1);
  w = std::clamp<int64_t>(w, 0, destW);
  h = std::clamp<int64_t>(h, 0, destH);
  srcX = std::clamp<int64_t>(srcX, 0, srcW - 1);
  srcY = std::clamp<int64_t>(srcY, 0, srcH - 1);
  srcWidth = std::clamp<int64_t>(srcWidth, 0, srcW);
  srcHeight = std::clamp<int64_t>(srcHeight, 0, srcH);
  if (w == 0 || h == 0 || srcWidth == 0 || srcHeight == 0) return;

  const bool alphaInUse = useAlpha && alpha && !alpha->Full();
  const TIEPixelFormat format = PixelFormat();
  if (filter != rfNone && (w != srcWidth || h != srcHeight) && (format == ie1g || format == ie24RGB)) {
    // Filtered drawing: the shown rectangle is resampled to the drawn size, then drawn 1:1. A
    // 1-bit picture made narrower is reduced by area unless its alpha or a projection counts.
    std::unique_ptr<TIEBitmap> resampled;
    const auto sx32 = static_cast<int32_t>(srcX), sy32 = static_cast<int32_t>(srcY);
    const auto sw32 = static_cast<int32_t>(srcWidth), sh32 = static_cast<int32_t>(srcHeight);
    const auto w32 = static_cast<int32_t>(w), h32 = static_cast<int32_t>(h);
    if (w > srcWidth || format != ie1g || alphaInUse || filter == rfProjectBW || filter == rfProjectWB) {
      resampled = ResampledRect(this, sx32, sy32, sw32, sh32, w32, h32, filter, true);
      if (resampled) {
        std::copy(std::begin(ChannelOffset), std::end(ChannelOffset), resampled->ChannelOffset);
        resampled->EnableChannelOffset = EnableChannelOffset;
        resampled->Contrast = Contrast;
      }
    } else {
      resampled = AreaReducedRect(this, sx32, sy32, sw32, sh32, w32, h32);
    }
    if (resampled) {
      // The caller's maps belong to the zoomed source; the 1:1 drawing builds its own.
      resampled->RenderToTIEBitmapEx(dest, rowCache, nullptr, nullptr, clip, static_cast<int32_t>(x),
                                     static_cast<int32_t>(y), w32, h32, 0, 0, w32, h32, useAlpha, repeatRows,
                                     transparency, rfNone, freeCaches, operation);
      if (freeCaches) {
        if (colMapCache) TIEPixelMap().swap(*colMapCache);
        if (rowMapCache) TIEPixelMap().swap(*rowMapCache);
      }
      return;
    }
  }

  TIERenderRowsArgs a;
  a.Dest = dest;
  a.Operation = operation;
  a.RepeatRows = repeatRows;
  a.Transparency = std::clamp(transparency, 0, 255);
  a.DestX = static_cast<int32_t>(x);
  a.DestY = static_cast<int32_t>(y);
  a.SourceX = static_cast<int32_t>(srcX);
  a.SourceY = static_cast<int32_t>(srcY);
  a.StepX = Trunc(static_cast<double>(srcWidth) / static_cast<double>(w) * 16384.0);
  a.StepY = Trunc(static_cast<double>(srcHeight) / static_cast<double>(h) * 16384.0);

  // The drawn range: the rectangle within the clip rectangle and the destination.
  int64_t x1 = x, y1 = y, x2 = x + w - 1, y2 = y + h - 1;
  if (clip) {
    x1 = std::max<int64_t>(x1, clip->Left);
    y1 = std::max<int64_t>(y1, clip->Top);
    x2 = std::min<int64_t>(x2, int64_t{clip->Right} - 1);
    y2 = std::min<int64_t>(y2, int64_t{clip->Bottom} - 1);
  }
  x2 = std::min(x2, destW - 1);
  y2 = std::min(y2, destH - 1);
  if (x1 > x2 || y1 > y2) return;
  a.FirstCol = static_cast<int32_t>(x1);
  a.LastCol = static_cast<int32_t>(x2);
  a.FirstRow = static_cast<int32_t>(y1);
  a.LastRow = static_cast<int32_t>(y2);

  const bool offsets = EnableChannelOffset && (ChannelOffset[0] != 0 || ChannelOffset[1] != 0 || ChannelOffset[2] != 0);
  // The 1:1 copy reads the source column for column, so it needs the drawn part of the source
  // rectangle to lie in the source; beyond it the maps show the source's edge instead.
  const bool inside = srcX + (a.LastCol - x) < srcW && srcY + (a.LastRow - y) < srcH;
  const bool fast = a.StepX == 16384 && a.StepY == 16384 && format == ie24RGB && a.Transparency == 255 &&
                    !alphaInUse && !offsets && Contrast == 0 && operation == 0 && inside;

  TIEPixelMap ownColMap, ownRowMap;
  TIEPixelMap& colMap = colMapCache ? *colMapCache : ownColMap;
  TIEPixelMap& rowMap = rowMapCache ? *rowMapCache : ownRowMap;
  if (!fast) {
    if (!CutToHandedInMap(colMap, a.FirstCol, a.LastCol, srcW)) {
      BuildMap(colMap, a.FirstCol, a.LastCol, x, srcX, sw, dw, srcW);
    }
    if (!CutToHandedInMap(rowMap, a.FirstRow, a.LastRow, srcH)) {
      BuildMap(rowMap, a.FirstRow, a.LastRow, y, srcY, sh, dh, srcH);
    }
    a.ColMap = colMap.data();
    a.RowMap = rowMap.data();
  }

  // Rows of a file-held destination are taken one at a time, so it gets no row array.
  TIERowCache ownRows;
  TIERowCache& rows = rowCache ? *rowCache : ownRows;
  if (dest->Location() == ieFile) {
    rows.clear();
  } else {
    if (rows.size() != static_cast<size_t>(destH)) {
      rows.resize(static_cast<size_t>(destH));
      for (int32_t r = 0; r < destH; ++r) rows[static_cast<size_t>(r)] = static_cast<uint8_t*>(dest->GetScanLine(r));
    }
    a.DestRows = rows.data();
  }

  // The alpha bytes of a source without alpha in use: the transparency for every column.
  const bool blended = a.Transparency < 255 || alphaInUse;
  std::vector<uint8_t> constantAlpha;
  if (blended) constantAlpha.assign(static_cast<size_t>(srcW), static_cast<uint8_t>(a.Transparency));
  a.AlphaRow = constantAlpha.empty() ? nullptr : constantAlpha.data();
  a.AlphaFromChannel = alphaInUse;

  if (a.FirstCol <= a.LastCol && a.FirstRow <= a.LastRow) {
    switch (format) {
      case ie24RGB: blended ? RenderRows24Blended(a) : RenderRows24(a); break;
      case ie32RGB: blended ? RenderRows32Blended(a) : RenderRows32(a); break;
      case ie1g: blended ? RenderRows1Blended(a) : RenderRows1(a); break;
      case ie8g: blended ? RenderRows8GrayBlended(a) : RenderRows8Gray(a); break;
      case ie8p: blended ? RenderRows8PaletteBlended(a) : RenderRows8Palette(a); break;
      case ie16g: blended ? RenderRows16GrayBlended(a) : RenderRows16Gray(a); break;
      case ie32f: blended ? RenderRowsFloatBlended(a) : RenderRowsFloat(a); break;
      case ieCMYK: blended ? RenderRowsCMYKBlended(a) : RenderRowsCMYK(a); break;
      case ieCIELab: blended ? RenderRowsCIELabBlended(a) : RenderRowsCIELab(a); break;
      case ieRGB48: blended ? RenderRows48Blended(a) : RenderRows48(a); break;
      default: break;
    }
  }
  dest->FlushWorkingRow();
  FlushWorkingRow();
  if (alpha) alpha->FlushWorkingRow();
  if (freeCaches) {
    if (rowCache) TIERowCache().swap(*rowCache);
    if (colMapCache) TIEPixelMap().swap(*colMapCache);
    if (rowMapCache) TIEPixelMap().swap(*rowMapCache);
  }
}

void TIEBitmap::RenderToTIEBitmap(TIEBitmap* dest, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                                  int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t transparency,
                                  TResampleFilter filter, int32_t operation) {
  RenderToTIEBitmapEx(dest, nullptr, nullptr, nullptr, nullptr, dx, dy, dw, dh, sx, sy, sw, sh, true, false,
                      transparency, filter, true, operation);
}

void TIEBitmap::RenderToTBitmapEx(TBitmap* dest, TIERowCache* rowCache, TIEPixelMap* colMapCache,
                                  TIEPixelMap* rowMapCache, const TRect* clip, int32_t dx, int32_t dy,
                                  int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                                  bool useAlpha, bool repeatRows, int32_t transparency,
                                  TResampleFilter filter, bool freeCaches, int32_t operation) {
  if (!dest) return;
  TIEBitmap wrapper;
  wrapper.EncapsulateTBitmap(dest, false);
  RenderToTIEBitmapEx(&wrapper, rowCache, colMapCache, rowMapCache, clip, dx, dy, dw, dh, sx, sy, sw, sh, useAlpha,
                      repeatRows, transparency, filter, freeCaches, operation);
}

void TIEBitmap::RenderToTBitmap(TBitmap* dest, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                                int32_t sy, int32_t sw, int32_t sh, int32_t transparency,
                                TResampleFilter filter, int32_t operation) {
  RenderToTBitmapEx(dest, nullptr, nullptr, nullptr, nullptr, dx, dy, dw, dh, sx, sy, sw, sh, true, false,
                    transparency, filter, true, operation);
}
