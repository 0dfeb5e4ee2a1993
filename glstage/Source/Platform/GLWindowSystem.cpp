// The X11 headers come first: the binding's macros rename glX entry points that they declare.
#include <GL/glx.h>

#ifndef EGL_NO_X11
#define EGL_NO_X11
#endif
#include <EGL/egl.h>

#include "glstage/Source/Platform/GLWindowSystem.h"
#include "glstage/Source/Platform/OpenGL1x.h"

namespace {

// Looks an entry point up by name and casts it to Proc, so the caller's Proc must match the
// function's real signature.
template <class Proc>
Proc GLXProc(const char* name) {
  return reinterpret_cast<Proc>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace

// GLX wins when a GLX display and context are both current; otherwise an EGL display is used,
// otherwise nothing. Every path writes the platform flags, so values from an earlier context are
// replaced.
void ReadWindowSystemExtensions() {
  Display* display = glXGetCurrentDisplay();
  GLXContext context = glXGetCurrentContext();
  if (display && context) {
    int screen = 0;
    glXQueryContext(display, context, GLX_SCREEN, &screen);
    const char* text = glXQueryExtensionsString(display, screen);
    // A null string becomes empty, and no extension is found in it.
    const std::string_view extensions = text ? text : "";
    ReadPlatformExtensionFlags(extensions, HasExtension("GLX_EXT_swap_control", extensions) ||
                                               HasExtension("GLX_MESA_swap_control", extensions));
    return;
  }
  EGLDisplay eglDisplay = eglGetCurrentDisplay();
  if (eglDisplay != EGL_NO_DISPLAY) {
    const char* text = eglQueryString(eglDisplay, EGL_EXTENSIONS);
    ReadPlatformExtensionFlags(text ? text : "", false);
    return;
  }
  ReadPlatformExtensionFlags("", false);
}

// Relies on PlatformExtensions having been read first. GLX_EXT_swap_control is preferred and
// answered by a drawable attribute query. The MESA path calls its function, and false comes back
// when neither extension works.
bool GetCurrentSwapInterval(int& interval) {
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (!display || !drawable) return false;
  if (HasPlatformExtension("GLX_EXT_swap_control")) {
    unsigned value = 0;
    glXQueryDrawable(display, drawable, GLX_SWAP_INTERVAL_EXT, &value);
    interval = static_cast<int>(value);
    return true;
  }
  if (HasPlatformExtension("GLX_MESA_swap_control")) {
    auto get = GLXProc<PFNGLXGETSWAPINTERVALMESAPROC>("glXGetSwapIntervalMESA");
    if (!get) return false;
    interval = get();
    return true;
  }
  return false;
}

// Uses the same preference as the getter. A failed lookup or a missing extension sets nothing,
// without any report.
void SetCurrentSwapInterval(int interval) {
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (!display || !drawable) return;
  if (HasPlatformExtension("GLX_EXT_swap_control")) {
    if (auto set = GLXProc<PFNGLXSWAPINTERVALEXTPROC>("glXSwapIntervalEXT")) set(display, drawable, interval);
  } else if (HasPlatformExtension("GLX_MESA_swap_control")) {
    if (auto set = GLXProc<PFNGLXSWAPINTERVALMESAPROC>("glXSwapIntervalMESA")) set(static_cast<unsigned>(interval));
  }
}
