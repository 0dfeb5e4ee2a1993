// BlendPixel: the 38 ways a source colour combines with the destination colour.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Numbers.h"

namespace {

int32_t Clamp255(int32_t v) { return std::clamp(v, 0, 255); }

// One channel of operations 1..30; s is the source and d the destination channel.
int32_t BlendChannel(int32_t s, int32_t d, int32_t op) {
  // Channels are 0..255. For example, case 4 gives (255 * 255) >> 8 = 254, and case 12 with s = d
  // = 100 gives 255 - 55 = 200.
  switch (op) {
    case 1: return Clamp255(d + s);
    case 2: return std::abs(d - s);
    // The divisor is clamped to at least 1, so s = 0 leaves d unchanged instead of dividing by
    // zero.
    case 3: return Clamp255(d / std::clamp(s, 1, 255));
    case 4: return (s * d) >> 8;
    case 5: return d | s;
    case 6: return d & s;
    case 7: return d ^ s;
    case 8: return std::max(d, s);
    case 9: return std::min(d, s);
    case 10: return (d + s) >> 1;
    case 11: return 255 - (((255 - d) * (255 - s)) >> 8);
    case 12: return 255 - std::abs(255 - s - d);
    // The & 255 wraps the result into a byte. For example, s = d = 200 gives 400 - 312 = 88.
    case 13: return (d + s - s * d / 128) & 255;
    case 14: return d < 128 ? (s * d) >> 7 : 255 - (((255 - d) * (255 - s)) >> 7);
    case 15: return s < 128 ? (s * d) >> 7 : 255 - (((255 - d) * (255 - s)) >> 7);
    case 16: {
      const double a = s / 255.0, b = d / 255.0;
      const double v = a < 0.5 ? b * b * (1 - 2 * a) + 2 * a * b : std::sqrt(b) * (2 * a - 1) + 2 * b * (1 - a);
      // The formula runs on 0..1 fractions, and the scaled result is truncated and clamped to
      // 0..255.
      return static_cast<int32_t>(std::clamp<int64_t>(Trunc(v * 255.0), 0, 255));
    }
    case 17: {
      const int32_t m = (s * d) >> 8, q = ((255 - d) * (255 - s)) >> 8;
      return m + (((255 - q - m) * d) >> 8);
    }
    // Cases 18 to 27 test their divisor first, so 255 - s, 255 - d, s or d is never 0 when divided
    // by. In cases 22 and 23 the second branch needs s + d >= 256, which keeps that divisor at
    // least 1.
    case 18: return s == 255 ? 255 : std::min(255, d * 256 / (255 - s));
    case 19: return s == 0 ? 0 : std::max(0, 255 - (255 - d) * 256 / s);
    case 20: return d == 255 ? 255 : std::min(255, s * 256 / (255 - d));
    case 21: return d == 0 ? 0 : std::max(0, 255 - (255 - s) * 256 / d);
    case 22:
      if (s + d < 256) return s == 255 ? 255 : std::min(255, d * 128 / (255 - s));
      return std::max(0, 255 - (255 - s) * 128 / d);
    case 23:
      if (s + d < 256) return d == 255 ? 255 : std::min(255, s * 128 / (255 - d));
      return std::max(0, 255 - (255 - d) * 128 / s);
    case 24: return s == 255 ? 255 : std::min(255, d * d / (255 - s));
    case 25: return d == 255 ? 255 : std::min(255, s * s / (255 - d));
    case 26: return s == 0 ? 0 : std::max(0, 255 - (255 - d) * (255 - d) / s);
    case 27: return d == 0 ? 0 : std::max(0, 255 - (255 - s) * (255 - s) / d);
    case 28: return Clamp255(d + s - 256);
    // CosineTable is indexed by the channel values 0..255, and the sum is capped at 255.
    case 29: return std::min(255, CosineTable[s] + CosineTable[d]);
    case 30: return Clamp255(d + 2 * s - 256);
    default: return d;
  }
}

int32_t Packed(const TIEColorTriple& c) { return (c.r << 16) | (c.g << 8) | c.b; }

}  // namespace

// Operation 0 copies the source, and 31 to 33 copy only its red, green or blue. Operations 34 to
// 37 mix HSL parts: 34 takes the source hue, 35 its saturation, 36 its hue and saturation, and 37
// its hue and lightness.
void BlendPixel(const TIEColorTriple& source, TIEColorTriple& destination, int32_t operation) {
  TIEColorTriple& d = destination;
  switch (operation) {
    case 0: d = source; return;
    case 31: d.r = source.r; return;
    case 32: d.g = source.g; return;
    case 33: d.b = source.b; return;
    case 34: case 35: case 36: case 37: {
      double hs, ss, ls, hd, sd, ld;
      RGBToHSL(Packed(source), hs, ss, ls);
      RGBToHSL(Packed(d), hd, sd, ld);
      switch (operation) {
        case 34: d = HSLToTriple(hs, sd, ld); break;
        case 35: d = HSLToTriple(hd, ss, ld); break;
        case 36: d = HSLToTriple(hs, ss, ld); break;
        default: d = HSLToTriple(hs, sd, ls); break;
      }
      return;
    }
    default:
      // Operations above 37 or below 0 leave the destination unchanged. Operations 1 to 30 apply
      // per channel.
      if (operation < 1 || operation > 30) return;
      d.b = static_cast<uint8_t>(BlendChannel(source.b, d.b, operation));
      d.g = static_cast<uint8_t>(BlendChannel(source.g, d.g, operation));
      d.r = static_cast<uint8_t>(BlendChannel(source.r, d.r, operation));
  }
}
