#include "editor/uMain.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "editor/uAboutDlg.h"
#include "editor/uDirectionsDlg.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluHalfCylinder.h"
#include "editor/uSculptedPeluHalfSphere.h"
#include "editor/uSculptedPeluNormal.h"
#include "editor/uSculptedPeluPlane.h"
#include "editor/uSculptedPeluPlane2.h"
#include "editor/uSetupDlg.h"
#include "iesrc/hyieutils_bitmap.h"
#include "platform/graphics/Graphics.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Idle.h"
#include "platform/rtl/Numbers.h"

const char* const kMainCaption = "PELU(Tarvel) -Sculpted Prim Relief Maker-";

const char* const kKindCaptions[6] = {"Type:none",  "Type:Normal",        "Type:Plane",
                                      "Type:Plane with border", "Type:Half Cylinder", "Type:Half Sphere"};

namespace {

const char* const kInitialData = "Sculped Prim:Initial Data";
const char* const kTextureInitial = "Texture:Initial";

// The New Project groups in menu order; the group number is the tag's tens digit.
struct ProjectGroup {
  const char* code;
  const char* category;
  const char* heading;  // the heading action
  const char* caption;
  const char* menuCaption;
  PrimKind kind;
  bool offered[kSizeCount];  // sizes with a menu item
};
const ProjectGroup kGroups[5] = {
    {"NM", "Project1Normal", "NewProjectNormal", "Normal", "&Normal", kKindNormal,
     {true, true, true, false, true, true, false}},
    {"P1", "Project2Plane1", "NewProjectPlane", "Plane", "&Plane", kKindPlane,
     {true, true, true, true, true, true, true}},
    {"P2", "Project3Plane2", "NewProjectPlane2", "Plane with border", "P&lane with border", kKindPlane2,
     {true, true, true, false, true, true, false}},
    {"HS", "Project4HalfSphere", "NewProjectHalfSphere", "Half Sphere", "&Half Sphere", kKindHalfSphere,
     {true, true, true, true, true, true, false}},
    {"HC", "Project5HalfCylinder", "NewProjectHalfCylinder", "Half Cylinder", "H&alf Cylinder",
     kKindHalfCylinder, {true, true, true, true, true, true, false}},
};
const char* const kSizeMenuCaptions[kSizeCount] = {"&32x32", "&64x16", "&128x8", "&256x4",
                                                   "16&x64", "&8x128", "&4x256"};

// The New Project group of a kind: Half Sphere is group 4 and Half Cylinder 5, the other way
// round from their kind numbers.
int GroupOfKind(PrimKind kind) {
  switch (kind) {
    case kKindNormal: return 1;
    case kKindPlane: return 2;
    case kKindPlane2: return 3;
    case kKindHalfSphere: return 4;
    case kKindHalfCylinder: return 5;
    default: return 0;
  }
}

int TagOf(const QAction* a) { return a->data().toInt(); }

}  // namespace

int ThicknessToPosition(double thickness) {
  return static_cast<int>(Round(static_cast<long double>(thickness) / 2 * 255));
}

double PositionToThickness(int position) { return static_cast<double>(position / 255.0L * 2); }

TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent), Model_(NewSculptModel()) {
  setObjectName("MainFrm");
  setWindowTitle(QString::fromUtf8(kMainCaption));
  OpenDialog1 = std::make_unique<TOpenDialog>();
  SaveDialog1 = std::make_unique<TSaveDialog>();
  idle_ = std::make_unique<TIdleDriver>([this] { ApplicationEvents1Idle(); });
  BuildComponents();
  BuildActions();
  BuildMenus();
  resize(969, 655);
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  FormCreate();
  // The dialogs follow the main window, in this order.
  AboutDlg = new TAboutDlg(this);
  SetupDlg = new TSetupDlg(this);
  DirectionsDlg = new TDirectionsDlg(this);
  UpdateActions();
}

TMainFrm::~TMainFrm() { FormDestroy(); }

// --- Components ---------------------------------------------------------------------------------

void TMainFrm::BuildComponents() {
  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(4);
  Splitter1->setChildrenCollapsible(false);
  setCentralWidget(Splitter1);

  Panel1 = new QWidget;
  Panel1->setObjectName("Panel1");
  auto* left = new QVBoxLayout(Panel1);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  ActionMainMenuBar1 = new QMenuBar;
  ActionMainMenuBar1->setObjectName("ActionMainMenuBar1");
  ActionMainMenuBar1->setNativeMenuBar(false);
  ActionMainMenuBar1->setFixedHeight(28);
  left->addWidget(ActionMainMenuBar1);
  GLStageViewer1 = new QWidget;
  GLStageViewer1->setObjectName("GLStageViewer1");
  GLStageViewer1->setAutoFillBackground(true);
  QPalette gray = GLStageViewer1->palette();
  gray.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  GLStageViewer1->setPalette(gray);
  GLStageViewer1->setFocusPolicy(Qt::StrongFocus);
  left->addWidget(GLStageViewer1, 1);
  Splitter1->addWidget(Panel1);

  Panel2 = new QWidget;
  Panel2->setObjectName("Panel2");
  auto* right = new QVBoxLayout(Panel2);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  ActionMainMenuBar2 = new QMenuBar;
  ActionMainMenuBar2->setObjectName("ActionMainMenuBar2");
  ActionMainMenuBar2->setNativeMenuBar(false);
  ActionMainMenuBar2->setFixedHeight(28);
  right->addWidget(ActionMainMenuBar2);

  TabControl = new QWidget;
  TabControl->setObjectName("TabControl");
  TabControl->installEventFilter(this);
  auto* tabs = new QVBoxLayout(TabControl);
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(0);
  TabBar = new QTabBar;
  TabBar->setObjectName("TabBar");
  TabBar->setExpanding(false);
  TabBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  tabs->addWidget(TabBar);
  auto* page = new QWidget;
  page->setObjectName("TabPage");
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);
  ScrollBox1 = new QScrollArea;
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setFixedHeight(516);
  ScrollBox1->setMinimumWidth(200);
  ScrollBox1->setFocusPolicy(Qt::StrongFocus);
  ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image = new QLabel;
  Image->setObjectName("Image");
  Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image->resize(512, 512);
  ScrollBox1->setWidget(Image);
  pageLayout->addWidget(ScrollBox1);

  // The two label/track-bar pairs of each tab lie on top of each other.
  auto* controls = new QWidget;
  controls->setObjectName("TabControls");
  // Takes what the tab strip and the 2-D view leave.
  controls->setMinimumHeight(0);
  pageLayout->addWidget(controls, 1);
  auto slider = [controls](const char* name, int lo, int hi, QRect geometry) {
    auto* s = new QSlider(Qt::Horizontal, controls);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setPageStep(4);
    s->setTickInterval(4);
    s->setTickPosition(QSlider::TicksBelow);
    s->setGeometry(geometry);
    return s;
  };
  auto label = [controls](const char* name, const char* text, QRect geometry) {
    auto* l = new QLabel(QString::fromUtf8(text), controls);
    l->setObjectName(name);
    l->setGeometry(geometry);
    return l;
  };
  Label0 = label("Label0", "Overall Thickness", QRect(8, 6, 110, 20));
  TrackBar0 = slider("TrackBar0", 0, 255, QRect(120, 2, 260, 28));
  Label1 = label("Label1", "Relief Height", QRect(8, 36, 110, 20));
  TrackBar1 = slider("TrackBar1", 0, 255, QRect(120, 32, 260, 28));
  auto speed = [controls](const char* name, int x) {
    auto* b = new QToolButton(controls);
    b->setObjectName(name);
    b->setGeometry(x, 2, 30, 30);
    b->setCheckable(true);
    b->setAutoRaise(true);
    return b;
  };
  SpeedButton0 = speed("SpeedButton0", 8);
  SpeedButton1 = speed("SpeedButton1", 40);
  SpeedButton2 = speed("SpeedButton2", 72);
  auto* group = new QButtonGroup(controls);  // group index 8
  group->setExclusive(true);
  group->addButton(SpeedButton0);
  group->addButton(SpeedButton1);
  group->addButton(SpeedButton2);
  Label2 = label("Label2", "Height 255", QRect(112, 6, 90, 20));
  TrackBar2 = slider("TrackBar2", 0, 255, QRect(200, 2, 260, 28));
  Label3 = label("Label3", "Width 30", QRect(112, 36, 90, 20));
  TrackBar3 = slider("TrackBar3", 1, 30, QRect(200, 32, 260, 28));
  tabs->addWidget(page, 1);
  right->addWidget(TabControl, 1);
  Splitter1->addWidget(Panel2);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({441, 969 - 441 - 4});

  StatusBar1 = new QStatusBar;
  StatusBar1->setObjectName("StatusBar1");
  const int widths[4] = {150, 50, 250, 50};
  for (int i = 0; i < 4; ++i) {
    statusPanels_[i] = new QLabel;
    statusPanels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
    statusPanels_[i]->setFixedWidth(widths[i]);
    statusPanels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar1->addWidget(statusPanels_[i]);
  }
  setStatusBar(StatusBar1);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");

  connect(TabBar, &QTabBar::currentChanged, this, [this] { RunGuarded([this] { TabControlChange(); }); });
  connect(TrackBar0, &QSlider::valueChanged, this, [this] { RunGuarded([this] { TrackBar01Change(); }); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { RunGuarded([this] { TrackBar01Change(); }); });
}

// --- Actions ------------------------------------------------------------------------------------

QAction* TMainFrm::AddAction(const QString& name, const QString& caption, const QString& category, int tag,
                             std::function<void(QAction*)> execute, std::function<void(QAction*)> update) {
  auto* a = new QAction(caption, this);
  a->setObjectName(name);
  a->setProperty("Caption", caption);
  a->setProperty("Category", category);
  a->setData(tag);
  const size_t index = actions_.size();
  actions_.push_back({a, std::move(execute), std::move(update)});
  actionIndex_[name] = index;
  connect(a, &QAction::triggered, this, [this, index] { RunAction(index); });
  return a;
}

QAction* TMainFrm::AddHeading(QMenu* menu, const QString& name, const QString& caption, int tag,
                              std::function<void(QAction*)> update) {
  QAction* a = menu->menuAction();
  a->setObjectName(name);
  a->setProperty("Caption", caption);
  a->setData(tag);
  const size_t index = actions_.size();
  actions_.push_back({a, [this](QAction* s) { DummyExecute(s); }, std::move(update)});
  actionIndex_[name] = index;
  return a;
}

void TMainFrm::BuildActions() {
  auto none = [](QAction*) {};
  auto bind = [this](void (TMainFrm::*handler)(QAction*)) {
    return [this, handler](QAction* sender) { (this->*handler)(sender); };
  };

  // New Project sizes: PJ + group code + size name, tag = group * 10 + size index.
  for (int g = 0; g < 5; ++g) {
    for (int s = 0; s < kSizeCount; ++s) {
      QAction* a = AddAction(QString("PJ%1%2").arg(kGroups[g].code, SizeIndexName(s)), SizeIndexName(s),
                             kGroups[g].category, (g + 1) * 10 + s, bind(&TMainFrm::NewProjectExecute),
                             bind(&TMainFrm::NewProjectUpdate));
      a->setCheckable(true);
      a->setProperty("GroupIndex", 3);
    }
  }

  // Setting choices.
  for (int z = 2; z <= 8; ++z) {
    QAction* a = AddAction(QString("Zoom0%1").arg(z), QString("x%1").arg(z), "View", z,
                           bind(&TMainFrm::ZoomXXExecute), bind(&TMainFrm::ZoomXXUpdate));
    a->setCheckable(true);
    a->setProperty("GroupIndex", 1);
  }
  const std::pair<int, const char*> grids[] = {{0, "None"}, {1, "1"}, {4, "4"}, {8, "8"}};
  for (auto [tag, caption] : grids) {
    QAction* a = AddAction(QString("Grid0%1").arg(tag), caption, "View", tag, bind(&TMainFrm::GridXXExecute),
                           bind(&TMainFrm::GridXXUpdate));
    a->setCheckable(true);
    a->setProperty("GroupIndex", 2);
  }
  const std::pair<int, const char*> levels[] = {{1, "Near"}, {2, "Middle"}, {4, "Far"}};
  for (auto [tag, caption] : levels) {
    QAction* a = AddAction(QString("ViewLevel0%1").arg(tag), caption, "View", tag,
                           bind(&TMainFrm::ViewLevelXXExecute), bind(&TMainFrm::ViewLevelXXUpdate));
    a->setCheckable(true);
    a->setProperty("GroupIndex", 4);
  }

  // Brushes.
  const char* brushes[3] = {"Absolute Height", "Relative Height", "Gaussian Blur"};
  const char* brushNames[3] = {"AbsoluteHeight", "RelativeHeight", "GaussianBlur"};
  for (int i = 0; i < 3; ++i) {
    QAction* a = AddAction(QString("Draw%1").arg(brushNames[i]), brushes[i], "Draw", i, none,
                           bind(&TMainFrm::DrawMenuUpdate));
    a->setCheckable(true);
  }
  for (int i = 0; i < 3; ++i) {
    QAction* a = AddAction(QString("DrawSB%1").arg(brushNames[i]), QString(), "DrawSB", i, none);
    a->setToolTip(brushes[i]);
    a->setCheckable(true);
  }
  AddAction("DrawColorPicker", "Color Picker", "Draw", 0, none);

  // Commands.
  AddAction("TextureInitializing", "Reset", "Texture", 0, none);
  AddAction("ActTextureUpdate", "Update", "Texture", 0, none, bind(&TMainFrm::ActTextureUpdateUpdate));
  AddAction("TextureLoad", "Load...", "Texture", 0, none);
  AddAction("TextureSave", "Save...", "Texture", 0, none);
  AddAction("FileResetPoints", "Reset Points", "File", 0, none);
  AddAction("FileBaseLoad", "Load Base Picture...", "File", 0, none);
  AddAction("FileSTLoad", "Load Sculpted Prim...", "File", 0, none);
  AddAction("FileSTSave", "Save Sculpted Prim...", "File", 0, none);
  AddAction("FileSetup", "Setup...", "File", 0, bind(&TMainFrm::FileSetupExecute));
  AddAction("FileExit", "Exit", "File", 0, [this](QAction*) { close(); });
  AddAction("EditUndo", "Undo", "Edit", 0, none, bind(&TMainFrm::EditUndoUpdate))->setShortcut(QKeySequence("Ctrl+Z"));
  AddAction("EditRedo", "Redo", "Edit", 0, none, bind(&TMainFrm::EditRedoUpdate))->setShortcut(QKeySequence("Ctrl+Y"));
  AddAction("EditEQColumn", "Equal Columns", "Edit", 0, none, bind(&TMainFrm::EditEQColumnUpdate))
      ->setShortcut(QKeySequence("Ctrl+D"));
  AddAction("EditEqual", "Equal Intervals", "Edit", 0, none, bind(&TMainFrm::EditEQColumnUpdate));
  AddAction("EditFlipHeightData", "Flip Height Data", "Edit", 0, none)->setShortcut(QKeySequence("Ctrl+F"));
  AddAction("EditRotateObject", "Rotate Object", "Edit", 0, none, bind(&TMainFrm::EditRotateObjectUpdate));
  AddAction("ViewOpenHeightData", "Load Height Data...", "View", 0, none, none);
  AddAction("ViewSaveHeightData", "Save Height Data...", "View", 0, none, none);
  AddAction("HelpAbout", "About...", "Help", 0, bind(&TMainFrm::HelpAboutExecute));
  // Keys work wherever the focus is in the window, not only through the menus.
  for (const char* name : {"EditUndo", "EditRedo", "EditEQColumn", "EditFlipHeightData"}) {
    QAction* a = Action(name);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
}

QMenu* TMainFrm::AddMenu(QWidget* parent, const QString& title) {
  QMenu* menu = nullptr;
  if (auto* bar = qobject_cast<QMenuBar*>(parent))
    menu = bar->addMenu(title);
  else
    menu = qobject_cast<QMenu*>(parent)->addMenu(title);
  connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  return menu;
}

void TMainFrm::BuildMenus() {
  auto item = [this](QMenu* menu, const char* name, const char* caption) {
    QAction* a = Action(name);
    a->setText(caption);
    menu->addAction(a);
  };

  QMenu* texture = AddMenu(ActionMainMenuBar1, "&Texture");
  AddHeading(texture, "MenuTexture", "Texture", 0);
  item(texture, "TextureInitializing", "Reset(&R)");
  item(texture, "ActTextureUpdate", "&Update");
  item(texture, "TextureLoad", "&Load...");
  item(texture, "TextureSave", "&Save...");

  QMenu* file = AddMenu(ActionMainMenuBar2, "&File");
  AddHeading(file, "MenuFile", "File", 0);
  QMenu* project = AddMenu(file, "&New Project");
  AddHeading(project, "FileSTInit", "New Project", 0);
  for (int g = 0; g < 5; ++g) {
    QMenu* kind = AddMenu(project, kGroups[g].menuCaption);
    QAction* heading = AddHeading(kind, kGroups[g].heading, kGroups[g].caption, g + 1,
                                  [this](QAction* s) { NewProjectTypeUpdate(s); });
    heading->setCheckable(true);
    for (int s = 0; s < kSizeCount; ++s) {
      if (!kGroups[g].offered[s]) continue;
      item(kind, QString("PJ%1%2").arg(kGroups[g].code, SizeIndexName(s)).toUtf8().constData(), kSizeMenuCaptions[s]);
    }
  }
  item(file, "FileResetPoints", "&Reset Points");
  item(file, "FileBaseLoad", "&Load Base Picture...");
  file->addSeparator();
  item(file, "FileSTLoad", "L&oad Sculpted Prim...");
  item(file, "FileSTSave", "&Save Sculpted Prim...");
  file->addSeparator();
  item(file, "FileSetup", "S&etup...");
  file->addSeparator();
  item(file, "FileExit", "E&xit");

  QMenu* edit = AddMenu(ActionMainMenuBar2, "&Edit");
  AddHeading(edit, "MenuEdit", "Edit", 0);
  item(edit, "EditUndo", "&Undo");
  item(edit, "EditRedo", "&Redo");
  edit->addSeparator();
  item(edit, "EditEQColumn", "E&qual Columns");
  item(edit, "EditEqual", "Equal Intervals(&E)");
  item(edit, "EditFlipHeightData", "&Flip Height Data");
  item(edit, "EditRotateObject", "R&otate Object");

  QMenu* view = AddMenu(ActionMainMenuBar2, "&View");
  AddHeading(view, "MenuView", "View", 0);
  QMenu* zoom = AddMenu(view, "&Zoom");
  AddHeading(zoom, "ViewZoom", "Zoom", 0);
  const char* zooms[7] = {"&x2", "x&3", "x&4", "x&5", "x&6", "x&7", "x&8"};
  for (int z = 2; z <= 8; ++z) item(zoom, QString("Zoom0%1").arg(z).toUtf8().constData(), zooms[z - 2]);
  QMenu* grid = AddMenu(view, "&Grid");
  AddHeading(grid, "ViewGrid", "Grid", 0);
  item(grid, "Grid00", "&None");
  item(grid, "Grid01", "&1");
  item(grid, "Grid04", "&4");
  item(grid, "Grid08", "&8");
  QMenu* level = AddMenu(view, "&Level of Detail");
  AddHeading(level, "ViewLevel", "Level of Detail", 0);
  item(level, "ViewLevel01", "&Near");
  item(level, "ViewLevel02", "&Middle");
  item(level, "ViewLevel04", "&Far");
  view->addSeparator();
  item(view, "ViewOpenHeightData", "L&oad Height Data...");
  item(view, "ViewSaveHeightData", "&Save Height Data...");

  QMenu* help = AddMenu(ActionMainMenuBar2, "&Help");
  AddHeading(help, "MenuHelp", "Help", 0);
  item(help, "HelpAbout", "&About...");

  PopupMenu1->addAction(Action("EditEQColumn"));
  PopupMenu1->addAction(Action("EditFlipHeightData"));
  for (const char* name : {"DrawAbsoluteHeight", "DrawRelativeHeight", "DrawGaussianBlur", "DrawColorPicker"})
    PopupMenu2->addAction(Action(name));
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  connect(PopupMenu2, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

  SpeedButton0->setDefaultAction(Action("DrawSBAbsoluteHeight"));
  SpeedButton1->setDefaultAction(Action("DrawSBRelativeHeight"));
  SpeedButton2->setDefaultAction(Action("DrawSBGaussianBlur"));
}

QAction* TMainFrm::Action(const QString& name) const {
  auto it = actionIndex_.find(name);
  return it == actionIndex_.end() ? nullptr : actions_[it->second].action;
}

std::vector<QAction*> TMainFrm::Actions() const {
  std::vector<QAction*> all;
  for (const ActionEntry& e : actions_) all.push_back(e.action);
  return all;
}

void TMainFrm::UpdateAction(const ActionEntry& entry) {
  if (entry.update) entry.update(entry.action);
}

void TMainFrm::UpdateActions() {
  if (updating_) return;
  updating_ = true;
  for (const ActionEntry& e : actions_) RunGuarded([&] { UpdateAction(e); });
  updating_ = false;
}

void TMainFrm::RunAction(size_t index) {
  const ActionEntry& e = actions_[index];
  // A stale enabled state must not run a command: ask the action's own rule again first.
  RunGuarded([&] { UpdateAction(e); });
  if (e.action->isEnabled() && e.action->isVisible() && e.execute) RunGuarded([&] { e.execute(e.action); });
  UpdateActions();
}

// --- Lifecycle ----------------------------------------------------------------------------------

void TMainFrm::FormCreate() {
  TextureDirty_ = false;
  HeightBitmap = std::make_unique<TBitmap>(256, 256, pf24bit);
  BasePicture = std::make_unique<TIEBitmap>(1024, 1024, ie24RGB);
  CurrentTab_ = -1;
  MouseMode = 0;
  FirstShow_ = true;
  LoadSettings();
  ViewZoom_ = Settings.Zoom;
  TabCaptions = QStringList{"ZUNTA", "PELU"};
  {
    const QSignalBlocker block(TabBar);
    for (const QString& caption : TabCaptions) TabBar->addTab(caption);
  }
  // The strip was laid out empty; its height follows its tabs.
  TabBar->updateGeometry();
  if (Settings.ViewLevel != 1 && Settings.ViewLevel != 2 && Settings.ViewLevel != 4) Settings.ViewLevel = 1;
  Model_->SizeIndex = 0;
  SetModelSize(*Model_);
  NewPrimProject(true, kKindNormal);
  ResetTexture();
  ClearSelection(*Model_);
  TrackBar0->setValue(ThicknessToPosition(Settings.ScThickness0));
  TrackBar1->setValue(ThicknessToPosition(Settings.ScThickness1));
  TabControlChange();
  if (Settings.MaximizedWindow) setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainFrm::FormShow() {
  if (!FirstShow_) return;
  FirstShow_ = false;
  // After the window is on screen, as the modal box belongs over it.
  if (Settings.ShowDirectionsDlg)
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { DirectionsDlg->exec(); }); });
}

void TMainFrm::FormClose() { FirstShow_ = false; }

void TMainFrm::FormDestroy() {
  HeightBitmap.reset();
  BasePicture.reset();
  if (!SaveSettings(isMaximized())) qWarning("settings could not be saved");
}

void TMainFrm::ApplicationEvents1Idle() {
  if (TextureDirty_) {
    // The preview's texture upload goes here once the 3-D view exists.
    TextureDirty_ = false;
  }
}

void TMainFrm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  RunGuarded([this] { FormShow(); });
}

void TMainFrm::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TabControl && event->type() == QEvent::Resize) RunGuarded([this] { TabControlResize(); });
  return QMainWindow::eventFilter(watched, event);
}

// --- Tabs and sliders ---------------------------------------------------------------------------

void TMainFrm::TabControlChange() {
  if (TabBar->count() >= 1) {
    CurrentTab_ = TabCaptions.indexOf(TabBar->tabText(TabBar->currentIndex()));
    RedrawEditView();
  }
  const bool points = CurrentTab_ == 0, painting = CurrentTab_ == 1;
  for (QWidget* w : {static_cast<QWidget*>(Label0), static_cast<QWidget*>(Label1),
                     static_cast<QWidget*>(TrackBar0), static_cast<QWidget*>(TrackBar1)})
    w->setVisible(points);
  for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3), static_cast<QWidget*>(TrackBar2),
                     static_cast<QWidget*>(TrackBar3), static_cast<QWidget*>(SpeedButton0),
                     static_cast<QWidget*>(SpeedButton1), static_cast<QWidget*>(SpeedButton2)})
    w->setVisible(painting);
  ScrollBox1->horizontalScrollBar()->setValue(0);
  ScrollBox1->verticalScrollBar()->setValue(0);
  Image->move(0, 0);
  if (isVisible()) ScrollBox1->setFocus();
  UpdateActions();
}

void TMainFrm::TabControlResize() {
  if (!FirstShow_) TabControlChange();
}

void TMainFrm::SE1Exit() {
  if (isVisible()) ScrollBox1->setFocus();
}

void TMainFrm::TrackBar01Change() {
  if (!FirstShow_) {
    Settings.ScThickness0 = PositionToThickness(TrackBar0->value());
    Settings.ScThickness1 = PositionToThickness(TrackBar1->value());
    GLStageViewer1->setFocus();
  }
  if (Settings.ScThickness0 > Settings.ScThickness1) {
    Settings.ScThickness1 = Settings.ScThickness0;
    TrackBar1->setValue(TrackBar0->value());
  }
  ApplyReliefForKind();
  CopyReference(*Model_);
}

// --- New project --------------------------------------------------------------------------------

void TMainFrm::DummyExecute(QAction*) {}

void TMainFrm::NewProjectExecute(QAction* sender) {
  const int tag = TagOf(sender);
  Model_->SizeIndex = tag % 10;
  SetModelSize(*Model_);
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
}

void TMainFrm::NewProjectUpdate(QAction* sender) {
  sender->setChecked(GroupOfKind(Kind_) * 10 + Model_->SizeIndex == TagOf(sender));
}

void TMainFrm::NewProjectTypeUpdate(QAction* sender) { sender->setChecked(GroupOfKind(Kind_) == TagOf(sender)); }

void TMainFrm::NewPrimProject(bool resetHeights, PrimKind kind) {
  SculptModel& m = *Model_;
  if (kind == kKindNone) {
    m.SizeIndex = 0;
    SetModelSize(m);
  }
  if (kind <= kKindHalfSphere) {
    static constexpr uint8_t kStitchOfKind[6] = {kStitchSphere, kStitchSphere, kStitchPlane,
                                                 kStitchPlane,  kStitchCylinder, kStitchSphere};
    m.Stitch = kStitchOfKind[kind];
    ClearSelectionFlags(m);
    TBitmap* heights = HeightBitmap.get();
    switch (kind) {
      case kKindNone:
      case kKindNormal: uSculptedPeluNormal::PrimGenerate(m, heights, resetHeights); break;
      case kKindPlane: uSculptedPeluPlane::PrimGenerate(m, heights, resetHeights); break;
      case kKindPlane2: uSculptedPeluPlane2::PrimGenerate(m, heights, resetHeights); break;
      case kKindHalfCylinder: uSculptedPeluHalfCylinder::PrimGenerate(m, heights, resetHeights); break;
      case kKindHalfSphere: uSculptedPeluHalfSphere::PrimGenerate(m, heights, resetHeights); break;
      default: break;
    }
    Kind_ = kind == kKindNone ? kKindNormal : kind;
  }
  CopyReference(m);
  SetStatus(2, kInitialData);
  ShowTypeAndSize();
}

void TMainFrm::ShowTypeAndSize() {
  if (Kind_ <= kKindHalfSphere) SetStatus(0, kKindCaptions[Kind_]);
  if (Model_->SizeIndex >= 0 && Model_->SizeIndex < kSizeCount) SetStatus(1, SizeIndexName(Model_->SizeIndex));
}

void TMainFrm::ResetTexture() {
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
  TextureDirty_ = true;
  idle_->RequestIdle();
}

void TMainFrm::RedrawEditView() {}

void TMainFrm::MakeTextureForKind() {}

void TMainFrm::ApplyReliefForKind() {
  SculptModel& m = *Model_;
  switch (Kind_) {
    case kKindNormal: uSculptedPeluNormal::PrimApplyRelief(m); break;
    case kKindPlane: uSculptedPeluPlane::PrimApplyRelief(m); break;
    case kKindPlane2: uSculptedPeluPlane2::PrimApplyRelief(m); break;
    case kKindHalfCylinder: uSculptedPeluHalfCylinder::PrimApplyRelief(m); break;
    case kKindHalfSphere: uSculptedPeluHalfSphere::PrimApplyRelief(m); break;
    default: break;
  }
}

void TMainFrm::SetStatus(int panel, const QString& text) { statusPanels_[panel]->setText(text); }

QString TMainFrm::StatusText(int panel) const {
  return panel >= 0 && panel < 4 ? statusPanels_[panel]->text() : QString();
}

// --- View, edit and help commands ---------------------------------------------------------------

void TMainFrm::ZoomXXExecute(QAction* sender) {
  Settings.Zoom = TagOf(sender);
  TabControlChange();
}
void TMainFrm::ZoomXXUpdate(QAction* sender) { sender->setChecked(TagOf(sender) == Settings.Zoom); }

void TMainFrm::GridXXExecute(QAction* sender) {
  Settings.Grid = TagOf(sender);
  TabControlChange();
}
void TMainFrm::GridXXUpdate(QAction* sender) { sender->setChecked(TagOf(sender) == Settings.Grid); }

void TMainFrm::ViewLevelXXExecute(QAction* sender) {
  Settings.ViewLevel = TagOf(sender);
  TabControlChange();
}
void TMainFrm::ViewLevelXXUpdate(QAction* sender) { sender->setChecked(TagOf(sender) == Settings.ViewLevel); }

// Nothing to undo or redo until edits are recorded.
void TMainFrm::EditUndoUpdate(QAction* sender) { sender->setEnabled(false); }
void TMainFrm::EditRedoUpdate(QAction* sender) { sender->setEnabled(false); }

void TMainFrm::EditEQColumnUpdate(QAction* sender) {
  sender->setEnabled(Model_->SelCount > 0 && CurrentTab_ == 0);
}

void TMainFrm::EditRotateObjectUpdate(QAction* sender) {
  sender->setEnabled(Kind_ == kKindHalfCylinder || Kind_ == kKindHalfSphere);
}

void TMainFrm::ActTextureUpdateUpdate(QAction* sender) { sender->setVisible(Settings.ManualTextureUpdate); }

void TMainFrm::DrawMenuUpdate(QAction* sender) { sender->setChecked(TagOf(sender) == PaintMode); }

void TMainFrm::FileSetupExecute(QAction*) { ExecuteSetup(*SetupDlg); }

void TMainFrm::HelpAboutExecute(QAction*) { AboutDlg->exec(); }
