#pragma once
// Drawing one vector object of a text kind onto a plain bitmap, and the text the canvas alone
// draws, for comparing placements.
#include <cstring>
#include <memory>
#include <string>

#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/ievect.h"

namespace vect_text_test {

constexpr TColor kWhite = 0xFFFFFF;

// A view whose in-place editing can be pretended.
struct Vect : TRoradIrVect {
  void Edit(int32_t handle) { editedObject_ = handle; }
};

inline TVectFont MakeFont(int32_t height, int32_t escapement = 0) {
  TVectFont f{};
  const int32_t weight = 400;
  std::memcpy(&f[kVectFontHeight], &height, 4);
  std::memcpy(&f[8], &escapement, 4);
  std::memcpy(&f[kVectFontWeight], &weight, 4);
  std::memcpy(&f[kVectFontFace], "Arial", 5);
  return f;
}

// A white picture with the drawing state of an unzoomed drawing with factor F.
struct Sheet {
  TBitmap target;
  std::unique_ptr<TIECanvas> canvas;
  TRoradIrVect::TVectDrawState s;
  Sheet(int w, int h, bool gdi = false) : target(w, h, pf24bit) {
    canvas = std::make_unique<TIECanvas>(target.Canvas(), gdi, false);
    s.Canvas = canvas.get();
    s.Target = &target;
    s.Zoomed = false;
  }
  void Place(const TVectObject& o, int32_t f = 1) {
    s.F = f;
    s.Zx = s.Zy = f;
    s.X1 = o.X1 * f, s.Y1 = o.Y1 * f, s.X2 = o.X2 * f, s.Y2 = o.Y2 * f;
    s.X2e = (o.X2 + 1) * f, s.Y2e = (o.Y2 + 1) * f;
    s.PenWidth = o.PenWidth;
    canvas->Pen()->SetColor(o.PenColor);
    canvas->Pen()->SetStyle(static_cast<TPenStyle>(o.PenStyle));
    canvas->Pen()->SetWidth(static_cast<float>(o.PenWidth));
    canvas->Brush()->SetColor(o.BrushColor);
    canvas->Brush()->SetStyle(static_cast<TBrushStyle>(o.BrushStyle));
  }
  bool Ink(int x, int y) { return target.PixelColor(x, y) != kWhite; }
  // Box of the changed pixels inside r (Right, Bottom exclusive); empty when none.
  TRect InkBox(TRect r = Rect(0, 0, 1 << 20, 1 << 20)) {
    TRect box{1 << 20, 1 << 20, -1, -1};
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, target.Height()); ++y) {
      for (int x = std::max(r.Left, 0); x < std::min(r.Right, target.Width()); ++x) {
        if (!Ink(x, y)) continue;
        box = Rect(std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1));
      }
    }
    return box.Right < 0 ? Rect(0, 0, 0, 0) : box;
  }
  int InkCount() { return InkCount(Rect(0, 0, target.Width(), target.Height())); }
  int InkCount(const TRect& r) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y) {
      for (int x = r.Left; x < r.Right; ++x) n += Ink(x, y);
    }
    return n;
  }
};

// The text as the canvas alone draws it with the top-left of its cell at (x, y).
struct Reference {
  TBitmap b;
  int w = 0, h = 0;
  Reference(int width, int height, const TFont& font, int x, int y, const std::string& text) : b(width, height, pf24bit) {
    TCanvas* c = b.Canvas();
    c->Font()->Assign(font);
    c->Brush()->SetStyle(bsClear);
    w = c->TextWidth(text);
    h = c->TextHeight(text);
    c->TextOut(x, y, text);
  }
  // Pixels of r that differ from `other`.
  int Differences(TBitmap& other, const TRect& r) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y) {
      for (int x = r.Left; x < r.Right; ++x) n += b.PixelColor(x, y) != other.PixelColor(x, y);
    }
    return n;
  }
};

inline TFont MeasureFont(int points) {
  TFont f;
  f.SetName("Arial");
  f.SetSize(points);
  f.SetColor(0);
  return f;
}

}  // namespace vect_text_test
