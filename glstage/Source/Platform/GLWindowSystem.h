#pragma once
// What the window system under the Qt contexts offers: the platform extensions of the binding and
// the swap interval of the current window. GLX on X11; EGL when Qt draws through it. Kept apart
// from Qt's headers, whose names clash with the macros of the X11 ones.

// Reads the platform extension string of the current context into the binding
// (PlatformExtensions, PlatformSwapControl). Swap control means GLX_EXT_swap_control or
// GLX_MESA_swap_control; none under EGL, which cannot read an interval back.
void ReadWindowSystemExtensions();

// The swap interval of the current GLX drawable; false when there is none or no way to read it.
bool GetCurrentSwapInterval(int& interval);
// Sets the swap interval of the current GLX drawable, through whichever extension reads it.
void SetCurrentSwapInterval(int interval);
