// Class references and the registry of classes by name.
#include <gtest/gtest.h>

#include "platform/rtl/ClassRegistry.h"

namespace {

// Root of the test hierarchy; its class reference is the parent that TRegOwned's reports, and the
// one the registry test registers and then removes.
class TRegBase : public TPersistent {
  PELU_CLASS_ROOT(TRegBase)
 public:
  TRegBase() = default;
};

// Built only with an owner; Create(&owner) on its class reference must hand that owner to this
// constructor, which OwnerGiven lets the test see.
class TRegOwned : public TRegBase {
  PELU_CLASS(TRegOwned, TRegBase)
 public:
  explicit TRegOwned(TPersistent* owner) : owner_(owner) {}
  TPersistent* OwnerGiven() const { return owner_; }

 private:
  TPersistent* owner_;
};

// Abstract through Run, so its class reference reports IsAbstract and Create throws EAbstractError
// instead of building one.
class TRegAbstract : public TRegBase {
  PELU_CLASS(TRegAbstract, TRegBase)
 public:
  virtual void Run() = 0;
};

// Never registered; the registry test checks that it is still absent at the end.
class TRegOther : public TPersistent {
  PELU_CLASS_ROOT(TRegOther)
 public:
  TRegOther() = default;
};

TEST(ClassRegistryTest, ReferencesKnowNameParentAndConstructor) {
  EXPECT_EQ(TRegOwned::StaticClass().ClassName(), "TRegOwned");
  EXPECT_EQ(TRegOwned::StaticClass().ClassParent(), &TRegBase::StaticClass());
  EXPECT_TRUE(TRegOwned::StaticClass().InheritsFrom(&TRegBase::StaticClass()));
  // InheritsFrom counts a class as inheriting from itself and looks only upward: the base does not
  // inherit from its child.
  EXPECT_TRUE(TRegOwned::StaticClass().InheritsFrom(&TRegOwned::StaticClass()));
  EXPECT_FALSE(TRegBase::StaticClass().InheritsFrom(&TRegOwned::StaticClass()));

  TRegBase owner;
  std::unique_ptr<TPersistent> made = TRegOwned::StaticClass().Create(&owner);
  auto* owned = dynamic_cast<TRegOwned*>(made.get());
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(owned->OwnerGiven(), &owner);
  EXPECT_EQ(&owned->ClassType(), &TRegOwned::StaticClass());
  // Through a base reference ClassType still gives the class that was created, not the static
  // type.
  const TRegBase& asBase = *owned;
  EXPECT_EQ(&asBase.ClassType(), &TRegOwned::StaticClass());

  EXPECT_TRUE(TRegAbstract::StaticClass().IsAbstract());
  try {
    TRegAbstract::StaticClass().Create();
    ADD_FAILURE() << "abstract class created";
  } catch (const EAbstractError& e) {
    EXPECT_EQ(e.Message(), "Abstract class TRegAbstract cannot be created");
  }
}

// GetClass and FindClass work on one registry shared by the process, so this test starts and ends
// with TRegBase unregistered.
TEST(ClassRegistryTest, RegisterFindAndUnregister) {
  EXPECT_EQ(GetClass("TRegBase"), nullptr);
  try {
    FindClass("TRegBase");
    ADD_FAILURE() << "unregistered class found";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class TRegBase not found");
  }
  RegisterClass(TRegBase::StaticClass());
  RegisterClass(TRegBase::StaticClass());  // again: nothing happens
  EXPECT_EQ(&FindClass("TRegBase"), &TRegBase::StaticClass());
  EXPECT_EQ(GetClass("tregbase"), nullptr);  // names are exact

  // A different reference under a taken name is refused: the name, not the reference, is the key.
  static const TPersistentClass impostor("TRegBase", nullptr, nullptr);
  try {
    RegisterClass(impostor);
    ADD_FAILURE() << "second class under a taken name";
  } catch (const EFilerException& e) {
    EXPECT_EQ(e.Message(), "A class named TRegBase already exists");
  }
  UnRegisterClass(impostor);  // not the registered one: nothing happens
  EXPECT_EQ(GetClass("TRegBase"), &TRegBase::StaticClass());
  UnRegisterClass(TRegBase::StaticClass());
  EXPECT_EQ(GetClass("TRegBase"), nullptr);
  EXPECT_EQ(GetClass("TRegOther"), nullptr);
}

}  // namespace
