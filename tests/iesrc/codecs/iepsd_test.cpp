// The PSD codec: round trips of every format with a PSD mode, layers and masks, ImageMagick
// reading our merged images and we reading its files, PackBits rows, and cut or hostile files.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "PsdTools.h"
#include "iesrc/codecs/iepsd.h"

namespace {

using psdtest::Read;
using psdtest::Rgba;
using psdtest::TRun;
using psdtest::Write;

// Gives the bits one pixel takes in each format, so that Rows can size a row. Formats not listed,
// such as ie32f, give 0, and their rows then compare as empty.
int BitsOf(TIEPixelFormat f) {
  switch (f) {
    case ie1g: return 1;
    case ie8p: case ie8g: return 8;
    case ie16g: return 16;
    case ie24RGB: case ieCIELab: return 24;
    case ie32RGB: case ieCMYK: return 32;
    case ieRGB48: return 48;
    default: return 0;
  }
}

// The pixel bytes of each row, padding left out.
std::vector<uint8_t> Rows(TIEBitmap& b) {
  // Counts only the bytes that hold pixels, rounded up to whole bytes. For example, ie1g at width
  // 13 gives (13 + 7) / 8 = 2 bytes, and ie24RGB at width 13 gives 39. The unused low bits of a
  // partial last byte are still compared, but any scanline padding past n is not.
  const size_t n = (static_cast<size_t>(b.Width()) * BitsOf(b.PixelFormat()) + 7) / 8;
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
    out.insert(out.end(), row, row + n);
  }
  return out;
}

// An odd width of 13 makes 1-bit rows end partway through a byte. Each format is written, checked
// by the stream sniffer, read back, and must keep its format and every row byte.
TEST(PSDCodec, EveryFormatWithAModeRoundTripsExactly) {
  for (TIEPixelFormat f : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ieRGB48, ieCMYK, ieCIELab}) {
    SCOPED_TRACE(static_cast<int>(f));
    auto source = pelutest::MakeRandomImage(f, 13, 7, 5);
    TRun run;
    const auto file = Write(*source, run);
    ASSERT_FALSE(run.aborting) << run.error;
    // The written bytes are copied into a memory stream and rewound, so the sniffing call sees the
    // file from its first byte.
    TMemoryStream probe;
    probe.Write(file.data(), static_cast<int64_t>(file.size()));
    probe.SetPosition(0);
    EXPECT_TRUE(IsPSDStream(&probe));
    TIEBitmap back;
    Read(file, back, run);
    ASSERT_FALSE(run.aborting) << run.error;
    ASSERT_EQ(back.PixelFormat(), f);
    EXPECT_EQ(Rows(back), Rows(*source));
    // A palette image must bring back all 256 entries unchanged. It must also come back without
    // any alpha channel.
    if (f == ie8p) {
      for (int k = 0; k < 256; ++k) EXPECT_EQ(back.GetPaletteColor(k), source->GetPaletteColor(k));
      EXPECT_FALSE(back.HasAlphaChannel());
    }
  }
}

// A float image has no PSD mode. Write must abort and hand back no bytes at all, not a partial
// header.
TEST(PSDCodec, FormatsWithoutAModeAreRefusedAndNothingIsWritten) {
  for (TIEPixelFormat f : {ie32f}) {
    auto source = pelutest::MakeRandomImage(f, 4, 3);
    TRun run;
    EXPECT_TRUE(Write(*source, run).empty());
    EXPECT_TRUE(run.aborting);
  }
  // An empty bitmap (ieNull) has nothing to write either.
  TIEBitmap empty;
  TRun run;
  EXPECT_TRUE(Write(empty, run).empty());
  EXPECT_TRUE(run.aborting);
}

// A 32-bit RGB source is read back as three-byte RGB plus a separate alpha channel, so each pixel
// is compared across the two layouts.
TEST(PSDCodec, Rgb32KeepsItsFourthByteAsAlpha) {
  auto source = pelutest::MakeRandomImage(ie32RGB, 9, 4, 3);
  TRun run;
  const auto file = Write(*source, run);
  TIEBitmap back;
  Read(file, back, run);
  ASSERT_FALSE(run.aborting) << run.error;
  ASSERT_EQ(back.PixelFormat(), ie24RGB);
  ASSERT_TRUE(back.HasAlphaChannel());
  for (int y = 0; y < 4; ++y) {
    const auto* s = static_cast<const uint8_t*>(source->GetScanLine(y));
    const auto* d = static_cast<const uint8_t*>(back.GetScanLine(y));
    const auto* a = static_cast<const uint8_t*>(back.GetAlphaChannel()->GetScanLine(y));
    for (int x = 0; x < 9; ++x) {
      // Source pixel x starts at byte 4x and the read pixel at byte 3x. For x = 2, source bytes
      // 8..10 must equal read bytes 6..8, and source byte 11 must equal alpha[2].
      EXPECT_EQ(std::memcmp(s + x * 4, d + x * 3, 3), 0);
      EXPECT_EQ(a[x], s[x * 4 + 3]);
    }
  }
}

// Row 0 uses indices 0..7, except that x = 3 holds 200. Row 1 uses 10..17. Only (3,0) has alpha 0,
// so every pixel of index 200 is transparent and index 200 can be written as the transparent one.
TEST(PSDCodec, TheTransparentIndexIsWrittenOnlyWhenTheAlphaMarksOneIndex) {
  auto source = pelutest::MakeRandomImage(ie8p, 8, 2, 9);
  auto* row = static_cast<uint8_t*>(source->GetScanLine(0));
  for (int x = 0; x < 8; ++x) row[x] = static_cast<uint8_t>(x == 3 ? 200 : x);
  auto* row1 = static_cast<uint8_t*>(source->GetScanLine(1));
  for (int x = 0; x < 8; ++x) row1[x] = static_cast<uint8_t>(10 + x);
  TIEBitmap* alpha = source->GetAlphaChannel();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) alpha->SetPixel8(x, y, x == 3 && y == 0 ? 0 : 255);
  TRun run;
  TIEBitmap back;
  // The same TRun carries the writer's state into the reader. A failed write would leave an empty
  // file that the reader then sees.
  Read(Write(*source, run), back, run);
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(back.GetAlphaChannel()->GetPixel8(3, 0), 0);
  EXPECT_EQ(back.GetAlphaChannel()->GetPixel8(4, 0), 255);
  // Index 255 opaque somewhere and transparent elsewhere: no index can be named.
  row1[0] = 200;
  TIEBitmap again;
  Read(Write(*source, run), again, run);
  EXPECT_FALSE(again.HasAlphaChannel());
}

// A blank 10 x 8 merged image goes with three layers. One is full size, one is a 4 x 3 layer
// offset to (5,2) with one alpha pixel of 77, and one is a 3 x 2 grey mask at (6,3). Every field
// set on them must survive the round trip.
TEST(PSDCodec, LayersComeBackWithTheirFieldsAndMask) {
  TIEBitmap merged(10, 8, ie24RGB);
  TIELayer a(nullptr, false, nullptr), b(nullptr, false, nullptr), m(nullptr, false, nullptr);
  a.Bitmap->Assign(pelutest::MakeRandomImage(ie24RGB, 10, 8, 1).get());
  b.Bitmap->Assign(pelutest::MakeRandomImage(ie24RGB, 4, 3, 2).get());
  b.Bitmap->GetAlphaChannel()->SetPixel8(1, 1, 77);
  b.PosX = 5; b.PosY = 2; b.Transparency = 100; b.Visible = 0; b.Name = "second layer";
  m.Bitmap->Assign(pelutest::MakeRandomImage(ie8g, 3, 2, 3).get());
  m.MaskLayer = 1; m.PosX = 6; m.PosY = 3;
  TRun run;
  const auto file = Write(merged, run, {&a, &b, &m});
  ASSERT_FALSE(run.aborting) << run.error;
  TIEPSDLayerList layers;
  TIEBitmap back;
  // With the last flag true and a list given, the layers are filled in and the merged bitmap is
  // left empty.
  Read(file, back, run, true, true, &layers);
  ASSERT_FALSE(run.aborting) << run.error;
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_TRUE(back.IsEmpty());  // layers were read: no merged image
  EXPECT_EQ(Rows(*layers[0]->Bitmap), Rows(*a.Bitmap));
  TIELayer& rb = *layers[1];
  EXPECT_EQ(rb.PosX, 5); EXPECT_EQ(rb.PosY, 2); EXPECT_EQ(rb.Transparency, 100);
  EXPECT_EQ(rb.Visible, 0); EXPECT_EQ(rb.Name, "second layer");
  EXPECT_EQ(Rows(*rb.Bitmap), Rows(*b.Bitmap));
  EXPECT_EQ(rb.Bitmap->GetAlphaChannel()->GetPixel8(1, 1), 77);
  TIELayer& rm = *layers[2];
  // The mask layer must come back flagged as a mask and not visible, at its own offset.
  EXPECT_TRUE(rm.MaskLayer); EXPECT_FALSE(rm.Visible);
  EXPECT_EQ(rm.PosX, 6); EXPECT_EQ(rm.PosY, 3);
  EXPECT_EQ(Rows(*rm.Bitmap), Rows(*m.Bitmap));
  // Without the flag, several layers give the merged image alone.
  TIEPSDLayerList none;
  TIEBitmap flat;
  // With the layer flag false, the list stays empty even though the file holds three layers, and
  // the 10-wide merged image is returned instead.
  Read(file, flat, run, true, false, &none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(flat.Width(), 10);
}

TEST(PSDCodec, PackBitsRunsLiteralsAndTheSkippedByte) {
  std::vector<uint8_t> row(300);
  // The first four bytes are 9. The rest follow i * 31 + (i >> 3) truncated to a byte, which
  // leaves no run of four, so the encoder must give one run block and then literal blocks.
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i < 4 ? 9 : i * 31 + (i >> 3));
  std::vector<uint8_t> packed;
  PackBitsEncode(row.data(), static_cast<int32_t>(row.size()), packed);
  // A run block's header is 1 minus its length: four bytes give 1 - 4 = -3.
  EXPECT_EQ(packed[0], static_cast<uint8_t>(-3));  // the 4-byte run
  EXPECT_EQ(packed[1], 9);
  // The noise after the run fills a literal block of the full 128 bytes, and its header is 128 - 1
  // = 127.
  EXPECT_EQ(packed[2], 127);  // a 128-byte literal
  // A row holding -128 decodes with that byte skipped: 2 x 1 grey, raw counts patched by hand.
  const uint8_t file[] = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 8, 0, 1,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 4, 0x80, 0x01, 5, 6};
  TRun run;
  TIEBitmap back;
  Read(std::vector<uint8_t>(std::begin(file), std::end(file)), back, run);
  ASSERT_FALSE(run.aborting) << run.error;
  EXPECT_EQ(back.GetPixel8(0, 0), 5);
  EXPECT_EQ(back.GetPixel8(1, 0), 6);
}

// PackBits as plainly as it can be said: a run of 4 or more equal bytes (128 at most) is a run
// block; the bytes before the next such run are literal blocks of 128 at most.
std::vector<uint8_t> PlainPackBits(const std::vector<uint8_t>& row) {
  const size_t n = row.size();
  // Counts equal bytes from i, stopping at the row's end or at 128, the longest block a header can
  // state.
  auto runAt = [&](size_t i) {
    size_t r = 1;
    while (i + r < n && r < 128 && row[i + r] == row[i]) ++r;
    return r;
  };
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < n) {
    const size_t r = runAt(i);
    // Runs of 2 or 3 equal bytes are left inside literals. Only a run of 4 or more becomes a run
    // block, with header 1 - r: for r = 128, that is -127.
    if (r >= 4) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(r)));
      out.push_back(row[i]);
      i += r;
      continue;
    }
    size_t j = i;
    while (j < n && j - i < 128 && (j + 3 >= n || runAt(j) < 4)) ++j;
    out.push_back(static_cast<uint8_t>(j - i - 1));
    out.insert(out.end(), row.begin() + static_cast<ptrdiff_t>(i), row.begin() + static_cast<ptrdiff_t>(j));
    i = j;
  }
  return out;
}

TEST(PSDCodec, PackBitsRowsEqualAPlainEncoder) {
  uint32_t seed = 7;
  // A linear congruential step advances the seed, and the comma operator returns its upper 24 bits
  // as the draw. A fixed seed of 7 makes every run repeat the same 3000 rows.
  auto next = [&] { return seed = seed * 1664525 + 1013904223, seed >> 8; };
  for (int t = 0; t < 3000; ++t) {
    // Lengths around the block and vector sizes; runs of every length among noise or few values.
    const size_t length = t < 300 ? static_cast<size_t>(t) : next() % 1500;
    // An alphabet of 256 gives noise that packs as literals. An alphabet of 2 or 3 values gives
    // many short runs of 2 and 3, which must stay literal.
    const uint32_t alphabet = std::array<uint32_t, 4>{256, 3, 2, 256}[next() % 4];
    std::vector<uint8_t> row;
    while (row.size() < length) {
      const uint8_t v = static_cast<uint8_t>(next() % alphabet);
      // One draw in three asks for a span of up to 299 equal bytes, longer than a run block can
      // hold. A span of 0 still adds one byte through the + (span == 0) term.
      const size_t span = next() % 3 == 0 ? next() % 300 : 1;
      row.insert(row.end(), std::min(span, length - row.size()) + (span == 0), v);
    }
    row.resize(length);
    std::vector<uint8_t> packed{0xAB};  // packing appends
    PackBitsEncode(row.data(), static_cast<int32_t>(row.size()), packed);
    const std::vector<uint8_t> want = PlainPackBits(row);
    // The leading 0xAB is cut off before comparing. An encoder that cleared or overwrote the
    // vector would make the rest misalign with the plain encoding.
    ASSERT_EQ(std::vector<uint8_t>(packed.begin() + 1, packed.end()), want) << "row " << t << ", " << length;
  }
}

TEST(PSDCodec, ALayerThatIsTheMergedBitmapGivesBothBack) {
  for (TIEPixelFormat f : {ie24RGB, ieRGB48, ieCMYK, ie1g}) {
    SCOPED_TRACE(static_cast<int>(f));
    auto source = pelutest::MakeRandomImage(f, 300, 9, 8);
    // The first layer wraps the source bitmap itself, and it is marked as not owning it, so source
    // stays owned by its smart pointer. The width of 300 gives rows longer than several literal
    // blocks.
    TIELayer self(nullptr, true, source.get()), other(nullptr, false, nullptr);
    self.OwnsBitmap = 0;
    other.Bitmap->Assign(pelutest::MakeRandomImage(ie24RGB, 5, 4, 9).get());
    TRun run;
    const auto file = Write(*source, run, {&self, &other});
    ASSERT_FALSE(run.aborting) << run.error;
    TIEBitmap merged;
    Read(file, merged, run);
    ASSERT_FALSE(run.aborting) << run.error;
    // Read without the layer flag, the file yields the merged image equal to source. Read with it,
    // the same file yields two layers, and the first again equals source.
    EXPECT_EQ(Rows(merged), Rows(*source));
    TIEPSDLayerList layers;
    TIEBitmap none;
    Read(file, none, run, true, true, &layers);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(Rows(*layers[0]->Bitmap), Rows(*source));
  }
}

// A packed row's length is a 16-bit count: the widest rows whose worst packing still fits are
// written (noise packs to the worst), one pixel more is refused before anything is written.
TEST(PSDCodec, RowsTooWideForTheirCountsAreRefusedAndNothingIsWritten) {
  // A packed row's worst size is n + ceil(n / 128): one header per 128 literal bytes. ieRGB48 at
  // 32513 gives 65026 bytes per channel row, plus 509 headers, which is exactly 65535. At 32514 it
  // is 65028 + 509 = 65537. ie1g at 520209 bits rounds up to 65027 bytes, giving 65536.
  const struct {
    TIEPixelFormat format;
    int32_t width;
    bool fits;
  } cases[] = {{ieRGB48, 32513, true}, {ieRGB48, 32514, false}, {ie8g, 65026, true},
               {ie8g, 65027, false},   {ie1g, 520208, true},    {ie1g, 520209, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width));
    auto source = pelutest::MakeRandomImage(c.format, c.width, 2, 3);
    TRun run;
    const auto file = Write(*source, run);
    // Writing must abort exactly for the widths that do not fit, and then yield an empty file.
    EXPECT_EQ(run.aborting, !c.fits) << run.error;
    if (!c.fits) {
      EXPECT_TRUE(file.empty());
      continue;
    }
    TIEBitmap back;
    Read(file, back, run);
    ASSERT_FALSE(run.aborting) << run.error;
    EXPECT_EQ(Rows(back), Rows(*source));
  }
}

// Rows are packed and unpacked on the row pool once a picture has a few hundred of them.
TEST(PSDCodec, ATallPictureGivesTheSameBytesOnAnyNumberOfThreads) {
  for (TIEPixelFormat f : {ie24RGB, ie32RGB, ieRGB48, ieCMYK, ieCIELab, ie1g, ie8g, ie16g}) {
    SCOPED_TRACE(static_cast<int>(f));
    // 700 rows, a height the row pool is meant to take on.
    auto source = pelutest::MakeRandomImage(f, 45, 700, 11);
    // Runs as well as literals in every row.
    for (int32_t y = 0; y < source->Height(); y += 3) {
      auto* row = static_cast<uint8_t*>(source->GetScanLine(y));
      std::memset(row, y & 0xff, static_cast<size_t>(source->GetRowLen()) / 2);
    }
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::vector<uint8_t>> backs;
    // The thread count is taken from the environment. Writes with 1 and 8 threads must give
    // byte-identical files that both read back to the source.
    for (const char* threads : {"1", "8"}) {
      setenv("PELU_RESAMPLE_THREADS", threads, 1);
      TRun run;
      files.push_back(Write(*source, run));
      ASSERT_FALSE(run.aborting) << run.error;
      TIEBitmap back;
      Read(files.back(), back, run);
      ASSERT_FALSE(run.aborting) << run.error;
      backs.push_back(Rows(back));
    }
    // Cleared so that the thread setting does not carry into later tests.
    unsetenv("PELU_RESAMPLE_THREADS");
    EXPECT_EQ(files[0], files[1]);
    // ie32RGB comes back as 3-byte pixels with alpha beside them, so its rows cannot equal the
    // 4-byte source rows. Only its two files are compared.
    if (f == ie32RGB) continue;  // back as ie24RGB with its fourth byte as alpha
    EXPECT_EQ(backs[0], Rows(*source));
    EXPECT_EQ(backs[1], Rows(*source));
  }
}

// Rows kept in fragments, in a temporary file or in a platform bitmap are read one at a time;
// the file is the same as from one block.
TEST(PSDCodec, EveryStorageOfTheRowsGivesTheSameFile) {
  auto model = pelutest::MakeRandomImage(ie24RGB, 53, 300, 12);
  // A constant alpha of 77 makes the alpha channel part of the written bytes for every storage
  // kind.
  model->GetAlphaChannel()->Fill(77);
  TRun run;
  const auto want = Write(*model, run);
  ASSERT_FALSE(run.aborting) << run.error;
  // Each storage holds the same pixels. A fresh TRun for each makes a failure in one storage show
  // up on its own.
  for (const auto storage : {pelutest::Storage::Fragments, pelutest::Storage::File, pelutest::Storage::VclBitmap}) {
    SCOPED_TRACE(static_cast<int>(storage));
    auto stored = pelutest::StoredCopy(*model, storage);
    TRun r;
    EXPECT_EQ(Write(*stored, r), want);
    ASSERT_FALSE(r.aborting) << r.error;
  }
}

// Tall layers with alpha and a mask, beside a merged picture of their own: every channel set
// packed on the row pool, in place and into blocks alike.
TEST(PSDCodec, TallLayersGiveTheSameBytesOnAnyNumberOfThreads) {
  // Layers of 520 rows, alpha filled with 200, a grey mask of the same size and a 300 x 300 layer
  // beside a 600-row merged image. Every set of channels is therefore tall enough for the row
  // pool.
  auto merged = pelutest::MakeRandomImage(ie24RGB, 37, 600, 3);
  TIELayer a(nullptr, false, nullptr), m(nullptr, false, nullptr), b(nullptr, false, nullptr);
  a.Bitmap->Assign(pelutest::MakeRandomImage(ie24RGB, 33, 520, 4).get());
  a.Bitmap->GetAlphaChannel()->Fill(200);
  m.Bitmap->Assign(pelutest::MakeRandomImage(ie8g, 33, 520, 5).get());
  m.MaskLayer = true;
  b.Bitmap->Assign(pelutest::MakeRandomImage(ie24RGB, 300, 300, 6).get());
  std::vector<std::vector<uint8_t>> files;
  for (const char* threads : {"1", "8"}) {
    setenv("PELU_RESAMPLE_THREADS", threads, 1);
    TRun run;
    files.push_back(Write(*merged, run, {&a, &m, &b}));
    ASSERT_FALSE(run.aborting) << run.error;
  }
  unsetenv("PELU_RESAMPLE_THREADS");
  // Files from 1 and 8 threads must match byte for byte. The merged image and the third layer must
  // then read back unchanged.
  EXPECT_EQ(files[0], files[1]);
  TRun run;
  TIEPSDLayerList layers;
  TIEBitmap back;
  Read(files[0], back, run);
  ASSERT_FALSE(run.aborting) << run.error;
  EXPECT_EQ(Rows(back), Rows(*merged));
  Read(files[0], back, run, true, true, &layers);
  ASSERT_FALSE(run.aborting) << run.error;
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(Rows(*layers[2]->Bitmap), Rows(*b.Bitmap));
}

TEST(PSDCodec, CutAndHostileFilesAbortWithoutACrash) {
  TIEBitmap merged(6, 5, ie24RGB);
  TIELayer a(nullptr, false, nullptr);
  a.Bitmap->Assign(pelutest::MakeRandomImage(ie24RGB, 6, 5, 1).get());
  TRun run;
  const auto file = Write(merged, run, {&a});
  // Every prefix shorter than the whole file is read with layers requested. Prefixes of 26 bytes
  // or fewer must abort. Longer ones only have to return without crashing.
  for (size_t n = 0; n < file.size(); ++n) {
    TRun r;
    TIEPSDLayerList layers;
    TIEBitmap back;
    Read(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(n)), back, r, true, true, &layers);
    EXPECT_TRUE(r.aborting || n > 26) << n;
  }
  // A huge picture from a small file is refused before allocation.
  std::vector<uint8_t> huge(file);
  // Raising bytes 14 and 18 to 0x7f makes the header state dimensions far beyond what the small
  // file holds, so the read must abort.
  huge[14] = 0x7f; huge[18] = 0x7f;
  TRun r;
  TIEBitmap back;
  Read(huge, back, r);
  EXPECT_TRUE(r.aborting);
  // Layer lengths past the section: every byte of the records flipped high.
  for (size_t at = 26; at < std::min<size_t>(file.size(), 200); ++at) {
    std::vector<uint8_t> bad(file);
    bad[at] = 0xff;
    TRun rr;
    TIEPSDLayerList layers;
    TIEBitmap b2;
    Read(bad, b2, rr, true, true, &layers);
  }
}

TEST(PSDCodec, ImageMagickReadsOurMergedImageAndWeReadItsFile) {
  pelutest::TempDir dir;
  auto source = pelutest::MakeRandomImage(ie24RGB, 11, 6, 4);
  TRun run;
  const auto file = Write(*source, run);
  {
    TFileStream out(dir.file("ours.psd"), fmCreate);
    out.Write(file.data(), static_cast<int64_t>(file.size()));
  }
  std::string log;
  // The "[0]" selects the merged image, and "rgb:" dumps raw 8-bit RGB in row order. The expected
  // bytes are built the same way from GetPixel24.
  ASSERT_EQ(pelutest::RunCommand("convert '" + dir.file("ours.psd") + "[0]' -depth 8 rgb:'" + dir.file("im.rgb") + "'", &log), 0) << log;
  std::vector<uint8_t> want;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 11; ++x) {
      const TIEColorTriple c = source->GetPixel24(x, y);
      want.insert(want.end(), {c.r, c.g, c.b});
    }
  EXPECT_EQ(pelutest::ReadBytes(dir.file("im.rgb")), want);
  // Its own PSD (gradient, one layer and a merged image) read by us equals its reading.
  ASSERT_EQ(pelutest::RunCommand("convert -size 13x9 gradient:red-blue -depth 8 '" + dir.file("im.psd") + "' && convert '" +
                                 dir.file("im.psd") + "[0]' -depth 8 rgb:'" + dir.file("im0.rgb") + "'", &log), 0) << log;
  const auto theirs = pelutest::ReadBytes(dir.file("im.psd"));
  TIEBitmap back;
  // ImageMagick writes a gradient as a PSD and dumps its own merged image. Our reading of that
  // file, with the fourth argument false, must give the same RGB bytes.
  Read(std::vector<uint8_t>(theirs.begin(), theirs.end()), back, run, false);
  ASSERT_FALSE(run.aborting) << run.error;
  std::vector<uint8_t> ours;
  for (int y = 0; y < back.Height(); ++y)
    for (int x = 0; x < back.Width(); ++x) {
      const TIEColorTriple c = back.GetPixel24(x, y);
      ours.insert(ours.end(), {c.r, c.g, c.b});
    }
  EXPECT_EQ(ours, pelutest::ReadBytes(dir.file("im0.rgb")));
}

TEST(PSDCodec, LayersOfAnImageMagickFileEqualItsOwnReading) {
  pelutest::TempDir dir;
  std::string log;
  for (const char* compress : {"RLE", "Zip"}) {
    SCOPED_TRACE(compress);
    const std::string file = dir.file(std::string("lay_") + compress + ".psd");
    // Each file holds an 8 x 6 gradient, a 4 x 3 lime layer at +2+1 and a half-transparent blue 3
    // x 2 layer at +1+3. Each is written once with RLE and once with Zip.
    ASSERT_EQ(pelutest::RunCommand("convert -size 8x6 gradient:red-blue \\( -size 4x3 xc:lime -repage +2+1 \\) "
                                   "\\( -size 3x2 xc:'rgba(0,0,255,0.5)' -repage +1+3 \\) -depth 8 -compress " +
                                   std::string(compress) + " '" + file + "'", &log), 0) << log;
    const auto bytes = pelutest::ReadBytes(file);
    TRun run;
    TIEBitmap merged;
    Read(bytes, merged, run, false);
    ASSERT_FALSE(run.aborting) << run.error;
    ASSERT_EQ(pelutest::RunCommand("convert '" + file + "[0]' -depth 8 rgba:'" + dir.file("m.rgba") + "'", &log), 0);
    // The merged image is compared as RGBA against ImageMagick's own reading of index 0.
    EXPECT_EQ(Rgba(merged), pelutest::ReadBytes(dir.file("m.rgba")));
    TIEPSDLayerList layers;
    TIEBitmap none;
    Read(bytes, none, run, false, true, &layers);
    ASSERT_FALSE(run.aborting) << run.error;
    ASSERT_EQ(layers.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i + 1);
      // Layers 1 and 2 in ImageMagick's numbering are our list entries 0 and 1. identify prints
      // their page offsets as "+X +Y".
      ASSERT_EQ(pelutest::RunCommand("identify -format '%X %Y' '" + file + "[" + n + "]'", &log), 0);
      // Trailing newlines are cut from the log. A log of newlines alone gives npos + 1 = 0, which
      // compares as an empty string.
      EXPECT_EQ(log.substr(0, log.find_last_not_of("\n") + 1),
                "+" + std::to_string(layers[i]->PosX) + " +" + std::to_string(layers[i]->PosY));
      if (std::string(compress) == "Zip") continue;  // its channels are stepped over
      ASSERT_EQ(pelutest::RunCommand("convert '" + file + "[" + n + "]' -depth 8 rgba:'" + dir.file("l.rgba") + "'", &log), 0);
      EXPECT_EQ(Rgba(*layers[i]->Bitmap), pelutest::ReadBytes(dir.file("l.rgba"))) << i;
    }
  }
}

TEST(PSDCodec, ImageMagickReadsOurGreyCmykAnd16BitFiles) {
  pelutest::TempDir dir;
  std::string log;
  struct Case { TIEPixelFormat format; const char* map; int bytes; };
  for (const Case& c : {Case{ie8g, "gray", 1}, Case{ieRGB48, "rgb", 6}, Case{ie16g, "gray", 2}, Case{ieCMYK, "cmyk", 4}}) {
    SCOPED_TRACE(c.map);
    auto source = pelutest::MakeRandomImage(c.format, 7, 5, 11);
    TRun run;
    const auto file = Write(*source, run);
    {
      TFileStream out(dir.file("o.psd"), fmCreate);
      out.Write(file.data(), static_cast<int64_t>(file.size()));
    }
    // 8-bit grey and CMYK are dumped at depth 8, and the 16-bit formats at depth 16. LSB order
    // makes the 16-bit samples match the byte order the bitmap rows hold in memory.
    const std::string depth = c.format == ie8g || c.format == ieCMYK ? "8" : "16";
    ASSERT_EQ(pelutest::RunCommand("convert '" + dir.file("o.psd") + "[0]' -endian LSB -depth " + depth + " " + c.map +
                                   ":'" + dir.file("o.raw") + "'", &log), 0) << log;
    std::vector<uint8_t> want = Rows(*source);
    // ieCMYK keeps 255 for no ink, as the file does; ImageMagick hands out ink.
    if (c.format == ieCMYK) for (uint8_t& v : want) v = static_cast<uint8_t>(255 - v);
    EXPECT_EQ(pelutest::ReadBytes(dir.file("o.raw")), want);
  }
}

}  // namespace

namespace {

TEST(PSDCodec, ResourcesComeBackAndExiftoolSeesThem) {
  auto source = pelutest::MakeRandomImage(ie24RGB, 6, 4, 2);
  TMemoryStream s;
  TIOParamsVals params(nullptr);
  params.SetDpiX(150);
  params.SetDpiY(300);
  // DPI, an XMP packet and a 16 x 8 EXIF bitmap are set on the write parameters. Each one must
  // come back in a fresh parameter set after a direct stream round trip.
  params.XMP_Info = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  params.EXIF_Bitmap = pelutest::MakeRandomImage(ie24RGB, 16, 8, 3);
  TRun run;
  WritePSDStream(&s, params, run.progress, {}, source.get());
  ASSERT_FALSE(run.aborting) << run.error;
  s.SetPosition(0);
  TIOParamsVals back(nullptr);
  TIEBitmap b;
  ReadPSDStream(&s, &b, back, run.progress, false, nullptr);
  ASSERT_FALSE(run.aborting) << run.error;
  EXPECT_EQ(back.DpiX(), 150);
  EXPECT_EQ(back.DpiY(), 300);
  EXPECT_EQ(back.XMP_Info, params.XMP_Info);
  ASSERT_TRUE(back.EXIF_Bitmap);
  EXPECT_EQ(back.EXIF_Bitmap->Width(), 16);
  EXPECT_EQ(back.EXIF_Bitmap->Height(), 8);
  EXPECT_EQ(b.Width(), 6);
  // The in-process checks above have already run. Only the outside check against exiftool is
  // skipped when the tool is absent.
  if (pelutest::RunCommand("exiftool -ver") != 0) GTEST_SKIP() << "no exiftool";
  pelutest::TempDir dir;
  s.SaveToFile(dir.file("r.psd"));
  std::string log;
  ASSERT_EQ(pelutest::RunCommand("exiftool -s -XResolution -YResolution -PhotoshopThumbnail '" + dir.file("r.psd") + "'", &log), 0);
  // exiftool with -s pads tag names to a fixed column, so the whole padded line is searched for.
  EXPECT_NE(log.find("XResolution                     : 150"), std::string::npos) << log;
  EXPECT_NE(log.find("YResolution                     : 300"), std::string::npos) << log;
  // Finding the thumbnail tag shows that the EXIF bitmap was written as a resource a separate
  // reader recognizes.
  EXPECT_NE(log.find("PhotoshopThumbnail"), std::string::npos) << log;
}

}  // namespace

namespace {

TEST(PSDCodec, AHugeLayerFromAFewBytesIsSkipped) {
  // A small grey picture with one layer of the same size, so the layer record sits close to the
  // start of the file.
  TIEBitmap merged(4, 2, ie8g);
  TIELayer a(nullptr, false, nullptr);
  a.Bitmap->Allocate(4, 2, ie8g);
  TRun run;
  auto file = Write(merged, run, {&a});
  // The layer record follows the four section lengths: its bottom and right claim 10000 x 10000.
  const size_t at = 26 + 4;
  // Reads the resource section's length as a big-endian 32-bit value.
  const size_t resources = (file[at] << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
  // Past the resources come the layer-and-mask length (4 bytes), the layer-info length (4 bytes)
  // and the layer count (2 bytes), and then the first record.
  const size_t record = at + 4 + resources + 4 + 4 + 2;
  // Offsets 8 and 12 in the record get the value 10000. The layer then claims far more pixels than
  // the few bytes that follow, and the read must drop it, leaving the list empty.
  for (size_t k : {record + 8, record + 12}) {
    file[k] = 0; file[k + 1] = 0; file[k + 2] = 0x27; file[k + 3] = 0x10;
  }
  TIEPSDLayerList layers;
  TIEBitmap back;
  Read(file, back, run, true, true, &layers);
  EXPECT_TRUE(layers.empty());
}

}  // namespace
