// Plane geometry, font styles, identifiers, two-colour frames and painted backgrounds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/iegdiplus.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Truncates toward zero and saturates at the int32 ends; a NaN fails the first test and yields
// INT32_MIN.
int32_t TruncInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

// Grows the rectangle in place, one edge per axis, and returns a copy of the result.
TRect ExtendRect(TRect& rect, int32_t x, int32_t y) {
  rect.Left = std::min(rect.Left, x);
  rect.Right = std::max(rect.Right, x);
  rect.Top = std::min(rect.Top, y);
  rect.Bottom = std::max(rect.Bottom, y);
  return rect;
}

double IEArcCos(double x) {
  // The exact endpoints skip the square root, whose rounding would otherwise leave tiny nonzero
  // angles; callers keep x within -1..1, where the root is defined.
  if (x == 1) return 0;
  if (x == -1) return kPi;
  return std::atan2(std::sqrt(1 - x * x), x);
}

double VectorAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  // u runs from point 1 to point 2 and v from point 2 to point 3, in double so that extreme
  // coordinates cannot overflow.
  const double ux = double(x2) - x1, uy = double(y2) - y1;
  const double vx = double(x3) - x2, vy = double(y3) - y2;
  const double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
  if (lu == 0 || lv == 0) return 0;
  const double c = (ux * vx + uy * vy) / (lu * lv);
  // A cosine pushed past ±1 by rounding returns 0 here rather than reaching IEArcCos.
  if (std::fabs(c) > 1) return 0;
  return IEArcCos(c);
}

double LineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Angles turn counter-clockwise as seen on screen, so with y down straight up is pi/2.
  if (x1 == x2) {
    if (y2 < y1) return kPi / 2;
    if (y1 < y2) return 3 * kPi / 2;
    return 0;
  }
  if (y1 == y2) return x2 < x1 ? kPi : 0;
  // Each diagonal case measures against a horizontal leg: (0,0)->(1,-1) gives pi -
  // VectorAngle(1,-1, 0,0, 1,0) = pi - 3pi/4 = pi/4.
  if (x1 < x2 && y2 < y1) return kPi - VectorAngle(x2, y2, x1, y1, x2, y1);
  if (x1 < x2 && y1 < y2) return VectorAngle(x2, y1, x1, y1, x2, y2) + kPi;
  if (x2 < x1 && y2 < y1) return VectorAngle(x2, y1, x1, y1, x2, y2);
  return 2 * kPi - VectorAngle(x2, y1, x1, y1, x2, y2);
}

// The sign of a cross product, with collinear points sorted by position. With point 1 at (0,0) and
// point 2 at (2,0): (1,1) gives 1; on the line, (-1,0) behind point 1 gives -1, (3,0) beyond point
// 2 gives 1, and (1,0) between them gives 0.
int32_t TurnDirection(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  // 64-bit products: coordinates span the whole 32-bit range.
  const int64_t ux = int64_t(x2) - x1, uy = int64_t(y2) - y1;
  const int64_t vx = int64_t(x3) - x1, vy = int64_t(y3) - y1;
  // Products in double: the differences reach 2^32, so an int64 product could overflow.
  const double a = double(uy) * double(vx), b = double(ux) * double(vy);
  if (a < b) return 1;
  if (b < a) return -1;
  if (double(ux) * double(vx) < 0 || double(uy) * double(vy) < 0) return -1;
  const double lu = double(ux) * ux + double(uy) * uy, lv = double(vx) * vx + double(vy) * vy;
  return lu < lv ? 1 : 0;
}

double ThreePointAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  const auto dist = [](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const double d = std::hypot(double(bx) - ax, double(by) - ay);
    // A zero side becomes 1 so that the cosine below never divides by zero.
    return d == 0 ? 1.0 : d;
  };
  const double a = dist(x1, y1, x2, y2), b = dist(x2, y2, x3, y3), c = dist(x1, y1, x3, y3);
  // Law of cosines at point 2, with the clamp absorbing rounding. For (1,0),(0,0),(0,1): a = b =
  // 1, c = sqrt 2, cosine 0, angle pi/2; TurnDirection gives -1 there, so the result is 3pi/2.
  double angle = IEArcCos(std::clamp((a * a + b * b - c * c) / (2 * a * b), -1.0, 1.0));
  if (TurnDirection(x1, y1, x2, y2, x3, y3) == -1) angle = 2 * kPi - angle;
  return angle;
}

void FitSizeKeepAspect(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
                       int32_t& newWidth, int32_t& newHeight) {
  // A zero side leaves both outputs untouched. The factor may exceed 1, so small sizes grow:
  // 400x200 into 100x100 gives f = min(0.5, 0.25) = 0.25 and 100x50.
  if (width == 0 || height == 0) return;
  const double f = std::min(double(maxHeight) / height, double(maxWidth) / width);
  newWidth = std::max(1, TruncInt(width * f));
  newHeight = std::max(1, TruncInt(height * f));
}

TFontStyles LogFontToFontStyles(const TLogFont& font) {
  TFontStyles styles;
  // 700 is the bold weight; 600 stays regular.
  if (font.lfWeight >= 700) styles.Include(fsBold);
  if (font.lfItalic) styles.Include(fsItalic);
  if (font.lfUnderline) styles.Include(fsUnderline);
  if (font.lfStrikeOut) styles.Include(fsStrikeOut);
  return styles;
}

bool SameGUID(const uint8_t a[16], const uint8_t b[16]) { return std::memcmp(a, b, 16) == 0; }

void Draw3DFrame(TCanvas* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor topLeft,
                 TColor bottomRight) {
  TPen* pen = canvas->Pen();
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  pen->SetColor(topLeft);
  // Both lines start at (x1,y2), so the two colours meet at the bottom-left and top-right corners.
  canvas->MoveTo(x1, y2);
  canvas->LineTo(x1, y1);
  canvas->LineTo(x2, y1);
  pen->SetColor(bottomRight);
  canvas->MoveTo(x1, y2);
  canvas->LineTo(x2, y2);
  canvas->LineTo(x2, y1);
}

void Draw3DFrameGdiPlus(TIECanvas* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor topLeft,
                        TColor bottomRight) {
  TIEPen* pen = canvas->Pen();
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  pen->SetColor(topLeft);
  canvas->MoveTo(x1, y2);
  canvas->LineTo(x1, y1);
  canvas->LineTo(x2, y1);
  pen->SetColor(bottomRight);
  canvas->MoveTo(x1, y2);
  canvas->LineTo(x2, y2);
  canvas->LineTo(x2, y1);
}

void GaussianCurve(int32_t n, double low, double high, double k, std::vector<double>& out) {
  out.assign(std::max(n, 0), 0.0);
  if (n <= 0) return;
  double peak = 0;
  for (int32_t i = 0; i < n; ++i) {
    // t runs from -1 up to 1 - 2/n, so t = 0 falls at i = n/2 for even n.
    const double t = 2.0 * i / n - 1;
    out[i] = std::exp(-0.5 * k * k * t * t) / (k * std::sqrt(2 * kPi));
    peak = std::max(peak, out[i]);
  }
  // The factor 1/(k sqrt(2pi)) cancels here and the peak maps to high. With n 4, k 0.5, 130..255:
  // t = -1, -0.5, 0, 0.5 give 240.3, 251.1, 255, 251.1.
  for (double& v : out) v = v / peak * (high - low) + low;
}

void PaintStripedBackground(TBitmap* bitmap, int32_t width, int32_t height) {
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(width, height);
  std::vector<double> curve;
  GaussianCurve(4, 130, 255, 0.5, curve);
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    // The same value in every byte makes each pixel that grey; rows repeat every four.
    std::memset(bitmap->ScanLine(y), TruncInt(curve[y % 4]), size_t(bitmap->Width()) * 3);
  }
}

void PaintBrushedBackground(TBitmap* bitmap, int32_t width, int32_t height, uint32_t seed) {
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(width, height);
  // An empty width would leave the curve without samples and make random ask for the range 0..-1.
  if (bitmap->Width() <= 0) return;
  std::vector<double> curve;
  GaussianCurve(bitmap->Width(), 160, 208, 3, curve);
  // A given seed repeats the picture under one standard library; distribution results may differ
  // between libraries.
  std::mt19937 generator(seed);
  const auto random = [&generator](int32_t n) {
    return std::uniform_int_distribution<int32_t>(0, n - 1)(generator);
  };
  // offset carries across rows and only counter restarts, so a shade run can continue onto the
  // next row.
  int32_t offset = 0;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    uint8_t* row = bitmap->ScanLine(y);
    int32_t counter = 0;
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const auto grey = uint8_t(std::clamp(TruncInt(curve[x]) + offset, 0, 255));
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey;
      ++counter;
      // A run lasts more than 100 pixels before it can end, and always ends once counter passes
      // width + 99; a new offset 0..10 then starts.
      if (random(bitmap->Width()) + 100 < counter) {
        offset = random(11);
        counter = 0;
      }
    }
  }
}
