// The processing component: its lifetime, work bitmap and attachments, the frame of an image
// operation, the dialog settings it keeps, and the unit's start-up.
#include <algorithm>
#include <cctype>
#include <mutex>

#include "iesrc/proc/roradirproc.h"

// ---------------------------------------------------------------------------------------------
// Dialog settings

void TIPDialogParams::Reset() {
  // Keeps the processing component's work bitmap and what it is attached to: a caller's TIEBitmap,
  // a view link, or a TImage's picture, with ownsWork_ telling whether work_ is deleted when it is
  // replaced or when the component is destroyed. Attaching a bitmap or a view forgets an image and
  // a view held before, and removal notices replace or empty work_ when what it wraps goes away.
  // An image operation runs BeginImageOperation, which saves undo, checks the format and copies
  // any selection box, then the caller's pixel work, then EndImageOperation, which merges the box
  // back through the mask and calls ImageChanged. TIPDialogParams holds dialog defaults, and unit
  // start-up installs hooks, builds tables and presets, and registers a clipboard format name.
  std::fill(std::begin(choices_), std::end(choices_), -1);
  std::fill(std::begin(Options), std::end(Options), 0);
  std::fill(std::begin(Kernel), std::end(Kernel), 0);
  Kernel[4] = 1;
  KernelBias = 0;
  const TIEColorTriple black{0, 0, 0}, white{255, 255, 255};
  Colors[0] = black;
  Colors[1] = white;
  Colors[2] = black;
  Colors[3] = white;
  const int32_t area[4] = {0, 0, 150, 150};
  std::copy(std::begin(area), std::end(area), Area);
  FillColor = white;
  const int32_t frame[6] = {0, 1, 0, 0, 150, 150};
  std::copy(std::begin(frame), std::end(frame), Frame);
  Gamma = 1.7;
  const int32_t levels[7] = {1, 10, 10, 0, 0, 0, 1};
  std::copy(std::begin(levels), std::end(levels), Levels);
  Offset = 0.0;
  Scale = 1.0;
  Counts[0] = 1;
  Counts[1] = 4;
  Enabled = true;
  // Any reset also drops the stored preview stream.
  PreviewStream.Clear();
}

void TIPDialogParams::SetChoice(int32_t index, int32_t value) {
  // Indexes outside 0..3 are ignored and leave the preview as it was.
  if (index < 0 || index > 3) return;
  choices_[index] = value;
  PreviewStream.Clear();
}

// ---------------------------------------------------------------------------------------------
// Lifetime and attachments

TRoradIrProc::TRoradIrProc(TComponent* owner)
    : TComponent(owner), AutoUndo(owner != nullptr), dialogParams_(std::make_unique<TIPDialogParams>()) {
  // A new component owns an empty work bitmap; AutoUndo is on only when there is an owner.
  work_ = new TIEBitmap();
  ownsWork_ = true;
}

TRoradIrProc::~TRoradIrProc() {
  // View and image are detached first, then undo and redo are cleared; work_ is deleted only when
  // owned, since a borrowed one belongs to its caller or view.
  ForgetView();
  ForgetImage();
  ClearAllUndo();
  ClearAllRedo();
  operationBitmap_.reset();
  if (ownsWork_) delete work_;
  work_ = nullptr;
}

void TRoradIrProc::Unregister() {
  if (view_ && viewHandle_ >= 0) view_->DetachComponent(viewHandle_);
  // viewHandle_ -1 marks no registration, so a second call does nothing more.
  viewHandle_ = -1;
}

void TRoradIrProc::ForgetView() {
  if (!view_) return;
  Unregister();
  if (viewComponent_) viewComponent_->RemoveFreeNotification(this);
  view_ = nullptr;
  viewComponent_ = nullptr;
}

void TRoradIrProc::ForgetImage() {
  if (image_) image_->RemoveFreeNotification(this);
  image_ = nullptr;
}

void TRoradIrProc::TakeOwnedWork(std::unique_ptr<TIEBitmap> bitmap) {
  if (ownsWork_) delete work_;
  work_ = bitmap.release();
  ownsWork_ = true;
}

void TRoradIrProc::LoseView() {
  // Whatever the view lent (its image bitmap, or the TBitmap our wrapper shows) goes with it.
  view_ = nullptr;
  viewComponent_ = nullptr;
  viewHandle_ = -1;
  pictureBitmap_ = nullptr;
  // A fresh owned bitmap replaces work_, so later operations no longer touch what the view lent.
  TakeOwnedWork(std::make_unique<TIEBitmap>());
}

void TRoradIrProc::AttachBitmap(TIEBitmap* bitmap) {
  Unregister();
  // A null bitmap is refused while a view or image is attached, leaving work_ as it was.
  if (!bitmap && (view_ || image_)) return;
  pictureBitmap_ = nullptr;
  // The old work bitmap is deleted only if owned and not the one passed in; the new one is
  // borrowed.
  if (ownsWork_ && work_ != bitmap) delete work_;
  work_ = bitmap;
  ownsWork_ = false;
  // Only a non-null bitmap detaches view and image; with neither attached, null leaves work_ null,
  // which later operations check.
  if (bitmap) {
    ForgetView();
    ForgetImage();
  }
}

void TRoradIrProc::SetAttachedRoradIr(TIEViewLink* view) {
  ForgetView();
  if (!view) {
    pictureBitmap_ = nullptr;
    TakeOwnedWork(std::make_unique<TIEBitmap>());
    return;
  }
  pictureBitmap_ = view->GetVCLBitmap();
  // A view with its own TIEBitmap lends it directly; otherwise the view's TBitmap is wrapped in an
  // owned TIEBitmap.
  if (TIEBitmap* imageBitmap = view->GetImageBitmap()) {
    if (ownsWork_ && work_ != imageBitmap) delete work_;
    work_ = imageBitmap;
    ownsWork_ = false;
    pictureBitmap_ = nullptr;
  } else {
    auto wrapper = std::make_unique<TIEBitmap>();
    if (pictureBitmap_) wrapper->EncapsulateTBitmap(pictureBitmap_, true);
    TakeOwnedWork(std::move(wrapper));
  }
  view_ = view;
  // Kept, so that the removal notice is recognised without asking a view half destroyed.
  viewComponent_ = view->LinkComponent();
  if (viewComponent_) viewComponent_->FreeNotification(this);
  ForgetImage();
  // The handle lets Unregister detach the callback later; ViewNotify then runs on each change of
  // the view.
  viewHandle_ = view->AttachComponent([this](TObject* sender, bool destroying) { ViewNotify(sender, destroying); });
}

void TRoradIrProc::ViewNotify(TObject*, bool destroying) {
  if (!view_) return;
  if (destroying) {
    LoseView();
    return;
  }
  pictureBitmap_ = view_->GetVCLBitmap();
  // An owned wrapper rewraps the view's current TBitmap; a borrowed bitmap is swapped for the
  // view's current image bitmap without being deleted.
  if (ownsWork_) {
    if (pictureBitmap_) work_->EncapsulateTBitmap(pictureBitmap_, true);
  } else if (TIEBitmap* imageBitmap = view_->GetImageBitmap()) {
    work_ = imageBitmap;
    pictureBitmap_ = nullptr;
  }
}

void TRoradIrProc::SetAttachedTImage(TImage* image) {
  Unregister();
  if (image_ && image_ != image) image_->RemoveFreeNotification(this);
  image_ = image;
  if (image) {
    pictureBitmap_ = image->Picture().Bitmap();
    // A caller's or a view's bitmap is not turned into a wrapper: the picture gets one of ours.
    if (!ownsWork_ || !work_) TakeOwnedWork(std::make_unique<TIEBitmap>());
    work_->EncapsulateTBitmap(pictureBitmap_, true);
    image->FreeNotification(this);
    ForgetView();
  } else {
    pictureBitmap_ = nullptr;
    // Detaching the image empties an owned work bitmap rather than deleting it.
    if (ownsWork_ && work_) work_->FreeImage(true);
  }
}

void TRoradIrProc::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || !component) return;
  // Compared with the kept component pointer, so the view itself is never asked while it is being
  // destroyed.
  if (view_ && component == viewComponent_) LoseView();
  if (image_ == component) {
    image_ = nullptr;
    // The work bitmap wraps the picture's bitmap, which goes with the picture.
    pictureBitmap_ = nullptr;
    if (ownsWork_ && work_) work_->FreeImage(true);
  }
}

// Without a view the component keeps its own colour.
TColor TRoradIrProc::Background() const { return view_ ? view_->Background() : ownBackground_; }

void TRoradIrProc::SetBackground(TColor color) {
  if (view_) {
    view_->SetBackground(color);
  } else {
    ownBackground_ = color;
  }
}

// ---------------------------------------------------------------------------------------------
// Operation frame

namespace {

// The formats a bitmap of each format is converted to first, in order.
constexpr TIEPixelFormat kPreferences[IEPixelFormatCount][7] = {
    /* ieNull   */ {},
    /* ie1g     */ {ie8g, ie16g, ie32f, ie24RGB},
    /* ie8p     */ {ie24RGB, ieCMYK, ieRGB48, ieCIELab},
    /* ie8g     */ {ie16g, ie32f, ie24RGB, ieCMYK, ieRGB48},
    /* ie16g    */ {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK},
    /* ie24RGB  */ {ieCMYK, ieCIELab, ieRGB48, ie8p, ie16g, ie8g},
    /* ie32f    */ {ie16g, ie8g, ie24RGB, ieRGB48, ieCIELab},
    /* ieCMYK   */ {ie24RGB, ieRGB48, ieCIELab, ie8g},
    /* ieRGB48  */ {ie24RGB, ieCMYK, ieCIELab, ie16g},
    /* ieCIELab */ {ie24RGB, ieCMYK, ieRGB48, ie8g},
    /* ie32RGB  */ {ie24RGB, ieCMYK, ieRGB48, ie8g},
};

}  // namespace

bool TRoradIrProc::PrepareBitmap(TIEPixelFormatSet allowed) {
  if (!work_) return false;
  // The picture may have changed size or format since the last operation.
  if (pictureBitmap_) work_->EncapsulateTBitmap(pictureBitmap_, false);
  return CheckPixelFormat(allowed);
}

bool TRoradIrProc::CheckPixelFormat(TIEPixelFormatSet allowed) {
  if (!work_) return false;
  // An empty set accepts any format.
  if (allowed.Empty()) return true;
  const TIEPixelFormat format = work_->PixelFormat();
  if (allowed.Contains(format)) return true;
  // Without AutoConvertFormat, or for a format past the table, a disallowed format fails.
  if (!AutoConvertFormat || format >= IEPixelFormatCount) return false;
  for (TIEPixelFormat preferred : kPreferences[format]) {
    // The row's trailing entries are ieNull, which ends the preferences.
    if (preferred == ieNull) break;
    if (allowed.Contains(preferred)) return work_->SetPixelFormat(preferred);
  }
  // Failing the row, the highest-numbered allowed format is taken: ie1g with only ie8p allowed
  // finds nothing in its row and converts to ie8p.
  for (int32_t f = IEPixelFormatCount - 1; f >= 0; --f) {
    const auto candidate = static_cast<TIEPixelFormat>(f);
    if (allowed.Contains(candidate)) return work_->SetPixelFormat(candidate);
  }
  return false;
}

bool TRoradIrProc::GetWorkArea(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, TIEMask*& mask,
                               const TPoint*& polygon, int32_t& polygonCount) {
  // Without a selecting view the whole image is the area.
  x1 = 0;
  y1 = 0;
  x2 = work_ ? work_->Width() : 0;
  y2 = work_ ? work_->Height() : 0;
  mask = view_ ? view_->SelectionMaskLink() : nullptr;
  polygon = nullptr;
  polygonCount = 0;
  // True only when a view gives a mask and reports a selection; the area is exclusive, so a mask
  // box 10..19 gives x1 = 10 and x2 = 20.
  if (!mask || !view_->SelectionExistsLink()) return false;
  if (!mask->IsEmpty()) {
    x1 = mask->X1;
    y1 = mask->Y1;
    x2 = mask->X2 + 1;
    y2 = mask->Y2 + 1;
  }
  polygon = view_->SelectionPolygonLink(polygonCount);
  return true;
}

bool TRoradIrProc::BeginImageOperation(TIEPixelFormatSet allowed, const std::string& caption,
                                       TIEBitmap*& bitmap, int32_t& x1, int32_t& y1, int32_t& x2,
                                       int32_t& y2, TIEMask*& mask) {
  bitmap = nullptr;
  mask = nullptr;
  // Undo is saved before PrepareBitmap, so the saved state precedes any format conversion it
  // makes.
  if (AutoUndo) SaveUndoCaptioned(caption, ieuImage);
  if (!PrepareBitmap(allowed)) return false;
  const TPoint* polygon = nullptr;
  int32_t polygonCount = 0;
  GetWorkArea(x1, y1, x2, y2, mask, polygon, polygonCount);
  // With no selection or an empty mask the caller works on work_ itself over the whole image.
  if (!mask || mask->IsEmpty()) {
    bitmap = work_;
    return true;
  }
  // The mask's bounds are inclusive: 10..19 gives w = 10, and the caller's area becomes 0..10 in
  // the box.
  const int32_t w = mask->X2 - mask->X1 + 1, h = mask->Y2 - mask->Y1 + 1;
  auto box = std::make_unique<TIEBitmap>();
  if (!box->Allocate(w, h, work_->PixelFormat())) return false;
  work_->CopyPaletteTo(box.get());
  work_->CopyRectTo(box.get(), mask->X1, mask->Y1, 0, 0, w, h);
  operationBitmap_ = std::move(box);
  bitmap = operationBitmap_.get();
  x1 = 0;
  y1 = 0;
  x2 = w;
  y2 = h;
  return true;
}

void TRoradIrProc::EndImageOperation(TIEBitmap* bitmap, TIEMask* mask) {
  // Only the box made by BeginImageOperation is merged back; work_ itself was changed in place.
  if (bitmap && bitmap == operationBitmap_.get()) {
    if (mask && work_) {
      mask->CopySelectedPixels(work_, bitmap, false, true, false);
      // The alpha channel is merged the same way only when the box's alpha is not full.
      if (bitmap->HasAlphaChannel() && !bitmap->GetAlphaChannel()->Full()) {
        TIEBitmap* alpha = work_->GetAlphaChannel();
        mask->CopySelectedPixels(alpha, bitmap->GetAlphaChannel(), false, true, false);
        alpha->SetFull(false);
      }
    }
    // The box is freed after merging, so each Begin is paired with one End.
    operationBitmap_.reset();
  }
  ImageChanged();
}

void TRoradIrProc::ImageChanged() {
  // A picture has no alpha channel: what an operation made of one is dropped, not merged.
  if (pictureBitmap_ && work_) work_->RemoveAlphaChannel(false, clWhite);
  if (view_) {
    view_->Update();
    view_->ImageChanged();
  } else if (pictureBitmap_ && pictureBitmap_->OnChange) {
    pictureBitmap_->OnChange(pictureBitmap_);
  }
}

void TRoradIrProc::DoFinishWork() {
  // Progress reaches 100 before the finish handler runs.
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

TIEProgressRec TRoradIrProc::MakeProgressRec() {
  TIEProgressRec progress;
  if (OnProgress) {
    progress.ProgressProc = [this](TObject* sender, int32_t percent) {
      // OnProgress is checked again at each call, so a handler cleared during an operation is
      // skipped.
      if (OnProgress) OnProgress(sender, percent);
    };
  }
  progress.Sender = this;
  return progress;
}

// ---------------------------------------------------------------------------------------------
// Clipboard format names and the unit's start-up

uint32_t RoradIrRawClipboardFormat = 0;

namespace {

std::mutex& ClipboardNamesLock() {
  // Created on first use, so registration works whatever order the unit's statics start in.
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& ClipboardNames() {
  static std::vector<std::string> names;
  return names;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

uint32_t RegisterClipboardFormatName(const std::string& name) {
  if (name.empty()) return 0;
  std::lock_guard<std::mutex> guard(ClipboardNamesLock());
  auto& names = ClipboardNames();
  for (size_t i = 0; i < names.size(); ++i) {
    // Names compare without case; a repeat gets the first registration's number, and the third
    // distinct name gets 0xC002.
    if (SameNameIgnoringCase(names[i], name)) return 0xC000 + static_cast<uint32_t>(i);
  }
  names.push_back(name);
  return 0xC000 + static_cast<uint32_t>(names.size() - 1);
}

void RoradIrProcUnitInit() {
  InstallProcessingHooks();
  // Fills the table that ExpandVCL1BitTo24 copies from.
  BuildExpansionTable1To24();
  BuildFilterPresets();
  RoradIrRawClipboardFormat = RegisterClipboardFormatName("RORADIR RAW FORMAT");
}

void RoradIrProcUnitFinal() {
  // A registered clipboard format stays for the process.
  FreeFilterPresets();
}
