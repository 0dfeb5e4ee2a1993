// The File menu's commands for sculpted prims: Reset Points, Load Sculpted Prim (by the file's
// extension) and Save Sculpted Prim (level-of-detail check, stitching note, writer by the filter).
#include <QtGui/QAction>

#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluKinds.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"

namespace {

const char* const kSculptPrefix = "Sculped Prim:";
const char* const kLoadSculptTitle = "Load Sculpted Prim Picture / PELU Template";
const char* const kLoadSculptFilter =
    "All File|*.tga;*.png;*.bmp;*.txt|TGA File|*.tga|PNG File|*.png|BMP File|*.bmp|PELU Template File|*.txt";
const char* const kSaveSculptTitle = "Save Sclpted Prim";
const char* const kSaveSculptFilter = "TGA File|*.tga|PNG File|*.png|OBJ File|*.obj|PELU Text File|*.txt";
const char* const kLevelOfDetailWarning =
    "\"Level Of Detail\" is not Near.\r"
    "Please set \"Level Of Detail\" to Near and check the global image of a sculpted Prim saved.";
const char* const kPlaneNote = "Stitching type of this sculpted prim is \"plane\".";
const char* const kCylinderNote = "Stitching type of this sculpted prim is \"cylinder\".";

constexpr int kTemplateFilterIndex = 4;

// The kind (1..5) of a template file read into the model, 0 when it is none or was rejected.
PrimKind ReadTemplateFile(const std::string& fileName, SculptModel& m, TBitmap* heights) {
  const TemplateKind* k = KindDescription(static_cast<PrimKind>(DetectTemplateType(fileName)));
  return k != nullptr && PrimReadTemplate(*k, fileName, m, heights) == 0 ? k->Kind : kKindNone;
}

void WriteTemplateFile(PrimKind kind, const SculptModel& m, const std::string& fileName) {
  if (const TemplateKind* k = KindDescription(kind)) PrimWriteTemplate(*k, m, fileName);
}

}  // namespace

bool RunFileDialog(TOpenDialog& dialog, const char* title, const char* filter, const std::string& remembered) {
  dialog.SetTitle(title);
  dialog.SetFilter(filter);
  dialog.SetInitialDir(ExtractFilePath(remembered));
  dialog.SetFileName(ExtractFileName(remembered));
  return dialog.Execute();
}

void TMainFrm::FileResetPointsExecute(QAction*) {
  NewPrimProject(false, Kind_);
  TabControlChange();
  UndoPush(*Undo, *Model_, Kind_, HeightMap);
}

void TMainFrm::FileSTLoadExecute(QAction*) {
  if (!RunFileDialog(*OpenDialog1, kLoadSculptTitle, kLoadSculptFilter, Settings.SclpFile)) return;
  const std::string name = OpenDialog1->FileName();
  if (!LoadSculptFile(name)) return;
  TabControlChange();
  UndoPush(*Undo, *Model_, Kind_, HeightMap);
  Settings.SclpFile = name;
}

bool TMainFrm::LoadSculptFile(const std::string& fileName) {
  const std::string ext = UpperCase(ExtractFileExt(fileName));
  // A file of no known kind loads nothing: nothing about the project may change then.
  if (ext == ".TGA" || ext == ".PNG" || ext == ".BMP")
    Kind_ = LoadSculptMap(*Model_, fileName, -1) == 0 ? DetectKindOfLayout(*Model_) : kKindNone;
  else if (ext == ".OBJ")
    // A mesh that matches no layout leaves stale points: those must not pass for a load.
    Kind_ = ImportObj(*Model_, fileName) == 0 ? DetectKindOfLayout(*Model_) : kKindNone;
  else if (ext == ".TXT")
    Kind_ = ReadTemplateFile(fileName, *Model_, HeightBitmap.get());
  else
    return false;
  if (Kind_ == kKindNone) {
    NewPrimProject(true, kKindNone);
    SetStatus(2, QString::fromUtf8(kSculptPrefix) + "Initial Data");
  } else {
    SetStatus(2, QString::fromUtf8(kSculptPrefix) + QString::fromStdString(ExtractFileName(fileName)));
  }
  ShowTypeAndSize();
  RebuildTexture();
  CopyReference(*Model_);
  BuildPreviewMesh();
  TabControlChange();
  return true;
}

void TMainFrm::FileSTSaveExecute(QAction*) {
  if (Settings.ViewLevel != 1) {
    MessageDlg(kLevelOfDetailWarning, TMsgDlgType::mtWarning, TMsgDlgButtons{TMsgDlgBtn::mbOK});
    return;
  }
  ShowStitchNote();
  if (!RunFileDialog(*SaveDialog1, kSaveSculptTitle, kSaveSculptFilter, Settings.SclpFile)) return;
  std::string name = SaveDialog1->FileName();
  switch (SaveDialog1->FilterIndex()) {
    case 1:
    case 2: {
      name = ChangeFileExt(name, SaveDialog1->FilterIndex() == 1 ? ".tga" : ".png");
      std::string reason;
      if (SaveSculptMap(*Model_, name, &reason) != 0) throw Exception(reason);
      break;
    }
    case 3:
      name = ChangeFileExt(name, ".obj");
      ExportObj(*Model_, name);
      break;
    case kTemplateFilterIndex:
      name = ChangeFileExt(name, ".txt");
      WriteTemplateFile(Kind_, *Model_, name);
      break;
    default:
      return;
  }
  Settings.SclpFile = name;
}

void TMainFrm::ShowStitchNote() {
  if (Model_->Stitch == kStitchPlane)
    MessageDlg(kPlaneNote, TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK});
  else if (Model_->Stitch == kStitchCylinder)
    MessageDlg(kCylinderNote, TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK});
}
