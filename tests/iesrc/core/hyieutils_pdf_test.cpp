// The PDF object writer: the text of each kind, escapes, the stream's renewed length, the
// cross-reference table, ownership, and whole documents checked by qpdf.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"

namespace {

// Writes into a fresh stream and returns all of it, so each call sees only this object's text.
std::string Text(TIEPDFObject& object) {
  TStringStream stream;
  object.WriteToStream(&stream);
  return stream.DataString();
}

// Counts its own destruction.
class TCountedName : public TIEPDFNameObject {
 public:
  TCountedName(int* deaths) : TIEPDFNameObject("X"), deaths_(deaths) {}
  // Counts each destruction through the pointer, so the test can tell which objects a container
  // deleted.
  ~TCountedName() override { ++*deaths_; }

 private:
  // Points at a counter owned by the test, which must outlive every instance.
  int* deaths_;
};

TEST(PDFObjects, TextOfEachKind) {
  struct Case {
    TIEPDFObject* object;
    std::string text;
  };
  // With a comma as the decimal separator, the "0.5" and "0.0000001" cases show that numbers are
  // written with a period regardless of this setting. The setting is restored after the loop.
  const TFormatSettings saved = FormatSettings;
  FormatSettings.DecimalSeparator = ',';
  // Names escape space, '#', '/', parentheses, '%' and non-ASCII bytes as '#' plus two uppercase
  // hex digits. Strings backslash-escape parentheses, backslash and control characters. Whole
  // numbers drop the fraction, 1e-7 is written without an exponent, and infinity becomes 0.
  Case cases[] = {
      {new TIEPDFNameObject("A B"), "/A#20B"},
      {new TIEPDFNameObject("Type"), "/Type"},
      {new TIEPDFNameObject("a#b/c(d)%"), "/a#23b#2Fc#28d#29#25"},
      {new TIEPDFNameObject("\xC3\xA9"), "/#C3#A9"},
      {new TIEPDFStringObject("a(b)c\\"), "(a\\(b\\)c\\\\)"},
      {new TIEPDFStringObject("x\ny\r\t\b\f"), "(x\\ny\\r\\t\\b\\f)"},
      {new TIEPDFNumericObject(595.0), "595"},
      {new TIEPDFNumericObject(0.5), "0.5"},
      {new TIEPDFNumericObject(1e-7), "0.0000001"},
      {new TIEPDFNumericObject(INFINITY), "0"},
      {new TIEPDFBooleanObject(true), "true"},
      {new TIEPDFBooleanObject(false), "false"},
      {new TIEPDFRefObject(12, 0), "12 0 R"},
  };
  // Each case object is created on the heap by the table and deleted right after it is checked.
  for (Case& c : cases) {
    EXPECT_EQ(Text(*c.object), c.text);
    delete c.object;
  }
  FormatSettings = saved;

  TIEPDFArrayObject array;
  array.Add(new TIEPDFNumericObject(0));
  array.Add(new TIEPDFNameObject("PDF"));
  // Each element is followed by one space inside the brackets, so two elements give "[0 /PDF ]"
  // and an empty array gives "[]".
  EXPECT_EQ(Text(array), "[0 /PDF ]");
  TIEPDFDictionaryObject dict;
  dict.Add("Type", new TIEPDFNameObject("Page"));
  dict.Add("Kids", new TIEPDFArrayObject);
  // Adding an existing key replaces the value in the key's first position. Each entry ends with a
  // newline.
  dict.Add("Type", new TIEPDFNameObject("Pages"));  // replaces, keeps the place
  EXPECT_EQ(Text(dict), "<< /Type /Pages\n/Kids []\n>>");
}

TEST(PDFObjects, StreamRenewsItsLength) {
  auto* stream = TIEPDFStreamObject::CreateFromBuffer("hello", 5);
  EXPECT_EQ(Text(*stream), "<< /Length 5\n>>\nstream\nhello\nendstream");
  stream->Data.push_back('!');
  // Length is taken from Data at write time, so bytes appended after creation show up in /Length.
  EXPECT_EQ(Text(*stream), "<< /Length 6\n>>\nstream\nhello!\nendstream");
  TIEPDFStreamObject empty;
  // An empty stream still writes an empty line between stream and endstream.
  EXPECT_EQ(Text(empty), "<< /Length 0\n>>\nstream\n\nendstream");
  delete stream;
}

// Both containers hold the same flagged object, yet only the unflagged one dies (deaths 1) and the
// flagged one can still be written. The test deletes it itself.
TEST(PDFObjects, OwnedElsewhereSurvivesItsContainer) {
  int deaths = 0;
  auto* kept = new TCountedName(&deaths);
  kept->OwnedElsewhere = true;
  {
    TIEPDFDictionaryObject dict;
    dict.Add("Kept", kept);
    dict.Add("Freed", new TCountedName(&deaths));
    TIEPDFArrayObject array;
    array.Add(kept);
  }
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(Text(*kept), "/X");
  delete kept;
}

TEST(PDFObjects, HeaderObjectsAndCrossReference) {
  TStringStream stream;
  WritePDFHeader(&stream);
  EXPECT_EQ(stream.DataString(), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  // The header is 15 bytes: 9 for the version line and 6 for '%', four bytes and the newline.
  ASSERT_EQ(stream.Position(), 15);
  TIEPDFObjectList objects;
  auto* a = new TIEPDFNumericObject(1);
  auto* b = new TIEPDFBooleanObject(true);
  AddPDFObject(objects, a);
  AddPDFObject(objects, b);
  // Objects are numbered from 1 in the order they are added.
  EXPECT_EQ(b->Number, 2);
  WritePDFObjects(&stream, objects);
  // Writing records each object's byte offset. The first object starts right after the 15-byte
  // header.
  EXPECT_EQ(a->Offset, 15);
  const int64_t xref = stream.Position();
  WritePDFXRefAndTrailer(&stream, objects, b);
  const std::string tail = stream.DataString().substr(static_cast<size_t>(xref));
  // "0 3" counts the free entry 0 plus two objects. Offsets are padded to 10 digits. /Root names
  // object 1 and /Info the object passed in. startxref holds the position where "xref" begins.
  EXPECT_EQ(tail,
            "xref\n0 3\n0000000000 65535 f \n0000000015 00000 n \n" +
                PadLeftAnsi(std::to_string(b->Offset), 10, '0') +
                " 00000 n \ntrailer\n<< /Size 3\n/Root 1 0 R\n/Info 2 0 R\n>>\nstartxref\n" +
                std::to_string(xref) + "\n%%EOF\n");
  EXPECT_EQ(stream.DataString().substr(15, 22), "1 0 obj\n1\nendobj\n2 0 o");
  delete a;
  delete b;
  EXPECT_EQ(PadLeftAnsi("7", 3, '0'), "007");
  // Longer input is returned whole, never cut to the width.
  EXPECT_EQ(PadLeftAnsi("1234", 3, '0'), "1234");
}

// Needs the qpdf tool. Builds a catalog, shared resources and two pages, each with a content
// stream referenced by its object number.
TEST(PDFObjects, DocumentPassesQpdf) {
  PELU_REQUIRE_TOOL("qpdf");
  pelutest::TempDir dir;
  TIEPDFObjectList objects;
  TIEPDFPageList pages;
  TIEPDFDictionaryObject* catalog = CreatePDFCatalog(objects);
  auto* resources = new TIEPDFDictionaryObject;
  AddPDFObject(objects, resources);
  for (int i = 0; i < 2; ++i) {
    const std::string text = "0 0 m 100 100 l S";
    auto* contents = TIEPDFStreamObject::CreateFromBuffer(text.data(), static_cast<int64_t>(text.size()));
    AddPDFObject(objects, contents);
    auto* box = new TIEPDFArrayObject;
    for (double v : {0.0, 0.0, 595.0, 841.5}) box->Add(new TIEPDFNumericObject(v));
    CreatePDFPage(objects, pages, resources, box, contents->Number);
  }
  // The page tree is built after every page, then linked from the catalog's Pages entry and from
  // each page's Parent.
  TIEPDFDictionaryObject* tree = CreatePDFPages(objects, pages);
  EXPECT_TRUE(dynamic_cast<TIEPDFRefObject*>(catalog->Find("Pages")));
  EXPECT_EQ(static_cast<TIEPDFRefObject*>(pages[1]->Find("Parent"))->RefNumber, tree->Number);
  auto* info = new TIEPDFDictionaryObject;
  info->Add("Title", new TIEPDFStringObject("a (b) \\ c"));
  // The odd key and the tiny and huge numbers check that qpdf accepts the escaped name and the
  // exponent-free decimals.
  info->Add("Odd#Name/1", new TIEPDFNumericObject(1e-7));
  info->Add("Big", new TIEPDFNumericObject(1e20));
  AddPDFObject(objects, info);
  TMemoryStream stream;
  WritePDFHeader(&stream);
  WritePDFObjects(&stream, objects);
  WritePDFXRefAndTrailer(&stream, objects, info);
  // Deletes every listed object, newest first. The written bytes already sit in the memory stream.
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) delete *it;
  stream.SaveToFile(dir.file("doc.pdf"));
  std::string output;
  // A clean check must exit with 0 and print no WARNING line.
  EXPECT_EQ(pelutest::RunCommand("qpdf --check " + dir.file("doc.pdf"), &output), 0) << output;
  EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
  EXPECT_EQ(pelutest::RunCommand("qpdf --show-npages " + dir.file("doc.pdf"), &output), 0);
  EXPECT_EQ(output, "2\n");
}

}  // namespace
