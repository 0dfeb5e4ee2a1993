// The PSD reader's claims against the bytes that follow them: pictures that the data cannot hold
// are refused before anything is allocated, with a message giving the numbers; sizes at the ends
// of their range do not overflow; the depths and tagged blocks of the header and layer section.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PsdTools.h"
#include "iesrc/codecs/iepsd.h"

namespace {

using psdtest::Read;
using psdtest::TAlphaWord;
using psdtest::TRun;
using psdtest::TLayout;

void Put32(std::vector<uint8_t>& file, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) file[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// Where the merged image's compression word is: after the header and three sections.
size_t MergedAt(const std::vector<uint8_t>& file) {
  size_t p = 26;
  for (int i = 0; i < 3; ++i)
    p += 4 + ((size_t{file[p]} << 24) | (size_t{file[p + 1]} << 16) | (size_t{file[p + 2]} << 8) | file[p + 3]);
  return p;
}

TEST(PSDClaims, PicturesTheBytesCannotHoldAreRefusedWithTheirNumbers) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string message;
  };
  std::vector<Case> cases;
  {
    // Raw rows must all be there.
    auto file = psdtest::BuildPSD(TLayout{3, 8, 3, 100, 50, 0, TAlphaWord::None, {}, {}, {}});
    file.resize(file.size() - 7500);
    cases.push_back({"raw rows missing", file, "PSD header claims 100 x 50 pixels from 7500 bytes"});
  }
  {
    // PackBits gives at most 128 bytes for 2: 10000 x 10000 x 3 needs 4.8 MB at least. The
    // colour mode data lets the file pass the first look at its rows.
    TLayout s{3, 8, 3, 4, 2, 1, TAlphaWord::None, std::vector<uint8_t>(10000), {}, {}};
    auto file = psdtest::BuildPSD(s);
    Put32(file, 14, 10000);
    Put32(file, 18, 10000);
    const size_t left = file.size() - MergedAt(file) - 2;
    cases.push_back({"PackBits beyond its best ratio", file,
                     "PSD header claims 10000 x 10000 pixels from " + std::to_string(left) + " bytes"});
  }
  {
    // Row counts that add up to more than the file holds.
    auto file = psdtest::BuildPSD(TLayout{1, 8, 1, 300, 4, 1, TAlphaWord::None, {}, {}, {}});
    const size_t at = MergedAt(file) + 2;
    file[at] = 0xff;
    file[at + 1] = 0xff;
    size_t sum = 0;
    for (int r = 0; r < 4; ++r) sum += (file[at + 2 * r] << 8) | file[at + 2 * r + 1];
    cases.push_back({"row counts past the data", file,
                     "PSD image data cut short: its rows take " + std::to_string(sum) + " bytes, " +
                         std::to_string(file.size() - at - 8) + " are left"});
  }
  {
    auto file = psdtest::BuildPSD(TLayout{3, 16, 3, 4, 2, 0, TAlphaWord::None, {}, {}, {}});
    file[23] = 12;
    cases.push_back({"12-bit samples", file, "PSD colour mode 3 with 12-bit samples is not decoded"});
  }
  {
    auto file = psdtest::BuildPSD(TLayout{7, 8, 1, 16, 2, 0, TAlphaWord::None, {}, {}, {}});
    file[23] = 1;
    cases.push_back({"multichannel at 1 bit", file, "PSD colour mode 7 with 1-bit samples is not decoded"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRun run;
    TIEBitmap b;
    Read(c.file, b, run);
    EXPECT_TRUE(run.aborting);
    EXPECT_EQ(run.error, c.message);
    EXPECT_TRUE(b.IsEmpty());
  }
}

// With the pixel limit off only the bytes bound a claim; rows of 2^32 - 1 columns of 24 float
// channels are far past any 64-bit product of their sizes.
TEST(PSDClaims, SizesAtTheEndsOfTheirRangeAreRefusedWithoutOverflow) {
  const int64_t limit = IEMaxPixelCount;
  IEMaxPixelCount = 0;
  for (int32_t compression : {0, 1}) {
    SCOPED_TRACE(compression);
    auto file = psdtest::BuildPSD(TLayout{3, 32, 24, 1, 1, compression, TAlphaWord::None, {}, {}, {}});
    Put32(file, 18, 0xffffffffu);
    TRun run;
    TIEBitmap b;
    Read(file, b, run);
    EXPECT_TRUE(run.aborting);
    EXPECT_EQ(run.error, "PSD header claims 4294967295 x 1 pixels from " +
                             std::to_string(file.size() - MergedAt(file) - 2) + " bytes");
  }
  IEMaxPixelCount = limit;
}

TEST(PSDClaims, TheProbeTakesDepthsOneToSixteenAndThirtyTwo) {
  for (int32_t depth : {0, 1, 8, 16, 17, 24, 31, 32, 33, 64}) {
    auto file = psdtest::BuildPSD(TLayout{3, 8, 3, 2, 2, 0, TAlphaWord::None, {}, {}, {}});
    file[22] = 0;
    file[23] = static_cast<uint8_t>(depth);
    TMemoryStream s;
    s.Write(file.data(), static_cast<int64_t>(file.size()));
    s.SetPosition(0);
    EXPECT_EQ(IsPSDStream(&s), (depth >= 1 && depth <= 16) || depth == 32) << depth;
    EXPECT_EQ(s.Position(), 0);
  }
}

// A layer one pixel wide with raw rows holds fewer bytes than PackBits' smallest rows: it is
// read, not taken for a claim its bytes cannot hold.
TEST(PSDClaims, ANarrowLayerWithRawRowsIsRead) {
  std::vector<uint8_t> info;
  psdtest::PutBE(info, 1, 2);
  psdtest::PutBE(info, 0, 8);
  psdtest::PutBE(info, 5, 4);  // bottom
  psdtest::PutBE(info, 1, 4);  // right
  psdtest::PutBE(info, 1, 2);
  psdtest::PutBE(info, 0, 2);
  psdtest::PutBE(info, 2 + 5, 4);
  for (char ch : std::string("8BIMnorm")) info.push_back(static_cast<uint8_t>(ch));
  info.insert(info.end(), {255, 0, 0, 0});
  psdtest::PutBE(info, 12, 4);
  psdtest::PutBE(info, 0, 8);
  info.insert(info.end(), {2, 'L', '0', 0});
  info.insert(info.end(), {0, 0, 10, 20, 30, 40, 50});
  const auto file = psdtest::BuildPSD(TLayout{1, 8, 1, 1, 5, 0, TAlphaWord::None, {}, info, {}});
  TRun run;
  TIEBitmap b;
  TIEPSDLayerList layers;
  Read(file, b, run, true, true, &layers);
  ASSERT_FALSE(run.aborting) << run.error;
  ASSERT_EQ(layers.size(), 1u);
  ASSERT_EQ(layers[0]->Bitmap->Width(), 1);
  ASSERT_EQ(layers[0]->Bitmap->Height(), 5);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(layers[0]->Bitmap->GetPixel8(0, y), 10 * (y + 1));
}

// Layers whose sides do not fit 32 bits are left out, empty ones too; the others are read.
TEST(PSDClaims, LayersWiderThan32BitsAreLeftOut) {
  const auto layer = [](int32_t top, int32_t left, int32_t bottom, int32_t right, uint32_t channelLength) {
    std::vector<uint8_t> r;
    for (int32_t v : {top, left, bottom, right}) psdtest::PutBE(r, static_cast<uint32_t>(v), 4);
    psdtest::PutBE(r, 1, 2);
    psdtest::PutBE(r, 0, 2);
    psdtest::PutBE(r, channelLength, 4);
    for (char ch : std::string("8BIMnorm")) r.push_back(static_cast<uint8_t>(ch));
    r.insert(r.end(), {255, 0, 0, 0});
    psdtest::PutBE(r, 12, 4);
    psdtest::PutBE(r, 0, 8);
    r.insert(r.end(), {2, 'L', '0', 0});
    return r;
  };
  std::vector<uint8_t> info;
  psdtest::PutBE(info, 3, 2);
  for (const auto& r : {layer(0, INT32_MIN, 0, 5, 2), layer(INT32_MIN, 0, INT32_MAX, 2, 2), layer(0, 0, 2, 2, 6)})
    info.insert(info.end(), r.begin(), r.end());
  // The channels: the compression word alone, twice, then two raw rows of two bytes.
  info.insert(info.end(), {0, 0, 0, 0, 0, 0, 1, 2, 3, 4});
  TRun run;
  TIEBitmap b;
  TIEPSDLayerList layers;
  Read(psdtest::BuildPSD(TLayout{1, 8, 1, 2, 2, 0, TAlphaWord::None, {}, info, {}}), b, run, true, true, &layers);
  ASSERT_FALSE(run.aborting) << run.error;
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0]->Bitmap->Width(), 2);
  EXPECT_EQ(layers[0]->Bitmap->GetPixel8(1, 1), 4);
}

// Tagged blocks whose lengths pass the section end the walk; the merged image is read all the
// same, without a transparency the block did not get to give. Blocks padded past their length
// are stepped over.
TEST(PSDClaims, TaggedBlocksPastTheirSectionEndTheWalk) {
  // The block follows the section's length, the empty layer info and global mask and "8BIMMtrn".
  const size_t lengthAt = 26 + 4 + 4 + 4 + 8 + 8;
  // What follows the block: the user mask's block of 12 + 14 bytes and its padding.
  for (uint32_t length : {0xfffffff0u, 0x7fffffffu, 1000u, 29u}) {
    SCOPED_TRACE(length);
    auto file = psdtest::BuildPSD(TLayout{3, 8, 5, 4, 2, 0, TAlphaWord::Mtrn, {}, {}, {}});
    Put32(file, lengthAt, length);
    TRun run;
    TIEBitmap b;
    Read(file, b, run);
    ASSERT_FALSE(run.aborting) << run.error;
    EXPECT_EQ(b.Width(), 4);
    EXPECT_FALSE(b.HasAlphaChannel());
  }
  for (size_t before : {0, 1, 2, 3, 15}) {
    SCOPED_TRACE(before);
    TLayout s{3, 8, 5, 4, 2, 0, TAlphaWord::Mtrn, {}, {}, {}};
    if (before > 0) s.blocksBefore.push_back({"LMsk", std::vector<uint8_t>(before, 7)});
    TRun run;
    TIEBitmap b;
    Read(psdtest::BuildPSD(s), b, run);
    ASSERT_FALSE(run.aborting) << run.error;
    EXPECT_TRUE(b.HasAlphaChannel());
  }
}

}  // namespace
