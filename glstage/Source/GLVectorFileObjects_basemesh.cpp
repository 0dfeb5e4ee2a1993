// The base mesh and the free-form: options and libraries, extents and hit tests, drawing through
// the display list with the mesh's libraries in the render context.
#include <cmath>
#include <limits>

#include "glstage/Source/GLBaseMeshSilhouette.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/OpenGL1x.h"
#include "glstage/Source/Platform/XOpenGL.h"

// Meshes own their mesh-object list, skeleton and auto-scaling coordinates through unique
// pointers. The auto-scaling factors are a point-kind coordinate that PerformAutoScaling reads
// after loading.
TGLBaseMesh::TGLBaseMesh(TPersistent* owner) : TGLStageObject(owner) {
  // Meshes change colours and face winding while they draw.
  SetStyleFlags(StyleFlags() + TGLStyleFlags{sfResetStatesAfterRender});
  meshObjects_ = std::make_unique<TMeshObjectList>(this);
  skeleton_ = std::make_unique<TSkeleton>(this);
  autoScaling_ = std::make_unique<TGLCoordinates3>(this, XYZHmgVector, ckPoint);
}

// The cache is dropped first because DropMaterialLibraryCache walks meshObjects_ while a cache is
// prepared, so it has to run before that list is reset.
TGLBaseMesh::~TGLBaseMesh() {
  DropMaterialLibraryCache();
  skeleton_.reset();
  meshObjects_.reset();
  autoScaling_.reset();
}

// Only a TGLBaseMesh source copies mesh state; any other source reaches only the base Assign. The
// libraries go through their setters so that free notifications are registered on this mesh.
void TGLBaseMesh::Assign(const TPersistent* source) {
  if (const auto* mesh = dynamic_cast<const TGLBaseMesh*>(source)) {
    skeleton_->Clear();
    normalsOrientation_ = mesh->normalsOrientation_;
    SetMaterialLibrary(mesh->materialLibrary_);
    SetLightmapLibrary(mesh->lightmapLibrary_);
    axisAlignedDimensionsCache_ = mesh->axisAlignedDimensionsCache_;
    useMeshMaterials_ = mesh->useMeshMaterials_;
    overlaySkeleton_ = mesh->overlaySkeleton_;
    autoCentering_ = mesh->autoCentering_;
    autoScaling_->Assign(mesh->autoScaling_.get());
    skeleton_->Assign(mesh->skeleton_.get());
    // Copying bones brings no fresh global matrices, so they are recomputed from the roots before
    // anything reads them.
    skeleton_->RootBones()->UpdateGlobalMatrices();
    meshObjects_->Assign(mesh->meshObjects_.get());
    // A list compiled from the old mesh objects would still draw them.
    StructureChanged();
  }
  TGLStageObject::Assign(source);
}

// ---------------------------------------------------------------------------------------------------
// Options and libraries
// ---------------------------------------------------------------------------------------------------

void TGLBaseMesh::SetNormalsOrientation(TMeshNormalsOrientation value) {
  // The early return avoids StructureChanged, which throws away the compiled list and the material
  // cache.
  if (value == normalsOrientation_) return;
  normalsOrientation_ = value;
  StructureChanged();
}

void TGLBaseMesh::SetUseMeshMaterials(bool value) {
  if (value == useMeshMaterials_) return;
  useMeshMaterials_ = value;
  // Switching off releases the cached per-group materials now. Switching on leaves the cache to be
  // prepared lazily in DoRender.
  if (!value) DropMaterialLibraryCache();
  StructureChanged();
}

void TGLBaseMesh::SetOverlaySkeleton(bool value) {
  if (value == overlaySkeleton_) return;
  overlaySkeleton_ = value;
  // The skeleton overlay changes no geometry, so a plain change notification is enough and the
  // list is not rebuilt.
  NotifyChange(this);
}

void TGLBaseMesh::SetMaterialLibrary(TGLMaterialLibrary* value) {
  if (value == materialLibrary_) return;
  // The cache holds materials looked up in the old library, so it is dropped before that library's
  // handles go and the pointer is replaced.
  DropMaterialLibraryCache();
  if (materialLibrary_ != nullptr) {
    materialLibrary_->DestroyHandles();
    materialLibrary_->RemoveFreeNotification(this);
  }
  materialLibrary_ = value;
  if (materialLibrary_ != nullptr) materialLibrary_->FreeNotification(this);
  StructureChanged();
}

void TGLBaseMesh::SetLightmapLibrary(TGLMaterialLibrary* value) {
  if (value == lightmapLibrary_) return;
  // The lightmap library feeds no cache, so only its handles and its notification are released.
  if (lightmapLibrary_ != nullptr) {
    lightmapLibrary_->DestroyHandles();
    lightmapLibrary_->RemoveFreeNotification(this);
  }
  lightmapLibrary_ = value;
  if (lightmapLibrary_ != nullptr) lightmapLibrary_->FreeNotification(this);
  StructureChanged();
}

void TGLBaseMesh::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr && (component == materialLibrary_ || component == lightmapLibrary_)) {
    // The library is half destroyed already: its handles go with it, only the reference is dropped.
    if (component == materialLibrary_) {
      DropMaterialLibraryCache();
      materialLibrary_ = nullptr;
    }
    if (component == lightmapLibrary_) lightmapLibrary_ = nullptr;
    // While this mesh is itself being destroyed, no rebuild is requested.
    if (!ComponentState().Contains(csDestroying)) StructureChanged();
  }
  TGLStageObject::Notification(component, operation);
}

void TGLBaseMesh::PrepareMaterialLibraryCache() {
  // The cache is always rebuilt from the current library. The flag lets DoRender prepare it at
  // most once until the next drop.
  DropMaterialLibraryCache();
  meshObjects_->PrepareMaterialLibraryCache(materialLibrary_);
  materialLibraryCachePrepared_ = true;
}

void TGLBaseMesh::DropMaterialLibraryCache() {
  if (!materialLibraryCachePrepared_) return;
  meshObjects_->DropMaterialLibraryCache();
  materialLibraryCachePrepared_ = false;
}

void TGLBaseMesh::StructureChanged() {
  // A negative X marks the half-extent cache stale; AxisAlignedDimensionsUnscaled recomputes it on
  // its next call.
  axisAlignedDimensionsCache_.X = -1;
  DropMaterialLibraryCache();
  // This marks each group's index buffer dirty and its structure unchecked, so the next draw
  // re-uploads and re-validates.
  meshObjects_->PrepareBuffers();
  TGLStageObject::StructureChanged();
}

// ---------------------------------------------------------------------------------------------------
// Extents and hit tests
// ---------------------------------------------------------------------------------------------------

void TGLBaseMesh::GetExtents(TAffineVector& min, TAffineVector& max) const {
  // Starting at +inf and -inf lets the first mesh object set the box. With no mesh objects, min
  // stays +inf and max stays -inf.
  constexpr float inf = std::numeric_limits<float>::infinity();
  min = {inf, inf, inf};
  max = {-inf, -inf, -inf};
  for (int32_t i = 0; i < meshObjects_->Count(); ++i) {
    TAffineVector lmin, lmax;
    meshObjects_->Items(i)->GetExtents(lmin, lmax);
    for (int k = 0; k < 3; ++k) {
      if (lmin[k] < min[k]) min[k] = lmin[k];
      if (lmax[k] > max[k]) max[k] = lmax[k];
    }
  }
}

TAffineVector TGLBaseMesh::GetBarycenter() const {
  TAffineVector sum = NullVector;
  int32_t count = 0;
  for (int32_t i = 0; i < meshObjects_->Count(); ++i) meshObjects_->Items(i)->ContributeToBarycenter(sum, count);
  // With no contributing vertices the result is the null vector.
  if (count > 0) ScaleVector(sum, 1.0f / static_cast<float>(count));
  return sum;
}

TVector TGLBaseMesh::AxisAlignedDimensionsUnscaled() const {
  // The result is half-extents: min (-2,0,1) and max (4,2,1) give (3,1,0). With no mesh objects X
  // comes out negative, so the box is recomputed on every call.
  if (axisAlignedDimensionsCache_.X < 0) {
    TAffineVector min, max;
    meshObjects_->GetExtents(min, max);
    for (int k = 0; k < 3; ++k) axisAlignedDimensionsCache_[k] = (max[k] - min[k]) * 0.5f;
    axisAlignedDimensionsCache_.W = 0;
  }
  return axisAlignedDimensionsCache_;
}

TVector TGLBaseMesh::BarycenterAbsolutePosition() {
  TAffineVector min, max;
  meshObjects_->GetExtents(min, max);
  // This is the centre of the bounding box, not the averaged barycenter. W=1 makes it a point, so
  // the translation applies.
  const TVector centre{(min.X + max.X) * 0.5f, (min.Y + max.Y) * 0.5f, (min.Z + max.Z) * 0.5f, 1};
  return LocalToAbsolute(centre);
}

bool TGLBaseMesh::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint,
                                   TVector* intersectNormal) {
  // The ray is moved into local space and tested against every extracted triangle. The nearest hit
  // wins by squared distance, and best=-1 means no hit yet. A trailing set of fewer than three
  // vertices is skipped by the i+2 bound.
  const std::unique_ptr<TAffineVectorList> triangles = meshObjects_->ExtractTriangles(nullptr, nullptr);
  const TVector localStart = AbsoluteToLocal(rayStart);
  const TVector localVector = AbsoluteToLocal(rayVector);
  float best = -1;
  TVector bestPoint{}, bestNormal{};
  const TAffineVector* t = triangles->List();
  for (int32_t i = 0; i + 2 < triangles->Count(); i += 3) {
    TVector hit, normal;
    if (!RayCastTriangleIntersect(localStart, localVector, t[i], t[i + 1], t[i + 2], &hit, &normal)) continue;
    const float d = static_cast<float>(VectorDistance2(localStart, hit));
    if (best < 0 || d < best) {
      best = d;
      bestPoint = hit;
      bestNormal = normal;
    }
  }
  if (best < 0) return false;
  if (intersectPoint != nullptr) {
    bestPoint.W = 1;
    *intersectPoint = LocalToAbsolute(bestPoint);
  }
  if (intersectNormal != nullptr) {
    // W=0 treats the normal as a direction, so only rotation and scale apply, not translation.
    bestNormal.W = 0;
    bestNormal = LocalToAbsolute(bestNormal);
    // Inverted meshes draw their back faces as front, so the reported normal is flipped to match.
    if (normalsOrientation_ == mnoInvert) NegateVector(bestNormal);
    *intersectNormal = bestNormal;
  }
  return true;
}

std::unique_ptr<TGLSilhouette> TGLBaseMesh::GenerateSilhouette(const TGLSilhouetteParameters& parameters) {
  // Connectivity is rebuilt from the mesh on every call; nothing is cached between silhouettes.
  TGLBaseMeshConnectivity connectivity(this);
  TSilhouetteRequest request{};
  request.ViewerPoint = parameters.SeenFrom;
  request.Kind = static_cast<uint8_t>(parameters.Style);
  request.NeedCaps = parameters.CappingRequired;
  std::unique_ptr<TGLSilhouette> silhouette;
  connectivity.CreateSilhouette(request, silhouette, false);
  return silhouette;
}

// ---------------------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------------------

void TGLBaseMesh::PrepareBuildList(TRenderContextInfo& rci) {
  meshObjects_->PrepareBuildList(rci);
  // Lightmap textures are prepared too, because the compiled list binds them per face group.
  if (lightmapLibrary_ != nullptr) lightmapLibrary_->Materials()->PrepareBuildList();
}

void TGLBaseMesh::BuildList(TRenderContextInfo& rci) { meshObjects_->BuildList(rci); }

void TGLBaseMesh::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) {
  // The second unit carries the lightmaps.
  const bool forbidSecondUnit = lightmapLibrary_ != nullptr;
  // Forbidding the second unit happens only with a lightmap library, and AllowAgain undoes it on
  // any exit.
  if (forbidSecondUnit) xglForbidSecondTextureUnit();
  struct AllowAgain {
    bool active;
    // Now re-enables the unit at most once, so the destructor does not repeat a call already made
    // before the children draw.
    void Now() {
      if (active) xglAllowSecondTextureUnit();
      active = false;
    }
    ~AllowAgain() { Now(); }
  } allowAgain{forbidSecondUnit};

  if (renderSelf) {
    Assert(normalsOrientation_ == mnoDefault || normalsOrientation_ == mnoInvert);
    // Winding is flipped only when a state cache exists to flip it, and RevertWinding restores it
    // on every exit path.
    const bool invert = normalsOrientation_ == mnoInvert && rci.StateCache != nullptr;
    if (invert) rci.StateCache->InvertFrontFace();
    struct RevertWinding {
      TRenderContextInfo& rci;
      bool active;
      ~RevertWinding() {
        if (active) rci.StateCache->InvertFrontFace();
      }
    } revertWinding{rci, invert};

    // Direct drawing runs BuildList each time instead of calling the compiled list, both for the
    // direct-draw style and while amalgamating.
    const bool direct = StyleFlags().Contains(sfDirectDraw) || rci.Amalgamating;
    if (rci.IgnoreMaterials) {
      DrawSelf(rci);
    } else {
      // Face groups see the material library only when mesh materials are on; otherwise rci
      // carries null.
      if (useMeshMaterials_ && materialLibrary_ != nullptr) {
        if (!materialLibraryCachePrepared_) PrepareMaterialLibraryCache();
        rci.MaterialLibrary = materialLibrary_;
      } else {
        rci.MaterialLibrary = nullptr;
      }
      rci.LightmapLibrary = lightmapLibrary_;
      // Clearing rci.MaterialLibrary on scope exit keeps later objects from inheriting this mesh's
      // library.
      struct DropLibrary {
        TRenderContextInfo& rci;
        ~DropLibrary() { rci.MaterialLibrary = nullptr; }
      } dropLibrary{rci};
      // Textures must exist before a list that binds them is compiled.
      if (rci.Amalgamating || (!ListHandleValid() && !StyleFlags().Contains(sfDirectDraw))) PrepareBuildList(rci);
      // A material may need several passes: each UnApply returning true draws the geometry again.
      Material()->Apply(rci);
      do {
        if (direct)
          BuildList(rci);
        else
          glCallList(GetHandle(rci));
      } while (Material()->UnApply(rci));
    }
  }
  // The children may use the second unit.
  allowAgain.Now();
  // Children draw only after the second unit is allowed again.
  if (renderChildren && Count() > 0) RenderChildren(0, Count() - 1, rci);
}

void TGLBaseMesh::DestroyHandle() {
  // The libraries' GL handles are released along with this object's list.
  if (materialLibrary_ != nullptr) materialLibrary_->DestroyHandles();
  if (lightmapLibrary_ != nullptr) lightmapLibrary_->DestroyHandles();
  TGLStageObject::DestroyHandle();
}

// ---------------------------------------------------------------------------------------------------
// After loading
// ---------------------------------------------------------------------------------------------------

void TGLBaseMesh::PrepareVectorFile(TVectorFile* vectorFile) { vectorFile->SetNormalsOrientation(normalsOrientation_); }

void TGLBaseMesh::PrepareMesh() { StructureChanged(); }

void TGLBaseMesh::PerformAutoScaling() {
  const TAffineVector factors = autoScaling_->AsAffineVector();
  // Factors of exactly (1,1,1) leave the vertices untouched. Otherwise each mesh object's vertices
  // are scaled in place.
  if (factors.X == 1 && factors.Y == 1 && factors.Z == 1) return;
  for (int32_t i = 0; i < meshObjects_->Count(); ++i) meshObjects_->Items(i)->Vertices()->Scale(factors);
}

void TGLBaseMesh::PerformAutoCentering() {
  TAffineVector delta = NullVector;
  // The barycenter option overrides the per-axis flags. Otherwise only the flagged axes move: x
  // from -2 to 4 gives delta x of -1.
  if (autoCentering_.Contains(macUseBarycenter)) {
    delta = VectorNegate(GetBarycenter());
  } else {
    TAffineVector min, max;
    GetExtents(min, max);
    const TMeshAutoCentering axes[3] = {macCenterX, macCenterY, macCenterZ};
    for (int k = 0; k < 3; ++k)
      if (autoCentering_.Contains(axes[k])) delta[k] = -(min[k] + max[k]) * 0.5f;
  }
  meshObjects_->Translate(delta);
}

// A free-form uses mesh materials by default.
TGLFreeForm::TGLFreeForm(TPersistent* owner) : TGLBaseMesh(owner) { SetUseMeshMaterials(true); }
