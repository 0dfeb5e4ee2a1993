// The base picture and the texture: the kind's texture operations, Load Base Picture, the
// Texture menu's Load and Save, and the kind of a layout that a mesh load found.
#include <QtGui/QAction>

#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluHalfCylinder.h"
#include "editor/uSculptedPeluHalfSphere.h"
#include "editor/uSculptedPeluNormal.h"
#include "editor/uSculptedPeluPlane.h"
#include "editor/uSculptedPeluPlane2.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"

namespace {

const char* const kLoadBaseTitle = "Load Base Picture";
const char* const kLoadTextureTitle = "Load Texture";
const char* const kSaveTextureTitle = "Save TexTure";
const char* const kSaveTextureFilter = "PNG File|*.png|TGA File|*.tga";

QString WithName(const char* prefix, const std::string& fileName) {
  return QString::fromUtf8(prefix) + QString::fromStdString(ExtractFileName(fileName));
}

}  // namespace

void TMainFrm::MakeTextureForKind() {
  const SculptModel& m = *Model_;
  TIEBitmap* base = BasePicture.get();
  switch (Kind_) {
    case kKindNormal: uSculptedPeluNormal::PrimMakeTexture(m, base); break;
    case kKindPlane: uSculptedPeluPlane::PrimMakeTexture(m, base); break;
    case kKindPlane2: uSculptedPeluPlane2::PrimMakeTexture(m, base); break;
    case kKindHalfCylinder: uSculptedPeluHalfCylinder::PrimMakeTexture(m, base); break;
    case kKindHalfSphere: uSculptedPeluHalfSphere::PrimMakeTexture(m, base); break;
    default: break;
  }
}

void TMainFrm::ResetTextureForKind() {
  const SculptModel& m = *Model_;
  TIEBitmap* base = BasePicture.get();
  switch (Kind_) {
    case kKindNormal: uSculptedPeluNormal::PrimResetTexture(m, base); break;
    case kKindPlane: uSculptedPeluPlane::PrimResetTexture(m, base); break;
    case kKindPlane2: uSculptedPeluPlane2::PrimResetTexture(m, base); break;
    case kKindHalfCylinder: uSculptedPeluHalfCylinder::PrimResetTexture(m, base); break;
    case kKindHalfSphere: uSculptedPeluHalfSphere::PrimResetTexture(m, base); break;
    default: break;
  }
}

void TMainFrm::FileBaseLoadExecute(QAction*) {
  if (!RunFileDialog(*OpenDialog1, kLoadBaseTitle, kPictureFilter, Settings.BaseFile)) return;
  const std::string name = OpenDialog1->FileName();
  LoadBaseForKind(name);
  TabControlChange();
  UndoPush(*Undo, *Model_, Kind_, HeightMap);
  Settings.BaseFile = name;
  const std::string stem = ExtractFilePath(name) + ChangeFileExt(ExtractFileName(name), "");
  Settings.SclpFile = stem + "_sp.tga";
  Settings.TxtrFile = stem + "_tx.png";
}

void TMainFrm::LoadBaseForKind(const std::string& fileName) {
  const SculptModel& m = *Model_;
  TBitmap* heights = HeightBitmap.get();
  TIEBitmap* base = BasePicture.get();
  int32_t result = -1;
  switch (Kind_) {
    case kKindNormal: result = uSculptedPeluNormal::PrimLoadBase(m, fileName, heights, base); break;
    case kKindPlane: result = uSculptedPeluPlane::PrimLoadBase(m, fileName, heights, base); break;
    case kKindPlane2: result = uSculptedPeluPlane2::PrimLoadBase(m, fileName, heights, base); break;
    case kKindHalfCylinder: result = uSculptedPeluHalfCylinder::PrimLoadBase(m, fileName, heights, base); break;
    case kKindHalfSphere: result = uSculptedPeluHalfSphere::PrimLoadBase(m, fileName, heights, base); break;
    default: break;
  }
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

void TMainFrm::LoadTextureForKind(const std::string& fileName) {
  const SculptModel& m = *Model_;
  TIEBitmap* base = BasePicture.get();
  switch (Kind_) {
    case kKindNormal: uSculptedPeluNormal::PrimLoadTexture(m, fileName, base); break;
    case kKindPlane: uSculptedPeluPlane::PrimLoadTexture(m, fileName, base); break;
    case kKindPlane2: uSculptedPeluPlane2::PrimLoadTexture(m, fileName, base); break;
    case kKindHalfCylinder: uSculptedPeluHalfCylinder::PrimLoadTexture(m, fileName, base); break;
    case kKindHalfSphere: uSculptedPeluHalfSphere::PrimLoadTexture(m, fileName, base); break;
    default: break;
  }
  RebuildTexture();
  TextureIsBlank_ = false;
  if (CurrentTab_ < 2) RedrawEditView();
  SetStatus(3, WithName("Texture:", fileName));
}

void TMainFrm::TextureSaveExecute(QAction*) {
  if (!RunFileDialog(*SaveDialog1, kSaveTextureTitle, kSaveTextureFilter, Settings.TxtrFile)) return;
  std::string name = SaveDialog1->FileName();
  if (SaveDialog1->FilterIndex() == 1) name = ChangeFileExt(name, ".png");
  // A picture that could not be written must not be remembered as saved.
  if (SavePicture(name, TextureBitmap.get(), nullptr) != 0)
    throw EFCreateError("Cannot create file \"" + ExpandFileName(name) + "\".");
  Settings.TxtrFile = name;
}
