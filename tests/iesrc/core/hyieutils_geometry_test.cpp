// Geometry, the ASCII85 and run-length encoders, number texts and the painted backgrounds;
// encoder output is decoded by Python's base64 module and by qpdf.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"

namespace {

// Checks geometry helpers, the ASCII85 and run-length encoders, number-to-text conversions,
// Windows version codes and painted backgrounds against fixed expected values. The A85 and RLE
// helpers size a buffer with the library's bound function, encode into it, then cut it to the
// length returned, so tests compare exact output. The random-buffer test writes encoder output to
// a temporary directory and needs python3 and qpdf to decode it back to the original bytes. The
// number-text test changes the global FormatSettings and restores it at the end.
constexpr double kPi = std::numbers::pi;

// The count passed out matches the group characters only: in the cases below "z" gives 1, "9jqo^"
// gives 5 and the empty input 0, with the "~>\r\n" ending not counted.
std::string A85(const std::vector<uint8_t>& bytes, int64_t* counter = nullptr) {
  std::string out(static_cast<size_t>(ASCII85BufferBound(static_cast<int64_t>(bytes.size()))), '\0');
  int64_t count = 0;
  const int64_t n = ASCII85EncodeBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), out.data(), count);
  out.resize(static_cast<size_t>(n));
  if (counter) *counter = count;
  return out;
}

// Encodes in the PDF RunLengthDecode layout: a length byte of 0..127 copies that many plus one
// literal bytes, 129..255 repeats the next byte 257 minus that many times, and 128 ends the data.
std::vector<uint8_t> RLE(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(RunLengthBufferBound(static_cast<int64_t>(bytes.size()))));
  out.resize(static_cast<size_t>(RunLengthEncodeBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), out.data())));
  return out;
}

// The conditional binds looser than the &&, so with runs set each byte after the first repeats the
// previous one two times in three and otherwise draws from 0..3, which gives long runs; without
// runs bytes are uniform over 0..255.
std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t n, bool runs) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = runs && i > 0 && random() % 3 ? bytes[i - 1] : static_cast<uint8_t>(random() % (runs ? 4 : 256));
  }
  return bytes;
}

TEST(Encoders, EdgeCases) {
  uint8_t zeros[4] = {};
  char text[8];
  const uint8_t* source = zeros;
  char* target = text;
  // A group of four zero bytes becomes the single 'z', and source is advanced past all four
  // through the reference.
  EXPECT_EQ(ASCII85EncodeGroup(source, 4, target), 1);
  EXPECT_EQ(std::string(text, 1), "z");
  EXPECT_EQ(source, zeros + 4);
  source = zeros;
  target = text;
  // A partial group of n bytes gives n + 1 characters, here 2 for 1 byte.
  EXPECT_EQ(ASCII85EncodeGroup(source, 1, target), 2);
  EXPECT_EQ(std::string(text, 2), "!!");

  struct Case {
    std::vector<uint8_t> in;
    std::string out;
    int64_t counted;
  };
  // A trailing partial group of zeros is not shortened to 'z': three zero bytes give "!!!!".
  const Case cases[] = {
      {{0, 0, 0, 0}, "z~>\r\n", 1},
      {{'M', 'a', 'n', ' '}, "9jqo^~>\r\n", 5},
      {{0, 0, 0}, "!!!!~>\r\n", 4},
      {{}, "~>\r\n", 0},
  };
  for (const Case& c : cases) {
    int64_t counted = 0;
    EXPECT_EQ(A85(c.in, &counted), c.out);
    EXPECT_EQ(counted, c.counted);
  }
  // 16 groups: the line passes 74 after the 15th group (75 characters).
  const std::string lines = A85(std::vector<uint8_t>(64, 1));
  EXPECT_EQ(lines.find("\r\n"), 75u);
  // 16 groups of 5 characters are 80, plus one line break of 2 and the 4-character ending.
  EXPECT_EQ(lines.size(), 80u + 2 + 4);

  // 130 sevens: a run of 128 (257 - 128 = 129), a run of 2 (257 - 2 = 255), then the end byte 128.
  EXPECT_EQ(RLE(std::vector<uint8_t>(130, 7)), (std::vector<uint8_t>{129, 7, 255, 7, 128}));
  // The first B goes with A into a two-byte literal (length byte 1), and only the remaining two Bs
  // form a run (255).
  EXPECT_EQ(RLE({'A', 'B', 'B', 'B'}), (std::vector<uint8_t>{1, 'A', 'B', 255, 'B', 128}));
  EXPECT_EQ(RLE({}), (std::vector<uint8_t>{128}));
  EXPECT_EQ(RLE({5}), (std::vector<uint8_t>{0, 5, 128}));
}

TEST(Encoders, RandomBuffersDecodeWithPythonAndQpdf) {
  PELU_REQUIRE_TOOL("python3");
  PELU_REQUIRE_TOOL("qpdf");
  pelutest::TempDir dir;
  std::mt19937 random(40);
  for (int round = 0; round < 6; ++round) {
    const std::vector<uint8_t> bytes = RandomBytes(random, 1 + random() % 3000, round % 2 == 1);
    SCOPED_TRACE(bytes.size());
    // ASCII85: Python's decoder ignores the line breaks.
    std::string text = A85(bytes);
    // The decoder is called without its Adobe framing option, so the "~>" end marker is cut off
    // before the text is written.
    ASSERT_EQ(text.substr(text.size() - 4), "~>\r\n");
    std::ofstream(dir.file("a85.txt"), std::ios::binary) << text.substr(0, text.size() - 4);
    std::ofstream(dir.file("raw.bin"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string output;
    // The Python line exits with 0 only when the decoded bytes equal raw.bin.
    EXPECT_EQ(pelutest::RunCommand("python3 -c \"import base64,sys; a=open(sys.argv[1],'rb').read(); "
                                   "b=open(sys.argv[2],'rb').read(); sys.exit(base64.a85decode(a) != b)\" " +
                                       dir.file("a85.txt") + " " + dir.file("raw.bin"),
                                   &output),
              0)
        << output;

    // Run-length: a PDF stream with /RunLengthDecode, decoded by qpdf.
    TMemoryStream pdf;
    // A minimal PDF: catalog, the filtered data stream, pages and an info dictionary, then header,
    // objects, cross-reference table and trailer; the test deletes every object in the list once
    // the file is saved.
    TIEPDFObjectList objects;
    TIEPDFPageList pages;
    CreatePDFCatalog(objects);
    const std::vector<uint8_t> packed = RLE(bytes);
    auto* data = TIEPDFStreamObject::CreateFromBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    data->Dictionary->Add("Filter", new TIEPDFNameObject("RunLengthDecode"));
    AddPDFObject(objects, data);
    CreatePDFPages(objects, pages);
    auto* info = new TIEPDFDictionaryObject;
    AddPDFObject(objects, info);
    WritePDFHeader(&pdf);
    WritePDFObjects(&pdf, objects);
    WritePDFXRefAndTrailer(&pdf, objects, info);
    pdf.SaveToFile(dir.file("rle.pdf"));
    for (auto* o : objects) delete o;
    EXPECT_EQ(pelutest::RunCommand("qpdf --check " + dir.file("rle.pdf"), &output), 0) << output;
    // Object 2 is taken to be the data stream, the object added right after the catalog; qpdf
    // writes it with the run-length filter undone.
    ASSERT_EQ(pelutest::RunCommand("qpdf --show-object=2 --filtered-stream-data " + dir.file("rle.pdf") + " > " +
                                   dir.file("out.bin")),
              0);
    std::ifstream in(dir.file("out.bin"), std::ios::binary);
    const std::vector<uint8_t> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(decoded, bytes);
  }
}

TEST(Geometry, EdgeCases) {
  EXPECT_DOUBLE_EQ(IEArcCos(1), 0);
  EXPECT_DOUBLE_EQ(IEArcCos(-1), kPi);
  // Angles grow counter-clockwise with y pointing down and lie in [0, 2π): straight up is π/2,
  // straight down 3π/2, and coinciding points give 0.
  EXPECT_DOUBLE_EQ(LineAngle(0, 0, 0, -5), kPi / 2);
  EXPECT_DOUBLE_EQ(LineAngle(0, 0, 0, 5), 3 * kPi / 2);
  EXPECT_DOUBLE_EQ(LineAngle(0, 0, -5, 0), kPi);
  EXPECT_DOUBLE_EQ(LineAngle(0, 0, 5, 0), 0);
  EXPECT_DOUBLE_EQ(LineAngle(3, 3, 3, 3), 0);
  // Straight back: the arc cosine of -1.
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0, 10, 0, 0, 0), kPi);
  EXPECT_DOUBLE_EQ(VectorAngle(0, 0, 0, 0, 5, 5), 0);
  // Each quadrant against atan2 of the upward (screen y down) direction.
  const int pts[][2] = {{7, -3}, {-2, -9}, {-8, 4}, {5, 6}, {1, -1}, {-100, 1}};
  for (const auto& p : pts) {
    // atan2 of the negated y, moved into [0, 2π) so it matches LineAngle's range.
    double expected = std::atan2(-double(p[1]), double(p[0]));
    if (expected < 0) expected += 2 * kPi;
    EXPECT_NEAR(LineAngle(0, 0, p[0], p[1]), expected, 1e-12) << p[0] << "," << p[1];
    EXPECT_NEAR(LineAngle(10, 20, 10 + p[0], 20 + p[1]), expected, 1e-12);
  }
  // The sign tells which side of the line from the first to the second point the third lies on; on
  // the line, a point behind counts as -1, beyond as 1 and between as 0.
  EXPECT_EQ(TurnDirection(0, 0, 10, 0, 5, 5), 1);
  EXPECT_EQ(TurnDirection(0, 0, 10, 0, 5, -5), -1);
  EXPECT_EQ(TurnDirection(0, 0, 10, 0, -5, 0), -1);  // collinear, behind
  EXPECT_EQ(TurnDirection(0, 0, 10, 0, 20, 0), 1);   // collinear, beyond
  EXPECT_EQ(TurnDirection(0, 0, 10, 0, 5, 0), 0);    // collinear, between
  EXPECT_NEAR(ThreePointAngle(10, 0, 0, 0, 0, -10), kPi / 2, 1e-12);
  // The angle is directed: swapping the outer points turns π/2 into 3π/2.
  EXPECT_NEAR(ThreePointAngle(0, -10, 0, 0, 10, 0), 3 * kPi / 2, 1e-12);
  // A zero distance counts as 1: (1 + 25 - 25) / (2 * 1 * 5).
  EXPECT_NEAR(ThreePointAngle(0, 0, 0, 0, 5, 0), IEArcCos(0.1), 1e-12);

  int32_t w = -1, h = -1;
  // Scale is 100 / 1000 = 0.1 on both sides, so 10 becomes 1.
  FitSizeKeepAspect(1000, 10, 100, 100, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 1);
  // The width limits: 595 / 100 = 5.95, and 50 × 5.95 = 297.5 comes back as 297.
  FitSizeKeepAspect(100, 50, 595, 842, w, h);
  EXPECT_EQ(w, 595);
  EXPECT_EQ(h, 297);
  w = h = -7;
  // A zero source width leaves both outputs as they were.
  FitSizeKeepAspect(0, 10, 100, 100, w, h);
  EXPECT_EQ(w, -7);

  TRect r{5, 5, 6, 6};
  // The rectangle grows to take in the point (2, 9): left moves to 2, bottom to 9.
  EXPECT_EQ(ExtendRect(r, 2, 9), (TRect{2, 5, 6, 9}));

  TLogFont font;
  EXPECT_TRUE(LogFontToFontStyles(font).Empty());
  // A weight of 700 is read as bold.
  font.lfWeight = 700;
  font.lfStrikeOut = 1;
  const TFontStyles styles = LogFontToFontStyles(font);
  EXPECT_TRUE(styles.Contains(fsBold) && styles.Contains(fsStrikeOut) && !styles.Contains(fsItalic));
  uint8_t a[16] = {1, 2, 3}, b[16] = {1, 2, 3};
  EXPECT_TRUE(SameGUID(a, b));
  b[15] = 1;
  EXPECT_FALSE(SameGUID(a, b));
}

TEST(NumberTexts, AnyDecimalAndPoint) {
  const TFormatSettings saved = FormatSettings;
  for (char separator : {'.', ','}) {
    FormatSettings.DecimalSeparator = separator;
    SCOPED_TRACE(separator);
    // Either separator parses whatever DecimalSeparator holds, text that is no number gives the
    // default -1, and the Point functions always write '.'.
    EXPECT_DOUBLE_EQ(StrToFloatAnyDecimal("1,5", -1), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatAnyDecimal("1.5", -1), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatAnyDecimal("12", -1), 12);
    EXPECT_DOUBLE_EQ(StrToFloatAnyDecimal("x", -1), -1);
    EXPECT_EQ(FloatToStrPoint(0.5), "0.5");
    EXPECT_EQ(FloatToAnsiStrPoint(595), "595");
  }
  FormatSettings = saved;
  // No exponent is ever written; in these rows, whole numbers beyond the 32-bit range end in ".0"
  // while 2147483647 does not, and NaN and infinity give "0".
  const std::pair<double, const char*> fixed[] = {
      {595, "595"}, {0.5, "0.5"}, {-2.25, "-2.25"}, {1e-7, "0.0000001"},
      {1e20, "100000000000000000000.0"}, {-3e9, "-3000000000.0"}, {2147483647.0, "2147483647"}, {NAN, "0"}, {INFINITY, "0"}, {0.0, "0"},
  };
  for (const auto& [value, text] : fixed) EXPECT_EQ(FloatToFixedPoint(value), text);
}

TEST(WindowsVersion, CodeTable) {
  // Each row is the three inputs and the code expected; combinations not in the table, such as 2,
  // 6, 1 or a first value of 0, give 0.
  const int rows[][4] = {{1, 4, 0, 1}, {1, 4, 10, 2}, {1, 4, 90, 3}, {1, 4, 20, 0}, {2, 4, 0, 4}, {2, 5, 0, 5},
                         {2, 5, 1, 6}, {2, 5, 2, 7}, {2, 6, 0, 8}, {2, 6, 1, 0}, {0, 5, 0, 0}};
  for (const auto& r : rows) EXPECT_EQ(WindowsVersionCode(r[0], r[1], r[2]), r[3]) << r[0] << r[1] << r[2];
  EXPECT_EQ(GetWindowsVersion(), 0);
}

TEST(Backgrounds, StripesFramesAndBrushedGrey) {
  std::vector<double> curve;
  // Four samples with the peak of 255 at index 2.
  GaussianCurve(4, 130, 255, 0.5, curve);
  ASSERT_EQ(curve.size(), 4u);
  EXPECT_DOUBLE_EQ(curve[2], 255);

  TBitmap striped;
  PaintStripedBackground(&striped, 3, 6);
  ASSERT_EQ(striped.PixelFormat(), pf24bit);
  // 3 pixels of 24 bits make 9 bytes per row, all set to the row's grey level, and the levels
  // follow the cycle 240, 251, 255, 251.
  const int levels[] = {240, 251, 255, 251, 240, 251};
  for (int y = 0; y < 6; ++y)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(striped.ScanLine(y)[i], levels[y]) << y;

  TBitmap frame;
  frame.SetPixelFormat(pf24bit);
  frame.SetSize(6, 6);
  frame.Canvas()->Brush()->SetColor(clBlack);
  frame.Canvas()->FillRect(Rect(0, 0, 6, 6));
  // The frame covers 1..4: top and left in the first colour, bottom and right in the second.
  Draw3DFrame(frame.Canvas(), 1, 1, 4, 4, clWhite, clRed);
  const auto at = [&](int x, int y) { return frame.Canvas()->Pixels(x, y); };
  EXPECT_EQ(at(1, 1), clWhite);
  EXPECT_EQ(at(3, 1), clWhite);
  EXPECT_EQ(at(1, 3), clWhite);
  EXPECT_EQ(at(1, 4), clRed);  // the bottom line is drawn last
  EXPECT_EQ(at(2, 4), clRed);
  EXPECT_EQ(at(4, 2), clRed);
  EXPECT_EQ(at(4, 1), clBlack);  // end points are left out

  TBitmap brushedA, brushedB;
  PaintBrushedBackground(&brushedA, 300, 4, 9);
  PaintBrushedBackground(&brushedB, 300, 4, 9);
  // Equal arguments give equal pixels, so the brushed pattern does not vary between calls; a row
  // of 300 pixels is 900 bytes and byte 450 belongs to pixel 150 in the middle.
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(std::vector<uint8_t>(brushedA.ScanLine(y), brushedA.ScanLine(y) + 900),
              std::vector<uint8_t>(brushedB.ScanLine(y), brushedB.ScanLine(y) + 900));
    EXPECT_GE(brushedA.ScanLine(y)[450], 208);  // the peak, plus the offset
    EXPECT_LE(brushedA.ScanLine(y)[450], 218);
  }
}

}  // namespace
