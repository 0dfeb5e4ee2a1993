// TBitmap's bitmap-file reader on files put together byte by byte: palette indexes and tables
// come back exactly, other layouts read as Qt's own reader reads them, damaged files are refused.
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <fstream>
#include <functional>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

// Writes v's low 16 bits, low byte first, as the bitmap format stores its fields.
void Add16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes 32 bits as two little-endian halves, low half first.
void Add32(std::vector<uint8_t>& out, uint32_t v) {
  Add16(out, v & 0xFFFFu);
  Add16(out, v >> 16);
}
// Overwrites four bytes at offset at, low byte first; the tests use it to damage single header
// fields of a built file.
void Set32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bitmap file in a layout our writer does not make.
struct HandFile {
  // 12 writes the short header with 16-bit sizes and 3-byte table entries; any other value writes
  // the 40-byte layout, padded with zeros up to this size.
  uint32_t headerSize = 40;
  uint32_t bits = 8;
  // The compression field as written: 1 and 2 are run-length 8- and 4-bit codes, 3 bit-field
  // masks, 4 an embedded JPEG.
  uint32_t compression = 0;
  int32_t width = 1;
  int32_t height = 1;           // negative: rows from the top
  std::vector<TColor> table = {};    // its length goes into the colours-used field
  std::vector<uint32_t> masks = {};  // after a 40-byte header, inside a longer one
  std::vector<uint8_t> pixels = {};  // rows or run-length codes as stored
};

// Lays out the 14-byte file header (BM, total size, zero, pixel offset), then the info header, the
// table and the pixels exactly as given; the image-size field is pixels.size() and the
// important-colours field 0.
std::vector<uint8_t> Build(const HandFile& f) {
  std::vector<uint8_t> info;
  Add32(info, f.headerSize);
  if (f.headerSize == 12) {
    Add16(info, static_cast<uint32_t>(f.width));
    Add16(info, static_cast<uint32_t>(f.height));
    Add16(info, 1);
    Add16(info, f.bits);
  } else {
    Add32(info, static_cast<uint32_t>(f.width));
    Add32(info, static_cast<uint32_t>(f.height));
    Add16(info, 1);
    Add16(info, f.bits);
    Add32(info, f.compression);
    Add32(info, static_cast<uint32_t>(f.pixels.size()));
    Add32(info, 3780);
    Add32(info, 3780);
    Add32(info, static_cast<uint32_t>(f.table.size()));
    Add32(info, 0);
    // Masks follow the 40 bytes directly; a longer header is then padded, so a 108-byte header
    // holds them in its own mask fields.
    for (uint32_t m : f.masks) Add32(info, m);
    if (f.headerSize > 40) info.resize(f.headerSize, 0);
  }
  // Entries go in blue, green, red order, with a zero fourth byte except after a 12-byte header.
  for (TColor c : f.table) {
    info.push_back(GetBValue(c));
    info.push_back(GetGValue(c));
    info.push_back(GetRValue(c));
    if (f.headerSize != 12) info.push_back(0);
  }
  // The pixels follow the table directly: a 40-byte header with a two-colour table puts them at 14
  // + 40 + 8 = 62.
  const uint32_t offset = 14 + static_cast<uint32_t>(info.size());
  std::vector<uint8_t> out = {'B', 'M'};
  Add32(out, offset + static_cast<uint32_t>(f.pixels.size()));
  Add32(out, 0);
  Add32(out, offset);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), f.pixels.begin(), f.pixels.end());
  return out;
}

// Stored values packed into rows padded to 32 bits, bottom row first unless topDown.
std::vector<uint8_t> Rows(int bits, int width, int height, bool topDown,
                          const std::function<uint32_t(int x, int y)>& value) {
  // Rows are rounded up to whole 32-bit words: 5 pixels of 4 bits are 20 bits, so 4 bytes; 3
  // pixels of 24 bits are 72 bits, so 12 bytes.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  std::vector<uint8_t> out(stride * height, 0);
  for (int y = 0; y < height; ++y) {
    // value gets y counted from the top, and row y is stored at the end of the buffer unless the
    // file is top-down.
    uint8_t* row = out.data() + stride * (topDown ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const uint32_t v = value(x, y);
      if (bits < 8) {
        // Narrow values fill each byte from its high bits: at 4 bits, even x shifts by 4 and odd x
        // by 0.
        const int shift = 8 - bits - (x * bits) % 8;
        row[x * bits / 8] |= static_cast<uint8_t>(v << shift);
      } else {
        // Pixels of 8 bits or more are stored little-endian in bits / 8 bytes.
        for (int i = 0; i < bits / 8; ++i) row[x * bits / 8 + i] = static_cast<uint8_t>(v >> (8 * i));
      }
    }
  }
  return out;
}

// Reads the index of pixel x in a 1-, 4- or 8-bit row with the same high-bits-first layout as
// Rows: at 4 bits, x = 3 is the low nibble of byte 1; at 8 bits the shift is 0 and the mask 255.
uint32_t Index(const TBitmap& b, int x, int y) {
  const uint8_t* row = b.ScanLine(y);
  const int bits = b.BitsPerPixel();
  return (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
}

void SetIndex(TBitmap& b, int x, int y, uint32_t v) {
  uint8_t* row = b.ScanLine(y);
  const int bits = b.BitsPerPixel();
  const int shift = 8 - bits - (x * bits) % 8;
  // The mask covers only pixel x's field, so its neighbours in the same byte keep their indexes.
  const uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
  row[x * bits / 8] = static_cast<uint8_t>((row[x * bits / 8] & ~mask) | (v << shift));
}

std::vector<uint8_t> Bytes(const TBitmap& b) {
  std::vector<uint8_t> out;
  // Joins RowLength bytes of every scanline, top row first, so two bitmaps' pixels compare in one
  // check.
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.RowLength());
  return out;
}

// The file read through LoadFromBytes and through LoadFromStream with more data behind it.
std::vector<std::unique_ptr<TBitmap>> ReadBothWays(const std::vector<uint8_t>& file) {
  std::vector<std::unique_ptr<TBitmap>> out;
  // Each target starts as 2 x 2 24-bit, so a load has to set both size and format.
  out.push_back(std::make_unique<TBitmap>(2, 2, pf24bit));
  out.back()->LoadFromBytes(file.data(), file.size());
  TMemoryStream stream;
  stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  // Bytes after the file: the stream read must stop exactly at the file's end, as the position
  // check below requires.
  stream.WriteBuffer("tail", 4);
  stream.SetPosition(0);
  out.push_back(std::make_unique<TBitmap>(2, 2, pf24bit));
  out.back()->LoadFromStream(&stream);
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(file.size()));
  return out;
}

// Palette entry 0 and a second entry get the same colour; reading back must keep both indexes
// where they were rather than merge the equal colours, so the index bytes match exactly.
TEST(BitmapFile, EqualPaletteEntriesKeepTheirOwnIndexes) {
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit}) {
    SCOPED_TRACE(static_cast<int>(format));
    TBitmap b(6, 3, format);
    const int bits = b.BitsPerPixel();
    // A 1-bit picture has only indexes 0 and 1, so the twin of 0 has to be 1.
    const uint32_t twin = bits == 1 ? 1 : 5;
    std::vector<TColor> table = b.ColorTable();
    table[0] = table[twin] = RGB(200, 30, 40);
    b.SetColorTable(table);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) SetIndex(b, x, y, static_cast<uint32_t>(x * 7 + y) % (1u << bits));
    // Pixels (1, 0) and (2, 0) use the twin and entry 0 side by side, whatever the fill pattern
    // put there.
    SetIndex(b, 1, 0, twin);
    SetIndex(b, 2, 0, 0);
    for (const auto& back : ReadBothWays(b.SaveToBytes())) {
      EXPECT_EQ(back->PixelFormat(), format);
      EXPECT_EQ(back->ColorTable(), table);
      EXPECT_EQ(Index(*back, 1, 0), twin);
      EXPECT_EQ(Bytes(*back), Bytes(b));
    }
  }
}

// Files whose colours-used field names fewer entries than the pixel size allows: the table comes
// back padded with black to full length and indexes past the stored entries survive unchanged.
TEST(BitmapFile, ShortColourTablesKeepTheIndexesAboveThem) {
  struct Case {
    int bits, width, height;
    std::vector<TColor> table;
  };
  const Case cases[] = {
      {8, 16, 16, {clRed, clLime, clBlue}},  // every index 0..255
      {4, 4, 4, {clYellow, clNavy}},
      {1, 8, 2, {clAqua}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const uint32_t entries = 1u << c.bits;
    auto value = [&](int x, int y) { return static_cast<uint32_t>(y * c.width + x) % entries; };
    const std::vector<uint8_t> file = Build(
        {.bits = static_cast<uint32_t>(c.bits), .width = c.width, .height = c.height, .table = c.table,
         .pixels = Rows(c.bits, c.width, c.height, false, value)});
    std::vector<TColor> expected = c.table;
    expected.resize(entries, clBlack);
    for (const auto& back : ReadBothWays(file)) {
      EXPECT_EQ(back->ColorTable(), expected);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) ASSERT_EQ(Index(*back, x, y), value(x, y)) << x << "," << y;
      // The last pixel's index lies past each stored table (255 of 3, 15 of 2, 1 of 1), so it
      // reads black.
      EXPECT_EQ(back->PixelColor(c.width - 1, c.height - 1), clBlack);
    }
  }
}

// The system's Python, where Debian's python3-pil lives (a python3 earlier on PATH may lack it).
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

TEST(BitmapFile, AnotherLibraryReadsOurIndexesAndTable) {
  PELU_REQUIRE_TOOL("python3");
  TBitmap b(5, 2, pf8bit);
  std::vector<TColor> table = b.ColorTable();
  // Entries 0 and 5 share a colour, so the other reader must report index 5 and index 0 where they
  // were written.
  table[0] = table[5] = RGB(200, 30, 40);
  table[7] = RGB(1, 2, 3);
  b.SetColorTable(table);
  const uint8_t indexes[2][5] = {{5, 0, 7, 255, 5}, {1, 2, 3, 4, 5}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) SetIndex(b, x, y, indexes[y][x]);
  pelutest::TempDir dir;
  const std::string file = dir.file("pal.bmp");
  b.SaveToFile(file);
  std::string palette;
  // Flattens all 256 entries into r, g, b, as getpalette returns them; the trailing comma is valid
  // in a Python list.
  for (TColor c : table) {
    palette += std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," +
               std::to_string(GetBValue(c)) + ",";
  }
  std::ofstream(dir.file("read.py")) << "from PIL import Image\n"
                                        "im = Image.open(r'" << file << "')\n"
                                        "print(im.mode, im.size, list(im.getdata()))\n"
                                        "print(im.getpalette() == [" << palette << "])\n";
  std::string out;
  ASSERT_EQ(pelutest::RunCommand(Python() + " " + dir.file("read.py"), &out), 0) << out;
  // Mode P, the size and the index list as written, then True for the palette.
  EXPECT_EQ(out, "P (5, 2) [5, 0, 7, 255, 5, 1, 2, 3, 4, 5]\nTrue\n");
}

// Entries differ in red for every i below 256, so no two colours in a table are equal and colour
// comparisons tell indexes apart.
std::vector<TColor> Distinct(int n) {
  std::vector<TColor> t;
  for (int i = 0; i < n; ++i) t.push_back(RGB(i, 255 - i, (i * 37) % 256));
  return t;
}

// Bytes that look random enough to reach every bit of a pixel.
uint32_t Mix(int x, int y) { return static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u + 0x9E3779B9u)); }

// Each hand-built file goes to Qt's reader and to ours; paletted results are compared pixel by
// pixel as colours, the others byte by byte after storing Qt's colours in the same pixel format.
TEST(BitmapFile, OtherLayoutsReadAsQtReadsThem) {
  struct Case {
    const char* what;
    HandFile file;
    TPixelFormat format;
  };
  const std::vector<uint8_t> rle8 = {4, 10, 0, 3, 20, 21, 22, 0, 0, 0,  // run, odd literal, end of row
                                     0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0,
                                     7, 200, 0, 0, 0, 1};
  // Run of four alternating 9 and A, a three-nibble literal padded to a word, end of row; then
  // seven literal nibbles 1 to 7, end of row, end of picture.
  const std::vector<uint8_t> rle4 = {4, 0x9A, 0, 3, 0x3F, 0x10, 0, 0,
                                     0, 7, 0x12, 0x34, 0x56, 0x70, 0, 0, 0, 1};
  const Case cases[] = {
      {"run-length 8-bit", {.compression = 1, .width = 7, .height = 3, .table = Distinct(256), .pixels = rle8}, pf8bit},
      {"run-length 4-bit", {.bits = 4, .compression = 2, .width = 7, .height = 2, .table = Distinct(16), .pixels = rle4}, pf4bit},
      {"16-bit 5-5-5, top bit set", {.bits = 16, .width = 5, .height = 2, .pixels = Rows(16, 5, 2, false, Mix)}, pf15bit},
      {"16-bit 5-6-5 in a 108-byte header",
       {.headerSize = 108, .bits = 16, .compression = 3, .width = 3, .height = 3, .masks = {0xF800, 0x7E0, 0x1F},
        .pixels = Rows(16, 3, 3, false, Mix)},
       pf16bit},
      {"32-bit red in the low byte",
       {.bits = 32, .compression = 3, .width = 4, .height = 2, .masks = {0xFF, 0xFF00, 0xFF0000}, .pixels = Rows(32, 4, 2, false, Mix)},
       pf32bit},
      {"32-bit plain in a 124-byte header",
       {.headerSize = 124, .bits = 32, .width = 3, .height = -2, .pixels = Rows(32, 3, 2, true, Mix)}, pf32bit},
      {"12-byte header, 24-bit", {.headerSize = 12, .bits = 24, .width = 3, .height = 2, .pixels = Rows(24, 3, 2, false, Mix)}, pf24bit},
      {"12-byte header, 4-bit",
       {.headerSize = 12, .bits = 4, .width = 5, .height = 2, .table = Distinct(16), .pixels = Rows(4, 5, 2, false, Mix)}, pf4bit},
      {"1-bit top-down", {.bits = 1, .width = 10, .height = -3, .table = {clRed, clBlue}, .pixels = Rows(1, 10, 3, true, Mix)}, pf1bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = Build(c.file);
    QImage q;
    ASSERT_TRUE(q.loadFromData(file.data(), static_cast<int>(file.size()), "BMP"));
    for (const auto& back : ReadBothWays(file)) {
      ASSERT_EQ(back->PixelFormat(), c.format);
      ASSERT_EQ(back->Width(), q.width());
      ASSERT_EQ(back->Height(), q.height());
      // Formats up to pf8bit are the paletted ones among these cases, so their pixels compare as
      // colours.
      if (c.format <= pf8bit) {
        for (int y = 0; y < q.height(); ++y)
          for (int x = 0; x < q.width(); ++x) {
            const QRgb p = q.pixel(x, y);
            EXPECT_EQ(back->PixelColor(x, y), RGB(qRed(p), qGreen(p), qBlue(p))) << x << "," << y;
          }
      } else {
        // Qt's colours stored in our format, as the 15- and 16-bit layouts hold them.
        TBitmap expected;
        expected.AssignQImage(q.convertToFormat(QImage::Format_RGB32));
        expected.SetPixelFormat(c.format);
        EXPECT_EQ(Bytes(*back), Bytes(expected));
      }
    }
  }
}

// Qt shifts narrow fields and drops wide ones; each field here gives the nearest 8-bit value.
TEST(BitmapFile, MaskFieldsSpanTheWholeRange) {
  std::vector<uint8_t> rows;
  for (uint32_t v : {0xFFFu, 0x000u, 0xF00u, 0x0F0u}) Add16(rows, v);
  const std::vector<uint8_t> narrow =
      Build({.bits = 16, .compression = 3, .width = 4, .height = 1, .masks = {0xF00, 0xF0, 0xF}, .pixels = rows});
  rows.clear();
  // With the 10-bit masks below, these pixels are all ones; red 512, green 3, blue 1; red 1, green
  // 1022, blue 2; and zero.
  for (uint32_t v : {0x3FFFFFFFu, (512u << 20) | (3u << 10) | 1u, (1u << 20) | (1022u << 10) | 2u, 0u}) Add32(rows, v);
  const std::vector<uint8_t> wide = Build(
      {.bits = 32, .compression = 3, .width = 4, .height = 1, .masks = {0x3FF00000, 0xFFC00, 0x3FF}, .pixels = rows});
  const struct {
    const char* what;
    const std::vector<uint8_t>& file;
    TPixelFormat format;
    TColor colors[4];
  } cases[] = {
      {"4-4-4", narrow, pf15bit, {clWhite, clBlack, clRed, clLime}},
      {"10-10-10", wide, pf32bit, {clWhite, RGB(128, 1, 0), RGB(0, 255, 0), clBlack}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& back : ReadBothWays(c.file)) {
      EXPECT_EQ(back->PixelFormat(), c.format);
      for (int x = 0; x < 4; ++x) EXPECT_EQ(back->PixelColor(x, 0), c.colors[x]) << x;
    }
  }
}

// Run-length pixels that codes never reach keep index 0, and runs, literals and skips that leave
// the picture are cut at its edge.
TEST(BitmapFile, RunLengthSkipsAndDamageLeaveIndexZero) {
  struct Case {
    const char* what;
    int bits;
    std::vector<uint8_t> codes;
    std::vector<uint8_t> rows;  // indexes of a 4 x 3 picture, top row first
  };
  // Case one, bottom row first: a run of six 9s is cut to four, end of row, a skip of 2 right and
  // 1 up reaches the top row at x = 2, one 7 goes there, and the end comes before the middle row
  // is written.
  const Case cases[] = {
      {"run past the row end, skip, early end", 8,
       {6, 9, 0, 0, 0, 2, 2, 1, 1, 7, 0, 1},
       {0, 0, 7, 0, /**/ 0, 0, 0, 0, /**/ 9, 9, 9, 9}},
      {"literal past the row end, codes cut short", 8,
       {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 2, 6, 0, 4, 8},
       {0, 0, 0, 0, /**/ 6, 6, 0, 0, /**/ 1, 2, 3, 4}},
      {"4-bit run, skip beyond the picture", 4,
       {3, 0x12, 0, 2, 0, 1, 0, 2, 0, 5, 2, 0xFF},
       {0, 0, 0, 0, /**/ 0, 0, 0, 0, /**/ 1, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Case two: a literal of five is cut to 1 2 3 4, a run of two 6s starts the middle row, and a
    // literal of four with one byte left adds nothing; case three: alternating 1 2 1, then skips
    // up past the top, so the last run lands nowhere.
    const std::vector<uint8_t> file =
        Build({.bits = static_cast<uint32_t>(c.bits), .compression = c.bits == 8 ? 1u : 2u, .width = 4, .height = 3,
               .table = Distinct(1 << c.bits), .pixels = c.codes});
    for (const auto& back : ReadBothWays(file)) {
      std::vector<uint8_t> got;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) got.push_back(static_cast<uint8_t>(Index(*back, x, y)));
      EXPECT_EQ(got, c.rows);
    }
  }
}

TEST(BitmapFile, DamagedFilesAreRefusedAndLeaveThePicture) {
  // A valid 4 x 4 8-bit file; each damaged case changes one part of it.
  const HandFile eight{.width = 4, .height = 4, .table = Distinct(256), .pixels = std::vector<uint8_t>(16, 1)};
  auto with = [&](const std::function<void(HandFile&)>& change) {
    HandFile f = eight;
    change(f);
    return Build(f);
  };
  auto edited = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = Build(eight);
    Set32(bytes, at, value);
    return bytes;
  };
  std::vector<uint8_t> masksCut = with([](HandFile& f) {
    f.bits = 16, f.compression = 3, f.table.clear(), f.masks = {0xF800, 0x7E0, 0x1F};
  });
  // Fields at 14 + 40 = 54 onward hold the masks, so 60 bytes cut them off; zeroing the file-size
  // field keeps it from claiming bytes that are no longer there.
  masksCut.resize(60);
  Set32(masksCut, 2, 0);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"file size beyond the bytes", edited(2, static_cast<uint32_t>(Build(eight).size() + 1))},
      {"run-length 8-bit codes in a 4-bit file", with([](HandFile& f) { f.bits = 4, f.compression = 1; })},
      {"run-length 4-bit codes in an 8-bit file", with([](HandFile& f) { f.compression = 2; })},
      {"bit fields in an 8-bit file", with([](HandFile& f) { f.compression = 3, f.masks = {1, 2, 4}; })},
      {"bit fields in a 24-bit file", with([](HandFile& f) { f.bits = 24, f.compression = 3, f.masks = {1, 2, 4}; })},
      {"embedded JPEG", with([](HandFile& f) { f.bits = 24, f.compression = 4; })},
      {"header size 39", edited(14, 39)},
      {"header longer than the file", edited(14, 5000)},
      {"pixels inside the headers", edited(10, 40)},
      {"height -2^31", edited(22, 0x80000000u)},
      {"masks past the end", masksCut},
      {"run-length picture far bigger than its file",
       with([](HandFile& f) { f.compression = 1, f.width = 30000, f.height = 30000, f.pixels = {0, 1}; })},
  };
  for (const auto& c : cases) {
    // A picture that must survive every refused load unchanged in size and format.
    TBitmap b(2, 3, pf24bit);
    try {
      b.LoadFromBytes(c.bytes.data(), c.bytes.size());
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), "Bitmap image is not valid") << c.what;
    }
    EXPECT_EQ(b.Width(), 2) << c.what;
    EXPECT_EQ(b.PixelFormat(), pf24bit) << c.what;
  }
}

}  // namespace
