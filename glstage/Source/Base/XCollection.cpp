/*
 * Keeps a list of owned items of mixed classes, archives it, and looks item classes up by name in
 * a process-wide registry. An item joins its collection's list in its constructor and leaves it in
 * its destructor. So creating an item through its class record is all that Assign and
 * ReadFromFiler need to fill a collection. The archive names each class once and then refers to it
 * by position, and reading resolves the names through the registry.
 */
#include "glstage/Source/Base/XCollection.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

namespace {

// A function-local static, so the registry exists on first use whatever the order of static
// initialisation.
std::vector<const TXCollectionItemClass*>& ItemClasses() {
  static std::vector<const TXCollectionItemClass*> classes;
  return classes;
}

bool IsTextTag(TValueType tag) {
  return tag == vaString || tag == vaLString || tag == vaWString || tag == vaUTF8String;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TXCollectionItem
// ---------------------------------------------------------------------------------------------------

TXCollectionItem::TXCollectionItem(TXCollection* owner, const TXCollectionItemClass& itemClass)
    : owner_(owner), itemClass_(itemClass) {
  // Without an owner the item joins no list, and Index and GetNamePath treat it as standalone.
  if (owner != nullptr) {
    Assert(owner->AcceptsItemClass(itemClass),
           "Addition of " + itemClass.ClassName() + " to " + owner->ClassName() + " rejected.");
    owner->Attach(this);
  }
  // The name is set from the class's display name whether or not the item has an owner.
  name_ = itemClass.DisplayName();
}

TXCollectionItem::~TXCollectionItem() {
  // Clear sets owner_ to null before deleting, so items freed by Clear skip this search of the
  // list.
  if (owner_ != nullptr) owner_->Detach(this);
}

int32_t TXCollectionItem::Index() const {
  if (owner_ == nullptr) return -1;
  const auto& items = owner_->items_;
  // A linear search, so each Index call costs O(count).
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int32_t>(it - items.begin());
}

TPersistent* TXCollectionItem::GetOwner() const { return owner_; }

void TXCollectionItem::Assign(const TPersistent* source) {
  if (const auto* item = dynamic_cast<const TXCollectionItem*>(source)) {
    name_ = item->name_;
  } else {
    TGLInterfacedPersistent::Assign(source);
  }
}

std::string TXCollectionItem::GetNamePath() const {
  if (owner_ == nullptr) return TGLInterfacedPersistent::GetNamePath();
  // For example, a collection whose path is "Scene.XCollection" gives its item at position 2 the
  // path "Scene.XCollection[2]".
  return owner_->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

void TXCollectionItem::WriteToFiler(TVirtualWriter* writer) const {
  writer->WriteInteger(0);  // archive version
  writer->WriteString(name_);
}

void TXCollectionItem::ReadFromFiler(TVirtualReader* reader) {
  const int32_t version = reader->ReadInteger();
  // Only archive version 0 is accepted.
  Assert(version == 0, "Assertion failed (XCollection, line 342)");
  name_ = reader->ReadString();
}

// ---------------------------------------------------------------------------------------------------
// TXCollection
// ---------------------------------------------------------------------------------------------------

TXCollection::~TXCollection() { Clear(); }

void TXCollection::Attach(TXCollectionItem* item) {
  items_.push_back(item);
  count_ = static_cast<int32_t>(items_.size());
}

void TXCollection::Detach(TXCollectionItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
  count_ = static_cast<int32_t>(items_.size());
}

void TXCollection::Clear() {
  // The owner link goes first, so that freeing an item does not touch the list.
  for (TXCollectionItem* item : items_) {
    item->owner_ = nullptr;
    delete item;
  }
  items_.clear();
  count_ = 0;
}

void TXCollection::Assign(const TPersistent* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  // Exact dynamic types must match, so a collection of a derived class is handled by
  // TPersistent::Assign.
  if (typeid(*source) != typeid(*this)) {
    TPersistent::Assign(source);
    return;
  }
  const auto* other = static_cast<const TXCollection*>(source);
  // Without this guard, Clear would delete the very items about to be copied.
  if (other == this) return;
  Clear();
  items_.reserve(other->items_.size());
  for (const TXCollectionItem* sourceItem : other->items_) {
    // create attaches the new item to this collection, so no explicit push is needed here. Assign
    // then copies only what the item's Assign copies (the name in the base).
    TXCollectionItem* item = sourceItem->ItemClass().create(this);
    item->Assign(sourceItem);
  }
}

std::string TXCollection::GetNamePath() const {
  if (owner_ != nullptr) {
    const std::string path = owner_->GetNamePath();
    if (!path.empty()) return path + ".XCollection";
  }
  return ClassName();
}

void TXCollection::Loaded() {
  for (TXCollectionItem* item : items_) item->Loaded();
}

bool TXCollection::AcceptsItemClass(const TXCollectionItemClass& itemClass) const {
  // A unique class refuses a second item of itself or of any descendant. A descendant of a unique
  // item's class is refused as well.
  if (!itemClass.AcceptsOwner(this)) return false;
  if (itemClass.IsUnique()) {
    for (const TXCollectionItem* item : items_) {
      if (item->ItemClass().InheritsFrom(itemClass)) return false;
    }
  }
  for (const TXCollectionItem* item : items_) {
    if (item->ItemClass().IsUnique() && itemClass.InheritsFrom(item->ItemClass())) return false;
  }
  return true;
}

void TXCollection::WriteToFiler(TVirtualWriter* writer) const {
  writer->WriteInteger(count_);
  std::vector<const TXCollectionItemClass*> written;
  for (const TXCollectionItem* item : items_) {
    const TXCollectionItemClass* itemClass = &item->ItemClass();
    auto found = std::find(written.begin(), written.end(), itemClass);
    // For items of classes A, B, A the class tags written are "A", "B", then integer 0.
    if (found == written.end()) {
      writer->WriteString(itemClass->ClassName());
      written.push_back(itemClass);
    } else {
      writer->WriteInteger(static_cast<int32_t>(found - written.begin()));
    }
    item->WriteToFiler(writer);
  }
}

void TXCollection::ReadFromFiler(TVirtualReader* reader) {
  Clear();
  const int32_t n = reader->ReadInteger();
  std::vector<const TXCollectionItemClass*> classes;
  for (int32_t i = 0; i < n; ++i) {
    const TXCollectionItemClass* itemClass = nullptr;
    // A text tag means a class name, and any other tag means an index into the names read so far
    // in this archive.
    if (IsTextTag(reader->NextValue())) {
      const std::string name = reader->ReadString();
      itemClass = FindXCollectionItemClass(name);
      // The name must be registered before loading, otherwise the assertion fires.
      Assert(itemClass != nullptr,
             "Class " + name + " unknown. Add the relevant unit to your \"uses\".");
      classes.push_back(itemClass);
    } else {
      const int32_t index = reader->ReadInteger();
      // An index to a class not named before cannot be resolved.
      if (index < 0 || index >= static_cast<int32_t>(classes.size())) {
        throw EFilerException("Broken XCollection archive");
      }
      itemClass = classes[static_cast<size_t>(index)];
    }
    // The new item attaches itself, which is why count_ is recomputed after the loop.
    TXCollectionItem* item = itemClass->create(this);
    item->ReadFromFiler(reader);
  }
  count_ = static_cast<int32_t>(items_.size());
}

// ---------------------------------------------------------------------------------------------------
// Item-class registry
// ---------------------------------------------------------------------------------------------------

void RegisterXCollectionItemClass(const TXCollectionItemClass& itemClass) {
  auto& classes = ItemClasses();
  // Registering a class twice keeps one entry.
  if (std::find(classes.begin(), classes.end(), &itemClass) == classes.end()) classes.push_back(&itemClass);
}

void UnregisterXCollectionItemClass(const TXCollectionItemClass& itemClass) {
  auto& classes = ItemClasses();
  classes.erase(std::remove(classes.begin(), classes.end(), &itemClass), classes.end());
  // Frees the registry's storage once the last class is unregistered.
  if (classes.empty()) classes.shrink_to_fit();
}

const TXCollectionItemClass* FindXCollectionItemClass(const std::string& className) {
  for (const TXCollectionItemClass* c : ItemClasses()) {
    // A linear search, returning the earliest registered match.
    if (c->ClassName() == className) return c;
  }
  return nullptr;
}
