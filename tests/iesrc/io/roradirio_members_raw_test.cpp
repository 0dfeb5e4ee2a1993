// The camera RAW members of the I/O component: loads by name, by content (the probe runs last)
// and by id with one finish, parameters without pixels, a failed load that leaves the target as
// it was, and the extension rule that hands "RAW" files to another registered format.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../codecs/CodecCorpus.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "MembersComponent.h"

namespace {

using iotest::Component;

std::string PcCamFile() {
  pelutest::CorpusEntries("raw", "raw.txt");
  return pelutest::CorpusFile("raw_pccam600.raw");
}

TEST(RawMembers, LoadsByNameContentAndId) {
  const std::string file = PcCamFile();
  Component byName;
  byName.io.LoadFromFile(file);
  ASSERT_FALSE(byName.io.Aborting()) << byName.io.LastError();
  EXPECT_EQ(byName.finishes, 1);
  EXPECT_EQ(byName.io.Params().FileType, fiRAW);
  EXPECT_EQ(byName.io.IEBitmap()->Width(), 1022);
  EXPECT_EQ(byName.io.IEBitmap()->Height(), 766);
  EXPECT_EQ(byName.io.Params().RAW_Camera, "Creative PC-CAM 600 ");

  const auto bytes = pelutest::ReadBytes(file);
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(FindStreamFormat(&stream), fiRAW);
  EXPECT_EQ(stream.Position(), 0);
  Component byContent;
  byContent.io.LoadFromStream(&stream);
  ASSERT_FALSE(byContent.io.Aborting());
  EXPECT_EQ(byContent.finishes, 1);
  EXPECT_EQ(byContent.io.IEBitmap()->Width(), 1022);

  Component byMember;
  byMember.io.Params().RAW_HalfSize = true;
  byMember.io.LoadFromStreamRAW(&stream);
  ASSERT_FALSE(byMember.io.Aborting());
  EXPECT_EQ(byMember.io.IEBitmap()->Width(), 512);

  Component params;
  params.io.IEBitmap()->Allocate(5, 4, ie24RGB);
  params.io.ParamsFromStreamFormat(&stream, fiRAW);
  EXPECT_EQ(params.io.Params().Width, 1022);
  EXPECT_EQ(params.io.Params().Height, 766);
  EXPECT_EQ(params.io.IEBitmap()->Width(), 5);
}

TEST(RawMembers, FailedLoadLeavesTheTarget) {
  const std::string junk(4000, 'q');
  TStringStream stream(junk);
  EXPECT_EQ(FindStreamFormat(&stream), fiUnknown);
  Component c;
  c.io.IEBitmap()->Allocate(5, 4, ie24RGB);
  c.io.LoadFromStreamRAW(&stream);
  EXPECT_TRUE(c.io.Aborting());
  EXPECT_EQ(c.finishes, 1);
  EXPECT_EQ(c.io.IEBitmap()->Width(), 5);
  EXPECT_TRUE(c.io.Params().RAW_Camera.empty());
}

TEST(RawMembers, AnotherFormatRegisteredForRawReadsInstead) {
  UnregisterFileFormat(fiRAW);
  int reads = 0;
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FormatId = 100;
  info->Extensions = "RAW";
  info->ReadProc = [&reads](TStream*, TIEBitmap* bitmap, TIOParamsVals&, TIEProgressRec&, bool) {
    ++reads;
    bitmap->Allocate(2, 2, ie24RGB);
  };
  RegisterFileFormat(std::move(info));
  const auto bytes = pelutest::ReadBytes(PcCamFile());
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  Component c;
  c.io.LoadFromStreamRAW(&stream);
  c.io.LoadFromFileRAW(PcCamFile());
  BuildFileFormatRegistry();
  EXPECT_EQ(reads, 2);
  EXPECT_FALSE(c.io.Aborting());
  EXPECT_EQ(c.io.IEBitmap()->Width(), 2);
}

// A plain TIFF with an EXIF thumbnail, read as a camera file in thumbnail mode (a fuzzing find):
// by name and from a stream, in this process, it gives a clear error or a picture whose size is
// the one the parameters tell.
TEST(RawMembers, AThumbnailIsToldAtItsOwnSize) {
  PELU_REQUIRE_FIXTURES();
  pelutest::TempDir dir;
  const std::string file = dir.file("thumbnail.nef");
  std::filesystem::copy_file(pelutest::FixtureFile("hostile/raw-thumbnail-params-0x0-83B.tif"), file);
  const auto bytes = pelutest::ReadBytes(file);
  for (const int way : {0, 1, 2}) {
    SCOPED_TRACE(way == 0 ? "by name" : way == 1 ? "from a stream as RAW" : "from a stream by content");
    Component c;
    c.io.Params().SetRAWGetThumbnail(true);
    TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    if (way == 0) {
      c.io.LoadFromFile(file);
    } else if (way == 1) {
      c.io.LoadFromStreamRAW(&stream);
    } else {
      c.io.LoadFromStream(&stream);
    }
    EXPECT_EQ(c.finishes, 1);
    if (c.io.Aborting()) {
      EXPECT_FALSE(c.io.LastError().empty());
      continue;
    }
    ASSERT_FALSE(c.io.IEBitmap()->IsEmpty());
    EXPECT_EQ(c.io.IEBitmap()->Width(), c.io.Params().Width);
    EXPECT_EQ(c.io.IEBitmap()->Height(), c.io.Params().Height);
  }
}

}  // namespace
