// TIEBitmap storage: allocation by location, the paged temporary file, the fallback chain,
// location moves, size and alignment changes, the alpha channel; DIB and work bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"

namespace {

// Restores the library-wide switches that a test changes.
class BitmapStorage : public ::testing::Test {
 protected:
  // Runs after every test in this fixture and puts back the forced failures, the temporary folder
  // and both fallback switches, so a failure forced in one test cannot make the next test's
  // allocations fail.
  void TearDown() override {
    IEForcedFailures = TIEForcedFailures{};
    TempFolderOverride.clear();
    AllowFragments = true;
    AllowFileFallback = true;
  }
};

// Open descriptors of the library's temporary files.
int OpenTempFiles() {
  // Counts the entries of /proc/self/fd whose link target contains "/IMG-". A link that cannot be
  // read is skipped through the error code instead of throwing. The link of an unlinked file still
  // names it, so files already gone from the folder are still counted.
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.find("/IMG-") != std::string::npos) ++n;
  }
  return n;
}

// A recognisable byte for every (x, y, channel).
uint8_t Pattern(int x, int y, int c) { return static_cast<uint8_t>(x * 7 + y * 13 + c * 61 + 1); }

void FillPattern(TIEBitmap& b) {
  // Bytes of pixel data in one row, rounded up from bits: 13 pixels of ie1g give (13 + 7) / 8 = 2.
  // Padding past these bytes is never written, so layouts that differ only in padding compare
  // equal.
  const int bytes = (b.Width() * b.GetBitCount() + 7) / 8;
  for (int y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int i = 0; i < bytes; ++i) row[i] = Pattern(i, y, 0);
  }
}

// ASSERT_EQ returns only from this helper at the first wrong byte. The failure is still recorded,
// and its message names the case, the byte and the row.
void ExpectPattern(TIEBitmap& b, const std::string& what) {
  const int bytes = (b.Width() * b.GetBitCount() + 7) / 8;
  for (int y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int i = 0; i < bytes; ++i) {
      ASSERT_EQ(row[i], Pattern(i, y, 0)) << what << " byte " << i << " row " << y;
    }
  }
}

}  // namespace

TEST_F(BitmapStorage, AllocateRefusesEmptySizesAndKeepsPixelsWhenUnchanged) {
  TIEBitmap b;
  // A bitmap that was never allocated reports ieFile as its location.
  EXPECT_EQ(b.Location(), ieFile);
  // A zero width is refused and leaves both sizes at 0, and an ieNull format is refused in the
  // same way.
  EXPECT_FALSE(b.Allocate(0, 10, ie24RGB));
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_FALSE(b.Allocate(10, 10, ieNull));
  EXPECT_TRUE(b.IsEmpty());

  ASSERT_TRUE(b.Allocate(1024, 1024, ie24RGB));
  EXPECT_EQ(b.Location(), ieMemory);  // far below the file threshold
  EXPECT_TRUE(b.IsHeldInOneBlock());
  // A row is 1024 * 3 = 3072 bytes, already a multiple of 4, so no padding is added.
  EXPECT_EQ(b.GetRowLen(), 3072);
  // One bottom-up block, 64-byte aligned: row 0 is the last row.
  const auto* row0 = static_cast<uint8_t*>(b.GetScanLine(0));
  const auto* last = static_cast<uint8_t*>(b.GetScanLine(1023));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(last) % 64, 0u);
  // Row 0 lies 1023 * 3072 = 3142656 bytes above the block start.
  EXPECT_EQ(row0 - last, 1023 * 3072);

  // A pixel and an alpha value are marked so that the second Allocate, with the same size and
  // format, can be shown to keep both.
  static_cast<uint8_t*>(b.GetScanLine(5))[7] = 99;
  b.GetAlphaChannel()->SetPixel8(1, 1, 10);
  EXPECT_TRUE(b.Allocate(1024, 1024, ie24RGB));
  EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(5))[7], 99);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlphaChannel()->GetPixel8(1, 1), 10);
}

TEST_F(BitmapStorage, AllocateAnewAfterAssignOrAlignmentChange) {
  TIEBitmap source(4, 4, ie8g);
  TIEBitmap b(4, 4, ie8g);
  b.GetAlphaChannel();
  b.AssignBitmap(&source);
  EXPECT_FALSE(b.HasAlphaChannel());  // the alpha channel follows the source
  b.GetAlphaChannel();
  ASSERT_TRUE(b.HasAlphaChannel());
  // Here the same size and format do not keep the state, unlike an unchanged Allocate on a fresh
  // image: the channel made after the Assign is dropped.
  EXPECT_TRUE(b.Allocate(4, 4, ie8g));
  EXPECT_FALSE(b.HasAlphaChannel());  // pending re-allocation after Assign
}

TEST_F(BitmapStorage, FileHeldImagePagesRowsAndLeavesNoDescriptor) {
  pelutest::TempDir dir;
  TempFolderOverride = dir.path().string();
  const int before = OpenTempFiles();
  {
    TIEBitmap b;
    // A threshold of 0 sends even this 3600-byte image (40 * 30 * 3) to a temporary file.
    b.MinFileSize = 0;
    ASSERT_TRUE(b.Allocate(40, 30, ie24RGB));
    EXPECT_EQ(b.Location(), ieFile);
    // rfind from position 0 can only match at the start, so this checks that the name begins with
    // the override folder followed by "/IMG-".
    EXPECT_EQ(b.FileBuffer()->FileName().rfind(TempFolderOverride + "/IMG-", 0), 0u);
    // The part after the separator is 16 characters long: "IMG-" plus 12 more.
    EXPECT_EQ(b.FileBuffer()->FileName().size(), TempFolderOverride.size() + 1 + 16);
    // The file is unlinked at once: nothing in the folder, one descriptor open.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(OpenTempFiles(), before + 1);

    // Neighbouring rows are written one after the other, and each still reads its own value.
    static_cast<uint8_t*>(b.GetScanLine(5))[10] = 0xAB;
    static_cast<uint8_t*>(b.GetScanLine(6))[10] = 0xCD;
    EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(5))[10], 0xAB);
    EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(6))[10], 0xCD);

    // Held rows stay valid together.
    uint8_t* r1 = b.MapRow(1);
    uint8_t* r2 = b.MapRow(2);
    r1[0] = 1;
    r2[0] = 2;
    b.ReleaseRow(2);
    b.ReleaseRow(1);
    EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(1))[0], 1);
    EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(2))[0], 2);

    FillPattern(b);
    // Whole-file copy between two file-held bitmaps.
    TIEBitmap c;
    c.MinFileSize = 0;
    // AssignBitmap into a bitmap with threshold 0 copies into a second file, which opens a second
    // descriptor.
    ASSERT_TRUE(c.AssignBitmap(&b));
    EXPECT_EQ(c.Location(), ieFile);
    ExpectPattern(c, "file to file");
    EXPECT_EQ(OpenTempFiles(), before + 2);
    // FreeImage(true) closes the source's file, while the copy keeps its own data and descriptor.
    b.FreeImage(true);
    EXPECT_EQ(OpenTempFiles(), before + 1);
    ExpectPattern(c, "after the source went");
  }
  EXPECT_EQ(OpenTempFiles(), before);
}

TEST_F(BitmapStorage, ForcedFailuresFallFromMemoryToFragmentsToFile) {
  pelutest::TempDir dir;
  TempFolderOverride = dir.path().string();
  TIEBitmap b;
  IEForcedFailures.MemoryBlock = true;
  // With the single block forced to fail, 37 rows are split into fragments of 10 rows: 10 + 10 +
  // 10 + 7 gives 4 fragments.
  ASSERT_TRUE(b.Allocate(100, 37, ie24RGB));
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_FALSE(b.IsHeldInOneBlock());
  EXPECT_EQ(b.FragmentCount(), 4);
  EXPECT_EQ(b.RowsPerFragment(), 10);
  FillPattern(b);
  ExpectPattern(b, "fragments");

  // MemoryBlock also stays forced, so both ways of using memory fail and the image goes to a file
  // even with the default threshold.
  IEForcedFailures.Fragments = true;
  TIEBitmap c;
  ASSERT_TRUE(c.Allocate(100, 37, ie24RGB));
  EXPECT_EQ(c.Location(), ieFile);
  FillPattern(c);
  ExpectPattern(c, "file fallback");

  // With the file fallback off as well, no storage is left, and the failed allocation leaves the
  // bitmap empty.
  AllowFileFallback = false;
  TIEBitmap d;
  EXPECT_FALSE(d.Allocate(100, 37, ie24RGB));
  EXPECT_TRUE(d.IsEmpty());

  // A failed allocation keeps the old image in place for copies and moves.
  IEForcedFailures = TIEForcedFailures{};
  // Both images are made before the failures are forced, so only the copy, the assign and the
  // format change meet them.
  TIEBitmap kept(5, 5, ie8g);
  kept.Fill(77);
  TIEBitmap big(10, 10, ie24RGB);
  IEForcedFailures.MemoryBlock = IEForcedFailures.Fragments = IEForcedFailures.File = true;
  AllowFileFallback = true;
  EXPECT_FALSE(kept.AssignBitmap(&big));
  EXPECT_FALSE(kept.AssignImage(&big));
  EXPECT_FALSE(kept.SetPixelFormat(ie24RGB));
  EXPECT_EQ(kept.Width(), 5);
  EXPECT_EQ(kept.PixelFormat(), ie8g);
  EXPECT_EQ(kept.GetPixel8(4, 4), 77);
}

TEST_F(BitmapStorage, ConversionsThatLoseTheirSecondStorageKeepTheImage) {
  pelutest::TempDir dir;
  TempFolderOverride = dir.path().string();
  // 16-bit grey into a TBitmap: the TBitmap is had, the 8-bit copy in memory is not.
  TIEBitmap g(4, 2, ie16g);
  g.SetPixel16(3, 1, 0xABCD);
  g.SetAlpha(0, 1, 5);
  IEForcedFailures.MemoryBlock = IEForcedFailures.Fragments = IEForcedFailures.File = true;
  EXPECT_FALSE(g.SetLocation(ieTBitmap));
  // The failures are cleared before reading, so the reads show the 16-bit image and alpha value
  // that were kept.
  IEForcedFailures = TIEForcedFailures{};
  EXPECT_EQ(g.Location(), ieMemory);
  EXPECT_EQ(g.PixelFormat(), ie16g);
  EXPECT_EQ(g.GetPixel16(3, 1), 0xABCD);
  EXPECT_EQ(g.GetAlpha(0, 1), 5);

  // CMYK to grey goes through ie24RGB: the grey image gets a file, the step in memory fails.
  TIEBitmap c(4, 2, ieCMYK);
  c.Fill(RGB(10, 20, 30));
  const uint32_t before = c.GetPixel32(2, 1);
  c.SetAlpha(1, 1, 7);
  c.MinFileSize = 0;
  IEForcedFailures.MemoryBlock = IEForcedFailures.Fragments = true;
  AllowFileFallback = false;
  EXPECT_FALSE(c.SetPixelFormat(ie8g));
  IEForcedFailures = TIEForcedFailures{};
  AllowFileFallback = true;
  EXPECT_EQ(c.PixelFormat(), ieCMYK);
  EXPECT_EQ(c.GetPixel32(2, 1), before);
  EXPECT_EQ(c.GetAlpha(1, 1), 7);
  // Once the failures are cleared, the same conversion succeeds and the alpha value set on the
  // CMYK image carries over.
  ASSERT_TRUE(c.SetPixelFormat(ie8g));
  EXPECT_EQ(c.GetAlpha(1, 1), 7);
}

TEST_F(BitmapStorage, OversizedImagesAreRefused) {
  TIEBitmap b;
  // 2000000000 * 2000000000 * 3 is 1.2e19 bytes, which is past the int64 range, so the size is
  // refused.
  EXPECT_FALSE(b.Allocate(2000000000, 2000000000, ie24RGB));
  EXPECT_TRUE(b.IsEmpty());
  // 2^40 * 2^30 = 2^70 does not fit in int64 and gives -1, while 6000000000 * 3 = 18000000000 fits
  // and is returned.
  EXPECT_EQ(IECheckedMul(int64_t{1} << 40, int64_t{1} << 30), -1);
  EXPECT_EQ(IECheckedMul(6000000000, 3), 18000000000);
}

TEST_F(BitmapStorage, LocationMovesKeepPixelsPaletteAndAlpha) {
  pelutest::TempDir dir;
  TempFolderOverride = dir.path().string();
  const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie24RGB, ie32RGB};
  // Across the three roads every location is both left and reached: memory, TBitmap and file each
  // appear as a start or middle and as a destination.
  const TIELocation roads[][3] = {{ieMemory, ieTBitmap, ieMemory},
                                  {ieMemory, ieFile, ieTBitmap},
                                  {ieTBitmap, ieFile, ieMemory}};
  for (TIEPixelFormat f : formats) {
    for (const auto& road : roads) {
      TIEBitmap b;
      // A threshold of 0 sends every image to a file and keeps none in memory.
      auto threshold = [](TIELocation l) { return l == ieFile ? int64_t{0} : int64_t{1} << 40; };
      b.MinFileSize = threshold(road[0]);
      ASSERT_TRUE(b.SetLocation(road[0]));
      ASSERT_TRUE(b.Allocate(13, 7, f));
      FillPattern(b);
      if (f == ie8p) {
        // Entry i becomes (i, 255 - i, 7), so entry 200 reads back as (200, 55, 7).
        for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, TIEColorTriple{uint8_t(i), uint8_t(255 - i), 7});
      }
      b.SetAlpha(3, 4, 55);
      for (int step = 1; step < 3; ++step) {
        const std::string what = "format " + std::to_string(f) + " step " + std::to_string(step);
        b.MinFileSize = threshold(road[step]);
        ASSERT_TRUE(b.SetLocation(road[step])) << what;
        EXPECT_EQ(int(b.Location()), int(road[step])) << what;
        EXPECT_FALSE(b.Full());
        EXPECT_EQ(b.PixelFormat(), f) << what;
        ExpectPattern(b, what);
        EXPECT_EQ(b.GetAlpha(3, 4), 55) << what;
        // Alpha values that were never set stay 255 through every move.
        EXPECT_EQ(b.GetAlpha(0, 0), 255) << what;
        if (f == ie8p) {
          EXPECT_EQ(b.GetPaletteColor(200), (TIEColorTriple{200, 55, 7})) << what;
        }
      }
    }
  }
}

TEST_F(BitmapStorage, TBitmapRefusesFormatsItCannotHold) {
  // A TBitmap cannot hold these four formats: the move is refused, and the image stays in memory
  // with its format and width and without a TBitmap.
  const TIEPixelFormat refused[] = {ie32f, ieCMYK, ieRGB48, ieCIELab};
  for (TIEPixelFormat f : refused) {
    TIEBitmap b(6, 3, f);
    b.Fill(0);
    ASSERT_FALSE(b.IsEmpty());
    EXPECT_FALSE(b.SetLocation(ieTBitmap));
    EXPECT_EQ(b.Location(), ieMemory);
    EXPECT_EQ(b.PixelFormat(), f);
    EXPECT_EQ(b.Width(), 6);
    EXPECT_EQ(b.GetVclBitmap(), nullptr);

    TIEBitmap v;
    v.SetLocation(ieTBitmap);
    EXPECT_FALSE(v.Allocate(6, 3, f));
  }
  // 16-bit grey becomes 8-bit grey in a TBitmap, by the high byte.
  TIEBitmap g(4, 2, ie16g);
  g.SetPixel16(1, 1, 0x1234);
  ASSERT_TRUE(g.SetLocation(ieTBitmap));
  EXPECT_EQ(g.PixelFormat(), ie8g);
  EXPECT_EQ(g.GetPixel8(1, 1), 0x12);
  TIEBitmap h;
  h.SetLocation(ieTBitmap);
  // Allocating ie16g directly at ieTBitmap gives ie8g at once, so a 4-pixel row is 4 bytes.
  ASSERT_TRUE(h.Allocate(4, 2, ie16g));
  EXPECT_EQ(h.PixelFormat(), ie8g);
  EXPECT_EQ(h.GetRowLen(), 4);
}

TEST_F(BitmapStorage, EncapsulatedTBitmapIsReadAndNeverFreed) {
  TBitmap vcl(5, 3, pf24bit);
  vcl.Canvas()->SetPixels(2, 1, RGB(10, 20, 30));
  {
    TIEBitmap b;
    // vcl is declared outside this scope, so it outlives b and its survival can be checked
    // afterwards.
    b.EncapsulateTBitmap(&vcl, true);
    EXPECT_TRUE(b.IsEncapsulated());
    EXPECT_EQ(b.Location(), ieTBitmap);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    // RGB(10, 20, 30) reads back as the triple (30, 20, 10), because the triple lists blue first.
    EXPECT_EQ(b.GetPixel24(2, 1), (TIEColorTriple{30, 20, 10}));
    // A change of the TBitmap behind its back is picked up by the next accessor.
    vcl.SetPixelFormat(pf8bit);
    EXPECT_EQ(b.PixelFormat(), ie8g);
    // 5 pixels of 8 bits take 5 bytes, padded to the TBitmap's 4-byte rows, which gives 8.
    EXPECT_EQ(b.GetRowLen(), 8);
    vcl.SetPixelFormat(pf16bit);  // kept row for row only as 24-bit
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(vcl.PixelFormat(), pf24bit);
  }
  EXPECT_EQ(vcl.Width(), 5);  // still alive and whole
}

TEST_F(BitmapStorage, SizeAndAlignmentChangesKeepTheTopLeft) {
  for (TIELocation where : {ieMemory, ieTBitmap}) {
    TIEBitmap b;
    b.SetLocation(where);
    // Each location gets a 6 x 4 grey image with pixel (x, y) = 10 * y + x, e.g. (5, 3) holds 35.
    ASSERT_TRUE(b.Allocate(6, 4, ie8g));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) b.SetPixel8(x, y, static_cast<uint8_t>(10 * y + x));
    b.SetAlpha(5, 3, 9);
    // The width grows to 9 and the height shrinks to 3. The alpha channel takes the same size, and
    // the kept 6 x 3 corner keeps its values.
    b.SetWidth(9);
    b.SetHeight(3);
    EXPECT_EQ(b.Width(), 9);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(b.GetAlphaChannel()->Width(), 9);
    EXPECT_EQ(b.GetAlphaChannel()->Height(), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixel8(x, y), 10 * y + x) << where;
  }
  // A size the image cannot take changes neither the image nor its alpha channel, and raises
  // nothing.
  for (TIELocation where : {ieMemory, ieTBitmap}) {
    // In memory the palette of ie8p cannot be had (the 8-bit alpha channel needs none); a
    // TBitmap cannot be 2000000000 pixels wide or -5 high.
    TIEBitmap b;
    b.SetLocation(where);
    ASSERT_TRUE(b.Allocate(6, 4, where == ieTBitmap ? ie24RGB : ie8p));
    b.SetAlpha(2, 2, 9);
    IEForcedFailures.Palette = true;
    // Neither call may throw, so the failure shows only in the unchanged sizes checked below.
    EXPECT_NO_THROW(b.SetWidth(where == ieTBitmap ? 2000000000 : 7)) << where;
    EXPECT_NO_THROW(b.SetHeight(where == ieTBitmap ? -5 : 9)) << where;
    IEForcedFailures = TIEForcedFailures{};
    EXPECT_EQ(b.Width(), 6) << where;
    EXPECT_EQ(b.Height(), 4) << where;
    EXPECT_EQ(b.GetAlphaChannel()->Width(), 6) << where;
    EXPECT_EQ(b.GetAlphaChannel()->Height(), 4) << where;
    EXPECT_EQ(b.GetAlpha(2, 2), 9) << where;
  }
  TIEBitmap a(5, 3, ie24RGB);
  FillPattern(a);
  // With 8-bit alignment a 5-pixel ie24RGB row is 15 bytes with no padding, and the pixels survive
  // the new layout.
  a.SetBitAlignment(8);
  EXPECT_EQ(a.BitAlignment(), 8);
  EXPECT_EQ(a.GetRowLen(), 15);
  ExpectPattern(a, "alignment 8");
  // Alignments that are not whole bytes would give rows shorter than their pixels.
  for (int bits : {12, 4, 0, -8}) {
    a.SetBitAlignment(bits);
    EXPECT_EQ(a.BitAlignment(), 8) << bits;
    EXPECT_EQ(a.GetRowLen(), 15) << bits;
  }
  TIEBitmap wide(100, 1, ie24RGB);
  // 12 is ignored here too, and 100 * 3 = 300 bytes needs no padding.
  wide.SetBitAlignment(12);
  EXPECT_EQ(wide.GetRowLen(), 300);
  wide.SetPixel24(99, 0, TIEColorTriple{1, 2, 3});
  EXPECT_EQ(wide.GetPixel24(99, 0), (TIEColorTriple{1, 2, 3}));
  TIEBitmap p(3, 1, ie8p);
  p.SetPaletteColor(9, TIEColorTriple{1, 2, 3});
  // The palette entry set before the alignment change is still there after it.
  p.SetBitAlignment(16);
  EXPECT_EQ(p.GetPaletteColor(9), (TIEColorTriple{1, 2, 3}));
}

TEST_F(BitmapStorage, AlphaChannelCreationMergeAndReplacement) {
  TIEBitmap b(3, 2, ie24RGB);
  // The first call creates the channel as ie8g with every value 255, marked as alpha and without
  // an alpha channel of its own.
  TIEBitmap* alpha = b.GetAlphaChannel();
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->PixelFormat(), ie8g);
  EXPECT_TRUE(alpha->Full());
  EXPECT_TRUE(alpha->IsAlpha());
  EXPECT_EQ(alpha->GetAlphaChannel(), nullptr);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(alpha->GetPixel8(x, 1), 255);

  // Merging onto white: alpha 0 gives the background, 255 the colour, 128 half of the way.
  b.Fill(0);
  b.SetAlpha(0, 0, 0);
  b.SetAlpha(1, 0, 255);
  b.SetAlpha(2, 0, 128);
  b.SetPixel24(0, 1, TIEColorTriple{200, 100, 250});
  b.SetAlpha(0, 1, 100);
  b.RemoveAlphaChannel(true, clWhite);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetPixel24(0, 0).r, 255);
  EXPECT_EQ(b.GetPixel24(1, 0).r, 0);
  EXPECT_EQ(b.GetPixel24(2, 0).r, 127);  // 255 + floor(-255 * 128 / 256)
  // 255 + floor((200 - 255) * 100 / 256) = 233, (100 - 255) -> 194, (250 - 255) -> 253
  EXPECT_EQ(b.GetPixel24(0, 1), (TIEColorTriple{233, 194, 253}));

  // SetAlphaChannel takes over the bitmaps given to it, so the test never deletes mine or other.
  auto* mine = new TIEBitmap();
  mine->CreateAsAlpha(3, 2, ieMemory);
  b.SetAlphaChannel(mine);
  auto* other = new TIEBitmap();
  other->CreateAsAlpha(3, 2, ieTBitmap);
  // Even when asked for ieTBitmap, the alpha bitmap is made in memory.
  EXPECT_EQ(other->Location(), ieMemory);
  b.SetAlphaChannel(other);  // the first one is freed (AddressSanitizer would see a leak)
  EXPECT_EQ(b.GetAlphaChannel(), other);
}

TEST_F(BitmapStorage, AlphaChannelOfADifferentSize) {
  // AssignImage keeps the own channel at its old size; merging touches only what it covers.
  TIEBitmap u(2, 2, ie24RGB);
  u.SetAlpha(0, 0, 0);
  TIEBitmap large(300, 300, ie24RGB);
  large.Fill(clBlack);
  ASSERT_TRUE(u.AssignImage(&large));
  ASSERT_EQ(u.GetAlphaChannel()->Width(), 2);
  u.RemoveAlphaChannel(true, clWhite);
  // Pixel (0, 0) has alpha 0 and takes the white background, while (250, 250) lies outside the
  // channel and stays black.
  EXPECT_EQ(u.GetPixel24(0, 0), (TIEColorTriple{255, 255, 255}));
  EXPECT_EQ(u.GetPixel24(1, 1), (TIEColorTriple{0, 0, 0}));  // 255 + floor(-255 * 255 / 256)
  EXPECT_EQ(u.GetPixel24(250, 250), (TIEColorTriple{0, 0, 0}));

  // A TBitmap re-sized behind the bitmap's back: the channel keeps its top-left and the new
  // pixels are opaque.
  TBitmap vcl(4, 4, pf24bit);
  TIEBitmap b;
  b.EncapsulateTBitmap(&vcl, true);
  b.SetAlpha(1, 1, 7);
  // Resizing the caller's TBitmap is seen at the next width query, and the channel grows with it
  // to 300 x 200.
  vcl.SetSize(300, 200);
  EXPECT_EQ(b.Width(), 300);
  EXPECT_EQ(b.GetAlphaChannel()->Width(), 300);
  EXPECT_EQ(b.GetAlphaChannel()->Height(), 200);
  EXPECT_EQ(b.GetAlpha(1, 1), 7);
  // Points on both sides of the old 4-pixel edge and the far corners all read 255.
  for (int y : {0, 3, 4, 199}) {
    for (int x : {0, 3, 4, 150, 299}) EXPECT_EQ(b.GetAlpha(x, y), 255) << x << "," << y;
  }
}

TEST_F(BitmapStorage, MoveDataToHandsOverEverything) {
  TIEBitmap a(4, 4, ie8p);
  a.SetPaletteColor(3, TIEColorTriple{9, 8, 7});
  a.SetPixel8(1, 1, 3);
  a.SetAlpha(0, 0, 1);
  TIEBitmap b(2, 2, ie24RGB);
  // Format, palette, pixels and alpha go to b and replace its own 2 x 2 image, and a is left empty
  // without alpha.
  a.MoveDataTo(&b);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_FALSE(a.HasAlphaChannel());
  EXPECT_EQ(b.PixelFormat(), ie8p);
  EXPECT_EQ(b.GetPixelAsRGB(1, 1), (TIEColorTriple{9, 8, 7}));
  EXPECT_EQ(b.GetAlpha(0, 0), 1);
  // The emptied bitmap allocates anew.
  EXPECT_TRUE(a.Allocate(4, 4, ie8p));
}

TEST_F(BitmapStorage, FileBufferMapsAndCopies) {
  TIEFileBuffer f, g;
  ASSERT_TRUE(f.AllocateFile("IMG", false, 3000000));
  ASSERT_TRUE(g.AllocateFile("IMG", false, 3000000));
  uint8_t* p = f.Map(iedWrite, 4, 2500000);
  std::memcpy(p, "abcd", 4);
  // FindMapped gives the index of a live mapping, here 0 as the only one, and -1 once it is
  // unmapped.
  EXPECT_EQ(f.FindMapped(p), 0);
  f.Unmap(p);
  EXPECT_EQ(f.FindMapped(p), -1);
  // After the copy, the same Map arguments on g read back the four bytes written into f.
  ASSERT_TRUE(f.CopyTo(&g, 3000000, 0));
  uint8_t* q = g.Map(iedRead, 4, 2500000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(q), 4), "abcd");
  g.UnmapAll();
  EXPECT_EQ(g.MappedCount(), 0);
  IEForcedFailures.File = true;
  // With file creation forced to fail, the new request fails and f no longer reports a file, even
  // though it held one before.
  EXPECT_FALSE(f.AllocateFile("IMG", true, 10));
  EXPECT_FALSE(f.IsAllocated());
}

TEST_F(BitmapStorage, PhysicalMemoryAndDefaultThreshold) {
  const int64_t total = GetPhysicalMemory(false);
  EXPECT_GT(total, 0);
  EXPECT_LE(GetPhysicalMemory(true), total);
  // The default threshold is physical memory divided by 1.3 and truncated, e.g. 13 GiB gives 10
  // GiB.
  EXPECT_EQ(DefaultMinFileSize(), static_cast<int64_t>(static_cast<double>(total) / 1.3));
  // Each new bitmap takes the override as its MinFileSize. Setting -1 puts the default back, and
  // TearDown does not reset this.
  MinFileSizeOverride = 12345;
  EXPECT_EQ(TIEBitmap().MinFileSize, 12345);
  MinFileSizeOverride = -1;
}

TEST_F(BitmapStorage, LargeAwareBlocksAndWorkBitmaps) {
  for (int64_t n : {int64_t{10}, int64_t{2000000}, int64_t{5000000}}) {
    auto* p = static_cast<uint8_t*>(LargeAwareAlloc(n));
    ASSERT_NE(p, nullptr);
    // The byte before each block marks its kind: 0 below 1048576 bytes and 1 from there up, so 10
    // gives 0 while 2000000 and 5000000 give 1.
    EXPECT_EQ(p[-1], n < 1048576 ? 0 : 1);
    // Writing the last byte checks that all n bytes are usable before the block is freed.
    p[n - 1] = 1;
    LargeAwareFree(p);
  }
  EXPECT_EQ(LargeAwareAlloc(-1), nullptr);

  TIEWorkBitmap w(10, 3, 8);
  // 10 pixels of 8 bits are padded to 12-byte rows, and row 0 lies 2 * 12 = 24 bytes above row 2.
  EXPECT_EQ(w.RowLen(), 12);
  auto* row0 = static_cast<uint8_t*>(w.GetScanLine(0));
  EXPECT_EQ(row0 - static_cast<uint8_t*>(w.GetScanLine(2)), 24);  // bottom-up
  row0[3] = 42;
  EXPECT_TRUE(w.Allocate(10, 3, 8));
  EXPECT_EQ(static_cast<uint8_t*>(w.GetScanLine(0))[3], 42);
  w.FreeBits();
  EXPECT_EQ(w.Width(), 0);
}

TEST_F(BitmapStorage, DibBitmaps) {
  TIEDibbitmap dib;
  ASSERT_TRUE(dib.AllocateBits(10, 2, 1));
  // 10 pixels of 1 bit need 2 bytes, padded to a 4-byte row.
  EXPECT_EQ(dib.GetRowLen(), 4);
  EXPECT_EQ(dib.GetPixelFormat(), ie1g);
  EXPECT_FALSE(dib.AllocateBits(0, 5, 24));
  EXPECT_EQ(dib.GetWidth(), 10);  // the old DIB stays
  EXPECT_FALSE(dib.Allocate(3, 3, ie8g));
  EXPECT_EQ(dib.GetPaletteLength(), 0);

  // Drawn on by the canvas, read by the library.
  ASSERT_TRUE(dib.Allocate(4, 3, ie24RGB));
  // RGB(1, 2, 3) drawn by the canvas passes through Assign and CopyFromTIEDibbitmap, and reads
  // back as the blue-first triple (3, 2, 1).
  dib.Canvas()->SetPixels(1, 2, RGB(1, 2, 3));
  TIEDibbitmap copy;
  copy.Assign(&dib);
  TIEBitmap b;
  b.CopyFromTIEDibbitmap(&copy);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixel24(1, 2), (TIEColorTriple{3, 2, 1}));

  TIEDibbitmap mono;
  ASSERT_TRUE(mono.AllocateBits(9, 2, 1));
  // Pixel 8 of a 9-pixel 1-bit row is the first bit of the second byte, and its neighbour 7 stays
  // black.
  mono.Canvas()->SetPixels(8, 1, clWhite);
  TIEBitmap m;
  m.SetLocation(ieTBitmap);
  m.CopyFromTIEDibbitmap(&mono);
  EXPECT_EQ(m.PixelFormat(), ie1g);
  EXPECT_EQ(m.GetPixelAsRGB(8, 1).r, 255);
  EXPECT_EQ(m.GetPixelAsRGB(7, 1).r, 0);
}

TEST_F(BitmapStorage, EveryAllocatorKindGivesAnAlignedBlock) {
  // Row 8 is the last row of this bottom-up image, so it starts the block, and each allocator kind
  // must give it 64-byte alignment.
  for (uint8_t kind : {0, 1, 2}) {
    TIEBitmap b;
    b.SetAllocatorKind(kind);
    ASSERT_TRUE(b.Allocate(33, 9, ie8g)) << int(kind);
    EXPECT_TRUE(b.IsHeldInOneBlock());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.GetScanLine(8)) % 64, 0u) << int(kind);
    b.Fill(3);
    // Pixel 32 is the last one of a 33-byte row, so this shows Fill reaches the row end.
    EXPECT_EQ(b.GetPixel8(32, 0), 3);
  }
}

TEST_F(BitmapStorage, FileHeldImageTakesANewAlignment) {
  pelutest::TempDir dir;
  TempFolderOverride = dir.path().string();
  TIEBitmap b;
  b.MinFileSize = 0;
  ASSERT_TRUE(b.Allocate(7, 3, ie24RGB));
  ASSERT_EQ(b.Location(), ieFile);
  FillPattern(b);
  b.SetAlpha(6, 2, 44);
  // The image stays in its file under the new alignment, and its rows shrink to 7 * 3 = 21 bytes
  // with pixels and alpha kept.
  b.SetBitAlignment(8);
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_EQ(b.GetRowLen(), 21);
  ExpectPattern(b, "file, alignment 8");
  EXPECT_EQ(b.GetAlpha(6, 2), 44);
  // A TBitmap keeps 32-bit rows.
  ASSERT_TRUE(b.SetLocation(ieTBitmap));
  EXPECT_EQ(b.GetRowLen(), 24);
  b.SetBitAlignment(16);
  // A request for 16-bit alignment is raised to 32, and the 21 bytes of pixel data stay padded to
  // 24.
  EXPECT_EQ(b.BitAlignment(), 32);
  ExpectPattern(b, "TBitmap");
}
