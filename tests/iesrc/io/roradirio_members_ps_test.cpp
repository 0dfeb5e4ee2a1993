// The PostScript and PDF members of the I/O component: savers by name, extension and id, the
// conversion to ie24RGB, the names set after the finish, and a failed save keeping an old file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"

namespace {

// Reads the whole file in binary mode, so the magic bytes, including "\r\n", are compared
// unchanged.
std::string FileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DocumentMembers, SaveByNameExtensionAndId) {
  // The PDF cases run "qpdf --check" on their output, so the test is skipped when the tool is
  // absent.
  PELU_REQUIRE_TOOL("qpdf");
  pelutest::TempDir dir;
  auto picture = pelutest::MakeRandomImage(ie8g, 21, 13, 3);
  struct Case {
    const char* name;
    // A null member pointer makes the case save through SaveToFile, where the extension alone
    // picks the format; "b.eps" must come out as fiPS.
    void (TRoradIrIO::*save)(const std::string&);
    const char* magic;
    TIEFormatId id;
  };
  const Case cases[] = {
      {"a.ps", &TRoradIrIO::SaveToFilePS, "%!PS-Adobe-3.0\r\n", fiPS},
      {"a.pdf", &TRoradIrIO::SaveToFilePDF, "%PDF-1.4\n", fiPDF},
      {"b.eps", nullptr, "%!PS-Adobe-3.0\r\n", fiPS},
      {"b.pdf", nullptr, "%PDF-1.4\n", fiPDF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRoradIrIO io(nullptr);
    int finishes = 0;
    // Counts the finish events so that each save can be shown to finish exactly once.
    io.OnFinishWork = [&finishes](TObject*) { ++finishes; };
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(picture.get());
    io.AttachedIEBitmap(copy.get());
    const std::string file = dir.file(c.name);
    if (c.save) {
      (io.*c.save)(file);
    } else {
      io.SaveToFile(file);
    }
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(finishes, 1);
    // The attached ie8g copy is converted in place to ie24RGB. A fresh copy is made in each case,
    // so the shared picture stays grey.
    EXPECT_EQ(copy->PixelFormat(), ie24RGB);
    EXPECT_EQ(io.Params().FileName, file);
    EXPECT_EQ(io.Params().FileType, c.id);
    EXPECT_TRUE(FileText(file).starts_with(c.magic));
    if (c.id == fiPDF) {
      std::string output;
      EXPECT_EQ(pelutest::RunCommand("qpdf --check " + file, &output), 0) << output;
    }
    TStringStream stream;
    // A second save, this time by id to a stream, must begin with the same magic as the file.
    io.SaveToStreamFormat(&stream, c.id);
    EXPECT_FALSE(io.Aborting());
    EXPECT_TRUE(stream.DataString().starts_with(c.magic));
  }
}

TEST(DocumentMembers, OneBitStaysOneBitAndBadPaperKeepsTheOldFile) {
  pelutest::TempDir dir;
  auto bilevel = pelutest::MakeRandomImage(ie1g, 16, 8, 4);
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(bilevel.get());
  TStringStream stream;
  io.SaveToStreamPDF(&stream);
  EXPECT_FALSE(io.Aborting());
  // A one-bit bitmap is neither converted nor written as colour: it stays ie1g and its data is
  // encoded with the CCITT fax filter.
  EXPECT_EQ(bilevel->PixelFormat(), ie1g);
  EXPECT_NE(stream.DataString().find("/CCITTFaxDecode"), std::string::npos);

  for (const char* name : {"old.ps", "old.pdf"}) {
    const std::string file = dir.file(name);
    std::ofstream(file) << "old";
    // A paper width of 0 and a paper height of -5 make both the PostScript save and the PDF save
    // abort, and each existing file still reads "old".
    io.Params().PS_PaperWidth = 0;
    io.Params().PDF_PaperHeight = -5;
    io.SaveToFile(file);
    EXPECT_TRUE(io.Aborting()) << name;
    EXPECT_EQ(FileText(file), "old");
  }
  // Nothing pending: closing does nothing.
  io.ClosePSFile();
  io.ClosePDFFile();
}

}  // namespace
