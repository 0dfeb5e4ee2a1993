// The view's background: the fourteen styles, the chessboard, the wallpaper, the gradient fill,
// and the view's own painting of its background into a frame.
#include <algorithm>
#include <cstdint>

#include "iesrc/core/hyieutils_viewgeom.h"
#include "iesrc/proc/hyieutils_viewdraw.h"
#include "iesrc/views/roradirview.h"
#include "platform/graphics/Region.h"

namespace {

// ColorToRGB resolves the colour, then every bit of its low 24 bits is inverted and the top byte
// dropped, so 0x0000FF becomes 0xFFFF00.
TColor Complement(TColor c) { return (~ColorToRGB(c)) & 0xFFFFFF; }

// The sunken edge of the system's edge drawing: shadow and highlight outside, dark shadow and
// light inside.
void DrawSunkenEdge(TCanvas* canvas, const TRect& r) {
  // Draws a one-pixel outline of f. The top and left strips stop one pixel short, so the top-right
  // and bottom-left corners take the bottom-right colour. A rectangle with no width or height
  // draws nothing.
  auto frame = [canvas](const TRect& f, TColor topLeft, TColor bottomRight) {
    if (f.Right - f.Left < 1 || f.Bottom - f.Top < 1) return;
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(ColorToRGB(topLeft));
    canvas->FillRect(TRect{f.Left, f.Top, f.Right - 1, f.Top + 1});
    canvas->FillRect(TRect{f.Left, f.Top, f.Left + 1, f.Bottom - 1});
    canvas->Brush()->SetColor(ColorToRGB(bottomRight));
    canvas->FillRect(TRect{f.Left, f.Bottom - 1, f.Right, f.Bottom});
    canvas->FillRect(TRect{f.Right - 1, f.Top, f.Right, f.Bottom});
  };
  frame(r, clBtnShadow, clBtnHighlight);
  // The inner ring is inset by one pixel, so the edge is two pixels thick.
  frame(TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, cl3DDkShadow, cl3DLight);
}

void FillSolid(TCanvas* canvas, const TRect& area, TColor color) {
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(ColorToRGB(color));
  canvas->FillRect(area);
}

// Squares of `size` from the area's top-left. A 24-bit bitmap with a solid brush gets its rows
// written (starting with the colour), anything else squares by FillRect (starting with the
// complement).
void PaintChessboard(TCanvas* canvas, TBitmap* bitmap, TBrushStyle brushStyle, int32_t size, const TRect& area,
                     TColor color) {
  // Keeps both the phase divisions and the loop step from using zero or a negative size.
  size = std::max(size, 1);
  const TColor c1 = ColorToRGB(color), c2 = Complement(color);
  if (bitmap && bitmap->PixelFormat() == pf24bit && brushStyle == bsSolid) {
    // Only what lies in the bitmap and in the canvas clip is written.
    TRect r{std::max(area.Left, 0), std::max(area.Top, 0), std::min(area.Right, bitmap->Width()),
            std::min(area.Bottom, bitmap->Height())};
    // Only the bounds of the clip region are used, so a clip that is not a rectangle may still let
    // pixels be written outside it.
    if (const TRegion* clip = canvas->ClipRegion()) {
      const TRect b = clip->Bounds();
      r = TRect{std::max(r.Left, b.Left), std::max(r.Top, b.Top), std::min(r.Right, b.Right), std::min(r.Bottom, b.Bottom)};
    }
    // Each colour is split into three bytes, with bits 16–23 written first and bits 0–7 last.
    const uint8_t px[2][3] = {{uint8_t(c1 >> 16), uint8_t(c1 >> 8), uint8_t(c1)},
                              {uint8_t(c2 >> 16), uint8_t(c2 >> 8), uint8_t(c2)}};
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      uint8_t* row = bitmap->ScanLine(y);
      // The phase is measured from area.Top, not the clipped r.Top, so clipping never shifts the
      // pattern. With size 8 and area.Top 0, y = 10 gives phase 1.
      const int32_t rowPhase = ((y - area.Top) / size) & 1;
      for (int32_t x = r.Left; x < r.Right; ++x) {
        const uint8_t* p = px[(rowPhase + (x - area.Left) / size) & 1];
        // There are three bytes per pixel, counted from the start of the scan line. The size_t
        // cast keeps the product in unsigned width.
        uint8_t* d = row + size_t(x) * 3;
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
      }
    }
    return;
  }
  canvas->Brush()->SetStyle(brushStyle);
  // Squares along the right and bottom are cut at the area edge. A width of 20 with size 8 gives
  // squares 8, 8 and 4 wide.
  for (int32_t y = area.Top, j = 0; y < area.Bottom; y += size, ++j) {
    for (int32_t x = area.Left, i = 0; x < area.Right; x += size, ++i) {
      canvas->Brush()->SetColor(((i + j) & 1) == 0 ? c2 : c1);
      canvas->FillRect(TRect{x, y, std::min(x + size, area.Right), std::min(y + size, area.Bottom)});
    }
  }
}

void PaintWallPaper(TCanvas* canvas, TPicture* wallPaper, TIEWallPaperStyle style, TPoint origin, int32_t w,
                    int32_t h) {
  // Nothing is drawn without a picture or a graphic.
  if (!wallPaper || !wallPaper->Graphic()) return;
  const TGraphic* g = wallPaper->Graphic();
  const int32_t gw = g->Width(), gh = g->Height();
  switch (style) {
    case iewoNormal:
      // Drawn once at its own size, without being limited to w and h.
      canvas->Draw(origin.X, origin.Y, g);
      break;
    case iewoStretch:
      canvas->StretchDraw(TRect{origin.X, origin.Y, origin.X + w, origin.Y + h}, g);
      break;
    case iewoTile:
      // A graphic with no width or height would never advance the tiling loops.
      if (gw < 1 || gh < 1) return;
      // Tiles start at the origin, and the last ones may run past w and h. With w 100 and gw 30,
      // tiles start at x 0, 30, 60 and 90.
      for (int32_t y = 0; y < h; y += gh) {
        for (int32_t x = 0; x < w; x += gw) canvas->Draw(origin.X + x, origin.Y + y, g);
      }
      break;
  }
}

}  // namespace

// Uses the unit-wide flags. After the first success it returns true at once. If GradientFillFails
// is set before that, it returns false every time.
bool LoadGradientFill() {
  TRoradIrViewUnit& u = RoradIrViewUnit();
  if (u.GradientFillLoaded) return true;
  if (u.GradientFillFails) return false;
  u.GradientFillLoaded = true;
  return true;
}

bool GradientFillRect(const TRect& rect, TCanvas* canvas, TColor color1, bool vertical, TColor color2) {
  // False only when the fill is unavailable or there is no canvas. An empty rectangle returns true
  // and draws nothing.
  if (!LoadGradientFill() || !canvas) return false;
  // Each channel runs in 16 bits from the first vertex to the second, as the system's fill does.
  const TColor a = ColorToRGB(color1), b = ColorToRGB(color2);
  const int32_t extent = vertical ? rect.Bottom - rect.Top : rect.Right - rect.Left;
  if (extent <= 0 || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return true;
  canvas->Brush()->SetStyle(bsSolid);
  for (int32_t k = 0; k < extent; ++k) {
    TColor c = 0;
    for (int shift : {0, 8, 16}) {
      const int64_t v1 = int64_t((a >> shift) & 0xFF) << 8, v2 = int64_t((b >> shift) & 0xFF) << 8;
      // Each channel is scaled by 256 and interpolated in 64 bits. From 0 to 255 over an extent of
      // 4, k = 2 gives 32640, so 127. The last line, k = 3, gives 191, so color2 itself is never
      // reached.
      const int64_t v = v1 + (v2 - v1) * k / extent;
      c |= TColor((v >> 8) & 0xFF) << shift;
    }
    canvas->Brush()->SetColor(c);
    // Each step fills a one-pixel line across the rectangle.
    canvas->FillRect(vertical ? TRect{rect.Left, rect.Top + k, rect.Right, rect.Top + k + 1}
                              : TRect{rect.Left + k, rect.Top, rect.Left + k + 1, rect.Bottom});
  }
  return true;
}

// Fills the area in the chosen style, then lays the wallpaper over it. At design time cropped
// becomes crop-shadow, and crop-shadow becomes soft-shadow; soft-shadow then draws only its solid
// fill.
void PaintBackgroundStyle(bool designTime, TCanvas* canvas, TBitmap* bitmap, TIEWallPaperStyle wallPaperStyle,
                          TPicture* wallPaper, TColor gradientEndColor, TBrushStyle chessboardBrushStyle,
                          int32_t chessboardSize, const TRect& imageRect, int32_t areaWidth, int32_t areaHeight,
                          TPoint areaOrigin, TColor color, TIEBackgroundStyle style) {
  if (!canvas) return;
  if (designTime) {
    if (style == iebsCropped) style = iebsCropShadow;
    else if (style == iebsCropShadow) style = iebsSoftShadow;
  }
  const TRect area{areaOrigin.X, areaOrigin.Y, areaOrigin.X + areaWidth, areaOrigin.Y + areaHeight};
  const TRect& ir = imageRect;
  const int32_t iw = ir.Right - ir.Left, ih = ir.Bottom - ir.Top;
  // An empty image rectangle, such as {0,0,0,0}, gives false, so shadows are skipped.
  const bool larger = iw > 1 || ih > 1;
  int32_t wallW = areaWidth, wallH = areaHeight;
  switch (style) {
    case iebsSolid:
      FillSolid(canvas, area, color);
      break;
    case iebsHorizontal: case iebsVertical: case iebsFDiagonal: case iebsBDiagonal: case iebsCross:
    case iebsDiagCross: {
      static constexpr TBrushStyle kHatch[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
      // The table index relies on the six hatch styles being consecutive enum values in this
      // order.
      canvas->Brush()->SetStyle(kHatch[style - iebsHorizontal]);
      canvas->Brush()->SetColor(ColorToRGB(color));
      canvas->FillRect(area);
      break;
    }
    case iebsChessboard:
      PaintChessboard(canvas, bitmap, chessboardBrushStyle, chessboardSize, area, color);
      break;
    case iebsDiagonals: {
      FillSolid(canvas, area, color);
      TPen* pen = canvas->Pen();
      pen->SetStyle(psSolid);
      pen->SetMode(pmCopy);
      pen->SetWidth(1);
      pen->SetColor(Complement(color));
      canvas->MoveTo(area.Left, area.Top);
      canvas->LineTo(area.Right, area.Bottom);
      canvas->MoveTo(area.Right, area.Top);
      canvas->LineTo(area.Left, area.Bottom);
      break;
    }
    case iebsCropped:
      // This style uses clBtnFace whatever the colour. The sunken edge surrounds the image,
      // widened by the unit's edge sizes, and only for images of at least 2×2.
      FillSolid(canvas, area, clBtnFace);
      if (iw >= 2 && ih >= 2) {
        const TRoradIrViewUnit& u = RoradIrViewUnit();
        DrawSunkenEdge(canvas, TRect{ir.Left - u.CxEdge, ir.Top - u.CyEdge, ir.Right + u.CxEdge, ir.Bottom + u.CyEdge});
      }
      break;
    case iebsCropShadow:
      FillSolid(canvas, area, color);
      if (larger) {
        // The right strip runs from ir.Right to five pixels past it, and down to three pixels
        // below the image. The bottom strip runs to four pixels past the right edge.
        DrawRightShadow(canvas, nullptr, ir.Right, ir.Top, ir.Right + 5, ir.Bottom + 3, 2);
        DrawBottomShadow(canvas, nullptr, ir.Left, ir.Bottom, ir.Right + 4, ir.Bottom + 5, 2);
      }
      break;
    case iebsGradient:
      GradientFillRect(area, canvas, color, true, gradientEndColor);
      break;
    case iebsSoftShadow:
      FillSolid(canvas, area, color);
      // The shadow is written straight into the 24-bit bitmap's pixels through a wrapper, so it is
      // only drawn when a bitmap is given.
      if (!designTime && bitmap && larger && bitmap->PixelFormat() == pf24bit) {
        TIEBitmap target;
        target.EncapsulateTBitmap(bitmap, false);
        DrawSoftShadowAround(&target, ir.Left, ir.Top, ir.Right, ir.Bottom);
      }
      break;
    case iebsPhotoLike: {
      // A fixed grey fill with a black outline one pixel outside the image. bsClear makes
      // Rectangle draw only the outline, and the chessboard fills just the image.
      FillSolid(canvas, area, 0xB0B0B0);
      TPen* pen = canvas->Pen();
      pen->SetStyle(psSolid);
      pen->SetMode(pmCopy);
      pen->SetWidth(1);
      pen->SetColor(clBlack);
      canvas->Brush()->SetStyle(bsClear);
      canvas->Rectangle(ir.Left - 1, ir.Top - 1, ir.Right + 1, ir.Bottom + 1);
      PaintChessboard(canvas, bitmap, chessboardBrushStyle, chessboardSize, ir, color);
      // The wallpaper is limited to the image size but still placed at areaOrigin.
      wallW = iw;
      wallH = ih;
      break;
    }
  }
  // Drawn last, so the wallpaper covers every style.
  PaintWallPaper(canvas, wallPaper, wallPaperStyle, areaOrigin, wallW, wallH);
}

void TRoradIrView::SetChessboardStyle(int32_t size, TBrushStyle brushStyle) {
  chessboardSize_ = size;
  chessboardBrushStyle_ = brushStyle;
  Update();
}

void TRoradIrView::SetWallPaper(const TPicture* picture) {
  // A null picture clears the wallpaper graphic.
  wallPaper_->SetGraphic(picture ? picture->Graphic() : nullptr);
  Update();
}

void TRoradIrView::PaintViewBackground(TCanvas* canvas) {
  if (!canvas) return;
  // An empty image rectangle and no bitmap mean image decorations are skipped and the chessboard
  // is painted by FillRect.
  PaintBackgroundStyle(false, canvas, nullptr, wallPaperStyle_, wallPaper_.get(), GradientEndColor,
                       chessboardBrushStyle_, chessboardSize_, TRect{0, 0, 0, 0}, width(), height(), TPoint{0, 0},
                       Background(), backgroundStyle_);
}

void TRoradIrView::DrawViewBackgroundInto(TIEBitmap* bitmap, TIELayer* firstLayer, const TRect* clip) {
  const int32_t bw = bitmap->Width(), bh = bitmap->Height();
  if (firstLayer) {
    // Nothing shows through an opaque picture that covers the whole frame.
    TIEBitmap* lb = firstLayer->Bitmap;
    const bool opaqueAlpha = !enableAlphaChannel_ || !lb->HasAlphaChannel() || lb->GetAlphaChannel()->Full();
    // The skip needs the first layer to start at or above-left of the origin, cover the bitmap, be
    // fully opaque (transparency 255), and have an alpha that is full or ignored.
    if (offsetX_ < 1 && offsetY_ < 1 && destWidth_ >= bw && destHeight_ >= bh && firstLayer->Transparency > 254 &&
        opaqueAlpha) {
      return;
    }
  }
  TCanvas* canvas = bitmap->GetCanvas();
  if (!canvas) return;
  // The clip is widened by one pixel on the right and bottom, so its right and bottom edges are
  // treated as inclusive.
  if (clip) canvas->SetClipRect(TRect{clip->Left, clip->Top, clip->Right + 1, clip->Bottom + 1});
  try {
    bool handled = false;
    // The handler can paint the background itself and set handled to skip the built-in style.
    if (OnDrawBackground) OnDrawBackground(static_cast<TComponent*>(this), canvas, TRect{0, 0, bw, bh}, handled);
    if (!handled) {
      // The image rectangle comes from the offset and the drawn size. Passing the bitmap allows
      // the chessboard's direct pixel path and the soft shadow.
      PaintBackgroundStyle(false, canvas, bitmap->GetVclBitmap(), wallPaperStyle_, wallPaper_.get(), GradientEndColor,
                           chessboardBrushStyle_, chessboardSize_,
                           TRect{offsetX_, offsetY_, offsetX_ + destWidth_, offsetY_ + destHeight_}, bw, bh,
                           TPoint{0, 0}, Background(), backgroundStyle_);
    }
  } catch (...) {
    // The clip is reset before rethrowing so the canvas is not left clipped, as it is on the
    // normal path.
    canvas->SetClipRegion(nullptr);
    throw;
  }
  canvas->SetClipRegion(nullptr);
}
