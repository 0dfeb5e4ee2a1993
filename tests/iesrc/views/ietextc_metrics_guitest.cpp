// The memo on the canvas's cell metrics: glyphs of several heights share a baseline, and the view's
// pixels show under a hatched box whatever the back buffer's pixel format.
#include <gtest/gtest.h>

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QWidget>

#include <cstdlib>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/views/ietextc.h"

namespace {

TEST(IETextControlMetrics, MixedHeightsShareOneBaseline) {
  TIETextControl c;
  c.resize(300, 120);
  c.Font()->SetName("Arial");
  c.Font()->SetHeight(-12);
  c.Font()->SetColor(0);
  c.BoxBrush()->SetColor(0xFFFFFF);
  c.BorderPen()->SetColor(0xFFFFFF);
  c.Prepare();
  c.KeyPress('H');
  c.CurrentFormat().Height = -40;
  c.KeyPress('H');
  c.Paint();
  TBitmap* b = c.OffscreenBitmap();
  QFont small("Arial"), big("Arial");
  small.setPixelSize(12);
  big.setPixelSize(40);
  const int split = 1 + QFontMetrics(small).horizontalAdvance('H');
  auto lastInk = [&](int x0, int x1) {
    int last = -1;
    for (int y = 0; y < b->Height(); ++y)
      for (int x = x0; x < x1; ++x)
        if (b->Canvas()->Pixels(x, y) == 0) last = y;
    return last;
  };
  const int smallBottom = lastInk(1, split), bigBottom = lastInk(split, 299);
  EXPECT_GT(smallBottom, 0);
  EXPECT_EQ(smallBottom, bigBottom);
  // The line is as tall as the big cell; its baseline sits the big font's descent above its end.
  EXPECT_EQ(bigBottom, 1 + QFontMetrics(big).height() - QFontMetrics(big).descent() - 1);
}

TEST(IETextControlMetrics, BackBufferOfEveryPixelFormatShowsUnderTheBox) {
  // Blue left of x 30, red right of it, in a 24-bit picture converted to each format.
  TIEBitmap source(100, 80, ie24RGB);
  for (int y = 0; y < 80; ++y) {
    auto* row = static_cast<uint8_t*>(source.GetScanLine(y));
    for (int x = 0; x < 100; ++x) {
      row[3 * x] = x < 30 ? 0xFF : 0;
      row[3 * x + 1] = 0;
      row[3 * x + 2] = x < 30 ? 0 : 0xFF;
    }
  }
  struct Case {
    TIEPixelFormat format;
    TColor left, right;  // expected colours ($BBGGRR) and per-channel tolerance
    int tolerance;
  };
  const Case cases[] = {
      {ie24RGB, 0xFF0000, 0x0000FF, 0}, {ie32RGB, 0xFF0000, 0x0000FF, 0}, {ie8p, 0xFF0000, 0x0000FF, 0},
      {ieRGB48, 0xFF0000, 0x0000FF, 0}, {ieCMYK, 0xFF0000, 0x0000FF, 2},  {ieCIELab, 0xFF0000, 0x0000FF, 40},
  };
  for (const Case& k : cases) {
    TIEBitmap back;
    back.Assign(&source);
    ASSERT_TRUE(back.ConvertToPixelFormat(k.format)) << int(k.format);
    QWidget view;
    view.resize(100, 80);
    TIETextControl c(&view);
    c.setGeometry(20, 10, 40, 30);
    c.ViewBackBuffer = &back;
    c.BoxBrush()->SetStyle(bsDiagCross);
    c.BoxBrush()->SetColor(0x00FF00);
    c.Prepare();
    c.Paint();
    TCanvas* canvas = c.OffscreenBitmap()->Canvas();
    auto near = [&](TColor a, TColor e) {
      for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((e >> s) & 0xFF)) > k.tolerance) return false;
      return true;
    };
    int left = 0, right = 0;
    for (int y = 2; y < 28; ++y) {
      for (int x = 2; x < 38; ++x) {
        const TColor p = canvas->Pixels(x, y);
        if (p == 0x00FF00) continue;  // the hatch
        if (x < 10) left += near(p, k.left);
        else right += near(p, k.right);
      }
    }
    EXPECT_GT(left, 8 * 26 / 2) << int(k.format);
    EXPECT_GT(right, 28 * 26 / 2) << int(k.format);
  }
  // Grey formats: white stays white, black stays black.
  for (TIEPixelFormat format : {ie1g, ie8g, ie16g}) {
    TIEBitmap back(100, 80, format);
    back.Fill(0);
    back.FillRect(30, 0, 99, 79, format == ie1g ? 1 : format == ie8g ? 255 : 65535);
    QWidget view;
    view.resize(100, 80);
    TIETextControl c(&view);
    c.setGeometry(20, 10, 40, 30);
    c.ViewBackBuffer = &back;
    c.BoxBrush()->SetStyle(bsDiagCross);
    c.BoxBrush()->SetColor(0x00FF00);
    c.Prepare();
    c.Paint();
    TCanvas* canvas = c.OffscreenBitmap()->Canvas();
    int black = 0, white = 0;
    for (int y = 2; y < 28; ++y)
      for (int x = 2; x < 38; ++x) {
        const TColor p = canvas->Pixels(x, y);
        if (x < 10) black += p == 0;
        else white += p == 0xFFFFFF;
      }
    EXPECT_GT(black, 8 * 26 / 2) << int(format);
    EXPECT_GT(white, 28 * 26 / 2) << int(format);
  }
}

}  // namespace
