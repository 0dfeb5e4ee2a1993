// In-place text editing of text and memo objects.
#include "iesrc/views/ievect.h"

void TRoradIrVect::StartTextEditing() { editedObject_ = -1; }
void TRoradIrVect::EndTextEditing(bool) {}
