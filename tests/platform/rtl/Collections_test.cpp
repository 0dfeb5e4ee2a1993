// Collections: items made, numbered, moved and freed by their collection; change reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Collections.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Item with a name; Rename, and Assign from another TNamedItem, call Changed(false), which reaches
// the collection as Update with this item, while Assign from any other source is left to the base
// class.
class TNamedItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  std::string name;
  std::string DisplayName() const override { return name; }
  void Assign(const TPersistent* source) override {
    if (const auto* other = dynamic_cast<const TNamedItem*>(source)) {
      name = other->name;
      Changed(false);
    } else {
      TCollectionItem::Assign(source);
    }
  }
  void Rename(const std::string& n) {
    name = n;
    Changed(false);
  }
};

// Records the reports it gets.
class TRecordingCollection : public TOwnedCollection {
 public:
  // Gives TNamedItem as the item class, so Add and Insert make TNamedItem objects and Named may
  // cast them.
  explicit TRecordingCollection(TPersistent* owner) : TOwnedCollection(owner, &CollectionItemClassOf<TNamedItem>) {}
  std::vector<TCollectionItem*> updates;
  std::vector<TCollectionNotification> notes;

 protected:
  // A null item stands for a change of the whole collection, as after Add or after the closing
  // EndUpdate.
  void Update(TCollectionItem* item) override { updates.push_back(item); }
  void Notify(TCollectionItem*, TCollectionNotification action) override { notes.push_back(action); }
};

class TPathOwner : public TPersistent {
 public:
  std::string GetNamePath() const override { return "Library1"; }
};

// Unchecked cast: valid only for items of a TRecordingCollection.
TNamedItem* Named(TCollectionItem* item) { return static_cast<TNamedItem*>(item); }

TEST(CollectionTest, AddInsertMoveAndDelete) {
  TPathOwner owner;
  TRecordingCollection c(&owner);
  Named(c.Add())->name = "a";
  Named(c.Add())->name = "b";
  Named(c.Insert(0))->name = "first";
  ASSERT_EQ(c.Count(), 3);
  EXPECT_EQ(c.Items(0)->DisplayName(), "first");
  EXPECT_EQ(c.Items(2)->DisplayName(), "b");
  EXPECT_EQ(c.Items(0)->ID(), 2);  // IDs follow creation, not position
  EXPECT_EQ(c.FindItemID(1), c.Items(2));
  EXPECT_EQ(c.FindItemID(7), nullptr);
  EXPECT_EQ(c.Items(2)->Index(), 2);
  // The name path joins the owner's path, the collection's class name and the item's index in
  // brackets.
  EXPECT_EQ(c.Items(2)->GetNamePath(), "Library1.TRecordingCollection[2]");

  // Moves "b" from last to first: the order becomes b, first, a, so Delete(1) then removes
  // "first".
  c.Items(2)->SetIndex(0);
  EXPECT_EQ(c.Items(0)->DisplayName(), "b");
  c.Delete(1);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.Items(1)->DisplayName(), "a");
  try {
    c.Items(2);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (2)");
  }

  // An item moves between collections and leaves when freed.
  TRecordingCollection other(nullptr);
  TCollectionItem* moved = c.Items(0);
  // SetCollection takes the item out of c before adding it to other; deleting the item later
  // removes it from other as well.
  moved->SetCollection(&other);
  EXPECT_EQ(c.Count(), 1);
  EXPECT_EQ(other.Count(), 1);
  EXPECT_EQ(moved->Collection(), &other);
  delete moved;
  EXPECT_EQ(other.Count(), 0);

  // Outside any collection an item has index -1 and its class name as its name path.
  TNamedItem loose(nullptr);
  EXPECT_EQ(loose.Index(), -1);
  EXPECT_EQ(loose.GetNamePath(), "TNamedItem");
}

TEST(CollectionTest, ChangesAreReportedOnceWhileUpdating) {
  TRecordingCollection c(nullptr);
  TNamedItem* item = Named(c.Add());
  EXPECT_EQ(c.notes, (std::vector<TCollectionNotification>{cnAdded}));
  ASSERT_EQ(c.updates.size(), 1u);
  EXPECT_EQ(c.updates[0], nullptr);
  item->Rename("x");
  ASSERT_EQ(c.updates.size(), 2u);
  EXPECT_EQ(c.updates[1], item);

  // While updating, Update is held back but Notify still runs; Delete reports cnDeleting and then
  // cnExtracting, and the closing EndUpdate sends a single whole-collection update.
  c.BeginUpdate();
  c.Add();
  item->Rename("y");
  c.Delete(1);
  EXPECT_EQ(c.updates.size(), 2u);
  c.EndUpdate();
  ASSERT_EQ(c.updates.size(), 3u);
  EXPECT_EQ(c.updates[2], nullptr);
  EXPECT_EQ(c.notes, (std::vector<TCollectionNotification>{cnAdded, cnAdded, cnDeleting, cnExtracting}));
  c.EndUpdate();  // unbalanced: ignored
  EXPECT_EQ(c.UpdateCount(), 0);
}

TEST(CollectionTest, AssignCopiesEveryItem) {
  TRecordingCollection source(nullptr);
  Named(source.Add())->name = "one";
  Named(source.Add())->name = "two";
  TRecordingCollection copy(nullptr);
  Named(copy.Add())->name = "old";
  copy.updates.clear();
  // Assign drops the existing items ("old" is gone) and makes copies of the source's, in the same
  // order.
  copy.Assign(&source);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(1)->DisplayName(), "two");
  EXPECT_EQ(copy.updates.size(), 1u);  // one report for the whole assignment
  TPathOwner notACollection;
  // Assigning from something that is not a collection throws EConvertError.
  EXPECT_THROW(copy.Assign(&notACollection), EConvertError);
  copy.Clear();
  EXPECT_EQ(copy.Count(), 0);
}

}  // namespace
