// The measure hint of vector views.
#include "iesrc/views/ievect.h"

void TRoradIrVect::ReshowMeasureHint() {}
void TRoradIrVect::ShowMeasureHint(int32_t, int32_t) {}
void TRoradIrVect::HideMeasureHint() {}
