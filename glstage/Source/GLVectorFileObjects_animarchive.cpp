// Archives of skeletons (frames, bones, colliders), morph targets and skinned mesh objects, and the
// registration of their classes. As with the mesh archives, each part is read apart from the
// object and taken in only when everything was read.
#include <cstring>

#include "glstage/Source/GLVectorFileObjects.h"

using vfo_detail::MoveItems;
using vfo_detail::ReadItemsApart;

// Deletes every item of the list, last to first, and leaves the list empty.
void vfo_detail::FreeItems(TPersistentObjectList& list) {
  // A freed item may take itself off the list: its slot is emptied first.
  for (int32_t i = list.Count() - 1; i >= 0; --i) {
    // Deleting one item may take others off the list, so the index is checked against the current
    // count.
    if (i >= list.Count()) continue;
    TObject* item = list.Items(i);
    list.SetItems(i, nullptr);
    delete item;
  }
  // The qualified call runs the plain list Clear on a list whose slots are all null by now.
  list.TPersistentObjectList::Clear();
}

namespace {

// Message thrown when an object list archive holds an entry of the wrong class.
const char* const kBrokenObjectList = "Broken ObjectList archive";

// Bytes still unread in the stream. It bounds counts taken from the archive before anything is
// allocated.
int64_t BytesLeft(TVirtualReader* reader) { return reader->Stream()->Size() - reader->Stream()->Position(); }

// Throws kBrokenObjectList when an object read into a list is not a T. The lists' AfterObjectRead
// hooks use it.
template <class T>
void RequireItemClass(TObject* object) {
  if (dynamic_cast<T*>(object) == nullptr) throw Exception(kBrokenObjectList);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------------------------------

void TSkeletonFrame::WriteToFiler(TVirtualWriter* writer) const {
  // The layout is: base object, version 1, name, positions, Euler rotations, quaternions, rotation
  // mode.
  TPersistentObject::WriteToFiler(writer);
  writer->WriteInteger(1);  // archive version
  writer->WriteString(name_);
  positions_->WriteToFiler(writer);
  eulerRotations_->WriteToFiler(writer);
  quaternions_->WriteToFiler(writer);
  writer->WriteInteger(rotationMode_);
}

// Everything is read into locals and assigned only at the end, so a throw at any point leaves the
// frame unchanged.
void TSkeletonFrame::ReadFromFiler(TVirtualReader* reader) {
  TPersistentObject::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version < 0 || version > 1) RaiseFilerException(version);
  std::string name = reader->ReadString();
  auto positions = std::make_unique<TAffineVectorList>();
  positions->ReadFromFiler(reader);
  auto rotations = std::make_unique<TAffineVectorList>();
  rotations->ReadFromFiler(reader);
  auto quaternions = std::make_unique<TQuaternionList>();
  TSkeletonFrameRotationMode mode = frmEuler;
  // Version 0 has no quaternions and no mode; they stay an empty list and frmEuler.
  if (version == 1) {
    quaternions->ReadFromFiler(reader);
    const int32_t value = reader->ReadInteger();
    // Only the two known modes are accepted.
    if (value != frmEuler && value != frmQuaternion)
      throw EFilerException(ClassName() + " : invalid rotation mode " + std::to_string(value));
    mode = static_cast<TSkeletonFrameRotationMode>(value);
  }
  name_ = std::move(name);
  positions_ = std::move(positions);
  eulerRotations_ = std::move(rotations);
  quaternions_ = std::move(quaternions);
  rotationMode_ = mode;
  // Cached local matrices were derived from the old data, so they are dropped.
  localMatrices_.reset();
}

// Rejects any entry that is not a skeleton frame.
void TSkeletonFrameList::AfterObjectRead(TObject* object) { RequireItemClass<TSkeletonFrame>(object); }

// Frames are read into a temporary list with the same owner. This list is cleared only once
// reading succeeds, and the moved frames are then re-owned by this list.
void TSkeletonFrameList::ReadFromFiler(TVirtualReader* reader) {
  TSkeletonFrameList fresh(owner_);
  ReadItemsApart(fresh, reader);
  Clear();
  MoveItems(fresh, *this);
  for (int32_t i = 0; i < Count(); ++i) Items(i)->SetOwner(this);
}

// ---------------------------------------------------------------------------------------------------
// Bones
// ---------------------------------------------------------------------------------------------------

void TSkeletonBoneList::AfterObjectRead(TObject* object) {
  // Checks the class, then attaches the bone to this list and to the list's skeleton.
  auto* bone = dynamic_cast<TSkeletonBone*>(object);
  if (bone == nullptr) throw Exception(kBrokenObjectList);
  bone->SetOwner(this);
  bone->SetSkeleton(skeleton_);
}

// The version is written after the items, and the readers expect it there.
void TSkeletonBoneList::WriteToFiler(TVirtualWriter* writer) const {
  TPersistentObjectList::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
}

void TSkeletonBoneList::ReadFromFiler(TVirtualReader* reader) {
  // A list of this class reads no bones itself: the bones read into it are owned by `fresh`
  // until all of them and the version are read.
  TSkeletonRootBoneList fresh(skeleton_);
  ReadItemsApart(fresh, reader);
  // The list version follows the items.
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  // Bones are owned by their list, so the old ones are deleted, not merely dropped.
  vfo_detail::FreeItems(*this);
  MoveItems(fresh, *this);
  // The moved bones were owned by fresh, so they are handed to this list.
  for (int32_t i = 0; i < Count(); ++i) Items(i)->SetOwner(this);
}

// The root list adds a version of its own after the plain bone list layout: items, 0, 0.
void TSkeletonRootBoneList::WriteToFiler(TVirtualWriter* writer) const {
  TSkeletonBoneList::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
}

// The qualified call reads items and the bone list version without recursing into this override.
// The root version is then read here.
void TSkeletonRootBoneList::ReadFromFiler(TVirtualReader* reader) {
  TSkeletonRootBoneList fresh(Skeleton());
  fresh.TSkeletonBoneList::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  vfo_detail::FreeItems(*this);
  MoveItems(fresh, *this);
  for (int32_t i = 0; i < Count(); ++i) Items(i)->SetOwner(this);
}

// A bone is itself a list of its child bones. The layout is: children with the list version, bone
// version 0, name, id, colour.
void TSkeletonBone::WriteToFiler(TVirtualWriter* writer) const {
  TSkeletonBoneList::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
  writer->WriteString(name_);
  writer->WriteInteger(boneId_);
  writer->WriteInteger(static_cast<int32_t>(color_));
}

void TSkeletonBone::ReadFromFiler(TVirtualReader* reader) {
  // Each level of bones is a level of recursion: a hostile archive must not exhaust the stack.
  static thread_local int depth = 0;
  // Reading a bone at depth 256 or more throws, so at most 256 levels are read.
  constexpr int kMaxDepth = 256;
  if (depth >= kMaxDepth) throw EFilerException(ClassName() + " : bones nested deeper than " + std::to_string(kMaxDepth));
  struct Level {
    Level() { ++depth; }
    ~Level() { --depth; }
  } level;
  // The children are read into a list of their own and taken only when the bone's fields follow.
  TSkeletonRootBoneList children(Skeleton());
  // The qualified call matches the plain TSkeletonBoneList layout that TSkeletonBone::WriteToFiler
  // writes, which has no root version.
  children.TSkeletonBoneList::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  std::string name = reader->ReadString();
  const int32_t boneId = reader->ReadInteger();
  const int32_t color = reader->ReadInteger();
  vfo_detail::FreeItems(*this);
  MoveItems(children, *this);
  for (int32_t i = 0; i < Count(); ++i) Items(i)->SetOwner(this);
  name_ = std::move(name);
  boneId_ = boneId;
  // The colour goes through int32_t in the archive and is cast back to its unsigned bits.
  color_ = static_cast<uint32_t>(color);
}

// ---------------------------------------------------------------------------------------------------
// Colliders
// ---------------------------------------------------------------------------------------------------

void TSkeletonCollider::WriteToFiler(TVirtualWriter* writer) const {
  TPersistentObject::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
  // A linked collider writes its bone's current id; an unlinked one keeps the id it was read with.
  writer->WriteInteger(bone_ != nullptr ? bone_->BoneId() : boneId_);
  // The matrix is written as raw bytes.
  writer->Write(&localMatrix_, sizeof(TMatrix));
}

void TSkeletonCollider::ReadFromFiler(TVirtualReader* reader) {
  TPersistentObject::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  const int32_t boneId = reader->ReadInteger();
  TMatrix matrix;
  // Guards that the raw read takes exactly the 64 bytes the writer wrote.
  static_assert(sizeof(TMatrix) == 64);
  reader->Read(&matrix, sizeof(TMatrix));
  boneId_ = boneId;
  // The old bone link is dropped, and the list's LinkBones finds the bone again from boneId_.
  bone_ = nullptr;
  localMatrix_ = matrix;
}

void TSkeletonColliderList::AfterObjectRead(TObject* object) { RequireItemClass<TSkeletonCollider>(object); }

void TSkeletonColliderList::ReadFromFiler(TVirtualReader* reader) {
  // The temporary list has no owner; the colliders are linked only after moving into this list.
  TSkeletonColliderList fresh(nullptr);
  ReadItemsApart(fresh, reader);
  Clear();
  MoveItems(fresh, *this);
  LinkBones();
}

// ---------------------------------------------------------------------------------------------------
// TSkeleton
// ---------------------------------------------------------------------------------------------------

void TSkeleton::WriteToFiler(TVirtualWriter* writer) const {
  TPersistentObject::WriteToFiler(writer);
  // The version tells whether a collider list follows: 1 when it does, 0 when it does not.
  const bool withColliders = colliders_->Count() > 0;
  writer->WriteInteger(withColliders ? 1 : 0);  // archive version
  rootBones_->WriteToFiler(writer);
  frames_->WriteToFiler(writer);
  if (withColliders) colliders_->WriteToFiler(writer);
}

void TSkeleton::ReadFromFiler(TVirtualReader* reader) {
  TPersistentObject::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version < 0 || version > 1) RaiseFilerException(version);
  // Bones, frames and colliders are read into new objects, and the skeleton's members are replaced
  // only after all reads succeed.
  auto bones = std::make_unique<TSkeletonRootBoneList>(this);
  bones->ReadFromFiler(reader);
  auto frames = std::make_unique<TSkeletonFrameList>(this);
  frames->ReadFromFiler(reader);
  // Linked to the bones once those are this skeleton's.
  auto colliders = std::make_unique<TSkeletonColliderList>(nullptr);
  if (version == 1) colliders->ReadFromFiler(reader);
  colliders_.reset();
  colliders_ = std::move(colliders);
  rootBones_ = std::move(bones);
  frames_ = std::move(frames);
  // The bone cache refers to the replaced bones, so it is flushed before the colliders link to the
  // new ones.
  FlushBoneCache();
  colliders_->SetOwner(this);
  colliders_->LinkBones();
}

// ---------------------------------------------------------------------------------------------------
// Morph targets and morphable mesh objects
// ---------------------------------------------------------------------------------------------------

void TMeshMorphTarget::WriteToFiler(TVirtualWriter* writer) const {
  // A morph target stores only the base mesh fields and its version.
  TBaseMeshObject::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
}

void TMeshMorphTarget::ReadFromFiler(TVirtualReader* reader) {
  // Base fields are read apart and swapped in only after the version check passes. The old values
  // leave with fields.
  TPersistentObject::ReadFromFiler(reader);
  TBaseFields fields = ReadBaseFields(reader);
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  SwapBaseFields(fields);
}

void TMeshMorphTargetList::AfterObjectRead(TObject* object) { RequireItemClass<TMeshMorphTarget>(object); }

// Targets are read into a temporary list and moved in only on success, then re-owned by this list.
void TMeshMorphTargetList::ReadFromFiler(TVirtualReader* reader) {
  TMeshMorphTargetList fresh(owner_);
  ReadItemsApart(fresh, reader);
  Clear();
  MoveItems(fresh, *this);
  for (int32_t i = 0; i < Count(); ++i) Items(i)->SetOwner(this);
}

// The layout is: mesh object, version 0, morph targets.
void TMorphableMeshObject::WriteToFiler(TVirtualWriter* writer) const {
  TMeshObject::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
  morphTargets_->WriteToFiler(writer);
}

// Targets wait in pendingTargets_ until CommitDescendantFields. TMeshObject::ReadFromFiler commits
// only once the face groups fit, and otherwise discards them.
void TMorphableMeshObject::ReadDescendantFields(TVirtualReader* reader) {
  pendingTargets_.reset();
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  auto targets = std::make_unique<TMeshMorphTargetList>(this);
  targets->ReadFromFiler(reader);
  pendingTargets_ = std::move(targets);
}

void TMorphableMeshObject::CommitDescendantFields() {
  // When nothing is pending, the current targets stay.
  if (pendingTargets_) morphTargets_ = std::move(pendingTargets_);
}

void TMorphableMeshObject::DiscardDescendantFields() { pendingTargets_.reset(); }

// ---------------------------------------------------------------------------------------------------
// Skinned mesh objects
// ---------------------------------------------------------------------------------------------------

void TSkeletonMeshObject::WriteToFiler(TVirtualWriter* writer) const {
  // The layout is: morph data, version 0, row count, weights per vertex, capacity, then rowCount *
  // perVertex raw weights.
  TMorphableMeshObject::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
  writer->WriteInteger(weightRowCount_);
  writer->WriteInteger(weightsPerVertex_);
  writer->WriteInteger(weightRowCapacity_);
  // For example, 100 rows of 4 weights at 8 bytes each gives 3200 bytes.
  const int64_t bytes = static_cast<int64_t>(weightRowCount_) * weightsPerVertex_ * sizeof(TVertexBoneWeight);
  if (bytes > 0) writer->Write(weights_.data(), bytes);
}

void TSkeletonMeshObject::ReadDescendantFields(TVirtualReader* reader) {
  // Any stale pending weights are dropped, and the base reads first to match the writer's order.
  pendingWeights_.reset();
  TMorphableMeshObject::ReadDescendantFields(reader);
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  auto fields = std::make_unique<TWeightFields>();
  fields->rowCount = reader->ReadInteger();
  fields->perVertex = reader->ReadInteger();
  fields->capacity = reader->ReadInteger();
  // All three values must be non-negative, and the row count must not exceed the capacity.
  if (fields->rowCount < 0 || fields->perVertex < 0 || fields->capacity < 0 || fields->rowCount > fields->capacity) {
    throw EFilerException(ClassName() + " : invalid weight rows " + std::to_string(fields->rowCount) + " of " +
                          std::to_string(fields->capacity) + ", " + std::to_string(fields->perVertex) +
                          " per vertex");
  }
  static_assert(sizeof(TVertexBoneWeight) == 8);
  // Two 31-bit factors fit 62 bits; the bytes are compared by entries so that nothing overflows.
  const int64_t entries = static_cast<int64_t>(fields->rowCount) * fields->perVertex;
  // Refuses before allocating. For example, 1000 rows of 4 weights need 32000 bytes, so fewer
  // bytes left means a throw.
  if (entries > BytesLeft(reader) / 8) throw EReadError("Stream read error");
  // Only the rows in use are allocated: the capacity is the writer's and may be anything.
  fields->rows.resize(static_cast<size_t>(entries));
  // The weights are read as raw bytes into the rows just sized.
  if (entries > 0) reader->Read(fields->rows.data(), entries * 8);
  pendingWeights_ = std::move(fields);
}

// Morph targets are committed first, then the weights.
void TSkeletonMeshObject::CommitDescendantFields() {
  TMorphableMeshObject::CommitDescendantFields();
  if (!pendingWeights_) return;
  weightRowCount_ = pendingWeights_->rowCount;
  weightsPerVertex_ = pendingWeights_->perVertex;
  weightRowCapacity_ = pendingWeights_->capacity;
  weights_ = std::move(pendingWeights_->rows);
  // The inverted meshes were built from the old weights.
  invertedMeshes_.clear();
  pendingWeights_.reset();
}

void TSkeletonMeshObject::DiscardDescendantFields() {
  TMorphableMeshObject::DiscardDescendantFields();
  pendingWeights_.reset();
}

// ---------------------------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------------------------

namespace {

// One table drives both registration and unregistration, so the two always cover the same classes.
const TPersistentClass* const kAnimationClasses[] = {
    &TGLActor::StaticClass(),          &TSkeleton::StaticClass(),            &TSkeletonFrame::StaticClass(),
    &TSkeletonBone::StaticClass(),     &TSkeletonMeshObject::StaticClass(),  &TSkeletonFrameList::StaticClass(),
    &TMeshMorphTarget::StaticClass(),  &TMorphableMeshObject::StaticClass(), &TGLAnimationControler::StaticClass(),
    &TSkeletonCollider::StaticClass(), &TSkeletonColliderList::StaticClass()};

}  // namespace

void RegisterAnimationClasses() {
  for (const TPersistentClass* c : kAnimationClasses) RegisterClass(*c);
}

void UnRegisterAnimationClasses() {
  for (const TPersistentClass* c : kAnimationClasses) UnRegisterClass(*c);
}
