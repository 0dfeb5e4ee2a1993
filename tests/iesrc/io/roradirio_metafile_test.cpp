// Metafile import: both WMF forms and EMF found by content and loaded by name with their
// rectangles, the background and the keyed alpha; sizes from the signs of width and height and
// the size limit; broken and missing files; real files drawn as an independent renderer draws
// them.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "../../platform/graphics/MetafileBuilder.h"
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

// ImageMagick with its WMF coder (libwmf, a package of its own), under any of its names; empty
// when there is none.
std::string ImageMagickReadingWmf() {
  for (const char* name : {"magick", "convert-im6.q16", "convert"}) {
    const std::string tool = pelutest::FindTool(name);
    if (tool.empty()) continue;
    std::string formats;
    pelutest::RunCommand("'" + tool + "' -list format 2>/dev/null", &formats);
    if (QString::fromStdString(formats).contains(QRegularExpression(QStringLiteral("(^|\\n) *WMF\\*? +WMF +r")))) {
      return tool;
    }
  }
  return {};
}

uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// Inkscape fills a shape drawn with a hollow brush of the file's own (CREATEBRUSHINDIRECT of
// style BS_NULL) with the brush selected before it, where GDI fills nothing; the stock hollow
// brush it leaves bare. So it reads a copy, written to `copy`, that selects the stock one
// wherever the file selects one of its own; all else is the file's bytes.
void HollowBrushesMadeStock(const std::string& file, const std::string& copy) {
  std::ifstream in(file, std::ios::binary);
  std::string emf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr uint32_t kSelectObject = 37, kDeleteObject = 40, kCreateBrushIndirect = 39, kEof = 14;
  constexpr uint32_t kNullBrush = 0x80000005;
  // The records that make an object in the slot their first field names.
  constexpr uint32_t kMakers[] = {38, 39, 49, 82, 93, 94, 95, 99, 122};
  std::map<uint32_t, bool> hollow;
  for (size_t at = emf.size() >= 8 ? Get32(emf, 4) : emf.size(); at + 12 <= emf.size();) {
    const uint32_t type = Get32(emf, at), size = Get32(emf, at + 4);
    if (size < 8 || size % 4 != 0 || size > emf.size() - at || type == kEof) break;
    const uint32_t slot = Get32(emf, at + 8);
    if (std::find(std::begin(kMakers), std::end(kMakers), type) != std::end(kMakers)) {
      hollow[slot] = type == kCreateBrushIndirect && size >= 16 && Get32(emf, at + 12) == 1;
    } else if (type == kDeleteObject) {
      hollow.erase(slot);
    } else if (type == kSelectObject && hollow[slot]) {
      for (int i = 0; i < 4; ++i) emf[at + 8 + i] = static_cast<char>(kNullBrush >> (8 * i));
    }
    at += size;
  }
  std::ofstream(copy, std::ios::binary) << emf;
}

// The command that draws `file` at `density` on white into the PNG `out`: ImageMagick for WMF,
// Inkscape for EMF (ImageMagick reads EMF only on Windows), which reads a copy beside `out`;
// empty when the tool is not here.
std::string ReferenceCommand(const std::string& file, int density, const std::string& out) {
  const std::string dpi = std::to_string(density);
  if (file.ends_with(".wmf")) {
    const std::string magick = ImageMagickReadingWmf();
    if (magick.empty()) return {};
    return "MAGICK_THREAD_LIMIT=1 '" + magick + "' -density " + dpi + " '" + file + "' -background white -flatten '" +
           out + "'";
  }
  if (pelutest::FindTool("inkscape").empty()) return {};
  const std::string copy = out + ".emf";
  HollowBrushesMadeStock(file, copy);
  return "inkscape --export-type=png --export-dpi=" + dpi +
         " --export-background=white --export-background-opacity=1 --export-filename='" + out + "' '" + copy +
         "' >/dev/null 2>&1";
}

// What a colour is to an eye that looks at shapes, not at edges: white, black, grey or one of six
// hues.
enum ColourClass { kWhite, kBlack, kGrey, kRed, kYellow, kGreen, kCyan, kBlue, kMagenta, kClasses };

ColourClass ClassOf(QRgb c) {
  const int r = qRed(c), g = qGreen(c), b = qBlue(c);
  const int high = std::max({r, g, b}), low = std::min({r, g, b}), chroma = high - low;
  if (chroma < 64) return high >= 192 ? kWhite : high < 80 ? kBlack : kGrey;
  double hue = high == r   ? 60.0 * (g - b) / chroma
               : high == g ? 120 + 60.0 * (b - r) / chroma
                           : 240 + 60.0 * (r - g) / chroma;
  if (hue < 0) hue += 360;
  return static_cast<ColourClass>(kRed + static_cast<int>((hue + 30) / 60) % 6);
}

// The part of the picture that is not white, stretched to 128 x 128; null when all is white.
// The renderers frame a placeable metafile differently (libwmf fits what is drawn to the
// picture, GDI the metafile's window), so each is compared within its own drawing.
QImage Drawing(const QImage& image) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (ClassOf(image.pixel(x, y)) == kWhite) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return image.copy(left, top, right - left + 1, bottom - top + 1)
      .scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The mean over an 8 x 8 grid of how far the cells' shares of each colour class lie apart (half
// the sum of the differences: 0 the same, 1 nothing in common). Anti-aliasing, fonts and thin
// lines move few pixels between classes; an empty picture, shapes filled black instead of red,
// or hatches filled solid move whole cells.
double ClassDistance(const QImage& a, const QImage& b) {
  constexpr int kGrid = 8;
  double sum = 0;
  for (int gy = 0; gy < kGrid; ++gy) {
    for (int gx = 0; gx < kGrid; ++gx) {
      int shares[2][kClasses] = {};
      int n = 0;
      for (int y = gy * a.height() / kGrid; y < (gy + 1) * a.height() / kGrid; ++y) {
        for (int x = gx * a.width() / kGrid; x < (gx + 1) * a.width() / kGrid; ++x, ++n) {
          ++shares[0][ClassOf(a.pixel(x, y))];
          ++shares[1][ClassOf(b.pixel(x, y))];
        }
      }
      int apart = 0;
      for (int c = 0; c < kClasses; ++c) apart += std::abs(shares[0][c] - shares[1][c]);
      sum += n == 0 ? 0 : apart / (2.0 * n);
    }
  }
  return sum / (kGrid * kGrid);
}

QImage Image(TIEBitmap& bitmap) {
  QImage image(bitmap.GetWidth(), bitmap.GetHeight(), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const TIEColorTriple p = bitmap.GetPixel24(x, y);
      image.setPixel(x, y, qRgb(p.r, p.g, p.b));
    }
  }
  return image;
}

struct ReferenceCase {
  const char* file;
  int density;  // of the reference's drawing; ImageMagick takes half a minute for cell.wmf at 48
};

class MetafileImportReference : public ::testing::TestWithParam<ReferenceCase> {};

// Loaded by name through the I/O component at the size the reference drew. The files drawn as
// their reference draws them lie 0.02 to 0.09 apart; fjftest.wmf drawn empty was 0.55 apart,
// sample.wmf's skier filled black 0.17, test-007.emf with its null-pen shapes outlined 0.17
// (without their text, Eg.wmf and fulltest.wmf would lie 0.17 and 0.12 apart).
TEST_P(MetafileImportReference, DrawnAsTheReferenceDrawsIt) {
  PELU_REQUIRE_FIXTURES();
  const std::string file = pelutest::FixtureFile(GetParam().file);
  Loader l;
  TIEBitmap& target = l.target;
  TRoradIrIO& io = l.io;
  io.SetBackground(0xFFFFFF);
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting()) << GetParam().file << ": " << io.LastError();
  ASSERT_FALSE(Drawing(Image(target)).isNull()) << GetParam().file << " is drawn empty";

  pelutest::TempDir dir;
  const std::string command = ReferenceCommand(file, GetParam().density, dir.file("reference.png"));
  if (command.empty()) GTEST_SKIP() << "no reference renderer here reads " << GetParam().file;
  ASSERT_EQ(pelutest::RunCommand(command), 0) << command;
  const QImage reference =
      QImage(QString::fromStdString(dir.file("reference.png"))).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(reference.isNull());

  io.LoadFromFileMetafile(file, reference.width(), reference.height(), false);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  ASSERT_EQ(target.GetWidth(), reference.width());
  ASSERT_EQ(target.GetHeight(), reference.height());
  const QImage drawn = Drawing(Image(target)), expected = Drawing(reference);
  ASSERT_FALSE(expected.isNull()) << "the reference draws nothing";
  ASSERT_FALSE(drawn.isNull()) << GetParam().file << " is drawn empty";
  EXPECT_LE(ClassDistance(drawn, expected), 0.12) << GetParam().file;
}

// A hollow brush of the file's own, selected after a filled one, fills nothing: in our drawing
// and in the reference's the files above are held to (Inkscape, given the file itself, filled
// test-007.emf's closing frame black over the whole picture).
TEST(MetafileImportReference, AHollowBrushFillsNothingInEitherDrawing) {
  pelutest::TempDir dir;
  const std::string file = dir.file("hollow.emf");
  constexpr int kBlackBrush = 0x80000004, kBsNull = 1;
  std::ofstream(file, std::ios::binary) << pelutest::EmfBuilder()
                                               .Rec(38, {2, 0, 1, 0, 0})  // a black pen
                                               .Rec(37, {2})
                                               .Rec(37, {kBlackBrush})
                                               .Rec(43, {10, 10, 90, 90})
                                               .Rec(39, {1, kBsNull, 0x0000FF, 0})
                                               .Rec(37, {1})
                                               .Rec(43, {110, 10, 190, 90})
                                               .File(200, 100);
  const auto check = [](const QImage& image, const char* who) {
    SCOPED_TRACE(who);
    ASSERT_GE(image.width(), 190);
    ASSERT_GE(image.height(), 90);
    EXPECT_EQ(ClassOf(image.pixel(50, 50)), kBlack) << "the stock black brush fills";
    EXPECT_EQ(ClassOf(image.pixel(150, 50)), kWhite) << "the hollow brush leaves the inside bare";
    EXPECT_NE(ClassOf(image.pixel(110, 50)), kWhite) << "the pen draws the outline";
  };
  Loader l;
  l.io.SetBackground(0xFFFFFF);
  l.io.LoadFromFile(file);
  ASSERT_FALSE(l.io.Aborting()) << l.io.LastError();
  check(Image(l.target), "ours");

  const std::string command = ReferenceCommand(file, 96, dir.file("reference.png"));
  if (command.empty()) GTEST_SKIP() << "no reference renderer here reads EMF";
  ASSERT_EQ(pelutest::RunCommand(command), 0) << command;
  check(QImage(QString::fromStdString(dir.file("reference.png"))).convertToFormat(QImage::Format_RGB32),
        "the reference");
}

INSTANTIATE_TEST_SUITE_P(RealFiles, MetafileImportReference,
                         ::testing::Values(ReferenceCase{"real-files/wmf/Eg.wmf", 48},
                                           ReferenceCase{"real-files/wmf/cell.wmf", 24},
                                           ReferenceCase{"real-files/wmf/fjftest.wmf", 48},
                                           ReferenceCase{"real-files/wmf/fulltest.wmf", 48},
                                           ReferenceCase{"real-files/wmf/sample.wmf", 48},
                                           ReferenceCase{"real-files/emf/test-000.emf", 48},
                                           ReferenceCase{"real-files/emf/test-007.emf", 96},
                                           ReferenceCase{"real-files/emf/EA-test-file-001.emf", 48}));

}  // namespace
