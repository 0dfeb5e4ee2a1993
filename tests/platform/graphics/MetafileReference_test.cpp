// Real metafiles drawn as independent renderers draw them: WMF against ImageMagick's, EMF against
// Inkscape's, each computed at test time on white at a quarter of 96 DPI (ImageMagick takes
// minutes for cell.wmf at full size).
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "platform/graphics/Metafile.h"

namespace {

struct Reference {
  const char* file;
  const char* tool;
};

// The reference's command for `file` into the PNG `out`, or empty when the tool cannot read it.
std::string ReferenceCommand(const Reference& r, const std::string& file, const std::string& out) {
  if (std::string(r.tool) == "convert") {
    // ImageMagick reads WMF only with its WMF coder, a package of its own.
    std::string formats;
    pelutest::RunCommand("convert -list format 2>/dev/null | grep -E '^ *WMF\\*? +WMF +r'", &formats);
    if (formats.empty()) return {};
    return "MAGICK_THREAD_LIMIT=1 convert -density 24 '" + file + "' -background white -flatten '" + out + "'";
  }
  if (pelutest::FindTool("inkscape").empty()) return {};
  return "inkscape --export-type=png --export-dpi=24 --export-background=white --export-background-opacity=1 "
         "--export-filename='" + out + "' '" + file + "' >/dev/null 2>&1";
}

class MetafileReference : public ::testing::TestWithParam<Reference> {};

// Both pictures reduced to an 8 x 8 grid of mean grey levels, which must be 8 levels apart at
// most on average and 32 in any cell. The renderers draw text in fonts of their own, and they
// antialias where we keep GDI's whole pixels (a thin line at a quarter of its size may vanish),
// so single pixels differ; the grid holds them to the same layout, scale and colours. Eg.wmf
// with its colours named by the nearest SVG name and EA-test-file-001.emf drawn at one point
// were 11.5 and 12.7 levels apart on average.
TEST_P(MetafileReference, DrawnAsTheReferenceDrawsIt) {
  PELU_REQUIRE_FIXTURES();
  const std::string file = pelutest::FixtureFile(GetParam().file);
  pelutest::TempDir dir;
  const std::string command = ReferenceCommand(GetParam(), file, dir.file("reference.png"));
  if (command.empty()) GTEST_SKIP() << GetParam().tool << " cannot read " << GetParam().file;
  ASSERT_EQ(pelutest::RunCommand(command), 0) << command;
  const QImage reference = QImage(QString::fromStdString(dir.file("reference.png"))).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(reference.isNull());

  TMetafile metafile;
  metafile.LoadFromFile(file);
  // A quarter of our size, give or take the rounding of either side (ImageMagick rounds the
  // placeable box's pixels up, we to the nearest).
  EXPECT_NEAR(metafile.Width(), 4 * reference.width(), 4);
  EXPECT_NEAR(metafile.Height(), 4 * reference.height(), 4);
  TBitmap bitmap(reference.width(), reference.height(), pf24bit);
  bitmap.Canvas()->Brush()->SetColor(0xFFFFFF);
  bitmap.Canvas()->FillRect(Rect(0, 0, bitmap.Width(), bitmap.Height()));
  bitmap.Canvas()->StretchDraw(Rect(0, 0, bitmap.Width(), bitmap.Height()), &metafile);
  const QImage ours = bitmap.ToQImage().convertToFormat(QImage::Format_RGB32);

  constexpr int kGrid = 8;
  const int width = std::min(ours.width(), reference.width()), height = std::min(ours.height(), reference.height());
  double sum = 0, largest = 0;
  for (int gy = 0; gy < kGrid; ++gy) {
    for (int gx = 0; gx < kGrid; ++gx) {
      double a = 0, b = 0;
      int n = 0;
      for (int y = gy * height / kGrid; y < (gy + 1) * height / kGrid; ++y) {
        for (int x = gx * width / kGrid; x < (gx + 1) * width / kGrid; ++x, ++n) {
          a += qGray(ours.pixel(x, y));
          b += qGray(reference.pixel(x, y));
        }
      }
      const double difference = n == 0 ? 0 : std::abs(a - b) / n;
      sum += difference;
      largest = std::max(largest, difference);
    }
  }
  EXPECT_LE(sum / (kGrid * kGrid), 8.0) << GetParam().file;
  EXPECT_LE(largest, 32.0) << GetParam().file;
}

// test-000.emf is not here: libemf2svg places its world-transformed drawing some 10 pixels lower
// and right of where Inkscape does.
INSTANTIATE_TEST_SUITE_P(RealFiles, MetafileReference,
                         ::testing::Values(Reference{"real-files/wmf/Eg.wmf", "convert"},
                                           Reference{"real-files/wmf/cell.wmf", "convert"},
                                           Reference{"real-files/emf/EA-test-file-001.emf", "inkscape"}));

}  // namespace
