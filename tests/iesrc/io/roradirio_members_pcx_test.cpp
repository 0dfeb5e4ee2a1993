// The PCX and DCX members: the PCX stream header ("PCX2" with its length, a plain "PCX", anything
// else refused) under StreamHeaders only, written back only by a save that went through; DCX
// saves that add pages to a file and a stream, and leave them alone when the page fails.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/codecs/pcxfilter.h"
#include "iesrc/io/roradirio.h"
#include "MembersComponent.h"

namespace {

using iotest::Component;

std::string PcxOf(TIEBitmap& picture, bool headers) {
  Component c;
  c.io.AttachedIEBitmap(&picture);
  c.io.StreamHeaders = headers;
  TStringStream stream;
  c.io.SaveToStreamPCX(&stream);
  EXPECT_FALSE(c.io.Aborting());
  return stream.DataString();
}

TEST(PCXMembers, StreamHeadersOnlyWhenAsked) {
  auto picture = pelutest::MakeRandomImage(ie24RGB, 9, 4, 3);
  const std::string plain = PcxOf(*picture, false);
  const std::string headed = PcxOf(*picture, true);
  ASSERT_EQ(headed.size(), plain.size() + 12);
  EXPECT_EQ(headed.substr(0, 8), std::string("PCX2\0\0\0\0", 8));
  EXPECT_EQ(headed.substr(12), plain);

  // "PCX2": the data's length from the header, and the stream left after it for what follows.
  TStringStream two(headed + "next");
  Component a;
  a.io.StreamHeaders = true;
  a.io.LoadFromStreamPCX(&two);
  EXPECT_FALSE(a.io.Aborting());
  EXPECT_EQ(pelutest::PixelBytes(*a.io.IEBitmap()), pelutest::PixelBytes(*picture));
  EXPECT_EQ(two.Position(), static_cast<int64_t>(headed.size()));
  // A plain "PCX": the picture starts four bytes on.
  TStringStream one(std::string("PCX\0", 4) + plain);
  Component b;
  b.io.StreamHeaders = true;
  b.io.LoadFromStreamPCX(&one);
  EXPECT_FALSE(b.io.Aborting());
  EXPECT_EQ(pelutest::PixelBytes(*b.io.IEBitmap()), pelutest::PixelBytes(*picture));
  // Without StreamHeaders the header is not looked for; with it, data without one is refused.
  TStringStream bare(plain);
  Component c;
  c.io.LoadFromStreamPCX(&bare);
  EXPECT_FALSE(c.io.Aborting());
  TStringStream refused(plain);
  Component d;
  d.io.StreamHeaders = true;
  d.io.LoadFromStreamPCX(&refused);
  EXPECT_TRUE(d.io.Aborting());
  EXPECT_EQ(d.finishes, 1);
}

TEST(PCXMembers, AFailedStreamSaveWritesNoHeader) {
  TIEBitmap wide(70000, 1, ie24RGB);
  Component c;
  c.io.AttachedIEBitmap(&wide);
  c.io.StreamHeaders = true;
  TStringStream stream;
  c.io.SaveToStreamPCX(&stream);
  EXPECT_TRUE(c.io.Aborting());
  EXPECT_EQ(stream.DataString(), std::string(12, '\0'));
}

TEST(DCXMembers, SavesAddPagesAndFailuresLeaveTheStream) {
  pelutest::TempDir dir;
  const std::string file = dir.file("pages.dcx");
  auto first = pelutest::MakeRandomImage(ie24RGB, 6, 3, 1);
  auto second = pelutest::MakeRandomImage(ie24RGB, 4, 5, 2);
  Component save;
  save.io.AttachedIEBitmap(first.get());
  save.io.SaveToFile(file);
  EXPECT_FALSE(save.io.Aborting());
  EXPECT_EQ(save.io.Params().FileType, fiDCX);

  // The file's pages go into a stream, and a second page goes in front of the first.
  std::ifstream in(file, std::ios::binary);
  TStringStream stream(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  Component insert;
  insert.io.AttachedIEBitmap(second.get());
  insert.io.Params().DCX_ImageIndex = 0;
  insert.io.SaveToStreamDCX(&stream);
  EXPECT_FALSE(insert.io.Aborting());
  stream.SetPosition(0);
  EXPECT_TRUE(IsDCXStream(&stream));
  for (int page : {0, 1}) {
    Component load;
    load.io.Params().DCX_ImageIndex = page;
    stream.SetPosition(0);
    load.io.LoadFromStream(&stream);
    ASSERT_FALSE(load.io.Aborting()) << page;
    EXPECT_EQ(load.io.Params().FileType, fiDCX);
    EXPECT_EQ(pelutest::PixelBytes(*load.io.IEBitmap()), pelutest::PixelBytes(page == 0 ? *second : *first)) << page;
  }

  const std::string before = stream.DataString();
  TIEBitmap wide(70000, 1, ie24RGB);
  Component failing;
  failing.io.AttachedIEBitmap(&wide);
  failing.io.SaveToStreamDCX(&stream);
  EXPECT_TRUE(failing.io.Aborting());
  EXPECT_EQ(failing.finishes, 1);
  EXPECT_EQ(stream.DataString(), before);
}

}  // namespace
