// Named animations of an actor and the controllers that blend extra skeleton frames into its pose.
#include <cmath>
#include <string>

#include "glstage/Source/GLVectorFileObjects.h"
#include "platform/rtl/FileNames.h"

namespace {

// Message handed to Assert for a missing actor or an unexpected reference.
const char* const kAssertion = "Assertion failed (GLVectorFileObjects)";

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Animations
// ---------------------------------------------------------------------------------------------------

TActorAnimation::TActorAnimation(TCollection* collection) : TCollectionItem(collection) {}

// If this animation is still the actor's pending one, the actor forgets it so it holds no pointer
// to a freed animation.
TActorAnimation::~TActorAnimation() {
  TGLActor* actor = Actor();
  if (actor != nullptr && actor->pendingAnimation_ == this) actor->pendingAnimation_ = nullptr;
}

// The actor is reached through the collection's owner. It is null when the item is not in a
// TActorAnimations.
TGLActor* TActorAnimation::Actor() const {
  auto* animations = dynamic_cast<TActorAnimations*>(Collection());
  return animations != nullptr ? animations->Owner() : nullptr;
}

// Needs an actor. aarNone asserts and returns 0, but the setters never call it for aarNone.
int32_t TActorAnimation::FrameCount() const {
  TGLActor* actor = Actor();
  Assert(actor != nullptr, kAssertion);
  switch (reference_) {
    case aarMorph:
      return actor->MeshObjects()->MorphTargetCount();
    case aarSkeleton:
      return actor->Skeleton()->Frames()->Count();
    case aarNone:
      break;
  }
  Assert(false, kAssertion);
  return 0;
}

// An animation without frames to refer to (aarNone, or no actor) keeps the values as given.
void TActorAnimation::SetStartFrame(int32_t value) {
  // Clamps to the frames available. With 10 frames, 15 becomes 9 and -3 becomes 0. The end frame
  // is then raised to the start frame if needed.
  if (reference_ != aarNone && Actor() != nullptr) {
    const int32_t count = FrameCount();
    if (value < 0)
      value = 0;
    else if (value >= count)
      value = count - 1;
  }
  startFrame_ = value;
  if (endFrame_ < startFrame_) endFrame_ = startFrame_;
}

void TActorAnimation::SetEndFrame(int32_t value) {
  if (reference_ != aarNone && Actor() != nullptr) {
    const int32_t count = FrameCount();
    if (value < 0)
      value = 0;
    else if (value >= count)
      value = count - 1;
  }
  endFrame_ = value;
  // Lowering the end below the start pulls the start down with it.
  if (startFrame_ > endFrame_) startFrame_ = endFrame_;
}

// The frames are clamped again against the new reference's frame count.
void TActorAnimation::SetReference(TActorAnimationReference value) {
  if (value == reference_) return;
  reference_ = value;
  SetStartFrame(startFrame_);
  SetEndFrame(endFrame_);
}

// For example, item 2 named walk over frames 0 to 10 shows as "2 - walk [0 - 10]".
std::string TActorAnimation::DisplayName() const {
  return std::to_string(Index()) + " - " + name_ + " [" + std::to_string(startFrame_) + " - " +
         std::to_string(endFrame_) + "]";
}

// The fields are copied as they are, without clamping to this actor's frames.
void TActorAnimation::Assign(const TPersistent* source) {
  if (const auto* animation = dynamic_cast<const TActorAnimation*>(source)) {
    name_ = animation->name_;
    startFrame_ = animation->startFrame_;
    endFrame_ = animation->endFrame_;
    reference_ = animation->reference_;
  } else {
    TCollectionItem::Assign(source);
  }
}

TActorAnimations::TActorAnimations(TGLActor* owner)
    : TOwnedCollection(owner, &CollectionItemClassOf<TActorAnimation>), owner_(owner) {}

// Compares with SameText; the first match wins and null means no match.
TActorAnimation* TActorAnimations::FindName(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (SameText(Items(i)->Name(), name)) return Items(i);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Controllers
// ---------------------------------------------------------------------------------------------------

TGLBaseAnimationControler::TGLBaseAnimationControler(TPersistent* owner)
    : TComponent(dynamic_cast<TComponent*>(owner)) {}

// Detaching on destruction takes the controller off the actor's list.
TGLBaseAnimationControler::~TGLBaseAnimationControler() { SetActor(nullptr); }

void TGLBaseAnimationControler::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  // The actor is told only when the controller is attached to one.
  if (actor_ != nullptr) ControllerChanged();
}

void TGLBaseAnimationControler::SetActor(TGLActor* value) {
  if (value == actor_) return;
  // The old actor is left first; its RemoveController also drops the free notification.
  if (actor_ != nullptr) actor_->RemoveController(this);
  actor_ = value;
  if (actor_ != nullptr) {
    actor_->AddController(this);
    ControllerChanged();
  }
}

void TGLBaseAnimationControler::ControllerChanged() {
  if (actor_ != nullptr) actor_->NotifyChange(this);
}

// The base controller contributes no frames, so BuildList reuses the slot for the next controller.
bool TGLBaseAnimationControler::Apply(TBlendedLerpInfo& info) {
  (void)info;
  return false;
}

void TGLBaseAnimationControler::Notification(TComponent* component, TOperation operation) {
  // The actor is going: its list of controllers goes with it.
  if (operation == opRemove && component != nullptr && component == actor_) actor_ = nullptr;
  TComponent::Notification(component, operation);
}

void TGLAnimationControler::SetAnimationName(const std::string& value) {
  if (value == animationName_) return;
  animationName_ = value;
  ControllerChanged();
}

void TGLAnimationControler::SetRatio(float value) {
  // Clamps to [0, 1], so 1.5 becomes 1 and -0.2 becomes 0.
  value = value < 0 ? 0 : (value > 1 ? 1 : value);
  if (value == ratio_) return;
  ratio_ = value;
  ControllerChanged();
}

void TGLAnimationControler::ControllerChanged() {
  // While no animation is named, changes are not passed to the actor.
  if (!animationName_.empty()) TGLBaseAnimationControler::ControllerChanged();
}

bool TGLAnimationControler::Apply(TBlendedLerpInfo& info) {
  // A disabled or detached controller, or one whose animation name is not found, fills no slot.
  if (!Enabled() || Actor() == nullptr) return false;
  const TActorAnimation* animation = Actor()->Animations()->FindName(animationName_);
  if (animation == nullptr) return false;
  // The exact ends select a single frame with no interpolation.
  if (ratio_ == 0) {
    info.frameIndex1 = info.frameIndex2 = animation->StartFrame();
    info.lerpFactor = 0;
  } else if (ratio_ == 1) {
    info.frameIndex1 = info.frameIndex2 = animation->EndFrame();
    info.lerpFactor = 0;
  } else {
    // For example, start 10, end 20 and ratio 0.35 give f 13.5, so frames 13 and 14 are blended
    // with factor 0.5.
    const float f = static_cast<float>(animation->StartFrame()) +
                    static_cast<float>(animation->EndFrame() - animation->StartFrame()) * ratio_;
    info.frameIndex1 = static_cast<int32_t>(std::trunc(f));
    info.frameIndex2 = info.frameIndex1 + 1;
    info.lerpFactor = f - std::trunc(f);
  }
  // A filled slot blends at full weight from the actor's own frames, with no external data.
  info.weight = 1;
  info.externalPositions = nullptr;
  info.externalRotations = nullptr;
  info.externalQuaternions = nullptr;
  return true;
}
