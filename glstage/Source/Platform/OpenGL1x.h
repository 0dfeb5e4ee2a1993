#pragma once
// The engine's gate to OpenGL and GLU.
//
// Every OpenGL call of the engine goes through one dispatch table, `GLDispatch`: the names glEnable,
// glActiveTextureARB ... are macros for its members, so tests can swap a member for a counting
// wrapper. OpenGL 1.0/1.1 members point at the library's own exports from the start; the newer ones
// are looked up in the current context by `BindEntryPoints` and nulled by `ReadExtensionFlags` when
// the context lacks their version or extension (the loaders return a stub for any name).
//
// Include this header before any Qt OpenGL header: Qt brings its own copy of the extension header,
// whose feature macros would hide the flags of the same names declared below.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"

#ifndef __glext_h_
#define __glext_h_ 1
#endif

// Placeholder type of names that no header declares; such members are never called.
using TGLGenericProc = void (*)();
using TGLXAllocateMemoryNVProc = void* (*)(GLsizei size, GLfloat readfreq, GLfloat writefreq, GLfloat priority);
using TGLXFreeMemoryNVProc = void (*)(void* pointer);

struct TGLDispatchTable {
#define GL_CORE(member, name) decltype(&::name) member = &::name;
#define GL_ENTRY(member, type, name, requirement) type member = nullptr;
#define GL_FLAG(name)
#define GLU_FLAG(name)
#include "glstage/Source/Platform/OpenGL1x_names.inc"
#undef GL_CORE
#undef GL_ENTRY
#undef GL_FLAG
#undef GLU_FLAG
};

// The process-wide dispatch table; written only by BindEntryPoints/ReadExtensionFlags (and tests).
extern TGLDispatchTable GLDispatch;

#include "glstage/Source/Platform/OpenGL1x_macros.inc"

// Version flags of the current context; false until the first ReadExtensionFlags.
extern bool GL_VERSION_1_0, GL_VERSION_1_1, GL_VERSION_1_2, GL_VERSION_1_3, GL_VERSION_1_4, GL_VERSION_1_5;
extern bool GL_VERSION_2_0, GL_VERSION_2_1, GL_VERSION_3_0;
extern bool GLU_VERSION_1_1, GLU_VERSION_1_2, GLU_VERSION_1_3;

// Extension flags, one per extension the engine knows, named by the extension.
#define GL_FLAG(name) extern bool name;
#define GLU_FLAG(name) extern bool name;
#define GL_CORE(member, name)
#define GL_ENTRY(member, type, name, requirement)
#include "glstage/Source/Platform/OpenGL1x_names.inc"
#undef GL_CORE
#undef GL_ENTRY
#undef GL_FLAG
#undef GLU_FLAG

// What the window system offers in place of the Windows-only extensions. The context that becomes
// current fills them: its platform extension string, whether it can set a swap interval; off-screen
// rendering means framebuffer objects here.
extern std::string PlatformExtensions;
extern bool PlatformSwapControl;
extern bool PlatformPbuffer;

// Driver identity for which the table was last built: the context's configuration number and the
// GL_VENDOR text. A context that sees a new pair rebinds.
extern int LastPixelFormat;
extern std::string LastVendor;

// Raised by CheckOpenGLError with the GLU text of the error.
PELU_DECLARE_EXCEPTION(EOpenGLError, Exception)

// When set, CheckOpenGLError only drains the error queue.
extern bool IgnoreOpenGLErrors;

// Explicit library handles (dlopen); the engine also links both libraries, so these only report
// whether they can be found.
bool LoadOpenGLLibraries();
bool LoadOpenGLFromLibraries(const std::string& openGLName, const std::string& gluName);
void UnloadOpenGLLibraries();
bool OpenGLLibrariesLoaded();

// Looks a name up in the current context (eglGetProcAddress, Qt's getProcAddress ...).
using TGLProcLoader = std::function<TGLGenericProc(const char* name)>;

// Resets the table and looks up every newer entry point with `loader` (GLU names in the GLU library).
void BindEntryPoints(const TGLProcLoader& loader);
// Reads version and extension strings of the current context, sets the flags, then nulls every
// entry point whose version or extension is absent.
void ReadExtensionFlags();
// Stores the platform extension string of the current context (EGL or GLX) and its swap control.
void ReadPlatformExtensionFlags(std::string_view platformExtensions, bool swapControl);

// "4.5 (Compatibility Profile) Mesa 22.3.6" -> (4, 5); (0, 0) when there is no major.minor pair.
void ParseVersionString(std::string_view text, int& major, int& minor);
// True when (major, minor) is at least (requiredMajor, requiredMinor).
bool VersionAtLeast(int requiredMajor, int requiredMinor, int major, int minor);
// True when `name` is one of the blank-separated tokens of `extensions` (case-sensitive).
bool HasExtension(std::string_view name, std::string_view extensions);
// HasExtension over the current GL extension string as last read.
bool HasExtension(std::string_view name);
bool HasPlatformExtension(std::string_view name);

// Raises EOpenGLError when OpenGL reports an error (unless IgnoreOpenGLErrors); drains the queue.
void CheckOpenGLError();
// Empties the error queue without raising.
void ClearOpenGLErrors();

// True when the current driver is Mesa.
bool IsMesaDriver();

// Start-up of the unit: the floating-point mode the engine runs with (all exceptions masked,
// extended precision, ties to even). Shutdown releases the explicit library handles.
void InitializeOpenGL1x();
void FinalizeOpenGL1x();
