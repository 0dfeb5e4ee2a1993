// The main window's base-picture and texture commands and the loading of OBJ meshes, with scripted
// dialogs: titles and filters, proposed names, status texts, failures shown and names kept.
#include <gtest/gtest.h>

#include <QtGui/QAction>

#include <filesystem>
#include <fstream>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/graphics/Graphics.h"
#include "platform/gui/Dialogs.h"

namespace {

// The exact filter text the load dialog must carry: description and pattern pairs joined by bars,
// with the first entry covering all five kinds.
const char* const kPictureFilter =
    "All File|*.tga;*.jpg;*.png;*.bmp;*.psd|TGA File|*.tga|JPEG File|*.jpg|PNG File|*.png|BMP File|*.bmp|PSD File|*.psd";

class TextureCommandsTest : public ::testing::Test {
 protected:
  pelutest::EditorSettingsSandbox sandbox_;
  TScriptedDialogs dialogs_;
  // TScopedDialogs takes dialogs_ at construction, so it is declared after it; members are built
  // in declaration order and torn down in reverse.
  TScopedDialogs scope_{dialogs_};

  void SetUp() override {
    // Set before TMainFrm is constructed, so the frame starts with it already off.
    Settings.ShowDirectionsDlg = false;
    f_ = std::make_unique<TMainFrm>();
  }
  // Drops the frame in TearDown, while the sandbox and the scripted dialogs, destroyed later with
  // the fixture, still exist.
  void TearDown() override { f_.reset(); }

  void Run(const char* action) { f_->Action(action)->trigger(); }
  std::string Path(const char* name) const { return sandbox_.Dir().file(name); }
  std::string Status(int panel) const { return f_->StatusText(panel).toStdString(); }
  // A flat picture written by Pillow.
  std::string Picture(const char* name, const char* rgb) const {
    const std::string file = Path(name);
    // rgb is a Python tuple text such as "(0, 0, 255)"; the picture is 96 by 80 pixels of that one
    // colour, saved to the sandbox path in single quotes.
    const std::string cmd = std::string("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (96, 80), ") + rgb +
                            ").save('" + file + "')\"";
    // A non-fatal check, so a failed command still returns the path and the test goes on.
    EXPECT_EQ(pelutest::RunCommand(cmd), 0);
    return file;
  }

  std::unique_ptr<TMainFrm> f_;
};

TEST_F(TextureCommandsTest, LoadBasePictureProposesTheSaveNames) {
  PELU_REQUIRE_TOOL("python3");
  const std::string file = Picture("face.png", "(0, 0, 255)");
  const int entry = f_->UndoState().Current;
  dialogs_.QueueFile(file);
  Run("FileBaseLoad");
  ASSERT_EQ(dialogs_.Shown().size(), 1u);
  EXPECT_EQ(dialogs_.Shown()[0].Text, "Load Base Picture");
  EXPECT_EQ(dialogs_.Shown()[0].File.Filter, kPictureFilter);
  EXPECT_EQ(Settings.BaseFile, file);
  // Worked names: face.png gives face_sp.tga for the sculpted prim and face_tx.png for the
  // texture, both beside the picture.
  EXPECT_EQ(Settings.SclpFile, Path("face_sp.tga"));
  EXPECT_EQ(Settings.TxtrFile, Path("face_tx.png"));
  EXPECT_EQ(Status(2), "Sculped Prim:face.png");
  EXPECT_EQ(Status(3), "Texture:face.png");
  EXPECT_FALSE(f_->TextureIsBlank());
  // A successful load adds exactly one undo entry.
  EXPECT_EQ(f_->UndoState().Current, entry + 1);
  // The cell at row 100, column 100 of the 256-wide height map; the blue picture yields the full
  // value 255 there.
  EXPECT_EQ(HeightMap[100 * 256 + 100], 255);
  // The region of the Normal kind shows the picture: blue in the texture's middle.
  const uint8_t* middle = TextureBitmap->ScanLine(TextureBitmap->Height() / 2) + 4 * (TextureBitmap->Width() / 2);
  // Four bytes per pixel with blue first: the picture (0, 0, 255) reads 255 at byte 0 and 0 at
  // byte 2.
  EXPECT_EQ(middle[0], 255);
  EXPECT_EQ(middle[2], 0);
}

TEST_F(TextureCommandsTest, AFailedBasePictureShowsWhyAndChangesNothing) {
  // Writes a fourteen-byte file that the loader is expected to reject.
  std::ofstream(Path("short.png"), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIH", 14);
  Settings.BaseFile = Path("kept.png");
  const std::string status2 = Status(2), status3 = Status(3);
  const int entry = f_->UndoState().Current;
  // Fills all 65536 cells (256 by 256) with i * 3 wrapped to a byte, a pattern that any write by
  // the failed load would disturb.
  for (int i = 0; i < 65536; ++i) HeightMap[i] = static_cast<uint8_t>(i * 3);
  dialogs_.QueueFile(Path("short.png"));
  Run("FileBaseLoad");
  // The file dialog first, then the error box.
  ASSERT_EQ(dialogs_.Shown().size(), 2u);
  EXPECT_EQ(dialogs_.Shown()[1].Type, TMsgDlgType::mtError);
  EXPECT_NE(dialogs_.Shown()[1].Text.find(Path("short.png")), std::string::npos) << dialogs_.Shown()[1].Text;
  EXPECT_EQ(Settings.BaseFile, Path("kept.png"));
  EXPECT_EQ(Status(2), status2);
  EXPECT_EQ(Status(3), status3);
  EXPECT_TRUE(f_->TextureIsBlank());
  EXPECT_EQ(f_->UndoState().Current, entry);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(HeightMap[i], static_cast<uint8_t>(i * 3)) << i;
}

TEST_F(TextureCommandsTest, LoadTextureShowsItsNameAndAFailureKeepsTheOldName) {
  PELU_REQUIRE_TOOL("python3");
  const std::string file = Picture("skin.png", "(255, 0, 0)");
  dialogs_.QueueFile(file);
  Run("TextureLoad");
  EXPECT_EQ(dialogs_.Shown()[0].Text, "Load Texture");
  EXPECT_EQ(Status(3), "Texture:skin.png");
  EXPECT_EQ(Settings.TxtrFile, file);
  EXPECT_FALSE(f_->TextureIsBlank());

  dialogs_.Clear();
  dialogs_.QueueFile(Path("missing.png"));
  Run("TextureLoad");
  ASSERT_EQ(dialogs_.Shown().size(), 2u);
  EXPECT_EQ(dialogs_.Shown()[1].Type, TMsgDlgType::mtError);
  EXPECT_EQ(Settings.TxtrFile, file);
  EXPECT_EQ(Status(3), "Texture:skin.png");
}

TEST_F(TextureCommandsTest, SaveTextureWritesThePictureOrShowsWhyNot) {
  // Filter index 1 and a name without an extension: the save appends .png, as the check below
  // expects.
  dialogs_.QueueFile(Path("tex"), 1);
  Run("TextureSave");
  EXPECT_EQ(dialogs_.Shown()[0].Text, "Save TexTure");
  EXPECT_EQ(dialogs_.Shown()[0].File.Filter, "PNG File|*.png|TGA File|*.tga");
  EXPECT_TRUE(std::filesystem::exists(Path("tex.png")));
  EXPECT_EQ(Settings.TxtrFile, Path("tex.png"));

  // A folder that cannot be written (a plain file stands where it should be, which even root
  // cannot write into): the error box names the file, the old name stays.
  const std::string locked = Path("locked");
  std::ofstream(locked) << "x";
  dialogs_.Clear();
  dialogs_.QueueFile(locked + "/t.png", 1);
  Run("TextureSave");
  ASSERT_EQ(dialogs_.Shown().size(), 2u);
  EXPECT_EQ(dialogs_.Shown()[1].Type, TMsgDlgType::mtError);
  EXPECT_NE(dialogs_.Shown()[1].Text.find("t.png"), std::string::npos);
  EXPECT_EQ(Settings.TxtrFile, Path("tex.png"));
}

TEST_F(TextureCommandsTest, ObjFilesLoadWithTheirKindOrStartANewProject) {
  Run("PJP232x32");
  // The model of the PJP232x32 project is exported, then PJNM32x32 replaces it, so the kind shown
  // after loading must come from the file.
  ExportObj(f_->Model(), Path("mesh.obj"));
  Run("PJNM32x32");
  dialogs_.Clear();
  dialogs_.QueueFile(Path("mesh.obj"));
  Run("FileSTLoad");
  EXPECT_EQ(Status(0), "Type:Plane with border");
  EXPECT_EQ(Status(2), "Sculped Prim:mesh.obj");

  // Only two vertices; the test expects this to reset to a new project of the Normal kind with 33
  // columns rather than keep the old model.
  std::ofstream(Path("bad.obj")) << "v 0 0 0\nv 1 1 1\n";
  dialogs_.Clear();
  dialogs_.QueueFile(Path("bad.obj"));
  Run("FileSTLoad");
  EXPECT_EQ(Status(0), "Type:Normal");
  EXPECT_EQ(Status(2), "Sculped Prim:Initial Data");
  EXPECT_EQ(f_->Model().Cols, 33);
}

}  // namespace
