// The actor: frames, animation modes and the progress tick, the controllers it blends, its pose
// before drawing.
#include <algorithm>
#include <cmath>
#include <string>

#include "glstage/Source/GLVectorFileObjects.h"
#include "glstage/Source/Platform/OpenGL1x.h"

namespace {

// Message handed to Assert wherever a switch in this file falls through or a precondition on the
// actor's frames does not hold.
const char* const kAssertion = "Assertion failed (GLVectorFileObjects)";

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TGLActor: frames and modes
// ---------------------------------------------------------------------------------------------------

TGLActor::TGLActor(TPersistent* owner) : TGLBaseMesh(owner) {
  // Adds sfDirectDraw to the flags the base mesh already set rather than replacing them.
  SetStyleFlags(StyleFlags() + TGLStyleFlags{sfDirectDraw});
  animations_ = std::make_unique<TActorAnimations>(this);
}

TGLActor::~TGLActor() {
  // pendingAnimation_ points at an item of animations_, so it is cleared before that collection is
  // freed; each animation's own destructor clears it too, but only if it still matches.
  pendingAnimation_ = nullptr;
  animations_.reset();
  // The controllers hear of this actor's end through their free notification.
}

int32_t TGLActor::FrameCount() const {
  // The frame count is measured against the current reference: morph targets or skeleton frames.
  // aarNone has no frames, so SetStartFrame and SetEndFrame refuse every value.
  switch (reference_) {
    case aarMorph:
      return MeshObjects()->MorphTargetCount();
    case aarSkeleton:
      return Skeleton()->Frames()->Count();
    case aarNone:
      return 0;
  }
  Assert(false, kAssertion);
  return 0;
}

// The early return compares the raw value, before clamping.
void TGLActor::SetCurrentFrame(int32_t value) {
  if (value == currentFrame_) return;
  const int32_t count = FrameCount();
  // Clamps to [0, count - 1]. With 10 frames, 12 becomes 9 and -4 becomes 0. With no frames, value
  // first becomes -1 and is then raised to 0.
  if (value > count - 1) value = count - 1;
  if (value < 0) value = 0;
  currentFrame_ = value;
  // Interpolation toward the following frame restarts at every new frame. DoProgress saves its own
  // leftover before advancing and restores it afterwards.
  currentFrameDelta_ = 0;
  switch (animationMode_) {
    case aamPlayOnce:
      // Play-once stops at the end frame unless a pending animation waits. DoProgress starts that
      // animation on a later tick, so the mode must stay active.
      if (currentFrame_ == endFrame_ && pendingAnimation_ == nullptr) animationMode_ = aamNone;
      break;
    case aamBounceForward:
      // Bouncing flips direction on reaching either end. This is why FollowingFrameIndex seldom
      // needs its bounce wrap-around branches.
      if (currentFrame_ == endFrame_) animationMode_ = aamBounceBackward;
      break;
    case aamBounceBackward:
      if (currentFrame_ == startFrame_) animationMode_ = aamBounceForward;
      break;
    default:
      break;
  }
  StructureChanged();
  if (OnFrameChanged) OnFrameChanged(this);
}

void TGLActor::SetStartFrame(int32_t value) {
  // Out-of-range and unchanged values are ignored silently. The end frame and current frame are
  // then pulled into the new range.
  if (value < 0 || value >= FrameCount() || value == startFrame_) return;
  startFrame_ = value;
  if (endFrame_ < startFrame_) endFrame_ = startFrame_;
  if (currentFrame_ < startFrame_) SetCurrentFrame(startFrame_);
}

void TGLActor::SetEndFrame(int32_t value) {
  // Leaves startFrame_ as it is. Only the current frame is pulled back into range.
  if (value < 0 || value >= FrameCount() || value == endFrame_) return;
  endFrame_ = value;
  if (currentFrame_ > endFrame_) SetCurrentFrame(endFrame_);
}

void TGLActor::SetOptions(TGLActorOptions value) {
  if (value == options_) return;
  options_ = value;
  StructureChanged();
}

// Picks the frame to show next, which is also the frame BuildList interpolates toward. A queued
// smooth animation wins, so the pose already blends toward its start frame.
int32_t TGLActor::FollowingFrameIndex() const {
  if (pendingAnimation_ != nullptr) return pendingAnimation_->StartFrame();
  switch (animationMode_) {
    case aamNone:
    case aamPlayOnce:
      // Holds at the end frame instead of wrapping.
      return currentFrame_ < endFrame_ ? currentFrame_ + 1 : endFrame_;
    case aamLoop:
    case aamBounceForward:
      if (currentFrame_ + 1 <= endFrame_) return currentFrame_ + 1;
      // Wraps to the start frame. For example, with start 2, end 5 and current 5 this gives min(5,
      // 5 + 2 - 5) = 2.
      return std::min(endFrame_, currentFrame_ + startFrame_ - endFrame_);
    case aamBounceBackward:
    case aamLoopBackward:
      if (currentFrame_ - 1 >= startFrame_) return currentFrame_ - 1;
      // Wraps backward to the end frame. For example, with start 2, end 5 and current 2 this gives
      // max(2, 5 + 2 - 2) = 5.
      return std::max(startFrame_, endFrame_ + currentFrame_ - startFrame_);
    case aamExternal:
      // In external mode someone else sets the frame, so the actor never moves on by itself.
      return currentFrame_;
  }
  Assert(false, kAssertion);
  return currentFrame_;
}

void TGLActor::AdvanceFrames(int32_t count) {
  // Each single step may fire the end event, the start event, or both. Both fire when the step
  // lands on a frame that is both the start and the end frame.
  for (int32_t i = 0; i < count; ++i) {
    SetCurrentFrame(FollowingFrameIndex());
    if (currentFrame_ == endFrame_ && OnEndFrameReached) OnEndFrameReached(this);
    if (currentFrame_ == startFrame_ && OnStartFrameReached) OnStartFrameReached(this);
  }
}

void TGLActor::DoProgress(const TProgressTimes& progressTime) {
  TGLBaseMesh::DoProgress(progressTime);
  // No progress is made when the actor is stopped, when the interval is zero or negative, when the
  // range is one frame, or when there are fewer than two frames.
  if (animationMode_ == aamNone || interval_ <= 0 || startFrame_ == endFrame_ || FrameCount() <= 1) return;
  // Adds the elapsed fraction of a frame. For example, a deltaTime of 0.05 with interval_ 100 adds
  // 0.05 * 1000 / 100 = 0.5.
  currentFrameDelta_ += static_cast<float>(progressTime.deltaTime * 1000 / interval_);
  // The test is strictly greater than one, so a delta of exactly 1.0 waits for the next tick.
  if (currentFrameDelta_ > 1) {
    // Frame changes reset the delta: what is left over is kept apart.
    const float delta = currentFrameDelta_;
    // The pending animation is started without smoothing before any frames are counted. The whole
    // frames below therefore advance from its start frame.
    if (pendingAnimation_ != nullptr) {
      TActorAnimation* pending = pendingAnimation_;
      pendingAnimation_ = nullptr;
      StartAnimation(pending, false);
    }
    // For example, a delta of 2.3 advances 2 frames and keeps 0.3 for interpolation.
    const float whole = std::trunc(delta);
    AdvanceFrames(static_cast<int32_t>(whole));
    currentFrameDelta_ = delta - whole;
    StructureChanged();
  } else if (frameInterpolation_ != afpNone) {
    StructureChanged();
  }
}

void TGLActor::StartAnimation(TActorAnimation* animation, bool smooth) {
  if (animation == nullptr) return;
  // Smooth start only queues the animation and restarts the delta. DoProgress switches to it once
  // a whole frame has elapsed.
  if (smooth) {
    pendingAnimation_ = animation;
    currentFrameDelta_ = 0;
    return;
  }
  // The reference is set first so that the frame setters clamp against the right frame count.
  reference_ = animation->Reference();
  // The start frame is set before the end frame because SetStartFrame may raise endFrame_.
  // SetEndFrame alone would never lower startFrame_.
  SetStartFrame(animation->StartFrame());
  SetEndFrame(animation->EndFrame());
  SetCurrentFrame(startFrame_);
}

// Indices are copied only when they fit this actor's own frame count; any others keep their old
// values. The fields are written directly, so no frame events fire.
void TGLActor::CopyAnimationStateFrom(const TGLActor* reference) {
  if (reference == nullptr) return;
  const int32_t count = FrameCount();
  if (reference->startFrame_ < count) startFrame_ = reference->startFrame_;
  if (reference->endFrame_ < count) endFrame_ = reference->endFrame_;
  if (reference->currentFrame_ < count) currentFrame_ = reference->currentFrame_;
  reference_ = reference->reference_;
  currentFrameDelta_ = reference->currentFrameDelta_;
  animationMode_ = reference->animationMode_;
  frameInterpolation_ = reference->frameInterpolation_;
  // The reference's pointer belongs to the other actor's collection, so the animation is looked up
  // by name in this actor's own collection. A missing name leaves nothing pending.
  pendingAnimation_ =
      reference->pendingAnimation_ != nullptr ? animations_->FindName(reference->pendingAnimation_->Name()) : nullptr;
  // The pose is copied only when both skeletons have frames.
  if (Skeleton()->Frames()->Count() > 0 && reference->Skeleton()->Frames()->Count() > 0)
    Skeleton()->CopyPose(reference->Skeleton());
}

void TGLActor::Assign(const TPersistent* source) {
  TGLBaseMesh::Assign(source);
  // Only actor sources bring animations and frame state. Any other source gets the base mesh
  // assignment alone.
  if (const auto* actor = dynamic_cast<const TGLActor*>(source)) {
    if (actor == this) return;
    // Cleared before animations_->Assign replaces the items it could point at.
    pendingAnimation_ = nullptr;
    animations_->Assign(actor->animations_.get());
    animationMode_ = actor->animationMode_;
    CopyAnimationStateFrom(actor);
  }
}

// ---------------------------------------------------------------------------------------------------
// Controllers
// ---------------------------------------------------------------------------------------------------

void TGLActor::AddController(TGLBaseAnimationControler* controller) {
  // The list is created on first use and dropped when it becomes empty, so a null list means no
  // controllers. A controller added twice is ignored.
  if (!controllers_) controllers_ = std::make_unique<std::vector<TGLBaseAnimationControler*>>();
  if (std::find(controllers_->begin(), controllers_->end(), controller) != controllers_->end()) return;
  controllers_->push_back(controller);
  // The actor then hears when the controller is freed, and Notification takes it off the list.
  FreeNotification(controller);
}

void TGLActor::RemoveController(TGLBaseAnimationControler* controller) {
  // The precondition is that some controller was added, since the list exists only while it holds
  // one.
  Assert(controllers_ != nullptr, kAssertion);
  auto found = std::find(controllers_->begin(), controllers_->end(), controller);
  if (found != controllers_->end()) {
    controllers_->erase(found);
    RemoveFreeNotification(controller);
  }
  // Drops the list once it is empty, keeping null as the sign of no controllers.
  if (controllers_->empty()) controllers_.reset();
}

void TGLActor::Notification(TComponent* component, TOperation operation) {
  // A controller being freed is only taken off the list; it needs no RemoveFreeNotification
  // because it is going away.
  if (operation == opRemove && controllers_ && component != nullptr) {
    auto found = std::find(controllers_->begin(), controllers_->end(), component);
    if (found != controllers_->end()) {
      controllers_->erase(found);
      if (controllers_->empty()) controllers_.reset();
    }
  }
  TGLBaseMesh::Notification(component, operation);
}

// ---------------------------------------------------------------------------------------------------
// Loading and drawing
// ---------------------------------------------------------------------------------------------------

void TGLActor::PrepareMesh() {
  // After loading, the range spans every frame. With no frames this gives endFrame_ -1, which
  // makes FollowingFrameIndex negative and BuildList skip morphing.
  startFrame_ = 0;
  endFrame_ = FrameCount() - 1;
  currentFrame_ = 0;
  if (OnFrameChanged) OnFrameChanged(this);
  TGLBaseMesh::PrepareMesh();
}

void TGLActor::PrepareBuildList(TRenderContextInfo& rci) { (void)rci; }

void TGLActor::LoadFromStream(const std::string& fileName, TStream* stream) {
  // Only a load with a file name drops the animations; a stream loaded with an empty name keeps
  // them. The pending pointer is cleared first because it points into the collection.
  if (!fileName.empty()) {
    pendingAnimation_ = nullptr;
    animations_->Clear();
  }
  TGLBaseMesh::LoadFromStream(fileName, stream);
}

void TGLActor::BuildList(TRenderContextInfo& rci) {
  // Computed once and used by both the morph branch and the skeleton branch.
  const int32_t following = FollowingFrameIndex();
  switch (reference_) {
    case aarMorph:
      // A negative index appears only in the empty-range case set up by PrepareMesh.
      if (following >= 0) {
        if (frameInterpolation_ == afpLinear)
          MeshObjects()->LerpTargets(currentFrame_, following, currentFrameDelta_);
        else
          MeshObjects()->MorphToTarget(currentFrame_);
      }
      break;
    case aarSkeleton: {
      TSkeleton* skeleton = Skeleton();
      // A skeleton without frames gets no pose, but the mesh is still drawn below.
      if (skeleton->Frames()->Count() == 0) break;
      const bool interpolate = frameInterpolation_ == afpLinear && following >= 0;
      // External mode bypasses both the controllers and interpolation, and shows exactly the
      // current frame.
      if (controllers_ && !controllers_->empty() && animationMode_ != aamExternal) {
        // Slot 0 holds the actor's own frame pair at weight 1. Each controller may fill one
        // further slot.
        std::vector<TBlendedLerpInfo> infos(controllers_->size() + 1);
        if (interpolate)
          infos[0] = {currentFrame_, following, currentFrameDelta_, 1, nullptr, nullptr, nullptr};
        else
          infos[0] = {currentFrame_, currentFrame_, 0, 1, nullptr, nullptr, nullptr};
        // Controllers that accept fill consecutive slots, and a refused slot is reused. With three
        // controllers where the second refuses, slots 1 and 2 are filled and used is 2.
        int32_t used = 0;
        for (TGLBaseAnimationControler* controller : *controllers_) {
          if (controller->Apply(infos[static_cast<size_t>(used) + 1])) ++used;
        }
        skeleton->BlendFrames(infos.data(), used);
      } else if (interpolate && animationMode_ != aamExternal) {
        skeleton->LerpFrames(currentFrame_, following, currentFrameDelta_);
      } else {
        // The current frame must index an existing skeleton frame.
        Assert(currentFrame_ >= 0 && currentFrame_ < skeleton->Frames()->Count(), kAssertion);
        skeleton->SetCurrentFrame(skeleton->Frames()->Items(currentFrame_));
      }
      // The mesh is skinned only after the bones have their pose for this draw.
      skeleton->SkinMeshObjects(options_.Contains(aoSkeletonNormalizeNormals));
      break;
    }
    case aarNone:
      break;
  }
  TGLBaseMesh::BuildList(rci);
  // The overlaid skeleton is drawn with depth testing off so it shows through the mesh. Popping
  // the enable bits restores the depth test.
  if (OverlaySkeleton()) {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    Skeleton()->RootBones()->BuildList(rci);
    glPopAttrib();
  }
}
