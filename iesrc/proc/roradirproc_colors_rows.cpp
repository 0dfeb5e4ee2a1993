// The colour routines that the codecs and the bitmap core call: the two-colour mask of 1-bit
// writers, the nearest palette entry, 1-bit TBitmaps to 24 bits, row bit-depth conversion,
// channel reordering, and histogram matching.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_colors_private.h"
#include "platform/graphics/Graphics.h"

using namespace roradirproc_colors;

namespace {

// Entry i: the eight pixels of byte i, white for each set bit.
uint8_t Expansion1To24[256][24];

// Row-level colour helpers for the codecs and the bitmap core: a table expanding 1-bit bytes to
// 24-bit pixels, a two-colour mask extractor, a nearest-palette search, packed row depth
// conversion, in-place channel reordering and per-channel histogram matching.
// BuildExpansionTable1To24 has to run before ExpandVCL1BitTo24 copies from the table, which
// otherwise holds only zeros. LuminanceSum is the weighted luminance before division by 100, and
// ExtractTwoColorMask rounds it to decide which of its two colours comes first. The loops over a
// TIEBitmap hold an AccessGuard while they run.
int32_t LuminanceSum(TIEColorTriple c) {
  return c.r * GrayWeightRed + c.g * GrayWeightGreen + c.b * GrayWeightBlue;
}

}  // namespace

void BuildExpansionTable1To24() {
  for (int32_t i = 0; i < 256; ++i) {
    // Bit k of byte i, counted from the most significant, gives pixel k: byte 0x81 gives 3 bytes
    // of 255, 18 of 0, then 3 of 255.
    for (int32_t k = 0; k < 8; ++k) std::memset(&Expansion1To24[i][3 * k], (i & (0x80 >> k)) ? 255 : 0, 3);
  }
}

std::unique_ptr<TIEBitmap> ExtractTwoColorMask(TIEBitmap* bitmap, TIEColorTriple& first, TIEColorTriple& second) {
  // Returns nullptr for a null, empty or ieNull bitmap, or when the mask cannot be allocated.
  if (!bitmap || bitmap->IsEmpty() || bitmap->PixelFormat() == ieNull) return nullptr;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  auto mask = std::make_unique<TIEBitmap>();
  if (!mask->Allocate(width, height, ie1g)) return nullptr;
  int32_t colors = 0;
  {
    AccessGuard read(bitmap, iedRead);
    AccessGuard write(mask.get(), iedWrite);
    // Scanning stops at the first row in which a third colour appeared.
    for (int32_t y = 0; y < height && colors <= 2; ++y) {
      const auto* row = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
      auto* t = static_cast<uint8_t*>(mask->GetScanLine(y));
      std::memset(t, 0, static_cast<size_t>(mask->GetRowLen()));
      for (int32_t x = 0; x < width; ++x) {
        const TIEColorTriple c = bitmap->RowPixelAsRGB(row, x);
        if (colors == 0) {
          first = c;
          colors = 1;
        } else if (!(c == first) && (colors == 1 || !(c == second))) {
          if (colors == 2) {
            colors = 3;
            break;
          }
          second = c;
          colors = 2;
        }
        // Every pixel unlike first sets its bit, so the mask marks the pixels of second.
        if (!(c == first)) t[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  // One colour, or three and more, give nullptr, though first and second may already have been
  // written.
  if (colors != 2) return nullptr;
  // Sums are rounded to grey levels before comparing, so two colours of equal rounded grey keep
  // the order they were found in.
  if (std::nearbyint(LuminanceSum(second) / 100.0) < std::nearbyint(LuminanceSum(first) / 100.0)) {
    // The darker colour comes first and the set bits mark the lighter one; the bits past the
    // width stay clear.
    AccessGuard access(mask.get(), iedRead | iedWrite);
    const int32_t whole = width / 8, rest = width % 8;
    for (int32_t y = 0; y < height; ++y) {
      auto* t = static_cast<uint8_t*>(mask->GetScanLine(y));
      for (int32_t i = 0; i < whole; ++i) t[i] = static_cast<uint8_t>(~t[i]);
      // For width 10, rest is 2 and 0xFF00 >> 2 keeps 0xC0 in the byte, so only the two real
      // pixels of the last byte flip.
      if (rest) t[whole] = static_cast<uint8_t>(~t[whole] & (0xFF00 >> rest));
    }
    std::swap(first, second);
  }
  return mask;
}

int32_t NearestPaletteIndex(const TIEColorTriple* palette, int32_t count, TIEColorTriple color) {
  // Distance is the sum of absolute channel differences, at most 765, so the starting 1000 is
  // beaten by any entry; the first of equal distances wins and count 0 returns 0.
  int32_t best = 0, bestDistance = 1000;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t d = std::abs(palette[i].r - color.r) + std::abs(palette[i].g - color.g) + std::abs(palette[i].b - color.b);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void ExpandVCL1BitTo24(TBitmap* source, TBitmap* destination, TIEProgressRec* progress) {
  if (!source || !destination || source == destination || source->PixelFormat() != pf1bit) return;
  const int32_t width = source->Width(), height = source->Height();
  destination->SetSize(1, 1);
  destination->SetPixelFormat(pf24bit);
  destination->SetSize(width, height);
  const int32_t whole = width / 8, rest = width % 8;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = source->ScanLine(y);
    uint8_t* t = destination->ScanLine(y);
    // Each whole source byte copies its 24 bytes from the table; for width 10 there is one 24-byte
    // copy, then 6 bytes for the 2 remaining pixels.
    for (int32_t i = 0; i < whole; ++i, t += 24) std::memcpy(t, Expansion1To24[s[i]], 24);
    if (rest) std::memcpy(t, Expansion1To24[s[whole]], static_cast<size_t>(rest) * 3);
    ReportRows(progress, y + 1, height);
  }
}

int32_t ConvertRowBitDepth(const uint8_t* source, uint8_t* destination, int32_t sourceBits,
                           int32_t destinationBits, int32_t count, const TIEColorTriple* palette,
                           const TIEQuantizer* quantizer) {
  if (count <= 0 || !source || !destination) return 0;
  // Packed pixels run most significant first: pixel 0's nibble is the high half of byte 0 and its
  // bit is bit 7.
  auto nibble = [source](int32_t i) { return (source[i >> 1] >> ((i & 1) ? 0 : 4)) & 15; };
  auto bit = [source](int32_t i) { return (source[i >> 3] >> (7 - (i & 7))) & 1; };
  // putNibble only ORs into the destination byte and never clears it.
  auto putNibble = [destination](int32_t i, int32_t v) {
    destination[i >> 1] |= static_cast<uint8_t>((v & 15) << ((i & 1) ? 0 : 4));
  };
  auto putColor = [destination](int32_t i, TIEColorTriple c) { std::memcpy(destination + 3 * i, &c, 3); };
  // Both depths form one key: 8 to 24 bits is 824, 24 to 4 bits is 2404, 32 to 24 bits is 3224.
  const int32_t pair = sourceBits * 100 + destinationBits;
  switch (pair) {
    case 2404:
      if (!quantizer) break;
      for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = source + 3 * i;
        putNibble(i, quantizer->RGBToIndex(TIEColorTriple{p[0], p[1], p[2]}));
      }
      break;
    case 2408:
      if (quantizer) quantizer->MapRow24(source, destination, count);
      break;
    case 2424: std::memmove(destination, source, static_cast<size_t>(count) * 3); break;
    case 3224:
      // 32-bit pixels keep their first three bytes and drop the fourth.
      for (int32_t i = 0; i < count; ++i) std::memmove(destination + 3 * i, source + 4 * i, 3);
      break;
    case 801:
      // Any byte other than 0 sets its bit.
      std::memset(destination, 0, static_cast<size_t>(count + 7) / 8);
      for (int32_t i = 0; i < count; ++i) {
        if (source[i]) destination[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
      }
      break;
    case 808: std::memmove(destination, source, static_cast<size_t>(count)); break;
    case 824:
      if (!palette) break;
      // Each palette entry's three bytes are copied as they lie in TIEColorTriple.
      for (int32_t i = 0; i < count; ++i) putColor(i, palette[source[i]]);
      break;
    case 404: std::memmove(destination, source, static_cast<size_t>(count + 1) / 2); break;
    case 408:
      for (int32_t i = 0; i < count; ++i) destination[i] = static_cast<uint8_t>(nibble(i));
      break;
    case 424:
      if (!palette) break;
      for (int32_t i = 0; i < count; ++i) putColor(i, palette[nibble(i)]);
      break;
    case 101: std::memmove(destination, source, static_cast<size_t>(count + 7) / 8); break;
    case 104:
      for (int32_t i = 0; i < count; ++i) putNibble(i, bit(i));
      break;
    case 108:
      for (int32_t i = 0; i < count; ++i) destination[i] = static_cast<uint8_t>(bit(i));
      break;
    case 124:
      if (!palette) break;
      for (int32_t i = 0; i < count; ++i) putColor(i, palette[bit(i)]);
      break;
    default: break;
  }
  // The return is the destination row length in bytes for the destination depth, even for a pair
  // not handled above: 10 pixels give 2 bytes at 1 bit, 5 at 4 bits, 30 at 24.
  switch (destinationBits) {
    case 1: return (count + 7) / 8;
    case 4: return (count + 1) / 2;
    case 8: return count;
    case 24: return 3 * count;
    default: return 0;
  }
}

void ReorderChannels(TIEBitmap* bitmap, const std::string& order, TIEProgressRec* progress) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB || bitmap->IsEmpty()) return;
  // Three letters of R, G and B, or nothing is done.
  if (order.size() != 3) return;
  // from[i] names the old byte that goes to new byte i, in memory order blue 0, green 1, red 2:
  // "RGB" swaps the first and third bytes, "BGR" changes nothing, and a repeated letter copies one
  // channel into several.
  int32_t from[3];
  for (int32_t i = 0; i < 3; ++i) {
    switch (std::toupper(static_cast<unsigned char>(order[i]))) {
      case 'B': from[i] = 0; break;
      case 'G': from[i] = 1; break;
      case 'R': from[i] = 2; break;
      default: return;
    }
  }
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  AccessGuard access(bitmap, iedRead | iedWrite);
  for (int32_t y = 0; y < height; ++y) {
    auto* p = static_cast<uint8_t*>(bitmap->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x, p += 3) {
      // The old bytes are kept apart first, so each new byte reads the original pixel.
      const uint8_t old[3] = {p[0], p[1], p[2]};
      p[0] = old[from[0]];
      p[1] = old[from[1]];
      p[2] = old[from[2]];
    }
    // Progress counts the rows done before this one: row 0 reports 0 and the last row stays below
    // 100.
    if (progress && progress->ProgressProc) Report(progress, static_cast<int64_t>(static_cast<double>(y) / height * 100));
  }
}

void ApplyChannelHistograms(TIEBitmap* reference, TIEBitmap* target) {
  if (!reference || !target || reference == target || reference->PixelFormat() != ie24RGB || reference->IsEmpty() ||
      target->IsEmpty()) {
    return;
  }
  const TIEPixelFormat format = target->PixelFormat();
  // The reference must be ie24RGB; the target may be ie24RGB or ieRGB48.
  if (format != ie24RGB && format != ieRGB48) return;
  // Channel c is red, green, blue: ie24RGB byte 2 - c, ieRGB48 word c (by its high byte).
  int64_t referenceCounts[3][256] = {};
  {
    AccessGuard read(reference, iedRead);
    for (int32_t y = 0; y < reference->Height(); ++y) {
      const auto* p = static_cast<const uint8_t*>(reference->GetScanLine(y));
      for (int32_t x = 0; x < reference->Width(); ++x, p += 3) {
        for (int32_t c = 0; c < 3; ++c) ++referenceCounts[c][p[2 - c]];
      }
    }
  }
  const int32_t width = target->Width(), height = target->Height();
  auto sample = [format](uint8_t* p, int32_t x, int32_t c) -> int32_t {
    if (format == ie24RGB) return p[3 * x + 2 - c];
    uint16_t v;
    std::memcpy(&v, p + 6 * x + 2 * c, 2);
    // ieRGB48 samples are reduced to their high byte for counting and for mapping.
    return v >> 8;
  };
  int64_t counts[3][256] = {};
  {
    AccessGuard read(target, iedRead);
    for (int32_t y = 0; y < height; ++y) {
      auto* p = static_cast<uint8_t*>(target->GetScanLine(y));
      for (int32_t x = 0; x < width; ++x) {
        for (int32_t c = 0; c < 3; ++c) ++counts[c][sample(p, x, c)];
      }
    }
  }
  const double targetPixels = static_cast<double>(width) * height;
  const double referencePixels = static_cast<double>(reference->Width()) * reference->Height();
  uint8_t map[3][256];
  for (int32_t c = 0; c < 3; ++c) {
    double equalized[256], referenceLevel[256];
    int64_t run = 0, referenceRun = 0;
    for (int32_t i = 0; i < 256; ++i) {
      run += counts[c][i];
      // equalized is the target's cumulative share scaled to 0..255, and referenceLevel is the
      // same curve for the reference.
      equalized[i] = static_cast<double>(run) * 255 / targetPixels;
      referenceRun += referenceCounts[c][i];
      referenceLevel[i] = 255 / referencePixels * static_cast<double>(referenceRun);
    }
    uint8_t nearest[256];
    // nearest[i] is the first reference value whose cumulative level lies closest to i, which
    // inverts the reference curve.
    for (int32_t i = 0; i < 256; ++i) {
      int32_t best = 0;
      for (int32_t j = 1; j < 256; ++j) {
        if (std::abs(i - referenceLevel[j]) < std::abs(i - referenceLevel[best])) best = j;
      }
      nearest[i] = static_cast<uint8_t>(best);
    }
    // A value with half the target pixels at or below it equalizes to 127.5, truncated to 127, and
    // takes the reference value whose level lies nearest 127.
    for (int32_t v = 0; v < 256; ++v) map[c][v] = nearest[std::clamp(static_cast<int32_t>(equalized[v]), 0, 255)];
  }
  AccessGuard access(target, iedRead | iedWrite);
  for (int32_t y = 0; y < height; ++y) {
    auto* p = static_cast<uint8_t*>(target->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x) {
      if (format == ie24RGB) {
        for (int32_t c = 0; c < 3; ++c) p[3 * x + 2 - c] = map[c][p[3 * x + 2 - c]];
      } else {
        for (int32_t c = 0; c < 3; ++c) {
          // Multiplying by 257 spreads the 8-bit result over 16 bits: 255 becomes 65535.
          const auto v = static_cast<uint16_t>(map[c][sample(p, x, c)] * 257);
          std::memcpy(p + 6 * x + 2 * c, &v, 2);
        }
      }
    }
  }
}
