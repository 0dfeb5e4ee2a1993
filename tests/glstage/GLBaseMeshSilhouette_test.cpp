// Connectivity of mesh face groups and the silhouettes it builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "glstage/Source/GLBaseMeshSilhouette.h"
#include "glstage/Source/GLVectorFileObjects.h"

namespace {

// A mesh object with the given vertices and one vertex-index group of the given mode.
TMeshObject* AddObject(TGLBaseMesh& mesh, const std::vector<TAffineVector>& vertices, const std::vector<int>& indices,
                       TFaceGroupMode mode = fgmTriangles) {
  // The mesh's object list is handed to CreateOwned and no caller here deletes the returned
  // object; the raw pointer is only used to add face groups after it.
  TMeshObject* object = TMeshObject::CreateOwned(mesh.MeshObjects());
  object->SetMode(momFaceGroups);
  for (const TAffineVector& v : vertices) object->Vertices()->Add(v);
  // The indices are added with no range or sign check, so tests can feed indices past the vertex
  // list or negative ones and see how the connectivity handles them.
  auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(object->FaceGroups());
  group->SetMode(mode);
  for (int i : indices) group->Add(i);
  return object;
}

// A closed tetrahedron, every face wound counter-clockwise seen from outside.
const std::vector<TAffineVector> kTetrahedron = {AffineVectorMake(0, 0, 0), AffineVectorMake(1, 0, 0),
                                                 AffineVectorMake(0, 1, 0), AffineVectorMake(0, 0, 1)};
// Four triangles of three indices each: the z = 0 base (0, 2, 1), the y = 0 side, the x = 0 side
// and the slanted face (1, 2, 3). Each of the six edges belongs to exactly two faces. For example,
// (0, 2, 1) has normal (0,1,0) x (1,0,0) = (0, 0, -1), which points away from the interior.
const std::vector<int> kTetrahedronFaces = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};

using Edge = std::pair<TAffineVector, TAffineVector>;

// The silhouette's edges as pairs of points.
std::vector<Edge> EdgesOf(TGLSilhouette& silhouette) {
  std::vector<Edge> edges;
  // Indices come in pairs that each name one edge through the silhouette's vertex list; stopping
  // at i + 1 < Count drops an odd trailing index rather than reading past the end.
  for (int32_t i = 0; i + 1 < silhouette.Indices().Count(); i += 2)
    edges.emplace_back(AffineVectorMake(silhouette.Vertices().Items(silhouette.Indices().Items(i))),
                       AffineVectorMake(silhouette.Vertices().Items(silhouette.Indices().Items(i + 1))));
  return edges;
}

TEST(BaseMeshSilhouette, ClosedTetrahedronGivesEachOutlineEdgeOnce) {
  TGLFreeForm mesh(nullptr);
  AddObject(mesh, kTetrahedron, kTetrahedronFaces);
  struct Case {
    TAffineVector viewer;
    int edges;  // outline edges: 3 when one face or three faces are seen, 4 when two are
  };
  // Faces each viewer sees. (0.2, 0.2, -5) sees only the base. (5, 5, 5) sees only the slanted
  // face, since its y, x and z are all positive. (-5, 0.3, 0.3) sees only the x = 0 side, since
  // its coordinate sum is -4.4, below the plane sum 1. (3, 3, -0.5) sees the base and the slanted
  // face (sum 5.5), so the outline is a quadrilateral.
  for (const Case& c : std::vector<Case>{{AffineVectorMake(0.2f, 0.2f, -5), 3},
                                         {AffineVectorMake(5, 5, 5), 3},
                                         {AffineVectorMake(-5, 0.3f, 0.3f), 3},
                                         {AffineVectorMake(3, 3, -0.5f), 4}}) {
    // The last request field is false here, so no cap triangles are expected; the end of each case
    // checks this.
    std::unique_ptr<TGLSilhouette> silhouette =
        mesh.GenerateSilhouette({c.viewer, ssOmni, false});
    ASSERT_TRUE(silhouette);
    const std::vector<Edge> edges = EdgesOf(*silhouette);
    EXPECT_EQ(static_cast<int>(edges.size()), c.edges);
    // Every edge once, in either direction, and the outline closes: each point starts one edge
    // and ends one.
    for (size_t i = 0; i < edges.size(); ++i)
      for (size_t j = i + 1; j < edges.size(); ++j) {
        // An edge shared by a front and a back face must be emitted once, not once from each face;
        // the reversed check catches a copy emitted from the other face's winding.
        const bool same = VectorEquals(edges[i].first, edges[j].first) && VectorEquals(edges[i].second, edges[j].second);
        const bool reversed =
            VectorEquals(edges[i].first, edges[j].second) && VectorEquals(edges[i].second, edges[j].first);
        EXPECT_FALSE(same || reversed) << i << " " << j;
      }
    for (const Edge& e : edges) {
      // The outline must be a closed loop: for each edge, exactly one edge starts where it ends.
      // For a 3-edge outline a -> b -> c -> a, each end point starts one edge.
      const int starts = static_cast<int>(std::count_if(edges.begin(), edges.end(), [&](const Edge& o) {
        return VectorEquals(o.first, e.second);
      }));
      EXPECT_EQ(starts, 1);
    }
    EXPECT_EQ(silhouette->CapIndices().Count(), 0);
  }
}

TEST(BaseMeshSilhouette, CapsAndRepeatedRequests) {
  TGLFreeForm mesh(nullptr);
  AddObject(mesh, kTetrahedron, kTetrahedronFaces);
  TGLBaseMeshConnectivity connectivity(&mesh);
  // Six edges, not twelve: the four triangles have twelve sides, and each shared side is counted
  // once.
  EXPECT_EQ(connectivity.FaceCount(), 4);
  EXPECT_EQ(connectivity.EdgeCount(), 6);
  EXPECT_TRUE(connectivity.PrecomputeFaceNormal());
  // The last field is true, so caps are requested, unlike the GenerateSilhouette calls that pass
  // false.
  const TSilhouetteRequest request{AffineVectorMake(5, 5, 5), NullVector, 0, true};
  std::unique_ptr<TGLSilhouette> silhouette;
  connectivity.CreateSilhouette(request, silhouette, false);
  ASSERT_TRUE(silhouette);
  // Seen from (5, 5, 5) one face faces the viewer; the other three are caps.
  EXPECT_EQ(silhouette->CapIndices().Count(), 9);
  const int32_t edgeCount = silhouette->Indices().Count();
  // A given silhouette is cleared first, even when asked to add.
  connectivity.CreateSilhouette(request, silhouette, true);
  // Asking to add to the existing silhouette still gives the same edge and cap counts, so nothing
  // was appended to the first result.
  EXPECT_EQ(silhouette->Indices().Count(), edgeCount);
  EXPECT_EQ(silhouette->CapIndices().Count(), 9);
}

TEST(BaseMeshSilhouette, SingleTriangle) {
  TGLFreeForm mesh(nullptr);
  // Indices 0, 1, 2 wind counter-clockwise seen from +z, so the triangle faces a viewer on the +z
  // side.
  AddObject(mesh, {AffineVectorMake(0, 0, 0), AffineVectorMake(1, 0, 0), AffineVectorMake(0, 1, 0)}, {0, 1, 2});
  // Seen from its front, the lone triangle contributes no edges.
  EXPECT_EQ(mesh.GenerateSilhouette({AffineVectorMake(0, 0, 5), ssOmni, true})->Indices().Count(), 0);
  std::unique_ptr<TGLSilhouette> away = mesh.GenerateSilhouette({AffineVectorMake(0, 0, -5), ssOmni, true});
  // Turned away, its three open borders give 6 indices (three edges), and its own triangle gives
  // the 3 cap indices.
  EXPECT_EQ(away->Indices().Count(), 6);
  EXPECT_EQ(away->CapIndices().Count(), 3);
}

TEST(BaseMeshSilhouette, FacesPerModeAndSumsOverMeshObjects) {
  const std::vector<TAffineVector> square = {AffineVectorMake(0, 0, 0), AffineVectorMake(1, 0, 0),
                                             AffineVectorMake(0, 1, 0), AffineVectorMake(1, 1, 0),
                                             AffineVectorMake(2, 1, 0)};
  struct Case {
    TFaceGroupMode mode;
    std::vector<int> indices;
    std::vector<int> faces;  // expected face vertex indices
  };
  // Expected faces per mode. Triangles use whole triples only, so the trailing 4 is dropped. The
  // strip 0,1,2,3 gives (0,1,2) and then (3,2,1), the second triangle reversed to keep the
  // winding. A 2-index strip gives no face. The fan 0,1,3,2 gives (0,1,3) and (0,3,2) around
  // vertex 0.
  const std::vector<Case> cases = {
      {fgmTriangles, {0, 1, 2, 2, 1, 3, 4}, {0, 1, 2, 2, 1, 3}},
      {fgmFlatTriangles, {0, 1, 2}, {0, 1, 2}},
      {fgmTriangleStrip, {0, 1, 2, 3}, {0, 1, 2, 3, 2, 1}},
      {fgmTriangleStrip, {0, 1}, {}},
      {fgmTriangleFan, {0, 1, 3, 2}, {0, 1, 3, 0, 3, 2}},
  };
  TGLFreeForm mesh(nullptr);
  int faces = 0;
  for (const Case& c : cases) {
    // Each case adds a new mesh object to the same mesh, so the whole-mesh connectivity further
    // down sees all five.
    TMeshObject* object = AddObject(mesh, square, c.indices, c.mode);
    TFaceGroupConnectivity connectivity(object, true);
    EXPECT_FALSE(connectivity.OwnsVertices());
    // The connectivity reads the mesh object's own vertex list instead of holding its own, as
    // OwnsVertices being false also shows.
    EXPECT_EQ(&connectivity.Vertices(), object->Vertices());
    const std::vector<int> got(connectivity.FaceVertexIndex().List(),
                               connectivity.FaceVertexIndex().List() + connectivity.FaceVertexIndex().Count());
    EXPECT_EQ(got, c.faces) << c.mode;
    // The running total is 2 + 1 + 2 + 0 + 2 = 7 faces, which the whole-mesh connectivity must
    // reproduce.
    faces += static_cast<int>(c.faces.size()) / 3;
  }
  TGLBaseMeshConnectivity all(&mesh);
  // One face-group connectivity per mesh object, five in all.
  EXPECT_EQ(all.FaceGroupConnectivityCount(), static_cast<int32_t>(cases.size()));
  EXPECT_EQ(all.FaceCount(), faces);
  // Clearing with true keeps the five connectivities but drops their faces; clearing with false
  // removes the connectivities themselves.
  all.ClearConnectivities(true);
  EXPECT_EQ(all.FaceGroupConnectivityCount(), static_cast<int32_t>(cases.size()));
  EXPECT_EQ(all.FaceCount(), 0);
  // Clearing never empties the mesh object's own vertices.
  EXPECT_EQ(mesh.MeshObjects()->Items(0)->Vertices()->Count(), 5);
  all.ClearConnectivities(false);
  EXPECT_EQ(all.FaceGroupConnectivityCount(), 0);
}

TEST(BaseMeshSilhouette, GroupsThatCannotBeFollowedAddNothing) {
  const std::vector<TAffineVector> square = {AffineVectorMake(0, 0, 0), AffineVectorMake(1, 0, 0),
                                             AffineVectorMake(0, 1, 0), AffineVectorMake(1, 1, 0)};
  struct Case {
    const char* what;
    TFaceGroupMode mode;
    std::vector<int> indices;
    const char* message;
  };
  // The first two cases check the assertion message. The index cases only require that some
  // assertion is raised: index 4 is one past the four vertices 0..3, and -1 is negative.
  const std::vector<Case> cases = {
      {"quads", fgmQuads, {0, 1, 3, 2}, "Not supported"},
      {"mode outside the table", static_cast<TFaceGroupMode>(7), {0, 1, 2}, "Not supported"},
      {"index past the vertices", fgmTriangles, {0, 1, 4}, nullptr},
      {"negative index", fgmTriangleStrip, {0, -1, 2, 3}, nullptr},
  };
  for (const Case& c : cases) {
    TGLFreeForm mesh(nullptr);
    TMeshObject* object = AddObject(mesh, square, c.indices, c.mode);
    // A sound group after it is still added.
    auto* good = TFaceGroup::CreateOwned<TFGVertexIndexList>(object->FaceGroups());
    for (int i : {0, 1, 2}) good->Add(i);
    TFaceGroupConnectivity connectivity(true);
    try {
      // SetMeshObject must raise EAssertionFailed for each bad group; reaching the next line means
      // it returned normally.
      connectivity.SetMeshObject(object);
      ADD_FAILURE() << c.what << ": no assertion";
    } catch (const EAssertionFailed& e) {
      if (c.message != nullptr) {
        EXPECT_EQ(e.Message(), c.message) << c.what;
      }
    }
    // The single face is the sound group's triangle, so the failing group adds no face of its own.
    EXPECT_EQ(connectivity.FaceCount(), 1) << c.what;
    // Building a silhouette on the whole mesh also throws for every one of these cases.
    EXPECT_ANY_THROW(mesh.GenerateSilhouette({AffineVectorMake(0, 0, 5), ssOmni, false})) << c.what;
  }
}

// A face group of another kind.
class TForeignGroup : public TFaceGroup {
  PELU_CLASS(TForeignGroup, TFaceGroup)
 public:
  void BuildList(TRenderContextInfo&) override {}
  // Neither building nor counting does anything; the group exists only as a face group that is not
  // a TFGVertexIndexList.
  int32_t TriangleCount() const override { return 0; }
};

TEST(BaseMeshSilhouette, OnlyVertexIndexGroups) {
  TGLFreeForm mesh(nullptr);
  TMeshObject* object = AddObject(mesh, kTetrahedron, kTetrahedronFaces);
  // Appended after the tetrahedron's vertex-index group.
  TFaceGroup::CreateOwned<TForeignGroup>(object->FaceGroups());
  TFaceGroupConnectivity connectivity(true);
  try {
    connectivity.SetMeshObject(object);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Method only works for descendants of TFGVertexIndexList.");
  }
  // The four tetrahedron faces read before the foreign group are kept despite the assertion.
  EXPECT_EQ(connectivity.FaceCount(), 4);
}

}  // namespace
