// The main window's design: its panes and controls, the action table and the two menu bars.
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "editor/uMain.h"
#include "platform/gui/Dialogs.h"

namespace {

// The New Project groups in menu order; the group number is the tag's tens digit.
struct ProjectGroup {
  // The code goes into each size action's name: "PJ" + code + size name.
  const char* code;
  // Every size action of the group gets this category.
  const char* category;
  const char* heading;  // the heading action
  // The heading caption, without a mnemonic.
  const char* caption;
  // The submenu title, with & marking its mnemonic.
  const char* menuCaption;
  // Every size gets an action, but only sizes marked true get a menu item.
  bool offered[kSizeCount];  // sizes with a menu item
};
// Group g has tag g+1: Normal 1, Plane 2, Plane with border 3, Half Sphere 4, Half Cylinder 5,
// matching GroupOfKind and NewProjectExecute's tens digit. Only Plane offers all seven sizes; for
// example, Normal has no item at size indices 3 and 6.
const ProjectGroup kGroups[5] = {
    {"NM", "Project1Normal", "NewProjectNormal", "Normal", "&Normal",
     {true, true, true, false, true, true, false}},
    {"P1", "Project2Plane1", "NewProjectPlane", "Plane", "&Plane",
     {true, true, true, true, true, true, true}},
    {"P2", "Project3Plane2", "NewProjectPlane2", "Plane with border", "P&lane with border",
     {true, true, true, false, true, true, false}},
    {"HS", "Project4HalfSphere", "NewProjectHalfSphere", "Half Sphere", "&Half Sphere",
     {true, true, true, true, true, true, false}},
    {"HC", "Project5HalfCylinder", "NewProjectHalfCylinder", "Half Cylinder", "H&alf Cylinder",
     {true, true, true, true, true, true, false}},
};
// Indexed by size index, matching SizeIndexName's order. The & picks each item's mnemonic.
const char* const kSizeMenuCaptions[kSizeCount] = {"&32x32", "&64x16", "&128x8", "&256x4",
                                                   "16&x64", "&8x128", "&4x256"};

}  // namespace

// --- Components ---------------------------------------------------------------------------------

void TMainFrm::BuildComponents() {
  // The 3-D pane goes left and the 2-D pane right. Neither pane can be collapsed to nothing.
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
  // Not native, so each pane keeps its own menu bar inside the window even on platforms with a
  // global menu bar.
  ActionMainMenuBar1->setNativeMenuBar(false);
  ActionMainMenuBar1->setFixedHeight(28);
  left->addWidget(ActionMainMenuBar1);
  GLStageViewer1 = new TGLStageViewer;
  GLStageViewer1->setObjectName("GLStageViewer1");
  // Stretch 1 lets the viewer take all the height under the menu bar.
  left->addWidget(GLStageViewer1, 1);
  // The scene is built right after the viewer exists, which BuildPreviewScene needs.
  BuildPreviewScene();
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
  // Lets eventFilter see the container's resizes and re-apply the tab.
  TabControl->installEventFilter(this);
  auto* tabs = new QVBoxLayout(TabControl);
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(0);
  TabBar = new QTabBar;
  TabBar->setObjectName("TabBar");
  // Tabs keep their natural width, and the strip keeps a fixed height above the page.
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
  // StrongFocus lets the box hold the focus that TabControlChange and SE1Exit give it.
  ScrollBox1->setFocusPolicy(Qt::StrongFocus);
  ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image = new QLabel;
  Image->setObjectName("Image");
  Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Starts at 512x512, the same size as the ImagePicture the constructor creates.
  Image->resize(512, 512);
  ScrollBox1->setWidget(Image);
  // Image's mouse events go through the window's eventFilter to ImageMouseEvent.
  Image->installEventFilter(this);
  pageLayout->addWidget(ScrollBox1);

  // The two label/track-bar pairs of each tab lie on top of each other.
  auto* controls = new QWidget;
  // The controls use absolute geometry with no layout, which is how both tabs' sets can share the
  // same rows.
  controls->setObjectName("TabControls");
  // Takes what the tab strip and the 2-D view leave.
  controls->setMinimumHeight(0);
  // Stretch 1 gives the controls whatever height the fixed-height scroll box leaves.
  pageLayout->addWidget(controls, 1);
  // Every slider gets a page step and a tick every 4 units, with ticks drawn below.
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
  // Labels are children of controls, placed by absolute rectangles.
  auto label = [controls](const char* name, const char* text, QRect geometry) {
    auto* l = new QLabel(QString::fromUtf8(text), controls);
    l->setObjectName(name);
    l->setGeometry(geometry);
    return l;
  };
  // A screen reader names each slider by its label.
  auto pair = [](QLabel* l, QSlider* s, const char* name) {
    // A buddy ties the label to its slider, so focus and accessibility move from one to the other.
    l->setBuddy(s);
    s->setAccessibleName(QString::fromUtf8(name));
  };
  // The thickness pair takes rows y 2 and 32 from x 8. The brush labels and sliders reuse those
  // rows further right, so TabControlChange must hide one set.
  Label0 = label("Label0", "Overall Thickness", QRect(8, 6, 110, 20));
  TrackBar0 = slider("TrackBar0", 0, 255, QRect(120, 2, 260, 28));
  pair(Label0, TrackBar0, "Overall Thickness");
  Label1 = label("Label1", "Relief Height", QRect(8, 36, 110, 20));
  TrackBar1 = slider("TrackBar1", 0, 255, QRect(120, 32, 260, 28));
  pair(Label1, TrackBar1, "Relief Height");
  // Raised and with its action's picture: all three show, pressed or not, and differ at a glance.
  auto speed = [controls](const char* name, int x, const char* hint) {
    // The buttons sit on row y 2 at x 8, 40 and 72, left of Label2 at x 112.
    auto* b = new QToolButton(controls);
    b->setObjectName(name);
    b->setGeometry(x, 2, 30, 30);
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIconSize(QSize(kBrushGlyphSize, kBrushGlyphSize));
    b->setAccessibleName(QString::fromUtf8(hint));
    return b;
  };
  SpeedButton0 = speed("SpeedButton0", 8, "Absolute Height");
  SpeedButton1 = speed("SpeedButton1", 40, "Relative Height");
  SpeedButton2 = speed("SpeedButton2", 72, "Gaussian Blur");
  auto* group = new QButtonGroup(controls);  // group index 8
  // UpdateBrushControls keeps exactly one pressed, through the buttons' actions. An exclusive group
  // would release a button behind its checked action's back, and the button then fires the action.
  group->setExclusive(false);
  // The group only collects the three buttons; with exclusivity off, it never changes their states
  // itself.
  group->addButton(SpeedButton0);
  group->addButton(SpeedButton1);
  group->addButton(SpeedButton2);
  // The caption shows the top of the range, 255; the slider below runs 0..255.
  Label2 = label("Label2", "Height 255", QRect(112, 6, 90, 20));
  TrackBar2 = slider("TrackBar2", 0, 255, QRect(200, 2, 260, 28));
  pair(Label2, TrackBar2, "Height");
  Label3 = label("Label3", "Width 30", QRect(112, 36, 90, 20));
  // The brush width runs 1..30, so a width of 0 cannot be chosen.
  TrackBar3 = slider("TrackBar3", 1, 30, QRect(200, 32, 260, 28));
  pair(Label3, TrackBar3, "Width");
  tabs->addWidget(page, 1);
  right->addWidget(TabControl, 1);
  Splitter1->addWidget(Panel2);
  // Only the 2-D pane grows on a resize. The starting split gives 441 pixels left and 969-441-4 =
  // 524 right of the 4-pixel handle.
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({441, 969 - 441 - 4});

  StatusBar1 = new QStatusBar;
  StatusBar1->setObjectName("StatusBar1");
  // The panels hold the kind caption, the size name, the project status and the texture status, in
  // that order.
  const int widths[4] = {150, 50, 250, 50};
  for (int i = 0; i < 4; ++i) {
    statusPanels_[i] = new QLabel;
    statusPanels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
    statusPanels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The last panel runs on to the bar's right end, as status bars do, so that "Texture:" and a
    // file name are not cut after 50 pixels.
    if (i < 3) {
      // The first three panels have fixed widths, so longer texts are cut.
      statusPanels_[i]->setFixedWidth(widths[i]);
      StatusBar1->addWidget(statusPanels_[i]);
    } else {
      statusPanels_[i]->setMinimumWidth(widths[i]);
      StatusBar1->addWidget(statusPanels_[i], 1);
    }
  }
  setStatusBar(StatusBar1);

  // Both popup menus start empty; BuildMenus fills them.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");

  // Every tab and slider signal runs its handler inside RunGuarded.
  connect(TabBar, &QTabBar::currentChanged, this, [this] { RunGuarded([this] { TabControlChange(); }); });
  connect(TrackBar0, &QSlider::valueChanged, this, [this] { RunGuarded([this] { TrackBar01Change(); }); });
  // TrackBar0 and TrackBar1 share one handler, which reads both positions each time.
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { RunGuarded([this] { TrackBar01Change(); }); });
  connect(TrackBar2, &QSlider::valueChanged, this, [this] { RunGuarded([this] { TrackBar2Change(); }); });
  connect(TrackBar3, &QSlider::valueChanged, this, [this] { RunGuarded([this] { TrackBar3Change(); }); });
}

// --- Actions ------------------------------------------------------------------------------------

QAction* TMainFrm::AddAction(const QString& name, const QString& caption, const QString& category, int tag,
                             std::function<void(QAction*)> execute, std::function<void(QAction*)> update) {
  // The window owns the action, so it lives as long as the window.
  auto* a = new QAction(caption, this);
  a->setObjectName(name);
  // Caption and Category are kept as properties. BuildMenus later changes the text but not these.
  a->setProperty("Caption", caption);
  a->setProperty("Category", category);
  a->setData(tag);
  // The index is taken before the push, so it names the new entry. A duplicate name would remap to
  // the newer entry while both stay in actions_.
  const size_t index = actions_.size();
  actions_.push_back({a, std::move(execute), std::move(update)});
  actionIndex_[name] = index;
  // Qt's trigger goes through RunAction by index, so the execute handler is never called without
  // its enable check.
  connect(a, &QAction::triggered, this, [this, index] { RunAction(index); });
  return a;
}

QAction* TMainFrm::AddHeading(QMenu* menu, const QString& name, const QString& caption, int tag,
                              std::function<void(QAction*)> update) {
  // A heading is the submenu's own action, so it gets no triggered connection. It takes part in
  // update passes only, for example to check the current kind's submenu.
  QAction* a = menu->menuAction();
  a->setObjectName(name);
  a->setProperty("Caption", caption);
  a->setData(tag);
  const size_t index = actions_.size();
  // A heading's execute is DummyExecute, so RunAction never does anything for it.
  actions_.push_back({a, [this](QAction* s) { DummyExecute(s); }, std::move(update)});
  actionIndex_[name] = index;
  return a;
}

void TMainFrm::BuildActions() {
  // A no-op update handler. It behaves like passing none.
  auto none = [](QAction*) {};
  // Turns a member handler into the std::function AddAction stores, bound to this window.
  auto bind = [this](void (TMainFrm::*handler)(QAction*)) {
    return [this, handler](QAction* sender) { (this->*handler)(sender); };
  };

  // New Project sizes: PJ + group code + size name, tag = group * 10 + size index.
  for (int g = 0; g < 5; ++g) {
    for (int s = 0; s < kSizeCount; ++s) {
      // All 5 × kSizeCount sizes get an action, even those with no menu item. For example, Plane
      // at index 3 gets tag 23.
      QAction* a = AddAction(QString("PJ%1%2").arg(kGroups[g].code, SizeIndexName(s)), SizeIndexName(s),
                             kGroups[g].category, (g + 1) * 10 + s, bind(&TMainFrm::NewProjectExecute),
                             bind(&TMainFrm::NewProjectUpdate));
      a->setCheckable(true);
      // GroupIndex is only a stored property; nothing here makes these exclusive. The update
      // handlers keep one checked.
      a->setProperty("GroupIndex", 3);
    }
  }

  // Setting choices.
  for (int z = 2; z <= 8; ++z) {
    // Zoom tags 2..8, named Zoom02..Zoom08, which BuildMenus looks up by name.
    QAction* a = AddAction(QString("Zoom0%1").arg(z), QString("x%1").arg(z), "View", z,
                           bind(&TMainFrm::ZoomXXExecute), bind(&TMainFrm::ZoomXXUpdate));
    a->setCheckable(true);
    a->setProperty("GroupIndex", 1);
  }
  // Tag 0 turns the grid off. The names come out as Grid00, Grid01, Grid04 and Grid08.
  const std::pair<int, const char*> grids[] = {{0, "None"}, {1, "1"}, {4, "4"}, {8, "8"}};
  for (auto [tag, caption] : grids) {
    QAction* a = AddAction(QString("Grid0%1").arg(tag), caption, "View", tag, bind(&TMainFrm::GridXXExecute),
                           bind(&TMainFrm::GridXXUpdate));
    a->setCheckable(true);
    a->setProperty("GroupIndex", 2);
  }
  // Tags 1, 2 and 4 are the only view levels FormCreate accepts.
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
  // The menu and popup brush actions, checked through DrawMenuUpdate against PaintMode.
  for (int i = 0; i < 3; ++i) {
    QAction* a = AddAction(QString("Draw%1").arg(brushNames[i]), brushes[i], "Draw", i,
                           bind(&TMainFrm::DrawMenuExecute), bind(&TMainFrm::DrawMenuUpdate));
    a->setCheckable(true);
  }
  // The speed-button twins have no update handler. UpdateBrushControls keeps their checked state.
  for (int i = 0; i < 3; ++i) {
    QAction* a =
        AddAction(QString("DrawSB%1").arg(brushNames[i]), QString(), "DrawSB", i, bind(&TMainFrm::DrawMenuExecute));
    a->setToolTip(brushes[i]);
    // Its button shows the picture; the action has no caption.
    a->setIcon(BrushGlyph(i));
    a->setCheckable(true);
  }
  // The color picker is a plain command, not one of the checkable brushes.
  AddAction("DrawColorPicker", "Color Picker", "Draw", 0, bind(&TMainFrm::DrawColorPickerExecute));

  // Commands.
  AddAction("TextureInitializing", "Reset", "Texture", 0, bind(&TMainFrm::TextureInitializingExecute));
  // Its update handler shows or hides the item with the manual-update setting.
  AddAction("ActTextureUpdate", "Update", "Texture", 0, bind(&TMainFrm::ActTextureUpdateExecute), bind(&TMainFrm::ActTextureUpdateUpdate));
  AddAction("TextureLoad", "Load...", "Texture", 0, bind(&TMainFrm::TextureLoadExecute));
  AddAction("TextureSave", "Save...", "Texture", 0, bind(&TMainFrm::TextureSaveExecute));
  AddAction("FileResetPoints", "Reset Points", "File", 0, bind(&TMainFrm::FileResetPointsExecute));
  AddAction("FileBaseLoad", "Load Base Picture...", "File", 0, bind(&TMainFrm::FileBaseLoadExecute));
  AddAction("FileSTLoad", "Load Sculpted Prim...", "File", 0, bind(&TMainFrm::FileSTLoadExecute));
  AddAction("FileSTSave", "Save Sculpted Prim...", "File", 0, bind(&TMainFrm::FileSTSaveExecute));
  AddAction("FileSetup", "Setup...", "File", 0, bind(&TMainFrm::FileSetupExecute));
  // close() raises closeEvent, which runs FormClose.
  AddAction("FileExit", "Exit", "File", 0, [this](QAction*) { close(); });
  // The shortcut works only while Undo is enabled, since RunAction checks it again.
  AddAction("EditUndo", "Undo", "Edit", 0, bind(&TMainFrm::EditUndoExecute), bind(&TMainFrm::EditUndoUpdate))->setShortcut(QKeySequence("Ctrl+Z"));
  AddAction("EditRedo", "Redo", "Edit", 0, bind(&TMainFrm::EditRedoExecute), bind(&TMainFrm::EditRedoUpdate))->setShortcut(QKeySequence("Ctrl+Y"));
  AddAction("EditEQColumn", "Equal Columns", "Edit", 0, bind(&TMainFrm::EditEQColumnExecute), bind(&TMainFrm::EditEQColumnUpdate))
      ->setShortcut(QKeySequence("Ctrl+D"));
  // Shares Equal Columns' enabling rule: points selected and the point tab shown.
  AddAction("EditEqual", "Equal Intervals", "Edit", 0, bind(&TMainFrm::EditEqualExecute), bind(&TMainFrm::EditEQColumnUpdate));
  AddAction("EditFlipHeightData", "Flip Height Data", "Edit", 0, bind(&TMainFrm::EditFlipHeightDataExecute))->setShortcut(QKeySequence("Ctrl+F"));
  AddAction("EditRotateObject", "Rotate Object", "Edit", 0, bind(&TMainFrm::EditRotateObjectExecute), bind(&TMainFrm::EditRotateObjectUpdate));
  // The height data actions pass no-op updates and stay enabled.
  AddAction("ViewOpenHeightData", "Load Height Data...", "View", 0, bind(&TMainFrm::ViewLoadHeightDataExecute), none);
  AddAction("ViewSaveHeightData", "Save Height Data...", "View", 0, bind(&TMainFrm::ViewSaveHeightDataExecute), none);
  // Pictures saved under a new name say so.
  ShowRenameWarning = [](const std::string& text) {
    // A warning box with a single OK button.
    MessageDlg(text, TMsgDlgType::mtWarning, TMsgDlgButtons{TMsgDlgBtn::mbOK});
  };
  AddAction("HelpAbout", "About...", "Help", 0, bind(&TMainFrm::HelpAboutExecute));
  // Keys work wherever the focus is in the window, not only through the menus.
  for (const char* name : {"EditUndo", "EditRedo", "EditEQColumn", "EditFlipHeightData"}) {
    // All four names are registered above, so the lookup finds each one.
    QAction* a = Action(name);
    a->setShortcutContext(Qt::WindowShortcut);
    // Adding the actions to the window lets their shortcuts fire with no menu open.
    addAction(a);
  }
}

QMenu* TMainFrm::AddMenu(QWidget* parent, const QString& title) {
  QMenu* menu = nullptr;
  // The parent is a menu bar for top-level menus and a menu for submenus.
  if (auto* bar = qobject_cast<QMenuBar*>(parent))
    menu = bar->addMenu(title);
  else
    menu = qobject_cast<QMenu*>(parent)->addMenu(title);
  // Every menu runs the update pass before it opens, so its items show current checks and enables.
  connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  return menu;
}

void TMainFrm::BuildMenus() {
  // The menu caption replaces the action's text and adds a mnemonic. A popup sharing the action
  // shows the same text.
  auto item = [this](QMenu* menu, const char* name, const char* caption) {
    QAction* a = Action(name);
    a->setText(caption);
    menu->addAction(a);
  };

  // The Texture menu goes on the 3-D pane's bar; the other menus go on the 2-D pane's bar.
  QMenu* texture = AddMenu(ActionMainMenuBar1, "&Texture");
  AddHeading(texture, "MenuTexture", "Texture", 0);
  item(texture, "TextureInitializing", "Reset(&R)");
  item(texture, "ActTextureUpdate", "&Update");
  item(texture, "TextureLoad", "&Load...");
  item(texture, "TextureSave", "&Save...");

  QMenu* file = AddMenu(ActionMainMenuBar2, "&File");
  AddHeading(file, "MenuFile", "File", 0);
  // New Project is a submenu of File, holding one submenu per kind.
  QMenu* project = AddMenu(file, "&New Project");
  AddHeading(project, "FileSTInit", "New Project", 0);
  for (int g = 0; g < 5; ++g) {
    QMenu* kind = AddMenu(project, kGroups[g].menuCaption);
    // The heading's tag g+1 is compared with the current kind's group by NewProjectTypeUpdate.
    QAction* heading = AddHeading(kind, kGroups[g].heading, kGroups[g].caption, g + 1,
                                  [this](QAction* s) { NewProjectTypeUpdate(s); });
    heading->setCheckable(true);
    for (int s = 0; s < kSizeCount; ++s) {
      // Unoffered sizes still have actions but get no item.
      if (!kGroups[g].offered[s]) continue;
      // The name is rebuilt exactly as in BuildActions; the two must match for the lookup to
      // succeed.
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
  // Zoom items in tag order 2..8, each with its own mnemonic.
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

  // Shares the Edit menu's actions, so the same enable rules and handlers apply.
  PopupMenu1->addAction(Action("EditEQColumn"));
  PopupMenu1->addAction(Action("EditFlipHeightData"));
  for (const char* name : {"DrawAbsoluteHeight", "DrawRelativeHeight", "DrawGaussianBlur", "DrawColorPicker"})
    PopupMenu2->addAction(Action(name));
  // Popups run the update pass too, as they are not built through AddMenu.
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  connect(PopupMenu2, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

  // The button takes its icon, tooltip and checked state from its action, and a click triggers
  // that action.
  SpeedButton0->setDefaultAction(Action("DrawSBAbsoluteHeight"));
  SpeedButton1->setDefaultAction(Action("DrawSBRelativeHeight"));
  SpeedButton2->setDefaultAction(Action("DrawSBGaussianBlur"));
}

QAction* TMainFrm::Action(const QString& name) const {
  auto it = actionIndex_.find(name);
  // An unknown name gives nullptr.
  return it == actionIndex_.end() ? nullptr : actions_[it->second].action;
}

std::vector<QAction*> TMainFrm::Actions() const {
  std::vector<QAction*> all;
  for (const ActionEntry& e : actions_) all.push_back(e.action);
  return all;
}

void TMainFrm::UpdateAction(const ActionEntry& entry) {
  // An action without an update handler keeps its state.
  if (entry.update) entry.update(entry.action);
}

void TMainFrm::UpdateActions() {
  // A call made while a pass is running returns at once, so no pass nests inside another.
  if (updating_) return;
  updating_ = true;
  // Each update runs in its own RunGuarded call.
  for (const ActionEntry& e : actions_) RunGuarded([&] { UpdateAction(e); });
  updating_ = false;
}

void TMainFrm::RunAction(size_t index) {
  const ActionEntry& e = actions_[index];
  // A stale enabled state must not run a command: ask the action's own rule again first.
  RunGuarded([&] { UpdateAction(e); });
  // A command runs only if its action is still enabled and visible after the fresh check. For
  // example, Undo with nothing to undo does nothing.
  if (e.action->isEnabled() && e.action->isVisible() && e.execute) RunGuarded([&] { e.execute(e.action); });
  // A full pass follows, since a command can change any action's state; a new project, for
  // instance, moves the checked size.
  UpdateActions();
}

