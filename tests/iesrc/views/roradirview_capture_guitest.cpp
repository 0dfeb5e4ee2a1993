// The image view's side of live capture: the I/O component's DirectShow object bound to the view,
// the new-frame and graph-event messages, and the video frame drawn over the current layer.
#include <QtWidgets/QApplication>

#include <memory>
#include <vector>

#include "RoradIrViewFixture.h"
#include "iesrc/io/ieds.h"
#include "iesrc/io/roradirio.h"

namespace {

// A windowless renderer with a frame of a fixed size, recording what the view asks of it.
class RecordingRenderer : public IIEVMRWindowlessControl {
 public:
  RecordingRenderer(int32_t w, int32_t h) : w_(w), h_(h) {}
  void SetVideoPosition(const TRect& source, const TRect& dest) override { positions.push_back({source, dest}); }
  void GetNativeVideoSize(int32_t& width, int32_t& height) override {
    width = w_;
    height = h_;
  }
  void RepaintVideo(TIEViewLink* window, TCanvas* canvas) override { repaints.push_back({window, canvas}); }
  std::vector<std::pair<TRect, TRect>> positions;
  std::vector<std::pair<TIEViewLink*, TCanvas*>> repaints;

 private:
  int32_t w_, h_;
};

bool SameRect(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

}  // namespace

TEST_F(ViewOnForm, CaptureMessagesFireOnlyForAConnectedObjectAndRestoreAcceptNextFrame) {
  TIEDirectShow* ds = view->GetIO()->GetDirectShow();
  int frames = 0, events = 0;
  bool acceptDuringHandler = true;
  view->OnDShowNewFrame = [&](TObject* sender) {
    EXPECT_EQ(sender, static_cast<TObject*>(static_cast<TComponent*>(view)));
    acceptDuringHandler = ds->AcceptNextFrame;
    ++frames;
  };
  view->OnDShowEvent = [&](TObject*) { ++events; };
  const auto post = [&](intptr_t capture) {
    PostViewMessage(view, kViewDShowNewFrameMessage, 0, capture);
    PostViewMessage(view, kViewDShowEventMessage, 0, capture);
    QApplication::processEvents();
  };

  // Nothing is connected in this system: no event, the flag back to True.
  post(reinterpret_cast<intptr_t>(ds));
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(ds->AcceptNextFrame);
  // Without a capture object the messages are dropped.
  post(0);
  EXPECT_EQ(frames + events, 0);

  // A connected object: each message fires its event once, no frame accepted meanwhile.
  ds->Graph = std::make_shared<IIEGraphBuilder>();
  post(reinterpret_cast<intptr_t>(ds));
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(events, 1);
  EXPECT_FALSE(acceptDuringHandler);
  EXPECT_TRUE(ds->AcceptNextFrame);
}

TEST_F(ViewOnForm, ComponentOfTheViewBindsItsDirectShowObjectAndARecreatedWindowRebindsIt) {
  TIEDirectShow* ds = view->GetIO()->GetDirectShow();
  EXPECT_EQ(ds->NotifyWindow(), static_cast<TIEViewLink*>(view));
  EXPECT_EQ(ds->NewFrameMessage(), 8025u);
  EXPECT_EQ(ds->EventMessage(), 8026u);

  view->Paint();
  ds->SetNotifyWindow(nullptr, 0, 0);
  // The same window: the binding is left as it is.
  view->Paint();
  EXPECT_EQ(ds->NotifyWindow(), nullptr);
  // A new window: the next paint rebinds.
  view->SetCtl3D(!view->Ctl3D());
  view->Paint();
  EXPECT_EQ(ds->NotifyWindow(), static_cast<TIEViewLink*>(view));
  EXPECT_EQ(ds->NewFrameMessage(), 8025u);
  EXPECT_EQ(ds->EventMessage(), 8026u);
}

TEST_F(ViewOnForm, VideoFrameIsDrawnOverTheCurrentLayerOnlyWhenRenderingWithAFrame) {
  LoadPicture(128, 96);
  TIEDirectShow* ds = view->GetIO()->GetDirectShow();
  TIELayer* layer = view->Layer(0);
  struct Case {
    const char* name;
    bool render;
    int32_t w, h;
    bool drawn;
  };
  const Case cases[] = {
      {"no video rendered", false, 64, 48, false},
      {"no frame", true, 0, 0, false},
      {"a frame of half the picture's size", true, 64, 48, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto renderer = std::make_shared<RecordingRenderer>(c.w, c.h);
    ds->VMRWindowlessControl = renderer;
    ds->RenderVideo = c.render;
    // A marker in the middle of the drawn picture: the back-buffer copy leaves it to the video.
    TBitmap* front = view->FrontBitmap();
    const TRect drawn = layer->DrawnRect;
    const int32_t mx = (drawn.Left + drawn.Right) / 2, my = (drawn.Top + drawn.Bottom) / 2;
    uint8_t* marker = front->ScanLine(my) + size_t(mx) * 4;
    marker[0] = 1, marker[1] = 2, marker[2] = 3;
    view->Paint();
    const bool kept = marker[0] == 1 && marker[1] == 2 && marker[2] == 3;
    EXPECT_EQ(kept, c.drawn);
    if (!c.drawn) {
      EXPECT_TRUE(renderer->positions.empty());
      EXPECT_TRUE(renderer->repaints.empty());
      continue;
    }
    ASSERT_EQ(renderer->positions.size(), 1u);
    // The whole picture is shown at zoom 100: the whole frame goes to the picture's place.
    EXPECT_TRUE(SameRect(renderer->positions[0].first, TRect{0, 0, 64, 48}));
    EXPECT_TRUE(SameRect(renderer->positions[0].second, drawn));
    EXPECT_EQ(drawn.Right - drawn.Left, 128);
    ASSERT_EQ(renderer->repaints.size(), 1u);
    EXPECT_EQ(renderer->repaints[0].first, static_cast<TIEViewLink*>(view));
    EXPECT_EQ(renderer->repaints[0].second, front->Canvas());
  }
  ds->VMRWindowlessControl.reset();
}
