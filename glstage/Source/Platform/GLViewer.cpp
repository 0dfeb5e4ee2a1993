/*
 * Switches the current window context between swap interval 1 and 0 through the replaceable
 * SwapIntervalDispatch. It reads the interval first, so an unchanged one is not set again.
 */
#include "glstage/Source/Platform/GLViewer.h"

#include "glstage/Source/Platform/GLQtContext.h"
#include "glstage/Source/Platform/GLWindowSystem.h"

TSwapIntervalDispatch SwapIntervalDispatch = {&GetCurrentSwapInterval, &SetCurrentSwapInterval};

void SetupVSync(TVSyncMode mode) {
  if (!PlatformSwapControl) return;
  const auto* context = dynamic_cast<const TGLQtContext*>(CurrentContext);
  if (!context || !context->Window()) return;
  int interval = 0;
  // An interval that cannot be read is left unchanged.
  if (!SwapIntervalDispatch.GetSwapInterval(interval)) return;
  switch (mode) {
    case vsmSync:
      if (interval != 1) SwapIntervalDispatch.SetSwapInterval(1);
      break;
    case vsmNoSync:
      if (interval != 0) SwapIntervalDispatch.SetSwapInterval(0);
      break;
    default: Assert(false); break;
  }
}
