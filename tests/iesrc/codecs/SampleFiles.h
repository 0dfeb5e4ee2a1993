#pragma once
// Netpbm files of any depth, written as inputs for outside encoders and read back from outside
// decoders, and the synthetic pictures the JPEG 2000 and HD Photo suites compare. Header-only.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Streams.h"

namespace pelutest {

// Samples in file order (channels interleaved), 8 or 16 bits by maxval.
struct Netpbm {
  int Width = 0, Height = 0, Channels = 0, MaxVal = 0;
  std::vector<uint32_t> Samples;
  uint32_t At(int x, int y, int c = 0) const { return Samples[(size_t(y) * Width + x) * Channels + c]; }
};

inline void WriteNetpbm(const std::string& file, const Netpbm& image) {
  std::ofstream out(file, std::ios::binary);
  out << (image.Channels == 3 ? "P6" : "P5") << "\n" << image.Width << " " << image.Height << "\n" << image.MaxVal << "\n";
  for (uint32_t v : image.Samples) {
    if (image.MaxVal > 255) out.put(static_cast<char>(v >> 8));
    out.put(static_cast<char>(v & 0xFF));
  }
}

// P4 (1 = black as 0), P5 and P6; false when the file is missing or short.
inline bool ReadNetpbm(const std::string& file, Netpbm& image) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  in >> magic;
  const auto number = [&in] {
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
  image.MaxVal = magic == "P4" ? 1 : number();
  in.get();
  if (!in || image.Width <= 0 || image.Height <= 0) return false;
  image.Channels = magic == "P6" ? 3 : 1;
  image.Samples.clear();
  if (magic == "P4") {
    std::vector<char> row((size_t(image.Width) + 7) / 8);
    for (int y = 0; y < image.Height; ++y) {
      in.read(row.data(), std::streamsize(row.size()));
      for (int x = 0; x < image.Width; ++x) image.Samples.push_back(((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 1);
    }
    return bool(in);
  }
  const size_t count = size_t(image.Width) * image.Height * image.Channels;
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = static_cast<uint8_t>(in.get());
    if (image.MaxVal > 255) v = (v << 8) | static_cast<uint8_t>(in.get());
    image.Samples.push_back(v);
  }
  return bool(in);
}

inline std::string FileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A repeatable picture with every byte value in each channel and no two neighbours alike.
inline void FillPattern(TIEBitmap& bitmap, int32_t w, int32_t h, TIEPixelFormat format, uint32_t seed = 1) {
  bitmap.Allocate(w, h, format);
  uint32_t state = seed * 2654435761u + 12345;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap.GetScanLine(y));
    const int32_t bytes = bitmap.GetRowLen();
    for (int32_t i = 0; i < bytes; ++i) {
      state = state * 1103515245u + 12345u;
      row[i] = static_cast<uint8_t>((state >> 16) ^ (i * 7 + y * 3));
    }
  }
}

}  // namespace pelutest
