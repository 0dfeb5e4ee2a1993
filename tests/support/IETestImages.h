#pragma once
// Pictures for the image library's tests, made at test time. Header-only and included by the
// image library's suites, so that the support library itself stays free of the image library.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

#include "iesrc/hyieutils.h"

namespace pelutest {

// Every byte of every row, padding included, from `random`; written through the rows, so any
// location and alignment takes it.
inline void FillRandomRows(TIEBitmap& b, std::mt19937& random) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t i = 0; i < b.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(random());
  }
  b.UnmapRows();
}

// A picture whose every byte differs from its neighbours, in any pixel format: w x h bytes from
// a generator seeded with `seed`. An ie8p picture gets a palette of distinct colours
// (red i, green 255 - i, blue 7 i).
inline std::unique_ptr<TIEBitmap> MakeRandomImage(TIEPixelFormat format, int32_t w, int32_t h,
                                                  uint32_t seed = 1) {
  auto b = std::make_unique<TIEBitmap>();
  EXPECT_TRUE(b->Allocate(w, h, format));
  std::mt19937 random(seed);
  FillRandomRows(*b, random);
  if (format == ie8p) {
    for (int32_t i = 0; i < 256; ++i) {
      b->SetPaletteColor(i, TIEColorTriple{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i),
                                           static_cast<uint8_t>(i)});
    }
  }
  return b;
}

}  // namespace pelutest
