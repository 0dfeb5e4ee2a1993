// The PDF writer: every compression of 1-bit and colour pictures checked by qpdf and poppler
// (pdfimages gives the samples back, pdftoppm the placement, pdfinfo the document fields).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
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

// Runs WritePDFStream on the bitmap through doctools::Write; the tests read back the bytes it
// wrote and whether it aborted.
Written WritePDF(TIEBitmap& bitmap, TIOParamsVals& params) { return doctools::Write(WritePDFStream, bitmap, params); }

// Runs a command and expects exit status 0, reporting the command and its output on failure; the
// output is returned even then, so the checks that follow still see it.
std::string Shell(const std::string& command) {
  std::string output;
  EXPECT_EQ(pelutest::RunCommand(command, &output), 0) << command << "\n" << output;
  return output;
}

// Each case gives a pixel format and a PDF_Compression value, then the colour space, bits per
// component and encoding that pdfimages -list must report; lossless cases must come back exactly
// and the one JPEG case within 12.
TEST(PDFWriter, EveryCompressionPassesQpdfAndGivesTheSamplesBack) {
  PELU_REQUIRE_TOOL("qpdf");
  PELU_REQUIRE_TOOL("pdfimages");
  pelutest::TempDir dir;
  struct Case {
    TIEPixelFormat format;
    int compression;
    const char* colour;
    int bits;
    const char* encoding;
    bool lossless;
  };
  // For 1-bit pictures, compressions 2, 3, 4 and 9 are expected as ccitt and 0, 1 and 5 as plain
  // image data. For colour, only 4 gives jpeg, and it is the only lossy case.
  const Case cases[] = {
      {ie1g, 0, "gray", 1, "image", true},   {ie1g, 1, "gray", 1, "image", true},
      {ie1g, 2, "gray", 1, "ccitt", true},   {ie1g, 3, "gray", 1, "ccitt", true},
      {ie1g, 4, "gray", 1, "ccitt", true},   {ie1g, 5, "gray", 1, "image", true},
      {ie1g, 9, "gray", 1, "ccitt", true},   {ie24RGB, 0, "rgb", 8, "image", true},
      {ie24RGB, 2, "rgb", 8, "image", true}, {ie24RGB, 4, "rgb", 8, "jpeg", false},
      {ie24RGB, 5, "rgb", 8, "image", true}, {ie24RGB, 9, "rgb", 8, "image", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " compression " + std::to_string(c.compression));
    // The seed 3 + compression gives each lossless case its own picture; the lossy case takes the
    // Smooth picture, which is compared within the tolerance below.
    auto picture = c.lossless ? Picture(c.format, 61, 37, 3 + c.compression) : Smooth(61, 37);
    TIOParamsVals params(nullptr);
    params.PDF_Compression = static_cast<uint8_t>(c.compression);
    // Set for every case, but only the JPEG case is compared with a tolerance; the others must
    // match exactly.
    params.JPEG_Quality = 100;
    const Written w = WritePDF(*picture, params);
    ASSERT_FALSE(w.aborted);
    const std::string file = Save(dir, "c.pdf", w.bytes);
    // The check passes only if qpdf reports no WARNING and prints its sentence for a file without
    // syntax or stream errors.
    const std::string check = Shell("qpdf --check " + file);
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;

    // pdfimages -list prints a line of column names and a line of dashes first, so the third line
    // describes the single image.
    std::istringstream list(Shell("pdfimages -list " + file));
    std::string line;
    std::getline(list, line);
    std::getline(list, line);
    std::getline(list, line);
    std::istringstream fields(line);
    std::string page, num, type, width, height, colour, comps, bpc, enc;
    // The fields are read in pdfimages' column order; only width, height, colour, bits per
    // component and encoding are checked.
    fields >> page >> num >> type >> width >> height >> colour >> comps >> bpc >> enc;
    EXPECT_EQ(width + "x" + height, "61x37");
    EXPECT_EQ(colour, c.colour);
    EXPECT_EQ(bpc, std::to_string(c.bits));
    EXPECT_EQ(enc, c.encoding);

    // The extracted image is named from the prefix "img": a .pbm for 1-bit images and a .ppm for
    // colour.
    Shell("pdfimages " + file + " " + dir.file("img"));
    pelutest::PnmImage image;
    ASSERT_TRUE(pelutest::ReadPnm(dir.file(c.format == ie1g ? "img-000.pbm" : "img-000.ppm"), image));
    EXPECT_LE(pelutest::MaxDifference(image, *picture), c.lossless ? 0 : 12);
    // Removed so that a later case cannot read this case's file if pdfimages writes nothing for
    // it.
    std::remove(dir.file(c.format == ie1g ? "img-000.pbm" : "img-000.ppm").c_str());
  }
}

// The clock is fixed while writing so that the CreationDate below is known; it is reset right
// after, so later code sees the real clock again.
TEST(PDFWriter, DocumentTextOfAOnePagePicture) {
  SetDateTimeClock([] { return EncodeDate(2026, 12, 12) + EncodeTime(23, 10, 26, 0); });
  auto colour = Picture(ie24RGB, 100, 50, 1);
  TIOParamsVals params(nullptr);
  const Written w = WritePDF(*colour, params);
  SetDateTimeClock({});
  ASSERT_FALSE(w.aborted);
  const std::string& s = w.bytes;
  // The 15 bytes are "%PDF-1.4\n" (9) followed by a comment line of "%", four bytes and "\n" (6).
  EXPECT_EQ(s.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  // A 100 x 50 picture scaled to the page width of 595 points gets a height of 297 (297.5
  // truncated). Its bottom edge at 545 puts its top edge at 545 + 297 = 842, the top of the
  // MediaBox.
  EXPECT_NE(s.find("q\n595 0 0 297 0 545 cm\n/lm1 Do\nQ"), std::string::npos);
  // With default parameters the colour samples are stored unfiltered: 100 * 50 * 3 = 15000 bytes,
  // which is why no /Filter appears below.
  EXPECT_NE(s.find("<< /Type /XObject\n/Subtype /Image\n/Length 15000\n/ColorSpace /DeviceRGB\n"
                   "/BitsPerComponent 8\n/Width 100\n/Height 50\n>>"),
            std::string::npos);
  EXPECT_NE(s.find("/MediaBox [0 0 595 842 ]"), std::string::npos);
  // The page's one image is named lm1 and points to object 3.
  EXPECT_NE(s.find("<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>"), std::string::npos);
  EXPECT_NE(s.find("<< /CreationDate (D:20261212231026)\n>>"), std::string::npos);
  // No /Title is written when PDF_Title is left unset.
  EXPECT_EQ(s.find("/Title"), std::string::npos);
  EXPECT_EQ(s.find("/Filter"), std::string::npos);

  // With the default compression, a 1-bit picture is written with CCITT parameters where K -1
  // means pure two-dimensional (Group 4) coding. The Columns and Rows values equal the picture's
  // 40 x 30.
  auto bilevel = Picture(ie1g, 40, 30, 2);
  EXPECT_NE(WritePDF(*bilevel, params).bytes.find("/DecodeParms << /K -1\n/BlackIs1 true\n/Columns 40\n/Rows 30\n"),
            std::string::npos);
  params.PDF_Compression = 4;
  // Compression 4 switches the same picture to K 1, mixed one- and two-dimensional coding.
  EXPECT_NE(WritePDF(*bilevel, params).bytes.find("/K 1\n"), std::string::npos);
  // Writing stores the written picture's sample layout back into params, here the 1 bit and 1
  // sample of the last write.
  EXPECT_EQ(params.BitsPerSample, 1);
  EXPECT_EQ(params.SamplesPerPixel, 1);
}

// Pages are added one by one between BeginPDFFile and FinishPDFFile. Both images end up in one
// shared XObject dictionary, lm1 at object 3 and lm2 at object 6, and the second page draws lm2.
TEST(PDFWriter, SecondPageSharesTheResources) {
  PELU_REQUIRE_TOOL("qpdf");
  pelutest::TempDir dir;
  auto a = Picture(ie24RGB, 30, 20, 4);
  auto b = Picture(ie1g, 20, 30, 5);
  TIOParamsVals params(nullptr);
  bool aborted = false;
  TIEProgressRec progress;
  // Any abort from AddPDFPage would set this local flag, which must still be false after
  // finishing.
  progress.AbortFlag = &aborted;
  std::unique_ptr<TIEPDFFile> handle = BeginPDFFile();
  AddPDFPage(handle.get(), a.get(), params, progress);
  AddPDFPage(handle.get(), b.get(), params, progress);
  TStringStream stream;
  // FinishPDFFile takes the handle by reference and releases it, which the next line checks.
  FinishPDFFile(handle, &stream, params);
  EXPECT_FALSE(handle);
  EXPECT_FALSE(aborted);
  const std::string& s = stream.DataString();
  EXPECT_NE(s.find("/XObject << /lm1 3 0 R\n/lm2 6 0 R\n>>"), std::string::npos);
  EXPECT_NE(s.find("/lm2 Do"), std::string::npos);
  EXPECT_EQ(Shell("qpdf --show-npages " + Save(dir, "two.pdf", s)), "2\n");
  std::unique_ptr<TIEPDFFile> none;
  FinishPDFFile(none, &stream, params);  // nothing to finish
}

// A solid red 100 x 50 picture with a UTF-8 title and an author must show up in pdfinfo, and at 72
// dpi the picture must cover the top of the page and nothing below it.
TEST(PDFWriter, InformationFieldsAndPlacement) {
  PELU_REQUIRE_TOOL("pdfinfo");
  PELU_REQUIRE_TOOL("pdftoppm");
  pelutest::TempDir dir;
  auto red = std::make_unique<TIEBitmap>();
  ASSERT_TRUE(red->Allocate(100, 50, ie24RGB));
  for (int y = 0; y < 50; ++y) {
    auto* row = static_cast<uint8_t*>(red->GetScanLine(y));
    // Pixels are stored blue, green, red, so 0, 0, 255 is the red that the render check expects.
    for (int x = 0; x < 100; ++x) row[3 * x] = 0, row[3 * x + 1] = 0, row[3 * x + 2] = 255;
  }
  TIOParamsVals params(nullptr);
  // The bytes beyond ASCII must come back unchanged through pdfinfo, which checks how the writer
  // encodes the title string.
  params.PDF_Title = "Sculpt \xC5\xBC\xC3\xB3\xC5\x82w (1)";
  params.PDF_Author = "tobri";
  const Written w = WritePDF(*red, params);
  const std::string file = Save(dir, "info.pdf", w.bytes);
  const std::string info = Shell("pdfinfo " + file);
  EXPECT_NE(info.find("Sculpt \xC5\xBC\xC3\xB3\xC5\x82w (1)"), std::string::npos) << info;
  EXPECT_NE(info.find("tobri"), std::string::npos);
  EXPECT_NE(info.find("595 x 842 pts"), std::string::npos) << info;
  // At 72 dpi one pixel is one point, so the page renders as 595 x 842 pixels into page-1.ppm.
  Shell("pdftoppm -r 72 " + file + " " + dir.file("page"));
  pelutest::PnmImage page;
  ASSERT_TRUE(pelutest::ReadPnm(dir.file("page-1.ppm"), page));
  ASSERT_EQ(page.Width, 595);
  ASSERT_EQ(page.Height, 842);
  // The picture fills x 0 to 595 and the top 297 rows. (590, 290) lies just inside its lower-right
  // corner, and (10, 300) lies just below it, where the page stays white.
  const uint8_t* inside = page.At(590, 290);
  EXPECT_TRUE(inside[0] > 200 && inside[1] < 50 && inside[2] < 50);
  const uint8_t* below = page.At(10, 300);
  EXPECT_TRUE(below[0] > 200 && below[1] > 200 && below[2] > 200);
}

// An empty bitmap and a zero PDF_PaperHeight must both abort without writing a single byte.
TEST(PDFWriter, BadInputWritesNothing) {
  auto picture = Picture(ie24RGB, 10, 10, 6);
  TIEBitmap empty;
  TIOParamsVals params(nullptr);
  EXPECT_TRUE(WritePDF(empty, params).aborted);
  EXPECT_TRUE(WritePDF(empty, params).bytes.empty());
  params.PDF_PaperHeight = 0;
  const Written w = WritePDF(*picture, params);
  EXPECT_TRUE(w.aborted);
  EXPECT_TRUE(w.bytes.empty());
}

}  // namespace
