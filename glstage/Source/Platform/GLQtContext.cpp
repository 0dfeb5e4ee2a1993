/*
 * Implements the desktop rendering context over Qt. A window context is a QOpenGLContext made by
 * stepping down a ladder of formats and drawn on a QWindow; a memory context draws into a
 * framebuffer object of renderbuffers over a QOffscreenSurface. Every context is created sharing
 * with a root context that is made on first need and parented to the application. Creation and
 * activation refresh the engine's GL binding only when the format number or vendor differs from
 * the last one seen, and TCurrentKeeper restores the caller's current context around each
 * temporary makeCurrent. Release is the one teardown path, and a surface watcher runs it through
 * DestroyContext before a watched window's surface goes.
 */
#include "glstage/Source/Platform/GLQtContext.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QOffscreenSurface>
// Qt's native-interface header names EGL's context type like the engine's exception class.
#define EGLContext EGLContextHandle
#include <QtGui/QOpenGLContext>
#undef EGLContext
#include <QtGui/QPlatformSurfaceEvent>

#include <algorithm>
#include <cstdio>

#include "glstage/Source/Platform/GLWindowSystem.h"

bool TrackWindowDestruction = true;

namespace {

// Every context shares with this one, never made current; it goes with the engine or, at the
// latest, with the application that owns it.
QPointer<QOpenGLContext> g_root;
// The granted formats seen so far; a context's "pixel format" for the binding is its position
// here, negative so that it never equals a configuration number of the EGL context.
std::vector<QSurfaceFormat> g_formats;

[[noreturn]] void RaiseOSError(const char* what) { throw EOSError(std::string("OS Error : ") + what); }

// qobject_cast yields null both without any application and with a plain QCoreApplication, so both
// cases throw.
void RequireGuiApplication() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw EGLContext("OpenGL contexts need a QGuiApplication");
}

QSurfaceFormat BaseFormat() {
  // Compatibility profile: the engine draws with display lists, immediate mode and client arrays.
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  return format;
}

// The root is parented to the application only after create succeeds, so a failed root is freed by
// the unique_ptr. Once the application deletes it, the QPointer reads null and the next call makes
// a new root.
QOpenGLContext* Root() {
  if (!g_root) {
    auto root = std::make_unique<QOpenGLContext>();
    root->setFormat(BaseFormat());
    if (!root->create()) RaiseOSError("QOpenGLContext::create failed");
    root->setParent(QCoreApplication::instance());
    g_root = root.release();
  }
  return g_root.data();
}

// Linear search over the distinct formats seen. Example: the first format gives index 0, so -1; a
// second distinct one gives -2; a format equal to one already stored returns that same number
// again.
int FormatNumber(const QSurfaceFormat& format) {
  auto it = std::find(g_formats.begin(), g_formats.end(), format);
  if (it == g_formats.end()) it = g_formats.insert(g_formats.end(), format);
  return -static_cast<int>(it - g_formats.begin()) - 1;
}

// Restores the Qt context (and surface) that was current when it was made.
class TCurrentKeeper {
 public:
  // The surface is captured now; because the context is held in a QPointer, a context deleted in
  // the meantime makes the destructor fall to the doneCurrent branch.
  TCurrentKeeper() : context_(QOpenGLContext::currentContext()), surface_(context_ ? context_->surface() : nullptr) {}
  // With nothing current at construction, whatever became current in between is made not current,
  // so the caller again has no current context.
  ~TCurrentKeeper() {
    if (context_ && surface_)
      context_->makeCurrent(surface_);
    else if (QOpenGLContext* current = QOpenGLContext::currentContext())
      current->doneCurrent();
  }
  TCurrentKeeper(const TCurrentKeeper&) = delete;
  TCurrentKeeper& operator=(const TCurrentKeeper&) = delete;

 private:
  QPointer<QOpenGLContext> context_;
  QSurface* surface_;
};

}  // namespace

// Destroys the context at the moment the window's surface is about to go: the platform context
// must be released while its drawable exists.
class TGLQtContext::TSurfaceWatcher : public QObject {
 public:
  explicit TSurfaceWatcher(TGLQtContext* owner) : owner_(owner) {}

 protected:
  // Only SurfaceAboutToBeDestroyed on a still-valid owner acts; the event always goes on to the
  // base filter, which does not swallow it, so the window still handles it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
        owner_->IsValid()) {
      // Nothing may leave an event handler.
      try {
        owner_->DestroyContext();
      } catch (...) {
        // If DestroyContext throws, Release still frees the platform objects, so the owner is
        // invalid once the surface has gone.
        owner_->Release();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TGLQtContext* owner_;
};

// Each rung keeps the changes of the rungs before it. Example: 32 colour bits, 32 depth bits, aa4x
// asks 4 samples at depth 32, then default samples, then depth 24, then depth 16, then 5/6/5
// colour at depth 16. A depth of 32 passes both depth rungs.
bool CreateWithFormatLadder(const TGLContext& settings, QSurfaceFormat& format,
                            const std::function<bool(const QSurfaceFormat&)>& create) {
  if (create(format)) return true;
  if (settings.AntiAliasing() != aaDefault) {
    format.setSamples(-1);
    if (create(format)) return true;
  }
  if (settings.DepthBits() > 31) {
    format.setDepthBufferSize(24);
    if (create(format)) return true;
  }
  if (settings.DepthBits() > 23) {
    format.setDepthBufferSize(16);
    if (create(format)) return true;
  }
  if (settings.ColorBits() > 23) {
    format.setRedBufferSize(5);
    format.setGreenBufferSize(6);
    format.setBlueBufferSize(5);
    if (create(format)) return true;
  }
  return false;
}

TGLQtContext::TGLQtContext() = default;

// Errors of DestroyContext are swallowed because a destructor must not throw; Release runs in
// every case, and also clears a watcher or framebuffer left on an invalid context.
TGLQtContext::~TGLQtContext() {
  if (IsValid()) {
    try {
      DestroyContext();
    } catch (...) {
    }
  }
  Release();
}

std::unique_ptr<TGLContext> TGLQtContext::CreateInstance() { return std::make_unique<TGLQtContext>(); }

// Example: 32 colour bits give channel 8, so 8/8/8; 64 give 16 per channel; 16 or fewer give 5/6/5
// whatever the channel. aaDefault and any other mode leave the sample count at Qt's default.
QSurfaceFormat TGLQtContext::RequestedFormat() const {
  QSurfaceFormat format = BaseFormat();
  int channel = 8;
  if (ColorBits() >= 128)
    channel = 32;
  else if (ColorBits() >= 64)
    channel = 16;
  if (ColorBits() <= 16) {
    format.setRedBufferSize(5);
    format.setGreenBufferSize(6);
    format.setBlueBufferSize(5);
  } else {
    format.setRedBufferSize(channel);
    format.setGreenBufferSize(channel);
    format.setBlueBufferSize(channel);
  }
  if (AlphaBits() > 0) format.setAlphaBufferSize(AlphaBits());
  format.setDepthBufferSize(DepthBits());
  if (StencilBits() > 0) format.setStencilBufferSize(StencilBits());
  switch (AntiAliasing()) {
    case aaNone: format.setSamples(0); break;
    case aa2x:
    case aa2xHQ: format.setSamples(2); break;
    case aa4x:
    case aa4xHQ: format.setSamples(4); break;
    default: break;
  }
  format.setSwapBehavior(Options().Contains(coDoubleBuffered) ? QSurfaceFormat::DoubleBuffer
                                                             : QSurfaceFormat::SingleBuffer);
  format.setStereo(Options().Contains(coStereo));
  // The viewer starts without vertical sync; SetupVSync changes the interval afterwards, and Qt
  // applies the format's interval only once per window.
  format.setSwapInterval(0);
  return format;
}

QSurfaceFormat TGLQtContext::GrantedFormat() const { return context_ ? context_->format() : QSurfaceFormat(); }

// An offscreen surface takes precedence over a window; after Release both are gone and the result
// is null, which DoActivate treats as an activation failure.
QSurface* TGLQtContext::Surface() const {
  if (offscreen_) return offscreen_.get();
  return window_.data();
}

TGLOutputDevice TGLQtContext::RenderOutputDevice() const {
  if (offscreen_) return offscreen_.get();
  return window_.data();
}

void TGLQtContext::DoCreateContext(TGLOutputDevice outputDevice) {
  RequireGuiApplication();
  auto* window = static_cast<QWindow*>(outputDevice);
  if (!window) RaiseOSError("no window to draw on");
  // The filter goes on before anything can fail; the catch below calls Release, which removes it
  // again.
  if (TrackWindowDestruction) Watch(window);
  try {
    QOpenGLContext* root = Root();
    QSurfaceFormat format = RequestedFormat();
    auto context = std::make_unique<QOpenGLContext>();
    const bool created = CreateWithFormatLadder(*this, format, [&](const QSurfaceFormat& asked) {
      context->setFormat(asked);
      context->setShareContext(root);
      return context->create();
    });
    if (!created) RaiseOSError("QOpenGLContext::create failed");
    // A window that already has a native handle keeps its own format; only one not yet created
    // takes the format the ladder settled on.
    if (!window->handle()) {
      window->setSurfaceType(QSurface::OpenGLSurface);
      window->setFormat(format);
      window->create();
    }
    if (!window->handle()) RaiseOSError("QWindow::create failed");
    if (!window->supportsOpenGL()) RaiseOSError("the window is no OpenGL surface");
    context_ = std::move(context);
    window_ = window;
    // The number comes from the granted format, so two contexts Qt granted the same format share a
    // number, and activating one after the other skips the rebinding.
    formatNumber_ = FormatNumber(context_->format());
    ReadAcceleration();
  } catch (...) {
    Release();
    throw;
  }
  // The next activation reads the binding again for this context.
  LastPixelFormat = 0;
}

void TGLQtContext::DoCreateMemoryContext(TGLOutputDevice, int width, int height, int bufferCount) {
  RequireGuiApplication();
  try {
    QOpenGLContext* root = Root();
    // Only the base format is asked of Qt; colour, depth and stencil come from the renderbuffers
    // made in CreateFramebuffer.
    const QSurfaceFormat format = BaseFormat();
    offscreen_ = std::make_unique<QOffscreenSurface>();
    offscreen_->setFormat(format);
    offscreen_->create();
    if (!offscreen_->isValid()) throw Exception("Unabled to create pbuffer.");
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(format);
    context_->setShareContext(root);
    if (!context_->create()) throw Exception("Unabled to create pbuffer's RC.");
    formatNumber_ = FormatNumber(context_->format());

    // Scoped to the try block, so the caller's context is current again before the catch runs; the
    // catch makes its own keeper.
    TCurrentKeeper keeper;
    if (!context_->makeCurrent(offscreen_.get())) throw Exception("Unabled to create pbuffer's RC.");
    RefreshBinding();
    const GLubyte* renderer = glGetString(GL_RENDERER);
    SetAcceleration(AccelerationOfRenderer(renderer ? reinterpret_cast<const char*>(renderer) : ""));
    if (!PlatformPbuffer) throw Exception("WGL_ARB_pbuffer support required.");
    CreateFramebuffer(width, height, bufferCount);
    // The caller's context becomes current again with this context's binding read.
    LastPixelFormat = 0;
  } catch (...) {
    // Deleting the renderbuffers makes this context current once more.
    TCurrentKeeper keeper;
    Release();
    throw;
  }
}

// Needs this context current, as DoCreateMemoryContext arranges. A count of 0 or less still gives
// one colour attachment; more than GL_MAX_COLOR_ATTACHMENTS throws before any object is made.
void TGLQtContext::CreateFramebuffer(int width, int height, int bufferCount) {
  const TFramebufferApi api = FramebufferApi();
  ClearOpenGLErrors();
  const int buffers = std::max(1, bufferCount);
  GLint maxAttachments = 1;
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &maxAttachments);
  if (buffers > maxAttachments) throw Exception("Format not supported for pbuffer operation.");

  // Example: 32 colour bits with alpha give GL_RGBA8, 24 without alpha GL_RGB8; 64 give GL_RGBA16F
  // and 128 GL_RGBA32F whether or not alpha was asked; 16 or fewer give GL_RGB565, dropping alpha.
  GLenum colorFormat = AlphaBits() > 0 ? GL_RGBA8 : GL_RGB8;
  if (ColorBits() >= 128)
    colorFormat = GL_RGBA32F;
  else if (ColorBits() >= 64)
    colorFormat = GL_RGBA16F;
  else if (ColorBits() <= 16)
    colorFormat = GL_RGB565;

  api.GenFramebuffers(1, &framebuffer_);
  api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  std::vector<GLenum> attachments;
  for (int i = 0; i < buffers; ++i) {
    GLuint name = 0;
    api.GenRenderbuffers(1, &name);
    // The name is kept at once, so when a later step throws, Release still finds it in
    // renderbuffers_ and deletes it.
    renderbuffers_.push_back(name);
    api.BindRenderbuffer(GL_RENDERBUFFER, name);
    api.RenderbufferStorage(GL_RENDERBUFFER, colorFormat, width, height);
    const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    api.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
    attachments.push_back(attachment);
  }
  if (DepthBits() > 0 || StencilBits() > 0) {
    GLuint name = 0;
    api.GenRenderbuffers(1, &name);
    renderbuffers_.push_back(name);
    api.BindRenderbuffer(GL_RENDERBUFFER, name);
    // Any stencil request gets one packed 24/8 buffer attached as both stencil and depth, whatever
    // depth was asked; depth alone picks by its bits, e.g. 20 gives GL_DEPTH_COMPONENT24.
    if (StencilBits() > 0) {
      api.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
      api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, name);
    } else {
      const GLenum depthFormat = DepthBits() <= 16   ? GL_DEPTH_COMPONENT16
                                 : DepthBits() <= 24 ? GL_DEPTH_COMPONENT24
                                                     : GL_DEPTH_COMPONENT32;
      api.RenderbufferStorage(GL_RENDERBUFFER, depthFormat, width, height);
    }
    api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, name);
  }
  api.BindRenderbuffer(GL_RENDERBUFFER, 0);
  if (buffers > 1) {
    // Draw buffers belong to the framebuffer object, so this holds for every activation.
    if (GLDispatch.DrawBuffers)
      glDrawBuffers(buffers, attachments.data());
    else if (GLDispatch.DrawBuffersARB)
      glDrawBuffersARB(buffers, attachments.data());
    else
      throw Exception("Format not supported for pbuffer operation.");
  }
  // The status is read before the errors are cleared; the size is recorded only for a complete
  // framebuffer.
  const bool complete = api.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  ClearOpenGLErrors();
  if (!complete) throw Exception("Format not supported for pbuffer operation.");
  width_ = width;
  height_ = height;
}

void TGLQtContext::DeleteFramebuffer() {
  // Renderbuffers belong to the share group and would outlive the context.
  if (!framebuffer_ && renderbuffers_.empty()) return;
  // GL names are deleted only when this context is, or can be made, current on its offscreen
  // surface; otherwise they are simply forgotten. That makeCurrent leaves this context current, so
  // callers that need their own context back hold a TCurrentKeeper.
  if (context_ && offscreen_ &&
      (QOpenGLContext::currentContext() == context_.get() || context_->makeCurrent(offscreen_.get()))) {
    try {
      const TFramebufferApi api = FramebufferApi();
      api.BindFramebuffer(GL_FRAMEBUFFER, 0);
      if (framebuffer_) api.DeleteFramebuffers(1, &framebuffer_);
      if (!renderbuffers_.empty())
        api.DeleteRenderbuffers(static_cast<GLsizei>(renderbuffers_.size()), renderbuffers_.data());
    } catch (const EGLContext&) {
    }
  }
  framebuffer_ = 0;
  renderbuffers_.clear();
  width_ = height_ = 0;
}

void TGLQtContext::ReadAcceleration() {
  // Looks at the renderer with this context made current for a moment, then restores the caller's.
  TCurrentKeeper keeper;
  // The default stands when the context cannot be made current on its surface.
  SetAcceleration(raHardware);
  if (context_->makeCurrent(Surface())) {
    const GLubyte* renderer = glGetString(GL_RENDERER);
    SetAcceleration(AccelerationOfRenderer(renderer ? reinterpret_cast<const char*>(renderer) : ""));
  }
}

void TGLQtContext::RefreshBinding() {
  // Format numbers are always negative, so a LastPixelFormat of 0 never matches and forces a
  // refresh. Entry points and extension flags are read again only on a vendor change;
  // window-system extensions on every format change.
  if (formatNumber_ == LastPixelFormat) return;
  const GLubyte* vendorText = glGetString(GL_VENDOR);
  const std::string vendor = vendorText ? reinterpret_cast<const char*>(vendorText) : "";
  if (vendor != LastVendor) {
    QOpenGLContext* context = context_.get();
    BindEntryPoints(
        [context](const char* name) { return reinterpret_cast<TGLGenericProc>(context->getProcAddress(name)); });
    ReadExtensionFlags();
    LastVendor = vendor;
  }
  ReadWindowSystemExtensions();
  LastPixelFormat = formatNumber_;
}

void TGLQtContext::DoActivate() {
  QSurface* surface = Surface();
  if (!surface || !context_->makeCurrent(surface)) {
    // With failures ignored, the call returns with the binding not refreshed and no framebuffer
    // object bound.
    if (IgnoreContextFailures) return;
    // Qt reports no error code.
    char text[160];
    std::snprintf(text, sizeof text, "Context activation failed: %X, %s", 0u, "QOpenGLContext::makeCurrent failed");
    throw EGLContext(text);
  }
  RefreshBinding();
  // The high-quality hint is set only for the HQ modes and only when both multisample extensions
  // are present.
  if ((AntiAliasing() == aa2xHQ || AntiAliasing() == aa4xHQ) && GL_ARB_multisample &&
      GL_NV_multisample_filter_hint)
    glHint(GL_MULTISAMPLE_FILTER_HINT_NV, GL_NICEST);
  // A window context has framebuffer_ 0 and draws into the window's default framebuffer.
  if (framebuffer_) FramebufferApi().BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

void TGLQtContext::DoDeactivate() {
  if (context_) context_->doneCurrent();
  // Qt reports no failure from doneCurrent, so success is checked by whether this context is still
  // current.
  if (context_ && QOpenGLContext::currentContext() == context_.get()) throw Exception("Context deactivation failed");
}

void TGLQtContext::SwapBuffers() {
  // Memory contexts, single-buffered windows and windows without a native handle present nothing.
  if (context_ && window_ && window_->handle() && Options().Contains(coDoubleBuffered))
    context_->swapBuffers(window_.data());
}

void TGLQtContext::DoShareLists(TGLContext* other) {
  if (!dynamic_cast<TGLQtContext*>(other)) throw Exception("Incompatible contexts");
}

void TGLQtContext::DoDestroyContext() { Release(); }

void TGLQtContext::Release() {
  // Unwatching first keeps the watcher from firing into a half-released context; the framebuffer
  // goes before the context because deleting it needs the context current. Each step tolerates
  // members already cleared, so repeated calls do no harm.
  Unwatch();
  DeleteFramebuffer();
  if (context_ && QOpenGLContext::currentContext() == context_.get()) context_->doneCurrent();
  context_.reset();
  offscreen_.reset();
  window_ = nullptr;
  formatNumber_ = 0;
}

void TGLQtContext::Watch(QWindow* window) {
  if (!watcher_) watcher_ = std::make_unique<TSurfaceWatcher>(this);
  // Unwatching first means only one window carries the filter at a time; the watcher object is
  // made once and reused.
  Unwatch();
  window->installEventFilter(watcher_.get());
  watched_ = window;
}

void TGLQtContext::Unwatch() {
  if (watcher_ && watched_) watched_->removeEventFilter(watcher_.get());
  watched_ = nullptr;
}

void InitializeGLQtContext() { RegisterContextClass(&TGLQtContext::CreateInstance); }

void FinalizeGLQtContext() {
  // Deleting the root also nulls the QPointer, and clearing the formats makes format numbers
  // restart at -1.
  delete g_root.data();
  g_formats.clear();
  LastVendor.clear();
}
