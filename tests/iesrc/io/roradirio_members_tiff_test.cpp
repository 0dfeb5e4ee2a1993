// The component's TIFF save members: file and stream saves read back, stream headers for two
// pictures in a row, a TIFF in the middle of a stream, and the failure contract; hostile files
// through the load members.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../codecs/ShortStream.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "MembersComponent.h"

namespace {

using iotest::Component;

// Fills the alpha channel with x*13+y cut to 8 bits, so neighbouring pixels differ (pixel 2,1 gets
// 27) and a save that drops or reorders alpha is caught; SetFull(false) marks the channel as not
// full.
std::unique_ptr<TIEBitmap> Picture(int w, int h, uint32_t seed) {
  auto b = pelutest::MakeRandomImage(ie24RGB, w, h, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->GetAlphaChannel()->SetPixel8(x, y, static_cast<uint8_t>(x * 13 + y));
  b->GetAlphaChannel()->SetFull(false);
  return b;
}

// Compares size, then all colour bytes at once, then alpha pixel by pixel; the ASSERT inside the
// loop stops at the first differing pixel and prints its coordinates.
void ExpectSame(TIEBitmap& a, TIEBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  EXPECT_EQ(pelutest::PixelBytes(a), pelutest::PixelBytes(b));
  ASSERT_TRUE(b.HasAlphaChannel());
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      ASSERT_EQ(a.GetAlphaChannel()->GetPixel8(x, y), b.GetAlphaChannel()->GetPixel8(x, y)) << x << "," << y;
}

TEST(TiffMembers, FileSaveReadsBackAndNamesTheFile) {
  pelutest::TempDir dir;
  auto source = Picture(31, 17, 3);
  Component save;
  save.io.AttachedIEBitmap(source.get());
  save.io.Params().TIFF_Compression = 5;
  // One save must leave no abort flag, exactly one finish, and the format recorded as TIFF in
  // Params.
  save.io.SaveToFileTIFF(dir.file("a.tif"));
  ASSERT_FALSE(save.io.Aborting());
  EXPECT_EQ(save.finishes, 1);
  EXPECT_EQ(save.io.Params().FileType, fiTIFF);
  Component load;
  EXPECT_EQ(load.io.LoadFromFileTIFF(dir.file("a.tif")), 1);
  ExpectSame(*source, *load.io.IEBitmap());
}

TEST(TiffMembers, StreamSavesAtAnyPositionAndWithHeaders) {
  auto first = Picture(31, 17, 3), second = Picture(13, 9, 4);
  // The stream already holds 1000 zero bytes and the save starts at its end, so the TIFF lies at
  // offset 1000; the load rewinds to that offset, not to 0.
  TStringStream stream(std::string(1000, '\0'));
  stream.SetPosition(1000);
  Component save;
  save.io.AttachedIEBitmap(first.get());
  save.io.SaveToStreamTIFF(&stream);
  ASSERT_FALSE(save.io.Aborting());
  stream.SetPosition(1000);
  Component load;
  EXPECT_EQ(load.io.LoadFromStreamTIFF(&stream), 1);
  ExpectSame(*first, *load.io.IEBitmap());

  // With StreamHeaders on, each save appends its picture behind a header that starts with the text
  // TIFF, and each load must consume exactly one picture so that the second load finds the second
  // header.
  TStringStream both;
  for (TIEBitmap* b : {first.get(), second.get()}) {
    Component s;
    s.io.StreamHeaders = true;
    s.io.AttachedIEBitmap(b);
    s.io.SaveToStreamTIFF(&both);
    ASSERT_FALSE(s.io.Aborting());
  }
  EXPECT_EQ(both.DataString().substr(0, 4), "TIFF");
  both.SetPosition(0);
  for (TIEBitmap* b : {first.get(), second.get()}) {
    Component l;
    l.io.StreamHeaders = true;
    EXPECT_EQ(l.io.LoadFromStreamTIFF(&both), 1);
    ExpectSame(*b, *l.io.IEBitmap());
  }
}

using pelutest::TShortStream;

TEST(TiffMembers, FailedSavesAbortAndLeaveFilesAlone) {
  auto source = Picture(31, 17, 3);
  Component save;
  save.io.AttachedIEBitmap(source.get());
  // A stream of 100 bytes is expected to make the write fail: the save aborts but still finishes
  // once.
  TShortStream stream(100);
  save.io.SaveToStreamTIFF(&stream);
  EXPECT_TRUE(save.io.Aborting());
  EXPECT_EQ(save.finishes, 1);

  pelutest::TempDir dir;
  const std::string file = dir.file("kept.tif");
  // The file exists before a save of an empty bitmap; after the abort its bytes must be unchanged.
  std::ofstream(file, std::ios::binary) << "not replaced";
  TIEBitmap empty;
  Component nothing;
  nothing.io.AttachedIEBitmap(&empty);
  nothing.io.SaveToFileTIFF(file);
  EXPECT_TRUE(nothing.io.Aborting());
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not replaced");
}

// Files of a few hundred bytes that claim pictures their bytes cannot hold: loaded in this very
// process through the file and the stream members, each is refused at once with the reader's
// reason, and the process goes on.
TEST(TiffMembers, ClaimsTheBytesCannotHoldAreRefusedInThisProcess) {
  PELU_REQUIRE_FIXTURES();
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(pelutest::FixtureFile("hostile/claims"))) {
    // rfind from position 0 is a prefix test, so only names starting with tiff- are taken; sorting
    // fixes the order, and at least four must exist.
    if (e.path().filename().string().rfind("tiff-", 0) == 0) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 4u);
  for (const std::string& file : files) {
    // Each file goes through the generic loaders, which must pick the TIFF reader themselves, once
    // as a file and once as a stream.
    for (bool stream : {false, true}) {
      SCOPED_TRACE(file + (stream ? " as a stream" : " as a file"));
      TIEBitmap target;
      Component load;
      load.io.AttachedIEBitmap(&target);
      if (stream) {
        TFileStream s(file, fmOpenRead);
        load.io.LoadFromStream(&s);
      } else {
        load.io.LoadFromFile(file);
      }
      EXPECT_TRUE(load.io.Aborting());
      // The refusal must carry the reader's reason, leave the target at width 0 and still finish
      // once.
      EXPECT_NE(load.io.LastError().find("tiff header claims"), std::string::npos) << load.io.LastError();
      EXPECT_EQ(target.Width(), 0);
      EXPECT_EQ(load.finishes, 1);
    }
  }
}

}  // namespace
