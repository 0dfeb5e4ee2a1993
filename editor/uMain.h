#pragma once
// The main window of the editor: the 3-D side with the Texture menu, the 2-D side with the File,
// Edit, View and Help menus, the tab strip over one shared page, and the status bar.
#include <QtCore/QPoint>
#include <QtCore/QStringList>
#include <QtWidgets/QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/uSculptedPeluBase.h"
#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "glstage/Source/Platform/Viewer/GLQtViewer.h"

class QAction;
class QIcon;
class QLabel;
class QMenu;
class QMenuBar;
class QScrollArea;
class QSlider;
class QSplitter;
class QStatusBar;
class QTabBar;
class QToolButton;
class TAboutDlg;
class TBitmap;
class TDirectionsDlg;
class TIEBitmap;
class TIdleDriver;
class TOpenDialog;
class TSaveDialog;
class TSetupDlg;

// Opens a file dialog on a remembered name, folder and name taken apart; true when confirmed.
bool RunFileDialog(TOpenDialog& dialog, const char* title, const char* filter, const std::string& remembered);

extern const char* const kMainCaption;
// The preview camera's focal length after a zoom: below 50 or NaN gives 50, above 300 gives 300.
double BoundedFocalLength(double f);
// The file filter of every picture the editor loads.
extern const char* const kPictureFilter;

// Status bar panel 0 for each PrimKind.
extern const char* const kKindCaptions[6];

// The brush buttons' pictures: 0 absolute height, 1 relative height, 2 Gaussian blur, at
// kBrushGlyphSize pixels (and twice that for dense screens).
constexpr int kBrushGlyphSize = 22;
QIcon BrushGlyph(int paintMode);

// The thickness slider position of a thickness: Round(t / 2 * 255), halves to even.
int ThicknessToPosition(double thickness);
// The thickness of a slider position: position / 255 * 2.
double PositionToThickness(int position);

class TMainFrm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainFrm(QWidget* parent = nullptr);
  ~TMainFrm() override;

  // Components, named as the window's design names them.
  QSplitter* Splitter1;
  QWidget* Panel1;
  QMenuBar* ActionMainMenuBar1;
  TGLStageViewer* GLStageViewer1;
  QWidget* Panel2;
  QMenuBar* ActionMainMenuBar2;
  QWidget* TabControl;  // the tab strip and its one shared page
  QTabBar* TabBar;
  QScrollArea* ScrollBox1;
  QLabel* Image;
  QLabel* Label0;
  QSlider* TrackBar0;
  QLabel* Label1;
  QSlider* TrackBar1;
  QToolButton* SpeedButton0;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QLabel* Label2;
  QSlider* TrackBar2;
  QLabel* Label3;
  QSlider* TrackBar3;
  QStatusBar* StatusBar1;
  QMenu* PopupMenu1;
  QMenu* PopupMenu2;
  std::unique_ptr<TOpenDialog> OpenDialog1;
  std::unique_ptr<TSaveDialog> SaveDialog1;
  TAboutDlg* AboutDlg = nullptr;
  TSetupDlg* SetupDlg = nullptr;
  TDirectionsDlg* DirectionsDlg = nullptr;

  // The action of that name, or nullptr.
  QAction* Action(const QString& name) const;
  // Every action, in creation order.
  std::vector<QAction*> Actions() const;
  // The update pass: every action's update handler.
  void UpdateActions();

  QString StatusText(int panel) const;
  const SculptModel& Model() const { return *Model_; }
  PrimKind Kind() const { return Kind_; }
  int CurrentTab() const { return CurrentTab_; }
  bool FirstShow() const { return FirstShow_; }
  bool TextureDirty() const { return TextureDirty_; }
  bool TextureIsBlank() const { return TextureIsBlank_; }
  double ViewZoom() const { return ViewZoom_; }
  TBitmap* HeightPicture() const { return HeightBitmap.get(); }
  // The picture of Image, the 2-D view.
  TBitmap* EditPicture() const { return ImagePicture.get(); }
  uint8_t CurrentMouseMode() const { return MouseMode; }
  TIEBitmap* BasePictureBitmap() const { return BasePicture.get(); }
  const UndoRing& UndoState() const { return *Undo; }

  // Window lifecycle.
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDestroy();
  void ApplicationEvents1Idle();

  void TabControlChange();
  void TabControlResize();
  void TrackBar01Change();
  void NewProjectExecute(QAction* sender);
  void NewProjectUpdate(QAction* sender);
  void NewProjectTypeUpdate(QAction* sender);
  void DummyExecute(QAction* sender);
  void SE1Exit();

  // Generates the model for a kind; kind 0 starts a 32x32 Normal project.
  void NewPrimProject(bool resetHeights, PrimKind kind);
  void ShowTypeAndSize();
  void ResetTexture();
  void RebuildTexture();

  // Dispatch to the current kind; kind 0 or above 5 does nothing.
  void RedrawEditView();
  void ApplyReliefForKind();
  void MoveSelectionForKind(int32_t dx, int32_t dy);
  bool MouseDownForKind(int32_t x, int32_t y, bool shift);
  void SelectRectForKind(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool shift);
  void EqualIntervalsForKind();
  void EqualColumnsForKind();
  void MakeTextureForKind();
  // --- The 3-D preview ---
  // Owns GLStage1, whose objects the scene graph frees.
  std::unique_ptr<TComponent> GLComponents;
  TGLStage* GLStage1 = nullptr;
  TGLDummyCube* GLDummyCube1 = nullptr;
  TGLFreeForm* GLFreeForm1 = nullptr;
  TGLCamera* GLCamera1 = nullptr;
  TGLLightSource* GLLightSource1 = nullptr;
  // The scene in code, then the viewer shows its camera; called once the viewer exists.
  void BuildPreviewScene();
  // The viewer first, as its buffer is registered with the scene; then the scene.
  void FreePreviewScene();
  void BuildPreviewMesh();
  void RefreshTextureOverlay();
  void GLStageViewer1Click();
  void GLStageViewer1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
  // Orbits the camera while the left button is held: one degree per pixel.
  void GLStageViewer1MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int X, int Y);
  // The wheel over the 3-D side: focal length times "PreViewZoom"^(delta/120), within 50..300.
  void PreviewMouseWheel(int wheelDelta);
  // Hands a mouse event of the viewer to its handler; true when it was one.
  bool ViewerMouseEvent(QEvent* event);
  // The 3-D input device's step of the idle work.
  void Apply3DMouse();

  // Brush controls of the painting tab.
  void UpdateBrushControls();
  void ShowBrushValue();
  void ShowBrushWidth();
  void DrawMenuExecute(QAction* sender);
  void DrawColorPickerExecute(QAction* sender);
  void TrackBar2Change();
  void TrackBar3Change();

  // The 2-D view's mouse, in image pixels.
  void ImageMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
  void ImageMouseMove(Qt::KeyboardModifiers shift, int X, int Y);
  void ImageMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
  // The XOR rubber band between the drag start and end; drawn twice it is gone.
  void DrawRubberBand();
  // Arrow keys in the point tab move the selection.
  void FormKeyUp(int key, Qt::KeyboardModifiers shift);
  // One wheel notch (delta +-120) at a screen position: over the 2-D side it zooms the view.
  void FormMouseWheel(Qt::KeyboardModifiers shift, int wheelDelta, QPoint mousePos);

  // Redraw, reference copy, preview mesh, undo entry and, unless updated by hand, the texture.
  void FinishEdit();

  // File, edit and texture commands.
  void FileResetPointsExecute(QAction* sender);
  void FileSTLoadExecute(QAction* sender);
  // Loads a sculpted prim by the name's extension; false (and nothing changed) for an extension
  // it does not read.
  bool LoadSculptFile(const std::string& fileName);
  void FileSTSaveExecute(QAction* sender);
  void ShowStitchNote();
  void EditEQColumnExecute(QAction* sender);
  void EditEqualExecute(QAction* sender);
  void EditFlipHeightDataExecute(QAction* sender);
  void EditRotateObjectExecute(QAction* sender);
  void ViewLoadHeightDataExecute(QAction* sender);
  void ViewSaveHeightDataExecute(QAction* sender);
  void TextureInitializingExecute(QAction* sender);
  void ActTextureUpdateExecute(QAction* sender);
  // Base picture and texture pictures.
  void FileBaseLoadExecute(QAction* sender);
  void LoadBaseForKind(const std::string& fileName);
  void TextureLoadExecute(QAction* sender);
  void LoadTextureForKind(const std::string& fileName);
  void TextureSaveExecute(QAction* sender);

  void EditUndoExecute(QAction* sender);
  void EditRedoExecute(QAction* sender);

  // True while the idle step runs on the 3-D device's timer.
  bool DeviceTimerActive() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct ActionEntry {
    QAction* action;
    std::function<void(QAction*)> execute;
    std::function<void(QAction*)> update;
  };

  void BuildComponents();
  void BuildActions();
  void BuildMenus();
  QAction* AddAction(const QString& name, const QString& caption, const QString& category, int tag,
                     std::function<void(QAction*)> execute, std::function<void(QAction*)> update = {});
  // Registers a submenu's own action as a heading action.
  QAction* AddHeading(QMenu* menu, const QString& name, const QString& caption, int tag,
                      std::function<void(QAction*)> update = {});
  void RunAction(size_t index);
  void UpdateAction(const ActionEntry& entry);
  QMenu* AddMenu(QWidget* parent, const QString& title);
  void SetStatus(int panel, const QString& text);

  // Commands of the View menu: the setting of the action's tag, then the tab re-applied.
  void ZoomXXExecute(QAction* sender);
  void ZoomXXUpdate(QAction* sender);
  void GridXXExecute(QAction* sender);
  void GridXXUpdate(QAction* sender);
  void ViewLevelXXExecute(QAction* sender);
  void ViewLevelXXUpdate(QAction* sender);
  void EditUndoUpdate(QAction* sender);
  void EditRedoUpdate(QAction* sender);
  void EditEQColumnUpdate(QAction* sender);
  void EditRotateObjectUpdate(QAction* sender);
  void ActTextureUpdateUpdate(QAction* sender);
  void AfterUndoStep();
  // Hands a mouse event of Image to its handler; true when it was one.
  bool ImageMouseEvent(QEvent* event);
  // Keys and wheel of any widget of this window, seen before the widget; true when consumed.
  bool WindowInputEvent(QObject* watched, QEvent* event);
  // The application-wide filter that hands WindowInputEvent its events.
  void InstallKeyPreview();
  void RemoveKeyPreview();
  // Image shows its picture.
  void ShowEditImage();
  // The painting branch of the 2-D view's mouse.
  void PaintMouseDown(Qt::MouseButton button, int X, int Y);
  void PaintMouseMove(int X, int Y);
  void PaintMouseUp();
  // A 2-D view pixel as a height-map pixel: Round(v / Zoom), halves to even.
  static int PaintCoord(int v);
  void DrawMenuUpdate(QAction* sender);
  // The kind's region of the base picture made white (operation 4 of the kind).
  void ResetTextureForKind();
  void FileSetupExecute(QAction* sender);
  void HelpAboutExecute(QAction* sender);
  // The device's timer runs the idle step while a device is connected.
  void Device3DPresenceChanged(bool present);

  std::vector<ActionEntry> actions_;
  std::map<QString, size_t> actionIndex_;
  QLabel* statusPanels_[4] = {};
  std::unique_ptr<TIdleDriver> idle_;
  bool updating_ = false;
  std::unique_ptr<TBitmap> ImagePicture;
  QObject* keyPreview_ = nullptr;
  // Wheel delta not yet worth a notch.
  int wheelRest_ = 0;

  // Private fields of the window.
  QStringList TabCaptions;
  int32_t LastMouseX = 0, LastMouseY = 0;
  int32_t DragStartX = 0, DragStartY = 0;
  int32_t DragEndX = 0, DragEndY = 0;
  bool FirstShow_ = true;
  bool TextureDirty_ = false;
  uint8_t MouseMode = 0;
  std::unique_ptr<TBitmap> HeightBitmap;
  std::unique_ptr<TIEBitmap> BasePicture;
  std::unique_ptr<SculptModel> Model_;
  int32_t CurrentTab_ = -1;
  std::unique_ptr<UndoRing> Undo;
  bool TextureIsBlank_ = false;
  PrimKind Kind_ = kKindNone;
  QPoint PopupPoint;
  double ViewZoom_ = 2.0;
};
