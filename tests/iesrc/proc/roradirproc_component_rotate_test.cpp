// The processing component's Rotate: which engine turns the image and its alpha channel for each
// antialias flag, mode, pixel format and angle; the undo entry, progress and finish; and a turn
// that cannot be had leaving everything as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "iesrc/proc/roradirproc.h"

namespace {

using pelutest::MakeRandomImage;

// The used bytes of every row of the image, or of its alpha channel.
std::vector<uint8_t> Bytes(TIEBitmap* b) {
  // Only the used bytes of each row are collected, so row padding, which may differ between two
  // bitmaps of the same size, never affects a comparison.
  std::vector<uint8_t> all;
  // The used byte count rounds the row's bits up to whole bytes: 13 pixels at 1 bit give (13 + 7)
  // / 8 = 2 bytes, and at 24 bits they give 39.
  const size_t used = (static_cast<size_t>(b->Width()) * IEBitsPerPixel[b->GetPixelFormat()] + 7) / 8;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
    all.insert(all.end(), row, row + used);
  }
  b->UnmapRows();
  return all;
}

class RotateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    proc_.OnFinishWork = [this](TObject*) { ++finishes_; };
    proc_.OnProgress = [this](TObject*, int32_t per) { progress_.push_back(per); };
  }
  // Resetting the forced failures after every test keeps a test that sets them from making later
  // tests fail.
  void TearDown() override { IEForcedFailures = TIEForcedFailures{}; }

  // A picture of the format with an opaque alpha channel as the work bitmap.
  void Load(TIEPixelFormat format, int32_t w = 13, int32_t h = 9) {
    // The fixed seed 21 makes every Load of one format and size give the same picture.
    auto picture = MakeRandomImage(format, w, h, 21);
    Work()->AssignBitmap(picture.get());
    // An opaque alpha is needed for the corner checks: the engines turn the alpha with background
    // 0, so canvas corners the picture does not cover become transparent.
    Work()->GetAlphaChannel()->Fill(255);
  }
  TIEBitmap* Work() { return proc_.IEBitmap(); }

  TComponent owner_{nullptr};
  TRoradIrProc& proc_ = *new TRoradIrProc(&owner_);
  int finishes_ = 0;
  std::vector<int32_t> progress_;
};

}  // namespace

TEST_F(RotateTest, EachCaseTakesTheEngineItNames) {
  constexpr TColor kBackground = 0x336699;
  // Every combination of format, antialias flag, mode and angle is rotated once by the component
  // and once by the engine the branch below picks, and the bytes of image and alpha are compared.
  for (TIEPixelFormat format : {ie24RGB, ie1g, ie8g, ie32RGB}) {
    for (uint8_t antialias : {0, 1, 2}) {
      for (int32_t mode : {0, 1, 2, 3}) {
        // The angles mix values on and off multiples of 90, including one above 360 and one
        // negative.
        for (double angle : {30.0, 90.0, 450.0, -90.5}) {
          SCOPED_TRACE("format " + std::to_string(format) + " antialias " + std::to_string(antialias) + " mode " +
                       std::to_string(mode) + " angle " + std::to_string(angle));
          Load(format);
          TIEBitmap image, alpha;
          // The copies are taken before Rotate, so the reference engines start from the same
          // pixels as the component.
          image.AssignImage(Work());
          alpha.AssignImage(Work()->GetAlphaChannel());
          proc_.Rotate(angle, antialias, mode, kBackground);

          // Nearest-neighbour applies when antialias is not 1 or the format is neither ie24RGB nor
          // ie1g. Interpolation needs ie24RGB, a nonzero mode and an angle off the quarter turns.
          // Shear covers the rest; for example, ie1g with antialias 1, mode 2 and 30 degrees
          // shears.
          if (antialias != 1 || (format != ie24RGB && format != ie1g)) {
            RotateNearest(&image, kBackground, nullptr, angle);
            RotateNearest(&alpha, 0, nullptr, angle);
          } else if (mode != 0 && !IsMultipleOf90(angle) && format == ie24RGB) {
            // Modes above 2 sample bilinearly.
            RotateInterpolated(&image, kBackground, mode == 2 ? 2 : 1, nullptr, angle);
            // The alpha is interpolated with the same mode mapping as the image and background 0.
            RotateGray8Interpolated(&alpha, 0, mode == 2 ? 2 : 1, angle);
          } else {
            // On the shear branch, an ie1g picture's alpha is turned nearest-neighbour while an
            // ie24RGB picture's alpha is sheared.
            RotateByShear(&image, true, nullptr, ColorToTriple(kBackground), angle);
            if (format == ie1g) {
              RotateGray8Nearest(&alpha, 0, angle);
            } else {
              RotateGray8ByShear(&alpha, true, 0, nullptr, angle);
            }
          }
          // The component keeps the pixel format and takes the size the reference engine produced.
          ASSERT_EQ(Work()->PixelFormat(), format);
          ASSERT_EQ(Work()->Width(), image.Width());
          ASSERT_EQ(Work()->Height(), image.Height());
          EXPECT_EQ(Bytes(Work()), Bytes(&image));
          TIEBitmap* turned = Work()->GetAlphaChannel();
          ASSERT_EQ(turned->Width(), Work()->Width());
          ASSERT_EQ(turned->Height(), Work()->Height());
          EXPECT_EQ(Bytes(turned), Bytes(&alpha));
          // The centre of the turned canvas always comes from the opaque picture, so its alpha
          // stays 255.
          EXPECT_EQ(turned->GetPixel8(turned->Width() / 2, turned->Height() / 2), 255);
          // At 30 degrees the corners of the enlarged canvas lie outside the turned picture and
          // get the alpha fill 0.
          if (angle == 30) {
            EXPECT_EQ(turned->GetPixel8(0, 0), 0);
            EXPECT_EQ(turned->GetPixel8(turned->Width() - 1, turned->Height() - 1), 0);
          }
        }
      }
    }
  }
}

TEST_F(RotateTest, QuarterTurnsTakeTheExactTurns) {
  // At 90 degrees with antialiasing every mode is the counter-clockwise quarter turn.
  for (int32_t mode : {0, 1, 2}) {
    Load(ie24RGB, 7, 4);
    TIEBitmap expected;
    ASSERT_TRUE(RotateQuarterCounterClockwise(Work(), &expected));
    // Each mode is checked against the exact quarter turn computed above.
    proc_.Rotate(90, 1, mode, -1);
    EXPECT_EQ(Bytes(Work()), Bytes(&expected));
  }
}

TEST_F(RotateTest, UndoCaptionProgressAndOneFinish) {
  Load(ie24RGB, 40, 30);
  // A transparent corner block gives the alpha something for the undo check to restore.
  Work()->GetAlphaChannel()->FillRect(0, 0, 9, 9, 0);
  const auto image = Bytes(Work()), alpha = Bytes(Work()->GetAlphaChannel());
  TIEBitmap direct;
  direct.AssignImage(Work());
  std::vector<int32_t> expected;
  TIEProgressRec record;
  // The expected progress is the engine's own sequence followed by a final 100 from the component.
  record.ProgressProc = [&](TObject*, int32_t per) { expected.push_back(per); };
  RotateInterpolated(&direct, 0xFFFFFF, 1, &record, 30);
  expected.push_back(100);

  // The direct rotation used 0xFFFFFF, so the bytes can only match if Rotate with colour -1 takes
  // this background.
  proc_.SetBackground(0xFFFFFF);
  proc_.Rotate(30, 1, 1, -1);
  EXPECT_EQ(Bytes(Work()), Bytes(&direct));
  EXPECT_EQ(progress_, expected);
  EXPECT_EQ(finishes_, 1);
  ASSERT_EQ(proc_.UndoCount(), 1);
  EXPECT_EQ(proc_.GetUndoCaption(0), "Rotate 30");

  // Undo must bring back both the image bytes and the partly transparent alpha.
  proc_.Undo();
  EXPECT_EQ(Bytes(Work()), image);
  ASSERT_TRUE(Work()->HasAlphaChannel());
  EXPECT_EQ(Bytes(Work()->GetAlphaChannel()), alpha);
  proc_.Rotate(-22.5, 1, 0, -1);
  // GetUndoCaption counts from the oldest entry, so the newest is at UndoCount() - 1.
  EXPECT_EQ(proc_.GetUndoCaption(proc_.UndoCount() - 1), "Rotate -22.5");

  // Angle 0 does nothing at all.
  const int finishes = finishes_;
  proc_.Rotate(0, 1, 1, -1);
  EXPECT_EQ(finishes_, finishes);
}

TEST_F(RotateTest, ATurnThatCannotBeHadChangesNothing) {
  // The four pairs cover nearest-neighbour and antialias 1 with modes 0 to 2, at 45 degrees, which
  // is off the quarter turns.
  for (const auto& [antialias, mode] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}, std::pair{1, 2}}) {
    SCOPED_TRACE(std::to_string(antialias) + " " + std::to_string(mode));
    Load(ie24RGB, 30, 20);
    Work()->GetAlphaChannel()->FillRect(0, 0, 4, 4, 0);
    const auto image = Bytes(Work()), alpha = Bytes(Work()->GetAlphaChannel());
    const int undo = proc_.UndoCount(), finishes = finishes_;
    // All three forced failures are set so that no engine can get storage for its result.
    IEForcedFailures.MemoryBlock = IEForcedFailures.Fragments = IEForcedFailures.File = true;
    proc_.Rotate(45, static_cast<uint8_t>(antialias), mode, -1);
    // The failures are reset at once, so that the checks below can allocate.
    IEForcedFailures = TIEForcedFailures{};
    EXPECT_EQ(Bytes(Work()), image);
    EXPECT_EQ(Bytes(Work()->GetAlphaChannel()), alpha);
    EXPECT_EQ(proc_.UndoCount(), undo);
    EXPECT_EQ(finishes_, finishes);
  }
}
