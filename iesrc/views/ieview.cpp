#include "iesrc/views/ieview.h"

#include <string_view>

#include "iesrc/core/hyieutils.h"
#include "iesrc/views/roradirview.h"
#include "iesrc/views/ievect.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <memory>
#include <string>

#include "iesrc/core/hyieutils.h"
#include "iesrc/views/ietextc.h"
#include "iesrc/io/roradirio_previews.h"
#include "iesrc/views/iopreviews.h"

TIEView::TIEView(TComponent* owner, QWidget* parent) : QAbstractScrollArea(parent), TComponent(owner) {
  // Opaque, and a resize repaints only what it uncovers.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_StaticContents);
  setFocusPolicy(Qt::StrongFocus);
  front_.SetPixelFormat(pf32bit);
  ApplyFrame();
  SizeFront();
}

TIEView::~TIEView() {
  // Each entry leaves the list before it hears of the end, so a callback that detaches anyway
  // finds nothing to free.
  while (!attachments_.empty()) {
    std::unique_ptr<AttachmentEntry> entry = std::move(attachments_.front());
    attachments_.erase(attachments_.begin());
    if (entry->Proc) entry->Proc(static_cast<TComponent*>(this), true);
  }
}

void TIEView::SetBorderStyle(TBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  RecreateWnd();
}

void TIEView::SetCtl3D(bool value) {
  if (value == ctl3D_) return;
  ctl3D_ = value;
  RecreateWnd();
}

void TIEView::RecreateWnd() {
  ApplyFrame();
  ++recreateCount_;
}

// A single border is a sunken client edge of two pixels with Ctl3D, else a one-pixel box.
void TIEView::ApplyFrame() {
  if (borderStyle_ == bsNone) {
    setFrameStyle(QFrame::NoFrame);
  } else if (ctl3D_) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
  } else {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
  }
}

void TIEView::SetDpiX(int32_t value) {
  if (value != 0) dpiX_ = value;
}

void TIEView::SetDpiY(int32_t value) {
  if (value != 0) dpiY_ = value;
}

void TIEView::SetDpi(int32_t x, int32_t y) {
  SetDpiX(x);
  SetDpiY(y);
}

void TIEView::SetDpiSuspended(int32_t dpiX, int32_t dpiY) {
  SuspendPaint();
  SetDpi(dpiX, dpiY);
  ResumePaintQuietly();
}

int32_t TIEView::AttachComponent(TIEViewNotifyProc changed) {
  auto entry = std::make_unique<AttachmentEntry>();
  entry->Handle = nextHandle_++;
  entry->Proc = std::move(changed);
  const int32_t handle = entry->Handle;
  attachments_.push_back(std::move(entry));
  return handle;
}

void TIEView::DetachComponent(int32_t handle) {
  if (handle < 0) return;
  const auto it = std::find_if(attachments_.begin(), attachments_.end(),
                               [handle](const std::unique_ptr<AttachmentEntry>& e) { return e->Handle == handle; });
  if (it != attachments_.end()) attachments_.erase(it);
}

void TIEView::NotifyAttached() {
  // A callback may detach entries (its own or others): walk a snapshot of the handles and call a
  // copy of each procedure still registered.
  std::vector<int32_t> handles;
  handles.reserve(attachments_.size());
  for (const auto& e : attachments_) handles.push_back(e->Handle);
  for (int32_t handle : handles) {
    const auto it = std::find_if(attachments_.begin(), attachments_.end(),
                                 [handle](const std::unique_ptr<AttachmentEntry>& e) { return e->Handle == handle; });
    if (it == attachments_.end() || !(*it)->Proc) continue;
    const TIEViewNotifyProc proc = (*it)->Proc;
    proc(static_cast<TComponent*>(this), false);
  }
}

void TIEView::enterEvent(QEnterEvent* event) {
  QAbstractScrollArea::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter(static_cast<TComponent*>(this));
}

void TIEView::leaveEvent(QEvent* event) {
  QAbstractScrollArea::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave(static_cast<TComponent*>(this));
}

void TIEView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (OnEnter) OnEnter(static_cast<TComponent*>(this));
}

void TIEView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  if (OnExit) OnExit(static_cast<TComponent*>(this));
}

void TIEView::SizeFront() {
  const QSize s = viewport()->size();
  if (s.width() != front_.Width() || s.height() != front_.Height()) front_.SetSize(std::max(s.width(), 0), std::max(s.height(), 0));
}

void TIEView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SizeFront();
}

// The screen only shows the front bitmap.
void TIEView::paintEvent(QPaintEvent* event) {
  SizeFront();
  const QImage image = front_.RowImage();
  if (image.isNull()) return;
  QPainter p(viewport());
  p.drawImage(event->rect().topLeft(), image, event->rect());
}

TCanvas* GetViewCanvas(TIEView* view) {
  view->viewport()->update();
  return view->FrontBitmap()->Canvas();
}

void InitIEViews() {
  // The widget units ("roradirview", "ietextc") put their start-up rows into UnitHookTable() and
  // install their factories here as they join this library.
  for (TIEUnitHooks& row : UnitHookTable()) {
    if (std::string_view(row.Unit ? row.Unit : "") == "roradirview") {
      row.Init = RoradIrViewUnitInit;
      row.Final = RoradIrViewUnitFinal;
    }
    if (std::string_view(row.Unit ? row.Unit : "") == "ietextc") {
      row.Init = IETextControlUnitInit;
      row.Final = IETextControlUnitFinal;
    }
    if (std::string_view(row.Unit ? row.Unit : "") == "ievect") {
      row.Init = RoradIrVectUnitInit;
      row.Final = RoradIrVectUnitFinal;
    }
  }
  InstallRoradIrVectHooks();
  PreviewsDialogRunner() = RunIOPreviewsDialog;
  // Loads that need layers and have no view get an image view that is never shown.
  OffscreenViewFactory() = [] { return std::unique_ptr<TIEViewLink>(std::make_unique<TRoradIrVect>()); };
}
