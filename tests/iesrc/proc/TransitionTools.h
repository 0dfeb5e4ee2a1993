#pragma once
// A view for the transition player without widgets, and the pictures its tests play between.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "iesrc/proc/roradirproc_transitions.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/TickCount.h"

namespace transitiontest {

// What the player reaches of a view: a 32-bit front picture, the background, the paint
// suspension count and the calls it makes.
class LinkView : public TIEViewLink {
 public:
  explicit LinkView(int w = 16, int h = 16) : front(w, h, pf32bit) {}
  TComponent* LinkComponent() override { return &component; }
  int32_t AttachComponent(std::function<void(TObject*, bool)>) override { return 0; }
  void DetachComponent(int32_t) override {}
  TBitmap* GetVCLBitmap() override { return nullptr; }
  TIEBitmap* GetImageBitmap() override { return nullptr; }
  TColor Background() override { return background; }
  void SetBackground(TColor color) override { background = color; }
  void Update() override { ++updates; }
  void ImageChanged() override {}
  int32_t DpiX() override { return 96; }
  int32_t DpiY() override { return 96; }
  bool IsImageView() override { return imageView; }
  void SetDpiSuspended(int32_t, int32_t) override {}
  TCanvas* FrontCanvas() override { return front.Canvas(); }
  void PaintViewBackground(TCanvas* canvas) override {
    ++backgroundPaints;
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(viewBackgroundPaint);
    canvas->FillRect(TRect{0, 0, 10000, 10000});
  }
  void SuspendPaint() override { ++suspended; }
  int32_t ResumePaintQuietly() override {
    if (suspended > 0) --suspended;
    return suspended;
  }

  TComponent component{nullptr};
  TBitmap front;
  TColor background = 0x204080;
  TColor viewBackgroundPaint = 0x00FF00;
  bool imageView = false;
  int updates = 0, suspended = 0, backgroundPaints = 0;
};

// A 24-bit picture whose pixel (x, y) is blue (x * bx) & 255, green (y * gy) & 255 and red `red`.
inline std::unique_ptr<TBitmap> Picture(int w, int h, uint8_t red, int bx, int gy) {
  auto b = std::make_unique<TBitmap>(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b->ScanLine(y) + x * 3;
      p[0] = static_cast<uint8_t>(x * bx);
      p[1] = static_cast<uint8_t>(y * gy);
      p[2] = red;
    }
  return b;
}

// The three bytes of pixel (x, y) of a 24- or 32-bit picture, as B | G << 8 | R << 16.
inline uint32_t Px(const TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + x * (b.BitsPerPixel() / 8);
  return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

// Holds the tick count at a value the test moves.
class FixedClock {
 public:
  explicit FixedClock(uint32_t start = 5000) : now(start) {
    SetTickCountSource([this] { return now; });
  }
  ~FixedClock() { SetTickCountSource(nullptr); }
  uint32_t now;
};

}  // namespace transitiontest
