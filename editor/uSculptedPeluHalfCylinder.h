#pragma once
// The "half cylinder" prim kind: its layout and its relief. Its description carries them, with its
// region, texture cells and picture frame, to the shared operations of uSculptedPeluKinds.
#include "editor/uSculptedPeluBase.h"

class TBitmap;

namespace uSculptedPeluHalfCylinder {

// Sets Y of every editable point from the height map and rewrites the points outside the region.
void PrimApplyRelief(SculptModel& m);
// Lays the kind's points out evenly (after resetting the height map when asked), then the relief.
void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset);

// The kind's description.
extern const TemplateKind kTemplate;

}  // namespace uSculptedPeluHalfCylinder
