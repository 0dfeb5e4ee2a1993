// Metafiles in a program without a GUI application (this suite's main makes none): a command-line
// or server program that opens a picture gets it, drawn without its text (fonts need the GUI
// application), or a clear error; it is never ended. Real WMF and EMF files, by name and from a
// stream, through the I/O component and the picture itself; and each drawn as an independent
// renderer draws it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdlib>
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
    EXPECT_EQ(again.Position(), static_cast<int64_t>(bytes.size())) << name;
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

// The command that draws `file` at `density` on white into the PNG `out`: ImageMagick for WMF,
// Inkscape for EMF (ImageMagick reads EMF only on Windows); empty when the tool is not here.
std::string ReferenceCommand(const std::string& file, int density, const std::string& out) {
  const std::string dpi = std::to_string(density);
  if (file.ends_with(".wmf")) {
    const std::string magick = ImageMagickReadingWmf();
    if (magick.empty()) return {};
    return "MAGICK_THREAD_LIMIT=1 '" + magick + "' -density " + dpi + " '" + file + "' -background white -flatten '" +
           out + "'";
  }
  if (pelutest::FindTool("inkscape").empty()) return {};
  return "inkscape --export-type=png --export-dpi=" + dpi +
         " --export-background=white --export-background-opacity=1 --export-filename='" + out + "' '" + file +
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

class MetafileHeadlessReference : public ::testing::TestWithParam<ReferenceCase> {};

// Loaded by name through the I/O component at the size the reference drew, without text (the
// reference's text is small but for fulltest.wmf's title). The files drawn as their reference
// draws them lie 0.02 to 0.09 apart; fjftest.wmf drawn empty was 0.55 apart, sample.wmf's skier
// filled black 0.17.
TEST_P(MetafileHeadlessReference, DrawnAsTheReferenceDrawsIt) {
  PELU_REQUIRE_FIXTURES();
  const std::string file = pelutest::FixtureFile(GetParam().file);
  TIEBitmap target;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&target);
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

INSTANTIATE_TEST_SUITE_P(RealFiles, MetafileHeadlessReference,
                         ::testing::Values(ReferenceCase{"real-files/wmf/Eg.wmf", 48},
                                           ReferenceCase{"real-files/wmf/cell.wmf", 24},
                                           ReferenceCase{"real-files/wmf/fjftest.wmf", 48},
                                           ReferenceCase{"real-files/wmf/fulltest.wmf", 48},
                                           ReferenceCase{"real-files/wmf/sample.wmf", 48},
                                           ReferenceCase{"real-files/emf/test-000.emf", 48},
                                           ReferenceCase{"real-files/emf/test-007.emf", 96},
                                           ReferenceCase{"real-files/emf/EA-test-file-001.emf", 48}));

}  // namespace
