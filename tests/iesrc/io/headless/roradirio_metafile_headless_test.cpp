// Metafiles in a program without a GUI application (this suite's main makes none): a command-line
// or server program that opens a picture gets it, drawn without its text (fonts need the GUI
// application), or a clear error; it is never ended. Real WMF and EMF files, by name and from a
// stream, through the I/O component and the picture itself.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <fstream>
#include <iterator>

#include "../../../platform/graphics/MetafileBuilder.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

constexpr TColor kBackground = 0x336699;

const char* const kFiles[] = {"real-files/wmf/Eg.wmf",       "real-files/wmf/cell.wmf",
                              "real-files/wmf/fjftest.wmf",  "real-files/wmf/fulltest.wmf",
                              "real-files/wmf/sample.wmf",   "real-files/emf/test-000.emf",
                              "real-files/emf/test-007.emf", "real-files/emf/EA-test-file-001.emf"};

std::string Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The length of the metafile in `bytes` as its header gives it (fjftest.wmf has 48 bytes after
// its end record, which a stream of metafiles leaves to what follows).
int64_t Length(const std::string& bytes) {
  const auto u32 = [&](size_t at) {
    return static_cast<int64_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8) |
                                (static_cast<uint8_t>(bytes[at + 2]) << 16) |
                                (uint32_t{static_cast<uint8_t>(bytes[at + 3])} << 24));
  };
  if (u32(0) == 1) return u32(48);                      // EMF: the header's byte count
  const size_t header = u32(0) == 0x9AC6CDD7 ? 22 : 0;  // WMF: words after a placeable header
  return static_cast<int64_t>(header) + 2 * u32(header + 6);
}

// Pixels that are not the background.
int Drawn(TIEBitmap& bitmap) {
  int drawn = 0;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      const TIEColorTriple p = bitmap.GetPixel24(x, y);
      drawn += p.r != 0x99 || p.g != 0x66 || p.b != 0x33;
    }
  }
  return drawn;
}

TEST(MetafileHeadless, ThereIsNoGuiApplication) {
  EXPECT_EQ(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
}

TEST(MetafileHeadless, RealFilesLoadByNameWithoutTheirText) {
  PELU_REQUIRE_FIXTURES();
  for (const char* name : kFiles) {
    const std::string file = pelutest::FixtureFile(name);
    TMetafile metafile;
    metafile.LoadFromFile(file);
    TIEBitmap target;
    TRoradIrIO io(nullptr);
    io.AttachedIEBitmap(&target);
    io.SetBackground(kBackground);
    io.LoadFromFile(file);
    ASSERT_FALSE(io.Aborting()) << name << ": " << io.LastError();
    EXPECT_EQ(target.GetWidth(), metafile.Width()) << name;
    EXPECT_EQ(target.GetHeight(), metafile.Height()) << name;
    EXPECT_GT(Drawn(target), target.GetWidth() * target.GetHeight() / 50) << name << ": the shapes are drawn";
  }
}

TEST(MetafileHeadless, RealFilesFromStreams) {
  PELU_REQUIRE_FIXTURES();
  for (const char* name : kFiles) {
    const std::string bytes = Bytes(pelutest::FixtureFile(name));
    // The I/O component has no stream reader for metafiles: a refusal, and the program goes on.
    TStringStream stream(bytes);
    TIEBitmap target;
    TRoradIrIO io(nullptr);
    io.AttachedIEBitmap(&target);
    io.LoadFromStream(&stream);
    EXPECT_TRUE(io.Aborting()) << name;
    // The picture reads the stream and draws without a GUI application.
    TStringStream again(bytes);
    TMetafile metafile;
    metafile.LoadFromStream(&again);
    EXPECT_EQ(again.Position(), Length(bytes)) << name;
    TBitmap bitmap(metafile.Width(), metafile.Height(), pf24bit);
    bitmap.Canvas()->Brush()->SetColor(kBackground);
    bitmap.Canvas()->FillRect(Rect(0, 0, bitmap.Width(), bitmap.Height()));
    bitmap.Canvas()->StretchDraw(Rect(0, 0, bitmap.Width(), bitmap.Height()), &metafile);
    int drawn = 0;
    for (int y = 0; y < bitmap.Height(); y += 2) {
      for (int x = 0; x < bitmap.Width(); x += 2) drawn += bitmap.PixelColor(x, y) != kBackground;
    }
    EXPECT_GT(drawn, 0) << name;
  }
}

TEST(MetafileHeadless, HostileRecordsAreAClearError) {
  // A polygon that claims 5000 points in a record of one word.
  const std::string wmf = pelutest::WmfBuilder().Window(100, 100).Rec(0x0324, {5000}).Placeable(100, 100, 96);
  pelutest::TempDir dir;
  std::ofstream(dir.file("hostile.wmf"), std::ios::binary) << wmf;
  TIEBitmap target;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&target);
  io.LoadFromFile(dir.file("hostile.wmf"));
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(io.LastError(), "Metafile is not valid: WMF record 4 (function 0x0324) claims points of 10001 words in 1");
  EXPECT_EQ(target.GetWidth(), 0);
}

}  // namespace
