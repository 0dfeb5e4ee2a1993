#pragma once
// The "half sphere" prim kind: its layout and its relief.
#include <string>

#include "editor/uSculptedPeluBase.h"

class TBitmap;
class TIEBitmap;

namespace uSculptedPeluHalfSphere {

// Operations 1 to 4: the texture over the kind's cells and the base picture in its frame.
void PrimMakeTexture(const SculptModel& m, TIEBitmap* base);
int32_t PrimLoadBase(const SculptModel& m, const std::string& fileName, TBitmap* heightBitmap, TIEBitmap* base);
void PrimLoadTexture(const SculptModel& m, const std::string& fileName, TIEBitmap* base);
void PrimResetTexture(const SculptModel& m, TIEBitmap* base);
// Sets Y of every editable point from the height map and rewrites the points outside the region.
void PrimApplyRelief(SculptModel& m);
// Lays the kind's points out evenly (after resetting the height map when asked), then the relief.
void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset);
// Reads the kind's template text file: 0 when read, -1 when rejected.
int32_t PrimReadTemplate(const std::string& fileName, SculptModel& m, TBitmap* heightBitmap);
// Writes the kind's template text file, replacing an existing one.
void PrimWriteTemplate(const SculptModel& m, const std::string& fileName);

// Operations 9 to 14: the 2-D view over the kind's editable region. A move or a spacing that acted
// is followed by the clamp, the relief and the seams.
void PrimDrawView(const SculptModel& m, TBitmap* image, TBitmap* heightBitmap);
bool PrimMouseDown(SculptModel& m, int32_t x, int32_t y, bool shift);
void PrimSelectRect(SculptModel& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool shift);
void PrimMoveSelection(SculptModel& m, int32_t dx, int32_t dy);
void PrimEqualIntervals(SculptModel& m);
void PrimEqualColumns(SculptModel& m);

// The kind as the template routine sees it.
extern const TemplateKind kTemplate;

}  // namespace uSculptedPeluHalfSphere
