// The transition player: life cycle, the timer's tick, the effects of the table and the
// pan-and-zoom effect. Effects 1 to 30 are in roradirproc_transitions_paint.cpp.
#include "iesrc/proc/roradirproc_transitions.h"

#include <QtCore/QTimer>

#include <algorithm>
#include <cmath>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/TickCount.h"

namespace {

// Stop shrinks each of the three bitmaps to one 24-bit pixel with this after a run.
void MakeTiny(TBitmap& b) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(1, 1);
}

}  // namespace

TIETransitionEffects::TIETransitionEffects(TIEViewLink* view)
    : SourceBitmap(std::make_unique<TBitmap>(1, 1, pf24bit)),
      TargetBitmap(std::make_unique<TBitmap>(1, 1, pf24bit)),
      FrameBitmap(std::make_unique<TBitmap>(1, 1, pf24bit)),
      View(view),
      Timer(std::make_unique<QTimer>()) {
  // A 1 ms interval makes ticks come about as fast as the event loop allows; the timer as the
  // connection's context ends the connection when the timer is destroyed.
  Timer->setInterval(1);
  QObject::connect(Timer.get(), &QTimer::timeout, Timer.get(), [this] { TimerTick(); });
}

TIETransitionEffects::~TIETransitionEffects() {
  // The timer goes first, so that no tick reaches a half-destroyed player.
  Timer.reset();
}

TObject* TIETransitionEffects::Sender() { return View ? View->LinkComponent() : nullptr; }

// The row address lists must be taken again after any resize or Assign; Run takes them once all
// three sizes are set, and a negative height gives an empty list.
void TIETransitionEffects::TakeRows() {
  auto take = [](TBitmap& b, std::vector<uint8_t*>& rows) {
    rows.resize(static_cast<size_t>(std::max(b.Height(), 0)));
    for (int y = 0; y < b.Height(); ++y) rows[static_cast<size_t>(y)] = b.ScanLine(y);
  };
  take(*SourceBitmap, SourceRows);
  take(*TargetBitmap, TargetRows);
  take(*FrameBitmap, FrameRows);
}

void TIETransitionEffects::Run(const TBitmap* source, const TBitmap* target, uint8_t effect, int32_t duration,
                               uint8_t timing, bool updateOnStop) {
  // Effect 0 or a missing bitmap starts nothing; a transition that is already running is stopped
  // first, so its stop handler runs before the new one starts.
  if (effect == 0 || source == nullptr || target == nullptr) return;
  if (Running) Stop();
  FrameWidth = source->Width();
  FrameHeight = source->Height();
  SourceBitmap->Assign(*source);
  SourceBitmap->SetPixelFormat(pf24bit);
  TargetBitmap->Assign(*target);
  TargetBitmap->SetPixelFormat(pf24bit);
  // The frame size comes from the source, and the target and frame are sized to it, so one
  // rectangle fits all three bitmaps.
  TargetBitmap->SetSize(FrameWidth, FrameHeight);
  FrameBitmap->SetPixelFormat(pf24bit);
  FrameBitmap->SetSize(FrameWidth, FrameHeight);
  TakeRows();
  Effect = effect;
  Duration = duration;
  Timing = timing;
  UpdateOnStop = updateOnStop;
  StartTick = GetTickCount();
  // Progress 0 makes the first tick paint the starting frame.
  Progress = 0;
  DotCount = 0;
  // Paired with ResumePaintQuietly in Stop.
  if (View) View->SuspendPaint();
  Timer->start();
  Running = true;
}

void TIETransitionEffects::Stop() {
  // Effect 0 never starts, so it has nothing to stop.
  if (!Running || Effect == 0) return;
  Timer->stop();
  Running = false;
  MakeTiny(*SourceBitmap);
  MakeTiny(*TargetBitmap);
  MakeTiny(*FrameBitmap);
  // The old row addresses are gone with the old sizes.
  SourceRows.clear();
  TargetRows.clear();
  FrameRows.clear();
  if (View) {
    View->ResumePaintQuietly();
    if (UpdateOnStop) View->Update();
  }
  if (OnTransitionStop) OnTransitionStop(Sender());
}

// Maps t, the elapsed part of the duration, to 0 .. 1024: linear gives 512 at t = 0.5; timing 1
// gives 6 at t = 0 and 1003 at t = 1; timing 2 gives about 1028 at t = 1, clamped to 1024, as is
// any t past 1.
int32_t TIETransitionEffects::TimingProgress(uint8_t timing, double t) {
  double v;
  switch (timing) {
    case 1: v = std::exp(5 * t - 2.718) / 10 * 1024; break;
    // Below t of about 0.0066 (and at 0, where ln is -inf) the curve is negative: bounded to 0.
    case 2: v = (std::log(10 * t) + 2.718) / 5 * 1024; break;
    default: v = t * 1024; break;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(Trunc(v), 0, 1024));
}

void TIETransitionEffects::TimerTick() {
  if (!Running) return;
  if (OnTransitionStep) OnTransitionStep(Sender(), Progress);
  // The handler may have stopped the transition (or cleared the view): the bitmaps are 1 x 1 now.
  if (!Running) return;
  // The progress painted was worked out on the previous tick, so the step handler and the painting
  // see the same value.
  const int32_t p = Progress;
  if (Effect >= 1 && Effect <= 30) {
    PaintOwnEffect(p);
  } else if (Effect == kPanZoomEffect) {
    PaintPanZoom(p);
  } else {
    PaintTableEffect(Effect, p);
  }
  TCanvas* canvas = View ? View->FrontCanvas() : nullptr;
  const TRect frame{0, 0, FrameWidth, FrameHeight};
  if (canvas) canvas->CopyRect(frame, FrameBitmap->Canvas(), frame);

  const uint32_t elapsed = GetTickCount() - StartTick;
  // A duration of 0 (or less) has always passed: the starting frame is the only one.
  const bool done = Duration <= 0 || elapsed >= static_cast<uint32_t>(Duration);
  if (done) {
    // On the last tick the target itself goes to the front canvas, except for pan and zoom, which
    // ends on its own last frame.
    if (UpdateOnStop && Effect != kPanZoomEffect && canvas) canvas->CopyRect(frame, TargetBitmap->Canvas(), frame);
    Stop();
  }
  // A duration of 2000 with 500 elapsed gives t = 0.25 and, with linear timing, a progress of 256.
  const double t = Duration <= 0 ? 1.0 : static_cast<double>(elapsed) / Duration;
  Progress = TimingProgress(Timing, t);
}

void TIETransitionEffects::PaintTableEffect(int32_t effect, int32_t progress) {
  if (progress == 0) {
    FrameBitmap->Assign(*SourceBitmap);
    // The frame's block was replaced.
    FrameRows.resize(static_cast<size_t>(FrameBitmap->Height()));
    for (int y = 0; y < FrameBitmap->Height(); ++y) FrameRows[static_cast<size_t>(y)] = FrameBitmap->ScanLine(y);
    return;
  }
  // effect is a 1-based index into Table; a number past its end or a missing painter leaves the
  // frame as it was.
  if (effect < 1 || static_cast<size_t>(effect) > Table.size()) return;
  const TIETransitionPainter painter = Table[static_cast<size_t>(effect - 1)].Painter;
  if (painter == nullptr) return;
  TCanvas* canvas = FrameBitmap->Canvas();
  canvas->SetStretchMode(HALFTONE);
  TRect rect{0, 0, FrameWidth, FrameHeight};
  // The painter gets a percentage: progress 512 gives Round(50.0) = 50.
  painter(canvas, SourceBitmap.get(), TargetBitmap.get(), rect, 1,
          static_cast<int>(Round(static_cast<double>(progress) / 1024 * 100)));
}

void TIETransitionEffects::PaintPanZoom(int32_t p) {
  if (PanBitmap == nullptr || FrameWidth <= 0 || FrameHeight <= 0) return;
  // Moves each edge from its start toward its end: start 0, end 100 and p = 512 give Trunc(0 - 512
  // x (0 - 100) / 1024) = 50.
  auto at = [p](int32_t start, int32_t end) {
    return static_cast<int32_t>(Trunc(start - p * (static_cast<double>(start) - end) / 1024));
  };
  int32_t left = at(PanStart.Left, PanEnd.Left), top = at(PanStart.Top, PanEnd.Top);
  const int32_t right = at(PanStart.Right, PanEnd.Right), bottom = at(PanStart.Bottom, PanEnd.Bottom);
  int64_t width = static_cast<int64_t>(right) - left, height = static_cast<int64_t>(bottom) - top;
  bool corrected = false;
  // Clipping a negative left keeps only the part from column 0, so the width becomes right; a
  // negative top cuts the height the same way.
  if (left < 0) {
    left = 0;
    width = right;
    corrected = true;
  }
  if (width > PanBitmap->Width()) {
    width = PanBitmap->Width();
    corrected = true;
  }
  if (top < 0) {
    height += top;
    top = 0;
    corrected = true;
  }
  if (height > PanBitmap->Height()) {
    height = PanBitmap->Height();
    corrected = true;
  }
  if (width <= 0 || height <= 0) return;
  int32_t dx = 0, dy = 0, dw = FrameWidth, dh = FrameHeight;
  // A clipped rectangle is scaled to fit the frame with its aspect kept and centred, with the
  // background painted first under it: 400 x 300 in an 800 x 400 frame gives scale 400 / 300, a
  // 533 x 400 picture at dx = 133, dy = 0.
  if (corrected) {
    const double scale = static_cast<double>(width) / FrameWidth > static_cast<double>(height) / FrameHeight
                             ? static_cast<double>(FrameWidth) / width
                             : static_cast<double>(FrameHeight) / height;
    dw = static_cast<int32_t>(Round(width * scale));
    dh = static_cast<int32_t>(Round(height * scale));
    dx = static_cast<int32_t>(Trunc(FrameWidth / 2.0 - dw / 2.0));
    dy = static_cast<int32_t>(Trunc(FrameHeight / 2.0 - dh / 2.0));
    TCanvas* canvas = FrameBitmap->Canvas();
    if (View && View->IsImageView()) {
      View->PaintViewBackground(canvas);
    } else {
      canvas->Brush()->SetStyle(bsSolid);
      canvas->Brush()->SetColor(View ? View->Background() : clBlack);
      canvas->FillRect(TRect{0, 0, FrameWidth, FrameHeight});
    }
  }
  // The chosen part of PanBitmap is drawn into dx, dy, dw, dh, which is the whole frame unless the
  // rectangle was clipped.
  PanBitmap->RenderToTBitmapEx(FrameBitmap.get(), nullptr, nullptr, nullptr, nullptr, dx, dy, dw, dh, left, top,
                               static_cast<int32_t>(width), static_cast<int32_t>(height), false, false, 255, rfNone,
                               true, 0);
}
