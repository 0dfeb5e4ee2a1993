// TBitmap: storage layout of every pixel format, sizes, conversions, copies and files.
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <cstring>
#include <functional>
#include <fstream>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

// One row per pixel format, shared by the tests that loop over every format. The row lengths are
// padded to a multiple of 4 bytes. For example, 24-bit gives 5 × 3 = 15 bytes, padded to 16, and
// 1-bit gives 5 bits, so 1 byte, padded to 4.
struct FormatCase {
  TPixelFormat format;
  int bits;
  int rowLength5;   // bytes of a row 5 pixels wide
  int paletteSize;
};

// pf15bit and pf16bit both report 16 bits per pixel, so bits alone cannot tell these two rows
// apart.
const FormatCase kFormats[] = {
    {pf1bit, 1, 4, 2},   {pf4bit, 4, 4, 16},  {pf8bit, 8, 8, 256}, {pf15bit, 16, 12, 0},
    {pf16bit, 16, 12, 0}, {pf24bit, 24, 16, 0}, {pf32bit, 32, 20, 0},
};

// The system's Python, where Debian's python3-pil lives (a python3 earlier on PATH may lack it).
std::string Python() {
  // Gives /usr/bin/python3 when FindTool finds no python3 at all, or when that path is executable.
  // Only when neither holds does it fall back to the bare name, so the shell then resolves it
  // through PATH.
  return pelutest::FindTool("python3").empty() || access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3"
                                                                                         : "python3";
}

// Rows are joined in ScanLine order with their full RowLength, so comparisons of two results also
// compare the padding bytes at the end of each row.
std::vector<uint8_t> Bytes(const TBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.RowLength());
  return out;
}

TEST(Bitmap, NewBitmapIsWhiteInEveryFormat) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.bits);
    TBitmap b(5, 3, c.format);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(b.BitsPerPixel(), c.bits);
    // For a width of 5, this is the padded length from the table.
    EXPECT_EQ(b.RowLength(), c.rowLength5);
    EXPECT_EQ(b.PaletteSize(), c.paletteSize);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(b.PixelColor(x, y), clWhite) << x << "," << y;
    }
  }
}

TEST(Bitmap, DeviceFormatIsThirtyTwoBitAndCustomIsRefused) {
  TBitmap b;
  EXPECT_EQ(b.PixelFormat(), pf32bit);
  EXPECT_TRUE(b.Empty());
  b.SetPixelFormat(pf8bit);
  b.SetPixelFormat(pfDevice);
  EXPECT_EQ(b.PixelFormat(), pf32bit);
  EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphicOperation);
  EXPECT_THROW(b.SetSize(-1, 4), EInvalidGraphicOperation);
  // 100000 × 100000 at 32 bits would need about 40 GB, and it is refused as out of memory rather
  // than as a bad size.
  EXPECT_THROW(b.SetSize(100000, 100000), EOutOfMemory);
  // Neither failed SetSize left any rows behind.
  EXPECT_TRUE(b.Empty());
}

TEST(Bitmap, RowsInTheByteLayoutOfEachFormat) {
  struct Case {
    TPixelFormat format;
    TColor color;
    // The bytes after these are not checked, so only the leading bytes of row 0 matter here.
    std::vector<uint8_t> firstBytes;  // row 0 after pixel 0 (or 1 where noted) was set on black
    int x;
  };
  // 15-bit: red 255 >> 3 = 31 and blue 8 >> 3 = 1, so 31 << 10 | 1 = 0x7C01, stored low byte
  // first. 16-bit: 31 << 11 | (4 >> 2) << 5 | 1 = 0xF821.
  const Case cases[] = {
      {pf24bit, RGB(1, 2, 3), {3, 2, 1}, 0},
      {pf32bit, RGB(1, 2, 3), {3, 2, 1, 255}, 0},
      {pf1bit, clWhite, {0x40}, 1},             // pixel 1 is bit 6: the leftmost pixel is bit 7
      {pf4bit, clRed, {0x09}, 1},               // pixel 1 is the low nibble; red is entry 9
      {pf8bit, RGB(7, 7, 7), {0, 7}, 1},
      {pf15bit, RGB(255, 0, 8), {0x01, 0x7C}, 0},  // 0RRRRRGGGGGBBBBB, little-endian
      {pf16bit, RGB(255, 4, 8), {0x21, 0xF8}, 0},  // RRRRRGGGGGGBBBBB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    TBitmap b(4, 2, c.format);
    // Zeroing both rows gives a known background, so the only nonzero bytes are those of the one
    // pixel set below.
    for (int y = 0; y < 2; ++y) std::memset(b.ScanLine(y), 0, b.RowLength());
    b.Canvas()->SetPixels(c.x, 0, c.color);
    const uint8_t* row = b.ScanLine(0);
    for (size_t i = 0; i < c.firstBytes.size(); ++i) EXPECT_EQ(row[i], c.firstBytes[i]) << i;
    // Row 1 is untouched: rows count from the top.
    const uint8_t* row1 = b.ScanLine(1);
    // The whole row is checked, padding included, so a write that spilled past row 0 would show
    // here.
    for (int i = 0; i < b.RowLength(); ++i) EXPECT_EQ(row1[i], 0) << i;
  }
}

TEST(Bitmap, TwentyFourBitRowsAreBgrForQtAndForAnotherReader) {
  TBitmap b(3, 2, pf24bit);
  b.Canvas()->SetPixels(0, 0, RGB(10, 20, 30));
  b.Canvas()->SetPixels(2, 1, RGB(200, 100, 50));
  const uint8_t* row0 = b.ScanLine(0);
  EXPECT_EQ(row0[0], 30);
  EXPECT_EQ(row0[1], 20);
  EXPECT_EQ(row0[2], 10);
  // BGR888 matches the stored byte order, so the QImage can read the rows as they are.
  const QImage q = b.ToQImage();
  EXPECT_EQ(q.format(), QImage::Format_BGR888);
  EXPECT_EQ(q.pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(q.pixel(2, 1), qRgb(200, 100, 50));

  // The rest of the test reads the saved file with PIL through python3.
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  const std::string file = dir.file("bgr.bmp");
  b.SaveToFile(file);
  std::string out;
  // PIL prints pixels in RGB order. Getting back the colours that were set shows that an
  // independent reader takes the 24-bit file rows as BGR.
  ASSERT_EQ(pelutest::RunCommand(Python() + " -c \"from PIL import Image; im=Image.open('" + file +
                                     "'); print(im.mode, im.size, im.getpixel((0,0)), im.getpixel((2,1)))\"",
                                 &out),
            0)
      << out;
  EXPECT_EQ(out, "RGB (3, 2) (10, 20, 30) (200, 100, 50)\n");
}

TEST(Bitmap, RowAddressesStayWhileDrawing) {
  TBitmap b(16, 16, pf24bit);
  // The pointer is taken before any drawing. It must still address row 5 once the canvas has drawn
  // into the bitmap.
  uint8_t* before = b.ScanLine(5);
  TCanvas* c = b.Canvas();
  c->Rectangle(0, 0, 10, 10);
  c->MoveTo(0, 5);
  c->LineTo(15, 5);
  c->SetPixels(3, 5, clRed);
  EXPECT_EQ(b.ScanLine(5), before);
  // In a 24-bit row, pixel 3 starts at byte 3 × 3 = 9. Its bytes 9, 10 and 11 are blue, green and
  // red, so red gives 0, 0, 255.
  EXPECT_EQ(before[9], 0);  // pixel 3 of the row: blue byte of red
  EXPECT_EQ(before[11], 255);
}

TEST(Bitmap, StorageStampChangesWithTheRowBlockOnly) {
  TBitmap a(8, 8, pf24bit), b(8, 8, pf24bit);
  EXPECT_NE(a.StorageStamp(), b.StorageStamp());
  uint64_t stamp = a.StorageStamp();
  a.Canvas()->Rectangle(0, 0, 5, 5);
  // Setting the current size, the current format and a colour table all keep the same row block,
  // so the stamp stays.
  a.SetSize(8, 8);
  a.SetPixelFormat(pf24bit);
  a.SetColorTable({clRed});
  EXPECT_EQ(a.StorageStamp(), stamp);
  // Each of these replaces the rows, so each gives a new stamp.
  const std::function<void()> changes[] = {
      [&] { a.SetSize(9, 8); },
      [&] { a.SetHeight(3); },
      [&] { a.SetPixelFormat(pf8bit); },
      [&] { a.Assign(b); },
      [&] { a.Assign(nullptr); },
      [&] {
        const std::vector<uint8_t> file = b.SaveToBytes();
        a.LoadFromBytes(file.data(), file.size());
      },
  };
  // Each stamp is compared with the one just before it, so every change must give a new stamp, not
  // merely differ from the first.
  for (const auto& change : changes) {
    change();
    EXPECT_NE(a.StorageStamp(), stamp);
    stamp = a.StorageStamp();
  }
}

TEST(Bitmap, ScanLineOutsideRaises) {
  TBitmap b(2, 2, pf24bit);
  try {
    b.ScanLine(2);
    FAIL() << "no exception";
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), "Scan line index out of range");
  }
  EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
  // Out-of-range reads return -1 instead of throwing, unlike ScanLine.
  EXPECT_EQ(b.PixelColor(2, 0), -1);
  EXPECT_EQ(b.Canvas()->Pixels(-1, 0), -1);
  b.Canvas()->SetPixels(5, 5, clRed);  // ignored
}

TEST(Bitmap, ResizeKeepsTheTopLeftAndFillsWhite) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.bits);
    TBitmap b(3, 3, c.format);
    TCanvas* cv = b.Canvas();
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) cv->SetPixels(x, y, clBlack);
    b.SetSize(5, 4);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        // Only the old 3 × 3 corner keeps its black. Every added pixel comes out white in every
        // format.
        EXPECT_EQ(b.PixelColor(x, y), (x < 3 && y < 3) ? clBlack : clWhite) << x << "," << y;
      }
    }
    b.SetWidth(2);
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.PixelColor(1, 1), clBlack);
    EXPECT_EQ(b.PixelColor(1, 3), clWhite);
    // A height of 0 makes the bitmap Empty, even though its width is still 2.
    b.SetHeight(0);
    EXPECT_TRUE(b.Empty());
  }
}

TEST(Bitmap, FormatConversionKeepsOrApproximatesColours) {
  TBitmap b(4, 1, pf24bit);
  TCanvas* c = b.Canvas();
  c->SetPixels(0, 0, RGB(10, 10, 10));
  c->SetPixels(1, 0, RGB(200, 60, 40));
  c->SetPixels(2, 0, clBlack);
  c->SetPixels(3, 0, RGB(255, 0, 0));

  TBitmap grey;
  grey.Assign(b);
  grey.SetPixelFormat(pf8bit);  // grey ramp: nearest grey
  EXPECT_EQ(grey.ScanLine(0)[0], 10);
  // RGB(200, 60, 40) becomes grey index 100.
  EXPECT_EQ(grey.ScanLine(0)[1], 100);
  EXPECT_EQ(grey.ScanLine(0)[2], 0);

  TBitmap mono;
  mono.Assign(b);
  // Both the dark grey and black map to black in 1-bit.
  mono.SetPixelFormat(pf1bit);
  EXPECT_EQ(mono.PixelColor(0, 0), clBlack);
  EXPECT_EQ(mono.PixelColor(2, 0), clBlack);

  TBitmap vga;
  vga.Assign(b);
  vga.SetPixelFormat(pf4bit);
  // Pure red is an entry of the 4-bit table, so it survives exactly.
  EXPECT_EQ(vga.PixelColor(3, 0), clRed);

  TBitmap wide;
  wide.Assign(b);
  wide.SetPixelFormat(pf32bit);
  // Going from 24 to 32 bits loses nothing, so every pixel compares equal.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(wide.PixelColor(x, 0), b.PixelColor(x, 0));

  TBitmap fifteen;
  fifteen.Assign(b);
  fifteen.SetPixelFormat(pf15bit);
  fifteen.SetPixelFormat(pf24bit);
  // Five-bit fields come back with their high bits repeated: 200 -> 25 -> 206.
  EXPECT_EQ(fifteen.PixelColor(1, 0), RGB(206, 57, 41));
  // 255 >> 3 = 31, and 31 comes back as 255, so pure red survives the 15-bit round trip.
  EXPECT_EQ(fifteen.PixelColor(3, 0), RGB(255, 0, 0));
}

TEST(Bitmap, ColourTableChangesColoursNotIndexes) {
  TBitmap b(2, 1, pf8bit);
  b.Canvas()->SetPixels(0, 0, clBlack);
  std::vector<TColor> table = b.ColorTable();
  EXPECT_EQ(table[0], clBlack);
  EXPECT_EQ(table[255], clWhite);
  table[0] = clRed;
  b.SetColorTable(table);
  // The stored index stays 0. Only its colour changes, so every pixel with that index turns red.
  EXPECT_EQ(b.ScanLine(0)[0], 0);
  EXPECT_EQ(b.PixelColor(0, 0), clRed);
  // Drawing picks the nearest entry of the new table.
  b.Canvas()->SetPixels(1, 0, RGB(250, 0, 0));
  // RGB(250, 0, 0) is nearest to the red now at entry 0, so it is stored as index 0.
  EXPECT_EQ(b.ScanLine(0)[1], 0);
}

// A TPersistent that is not a bitmap. Assign must refuse it with EConvertError.
class TOtherThing : public TPersistent {};

TEST(Bitmap, AssignCopiesEverythingDeeply) {
  TBitmap a(5, 2, pf4bit);
  a.Canvas()->SetPixels(1, 1, clTeal);
  TBitmap b;
  b.Assign(a);
  EXPECT_EQ(b.PixelFormat(), pf4bit);
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(Bytes(b), Bytes(a));
  EXPECT_EQ(b.ColorTable(), a.ColorTable());
  a.Canvas()->SetPixels(1, 1, clRed);
  // After a changes, b keeps teal, so the copy does not share a's rows.
  EXPECT_EQ(b.PixelColor(1, 1), clTeal);
  b.Assign(nullptr);
  EXPECT_TRUE(b.Empty());
  TOtherThing other;
  EXPECT_THROW(b.Assign(&other), EConvertError);
}

TEST(Bitmap, ChangeEventFollowsEveryEdit) {
  TBitmap b(4, 4, pf24bit);
  int changes = 0;
  b.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &b);
    ++changes;
  };
  b.SetSize(5, 5);
  b.Canvas()->LineTo(3, 3);
  b.Canvas()->FillRect(Rect(0, 0, 2, 2));
  b.SetPixelFormat(pf32bit);
  // One event each for SetSize, LineTo, FillRect and SetPixelFormat, 4 in all.
  EXPECT_EQ(changes, 4);
}

TEST(Bitmap, QImageRoundTripKeepsFormatAndPixels) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.bits);
    TBitmap b(7, 3, c.format);
    b.Canvas()->SetPixels(0, 0, clBlack);
    b.Canvas()->SetPixels(6, 2, clRed);
    b.Canvas()->SetPixels(3, 1, clBlue);
    TBitmap back;
    back.AssignQImage(b.ToQImage());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) EXPECT_EQ(back.PixelColor(x, y), b.PixelColor(x, y)) << x << "," << y;
    // For pf4bit only the colours must survive, so the format and the bytes are not compared.
    if (c.format != pf4bit) {
      EXPECT_EQ(back.PixelFormat(), c.format);
      EXPECT_EQ(Bytes(back), Bytes(b));
    }
  }
}

TEST(Bitmap, BmpFilesRoundTripInEveryFormat) {
  pelutest::TempDir dir;
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.bits);
    TBitmap b(9, 4, c.format);
    TCanvas* cv = b.Canvas();
    cv->SetPixels(0, 0, clBlack);
    cv->SetPixels(8, 3, clRed);
    cv->SetPixels(4, 2, clGreen);
    cv->SetPixels(2, 1, clGray);
    // The name holds the format as well as the bits, because pf15bit and pf16bit share 16 bits and
    // would otherwise write the same file.
    const std::string file = dir.file("f" + std::to_string(c.bits) + "_" + std::to_string(c.format) + ".bmp");
    b.SaveToFile(file);
    TBitmap back;
    back.LoadFromFile(file);
    EXPECT_EQ(back.PixelFormat(), c.format);
    EXPECT_EQ(back.ColorTable(), b.ColorTable());
    EXPECT_EQ(Bytes(back), Bytes(b));
  }
}

TEST(Bitmap, ReadsBmpFilesWrittenByAnotherLibrary) {
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  const std::string script =
      "from PIL import Image\n"
      "im = Image.new('RGB', (3, 2), (255, 255, 255)); im.putpixel((0, 0), (1, 2, 3)); "
      "im.putpixel((2, 1), (250, 128, 7)); im.save(r'" + dir.file("rgb.bmp") + "')\n"
      "m = Image.new('1', (10, 2), 0); m.putpixel((9, 1), 1); m.save(r'" + dir.file("mono.bmp") + "')\n"
      "p = Image.new('P', (4, 1)); p.putpalette([0,0,0, 255,0,0, 0,0,255] + [0]*759); "
      "p.putpixel((1, 0), 1); p.putpixel((3, 0), 2); p.save(r'" + dir.file("pal.bmp") + "')\n";
  std::ofstream(dir.file("make.py")) << script;
  std::string out;
  ASSERT_EQ(pelutest::RunCommand(Python() + " " + dir.file("make.py"), &out), 0) << out;

  TBitmap rgb;
  rgb.LoadFromFile(dir.file("rgb.bmp"));
  EXPECT_EQ(rgb.PixelFormat(), pf24bit);
  EXPECT_EQ(rgb.PixelColor(0, 0), RGB(1, 2, 3));
  EXPECT_EQ(rgb.PixelColor(2, 1), RGB(250, 128, 7));
  EXPECT_EQ(rgb.PixelColor(1, 1), clWhite);

  TBitmap mono;
  mono.LoadFromFile(dir.file("mono.bmp"));
  EXPECT_EQ(mono.PixelFormat(), pf1bit);
  EXPECT_EQ(mono.Width(), 10);
  // In PIL's 1-bit mode a pixel value of 1 reads back as white and 0 as black.
  EXPECT_EQ(mono.PixelColor(9, 1), clWhite);
  EXPECT_EQ(mono.PixelColor(8, 1), clBlack);
  // Pixel 9 is the second pixel of byte 1. The leftmost pixel of each byte is bit 7, so pixel 9 is
  // bit 6, which is 0x40.
  EXPECT_EQ(mono.ScanLine(1)[1], 0x40);

  TBitmap pal;
  pal.LoadFromFile(dir.file("pal.bmp"));
  EXPECT_EQ(pal.PixelFormat(), pf8bit);
  EXPECT_EQ(pal.ScanLine(0)[1], 1);
  // The PIL palette puts red at entry 1 and blue at entry 2, matching the indexes set on pixels 1
  // and 3.
  EXPECT_EQ(pal.PixelColor(1, 0), clRed);
  EXPECT_EQ(pal.PixelColor(3, 0), clBlue);
}

// Writes v low byte first, as the BMP header fields are stored.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(Bitmap, TopDownFilesReadTheSame) {
  TBitmap b(5, 3, pf24bit);
  b.Canvas()->SetPixels(0, 0, clRed);
  b.Canvas()->SetPixels(4, 2, clBlue);
  std::vector<uint8_t> bytes = b.SaveToBytes();
  // Negative height: rows stored from the top.
  const size_t offset = 54, stride = static_cast<size_t>(b.RowLength());
  std::vector<uint8_t> flipped(bytes.begin(), bytes.begin() + offset);
  for (int y = 0; y < 3; ++y) {
    const uint8_t* row = b.ScanLine(y);
    flipped.insert(flipped.end(), row, row + stride);
  }
  // Offset 22 is the height field. A negative height tells the reader that the rows just copied
  // run from the top down.
  Put32(flipped, 22, static_cast<uint32_t>(-3));
  TBitmap back;
  back.LoadFromBytes(flipped.data(), flipped.size());
  EXPECT_EQ(Bytes(back), Bytes(b));
}

TEST(Bitmap, CorruptHeadersAreRefusedAndLeaveThePicture) {
  const std::vector<uint8_t> good = TBitmap(4, 4, pf8bit).SaveToBytes();
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // Offsets 10, 14, 18, 22, 28 and 30 are the pixel-data offset, header size, width, height, bit
  // count and compression fields.
  const Case cases[] = {
      {"header size 20", 14, 20},        {"width 0", 18, 0},
      {"negative width", 18, 0xFFFFFFFCu}, {"height 0", 22, 0},
      {"huge width", 18, 0x7FFFFFFF},    {"huge height", 22, 0x40000000},
      {"pixels beyond the end", 10, 5000}, {"bit count 7", 28, 7 | (1u << 16)},
      {"unknown compression", 30, 9},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    // The bit count is a 2-byte field, so only bytes 28 and 29 are written. A 4-byte write would
    // also change the compression field at 30.
    if (c.at == 28) {
      bytes[28] = static_cast<uint8_t>(c.value);
      bytes[29] = 0;
    } else {
      Put32(bytes, c.at, c.value);
    }
    TBitmap b(2, 3, pf24bit);
    try {
      b.LoadFromBytes(bytes.data(), bytes.size());
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), "Bitmap image is not valid") << c.what;
    }
    // After each refused load the bitmap keeps its earlier 2 × 3 24-bit picture.
    EXPECT_EQ(b.Width(), 2) << c.what;
    EXPECT_EQ(b.PixelFormat(), pf24bit) << c.what;
  }
}

TEST(Bitmap, BadFilesRaiseTheirErrors) {
  pelutest::TempDir dir;
  TBitmap b(2, 2, pf24bit);
  const std::string missing = dir.file("missing.bmp");
  try {
    b.LoadFromFile(missing);
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  // The empty input, the signature alone and a foreign signature each fail as an invalid bitmap.
  const std::vector<std::vector<uint8_t>> corrupt = {
      {},
      {'B', 'M'},
      {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& bytes : corrupt) {
    try {
      b.LoadFromBytes(bytes.data(), bytes.size());
      FAIL() << "no exception for " << bytes.size() << " bytes";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), "Bitmap image is not valid");
    }
  }
  // A valid header cut short.
  std::vector<uint8_t> cut = TBitmap(8, 8, pf24bit).SaveToBytes();
  // 60 bytes keep the 54-byte headers and only 6 of the 8 × 24 bytes of pixel data.
  cut.resize(60);
  EXPECT_THROW(b.LoadFromBytes(cut.data(), cut.size()), EInvalidGraphic);
  EXPECT_EQ(b.Width(), 2);  // a failed load leaves the picture as it was
  // The folder does not exist, so the file cannot be created.
  EXPECT_THROW(b.SaveToFile(dir.file("no/such/folder/x.bmp")), EFCreateError);
}

}  // namespace

TEST(Bitmap, StreamsHoldBitmapFilesOneAfterAnother) {
  TBitmap first(3, 2, pf24bit);
  first.Canvas()->SetPixels(2, 1, clRed);
  TBitmap second(5, 1, pf8bit);
  second.Canvas()->SetPixels(4, 0, RGB(7, 7, 7));
  TBitmap empty;

  TMemoryStream stream;
  const uint8_t version[2] = {0x00, 0x01};
  stream.WriteBuffer(version, 2);
  first.SaveToStream(&stream);
  // Saving to a stream writes exactly the bytes that SaveToBytes gives.
  const int64_t firstEnd = stream.Position();
  EXPECT_EQ(firstEnd, 2 + static_cast<int64_t>(first.SaveToBytes().size()));
  empty.SaveToStream(&stream);  // writes nothing
  EXPECT_EQ(stream.Position(), firstEnd);
  second.SaveToStream(&stream);

  // Reading starts past the 2-byte prefix, at the first bitmap file.
  stream.SetPosition(2);
  TBitmap a, b, c(4, 4, pf24bit);
  a.LoadFromStream(&stream);
  // The load stops at the end of the first file, so the next load starts at the second.
  EXPECT_EQ(stream.Position(), firstEnd);
  b.LoadFromStream(&stream);
  EXPECT_EQ(stream.Position(), stream.Size());
  // With no bytes left, the load yields an empty bitmap and drops c's earlier 4 × 4 picture.
  c.LoadFromStream(&stream);  // at the end: empty
  EXPECT_EQ(a.PixelFormat(), pf24bit);
  EXPECT_EQ(Bytes(a), Bytes(first));
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_EQ(Bytes(b), Bytes(second));
  EXPECT_TRUE(c.Empty());

  // A file whose header gives size 0 takes the rest of the stream.
  std::vector<uint8_t> zeroSize = first.SaveToBytes();
  // Offset 2 is the file's own size field.
  Put32(zeroSize, 2, 0);
  TMemoryStream lone;
  lone.WriteBuffer(zeroSize.data(), static_cast<int64_t>(zeroSize.size()));
  lone.SetPosition(0);
  TBitmap d;
  d.LoadFromStream(&lone);
  EXPECT_EQ(Bytes(d), Bytes(first));

  // Cut short, or not a bitmap file at all.
  const std::vector<uint8_t> whole = first.SaveToBytes();
  struct Bad { size_t keep; const char* what; };
  for (const Bad& bad : {Bad{whole.size() - 1, "one byte short"}, Bad{20, "header only"}, Bad{5, "five bytes"}}) {
    TMemoryStream cut;
    cut.WriteBuffer(whole.data(), static_cast<int64_t>(bad.keep));
    cut.SetPosition(0);
    TBitmap e(2, 2, pf24bit);
    EXPECT_THROW(e.LoadFromStream(&cut), EInvalidGraphic) << bad.what;
    // Each failed load leaves e at its earlier width of 2.
    EXPECT_EQ(e.Width(), 2) << bad.what;
  }
  TStringStream text("not a bitmap file");
  TBitmap f;
  EXPECT_THROW(f.LoadFromStream(&text), EInvalidGraphic);
}

TEST(Bitmap, StreamReadStopsAtTheEndOfAFileWrittenByAnotherLibrary) {
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  const std::string script = "from PIL import Image\n"
                             "im = Image.new('RGB', (3, 2), (255, 255, 255)); im.putpixel((1, 0), (9, 8, 7)); "
                             "im.save(r'" + dir.file("rgb.bmp") + "')\n";
  std::ofstream(dir.file("make.py")) << script;
  std::string out;
  ASSERT_EQ(pelutest::RunCommand(Python() + " " + dir.file("make.py"), &out), 0) << out;

  TMemoryStream stream;
  stream.LoadFromFile(dir.file("rgb.bmp"));
  const int64_t fileSize = stream.Size();
  stream.SetPosition(fileSize);
  // The four bytes written past the file end must stay unread.
  stream.WriteBuffer("tail", 4);
  stream.SetPosition(0);
  TBitmap b;
  b.LoadFromStream(&stream);
  // The position stops at the file's end, not at the stream's end.
  EXPECT_EQ(stream.Position(), fileSize);
  EXPECT_EQ(b.PixelColor(1, 0), RGB(9, 8, 7));
  EXPECT_EQ(b.PixelColor(2, 1), clWhite);
}
