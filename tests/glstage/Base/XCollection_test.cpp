// XCollection: acceptance of item classes, name paths, assignment and the archive by class name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glstage/Source/Base/XCollection.h"
#include "platform/rtl/Streams.h"

namespace {

using Bytes = std::vector<uint8_t>;
// These convert between archive strings and byte vectors, so that gtest compares and prints them
// element by element.
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

class TItemA : public TXCollectionItem {
  PELU_CLASS(TItemA, TXCollectionItem)
 public:
  // The class descriptor defaults to TItemA's own; derived classes pass theirs so the base records
  // the most derived class.
  explicit TItemA(TXCollection* owner, const TXCollectionItemClass& c = XCollectionItemClassOf<TItemA>())
      : TXCollectionItem(owner, c) {}
  static std::string FriendlyName() { return "Item A"; }
};

class TItemB : public TItemA {
  PELU_CLASS(TItemB, TItemA)
 public:
  // TItemB supplies its own description and category. TItemA has neither, and the test shows its
  // description falling back to its friendly name and its category being empty.
  explicit TItemB(TXCollection* owner, const TXCollectionItemClass& c = XCollectionItemClassOf<TItemB>())
      : TItemA(owner, c) {}
  static std::string FriendlyName() { return "B"; }
  static std::string DisplayDescription() { return "The B item"; }
  static std::string CategoryName() { return "Letters"; }
};

class TItemUnique : public TXCollectionItem {
  PELU_CLASS(TItemUnique, TXCollectionItem)
 public:
  explicit TItemUnique(TXCollection* owner, const TXCollectionItemClass& c = XCollectionItemClassOf<TItemUnique>())
      : TXCollectionItem(owner, c) {}
  static std::string FriendlyName() { return "Unique"; }
  // A unique class lets the collection refuse a second item of that class or of its descendants.
  static bool IsUnique() { return true; }
};

class TItemUniqueChild : public TItemUnique {
  PELU_CLASS(TItemUniqueChild, TItemUnique)
 public:
  explicit TItemUniqueChild(TXCollection* owner,
                            const TXCollectionItemClass& c = XCollectionItemClassOf<TItemUniqueChild>())
      : TItemUnique(owner, c) {}
  static std::string FriendlyName() { return "Unique child"; }
};

class TItemPicky : public TXCollectionItem {
  PELU_CLASS(TItemPicky, TXCollectionItem)
 public:
  explicit TItemPicky(TXCollection* owner, const TXCollectionItemClass& c = XCollectionItemClassOf<TItemPicky>())
      : TXCollectionItem(owner, c) {}
  static std::string FriendlyName() { return "Picky"; }
  // Returning false makes every collection refuse this class.
  static bool AcceptsOwner(const TXCollection*) { return false; }
};

// An owner with a name path, as a scene object gives one.
class TNamed : public TPersistent {
 public:
  std::string path;
  // The name path returned here becomes the prefix of the paths of the collection and its items.
  std::string GetNamePath() const override { return path; }
};

// This returns the caught Exception's message, or the text "(no exception)" when the call returns
// normally, so that tables can list successes and failures side by side.
std::string Message(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

TEST(XCollectionTest, ItemsJoinAndLeaveTheirOwner) {
  TNamed cube;
  cube.path = "Cube1";
  TXCollection collection(&cube);
  // Constructing an item with an owner adds it to that collection, and its name defaults to the
  // class's friendly name.
  auto* a = new TItemA(&collection);
  new TItemB(&collection);
  auto* c = new TItemA(&collection);
  EXPECT_EQ(collection.Count(), 3);
  EXPECT_EQ(a->Name(), "Item A");
  EXPECT_EQ(collection.Items(1)->Name(), "B");
  EXPECT_EQ(c->Index(), 2);
  // An item's path is the owner's path plus ".XCollection[index]".
  EXPECT_EQ(c->GetNamePath(), "Cube1.XCollection[2]");
  EXPECT_EQ(collection.GetNamePath(), "Cube1.XCollection");
  // Deleting an item removes it from the collection and shifts later indexes down, so c moves from
  // 2 to 1.
  delete a;
  EXPECT_EQ(collection.Count(), 2);
  EXPECT_EQ(c->Index(), 1);

  TXCollection orphan(nullptr);
  // With no owner, the name path falls back to the class name.
  EXPECT_EQ(orphan.GetNamePath(), "TXCollection");
  TItemA loose(nullptr);
  EXPECT_EQ(loose.Index(), -1);
  EXPECT_EQ(loose.GetNamePath(), "TItemA");

  const TXCollectionItemClass& b = XCollectionItemClassOf<TItemB>();
  EXPECT_EQ(b.DisplayDescription(), "The B item");
  EXPECT_EQ(b.CategoryName(), "Letters");
  EXPECT_EQ(XCollectionItemClassOf<TItemA>().DisplayDescription(), "Item A");
  EXPECT_EQ(XCollectionItemClassOf<TItemA>().CategoryName(), "");
}

TEST(XCollectionTest, UniqueAndPickyClassesAreRejected) {
  TXCollection collection(nullptr);
  // Once a unique item is present, the collection refuses that class and its descendants, while an
  // ordinary class is still accepted.
  new TItemUnique(&collection);
  EXPECT_FALSE(collection.AcceptsItemClass(XCollectionItemClassOf<TItemUnique>()));
  EXPECT_FALSE(collection.AcceptsItemClass(XCollectionItemClassOf<TItemUniqueChild>()));
  EXPECT_TRUE(collection.AcceptsItemClass(XCollectionItemClassOf<TItemA>()));
  EXPECT_FALSE(collection.AcceptsItemClass(XCollectionItemClassOf<TItemPicky>()));
  // Constructing a refused item throws, and the collection's count stays at 1.
  EXPECT_EQ(Message([&] { new TItemUnique(&collection); }), "Addition of TItemUnique to TXCollection rejected.");
  EXPECT_EQ(collection.Count(), 1);

  // A unique class is refused when an item of a descendant class is present.
  TXCollection other(nullptr);
  new TItemUniqueChild(&other);
  EXPECT_FALSE(other.AcceptsItemClass(XCollectionItemClassOf<TItemUnique>()));
}

TEST(XCollectionTest, AssignCopiesItemsClassByClass) {
  TXCollection source(nullptr);
  new TItemA(&source);
  auto* b = new TItemB(&source);
  b->SetName("renamed");
  TXCollection copy(nullptr);
  new TItemA(&copy);
  // Assign replaces the existing TItemA with copies of the same classes, keeps the renamed name,
  // and sets the copies' owner to copy.
  copy.Assign(&source);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_NE(dynamic_cast<TItemB*>(copy.Items(1)), nullptr);
  EXPECT_EQ(copy.Items(1)->Name(), "renamed");
  EXPECT_EQ(copy.Items(1)->Owner(), &copy);
  // Assigning null empties the collection.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 0);
}

TEST(XCollectionTest, ArchiveNamesEachClassOnce) {
  TXCollection empty(nullptr);
  TStringStream emptyStream;
  {
    TBinaryWriter writer(&emptyStream);
    // An empty collection writes only its count.
    empty.WriteToFiler(&writer);
  }
  EXPECT_EQ(ToBytes(emptyStream.DataString()), (Bytes{0x02, 0x00}));

  TXCollection collection(nullptr);
  new TItemA(&collection);
  new TItemA(&collection);
  TStringStream stream;
  {
    TBinaryWriter writer(&stream);
    collection.WriteToFiler(&writer);
  }
  const Bytes expected = {0x02, 0x02,                                                    // count
                          0x12, 6, 0, 0, 0, 'T', 0, 'I', 0, 't', 0, 'e', 0, 'm', 0, 'A', 0,  // class
                          0x02, 0x00, 0x12, 6, 0, 0, 0, 'I', 0, 't', 0, 'e', 0, 'm', 0, ' ', 0, 'A', 0,
                          0x02, 0x00,  // class index 0
                          0x02, 0x00, 0x12, 6, 0, 0, 0, 'I', 0, 't', 0, 'e', 0, 'm', 0, ' ', 0, 'A', 0};
  EXPECT_EQ(ToBytes(stream.DataString()), expected);

  // Without registration the class name is unknown; zero items need nothing.
  TXCollection back(nullptr);
  {
    TStringStream in(Str(expected));
    TBinaryReader reader(&in);
    // Reading an unregistered class name fails with this exact message, while a zero count reads
    // no class name at all.
    EXPECT_EQ(Message([&] { back.ReadFromFiler(&reader); }),
              "Class TItemA unknown. Add the relevant unit to your \"uses\".");
  }
  {
    TStringStream in(Str({0x02, 0x00}));
    TBinaryReader reader(&in);
    back.ReadFromFiler(&reader);
    EXPECT_EQ(back.Count(), 0);
  }

  // After registration, the same bytes load two TItemA items; unregistration at the end keeps
  // later tests from finding TItemA.
  RegisterXCollectionItemClass(XCollectionItemClassOf<TItemA>());
  EXPECT_EQ(FindXCollectionItemClass("TItemA"), &XCollectionItemClassOf<TItemA>());
  {
    TStringStream in(Str(expected));
    TBinaryReader reader(&in);
    back.ReadFromFiler(&reader);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_NE(dynamic_cast<TItemA*>(back.Items(1)), nullptr);
  }
  // Every text kind names a class: here an 8-bit one, and a bad index after it.
  const struct {
    Bytes bytes;
    std::string message;
  } hostile[] = {
      {{0x02, 0x01, 0x06, 6, 'T', 'I', 't', 'e', 'm', 'A', 0x02, 0x00, 0x06, 1, 'x'}, "(no exception)"},
      {{0x02, 0x02, 0x06, 6, 'T', 'I', 't', 'e', 'm', 'A', 0x02, 0x00, 0x06, 1, 'x', 0x02, 0x01},
       "Broken XCollection archive"},
      {{0x02, 0x01, 0x06, 6, 'T', 'I', 't', 'e', 'm', 'A', 0x02, 0x01}, "Assertion failed (XCollection, line 342)"},
      {{0x02, 0x01, 0x14, 6, 0, 0, 0, 'T', 'I', 't', 'e', 'm', 'A', 0x02, 0x00, 0x0C, 1, 0, 0, 0, 'y'},
       "(no exception)"},
      {{0x02, 0x03, 0x06, 6, 'T', 'I', 't', 'e', 'm', 'A', 0x02, 0x00}, "Stream read error"},
  };
  // Each case reads into a fresh collection, and the result must match the listed message exactly.
  for (const auto& h : hostile) {
    TStringStream in(Str(h.bytes));
    TBinaryReader reader(&in);
    TXCollection target(nullptr);
    EXPECT_EQ(Message([&] { target.ReadFromFiler(&reader); }), h.message);
    // Only the cases that load without error are required to hold at least one item; for the
    // failing ones the bound is zero.
    EXPECT_GE(target.Count(), h.message == "(no exception)" ? 1 : 0);
  }
  UnregisterXCollectionItemClass(XCollectionItemClassOf<TItemA>());
  EXPECT_EQ(FindXCollectionItemClass("TItemA"), nullptr);
}

}  // namespace
