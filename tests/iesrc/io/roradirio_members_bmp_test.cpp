// The BMP members of the I/O component: alpha of the fourth byte only with BMP_HandleTransparency,
// of a bit-field alpha mask always (and the 1-bit PNG files with tRNS beside them), the saver that
// names the file after its finish, loading by name, content and id, parameters without pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../codecs/CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"

namespace {

// Component wraps an owner-less TRoradIrIO and counts its OnFinishWork calls; each call also
// records Params().FileName as it was at that moment, which lets a test tell whether a name was
// set before or after the handler ran.
struct Component {
  TRoradIrIO io{nullptr};
  int finishes = 0;
  std::string nameAtFinish;
  Component() {
    // The handler captures this, so a Component must stay where it was built; a copy's handler
    // would still update the original.
    io.OnFinishWork = [this](TObject*) {
      ++finishes;
      nameAtFinish = io.Params().FileName;
    };
  }
};

// The alpha of each pixel is x * 17 + y, cut to 8 bits; pixel (5, 3) gets 5 * 17 + 3 = 88. At 13 x
// 7 the largest value is 12 * 17 + 6 = 210, so no sample wraps.
std::unique_ptr<TIEBitmap> Picture(int w, int h) {
  auto b = pelutest::MakeRandomImage(ie24RGB, w, h, 5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->GetAlphaChannel()->SetPixel8(x, y, static_cast<uint8_t>(x * 17 + y));
  b->GetAlphaChannel()->SetFull(false);
  return b;
}

TEST(BmpMembers, AlphaTravelsOnlyWithHandleTransparency) {
  pelutest::TempDir dir;
  auto source = Picture(13, 7);
  for (bool handle : {false, true}) {
    SCOPED_TRACE(handle);
    // The lower-case and upper-case extensions both lead to fiBMP, as the check on FileType below
    // expects.
    const std::string file = dir.file(handle ? "alpha.bmp" : "plain.BMP");
    Component save;
    save.io.AttachedIEBitmap(source.get());
    save.io.Params().BMP_HandleTransparency = handle;
    save.io.SaveToFile(file);
    ASSERT_FALSE(save.io.Aborting());
    EXPECT_EQ(save.finishes, 1);
    // The file saver names the file after the finish.
    EXPECT_EQ(save.nameAtFinish, "");
    // The name appears only once SaveToFile has returned, while the handler above saw it empty.
    EXPECT_EQ(save.io.Params().FileName, file);
    EXPECT_EQ(save.io.Params().FileType, fiBMP);

    Component load;
    // Both files are loaded with the flag on, so any difference in the alpha channel comes from
    // what was written, not from how it is read.
    load.io.Params().BMP_HandleTransparency = true;
    load.io.LoadFromFile(file);
    ASSERT_FALSE(load.io.Aborting()) << load.io.LastError();
    EXPECT_EQ(load.finishes, 1);
    EXPECT_EQ(load.nameAtFinish, file);
    EXPECT_EQ(load.io.Params().FileType, fiBMP);
    // Four samples per pixel in both cases: the file keeps a fourth byte even when it was saved
    // without the flag.
    EXPECT_EQ(load.io.Params().SamplesPerPixel, 4);
    TIEBitmap* got = load.io.IEBitmap();
    EXPECT_EQ(pelutest::PixelBytes(*got), pelutest::PixelBytes(*source));
    // Written without the flag, alpha is 255 everywhere: no alpha channel.
    ASSERT_EQ(got->HasAlphaChannel(), handle);
    // Only one sample is compared, (5, 3), which Picture set to 88.
    if (handle) EXPECT_EQ(got->GetAlphaChannel()->GetPixel8(5, 3), source->GetAlphaChannel()->GetPixel8(5, 3));

    // LoadFromFileBMP with untouched parameters yields no alpha channel, even for the file that
    // was saved with alpha.
    Component ignoring;
    ignoring.io.LoadFromFileBMP(file);
    EXPECT_FALSE(ignoring.io.IEBitmap()->HasAlphaChannel());
  }
}

// Files that say they have alpha keep it through the component's default load: BMP bit fields
// with an alpha mask, and 1-bit PNG files with tRNS. Pixels and alpha against Pillow's and
// ImageMagick's decodes.
TEST(BmpMembers, FilesThatCarryAlphaLoadWithItByDefault) {
  // seen counts the chosen entries, and the end checks for exactly 8, so adding or removing a
  // corpus entry with fieldalpha 1, or a PNG named with 1_trns, changes this test.
  int seen = 0;
  for (const auto& e : pelutest::CorpusEntries()) {
    const bool oneBitPng = e["codec"] == "png" && e["name"].find("1_trns") != std::string::npos;
    if (e.Int("fieldalpha") != 1 && !oneBitPng) continue;
    SCOPED_TRACE(e["name"]);
    ++seen;
    Component load;
    load.io.LoadFromFile(pelutest::CorpusFile(e["file"]));
    ASSERT_FALSE(load.io.Aborting()) << load.io.LastError();
    TIEBitmap* got = load.io.IEBitmap();
    ASSERT_TRUE(got->HasAlphaChannel());
    EXPECT_EQ(got->PixelFormat(), e["format"] == "ie1g" ? ie1g : ie24RGB);
    // Each entry may name two reference dumps; an empty name skips that one. A dump is row-major
    // RGBA, four bytes per pixel: at w = 4, pixel (1, 2) starts at (2 * 4 + 1) * 4 = 36.
    for (const std::string key : {"ref", "imref"}) {
      if (e[key].empty()) continue;
      const auto ref = pelutest::ReadBytes(pelutest::CorpusFile(e[key]));
      ASSERT_EQ(ref.size(), static_cast<size_t>(e.Int("w")) * e.Int("h") * 4) << key;
      int wrong = 0;
      for (int y = 0; y < e.Int("h"); ++y) {
        for (int x = 0; x < e.Int("w"); ++x) {
          const TIEColorTriple c = got->GetPixelAsRGB(x, y);
          const uint8_t* w = ref.data() + (static_cast<size_t>(y) * e.Int("w") + x) * 4;
          const int a = got->GetAlphaChannel()->GetPixel8(x, y);
          // wrong grows only on a mismatch, because of the &&. Only the first three mismatches of
          // each reference are reported, so one bad pixel does not flood the log.
          if ((c.r != w[0] || c.g != w[1] || c.b != w[2] || a != w[3]) && wrong++ < 3) {
            ADD_FAILURE() << key << " " << x << "," << y << ": " << int(c.r) << " " << int(c.g) << " " << int(c.b)
                          << " " << a << " want " << int(w[0]) << " " << int(w[1]) << " " << int(w[2]) << " "
                          << int(w[3]);
          }
        }
      }
    }
  }
  EXPECT_EQ(seen, 8);
}

TEST(BmpMembers, StreamsBuffersIdsAndParameters) {
  auto source = Picture(9, 4);
  // The alpha is removed, so the round trips below compare colours only.
  source->RemoveAlphaChannel(false, clWhite);
  std::string bytes;
  {
    Component c;
    c.io.AttachedIEBitmap(source.get());
    // The stream already holds two bytes and is positioned after them, so the saver must write at
    // the current position; substr(2) removes that prefix again.
    TStringStream stream("xy");
    stream.SetPosition(2);
    c.io.SaveToStreamFormat(&stream, fiBMP);
    ASSERT_FALSE(c.io.Aborting());
    // A stream save sets no file name.
    EXPECT_TRUE(c.io.Params().FileName.empty());
    bytes = stream.DataString().substr(2);
  }
  {
    Component c;
    TStringStream stream("ab" + bytes);
    // The reader has to take the current position, after the two prefix bytes, as the start of the
    // BMP.
    stream.SetPosition(2);
    c.io.LoadFromStream(&stream);
    ASSERT_FALSE(c.io.Aborting());
    EXPECT_EQ(c.io.Params().FileType, fiBMP);
    EXPECT_EQ(pelutest::PixelBytes(*c.io.IEBitmap()), pelutest::PixelBytes(*source));
  }
  // fiUnknown leaves the format to detection, and fiBMP names it; both must give the same pixels.
  for (TIEFormatId id : {fiUnknown, fiBMP}) {
    Component c;
    c.io.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), id);
    ASSERT_FALSE(c.io.Aborting());
    EXPECT_EQ(pelutest::PixelBytes(*c.io.IEBitmap()), pelutest::PixelBytes(*source));
  }
  {
    Component c;
    // This 2 x 2 bitmap is set up in advance so that the width check at the end shows that reading
    // parameters leaves the pixels alone.
    c.io.IEBitmap()->Allocate(2, 2, ie8g);
    TStringStream stream(bytes);
    c.io.ParamsFromStream(&stream);
    EXPECT_EQ(c.io.Params().FileType, fiBMP);
    EXPECT_EQ(c.io.Params().Width, 9);
    EXPECT_EQ(c.io.Params().Height, 4);
    EXPECT_EQ(c.io.Params().BMP_Version, 1);
    EXPECT_EQ(c.io.IEBitmap()->Width(), 2);
  }
}

TEST(BmpMembers, ABrokenFileAbortsWithTheReadersMessage) {
  pelutest::TempDir dir;
  const std::string file = dir.file("broken.dib");
  // The file is 18 fixed bytes followed by 30 'x' bytes, 48 in all.
  std::ofstream(file, std::ios::binary) << std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\x05\0\0\0", 18) + std::string(30, 'x');
  Component c;
  // This 3 x 3 target must survive the failed load.
  c.io.IEBitmap()->Allocate(3, 3, ie8g);
  c.io.LoadFromFile(file);
  EXPECT_TRUE(c.io.Aborting());
  // The finish event fires once even when the load aborts.
  EXPECT_EQ(c.finishes, 1);
  EXPECT_EQ(c.io.LastError(), "bmp header of 5 bytes in 34 bytes");
  EXPECT_EQ(c.io.IEBitmap()->Width(), 3);
}

}  // namespace
