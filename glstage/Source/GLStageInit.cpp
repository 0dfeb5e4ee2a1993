#include "glstage/Source/GLStageInit.h"

namespace {
int g_engineStarted = 0;
}

void InitEngine() {
  if (g_engineStarted++ > 0) return;
  // Each unit that registers classes or formats adds its call here.
}

void DoneEngine() {
  if (g_engineStarted == 0 || --g_engineStarted > 0) return;
}
