// Nodes: their display name, the changes they pass to the owner, and their spline.
#include <gtest/gtest.h>

#include "glstage/Source/GLNodes.h"
#include "glstage/Source/GLObjects.h"

namespace {

// An owner that counts the changes it hears of.
class TCountingOwner : public TGLUpdateAbleComponent {
 public:
  // Tests node collections: coordinate formatting and stored flags, change reports to this owner,
  // which counts NotifyChange calls, cubic splines through the nodes, and structure changes of a
  // lines object.
  TCountingOwner() : TGLUpdateAbleComponent(nullptr) {}
  void NotifyChange(TObject*) override { ++changes; }
  int changes = 0;
};

TEST(Nodes, DisplayNameHasFourDecimals) {
  TGLNodes nodes(nullptr);
  TGLNode* node = nodes.Add();
  node->SetX(1.5f);
  node->SetY(-2);
  node->SetZ(1.0f / 3);
  // Each coordinate gets four decimals, e.g. 1/3 gives 0.3333.
  EXPECT_EQ(node->DisplayName(), "1.5000; -2.0000; 0.3333");
  EXPECT_TRUE(node->XStored());
  EXPECT_TRUE(node->ZStored());
  node->SetY(0);
  // A coordinate of 0 is not stored.
  EXPECT_FALSE(node->YStored());

  TGLNode* copy = nodes.Add();
  copy->Assign(node);
  // Assign copies the coordinates, Y now 0.
  EXPECT_EQ(copy->DisplayName(), "1.5000; 0.0000; 0.3333");
}

TEST(Nodes, ChangesReachTheOwnerUnlessUpdating) {
  TCountingOwner owner;
  TGLNodes nodes(&owner);
  TGLNode* node = nodes.Add();
  // Adding a node reports once.
  EXPECT_EQ(owner.changes, 1);
  node->SetX(1);
  EXPECT_EQ(owner.changes, 2);
  nodes.BeginUpdate();
  node->SetY(2);
  nodes.Add();
  // Between BeginUpdate and EndUpdate nothing reaches the owner.
  EXPECT_EQ(owner.changes, 2);
  nodes.EndUpdate();
  // The collection's own report and the nodes' one.
  EXPECT_EQ(owner.changes, 4);
  nodes.Delete(0);
  // Deleting a node reports once more.
  EXPECT_EQ(owner.changes, 5);
}

TEST(Nodes, CubicSplineThroughTheNodes) {
  TGLNodes nodes(nullptr);
  const float xs[] = {0, 1, 3};
  const float ys[] = {0, 2, 0};
  for (int i = 0; i < 3; ++i) {
    TGLNode* node = nodes.Add();
    node->SetX(xs[i]);
    node->SetY(ys[i]);
    node->SetZ(-1);
  }
  const std::unique_ptr<TCubicSpline> spline = nodes.MakeCubicSpline();
  ASSERT_EQ(spline->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    float x, y, z;
    // Parameter i lands on node i.
    spline->PointAt(static_cast<float>(i), x, y, z);
    EXPECT_NEAR(x, xs[i], 1e-5);
    EXPECT_NEAR(y, ys[i], 1e-5);
    EXPECT_NEAR(z, -1, 1e-5);
  }
}

TEST(Nodes, LinesNodesMakeStructureChanges) {
  TGLLines lines(nullptr);
  TGLLinesNode* node = lines.Nodes()->Add();
  // Cleared first, so only the change below can set the flag.
  lines.ClearStructureChanged();
  node->SetX(4);
  EXPECT_TRUE(lines.Changes().Contains(cfStructure));
  lines.ClearStructureChanged();
  // A colour change also counts as a structure change.
  node->Color()->SetRed(1);
  EXPECT_TRUE(lines.Changes().Contains(cfStructure));
}

}  // namespace
