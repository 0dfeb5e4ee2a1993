#include "editor/uSculptedPeluHalfCylinder.h"

#include "editor/uPeluHeightDraw.h"
#include "editor/uSculptedPrimN.h"

namespace uSculptedPeluHalfCylinder {

namespace {
int32_t H(const SculptModel& m) { return (m.Cols - 1) / 2; }
}  // namespace

void PrimMakeTexture(const SculptModel& m, TIEBitmap* base) {
  BuildTexture(m, base, 0, H(m) - 1, 0, m.Rows - 2);
}

int32_t PrimLoadBase(const SculptModel& m, const std::string& fileName, TBitmap* heightBitmap, TIEBitmap* base) {
  return LoadBasePicture(m, fileName, heightBitmap, base, H(m), m.Rows - 1, H(m), 0);
}

void PrimLoadTexture(const SculptModel& m, const std::string& fileName, TIEBitmap* base) {
  LoadPictureToRegion(m, fileName, base, H(m), m.Rows - 1, H(m), 0);
}

void PrimResetTexture(const SculptModel& m, TIEBitmap* base) { ClearRegionPicture(m, base, H(m), m.Rows - 1, H(m), 0); }

namespace {
bool Fits(int32_t cols, int32_t rows) { return cols >= 3 && rows >= 2; }
bool SizeFits(const SculptModel& m) { return Fits(m.Cols, m.Rows); }
}  // namespace

void PrimApplyRelief(SculptModel& m) {
  if (!SizeFits(m)) return;
  const int C = m.Cols, R = m.Rows, H = (C - 1) / 2;
  ApplyHeights(m, 0, H, 0, R - 1);
  // The back columns H+1..C-2 keep the generator's half circle.
  for (int r = 0; r < R; ++r) m.Points[C - 1][r] = m.Points[0][r];
}

void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset) {
  if (reset) ResetHeightMap(heightBitmap);
  const int R = m.Rows;
  if (SizeFits(m)) {
    for (int r = 0; r < R; ++r) FillHalfRoundRow(m, r, static_cast<double>(2.0L * r / (R - 1) - 1.0L));
  }
  PrimApplyRelief(m);
}

namespace {
PrimRegion Region(int32_t cols, int32_t rows) { return {0, (cols - 1) / 2, 0, rows - 1}; }
PrimRegion RegionOf(const SculptModel& m) { return Region(m.Cols, m.Rows); }
}  // namespace

const TemplateKind kTemplate = {kKindHalfCylinder, kStitchCylinder, Region, true, Fits, PrimGenerate, PrimApplyRelief};

int32_t PrimReadTemplate(const std::string& fileName, SculptModel& m, TBitmap* heightBitmap) {
  return ReadTemplate(kTemplate, fileName, m, heightBitmap);
}

void PrimWriteTemplate(const SculptModel& m, const std::string& fileName) { WriteTemplate(kTemplate, m, fileName); }

void PrimDrawView(const SculptModel& m, TBitmap* image, TBitmap* heightBitmap) {
  DrawEditView(m, image, heightBitmap, RegionOf(m));
}

bool PrimMouseDown(SculptModel& m, int32_t x, int32_t y, bool shift) {
  return HitTestPoint(m, x, y, RegionOf(m), shift);
}

void PrimSelectRect(SculptModel& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool shift) {
  SelectInRect(m, x1, y1, x2, y2, shift, RegionOf(m));
}

void PrimMoveSelection(SculptModel& m, int32_t dx, int32_t dy) {
  MoveSelected(m, dx, dy, RegionOf(m));
  SettleRegionEdit(m, PrimApplyRelief);
}

void PrimEqualIntervals(SculptModel& m) {
  if (EqualIntervals(m, RegionOf(m))) SettleRegionEdit(m, PrimApplyRelief);
}

void PrimEqualColumns(SculptModel& m) {
  if (EqualColumns(m, RegionOf(m))) SettleRegionEdit(m, PrimApplyRelief);
}

}  // namespace uSculptedPeluHalfCylinder
