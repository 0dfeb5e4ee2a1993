// The transition player on a view without widgets: timing curves, the end of a transition, the
// step and stop events, effects 1 to 30 over a table of sizes, the table's painters and the
// pan-and-zoom effect.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TransitionTools.h"
#include "platform/graphics/Colors.h"
#include "platform/rtl/Random.h"

using namespace transitiontest;

namespace {

// Red bytes of the source and target pictures; the checks below tell which picture a frame pixel
// came from by its red byte alone.
constexpr uint8_t kSourceRed = 10, kTargetRed = 200;

// A player on a view, with the clock held still so that ticks paint the Progress the test sets.
struct Rig {
  // The view defaults to 16 x 16; tests pass the picture size so that the frame, the view and the
  // pictures match.
  explicit Rig(int w = 16, int h = 16) : view(w, h) {}
  FixedClock clock;
  LinkView view;
  // Members are built in declaration order, so the view exists before the player takes its
  // address; moving this line above the view would hand the player an unbuilt view.
  TIETransitionEffects player{&view};

  // The frame after one tick at each progress in turn.
  const TBitmap& PaintAt(std::initializer_list<int32_t> steps) {
    // Each tick paints with the Progress set just before it; the StepEvent test shows that the
    // tick then takes Progress from the clock, so every step sets it again.
    for (int32_t p : steps) {
      player.Progress = p;
      player.TimerTick();
    }
    // The reference stays tied to the player's frame, so a later PaintAt or Stop changes what it
    // shows; callers copy it with Bytes or Mirror when they need to keep it.
    return *player.FrameBitmap;
  }
};

// Copies Width() * 3 bytes per row, leaving out any row padding, so two bitmaps compare on their
// pixels alone.
std::vector<uint8_t> Bytes(const TBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.Width() * 3);
  return out;
}

// A 24-bit bitmap filled with one TColor through the canvas brush.
std::unique_ptr<TBitmap> Flat(int w, int h, TColor color) {
  auto b = std::make_unique<TBitmap>(w, h, pf24bit);
  b->Canvas()->Brush()->SetColor(color);
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  return b;
}

// With horizontal set, x runs backwards within each row; otherwise the rows run bottom to top.
// Each pixel's three bytes move together.
std::unique_ptr<TBitmap> Mirror(const TBitmap& b, bool horizontal) {
  auto m = std::make_unique<TBitmap>(b.Width(), b.Height(), pf24bit);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const int sx = horizontal ? b.Width() - 1 - x : x, sy = horizontal ? y : b.Height() - 1 - y;
      std::memcpy(m->ScanLine(y) + x * 3, b.ScanLine(sy) + sx * 3, 3);
    }
  return m;
}

// A colour as Px gives it.
uint32_t ColorPx(TColor c) { return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16); }

// Pixel bytes run blue, green, red, as the comment on the cross-fade colours shows, so byte 2 is
// red.
int Red(const TBitmap& b, int x, int y) { return b.ScanLine(y)[x * 3 + 2]; }
// Pure red in Px's packing, where red sits in bits 16 to 23.
bool IsRedLine(const TBitmap& b, int x, int y) { return Px(b, x, y) == 0xFF0000u; }

// The number of frame pixels whose red byte marks them as target pixels.
int CountTarget(const TBitmap& b) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += Red(b, x, y) == kTargetRed;
  return n;
}

}  // namespace

TEST(TransitionPlayer, CreatedIdleWithTinyBitmapsAndADisabledTimer) {
  LinkView view;
  TIETransitionEffects player(&view);
  EXPECT_FALSE(player.Running);
  EXPECT_EQ(player.Effect, 0);
  EXPECT_EQ(player.Duration, 1000);
  EXPECT_EQ(player.Timing, 0);
  EXPECT_FALSE(player.UpdateOnStop);
  EXPECT_EQ(player.PanBitmap, nullptr);
  EXPECT_TRUE(player.SourceRows.empty());
  // All three work bitmaps start at 1 x 1 and 24 bits, before any Run sizes them.
  for (TBitmap* b : {player.SourceBitmap.get(), player.TargetBitmap.get(), player.FrameBitmap.get()}) {
    EXPECT_EQ(b->Width(), 1);
    EXPECT_EQ(b->Height(), 1);
    EXPECT_EQ(b->PixelFormat(), pf24bit);
  }
  ASSERT_NE(player.Timer, nullptr);
  EXPECT_FALSE(player.Timer->isActive());
  // The timer is created with a 1 ms interval but stays stopped until Run.
  EXPECT_EQ(player.Timer->interval(), 1);
  EXPECT_FALSE(player.OnTransitionStop);
  EXPECT_FALSE(player.OnTransitionStep);
}

TEST(TransitionPlayer, TimingCurves) {
  struct Case {
    uint8_t timing;
    double t;
    int32_t expected;
  };
  // Each case gives a curve, a time as a fraction of the duration, and the progress expected.
  // Curve 0 is linear, so 0.5 gives 512 and any time past 1, such as 3, gives 1024. Curve 1 at
  // exactly 1 gives only 1003.
  const Case cases[] = {
      {0, 0, 0},       {0, 0.5, 512},   {0, 1, 1024},    {0, 3, 1024},
      {1, 0, 6},       {1, 1, 1003},    {1, 1.2, 1024},  // exp(-2.718) / 10 x 1024 = 6.76
      {2, 1, 1024},    {2, 0, 0},       {2, 0.001, 0},   {2, 0.5, 886},  // 1028 at t = 1, capped
  };
  for (const Case& c : cases)
    EXPECT_EQ(TIETransitionEffects::TimingProgress(c.timing, c.t), c.expected) << int(c.timing) << " " << c.t;
}

TEST(TransitionPlayer, ElapsedTimeCountsAcrossTheTickCounterWrap) {
  Rig rig;
  // Starts 256 ticks before the 32-bit counter wraps, so elapsed time has to come from an unsigned
  // difference.
  rig.clock.now = 0xFFFFFF00u;
  const auto s = Picture(8, 8, kSourceRed, 1, 1), t = Picture(8, 8, kTargetRed, 3, 5);
  rig.player.Run(s.get(), t.get(), 5, 1000);
  EXPECT_EQ(rig.player.StartTick, 0xFFFFFF00u);
  rig.clock.now = 0xFFFFFF00u + 500u;  // 244 after the wrap
  // 500 of 1000 ms under curve 0 gives 500 / 1000 x 1024 = 512, even though the raw counter now
  // reads 244.
  rig.player.TimerTick();
  EXPECT_TRUE(rig.player.Running);
  EXPECT_EQ(rig.player.Progress, 512);
  // Changing the curve while the transition runs: at t = 1 the tick ends the run on time, even
  // though curve 1 leaves Progress at 1003 rather than 1024.
  rig.player.Timing = 1;
  rig.clock.now = 0xFFFFFF00u + 1000u;
  rig.player.TimerTick();
  EXPECT_FALSE(rig.player.Running);
  EXPECT_EQ(rig.player.Progress, 1003) << "the progress after the last tick still follows the curve";
}

TEST(TransitionPlayer, ZeroDurationPaintsOneFrameAndStopsOnce) {
  for (bool updateOnStop : {false, true}) {
    SCOPED_TRACE(updateOnStop);
    Rig rig(8, 8);
    const auto s = Picture(8, 8, kSourceRed, 1, 1), t = Picture(8, 8, kTargetRed, 3, 5);
    std::vector<TObject*> stops;
    rig.player.OnTransitionStop = [&](TObject* sender) { stops.push_back(sender); };
    // Stop before any Run must not raise the stop event.
    rig.player.Stop();
    EXPECT_TRUE(stops.empty()) << "Stop while idle calls nothing";
    rig.player.Run(s.get(), t.get(), 5, 0, 0, updateOnStop);
    EXPECT_TRUE(rig.player.Running);
    // Run suspends the view once, and the stop undoes it, bringing the count back to 0.
    EXPECT_EQ(rig.view.suspended, 1);
    // Even a zero duration starts the timer; the first tick paints and ends the transition.
    EXPECT_TRUE(rig.player.Timer->isActive());
    rig.player.TimerTick();
    EXPECT_FALSE(rig.player.Running);
    EXPECT_FALSE(rig.player.Timer->isActive());
    ASSERT_EQ(stops.size(), 1u);
    // The stop event's sender is the view's component, not the player.
    EXPECT_EQ(stops[0], static_cast<TObject*>(&rig.view.component));
    EXPECT_EQ(rig.view.suspended, 0);
    EXPECT_EQ(rig.view.updates, updateOnStop ? 1 : 0);
    // After the stop the frame shrinks back to 1 x 1 and its row table is emptied.
    EXPECT_EQ(rig.player.FrameBitmap->Width(), 1);
    EXPECT_TRUE(rig.player.FrameRows.empty());
    // The front shows the starting frame, or the target when the end shows it.
    const TBitmap& shown = updateOnStop ? *t : *s;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(Px(rig.view.front, x, y), Px(shown, x, y)) << x << "," << y;
    // A tick and a Stop after the end must not raise a second stop event.
    rig.player.TimerTick();
    rig.player.Stop();
    EXPECT_EQ(stops.size(), 1u);
  }
}

TEST(TransitionPlayer, StepEventSeesEachProgressAndMayStopTheTransition) {
  Rig rig(8, 8);
  const auto s = Picture(8, 8, kSourceRed, 1, 1), t = Picture(8, 8, kTargetRed, 3, 5);
  std::vector<std::pair<TObject*, int32_t>> steps;
  int stops = 0;
  rig.player.OnTransitionStep = [&](TObject* sender, int32_t step) { steps.push_back({sender, step}); };
  rig.player.OnTransitionStop = [&](TObject*) { ++stops; };
  rig.player.Run(s.get(), t.get(), 1, 1000);
  rig.player.TimerTick();
  // 250 of 1000 ms is a quarter, so 256 on the linear curve.
  rig.clock.now += 250;
  rig.player.TimerTick();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0], std::make_pair(static_cast<TObject*>(&rig.view.component), 0));
  EXPECT_EQ(steps[1].second, 0) << "a frame uses the progress of the tick before";
  EXPECT_EQ(rig.player.Progress, 256);

  // A handler that ends the transition: the tick paints nothing into the shrunken bitmaps.
  rig.view.front.Canvas()->Brush()->SetColor(clFuchsia);
  rig.view.front.Canvas()->FillRect(Rect(0, 0, 8, 8));
  // The handler stops the player inside the tick, so the tick has to check Running after the step
  // event and skip painting; the front keeps its fuchsia.
  rig.player.OnTransitionStep = [&](TObject*, int32_t) { rig.player.Stop(); };
  rig.player.TimerTick();
  EXPECT_FALSE(rig.player.Running);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(Px(rig.view.front, 3, 3), 0xFF00FFu);
}

TEST(TransitionPlayer, EffectZeroAndMissingPicturesStartNothing) {
  Rig rig;
  const auto s = Picture(4, 4, kSourceRed, 1, 1);
  // Effect 0 is refused even when both pictures are given, and here both are the same bitmap.
  rig.player.Run(s.get(), s.get(), 0);
  rig.player.Run(s.get(), nullptr, 5);
  EXPECT_FALSE(rig.player.Running);
  // A refused Run leaves the view unsuspended.
  EXPECT_EQ(rig.view.suspended, 0);
}

TEST(TransitionPlayer, TimerPlaysATransitionToItsEnd) {
  // This test runs on Qt's event loop and a real 40 ms timer instead of the fixed clock.
  SetTickCountSource(nullptr);
  LinkView view(8, 8);
  TIETransitionEffects player(&view);
  const auto s = Picture(8, 8, kSourceRed, 1, 1), t = Picture(8, 8, kTargetRed, 3, 5);
  int stops = 0;
  player.OnTransitionStop = [&](TObject*) { ++stops; };
  // The end shows the target because updateOnStop is true, which the check on pixel (7, 7) relies
  // on.
  player.Run(s.get(), t.get(), 9, 40, 0, true);
  QElapsedTimer clock;
  clock.start();
  while (player.Running && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(player.Running);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(Px(view.front, 7, 7), Px(*t, 7, 7));
}

// Every effect of the player at both ends, over pictures of several shapes: progress 0 shows the
// source and 1024 the target, apart from the fades' background, the red lines and the random
// effects; in between, the copying effects show only source and target pixels.
TEST(TransitionPlayer, EffectsOneToThirtyAtBothEndsAndBetween) {
  // Wide, tall, tiny, single-pixel and two-row shapes test each effect's rounding and its thin
  // strips.
  const int sizes[][2] = {{160, 100}, {100, 160}, {10, 10}, {1, 1}, {200, 2}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const auto s = Picture(w, h, kSourceRed, 1, 1), t = Picture(w, h, kTargetRed, 3, 5);
    for (uint8_t effect = 1; effect <= 30; ++effect) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " effect " + std::to_string(effect) + " " +
                   EffectsTable[effect - 1].Name);
      Rig rig(w, h);
      // A long duration keeps the transition running across every tick of the test.
      rig.player.Run(s.get(), t.get(), effect, 100000);
      const TBitmap& start = rig.PaintAt({0});
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Effect 3 starts on the view's background, 0x204080, instead of the source.
          if (effect == 3) {
            ASSERT_EQ(Px(start, x, y), ColorPx(0x204080));
          } else if ((effect == 6 && x == 0) || (effect == 10 && y == 0)) {
            ASSERT_TRUE(IsRedLine(start, x, y)) << x << "," << y;
          } else {
            ASSERT_EQ(Px(start, x, y), Px(*s, x, y)) << x << "," << y;
          }
          // After each tick the front matches the frame.
          ASSERT_EQ(Px(rig.view.front, x, y), Px(start, x, y)) << "the front shows the frame";
        }
      // In a copying effect every middle pixel has the red byte of the source or the target; an
      // in-place effect also keeps each pixel at its own position, while the others may shift
      // pixels.
      const bool copying = (effect >= 5 && effect <= 30) && effect != 6 && effect != 8 && effect != 10 && effect != 12;
      const bool inPlace = effect == 5 || effect == 7 || effect == 9 || effect == 11 || effect == 25 || effect == 26 ||
                           effect == 27 || effect == 28;
      for (int32_t p : {300, 700}) {
        const TBitmap& mid = rig.PaintAt({p});
        // Effects outside the copying set still tick at 300 and 700, but their frames go
        // unchecked.
        if (!copying) continue;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            ASSERT_TRUE(Red(mid, x, y) == kSourceRed || Red(mid, x, y) == kTargetRed) << p << " " << x << "," << y;
            if (inPlace) {
              ASSERT_TRUE(Px(mid, x, y) == Px(*s, x, y) || Px(mid, x, y) == Px(*t, x, y)) << x << "," << y;
            }
          }
      }
      // The random dot effects 25 and 26 are not checked at 1024 here.
      if (effect == 25 || effect == 26) continue;
      const TBitmap& end = rig.PaintAt({1024});
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Effect 2 ends on the background instead of the target.
          if (effect == 2) {
            ASSERT_EQ(Px(end, x, y), ColorPx(0x204080));
          } else if ((effect == 8 && x == 0) || (effect == 12 && y == 0)) {
            ASSERT_TRUE(IsRedLine(end, x, y)) << x << "," << y;
          } else {
            ASSERT_EQ(Px(end, x, y), Px(*t, x, y)) << x << "," << y;
          }
        }
    }
  }
}

TEST(TransitionPlayer, RevealedPartOfEachCopyingEffectGrowsWithProgress) {
  const auto s = Picture(160, 100, kSourceRed, 1, 1), t = Picture(160, 100, kTargetRed, 3, 5);
  for (uint8_t effect = 5; effect <= 30; ++effect) {
    SCOPED_TRACE(EffectsTable[effect - 1].Name);
    Rig rig(160, 100);
    // The seed is set before Run, so the random effects give the same dots on every run.
    SetRandSeed(5);
    rig.player.Run(s.get(), t.get(), effect, 100000);
    int last = CountTarget(rig.PaintAt({0}));
    for (int32_t p = 64; p <= 1024; p += 64) {
      const int now = CountTarget(rig.PaintAt({p}));
      // The count of target pixels must never fall as progress rises in steps of 64.
      EXPECT_GE(now, last) << p;
      last = now;
    }
    // At 1024 more than half of the 16000 pixels must be target pixels.
    EXPECT_GT(last, 160 * 100 / 2);
  }
}

// Effects that run the other way agree on mirrored pictures: the boundary of each row (or
// column) differs by at most one pixel (shifts round down, the right and bottom wipes round).
TEST(TransitionPlayer, MirroredPairsAgreeOnMirroredPictures) {
  // a and b are the two effects, horizontal names the mirror axis, and exact asks for byte-equal
  // frames instead of boundaries within one pixel.
  struct Pair {
    uint8_t a, b;
    bool horizontal, exact;
  };
  const Pair pairs[] = {{5, 7, true, false},    {9, 11, false, false},  {13, 14, true, true},
                        {15, 16, true, true},   {13, 15, false, true},  {14, 16, false, true},
                        {17, 19, true, false},  {21, 23, false, false}};
  // Odd sizes make halves fall between pixels, so the rounding of the two directions can differ.
  const int w = 161, h = 99;
  const auto s = Picture(w, h, kSourceRed, 1, 1), t = Picture(w, h, kTargetRed, 3, 5);
  for (const Pair& pair : pairs) {
    const auto ms = Mirror(*s, pair.horizontal), mt = Mirror(*t, pair.horizontal);
    for (int32_t p : {300, 517, 1000}) {
      SCOPED_TRACE(std::to_string(pair.a) + "/" + std::to_string(pair.b) + " at " + std::to_string(p));
      Rig ra(w, h), rb(w, h);
      ra.player.Run(s.get(), t.get(), pair.a, 100000);
      rb.player.Run(ms.get(), mt.get(), pair.b, 100000);
      // Paints progress 0 and then p on each player; fa still refers to ra's live frame.
      const TBitmap& fa = ra.PaintAt({0, p});
      // b's frame is mirrored back so that both frames are compared in a's orientation.
      const auto fb = Mirror(rb.PaintAt({0, p}), pair.horizontal);
      if (pair.exact) {
        EXPECT_EQ(Bytes(fa), Bytes(*fb));
        continue;
      }
      // For a horizontal pair each row is a line along the width; otherwise each column is a line
      // along the height.
      const int lines = pair.horizontal ? h : w, along = pair.horizontal ? w : h;
      for (int i = 0; i < lines; ++i) {
        int na = 0, nb = 0;
        for (int j = 0; j < along; ++j) {
          const int x = pair.horizontal ? j : i, y = pair.horizontal ? i : j;
          na += Red(fa, x, y) == kTargetRed;
          nb += Red(*fb, x, y) == kTargetRed;
        }
        ASSERT_LE(std::abs(na - nb), 1) << "line " << i;
      }
    }
  }
}

TEST(TransitionPlayer, CrossFadeAndFadesMixByteByByte) {
  Rig rig(6, 4);
  const auto a = Flat(6, 4, 0xFF32C9), b = Flat(6, 4, 0x03C932);  // B, G, R: (255, 50, 201), (3, 201, 50)
  rig.player.Run(a.get(), b.get(), 1, 100000);
  // At 512 each byte is (a + b) x 512 >> 10: blue (255 + 3) / 2 = 129, green (50 + 201) / 2 =
  // 125.5, cut to 125, and red likewise 125.
  EXPECT_EQ(Px(rig.PaintAt({512}), 2, 2), 129u | (125u << 8) | (125u << 16));

  // Every byte of two busy pictures, long rows and short.
  for (int width : {37, 3}) {
    const auto ps = Picture(width, 5, 31, 7, 11), pt = Picture(width, 5, 250, 13, 3);
    Rig fade(width, 5);
    fade.player.Run(ps.get(), pt.get(), 1, 100000);
    // Progress 1 and 1023 test the mix next to both ends.
    for (int32_t p : {1, 300, 777, 1023}) {
      const TBitmap& frame = fade.PaintAt({p});
      for (int y = 0; y < 5; ++y)
        for (int i = 0; i < width * 3; ++i)
          ASSERT_EQ(frame.ScanLine(y)[i], (ps->ScanLine(y)[i] * (1024 - p) + pt->ScanLine(y)[i] * p) >> 10)
              << p << " " << i << "," << y;
    }
  }

  // The view's background as it resolves, not the bytes of a system colour's number.
  rig.view.background = clBtnFace;
  // ColorToRGB resolves the system colour to the RGB value the view would paint.
  const TColor face = ColorToRGB(clBtnFace);
  const uint32_t faceBytes = ColorPx(face);
  // Requires a light resolved face colour, so that the later comparisons test the resolved colour
  // and not a dark or zero value.
  ASSERT_GT(((face >> 16) & 0xFF) + ((face >> 8) & 0xFF) + (face & 0xFF), 300u);
  rig.player.Run(a.get(), b.get(), 2, 100000);
  // Fade Out (effect 2) at its end is the resolved background.
  EXPECT_EQ(Px(rig.PaintAt({1024}), 5, 3), faceBytes);
  rig.player.Run(a.get(), b.get(), 4, 100000);
  EXPECT_EQ(Px(rig.PaintAt({512}), 0, 0), faceBytes) << "the middle of Fade Out then In is the background";
  // A quarter of the way is Fade Out at one half: (background + source) shr 1.
  EXPECT_EQ(Px(rig.PaintAt({256}), 1, 1) & 0xFF, (255 + ((face >> 16) & 0xFF)) >> 1);
}

TEST(TransitionPlayer, RandomEffectsRepeatUnderOneSeedAndCountTheirDots) {
  const int w = 160, h = 100;
  const auto s = Picture(w, h, kSourceRed, 1, 1), t = Picture(w, h, kTargetRed, 3, 5);
  for (uint8_t effect : {25, 26}) {
    SCOPED_TRACE(int(effect));
    std::vector<uint8_t> first;
    // Seed 123 twice must give identical frames, and seed 124 a different frame.
    for (uint32_t seed : {123u, 123u, 124u}) {
      Rig rig(w, h);
      SetRandSeed(seed);
      rig.player.Run(s.get(), t.get(), effect, 100000);
      const TBitmap& frame = rig.PaintAt({0, 300, 600});
      // The expected dot count at progress 600 is computed from the width for effect 25, and from
      // 160 x 100 / 64 = 250 cells for effect 26.
      const int64_t k = effect == 25 ? Round(static_cast<double>(w) * 600 * (600 / 180.0) / 1024)
                                     : Round(600 * static_cast<double>((w * h) / 64) * (600 / 180.0) / 1024);
      EXPECT_EQ(rig.player.DotCount, k);
      if (first.empty()) {
        first = Bytes(frame);
      } else if (seed == 123u) {
        EXPECT_EQ(Bytes(frame), first);
      } else {
        EXPECT_NE(Bytes(frame), first);
      }
    }
  }
}

namespace {

// One painter call: its arguments, with the canvas's stretch mode read at the time of the call.
struct PainterCall {
  TCanvas* canvas;
  TBitmap* source;
  TBitmap* target;
  TRect rect;
  int step, percent, mode;
};
// Shared by RecordingPainter and the table test, which clears it before each check.
std::vector<PainterCall> g_calls;

// Draws the whole target, as a painter at its end would.
void RecordingPainter(TCanvas* canvas, TBitmap* source, TBitmap* target, TRect& rect, int step, int percent) {
  // Keeps a copy of the rect, since the painter gets it by reference.
  g_calls.push_back({canvas, source, target, rect, step, percent, canvas->StretchMode()});
  canvas->Draw(0, 0, target);
}

}  // namespace

TEST(TransitionPlayer, TableEffectsCallTheirPainterWithTheFrameAndAPercentage) {
  // A copy of the table, so that the changes below leave EffectsTable untouched; effect n sits at
  // index n - 1, so 39 is effect 40 and 40 is effect 41.
  std::vector<TEffect> table(EffectsTable.begin(), EffectsTable.end());
  table[39].Painter = RecordingPainter;
  table[40].Painter = nullptr;
  Rig rig(12, 6);
  rig.player.Table = table;
  const auto s = Picture(12, 6, kSourceRed, 1, 1), t = Picture(12, 6, kTargetRed, 3, 5);
  g_calls.clear();
  rig.player.Run(s.get(), t.get(), 40, 100000);
  // Progress 0 copies the source; 512 then calls the painter, which draws the target.
  EXPECT_EQ(Bytes(rig.PaintAt({0})), Bytes(*s));
  EXPECT_TRUE(g_calls.empty()) << "progress 0 copies the source and calls no painter";
  EXPECT_EQ(Bytes(rig.PaintAt({512})), Bytes(*t));
  ASSERT_EQ(g_calls.size(), 1u);
  const PainterCall& c = g_calls[0];
  EXPECT_EQ(c.canvas, rig.player.FrameBitmap->Canvas());
  EXPECT_EQ(c.source, rig.player.SourceBitmap.get());
  EXPECT_EQ(c.target, rig.player.TargetBitmap.get());
  // The painter gets the frame's canvas, the player's own copies of both pictures, the whole frame
  // rect, step 1, 50 percent and halftone stretching.
  EXPECT_EQ(c.rect, Rect(0, 0, 12, 6));
  EXPECT_EQ(c.step, 1);
  EXPECT_EQ(c.percent, 50);
  EXPECT_EQ(c.mode, HALFTONE);
  EXPECT_EQ(Px(rig.view.front, 11, 5), Px(*t, 11, 5));

  // Percentages round halves to even.
  const std::pair<int32_t, int> percents[] = {{5, 0}, {128, 12}, {384, 38}, {1018, 99}, {1019, 100}, {1024, 100}};
  for (const auto& [p, percent] : percents) {
    g_calls.clear();
    rig.player.PaintTableEffect(40, p);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].percent, percent) << p;
  }
  // An entry without a painter, and numbers outside the table, paint nothing.
  g_calls.clear();
  // Sets a known frame, the source, to compare against.
  rig.player.PaintTableEffect(0, 0);  // progress 0 copies the source whatever the number
  const std::vector<uint8_t> before = Bytes(*rig.player.FrameBitmap);
  // 41 has no painter, while 0, -3 and 164 and up lie outside the table; none of them may call a
  // painter or change the frame.
  for (int32_t effect : {41, 0, -3, 164, 200, 255}) rig.player.PaintTableEffect(effect, 700);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(Bytes(*rig.player.FrameBitmap), before);
  rig.player.Stop();
  rig.player.Table = table;
  // Run accepts 200 with the copied table set; the tick at 0 copies the source, and the tick at
  // 600 must leave it as it is.
  rig.player.Run(s.get(), t.get(), 200, 100000);
  rig.PaintAt({0, 600});
  EXPECT_EQ(Bytes(*rig.player.FrameBitmap), Bytes(*s)) << "a tick of an unknown effect paints nothing";
}

namespace {

// A 64 x 48 picture whose pixel (x, y) is blue x, green y, red 77.
std::unique_ptr<TIEBitmap> PanPicture() {
  auto b = std::make_unique<TIEBitmap>();
  // 24-bit RGB, so each row is 64 x 3 bytes, filled byte by byte below.
  b->Allocate(64, 48, ie24RGB);
  for (int y = 0; y < 48; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int x = 0; x < 64; ++x) {
      row[x * 3] = static_cast<uint8_t>(x);
      row[x * 3 + 1] = static_cast<uint8_t>(y);
      row[x * 3 + 2] = 77;
    }
  }
  return b;
}

}  // namespace

TEST(TransitionPlayer, PanAndZoomOverTheWholePictureFillsTheFrame) {
  const auto pan = PanPicture();
  Rig rig(32, 24);
  const auto s = Flat(32, 24, clBlack);
  rig.player.PanBitmap = pan.get();
  // Start and end are the whole 64 x 48 picture, so every progress scales it by one half: frame
  // pixel (x, y) shows picture pixel (2x, 2y), give or take one.
  rig.player.PanStart = rig.player.PanEnd = Rect(0, 0, 64, 48);
  rig.player.Run(s.get(), s.get(), kPanZoomEffect, 100000);
  const TBitmap& frame = rig.PaintAt({0});
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t* p = frame.ScanLine(y) + x * 3;
      ASSERT_EQ(p[2], 77) << x << "," << y;
      ASSERT_LE(std::abs(p[0] - 2 * x), 1) << x << "," << y;
      ASSERT_LE(std::abs(p[1] - 2 * y), 1) << x << "," << y;
    }
  // The picture fills the frame, so the view is never asked to paint its background.
  EXPECT_EQ(rig.view.backgroundPaints, 0);

  // Half way from the whole picture to its lower right part (16, 12, 64, 48) at 4:3.
  rig.player.PanEnd = Rect(32, 24, 64, 48);
  const TBitmap& moved = rig.PaintAt({512});
  // Half way, the part is (16, 12, 64, 48), which is 48 x 36 shown on 32 x 24, a scale of 1.5, so
  // frame (0, 0) is picture (16, 12).
  EXPECT_EQ(Px(moved, 0, 0), 16u | (12u << 8) | (77u << 16));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t* p = moved.ScanLine(y) + x * 3;
      ASSERT_EQ(p[2], 77);
      ASSERT_NEAR(p[0], 16 + x * 1.5, 1.5) << x << "," << y;
      ASSERT_NEAR(p[1], 12 + y * 1.5, 1.5) << x << "," << y;
    }
}

TEST(TransitionPlayer, PanAndZoomFitsACorrectedPartCentredOverTheBackground) {
  const auto pan = PanPicture();
  // With imageView the view paints its own background once, which this test expects as 0x00FF00;
  // without it the frame uses 0x204080.
  for (bool imageView : {true, false}) {
    SCOPED_TRACE(imageView);
    Rig rig(64, 48);
    rig.view.imageView = imageView;
    const auto s = Flat(64, 48, clBlack), t = Flat(64, 48, clWhite);
    int stops = 0;
    rig.player.OnTransitionStop = [&](TObject*) { ++stops; };
    rig.player.PanBitmap = pan.get();
    // The part begins 16 columns left of the picture; the expected frame shows picture columns 0
    // to 47, so the shown part lies inside the picture as a 48 x 48 square.
    rig.player.PanStart = rig.player.PanEnd = Rect(-16, 0, 48, 48);
    // The end does not show the target for this effect.
    rig.player.Run(s.get(), t.get(), kPanZoomEffect, 0, 0, true);
    // A zero duration ends the transition on the first tick.
    rig.player.TimerTick();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(rig.view.backgroundPaints, imageView ? 1 : 0);
    // 48 x 48 of the picture, scale 1, centred at Trunc(32 - 24) = 8.
    const uint32_t back = ColorPx(imageView ? 0x00FF00 : 0x204080);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint32_t expected =
            x < 8 || x >= 56 ? back : static_cast<uint32_t>(x - 8) | (static_cast<uint32_t>(y) << 8) | (77u << 16);
        ASSERT_EQ(Px(rig.view.front, x, y), expected) << x << "," << y;
      }
  }
}
