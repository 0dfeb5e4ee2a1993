// Silhouettes from triangle connectivity: edge loops, caps, orientation and repeatability.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "glstage/Source/Base/GLSilhouette.h"

namespace {

TSilhouetteRequest Viewer(float x, float y, float z, bool caps = false) {
  TSilhouetteRequest r{};
  r.ViewerPoint = TAffineVector{x, y, z};
  r.NeedCaps = caps;
  return r;
}

// The silhouette's edges as pairs of positions.
std::vector<std::pair<TVector, TVector>> Edges(TGLSilhouette& s) {
  std::vector<std::pair<TVector, TVector>> edges;
  for (int i = 0; i + 1 < s.Indices().Count(); i += 2) {
    edges.emplace_back(s.Vertices().Items(s.Indices().Items(i)), s.Vertices().Items(s.Indices().Items(i + 1)));
  }
  return edges;
}

// A closed tetrahedron, faces wound counter-clockwise seen from outside.
void AddTetrahedron(TConnectivity& c) {
  c.Vertices().Add(TAffineVector{0, 0, 0});
  c.Vertices().Add(TAffineVector{1, 0, 0});
  c.Vertices().Add(TAffineVector{0, 1, 0});
  c.Vertices().Add(TAffineVector{0, 0, 1});
  c.AddIndexedFace(0, 2, 1);  // z = 0, normal -z
  c.AddIndexedFace(0, 1, 3);  // y = 0, normal -y
  c.AddIndexedFace(0, 3, 2);  // x = 0, normal -x
  c.AddIndexedFace(1, 2, 3);  // slanted, normal (1, 1, 1)
}

TEST(ConnectivityTest, EdgesAreSharedBetweenFaces) {
  for (bool precompute : {true, false}) {
    TConnectivity c(precompute);
    AddTetrahedron(c);
    EXPECT_EQ(c.FaceCount(), 4);
    EXPECT_EQ(c.EdgeCount(), 6);
    EXPECT_EQ(c.FaceNormal().Count(), precompute ? 4 : 0);
    for (int e = 0; e < c.EdgeCount(); ++e) EXPECT_GE(c.EdgeFaces().Items(2 * e + 1), 0) << e;
  }
  // An edge met a third time takes the latest face as its second face; the result is 2·edge + 1.
  TConnectivity c(false);
  EXPECT_EQ(c.AddIndexedEdge(4, 5, 0), 0);
  EXPECT_EQ(c.AddIndexedEdge(6, 7, 0), 1);
  EXPECT_EQ(c.AddIndexedEdge(5, 4, 1), 1);
  EXPECT_EQ(c.AddIndexedEdge(4, 5, 2), 1);
  EXPECT_EQ(c.EdgeFaces().Items(0), 0);
  EXPECT_EQ(c.EdgeFaces().Items(1), 2);
  EXPECT_EQ(c.AddIndexedEdge(7, 6, 3), 3);
}

TEST(ConnectivityTest, QuadsShareTheirCorners) {
  TConnectivity c(true);
  const TAffineVector p{0, 0, 0}, q{1, 0, 0}, r{1, 1, 0}, s{0, 1, 0}, t{2, 0, 0}, u{2, 1, 0};
  EXPECT_EQ(c.AddQuad(p, q, r, s), 0);
  EXPECT_EQ(c.AddQuad(q, t, u, r), 2);
  EXPECT_EQ(c.Vertices().Count(), 6);
  EXPECT_EQ(c.FaceCount(), 4);
  const std::vector<int> expected = {0, 1, 2, 2, 3, 0, 1, 4, 5, 5, 2, 1};
  EXPECT_EQ(std::vector<int>(c.FaceVertexIndex().List(), c.FaceVertexIndex().List() + 12), expected);
  // Two triangles per quad and one shared side between the quads: 5 + 5 - 1 edges.
  EXPECT_EQ(c.EdgeCount(), 9);
  c.Clear();
  EXPECT_EQ(c.FaceCount(), 0);
  EXPECT_EQ(c.EdgeCount(), 0);
  EXPECT_EQ(c.Vertices().Count(), 0);
  EXPECT_EQ(c.Vertices().Capacity(), 0);
}

TEST(SilhouetteTest, TetrahedronSeenFromOutsideGivesOneEdgeLoop) {
  TConnectivity c(true);
  AddTetrahedron(c);
  std::unique_ptr<TGLSilhouette> s;
  // In front of the slanted face only: that face is visible, the other three are not.
  c.CreateSilhouette(Viewer(2, 2, 2), s, false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(c.FaceVisible().List(), c.FaceVisible().List() + 4),
            (std::vector<uint8_t>{0, 0, 0, 1}));
  const auto edges = Edges(*s);
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(s->Vertices().Count(), 3);
  for (int i = 0; i < s->Vertices().Count(); ++i) EXPECT_EQ(s->Vertices().Items(i).W, 1);
  // Every silhouette vertex starts one edge and ends another: a closed loop, each edge once.
  std::map<int, int> starts, ends;
  std::set<std::pair<int, int>> unique;
  for (int i = 0; i < s->Indices().Count(); i += 2) {
    ++starts[s->Indices().Items(i)];
    ++ends[s->Indices().Items(i + 1)];
    unique.insert(std::minmax(s->Indices().Items(i), s->Indices().Items(i + 1)));
  }
  EXPECT_EQ(unique.size(), 3u);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(starts[v], 1);
    EXPECT_EQ(ends[v], 1);
  }
  // Oriented as the edges run in the hidden faces: (2, 1) of face 0, (1, 3) of face 1, (3, 2) of face 2.
  EXPECT_EQ(std::vector<int>(s->Indices().List(), s->Indices().List() + 6), (std::vector<int>{0, 1, 1, 2, 2, 0}));
  EXPECT_TRUE(VectorEquals(s->Vertices().Items(0), TVector{0, 1, 0, 1}));
  EXPECT_TRUE(VectorEquals(s->Vertices().Items(1), TVector{1, 0, 0, 1}));
  EXPECT_TRUE(VectorEquals(s->Vertices().Items(2), TVector{0, 0, 1, 1}));
  EXPECT_EQ(s->CapIndices().Count(), 0);

  // The same call again gives the same silhouette.
  std::vector<int> first(s->Indices().List(), s->Indices().List() + s->Indices().Count());
  c.CreateSilhouette(Viewer(2, 2, 2), s, false);
  EXPECT_EQ(std::vector<int>(s->Indices().List(), s->Indices().List() + s->Indices().Count()), first);
  EXPECT_EQ(s->Vertices().Count(), 3);
  // Adding to it appends a second copy with fresh vertices.
  c.CreateSilhouette(Viewer(2, 2, 2), s, true);
  EXPECT_EQ(s->Indices().Count(), 12);
  EXPECT_EQ(s->Vertices().Count(), 6);
}

TEST(SilhouetteTest, SingleTriangleFacingAndTurnedAway) {
  TConnectivity c(false);
  c.Vertices().Add(TAffineVector{0, 0, 0});
  c.Vertices().Add(TAffineVector{1, 0, 0});
  c.Vertices().Add(TAffineVector{0, 1, 0});
  c.AddIndexedFace(0, 1, 2);  // normal +z
  std::unique_ptr<TGLSilhouette> s;
  c.CreateSilhouette(Viewer(0, 0, 5, true), s, false);
  EXPECT_EQ(s->Indices().Count(), 0);  // open edges of a visible face add nothing
  EXPECT_EQ(s->CapIndices().Count(), 0);
  // A viewer exactly in the plane sees the face (d = 0).
  c.CreateSilhouette(Viewer(3, 3, 0, true), s, false);
  EXPECT_EQ(s->Indices().Count(), 0);

  c.CreateSilhouette(Viewer(0, 0, -5, true), s, false);
  // Cap vertices come first, in the order q2, q1, q0; the cap keeps the face's winding.
  ASSERT_EQ(s->CapIndices().Count(), 3);
  EXPECT_EQ(std::vector<int>(s->CapIndices().List(), s->CapIndices().List() + 3), (std::vector<int>{2, 1, 0}));
  EXPECT_TRUE(VectorEquals(s->Vertices().Items(0), TVector{0, 1, 0, 1}));
  ASSERT_EQ(s->Indices().Count(), 6);
  EXPECT_EQ(std::vector<int>(s->Indices().List(), s->Indices().List() + 6), (std::vector<int>{2, 1, 1, 0, 0, 2}));
  EXPECT_EQ(s->Vertices().Count(), 3);

  // Without caps the edge vertices are numbered in edge order.
  c.CreateSilhouette(Viewer(0, 0, -5, false), s, false);
  EXPECT_EQ(std::vector<int>(s->Indices().List(), s->Indices().List() + 6), (std::vector<int>{0, 1, 1, 2, 2, 0}));
  EXPECT_TRUE(VectorEquals(s->Vertices().Items(1), TVector{1, 0, 0, 1}));
}

TEST(SilhouetteTest, VisibleSideOfAMixedEdgeIsReversed) {
  // Two triangles folded along the edge (0, 1): one faces the viewer, the other does not.
  TConnectivity c(true);
  c.Vertices().Add(TAffineVector{0, 0, 0});
  c.Vertices().Add(TAffineVector{1, 0, 0});
  c.Vertices().Add(TAffineVector{0.5f, 1, 0});
  c.Vertices().Add(TAffineVector{0.5f, -1, -1});
  c.AddIndexedFace(0, 1, 2);  // normal +z: visible from above
  c.AddIndexedFace(0, 1, 3);  // normal (0, 1, -1): turned away from a viewer above
  std::unique_ptr<TGLSilhouette> s;
  c.CreateSilhouette(Viewer(0.5f, 0, 10), s, false);
  // Edge (0, 1) first met by the visible face: appended as (e1, e0), e1 numbered first.
  ASSERT_GE(s->Indices().Count(), 2);
  EXPECT_EQ(s->Indices().Items(0), 0);
  EXPECT_EQ(s->Indices().Items(1), 1);
  EXPECT_TRUE(VectorEquals(s->Vertices().Items(0), TVector{1, 0, 0, 1}));
  EXPECT_TRUE(VectorEquals(s->Vertices().Items(1), TVector{0, 0, 0, 1}));
  // Plus the two open edges of the hidden face.
  EXPECT_EQ(s->Indices().Count(), 6);

  TBaseConnectivity base(false);
  EXPECT_EQ(base.EdgeCount(), 0);
  EXPECT_EQ(base.FaceCount(), 0);
  std::unique_ptr<TGLSilhouette> none;
  base.CreateSilhouette(Viewer(0, 0, 0), none, false);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
