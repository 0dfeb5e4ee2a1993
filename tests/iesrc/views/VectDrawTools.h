#pragma once
// Drawing vector objects into plain pictures for the drawing tests: the three ways of drawing,
// pixel access and small object builders.
#include <cstdlib>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/ievect.h"

namespace vectdrawtest {

// The three ways of drawing: GDI+ active (normal mode, smoothing), GDI+ off with antialiasing
// asked (supersampled through the work layer, F = 2), GDI+ off without it (plain canvas, F = 1).
enum class Mode { Painter, Supersampled, Plain };
inline const char* ModeName(Mode m) {
  return m == Mode::Painter ? "painter" : m == Mode::Supersampled ? "supersampled" : "plain";
}

struct GdiSwitch {
  explicit GdiSwitch(Mode m) : saved(GdiPlusEnabled) { GdiPlusEnabled = m == Mode::Painter; }
  ~GdiSwitch() { GdiPlusEnabled = saved; }
  bool saved;
};

struct Rgb {
  int r, g, b;
};

inline Rgb At(TIEBitmap& b, int x, int y) {
  const TIEColorTriple c = b.GetPixel24(x, y);
  return Rgb{c.r, c.g, c.b};
}

inline void FillColor(TIEBitmap& b, int w, int h, Rgb c) {
  b.SetLocation(ieTBitmap);
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel24(x, y, TIEColorTriple{uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)});
}

inline TVectObject Shape(uint8_t kind, int x1, int y1, int x2, int y2) {
  TVectObject o;
  o.Kind = kind;
  o.X1 = x1, o.Y1 = y1, o.X2 = x2, o.Y2 = y2;
  return o;
}

inline void Draw(TRoradIrVect& v, TIEBitmap& b, Mode m) {
  GdiSwitch gdi(m);
  v.DrawObjectsToBitmap(&b, m != Mode::Plain);
}

inline bool Same(Rgb a, Rgb b, int tol = 0) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

constexpr Rgb kWhite{255, 255, 255}, kBlue{0, 0, 255}, kRed{255, 0, 0}, kBlack{0, 0, 0};

}  // namespace vectdrawtest
