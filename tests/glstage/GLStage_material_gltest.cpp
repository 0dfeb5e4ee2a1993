// The material of a scene object in a real context: it colours the render, a multi-pass material
// draws the geometry again, blended objects come after opaque ones, and its handles go with the
// object's.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/XOpenGL.h"
#include "platform/graphics/Graphics.h"

namespace {

constexpr int cSize = 16;

// A quad over the whole view in its own plane z = 0; it counts and logs its geometry passes.
class TQuadObject : public TGLStageObject {
  PELU_CLASS(TQuadObject, TGLStageObject)

 public:
  explicit TQuadObject(TPersistent* owner) : TGLStageObject(owner) {}
  void BuildList(TRenderContextInfo& rci) override {
    (void)rci;
    ++builds;
    if (log != nullptr) log->push_back(Name());
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, -1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-1, 1, 0);
    glEnd();
  }
  int builds = 0;
  std::vector<std::string>* log = nullptr;
};

// Asks for a second pass once per application, drawn added onto the first.
class TTwoPassShader : public TGLShader {
 public:
  using TGLShader::TGLShader;
  int unApplies = 0;

 protected:
  void DoApply(TRenderContextInfo&, TGLLibMaterial*) override { secondPass_ = false; }
  bool DoUnApply(TRenderContextInfo& rci) override {
    ++unApplies;
    if (secondPass_) {
      rci.StateCache->Disable(gsBlend);
      return false;
    }
    secondPass_ = true;
    rci.StateCache->Enable(gsBlend);
    glBlendFunc(GL_ONE, GL_ONE);
    return true;
  }

 private:
  bool secondPass_ = false;
};

TVector Bytes(int r, int g, int b, int a = 255) { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

QImage Filled(int r, int g, int b) {
  QImage picture(cSize, cSize, QImage::Format_RGBA8888);
  picture.fill(QColor(r, g, b, 255));
  return picture;
}

class SceneMaterialRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xglMapTexCoordToMain();
    rci_.StateCache = &cache_;
    rci_.Scene = &scene_;
    rci_.ObjectsSorting = osNone;
    rci_.VisibilityCulling = vcNone;
    rci_.CameraPosition = {0, 0, 10, 1};
    glViewport(0, 0, cSize, cSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Alpha stays 1 whatever blending does to it: only colours are compared.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  }
  void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

  TQuadObject* Add(const std::string& name, float z, TGLBaseSceneObject* parent = nullptr) {
    auto* o = static_cast<TQuadObject*>((parent ? parent : scene_.Objects())->AddNewChild(TQuadObject::StaticClass()));
    o->SetName(name);
    o->log = &log_;
    o->Position()->SetPoint(0, 0, z);
    return o;
  }
  QImage RenderScene() {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    log_.clear();
    scene_.Objects()->Render(rci_);
    glFinish();
    return gltest::ReadFramebuffer(0, 0, cSize, cSize);
  }

  gltest::ActiveContext context_{cSize, cSize};
  // Declared before the scene, so that they outlive the objects that use them.
  TTwoPassShader shader_{nullptr};
  TGLMaterialLibrary library_{nullptr};
  TComponent owner_{nullptr};
  TGLStage scene_{&owner_};
  TGLStateCache cache_;
  TRenderContextInfo rci_;
  std::vector<std::string> log_;
};

TEST_F(SceneMaterialRenderTest, TheMaterialColoursTheRender) {
  TQuadObject* quad = Add("quad", 0);
  quad->Material()->FrontProperties()->Diffuse()->SetColor(Bytes(51, 102, 153));
  const struct {
    bool directDraw, ignoreMaterials;
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const auto& c : cases) {
    quad->SetStyleFlags(c.directDraw ? TGLStyleFlags{sfDirectDraw} : TGLStyleFlags{});
    rci_.IgnoreMaterials = c.ignoreMaterials;
    glColor4f(1, 1, 1, 1);  // what an object drawn without its material shows
    const QImage expected = c.ignoreMaterials ? Filled(255, 255, 255) : Filled(51, 102, 153);
    EXPECT_TRUE(gltest::PicturesMatch(RenderScene(), expected, 0, 0))
        << "direct " << c.directDraw << ", ignoring materials " << c.ignoreMaterials;
  }
  // The display list holds only the geometry: a new colour shows without recompiling it.
  quad->SetStyleFlags({});
  rci_.IgnoreMaterials = false;
  const int builds = quad->builds;
  quad->Material()->FrontProperties()->Diffuse()->SetColor(Bytes(204, 0, 17));
  EXPECT_TRUE(gltest::PicturesMatch(RenderScene(), Filled(204, 0, 17), 0, 0));
  EXPECT_EQ(quad->builds, builds);
}

TEST_F(SceneMaterialRenderTest, AMultiPassMaterialDrawsTheGeometryAgain) {
  TGLLibMaterial* twoPass = library_.Materials()->Add();
  twoPass->SetName("twoPass");
  twoPass->Material()->FrontProperties()->Diffuse()->SetColor(Bytes(64, 32, 16));
  twoPass->SetShader(&shader_);
  TQuadObject* quad = Add("quad", 0);
  quad->Material()->SetMaterialLibrary(&library_);
  quad->Material()->SetLibMaterialName("twoPass");
  // Directly drawn, the geometry is issued once per pass; from a list, the list is called twice.
  const struct {
    bool directDraw;
    int builds;
  } cases[] = {{true, 2}, {false, 1}};
  for (const auto& c : cases) {
    quad->SetStyleFlags(c.directDraw ? TGLStyleFlags{sfDirectDraw} : TGLStyleFlags{});
    quad->StructureChanged();
    quad->builds = 0;
    shader_.unApplies = 0;
    // The second pass adds the first one's colour onto itself.
    EXPECT_TRUE(gltest::PicturesMatch(RenderScene(), Filled(128, 64, 32), 0, 0)) << "direct " << c.directDraw;
    EXPECT_EQ(quad->builds, c.builds);
    EXPECT_EQ(shader_.unApplies, 2);
    EXPECT_FALSE(shader_.Active());
  }
  // Ignoring materials draws once, with no shader.
  rci_.IgnoreMaterials = true;
  quad->SetStyleFlags({sfDirectDraw});
  quad->builds = 0;
  shader_.unApplies = 0;
  RenderScene();
  EXPECT_EQ(quad->builds, 1);
  EXPECT_EQ(shader_.unApplies, 0);
}

TEST_F(SceneMaterialRenderTest, BlendedObjectsAreDrawnAfterOpaqueOnes) {
  // Half-transparent red in front, listed first; opaque blue behind it.
  TQuadObject* glass = Add("glass", 1);
  glass->Material()->FrontProperties()->Diffuse()->SetColor(Bytes(255, 0, 0, 128));
  glass->Material()->SetBlendingMode(bmTransparency);
  TQuadObject* wall = Add("wall", -1);
  wall->Material()->FrontProperties()->Diffuse()->SetColor(Bytes(0, 0, 255));
  TQuadObject* floor = Add("floor", -2);
  floor->Material()->FrontProperties()->Diffuse()->SetColor(Bytes(0, 255, 0));
  for (TQuadObject* o : {glass, wall, floor}) o->SetStyleFlags({sfDirectDraw});
  cache_.Enable(gsDepthTest);
  // In list order the glass fills the depth buffer first and hides what is behind it; drawn
  // last, it lies over the wall.
  const struct {
    TGLObjectsSorting sorting;
    std::vector<std::string> order;
    QImage picture;
  } cases[] = {{osNone, {"glass", "wall", "floor"}, Filled(128, 0, 0)},
               {osRenderBlendedLast, {"wall", "floor", "glass"}, Filled(128, 0, 127)}};
  for (const auto& c : cases) {
    rci_.ObjectsSorting = c.sorting;
    // One step per channel: the blend rounds in the driver's fixed-point arithmetic.
    EXPECT_TRUE(gltest::PicturesMatch(RenderScene(), c.picture, 1, 1)) << c.sorting;
    EXPECT_EQ(log_, c.order) << c.sorting;
  }
  cache_.Disable(gsDepthTest);
}

TEST_F(SceneMaterialRenderTest, TheMaterialsHandlesGoWithTheObjects) {
  TBitmap picture(4, 4, pf32bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) picture.ScanLine(y)[x] = 200;
  TComponent otherOwner(nullptr);
  TGLStage otherScene(&otherOwner);
  TQuadObject* parent = Add("parent", 0);
  auto texture = [&](TQuadObject* o) {
    TGLTexture* t = o->Material()->GetTexture();
    t->Image()->Assign(&picture);
    t->SetDisabled(false);
    return t;
  };
  // A textured source for the copy, never drawn.
  TQuadObject* source = Add("source", 0);
  source->SetVisible(false);
  texture(source);
  // Each way of letting go: the handles of a subtree, a move into another scene, a copy over it.
  const std::vector<std::function<void(TQuadObject*)>> releases = {
      [&](TQuadObject*) { parent->DestroyHandles(); },
      [&](TQuadObject* o) { otherScene.Objects()->AddChild(o); },
      [&](TQuadObject* o) { o->Assign(source); },
  };
  for (size_t i = 0; i < releases.size(); ++i) {
    TQuadObject* object = Add("textured" + std::to_string(i), 0, parent);
    object->SetStyleFlags({});
    TGLTexture* own = texture(object);
    RenderScene();
    ASSERT_TRUE(own->IsHandleAllocated()) << i;
    ASSERT_TRUE(object->ListHandleValid()) << i;
    releases[i](object);
    ASSERT_TRUE(object->Material()->HasTexture()) << i;
    EXPECT_FALSE(object->Material()->GetTexture()->IsHandleAllocated()) << i;
    EXPECT_FALSE(object->ListHandleValid()) << i;
    object->MoveTo(nullptr);
    delete object;
  }
}

}  // namespace
