// Morph targets and the mesh objects that take or blend them, and skinning: mesh objects whose
// vertices follow weighted bones of the mesh's skeleton.
#include <algorithm>
#include <limits>

#include "glstage/Source/GLVectorFileObjects.h"

namespace {

// Lets mesh objects swap or blend their vertices and normals between stored targets, and lets them
// follow a skeleton. Morph targets live in a list owned by a morphable object and link to that
// list both ways. The mesh-object list passes morph calls on to each morphable object it holds. A
// skeleton mesh object keeps a flat table of bone weights with weightsPerVertex_ slots per row;
// BuildInvertedMeshes takes the vertices into each bone's local space once, and ApplyCurrentPose
// carries them back through the current bone matrices and blends them by weight, so the inverted
// meshes must be built before a pose is applied.
const char* const kAssertion = "Assertion failed (GLVectorFileObjects)";

// A w of 0 means translation has no effect, so directions such as normals are only rotated and
// scaled.
TAffineVector TransformDirection(const TAffineVector& v, const TMatrix& m) {
  const TVector r = VectorTransform(TVector{v.X, v.Y, v.Z, 0}, m);
  return {r.X, r.Y, r.Z};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Morph targets
// ---------------------------------------------------------------------------------------------------

TMeshMorphTarget::TMeshMorphTarget(TMeshMorphTargetList* owner) : owner_(owner) {
  // The list takes the target; the destructor removes it again.
  if (owner != nullptr) owner->Add(this);
}

TMeshMorphTarget::~TMeshMorphTarget() {
  if (owner_ != nullptr) owner_->Remove(this);
}

TMeshMorphTargetList::~TMeshMorphTargetList() { Clear(); }

void TMeshMorphTargetList::Clear() { vfo_detail::FreeItems(*this); }

void TMeshMorphTargetList::Translate(const TAffineVector& delta) {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->Translate(delta);
}

// ---------------------------------------------------------------------------------------------------
// TMorphableMeshObject
// ---------------------------------------------------------------------------------------------------

TMorphableMeshObject::TMorphableMeshObject() : morphTargets_(std::make_unique<TMeshMorphTargetList>(this)) {}

TMorphableMeshObject::~TMorphableMeshObject() = default;

TMorphableMeshObject* TMorphableMeshObject::CreateOwned(TMeshObjectList* owner) {
  auto* object = new TMorphableMeshObject();
  object->SetOwner(owner);
  if (owner != nullptr) owner->Add(object);
  return object;
}

void TMorphableMeshObject::Clear() {
  TMeshObject::Clear();
  morphTargets_->Clear();
}

// Targets move with the object so that a later morph lands at the same offset; the buffers are
// then marked for refilling.
void TMorphableMeshObject::Translate(const TAffineVector& delta) {
  TMeshObject::Translate(delta);
  morphTargets_->Translate(delta);
  PrepareBuffers();
}

// An object with no targets accepts index 0 and does nothing, so 0 can be passed to every object.
// An empty vertex or normal list in a target leaves the current one in place.
void TMorphableMeshObject::MorphToTarget(int32_t index) {
  if (index == 0 && morphTargets_->Count() == 0) return;
  Assert(index >= 0 && index < morphTargets_->Count(), kAssertion);
  TMeshMorphTarget* target = morphTargets_->Items(index);
  if (target->Vertices()->Count() > 0) {
    Vertices()->Assign(target->Vertices());
    PrepareBuffers();
  }
  if (target->Normals()->Count() > 0) {
    Normals()->Assign(target->Normals());
    PrepareBuffers();
  }
}

// A lambda of exactly 0 or 1 copies a single target instead of blending. Otherwise each component
// is interpolated, 0.25 giving three parts of the first target to one of the second, and the
// normals are normalized again because blending shortens them. Whether a part is blended depends
// only on the first target's list being non-empty.
void TMorphableMeshObject::LerpTargets(int32_t index1, int32_t index2, float lambda) {
  Assert(index1 >= 0 && index1 < morphTargets_->Count() && index2 >= 0 && index2 < morphTargets_->Count(),
         kAssertion);
  if (lambda == 0) {
    MorphToTarget(index1);
    return;
  }
  if (lambda == 1) {
    MorphToTarget(index2);
    return;
  }
  TMeshMorphTarget* target1 = morphTargets_->Items(index1);
  TMeshMorphTarget* target2 = morphTargets_->Items(index2);
  if (target1->Vertices()->Count() > 0) {
    Vertices()->Lerp(target1->Vertices(), target2->Vertices(), lambda);
    PrepareBuffers();
  }
  if (target1->Normals()->Count() > 0) {
    Normals()->Lerp(target1->Normals(), target2->Normals(), lambda);
    Normals()->Normalize();
    PrepareBuffers();
  }
}

// ---------------------------------------------------------------------------------------------------
// The mesh-object list's forwarding
// ---------------------------------------------------------------------------------------------------

void TMeshObjectList::MorphToTarget(int32_t index) {
  // Objects that cannot morph are skipped.
  for (int32_t i = 0; i < Count(); ++i) {
    if (auto* morphable = dynamic_cast<TMorphableMeshObject*>(Items(i))) morphable->MorphToTarget(index);
  }
}

void TMeshObjectList::LerpTargets(int32_t index1, int32_t index2, float lambda) {
  for (int32_t i = 0; i < Count(); ++i) {
    if (auto* morphable = dynamic_cast<TMorphableMeshObject*>(Items(i)))
      morphable->LerpTargets(index1, index2, lambda);
  }
}

// Gives the smallest target count among the morphable objects, so each index below it exists in
// all of them: counts 4 and 6 give 4. With no morphable object the starting maximum is returned as
// 0.
int32_t TMeshObjectList::MorphTargetCount() const {
  int32_t result = std::numeric_limits<int32_t>::max();
  for (int32_t i = 0; i < Count(); ++i) {
    if (auto* morphable = dynamic_cast<TMorphableMeshObject*>(Items(i)))
      result = std::min(result, morphable->MorphTargets()->Count());
  }
  return result == std::numeric_limits<int32_t>::max() ? 0 : result;
}

// ---------------------------------------------------------------------------------------------------
// TSkeletonMeshObject
// ---------------------------------------------------------------------------------------------------

TSkeletonMeshObject::TSkeletonMeshObject() = default;

TSkeletonMeshObject::~TSkeletonMeshObject() = default;

TSkeletonMeshObject* TSkeletonMeshObject::CreateOwned(TMeshObjectList* owner) {
  auto* object = new TSkeletonMeshObject();
  object->SetOwner(owner);
  if (owner != nullptr) owner->Add(object);
  return object;
}

// Rebuilds the table as capacity rows of perVertex slots, zero-filled, and copies over the part
// the old and new shapes share: going from 3 slots to 2 keeps slots 0 and 1 of each row. Rows
// beyond the new capacity are lost, so the row count is cut to match.
void TSkeletonMeshObject::Resize(int32_t capacity, int32_t perVertex) {
  Assert(capacity >= 0 && perVertex >= 0, kAssertion);
  std::vector<TVertexBoneWeight> block(static_cast<size_t>(capacity) * static_cast<size_t>(perVertex),
                                       TVertexBoneWeight{0, 0});
  const int32_t rows = std::min(weightRowCount_, capacity);
  const int32_t keptSlots = std::min(weightsPerVertex_, perVertex);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t s = 0; s < keptSlots; ++s) {
      block[static_cast<size_t>(r) * static_cast<size_t>(perVertex) + static_cast<size_t>(s)] =
          weights_[static_cast<size_t>(r) * static_cast<size_t>(weightsPerVertex_) + static_cast<size_t>(s)];
    }
  }
  weights_ = std::move(block);
  weightRowCapacity_ = capacity;
  weightsPerVertex_ = perVertex;
  weightRowCount_ = rows;
}

// Grows the table when the new count needs more room but never shrinks it. Slots from the new
// count to the end are zeroed, so cutting 5 rows to 3 and going back to 5 finds rows 3 and 4
// empty.
void TSkeletonMeshObject::SetWeightRowCount(int32_t value) {
  Assert(value >= 0, kAssertion);
  const size_t needed = static_cast<size_t>(value) * static_cast<size_t>(weightsPerVertex_);
  if (value > weightRowCapacity_ || needed > weights_.size()) Resize(std::max(value, weightRowCapacity_), weightsPerVertex_);
  // Rows given up and taken again start empty.
  for (size_t i = static_cast<size_t>(value) * static_cast<size_t>(weightsPerVertex_); i < weights_.size(); ++i)
    weights_[i] = {0, 0};
  weightRowCount_ = value;
}

void TSkeletonMeshObject::SetWeightRowCapacity(int32_t value) {
  if (value == weightRowCapacity_) return;
  Resize(value, weightsPerVertex_);
}

// Resize would cut the row count to the capacity, so capacity is first raised to at least the
// count, and the count is restored afterwards.
void TSkeletonMeshObject::SetWeightsPerVertex(int32_t value) {
  if (value == weightsPerVertex_) return;
  const int32_t count = weightRowCount_;
  Resize(std::max(weightRowCapacity_, count), value);
  weightRowCount_ = count;
}

// Row-major: row r, slot s sits at r times weightsPerVertex_ plus s, so row 2, slot 1 of a 3-slot
// table is entry 7.
TVertexBoneWeight& TSkeletonMeshObject::Weight(int32_t row, int32_t slot) {
  Assert(row >= 0 && row < weightRowCount_ && slot >= 0 && slot < weightsPerVertex_, kAssertion);
  return weights_[static_cast<size_t>(row) * static_cast<size_t>(weightsPerVertex_) + static_cast<size_t>(slot)];
}

const TVertexBoneWeight& TSkeletonMeshObject::Weight(int32_t row, int32_t slot) const {
  return const_cast<TSkeletonMeshObject*>(this)->Weight(row, slot);
}

// Reaches the skeleton through the object's list and the mesh that owns that list; returns null if
// either link is missing.
TSkeleton* TSkeletonMeshObject::OwnerSkeleton() const {
  if (Owner() == nullptr || Owner()->Owner() == nullptr) return nullptr;
  return Owner()->Owner()->Skeleton();
}

// Makes one copy of the vertices and normals per weight slot, each row taken into the local space
// of that slot's bone through the inverse of the bone's global matrix at the time of this call.
// Rows whose bone is not found stay untransformed.
void TSkeletonMeshObject::BuildInvertedMeshes() {
  invertedMeshes_.clear();
  TSkeleton* skeleton = OwnerSkeleton();
  const int32_t vertexCount = Vertices()->Count();
  const int32_t normalCount = Normals()->Count();
  for (int32_t slot = 0; slot < weightsPerVertex_; ++slot) {
    auto mesh = std::make_unique<TBaseMeshObject>();
    mesh->Vertices()->Assign(Vertices());
    mesh->Normals()->Assign(Normals());
    // Rows beyond the vertices, or vertices beyond the rows, are left alone.
    const int32_t rows = std::min(weightRowCount_, std::max(vertexCount, normalCount));
    for (int32_t i = 0; i < rows; ++i) {
      TSkeletonBone* bone = skeleton != nullptr ? skeleton->FindBoneById(Weight(i, slot).BoneID) : nullptr;
      if (bone == nullptr) continue;
      const TMatrix inverse = MatrixInvert(bone->GlobalMatrix());
      if (i < vertexCount) mesh->Vertices()->SetItems(i, VectorTransform(mesh->Vertices()->Items(i), inverse));
      if (i < normalCount) mesh->Normals()->SetItems(i, TransformDirection(mesh->Normals()->Items(i), inverse));
    }
    invertedMeshes_.push_back(std::move(mesh));
  }
}

// Does nothing unless there is one inverted mesh per slot, that is, unless BuildInvertedMeshes ran
// for the current slot count. A bone that is not found counts as the identity. With one slot the
// transformed point is copied straight in; with more, each bone's result is added scaled by its
// weight and zero weights are skipped, so weights 0.75 and 0.25 give three parts of the first
// bone's position to one of the second. Normals are normalized only when asked.
void TSkeletonMeshObject::ApplyCurrentPose(bool normalize) {
  if (weightsPerVertex_ == 0 || InvertedMeshCount() != weightsPerVertex_) return;
  TSkeleton* skeleton = OwnerSkeleton();
  auto boneMatrix = [skeleton](int32_t boneId) {
    TSkeletonBone* bone = skeleton != nullptr ? skeleton->FindBoneById(boneId) : nullptr;
    return bone != nullptr ? bone->GlobalMatrix() : IdentityHmgMatrix;
  };
  // The counts are also bounded by the inverted copies, so vertices added after they were built
  // are left as they are.
  const int32_t vertexCount = std::min(Vertices()->Count(), invertedMeshes_[0]->Vertices()->Count());
  const int32_t normalCount = std::min(Normals()->Count(), invertedMeshes_[0]->Normals()->Count());
  const int32_t rows = std::min(weightRowCount_, std::max(vertexCount, normalCount));
  for (int32_t i = 0; i < rows; ++i) {
    if (weightsPerVertex_ == 1) {
      const TMatrix m = boneMatrix(Weight(i, 0).BoneID);
      if (i < vertexCount) Vertices()->SetItems(i, VectorTransform(invertedMeshes_[0]->Vertices()->Items(i), m));
      if (i < normalCount) Normals()->SetItems(i, TransformDirection(invertedMeshes_[0]->Normals()->Items(i), m));
      continue;
    }
    TAffineVector vertex = NullVector, normal = NullVector;
    for (int32_t slot = 0; slot < weightsPerVertex_; ++slot) {
      const TVertexBoneWeight& w = Weight(i, slot);
      if (w.Weight == 0) continue;
      const TMatrix m = boneMatrix(w.BoneID);
      const TBaseMeshObject* inverted = invertedMeshes_[static_cast<size_t>(slot)].get();
      if (i < vertexCount) CombineVector(vertex, VectorTransform(inverted->Vertices()->Items(i), m), w.Weight);
      if (i < normalCount) CombineVector(normal, TransformDirection(inverted->Normals()->Items(i), m), w.Weight);
    }
    if (i < vertexCount) Vertices()->SetItems(i, vertex);
    if (i < normalCount) Normals()->SetItems(i, normal);
  }
  if (normalize) Normals()->Normalize();
  PrepareBuffers();
}

// Releases the weight table's memory and the inverted meshes, so both have to be rebuilt before
// skinning again.
void TSkeletonMeshObject::Clear() {
  TMorphableMeshObject::Clear();
  weightRowCount_ = 0;
  weightsPerVertex_ = 0;
  weights_.clear();
  weights_.shrink_to_fit();
  invertedMeshes_.clear();
}
