#pragma once
// A 4096 x 4096 picture with a photograph's statistics, made once per process and kept in a file
// for the peers: detail at every scale (octaves of smooth noise, each a little weaker than the one
// twice its size), colour that follows the brightness, and a camera's grain. Run-length and
// deflate find it about as hard as a photograph (a filtered PNG keeps about half the raw size),
// unlike the flat, gradient-made PhotoPicture.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "PeerTools.h"
#include "iesrc/core/hyieutils.h"

namespace benchpictures {

constexpr int kNaturalSide = 4096;

namespace detail {

inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  return h ^ (h >> 15);
}

// Smooth noise in [-1, 1): random values on a lattice of `cell` pixels, smoothly interpolated.
inline float Octave(int x, int y, int cell, uint32_t seed) {
  const int ix = x / cell, iy = y / cell;
  float fx = static_cast<float>(x % cell) / static_cast<float>(cell);
  float fy = static_cast<float>(y % cell) / static_cast<float>(cell);
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  auto v = [&](int cx, int cy) {
    return static_cast<float>(Hash(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), seed) >> 8) / 8388608.0f - 1;
  };
  const float top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * fx;
  const float bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * fx;
  return top + (bottom - top) * fy;
}

inline float Fractal(int x, int y, int largest, int smallest, uint32_t seed) {
  float sum = 0, weight = 1;
  for (int cell = largest; cell >= smallest; cell /= 2, weight *= 0.8f) sum += weight * Octave(x, y, cell, seed++ * 7919);
  return sum;
}

inline uint8_t Clamp(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace detail

// Blue, green, red rows as the library keeps them.
inline TIEBitmap& Natural() {
  static TIEBitmap* picture = [] {
    auto* b = new TIEBitmap(kNaturalSide, kNaturalSide, ie24RGB);
    uint32_t grain = 2463534242u;
    for (int y = 0; y < kNaturalSide; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int x = 0; x < kNaturalSide; ++x) {
        // Objects with sharp outlines where a coarse octave crosses a level, on shaded ground.
        const float edge = detail::Octave(x, y, 256, 7) > 0.25f ? 34.0f : 0.0f;
        const float light = 100 + edge + 40 * detail::Fractal(x, y, 1024, 2, 1);
        const float warm = 28 * detail::Fractal(x, y, 512, 16, 101);
        const float green = 22 * detail::Fractal(x, y, 512, 16, 202);
        // A sensor's grain: the sum of two small uniform numbers, mostly -3..3.
        grain ^= grain << 13, grain ^= grain >> 17, grain ^= grain << 5;
        const float noise = static_cast<float>(static_cast<int>(grain & 7) + static_cast<int>((grain >> 3) & 7) - 7);
        row[3 * x] = detail::Clamp(light - warm - 0.4f * green + noise);
        row[3 * x + 1] = detail::Clamp(light + green + noise);
        row[3 * x + 2] = detail::Clamp(light + warm - 0.3f * green + noise);
      }
    }
    return b;
  }();
  return *picture;
}

// The picture as a binary PPM in the scratch folder, for peers that start from a file.
inline const std::string& NaturalPPM() {
  static const std::string file = [] {
    const std::string name = benchpeers::File("natural.ppm");
    if (std::FILE* out = std::fopen(name.c_str(), "wb")) {
      std::fprintf(out, "P6\n%d %d\n255\n", kNaturalSide, kNaturalSide);
      std::string row(static_cast<size_t>(kNaturalSide) * 3, '\0');
      for (int y = 0; y < kNaturalSide; ++y) {
        const auto* bgr = static_cast<const uint8_t*>(Natural().GetScanLine(y));
        for (int x = 0; x < kNaturalSide; ++x) {
          row[3 * x] = static_cast<char>(bgr[3 * x + 2]);
          row[3 * x + 1] = static_cast<char>(bgr[3 * x + 1]);
          row[3 * x + 2] = static_cast<char>(bgr[3 * x]);
        }
        std::fwrite(row.data(), 1, row.size(), out);
      }
      std::fclose(out);
    }
    return name;
  }();
  return file;
}

}  // namespace benchpictures
