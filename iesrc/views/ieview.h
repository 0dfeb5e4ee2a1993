#pragma once
// TIEView: the base of the library's image view controls. It keeps a background colour, a border,
// a resolution and the components attached to the view, which hear when the view's image changes
// (kind 0) and when the view goes away (kind 1). The viewport is the client area; whatever is
// drawn "on the control" goes into a front bitmap of the viewport's size that painting copies
// out, so figures drawn twice in an inverting mode erase themselves.
#include <QtWidgets/QAbstractScrollArea>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "iesrc/proc/roradirproc_component.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Objects.h"

enum TBorderStyle { bsNone, bsSingle };

// A view's notification: (sender view, destroying).
using TIEViewNotifyProc = std::function<void(TObject* sender, bool destroying)>;

class TIEView : public QAbstractScrollArea, public TComponent, public TIEViewLink {
  PELU_CLASS_ROOT(TIEView)

 public:
  explicit TIEView(TComponent* owner = nullptr, QWidget* parent = nullptr);
  // Tells every attachment, first registered first, that the view is going away.
  ~TIEView() override;

  TBorderStyle BorderStyle() const { return borderStyle_; }
  // Re-creates the window when the value changes.
  void SetBorderStyle(TBorderStyle value);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value);
  bool ParentCtl3D() const { return parentCtl3D_; }
  void SetParentCtl3D(bool value) { parentCtl3D_ = value; }
  // How often the window was made again (border changes).
  int32_t RecreateCount() const { return recreateCount_; }

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // The view operations.
  TColor Background() override { return background_; }
  void SetBackground(TColor color) override { background_ = color; }
  TBitmap* GetVCLBitmap() override { return nullptr; }
  TIEBitmap* GetImageBitmap() override { return nullptr; }
  virtual TIEBitmap* GetAlphaBitmap() = 0;
  virtual bool HasAlpha() = 0;
  virtual void RemoveAlpha(bool merge) = 0;
  virtual void SuspendPaint() = 0;
  virtual int32_t ResumePaint() = 0;
  virtual int32_t ResumePaintQuietly() = 0;
  // 0 keeps the current value.
  virtual void SetDpiX(int32_t value);
  virtual void SetDpiY(int32_t value);
  virtual void SetDpi(int32_t x, int32_t y);
  void ImageChanged() override {}
  // Calls every attachment with kind 0, in registration order; an entry detached meanwhile (by
  // an earlier callback) is not called.
  virtual void NotifyAttached();

  int32_t DpiX() override { return dpiX_; }
  int32_t DpiY() override { return dpiY_; }

  // Attachments. Handles count up per view and are never reused.
  TComponent* LinkComponent() override { return this; }
  int32_t AttachComponent(TIEViewNotifyProc changed) override;
  // A negative or unknown handle is ignored.
  void DetachComponent(int32_t handle) override;
  int32_t AttachmentCount() const { return static_cast<int32_t>(attachments_.size()); }

  void Update() override { viewport()->update(); }
  bool IsImageView() override { return false; }
  void SetDpiSuspended(int32_t dpiX, int32_t dpiY) override;

  // The bitmap behind the client area, 32-bit, of the viewport's size.
  TBitmap* FrontBitmap() { return &front_; }

 protected:
  // Applies the border: re-creating the window.
  void RecreateWnd();
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct AttachmentEntry {
    int32_t Handle;
    TIEViewNotifyProc Proc;
  };
  void ApplyFrame();
  void SizeFront();

  TBorderStyle borderStyle_ = bsSingle;
  bool ctl3D_ = true;
  bool parentCtl3D_ = true;
  TColor background_ = clBtnFace;
  int32_t dpiX_ = 0;
  int32_t dpiY_ = 0;
  std::vector<std::unique_ptr<AttachmentEntry>> attachments_;
  int32_t nextHandle_ = 0;
  int32_t recreateCount_ = 0;
  TBitmap front_;
};

// The canvas that draws on the view's client area; the screen shows it soon after.
TCanvas* GetViewCanvas(TIEView* view);

// Starts the widget units of the library: fills their start-up rows and installs their factories.
// Call before StaticInitialize.
void InitIEViews();
