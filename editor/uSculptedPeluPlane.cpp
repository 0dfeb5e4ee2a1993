#include "editor/uSculptedPeluPlane.h"

#include "editor/uPeluHeightDraw.h"
#include "editor/uSculptedPrimN.h"

namespace uSculptedPeluPlane {

void PrimMakeTexture(const SculptModel& m, TIEBitmap* base) {
  BuildTexture(m, base, 0, m.Cols - 2, 0, m.Rows - 2);
}

int32_t PrimLoadBase(const SculptModel& m, const std::string& fileName, TBitmap* heightBitmap, TIEBitmap* base) {
  return LoadBasePicture(m, fileName, heightBitmap, base, m.Cols - 1, m.Rows - 1, 0, 0);
}

void PrimLoadTexture(const SculptModel& m, const std::string& fileName, TIEBitmap* base) {
  LoadPictureToRegion(m, fileName, base, m.Cols - 1, m.Rows - 1, 0, 0);
}

void PrimResetTexture(const SculptModel& m, TIEBitmap* base) { ClearRegionPicture(m, base, m.Cols - 1, m.Rows - 1, 0, 0); }

namespace {
bool Fits(int32_t cols, int32_t rows) { return cols >= 2 && rows >= 2; }
}  // namespace

void PrimApplyRelief(SculptModel& m) {
  if (!Fits(m.Cols, m.Rows)) return;
  ApplyHeights(m, 0, m.Cols - 1, 0, m.Rows - 1);
}

void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset) {
  if (reset) ResetHeightMap(heightBitmap);
  const int C = m.Cols, R = m.Rows;
  if (Fits(C, R)) {
    for (int r = 0; r < R; ++r)
      for (int c = 0; c < C; ++c) {
        m.Points[c][r].X = static_cast<double>(1.0L - 2.0L * c / (C - 1));
        m.Points[c][r].Z = static_cast<double>(2.0L * r / (R - 1) - 1.0L);
      }
  }
  PrimApplyRelief(m);
}

namespace {
PrimRegion Region(int32_t cols, int32_t rows) { return {0, cols - 1, 0, rows - 1}; }
PrimRegion RegionOf(const SculptModel& m) { return Region(m.Cols, m.Rows); }
}  // namespace

const TemplateKind kTemplate = {kKindPlane, kStitchPlane, Region, false, Fits, PrimGenerate, PrimApplyRelief};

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

}  // namespace uSculptedPeluPlane
