/*
 * Runs the main window's life cycle and its core commands. The constructor builds the components,
 * actions and menus; FormCreate then loads the settings, fills the tab strip and starts a Normal
 * project with a fresh texture and undo ring. The model, Kind_ and HeightMap travel together
 * through the undo ring: a new project pushes an entry, and undo or redo restores one, then
 * refreshes the sliders, height bitmap, tab, mesh and texture. A texture rebuild only marks
 * TextureDirty_ and asks for idle time; the idle step then uploads the texture, or polls the 3-D
 * device when there is nothing to upload. Action update handlers derive their checked, enabled or
 * visible state from the action's integer tag.
 */
#include "editor/uMain.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

#include "editor/uAboutDlg.h"
#include "editor/uDirectionsDlg.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluKinds.h"
#include "editor/uSetupDlg.h"
#include "editor/uSp3Dx.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/graphics/Graphics.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Idle.h"
#include "platform/rtl/Numbers.h"

const char* const kMainCaption = "PELU(Tarvel) -Sculpted Prim Relief Maker-";

const char* const kKindCaptions[6] = {"Type:none",  "Type:Normal",        "Type:Plane",
                                      "Type:Plane with border", "Type:Half Cylinder", "Type:Half Sphere"};

namespace {

// Status panel 2 text after a project is generated.
const char* const kInitialData = "Sculped Prim:Initial Data";
// Status panel 3 text after the texture is reset.
const char* const kTextureInitial = "Texture:Initial";

// The New Project group of a kind: Half Sphere is group 4 and Half Cylinder 5, the other way
// round from their kind numbers.
int GroupOfKind(PrimKind kind) {
  switch (kind) {
    case kKindNormal: return 1;
    case kKindPlane: return 2;
    case kKindPlane2: return 3;
    case kKindHalfSphere: return 4;
    case kKindHalfCylinder: return 5;
    // Kind none, or any other value, gives group 0. No New Project tag matches it: size tags start
    // at 10 and heading tags run 1..5, so nothing shows as checked.
    default: return 0;
  }
}

// AddAction and AddHeading store each action's tag in its data. An action without data gives 0.
int TagOf(const QAction* a) { return a->data().toInt(); }

}  // namespace

// Maps thickness 0..2 onto slider positions 0..255. For example, thickness 1.0 gives 127.5, which
// rounds to even as 128.
int ThicknessToPosition(double thickness) {
  return static_cast<int>(Round(static_cast<long double>(thickness) / 2 * 255));
}

// The inverse of ThicknessToPosition. Position 128 gives 128/255*2 ≈ 1.0039, so a round trip need
// not return the exact thickness.
double PositionToThickness(int position) { return static_cast<double>(position / 255.0L * 2); }

// The order matters. FormCreate uses TabBar, the sliders and the actions, so BuildComponents,
// BuildActions and BuildMenus must run first. The window is also sized and centred before the
// settings may maximise it.
TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent), Model_(NewSculptModel()), Undo(NewUndoRing()) {
  setObjectName("MainFrm");
  setWindowTitle(QString::fromUtf8(kMainCaption));
  OpenDialog1 = std::make_unique<TOpenDialog>();
  SaveDialog1 = std::make_unique<TSaveDialog>();
  idle_ = std::make_unique<TIdleDriver>([this] { ApplicationEvents1Idle(); });
  ImagePicture = std::make_unique<TBitmap>(512, 512, pfDevice);
  BuildComponents();
  BuildActions();
  BuildMenus();
  resize(969, 655);
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  FormCreate();
  // The dialogs follow the main window, in this order.
  AboutDlg = new TAboutDlg(this);
  // The dialogs exist only after FormCreate, so nothing during FormCreate may open them.
  SetupDlg = new TSetupDlg(this);
  DirectionsDlg = new TDirectionsDlg(this);
  // A first update pass, so checks and enables match the freshly loaded state before the window
  // shows.
  UpdateActions();
  InstallKeyPreview();
}

// The key preview goes first, so no application-wide input reaches a half-destroyed window.
// FormDestroy saves the settings before the preview scene is freed.
TMainFrm::~TMainFrm() {
  RemoveKeyPreview();
  FormDestroy();
  FreePreviewScene();
}

// --- Lifecycle ----------------------------------------------------------------------------------

void TMainFrm::FormCreate() {
  // FormCreate resets its own state fields before the settings load.
  TextureDirty_ = false;
  HeightBitmap = std::make_unique<TBitmap>(256, 256, pf24bit);
  BasePicture = std::make_unique<TIEBitmap>(1024, 1024, ie24RGB);
  CurrentTab_ = -1;
  MouseMode = 0;
  FirstShow_ = true;
  // Settings load before anything reads them: the zoom, the view level and both thicknesses below
  // all come from them.
  LoadSettings();
  ViewZoom_ = Settings.Zoom;
  TabCaptions = QStringList{"ZUNTA", "PELU"};
  {
    // Signals are blocked while tabs are added, so currentChanged does not run TabControlChange
    // before a model exists. TabControlChange is called explicitly further down.
    const QSignalBlocker block(TabBar);
    for (const QString& caption : TabCaptions) TabBar->addTab(caption);
  }
  // The strip was laid out empty; its height follows its tabs.
  TabBar->updateGeometry();
  // Only levels 1, 2 and 4 have View menu items. Any other stored value, such as 3, falls back to
  // 1.
  if (Settings.ViewLevel != 1 && Settings.ViewLevel != 2 && Settings.ViewLevel != 4) Settings.ViewLevel = 1;
  // Size index 0 is set first; NewPrimProject then generates the Normal model at that size, and
  // UndoInit starts the ring from it.
  Model_->SizeIndex = 0;
  SetModelSize(*Model_);
  NewPrimProject(true, kKindNormal);
  ResetTexture();
  ClearSelection(*Model_);
  UndoInit(*Undo, *Model_, Kind_, HeightMap);
  // FirstShow_ is still true here, so the TrackBar01Change these calls trigger does not rewrite
  // the settings from the positions. It still lifts relief to at least the thickness and rebuilds
  // the mesh.
  TrackBar0->setValue(ThicknessToPosition(Settings.ScThickness0));
  TrackBar1->setValue(ThicknessToPosition(Settings.ScThickness1));
  TabControlChange();
  if (Settings.MaximizedWindow) setWindowState(windowState() | Qt::WindowMaximized);
  // The presence callback starts or stops the device's periodic idle step.
  Create3DMouse([this](bool present) { Device3DPresenceChanged(present); });
}

void TMainFrm::FormShow() {
  // Only the first show does anything. FormClose also clears FirstShow_, so a show after a close
  // opens no directions.
  if (!FirstShow_) return;
  // The zero-delay timer runs the modal exec from the event loop, so showEvent has returned and
  // the window is on screen first.
  FirstShow_ = false;
  // After the window is on screen, as the modal box belongs over it.
  if (Settings.ShowDirectionsDlg)
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { DirectionsDlg->exec(); }); });
}

void TMainFrm::FormClose() { FirstShow_ = false; }

void TMainFrm::FormDestroy() {
  // The GL rendering context is destroyed while the viewer still exists. The destructor frees the
  // scene afterwards.
  if (GLStageViewer1 != nullptr) GLStageViewer1->Buffer()->DestroyRenderingContext();
  HeightBitmap.reset();
  BasePicture.reset();
  // The maximised state is passed to SaveSettings. A failure is only logged, so closing never
  // stops on it.
  if (!SaveSettings(isMaximized())) qWarning("settings could not be saved");
  Free3DMouse();
}

void TMainFrm::ApplicationEvents1Idle() {
  // A pending upload takes the whole idle step; the 3-D device is polled only on steps with
  // nothing to upload.
  if (TextureDirty_) {
    TextureDirty_ = false;
    UploadTexture(GLFreeForm1);
  } else {
    Apply3DMouse();
  }
}

void TMainFrm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The base class runs first, so the window is shown before FormShow queues the directions.
  RunGuarded([this] { FormShow(); });
}

void TMainFrm::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
  // A resize of the tab container re-applies the tab. The event still goes on to the base class.
  if (watched == TabControl && event->type() == QEvent::Resize) RunGuarded([this] { TabControlResize(); });
  // Mouse events that the Image or viewer handlers accept are consumed here and reach no widget.
  if (watched == Image && ImageMouseEvent(event)) return true;
  if (watched == GLStageViewer1 && ViewerMouseEvent(event)) return true;
  return QMainWindow::eventFilter(watched, event);
}

// --- Tabs and sliders ---------------------------------------------------------------------------

void TMainFrm::TabControlChange() {
  // With no tabs, CurrentTab_ keeps its value and the edit view is not redrawn. A caption not in
  // TabCaptions gives -1.
  if (TabBar->count() >= 1) {
    CurrentTab_ = TabCaptions.indexOf(TabBar->tabText(TabBar->currentIndex()));
    RedrawEditView();
  }
  Image->setAccessibleName(CurrentTab_ == 1 ? "Height Map" : "Control Points");
  // Tab 0 shows the thickness pair and tab 1 the brush controls. Any other index hides both sets,
  // since they share the same place.
  const bool points = CurrentTab_ == 0, painting = CurrentTab_ == 1;
  for (QWidget* w : {static_cast<QWidget*>(Label0), static_cast<QWidget*>(Label1),
                     static_cast<QWidget*>(TrackBar0), static_cast<QWidget*>(TrackBar1)})
    w->setVisible(points);
  for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3), static_cast<QWidget*>(TrackBar2),
                     static_cast<QWidget*>(TrackBar3), static_cast<QWidget*>(SpeedButton0),
                     static_cast<QWidget*>(SpeedButton1), static_cast<QWidget*>(SpeedButton2)})
    w->setVisible(painting);
  // The brush buttons and width slider are brought in line with the brush state only when the
  // painting tab is shown.
  if (CurrentTab_ == 1) {
    UpdateBrushControls();
    TrackBar3->setValue(BrushWidth);
    ShowBrushWidth();
  }
  // Scrolls back to the top-left and puts Image at the origin, so a new zoom or grid starts from a
  // known view.
  ScrollBox1->horizontalScrollBar()->setValue(0);
  ScrollBox1->verticalScrollBar()->setValue(0);
  Image->move(0, 0);
  // During FormCreate the window is not yet visible, so focus is not moved then.
  if (isVisible()) ScrollBox1->setFocus();
  UpdateActions();
}

void TMainFrm::TabControlResize() {
  // Resizes before the first show are ignored; FormCreate applies the tab itself.
  if (!FirstShow_) TabControlChange();
}

void TMainFrm::SE1Exit() {
  if (isVisible()) ScrollBox1->setFocus();
}

void TMainFrm::TrackBar01Change() {
  // Before the first show, slider changes come from FormCreate restoring positions, so the
  // settings are not rewritten from them.
  if (!FirstShow_) {
    Settings.ScThickness0 = PositionToThickness(TrackBar0->value());
    Settings.ScThickness1 = PositionToThickness(TrackBar1->value());
    GLStageViewer1->setFocus();
  }
  // Relief may not be below thickness. A larger thickness pulls TrackBar1 up to TrackBar0's
  // position, which signals and re-enters this method once more with equal values.
  if (Settings.ScThickness0 > Settings.ScThickness1) {
    Settings.ScThickness1 = Settings.ScThickness0;
    TrackBar1->setValue(TrackBar0->value());
  }
  // The relief is applied to the model before the reference copy and preview mesh are rebuilt from
  // it.
  ApplyReliefForKind();
  CopyReference(*Model_);
  BuildPreviewMesh();
}

// --- New project --------------------------------------------------------------------------------

void TMainFrm::DummyExecute(QAction*) {}

// The tag packs group and size: tag 23 means group 2 (Plane) at size index 3. The size is set
// first, so the project is generated at it.
void TMainFrm::NewProjectExecute(QAction* sender) {
  const int tag = TagOf(sender);
  Model_->SizeIndex = tag % 10;
  SetModelSize(*Model_);
  // Tens digit 4 is Half Sphere and 5 is Half Cylinder, matching GroupOfKind.
  switch (tag / 10) {
    case 1: NewPrimProject(true, kKindNormal); break;
    case 2: NewPrimProject(true, kKindPlane); break;
    case 3: NewPrimProject(true, kKindPlane2); break;
    case 4: NewPrimProject(true, kKindHalfSphere); break;
    case 5: NewPrimProject(true, kKindHalfCylinder); break;
    default: break;
  }
  ResetTexture();
  TabControlChange();
  // Each new project is one undo entry, pushed after the texture and tab are reset.
  UndoPush(*Undo, *Model_, Kind_, HeightMap);
}

void TMainFrm::NewProjectUpdate(QAction* sender) {
  // Only the current group and size are checked. For example, Plane at size index 1 checks tag 21.
  sender->setChecked(GroupOfKind(Kind_) * 10 + Model_->SizeIndex == TagOf(sender));
}

void TMainFrm::NewProjectTypeUpdate(QAction* sender) { sender->setChecked(GroupOfKind(Kind_) == TagOf(sender)); }

void TMainFrm::NewPrimProject(bool resetHeights, PrimKind kind) {
  SculptModel& m = *Model_;
  // Kind none also resets the size to index 0 before generating.
  if (kind == kKindNone) {
    m.SizeIndex = 0;
    SetModelSize(m);
  }
  // Kind 0 generates a Normal project.
  if (const TemplateKind* k = KindDescription(kind == kKindNone ? kKindNormal : kind)) {
    // With no description for the kind, the model keeps its data, but the reference, mesh and
    // status are still refreshed.
    m.Stitch = k->Stitch;
    ClearSelectionFlags(m);
    PrimGenerate(*k, m, HeightBitmap.get(), resetHeights);
    // Kind_ comes from the description, so a request for kind none leaves Kind_ as Normal.
    Kind_ = k->Kind;
  }
  CopyReference(m);
  BuildPreviewMesh();
  SetStatus(2, kInitialData);
  ShowTypeAndSize();
}

void TMainFrm::ShowTypeAndSize() {
  // Kinds up to Half Sphere (5) index kKindCaptions; a larger value leaves panel 0 as it was.
  if (Kind_ <= kKindHalfSphere) SetStatus(0, kKindCaptions[Kind_]);
  // A size index outside 0..kSizeCount-1 leaves panel 1 unchanged.
  if (Model_->SizeIndex >= 0 && Model_->SizeIndex < kSizeCount) SetStatus(1, SizeIndexName(Model_->SizeIndex));
}

void TMainFrm::ResetTexture() {
  ResetTextureForKind();
  SetStatus(3, kTextureInitial);
  TextureIsBlank_ = true;
  RebuildTexture();
}

void TMainFrm::RebuildTexture() {
  try {
    MakeTextureForKind();
  } catch (...) {
    // A texture that cannot be built leaves the old one; the overlay and upload still follow.
  }
  RefreshTextureOverlay();
  // The upload waits for the idle step, so several rebuilds within one event share a single
  // upload.
  TextureDirty_ = true;
  idle_->RequestIdle();
}

void TMainFrm::ApplyReliefForKind() {
  if (const TemplateKind* k = KindDescription(Kind_)) PrimApplyRelief(*k, *Model_);
}

// The panel must be 0..3. StatusText, by contrast, returns an empty string outside that range.
void TMainFrm::SetStatus(int panel, const QString& text) { statusPanels_[panel]->setText(text); }

QString TMainFrm::StatusText(int panel) const {
  return panel >= 0 && panel < 4 ? statusPanels_[panel]->text() : QString();
}

// --- View, edit and help commands ---------------------------------------------------------------

void TMainFrm::ZoomXXExecute(QAction* sender) {
  // The tag is the zoom factor itself, 2..8. TabControlChange redraws the view with it.
  Settings.Zoom = TagOf(sender);
  TabControlChange();
}
void TMainFrm::ZoomXXUpdate(QAction* sender) { sender->setChecked(TagOf(sender) == Settings.Zoom); }

void TMainFrm::GridXXExecute(QAction* sender) {
  // Grid tags are 0, 1, 4 and 8.
  Settings.Grid = TagOf(sender);
  TabControlChange();
}
void TMainFrm::GridXXUpdate(QAction* sender) { sender->setChecked(TagOf(sender) == Settings.Grid); }

void TMainFrm::ViewLevelXXExecute(QAction* sender) {
  Settings.ViewLevel = TagOf(sender);
  // The level affects the preview mesh as well, so the mesh is rebuilt before the tab is
  // re-applied.
  BuildPreviewMesh();
  TabControlChange();
}
void TMainFrm::ViewLevelXXUpdate(QAction* sender) { sender->setChecked(TagOf(sender) == Settings.ViewLevel); }

void TMainFrm::EditUndoExecute(QAction*) {
  // UndoBack restores the model and HeightMap in place and returns the kind of the restored entry.
  Kind_ = UndoBack(*Undo, *Model_, HeightMap);
  AfterUndoStep();
}

void TMainFrm::EditRedoExecute(QAction*) {
  Kind_ = UndoForward(*Undo, *Model_, HeightMap);
  AfterUndoStep();
}

void TMainFrm::AfterUndoStep() {
  // The restored kind and size show at once; the dispatch follows the kind.
  ShowTypeAndSize();
  {
    // The sliders show the restored thicknesses; the relief came back with the entry.
    const QSignalBlocker block0(TrackBar0), block1(TrackBar1);
    // With signals blocked, TrackBar01Change does not run, so the restored state is not re-derived
    // from the slider positions.
    TrackBar0->setValue(ThicknessToPosition(Settings.ScThickness0));
    TrackBar1->setValue(ThicknessToPosition(Settings.ScThickness1));
  }
  // Repainted before TabControlChange redraws the edit view.
  PaintHeightBitmap(HeightBitmap.get());
  TabControlChange();
  CopyReference(*Model_);
  BuildPreviewMesh();
  // Undo and redo push nothing. The texture follows the restored kind through the idle upload.
  RebuildTexture();
}

// Before the ring wraps Undo stops at entry 0; after it, at the entry just after the newest.
void TMainFrm::EditUndoUpdate(QAction* sender) { sender->setEnabled(UndoPossible(*Undo)); }

// Redo is enabled only when the ring has an entry after the current one.
void TMainFrm::EditRedoUpdate(QAction* sender) { sender->setEnabled(RedoPossible(*Undo)); }

void TMainFrm::EditEQColumnUpdate(QAction* sender) {
  // Equal Columns and Equal Intervals share this rule: points are selected and the point tab is
  // shown.
  sender->setEnabled(Model_->SelCount > 0 && CurrentTab_ == 0);
}

void TMainFrm::EditRotateObjectUpdate(QAction* sender) {
  // Rotate Object is offered only for the two half shapes.
  sender->setEnabled(Kind_ == kKindHalfCylinder || Kind_ == kKindHalfSphere);
}

// The Update item appears only when the setup asks for manual texture updates.
void TMainFrm::ActTextureUpdateUpdate(QAction* sender) { sender->setVisible(Settings.ManualTextureUpdate); }

// Brush tags 0..2 match PaintMode directly.
void TMainFrm::DrawMenuUpdate(QAction* sender) { sender->setChecked(TagOf(sender) == PaintMode); }

void TMainFrm::FileSetupExecute(QAction*) { ExecuteSetup(*SetupDlg); }

// The About box is modal.
void TMainFrm::HelpAboutExecute(QAction*) { AboutDlg->exec(); }
