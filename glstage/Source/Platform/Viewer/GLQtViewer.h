#pragma once
// TGLStageViewer: the widget that shows a scene. It owns a scene buffer and embeds an OpenGL
// QWindow (QWidget::createWindowContainer), on whose surface the buffer creates its own context:
// the engine activates and swaps that context itself. A change of the scene asks for one update of
// the window, and the next expose or update request renders one frame for all changes since.
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

#include "glstage/Source/GLStage.h"
#include "glstage/Source/Platform/GLViewer.h"
#include "platform/rtl/ClassRegistry.h"

class QWindow;

class TGLStageViewer : public QWidget, public TComponent {
  PELU_CLASS_ROOT(TGLStageViewer)

 public:
  /// 100 x 100, no vertical sync, a buffer bound to the viewer.
  explicit TGLStageViewer(QWidget* parent = nullptr);
  /// Frees the buffer (and its context), then the window.
  ~TGLStageViewer() override;

  TGLStageBuffer* Buffer() const { return buffer_.get(); }
  /// Takes the settings of another buffer.
  void SetBuffer(const TGLStageBuffer* value);
  TGLCamera* Camera() const { return buffer_ ? buffer_->Camera() : nullptr; }
  void SetCamera(TGLCamera* value);
  TVSyncMode VSync() const { return vsync_; }
  void SetVSync(TVSyncMode value) { vsync_ = value; }
  /// The camera's field of view over the smaller side; 0 without a camera.
  float FieldOfView() const;
  /// Sets the camera's focal length for that field of view; nothing without a camera.
  void SetFieldOfView(float value);
  TNotifyEvent BeforeRender() const { return buffer_->BeforeRender; }
  void SetBeforeRender(TNotifyEvent value) { buffer_->BeforeRender = std::move(value); }
  TNotifyEvent PostRender() const { return buffer_->PostRender; }
  void SetPostRender(TNotifyEvent value) { buffer_->PostRender = std::move(value); }
  TNotifyEvent AfterRender() const { return buffer_->AfterRender; }
  void SetAfterRender(TNotifyEvent value) { buffer_->AfterRender = std::move(value); }

  /// After a description was read: the window (and so the context) is made at once.
  void EndLoading();
  /// The buffer's change: one update of the window, unless the buffer is rendering.
  void DoBufferChange(TObject* sender);
  /// A setting the context cannot take afterwards: the window is made again, and the context with it.
  void DoBufferStructuralChange(TObject* sender);
  /// Before each frame: the vertical sync.
  void DoBeforeRender(TObject* sender);

  bool MouseInside() const { return mouseInside_; }
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

  /// The embedded OpenGL window (replaced when the context settings change).
  QWindow* RenderWindow() const;

 private:
  class TRenderWindow;
  friend class TRenderWindow;
  void MakeWindow();
  void RecreateWindow();
  void SurfaceCreated();
  void SurfaceAboutToBeDestroyed();
  void WindowResized();
  void PaintFrame();
  void MouseEntered(bool inside);
  int DevicePixels(int logical) const;

  std::unique_ptr<TGLStageBuffer> buffer_;
  TVSyncMode vsync_ = vsmNoSync;
  TRenderWindow* window_ = nullptr;  // owned by container_
  QPointer<QWidget> container_;
  bool mouseInside_ = false;
  QPoint lastOrigin_{-1000000, -1000000};
  // A failing frame is reported once, until a frame succeeds again.
  bool paintFailed_ = false;
  bool recreatePending_ = false;
};

/// Registers TGLStageViewer by name (start-up of the viewer's library).
void InitGLQtViewer();
void DoneGLQtViewer();
