#pragma once
// The image view with a layer of vector objects in bitmap coordinates: the object record, the
// object list with its handles, the shared bitmap table, measure units and the object files.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "iesrc/views/ietextc.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Streams.h"
#include "iesrc/views/roradirview.h"

class QIcon;
class TStream;
class TIEBitmap;

enum TVectObjectKind : uint8_t {
  vokNone, vokLine, vokBox, vokEllipse, vokArc, vokPicture, vokText, vokRuler, vokPolyline, vokAngle, vokMemo,
  vokLabelLine, vokCustom
};
enum TVectObjectStyleItem : uint8_t { vosSelectable = 1, vosMovable = 2, vosSizeable = 4, vosVisible = 8 };
enum TVectLineEnd : uint8_t { vleNone, vleInwardTriangle, vleArrow };
enum TVectLabelShape : uint8_t { vlsNone, vlsRectangle, vlsRoundRect, vlsEllipse };
enum TVectRulerStyle : uint8_t { vrsGraduated, vrsLabelAtStart, vrsLabelCentred, vrsLabelAtEnd };
enum TVectFontQuality : uint8_t { vfqAntialiased, vfqClearType, vfqClearTypeNatural, vfqDefault };
// The font quality value a TVectFontQuality stands for.
uint8_t VectFontQualityValue(uint8_t quality);
enum TIEUnits : uint8_t {
  ieuPIXELS, ieuINCHES, ieuKM, ieuMETERS, ieuCENTIMETERS, ieuMILLIMETERS, ieuMICRONS, ieuNANOMETERS
};
extern const char* const IEUnitNames[8];
enum TIEVUndoMode : uint8_t { ieumSeparated, ieumShared };

// The 60-byte logical font record, kept raw so files round-trip.
using TVectFont = std::array<uint8_t, 60>;
constexpr int32_t kVectFontHeight = 0, kVectFontWeight = 16, kVectFontItalic = 20, kVectFontUnderline = 21,
                  kVectFontStrikeOut = 22, kVectFontQuality = 26, kVectFontFace = 28;

struct TIEVSoftShadow {
  bool Enabled = false;
  double Radius = 3.0;
  int32_t OffsetX = 0, OffsetY = 0;
  int32_t Intensity = 100;
  std::array<uint8_t, 3> ShadowColor = {0, 0, 0};  // blue, green, red
};

class TRoradIrVect;
struct TVectObject;
class TIECanvas;
class TBitmap;

// Base of objects drawn and handled by registered classes.
class TVectCustomObject {
 public:
  virtual ~TVectCustomObject() = default;
  TRoradIrVect* Owner = nullptr;
  TVectObject* Record = nullptr;
  int32_t Handle = -1;
  int32_t Value = 0;
  virtual void Initialize() {}
  virtual void SetHandle(int32_t handle) { Handle = handle; }
  virtual void SaveToStream(TStream* stream) = 0;
  virtual void LoadFromStream(TStream* stream) = 0;
  virtual std::unique_ptr<TVectCustomObject> Clone() const = 0;
  virtual void MouseDown(int32_t /*button*/, uint32_t /*shift*/, int32_t /*x*/, int32_t /*y*/) {}
  virtual void MouseUp(int32_t /*button*/, uint32_t /*shift*/, int32_t /*x*/, int32_t /*y*/) {}
  virtual void MouseMove(uint32_t /*shift*/, int32_t /*x*/, int32_t /*y*/) {}
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual void KeyDown(int32_t /*key*/, uint32_t /*shift*/) {}
  virtual void Draw(TIEBitmap* /*target*/, int32_t /*left*/, int32_t /*top*/, double /*zoomY*/, double /*zoomX*/,
                    bool /*drawingAlpha*/, int32_t /*right*/, int32_t /*bottom*/) {}
};
using TVectCustomFactory = std::function<std::unique_ptr<TVectCustomObject>()>;
// The process-wide list of custom classes: registration, name -> new instance (nil when none),
// instance -> registered name (empty when none).
void RegisterVectCustomClass(const std::string& name, TVectCustomFactory factory,
                             const std::type_info& type);
std::unique_ptr<TVectCustomObject> CreateVectCustomObject(const std::string& name);
std::string VectCustomClassName(const TVectCustomObject& object);

struct TVectObject {
  int32_t X1 = 0, Y1 = 0, X2 = 63, Y2 = 63;
  uint8_t Kind = vokNone;
  int32_t Transparency = 255;
  std::vector<uint8_t> UserData;  // owned; its size is UserDataLen
  bool KeepAspect = false;
  uint8_t StartShape = vleNone, EndShape = vleNone;
  int32_t ShapeWidth = 10, ShapeLength = 20;
  TColor LabelBrushColor = clWhite;
  uint8_t LabelBrushStyle = bsSolid;
  uint8_t LabelAtEnd = 1;
  uint8_t LabelShape = vlsRectangle;
  TRect LabelRect{0, 0, 0, 0};
  TColor PenColor = 0;
  uint8_t PenStyle = psSolid;
  int32_t PenWidth = 1;
  TColor BrushColor = clWhite;
  uint8_t BrushStyle = bsClear;
  bool Highlight = false;
  double ArcStart = 0, ArcEnd = 6.283185307179586;
  int32_t BitmapIndex = -1;
  bool BitmapBorder = false;
  std::string Text;  // single-byte text
  std::unique_ptr<TVectFont> Font;
  uint8_t FontQuality = vfqAntialiased;
  uint8_t TextAlign = vtaLeft;
  bool AutoSize = false;
  bool UniformFormat = true;
  std::vector<std::pair<double, double>> CurvePoints;  // its size is CurveCount
  int32_t CurveCharAngle = -10;
  bool TextEditable = true;
  std::vector<int32_t> CharFormatIndex;
  std::vector<TVectCharFormat> CharFormats;
  int32_t LineSpacing = 0;
  TColor MemoBorderColor = clWhite;
  uint8_t MemoBorderStyle = psSolid;
  int32_t FixedLineHeight = 0;
  bool HasBackPicture = false;
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  uint8_t MemoBackStyle = bsSolid;
  std::string Name;
  int32_t Tag = 0;
  uint8_t Style = 15;
  uint8_t RulerUnit = ieuPIXELS;
  uint8_t RulerStyle = vrsLabelCentred;
  std::vector<TPoint> Points;  // its size is PointCount
  TRect PointsBox{0, 0, 0, 0};
  bool Closed = false;
  std::vector<TPoint> ViewPoints;
  std::array<TPoint, 3> AnglePoints{TPoint{-1000000, -1000000}, TPoint{-1000000, -1000000},
                                    TPoint{-1000000, -1000000}};
  TRect DragOrigin{0, 0, 0, 0};
  TRect DrawnRect{2000000000, 2000000000, -2000000000, -2000000000};
  int32_t DrawnPenWidth = 0;
  std::unique_ptr<TIEVSoftShadow> Shadow = std::make_unique<TIEVSoftShadow>();
  std::unique_ptr<TVectCustomObject> Custom;
};

using TIEUserSelectObject = std::function<void(TObject* sender, int32_t hobj)>;
using TIEVNewObject = std::function<void(TObject* sender, int32_t hobj)>;
using TIEVObjectClickEvent = std::function<void(TObject* sender, int32_t hobj)>;

// --- Mouse and keyboard editing: the tools of a left press and the editing events
enum TVectToolsItem : uint8_t {
  vtArea, vtPerimeter, vtLine, vtBox, vtEllipse, vtPicture, vtText, vtSelect, vtDragLength, vtRuler, vtPolyline,
  vtAngle, vtMemo, vtLabelLine, vtEditPolyline, vtNoClickCreate, vtCustom
};
using TVectTools = TSet<TVectToolsItem, 32>;
// The handler may change the offsets; the changed values are applied.
using TIEVObjectMoveResizeEvent =
    std::function<void(TObject* sender, int32_t hobj, int32_t grip, int32_t& offsetX, int32_t& offsetY)>;
using TIEVDragLenEndEvent = std::function<void(TObject* sender, double value)>;

class TRoradIrVect : public TRoradIrView {
  PELU_CLASS(TRoradIrVect, TRoradIrView)

 public:
  explicit TRoradIrVect(TComponent* owner = nullptr, QWidget* parent = nullptr);
  ~TRoradIrVect() override;

  // --- Published properties
  TIEUnits MUnit() const { return mUnit_; }
  void SetMUnit(TIEUnits value);
  int32_t FloatDigits = 2;
  int32_t FloatPrecision = 15;
  bool ShareBitmaps = true;
  bool ZoomObjectsWidth = true;
  TResampleFilter BitmapResampleFilter = rfNone;
  int32_t ObjUndoLimit = 1;
  bool ObjAutoUndo = false;
  TIEVUndoMode ObjUndoMode = ieumSeparated;
  bool ObjAntialias = true;
  bool SelectOnMouseDown = true;
  TNotifyEvent OnSelectObject, OnVectorialChanged, OnBeforeVectorialChanged;
  TIEUserSelectObject OnUserSelectObject, OnUserDeselectObject;
  TIEVNewObject OnNewObject;
  TIEVObjectClickEvent OnObjectClick, OnObjectDblClick, OnObjectOver;

  // --- Other settings
  int32_t ObjHitTolerance = -1, ObjGripShape = 1, ObjGripSize = 5;
  bool ObjCenterGrip = false, FilledBoxHitTest = false, CenterNewObjects = false, AllowOutsideMove = true,
       RubberBandSelect = true, EditNewText = true, PolylineOutside = false, UprightLabels = true,
       ReflexAngles = false, FastDragDrawing = true, HideObjects = false, SuspendObjectDrawing = false,
       MeasureLiveSegment = true;
  int32_t PolylineEndMode = 0;

  // --- Objects and handles (-1 template, -2 last, -3/-4 none)
  TVectObject* GetObject(int32_t handle);
  int32_t ObjectsCount() const { return static_cast<int32_t>(order_.size()); }
  // Room reserved for records and drawing order.
  size_t ObjectsCapacity() const { return objects_.capacity(); }
  int32_t GetObjFromIndex(int32_t index) const { return order_[index]; }
  int32_t AddObject(const TVectObject& source);
  int32_t AddObject() { return AddObject(template_); }
  void RemoveAllObjects();
  void AddToSelection(int32_t handle, bool notify = true);
  bool IsSelected(int32_t handle) const;
  void RemoveFromSelection(int32_t handle);
  void UnselectAll();
  const std::vector<int32_t>& Selection() const { return selection_; }
  void SetObjFont(int32_t handle, const TVectFont& font, TColor color);
  void SetObjUserData(int32_t handle, const void* data, int32_t length);
  void SetObjBitmap(int32_t handle, TIEBitmap* bitmap);
  void SetObjBitmapIndex(int32_t handle, int32_t index);
  TIEBitmap* GetObjBitmap(int32_t handle);
  TRect GetObjectsExtent();
  TRect SelectionBounds();
  void CopyObjectsTo(TRoradIrVect* other);
  void Assign(TObject* source);
  uint32_t ObjFontStyle(int32_t handle);  // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
  void PackBitmaps();
  // Bitmap table: entry count, its bitmap (nil when free), its use count.
  int32_t BitmapTableCount() const { return static_cast<int32_t>(bitmaps_.size()); }
  TIEBitmap* TableBitmap(int32_t index) const;
  int32_t TableUseCount(int32_t index) const;

  // --- Measure units
  double UnitScale() const { return unitScale_; }
  void SetUnitScale(double value);
  double UnitPerPixelX() const { return unitPerPixelX_; }
  double UnitPerPixelY() const { return unitPerPixelY_; }
  void SetDpiX(int32_t value) override;
  void SetDpiY(int32_t value) override;
  void SetMouseInteract(TIEMouseInteract value) override;

  // --- Object block, combined block and object undo
  static bool IsIEVStream(TStream* stream);
  bool LoadObjectsFromStream(TStream* stream);
  bool LoadFromFileIEV(const std::string& fileName);
  void SaveObjectsToStream(TStream* stream);
  // The combined block: written at position 0 only; codec as the layers file takes it.
  void SaveAllToStream(TStream* stream, int32_t codec);
  static bool IsAllStream(TStream* stream);
  bool LoadAllFromStream(TStream* stream);
  bool LoadFromFileAll(const std::string& fileName);
  // The view link's object members: objects for undo and the I/O component's files.
  bool LoadObjectsFileLink(const std::string& fileName, bool combined) override;
  bool LoadObjectsLink(TStream* stream, bool combined) override;
  bool SaveObjectsLink(TStream* stream, bool combined) override;
  void SaveObjUndo();
  void SaveObjUndoIfAuto();
  void DropLastObjUndo();
  void ClearObjUndo();
  int32_t ObjUndoCount() const { return static_cast<int32_t>(undo_.size()); }
  TMemoryStream* ObjUndoAt(int32_t i) { return undo_[i].get(); }

  void VectorialChanged();

  // --- Drawing and editing seams shared by the topic files (ievect_draw*.cpp, ievect_edit*.cpp,
  // ievect_textedit.cpp, ievect_measure.cpp)
  // One object being drawn: target, drawing pixels and scale. Filled by DrawObject.
  struct TVectDrawState {
    TIECanvas* Canvas = nullptr;  // over Target's canvas
    TBitmap* Target = nullptr;
    TIEBitmap* PictureLayer = nullptr;  // pictures go here when given
    int32_t Handle = -1;
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // X1..Y2 in drawing pixels
    int32_t X2e = 0, Y2e = 0;                // X2 + 1, Y2 + 1 in drawing pixels
    double Zx = 1.0, Zy = 1.0;
    int32_t F = 1;
    int32_t PenWidth = 1;  // zoomed
    bool DrawingAlpha = false, Zoomed = true;
  };
  // Widens the record's DrawnRect to hold (x, y).
  static void WidenDrawnRect(TVectObject& o, int32_t x, int32_t y);
  // The text kinds (ievect_draw_text.cpp).
  void DrawObjectLabel(TVectObject& o, TVectDrawState& s);
  void DrawObjectText(TVectObject& o, TVectDrawState& s);
  void DrawObjectMemo(TVectObject& o, TVectDrawState& s);
  void DrawObjectRuler(TVectObject& o, TVectDrawState& s);
  void DrawObjectAngle(TVectObject& o, TVectDrawState& s);
  // Polyline points while point editing is on (ievect_edit.cpp), drawn after the grips.
  void DrawPolylinePoints(TBitmap* backBuffer);
  // The 50 ms timer's tick (ievect_edit.cpp).
  void TimerTick();
  // Ends any interaction in progress (ievect_edit.cpp).
  void CancelInteraction();
  // In-place text editing of the object editedObject_ (ievect_textedit.cpp); ending stores the
  // text, and gives no focus back while the view is being destroyed.
  void StartTextEditing();
  void EndTextEditing(bool destroying = false);
  bool IsTextEditing() const { return editedObject_ >= 0; }
  // The measure hint (ievect_measure.cpp): x or y of -1000000 mean the last position.
  void ShowMeasureHint(int32_t x, int32_t y);
  void HideMeasureHint();
  // Shows the measure hint again at the last mouse position (ievect_measure.cpp).
  void ReshowMeasureHint();
  QTimer* VectTimer() const { return vectTimer_; }

  // --- In-place text editing, measure hint, icon pictures and single records
  // (ievect_textedit.cpp, ievect_measure.cpp, ievect_icon.cpp, ievect_files.cpp)
  using TKeyEvent = std::function<void(TObject* sender, int32_t& key, uint32_t shift)>;
  using TIEVMeasureHintEvent = std::function<void(TObject* sender, const std::string& text, double value)>;
  TNotifyEvent OnActivateTextEdit, OnDeactivateTextEdit;
  // Keys of the in-place editors (Qt key codes, ss* shift bits); a key set to 0 is consumed.
  TKeyEvent OnTextKeyDown;
  TIEVMeasureHintEvent OnMeasureHint;
  // Places and styles the active in-place editor over its object.
  virtual void PlaceTextEditor();
  // The editors' handlers.
  void TextEditChange();
  void TextEditKeyDown(int32_t& key, uint32_t shift);
  void MemoEditKeyDown(int32_t& key, uint32_t shift);
  TIEEdit* TextEditor() const { return textEdit_; }
  TIETextControl* MemoEditor() const { return memoEdit_; }
  // The measures of the base view's selection, in the measure unit (area: squared).
  double MeasureArea();
  double MeasurePerimeter();
  TFont* MeasureHintFont() { return &hintFont_; }
  TBrush* MeasureHintBrush() { return &hintBrush_; }
  TColor MeasureHintBorder1 = clWhite, MeasureHintBorder2 = TColor(0x808080);
  bool MeasureHintShown() const { return hintSaved_.Width() > 1; }
  // Where the box went (client pixels) and the last value shown.
  TPoint MeasureHintPos() const { return hintAt_; }
  double LastMeasure() const { return lastMeasure_; }
  // The icon drawn at width x height, with its alpha, becomes the object's picture.
  void SetObjBitmapFromIcon(int32_t handle, const QIcon& icon, int32_t width, int32_t height);
  // One record of an object list at the stream's position (uncompressed, of `version`), added as
  // an object: its handle, or -4 for a group (its members are added). Raises on a damaged record.
  int32_t ReadObjectRecord(TStream* stream, uint8_t version);
  // The record of `handle`, or of every object in drawing order when it names no object.
  void WriteObjectRecord(TStream* stream, int32_t handle);

  // --- Number format of shown measures (vtext): the setters show rulers, angles and the hint again.
  void SetFloatDigits(int32_t value);
  void SetFloatPrecision(int32_t value);

  // --- Drawing of objects (ievect_draw*.cpp)
  // Sender, hobj, destination, destRect (drawing pixels), drawingAlpha, var handled.
  using TIEDrawObjectEvent = std::function<void(TObject* sender, int32_t hobj, TBitmap* destination,
                                                TRect destRect, bool drawingAlpha, bool& handled)>;
  TIEDrawObjectEvent OnBeforeDrawObject, OnAfterDrawObject;
  // Drawn for each grip when it has a graphic.
  TPicture ObjGripImage;
  TPen ObjGripPen;
  TBrush ObjGripBrush = [] {
    TBrush b;
    b.SetColor(static_cast<TColor>(0xBAFFFF));
    return b;
  }();
  // Objects drawn during the last paint.
  int32_t ObjectsDrawn() const { return drawnCount_; }
  // One object onto `target` (see the drawing topic file); true when it was visible and inside.
  bool DrawObject(TVectObject& o, int32_t handle, bool drawingAlpha, int32_t f, TIEBitmap* pictureLayer,
                  bool zoomed, bool clipToView, TBitmap* target);
  // One object (or all for handle -3) in drawing order; `targetVcl` is target's TBitmap.
  void DrawObjects(TIEBitmap* target, bool unzoomed, int32_t handle, bool antialias, TBitmap* targetVcl);
  void DrawObjectsOnBackBuffer(TBitmap* backBuffer);
  // Burns the objects into the view's own image.
  void CopyObjectsToBitmap(bool antialias);
  void DrawObjectsToBitmap(TIEBitmap* bitmap, bool antialias, int32_t handle = -3);
  virtual void SetForceDrawFlag(bool value);
  void DrawBackBuffer(TIEBitmap* bitmap, bool boxes, bool background, const TRect* clip) override;
  void Paint() override;
  // The pen width in drawing pixels at zoom factors zx, zy.
  int32_t ZoomedPenWidth(const TVectObject& o, double zx, double zy) const;
  void DrawObjectsToImageLink(bool antialias) override { CopyObjectsToBitmap(antialias); }

  // --- Mouse and keyboard editing (ievect_edit*.cpp)
  static constexpr uint32_t ssDouble = 64;  // shift-state bit of a double-click press
  TVectTools VectTools() const { return vectTools_; }
  void SetVectTools(TVectTools value);
  TIEVObjectMoveResizeEvent OnObjectMoveResize;
  TIEVDragLenEndEvent OnDragLenEnd;
  virtual void DrawRubberLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  virtual void DrawRubberBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  virtual void DrawRubberEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  virtual void DrawRubberRuler(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The angle being built, its first unset point at the view point (x, y).
  virtual void DrawRubberAngle(int32_t x, int32_t y);
  virtual void DoObjectMoveResize(int32_t hobj, int32_t grip, int32_t& offsetX, int32_t& offsetY);
  virtual void DoObjectClick(int32_t hobj);
  virtual void DoObjectDblClick(int32_t hobj);
  virtual void DoObjectOver(int32_t hobj);
  virtual void VectorialChangedOnce();
  virtual void DoNewObject(int32_t hobj);
  virtual void DoUserSelectObject(int32_t hobj);
  virtual void DoUserDeselectObject(int32_t hobj);
  // Distance of a bitmap point from the object (-1 for kinds that cannot be hit).
  double ObjectDistance(const TVectObject& o, int32_t x, int32_t y);
  // The topmost nearest object at a bitmap point (-3 none) and its distance.
  int32_t FindObjectAt(int32_t x, int32_t y, bool selectableOnly, double* distance = nullptr);
  // The grip under a view point: index in the selection (-4 none) and grip code (0 none).
  int32_t FindGrip(int32_t x, int32_t y, int32_t& grip);
  void SelectAt(bool shift, int32_t x, int32_t y, bool deferred);
  void SelectInRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Appends a bitmap point to a polyline unless it repeats the last one; widens its box.
  void AddPolylinePoint(int32_t hobj, int32_t x, int32_t y);
  // The box from the points mapped to the current box; PointsBox from the raw points.
  void UpdatePolylineBounds(int32_t hobj);
  void MouseDown(TMouseButton button, uint32_t shift, int32_t x, int32_t y) override;
  void MouseMove(uint32_t shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, uint32_t shift, int32_t x, int32_t y) override;
  void KeyDown(int32_t key, uint32_t shift) override;
  // Both also place an in-place editor that is in use.
  void Update() override;
  void ViewChanged(int32_t change) override;
  void ShiftMouseAnchors(int32_t dx, int32_t dy) override;

 protected:
  int32_t editedObject_ = -1;   // object edited in place, -1 when none
  bool measureHintOn_ = false;  // set by the drag-length tool while it measures
  TPoint pressPoint_{0, 0};     // view pixels of the last press (drag length)
  bool fastDrawing_ = false;    // fast drag drawing in force
  bool moveResizing_ = false;   // an interactive move or resize is in progress
  bool supersample_ = false;    // the supersampling flag (SetForceDrawFlag)
  QTimer* vectTimer_ = nullptr; // 50 ms, stopped until a paint with the button down
  // --- In-place editing and measure hint state

 private:
  struct TBitmapEntry {
    std::unique_ptr<TIEBitmap> Bitmap;
    int32_t Uses = 0;
  };
  void FreeRecord(TVectObject& record);
  void ReleaseBitmap(int32_t index);
  int32_t AddBitmap(TIEBitmap* bitmap);
  void UpdateUnitPerPixel();
  void UpdateUnlessTemplate(int32_t handle);
  friend class TIEVReader;
  friend class TIEVWriter;

  std::vector<TVectObject> objects_;
  std::vector<int32_t> order_;
  std::vector<int32_t> selection_;
  std::vector<TBitmapEntry> bitmaps_;
  std::vector<std::unique_ptr<TMemoryStream>> undo_;
  TVectObject template_;
  TIEUnits mUnit_ = ieuPIXELS;
  double unitScale_ = 1.0, unitPerPixelX_ = 1.0, unitPerPixelY_ = 1.0;
  bool autoUndoSaved_ = false;
  // --- In-place editing and measure hint
  void CreateTextEditors();
  double DragLength(int32_t x, int32_t y);
  TIEEdit* textEdit_ = nullptr;         // hidden child of the client area
  TIETextControl* memoEdit_ = nullptr;  // hidden child of the client area
  std::string editStartText_;           // the edit's text when editing began (Escape)
  TBitmap hintSaved_{1, 1, pf24bit};    // client pixels under the hint box
  TPoint hintAt_{0, 0}, hintPos_{0, 0};
  double lastMeasure_ = 0;
  TFont hintFont_;
  TBrush hintBrush_;

  // --- Drawing of objects (ievect_draw*.cpp)
  // The work layer of the layer path and the areas of it that drawing may have touched.
  TIEBitmap* WorkLayer(int32_t width, int32_t height);
  bool DrawObjectLayered(TVectObject& o, int32_t handle, TIEBitmap* target, TBitmap* targetVcl, bool zoomed,
                         int32_t f, bool supersampled, bool fill);
  void DrawObjectPicture(TVectObject& o, TVectDrawState& s);
  void DrawGrips(TBitmap* target);
  std::unique_ptr<TIEBitmap> workLayer_;
  TRect layerDirty_{0, 0, 0, 0};
  int32_t drawnCount_ = 0;

  // --- Mouse and keyboard editing (ievect_edit*.cpp)
  enum class TEditTool : uint8_t { None, Create, Angle, Polyline, EditPolyline, Select };
  enum class TRubber : uint8_t { None, Line, Box, Ellipse, Ruler, Angle };
  TEditTool DecidingTool(int32_t* kind = nullptr, bool* dragLength = nullptr) const;
  TPoint ClampToImage(int32_t x, int32_t y) const;
  int32_t ToBitmapDelta(int32_t viewDelta, bool vertical);
  void ShowRubber(TRubber rubber, TPoint a, TPoint b);
  void EraseRubber();
  void PressTool(TEditTool tool, int32_t kind, uint32_t shift, int32_t x, int32_t y, TPoint p);
  void PressAngle(uint32_t shift, TPoint p);
  void PressPolyline(uint32_t shift, int32_t x, int32_t y, TPoint p);
  void PressEditPolyline(int32_t x, int32_t y, TPoint p);
  void PressSelect(uint32_t shift, int32_t x, int32_t y);
  void MoveCreating(uint32_t shift, TPoint p);
  void MoveGrip(uint32_t shift, TPoint p);
  void MovePolylinePoint(TPoint p);
  void MoveRubberBand(uint32_t shift, TPoint p);
  void MoveFree(uint32_t shift, int32_t x, int32_t y, TPoint p);
  void ReleaseCreating();
  void ReleasePolylineEdit(uint32_t shift, TPoint p);
  void CustomMouse(int32_t what, TMouseButton button, uint32_t shift, int32_t x, int32_t y);
  // A polyline point in view pixels; the scales from its point space to its box (1 when flat).
  TPoint PolylinePointToView(const TVectObject& o, const TPoint& p);
  double PolylineScaleX(const TVectObject& o) const;
  double PolylineScaleY(const TVectObject& o) const;
  int32_t EditedPolyline();
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  TVectTools vectTools_;
  int32_t creatingKind_ = 0;   // kind being created, 0 none
  bool dragLength_ = false;    // the creation is a drag-length measure
  int32_t grip_ = 0, gripIndex_ = -4;
  int32_t polylineHandle_ = -1, angleHandle_ = -1;
  TPoint lastPolylinePoint_{0, 0};  // view pixels
  int32_t heldPoint_ = -1, insertSegment_ = -1;
  TPoint current_{0, 0}, pressClamped_{0, 0}, lastMouse_{-1000000, -1000000};
  int32_t dragDx_ = 0, dragDy_ = 0;
  bool dblClick_ = false, dblClickPress_ = false, skipMove_ = false, gestureChanged_ = false,
       changedOnce_ = false, deferredSelect_ = false, captured_ = false, pointMoved_ = false;
  int32_t customOver_ = -1;
  TRubber rubber_ = TRubber::None;
  int32_t rubberUpdates_ = 0;  // UpdateCount when the rubber was drawn
  TPoint rubberA_{0, 0}, rubberB_{0, 0};
};

// An object block as read, before it replaces a view's objects: pictures by table entry, the
// records with BitmapIndex naming entries.
struct TIEVBlock {
  uint8_t Version = 0;
  double UnitScale = 1.0;
  std::vector<std::unique_ptr<TIEBitmap>> Table;
  std::vector<TVectObject> Objects;
};
// Reads a whole object block from the stream's position; `templ` gives the fonts of rulers and
// angles that file none. Raises EReadError (or the stream's error) on any fault.
void ReadIEVBlock(TStream* stream, const TVectObject& templ, TIEVBlock& block);
// One record (a group with its members) of an inflated object list in memory: the objects it
// holds, the bytes it took, and whether it was a group. Raises EReadError on any fault.
std::vector<TVectObject> ReadIEVRecord(const uint8_t* data, size_t size, uint8_t version, const TVectObject& templ,
                                       size_t& used, bool& group);
void ClearVectCustomClasses();

// Cap on the inflated object list of a block being read (lowered when fuzzing).
extern int64_t IEVInflateLimit;
// Cap on the records of one block, those of groups included: an object takes some hundred bytes
// in memory and as few as forty in the list, which deflate packs a thousandfold, so a small file
// of bare records could otherwise take gigabytes.
extern int64_t IEVObjectLimit;

// Unit start-up and shut-down.
void RoradIrVectUnitInit();
void RoradIrVectUnitFinal();
// The identifier of the clipboard format "RORADIR VECT" (registered at start-up, not used).
uint32_t RoradIrVectClipboardFormat();
// Puts the object block tests into the library's stream probes.
void InstallRoradIrVectHooks();
