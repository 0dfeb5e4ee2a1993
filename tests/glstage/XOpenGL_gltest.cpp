// Routing of texture-coordinate calls to texture units, checked by the calls that reach OpenGL
// and by the current texture coordinates of each unit.
#include <gtest/gtest.h>

#include <array>

#include "GLTestSupport.h"
#include "glstage/Source/Platform/XOpenGL.h"

namespace {

class XOpenGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeXOpenGL();
    ASSERT_TRUE(GL_ARB_multitexture);
  }
  void TearDown() override { InitializeXOpenGL(); }
  gltest::ActiveContext context_;
};

std::array<float, 4> CurrentTexCoord(GLenum unit) {
  std::array<float, 4> v{};
  glActiveTextureARB(unit);
  glGetFloatv(GL_CURRENT_TEXTURE_COORDS, v.data());
  glActiveTextureARB(GL_TEXTURE0_ARB);
  return v;
}

struct RouteCase {
  const char* name;
  std::function<void()> map;
  std::vector<std::string> texCoord;  // calls of xglTexCoord2f(0.5, 0.25)
  std::vector<std::string> unitState;  // calls of xglEnable(GL_TEXTURE_2D)
  std::vector<std::string> clientState;  // calls of xglEnableClientState(GL_TEXTURE_COORD_ARRAY)
};

TEST_F(XOpenGLTest, EachRoutingSendsTheCallsToItsUnits) {
  const std::string u0 = "0x84C0", u1 = "0x84C1", u2 = "0x84C2";
  const std::string tc = "0.500000,0.250000)";
  const std::vector<RouteCase> cases = {
      {"null", xglMapTexCoordToNull, {}, {}, {}},
      {"main", xglMapTexCoordToMain, {"glTexCoord2f(" + tc}, {"glEnable(0x0DE1)"}, {"glEnableClientState(0x8078)"}},
      {"second",
       xglMapTexCoordToSecond,
       {"glMultiTexCoord2fARB(" + u1 + "," + tc},
       {"glActiveTextureARB(" + u1 + ")", "glEnable(0x0DE1)", "glActiveTextureARB(" + u0 + ")"},
       {"glClientActiveTextureARB(" + u1 + ")", "glEnableClientState(0x8078)", "glClientActiveTextureARB(" + u0 + ")"}},
      {"dual",
       xglMapTexCoordToDual,
       {"glTexCoord2f(" + tc, "glMultiTexCoord2fARB(" + u1 + "," + tc},
       {"glEnable(0x0DE1)", "glActiveTextureARB(" + u1 + ")", "glEnable(0x0DE1)", "glActiveTextureARB(" + u0 + ")"},
       {"glEnableClientState(0x8078)", "glClientActiveTextureARB(" + u1 + ")", "glEnableClientState(0x8078)",
        "glClientActiveTextureARB(" + u0 + ")"}},
      {"arbitrary 2 then 0",
       [] { xglMapTexCoordToArbitrary(std::vector<GLenum>{GL_TEXTURE2_ARB, GL_TEXTURE0_ARB}); },
       {"glMultiTexCoord2fARB(" + u2 + "," + tc, "glMultiTexCoord2fARB(" + u0 + "," + tc},
       {"glActiveTextureARB(" + u2 + ")", "glEnable(0x0DE1)", "glActiveTextureARB(" + u0 + ")", "glEnable(0x0DE1)",
        "glActiveTextureARB(" + u0 + ")"},
       {"glClientActiveTextureARB(" + u2 + ")", "glEnableClientState(0x8078)", "glClientActiveTextureARB(" + u0 + ")",
        "glEnableClientState(0x8078)", "glClientActiveTextureARB(" + u0 + ")"}},
      {"arbitrary, empty list",
       [] { xglMapTexCoordToArbitrary(std::vector<GLenum>{}); },
       {},
       {"glActiveTextureARB(" + u0 + ")"},
       {"glClientActiveTextureARB(" + u0 + ")"}},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.map();
    gltest::CallRecorder recorder;
    xglTexCoord2f(0.5f, 0.25f);
    EXPECT_EQ(recorder.Calls(), c.texCoord);
    recorder.Clear();
    xglEnable(GL_TEXTURE_2D);
    EXPECT_EQ(recorder.Calls(), c.unitState);
    recorder.Clear();
    xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    EXPECT_EQ(recorder.Calls(), c.clientState);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(XOpenGLTest, DualRoutingReachesBothUnitsInOpenGL) {
  xglMapTexCoordToDual();
  xglTexCoord4f(0.25f, 0.5f, 0.75f, 1.0f);
  const std::array<float, 4> expected = {0.25f, 0.5f, 0.75f, 1.0f};
  EXPECT_EQ(CurrentTexCoord(GL_TEXTURE0_ARB), expected);
  EXPECT_EQ(CurrentTexCoord(GL_TEXTURE1_ARB), expected);
  xglMapTexCoordToSecond();
  const GLfloat st[2] = {0.125f, 0.0625f};
  xglTexCoord2fv(st);
  EXPECT_EQ(CurrentTexCoord(GL_TEXTURE0_ARB), expected);
  EXPECT_EQ(CurrentTexCoord(GL_TEXTURE1_ARB), (std::array<float, 4>{0.125f, 0.0625f, 0, 1}));
  xglMapTexCoordToArbitrary(uint32_t{0x84});  // units 2 and 7
  xglEnable(GL_TEXTURE_2D);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
  EXPECT_EQ(active, GL_TEXTURE0_ARB);
  for (GLenum unit = GL_TEXTURE0_ARB; unit < GL_TEXTURE0_ARB + 8; ++unit) {
    glActiveTextureARB(unit);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), unit == GL_TEXTURE2_ARB || unit == GL_TEXTURE7_ARB) << unit;
    glDisable(GL_TEXTURE_2D);
  }
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

TEST_F(XOpenGLTest, UpdatesDeferChanges) {
  xglMapTexCoordToMain();
  gltest::CallRecorder recorder;
  xglBeginUpdate();
  xglMapTexCoordToDual();
  EXPECT_EQ(xglGetBitWiseMapping(), 3u);  // the request, while the update is open
  xglMapTexCoordToMain();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmMain);
  xglEndUpdate();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmMain);

  xglBeginUpdate();
  xglBeginUpdate();
  xglMapTexCoordToSecond();
  xglEndUpdate();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmMain);
  xglEndUpdate();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmSecond);

  xglBeginUpdate();
  xglMapTexCoordToArbitrary(uint32_t{5});
  xglEndUpdate();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmArbitrary);
  EXPECT_EQ(xglMappedUnits(), (std::vector<GLenum>{GL_TEXTURE0_ARB, GL_TEXTURE2_ARB}));
  EXPECT_TRUE(recorder.Calls().empty());  // routing changes make no OpenGL call
}

TEST_F(XOpenGLTest, BitsForbiddingAndAdding) {
  xglMapTexCoordToMain();
  EXPECT_EQ(xglGetBitWiseMapping(), 1u);
  xglMapTexCoordToArbitraryAdd(2);
  EXPECT_EQ(xglMapTexCoordMode(), mtcmArbitrary);
  EXPECT_EQ(xglMappedUnits(), (std::vector<GLenum>{GL_TEXTURE0_ARB, GL_TEXTURE1_ARB}));
  EXPECT_EQ(xglGetBitWiseMapping(), 3u);
  xglMapTexCoordToSecond();
  EXPECT_EQ(xglGetBitWiseMapping(), 2u);

  xglForbidSecondTextureUnit();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmSecond);  // forbidding changes nothing by itself
  xglMapTexCoordToArbitrary(uint32_t{3});
  EXPECT_EQ(xglMappedUnits(), (std::vector<GLenum>{GL_TEXTURE0_ARB}));
  EXPECT_EQ(xglGetBitWiseMapping(), 1u);
  xglMapTexCoordToDual();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmMain);
  xglMapTexCoordToSecond();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmNull);
  xglBeginUpdate();
  xglMapTexCoordToDual();  // recorded as main
  xglAllowSecondTextureUnit();
  xglEndUpdate();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmMain);
}

TEST_F(XOpenGLTest, NoMappingHasNoBits) {
  EXPECT_EQ(xglMapTexCoordMode(), mtcmNull);
  EXPECT_THROW(xglGetBitWiseMapping(), EAssertionFailed);
  EXPECT_THROW(xglEndUpdate(), EAssertionFailed);
}

}  // namespace
