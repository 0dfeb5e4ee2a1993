// The measure hint of vector views.
#include "iesrc/views/ievect.h"

void TRoradIrVect::ReshowMeasureHint() {}
