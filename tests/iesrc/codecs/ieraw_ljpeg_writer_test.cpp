// The test-side lossless JPEG writer checked by another decoder: its 1- and 3-component output
// for every predictor, with and without restart intervals, wrapped as DICOM and decompressed by
// dcmtk's dcmdjpeg, gives back the samples written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "RawLjpegWriter.h"

namespace {

using namespace pelutest;

// Both helpers write little-endian, low byte first, as the explicit-VR little-endian syntax needs.
void U16(std::string& s, int v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void U32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
// One explicit-VR little-endian element.
void Element(std::string& s, int group, int element, const char* vr, std::string value) {
  // DICOM values have even length: UI values are padded with a zero byte and other text with a
  // space.
  if (value.size() % 2) value.push_back(std::strcmp(vr, "UI") == 0 ? '\0' : ' ');
  U16(s, group);
  U16(s, element);
  s += vr;
  // OB, OW and UN take two reserved bytes and a 32-bit length; the other VRs used here take a
  // 16-bit length.
  const bool wide = std::strcmp(vr, "OB") == 0 || std::strcmp(vr, "OW") == 0 || std::strcmp(vr, "UN") == 0;
  if (wide) {
    U16(s, 0);
    U32(s, static_cast<uint32_t>(value.size()));
  } else {
    U16(s, static_cast<int>(value.size()));
  }
  s += value;
}
std::string Us(int v) {
  std::string s;
  U16(s, v);
  return s;
}

// Wraps one JPEG stream as a single-frame DICOM file: a 128-byte preamble, "DICM", the group 2
// meta with its group length, then the image attributes and the encapsulated pixel data in the
// caller's syntax.
std::string DicomOf(const std::string& jpeg, int rows, int cols, int spp, const char* syntax) {
  std::string meta;
  Element(meta, 2, 1, "OB", std::string("\0\1", 2));
  Element(meta, 2, 2, "UI", "1.2.840.10008.5.1.4.1.1.7");
  Element(meta, 2, 3, "UI", "1.2.826.0.1.3680043.2.1125.45.1");
  Element(meta, 2, 0x10, "UI", syntax);
  // The meta elements are built first so their total size can go into (0002,0000) ahead of them.
  std::string s(128, '\0');
  s += "DICM";
  std::string length;
  U32(length, static_cast<uint32_t>(meta.size()));
  Element(s, 2, 0, "UL", length);
  s += meta;
  Element(s, 8, 0x16, "UI", "1.2.840.10008.5.1.4.1.1.7");
  Element(s, 8, 0x18, "UI", "1.2.826.0.1.3680043.2.1125.45.1");
  Element(s, 0x28, 2, "US", Us(spp));
  Element(s, 0x28, 4, "CS", spp == 1 ? "MONOCHROME2" : "RGB");
  if (spp == 3) Element(s, 0x28, 6, "US", Us(0));
  Element(s, 0x28, 0x10, "US", Us(rows));
  Element(s, 0x28, 0x11, "US", Us(cols));
  // The file declares 16 bits allocated, 12 stored, high bit 11 and unsigned samples, so every
  // sample written must fit in 12 bits.
  Element(s, 0x28, 0x100, "US", Us(16));
  Element(s, 0x28, 0x101, "US", Us(12));
  Element(s, 0x28, 0x102, "US", Us(11));
  Element(s, 0x28, 0x103, "US", Us(0));
  // Encapsulated pixel data: an empty offset table, one fragment, the delimiter.
  U16(s, 0x7FE0);
  U16(s, 0x10);
  s += "OB";
  U16(s, 0);
  // Encapsulated pixel data needs an undefined length; its items follow.
  U32(s, 0xFFFFFFFF);
  U16(s, 0xFFFE), U16(s, 0xE000), U32(s, 0);
  std::string frag = jpeg;
  // Fragments must have even length, so an odd stream gets a trailing zero.
  if (frag.size() % 2) frag.push_back('\0');
  U16(s, 0xFFFE), U16(s, 0xE000), U32(s, static_cast<uint32_t>(frag.size()));
  s += frag;
  U16(s, 0xFFFE), U16(s, 0xE0DD), U32(s, 0);
  return s;
}

// The native pixel data of an explicit-VR little-endian file (the last 7FE0,0010 element).
std::vector<int> NativeSamples(const std::string& file) {
  // Searches from the end for the last pixel data tag. The 12 header bytes are the tag, the VR,
  // two reserved bytes and a 32-bit length at +8. A missing tag or a cut header gives an empty
  // vector, and the loop stops at the file's end if the length runs past it.
  const std::string tag("\xE0\x7F\x10\x00", 4);
  const size_t at = file.rfind(tag);
  std::vector<int> v;
  if (at == std::string::npos || at + 12 > file.size()) return v;
  uint32_t length = 0;
  std::memcpy(&length, file.data() + at + 8, 4);
  for (size_t i = at + 12; i + 1 < at + 12 + length && i + 1 < file.size(); i += 2) {
    v.push_back(static_cast<uint8_t>(file[i]) | static_cast<uint8_t>(file[i + 1]) << 8);
  }
  return v;
}

TEST(RawLjpegWriter, DcmdjpegDecodesWhatItWrites) {
  // Needs dcmtk's dcmdjpeg on the PATH and skips without it.
  if (std::system("command -v dcmdjpeg >/dev/null") != 0) GTEST_SKIP() << "dcmdjpeg (dcmtk) missing";
  // The directory is named after the process id so parallel runs don't share files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ljpeg_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (int components : {1, 3}) {
    for (int predictor = 1; predictor <= 7; ++predictor) {
      for (int restart : {0, 24}) {
        SCOPED_TRACE(std::to_string(components) + "/" + std::to_string(predictor) + "/" + std::to_string(restart));
        RawLjpegWriter w;
        w.width = 24, w.height = 10, w.components = components, w.predictor = predictor, w.restart = restart;
        w.tables = {RawLjpegTableA(), RawLjpegTableB(), RawLjpegTableC()};
        w.tables.resize(components);
        w.twoTablesInOneSegment = predictor % 2 == 0;
        std::vector<std::vector<int>> planes;
        // Each plane gets its own seed per component and predictor; 4095 matches the 12 bits
        // stored declared in DicomOf.
        for (int k = 0; k < components; ++k) planes.push_back(RawPattern(w.width * w.height, 4095, 50u + k * 7 + predictor));
        std::string jpeg = w.Encode(planes);
        jpeg.resize(jpeg.size() - 16);  // the writer's trailing zeros are not JPEG
        // DICOM's .70 syntax allows only first-order prediction, so only predictor 1 uses it; .57
        // allows predictors 1 to 7.
        const char* syntax = predictor == 1 ? "1.2.840.10008.1.2.4.70" : "1.2.840.10008.1.2.4.57";
        std::ofstream(dir / "in.dcm", std::ios::binary) << DicomOf(jpeg, w.height, w.width, components, syntax);
        const std::string cmd = "dcmdjpeg +px '" + (dir / "in.dcm").string() + "' '" + (dir / "out.dcm").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(dir / "out.dcm", std::ios::binary);
        const std::vector<int> got = NativeSamples(std::string((std::istreambuf_iterator<char>(in)), {}));
        // dcmdjpeg's output is read as interleaved samples: pixel i's component k is at i x
        // components + k.
        ASSERT_EQ(got.size(), static_cast<size_t>(w.width * w.height * components));
        for (int i = 0; i < w.width * w.height; ++i) {
          for (int k = 0; k < components; ++k) ASSERT_EQ(got[i * components + k], planes[k][i]) << i << "/" << k;
        }
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
