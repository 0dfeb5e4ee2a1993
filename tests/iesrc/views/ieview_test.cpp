// TIEView: resolution, attachments, border and the front bitmap, through a small concrete view.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <string>
#include <vector>

#include "iesrc/views/ieview.h"

namespace {

// Concrete view for these tests: the alpha members do nothing, and the three paint hooks share one
// depth counter so a test can see whether every suspend is matched by a resume.
class TestView : public TIEView {
 public:
  using TIEView::TIEView;
  TIEBitmap* GetAlphaBitmap() override { return nullptr; }
  bool HasAlpha() override { return false; }
  void RemoveAlpha(bool) override {}
  void SuspendPaint() override { ++suspended; }
  int32_t ResumePaint() override { return --suspended; }
  int32_t ResumePaintQuietly() override { return --suspended; }
  // Rises by one on each SuspendPaint and falls by one on each resume call; both resume calls
  // return the new depth.
  int suspended = 0;
};

TEST(IEView, StartsWithTheDefaults) {
  TestView v;
  EXPECT_EQ(v.BorderStyle(), bsSingle);
  EXPECT_TRUE(v.Ctl3D());
  EXPECT_TRUE(v.ParentCtl3D());
  EXPECT_EQ(v.Background(), clBtnFace);
  // A new view has no resolution: both axes read 0 until SetDpi gives them a value.
  EXPECT_EQ(v.DpiX(), 0);
  EXPECT_EQ(v.DpiY(), 0);
  EXPECT_EQ(v.AttachmentCount(), 0);
  EXPECT_FALSE(v.OnMouseEnter);
  EXPECT_EQ(v.GetVCLBitmap(), nullptr);
  EXPECT_EQ(v.GetImageBitmap(), nullptr);
  // A fresh view links to itself, seen as a TComponent.
  EXPECT_EQ(v.LinkComponent(), static_cast<TComponent*>(&v));
  // A sunken client edge of two pixels.
  EXPECT_EQ(v.frameWidth(), 2);
  EXPECT_EQ(v.frameShadow(), QFrame::Sunken);
}

TEST(IEView, ZeroKeepsTheResolution) {
  TestView v;
  v.SetDpi(300, 200);
  // A zero axis keeps the value it had, so (0, 72) after (300, 200) leaves 300 and 72.
  v.SetDpi(0, 72);
  EXPECT_EQ(v.DpiX(), 300);
  EXPECT_EQ(v.DpiY(), 72);
  v.SetDpiSuspended(96, 0);
  EXPECT_EQ(v.DpiX(), 96);
  EXPECT_EQ(v.DpiY(), 72);
  // SetDpiSuspended ends at the depth it began with, so each suspend it makes is matched by a
  // resume.
  EXPECT_EQ(v.suspended, 0);
}

TEST(IEView, BorderChangesRecreateTheWindowOnlyOnChange) {
  TestView v;
  v.SetBorderStyle(bsSingle);
  v.SetCtl3D(true);
  // Setting the style and 3D flag to the values they already hold does not recreate the window.
  EXPECT_EQ(v.RecreateCount(), 0);
  v.SetCtl3D(false);
  EXPECT_EQ(v.RecreateCount(), 1);
  // Without Ctl3D the frame is one pixel wide; bsNone takes it to zero.
  EXPECT_EQ(v.frameWidth(), 1);
  v.SetBorderStyle(bsNone);
  EXPECT_EQ(v.RecreateCount(), 2);
  EXPECT_EQ(v.frameWidth(), 0);
  v.SetBorderStyle(bsNone);
  EXPECT_EQ(v.RecreateCount(), 2);
}

// Destroying the view tells each attachment once, in registration order, with kind 1.
TEST(IEView, DestroyTellsEveryAttachmentOnce) {
  std::vector<std::string> calls;
  TObject* sender = nullptr;
  {
    auto v = std::make_unique<TestView>();
    for (const char* name : {"a", "b", "c"}) {
      // Each callback records its name plus "1" when called with destroying true, "0" otherwise,
      // and stores the sender it was given.
      v->AttachComponent([&calls, &sender, name](TObject* s, bool destroying) {
        calls.push_back(std::string(name) + (destroying ? "1" : "0"));
        sender = s;
      });
    }
    sender = static_cast<TComponent*>(v.get());
    // The reset runs inside the block so the view is gone before the calls are checked, while
    // calls lives on past it.
    v.reset();
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "c1"}));
}

// A callback that detaches while the view goes frees nothing twice (ASan would tell).
TEST(IEView, DetachDuringDestroyIsHarmless) {
  auto v = std::make_unique<TestView>();
  TestView* raw = v.get();
  int calls = 0;
  int32_t second = -1;
  const int32_t first = v->AttachComponent([&](TObject*, bool) {
    ++calls;
    // second is captured by reference and already holds its handle when this runs, because
    // destruction starts only after the second attach.
    raw->DetachComponent(second);
  });
  second = v->AttachComponent([&](TObject*, bool) { ++calls; });
  (void)first;
  v.reset();
  // One call shows that the entry detached during destruction is not called afterwards.
  EXPECT_EQ(calls, 1);
}

TEST(IEView, HandlesAreCountedAndDetachIgnoresUnknownOnes) {
  int calls = 0;
  TestView v;
  const int32_t a = v.AttachComponent([&](TObject*, bool) { ++calls; });
  const int32_t b = v.AttachComponent([&](TObject*, bool) { ++calls; });
  EXPECT_NE(a, b);
  v.DetachComponent(a);
  // Detaching a handle already removed, a negative one or one never given is ignored, so one of
  // the two entries stays attached.
  v.DetachComponent(a);
  v.DetachComponent(-1);
  v.DetachComponent(12345);
  EXPECT_EQ(v.AttachmentCount(), 1);
  // Handles are never given again.
  const int32_t c = v.AttachComponent([&](TObject*, bool) { ++calls; });
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  v.NotifyAttached();
  // NotifyAttached calls the remaining b and c, giving 2.
  EXPECT_EQ(calls, 2);
}

TEST(IEView, NotifyAttachedSurvivesDetachingCallbacks) {
  // Declared before the view: the view's end still calls the remaining entries.
  std::vector<std::string> calls;
  int32_t self = -1, later = -1;
  TestView v;
  v.AttachComponent([&](TObject* s, bool destroying) {
    EXPECT_EQ(s, static_cast<TComponent*>(&v));
    calls.push_back(destroying ? "a1" : "a");
  });
  // Detaches itself and the entry after it.
  self = v.AttachComponent([&](TObject*, bool) {
    calls.push_back("b");
    // self and later are read by reference when the callback runs, after both have their handles.
    v.DetachComponent(self);
    v.DetachComponent(later);
  });
  later = v.AttachComponent([&](TObject*, bool) { calls.push_back("c"); });
  v.AttachComponent([&](TObject*, bool destroying) { calls.push_back(destroying ? "d1" : "d"); });
  v.NotifyAttached();
  // The pass skips c, which b detached ahead of it, and still reaches d.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(v.AttachmentCount(), 2);
  calls.clear();
  // A second pass shows that b and c are gone for good.
  v.NotifyAttached();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "d"}));
}

// What is drawn through GetViewCanvas lands in the front bitmap of the viewport's size.
TEST(IEView, ViewCanvasDrawsIntoTheFrontBitmap) {
  TestView v;
  v.resize(120, 80);
  v.show();
  QApplication::processEvents();
  TBitmap* front = v.FrontBitmap();
  // The front bitmap follows the viewport, which sits inside the frame, not the size of the whole
  // widget.
  EXPECT_EQ(front->Width(), v.viewport()->width());
  EXPECT_EQ(front->Height(), v.viewport()->height());
  EXPECT_EQ(front->PixelFormat(), pf32bit);
  TCanvas* c = GetViewCanvas(&v);
  // pmNot inverts what it draws over, so drawing the same outline twice restores the original
  // bytes, which proves both draws land in the front bitmap.
  c->Pen()->SetMode(pmNot);
  c->Brush()->SetStyle(bsClear);
  const std::vector<uint8_t> before = front->SaveToBytes();
  c->Rectangle(10, 10, 50, 40);
  EXPECT_NE(front->SaveToBytes(), before);
  c->Rectangle(10, 10, 50, 40);
  EXPECT_EQ(front->SaveToBytes(), before);
  // The screen shows the front bitmap.
  c->Pen()->SetMode(pmCopy);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clRed);
  c->FillRect(Rect(0, 0, 20, 20));
  const QImage shown = v.viewport()->grab().toImage();
  EXPECT_EQ(shown.pixelColor(5, 5), QColor(255, 0, 0));
}

}  // namespace
