#pragma once
// TRoradIrView: the image view control. It shows the bitmap of its current layer over the other
// layers at any zoom, scrolls it, and draws every frame through a 24-bit back buffer that is then
// copied to the front bitmap of the view base. It makes an I/O and a processing component
// attached to itself on first use. Files: roradirview_core.cpp (creation, properties, Update,
// messages), roradirview_zoom.cpp (zoom, origin, conversions), roradirview_scroll.cpp (bars,
// wheel, animated scroll, automatic zoom), roradirview_paint.cpp (Paint and the back buffer),
// roradirview_draw*.cpp (composing a frame), roradirview_background.cpp (background styles).
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QCursor>

#include <array>
#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/ielayer.h"
#include "iesrc/proc/roradirproc_transitions.h"
#include "iesrc/views/ieview.h"
#include "platform/graphics/Picture.h"
#include "platform/rtl/Streams.h"

class TIEDirectShow;
class TRoradIrIO;
class TRoradIrProc;

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TIEBackgroundStyle : uint8_t {
  iebsSolid, iebsHorizontal, iebsVertical, iebsFDiagonal, iebsBDiagonal, iebsCross, iebsDiagCross,
  iebsChessboard, iebsDiagonals, iebsCropped, iebsCropShadow, iebsGradient, iebsSoftShadow, iebsPhotoLike
};
enum TIEWallPaperStyle : uint8_t { iewoNormal, iewoStretch, iewoTile };
enum TIESelectionBase : uint8_t { iesbClientArea, iesbBitmap };
enum TIELayerEvent : uint8_t {
  ielSelected, ielMoved, ielResized, ielMoving, ielResizing, ielRotating, ielRotated
};
// Bits of the selection options and of the mouse interaction sets.
enum TIESelectionOption : uint8_t {
  iesoAnimated, iesoSizeable, iesoMoveable, iesoFilled, iesoCutBorders, iesoMarkOuter, iesoCanScroll,
  iesoSelectTranspLayers, iesoRightButtonSelectLayers, iesoRightButtonTerminatePolySelect
};
enum TIEMouseInteractItem : uint8_t {
  miZoom, miScroll, miSelect, miSelectPolygon, miSelectCircle, miSelectZoom, miSelectMagicWand,
  miSelectLasso, miMoveLayers, miResizeLayers, miRotateLayers, miMovingScroll
};
// The layer grips (DrawnRect corners, side middles, rotation centre).
enum TIEGrip : uint8_t {
  ieNone, ieTopLeft, ieTopRight, ieBottomRight, ieBottomLeft, ieLeftSide, ieRightSide, ieTopSide, ieBottomSide,
  ieRotationCenter
};
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
// Shift state bits of the mouse and key handlers.
constexpr uint32_t ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8;
// Marks polygons apart in a selection polygon's points (x and y both hold it).
constexpr int32_t SelectionSeparator = 0xFFFFF;
using TIESelectionOptions = uint16_t;
using TIEMouseInteract = uint16_t;

using TViewChangeEvent = std::function<void(TObject* sender, int32_t change)>;
using TViewChangingEvent = std::function<void(TObject* sender, int32_t change, double value)>;
using TIEZoomEvent = std::function<void(TObject* sender, double& zoom)>;
using TIELayerNotify = std::function<void(TObject* sender, int32_t layer, TIELayerEvent event)>;
// Key code, shift state (Qt keyboard modifiers), handled.
using TIESpecialKeyEvent = std::function<void(TObject* sender, int32_t key, uint32_t shift, bool& handled)>;
// The wheel events of the windowing library: shift state (Qt keyboard modifiers), delta, position.
using TMouseWheelEvent = std::function<void(TObject* sender, uint32_t shift, int32_t wheelDelta, TPoint mousePos, bool& handled)>;
using TMouseWheelUpDownEvent = std::function<void(TObject* sender, uint32_t shift, TPoint mousePos, bool& handled)>;
using TIEOnDrawCanvas = std::function<void(TObject* sender, TCanvas* canvas, const TRect& rect)>;
// Back-buffer drawing: the background painter, and the frame and the grips of a layer.
using TIEOnDrawBackground = std::function<void(TObject* sender, TCanvas* canvas, const TRect& rect, bool& handled)>;
using TIEOnDrawLayerBox = std::function<void(TObject* sender, TBitmap* bitmap, int32_t layer)>;
using TIEOnDrawLayerGrip = std::function<void(TObject* sender, TBitmap* bitmap, int32_t layer, int32_t grip, const TRect& rect)>;

// Messages posted to the view by the I/O component's workers, and by the capture object (8025
// new frame, 8026 graph event; their LParam is the capture object).
constexpr int kViewUpdateMessage = 8024;
constexpr int kViewDShowNewFrameMessage = 8025;
constexpr int kViewDShowEventMessage = 8026;
constexpr int kViewProgressMessage = 8027;
constexpr int kViewFinishWorkMessage = 8028;
// A posted message: `WParam` and `LParam` are its parameters.
class TIEViewMessage : public QEvent {
 public:
  TIEViewMessage(int message, intptr_t wParam, intptr_t lParam = 0)
      : QEvent(static_cast<QEvent::Type>(QEvent::User + message)), WParam(wParam), LParam(lParam) {}
  int Message() const { return static_cast<int>(type()) - QEvent::User; }
  intptr_t WParam;
  intptr_t LParam;
};
// Posts `message` to the view (any thread).
void PostViewMessage(QObject* view, int message, intptr_t wParam = 0, intptr_t lParam = 0);

// The unit-wide values of the view unit.
struct TRoradIrViewUnit {
  int32_t ScreenBits = 24;
  bool RemoteSession = false;
  int32_t ScreenDpiX = 96;
  int32_t ScreenDpiY = 96;
  int32_t ImageDpiX = 300;
  int32_t ImageDpiY = 300;
  bool MMX = false;
  int32_t CxEdge = 2, CyEdge = 2, CxBorder = 1, CyBorder = 1, CyHScroll = 16, CxVScroll = 16;
  int32_t GridThreshold = 400;  // percent
  TPen* InvertPen = nullptr;    // pmNot, solid, width 1
  // The two-colour gradient fill; GradientFillFails makes loading it fail (tests).
  bool GradientFillLoaded = false;
  bool GradientFillFails = false;
};
TRoradIrViewUnit& RoradIrViewUnit();
void RoradIrViewUnitInit();
void RoradIrViewUnitFinal();

// Back-buffer drawing helpers (roradirview_background.cpp).
// A vertical (else horizontal) two-colour gradient over the rectangle; false when the gradient
// fill cannot be loaded.
bool GradientFillRect(const TRect& rect, TCanvas* canvas, TColor color1, bool vertical, TColor color2);
bool LoadGradientFill();
// Paints the area (origin, areaWidth x areaHeight) of the canvas in `style` and then the
// wallpaper; `bitmap` is the canvas's bitmap when the painter may write its rows (may be null).
void PaintBackgroundStyle(bool designTime, TCanvas* canvas, TBitmap* bitmap, TIEWallPaperStyle wallPaperStyle,
                          TPicture* wallPaper, TColor gradientEndColor, TBrushStyle chessboardBrushStyle,
                          int32_t chessboardSize, const TRect& imageRect, int32_t areaWidth, int32_t areaHeight,
                          TPoint areaOrigin, TColor color, TIEBackgroundStyle style);

class TRoradIrView : public TIEView, public TIELayerViewGeometry {
  PELU_CLASS(TRoradIrView, TIEView)

 public:
  explicit TRoradIrView(TComponent* owner = nullptr, QWidget* parent = nullptr);
  ~TRoradIrView() override;

  // --- Published properties
  bool LegacyBitmap() const { return legacyBitmapOn_; }
  virtual void SetLegacyBitmap(bool value);
  bool DoubleBuffer = true;  // stored; the view always draws through its back buffer
  TResampleFilter ZoomFilter() const { return zoomFilter_; }
  void SetZoomFilter(TResampleFilter value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  virtual void SetScrollBars(TScrollStyle value);
  TViewChangeEvent OnViewChange;
  TViewChangingEvent OnViewChanging;
  TNotifyEvent OnImageChange;
  TIESelectionOptions SelectionOptions() const { return selectionOptions_; }
  void SetSelectionOptions(TIESelectionOptions value);
  bool Center() const { return center_; }
  void SetCenter(bool value);
  TIEMouseInteract MouseInteract() const { return mouseInteract_; }
  virtual void SetMouseInteract(TIEMouseInteract value);
  bool AutoFit() const { return autoFit_; }
  void SetAutoFit(bool value);
  TIESelectionBase SelectionBase = iesbClientArea;
  TIEBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }
  void SetBackgroundStyle(TIEBackgroundStyle value);
  TNotifyEvent OnSelectionChange, OnSelectionChanging, OnBeforeSelectionChange, OnMouseInSel;
  bool DelayZoomFilter = false;
  TNotifyEvent OnPaint;
  bool EnableAlphaChannel() const { return enableAlphaChannel_; }
  void SetEnableAlphaChannel(bool value);
  TIEZoomEvent OnZoomIn, OnZoomOut;
  virtual void SetOnProgress(TIEProgressEvent value);
  virtual TIEProgressEvent GetOnProgress() { return onProgress_; }
  virtual void SetOnFinishWork(TNotifyEvent value);
  virtual TNotifyEvent GetOnFinishWork() { return onFinishWork_; }
  void SetOnSaveUndo(TIESaveUndoEvent value);
  TIESaveUndoEvent GetOnSaveUndo() const { return onSaveUndo_; }
  bool AutoStretch() const { return autoStretch_; }
  void SetAutoStretch(bool value);
  bool AutoShrink() const { return autoShrink_; }
  void SetAutoShrink(bool value);
  bool DrawVersion() const { return drawVersion_; }
  void SetDrawVersion(bool value);
  TNotifyEvent OnDrawBackBuffer;
  TIELayerNotify OnLayerNotify;
  TIESpecialKeyEvent OnSpecialKey;
  std::string RoradIrVersion() const { return "3.0.3"; }
  // The value is ignored: the version is the library's.
  void SetRoradIrVersion(const std::string&) {}
  TIEOnDrawCanvas OnDrawCanvas;
  TIEWallPaperStyle WallPaperStyle() const { return wallPaperStyle_; }
  void SetWallPaperStyle(TIEWallPaperStyle value);
  // Fired before the view's own wheel handling: OnMouseWheel, then (unless handled) the one of
  // the direction.
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown, OnMouseWheelUp;
  TNotifyEvent OnDShowNewFrame, OnDShowEvent;
  bool EnableInteractionHints = true;
  int32_t Cursor() const { return userCursor_; }
  void SetCursor(int32_t value);
  bool FlatScrollBars() const { return flatScrollBars_; }
  void SetFlatScrollBars(bool value);
  bool LayersSameSize = false;
  // Bars whose axis cannot scroll stay, disabled.
  bool KeepScrollBars = false;
  bool OffScreenPaint = false;
  bool InvalidateOnUpdate = true;

  // --- The view operations
  void SetBackground(TColor color) override;
  TBitmap* GetVCLBitmap() override { return legacyBitmap_; }
  TIEBitmap* GetImageBitmap() override { return current_; }
  TIEBitmap* GetAlphaBitmap() override { return current_->GetAlphaChannel(); }
  bool HasAlpha() override { return current_->HasAlphaChannel(); }
  void RemoveAlpha(bool merge) override { current_->RemoveAlphaChannel(merge, Background()); }
  void SuspendPaint() override { ++paintSuspended_; }
  int32_t ResumePaint() override;
  int32_t ResumePaintQuietly() override;
  void Update() override;
  void ImageChanged() override;
  bool IsImageView() override { return true; }
  void SetDpiSuspended(int32_t dpiX, int32_t dpiY) override;
  void SuspendUpdate() { ++updateSuspended_; }
  void ResumeUpdate();
  void ResumeUpdateQuietly();
  int32_t UpdateSuspended() const { return updateSuspended_; }
  int32_t PaintSuspended() const { return paintSuspended_; }

  void FillWithBackground();
  void ClearImage();
  void SizeChanged();
  // nil: FillWithBackground; another view: its bitmap, background and resolution; a TBitmap.
  void Assign(TObject* source);
  TRoradIrIO* GetIO();
  TRoradIrProc* GetProc();
  void SetInteractionHint(const std::string& text, int32_t x, int32_t y, const std::string& templ);
  void InvalidateRectDirty(const TRect& rect);
  TBitmap* BackBufferBitmap() { return backBuffer_ ? backBuffer_->GetVclBitmap() : nullptr; }
  TIEBitmap* BackBuffer() { return backBuffer_.get(); }
  void PaintViewBackground(TCanvas* canvas);
  virtual bool IsEmptyImage();
  virtual bool HasParentWindow();
  virtual void ViewChanged(int32_t change);
  virtual void ViewChanging(int32_t change, double value);
  virtual void LayerNotify(int32_t layer, TIELayerEvent event);

  // --- Layers (the layer operations come later)
  int32_t LayersCount() const { return static_cast<int32_t>(layers_.size()); }
  TIELayer* Layer(int32_t index) { return layers_.at(static_cast<size_t>(index)); }
  int32_t CurrentLayer() const override { return currentLayer_; }

  // --- Zoom, origin and conversions
  virtual int32_t ExtentX();
  virtual int32_t ExtentY();
  double Zoom() const { return zoomX_; }
  double ZoomX() const override { return zoomX_; }
  double ZoomY() const override { return zoomY_; }
  void SetZoom(double z);
  void SetZoomX(double z);
  void SetZoomY(double z);
  virtual void ApplyZoom(double z);
  virtual void ApplyZoomX(double z);
  virtual void ApplyZoomY(double z);
  int32_t ViewX() const { return viewX_; }
  int32_t ViewY() const { return viewY_; }
  void SetViewOrigin(int32_t x, int32_t y);
  void SetViewX(int32_t x);
  void SetViewY(int32_t y);
  void MaxViewOrigin(int32_t& maxX, int32_t& maxY);
  virtual void ComputeZoomedExtent();
  virtual void UpdateVisibleRect();
  virtual void BuildZoomTables();
  int32_t SnapX(int32_t v);
  // Whether the client area reaches the picture's last view column (row) above 100 %: the view is
  // then shown from the origin itself, else from the first view pixel of the origin's column.
  bool AtRangeEndX();
  bool AtRangeEndY();
  // View pixels of the first shown column that lie left of (above) the client area: at the end of
  // the range the origin less the first view pixel of its column, else 0.
  int32_t ColumnShiftX();
  int32_t ColumnShiftY();
  int32_t SnapY(int32_t v);
  int32_t ViewToBitmapX(int32_t x) override;
  int32_t ViewToBitmapY(int32_t y) override;
  int32_t BitmapToViewX(int32_t bx) override;
  int32_t BitmapToViewY(int32_t by) override;
  double FitZoom();
  void FitToWindow();
  // The client area with no scroll bar.
  void BareClientExtent(int32_t& width, int32_t& height);
  // The client area that the bars needed by a picture of the given zoomed size leave, and those
  // bars (allowed by `ScrollBars`, or kept).
  void ClientExtentFor(int32_t zoomedWidth, int32_t zoomedHeight, int32_t& width, int32_t& height);
  void NeededScrollBars(int32_t zoomedWidth, int32_t zoomedHeight, bool& horizontal, bool& vertical);
  // View columns and rows the picture covers at a zoom, as the zoom tables map them.
  int32_t ZoomedSpanX(double zoomX) const;
  int32_t ZoomedSpanY(double zoomY) const;
  void ZoomAt(int32_t x, int32_t y, double z, bool center);
  void ScrollVertical(int32_t code, int32_t value);
  void ScrollHorizontal(int32_t code, int32_t value);
  void WheelAction(int32_t delta, int32_t x, int32_t y, bool ctrl);
  void ScrollToAnimated(int32_t x, int32_t y);
  // One step of the animated scroll (the timer's tick).
  void AnimatedScrollTick();
  bool AnimatedScrollRunning() const { return scrollTimer_ != nullptr; }
  virtual void ShiftMouseAnchors(int32_t dx, int32_t dy);
  // The selection timer's tick and the delayed-filter counting of the selection drawing.
  void SelectionTick();
  void DrawSelection();
  QTimer* SelectionTimer() { return selectionTimer_; }
  // Replaceable in tests.
  static inline std::function<bool()> PrimaryButtonDown;

  int32_t ImageWidth() const { return imageWidth_; }
  int32_t ImageHeight() const { return imageHeight_; }
  int32_t OffsetX() const { return offsetX_; }
  int32_t OffsetY() const { return offsetY_; }
  int32_t ZoomedWidth() const { return zoomedWidth_; }
  int32_t ZoomedHeight() const { return zoomedHeight_; }
  int32_t DrawnWidth() const { return drawnWidth_; }
  int32_t DrawnHeight() const { return drawnHeight_; }
  int32_t FirstBitmapX() const { return firstBitmapX_; }
  int32_t FirstBitmapY() const { return firstBitmapY_; }
  int32_t VisibleBitmapWidth() const { return visibleBitmapWidth_; }
  int32_t VisibleBitmapHeight() const { return visibleBitmapHeight_; }
  int32_t DestWidth() const { return destWidth_; }
  int32_t DestHeight() const { return destHeight_; }
  double HScrollRatio() const { return hScrollRatio_; }
  double VScrollRatio() const { return vScrollRatio_; }
  bool HScrollShown() const { return hBarShown_; }
  bool VScrollShown() const { return vBarShown_; }
  TIEScrollBarParams* HScrollParams() { return &hParams_; }
  TIEScrollBarParams* VScrollParams() { return &vParams_; }
  TIEMouseWheelParams* MouseWheelParams() { return &wheelParams_; }
  int32_t NoFilterCounter() const { return noFilterCounter_; }
  int32_t OutlineCounter() const { return outlineCounter_; }
  // How often Update brought the view up to date (not counting suspended or empty calls).
  int32_t UpdateCount() const { return updateCount_; }

  // --- Selections (roradirview_selection*.cpp), mouse and keys (roradirview_mouse*.cpp), navigator
  // One selection outline: bitmap points, polygons apart by SelectionSeparator points.
  struct SelectionPolygon {
    std::vector<TPoint> Points;  // capacity grows by 64 points
    TColor Color1 = 0, Color2 = 0xFFFFFF;
    bool Animated = true;
    int32_t Phase = 0;
    int32_t DashCounter = 0;
    TCanvas* Canvas = nullptr;
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // bounds of the points, separators left out
    bool Visible = true;
    bool Sizeable = true;
    int32_t Count() const { return static_cast<int32_t>(Points.size()); }
    // A 4-point axis-aligned polygon.
    bool IsRectangle() const;
  };
  struct TIESelectionGripStyle {
    TColor PenColor = 0;
    TColor BrushColor = 0xBAFFFF;
    TBrushStyle BrushStyle = bsSolid;
    int32_t Size = 5;
    int32_t Shape = 1;  // 1 ellipse, 0 rectangle
    bool CenterGrips = true;
  };
  using TIEDrawPolygonEvent = std::function<void(TObject* sender, int32_t record, int32_t index, TCanvas* canvas, TPoint end)>;
  using TIEGripEvent = std::function<void(TObject* sender, int32_t grip)>;

  SelectionPolygon* CreatePolygonRecord(TColor color1, TColor color2, bool sizeable, bool animated);
  SelectionPolygon* GetSelectionPolygon() { return polygons_.empty() ? nullptr : polygons_[0].get(); }
  int32_t GetSelectionPointCount() { return polygons_.empty() ? 0 : polygons_[0]->Count(); }
  int32_t PolygonRecordCount() const { return static_cast<int32_t>(polygons_.size()); }
  double SelectionAspectRatio() const { return selAspectRatio_; }
  void SetSelectionAspectRatio(double ratio);
  TColor SelColor1() const { return maskColor1_; }
  TColor SelColor2() const { return maskColor2_; }
  void SetSelColor1(TColor color);
  void SetSelColor2(TColor color);
  TIEMask* SelectionMask() { return mask_.get(); }
  bool Selected() const { return selExists_; }
  bool PolygonDrawing() const { return polyDrawing_; }
  int32_t MaskOutlinePhase() const { return maskPhase_; }
  int32_t SelX1();
  int32_t SelY1();
  int32_t SelX2();
  int32_t SelY2();
  virtual void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mode);
  void SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mode, bool clip, bool square);
  virtual void AddSelectionPoint(int32_t x, int32_t y);
  virtual void EndSelect();
  void EndPolygonSelection(bool shift, bool dropLast);
  void Deselect();
  void RemoveLastPolygon();
  void SelectRectFromMouse(int32_t x, int32_t y, bool shift);
  void SelectCircle(int32_t x, int32_t y, bool shift);
  void MagicWandAt(int32_t x, int32_t y, bool add);
  void MoveSelection(int32_t dx, int32_t dy, bool cutBorders);
  void MoveSelectionBy(int32_t dx, int32_t dy);
  // Returns the grip after a flip of the rectangle.
  int32_t ResizeSelectionByGrip(int32_t grip, int32_t x, int32_t y, bool keepAspect);
  int32_t SelectionGripAt(int32_t x, int32_t y, bool shift);
  int32_t MouseInSelection(int32_t x, int32_t y, bool shift);
  virtual void DrawSelectionGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void SaveSelectionToStream(TStream* stream);
  // Mode 0 as stored, 1 fitted into the current bitmap, 2 carried over from another layer. False
  // (nothing changed) on a short stream.
  bool LoadSelectionFromStream(TStream* stream, int32_t mode);
  void PushSelection();
  bool PopSelection(bool remove, int32_t mode);
  int32_t SelectionSnapshotCount() const { return static_cast<int32_t>(snapshots_.size()); }
  // The mask overlays of the back buffer (filled, outer mark).
  void DrawSelectionOverlays(TIEBitmap* bitmap);
  // The view rectangle of the last rectangle outline drawn.
  TRect SelectionViewRect() const { return selViewRect_; }
  TIEMask* SelectionMaskLink() override { return mask_.get(); }
  bool SelectionExistsLink() override { return selExists_; }
  const TPoint* SelectionPolygonLink(int32_t& count) override;
  bool SaveSelectionLink(TStream& stream) override {
    SaveSelectionToStream(&stream);
    return true;
  }
  bool LoadSelectionLink(TStream& stream) override { return LoadSelectionFromStream(&stream, 1); }
  // Layer snapshots around a switch of the current layer.
  int32_t SelectionFixedWidth = 100, SelectionFixedHeight = 100;
  int32_t SelectionMaskDepth = 1;
  int32_t SelectionIntensity = 1;
  int32_t MagicWandTolerance = 15;
  uint8_t MagicWandMode = 0;
  bool MagicWandMaxFilter = false;
  TIESelectionGripStyle SelectionGrip;
  bool SelectionShiftAdds = true;
  bool SelectionAlwaysConstrain = false;
  int32_t SelectionGridDensity = 1;
  bool SelectionDrawingEnabled = true;
  int32_t SelectionTimerSizing = -20;
  bool SkipOutlineWhileScrolling = true;
  TIEDrawPolygonEvent OnDrawPolygon;
  TIEGripEvent OnMouseInResizingGrip;
  // Milliseconds of the outline timing; replaceable in tests.
  static inline std::function<uint32_t()> TickCount;

  virtual void MouseDown(TMouseButton button, uint32_t shift, int32_t x, int32_t y);
  virtual void MouseMove(uint32_t shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, uint32_t shift, int32_t x, int32_t y);
  virtual void KeyDown(int32_t key, uint32_t shift);
  virtual void KeyUp(int32_t key, uint32_t shift);
  int32_t LayerHitTest(int32_t x, int32_t y, bool selectableOnly);
  int32_t LayerGripAt(int32_t x, int32_t y);
  bool InsideCurrentLayer(int32_t x, int32_t y, int32_t index);
  void SetViewCursor(int32_t id);
  void RestoreViewCursor() { SetViewCursor(userCursor_); }
  int32_t CurrentCursor() const { return currentCursor_; }
  bool AutoScrollDrag();
  void ResizeLayerByGrip(int32_t x, int32_t y, bool keepAspect);
  void ZoomSelection(bool keepAspect, bool fireEvent);
  const std::string& InteractionHintText() const { return hintText_; }
  // The screen cursor of a view cursor id (1778..1814, -11 the hourglass).
  static QCursor ViewCursor(int32_t id);
  std::vector<double> ZoomInSteps{2, 5, 10, 15, 20, 25, 33, 50, 75, 100};
  std::vector<double> ZoomOutSteps{100, 75, 50, 33, 25, 20, 15, 10, 5, 2};
  double MouseScrollFactor = 1.0;
  // The mouse position of the last event (where the original asked the screen).
  static inline std::function<TPoint(TRoradIrView*)> CursorPos;

  // Bit 0: the wheel over the navigator zooms this view; bit 1: the navigator dims outside its selection.
  void SetNavigator(TRoradIrView* navigator, uint8_t options);
  TRoradIrView* Navigator() const { return navigator_; }
  bool IsNavigator() const { return isNavigator_; }
  void NavigatorSync();
  void NavigatorFollow(TObject* sender);
  void NavigatorWheel(TObject* sender, uint32_t shift, int32_t wheelDelta, TPoint mousePos, bool& handled);
  // Everything outside the selection rectangle dimmed, then copied to the canvas.
  void NavigatorDim(const TRect& rect);

  // --- Painting
  virtual void Paint();
  void PaintBackBuffer(const TRect& rect);
  virtual void DrawBackBuffer(TIEBitmap* bitmap, bool boxes, bool background, const TRect* clip);

  // --- Layer list, layers file and layer settings (roradirview_layers.cpp, roradirview_layersfile.cpp)
  int32_t LayerCount() override { return LayersCount(); }
  TIELayer* GetLayer(int32_t index) override { return Layer(index); }
  // Nothing outside the list or when already current; with SelectableLayersOnly an unselectable
  // layer gives way to the nearest selectable one below it.
  virtual void SetCurrentLayer(int32_t n);
  // A blank layer of the current bitmap's size and format, filled with Background, made current.
  int32_t AddLayer();
  // Takes a mask layer right above along; the same layer stays current.
  void RemoveLayer(int32_t index);
  void RemoveAllLayers();
  void FlattenLayers() override;
  // Draws every layer at 100% into `bitmap`, sized to the layers' union (with margins for
  // negative positions) and filled with Background; the view's geometry comes back unchanged.
  void RenderLayersTo(TIEBitmap* bitmap);
  // Lets the current layer show `bitmap` without owning it; null gives it a new empty one.
  void UseExternalBitmap(TIEBitmap* bitmap);
  // Make display sizes, rotations and transparent borders permanent (-1: every layer).
  void LayersFixSizes(int32_t index = -1);
  void LayersFixRotations(int32_t index = -1);
  void LayersFixBorders(int32_t index = -1);
  // The layers file: codec -2 raw, -1 zlib, else a raster format of the I/O component (1 is
  // written as 8). The writer refuses a codec it could not read back (false, nothing written).
  bool SaveLayersToStream(TStream* stream, int32_t codec);
  bool LoadLayersFromStream(TStream* stream) override;
  std::string LayersLoadError() override;
  bool LoadLayersFromFile(const std::string& fileName) override;
  // PSD layers through the view link (roradirview_psd.cpp)
  void RemoveAllLayersLink() override;
  TIELayer* AddLayerLink() override;
  void RenderLayersToLink(TIEBitmap* bitmap) override;
  static bool IsLayersStream(TStream* stream) { return ::IsLayersStream(stream); }
  bool SelectableLayersOnly = true;
  bool LayersBoxAll = false;
  bool LayersAutoUndo = false;
  int32_t LayersRotationSnap = 45;
  std::array<uint8_t, 2> LayersRotateFlags{0, 0};  // antialias and its mode for Rotate
  bool LayersCropBeforeRotation = true;

  // --- Back-buffer drawing settings (roradirview_draw*.cpp, roradirview_background.cpp)
  struct TIELayerGrip {
    TColor PenColor = 0;
    TColor BrushColor = 0xBAFFFF;
    TBrushStyle BrushStyle = bsSolid;
    int32_t Size = 5;
    int32_t Shape = 1;  // 1 ellipse, 0 rectangle
  };
  TIELayerGrip LayerGrip;
  TColor GradientEndColor = 0xFF0000;
  int32_t ChessboardSize() const { return chessboardSize_; }
  TBrushStyle ChessboardBrushStyle() const { return chessboardBrushStyle_; }
  void SetChessboardStyle(int32_t size, TBrushStyle brushStyle);
  TPicture* WallPaper() { return wallPaper_.get(); }
  // Takes a copy of the picture's graphic (none empties it).
  void SetWallPaper(const TPicture* picture);
  // No palette screens here: nothing to realise, the palette always counts as changed.
  bool PaletteChanged(bool) { return true; }
  uint8_t LayersOutsideMode = 0;
  int32_t LayersOutsideValue = 60;
  bool PixelGridVisible = false;
  TPoint HighlightedPixel{-1, -1};
  TIEOnDrawBackground OnDrawBackground;
  TIEOnDrawLayerBox OnDrawLayerBox;
  TIEOnDrawLayerGrip OnDrawLayerGrip;
  // The nine grip squares of a layer: corners, side middles, rotation centre (grip = index + 1).
  std::array<TRect, 9> LayerGripRects(int32_t layer);
  // Paints the background into the bitmap, before the first drawn layer (which may cover it) or
  // after the layers when none was drawn.
  void DrawViewBackgroundInto(TIEBitmap* bitmap, TIELayer* firstLayer, const TRect* clip);
  // --- Transition player (roradirview_transition.cpp)
  // Setting either event makes the player (on first use) and stores the handler in it; the
  // getters answer an empty handler while there is none.
  void SetOnTransitionStop(TNotifyEvent value);
  TNotifyEvent GetOnTransitionStop() const;
  void SetOnTransitionStep(TIETransitionStepEvent value);
  TIETransitionStepEvent GetOnTransitionStep() const;
  // The player, made on first use; HasTransition tells whether it exists.
  TIETransitionEffects* Transition();
  bool HasTransition() const { return transition_ != nullptr; }
  // Stops a running transition, if any.
  void StopTransition();
  // The front image's canvas, on which the player shows its frames.
  TCanvas* FrontCanvas() override;
  // --- The mouse position of the last move (view pixels), for the vector view's live measures
  TPoint LastMousePosition() const { return ms_.last; }

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  // Whether the view's own Update is running (a resize now comes from a bar it shows or hides).
  bool InsideUpdate() const { return insideUpdate_; }
  void wheelEvent(QWheelEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void scrollContentsBy(int, int) override {}
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  // --- Selections and mouse interaction: the Qt entry points
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  struct ZoomTables {
    std::vector<int32_t> viewToBitmapX, viewToBitmapY, bitmapToViewX, bitmapToViewY;
    int32_t viewWindowX = 0, viewWindowY = 0, bitmapWindowX = 0, bitmapWindowY = 0;
  };
  void SetFactors();
  void UpdateScrollBars();
  // Shows or hides one bar of the scroll area, the client area following at once.
  void SetBarOnScreen(int32_t bar, bool show);
  // Lays the scroll area out again until the bars on screen are those their policies ask for.
  void SettleBarLayout();
  void OnBarAction(bool horizontal, int action);
  void OnBarReleased(bool horizontal);
  void AutomaticZoom();
  void StartDelayCounters();
  void MoveOrigin(int32_t x, int32_t y);
  // Whether the zoom tables of zooms x and y could be had.
  bool ZoomFits(double zoomX, double zoomY);
  // After a new zoom is applied (painting suspended): lay out, rebuild the tables and repaint.
  void ZoomApplied();
  bool UpdateSelectionTimer();
  bool WantsSpecialKey(QKeyEvent* e);
  // The capture steps (roradirview_capture.cpp). The capture object is the I/O component's
  // DirectShow object; there is none without an I/O component.
  TIEDirectShow* CaptureObject();
  // Whether the capture object renders video and has a frame to show.
  bool CaptureHasFrame();
  // Lets the capture object draw its frame over the current layer's drawn area.
  void PaintCaptureFrame(TCanvas* canvas);
  // The area the back-buffer copy leaves to the video (empty when no frame is shown).
  TRect CaptureExcludedRect();
  void RebindCapture();
  void CaptureMessage(int message, TIEDirectShow* capture);
  // Layer switches: the selection goes along (the selection unit fills these in).
  virtual bool LayerSwitchHasSelection();
  virtual void LayerSwitchPushSelection();
  virtual void LayerSwitchApplySelection(int32_t oldLayer);
  // The view's bitmap pointers follow the current layer's bitmap.
  void TakeCurrentLayerBitmap();

  bool legacyBitmapOn_ = true;
  TBitmap* legacyBitmap_ = nullptr;
  TIEBitmap* current_ = nullptr;
  std::vector<TIELayer*> layers_;
  int32_t currentLayer_ = 0;
  TResampleFilter zoomFilter_ = rfNone;
  TResampleFilter mouseDownFilter_ = rfNone;
  TScrollStyle scrollBars_ = ssBoth;
  bool center_ = true;
  TIEMouseInteract mouseInteract_ = 0;
  bool autoFit_ = false, autoStretch_ = false, autoShrink_ = false;
  TIEBackgroundStyle backgroundStyle_ = iebsSolid;
  bool enableAlphaChannel_ = true;
  TIEProgressEvent onProgress_;
  TNotifyEvent onFinishWork_;
  TIESaveUndoEvent onSaveUndo_;
  bool drawVersion_ = false;
  TIEWallPaperStyle wallPaperStyle_ = iewoNormal;
  bool flatScrollBars_ = false;

  int32_t lastWidth_ = 0, lastHeight_ = 0;
  std::unique_ptr<TIEBitmap> backBuffer_;
  bool backBufferDirty_ = true;
  bool fullRepaint_ = true;
  int32_t updateSuspended_ = 0;
  int32_t paintSuspended_ = 0;
  uint8_t updateReason_ = 0;
  bool insideUpdate_ = false, nestedUpdate_ = false;
  int32_t updateCount_ = 0;
  TRoradIrIO* io_ = nullptr;
  TRoradIrProc* proc_ = nullptr;
  std::unique_ptr<TIEMask> mask_;
  std::string hintText_, hintTemplate_;
  int32_t hintX_ = 0, hintY_ = 0;
  bool cursorApplied_ = false;
  bool hasOwner_ = false;
  int32_t minLayerSize_ = 2;
  int32_t lastDraggedLayer_ = -1;

  double zoomX_ = 100, zoomY_ = 100, zx_ = 1, zy_ = 1, izx_ = 1, izy_ = 1;
  int32_t viewX_ = 0, viewY_ = 0, offsetX_ = 0, offsetY_ = 0;
  int32_t imageWidth_ = 0, imageHeight_ = 0, zoomedWidth_ = 0, zoomedHeight_ = 0;
  int32_t drawnWidth_ = 0, drawnHeight_ = 0, firstBitmapX_ = 0, firstBitmapY_ = 0;
  int32_t visibleBitmapWidth_ = 0, visibleBitmapHeight_ = 0, destWidth_ = 0, destHeight_ = 0;
  ZoomTables tables_;
  double tableKey_[6] = {-1, -1, -1, -1, -1, -1};
  double hScrollRatio_ = 1, vScrollRatio_ = 1;
  bool hBarShown_ = false, vBarShown_ = false;
  TIEScrollBarParams hParams_, vParams_;
  TIEMouseWheelParams wheelParams_;
  int32_t noFilterCounter_ = 0, outlineCounter_ = 0;
  int32_t noFilterStart_ = 4, outlineStart_ = 2;
  int32_t scrollTargetX_ = 0, scrollTargetY_ = 0;
  int32_t scrollSteps_ = 8;
  QTimer* scrollTimer_ = nullptr;
  QTimer* selectionTimer_ = nullptr;
  TPoint mouseAnchors_[3]{};
  int32_t lastExtentX_ = 0, lastExtentY_ = 0;
  bool inPaintEvent_ = false;
  // The window (its recreation count) the capture object was last rebound for.
  int32_t captureHandle_ = -1;
  // --- Back-buffer drawing (roradirview_draw*.cpp)
  friend struct TRoradIrViewDrawTest;
  void SyncLayers();
  void DrawLayer(TIEBitmap* bitmap, int32_t index, TResampleFilter filter, bool firstDrawn, const TRect& clip);
  void DrawLoupe(TIEBitmap* bitmap, TIELayer* layer, TResampleFilter filter);
  void MaskLayerAlpha(TIELayer* layer, TIELayer* mask);
  void MaskLayerAlphaRestore(TIELayer* layer);
  void DrawLayerFrame(TIEBitmap* bitmap, int32_t layer);
  void DrawLayerGrips(TIEBitmap* bitmap, int32_t layer);
  void DrawRotationCenter(TIEBitmap* bitmap, int32_t layer);
  void DimOutsideLayer(TIEBitmap* bitmap, TIELayer* layer);
  void DrawPixelGrid(TIEBitmap* bitmap);
  std::unique_ptr<TPicture> wallPaper_ = std::make_unique<TPicture>();
  int32_t chessboardSize_ = 16;
  TBrushStyle chessboardBrushStyle_ = bsSolid;
  // A masked layer's own alpha channel, kept aside while it draws with the combined one.
  std::unique_ptr<TIEBitmap> alphaAside_;
  // Caches of the fast 1:1-layer draw.
  TIERowCache rowCache_;
  TIEPixelMap colMap_, rowMap_;

  // --- Selections, mouse and keys, navigator
  struct MouseState {
    TPoint press, anchor, imageAnchor, origin, last, previous, previousRaw;
    int32_t polygonCountAtPress = 0;
    int32_t movingLayer = -1, rotatingLayer = -1, centerLayer = -1;
    int32_t layerGrip = 0;
    TRect layerRect{};
    std::array<TPoint, 4> layerCorners{};
    double rotation = 0;
    bool undoSaved = false, layerMoved = false;
    int32_t dragPolygonStart = -1;  // first point index of the shape of this drag
    bool selectionChanged = false;
    TPoint rubber{};
    bool rubberShown = false;
    double aspectAtPress = 1;
    uint32_t shift = 0;
  };
  // Keeps the mouse handling in client coordinates; the user's selection base comes back after.
  class MouseScope {
   public:
    explicit MouseScope(TRoradIrView* v) : v_(v) {
      if (v_->mouseHandling_++ == 0) {
        v_->userSelectionBase_ = v_->SelectionBase;
        v_->SelectionBase = iesbClientArea;
      }
    }
    ~MouseScope() {
      if (--v_->mouseHandling_ == 0) v_->SelectionBase = v_->userSelectionBase_;
    }
    MouseScope(const MouseScope&) = delete;
    MouseScope& operator=(const MouseScope&) = delete;

   private:
    TRoradIrView* v_;
  };
  void AppendSelectionPoint(SelectionPolygon* p, int32_t x, int32_t y);
  void ClearPolygon(SelectionPolygon* p);
  int32_t LayerToBitmapX(TIELayer* layer, int32_t x);
  int32_t LayerToBitmapY(TIELayer* layer, int32_t y);
  int32_t LayerToViewX(TIELayer* layer, int32_t bx);
  int32_t LayerToViewY(TIELayer* layer, int32_t by);
  bool DragInProgress() const;
  bool DrawSelectionRecords(bool fromTimer);
  void DrawOutline(int32_t index, SelectionPolygon* p, TCanvas* canvas);
  void DrawDashLine(SelectionPolygon* p, TCanvas* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void DrawGrips(SelectionPolygon* p, TCanvas* canvas);
  void FireSelectionEvent(const TNotifyEvent& event);
  // LayerNotify and the zoom events of the mouse handling, with the user's selection base in place.
  void NotifyLayer(TIELayerEvent event);
  void FireZoomEvent(const TIEZoomEvent& event, double& zoom);
  void ApplySelectionPolygonOptions();
  TPoint ClampToLayer(int32_t x, int32_t y);
  void ShowRubberLine(bool show);
  void FixRotationsForSelection();
  void LayerUndo(TIEUndoSource source);
  void KeyDownEvent(QKeyEvent* e);
  void Notification(TComponent* component, TOperation operation) override;
  void NavigatorUnlink();
  std::vector<std::unique_ptr<SelectionPolygon>> polygons_;
  std::vector<std::unique_ptr<TMemoryStream>> snapshots_;
  std::unique_ptr<TBitmap> dotBitmap_;
  TIESelectionOptions selectionOptions_ = (1u << iesoAnimated) | (1u << iesoSizeable) | (1u << iesoMoveable) | (1u << iesoCanScroll);
  double selAspectRatio_ = -1;
  TColor maskColor1_ = 0, maskColor2_ = 0xFFFFFF;
  int32_t maskPhase_ = 0;
  bool selExists_ = false, polyDrawing_ = false, lassoDrawing_ = false, rectDrawing_ = false, circleDrawing_ = false;
  int32_t selGrip_ = 0;
  int32_t selMoving_ = -1;
  bool outlineMove_ = false;
  bool selFromTimer_ = false;
  bool selAnimating_ = false;
  bool autoScrolling_ = false;
  TRect selViewRect_{};
  TRect maskDrawnRect_{};
  TIESelectionBase userSelectionBase_ = iesbClientArea;
  int32_t mouseHandling_ = 0;
  MouseState ms_;
  int32_t userCursor_ = 1785, currentCursor_ = 1785;
  TResampleFilter filterAtPress_ = rfNone;
  bool buttonHeld_ = false;
  TMouseButton heldButton_ = mbLeft;
  TPoint lastEventPos_{};
  TRoradIrView* navigator_ = nullptr;
  uint8_t navigatorOptions_ = 0;
  bool isNavigator_ = false, navigatorBusy_ = false;
  TRoradIrView* navigatorOwner_ = nullptr;
  // --- Transition player
  std::unique_ptr<TIETransitionEffects> transition_;
};
