// The base mesh without OpenGL: extents and barycentre, options and libraries, copying, ray casts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MeshTestSupport.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLVectorFileObjects.h"

namespace {

// NewFreeForm adds a fresh TGLFreeForm to the stage's object tree and hands back a reference to
// it. owner_ is declared before scene_, so it is built first and destroyed last, and the stage's
// owner exists for the stage's whole life.
class BaseMeshTest : public ::testing::Test {
 protected:
  TComponent owner_{nullptr};
  TGLStage scene_{&owner_};
  TGLFreeForm& NewFreeForm() {
    return *static_cast<TGLFreeForm*>(scene_.Objects()->AddNewChild(TGLFreeForm::StaticClass()));
  }
};

// Checks a newly added free-form's defaults and that the class is registered by name, so that
// GetClass can create one with no owner.
TEST_F(BaseMeshTest, Defaults) {
  TGLFreeForm& mesh = NewFreeForm();
  EXPECT_TRUE(mesh.StyleFlags().Contains(sfResetStatesAfterRender));
  EXPECT_EQ(mesh.NormalsOrientation(), mnoDefault);
  EXPECT_TRUE(mesh.UseMeshMaterials());
  EXPECT_FALSE(mesh.OverlaySkeleton());
  EXPECT_TRUE(mesh.AutoCentering().Empty());
  EXPECT_TRUE(VectorEquals(mesh.AutoScaling()->AsAffineVector(), AffineVectorMake(1, 1, 1)));
  EXPECT_EQ(mesh.MeshObjects()->Owner(), &mesh);
  EXPECT_EQ(mesh.LastLoadedFileName(), "");
  EXPECT_EQ(GetClass("TGLFreeForm")->Create(nullptr)->ClassName(), "TGLFreeForm");
}

// An empty mesh reports inverted infinite extents, min at +inf and max at -inf, so that the first
// real point would replace both.
TEST_F(BaseMeshTest, EmptyMeshExtents) {
  TGLFreeForm& mesh = NewFreeForm();
  constexpr float inf = std::numeric_limits<float>::infinity();
  TAffineVector min, max;
  mesh.GetExtents(min, max);
  EXPECT_TRUE(VectorEquals(min, AffineVectorMake(inf, inf, inf)));
  EXPECT_TRUE(VectorEquals(max, AffineVectorMake(-inf, -inf, -inf)));
  // Stays below 0, so it is computed again at every request and follows new geometry at once.
  EXPECT_TRUE(VectorEquals(mesh.AxisAlignedDimensionsUnscaled(), VectorMake(-1e30f, -1e30f, -1e30f, 0)));
  // The vertices go straight into the mesh object with no StructureChanged call. The next request
  // still sees them only because the empty-mesh result was never cached.
  TMeshObject* object = TMeshObject::CreateOwned(mesh.MeshObjects());
  object->Vertices()->Add(AffineVectorMake(1, 2, 3));
  object->Vertices()->Add(AffineVectorMake(3, 6, 3));
  // The vertices are (1, 2, 3) and (3, 6, 3), giving half extents ((3-1)/2, (6-2)/2, (3-3)/2) =
  // (1, 2, 0) and the mean (2, 4, 3) as the barycentre.
  EXPECT_TRUE(VectorEquals(mesh.AxisAlignedDimensionsUnscaled(), VectorMake(1, 2, 0, 0)));
  EXPECT_TRUE(VectorEquals(mesh.GetBarycenter(), AffineVectorMake(2, 4, 3)));
}

TEST_F(BaseMeshTest, HalfExtentsCachedUntilTheStructureChanges) {
  TGLFreeForm& mesh = NewFreeForm();
  TMeshObject* object = meshtest::BuildGrid(mesh, 3, 1);
  // The first request computes (1, 1, 0) and caches it. Scaling the vertices by 2 leaves the
  // cached value in place until StructureChanged drops it, and then the next request gives (2, 2,
  // 0).
  EXPECT_TRUE(VectorEquals(mesh.AxisAlignedDimensionsUnscaled(), VectorMake(1, 1, 0, 0)));
  object->Vertices()->Scale(2);
  EXPECT_TRUE(VectorEquals(mesh.AxisAlignedDimensionsUnscaled(), VectorMake(1, 1, 0, 0)));
  mesh.StructureChanged();
  EXPECT_TRUE(VectorEquals(mesh.AxisAlignedDimensionsUnscaled(), VectorMake(2, 2, 0, 0)));
  mesh.Position()->SetPoint(10, 0, 0);
  const TVector centre = mesh.BarycenterAbsolutePosition();
  // The scaled grid's barycentre sits at the origin, so only the mesh position moves it to (10, 0,
  // 0).
  EXPECT_TRUE(VectorEquals(centre, VectorMake(10, 0, 0, 1)));
}

TEST_F(BaseMeshTest, OptionsThatChangeTheStructure) {
  TGLFreeForm& mesh = NewFreeForm();
  struct Case {
    const char* what;
    std::function<void()> change;
    bool structure;
  };
  TGLMaterialLibrary library(&owner_);
  const std::vector<Case> cases = {
      {"orientation", [&] { mesh.SetNormalsOrientation(mnoInvert); }, true},
      {"same orientation", [&] { mesh.SetNormalsOrientation(mnoInvert); }, false},
      {"mesh materials", [&] { mesh.SetUseMeshMaterials(false); }, true},
      {"same mesh materials", [&] { mesh.SetUseMeshMaterials(false); }, false},
      {"material library", [&] { mesh.SetMaterialLibrary(&library); }, true},
      {"same material library", [&] { mesh.SetMaterialLibrary(&library); }, false},
      {"lightmap library", [&] { mesh.SetLightmapLibrary(&library); }, true},
      {"skeleton overlay", [&] { mesh.SetOverlaySkeleton(true); }, false},
  };
  // Each case clears the flag first, so the check sees only its own change. Setting an option to
  // the value it already holds flags nothing, and the skeleton overlay flags no structure change.
  for (const Case& c : cases) {
    mesh.ClearStructureChanged();
    c.change();
    EXPECT_EQ(mesh.Changes().Contains(cfStructure), c.structure) << c.what;
  }
  // The overlay setter still stores the value even though it flags no structure change.
  EXPECT_TRUE(mesh.OverlaySkeleton());
}

// Both libraries are destroyed at the end of the inner block while the mesh still refers to them.
// The mesh must then report both as null and have dropped its prepared cache.
TEST_F(BaseMeshTest, LibrariesAreForgottenWhenFreed) {
  TGLFreeForm& mesh = NewFreeForm();
  meshtest::BuildGrid(mesh, 2);
  {
    TGLMaterialLibrary materials(&owner_);
    TGLMaterialLibrary lightmaps(&owner_);
    mesh.SetMaterialLibrary(&materials);
    mesh.SetLightmapLibrary(&lightmaps);
    mesh.PrepareMaterialLibraryCache();
    EXPECT_TRUE(mesh.MaterialLibraryCachePrepared());
  }
  EXPECT_EQ(mesh.MaterialLibrary(), nullptr);
  EXPECT_EQ(mesh.LightmapLibrary(), nullptr);
  EXPECT_FALSE(mesh.MaterialLibraryCachePrepared());
  // And a library outlives a mesh that used it.
  TGLMaterialLibrary library(&owner_);
  {
    // This is the reverse case: a mesh is destroyed while its library lives on. A later mesh then
    // attaches and detaches that same library.
    TGLFreeForm other(nullptr);
    other.SetMaterialLibrary(&library);
  }
  TGLFreeForm third(nullptr);
  third.SetMaterialLibrary(&library);
  third.SetMaterialLibrary(nullptr);
}

TEST_F(BaseMeshTest, MaterialCacheFollowsTheMeshObjects) {
  TGLFreeForm& mesh = NewFreeForm();
  TMeshObject* object = meshtest::BuildGrid(mesh, 2);
  TGLMaterialLibrary library(&owner_);
  library.Materials()->Add()->SetName("brick");
  TFaceGroup* group = object->FaceGroups()->Items(0);
  group->SetMaterialName("brick");
  mesh.SetMaterialLibrary(&library);
  // Preparing the cache resolves the face group's material name "brick" into the library's item.
  // StructureChanged clears both the prepared flag and the group's pointer. Switching mesh
  // materials off after preparing also leaves the group with no cached material.
  mesh.PrepareMaterialLibraryCache();
  EXPECT_EQ(group->MaterialCache(), library.Materials()->Items(0));
  mesh.StructureChanged();
  EXPECT_FALSE(mesh.MaterialLibraryCachePrepared());
  EXPECT_EQ(group->MaterialCache(), nullptr);
  mesh.PrepareMaterialLibraryCache();
  mesh.SetUseMeshMaterials(false);
  EXPECT_EQ(group->MaterialCache(), nullptr);
}

TEST_F(BaseMeshTest, AssignCopiesOptionsAndMeshObjects) {
  TGLMaterialLibrary library(&owner_);
  TGLFreeForm& source = NewFreeForm();
  meshtest::BuildGrid(source, 3);
  source.SetNormalsOrientation(mnoInvert);
  source.SetMaterialLibrary(&library);
  source.SetUseMeshMaterials(false);
  source.SetAutoCentering({macCenterX});
  source.AutoScaling()->SetPoint(2, 2, 2);
  TGLFreeForm& copy = NewFreeForm();
  copy.Assign(&source);
  // Again with the same library: the list must still be compiled anew from the copied objects.
  copy.ClearStructureChanged();
  copy.Assign(&source);
  EXPECT_TRUE(copy.Changes().Contains(cfStructure));
  EXPECT_EQ(copy.NormalsOrientation(), mnoInvert);
  EXPECT_EQ(copy.MaterialLibrary(), &library);
  EXPECT_FALSE(copy.UseMeshMaterials());
  EXPECT_EQ(copy.AutoCentering(), TMeshAutoCenterings{macCenterX});
  EXPECT_TRUE(VectorEquals(copy.AutoScaling()->AsAffineVector(), AffineVectorMake(2, 2, 2)));
  // The objects are compared through their archives. The copied objects belong to the copy's own
  // list, not to the source's list.
  EXPECT_EQ(copy.MeshObjects()->SaveToString(), source.MeshObjects()->SaveToString());
  EXPECT_EQ(copy.MeshObjects()->Items(0)->Owner(), copy.MeshObjects());
}

TEST_F(BaseMeshTest, RayCastFindsTheNearestTriangle) {
  TGLFreeForm& mesh = NewFreeForm();
  // The grid lies at local z = 0, and the mesh position moves it to world z = 1, in front of the
  // back sheet at world z = -2 + 1 = -1.
  meshtest::BuildGrid(mesh, 3, 1);
  // A second sheet behind the first along the ray.
  TMeshObject* back = TMeshObject::CreateOwned(mesh.MeshObjects());
  for (const TAffineVector& v : {AffineVectorMake(-1, -1, -2), AffineVectorMake(1, -1, -2), AffineVectorMake(0, 1, -2)})
    back->Vertices()->Add(v);
  mesh.Position()->SetPoint(0, 0, 1);
  TVector point, normal;
  // The ray starts at z = 5 and goes down -z, so it meets the grid at world z = 1 before it
  // reaches the back sheet.
  ASSERT_TRUE(mesh.RayCastIntersect(VectorMake(0.25f, 0.25f, 5, 1), VectorMake(0, 0, -1, 0), &point, &normal));
  EXPECT_NEAR(point.X, 0.25f, 1e-6);
  EXPECT_NEAR(point.Z, 1, 1e-6);
  // The editor's cells turn clockwise seen from +z.
  EXPECT_LT(normal.Z, 0);
  mesh.SetNormalsOrientation(mnoInvert);
  ASSERT_TRUE(mesh.RayCastIntersect(VectorMake(0.25f, 0.25f, 5, 1), VectorMake(0, 0, -1, 0), nullptr, &normal));
  EXPECT_GT(normal.Z, 0);
  // Neither sheet reaches x = y = 5, so the ray misses.
  EXPECT_FALSE(mesh.RayCastIntersect(VectorMake(5, 5, 5, 1), VectorMake(0, 0, -1, 0)));
  // Only the sheet at -2 is left when the grid is hidden from the ray by being in triangles mode
  // with a vertex count that is not a multiple of 3.
  mesh.MeshObjects()->Items(0)->SetMode(momTriangles);
  // The count must be a multiple of 3 before one vertex is added, so that after the add it no
  // longer is.
  ASSERT_EQ(mesh.MeshObjects()->Items(0)->Vertices()->Count() % 3, 0);
  mesh.MeshObjects()->Items(0)->Vertices()->Add(AffineVectorMake(0, 0, 0));
  // The back triangle (-1,-1), (1,-1), (0,1) spans x from -0.5 to 0.5 at y = 0, so it contains (0,
  // 0). Its local z of -2 plus the position's 1 gives -1.
  ASSERT_TRUE(mesh.RayCastIntersect(VectorMake(0, 0, 5, 1), VectorMake(0, 0, -1, 0), &point));
  EXPECT_NEAR(point.Z, -1, 1e-6);
}

}  // namespace
