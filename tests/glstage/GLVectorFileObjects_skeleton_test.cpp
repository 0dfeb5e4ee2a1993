// Skeletons without OpenGL: local matrices of frames, global matrices of a bone chain against
// products worked out in the test, bone searches and the bone cache, frame blends, colliders and
// the skeleton a base mesh owns.
#include <gtest/gtest.h>

#include <numbers>

#include "glstage/Source/GLBaseMeshSilhouette.h"
#include "platform/rtl/Streams.h"

#include "AnimationTestSupport.h"

namespace {

using namespace animtest;
constexpr double kPi = std::numbers::pi;

TEST(SkeletonFrameTest, EulerLocalMatricesTurnAboutXThenYThenZ) {
  TSkeleton skeleton;
  TSkeletonFrame* frame = AddFrame(skeleton, {{{0.3f, -0.7f, 1.1f}, {1, 2, 3}}, {{0, 0.5f, 0}, {-4, 0, 0.5f}}});
  const std::vector<TMatrix>& matrices = frame->LocalMatrices();
  ASSERT_EQ(matrices.size(), 2u);
  ExpectMatrix(matrices[0], Local(0.3f, -0.7f, 1.1f, 1, 2, 3));
  ExpectMatrix(matrices[1], Local(0, 0.5f, 0, -4, 0, 0.5f));
  // The cache stays until flushed.
  frame->Positions()->SetItems(0, TAffineVector{9, 9, 9});
  EXPECT_EQ(frame->LocalMatrices()[0][3][0], 1);
  frame->FlushLocalMatrices();
  EXPECT_EQ(frame->LocalMatrices()[0][3][0], 9);
  // Ids the frame holds no position for are the identity.
  ExpectMatrix(frame->LocalMatrix(2), Identity());
  ExpectMatrix(frame->LocalMatrix(-1), Identity());
}

TEST(SkeletonFrameTest, QuaternionModeMatchesTheEulerTurn) {
  TSkeletonFrame frame;
  frame.SetRotationMode(frmQuaternion);
  frame.Quaternions()->Add(QuaternionFromAxisAngle(TAffineVector{0, 0, 1}, 90));
  frame.Positions()->Add(TAffineVector{1, 2, 3});
  ExpectMatrix(frame.LocalMatrix(0), Local(0, 0, kPi / 2, 1, 2, 3));
}

// Root 0 -> 1 -> 2, each turned and moved in its parent's space.
class BoneChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = new TSkeletonBone(skeleton_.RootBones(), 0);
    middle_ = new TSkeletonBone(root_, 1);
    tip_ = new TSkeletonBone(middle_, 2);
    root_->SetName("root");
    middle_->SetName("middle");
    tip_->SetName("tip");
    AddFrame(skeleton_, {{{0, 0, 0.5f}, {1, 0, 0}}, {{0.25f, 0, 0}, {0, 2, 0}}, {{0, -0.4f, 0}, {0, 0, 3}}});
    AddFrame(skeleton_, {{{0, 0, 1.5f}, {3, 0, 0}}, {{0.75f, 0, 0}, {0, 4, 0}}, {{0, 0.4f, 0}, {0, 0, 1}}});
  }

  TSkeleton skeleton_;
  TSkeletonBone* root_;
  TSkeletonBone* middle_;
  TSkeletonBone* tip_;
};

TEST_F(BoneChainTest, GlobalMatricesAreProductsDownTheChain) {
  skeleton_.RootBones()->UpdateGlobalMatrices();
  const M l0 = Local(0, 0, 0.5f, 1, 0, 0), l1 = Local(0.25f, 0, 0, 0, 2, 0), l2 = Local(0, -0.4f, 0, 0, 0, 3);
  ExpectMatrix(root_->GlobalMatrix(), l0);
  ExpectMatrix(middle_->GlobalMatrix(), Mul(l1, l0));
  ExpectMatrix(tip_->GlobalMatrix(), Mul(Mul(l2, l1), l0));
  // The tip's origin in the root's space, worked out by hand: (0, 0, 3) turned by 0.25 about x
  // and moved by (0, 2, 0), then turned by 0.5 about z and moved by (1, 0, 0).
  const double y1 = 2 - 3 * std::sin(0.25), z1 = 3 * std::cos(0.25);
  EXPECT_NEAR(tip_->GlobalMatrix()[3][0], 1 - y1 * std::sin(0.5), 1e-5);
  EXPECT_NEAR(tip_->GlobalMatrix()[3][1], y1 * std::cos(0.5), 1e-5);
  EXPECT_NEAR(tip_->GlobalMatrix()[3][2], z1, 1e-5);

  // External matrices are left alone.
  skeleton_.SetCurrentFrame(skeleton_.Frames()->Items(1));
  skeleton_.SetBoneMatricesExternal(true);
  skeleton_.RootBones()->UpdateGlobalMatrices();
  ExpectMatrix(root_->GlobalMatrix(), l0);
  skeleton_.SetBoneMatricesExternal(false);
  skeleton_.RootBones()->UpdateGlobalMatrices();
  ExpectMatrix(root_->GlobalMatrix(), Local(0, 0, 1.5f, 3, 0, 0));
}

TEST_F(BoneChainTest, SearchesAndTheBoneCache) {
  EXPECT_EQ(skeleton_.FindBoneById(2), tip_);
  EXPECT_EQ(skeleton_.FindBoneByName("middle"), middle_);
  EXPECT_EQ(skeleton_.FindBoneByName("Middle"), nullptr);
  EXPECT_EQ(root_->FindBoneById(1), middle_);
  EXPECT_EQ(middle_->FindBoneById(0), nullptr);
  // Ids taken from files: a negative or huge one finds nothing and costs nothing.
  for (int32_t id : {-1, -2147483647 - 1, 2147483647, 3}) EXPECT_EQ(skeleton_.FindBoneById(id), nullptr) << id;
  auto* far = new TSkeletonBone(tip_, 2000000000);
  EXPECT_EQ(skeleton_.FindBoneById(2000000000), nullptr);  // the cache is built already
  skeleton_.FlushBoneCache();
  EXPECT_EQ(skeleton_.FindBoneById(2000000000), far);
  auto* negative = new TSkeletonBone(tip_, -5);
  skeleton_.FlushBoneCache();
  EXPECT_EQ(skeleton_.FindBoneById(-5), nullptr);
  EXPECT_EQ(skeleton_.RootBones()->FindBoneById(-5), negative);
  // A freed bone leaves its parent.
  delete far;
  EXPECT_EQ(tip_->Count(), 1);
  // Clean empties a bone.
  middle_->Clean();
  EXPECT_EQ(middle_->BoneId(), 0);
  EXPECT_EQ(middle_->Name(), "");
  EXPECT_EQ(middle_->Count(), 0);
}

TEST_F(BoneChainTest, FramesLerpAndBlend) {
  skeleton_.LerpFrames(0, 1, 0.25f);
  TSkeletonFrame* frame = skeleton_.CurrentFrame();
  ExpectPoint(frame->Positions()->Items(0), {1.5, 0, 0});
  ExpectPoint(frame->Positions()->Items(2), {0, 0, 2.5});
  ExpectPoint(frame->EulerRotations()->Items(0), {0, 0, 0.75});
  ExpectPoint(frame->EulerRotations()->Items(1), {0.375, 0, 0});

  // The first source at weight 0.5, the second added whole; external positions replace a blend.
  TAffineVectorList external;
  for (int i = 0; i < 3; ++i) external.Add(TAffineVector{10, 20, 30});
  TBlendedLerpInfo infos[3];
  infos[0] = {0, 1, 0.5f, 0.5f, nullptr, nullptr, nullptr};
  infos[1] = {1, 1, 0, 1, nullptr, nullptr, nullptr};
  infos[2] = {0, 0, 0, 1, &external, nullptr, nullptr};
  skeleton_.BlendFrames(infos, 2);
  frame = skeleton_.CurrentFrame();
  // Bone 0: (2, 0, 0) x 0.5 + (3, 0, 0) + (10, 20, 30).
  ExpectPoint(frame->Positions()->Items(0), {14, 20, 30});
  // Angles: the first blend, plus the other two sources' own blends (the third has no external
  // rotations).
  ExpectPoint(frame->EulerRotations()->Items(0), {0, 0, 1.0 + 1.5 + 0.5});
  EXPECT_THROW(skeleton_.BlendFrames(infos, -1), EAssertionFailed);
  EXPECT_THROW(skeleton_.LerpFrames(0, 2, 0.5f), EAssertionFailed);
}

TEST(SkeletonTest, CurrentFrameWithoutFramesIsEmpty) {
  TSkeleton skeleton;
  auto* bone = new TSkeletonBone(skeleton.RootBones(), 4);
  EXPECT_EQ(skeleton.CurrentFrame()->Positions()->Count(), 0);
  skeleton.RootBones()->UpdateGlobalMatrices();
  ExpectMatrix(bone->GlobalMatrix(), Identity());
  // A frame shorter than the bone ids leaves the bone at its parent.
  AddFrame(skeleton, {{{0, 0, 0}, {1, 1, 1}}});
  skeleton.SetCurrentFrame(skeleton.Frames()->Items(0));
  skeleton.RootBones()->UpdateGlobalMatrices();
  ExpectMatrix(bone->GlobalMatrix(), Identity());
  skeleton.Clear();
  EXPECT_EQ(skeleton.RootBones()->Count(), 0);
  EXPECT_EQ(skeleton.Frames()->Count(), 0);
  EXPECT_EQ(skeleton.FindBoneById(4), nullptr);
}

TEST(SkeletonTest, CollidersFollowTheirBoneAndTheMesh) {
  TGLFreeForm mesh(nullptr);
  mesh.Position()->SetPoint(10, 0, 0);
  TSkeleton& skeleton = *mesh.Skeleton();
  EXPECT_EQ(skeleton.Owner(), &mesh);
  auto* bone = new TSkeletonBone(skeleton.RootBones(), 0);
  AddFrame(skeleton, {{{0, 0, static_cast<float>(kPi / 2)}, {0, 1, 0}}});
  skeleton.RootBones()->UpdateGlobalMatrices();
  auto* free = new TSkeletonCollider(skeleton.Colliders());
  auto* attached = new TSkeletonCollider(skeleton.Colliders());
  TMatrix local = IdentityHmgMatrix;
  local[3][0] = 2;
  free->SetLocalMatrix(local);
  attached->SetLocalMatrix(local);
  attached->SetBone(bone);
  EXPECT_EQ(attached->BoneId(), 0);
  skeleton.Colliders()->UpdateColliderMatrices();
  ExpectMatrix(free->GlobalMatrix(), [] {
    M m = Identity();
    m[3][0] = 2;
    return m;
  }());
  // (2, 0, 0) turned a quarter about z is (0, 2, 0); moved by the bone to (0, 3, 0), by the mesh
  // to (10, 3, 0).
  EXPECT_NEAR(attached->GlobalMatrix()[3][0], 10, 1e-5);
  EXPECT_NEAR(attached->GlobalMatrix()[3][1], 3, 1e-5);
  EXPECT_NEAR(attached->GlobalMatrix()[3][2], 0, 1e-5);
  // Without AutoUpdate a collider keeps its matrix.
  attached->SetAutoUpdate(false);
  mesh.Position()->SetPoint(0, 0, 0);
  skeleton.Colliders()->UpdateColliderMatrices();
  EXPECT_NEAR(attached->GlobalMatrix()[3][0], 10, 1e-5);
}

TEST(SkeletonTest, BaseMeshAssignCopiesTheSkeletonAndItsMatrices) {
  TGLFreeForm source(nullptr), copy(nullptr);
  auto* bone = new TSkeletonBone(source.Skeleton()->RootBones(), 3);
  bone->SetName("arm");
  auto* frame = new TSkeletonFrame(source.Skeleton()->Frames());
  for (int i = 0; i < 4; ++i) {
    frame->Positions()->Add(TAffineVector{static_cast<float>(i), 0, 0});
    frame->EulerRotations()->Add(TAffineVector{0, 0, 0});
  }
  new TSkeletonBone(copy.Skeleton()->RootBones(), 9);
  copy.Assign(&source);
  ASSERT_EQ(copy.Skeleton()->RootBones()->Count(), 1);
  TSkeletonBone* copied = copy.Skeleton()->FindBoneByName("arm");
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->BoneId(), 3);
  EXPECT_EQ(copied->Skeleton(), copy.Skeleton());
  EXPECT_EQ(copied->GlobalMatrix()[3][0], 3);
  EXPECT_EQ(copy.Skeleton()->Owner(), &copy);
}

TEST(SkeletonTest, ANamedLoadClearsTheSkeletonUnlessItFails) {
  TGLFreeForm mesh(nullptr);
  TMeshObject::CreateOwned(mesh.MeshObjects())->Vertices()->Add(TAffineVector{1, 2, 3});
  TStringStream file("");
  mesh.SaveToStream("plain.glsm", &file);
  new TSkeletonBone(mesh.Skeleton()->RootBones(), 0);
  AddFrame(*mesh.Skeleton(), {{{0, 0, 0}, {0, 0, 0}}});
  TStringStream broken(file.DataString().substr(0, 10));
  EXPECT_THROW(mesh.LoadFromStream("broken.glsm", &broken), Exception);
  EXPECT_EQ(mesh.Skeleton()->RootBones()->Count(), 1);
  // Adding data keeps it.
  file.SetPosition(0);
  mesh.AddDataFromStream("plain.glsm", &file);
  EXPECT_EQ(mesh.Skeleton()->Frames()->Count(), 1);
  file.SetPosition(0);
  mesh.LoadFromStream("plain.glsm", &file);
  EXPECT_EQ(mesh.Skeleton()->RootBones()->Count(), 0);
  EXPECT_EQ(mesh.Skeleton()->Frames()->Count(), 0);
  EXPECT_EQ(mesh.Skeleton()->Owner(), &mesh);
}

TEST(SkeletonTest, ActorsGetNoPrecomputedFaceNormals) {
  TGLFreeForm freeForm(nullptr);
  TGLActor actor(nullptr);
  EXPECT_TRUE(TGLBaseMeshConnectivity(&freeForm).PrecomputeFaceNormal());
  EXPECT_FALSE(TGLBaseMeshConnectivity(&actor).PrecomputeFaceNormal());
}

}  // namespace
