#pragma once
// Uncompressed DICOM files for the peers that take DICOM (dcmtk's dcmcjpeg and dcmdjpeg): explicit
// little-endian, one 12-bit grey picture in 16-bit samples.
#include <cstdint>
#include <fstream>
#include <string>

namespace benchpeers {

// A smooth picture with some texture, as the benches' own pictures are.
inline int DicomSample(int x, int y) { return (x * 3 + y * 2 + ((x * 7919 + y * 104729) & 15)) & 4095; }

inline void WriteNativeDicom(const std::string& file, int rows, int cols) {
  auto put16 = [](std::string& s, uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); };
  auto element = [&](std::string& s, uint16_t g, uint16_t e, const char* vr, const std::string& value) {
    put16(s, g), put16(s, e);
    s += vr;
    if (std::string(vr) == "OW") {
      put16(s, 0), put16(s, value.size() & 0xFFFF), put16(s, static_cast<uint32_t>(value.size() >> 16));
    } else {
      put16(s, static_cast<uint32_t>(value.size()));
    }
    s += value;
  };
  auto us = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  std::string s(128, '\0');
  s += "DICM";
  element(s, 2, 0x10, "UI", std::string("1.2.840.10008.1.2.1") + '\0');
  element(s, 8, 0x16, "UI", std::string("1.2.840.10008.5.1.4.1.1.7") + '\0');
  element(s, 8, 0x18, "UI", "1.2.3.4");
  element(s, 0x28, 2, "US", us(1));
  element(s, 0x28, 4, "CS", "MONOCHROME2 ");
  element(s, 0x28, 0x10, "US", us(static_cast<uint16_t>(rows)));
  element(s, 0x28, 0x11, "US", us(static_cast<uint16_t>(cols)));
  element(s, 0x28, 0x100, "US", us(16));
  element(s, 0x28, 0x101, "US", us(12));
  element(s, 0x28, 0x102, "US", us(11));
  element(s, 0x28, 0x103, "US", us(0));
  std::string pixels;
  pixels.reserve(size_t(rows) * cols * 2);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) put16(pixels, static_cast<uint32_t>(DicomSample(x, y)));
  }
  element(s, 0x7FE0, 0x10, "OW", pixels);
  std::ofstream(file, std::ios::binary) << s;
}

}  // namespace benchpeers
