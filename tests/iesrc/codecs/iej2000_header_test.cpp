// The JPEG 2000 reader's own parse of the code stream headers: claims the bytes cannot carry are
// refused before OpenJPEG reads them (pictures of empty packets, tiles without tile-parts,
// decoder tables beyond their budget), tile-part lengths past the data read what is there, and
// small honest files of the same shapes still load.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "J2KTools.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iej2000.h"

namespace {

using j2ktest::Put16;
using j2ktest::Put32;

// A grey code stream of 8-bit samples whose every packet is empty: the picture is mid-grey
// whatever its size. `precinct` is the exponent of the precincts of every resolution but the
// first, `block` that of the code-blocks.
struct TShape {
  uint32_t Width, Height, TileW, TileH, Components = 1, Levels = 5, Precinct = 15, Block = 6, Layers = 1;
  // Tile-parts written, at most one per tile; 0 writes the first one cut after a byte of data.
  uint32_t Written = UINT32_MAX;
  // Each component's steps across and down, two bytes each (none: all 1 x 1); with steps, tiles
  // of a multiple of them.
  std::string Steps = {};
  // Bytes of comment segments in the main header.
  uint32_t Comment = 0;
};

uint32_t CeilShift(uint32_t v, uint32_t shift) { return (v + (1u << shift) - 1) >> shift; }

std::string EmptyPackets(const TShape& s) {
  std::string cs("\xFF\x4F\xFF\x51", 4);
  Put16(cs, 38 + 3 * s.Components);
  Put16(cs, 0);
  for (uint32_t v : {s.Width, s.Height, 0u, 0u, s.TileW, s.TileH, 0u, 0u}) Put32(cs, v);
  Put16(cs, s.Components);
  const auto step = [&s](uint32_t c, uint32_t down) {
    return s.Steps.empty() ? 1u : static_cast<uint8_t>(s.Steps[2 * c + down]);
  };
  for (uint32_t c = 0; c < s.Components; ++c) {
    cs += '\x07';
    cs += static_cast<char>(step(c, 0));
    cs += static_cast<char>(step(c, 1));
  }
  const bool custom = s.Precinct != 15;
  cs += "\xFF\x52";
  Put16(cs, 12 + (custom ? s.Levels + 1 : 0));
  cs += static_cast<char>(custom ? 1 : 0);
  cs += '\0';
  Put16(cs, s.Layers);
  cs += '\0';
  cs += static_cast<char>(s.Levels);
  cs += static_cast<char>(s.Block - 2);
  cs += static_cast<char>(s.Block - 2);
  cs += std::string("\x00\x01", 2);
  for (uint32_t r = 0; custom && r <= s.Levels; ++r) cs += static_cast<char>(r == 0 ? 0xFF : s.Precinct * 0x11);
  cs += "\xFF\x5C";
  Put16(cs, 3 + 3 * s.Levels + 1);
  cs += '\x40';
  for (uint32_t b = 0; b < 3 * s.Levels + 1; ++b) cs += '\x48';
  for (uint32_t left = s.Comment; left > 0;) {
    const uint32_t n = std::min(left, 60000u);
    cs += "\xFF\x64";
    Put16(cs, 4 + n);
    Put16(cs, 1);
    cs += std::string(n, 'x');
    left -= n;
  }
  const uint32_t across = (s.Width + s.TileW - 1) / s.TileW;
  const uint32_t tiles = across * ((s.Height + s.TileH - 1) / s.TileH);
  for (uint32_t t = 0; t < tiles && t < std::max(s.Written, 1u); ++t) {
    // One empty packet (a zero byte) per precinct of each resolution, layer and component.
    const uint32_t tw = std::min(s.TileW, s.Width - t % across * s.TileW);
    const uint32_t th = std::min(s.TileH, s.Height - t / across * s.TileH);
    uint32_t packets = 0;
    for (uint32_t c = 0; c < s.Components; ++c) {
      const uint32_t cw = (tw + step(c, 0) - 1) / step(c, 0), ch = (th + step(c, 1) - 1) / step(c, 1);
      for (uint32_t r = 0; r <= s.Levels; ++r) {
        const uint32_t rw = CeilShift(cw, s.Levels - r), rh = CeilShift(ch, s.Levels - r);
        const uint32_t pp = r == 0 ? 15 : s.Precinct;
        packets += CeilShift(rw, pp) * CeilShift(rh, pp) * s.Layers;
      }
    }
    cs += "\xFF\x90";
    Put16(cs, 10);
    Put16(cs, t);
    Put32(cs, 14 + packets);
    cs += std::string("\x00\x01\xFF\x93", 4);
    if (s.Written == 0) return cs + '\0';
    cs += std::string(packets, '\0');
  }
  return cs + "\xFF\xD9";
}

struct TResult {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborted = false;
  std::string Message;
};

void Read(const std::string& bytes, TResult& r, bool paramsOnly = false) {
  TStringStream stream(bytes);
  TIEProgressRec progress;
  progress.AbortFlag = &r.Aborted;
  progress.ErrorText = &r.Message;
  ReadJ2000Stream(&stream, &r.Bitmap, r.Params, paramsOnly, progress);
}

}  // namespace

// Each claim is refused, whole and parameters only, with the numbers; the target stays as it was.
TEST(IEJ2000Header, ClaimsTheBytesCannotCarryAreRefused) {
  struct Case {
    const char* What;
    TShape Shape;
    std::string Message;
  } cases[] = {
      {"empty packets", {8000, 8000, 8000, 8000}, "j2k header claims 8000 x 8000 pixels from "},
      {"empty packets of three components", {3000, 3000, 3000, 3000, 3}, "j2k header claims 3000 x 3000 pixels from "},
      {"tiles without room for tile-parts", {3000, 10, 2, 2, 1, 0, 15, 6, 1, 3},
       "j2k: the header claims 7500 tiles from "},
      {"too many tiles", {70000, 2, 1, 1, 1, 0, 15, 6, 1, 1}, "j2k: the header claims more than 65535 tiles"},
      {"precincts of four samples", {4000, 4000, 4000, 4000, 1, 5, 1, 2}, "MB of decoder tables"},
      {"code-blocks of four samples", {4000, 4000, 4000, 4000, 1, 5, 15, 2, 1, 0}, "MB of decoder tables"},
      {"layers of forty components", {64, 64, 64, 64, 40, 5, 15, 6, 65535, 0}, "MB of decoder tables"},
      // The finest step across from one component and down from another: a picture of the whole
      // grid from components of a few thousand samples each.
      {"three components stepping across, down and both",
       {.Width = 11585, .Height = 11585, .TileW = 11585, .TileH = 11585, .Components = 3,
        .Steps = std::string("\xFF\x01\x01\xFF\xFF\xFF", 6)},
       "j2k header claims 11585 x 11585 pixels from "},
      {"grey and opacity stepping across and down",
       {.Width = 11585, .Height = 11585, .TileW = 11585, .TileH = 11585, .Components = 2,
        .Steps = std::string("\xFF\x01\x01\xFF", 4)},
       "j2k header claims 11585 x 11585 pixels from "},
      // A comment's bytes pass the claim against the whole stream; they carry no samples.
      {"a comment as long as the claim", {.Width = 8844, .Height = 8844, .TileW = 8844, .TileH = 8844, .Comment = 61000},
       "j2k: the header claims 8844 x 8844 pixels from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string bytes = EmptyPackets(c.Shape);
    for (bool paramsOnly : {true, false}) {
      TResult r;
      r.Bitmap.Allocate(3, 3, ie8g);
      Read(bytes, r, paramsOnly);
      EXPECT_TRUE(r.Aborted);
      EXPECT_NE(r.Message.find(c.Message), std::string::npos) << r.Message;
      EXPECT_EQ(r.Bitmap.Width(), 3);
    }
  }
}

// The same shapes at sizes the bytes justify load: empty packets give mid-grey.
TEST(IEJ2000Header, HonestFilesOfTheSameShapesLoad) {
  const TShape shapes[] = {{640, 480, 640, 480}, {300, 200, 100, 50, 3}, {64, 48, 64, 48, 1, 3, 1, 2},
                           {96, 80, 32, 16, 2, 2, 15, 6, 3},
                           {.Width = 66, .Height = 50, .TileW = 66, .TileH = 50, .Components = 2,
                            .Steps = std::string("\x02\x01\x01\x02", 4)},
                           {.Width = 320, .Height = 240, .TileW = 320, .TileH = 240, .Comment = 70000}};
  for (const TShape& s : shapes) {
    SCOPED_TRACE(s.Width);
    TResult r;
    Read(EmptyPackets(s), r);
    ASSERT_FALSE(r.Aborted) << r.Message;
    ASSERT_EQ(r.Bitmap.Width(), static_cast<int32_t>(s.Width));
    ASSERT_EQ(r.Bitmap.Height(), static_cast<int32_t>(s.Height));
    for (int32_t y = 0; y < r.Bitmap.Height(); y += 7) {
      const auto* row = static_cast<const uint8_t*>(r.Bitmap.GetScanLine(y));
      for (int32_t i = 0; i < r.Bitmap.Width() * 3; ++i) ASSERT_EQ(row[i], 128) << y << " " << i;
    }
  }
}

// Flat pictures compress further than any other: opj_compress's are accepted up to sizes that
// decode in about a second, whatever their bytes.
TEST(IEJ2000Header, FlatPicturesOfOpjCompressLoad) {
  PELU_REQUIRE_TOOL("opj_compress");
  pelutest::TempDir dir;
  const std::string pgm = dir.file("white.pgm"), ppm = dir.file("flat.ppm");
  {
    std::ofstream out(pgm, std::ios::binary);
    out << "P5\n2048 2048\n255\n" << std::string(2048 * 2048, '\xFF');
    std::ofstream rgb(ppm, std::ios::binary);
    rgb << "P6\n1024 1024\n255\n";
    for (int i = 0; i < 1024 * 1024; ++i) rgb << "\xC8\x1E\x5A";
  }
  for (const std::string& file : {pgm, ppm}) {
    ASSERT_EQ(pelutest::RunCommand("opj_compress -i '" + file + "' -o '" + file + ".j2k'"), 0);
    const std::string bytes = pelutest::FileBytes(file + ".j2k");
    TResult r;
    Read(bytes, r);
    ASSERT_FALSE(r.Aborted) << r.Message << " (" << bytes.size() << " bytes)";
    const auto* row = static_cast<const uint8_t*>(r.Bitmap.GetScanLine(r.Bitmap.Height() - 1));
    EXPECT_EQ(row[0], file == pgm ? 255 : 0x5A);
    EXPECT_EQ(row[2], file == pgm ? 255 : 0xC8);
  }
}

// A tile-part claiming gigabytes past the end of the data is the last of a cut stream: OpenJPEG
// reads it to the end, the rows stay, the load counts as failed.
TEST(IEJ2000Header, TilePartLongerThanTheDataReadsWhatIsThere) {
  TIEBitmap picture;
  pelutest::FillPattern(picture, 37, 23, ie24RGB);
  TIOParamsVals p(nullptr);
  TStringStream out;
  bool abort = false;
  TIEProgressRec progress;
  progress.AbortFlag = &abort;
  WriteJ2000Stream(&out, &picture, p, 1, progress);
  std::string bytes = out.DataString();
  const size_t sot = bytes.find("\xFF\x90\x00\x0A");
  ASSERT_NE(sot, std::string::npos);
  bytes.replace(sot + 6, 4, "\xF8\xFF\x23\x4A");
  TResult r;
  Read(bytes, r);
  EXPECT_TRUE(r.Aborted);
  ASSERT_EQ(r.Bitmap.Width(), 37);
  for (int32_t y = 0; y < 23; ++y) {
    ASSERT_EQ(std::memcmp(r.Bitmap.GetScanLine(y), picture.GetScanLine(y), 37 * 3), 0) << y;
  }
  // Bytes after the end marker are not the picture's; a stream without one is cut.
  TResult trailing;
  Read(out.DataString() + "junk after the end", trailing);
  EXPECT_FALSE(trailing.Aborted) << trailing.Message;
  TResult unended;
  Read(out.DataString().substr(0, out.DataString().size() - 2), unended);
  EXPECT_TRUE(unended.Aborted);
  EXPECT_EQ(unended.Bitmap.Width(), 37);
}

// The outside fixtures found by fuzzing: each is refused, or loads a picture of the size it
// reports; none costs OpenJPEG what its header asks. A comment's padding carries no samples.
TEST(IEJ2000Header, HostileFixturesAreRefusedOrLoad) {
  PELU_REQUIRE_FIXTURES();
  const char* files[] = {"claims/j2k-11585x11585-gray-empty-packets-102B.j2k",
                         "claims/j2k-11585x11585-rgb-empty-packets-120B.j2k", "claims/j2k-29316-tiles-229B.j2k",
                         "claims/j2k-65535-tiles-229B.j2k", "claims/j2k-opj_decode-malloc-4.2GB-1562B.j2k",
                         "budget/j2k-8844x8844-grey-com-pad-60108B.j2k"};
  const std::string expected[] = {"j2k header claims 11585 x 11585 pixels from 102 bytes",
                                  "j2k header claims 11585 x 11585 pixels from 120 bytes",
                                  "j2k: the header claims 29316 tiles from 229 bytes",
                                  "j2k: the header claims 65535 tiles from 229 bytes", "",
                                  "j2k: the header claims 8844 x 8844 pixels from 6 bytes of coded data"};
  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i]);
    TResult r;
    Read(pelutest::FileBytes(pelutest::FixtureFile(std::string("hostile/") + files[i])), r);
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(r.Message, expected[i].empty() ? r.Message : expected[i]);
    if (expected[i].empty()) {
      EXPECT_EQ(r.Bitmap.Width(), r.Params.Width);
      EXPECT_EQ(r.Bitmap.Height(), r.Params.Height);
    }
  }
}
