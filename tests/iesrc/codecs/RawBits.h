#pragma once
// Test-side bit writing for RAW layouts (no test framework, so benchmarks use it too): an
// MSB-first bit writer with optional JPEG byte stuffing, canonical Huffman codes from 16 counts,
// the sign rule's bits, and seeded sensor patterns.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace pelutest {

// Bits most significant first; with `stuff`, every FF byte is followed by 00.
struct RawBitWriter {
  std::string data;
  bool stuff = false;
  uint32_t acc = 0;
  int used = 0;
  void Put(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) {
      acc = acc << 1 | ((value >> i) & 1);
      if (++used == 8) Flush();
    }
  }
  void Flush() {
    data.push_back(static_cast<char>(acc));
    if (stuff && acc == 0xFF) data.push_back('\0');
    acc = 0;
    used = 0;
  }
  // Pads the last byte with ones.
  std::string Done() {
    while (used) Put(1, 1);
    return data;
  }
};

// The canonical code of every symbol of a table of 16 counts and its symbols (first use wins).
struct RawCode {
  uint32_t Value = 0;
  int Length = 0;
};
inline std::map<int, RawCode> RawCanonicalCodes(const uint8_t* table, int symbols = -1) {
  std::map<int, RawCode> codes;
  uint32_t code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int n = 0; n < table[length - 1]; ++n, ++k, ++code) {
      if (symbols >= 0 && k >= symbols) continue;
      codes.emplace(table[16 + k], RawCode{code, length});
    }
    code <<= 1;
  }
  return codes;
}

// The bit count of a difference and its bits under the sign rule (negative d: d + 2^n - 1).
inline int RawDiffLength(int d) {
  int n = 0;
  for (int a = d < 0 ? -d : d; a; a >>= 1) ++n;
  return n;
}
inline uint32_t RawDiffBits(int d, int n) { return d < 0 ? static_cast<uint32_t>(d + (1 << n) - 1) : uint32_t(d); }

// Seeded noise within 0 .. top, with ramps so neighbouring values differ by little or much.
inline std::vector<int> RawPattern(int count, int top, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int> v(count);
  for (int i = 0; i < count; ++i) {
    const int ramp = static_cast<int>(int64_t{i} * 7 % (top + 1));
    v[i] = (i % 5 == 0) ? static_cast<int>(random() % (top + 1)) : std::min(top, ramp + static_cast<int>(random() % 16));
  }
  return v;
}

}  // namespace pelutest
