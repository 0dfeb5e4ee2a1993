// Operations of the processing component on the whole canvas: clear, canvas resize, crop, the
// transparent border, and resampling with its size rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// A component with an owner (so AutoUndo is on) that counts finishes.
class OpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    proc_.OnFinishWork = [this](TObject*) { ++finishes_; };
    proc_.OnProgress = [this](TObject*, int32_t per) { progress_.push_back(per); };
  }
  TIEBitmap* Work() { return proc_.IEBitmap(); }

  TComponent owner_{nullptr};
  TRoradIrProc& proc_ = *new TRoradIrProc(&owner_);
  int finishes_ = 0;
  std::vector<int32_t> progress_;
};

}  // namespace

TEST_F(OpsTest, ResizeAndCropToTheWholeImageDoNothing) {
  auto picture = pelutest::MakeRandomImage(ie24RGB, 6, 4);
  Work()->AssignBitmap(picture.get());
  const auto before = pelutest::PixelBytes(*Work());
  proc_.ImageResize(6, 4);
  proc_.ImageResize(0, 9);
  proc_.Crop(0, 0, 5, 3);
  proc_.Crop(3, 2, 1, 2);  // inverted: nothing to keep
  EXPECT_EQ(proc_.UndoCount(), 0);
  EXPECT_EQ(finishes_, 0);
  EXPECT_EQ(pelutest::PixelBytes(*Work()), before);
}

TEST_F(OpsTest, ImageResizeKeepsPixelsWhereAlignedAndFillsTheRest) {
  ASSERT_TRUE(Work()->Allocate(2, 2, ie24RGB));
  Work()->Fill(0x010203);
  proc_.SetBackground(0x00FF00);
  proc_.ImageResize(4, 3, 2, 1, 0);
  EXPECT_EQ(proc_.UndoCount(), 1);
  EXPECT_EQ(proc_.GetUndoCaption(0), "ImageResize 4,3");
  EXPECT_EQ(finishes_, 1);
  ASSERT_EQ(Work()->Width(), 4);
  ASSERT_EQ(Work()->Height(), 3);
  // Right-aligned, vertically centred (offset (3 - 2) div 2 = 0).
  EXPECT_EQ(Work()->GetPixel24(2, 0), (TIEColorTriple{0x01, 0x02, 0x03}));
  EXPECT_EQ(Work()->GetPixel24(3, 1), (TIEColorTriple{0x01, 0x02, 0x03}));
  EXPECT_EQ(Work()->GetPixel24(0, 0), (TIEColorTriple{0, 0xFF, 0}));
  EXPECT_EQ(Work()->GetPixel24(3, 2), (TIEColorTriple{0, 0xFF, 0}));
  // A fill alpha below 255 creates the alpha channel: old pixels opaque, new ones clear.
  ASSERT_TRUE(Work()->HasAlphaChannel());
  EXPECT_EQ(Work()->GetAlpha(3, 0), 255);
  EXPECT_EQ(Work()->GetAlpha(0, 0), 0);

  // A 1 x 1 image is cleared to the background first; no undo below 2 x 2.
  ASSERT_TRUE(Work()->Allocate(1, 1, ie24RGB));
  Work()->Fill(0x0000FF);
  proc_.ImageResize(2, 2);
  EXPECT_EQ(proc_.UndoCount(), 1);
  EXPECT_EQ(Work()->GetPixel24(0, 0), (TIEColorTriple{0, 0xFF, 0}));
  EXPECT_FALSE(Work()->HasAlphaChannel());
}

TEST_F(OpsTest, CropKeepsTheRectangleAndItsAlpha) {
  auto picture = pelutest::MakeRandomImage(ie24RGB, 7, 6, 5);
  Work()->AssignBitmap(picture.get());
  TIEBitmap* alpha = Work()->GetAlphaChannel();
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 7; ++x) alpha->SetPixel8(x, y, static_cast<uint8_t>(10 * x + y));
  }
  proc_.CropToRect(Rect(2, 1, 5, 3));
  EXPECT_EQ(proc_.GetUndoCaption(0), "Crop");
  ASSERT_EQ(Work()->Width(), 4);
  ASSERT_EQ(Work()->Height(), 3);
  ASSERT_EQ(Work()->GetAlphaChannel()->Width(), 4);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(Work()->GetPixel24(x, y), picture->GetPixel24(x + 2, y + 1));
      EXPECT_EQ(Work()->GetAlpha(x, y), 10 * (x + 2) + y + 1);
    }
  }
  // An ie8p picture keeps its palette.
  auto indexed = pelutest::MakeRandomImage(ie8p, 5, 5, 9);
  Work()->AssignBitmap(indexed.get());
  proc_.Crop(1, 1, 2, 3);
  EXPECT_EQ(Work()->PixelFormat(), ie8p);
  EXPECT_EQ(Work()->GetPaletteColor(200), indexed->GetPaletteColor(200));
  EXPECT_EQ(Work()->GetPixel8(1, 2), indexed->GetPixel8(2, 3));
}

TEST_F(OpsTest, OpaqueBoundsAndTheTransparentBorder) {
  ASSERT_TRUE(Work()->Allocate(8, 6, ie24RGB));
  EXPECT_EQ(OpaqueBounds(Work()), Rect(0, 0, 7, 5));
  TIEBitmap* alpha = Work()->GetAlphaChannel();
  alpha->Fill(0);
  EXPECT_EQ(OpaqueBounds(Work()), Rect(8, 6, -1, -1));

  // Every pixel transparent: nothing to keep, nothing happens.
  proc_.CropTransparentBorder();
  EXPECT_EQ(Work()->Width(), 8);
  EXPECT_EQ(Work()->Height(), 6);
  EXPECT_EQ(finishes_, 0);

  alpha->SetPixel8(2, 4, 1);
  alpha->SetPixel8(6, 1, 200);
  EXPECT_EQ(OpaqueBounds(Work()), Rect(2, 1, 6, 4));
  proc_.CropTransparentBorder();
  EXPECT_EQ(Work()->Width(), 5);
  EXPECT_EQ(Work()->Height(), 4);
  EXPECT_EQ(Work()->GetAlpha(4, 0), 200);
  EXPECT_EQ(proc_.UndoCount(), 0);  // no undo even with AutoUndo on
  EXPECT_TRUE(proc_.AutoUndo);
}

TEST_F(OpsTest, ResampleToSizeRules) {
  struct Case {
    int32_t w, h;
    int32_t expectW, expectH;  // 0: nothing written
  };
  const Case cases[] = {
      {-1, 100, 200, 100}, {-1, 0, 400, 200},  // the width follows the height as resolved
      {-1, -100, 0, 0},    {-50, 0, 50, 200}, {0, 0, 400, 200},
      {30, -1, 30, 15},    {-1, -1, 0, 0},     {-3, -7, 0, 0},    {0, 1, 400, 1},
  };
  ASSERT_TRUE(Work()->Allocate(400, 200, ie8g));
  for (const Case& c : cases) {
    TIEBitmap destination;
    finishes_ = 0;
    proc_.ResampleTo(&destination, c.w, c.h, rfNone);
    EXPECT_EQ(destination.Width(), c.expectW) << c.w << "," << c.h;
    EXPECT_EQ(destination.Height(), c.expectH) << c.w << "," << c.h;
    EXPECT_EQ(finishes_, c.expectW ? 1 : 0) << c.w << "," << c.h;
  }
  ASSERT_TRUE(Work()->Allocate(50000, 1, ie1g));
  TIEBitmap wide;
  proc_.ResampleTo(&wide, 100000, -1, rfNone);
  EXPECT_EQ(wide.Width(), 100000);
  EXPECT_EQ(wide.Height(), 2);
}

TEST_F(OpsTest, ResampleEqualsResamplingDirectlyAndFinishesTwice) {
  auto picture = pelutest::MakeRandomImage(ie24RGB, 9, 7, 11);
  picture->GetAlphaChannel()->Fill(128);
  Work()->AssignBitmap(picture.get());
  TIEBitmap expected;
  ASSERT_TRUE(expected.Allocate(20, 5, ie24RGB));
  ResampleBitmap(picture.get(), &expected, rfLanczos3, nullptr);

  proc_.Resample(20, 5, rfLanczos3);
  EXPECT_EQ(proc_.GetUndoCaption(0), "Resample 20,5");
  EXPECT_EQ(finishes_, 2);
  EXPECT_EQ(progress_.back(), 100);
  EXPECT_EQ(pelutest::PixelBytes(*Work()), pelutest::PixelBytes(expected));
  ASSERT_TRUE(Work()->HasAlphaChannel());
  EXPECT_EQ(Work()->GetAlpha(10, 2), 128);

  // Sizes that give no picture leave the image as it was.
  proc_.Resample(-1, -1, rfLanczos3);
  EXPECT_EQ(Work()->Width(), 20);
  EXPECT_EQ(Work()->Height(), 5);
}
