// The 2-D view's drawing and the editing of points through the current kind: the per-kind
// dispatch of the view and region operations, the tail every edit ends with, and the Edit and
// Texture commands.
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>

#include "editor/uMain.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluHalfCylinder.h"
#include "editor/uSculptedPeluHalfSphere.h"
#include "editor/uSculptedPeluNormal.h"
#include "editor/uSculptedPeluPlane.h"
#include "editor/uSculptedPeluPlane2.h"
#include "platform/graphics/Graphics.h"

namespace {

// The region operations of one kind.
struct RegionOps {
  void (*DrawView)(const SculptModel&, TBitmap*, TBitmap*);
  bool (*MouseDown)(SculptModel&, int32_t, int32_t, bool);
  void (*SelectRect)(SculptModel&, int32_t, int32_t, int32_t, int32_t, bool);
  void (*MoveSelection)(SculptModel&, int32_t, int32_t);
  void (*EqualIntervals)(SculptModel&);
  void (*EqualColumns)(SculptModel&);
};

// Indexed by PrimKind 1..5.
const RegionOps kRegionOps[5] = {
    {uSculptedPeluNormal::PrimDrawView, uSculptedPeluNormal::PrimMouseDown,
     uSculptedPeluNormal::PrimSelectRect, uSculptedPeluNormal::PrimMoveSelection,
     uSculptedPeluNormal::PrimEqualIntervals, uSculptedPeluNormal::PrimEqualColumns},
    {uSculptedPeluPlane::PrimDrawView, uSculptedPeluPlane::PrimMouseDown,
     uSculptedPeluPlane::PrimSelectRect, uSculptedPeluPlane::PrimMoveSelection,
     uSculptedPeluPlane::PrimEqualIntervals, uSculptedPeluPlane::PrimEqualColumns},
    {uSculptedPeluPlane2::PrimDrawView, uSculptedPeluPlane2::PrimMouseDown,
     uSculptedPeluPlane2::PrimSelectRect, uSculptedPeluPlane2::PrimMoveSelection,
     uSculptedPeluPlane2::PrimEqualIntervals, uSculptedPeluPlane2::PrimEqualColumns},
    {uSculptedPeluHalfCylinder::PrimDrawView, uSculptedPeluHalfCylinder::PrimMouseDown,
     uSculptedPeluHalfCylinder::PrimSelectRect, uSculptedPeluHalfCylinder::PrimMoveSelection,
     uSculptedPeluHalfCylinder::PrimEqualIntervals, uSculptedPeluHalfCylinder::PrimEqualColumns},
    {uSculptedPeluHalfSphere::PrimDrawView, uSculptedPeluHalfSphere::PrimMouseDown,
     uSculptedPeluHalfSphere::PrimSelectRect, uSculptedPeluHalfSphere::PrimMoveSelection,
     uSculptedPeluHalfSphere::PrimEqualIntervals, uSculptedPeluHalfSphere::PrimEqualColumns},
};

// Kind 0 and anything above 5 have no operations.
const RegionOps* OpsOf(PrimKind kind) {
  return kind >= kKindNormal && kind <= kKindHalfSphere ? &kRegionOps[kind - 1] : nullptr;
}

}  // namespace

// --- Dispatch -----------------------------------------------------------------------------------

void TMainFrm::RedrawEditView() {
  if (const RegionOps* ops = OpsOf(Kind_)) {
    ops->DrawView(*Model_, ImagePicture.get(), HeightBitmap.get());
    ShowEditImage();
  }
}

void TMainFrm::ShowEditImage() {
  Image->setPixmap(QPixmap::fromImage(ImagePicture->ToQImage()));
  Image->resize(ImagePicture->Width(), ImagePicture->Height());
}

void TMainFrm::MoveSelectionForKind(int32_t dx, int32_t dy) {
  if (const RegionOps* ops = OpsOf(Kind_)) ops->MoveSelection(*Model_, dx, dy);
}

bool TMainFrm::MouseDownForKind(int32_t x, int32_t y, bool shift) {
  const RegionOps* ops = OpsOf(Kind_);
  return ops != nullptr && ops->MouseDown(*Model_, x, y, shift);
}

void TMainFrm::SelectRectForKind(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool shift) {
  if (const RegionOps* ops = OpsOf(Kind_)) ops->SelectRect(*Model_, x1, y1, x2, y2, shift);
}

void TMainFrm::EqualIntervalsForKind() {
  if (const RegionOps* ops = OpsOf(Kind_)) ops->EqualIntervals(*Model_);
}

void TMainFrm::EqualColumnsForKind() {
  if (const RegionOps* ops = OpsOf(Kind_)) ops->EqualColumns(*Model_);
}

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
  if (CurrentTab_ != 0) return;
  EqualIntervalsForKind();
  FinishEdit();
}

void TMainFrm::EditFlipHeightDataExecute(QAction*) {
  if (CurrentTab_ != 0) return;
  InvertHeightMap(HeightBitmap.get());
  ApplyReliefForKind();
  RedrawEditView();
  CopyReference(*Model_);
  BuildPreviewMesh();
  UndoPush(*Undo, *Model_, Kind_, HeightMap);
}

void TMainFrm::EditRotateObjectExecute(QAction*) {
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

void TMainFrm::ActTextureUpdateExecute(QAction*) { RebuildTexture(); }
