// The PSD members over real files of other projects: loaded by name and, found by probing, from
// a stream, they equal ImageMagick's reading of the same files. The one layer's transparency
// goes to the picture at the layer's place, wherever the file puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../codecs/PsdTools.h"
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
    // The colours taken back from the white that the transparent merged image was flattened onto.
    ASSERT_EQ(pelutest::RunCommand("convert '" + file + "[0]' -depth 8 rgba:'" +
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

// A grey picture of 2 x 2 whose one layer, of 2 x 2 at (top, left), has transparency 10, 20, 30, 40.
std::string OneLayerPSD(int32_t top, int32_t left) {
  std::vector<uint8_t> info;
  psdtest::PutBE(info, 1, 2);
  for (int64_t v : {int64_t{top}, int64_t{left}, int64_t{top} + 2, int64_t{left} + 2})
    psdtest::PutBE(info, static_cast<uint32_t>(v), 4);
  psdtest::PutBE(info, 2, 2);
  for (int id : {-1, 0}) {
    psdtest::PutBE(info, static_cast<uint16_t>(id), 2);
    psdtest::PutBE(info, 6, 4);
  }
  for (char ch : std::string("8BIMnorm")) info.push_back(static_cast<uint8_t>(ch));
  info.insert(info.end(), {255, 0, 0, 0});
  psdtest::PutBE(info, 12, 4);
  psdtest::PutBE(info, 0, 8);
  info.insert(info.end(), {2, 'L', '0', 0});
  info.insert(info.end(), {0, 0, 10, 20, 30, 40, 0, 0, 1, 2, 3, 4});
  const auto file = psdtest::BuildPSD(psdtest::TLayout{1, 8, 1, 2, 2, 0, psdtest::TAlphaWord::None, {}, info, {}});
  return std::string(file.begin(), file.end());
}

TEST(PSDMembers, TheLayersTransparencyGoesToItsPlaceWhereverTheFilePutsIt) {
  const struct {
    int32_t top, left;
    std::vector<uint8_t> alpha;
  } cases[] = {{0, 0, {10, 20, 30, 40}},
               {1, -1, {0, 0, 20, 0}},
               {INT32_MIN, INT32_MIN, {0, 0, 0, 0}},
               {INT32_MAX - 2, INT32_MAX - 2, {0, 0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + " " + std::to_string(c.left));
    TStringStream s(OneLayerPSD(c.top, c.left));
    TRoradIrIO io(nullptr);
    io.LoadFromStream(&s);
    ASSERT_FALSE(io.Aborting());
    TIEBitmap* b = io.IEBitmap();
    ASSERT_TRUE(b->HasAlphaChannel());
    std::vector<uint8_t> alpha;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) alpha.push_back(b->GetAlphaChannel()->GetPixel8(x, y));
    EXPECT_EQ(alpha, c.alpha);
  }
}

}  // namespace
