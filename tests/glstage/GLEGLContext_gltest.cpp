// The EGL context as the gl suite runs it: the environment the suite sets itself, and what a
// destroyed context gives back. The EGL display keeps every object it made reachable, so the leak
// checker cannot see a context, pbuffer or renderbuffer that is never released: these checks ask
// EGL and OpenGL themselves whether the objects are gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "glstage/Source/Platform/GLEGLContext.h"

#ifndef EGL_NO_X11
#define EGL_NO_X11
#endif
// EGL's context type shares its name with the engine's exception class.
#define EGLContext EGLContextHandle
#include <EGL/egl.h>
#undef EGLContext

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "(unset)";
}

// Software OpenGL without a display, however the suite is started.
TEST(GLSuiteEnvironment, SoftwareOpenGLOffScreen) {
  EXPECT_EQ(Environment("LIBGL_ALWAYS_SOFTWARE"), "1");
  EXPECT_EQ(Environment("QT_QPA_PLATFORM"), "offscreen");
}

// Renderbuffers attached to the bound draw framebuffer, none when the default one is bound.
std::vector<GLuint> AttachedRenderbuffers() {
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  std::vector<GLuint> names;
  if (bound == 0) return names;
  for (GLenum attachment : {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT}) {
    GLint type = GL_NONE, name = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    if (type == GL_RENDERBUFFER) names.push_back(static_cast<GLuint>(name));
  }
  return names;
}

struct ReleaseCase {
  const char* name;
  bool memory;      // a pbuffer of its own
  bool withOutput;  // a framebuffer object standing in for the window
  size_t renderbuffers;
};

TEST(GLEGLContextRelease, DestroyGivesBackTheContextItsPbufferAndItsRenderbuffers) {
  const ReleaseCase cases[] = {
      {"memory context", true, false, 0},
      {"plain context drawing into an output", false, true, 2},
      {"plain context without an output", false, false, 0},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGLEGLOutput output{8, 8};
    TGLEGLContext context;
    context.SetDepthBits(24);
    context.SetStencilBits(8);
    if (c.memory)
      context.CreateMemoryContext(nullptr, 8, 8);
    else
      context.CreateContext(c.withOutput ? &output : nullptr);
    context.Activate();
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLContextHandle platform = eglGetCurrentContext();
    const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    const std::vector<GLuint> renderbuffers = AttachedRenderbuffers();
    context.Deactivate();
    ASSERT_NE(platform, nullptr);
    ASSERT_EQ(surface != EGL_NO_SURFACE, c.memory);
    ASSERT_EQ(renderbuffers.size(), c.renderbuffers);

    context.DestroyContext();
    EGLint value = 0;
    EXPECT_FALSE(eglQueryContext(display, platform, EGL_CONFIG_ID, &value));
    EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
    if (c.memory) {
      EXPECT_FALSE(eglQuerySurface(display, surface, EGL_WIDTH, &value));
      EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    }
    // Renderbuffers belong to the share group: another context would still see them.
    TGLEGLContext observer;
    observer.CreateMemoryContext(nullptr, 1, 1);
    observer.Activate();
    for (GLuint name : renderbuffers) EXPECT_FALSE(glIsRenderbuffer(name)) << "renderbuffer " << name;
    observer.Deactivate();
  }
}

}  // namespace
