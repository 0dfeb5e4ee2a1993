#pragma once
// The codec benchmarks' 4096 x 4096 photo-like picture, made once per process.
#include <cmath>
#include <cstdint>

#include "iesrc/core/hyieutils.h"

namespace benchpictures {

constexpr int kPhotoSide = 4096;

// Smooth gradients with a little noise and some flat areas, as a photograph with sky has.
inline TIEBitmap& Photo() {
  static TIEBitmap* photo = [] {
    auto* b = new TIEBitmap(kPhotoSide, kPhotoSide, ie24RGB);
    uint32_t seed = 12345;
    for (int y = 0; y < kPhotoSide; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int x = 0; x < kPhotoSide; ++x) {
        seed = seed * 1664525 + 1013904223;
        const int noise = static_cast<int>(seed >> 29);
        const bool sky = y < kPhotoSide / 3;
        row[3 * x] = sky ? 200 : static_cast<uint8_t>((x / 16 + noise) & 255);
        row[3 * x + 1] = sky ? 150 : static_cast<uint8_t>((y / 16 + x / 64 + noise) & 255);
        row[3 * x + 2] =
            sky ? 90 : static_cast<uint8_t>((128 + 100 * std::sin(x * 0.002 + y * 0.003)) + noise);
      }
    }
    return b;
  }();
  return *photo;
}

}  // namespace benchpictures
