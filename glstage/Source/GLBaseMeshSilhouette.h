#pragma once
// Connectivity of a mesh's face groups, for the silhouettes of free-forms and actors.
#include <memory>
#include <vector>

#include "glstage/Source/Base/GLSilhouette.h"

class TGLBaseMesh;
class TMeshObject;

/// The triangles of one mesh object's vertex-index face groups, over the mesh object's own
/// vertex list.
class TFaceGroupConnectivity : public TConnectivity {
 public:
  explicit TFaceGroupConnectivity(bool precomputeFaceNormal);
  TFaceGroupConnectivity(TMeshObject* meshObject, bool precomputeFaceNormal);
  ~TFaceGroupConnectivity() override;

  TMeshObject* MeshObject() const { return meshObject_; }
  bool OwnsVertices() const { return ownsVertices_; }
  /// Links to the mesh object's vertices and rebuilds from its face groups. A group that is not a
  /// TFGVertexIndexList, has another mode than triangles, strip or fan, or an index outside the
  /// vertex list adds nothing; the other groups are added and then an assertion fails.
  void SetMeshObject(TMeshObject* meshObject);
  /// Empties the own vertices; linked ones are left alone.
  void Clear() override;

 private:
  void Rebuild();

  TMeshObject* meshObject_ = nullptr;
  bool ownsVertices_ = true;
};

/// One face-group connectivity per mesh object of a base mesh.
class TGLBaseMeshConnectivity : public TBaseConnectivity {
 public:
  explicit TGLBaseMeshConnectivity(bool precomputeFaceNormal);
  /// Face normals are precomputed unless the mesh is an actor.
  explicit TGLBaseMeshConnectivity(TGLBaseMesh* baseMesh);
  ~TGLBaseMeshConnectivity() override;

  TGLBaseMesh* BaseMesh() const { return baseMesh_; }
  void SetBaseMesh(TGLBaseMesh* baseMesh);
  int32_t EdgeCount() const override;
  int32_t FaceCount() const override;
  int32_t FaceGroupConnectivityCount() const { return static_cast<int32_t>(faceGroupConnectivities_.size()); }
  TFaceGroupConnectivity* FaceGroupConnectivity(int32_t index) const {
    return faceGroupConnectivities_[static_cast<size_t>(index)].get();
  }
  /// A given silhouette is cleared (whatever `addToSilhouette` says), else a new one is made;
  /// every mesh object's connectivity then adds to it.
  void CreateSilhouette(const TSilhouetteRequest& request, std::unique_ptr<TGLSilhouette>& silhouette,
                        bool addToSilhouette) override;
  /// False frees every face-group connectivity; true only clears each.
  void ClearConnectivities(bool onlyClear);

 private:
  TGLBaseMesh* baseMesh_ = nullptr;
  std::vector<std::unique_ptr<TFaceGroupConnectivity>> faceGroupConnectivities_;
};
