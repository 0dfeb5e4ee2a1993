// Real TIFF files from other projects' test trees, loaded through the component and compared
// with the reference decoders' reading of the same file, made at test time: libtiff's RGBA reading
// (tiff2rgba) where it takes the page, ImageMagick's where libtiff refuses it (10-bit samples, a
// 16-bit palette). Both scale samples with their own rounding: one level apart at most. Pillow and
// ImageMagick read the pages below through libtiff too, and agree with tiff2rgba on them.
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
    // tiff2rgba keeps a fill order 2 tag, which Pillow does not follow: tiffcp writes it away.
    const std::string rgba = scratch.File("rgba.tif");
    if (!pelutest::RunTool("tiff2rgba -c none " + Quote(file) + " " + Quote(rgba) + " && tiffcp -f msb2lsb " +
                           Quote(rgba) + " " + Quote(source))) {
      return {};
    }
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
  PELU_REQUIRE_TOOL("tiffcp");
  PELU_REQUIRE_TOOL("convert");
  const Case cases[] = {
      {"dscf0013.tif", true, false, "a camera's YCbCr page, 2 x 1 subsampled"},
      {"quad-lzw.tif", true, false, "LZW codes of the first writers"},
      {"minisblack-2c-8b-alpha.tiff", true, true, "planar grey with associated alpha"},
      {"flower-rgb-contig-10.tif", false, false, "10-bit RGB"},
      {"flower-palette-16.tif", false, false, "a 16-bit palette"},
      {"pil168.tif", true, false, "JPEG strips whose stream says YCbCr on a page marked RGB (an image editor's)"},
      {"grey16-fillorder2.tif", true, false, "16-bit grey in fill order 2"},
      {"off_luv24.tif", true, false, "LogLuv in 24 bits"},
      {"zackthecat.tif", true, false, "old-style JPEG tiles of entropy-coded data, the tables in tags"},
      // libtiff decodes each strip over the one before: pixels a row leaves unset keep that strip's.
      {"text.tif", true, false, "ThunderScan rows whose runs reach the row's end; the last rows cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    const std::string file = pelutest::FixtureFile(std::string("real-files/tif/") + c.file);
    int w = 0, h = 0;
    const std::vector<uint8_t> ref = Reference(file, c.libtiff, w, h);
    // Each file on its own: one refused does not hide how the others read.
    if (ref.size() != static_cast<size_t>(w) * h * 4) {
      ADD_FAILURE() << "no reference";
      continue;
    }
    TRoradIrIO io(nullptr);
    io.LoadFromFile(file);
    if (io.Aborting()) {
      ADD_FAILURE() << "refused: " << io.LastError();
      continue;
    }
    TIEBitmap* b = io.IEBitmap();
    if (b->Width() != w || b->Height() != h) {
      ADD_FAILURE() << b->Width() << " x " << b->Height() << ", want " << w << " x " << h;
      continue;
    }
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
    EXPECT_LE(worst, 1) << wrong << " samples more than one level off";
  }
}

}  // namespace
