// DCX: pages inserted into an ImageMagick DCX at the front, in the middle, at the end and past it
// read back by Pillow and by us; a page that fails leaves the stream; foreign and empty tables
// refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GifTestFiles.h"
#include "PcxTestFiles.h"
#include "TestSupport.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pcxfilter.h"

namespace {

using pelutest::FileText;
using pelutest::Picture;
using pelutest::Quote;
using pelutest::RGBOf;
using pelutest::RunTool;

std::string PillowPages(const pelutest::TScratch& scratch, const std::string& dcx) {
  scratch.Write("pages.dcx", dcx);
  const std::string command = std::string(PELU_TEST_PYTHON) + " -c '" R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
out = open(sys.argv[2], "w")
out.write("%d\n" % im.n_frames)
for i in range(im.n_frames):
    im.seek(i)
    out.write("%dx%d %s\n" % (im.size[0], im.size[1], im.convert("RGB").tobytes().hex()))
)" "' " + Quote(scratch.File("pages.dcx")) + " " + Quote(scratch.File("pages.txt"));
  EXPECT_TRUE(RunTool(command)) << command;
  return FileText(scratch.File("pages.txt"));
}

std::string Hex(const std::vector<uint8_t>& rgb) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : rgb) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(DCX, PagesInsertedIntoAnImageMagickDCXReadBackInPillow) {
  ASSERT_TRUE(pelutest::HaveTool("convert")) << "convert (ImageMagick) is missing";
  pelutest::TScratch scratch;
  ASSERT_TRUE(RunTool("convert -size 7x5 xc:red -size 6x4 xc:lime -size 5x3 xc:blue " + Quote(scratch.File("im.dcx"))));
  const std::string original = FileText(scratch.File("im.dcx"));
  {
    TStringStream probe(original);
    EXPECT_TRUE(IsDCXStream(&probe));
    EXPECT_EQ(probe.Position(), 0);
  }
  const std::vector<std::string> pages = {"7x5 " + std::string(35, 'r'), "6x4 " + std::string(24, 'g'),
                                          "5x3 " + std::string(15, 'b')};
  // An even width: Pillow takes the planes of a line as width bytes each, without the padding
  // that makes bytes per line even.
  TIEBitmap page;
  Picture(page, 4, 2, 6);
  const std::string ours = "4x2 " + Hex(RGBOf(page));
  auto expand = [](const std::string& line) {
    const size_t space = line.find(' ');
    std::string hex = line.substr(0, space + 1);
    for (size_t i = space + 1; i < line.size(); ++i) {
      hex += line[i] == 'r' ? "ff0000" : line[i] == 'g' ? "00ff00" : line[i] == 'b' ? "0000ff" : std::string(1, line[i]);
    }
    return hex;
  };
  for (int index : {0, 1, 3, 5}) {
    TStringStream stream(original);
    TIOParamsVals params(nullptr);
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.DCX_ImageIndex = index;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    WriteDCXStream(&stream, &page, params, progress);
    ASSERT_FALSE(abort) << index;
    std::vector<std::string> expected;
    for (const std::string& p : pages) expected.push_back(expand(p));
    expected.insert(expected.begin() + std::min(index, 3), ours);
    std::string text = "4\n";
    for (const std::string& e : expected) text += e + "\n";
    EXPECT_EQ(PillowPages(scratch, stream.DataString()), text) << index;
    // Our reader finds the new page where it was put.
    TIOParamsVals read(nullptr);
    read.DCX_ImageIndex = std::min(index, 3);
    TIEBitmap back;
    TStringStream again(stream.DataString());
    ReadDCXStream(&again, &back, read, false, progress);
    ASSERT_FALSE(abort);
    EXPECT_EQ(RGBOf(back), RGBOf(page)) << index;
  }
  // A page that cannot be written leaves the stream as it was.
  TStringStream stream(original);
  TIEBitmap wide(70000, 1, ie24RGB);
  TIOParamsVals params(nullptr);
  bool abort = false;
  TIEProgressRec progress;
  progress.AbortFlag = &abort;
  WriteDCXStream(&stream, &wide, params, progress);
  EXPECT_TRUE(abort);
  EXPECT_EQ(stream.DataString(), original);
}

TEST(DCX, ForeignAndEmptyTablesAreRefused) {
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  const Case cases[] = {
      {"no magic", std::string("\xB0\x68\xDE\x3A\0\0\0\0", 8)},
      {"no page", std::string("\xB1\x68\xDE\x3A\0\0\0\0", 8)},
      {"offset past the end", std::string("\xB1\x68\xDE\x3A\xFF\0\0\0\0\0\0\0", 12)},
  };
  for (const Case& c : cases) {
    TStringStream stream(c.Bytes);
    TIOParamsVals params(nullptr);
    TIEBitmap b;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    ReadDCXStream(&stream, &b, params, false, progress);
    EXPECT_TRUE(abort) << c.Name;
  }
}

}  // namespace
