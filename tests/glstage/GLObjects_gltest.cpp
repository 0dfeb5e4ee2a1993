// The plane and the dummy cube drawn by the render walk into a real context, their pictures
// compared with pictures built here from the geometry they should have.
#include <gtest/gtest.h>

#include <cmath>

#include "GLGeometryRecorder.h"
#include "GLObjectsTestSupport.h"
#include "glstage/Source/GLObjects.h"

namespace {

using gltest::BuildPicture;
using gltest::ObjectPictureTest;
using gltest::PicturesMatch;
using gltest::TextureAt;

// Draws directly; throws while `fail` is set.
class TFailingObject : public TGLStageObject {
  PELU_CLASS(TFailingObject, TGLStageObject)

 public:
  explicit TFailingObject(TPersistent* owner) : TGLStageObject(owner) { SetStyleFlags({sfDirectDraw}); }
  void BuildList(TRenderContextInfo& rci) override {
    (void)rci;
    if (fail) throw EAbort();
    glBegin(GL_QUADS);
    glVertex2f(-0.25f, -0.25f);
    glVertex2f(0.25f, -0.25f);
    glVertex2f(0.25f, 0.25f);
    glVertex2f(-0.25f, 0.25f);
    glEnd();
  }
  bool fail = false;
};

// The pixels of a textured rectangle of w x h around the origin mapping s0..s1 and t0..t1.
QImage TexturedRectangle(double w, double h, double s0, double s1, double t0, double t1) {
  return BuildPicture([=](double x, double y) {
    if (std::fabs(x) > w / 2 || std::fabs(y) > h / 2) return QColor();
    return TextureAt(s0 + (x + w / 2) / w * (s1 - s0), t0 + (y + h / 2) / h * (t1 - t0));
  });
}

class PlanePictureTest : public ObjectPictureTest {};

TEST_F(PlanePictureTest, TexturedPlanesMapTheirRanges) {
  // Edges and texel boundaries fall on pixel edges, so every pixel centre is unambiguous.
  const struct {
    const char* name;
    TPlaneStyles style;
    float height, xOffset, yOffset, xScope;
    uint32_t xTiles, yTiles;
    double s0, s1, t0, t1;
  } cases[] = {
      {"default", {psSingleQuad, psTileTexture}, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1},
      {"tiled quad", {psSingleQuad, psTileTexture}, 0.75f, 0, 0, 1, 2, 3, 0, 2, 0, 3},
      {"tiled strips", {psTileTexture}, 0.75f, 0, 0, 1, 2, 3, 0, 2, 0, 3},
      {"offset tiles", {psSingleQuad, psTileTexture}, 1, 0.5f, 0.5f, 1, 1, 1, 0.5, 1.5, 0.5, 1.5},
      {"scoped strips", {}, 0.75f, 0.5f, 0, 0.5f, 2, 3, 0, 0.5, 0, 1},
  };
  UseTexture();
  auto* plane = Add<TGLPlane>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plane->SetStyle(c.style);
    plane->SetHeight(c.height);
    plane->SetXOffset(c.xOffset);
    plane->SetYOffset(c.yOffset);
    plane->SetXScope(c.xScope);
    plane->SetXTiles(c.xTiles);
    plane->SetYTiles(c.yTiles);
    EXPECT_TRUE(PicturesMatch(RenderOrtho(), TexturedRectangle(1, c.height, c.s0, c.s1, c.t0, c.t1), 0, 0));
  }
}

TEST_F(PlanePictureTest, StripsAndNormal) {
  // Without the single quad: one strip per row of tiles, one vertex pair per column edge.
  auto* plane = Add<TGLPlane>();
  plane->SetStyle({});
  plane->SetXTiles(2);
  plane->SetYTiles(3);
  gltest::GeometryRecorder recorder;
  plane->BuildList(rci_);
  ASSERT_EQ(recorder.Primitives().size(), 3u);
  for (const gltest::RecordedPrimitive& strip : recorder.Primitives()) {
    EXPECT_EQ(strip.Mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
    EXPECT_EQ(strip.Vertices.size(), 6u);
    for (const gltest::RecordedVertex& v : strip.Vertices) EXPECT_TRUE(VectorEquals(v.Normal, ZVector));
  }
}

TEST_F(PlanePictureTest, NoZWriteLeavesTheDepthBuffer) {
  auto* plane = Add<TGLPlane>();
  for (bool noZWrite : {false, true}) {
    plane->NoZWrite = noZWrite;
    RenderOrtho();
    float depth = 0;
    glReadPixels(128, 128, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    if (noZWrite)
      EXPECT_EQ(depth, 1.0f);
    else
      EXPECT_NEAR(depth, 0.5f, 1e-3);  // z = 0 halfway between -10 and 10
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
  }
}

// ---------------------------------------------------------------------------------------------------
// Dummy cube
// ---------------------------------------------------------------------------------------------------

class DummyCubePictureTest : public ObjectPictureTest {
 protected:
  // Children of several kinds, lit, so that positions, normals and windings all show.
  TGLDummyCube* Group() {
    auto* group = Add<TGLDummyCube>();
    group->SetTurnAngle(20);
    group->SetPitchAngle(15);
    auto* cube = Add<TGLCube>(group);
    cube->Position()->SetPoint(-0.4f, 0.2f, 0);
    cube->SetCubeWidth(0.5f);
    auto* sphere = Add<TGLSphere>(group);
    sphere->Position()->SetPoint(0.4f, 0.3f, 0);
    sphere->SetRadius(0.3f);
    auto* plane = Add<TGLPlane>(group);
    plane->Position()->SetPoint(0, -0.5f, 0);
    plane->SetWidth(1.2f);
    plane->SetHeight(0.4f);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    return group;
  }
  // Pixels that differ from the background.
  static int Changed(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) != gltest::kBackground ? 1 : 0;
    return n;
  }
};

TEST_F(DummyCubePictureTest, WireCubeOnlyWhenVisibleAtRunTime) {
  auto* dummy = Add<TGLDummyCube>();
  dummy->EdgeColor()->SetColor({1, 0, 0, 1});
  glEnable(GL_LIGHTING);
  QImage image = RenderOrtho();
  EXPECT_EQ(Changed(image), 0);
  EXPECT_TRUE(dummy->AxisAlignedDimensionsUnscaled().X == 0.5f);

  dummy->SetVisibleAtRunTime(true);
  image = RenderOrtho();
  // Seen along Z the twelve edges make the outline of a 128-pixel square around the centre; the
  // stipple leaves gaps and smoothing may spread a line over two pixels.
  int onOutline = 0, elsewhere = 0;
  for (int y = 0; y < gltest::kPictureSize; ++y)
    for (int x = 0; x < gltest::kPictureSize; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c == gltest::kBackground) continue;
      const bool nearX = std::abs(x - 63.5) <= 2 || std::abs(x - 191.5) <= 2;
      const bool nearY = std::abs(y - 63.5) <= 2 || std::abs(y - 191.5) <= 2;
      const bool inside = x >= 61 && x <= 194 && y >= 61 && y <= 194;
      if (inside && (nearX || nearY)) {
        ++onOutline;
        EXPECT_GT(c.red(), c.green());
      } else {
        ++elsewhere;
      }
    }
  EXPECT_GT(onOutline, 200);
  EXPECT_EQ(elsewhere, 0);
  // The wire cube leaves the state as it found it.
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
}

TEST_F(DummyCubePictureTest, AmalgamatingGivesTheSamePicture) {
  TGLDummyCube* group = Group();
  const QImage plain = RenderOrtho();
  ASSERT_GT(Changed(plain), 10000);
  group->SetAmalgamate(true);
  EXPECT_TRUE(group->StyleFlags().Contains(sfResetStatesAfterRender));
  EXPECT_TRUE(PicturesMatch(RenderOrtho(), plain, 0, 0));
  const GLuint list = group->AmalgamationHandle();
  EXPECT_NE(list, 0u);
  {
    // Drawn from the compiled list: no geometry is issued again.
    gltest::GeometryRecorder recorder;
    EXPECT_TRUE(PicturesMatch(RenderOrtho(), plain, 0, 0));
    EXPECT_TRUE(recorder.Primitives().empty());
  }
  EXPECT_EQ(group->AmalgamationHandle(), list);
  EXPECT_FALSE(rci_.Amalgamating);
  // A structure change of the group drops the list; the next frame compiles a new one.
  group->SetCubeSize(2);
  EXPECT_EQ(group->AmalgamationHandle(), 0u);
  EXPECT_TRUE(PicturesMatch(RenderOrtho(), plain, 0, 0));
  EXPECT_NE(group->AmalgamationHandle(), 0u);
  group->SetAmalgamate(false);
  EXPECT_EQ(group->AmalgamationHandle(), 0u);
  EXPECT_FALSE(group->StyleFlags().Contains(sfResetStatesAfterRender));
  EXPECT_TRUE(PicturesMatch(RenderOrtho(), plain, 0, 0));
}

TEST_F(DummyCubePictureTest, AFailedCompileLeavesNoList) {
  auto* group = Add<TGLDummyCube>();
  auto* child = Add<TFailingObject>(group);
  const QImage plain = RenderOrtho();
  group->SetAmalgamate(true);
  child->fail = true;
  EXPECT_THROW(RenderOrtho(), EAbort);
  GLint listIndex = -1;
  glGetIntegerv(GL_LIST_INDEX, &listIndex);
  EXPECT_EQ(listIndex, 0);
  EXPECT_FALSE(rci_.Amalgamating);
  EXPECT_EQ(group->AmalgamationHandle(), 0u);
  // The walk's matrix pushes were cut short by the exception.
  GLint depth = 1;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  for (; depth > 1; --depth) glPopMatrix();
  child->fail = false;
  EXPECT_TRUE(PicturesMatch(RenderOrtho(), plain, 0, 0));
}

TEST_F(DummyCubePictureTest, VisibilityDeterminationHidesTheGroup) {
  TGLDummyCube* group = Group();
  TObject* sender = nullptr;
  bool visible = false;
  group->OnVisibilityDetermination = [&](TObject* s, TRenderContextInfo& rci) {
    sender = s;
    EXPECT_EQ(&rci, &rci_);
    return visible;
  };
  EXPECT_EQ(Changed(RenderOrtho()), 0);
  EXPECT_EQ(sender, group);
  visible = true;
  EXPECT_GT(Changed(RenderOrtho()), 10000);
}

}  // namespace
