// The state cache against the real OpenGL state and against the calls that reach OpenGL.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "GLTestSupport.h"
#include "glstage/Source/Platform/GLState.h"

namespace {

// Reads all four floats of one face's material parameter; for shininess only element 0 holds a
// value and the rest stay zero.
std::array<float, 4> GetMaterial(GLenum face, GLenum pname) {
  std::array<float, 4> v{};
  glGetMaterialfv(face, pname, v.data());
  return v;
}

// Gives the query a two-element buffer because some queries, such as GL_POLYGON_MODE, write two
// values. Only the first one is returned.
GLint GetInteger(GLenum pname) {
  GLint v[2] = {0, 0};
  glGetIntegerv(pname, v);
  return v[0];
}

TEST(GLStateCache, CapabilitiesMapToTheirOpenGLValues) {
  // The list is indexed by the state's integer value, so it requires gsAlphaTest to be 0 and no
  // more than 23 states up to gsTexture3D.
  const std::array<GLenum, 23> expected = {
      0x0BC0, 0x0D80, 0x0BE2, 0x0B57, 0x0B44, 0x0B71, 0x0BD0, 0x0B60, 0x0B50, 0x0B20, 0x0B24, 0x0BF2,
      0x0BA1, 0x0B10, 0x0B41, 0x0B42, 0x0C11, 0x0B90, 0x0DE0, 0x0DE1, 0x8513, 0x84F5, 0x806F};
  // This comparison of the table runs before any context exists, because it reads only the
  // constant array.
  for (int s = gsAlphaTest; s <= gsTexture3D; ++s) EXPECT_EQ(cGLStateToGLEnum[s], expected[s]) << s;

  // Every capability really switches OpenGL's flag (the logic op included: GL_COLOR_LOGIC_OP).
  gltest::ActiveContext context;
  // A fresh cache on a fresh context, so every capability starts off on both sides except
  // dithering.
  TGLStateCache cache;
  for (int s = gsAlphaTest; s <= gsTexture3D; ++s) {
    const auto state = static_cast<TGLCachedState>(s);
    // OpenGL starts with dithering enabled while the cache records it as off, so the assertion
    // below would fail for it.
    if (state == gsDither) continue;  // on in OpenGL, off in a fresh cache
    // This is an assertion and not an expectation: a capability that is already on would make the
    // enable and disable checks meaningless.
    ASSERT_FALSE(glIsEnabled(cGLStateToGLEnum[s])) << s;
    cache.Enable(state);
    EXPECT_TRUE(glIsEnabled(cGLStateToGLEnum[s])) << s;
    cache.Disable(state);
    EXPECT_FALSE(glIsEnabled(cGLStateToGLEnum[s])) << s;
  }
  // An entry of the table that is not a valid capability would leave an error here.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GLStateCache, FreshCacheStartsWithNothingEnabled) {
  TGLStateCache cache;
  EXPECT_TRUE(cache.States().Empty());
  EXPECT_TRUE(cache.FrontFaceCCW());
  EXPECT_TRUE(cache.TextureMatrixIsIdentity());
  EXPECT_EQ(cache.PolygonMode(GL_FRONT), 0u);
  // A fresh cache reports texture 0 for a unit, while ResetAll later makes it -1 (see the end of
  // the next test).
  EXPECT_EQ(cache.CurrentTexture(0), 0);

  gltest::ActiveContext context;
  gltest::CallRecorder recorder;
  // The cache goes by its own record and not by OpenGL. It believes dithering is off, so it drops
  // the call, and OpenGL's dithering stays on.
  cache.Disable(gsDither);  // the cache takes dithering as off
  EXPECT_TRUE(recorder.Calls().empty());
  EXPECT_TRUE(glIsEnabled(GL_DITHER));
}

// One step of the table: an action on the cache, the calls it must make, and a check of OpenGL.
struct Step {
  // Label shown through SCOPED_TRACE when an expectation of the step fails.
  const char* what;
  std::function<void(TGLStateCache&)> action;
  // The exact, ordered texts the recorder must log for the action. An empty list means no wrapped
  // call may be made at all.
  std::vector<std::string> calls;
  // Runs after the call list is compared and checks OpenGL's real state by querying it.
  std::function<void()> check;
};

TEST(GLStateCache, DropsRedundantCallsAndTracksRealState) {
  gltest::ActiveContext context;
  TGLStateCache cache;
  // The half colours differ from their full ones only in alpha, so these steps show which material
  // colours the cache compares with alpha.
  const TVector red{1, 0, 0, 1}, redHalf{1, 0, 0, 0.5f}, green{0, 1, 0, 1}, blue{0, 0, 1, 1},
      black{0, 0, 0, 1}, greenHalf{0, 1, 0, 0.5f};
  // Real texture names from OpenGL, so the bind checks query existing textures. They are deleted
  // at the end of the test.
  GLuint textures[2];
  glGenTextures(2, textures);
  const std::string t0 = std::to_string(textures[0]), t1 = std::to_string(textures[1]);

  // The steps run in order, and each one's expected calls depend on what the earlier steps left in
  // the cache. Reordering or removing a step changes later expectations.
  const std::vector<Step> steps = {
      {"enable blend", [](TGLStateCache& c) { c.Enable(gsBlend); }, {"glEnable(0x0BE2)"},
       [] { EXPECT_TRUE(glIsEnabled(GL_BLEND)); }},
      {"enable blend again", [](TGLStateCache& c) { c.Enable(gsBlend); }, {}, [] { EXPECT_TRUE(glIsEnabled(GL_BLEND)); }},
      {"disable blend", [](TGLStateCache& c) { c.Disable(gsBlend); }, {"glDisable(0x0BE2)"},
       [] { EXPECT_FALSE(glIsEnabled(GL_BLEND)); }},
      {"disable blend again", [](TGLStateCache& c) { c.Disable(gsBlend); }, {}, [] {}},
      {"reset all",
       [](TGLStateCache& c) { c.ResetAll(); },
       {"glMaterialfv(0x0408,0x1200)", "glMaterialfv(0x0408,0x1201)", "glMaterialfv(0x0408,0x1202)",
        "glMaterialfv(0x0408,0x1600)", "glMateriali(0x0408,0x1601,0)", "glFrontFace(0x0901)"},
       [] {
         // After ResetAll OpenGL holds its default material (ambient 0.2, diffuse 0.8), and the
         // back face is checked too because the reset sends one face value for both faces.
         EXPECT_EQ(GetMaterial(GL_FRONT, GL_AMBIENT), (std::array<float, 4>{0.2f, 0.2f, 0.2f, 1}));
         EXPECT_EQ(GetMaterial(GL_BACK, GL_DIFFUSE), (std::array<float, 4>{0.8f, 0.8f, 0.8f, 1}));
       }},
      {"all four colours after a reset, shininess 0 not sent",
       [&](TGLStateCache& c) { c.SetMaterialColors(GL_FRONT, black, green, red, blue, 0); },
       {"glMaterialfv(0x0404,0x1600)", "glMaterialfv(0x0404,0x1200)", "glMaterialfv(0x0404,0x1201)",
        "glMaterialfv(0x0404,0x1202)"},
       [] {
         // From the arguments, green lands in ambient, red in diffuse and blue in specular.
         // Shininess 0 is not sent because the reset already sent 0. All four colours are sent
         // although the reset just set them.
         EXPECT_EQ(GetMaterial(GL_FRONT, GL_AMBIENT), (std::array<float, 4>{0, 1, 0, 1}));
         EXPECT_EQ(GetMaterial(GL_FRONT, GL_DIFFUSE), (std::array<float, 4>{1, 0, 0, 1}));
         EXPECT_EQ(GetMaterial(GL_FRONT, GL_SPECULAR), (std::array<float, 4>{0, 0, 1, 1}));
         // Setting GL_FRONT leaves the back diffuse at its reset value.
         EXPECT_EQ(GetMaterial(GL_BACK, GL_DIFFUSE), (std::array<float, 4>{0.8f, 0.8f, 0.8f, 1}));
       }},
      {"same colours: nothing", [&](TGLStateCache& c) { c.SetMaterialColors(GL_FRONT, black, green, red, blue, 0); },
       {}, [] {}},
      {"ambient alpha only: nothing",
       [&](TGLStateCache& c) { c.SetMaterialColors(GL_FRONT, black, greenHalf, red, blue, 0); }, {},
       [] { EXPECT_EQ(GetMaterial(GL_FRONT, GL_AMBIENT), (std::array<float, 4>{0, 1, 0, 1})); }},
      {"diffuse alpha only: one call",
       [&](TGLStateCache& c) { c.SetMaterialColors(GL_FRONT, black, greenHalf, redHalf, blue, 0); },
       {"glMaterialfv(0x0404,0x1201)"},
       [] { EXPECT_EQ(GetMaterial(GL_FRONT, GL_DIFFUSE), (std::array<float, 4>{1, 0, 0, 0.5f})); }},
      {"shininess", [&](TGLStateCache& c) { c.SetMaterialColors(GL_FRONT, black, greenHalf, redHalf, blue, 20); },
       {"glMateriali(0x0404,0x1601,20)"},
       [] { EXPECT_EQ(GetMaterial(GL_FRONT, GL_SHININESS)[0], 20.0f); }},
      {"material alpha", [](TGLStateCache& c) { c.SetMaterialAlpha(GL_FRONT, 0.25f); },
       {"glMaterialfv(0x0404,0x1201)"},
       [] { EXPECT_EQ(GetMaterial(GL_FRONT, GL_DIFFUSE), (std::array<float, 4>{1, 0, 0, 0.25f})); }},
      {"same material alpha", [](TGLStateCache& c) { c.SetMaterialAlpha(GL_FRONT, 0.25f); }, {}, [] {}},
      {"the back face keeps colours of its own",
       [&](TGLStateCache& c) { c.SetMaterialColors(GL_BACK, black, green, redHalf, blue, 20); },
       {"glMateriali(0x0405,0x1601,20)", "glMaterialfv(0x0405,0x1600)", "glMaterialfv(0x0405,0x1200)",
        "glMaterialfv(0x0405,0x1201)", "glMaterialfv(0x0405,0x1202)"},
       [] {
         // The back face has a record of its own: its shininess, never sent as 20, goes first, and
         // all four colours follow. The front diffuse keeps the 0.25 alpha of the step before.
         EXPECT_EQ(GetMaterial(GL_BACK, GL_DIFFUSE), (std::array<float, 4>{1, 0, 0, 0.5f}));
         EXPECT_EQ(GetMaterial(GL_FRONT, GL_DIFFUSE), (std::array<float, 4>{1, 0, 0, 0.25f}));
       }},
      {"back alpha", [](TGLStateCache& c) { c.SetMaterialAlpha(GL_BACK, 0.25f); }, {"glMaterialfv(0x0405,0x1201)"},
       [] { EXPECT_EQ(GetMaterial(GL_BACK, GL_DIFFUSE), (std::array<float, 4>{1, 0, 0, 0.25f})); }},
      {"front line", [](TGLStateCache& c) { c.SetPolygonMode(GL_FRONT, GL_LINE); }, {"glPolygonMode(0x0404,0x1B01)"},
       [] { EXPECT_EQ(GetInteger(GL_POLYGON_MODE), GL_LINE); }},
      {"both line: back differed", [](TGLStateCache& c) { c.SetPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
       {"glPolygonMode(0x0408,0x1B01)"}, [] {
         // One front-and-back call is made because the back record still differed, although the
         // front was already lines.
         GLint modes[2];
         glGetIntegerv(GL_POLYGON_MODE, modes);
         EXPECT_EQ(modes[1], GL_LINE);
       }},
      {"both line again", [](TGLStateCache& c) { c.SetPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, {}, [] {}},
      {"other face ignored", [](TGLStateCache& c) { c.SetPolygonMode(GL_LEFT, GL_POINT); }, {}, [] {}},
      {"back points", [](TGLStateCache& c) { c.SetPolygonMode(GL_BACK, GL_POINT); }, {"glPolygonMode(0x0405,0x1B00)"},
       [] {
         // The earlier GL_LEFT step produced no call, since only front, back and both are tracked.
         // Setting the back here leaves the front untouched.
         GLint modes[2];
         glGetIntegerv(GL_POLYGON_MODE, modes);
         // Element 0 is the front mode and element 1 the back mode.
         EXPECT_EQ(modes[0], GL_LINE);
         EXPECT_EQ(modes[1], GL_POINT);
       }},
      {"front still lines", [](TGLStateCache& c) { c.SetPolygonMode(GL_FRONT, GL_LINE); }, {}, [] {}},
      {"texture on unit 0", [&](TGLStateCache& c) { c.SetCurrentTexture(0, GL_TEXTURE_2D, textures[0]); },
       {"glBindTexture(0x0DE1," + t0 + ")"},
       [&] { EXPECT_EQ(GetInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(textures[0])); }},
      {"same texture", [&](TGLStateCache& c) { c.SetCurrentTexture(0, GL_TEXTURE_2D, textures[0]); }, {}, [] {}},
      {"forget textures", [](TGLStateCache& c) { c.ResetCurrentTextures(); }, {}, [] {}},
      {"same texture after forgetting",
       [&](TGLStateCache& c) { c.SetCurrentTexture(0, GL_TEXTURE_2D, textures[0]); },
       {"glBindTexture(0x0DE1," + t0 + ")"}, [] {}},
      {"other texture", [&](TGLStateCache& c) { c.SetCurrentTexture(0, GL_TEXTURE_2D, textures[1]); },
       {"glBindTexture(0x0DE1," + t1 + ")"},
       [&] { EXPECT_EQ(GetInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(textures[1])); }},
      {"unit 1 has a name of its own",
       [&](TGLStateCache& c) {
         // Unit 1 is selected directly, and the expected list holds only the bind. Unit 1 has its
         // own record, so textures[1] is bound even though unit 0 already has it. Unit 0 is
         // restored for the later steps.
         glActiveTexture(GL_TEXTURE1);
         c.SetCurrentTexture(1, GL_TEXTURE_2D, textures[1]);
         glActiveTexture(GL_TEXTURE0);
       },
       {"glBindTexture(0x0DE1," + t1 + ")"},
       [&] {
         // The binding is per unit, so unit 1 is selected to read it and unit 0 is restored
         // afterwards.
         glActiveTexture(GL_TEXTURE1);
         EXPECT_EQ(GetInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(textures[1]));
         glActiveTexture(GL_TEXTURE0);
       }},
      {"invert front face", [](TGLStateCache& c) { c.InvertFrontFace(); }, {"glFrontFace(0x0900)"},
       [] { EXPECT_EQ(GetInteger(GL_FRONT_FACE), GL_CW); }},
      {"invert it back", [](TGLStateCache& c) { c.InvertFrontFace(); }, {"glFrontFace(0x0901)"},
       [] { EXPECT_EQ(GetInteger(GL_FRONT_FACE), GL_CCW); }},
      {"texture matrix",
       [](TGLStateCache& c) {
         // Row 3, column 0 lands at element 3*4+0 = 12 of the matrix read back with glGetFloatv.
         TMatrix m = IdentityHmgMatrix;
         m[3][0] = 0.5f;
         // The load is wrapped in a switch to the texture matrix and back, so the modelview mode
         // is active again afterwards.
         c.SetTextureMatrix(m);
       },
       {"glMatrixMode(0x1702)", "glLoadMatrixf()", "glMatrixMode(0x1700)"},
       [] {
         std::array<float, 16> m{};
         glGetFloatv(GL_TEXTURE_MATRIX, m.data());
         EXPECT_EQ(m[12], 0.5f);
         EXPECT_EQ(GetInteger(GL_MATRIX_MODE), GL_MODELVIEW);
       }},
      {"reset texture matrix", [](TGLStateCache& c) { c.ResetTextureMatrix(); },
       {"glMatrixMode(0x1702)", "glLoadIdentity()", "glMatrixMode(0x1700)"},
       [] {
         // After the reset the cache knows the matrix is identity, so the next reset step makes no
         // call.
         std::array<float, 16> m{};
         glGetFloatv(GL_TEXTURE_MATRIX, m.data());
         EXPECT_EQ(m[12], 0.0f);
       }},
      {"reset it again", [](TGLStateCache& c) { c.ResetTextureMatrix(); }, {}, [] {}},
  };

  // Created after the context and after glGenTextures, and alive to the end of the test, so the
  // final glDeleteTextures is logged too.
  gltest::CallRecorder recorder;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Clearing the log first makes each comparison cover only the calls of the current step.
    recorder.Clear();
    step.action(cache);
    // Vector equality, so order, count and argument texts must all match.
    EXPECT_EQ(recorder.Calls(), step.calls);
    step.check();
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Blend was enabled and disabled again, so the set of enabled states is empty once more.
  EXPECT_TRUE(cache.States().Empty());
  EXPECT_EQ(cache.PolygonMode(GL_FRONT), static_cast<GLenum>(GL_LINE));
  EXPECT_EQ(cache.PolygonMode(GL_BACK), static_cast<GLenum>(GL_POINT));
  EXPECT_EQ(cache.CurrentTexture(0), static_cast<int>(textures[1]));
  // Both units record textures[1], each on its own.
  EXPECT_EQ(cache.CurrentTexture(1), static_cast<int>(textures[1]));
  // ResetAll forgets the polygon modes and textures: every unit reports -1, even unit 7, which was
  // never used. The texture matrix is marked identity.
  cache.ResetAll();
  EXPECT_EQ(cache.PolygonMode(GL_BACK), 0u);
  EXPECT_EQ(cache.CurrentTexture(7), -1);
  EXPECT_TRUE(cache.TextureMatrixIsIdentity());
  glDeleteTextures(2, textures);
}

}  // namespace
