#pragma once
// Vertical synchronisation of the viewer's window context.

enum TVSyncMode { vsmSync, vsmNoSync };

// The window system's calls on the swap interval of the current window (GLWindowSystem). Tests
// swap them to see which calls SetupVSync makes.
struct TSwapIntervalDispatch {
  bool (*GetSwapInterval)(int& interval);
  void (*SetSwapInterval)(int interval);
};
extern TSwapIntervalDispatch SwapIntervalDispatch;

// Sets the swap interval of the current window context to 1 for vsmSync and 0 for vsmNoSync,
// unless it already has that value. Nothing without swap control (PlatformSwapControl) or when the
// current context draws on no window; any other mode fails an assertion.
void SetupVSync(TVSyncMode mode);
