// The 3-D input device's part of the idle work.
#include "editor/uMain.h"

void TMainFrm::Apply3DMouse() {}
