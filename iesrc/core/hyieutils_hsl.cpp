// Hue, saturation and lightness of colours, for the blend operations that mix them.
#include <algorithm>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Numbers.h"

namespace {

double FloatMin(double a, double b) { return a < b ? a : b; }
double FloatMax(double a, double b) { return a > b ? a : b; }

}  // namespace

void RGBToHSL(int32_t color, double& hue, double& saturation, double& lightness) {
  // Red sits in bits 16..23, green in 8..15, blue in 0..7, each scaled to 0..1.
  const double r = ((color >> 16) & 255) / 255.0;
  const double g = ((color >> 8) & 255) / 255.0;
  const double b = (color & 255) / 255.0;
  const double max = FloatMax(FloatMax(r, g), b), min = FloatMin(FloatMin(r, g), b);
  lightness = (max + min) / 2;
  if (max == min) {
    saturation = 0;
    hue = 0;
    return;
  }
  const double d = max - min;
  saturation = lightness < 0.5 ? d / (max + min) : d / (2 - max - min);
  // A tie between red and green as largest takes this branch. Hue is counted in sixths: pure blue
  // 0x0000FF gives 4, so 4/6.
  if (max == r) {
    hue = (g - b) / d;
  } else if (max != g) {
    hue = 4 + (r - g) / d;
  } else {
    hue = 2 + (b - r) / d;
  }
  hue /= 6;
  // Red largest with blue above green gives a negative sixth, wrapped into 0..1 here.
  if (hue < 0) hue += 1;
}

namespace {

uint8_t ByteClamp(int32_t v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(v);
}

// One shift is enough: for hue within -1..2, h lies in 0..1 and h ± 1/3 in -1/3..4/3.
double WrapOnce(double t) {
  if (t < 0) return t + 1;
  if (t > 1) return t - 1;
  return t;
}

double HueToChannel(double p, double q, double t) {
  t = WrapOnce(t);
  // Rises from p to q over the first sixth, holds q to one half, falls back by two thirds, then
  // holds p.
  if (6 * t < 1) return p + (q - p) * 6 * t;
  if (2 * t < 1) return q;
  if (3 * t < 2) return p + (q - p) * (2.0 / 3.0 - t) * 6;
  return p;
}

uint8_t ToByte(double v) {
  const int64_t r = Round(v * 255);
  // The clamp to -1..256 keeps the int32 narrowing in range before ByteClamp.
  return ByteClamp(static_cast<int32_t>(std::clamp<int64_t>(r, -1, 256)));
}

}  // namespace

TIEColorTriple HSLToTriple(double hue, double saturation, double lightness) {
  const double h = WrapOnce(hue);
  const double s = saturation < 0 ? 0 : (saturation > 1 ? 1 : saturation);
  const double l = lightness < 0 ? 0 : (lightness > 1 ? 1 : lightness);
  if (s == 0) {
    const uint8_t v = ToByte(l);
    return TIEColorTriple{v, v, v};
  }
  // q and p are the channels' top and bottom. Hue 0, saturation 1, lightness 0.5 give q 1, p 0 and
  // members 0, 0, 255: only the last, taken at h + 1/3, is on the plateau.
  const double q = l > 0.5 ? l + s - l * s : l * (1 + s);
  const double p = 2 * l - q;
  return TIEColorTriple{ToByte(HueToChannel(p, q, h - 1.0 / 3.0)), ToByte(HueToChannel(p, q, h)),
                        ToByte(HueToChannel(p, q, h + 1.0 / 3.0))};
}
