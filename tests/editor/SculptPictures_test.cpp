// Sculpt-map pictures: our maps read by Pillow and ImageMagick, maps that Pillow writes read by us,
// the refused sizes, stitching and kind detection, round trips of every kind and size.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "TestSupport.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluHalfCylinder.h"
#include "editor/uSculptedPeluHalfSphere.h"
#include "editor/uSculptedPeluNormal.h"
#include "editor/uSculptedPeluPlane.h"
#include "editor/uSculptedPeluPlane2.h"
#include "platform/graphics/Graphics.h"

namespace {

using pelutest::RunCommand;
using pelutest::TempDir;

// An absolute interpreter path is used, so a test depends on that location and not on PATH.
const char* const kPython = "/usr/bin/python3";

// Pillow counts as installed when this import exits with status 0. The macro turns its absence
// into a skip rather than a failure.
bool HavePillow() { return RunCommand(std::string(kPython) + " -c 'import PIL.Image'") == 0; }

#define REQUIRE_PILLOW() \
  if (!HavePillow()) GTEST_SKIP() << "python3-pil not installed"

// Single quotes keep spaces in temporary paths as one shell word.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Pairs a layout generator with its relief step, so the round trip can build and raise every kind
// the same way.
struct KindInfo {
  const char* name;
  PrimKind kind;
  void (*generate)(SculptModel&, TBitmap*, bool);
  void (*relief)(SculptModel&);
};

// The order matters: kKinds[1] is taken as the Plane entry further down.
const KindInfo kKinds[] = {
    {"Normal", kKindNormal, uSculptedPeluNormal::PrimGenerate, uSculptedPeluNormal::PrimApplyRelief},
    {"Plane", kKindPlane, uSculptedPeluPlane::PrimGenerate, uSculptedPeluPlane::PrimApplyRelief},
    {"Plane with border", kKindPlane2, uSculptedPeluPlane2::PrimGenerate, uSculptedPeluPlane2::PrimApplyRelief},
    {"Half Cylinder", kKindHalfCylinder, uSculptedPeluHalfCylinder::PrimGenerate,
     uSculptedPeluHalfCylinder::PrimApplyRelief},
    {"Half Sphere", kKindHalfSphere, uSculptedPeluHalfSphere::PrimGenerate, uSculptedPeluHalfSphere::PrimApplyRelief},
};

// The kind a generated layout reads back as: the sizes a kind is not offered at give 0.
PrimKind ExpectedKind(PrimKind kind, int32_t size) {
  // For example, Normal generated at size 3 (256x4) is detected as Half Sphere, and at size 6
  // (4x256) as no kind at all.
  switch (kind) {
    // 256x4 has one region row, which cannot be both Z -1 and Z +1 as the Normal tests ask.
    case kKindNormal: return size == 6 ? kKindNone : size == 3 ? kKindHalfSphere : kind;
    case kKindPlane2: return size == 3 || size == 6 ? kKindNone : kind;
    case kKindHalfCylinder:
    case kKindHalfSphere: return size == 6 ? kKindNone : kind;
    default: return kind;
  }
}

class SculptPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = TPeluSettings();
    // Same reset and warning capture as in the other picture tests, because Settings and the
    // callback are global.
    ShowRenameWarning = [this](const std::string& text) { warnings_.push_back(text); };
  }
  void TearDown() override {
    ShowRenameWarning = nullptr;
    Settings = TPeluSettings();
  }

  static std::unique_ptr<SculptModel> Generate(const KindInfo& k, int32_t size) {
    // A fresh model of the given size index, filled by the kind's layout with no bitmap to draw
    // on.
    auto m = NewSculptModel();
    m->SizeIndex = size;
    SetModelSize(*m);
    k.generate(*m, nullptr, true);
    return m;
  }

  // Every point at a random colour code, so that each block of the picture is told apart.
  static std::unique_ptr<SculptModel> RandomCodes(int32_t size, uint32_t seed) {
    auto m = NewSculptModel();
    m->SizeIndex = size;
    SetModelSize(*m);
    // Each code from 0 to 255 lands exactly on a 1/127 step between -1 and 128/127. Y uses 128 -
    // code so that it inverts the colour rule below.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> code(0, 255);
    for (int c = 0; c < m->Cols; ++c)
      for (int r = 0; r < m->Rows; ++r)
        m->Points[c][r] = SculptPoint{(code(rng) - 127) / 127.0, (128 - code(rng)) / 127.0, (code(rng) - 127) / 127.0};
    ClampModel(*m);
    return m;
  }

  // "c r R G B" per point, from the coordinates by the colour rule.
  static std::string CodeLines(const SculptModel& m) {
    std::ostringstream out;
    for (int c = 0; c < m.Cols; ++c)
      for (int r = 0; r < m.Rows; ++r) {
        const SculptPoint& p = m.Points[c][r];
        // Red is 128 - 127Y, green 127X + 127 and blue 127Z + 127. For coordinates made as above,
        // lround gives back the drawn code exactly.
        out << c << ' ' << r << ' ' << std::lround(128 - 127 * p.Y) << ' ' << std::lround(127 * p.X + 127) << ' '
            << std::lround(127 * p.Z + 127) << '\n';
      }
    return out.str();
  }

  std::vector<std::string> warnings_;
};

// Pillow checks each picture of a manifest line "file a C R alpha codes [name]": size, RGBA, every
// pixel its block's codes (block of point (c, r) centred at a*(C-1-c), a*r), one alpha value, and
// the PNG text pairs or the Targa extension area's author and job name read by struct.
const char* const kPillowCheck = R"PY(
import struct, sys
from PIL import Image
bad = 0
for line in open(sys.argv[1]):
    f, a, C, R, alpha, codes, name = line.split()
    a, C, R, alpha = int(a), int(C), int(R), int(alpha)
    pts = {}
    for l in open(codes):
        c, r, *v = map(int, l.split())
        pts[(c, r)] = tuple(v)
    im = Image.open(f)
    if im.size != (a * (C - 1), a * (R - 1)) or im.mode != 'RGBA':
        print(f, 'size/mode', im.size, im.mode); bad += 1; continue
    data = im.tobytes()
    w, h = im.size
    for y in range(h):
        for x in range(w):
            i = (x + a // 2) // a
            b = (y + a // 2) // a
            want = pts[(C - 1 - i, b)] + (alpha,)
            k = 4 * (y * w + x)
            if tuple(data[k:k + 4]) != want:
                print(f, 'pixel', x, y, tuple(data[k:k + 4]), want); bad += 1; break
        else:
            continue
        break
    if f.endswith('.png'):
        if im.text != {'Author': 'TOBRI PROJECT', 'ImageName': name}:
            print(f, 'text', im.text); bad += 1
    else:
        raw = open(f, 'rb').read()
        ext, dev = struct.unpack('<II', raw[-26:-18])
        if raw[-18:] != b'TRUEVISION-XFILE.\0' or struct.unpack('<H', raw[ext:ext + 2])[0] != 495:
            print(f, 'no extension area'); bad += 1; continue
        author = raw[ext + 2:ext + 43].split(b'\0')[0]
        job = raw[ext + 379:ext + 420].split(b'\0')[0]
        if (author, job) != (b'TOBRI PROJECT', name.encode()):
            print(f, 'author/job', author, job); bad += 1
sys.exit(1 if bad else 0)
)PY";

TEST_F(SculptPicturesTest, OurMapsReadByPillowBlockByBlockWithAlphaAndMetadata) {
  REQUIRE_PILLOW();
  TempDir dir;
  std::string manifest;
  int n = 0;
  // There are 4 Targa sizes x 7 grid sizes x 2 formats, which is 56 pictures, all checked by one
  // Python run at the end.
  for (int32_t tga : {64, 128, 256, 512})
    for (int32_t size = 0; size < kSizeCount; ++size)
      for (const char* ext : {".tga", ".png"}) {
        Settings.TgaSize = tga;
        // Every third picture is transparent, so the manifest expects alpha 0 in it and 255
        // elsewhere.
        Settings.SculptTransparent = (n % 3) == 1;
        auto m = RandomCodes(size, static_cast<uint32_t>(n));
        const std::string name = "map" + std::to_string(n);
        const std::string codes = dir.file(name + ".txt");
        WriteText(codes, CodeLines(*m));
        // The picture's own extension decides; a ".bmp" name is written as Targa.
        const std::string asked = dir.file(name + (n % 5 == 0 && std::string(ext) == ".tga" ? ".bmp" : ext));
        ASSERT_EQ(SaveSculptMap(*m, asked), 0) << asked;
        // tga / 32 is the pixels per cell a: 512 gives 16, so a 33 x 33 map becomes 512 x 512, and
        // 64 gives 2.
        manifest += dir.file(name + ext) + " " + std::to_string(tga / 32) + " " + std::to_string(m->Cols) + " " +
                    std::to_string(m->Rows) + " " + (Settings.SculptTransparent ? "0" : "255") + " " + codes + " " +
                    name + "\n";
        ++n;
      }
  WriteText(dir.file("manifest"), manifest);
  WriteText(dir.file("check.py"), kPillowCheck);
  std::string output;
  EXPECT_EQ(RunCommand(std::string(kPython) + " " + Quote(dir.file("check.py")) + " " + Quote(dir.file("manifest")),
                       &output),
            0)
      << output;
}

TEST_F(SculptPicturesTest, OurMapsReadByImageMagickWithTheTiesRoundedToEven) {
  PELU_REQUIRE_TOOL("convert");
  TempDir dir;
  struct Case {
    const char* kind;
    PrimKind k;
    int x, y;
    int rgba[4];
  };
  // Plane 32x32, X = 1 - c/16: column 8 (picture x 384) has X 0.5, 190.5 -> 190; column 24
  // (picture x 128) X -0.5, 63.5 -> 64. Heights 127: the top corners at X -1 and +1, Z -1,
  // relief 0.0498 -> 121.67 -> 122.
  const Case cases[] = {
      {"Plane", kKindPlane, 24 * 16, 5 * 16, {0, 190, 0, 255}},
      {"Plane", kKindPlane, 8 * 16, 5 * 16, {0, 64, 0, 255}},
      {"Plane", kKindPlane, 0, 0, {122, 0, 0, 255}},
      {"Plane", kKindPlane, 511, 0, {122, 254, 0, 255}},
  };
  // Flat heights of 127 make the Plane relief predictable, giving the 122 expected in the top
  // corners.
  ResetHeightMap(nullptr);
  for (const char* ext : {".tga", ".png"}) {
    auto m = Generate(kKinds[1], 0);
    const std::string file = dir.file(std::string("plane") + ext);
    ASSERT_EQ(SaveSculptMap(*m, file), 0);
    std::string output;
    ASSERT_EQ(RunCommand("identify -format '%w %h %[channels]' " + Quote(file), &output), 0) << output;
    EXPECT_EQ(output.substr(0, 8), "512 512 ") << output;
    // identify lists an a in its channel names only when the file keeps alpha.
    EXPECT_NE(output.find("a"), std::string::npos) << "no alpha channel: " << output;
    for (const Case& c : cases) {
      // One pixel is cropped and dumped as four raw RGBA bytes, which od prints in decimal. Any
      // value missing from the output stays -1 and fails the comparison.
      ASSERT_EQ(RunCommand("convert " + Quote(file) + " -crop 1x1+" + std::to_string(c.x) + "+" + std::to_string(c.y) +
                               " -depth 8 rgba:- | od -An -tu1",
                           &output),
                0);
      std::istringstream in(output);
      int v[4] = {-1, -1, -1, -1};
      in >> v[0] >> v[1] >> v[2] >> v[3];
      // Body pixels are checked only for green and alpha. The top row is checked in all four
      // channels, where the relief sets red.
      if (c.y != 0) {
        EXPECT_EQ(v[1], c.rgba[1]) << ext << " x " << c.x;
        EXPECT_EQ(v[3], 255) << ext << " x " << c.x;
      } else {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.rgba[i]) << ext << " pixel " << c.x << "," << c.y << " channel " << i;
      }
    }
  }
}

// Pillow writes a picture whose pixel (x, y) is ((7x + 13y) & 255, (3x + 5y + 1) & 255, (x ^ y) & 255).
const char* const kPillowWrite = R"PY(
import sys
from PIL import Image
for line in open(sys.argv[1]):
    f, w, h = line.split()
    w, h = int(w), int(h)
    data = bytes(v for y in range(h) for x in range(w)
                 for v in ((7 * x + 13 * y) & 255, (3 * x + 5 * y + 1) & 255, (x ^ y) & 255))
    Image.frombytes('RGB', (w, h), data).save(f)
)PY";

TEST_F(SculptPicturesTest, PillowMapsOfEveryTableRowAreSampledAtTheirBlocks) {
  REQUIRE_PILLOW();
  TempDir dir;
  // The width at p = 2 equals (C - 1) * 2 for each index. The ratios give the height, so s = 1 at
  // p = 4 is 128 wide and 32 high, since 64 * 4 = 256 and 256 / 4 = 64; the loader must find the
  // size index from these proportions alone.
  const int widths[kSizeCount] = {64, 128, 256, 512, 32, 16, 8};
  const int ratios[kSizeCount][2] = {{1, 1}, {4, 1}, {16, 1}, {64, 1}, {1, 4}, {1, 16}, {1, 64}};
  struct File {
    std::string name;
    int size, p, w, h;
  };
  std::vector<File> files;
  std::string manifest;
  for (int s = 0; s < kSizeCount; ++s)
    for (int p = 2; p <= 16; p *= 2)
      for (const char* ext : {".tga", ".png", ".bmp"}) {
        // w = widths[s] * p / 2, so p is exactly the pixels per cell; the assertion below checks
        // this against the detected grid.
        const int w = widths[s] * p / 2, h = w * ratios[s][1] / ratios[s][0];
        File f{dir.file("s" + std::to_string(s) + "p" + std::to_string(p) + ext), s, p, w, h};
        manifest += f.name + " " + std::to_string(w) + " " + std::to_string(h) + "\n";
        files.push_back(f);
      }
  WriteText(dir.file("manifest"), manifest);
  WriteText(dir.file("write.py"), kPillowWrite);
  std::string output;
  ASSERT_EQ(RunCommand(std::string(kPython) + " " + Quote(dir.file("write.py")) + " " + Quote(dir.file("manifest")),
                       &output),
            0)
      << output;
  auto m = NewSculptModel();
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(LoadSculptMap(*m, f.name, -1), 0);
    ASSERT_EQ(m->SizeIndex, f.size);
    const int C = m->Cols, R = m->Rows;
    ASSERT_EQ((C - 1) * f.p, f.w);
    int wrong = 0;
    for (int r = 0; r < R; ++r)
      for (int c = 0; c < C; ++c) {
        // Columns are mirrored. Point c is read from the last pixel of block C-1-c, and the last
        // column from pixel 0. Rows are read at r * p, except the last row, which is read from the
        // bottom pixel. For example, with C = 33 and p = 2, c = 0 is read at x = 63.
        const int x = c == C - 1 ? 0 : (C - 1 - c) * f.p - 1;
        const int y = r == R - 1 ? f.h - 1 : r * f.p;
        const int red = (7 * x + 13 * y) & 255, green = (3 * x + 5 * y + 1) & 255, blue = (x ^ y) & 255;
        const SculptPoint& q = m->Points[c][r];
        // Green decodes to X, red to Y and blue to Z, the inverse of the colour rule used when
        // saving.
        if (q.X != (green - 127) / 127.0 || q.Y != (128 - red) / 127.0 || q.Z != (blue - 127) / 127.0) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(m->Stitch, kStitchPlane);
  }
}

TEST_F(SculptPicturesTest, PicturesOutsideTheTableAreRefusedAndLeaveA33x33SphereGrid) {
  REQUIRE_PILLOW();
  TempDir dir;
  std::string output;
  // 500 x 500 matches no table size, and 64 x 32 has a 2:1 ratio, which is not among the table's
  // 1, 4, 16 or 64.
  ASSERT_EQ(RunCommand(std::string(kPython) + " -c \"from PIL import Image; Image.new('RGB', (500, 500), (1, 2, 3)).save('" +
                           dir.file("square.png") + "'); Image.new('RGB', (64, 32)).save('" + dir.file("wide.tga") +
                           "')\"",
                       &output),
            0)
      << output;
  // A Targa header that claims 65535 x 65535 pixels and brings none.
  std::string header(18, '\0');
  header[2] = 2;
  header[12] = header[13] = header[14] = header[15] = '\xff';
  header[16] = 24;
  // The file holds only the 18-byte header, so no pixel data follows the claimed size.
  WriteText(dir.file("huge.tga"), header);
  WriteText(dir.file("text.png"), "not a picture");
  for (const char* name : {"square.png", "wide.tga", "huge.tga", "text.png", "missing.png", "map.xyz"}) {
    SCOPED_TRACE(name);
    auto m = NewSculptModel();
    m->SizeIndex = 1;
    SetModelSize(*m);
    m->Stitch = kStitchCylinder;
    m->Selected[3][3] = 1;
    m->SelCount = 1;
    m->Points[5][5] = SculptPoint{0.5, 0.5, 0.5};
    // Every refused load returns -1, resets to size index 0 with sphere stitching, and clears the
    // selection. It leaves the points untouched, so [5][5] keeps 0.5.
    EXPECT_EQ(LoadSculptMap(*m, dir.file(name), -1), -1);
    EXPECT_EQ(m->SizeIndex, 0);
    EXPECT_EQ(m->Cols, 33);
    EXPECT_EQ(m->Rows, 33);
    EXPECT_EQ(m->Stitch, kStitchSphere);
    EXPECT_EQ(m->SelCount, 0);
    EXPECT_EQ(m->Selected[3][3], 0);
    EXPECT_EQ(m->Points[5][5].X, 0.5);
  }
}

TEST_F(SculptPicturesTest, StitchingComesFromSeamAndPolesOrFromTheHint) {
  struct Case {
    const char* name;
    std::function<void(SculptModel&)> shape;
    uint8_t stitch;
  };
  // 64x16: the poles compare each column's last row with column 0's.
  const Case cases[] = {
      {"first and last columns differ", [](SculptModel& m) { m.Points[0][8].Y = 0.75; }, kStitchPlane},
      {"seam, no poles", [](SculptModel& m) { m.Points[10][16].Z = 0.25; }, kStitchCylinder},
      {"seam and poles", [](SculptModel&) {}, kStitchSphere},
      {"one column's last row differs", [](SculptModel& m) { m.Points[64][16].X = 0.5; m.Points[0][16].X = 0.5; m.Points[30][16].X = 0.25; }, kStitchCylinder},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto m = NewSculptModel();
    m->SizeIndex = 1;
    SetModelSize(*m);
    for (int c = 0; c < m->Cols; ++c)
      for (int r = 1; r < m->Rows - 1; ++r) m->Points[c][r] = SculptPoint{(c % 64) / 64.0, r / 16.0, 0};
    for (int c = 0; c < m->Cols; ++c) {
      m->Points[c][0] = SculptPoint{0, 0.25, -1};
      m->Points[c][m->Rows - 1] = SculptPoint{0, -0.25, 1};
    }
    k.shape(*m);
    EXPECT_EQ(DetectStitching(*m, -1), k.stitch);
    // With these hints the result does not depend on the shape: 1 gives Sphere, 3 gives Plane, and
    // 0 and 5 give Cylinder. Only -1 asks for detection.
    EXPECT_EQ(DetectStitching(*m, 1), kStitchSphere);
    EXPECT_EQ(DetectStitching(*m, 3), kStitchPlane);
    EXPECT_EQ(DetectStitching(*m, 0), kStitchCylinder);
    EXPECT_EQ(DetectStitching(*m, 5), kStitchCylinder);
  }
}

TEST_F(SculptPicturesTest, EveryKindAndSizeComesBackWithinOneStepAndAsItsKind) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  TempDir dir;
  for (const KindInfo& k : kKinds)
    for (int32_t size = 0; size < kSizeCount; ++size)
      for (const char* ext : {".tga", ".png"}) {
        SCOPED_TRACE(std::string(k.name) + " size " + std::to_string(size) + ext);
        // Fresh random heights for each pass give every kind and size a different relief to carry
        // through the file.
        for (uint8_t& h : HeightMap) h = static_cast<uint8_t>(byte(rng));
        auto m = Generate(k, size);
        k.relief(*m);
        // Odd sizes are saved at Targa size 64 and even ones at 512, so both small and large
        // pictures round-trip.
        Settings.TgaSize = size % 2 ? 64 : 512;
        const std::string file = dir.file(std::string("rt") + ext);
        ASSERT_EQ(SaveSculptMap(*m, file), 0);
        auto back = NewSculptModel();
        // The stale selection must be cleared by a successful load.
        back->Selected[1][1] = 1;
        back->SelCount = 1;
        ASSERT_EQ(LoadSculptMap(*back, file, -1), 0);
        ASSERT_EQ(back->SizeIndex, size);
        EXPECT_EQ(back->SelCount, 0);
        EXPECT_EQ(back->Selected[1][1], 0);
        double worst = 0;
        for (int c = 0; c < m->Cols; ++c)
          for (int r = 0; r < m->Rows; ++r) {
            const SculptPoint& a = m->Points[c][r];
            const SculptPoint& b = back->Points[c][r];
            worst = std::max({worst, std::fabs(a.X - b.X), std::fabs(a.Y - b.Y), std::fabs(a.Z - b.Z)});
          }
        // One code step is 1/127, so rounding to the nearest code is off by at most half a step,
        // 1/254. The 1e-12 absorbs floating-point error.
        EXPECT_LE(worst, 1.0 / 254 + 1e-12);
        // The reloaded layout must be recognised as its kind, or as the substitute that
        // ExpectedKind gives at sizes where that kind is not offered.
        EXPECT_EQ(DetectKindOfLayout(*back), ExpectedKind(k.kind, size));
      }
}

}  // namespace
