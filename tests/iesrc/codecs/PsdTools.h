#pragma once
// The PSD tests' runs of the codec: a progress record with its abort flag and error text, a
// picture written to bytes, bytes read back, and files laid out by hand.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "iesrc/codecs/iepsd.h"
#include "platform/rtl/Streams.h"

namespace psdtest {

struct TRun {
  bool aborting = false;
  std::string error;
  TIEProgressRec progress;
  TRun() {
    progress.AbortFlag = &aborting;
    progress.ErrorText = &error;
  }
};

// Written twice: into a memory stream, whose rows are packed in place at the end, and into a
// string stream, which gets them from packed blocks; the two must agree byte for byte.
inline std::vector<uint8_t> Write(TIEBitmap& b, TRun& run, const std::vector<TIELayer*>& layers = {},
                                  TIOParamsVals* given = nullptr) {
  TMemoryStream s;
  TIOParamsVals params(nullptr);
  WritePSDStream(&s, given ? *given : params, run.progress, layers, &b);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  std::vector<uint8_t> file(p, p + s.Size());
  TStringStream plain;
  TIOParamsVals again(nullptr);
  WritePSDStream(&plain, given ? *given : again, run.progress, layers, &b);
  EXPECT_EQ(std::string(file.begin(), file.end()), plain.DataString()) << "memory and string stream differ";
  return file;
}

inline void Read(const std::vector<uint8_t>& data, TIEBitmap& b, TRun& run, TIOParamsVals& params,
                 bool loadLayers = false, TIEPSDLayerList* layers = nullptr) {
  TMemoryStream s;
  s.Write(data.data(), static_cast<int64_t>(data.size()));
  s.SetPosition(0);
  ReadPSDStream(&s, &b, params, run.progress, loadLayers, layers);
}

inline void Read(const std::vector<uint8_t>& data, TIEBitmap& b, TRun& run, bool native = true,
                 bool loadLayers = false, TIEPSDLayerList* layers = nullptr) {
  TIOParamsVals params(nullptr);
  params.NativePixelFormat = native;
  Read(data, b, run, params, loadLayers, layers);
}

// The RGBA bytes of a bitmap read by us (opaque where it has no alpha).
inline std::vector<uint8_t> Rgba(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = b.GetPixel24(x, y);
      const uint8_t a = b.HasAlphaChannel() ? b.GetAlphaChannel()->GetPixel8(x, y) : 255;
      out.insert(out.end(), {c.r, c.g, c.b, a});
    }
  return out;
}

// How a hand-made file tells that its merged image's first channel past the colours is its
// transparency: not at all, by a negative layer count (in the layer info, or in the "Lr16" or
// "Lr32" block of 16- and 32-bit pictures), or by an "Mtrn", "Mt16" or "Mt32" block.
enum class TAlphaWord { None, NegativeCount, Lr16, Lr32, Mtrn, Mt16, Mt32 };

struct TLayout {
  int32_t mode = 3;
  int32_t depth = 8;
  int32_t channels = 3;
  int32_t width = 7;
  int32_t height = 3;
  int32_t compression = 0;  // 0 raw, 1 PackBits
  TAlphaWord word = TAlphaWord::None;
  std::vector<uint8_t> colourModeData;
  std::vector<uint8_t> layerInfo;  // given whole (with its count), for TAlphaWord::None
  // Tagged blocks before the one of the word (files written by Photoshop have none there).
  std::vector<std::pair<std::string, std::vector<uint8_t>>> blocksBefore;
};

// Sample c at x, y of a hand-made file, 0 to 1; 32-bit files also hold values past both ends
// and infinities, which readers clamp.
inline double LayoutSample(const TLayout& s, int32_t c, int32_t x, int32_t y) {
  if (s.depth == 32) {
    switch ((x + 2 * y + c) % 9) {
      case 0: return 1.75;
      case 1: return -0.25;
      case 2: return (c & 1) ? HUGE_VAL : -HUGE_VAL;
      default: break;
    }
  }
  const int32_t levels = s.depth == 8 ? 255 : 65535;
  return ((c * 5309 + x * 2917 + y * 7103 + 171) % (levels + 1)) / static_cast<double>(levels);
}

inline void PutBE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// The layer info of one empty layer (its channels: the transparency, then the colours), under
// the signed count `count`.
inline std::vector<uint8_t> EmptyLayerInfo(int16_t count, int32_t colours) {
  std::vector<uint8_t> info;
  PutBE(info, static_cast<uint16_t>(count), 2);
  PutBE(info, 0, 16);  // top, left, bottom, right
  PutBE(info, static_cast<uint64_t>(colours + 1), 2);
  for (int32_t id = -1; id < colours; ++id) {
    PutBE(info, static_cast<uint16_t>(id), 2);
    PutBE(info, 2, 4);
  }
  for (char ch : std::string("8BIMnorm")) info.push_back(static_cast<uint8_t>(ch));
  info.insert(info.end(), {255, 0, 0, 0});
  PutBE(info, 12, 4);  // extra data: no mask, no blending ranges, the name "L0" and a pad byte
  PutBE(info, 0, 8);
  info.insert(info.end(), {2, 'L', '0', 0});
  for (int32_t id = -1; id < colours; ++id) PutBE(info, 0, 2);  // each channel: raw, no rows
  return info;
}

inline std::vector<uint8_t> BuildPSD(const TLayout& s) {
  std::vector<uint8_t> out;
  for (char ch : std::string("8BPS")) out.push_back(static_cast<uint8_t>(ch));
  PutBE(out, 1, 2);
  PutBE(out, 0, 6);
  PutBE(out, static_cast<uint64_t>(s.channels), 2);
  PutBE(out, static_cast<uint64_t>(s.height), 4);
  PutBE(out, static_cast<uint64_t>(s.width), 4);
  PutBE(out, static_cast<uint64_t>(s.depth), 2);
  PutBE(out, static_cast<uint64_t>(s.mode), 2);
  PutBE(out, s.colourModeData.size(), 4);
  out.insert(out.end(), s.colourModeData.begin(), s.colourModeData.end());
  PutBE(out, 0, 4);  // no resources
  const int32_t colours = s.mode == 4 ? 4 : s.mode == 3 || s.mode == 9 ? 3 : 1;
  std::vector<uint8_t> section;
  const auto block = [&](const char* key, const std::vector<uint8_t>& data) {
    for (const char* k : {"8BIM", key}) section.insert(section.end(), k, k + 4);
    PutBE(section, data.size(), 4);
    section.insert(section.end(), data.begin(), data.end());
    while (section.size() % 4 != 0) section.push_back(0);  // padded, not within the length
  };
  switch (s.word) {
    case TAlphaWord::None:
      if (!s.layerInfo.empty()) {
        PutBE(section, s.layerInfo.size(), 4);
        section.insert(section.end(), s.layerInfo.begin(), s.layerInfo.end());
        PutBE(section, 0, 4);
      }
      break;
    case TAlphaWord::NegativeCount: {
      std::vector<uint8_t> info = EmptyLayerInfo(-1, colours);
      if (info.size() % 2) info.push_back(0);
      PutBE(section, info.size(), 4);
      section.insert(section.end(), info.begin(), info.end());
      PutBE(section, 0, 4);
      break;
    }
    default:
      PutBE(section, 0, 8);  // empty layer info and global mask
      for (const auto& [key, data] : s.blocksBefore) block(key.c_str(), data);
      if (s.word == TAlphaWord::Lr16 || s.word == TAlphaWord::Lr32) {
        block(s.word == TAlphaWord::Lr16 ? "Lr16" : "Lr32", EmptyLayerInfo(-1, colours));
      } else {
        block(s.word == TAlphaWord::Mtrn ? "Mtrn" : s.word == TAlphaWord::Mt16 ? "Mt16" : "Mt32", {});
      }
      // Files end the section with the user mask's block, 14 bytes padded past its length.
      block("LMsk", {0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0});
      break;
  }
  PutBE(out, section.size(), 4);
  out.insert(out.end(), section.begin(), section.end());
  PutBE(out, static_cast<uint64_t>(s.compression), 2);
  std::vector<std::vector<uint8_t>> rows;
  for (int32_t c = 0; c < s.channels; ++c)
    for (int32_t y = 0; y < s.height; ++y) {
      std::vector<uint8_t> row;
      for (int32_t x = 0; x < s.width; ++x) {
        const double v = LayoutSample(s, c, x, y);
        if (s.depth == 32) {
          const float f = static_cast<float>(v);
          uint32_t bits;
          std::memcpy(&bits, &f, 4);
          PutBE(row, bits, 4);
        } else {
          PutBE(row, static_cast<uint64_t>(std::lround(v * (s.depth == 8 ? 255 : 65535))), s.depth / 8);
        }
      }
      if (s.compression == 1) {
        std::vector<uint8_t> packed;
        PackBitsEncode(row.data(), static_cast<int32_t>(row.size()), packed);
        row = packed;
      }
      rows.push_back(row);
    }
  if (s.compression == 1)
    for (const auto& row : rows) PutBE(out, row.size(), 2);
  for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

}  // namespace psdtest
