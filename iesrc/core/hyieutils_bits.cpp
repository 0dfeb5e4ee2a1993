// Bit and byte arithmetic of pixel data, and the library's power routines.
#include <cmath>
#include <limits>

#include "iesrc/core/hyieutils.h"

// The mask of 1-bit pixel x within its byte is IEBitMask1[x & 7], most significant bit first.
const uint8_t IEBitMask1[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

namespace {
// Bit b of v moves to bit 7 - b. For example, 0x01 becomes 0x80 and 0x06 becomes 0x60.
constexpr std::array<uint8_t, 256> MakeReverseBits() {
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (v & (1 << bit)) r |= 0x80 >> bit;
    }
    table[static_cast<size_t>(v)] = static_cast<uint8_t>(r);
  }
  return table;
}
}  // namespace

// constinit forces the table to be built at compile time, so it is ready before any dynamic
// initialisation reads it.
constinit const std::array<uint8_t, 256> IEReverseBits = MakeReverseBits();

// Counts only the first run of set bits, scanning bits 0..30 upward. For example, 0x000F000F gives
// 4, because the second run is never reached.
int32_t MaskBitCount(uint32_t mask) {
  int32_t count = 0;
  for (int bit = 0; bit <= 30; ++bit) {
    if (mask & (1u << bit)) {
      ++count;
    } else if (count > 0) {
      break;
    }
  }
  return count;
}

// Returns the index of the highest set bit for a single-bit mask, otherwise one more than that.
// For example, 0x80 gives 7 and 0xF0 gives 8. A zero mask gives -1.
int32_t MaskShiftValue(uint32_t mask) {
  if (mask == 0) return -1;
  int32_t highest = 31;
  while (!(mask & (1u << highest))) --highest;
  return (mask & (mask - 1)) == 0 ? highest : highest + 1;
}

// pfDevice, pfCustom and any unlisted value give 0 bits.
int32_t VclPixelFormatBits(TPixelFormat format) {
  switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    case pfDevice:
    case pfCustom: return 0;
  }
  return 0;
}

int64_t VclRowLength(int64_t width, TPixelFormat format) {
  return BitmapRowLength(width, VclPixelFormatBits(format), 32);
}

void ReverseByteBits(uint8_t& value) { value = IEReverseBits[value]; }

// Swapping the byte order and then mirroring each byte mirrors all 32 bits. For example,
// 0x00000001 becomes 0x80000000.
void ReverseDWordBits(uint32_t& value) {
  uint32_t swapped = SwapDWordBytes(value);
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    result |= static_cast<uint32_t>(IEReverseBits[(swapped >> shift) & 0xFF]) << shift;
  }
  value = result;
}

uint32_t SwapWordBytes(uint32_t value) {
  // Only the low two bytes are exchanged. For example, 0x12345678 gives 0x12347856.
  return (value & 0xFFFF0000u) | ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
}

uint32_t SwapDWordBytes(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint16_t SwapWordIf(uint16_t value, bool swap) {
  return swap ? static_cast<uint16_t>((value >> 8) | (value << 8)) : value;
}

uint32_t SwapDWordIf(uint32_t value, bool swap) { return swap ? SwapDWordBytes(value) : value; }

double IntPowerFloat(double base, int32_t exponent) {
  if (exponent == 0) return 1.0;
  // 64-bit magnitude: -2147483648 has no 32-bit opposite.
  uint64_t e = exponent < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(exponent))
                            : static_cast<uint64_t>(exponent);
  // Square-and-multiply in long double. For example, 3^5 with e = 101b multiplies 3 by 81 to give
  // 243. A negative exponent takes the reciprocal at the end.
  long double result = 1.0L;
  long double factor = base;
  while (e) {
    if (e & 1) result *= factor;
    factor *= factor;
    e >>= 1;
  }
  return static_cast<double>(exponent < 0 ? 1.0L / result : result);
}

double FloatPower(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (base == 0.0 && exponent > 0.0) return 0.0;
  // An integral exponent within the int32 range goes through IntPowerFloat. Any other exponent
  // goes through exp(e * ln b).
  if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0) {
    return IntPowerFloat(base, static_cast<int32_t>(exponent));
  }
  return std::exp(exponent * std::log(base));
}

double FastPower(double base, double exponent) {
  if (std::trunc(exponent) == exponent && std::fabs(exponent) < 2147483647.0) {
    const int32_t n = static_cast<int32_t>(exponent);
    if (n == 0) return 1.0;
    if (base == 0.0) return 0.0;
    // The common small exponents skip the loop and the logarithms.
    switch (n) {
      case 1: return base;
      case 2: return base * base;
      case -1: return 1.0 / base;
      case -2: return 1.0 / (base * base);
      default: return IntPowerFloat(base, n);
    }
  }
  // A zero base with a very large integral exponent gives 0 here instead of going through log2(0).
  if (base == 0.0 && std::fabs(exponent) >= 2147483647.0) return 0.0;
  const long double e = exponent;
  return static_cast<double>(std::exp2(e * std::log2(static_cast<long double>(base))));
}
