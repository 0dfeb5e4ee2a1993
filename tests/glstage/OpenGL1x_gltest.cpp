// The binding against a real Mesa context (EGL, no X server): flags, nulled stubs, errors.
#include <gtest/gtest.h>

#include "GLTestSupport.h"
#include "glstage/Source/Platform/OpenGL1x.h"

// Declared here rather than through the EGL header, whose context type clashes with EGLContext.
extern "C" TGLGenericProc eglGetProcAddress(const char* procname);

namespace {

TEST(OpenGL1xBinding, ReadsVersionAndExtensionsOfTheCurrentContext) {
  ASSERT_TRUE(EGLAvailable());
  gltest::ActiveContext context;
  // Mesa gives a 4.5 compatibility context: every version flag holds.
  for (bool flag : {GL_VERSION_1_0, GL_VERSION_1_1, GL_VERSION_1_2, GL_VERSION_1_3, GL_VERSION_1_4, GL_VERSION_1_5,
                    GL_VERSION_2_0, GL_VERSION_2_1, GL_VERSION_3_0, GLU_VERSION_1_1, GLU_VERSION_1_2, GLU_VERSION_1_3})
    EXPECT_TRUE(flag);
  // Mesa's extension string begins with GL_ARB_multisample.
  const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  ASSERT_EQ(extensions.rfind("GL_ARB_multisample ", 0), 0u);
  EXPECT_TRUE(GL_ARB_multisample);
  EXPECT_TRUE(GL_ARB_multitexture);
  EXPECT_TRUE(GL_ARB_vertex_buffer_object);
  EXPECT_TRUE(GL_EXT_stencil_two_side);
  EXPECT_TRUE(GL_ARB_texture_compression);
  EXPECT_FALSE(GL_NV_register_combiners);
  EXPECT_FALSE(GL_NV_vertex_array_range);
  EXPECT_TRUE(HasExtension("GL_EXT_bgra"));
  EXPECT_TRUE(IsMesaDriver());
  EXPECT_NE(LastVendor.find("Mesa"), std::string::npos);
  EXPECT_EQ(LastPixelFormat, context->ConfigID());
  EXPECT_TRUE(PlatformPbuffer);
  EXPECT_TRUE(PlatformSwapControl);
  EXPECT_TRUE(HasPlatformExtension("EGL_KHR_surfaceless_context"));
}

TEST(OpenGL1xBinding, KeepsOnlyEntryPointsTheContextOffers) {
  gltest::ActiveContext context;
  EXPECT_NE(glActiveTextureARB, nullptr);
  EXPECT_NE(glBindBufferARB, nullptr);
  EXPECT_NE(glGenFramebuffersEXT, nullptr);
  EXPECT_NE(glUniformMatrix4x3fv, nullptr);
  EXPECT_NE(glLockArraysEXT, nullptr);
  // The loader hands out a stub for these names; the binding must have dropped them.
  int looked = 0;
  BindEntryPoints([&](const char* name) -> TGLGenericProc {
    ++looked;
    return eglGetProcAddress(name);
  });
  EXPECT_EQ(looked, 809 - 3);  // the GLU names come from the GLU library
  EXPECT_NE(glCombinerParameterfNV, nullptr);
  EXPECT_NE(glSamplePassARB, nullptr);
  ReadExtensionFlags();
  EXPECT_EQ(glCombinerParameterfNV, nullptr);
  EXPECT_EQ(glSamplePassARB, nullptr);
  EXPECT_EQ(glArrayElementArrayEXT, nullptr);
  EXPECT_EQ(glXAllocateMemoryNV, nullptr);
  EXPECT_EQ(glResizeBuffersMESA, nullptr);
  EXPECT_EQ(GLDispatch.gluNewNurbsTessellatorEXT, nullptr);
  EXPECT_NE(glActiveTextureARB, nullptr);
}

TEST(OpenGL1xErrors, CheckRaisesTheGluTextAndDrains) {
  gltest::ActiveContext context;
  ClearOpenGLErrors();
  EXPECT_NO_THROW(CheckOpenGLError());
  glEnable(0xFFFF);
  try {
    CheckOpenGLError();
    FAIL() << "no EOpenGLError";
  } catch (const EOpenGLError& e) {
    EXPECT_EQ(e.Message(), reinterpret_cast<const char*>(gluErrorString(GL_INVALID_ENUM)));
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  IgnoreOpenGLErrors = true;
  glEnable(0xFFFF);
  EXPECT_NO_THROW(CheckOpenGLError());
  IgnoreOpenGLErrors = false;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  glEnable(0xFFFF);
  ClearOpenGLErrors();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(OpenGL1xLibraries, LoadAndUnload) {
  EXPECT_TRUE(LoadOpenGLLibraries());
  EXPECT_TRUE(OpenGLLibrariesLoaded());
  EXPECT_FALSE(LoadOpenGLFromLibraries("libGL.so.1", "libNoSuchGLU.so.7"));
  EXPECT_FALSE(OpenGLLibrariesLoaded());
  UnloadOpenGLLibraries();
  EXPECT_FALSE(OpenGLLibrariesLoaded());
}

}  // namespace
