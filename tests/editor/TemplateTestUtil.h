#pragma once
// Shared by the template suites: the five kinds with their words and offered sizes, file helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluHalfCylinder.h"
#include "editor/uSculptedPeluHalfSphere.h"
#include "editor/uSculptedPeluKinds.h"
#include "editor/uSculptedPeluNormal.h"
#include "editor/uSculptedPeluPlane.h"
#include "editor/uSculptedPeluPlane2.h"
#include "platform/graphics/Graphics.h"

namespace tmpltest {

struct KindCase {
  const char* name;
  const TemplateKind* kind;
  const char* header;  // the magic, as the file format defines it
  const char* footer;
  std::vector<int32_t> sizes;  // the sizes the New Project menu offers

  int32_t read(const std::string& fileName, SculptModel& m, TBitmap* heights) const {
    return PrimReadTemplate(*kind, fileName, m, heights);
  }
  void write(const SculptModel& m, const std::string& fileName) const { PrimWriteTemplate(*kind, m, fileName); }
};

inline const std::vector<KindCase>& Kinds() {
  static const std::vector<KindCase> kinds = {
      {"Normal", &uSculptedPeluNormal::kTemplate, "--PELU DATA V1", "--END OF PELU DATA V1", {0, 1, 2, 4, 5}},
      {"Plane", &uSculptedPeluPlane::kTemplate, "--PELU PLANE DATA V1", "--END OF PELU PLANE DATA V1",
       {0, 1, 2, 3, 4, 5, 6}},
      {"Plane with border", &uSculptedPeluPlane2::kTemplate, "--PELU PLANE DATA V2", "--END OF PELU PLANE DATA V2",
       {0, 1, 2, 4, 5}},
      {"Half Cylinder", &uSculptedPeluHalfCylinder::kTemplate, "--PELU CYLINDER HALF DATA V1",
       "--END OF PELU CYLINDER HALF DATA V1", {0, 1, 2, 3, 4, 5}},
      {"Half Sphere", &uSculptedPeluHalfSphere::kTemplate, "--PELU SPHERE HALF DATA V1",
       "--END OF PELU SPHERE HALF DATA V1", {0, 1, 2, 3, 4, 5}},
  };
  return kinds;
}

inline const KindCase& KindOf(PrimKind kind) {
  for (const KindCase& k : Kinds())
    if (k.kind->Kind == kind) return k;
  throw std::logic_error("no such kind");
}

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Splits a written template (CR LF after every line) into its lines.
inline std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(bytes.substr(at, end - at));
  return lines;
}

inline std::string Join(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
  std::string out;
  for (const std::string& line : lines) out += line + eol;
  return out;
}

// A height map with no two neighbours alike and every byte value present.
inline uint8_t PatternHeight(int x, int z) { return static_cast<uint8_t>((x * 7 + z * 13 + (x * z) % 5) & 255); }

inline void PaintPattern() {
  for (int x = 0; x < kHeightMapSide; ++x)
    for (int z = 0; z < kHeightMapSide; ++z) HeightMap[x * kHeightMapSide + z] = PatternHeight(x, z);
}

// A new project of the kind and size, height map at 127.
inline std::unique_ptr<SculptModel> Fresh(const KindCase& k, int32_t sizeIndex, TBitmap* heights = nullptr) {
  auto m = NewSculptModel();
  m->SizeIndex = sizeIndex;
  m->Stitch = k.kind->Stitch;
  SetModelSize(*m);
  k.kind->Generate(*m, heights, true);
  return m;
}

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = TPeluSettings();
    std::memset(HeightMap, 127, sizeof(HeightMap));
    heights_ = std::make_unique<TBitmap>(kHeightMapSide, kHeightMapSide, pf24bit);
  }
  void TearDown() override {
    Settings = TPeluSettings();
    std::memset(HeightMap, 127, sizeof(HeightMap));
  }

  // A template of the kind at the size, from a fresh project over the pattern heights.
  std::string WriteFresh(const KindCase& k, int32_t sizeIndex, const std::string& name) {
    auto m = Fresh(k, sizeIndex);
    PaintPattern();
    k.kind->Relief(*m);
    const std::string path = dir_.file(name);
    k.write(*m, path);
    return path;
  }

  pelutest::TempDir dir_;
  std::unique_ptr<TBitmap> heights_;
};

}  // namespace tmpltest
