// The File menu's commands for sculpted prims: Reset Points, Load Sculpted Prim (by the file's
// extension) and Save Sculpted Prim (level-of-detail check, stitching note, writer by the filter).
#include <QtGui/QAction>

#include <vector>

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

// Whether the export of `objName` may write its picture and material file over files that are
// already there: they may be anything (a sculpt map of the same name), so the user is asked.
bool ConfirmObjCompanions(const std::string& objName) {
  std::vector<std::string> taken;
  const std::string png = ChangeFileExt(objName, ".png");
  // Without "FileOverWrite" the picture takes a free name instead.
  if (Settings.FileOverWrite && FileExists(png)) taken.push_back(png);
  const std::string mtl = ChangeFileExt(objName, ".mtl");
  if (FileExists(mtl)) taken.push_back(mtl);
  if (taken.empty()) return true;
  std::string text = "The OBJ export writes over ";
  for (size_t i = 0; i < taken.size(); ++i)
    text += (i == 0 ? "\"" : " and \"") + ExtractFileName(taken[i]) + "\"";
  text += taken.size() == 1 ? ", which is already there.\rReplace it?" : ", which are already there.\rReplace them?";
  return MessageDlg(text, TMsgDlgType::mtConfirmation, TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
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
  if (ext == ".TGA" || ext == ".PNG" || ext == ".BMP") {
    // A picture that cannot be read raises before anything is changed, as the other loads do.
    ReadSculptMap(*Model_, fileName, -1);
    Kind_ = DetectKindOfLayout(*Model_);
  }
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
      if (!ConfirmObjCompanions(name)) return;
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
