// The text kinds of vector objects: label of a label line, text, memo, ruler, angle.
#include "iesrc/views/ievect.h"

void TRoradIrVect::DrawObjectLabel(TVectObject&, TVectDrawState&) {}
void TRoradIrVect::DrawObjectText(TVectObject&, TVectDrawState&) {}
void TRoradIrVect::DrawObjectMemo(TVectObject&, TVectDrawState&) {}
void TRoradIrVect::DrawObjectRuler(TVectObject&, TVectDrawState&) {}
void TRoradIrVect::DrawObjectAngle(TVectObject&, TVectDrawState&) {}
