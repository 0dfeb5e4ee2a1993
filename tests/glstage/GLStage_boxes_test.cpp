// Boxes that follow the objects: a directly drawn object's own box after a size change, and the
// parent's box of children after a child leaves or joins.
#include <gtest/gtest.h>

#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLStage.h"

namespace {

TEST(Boxes, ADirectlyDrawnObjectsBoxFollowsItsSize) {
  TComponent owner(nullptr);
  TGLStage scene(&owner);
  auto* cube = static_cast<TGLCube*>(scene.Objects()->AddNewChild(TGLCube::StaticClass()));
  ASSERT_TRUE(cube->StyleFlags().Contains(sfDirectDraw));
  const TVector down{0, -1, 0, 0};
  // Computes and caches the box of width 1: x = 1.8 is outside.
  EXPECT_EQ(scene.RayCastIntersect({1.8f, 5, 0, 1}, down), nullptr);
  cube->SetCubeWidth(4);
  TVector hit{};
  EXPECT_EQ(scene.RayCastIntersect({1.8f, 5, 0, 1}, down, &hit), cube);
  EXPECT_FLOAT_EQ(hit.Y, 0.5f);
  EXPECT_FLOAT_EQ(cube->AxisAlignedBoundingBoxUnscaled(false).Max.X, 2);
}

TEST(Boxes, LeavingAndJoiningChildrenStaleTheParentsBox) {
  TComponent owner(nullptr);
  TGLStage scene(&owner);
  auto* parent = scene.Objects()->AddNewChild(TGLDummyCube::StaticClass());
  auto* child = static_cast<TGLCube*>(parent->AddNewChild(TGLCube::StaticClass()));
  child->SetCubeWidth(6);
  EXPECT_FLOAT_EQ(BBToMinMax(parent->BoundingBoxOfChildren()).Max.X, 3);
  ASSERT_FALSE(parent->BoxFlags().Contains(bfChildBoxesStale));

  parent->Remove(child, false);
  EXPECT_TRUE(parent->BoxFlags().Contains(bfChildBoxesStale));
  EXPECT_FLOAT_EQ(BBToMinMax(parent->BoundingBoxOfChildren()).Max.X, 0);

  parent->Insert(0, child);
  EXPECT_TRUE(parent->BoxFlags().Contains(bfChildBoxesStale));
  EXPECT_FLOAT_EQ(BBToMinMax(parent->BoundingBoxOfChildren()).Max.X, 3);
}

}  // namespace
