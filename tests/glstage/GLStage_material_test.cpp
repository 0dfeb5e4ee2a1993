// The material of a scene object without OpenGL: copying, its changes reaching the scene, the
// blending answer the render walk sorts by, and the end of loading.
#include <gtest/gtest.h>

#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/GLStage.h"

namespace {

class CountingStage : public TGLStage {
 public:
  using TGLStage::TGLStage;
  int notified = 0;

 protected:
  void NotifyBuffers() override { ++notified; }
};

class SceneMaterialTest : public ::testing::Test {
 protected:
  TGLStageObject* Add(TGLBaseSceneObject* parent = nullptr) {
    return static_cast<TGLStageObject*>(
        (parent != nullptr ? parent : scene_->Objects())->AddNewChild(TGLStageObject::StaticClass()));
  }

  TComponent owner_{nullptr};
  CountingStage* scene_ = new CountingStage(&owner_);
};

TEST_F(SceneMaterialTest, AssignCopiesTheMaterialsOfTheObjectAndItsChildren) {
  TGLStageObject* source = Add();
  source->SetHint("glass");
  source->Material()->FrontProperties()->Diffuse()->SetColor(TVector{0.25f, 0.5f, 0.75f, 0.5f});
  source->Material()->SetBlendingMode(bmTransparency);
  source->Material()->SetFaceCulling(fcNoCull);
  source->Material()->GetTexture()->SetDisabled(false);
  Add(source)->Material()->SetBlendingMode(bmModulate);

  TGLStageObject* copy = Add();
  copy->Assign(source);
  EXPECT_EQ(copy->Hint(), "glass");
  EXPECT_TRUE(VectorEquals(copy->Material()->FrontProperties()->Diffuse()->Color(), {0.25f, 0.5f, 0.75f, 0.5f}));
  EXPECT_EQ(copy->Material()->BlendingMode(), bmTransparency);
  EXPECT_EQ(copy->Material()->FaceCulling(), fcNoCull);
  ASSERT_TRUE(copy->Material()->HasTexture());
  EXPECT_TRUE(copy->Material()->GetTexture()->Enabled());
  EXPECT_NE(copy->Material(), source->Material());
  ASSERT_EQ(copy->Count(), 1);
  EXPECT_EQ(static_cast<TGLCustomSceneObject*>(copy->Children(0))->Material()->BlendingMode(), bmModulate);

  // A source without a material leaves the own one as it was.
  TGLBaseSceneObject* plain = Add()->AddNewChild(TGLCamera::StaticClass());
  copy->Assign(plain);
  EXPECT_EQ(copy->Material()->BlendingMode(), bmTransparency);
  EXPECT_EQ(copy->Hint(), "glass");
}

TEST_F(SceneMaterialTest, MaterialChangesReachTheScene) {
  TGLStageObject* object = Add();
  scene_->notified = 0;
  // A colour tells its face twice (it is an updatable object): both notes arrive.
  object->Material()->FrontProperties()->Diffuse()->SetColor(TVector{1, 0, 0, 1});
  EXPECT_EQ(scene_->notified, 2);
  scene_->notified = 0;
  object->Material()->GetTexture()->SetDisabled(false);  // a texture-map change
  EXPECT_EQ(scene_->notified, 1);

  TGLMaterial given(nullptr);
  given.SetBlendingMode(bmAdditive);
  scene_->notified = 0;
  object->SetMaterial(&given);
  EXPECT_EQ(object->Material()->BlendingMode(), bmAdditive);
  EXPECT_NE(object->Material(), &given);
  EXPECT_GE(scene_->notified, 1);

  // Silent inside an update of the object; one note at its end.
  object->BeginUpdate();
  scene_->notified = 0;
  object->Material()->SetBlendingMode(bmOpaque);
  EXPECT_EQ(scene_->notified, 0);
  object->EndUpdate();
  EXPECT_EQ(scene_->notified, 1);
}

TEST_F(SceneMaterialTest, BlendedIsTheMaterialsAnswer) {
  const struct {
    TBlendingMode mode;
    bool blended;
  } cases[] = {{bmOpaque, false},      {bmTransparency, true},  {bmAdditive, true},
               {bmAlphaTest50, false}, {bmAlphaTest100, false}, {bmModulate, true}};
  TGLStageObject* object = Add();
  for (const auto& c : cases) {
    object->Material()->SetBlendingMode(c.mode);
    EXPECT_EQ(object->Blended(), c.blended) << c.mode;
  }
  // A library material decides for the material that names it.
  TGLMaterialLibrary library(nullptr);
  TGLLibMaterial* glow = library.Materials()->Add();
  glow->SetName("glow");
  glow->Material()->SetBlendingMode(bmAdditive);
  object->Material()->SetBlendingMode(bmOpaque);
  object->Material()->SetMaterialLibrary(&library);
  object->Material()->SetLibMaterialName("glow");
  EXPECT_TRUE(object->Blended());
  object->Material()->SetLibMaterialName("");
  EXPECT_FALSE(object->Blended());
  // Objects without a material stay opaque for the walk.
  EXPECT_FALSE(scene_->Objects()->AddNewChild(TGLCamera::StaticClass())->Blended());
}

TEST_F(SceneMaterialTest, EndLoadingFinishesTheMaterial) {
  TGLStageObject* object = Add();
  TGLTextureExItem* item = object->Material()->TextureEx()->Add();
  // As a reader stores it: no notification, so the matrix waits for the end of loading.
  item->TextureScale()->SetDirectVector(TVector{2, 2, 1, 0});
  ASSERT_TRUE(item->TextureMatrixIsIdentity());
  object->BeginLoading();
  object->EndLoading();
  EXPECT_FALSE(item->TextureMatrixIsIdentity());
  EXPECT_EQ(item->TextureMatrix()[0][0], 2);
}

}  // namespace
