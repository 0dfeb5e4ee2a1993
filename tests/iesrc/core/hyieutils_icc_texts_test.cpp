// ICC profile texts: the description and notice of colord's profiles against exiftool, version 2
// and 4 tags, and damaged or cut profiles, whose every read the sanitizer build watches.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"

namespace {

// Directory of the colord profiles; the fixture's SetUp skips its tests when either of the two
// profiles it checks is missing. AdobeRGB1998.icc is not among the files SetUp checks.
const std::string kColord = "/usr/share/color/icc/colord/";

// Reads the whole file as bytes. A file that cannot be opened yields an empty vector, because the
// stream reports end of input at once.
std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The first value exiftool prints for a tag of a profile file.
std::string ExifToolFirst(const std::string& file, const std::string& tag) {
  std::string out;
  // -s3 prints bare values with no tag names, and -a keeps duplicate tags. Error output is
  // discarded, so a failing run leaves only what was printed to standard output.
  pelutest::RunCommand("exiftool -a -s3 -" + tag + " '" + file + "' 2>/dev/null", &out);
  // Keeps the text before the first newline. Output without a newline is kept whole, since find
  // returns npos; empty output gives an empty string.
  return out.substr(0, out.find('\n'));
}

class ICCTextsTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    // Later suites expect the library as start-up leaves it: the colour library not loaded.
    StaticFinalize();
    StaticInitialize();
  }
  void SetUp() override {
    if (!std::filesystem::exists(kColord + "sRGB.icc") ||
        !std::filesystem::exists(kColord + "SwappedRedAndGreen.icc")) {
      GTEST_SKIP() << "colord-data not installed";
    }
  }
};

}  // namespace

TEST_F(ICCTextsTest, TextsAgreeWithExifTool) {
  PELU_REQUIRE_TOOL("exiftool");
  for (const std::string name : {"sRGB.icc", "SwappedRedAndGreen.icc", "AdobeRGB1998.icc"}) {
    const std::string file = kColord + name;
    TIEICC icc;
    const std::vector<uint8_t> bytes = ReadFile(file);
    icc.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(icc.Description(), ExifToolFirst(file, "ProfileDescription")) << name;
    EXPECT_EQ(icc.Copyright(), ExifToolFirst(file, "ProfileCopyright")) << name;
    // Without this check, a profile whose texts both readers missed would pass the two comparisons
    // above as empty against empty.
    EXPECT_FALSE(icc.Description().empty()) << name;
  }
}

namespace {

// A small version-2 style profile: header, tag table, then the tag data.
struct FakeProfile {
  // The 128-byte header, all zero. Build copies it before appending the tag table, so a test can
  // write header bytes here first.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(128, 0);
  struct Tag {
    std::string signature;
    std::vector<uint8_t> data;
  };
  std::vector<Tag> tags;

  // Writes v big-endian into four bytes that must already exist. For example, 0x00000A0B at offset
  // 0 becomes 00 00 0A 0B.
  static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  // The four type bytes, then zeros up to offset skip, where the text starts. The caller uses 12
  // for "desc" and 8 for "text". A skip below 4 would cut the type signature. With terminate, a
  // NUL follows the text.
  static std::vector<uint8_t> Typed(const char* type, int32_t skip, const std::string& text, bool terminate = true) {
    std::vector<uint8_t> d(type, type + 4);
    d.resize(static_cast<size_t>(skip), 0);
    d.insert(d.end(), text.begin(), text.end());
    if (terminate) d.push_back(0);
    return d;
  }
  // One record after a 28-byte header. The record count of 1 sits at 8, the record size of 12 at
  // 12, "enUS" at 16, the byte length at 20 and the record offset at 24. The UTF-16BE text follows
  // at 28. A length of 0 means two bytes per UTF-16 unit, so an explicit zero length cannot be
  // given.
  static std::vector<uint8_t> Mluc(const std::u16string& text, uint32_t recordOffset = 28, uint32_t length = 0) {
    std::vector<uint8_t> d = {'m', 'l', 'u', 'c'};
    d.resize(28, 0);
    Put32(d, 8, 1);
    Put32(d, 12, 12);
    d[16] = 'e'; d[17] = 'n'; d[18] = 'U'; d[19] = 'S';
    Put32(d, 20, length ? length : static_cast<uint32_t>(2 * text.size()));
    Put32(d, 24, recordOffset);
    for (char16_t c : text) d.insert(d.end(), {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
    return d;
  }
  // Writes the count at 128 and then one 12-byte entry per tag from 132: signature, offset and
  // size. Each offset is the buffer size before that tag's data is appended, so the data follows
  // the table in order. With two tags the table ends at 156, and the first data starts there. Each
  // signature must have at least four characters.
  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> b = bytes;
    b.resize(132 + 12 * tags.size());
    Put32(b, 128, static_cast<uint32_t>(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
      std::memcpy(&b[132 + 12 * i], tags[i].signature.data(), 4);
      Put32(b, 132 + 12 * i + 4, static_cast<uint32_t>(b.size()));
      Put32(b, 132 + 12 * i + 8, static_cast<uint32_t>(tags[i].data.size()));
      b.insert(b.end(), tags[i].data.begin(), tags[i].data.end());
    }
    return b;
  }
};

std::pair<std::string, std::string> TextsOf(const std::vector<uint8_t>& bytes) {
  TIEICC icc;
  icc.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return {icc.Description(), icc.Copyright()};
}

}  // namespace

TEST(ICCTexts, VersionTwoAndFourTags) {
  FakeProfile v2;
  v2.tags = {{"desc", FakeProfile::Typed("desc", 12, "Test RGB")}, {"cprt", FakeProfile::Typed("text", 8, "No rights")}};
  EXPECT_EQ(TextsOf(v2.Build()), std::make_pair(std::string("Test RGB"), std::string("No rights")));
  FakeProfile v4;
  // The tags are listed with cprt first, so texts are found by signature and not by position. The
  // rainbow character lies outside the 16-bit range and is stored as a surrogate pair of two
  // units.
  v4.tags = {{"cprt", FakeProfile::Mluc(u"Public domain")}, {"desc", FakeProfile::Mluc(u"Gr\u00fcn \u8272 \U0001F308")}};
  EXPECT_EQ(TextsOf(v4.Build()), std::make_pair(std::string("Gr\u00fcn \u8272 \U0001F308"), std::string("Public domain")));
  // 999 characters are taken, 1000 are not.
  FakeProfile longTexts;
  longTexts.tags = {{"desc", FakeProfile::Typed("desc", 12, std::string(999, 'd'))},
                    {"cprt", FakeProfile::Typed("text", 8, std::string(1000, 'c'))}};
  EXPECT_EQ(TextsOf(longTexts.Build()), std::make_pair(std::string(999, 'd'), std::string()));
}

TEST(ICCTexts, DamagedProfilesGiveTextsOnlyFromTheirBytes) {
  FakeProfile good;
  good.tags = {{"desc", FakeProfile::Typed("desc", 12, "Test RGB")}, {"cprt", FakeProfile::Typed("text", 8, "No rights")}};
  // Layout of base: entries at 132 and 144. The desc data (12 + 8 + 1 = 21 bytes) runs from 156 to
  // 176, and the cprt data (8 + 9 + 1 = 18 bytes) runs from 177 to 194, for 195 bytes in all.
  const std::vector<uint8_t> base = good.Build();
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string description, copyright;
  };
  const Case cases[] = {
      {"intact", [](std::vector<uint8_t>&) {}, "Test RGB", "No rights"},
      {"1000 tags: the table runs past the bytes",
       [](std::vector<uint8_t>& b) {
         // The tags' data in the header, the profile ending inside the third entry.
         b.assign(132 + 24 + 5, 'x');
         // Both tags lie in the header area of the 161 'x' bytes, from 20 to 38 and from 60 to 74.
         // The two complete entries are read even though the count of 1000 runs the table past the
         // end.
         const std::vector<uint8_t> desc = FakeProfile::Typed("desc", 12, "Header");
         const std::vector<uint8_t> cprt = FakeProfile::Typed("text", 8, "Notice");
         std::copy(desc.begin(), desc.end(), b.begin() + 20);
         std::copy(cprt.begin(), cprt.end(), b.begin() + 60);
         FakeProfile::Put32(b, 128, 1000);
         std::memcpy(&b[132], "desc", 4);
         FakeProfile::Put32(b, 136, 20);
         FakeProfile::Put32(b, 140, static_cast<uint32_t>(desc.size()));
         std::memcpy(&b[144], "cprt", 4);
         FakeProfile::Put32(b, 148, 60);
         FakeProfile::Put32(b, 152, static_cast<uint32_t>(cprt.size()));
       },
       "Header", "Notice"},
      {"1001 tags", [](std::vector<uint8_t>& b) { FakeProfile::Put32(b, 128, 1001); }, "", ""},
      {"negative count", [](std::vector<uint8_t>& b) { FakeProfile::Put32(b, 128, 0x80000000u); }, "", ""},
      {"desc reaches past the end: stop",
       [](std::vector<uint8_t>& b) { FakeProfile::Put32(b, 132 + 8, static_cast<uint32_t>(b.size())); }, "", ""},
      {"cprt offset beyond the end",
       [&](std::vector<uint8_t>& b) { FakeProfile::Put32(b, 144 + 4, static_cast<uint32_t>(b.size() + 1)); }, "Test RGB", ""},
      {"negative size", [](std::vector<uint8_t>& b) { FakeProfile::Put32(b, 132 + 8, 0xFFFFFFF0u); }, "", ""},
      {"unterminated text at the very end",
       [](std::vector<uint8_t>& b) { b.pop_back(); FakeProfile::Put32(b, 144 + 8, 8 + 9); }, "Test RGB", "No rights"},
      {"text cut by its tag's size",
       [](std::vector<uint8_t>& b) { FakeProfile::Put32(b, 144 + 8, 8 + 2); }, "Test RGB", "No"},
      {"tag too small for its header",
       [](std::vector<uint8_t>& b) { FakeProfile::Put32(b, 132 + 8, 5); }, "", "No rights"},
      {"cut inside the tag table", [](std::vector<uint8_t>& b) { b.resize(150); }, "", ""},
      {"cut after the count", [](std::vector<uint8_t>& b) { b.resize(131); }, "", ""},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy of the intact profile.
    std::vector<uint8_t> b = base;
    c.damage(b);
    EXPECT_EQ(TextsOf(b), std::make_pair(c.description, c.copyright)) << c.what;
  }
}

TEST(ICCTexts, DamagedMultiLocalizedRecords) {
  struct Case {
    const char* what;
    std::vector<uint8_t> tag;
    std::string expected;
  };
  const Case cases[] = {
      {"record offset beyond the tag", FakeProfile::Mluc(u"abc", 4000), ""},
      {"record length beyond the tag", FakeProfile::Mluc(u"abc", 28, 0x7FFFFFF0u), "abc"},
      {"odd length", FakeProfile::Mluc(u"abc", 28, 5), "ab"},
      {"lone surrogate", FakeProfile::Mluc(u"a\xD800"), "a\uFFFD"},
      {"no record", [] { auto d = FakeProfile::Mluc(u"abc"); FakeProfile::Put32(d, 8, 0); return d; }(), ""},
      {"header only", [] { auto d = FakeProfile::Mluc(u""); d.resize(20); return d; }(), ""},
  };
  for (const Case& c : cases) {
    FakeProfile p;
    p.tags = {{"desc", c.tag}};
    EXPECT_EQ(TextsOf(p.Build()).first, c.expected) << c.what;
  }
}

TEST_F(ICCTextsTest, CutProfilesAtEveryLength) {
  // The sanitizer build watches every read: the holder's copy is exactly as long as given.
  const std::vector<uint8_t> bytes = ReadFile(kColord + "SwappedRedAndGreen.icc");
  // Three input bytes and a three-byte output for the transform below.
  const uint8_t in[3] = {1, 2, 3};
  TIEICC srgb;
  srgb.LoadSRGB();
  // Every length from 0 through the full size, including the complete file.
  for (size_t n = 0; n <= bytes.size(); ++n) {
    TIEICC icc;
    icc.LoadFromBuffer(bytes.data(), static_cast<int32_t>(n));
    EXPECT_EQ(icc.RawLength(), static_cast<int32_t>(n));
    // The desc tag ends at 1786, cprt at 5632.
    if (n < 1786) {
      EXPECT_EQ(icc.Description(), "") << n;
    } else {
      EXPECT_EQ(icc.Description(), "Swapped Red and Green") << n;
    }
    // At lengths 0, 997, 1994 and so on, a cut profile that still counts as valid is put through a
    // transform against the sRGB profile, so the colour code also reads the cut copy. The output
    // is not checked.
    if (n % 997 == 0 && icc.IsValid()) {
      uint8_t out[3];
      icc.Transform(&srgb, 0, 1, out, in, 0, 0, 0);
    }
  }
}
