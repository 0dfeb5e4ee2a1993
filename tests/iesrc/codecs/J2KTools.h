#pragma once
// What the JPEG 2000 suites share: opj_decompress's picture of a file (PNM, PGM or PAM of any
// depth, components of unequal size upsampled by the tool itself), JP2 boxes and code stream
// markers put together byte by byte, and the comparison of our picture with the reference.
// Header-only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SampleFiles.h"
#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"

namespace j2ktest {

// A decoded picture: samples interleaved, `Channels` per pixel, all of `MaxVal`.
struct TDecoded {
  int Width = 0, Height = 0, Channels = 0;
  uint32_t MaxVal = 0;
  std::vector<uint32_t> Samples;
  uint32_t At(int x, int y, int c) const { return Samples[(size_t(y) * Width + x) * Channels + c]; }
};

// P5, P6 and P7 files of 8 or 16 bits.
inline bool ReadPNM(const std::string& file, TDecoded& p) {
  std::ifstream in(file, std::ios::binary);
  std::string magic, word;
  in >> magic;
  if (magic == "P7") {
    while (in >> word && word != "ENDHDR") {
      if (word[0] == '#') {
        std::getline(in, word);
        continue;
      }
      std::string value;
      in >> value;
      if (word == "WIDTH") p.Width = std::stoi(value);
      if (word == "HEIGHT") p.Height = std::stoi(value);
      if (word == "DEPTH") p.Channels = std::stoi(value);
      if (word == "MAXVAL") p.MaxVal = static_cast<uint32_t>(std::stoul(value));
    }
  } else {
    const auto number = [&in] {
      in >> std::ws;
      while (in.peek() == '#') {
        std::string comment;
        std::getline(in, comment);
        in >> std::ws;
      }
      uint32_t v = 0;
      in >> v;
      return v;
    };
    p.Width = static_cast<int>(number());
    p.Height = static_cast<int>(number());
    p.MaxVal = number();
    p.Channels = magic == "P6" ? 3 : 1;
  }
  in.get();
  if (!in || p.Width <= 0 || p.Height <= 0 || p.Channels <= 0) return false;
  p.Samples.resize(size_t(p.Width) * p.Height * p.Channels);
  for (uint32_t& v : p.Samples) {
    v = static_cast<uint8_t>(in.get());
    if (p.MaxVal > 255) v = (v << 8) | static_cast<uint8_t>(in.get());
  }
  return bool(in);
}

// opj_decompress's picture of `file`; components of unequal size are upsampled by the tool to
// the image area. False when the tool refuses the file.
inline bool Reference(const pelutest::TempDir& dir, const std::string& file, TDecoded& p, std::string* log = nullptr) {
  const std::string out = dir.file(std::filesystem::path(file).filename().string() + ".ref.pnm");
  std::string text;
  int rc = pelutest::RunCommand("opj_decompress -i '" + file + "' -o '" + out + "'", &text);
  if (rc == 0 && !std::filesystem::exists(out)) {
    rc = pelutest::RunCommand("opj_decompress -upsample -i '" + file + "' -o '" + out + "'", &text);
  }
  if (log) *log = text;
  return rc == 0 && ReadPNM(out, p);
}

// The top 8 bits of a sample of a picture of `maxval` (2^bits - 1).
inline uint8_t Top8(uint32_t v, uint32_t maxval) {
  int bits = 0;
  while ((uint64_t{1} << bits) <= maxval) ++bits;
  return static_cast<uint8_t>(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
}

// Largest difference per channel (red, green, blue, alpha) between our picture and the
// reference's top 8 bits; a grey reference gives all three colour channels. The first `skipX`
// columns and `skipY` rows are left out.
struct TDifference {
  int Channel[4] = {0, 0, 0, 0};
  int Worst() const { return *std::max_element(Channel, Channel + 4); }
};
inline TDifference Compare(TIEBitmap& ours, const TDecoded& ref, int skipX = 0, int skipY = 0) {
  TDifference d;
  const bool grey = ref.Channels <= 2, alpha = ref.Channels == 2 || ref.Channels == 4;
  for (int y = skipY; y < ref.Height; ++y) {
    const auto* row = static_cast<const uint8_t*>(ours.GetScanLine(y));
    const uint8_t* a = nullptr;
    if (alpha && ours.HasAlphaChannel()) a = static_cast<const uint8_t*>(ours.GetAlphaChannel()->GetScanLine(y));
    for (int x = skipX; x < ref.Width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int mine = ours.PixelFormat() == ie1g ? (ours.GetPixelBit(x, y) ? 255 : 0) : row[3 * x + 2 - c];
        const int theirs = Top8(ref.At(x, y, grey ? 0 : c), ref.MaxVal);
        const int expected = ours.PixelFormat() == ie1g ? (theirs != 0 ? 255 : 0) : theirs;
        d.Channel[c] = std::max(d.Channel[c], std::abs(mine - expected));
      }
      if (alpha) {
        const int theirs = Top8(ref.At(x, y, ref.Channels - 1), ref.MaxVal);
        d.Channel[3] = std::max(d.Channel[3], a ? std::abs(a[x] - theirs) : 256);
      }
    }
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// Bytes of JP2 boxes and code stream markers

inline void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xFFFF);
}
inline std::string Box(const std::string& type, const std::string& body) {
  std::string s;
  Put32(s, static_cast<uint32_t>(8 + body.size()));
  return s + type + body;
}
inline std::string Colour(uint32_t enumcs, const std::string& extra = {}) {
  std::string b = std::string("\x01\x00\x00", 3);
  Put32(b, enumcs);
  return Box("colr", b + extra);
}
// A JP2 file around a code stream: the header box holds `ihdr` for it and the boxes given.
inline std::string JP2(const std::string& codestream, uint32_t width, uint32_t height, uint32_t components,
                       const std::string& headerBoxes) {
  std::string ihdr;
  Put32(ihdr, height);
  Put32(ihdr, width);
  Put16(ihdr, components);
  ihdr += std::string("\x07\x07\x00\x00", 4);
  return Box("jP  ", "\r\n\x87\n") + Box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12)) +
         Box("jp2h", Box("ihdr", ihdr) + headerBoxes) + Box("jp2c", codestream);
}

inline void WriteFile(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace j2ktest
