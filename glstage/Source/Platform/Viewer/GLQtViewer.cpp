#include "glstage/Source/Platform/Viewer/GLQtViewer.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QExposeEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPlatformSurfaceEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "glstage/Source/Platform/GLQtContext.h"
#include "platform/gui/Dialogs.h"

// The OpenGL window inside the viewer. It tells the viewer of its surface, size, exposure and
// update requests, and hands its mouse, wheel and key events on to the viewer widget.
class TGLStageViewer::TRenderWindow : public QWindow {
 public:
  explicit TRenderWindow(TGLStageViewer* viewer) : viewer_(viewer) { setSurfaceType(QSurface::OpenGLSurface); }
  // The viewer is going: later events do nothing.
  void Detach() { viewer_ = nullptr; }

 protected:
  bool event(QEvent* event) override {
    if (viewer_ == nullptr) return QWindow::event(event);
    switch (event->type()) {
      case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
          viewer_->SurfaceCreated();
        else
          viewer_->SurfaceAboutToBeDestroyed();
        break;
      case QEvent::UpdateRequest:
        viewer_->PaintFrame();
        return true;
      case QEvent::Enter:
        viewer_->MouseEntered(true);
        break;
      case QEvent::Leave:
        viewer_->MouseEntered(false);
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        viewer_->setFocus(Qt::MouseFocusReason);
        [[fallthrough]];
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // The window fills the viewer, so positions need no translation.
        std::unique_ptr<QEvent> copy(event->clone());
        QCoreApplication::sendEvent(viewer_, copy.get());
        return true;
      }
      default:
        break;
    }
    return QWindow::event(event);
  }
  void exposeEvent(QExposeEvent*) override {
    if (viewer_ != nullptr && isExposed()) viewer_->PaintFrame();
  }
  void resizeEvent(QResizeEvent*) override {
    if (viewer_ != nullptr) viewer_->WindowResized();
  }

 private:
  TGLStageViewer* viewer_;
};

TGLStageViewer::TGLStageViewer(QWidget* parent) : QWidget(parent), TComponent(nullptr) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(100, 100);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  buffer_ = std::make_unique<TGLStageBuffer>(this);
  buffer_->ViewerBeforeRender = [this](TObject* sender) { DoBeforeRender(sender); };
  buffer_->OnChange = [this](TObject* sender) { DoBufferChange(sender); };
  buffer_->OnStructuralChange = [this](TObject* sender) { DoBufferStructuralChange(sender); };
  MakeWindow();
}

TGLStageViewer::~TGLStageViewer() {
  buffer_.reset();
  if (window_ != nullptr) window_->Detach();
  window_ = nullptr;
  delete container_.data();
}

QWindow* TGLStageViewer::RenderWindow() const { return window_; }

void TGLStageViewer::MakeWindow() {
  window_ = new TRenderWindow(this);
  // The window takes the format of the buffer's settings before it is created; the context then
  // falls back along the same ladder when the driver refuses a request.
  TGLQtContext probe;
  buffer_->SetupRCOptions(&probe);
  window_->setFormat(probe.RequestedFormat());
  QWidget* container = QWidget::createWindowContainer(window_, this);
  container->setFocusPolicy(Qt::NoFocus);
  container_ = container;
  layout()->addWidget(container);
  if (isVisible()) container->show();
}

void TGLStageViewer::RecreateWindow() {
  if (buffer_ && buffer_->Rendering()) {
    // Events processed from inside a frame: wait for its end.
    QMetaObject::invokeMethod(
        this, [this] { RecreateWindow(); }, Qt::QueuedConnection);
    return;
  }
  recreatePending_ = false;
  if (!buffer_) return;
  if (window_ != nullptr) window_->Detach();
  // The old window's surface goes with it: its context first.
  buffer_->DestroyRenderingContext();
  window_ = nullptr;
  delete container_.data();
  MakeWindow();
  lastOrigin_ = QPoint(-1000000, -1000000);
}

void TGLStageViewer::SurfaceCreated() {
  if (!buffer_) return;
  RunGuarded([&] {
    buffer_->Resize(DevicePixels(window_->width()), DevicePixels(window_->height()));
    buffer_->CreateRenderingContext(window_, false, 1);
  });
}

void TGLStageViewer::SurfaceAboutToBeDestroyed() {
  if (buffer_) buffer_->DestroyRenderingContext();
}

void TGLStageViewer::WindowResized() {
  if (!buffer_) return;
  RunGuarded([&] { buffer_->Resize(DevicePixels(window_->width()), DevicePixels(window_->height())); });
}

int TGLStageViewer::DevicePixels(int logical) const {
  const qreal ratio = window_ != nullptr ? window_->devicePixelRatio() : 1;
  return static_cast<int>(std::lround(logical * ratio));
}

void TGLStageViewer::PaintFrame() {
  if (!buffer_ || window_ == nullptr) return;
  TGLContext* context = buffer_->RenderingContext();
  if (context == nullptr || !context->IsValid() || width() <= 0 || height() <= 0 || window_->width() <= 0 ||
      window_->height() <= 0)
    return;
  // A window moved on the screen gets its viewport again.
  const QPoint origin = window_->mapToGlobal(QPoint(0, 0));
  try {
    if (origin != lastOrigin_) {
      buffer_->Resize(DevicePixels(window_->width()), DevicePixels(window_->height()));
      lastOrigin_ = origin;
    }
    buffer_->Render();
    paintFailed_ = false;
  } catch (...) {
    if (!paintFailed_) {
      paintFailed_ = true;
      HandleException();
    }
  }
}

void TGLStageViewer::MouseEntered(bool inside) {
  mouseInside_ = inside;
  if (inside && OnMouseEnter) RunGuarded([&] { OnMouseEnter(this); });
  if (!inside && OnMouseLeave) RunGuarded([&] { OnMouseLeave(this); });
}

void TGLStageViewer::SetBuffer(const TGLStageBuffer* value) { buffer_->Assign(value); }

void TGLStageViewer::SetCamera(TGLCamera* value) { buffer_->SetCamera(value); }

float TGLStageViewer::FieldOfView() const {
  if (Camera() == nullptr) return 0;
  return Camera()->GetFieldOfView(static_cast<float>(std::min(width(), height())));
}

void TGLStageViewer::SetFieldOfView(float value) {
  if (Camera() != nullptr) Camera()->SetFieldOfView(value, static_cast<float>(std::min(width(), height())));
}

void TGLStageViewer::EndLoading() {
  Loaded();
  if (window_ != nullptr) window_->create();
}

void TGLStageViewer::DoBufferChange(TObject*) {
  if (buffer_ && !buffer_->Rendering() && window_ != nullptr) window_->requestUpdate();
}

void TGLStageViewer::DoBufferStructuralChange(TObject*) {
  // Never from inside a frame or a window's own event: the window is made again from the event loop.
  if (recreatePending_) return;
  recreatePending_ = true;
  QMetaObject::invokeMethod(
      this, [this] { RecreateWindow(); }, Qt::QueuedConnection);
}

void TGLStageViewer::DoBeforeRender(TObject*) { SetupVSync(vsync_); }

void InitGLQtViewer() { RegisterClass(TGLStageViewer::StaticClass()); }

void DoneGLQtViewer() { UnRegisterClass(TGLStageViewer::StaticClass()); }
