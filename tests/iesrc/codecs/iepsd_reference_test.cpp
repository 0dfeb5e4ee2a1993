// The PSD reader against Pillow's and ImageMagick's readings of the same files, made at test
// time: real files of other projects, and files laid out by hand in the variants those carry
// (extra channels that are or are not transparency, 32-bit float samples, multichannel).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "PsdTools.h"
#include "iesrc/codecs/iepsd.h"

namespace {

using psdtest::Read;
using psdtest::TAlphaWord;
using psdtest::TRun;
using psdtest::TLayout;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A reading of a picture: its samples in the order of `map` (grey, rgb, cmyk as ink, lab as the
// file holds it) at 8 or 16 bits (16: big-endian words), and its alpha plane, empty when opaque.
struct TReading {
  std::string map;
  int32_t bits = 8;
  std::vector<uint8_t> samples;
  std::vector<uint8_t> alpha;
};

// Ours, read with the native pixel format.
TReading Ours(TIEBitmap& b) {
  TReading r;
  const TIEPixelFormat f = b.PixelFormat();
  r.bits = f == ie16g || f == ieRGB48 ? 16 : 8;
  r.map = f == ie8g || f == ie16g ? "gray" : f == ieCMYK ? "cmyk" : f == ieCIELab ? "lab" : "rgb";
  const int32_t n = f == ie8g || f == ie16g ? 1 : f == ieCMYK ? 4 : 3;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x) {
      for (int32_t c = 0; c < n; ++c) {
        // ie24RGB and ieRGB48 hold blue, green, red and ieRGB48 and ie16g little-endian words.
        const int32_t k = f == ie24RGB ? 2 - c : c;
        if (r.bits == 16) {
          r.samples.insert(r.samples.end(), {row[(x * n + k) * 2 + 1], row[(x * n + k) * 2]});
        } else {
          const uint8_t v = row[x * n + k];
          r.samples.push_back(f == ieCMYK ? static_cast<uint8_t>(255 - v) : v);
        }
      }
      if (b.HasAlphaChannel()) r.alpha.push_back(b.GetAlphaChannel()->GetPixel8(x, y));
    }
  }
  return r;
}

// ImageMagick's reading of the merged image, the colours as the file holds them, or with
// `unblend` taken back from the white a transparent merged image was flattened onto (which
// ImageMagick does to any file, flattened or not, without clamping).
// Frame 0 is the merged image, the others the layers.
TReading ImageMagick(const pelutest::TempDir& dir, const std::string& file, const std::string& map, int32_t bits,
                     int frame = 0, bool unblend = false) {
  TReading r{map, bits, {}, {}};
  const std::string in = std::string("convert ") + (unblend ? "" : "-define psd:alpha-unblend=off ") + "'" + file + "[" + std::to_string(frame) + "]' ";
  std::string log;
  EXPECT_EQ(pelutest::RunCommand(in + "-format '%A' -write info:'" + dir.file("im.txt") + "' -endian MSB -depth " +
                                 std::to_string(bits) + " " + map + ":'" + dir.file("im.raw") + "'", &log), 0) << log;
  r.samples = pelutest::ReadBytes(dir.file("im.raw"));
  const std::vector<uint8_t> kind = pelutest::ReadBytes(dir.file("im.txt"));
  if (std::string(kind.begin(), kind.end()).rfind("True", 0) == 0) {
    EXPECT_EQ(pelutest::RunCommand(in + "-alpha extract -depth 8 gray:'" + dir.file("im.a") + "'", &log), 0) << log;
    r.alpha = pelutest::ReadBytes(dir.file("im.a"));
  }
  return r;
}

// Pillow's reading (8-bit pictures only): its mode decides the map and whether there is alpha.
const char* kPillow = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1])
if int(sys.argv[3]) > 0:
    im.seek(int(sys.argv[3]))
im.load()
open(sys.argv[2], "wb").write(im.mode.encode() + b"\n" + im.tobytes())
)";

// Frame 0 is the merged image (as opened), the others the layers.
TReading Pillow(const pelutest::TempDir& dir, const std::string& file, int frame = 0) {
  WriteFile(dir.file("pil.py"), std::vector<uint8_t>(kPillow, kPillow + std::strlen(kPillow)));
  std::string log;
  EXPECT_EQ(pelutest::RunCommand("/usr/bin/python3 '" + dir.file("pil.py") + "' '" + file + "' '" +
                                 dir.file("pil.dump") + "' " + std::to_string(frame), &log), 0) << log;
  const std::vector<uint8_t> dump = pelutest::ReadBytes(dir.file("pil.dump"));
  const auto nl = std::find(dump.begin(), dump.end(), '\n');
  const std::string mode(dump.begin(), nl);
  TReading r;
  const bool alpha = mode == "RGBA" || mode == "LA";
  r.map = mode == "L" || mode == "LA" ? "gray" : mode == "CMYK" ? "cmyk" : mode == "LAB" ? "lab" : "rgb";
  const size_t n = mode == "CMYK" || mode == "RGBA" ? 4 : mode == "LA" ? 2 : mode == "L" ? 1 : 3;
  for (auto p = nl + 1; p + static_cast<ptrdiff_t>(n) <= dump.end(); p += static_cast<ptrdiff_t>(n)) {
    r.samples.insert(r.samples.end(), p, p + static_cast<ptrdiff_t>(n - (alpha ? 1 : 0)));
    if (alpha) r.alpha.push_back(p[n - 1]);
  }
  return r;
}

// Equal to one unit of the samples' size.
void ExpectNear(const TReading& ours, const TReading& theirs, bool colours, bool alpha) {
  if (colours) {
    EXPECT_EQ(ours.map, theirs.map);
    ASSERT_EQ(ours.bits, theirs.bits);
    ASSERT_EQ(ours.samples.size(), theirs.samples.size());
    int worst = 0;
    for (size_t i = 0; i < ours.samples.size(); i += ours.bits / 8) {
      const int a = ours.bits == 16 ? (ours.samples[i] << 8) | ours.samples[i + 1] : ours.samples[i];
      const int b = theirs.bits == 16 ? (theirs.samples[i] << 8) | theirs.samples[i + 1] : theirs.samples[i];
      worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 1) << "colour samples differ";
  }
  if (alpha) {
    ASSERT_EQ(ours.alpha.empty(), theirs.alpha.empty()) << "one reading has transparency, the other not";
    ASSERT_EQ(ours.alpha.size(), theirs.alpha.size());
    for (size_t i = 0; i < ours.alpha.size(); ++i) EXPECT_LE(std::abs(ours.alpha[i] - theirs.alpha[i]), 1) << i;
  }
}

TEST(PSDReference, RealFilesReadAsImageMagickShowsThem) {
  PELU_REQUIRE_FIXTURES();
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  // Pillow reads none of them: 32-bit and 16-bit pictures are beyond it.
  const struct {
    const char* file;
    const char* map;
    bool alpha;
  } cases[] = {{"real-files/psd/4x4_32bit_rgb.psd", "rgb", false},
               {"real-files/psd/4x4_16bit_multichannel.psd", "rgb", false},
               {"real-files/psd/transparentbg.psd", "rgb", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = pelutest::FixtureFile(c.file);
    TRun run;
    TIEBitmap b;
    Read(pelutest::ReadBytes(file), b, run);
    ASSERT_FALSE(run.aborting) << run.error;
    const TReading ours = Ours(b);
    ExpectNear(ours, ImageMagick(dir, file, c.map, ours.bits, 0, true), true, true);
    EXPECT_EQ(!ours.alpha.empty(), c.alpha);
  }
}

// Channels past the colours: transparency where the file says the merged image has one; else
// spot colours or saved selections, shown by neither reference, except the fourth channel of an
// RGB picture of exactly four, which Pillow reads as transparency. Each case names the reading
// it follows; where the two differ the comment says why. Pillow finds the PackBits rows of a
// picture with channels past its mode's in the wrong place: it gets raw rows.
TEST(PSDReference, ExtraChannelsAreTransparencyWhereTheReferencesSaySo) {
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  enum Ref { IM, PIL, BOTH };
  const struct {
    TLayout layout;
    Ref ref;
    bool alpha;
  } cases[] = {
      {{4, 8, 7, 7, 3, 0, TAlphaWord::None, {}, {}, {}}, BOTH, false},  // three spot channels
      {{4, 8, 7, 7, 3, 1, TAlphaWord::NegativeCount, {}, {}, {}}, IM, true},  // Pillow ignores the count
      {{4, 16, 5, 7, 3, 0, TAlphaWord::Lr16, {}, {}, {}}, IM, true},
      {{3, 8, 6, 9, 2, 0, TAlphaWord::None, {}, {}, {}}, BOTH, false},
      {{3, 8, 6, 9, 2, 1, TAlphaWord::None, {}, {}, {}}, IM, false},  // Pillow's PackBits rows: its colours only
      {{3, 8, 5, 7, 3, 0, TAlphaWord::Mtrn, {}, {}, {}}, IM, true},  // Pillow: only RGB of four has alpha
      {{3, 8, 4, 7, 3, 0, TAlphaWord::None, {}, {}, {}}, PIL, true},  // ImageMagick: opaque
      {{3, 8, 4, 7, 3, 1, TAlphaWord::NegativeCount, {}, {}, {}}, BOTH, true},
      {{3, 16, 4, 5, 2, 0, TAlphaWord::Mt16, {}, {}, {}}, IM, true},
      {{1, 8, 2, 7, 3, 0, TAlphaWord::None, {}, {}, {}}, BOTH, false},
      {{1, 8, 2, 7, 3, 0, TAlphaWord::NegativeCount, {}, {}, {}}, IM, true},
      {{1, 16, 3, 7, 3, 1, TAlphaWord::None, {}, {}, {}}, IM, false},
      {{8, 8, 2, 7, 3, 0, TAlphaWord::Mtrn, {}, {}, {}}, IM, true},
      {{9, 8, 4, 7, 3, 0, TAlphaWord::None, {}, {}, {}}, PIL, false},  // ImageMagick's Lab samples are not the file's
      {{9, 8, 4, 7, 3, 0, TAlphaWord::NegativeCount, {}, {}, {}}, IM, true},
      // Multichannel: one or two channels as grey (ImageMagick refuses them), three or more as
      // red, green and blue (Pillow shows the first as grey).
      {{7, 8, 1, 7, 3, 0, TAlphaWord::None, {}, {}, {}}, PIL, false},
      {{7, 8, 2, 7, 3, 0, TAlphaWord::None, {}, {}, {}}, PIL, false},
      {{7, 8, 3, 7, 3, 0, TAlphaWord::None, {}, {}, {}}, IM, false},
      {{7, 8, 4, 7, 3, 1, TAlphaWord::None, {}, {}, {}}, IM, false},
      {{7, 16, 3, 7, 3, 0, TAlphaWord::None, {}, {}, {}}, IM, false},
      // 32-bit floats, clamped to 0..1; beyond Pillow.
      {{1, 32, 1, 9, 4, 0, TAlphaWord::None, {}, {}, {}}, IM, false},
      {{1, 32, 2, 9, 4, 1, TAlphaWord::Lr32, {}, {}, {}}, IM, true},
      {{3, 32, 3, 9, 4, 1, TAlphaWord::None, {}, {}, {}}, IM, false},
      {{3, 32, 4, 9, 4, 0, TAlphaWord::Mt32, {}, {}, {}}, IM, true},
      {{3, 32, 5, 9, 4, 0, TAlphaWord::NegativeCount, {}, {}, {}}, IM, true},
  };
  for (const auto& c : cases) {
    const TLayout& s = c.layout;
    SCOPED_TRACE("mode " + std::to_string(s.mode) + " depth " + std::to_string(s.depth) + " channels " +
                 std::to_string(s.channels) + " word " + std::to_string(static_cast<int>(s.word)));
    const std::vector<uint8_t> bytes = psdtest::BuildPSD(s);
    const std::string file = dir.file("p.psd");
    WriteFile(file, bytes);
    TRun run;
    TIEBitmap b;
    Read(bytes, b, run);
    ASSERT_FALSE(run.aborting) << run.error;
    const TReading ours = Ours(b);
    EXPECT_EQ(!ours.alpha.empty(), c.alpha);
    if (c.ref != PIL) {
      // ImageMagick hands out Lab samples of its own scale: only its transparency is compared.
      const bool lab = ours.map == "lab";
      ExpectNear(ours, ImageMagick(dir, file, lab ? "gray" : ours.map, ours.bits), !lab, true);
    }
    if (c.ref != IM) ExpectNear(ours, Pillow(dir, file), true, true);
  }
}

// Our files with transparency, read back by both. The merged image of an ie32RGB picture holds
// its fourth byte as a fourth channel, which Pillow shows as transparency (ImageMagick, waiting
// for a word the writer does not give, shows it neither there nor as the layer's channel 3). An
// alpha channel goes with the layer, which ImageMagick reads with it; the merged image keeps the
// bitmap's own channels. (Pillow's layers cannot be reached in a file of one layer.)
TEST(PSDReference, OurTransparencyReadsBackInPillowAndImageMagick) {
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  const struct {
    TIEPixelFormat format;
    bool alphaChannel;
    bool pillow;  // Pillow opens no grey picture whose layer has transparency
  } cases[] = {{ie32RGB, false, true}, {ie24RGB, true, true}, {ie8g, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    auto source = pelutest::MakeRandomImage(c.format, 13, 5, 21);
    if (c.alphaChannel) {
      TIEBitmap* alpha = source->GetAlphaChannel();
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 13; ++x) alpha->SetPixel8(x, y, static_cast<uint8_t>(x * 37 + y * 11));
    }
    TRun run;
    const std::string file = dir.file("ours.psd");
    WriteFile(file, psdtest::Write(*source, run));
    ASSERT_FALSE(run.aborting) << run.error;
    // The picture as a reader shows it: colours, and the fourth byte or the alpha channel.
    TReading want;
    want.map = c.format == ie8g ? "gray" : "rgb";
    for (int32_t y = 0; y < 5; ++y) {
      const auto* row = static_cast<const uint8_t*>(source->GetScanLine(y));
      for (int32_t x = 0; x < 13; ++x) {
        if (c.format == ie8g) {
          want.samples.push_back(row[x]);
        } else {
          const uint8_t* p = row + x * (c.format == ie32RGB ? 4 : 3);
          want.samples.insert(want.samples.end(), {p[2], p[1], p[0]});
        }
        want.alpha.push_back(c.alphaChannel ? source->GetAlphaChannel()->GetPixel8(x, y) : row[x * 4 + 3]);
      }
    }
    TReading opaque = want;
    opaque.alpha.clear();
    ExpectNear(ImageMagick(dir, file, want.map, 8, 0), opaque, true, true);
    ExpectNear(ImageMagick(dir, file, want.map, 8, 1), c.alphaChannel ? want : opaque, true, true);
    if (c.pillow) ExpectNear(Pillow(dir, file), c.alphaChannel ? opaque : want, true, true);
  }
}

}  // namespace
