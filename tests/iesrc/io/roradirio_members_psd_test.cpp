// The PSD members over real files of other projects: loaded by name and, found by probing, from
// a stream, they equal ImageMagick's reading of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "iesrc/io/roradirio.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Rgba(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = b.GetPixel24(x, y);
      out.insert(out.end(), {c.r, c.g, c.b, b.HasAlphaChannel() ? b.GetAlphaChannel()->GetPixel8(x, y) : uint8_t{255}});
    }
  return out;
}

TEST(PSDMembers, RealFilesLoadAsImageMagickShowsThem) {
  PELU_REQUIRE_FIXTURES();
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  // 32-bit floats, a multichannel picture and a merged image whose transparency a tagged block
  // tells of.
  for (const char* name : {"4x4_32bit_rgb.psd", "4x4_16bit_multichannel.psd", "transparentbg.psd"}) {
    SCOPED_TRACE(name);
    const std::string file = pelutest::FixtureFile(std::string("real-files/psd/") + name);
    std::string log;
    // The colours as the file holds them, not un-blended from white where transparent.
    ASSERT_EQ(pelutest::RunCommand("convert -define psd:alpha-unblend=off '" + file + "[0]' -depth 8 rgba:'" +
                                   dir.file("im.rgba") + "'", &log), 0) << log;
    const std::vector<uint8_t> want = ReadAll(dir.file("im.rgba"));
    for (bool byStream : {false, true}) {
      SCOPED_TRACE(byStream ? "stream" : "file");
      TRoradIrIO io(nullptr);
      if (byStream) {
        TFileStream s(file, fmOpenRead);
        io.LoadFromStream(&s);
      } else {
        io.LoadFromFile(file);
      }
      ASSERT_FALSE(io.Aborting());
      EXPECT_EQ(io.Params().FileType, 24);
      const std::vector<uint8_t> got = Rgba(*io.IEBitmap());
      ASSERT_EQ(got.size(), want.size());
      int worst = 0;
      for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
      EXPECT_LE(worst, 1);
    }
  }
}

}  // namespace
