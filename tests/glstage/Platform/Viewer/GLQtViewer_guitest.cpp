// The viewer widget on an X display (Xvfb, Mesa's software GLX): exposure, coalesced changes,
// resizing, re-creation of its window for new context settings, closing mid-frame, failures,
// the field of view, mouse events and registration by name.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glstage/Source/Platform/Viewer/GLQtViewer.h"
#include "platform/gui/Dialogs.h"

namespace {

// A unit square facing +Z in flat red.
class TRedQuad : public TGLImmaterialSceneObject {
  PELU_CLASS(TRedQuad, TGLImmaterialSceneObject)

 public:
  explicit TRedQuad(TPersistent* owner) : TGLImmaterialSceneObject(owner) {}
  // The quad lies in the plane z = 0 and spans -0.5 to 0.5. Lighting is switched off in SetUp, so
  // glColor3f shows unlit and the frame checks can compare with exactly (255, 0, 0).
  void BuildList(TRenderContextInfo&) override {
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex3f(-0.5f, -0.5f, 0);
    glVertex3f(0.5f, -0.5f, 0);
    glVertex3f(0.5f, 0.5f, 0);
    glVertex3f(-0.5f, 0.5f, 0);
    glEnd();
  }
};

// Keeps the texts of the error boxes instead of showing them.
class TRecordedDialogs : public IDialogs {
 public:
  void ShowMessage(const std::string& text) override { texts.push_back(text); }
  // Records the text and answers mrOk, so any caller that waits for the box goes on as if it had
  // been confirmed.
  TModalResult MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgButtons, int) override {
    texts.push_back(text);
    return mrOk;
  }
  // Both file dialogs answer false, as if cancelled, and leave the parameters unchanged.
  bool OpenDialog(TFileDialogParams&) override { return false; }
  bool SaveDialog(TFileDialogParams&) override { return false; }
  std::vector<std::string> texts;
};

// Checks the condition before the timer, so a condition that already holds returns true without
// processing any event. Otherwise it pumps Qt events for up to 20 ms per round and sleeps 2 ms. It
// returns false once more than `milliseconds` have passed with the condition still false.
bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Pumps events for a fixed time whatever happens. Tests use it where late paints must get their
// chance to arrive before frames are counted.
void Settle(int milliseconds = 300) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// SetUp builds a 128 by 128 top widget holding the viewer, plus a scene with a camera and the red
// quad. After every frame the post-render hook copies the drawn pixels into frame_, and the tests
// read their results from it.
class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(top_.get());
    // Without margins the viewer fills the top widget, so the pixel positions checked at 128 by
    // 128 and at 200 by 150 are the viewer's own.
    layout->setContentsMargins(0, 0, 0, 0);
    viewer_ = new TGLStageViewer(top_.get());
    layout->addWidget(viewer_);
    top_->resize(128, 128);
    // The static_cast relies on AddNewChild creating an instance of the class it is given.
    camera_ = static_cast<TGLCamera*>(scene_->Objects()->AddNewChild(TGLCamera::StaticClass()));
    camera_->Position()->SetPoint(0, 0, 3);
    camera_->SetFocalLength(35);  // at 128 pixels the unit square spans about 88 of them
    quad_ = static_cast<TRedQuad*>(scene_->Objects()->AddNewChild(TRedQuad::StaticClass()));
    viewer_->SetCamera(camera_);
    viewer_->Buffer()->SetLighting(false);
    // With the background at 0x808080 the corner pixels read (128, 128, 128). That grey also fails
    // the red test in RedCentre.
    viewer_->Buffer()->SetBackgroundColor(0x808080);
    // The hook runs while the frame's context is current. glReadPixels returns rows bottom first,
    // and mirrored() flips them so that frame_ pixel (x, y) matches widget coordinates. RGBA rows
    // have no padding, so a pack alignment of 4 fits any width.
    viewer_->SetPostRender([this](TObject*) {
      const int w = viewer_->Buffer()->Width(), h = viewer_->Buffer()->Height();
      QImage image(w, h, QImage::Format_RGBA8888);
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
      frame_ = image.mirrored();
    });
  }
  // The top widget is destroyed first, and the viewer with it as a child, while the scene under
  // owner_ still exists. If a test released top_, reset does nothing here.
  void TearDown() override {
    top_.reset();
    delete owner_;
  }
  void ShowAndWaitForAFrame() {
    top_->show();
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // after a failed wait.
    ASSERT_TRUE(WaitFor([&] { return viewer_->Buffer()->FrameCount() > 0; }));
    // Exposures of the first showing may still come on a busy machine: wait until frames stop.
    for (int quiet = 0, last = -1; quiet < 10 && last != viewer_->Buffer()->FrameCount(); ++quiet) {
      last = viewer_->Buffer()->FrameCount();
      Settle();
    }
  }
  // The centre of the red pixels of the last frame.
  QPointF RedCentre() const {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < frame_.height(); ++y)
      for (int x = 0; x < frame_.width(); ++x) {
        const QColor c = frame_.pixelColor(x, y);
        // Counts only strong red with little green, which excludes the grey background and any
        // blend at the quad's edges.
        if (c.red() > 200 && c.green() < 50) {
          sx += x;
          sy += y;
          ++n;
        }
      }
    // Adding 0.5 moves from pixel indexes to pixel centres. For example, red pixels at x = 0 to 3
    // average 1.5 and give 2, the middle of that 4-pixel span. Without any red pixel the result is
    // (-1, -1).
    return n > 0 ? QPointF(sx / n + 0.5, sy / n + 0.5) : QPointF(-1, -1);
  }

  // owner_ is declared before scene_, so it already exists when scene_'s initializer runs. Both
  // exist before SetUp adds the camera and the quad.
  TComponent* owner_ = new TComponent(nullptr);
  TGLStage* scene_ = new TGLStage(owner_);
  TGLCamera* camera_ = nullptr;
  TRedQuad* quad_ = nullptr;
  std::unique_ptr<QWidget> top_;
  TGLStageViewer* viewer_ = nullptr;
  QImage frame_;
};

TEST_F(ViewerTest, ExposureRenders) {
  // Before the widget is shown there is no rendering context. Exposure creates it.
  EXPECT_EQ(viewer_->Buffer()->RenderingContext(), nullptr);
  ShowAndWaitForAFrame();
  ASSERT_NE(viewer_->Buffer()->RenderingContext(), nullptr);
  EXPECT_EQ(viewer_->Buffer()->Width(), viewer_->RenderWindow()->width());
  ASSERT_FALSE(frame_.isNull());
  EXPECT_EQ(frame_.pixelColor(64, 64), QColor(255, 0, 0));
  EXPECT_EQ(frame_.pixelColor(2, 2), QColor(128, 128, 128));
}

TEST_F(ViewerTest, ChangesBetweenPaintsGiveOneFrame) {
  ShowAndWaitForAFrame();
  // A busy X server may send a late exposure, adding a frame of its own; changes that were not
  // gathered would give three frames every time.
  int added = 0;
  // Each attempt moves the quad to a new x so the change is real. It also hides and re-shows the
  // quad, so three separate changes land before one paint. Up to three attempts allow for a late
  // exposure that adds a frame of its own.
  for (int attempt = 0; attempt < 3 && added != 1; ++attempt) {
    const int frames = viewer_->Buffer()->FrameCount();
    quad_->Position()->SetPoint(0.1f * (attempt + 1), 0, 0);
    quad_->SetVisible(false);
    quad_->SetVisible(true);
    Settle();
    added = viewer_->Buffer()->FrameCount() - frames;
  }
  EXPECT_EQ(added, 1);
}

TEST_F(ViewerTest, ResizedViewerKeepsTheQuadCentred) {
  ShowAndWaitForAFrame();
  top_->resize(200, 150);
  // The wait ends at the first frame of the new size. The settle that follows lets any later frame
  // of that size replace it before the centre is measured.
  ASSERT_TRUE(WaitFor([&] { return frame_.width() == 200 && frame_.height() == 150; }));
  Settle();
  const QPointF centre = RedCentre();
  EXPECT_NEAR(centre.x(), 100, 1);
  EXPECT_NEAR(centre.y(), 75, 1);
  EXPECT_EQ(viewer_->Buffer()->Width(), 200);
  EXPECT_EQ(viewer_->Buffer()->Height(), 150);
}

TEST_F(ViewerTest, ContextOptionsRecreateTheWindowAndFramesResume) {
  ShowAndWaitForAFrame();
  QWindow* before = viewer_->RenderWindow();
  GLint stencil = -1;
  // The hook runs in whichever context draws the frame, so stencil shows the stencil depth of the
  // new window's context.
  viewer_->SetBeforeRender([&](TObject*) { glGetIntegerv(GL_STENCIL_BITS, &stencil); });
  viewer_->Buffer()->SetContextOptions({roDoubleBuffer, roRenderToWindow, roStencilBuffer});
  ASSERT_TRUE(WaitFor([&] { return viewer_->RenderWindow() != before && stencil >= 8; }));
  const int frames = viewer_->Buffer()->FrameCount();
  // frame_ is cleared so that a non-null image later proves the post-render hook ran again after
  // the window was re-created.
  frame_ = QImage();
  quad_->Position()->SetPoint(0, 0, 0.5f);
  ASSERT_TRUE(WaitFor([&] { return viewer_->Buffer()->FrameCount() > frames && !frame_.isNull(); }));
  EXPECT_EQ(frame_.pixelColor(64, 64), QColor(255, 0, 0));
}

TEST_F(ViewerTest, ImpossibleOptionsFallBackInsteadOfStayingDark) {
  viewer_->Buffer()->SetColorDepth(cdFloat128bits);
  viewer_->Buffer()->SetAntiAliasing(aa4xHQ);
  // All three settings are applied before the first showing, so the first context must be made
  // with or without them.
  viewer_->Buffer()->SetContextOptions({roDoubleBuffer, roRenderToWindow, roStereo});
  Settle(50);
  ShowAndWaitForAFrame();
  ASSERT_FALSE(frame_.isNull());
  EXPECT_EQ(frame_.pixelColor(64, 64), QColor(255, 0, 0));
}

TEST_F(ViewerTest, ClosingMidFrameCrashesNothing) {
  ShowAndWaitForAFrame();
  // Closing and freeing the window from inside a frame, with a structural change on top.
  viewer_->SetPostRender([&](TObject*) {
    viewer_->Buffer()->SetContextOptions({roDoubleBuffer});
    top_->close();
    top_.release()->deleteLater();
    QCoreApplication::processEvents();
  });
  quad_->Position()->SetPoint(0.2f, 0, 0);
  Settle();
  EXPECT_EQ(top_, nullptr);
  // The scene lives on without the viewer's buffer.
  EXPECT_EQ(scene_->BufferCount(), 0);
  // Changing the scene after its last buffer has gone must not reach the deleted viewer.
  quad_->Position()->SetPoint(0.3f, 0, 0);
  Settle(50);
}

TEST_F(ViewerTest, AFailingFrameIsReportedOnce) {
  TRecordedDialogs dialogs;
  // While scoped exists, error boxes go to dialogs instead of the screen.
  TScopedDialogs scoped(dialogs);
  ShowAndWaitForAFrame();
  viewer_->SetBeforeRender([](TObject*) { throw Exception("Frame failed"); });
  for (int i = 0; i < 3; ++i) {
    quad_->Position()->SetPoint(0.1f * i, 0, 0);
    Settle(60);
  }
  // Three changes that each fail a frame give one message. Its text is the exception text with a
  // full stop added.
  EXPECT_EQ(dialogs.texts, (std::vector<std::string>{"Frame failed."}));
}

TEST_F(ViewerTest, FieldOfViewUsesTheSmallerSide) {
  // The widget is resized without being shown, and its smaller side of 441 drives the field of
  // view. Setting 60 degrees gives a focal length of 441 / (2 tan 30°), about 381.9.
  viewer_->resize(441, 608);
  EXPECT_NEAR(viewer_->FieldOfView(), camera_->GetFieldOfView(441), 1e-4);
  viewer_->SetFieldOfView(60);
  EXPECT_NEAR(camera_->FocalLength(), 441 / (2 * std::tan(30 * M_PI / 180)), 1e-2);
  // A viewer made with no parent or camera is 100 by 100 and has no vertical sync. Its field of
  // view reads 0, and setting one has no effect.
  TGLStageViewer bare;
  EXPECT_EQ(bare.width(), 100);
  EXPECT_EQ(bare.height(), 100);
  EXPECT_EQ(bare.VSync(), vsmNoSync);
  EXPECT_EQ(bare.FieldOfView(), 0);
  bare.SetFieldOfView(60);  // nothing to set
  EXPECT_EQ(bare.FieldOfView(), 0);
}

TEST_F(ViewerTest, MouseEventsBecomeTheViewersAndEnterLeaveSetTheFlag) {
  ShowAndWaitForAFrame();
  struct Filter : QObject {
    std::vector<QEvent::Type> seen;
    bool eventFilter(QObject*, QEvent* e) override {
      // Only these three types are recorded. Returning false lets every event go on to the viewer.
      if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::Wheel || e->type() == QEvent::KeyPress)
        seen.push_back(e->type());
      return false;
    }
  } filter;
  viewer_->installEventFilter(&filter);
  QWindow* window = viewer_->RenderWindow();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // The events go to the render window, not to the viewer. The filter sees them only if the viewer
  // passes them on as its own.
  QCoreApplication::sendEvent(window, &press);
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &wheel);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &key);
  EXPECT_EQ(filter.seen, (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::Wheel, QEvent::KeyPress}));
  // The focus check also passes when the top widget is not the active window, since Qt may then
  // not give focus at all.
  EXPECT_TRUE(viewer_->hasFocus() || QApplication::focusWidget() == viewer_ || !top_->isActiveWindow());

  std::vector<std::string> heard;
  viewer_->OnMouseEnter = [&](TObject* s) {
    EXPECT_EQ(s, viewer_);
    heard.push_back("enter");
  };
  viewer_->OnMouseLeave = [&](TObject*) { heard.push_back("leave"); };
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(window, &enter);
  EXPECT_TRUE(viewer_->MouseInside());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(window, &leave);
  EXPECT_FALSE(viewer_->MouseInside());
  EXPECT_EQ(heard, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(ViewerTest, VSyncIsSetBeforeEachFrame) {
  // set is static so that the lambdas can fill it without capturing.
  static std::vector<int> set;
  set.clear();
  const TSwapIntervalDispatch saved = SwapIntervalDispatch;
  // Reporting a current interval of 0 means that vsmSync needs a change, which must reach
  // SetSwapInterval.
  SwapIntervalDispatch.GetSwapInterval = [](int& interval) {
    interval = 0;
    return true;
  };
  SwapIntervalDispatch.SetSwapInterval = [](int interval) { set.push_back(interval); };
  viewer_->SetVSync(vsmSync);
  ShowAndWaitForAFrame();
  // The dispatch is restored before any check or skip, so later tests get the real functions back.
  // The failed ASSERT inside ShowAndWaitForAFrame still reaches this line, because it returns only
  // from the helper.
  SwapIntervalDispatch = saved;
  if (!PlatformSwapControl) GTEST_SKIP() << "the display offers no swap control";
  ASSERT_FALSE(set.empty());
  EXPECT_EQ(set.front(), 1);
}

TEST_F(ViewerTest, EndLoadingMakesTheContextAtOnce) {
  EXPECT_EQ(viewer_->Buffer()->RenderingContext(), nullptr);
  // EndLoading creates the context at once, without the widget being shown.
  viewer_->EndLoading();
  EXPECT_NE(viewer_->Buffer()->RenderingContext(), nullptr);
}

TEST(ViewerRegistration, CreatedByName) {
  // InitGLQtViewer registers the class by name, and DoneGLQtViewer removes it again, after which
  // GetClass finds nothing.
  InitGLQtViewer();
  std::unique_ptr<TPersistent> made = FindClass("TGLStageViewer").Create();
  auto* viewer = dynamic_cast<TGLStageViewer*>(made.get());
  ASSERT_NE(viewer, nullptr);
  EXPECT_NE(viewer->Buffer(), nullptr);
  DoneGLQtViewer();
  EXPECT_EQ(GetClass("TGLStageViewer"), nullptr);
}

}  // namespace
