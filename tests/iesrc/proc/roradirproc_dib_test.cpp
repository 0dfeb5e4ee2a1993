// Packed DIBs: ours read back by ImageMagick and Pillow behind a file header, their BMP files
// read through CopyDIBToBitmap, the 16-bit and YUV layouts built here, and hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// The whole file is read as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Get32 reads a little-endian value; the last byte is widened first, so the shift into bit 31
// cannot overflow an int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
// Put32 writes the low byte first, matching Get32.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A packed DIB header of 40 bytes.
std::vector<uint8_t> Header(int32_t w, int32_t h, int32_t bits, uint32_t compression, uint32_t clrUsed = 0) {
  // This is the 40-byte header layout: size at 0, width at 4, height at 8, planes at 12, bit count
  // at 14, compression at 16 and colours used at 32. All other fields stay 0.
  std::vector<uint8_t> d(40, 0);
  Put32(d, 0, 40);
  Put32(d, 4, static_cast<uint32_t>(w));
  Put32(d, 8, static_cast<uint32_t>(h));
  d[12] = 1;
  d[14] = static_cast<uint8_t>(bits);
  Put32(d, 16, compression);
  Put32(d, 32, clrUsed);
  return d;
}

// Pixels of a PPM file written by a tool, as triples.
std::vector<TIEColorTriple> ReadPpm(const std::string& file, int32_t& w, int32_t& h) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int32_t maxval = 0;
  in >> magic >> w >> h >> maxval;
  // get() skips the single whitespace byte before the binary pixels.
  in.get();
  EXPECT_EQ(magic, "P6");
  std::vector<TIEColorTriple> out(static_cast<size_t>(w) * h);
  for (auto& t : out) {
    uint8_t rgb[3];
    in.read(reinterpret_cast<char*>(rgb), 3);
    // PPM bytes come in red, green, blue order and are reversed into the triple, whose first
    // member is blue, as the 16-bit test below shows.
    t = TIEColorTriple{rgb[2], rgb[1], rgb[0]};
  }
  return out;
}

std::string PillowPython() {
  // The first interpreter that can import PIL is used; an empty result makes the tool tests skip.
  for (const char* p : {"/usr/bin/python3", "python3"}) {
    if (pelutest::RunCommand(std::string(p) + " -c 'import PIL.Image'") == 0) return p;
  }
  return {};
}

std::unique_ptr<TIEBitmap> Random24(int32_t w, int32_t h, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  // A fixed seed makes each picture reproducible; each channel takes the low byte of a draw.
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      b->SetPixel24(x, y, TIEColorTriple{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
    }
  }
  return b;
}

// Block owns a global memory block and frees it when destroyed.
struct Block {
  void* p = nullptr;
  int64_t bytes = 0;
  ~Block() { GlobalFreeAndNil(p); }
  const uint8_t* data() const { return static_cast<const uint8_t*>(p); }
};

}  // namespace

TEST(RoradIrProcDib, SmallRgbDibLayout) {
  auto b = Random24(3, 2, 1);
  Block dib;
  // A rectangle of all zeros takes the whole picture; 72 and 300 are the horizontal and vertical
  // resolutions.
  dib.p = _CopyBitmaptoDIBEx(b.get(), 0, 0, 0, 0, 72, 300, &dib.bytes);
  ASSERT_NE(dib.p, nullptr);
  EXPECT_EQ(dib.bytes, 68);
  const uint8_t* d = dib.data();
  EXPECT_EQ(Get32(d), 40u);
  EXPECT_EQ(Get32(d + 4), 3u);
  EXPECT_EQ(Get32(d + 8), 2u);
  EXPECT_EQ(d[14], 24);
  EXPECT_EQ(Get32(d + 24), 2834u);   // Trunc(72 x 39.3700787)
  EXPECT_EQ(Get32(d + 28), 11811u);  // Trunc(300 x 39.3700787)
  // The first row is the bottom one.
  EXPECT_EQ(std::memcmp(d + 40, b->GetScanLine(1), 9), 0);
  EXPECT_EQ(std::memcmp(d + 52, b->GetScanLine(0), 9), 0);

  TIEBitmap cmyk(5, 4, ieCMYK);
  cmyk.Fill(0);
  Block c;
  c.p = _CopyBitmaptoDIBEx(&cmyk, 0, 0, 0, 0, 96, 96, &c.bytes);
  ASSERT_NE(c.p, nullptr);
  // A CMYK source is written as 24-bit.
  EXPECT_EQ(c.data()[14], 24);

  // Rectangles beyond the picture are clipped; one with nothing on it gives no block.
  Block clipped;
  clipped.p = _CopyBitmaptoDIBEx(b.get(), 1, 1, 10, 10, 96, 96, &clipped.bytes);
  ASSERT_NE(clipped.p, nullptr);
  // The rectangle (1, 1)-(10, 10) is clipped to the 3 x 2 picture, leaving 2 x 1.
  EXPECT_EQ(Get32(clipped.data() + 4), 2u);
  EXPECT_EQ(Get32(clipped.data() + 8), 1u);
  // A left edge of 5 on a picture 3 wide leaves no pixels, so no block is returned.
  EXPECT_EQ(_CopyBitmaptoDIBEx(b.get(), 5, 0, 9, 2, 96, 96), nullptr);
}

TEST(RoradIrProcDib, TraceLinesGoThroughTheTraceProc) {
  // The vector is static so that the captureless lambda can reach it and still convert to a plain
  // function pointer.
  static std::vector<std::string> lines;
  lines.clear();
  // The previous trace procedure is saved and put back, so other tests are unaffected.
  auto* saved = DIBTraceProc;
  DIBTraceProc = [](const std::string& line) { lines.push_back(line); };
  TIEBitmap g(2, 2, ie8g);
  Block dib;
  dib.p = _CopyBitmaptoDIBEx(&g, 0, 0, 0, 0, 96, 96, &dib.bytes);
  DIBTraceProc = saved;
  EXPECT_EQ(lines, (std::vector<std::string>{"_CopyBitmaptoDIBEx: begin", "_CopyBitmaptoDIBEx: allocate 1076 bytes",
                                             "_CopyBitmaptoDIBEx: ie8g or ie8p"}));
}

TEST(RoradIrProcDib, OurDibsReadByImageMagickAndPillow) {
  // The test skips when ImageMagick's convert is missing.
  PELU_REQUIRE_TOOL("convert");
  const std::string python = PillowPython();
  if (python.empty()) GTEST_SKIP() << "python3-pil not installed";
  pelutest::TempDir dir;
  struct Case {
    const char* name;
    std::unique_ptr<TIEBitmap> bitmap;
    int32_t x1, y1, x2, y2;
  };
  std::vector<Case> cases;
  {
    auto one = std::make_unique<TIEBitmap>(21, 9, ie1g);
    std::mt19937 rng(4);
    for (int32_t y = 0; y < 9; ++y) for (int32_t x = 0; x < 21; ++x) SetBit(static_cast<uint8_t*>(one->GetScanLine(y)), x, rng() % 2 != 0);
    // A crop from x 3 makes the 1-bit rows start in the middle of a byte.
    cases.push_back({"one", std::move(one), 3, 1, 20, 8});
    auto grey = std::make_unique<TIEBitmap>(13, 7, ie8g);
    for (int32_t y = 0; y < 7; ++y) for (int32_t x = 0; x < 13; ++x) grey->SetPixel8(x, y, static_cast<uint8_t>(x * 19 + y * 7));
    cases.push_back({"grey", std::move(grey), 0, 0, 0, 0});
    auto pal = std::make_unique<TIEBitmap>(11, 6, ie8p);
    // Only five palette entries are used, so the colour table holds unused entries.
    pal->PaletteUsed = 5;
    for (int32_t i = 0; i < 5; ++i) pal->SetPaletteColor(i, TIEColorTriple{static_cast<uint8_t>(40 * i), 200, static_cast<uint8_t>(250 - 30 * i)});
    for (int32_t y = 0; y < 6; ++y) for (int32_t x = 0; x < 11; ++x) pal->SetPixel8(x, y, static_cast<uint8_t>((x + y) % 5));
    cases.push_back({"palette", std::move(pal), 0, 0, 0, 0});
    cases.push_back({"rgb", Random24(10, 7, 9), 2, 1, 9, 6});
  }
  for (Case& c : cases) {
    Block dib;
    dib.p = _CopyBitmaptoDIBEx(c.bitmap.get(), c.x1, c.y1, c.x2, c.y2, 96, 96, &dib.bytes);
    ASSERT_NE(dib.p, nullptr) << c.name;
    const int32_t bits = dib.data()[14];
    // The table size assumed here is 2 entries of 4 bytes for 1 bit, a full 256 of 4 bytes for 8
    // bits, and none for 24.
    const uint32_t table = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
    // The 14-byte file header is 'BM', the total size at 2 and the pixel offset at 10: header,
    // info header and table.
    std::vector<uint8_t> file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(14 + dib.bytes));
    Put32(file, 10, 14 + 40 + table);
    file.insert(file.end(), dib.data(), dib.data() + dib.bytes);
    const std::string bmp = dir.file(std::string(c.name) + ".bmp");
    std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const std::string im = dir.file(std::string(c.name) + "-im.ppm"), pil = dir.file(std::string(c.name) + "-pil.ppm");
    std::string out;
    ASSERT_EQ(pelutest::RunCommand("convert '" + bmp + "' -depth 8 '" + im + "'", &out), 0) << out;
    ASSERT_EQ(pelutest::RunCommand(python + " -c \"import PIL.Image, sys; PIL.Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])\" '" +
                                       bmp + "' '" + pil + "'", &out), 0) << out;
    // A zero right or bottom stands for the full width or height, so the expected size follows the
    // picture.
    const int32_t x2 = c.x2 == 0 ? c.bitmap->Width() : c.x2, y2 = c.y2 == 0 ? c.bitmap->Height() : c.y2;
    for (const std::string& ref : {im, pil}) {
      int32_t w = 0, h = 0;
      const auto pixels = ReadPpm(ref, w, h);
      ASSERT_EQ(w, x2 - c.x1) << c.name;
      ASSERT_EQ(h, y2 - c.y1) << c.name;
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          // Both tools must show, at every pixel, the colour GetPixelAsRGB gives for the matching
          // source pixel.
          ASSERT_EQ(pixels[static_cast<size_t>(y * w + x)], c.bitmap->GetPixelAsRGB(x + c.x1, y + c.y1))
              << c.name << " " << ref << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(RoradIrProcDib, ToolFilesDecodeIdentically) {
  PELU_REQUIRE_TOOL("convert");
  const std::string python = PillowPython();
  if (python.empty()) GTEST_SKIP() << "python3-pil not installed";
  pelutest::TempDir dir;
  std::string out;
  // The fractal source is 19 x 11 with seed 5.
  ASSERT_EQ(pelutest::RunCommand("convert -size 19x11 plasma:fractal -seed 5 '" + dir.file("src.ppm") + "'", &out), 0) << out;
  struct Case {
    const char* name;
    std::string command;
    int32_t bits;
  } cases[] = {
      {"b1", "convert '" + dir.file("src.ppm") + "' -monochrome BMP3:'" + dir.file("b1.bmp") + "'", 1},
      {"b4", "convert '" + dir.file("src.ppm") + "' -colors 12 -type Palette -compress none BMP3:'" + dir.file("b4.bmp") + "'", 4},
      {"b8", "convert '" + dir.file("src.ppm") + "' -colors 100 -type Palette -compress none BMP3:'" + dir.file("b8.bmp") + "'", 8},
      {"b24", "convert '" + dir.file("src.ppm") + "' -type TrueColor BMP3:'" + dir.file("b24.bmp") + "'", 24},
      {"b32", python + " -c \"import PIL.Image, sys; PIL.Image.open(sys.argv[1]).convert('RGBA').save(sys.argv[2])\" '" +
                  dir.file("src.ppm") + "' '" + dir.file("b32.bmp") + "'", 32},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(pelutest::RunCommand(c.command, &out), 0) << out;
    const std::string bmp = dir.file(std::string(c.name) + ".bmp");
    const auto file = ReadFile(bmp);
    ASSERT_GT(file.size(), 54u);
    // Byte 28 of the file is the low byte of the bit count (14 + 14).
    ASSERT_EQ(file[28], c.bits) << c.name;
    const uint32_t offset = Get32(file.data() + 10);
    TIEBitmap ours;
    // CopyDIBToBitmap returns the bit count on success and 0 when it refuses.
    ASSERT_EQ(CopyDIBToBitmap(file.data() + 14, static_cast<int64_t>(file.size()) - 14, &ours), c.bits) << c.name;
    // The pixel data where the file header says it is, given apart, decodes alike.
    TIEBitmap apart;
    EXPECT_EQ(CopyDIBToBitmap(file.data() + 14, static_cast<int64_t>(file.size()) - 14, &apart, file.data() + offset,
                              static_cast<int64_t>(file.size()) - offset), c.bits);
    EXPECT_TRUE(SameBitmaps(&ours, &apart)) << c.name;
    if (c.bits == 1) {
      // The bits themselves, whatever the table says.
      ASSERT_EQ(ours.PixelFormat(), ie1g);
      // A 19-bit row is padded to whole 32-bit words: (19 + 31) / 32 x 4 = 4 bytes.
      const int32_t rowBytes = (19 + 31) / 32 * 4;
      for (int32_t y = 0; y < 11; ++y) {
        // Rows in the file run bottom-up, so picture row y is file row 10 - y of 11.
        const uint8_t* row = file.data() + offset + (10 - y) * rowBytes;
        // The leftmost pixel is the byte's top bit: x 9 tests 0x80 >> 1 in byte 1.
        for (int32_t x = 0; x < 19; ++x) EXPECT_EQ(ours.GetPixelBit(x, y), (row[x / 8] & (0x80 >> (x % 8))) != 0) << x << "," << y;
      }
      continue;
    }
    ASSERT_EQ(pelutest::RunCommand("convert '" + bmp + "' -depth 8 '" + dir.file("ref.ppm") + "'", &out), 0) << out;
    int32_t w = 0, h = 0;
    const auto ref = ReadPpm(dir.file("ref.ppm"), w, h);
    ASSERT_EQ(ours.Width(), w);
    ASSERT_EQ(ours.Height(), h);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(ours.GetPixel24(x, y), ref[static_cast<size_t>(y * w + x)]) << c.name << " " << x << "," << y;
    }
  }
  // Run-length encoded rows are refused.
  ASSERT_EQ(pelutest::RunCommand("convert '" + dir.file("src.ppm") + "' -colors 100 -type Palette -compress RLE BMP3:'" +
                                     dir.file("rle.bmp") + "'", &out), 0) << out;
  const auto rle = ReadFile(dir.file("rle.bmp"));
  // Byte 30 of the file (14 + 16) is the compression field; 1 marks run-length rows.
  ASSERT_EQ(Get32(rle.data() + 30), 1u);
  TIEBitmap kept(1, 1, ie8g);
  EXPECT_EQ(CopyDIBToBitmap(rle.data() + 14, static_cast<int64_t>(rle.size()) - 14, &kept), 0);
  // A refusal leaves the target's format as it was.
  EXPECT_EQ(kept.PixelFormat(), ie8g);
}

TEST(RoradIrProcDib, SixteenBitMasks) {
  // 555 without masks, then 565 with bit fields; one row of two pixels, padded to 4 bytes.
  auto d = Header(2, 1, 16, 0);
  // 0x7FFF sets all three 5-bit fields and 0x7C00 only the top one; 31 scales to 248 (31 << 3),
  // and the red value sits last in the triple.
  d.insert(d.end(), {0xFF, 0x7F, 0x00, 0x7C});
  TIEBitmap b;
  ASSERT_EQ(CopyDIBToBitmap(d.data(), static_cast<int64_t>(d.size()), &b), 16);
  EXPECT_EQ(b.GetPixel24(0, 0), (TIEColorTriple{248, 248, 248}));
  EXPECT_EQ(b.GetPixel24(1, 0), (TIEColorTriple{0, 0, 248}));

  auto f = Header(2, 1, 16, 3);
  // With compression 3, the three masks follow the header: 0xF800, 0x07E0 and 0x001F.
  f.insert(f.end(), {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0});
  f.insert(f.end(), {0xFF, 0xFF, 0xE0, 0x07});
  ASSERT_EQ(CopyDIBToBitmap(f.data(), static_cast<int64_t>(f.size()), &b), 16);
  // 0xFFFF gives 6-bit green 63, which scales to 252 (63 << 2); 0x07E0 is green alone.
  EXPECT_EQ(b.GetPixel24(0, 0), (TIEColorTriple{248, 252, 248}));
  EXPECT_EQ(b.GetPixel24(1, 0), (TIEColorTriple{0, 252, 0}));
}

TEST(RoradIrProcDib, TopDownRowsAndIndexesBeyondTheTable) {
  // A height of -2 marks top-down rows; the table has 2 entries, and each 1-byte row is padded to
  // 4.
  auto d = Header(1, -2, 8, 0, 2);
  d.insert(d.end(), {10, 20, 30, 0, 40, 50, 60, 0});
  d.insert(d.end(), {1, 0, 0, 0, 7, 0, 0, 0});
  TIEBitmap b;
  ASSERT_EQ(CopyDIBToBitmap(d.data(), static_cast<int64_t>(d.size()), &b), 8);
  // Row 0 holds index 1, which is the second table entry.
  EXPECT_EQ(b.GetPixel24(0, 0), (TIEColorTriple{40, 50, 60}));
  // Index 7 lies past the 2-entry table and decodes to black.
  EXPECT_EQ(b.GetPixel24(0, 1), (TIEColorTriple{0, 0, 0}));
}

namespace {

// A frame in a YUV layout from per-pixel Y and per-row U, V.
struct Frame {
  int32_t w, h;
  std::vector<uint8_t> Y;
  std::vector<uint8_t> U, V;  // per row
};

std::vector<uint8_t> Encode(const std::string& cc, const Frame& f) {
  // x is clamped to the last column, so groups reaching past the width repeat the last Y.
  const auto y = [&](int32_t x, int32_t r) { return f.Y[static_cast<size_t>(std::min(x, f.w - 1) + r * f.w)]; };
  std::vector<uint8_t> out;
  if (cc == "I420" || cc == "IYUV" || cc == "YV12" || cc == "YVU9") {
    // Chroma is subsampled by s in both directions, 2 or 4 for YVU9, with plane sides rounded up:
    // 5 x 3 at s 2 gives 3 x 2.
    const int32_t s = cc == "YVU9" ? 4 : 2, cw = (f.w + s - 1) / s, ch = (f.h + s - 1) / s;
    out.assign(f.Y.begin(), f.Y.end());
    std::vector<uint8_t> U, V;
    // Each chroma row takes the U and V of the first picture row of its block.
    for (int32_t r = 0; r < ch; ++r) for (int32_t x = 0; x < cw; ++x) U.push_back(f.U[r * s]), V.push_back(f.V[r * s]);
    // I420 and IYUV store the U plane first; YV12 and YVU9 store V first.
    const bool uFirst = cc == "I420" || cc == "IYUV";
    out.insert(out.end(), (uFirst ? U : V).begin(), (uFirst ? U : V).end());
    out.insert(out.end(), (uFirst ? V : U).begin(), (uFirst ? V : U).end());
    return out;
  }
  // These two layouts are written with their rows bottom-up.
  const bool reversed = cc == "cyuv" || cc == "Y41P";
  for (int32_t k = 0; k < f.h; ++k) {
    const int32_t r = reversed ? f.h - 1 - k : k;
    const uint8_t u = f.U[r], v = f.V[r];
    if (cc == "CLJR") {
      for (int32_t x = 0; x < f.w; x += 4) {
        // Each 32-bit word covers four pixels: 6-bit V in bits 0 to 5, 6-bit U in bits 6 to 11,
        // and four 5-bit Y from bit 12. It is written low byte first.
        uint32_t word = (u & 63) << 6 | (v & 63);
        for (int i = 0; i < 4; ++i) word |= static_cast<uint32_t>(y(x + i, r) & 31) << (12 + 5 * i);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
      }
      continue;
    }
    // Byte roles per group: 'u', 'v' or a pixel index of Y.
    std::string roles;
    int32_t n = 2;
    // In a role string, each digit is a pixel offset inside a group of n pixels: for YUY2, "0u1v"
    // writes Y0, U, Y1 and V per 2 pixels.
    if (cc == "YUY2" || cc == "YUNV") roles = "0u1v";
    else if (cc == "YVYU") roles = "0v1u";
    else if (cc == "UYVY" || cc == "UYNV" || cc == "cyuv") roles = "u0v1";
    else if (cc == "IYU1") roles = "u01v23", n = 4;
    else if (cc == "IYU2") roles = "u0v", n = 1;
    else if (cc == "Y41P") roles = "u0v1u2v34567", n = 8;
    else if (cc == "Y211") roles = "0u2v", n = 4;
    for (int32_t x = 0; x < f.w; x += n) {
      for (char role : roles) out.push_back(role == 'u' ? u : role == 'v' ? v : y(x + (role - '0'), r));
    }
  }
  return out;
}

}  // namespace

TEST(RoradIrProcDib, YuvLayouts) {
  const char* codes[] = {"I420", "IYUV", "YV12", "YVU9", "YUY2", "YUNV", "YVYU", "UYVY",
                         "UYNV", "cyuv", "IYU1", "IYU2", "Y41P", "Y211", "CLJR"};
  for (const std::string cc : codes) {
    const bool cljr = cc == "CLJR";
    const int32_t w = 8, h = 8;
    Frame f{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h)), std::vector<uint8_t>(h), std::vector<uint8_t>(h)};
    // White top half, black bottom half, neutral chroma; Y211 repeats each Y over two pixels.
    for (int32_t r = 0; r < h; ++r) {
      // CLJR's 5-bit Y and 6-bit chroma take 31, 2 and 32 where the 8-bit layouts take 235, 16 and
      // 128.
      for (int32_t x = 0; x < w; ++x) f.Y[static_cast<size_t>(r * w + x)] = r < 4 ? (cljr ? 31 : 235) : (cljr ? 2 : 16);
      f.U[r] = f.V[r] = cljr ? 32 : 128;
    }
    // The four-character code is packed with the first character in the low byte.
    const uint32_t fourcc = static_cast<uint8_t>(cc[0]) | static_cast<uint8_t>(cc[1]) << 8 | static_cast<uint8_t>(cc[2]) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(cc[3])) << 24;
    auto dib = Header(w, h, 16, fourcc);
    const auto data = Encode(cc, f);
    dib.insert(dib.end(), data.begin(), data.end());
    TIEBitmap b;
    ASSERT_EQ(CopyDIBToBitmap(dib.data(), static_cast<int64_t>(dib.size()), &b), 16) << cc;
    // Pixel (3, 0) is in the white top half and pixel (6, 7) in the black bottom half.
    EXPECT_EQ(b.GetPixel24(3, 0), (TIEColorTriple{255, 255, 255})) << cc;
    EXPECT_EQ(b.GetPixel24(6, 7), (TIEColorTriple{0, 0, 0})) << cc;
    // A frame one byte short is refused.
    TIEBitmap kept(1, 1, ie8g);
    EXPECT_EQ(CopyDIBToBitmap(dib.data(), static_cast<int64_t>(dib.size()) - 1, &kept), 0) << cc;
    EXPECT_EQ(kept.PixelFormat(), ie8g);
    if (cljr) continue;
    // Chroma apart, and a ramp in rows: swapped planes or reversed rows change the colours.
    for (int32_t r = 0; r < h; ++r) {
      // Each row gets its own luma, so reversed rows show, and U and V differ, so swapped chroma
      // shows.
      for (int32_t x = 0; x < w; ++x) f.Y[static_cast<size_t>(r * w + x)] = static_cast<uint8_t>(60 + 10 * r);
      f.U[r] = 90;
      f.V[r] = 190;
    }
    const bool planarRows = cc == "I420" || cc == "IYUV" || cc == "YV12" || cc == "YVU9";
    auto dib2 = Header(w, h, 16, fourcc);
    const auto data2 = Encode(cc, f);
    dib2.insert(dib2.end(), data2.begin(), data2.end());
    ASSERT_EQ(CopyDIBToBitmap(dib2.data(), static_cast<int64_t>(dib2.size()), &b), 16) << cc;
    // Planar layouts are checked on every row, packed ones on rows 0, 3 and 6.
    for (int32_t r = 0; r < h; r += planarRows ? 1 : 3) {
      EXPECT_EQ(b.GetPixel24(5, r), YUVToRGB(60 + 10 * r, 90, 190)) << cc << " row " << r;
    }
  }
}

TEST(RoradIrProcDib, OddPlanarSizesStayInTheirPlanes) {
  // 5 x 3 I420: Y 15 bytes, chroma 3 x 2 each.
  Frame f{5, 3, std::vector<uint8_t>(15, 235), std::vector<uint8_t>(3, 128), std::vector<uint8_t>(3, 128)};
  auto dib = Header(5, 3, 12, 0x30323449);  // "I420"
  const auto data = Encode("I420", f);
  // The 27 bytes are 15 of Y plus two chroma planes of 3 x 2.
  ASSERT_EQ(data.size(), 27u);
  dib.insert(dib.end(), data.begin(), data.end());
  TIEBitmap b;
  ASSERT_EQ(CopyDIBToBitmap(dib.data(), static_cast<int64_t>(dib.size()), &b), 12);
  // The last column and row fall in the last chroma sample, which must come from inside the
  // planes.
  EXPECT_EQ(b.GetPixel24(4, 2), (TIEColorTriple{255, 255, 255}));
}

TEST(RoradIrProcDib, HostileHeadersAndTruncationsLeaveTheBitmap) {
  auto b = Random24(7, 5, 2);
  Block dib;
  // Converting to ie8g gives a DIB with a 1024-byte colour table.
  b->ConvertToPixelFormat(ie8g);
  dib.p = _CopyBitmaptoDIBEx(b.get(), 0, 0, 0, 0, 96, 96, &dib.bytes);
  ASSERT_NE(dib.p, nullptr);
  const std::vector<uint8_t> good(dib.data(), dib.data() + dib.bytes);
  TIEBitmap target(2, 2, ie1g);
  // The check confirms the 2 x 2 ie1g target survived every refusal.
  const auto unchanged = [&] { return target.Width() == 2 && target.PixelFormat() == ie1g; };
  // Every cut shorter than header, table and rows.
  for (int64_t cut = 0; cut < 40 + 1024 + 8 * 5; ++cut) {
    ASSERT_EQ(CopyDIBToBitmap(good.data(), cut, &target), 0) << cut;
  }
  EXPECT_TRUE(unchanged());
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {{"zero width", 4, 0},          {"negative width", 4, 0xFFFFFFF0},   {"huge width", 4, 0x7FFFFFFF},
               {"zero height", 8, 0},         {"lowest height", 8, 0x80000000},   {"rle8", 16, 1},
               {"rle4", 16, 2},               {"unknown fourcc", 16, 0x34333231}, {"huge table", 32, 0x40000000},
               {"bit fields at 8", 16, 3},    {"huge height", 8, 0x7FFFFFFF}};
  // Sides whose byte count does not fit 64 bits, at every layout that multiplies them.
  struct Claim {
    const char* name;
    uint32_t width, height;
    int32_t bits;
    uint32_t compression;
  } claims[] = {{"32 bits", 0x78635F5F, 0x69626178, 32, 0},
                {"24 bits", 0x7FFFFFFF, 0x7FFFFFFF, 24, 0},
                {"16 bits", 0x7FFFFFFF, 0x80000001, 16, 0},
                {"planar YUV", 0x7FFFFFFF, 0x7FFFFFFF, 12, 0x30323449},
                {"packed YUV", 0x7FFFFFFF, 0x7FFFFFFF, 16, 0x32595559}};
  // The claims give only a header, so both readers must refuse from the sides alone.
  for (const Claim& c : claims) {
    std::vector<uint8_t> header = Header(0, 0, c.bits, c.compression);
    Put32(header, 4, c.width);
    Put32(header, 8, c.height);
    EXPECT_EQ(CopyDIBToBitmap(header.data(), static_cast<int64_t>(header.size()), &target), 0) << c.name;
    TIEDibbitmap dibTarget;
    EXPECT_EQ(DrawDIBToDibbitmap(header.data(), static_cast<int64_t>(header.size()), &dibTarget), 0) << c.name;
  }
  for (const Case& c : cases) {
    auto bad = good;
    // Each case overwrites one header field of an otherwise good block.
    Put32(bad, c.at, c.value);
    EXPECT_EQ(CopyDIBToBitmap(bad.data(), static_cast<int64_t>(bad.size()), &target), 0) << c.name;
    TIEDibbitmap dibTarget;
    EXPECT_EQ(DrawDIBToDibbitmap(bad.data(), static_cast<int64_t>(bad.size()), &dibTarget), 0) << c.name;
  }
  // Bit counts 0, 2, 7 and 33 are refused, and so is 24 when it is paired with bit fields.
  for (int bits : {0, 2, 7, 24, 33}) {
    auto bad = good;
    bad[14] = static_cast<uint8_t>(bits);
    if (bits == 24) Put32(bad, 16, 3);
    EXPECT_EQ(CopyDIBToBitmap(bad.data(), static_cast<int64_t>(bad.size()), &target), 0) << bits;
  }
  EXPECT_TRUE(unchanged());
  // After all the refusals, the unchanged block still decodes into the same target.
  ASSERT_EQ(CopyDIBToBitmap(good.data(), static_cast<int64_t>(good.size()), &target), 8);
  EXPECT_EQ(target.GetPixel24(3, 4), b->GetPixelAsRGB(3, 4));
}

TEST(RoradIrProcDib, DrawIntoDibbitmap) {
  auto b = Random24(6, 4, 8);
  Block dib;
  dib.p = _CopyBitmaptoDIBEx(b.get(), 0, 0, 0, 0, 96, 96, &dib.bytes);
  TIEDibbitmap target;
  ASSERT_EQ(DrawDIBToDibbitmap(dib.p, dib.bytes, &target), 24);
  ASSERT_EQ(target.GetWidth(), 6);
  ASSERT_EQ(target.GetHeight(), 4);
  // Rows are compared top-down: 6 pixels x 3 = 18 bytes.
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(target.GetScanLine(y), b->GetScanLine(y), 18), 0) << y;

  TIEBitmap one(9, 3, ie1g);
  one.Fill(0);
  // Pixel 8 of row 2 is the top bit of byte 1.
  SetBit(static_cast<uint8_t*>(one.GetScanLine(2)), 8, true);
  Block d1;
  d1.p = _CopyBitmaptoDIBEx(&one, 0, 0, 0, 0, 96, 96, &d1.bytes);
  ASSERT_EQ(DrawDIBToDibbitmap(d1.p, d1.bytes, &target), 1);
  EXPECT_EQ(target.GetBitCount(), 1);
  EXPECT_EQ(static_cast<const uint8_t*>(target.GetScanLine(2))[1] & 0x80, 0x80);
}

TEST(RoradIrProcDib, SameBitmapsComparesPixelsFormatPaletteAndAlpha) {
  auto a = Random24(5, 3, 3);
  TIEBitmap b;
  b.Assign(a.get());
  EXPECT_TRUE(SameBitmaps(a.get(), &b));
  // Row padding does not count.
  static_cast<uint8_t*>(b.GetScanLine(1))[15] ^= 0xFF;
  EXPECT_TRUE(SameBitmaps(a.get(), &b));
  // GetAlphaChannel creates an alpha on b alone, so the two bitmaps differ until a gets one too.
  b.GetAlphaChannel();
  EXPECT_FALSE(SameBitmaps(a.get(), &b));
  a->GetAlphaChannel();
  EXPECT_TRUE(SameBitmaps(a.get(), &b));
  b.GetAlphaChannel()->SetPixel8(4, 2, 3);
  EXPECT_FALSE(SameBitmaps(a.get(), &b));

  TIEBitmap g(4, 2, ie8g), p(4, 2, ie8p);
  g.Fill(0);
  p.Fill(0);
  // The bytes are equal but the formats are not.
  EXPECT_FALSE(SameBitmaps(&g, &p));
  TIEBitmap p2;
  p2.Assign(&p);
  EXPECT_TRUE(SameBitmaps(&p, &p2));
  p2.SetPaletteColor(7, TIEColorTriple{1, 2, 3});
  EXPECT_FALSE(SameBitmaps(&p, &p2));
  // Bits beyond the width of a 1-bit row are padding.
  TIEBitmap o1(5, 1, ie1g), o2(5, 1, ie1g);
  o1.Fill(0);
  o2.Fill(0);
  // Five pixels use the top 5 bits; 0x07 touches only bits 0 to 2, while 0x08 is pixel 4.
  static_cast<uint8_t*>(o2.GetScanLine(0))[0] = 0x07;
  EXPECT_TRUE(SameBitmaps(&o1, &o2));
  static_cast<uint8_t*>(o2.GetScanLine(0))[0] = 0x08;
  EXPECT_FALSE(SameBitmaps(&o1, &o2));
}

TEST(RoradIrProcDib, VclBitmapCopies) {
  TBitmap source(7, 3, pf24bit);
  // A row has 7 pixels x 3 bytes = 21 bytes.
  for (int32_t y = 0; y < 3; ++y) for (int32_t x = 0; x < 21; ++x) source.ScanLine(y)[x] = static_cast<uint8_t>(x * 11 + y);
  const auto copy = DuplicateVCLBitmap(&source);
  ASSERT_EQ(copy->Width(), 7);
  ASSERT_EQ(copy->PixelFormat(), pf24bit);
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(copy->ScanLine(y), source.ScanLine(y), 21), 0);
  TBitmap other(2, 2, pf8bit);
  // The destination takes the source's size and format.
  CopyVCLBitmap(&source, &other);
  EXPECT_EQ(other.Width(), 7);
  EXPECT_EQ(other.PixelFormat(), pf24bit);
  EXPECT_EQ(other.ScanLine(2)[20], source.ScanLine(2)[20]);
  TBitmap empty;
  CopyVCLBitmap(&empty, &other);
  // Copying an empty bitmap leaves a 1 x 1 destination.
  EXPECT_EQ(other.Width(), 1);
  EXPECT_EQ(other.Height(), 1);
}
