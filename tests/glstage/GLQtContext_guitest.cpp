// The Qt context on an X display (Xvfb, Mesa's software GLX): window contexts, their destruction
// with the window, and vertical sync.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
// Qt's native-interface header names EGL's context type like the engine's exception class.
#define EGLContext EGLContextHandle
#include <QtGui/QOpenGLContext>
#undef EGLContext
#include <QtGui/QPixmap>
#include <QtGui/QPlatformSurfaceEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glstage/Source/Platform/GLQtContext.h"
#include "glstage/Source/Platform/GLViewer.h"

namespace {

// Collects Qt's warnings while it lives; the X connection reports protocol errors this way.
class WarningLog {
 public:
  // Installing the handler replaces the one in place, which is kept so the destructor can put it
  // back; the log is active only while the object lives, but the collected lines are not cleared
  // here.
  WarningLog() { previous_ = qInstallMessageHandler(&WarningLog::Handle); }
  ~WarningLog() { qInstallMessageHandler(previous_); }
  // A function-local static shared by every WarningLog, so lines gathered under one log stay until
  // a caller clears them, as the destruction test does after constructing its log.
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  // Lines that tell of an X or GLX error.
  static std::vector<std::string> Errors() {
    // Matching is by plain substring, so "GLX error: BadMatch" counts while "ERROR" would not;
    // "non-opengl" is matched as well.
    std::vector<std::string> errors;
    for (const std::string& line : Lines())
      if (line.find("error") != std::string::npos || line.find("Error") != std::string::npos ||
          line.find("non-opengl") != std::string::npos)
        errors.push_back(line);
    return errors;
  }

 private:
  // Debug and info messages are dropped and everything else is kept; the previous handler is not
  // called, so kept messages are not printed while a log lives.
  static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) Lines().push_back(text.toStdString());
  }
  QtMessageHandler previous_;
};

// Polls the event queue in slices of up to 50 ms for at most 5 seconds; the assertion ends only
// this helper on failure, and the calling test carries on.
void WaitExposed(QWindow& window) {
  QElapsedTimer timer;
  timer.start();
  while (!window.isExposed() && timer.elapsed() < 5000) QGuiApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(window.isExposed());
}

// Returns the engine exception's message, or the fixed text "(no exception)", so comparing against
// an expected message shows a readable value when nothing was thrown; exceptions of other types
// pass through.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

// Reads one pixel of the current read buffer with the bottom-left origin of GL; the zeroed array
// gives zeros if nothing is written.
std::array<int, 4> PixelAt(int x, int y) {
  GLubyte p[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

TEST(GLQtWindowContext, ClearColourReadsBackBeforeTheSwap) {
  QWindow window;
  window.resize(64, 48);
  TGLQtContext context;
  context.SetDepthBits(24);
  context.SetOptions({coDoubleBuffered});
  // Created before the window is shown: the requests set above must come first, and creation makes
  // the window an OpenGL surface.
  context.CreateContext(&window);
  EXPECT_EQ(context.RenderOutputDevice(), &window);
  EXPECT_EQ(window.surfaceType(), QSurface::OpenGLSurface);
  EXPECT_EQ(context.Acceleration(), raSoftware);  // Mesa's llvmpipe under Xvfb
  window.show();
  WaitExposed(window);

  context.Activate();
  EXPECT_EQ(CurrentContext, &context);
  EXPECT_TRUE(HasPlatformExtension("GLX_ARB_create_context"));
  glViewport(0, 0, 64, 48);
  // Expected bytes: 0.25 × 255 = 63.75 gives 64, 0.5 × 255 = 127.5 gives 127 or 128, 0.75 × 255 =
  // 191.25 gives 191, hence the tolerance of 1 below.
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The back buffer is read before SwapBuffers, since its contents after a swap cannot be relied
  // upon.
  glReadBuffer(GL_BACK);
  const std::array<int, 4> pixel = PixelAt(32, 24);
  EXPECT_NEAR(pixel[0], 64, 1);
  EXPECT_NEAR(pixel[1], 128, 1);
  EXPECT_NEAR(pixel[2], 191, 1);
  context.SwapBuffers();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glFinish();
  // What the X server shows of the window once presented. A late expose on a busy server can
  // clear the window after the swap, so present again until the server shows it (a few rounds).
  QColor shown = window.screen()->grabWindow(window.winId()).toImage().pixelColor(32, 24);
  // At most 40 rounds of 25 ms, about one second, before the checks below report the last colour
  // grabbed.
  for (int round = 0; round < 40 && shown != QColor(64, 128, 191); ++round) {
    QThread::msleep(25);
    QCoreApplication::processEvents();
    // Each round clears again with the same colour because the back buffer after a swap is not
    // kept.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    context.SwapBuffers();
    glFinish();
    shown = window.screen()->grabWindow(window.winId()).toImage().pixelColor(32, 24);
  }
  EXPECT_NEAR(shown.red(), 64, 1);
  EXPECT_NEAR(shown.green(), 128, 1);
  EXPECT_NEAR(shown.blue(), 191, 1);
  context.Deactivate();
  // Deactivated first, then destroyed; afterwards the context is invalid and no longer names its
  // window.
  context.DestroyContext();
  EXPECT_FALSE(context.IsValid());
  EXPECT_EQ(context.RenderOutputDevice(), nullptr);
}

TEST(GLQtWindowContext, BuffersAreWhatQtGranted) {
  struct Case {
    int depth, stencil;
  };
  // For each case the bits GL reports must match the granted format; the lower bound on depth is
  // capped at 24, so a request of 32 passes with 24 and one of 16 needs at least 16.
  for (const Case c : {Case{32, 8}, Case{24, 0}, Case{16, 8}}) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) + ", stencil " + std::to_string(c.stencil));
    QWindow window;
    window.resize(16, 16);
    TGLQtContext context;
    context.SetDepthBits(c.depth);
    context.SetStencilBits(c.stencil);
    context.CreateContext(&window);
    context.Activate();
    GLint depth = -1, stencil = -1;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    context.Deactivate();
    const QSurfaceFormat granted = context.GrantedFormat();
    EXPECT_EQ(depth, granted.depthBufferSize());
    // An unspecified stencil size in the format is -1, while GL reports 0, so the format side is
    // clamped at 0.
    EXPECT_EQ(stencil, std::max(0, granted.stencilBufferSize()));
    EXPECT_GE(depth, std::min(c.depth, 24));
    EXPECT_GE(stencil, c.stencil);
  }
}

// Records, when the window's surface is about to go, whether the context was still there.
class SurfaceEndProbe : public QObject {
 public:
  // Holds a reference, so the context must outlive the probe; in the test the context is declared
  // first and so destroyed last.
  explicit SurfaceEndProbe(const TGLContext& context) : context_(context) {}
  bool sawEnd = false;
  bool contextValidAtEnd = true;
  bool surfaceAtEnd = false;

 protected:
  // Always returns false so the event still reaches the window and any other filter.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
      sawEnd = true;
      contextValidAtEnd = context_.IsValid();
      // A non-null handle means the native window still exists when the event arrives.
      surfaceAtEnd = static_cast<QWindow*>(watched)->handle() != nullptr;
    }
    return false;
  }

 private:
  const TGLContext& context_;
};

// With tracking on, the context must already be invalid when the window's surface is about to go,
// in every arrangement; with tracking off it survives.
TEST(GLQtWindowContext, GoesBeforeTheSurfaceOfItsWindow) {
  struct Case {
    const char* name;
    bool tracking;
    // Builds the windows around `drawn`, shows them and then ends the surface of `drawn`.
    std::function<void(QWindow* drawn, const std::function<void()>& shown)> run;
  };
  const Case cases[] = {
      {"the top-level window around it is closed", true,
       [](QWindow* drawn, const std::function<void()>& shown) {
         QWindow top;
         top.resize(80, 60);
         // The window is detached again after closing so the stack-held top window does not delete
         // the heap window the test still owns.
         drawn->setParent(&top);
         // Each case calls `shown` at its own point: here after parenting and before showing.
         shown();
         top.show();
         WaitExposed(top);
         top.close();
         drawn->setParent(nullptr);
       }},
      {"only its own window goes", true,
       [](QWindow* drawn, const std::function<void()>& shown) {
         shown();
         drawn->show();
         WaitExposed(*drawn);
         drawn->destroy();
       }},
      {"the form around its container is deleted", true,
       [](QWindow* drawn, const std::function<void()>& shown) {
         shown();
         auto* form = new QWidget;
         form->resize(80, 60);
         QWidget* container = QWidget::createWindowContainer(drawn, form);
         container->resize(40, 30);
         form->show();
         WaitExposed(*drawn);
         // The container owns the window now: it goes with the form.
         delete form;
       }},
      {"tracking switched off", false,
       [](QWindow* drawn, const std::function<void()>& shown) {
         shown();
         drawn->show();
         WaitExposed(*drawn);
         drawn->destroy();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WarningLog log;
    // Lines from earlier cases survive in the shared static, so they are cleared after the log is
    // installed.
    WarningLog::Lines().clear();
    // Set per case from the table and put back to true right after the run so later cases and
    // tests see the default.
    TrackWindowDestruction = c.tracking;
    auto* window = new QWindow;
    // The QPointer turns null if the window is deleted during the run, as in the form case, so the
    // cleanup below deletes only a window still alive.
    QPointer<QWindow> alive(window);
    window->resize(40, 30);
    TGLQtContext context;
    context.SetDepthBits(24);
    context.SetOptions({coDoubleBuffered});
    // Filters run last-installed first: this one sees the event after the context's.
    SurfaceEndProbe probe(context);
    window->installEventFilter(&probe);
    // Creates the context, draws once to prove it works and leaves nothing current.
    c.run(window, [&] {
      context.CreateContext(window);
      context.Activate();
      glClear(GL_COLOR_BUFFER_BIT);
      context.Deactivate();
    });
    TrackWindowDestruction = true;
    EXPECT_TRUE(probe.sawEnd);
    EXPECT_TRUE(probe.surfaceAtEnd);
    // The probe runs after the context's own filter, so with tracking on it already sees an
    // invalid context; with tracking off the context is valid both then and afterwards.
    EXPECT_EQ(probe.contextValidAtEnd, !c.tracking);
    EXPECT_EQ(context.IsValid(), !c.tracking);
    // Only the untracked case still holds a context here.
    if (context.IsValid()) context.DestroyContext();
    if (alive) {
      // The probe is removed first so deleting the window sends it no further events.
      alive->removeEventFilter(&probe);
      delete alive.data();
    }
    EXPECT_FALSE(context.IsValid());
    // No X or GLX error may have been logged in any arrangement.
    EXPECT_EQ(WarningLog::Errors(), std::vector<std::string>{});
  }
}

// Created without tracking, the context stays valid after its window's native surface is
// destroyed, so activation has nothing to make current and fails.
TEST(GLQtWindowContext, ActivationFailureIsReportedWhenAsked) {
  QWindow window;
  window.resize(16, 16);
  TrackWindowDestruction = false;
  TGLQtContext context;
  context.CreateContext(&window);
  TrackWindowDestruction = true;
  window.destroy();
  {
    // The log is scoped to this block so Qt's warnings for the ignored failure are collected
    // instead of printed.
    WarningLog log;
    context.Activate();  // failures ignored by default
    context.Deactivate();
  }
  // Switched off only for the next activation and restored straight after, so the other tests keep
  // the default.
  IgnoreContextFailures = false;
  EXPECT_EQ(MessageOf([&] { context.Activate(); }),
            "Context activation failed: 0, QOpenGLContext::makeCurrent failed");
  IgnoreContextFailures = true;
  // A failed activation leaves the context inactive.
  EXPECT_FALSE(context.Active());
  context.DestroyContext();
}

// Each case leaves the context created on `second`; destroying `first` must then leave it valid
// and destroying `second` must invalidate it, so only the latest window is watched.
TEST(GLQtWindowContext, WatchEndsWithTheContext) {
  struct Case {
    const char* name;
    // Leaves `context` created on `second` after it was, or failed to be, on `first`.
    std::function<void(TGLQtContext& context, QWindow& first, QWindow& second)> run;
  };
  const Case cases[] = {
      {"destroyed, then created on another window",
       [](TGLQtContext& context, QWindow& first, QWindow& second) {
         context.CreateContext(&first);
         context.DestroyContext();
         context.CreateContext(&second);
       }},
      {"creation refused on a raster window",
       [](TGLQtContext& context, QWindow& first, QWindow& second) {
         first.setSurfaceType(QSurface::RasterSurface);
         first.create();
         // A raster window is refused before any context exists.
         EXPECT_EQ(MessageOf([&] { context.CreateContext(&first); }), "OS Error : the window is no OpenGL surface");
         EXPECT_FALSE(context.IsValid());
         context.CreateContext(&second);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWindow first, second;
    first.resize(16, 16);
    second.resize(16, 16);
    TGLQtContext context;
    c.run(context, first, second);
    first.destroy();
    EXPECT_TRUE(context.IsValid());
    second.destroy();
    EXPECT_FALSE(context.IsValid());
  }
  // A context freed before its window leaves nothing watching it.
  QWindow window;
  // A context going out of scope before its window; destroying the window afterwards must not
  // reach the freed context.
  window.resize(16, 16);
  {
    TGLQtContext context;
    context.CreateContext(&window);
  }
  window.destroy();
}

// Every call made through the replaced Hint entry is appended here as a target and mode pair.
std::vector<std::array<GLenum, 2>> g_hints;
void APIENTRY RecordHint(GLenum target, GLenum mode) { g_hints.push_back({target, mode}); }

TEST(GLQtWindowContext, HighQualityAntiAliasingAsksForTheNicestFilter) {
  struct Case {
    TGLAntiAliasing antiAliasing;
    bool hinted;
  };
  // The real extension flags are saved so each case can force them and then put them back.
  const bool multisample = GL_ARB_multisample, filterHint = GL_NV_multisample_filter_hint;
  for (const Case c : {Case{aa2xHQ, true}, Case{aa4xHQ, true}, Case{aa4x, false}, Case{aaDefault, false}}) {
    SCOPED_TRACE(static_cast<int>(c.antiAliasing));
    QWindow window;
    window.resize(16, 16);
    TGLQtContext context;
    context.SetAntiAliasing(c.antiAliasing);
    context.CreateContext(&window);
    // The flags are forced only after this first activation, which reads the binding and would
    // overwrite them.
    context.Activate();  // reads the binding of this context
    context.Deactivate();
    // The software driver has no filter hint: the flags say it has, and the call is recorded.
    GL_ARB_multisample = GL_NV_multisample_filter_hint = true;
    // The real entry is saved and restored straight after the second activation, before the checks
    // run.
    const auto savedHint = GLDispatch.Hint;
    GLDispatch.Hint = &RecordHint;
    g_hints.clear();
    // Only aa2xHQ and aa4xHQ issue the single call with GL_MULTISAMPLE_FILTER_HINT_NV and
    // GL_NICEST; aa4x and aaDefault issue none.
    context.Activate();
    context.Deactivate();
    GLDispatch.Hint = savedHint;
    GL_ARB_multisample = multisample;
    GL_NV_multisample_filter_hint = filterHint;
    const std::vector<std::array<GLenum, 2>> expected =
        c.hinted ? std::vector<std::array<GLenum, 2>>{{GL_MULTISAMPLE_FILTER_HINT_NV, GL_NICEST}}
                 : std::vector<std::array<GLenum, 2>>{};
    EXPECT_EQ(g_hints, expected);
  }
}

// The interval the fake getter reports; the fake setter updates it and appends each value to the
// list below.
int g_interval = 0;
std::vector<int> g_intervalsSet;
bool FakeGetSwapInterval(int& interval) {
  interval = g_interval;
  return true;
}
void FakeSetSwapInterval(int interval) {
  g_interval = interval;
  g_intervalsSet.push_back(interval);
}

TEST(GLQtVSync, SetsTheIntervalOnlyWhenItDiffers) {
  // Xvfb's software GLX has no swap control: the window system's calls are replaced, and the
  // binding is told it has swap control once the context is current.
  QWindow window;
  window.resize(16, 16);
  TGLQtContext context;
  context.SetOptions({coDoubleBuffered});
  context.CreateContext(&window);
  context.Activate();
  // Software GLX starts with no swap control reported.
  EXPECT_FALSE(PlatformSwapControl);
  // The real window-system calls are saved and restored at the end of the test.
  const TSwapIntervalDispatch saved = SwapIntervalDispatch;
  SwapIntervalDispatch = {&FakeGetSwapInterval, &FakeSetSwapInterval};
  g_interval = 0;
  g_intervalsSet.clear();
  SetupVSync(vsmSync);  // without swap control: nothing
  EXPECT_TRUE(g_intervalsSet.empty());

  PlatformSwapControl = true;
  // The fake reports 0, so the first vsmSync sets 1 and the second finds 1 and sets nothing;
  // vsmNoSync then sets 0 once, giving the list 1, 0.
  SetupVSync(vsmSync);
  SetupVSync(vsmSync);
  EXPECT_EQ(g_intervalsSet, std::vector<int>{1});
  SetupVSync(vsmNoSync);
  SetupVSync(vsmNoSync);
  EXPECT_EQ(g_intervalsSet, (std::vector<int>{1, 0}));
  // A mode value of 2 fails an assertion instead of setting anything.
  EXPECT_THROW(SetupVSync(static_cast<TVSyncMode>(2)), EAssertionFailed);
  context.Deactivate();

  TGLQtContext memory;
  // A memory context has no window, so SetupVSync sets nothing even with swap control, and the
  // list stays at two entries.
  memory.CreateMemoryContext(nullptr, 4, 4);
  memory.Activate();
  PlatformSwapControl = true;
  SetupVSync(vsmSync);  // no window
  memory.Deactivate();
  EXPECT_EQ(g_intervalsSet.size(), 2u);
  SwapIntervalDispatch = saved;
  // Swap control is reset to false, the state the test found.
  PlatformSwapControl = false;
}

}  // namespace
