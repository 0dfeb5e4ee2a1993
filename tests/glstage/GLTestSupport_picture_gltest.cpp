// The picture check of GLTestSupport.h, and the tests that it reports what it should.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "GLTestSupport.h"
#include "TestSupport.h"

namespace gltest {
namespace {

// Checks rendered pictures against expected ones, and tests that check. ReadFramebuffer copies a
// rectangle of the current framebuffer into a top-down QImage. ComparePictures measures the
// largest and the mean difference per byte over all four channels. PicturesMatch checks the size
// first and then both thresholds. On a failure it writes both pictures as PNG files to the folder
// named by PELU_TEST_OUTPUT_DIR, else TMPDIR, else /tmp, where an empty variable counts as unset.
// File names come from the running test's name and a counter shared by the whole process, so each
// failed check gets its own pair of files.
std::filesystem::path OutputFolder() {
  for (const char* name : {"PELU_TEST_OUTPUT_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

// "Suite.Test" with characters that file names dislike replaced, plus a counter for several
// checks in one test.
std::string PictureFileStem() {
  // Static, so the number grows with every failed check in the process, not per test: two failures
  // in one run give -1 and -2.
  static int counter = 0;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no TestInfo, and the stem falls back to "picture".
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "picture";
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  return "pelu-" + name + "-" + std::to_string(++counter);
}

}  // namespace

QImage ReadFramebuffer(int x, int y, int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  // Format_RGBA8888 rows are width * 4 bytes, always a multiple of 4, so with pack alignment 4
  // OpenGL writes the rows without padding, matching QImage's 32-bit aligned scan lines.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  // OpenGL hands the bottom row first.
  return image.mirrored();
}

PictureDifference ComparePictures(const QImage& actual, const QImage& expected) {
  // Both pictures are brought to one byte layout so that bytes compare channel to channel; the
  // loop walks e by a's size, so the sizes must already agree, as PicturesMatch makes sure.
  const QImage a = actual.convertToFormat(QImage::Format_RGBA8888);
  const QImage e = expected.convertToFormat(QImage::Format_RGBA8888);
  PictureDifference d;
  int64_t sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* pa = a.constScanLine(y);
    const uchar* pe = e.constScanLine(y);
    for (int i = 0; i < a.width() * 4; ++i) {
      const int delta = std::abs(int{pa[i]} - int{pe[i]});
      d.Max = std::max(d.Max, delta);
      sum += delta;
    }
  }
  // Alpha counts as a channel: a 4 x 4 picture has 64 channels, and one byte off by 3 gives Max 3
  // and Mean 3/64 = 0.046875. The guard keeps a zero-sized picture from dividing by zero.
  const int64_t channels = int64_t{a.width()} * a.height() * 4;
  d.Mean = channels > 0 ? static_cast<double>(sum) / static_cast<double>(channels) : 0;
  return d;
}

::testing::AssertionResult PicturesMatch(const QImage& actual, const QImage& expected, int maxThreshold,
                                         double meanThreshold) {
  std::string problem;
  // Differently sized pictures fail whatever the thresholds, before any byte is compared.
  if (actual.size() != expected.size()) {
    problem = "size " + std::to_string(actual.width()) + " x " + std::to_string(actual.height()) + ", expected " +
              std::to_string(expected.width()) + " x " + std::to_string(expected.height());
  } else {
    const PictureDifference d = ComparePictures(actual, expected);
    // Both bounds are inclusive: a Max equal to maxThreshold still passes.
    if (d.Max <= maxThreshold && d.Mean <= meanThreshold) return ::testing::AssertionSuccess();
    problem = "max difference " + std::to_string(d.Max) + " (threshold " + std::to_string(maxThreshold) +
              "), mean " + std::to_string(d.Mean) + " (threshold " + std::to_string(meanThreshold) + ")";
  }
  const std::filesystem::path stem = OutputFolder() / PictureFileStem();
  const std::string actualPath = stem.string() + "-actual.png";
  const std::string expectedPath = stem.string() + "-expected.png";
  // The && skips saving the expected picture when the actual one could not be saved; either way
  // the outcome goes into the message instead of ending the test.
  const bool saved = actual.save(QString::fromStdString(actualPath), "PNG") &&
                     expected.save(QString::fromStdString(expectedPath), "PNG");
  return ::testing::AssertionFailure() << "pictures differ: " << problem << "; "
                                       << (saved ? "saved " : "could not save ") << actualPath << " and "
                                       << expectedPath;
}

namespace {

QImage Filled(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGBA8888);
  image.fill(color);
  return image;
}

TEST(PictureCheck, ThresholdsBoundTheLargestAndTheMeanChannelDifference) {
  const QImage expected = Filled(4, 4, QColor(10, 20, 30, 255));
  QImage actual = expected;
  actual.setPixelColor(1, 2, QColor(13, 20, 30, 255));  // one byte of 64 off by 3: mean 3/64
  struct Case {
    int max;
    double mean;
    bool match;
  };
  // With the one byte off by 3 (mean 0.046875): 3 / 0.05 passes, max 2 fails on the largest
  // difference, and mean 0.04 fails on the mean.
  for (const Case& c : {Case{3, 0.05, true}, Case{2, 1.0, false}, Case{3, 0.04, false}}) {
    SCOPED_TRACE(std::to_string(c.max) + " / " + std::to_string(c.mean));
    EXPECT_EQ(static_cast<bool>(PicturesMatch(actual, expected, c.max, c.mean)), c.match);
  }
  EXPECT_TRUE(PicturesMatch(expected, expected, 0, 0));
  // Not even the widest thresholds let a 4 x 3 picture match a 4 x 4 one.
  EXPECT_FALSE(PicturesMatch(Filled(4, 3, Qt::black), Filled(4, 4, Qt::black), 255, 255));
}

TEST(PictureCheck, AFailureSavesBothPictures) {
  pelutest::TempDir dir;
  const char* before = std::getenv("PELU_TEST_OUTPUT_DIR");
  // Copied, because the pointer from getenv may be invalidated by the setenv below.
  const std::string saved = before ? before : "";
  setenv("PELU_TEST_OUTPUT_DIR", dir.path().c_str(), 1);
  const ::testing::AssertionResult result =
      PicturesMatch(Filled(2, 2, Qt::red), Filled(2, 2, Qt::blue), 0, 0);
  // Restored before ASSERT_FALSE, so an early return cannot leave the variable naming the removed
  // temporary folder.
  if (before) setenv("PELU_TEST_OUTPUT_DIR", saved.c_str(), 1); else unsetenv("PELU_TEST_OUTPUT_DIR");
  ASSERT_FALSE(result);
  int found = 0;
  // The folder is fresh, so every file found was written by this failure; the count of 2 rules out
  // extra files.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const QImage picture(QString::fromStdString(entry.path().string()));
    ASSERT_FALSE(picture.isNull()) << entry.path();
    const bool isActual = entry.path().string().ends_with("-actual.png");
    // Only the -actual file has to be red; any other file here is taken as the -expected one.
    EXPECT_EQ(picture.pixelColor(0, 0), isActual ? QColor(Qt::red) : QColor(Qt::blue));
    EXPECT_NE(std::string(result.message()).find(entry.path().string()), std::string::npos);
    ++found;
  }
  EXPECT_EQ(found, 2);
}

}  // namespace
}  // namespace gltest
