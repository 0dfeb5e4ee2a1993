/*
 * Counts engine base start-ups so nested calls register the classes once; DoneEngineBase at count
 * zero does nothing, and unregistration runs in reverse order.
 */
#include "glstage/Source/Base/GLStageBaseInit.h"

#include "glstage/Source/Base/GLColor.h"
#include "glstage/Source/Base/GLCoordinates.h"
#include "glstage/Source/Base/VectorLists.h"

namespace {
int g_baseStarted = 0;
}

void InitEngineBase() {
  if (g_baseStarted++ > 0) return;
  RegisterVectorListClasses();
  RegisterCoordinatesClasses();
  InitGLColor();
}

void DoneEngineBase() {
  if (g_baseStarted == 0 || --g_baseStarted > 0) return;
  UnRegisterCoordinatesClasses();
  UnRegisterVectorListClasses();
}
