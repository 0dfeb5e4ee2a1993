// Version strings and extension tokens as the binding reads them; no context needed.
#include <gtest/gtest.h>

#include <cmath>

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

TEST(OpenGL1xTable, StartsWithCoreEntriesOnly) {
  TGLDispatchTable fresh;
  EXPECT_NE(fresh.Enable, nullptr);
  EXPECT_NE(fresh.GenLists, nullptr);
  EXPECT_EQ(fresh.ActiveTextureARB, nullptr);
  EXPECT_EQ(fresh.BindBufferARB, nullptr);
}

}  // namespace
