// TIEMask drawing on a view: inverted, marching-ants outline and the dimming checker, all from
// a zoomed copy of the mask cached between paints of the same size.
#include <algorithm>
#include <cstring>
#include <new>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "iesrc/core/hyieutils_mask.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

using namespace iebitmap_detail;

bool TIEMask::ZoomPixel(int32_t i, int32_t j) const {
  const uint8_t* row = zoomRows_[static_cast<size_t>(j)];
  return bitsPerPixel_ == 1 ? GetBit(row, i) : row[i] != 0;
}

bool TIEMask::RefreshZoom(int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (dw < 1 || dh < 1 || sw < 1 || sh < 1 || !bits_) return false;
  if (dw != zoomWidth_ || dh != zoomHeight_ || zoomRows_.empty()) {
    // The zoomed copy has the destination's size: one beyond memory is the run time's
    // out-of-memory error.
    const int64_t rowLen = BitmapRowLength(dw, bitsPerPixel_, 32);
    const int64_t bytes = IECheckedMul(rowLen, dh);
    if (rowLen > INT32_MAX || bytes < 0 || bytes > kMaxBlockBytes) throw EOutOfMemory("Out of memory");
    zoomRows_.clear();
    try {
      zoom_.assign(static_cast<size_t>(bytes), 0);
      zoomRows_.resize(static_cast<size_t>(dh));
    } catch (const std::bad_alloc&) {
      zoom_.clear();
      zoomRows_.clear();
      throw EOutOfMemory("Out of memory");
    }
    zoomRowLen_ = static_cast<int32_t>(rowLen);
    for (int32_t j = 0; j < dh; ++j) zoomRows_[static_cast<size_t>(j)] = zoom_.data() + static_cast<int64_t>(j) * zoomRowLen_;
    zoomWidth_ = dw;
    zoomHeight_ = dh;
  }
  std::fill(zoom_.begin(), zoom_.end(), 0);
  if (IsEmpty()) return true;
  const int64_t stepX = Trunc(static_cast<double>(sw) / dw * 16384.0);
  const int64_t stepY = Trunc(static_cast<double>(sh) / dh * 16384.0);
  // Differences of box and area in floating point: the area may start anywhere in the 32-bit range.
  const int32_t r1 = SaturatingCast<int32_t>(std::max<int64_t>(Trunc((static_cast<double>(Y1) - sy) * dh / sh), 0));
  const int32_t r2 = SaturatingCast<int32_t>(
      std::min<int64_t>(Trunc(static_cast<double>(dh) / sh * (static_cast<double>(Y2) - sy + 1)), dh - 1));
  const int32_t c1 = SaturatingCast<int32_t>(std::max<int64_t>(Trunc((static_cast<double>(X1) - sx) * dw / sw), 0));
  const int32_t c2 = SaturatingCast<int32_t>(
      std::min<int64_t>(Trunc(static_cast<double>(dw) / sw * (static_cast<double>(X2) - sx + 1)), dw - 1));
  for (int32_t j = r1; j <= r2; ++j) {
    const int64_t my = std::min<int64_t>(height_ - 1, sy + ((j * stepY) >> 14));
    if (my < 0) continue;
    const uint8_t* source = GetScanLine(static_cast<int32_t>(my));
    uint8_t* target = zoomRows_[static_cast<size_t>(j)];
    for (int32_t i = c1; i <= c2; ++i) {
      const int64_t mx = sx + ((i * stepX) >> 14);
      // Areas reaching past the mask read nothing there.
      if (mx < 0 || mx >= width_) continue;
      if (bitsPerPixel_ == 1) {
        if (GetBit(source, static_cast<int32_t>(mx))) SetBit(target, i, true);
      } else {
        target[i] = source[mx];
      }
    }
  }
  return true;
}

void TIEMask::DrawInverted(TCanvas* canvas, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                           int32_t sy, int32_t sw, int32_t sh) {
  if (!canvas || !canvas->Bitmap() || IsEmpty() || bitsPerPixel_ != 1 || !bits_) return;
  if (dw < 1 || dh < 1 || sw < 1 || sh < 1) return;
  TBitmap* bitmap = canvas->Bitmap();
  // Only the destination pixels on the bitmap; positions in 64 bits, as the areas may start
  // anywhere in the 32-bit range. (2 j + 1) sh stays below 2^63 as j < dh < 2^31.
  const int64_t j1 = std::max<int64_t>(0, -int64_t{dy}), j2 = std::min<int64_t>(dh, int64_t{bitmap->Height()} - dy);
  const int64_t i1 = std::max<int64_t>(0, -int64_t{dx}), i2 = std::min<int64_t>(dw, int64_t{bitmap->Width()} - dx);
  for (int64_t j = j1; j < j2; ++j) {
    const auto y = static_cast<int32_t>(dy + j);
    // Nearest source pixel by the centre of each destination pixel, as the canvas stretches.
    const int32_t my = SaturatingCast<int32_t>(sy + (2 * j + 1) * sh / (2 * int64_t{dh}));
    for (int64_t i = i1; i < i2; ++i) {
      const auto x = static_cast<int32_t>(dx + i);
      const int32_t mx = SaturatingCast<int32_t>(sx + (2 * i + 1) * sw / (2 * int64_t{dw}));
      if (GetPixel(mx, my)) canvas->SetPixels(x, y, canvas->Pixels(x, y) ^ 0xFFFFFF);
    }
  }
}

void TIEMask::DrawBorder(TCanvas* canvas, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                         int32_t sy, int32_t sw, int32_t sh, int32_t phase, TColor colorA,
                         TColor colorB, TRect* drawn) {
  if (!canvas || dw < 1 || dh < 1 || IsEmpty()) return;
  const TIEColorTriple ta = IEColorToTriple(colorA), tb = IEColorToTriple(colorB);
  const TColor a = RGB(ta.r, ta.g, ta.b), b = RGB(tb.r, tb.g, tb.b);
  if (!RefreshZoom(dw, dh, sx, sy, sw, sh)) return;
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetMode(pmCopy);
  const int64_t stepX = Trunc(static_cast<double>(sw) / dw * 16384.0);
  const int64_t stepY = Trunc(static_cast<double>(sh) / dh * 16384.0);
  if (stepX <= 0 || stepY <= 0) return;
  // Box, area and destination positions in 64 bits: each may lie anywhere in the 32-bit range.
  const int32_t c1 = SaturatingCast<int32_t>(std::max<int64_t>(((int64_t{X1} - sx) * 16384) / stepX, 0));
  const int32_t c2 = SaturatingCast<int32_t>(std::min<int64_t>(((int64_t{X2} - sx + 1) * 16384) / stepX + 1, dw - 1));
  const int32_t r1 = SaturatingCast<int32_t>(std::max<int64_t>(((int64_t{Y1} - sy) * 16384) / stepY, 0));
  const int32_t r2 = SaturatingCast<int32_t>(std::min<int64_t>(((int64_t{Y2} - sy + 1) * 16384) / stepY + 1, dh - 1));
  if (drawn) {
    *drawn = Rect(SaturatingCast<int32_t>(int64_t{dx} + c1 + 1), SaturatingCast<int32_t>(int64_t{dy} + r1 + 1),
                  SaturatingCast<int32_t>(int64_t{dx} + c2 - 1), SaturatingCast<int32_t>(int64_t{dy} + r2 - 1));
  }
  TBitmap* bitmap = canvas->Bitmap();
  for (int32_t j = r1; j <= r2; ++j) {
    const int64_t sourceY = sy + ((j * stepY) >> 14);
    for (int32_t i = c1; i <= c2; ++i) {
      if (!ZoomPixel(i, j)) continue;
      const int64_t sourceX = sx + ((i * stepX) >> 14);
      bool outline;
      if (i == 0 || i == c2 || j == 0 || j == r2) {
        // At the view's edges the box decides, so a selection cut by the view shows no outline.
        outline = (i == 0 && sourceX <= X1) || (i == c2 && (sourceX >= X2 || sw == width_)) ||
                  (j == 0 && sourceY <= Y1) || (j == r2 && (sourceY >= Y2 || sh == height_));
      } else {
        outline = false;
        for (int32_t v = -1; v <= 1 && !outline; ++v) {
          for (int32_t u = -1; u <= 1 && !outline; ++u) outline = !ZoomPixel(i + u, j + v);
        }
      }
      if (!outline) continue;
      const int64_t x = int64_t{dx} + i, y = int64_t{dy} + j;
      if (!bitmap || x < 0 || y < 0 || x >= bitmap->Width() || y >= bitmap->Height()) continue;
      const int64_t band = ((x + y + phase) % 8 + 8) % 8;
      canvas->SetPixels(static_cast<int32_t>(x), static_cast<int32_t>(y), band < 4 ? b : a);
    }
  }
}

void TIEMask::DrawOutsideChecker(TBitmap* bitmap, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                                 int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (!bitmap || bitmap->PixelFormat() != pf24bit || dw < 1 || dh < 1 || IsEmpty()) return;
  if (sw < 1 || sh < 1) return;
  // A destination starting left of or above the bitmap is cut there; both extents shrink by the
  // cut so that the scale stays.
  if (dx < 0) {
    const int64_t cut = Round(-static_cast<double>(dx) * sw / dw);
    sx = SaturatingCast<int32_t>(sx + cut);
    sw = SaturatingCast<int32_t>(sw - cut);
    dw += dx;
    dx = 0;
  }
  if (dy < 0) {
    const int64_t cut = Round(-static_cast<double>(dy) * sh / dh);
    sy = SaturatingCast<int32_t>(sy + cut);
    sh = SaturatingCast<int32_t>(sh - cut);
    dh += dy;
    dy = 0;
  }
  if (!RefreshZoom(dw, dh, sx, sy, sw, sh)) return;
  const int64_t stepX = Trunc(static_cast<double>(sw) / dw * 16384.0);
  const int64_t stepY = Trunc(static_cast<double>(sh) / dh * 16384.0);
  for (int32_t j = 0; j < dh && dy + j < bitmap->Height(); ++j) {
    if (sy + ((j * stepY) >> 14) >= height_) break;
    uint8_t* row = bitmap->ScanLine(dy + j);
    for (int32_t i = 0; i < dw && dx + i < bitmap->Width(); ++i) {
      if (sx + ((i * stepX) >> 14) >= width_) break;
      if (((i + j) & 1) == 0 && !ZoomPixel(i, j)) std::memset(row + 3 * (dx + i), 97, 3);
    }
  }
}
