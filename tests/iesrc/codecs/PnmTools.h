#pragma once
// Reading the PNM files that outside renderers (ghostscript, poppler) write, for comparing
// their pixels with a source picture.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"

namespace pelutest {

// A PNM picture as grey (P4 as 0 black / 255 white, P5) or red, green, blue bytes (P6).
struct PnmImage {
  int Width = 0, Height = 0, Channels = 0;
  std::vector<uint8_t> Pixels;
  const uint8_t* At(int x, int y) const { return Pixels.data() + (size_t(y) * Width + x) * Channels; }
};

inline bool ReadPnm(const std::string& file, PnmImage& image) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  in >> magic;
  const auto number = [&in]() {
    int v = 0;
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    in >> v;
    return v;
  };
  image.Width = number();
  image.Height = number();
  if (magic != "P4") number();
  in.get();
  if (!in || image.Width <= 0 || image.Height <= 0) return false;
  if (magic == "P4") {
    image.Channels = 1;
    const size_t rowBytes = (size_t(image.Width) + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < image.Height; ++y) {
      in.read(reinterpret_cast<char*>(row.data()), std::streamsize(rowBytes));
      for (int x = 0; x < image.Width; ++x) image.Pixels.push_back((row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
    }
  } else {
    image.Channels = magic == "P6" ? 3 : 1;
    image.Pixels.resize(size_t(image.Width) * image.Height * image.Channels);
    in.read(reinterpret_cast<char*>(image.Pixels.data()), std::streamsize(image.Pixels.size()));
  }
  return bool(in);
}

// The largest difference between the rendered picture (starting at its top-left) and the
// source: grey against an ie1g source (1 white), red, green, blue against an ie24RGB one.
inline int MaxDifference(const PnmImage& image, TIEBitmap& source) {
  int worst = 0;
  for (int y = 0; y < source.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(source.GetScanLine(y));
    for (int x = 0; x < source.Width(); ++x) {
      if (x >= image.Width || y >= image.Height) return 256;
      const uint8_t* p = image.At(x, y);
      if (source.PixelFormat() == ie1g) {
        const int want = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        worst = std::max(worst, std::abs(p[0] - want));
      } else {
        for (int c = 0; c < 3; ++c) {
          const int got = image.Channels == 3 ? p[c] : p[0];
          worst = std::max(worst, std::abs(got - row[3 * x + 2 - c]));
        }
      }
    }
  }
  return worst;
}

}  // namespace pelutest
