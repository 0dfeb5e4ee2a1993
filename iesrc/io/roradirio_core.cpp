// The I/O component: its lifetime, target and attachments, progress and finish notification,
// and the resolution handling after a load.
#include "iesrc/io/roradirio.h"

#include <QtCore/QObject>

#include "iesrc/io/ieds.h"
#include "iesrc/io/ietwain.h"
#include "iesrc/io/iewia.h"
#include "iesrc/io/roradirio_previews.h"
#include "platform/rtl/Numbers.h"

// The component starts with an empty bitmap of its own as target, marked owned so that any later
// target change deletes it.
TRoradIrIO::TRoradIrIO(TComponent* owner) : TComponent(owner) {
  twainParams_ = std::make_unique<TIETWainParams>(this);
  printPreviewParams_ = std::make_unique<TIOPrintPreviewParams>();
  auto target = std::make_unique<TIEBitmap>();
  target_ = target.release();
  ownsTarget_ = true;
  params_ = std::make_unique<TIOParamsVals>(this);
  guiContext_ = std::make_unique<QObject>();
}

TRoradIrIO::~TRoradIrIO() {
  // Worker threads are waited for before the AVI, PS and PDF files close and the target goes, so
  // no running job still reads them.
  WaitThreads(false);
  CloseAVIFile();
  ClosePSFile();
  ClosePDFFile();
  DetachView();
  // The parameter set goes before the target: NativePixelFormat reads false from here on.
  params_.reset();
  // Only an owned target is deleted; a view's or caller's bitmap stays with its owner.
  if (ownsTarget_) delete target_;
  target_ = nullptr;
  // The TImage is told to stop notifying, so it never calls back into a destroyed component.
  if (image_) image_->RemoveFreeNotification(this);
  // FreeCaptureDirectShow disconnects the capture object before releasing it; the plain DirectShow
  // object is only released.
  FreeCaptureDirectShow();
  directShow_.reset();
  wia_.reset();
  printPreviewParams_.reset();
  twainParams_.reset();
}

// view_ is cleared before DetachComponent runs, so a ViewBitmapChanged callback made during the
// detach finds no view and returns. The target itself is left as it is.
void TRoradIrIO::DetachView() {
  if (!view_) return;
  TIEViewLink* view = view_;
  view_ = nullptr;
  view->DetachComponent(viewAttachHandle_);
  viewAttachHandle_ = -1;
  if (TComponent* component = view->LinkComponent()) component->RemoveFreeNotification(this);
}

void TRoradIrIO::TakeOwnedTarget(std::unique_ptr<TIEBitmap> bitmap) {
  // The previous target is deleted only if it was owned; the new one is always owned.
  if (ownsTarget_) delete target_;
  target_ = bitmap.release();
  ownsTarget_ = true;
}

// A bitmap set by the caller is never owned. Clearing attachedTBitmap_ stops CheckTargetBitmap
// from wrapping a VCL bitmap into it again. Passing the current target does not delete it.
void TRoradIrIO::SetTargetBitmap(TIEBitmap* bitmap) {
  attachedTBitmap_ = nullptr;
  if (ownsTarget_ && target_ != bitmap) delete target_;
  target_ = bitmap;
  ownsTarget_ = false;
}

void TRoradIrIO::AttachedIEBitmap(TIEBitmap* bitmap) {
  DetachView();
  // A null bitmap with a TImage attached leaves the target wrapping the picture. A non-null bitmap
  // replaces the target and ends the TImage attachment.
  if (!bitmap && image_) return;
  SetTargetBitmap(bitmap);
  if (bitmap && image_) {
    image_->RemoveFreeNotification(this);
    image_ = nullptr;
  }
}

void TRoradIrIO::SetAttachedRoradIr(TIEViewLink* view) {
  DetachView();
  // Attaching no view gives the component a fresh, empty, owned target.
  if (!view) {
    attachedTBitmap_ = nullptr;
    TakeOwnedTarget(std::make_unique<TIEBitmap>());
    return;
  }
  attachedTBitmap_ = view->GetVCLBitmap();
  // The view's own TIEBitmap is used directly and not owned. Otherwise an owned wrapper is built
  // around the view's VCL bitmap, which stays in attachedTBitmap_ so it is wrapped again before
  // each use.
  if (TIEBitmap* imageBitmap = view->GetImageBitmap()) {
    if (ownsTarget_) delete target_;
    target_ = imageBitmap;
    ownsTarget_ = false;
    attachedTBitmap_ = nullptr;
  } else {
    auto wrapper = std::make_unique<TIEBitmap>();
    if (attachedTBitmap_) wrapper->EncapsulateTBitmap(attachedTBitmap_, true);
    TakeOwnedTarget(std::move(wrapper));
  }
  view_ = view;
  // The free notification lets Notification treat the removal of the view's component as the view
  // being destroyed.
  if (TComponent* component = view->LinkComponent()) component->FreeNotification(this);
  if (image_) {
    image_->RemoveFreeNotification(this);
    image_ = nullptr;
  }
  viewAttachHandle_ = view->AttachComponent(
      [this](TObject* sender, bool destroying) { ViewBitmapChanged(sender, destroying); });
}

// When the bitmap changes, an owned wrapper wraps the view's current VCL bitmap again; a borrowed
// target follows the view's current image bitmap. The view's DPI is then copied into the
// parameters.
void TRoradIrIO::ViewBitmapChanged(TObject*, bool destroying) {
  if (!view_) return;
  if (destroying) {
    // The view's bitmaps go with it: keep an empty target of our own instead of a dangling one.
    view_ = nullptr;
    viewAttachHandle_ = -1;
    attachedTBitmap_ = nullptr;
    TakeOwnedTarget(std::make_unique<TIEBitmap>());
    return;
  }
  attachedTBitmap_ = view_->GetVCLBitmap();
  if (ownsTarget_) {
    if (attachedTBitmap_) target_->EncapsulateTBitmap(attachedTBitmap_, true);
  } else if (TIEBitmap* imageBitmap = view_->GetImageBitmap()) {
    target_ = imageBitmap;
    attachedTBitmap_ = nullptr;
  }
  params_->SetDpiX(view_->DpiX());
  params_->SetDpiY(view_->DpiY());
}

// The target wraps the picture's bitmap. Detaching the picture frees the image in the target but
// keeps the target object.
void TRoradIrIO::SetAttachedTImage(TImage* image) {
  DetachView();
  // The notification is removed only for a different, earlier image; re-attaching the same image
  // keeps its registration.
  if (image_ && image_ != image) image_->RemoveFreeNotification(this);
  image_ = image;
  if (image) {
    attachedTBitmap_ = image->Picture().Bitmap();
    if (target_) target_->EncapsulateTBitmap(attachedTBitmap_, true);
    image->FreeNotification(this);
  } else {
    attachedTBitmap_ = nullptr;
    if (target_) target_->FreeImage(true);
  }
}

void TRoradIrIO::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Only removals matter here; for the view's link component this takes the same path as the
  // view's own destroy callback.
  if (operation != opRemove || !component) return;
  if (view_ && view_->LinkComponent() == component) ViewBitmapChanged(component, true);
  if (image_ == component) {
    image_ = nullptr;
    // The target wraps the picture's bitmap, which goes with the picture.
    attachedTBitmap_ = nullptr;
    if (target_) target_->FreeImage(true);
  }
}

// The attached VCL bitmap is wrapped again before every check, so the target reflects it. An empty
// list accepts any format; for example, {ie24RGB, ie1g} with an ie8g target returns false.
bool TRoradIrIO::CheckTargetBitmap(std::initializer_list<TIEPixelFormat> formats) {
  if (!target_) return false;
  if (attachedTBitmap_) target_->EncapsulateTBitmap(attachedTBitmap_, false);
  if (formats.size() == 0) return true;
  const TIEPixelFormat format = target_->PixelFormat();
  for (TIEPixelFormat f : formats) {
    if (f == format) return true;
  }
  return false;
}

TBitmap* TRoradIrIO::GetTBitmap() {
  // The bitmap the target is stored in comes first; otherwise the attached VCL bitmap is returned,
  // which may be null.
  if (target_ && target_->Location() == ieTBitmap) return target_->GetVclBitmap();
  return attachedTBitmap_;
}

// While a view is attached its background wins, and SetBackground is ignored.
TColor TRoradIrIO::Background() const { return view_ ? view_->Background() : backgroundColor_; }

void TRoradIrIO::SetBackground(TColor color) {
  if (!view_) backgroundColor_ = color;
}

void TRoradIrIO::SetDefaultDitherMethod(uint8_t method) {
  if (target_) target_->SetDefaultDitherMethod(method);
  defaultDitherMethod_ = method;
}

void TRoradIrIO::SetAuxValue() { auxValue_ = 0; }

void TRoradIrIO::SetNativePixelFormat(bool value) {
  if (params_) params_->NativePixelFormat = value;
}

// Each record clears lastError_ and points its abort flag and error text into this component, so
// the record must not outlive it.
TIEProgressRec TRoradIrIO::MakeProgressRec() {
  TIEProgressRec progress;
  progress.ProgressProc = [this](TObject* sender, int32_t per) { DoProgress(sender, per); };
  progress.Sender = this;
  progress.AbortFlag = aborting_.Byte();
  lastError_.clear();
  progress.ErrorText = &lastError_;
  return progress;
}

// From a worker, notices go to a view with a parent as posted events; everything else runs
// queued on the GUI thread, so workers never call into the view or the caller's handlers.
void TRoradIrIO::DoProgress(TObject* sender, int32_t per) {
  if (!OnProgress) return;
  if (!IsInsideAsyncThreads()) return OnProgress(sender, per);
  // A notice is posted and the function returns. The queued lambda checks OnProgress again, since
  // the handler may be cleared before it runs.
  if (view_ && view_->HasParent()) return view_->PostNotice(IENoticeProgress, per);
  RunOnGuiThread([this, sender, per] {
    if (OnProgress) OnProgress(sender, per);
  });
}

void TRoradIrIO::DoFinishWork() {
  // Progress is reported as 100 before the finish handler, on the same thread path.
  DoProgress(this, 100);
  if (!OnFinishWork) return;
  if (!IsInsideAsyncThreads()) return OnFinishWork(this);
  if (view_ && view_->HasParent()) return view_->PostNotice(IENoticeFinish, 0);
  RunOnGuiThread([this] {
    if (OnFinishWork) OnFinishWork(this);
  });
}

// DoFinishWork runs once whether body returns or throws; on a throw aborting_ is set first and the
// exception is rethrown.
void TRoradIrIO::Finished(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    aborting_ = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TRoradIrIO::Refuse() {
  lastError_.clear();
  SetAborting(true);
  DoFinishWork();
}

void TRoradIrIO::UpdateAttached() {
  // A target wrapping a VCL bitmap loses its alpha channel, with white as the colour passed,
  // before it is shown.
  if (attachedTBitmap_ && target_) target_->RemoveAlphaChannel(false, clWhite);
  // On a worker the posted notice and the queued refresh both happen; the view is refreshed only
  // on the GUI thread.
  if (IsInsideAsyncThreads()) {
    if (view_ && view_->HasParent()) view_->PostNotice(IENoticeUpdate, 0);
    RunOnGuiThread([this] {
      if (view_) {
        view_->ImageChanged();
      } else if (attachedTBitmap_ && attachedTBitmap_->OnChange) {
        attachedTBitmap_->OnChange(attachedTBitmap_);
      }
    });
    return;
  }
  if (view_) {
    view_->Update();
    view_->ImageChanged();
  } else if (attachedTBitmap_) {
    // Marked modified: whoever shows the bitmap hears of the change.
    if (attachedTBitmap_->OnChange) attachedTBitmap_->OnChange(attachedTBitmap_);
  }
}

void TRoradIrIO::ApplyDPIToView(int32_t, int32_t) {
  if (view_ && view_->IsImageView()) view_->SetDpiSuspended(params_->DpiX(), params_->DpiY());
}

void TRoradIrIO::AcquireBitmap(TIEBitmap* bitmap, TIOParamsVals*& params) {
  if (!CheckTargetBitmap()) return;
  // An OnAcquireBitmap handler that sets handled takes the bitmap; then the target, params, DPI
  // and display are left untouched.
  bool handled = false;
  DoAcquireBitmap(bitmap, handled);
  if (handled) return;
  params = params_.get();
  target_->Assign(bitmap);
  if (AutoAdjustDPI) AdjustDPI();
  UpdateAttached();
}

void TRoradIrIO::DoAcquireBitmap(TIEBitmap* bitmap, bool& handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, bitmap, handled);
}

bool TRoradIrIO::DoPreviews(TIEParamsPages pages) {
  bool handled = false;
  if (OnDoPreviews) {
    OnDoPreviews(this, handled);
    if (handled) return true;
  }
  if (!CheckTargetBitmap()) return false;
  const TIEPixelFormat format = target_->PixelFormat();
  // The previews dialog gets ie24RGB or ie1g; any other format is converted to ie24RGB. Without a
  // runner the result is false, but the display is still updated.
  if (format != ie24RGB && format != ie1g) target_->SetPixelFormat(ie24RGB);
  bool result = false;
  if (const TIEPreviewsDialogRunner& run = PreviewsDialogRunner()) result = run(*this, pages);
  UpdateAttached();
  return result;
}

void TRoradIrIO::FixDefaultDPI() {
  // DPI values below 2, including 0 and negatives, fall back to the defaults.
  if (params_->DpiX() < 2) params_->SetDpiX(DefaultDpiX);
  if (params_->DpiY() < 2) params_->SetDpiY(DefaultDpiY);
}

bool AdjustDPISize(int32_t& width, int32_t& height, int32_t& dpiX, int32_t& dpiY) {
  // The shorter side is stretched to the higher DPI. For example, width 100, height 50, dpiX 200
  // and dpiY 100 gives height 50*200/100 = 100 and dpiY 200. Equal or non-positive inputs return
  // false with nothing changed.
  if (dpiX == dpiY || dpiX <= 0 || dpiY <= 0 || width <= 0 || height <= 0) return false;
  // Exact in 64 bits: a product of two 32-bit values cannot overflow, and a side never
  // shrinks to nothing.
  if (height < width) {
    const int64_t h = static_cast<int64_t>(height) * dpiX / dpiY;
    height = SaturatingCast<int32_t>(std::max<int64_t>(1, h));
    dpiY = dpiX;
  } else {
    const int64_t w = static_cast<int64_t>(width) * dpiY / dpiX;
    width = SaturatingCast<int32_t>(std::max<int64_t>(1, w));
    dpiX = dpiY;
  }
  return true;
}

void TRoradIrIO::AdjustDPI() {
  if (!CheckTargetBitmap() || target_->Width() <= 0 || target_->Height() <= 0) return;
  // The new size comes from the parameters' width and height, not from the target's own
  // dimensions.
  int32_t width = params_->Width, height = params_->Height;
  int32_t dpiX = params_->DpiX(), dpiY = params_->DpiY();
  if (!AdjustDPISize(width, height, dpiX, dpiY)) return;
  TIEBitmap resized;
  const TIEPixelFormat format = FilteredAdjustDPI ? ie24RGB : target_->PixelFormat();
  if (!resized.Allocate(width, height, format)) return;
  std::unique_ptr<TIEBitmap> alpha;
  // The alpha channel is copied out first because AssignBitmap replaces the target's contents. The
  // copy is then stretched by nearest neighbour into the target's new alpha channel.
  if (target_->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->AssignBitmap(target_->GetAlphaChannel());
  }
  if (FilteredAdjustDPI) {
    if (target_->PixelFormat() != ie24RGB) target_->SetPixelFormat(ie24RGB);
    ResampleFiltered(target_, &resized, rfFastLinear, nullptr);
  } else {
    ResampleNearest(target_, &resized, nullptr);
  }
  target_->AssignBitmap(&resized);
  if (alpha && !alpha->IsEmpty()) {
    TIEBitmap* stretched = target_->GetAlphaChannel();
    ResampleNearest(alpha.get(), stretched, nullptr);
    stretched->SetFull(alpha->Full());
  }
  // DPI setters are called only for values that changed.
  if (params_->DpiX() != dpiX) params_->SetDpiX(dpiX);
  if (params_->DpiY() != dpiY) params_->SetDpiY(dpiY);
  params_->Width = width;
  params_->Height = height;
}
