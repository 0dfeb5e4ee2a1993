#pragma once
// Pictures and byte helpers shared by the PCX and DCX tests. Header-only.
#include <algorithm>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "iesrc/core/hyieutils.h"

namespace pelutest {

inline std::vector<uint8_t> RGBOf(TIEBitmap& b) {
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = b.GetPixelAsRGB(x, y);
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
  return rgb;
}

inline std::string FileText(const std::string& file) {
  const std::vector<uint8_t> b = ReadBytes(file);
  return std::string(b.begin(), b.end());
}

// A picture of `colours` colours, w x h.
inline void Picture(TIEBitmap& b, int w, int h, int colours) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int x = 0; x < w; ++x) {
      // Runs of equal pixels as well as changes from pixel to pixel.
      const int c = ((x / 3) * 7 + y * 3) % colours;
      row[x * 3] = static_cast<uint8_t>(c * 37);
      row[x * 3 + 1] = static_cast<uint8_t>(255 - c * 11);
      row[x * 3 + 2] = static_cast<uint8_t>(c * 255 / std::max(1, colours - 1));
    }
  }
}

}  // namespace pelutest
