// PCX, icons and GIF frames outside the screen, loaded through LoadFromFile and compared with
// the reference decoders' pictures of the same files, made at test time: real files from other
// projects and variants written here or by the tools. ImageMagick reads a one-bit PCX inverted,
// so Pillow is the reference there; for icons icotool's extraction stands beside Pillow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SmallFormatReferences.h"
#include "TestSupport.h"

namespace {

using pelutest::TRgbaPicture;

std::string Le16(int v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// A run-length PCX of one plane; `lines` holds each row's bytes (bytes per line each).
std::string Pcx(int bits, int w, int h, const std::string& headerPalette, const std::vector<std::string>& lines,
                const std::string& tail = "") {
  std::string header(128, '\0');
  header[0] = 10;
  header[1] = 5;
  header[2] = 1;
  header[3] = static_cast<char>(bits);
  header.replace(8, 4, Le16(w - 1) + Le16(h - 1));
  header.replace(12, 4, Le16(72) + Le16(72));
  header.replace(16, headerPalette.size(), headerPalette);
  header[65] = 1;
  header.replace(66, 4, Le16(static_cast<int>(lines[0].size())) + Le16(1));
  std::string data;
  for (const std::string& line : lines)
    for (char c : line) {
      const auto v = static_cast<uint8_t>(c);
      if (v >= 0xC0) data += '\xC1';
      data += c;
    }
  return header + data + tail;
}

std::string Rgb(int r, int g, int b) { return {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)}; }

TEST(PcxReferences, OneBitIsBlackAndWhiteAndEightBitsTakeTheirPaletteAsPillowReadsThem) {
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  // 13 pixels a row, 2 bytes a line; stripes that differ from row to row.
  std::vector<std::string> bitRows;
  for (int y = 0; y < 3; ++y) bitRows.push_back({static_cast<char>(0xA5 >> y), static_cast<char>(0xF0 | y)});
  std::vector<std::string> byteRows;
  for (int y = 0; y < 3; ++y) {
    std::string row;
    for (int x = 0; x < 6; ++x) row += static_cast<char>(x * 40 + y * 7);
    byteRows.push_back(row);
  }
  std::string grey = "\x0C", colour = "\x0C", near = "\x0C";
  for (int i = 0; i < 256; ++i) {
    grey += Rgb(i, i, i);
    colour += Rgb(i, 255 - i, (i * 7) & 255);
    near += i == 47 ? Rgb(i, i, i + 1) : Rgb(i, i, i);
  }
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  const TCase cases[] = {
      // Whatever two colours the header gives, one bit is black and white: a set bit white.
      {"1-black-white.pcx", Pcx(1, 13, 3, Rgb(0, 0, 0) + Rgb(255, 255, 255), bitRows)},
      {"1-white-black.pcx", Pcx(1, 13, 3, Rgb(255, 255, 255) + Rgb(0, 0, 0), bitRows)},
      {"1-two-colours.pcx", Pcx(1, 13, 3, Rgb(0, 0, 0) + Rgb(168, 168, 252), bitRows)},
      {"1-empty.pcx", Pcx(1, 13, 3, "", bitRows)},
      {"8-grey.pcx", Pcx(8, 6, 3, "", byteRows, grey)},
      {"8-colour.pcx", Pcx(8, 6, 3, "", byteRows, colour)},
      {"8-nearly-grey.pcx", Pcx(8, 6, 3, "", byteRows, near)},
  };
  std::vector<std::string> files;
  for (const TCase& c : cases) {
    files.push_back(dir.file(c.Name));
    pelutest::WriteBytes(files.back(), c.Bytes);
  }
  if (!pelutest::FindTool("ppmtopcx").empty()) {
    pelutest::WriteBytes(dir.file("netpbm.pbm"), "P1\n5 2\n1 0 0 1 1\n0 1 0 0 1\n");
    ASSERT_EQ(pelutest::RunCommand("(ppmtopcx -quiet < " + pelutest::Quoted(dir.file("netpbm.pbm")) + " > " +
                                   pelutest::Quoted(dir.file("netpbm.pcx")) + ")"), 0);
    files.push_back(dir.file("netpbm.pcx"));
  }
  if (!pelutest::FixtureFile("").empty()) files.push_back(pelutest::FixtureFile("real-files/pcx/MICHELLE.PCX"));
  const std::vector<TRgbaPicture> pillow = pelutest::PillowDecodeAll(files, dir);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    TIEPixelFormat format = ieNull;
    const TRgbaPicture ours = pelutest::LoadedByIO(files[i], 0, &format);
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    ASSERT_TRUE(pillow[i].Error.empty()) << pillow[i].Error;
    EXPECT_EQ(pelutest::LargestDifference(ours, pillow[i]), 0);
    if (files[i].find("/1-") != std::string::npos) EXPECT_EQ(format, ie1g);
  }

  // Without the byte 12 before them the last 768 bytes are still the palette: Pillow then reads
  // the indexes as grey levels, ImageMagick as we do.
  const std::string unmarked = dir.file("8-unmarked.pcx");
  pelutest::WriteBytes(unmarked, Pcx(8, 6, 3, "", byteRows, "\x0B" + colour.substr(1)));
  const TRgbaPicture ours = pelutest::LoadedByIO(unmarked);
  ASSERT_TRUE(ours.Error.empty()) << ours.Error;
  EXPECT_EQ(pelutest::LargestDifference(ours, pelutest::MagickDecode(unmarked, "", dir)), 0);
}

// Rewrites a one-entry 1-bit icon to the palette white, black with every colour bit inverted:
// the same picture.
std::string WithWhiteFirst(std::string icon) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(icon[i]); };
  const size_t info = at(18) | at(19) << 8 | at(20) << 16 | static_cast<size_t>(at(21)) << 24;
  const int w = at(info + 4) | at(info + 5) << 8, h = (at(info + 8) | at(info + 9) << 8) / 2;
  const size_t palette = info + 40;
  icon.replace(palette, 8, std::string("\xff\xff\xff\0\0\0\0\0", 8));
  const size_t rowBytes = (w + 31) / 32 * 4;
  for (size_t i = 0; i < rowBytes * h; ++i) icon[palette + 8 + i] = static_cast<char>(~icon[palette + 8 + i]);
  return icon;
}

TEST(IcoReferences, IconsReadAsPillowAndIcotoolReadThem) {
  PELU_REQUIRE_TOOL("icotool");
  pelutest::TempDir dir;
  // Sources written by Pillow: black and white with a transparent corner, two colours, colours
  // with a transparent column (rows of whole 32-bit words: icotool extracts padded 24-bit rows
  // wrongly).
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "d = sys.argv[1]\n"
      "bw = Image.new('RGBA', (13, 5)); two = Image.new('RGBA', (13, 5)); rgb = Image.new('RGBA', (8, 4))\n"
      "for y in range(5):\n"
      "    for x in range(13):\n"
      "        on = (x * 3 + y) % 5 < 2\n"
      "        bw.putpixel((x, y), (255, 255, 255, 255) if on else (0, 0, 0, 0 if x == 12 and y == 4 else 255))\n"
      "        two.putpixel((x, y), (200, 30, 30, 255) if on else (20, 40, 220, 255))\n"
      "for y in range(4):\n"
      "    for x in range(8):\n"
      "        rgb.putpixel((x, y), (x * 30, y * 60, 100, 0 if x == 0 else 255))\n"
      "bw.save(d + '/bw.png'); two.save(d + '/two.png'); rgb.save(d + '/rgb.png')\n";
  pelutest::WriteBytes(dir.file("sources.py"), script);
  ASSERT_EQ(pelutest::RunCommand(std::string(PELU_TEST_PYTHON) + " " + pelutest::Quoted(dir.file("sources.py")) + " " +
                                 pelutest::Quoted(dir.path().string())), 0);
  std::vector<std::string> files;
  for (const auto& [name, bits] : {std::pair{"bw", 1}, std::pair{"two", 1}, std::pair{"rgb", 24}}) {
    files.push_back(dir.file(std::string(name) + ".ico"));
    std::string out;
    ASSERT_EQ(pelutest::RunCommand("icotool -c -b " + std::to_string(bits) + " -o " + pelutest::Quoted(files.back()) +
                                   " " + pelutest::Quoted(dir.file(std::string(name) + ".png")), &out), 0) << out;
  }
  files.push_back(dir.file("bw-white-first.ico"));
  pelutest::WriteBytes(files.back(), WithWhiteFirst(pelutest::BytesOfFile(dir.file("bw.ico"))));
  if (!pelutest::FixtureFile("").empty()) files.push_back(pelutest::FixtureFile("real-files/ico/exiftool-ICO.ico"));

  const std::vector<TRgbaPicture> pillow = pelutest::PillowDecodeAll(files, dir);
  std::vector<std::string> extracted;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string folder = dir.file("x" + std::to_string(i));
    std::string out;
    ASSERT_EQ(pelutest::RunCommand("mkdir " + pelutest::Quoted(folder) + " && icotool -x -o " +
                                   pelutest::Quoted(folder) + " " + pelutest::Quoted(files[i]) + " && ls " +
                                   pelutest::Quoted(folder), &out), 0) << out;
    extracted.push_back(folder + "/" + out.substr(0, out.find('\n')));
  }
  const std::vector<TRgbaPicture> icotool = pelutest::PillowDecodeAll(extracted, dir);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const TRgbaPicture ours = pelutest::LoadedByIO(files[i]);
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    ASSERT_TRUE(pillow[i].Error.empty()) << pillow[i].Error;
    EXPECT_EQ(pelutest::LargestDifference(ours, pillow[i]), 0) << "Pillow";
    EXPECT_EQ(pelutest::LargestDifference(ours, icotool[i]), 0) << "icotool";
  }
}

TEST(GifReferences, FramesReachingPastTheScreen) {
  PELU_REQUIRE_FIXTURES();
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  // One frame of 16 x 16 at 24, 24 on a screen of 32 x 32: a single frame is not composed, it
  // is the frame, as ImageMagick gives it.
  const std::string oob = pelutest::FixtureFile("real-files/gif/oob.gif");
  const TRgbaPicture ours = pelutest::LoadedByIO(oob);
  ASSERT_TRUE(ours.Error.empty()) << ours.Error;
  EXPECT_EQ(ours.Width, 16);
  EXPECT_EQ(pelutest::LargestDifference(ours, pelutest::MagickDecode(oob, "+repage", dir)), 0);

  // A 2 x 2 frame at the origin, then that frame: composed on the screen, the second frame cut
  // at the screen's edge, as ImageMagick composes them.
  const std::string bytes = pelutest::BytesOfFile(oob);
  const std::string first = std::string(",") + Le16(0) + Le16(0) + Le16(2) + Le16(2) + '\0' +
                            std::string("\x02\x04\x0c\xc3\x30\x05\x00", 7);
  const std::string two = dir.file("two.gif");
  const size_t header = 13 + 6;  // the screen and its table of two colours
  pelutest::WriteBytes(two, bytes.substr(0, header) + first + bytes.substr(header));
  std::string out;
  ASSERT_EQ(pelutest::RunCommand("convert " + pelutest::Quoted(two) + " -coalesce -delete 0 -depth 8 pam:" +
                                 pelutest::Quoted(dir.file("coalesced.pam")), &out), 0) << out;
  const std::vector<TRgbaPicture> frames = {pelutest::ReadPam(dir.file("coalesced.pam"))};
  ASSERT_TRUE(frames[0].Error.empty()) << frames[0].Error;
  const TRgbaPicture composed = pelutest::LoadedByIO(two, 1);
  ASSERT_TRUE(composed.Error.empty()) << composed.Error;
  ASSERT_EQ(composed.Width, frames[0].Width);
  ASSERT_EQ(composed.Height, frames[0].Height);
  int opaque = 0;
  for (int y = 0; y < composed.Height; ++y)
    for (int x = 0; x < composed.Width; ++x) {
      if (composed.Pixel(x, y)[3] == 0) continue;
      ++opaque;
      ASSERT_EQ(std::vector<uint8_t>(composed.Pixel(x, y), composed.Pixel(x, y) + 3),
                std::vector<uint8_t>(frames[0].Pixel(x, y), frames[0].Pixel(x, y) + 3)) << x << "," << y;
    }
  EXPECT_GT(opaque, 4);

  // In the file's own format the frame keeps its palette and the count of entries in use.
  TIEBitmap native;
  native.PaletteUsed = 77;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&native);
  io.Params().NativePixelFormat = true;
  io.LoadFromFile(oob);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(native.PixelFormat(), ie8p);
  EXPECT_EQ(native.PaletteUsed, 2);
  EXPECT_EQ(native.GetPaletteColor(1), MakeColorTriple(14, 255, 31));
}

}  // namespace
