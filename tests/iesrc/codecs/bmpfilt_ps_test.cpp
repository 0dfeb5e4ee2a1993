// The PostScript writer: pages rendered back by ghostscript, the document's lines, the page
// count rewritten in place, and two pages through ps2pdf counted by qpdf.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "DocumentTools.h"
#include "IETestImages.h"
#include "PnmTools.h"
#include "TestSupport.h"
#include "iesrc/codecs/bmpfilt.h"
#include "platform/rtl/DateTime.h"

namespace {

using doctools::Picture;
using doctools::Save;
using doctools::Smooth;
using doctools::Written;

// Runs WritePSStream on the bitmap through doctools::Write, like WritePDF in the PDF tests.
Written WritePS(TIEBitmap& bitmap, TIOParamsVals& params) { return doctools::Write(WritePSStream, bitmap, params); }

// The paper is made exactly the picture's 67 x 43 points, so a 72 dpi render gives the picture's
// own pixels, which are compared within each case's tolerance.
TEST(PSWriter, GhostscriptRendersEveryCoding) {
  PELU_REQUIRE_TOOL("gs");
  pelutest::TempDir dir;
  struct Case {
    TIEPixelFormat format;
    int compression;
    int tolerance;  // JPEG is lossy
  };
  // Colour with compression 1 must match exactly and with compression 3 (JPEG) within 12; every
  // 1-bit coding must match exactly.
  const Case cases[] = {{ie24RGB, 1, 0}, {ie24RGB, 3, 12}, {ie1g, 0, 0}, {ie1g, 1, 0}, {ie1g, 2, 0}, {ie1g, 7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " compression " + std::to_string(c.compression));
    // A nonzero tolerance marks the lossy case, which takes the Smooth picture instead of a seeded
    // one.
    auto picture = c.tolerance ? Smooth(67, 43) : Picture(c.format, 67, 43, 10 + c.compression);
    TIOParamsVals params(nullptr);
    params.PS_Compression = static_cast<uint8_t>(c.compression);
    params.PS_PaperWidth = 67;
    params.PS_PaperHeight = 43;
    params.JPEG_Quality = 100;
    const Written w = WritePS(*picture, params);
    ASSERT_FALSE(w.aborted);
    const std::string file = Save(dir, "p.ps", w.bytes);
    const std::string out = dir.file(c.format == ie1g ? "p.pgm" : "p.ppm");
    std::string output;
    // DEVICEWIDTHPOINTS and DEVICEHEIGHTPOINTS with FIXEDMEDIA fix ghostscript's page to 67 x 43
    // points. pgmraw is used for 1-bit pictures and ppmraw for colour.
    ASSERT_EQ(pelutest::RunCommand("gs -q -dSAFER -dNOPAUSE -dBATCH -r72 -dDEVICEWIDTHPOINTS=67 "
                                   "-dDEVICEHEIGHTPOINTS=43 -dFIXEDMEDIA -sDEVICE=" +
                                       std::string(c.format == ie1g ? "pgmraw" : "ppmraw") + " -sOutputFile=" + out +
                                       " " + file,
                                   &output),
              0)
        << output;
    // Besides the exit status, ghostscript's captured output must contain no "Error".
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;
    pelutest::PnmImage image;
    ASSERT_TRUE(pelutest::ReadPnm(out, image));
    EXPECT_EQ(image.Width, 67);
    EXPECT_LE(pelutest::MaxDifference(image, *picture), c.tolerance);
  }
}

TEST(PSWriter, DocumentLinesOfAOnePagePicture) {
  SetDateTimeClock([] { return EncodeDate(2026, 12, 12) + EncodeTime(23, 10, 26, 0); });
  auto colour = Picture(ie24RGB, 100, 50, 1);
  TIOParamsVals params(nullptr);
  // The CR LF in the title is expected below as two spaces, so the title stays on its one comment
  // line and cannot start a new PostScript line.
  params.PS_Title = "map\r\nshowpage";
  const Written w = WritePS(*colour, params);
  SetDateTimeClock({});
  ASSERT_FALSE(w.aborted);
  const std::string& s = w.bytes;
  // Every line ends in CR LF. "%%Pages: 1" carries five trailing spaces, room for the count to be
  // rewritten in place when more pages are added.
  EXPECT_EQ(s.substr(0, s.find("%%EndComments")),
            "%!PS-Adobe-3.0\r\n%%Creator: iesrc image library, TOBRI PROJECT\r\n%%Title: map  showpage\r\n"
            "%%CreationDate: Sat Dec 12 23:10:26 2026\r\n%%DocumentData: Clean7Bit\r\n%%LanguageLevel: 2\r\n"
            "%%Pages: 1     \r\n%%BoundingBox: 0 0 594 841\r\n");
  // The translate to 842 and the negative vertical scale map the 100 x 50 image onto the top 297
  // points of the page. One 100-byte string per channel holds a row read through ASCII85 and then
  // run-length decoding.
  EXPECT_NE(s.find("%%Page: 1 1\r\n0 842 translate\r\n595 -297 scale\r\n100 50 8\r\n[ 100 0 0 50 0 0 ]\r\n"
                   "/rstr 100 string def\r\n/gstr 100 string def\r\n/bstr 100 string def\r\n"
                   "{currentfile /ASCII85Decode filter /RunLengthDecode filter rstr readstring pop}\r\n"),
            std::string::npos);
  // "true 3" gives colorimage three separate data procedures, one per channel. The count after
  // %%BeginData is padded with spaces.
  EXPECT_NE(s.find("true 3\r\n%%BeginData:      "), std::string::npos);
  EXPECT_NE(s.find(" ASCII Bytes\r\ncolorimage\r\n"), std::string::npos);
  // The file ends with the ASCII85 end marker "~>", the end of the data, showpage and the trailer.
  EXPECT_TRUE(s.ends_with("~>\r\n%%EndData\r\nshowpage\r\n%%Trailer\r\n%%EOF\r\n"));
  // As in the PDF writer, params receive the written picture's 8 bits and 3 samples.
  EXPECT_EQ(params.BitsPerSample, 8);
  EXPECT_EQ(params.SamplesPerPixel, 3);

  // The count in %%BeginData is the page's ASCII85 characters alone.
  const size_t begin = s.find("%%BeginData:") + 18;
  // "%%BeginData:" is 12 characters plus 6 padding spaces, so begin points at the count, which
  // stol reads up to the next non-digit.
  const long counted = std::stol(s.substr(begin));
  // The data starts right after "colorimage\r\n", which is 12 characters.
  const size_t data = s.find("colorimage\r\n") + 12;
  const std::string block = s.substr(data, s.find("%%EndData") - data);
  long characters = 0;
  // Line breaks and every "~>" end marker are skipped; only the remaining characters count toward
  // the total.
  for (size_t i = 0; i < block.size(); ++i) {
    if (block[i] == '\r' || block[i] == '\n') continue;
    if (block.compare(i, 2, "~>") == 0) {
      ++i;
      continue;
    }
    ++characters;
  }
  EXPECT_EQ(counted, characters);

  auto bilevel = Picture(ie1g, 40, 30, 2);
  const std::string g4 = WritePS(*bilevel, params).bytes;
  // The default coding of a 1-bit picture is CCITT Group 4 (K -1), read through ASCII85 and passed
  // to the image operator, not colorimage.
  EXPECT_NE(g4.find("currentfile /ASCII85Decode filter << /K -1 /BlackIs1 true /Columns 40 /Rows 30 "
                    "/EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
                    "/CCITTFaxDecode filter\r\n%%BeginData:"),
            std::string::npos);
  EXPECT_NE(g4.find(" ASCII Bytes\r\nimage\r\n"), std::string::npos);
  params.PS_Compression = 3;
  // Compression 3 sends colour through DCTDecode as one data source, hence "false 3".
  EXPECT_NE(WritePS(*colour, params).bytes.find("/DCTDecode filter\r\nfalse 3\r\n"), std::string::npos);
}

// The second page grows the stream, but the header's page count is overwritten within its padding,
// so the header keeps its length. ghostscript and qpdf must still see two pages.
TEST(PSWriter, SecondPageRewritesTheCountInPlace) {
  PELU_REQUIRE_TOOL("ps2pdf");
  PELU_REQUIRE_TOOL("qpdf");
  pelutest::TempDir dir;
  auto a = Picture(ie24RGB, 30, 20, 4);
  auto b = Picture(ie1g, 20, 30, 5);
  TIOParamsVals params(nullptr);
  bool aborted = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborted;
  TStringStream stream;
  std::unique_ptr<TIEPSFile> handle = BeginPSFile(&stream, params, progress);
  ASSERT_TRUE(handle);
  AddPSPage(handle.get(), &stream, a.get(), progress, params);
  // The length after the first page must be exceeded once the second page is added.
  const size_t length = stream.DataString().size();
  AddPSPage(handle.get(), &stream, b.get(), progress, params);
  FinishPSFile(handle, &stream);
  EXPECT_FALSE(handle);
  ASSERT_FALSE(aborted);
  const std::string& s = stream.DataString();
  EXPECT_GT(s.size(), length);
  // "2" followed by the same five spaces takes exactly the room the first count had.
  EXPECT_NE(s.find("%%Pages: 2     \r\n%%BoundingBox"), std::string::npos);
  EXPECT_NE(s.find("showpage\r\n%%Page: 2 2\r\n"), std::string::npos);
  const std::string file = Save(dir, "two.ps", s);
  std::string output;
  ASSERT_EQ(pelutest::RunCommand("ps2pdf " + file + " " + dir.file("two.pdf"), &output), 0) << output;
  ASSERT_EQ(pelutest::RunCommand("qpdf --show-npages " + dir.file("two.pdf"), &output), 0);
  EXPECT_EQ(output, "2\n");
  // Finishing an empty handle must leave the stream byte for byte as it was.
  std::unique_ptr<TIEPSFile> none;
  FinishPSFile(none, &stream);
  EXPECT_EQ(stream.DataString(), s);
}

// An empty bitmap and a zero PS_PaperWidth must both abort without writing anything.
TEST(PSWriter, BadInputWritesNothing) {
  auto picture = Picture(ie24RGB, 10, 10, 6);
  TIEBitmap empty;
  TIOParamsVals params(nullptr);
  Written w = WritePS(empty, params);
  EXPECT_TRUE(w.aborted);
  EXPECT_TRUE(w.bytes.empty());
  params.PS_PaperWidth = 0;
  w = WritePS(*picture, params);
  EXPECT_TRUE(w.aborted);
  EXPECT_TRUE(w.bytes.empty());
}

}  // namespace
