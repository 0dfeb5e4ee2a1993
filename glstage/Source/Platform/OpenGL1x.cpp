/*
 * Owns the OpenGL dispatch table and the version, extension and platform flags, all generated by
 * expanding OpenGL1x_names.inc under different macro definitions. With a context current,
 * BindEntryPoints must run before ReadExtensionFlags. BindEntryPoints resets the table and fills
 * the newer entries; ReadExtensionFlags then sets the flags and nulls entries whose requirement
 * fails. The window system fills the platform flags separately; the rest is string helpers, error
 * draining, dlopen handles and floating-point start-up.
 */
#include "glstage/Source/Platform/OpenGL1x.h"

#include <dlfcn.h>
#include <fenv.h>
#include <fpu_control.h>

#include <cctype>
#include <charconv>

TGLDispatchTable GLDispatch;

bool GL_VERSION_1_0 = false, GL_VERSION_1_1 = false, GL_VERSION_1_2 = false, GL_VERSION_1_3 = false;
bool GL_VERSION_1_4 = false, GL_VERSION_1_5 = false, GL_VERSION_2_0 = false, GL_VERSION_2_1 = false;
bool GL_VERSION_3_0 = false;
bool GLU_VERSION_1_1 = false, GLU_VERSION_1_2 = false, GLU_VERSION_1_3 = false;

// This first expansion defines one false bool per GL_FLAG and GLU_FLAG. GL_CORE and GL_ENTRY stay
// empty through the two table expansions below and are undefined after them.
#define GL_FLAG(name) bool name = false;
#define GLU_FLAG(name) bool name = false;
#define GL_CORE(member, name)
#define GL_ENTRY(member, type, name, requirement)
#include "glstage/Source/Platform/OpenGL1x_names.inc"
#undef GL_FLAG
#undef GLU_FLAG

std::string PlatformExtensions;
bool PlatformSwapControl = false;
bool PlatformPbuffer = false;
int LastPixelFormat = 0;
std::string LastVendor;
bool IgnoreOpenGLErrors = false;

namespace {

void* g_openGLLibrary = nullptr;
void* g_gluLibrary = nullptr;
std::string g_glExtensions;
std::string g_glVersion;

struct TFlagEntry {
  const char* name;
  bool* flag;
};

// Pairs each extension flag with its stringized name. A flag's identifier must therefore spell the
// extension exactly as the driver lists it; GLU flags go to kGLUFlags.
#define GL_FLAG(name) {#name, &name},
#define GLU_FLAG(name)
const TFlagEntry kGLFlags[] = {
#include "glstage/Source/Platform/OpenGL1x_names.inc"
};
#undef GL_FLAG
#undef GLU_FLAG

#define GL_FLAG(name)
#define GLU_FLAG(name) {#name, &name},
const TFlagEntry kGLUFlags[] = {
#include "glstage/Source/Platform/OpenGL1x_names.inc"
};
#undef GL_FLAG
#undef GLU_FLAG
#undef GL_CORE
#undef GL_ENTRY

std::string_view StringOf(const GLubyte* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The integer of the whole text; false on anything but decimal digits.
bool ParseWhole(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters fail the check. So does overflow, since from_chars reports
  // result_out_of_range for a value too large for int.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool LoadOpenGLLibraries() {
  if (g_openGLLibrary && g_gluLibrary) return true;
  return LoadOpenGLFromLibraries("libGL.so.1", "libGLU.so.1");
}

// Unloads first, so a second call replaces the handles. RTLD_GLOBAL puts the libraries' symbols
// where BindEntryPoints' dlsym(RTLD_DEFAULT) searches. If either open fails, both are released.
bool LoadOpenGLFromLibraries(const std::string& openGLName, const std::string& gluName) {
  UnloadOpenGLLibraries();
  g_openGLLibrary = dlopen(openGLName.c_str(), RTLD_NOW | RTLD_GLOBAL);
  g_gluLibrary = dlopen(gluName.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (g_openGLLibrary && g_gluLibrary) return true;
  UnloadOpenGLLibraries();
  return false;
}

void UnloadOpenGLLibraries() {
  if (g_openGLLibrary) dlclose(g_openGLLibrary);
  if (g_gluLibrary) dlclose(g_gluLibrary);
  g_openGLLibrary = nullptr;
  g_gluLibrary = nullptr;
}

bool OpenGLLibrariesLoaded() { return g_openGLLibrary && g_gluLibrary; }

// Starts from a default table: core members point at the exports and newer ones are null. Names
// beginning with glu are searched in the process's global symbols, the rest through the loader. An
// empty loader leaves those null.
void BindEntryPoints(const TGLProcLoader& loader) {
  GLDispatch = TGLDispatchTable{};
  auto lookup = [&](const char* name) -> TGLGenericProc {
    if (name[0] == 'g' && name[1] == 'l' && name[2] == 'u')
      return reinterpret_cast<TGLGenericProc>(dlsym(RTLD_DEFAULT, name));
    return loader ? loader(name) : nullptr;
  };
#define GL_CORE(member, name)
#define GL_ENTRY(member, type, name, requirement) \
  GLDispatch.member = reinterpret_cast<decltype(GLDispatch.member)>(lookup(#name));
#define GL_FLAG(name)
#define GLU_FLAG(name)
#include "glstage/Source/Platform/OpenGL1x_names.inc"
#undef GL_CORE
#undef GL_ENTRY
#undef GL_FLAG
#undef GLU_FLAG
}

// A version string of "2.1 Mesa" parses to (2, 1), so GL_VERSION_1_1 through GL_VERSION_2_1 are
// true and GL_VERSION_3_0 is false. GL_VERSION_1_0 is set whatever the string says.
void ReadExtensionFlags() {
  int major = 0, minor = 0;
  g_glVersion = std::string(StringOf(glGetString(GL_VERSION)));
  ParseVersionString(g_glVersion, major, minor);
  GL_VERSION_1_0 = true;
  GL_VERSION_1_1 = VersionAtLeast(1, 1, major, minor);
  GL_VERSION_1_2 = VersionAtLeast(1, 2, major, minor);
  GL_VERSION_1_3 = VersionAtLeast(1, 3, major, minor);
  GL_VERSION_1_4 = VersionAtLeast(1, 4, major, minor);
  GL_VERSION_1_5 = VersionAtLeast(1, 5, major, minor);
  GL_VERSION_2_0 = VersionAtLeast(2, 0, major, minor);
  GL_VERSION_2_1 = VersionAtLeast(2, 1, major, minor);
  GL_VERSION_3_0 = VersionAtLeast(3, 0, major, minor);

  // ParseVersionString zeroes major and minor first, so GL's values do not carry into the GLU
  // flags.
  ParseVersionString(StringOf(gluGetString(GLU_VERSION)), major, minor);
  GLU_VERSION_1_1 = true;
  GLU_VERSION_1_2 = VersionAtLeast(1, 2, major, minor);
  GLU_VERSION_1_3 = VersionAtLeast(1, 3, major, minor);

  g_glExtensions = std::string(StringOf(glGetString(GL_EXTENSIONS)));
  for (const TFlagEntry& e : kGLFlags) *e.flag = HasExtension(e.name, g_glExtensions);
  const std::string_view gluExtensions = StringOf(gluGetString(GLU_EXTENSIONS));
  for (const TFlagEntry& e : kGLUFlags) *e.flag = HasExtension(e.name, gluExtensions);

  PlatformPbuffer = GL_EXT_framebuffer_object || GL_VERSION_3_0;

  // The loaders hand out a stub for every name, so presence is decided by the flags alone.
#define GL_CORE(member, name)
// Each requirement expression reads the flags just set, so this expansion must stay after them. An
// entry whose requirement is false becomes null.
#define GL_ENTRY(member, type, name, requirement) \
  if (!(requirement)) GLDispatch.member = nullptr;
#define GL_FLAG(name)
#define GLU_FLAG(name)
#include "glstage/Source/Platform/OpenGL1x_names.inc"
#undef GL_CORE
#undef GL_ENTRY
#undef GL_FLAG
#undef GLU_FLAG
}

void ReadPlatformExtensionFlags(std::string_view platformExtensions, bool swapControl) {
  PlatformExtensions = std::string(platformExtensions);
  PlatformSwapControl = swapControl;
}

// Only the first dot counts, and the digit runs around it are taken whole. "10.15" gives (10, 15)
// and "1.2.8" gives (1, 2). "x 1.a 2.3" gives (0, 0), because the character after the first dot is
// not a digit.
void ParseVersionString(std::string_view text, int& major, int& minor) {
  major = 0;
  minor = 0;
  const size_t p = text.find('.');
  if (p == std::string_view::npos || p < 1 || p + 1 >= text.size()) return;
  if (!IsDigit(text[p - 1]) || !IsDigit(text[p + 1])) return;
  size_t first = p - 1;
  while (first > 0 && IsDigit(text[first - 1])) --first;
  size_t last = p + 1;
  while (last + 1 < text.size() && IsDigit(text[last + 1])) ++last;
  int ma = 0, mi = 0;
  if (!ParseWhole(text.substr(first, p - first), ma) || !ParseWhole(text.substr(p + 1, last - p), mi)) return;
  major = ma;
  minor = mi;
}

// Major decides first: (1, 5) is met by (2, 0), but (3, 0) is not met by (2, 1).
bool VersionAtLeast(int requiredMajor, int requiredMinor, int major, int minor) {
  return requiredMajor < major || (requiredMajor == major && minor >= requiredMinor);
}

// Only a space separates tokens, and runs of spaces are skipped. Searching A in "A_B A" rejects
// the first token and matches the second. An empty list gives false.
bool HasExtension(std::string_view name, std::string_view extensions) {
  if (name.empty()) return false;
  // Whole tokens only: a name must neither be part of a longer one nor miss the first entry.
  size_t pos = 0;
  while (pos < extensions.size()) {
    while (pos < extensions.size() && extensions[pos] == ' ') ++pos;
    size_t end = extensions.find(' ', pos);
    if (end == std::string_view::npos) end = extensions.size();
    if (extensions.substr(pos, end - pos) == name) return true;
    pos = end;
  }
  return false;
}

bool HasExtension(std::string_view name) { return HasExtension(name, g_glExtensions); }

bool HasPlatformExtension(std::string_view name) { return HasExtension(name, PlatformExtensions); }

// The text raised is that of the first error read. Up to six more errors are read and dropped,
// stopping at the first GL_NO_ERROR.
void CheckOpenGLError() {
  const GLenum e = glGetError();
  if (e == GL_NO_ERROR) return;
  for (int i = 0; i < 6 && glGetError() != GL_NO_ERROR; ++i) {
  }
  if (!IgnoreOpenGLErrors) {
    const std::string_view text = StringOf(gluErrorString(e));
    throw EOpenGLError(std::string(text));
  }
}

void ClearOpenGLErrors() {
  for (int i = 0; i < 7 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Searches the version string kept by ReadExtensionFlags, so it is false before that runs.
bool IsMesaDriver() { return g_glVersion.find("Mesa") != std::string::npos; }

void InitializeOpenGL1x() {
  // All exceptions masked, 64-bit extended precision, round to nearest (ties to even): a division
  // by zero gives an infinity, rounding halves goes to the even neighbour. The masks are set on
  // the vector unit too, where float and double arithmetic runs.
  fedisableexcept(FE_ALL_EXCEPT);
  fpu_control_t word = 0x133F;
  _FPU_SETCW(word);
  feclearexcept(FE_ALL_EXCEPT);
  fesetround(FE_TONEAREST);
}

void FinalizeOpenGL1x() { UnloadOpenGLLibraries(); }
