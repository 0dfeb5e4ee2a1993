#pragma once
// Silhouettes of closed triangle meshes: the edges between faces turned towards a viewpoint and
// faces turned away, with the turned-away faces as optional caps; and the edge connectivity of a
// triangle set that builds them.
#include <memory>

#include "glstage/Source/Base/VectorGeometry.h"
#include "glstage/Source/Base/VectorLists.h"

// What a caller asks for; the connectivity classes read only ViewerPoint and NeedCaps.
struct TSilhouetteRequest {
  TAffineVector ViewerPoint;
  TAffineVector LightVector;
  uint8_t Kind;
  bool NeedCaps;
};

class TGLSilhouette : public TObject {
 public:
  TGLSilhouette() = default;
  TGLSilhouette(const TGLSilhouette&) = delete;
  TGLSilhouette& operator=(const TGLSilhouette&) = delete;

  // Points with W = 1.
  TVectorList& Vertices() { return vertices_; }
  // Two vertex indices per silhouette edge.
  TIntegerList& Indices() { return indices_; }
  // Three vertex indices per cap triangle.
  TIntegerList& CapIndices() { return capIndices_; }
  // Kept for the silhouette's users; not read or written here.
  TSilhouetteRequest& Parameters() { return parameters_; }

  // Counts to 0, storage kept.
  void Clear();

 private:
  TVectorList vertices_;
  TIntegerList indices_;
  TIntegerList capIndices_;
  TSilhouetteRequest parameters_{};
};

class TBaseConnectivity : public TObject {
 public:
  explicit TBaseConnectivity(bool precomputeFaceNormal) : precomputeFaceNormal_(precomputeFaceNormal) {}
  TBaseConnectivity(const TBaseConnectivity&) = delete;
  TBaseConnectivity& operator=(const TBaseConnectivity&) = delete;

  virtual int32_t EdgeCount() const { return 0; }
  virtual int32_t FaceCount() const { return 0; }
  bool PrecomputeFaceNormal() const { return precomputeFaceNormal_; }
  // Without a silhouette a new one is made; a given one is cleared unless `addToSilhouette`.
  // Nothing in the base.
  virtual void CreateSilhouette(const TSilhouetteRequest& request, std::unique_ptr<TGLSilhouette>& silhouette,
                                bool addToSilhouette) {
    (void)request;
    (void)silhouette;
    (void)addToSilhouette;
  }

 protected:
  bool precomputeFaceNormal_;
};

// Connectivity of triangles given by index into its own vertex list.
class TConnectivity : public TBaseConnectivity {
 public:
  explicit TConnectivity(bool precomputeFaceNormal);
  ~TConnectivity() override;

  int32_t EdgeCount() const override { return edgeVertices_.Count() / 2; }
  int32_t FaceCount() const override { return faceVisible_.Count(); }

  // The edge (a, b) or (b, a) gets `face` as its second face and 2·edge + 1 is returned (a later
  // face replaces an earlier second face); otherwise a new edge (a, b) with faces (face, -1) is
  // appended and its index returned.
  int32_t AddIndexedEdge(int32_t vertexIndex0, int32_t vertexIndex1, int32_t faceIndex);
  // The face's indices, its normal when precomputing, visibility 0, and the edges (a, b), (b, c),
  // (c, a). Indices are not checked against the vertex list.
  int32_t AddIndexedFace(int32_t vertexIndex0, int32_t vertexIndex1, int32_t vertexIndex2);
  // Corners found or added in the vertex list (bit comparison), then the faces (p, q, r) and
  // (r, s, p); returns the first face's index.
  int32_t AddQuad(const TAffineVector& p, const TAffineVector& q, const TAffineVector& r, const TAffineVector& s);

  void CreateSilhouette(const TSilhouetteRequest& request, std::unique_ptr<TGLSilhouette>& silhouette,
                        bool addToSilhouette) override;
  // Empties and releases every list and the vertices.
  virtual void Clear();

  TAffineVectorList& Vertices() { return *vertices_; }
  const TIntegerList& EdgeVertices() const { return edgeVertices_; }
  const TIntegerList& EdgeFaces() const { return edgeFaces_; }
  const TIntegerList& FaceVertexIndex() const { return faceVertexIndex_; }
  const TByteList& FaceVisible() const { return faceVisible_; }
  const TAffineVectorList& FaceNormal() const { return faceNormal_; }

 protected:
  // The silhouette index of connectivity vertex v, adding the vertex on first use.
  int32_t SilhouetteVertexIndex(int32_t v, TGLSilhouette& silhouette);

  TIntegerList edgeVertices_;
  TIntegerList edgeFaces_;
  TByteList faceVisible_;
  TIntegerList faceVertexIndex_;
  TAffineVectorList faceNormal_;
  TIntegerList vertexMemory_;
  // Usually its own list; a face-group connectivity points it at its mesh object's vertices.
  TAffineVectorList* vertices_;
  std::unique_ptr<TAffineVectorList> ownVertices_;
};
