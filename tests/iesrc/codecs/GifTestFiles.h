#pragma once
// Small GIF streams laid out byte by byte for the codec's tests, and the PPM pictures that
// netpbm's tools write, read back. Header-only.
#include <cstdint>
#include <string>
#include <vector>

#include "StripTools.h"
#include "iesrc/codecs/giflzw.h"
#include "platform/rtl/Streams.h"

namespace pelutest {

// One image block: position, size, an optional local table (RGB triples), the indices, and the
// graphic control extension written before it when `control` is set.
struct GifFrame {
  int Left = 0, Top = 0, W = 1, H = 1;
  std::vector<uint8_t> Local;  // RGB bytes; empty: no local table
  std::vector<uint8_t> Indices;
  int CodeBits = 2;
  bool Interlaced = false;
  bool Control = false;
  int Flags = 0, Delay = 0, Transparent = 0;
};

inline void GifU16(std::string& s, int v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

inline int GifTableBits(size_t bytes) {
  int bits = 1;
  while ((3u << bits) < bytes) ++bits;
  return bits;
}

// A GIF89a with the screen size, a global table (RGB bytes, may be empty) and the frames; the
// `extra` bytes go between the global table and the first frame.
inline std::string MakeGif(int sw, int sh, const std::vector<uint8_t>& global, const std::vector<GifFrame>& frames,
                           const std::string& extra = {}, int background = 0) {
  std::string gif = "GIF89a";
  GifU16(gif, sw);
  GifU16(gif, sh);
  const int gbits = global.empty() ? 1 : GifTableBits(global.size());
  gif += static_cast<char>((global.empty() ? 0 : 0x80) | 0x70 | (gbits - 1));
  gif += static_cast<char>(background);
  gif += '\0';
  if (!global.empty()) {
    gif.append(global.begin(), global.end());
    gif.append((3u << gbits) - global.size(), '\0');
  }
  gif += extra;
  for (const GifFrame& f : frames) {
    if (f.Control) {
      gif += "\x21\xF9\x04";
      gif += static_cast<char>(f.Flags);
      GifU16(gif, f.Delay);
      gif += static_cast<char>(f.Transparent);
      gif += '\0';
    }
    gif += ',';
    GifU16(gif, f.Left);
    GifU16(gif, f.Top);
    GifU16(gif, f.W);
    GifU16(gif, f.H);
    const int lbits = f.Local.empty() ? 0 : GifTableBits(f.Local.size());
    gif += static_cast<char>((f.Local.empty() ? 0 : 0x80 | (lbits - 1)) | (f.Interlaced ? 0x40 : 0));
    if (!f.Local.empty()) {
      gif.append(f.Local.begin(), f.Local.end());
      gif.append((3u << lbits) - f.Local.size(), '\0');
    }
    TStringStream out;
    GIFLZWCompress(&out, f.H, f.W, f.CodeBits, f.Indices.data(), f.Interlaced);
    gif += out.DataString();
  }
  gif += ';';
  return gif;
}

// The pixels of a binary PPM (P6, maxval 255) or PGM, as RGB; empty when it is neither.
inline std::vector<uint8_t> ReadPPM(const std::string& file, int& w, int& h) {
  const std::vector<uint8_t> bytes = ReadBytes(file);
  std::string text(bytes.begin(), bytes.end());
  size_t at = 0;
  auto token = [&]() {
    while (at < text.size() && (isspace(static_cast<unsigned char>(text[at])) || text[at] == '#')) {
      if (text[at] == '#') {
        while (at < text.size() && text[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    const size_t start = at;
    while (at < text.size() && !isspace(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
  };
  const std::string magic = token();
  w = std::atoi(token().c_str());
  h = std::atoi(token().c_str());
  const int maxval = std::atoi(token().c_str());
  ++at;
  if (maxval != 255 || (magic != "P6" && magic != "P5")) return {};
  std::vector<uint8_t> rgb;
  for (size_t i = at; i < bytes.size(); ++i) {
    if (magic == "P6") {
      rgb.push_back(bytes[i]);
    } else {
      rgb.insert(rgb.end(), {bytes[i], bytes[i], bytes[i]});
    }
  }
  return rgb;
}


inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace pelutest
