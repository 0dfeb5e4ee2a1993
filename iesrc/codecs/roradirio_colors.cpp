// Colour rows: CMYK pixels through an optional CMYK profile, and the row converter that the
// codecs reach through ConvertPixelRowProc.
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "iesrc/codecs/roradirio_colors.h"
#include "iesrc/codecs/roradirio_params.h"
#include "iesrc/proc/roradirproc.h"

// Codecs call through this pointer, so it can be swapped for another converter; it starts at
// ConvertPixelRow.
TIEConvertPixelRowProc ConvertPixelRowProc = ConvertPixelRow;
bool EnableICC = false;

namespace {

// The profile that describes the image's pixels: its own when usable, else the default one.
TIEICC* ImageProfile(TIOParamsVals& params) {
  // Uses the input profile when it is valid or when no default profile exists; in the second case
  // an invalid input profile comes back and ConvertByProfile then declines.
  if (params.GetInputICC()->IsValid() || !params.HasDefaultICC()) return params.GetInputICC();
  return params.GetDefaultICC();
}

// Returns false, leaving the row to the formulas, when the image profile is invalid, has already
// been applied, or the output profile is invalid; otherwise the result of Transform decides.
bool ConvertByProfile(void* source, int32_t sourceLayout, void* destination, TIOParamsVals& params,
                      int32_t count, int32_t destinationLayout) {
  TIEICC* profile = ImageProfile(params);
  // The output holder, like the others, comes into being with its first use (as sRGB).
  if (!profile->IsValid() || profile->Applied() || !params.GetOutputICC()->IsValid()) return false;
  return profile->Transform(params.GetOutputICC(), sourceLayout, count, destination, source, 0, 0,
                            destinationLayout);
}

}  // namespace

void ConvertPixelRow(void* source, int32_t sourceLayout, void* destination, TIOParamsVals* params,
                     int32_t count, int32_t destinationLayout) {
  if (EnableICC && params &&
      ConvertByProfile(source, sourceLayout, destination, *params, count, destinationLayout)) {
    return;
  }
  auto* s = static_cast<uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  const auto put = [&d](int32_t x, TIEColorTriple c) {
    d[3 * x] = c.b;
    d[3 * x + 1] = c.g;
    d[3 * x + 2] = c.r;
  };
  // A layout 1 source is the only one converted into layouts other than 1.
  if (sourceLayout == 1) {
    for (int32_t x = 0; x < count; ++x) {
      const uint8_t* p = s + 3 * x;
      const TIEColorTriple c{p[0], p[1], p[2]};
      switch (destinationLayout) {
        case 1: put(x, c); break;
        case 2: RGBToCMYK(c, d + 4 * x); break;
        // The colour is packed as one integer with red in bits 16 to 23, green in 8 to 15 and blue
        // in 0 to 7; r=255, g=128, b=0 gives 0xFF8000.
        case 4: RGBToCIELab((int32_t{c.r} << 16) | (int32_t{c.g} << 8) | c.b, d + 3 * x); break;
        case 5:
          d[x] = static_cast<uint8_t>((c.r * GrayWeightRed + c.g * GrayWeightGreen + c.b * GrayWeightBlue) / 100);
          break;
        // An unsupported destination stops the row at once, leaving its remaining pixels
        // unwritten.
        default: return;
      }
    }
    return;
  }
  // Every other source converts only into layout 1; for any other destination nothing is written.
  if (destinationLayout != 1) return;
  switch (sourceLayout) {
    case 0: CopySwapRB(d, s, count); break;
    case 2:
      for (int32_t x = 0; x < count; ++x) put(x, CMYKToRGB(s + 4 * x));
      break;
    case 3:
      for (int32_t x = 0; x < count; ++x) {
        uint8_t* p = s + 6 * x;
        // The four CMYK bytes are inverted in the caller's buffer, so converting the same row
        // twice inverts them back; the last two of the six bytes are skipped.
        for (int i = 0; i < 4; ++i) p[i] ^= 255;
        put(x, CMYKToRGB(p));
      }
      break;
    case 4:
      for (int32_t x = 0; x < count; ++x) put(x, CIELabToRGB(s + 3 * x));
      break;
    case 6:
      // Words in memory order; the high byte of each native 16-bit value.
      for (int32_t x = 0; x < count; ++x) {
        // memcpy reads the three words without relying on the row's alignment; a native word
        // 0xABCD gives the byte 0xAB.
        uint16_t w[3];
        std::memcpy(w, s + 6 * x, sizeof w);
        put(x, TIEColorTriple{static_cast<uint8_t>(w[2] >> 8), static_cast<uint8_t>(w[1] >> 8),
                              static_cast<uint8_t>(w[0] >> 8)});
      }
      break;
    case 7:
      for (int32_t x = 0; x < count; ++x) {
        const uint8_t* p = s + 6 * x;
        // Takes the first byte in memory of each 2-byte sample, whatever the host byte order.
        put(x, TIEColorTriple{p[4], p[2], p[0]});
      }
      break;
    case 8:
      for (int32_t x = 0; x < count; ++x) {
        const uint8_t* p = s + 3 * x;
        put(x, YCbCrToRGB(p[0], p[1], p[2]));
      }
      break;
    // An unknown source layout leaves the destination untouched.
    default: break;
  }
}
