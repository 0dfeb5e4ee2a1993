// The raw bitmap stream "TIEBITMAPRAW": round trips over formats, alpha, palette, alignment and
// location; the exact layout read by an independent reader; damaged and short streams.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"

namespace {

// Copies out the whole memory stream, so the vector holds exactly what SaveRawToStream wrote.
std::vector<uint8_t> SaveRaw(TIEBitmap& b) {
  TMemoryStream stream;
  b.SaveRawToStream(&stream);
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return std::vector<uint8_t>(p, p + stream.Size());
}

// Returns the loader's own success flag, which the tests check together with the stream position
// and the bitmap's state.
bool LoadRaw(TIEBitmap& b, const std::vector<uint8_t>& bytes) {
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  return b.LoadRawFromStream(&stream);
}

// Pixel bytes of every row (padding left out), read through the rows.
std::vector<uint8_t> PixelBytes(TIEBitmap& b) {
  std::vector<uint8_t> out;
  const int bytes = (b.Width() * b.GetBitCount() + 7) / 8;
  for (int y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
    out.insert(out.end(), row, row + bytes);
  }
  return out;
}

}  // namespace

// Covers every pixel format, each in memory and in a file, plus the five formats allowed as
// ieTBitmap. MinFileSize is 0 for the file case and 2^40 otherwise, and the asserts confirm the
// location came out as asked. TempFolderOverride sends file-backed rows into a temporary directory
// until the end of the test.
TEST(RawBitmapStream, RoundTripsEveryFormatAlphaAlignmentAndLocation) {
  pelutest::TempDir dir;
  TempFolderOverride = dir.path().string();
  std::mt19937 random(8);
  int cases = 0;
  for (int f = ie1g; f < IEPixelFormatCount; ++f) {
    const auto format = static_cast<TIEPixelFormat>(f);
    const bool vclFormat = format == ie1g || format == ie8p || format == ie8g || format == ie24RGB || format == ie32RGB;
    for (TIELocation where : {ieMemory, ieFile, ieTBitmap}) {
      if (where == ieTBitmap && !vclFormat) continue;
      for (bool alpha : {false, true}) {
        for (int alignment : {8, 32}) {
          const std::string what = "format " + std::to_string(f) + " location " + std::to_string(where) +
                                   " alpha " + std::to_string(alpha) + " alignment " + std::to_string(alignment);
          TIEBitmap b;
          b.MinFileSize = where == ieFile ? 0 : int64_t{1} << 40;
          b.SetLocation(where == ieTBitmap ? ieMemory : where);
          b.SetBitAlignment(alignment);
          ASSERT_TRUE(b.Allocate(11, 5, format)) << what;
          ASSERT_EQ(b.Location(), where == ieTBitmap ? ieMemory : where) << what;
          pelutest::FillRandomRows(b, random);
          if (format == ie8p) {
            for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, TIEColorTriple{uint8_t(i), uint8_t(i * 3), uint8_t(~i)});
          }
          b.SetFull(true);
          b.PaletteUsed = 99;
          b.BlackValue = 0.25;
          b.WhiteValue = 1234.5;
          b.ChannelOffset[2] = -7;
          b.EnableChannelOffset = true;
          b.Contrast = -3;
          if (alpha) {
            b.GetAlphaChannel()->FillRect(2, 1, 4, 3, 17);
            b.GetAlphaChannel()->SetFull(false);
          }
          const std::vector<uint8_t> pixels = PixelBytes(b);
          const std::vector<uint8_t> bytes = SaveRaw(b);

          TIEBitmap r;
          r.MinFileSize = where == ieFile ? 0 : int64_t{1} << 40;
          r.SetLocation(where);
          ASSERT_TRUE(LoadRaw(r, bytes)) << what;
          EXPECT_EQ(r.Location(), where) << what;
          EXPECT_EQ(r.Width(), 11) << what;
          EXPECT_EQ(r.Height(), 5) << what;
          EXPECT_EQ(int(r.PixelFormat()), f) << what;
          // A bitmap loaded as ieTBitmap reports 32-bit alignment whatever it was saved with.
          EXPECT_EQ(r.BitAlignment(), where == ieTBitmap ? 32 : alignment) << what;
          EXPECT_EQ(PixelBytes(r), pixels) << what;
          EXPECT_TRUE(r.Full()) << what;
          EXPECT_EQ(r.PaletteUsed, 99);
          EXPECT_EQ(r.BlackValue, 0.25);
          EXPECT_EQ(r.WhiteValue, 1234.5);
          EXPECT_EQ(r.ChannelOffset[2], -7);
          EXPECT_TRUE(r.EnableChannelOffset);
          EXPECT_EQ(r.Contrast, -3);
          EXPECT_EQ(r.GetPaletteLength(), format == ie8p ? 256 : 0) << what;
          if (format == ie8p) {
            // Entry 200 was set to (200, 600 & 255, ~200), which is (200, 88, 55).
            EXPECT_EQ(r.GetPaletteColor(200), (TIEColorTriple{200, 88, 55})) << what;
          }
          ASSERT_EQ(r.HasAlphaChannel(), alpha) << what;
          if (alpha) {
            // (3,2) lies inside the filled rectangle and (5,2) lies outside it; alpha that was
            // never written reads 255.
            EXPECT_EQ(r.GetAlpha(3, 2), 17) << what;
            EXPECT_EQ(r.GetAlpha(5, 2), 255) << what;
            EXPECT_FALSE(r.GetAlphaChannel()->Full()) << what;
          }
          ++cases;
        }
      }
    }
  }
  // 10 formats × 2 locations × 2 alpha × 2 alignments, plus 5 TBitmap formats × 2 × 2, gives 100
  // cases.
  EXPECT_EQ(cases, 10 * 2 * 2 * 2 + 5 * 2 * 2);
  TempFolderOverride.clear();
}

// A 3×2 24-bit bitmap saves to 100 bytes. The header is 75 bytes (20 with no palette, then 55
// more), the rows are 2 × 12 because 9 pixel bytes are padded to 12, and the has-alpha byte comes
// last.
TEST(RawBitmapStream, LayoutReadByAnIndependentReader) {
  PELU_REQUIRE_TOOL("python3");
  TIEBitmap b(3, 2, ie24RGB);
  b.Fill(RGB(1, 2, 3));
  b.SetPixel24(2, 1, TIEColorTriple{0xAA, 0xBB, 0xCC});
  b.PaletteUsed = 256;
  b.WhiteValue = 2.5;
  b.Contrast = 4;
  const std::vector<uint8_t> bytes = SaveRaw(b);
  ASSERT_EQ(bytes.size(), 100u);

  pelutest::TempDir dir;
  const std::string file = dir.file("raw.bin");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 100);
  const std::string script = dir.file("read.py");
  std::ofstream(script) << R"(import struct, sys
d = open(sys.argv[1], 'rb').read()
magic = d[0:12].decode()
version, p = struct.unpack_from('<ii', d, 12)
o = 20 + 3 * p
w, h, fmt, full, used, black, white = struct.unpack_from('<iiBBidd', d, o)
offs = struct.unpack_from('<4i', d, o + 30)
enabled, contrast, align = struct.unpack_from('<Bii', d, o + 46)
rows = o + 55
row_len = ((w * 24 + 31) // 32) * 4
last = d[rows + row_len + 6 : rows + row_len + 9]
has_alpha = d[rows + h * row_len]
print(magic, version, p, w, h, fmt, full, used, black, white, list(offs), enabled, contrast, align,
      row_len, last.hex(), has_alpha, len(d))
)";
  std::string output;
  ASSERT_EQ(pelutest::RunCommand("python3 " + script + " " + file, &output), 0) << output;
  EXPECT_EQ(output, "TIEBITMAPRAW 0 0 3 2 5 0 256 0.0 2.5 [0, 0, 0, 0] 0 4 32 12 aabbcc 0 100\n");
}

// Every proper prefix of the stream, including the empty one, must fail and leave the bitmap
// empty. The target starts as a 2×2 bitmap, so the test shows that a failed load clears it.
TEST(RawBitmapStream, ShortStreamsFailWithAnEmptyBitmap) {
  TIEBitmap b(5, 3, ie8p);
  b.Fill(7);
  b.SetAlpha(1, 1, 9);
  const std::vector<uint8_t> whole = SaveRaw(b);
  for (size_t n = 0; n < whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    TIEBitmap r(2, 2, ie24RGB);
    EXPECT_FALSE(LoadRaw(r, cut)) << n;
    EXPECT_TRUE(r.IsEmpty()) << n;
  }
  TIEBitmap r;
  EXPECT_TRUE(LoadRaw(r, whole));
  EXPECT_EQ(r.GetAlpha(1, 1), 9);
  // The reader stops at the end of its own data.
  std::vector<uint8_t> longer = whole;
  longer.push_back(0xEE);
  TIEMemStream stream(longer.data(), static_cast<int64_t>(longer.size()));
  ASSERT_TRUE(r.LoadRawFromStream(&stream));
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(whole.size()));
}

// The offsets follow the layout read above: magic at 0, version at 12, palette count at 16, width
// at 20, height at 24, format at 28 and alignment at 20 + 51 = 71.
TEST(RawBitmapStream, DamagedFieldsAreRefused) {
  TIEBitmap b(3, 2, ie24RGB);
  b.Fill(0);
  const std::vector<uint8_t> good = SaveRaw(b);
  struct Damage {
    const char* What;
    size_t Offset;
    std::vector<uint8_t> Bytes;
  };
  auto le = [](int32_t v) {
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &v, 4);
    return out;
  };
  const Damage damages[] = {
      {"magic", 0, {'X'}},
      {"negative version", 12, le(-1)},
      {"palette of 5 entries", 16, le(5)},
      {"negative palette", 16, le(-256)},
      {"negative width", 20, le(-3)},
      {"negative height", 24, le(-2)},
      {"format 11", 28, {11}},
      {"format 255", 28, {255}},
      {"alignment 0", 71, le(0)},
      {"alignment 12", 71, le(12)},
      {"alignment -32", 71, le(-32)},
      {"rows beyond the stream", 20, le(100000)},
      {"size beyond 64 bits", 20, le(2147483647)},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> bytes = good;
    std::copy(d.Bytes.begin(), d.Bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(d.Offset));
    // This case also writes the largest int32 into the height, so width × height cannot fit the
    // size checks.
    if (std::string(d.What) == "size beyond 64 bits") std::memcpy(bytes.data() + 24, le(2147483647).data(), 4);
    TIEBitmap r;
    EXPECT_FALSE(LoadRaw(r, bytes)) << d.What;
    EXPECT_TRUE(r.IsEmpty()) << d.What;
  }
  // A saved empty bitmap reads back as an empty one.
  TIEBitmap empty;
  const std::vector<uint8_t> nothing = SaveRaw(empty);
  // An empty bitmap saves as the 75-byte header plus the has-alpha byte, and it loads as empty
  // even into a 2×2 bitmap.
  EXPECT_EQ(nothing.size(), 76u);
  TIEBitmap r(2, 2, ie8g);
  EXPECT_TRUE(LoadRaw(r, nothing));
  EXPECT_TRUE(r.IsEmpty());
}

TEST(RawBitmapStream, AlphaRowsFollowTheImageWhateverTheChannel) {
  // An alpha channel given with 8-bit rows is written with the 32-bit rows readers expect.
  TIEBitmap b(5, 2, ie24RGB);
  b.Fill(0);
  auto* alpha = new TIEBitmap();
  alpha->SetBitAlignment(8);
  ASSERT_TRUE(alpha->Allocate(5, 2, ie8g));
  EXPECT_EQ(alpha->GetRowLen(), 5);
  alpha->Fill(200);
  alpha->SetPixel8(4, 1, 7);
  b.SetAlphaChannel(alpha);
  const std::vector<uint8_t> bytes = SaveRaw(b);
  // Image rows of 15 bytes are padded to 16, and the alpha rows of 5 bytes are padded to 8, even
  // though the channel was allocated with 8-bit alignment.
  EXPECT_EQ(bytes.size(), 75u + 2 * 16 + 1 + 2 * 8 + 1);
  TIEBitmap r;
  ASSERT_TRUE(LoadRaw(r, bytes));
  EXPECT_EQ(r.GetAlpha(4, 1), 7);
  EXPECT_EQ(r.GetAlpha(0, 0), 200);
}

TEST(RawBitmapStream, MemoryBufferAndFileStreams) {
  TIEBitmap b(4, 4, ie8g);
  b.Fill(33);
  std::vector<uint8_t> buffer(200, 0xEE);
  b.SaveRawToStream(buffer.data(), nullptr);
  EXPECT_EQ(std::memcmp(buffer.data(), "TIEBITMAPRAW", 12), 0);
  EXPECT_EQ(buffer[75 + 16], 0);     // has-alpha byte after 4 rows of 4
  EXPECT_EQ(buffer[75 + 17], 0xEE);  // nothing written beyond
  TIEBitmap r;
  ASSERT_TRUE(r.LoadRawFromStream(buffer.data(), nullptr));
  EXPECT_EQ(r.GetPixel8(3, 3), 33);

  // A file stream that already holds data: the rows follow it, the pre-sizing moves nothing.
  pelutest::TempDir dir;
  {
    TFileStream file(dir.file("raw.bin"), fmCreate);
    file.WriteBuffer("head", 4);
    b.SaveRawToStream(&file);
    // 4 bytes of "head", then 75 header bytes, 16 row bytes and the has-alpha byte.
    EXPECT_EQ(file.Size(), 4 + 92);
  }
  TFileStream file(dir.file("raw.bin"), fmOpenRead);
  file.SetPosition(4);
  TIEBitmap s;
  ASSERT_TRUE(s.LoadRawFromStream(&file));
  EXPECT_EQ(s.GetPixel8(0, 0), 33);
}

TEST(RawBitmapStream, SixteenBitGreyIntoATBitmapKeepsTheHighBytes) {
  // A TBitmap holds 16-bit grey as 8-bit grey; the stream's words must not be read as bytes.
  TIEBitmap b(5, 2, ie16g);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) b.SetPixel16(x, y, static_cast<uint16_t>(0x1000 * (x + 1) + 0x100 * y + 0x22));
  const std::vector<uint8_t> bytes = SaveRaw(b);
  TIEBitmap r;
  r.SetLocation(ieTBitmap);
  ASSERT_TRUE(LoadRaw(r, bytes));
  EXPECT_EQ(r.Location(), ieTBitmap);
  EXPECT_EQ(r.PixelFormat(), ie8g);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(r.GetPixel8(x, y), 0x10 * (x + 1) + y) << x << "," << y;
}

TEST(RawBitmapStream, ASizeWithoutAFormatReadsBackEmpty) {
  // Width and height set on a bitmap that was never allocated: no rows are written.
  TIEBitmap b;
  b.SetWidth(5);
  b.SetHeight(3);
  const std::vector<uint8_t> bytes = SaveRaw(b);
  // Only a size and no format, so the stream is as long as an empty bitmap's and reads back as
  // empty.
  EXPECT_EQ(bytes.size(), 76u);
  TIEBitmap r(2, 2, ie8g);
  EXPECT_TRUE(LoadRaw(r, bytes));
  EXPECT_TRUE(r.IsEmpty());
}
