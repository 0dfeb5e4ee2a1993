#pragma once
// Collections of items of different classes that share TXCollectionItem. Each item's class is
// written by name (at its first occurrence, by index afterwards), so a collection reads back with
// the right classes from the process-wide item-class registry.
#include <string>
#include <vector>

#include "glstage/Source/Base/PersistentClasses.h"

class TXCollection;
class TXCollectionItem;

// The class-level side of an item class: its reference (name and ancestry), its constructor and
// the class functions a collection asks before accepting an item.
struct TXCollectionItemClass {
  const TPersistentClass* type;
  TXCollectionItem* (*create)(TXCollection* owner);
  std::string (*displayName)();
  std::string (*displayDescription)();  // none: the display name
  std::string (*categoryName)();
  bool (*isUnique)();
  bool (*acceptsOwner)(const TXCollection* collection);

  const std::string& ClassName() const { return type->ClassName(); }
  // True for this class and the classes it descends from.
  bool InheritsFrom(const TXCollectionItemClass& ancestor) const { return type->InheritsFrom(ancestor.type); }
  std::string DisplayName() const { return displayName(); }
  std::string DisplayDescription() const { return displayDescription ? displayDescription() : displayName(); }
  std::string CategoryName() const { return categoryName(); }
  bool IsUnique() const { return isUnique(); }
  bool AcceptsOwner(const TXCollection* collection) const { return acceptsOwner(collection); }
};

// The class-level record of item class T. T declares PELU_CLASS, a constructor
// T(TXCollection* owner, const TXCollectionItemClass& itemClass = XCollectionItemClassOf<T>()) and a
// static FriendlyName() (its display name); it may hide the other class functions of
// TXCollectionItem.
template <class T>
const TXCollectionItemClass& XCollectionItemClassOf();

// One item of a TXCollection.
class TXCollectionItem : public TGLInterfacedPersistent {
  PELU_CLASS(TXCollectionItem, TGLInterfacedPersistent)

 public:
  // With an owner: fails an assertion "Addition of <item class> to <collection class> rejected."
  // unless the owner accepts the class, then joins the owner's list. Name := the display name.
  TXCollectionItem(TXCollection* owner, const TXCollectionItemClass& itemClass);
  // Leaves the owner's list.
  ~TXCollectionItem() override;

  const TXCollectionItemClass& ItemClass() const { return itemClass_; }
  TXCollection* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }
  // Position in the owner's list; -1 without an owner.
  int32_t Index() const;

  // From an item: its name. Otherwise as TPersistent.
  void Assign(const TPersistent* source) override;
  // With an owner: "<owner's path>[<index>]".
  std::string GetNamePath() const override;
  // End of loading the collection; nothing in the base.
  virtual void Loaded() {}

  // Version 0, then the name.
  virtual void WriteToFiler(TVirtualWriter* writer) const;
  virtual void ReadFromFiler(TVirtualReader* reader);

  // Class functions (hidden by item classes that need other answers).
  static std::string CategoryName() { return {}; }
  static bool IsUnique() { return false; }
  static bool AcceptsOwner(const TXCollection* collection) {
    (void)collection;
    return true;
  }
  static std::string DisplayDescription() { return {}; }

 protected:
  TPersistent* GetOwner() const override;

 private:
  friend class TXCollection;
  TXCollection* owner_;
  std::string name_;
  const TXCollectionItemClass& itemClass_;
};

// A collection of owned items.
class TXCollection : public TPersistent {
  PELU_CLASS_ROOT(TXCollection)

 public:
  explicit TXCollection(TPersistent* owner) : owner_(owner) {}
  ~TXCollection() override;
  TXCollection(const TXCollection&) = delete;
  TXCollection& operator=(const TXCollection&) = delete;

  int32_t Count() const { return count_; }
  TXCollectionItem* Items(int32_t index) const { return items_[static_cast<size_t>(index)]; }
  TPersistent* Owner() const { return owner_; }

  // Frees every item.
  void Clear();
  // No source: Clear. A collection of the same class: its items copied class by class.
  void Assign(const TPersistent* source) override;
  // "<owner's path>.XCollection" when the owner has a path; otherwise the class name.
  std::string GetNamePath() const override;
  // Every item's end of loading.
  void Loaded();

  virtual const TPersistentClass& ItemBaseClass() const { return TXCollectionItem::StaticClass(); }
  // False when the class refuses this owner, when a unique class already has an item here, or when
  // the class descends from the class of a unique item present.
  virtual bool AcceptsItemClass(const TXCollectionItemClass& itemClass) const;

  // The count, then each item: its class (name at the first occurrence, index afterwards) and its
  // own archive. No version of its own.
  void WriteToFiler(TVirtualWriter* writer) const;
  void ReadFromFiler(TVirtualReader* reader);

 protected:
  TPersistent* GetOwner() const override { return owner_; }

 private:
  friend class TXCollectionItem;
  void Attach(TXCollectionItem* item);
  void Detach(TXCollectionItem* item);

  TPersistent* owner_;
  std::vector<TXCollectionItem*> items_;  // owned
  int32_t count_ = 0;
};

// The item-class registry (empty until a class is registered).
void RegisterXCollectionItemClass(const TXCollectionItemClass& itemClass);
void UnregisterXCollectionItemClass(const TXCollectionItemClass& itemClass);
// The first registered class of exactly that name; none when absent.
const TXCollectionItemClass* FindXCollectionItemClass(const std::string& className);

template <class T>
const TXCollectionItemClass& XCollectionItemClassOf() {
  static const TXCollectionItemClass c{
      &T::StaticClass(),
      [](TXCollection* owner) -> TXCollectionItem* { return new T(owner); },
      &T::FriendlyName,
      &T::DisplayDescription == &TXCollectionItem::DisplayDescription ? nullptr : &T::DisplayDescription,
      &T::CategoryName,
      &T::IsUnique,
      &T::AcceptsOwner};
  return c;
}
