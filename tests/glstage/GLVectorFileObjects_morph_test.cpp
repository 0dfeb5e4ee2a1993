// Morph targets and skinning without OpenGL: blends of targets with unit normals, the mesh-object
// list's forwarding, and skinned vertices against bone matrices worked out in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "AnimationTestSupport.h"

namespace {

using namespace animtest;
// About 0.7071. Halfway between two perpendicular unit normals, for example (0,0,1) and (1,0,0),
// lies (0.5,0,0.5), and scaled back to unit length each nonzero component takes this value.
constexpr double kHalfRoot2 = std::numbers::sqrt2 / 2;

// The base vertices (9, 9, 9) match no target, so any blend that left them in place would show.
// Both targets hold two vertices and two normals.
TMorphableMeshObject* TwoTargets(TGLBaseMesh& mesh) {
  TMorphableMeshObject* object = TMorphableMeshObject::CreateOwned(mesh.MeshObjects());
  object->Vertices()->Add(TAffineVector{9, 9, 9});
  object->Vertices()->Add(TAffineVector{9, 9, 9});
  object->Normals()->Add(TAffineVector{0, 0, 1});
  object->Normals()->Add(TAffineVector{0, 0, 1});
  auto* t0 = new TMeshMorphTarget(object->MorphTargets());
  t0->Vertices()->Add(TAffineVector{0, 0, 0});
  t0->Vertices()->Add(TAffineVector{1, 0, 0});
  t0->Normals()->Add(TAffineVector{0, 0, 1});
  t0->Normals()->Add(TAffineVector{1, 0, 0});
  auto* t1 = new TMeshMorphTarget(object->MorphTargets());
  t1->Vertices()->Add(TAffineVector{2, 0, 0});
  t1->Vertices()->Add(TAffineVector{3, 2, 0});
  t1->Normals()->Add(TAffineVector{1, 0, 0});
  t1->Normals()->Add(TAffineVector{0, 1, 0});
  return object;
}

// At 0.5 the vertices are averages: (0+2)/2 = 1 for vertex 0, and ((1+3)/2, (0+2)/2) = (2, 1) for
// vertex 1. The normals are averaged and then expected at unit length. Target index 2 of two
// throws, and so does -1.
TEST(MorphTest, LerpTargetsAtZeroOneAndHalf) {
  TGLFreeForm mesh(nullptr);
  TMorphableMeshObject* object = TwoTargets(mesh);
  struct Case {
    float lambda;
    std::array<double, 3> v0, v1, n0, n1;
  };
  const Case cases[] = {
      {0, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}},
      {1, {2, 0, 0}, {3, 2, 0}, {1, 0, 0}, {0, 1, 0}},
      {0.5f, {1, 0, 0}, {2, 1, 0}, {kHalfRoot2, 0, kHalfRoot2}, {kHalfRoot2, kHalfRoot2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lambda);
    object->LerpTargets(0, 1, c.lambda);
    ExpectPoint(object->Vertices()->Items(0), c.v0);
    ExpectPoint(object->Vertices()->Items(1), c.v1);
    ExpectPoint(object->Normals()->Items(0), c.n0);
    ExpectPoint(object->Normals()->Items(1), c.n1);
  }
  EXPECT_THROW(object->LerpTargets(0, 2, 0.5f), EAssertionFailed);
  EXPECT_THROW(object->MorphToTarget(2), EAssertionFailed);
  EXPECT_THROW(object->MorphToTarget(-1), EAssertionFailed);
}

TEST(MorphTest, TranslateMovesTargetsAndClearEmptiesThem) {
  TGLFreeForm mesh(nullptr);
  TMorphableMeshObject* object = TwoTargets(mesh);
  // Translating through the list moves the base vertices, (9,9,9) to (9,9,14), and each target's
  // vertices too, (3,2,0) to (3,2,5).
  mesh.MeshObjects()->Translate(TAffineVector{0, 0, 5});
  ExpectPoint(object->Vertices()->Items(0), {9, 9, 14});
  ExpectPoint(object->MorphTargets()->Items(1)->Vertices()->Items(1), {3, 2, 5});
  object->Clear();
  EXPECT_EQ(object->MorphTargets()->Count(), 0);
  // Index 0 without targets does nothing.
  object->MorphToTarget(0);
}

// The count stays 0 until morphable objects are present; with 3 and 2 targets it is the smaller,
// 2. Blends and jumps reach only the morphable objects, so the plain one keeps (7, 7, 7).
TEST(MorphTest, TheListForwardsToMorphableObjects) {
  TGLFreeForm mesh(nullptr);
  EXPECT_EQ(mesh.MeshObjects()->MorphTargetCount(), 0);
  TMeshObject::CreateOwned(mesh.MeshObjects())->Vertices()->Add(TAffineVector{7, 7, 7});
  EXPECT_EQ(mesh.MeshObjects()->MorphTargetCount(), 0);
  TMorphableMeshObject* three = AddMorphable(mesh, 3);
  TMorphableMeshObject* two = AddMorphable(mesh, 2);
  EXPECT_EQ(mesh.MeshObjects()->MorphTargetCount(), 2);
  mesh.MeshObjects()->LerpTargets(0, 1, 0.25f);
  ExpectPoint(three->Vertices()->Items(0), {0.25, 0, 0});
  ExpectPoint(two->Vertices()->Items(0), {0.25, 0, 0});
  mesh.MeshObjects()->MorphToTarget(1);
  ExpectPoint(three->Vertices()->Items(0), {1, 0, 0});
  ExpectPoint(mesh.MeshObjects()->Items(0)->Vertices()->Items(0), {7, 7, 7});
}

// Skinning: bones bound in frame 0, posed in frame 1.
class SkinTest : public ::testing::Test {
 protected:
  // Each vertex gets one weight row holding perVertex entries.
  TSkeletonMeshObject* Skin(std::initializer_list<TAffineVector> vertices, std::initializer_list<TAffineVector> normals,
                            int32_t perVertex) {
    TSkeletonMeshObject* skin = TSkeletonMeshObject::CreateOwned(mesh_.MeshObjects());
    for (const TAffineVector& v : vertices) skin->Vertices()->Add(v);
    for (const TAffineVector& n : normals) skin->Normals()->Add(n);
    skin->SetWeightsPerVertex(perVertex);
    skin->SetWeightRowCount(static_cast<int32_t>(vertices.size()));
    return skin;
  }
  // The order matters: the bind frame's global matrices must be current when BuildInvertedMeshes
  // runs. Frame 1 is then made current so that SkinMeshObjects poses the mesh.
  void Bind(TSkeletonMeshObject* skin) {
    skeleton_.SetCurrentFrame(skeleton_.Frames()->Items(0));
    skeleton_.RootBones()->UpdateGlobalMatrices();
    skin->BuildInvertedMeshes();
    skeleton_.SetCurrentFrame(skeleton_.Frames()->Items(1));
  }

  TGLFreeForm mesh_{nullptr};
  // Declared after mesh_, so it binds to a mesh that already exists.
  TSkeleton& skeleton_ = *mesh_.Skeleton();
};

TEST_F(SkinTest, OneBonePerVertex) {
  new TSkeletonBone(skeleton_.RootBones(), 0);
  // Each entry is a rotation and then a position. The bind frame turns 0.3 about z at (1, 1, 0);
  // the pose turns 1.2 about z at (-2, 0, 1).
  AddFrame(skeleton_, {{{0, 0, 0.3f}, {1, 1, 0}}});
  AddFrame(skeleton_, {{{0, 0, 1.2f}, {-2, 0, 1}}});
  TSkeletonMeshObject* skin = Skin({{1, 0, 0}, {0, 2, 0}}, {{1, 0, 0}, {0, 1, 0}}, 1);
  // Entries read {bone, weight}, so each vertex goes wholly to bone 0.
  skin->Weight(0, 0) = {0, 1};
  skin->Weight(1, 0) = {0, 1};
  Bind(skin);
  // The inverted meshes here number as many as the weights per vertex.
  ASSERT_EQ(skin->InvertedMeshCount(), 1);
  skeleton_.SkinMeshObjects(false);
  const M bind = Local(0, 0, 0.3f, 1, 1, 0), pose = Local(0, 0, 1.2f, -2, 0, 1);
  // A vertex is first undone from the bind matrix and then posed: inverse(bind) times pose.
  const M toPose = Mul(RigidInverse(bind), pose);
  ExpectPoint(skin->Vertices()->Items(0), Point({1, 0, 0}, toPose));
  ExpectPoint(skin->Vertices()->Items(1), Point({0, 2, 0}, toPose));
  // Normals turn without moving: by 1.2 - 0.3 about z.
  const double a = 1.2f - 0.3f;
  ExpectPoint(skin->Normals()->Items(0), {std::cos(a), std::sin(a), 0});
  ExpectPoint(skin->Normals()->Items(1), {-std::sin(a), std::cos(a), 0});
}

TEST_F(SkinTest, TwoHalfWeightsAndAMissingBone) {
  new TSkeletonBone(skeleton_.RootBones(), 0);
  new TSkeletonBone(skeleton_.RootBones(), 1);
  AddFrame(skeleton_, {{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}});
  AddFrame(skeleton_, {{{0, 0, 0}, {2, 0, 0}}, {{0, 0, static_cast<float>(std::numbers::pi / 2)}, {0, 0, 0}}});
  TSkeletonMeshObject* skin = Skin({{1, 0, 0}, {0, 0, 4}}, {{1, 0, 0}, {0, 0, 1}}, 2);
  skin->Weight(0, 0) = {0, 0.5f};
  skin->Weight(0, 1) = {1, 0.5f};
  // Bone 7 does not exist: the vertex stays where it is.
  skin->Weight(1, 0) = {7, 1};
  Bind(skin);
  ASSERT_EQ(skin->InvertedMeshCount(), 2);
  skeleton_.SkinMeshObjects(true);
  // (1, 0, 0) moved to (3, 0, 0) by bone 0 and turned to (0, 1, 0) by bone 1, half each.
  ExpectPoint(skin->Vertices()->Items(0), {1.5, 0.5, 0});
  // Bone 0's move leaves the normal (1,0,0) as it is, and bone 1 turns it to (0,1,0). The halves
  // sum to (0.5,0.5,0), which is expected at unit length.
  ExpectPoint(skin->Normals()->Items(0), {kHalfRoot2, kHalfRoot2, 0});
  ExpectPoint(skin->Vertices()->Items(1), {0, 0, 4});
  ExpectPoint(skin->Normals()->Items(1), {0, 0, 1});
}

// A hidden part stays at (1,0,0) until SetSkinInvisibleParts(true). After that it follows the
// bone's move of (0,5,0).
TEST_F(SkinTest, InvisiblePartsAreSkinnedOnlyWhenAsked) {
  new TSkeletonBone(skeleton_.RootBones(), 0);
  AddFrame(skeleton_, {{{0, 0, 0}, {0, 0, 0}}});
  AddFrame(skeleton_, {{{0, 0, 0}, {0, 5, 0}}});
  TSkeletonMeshObject* skin = Skin({{1, 0, 0}}, {{1, 0, 0}}, 1);
  skin->Weight(0, 0) = {0, 1};
  Bind(skin);
  skin->SetVisible(false);
  skeleton_.SkinMeshObjects(false);
  ExpectPoint(skin->Vertices()->Items(0), {1, 0, 0});
  skeleton_.SetSkinInvisibleParts(true);
  skeleton_.SkinMeshObjects(false);
  ExpectPoint(skin->Vertices()->Items(0), {1, 5, 0});
}

// Widening the rows to three weights keeps entry (2, 1) and gives the new column bone 0. Growing
// the capacity to 10 keeps the weight, row 3 of three rows throws, and Clear sets both sizes to 0.
TEST(SkinWeightsTest, ResizingKeepsWhatFitsAndClearEmpties) {
  TSkeletonMeshObject skin;
  skin.SetWeightsPerVertex(2);
  skin.SetWeightRowCount(3);
  EXPECT_GE(skin.WeightRowCapacity(), 3);
  skin.Weight(2, 1) = {5, 0.25f};
  skin.SetWeightsPerVertex(3);
  EXPECT_EQ(skin.Weight(2, 1).BoneID, 5);
  EXPECT_EQ(skin.Weight(2, 2).BoneID, 0);
  skin.SetWeightRowCapacity(10);
  EXPECT_EQ(skin.Weight(2, 1).Weight, 0.25f);
  EXPECT_THROW(skin.Weight(3, 0), EAssertionFailed);
  skin.Clear();
  EXPECT_EQ(skin.WeightRowCount(), 0);
  EXPECT_EQ(skin.WeightsPerVertex(), 0);
}

}  // namespace
