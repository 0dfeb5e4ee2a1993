// The main window without a display: its action table, start-up state and the New Project road.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

#include <fstream>
#include <set>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "platform/gui/Dialogs.h"
#include "editor/uReg.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Settings.h"

namespace {

// dialogs_ is declared before scope_, so it is built first and destroyed last. That order lets
// scope_ hold it for the whole test.
class MainWindowTest : public ::testing::Test {
 protected:
  pelutest::EditorSettingsSandbox sandbox_;
  // Without a display the preview gets no OpenGL context; its viewer reports that in a box.
  TScriptedDialogs dialogs_;
  TScopedDialogs scope_{dialogs_};

  // The "TOBRI PROJECT" folder is created first, because an ofstream does not create directories.
  // The temporary stream is flushed and closed at the end of the statement, before any TMainFrm
  // reads the file.
  void Store(const std::string& text) {
    const std::string path = sandbox_.IniPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
  }
  // This helper assumes the named action exists; a name that is not found would dereference null.
  static bool Checked(const TMainFrm& f, const char* name) { return f.Action(name)->isChecked(); }
};

// Checking that the set of object names also holds 89 entries proves every name is unique, so
// Action(name) can find each one unambiguously.
TEST_F(MainWindowTest, EightyNineActionsWithTheirCaptionsTagsAndKeys) {
  TMainFrm f;
  const auto all = f.Actions();
  EXPECT_EQ(all.size(), 89u);
  std::set<QString> names;
  for (QAction* a : all) names.insert(a->objectName());
  EXPECT_EQ(names.size(), 89u);

  struct Row {
    const char* name;
    const char* caption;
    const char* category;
    const char* shortcut;
  };
  // Caption and Category are dynamic properties on each action. An empty shortcut string means the
  // action has no key, since an empty QKeySequence prints as "".
  const Row commands[] = {
      {"TextureInitializing", "Reset", "Texture", ""},
      {"ActTextureUpdate", "Update", "Texture", ""},
      {"TextureLoad", "Load...", "Texture", ""},
      {"TextureSave", "Save...", "Texture", ""},
      {"FileResetPoints", "Reset Points", "File", ""},
      {"FileBaseLoad", "Load Base Picture...", "File", ""},
      {"FileSTLoad", "Load Sculpted Prim...", "File", ""},
      {"FileSTSave", "Save Sculpted Prim...", "File", ""},
      {"FileSetup", "Setup...", "File", ""},
      {"FileExit", "Exit", "File", ""},
      {"EditUndo", "Undo", "Edit", "Ctrl+Z"},
      {"EditRedo", "Redo", "Edit", "Ctrl+Y"},
      {"EditEQColumn", "Equal Columns", "Edit", "Ctrl+D"},
      {"EditEqual", "Equal Intervals", "Edit", ""},
      {"EditFlipHeightData", "Flip Height Data", "Edit", "Ctrl+F"},
      {"EditRotateObject", "Rotate Object", "Edit", ""},
      {"ViewOpenHeightData", "Load Height Data...", "View", ""},
      {"ViewSaveHeightData", "Save Height Data...", "View", ""},
      {"HelpAbout", "About...", "Help", ""},
      {"DrawAbsoluteHeight", "Absolute Height", "Draw", ""},
      {"DrawRelativeHeight", "Relative Height", "Draw", ""},
      {"DrawGaussianBlur", "Gaussian Blur", "Draw", ""},
      {"DrawColorPicker", "Color Picker", "Draw", ""},
      {"Zoom05", "x5", "View", ""},
      {"Grid00", "None", "View", ""},
      {"ViewLevel04", "Far", "View", ""},
  };
  for (const Row& r : commands) {
    SCOPED_TRACE(r.name);
    QAction* a = f.Action(r.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->property("Caption").toString().toStdString(), r.caption);
    EXPECT_EQ(a->property("Category").toString().toStdString(), r.category);
    EXPECT_EQ(a->shortcut().toString().toStdString(), r.shortcut);
  }
  const char* headings[] = {"MenuTexture", "MenuFile", "MenuEdit", "MenuView", "MenuHelp", "FileSTInit",
                            "ViewZoom", "ViewGrid", "ViewLevel", "NewProjectNormal", "NewProjectPlane",
                            "NewProjectPlane2", "NewProjectHalfSphere", "NewProjectHalfCylinder"};
  for (const char* h : headings) EXPECT_NE(f.Action(h), nullptr) << h;
  // The two headings carry the same number as the tens digit of their size actions' tags. For
  // example, "HS" is group 3, so its size tags run from 40 to 46.
  EXPECT_EQ(f.Action("NewProjectHalfSphere")->data().toInt(), 4);
  EXPECT_EQ(f.Action("NewProjectHalfCylinder")->data().toInt(), 5);
  // These actions have no text, so the category and the tooltip are all that identify them.
  for (const char* sb : {"DrawSBAbsoluteHeight", "DrawSBRelativeHeight", "DrawSBGaussianBlur"}) {
    EXPECT_EQ(f.Action(sb)->text(), QString()) << sb;
    EXPECT_EQ(f.Action(sb)->property("Category").toString(), "DrawSB");
  }
  EXPECT_EQ(f.Action("DrawSBGaussianBlur")->toolTip(), "Gaussian Blur");

  // The 35 size actions: tag = group * 10 + size index, caption the size name.
  const char* codes[5] = {"NM", "P1", "P2", "HS", "HC"};
  const char* sizes[7] = {"32x32", "64x16", "128x8", "256x4", "16x64", "8x128", "4x256"};
  // There are 5 groups and 7 sizes, so 35 actions. Worked example: PJHS8x128 is g = 3 and s = 5,
  // giving a tag of (3 + 1) * 10 + 5 = 45.
  for (int g = 0; g < 5; ++g)
    for (int s = 0; s < 7; ++s) {
      QAction* a = f.Action(QString("PJ%1%2").arg(codes[g], sizes[s]));
      ASSERT_NE(a, nullptr) << codes[g] << sizes[s];
      EXPECT_EQ(a->data().toInt(), (g + 1) * 10 + s);
      EXPECT_EQ(a->property("Caption").toString().toStdString(), sizes[s]);
    }
}

// Everything here is checked before any show(), so FirstShow is still set and the thickness
// settings keep their defaults.
TEST_F(MainWindowTest, FreshStartIsA32x32NormalProjectOnTheZuntaTab) {
  TMainFrm f;
  EXPECT_EQ(f.StatusText(0).toStdString(), "Type:Normal");
  EXPECT_EQ(f.StatusText(1).toStdString(), "32x32");
  EXPECT_EQ(f.StatusText(2).toStdString(), "Sculped Prim:Initial Data");
  EXPECT_EQ(f.StatusText(3).toStdString(), "Texture:Initial");
  EXPECT_EQ(f.Kind(), kKindNormal);
  EXPECT_EQ(f.Model().Cols, 33);
  EXPECT_EQ(f.Model().Stitch, kStitchSphere);
  EXPECT_EQ(f.Model().SelCount, 0);
  EXPECT_EQ(f.CurrentTab(), 0);
  EXPECT_EQ(f.TabBar->count(), 2);
  EXPECT_EQ(f.TabBar->tabText(0).toStdString(), "ZUNTA");
  EXPECT_EQ(f.TabBar->tabText(1).toStdString(), "PELU");
  EXPECT_TRUE(f.FirstShow());
  EXPECT_TRUE(f.TextureDirty());
  EXPECT_TRUE(f.TextureIsBlank());
  EXPECT_EQ(f.ViewZoom(), 2.0);
  EXPECT_TRUE(Checked(f, "ViewLevel01"));
  EXPECT_TRUE(Checked(f, "Zoom02"));
  EXPECT_FALSE(Checked(f, "Zoom08"));
  EXPECT_TRUE(Checked(f, "Grid00"));
  EXPECT_TRUE(Checked(f, "PJNM32x32"));
  EXPECT_TRUE(Checked(f, "NewProjectNormal"));
  EXPECT_FALSE(f.Action("EditUndo")->isEnabled());
  EXPECT_FALSE(f.Action("EditRedo")->isEnabled());
  EXPECT_FALSE(f.Action("EditEQColumn")->isEnabled());
  EXPECT_FALSE(f.Action("EditRotateObject")->isEnabled());
  EXPECT_TRUE(f.Action("ActTextureUpdate")->isVisible());
  EXPECT_TRUE(Checked(f, "DrawRelativeHeight"));  // the relative brush is the default
  EXPECT_FALSE(Checked(f, "DrawAbsoluteHeight"));
  EXPECT_FALSE(Checked(f, "DrawGaussianBlur"));
  // Default thicknesses 0.1 and 0.2: 12.75 and 25.500000000000001 from the stored doubles.
  EXPECT_EQ(f.TrackBar0->value(), 13);
  EXPECT_EQ(f.TrackBar1->value(), 26);
  EXPECT_EQ(Settings.ScThickness0, 0.1);  // kept while FirstShow is set
  EXPECT_EQ(Settings.ScThickness1, 0.2);
  EXPECT_EQ(f.Model().Points[0][0].Y, 0.0);
  // The rim row sits at minus half the Relief Height thickness: -0.2 / 2 = -0.1.
  EXPECT_EQ(f.Model().Points[30][10].Y, -0.1);
  EXPECT_EQ(f.windowTitle().toStdString(), "PELU(Tarvel) -Sculpted Prim Relief Maker-");
  EXPECT_EQ(f.size(), QSize(969, 655));
  ASSERT_NE(f.BasePictureBitmap(), nullptr);
  EXPECT_EQ(f.BasePictureBitmap()->GetWidth(), 1024);
  EXPECT_EQ(f.BasePictureBitmap()->GetHeight(), 1024);
  EXPECT_EQ(f.BasePictureBitmap()->GetPixelFormat(), ie24RGB);
  // The height picture starts neutral grey, like the heights.
  ASSERT_NE(f.HeightPicture(), nullptr);
  EXPECT_EQ(f.HeightPicture()->PixelFormat(), pf24bit);
  // 0x7F7F7F is grey 127 in all three channels, the same 127 the slider test passes to
  // ReliefHeight.
  EXPECT_EQ(f.HeightPicture()->Canvas()->Pixels(100, 200), 0x7F7F7F);
}

// The window clears the dirty flag by itself within two seconds. Choosing a new project marks it
// dirty again, while the status panel still reads "Texture:Initial".
TEST_F(MainWindowTest, TheIdleStepTakesTheDirtyTextureOnce) {
  TMainFrm f;
  EXPECT_TRUE(f.TextureDirty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.TextureDirty(); }, 2000));
  f.Action("PJP164x16")->trigger();
  EXPECT_TRUE(f.TextureDirty());
  EXPECT_EQ(f.StatusText(3).toStdString(), "Texture:Initial");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.TextureDirty(); }, 2000));
}

TEST_F(MainWindowTest, SliderPositionsFromThicknessesAndBack) {
  // The figures fit position = thickness * 127.5, rounded to the nearest step. So 2.0 gives 255,
  // and 0.5 gives 63.75, which rounds to 64. PositionToThickness divides back, so 255 gives 2.0.
  EXPECT_EQ(ThicknessToPosition(0.1), 13);
  EXPECT_EQ(ThicknessToPosition(0.2), 26);
  EXPECT_EQ(ThicknessToPosition(2.0), 255);
  EXPECT_EQ(ThicknessToPosition(0.0), 0);
  EXPECT_EQ(ThicknessToPosition(0.5), 64);  // 63.75
  EXPECT_EQ(PositionToThickness(255), 2.0);
  EXPECT_EQ(PositionToThickness(0), 0.0);
}

// Every one of the 35 size actions is triggered directly, including the sizes the menu does not
// offer for some kinds. Each action still has to set its kind, stitch, size and status text.
TEST_F(MainWindowTest, EveryNewProjectActionBuildsItsKindAndSize) {
  TMainFrm f;
  struct Group {
    const char* code;
    PrimKind kind;
    uint8_t stitch;
    const char* type;
    const char* heading;
  };
  const Group groups[5] = {{"NM", kKindNormal, kStitchSphere, "Type:Normal", "NewProjectNormal"},
                           {"P1", kKindPlane, kStitchPlane, "Type:Plane", "NewProjectPlane"},
                           {"P2", kKindPlane2, kStitchPlane, "Type:Plane with border", "NewProjectPlane2"},
                           {"HS", kKindHalfSphere, kStitchSphere, "Type:Half Sphere", "NewProjectHalfSphere"},
                           {"HC", kKindHalfCylinder, kStitchCylinder, "Type:Half Cylinder", "NewProjectHalfCylinder"}};
  for (const Group& g : groups)
    for (int s = 0; s < kSizeCount; ++s) {
      const QString name = QString("PJ%1%2").arg(g.code, SizeIndexName(s));
      SCOPED_TRACE(name.toStdString());
      f.Action(name)->trigger();
      EXPECT_EQ(f.Kind(), g.kind);
      EXPECT_EQ(f.Model().Stitch, g.stitch);
      EXPECT_EQ(f.Model().SizeIndex, s);
      EXPECT_EQ(f.StatusText(0).toStdString(), g.type);
      EXPECT_EQ(f.StatusText(1).toStdString(), SizeIndexName(s));
      // The size actions must behave as one exclusive group: exactly one "PJ" action is checked,
      // and it is the one just triggered.
      int checked = 0;
      for (QAction* a : f.Actions())
        if (a->objectName().startsWith("PJ") && a->isChecked()) {
          ++checked;
          EXPECT_EQ(a->objectName(), name);
        }
      EXPECT_EQ(checked, 1);
      EXPECT_TRUE(f.Action(g.heading)->isChecked());
      // Rotate Object is enabled only for the two half kinds and disabled for the other three.
      EXPECT_EQ(f.Action("EditRotateObject")->isEnabled(), g.kind == kKindHalfCylinder || g.kind == kKindHalfSphere);
    }
}

// The menu leaves out 256x4 and 4x256 for Normal and Plane with border, and 4x256 for both half
// kinds. That gives 5 + 7 + 5 + 6 + 6 = 29 entries instead of 35.
TEST_F(MainWindowTest, TheMenuOffersExactlyTheKindsAndSizesThatFit) {
  TMainFrm f;
  QMenu* file = nullptr;
  for (QAction* a : f.ActionMainMenuBar2->actions())
    if (a->objectName() == "MenuFile") file = a->menu();
  ASSERT_NE(file, nullptr);
  QMenu* project = f.Action("FileSTInit")->menu();
  ASSERT_NE(project, nullptr);
  EXPECT_TRUE(file->actions().contains(f.Action("FileSTInit")));
  std::vector<std::string> offered;
  for (QAction* kind : project->actions())
    for (QAction* size : kind->menu()->actions())
      offered.push_back(kind->text().toStdString() + " " + size->text().toStdString());
  // The texts keep their '&' markers. In "16&x64", for example, the keyboard accelerator is x
  // rather than a digit.
  const std::vector<std::string> expected = {
      "&Normal &32x32", "&Normal &64x16", "&Normal &128x8", "&Normal 16&x64", "&Normal &8x128",
      "&Plane &32x32", "&Plane &64x16", "&Plane &128x8", "&Plane &256x4", "&Plane 16&x64", "&Plane &8x128",
      "&Plane &4x256",
      "P&lane with border &32x32", "P&lane with border &64x16", "P&lane with border &128x8",
      "P&lane with border 16&x64", "P&lane with border &8x128",
      "&Half Sphere &32x32", "&Half Sphere &64x16", "&Half Sphere &128x8", "&Half Sphere &256x4",
      "&Half Sphere 16&x64", "&Half Sphere &8x128",
      "H&alf Cylinder &32x32", "H&alf Cylinder &64x16", "H&alf Cylinder &128x8", "H&alf Cylinder &256x4",
      "H&alf Cylinder 16&x64", "H&alf Cylinder &8x128"};
  EXPECT_EQ(offered, expected);

  std::vector<std::string> texture;
  for (QAction* a : f.Action("MenuTexture")->menu()->actions()) texture.push_back(a->text().toStdString());
  EXPECT_EQ(texture, (std::vector<std::string>{"Reset(&R)", "&Update", "&Load...", "&Save..."}));
  // The first menu bar carries a single action, while the four main menus sit on the second bar.
  EXPECT_EQ(f.ActionMainMenuBar1->actions().size(), 1);
  std::vector<std::string> bar2;
  for (QAction* a : f.ActionMainMenuBar2->actions()) bar2.push_back(a->text().toStdString());
  EXPECT_EQ(bar2, (std::vector<std::string>{"&File", "&Edit", "&View", "&Help"}));
  std::vector<std::string> edit;
  for (QAction* a : f.Action("MenuEdit")->menu()->actions()) edit.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(edit, (std::vector<std::string>{"&Undo", "&Redo", "-", "E&qual Columns", "Equal Intervals(&E)",
                                            "&Flip Height Data", "R&otate Object"}));
}

TEST_F(MainWindowTest, PanesSlidersAndStatusPanelsAsDesigned) {
  Settings.ShowDirectionsDlg = false;
  TMainFrm f;
  // Sizes and geometry are only meaningful once the window has been shown. ShowDirectionsDlg is
  // cleared beforehand.
  f.show();
  EXPECT_EQ(f.Splitter1->handleWidth(), 4);
  EXPECT_EQ(f.Panel1->width(), 441);
  EXPECT_EQ(f.ActionMainMenuBar1->height(), 28);
  EXPECT_EQ(f.ActionMainMenuBar2->height(), 28);
  EXPECT_EQ(f.ScrollBox1->height(), 516);
  EXPECT_EQ(f.Label0->text().toStdString(), "Overall Thickness");
  EXPECT_EQ(f.Label1->text().toStdString(), "Relief Height");
  struct Slider {
    QSlider* s;
    int lo, hi;
  };
  for (const Slider& k : {Slider{f.TrackBar0, 0, 255}, Slider{f.TrackBar1, 0, 255}, Slider{f.TrackBar3, 1, 30}}) {
    SCOPED_TRACE(k.s->objectName().toStdString());
    EXPECT_EQ(k.s->minimum(), k.lo);
    EXPECT_EQ(k.s->maximum(), k.hi);
    EXPECT_EQ(k.s->pageStep(), 4);
    EXPECT_EQ(k.s->tickInterval(), 4);
  }
  for (QToolButton* b : {f.SpeedButton0, f.SpeedButton1, f.SpeedButton2}) EXPECT_EQ(b->size(), QSize(30, 30));
  const int widths[4] = {150, 50, 250, 50};
  for (int i = 0; i < 4; ++i) {
    auto* panel = f.StatusBar1->findChild<QLabel*>(QString("StatusPanel%1").arg(i));
    ASSERT_NE(panel, nullptr) << i;
    EXPECT_EQ(panel->text(), f.StatusText(i));
    if (i < 3) {
      // The first three panels have fixed widths of 150, 50 and 250 pixels.
      EXPECT_EQ(panel->width(), widths[i]) << i;
    } else {
      // The last panel takes the rest of the bar: "Texture:Initial" is shown whole.
      EXPECT_GE(panel->width(), widths[i]);
      EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()));
      // The panel's right edge must reach within 40 pixels of the bar's own width, which shows
      // that it stretches.
      EXPECT_GE(panel->geometry().right(), f.StatusBar1->width() - 40);
    }
  }
  auto items = [](QMenu* m) {
    std::vector<std::string> texts;
    for (QAction* a : m->actions()) texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return texts;
  };
  EXPECT_EQ(items(f.Action("MenuFile")->menu()),
            (std::vector<std::string>{"&New Project", "&Reset Points", "&Load Base Picture...", "-",
                                      "L&oad Sculpted Prim...", "&Save Sculpted Prim...", "-", "S&etup...", "-",
                                      "E&xit"}));
  EXPECT_EQ(items(f.Action("MenuView")->menu()),
            (std::vector<std::string>{"&Zoom", "&Grid", "&Level of Detail", "-", "L&oad Height Data...",
                                      "&Save Height Data..."}));
  EXPECT_EQ(items(f.Action("ViewZoom")->menu()),
            (std::vector<std::string>{"&x2", "x&3", "x&4", "x&5", "x&6", "x&7", "x&8"}));
  EXPECT_EQ(items(f.Action("ViewGrid")->menu()), (std::vector<std::string>{"&None", "&1", "&4", "&8"}));
  EXPECT_EQ(items(f.Action("ViewLevel")->menu()), (std::vector<std::string>{"&Near", "&Middle", "&Far"}));
  EXPECT_EQ(items(f.Action("MenuHelp")->menu()), (std::vector<std::string>{"&About..."}));
  // Both popup menus hold the very same QAction objects as the main menus, not copies of them.
  EXPECT_EQ(f.PopupMenu1->actions(), (QList<QAction*>{f.Action("EditEQColumn"), f.Action("EditFlipHeightData")}));
  EXPECT_EQ(f.PopupMenu2->actions(), (QList<QAction*>{f.Action("DrawAbsoluteHeight"), f.Action("DrawRelativeHeight"),
                                                      f.Action("DrawGaussianBlur"), f.Action("DrawColorPicker")}));
}

// The stored View Level of 3 does not match any of the three level actions (1, 2 and 4), so the
// window starts at Near. Zoom 5 is a valid choice and is kept.
TEST_F(MainWindowTest, ViewLevelOutsideTheThreeStartsAtNearAndIsStoredSo) {
  Store("[Setup]\nView Level=3\nZoom=5\n");
  {
    TMainFrm f;
    EXPECT_TRUE(Checked(f, "ViewLevel01"));
    EXPECT_TRUE(Checked(f, "Zoom05"));
    EXPECT_EQ(f.ViewZoom(), 5.0);
  }
  TSettingsStore back(sandbox_.IniPath());
  // On destruction the window writes back level 1 in place of the stored 3. The four sections then
  // hold 20 keys in all.
  EXPECT_EQ(back.ReadInteger("Setup", "View Level", 0), 1);
  EXPECT_EQ(back.ReadInteger("Setup", "Zoom", 0), 5);
  EXPECT_EQ(back.ReadSection("Setup").size() + back.ReadSection("Plate").size() + back.ReadSection("Sp3D").size() +
                back.ReadSection("OldFile").size(),
            20u);

  // A stored 4 selects Far, and Near is no longer checked.
  Store("[Setup]\nView Level=4\n");
  TMainFrm far;
  EXPECT_TRUE(Checked(far, "ViewLevel04"));
  EXPECT_FALSE(Checked(far, "ViewLevel01"));
}

TEST_F(MainWindowTest, ViewChoicesSetTheirSettingAndTheCheckFollows) {
  TMainFrm f;
  // Triggering a view choice stores its number in Settings and moves the check mark away from the
  // previous choice in the same group.
  f.Action("Zoom07")->trigger();
  EXPECT_EQ(Settings.Zoom, 7);
  EXPECT_TRUE(Checked(f, "Zoom07"));
  EXPECT_FALSE(Checked(f, "Zoom02"));
  f.Action("Grid04")->trigger();
  EXPECT_EQ(Settings.Grid, 4);
  EXPECT_TRUE(Checked(f, "Grid04"));
  f.Action("ViewLevel02")->trigger();
  EXPECT_EQ(Settings.ViewLevel, 2);
  EXPECT_TRUE(Checked(f, "ViewLevel02"));
  EXPECT_FALSE(Checked(f, "ViewLevel01"));
  // "Update" shows only while the texture is updated by hand.
  Settings.ManualTextureUpdate = false;
  // Changing Settings does not update the actions by itself. UpdateActions has to run before the
  // Update action hides.
  f.UpdateActions();
  EXPECT_FALSE(f.Action("ActTextureUpdate")->isVisible());
}

TEST_F(MainWindowTest, ThicknessSlidersFollowTheFirstShowRule) {
  TMainFrm f;
  // While FirstShow is set the sliders do not overwrite the settings.
  f.TrackBar1->setValue(100);
  EXPECT_EQ(Settings.ScThickness1, 0.2);
  f.FormShow();
  EXPECT_FALSE(f.FirstShow());
  f.TrackBar1->setValue(51);
  // Position 51 gives 51 / 127.5 = 0.4. The relief is rebuilt straight away: the rim row moves to
  // -0.4 / 2 = -0.2.
  EXPECT_EQ(Settings.ScThickness1, PositionToThickness(51));
  EXPECT_NEAR(Settings.ScThickness1, 0.4, 1e-16);
  EXPECT_DOUBLE_EQ(f.Model().Points[0][10].Y, ReliefHeight(127));
  EXPECT_DOUBLE_EQ(f.Model().Points[30][10].Y, -Settings.ScThickness1 / 2);
  // Relief Height moved below Overall Thickness is pulled back to it.
  f.TrackBar0->setValue(60);
  EXPECT_EQ(f.TrackBar1->value(), 60);
  EXPECT_EQ(Settings.ScThickness1, Settings.ScThickness0);
  f.TrackBar1->setValue(20);
  EXPECT_EQ(f.TrackBar1->value(), 60);
  EXPECT_EQ(Settings.ScThickness1, Settings.ScThickness0);
  EXPECT_EQ(Settings.ScThickness0, PositionToThickness(60));
}

TEST_F(MainWindowTest, TabsSwapThePointControlsForTheBrushControls) {
  TMainFrm f;
  // The directions tick is cleared after construction but before show(), which is the point where
  // isVisible becomes meaningful.
  Settings.ShowDirectionsDlg = false;
  f.show();
  f.TabBar->setCurrentIndex(1);
  EXPECT_EQ(f.CurrentTab(), 1);
  EXPECT_TRUE(f.TrackBar2->isVisible());
  EXPECT_TRUE(f.SpeedButton0->isVisible());
  EXPECT_FALSE(f.TrackBar0->isVisible());
  EXPECT_FALSE(f.Label1->isVisible());
  f.TabBar->setCurrentIndex(0);
  EXPECT_EQ(f.CurrentTab(), 0);
  EXPECT_TRUE(f.TrackBar0->isVisible());
  EXPECT_FALSE(f.TrackBar3->isVisible());
  EXPECT_FALSE(f.SpeedButton2->isVisible());
}

TEST_F(MainWindowTest, MaximizedWindowSettingMaximisesAndIsWrittenFromTheWindow) {
  Store("[Setup]\nMaximized Window=1\nShowDirectionsDlg=0\n");
  {
    TMainFrm f;
    // A stored Maximized Window of 1 maximises the window on construction.
    EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
    f.setWindowState(Qt::WindowNoState);
  }
  TSettingsStore back(sandbox_.IniPath());
  // The window is unmaximised before it is destroyed, and the stored value follows its actual
  // state. Reading with a default of true makes sure a false result comes from the file.
  EXPECT_FALSE(back.ReadBool("Setup", "Maximized Window", true));
}

}  // namespace
