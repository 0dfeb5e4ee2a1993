// The base picture and the texture: the kind's texture operations, Load Base Picture, the
// Texture menu's Load and Save, and the kind of a layout that a mesh load found.
#include <QtGui/QAction>

#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluKinds.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"

namespace {

const char* const kLoadBaseTitle = "Load Base Picture";
const char* const kLoadTextureTitle = "Load Texture";
const char* const kSaveTextureTitle = "Save TexTure";
// PNG is listed first so that filter index 1 picks it in TextureSaveExecute.
const char* const kSaveTextureFilter = "PNG File|*.png|TGA File|*.tga";

// Prefixes the file name, without its directory, for the status bar.
QString WithName(const char* prefix, const std::string& fileName) {
  return QString::fromUtf8(prefix) + QString::fromStdString(ExtractFileName(fileName));
}

}  // namespace

// A kind with no description makes this do nothing.
void TMainFrm::MakeTextureForKind() {
  if (const TemplateKind* k = KindDescription(Kind_)) PrimMakeTexture(*k, *Model_, BasePicture.get());
}

void TMainFrm::ResetTextureForKind() {
  if (const TemplateKind* k = KindDescription(Kind_)) PrimResetTexture(*k, *Model_, BasePicture.get());
}

void TMainFrm::FileBaseLoadExecute(QAction*) {
  if (!RunFileDialog(*OpenDialog1, kLoadBaseTitle, kPictureFilter, Settings.BaseFile)) return;
  const std::string name = OpenDialog1->FileName();
  LoadBaseForKind(name);
  TabControlChange();
  // The undo snapshot is taken after the load and tab change, so it holds the model, kind and
  // heights they produced.
  UndoPush(*Undo, *Model_, Kind_, HeightMap);
  Settings.BaseFile = name;
  // Derives the sculpt and texture defaults from the base name: /pics/rock.jpg gives
  // /pics/rock_sp.tga and /pics/rock_tx.png.
  const std::string stem = ExtractFilePath(name) + ChangeFileExt(ExtractFileName(name), "");
  Settings.SclpFile = stem + "_sp.tga";
  Settings.TxtrFile = stem + "_tx.png";
}

void TMainFrm::LoadBaseForKind(const std::string& fileName) {
  const TemplateKind* k = KindDescription(Kind_);
  // A missing kind description counts as a failed load, with result -1.
  const int32_t result =
      k != nullptr ? PrimLoadBase(*k, *Model_, fileName, HeightBitmap.get(), BasePicture.get()) : -1;
  // Only a successful load rebuilds the mesh, names the file in status slots 2 and 3 and marks the
  // texture as not blank; ShowTypeAndSize runs either way.
  if (result == 0) {
    ApplyReliefForKind();
    BuildPreviewMesh();
    CopyReference(*Model_);
    BuildPreviewMesh();
    SetStatus(2, WithName("Sculped Prim:", fileName));
    SetStatus(3, WithName("Texture:", fileName));
    RebuildTexture();
    TextureIsBlank_ = false;
  }
  ShowTypeAndSize();
}

void TMainFrm::TextureLoadExecute(QAction*) {
  if (!RunFileDialog(*OpenDialog1, kLoadTextureTitle, kPictureFilter, Settings.TxtrFile)) return;
  const std::string name = OpenDialog1->FileName();
  LoadTextureForKind(name);
  Settings.TxtrFile = name;
}

// Even without a kind description, the texture is rebuilt, marked not blank and named in status
// slot 3.
void TMainFrm::LoadTextureForKind(const std::string& fileName) {
  if (const TemplateKind* k = KindDescription(Kind_)) PrimLoadTexture(*k, *Model_, fileName, BasePicture.get());
  RebuildTexture();
  TextureIsBlank_ = false;
  // The edit view is redrawn only on tabs 0 and 1.
  if (CurrentTab_ < 2) RedrawEditView();
  SetStatus(3, WithName("Texture:", fileName));
}

void TMainFrm::TextureSaveExecute(QAction*) {
  if (!RunFileDialog(*SaveDialog1, kSaveTextureTitle, kSaveTextureFilter, Settings.TxtrFile)) return;
  std::string name = SaveDialog1->FileName();
  if (SaveDialog1->FilterIndex() == 1) name = ChangeFileExt(name, ".png");
  // A picture that could not be written must not be remembered as saved.
  std::string reason;
  if (SavePicture(name, TextureBitmap.get(), nullptr, &reason) != 0) {
    std::string text = "Cannot create file \"" + ExpandFileName(name) + "\".";
    // A reason that already names the file is used alone; otherwise it is appended, so reason
    // "disk full" gives: Cannot create file "/x/a.png". disk full
    if (!reason.empty()) text = reason.find(ExtractFileName(name)) != std::string::npos ? reason : text + " " + reason;
    throw EFCreateError(text);
  }
  Settings.TxtrFile = name;
}
