// Shadows right of and below a strip, and the hint box of the views.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_geometry.h"
#include "iesrc/core/iegdiplus.h"
#include "platform/rtl/Numbers.h"

namespace {

// Where a shadow's pixels go: the 24-bit bitmap where it has them, else the canvas (which clips).
// Loops are cut to the larger of the two pictures, so a strip far outside costs nothing.
class TShadowTarget {
 public:
  // The bitmap is used only when it is non-empty and ie24RGB; otherwise every pixel goes through
  // the canvas. The loop bounds are the larger of the two sizes, and a canvas without a bitmap
  // counts as 0 by 0.
  TShadowTarget(TCanvas* canvas, TIEBitmap* bitmap) : canvas_(canvas) {
    if (bitmap && !bitmap->IsEmpty() && bitmap->PixelFormat() == ie24RGB) {
      bitmap_ = bitmap;
      bw_ = bitmap->Width();
      bh_ = bitmap->Height();
    }
    const int64_t cw = canvas && canvas->Bitmap() ? canvas->Bitmap()->Width() : 0;
    const int64_t ch = canvas && canvas->Bitmap() ? canvas->Bitmap()->Height() : 0;
    width_ = std::max(bw_, cw);
    height_ = std::max(bh_, ch);
  }
  int64_t Width() const { return width_; }
  int64_t Height() const { return height_; }

  // Each channel times the factor, truncated.
  void Darken(int64_t x, int64_t y, double factor) {
    // Pixels outside the bitmap fall through to the canvas: they are read with Pixels and written
    // back scaled.
    if (uint8_t* p = InBitmap(x, y)) {
      for (int c = 0; c < 3; ++c) p[c] = Scale(p[c], factor);
    } else if (canvas_) {
      const TColor color = canvas_->Pixels(static_cast<int>(x), static_cast<int>(y));
      canvas_->SetPixels(static_cast<int>(x), static_cast<int>(y),
                         RGB(Scale(GetRValue(color), factor), Scale(GetGValue(color), factor),
                             Scale(GetBValue(color), factor)));
    }
  }
  void SetGrey(int64_t x, int64_t y, uint8_t v) {
    if (uint8_t* p = InBitmap(x, y)) {
      p[0] = p[1] = p[2] = v;
    } else if (canvas_) {
      canvas_->SetPixels(static_cast<int>(x), static_cast<int>(y), RGB(v, v, v));
    }
  }

 private:
  static uint8_t Scale(uint8_t c, double factor) {
    // The truncated product is clamped to a byte: c 200 with factor 0.5 gives 100.
    return static_cast<uint8_t>(std::clamp<int64_t>(Trunc(c * factor), 0, 255));
  }
  uint8_t* InBitmap(int64_t x, int64_t y) {
    if (!bitmap_ || x < 0 || y < 0 || x >= bw_ || y >= bh_) return nullptr;
    // Three bytes per pixel, counted from the start of row y.
    return static_cast<uint8_t*>(bitmap_->GetScanLine(static_cast<int32_t>(y))) + 3 * x;
  }

  TCanvas* canvas_;
  TIEBitmap* bitmap_ = nullptr;
  int64_t bw_ = 0, bh_ = 0, width_ = 0, height_ = 0;
};

// exp(t) / e * 255, truncated into a byte.
uint8_t RampValue(double t) {
  // t = 1 gives 255, t = 0 gives 93 (255 / e, truncated) and t = -2 gives 12 (255 / e cubed).
  // Values above 1 are clamped to 255.
  return static_cast<uint8_t>(std::clamp<int64_t>(Trunc(std::exp(t) / std::numbers::e * 255), 0, 255));
}

// The soft shadow's factor at distance d (in thirds of the strip) from its far edge.
double SoftFactor(double d, double sigma) {
  const double q = d / sigma;
  // With sigma a third of the strip, a d equal to the whole strip gives q = 3 and a factor of
  // exp(-1.6), about 0.20, the darkest. A d of 0 gives exp(-0.1), about 0.90. The sign of d does
  // not matter.
  return std::exp(-0.1 - q * q / 6);
}

// The grey ramp of kind 3 in strip coordinates: `across` runs over the strip's length (0..len),
// `along` over its thickness (start..thick); put(across, along, grey). The start grows by one for
// every offset beyond len - thick + 1, which cuts the far corner diagonally.
template <typename Put>
void GreyRamp(int64_t len, int64_t thick, int64_t acrossLo, int64_t acrossHi, int64_t alongLo, int64_t alongHi,
              Put put) {
  // Example: len 10 and thick 4 give growFrom 7, so offsets 8, 9 and 10 start at 1, 2 and 3. When
  // thick exceeds len + 2, the clamp at -1 makes every offset i start at i + 1.
  const int64_t growFrom = std::max<int64_t>(len - thick + 1, -1);
  // Both loops are inclusive, covering offsets 0..len and thickness 0..thick, cut to the bounds
  // the caller passes for the target.
  for (int64_t i = std::max<int64_t>(acrossLo, 0); i <= std::min(acrossHi, len); ++i) {
    // Offset 0 gives t = 1 (255) and offset len gives t = -2 (12), so this ramp darkens along the
    // strip.
    const uint8_t v = RampValue(static_cast<double>(len - 3 * i) / static_cast<double>(len));
    const int64_t start = std::max<int64_t>(i - growFrom, 0);
    for (int64_t j = std::max(start, alongLo); j <= std::min(thick, alongHi); ++j) {
      // The lighter of the two ramps wins, so j = thick always gives 255.
      put(i, j, std::max(v, RampValue(static_cast<double>(j) / static_cast<double>(thick))));
    }
  }
}

}  // namespace

void DrawRightShadow(TCanvas* canvas, TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t kind) {
  // The extents are computed in 64 bits; an inverted or empty strip draws nothing.
  const int64_t w = int64_t{x2} - x1 + 1, h = int64_t{y2} - y1 + 1;
  if (w <= 0 || h <= 0) return;
  if (kind == 1) {
    if (!canvas) return;
    // Kind 1 fills with the canvas's current brush, starting w rows below the top of the strip.
    canvas->FillRect(Rect(x1, SaturatingCast<int32_t>(y1 + w), x2, SaturatingCast<int32_t>(int64_t{y2} + 1)));
    return;
  }
  TShadowTarget target(canvas, bitmap);
  if (kind == 2) {
    const double sigma = static_cast<double>(w) / 3;
    // Column offset f runs over the strip's width; fLo and fHi keep it inside the target.
    const int64_t fLo = std::max<int64_t>(0, -int64_t{x1}), fHi = std::min(w - 1, target.Width() - 1 - x1);
    for (int64_t f = fLo; f <= fHi; ++f) {
      // The distance is w - f, so the column at x1 gets about 0.20 and the columns near x2
      // approach exp(-0.1) on wide strips.
      const double factor = SoftFactor(static_cast<double>(w - f), sigma);
      const int64_t rowLo = std::max<int64_t>(y1 + w, 0);
      // The lower end moves down one row per column, which slants the shadow's bottom: with w 4,
      // column 0 ends at y2 - 1 and column 3 at y2 + 2.
      const int64_t rowHi = std::min<int64_t>(y2 + f - w + 3, target.Height() - 1);
      for (int64_t row = rowLo; row <= rowHi; ++row) target.Darken(x1 + f, row, factor);
    }
  } else if (kind == 3) {
    // Kind 3 runs the ramp along the strip's height and across its width. Any kind other than 1, 2
    // or 3 draws nothing.
    GreyRamp(h, w, -int64_t{y1}, target.Height() - 1 - y1, -int64_t{x1}, target.Width() - 1 - x1,
             [&](int64_t i, int64_t j, uint8_t grey) { target.SetGrey(x1 + j, y1 + i, grey); });
  }
}

void DrawBottomShadow(TCanvas* canvas, TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t kind) {
  const int64_t w = int64_t{x2} - x1 + 1, h = int64_t{y2} - y1 + 1;
  if (w <= 0 || h <= 0) return;
  if (kind == 1) {
    if (!canvas) return;
    // This mirrors the right shadow: the fill starts h columns right of x1.
    canvas->FillRect(Rect(SaturatingCast<int32_t>(x1 + h), y1, SaturatingCast<int32_t>(int64_t{x2} + 1), y2));
    return;
  }
  TShadowTarget target(canvas, bitmap);
  if (kind == 2) {
    const double sigma = static_cast<double>(h) / 3;
    const int64_t fLo = std::max<int64_t>(0, -int64_t{y1}), fHi = std::min(h - 1, target.Height() - 1 - y1);
    for (int64_t f = fLo; f <= fHi; ++f) {
      // f - h is negative but is squared in SoftFactor, so row y1 gets about 0.20 and the rows
      // near y2 are the lightest.
      const double factor = SoftFactor(static_cast<double>(f - h), sigma);
      const int64_t colLo = std::max<int64_t>(x1 + h, 0);
      // The right end moves one column per row and ends at x2 - h + 1 on the first row.
      const int64_t colHi = std::min<int64_t>(x2 + f - h + 1, target.Width() - 1);
      for (int64_t col = colLo; col <= colHi; ++col) target.Darken(col, y1 + f, factor);
    }
  } else if (kind == 3) {
    GreyRamp(w, h, -int64_t{x1}, target.Width() - 1 - x1, -int64_t{y1}, target.Height() - 1 - y1,
             [&](int64_t i, int64_t j, uint8_t grey) { target.SetGrey(x1 + i, y1 + j, grey); });
  }
}

void DrawHintBox(TCanvas* canvas, int32_t& x, int32_t& y, const std::string& text, const TFont* font,
                 const TBrush* brush, TBitmap* saved, int32_t areaWidth, int32_t areaHeight, TColor colorA,
                 TColor colorB) {
  if (!canvas) return;
  if (font) canvas->Font()->Assign(*font);
  if (brush) canvas->Brush()->Assign(*brush);
  // Font and brush are assigned before measuring, so the box fits the given font. The 12 pixels
  // cover the 6-pixel offset plus the frame and margin.
  const int32_t w = canvas->TextWidth(text) + 12, h = canvas->TextHeight(text) + 12;
  // The lower bound first: a box wider than the area ends up left of it rather than cut on the right.
  x = SaturatingCast<int32_t>(std::min<int64_t>(std::max(x, 0), int64_t{areaWidth} - w - 1));
  y = SaturatingCast<int32_t>(std::min<int64_t>(std::max(y, 0), int64_t{areaHeight} - h - 1));
  // saved receives the w by h area under the box before anything is drawn, so the caller can put
  // it back.
  if (saved) {
    saved->SetPixelFormat(pf24bit);
    saved->SetSize(w, h);
    saved->Canvas()->CopyRect(Rect(0, 0, w, h), canvas, Rect(x, y, x + w, y + h));
  }
  // The box sits 6 pixels right of and below x, y, and the text starts 3 pixels inside the frame.
  canvas->FillRect(Rect(x + 6, y + 6, x + w, y + h));
  Draw3DFrame(canvas, x + 6, y + 6, x + w - 1, y + h - 1, colorA, colorB);
  canvas->TextOut(x + 9, y + 9, text);
}

void DrawHintBoxGdiPlus(TCanvas* canvas, int32_t& x, int32_t& y, const std::string& text,
                        const std::string& secondText) {
  if (!canvas) return;
  TIECanvas ie(canvas);
  TFont* font = ie.Font();
  font->SetName("Arial");
  font->SetSize(9);
  font->SetColor(clBlack);
  TIEBrush* brush = ie.Brush();
  brush->SetColor(TColor(0x60FFFF));
  brush->SetTransparency(128);
  brush->SetStyle(bsSolid);
  // The width fits the wider of the two texts, while the height is that of text alone.
  const int32_t w = std::max(ie.TextWidth(text), ie.TextWidth(secondText)) + 12;
  const int32_t h = ie.TextHeight(text) + 12;
  // Here the position is only clamped at 0; there is no area bound.
  x = std::max(x, 0);
  y = std::max(y, 0);
  ie.FillRect(Rect(x + 6, y + 6, x + w, y + h));
  Draw3DFrameGdiPlus(&ie, x + 6, y + 6, x + w - 1, y + h - 1, TColor(0xFFFFFF), TColor(0x808080));
  // A clear brush draws the text without filling its background.
  brush->SetStyle(bsClear);
  ie.TextOut(x + 9, y + 9, text);
}
