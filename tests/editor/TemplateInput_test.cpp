// Template text files from outside: what DetectTemplateType and the readers accept and reject.
#include <cmath>
#include <functional>

#include "TemplateTestUtil.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

namespace {

using namespace tmpltest;
using Lines = std::vector<std::string>;

class TemplateInputTest : public TemplateTest {
 protected:
  // The lines of a fresh template of the kind and size over the pattern heights.
  Lines FreshLines(PrimKind kind, int32_t size) {
    return SplitCrLf(ReadBytes(WriteFresh(KindOf(kind), size, "fresh.txt")));
  }

  // Reads `bytes` as a template of `kind` into a fresh 32x32 Normal project.
  int32_t Read(PrimKind kind, const std::string& bytes, std::unique_ptr<SculptModel>& m) {
    const std::string path = dir_.file("in.txt");
    WriteBytes(path, bytes);
    m = Fresh(KindOf(kKindNormal), 0);
    return KindOf(kind).read(path, *m, heights_.get());
  }

  int32_t Detect(const std::string& bytes) {
    const std::string path = dir_.file("detect.txt");
    WriteBytes(path, bytes);
    return DetectTemplateType(path);
  }
};

void ExpectSamePoints(const SculptModel& a, const SculptModel& b) {
  ASSERT_EQ(a.Cols, b.Cols);
  ASSERT_EQ(a.Rows, b.Rows);
  for (int c = 0; c < a.Cols; ++c)
    for (int r = 0; r < a.Rows; ++r) {
      ASSERT_EQ(a.Points[c][r].X, b.Points[c][r].X) << c << "," << r;
      ASSERT_EQ(a.Points[c][r].Y, b.Points[c][r].Y) << c << "," << r;
      ASSERT_EQ(a.Points[c][r].Z, b.Points[c][r].Z) << c << "," << r;
    }
}

TEST_F(TemplateInputTest, DetectNeedsTheKindsFooterAfterItsHeader) {
  struct Case {
    const char* what;
    Lines lines;
    int32_t type;
  };
  const Case cases[] = {
      {"Normal", {"--PELU DATA V1 0", "--END OF PELU DATA V1"}, 1},
      {"Plane", {"--PELU PLANE DATA V1 0", "--END OF PELU PLANE DATA V1"}, 2},
      {"Plane with border", {"--PELU PLANE DATA V2 0", "--END OF PELU PLANE DATA V2"}, 3},
      {"Half Cylinder", {"--PELU CYLINDER HALF DATA V1 0", "--END OF PELU CYLINDER HALF DATA V1"}, 4},
      {"Half Sphere", {"--PELU SPHERE HALF DATA V1 0", "--END OF PELU SPHERE HALF DATA V1"}, 5},
      {"anything between and around", {"x", "--PELU DATA V1 junk", "y", "--END OF PELU DATA V1", "z"}, 1},
      {"another kind's footer", {"--PELU DATA V1 0", "--END OF PELU PLANE DATA V1"}, 0},
      {"footer before header", {"--END OF PELU DATA V1", "--PELU DATA V1 0"}, 0},
      {"header not at the line start", {" --PELU DATA V1 0", "--END OF PELU DATA V1"}, 0},
      {"footer in other case", {"--PELU DATA V1 0", "--end of pelu data v1"}, 0},
      {"footer with a trailing blank", {"--PELU DATA V1 0", "--END OF PELU DATA V1 "}, 0},
      {"footer with the size", {"--PELU DATA V1 0", "--END OF PELU DATA V1 0"}, 0},
      {"the first header fixes the kind", {"--PELU PLANE DATA V1 0", "--PELU DATA V1 0", "--END OF PELU DATA V1"}, 0},
      {"first header's footer", {"--PELU PLANE DATA V1 0", "--PELU DATA V1 0", "--END OF PELU PLANE DATA V1"}, 2},
      {"unknown magic", {"--PELU CUBE DATA V1 0", "--END OF PELU CUBE DATA V1"}, 0},
      {"lower-case magic", {"--pelu data v1 0", "--END OF PELU DATA V1"}, 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(Join(c.lines)), c.type) << c.what;
    TStringList list;
    for (const std::string& line : c.lines) list.Add(line);
    EXPECT_EQ(DetectTemplateType(list), c.type) << c.what;
  }
}

// Cut from a valid file: each fault rejects it.
TEST_F(TemplateInputTest, ReaderRejectsWrongLengthsStrayTextAndUnknownKinds) {
  struct Case {
    const char* what;
    PrimKind kind;
    std::function<void(Lines&)> cut;
    int32_t type;  // what DetectTemplateType says of the cut file
  };
  const Case cases[] = {
      {"a point line one character too long", kKindPlane, [](Lines& l) { l[5] += "0"; }, 2},
      {"a point line one character short", kKindNormal, [](Lines& l) { l[1].pop_back(); }, 1},
      {"a back line one character too long", kKindHalfSphere, [](Lines& l) { l[30] += "0"; }, 5},
      {"a short height line", kKindPlane2, [](Lines& l) { l[l.size() - 2].pop_back(); }, 3},
      {"text after the 256th height line", kKindHalfCylinder, [](Lines& l) { l.insert(l.end() - 1, "x"); }, 4},
      {"an empty line after the 256th height line", kKindPlane, [](Lines& l) { l.insert(l.end() - 1, ""); }, 2},
      {"no footer", kKindPlane, [](Lines& l) { l.pop_back(); }, 0},
      {"unknown magic", kKindPlane, [](Lines& l) { l.front() = "--PELU CUBE DATA V1 0"; }, 0},
      {"the magic of another kind", kKindPlane, [](Lines& l) { l.front() = "--PELU DATA V1 0"; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lines lines = FreshLines(c.kind, 0);
    c.cut(lines);
    const std::string bytes = Join(lines);
    EXPECT_EQ(Detect(bytes), c.type);
    std::unique_ptr<SculptModel> m;
    EXPECT_EQ(Read(c.kind, bytes, m), -1);
  }
}

// The Normal layout needs at least 9 columns and 9 rows: sizes 3 (257x5) and 6 (5x257) would keep
// the old points around the one decoded row.
TEST_F(TemplateInputTest, NormalRejectsSizesItCannotLayOut) {
  for (int32_t size : {3, 6}) {
    SCOPED_TRACE(size);
    for (const std::string& bytes :
         {Join({"--PELU DATA V1 " + std::to_string(size), "--END OF PELU DATA V1"}),
          ReadBytes(WriteFresh(KindOf(kKindNormal), size, "odd.txt"))}) {
      ASSERT_EQ(Detect(bytes), kKindNormal);
      std::unique_ptr<SculptModel> m;
      EXPECT_EQ(Read(kKindNormal, bytes, m), -1);
      EXPECT_EQ(m->SizeIndex, 0);  // left as it was
    }
  }
  // The sizes the other kinds are not offered in still lay out.
  for (PrimKind kind : {kKindPlane2, kKindHalfCylinder, kKindHalfSphere}) {
    const KindCase& k = KindOf(kind);
    for (int32_t size : {3, 6}) {
      std::unique_ptr<SculptModel> m;
      EXPECT_EQ(Read(kind, Join({std::string(k.header) + " " + std::to_string(size), k.footer}), m), 0)
          << k.name << " " << size;
    }
  }
}

TEST_F(TemplateInputTest, FilesOverOneMegabyteAreNoTemplates) {
  Lines lines = FreshLines(kKindPlane, 0);
  const std::string body = Join(lines);
  std::string padding;
  while (padding.size() + body.size() <= static_cast<size_t>(kMaxTemplateBytes)) {
    padding.append(1000, 'x');
    padding.append("\r\n");
  }
  std::unique_ptr<SculptModel> m;
  EXPECT_EQ(Detect(padding + body), 0);
  EXPECT_EQ(Read(kKindPlane, padding + body, m), -1);
  // At the limit it still reads.
  padding.resize(static_cast<size_t>(kMaxTemplateBytes) - body.size() - 2);
  padding += "\r\n";
  ASSERT_EQ(padding.size() + body.size(), static_cast<size_t>(kMaxTemplateBytes));
  EXPECT_EQ(Detect(padding + body), kKindPlane);
  EXPECT_EQ(Read(kKindPlane, padding + body, m), 0);
}

// Variants of a valid file that read the same as the file itself.
TEST_F(TemplateInputTest, ReaderTakesOtherLineEndsCaseMarksAndLeadingLines) {
  for (PrimKind kind : {kKindPlane, kKindHalfCylinder}) {
    const KindCase& k = KindOf(kind);
    SCOPED_TRACE(k.name);
    const Lines lines = FreshLines(kind, 1);
    std::unique_ptr<SculptModel> want;
    ASSERT_EQ(Read(kind, Join(lines), want), 0);
    std::vector<uint8_t> wantHeights(HeightMap, HeightMap + sizeof(HeightMap));

    Lines lower = lines;
    for (size_t i = 1; i + 1 < lower.size(); ++i)
      for (char& ch : lower[i]) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Lines leading = lines;
    leading.insert(leading.begin(), {"notes", k.footer, ""});
    struct Variant {
      const char* what;
      std::string bytes;
    };
    const Variant variants[] = {
        {"LF only", Join(lines, "\n")},
        {"CR only", Join(lines, "\r")},
        {"no line end after the footer", Join(lines).substr(0, Join(lines).size() - 2)},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + Join(lines)},
        {"lower-case hex", Join(lower)},
        {"lines before the header", Join(leading)},
    };
    for (const Variant& v : variants) {
      SCOPED_TRACE(v.what);
      std::memset(HeightMap, 0, sizeof(HeightMap));
      std::unique_ptr<SculptModel> m;
      ASSERT_EQ(Detect(v.bytes), kind);
      ASSERT_EQ(Read(kind, v.bytes, m), 0);
      EXPECT_EQ(m->SizeIndex, 1);
      ExpectSamePoints(*m, *want);
      EXPECT_TRUE(std::equal(wantHeights.begin(), wantHeights.end(), HeightMap));
    }
  }
}

TEST_F(TemplateInputTest, SizeNumberSetsTheSizeAndTheCodeBase) {
  const KindCase& plane = KindOf(kKindPlane);
  Lines lines = FreshLines(kKindPlane, 0);
  std::unique_ptr<SculptModel> with, without;
  ASSERT_EQ(Read(kKindPlane, Join(lines), with), 0);
  // An old file without size number: size 0 and codes counted from 127, so every coordinate is
  // (127 - code) / 127, one code step below what the same code gives with a size number.
  lines.front() = plane.header;
  ASSERT_EQ(Read(kKindPlane, Join(lines), without), 0);
  EXPECT_EQ(without->SizeIndex, 0);
  // Code $FF would give -128/127, which the clamp brings back to -1.
  auto stepBelow = [](double a, double b) { return a == -1.0 ? b == -1.0 : std::fabs(a - b - 1.0 / 127) < 1e-12; };
  for (int c = 0; c < 33; ++c)
    for (int r = 0; r < 33; ++r) {
      ASSERT_TRUE(stepBelow(with->Points[c][r].X, without->Points[c][r].X)) << c << "," << r;
      ASSERT_TRUE(stepBelow(with->Points[c][r].Z, without->Points[c][r].Z)) << c << "," << r;
    }

  struct Case {
    std::string header;
    int32_t size, cols;
  };
  const Case cases[] = {
      {"--PELU PLANE DATA V1 4", 4, 17},  {"--PELU PLANE DATA V1    4", 4, 17},
      {"--PELU PLANE DATA V1 9", 9, 33},  {"--PELU PLANE DATA V1 -2", -2, 33},
      {"--PELU PLANE DATA V1 4 ", 0, 33}, {"--PELU PLANE DATA V14", 4, 17},
      {"--PELU PLANE DATA V1 x", 0, 33},  {"--PELU PLANE DATA V1 99999999999", 0, 33},
  };
  for (const Case& c : cases) {
    std::unique_ptr<SculptModel> m;
    ASSERT_EQ(Read(kKindPlane, Join({c.header, plane.footer}), m), 0) << c.header;
    EXPECT_EQ(m->SizeIndex, c.size) << c.header;
    EXPECT_EQ(m->Cols, c.cols) << c.header;
  }
}

// The footer ends a section early: what is missing keeps the generated layout and height 127.
TEST_F(TemplateInputTest, FooterEndsTheFileEarly) {
  const KindCase& k = KindOf(kKindPlane2);
  auto layout = Fresh(k, 2);
  std::unique_ptr<SculptModel> m;
  ASSERT_EQ(Read(kKindPlane2, Join({"--PELU PLANE DATA V2 2", k.footer}), m), 0);
  EXPECT_EQ(m->SizeIndex, 2);
  ExpectSamePoints(*m, *layout);
  for (uint8_t h : HeightMap) ASSERT_EQ(h, 127);

  // Two point lines, then the footer: rows 1 and 2 of the region read, the rest as generated.
  const std::string row(4 * (129 - 2), '8');  // code $88: (128 - 136) / 127
  ASSERT_EQ(Read(kKindPlane2, Join({"--PELU PLANE DATA V2 2", row, row, k.footer}), m), 0);
  for (int c = 1; c <= 127; ++c) {
    ASSERT_EQ(m->Points[c][1].X, static_cast<double>(-8.0L / 127));
    ASSERT_EQ(m->Points[c][2].Z, static_cast<double>(-8.0L / 127));
    ASSERT_EQ(m->Points[c][3].X, layout->Points[c][3].X);
  }
}

TEST_F(TemplateInputTest, OddContentGivesNoTypeOrARejection) {
  const std::string normalHead = "--PELU DATA V1 0\r\n";
  const std::string cases[] = {
      std::string("\0\0\0\xff\xfe", 5),
      "\xFF\xFE\x2D\x00\x2D",  // UTF-16 mark, odd byte count
      "\xFE\xFF",
      normalHead + std::string(100, '\0') + "\r\n--END OF PELU DATA V1\r\n",
      normalHead + std::string(4 * 27, '\xE9') + "\r\n--END OF PELU DATA V1\r\n",
      normalHead + "\r\r\r\n\n--END OF PELU DATA V1",
      "--PELU DATA V1 " + std::string(5000, '9') + "\r\n--END OF PELU DATA V1\r\n",
  };
  for (const std::string& bytes : cases) {
    const int32_t type = Detect(bytes);
    EXPECT_TRUE(type == 0 || type == kKindNormal);
    for (const KindCase& k : Kinds()) {
      std::unique_ptr<SculptModel> m;
      const int32_t result = Read(k.kind->Kind, bytes, m);
      EXPECT_TRUE(result == 0 || result == -1);
    }
  }
}

// A character outside ASCII counts once, as in the 8-bit file: the line keeps its length and the
// pair holding it reads as 0.
TEST_F(TemplateInputTest, LineLengthsCountCharactersOfTheFile) {
  Lines lines = FreshLines(kKindNormal, 0);
  lines[1][0] = '\xE9';  // not valid UTF-8, so the file is taken as 8-bit
  std::unique_ptr<SculptModel> m;
  ASSERT_EQ(Read(kKindNormal, Join(lines), m), 0);
  EXPECT_EQ(m->Points[0][2].X, static_cast<double>(128.0L / 127));  // clamped to 128/127 afterwards
}

TEST_F(TemplateInputTest, MissingFileRaises) {
  auto m = Fresh(KindOf(kKindPlane), 0);
  EXPECT_THROW(DetectTemplateType(dir_.file("missing.txt")), EFOpenError);
  EXPECT_THROW(KindOf(kKindPlane).read(dir_.file("missing.txt"), *m, nullptr), EFOpenError);
}

}  // namespace
