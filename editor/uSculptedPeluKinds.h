#pragma once
// The fourteen operations of a prim kind, one set for all five: each takes the kind's description
// (the kTemplate of its unit) and works on what the description says differs. The main window
// dispatches through the description of its current kind.
#include <cstdint>
#include <string>

#include "editor/uSculptedPeluBase.h"

class TBitmap;
class TIEBitmap;

// The description of a PrimKind (kKindNormal .. kKindHalfSphere); nullptr for none and above 5.
const TemplateKind* KindDescription(PrimKind kind);

// Operations 1 to 4: the texture over the kind's cells and the base picture in its frame.
void PrimMakeTexture(const TemplateKind& kind, const SculptModel& m, TIEBitmap* base);
int32_t PrimLoadBase(const TemplateKind& kind, const SculptModel& m, const std::string& fileName,
                     TBitmap* heightBitmap, TIEBitmap* base);
void PrimLoadTexture(const TemplateKind& kind, const SculptModel& m, const std::string& fileName, TIEBitmap* base);
void PrimResetTexture(const TemplateKind& kind, const SculptModel& m, TIEBitmap* base);
// Operations 5 and 6: the kind's relief; its layout (after resetting the height map when asked),
// then the relief.
void PrimApplyRelief(const TemplateKind& kind, SculptModel& m);
void PrimGenerate(const TemplateKind& kind, SculptModel& m, TBitmap* heightBitmap, bool reset);
// Operations 7 and 8: the kind's template text file; reading gives 0, or -1 when rejected.
int32_t PrimReadTemplate(const TemplateKind& kind, const std::string& fileName, SculptModel& m,
                         TBitmap* heightBitmap);
void PrimWriteTemplate(const TemplateKind& kind, const SculptModel& m, const std::string& fileName);

// Operations 9 to 14: the 2-D view over the kind's editable region. A move or a spacing that acted
// is followed by the clamp, the relief and the seams.
void PrimDrawView(const TemplateKind& kind, const SculptModel& m, TBitmap* image, TBitmap* heightBitmap);
bool PrimMouseDown(const TemplateKind& kind, SculptModel& m, int32_t x, int32_t y, bool shift);
void PrimSelectRect(const TemplateKind& kind, SculptModel& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    bool shift);
void PrimMoveSelection(const TemplateKind& kind, SculptModel& m, int32_t dx, int32_t dy);
void PrimEqualIntervals(const TemplateKind& kind, SculptModel& m);
void PrimEqualColumns(const TemplateKind& kind, SculptModel& m);
