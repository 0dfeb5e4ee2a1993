// Archives of skeletons, morph targets and skinned mesh objects: golden bytes written from the
// value tags by hand (a two-bone, two-frame skeleton, and with a collider), an old frame version,
// weights through a "glsm" file, and hostile archives refused with the object left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AnimationTestSupport.h"
#include "ArchiveBytes.h"
#include "platform/rtl/Streams.h"

namespace {

using archivetest::Bytes;
using namespace animtest;

constexpr uint32_t kKneeColor = 0x80FF0000;  // blue 255, alpha 128

// The frame list: "stand" (Euler) and "kneel" (quaternions), two bones each.
void FrameListBytes(Bytes& b) {
  // Each frame item is its class name, version 1 and name, then the position list and the Euler
  // rotation list (12-byte items), the quaternion list (16-byte items) and the rotation mode, with
  // 0 for Euler. Each list holds one entry per bone.
  b.Int(0).Begin();
  b.Str(u"TSkeletonFrame").Int(1).Str(u"stand");
  b.List({0, 1, 0, 0, 0.5f, 0}, 12).List({0, 0, 0, 0.25f, 0, 0}, 12).List({}, 16).Int(0);
  // The leading 0 refers back to the class already named by the first item, so "TSkeletonFrame" is
  // not repeated. The 1 after it is the frame version.
  b.Int(0).Int(1).Str(u"kneel");
  // "kneel" has two positions, no Euler rotations and two quaternions, and its mode is 1 for
  // quaternions. These are the same values BuildSkeleton gives it through
  // SetRotationMode(frmQuaternion).
  b.List({0, 0.5f, 0, 0, 0.5f, 0.5f}, 12).List({}, 12).List({0, 0, 0, 1, 0, 0, 0.5f, 0.75f}, 16).Int(1);
  b.End();
}

// The leading int is the skeleton version: 1 when a collider list follows the frames, 0 when the
// archive ends after them.
std::string GoldenSkeleton(bool withCollider) {
  Bytes b;
  b.Int(withCollider ? 1 : 0);
  // Root bone list: the list archive of its bones, the bone-list version, the root-list version.
  b.Int(0).Begin().Str(u"TSkeletonBone");
  //   "hip": its children's list archive first, then its own fields.
  b.Int(0).Begin().Str(u"TSkeletonBone");
  //     "knee", no children.
  b.Int(0).Begin().End().Int(0);
  // The knee's own fields are version 0, name, id 1 and colour. The unsigned colour is written as
  // a signed 32-bit int, so only its bit pattern has to survive the round trip.
  b.Int(0).Str(u"knee").Int(1).Int(static_cast<int32_t>(kKneeColor));
  // Closing the hip's child list, then that list's bone-list version.
  b.End().Int(0);
  // The hip was never given a colour, yet a built skeleton saves to these bytes, so its colour is
  // written as -1 (all bits set).
  b.Int(0).Str(u"hip").Int(0).Int(-1);
  // Closes the root list, then writes the bone-list version and the root-list version.
  b.End().Int(0).Int(0);
  FrameListBytes(b);
  if (withCollider) {
    TMatrix local = IdentityHmgMatrix;
    // The 0.5 makes the matrix differ from identity, so the raw 64 bytes are checked, not just
    // their presence.
    local[3][1] = 0.5f;
    // The collider item is version 0, then 1 (the knee's id, as the collider is bound to the knee
    // below), then the raw local matrix.
    b.Int(0).Begin().Str(u"TSkeletonCollider").Int(0).Int(1).Raw(&local, 64).End();
  }
  return b.data;
}

void BuildSkeleton(TSkeleton& skeleton, bool withCollider) {
  // The second argument is the bone id that FindBoneById searches. The hip is owned by the root
  // list, and the knee below is owned by the hip.
  auto* hip = new TSkeletonBone(skeleton.RootBones(), 0);
  hip->SetName("hip");
  auto* knee = new TSkeletonBone(hip, 1);
  knee->SetName("knee");
  knee->SetColor(kKneeColor);
  // "stand" gets one pair per bone from AddFrame, giving the two 12-byte lists of the golden
  // frame.
  TSkeletonFrame* stand = AddFrame(skeleton, {{{0, 0, 0}, {0, 1, 0}}, {{0.25f, 0, 0}, {0, 0.5f, 0}}});
  stand->SetName("stand");
  // "kneel" is built by hand so it can switch to quaternions. Its Euler list stays empty, matching
  // the empty 12-byte list in the golden bytes.
  auto* kneel = new TSkeletonFrame(skeleton.Frames());
  kneel->SetName("kneel");
  kneel->SetRotationMode(frmQuaternion);
  kneel->Positions()->Add(TAffineVector{0, 0.5f, 0});
  kneel->Positions()->Add(TAffineVector{0, 0.5f, 0.5f});
  kneel->Quaternions()->Add(TQuaternion{0, 0, 0, 1});
  kneel->Quaternions()->Add(TQuaternion{0, 0, 0.5f, 0.75f});
  if (withCollider) {
    auto* collider = new TSkeletonCollider(skeleton.Colliders());
    TMatrix local = IdentityHmgMatrix;
    local[3][1] = 0.5f;
    collider->SetLocalMatrix(local);
    collider->SetBone(knee);
  }
}

TEST(SkeletonArchiveTest, GoldenBytesWithAndWithoutColliders) {
  for (bool withCollider : {false, true}) {
    SCOPED_TRACE(withCollider ? "version 1" : "version 0");
    TSkeleton skeleton;
    BuildSkeleton(skeleton, withCollider);
    const std::string golden = GoldenSkeleton(withCollider);
    // Writing the built skeleton must give the hand-written bytes exactly.
    EXPECT_EQ(skeleton.SaveToString(), golden);

    TGLFreeForm mesh(nullptr);
    TSkeleton& read = *mesh.Skeleton();
    // Loading must not only reproduce the bytes but relink the tree. The checks below follow
    // owners, skeleton back-pointers and the collider's bone pointer, none of which are stored in
    // the archive as pointers.
    read.LoadFromString(golden);
    EXPECT_EQ(read.SaveToString(), golden);
    TSkeletonBone* knee = read.FindBoneById(1);
    ASSERT_NE(knee, nullptr);
    EXPECT_EQ(knee->Name(), "knee");
    EXPECT_EQ(knee->Color(), kKneeColor);
    EXPECT_EQ(knee->Skeleton(), &read);
    EXPECT_EQ(knee->Owner(), read.FindBoneByName("hip"));
    EXPECT_EQ(read.FindBoneByName("hip")->Owner(), read.RootBones());
    ASSERT_EQ(read.Frames()->Count(), 2);
    EXPECT_EQ(read.Frames()->Items(1)->Owner(), read.Frames());
    EXPECT_EQ(read.Frames()->Items(1)->RotationMode(), frmQuaternion);
    EXPECT_EQ(read.Frames()->Items(1)->Quaternions()->Items(1).W, 0.75f);
    ASSERT_EQ(read.Colliders()->Count(), withCollider ? 1 : 0);
    if (withCollider) {
      // In the archive the collider names its bone by id 1; after reading it must point at the
      // knee object.
      EXPECT_EQ(read.Colliders()->Items(0)->Bone(), knee);
      EXPECT_EQ(read.Colliders()->Items(0)->Owner(), read.Colliders());
      EXPECT_EQ(read.Colliders()->Items(0)->LocalMatrix()[3][1], 0.5f);
    }
  }
}

TEST(SkeletonArchiveTest, VersionZeroFramesHaveNoQuaternions) {
  Bytes b;
  // A version-0 frame stops after the position and Euler lists. It has no quaternion list and no
  // mode int, so it must read as Euler with no quaternions.
  b.Int(0).Begin().Str(u"TSkeletonFrame").Int(0).Str(u"old");
  b.List({1, 2, 3}, 12).List({0.5f, 0, 0}, 12).End();
  TSkeletonFrameList frames;
  frames.LoadFromString(b.data);
  ASSERT_EQ(frames.Count(), 1);
  EXPECT_EQ(frames.Items(0)->Name(), "old");
  EXPECT_EQ(frames.Items(0)->RotationMode(), frmEuler);
  EXPECT_EQ(frames.Items(0)->Quaternions()->Count(), 0);
  // The local matrix comes from the Euler rotation and the position list alone.
  ExpectMatrix(frames.Items(0)->LocalMatrix(0), Local(0.5f, 0, 0, 1, 2, 3));
}

TEST(SkeletonArchiveTest, BrokenArchivesLeaveTheSkeleton) {
  TSkeleton skeleton;
  BuildSkeleton(skeleton, true);
  const std::string before = skeleton.SaveToString();
  const std::string golden = GoldenSkeleton(true);
  // Every cut of a whole archive fails cleanly.
  for (size_t n = 0; n < golden.size(); ++n) {
    // Every proper prefix of a valid archive must throw, including the empty one at n = 0. The
    // skeleton must then save to the same bytes as before, so a failed load changes nothing.
    EXPECT_THROW(skeleton.LoadFromString(golden.substr(0, n)), Exception) << n;
    ASSERT_EQ(skeleton.SaveToString(), before) << n;
  }
  struct Case {
    const char* name;
    std::string data;
  };
  Bytes badVersion, badMode, badItem;
  // Only versions 0 and 1 are valid, so an archive holding just a 2 must fail on its first value.
  badVersion.Int(2);
  // Version 0, an empty root list, then one frame whose otherwise valid fields end in rotation
  // mode 7.
  badMode.Int(0).Int(0).Begin().End().Int(0).Int(0).Int(0).Begin().Str(u"TSkeletonFrame").Int(1).Str(u"x");
  badMode.List({}, 12).List({}, 12).List({}, 16).Int(7).End();
  // A frame where a bone belongs.
  badItem.Int(0).Int(0).Begin().Str(u"TSkeletonFrame").Int(1).Str(u"x").List({}, 12).List({}, 12).List({}, 16).Int(0);
  // The rest of the archive is well formed (root-list versions and an empty frame list), so only
  // the frame in the bone list can cause the refusal.
  badItem.End().Int(0).Int(0).Int(0).Begin().End();
  const Case cases[] = {{"unknown version", badVersion.data},
                        {"unknown rotation mode", badMode.data},
                        {"a frame among the bones", badItem.data}};
  for (const Case& c : cases) {
    EXPECT_THROW(skeleton.LoadFromString(c.data), Exception) << c.name;
    EXPECT_EQ(skeleton.SaveToString(), before) << c.name;
  }
}

TEST(SkeletonArchiveTest, HugeAndNegativeBoneIdsAreData) {
  Bytes b;
  // Two root bones with empty child lists. The first has id INT32_MAX and the second id INT32_MIN,
  // the second naming its class by index 0.
  b.Int(0).Int(0).Begin().Str(u"TSkeletonBone");
  b.Int(0).Begin().End().Int(0).Int(0).Str(u"far").Int(2147483647).Int(0);
  b.Int(0).Int(0).Begin().End().Int(0).Int(0).Str(u"below").Int(-2147483647 - 1).Int(0);
  b.End().Int(0).Int(0);
  // The frame has matrices for only one bone, index 0. Neither extreme id can index into it.
  b.Int(0).Begin().Str(u"TSkeletonFrame").Int(1).Str(u"f").List({1, 1, 1}, 12).List({}, 12).List({}, 16).Int(0).End();
  TSkeleton skeleton;
  skeleton.LoadFromString(b.data);
  EXPECT_EQ(skeleton.FindBoneById(2147483647)->Name(), "far");
  // The lowest id is not found by id, although the bone is still reachable by name below.
  EXPECT_EQ(skeleton.FindBoneById(-2147483647 - 1), nullptr);
  // Neither id has a matrix in the frame: both bones stay at the origin.
  skeleton.RootBones()->UpdateGlobalMatrices();
  // UpdateGlobalMatrices must tolerate ids outside the frame's lists: the bone keeps the identity.
  ExpectMatrix(skeleton.FindBoneByName("below")->GlobalMatrix(), Identity());
}

TEST(SkeletonArchiveTest, DeeplyNestedBonesAreRefused) {
  // Bones nested 100000 deep, each with its own list naming the class: read recursively, they
  // would exhaust the stack.
  constexpr int kDepth = 100000;
  Bytes b;
  // Skeleton version 0, then the root list header.
  b.Int(0).Int(0).Begin();
  // Each level names the class again as a string, because each child list is a separate list
  // archive with its own class table.
  for (int i = 0; i < kDepth; ++i) b.Str(u"TSkeletonBone").Int(0).Begin();
  b.End();
  // Closes the levels from the inside out. Each writes its bone-list version, bone version, empty
  // name, id i and colour 0, then ends its parent's list.
  for (int i = 0; i < kDepth; ++i) b.Int(0).Int(0).Str(u"").Int(i).Int(0).End();
  // The root-list version and an empty frame list, so the archive is complete apart from its
  // depth.
  b.Int(0).Int(0).Int(0).Begin().End();
  TSkeleton skeleton;
  EXPECT_THROW(skeleton.LoadFromString(b.data), EFilerException);
  // After the refusal the skeleton still has no root bones.
  EXPECT_EQ(skeleton.RootBones()->Count(), 0);
}

// ---- morph targets and weights

// A mesh whose list holds a morphable object and a skinned one with weights 3 x 2 of 5 rows.
void BuildAnimatedMesh(TGLBaseMesh& mesh) {
  TMorphableMeshObject* morph = AddMorphable(mesh, 2);
  morph->SetName("morph");
  TSkeletonMeshObject* skin = TSkeletonMeshObject::CreateOwned(mesh.MeshObjects());
  skin->SetName("skin");
  for (int i = 0; i < 3; ++i) {
    skin->Vertices()->Add(TAffineVector{static_cast<float>(i), 0, 0});
    skin->Normals()->Add(TAffineVector{0, 1, 0});
  }
  // Two weights per vertex and room for 5 rows, with only 3 in use. A round trip then shows that
  // the capacity is stored apart from the count.
  skin->SetWeightsPerVertex(2);
  skin->SetWeightRowCapacity(5);
  skin->SetWeightRowCount(3);
  for (int i = 0; i < 3; ++i) {
    // Every vertex gives weight 0.75 to bone 0 and 0.25 to bone 1. These ids match the two bones
    // added below.
    skin->Weight(i, 0) = {0, 0.75f};
    skin->Weight(i, 1) = {1, 0.25f};
  }
  new TSkeletonBone(mesh.Skeleton()->RootBones(), 0);
  new TSkeletonBone(mesh.Skeleton()->RootBones(), 1);
  // Both bones sit at the origin in this single frame.
  AddFrame(*mesh.Skeleton(), {{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}});
}

TEST(MeshAnimationArchiveTest, MorphTargetsAndWeightsThroughAGlsmFile) {
  TGLFreeForm mesh(nullptr);
  BuildAnimatedMesh(mesh);
  TStringStream file("");
  mesh.SaveToStream("animated.glsm", &file);
  // The skinned object's archive ends with its version, the counts and the raw rows.
  Bytes tail;
  // Weight version 0, then row count 3, weights per vertex 2 and capacity 5.
  tail.Int(0).Int(3).Int(2).Int(5);
  for (int i = 0; i < 3; ++i) {
    const TVertexBoneWeight row[2] = {{0, 0.75f}, {1, 0.25f}};
    // Only the 3 used rows are written, each as its raw TVertexBoneWeight pair. The 2 spare rows
    // of capacity are not.
    tail.Raw(row, sizeof(row));
  }
  tail.End();
  const std::string data = file.DataString();
  ASSERT_GE(data.size(), tail.data.size());
  EXPECT_EQ(data.substr(data.size() - tail.data.size()), tail.data);

  TGLFreeForm read(nullptr);
  // The reading mesh gets the source's bones before loading, so the skinned object finds bones 0
  // and 1 when its weights are linked.
  read.Skeleton()->Assign(mesh.Skeleton());
  // The stream is rewound, because saving left its position at the end.
  file.SetPosition(0);
  read.LoadFromStream("animated.glsm", &file);
  ASSERT_EQ(read.MeshObjects()->Count(), 2);
  auto* morph = dynamic_cast<TMorphableMeshObject*>(read.MeshObjects()->Items(0));
  ASSERT_NE(morph, nullptr);
  ASSERT_EQ(morph->MorphTargets()->Count(), 2);
  EXPECT_EQ(morph->MorphTargets()->Items(1)->Owner(), morph->MorphTargets());
  ExpectPoint(morph->MorphTargets()->Items(1)->Vertices()->Items(0), {1, 0, 0});
  auto* skin = dynamic_cast<TSkeletonMeshObject*>(read.MeshObjects()->Items(1));
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->WeightRowCount(), 3);
  EXPECT_EQ(skin->WeightsPerVertex(), 2);
  EXPECT_EQ(skin->WeightRowCapacity(), 5);
  EXPECT_EQ(skin->Weight(2, 1).BoneID, 1);
  EXPECT_EQ(skin->Weight(2, 1).Weight, 0.25f);
  // Linked after reading: one inverted mesh per weight slot.
  EXPECT_EQ(skin->InvertedMeshCount(), 2);
  // Rewriting the read list must give the original's bytes, with morph targets, weights and
  // capacity included.
  EXPECT_EQ(read.MeshObjects()->SaveToString(), mesh.MeshObjects()->SaveToString());
}

TEST(MeshAnimationArchiveTest, HostileWeightHeadersAreRefused) {
  // The archive of a list with one skinned object without weights, less its weight part (version
  // and three zero counts) and the list end.
  TGLFreeForm source(nullptr);
  TSkeletonMeshObject::CreateOwned(source.MeshObjects())->Vertices()->Add(TAffineVector{1, 2, 3});
  const std::string whole = source.MeshObjects()->SaveToString();
  // The skinned object without weights ends in 9 bytes: four zero ints and the list end. The
  // assertion below checks this.
  const std::string prefix = whole.substr(0, whole.size() - 9);
  Bytes empty;
  empty.Int(0).Int(0).Int(0).Int(0).End();
  ASSERT_EQ(whole.substr(prefix.size()), empty.data);

  struct Case {
    const char* name;
    int32_t count, perVertex, capacity;
    size_t rowBytes;  // raw bytes that follow
    bool accepted;
  };
  const int32_t kMax = 2147483647;
  // The cases are hostile header triples. 8 raw bytes are one weight of one bone id and one float.
  const Case cases[] = {
      {"count above capacity", 4, 1, 2, 32, false},
      {"negative count", -1, 1, 2, 0, false},
      {"negative weights per vertex", 1, -1, 2, 0, false},
      {"negative capacity", 0, 1, -2, 0, false},
      {"rows beyond the data", 1000000, 1000000, 1000000, 64, false},
      {"32-bit product wraps", kMax, kMax, kMax, 64, false},
      {"truncated rows", 2, 1, 2, 8, false},
      {"huge capacity, one row", 1, 1, kMax, 8, true},
      {"no rows", 0, 3, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGLFreeForm mesh(nullptr);
    BuildAnimatedMesh(mesh);
    const std::string before = mesh.MeshObjects()->SaveToString();
    Bytes b;
    // The hostile weight part is spliced onto the valid prefix: version 0, the three header ints,
    // the raw bytes, then the list end.
    b.Raw(prefix.data(), prefix.size()).Int(0).Int(c.count).Int(c.perVertex).Int(c.capacity);
    const std::vector<char> rows(c.rowBytes, 0);
    b.Raw(rows.data(), rows.size()).End();
    // Accepted headers must round-trip byte for byte. "huge capacity, one row" reads back with
    // capacity INT32_MAX while only 8 bytes of rows are present.
    if (c.accepted) {
      mesh.MeshObjects()->LoadFromString(b.data);
      auto* skin = dynamic_cast<TSkeletonMeshObject*>(mesh.MeshObjects()->Items(0));
      ASSERT_NE(skin, nullptr);
      EXPECT_EQ(skin->WeightRowCount(), c.count);
      EXPECT_EQ(skin->WeightRowCapacity(), c.capacity);
      EXPECT_EQ(mesh.MeshObjects()->SaveToString(), b.data);
    } else {
      EXPECT_THROW(mesh.MeshObjects()->LoadFromString(b.data), Exception);
      // A refused header leaves the mesh list exactly as BuildAnimatedMesh made it.
      EXPECT_EQ(mesh.MeshObjects()->SaveToString(), before);
    }
  }
}

TEST(MeshAnimationArchiveTest, BrokenMorphTargetsLeaveTheList) {
  TGLFreeForm mesh(nullptr);
  BuildAnimatedMesh(mesh);
  const std::string before = mesh.MeshObjects()->SaveToString();
  // Prefixes are taken every 7 bytes, starting at the empty one, and each must fail without
  // touching the list.
  for (size_t n = 0; n < before.size(); n += 7) {
    EXPECT_THROW(mesh.MeshObjects()->LoadFromString(before.substr(0, n)), Exception) << n;
    ASSERT_EQ(mesh.MeshObjects()->SaveToString(), before) << n;
  }
}

}  // namespace
