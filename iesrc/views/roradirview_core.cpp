// Creation, properties, Update and the messages of the image view.
#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

#include "iesrc/core/iegdiplus.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/proc/roradirproc_component.h"
#include "iesrc/views/hyieutils_dialogs.h"
#include "iesrc/views/roradirview.h"

// Returns the single unit record, built on the first call; the Init and Final functions below
// change its fields in place instead of replacing it.
TRoradIrViewUnit& RoradIrViewUnit() {
  static TRoradIrViewUnit unit;
  return unit;
}

// Screen depth and logical DPI are read only when a GUI application and a primary screen both
// exist; otherwise those fields keep whatever they held. The image DPI, grid threshold and a new
// inverting pen are set in every case.
void RoradIrViewUnitInit() {
  TRoradIrViewUnit& u = RoradIrViewUnit();
  if (QGuiApplication::instance()) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      u.ScreenBits = screen->depth();
      // The logical DPI is a double and is truncated here, so 96.0 becomes 96 and 143.9 becomes
      // 143.
      u.ScreenDpiX = static_cast<int32_t>(screen->logicalDotsPerInchX());
      u.ScreenDpiY = static_cast<int32_t>(screen->logicalDotsPerInchY());
    }
  }
  u.RemoteSession = IsRemoteSession();
  u.MMX = IsMMXAvailable();
  u.ImageDpiX = u.ImageDpiY = 300;
  u.GridThreshold = 400;
  // The old pen is deleted before a new one is made, so calling Init a second time does not leak
  // the first pen.
  delete u.InvertPen;
  u.InvertPen = new TPen();
  u.InvertPen->SetMode(pmNot);
  u.InvertPen->SetStyle(psSolid);
  u.InvertPen->SetWidth(1);
}

// The pen pointer is set to null after the delete, so a later Init or Final deletes nothing twice.
void RoradIrViewUnitFinal() {
  TRoradIrViewUnit& u = RoradIrViewUnit();
  delete u.InvertPen;
  u.InvertPen = nullptr;
  u.GradientFillLoaded = false;
}

// The message is queued rather than sent, so it runs from the event loop after the caller returns.
// Qt takes ownership of the event, and event() turns its type back into the message number by
// subtracting QEvent::User.
void PostViewMessage(QObject* view, int message, intptr_t wParam, intptr_t lParam) {
  QCoreApplication::postEvent(view, new TIEViewMessage(message, wParam, lParam));
}

TRoradIrView::TRoradIrView(TComponent* owner, QWidget* parent) : TIEView(owner, parent) {
  // The view starts with one update suspension, so setters such as SetDpi below do not run Update
  // on a half-built view. ResumeUpdate at the end drops the count to zero and runs one Update.
  updateSuspended_ = 1;
  hasOwner_ = owner != nullptr;
  // Bars appear only when Update asks for them.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Layer 0 holds current_, which wraps this TBitmap, and the destructor relies on layer 0 to free
  // both of them.
  legacyBitmap_ = new TBitmap(105, 105, pf24bit);
  LoadGdiPlus();
  current_ = new TIEBitmap();
  current_->EncapsulateTBitmap(legacyBitmap_, false);
  auto* layer0 = new TIELayer(static_cast<TComponent*>(this), true, current_);
  layer0->ShowBox = 0;
  layer0->Locked = 1;
  layers_.push_back(layer0);
  currentLayer_ = 0;
  imageWidth_ = current_->Width();
  imageHeight_ = current_->Height();
  SetDpi(300, 300);
  // The mask starts at the image size and one bit deep; Update reallocates or resizes it whenever
  // the image size changes.
  mask_ = std::make_unique<TIEMask>();
  mask_->AllocateBits(current_->Width(), current_->Height(), 1);
  CreatePolygonRecord(0, 0xFFFFFF, true, true)->Visible = false;
  // Mouse tracking makes the viewport receive move events even while no button is held.
  viewport()->setMouseTracking(true);
  resize(105, 105);
  backBuffer_ = std::make_unique<TIEBitmap>();
  backBuffer_->SetLocation(ieTBitmap);
  backBuffer_->Allocate(10, 10, ie24RGB);
  // Both bars feed the same two handlers, and a flag tells which bar fired. The bar is used as the
  // connection context, so the connections end when that bar is destroyed.
  for (bool horizontal : {true, false}) {
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar,
                     [this, horizontal](int action) { OnBarAction(horizontal, action); });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this, horizontal] { OnBarReleased(horizontal); });
  }
  ResumeUpdate();
}

TRoradIrView::~TRoradIrView() {
  // The layers are deleted last because layer 0 still owns current_ until then; each pointer is
  // set to null after it is freed.
  NavigatorUnlink();
  delete scrollTimer_;
  scrollTimer_ = nullptr;
  transition_.reset();
  delete io_;
  io_ = nullptr;
  delete proc_;
  proc_ = nullptr;
  backBuffer_.reset();
  delete selectionTimer_;
  selectionTimer_ = nullptr;
  mask_.reset();
  // Layer 0 frees the current bitmap and the legacy bitmap it wraps.
  for (TIELayer* layer : layers_) delete layer;
  layers_.clear();
  current_ = nullptr;
  legacyBitmap_ = nullptr;
  UnloadGdiPlus();
}

// The count never drops below zero, and Update runs whenever the count is zero after the
// decrement, including when it was already zero. For example, two suspends followed by two resumes
// return 1 and then 0, and only the second resume calls Update.
int32_t TRoradIrView::ResumePaint() {
  if (paintSuspended_ > 0) --paintSuspended_;
  if (paintSuspended_ == 0) Update();
  return paintSuspended_;
}

// This uses the same count as ResumePaint but never calls Update, for callers that redraw on their
// own.
int32_t TRoradIrView::ResumePaintQuietly() {
  if (paintSuspended_ > 0) --paintSuspended_;
  return paintSuspended_;
}

// The same rule applies to the update count: Update runs whenever the count is zero afterwards.
void TRoradIrView::ResumeUpdate() {
  if (updateSuspended_ > 0) --updateSuspended_;
  if (updateSuspended_ == 0) Update();
}

void TRoradIrView::ResumeUpdateQuietly() {
  if (updateSuspended_ > 0) --updateSuspended_;
}

// The DPI is changed while updates are held and then released quietly, so the new DPI appears only
// at the next Update.
void TRoradIrView::SetDpiSuspended(int32_t dpiX, int32_t dpiY) {
  SuspendUpdate();
  SetDpi(dpiX, dpiY);
  ResumeUpdateQuietly();
}

void TRoradIrView::ImageChanged() {
  if (OnImageChange) OnImageChange(static_cast<TComponent*>(this));
}

void TRoradIrView::ViewChanged(int32_t change) {
  if (OnViewChange) OnViewChange(static_cast<TComponent*>(this), change);
  if (navigator_) NavigatorSync();
}

void TRoradIrView::ViewChanging(int32_t change, double value) {
  if (OnViewChanging) OnViewChanging(static_cast<TComponent*>(this), change, value);
}

void TRoradIrView::LayerNotify(int32_t layer, TIELayerEvent event) {
  if (OnLayerNotify) OnLayerNotify(static_cast<TComponent*>(this), layer, event);
}

bool TRoradIrView::HasParentWindow() { return parentWidget() != nullptr; }

// The image counts as empty only when both sides are under 2. The 1x1 image that ClearImage leaves
// is empty, but a 1x500 image is not.
bool TRoradIrView::IsEmptyImage() { return current_->Width() < 2 && current_->Height() < 2; }

// --- Setters

void TRoradIrView::SetBackground(TColor color) {
  TIEView::SetBackground(color);
  // Update reads updateReason_ and clears it on every exit. Any nonzero reason stops Update from
  // calling the navigator's own Update, though the navigator is still synced.
  updateReason_ = 4;
  Update();
  ImageChanged();
}

void TRoradIrView::SetCenter(bool value) {
  // An unchanged value returns early, without running Update.
  if (value == center_) return;
  center_ = value;
  updateReason_ = 1;
  Update();
}

void TRoradIrView::SetBackgroundStyle(TIEBackgroundStyle value) {
  backgroundStyle_ = value;
  viewport()->update();
  updateReason_ = 4;
  Update();
}

void TRoradIrView::SetZoomFilter(TResampleFilter value) {
  // mouseDownFilter_ is stored even when the zoom filter is unchanged, so the early return skips
  // only the Update.
  mouseDownFilter_ = value;
  if (value == zoomFilter_) return;
  zoomFilter_ = value;
  Update();
}

void TRoradIrView::SetWallPaperStyle(TIEWallPaperStyle value) {
  if (value == wallPaperStyle_) return;
  wallPaperStyle_ = value;
  updateReason_ = 4;
  Update();
}

void TRoradIrView::SetEnableAlphaChannel(bool value) {
  enableAlphaChannel_ = value;
  Update();
}

void TRoradIrView::SetAutoFit(bool value) {
  autoFit_ = value;
  Update();
}

void TRoradIrView::SetAutoStretch(bool value) {
  autoStretch_ = value;
  Update();
}

void TRoradIrView::SetAutoShrink(bool value) {
  autoShrink_ = value;
  Update();
}

void TRoradIrView::SetDrawVersion(bool value) {
  drawVersion_ = value;
  // Paint is called directly here, not Update, so no zoom, bar or origin work runs.
  Paint();
}

void TRoradIrView::SetLegacyBitmap(bool value) {
  if (value == legacyBitmapOn_) return;
  legacyBitmapOn_ = value;
  // Turning the legacy bitmap off moves the image to file storage and lets the layer free the
  // wrapped TBitmap, or nothing when current_ wraps none. Turning it on takes the TBitmap that the
  // new location provides.
  if (!value) {
    // The wrapped TBitmap belonged to the layer: it goes with the move.
    TBitmap* wrapped = current_->IsEncapsulated() ? legacyBitmap_ : nullptr;
    current_->SetLocation(ieFile);
    layers_[size_t(currentLayer_)]->FreeUnwrappedTBitmap(wrapped);
    legacyBitmap_ = nullptr;
  } else {
    current_->SetLocation(ieTBitmap);
    legacyBitmap_ = current_->GetVclBitmap();
  }
  NotifyAttached();
  Update();
}

void TRoradIrView::SetOnProgress(TIEProgressEvent value) {
  // The handler is stored on the view, so an IO or Proc created later in GetIO or GetProc receives
  // it. Objects that already exist get it here.
  onProgress_ = value;
  if (io_) io_->OnProgress = value;
  if (proc_) proc_->OnProgress = value;
}

void TRoradIrView::SetOnFinishWork(TNotifyEvent value) {
  onFinishWork_ = value;
  if (io_) io_->OnFinishWork = value;
  if (proc_) proc_->OnFinishWork = value;
}

void TRoradIrView::SetOnSaveUndo(TIESaveUndoEvent value) {
  onSaveUndo_ = value;
  if (proc_) proc_->OnSaveUndo = value;
}

// --- Image operations

void TRoradIrView::FillWithBackground() {
  current_->Fill(static_cast<double>(ColorToRGB(Background())));
  RemoveAlpha(false);
  Update();
}

void TRoradIrView::ClearImage() {
  StopTransition();
  // The image shrinks to 1x1 but keeps its pixel format, which IsEmptyImage then counts as empty.
  current_->Allocate(1, 1, current_->PixelFormat());
  FillWithBackground();
}

void TRoradIrView::SizeChanged() {
  StopTransition();
  updateReason_ = 4;
  Update();
}

// A null source clears the image to the background colour. A source that is neither a view nor a
// TBitmap changes nothing and runs no Update.
void TRoradIrView::Assign(TObject* source) {
  if (!source) {
    FillWithBackground();
    return;
  }
  if (auto* other = dynamic_cast<TRoradIrView*>(source)) {
    current_->Assign(other->GetImageBitmap());
    TIEView::SetBackground(other->Background());
    SetDpi(other->DpiX(), other->DpiY());
    Update();
    ImageChanged();
  } else if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    current_->CopyFromTBitmap(bitmap);
    const TIEPixelFormat format = current_->PixelFormat();
    // After the copy, any format other than ie1g and ie24RGB is converted to 24-bit RGB.
    if (format != ie1g && format != ie24RGB) current_->ConvertToPixelFormat(ie24RGB);
    Update();
    ImageChanged();
  }
}

TRoradIrIO* TRoradIrView::GetIO() {
  // The IO object is created on first use and gets the handlers already stored on the view.
  if (!io_) {
    io_ = new TRoradIrIO(this);
    io_->SetAttachedRoradIr(this);
    io_->OnProgress = onProgress_;
    io_->OnFinishWork = onFinishWork_;
  }
  return io_;
}

TRoradIrProc* TRoradIrView::GetProc() {
  if (!proc_) {
    proc_ = new TRoradIrProc(this);
    proc_->SetAttachedRoradIr(this);
    proc_->OnProgress = onProgress_;
    proc_->OnFinishWork = onFinishWork_;
    proc_->OnSaveUndo = onSaveUndo_;
  }
  return proc_;
}

void TRoradIrView::SetInteractionHint(const std::string& text, int32_t x, int32_t y, const std::string& templ) {
  hintText_ = text;
  hintX_ = x;
  hintY_ = y;
  hintTemplate_ = templ;
}

void TRoradIrView::InvalidateRectDirty(const TRect& rect) {
  backBufferDirty_ = true;
  // Only the given rectangle is scheduled for repaint, and the Right minus Left span gives its
  // width.
  viewport()->update(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()));
}

// --- Update

void TRoradIrView::Update() {
  // Update returns at once while updates are suspended, while the component is loading, destroying
  // or designing, or when there is no current image.
  if (updateSuspended_ > 0) return;
  const TComponentState& state = ComponentState();
  if (state.Contains(csLoading) || state.Contains(csDestroying) || state.Contains(csDesigning)) return;
  if (!current_) return;
  // The previous value is restored on exit instead of being cleared. A nested Update therefore
  // leaves the outer one still marked as inside, and resizeEvent relies on this flag.
  const bool wasInside = insideUpdate_;
  insideUpdate_ = true;
  ++updateCount_;
  try {
    // A dragged layer's combined alpha (or every layer's) is computed anew.
    for (int32_t i = 0; i < LayersCount(); ++i) {
      // A lastDraggedLayer_ of -1 clears every layer's cache; a value of 2 clears only layer 2's
      // cache. The value is reset to -1 afterwards.
      if (lastDraggedLayer_ < 0 || lastDraggedLayer_ == i) {
        delete layers_[i]->MaskAlphaCache;
        layers_[i]->MaskAlphaCache = nullptr;
      }
    }
    lastDraggedLayer_ = -1;

    SyncLayers();

    if (autoFit_ || autoStretch_ || autoShrink_) AutomaticZoom();

    const int32_t w = current_->Width(), h = current_->Height();
    if (w != lastWidth_ || h != lastHeight_) {
      lastWidth_ = w;
      lastHeight_ = h;
      if (mask_->Width() != w || mask_->Height() != h) {
        // A mask with content is resized so the content is kept. An empty mask is reallocated, 8
        // bits deep only when SelectionMaskDepth is 8 and 1 bit otherwise.
        if (!mask_->IsEmpty()) {
          mask_->Resize(w, h);
          mask_->SyncRect();
          mask_->SyncFull();
        } else {
          mask_->AllocateBits(w, h, SelectionMaskDepth == 8 ? 8 : 1);
        }
      }
      if (current_->HasAlphaChannel()) {
        TIEBitmap* alpha = current_->GetAlphaChannel();
        // An alpha channel whose size no longer matches the image is rebuilt fully opaque;
        // DrawBackBuffer refuses to draw while the two sizes differ.
        if (alpha->Width() != w || alpha->Height() != h) {
          alpha->Allocate(w, h, ie8g);
          alpha->Fill(255);
        }
      }
    }

    if (HasParentWindow()) {
      // The extents are recorded before the bars change, so the check after UpdateScrollBars can
      // tell whether a bar has taken room from the client area.
      lastExtentX_ = ExtentX();
      lastExtentY_ = ExtentY();
      int32_t maxX = 0, maxY = 0;
      MaxViewOrigin(maxX, maxY);
      bool moved = false;
      // The origin is clamped to its maximum, and ViewChanging reports axis 0 or 1 with the new
      // value. A single ViewChanged(0) follows, even when both axes moved.
      if (viewX_ > maxX) {
        ViewChanging(0, maxX);
        viewX_ = maxX;
        moved = true;
      }
      if (viewY_ > maxY) {
        ViewChanging(1, maxY);
        viewY_ = maxY;
        moved = true;
      }
      if (moved) ViewChanged(0);
      UpdateScrollBars();
      // When the bars change the extent, Update runs once more so the clamp sees the new room.
      // nestedUpdate_ stops a third level of recursion.
      if ((ExtentX() != lastExtentX_ || ExtentY() != lastExtentY_) && !nestedUpdate_) {
        nestedUpdate_ = true;
        Update();
        nestedUpdate_ = false;
      }
    }
    ComputeZoomedExtent();
    backBufferDirty_ = true;
    fullRepaint_ = true;
    if (HasParentWindow() && InvalidateOnUpdate) viewport()->update();
    if (navigator_ && navigator_->PaintSuspended() == 0) {
      if (updateReason_ == 0) navigator_->Update();
      NavigatorSync();
    }
  } catch (...) {
    // The flags are restored before the exception is rethrown, so a failed Update does not leave
    // insideUpdate_ set and block SizeChanged on later resizes.
    insideUpdate_ = wasInside;
    updateReason_ = 0;
    throw;
  }
  insideUpdate_ = wasInside;
  updateReason_ = 0;
}

// --- Messages

bool TRoradIrView::event(QEvent* e) {
  // The view's own messages arrive as event types offset from QEvent::User, matching
  // PostViewMessage.
  const int message = static_cast<int>(e->type()) - QEvent::User;
  if (message == kViewUpdateMessage) {
    Update();
    return true;
  }
  if (message == kViewProgressMessage) {
    if (onProgress_) onProgress_(static_cast<TComponent*>(this), static_cast<int32_t>(static_cast<TIEViewMessage*>(e)->WParam));
    return true;
  }
  if (message == kViewFinishWorkMessage) {
    if (onFinishWork_) onFinishWork_(static_cast<TComponent*>(this));
    return true;
  }
  if (message == kViewDShowNewFrameMessage || message == kViewDShowEventMessage) {
    CaptureMessage(message, reinterpret_cast<TIEDirectShow*>(static_cast<TIEViewMessage*>(e)->LParam));
    return true;
  }
  if (e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    // The view takes Tab itself only when the handler wants it; otherwise focus moves on.
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && WantsSpecialKey(key)) {
      key->accept();
      return true;
    }
  }
  return TIEView::event(e);
}

bool TRoradIrView::WantsSpecialKey(QKeyEvent* e) {
  bool handled = false;
  if (OnSpecialKey) OnSpecialKey(static_cast<TComponent*>(this), e->key(), static_cast<uint32_t>(e->modifiers()), handled);
  return handled;
}

void TRoradIrView::keyPressEvent(QKeyEvent* e) {
  // KeyDownEvent runs for every key first, so the Shift cursor swap happens even for arrow keys.
  KeyDownEvent(e);
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      // Arrows move the bars only when the handler keeps them in the view.
      if (WantsSpecialKey(e)) {
        e->accept();
      } else {
        e->ignore();
      }
      return;
    default:
      TIEView::keyPressEvent(e);
  }
}

void TRoradIrView::resizeEvent(QResizeEvent* e) {
  TIEView::resizeEvent(e);
  // Resizes caused by Update itself, such as a bar appearing, do not trigger SizeChanged.
  if (!insideUpdate_) SizeChanged();
}

void TRoradIrView::focusInEvent(QFocusEvent* e) {
  TIEView::focusInEvent(e);
  viewport()->update();
}

void TRoradIrView::focusOutEvent(QFocusEvent* e) {
  TIEView::focusOutEvent(e);
  viewport()->update();
}
