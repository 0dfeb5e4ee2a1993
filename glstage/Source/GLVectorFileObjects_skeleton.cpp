// Skeletons: key frames and their local matrices, bones and their global matrices, colliders, and
// the skeleton's current frame, blends and skinning of the owner mesh.
#include <cmath>

#include "glstage/Source/GLVectorFileObjects.h"
#include "glstage/Source/Platform/OpenGL1x.h"

namespace {

const char* const kAssertion = "Assertion failed (GLVectorFileObjects)";

// Matrices here keep their translation in row 3, as LocalMatrices writes it.
TAffineVector Translation(const TMatrix& m) { return {m[3][0], m[3][1], m[3][2]}; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TSkeletonFrame
// ---------------------------------------------------------------------------------------------------

TSkeletonFrame::TSkeletonFrame()
    : positions_(std::make_unique<TAffineVectorList>()),
      eulerRotations_(std::make_unique<TAffineVectorList>()),
      quaternions_(std::make_unique<TQuaternionList>()) {}

// Delegating first makes sure the three lists exist before the frame joins its owner; with a null
// owner the frame stands alone.
TSkeletonFrame::TSkeletonFrame(TSkeletonFrameList* owner) : TSkeletonFrame() {
  owner_ = owner;
  if (owner != nullptr) owner->Add(this);
}

TSkeletonFrame::~TSkeletonFrame() = default;

// Built on first call and cached in localMatrices_; later calls return the cache as is, and
// nothing here rebuilds it after positions or rotations change.
const std::vector<TMatrix>& TSkeletonFrame::LocalMatrices() {
  if (localMatrices_) return *localMatrices_;
  auto matrices = std::make_unique<std::vector<TMatrix>>();
  // The bone count comes from the positions: a bone without a rotation entry keeps the identity
  // rotation, and extra rotation entries are ignored.
  const int32_t count = positions_->Count();
  matrices->reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TMatrix m = IdentityHmgMatrix;
    if (rotationMode_ == frmQuaternion) {
      // In quaternion mode the Euler list is not read, and the reverse holds in Euler mode.
      if (i < quaternions_->Count()) m = QuaternionToMatrix(quaternions_->Items(i));
    } else if (i < eulerRotations_->Count()) {
      const TAffineVector& angles = eulerRotations_->Items(i);
      float s, c;
      // Rotations are applied X, then Y, then Z, each multiplied on the right. A zero angle would
      // only multiply by the identity, so it is skipped; angles (0, 0, 0) leave a pure
      // translation.
      if (angles.X != 0) {
        SinCos(angles.X, s, c);
        m = MatrixMultiply(m, CreateRotationMatrixX(s, c));
      }
      if (angles.Y != 0) {
        SinCos(angles.Y, s, c);
        m = MatrixMultiply(m, CreateRotationMatrixY(s, c));
      }
      if (angles.Z != 0) {
        SinCos(angles.Z, s, c);
        m = MatrixMultiply(m, CreateRotationMatrixZ(s, c));
      }
    }
    // The position overwrites row 3 after the rotation, and m[3][3] = 1 keeps the matrix
    // homogeneous.
    const TAffineVector& p = positions_->Items(i);
    m[3][0] = p.X;
    m[3][1] = p.Y;
    m[3][2] = p.Z;
    m[3][3] = 1;
    matrices->push_back(m);
  }
  localMatrices_ = std::move(matrices);
  return *localMatrices_;
}

TMatrix TSkeletonFrame::LocalMatrix(int32_t boneId) {
  const std::vector<TMatrix>& matrices = LocalMatrices();
  // Ids come from files: one the frame does not cover leaves the bone where its parent is.
  if (boneId < 0 || static_cast<size_t>(boneId) >= matrices.size()) return IdentityHmgMatrix;
  // For a frame with 3 positions, bone ids 0 to 2 get their matrix, while 5 or -1 get the
  // identity.
  return matrices[static_cast<size_t>(boneId)];
}

// ---------------------------------------------------------------------------------------------------
// TSkeletonFrameList
// ---------------------------------------------------------------------------------------------------

TSkeletonFrameList::~TSkeletonFrameList() { Clear(); }

// Frees every frame.
void TSkeletonFrameList::Clear() { vfo_detail::FreeItems(*this); }

// ---------------------------------------------------------------------------------------------------
// Bone lists and bones
// ---------------------------------------------------------------------------------------------------

TSkeletonBoneList::~TSkeletonBoneList() { vfo_detail::FreeItems(*this); }

TSkeletonBone* TSkeletonBoneList::Items(int32_t index) const {
  // The static_cast relies on every item being a TSkeletonBone, which holds because bones add
  // themselves to their owner list in their constructor.
  return static_cast<TSkeletonBone*>(TPersistentObjectList::Items(index));
}

void TSkeletonBoneList::Clear() { vfo_detail::FreeItems(*this); }

TSkeletonBone* TSkeletonBoneList::FindBoneById(int32_t id) {
  for (int32_t i = 0; i < Count(); ++i) {
    // Searches depth first, each child's subtree before the next child, and returns the first
    // match without using the skeleton's bone cache.
    if (TSkeletonBone* found = Items(i)->FindBoneById(id)) return found;
  }
  return nullptr;
}

TSkeletonBone* TSkeletonBoneList::FindBoneByName(const std::string& name) {
  for (int32_t i = 0; i < Count(); ++i) {
    if (TSkeletonBone* found = Items(i)->FindBoneByName(name)) return found;
  }
  return nullptr;
}

void TSkeletonBoneList::UpdateGlobalMatrices() {
  // Each bone updates itself before its children, so a child always reads its parent's matrix for
  // this frame.
  for (int32_t i = 0; i < Count(); ++i) Items(i)->UpdateGlobalMatrices();
}

void TSkeletonRootBoneList::BuildList(TRenderContextInfo& rci) {
  // Lighting and colour material are turned off so glColor sets the drawn colour directly, and the
  // pop restores those enables. The current colour is not part of GL_ENABLE_BIT, so it keeps the
  // last value set.
  glPushAttrib(GL_ENABLE_BIT);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
  glColor3f(1, 1, 1);
  for (int32_t i = 0; i < Count(); ++i) Items(i)->BuildList(rci);
  glPopAttrib();
}

// The owner is dereferenced, so it must not be null; the bone takes its owner's skeleton and joins
// its list.
TSkeletonBone::TSkeletonBone(TSkeletonBoneList* owner, int32_t boneId) : TSkeletonBoneList(owner->Skeleton()) {
  owner_ = owner;
  boneId_ = boneId;
  owner->Add(this);
}

TSkeletonBone::~TSkeletonBone() {
  // Leaving the owner list keeps the list from holding a freed bone.
  if (owner_ != nullptr) owner_->Remove(this);
}

TSkeletonBone* TSkeletonBone::FindBoneById(int32_t id) {
  // A bone matches before any of its descendants.
  if (boneId_ == id) return this;
  return TSkeletonBoneList::FindBoneById(id);
}

TSkeletonBone* TSkeletonBone::FindBoneByName(const std::string& name) {
  if (name_ == name) return this;
  return TSkeletonBoneList::FindBoneByName(name);
}

void TSkeletonBone::Clean() {
  // Resets the bone's own id and name before the list part is cleaned.
  boneId_ = 0;
  name_.clear();
  TSkeletonBoneList::Clean();
}

void TSkeletonBone::BuildList(TRenderContextInfo& rci) {
  const TAffineVector here = Translation(globalMatrix_);
  glPointSize(5);
  glBegin(GL_POINTS);
  // The colour is unpacked one byte per channel, red in the low byte and alpha in the top byte.
  // For example, 0xFF0000FF gives red 1, green 0, blue 0, alpha 1.
  glColor4f(static_cast<float>(color_ & 0xFF) / 255, static_cast<float>((color_ >> 8) & 0xFF) / 255,
            static_cast<float>((color_ >> 16) & 0xFF) / 255, static_cast<float>(color_ >> 24) / 255);
  glVertex3fv(&here.X);
  glEnd();
  glPointSize(1);
  // Root bones belong to the root list, which is not a bone, so they get no line; the line to the
  // parent is drawn in this bone's colour, which is still current.
  if (auto* parent = dynamic_cast<TSkeletonBone*>(owner_)) {
    const TAffineVector there = Translation(parent->GlobalMatrix());
    glBegin(GL_LINES);
    glVertex3fv(&there.X);
    glVertex3fv(&here.X);
    glEnd();
  }
  for (int32_t i = 0; i < Count(); ++i) Items(i)->BuildList(rci);
}

void TSkeletonBone::UpdateGlobalMatrices() {
  TSkeleton* skeleton = Skeleton();
  // When the skeleton marks bone matrices as external, this bone keeps the matrix it was given,
  // but its children are still visited.
  if (skeleton == nullptr || !skeleton->BoneMatricesExternal()) {
    // CurrentFrame creates a frame if there is none, so this never reads a missing frame.
    const TMatrix local = skeleton != nullptr ? skeleton->CurrentFrame()->LocalMatrix(boneId_) : IdentityHmgMatrix;
    const TMatrix& parent = owner_ != nullptr ? owner_->GlobalMatrix() : IdentityHmgMatrix;
    // The local matrix is applied first and then the parent's, so a child's offset is expressed in
    // its parent's space.
    globalMatrix_ = MatrixMultiply(local, parent);
  }
  TSkeletonBoneList::UpdateGlobalMatrices();
}

// ---------------------------------------------------------------------------------------------------
// Colliders
// ---------------------------------------------------------------------------------------------------

TSkeletonCollider::TSkeletonCollider(TSkeletonColliderList* owner) : owner_(owner) {
  // A collider made without an owner stays outside any list until LinkBones sets owner_.
  if (owner != nullptr) owner->Add(this);
}

TSkeletonCollider::~TSkeletonCollider() {
  if (owner_ != nullptr) owner_->Remove(this);
}

void TSkeletonCollider::SetBone(TSkeletonBone* value) {
  // boneId_ is kept in step with the pointer so LinkBones can find the bone again; null gives -1,
  // which LinkBones reads as no bone.
  bone_ = value;
  boneId_ = value != nullptr ? value->BoneId() : -1;
}

void TSkeletonCollider::UpdateColliderMatrix() {
  if (bone_ == nullptr) {
    // Without a bone, the local matrix is used as the global one.
    globalMatrix_ = localMatrix_;
    return;
  }
  TMatrix m = bone_->GlobalMatrix();
  TSkeleton* skeleton = owner_ != nullptr ? owner_->Owner() : nullptr;
  // When the skeleton belongs to a mesh, the mesh's absolute matrix is added after the bone's,
  // placing the collider in the mesh's parent space instead of the skeleton's.
  if (skeleton != nullptr && skeleton->Owner() != nullptr) m = MatrixMultiply(m, skeleton->Owner()->AbsoluteMatrix());
  globalMatrix_ = MatrixMultiply(localMatrix_, m);
}

TSkeletonColliderList::~TSkeletonColliderList() { Clear(); }

void TSkeletonColliderList::Clear() { vfo_detail::FreeItems(*this); }

void TSkeletonColliderList::LinkBones() {
  for (int32_t i = 0; i < Count(); ++i) {
    TSkeletonCollider* collider = Items(i);
    collider->owner_ = this;
    // The bone is looked up through the skeleton's id cache; an id of -1, a missing skeleton or an
    // unknown id leaves the pointer null.
    collider->bone_ = owner_ != nullptr && collider->boneId_ != -1 ? owner_->FindBoneById(collider->boneId_) : nullptr;
  }
}

void TSkeletonColliderList::UpdateColliderMatrices() {
  for (int32_t i = 0; i < Count(); ++i) {
    // Colliders without AutoUpdate keep their last global matrix.
    if (Items(i)->AutoUpdate()) Items(i)->UpdateColliderMatrix();
  }
}

// ---------------------------------------------------------------------------------------------------
// TSkeleton
// ---------------------------------------------------------------------------------------------------

TSkeleton::TSkeleton(TGLBaseMesh* owner)
    : owner_(owner),
      rootBones_(std::make_unique<TSkeletonRootBoneList>(this)),
      frames_(std::make_unique<TSkeletonFrameList>(this)),
      colliders_(std::make_unique<TSkeletonColliderList>(this)) {}

TSkeleton::~TSkeleton() {
  // Colliders refer to bones: they go first.
  colliders_.reset();
  // Frames and the current frame go afterwards through member destruction.
  rootBones_.reset();
}

TSkeletonFrame* TSkeleton::CurrentFrame() {
  // Built on first use: a clone of frame 0 if any frame exists, otherwise an empty frame. The
  // skeleton owns the result, and SetCurrentFrame, LerpFrames, BlendFrames and Clear free it.
  if (!currentFrame_) {
    if (frames_->Count() > 0) {
      std::unique_ptr<TPersistentObject> clone = frames_->Items(0)->CreateClone();
      currentFrame_.reset(static_cast<TSkeletonFrame*>(clone.release()));
    } else {
      currentFrame_ = std::make_unique<TSkeletonFrame>();
    }
  }
  return currentFrame_.get();
}

void TSkeleton::SetCurrentFrame(const TSkeletonFrame* frame) {
  // Passing the current frame itself returns early, because the reset would free it before it
  // could be cloned.
  if (frame == currentFrame_.get()) return;
  currentFrame_.reset();
  // Null just drops the current frame, so the next CurrentFrame call rebuilds it from frame 0.
  if (frame == nullptr) return;
  std::unique_ptr<TPersistentObject> clone = frame->CreateClone();
  currentFrame_.reset(static_cast<TSkeletonFrame*>(clone.release()));
}

TSkeletonBone* TSkeleton::FindBoneById(int32_t id) {
  // The cache is built once and serves until FlushBoneCache. Ids below 0 are never stored, so
  // looking one up returns null.
  if (!boneCacheBuilt_) {
    boneCache_.clear();
    // Depth-first, each bone stored under its id (a later bone of the same id wins).
    auto walk = [this](auto& self, TSkeletonBoneList* list) -> void {
      for (int32_t i = 0; i < list->Count(); ++i) {
        TSkeletonBone* bone = list->Items(i);
        if (bone->BoneId() >= 0) boneCache_.insert_or_assign(bone->BoneId(), bone);
        self(self, bone);
      }
    };
    walk(walk, rootBones_.get());
    boneCacheBuilt_ = true;
  }
  auto found = boneCache_.find(id);
  return found != boneCache_.end() ? found->second : nullptr;
}

void TSkeleton::FlushBoneCache() {
  boneCache_.clear();
  boneCacheBuilt_ = false;
}

void TSkeleton::LerpFrames(int32_t index1, int32_t index2, float lambda) {
  // Both indices must name existing frames.
  Assert(index1 >= 0 && index1 < frames_->Count() && index2 >= 0 && index2 < frames_->Count(), kAssertion);
  TSkeletonFrame* frame1 = frames_->Items(index1);
  TSkeletonFrame* frame2 = frames_->Items(index2);
  auto frame = std::make_unique<TSkeletonFrame>();
  // Frame1's rotation mode decides which rotation lists are read from both frames.
  frame->SetRotationMode(frame1->RotationMode());
  frame->Positions()->Lerp(frame1->Positions(), frame2->Positions(), lambda);
  if (frame1->RotationMode() == frmEuler)
    frame->EulerRotations()->AngleLerp(frame1->EulerRotations(), frame2->EulerRotations(), lambda);
  else
    frame->Quaternions()->Lerp(frame1->Quaternions(), frame2->Quaternions(), lambda);
  currentFrame_ = std::move(frame);
}

// highIndex is the last used entry of infos, so it is one less than the number of entries.
void TSkeleton::BlendFrames(const TBlendedLerpInfo* infos, int32_t highIndex) {
  Assert(highIndex >= 0, kAssertion);
  // With a single entry its weight and external lists are not used.
  if (highIndex == 0) {
    LerpFrames(infos[0].frameIndex1, infos[0].frameIndex2, infos[0].lerpFactor);
    return;
  }
  // Every frame index is checked before any frame is read, even in entries that supply external
  // data.
  for (int32_t i = 0; i <= highIndex; ++i) {
    Assert(infos[i].frameIndex1 >= 0 && infos[i].frameIndex1 < frames_->Count() && infos[i].frameIndex2 >= 0 &&
               infos[i].frameIndex2 < frames_->Count(),
           kAssertion);
  }
  const TBlendedLerpInfo& first = infos[0];
  TSkeletonFrame* first1 = frames_->Items(first.frameIndex1);
  TSkeletonFrame* first2 = frames_->Items(first.frameIndex2);
  auto frame = std::make_unique<TSkeletonFrame>();
  const TSkeletonFrameRotationMode mode = first1->RotationMode();
  frame->SetRotationMode(mode);

  frame->Positions()->Lerp(first1->Positions(), first2->Positions(), first.lerpFactor);
  // Only the first entry's positions are scaled by its weight. Later entries are combined with
  // factor 1 and their weights are not read. With highIndex 1 and a first weight of 0.5, the
  // result is half of the first lerp combined with the full second lerp.
  if (first.weight != 1) frame->Positions()->Scale(first.weight);
  for (int32_t i = 1; i <= highIndex; ++i) {
    const TBlendedLerpInfo& info = infos[i];
    // External positions take the place of that entry's lerp.
    if (info.externalPositions != nullptr) {
      frame->Positions()->Combine(info.externalPositions, 1);
    } else {
      TAffineVectorList blend;
      blend.Lerp(frames_->Items(info.frameIndex1)->Positions(), frames_->Items(info.frameIndex2)->Positions(),
                 info.lerpFactor);
      frame->Positions()->Combine(&blend, 1);
    }
  }

  // The first entry's rotations are not scaled by its weight, and its rotation mode applies to
  // every entry.
  if (mode == frmEuler) {
    frame->EulerRotations()->AngleLerp(first1->EulerRotations(), first2->EulerRotations(), first.lerpFactor);
    for (int32_t i = 1; i <= highIndex; ++i) {
      const TBlendedLerpInfo& info = infos[i];
      if (info.externalRotations != nullptr) {
        frame->EulerRotations()->AngleCombine(info.externalRotations, 1);
      } else {
        TAffineVectorList blend;
        blend.AngleLerp(frames_->Items(info.frameIndex1)->EulerRotations(),
                        frames_->Items(info.frameIndex2)->EulerRotations(), info.lerpFactor);
        frame->EulerRotations()->AngleCombine(&blend, 1);
      }
    }
  } else {
    frame->Quaternions()->Lerp(first1->Quaternions(), first2->Quaternions(), first.lerpFactor);
    for (int32_t i = 1; i <= highIndex; ++i) {
      const TBlendedLerpInfo& info = infos[i];
      if (info.externalQuaternions != nullptr) {
        frame->Quaternions()->Combine(info.externalQuaternions, 1);
      } else {
        TQuaternionList blend;
        blend.Lerp(frames_->Items(info.frameIndex1)->Quaternions(), frames_->Items(info.frameIndex2)->Quaternions(),
                   info.lerpFactor);
        frame->Quaternions()->Combine(&blend, 1);
      }
    }
  }
  // The blend replaces the current frame, which frees the previous one.
  currentFrame_ = std::move(frame);
}

void TSkeleton::SkinMeshObjects(bool normalize) {
  // Without an owner mesh or mesh objects, nothing is updated, not even the bone matrices.
  if (owner_ == nullptr || owner_->MeshObjects()->Count() == 0) return;
  // Bones first, then colliders, which read bone matrices, then the skinning, which uses both.
  rootBones_->UpdateGlobalMatrices();
  if (colliders_->Count() > 0) colliders_->UpdateColliderMatrices();
  TMeshObjectList* objects = owner_->MeshObjects();
  for (int32_t i = 0; i < objects->Count(); ++i) {
    auto* skinned = dynamic_cast<TSkeletonMeshObject*>(objects->Items(i));
    // Invisible mesh objects are skinned only when skinInvisibleParts_ is set.
    if (skinned != nullptr && (skinInvisibleParts_ || skinned->Visible())) skinned->ApplyCurrentPose(normalize);
  }
}

void TSkeleton::CopyPose(TSkeleton* reference) {
  if (reference == nullptr) return;
  // The reference's current frame is cloned, and the reference builds one from its frame 0 if it
  // had none.
  SetCurrentFrame(reference->CurrentFrame());
  SkinMeshObjects(true);
}

void TSkeleton::Clear() {
  // The cache is flushed first so no cached pointer outlives its bone; colliders go before bones,
  // as in the destructor.
  FlushBoneCache();
  colliders_->Clear();
  rootBones_->Clear();
  frames_->Clear();
  currentFrame_.reset();
}
