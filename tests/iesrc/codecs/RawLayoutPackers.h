#pragma once
// Test-side packers of the fixed RAW row layouts, each written from the layout's formula: a
// row of values becomes the bytes the camera stores.
#include <cstdint>
#include <string>
#include <vector>

#include "RawPackers.h"

namespace pelutest {

inline void PutBytes(std::string& s, std::initializer_list<int> bytes) {
  for (int b : bytes) s.push_back(static_cast<char>(b & 0xFF));
}

// PowerShot 600: 8 values of 10 bits in 10 bytes, the low bits gathered in b1 and b9.
inline std::string PackPs600(const int* p) {
  std::string s;
  PutBytes(s, {p[0] >> 2, (p[0] & 3) << 6 | (p[1] & 3) << 4 | (p[2] & 3) << 2 | (p[3] & 3), p[1] >> 2, p[2] >> 2,
               p[3] >> 2, p[4] >> 2, p[5] >> 2, p[6] >> 2, p[7] >> 2,
               (p[7] & 3) << 6 | (p[6] & 3) << 4 | (p[5] & 3) << 2 | (p[4] & 3)});
  return s;
}

// PowerShot A5: 8 values of 10 bits in 10 bytes, in 16-bit little-endian lanes.
inline std::string PackA5(const int* p) {
  std::string s;
  PutBytes(s, {(p[0] & 3) << 6 | p[1] >> 4, p[0] >> 2, (p[2] & 63) << 2 | p[3] >> 8, (p[1] & 15) << 4 | p[2] >> 6,
               p[4] >> 2, p[3] & 255, (p[5] & 15) << 4 | p[6] >> 6, (p[4] & 3) << 6 | p[5] >> 4, p[7] & 255,
               (p[6] & 63) << 2 | p[7] >> 8});
  return s;
}

// E2100 / DiMAGE Z2: 8 values of 12 bits in 12 bytes.
inline std::string PackInterlaced12(const int* p) {
  std::string s(12, '\0');
  auto put = [&s](int i, int v) { s[i] = static_cast<char>(v & 0xFF); };
  put(2, (p[0] & 15) << 4 | p[1] >> 8);
  put(3, p[0] >> 4);
  put(1, p[1]);
  put(0, p[2] >> 4);
  put(7, (p[2] & 15) << 4 | p[3] >> 8);
  put(6, p[3]);
  put(5, p[4] >> 4);
  put(4, (p[4] & 15) << 4 | p[5] >> 8);
  put(11, p[5]);
  put(10, p[6] >> 4);
  put(9, (p[6] & 15) << 4 | p[7] >> 8);
  put(8, p[7]);
  return s;
}

// Rollei: groups of 5 words whose low 10 bits are 5 values and whose top 6 bits carry 3 more.
inline std::string PackRolleiGroup(const int* p5, const int* q3) {
  const uint32_t a = uint32_t(q3[0]) << 20 | uint32_t(q3[1]) << 10 | uint32_t(q3[2]);
  std::string s;
  for (int k = 0; k < 5; ++k) {
    const int six = (a >> (24 - 6 * k)) & 63;
    PutBytes(s, {six << 2 | (p5[k] >> 8 & 3), p5[k] & 255});
  }
  return s;
}

// Phase One: the file pair of words that the mask and bit exchange turn into (w0, w1).
inline void MaskPair(int w0, int w1, int ka, int kb, int& f0, int& f1) {
  const int a = (w1 & 0xAAAA) | (w0 & 0x5555);
  const int b = (w0 & 0xAAAA) | (w1 & 0x5555);
  f0 = a ^ ka;
  f1 = b ^ kb;
}

inline void Word16(std::string& s, int v, bool big) {
  if (big) PutBytes(s, {v >> 8, v});
  else PutBytes(s, {v, v >> 8});
}

}  // namespace pelutest
