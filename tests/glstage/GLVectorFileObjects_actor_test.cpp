// Actors without OpenGL: the following frame in every mode, bouncing and playing once, frames
// stepped by the progress tick, pending animations, named animations and controllers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnimationTestSupport.h"
#include "platform/rtl/Streams.h"

namespace {

using namespace animtest;

// Tests actor animation without OpenGL. ActorTest builds an actor whose single morphable mesh
// object has a chosen number of frames, sets frame ranges and modes through Range, and adds named
// animations. Each test then steps frames with AdvanceFrames or DoProgress and reads the current
// frame, the fractional delta, the mode and the events. Further tests cover frame clamping,
// animations started smoothly at the next whole frame, controllers that map a ratio onto frames,
// Assign, loading by file name and the class registry.
class ActorTest : public ::testing::Test {
 protected:
  // An actor whose one morphable mesh object has `frames` targets.
  void Frames(int frames) {
    // PrepareMesh runs after the targets are added, so FrameCount sees them.
    AddMorphable(actor_, frames);
    actor_.PrepareMesh();
  }
  void Range(int32_t start, int32_t end, int32_t current, TActorAnimationMode mode) {
    // The mode goes to aamNone before the frames are set and to the new mode only after. The
    // asserts check that no setter moved another value, since start and end pull each other and
    // the current frame along.
    actor_.SetAnimationMode(aamNone);
    actor_.SetStartFrame(start);
    actor_.SetEndFrame(end);
    actor_.SetCurrentFrame(current);
    actor_.SetAnimationMode(mode);
    ASSERT_EQ(actor_.StartFrame(), start);
    ASSERT_EQ(actor_.EndFrame(), end);
    ASSERT_EQ(actor_.CurrentFrame(), current);
  }
  TActorAnimation* Animation(const std::string& name, int32_t start, int32_t end) {
    TActorAnimation* animation = actor_.Animations()->Add();
    animation->SetName(name);
    // The end is set before the start because each setter can drag the other, as NamedAnimations
    // shows.
    animation->SetEndFrame(end);
    animation->SetStartFrame(start);
    return animation;
  }

  TGLActor actor_{nullptr};
};

TEST_F(ActorTest, FollowingFrameInEveryMode) {
  Frames(8);
  EXPECT_EQ(actor_.FrameCount(), 8);
  struct Case {
    TActorAnimationMode mode;
    int32_t current, following;
  };
  // Over the range 2 .. 5: the loops wrap at either end (5 to 2, 2 to 5), aamNone holds at the end
  // and otherwise steps on, and aamExternal stays where it is.
  const Case cases[] = {
      {aamLoop, 5, 2},          {aamLoop, 3, 4},          {aamLoopBackward, 2, 5}, {aamLoopBackward, 4, 3},
      {aamNone, 5, 5},          {aamNone, 3, 4},          {aamPlayOnce, 3, 4},     {aamBounceForward, 4, 5},
      {aamBounceBackward, 3, 2}, {aamBounceBackward, 2, 5}, {aamExternal, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " at " << c.current);
    Range(2, 5, c.current, c.mode);
    EXPECT_EQ(actor_.FollowingFrameIndex(), c.following);
  }
}

TEST_F(ActorTest, BouncingTurnsAtBothEndsAndPlayOnceStops) {
  Frames(8);
  // Over the range 1 .. 3, forward: the mode turns backward on reaching 3 and forward again on
  // reaching 1, and each turn raises its event once.
  Range(1, 3, 1, aamBounceForward);
  std::vector<std::pair<int32_t, TActorAnimationMode>> seen;
  int ends = 0, starts = 0;
  actor_.OnEndFrameReached = [&](TObject*) { ++ends; };
  actor_.OnStartFrameReached = [&](TObject*) { ++starts; };
  for (int i = 0; i < 5; ++i) {
    actor_.AdvanceFrames(1);
    seen.emplace_back(actor_.CurrentFrame(), actor_.AnimationMode());
  }
  const std::vector<std::pair<int32_t, TActorAnimationMode>> expected = {
      {2, aamBounceForward}, {3, aamBounceBackward}, {2, aamBounceBackward}, {1, aamBounceForward}, {2, aamBounceForward}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(starts, 1);

  Range(0, 2, 0, aamPlayOnce);
  // Play once stops at the end frame and switches to aamNone, after which further advances do
  // nothing.
  actor_.AdvanceFrames(2);
  EXPECT_EQ(actor_.CurrentFrame(), 2);
  EXPECT_EQ(actor_.AnimationMode(), aamNone);
  actor_.AdvanceFrames(3);
  EXPECT_EQ(actor_.CurrentFrame(), 2);
}

TEST_F(ActorTest, ProgressStepsWholeFramesAndKeepsTheRest) {
  Frames(8);
  Range(0, 7, 0, aamLoop);
  int changes = 0;
  actor_.OnFrameChanged = [&](TObject*) { ++changes; };
  // The expectations give ten frames per second: 0.25 s is 2.5 frames, so two whole frames are
  // stepped, two change events are raised, and 0.5 is kept as the delta.
  actor_.DoProgress({0.25, 0.25});
  EXPECT_EQ(actor_.CurrentFrame(), 2);
  EXPECT_FLOAT_EQ(actor_.CurrentFrameDelta(), 0.5f);
  EXPECT_EQ(changes, 2);
  // Exactly one frame's worth is not above 1: nothing moves yet.
  actor_.DoProgress({0.05, 0.3});
  EXPECT_EQ(actor_.CurrentFrame(), 2);
  EXPECT_FLOAT_EQ(actor_.CurrentFrameDelta(), 1.0f);
  // 0.06 s adds 0.6: a delta of 1.6 steps one frame and keeps 0.6.
  actor_.DoProgress({0.06, 0.36});
  EXPECT_EQ(actor_.CurrentFrame(), 3);
  EXPECT_NEAR(actor_.CurrentFrameDelta(), 0.6f, 1e-5);
  // External mode and a zero interval never step.
  actor_.SetAnimationMode(aamExternal);
  actor_.DoProgress({1, 2});
  EXPECT_EQ(actor_.CurrentFrame(), 3);
  actor_.SetAnimationMode(aamLoop);
  // With an interval of 0, no amount of time steps a frame.
  actor_.SetInterval(0);
  actor_.DoProgress({1, 3});
  EXPECT_EQ(actor_.CurrentFrame(), 3);
}

TEST_F(ActorTest, OneFrameNeverAdvances) {
  Frames(1);
  actor_.SetAnimationMode(aamLoop);
  // With a single frame, even 5 s neither steps nor leaves a delta.
  actor_.DoProgress({5, 5});
  EXPECT_EQ(actor_.CurrentFrame(), 0);
  EXPECT_EQ(actor_.CurrentFrameDelta(), 0);
}

TEST_F(ActorTest, FramesAreClampedAndStartAndEndFollowEachOther) {
  Frames(8);
  int changes = 0;
  actor_.OnFrameChanged = [&](TObject*) { ++changes; };
  // Frames clamp to 0 .. 7, and both moves raise a change event.
  actor_.SetCurrentFrame(100);
  EXPECT_EQ(actor_.CurrentFrame(), 7);
  actor_.SetCurrentFrame(-5);
  EXPECT_EQ(actor_.CurrentFrame(), 0);
  EXPECT_EQ(changes, 2);
  actor_.SetEndFrame(3);
  actor_.SetStartFrame(5);  // the end is raised, the current frame moved up
  EXPECT_EQ(actor_.EndFrame(), 5);
  EXPECT_EQ(actor_.CurrentFrame(), 5);
  // 8 is past the last of the 8 frames, so the start stays 5.
  actor_.SetStartFrame(8);  // outside the frames: refused
  EXPECT_EQ(actor_.StartFrame(), 5);
  actor_.SetStartFrame(1);
  actor_.SetEndFrame(2);  // the current frame moved down
  EXPECT_EQ(actor_.CurrentFrame(), 2);
}

TEST_F(ActorTest, SmoothStartSwitchesAtTheNextWholeFrame) {
  Frames(8);
  // Walk covers 0 .. 3 and Run 5 .. 7.
  TActorAnimation* walk = Animation("Walk", 0, 3);
  TActorAnimation* run = Animation("Run", 5, 7);
  actor_.SetAnimationMode(aamLoop);
  actor_.StartAnimation(walk);
  actor_.AdvanceFrames(1);
  EXPECT_EQ(actor_.CurrentFrame(), 1);
  // A smooth start waits: Run's start becomes the following frame, and the current frame holds
  // until a whole frame passes.
  actor_.StartAnimation(run, true);
  EXPECT_EQ(actor_.PendingAnimation(), run);
  EXPECT_EQ(actor_.FollowingFrameIndex(), 5);
  // 0.05 s is half a frame, so there is no switch yet.
  actor_.DoProgress({0.05, 0.05});
  EXPECT_EQ(actor_.CurrentFrame(), 1);
  // 0.12 s in all is 1.2 frames: the pending animation is taken, the range becomes 5 .. 7, and the
  // current frame lands on 6 with 0.2 kept.
  actor_.DoProgress({0.07, 0.12});
  EXPECT_EQ(actor_.PendingAnimation(), nullptr);
  EXPECT_EQ(actor_.StartFrame(), 5);
  EXPECT_EQ(actor_.EndFrame(), 7);
  EXPECT_EQ(actor_.CurrentFrame(), 6);
  EXPECT_NEAR(actor_.CurrentFrameDelta(), 0.2f, 1e-5);
  // An animation freed while pending is pending no longer.
  actor_.StartAnimation(walk, true);
  delete walk;
  EXPECT_EQ(actor_.PendingAnimation(), nullptr);
}

TEST_F(ActorTest, NamedAnimations) {
  Frames(25);
  TActorAnimation* walk = Animation("Walk", 10, 20);
  // Names match regardless of case.
  EXPECT_EQ(actor_.Animations()->FindName("wALK"), walk);
  EXPECT_EQ(actor_.Animations()->FindName("run"), nullptr);
  // Shown as index - name [start - end].
  EXPECT_EQ(walk->DisplayName(), "0 - Walk [10 - 20]");
  walk->SetStartFrame(-3);
  EXPECT_EQ(walk->StartFrame(), 0);
  walk->SetEndFrame(100);
  // Frames are clamped to the 25 mesh frames, 0 .. 24.
  EXPECT_EQ(walk->EndFrame(), 24);
  walk->SetEndFrame(4);
  // A start past the end raises the end, so both become 24.
  walk->SetStartFrame(30);
  EXPECT_EQ(walk->StartFrame(), 24);
  EXPECT_EQ(walk->EndFrame(), 24);
  walk->SetStartFrame(2);
  // An end below the start pulls the start down to 1.
  walk->SetEndFrame(1);
  EXPECT_EQ(walk->StartFrame(), 1);
  EXPECT_EQ(walk->FrameCount(), 25);
  // Against the skeleton's three frames, the frames are clamped again.
  for (int i = 0; i < 3; ++i) AddFrame(*actor_.Skeleton(), {{{0, 0, 0}, {0, 0, 0}}});
  walk->SetEndFrame(20);
  // With the skeleton as reference the frame count is 3, and the end of 20 is clamped to 2.
  walk->SetReference(aarSkeleton);
  EXPECT_EQ(walk->FrameCount(), 3);
  EXPECT_EQ(walk->EndFrame(), 2);
}

TEST_F(ActorTest, ControllerRatiosPickFramesOfTheAnimation) {
  Frames(25);
  Animation("Walk", 10, 20);
  TComponent owner(nullptr);
  auto* controller = new TGLAnimationControler(&owner);
  controller->SetActor(&actor_);
  EXPECT_EQ(actor_.ControllerCount(), 1);
  TBlendedLerpInfo info;
  // Until a name is set no animation matches, so Apply reports false.
  EXPECT_FALSE(controller->Apply(info));  // no animation of that name
  controller->SetAnimationName("walk");
  struct Case {
    float ratio;
    int32_t frame1, frame2;
    float factor;
  };
  // The ratio spans Walk's 10 .. 20: 0.5 gives 15 and next frame 16 with factor 0; 0.25 gives
  // 12.5, so 12, 13 and 0.5; both 1 and the out-of-range 7 end on 20.
  const Case cases[] = {{0.5f, 15, 16, 0}, {0, 10, 10, 0}, {1, 20, 20, 0}, {0.25f, 12, 13, 0.5f}, {7, 20, 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    controller->SetRatio(c.ratio);
    info = {};
    ASSERT_TRUE(controller->Apply(info));
    EXPECT_EQ(info.frameIndex1, c.frame1);
    EXPECT_EQ(info.frameIndex2, c.frame2);
    EXPECT_FLOAT_EQ(info.lerpFactor, c.factor);
    EXPECT_EQ(info.weight, 1);
  }
  // A disabled controller applies nothing.
  controller->SetEnabled(false);
  EXPECT_FALSE(controller->Apply(info));
  // Deleting the controller removes it from the actor, and removing nullptr raises.
  delete controller;
  EXPECT_EQ(actor_.ControllerCount(), 0);
  EXPECT_THROW(actor_.RemoveController(nullptr), EAssertionFailed);
  // An actor that goes leaves its controllers without one.
  auto* other = new TGLActor(nullptr);
  auto* kept = new TGLAnimationControler(&owner);
  kept->SetActor(other);
  // Deleting the actor clears the actor of the controller that pointed at it.
  delete other;
  EXPECT_EQ(kept->Actor(), nullptr);
}

TEST_F(ActorTest, AssignCopiesAnimationsAndState) {
  Frames(8);
  Animation("Walk", 0, 3);
  TActorAnimation* run = Animation("Run", 4, 7);
  Range(4, 7, 6, aamBounceBackward);
  actor_.SetCurrentFrameDelta(0.25f);
  actor_.SetFrameInterpolation(afpNone);
  actor_.StartAnimation(run, true);
  TGLActor copy(nullptr);
  copy.Assign(&actor_);
  EXPECT_EQ(copy.Animations()->Count(), 2);
  EXPECT_EQ(copy.FrameCount(), 8);
  EXPECT_EQ(copy.StartFrame(), 4);
  EXPECT_EQ(copy.EndFrame(), 7);
  EXPECT_EQ(copy.CurrentFrame(), 6);
  EXPECT_EQ(copy.AnimationMode(), aamBounceBackward);
  EXPECT_EQ(copy.FrameInterpolation(), afpNone);
  // The pending animation is mapped to the copy's own Run, not to the original object.
  EXPECT_EQ(copy.PendingAnimation(), copy.Animations()->FindName("run"));
  EXPECT_NE(copy.PendingAnimation(), run);
}

TEST_F(ActorTest, NamedLoadsClearTheAnimations) {
  Frames(3);
  Animation("Walk", 0, 2);
  TStringStream file("");
  actor_.SaveToStream("actor.glsm", &file);
  file.SetPosition(0);
  // Loading by file name empties the animation list but keeps the 3 frames, with the end at 2 and
  // sfDirectDraw set.
  actor_.LoadFromStream("actor.glsm", &file);
  EXPECT_EQ(actor_.Animations()->Count(), 0);
  EXPECT_EQ(actor_.FrameCount(), 3);
  EXPECT_EQ(actor_.EndFrame(), 2);
  EXPECT_TRUE(actor_.StyleFlags().Contains(sfDirectDraw));
}

TEST(AnimationClassesTest, RegisteredByNameAtStartUp) {
  for (const char* name : {"TGLActor", "TSkeleton", "TSkeletonFrame", "TSkeletonBone", "TSkeletonMeshObject",
                           "TSkeletonFrameList", "TMeshMorphTarget", "TMorphableMeshObject", "TGLAnimationControler",
                           "TSkeletonCollider", "TSkeletonColliderList", "TGLCadencer"}) {
    const TPersistentClass* c = GetClass(name);
    ASSERT_NE(c, nullptr) << name;
    // Each class must be registered and concrete, so that it can be created by name.
    EXPECT_FALSE(c->IsAbstract()) << name;
  }
}

}  // namespace
