/*
 * Builds BMP files from little-endian byte pieces and runs ReadBMPStream over them. The read
 * result is gathered in one heap object: bitmap, mask, parameters, abort flag, error text and
 * progress percentages. Info and File put the headers together around caller-given pixel bytes.
 * Colours flattens the decoded bitmap row by row, so tests can compare it against Rgb triples.
 */
#pragma once
// Small BMP files laid out byte by byte for the reader's tests, and the reader run over them.
// Header-only, shared by the BMP suites.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"

namespace bmptest {

// Read hands out a heap object so that the abort, error and callback pointers it wires into the
// progress record keep pointing at live fields after Read returns.
struct Loaded {
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  TIOParamsVals params{nullptr};
  bool aborting = false;
  std::string error;
  std::vector<int> percents;
};

struct Options {
  bool preview = false;
  bool native = false;
  bool ignoreAlpha = false;
  bool headerless = false;
  int64_t dataSize = 0;
};

inline std::unique_ptr<Loaded> Read(const std::string& bytes, Options o = {}) {
  auto r = std::make_unique<Loaded>();
  r->params.NativePixelFormat = o.native;
  TStringStream stream(bytes);
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  progress.ErrorText = &r->error;
  // Each percentage the reader reports is appended in call order.
  progress.ProgressProc = [p = r.get()](TObject*, int32_t percent) { p->percents.push_back(percent); };
  ReadBMPStream(&stream, &r->bitmap, o.dataSize, r->params, progress, o.preview, o.headerless, r->mask,
                o.ignoreAlpha);
  return r;
}

// Writes the low byte first and drops bits above 16, so 0x1234 gives 0x34 then 0x12.
inline std::string U16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string U32(uint32_t v) { return U16(v) + U16(v >> 16); }

// An information header of `size` bytes (fields past 40 zero unless `tail` gives them).
inline std::string Info(int32_t w, int32_t h, int bits, uint32_t comp, uint32_t used = 0, uint32_t size = 40,
                 const std::string& tail = {}) {
  // The fixed fields take exactly 40 bytes (4+4+4+2+2+4+4+4+4+4+4), so `tail` only survives when
  // `size` exceeds 40.
  std::string s = U32(size) + U32(static_cast<uint32_t>(w)) + U32(static_cast<uint32_t>(h)) + U16(1) + U16(bits) +
                  U32(comp) + U32(0) + U32(3780) + U32(2835) + U32(used) + U32(0) + tail;
  // Pads with zeros or cuts off, so size 56 with no tail adds 16 zero bytes.
  s.resize(size, '\0');
  return s;
}

// File header + header + rest; the pixel offset points right after `beforePixels`.
inline std::string File(const std::string& header, const std::string& beforePixels, const std::string& pixels) {
  // The 14-byte file header comes first, so a 40-byte header with an 8-byte palette puts the
  // pixels at offset 62.
  const uint32_t offset = static_cast<uint32_t>(14 + header.size() + beforePixels.size());
  return "BM" + U32(offset + static_cast<uint32_t>(pixels.size())) + U32(0) + U32(offset) + header + beforePixels + pixels;
}

// Stored blue, green, red, then a zero byte.
inline std::string Quad(uint8_t r, uint8_t g, uint8_t b) { return {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r), 0}; }
inline std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

inline TIEColorTriple Rgb(uint8_t r, uint8_t g, uint8_t b) { return MakeColorTriple(r, g, b); }

// Pixels are listed top row first, left to right, through GetPixelAsRGB.
inline std::vector<TIEColorTriple> Colours(TIEBitmap& b) {
  std::vector<TIEColorTriple> c;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) c.push_back(b.GetPixelAsRGB(x, y));
  return c;
}

}  // namespace bmptest
