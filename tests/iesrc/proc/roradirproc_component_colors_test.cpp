// Colour operations of the processing component: grey with its undo and events, the reductions
// to 1 bit and to a palette's colours, and the bitmap core's conversions that reach them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// A component with an owner (so AutoUndo is on) that records finishes and progress.
class ColorOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    proc_.OnFinishWork = [this](TObject*) { ++finishes_; };
    proc_.OnProgress = [this](TObject*, int32_t per) { progress_.push_back(per); };
  }
  TIEBitmap* Work() { return proc_.IEBitmap(); }
  void ExpectProgressUpTo100() {
    ASSERT_FALSE(progress_.empty());
    for (size_t i = 0; i < progress_.size(); ++i) {
      EXPECT_LE(progress_[i], 100) << i;
      if (i > 0) EXPECT_GE(progress_[i], progress_[i - 1]) << i;
    }
    EXPECT_EQ(progress_.back(), 100);
  }

  TComponent owner_{nullptr};
  TRoradIrProc& proc_ = *new TRoradIrProc(&owner_);
  int finishes_ = 0;
  std::vector<int32_t> progress_;
};

}  // namespace

TEST_F(ColorOpsTest, ConvertToGrayGivesTheLuminance) {
  ASSERT_TRUE(Work()->Allocate(3, 10, ie24RGB));
  Work()->Fill(0xFFFFFF);
  Work()->SetPixel24(1, 0, TIEColorTriple{0, 255, 0});
  Work()->SetPixel24(2, 0, TIEColorTriple{0, 0, 255});
  proc_.ConvertToGray();
  EXPECT_EQ(Work()->PixelFormat(), ie24RGB);
  EXPECT_EQ(Work()->GetPixel24(0, 0), (TIEColorTriple{255, 255, 255}));
  EXPECT_EQ(Work()->GetPixel24(1, 0), (TIEColorTriple{181, 181, 181}));
  EXPECT_EQ(Work()->GetPixel24(2, 0), (TIEColorTriple{53, 53, 53}));  // 21 x 255 div 100
  EXPECT_EQ(proc_.UndoCount(), 1);
  EXPECT_EQ(proc_.GetUndoCaption(0), "ConvertToGray");
  EXPECT_EQ(finishes_, 1);
  // Ten rows: step 100 / 9.5 would pass 100 at the last rows.
  ExpectProgressUpTo100();
  proc_.Undo();
  EXPECT_EQ(Work()->GetPixel24(1, 0), (TIEColorTriple{0, 255, 0}));
}

TEST_F(ColorOpsTest, ConvertToGrayLeavesOtherFormatsButRecordsTheUndo) {
  ASSERT_TRUE(Work()->Allocate(4, 4, ie8g));
  Work()->Fill(77);
  proc_.ConvertToGray();
  EXPECT_EQ(Work()->PixelFormat(), ie8g);
  EXPECT_EQ(Work()->GetPixel8(3, 3), 77);
  EXPECT_EQ(proc_.UndoCount(), 1);
  EXPECT_EQ(finishes_, 1);
}

TEST_F(ColorOpsTest, ConvertToBelowThreeColoursGivesOneBit) {
  // ie8g is converted to ie24RGB first, then dithered.
  ASSERT_TRUE(Work()->Allocate(16, 8, ie8g));
  Work()->Fill(128);
  proc_.ConvertTo(2, 0);
  ASSERT_EQ(Work()->PixelFormat(), ie1g);
  EXPECT_EQ(proc_.GetUndoCaption(0), "ConvertTo 2");
  int32_t set = 0;
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) set += Work()->GetPixelBit(x, y);
  }
  EXPECT_EQ(set, 32);
  // Method 1: the mean colour's threshold.
  auto picture = pelutest::MakeRandomImage(ie24RGB, 9, 7, 4);
  Work()->AssignBitmap(picture.get());
  proc_.ConvertTo(1, 1);
  ASSERT_EQ(Work()->PixelFormat(), ie1g);
  TIEBitmap expected;
  ConvertTo1Bit(picture.get(), &expected, -1, nullptr);
  for (int32_t y = 0; y < 7; ++y) {
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(Work()->GetPixelBit(x, y), expected.GetPixelBit(x, y));
  }
  EXPECT_EQ(finishes_, 2);
}

TEST_F(ColorOpsTest, ConvertToAPaletteOfColours) {
  auto picture = pelutest::MakeRandomImage(ie24RGB, 40, 30, 6);
  Work()->AssignBitmap(picture.get());
  proc_.ConvertTo(16, 0);
  ASSERT_EQ(Work()->PixelFormat(), ie24RGB);
  std::set<uint32_t> colours;
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      const TIEColorTriple c = Work()->GetPixel24(x, y);
      colours.insert(c.b | c.g << 8 | c.r << 16);
    }
  }
  EXPECT_LE(colours.size(), 16u);
  EXPECT_GE(colours.size(), 8u);
  ExpectProgressUpTo100();
  // Above 1024 the pixels stay; the undo entry and the events still come.
  Work()->AssignBitmap(picture.get());
  proc_.ConvertTo(2000, 0);
  EXPECT_EQ(pelutest::PixelBytes(*Work()), pelutest::PixelBytes(*picture));
  EXPECT_EQ(proc_.GetUndoCaption(0), "ConvertTo 2000");
}

TEST_F(ColorOpsTest, ConvertToPaletteWritesNoMoreEntriesThanAskedFor) {
  auto picture = pelutest::MakeRandomImage(ie24RGB, 8, 8, 2);
  const TIEColorTriple sentinel{7, 7, 7};
  // Count 1: black only.
  Work()->AssignBitmap(picture.get());
  TIEColorTriple palette[3] = {sentinel, sentinel, sentinel};
  proc_.ConvertToPalette(1, palette, 0);
  EXPECT_EQ(Work()->PixelFormat(), ie1g);
  EXPECT_EQ(palette[0], (TIEColorTriple{0, 0, 0}));
  EXPECT_EQ(palette[1], sentinel);
  EXPECT_EQ(proc_.GetUndoCaption(0), "ConvertToPalette");
  // Count 2: black and white.
  Work()->AssignBitmap(picture.get());
  proc_.ConvertToPalette(2, palette, 1);
  EXPECT_EQ(palette[1], (TIEColorTriple{255, 255, 255}));
  EXPECT_EQ(palette[2], sentinel);
  // Count 0: nothing at all.
  const int32_t undos = proc_.UndoCount(), finishes = finishes_;
  proc_.ConvertToPalette(0, palette, 0);
  EXPECT_EQ(proc_.UndoCount(), undos);
  EXPECT_EQ(finishes_, finishes);
  // 3..1024: the quantizer's palette, and every pixel one of its colours.
  Work()->AssignBitmap(picture.get());
  std::vector<TIEColorTriple> many(300, sentinel);
  proc_.ConvertToPalette(300, many.data(), 0);
  EXPECT_EQ(many[299], sentinel);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(Work()->GetPixel24(x, y), picture->GetPixel24(x, y));
  }
  EXPECT_EQ(many[0], picture->GetPixel24(0, 0));
}

TEST(BitmapCoreSeams, ColoursReachPalettesThroughTheQuantizer) {
  auto picture = pelutest::MakeRandomImage(ie24RGB, 30, 20, 12);
  TIEBitmap b;
  b.Assign(picture.get());
  b.PaletteUsed = 16;
  ASSERT_TRUE(b.SetPixelFormat(ie8p));
  TIEColorTriple palette[16];
  TIEQuantizer q(picture.get(), palette, 16, 16);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(b.GetPaletteColor(i), palette[i]) << i;
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(b.GetPixel8(x, y), q.RGBToIndex(picture->GetPixel24(x, y)));
  }
}

TEST(BitmapCoreSeams, DitherMethodOneThresholdsAtTheMeanColour) {
  // Row means 1.5 and 0.5 truncate to 1 and 0, so the mean is 0 and every pixel is white; the
  // mean of all pixels would be 1 and leave the 0 black.
  TIEBitmap b(2, 2, ie24RGB);
  const uint8_t levels[2][2] = {{1, 2}, {0, 1}};
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 2; ++x) b.SetPixel24(x, y, TIEColorTriple{levels[y][x], levels[y][x], levels[y][x]});
  }
  TIEBitmap expected;
  ConvertTo1Bit(&b, &expected, -1, nullptr);
  b.SetDefaultDitherMethod(1);
  ASSERT_TRUE(b.SetPixelFormat(ie1g));
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(b.GetPixelBit(x, y), expected.GetPixelBit(x, y)) << x << ", " << y;
  }
  EXPECT_TRUE(b.GetPixelBit(0, 1));
}
