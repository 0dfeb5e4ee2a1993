// The JPEG 2000 and HD Photo members of the I/O component: saves by name and by stream, loads by
// content with one finish, parameters without pixels, and a refused HD Photo save that reaches
// the caller and leaves the file alone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../codecs/SampleFiles.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "MembersComponent.h"

namespace {

using iotest::Component;

// Compares width, height and pixel format, then only the first `bytes` bytes of each scan line.
// Callers pass width times bytes per pixel, such as 25 * 3 for ie24RGB or 12 * 2 for ie16g, so any
// padding past the last pixel is never compared.
bool SameRows(TIEBitmap* a, TIEBitmap* b, size_t bytes) {
  if (a->Width() != b->Width() || a->Height() != b->Height() || a->PixelFormat() != b->PixelFormat()) return false;
  for (int y = 0; y < a->Height(); ++y) {
    if (std::memcmp(a->GetScanLine(y), b->GetScanLine(y), bytes) != 0) return false;
  }
  return true;
}

}  // namespace

TEST(J2000Members, SavesAndLoadsByNameAndContent) {
  pelutest::TempDir dir;
  TIEBitmap source;
  pelutest::FillPattern(source, 25, 17, ie24RGB);
  struct Case {
    std::string Name;
    TIEFormatId Id;
  } cases[] = {{"a.jp2", fiJP2}, {"a.j2k", fiJ2K}, {"a.hdp", fiHDP}};
  for (const Case& c : cases) {
    Component save;
    save.io.IEBitmap()->Assign(&source);
    // The flag is set in every case so that the HD Photo case can be compared row by row, exactly
    // like the JPEG 2000 cases.
    save.io.Params().HDP_Lossless = true;
    save.io.SaveToFile(dir.file(c.Name));
    ASSERT_FALSE(save.io.Aborting()) << c.Name << save.io.LastError();
    EXPECT_EQ(save.finishes, 1) << c.Name;
    EXPECT_EQ(save.io.Params().FileType, c.Id);
    EXPECT_EQ(FindFileFormat(dir.file(c.Name), false), c.Id) << c.Name;

    Component byName;
    byName.io.LoadFromFile(dir.file(c.Name));
    ASSERT_FALSE(byName.io.Aborting()) << c.Name;
    EXPECT_EQ(byName.finishes, 1);
    EXPECT_EQ(byName.io.Params().FileType, c.Id);
    EXPECT_TRUE(SameRows(byName.io.IEBitmap(), &source, 25 * 3)) << c.Name;

    // The same bytes, read through a stream that has no name, leave only content probing to pick
    // the reader.
    const std::string bytes = pelutest::FileBytes(dir.file(c.Name));
    TStringStream stream(bytes);
    Component byContent;
    byContent.io.LoadFromStream(&stream);
    ASSERT_FALSE(byContent.io.Aborting()) << c.Name;
    EXPECT_EQ(byContent.finishes, 1);
    EXPECT_EQ(byContent.io.Params().FileType, c.Id);
    EXPECT_TRUE(SameRows(byContent.io.IEBitmap(), &source, 25 * 3)) << c.Name;

    // ParamsFromFile fills in only the header's values, so width and height are checked and no
    // pixels are compared.
    Component params;
    params.io.ParamsFromFile(dir.file(c.Name));
    EXPECT_EQ(params.io.Params().FileType, c.Id);
    EXPECT_EQ(params.io.Params().Width, 25);
    EXPECT_EQ(params.io.Params().Height, 17);
  }
}

TEST(J2000Members, StreamSaversConvertOrKeepTheFormat) {
  Component io;
  pelutest::FillPattern(*io.io.IEBitmap(), 12, 10, ie8g);
  TStringStream j2k;
  io.io.SaveToStreamJ2K(&j2k);
  ASSERT_FALSE(io.io.Aborting());
  // The saver converts the component's own ie8g bitmap in place, so the caller sees ie24RGB
  // afterwards.
  EXPECT_EQ(io.io.IEBitmap()->PixelFormat(), ie24RGB) << "JPEG 2000 saves convert to ie24RGB";

  Component hdp;
  pelutest::FillPattern(*hdp.io.IEBitmap(), 12, 10, ie16g);
  hdp.io.Params().HDP_Lossless = true;
  TStringStream out;
  hdp.io.SaveToStreamHDP(&out);
  ASSERT_FALSE(hdp.io.Aborting());
  EXPECT_EQ(hdp.io.IEBitmap()->PixelFormat(), ie16g) << "HD Photo saves keep the format";
  out.SetPosition(0);
  Component back;
  // With NativePixelFormat the reload can be compared against the ie16g source at two bytes per
  // pixel, 12 * 2.
  back.io.Params().NativePixelFormat = true;
  back.io.LoadFromStreamHDP(&out);
  ASSERT_FALSE(back.io.Aborting());
  EXPECT_TRUE(SameRows(back.io.IEBitmap(), hdp.io.IEBitmap(), 12 * 2));
}

TEST(J2000Members, RefusedHDPhotoSaveRaisesAndKeepsTheFile) {
  pelutest::TempDir dir;
  const std::string file = dir.file("kept.wdp");
  // The file holds "old" before the save, so the last check can show that a refused save never
  // touches it.
  std::ofstream(file, std::ios::binary) << "old";
  Component io;
  io.io.IEBitmap()->Allocate(5, 5, ie8p);
  // A palette bitmap, ie8p, is refused by the HD Photo writer with EAssertionFailed, which reaches
  // the caller. Aborting is still set and the finish event still fires exactly once.
  EXPECT_THROW(io.io.SaveToFileHDP(file), EAssertionFailed);
  EXPECT_TRUE(io.io.Aborting());
  EXPECT_EQ(io.finishes, 1);
  EXPECT_EQ(pelutest::FileBytes(file), "old");
}

TEST(J2000Members, FailedLoadsFinishOnce) {
  for (TIEFormatId id : {fiJP2, fiJ2K, fiHDP}) {
    Component io;
    io.io.IEBitmap()->Allocate(3, 3, ie24RGB);
    TStringStream junk("not a picture at all");
    // Each format's reader is forced onto text that is no picture, and every one of them must
    // abort with a single finish.
    io.io.LoadFromStreamFormat(&junk, id);
    EXPECT_TRUE(io.io.Aborting()) << id;
    EXPECT_EQ(io.finishes, 1) << id;
  }
}

// Our own RGBA files, JP2 and code stream, come back with their alpha channel.
TEST(J2000Members, RGBASavesReloadWithTheirAlpha) {
  pelutest::TempDir dir;
  TIEBitmap source;
  pelutest::FillPattern(source, 23, 15, ie24RGB);
  TIEBitmap* alpha = source.GetAlphaChannel();
  for (int32_t y = 0; y < 15; ++y) {
    auto* row = static_cast<uint8_t*>(alpha->GetScanLine(y));
    // Alpha is x * 11 + y * 5, cut to a byte: (22, 14) gives 312, which is stored as 56.
    for (int32_t x = 0; x < 23; ++x) row[x] = static_cast<uint8_t>(x * 11 + y * 5);
  }
  alpha->SyncFull();
  for (const char* name : {"alpha.jp2", "alpha.j2k"}) {
    Component save;
    save.io.IEBitmap()->Assign(&source);
    save.io.SaveToFile(dir.file(name));
    ASSERT_FALSE(save.io.Aborting()) << name;
    Component load;
    load.io.LoadFromFile(dir.file(name));
    ASSERT_FALSE(load.io.Aborting()) << name << load.io.LastError();
    TIEBitmap* back = load.io.IEBitmap();
    ASSERT_TRUE(SameRows(back, &source, 23 * 3)) << name;
    ASSERT_TRUE(back->HasAlphaChannel()) << name;
    // The alpha channel is one byte per pixel, so 23 bytes are compared for each row.
    EXPECT_TRUE(SameRows(back->GetAlphaChannel(), alpha, 23)) << name;
  }
}

// The small files whose headers claim seconds and gigabytes of decoding, found by fuzzing: by
// name and by content, in this process, each ends with a clear error or a picture, one finish,
// and the process goes on.
TEST(J2000Members, HostileClaimsEndCleanly) {
  PELU_REQUIRE_FIXTURES();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(pelutest::FixtureFile("hostile/claims"))) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 acts as a prefix test, so only the fixtures whose names begin with
    // "j2k-" are loaded.
    if (name.rfind("j2k-", 0) != 0) continue;
    ++files;
    Component byName;
    byName.io.LoadFromFile(entry.path().string());
    EXPECT_EQ(byName.finishes, 1) << name;
    if (byName.io.Aborting()) {
      // An abort is allowed, but its message must name the codec.
      EXPECT_NE(byName.io.LastError().find("j2k"), std::string::npos) << name << ": " << byName.io.LastError();
    }
    const std::string bytes = pelutest::FileBytes(entry.path().string());
    TStringStream stream(bytes);
    Component byContent;
    byContent.io.LoadFromStream(&stream);
    EXPECT_EQ(byContent.finishes, 1) << name;
    // The load by content must end just like the load by name: the same abort state, the same
    // error text and the same width.
    EXPECT_EQ(byContent.io.Aborting(), byName.io.Aborting()) << name;
    EXPECT_EQ(byContent.io.LastError(), byName.io.LastError()) << name;
    EXPECT_EQ(byContent.io.IEBitmap()->Width(), byName.io.IEBitmap()->Width()) << name;
  }
  // Exactly five such fixtures are expected, so a fixture that goes missing also fails the test.
  EXPECT_EQ(files, 5);
}
