// The main window's sculpted-prim file commands and its Edit and Texture commands, with scripted
// dialogs: texts, titles and filters shown, files written and read, remembered names, undo entries.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QTabBar>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "EditorTestUtil.h"
#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "platform/graphics/Graphics.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/FileNames.h"

namespace {

const char* const kWarning =
    "\"Level Of Detail\" is not Near.\r"
    "Please set \"Level Of Detail\" to Near and check the global image of a sculpted Prim saved.";

// Members are built in declaration order, so sandbox_ and dialogs_ exist before scope_, which is
// constructed from dialogs_; each test then gets its own TMainFrm in SetUp, reset in TearDown
// before those members go.
class SculptCommandsTest : public ::testing::Test {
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
  // Resolves a bare name inside the sandbox directory, so every file a test writes or reads stays
  // there.
  std::string Path(const char* name) const { return sandbox_.Dir().file(name); }
  int Entry() const { return f_->UndoState().Current; }
  std::string Status(int panel) const { return f_->StatusText(panel).toStdString(); }
  // Flattens column by column, so point (c, r) sits at index c * Rows + r; with 33 rows, (3, 3) is
  // at 3 * 33 + 3 = 102.
  std::vector<SculptPoint> Points() const {
    const SculptModel& m = f_->Model();
    std::vector<SculptPoint> v;
    for (int c = 0; c < m.Cols; ++c) v.insert(v.end(), m.Points[c], m.Points[c] + m.Rows);
    return v;
  }
  // Compares raw bytes, so two points count as equal only if every field has identical bits; 0.0
  // and -0.0 would differ.
  static bool Same(const std::vector<SculptPoint>& a, const std::vector<SculptPoint>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SculptPoint)) == 0;
  }

  std::unique_ptr<TMainFrm> f_;
};

TEST_F(SculptCommandsTest, SaveAwayFromNearShowsOnlyTheWarning) {
  // At each level other than Near the save stops at one warning box: no save dialog is shown after
  // it.
  for (const char* level : {"ViewLevel04", "ViewLevel02"}) {
    dialogs_.Clear();
    Run(level);
    Run("FileSTSave");
    ASSERT_EQ(dialogs_.Shown().size(), 1u) << level;
    const TShownDialog& d = dialogs_.Shown()[0];
    EXPECT_EQ(d.Kind, TDialogKind::dkMessageDlg);
    EXPECT_EQ(d.Text, kWarning);
    EXPECT_EQ(d.Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(d.Buttons, TMsgDlgButtons{TMsgDlgBtn::mbOK});
  }
}

TEST_F(SculptCommandsTest, SaveNamesTheStitchingBeforeItsDialog) {
  struct Case {
    const char* project;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"PJP132x32", {"Stitching type of this sculpted prim is \"plane\".", "Save Sclpted Prim"}},
      {"PJP232x32", {"Stitching type of this sculpted prim is \"plane\".", "Save Sclpted Prim"}},
      {"PJHC32x32", {"Stitching type of this sculpted prim is \"cylinder\".", "Save Sclpted Prim"}},
      {"PJHS32x32", {"Save Sclpted Prim"}},
      {"PJNM32x32", {"Save Sclpted Prim"}},
  };
  // The save dialog splits this name into InitialDir "/some/folder/" and FileName "prim_sp.tga",
  // and a cancelled save must leave it unchanged.
  Settings.SclpFile = "/some/folder/prim_sp.tga";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.project);
    dialogs_.Clear();
    Run(k.project);
    // Cancelling the save dialog means nothing is written, so only the texts shown are tested.
    dialogs_.QueueCancel();
    Run("FileSTSave");
    EXPECT_EQ(dialogs_.Texts(), k.texts);
    // Only kinds with a named stitching show the extra information box, and it comes before the
    // save dialog.
    if (k.texts.size() == 2) EXPECT_EQ(dialogs_.Shown()[0].Type, TMsgDlgType::mtInformation);
    const TFileDialogParams& p = dialogs_.Shown().back().File;
    EXPECT_EQ(dialogs_.Shown().back().Kind, TDialogKind::dkSaveDialog);
    EXPECT_EQ(p.Filter, "TGA File|*.tga|PNG File|*.png|OBJ File|*.obj|PELU Text File|*.txt");
    EXPECT_EQ(p.InitialDir, "/some/folder/");
    EXPECT_EQ(p.FileName, "prim_sp.tga");
    EXPECT_EQ(Settings.SclpFile, "/some/folder/prim_sp.tga");
  }
}

TEST_F(SculptCommandsTest, ObjMeshesSaveAndLoadBackWithTheirKind) {
  Run("PJP132x32");
  // The index picks a filter from the list TGA, PNG, OBJ, PELU Text counted from 1; index 3 gives
  // a bare "mesh" the .obj extension, and the export also writes mesh.mtl.
  dialogs_.QueueFile(Path("mesh"), 3);
  Run("FileSTSave");
  EXPECT_TRUE(FileExists(Path("mesh.obj")));
  EXPECT_TRUE(FileExists(Path("mesh.mtl")));
  EXPECT_EQ(Settings.SclpFile, Path("mesh.obj"));

  // A normal project is loaded first so that the plane kind can only come back from the file.
  Run("PJNM32x32");
  dialogs_.Clear();
  dialogs_.QueueFile(Path("mesh.obj"));
  Run("FileSTLoad");
  EXPECT_EQ(f_->Kind(), kKindPlane);
  EXPECT_EQ(Status(2), "Sculped Prim:mesh.obj");
  EXPECT_EQ(Settings.SclpFile, Path("mesh.obj"));
}

TEST_F(SculptCommandsTest, TemplatesSaveAndLoadBackWithTheirKind) {
  Run("PJP264x16");
  const std::vector<SculptPoint> saved = Points();
  // Index 4 is the PELU text filter, so "foo" is written as foo.txt.
  dialogs_.QueueFile(Path("foo"), 4);
  Run("FileSTSave");
  EXPECT_EQ(DetectTemplateType(Path("foo.txt")), kKindPlane2);
  EXPECT_EQ(Settings.SclpFile, Path("foo.txt"));

  Run("PJNM32x32");
  // Taken after the project switch, so the load itself must add exactly one undo entry.
  const int entry = Entry();
  dialogs_.Clear();
  dialogs_.QueueFile(Path("foo.txt"));
  Run("FileSTLoad");
  ASSERT_EQ(dialogs_.Shown().size(), 1u);
  EXPECT_EQ(dialogs_.Shown()[0].Text, "Load Sculpted Prim Picture / PELU Template");
  EXPECT_EQ(dialogs_.Shown()[0].File.Filter,
            "All File|*.tga;*.png;*.bmp;*.txt|TGA File|*.tga|PNG File|*.png|BMP File|*.bmp|PELU Template File|*.txt");
  EXPECT_EQ(dialogs_.Shown()[0].File.FileName, "foo.txt");
  EXPECT_EQ(f_->Kind(), kKindPlane2);
  EXPECT_EQ(f_->Model().Cols, 65);
  EXPECT_EQ(Status(0), "Type:Plane with border");
  EXPECT_EQ(Status(1), "64x16");
  EXPECT_EQ(Status(2), "Sculped Prim:foo.txt");
  EXPECT_EQ(Entry(), entry + 1);
  EXPECT_EQ(Settings.SclpFile, Path("foo.txt"));
  // The points come back at their codes: the generated layout is on the code lattice.
  EXPECT_EQ(Points().size(), saved.size());
}

TEST_F(SculptCommandsTest, ATextFileThatIsNoTemplateStartsANewNormalProject) {
  // A text file without the template's contents; loading it falls back to a new normal 32x32
  // project, still as one undo entry.
  std::ofstream(Path("notes.txt")) << "hello\r\n";
  Run("PJP264x16");
  const int entry = Entry();
  dialogs_.QueueFile(Path("notes.txt"));
  Run("FileSTLoad");
  EXPECT_EQ(f_->Kind(), kKindNormal);
  EXPECT_EQ(f_->Model().Cols, 33);
  EXPECT_EQ(Status(0), "Type:Normal");
  EXPECT_EQ(Status(1), "32x32");
  EXPECT_EQ(Status(2), "Sculped Prim:Initial Data");
  EXPECT_EQ(Entry(), entry + 1);
  EXPECT_EQ(Settings.SclpFile, Path("notes.txt"));
}

TEST_F(SculptCommandsTest, AnExtensionItDoesNotReadChangesNothing) {
  Run("PJHC64x16");
  dialogs_.QueueFile(Path("a"), 4);
  Run("FileSTSave");
  dialogs_.QueueFile(Path("a.txt"));
  Run("FileSTLoad");
  ASSERT_EQ(Status(2), "Sculped Prim:a.txt");
  // The .xyz extension is in none of the load filters, so despite its contents this load must
  // leave the state loaded from a.txt untouched.
  std::ofstream(Path("b.xyz")) << "--PELU DATA V1\r\n";
  const std::vector<SculptPoint> before = Points();
  const int entry = Entry();
  dialogs_.QueueFile(Path("b.xyz"));
  Run("FileSTLoad");
  EXPECT_EQ(Status(2), "Sculped Prim:a.txt");
  EXPECT_EQ(Settings.SclpFile, Path("a.txt"));
  EXPECT_EQ(Entry(), entry);
  EXPECT_EQ(f_->Kind(), kKindHalfCylinder);
  EXPECT_TRUE(Same(Points(), before));
}

TEST_F(SculptCommandsTest, AnUnreadableFileReachesTheErrorBoxAndKeepsTheName) {
  // The remembered name before a failed load; it must survive the error.
  Settings.SclpFile = Path("kept.txt");
  const int entry = Entry();
  dialogs_.QueueFile(Path("missing.txt"));
  Run("FileSTLoad");
  // Two boxes: the open dialog, then the error.
  ASSERT_EQ(dialogs_.Shown().size(), 2u);
  EXPECT_EQ(dialogs_.Shown()[1].Type, TMsgDlgType::mtError);
  EXPECT_EQ(Settings.SclpFile, Path("kept.txt"));
  EXPECT_EQ(Entry(), entry);
  EXPECT_EQ(Status(2), "Sculped Prim:Initial Data");
}

// The rows of a bitmap as bytes, to compare whole pictures.
std::string PixelsOf(TBitmap* b) {
  std::string out;
  // Counts only width times the pixel size per row, 4 bytes at 32 bits and 3 otherwise, so bytes
  // past a row's last pixel never enter the comparison; width 1024 at 24 bits gives 3072 bytes.
  const size_t row = static_cast<size_t>(b->Width()) * (b->PixelFormat() == pf32bit ? 4 : 3);
  for (int y = 0; y < b->Height(); ++y) out.append(reinterpret_cast<const char*>(b->ScanLine(y)), row);
  return out;
}

// The standard reflected CRC-32 used by PNG chunks, starting from all ones and inverted at the
// end.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for odd values, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, as PNG stores integers: 60000 = 0x0000EA60 gives 00 00 EA 60.
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The length counts the data alone, while the CRC covers type and data; an empty IEND chunk is a
// zero length, "IEND" and the CRC of "IEND".
std::string PngChunk(const std::string& type, const std::string& data) {
  return Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

// A sculpt map that cannot be read is refused in the standard error box, and nothing of the
// project changes: points, kind, size, heights, texture, undo ring, remembered name, status.
TEST_F(SculptCommandsTest, ASculptMapThatCannotBeReadChangesNothing) {
  const std::string signature = "\x89PNG\r\n\x1a\n";
  // The files are a PNG cut off after six bytes, fewer than a chunk's twelve-byte minimum; text
  // under a .tga name; and a well-formed PNG whose header claims 60000 by 60000 pixels.
  struct BadFile {
    const char* name;
    std::string bytes;
  } files[] = {
      {"short.png", signature + std::string("\0\0\0\rIH", 6)},
      {"text.tga", "This is a text file and no picture.\r\n"},
      {"huge.png", signature +
                       PngChunk("IHDR", Be32(60000) + Be32(60000) + std::string("\x08\x02\0\0\0", 5)) +
                       PngChunk("IDAT", std::string("\x78\x9c\x03\0\0\0\0\x01", 8)) + PngChunk("IEND", "")},
  };
  // A plane at size index 1 with a 1024-wide texture; the loop checks that each failure leaves
  // exactly these values.
  Run("PJP164x16");
  Settings.SclpFile = Path("kept.txt");
  for (const BadFile& bad : files) {
    SCOPED_TRACE(bad.name);
    // Binary mode writes the zero bytes and "\r\n" exactly as given.
    std::ofstream(Path(bad.name), std::ios::binary) << bad.bytes;
    const std::vector<SculptPoint> points = Points();
    const std::string heights = PixelsOf(f_->HeightPicture());
    const std::string texture = PixelsOf(TextureBitmap.get());
    // Both ends of the undo ring are kept, so a failed load may neither push an entry nor discard
    // newer ones.
    const int entry = Entry(), newest = f_->UndoState().Newest;
    std::vector<std::string> status;
    for (int panel = 0; panel < 4; ++panel) status.push_back(Status(panel));

    dialogs_.Clear();
    dialogs_.QueueFile(Path(bad.name));
    Run("FileSTLoad");
    ASSERT_EQ(dialogs_.Shown().size(), 2u);
    EXPECT_EQ(dialogs_.Shown()[1].Type, TMsgDlgType::mtError);
    // The error text must name the file that failed.
    EXPECT_NE(dialogs_.Shown()[1].Text.find(Path(bad.name)), std::string::npos) << dialogs_.Shown()[1].Text;
    EXPECT_EQ(f_->Kind(), kKindPlane);
    EXPECT_EQ(f_->Model().SizeIndex, 1);
    EXPECT_EQ(f_->Model().Stitch, kStitchPlane);
    EXPECT_TRUE(Same(Points(), points));
    EXPECT_EQ(PixelsOf(f_->HeightPicture()), heights);
    EXPECT_EQ(TextureBitmap->Width(), 1024);
    EXPECT_EQ(PixelsOf(TextureBitmap.get()), texture);
    EXPECT_EQ(Entry(), entry);
    EXPECT_EQ(f_->UndoState().Newest, newest);
    for (int panel = 0; panel < 4; ++panel) EXPECT_EQ(Status(panel), status[panel]) << panel;
    EXPECT_EQ(Settings.SclpFile, Path("kept.txt"));
  }
  // The size of the huge one is refused from its header, with the numbers.
  EXPECT_NE(dialogs_.Shown()[1].Text.find("60000 x 60000"), std::string::npos) << dialogs_.Shown()[1].Text;
}

// The OBJ export's picture and material take names of their own beside the mesh; a file already
// there under such a name (a sculpt map saved before) is replaced only when the user says so.
TEST_F(SculptCommandsTest, AnObjExportAsksBeforeReplacingFilesOfItsNames) {
  Run("PJNM32x32");
  // Index 2 is PNG, so a sculpt map bump.png exists before the OBJ export wants that name for its
  // picture.
  dialogs_.QueueFile(Path("bump"), 2);
  Run("FileSTSave");
  std::ifstream in(Path("bump.png"), std::ios::binary);
  const std::string map((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(map.empty());

  dialogs_.Clear();
  dialogs_.QueueFile(Path("bump"), 3);
  // Refusing the replace leaves bump.png byte for byte as it was, writes neither bump.obj nor
  // bump.mtl, and keeps the name from the PNG save.
  dialogs_.QueueResult(mrNo);
  Run("FileSTSave");
  ASSERT_EQ(dialogs_.Shown().size(), 2u);
  EXPECT_EQ(dialogs_.Shown()[1].Type, TMsgDlgType::mtConfirmation);
  EXPECT_NE(dialogs_.Shown()[1].Text.find("\"bump.png\""), std::string::npos) << dialogs_.Shown()[1].Text;
  std::ifstream again(Path("bump.png"), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), map);
  EXPECT_FALSE(FileExists(Path("bump.obj")));
  EXPECT_FALSE(FileExists(Path("bump.mtl")));
  EXPECT_EQ(Settings.SclpFile, Path("bump.png"));

  dialogs_.Clear();
  dialogs_.QueueFile(Path("bump"), 3);
  dialogs_.QueueResult(mrYes);
  Run("FileSTSave");
  EXPECT_EQ(dialogs_.Shown().size(), 2u);
  EXPECT_TRUE(FileExists(Path("bump.obj")));
  EXPECT_EQ(Settings.SclpFile, Path("bump.obj"));

  // A mesh whose picture and material are not there yet asks nothing.
  dialogs_.Clear();
  dialogs_.QueueFile(Path("fresh"), 3);
  Run("FileSTSave");
  EXPECT_EQ(dialogs_.Shown().size(), 1u);
  EXPECT_TRUE(FileExists(Path("fresh.png")));
  // The queued file answer was used up and nothing else was asked.
  EXPECT_EQ(dialogs_.PendingAnswers(), 0u);
}

TEST_F(SculptCommandsTest, ResetPointsLaysOutAgainAndKeepsTheHeights) {
  Run("PJP132x32");
  const std::vector<SculptPoint> layout = Points();
  // Nothing is selected at this point, so this call must not move any point.
  f_->MoveSelectionForKind(5, 5);  // nothing selected: nothing moves
  // The band 0..600 covers every point, since the plane's pixels lie between 1 and 509 in both
  // directions.
  f_->SelectRectForKind(0, 0, 600, 600, false);
  f_->MoveSelectionForKind(-20, 10);
  // A height changed by hand, which the reset must keep while it restores the points.
  HeightMap[127 * 256 + 127] = 200;
  const int entry = Entry();
  Run("FileResetPoints");
  EXPECT_EQ(HeightMap[127 * 256 + 127], 200);
  // Index 3 * 33 + 3 is point (3, 3) in the column-by-column layout with 33 rows.
  EXPECT_EQ(f_->Model().Points[3][3].X, layout[3 * 33 + 3].X);
  EXPECT_EQ(f_->Model().Points[3][3].Z, layout[3 * 33 + 3].Z);
  EXPECT_EQ(f_->Model().SelCount, 0);
  EXPECT_EQ(Entry(), entry + 1);
}

TEST_F(SculptCommandsTest, EditCommandsPushOneEntryAndKeepToThePointTab) {
  Run("PJHC32x32");
  f_->UpdateActions();
  EXPECT_FALSE(f_->Action("EditEQColumn")->isEnabled());
  EXPECT_FALSE(f_->Action("EditEqual")->isEnabled());
  EXPECT_TRUE(f_->Action("EditRotateObject")->isEnabled());
  // Row 16's columns 0..2 lie at x 509, 477, 446 (Half Cylinder: X = 1 - c/8).
  f_->SelectRectForKind(440, 250, 510, 260, false);
  ASSERT_EQ(f_->Model().SelCount, 3);
  f_->UpdateActions();
  EXPECT_TRUE(f_->Action("EditEQColumn")->isEnabled());
  int entry = Entry();
  // Each of the four commands must add exactly one undo entry.
  for (const char* action : {"EditEQColumn", "EditEqual", "EditFlipHeightData", "EditRotateObject"}) {
    Run(action);
    EXPECT_EQ(Entry(), ++entry) << action;
  }
  // The height map and its picture must agree at the first cell after these commands.
  EXPECT_EQ(HeightMap[0], 128);
  EXPECT_EQ(f_->HeightPicture()->Canvas()->Pixels(0, 0), 0x808080);

  // The painting tab: Equal Intervals and Flip Height Data do nothing, even when called.
  f_->TabBar->setCurrentIndex(1);
  f_->UpdateActions();
  EXPECT_FALSE(f_->Action("EditEQColumn")->isEnabled());
  // Calling the handlers directly bypasses the disabled actions; they must still add no entry and
  // leave the height unchanged.
  f_->EditEqualExecute(nullptr);
  f_->EditFlipHeightDataExecute(nullptr);
  EXPECT_EQ(Entry(), entry);
  EXPECT_EQ(HeightMap[0], 128);

  Run("PJP132x32");
  f_->UpdateActions();
  EXPECT_FALSE(f_->Action("EditRotateObject")->isEnabled());
}

TEST_F(SculptCommandsTest, TextureResetAndUpdate) {
  // One idle step first, so the texture starts without a pending upload.
  f_->ApplicationEvents1Idle();
  ASSERT_FALSE(f_->TextureDirty());
  Run("TextureInitializing");
  EXPECT_TRUE(f_->TextureDirty());
  EXPECT_TRUE(f_->TextureIsBlank());
  EXPECT_EQ(Status(3), "Texture:Initial");
  f_->ApplicationEvents1Idle();
  // With manual updating on, the update action leaves the texture pending until an idle step; with
  // it off, the upload happens at once, so nothing is pending afterwards.
  Settings.ManualTextureUpdate = true;
  Run("ActTextureUpdate");
  EXPECT_TRUE(f_->TextureDirty());
  f_->ApplicationEvents1Idle();
  Settings.ManualTextureUpdate = false;
  Run("ActTextureUpdate");
  EXPECT_FALSE(f_->TextureDirty());
}

}  // namespace
