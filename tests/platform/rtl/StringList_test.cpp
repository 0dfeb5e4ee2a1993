/*
 * Tests the string list: loading text with any byte order mark and line end, saving as 8-bit
 * Windows-1252 lines each ended by CR LF, editing by index, sorted lists with their duplicate
 * rules, name=value lines and the code page conversion functions. Files are written into a
 * temporary folder and read back both raw and, where python3 is present, by python3 as an
 * independent reader. Each test builds its own list, and `Lines` turns a list into a vector so
 * whole contents compare in one assertion.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"

namespace {

// Copies each line in index order through operator[].
std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using Texts = std::vector<std::string>;

}  // namespace

// Fixtures in tests/data/platform were written by python3 with its own codecs.
TEST(StringList, LoadHonoursByteOrderMarksAndEveryLineEnd) {
  struct Case { const char* file; Texts lines; };
  const Texts unicode = {"Gr\u00fc\u00dfe", "", "\u00b5 \u20ac \U0001F600", "end"};
  const Case cases[] = {
      {"lines_crlf.txt", {"alpha", "beta", "", "gamma"}},
      {"lines_lf.txt", {"alpha", "beta", "", "gamma"}},
      {"lines_cr.txt", {"alpha", "beta", "", "gamma"}},
      {"lines_mixed.txt", {"alpha", "beta", "", "gamma", ""}},
      {"utf8_bom.txt", unicode},
      {"utf16le_bom.txt", unicode},
      {"utf16be_bom.txt", unicode},
      {"latin1_nobom.txt", {"Gr\u00fc\u00dfe", "\u00b5 \u00d7"}},
      {"utf8_nobom.txt", {"Gr\u00fc\u00dfe", "\u00b5 \u20ac"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.LoadFromFile(pelutest::DataFile(std::string("platform/") + c.file));
    EXPECT_EQ(Lines(list), c.lines) << c.file;
  }
}

TEST(StringList, SaveWritesEightBitLinesEndedByCrLf) {
  pelutest::TempDir dir;
  const std::string name = dir.file("out.txt");
  TStringList list;
  list.Add("--PELU DATA V1");
  list.Add("");
  list.Add("Gr\u00fc\u00dfe \u20ac \u0100");  // the page has the euro sign (0x80) but no U+0100
  list.SaveToFile(name);
  // Every line, the last included, ends in CR LF; characters are stored as code page bytes and
  // U+0100, absent from the page, becomes '?'.
  EXPECT_EQ(ReadWholeFile(name), "--PELU DATA V1\r\n\r\nGr\xfc\xdf" "e \x80 ?\r\n");

  // Read back by another reader: python3 sees three CR LF lines in Windows-1252.
  PELU_REQUIRE_TOOL("python3");
  std::string output;
  // The script prints the CR LF count, the LF count and the escaped third line; equal counts of 3
  // show that every LF is part of a CR LF.
  const std::string script =
      "import sys; d=open(sys.argv[1],'rb').read(); print(d.count(b'\\r\\n'), d.count(b'\\n'), "
      "d.decode('cp1252').split('\\r\\n')[2].encode('unicode_escape').decode())";
  ASSERT_EQ(pelutest::RunCommand("python3 -c \"" + script + "\" '" + name + "'", &output), 0) << output;
  EXPECT_EQ(output, "3 3 Gr\\xfc\\xdfe \\u20ac ?\n");

  // Loading what was saved gives the lines back (8-bit bytes that are not valid UTF-8).
  TStringList again;
  // The saved bytes are not valid UTF-8, so loading reads them as the code page and converts them
  // back, with the '?' staying a '?'.
  again.LoadFromFile(name);
  EXPECT_EQ(Lines(again), (Texts{"--PELU DATA V1", "", "Gr\u00fc\u00dfe \u20ac ?"}));

  TStringList empty;
  empty.SaveToFile(name);
  // An empty list writes no bytes at all, not even one line end.
  EXPECT_EQ(ReadWholeFile(name), "");
}

TEST(StringList, StreamsReadFromThePositionToTheEnd) {
  TStringStream stream("skip|one\r\ntwo");
  // Position 5 skips "skip|"; the final "two" has no line end but is still a line.
  stream.SetPosition(5);
  TStringList list;
  list.LoadFromStream(&stream);
  EXPECT_EQ(Lines(list), (Texts{"one", "two"}));
  TMemoryStream out;
  list.SaveToStream(&out);
  EXPECT_EQ(std::string(static_cast<char*>(out.Memory()), static_cast<size_t>(out.Size())), "one\r\ntwo\r\n");
  EXPECT_THROW(list.LoadFromFile("/nonexistent/folder/x.txt"), EFOpenError);
}

TEST(StringList, TextSplitsAndJoins) {
  TStringList list;
  // CR LF, a lone CR and a lone LF each end one line, and the text after the last end is a line
  // too.
  list.SetText("a\r\nb\rc\nd");
  EXPECT_EQ(Lines(list), (Texts{"a", "b", "c", "d"}));
  EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
  list.SetText(std::string("x\0y\n", 4));  // a NUL byte is an ordinary character
  EXPECT_EQ(Lines(list), (Texts{std::string("x\0y", 3)}));
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
  // A single line end gives one empty line, while the empty text above gives none.
  list.SetText("\n");
  EXPECT_EQ(Lines(list), (Texts{""}));
}

TEST(StringList, EditingAndIndexErrors) {
  TStringList list;
  EXPECT_EQ(list.Add("one"), 0);
  EXPECT_EQ(list.Add("two"), 1);
  list.Insert(0, "zero");
  // Inserting at Count, here 3, appends; past Count raises, as below for 5.
  list.Insert(3, "three");
  EXPECT_EQ(Lines(list), (Texts{"zero", "one", "two", "three"}));
  list.Delete(1);
  list.Put(0, "ZERO");
  EXPECT_EQ(list.Get(0), "ZERO");
  // After Delete(1) the list is ZERO, two, three, so "two" is at index 1.
  EXPECT_EQ(list.IndexOf("TWO"), 1);  // ASCII case ignored
  EXPECT_EQ(list.IndexOf("four"), -1);
  TObject marker;
  list.PutObject(1, &marker);
  EXPECT_EQ(list.Objects(1), &marker);

  try {
    // Only 3 lines remain, so index 3 is out of range and the message carries it.
    list.Get(3);
    FAIL() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (3)");
  }
  EXPECT_THROW(list.Delete(-1), EStringListError);
  EXPECT_THROW(list.Insert(5, "x"), EStringListError);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, SortedListsKeepOrderAndDuplicateRules) {
  TStringList list;
  for (const char* s : {"pear", "Apple", "fig", "apple"}) list.Add(s);
  // Turning sorting on reorders the lines ignoring ASCII case.
  list.SetSorted(true);
  EXPECT_EQ(Lines(list), (Texts{"Apple", "apple", "fig", "pear"}));  // equal texts keep their order
  // "BANANA" sorts between "apple" and "fig", so it lands at index 2.
  EXPECT_EQ(list.Add("BANANA"), 2);
  EXPECT_EQ(list.Add("Fig"), 3);  // dupIgnore: the existing index, nothing added
  EXPECT_EQ(list.Count(), 5);
  int index = -1;
  EXPECT_FALSE(list.Find("cherry", index));
  // On a miss Find sets `index` to where the text would go: after "BANANA", before "fig".
  EXPECT_EQ(index, 3);
  EXPECT_EQ(list.IndexOf("PEAR"), 4);

  list.SetDuplicates(dupError);
  try {
    list.Add("pear");
    FAIL() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "String list does not allow duplicates");
  }
  list.SetDuplicates(dupAccept);
  // With duplicates accepted, a new line goes before the existing equal lines, here "Apple" at
  // index 0.
  EXPECT_EQ(list.Add("APPLE"), 0);  // before the first equal line
  try {
    list.Insert(0, "x");
    FAIL() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "Operation not allowed on sorted list");
  }
  // Setting a line by index is refused on a sorted list as well.
  EXPECT_THROW(list.Put(0, "x"), EStringListError);
}

TEST(StringList, NamesValuesAndAssign) {
  TStringList list;
  list.SetText("Width=256\r\nHeight=128\r\nno separator\r\ntga=Targa image");
  EXPECT_EQ(list.Names(0), "Width");
  // A line without '=' has an empty name.
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.Values("height"), "128");
  EXPECT_EQ(list.Values("TGA"), "Targa image");
  EXPECT_EQ(list.Values("Depth"), "");
  EXPECT_EQ(list.IndexOfName("TGA"), 3);
  // An existing name gets its value replaced in place, an unknown one is appended, and an empty
  // value removes the line.
  list.SetValue("Width", "512");
  list.SetValue("Depth", "8");
  list.SetValue("Height", "");
  EXPECT_EQ(Lines(list), (Texts{"Width=512", "no separator", "tga=Targa image", "Depth=8"}));

  TStringList copy;
  copy.Add("old");
  copy.Assign(&list);
  EXPECT_EQ(Lines(copy), Lines(list));
  TStringList sortedCopy;
  sortedCopy.SetSorted(true);
  // A sorted target sorts the copied lines ignoring case, so "Width=512" goes last.
  sortedCopy.Assign(&list);
  EXPECT_EQ(Lines(sortedCopy), (Texts{"Depth=8", "no separator", "tga=Targa image", "Width=512"}));
  TComponent other(nullptr);
  // Assigning from an object that is not a string list raises EConvertError.
  EXPECT_THROW(copy.Assign(&other), EConvertError);
}

TEST(StringList, CodePageConversions) {
  // Byte 0x81, which the page leaves undefined, maps to the code point of the same number, U+0081,
  // so it survives the round trip.
  EXPECT_EQ(AnsiToUtf8("A\xe9\xff\x80\x81\x9f"), "A\u00e9\u00ff\u20ac\u0081\u0178");
  // Characters the page lacks become one '?' each, whatever their UTF-8 length.
  EXPECT_EQ(Utf8ToAnsi("A\u00e9\u00ff\u0100\U0001F600\u20ac\u0081\u0178"), "A\xe9\xff??\x80\x81\x9f");
  // Every byte survives the round trip.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(Utf8ToAnsi("raw \xe9 byte"), "raw \xe9 byte");  // not UTF-8: kept as it is
  EXPECT_TRUE(IsValidUtf8("plain ASCII"));
  EXPECT_TRUE(IsValidUtf8("\u20ac\U0010FFFF"));
  const char* malformed[] = {"\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"};
  // Each sequence must be rejected; the failing bytes are printed with the failure.
  for (const char* m : malformed) EXPECT_FALSE(IsValidUtf8(m)) << m;
}
