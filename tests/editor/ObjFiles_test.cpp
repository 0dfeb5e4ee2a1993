// OBJ mesh files: the text written for each layout, its independence from the C locale, a reading
// by assimp, export/import round trips, and the importer's handling of foreign and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "TestSupport.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluHalfCylinder.h"
#include "editor/uSculptedPeluNormal.h"
#include "editor/uSculptedPeluPlane.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"

namespace {

// Reads in binary so that CR LF line ends reach the tests unchanged.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the file is complete before
  // anything reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// Splits only on CR LF and drops the empty piece after a final CR LF, so "a\r\nb\r\n" gives {"a",
// "b"}. A lone LF stays inside its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t e = text.find("\r\n", i);
    out.push_back(text.substr(i, e - i));
    if (e == std::string::npos) break;
    i = e + 2;
  }
  return out;
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  // rfind from position 0 matches only a prefix at the very start.
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

class ObjFilesTest : public ::testing::Test {
 protected:
  // Settings is global, so each test starts from the defaults with FileOverWrite set, and TearDown
  // puts the defaults back.
  void SetUp() override {
    Settings = TPeluSettings();
    Settings.FileOverWrite = true;
  }
  void TearDown() override { Settings = TPeluSettings(); }

  // A model of a kind at a size, as New Project makes it.
  std::unique_ptr<SculptModel> Project(PrimKind kind, int32_t size) {
    auto m = NewSculptModel();
    m->SizeIndex = size;
    SetModelSize(*m);
    // Any kind other than plane and half cylinder, kKindNormal here, is built with sphere
    // stitching.
    switch (kind) {
      case kKindPlane: m->Stitch = kStitchPlane; uSculptedPeluPlane::PrimGenerate(*m, nullptr, true); break;
      case kKindHalfCylinder:
        m->Stitch = kStitchCylinder;
        uSculptedPeluHalfCylinder::PrimGenerate(*m, nullptr, true);
        break;
      default: m->Stitch = kStitchSphere; uSculptedPeluNormal::PrimGenerate(*m, nullptr, true); break;
    }
    return m;
  }

  // Distinct points that keep the stitching's seams and poles, inside the model's range.
  static void Scramble(SculptModel& m) {
    for (int c = 0; c < m.Cols; ++c)
      for (int r = 0; r < m.Rows; ++r) {
        // k runs from 0 to 996, so X and Y lie in [-1, 1) and Z in [-0.99, 0.995).
        const double k = (c * 131 + r * 71) % 997;
        m.Points[c][r] = {k / 997 * 2 - 1, std::fmod(k * 0.37, 2.0) - 1, (r * 13 + c) % 251 / 126.0 - 0.99};
      }
    // Runs after every point has been overwritten, so the seam and pole points are made to agree
    // again.
    FixSeamsAndCount(m);
  }

  pelutest::TempDir dir_;
};

TEST_F(ObjFilesTest, ExportWritesTheLayoutsText) {
  auto plane = Project(kKindPlane, 0);
  ExportObj(*plane, dir_.file("p.obj"));
  const std::string text = ReadAll(dir_.file("p.obj"));
  auto lines = Lines(text);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "# Exported from MAVETO Series");
  EXPECT_EQ(lines[1], "mtllib p.mtl");
  EXPECT_EQ(lines[2], "o OSVEL_TOBRI");
  // Size 0 is a 33 by 33 grid: 1089 vertices and 32 * 32 * 2 = 2048 triangles.
  EXPECT_EQ(lines[3], "#1089 vertices, 2048 faces");
  EXPECT_EQ(lines[4], "g OSVEL_default");
  EXPECT_EQ(lines[5], "usemtl osvel");
  EXPECT_EQ(CountPrefix(lines, "v "), 1089u);
  EXPECT_EQ(CountPrefix(lines, "vt "), 1089u);
  EXPECT_EQ(CountPrefix(lines, "f "), 2048u);
  // Texture lines begin after the six header lines and the 1089 vertex lines.
  EXPECT_EQ(lines[6 + 1089], "vt 1.00000000 1.00000000");
  EXPECT_EQ(lines[6 + 1089 + 1089], "f 1/1 2/2 35/35");
  // Compares the first LF with the first CR LF, so the first line must end in CR LF.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "lines end in CR LF";
  EXPECT_EQ(ReadAll(dir_.file("p.mtl")), "newmtl osvel\r\nmap_Kd p.png\r\n");
  EXPECT_TRUE(FileExists(dir_.file("p.png")));

  auto normal = Project(kKindNormal, 0);
  ExportObj(*normal, dir_.file("n.obj"));
  lines = Lines(ReadAll(dir_.file("n.obj")));
  // The sphere folds each pole's row into one point and its last column into the first: 32 * 31 +
  // 2 = 994 vertices, and 64 fewer triangles than 2048.
  EXPECT_EQ(lines[3], "# 994 vertices, 1984 faces");
  EXPECT_EQ(CountPrefix(lines, "v "), 994u);
  EXPECT_EQ(CountPrefix(lines, "f "), 1984u);
  // Point (0, 2): X = 1, Z = -1, the neutral relief height 0.1 * 127 / 255.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "v 1.00000000 0.04980392 -1.00000000"), lines.end());
}

// The numbers keep their "." when the C library's numeric locale writes ",".
TEST_F(ObjFilesTest, ExportIgnoresTheNumericLocale) {
  auto m = Project(kKindNormal, 1);
  Scramble(*m);
  ExportObj(*m, dir_.file("c.obj"));
  const std::string wanted = "de_DE.UTF-8";
  pelutest::TempDir localeDir;
  // If the locale is not installed, it is built into a temporary directory and found through
  // LOCPATH.
  if (std::setlocale(LC_NUMERIC, wanted.c_str()) == nullptr) {
    PELU_REQUIRE_TOOL("localedef");
    std::string output;
    ASSERT_EQ(pelutest::RunCommand("localedef -i de_DE -f UTF-8 '" + localeDir.file(wanted) + "'", &output), 0)
        << output;
    setenv("LOCPATH", localeDir.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, wanted.c_str()), nullptr);
  }
  char probe[16];
  // Shows whether snprintf now writes a comma. The assertion waits until the locale is reset, so a
  // failure cannot leave the locale set for later tests.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  const std::string inLocale = probe;
  pelutest::TempDir other;
  ExportObj(*m, other.file("c.obj"));
  auto back = NewSculptModel();
  const int32_t read = ImportObj(*back, other.file("c.obj"));
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  ASSERT_EQ(inLocale, "1,5") << "the locale is not in effect";
  // The file written under the comma locale must match the one written under C, byte for byte.
  EXPECT_TRUE(ReadAll(dir_.file("c.obj")) == ReadAll(other.file("c.obj")));
  EXPECT_EQ(read, 0);
  EXPECT_NEAR(back->Points[5][3].X, m->Points[5][3].X, 1e-7);
}

// assimp, an independent reader, finds every triangle and a texture coordinate for every vertex.
TEST_F(ObjFilesTest, AssimpReadsFacesAndTextureCoordinates) {
  PELU_REQUIRE_TOOL("assimp");
  struct Case {
    PrimKind kind;
    const char* faces;
  } cases[] = {{kKindPlane, "2048"}, {kKindHalfCylinder, "2048"}, {kKindNormal, "1984"}};
  for (const Case& k : cases) {
    auto m = Project(k.kind, 0);
    ExportObj(*m, dir_.file("a.obj"));
    std::string output;
    ASSERT_EQ(pelutest::RunCommand("cd '" + dir_.path().string() + "' && assimp dump a.obj a.assxml", &output), 0)
        << output;
    const std::string xml = ReadAll(dir_.file("a.assxml"));
    EXPECT_NE(xml.find(std::string("<FaceList num=\"") + k.faces + "\""), std::string::npos) << k.faces;
    std::smatch positions, coords;
    ASSERT_TRUE(std::regex_search(xml, positions, std::regex("<Positions num=\"(\\d+)\"")));
    ASSERT_TRUE(std::regex_search(xml, coords, std::regex("<TextureCoords num=\"(\\d+)\"")));
    // Every position must have a texture coordinate of its own.
    EXPECT_EQ(positions[1], coords[1]);
  }
}

TEST_F(ObjFilesTest, ExportThenImportRestoresEveryPoint) {
  for (uint8_t stitch : {kStitchPlane, kStitchCylinder, kStitchSphere})
    for (int32_t size = 0; size < kSizeCount; ++size) {
      auto m = NewSculptModel();
      m->SizeIndex = size;
      m->Stitch = stitch;
      SetModelSize(*m);
      Scramble(*m);
      m->Selected[1][1] = 1;
      ExportObj(*m, dir_.file("r.obj"));
      auto back = NewSculptModel();
      // The selection is set before import so that the test can see import clear it.
      back->Selected[1][1] = 1;
      ASSERT_EQ(ImportObj(*back, dir_.file("r.obj")), 0) << int(stitch) << " " << size;
      EXPECT_EQ(back->SizeIndex, size);
      EXPECT_EQ(back->Stitch, stitch);
      EXPECT_EQ(back->Selected[1][1], 0);
      double worst = 0;
      for (int c = 0; c < m->Cols; ++c)
        for (int r = 0; r < m->Rows; ++r) {
          const SculptPoint &a = m->Points[c][r], &b = back->Points[c][r];
          worst = std::max({worst, std::abs(a.X - b.X), std::abs(a.Y - b.Y), std::abs(a.Z - b.Z)});
        }
      // Eight decimals are written, so points read back lie within 1e-7.
      EXPECT_LT(worst, 1e-7) << int(stitch) << " " << size;
    }
}

// Names are written as the file system holds them (UTF-8), so that other programs find the
// material and the picture; files naming them in UTF-8 or in the 8-bit code page both import.
TEST_F(ObjFilesTest, FileNamesAreWrittenInUtf8AndReadEitherWay) {
  auto m = Project(kKindPlane, 0);
  for (const std::string name : {"mod\xC3\xA8le \xC3\xA9t\xC3\xA9", "\xE6\xA8\xA1\xE5\x9E\x8B"}) {
    SCOPED_TRACE(name);
    ExportObj(*m, dir_.file(name + ".obj"));
    const auto lines = Lines(ReadAll(dir_.file(name + ".obj")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "mtllib " + name + ".mtl");
    EXPECT_EQ(ReadAll(dir_.file(name + ".mtl")), "newmtl osvel\r\nmap_Kd " + name + ".png\r\n");
    EXPECT_TRUE(FileExists(dir_.file(name + ".png")));
    auto back = NewSculptModel();
    EXPECT_EQ(ImportObj(*back, dir_.file(name + ".obj")), 0);
  }
  std::string ansi = ReadAll(dir_.file("mod\xC3\xA8le \xC3\xA9t\xC3\xA9.obj"));
  // Rewrites the mtllib name in the Latin-1 bytes of the same name, as the 8-bit code page holds
  // it.
  ansi.replace(ansi.find("mtllib "), ansi.find("\r\n", ansi.find("mtllib ")) - ansi.find("mtllib "),
               "mtllib mod\xE8le \xE9t\xE9.mtl");
  WriteAll(dir_.file("ansi.obj"), ansi);
  auto back = NewSculptModel();
  EXPECT_EQ(ImportObj(*back, dir_.file("ansi.obj")), 0);
  EXPECT_EQ(back->Points[5][7].X, m->Points[5][7].X);
}

TEST_F(ObjFilesTest, DecimalCommasReadAsPoints) {
  auto m = Project(kKindPlane, 1);
  Scramble(*m);
  ExportObj(*m, dir_.file("k.obj"));
  std::string text = ReadAll(dir_.file("k.obj"));
  // Every dot becomes a comma, the file names in mtllib included, and the import must still give
  // identical points.
  std::replace(text.begin(), text.end(), '.', ',');
  WriteAll(dir_.file("k2.obj"), text);
  auto a = NewSculptModel(), b = NewSculptModel();
  ASSERT_EQ(ImportObj(*a, dir_.file("k.obj")), 0);
  ASSERT_EQ(ImportObj(*b, dir_.file("k2.obj")), 0);
  EXPECT_EQ(b->SizeIndex, 1);
  EXPECT_EQ(std::memcmp(a->Points, b->Points, sizeof a->Points), 0);
}

// Without texture coordinates the sphere's vertex count gives the size and the order the points.
TEST_F(ObjFilesTest, VerticesAloneReadAsASphereInOrder) {
  std::string text = "o x\n";
  // -i % 7 is zero or negative in C++, so Z runs from 0 down to -0.6. std::to_string writes six
  // decimals, which parse back to these same doubles.
  for (int i = 0; i < 994; ++i) text += "v " + std::to_string(i % 100 / 100.0) + " 0.5 " + std::to_string(-i % 7 / 10.0) + "\n";
  WriteAll(dir_.file("s.obj"), text);
  auto m = NewSculptModel();
  ASSERT_EQ(ImportObj(*m, dir_.file("s.obj")), 0);
  EXPECT_EQ(m->SizeIndex, 0);
  EXPECT_EQ(m->Stitch, kStitchSphere);
  ASSERT_EQ(m->Cols, 33);
  auto vertex = [](int i) { return SculptPoint{i % 100 / 100.0, 0.5, -i % 7 / 10.0}; };
  auto same = [](const SculptPoint& a, const SculptPoint& b) { return a.X == b.X && a.Y == b.Y && a.Z == b.Z; };
  // Rows 0 and 32 are the poles, with every column holding the first or the last vertex. Rows 1 to
  // 31 take 32 vertices each, and column 32 repeats column 0. So (c, r) is vertex 1 + (r - 1) * 32
  // + c: (31, 31) is 1 + 960 + 31 = 992.
  for (int c = 0; c < 33; ++c) {
    EXPECT_TRUE(same(m->Points[c][0], vertex(0)));
    EXPECT_TRUE(same(m->Points[c][32], vertex(993)));
  }
  EXPECT_TRUE(same(m->Points[0][1], vertex(1)));
  EXPECT_TRUE(same(m->Points[32][1], vertex(1)));
  EXPECT_TRUE(same(m->Points[31][1], vertex(32)));
  EXPECT_TRUE(same(m->Points[0][2], vertex(33)));
  EXPECT_TRUE(same(m->Points[31][31], vertex(992)));
}

// Files that match no size, face count or vertex count are refused, with a cleared selection.
TEST_F(ObjFilesTest, UnmatchedFilesAreRefused) {
  auto plane = Project(kKindPlane, 0);
  ExportObj(*plane, dir_.file("g.obj"));
  const std::string good = ReadAll(dir_.file("g.obj"));
  // format_first_only removes only the first matching line, and "v " does not match the "vt "
  // lines.
  const std::string noFace = std::regex_replace(good, std::regex("f [^\r]*\r\n"), "", std::regex_constants::format_first_only);
  const std::string noVertex = std::regex_replace(good, std::regex("v [^\r]*\r\n"), "", std::regex_constants::format_first_only);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"no size, 5 vertices", "v 0 0 0\nv 1 1 1\nv 0 1 0\nv 1 0 1\nv 0 0 1\n"},
               {"2047 faces", noFace},
               {"1088 vertices", noVertex},
               {"empty", ""}};
  for (const Case& k : cases) {
    WriteAll(dir_.file("u.obj"), k.text);
    auto m = NewSculptModel();
    m->SizeIndex = 3;
    m->Selected[0][0] = 1;
    m->SelCount = 1;
    EXPECT_EQ(ImportObj(*m, dir_.file("u.obj")), -1) << k.name;
    EXPECT_EQ(m->Selected[0][0], 0) << k.name;
    EXPECT_EQ(m->Stitch, kStitchSphere) << k.name;
  }
  auto m = NewSculptModel();
  // A missing file throws instead of returning -1.
  EXPECT_THROW(ImportObj(*m, dir_.file("missing.obj")), Exception);
}

// Corners whose indexes point outside their tables are ignored; the other corners still place
// their points. Run under AddressSanitizer this also shows that no index reads outside.
TEST_F(ObjFilesTest, HostileCornersAreIgnored) {
  auto plane = Project(kKindPlane, 0);
  Scramble(*plane);
  ExportObj(*plane, dir_.file("h.obj"));
  const std::string good = ReadAll(dir_.file("h.obj"));
  const size_t firstFace = good.find("\r\nf ") + 2;
  // Zero, negative, out-of-range and INT64_MAX indexes, plus slash forms with empty fields.
  const char* hostile[] = {"f 0/1 -5/2 99999/3", "f 1/0 2/-1 3/999999", "f 9223372036854775807/1 2/9223372036854775807 3/3",
                           "f 1/1/1 1// //2 ///"};
  for (const char* face : hostile) {
    // The hostile face replaces the first one, so the face count still matches.
    const size_t end = good.find("\r\n", firstFace);
    const std::string text = good.substr(0, firstFace) + face + good.substr(end);
    WriteAll(dir_.file("x.obj"), text);
    auto m = NewSculptModel();
    ASSERT_EQ(ImportObj(*m, dir_.file("x.obj")), 0) << face;
    // Point (0, 0) is also a corner of the second face, which places it.
    EXPECT_NEAR(m->Points[0][0].X, plane->Points[0][0].X, 1e-7) << face;
    EXPECT_NEAR(m->Points[1][1].Z, plane->Points[1][1].Z, 1e-7) << face;
  }
}

// Coordinates beyond the model's range are brought back by normalising.
TEST_F(ObjFilesTest, FarCoordinatesAreNormalised) {
  auto plane = Project(kKindPlane, 0);
  plane->Points[3][3].Y = 2.0;
  ExportObj(*plane, dir_.file("f.obj"));
  auto m = NewSculptModel();
  ASSERT_EQ(ImportObj(*m, dir_.file("f.obj")), 0);
  // Y = 2.0 lies outside the model's range, and after import it reads 128 / 127, just above 1.
  EXPECT_NEAR(m->Points[3][3].Y, 128.0 / 127.0, 1e-12);
}

}  // namespace
