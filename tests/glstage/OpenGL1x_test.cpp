// Version strings and extension tokens as the binding reads them; no context needed.
#include <gtest/gtest.h>

#include <fenv.h>

#include <cmath>
#include <string>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "glstage/Source/Platform/OpenGL1x.h"
#include "platform/rtl/Numbers.h"

namespace {

struct VersionCase {
  const char* text;
  int major, minor;
};

TEST(OpenGL1xVersion, ParsesRealAndMalformedStrings) {
  const VersionCase cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5},
      {"2.1.2 NVIDIA 190.00", 2, 1},
      {"1.2.2 Vendor", 1, 2},
      {"OpenGL ES 2.0", 2, 0},
      {"1.1.0", 1, 1},
      {"3.0", 3, 0},
      {"12.34", 12, 34},
      {"abc", 0, 0},
      {"", 0, 0},
      {"4", 0, 0},
      {".5", 0, 0},
      {"4.", 0, 0},
      {"x.5", 0, 0},
      {"4.x", 0, 0},
      {"version 10.2a", 10, 2},
  };
  for (const VersionCase& c : cases) {
    int major = -1, minor = -1;
    ParseVersionString(c.text, major, minor);
    EXPECT_EQ(major, c.major) << c.text;
    EXPECT_EQ(minor, c.minor) << c.text;
  }
}

TEST(OpenGL1xVersion, AtLeastComparesMajorThenMinor) {
  EXPECT_TRUE(VersionAtLeast(1, 1, 3, 0));
  EXPECT_TRUE(VersionAtLeast(3, 0, 3, 0));
  EXPECT_FALSE(VersionAtLeast(3, 0, 2, 1));
  EXPECT_FALSE(VersionAtLeast(1, 2, 1, 1));
  EXPECT_TRUE(VersionAtLeast(1, 5, 2, 0));
  EXPECT_FALSE(VersionAtLeast(1, 1, 0, 0));
}

struct ExtensionCase {
  const char* name;
  const char* extensions;
  bool present;
};

TEST(OpenGL1xExtensions, MatchWholeTokensOnly) {
  const ExtensionCase cases[] = {
      // The first entry counts (Mesa's string begins with GL_ARB_multisample).
      {"GL_ARB_multisample", "GL_ARB_multisample GL_EXT_abgr", true},
      {"GL_ARB_multisample", "WGL_ARB_multisample GL_EXT_abgr", false},
      // A later whole token counts even when an earlier longer name contains it.
      {"GL_ARB_texture_compression", "GL_ARB_texture_compression_rgtc GL_ARB_texture_compression", true},
      {"GL_ARB_texture_compression", "GL_ARB_texture_compression_rgtc", false},
      {"GL_EXT_stencil_two_side", "GL_EXT_stencil_two_side", true},
      {"EXT_stencil_two_side", "GL_EXT_stencil_two_side", false},
      {"GL_EXT_bgra", "GL_EXT_abgr GL_EXT_bgra", true},
      {"GL_EXT_bgra", "GL_EXT_abgr  GL_EXT_bgra ", true},
      {"GL_EXT_bgra", "", false},
      {"", "GL_EXT_bgra", false},
      {"gl_ext_bgra", "GL_EXT_bgra", false},
  };
  for (const ExtensionCase& c : cases)
    EXPECT_EQ(HasExtension(c.name, c.extensions), c.present) << c.name << " in \"" << c.extensions << '"';
}

TEST(OpenGL1xFloatingPoint, EngineModeMasksExceptionsAndRoundsToEven) {
  InitializeOpenGL1x();
  volatile double zero = 0.0;
  EXPECT_TRUE(std::isinf(1.0 / zero));
  EXPECT_TRUE(std::isnan(zero / zero));
  EXPECT_EQ(Round(2.5), 2);
  EXPECT_EQ(Round(3.5), 4);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(OpenGL1xFloatingPoint, EngineModeMasksTheVectorUnitToo) {
  // float and double arithmetic runs on the SSE unit: its exceptions must be masked as well,
  // whatever the process had unmasked before start-up.
  // Flags raised by earlier tests would trap at once when unmasked.
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  InitializeOpenGL1x();
  EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);
  volatile float zero = 0.0f;
  EXPECT_TRUE(std::isinf(1.0f / zero));
}
#endif

// Version and extension strings of a made-up driver, served through the dispatch table.
std::string g_fakeVersion, g_fakeExtensions;

const GLubyte* APIENTRY FakeGetString(GLenum name) {
  const char* text = name == GL_VERSION ? g_fakeVersion.c_str() : name == GL_EXTENSIONS ? g_fakeExtensions.c_str() : "";
  return reinterpret_cast<const GLubyte*>(text);
}

void APIENTRY Stub() {}

// Binds every entry point to a stub, as GLX and EGL do for any name, then reads the strings.
void ReadFakeDriver(const std::string& version, const std::string& extensions) {
  g_fakeVersion = version;
  g_fakeExtensions = extensions;
  BindEntryPoints([](const char*) -> TGLGenericProc { return Stub; });
  GLDispatch.GetString = FakeGetString;
  ReadExtensionFlags();
}

TEST(OpenGL1xFlags, VersionAndExtensionsDecideFlagsAndEntryPoints) {
  struct VersionFlags {
    const char* version;
    bool v11, v12, v13, v14, v15, v20, v21, v30;
  };
  const VersionFlags versions[] = {
      {"3.0 Mesa 7.9", true, true, true, true, true, true, true, true},
      {"2.1.2 NVIDIA 190.00", true, true, true, true, true, true, true, false},
      {"1.1.0", true, false, false, false, false, false, false, false},
      {"no version here", false, false, false, false, false, false, false, false},
  };
  for (const VersionFlags& v : versions) {
    SCOPED_TRACE(v.version);
    ReadFakeDriver(v.version, "");
    EXPECT_TRUE(GL_VERSION_1_0);
    EXPECT_EQ((std::vector<bool>{GL_VERSION_1_1, GL_VERSION_1_2, GL_VERSION_1_3, GL_VERSION_1_4, GL_VERSION_1_5,
                                 GL_VERSION_2_0, GL_VERSION_2_1, GL_VERSION_3_0}),
              (std::vector<bool>{v.v11, v.v12, v.v13, v.v14, v.v15, v.v20, v.v21, v.v30}));
    // One entry point of each version stays exactly when its version is there.
    EXPECT_EQ(GLDispatch.BlendColor != nullptr, v.v12);
    EXPECT_EQ(GLDispatch.ActiveTexture != nullptr, v.v13);
    EXPECT_EQ(GLDispatch.GenBuffers != nullptr, v.v15);
    EXPECT_EQ(GLDispatch.UseProgram != nullptr, v.v20);
    EXPECT_EQ(GLDispatch.UniformMatrix2x3fv != nullptr, v.v21);
    EXPECT_EQ(GLDispatch.BindFramebuffer != nullptr, v.v30);
    EXPECT_EQ(PlatformPbuffer, v.v30);
    // No extension in the string: no extension flag and no extension entry point.
    EXPECT_FALSE(GL_ARB_multisample || GL_ARB_multitexture || GL_EXT_framebuffer_object);
    EXPECT_EQ(GLDispatch.ActiveTextureARB, nullptr);
    EXPECT_EQ(GLDispatch.GenFramebuffersEXT, nullptr);
  }

  ReadFakeDriver("2.1 Mesa 22.3.6",
                 "GL_ARB_multisample GL_ARB_texture_compression_rgtc GL_ARB_texture_compression "
                 "GL_EXT_framebuffer_object GL_EXT_stencil_two_side");
  EXPECT_TRUE(GL_ARB_multisample);
  EXPECT_TRUE(GL_ARB_texture_compression);
  EXPECT_TRUE(GL_ARB_texture_compression_rgtc);
  EXPECT_TRUE(GL_EXT_stencil_two_side);
  EXPECT_FALSE(GL_ARB_multitexture);
  EXPECT_TRUE(IsMesaDriver());
  EXPECT_TRUE(PlatformPbuffer);
  EXPECT_NE(GLDispatch.SampleCoverageARB, nullptr);
  EXPECT_NE(GLDispatch.CompressedTexImage2DARB, nullptr);
  EXPECT_NE(GLDispatch.GenFramebuffersEXT, nullptr);
  EXPECT_NE(GLDispatch.ActiveStencilFaceEXT, nullptr);
  EXPECT_EQ(GLDispatch.ActiveTextureARB, nullptr);
  EXPECT_EQ(GLDispatch.BindFramebuffer, nullptr);

  ReadFakeDriver("2.1.2 NVIDIA 190.00", "");
  EXPECT_FALSE(IsMesaDriver());
  GLDispatch = TGLDispatchTable{};
}

// A driver whose error queue never empties: each glGetError reports the next of a fixed series.
int g_errorCalls = 0;

GLenum APIENTRY EndlessErrors() {
  static const GLenum series[] = {GL_INVALID_VALUE, GL_OUT_OF_MEMORY, GL_INVALID_ENUM};
  return series[g_errorCalls++ % 3];
}

TEST(OpenGL1xErrors, QueueIsDrainedAtMostSevenCalls) {
  const TGLDispatchTable saved = GLDispatch;
  GLDispatch.GetError = EndlessErrors;

  g_errorCalls = 0;
  try {
    CheckOpenGLError();
    ADD_FAILURE() << "no EOpenGLError";
  } catch (const EOpenGLError& e) {
    // The first error is reported, whatever comes after it.
    EXPECT_EQ(e.Message(), reinterpret_cast<const char*>(gluErrorString(GL_INVALID_VALUE)));
  }
  EXPECT_EQ(g_errorCalls, 7);

  g_errorCalls = 0;
  IgnoreOpenGLErrors = true;
  EXPECT_NO_THROW(CheckOpenGLError());
  IgnoreOpenGLErrors = false;
  EXPECT_EQ(g_errorCalls, 7);

  g_errorCalls = 0;
  ClearOpenGLErrors();
  EXPECT_EQ(g_errorCalls, 7);
  GLDispatch = saved;
}

TEST(OpenGL1xTable, StartsWithCoreEntriesOnly) {
  TGLDispatchTable fresh;
  EXPECT_NE(fresh.Enable, nullptr);
  EXPECT_NE(fresh.GenLists, nullptr);
  EXPECT_EQ(fresh.ActiveTextureARB, nullptr);
  EXPECT_EQ(fresh.BindBufferARB, nullptr);
}

}  // namespace
