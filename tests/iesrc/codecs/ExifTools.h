#pragma once
// EXIF test helpers: a small RGB TIFF in either byte order, the same page with EXIF directories
// written by WriteEXIFTags, the parameters our reader takes from a file, and exiftool's view of
// one. Header-only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tiffilt.h"
#include "StripTools.h"

namespace pelutest {

// A 2 x 2 RGB page, uncompressed, one strip; "MM" when `bigEndian`.
inline std::string TinyTiff(bool bigEndian) {
  std::string out;
  auto u16 = [&](uint16_t v) {
    if (bigEndian) out += {static_cast<char>(v >> 8), static_cast<char>(v)};
    else out += {static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  auto u32 = [&](uint32_t v) {
    if (bigEndian) { u16(static_cast<uint16_t>(v >> 16)); u16(static_cast<uint16_t>(v)); }
    else { u16(static_cast<uint16_t>(v)); u16(static_cast<uint16_t>(v >> 16)); }
  };
  out += bigEndian ? "MM" : "II";
  u16(42);
  u32(8);
  const uint16_t tags[][2] = {{256, 2}, {257, 2}, {258, 8}, {259, 1}, {262, 2}, {273, 0}, {277, 3}, {278, 2}, {279, 12}};
  u16(9);
  const uint32_t bits = 8 + 2 + 9 * 12 + 4, pixels = bits + 6;
  for (const auto& t : tags) {
    u16(t[0]);
    u16(t[0] == 273 || t[0] == 279 ? 4 : 3);
    u32(t[0] == 258 ? 3 : 1);
    if (t[0] == 273 || t[0] == 279 || t[0] == 258) u32(t[0] == 273 ? pixels : t[0] == 258 ? bits : t[1]);
    else { u16(t[1]); u16(0); }
  }
  u32(0);
  for (int k = 0; k < 3; ++k) u16(8);
  out += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x80\x80\x80", 12);
  return out;
}

// The same page as a little-endian TIFF whose directory holds WriteEXIFTags' entries.
inline std::string TiffWithExif(const TIOParamsVals& params, bool& aborting) {
  TStringStream stream;
  stream.Write("II*\0\0\0\0\0", 8);
  std::vector<TIFFEntry> ifd0;
  WriteEXIFTags(ifd0, &stream, 0, params, aborting);
  if (stream.Position() & 1) stream.Write("", 1);
  const uint32_t bits = static_cast<uint32_t>(stream.Position());
  stream.Write("\x08\x00\x08\x00\x08\x00", 6);
  const uint32_t pixels = static_cast<uint32_t>(stream.Position());
  stream.Write("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x80\x80\x80", 12);
  auto add = [&](uint16_t tag, uint16_t type, uint32_t value) {
    TIFFEntry e{tag, type, 1, {}};
    std::memcpy(e.Raw, &value, 4);
    ifd0.push_back(e);
  };
  add(256, 4, 2);
  add(257, 4, 2);
  add(258, 3, bits);
  ifd0.back().Count = 3;
  add(259, 3, 1);
  add(262, 3, 2);
  add(273, 4, pixels);
  add(277, 3, 3);
  add(278, 4, 2);
  add(279, 4, 12);
  std::stable_sort(ifd0.begin(), ifd0.end(), [](const TIFFEntry& a, const TIFFEntry& b) { return a.Tag < b.Tag; });
  const uint32_t directory = static_cast<uint32_t>(stream.Position());
  const uint16_t count = static_cast<uint16_t>(ifd0.size());
  stream.Write(&count, 2);
  for (const TIFFEntry& e : ifd0) {
    stream.Write(&e.Tag, 2);
    stream.Write(&e.Type, 2);
    stream.Write(&e.Count, 4);
    stream.Write(e.Raw, 4);
  }
  stream.Write("\0\0\0\0", 4);
  stream.SetPosition(4);
  stream.Write(&directory, 4);
  return stream.DataString();
}

// Parameters only, as the EXIF routines read them.
inline std::unique_ptr<TIOParamsVals> ReadTiffParams(const std::string& bytes) {
  auto params = std::make_unique<TIOParamsVals>(nullptr);
  TStringStream stream(bytes);
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  bool aborting = false;
  std::string error;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  progress.ErrorText = &error;
  int32_t pages = 0;
  ReadTIFFStream(&bitmap, &stream, pages, false, true, true, mask, true, progress, *params);
  EXPECT_FALSE(aborting) << error;
  return params;
}

// What a command prints on its standard output.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// exiftool's value of one tag (-n: numbers as stored), "" when absent.
inline std::string ExifValue(const std::string& file, const std::string& tag) {
  std::string out = CommandOutput("exiftool -s3 -n -" + tag + " '" + file + "' 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// exiftool's values (-n) of the given tags in one run; absent tags are missing from the map.
inline std::map<std::string, std::string> ExifValues(const std::string& file, const std::vector<std::string>& tags) {
  std::string command = "exiftool -n -args";
  for (const auto& tag : tags) command += " -" + tag;
  std::map<std::string, std::string> values;
  std::string out = CommandOutput(command + " '" + file + "' 2>/dev/null");
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    const size_t equals = line.find('=');
    if (line.size() > 1 && line[0] == '-' && equals != std::string::npos) {
      values[line.substr(1, equals - 1)] = line.substr(equals + 1);
    }
    start = end + 1;
  }
  return values;
}

}  // namespace pelutest
