#pragma once
// Pictures for the image library's tests, made at test time. Header-only and included by the
// image library's suites, so that the support library itself stays free of the image library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "iesrc/core/hyieutils.h"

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

// The pixel bytes of every row of an ie24RGB bitmap, padding left out.
inline std::vector<uint8_t> PixelBytes(TIEBitmap& b) {
  const size_t n = static_cast<size_t>(b.Width()) * 3;
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
    bytes.insert(bytes.end(), row, row + n);
  }
  b.UnmapRows();
  return bytes;
}

// Where a bitmap keeps its rows.
enum class Storage { Block, Fragments, File, VclBitmap };

// A bitmap in the given storage holding the rows (and alpha channel) of `model`.
inline std::unique_ptr<TIEBitmap> StoredCopy(TIEBitmap& model, Storage storage) {
  auto b = std::make_unique<TIEBitmap>();
  if (storage == Storage::File) b->MinFileSize = 0;
  IEForcedFailures.MemoryBlock = storage == Storage::Fragments;
  EXPECT_TRUE(b->Allocate(model.Width(), model.Height(), model.PixelFormat()));
  IEForcedFailures.MemoryBlock = false;
  if (storage == Storage::VclBitmap) {
    EXPECT_TRUE(b->SetLocation(ieTBitmap));
  }
  switch (storage) {
    case Storage::Block: EXPECT_TRUE(b->IsHeldInOneBlock()); break;
    case Storage::Fragments: EXPECT_GT(b->FragmentCount(), 1); break;
    case Storage::File: EXPECT_EQ(b->Location(), ieFile); break;
    case Storage::VclBitmap: EXPECT_EQ(b->Location(), ieTBitmap); break;
  }
  for (int32_t y = 0; y < model.Height(); ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(model.GetRowLen()));
    std::memcpy(row.data(), model.GetScanLine(y), row.size());
    std::memcpy(b->GetScanLine(y), row.data(), std::min<size_t>(row.size(), static_cast<size_t>(b->GetRowLen())));
  }
  b->UnmapRows();
  if (model.HasAlphaChannel()) {
    TIEBitmap* alpha = model.GetAlphaChannel();
    TIEBitmap* target = b->GetAlphaChannel();
    for (int32_t y = 0; y < alpha->Height(); ++y) {
      std::memcpy(target->GetScanLine(y), alpha->GetScanLine(y), static_cast<size_t>(alpha->Width()));
    }
    target->UnmapRows();
    target->SetFull(alpha->Full());
  }
  if (model.PixelFormat() == ie8p) model.CopyPaletteTo(b.get());
  return b;
}

}  // namespace pelutest
