// Real TIFF files from other projects' test trees, loaded through the component and compared
// with the reference decoders' reading of the same file, made at test time: libtiff's RGBA reading
// (tiff2rgba) where it takes the page, ImageMagick's where libtiff refuses it (10-bit samples, a
// 16-bit palette). Both scale samples with their own rounding: one level apart at most.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../codecs/StripTools.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"

namespace {

using pelutest::ReadBytes;
using pelutest::TScratch;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The page as 8-bit RGBA, top row first, by libtiff or by ImageMagick; empty when the tool fails.
std::vector<uint8_t> Reference(const std::string& file, bool libtiff, int& w, int& h) {
  TScratch scratch;
  const std::string raw = scratch.File("ref.rgba"), size = scratch.File("size.txt");
  std::string source = file;
  if (libtiff) {
    source = scratch.File("ref.tif");
    if (!pelutest::RunTool("tiff2rgba -c none " + Quote(file) + " " + Quote(source))) return {};
  }
  // Pillow reads libtiff's output (its alpha as libtiff gives it); ImageMagick reads the file.
  const std::string command =
      libtiff ? std::string("'") + PELU_TEST_PYTHON +
                    "' -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGBA'); "
                    "open(sys.argv[2], 'wb').write(im.tobytes()); open(sys.argv[3], 'w').write('%d %d' % im.size)\" " +
                    Quote(source) + " " + Quote(raw) + " " + Quote(size)
              : "convert " + Quote(file + "[0]") + " -depth 8 rgba:" + Quote(raw) + " && identify -format '%w %h' " +
                    Quote(file + "[0]") + " > " + Quote(size);
  if (!pelutest::RunTool(command)) return {};
  const std::vector<uint8_t> text = ReadBytes(size);
  if (std::sscanf(std::string(text.begin(), text.end()).c_str(), "%d %d", &w, &h) != 2) return {};
  return ReadBytes(raw);
}

struct Case {
  const char* file;
  bool libtiff;  // else ImageMagick
  bool alpha;
  const char* what;
};

TEST(TiffRealFiles, EachReadsAsItsReferenceDecoderReadsIt) {
  PELU_REQUIRE_FIXTURES();
  PELU_REQUIRE_TOOL("tiff2rgba");
  PELU_REQUIRE_TOOL("convert");
  const Case cases[] = {
      {"dscf0013.tif", true, false, "a camera's YCbCr page, 2 x 1 subsampled"},
      {"quad-lzw.tif", true, false, "LZW codes of the first writers"},
      {"minisblack-2c-8b-alpha.tiff", true, true, "planar grey with associated alpha"},
      {"flower-rgb-contig-10.tif", false, false, "10-bit RGB"},
      {"flower-palette-16.tif", false, false, "a 16-bit palette"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    const std::string file = pelutest::FixtureFile(std::string("real-files/tif/") + c.file);
    int w = 0, h = 0;
    const std::vector<uint8_t> ref = Reference(file, c.libtiff, w, h);
    ASSERT_EQ(ref.size(), static_cast<size_t>(w) * h * 4);
    TRoradIrIO io(nullptr);
    io.LoadFromFile(file);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    TIEBitmap* b = io.IEBitmap();
    ASSERT_EQ(b->Width(), w);
    ASSERT_EQ(b->Height(), h);
    EXPECT_EQ(b->HasAlphaChannel(), c.alpha);
    int worst = 0, wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const TIEColorTriple p = b->GetPixelAsRGB(x, y);
        const int got[4] = {p.r, p.g, p.b, c.alpha ? b->GetAlphaChannel()->GetPixel8(x, y) : 255};
        const uint8_t* want = ref.data() + (static_cast<size_t>(y) * w + x) * 4;
        for (int k = 0; k < (c.alpha ? 4 : 3); ++k) {
          // A pixel with no coverage has no colour to compare.
          if (k < 3 && c.alpha && want[3] == 0) continue;
          const int d = std::abs(got[k] - want[k]);
          worst = std::max(worst, d);
          if (d > 1 && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << got[k] << " want " << int(want[k]);
        }
      }
    }
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
