// Small helpers: DICOM tags, bits and bytes, powers, files and names, texts, base64, sorting
// and the system tests.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <vector>

#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Exercises the general helpers of hyieutils one group per test, comparing each result with a
// fixed expected value or, for base64 wrapping, with the output of python3's base64 module run
// once over many random inputs. Block turns a string into an owned byte block one byte longer,
// ending in a zero, the form AddTag takes from a reader, so tag data can later be read back as C
// strings. File tests work inside a TempDir from the test support, each with its own folder. The
// system test saves the environment variables it overwrites and restores them at the end.
std::unique_ptr<uint8_t[]> Block(const std::string& bytes) {
  auto block = std::make_unique<uint8_t[]>(bytes.size() + 1);
  std::memcpy(block.get(), bytes.data(), bytes.size());
  block[bytes.size()] = 0;
  return block;
}

}  // namespace

TEST(TIEDICOMTags, AddTagAssignAndClear) {
  TIEDICOMTags tags;
  // AddTag returns the index of the new tag, so three additions give 0, 1 and 2 in order.
  EXPECT_EQ(tags.AddTag(0x0010, 0x0010, "PN", Block("Doe^John"), 8), 0);
  // A VR string that is not exactly two characters long leaves both VR bytes zero, as checked
  // below.
  EXPECT_EQ(tags.AddTag(0x0028, 0x0010, "USX", Block("ab"), 2), 1);
  // A negative length drops the data: the tag ends with a null block and length 0 even though a
  // block was passed.
  EXPECT_EQ(tags.AddTag(0x7FE0, 0x0010, "OB", Block("zz"), -1), 2);
  ASSERT_EQ(tags.Count(), 3);
  EXPECT_EQ(tags.Tag(0).VR[0], 'P');
  EXPECT_EQ(tags.Tag(0).VR[1], 'N');
  EXPECT_EQ(tags.Tag(1).VR[0], 0);  // three characters: no representation
  EXPECT_EQ(tags.Tag(1).VR[1], 0);
  EXPECT_EQ(tags.Tag(2).Data, nullptr);
  EXPECT_EQ(tags.Tag(2).DataLength, 0);

  // A block without the reader's extra zero is copied safely and gets one.
  auto bare = std::make_unique<uint8_t[]>(3);
  std::memcpy(bare.get(), "xyz", 3);
  tags.AddTag(0x0008, 0x0060, "CS", std::move(bare), 3);

  TIEDICOMTags copy;
  // The copy starts with a tag of its own that Assign must replace, not append to: the count
  // afterwards is 4, not 5.
  copy.AddTag(1, 1, "", nullptr, 0);
  copy.Assign(&tags);
  ASSERT_EQ(copy.Count(), 4);
  EXPECT_EQ(copy.Tag(0).Group, 0x0010);
  EXPECT_EQ(copy.Tag(0).Element, 0x0010);
  EXPECT_STREQ(reinterpret_cast<const char*>(copy.Tag(0).Data.get()), "Doe^John");
  // Assign copies the data: the pointers differ while the contents match.
  EXPECT_NE(copy.Tag(0).Data.get(), tags.Tag(0).Data.get());
  EXPECT_STREQ(reinterpret_cast<const char*>(copy.Tag(3).Data.get()), "xyz");
  // The tag stored without data stays without data in the copy.
  EXPECT_EQ(copy.Tag(2).Data, nullptr);
  copy.Clear();
  EXPECT_EQ(copy.Count(), 0);
}

TEST(BitHelpers, MasksReversalsAndSwaps) {
  EXPECT_EQ(MaskBitCount(0xF800), 5);
  EXPECT_EQ(MaskBitCount(0x07E0), 6);
  EXPECT_EQ(MaskBitCount(0x001F), 5);
  EXPECT_EQ(MaskBitCount(0), 0);
  EXPECT_EQ(MaskBitCount(0x00FF0000), 8);
  EXPECT_EQ(MaskBitCount(0x80000000u), 0);  // only bits 0..30 are looked at
  EXPECT_EQ(MaskShiftValue(0xF800), 16);
  EXPECT_EQ(MaskShiftValue(0x0400), 10);
  EXPECT_EQ(MaskShiftValue(0), -1);
  EXPECT_EQ(MaskShiftValue(16), 4);
  EXPECT_EQ(MaskShiftValue(2), 1);
  EXPECT_EQ(MaskShiftValue(3), 2);

  // Pairs of a byte and its bit reversal, e.g. 0x12 = 00010010 read backwards is 01001000 = 0x48.
  const std::pair<uint8_t, uint8_t> bytes[] = {{0x01, 0x80}, {0xC0, 0x03}, {0x00, 0x00}, {0xFF, 0xFF},
                                               {0x12, 0x48}};
  for (const auto& [in, out] : bytes) {
    uint8_t v = in;
    ReverseByteBits(v);
    EXPECT_EQ(v, out) << int(in);
  }
  // IEReverseBits is a lookup table of reversed bytes; applying it twice must give back every byte
  // value.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(IEReverseBits[IEReverseBits[v]], v);
  // IEBitMask1[i] selects bit i counted from the most significant end: index 0 is 0x80, index 7 is
  // 0x01.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(IEBitMask1[i], 0x80 >> i);
  uint32_t d = 1;
  ReverseDWordBits(d);
  EXPECT_EQ(d, 0x80000000u);
  // Reversed as a whole, 0x12345678 has its bytes in the order 78 56 34 12, each bit-reversed: 1E
  // 6A 2C 48.
  d = 0x12345678;
  ReverseDWordBits(d);
  EXPECT_EQ(d, 0x1E6A2C48u);

  // SwapWordBytes exchanges only the two bytes of the low word; the high word 0x1234 is kept.
  EXPECT_EQ(SwapWordBytes(0x12345678), 0x12347856u);
  EXPECT_EQ(SwapDWordBytes(0x12345678), 0x78563412u);
  // The If variants swap only when the flag is true and otherwise return the value unchanged.
  EXPECT_EQ(SwapWordIf(0x1234, true), 0x3412);
  EXPECT_EQ(SwapWordIf(0x1234, false), 0x1234);
  EXPECT_EQ(SwapDWordIf(0x12345678, true), 0x78563412u);
  EXPECT_EQ(SwapDWordIf(0x12345678, false), 0x12345678u);
}

TEST(BitHelpers, PixelFormatsOfBitmaps) {
  // Each TPixelFormat with its bit count; pfDevice and pfCustom have no fixed depth and map to 0.
  const struct { TPixelFormat format; int32_t bits; } formats[] = {
      {pfDevice, 0}, {pf1bit, 1}, {pf4bit, 4}, {pf8bit, 8}, {pf15bit, 15},
      {pf16bit, 16}, {pf24bit, 24}, {pf32bit, 32}, {pfCustom, 0}};
  // Keeps the table complete: a format added before pfCustom would change the count and fail here.
  ASSERT_EQ(std::size(formats), static_cast<size_t>(pfCustom) + 1);
  for (const auto& f : formats) {
    EXPECT_EQ(VclPixelFormatBits(f.format), f.bits) << f.format;
    // VclRowLength pads rows to 32-bit boundaries like BitmapRowLength, e.g. 10 pixels of 24 bits
    // take 30 bytes, rounded up to 32, and 10 of 15 bits take 150 bits, rounded to 160 bits or 20
    // bytes.
    EXPECT_EQ(VclRowLength(10, f.format), BitmapRowLength(10, f.bits, 32)) << f.format;
  }
  // The row length agrees with the bitmap's own rows.
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
    for (int width : {1, 3, 9, 33}) {
      // Two rows are needed so the distance from row 0 to row 1 gives the real stride; widths 9
      // and 33 just pass a 32-bit boundary at 4 and 1 bits per pixel.
      TBitmap bitmap(width, 2, format);
      EXPECT_EQ(VclRowLength(width, format),
                static_cast<const uint8_t*>(bitmap.ScanLine(1)) - static_cast<const uint8_t*>(bitmap.ScanLine(0)))
          << format << " " << width;
    }
  }
}

TEST(Powers, IntegralAndRealExponents) {
  // FloatPower also takes a negative base with a whole exponent, (-2)^3 = -8, and turns a negative
  // exponent into a reciprocal.
  EXPECT_NEAR(FloatPower(2, 0.5), 1.41421356, 1e-8);
  EXPECT_EQ(FloatPower(0, 3), 0.0);
  EXPECT_EQ(FloatPower(5, 0), 1.0);
  EXPECT_EQ(FloatPower(-2, 3), -8.0);
  EXPECT_EQ(FloatPower(2, -2), 0.25);
  EXPECT_EQ(IntPowerFloat(2, -3), 0.125);
  EXPECT_EQ(IntPowerFloat(3, 13), 1594323.0);
  EXPECT_EQ(IntPowerFloat(7, 0), 1.0);
  // The most negative int32 exponent, whose negation does not fit an int32, must still give 1 for
  // base 1.
  EXPECT_EQ(IntPowerFloat(1, -2147483647 - 1), 1.0);

  // FastPower is checked at the cheap cases first: zero exponent, zero base, exponents 1 and 2,
  // negative whole exponents as reciprocals; fractional exponents such as 1/2.4 must match
  // std::pow to 1e-15.
  EXPECT_EQ(FastPower(9, 0), 1.0);
  EXPECT_EQ(FastPower(0, 3), 0.0);
  EXPECT_EQ(FastPower(1.5, 1), 1.5);
  EXPECT_EQ(FastPower(1.5, 2), 2.25);
  EXPECT_EQ(FastPower(4, -1), 0.25);
  EXPECT_EQ(FastPower(4, -2), 0.0625);
  EXPECT_EQ(FastPower(3, 5), 243.0);
  EXPECT_NEAR(FastPower(0.5, 1.0 / 2.4), std::pow(0.5, 1.0 / 2.4), 1e-15);
  EXPECT_NEAR(FastPower(8, 1.0 / 3.0), 2.0, 1e-15);
  // A zero base with a huge exponent must give exactly 0.
  EXPECT_EQ(FastPower(0, 1e10), 0.0);
}

TEST(FileHelpers, FolderCreationAndTests) {
  pelutest::TempDir dir;
  // The trailing delimiter still names a folder, so "a/b/" creates both a and a/b.
  const std::string nested = dir.file("a/b/");
  EXPECT_FALSE(DirectoryExistsWide(dir.file("a")));
  EXPECT_TRUE(CreateFolderPath(nested));
  EXPECT_TRUE(DirectoryExistsWide(dir.file("a")));
  EXPECT_TRUE(DirectoryExistsWide(dir.file("a/b")));
  // An existing path counts as success, and so does the root, spelled with one or two slashes.
  EXPECT_TRUE(CreateFolderPath(dir.file("a/b")));  // already there
  EXPECT_TRUE(CreateFolderPath("/"));
  EXPECT_TRUE(CreateFolderPath("//"));
  // FileExistsWide is false for a folder, just as DirectoryExistsWide is false for the plain file
  // below.
  EXPECT_FALSE(FileExistsWide(dir.file("a")));

  // Doubled delimiters name the same folders; every missing one is created.
  for (const char* spelling : {"c/d//", "e//f/", "g/h///"}) {
    const std::string path = dir.file(spelling);
    EXPECT_TRUE(CreateFolderPath(path)) << spelling;
    EXPECT_TRUE(DirectoryExistsWide(path)) << spelling;
  }

  std::ofstream(dir.file("plain")) << "x";
  EXPECT_TRUE(FileExistsWide(dir.file("plain")));
  EXPECT_FALSE(DirectoryExistsWide(dir.file("plain")));
  // A file in the way: the failure is reported.
  EXPECT_FALSE(CreateFolderPath(dir.file("plain/sub")));

  // An empty path is not reported by a false result but thrown as Exception with this message.
  try {
    CreateFolderPath("");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot Create Directory");
  }
}

TEST(FileHelpers, UniqueTempFilesAreCreatedExclusively) {
  pelutest::TempDir dir;
  std::string first, second;
  int handle = -1;
  // With a handle pointer the file is created and left open for writing; closing the descriptor is
  // up to the caller.
  ASSERT_TRUE(UniqueTempFileName("IMG", dir.path().string(), first, &handle));
  ASSERT_GE(handle, 0);
  EXPECT_EQ(::write(handle, "abc", 3), 3);
  ::close(handle);
  // A trailing delimiter on the folder does not double it, as the pattern below allows one slash
  // only; without a handle pointer the file is still created, empty.
  ASSERT_TRUE(UniqueTempFileName("IMG", dir.path().string() + "/", second));
  EXPECT_NE(first, second);
  // The folder path is regex-escaped so dots or other special characters in it match literally;
  // names are the prefix, a dash, eight uppercase hex digits and ".tmp".
  const std::regex pattern(std::regex_replace(dir.path().string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           "/IMG-[0-9A-F]{8}\\.tmp");
  EXPECT_TRUE(std::regex_match(first, pattern)) << first;
  EXPECT_TRUE(std::regex_match(second, pattern)) << second;
  struct stat info;
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 3);
  ASSERT_EQ(::stat(second.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);

  std::string none = "x";
  // In a missing folder the call fails, clears the name and sets the handle to -1.
  EXPECT_FALSE(UniqueTempFileName("IMG", dir.file("missing"), none, &handle));
  EXPECT_EQ(none, "");
  EXPECT_EQ(handle, -1);
}

TEST(NameHelpers, UrlKindsAndExtensions) {
  // Kind 1 is http, 2 https, 3 ftp, matched without regard to case; anything without the full
  // "://", and any local path, gives 0.
  const std::pair<const char*, int> urls[] = {
      {"http://a/b.jpg", 1}, {"HTTPS://A/B.JPG", 2}, {"Ftp://x", 3}, {"https:/x", 0},
      {"C:\\pictures\\a.jpg", 0}, {"/home/a.jpg", 0}, {"", 0}};
  for (const auto& [url, kind] : urls) {
    EXPECT_EQ(GetUrlKind(url), kind) << url;
    // The 8-bit variant must agree with the other on every input.
    EXPECT_EQ(GetUrlKindAnsi(url), kind) << url;
  }
  // The flag selects whether the dot is kept.
  EXPECT_EQ(ExtractFileExtLower("A.JPEG", false), "jpeg");
  EXPECT_EQ(ExtractFileExtLower("A.JPEG", true), ".jpeg");
  // Only the last path component counts, so the dot in folder "x.Y" is ignored; the wide variant
  // lowers non-ASCII letters too.
  EXPECT_EQ(ExtractFileExtLowerWide("/x.Y/Bild.ÄÖ", true), ".äö");
  // README has no dot, so the result is empty even with the dot flag.
  EXPECT_EQ(ExtractFileExtLowerAnsi("/x.Y/README", true), "");
}

TEST(TextHelpers, EightBitTexts) {
  // Spaces, tabs, CR and LF go from both ends, and an all-blank text trims to empty.
  EXPECT_EQ(TrimAnsi(" \t ab c \r\n"), "ab c");
  EXPECT_EQ(TrimAnsi("   "), "");
  // Letters written as UTF-8 are case-mapped as well.
  EXPECT_EQ(UpperCaseAnsi("abc äé"), "ABC ÄÉ");
  EXPECT_EQ(LowerCaseAnsi("ABC ÄÉ"), "abc äé");
  // Bytes that are not UTF-8 survive; only ASCII letters change.
  EXPECT_EQ(UpperCaseAnsi("a\xE9z"), "A\xE9Z");
  EXPECT_EQ(IntToAnsiStr(-42), "-42");
  EXPECT_EQ(IntToAnsiStr(0), "0");

  // Leading blanks and a sign are accepted; "$" and "0x" mark hex, and "$FFFFFFFF" wraps to -1.
  // Values outside int32, trailing characters including a trailing blank, empty text, a lone sign
  // and decimals all return the default 99.
  const std::pair<const char*, int32_t> numbers[] = {
      {"12", 12},      {"  -7", -7},     {"+5", 5},    {"$1F", 31},  {"0x10", 16},
      {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"2147483648", 99}, {"12a", 99},  {"", 99},     {"-", 99},    {"1.5", 99}, {"12 ", 99}};
  for (const auto& [text, value] : numbers) EXPECT_EQ(StrToIntDefAnsi(text, 99), value) << text;

  // CopyAnsi counts from 1: start 2, count 3 of "abcdef" gives "bcd"; start 0 acts as 1, a count
  // past the end stops there, and a start beyond the length or a negative count gives empty text.
  EXPECT_EQ(CopyAnsi("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopyAnsi("abcdef", 0, 2), "ab");
  EXPECT_EQ(CopyAnsi("abcdef", 5, 100), "ef");
  EXPECT_EQ(CopyAnsi("abcdef", 7, 1), "");
  EXPECT_EQ(CopyAnsi("abcdef", 2, -1), "");
  // The second argument is a minimum digit count: 255 with 4 gives 00FF, longer values are not
  // cut, and -1 prints as its 32-bit pattern.
  EXPECT_EQ(IntToHexAnsi(255, 4), "00FF");
  EXPECT_EQ(IntToHexAnsi(0x1234ABCD, 2), "1234ABCD");
  EXPECT_EQ(IntToHexAnsi(-1, 2), "FFFFFFFF");
  // PosAnsi returns the 1-based position of the first match, 0 when there is none and 0 for an
  // empty needle.
  EXPECT_EQ(PosAnsi("cd", "abcdcd"), 3);
  EXPECT_EQ(PosAnsi("x", "abc"), 0);
  EXPECT_EQ(PosAnsi("", "abc"), 0);

  // ffFixed with 2 digits rounds 3.14159 to "3.14".
  EXPECT_EQ(FloatToStrFWrap(3.14159L, ffFixed, 15, 2), "3.14");
  EXPECT_EQ(FloatToStrFWrap(0.5L, ffGeneral, 15, 0), "0.5");

  // The copy is released with std::free, so StrNewCopy's memory comes from the C allocator; a null
  // source gives null.
  char* copy = StrNewCopy("text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  std::free(copy);
  EXPECT_EQ(StrNewCopy(nullptr), nullptr);
  EXPECT_EQ(IfThenInt(true, 1, 2), 1);
  EXPECT_EQ(IfThenFloat(false, 1.5, 2.5), 2.5);
}

TEST(Base64, TriplesPad) {
  const uint8_t bytes[3] = {'M', 'a', 'n'};
  char out[4];
  // 'M','a','n' are 0x4D 0x61 0x6E, whose 24 bits split into the 6-bit values 19, 22, 5, 46,
  // written as T, W, F, u.
  Base64EncodeTriple(bytes, out, 3);
  EXPECT_EQ(std::string(out, 4), "TWFu");
  const uint8_t one[3] = {'M', 0, 0};
  // The count says how many bytes of the triple are real; missing ones become '=' so the output is
  // always 4 characters.
  Base64EncodeTriple(one, out, 1);
  EXPECT_EQ(std::string(out, 4), "TQ==");
  const uint8_t two[3] = {'M', 'a', 0};
  Base64EncodeTriple(two, out, 2);
  EXPECT_EQ(std::string(out, 4), "TWE=");
}

TEST(Base64, LinesMatchPython) {
  // Skipped where python3 is not installed.
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  struct Case {
    int32_t lineLength;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  // A fixed seed keeps the random data the same on every run.
  std::mt19937 random(11);
  for (int32_t lineLength : {76, 64, 10, 0}) {
    // Sizes around 57 bytes, exactly the 76 characters of one full line, check the wrap just
    // before, at and after one line; size 0 checks empty input.
    for (size_t size : {0, 1, 2, 3, 4, 56, 57, 58, 59, 100, 1000, 4097}) {
      Case c{lineLength, std::vector<uint8_t>(size)};
      for (auto& b : c.data) b = static_cast<uint8_t>(random());
      cases.push_back(std::move(c));
    }
  }
  // One python run encodes every case: in<i>.bin with line length L -> out<i>.txt, wrapped at
  // whole groups of 4 characters.
  std::string arguments;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::ofstream(dir.file("in" + std::to_string(i) + ".bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(cases[i].data.data()), static_cast<std::streamsize>(cases[i].data.size()));
    // Line lengths are passed in case order, so script argument i+2 belongs to in<i>.bin.
    arguments += " " + std::to_string(cases[i].lineLength);
  }
  // Line length L becomes 4*max(1, ceil(L/4)) characters: 76 and 64 stay, 10 rounds up to 12 and 0
  // gives 4; every line, the last included, ends in a newline, and empty input gives empty output.
  std::ofstream(dir.file("wrap.py")) << "import base64,math,os,sys\n"
                                        "folder=sys.argv[1]\n"
                                        "for i,length in enumerate(sys.argv[2:]):\n"
                                        "  d=open(os.path.join(folder,'in%d.bin'%i),'rb').read()\n"
                                        "  n=4*max(1,math.ceil(int(length)/4))\n"
                                        "  s=base64.b64encode(d).decode()\n"
                                        "  open(os.path.join(folder,'out%d.txt'%i),'w').write("
                                        "''.join(s[k:k+n]+'\\n' for k in range(0,len(s),n)))\n";
  std::string output;
  ASSERT_EQ(pelutest::RunCommand("python3 '" + dir.file("wrap.py") + "' '" + dir.path().string() + "'" + arguments,
                                 &output),
            0)
      << output;

  for (size_t i = 0; i < cases.size(); ++i) {
    std::ifstream in(dir.file("out" + std::to_string(i) + ".txt"));
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TMemoryStream stream;
    // An empty vector is not written, since its data() may be null.
    if (!cases[i].data.empty()) stream.WriteBuffer(cases[i].data.data(), static_cast<int64_t>(cases[i].data.size()));
    stream.SetPosition(0);
    std::ostringstream text;
    WriteStreamAsBase64Lines(&stream, text, cases[i].lineLength);
    EXPECT_EQ(text.str(), expected) << "size " << cases[i].data.size() << ", line length " << cases[i].lineLength;
    if (cases[i].lineLength == 76 && cases[i].data.size() == 58) {
      // 19 groups of 4 characters, then one group ending in two padding characters.
      ASSERT_EQ(text.str().size(), 76u + 1 + 4 + 1);
      // 76 characters, then the newline at index 76; the last group fills 77 to 80 with its
      // padding at 79 and 80.
      EXPECT_EQ(text.str()[76], '\n');
      EXPECT_EQ(text.str().substr(79, 3), "==\n");
    }
  }
}

TEST(Base64, StartsAtTheStreamPosition) {
  TStringStream stream("xxxMan");
  // The three leading bytes are skipped; only the rest of the stream from the current position is
  // encoded.
  stream.SetPosition(3);
  std::ostringstream text;
  WriteStreamAsBase64Lines(&stream, text, 76);
  EXPECT_EQ(text.str(), "TWFu\n");
}

TEST(QuickSortByCallbacks, SortsLikeStdSort) {
  std::mt19937 random(5);
  // Sizes include 0, 1 and values near 16, and the small ranges 2 and 10 give many equal keys.
  for (int size : {0, 1, 2, 3, 5, 16, 17, 100, 257, 1000}) {
    for (int range : {2, 10, 1000000}) {
      std::vector<int> table(static_cast<size_t>(size));
      for (int& v : table) v = static_cast<int>(random() % static_cast<unsigned>(range));
      std::vector<int> expected = table;
      std::sort(expected.begin(), expected.end());
      int exchanges = 0;
      // The sort never sees the data: it calls back with two indices to compare, expecting
      // negative, zero or positive, and with two indices to exchange.
      QuickSortByCallbacks(
          size, [&](int32_t a, int32_t b) { return table[a] < table[b] ? -1 : table[a] > table[b] ? 1 : 0; },
          [&](int32_t a, int32_t b) {
            ++exchanges;
            std::swap(table[a], table[b]);
          });
      EXPECT_EQ(table, expected) << "size " << size << " range " << range;
    }
  }
  // Already sorted and reversed tables.
  std::vector<int> sorted(300), reversed(300);
  for (int i = 0; i < 300; ++i) sorted[i] = i, reversed[i] = 300 - i;
  for (std::vector<int>* table : {&sorted, &reversed}) {
    QuickSortByCallbacks(
        300, [&](int32_t a, int32_t b) { return (*table)[a] - (*table)[b]; },
        [&](int32_t a, int32_t b) { std::swap((*table)[a], (*table)[b]); });
    EXPECT_TRUE(std::is_sorted(table->begin(), table->end()));
  }
  bool called = false;
  // A negative count sorts nothing and calls neither callback.
  QuickSortByCallbacks(-3, [&](int32_t, int32_t) { called = true; return 0; },
                       [&](int32_t, int32_t) { called = true; });
  EXPECT_FALSE(called);
}

TEST(SystemHelpers, ClipboardProcessorAndSession) {
  EXPECT_TRUE(OpenClipboardRetry());  // the test environment runs a GUI application
#if defined(__x86_64__)
  // On x86-64 MMX belongs to the architecture, so the check must pass there.
  EXPECT_TRUE(IsMMXAvailable());
#endif
  const char* names[] = {"XRDP_SESSION", "SSH_CONNECTION", "SSH_CLIENT", "DISPLAY"};
  std::vector<std::pair<std::string, std::string>> saved;
  // Saves the variables that are set and removes all four, so the session starts out looking
  // local.
  for (const char* name : names) {
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    unsetenv(name);
  }
  EXPECT_FALSE(IsRemoteSession());
  // A display without a host part counts as local; one naming a host counts as remote.
  setenv("DISPLAY", ":0", 1);
  EXPECT_FALSE(IsRemoteSession());
  setenv("DISPLAY", "buildhost:10.0", 1);
  EXPECT_TRUE(IsRemoteSession());
  setenv("DISPLAY", ":0", 1);
  // SSH_CONNECTION alone marks the session remote, even with a local display.
  setenv("SSH_CONNECTION", "10.0.0.1 5000 10.0.0.2 22", 1);
  EXPECT_TRUE(IsRemoteSession());
  for (const char* name : names) unsetenv(name);
  // Restores only the variables that were set before; the others stay removed.
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
}
