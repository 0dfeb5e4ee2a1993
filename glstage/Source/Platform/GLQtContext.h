#pragma once
// The rendering context of the desktop: a QOpenGLContext (compatibility profile) drawing on an
// OpenGL-type QWindow, or off-screen into a framebuffer object of the asked size over a
// QOffscreenSurface. Every context shares with one process-wide root context, so display lists
// and textures made in one are visible in all; ShareLists only checks that the other context is
// of this kind. Creation needs a QGuiApplication.
#include "glstage/Source/Platform/GLContext.h"

#include <QtCore/QPointer>
#include <QtGui/QSurfaceFormat>
#include <QtGui/QWindow>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QOffscreenSurface;
class QOpenGLContext;

// When on (the default), a window context is destroyed as soon as the surface of its window is
// about to go, with the window itself or with a window around it, while that surface still exists.
// Read when a context is created.
extern bool TrackWindowDestruction;

class TGLQtContext : public TGLContext {
 public:
  TGLQtContext();
  ~TGLQtContext() override;

  bool IsValid() const override { return context_ != nullptr; }
  // Presents the back buffer of a double-buffered window context; nothing otherwise.
  void SwapBuffers() override;
  // The QWindow of a window context, the QOffscreenSurface of a memory context, else none.
  TGLOutputDevice RenderOutputDevice() const override;

  // The window drawn on; none for a memory context or once the window has gone.
  QWindow* Window() const { return window_.data(); }
  QOpenGLContext* PlatformContext() const { return context_.get(); }
  // What Qt granted at creation (QOpenGLContext::format()).
  QSurfaceFormat GrantedFormat() const;
  // The format asked of Qt for the current pixel requirements and options.
  QSurfaceFormat RequestedFormat() const;
  // The framebuffer object of a memory context and its size; 0 for a window context.
  GLuint FramebufferObject() const { return framebuffer_; }
  int SurfaceWidth() const { return width_; }
  int SurfaceHeight() const { return height_; }

  // Makes TGLQtContext what ContextManager creates (when registered first).
  static std::unique_ptr<TGLContext> CreateInstance();

 protected:
  void DoActivate() override;
  void DoDeactivate() override;
  // The output device is a QWindow. One not yet created gets the requested format and becomes an
  // OpenGL surface before it is created here.
  void DoCreateContext(TGLOutputDevice outputDevice) override;
  // The output device is not used. One colour attachment per buffer, as drivers without
  // auxiliary buffers have; float attachments for 64 and 128 colour bits.
  void DoCreateMemoryContext(TGLOutputDevice outputDevice, int width, int height, int bufferCount) override;
  void DoShareLists(TGLContext* other) override;
  void DoDestroyContext() override;

 private:
  class TSurfaceWatcher;
  QSurface* Surface() const;
  // Reads the binding again when this context's format or driver differs from the last seen.
  void RefreshBinding();
  void ReadAcceleration();
  void CreateFramebuffer(int width, int height, int bufferCount);
  void DeleteFramebuffer();
  void Watch(QWindow* window);
  void Unwatch();
  // Frees the platform objects without reporting (creation failures and destruction).
  void Release();

  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<QOffscreenSurface> offscreen_;
  QPointer<QWindow> window_;
  std::unique_ptr<TSurfaceWatcher> watcher_;
  QPointer<QWindow> watched_;
  int formatNumber_ = 0;
  GLuint framebuffer_ = 0;
  std::vector<GLuint> renderbuffers_;
  int width_ = 0, height_ = 0;
};

// Asks `create` for `format`; while it refuses, asks again with, in turn: no samples (unless the
// anti-aliasing is aaDefault), depth 24 (when the context's depth bits exceed 31), depth 16 (above
// 23), 16 colour bits (when its colour bits exceed 23). The thresholds compare the context's own
// values. False when every request was refused; `format` is the last one asked.
bool CreateWithFormatLadder(const TGLContext& settings, QSurfaceFormat& format,
                            const std::function<bool(const QSurfaceFormat&)>& create);

// Registers TGLQtContext with the context manager (engine start-up).
void InitializeGLQtContext();
// Releases the root context and forgets the driver seen last (engine shutdown).
void FinalizeGLQtContext();
