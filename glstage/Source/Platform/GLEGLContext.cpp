/*
 * Implements the platform context on EGL. One display is opened per process, preferring the Mesa
 * surfaceless platform, and every context shares with one anchor context that is never destroyed.
 * Configurations are chosen by comparing score arrays rather than through eglChooseConfig.
 * Contexts on an output device have no surface and draw into a framebuffer object that each
 * activation resizes to the device. Memory contexts draw into a pbuffer, or into a
 * multi-attachment framebuffer object when more than one buffer is asked for. Activation reloads
 * the process-wide entry points and extension flags only when the configuration or the vendor
 * string changes.
 */
#include "glstage/Source/Platform/GLEGLContext.h"

#ifndef EGL_NO_X11
#define EGL_NO_X11
#endif
// EGL's context type shares its name with the engine's exception class; it is EGLContextHandle here.
#define EGLContext EGLContextHandle
#include <EGL/egl.h>
#include <EGL/eglext.h>
#undef EGLContext

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

// EGL_NO_CONTEXT names the type through the renamed typedef, so it cannot be used here.
constexpr EGLContextHandle kNoContext = nullptr;

// Set only by a successful OpenDisplay and reused by every context; a failed open leaves it unset,
// so the next call tries again.
EGLDisplay g_display = EGL_NO_DISPLAY;
// Every context is created sharing with this one, which lives as long as the process, so the
// share group survives the destruction of any context the engine made.
EGLContextHandle g_anchor = kNoContext;

// Turns an eglGetError code into its constant's name for messages; any code not listed gives
// "unknown EGL error".
const char* EGLErrorName(EGLint error) {
  switch (error) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
  }
}

// Reads eglGetError, which also resets EGL's error state, so it must be called right after the
// failing EGL call.
[[noreturn]] void RaiseOSError() {
  throw EOSError(std::string("OS Error : ") + EGLErrorName(eglGetError()));
}

// The surfaceless platform is used only when the client extension string lists it and
// eglGetPlatformDisplayEXT resolves; the extension string is null where client extensions are
// unsupported. Otherwise, or when that display is not returned, the default display is used.
EGLDisplay OpenDisplay() {
  if (g_display != EGL_NO_DISPLAY) return g_display;
  EGLDisplay display = EGL_NO_DISPLAY;
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay && clientExtensions &&
      HasExtension("EGL_MESA_platform_surfaceless", clientExtensions))
    display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) RaiseOSError();
  g_display = display;
  return display;
}

// Yields 0 when the attribute query fails, because the result of eglGetConfigAttrib is not
// checked.
EGLint ConfigValue(EGLDisplay display, EGLConfig config, EGLint attribute) {
  EGLint value = 0;
  eglGetConfigAttrib(display, config, attribute, &value);
  return value;
}

struct TWantedFormat {
  int red, green, blue, alpha, depth, stencil, samples;
  bool pbuffer;
};

// Smaller is better, compared key by key. Mesa lists 10-bit configurations first for 8/8/8,
// so the colour sizes must match exactly rather than "at least".
std::array<int, 7> ConfigScore(EGLDisplay display, EGLConfig config, const TWantedFormat& w) {
  const int r = ConfigValue(display, config, EGL_RED_SIZE);
  const int g = ConfigValue(display, config, EGL_GREEN_SIZE);
  const int b = ConfigValue(display, config, EGL_BLUE_SIZE);
  const int a = ConfigValue(display, config, EGL_ALPHA_SIZE);
  const int d = ConfigValue(display, config, EGL_DEPTH_SIZE);
  const int s = ConfigValue(display, config, EGL_STENCIL_SIZE);
  const int samples = ConfigValue(display, config, EGL_SAMPLES);
  // Example: asking 5/6/5 of an 8/8/8 configuration scores 3+2+3 = 8; asking 8/8/8 of a 10/10/10
  // one scores 6; an exact match scores 0.
  const int colorMismatch = std::abs(r - w.red) + std::abs(g - w.green) + std::abs(b - w.blue);
  // Each buffer below its request costs one point, however many bits it lacks, so this key only
  // counts shortfalls.
  const int missing = (d < w.depth ? 1 : 0) + (s < w.stencil ? 1 : 0) + (a < w.alpha ? 1 : 0);
  // Fewer samples than asked is worse than more.
  const int sampleMiss = samples < w.samples ? 1000 + w.samples - samples : samples - w.samples;
  // Keys by priority: colour distance, missing buffers, samples, inexact alpha, depth distance,
  // stencil distance; the seventh is always 0. Example: asking 4 samples, a 2-sample configuration
  // scores 1002 and an 8-sample one scores 4.
  return {colorMismatch, missing, sampleMiss, a == w.alpha ? 0 : 1, std::abs(d - w.depth),
          std::abs(s - w.stencil), 0};
}

// Ties keep the earlier configuration, because only a strictly smaller score replaces the best.
EGLConfig ChooseConfig(EGLDisplay display, const TWantedFormat& wanted) {
  EGLint count = 0;
  // The first call only counts the configurations; zero configurations is an error.
  if (!eglGetConfigs(display, nullptr, 0, &count) || count <= 0) RaiseOSError();
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  eglGetConfigs(display, configs.data(), count, &count);
  EGLConfig best = nullptr;
  std::array<int, 7> bestScore{};
  for (EGLint i = 0; i < count; ++i) {
    EGLConfig c = configs[static_cast<size_t>(i)];
    // Only configurations that render desktop OpenGL are kept, and for pbuffers only those that
    // offer pbuffer surfaces.
    if (!(ConfigValue(display, c, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT)) continue;
    if (wanted.pbuffer && !(ConfigValue(display, c, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT)) continue;
    const std::array<int, 7> score = ConfigScore(display, c, wanted);
    // std::array compares lexicographically, so a later key only decides between equal earlier
    // keys.
    if (!best || score < bestScore) {
      best = c;
      bestScore = score;
    }
  }
  if (!best) throw EGLContext("No EGL configuration for OpenGL");
  return best;
}

// Adapter handed to BindEntryPoints in DoActivate so that GL entry points are resolved through
// EGL.
TGLGenericProc LookUp(const char* name) { return reinterpret_cast<TGLGenericProc>(eglGetProcAddress(name)); }

}  // namespace

// Opening the display here also caches it for the contexts created later.
bool EGLAvailable() {
  try {
    OpenDisplay();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// The platform context is destroyed here because the base destructor can no longer dispatch to
// these overrides; every error is swallowed.
TGLEGLContext::~TGLEGLContext() {
  if (IsValid()) {
    try {
      DestroyContext();
    } catch (...) {
    }
  }
}

// Factory that RegisterGLEGLContext adds to the context classes.
std::unique_ptr<TGLContext> TGLEGLContext::CreateInstance() { return std::make_unique<TGLEGLContext>(); }

// The device is read as a TGLEGLOutput whose Width and Height size the framebuffer at each
// activation; no surface is created.
void TGLEGLContext::DoCreateContext(TGLOutputDevice outputDevice) {
  outputDevice_ = outputDevice;
  output_ = static_cast<TGLEGLOutput*>(outputDevice);
  Create(false, 0, 0);
}

// A buffer count of 0 or below becomes 1, which draws straight into the pbuffer without a
// framebuffer object.
void TGLEGLContext::DoCreateMemoryContext(TGLOutputDevice outputDevice, int width, int height, int bufferCount) {
  outputDevice_ = outputDevice;
  output_ = nullptr;
  memoryBufferCount_ = std::max(1, bufferCount);
  Create(true, width, height);
}

void TGLEGLContext::Create(bool withPbuffer, int width, int height) {
  EGLDisplay display = OpenDisplay();
  if (!eglBindAPI(EGL_OPENGL_API)) RaiseOSError();

  // 8/8/8 colour by default; ColorBits of 16 or less asks 5/6/5, 64 or more asks 16 per channel.
  // Samples stay 0 without anti-aliasing.
  TWantedFormat wanted{8, 8, 8, AlphaBits(), DepthBits(), StencilBits(), 0, withPbuffer};
  if (ColorBits() <= 16) {
    wanted.red = 5;
    wanted.green = 6;
    wanted.blue = 5;
  } else if (ColorBits() >= 64) {
    wanted.red = wanted.green = wanted.blue = 16;
  }
  // The HQ modes ask for the same sample counts; they differ only by the filter hint set in
  // DoActivate.
  switch (AntiAliasing()) {
    case aa2x:
    case aa2xHQ: wanted.samples = 2; break;
    case aa4x:
    case aa4xHQ: wanted.samples = 4; break;
    default: break;
  }
  EGLConfig config = ChooseConfig(display, wanted);

  // Compatibility profile: the engine draws with display lists, immediate mode and client arrays.
  const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
  // The profile attribute comes from EGL_KHR_create_context; without it the context is created
  // with an empty attribute list.
  const bool createContextExt = displayExtensions && HasExtension("EGL_KHR_create_context", displayExtensions);
  const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                  EGL_NONE};
  const EGLint plain[] = {EGL_NONE};
  const EGLint* attributes = createContextExt ? compatibility : plain;

  // The anchor takes the configuration and attributes of the first context created and is never
  // destroyed here.
  if (g_anchor == kNoContext) {
    g_anchor = eglCreateContext(display, config, kNoContext, attributes);
    if (g_anchor == kNoContext) RaiseOSError();
  }

  EGLSurface surface = EGL_NO_SURFACE;
  if (withPbuffer) {
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
    // No EGL name is read here, unlike the other failures.
    if (surface == EGL_NO_SURFACE) throw Exception("Unabled to create pbuffer.");
  }
  // Sharing with the anchor puts every context in one share group, which is why DoShareLists only
  // checks the type.
  EGLContextHandle context = eglCreateContext(display, config, g_anchor, attributes);
  if (context == kNoContext) {
    // The error is read before eglDestroySurface, which would replace it.
    const EGLint error = eglGetError();
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    throw EOSError(std::string("OS Error : ") + EGLErrorName(error));
  }
  config_ = config;
  context_ = context;
  surface_ = surface;
  // Zero for window contexts, so the first UpdateFramebuffer allocates renderbuffer storage.
  width_ = withPbuffer ? width : 0;
  height_ = withPbuffer ? height : 0;
  // DoActivate compares this ID with LastPixelFormat to decide whether bindings must be reread.
  configID_ = ConfigValue(display, config, EGL_CONFIG_ID);
  redBits_ = ConfigValue(display, config, EGL_RED_SIZE);
  greenBits_ = ConfigValue(display, config, EGL_GREEN_SIZE);
  blueBits_ = ConfigValue(display, config, EGL_BLUE_SIZE);
  configAlphaBits_ = ConfigValue(display, config, EGL_ALPHA_SIZE);
  configDepthBits_ = ConfigValue(display, config, EGL_DEPTH_SIZE);
  configStencilBits_ = ConfigValue(display, config, EGL_STENCIL_SIZE);
  samples_ = ConfigValue(display, config, EGL_SAMPLES);
  ReadAcceleration();
  // The next activation reads the binding again for this context.
  LastPixelFormat = 0;
}

void TGLEGLContext::ReadAcceleration() {
  // Looks at the renderer with this context made current for a moment, then restores the caller's.
  EGLDisplay display = g_display;
  EGLContextHandle previousContext = eglGetCurrentContext();
  EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface previousRead = eglGetCurrentSurface(EGL_READ);
  EGLDisplay previousDisplay = eglGetCurrentDisplay();
  // Stays raHardware when the context cannot be made current.
  SetAcceleration(raHardware);
  if (eglMakeCurrent(display, surface_, surface_, context_)) {
    const GLubyte* renderer = glGetString(GL_RENDERER);
    SetAcceleration(AccelerationOfRenderer(renderer ? reinterpret_cast<const char*>(renderer) : ""));
  }
  // With no previous context, the thread is left with no context current.
  if (previousContext != kNoContext)
    eglMakeCurrent(previousDisplay, previousDraw, previousRead, previousContext);
  else
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, kNoContext);
}

void TGLEGLContext::DoActivate() {
  EGLDisplay display = g_display;
  if (!eglMakeCurrent(display, surface_, surface_, context_)) {
    const EGLint error = eglGetError();
    // Ignored failures return before any binding work, so the caller sees no error.
    if (IgnoreContextFailures) return;
    char text[160];
    std::snprintf(text, sizeof text, "Context activation failed: %X, %s", static_cast<unsigned>(error),
                  EGLErrorName(error));
    throw EGLContext(text);
  }
  // Two contexts of the same configuration alternating reload nothing; a new configuration rereads
  // platform flags, and entry points and extension flags are rebound only if the vendor also
  // differs.
  if (configID_ != LastPixelFormat) {
    const GLubyte* vendorText = glGetString(GL_VENDOR);
    const std::string vendor = vendorText ? reinterpret_cast<const char*>(vendorText) : "";
    if (vendor != LastVendor) {
      BindEntryPoints(LookUp);
      ReadExtensionFlags();
      LastVendor = vendor;
    }
    const char* platformExtensions = eglQueryString(display, EGL_EXTENSIONS);
    ReadPlatformExtensionFlags(platformExtensions ? platformExtensions : "", true);
    LastPixelFormat = configID_;
  }
  // The multisample flags come from ReadExtensionFlags during the binding step above.
  if ((AntiAliasing() == aa2xHQ || AntiAliasing() == aa4xHQ) && GL_ARB_multisample &&
      GL_NV_multisample_filter_hint)
    glHint(GL_MULTISAMPLE_FILTER_HINT_NV, GL_NICEST);
  // Window contexts resize and bind their framebuffer object on every activation; single-buffer
  // memory contexts use the pbuffer's default framebuffer.
  if (output_) {
    UpdateFramebuffer();
  } else if (memoryBufferCount_ > 1) {
    if (!framebuffer_) CreateMemoryFramebuffer();
    FramebufferApi().BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  }
}

// Example with 3 buffers: renderbuffers on COLOR_ATTACHMENT0..2, the first kept in colorBuffer_
// and the other two in extraColorBuffers_, all of the pbuffer size.
void TGLEGLContext::CreateMemoryFramebuffer() {
  const TFramebufferApi api = FramebufferApi();
  ClearOpenGLErrors();
  GLint maxAttachments = 1;
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &maxAttachments);
  // Checked before any name is generated.
  if (memoryBufferCount_ > maxAttachments || !(GLDispatch.DrawBuffers || GLDispatch.DrawBuffersARB))
    throw Exception("Format not supported for pbuffer operation.");
  api.GenFramebuffers(1, &framebuffer_);
  api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  GLenum colorFormat = AlphaBits() > 0 ? GL_RGBA8 : GL_RGB8;
  // 16-bit colour overrides an alpha request.
  if (ColorBits() <= 16) colorFormat = GL_RGB565;
  std::vector<GLenum> attachments;
  for (int i = 0; i < memoryBufferCount_; ++i) {
    GLuint name = 0;
    api.GenRenderbuffers(1, &name);
    if (i == 0)
      colorBuffer_ = name;
    else
      extraColorBuffers_.push_back(name);
    api.BindRenderbuffer(GL_RENDERBUFFER, name);
    api.RenderbufferStorage(GL_RENDERBUFFER, colorFormat, width_, height_);
    const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    api.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
    attachments.push_back(attachment);
  }
  if (DepthBits() > 0 || StencilBits() > 0) {
    api.GenRenderbuffers(1, &depthBuffer_);
    api.BindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
    const GLenum depthFormat = StencilBits() > 0 ? GL_DEPTH24_STENCIL8
                               : DepthBits() <= 16 ? GL_DEPTH_COMPONENT16
                               : DepthBits() <= 24 ? GL_DEPTH_COMPONENT24
                                                   : GL_DEPTH_COMPONENT32;
    api.RenderbufferStorage(GL_RENDERBUFFER, depthFormat, width_, height_);
    // The packed depth-stencil renderbuffer is attached to both points.
    if (StencilBits() > 0) api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
  }
  api.BindRenderbuffer(GL_RENDERBUFFER, 0);
  // Draw buffers belong to the framebuffer object, so this holds for every activation.
  if (GLDispatch.DrawBuffers)
    glDrawBuffers(memoryBufferCount_, attachments.data());
  else
    glDrawBuffersARB(memoryBufferCount_, attachments.data());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  const bool complete = api.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // Errors raised during setup are cleared so they do not appear in the caller's later glGetError
  // checks.
  ClearOpenGLErrors();
  if (!complete) throw Exception("Format not supported for pbuffer operation.");
}

// Output sizes below 1 are clamped, so a 0x0 output gets 1x1 buffers. Names are generated once;
// storage is reallocated only when the size changes.
void TGLEGLContext::UpdateFramebuffer() {
  const TFramebufferApi api = FramebufferApi();
  const int width = std::max(1, output_->Width);
  const int height = std::max(1, output_->Height);
  if (!framebuffer_) {
    api.GenFramebuffers(1, &framebuffer_);
    api.GenRenderbuffers(1, &colorBuffer_);
    if (DepthBits() > 0 || StencilBits() > 0) api.GenRenderbuffers(1, &depthBuffer_);
    // Fresh names have no storage, so the size check below must not match.
    width_ = height_ = 0;
  }
  api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  // Unchanged size needs only the binding.
  if (width == width_ && height == height_) return;
  GLenum colorFormat = AlphaBits() > 0 ? GL_RGBA8 : GL_RGB8;
  if (ColorBits() <= 16) colorFormat = GL_RGB565;
  api.BindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
  api.RenderbufferStorage(GL_RENDERBUFFER, colorFormat, width, height);
  api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer_);
  if (depthBuffer_) {
    api.BindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
    if (StencilBits() > 0) {
      api.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
      api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    } else {
      const GLenum depthFormat = DepthBits() <= 16   ? GL_DEPTH_COMPONENT16
                                 : DepthBits() <= 24 ? GL_DEPTH_COMPONENT24
                                                     : GL_DEPTH_COMPONENT32;
      api.RenderbufferStorage(GL_RENDERBUFFER, depthFormat, width, height);
    }
    api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
  }
  api.BindRenderbuffer(GL_RENDERBUFFER, 0);
  // width_ and height_ stay unchanged, so the next activation tries again.
  if (api.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    throw EGLContext("Incomplete framebuffer object");
  width_ = width;
  height_ = height;
}

// When another context is current, this one is made current without a surface and stays current;
// DoDestroyContext then releases it. If that fails, the names are dropped without deletion.
void TGLEGLContext::DeleteFramebuffer() {
  // Renderbuffers belong to the share group and would outlive the context.
  if (!framebuffer_) return;
  if (eglGetCurrentContext() == context_ ||
      eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
    const TFramebufferApi api = FramebufferApi();
    api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    api.DeleteFramebuffers(1, &framebuffer_);
    std::vector<GLuint> buffers{colorBuffer_};
    if (depthBuffer_) buffers.push_back(depthBuffer_);
    buffers.insert(buffers.end(), extraColorBuffers_.begin(), extraColorBuffers_.end());
    // Colour, depth and extra colour renderbuffers go in one call.
    api.DeleteRenderbuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  }
  framebuffer_ = colorBuffer_ = depthBuffer_ = 0;
  extraColorBuffers_.clear();
  width_ = height_ = 0;
}

// Failure always throws; IgnoreContextFailures is not consulted here.
void TGLEGLContext::DoDeactivate() {
  if (!eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, kNoContext))
    throw Exception("Context deactivation failed");
}

// The anchor already shares every EGL context, so only the type is checked.
void TGLEGLContext::DoShareLists(TGLContext* other) {
  if (!dynamic_cast<TGLEGLContext*>(other)) throw Exception("Incompatible contexts");
}

// The framebuffer objects are deleted while the context still exists; then it is released,
// destroyed and its surface freed.
void TGLEGLContext::DoDestroyContext() {
  EGLDisplay display = g_display;
  try {
    DeleteFramebuffer();
  } catch (const EGLContext&) {
    framebuffer_ = colorBuffer_ = depthBuffer_ = 0;
    extraColorBuffers_.clear();
  }
  if (context_ && eglGetCurrentContext() == context_)
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, kNoContext);
  bool failed = false;
  // The surface is freed and the fields cleared even if destruction failed, so the context can be
  // created again; the failure is thrown last.
  if (context_ && !eglDestroyContext(display, context_)) failed = true;
  if (surface_) eglDestroySurface(display, surface_);
  context_ = nullptr;
  surface_ = nullptr;
  config_ = nullptr;
  if (failed) throw EGLContext("Delete context failed");
}

// The manager creates the first registered class, so registration order picks the platform.
void RegisterGLEGLContext() { RegisterContextClass(&TGLEGLContext::CreateInstance); }
