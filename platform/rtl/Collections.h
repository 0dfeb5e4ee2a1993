#pragma once
// Collections of items of one class that the collection creates, owns and numbers: the container
// behind lists of named settings such as a material library's materials.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Objects.h"

class TCollection;

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

// One item; it belongs to at most one collection, which frees it.
class TCollectionItem : public TPersistent {
 public:
  // Joins `collection` at the end (none: a free item).
  explicit TCollectionItem(TCollection* collection);
  // Leaves its collection.
  ~TCollectionItem() override;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  // Moves the item to another collection (none: out of every collection).
  void SetCollection(TCollection* collection);
  // A number unique within the collection, given when the item joins it.
  int32_t ID() const { return id_; }
  // Position in the collection; -1 without one.
  int32_t Index() const;
  // Moves the item to `index` within its collection.
  void SetIndex(int32_t index);
  // The name shown for the item; the class name in the base.
  virtual std::string DisplayName() const { return ClassName(); }
  // "<collection's path>[<index>]" in a collection whose path is known; the class name otherwise.
  std::string GetNamePath() const override;

 protected:
  TPersistent* GetOwner() const override;
  // Tells the collection of a change of this item (all items: of the collection as a whole).
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int32_t id_ = 0;
};

// Creates an item of one class in a collection.
using TCollectionItemClass = TCollectionItem* (*)(TCollection* collection);
template <class T>
TCollectionItem* CollectionItemClassOf(TCollection* collection) {
  return new T(collection);
}

class TCollection : public TPersistent {
 public:
  explicit TCollection(TCollectionItemClass itemClass) : itemClass_(itemClass) {}
  // Frees every item.
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  TCollectionItemClass ItemClass() const { return itemClass_; }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // EListError "List index out of bounds (<index>)" outside 0..Count-1.
  TCollectionItem* Items(int32_t index) const;
  // A new item of the item class at the end, or at `index`.
  TCollectionItem* Add();
  TCollectionItem* Insert(int32_t index);
  // Frees item `index`.
  void Delete(int32_t index);
  // Frees every item.
  void Clear();
  // The item with this ID, or none.
  TCollectionItem* FindItemID(int32_t id) const;

  // While updating, changes are collected and reported once by the last EndUpdate.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int32_t UpdateCount() const { return updateCount_; }

  // From another collection: its items, each assigned to a new item of this item class.
  void Assign(const TPersistent* source) override;

 protected:
  // A change of `item`, or of the whole collection when none; nothing in the base.
  virtual void Update(TCollectionItem* item) { (void)item; }
  // An item joined or is about to leave; nothing in the base.
  virtual void Notify(TCollectionItem* item, TCollectionNotification action) {
    (void)item;
    (void)action;
  }
  // Reports a change of the whole collection unless updating.
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);

  TCollectionItemClass itemClass_;
  std::vector<TCollectionItem*> items_;  // owned
  int32_t updateCount_ = 0;
  int32_t nextID_ = 0;
};

// A collection that belongs to an object, which gives it its name path.
class TOwnedCollection : public TCollection {
 public:
  TOwnedCollection(TPersistent* owner, TCollectionItemClass itemClass)
      : TCollection(itemClass), owner_(owner) {}

 protected:
  TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
};
