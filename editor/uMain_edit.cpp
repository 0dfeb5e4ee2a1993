// The 2-D view's drawing and the editing of points through the current kind: the per-kind
// dispatch of the view and region operations, the tail every edit ends with, and the Edit and
// Texture commands.
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>

#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluKinds.h"
#include "platform/graphics/Graphics.h"

// --- Dispatch -----------------------------------------------------------------------------------

void TMainFrm::RedrawEditView() {
  // With no description for Kind_, nothing is drawn and Image keeps the pixmap it last showed.
  if (const TemplateKind* k = KindDescription(Kind_)) {
    PrimDrawView(*k, *Model_, ImagePicture.get(), HeightBitmap.get());
    ShowEditImage();
  }
}

void TMainFrm::ShowEditImage() {
  Image->setPixmap(QPixmap::fromImage(ImagePicture->ToQImage()));
  // The label is sized to the picture, so a mouse position on Image is also a pixel position on
  // the picture's canvas.
  Image->resize(ImagePicture->Width(), ImagePicture->Height());
}

void TMainFrm::MoveSelectionForKind(int32_t dx, int32_t dy) {
  if (const TemplateKind* k = KindDescription(Kind_)) PrimMoveSelection(*k, *Model_, dx, dy);
}

bool TMainFrm::MouseDownForKind(int32_t x, int32_t y, bool shift) {
  const TemplateKind* k = KindDescription(Kind_);
  // With no kind, a press grabs nothing, so ImageMouseDown starts a rubber band instead of a drag.
  return k != nullptr && PrimMouseDown(*k, *Model_, x, y, shift);
}

void TMainFrm::SelectRectForKind(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool shift) {
  if (const TemplateKind* k = KindDescription(Kind_)) PrimSelectRect(*k, *Model_, x1, y1, x2, y2, shift);
}

void TMainFrm::EqualIntervalsForKind() {
  if (const TemplateKind* k = KindDescription(Kind_)) PrimEqualIntervals(*k, *Model_);
}

void TMainFrm::EqualColumnsForKind() {
  if (const TemplateKind* k = KindDescription(Kind_)) PrimEqualColumns(*k, *Model_);
}

// This is the tail of each edit. The view is redrawn before the reference copy and the preview
// mesh are rebuilt, and the undo snapshot is pushed last so it holds the finished edit. The
// texture follows only when ManualTextureUpdate is off.
void TMainFrm::FinishEdit() {
  RedrawEditView();
  CopyReference(*Model_);
  BuildPreviewMesh();
  UndoPush(*Undo, *Model_, Kind_, HeightMap);
  if (!Settings.ManualTextureUpdate) RebuildTexture();
}

// --- Edit menu ----------------------------------------------------------------------------------

void TMainFrm::EditEQColumnExecute(QAction*) {
  EqualColumnsForKind();
  FinishEdit();
}

void TMainFrm::EditEqualExecute(QAction*) {
  // Acts only in the point tab (tab 0).
  if (CurrentTab_ != 0) return;
  EqualIntervalsForKind();
  FinishEdit();
}

void TMainFrm::EditFlipHeightDataExecute(QAction*) {
  if (CurrentTab_ != 0) return;
  InvertHeightMap(HeightBitmap.get());
  ApplyReliefForKind();
  // Same steps as FinishEdit, without the texture rebuild.
  RedrawEditView();
  CopyReference(*Model_);
  BuildPreviewMesh();
  UndoPush(*Undo, *Model_, Kind_, HeightMap);
}

void TMainFrm::EditRotateObjectExecute(QAction*) {
  // The points turn first, then the relief is applied to them before the clamp.
  RotateObject(*Model_);
  ApplyReliefForKind();
  // A rim point at X = 128/127 turns to -128/127, outside the range every file can hold.
  ClampModel(*Model_);
  RedrawEditView();
  CopyReference(*Model_);
  BuildPreviewMesh();
  UndoPush(*Undo, *Model_, Kind_, HeightMap);
}

// --- Texture menu -------------------------------------------------------------------------------

void TMainFrm::TextureInitializingExecute(QAction*) { ResetTexture(); }

// Rebuilds on demand, which is the way left when ManualTextureUpdate holds back the rebuild after
// edits.
void TMainFrm::ActTextureUpdateExecute(QAction*) { RebuildTexture(); }
