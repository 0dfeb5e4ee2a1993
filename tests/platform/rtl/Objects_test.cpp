/*
 * Exercises the component and persistence classes through their visible effects. The test
 * components log their destruction and lost links into g_log, which the fixture points at its own
 * vector for each test, so whole logs can be compared in order. Assign is tried both through the
 * destination's override and through the source's AssignTo fallback. Ownership is checked by
 * freeing owners and owned components, and free notifications, names and the destroying state are
 * checked by what they change.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Objects.h"

namespace {

// Log of destructions and notifications shared by the test components.
std::vector<std::string>* g_log = nullptr;

// Logs its own destruction and clears link when the component it names is removed, which is how
// the tests see notifications arrive.
class TTestComponent : public TComponent {
 public:
  TTestComponent(TComponent* owner, std::string tag) : TComponent(owner), tag_(std::move(tag)) {}
  ~TTestComponent() override {
    if (g_log) g_log->push_back("free " + tag_);
  }
  TComponent* link = nullptr;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == link) {
      link = nullptr;
      if (g_log) g_log->push_back(tag_ + " lost link");
    }
  }

 private:
  std::string tag_;
};

class TPoint2 : public TPersistent {
 public:
  int x = 0, y = 0;
  void Assign(const TPersistent* source) override {
    // Copies only from another TPoint2. Any other source goes to the base Assign, which the tests
    // show tries the source's AssignTo and otherwise raises EConvertError.
    if (auto* p = dynamic_cast<const TPoint2*>(source)) {
      x = p->x;
      y = p->y;
    } else {
      TPersistent::Assign(source);
    }
  }
};

// Knows how to copy itself into a TPoint2, which does not know it: the AssignTo fallback.
class TPolar : public TPersistent {
 public:
  int radius = 0;

 protected:
  void AssignTo(TPersistent* dest) const override {
    if (auto* p = dynamic_cast<TPoint2*>(dest)) {
      p->x = radius;
      p->y = 0;
    } else {
      TPersistent::AssignTo(dest);
    }
  }
};

class ObjectsTest : public ::testing::Test {
 protected:
  // Pointing g_log at the vector only during a test keeps destructors run outside a fixture from
  // logging into a destroyed vector.
  void SetUp() override { g_log = &log; }
  void TearDown() override { g_log = nullptr; }
  std::vector<std::string> log;
};

}  // namespace

TEST_F(ObjectsTest, ClassNameIsTheDynamicClassWithoutScope) {
  TPoint2 p;
  const TPersistent& asBase = p;
  EXPECT_EQ(asBase.ClassName(), "TPoint2");
  TComponent c(nullptr);
  EXPECT_EQ(c.ClassName(), "TComponent");
}

TEST_F(ObjectsTest, AssignCopiesKnownSourcesAndRaisesForOthers) {
  TPoint2 a, b;
  b.x = 3;
  b.y = 4;
  a.Assign(&b);
  EXPECT_EQ(a.x, 3);
  EXPECT_EQ(a.y, 4);

  TPolar polar;
  polar.radius = 9;
  a.Assign(&polar);  // through the source's AssignTo
  EXPECT_EQ(a.x, 9);
  EXPECT_EQ(a.y, 0);

  struct Case { TPersistent* dest; const TPersistent* source; const char* message; };
  // TPolar has no Assign for a TPoint2 and TPoint2 has no AssignTo, so the first case fails both
  // ways. A null source is named nil in the message.
  const Case cases[] = {
      {&polar, &a, "Cannot assign a TPoint2 to a TPolar"},
      {&a, nullptr, "Cannot assign a nil to a TPoint2"},
  };
  for (const auto& c : cases) {
    try {
      c.dest->Assign(c.source);
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST_F(ObjectsTest, OwnerFreesOwnedComponentsLastFirst) {
  auto* owner = new TTestComponent(nullptr, "owner");
  auto* a = new TTestComponent(owner, "a");
  new TTestComponent(owner, "b");
  new TTestComponent(a, "a1");
  ASSERT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(0), a);
  EXPECT_EQ(a->Owner(), owner);
  EXPECT_EQ(a->ComponentIndex(), 0);
  EXPECT_THROW(owner->Components(2), EListError);
  delete owner;
  // The owner's own destructor body logs before the base frees what it owns. Owned components go
  // last-first, b before a, and a frees a1 after logging itself.
  EXPECT_EQ(log, (std::vector<std::string>{"free owner", "free b", "free a", "free a1"}));
}

TEST_F(ObjectsTest, FreeingAnOwnedComponentLeavesItsOwnerList) {
  TComponent owner(nullptr);
  auto* a = new TTestComponent(&owner, "a");
  auto* b = new TTestComponent(&owner, "b");
  b->link = a;
  delete a;  // siblings hear it through the owner
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), b);
  EXPECT_EQ(b->link, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"free a", "b lost link"}));
}

TEST_F(ObjectsTest, FreeNotificationAcrossOwners) {
  TComponent ownerA(nullptr), ownerB(nullptr);
  auto* viewer = new TTestComponent(&ownerA, "viewer");
  auto* scene = new TTestComponent(&ownerB, "scene");
  viewer->link = scene;
  // viewer and scene have different owners, so only this registration makes scene's destruction
  // reach viewer.
  viewer->FreeNotification(scene);
  scene->link = viewer;
  delete scene;
  EXPECT_EQ(viewer->link, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"free scene", "viewer lost link"}));

  // After RemoveFreeNotification nothing is heard, and no dangling entry remains.
  auto* other = new TTestComponent(nullptr, "other");
  viewer->link = other;
  viewer->FreeNotification(other);
  viewer->RemoveFreeNotification(other);
  delete other;
  // With the registration removed, no opRemove arrives and link still holds the freed pointer. It
  // is only compared, never followed, and it is cleared before viewer is deleted.
  EXPECT_EQ(viewer->link, other);
  viewer->link = nullptr;
  delete viewer;  // must not touch the freed component
}

TEST_F(ObjectsTest, NamesAreUniqueWithinAnOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  a->SetName("Cadencer1");
  // Lookup ignores case, and so does the duplicate check below.
  EXPECT_EQ(owner.FindComponent("cadencer1"), a);
  EXPECT_EQ(a->GetNamePath(), "Cadencer1");
  auto* b = new TComponent(&owner);
  try {
    b->SetName("CADENCER1");
    FAIL() << "no exception";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "A component named CADENCER1 already exists");
  }
  EXPECT_THROW(b->SetName("1abc"), EComponentError);
  a->SetName("cadencer1");  // a new case of its own name is fine
  EXPECT_EQ(a->Name(), "cadencer1");

  // Moving to another owner.
  TComponent other(nullptr);
  // Inserting into other also takes a out of its first owner's list.
  other.InsertComponent(a);
  EXPECT_EQ(a->Owner(), &other);
  EXPECT_EQ(owner.ComponentCount(), 1);
  other.RemoveComponent(a);
  EXPECT_EQ(a->Owner(), nullptr);
  // Once removed, a has no owner, so the test frees it itself. b is still owned by owner and goes
  // with it at scope end.
  delete a;
}

TEST_F(ObjectsTest, DestroyingMarksOwnedComponents) {
  struct TProbe : TComponent {
    using TComponent::TComponent;
    bool sawDestroying = false;
    // Owned components already carry csDestroying while their owner's destructor frees them. flag
    // carries the result out because the probe no longer exists afterwards.
    ~TProbe() override { sawDestroying = ComponentState().Contains(csDestroying); *flag = sawDestroying; }
    bool* flag = nullptr;
  };
  bool childSaw = false;
  auto* owner = new TComponent(nullptr);
  auto* child = new TProbe(owner);
  child->flag = &childSaw;
  EXPECT_FALSE(child->ComponentState().Contains(csDestroying));
  delete owner;
  EXPECT_TRUE(childSaw);
}
