/*
 * Keeps a nesting count: only the first start-up and the last shutdown get past their guards.
 */
#include "iesrc/hyieutils.h"

namespace {
int g_staticInitCount = 0;
}

void StaticInitialize() {
  if (g_staticInitCount++ > 0) return;
}

void StaticFinalize() {
  if (g_staticInitCount == 0 || --g_staticInitCount > 0) return;
}
