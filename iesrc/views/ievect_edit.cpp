// Mouse and keyboard editing of vector objects.
#include "iesrc/views/ievect.h"

#include <QtCore/QTimer>

void TRoradIrVect::DrawPolylinePoints(TBitmap*) {}

void TRoradIrVect::TimerTick() { vectTimer_->stop(); }

void TRoradIrVect::CancelInteraction() {}
