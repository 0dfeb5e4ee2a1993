// Materials in a real context: the face-culling and blending tables read back from OpenGL, the
// lighting suppression count, and a textured, blended quad against the picture it should give.
#include <gtest/gtest.h>

#include <cmath>

#include "GLTestSupport.h"
#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/XOpenGL.h"
#include "platform/graphics/Graphics.h"

namespace {

// Helper for single-value state queries; it returns 0 if OpenGL writes nothing.
GLint Integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

float Float(GLenum name) {
  GLfloat value = 0;
  glGetFloatv(name, &value);
  return value;
}

// Each test gets its own 32 x 32 current context. SetUp routes texture coordinate calls to the
// main entry points. TearDown fails the test if any call left an OpenGL error behind.
class GLMaterialTest : public ::testing::Test {
 protected:
  void SetUp() override { xglMapTexCoordToMain(); }
  void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
  gltest::ActiveContext context_{32, 32};
};

TEST_F(GLMaterialTest, FaceCullingTable) {
  struct Case {
    bool cullBefore;
    bool bufferCulling;
    TFaceCulling mode;
    bool cullAfter;
    bool backSent;
  };
  // fcBufferDefault follows rci.FaceCulling whatever the state was before; fcCull switches culling
  // on and fcNoCull switches it off. The back diffuse colour is sent only when culling ends up
  // off.
  const Case cases[] = {
      {true, false, fcBufferDefault, false, true}, {true, true, fcBufferDefault, true, false},
      {true, false, fcCull, true, false},          {true, false, fcNoCull, false, true},
      {false, true, fcBufferDefault, true, false}, {false, false, fcBufferDefault, false, true},
      {false, false, fcCull, true, false},         {false, true, fcNoCull, false, true},
  };
  const GLfloat sentinel[4] = {0, 0, 0, 0};
  for (const Case& c : cases) {
    TGLStateCache cache;
    TRenderContextInfo rci;
    rci.StateCache = &cache;
    rci.FaceCulling = c.bufferCulling;
    // The context outlives each case, so culling is reset through OpenGL and, where wanted,
    // switched on through the fresh cache.
    glDisable(GL_CULL_FACE);
    if (c.cullBefore) cache.Enable(gsCullFace);
    // Zeroing the back diffuse first means a read of (0.25, 0.5, 0.75) can only come from this
    // Apply.
    glMaterialfv(GL_BACK, GL_DIFFUSE, sentinel);
    TGLMaterial material(nullptr);
    material.SetFaceCulling(c.mode);
    material.BackProperties()->Diffuse()->SetColor(TVector{0.25f, 0.5f, 0.75f, 1});
    material.Apply(rci);
    const std::string label = std::to_string(c.cullBefore) + "/" + std::to_string(c.bufferCulling) + "/" +
                              std::to_string(c.mode);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, c.cullAfter) << label;
    GLfloat back[4] = {};
    glGetMaterialfv(GL_BACK, GL_DIFFUSE, back);
    EXPECT_EQ(back[0] == 0.25f && back[1] == 0.5f && back[2] == 0.75f, c.backSent) << label;
    material.UnApply(rci);
  }
}

TEST_F(GLMaterialTest, BlendingTable) {
  struct Case {
    TBlendingMode mode;
    bool blend, alphaTest;
    GLint src, dst;         // when blending
    GLint alphaFunc;        // when only testing alpha
    float alphaRef;
  };
  const Case cases[] = {
      {bmOpaque, false, false, 0, 0, 0, 0},
      {bmTransparency, true, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0, 0},
      {bmAdditive, true, true, GL_SRC_ALPHA, GL_ONE, 0, 0},
      {bmAlphaTest50, false, true, 0, 0, GL_GEQUAL, 0.5f},
      {bmAlphaTest100, false, true, 0, 0, GL_GEQUAL, 1.0f},
      {bmModulate, true, true, GL_DST_COLOR, GL_ZERO, 0, 0},
  };
  for (const Case& c : cases) {
    TGLStateCache cache;
    TRenderContextInfo rci;
    rci.StateCache = &cache;
    // Both on before, so that the modes that need them off have to switch them off.
    cache.Enable(gsBlend);
    cache.Enable(gsAlphaTest);
    // Known starting functions show which ones Apply changes. The blending modes keep GL_GREATER
    // as the alpha test function.
    glBlendFunc(GL_ONE, GL_ZERO);
    glAlphaFunc(GL_GREATER, 0);
    TGLMaterial material(nullptr);
    material.SetBlendingMode(c.mode);
    material.Apply(rci);
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend) << c.mode;
    EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST) == GL_TRUE, c.alphaTest) << c.mode;
    if (c.blend) {
      EXPECT_EQ(Integer(GL_BLEND_SRC), c.src) << c.mode;
      EXPECT_EQ(Integer(GL_BLEND_DST), c.dst) << c.mode;
      EXPECT_EQ(Integer(GL_ALPHA_TEST_FUNC), GL_GREATER) << c.mode;
    }
    if (c.alphaFunc != 0) {
      EXPECT_EQ(Integer(GL_ALPHA_TEST_FUNC), c.alphaFunc) << c.mode;
      EXPECT_EQ(Float(GL_ALPHA_TEST_REF), c.alphaRef) << c.mode;
    }
    // UnApply returns false, and the alpha test function and reference are back at GL_GREATER and
    // 0 afterwards.
    EXPECT_FALSE(material.UnApply(rci));
    EXPECT_EQ(Integer(GL_ALPHA_TEST_FUNC), GL_GREATER) << c.mode;
    EXPECT_EQ(Float(GL_ALPHA_TEST_REF), 0.0f) << c.mode;
  }

  // Told to leave blending alone, a transparent material changes neither blending nor the test.
  TGLStateCache cache;
  TRenderContextInfo rci;
  rci.StateCache = &cache;
  // With IgnoreBlending set, the transparent material must leave blending, the alpha test and the
  // blend function as they were.
  rci.IgnoreBlending = true;
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glBlendFunc(GL_ONE, GL_ZERO);
  TGLMaterial material(nullptr);
  material.SetBlendingMode(bmTransparency);
  material.Apply(rci);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_EQ(Integer(GL_BLEND_SRC), GL_ONE);
  material.UnApply(rci);
}

TEST_F(GLMaterialTest, NoLightingTwiceCountsOnce) {
  TGLStateCache cache;
  TRenderContextInfo rci;
  rci.StateCache = &cache;
  cache.Enable(gsLighting);
  TGLMaterial outer(nullptr), inner(nullptr);
  outer.SetMaterialOptions({moNoLighting});
  inner.SetMaterialOptions({moNoLighting});
  // The second suppression does not raise the count, so one UnApply brings it to 0 and switches
  // lighting back on while the outer material is still applied. The outer UnApply then leaves the
  // count at 0 and does not take it below zero.
  outer.Apply(rci);
  inner.Apply(rci);
  EXPECT_EQ(rci.LightingSuppressCount, 1);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  inner.UnApply(rci);
  EXPECT_EQ(rci.LightingSuppressCount, 0);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  outer.UnApply(rci);
  EXPECT_EQ(rci.LightingSuppressCount, 0);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

TEST_F(GLMaterialTest, TransparentTexturedQuadOverGrey) {
  // Four 16 x 16 blocks, top row first: red, green / blue at half alpha, white.
  struct Block {
    uint8_t r, g, b, a;
  };
  const Block blocks[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 128}, {255, 255, 255, 255}}};
  TBitmap picture(32, 32, pf32bit);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const Block& k = blocks[y / 16][x / 16];
      uint8_t* p = picture.ScanLine(y) + x * 4;
      // Windowing 32-bit rows store blue, green, red, alpha.
      p[0] = k.b, p[1] = k.g, p[2] = k.r, p[3] = k.a;
    }

  TGLStateCache cache;
  TRenderContextInfo rci;
  rci.StateCache = &cache;
  TGLMaterial material(nullptr);
  material.SetBlendingMode(bmTransparency);
  TGLTexture* texture = material.GetTexture();
  // Replace mode makes the texel colour the fragment colour, so only the texture and blending
  // decide the picture.
  texture->SetTextureMode(tmReplace);
  texture->SetMinFilter(miLinear);
  texture->Image()->Assign(&picture);
  texture->SetDisabled(false);

  // With identity matrices the quad from -1 to 1 covers the whole viewport, and texture
  // coordinates 0..1 span the picture once.
  glViewport(0, 0, 32, 32);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // GL_GREATER 0 keeps every texel here, because the lowest alpha in the picture is 128.
  glAlphaFunc(GL_GREATER, 0);
  material.Apply(rci);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glTexCoord2f(1, 0);
  glVertex2f(1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();
  material.UnApply(rci);
  glFinish();
  const QImage actual = gltest::ReadFramebuffer(0, 0, 32, 32);

  // Source over destination with the source's alpha, for colour and (when the buffer has one)
  // for alpha too.
  const bool hasAlpha = Integer(GL_ALPHA_BITS) > 0;
  QImage expected(32, 32, QImage::Format_RGBA8888);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const Block& k = blocks[y / 16][x / 16];
      const double a = k.a / 255.0;
      auto over = [&](double src, double dst) { return static_cast<int>(std::lround(src * a + dst * (1 - a))); };
      const int alpha = hasAlpha ? over(k.a, 255) : 255;
      expected.setPixel(x, y, qRgba(over(k.r, 128), over(k.g, 128), over(k.b, 128), alpha));
    }
  // Pixels on the blocks' edges mix neighbouring texels under linear filtering (and the outer
  // ones the repeated opposite side): they are left out by taking them from the rendering.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Within each block, columns and rows 0 and 15 are the edges.
      const bool edge = x % 16 == 0 || x % 16 == 15 || y % 16 == 0 || y % 16 == 15;
      if (edge) expected.setPixel(x, y, actual.pixel(x, y));
    }
  // One step per channel: the blend rounds in the driver's fixed-point arithmetic.
  EXPECT_TRUE(gltest::PicturesMatch(actual, expected, 1, 0.5));
  // The texture's handles are freed while the fixture's context is still current.
  texture->DestroyHandles();
}

}  // namespace
