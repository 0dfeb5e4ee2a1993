// The free-form in a real context: the editor's preview road renders the reference picture, the
// display list is compiled again only after a structure change, and the mesh's options reach
// OpenGL.
#include <gtest/gtest.h>

#include <cmath>

#include "GLTestSupport.h"
#include "MeshTestSupport.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/XOpenGL.h"

namespace {

// Counts its display-list compilations.
class TCountingFreeForm : public TGLFreeForm {
  PELU_CLASS(TCountingFreeForm, TGLFreeForm)

 public:
  explicit TCountingFreeForm(TPersistent* owner) : TGLFreeForm(owner) {}
  void BuildList(TRenderContextInfo& rci) override {
    ++builds;
    TGLFreeForm::BuildList(rci);
  }
  int builds = 0;
};

constexpr int cSize = 256;
// Block colours by (s >= 0.5, t >= 0.5).
const QColor kBlocks[2][2] = {{QColor(255, 0, 0), QColor(0, 0, 255)}, {QColor(0, 255, 0), QColor(255, 255, 255)}};
const QColor kBackground(0x80, 0x80, 0x80);

class FreeFormRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xglMapTexCoordToMain();
    camera_ = static_cast<TGLCamera*>(scene_.Objects()->AddNewChild(TGLCamera::StaticClass()));
    camera_->Position()->SetPoint(0, 0, 3);
    camera_->SetFocalLength(70);
    mesh_ = static_cast<TCountingFreeForm*>(scene_.Objects()->AddNewChild(TCountingFreeForm::StaticClass()));
    camera_->SetTargetObject(mesh_);
    // The preview's material: transparency blending, no lighting or fog, the texture replacing
    // the colour.
    TGLMaterial* material = mesh_->Material();
    material->SetBlendingMode(bmTransparency);
    material->SetMaterialOptions({moIgnoreFog, moNoLighting});
    TGLTexture* texture = material->GetTexture();
    texture->SetDisabled(false);
    texture->SetTextureMode(tmReplace);
    // Sharp block borders: the picture is compared right up to them.
    texture->SetMinFilter(miNearest);
    texture->SetMagFilter(maNearest);
    TGLBitmap32 blocks;
    blocks.SetWidth(32);
    blocks.SetHeight(32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const QColor& c = kBlocks[x / 16][y / 16];
        uint8_t* p = blocks.ScanLine(y) + x * 4;
        p[0] = static_cast<uint8_t>(c.red());
        p[1] = static_cast<uint8_t>(c.green());
        p[2] = static_cast<uint8_t>(c.blue());
        p[3] = 255;
      }
    TGLTextureImage* image = texture->Image();
    image->GetBitmap32(GL_TEXTURE_2D)->Assign(&blocks);
    image->NotifyChange(image);
    meshtest::BuildGrid(*mesh_, 9);
  }
  void TearDown() override {
    mesh_->DestroyHandles();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  QImage Render() {
    glViewport(0, 0, cSize, cSize);
    glClearColor(kBackground.redF(), kBackground.greenF(), kBackground.blueF(), 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    camera_->ApplyPerspective({0, 0, cSize, cSize}, cSize, cSize, 96);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    camera_->Apply();
    TRenderContextInfo rci;
    rci.Scene = &scene_;
    rci.StateCache = &cache_;
    rci.ObjectsSorting = osNone;
    rci.VisibilityCulling = vcNone;
    rci.CameraPosition = camera_->AbsolutePosition();
    scene_.Objects()->Render(rci);
    glFinish();
    return gltest::ReadFramebuffer(0, 0, cSize, cSize);
  }

  // Where a point of the mesh lands under the last render's matrices, in pixels from the bottom
  // left.
  TAffineVector Project(float x, float y) {
    TMatrix model, projection;
    glGetFloatv(GL_MODELVIEW_MATRIX, model[0].data());
    glGetFloatv(GL_PROJECTION_MATRIX, projection[0].data());
    const TVector clip = VectorTransform(VectorTransform(PointMake(x, y, 0), model), projection);
    return AffineVectorMake((clip.X / clip.W + 1) * cSize / 2, (clip.Y / clip.W + 1) * cSize / 2, 0);
  }

  gltest::ActiveContext context_{cSize, cSize};
  TGLStateCache cache_;
  TComponent owner_{nullptr};
  TGLStage scene_{&owner_};
  TGLCamera* camera_ = nullptr;
  TCountingFreeForm* mesh_ = nullptr;
};

// The four blocks within `half` pixels of the centre on grey, the texture's t = 0 at the bottom.
// Pixels within 2 of a block border take the rendered value: which side a pixel on a border falls
// is the rasteriser's choice.
QImage Expected(const QImage& actual, int half) {
  QImage expected(cSize, cSize, QImage::Format_RGBA8888);
  const int lo = cSize / 2 - half, hi = cSize / 2 + half;
  for (int row = 0; row < cSize; ++row)
    for (int x = 0; x < cSize; ++x) {
      const int y = cSize - 1 - row;
      const bool inside = x >= lo && x < hi && y >= lo && y < hi;
      expected.setPixelColor(x, row, inside ? kBlocks[x >= cSize / 2][y >= cSize / 2] : kBackground);
      bool nearBorder = false;
      for (int border : {lo, cSize / 2, hi}) {
        const bool inSpan = [&](int v) { return v >= lo - 2 && v < hi + 2; }(x) && [&](int v) { return v >= lo - 2 && v < hi + 2; }(y);
        if (inSpan && (std::abs(x - border) <= 2 || std::abs(y - border) <= 2)) nearBorder = true;
      }
      if (nearBorder) expected.setPixel(x, row, actual.pixel(x, row));
    }
  return expected;
}

TEST_F(FreeFormRenderTest, EditorRoadRendersTheReferencePicture) {
  const QImage actual = Render();
  // The half size 0.5 at distance 3 under focal length 70 covers 88 pixels each side.
  const TAffineVector corner = Project(0.5f, 0.5f);
  EXPECT_NEAR(corner.X, cSize / 2 + 88, 0.5);
  EXPECT_NEAR(corner.Y, cSize / 2 + 88, 0.5);
  // Max 1: the colours are exact texels over grey, but the byte conversion of the clear colour
  // and the texture is the driver's.
  EXPECT_TRUE(gltest::PicturesMatch(actual, Expected(actual, 88), 1, 0.05));
}

TEST_F(FreeFormRenderTest, OnlyAStructureChangeCompilesTheListAgain) {
  const QImage first = Render();
  EXPECT_EQ(mesh_->builds, 1);
  mesh_->builds = 0;
  // Geometry changed behind the mesh's back: the list still draws the old one.
  TMeshObject* object = mesh_->MeshObjects()->Items(0);
  object->Vertices()->Scale(0.5f);
  const QImage unchanged = Render();
  EXPECT_EQ(mesh_->builds, 0);
  EXPECT_TRUE(gltest::PicturesMatch(unchanged, first, 0, 0));
  // Other changes recompile nothing either.
  mesh_->Position()->SetPoint(0, 0, 0);
  mesh_->SetOverlaySkeleton(true);
  Render();
  EXPECT_EQ(mesh_->builds, 0);
  mesh_->StructureChanged();
  const QImage smaller = Render();
  EXPECT_EQ(mesh_->builds, 1);
  EXPECT_TRUE(gltest::PicturesMatch(smaller, Expected(smaller, 44), 1, 0.05));
  Render();
  EXPECT_EQ(mesh_->builds, 1);
}

TEST_F(FreeFormRenderTest, InvertedNormalsTurnTheWindingForTheMeshOnly) {
  gltest::CallRecorder recorder;
  mesh_->SetNormalsOrientation(mnoInvert);
  Render();
  // Turned for the mesh and back after it.
  EXPECT_EQ(recorder.Count("glFrontFace(0x0900)"), 1);
  EXPECT_TRUE(cache_.FrontFaceCCW());
  recorder.Clear();
  mesh_->SetNormalsOrientation(mnoDefault);
  Render();
  EXPECT_EQ(recorder.Count("glFrontFace(0x0900)"), 0);
}

TEST_F(FreeFormRenderTest, LightmapLibraryForbidsTheSecondUnitWhileDrawing) {
  TGLMaterialLibrary lightmaps(&owner_);
  mesh_->SetLightmapLibrary(&lightmaps);
  // A child drawn after the mesh sees the unit allowed again.
  bool forbiddenInChild = true;
  class TProbe : public TGLImmaterialSceneObject {
   public:
    explicit TProbe(TPersistent* owner) : TGLImmaterialSceneObject(owner) { SetStyleFlags({sfDirectDraw}); }
    void BuildList(TRenderContextInfo&) override { *seen = xglSecondTextureUnitForbidden(); }
    bool* seen = nullptr;
  };
  auto* probe = new TProbe(&owner_);
  probe->seen = &forbiddenInChild;
  mesh_->AddChild(probe);
  Render();
  EXPECT_FALSE(forbiddenInChild);
  EXPECT_FALSE(xglSecondTextureUnitForbidden());
  mesh_->SetLightmapLibrary(nullptr);
}

TEST_F(FreeFormRenderTest, FaceGroupsDrawWithTheLibraryMaterialWhileMeshMaterialsAreOn) {
  TGLMaterialLibrary library(&owner_);
  TGLLibMaterial* green = library.Materials()->Add();
  green->SetName("green");
  green->Material()->SetMaterialOptions({moNoLighting});
  green->Material()->FrontProperties()->Diffuse()->SetColor({0, 1, 0, 1});
  mesh_->MeshObjects()->Items(0)->FaceGroups()->Items(0)->SetMaterialName("green");
  mesh_->SetMaterialLibrary(&library);
  const QImage withLibrary = Render();
  EXPECT_TRUE(mesh_->MaterialLibraryCachePrepared());
  EXPECT_EQ(withLibrary.pixelColor(cSize / 2 - 40, cSize / 2 - 40), QColor(0, 255, 0));
  EXPECT_EQ(withLibrary.pixelColor(cSize / 2 + 40, cSize / 2 + 40), QColor(0, 255, 0));
  EXPECT_EQ(withLibrary.pixelColor(10, 10), kBackground);
  mesh_->SetUseMeshMaterials(false);
  const QImage ownMaterial = Render();
  EXPECT_FALSE(mesh_->MaterialLibraryCachePrepared());
  EXPECT_TRUE(gltest::PicturesMatch(ownMaterial, Expected(ownMaterial, 88), 1, 0.05));
  mesh_->SetMaterialLibrary(nullptr);
}

TEST_F(FreeFormRenderTest, EmptyFreeFormDrawsNothing) {
  mesh_->MeshObjects()->Clear();
  mesh_->StructureChanged();
  const QImage actual = Render();
  QImage grey(cSize, cSize, QImage::Format_RGBA8888);
  grey.fill(kBackground);
  EXPECT_TRUE(gltest::PicturesMatch(actual, grey, 0, 0));
}

}  // namespace
