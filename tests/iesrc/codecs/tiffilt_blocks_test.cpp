// Pages of many strips or tiles share one decompressor, one inflater and one set of buffers.
// Each JPEG block must still come out as a decoder of its own reads it (StoreTIFFJPEG, block by
// block), Deflate pages as the pixels that were written, and a page read into a picture that
// held another one must equal the page read into a new picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "StripTools.h"
#include "iesrc/codecs/jpegfilt.h"
#include "iesrc/codecs/tiffilt.h"

namespace {

using pelutest::ReadBytes;
using pelutest::RunTool;
using pelutest::TScratch;

// 203 columns are not a multiple of 8, 16, 32 or 64, so the last tile column is partial (203 = 3 ×
// 64 + 11). 120 rows with 16 rows per strip give seven full strips and a last strip of 8 rows.
constexpr int kW = 203, kH = 120;

// Gradients with noise, so that every block's tables and codes differ.
std::unique_ptr<TIEBitmap> Picture(int w, int h, uint32_t seed) {
  // The seed advances once per byte, so neighbouring samples get different noise even when their
  // gradient values match.
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int x = 0; x < 3 * w; ++x) {
      seed = seed * 1664525 + 1013904223;
      // x runs over bytes: x / 3 is the pixel column and x % 3 the channel, so each channel climbs
      // by 1, 2 or 3 per row. The top four seed bits add 0..15, and the cast wraps the sum modulo
      // 256. For example, x = 5, y = 1 gives 2 + 3 = 5 before the noise.
      row[x] = static_cast<uint8_t>((x / 3 * 2 + y * (x % 3 + 1)) + (seed >> 28));
    }
  }
  return b;
}

// Gentle gradients, which JPEG keeps close.
std::unique_ptr<TIEBitmap> Smooth(int w, int h) {
  // Every value stays in range without wrapping: x ≤ 202, 2y ≤ 238, and the blue channel falls no
  // lower than 255 − (202 + 119) / 2 = 95.
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x);
      row[3 * x + 1] = static_cast<uint8_t>(2 * y);
      row[3 * x + 2] = static_cast<uint8_t>(255 - (x + y) / 2);
    }
  }
  return b;
}

std::vector<uint8_t> Pixels(TIEBitmap& b) {
  std::vector<uint8_t> out;
  // Only ie8g counts as one byte per pixel; any other format is read as three. Rows are copied
  // without any scanline padding, so two bitmaps with different strides still compare equal when
  // their pixels match.
  const size_t line = static_cast<size_t>(b.Width()) * (b.PixelFormat() == ie8g ? 1 : 3);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
    out.insert(out.end(), row, row + line);
  }
  return out;
}

// The reader fills both fields through the progress record's pointers; an empty Error says nothing
// on its own, so Aborted is what the tests check first.
struct TLoad {
  bool Aborted = false;
  std::string Error;
};

// The pixels land in the caller's bitmap; the page count, mask and read parameters stay local and
// are dropped.
TLoad Load(const std::string& bytes, TIEBitmap& bitmap) {
  TLoad result;
  TIOParamsVals params(nullptr);
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  TIEProgressRec progress;
  progress.AbortFlag = &result.Aborted;
  progress.ErrorText = &result.Error;
  TStringStream stream(bytes);
  ReadTIFFStream(&bitmap, &stream, pages, false, false, true, mask, false, progress, params);
  return result;
}

// The page is written with compression setting 0 and serves as the input that tiffcp recompresses.
std::string WritePlain(TIEBitmap* b) {
  TIOParamsVals params(nullptr);
  params.TIFF_Compression = 0;
  TStringStream stream(std::string{});
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WriteTIFFStream(&stream, false, b, progress, params);
  EXPECT_FALSE(aborting);
  return stream.DataString();
}

// The page rewritten by tiffcp with `options`.
std::string Tiffcp(const std::string& page, const std::string& options) {
  // The paths are wrapped in single quotes for the shell. A failed run is reported with the
  // options, but whatever out.tif holds is still read and returned.
  TScratch scratch;
  scratch.Write("plain.tif", page);
  EXPECT_TRUE(RunTool("tiffcp " + options + " '" + scratch.File("plain.tif") + "' '" + scratch.File("out.tif") + "'"))
      << options;
  const std::vector<uint8_t> out = ReadBytes(scratch.File("out.tif"));
  return std::string(out.begin(), out.end());
}

// The JPEG strips of a page, each through a decoder of its own, as the page's loop runs them.
TLoad PlainJPEGStrips(const std::string& bytes, TIEBitmap& bitmap) {
  // Each strip goes to its own StoreTIFFJPEG call with no shared work object, which gives the
  // reference that the page reader's shared decompressor must match. The bitmap is always ie24RGB,
  // grey pages included.
  TLoad result;
  TStringStream stream(bytes);
  TIFFDirectoryReader r(&stream, true, 0);
  int32_t count = 0;
  uint8_t head[8];
  EXPECT_TRUE(r.ReadAt(0, head, 8));
  // The header's bytes 4..7 hold the offset of the first directory. Only that directory is read,
  // and its result is checked rather than trusted.
  EXPECT_TRUE(r.ReadTIFFDirectory(0, r.U32(head + 4), count));
  TIOParamsVals params(nullptr);
  TTIFFVars v;
  v.Params = &params;
  v.Width = static_cast<int32_t>(r.GetTagValue(256, 0));
  v.Height = static_cast<int32_t>(r.GetTagValue(257, 0));
  // TIFF defaults: RowsPerStrip falls back to the full height (one strip), Photometric to 2 (RGB)
  // and SamplesPerPixel to 1. Compression is forced to 7 whatever the tag says.
  v.RowsPerStrip = r.GetTagValue(278, v.Height);
  v.Photometric = static_cast<uint16_t>(r.GetTagValue(262, 2));
  v.SamplesPerPixel = static_cast<int32_t>(r.GetTagValue(277, 1));
  v.Compression = 7;
  v.JPEGTables = r.ReadTagBytes(347);
  v.StripOffsets = r.ReadTagArray(273);
  v.StripByteCounts = r.ReadTagArray(279);
  EXPECT_GT(v.StripOffsets.size(), 2u);
  bitmap.Allocate(v.Width, v.Height, ie24RGB);
  TIEProgressRec progress;
  progress.AbortFlag = &result.Aborted;
  progress.ErrorText = &result.Error;
  int32_t y = 0;
  // The loop stops at the first abort, so Error keeps the message of the first failing strip,
  // which is what the missing-tables test compares.
  for (size_t i = 0; i < v.StripOffsets.size() && !result.Aborted; ++i, y += static_cast<int32_t>(v.RowsPerStrip)) {
    std::vector<uint8_t> data(static_cast<size_t>(v.StripByteCounts[i]));
    EXPECT_TRUE(r.ReadAt(v.StripOffsets[i], data.data(), static_cast<int64_t>(data.size())));
    // The last strip is clipped to the rows that remain: with 16 rows per strip, the strip at y =
    // 112 of 120 gets 8 rows.
    const int32_t rows = std::min(static_cast<int32_t>(v.RowsPerStrip), v.Height - y);
    StoreTIFFJPEG(v, &bitmap, 0, y, v.Width, rows, data.data(), static_cast<int64_t>(data.size()), progress, false);
  }
  return result;
}

// A little-endian page of 8-bit samples whose strips are given.
std::string Page(const std::vector<std::string>& strips, int w, int h, int rowsPerStrip, int compression,
                 int photometric, int samples) {
  // Layout: an 8-byte header pointing at offset 8, a 2-byte entry count, nine 12-byte entries in
  // ascending tag order, a zero next-directory offset, then the offsets array, the byte-count
  // array and the strip data.
  std::string out = std::string("II*\0", 4);
  // Writes the low n bytes of v, least significant first, which matches the "II" byte order.
  auto put = [&out](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(8, 4);
  const uint32_t n = static_cast<uint32_t>(strips.size());
  const uint16_t entries = 9;
  // 8 + 2 + 108 + 4 = 122. With 8 strips the byte counts start at 122 + 32 = 154 and the first
  // strip at 122 + 64 = 186.
  const uint32_t arrays = 8 + 2 + 12 * entries + 4;
  // data starts as the offset of the first strip and grows by each strip's size as the offsets are
  // written.
  uint32_t data = arrays + 8 * n;
  put(entries, 2);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    put(value, 4);
  };
  entry(256, 4, 1, static_cast<uint32_t>(w));
  entry(257, 4, 1, static_cast<uint32_t>(h));
  entry(258, 3, 1, 8);
  entry(259, 3, 1, static_cast<uint32_t>(compression));
  entry(262, 3, 1, static_cast<uint32_t>(photometric));
  entry(273, 4, n, arrays);
  entry(277, 3, 1, static_cast<uint32_t>(samples));
  entry(278, 4, 1, static_cast<uint32_t>(rowsPerStrip));
  entry(279, 4, n, arrays + 4 * n);
  // A zero next-directory offset ends the chain after this single page.
  put(0, 4);
  for (const std::string& s : strips) {
    put(data, 4);
    data += static_cast<uint32_t>(s.size());
  }
  for (const std::string& s : strips) put(static_cast<uint32_t>(s.size()), 4);
  for (const std::string& s : strips) out += s;
  return out;
}

// Each band of `rows` rows of the picture as a JPEG file of its own.
std::vector<std::string> JPEGBands(TIEBitmap& picture, int rows) {
  // Each band is a complete JPEG file with its own tables, written from a copy of the rows, so
  // every strip decodes on its own.
  std::vector<std::string> bands;
  for (int y = 0; y < picture.Height(); y += rows) {
    // The last band takes only the rows left; 120 rows in bands of 16 give a last band of 8.
    const int h = std::min(rows, picture.Height() - y);
    TIEBitmap band(picture.Width(), h, ie24RGB);
    picture.CopyRectTo(&band, 0, y, 0, 0, picture.Width(), h);
    TIOParamsVals params(nullptr);
    TStringStream stream(std::string{});
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    WriteJPEGStream(&stream, &band, params, progress);
    EXPECT_FALSE(aborting);
    bands.push_back(stream.DataString());
  }
  return bands;
}

// The JPEG without its quantization tables (DQT segments).
std::string WithoutDQT(const std::string& jpeg) {
  // The SOI marker (first two bytes) is kept. Then each marker segment is copied or dropped until
  // the start-of-scan, and everything from there on (the scan and the data after it) is appended
  // unchanged.
  std::string out = jpeg.substr(0, 2);
  size_t i = 2;
  while (i + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[i]) == 0xFF) {
    const uint8_t marker = static_cast<uint8_t>(jpeg[i + 1]);
    // The big-endian length counts its own two bytes but not the marker, so a segment spans 2 +
    // length bytes. For example, FF DB 00 43 gives a length of 67, and 69 bytes are skipped.
    const size_t length = size_t{static_cast<uint8_t>(jpeg[i + 2])} << 8 | static_cast<uint8_t>(jpeg[i + 3]);
    if (marker == 0xDA) break;
    // Only DQT (0xDB) segments are dropped. The loop also ends when fewer than 4 bytes remain or a
    // byte is not 0xFF, and the rest is then kept as is.
    if (marker != 0xDB) out += jpeg.substr(i, 2 + length);
    i += 2 + length;
  }
  // From the SOS marker on, or from wherever the walk stopped, the bytes are kept unchanged.
  return out + jpeg.substr(i);
}

// The reused bitmap first holds a 240 × 70 page with other pixels, so any stale size, stride or
// buffer left from the earlier read would show in the comparison.
void ExpectSameInReusedPicture(const std::string& bytes, const std::vector<uint8_t>& fresh) {
  // A picture of another size, then the same page again: both must give the new picture's bytes.
  TIEBitmap reused;
  // ASSERT inside a void helper ends only this helper, not the calling test's loop.
  ASSERT_FALSE(Load(WritePlain(Picture(kW + 37, kH - 50, 7).get()), reused).Aborted);
  const TLoad again = Load(bytes, reused);
  EXPECT_FALSE(again.Aborted) << again.Error;
  EXPECT_EQ(Pixels(reused), fresh);
  // A second read of the same page into the same bitmap must give the same bytes again.
  EXPECT_FALSE(Load(bytes, reused).Aborted);
  EXPECT_EQ(Pixels(reused), fresh);
}

// Options are tiffcp arguments; Grey makes the source page a single-sample grey page instead of
// the RGB one.
struct TJPEGCase {
  const char* Options;
  bool Grey;
};

// The page reader's output must equal the strip-by-strip reference for each case, and must be the
// same again when read into a reused picture.
TEST(TIFFBlocks, JPEGStripsDecodeAsEachStripAlone) {
  PELU_REQUIRE_TOOL("tiffcp");
  const TJPEGCase cases[] = {
      {"-c jpeg -r 16", false},    // YCbCr with the tables in their own tag
      {"-c jpeg:r -r 16", false},  // RGB samples with the tables in their own tag
      {"-c jpeg:90 -r 8", true},   // grey
  };
  for (const TJPEGCase& c : cases) {
    SCOPED_TRACE(c.Options);
    auto picture = Picture(kW, kH, 1);
    std::string page = WritePlain(picture.get());
    // The grey page takes the first kW bytes of each RGB row as grey samples, in one strip of all
    // 120 rows with photometric 1. Even so, the page is expected to load as ie24RGB.
    if (c.Grey) {
      std::string grey;
      // These bytes are interleaved RGB samples of the first 68 pixels, read here as grey.
      for (int y = 0; y < kH; ++y) grey.append(static_cast<const char*>(picture->GetScanLine(y)), kW);
      page = Page({grey}, kW, kH, kH, 1, 1, 1);
    }
    // tiffcp's -r sets rows per strip: 16 gives 8 strips and 8 gives 15, so PlainJPEGStrips'
    // more-than-two-strips check holds.
    const std::string bytes = Tiffcp(page, c.Options);
    TIEBitmap fresh, plain;
    const TLoad loaded = Load(bytes, fresh);
    ASSERT_FALSE(loaded.Aborted) << loaded.Error;
    ASSERT_EQ(fresh.PixelFormat(), ie24RGB);
    ASSERT_FALSE(PlainJPEGStrips(bytes, plain).Aborted);
    EXPECT_EQ(Pixels(fresh), Pixels(plain));
    ExpectSameInReusedPicture(bytes, Pixels(fresh));
  }
}

// Page writes no JPEGTables tag, so every strip relies on its own tables. The same bands are read
// once as RGB (2) and once as YCbCr (6).
TEST(TIFFBlocks, JPEGStripsWithTheirOwnTables) {
  auto picture = Picture(kW, kH, 2);
  for (int photometric : {2, 6}) {
    SCOPED_TRACE(photometric);
    const std::string bytes = Page(JPEGBands(*picture, 16), kW, kH, 16, 7, photometric, 3);
    TIEBitmap fresh, plain;
    const TLoad loaded = Load(bytes, fresh);
    ASSERT_FALSE(loaded.Aborted) << loaded.Error;
    ASSERT_FALSE(PlainJPEGStrips(bytes, plain).Aborted);
    EXPECT_EQ(Pixels(fresh), Pixels(plain));
    ExpectSameInReusedPicture(bytes, Pixels(fresh));
  }
}

// Strip 2 lacks quantization tables. Decoded on its own it fails, and the shared page decoder must
// fail the same way with the same message rather than reuse strip 1's tables.
TEST(TIFFBlocks, AStripDoesNotBorrowTheTablesOfTheOneBefore) {
  auto picture = Picture(kW, kH, 3);
  std::vector<std::string> bands = JPEGBands(*picture, 16);
  // The check below confirms that DQT segments were actually removed, so the test cannot pass on
  // an unchanged band.
  bands[2] = WithoutDQT(bands[2]);
  ASSERT_LT(bands[2].size(), JPEGBands(*picture, 16)[2].size());
  const std::string bytes = Page(bands, kW, kH, 16, 7, 6, 3);
  TIEBitmap loadedPicture, plain;
  const TLoad loaded = Load(bytes, loadedPicture);
  const TLoad alone = PlainJPEGStrips(bytes, plain);
  // Strips before index 2 decode; the failure comes from the band without tables.
  ASSERT_TRUE(alone.Aborted);
  EXPECT_TRUE(loaded.Aborted);
  // The loop in PlainJPEGStrips stops at the first failure, so both errors come from strip 2.
  EXPECT_EQ(loaded.Error, alone.Error);
}

// With 64 × 64 tiles, the 203 × 120 page gives four tile columns (the last is 11 wide) and two
// rows (the last is 56 tall), so partial tiles are exercised.
TEST(TIFFBlocks, JPEGTilesInAReusedPicture) {
  PELU_REQUIRE_TOOL("tiffcp");
  auto picture = Smooth(kW, kH);
  // Quality 95 on a smooth picture keeps the mean error small.
  const std::string bytes = Tiffcp(WritePlain(picture.get()), "-c jpeg:95 -t -w 64 -l 64");
  TIEBitmap fresh;
  const TLoad loaded = Load(bytes, fresh);
  ASSERT_FALSE(loaded.Aborted) << loaded.Error;
  ASSERT_EQ(fresh.Width(), kW);
  // Lossy, but close to what was written on average (the edges of partial tiles ring, in
  // libtiff's reading too).
  const std::vector<uint8_t> got = Pixels(fresh), written = Pixels(*picture);
  ASSERT_EQ(got.size(), written.size());
  double sum = 0;
  // The bytes are promoted to int before subtracting, so the difference can be negative and
  // std::abs works on ints.
  for (size_t i = 0; i < got.size(); ++i) sum += std::abs(got[i] - written[i]);
  EXPECT_LE(sum / static_cast<double>(got.size()), 2.0);
  ExpectSameInReusedPicture(bytes, Pixels(fresh));
}

// Deflate is lossless, so every case must give back the written bytes exactly.
TEST(TIFFBlocks, DeflateBlocksGiveThePixelsWritten) {
  PELU_REQUIRE_TOOL("tiffcp");
  // The cases are 3-row strips, level 2 with 1-row strips, bit-reversed fill order, and 32 × 48
  // tiles, which are partial at both edges of 203 × 120.
  const char* options[] = {"-c zip -r 3", "-c zip:2 -r 1", "-c zip -f lsb2msb -r 5", "-c zip -t -w 32 -l 48"};
  for (const char* o : options) {
    SCOPED_TRACE(o);
    auto picture = Picture(kW, kH, 5);
    const std::string bytes = Tiffcp(WritePlain(picture.get()), o);
    TIEBitmap fresh;
    const TLoad loaded = Load(bytes, fresh);
    ASSERT_FALSE(loaded.Aborted) << loaded.Error;
    EXPECT_EQ(Pixels(fresh), Pixels(*picture));
    ExpectSameInReusedPicture(bytes, Pixels(fresh));
  }
}


// A zlib stream of `rows` rows of `length` bytes that compress somewhat, as pictures do.
std::string Deflated(int rows, int length, int level = 6) {
  std::string raw(static_cast<size_t>(rows) * length, '\0');
  uint32_t seed = 9;
  for (size_t i = 0; i < raw.size(); ++i) {
    seed = seed * 1664525 + 1013904223;
    // i % length / 7 ramps 0..42 along each row, and the top three seed bits add 0..7, so values
    // stay below 50 and repeat enough to compress.
    raw[i] = static_cast<char>(i % length / 7 + (seed >> 29));
  }
  // compressBound is the worst-case size. compress2 lowers size to what it produced, and the
  // string is then cut to that.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                      static_cast<uLong>(raw.size()), level),
            Z_OK);
  out.resize(size);
  return out;
}

struct TInflateCase {
  const char* Name;
  std::string Data;
};

TEST(TIFFBlocks, DeflateBlocksInflateAlikeWholeAndRowByRow) {
  constexpr int kRows = 40, kLength = 300;
  const std::string sound = Deflated(kRows, kLength);
  // flipped changes 8 bytes in the middle of the compressed data; badSum changes one bit of the
  // trailing Adler-32.
  std::string flipped = sound, badSum = sound, raw;
  for (size_t i = sound.size() / 2; i < sound.size() / 2 + 8; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x55);
  // The last byte belongs to the 4-byte Adler-32 trailer, so only the checksum becomes wrong.
  badSum.back() = static_cast<char>(badSum.back() ^ 1);
  // Drops the 2-byte zlib header and the 4-byte Adler-32 trailer. compress2 uses no preset
  // dictionary, so the header is exactly 2 bytes.
  raw = sound.substr(2, sound.size() - 6);  // deflate data without the zlib wrapper
  // Whatever the input (damaged, short, long, empty or unwrapped), the assertions below require
  // both decoders to hand out all 40 rows, each byte-equal to the other's.
  const TInflateCase cases[] = {
      {"sound", sound},
      {"cut short", sound.substr(0, sound.size() * 3 / 5)},
      {"no checksum", sound.substr(0, sound.size() - 4)},
      {"damaged", flipped},
      {"wrong checksum", badSum},
      {"bytes after the end", sound + std::string(50, '\x7f')},
      {"fewer rows", Deflated(kRows / 2, kLength)},
      {"more rows", Deflated(kRows * 2, kLength)},
      {"no wrapper", raw},
      {"stored", Deflated(kRows, kLength, 0)},
      {"empty", std::string()},
  };
  // Fill order 2 runs every case again with each byte's bits reversed through IEReverseBits, as
  // fill-order-2 data is stored.
  for (int fill : {1, 2}) {
    for (const TInflateCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (fill == 2 ? ", fill order 2" : ""));
      std::string data = c.Data;
      if (fill == 2) {
        // Reversal is applied to a copy, so c.Data stays as written for the next pass.
        for (char& b : data) b = static_cast<char>(IEReverseBits[static_cast<uint8_t>(b)]);
      }
      TTIFFVars v;
      v.Compression = 32946;
      v.FillOrder = fill;
      v.SamplesPerPixel = 3;
      v.BitsPerSample = 8;
      const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
      const auto size = static_cast<int64_t>(data.size());
      TTIFFBlockWork work;
      // Both decoders get 300 bytes per row and 100 (kLength / 3) as the next argument. Only page
      // shares a TTIFFBlockWork and is told the page holds kRows rows, which is the path that must
      // match the standalone decoder.
      TTIFFRowDecoder page(v, bytes, size, kLength, kLength / 3, &work, kRows);
      TTIFFRowDecoder alone(v, bytes, size, kLength, kLength / 3);
      std::vector<uint8_t> a(kLength), b(kLength);
      for (int r = 0; r < kRows; ++r) {
        // NextInPlace returns a pointer to the row rather than filling a; the comparison reads
        // through that pointer.
        const uint8_t* row = page.NextInPlace(a.data());
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(alone.Next(b.data()));
        ASSERT_EQ(std::vector<uint8_t>(row, row + kLength), b) << "row " << r;
      }
    }
  }
}

}  // namespace
