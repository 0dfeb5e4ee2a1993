#pragma once
// The transition player of the processing unit: on each tick of its timer it paints the next frame
// of an effect from a source picture to a target picture into a frame bitmap and copies that onto
// the canvas of its view, until the duration has passed. Effects 1 to 30 are painted here,
// 164 is a pan-and-zoom over a TIEBitmap, the others come from the painters of EffectsTable
// (ieXtraTransitions). The player reaches its view only through TIEViewLink.
// Files: roradirproc_transitions.cpp (life cycle, ticks, table and pan-and-zoom),
// roradirproc_transitions_paint.cpp (effects 1 to 30).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/proc/ieXtraTransitions.h"
#include "iesrc/proc/roradirproc_component.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Objects.h"

class QTimer;

// (sender view, the progress 0..1024 of the frame about to be painted).
using TIETransitionStepEvent = std::function<void(TObject* sender, int32_t step)>;

// The number of the pan-and-zoom effect, painted from PanBitmap.
constexpr int32_t kPanZoomEffect = 164;

class TIETransitionEffects : public TObject {
 public:
  // Three 1 x 1 24-bit bitmaps, idle, Duration 1000, a disabled timer of 1 ms whose ticks run
  // TimerTick. The view is not owned and must outlive the player.
  explicit TIETransitionEffects(TIEViewLink* view);
  ~TIETransitionEffects() override;
  TIETransitionEffects(const TIETransitionEffects&) = delete;
  TIETransitionEffects& operator=(const TIETransitionEffects&) = delete;

  // Starts a transition from `source` to `target` (any pixel formats; the frame takes the
  // source's size, the target is cut or padded with white to it): the fields of a start are set,
  // the view's painting is suspended and the timer enabled. A transition already playing is
  // stopped first. Effect 0 (which Stop could never end) and missing pictures start nothing.
  // For effect 164 set PanBitmap, PanStart and PanEnd before.
  void Run(const TBitmap* source, const TBitmap* target, uint8_t effect, int32_t duration = 1000,
           uint8_t timing = 0, bool updateOnStop = false);
  // Ends a transition (only while Running with an Effect): timer off, bitmaps 1 x 1, the view's
  // painting resumed quietly, View.Update when UpdateOnStop, then OnTransitionStop(view).
  void Stop();
  // One frame: the step event, the frame for Progress painted and shown, the end test, then the
  // next Progress from the elapsed time and Timing.
  void TimerTick();
  // Effects of the table: p 0 copies the source into the frame; otherwise the entry's painter
  // (when it has one) draws onto the frame canvas in the HALFTONE stretch mode with the percentage
  // Round(p / 1024 x 100). Numbers outside the table paint nothing.
  void PaintTableEffect(int32_t effect, int32_t progress);
  // The progress 0..1024 for a fraction t of the duration under a Timing curve.
  static int32_t TimingProgress(uint8_t timing, double t);

  // --- Fields
  std::unique_ptr<TBitmap> SourceBitmap, TargetBitmap, FrameBitmap;  // 24-bit
  TIEBitmap* PanBitmap = nullptr;  // not owned
  // Row addresses of the three bitmaps, row 0 at the top; empty while idle.
  std::vector<uint8_t*> SourceRows, TargetRows, FrameRows;
  int32_t FrameWidth = 0, FrameHeight = 0;
  bool Running = false;
  TIEViewLink* View = nullptr;
  std::unique_ptr<QTimer> Timer;
  int32_t Progress = 0;
  int32_t DotCount = 0;
  uint8_t Effect = 0;
  int32_t Duration = 1000;
  uint32_t StartTick = 0;
  bool UpdateOnStop = false;
  TRect PanStart, PanEnd;
  TNotifyEvent OnTransitionStop;
  TIETransitionStepEvent OnTransitionStep;
  uint8_t Timing = 0;
  // The table PaintTableEffect draws from: EffectsTable, or a stand-in that a test sets.
  std::span<const TEffect> Table{EffectsTable};

 private:
  TObject* Sender();
  void TakeRows();
  // Effects 1 to 30 at progress p (roradirproc_transitions_paint.cpp).
  void PaintOwnEffect(int32_t p);
  void PaintFade(int32_t p, bool out);
  void PaintPanZoom(int32_t p);
};
