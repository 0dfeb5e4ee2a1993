// Mesh objects, their list and face groups without OpenGL: ownership, copying, extents, triangle
// extraction and counts per mode, and face groups whose indices do not fit.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "glstage/Source/GLVectorFileObjects.h"

namespace {

// Every test here runs with the mesh object classes registered.
class MeshObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterMeshObjectClasses(); }
};

// x of each item.
std::vector<float> Xs(const TAffineVectorList& list) {
  // Only x is compared, the component that Line uses to mark where each item came from.
  std::vector<float> xs;
  for (int32_t i = 0; i < list.Count(); ++i) xs.push_back(list.Items(i).X);
  return xs;
}

// A mesh object of n vertices (i, 0, 0), texture coordinates (i + 10, ...) and normals (i + 20, ...).
TMeshObject* Line(TMeshObjectList* owner, int n) {
  TMeshObject* mesh = TMeshObject::CreateOwned(owner);
  for (int i = 0; i < n; ++i) {
    mesh->Vertices()->Add(TAffineVector{float(i), 0, 0});
    mesh->TexCoords()->Add(TAffineVector{float(i + 10), 0, 0});
    mesh->Normals()->Add(TAffineVector{float(i + 20), 0, 0});
  }
  return mesh;
}

// Deleting an owned item takes it out of its owner. The list drops from two items to one and keeps
// second, and the face group list likewise keeps other.
TEST_F(MeshObjectTest, OwnersFreeAndForgetTheirItems) {
  TMeshObjectList list;
  TMeshObject* first = TMeshObject::CreateOwned(&list);
  TMeshObject* second = TMeshObject::CreateOwned(&list);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(first->Owner(), &list);
  delete first;
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0), second);

  auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(second->FaceGroups());
  auto* other = TFaceGroup::CreateOwned<TFGIndexTexCoordList>(second->FaceGroups());
  // A new TFGIndexTexCoordList starts with lightmap material index -1.
  EXPECT_EQ(other->LightmapMaterialIndex(), -1);
  EXPECT_EQ(group->OwnerMeshObject(), second);
  delete group;
  ASSERT_EQ(second->FaceGroups()->Count(), 1);
  EXPECT_EQ(second->FaceGroups()->Items(0), other);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// The defaults are triangles, visible, aux indices 2 and 1, and buffer objects on. A negative aux
// index throws and leaves the value at 2.
TEST_F(MeshObjectTest, CreationDefaultsAndChecks) {
  TMeshObject mesh;
  EXPECT_EQ(mesh.Mode(), momTriangles);
  EXPECT_TRUE(mesh.Visible());
  EXPECT_EQ(mesh.AuxIndexA(), 2);
  EXPECT_EQ(mesh.AuxIndexB(), 1);
  EXPECT_TRUE(mesh.UseBufferObjects());
  EXPECT_THROW(mesh.SetAuxIndexA(-1), EAssertionFailed);
  EXPECT_THROW(mesh.SetAuxIndexB(-1), EAssertionFailed);
  EXPECT_EQ(mesh.AuxIndexA(), 2);
  // Reading an extra list creates the empty ones before it.
  mesh.ExtraTexCoords(2)->Add(TVector{1, 2, 3, 4});
  EXPECT_EQ(mesh.ExtraTexCoordsCount(), 3);
  EXPECT_EQ(mesh.ExtraTexCoords(0)->Count(), 0);
  // Clear empties the three extra lists but keeps them, so the count stays 3.
  mesh.Clear();
  EXPECT_EQ(mesh.ExtraTexCoordsCount(), 3);
  EXPECT_EQ(mesh.ExtraTexCoords(2)->Count(), 0);
}

// The copy takes the name, mode, vertices, both extra lists, and a new face group it owns with the
// same material and mode. It keeps its own visibility, and the copied quad counts as two
// triangles.
TEST_F(MeshObjectTest, AssignCopiesFaceGroupsButNotVisibility) {
  TMeshObjectList list;
  TMeshObject* source = Line(&list, 4);
  source->SetName("src");
  source->SetMode(momFaceGroups);
  source->SetVisible(false);
  source->ExtraTexCoords(1)->Add(TVector{1, 2, 3, 4});
  auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(source->FaceGroups());
  group->SetMaterialName("stone");
  for (int32_t i : {0, 1, 2, 3}) group->Add(i);
  group->SetMode(fgmQuads);

  TMeshObject copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Name(), "src");
  EXPECT_TRUE(copy.Visible());
  EXPECT_EQ(copy.Mode(), momFaceGroups);
  EXPECT_EQ(copy.Vertices()->Count(), 4);
  EXPECT_EQ(copy.ExtraTexCoordsCount(), 2);
  EXPECT_EQ(copy.ExtraTexCoords(1)->Items(0).W, 4);
  ASSERT_EQ(copy.FaceGroups()->Count(), 1);
  auto* copied = dynamic_cast<TFGVertexIndexList*>(copy.FaceGroups()->Items(0));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, group);
  EXPECT_EQ(copied->OwnerMeshObject(), &copy);
  EXPECT_EQ(copied->MaterialName(), "stone");
  EXPECT_EQ(copied->Mode(), fgmQuads);
  EXPECT_EQ(copy.TriangleCount(), 2);
}

TEST_F(MeshObjectTest, ExtentsBarycenterAndPointInObject) {
  TMeshObjectList list;
  TAffineVector min, max;
  // An empty list reports 1e30 for min and -1e30 for max, so min lies above max.
  list.GetExtents(min, max);
  EXPECT_EQ(min.X, 1e30f);
  EXPECT_EQ(max.Z, -1e30f);
  TMeshObject* mesh = Line(&list, 3);
  mesh->Vertices()->Add(TAffineVector{-1, 5, 2});
  TMeshObject* hidden = Line(&list, 2);
  hidden->SetVisible(false);
  hidden->Translate(TAffineVector{0, 0, -4});
  // Hidden objects still count: min z -4 comes from the hidden line moved to z = -4, min x -1 and
  // max y 5 from the added vertex, and max x 2 from vertex (2, 0, 0).
  list.GetExtents(min, max);
  EXPECT_EQ(min.X, -1);
  EXPECT_EQ(min.Z, -4);
  EXPECT_EQ(max.X, 2);
  EXPECT_EQ(max.Y, 5);
  TAffineVector sum = NullVector;
  int32_t count = 0;
  // Four vertices with x 0, 1, 2 and -1 give a count of 4 and an x sum of 2.
  mesh->ContributeToBarycenter(sum, count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(sum.X, 2);
  // (0, 5, 2) sits on the upper y and z of the extents and is expected inside, while y = 5.5 lies
  // past them.
  EXPECT_TRUE(mesh->PointInObject(TAffineVector{0, 5, 2}));
  EXPECT_FALSE(mesh->PointInObject(TAffineVector{0, 5.5f, 0}));
}

// Six plain vertices give 2 triangles, and four give a count of 1 (4 / 3) but no output. A strip
// of four gives (0,1,2) and then (3,2,1). The seven-index group drops its trailing 0, fan and quad
// both give (0,1,2),(0,2,3), and two strip indices give nothing.
TEST_F(MeshObjectTest, TriangleCountAndExtractionPerMode) {
  struct Case {
    TMeshObjectMode meshMode;
    int faceGroupMode;  // -1: no face group
    std::vector<int32_t> indices;
    int vertexCount;
    int32_t triangles;
    std::vector<float> extracted;  // x of each extracted vertex
  };
  const Case cases[] = {
      {momTriangles, -1, {}, 6, 2, {0, 1, 2, 3, 4, 5}},
      {momTriangles, -1, {}, 4, 1, {}},  // not a multiple of 3: nothing
      {momTriangleStrip, -1, {}, 4, 2, {0, 1, 2, 3, 2, 1}},
      {momTriangleStrip, -1, {}, 2, 0, {}},
      {momFaceGroups, fgmTriangles, {0, 1, 2, 2, 1, 3, 0}, 4, 2, {0, 1, 2, 2, 1, 3}},
      {momFaceGroups, fgmFlatTriangles, {3, 2, 1}, 4, 1, {3, 2, 1}},
      {momFaceGroups, fgmTriangleStrip, {0, 1, 2, 3}, 4, 2, {0, 1, 2, 3, 2, 1}},
      {momFaceGroups, fgmTriangleFan, {0, 1, 2, 3}, 4, 2, {0, 1, 2, 0, 2, 3}},
      {momFaceGroups, fgmQuads, {0, 1, 2, 3}, 4, 2, {0, 1, 2, 0, 2, 3}},
      {momFaceGroups, fgmTriangleStrip, {0, 1}, 4, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.meshMode) << " group mode " << c.faceGroupMode);
    TMeshObjectList list;
    TMeshObject* mesh = Line(&list, c.vertexCount);
    mesh->SetMode(c.meshMode);
    if (c.faceGroupMode >= 0) {
      auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(mesh->FaceGroups());
      group->SetMode(static_cast<TFaceGroupMode>(c.faceGroupMode));
      for (int32_t i : c.indices) group->Add(i);
    }
    EXPECT_EQ(mesh->TriangleCount(), c.triangles);
    TAffineVectorList texCoords, normals;
    const auto triangles = list.ExtractTriangles(&texCoords, &normals);
    EXPECT_EQ(Xs(*triangles), c.extracted);
    if (c.meshMode != momTriangles) {
      // Texture coordinates and normals follow the vertices item by item.
      ASSERT_EQ(texCoords.Count(), triangles->Count());
      ASSERT_EQ(normals.Count(), triangles->Count());
      for (int32_t i = 0; i < triangles->Count(); ++i) {
        EXPECT_EQ(texCoords.Items(i).X, triangles->Items(i).X + 10);
        EXPECT_EQ(normals.Items(i).X, triangles->Items(i).X + 20);
      }
    }
  }
}

// The output follows list order. Translate moved the second line's vertices to x 5..7, but its
// texture coordinates stay 10..12.
TEST_F(MeshObjectTest, ListExtractionConcatenatesItsMeshObjects) {
  TMeshObjectList list;
  Line(&list, 3);
  TMeshObject* second = Line(&list, 3);
  second->Translate(TAffineVector{5, 0, 0});
  TAffineVectorList texCoords, normals;
  const auto triangles = list.ExtractTriangles(&texCoords, &normals);
  EXPECT_EQ(Xs(*triangles), (std::vector<float>{0, 1, 2, 5, 6, 7}));
  EXPECT_EQ(Xs(texCoords), (std::vector<float>{10, 11, 12, 10, 11, 12}));
  EXPECT_EQ(normals.Count(), 6);
}

// The mixed group in its default mode yields (0,1,2), with normal 3 each time and texture
// coordinates taken by vertex index, 10..12. The fan 3,2,1,0 yields (3,2,1) and (3,1,0), with
// texture coordinates per index entry (100 + i) and normals by vertex index. That makes 1 + 2 = 3
// triangles.
TEST_F(MeshObjectTest, IndexedGroupsFollowTheirOwnLists) {
  TMeshObjectList list;
  TMeshObject* mesh = Line(&list, 4);
  mesh->SetMode(momFaceGroups);
  auto* mixed = TFaceGroup::CreateOwned<TFGVertexNormalTexIndexList>(mesh->FaceGroups());
  for (int32_t i : {0, 1, 2}) mixed->Add(i);
  for (int32_t i : {3, 3, 3}) mixed->NormalIndices()->Add(i);  // texture coordinates: the vertex index serves
  auto* perIndex = TFaceGroup::CreateOwned<TFGIndexTexCoordList>(mesh->FaceGroups());
  perIndex->SetMode(fgmTriangleFan);
  for (int32_t i : {3, 2, 1, 0}) {
    perIndex->Add(i);
    perIndex->TexCoords()->Add(TAffineVector{float(100 + i), 0, 0});
  }
  TAffineVectorList texCoords, normals;
  const auto triangles = mesh->ExtractTriangles(&texCoords, &normals);
  EXPECT_EQ(Xs(*triangles), (std::vector<float>{0, 1, 2, 3, 2, 1, 3, 1, 0}));
  EXPECT_EQ(Xs(texCoords), (std::vector<float>{10, 11, 12, 103, 102, 101, 103, 101, 100}));
  EXPECT_EQ(Xs(normals), (std::vector<float>{23, 23, 23, 23, 22, 21, 23, 21, 20}));
  EXPECT_EQ(mesh->TriangleCount(), 3);
}

// Each bad group (index 4 of four vertices, index -1, mode 5) is expected to throw
// EAssertionFailed and leave all three output lists empty.
TEST_F(MeshObjectTest, GroupsThatDoNotFitAddNothing) {
  struct Case {
    const char* what;
    std::vector<int32_t> indices;
    int mode;
  };
  const Case cases[] = {
      {"index past the vertices", {0, 1, 4}, fgmTriangles},
      {"negative index", {0, -1, 2}, fgmTriangleStrip},
      {"mode outside 0..4", {0, 1, 2}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMeshObjectList list;
    TMeshObject* mesh = Line(&list, 4);
    mesh->SetMode(momFaceGroups);
    auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(mesh->FaceGroups());
    for (int32_t i : c.indices) group->Add(i);
    group->SetMode(static_cast<TFaceGroupMode>(c.mode));
    TAffineVectorList vertices, texCoords, normals;
    EXPECT_THROW(mesh->FaceGroups()->AddToTriangles(&vertices, &texCoords, &normals), EAssertionFailed);
    EXPECT_EQ(vertices.Count() + texCoords.Count() + normals.Count(), 0);
  }
  // A texture-coordinate list shorter than the vertices cannot follow their indices either.
  TMeshObjectList list;
  TMeshObject* mesh = Line(&list, 4);
  // Two texture coordinates against index 3 fail the same way, with texCoords passed and normals
  // null.
  mesh->TexCoords()->SetCount(2);
  auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(mesh->FaceGroups());
  for (int32_t i : {0, 1, 3}) group->Add(i);
  TAffineVectorList vertices, texCoords;
  EXPECT_THROW(group->AddToTriangles(&vertices, &texCoords, nullptr), EAssertionFailed);
  EXPECT_EQ(vertices.Count(), 0);
}

// Loading from the saved string sets each read item's owner to the reading list and each face
// group's owner mesh, so deleting a read item removes it from that list.
TEST_F(MeshObjectTest, ReadingSetsTheOwners) {
  TMeshObjectList list;
  TMeshObject* mesh = Line(&list, 3);
  TFaceGroup::CreateOwned<TFGVertexIndexList>(mesh->FaceGroups())->Add(0);
  const std::string archive = list.SaveToString();
  TMeshObjectList read;
  read.LoadFromString(archive);
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(read.Items(0)->Owner(), &read);
  EXPECT_EQ(read.Items(0)->FaceGroups()->Items(0)->OwnerMeshObject(), read.Items(0));
  // Freeing a read item removes it from the list that read it.
  delete read.Items(0);
  EXPECT_EQ(read.Count(), 0);
}

}  // namespace
