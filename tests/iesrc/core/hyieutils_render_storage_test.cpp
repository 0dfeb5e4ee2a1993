// Rendering gives the same bytes wherever the rows of source and destination live: in one
// block, in fragments, in a temporary file or in a TBitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"

namespace {

using pelutest::PixelBytes;
using pelutest::Storage;
using pelutest::StoredCopy;

class RenderStorage : public ::testing::Test {
 protected:
  // Resets forced failures and the temp-folder override, so state set by one test does not reach
  // later ones, even when a test fails midway.
  void TearDown() override {
    IEForcedFailures = TIEForcedFailures{};
    TempFolderOverride.clear();
  }
};

// A fixed seed makes each canvas repeatable, so every storage copy starts from the same pixels.
std::unique_ptr<TIEBitmap> Canvas(int32_t w, int32_t h, uint32_t seed) {
  return pelutest::MakeRandomImage(ie24RGB, w, h, seed);
}

// Where the rows live changes nothing: sources and destinations in one block, in fragments, in a
// file or in a TBitmap give the bytes of the one-block pair.
TEST_F(RenderStorage, EveryPairGivesTheBytesOfTheOneBlockPair) {
  pelutest::TempDir dir;
  // Points temporary files at this test's own directory.
  TempFolderOverride = dir.path().string();
  struct Draw {
    const char* name;
    int32_t dx, dy, dw, dh, sx, sy, sw, sh;
    bool alpha, repeat;
    int32_t transparency, operation;
    const TRect* clip;
  };
  static const TRect clip = Rect(3, 2, 40, 25);
  // The draws cover a shifted 1:1 copy, an enlargement whose destination starts left of and above
  // the canvas, a reduction blended by alpha and transparency 150, and a clipped draw with
  // operation 11.
  const Draw draws[] = {
      {"1:1", 2, 3, 30, 20, 1, 1, 30, 20, false, false, 255, 0, nullptr},
      {"enlarged with repeats", -4, -3, 60, 45, 0, 0, 30, 20, false, true, 255, 0, nullptr},
      {"reduced, blended by alpha and transparency", 1, 1, 20, 12, 2, 2, 33, 22, true, false, 150, 0, nullptr},
      {"clipped with an operation", 0, 0, 45, 30, 0, 0, 35, 25, true, true, 255, 11, &clip},
  };
  for (TIEPixelFormat format : {ie24RGB, ie1g, ie8g, ie32RGB, ieRGB48}) {
    auto model = pelutest::MakeRandomImage(format, 35, 25, 16);
    std::mt19937 random(17);
    // A random alpha channel, marked as not full, makes the alpha draws blend pixel by pixel.
    pelutest::FillRandomRows(*model->GetAlphaChannel(), random);
    model->GetAlphaChannel()->SetFull(false);
    auto canvas = Canvas(48, 33, 18);
    for (const Draw& d : draws) {
      std::vector<uint8_t> reference;
      // The first pair (one block to one block) sets the reference. Every later pair must match it
      // byte for byte.
      for (Storage from : {Storage::Block, Storage::Fragments, Storage::File}) {
        for (Storage to : {Storage::Block, Storage::Fragments, Storage::File, Storage::VclBitmap}) {
          SCOPED_TRACE(std::string(d.name) + " format " + std::to_string(format) + " from " +
                       std::to_string(static_cast<int>(from)) + " to " + std::to_string(static_cast<int>(to)));
          auto source = StoredCopy(*model, from);
          auto dest = StoredCopy(*canvas, to);
          source->RenderToTIEBitmapEx(dest.get(), nullptr, nullptr, nullptr, d.clip, d.dx, d.dy, d.dw, d.dh, d.sx,
                                      d.sy, d.sw, d.sh, d.alpha, d.repeat, d.transparency, rfNone, true, d.operation);
          const std::vector<uint8_t> bytes = PixelBytes(*dest);
          if (reference.empty()) {
            reference = bytes;
            // Checks that the draw changed the canvas, so matching references cannot pass by all
            // doing nothing.
            EXPECT_NE(bytes, PixelBytes(*canvas));
          } else {
            ASSERT_EQ(bytes, reference);
          }
        }
      }
      // The TBitmap forms wrap the caller's TBitmap.
      TBitmap vcl(48, 33, pf24bit);
      // Copies each 24-bit row (48 × 3 bytes) so the TBitmap starts from the same pixels as the
      // other destinations.
      for (int32_t y = 0; y < 33; ++y) std::memcpy(vcl.ScanLine(y), canvas->GetScanLine(y), 48 * 3);
      model->RenderToTBitmapEx(&vcl, nullptr, nullptr, nullptr, d.clip, d.dx, d.dy, d.dw, d.dh, d.sx, d.sy, d.sw,
                               d.sh, d.alpha, d.repeat, d.transparency, rfNone, true, d.operation);
      std::vector<uint8_t> vclBytes;
      for (int32_t y = 0; y < 33; ++y) vclBytes.insert(vclBytes.end(), vcl.ScanLine(y), vcl.ScanLine(y) + 48 * 3);
      EXPECT_EQ(vclBytes, reference) << d.name << " onto a TBitmap, format " << format;
    }
  }
}

}  // namespace
