#pragma once
// A RAW loader run over a context whose Image is allocated as the reader does it, with the
// test-side bit writing of RawBits.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "RawBits.h"
#include "RawTools.h"
#include "platform/rtl/Exceptions.h"

namespace pelutest {

// A loader run: the context as identification leaves it, Image allocated and zeroed as the
// reader allocates it, the percents reported.
struct RawLoadRun {
  RawFixture f;
  std::vector<int> percents;
  std::string error;
  explicit RawLoadRun(std::string bytes) : f(std::move(bytes)) {
    f.ctx->Progress = f.progress;
    f.ctx->Progress.ProgressProc = [this](TObject*, int32_t p) { percents.push_back(p); };
  }
  RawContext& ctx() { return *f.ctx; }
  // Allocates Image for Height x Width (halved with `shrink`) and runs the loader; false when
  // it raised (the text in `error`).
  bool Run(TRawLoader loader, int shrink = 0) {
    RawContext& c = *f.ctx;
    c.Shrink = shrink;
    const int ih = (c.Height + shrink) >> shrink, iw = (c.Width + shrink) >> shrink;
    c.IWidth = iw;
    c.Image.reset(new TRawPixel[static_cast<size_t>(ih) * iw]());
    try {
      loader(c);
    } catch (const Exception& e) {
      error = e.Message();
      return false;
    }
    return true;
  }
  // The stored value of an image position.
  int At(int row, int col) {
    RawContext& c = *f.ctx;
    return c.Image[static_cast<size_t>(row >> c.Shrink) * c.IWidth + (col >> c.Shrink)][FC(c, row, col)];
  }
  // Percents run from 0 and stay below 50, rising.
  void ExpectProgress() {
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_LE(percents.back(), 50);
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]);
  }
};

}  // namespace pelutest
