// Mesh objects drawn in a real context: every primitive mode through vertex arrays, buffer objects
// and display lists; arrays enabled only for lists that match the vertices; bad groups draw nothing.
#include <gtest/gtest.h>

#include <vector>

#include "GLTestSupport.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "glstage/Source/Platform/XOpenGL.h"

namespace {

// Side of the context and viewport in pixels; a fully covered viewport has kSize * kSize = 256 lit
// pixels, the figure the drawing tests expect.
constexpr int kSize = 16;

// Every test gets its own kSize-square context from context_, which is built with the fixture
// before SetUp runs, and a render-context info left at its defaults.
class MeshRenderTest : public ::testing::Test {
 protected:
  // Clearing to opaque black before each test means Lit counts only what the test itself draws.
  void SetUp() override {
    RegisterMeshObjectClasses();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // Pixels of the viewport whose red, green and blue are all above 200, and how many are red only.
  static int Lit(int* redOnly = nullptr) {
    const QImage image = gltest::ReadFramebuffer(0, 0, kSize, kSize);
    int lit = 0, red = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const QRgb p = image.pixel(x, y);
        // A white pixel counts as lit, and a pure red one (green and blue under 50) counts as red,
        // so no pixel can count as both.
        if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200) ++lit;
        if (qRed(p) > 200 && qGreen(p) < 50 && qBlue(p) < 50) ++red;
      }
    }
    // Callers that pass nothing get only the lit count.
    if (redOnly != nullptr) *redOnly = red;
    return lit;
  }

  // The viewport's square, corners counter-clockwise from bottom left.
  static TMeshObject* Square(TMeshObjectList* list) {
    // The list owns the mesh, so tests never delete it; it goes with the list when the list leaves
    // scope.
    TMeshObject* mesh = TMeshObject::CreateOwned(list);
    // The corners span -1 to 1 in x and y, so the square drawn untransformed covers every pixel of
    // the viewport.
    for (const TAffineVector& v : {TAffineVector{-1, -1, 0}, TAffineVector{1, -1, 0}, TAffineVector{1, 1, 0},
                                   TAffineVector{-1, 1, 0}}) {
      mesh->Vertices()->Add(v);
      mesh->Normals()->Add(TAffineVector{0, 0, 1});
    }
    // Drawing then goes through whatever face groups the test adds.
    mesh->SetMode(momFaceGroups);
    return mesh;
  }

  gltest::ActiveContext context_{kSize, kSize};
  TRenderContextInfo rci_;
};

// Each index list splits the square into two triangles or one quad. Triangles gives (0,1,2) and
// (0,2,3), the strip 0,1,3,2 gives (0,1,3) and (1,3,2), and the fan 0,1,2,3 gives (0,1,2) and
// (0,2,3).
TEST_F(MeshRenderTest, EveryModeFillsTheViewport) {
  struct Case {
    TFaceGroupMode mode;
    std::vector<int32_t> indices;
  };
  const Case cases[] = {{fgmTriangles, {0, 1, 2, 0, 2, 3}},
                        {fgmFlatTriangles, {0, 1, 2, 0, 2, 3}},
                        {fgmTriangleStrip, {0, 1, 3, 2}},
                        {fgmTriangleFan, {0, 1, 2, 3}},
                        {fgmQuads, {0, 1, 2, 3}}};
  // The same cases run first through plain vertex arrays, then with buffer objects requested.
  for (bool buffers : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << (buffers ? " with buffers" : ""));
      glClear(GL_COLOR_BUFFER_BIT);
      TMeshObjectList list;
      TMeshObject* mesh = Square(&list);
      mesh->SetUseBufferObjects(buffers);
      auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(mesh->FaceGroups());
      group->SetMode(c.mode);
      for (int32_t i : c.indices) group->Add(i);
      list.BuildList(rci_);
      EXPECT_EQ(Lit(), kSize * kSize);
      // Buffer objects stay in use only when they were asked for and the flag
      // GL_ARB_vertex_buffer_object is set.
      EXPECT_EQ(mesh->UseBufferObjects(), buffers && GL_ARB_vertex_buffer_object);
      // Drawing is expected to leave the vertex array disabled and to raise no GL error.
      EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
  }
}

TEST_F(MeshRenderTest, ImmediateTrianglesStripsAndIndexedGroups) {
  // Direct triangles, a direct strip, and the two face groups that draw immediately.
  for (int variant = 0; variant < 4; ++variant) {
    SCOPED_TRACE(variant);
    glClear(GL_COLOR_BUFFER_BIT);
    TMeshObjectList list;
    TMeshObject* mesh = Square(&list);
    if (variant == 0) {
      mesh->SetMode(momTriangles);
      // Copies of vertices 0 and 2 land at 4 and 5, giving [v0,v1,v2,v3,v0,v2]. Swapping 3 with 4
      // and then 4 with 5 gives [v0,v1,v2,v0,v2,v3], the square's two triangles.
      mesh->Vertices()->Add(mesh->Vertices()->Items(0));
      mesh->Vertices()->Add(mesh->Vertices()->Items(2));
      mesh->Vertices()->Exchange(3, 4);
      mesh->Vertices()->Exchange(4, 5);
    } else if (variant == 1) {
      mesh->SetMode(momTriangleStrip);
      // The strip order becomes v0,v1,v3,v2, which draws (v0,v1,v3) and (v1,v3,v2).
      mesh->Vertices()->Exchange(2, 3);
    } else if (variant == 2) {
      auto* group = TFaceGroup::CreateOwned<TFGVertexNormalTexIndexList>(mesh->FaceGroups());
      group->SetMode(fgmTriangleFan);
      for (int32_t i : {0, 1, 2, 3}) group->Add(i);
    } else {
      auto* group = TFaceGroup::CreateOwned<TFGIndexTexCoordList>(mesh->FaceGroups());
      group->SetMode(fgmQuads);
      for (int32_t i : {0, 1, 2, 3}) {
        group->Add(i);
        // One texture coordinate is added for each index.
        group->TexCoords()->Add(TAffineVector{0, 0, 0});
      }
    }
    list.BuildList(rci_);
    EXPECT_EQ(Lit(), kSize * kSize);
  }
}

// While GL_COMPILE records the list nothing reaches the framebuffer, so the pixels stay black
// until glCallList replays it. Buffer objects are expected off after compiling and to stay off on
// a later direct build.
TEST_F(MeshRenderTest, DisplayListCompilationClearsBufferObjectsForGood) {
  TMeshObjectList list;
  TMeshObject* mesh = Square(&list);
  auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(mesh->FaceGroups());
  group->SetMode(fgmQuads);
  for (int32_t i : {0, 1, 2, 3}) group->Add(i);
  const GLuint displayList = glGenLists(1);
  glNewList(displayList, GL_COMPILE);
  list.BuildList(rci_);
  glEndList();
  EXPECT_FALSE(mesh->UseBufferObjects());
  EXPECT_EQ(Lit(), 0);
  glCallList(displayList);
  EXPECT_EQ(Lit(), kSize * kSize);
  list.BuildList(rci_);
  EXPECT_FALSE(mesh->UseBufferObjects());
  glDeleteLists(displayList, 1);
}

// With four vertices, an attribute array is expected to be enabled only when its list has exactly
// four items. Counts of 2, 3 and 5 are left off like empty lists, and ReleaseArrays turns all four
// arrays off again.
TEST_F(MeshRenderTest, ArraysOnlyForListsThatMatchTheVertices) {
  TMeshObjectList list;
  TMeshObject* mesh = Square(&list);
  mesh->SetUseBufferObjects(false);
  // Paired with xglMapTexCoordToNull at the end of the test.
  xglMapTexCoordToMain();
  struct Case {
    int32_t normals, colors, texCoords;
  };
  for (const Case& c : {Case{4, 4, 4}, Case{2, 3, 5}, Case{0, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.normals << " " << c.colors << " " << c.texCoords);
    mesh->Normals()->SetCount(c.normals);
    mesh->Colors()->SetCount(c.colors);
    mesh->TexCoords()->SetCount(c.texCoords);
    mesh->DeclareArrays(rci_, true);
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_EQ(glIsEnabled(GL_NORMAL_ARRAY), c.normals == 4);
    EXPECT_EQ(glIsEnabled(GL_COLOR_ARRAY), c.colors == 4);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_COORD_ARRAY), c.texCoords == 4);
    mesh->ReleaseArrays(rci_);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  }
  xglMapTexCoordToNull();
}

TEST_F(MeshRenderTest, VertexColoursDrawThroughColourMaterial) {
  TMeshObjectList list;
  TMeshObject* mesh = Square(&list);
  // One red colour per vertex: every pixel is expected to be pure red, and GL_COLOR_MATERIAL to be
  // disabled again after drawing.
  for (int i = 0; i < 4; ++i) mesh->Colors()->Add(TVector{1, 0, 0, 1});
  auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(mesh->FaceGroups());
  group->SetMode(fgmQuads);
  for (int32_t i : {0, 1, 2, 3}) group->Add(i);
  list.BuildList(rci_);
  int red = 0;
  Lit(&red);
  EXPECT_EQ(red, kSize * kSize);
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
}

// Each group breaks a different rule: index 7 lies past the four vertices, -3 is negative, and
// mode 5 is no named TFaceGroupMode. BuildList is expected to throw EAssertionFailed, draw nothing
// and leave the vertex array disabled.
TEST_F(MeshRenderTest, GroupsThatDoNotFitDrawNothing) {
  struct Case {
    std::vector<int32_t> indices;
    int mode;
  };
  for (const Case& c : {Case{{0, 1, 2, 0, 2, 7}, fgmTriangles}, Case{{0, 1, -3, 2}, fgmQuads}, Case{{0, 1, 2}, 5}}) {
    glClear(GL_COLOR_BUFFER_BIT);
    TMeshObjectList list;
    TMeshObject* mesh = Square(&list);
    mesh->SetUseBufferObjects(false);
    auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(mesh->FaceGroups());
    // The cast lets the out-of-range mode 5 through.
    group->SetMode(static_cast<TFaceGroupMode>(c.mode));
    for (int32_t i : c.indices) group->Add(i);
    EXPECT_THROW(list.BuildList(rci_), EAssertionFailed);
    EXPECT_EQ(Lit(), 0);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    // Mended and marked changed, the group draws.
    group->SetMode(fgmTriangles);
    // Clearing first keeps the bad indices from staying ahead of the six new ones.
    group->VertexIndices()->Clear();
    for (int32_t i : {0, 1, 2, 0, 2, 3}) group->Add(i);
    list.PrepareBuffers();
    list.BuildList(rci_);
    EXPECT_EQ(Lit(), kSize * kSize);
  }
}

}  // namespace
