// Scene objects: creation and destruction, the tree, change handling, copying and persistence.
#include "glstage/Source/GLStage.h"

#include "platform/rtl/Streams.h"

// When set, this is called after every effective rename of a scene object.
std::function<void(TGLBaseSceneObject* object)> vGLBaseSceneObjectNameChanged;

namespace {

// Null when the owner is not a component, in which case the base class gets no owner.
TComponent* AsComponent(TPersistent* owner) { return dynamic_cast<TComponent*>(owner); }

std::unique_ptr<TGLCoordinates3> NewCoordinates(TPersistent* owner, const TVector& value, TCoordinatesKind kind) {
  return std::make_unique<TGLCoordinates3>(owner, value, kind);
}

}  // namespace

TGLBaseSceneObject::TGLBaseSceneObject(TPersistent* owner) : TGLCoordinatesUpdateAbleComponent(AsComponent(owner)) {
  // All three boxes start with every corner at the homogeneous origin.
  for (TCornerBox* box : {&ownBox_, &childrenBox_, &fullBox_})
    for (TVector& corner : box->Corners) corner = NullHmgPoint;
  position_ = NewCoordinates(this, NullHmgPoint, ckPoint);
  direction_ = NewCoordinates(this, ZHmgVector, ckVector);
  up_ = NewCoordinates(this, YHmgVector, ckVector);
  scale_ = NewCoordinates(this, XYZHmgVector, ckVector);
  rotation_ = NewCoordinates(this, NullHmgVector, ckVector);
}

// Teardown order: cameras below are freed first, then the helpers and display list. The object
// then leaves its parent, and only after that are the remaining children deleted and the
// coordinates released.
TGLBaseSceneObject::~TGLBaseSceneObject() {
  FreeCameraDescendants();
  absoluteMatrices_.reset();
  effects_.reset();
  behaviours_.reset();
  listHandle_.reset();
  if (parent_ != nullptr) parent_->Remove(this, false);
  DeleteChildren();
  children_.reset();
  position_.reset();
  direction_.reset();
  up_.reset();
  scale_.reset();
  rotation_.reset();
}

void TGLBaseSceneObject::FreeCameraDescendants() {
  // Walks backwards so that removals skip nothing. A camera's children are appended past i after
  // they were already cleaned, so they are not visited again.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    // Skips an index that the previous step left beyond the end of the list.
    if (i >= Count()) continue;
    TGLBaseSceneObject* child = Children(i);
    child->FreeCameraDescendants();
    if (dynamic_cast<TGLCamera*>(child) != nullptr) {
      // The camera's own children stay in the tree, one level up.
      Remove(child, true);
      delete child;
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Tree
// ---------------------------------------------------------------------------------------------------

TGLBaseSceneObject* TGLBaseSceneObject::Children(int32_t index) const {
  // An out-of-range index, or an object with no children list, gives null rather than failing.
  if (!children_ || index < 0 || index >= children_->Count()) return nullptr;
  return static_cast<TGLBaseSceneObject*>(children_->Items(index));
}

void TGLBaseSceneObject::AddChild(TGLBaseSceneObject* child) {
  // An object lives in one children list only: being freed twice would follow.
  if (child->parent_ != nullptr) child->parent_->Remove(child, false);
  // The child's lights are registered with this scene before SetScene hands the scene to it.
  if (scene_ != nullptr) scene_->AddLights(child);
  if (!children_) children_ = std::make_unique<TPersistentObjectList>();
  children_->Add(child);
  child->parent_ = this;
  child->SetScene(scene_);
  // Both ends get a transformation change, which also marks the child's absolute matrices stale.
  // The box flag then asks for this object's child boxes to be recomputed.
  TransformationChanged();
  child->TransformationChanged();
  child->DoOnAddedToParent();
  SetBoxFlags(boxFlags_ + TGLBoxFlags{bfChildBoxesStale});
}

TGLBaseSceneObject* TGLBaseSceneObject::AddNewChild(const TPersistentClass& aClass) {
  // The new object gets this object's owner. If it is not a scene object, the unique_ptr frees it
  // as the exception leaves; the tree takes ownership only after the cast succeeds.
  std::unique_ptr<TPersistent> created = aClass.Create(Owner());
  auto* child = dynamic_cast<TGLBaseSceneObject*>(created.get());
  if (child == nullptr) throw EInvalidCast("Invalid class typecast");
  created.release();
  AddChild(child);
  return child;
}

TGLBaseSceneObject* TGLBaseSceneObject::AddNewChildFirst(const TPersistentClass& aClass) {
  std::unique_ptr<TPersistent> created = aClass.Create(Owner());
  auto* child = dynamic_cast<TGLBaseSceneObject*>(created.get());
  if (child == nullptr) throw EInvalidCast("Invalid class typecast");
  created.release();
  Insert(0, child);
  return child;
}

// Unlike AddChild, handles are destroyed only when the scene differs, and this object itself gets
// no transformation change.
void TGLBaseSceneObject::Insert(int32_t index, TGLBaseSceneObject* child) {
  if (child->parent_ != nullptr) child->parent_->Remove(child, false);
  if (!children_) children_ = std::make_unique<TPersistentObjectList>();
  children_->Insert(index, child);
  child->parent_ = this;
  if (child->scene_ != scene_) {
    child->DestroyHandles();
    child->SetScene(scene_);
  }
  if (scene_ != nullptr) scene_->AddLights(child);
  child->TransformationChanged();
  child->DoOnAddedToParent();
  SetBoxFlags(boxFlags_ + TGLBoxFlags{bfChildBoxesStale});
}

void TGLBaseSceneObject::Remove(TGLBaseSceneObject* child, bool keepChildren) {
  // Ignored unless child is a direct child of this object.
  if (!children_ || child == nullptr || child->parent_ != this) return;
  if (scene_ != nullptr) scene_->RemoveLights(child);
  // A child that this object owns as a component is released from that role as well.
  if (child->Owner() == this) RemoveComponent(child);
  children_->Remove(child);
  child->parent_ = nullptr;
  SetBoxFlags(boxFlags_ + TGLBoxFlags{bfChildBoxesStale});
  // With keepChildren, the grandchildren other than sub-components move to this object inside one
  // update bracket, so the scene is told once. Sub-components stay with the removed child.
  if (keepChildren) {
    BeginUpdate();
    for (int32_t i = child->Count() - 1; i >= 0; --i) {
      TGLBaseSceneObject* grandChild = child->Children(i);
      if (!grandChild->ComponentStyle().Contains(csSubComponent)) grandChild->MoveTo(this);
    }
    EndUpdate();
  } else {
    NotifyChange(this);
  }
}

void TGLBaseSceneObject::MoveTo(TGLBaseSceneObject* newParent) {
  // Moving to null detaches the object and takes it out of its scene, which frees its handles.
  if (newParent == parent_) return;
  if (parent_ != nullptr) parent_->Remove(this, false);
  if (newParent != nullptr)
    newParent->AddChild(this);
  else
    SetScene(nullptr);
}

// Each remaining child is popped and unlinked from this parent, so its destructor skips Remove,
// then deleted together with its own subtree.
void TGLBaseSceneObject::DeleteChildren() {
  FreeCameraDescendants();
  if (scene_ != nullptr) scene_->RemoveLights(this);
  if (children_) {
    while (children_->Count() > 0) {
      auto* child = static_cast<TGLBaseSceneObject*>(children_->Pop());
      child->parent_ = nullptr;
      delete child;
    }
  }
  SetBoxFlags(boxFlags_ + TGLBoxFlags{bfChildBoxesStale});
}

int32_t TGLBaseSceneObject::Index() const {
  // Gives -1 for an object with no parent.
  if (parent_ == nullptr || !parent_->children_) return -1;
  return parent_->children_->IndexOf(this);
}

void TGLBaseSceneObject::SetIndex(int32_t index) {
  if (parent_ == nullptr) return;
  TGLBaseSceneObject* parent = parent_;
  // The index is clamped into the current range. With three children, SetIndex(5) becomes 2, which
  // re-inserts at the end after the remove.
  index = std::clamp(index, 0, std::max(parent->Count() - 1, 0));
  if (index == Index()) return;
  // The scene's update bracket folds the remove and insert into one notification.
  if (scene_ != nullptr) scene_->BeginUpdate();
  parent->Remove(this, false);
  parent->Insert(index, this);
  if (scene_ != nullptr) scene_->EndUpdate();
}

void TGLBaseSceneObject::SetScene(TGLStage* scene) {
  if (scene == scene_) return;
  // Display lists belong to the old scene's contexts.
  if (scene_ != nullptr) DestroyHandles();
  scene_ = scene;
  // The whole subtree follows the new scene.
  for (int32_t i = 0; i < Count(); ++i) Children(i)->SetScene(scene);
}

void TGLBaseSceneObject::EnumerateChildren(const std::function<void(TComponent*)>& proc) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TGLBaseSceneObject* child = Children(i);
    if (!child->ComponentStyle().Contains(csSubComponent)) proc(child);
  }
}

TComponent* TGLBaseSceneObject::GetParentObject() const {
  // Children of the scene's root object report the stage itself as their parent, which hides the
  // root.
  if (parent_ != nullptr && scene_ != nullptr && parent_ == scene_->Objects()) return scene_;
  return parent_;
}

// The reverse of GetParentObject: a stage given as parent means its root object.
void TGLBaseSceneObject::SetParentFromLoader(TComponent* component) {
  if (component == parent_) return;
  if (auto* scene = dynamic_cast<TGLStage*>(component))
    MoveTo(scene->Objects());
  else
    MoveTo(dynamic_cast<TGLBaseSceneObject*>(component));
}

// ---------------------------------------------------------------------------------------------------
// Changes
// ---------------------------------------------------------------------------------------------------

void TGLBaseSceneObject::NotifyChange(TObject* sender) {
  (void)sender;
  // Changes reach the scene only outside an update bracket and outside loading. EndUpdate sends
  // the one deferred notification.
  if (scene_ != nullptr && !IsUpdating()) scene_->NotifyChange(this);
}

bool TGLBaseSceneObject::IsUpdating() const { return updateCount_ > 0 || ComponentState().Contains(csLoading); }

void TGLBaseSceneObject::EndUpdate() {
  // Every EndUpdate must follow a BeginUpdate, and the last one to close sends the notification.
  Assert(updateCount_ > 0, "Unbalanced Begin/EndUpdate");
  if (--updateCount_ == 0) NotifyChange(this);
}

void TGLBaseSceneObject::InvalidateAbsoluteMatrices() {
  // Marks both cached matrices of this object stale and walks down the tree. A child already
  // carrying both flags is skipped along with its subtree.
  changes_ += TGLObjectChanges{cfAbsoluteMatrix, cfInverseMatrix};
  for (int32_t i = 0; i < Count(); ++i) {
    TGLBaseSceneObject* child = Children(i);
    // Already marked: so is everything below it.
    if (child->changes_.Contains(cfAbsoluteMatrix) && child->changes_.Contains(cfInverseMatrix)) continue;
    child->InvalidateAbsoluteMatrices();
  }
}

void TGLBaseSceneObject::TransformationChanged() {
  // While cfTransformation is set, further calls stop here, so a burst of changes notifies only
  // until the flag is removed.
  if (changes_.Contains(cfTransformation)) return;
  changes_.Include(cfTransformation);
  InvalidateAbsoluteMatrices();
  // During loading the matrices are still marked stale, but no notification is sent.
  if (!ComponentState().Contains(csLoading)) NotifyChange(this);
}

void TGLBaseSceneObject::StructureChanged() {
  // A directly drawn object compiles no list, so nothing else would drop its box.
  SetBoxFlags(boxFlags_ + TGLBoxFlags{bfOwnBoxStale});
  // The first structure change notifies. While cfStructure stays set, later changes notify again
  // only for directly drawn objects.
  if (!changes_.Contains(cfStructure)) {
    changes_.Include(cfStructure);
    NotifyChange(this);
  } else if (styleFlags_.Contains(sfDirectDraw)) {
    NotifyChange(this);
  }
}

void TGLBaseSceneObject::ClearStructureChanged() {
  // Clearing the flag also marks this object's own box stale.
  changes_.Exclude(cfStructure);
  SetBoxFlags(boxFlags_ + TGLBoxFlags{bfOwnBoxStale});
}

void TGLBaseSceneObject::SetVisible(bool value) {
  if (visible_ == value) return;
  visible_ = value;
  NotifyChange(this);
}

void TGLBaseSceneObject::SetShowAxes(bool value) {
  if (showAxes_ == value) return;
  showAxes_ = value;
  NotifyChange(this);
}

void TGLBaseSceneObject::SetObjectsSorting(TGLObjectsSorting value) {
  if (objectsSorting_ == value) return;
  objectsSorting_ = value;
  NotifyChange(this);
}

void TGLBaseSceneObject::SetVisibilityCulling(TGLVisibilityCulling value) {
  if (visibilityCulling_ == value) return;
  visibilityCulling_ = value;
  NotifyChange(this);
}

void TGLBaseSceneObject::SetName(const std::string& name) {
  // An unchanged name neither renames the object nor fires the hook.
  if (name == Name()) return;
  TGLCoordinatesUpdateAbleComponent::SetName(name);
  if (vGLBaseSceneObjectNameChanged) vGLBaseSceneObjectNameChanged(this);
}

void TGLBaseSceneObject::DoProgress(const TProgressTimes& progressTime) {
  // Children progress first, from last to first, then behaviours, then effects, and finally this
  // object's OnProgress handler.
  for (int32_t i = Count() - 1; i >= 0; --i) Children(i)->DoProgress(progressTime);
  if (behaviours_) behaviours_->DoProgress(progressTime);
  if (effects_) effects_->DoProgress(progressTime);
  if (OnProgress) OnProgress(this, progressTime.deltaTime, progressTime.newTime);
}

void TGLBaseSceneObject::DoOnAddedToParent() {
  if (OnAddedToParent) OnAddedToParent(this);
}

TGLBehaviours* TGLBaseSceneObject::Behaviours() {
  // Created on first access. WriteBehaviours and WriteEffects skip them while they are absent.
  if (!behaviours_) behaviours_ = std::make_unique<TGLBehaviours>(this);
  return behaviours_.get();
}

TGLObjectEffects* TGLBaseSceneObject::Effects() {
  if (!effects_) effects_ = std::make_unique<TGLObjectEffects>(this);
  return effects_.get();
}

// ---------------------------------------------------------------------------------------------------
// Copying and persistence
// ---------------------------------------------------------------------------------------------------

void TGLBaseSceneObject::Assign(const TPersistent* source) {
  // A scene-object source copies the view flags, local matrix and rotation, and replaces every
  // child with a deep copy made through its own class. It also takes over the handlers,
  // behaviours, effects and tags. Other sources go to the base class.
  const auto* src = dynamic_cast<const TGLBaseSceneObject*>(source);
  if (src == nullptr) {
    TGLCoordinatesUpdateAbleComponent::Assign(source);
    return;
  }
  auto* from = const_cast<TGLBaseSceneObject*>(src);
  // Display lists are dropped before anything is copied.
  DestroyHandles();
  SetVisible(from->visible_);
  SetMatrix(from->LocalMatrix());
  SetShowAxes(from->showAxes_);
  SetObjectsSorting(from->objectsSorting_);
  SetVisibilityCulling(from->visibilityCulling_);
  rotation_->SetDirectVector(from->rotation_->AsVector());
  // Existing children are deleted rather than matched against the source's children.
  DeleteChildren();
  if (scene_ != nullptr) scene_->BeginUpdate();
  // The scene's update bracket is closed on the exception path too, so its count stays balanced.
  try {
    for (int32_t i = 0; i < from->Count(); ++i) {
      TGLBaseSceneObject* sourceChild = from->Children(i);
      // Each copy is created with the source child's class and then assigned, which recurses into
      // that child's subtree.
      AddNewChild(sourceChild->ClassType())->Assign(sourceChild);
    }
  } catch (...) {
    if (scene_ != nullptr) scene_->EndUpdate();
    throw;
  }
  if (scene_ != nullptr) scene_->EndUpdate();
  OnProgress = from->OnProgress;
  // A source with no behaviours or effects leaves none here either.
  if (from->behaviours_)
    Behaviours()->Assign(from->behaviours_.get());
  else
    behaviours_.reset();
  if (from->effects_)
    Effects()->Assign(from->effects_.get());
  else
    effects_.reset();
  tag_ = from->tag_;
  tagFloat_ = from->tagFloat_;
}

void TGLBaseSceneObject::EndLoading() {
  Loaded();
  // After loading, the position's W is forced to 1, so it is a point whatever was read.
  position_->SetDirectVector(VectorMake(position_->AsAffineVector(), 1));
  if (behaviours_) behaviours_->Loaded();
  if (effects_) effects_->Loaded();
}

namespace {

void WriteCollection(const TXCollection& collection, TStream* stream) {
  TBinaryWriter writer(stream);
  collection.WriteToFiler(&writer);
}

// Reads into a fresh list first, so a bad archive leaves the object's list as it was.
template <class List>
void ReadCollection(TGLBaseSceneObject* owner, List* target, TStream* stream) {
  List read(owner);
  TBinaryReader reader(stream);
  read.ReadFromFiler(&reader);
  target->Assign(&read);
}

}  // namespace

void TGLBaseSceneObject::WriteBehaviours(TStream* stream) const {
  // With no behaviours, nothing is written.
  if (behaviours_) WriteCollection(*behaviours_, stream);
}

// Reading creates the behaviours list first if needed; ReadEffects does the same for effects.
void TGLBaseSceneObject::ReadBehaviours(TStream* stream) { ReadCollection(this, Behaviours(), stream); }

void TGLBaseSceneObject::WriteEffects(TStream* stream) const {
  if (effects_) WriteCollection(*effects_, stream);
}

void TGLBaseSceneObject::ReadEffects(TStream* stream) { ReadCollection(this, Effects(), stream); }

// ---------------------------------------------------------------------------------------------------
// Subclasses
// ---------------------------------------------------------------------------------------------------

TGLStageRootObject::TGLStageRootObject(TPersistent* owner) : TGLBaseSceneObject(owner) {
  SetStyleFlags(StyleFlags() + TGLStyleFlags{sfDirectDraw});
  // The scene is set only when the owner is a TGLStage; otherwise null is passed.
  SetParentScene(dynamic_cast<TGLStage*>(owner));
}

TGLCustomSceneObject::TGLCustomSceneObject(TPersistent* owner)
    : TGLBaseSceneObject(owner), material_(std::make_unique<TGLMaterial>(this)) {}

// The material goes before the base part, so it never outlives the object it reports to.
TGLCustomSceneObject::~TGLCustomSceneObject() = default;

// Copies the material and hint before the base class copies the rest.
void TGLCustomSceneObject::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLCustomSceneObject*>(source)) {
    material_->Assign(src->material_.get());
    hint_ = src->hint_;
  }
  TGLBaseSceneObject::Assign(source);
}

// The material finishes loading after the object itself.
void TGLCustomSceneObject::EndLoading() {
  TGLBaseSceneObject::EndLoading();
  material_->Loaded();
}

// Freeing this object's handle also frees the material's handles.
void TGLCustomSceneObject::DestroyHandle() {
  TGLBaseSceneObject::DestroyHandle();
  material_->DestroyHandles();
}

// Copies the given material into this object's own material and notifies even when nothing
// differed.
void TGLStageObject::SetMaterial(const TGLMaterial* value) {
  Material()->Assign(value);
  NotifyChange(this);
}

void TGLCameraInvariantObject::SetCamInvarianceMode(TGLCameraInvarianceMode value) {
  if (camInvarianceMode_ == value) return;
  camInvarianceMode_ = value;
  NotifyChange(this);
}

// Goes through the setter, so a different mode sends a notification.
void TGLCameraInvariantObject::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLCameraInvariantObject*>(source))
    SetCamInvarianceMode(src->camInvarianceMode_);
  TGLImmaterialSceneObject::Assign(source);
}
