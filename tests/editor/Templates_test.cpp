// Template text files: what the writer puts out, checked by an independent reader; round trips
// for every kind at every offered size; the reader's treatment of the model it sizes.
#include <cmath>

#include "TemplateTestUtil.h"

namespace {

using namespace tmpltest;

// python3 knows the file layout and the code rounding on its own: x and z round as the height
// map's cell under the point (halves to even), so that a point half-way between two cells reads
// back over its own. "check" reads a written 32x32 Plane over the pattern heights; "write" writes
// one whose codes and heights follow the formulas below.
const char* const kPythonReader = R"PY(
import sys
def code(v): return 255 - round(127 * v + 127)
def height(x, z): return (x * 7 + z * 13 + (x * z) % 5) & 255
def fail(msg): print(msg); sys.exit(1)
mode, path = sys.argv[1], sys.argv[2]
if mode == 'check':
    data = open(path, 'rb').read()
    if data.startswith(b'\xef\xbb\xbf') or not data.endswith(b'\r\n'): fail('bom or last line end')
    lines = data.split(b'\r\n')[:-1]
    if any(b'\r' in l or b'\n' in l for l in lines): fail('stray line end')
    if len(lines) != 291: fail('lines %d' % len(lines))
    if lines[0] != b'--PELU PLANE DATA V1 0': fail('header')
    if not lines[1].startswith(b'01FF09FF11FF') or lines[1][32:34] != b'41': fail('first point line')
    for r in range(33):
        want = ''.join('%02X%02X' % (code(1 - 2 * c / 32), code(2 * r / 32 - 1)) for c in range(33))
        if lines[1 + r].decode() != want: fail('point line %d' % r)
    for k in range(256):
        want = ''.join('%02X' % height(m, k) for m in range(256))
        if lines[34 + k].decode() != want: fail('height line %d' % k)
    if lines[290] != b'--END OF PELU PLANE DATA V1': fail('footer')
    print('ok')
else:
    out = ['--PELU PLANE DATA V1 0']
    for r in range(33):
        out.append(''.join('%02X%02X' % ((c * 5 + r * 3) % 256, (c * 11 + r * 7 + 1) % 256) for c in range(33)))
    for k in range(256):
        out.append(''.join('%02X' % ((m * 3 + k * 17) & 255) for m in range(256)))
    out.append('--END OF PELU PLANE DATA V1')
    open(path, 'wb').write(''.join(l + '\r\n' for l in out).encode('ascii'))
    print('ok')
)PY";

class TemplatesTest : public TemplateTest {
 protected:
  std::string RunPython(const std::string& mode, const std::string& file) {
    const std::string script = dir_.file("reader.py");
    WriteBytes(script, kPythonReader);
    std::string output;
    const int status = pelutest::RunCommand("python3 '" + script + "' " + mode + " '" + file + "'", &output);
    return status == 0 ? output : "status " + std::to_string(status) + ": " + output;
  }

  // The height bitmap shows every height as grey at pixel (X, Z).
  void ExpectBitmapShowsHeights() {
    for (int x = 0; x < kHeightMapSide; ++x)
      for (int z = 0; z < kHeightMapSide; ++z)
        ASSERT_EQ(heights_->PixelColor(x, z), HeightMap[x * kHeightMapSide + z] * 0x010101) << x << "," << z;
  }
};

TEST_F(TemplatesTest, GoldenPlaneFileAgreesWithAnIndependentReaderAndWriter) {
  PELU_REQUIRE_TOOL("python3");
  const KindCase& plane = KindOf(kKindPlane);
  const std::string written = WriteFresh(plane, 0, "golden.txt");
  EXPECT_EQ(RunPython("check", written), "ok\n");

  const std::string foreign = dir_.file("python.txt");
  ASSERT_EQ(RunPython("write", foreign), "ok\n");
  ASSERT_EQ(DetectTemplateType(foreign), kKindPlane);
  auto m = Fresh(KindOf(kKindNormal), 0);
  ASSERT_EQ(plane.read(foreign, *m, heights_.get()), 0);
  EXPECT_EQ(m->SizeIndex, 0);
  EXPECT_EQ(m->Stitch, kStitchPlane);
  for (int r = 0; r < 33; ++r)
    for (int c = 0; c < 33; ++c) {
      const double x = static_cast<double>((128.0L - (c * 5 + r * 3) % 256) / 127);
      const double z = static_cast<double>((128.0L - (c * 11 + r * 7 + 1) % 256) / 127);
      ASSERT_EQ(m->Points[c][r].X, x) << c << "," << r;
      ASSERT_EQ(m->Points[c][r].Z, z) << c << "," << r;
      ASSERT_EQ(m->Points[c][r].Y, ReliefHeight(HeightUnder(m->Points[c][r])));
    }
  for (int x = 0; x < kHeightMapSide; ++x)
    for (int z = 0; z < kHeightMapSide; ++z) ASSERT_EQ(HeightMap[x * kHeightMapSide + z], (x * 3 + z * 17) & 255);
  ExpectBitmapShowsHeights();
}

TEST_F(TemplatesTest, CodesRoundAsTheHeightCellUnderThePoint) {
  // X = 0.5 lies half-way between cells 190 and 191 and rounds to 190, the cell HeightUnder reads:
  // code 255 - 190 = "41"; 1 + 1/127 gives "00"; -1 gives "FF".
  const KindCase& plane = KindOf(kKindPlane);
  auto m = Fresh(plane, 0);
  m->Points[0][0].X = kMaxCoord;
  m->Points[0][0].Z = 0.5;
  m->Points[1][0].X = -1.0;
  m->Points[1][0].Z = 1.0;
  const std::string path = dir_.file("codes.txt");
  plane.write(*m, path);
  const std::vector<std::string> lines = SplitCrLf(ReadBytes(path));
  ASSERT_EQ(lines.size(), 291u);
  EXPECT_EQ(lines[1].substr(0, 8), "0041FF01");
}

// Every kind at every offered size: region points moved off the layout and a patterned height map
// come back within 1/254 (front X, Z; back X, Y, Z), heights exactly, and the file written again
// is the same file.
TEST_F(TemplatesTest, EveryKindAtEveryOfferedSizeReadsBackWhatItWrote) {
  for (const KindCase& k : Kinds()) {
    for (int32_t size : k.sizes) {
      SCOPED_TRACE(std::string(k.name) + " size " + std::to_string(size));
      auto m = Fresh(k, size);
      PaintPattern();
      const PrimRegion g = k.kind->Region(m->Cols, m->Rows);
      const int H = (m->Cols - 1) / 2;
      const int lastCol = k.kind->HalfBack ? m->Cols - 2 : g.c1;
      for (int r = g.r0; r <= g.r1; ++r)
        for (int c = g.c0; c <= lastCol; ++c) {
          SculptPoint& p = m->Points[c][r];
          p.X += 0.011 * std::sin(c * 1.7 + r * 0.3);
          p.Z += 0.009 * std::cos(c * 0.4 + r * 2.1);
          if (c > H && k.kind->HalfBack) p.Y += 0.013 * std::sin(c + r);
        }
      ClampModel(*m);
      k.kind->Relief(*m);
      const std::string first = dir_.file("first.txt");
      k.write(*m, first);
      ASSERT_EQ(DetectTemplateType(first), k.kind->Kind);

      // Read into a model and maps that hold something else.
      auto back = Fresh(KindOf(k.kind->Kind == kKindNormal ? kKindPlane : kKindNormal), 2);
      std::memset(HeightMap, 3, sizeof(HeightMap));
      ASSERT_EQ(k.read(first, *back, heights_.get()), 0);
      EXPECT_EQ(back->SizeIndex, size);
      EXPECT_EQ(back->Stitch, k.kind->Stitch);
      EXPECT_EQ(back->Cols, m->Cols);
      EXPECT_EQ(back->Rows, m->Rows);
      for (int x = 0; x < kHeightMapSide; ++x)
        for (int z = 0; z < kHeightMapSide; ++z)
          ASSERT_EQ(HeightMap[x * kHeightMapSide + z], PatternHeight(x, z)) << x << "," << z;
      ExpectBitmapShowsHeights();
      const double tolerance = 1.0 / 254 + 1e-9;
      for (int r = g.r0; r <= g.r1; ++r)
        for (int c = g.c0; c <= lastCol; ++c) {
          const SculptPoint &a = m->Points[c][r], &b = back->Points[c][r];
          ASSERT_NEAR(b.X, a.X, tolerance) << c << "," << r;
          ASSERT_NEAR(b.Z, a.Z, tolerance) << c << "," << r;
          if (c > g.c1) {
            ASSERT_NEAR(b.Y, a.Y, tolerance) << c << "," << r;
          }
        }
      const std::string second = dir_.file("second.txt");
      k.write(*back, second);
      EXPECT_EQ(ReadBytes(second), ReadBytes(first));
    }
  }
}

// Sizing the model must not leave the old selection standing on points nobody chose.
TEST_F(TemplatesTest, ReadingClearsTheSelection) {
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    const std::string path = WriteFresh(k, 4, "sel.txt");
    auto m = Fresh(k, 0);
    for (int c = 0; c < kSculptCapacity; ++c)
      for (int r = 0; r < kSculptCapacity; ++r) m->Selected[c][r] = 1;
    m->SelCount = 99;
    ASSERT_EQ(k.read(path, *m, heights_.get()), 0);
    EXPECT_EQ(m->SelCount, 0);
    int flagged = 0;
    for (int c = 0; c < m->Cols; ++c)
      for (int r = 0; r < m->Rows; ++r) flagged += m->Selected[c][r];
    EXPECT_EQ(flagged, 0);
  }
}

// The relief runs over the read points with the current thicknesses.
TEST_F(TemplatesTest, ReadPointsGetTheirReliefHeights) {
  Settings.ScThickness0 = 0.3;
  Settings.ScThickness1 = 0.9;
  const KindCase& k = KindOf(kKindPlane2);
  const std::string path = WriteFresh(k, 0, "relief.txt");
  auto m = Fresh(KindOf(kKindPlane), 0);
  ASSERT_EQ(k.read(path, *m, heights_.get()), 0);
  for (int r = 1; r <= m->Rows - 2; ++r)
    for (int c = 1; c <= m->Cols - 2; ++c) {
      const SculptPoint& p = m->Points[c][r];
      const int x = static_cast<int>(std::lround(p.X * 127 + 127)), z = static_cast<int>(std::lround(p.Z * 127 + 127));
      ASSERT_EQ(p.Y, ReliefHeight(PatternHeight(x, z))) << c << "," << r;
    }
  EXPECT_EQ(m->Points[0][0].Y, -0.45);  // border at the back level
}

}  // namespace
