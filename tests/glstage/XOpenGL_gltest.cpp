// Routing of texture-coordinate calls to texture units, checked by the calls that reach OpenGL
// and by the current texture coordinates of each unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "GLTestSupport.h"
#include "glstage/Source/Platform/XOpenGL.h"

namespace {

// SetUp and TearDown both call InitializeXOpenGL, so no routing, update or forbidding state passes
// from one test to the next. context_ is constructed before SetUp runs.
class XOpenGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeXOpenGL();
    ASSERT_TRUE(GL_ARB_multitexture);
  }
  void TearDown() override { InitializeXOpenGL(); }
  gltest::ActiveContext context_;
};

// Switches the active unit only for the query. It goes back to unit 0 afterwards so that later
// plain calls reach unit 0 again.
std::array<float, 4> CurrentTexCoord(GLenum unit) {
  std::array<float, 4> v{};
  glActiveTextureARB(unit);
  glGetFloatv(GL_CURRENT_TEXTURE_COORDS, v.data());
  glActiveTextureARB(GL_TEXTURE0_ARB);
  return v;
}

// Each field lists the calls expected to reach OpenGL, in order, for one routing.
struct RouteCase {
  const char* name;
  std::function<void()> map;
  std::vector<std::string> texCoord;  // calls of xglTexCoord2f(0.5, 0.25)
  std::vector<std::string> unitState;  // calls of xglEnable(GL_TEXTURE_2D)
  std::vector<std::string> clientState;  // calls of xglEnableClientState(GL_TEXTURE_COORD_ARRAY)
};

TEST_F(XOpenGLTest, EachRoutingSendsTheCallsToItsUnits) {
  // u0, u1 and u2 stand for units 0, 1 and 2 in the recorded texts. tc is the common tail of the
  // two float arguments, printed with six decimals.
  const std::string u0 = "0x84C0", u1 = "0x84C1", u2 = "0x84C2";
  const std::string tc = "0.500000,0.250000)";
  // The null routing makes no call at all. Second wraps every state call in a switch to unit 1 and
  // back to unit 0. Dual calls unit 0 directly first. Arbitrary follows the list order and ends on
  // unit 0 even when unit 0 was last. An empty list still makes the final switch back to unit 0.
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
    // The recorder starts after the mapping, so it holds only the calls made by the three routed
    // functions.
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
  // A single error check after all cases shows that none of the routed calls left an OpenGL error.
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
  // The second unit gets s and t from the two-component call, and OpenGL fills in r = 0 and q = 1.
  // Unit 0 keeps the four values of the dual call.
  xglTexCoord2fv(st);
  EXPECT_EQ(CurrentTexCoord(GL_TEXTURE0_ARB), expected);
  EXPECT_EQ(CurrentTexCoord(GL_TEXTURE1_ARB), (std::array<float, 4>{0.125f, 0.0625f, 0, 1}));
  xglMapTexCoordToArbitrary(uint32_t{0x84});  // units 2 and 7
  xglEnable(GL_TEXTURE_2D);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
  // Even after switching to units 2 and 7, the routed enable leaves unit 0 active.
  EXPECT_EQ(active, GL_TEXTURE0_ARB);
  // Each unit is checked and then switched off again, so GL_TEXTURE_2D does not stay enabled after
  // the test.
  for (GLenum unit = GL_TEXTURE0_ARB; unit < GL_TEXTURE0_ARB + 8; ++unit) {
    glActiveTextureARB(unit);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), unit == GL_TEXTURE2_ARB || unit == GL_TEXTURE7_ARB) << unit;
    glDisable(GL_TEXTURE_2D);
  }
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

// What one texture unit holds of the state the routed calls change.
struct UnitState {
  std::array<float, 4> coords{};
  GLint genModeS = 0, genModeT = 0, genModeR = 0;
  std::array<float, 4> planeS{};
  bool genS = false, genT = false;
  const void* pointer = nullptr;
  GLint pointerSize = 0;
  bool array = false;
  bool operator==(const UnitState&) const = default;
};

// Coordinate arrays are client state, chosen by the client active unit, so both selectors move to
// the unit. Both go back to unit 0, which is what the routed calls expect to find.
UnitState ReadUnit(GLenum unit) {
  UnitState u;
  glActiveTextureARB(unit);
  glClientActiveTextureARB(unit);
  glGetFloatv(GL_CURRENT_TEXTURE_COORDS, u.coords.data());
  glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &u.genModeS);
  glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &u.genModeT);
  glGetTexGeniv(GL_R, GL_TEXTURE_GEN_MODE, &u.genModeR);
  glGetTexGenfv(GL_S, GL_OBJECT_PLANE, u.planeS.data());
  u.genS = glIsEnabled(GL_TEXTURE_GEN_S);
  u.genT = glIsEnabled(GL_TEXTURE_GEN_T);
  void* pointer = nullptr;
  glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
  u.pointer = pointer;
  glGetIntegerv(GL_TEXTURE_COORD_ARRAY_SIZE, &u.pointerSize);
  u.array = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glClientActiveTextureARB(GL_TEXTURE0_ARB);
  return u;
}

// Every unit back to one known state: texture generation T and the coordinate array switched on,
// so that the routed Disable calls have something to switch off.
void ResetUnits() {
  // Only the first four units are reset and checked. The modes and plane written here differ from
  // what the test writes later, so a change on a unit that should not be reached would show.
  for (GLenum unit = GL_TEXTURE0_ARB; unit < GL_TEXTURE0_ARB + 4; ++unit) {
    glActiveTextureARB(unit);
    glClientActiveTextureARB(unit);
    glMultiTexCoord4fARB(unit, 0, 0, 0, 1);
    for (GLenum coord : {GL_S, GL_T, GL_R}) glTexGeni(coord, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    const GLfloat plane[4] = {1, 0, 0, 0};
    glTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
    glDisable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glTexCoordPointer(4, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glClientActiveTextureARB(GL_TEXTURE0_ARB);
}

// The arbitrary route is given as 3 then 1 and its units are listed as 1 and 3. Only membership
// counts, through std::count, so the order does not matter.
TEST_F(XOpenGLTest, EveryEntryPointReachesTheRoutedUnits) {
  struct Route {
    const char* name;
    std::function<void()> map;
    std::vector<GLenum> units;
  };
  const std::vector<Route> routes = {
      {"main", xglMapTexCoordToMain, {GL_TEXTURE0_ARB}},
      {"second", xglMapTexCoordToSecond, {GL_TEXTURE1_ARB}},
      {"dual", xglMapTexCoordToDual, {GL_TEXTURE0_ARB, GL_TEXTURE1_ARB}},
      {"arbitrary 3 and 1",
       [] { xglMapTexCoordToArbitrary(std::vector<GLenum>{GL_TEXTURE3_ARB, GL_TEXTURE1_ARB}); },
       {GL_TEXTURE1_ARB, GL_TEXTURE3_ARB}},
  };
  // Every value is exactly representable as a float, so exact equality of the read-back
  // coordinates holds.
  const GLfloat v2[2] = {0.125f, 0.75f}, v3[3] = {0.5f, 0.25f, 0.375f}, v4[4] = {0.25f, 0.5f, 0.75f, 2.0f};
  struct CoordCall {
    const char* name;
    std::function<void()> call;
    std::array<float, 4> expected;
  };
  // Each expected value follows the OpenGL rule for fewer components: a missing r reads 0 and a
  // missing q reads 1.
  const std::vector<CoordCall> coordCalls = {
      {"2f", [] { xglTexCoord2f(0.5f, 0.25f); }, {0.5f, 0.25f, 0, 1}},
      {"2fv", [&] { xglTexCoord2fv(v2); }, {0.125f, 0.75f, 0, 1}},
      {"3f", [] { xglTexCoord3f(0.25f, 0.5f, 0.75f); }, {0.25f, 0.5f, 0.75f, 1}},
      {"3fv", [&] { xglTexCoord3fv(v3); }, {0.5f, 0.25f, 0.375f, 1}},
      {"4f", [] { xglTexCoord4f(1, 2, 3, 4); }, {1, 2, 3, 4}},
      {"4fv", [&] { xglTexCoord4fv(v4); }, {0.25f, 0.5f, 0.75f, 2.0f}},
  };
  const GLfloat plane[4] = {0, 1, 0, 0.5f};
  const GLint reflection = GL_REFLECTION_MAP;
  const float array[8] = {};

  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    ResetUnits();
    // All four units get the same reset, so unit 0 before mapping stands for the state of any unit
    // the route does not reach. Reading it before route.map() costs nothing, because mapping makes
    // no OpenGL call.
    const UnitState untouched = ReadUnit(GL_TEXTURE0_ARB);
    route.map();
    for (const CoordCall& c : coordCalls) {
      SCOPED_TRACE(c.name);
      // Resetting before each call keeps the coordinates of the previous call from passing for the
      // current one.
      ResetUnits();
      c.call();
      for (GLenum unit = GL_TEXTURE0_ARB; unit < GL_TEXTURE0_ARB + 4; ++unit) {
        const bool routed = std::count(route.units.begin(), route.units.end(), unit) > 0;
        EXPECT_EQ(ReadUnit(unit).coords, routed ? c.expected : untouched.coords) << unit;
      }
    }

    // Applies every routed state call once. changed is the reset state plus each of those writes,
    // and only routed units may end up in it.
    ResetUnits();
    xglTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    xglTexGenf(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    xglTexGeniv(GL_R, GL_TEXTURE_GEN_MODE, &reflection);
    xglTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
    xglEnable(GL_TEXTURE_GEN_S);
    xglDisable(GL_TEXTURE_GEN_T);
    xglTexCoordPointer(2, GL_FLOAT, 0, array);
    xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    UnitState changed = untouched;
    changed.genModeS = GL_OBJECT_LINEAR;
    changed.genModeT = GL_SPHERE_MAP;
    changed.genModeR = GL_REFLECTION_MAP;
    changed.planeS = {0, 1, 0, 0.5f};
    changed.genS = true;
    changed.genT = false;
    changed.pointer = array;
    changed.pointerSize = 2;
    changed.array = false;
    for (GLenum unit = GL_TEXTURE0_ARB; unit < GL_TEXTURE0_ARB + 4; ++unit) {
      const bool routed = std::count(route.units.begin(), route.units.end(), unit) > 0;
      EXPECT_TRUE(ReadUnit(unit) == (routed ? changed : untouched)) << "unit " << unit - GL_TEXTURE0_ARB;
    }
    // The array goes back on for the routed units only.
    glClientActiveTextureARB(GL_TEXTURE2_ARB);
    // Unit 2 is in no route, so its array is switched off directly. After the routed enable it
    // must still be off.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    EXPECT_FALSE(ReadUnit(GL_TEXTURE2_ARB).array);
    for (GLenum unit : route.units) EXPECT_TRUE(ReadUnit(unit).array) << unit;
    GLint active = 0, clientActive = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &clientActive);
    EXPECT_EQ(active, GL_TEXTURE0_ARB);
    EXPECT_EQ(clientActive, GL_TEXTURE0_ARB);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(XOpenGLTest, MultitexturingRoutesNeedTheExtension) {
  // With the extension flag off, only the main and null routes are accepted. Each refused request
  // throws and leaves the main routing in place. The flag is set back at the end, and TearDown
  // re-initializes as well.
  GL_ARB_multitexture = false;
  xglMapTexCoordToMain();
  for (void (*map)() : {xglMapTexCoordToSecond, xglMapTexCoordToDual}) {
    EXPECT_THROW(map(), EAssertionFailed);
    EXPECT_EQ(xglMapTexCoordMode(), mtcmMain);
  }
  EXPECT_THROW(xglMapTexCoordToArbitrary(uint32_t{1}), EAssertionFailed);
  EXPECT_EQ(xglMapTexCoordMode(), mtcmMain);
  xglMapTexCoordToNull();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmNull);
  GL_ARB_multitexture = true;
}

// While an update is open, requests are stored rather than applied. The mode still reports the
// routing from before, but xglGetBitWiseMapping reports the stored request.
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

  // With nested updates, only the outermost End applies the stored request.
  xglBeginUpdate();
  xglBeginUpdate();
  xglMapTexCoordToSecond();
  xglEndUpdate();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmMain);
  xglEndUpdate();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmSecond);

  xglBeginUpdate();
  // The mask 5 has bits 0 and 2 set, which become units 0 and 2, in rising order.
  xglMapTexCoordToArbitrary(uint32_t{5});
  xglEndUpdate();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmArbitrary);
  EXPECT_EQ(xglMappedUnits(), (std::vector<GLenum>{GL_TEXTURE0_ARB, GL_TEXTURE2_ARB}));
  EXPECT_TRUE(recorder.Calls().empty());  // routing changes make no OpenGL call
}

// Main routing is bit 0 and second is bit 1. Adding 2 to main gives 3, so the mode becomes
// arbitrary over units 0 and 1.
TEST_F(XOpenGLTest, BitsForbiddingAndAdding) {
  xglMapTexCoordToMain();
  EXPECT_EQ(xglGetBitWiseMapping(), 1u);
  xglMapTexCoordToArbitraryAdd(2);
  EXPECT_EQ(xglMapTexCoordMode(), mtcmArbitrary);
  EXPECT_EQ(xglMappedUnits(), (std::vector<GLenum>{GL_TEXTURE0_ARB, GL_TEXTURE1_ARB}));
  EXPECT_EQ(xglGetBitWiseMapping(), 3u);
  xglMapTexCoordToSecond();
  EXPECT_EQ(xglGetBitWiseMapping(), 2u);

  // While the second unit is forbidden, requests lose bit 1. Arbitrary 3 keeps only unit 0, dual
  // falls back to main, and second falls back to null.
  xglForbidSecondTextureUnit();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmSecond);  // forbidding changes nothing by itself
  xglMapTexCoordToArbitrary(uint32_t{3});
  EXPECT_EQ(xglMappedUnits(), (std::vector<GLenum>{GL_TEXTURE0_ARB}));
  EXPECT_EQ(xglGetBitWiseMapping(), 1u);
  xglMapTexCoordToDual();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmMain);
  xglMapTexCoordToSecond();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmNull);
  // The dual request is reduced when it is made, inside the update. Allowing the unit again before
  // End does not bring unit 1 back.
  xglBeginUpdate();
  xglMapTexCoordToDual();  // recorded as main
  xglAllowSecondTextureUnit();
  xglEndUpdate();
  EXPECT_EQ(xglMapTexCoordMode(), mtcmMain);
}

TEST_F(XOpenGLTest, NoMappingHasNoBits) {
  // After initialization the routing is null. It has no bit pattern, and an End without a Begin
  // throws.
  EXPECT_EQ(xglMapTexCoordMode(), mtcmNull);
  EXPECT_THROW(xglGetBitWiseMapping(), EAssertionFailed);
  EXPECT_THROW(xglEndUpdate(), EAssertionFailed);
}

}  // namespace
