// The View menu's height-data commands: the height map loaded from a picture's blue channel and
// saved as a Targa or PNG picture of its grey view.
#include <QtGui/QAction>

#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"

// Kept outside the unnamed namespace so the texture commands can use it too; entries come in
// description|pattern pairs, and the first pair matches every listed picture type.
const char* const kPictureFilter =
    "All File|*.tga;*.jpg;*.png;*.bmp;*.psd|TGA File|*.tga|JPEG File|*.jpg|PNG File|*.png|BMP File|*.bmp|PSD File|*.psd";

namespace {

const char* const kLoadHeightTitle = "Load Height Data Picture";
const char* const kSaveHeightTitle = "Save Height Data";
const char* const kSaveHeightFilter = "TGA File|*.tga|PNG File|*.png";

// Filter indexes count from 1 in the order of kSaveHeightFilter, so 2 is the PNG entry.
constexpr int kPngFilterIndex = 2;

}  // namespace

void TMainFrm::ViewLoadHeightDataExecute(QAction*) {
  if (!RunFileDialog(*OpenDialog1, kLoadHeightTitle, kPictureFilter, Settings.HighFile)) return;
  const std::string name = OpenDialog1->FileName();
  // LoadHeightMap throws on a picture it cannot read, so a failed load leaves the old name in
  // Settings.HighFile.
  LoadHeightMap(name, HeightBitmap.get());
  RedrawEditView();
  ApplyReliefForKind();
  CopyReference(*Model_);
  BuildPreviewMesh();
  Settings.HighFile = name;
}

void TMainFrm::ViewSaveHeightDataExecute(QAction*) {
  if (!RunFileDialog(*SaveDialog1, kSaveHeightTitle, kSaveHeightFilter, Settings.HighFile)) return;
  std::string name = SaveDialog1->FileName();
  if (SaveDialog1->FilterIndex() == kPngFilterIndex) name = ChangeFileExt(name, ".png");
  std::string reason;
  // A failed write throws before Settings.HighFile is updated.
  if (SavePicture(name, HeightBitmap.get(), nullptr, &reason) != 0) throw Exception(reason);
  Settings.HighFile = name;
}
