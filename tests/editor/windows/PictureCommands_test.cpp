// The main window's picture commands with scripted dialogs: sculpt maps saved and loaded by the
// File menu, failed loads and saves, the rename warning, and the View menu's height data.
#include <gtest/gtest.h>

#include <QtGui/QAction>

#include <fstream>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "platform/graphics/Graphics.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/FileNames.h"

namespace {

using pelutest::RunCommand;

const char* const kPictureFilter =
    "All File|*.tga;*.jpg;*.png;*.bmp;*.psd|TGA File|*.tga|JPEG File|*.jpg|PNG File|*.png|BMP File|*.bmp|PSD File|*.psd";

bool PillowWrites(const std::string& code) {
  return RunCommand("/usr/bin/python3 -c \"from PIL import Image; " + code + "\"") == 0;
}

class PictureCommandsTest : public ::testing::Test {
 protected:
  pelutest::EditorSettingsSandbox sandbox_;
  TScriptedDialogs dialogs_;
  TScopedDialogs scope_{dialogs_};

  void SetUp() override {
    Settings.ShowDirectionsDlg = false;
    f_ = std::make_unique<TMainFrm>();
  }
  void TearDown() override { f_.reset(); }

  void Run(const char* action) { f_->Action(action)->trigger(); }
  std::string Path(const std::string& name) const { return sandbox_.Dir().file(name); }
  int Entry() const { return f_->UndoState().Current; }
  std::string Status(int panel) const { return f_->StatusText(panel).toStdString(); }

  std::unique_ptr<TMainFrm> f_;
};

TEST_F(PictureCommandsTest, MapsSaveByFilterAndLoadBackWithTheirKind) {
  struct Case {
    const char* project;
    int filter;
    const char* file;
    PrimKind kind;
    const char* size;
  };
  const Case cases[] = {
      {"PJHC64x16", 1, "cyl.tga", kKindHalfCylinder, "64x16"},
      {"PJP232x32", 2, "border.png", kKindPlane2, "32x32"},
      {"PJNM16x64", 1, "normal.tga", kKindNormal, "16x64"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    Run(k.project);
    dialogs_.Clear();
    dialogs_.QueueFile(Path(ChangeFileExt(k.file, "")), k.filter);
    Run("FileSTSave");
    EXPECT_EQ(dialogs_.PendingAnswers(), 0u);
    EXPECT_TRUE(FileExists(Path(k.file)));
    EXPECT_EQ(Settings.SclpFile, Path(k.file));

    Run("PJP132x32");
    f_->SelectRectForKind(0, 0, 600, 600, false);
    ASSERT_GT(f_->Model().SelCount, 0);
    const int entry = Entry();
    dialogs_.Clear();
    dialogs_.QueueFile(Path(k.file));
    Run("FileSTLoad");
    EXPECT_EQ(f_->Kind(), k.kind);
    EXPECT_EQ(Status(1), k.size);
    EXPECT_EQ(Status(2), std::string("Sculped Prim:") + k.file);
    EXPECT_EQ(f_->Model().SelCount, 0);
    EXPECT_EQ(Entry(), entry + 1);
    EXPECT_EQ(Settings.SclpFile, Path(k.file));
  }
}

// A map whose size is no sculpt-map size is refused with the reason and changes nothing; one that
// is read but fits no kind starts a new Normal project.
TEST_F(PictureCommandsTest, MapsThatAreRefusedOrFitNoKindStartANewNormalProject) {
  if (!PillowWrites("Image.new('RGB', (500, 500), (128, 127, 127)).save('" + Path("square.png") +
                    "'); Image.new('RGB', (32, 2048), (100, 127, 0)).save('" + Path("pole.png") + "')"))
    GTEST_SKIP() << "python3-pil not installed";
  Run("PJHC64x16");
  const int before = Entry();
  dialogs_.Clear();
  dialogs_.QueueFile(Path("square.png"));
  Run("FileSTLoad");
  ASSERT_EQ(dialogs_.Shown().size(), 2u);
  EXPECT_EQ(dialogs_.Shown()[1].Type, TMsgDlgType::mtError);
  EXPECT_NE(dialogs_.Shown()[1].Text.find("500 x 500"), std::string::npos) << dialogs_.Shown()[1].Text;
  EXPECT_EQ(f_->Kind(), kKindHalfCylinder);
  EXPECT_EQ(f_->Model().Cols, 65);
  EXPECT_EQ(Status(1), "64x16");
  EXPECT_EQ(Entry(), before);
  // pole.png: a 4x256 map whose every point is the same, so seam and poles make it a sphere.
  {
    const char* name = "pole.png";
    SCOPED_TRACE(name);
    Run("PJHC64x16");
    const int entry = Entry();
    dialogs_.QueueFile(Path(name));
    Run("FileSTLoad");
    EXPECT_EQ(f_->Kind(), kKindNormal);
    EXPECT_EQ(f_->Model().Cols, 33);
    EXPECT_EQ(f_->Model().Stitch, kStitchSphere);
    EXPECT_EQ(Status(0), "Type:Normal");
    EXPECT_EQ(Status(1), "32x32");
    EXPECT_EQ(Status(2), "Sculped Prim:Initial Data");
    EXPECT_EQ(HeightMap[5], 127);
    EXPECT_EQ(Entry(), entry + 1);
    // The generated Normal layout, not stale points.
    EXPECT_EQ(f_->Model().Points[0][0].Z, -1.0);
  }
}

TEST_F(PictureCommandsTest, AFailedSaveShowsWhyAndKeepsTheOldName) {
  Settings.SclpFile = Path("kept.tga");
  Settings.HighFile = Path("kept_h.tga");
  // A folder that does not exist stands for one without write access (tests may run as root).
  const std::string folder = Path("gone") + "/";
  struct Case {
    const char* action;
    std::string name;
    int filter;
    std::string* remembered;
  };
  const Case cases[] = {
      {"FileSTSave", folder + "map", 1, &Settings.SclpFile},
      {"FileSTSave", folder + "map", 2, &Settings.SclpFile},
      {"ViewSaveHeightData", folder + "h", 2, &Settings.HighFile},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.action) + " " + std::to_string(k.filter));
    const std::string before = *k.remembered;
    dialogs_.Clear();
    dialogs_.QueueFile(k.name, k.filter);
    Run(k.action);
    ASSERT_EQ(dialogs_.Shown().size(), 2u);
    EXPECT_EQ(dialogs_.Shown()[1].Type, TMsgDlgType::mtError);
    EXPECT_NE(dialogs_.Shown()[1].Text.find(folder), std::string::npos) << dialogs_.Shown()[1].Text;
    EXPECT_EQ(*k.remembered, before);
  }
}

TEST_F(PictureCommandsTest, ASaveOverAnExistingFileIsRenamedWithOneWarning) {
  Settings.FileOverWrite = false;
  for (int i = 0; i < 2; ++i) {
    dialogs_.Clear();
    dialogs_.QueueFile(Path("a.tga"), 1);
    Run("FileSTSave");
  }
  ASSERT_EQ(dialogs_.Shown().size(), 2u);
  EXPECT_EQ(dialogs_.Shown()[1].Text, "FileName is Renamed to \"" + Path("a_001.tga") + "\".");
  EXPECT_EQ(dialogs_.Shown()[1].Type, TMsgDlgType::mtWarning);
  EXPECT_EQ(dialogs_.Shown()[1].Buttons, TMsgDlgButtons{TMsgDlgBtn::mbOK});
  EXPECT_TRUE(FileExists(Path("a_001.tga")));
  EXPECT_EQ(Settings.SclpFile, Path("a.tga"));
}

TEST_F(PictureCommandsTest, HeightDataComesFromBlueAndGoesOutAsGrey) {
  // 512 x 512 in 2 x 2 blocks, blue = (x div 2 + y div 2) mod 256: nearest pixels halve it.
  if (!PillowWrites("Image.frombytes('RGB', (512, 512), bytes(v for y in range(512) for x in range(512) for v in "
                    "(x // 2, 255 - y // 2, (x // 2 + y // 2) & 255))).save('" +
                    Path("heights.png") + "')"))
    GTEST_SKIP() << "python3-pil not installed";
  Settings.HighFile = Path("old.png");
  const int entry = Entry();
  dialogs_.QueueFile(Path("heights.png"));
  Run("ViewOpenHeightData");
  ASSERT_EQ(dialogs_.Shown().size(), 1u);
  EXPECT_EQ(dialogs_.Shown()[0].Text, "Load Height Data Picture");
  EXPECT_EQ(dialogs_.Shown()[0].File.Filter, kPictureFilter);
  EXPECT_EQ(dialogs_.Shown()[0].File.FileName, "old.png");
  int wrong = 0;
  for (int x = 0; x < 256; ++x)
    for (int z = 0; z < 256; ++z)
      if (HeightMap[x * 256 + z] != ((x + z) & 255)) ++wrong;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Settings.HighFile, Path("heights.png"));
  EXPECT_EQ(Entry(), entry);
  // The picture shows the grey of the picture, (R*21 + G*71 + B*8) div 100 of block (1, 1).
  const TColor grey = f_->HeightPicture()->Canvas()->Pixels(1, 1);
  const int expected = (1 * 21 + 254 * 71 + 2 * 8) / 100;
  EXPECT_EQ(grey & 0xFF, expected);

  // Saved with the PNG filter under a bare name, the grey picture comes back as heights.
  dialogs_.Clear();
  dialogs_.QueueFile(Path("saved"), 2);
  Run("ViewSaveHeightData");
  EXPECT_EQ(dialogs_.Shown()[0].Text, "Save Height Data");
  EXPECT_EQ(dialogs_.Shown()[0].File.Filter, "TGA File|*.tga|PNG File|*.png");
  EXPECT_EQ(Settings.HighFile, Path("saved.png"));
  dialogs_.QueueFile(Path("saved.png"));
  Run("ViewOpenHeightData");
  EXPECT_EQ(HeightMap[1 * 256 + 1], expected);
}

TEST_F(PictureCommandsTest, HeightDataThatCannotBeReadNamesTheFileAndKeepsTheHeights) {
  std::ofstream(Path("broken.png")) << "not a picture";
  std::ofstream(Path("notes.xyz")) << "text";
  for (const char* name : {"broken.png", "notes.xyz", "missing.tga"}) {
    SCOPED_TRACE(name);
    Settings.HighFile = Path("kept.png");
    HeightMap[300] = 9;
    dialogs_.Clear();
    dialogs_.QueueFile(Path(name));
    Run("ViewOpenHeightData");
    ASSERT_EQ(dialogs_.Shown().size(), 2u);
    EXPECT_EQ(dialogs_.Shown()[1].Type, TMsgDlgType::mtError);
    EXPECT_NE(dialogs_.Shown()[1].Text.find(name), std::string::npos) << dialogs_.Shown()[1].Text;
    // The heights painted so far are not lost to a file that cannot be read.
    EXPECT_EQ(HeightMap[300], 9);
    EXPECT_EQ(Settings.HighFile, Path("kept.png"));
  }
}

}  // namespace
