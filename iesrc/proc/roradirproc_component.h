#pragma once
// The processing component TRoradIrProc: its work bitmap and attachments, the frame every image
// operation follows, undo and redo, and the operations on the canvas (clear, resize, crop,
// resample). Belongs to the roradirproc unit (included by roradirproc.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/ielayer.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Picture.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Streams.h"

struct TIEProgressRec;

// A picture control without a window: it holds a picture, whose bitmap the I/O component can
// load into and save from.
class TImage : public TComponent {
 public:
  explicit TImage(TComponent* owner) : TComponent(owner) {}
  TPicture& Picture() { return picture_; }

 private:
  TPicture picture_;
};

// What the I/O component needs of an attached view; the view base implements it.
class TIEViewLink {
 public:
  virtual ~TIEViewLink() = default;
  // The component whose removal ends the attachment (free notification); may be null.
  virtual TComponent* LinkComponent() = 0;
  // Registers a component's bitmap-changed callback (destroying: the view is going away) and
  // returns the handle that DetachComponent takes.
  virtual int32_t AttachComponent(std::function<void(TObject* sender, bool destroying)> changed) = 0;
  virtual void DetachComponent(int32_t handle) = 0;
  // The view's legacy class-library bitmap, and its image bitmap (either may be null).
  virtual TBitmap* GetVCLBitmap() = 0;
  virtual TIEBitmap* GetImageBitmap() = 0;
  virtual TColor Background() = 0;
  virtual void SetBackground(TColor color) = 0;
  virtual void Update() = 0;
  virtual void ImageChanged() = 0;
  virtual int32_t DpiX() = 0;
  virtual int32_t DpiY() = 0;
  // An image view takes resolutions; SetDpiSuspended sets both with its updates suspended and
  // resumes them without a repaint.
  virtual bool IsImageView() = 0;
  virtual void SetDpiSuspended(int32_t dpiX, int32_t dpiY) = 0;
  // Whether the view sits in a parent window: only then do workers post notices to it.
  virtual bool HasParent() { return false; }
  // Posts a notice (progress 8027, update 8024, finish 8028) to the view's event queue; callable
  // from any thread, it never waits for the GUI thread.
  virtual void PostNotice(int32_t /*code*/, int32_t /*value*/) {}
  // The selection of an image view: its mask (null for views without selections), whether a
  // selection exists, its outline points, and its snapshot for undo (read back fitted into the
  // present bitmap).
  virtual TIEMask* SelectionMaskLink() { return nullptr; }
  virtual bool SelectionExistsLink() { return false; }
  virtual const TPoint* SelectionPolygonLink(int32_t& count) {
    count = 0;
    return nullptr;
  }
  virtual bool SaveSelectionLink(TStream& /*stream*/) { return false; }
  virtual bool LoadSelectionLink(TStream& /*stream*/) { return false; }

  // --- Layers: an image view answers; other views have none (the undo of layers and the layers
  // files ask through these).
  virtual int32_t LayerCount() { return 0; }
  virtual TIELayer* GetLayer(int32_t /*index*/) { return nullptr; }
  virtual int32_t CurrentLayer() const { return -1; }
  virtual bool LoadLayersFromFile(const std::string& /*fileName*/) { return false; }
  virtual bool LoadLayersFromStream(TStream* /*stream*/) { return false; }
  // Why the last layers load failed, when its reader said so; empty otherwise.
  virtual std::string LayersLoadError() { return {}; }
  virtual void FlattenLayers() {}
  // --- What the transition player needs of its view
  // The canvas of the picture the view shows on screen (its front image), or null.
  virtual TCanvas* FrontCanvas() { return nullptr; }
  // Paints the view's background (its style, colours, wallpaper) over the whole control.
  virtual void PaintViewBackground(TCanvas* /*canvas*/) {}
  // While suspended, the view leaves what is on its front image alone.
  virtual void SuspendPaint() {}
  // Lifts one suspension without repainting; returns the suspensions left.
  virtual int32_t ResumePaintQuietly() { return 0; }
  // --- Vector objects: a vector view answers. `combined`: the layers file in front of the
  // objects. Loading from a file also sizes the image to the objects' extent.
  virtual bool LoadObjectsFileLink(const std::string& /*fileName*/, bool /*combined*/) { return false; }
  virtual bool LoadObjectsLink(TStream* /*stream*/, bool /*combined*/) { return false; }
  virtual bool SaveObjectsLink(TStream* /*stream*/, bool /*combined*/) { return false; }
  // Draws the objects into the view's own image.
  virtual void DrawObjectsToImageLink(bool /*antialias*/) {}
  // PSD layers: the list emptied, a new blank layer, the layers drawn into one bitmap.
  virtual void RemoveAllLayersLink() {}
  virtual TIELayer* AddLayerLink() { return nullptr; }
  virtual void RenderLayersToLink(TIEBitmap* /*bitmap*/) {}
};

// Makes a view of its own for work that needs layers and has no view attached (the layers file
// loaded without a view); installed by the views library, empty without it.
using TIEOffscreenViewFactory = std::function<std::unique_ptr<TIEViewLink>()>;
TIEOffscreenViewFactory& OffscreenViewFactory();

// The kind of an undo or redo entry: ieuImage entries hold a TIEBitmap, all others a stream.
enum TIEUndoSource : uint8_t {
  ieuUnknown,
  ieuImage,
  ieuSelection,
  ieuObject,
  ieuLayer,
  ieuFullLayer,
  ieuObjectsAndLayers
};

using TIEPixelFormatSet = TSet<TIEPixelFormat, IEPixelFormatCount>;
enum TPRPreviewsParamsItem : uint8_t { prppShowResetButton, prppHardReset };
using TPRPreviewsParams = TSet<TPRPreviewsParamsItem, 8>;

using TIEProgressEvent = std::function<void(TObject* sender, int32_t per)>;
using TIESaveUndoEvent = std::function<void(TObject* sender, TIEUndoSource source)>;
using TIEPreviewEvent = std::function<void(TObject* sender, TObject* previewForm)>;

// The saved settings of the processing dialogs. The dialogs are not part of this library: the
// values are kept as they were reset or set.
class TIPDialogParams : public TObject {
 public:
  TIPDialogParams() { Reset(); }
  // Every value to its reset value; the cached preview emptied.
  void Reset();

  // The four choices that the cached preview depends on: setting one empties it.
  // 0 for an index outside 0..3, which SetChoice ignores.
  int32_t Choice(int32_t index) const { return index >= 0 && index < 4 ? choices_[index] : 0; }
  void SetChoice(int32_t index, int32_t value);

  uint8_t Options[44] = {};
  int32_t Kernel[9] = {};  // row by row, top-left first
  int32_t KernelBias = 0;
  TIEColorTriple Colors[4];
  int32_t Area[4] = {};
  TIEColorTriple FillColor;
  int32_t Frame[6] = {};
  double Gamma = 0;
  int32_t Levels[7] = {};
  double Offset = 0;
  double Scale = 0;
  int32_t Counts[2] = {};
  bool Enabled = false;
  TMemoryStream PreviewStream;

 private:
  int32_t choices_[4] = {};
};

// The image processing component. It works on one work bitmap: its own, a caller's
// (AttachBitmap), an image view's (SetAttachedRoradIr) or one wrapping the picture of a TImage
// (SetAttachedTImage). Operations raise nothing for a missing bitmap or a format they cannot
// reach: they do nothing.
class TRoradIrProc : public TComponent {
 public:
  // AutoUndo is on only with an owner.
  explicit TRoradIrProc(TComponent* owner);
  ~TRoradIrProc() override;

  // --- Work bitmap and attachments
  TIEBitmap* IEBitmap() const { return work_; }
  // The caller's bitmap becomes the work bitmap (not owned). Null while a view or TImage is
  // attached only drops the view's registration.
  void AttachBitmap(TIEBitmap* bitmap);
  TIEViewLink* AttachedRoradIr() const { return view_; }
  // Works on the view's image bitmap, or on a wrapper of its TBitmap; null: an empty bitmap of
  // its own.
  void SetAttachedRoradIr(TIEViewLink* view);
  TImage* AttachedTImage() const { return image_; }
  // Works on a bitmap of its own wrapping the picture's bitmap; null forgets the picture (and
  // empties only a work bitmap of its own).
  void SetAttachedTImage(TImage* image);
  // The attached view's image changed (kind 0) or the view is going away (kind 1).
  void ViewNotify(TObject* sender, bool destroying);
  // The attached view's background, else the own one; the setter writes to the same place.
  TColor Background() const;
  void SetBackground(TColor color);

  // --- Operation frame
  // False without a work bitmap; re-wraps an attached picture, then CheckPixelFormat.
  bool PrepareBitmap(TIEPixelFormatSet allowed);
  // True for an empty set or an allowed format; with AutoConvertFormat the bitmap is converted
  // to the first allowed format of its preference list, else of ie32RGB down to ieNull.
  bool CheckPixelFormat(TIEPixelFormatSet allowed);
  // The area to change (x2, y2 exclusive) and the view's selection. Without a selecting view:
  // the whole image, no mask, false.
  virtual bool GetWorkArea(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, TIEMask*& mask,
                           const TPoint*& polygon, int32_t& polygonCount);
  // Undo (with AutoUndo), PrepareBitmap and GetWorkArea. With a non-empty mask the operation
  // gets a copy of the mask's box and its own rectangle; EndImageOperation writes it back.
  bool BeginImageOperation(TIEPixelFormatSet allowed, const std::string& caption,
                           TIEBitmap*& bitmap, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                           TIEMask*& mask);
  void EndImageOperation(TIEBitmap* bitmap, TIEMask* mask);
  // Tells the attached view or picture that the image changed.
  void ImageChanged();
  // Progress 100, then OnFinishWork.
  virtual void DoFinishWork();
  // A progress record that reaches OnProgress with this component as sender.
  TIEProgressRec MakeProgressRec();

  // --- Undo and redo. Positions count from the newest entry, indexes from the oldest.
  virtual void SaveUndo(TIEUndoSource source);
  virtual void SaveRedo(TIEUndoSource source);
  void SaveUndoCaptioned(const std::string& caption, TIEUndoSource source);
  void Undo(bool saveRedo = false) { UndoAt(0, saveRedo); }
  // Restores the entry, which stays on the stack.
  virtual void UndoAt(int32_t position, bool saveRedo = false);
  void Redo() { RedoAt(0); }
  virtual void RedoAt(int32_t position);
  virtual void DiscardRedo();
  void ClearAllUndo();
  void ClearAllRedo();
  void ClearUndoAt(int32_t position);
  int32_t UndoCount() const { return static_cast<int32_t>(undo_.size()); }
  int32_t RedoCount() const { return static_cast<int32_t>(redo_.size()); }
  TIEUndoSource GetUndoSource(int32_t index) const;
  std::string GetUndoCaption(int32_t index) const;

  // --- Operations
  // Fills the image with Background.
  void Clear();
  // Changes the canvas size without scaling; alignment 0 left/top, 1 centre, 2 right/bottom. The
  // new area takes Background and, in the alpha channel, fillAlpha.
  void ImageResize(int32_t newWidth, int32_t newHeight, int32_t horizontalAlign = 0,
                   int32_t verticalAlign = 0, uint8_t fillAlpha = 255);
  // Keeps the rectangle between the corners (inclusive), the alpha channel alike.
  void Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void CropToRect(const TRect& rect) { Crop(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  // Crops to the pixels whose alpha is not 0, saving no undo.
  void CropTransparentBorder();
  // Resamples the image to the size that ResampleTo gives.
  void Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter);
  // Resamples into `destination` (allocated here in the work bitmap's format). A size 0 keeps
  // the image's, -1 keeps the proportions of the other size, another negative one is taken as
  // its absolute value; nothing when both are negative.
  void ResampleTo(TIEBitmap* destination, int32_t newWidth, int32_t newHeight,
                  TResampleFilter filter);
  // Turns the image by `angle` degrees (positive counter-clockwise) on a canvas that holds it,
  // the alpha channel alongside with transparent corners. With antialias 1, ie24RGB and ie1g go
  // through the shears, or for ie24RGB at angles off the quarter turns through sampling (mode 2
  // cubic, any other mode but 0 bilinear); anything else takes the nearest pixel. A background of
  // -1 is Background(). Nothing changes when the turned image or alpha channel cannot be had.
  void Rotate(double angle, uint8_t antialias, int32_t antialiasMode, TColor background);

  // --- Colours (roradirproc_component_colors.cpp)
  // Every pixel of the work area of an ie24RGB image gets its luminance; images of other formats
  // stay as they are (the undo entry and the events still happen).
  void ConvertToGray();
  // The work area takes the packed colour (red in bits 16-23); ie24RGB and ie1g only.
  void Fill(uint32_t color);
  // The image in ie24RGB reduced: below 3 colours to ie1g (method 0 ordered dither, any other
  // method the mean-colour threshold), 3..1024 to the colours of a palette of that many (256 at
  // most); above 1024 the pixels stay.
  void ConvertTo(int32_t colorCount, int32_t method);
  // ConvertTo, with the palette written to `palette` (colorCount entries at most): black and
  // white below 3 colours. Nothing for a count below 1.
  void ConvertToPalette(int32_t colorCount, TIEColorTriple* palette, int32_t method);

  // --- Properties and events
  bool AutoUndo;
  bool AutoConvertFormat = true;
  // Entries kept on each stack; 0 or less keeps none.
  int32_t UndoLimit = 1;
  TMsgLanguage MsgLanguage = msSystem;
  TPRPreviewsParams PreviewsParams{prppShowResetButton, prppHardReset};
  const TFont& PreviewFont() const { return previewFont_; }
  void SetPreviewFont(const TFont& font) { previewFont_.Assign(font); }
  TIPDialogParams& IPDialogParams() { return *dialogParams_; }
  TIEPreviewEvent OnPreview;
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIESaveUndoEvent OnSaveUndo;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  struct Entry {
    std::unique_ptr<TObject> Snapshot;
    TIEUndoSource Source = ieuUnknown;
    std::string Caption;
  };
  using Stack = std::vector<Entry>;

  // The snapshot of the present state for `source`, or null when none is taken.
  std::unique_ptr<TObject> Capture(TIEUndoSource source);
  void Push(Stack& stack, std::unique_ptr<TObject> snapshot, TIEUndoSource source);
  void Restore(const Entry& entry);
  // Layer snapshots of an attached image view (roradirproc_component_layers.cpp).
  std::unique_ptr<TObject> CaptureLayers(TIEUndoSource source);
  void RestoreLayers(TStream* snapshot);
  // The bitmap an image snapshot goes back into: its layer's when the view has layers.
  TIEBitmap* ImageUndoTarget(const TIEBitmap* snapshot);
  // Drops the view's registration; the reference stays.
  void Unregister();
  // Forgets the view altogether.
  void ForgetView();
  void ForgetImage();
  void TakeOwnedWork(std::unique_ptr<TIEBitmap> bitmap);
  // The work bitmap lent by a view that is going away: an empty one of its own instead.
  void LoseView();

  TIEViewLink* view_ = nullptr;
  TComponent* viewComponent_ = nullptr;  // the view's free-notification component
  int32_t viewHandle_ = -1;
  TColor ownBackground_ = 0;
  TFont previewFont_;
  TImage* image_ = nullptr;
  TIEBitmap* work_ = nullptr;
  bool ownsWork_ = true;
  std::unique_ptr<TIPDialogParams> dialogParams_;
  Stack undo_;
  Stack redo_;
  TIELocation snapshotLocation_ = ieFile;
  TBitmap* pictureBitmap_ = nullptr;
  // The copy of the mask's box between BeginImageOperation and EndImageOperation.
  std::unique_ptr<TIEBitmap> operationBitmap_;
  uint64_t undoPushes_ = 0;
};

// The rectangle (inclusive) of the pixels whose alpha is not 0: the whole image without an alpha
// channel; left = width, top = height, right = bottom = -1 when every pixel is transparent.
TRect OpaqueBounds(TIEBitmap* bitmap);

// The process-wide list of private clipboard formats: the id of `name` (case ignored), added on
// first use. Ids start at 0xC000.
uint32_t RegisterClipboardFormatName(const std::string& name);
// The id of "RORADIR RAW FORMAT", 0 before the unit's start-up.
extern uint32_t RoradIrRawClipboardFormat;

// Unit start-up and shutdown (run by StaticInitialize/StaticFinalize only).
void RoradIrProcUnitInit();
// Puts this unit's routines into the bitmap core's processing hooks (roradirproc_hooks.cpp).
void InstallProcessingHooks();
void RoradIrProcUnitFinal();
