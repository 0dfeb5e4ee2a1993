// Metafile import: both WMF forms and EMF found by content and loaded by name with their
// rectangles, the background and the keyed alpha; sizes from the signs of width and height and
// the size limit; broken and missing files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "../../platform/graphics/MetafileFiles.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr TColor kBackground = 0x336699;  // blue $33, green $66, red $99

TIEColorTriple Triple(uint32_t rgb) {
  return {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
}

struct Loader {
  TIEBitmap target;
  TRoradIrIO io{nullptr};
  int finishes = 0;
  Loader() {
    io.AttachedIEBitmap(&target);
    io.SetBackground(kBackground);
    io.OnFinishWork = [this](TObject*) { ++finishes; };
  }
};

TEST(MetafileImport, ProbesFindBothWmfFormsAndOnlyTheSignedEmf) {
  const auto& set = pelutest::Metafiles();
  EXPECT_EQ(FindFileFormat(set.File("placeable.wmf"), false), fiWMF);
  EXPECT_EQ(FindFileFormat(set.File("plain.wmf"), false), fiWMF);
  EXPECT_EQ(FindFileFormat(set.File("picture.emf"), false), fiEMF);
  EXPECT_NE(FindFileFormat(set.File("bad_sig.emf"), false), fiEMF);
}

struct KindCase {
  const char* file;
  TIEFormatId type;
};

class MetafileImportKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(MetafileImportKinds, OwnSizeRectanglesBackgroundAndKeyedAlphaExact) {
  const auto& set = pelutest::Metafiles();
  Loader l;
  l.io.LoadFromFile(set.File(GetParam().file));
  ASSERT_FALSE(l.io.Aborting());
  EXPECT_EQ(l.finishes, 1);
  EXPECT_EQ(l.io.Params().FileType, GetParam().type);
  EXPECT_EQ(l.io.Params().FileName, set.File(GetParam().file));
  EXPECT_EQ(l.io.Params().Width, set.Width);
  EXPECT_EQ(l.io.Params().SamplesPerPixel, 3);
  ASSERT_EQ(l.target.GetWidth(), set.Width);
  ASSERT_EQ(l.target.GetHeight(), set.Height);
  ASSERT_EQ(l.target.GetPixelFormat(), ie24RGB);
  ASSERT_TRUE(l.target.HasAlphaChannel());
  TIEBitmap* alpha = l.target.GetAlphaChannel();
  EXPECT_FALSE(alpha->Full()) << "the bottom right corner is not drawn";
  int inside = 0, outside = 0;
  for (int y = 0; y < set.Height; ++y) {
    for (int x = 0; x < set.Width; ++x) {
      if (const pelutest::MetafileRect* r = set.Inside(x, y, 2)) {
        ASSERT_EQ(l.target.GetPixel24(x, y), Triple(r->Rgb)) << x << "," << y;
        ASSERT_EQ(alpha->GetPixel8(x, y), 255) << x << "," << y;
        ++inside;
      } else if (set.Outside(x, y, 2)) {
        ASSERT_EQ(l.target.GetPixel24(x, y), Triple(0x996633)) << x << "," << y;
        ASSERT_EQ(alpha->GetPixel8(x, y), 0) << x << "," << y;
        ++outside;
      }
    }
  }
  EXPECT_GT(inside, 50000);
  EXPECT_GT(outside, 8000);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MetafileImportKinds,
                         ::testing::Values(KindCase{"placeable.wmf", fiWMF}, KindCase{"picture.emf", fiEMF}));

TEST(MetafileImport, SizesFromTheSignsOfWidthAndHeight) {
  const auto& set = pelutest::Metafiles();
  struct Case {
    int32_t width, height, expectW, expectH;
  };
  const Case cases[] = {
      {100, -1, 100, 50}, {-1, 100, 200, 100}, {50, 60, 50, 60}, {-5, -7, 400, 200}, {1, -1, 1, 0},
  };
  for (const Case& c : cases) {
    Loader l;
    l.io.LoadFromFileMetafile(set.File("placeable.wmf"), c.width, c.height, false);
    EXPECT_EQ(l.finishes, 1);
    if (c.expectH == 0) {
      EXPECT_TRUE(l.io.Aborting()) << "a side of 0 pixels";
      EXPECT_EQ(l.target.GetWidth(), 0) << "the target stays";
      continue;
    }
    ASSERT_FALSE(l.io.Aborting()) << c.width << " x " << c.height;
    EXPECT_EQ(l.target.GetWidth(), c.expectW) << c.width << " x " << c.height;
    EXPECT_EQ(l.target.GetHeight(), c.expectH) << c.width << " x " << c.height;
    EXPECT_FALSE(l.target.HasAlphaChannel());
    // The top-left rectangle, stretched with the picture.
    EXPECT_EQ(l.target.GetPixel24(c.expectW / 4, c.expectH / 4), Triple(0xFF0000));
  }
}

TEST(MetafileImport, ZeroSizesDoNothingAndImportDoesNotFinish) {
  const auto& set = pelutest::Metafiles();
  TMetafile metafile;
  metafile.LoadFromFile(set.File("picture.emf"));
  Loader l;
  l.target.Allocate(3, 2, ie8g);
  l.io.ImportMetafile(&metafile, 0, 100, true);
  EXPECT_FALSE(l.io.Aborting());
  EXPECT_EQ(l.target.GetWidth(), 3);
  l.io.ImportMetafile(&metafile, 100, 0, true);
  EXPECT_EQ(l.target.GetWidth(), 3);
  l.io.ImportMetafile(&metafile, 40, -1, true);
  EXPECT_FALSE(l.io.Aborting());
  EXPECT_EQ(l.target.GetWidth(), 40);
  EXPECT_EQ(l.target.GetHeight(), 20);
  EXPECT_EQ(metafile.Width(), 40) << "the metafile takes the size it is drawn at";
  EXPECT_EQ(l.io.Params().FileType, fiEMF);
  EXPECT_TRUE(l.io.Params().FileName.empty());
  EXPECT_EQ(l.finishes, 0);
}

TEST(MetafileImport, LargerThanTheLimitIsScaledToItOnTheLongerSide) {
  Loader l;
  l.io.LoadFromFileMetafile(pelutest::Metafiles().File("big.wmf"), -1, -1, false);
  ASSERT_FALSE(l.io.Aborting());
  EXPECT_EQ(l.target.GetWidth(), 8000);
  EXPECT_EQ(l.target.GetHeight(), 2000);
  EXPECT_EQ(l.target.GetPixel24(1000, 1000), Triple(0xFF0000));
  EXPECT_EQ(l.target.GetPixel24(6000, 1000), Triple(0x996633));

  const int32_t saved = MetafileMaxSize;
  MetafileMaxSize = 300;
  Loader small;
  small.io.LoadFromFileMetafile(pelutest::Metafiles().File("placeable.wmf"), -1, -1, true);
  MetafileMaxSize = saved;
  EXPECT_EQ(small.target.GetWidth(), 300);
  EXPECT_EQ(small.target.GetHeight(), 150);
}

TEST(MetafileImport, BrokenAndMissingFiles) {
  const auto& set = pelutest::Metafiles();
  Loader l;
  l.target.Allocate(3, 2, ie8g);
  l.io.LoadFromFileMetafile(set.File("bad_sig.emf"), -1, -1, true);
  EXPECT_TRUE(l.io.Aborting());
  EXPECT_EQ(l.io.LastError(), "Metafile is not valid");
  EXPECT_EQ(l.finishes, 1);
  EXPECT_EQ(l.target.GetWidth(), 3);
  EXPECT_EQ(l.target.GetPixelFormat(), ie8g);

  pelutest::TempDir dir;
  EXPECT_THROW(l.io.LoadFromFileMetafile(dir.file("none.wmf"), -1, -1, true), EFOpenError);
  EXPECT_TRUE(l.io.Aborting());
  EXPECT_EQ(l.finishes, 2);
  // By format id, as the content probe would choose it.
  Loader byId;
  byId.io.LoadFromFileFormat(set.File("plain.wmf"), fiWMF);
  EXPECT_FALSE(byId.io.Aborting());
  EXPECT_EQ(byId.io.Params().FileType, fiWMF);
  EXPECT_GT(byId.target.GetWidth(), 0);
}

}  // namespace
