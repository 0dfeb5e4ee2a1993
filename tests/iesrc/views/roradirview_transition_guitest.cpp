// The image view's side of the transition player: made on first use through the two events,
// frames shown on the view while its own painting waits, and the transition stopped by
// ClearImage, a resize and the view's end.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <memory>
#include <vector>

#include "RoradIrViewFixture.h"
#include "platform/rtl/TickCount.h"

namespace {

// Builds a solid 24-bit bitmap in one colour; with a red source and a blue target, any sampled
// pixel shows which picture a frame took it from.
std::unique_ptr<TBitmap> Flat(int w, int h, TColor color) {
  auto b = std::make_unique<TBitmap>(w, h, pf24bit);
  b->Canvas()->Brush()->SetColor(color);
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  return b;
}

// Pixel (x, y) of the view's front picture as a colour.
TColor Shown(TRoradIrView* view, int x, int y) { return view->FrontBitmap()->PixelColor(x, y); }

// Each test here starts with a view on a form, a frozen tick count, red and blue pictures the size
// of the client area, and a stop handler that records every sender in stops.
class TransitionView : public ViewOnForm {
 protected:
  void SetUp() override {
    ViewOnForm::SetUp();
    // The player reads its ticks from now, which no test advances, so a run moves forward only
    // through Progress set by hand or a zero duration.
    SetTickCountSource([this] { return now; });
    w = view->viewport()->width();
    h = view->viewport()->height();
    source = Flat(w, h, clRed);
    target = Flat(w, h, clBlue);
    // Setting an event makes the player (see the first test), so every test below finds one
    // already attached to the view.
    view->SetOnTransitionStop([this](TObject* sender) { stops.push_back(sender); });
  }
  // The tick lambda captures this; clearing it keeps code that runs after the fixture from reading
  // a destroyed now.
  void TearDown() override { SetTickCountSource(nullptr); }
  // The sender the events are checked against: the view's TObject, reached through its TComponent
  // base.
  TObject* Self() { return static_cast<TComponent*>(view); }

  uint32_t now = 1000;
  int w = 0, h = 0;
  std::unique_ptr<TBitmap> source, target;
  std::vector<TObject*> stops;
};

}  // namespace

// Only the setters create the player; the getters on a fresh view answer empty and leave it
// absent, and a second setter reuses the same player.
TEST(RoradIrViewTransition, EventsMakeThePlayerOnFirstUse) {
  TRoradIrView view;
  EXPECT_FALSE(view.HasTransition());
  EXPECT_FALSE(view.GetOnTransitionStop());
  EXPECT_FALSE(view.GetOnTransitionStep());
  EXPECT_FALSE(view.HasTransition()) << "the getters make nothing";
  int steps = 0;
  view.SetOnTransitionStep([&](TObject*, int32_t) { ++steps; });
  ASSERT_TRUE(view.HasTransition());
  ASSERT_TRUE(view.GetOnTransitionStep());
  // Calling the stored handler shows the step setter kept the callable it was given.
  view.GetOnTransitionStep()(nullptr, 3);
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(view.GetOnTransitionStop());
  TIETransitionEffects* player = view.Transition();
  view.SetOnTransitionStop([](TObject*) {});
  EXPECT_EQ(view.Transition(), player);
  EXPECT_TRUE(player->OnTransitionStop);
  // The player's View is the view itself, so its frames are drawn on this view.
  EXPECT_EQ(player->View, static_cast<TIEViewLink*>(&view));
  // Stopping an idle player is harmless.
  view.ClearImage();
  view.SizeChanged();
}

TEST_F(TransitionView, FramesStayOnTheViewWhileItsPaintingWaits) {
  LoadPicture(w, h);
  TIETransitionEffects* player = view->Transition();
  // A duration of 100000 keeps the run alive for the whole test; starting it suspends the view's
  // painting exactly once.
  player->Run(source.get(), target.get(), 9, 100000);
  EXPECT_EQ(view->PaintSuspended(), 1);
  // With the clock frozen, Progress is set by hand and the next tick renders that frame.
  player->TimerTick();
  player->Progress = 512;
  player->TimerTick();
  // Wipe Top to Bottom at one half: the top half is the target.
  EXPECT_EQ(Shown(view, 5, h / 4), clBlue);
  EXPECT_EQ(Shown(view, 5, h - 3), clRed);
  // With the ticks held, only the view itself could paint over the frame.
  player->Timer->stop();
  // Update, event processing and a 20 ms wait give any queued paint of the view's own picture the
  // chance to land.
  view->Update();
  QApplication::processEvents();
  QTest::qWait(20);
  EXPECT_EQ(Shown(view, 5, h / 4), clBlue) << "the view's own painting waits";
  EXPECT_EQ(Shown(view, 5, h - 3), clRed);

  // ClearImage ends the run: one stop with the view as sender, and painting resumes; a second
  // ClearImage on the stopped player fires nothing more.
  view->ClearImage();
  EXPECT_FALSE(player->Running);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0], Self());
  EXPECT_EQ(view->PaintSuspended(), 0);
  view->ClearImage();
  EXPECT_EQ(stops.size(), 1u);
}

TEST_F(TransitionView, ResizeStopsARunningTransition) {
  view->Transition()->Run(source.get(), target.get(), 1, 100000);
  view->Transition()->TimerTick();
  // The new geometry reaches the view as a resize once events are processed, and that alone must
  // stop the run and lift the paint suspension.
  view->setGeometry(0, 0, 300, 200);
  QApplication::processEvents();
  EXPECT_FALSE(view->Transition()->Running);
  EXPECT_EQ(stops.size(), 1u);
  EXPECT_EQ(view->PaintSuspended(), 0);
}

TEST_F(TransitionView, EndShowsExactlyTheTargetThenTheViewPaintsAgain) {
  LoadPicture(w, h);
  // The view's own colour at (7, 7), kept to show that its painting comes back after the end.
  const TColor picture = Shown(view, 7, 7);
  // A zero duration puts the first tick at the end, so that tick fires the stop and leaves the
  // whole target on screen.
  view->Transition()->Run(source.get(), target.get(), 27, 0, 0, true);
  view->Transition()->TimerTick();
  ASSERT_EQ(stops.size(), 1u);
  // Sampling every seventh pixel in both directions covers all parts of the client area.
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 7) ASSERT_EQ(Shown(view, x, y), clBlue) << x << "," << y;
  // The end asked the view for an update, which it now paints.
  QApplication::processEvents();
  QTest::qWait(20);
  EXPECT_EQ(Shown(view, 7, 7), picture);
}

TEST_F(TransitionView, TimerPlaysOnTheViewUntilTheEnd) {
  // Real ticks here, so only the player's own timer can carry the run to its end.
  SetTickCountSource(nullptr);
  std::vector<int32_t> steps;
  view->SetOnTransitionStep([&](TObject* sender, int32_t step) {
    EXPECT_EQ(sender, Self());
    steps.push_back(step);
  });
  view->Transition()->Run(source.get(), target.get(), 29, 60, 1, true);
  QElapsedTimer clock;
  clock.start();
  while (view->Transition()->Running && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(view->Transition()->Running);
  EXPECT_EQ(stops.size(), 1u);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), 0);
  // Steps start at 0 and never go back.
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i], steps[i - 1]);
}

TEST_F(TransitionView, ViewGoesAwayInTheMiddleOfATransition) {
  int stepCalls = 0;
  view->SetOnTransitionStep([&](TObject*, int32_t) { ++stepCalls; });
  view->Transition()->Run(source.get(), target.get(), 26, 100000);
  view->Transition()->TimerTick();
  // The view goes while its timer is armed; the wait lets a pending tick fire if anything still
  // held it, and no stop event may be sent either.
  delete view;
  view = nullptr;
  QTest::qWait(20);
  EXPECT_EQ(stepCalls, 1) << "no tick after the view and its player are gone";
  EXPECT_TRUE(stops.empty());
}
