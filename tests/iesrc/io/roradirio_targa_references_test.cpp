// Targa files of every origin (the descriptor's two direction bits), raw and in run-length
// packets that cross rows, and 15/16-bit colours, loaded through LoadFromFile and compared with
// Pillow's and ImageMagick's decodes of the same files made at test time. ImageMagick keeps a
// Targa's rows in file order and only names the origin, so its decode is taken with
// -auto-orient. Channels of 5 bits are c x 8 here, where both references stretch them to 255:
// those are compared through the 5-bit value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SmallFormatReferences.h"

namespace {

using pelutest::TRgbaPicture;

constexpr int kW = 7, kH = 5;

// The source: distinct colours, a run of equal pixels in the middle row, alpha on a ramp.
std::vector<uint8_t> SourcePixel(int x, int y) {
  if (y == 2 && x >= 1 && x <= 5) return {200, 40, 10, 255};
  return {static_cast<uint8_t>(x * 36 + 3), static_cast<uint8_t>(y * 50 + 7), static_cast<uint8_t>((x + y) * 20),
          static_cast<uint8_t>(255 - (x * kH + y) * 7)};
}

std::string Le16(int v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// Run-length packets over the pixels in file order; packets cross rows.
std::string Packets(const std::vector<std::string>& pixels) {
  std::string out;
  for (size_t i = 0; i < pixels.size();) {
    size_t run = 1;
    while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
    if (run > 1) {
      out += static_cast<char>(0x80 | (run - 1));
      out += pixels[i];
      i += run;
      continue;
    }
    size_t raw = 1;
    while (i + raw < pixels.size() && raw < 128 && pixels[i + raw] != pixels[i + raw - 1]) ++raw;
    out += static_cast<char>(raw - 1);
    for (size_t k = 0; k < raw; ++k) out += pixels[i + k];
    i += raw;
  }
  return out;
}

enum class TKind { Rgb24, Rgba32, Map24, Map32, Grey8, Rgb16, Map15, Map16 };

struct TCase {
  TKind Kind;
  bool Packed;
  int Descriptor;  // bits 4 and 5
  bool FiveBits() const { return Kind == TKind::Rgb16 || Kind == TKind::Map15 || Kind == TKind::Map16; }
};

int Word555(const std::vector<uint8_t>& p) { return ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3); }

// The source as a Targa of the case's kind, its rows and pixels in the order its origin says.
std::string MakeTarga(const TCase& c) {
  const bool mapped =
      c.Kind == TKind::Map24 || c.Kind == TKind::Map32 || c.Kind == TKind::Map15 || c.Kind == TKind::Map16;
  std::vector<std::vector<uint8_t>> colours;  // the map's entries
  std::vector<std::string> pixels;
  for (int k = 0; k < kH; ++k) {
    const int y = c.Descriptor & 0x20 ? k : kH - 1 - k;
    for (int j = 0; j < kW; ++j) {
      const int x = c.Descriptor & 0x10 ? kW - 1 - j : j;
      const std::vector<uint8_t> p = SourcePixel(x, y);
      std::string v;
      switch (c.Kind) {
        case TKind::Rgb24: v = {char(p[2]), char(p[1]), char(p[0])}; break;
        case TKind::Rgba32: v = {char(p[2]), char(p[1]), char(p[0]), char(p[3])}; break;
        case TKind::Grey8: v = {char(p[1])}; break;
        case TKind::Rgb16: v = Le16(Word555(p) | 0x8000); break;
        default: {
          size_t index = 0;
          while (index < colours.size() && colours[index] != p) ++index;
          if (index == colours.size()) colours.push_back(p);
          v = {static_cast<char>(index)};
        }
      }
      pixels.push_back(v);
    }
  }
  const int mapBits = c.Kind == TKind::Map24 ? 24 : c.Kind == TKind::Map32 ? 32 : c.Kind == TKind::Map15 ? 15 : 16;
  const int depth = c.Kind == TKind::Rgb24 ? 24 : c.Kind == TKind::Rgba32 ? 32 : c.Kind == TKind::Rgb16 ? 16 : 8;
  const int type = (mapped ? 1 : c.Kind == TKind::Grey8 ? 3 : 2) + (c.Packed ? 8 : 0);
  const int alphaBits = c.Kind == TKind::Rgba32 ? 8 : 0;
  std::string file = std::string{0, static_cast<char>(mapped ? 1 : 0), static_cast<char>(type)} + Le16(0) +
                     Le16(mapped ? static_cast<int>(colours.size()) : 0) + static_cast<char>(mapped ? mapBits : 0) +
                     Le16(0) + Le16(0) + Le16(kW) + Le16(kH) + static_cast<char>(depth) +
                     static_cast<char>(c.Descriptor | alphaBits);
  for (const auto& p : colours) {
    if (mapBits == 15 || mapBits == 16) {
      file += Le16(Word555(p));
    } else {
      file += std::string{char(p[2]), char(p[1]), char(p[0])};
      if (mapBits == 32) file += static_cast<char>(p[3]);
    }
  }
  if (c.Packed) return file + Packets(pixels);
  for (const std::string& v : pixels) file += v;
  return file;
}

// Our 5-bit channel c reads c x 8 where a reference gives c x 255 / 31, rounded either way.
bool SameFiveBitPicture(const TRgbaPicture& ours, const TRgbaPicture& ref, std::string* where) {
  if (ours.Rgba.empty() || ref.Rgba.empty() || ours.Width != ref.Width || ours.Height != ref.Height) {
    *where = "size " + ref.Error;
    return false;
  }
  for (int y = 0; y < ours.Height; ++y)
    for (int x = 0; x < ours.Width; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        const int r = ref.Pixel(x, y)[ch];
        if (ours.Pixel(x, y)[ch] != (r * 31 + 127) / 255 * 8) {
          *where = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(ch) + ": " +
                   std::to_string(ours.Pixel(x, y)[ch]) + " against " + std::to_string(r);
          return false;
        }
      }
  return true;
}

TEST(TargaReferences, EveryOriginReadsAsPillowAndImageMagickReadIt) {
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  const TKind kinds[] = {TKind::Rgb24, TKind::Rgba32, TKind::Map24, TKind::Map32, TKind::Grey8,
                         TKind::Rgb16, TKind::Map15, TKind::Map16};
  std::vector<TCase> cases;
  std::vector<std::string> files;
  for (TKind kind : kinds)
    for (bool packed : {false, true})
      for (int descriptor : {0x00, 0x10, 0x20, 0x30}) {
        cases.push_back({kind, packed, descriptor});
        files.push_back(dir.file("kind" + std::to_string(static_cast<int>(kind)) + (packed ? "-rle" : "-raw") +
                                 "-origin" + std::to_string(descriptor >> 4) + ".tga"));
        pelutest::WriteBytes(files.back(), MakeTarga(cases.back()));
      }
  const std::vector<TRgbaPicture> magick = pelutest::MagickDecodeAll(files, "-auto-orient", dir);
  const std::vector<TRgbaPicture> pillow = pelutest::PillowDecodeAll(files, dir);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(files[i]);
    const TRgbaPicture ours = pelutest::LoadedByIO(files[i]);
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    ASSERT_TRUE(magick[i].Error.empty()) << magick[i].Error;
    // Pillow reads no colour map of 15-bit or 32-bit entries; where it reads the file it agrees.
    const bool pillowReads = c.Kind != TKind::Map15 && c.Kind != TKind::Map32;
    if (pillowReads) ASSERT_TRUE(pillow[i].Error.empty()) << pillow[i].Error;
    std::string where;
    if (c.FiveBits()) {
      EXPECT_TRUE(SameFiveBitPicture(ours, magick[i], &where)) << "ImageMagick, " << where;
      if (pillowReads) EXPECT_TRUE(SameFiveBitPicture(ours, pillow[i], &where)) << "Pillow, " << where;
    } else {
      EXPECT_EQ(pelutest::LargestDifference(ours, magick[i]), 0) << "ImageMagick";
      if (pillowReads) EXPECT_EQ(pelutest::LargestDifference(ours, pillow[i]), 0) << "Pillow";
    }
    // And the two bits turn the file back into the source.
    if (c.Kind == TKind::Rgb24) {
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const std::vector<uint8_t> p = SourcePixel(x, y);
          ASSERT_EQ(std::vector<uint8_t>(ours.Pixel(x, y), ours.Pixel(x, y) + 3),
                    std::vector<uint8_t>(p.begin(), p.begin() + 3)) << x << "," << y;
        }
    }
  }
}

TEST(TargaReferences, RealFilesReadAsImageMagickReadsThemOriented) {
  PELU_REQUIRE_FIXTURES();
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  // Right to left, bottom to top, run-length with alpha: ImageMagick's oriented decode exactly
  // (Pillow stops on its packets).
  const std::string right = pelutest::FixtureFile("real-files/tga/bottom_right.tga");
  const TRgbaPicture ours = pelutest::LoadedByIO(right);
  ASSERT_TRUE(ours.Error.empty()) << ours.Error;
  EXPECT_EQ(pelutest::LargestDifference(ours, pelutest::MagickDecode(right, "-auto-orient", dir)), 0);
  const TRgbaPicture pillow = pelutest::PillowDecode(right, dir);
  if (pillow.Error.empty()) EXPECT_EQ(pelutest::LargestDifference(ours, pillow), 0);

  // A colour map of 15-bit entries, bottom to top.
  const std::string map15 = pelutest::FixtureFile("real-files/tga/b5-cmap.tga");
  const TRgbaPicture mapped = pelutest::LoadedByIO(map15);
  ASSERT_TRUE(mapped.Error.empty()) << mapped.Error;
  std::string where;
  EXPECT_TRUE(SameFiveBitPicture(mapped, pelutest::MagickDecode(map15, "-auto-orient", dir), &where)) << where;
}

}  // namespace
