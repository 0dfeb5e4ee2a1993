/*
 * Builds triangle connectivity over each mesh object of a base mesh so that silhouettes can be
 * extracted. TGLBaseMeshConnectivity holds one TFaceGroupConnectivity per mesh object. It sums
 * their edge and face counts and has each one add its edges to one shared silhouette. Each
 * face-group connectivity points at its mesh object's vertex list without owning it. Clear and the
 * destructor therefore keep the base class from acting on that list.
 */
#include "glstage/Source/GLBaseMeshSilhouette.h"

#include <string>

#include "glstage/Source/GLVectorFileObjects.h"

namespace {

// Actors change their vertices every frame: face normals computed once would go stale.
bool IsActor(const TGLBaseMesh* mesh) { return dynamic_cast<const TGLActor*>(mesh) != nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Face-group connectivity
// ---------------------------------------------------------------------------------------------------

TFaceGroupConnectivity::TFaceGroupConnectivity(bool precomputeFaceNormal) : TConnectivity(precomputeFaceNormal) {}

TFaceGroupConnectivity::TFaceGroupConnectivity(TMeshObject* meshObject, bool precomputeFaceNormal)
    : TFaceGroupConnectivity(precomputeFaceNormal) {
  SetMeshObject(meshObject);
}

TFaceGroupConnectivity::~TFaceGroupConnectivity() {
  // Linked vertices belong to the mesh object.
  if (!ownsVertices_) vertices_ = nullptr;
}

void TFaceGroupConnectivity::Clear() {
  if (ownsVertices_) {
    TConnectivity::Clear();
    return;
  }
  // The linked list is hidden from the base Clear, which empties its own vertices. It is put back
  // afterwards so the faces rebuilt next still index the mesh object's vertices.
  TAffineVectorList* linked = vertices_;
  vertices_ = nullptr;
  TConnectivity::Clear();
  vertices_ = linked;
}

void TFaceGroupConnectivity::SetMeshObject(TMeshObject* meshObject) {
  // Clear runs under the old ownership flag, so a list linked to an earlier mesh object is left
  // untouched rather than emptied.
  Clear();
  meshObject_ = meshObject;
  ownVertices_.reset();
  vertices_ = meshObject->Vertices();
  ownsVertices_ = false;
  Rebuild();
}

void TFaceGroupConnectivity::Rebuild() {
  // Rebuild starts from empty so that repeated calls do not duplicate faces. Only the first
  // failure message is kept, and scanning goes on.
  Clear();
  std::string failure;
  const TFaceGroups* groups = meshObject_->FaceGroups();
  for (int32_t g = 0; g < groups->Count(); ++g) {
    auto* group = dynamic_cast<TFGVertexIndexList*>(groups->Items(g));
    if (group == nullptr) {
      if (failure.empty()) failure = "Method only works for descendants of TFGVertexIndexList.";
      continue;
    }
    const int32_t* p = group->VertexIndices()->List();
    const int32_t n = group->VertexIndices()->Count();
    const TFaceGroupMode mode = group->Mode();
    if (mode != fgmTriangles && mode != fgmFlatTriangles && mode != fgmTriangleStrip && mode != fgmTriangleFan) {
      if (failure.empty()) failure = "Not supported";
      continue;
    }
    // An index outside the vertex list would be followed when the silhouette is built.
    if (!group->StructureValid()) {
      if (failure.empty()) failure = "Face group index out of range";
      continue;
    }
    switch (mode) {
      case fgmTriangleStrip:
        // Odd strip triangles are reversed to keep one winding. With five indices the faces are
        // (p0,p1,p2), (p3,p2,p1) and (p2,p3,p4). Fewer than three indices add nothing.
        for (int32_t j = 0; j + 2 < n; ++j) {
          if (j % 2 == 0)
            AddIndexedFace(p[j], p[j + 1], p[j + 2]);
          else
            AddIndexedFace(p[j + 2], p[j + 1], p[j]);
        }
        break;
      case fgmTriangleFan:
        // Every fan triangle shares p[0]. With five indices the faces are (p0,p1,p2), (p0,p2,p3)
        // and (p0,p3,p4).
        for (int32_t j = 2; j < n; ++j) AddIndexedFace(p[0], p[j - 1], p[j]);
        break;
      default:
        // Triangles and flat triangles take indices in threes, and trailing leftovers are ignored.
        // Seven indices give two faces.
        for (int32_t j = 0; j + 2 < n; j += 3) AddIndexedFace(p[j], p[j + 1], p[j + 2]);
    }
  }
  // The other groups are in; the caller still hears of the one that could not be.
  Assert(failure.empty(), failure);
}

// ---------------------------------------------------------------------------------------------------
// Base-mesh connectivity
// ---------------------------------------------------------------------------------------------------

TGLBaseMeshConnectivity::TGLBaseMeshConnectivity(bool precomputeFaceNormal) : TBaseConnectivity(precomputeFaceNormal) {}

TGLBaseMeshConnectivity::TGLBaseMeshConnectivity(TGLBaseMesh* baseMesh) : TBaseConnectivity(!IsActor(baseMesh)) {
  SetBaseMesh(baseMesh);
}

TGLBaseMeshConnectivity::~TGLBaseMeshConnectivity() = default;

void TGLBaseMeshConnectivity::SetBaseMesh(TGLBaseMesh* baseMesh) {
  // Old children are freed first, and the flag is recomputed for this mesh, so switching between
  // an actor and a free-form changes how new children treat normals.
  faceGroupConnectivities_.clear();
  baseMesh_ = baseMesh;
  precomputeFaceNormal_ = !IsActor(baseMesh);
  TMeshObjectList* objects = baseMesh->MeshObjects();
  for (int32_t i = 0; i < objects->Count(); ++i)
    faceGroupConnectivities_.push_back(
        std::make_unique<TFaceGroupConnectivity>(objects->Items(i), precomputeFaceNormal_));
}

int32_t TGLBaseMeshConnectivity::EdgeCount() const {
  int32_t sum = 0;
  for (const auto& c : faceGroupConnectivities_) sum += c->EdgeCount();
  return sum;
}

int32_t TGLBaseMeshConnectivity::FaceCount() const {
  int32_t sum = 0;
  for (const auto& c : faceGroupConnectivities_) sum += c->FaceCount();
  return sum;
}

void TGLBaseMeshConnectivity::CreateSilhouette(const TSilhouetteRequest& request,
                                               std::unique_ptr<TGLSilhouette>& silhouette, bool addToSilhouette) {
  (void)addToSilhouette;
  // addToSilhouette is ignored here. The children are passed true so that each appends to the one
  // silhouette cleared or made above.
  if (silhouette)
    silhouette->Clear();
  else
    silhouette = std::make_unique<TGLSilhouette>();
  for (const auto& c : faceGroupConnectivities_) c->CreateSilhouette(request, silhouette, true);
}

void TGLBaseMeshConnectivity::ClearConnectivities(bool onlyClear) {
  // True keeps the children, and their mesh-object links, but empties their faces. False drops
  // them, so EdgeCount and FaceCount become 0 until SetBaseMesh runs again.
  if (onlyClear) {
    for (const auto& c : faceGroupConnectivities_) c->Clear();
  } else {
    faceGroupConnectivities_.clear();
  }
}
