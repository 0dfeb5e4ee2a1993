/*
 * Runs the fourteen operations once for all kinds. KindDescription picks a kind's TemplateKind,
 * and each operation reads its region, texture cells or picture frame for the model's current size
 * before calling the shared routine. Relief and generation go straight to the kind's own
 * functions. Edits that move points pass the kind's relief on, so the model is settled afterwards.
 */
#include "editor/uSculptedPeluKinds.h"

#include "editor/uSculptedPeluHalfCylinder.h"
#include "editor/uSculptedPeluHalfSphere.h"
#include "editor/uSculptedPeluNormal.h"
#include "editor/uSculptedPeluPlane.h"
#include "editor/uSculptedPeluPlane2.h"
#include "editor/uSculptedPrimN.h"

namespace {

// These evaluate the kind's layout functions at the model's current Cols and Rows, so a resized
// model gets fresh bounds.
PrimRegion RegionOf(const TemplateKind& kind, const SculptModel& m) { return kind.Region(m.Cols, m.Rows); }
PrimRegion CellsOf(const TemplateKind& kind, const SculptModel& m) { return kind.TextureCells(m.Cols, m.Rows); }
PictureFrame FrameOf(const TemplateKind& kind, const SculptModel& m) { return kind.Frame(m.Cols, m.Rows); }

}  // namespace

// Only the five listed kinds have a description; any other value gives nullptr, which callers must
// check before calling an operation.
const TemplateKind* KindDescription(PrimKind kind) {
  switch (kind) {
    case kKindNormal: return &uSculptedPeluNormal::kTemplate;
    case kKindPlane: return &uSculptedPeluPlane::kTemplate;
    case kKindPlane2: return &uSculptedPeluPlane2::kTemplate;
    case kKindHalfCylinder: return &uSculptedPeluHalfCylinder::kTemplate;
    case kKindHalfSphere: return &uSculptedPeluHalfSphere::kTemplate;
    default: return nullptr;
  }
}

// The cell range ends one before the region's last column and row, since each cell lies between
// two points.
void PrimMakeTexture(const TemplateKind& kind, const SculptModel& m, TIEBitmap* base) {
  const PrimRegion c = CellsOf(kind, m);
  BuildTexture(m, base, c.c0, c.c1, c.r0, c.r1);
}

int32_t PrimLoadBase(const TemplateKind& kind, const SculptModel& m, const std::string& fileName,
                     TBitmap* heightBitmap, TIEBitmap* base) {
  // The frame is recomputed from the current size, so the base picture lands where the kind's
  // region lies now.
  const PictureFrame f = FrameOf(kind, m);
  return LoadBasePicture(m, fileName, heightBitmap, base, f.w, f.h, f.x0, f.y0);
}

void PrimLoadTexture(const TemplateKind& kind, const SculptModel& m, const std::string& fileName, TIEBitmap* base) {
  const PictureFrame f = FrameOf(kind, m);
  LoadPictureToRegion(m, fileName, base, f.w, f.h, f.x0, f.y0);
}

void PrimResetTexture(const TemplateKind& kind, const SculptModel& m, TIEBitmap* base) {
  const PictureFrame f = FrameOf(kind, m);
  ClearRegionPicture(m, base, f.w, f.h, f.x0, f.y0);
}

// The kind's own relief runs directly; no clamp or seam step is added here.
void PrimApplyRelief(const TemplateKind& kind, SculptModel& m) { kind.Relief(m); }

void PrimGenerate(const TemplateKind& kind, SculptModel& m, TBitmap* heightBitmap, bool reset) {
  kind.Generate(m, heightBitmap, reset);
}

int32_t PrimReadTemplate(const TemplateKind& kind, const std::string& fileName, SculptModel& m,
                         TBitmap* heightBitmap) {
  return ReadTemplate(kind, fileName, m, heightBitmap);
}

void PrimWriteTemplate(const TemplateKind& kind, const SculptModel& m, const std::string& fileName) {
  WriteTemplate(kind, m, fileName);
}

void PrimDrawView(const TemplateKind& kind, const SculptModel& m, TBitmap* image, TBitmap* heightBitmap) {
  DrawEditView(m, image, heightBitmap, RegionOf(kind, m));
}

bool PrimMouseDown(const TemplateKind& kind, SculptModel& m, int32_t x, int32_t y, bool shift) {
  return HitTestPoint(m, x, y, RegionOf(kind, m), shift);
}

void PrimSelectRect(const TemplateKind& kind, SculptModel& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    bool shift) {
  SelectInRect(m, x1, y1, x2, y2, shift, RegionOf(kind, m));
}

// Unlike the spacing operations below, a move is always settled, whether or not any point moved.
void PrimMoveSelection(const TemplateKind& kind, SculptModel& m, int32_t dx, int32_t dy) {
  MoveSelected(m, dx, dy, RegionOf(kind, m));
  SettleRegionEdit(m, kind.Relief);
}

void PrimEqualIntervals(const TemplateKind& kind, SculptModel& m) {
  // Settling runs only when EqualIntervals reports that it changed points; otherwise the model is
  // left untouched.
  if (EqualIntervals(m, RegionOf(kind, m))) SettleRegionEdit(m, kind.Relief);
}

void PrimEqualColumns(const TemplateKind& kind, SculptModel& m) {
  // EqualColumns follows the same rule: its result decides whether the clamp, relief and seams
  // run.
  if (EqualColumns(m, RegionOf(kind, m))) SettleRegionEdit(m, kind.Relief);
}
