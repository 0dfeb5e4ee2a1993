#pragma once
// A picture as text for the graphics tests, so a failing comparison shows where pixels differ.
#include <string>

#include "platform/graphics/Graphics.h"

namespace pelutest {

// The picture as text, one line per row: '.' white, '#' black, 'r' red, 'g' green, 'b' blue, '?' other.
inline std::string Picture(const TBitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      switch (b.PixelColor(x, y)) {
        case clWhite: s += '.'; break;
        case clBlack: s += '#'; break;
        case clRed: s += 'r'; break;
        case clLime: s += 'g'; break;
        case clBlue: s += 'b'; break;
        default: s += '?'; break;
      }
    }
    s += '\n';
  }
  return s;
}

// A w x h picture of one character, in the form Picture gives.
inline std::string Blank(int w, int h, char c = '.') {
  std::string s;
  for (int y = 0; y < h; ++y) s += std::string(static_cast<size_t>(w), c) + '\n';
  return s;
}

}  // namespace pelutest
