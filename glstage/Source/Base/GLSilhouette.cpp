/*
 * Records triangles as index triples, with an edge list that pairs each edge with up to two faces.
 * On request it classifies every face against a viewer point and emits silhouette edges and
 * optional cap triangles into a TGLSilhouette. Faces must be added after their vertices exist,
 * since normals may be computed on insertion. vertexMemory_ maps connectivity vertices to
 * silhouette vertices and is rebuilt in each CreateSilhouette call, so each silhouette vertex is
 * added once per call.
 */
#include "glstage/Source/Base/GLSilhouette.h"

void TGLSilhouette::Clear() {
  vertices_.Clear();
  indices_.Clear();
  capIndices_.Clear();
}

TConnectivity::TConnectivity(bool precomputeFaceNormal)
    : TBaseConnectivity(precomputeFaceNormal), ownVertices_(std::make_unique<TAffineVectorList>()) {
  vertices_ = ownVertices_.get();
}

TConnectivity::~TConnectivity() = default;

void TConnectivity::Clear() {
  edgeVertices_.ClearAndRelease();
  edgeFaces_.ClearAndRelease();
  faceVisible_.ClearAndRelease();
  faceVertexIndex_.ClearAndRelease();
  faceNormal_.ClearAndRelease();
  vertexMemory_.ClearAndRelease();
  if (vertices_ != nullptr) vertices_->ClearAndRelease();
}

// Shared edges are found by a linear scan over all edges, so adding F faces takes time
// proportional to F times the edge count.
int32_t TConnectivity::AddIndexedEdge(int32_t vertexIndex0, int32_t vertexIndex1, int32_t faceIndex) {
  const int32_t* ev = edgeVertices_.List();
  for (int32_t i = 0; i < EdgeCount(); ++i) {
    const int32_t a = ev[2 * i];
    const int32_t b = ev[2 * i + 1];
    if ((a == vertexIndex0 && b == vertexIndex1) || (a == vertexIndex1 && b == vertexIndex0)) {
      edgeFaces_.SetItems(2 * i + 1, faceIndex);
      return 2 * i + 1;
    }
  }
  edgeVertices_.Add(vertexIndex0, vertexIndex1);
  edgeFaces_.Add(faceIndex, -1);
  return EdgeCount() - 1;
}

int32_t TConnectivity::AddIndexedFace(int32_t vertexIndex0, int32_t vertexIndex1, int32_t vertexIndex2) {
  faceVertexIndex_.Add(vertexIndex0, vertexIndex1, vertexIndex2);
  if (precomputeFaceNormal_) {
    const TAffineVector* v = vertices_->List();
    faceNormal_.Add(CalcPlaneNormal(v[vertexIndex0], v[vertexIndex1], v[vertexIndex2]));
  }
  // The face index is the position of its visibility byte, so faceVisible_ also serves as the face
  // count.
  const int32_t face = faceVisible_.Add(0);
  AddIndexedEdge(vertexIndex0, vertexIndex1, face);
  AddIndexedEdge(vertexIndex1, vertexIndex2, face);
  AddIndexedEdge(vertexIndex2, vertexIndex0, face);
  return face;
}

int32_t TConnectivity::AddQuad(const TAffineVector& p, const TAffineVector& q, const TAffineVector& r,
                               const TAffineVector& s) {
  const int32_t ip = vertices_->FindOrAdd(p);
  const int32_t iq = vertices_->FindOrAdd(q);
  const int32_t ir = vertices_->FindOrAdd(r);
  const int32_t is = vertices_->FindOrAdd(s);
  // Example: the first face adds the diagonal as (r, p) and the second finds it again as (p, r),
  // so one quad gives 5 edges and 2 faces.
  const int32_t first = AddIndexedFace(ip, iq, ir);
  AddIndexedFace(ir, is, ip);
  return first;
}

int32_t TConnectivity::SilhouetteVertexIndex(int32_t v, TGLSilhouette& silhouette) {
  if (vertexMemory_.Count() < v + 1) {
    const int32_t oldCount = vertexMemory_.Count();
    // Example: v = 5 on an empty map grows it to 6 entries, all −1, meaning not yet in the
    // silhouette.
    vertexMemory_.SetCount(v + 1);
    for (int32_t i = oldCount; i <= v; ++i) vertexMemory_.SetItems(i, -1);
  }
  int32_t index = vertexMemory_.Items(v);
  if (index == -1) {
    index = silhouette.Vertices().AddPoint(vertices_->Items(v));
    vertexMemory_.SetItems(v, index);
  }
  return index;
}

void TConnectivity::CreateSilhouette(const TSilhouetteRequest& request, std::unique_ptr<TGLSilhouette>& silhouette,
                                     bool addToSilhouette) {
  if (!silhouette) {
    silhouette = std::make_unique<TGLSilhouette>();
  } else if (!addToSilhouette) {
    silhouette->Clear();
  }
  TGLSilhouette& s = *silhouette;
  // Silhouette vertex indices are assigned anew in every call.
  vertexMemory_.Clear();

  const TAffineVector* v = vertices_->List();
  const int32_t* fv = faceVertexIndex_.List();
  uint8_t* visible = faceVisible_.List();
  for (int32_t i = 0; i < FaceCount(); ++i) {
    const int32_t q0 = fv[3 * i];
    const int32_t q1 = fv[3 * i + 1];
    const int32_t q2 = fv[3 * i + 2];
    const TAffineVector normal = precomputeFaceNormal_ ? faceNormal_.Items(i) : CalcPlaneNormal(v[q0], v[q1], v[q2]);
    const long double d = VectorDotProduct(VectorSubtract(request.ViewerPoint, v[q0]), normal);
    // d ≥ 0 means the viewer lies on or in front of the face's plane; such a face is marked
    // visible.
    visible[i] = d >= 0 ? 1 : 0;
    // Only faces turned away become caps. Their corners are looked up in the order q2, q1, q0,
    // which sets the order in which new silhouette vertices are added.
    if (!visible[i] && request.NeedCaps) {
      const int32_t i2 = SilhouetteVertexIndex(q2, s);
      const int32_t i1 = SilhouetteVertexIndex(q1, s);
      const int32_t i0 = SilhouetteVertexIndex(q0, s);
      s.CapIndices().Add(i0, i1, i2);
    }
  }

  const int32_t* ev = edgeVertices_.List();
  const int32_t* ef = edgeFaces_.List();
  for (int32_t i = 0; i < EdgeCount(); ++i) {
    const int32_t e0 = ev[2 * i];
    const int32_t e1 = ev[2 * i + 1];
    const int32_t f0 = ef[2 * i];
    const int32_t f1 = ef[2 * i + 1];
    // An edge counts when it has only one face, or when its two faces differ in visibility. With
    // f1 = −1 the second test is skipped, so visible is never read at −1.
    if (f1 == -1 || visible[f0] != visible[f1]) {
      // The hidden face sets the edge's orientation: the edge is kept as stored when f0 is hidden
      // and reversed when f1 is. An open edge whose only face is visible gives nothing.
      if (!visible[f0]) {
        const int32_t a = SilhouetteVertexIndex(e0, s);
        const int32_t b = SilhouetteVertexIndex(e1, s);
        s.Indices().Add(a, b);
      } else if (f1 >= 0) {
        const int32_t b = SilhouetteVertexIndex(e1, s);
        const int32_t a = SilhouetteVertexIndex(e0, s);
        s.Indices().Add(b, a);
      }
    }
  }
}
