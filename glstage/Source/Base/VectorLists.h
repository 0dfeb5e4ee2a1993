#pragma once
// Growable lists of vectors, texture points, quaternions and numbers in one contiguous block, handed
// directly to OpenGL array calls and to the array operations of VectorGeometry. Single adds grow the
// capacity by a fixed delta (16), not by doubling. Every list archives itself as a raw block.
#include <cstdint>
#include <string>
#include <vector>

#include "glstage/Source/Base/PersistentClasses.h"
#include "glstage/Source/Base/VectorGeometry.h"
#include "platform/rtl/Sets.h"

enum TBaseListOption : uint8_t { blfExternalStorage, blfZeroNewItems };
using TBaseListFlags = TSet<TBaseListOption, 8>;

// Count, capacity, growth and raw storage for items of any size.
class TBaseList : public TPersistentObject {
  PELU_CLASS(TBaseList, TPersistentObject)

 public:
  ~TBaseList() override;

  int32_t Count() const { return count_; }
  // Fails an assertion for a negative count; raises the capacity to exactly the count when needed;
  // new items are zero-filled.
  void SetCount(int32_t value);
  int32_t Capacity() const { return capacity_; }
  // Reallocates to exactly `value` items (contents kept); a value below the count lowers it.
  virtual void SetCapacity(int32_t value);
  int32_t GrowthDelta() const { return growthDelta_; }
  void SetGrowthDelta(int32_t value) { growthDelta_ = value; }
  int32_t ItemSize() const { return itemSize_; }
  TBaseListFlags Flags() const { return flags_; }

  // Appends n zeroed items, raising the capacity to exactly what is needed.
  void AddNulls(int32_t n);
  // Raises the capacity to exactly n when it is smaller.
  void AdjustCapacityToAtLeast(int32_t n);
  // Count 0, storage kept.
  void Clear() { count_ = 0; }
  // Count and capacity 0, storage freed.
  void ClearAndRelease();
  void Exchange(int32_t index1, int32_t index2);
  void Reverse();
  // Address of item i (not checked).
  uint8_t* ItemAddress(int32_t index) const { return storage_ + static_cast<int64_t>(index) * itemSize_; }

  // No source: cleared and released. Another list: its count and growth delta, and its items when it
  // is of the same class (zeros otherwise). Anything else: as TPersistentObject.
  void Assign(const TPersistent* source) override;

  void WriteToFiler(TVirtualWriter* writer) const override;
  // Rejects an item size other than this class's, a negative count and a block longer than the
  // bytes left in the stream.
  void ReadFromFiler(TVirtualReader* reader) override;

  // The stored "Items" property of component descriptions: the archive as upper-case hexadecimal
  // digits, two per byte; reading stops at the first character that is not a hexadecimal digit.
  std::string ItemsToText() const;
  void ItemsFromText(const std::string& text);

 protected:
  explicit TBaseList(int32_t itemSize);
  // Single add: grows by the delta when full; returns the new item's index.
  int32_t AddItem(const void* item);
  // Several items at once: count first, then the capacity in steps of the delta.
  void AddItems(const void* items, int32_t n);
  // Appends n items, raising the capacity to exactly what is needed.
  void AppendItems(const void* items, int32_t n);

 private:
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t growthDelta_ = 16;
  std::vector<uint8_t> bufferItem_;  // scratch item for Exchange, made on first use
  TBaseListFlags flags_{blfZeroNewItems};
  uint8_t* storage_ = nullptr;
  int32_t itemSize_;
};

// Whole-list geometry on the xyz of items that start with three singles.
class TBaseVectorList : public TBaseList {
  PELU_CLASS(TBaseVectorList, TBaseList)

 public:
  // min := (+inf, +inf, +inf), max := (-inf, -inf, -inf) before the items are seen.
  virtual void GetExtents(TAffineVector& min, TAffineVector& max) const;
  virtual TAffineVector Sum() const;
  virtual void Normalize();
  // Largest spacing between item i of this list and of `other`; counts must be equal.
  virtual float MaxSpacing(const TBaseVectorList* other) const;
  virtual void Translate(const TAffineVector& delta);
  virtual void Translate(const TBaseVectorList* delta);
  virtual void TranslateInv(const TBaseVectorList* delta);
  // item i += other item i * factor.
  virtual void Combine(const TBaseVectorList* other, float factor);
  virtual void Lerp(const TBaseVectorList* list1, const TBaseVectorList* list2, float lerpFactor) = 0;
  // Euler-angle interpolation of the items of two lists of equal counts.
  virtual void AngleLerp(const TBaseVectorList* list1, const TBaseVectorList* list2, float lerpFactor);
  virtual void AngleCombine(const TBaseVectorList* other, float factor);

  void WriteToFiler(TVirtualWriter* writer) const override;
  void ReadFromFiler(TVirtualReader* reader) override;

 protected:
  using TBaseList::TBaseList;
  TAffineVector& XYZ(int32_t index) const { return *reinterpret_cast<TAffineVector*>(ItemAddress(index)); }
};

class TAffineVectorList : public TBaseVectorList {
  PELU_CLASS(TAffineVectorList, TBaseVectorList)

 public:
  TAffineVectorList() : TBaseVectorList(sizeof(TAffineVector)) {}

  TAffineVector* List() const { return reinterpret_cast<TAffineVector*>(ItemAddress(0)); }
  const TAffineVector& Items(int32_t index) const { return List()[index]; }
  void SetItems(int32_t index, const TAffineVector& v) { List()[index] = v; }

  int32_t Add(const TAffineVector& v) { return AddItem(&v); }
  void Add(const TAffineVector& v1, const TAffineVector& v2, const TAffineVector& v3);
  // Stores (s, t, 0).
  int32_t Add(const TTexPoint& texPoint);
  // Appends every item of `list`; nothing for none or an empty list.
  void Add(const TAffineVectorList* list);
  // First index whose item equals v bit for bit, else -1.
  int32_t IndexOf(const TAffineVector& v) const;
  int32_t FindOrAdd(const TAffineVector& v);
  void Scale(float factor);
  void Scale(const TAffineVector& factors);

  void Normalize() override;
  void Translate(const TAffineVector& delta) override;
  using TBaseVectorList::Translate;
  // Nothing unless both lists are TAffineVectorLists.
  void Lerp(const TBaseVectorList* list1, const TBaseVectorList* list2, float lerpFactor) override;
};

class TVectorList : public TBaseVectorList {
  PELU_CLASS(TVectorList, TBaseVectorList)

 public:
  TVectorList() : TBaseVectorList(sizeof(TVector)) {}

  TVector* List() const { return reinterpret_cast<TVector*>(ItemAddress(0)); }
  const TVector& Items(int32_t index) const { return List()[index]; }
  void SetItems(int32_t index, const TVector& v) { List()[index] = v; }

  int32_t Add(const TVector& v) { return AddItem(&v); }
  int32_t Add(const TAffineVector& v, float w);
  // Appends (x, y, z, 1).
  int32_t AddPoint(const TAffineVector& v);
  int32_t AddPoint(float x, float y, float z = 0);

  // Nothing unless both lists are TVectorLists.
  void Lerp(const TBaseVectorList* list1, const TBaseVectorList* list2, float lerpFactor) override;
};

class TQuaternionList : public TBaseVectorList {
  PELU_CLASS(TQuaternionList, TBaseVectorList)

 public:
  TQuaternionList() : TBaseVectorList(sizeof(TQuaternion)) {}

  TQuaternion* List() const { return reinterpret_cast<TQuaternion*>(ItemAddress(0)); }
  const TQuaternion& Items(int32_t index) const { return List()[index]; }
  void SetItems(int32_t index, const TQuaternion& q) { List()[index] = q; }
  int32_t Add(const TQuaternion& q) { return AddItem(&q); }

  // Spherical interpolation item by item; nothing unless both lists are TQuaternionLists.
  void Lerp(const TBaseVectorList* list1, const TBaseVectorList* list2, float lerpFactor) override;
  // With another TQuaternionList: item i := item i x slerp(identity, other item i, factor).
  void Combine(const TBaseVectorList* other, float factor) override;
};

class TTexPointList : public TBaseList {
  PELU_CLASS(TTexPointList, TBaseList)

 public:
  TTexPointList() : TBaseList(sizeof(TTexPoint)) {}

  TTexPoint* List() const { return reinterpret_cast<TTexPoint*>(ItemAddress(0)); }
  const TTexPoint& Items(int32_t index) const { return List()[index]; }
  int32_t Add(const TTexPoint& t) { return AddItem(&t); }
};

class TIntegerList : public TBaseList {
  PELU_CLASS(TIntegerList, TBaseList)

 public:
  TIntegerList() : TBaseList(sizeof(int32_t)) {}

  int32_t* List() const { return reinterpret_cast<int32_t*>(ItemAddress(0)); }
  int32_t Items(int32_t index) const { return List()[index]; }
  void SetItems(int32_t index, int32_t value) { List()[index] = value; }

  int32_t Add(int32_t value) { return AddItem(&value); }
  void Add(int32_t v1, int32_t v2);
  void Add(int32_t v1, int32_t v2, int32_t v3);
};

class TSingleList : public TBaseList {
  PELU_CLASS(TSingleList, TBaseList)

 public:
  TSingleList() : TBaseList(sizeof(float)) {}

  float* List() const { return reinterpret_cast<float*>(ItemAddress(0)); }
  int32_t Add(float value) { return AddItem(&value); }
};

class TDoubleList : public TBaseList {
  PELU_CLASS(TDoubleList, TBaseList)

 public:
  TDoubleList() : TBaseList(sizeof(double)) {}

  double* List() const { return reinterpret_cast<double*>(ItemAddress(0)); }
};

class TByteList : public TBaseList {
  PELU_CLASS(TByteList, TBaseList)

 public:
  TByteList() : TBaseList(1) {}

  uint8_t* List() const { return ItemAddress(0); }
  int32_t Add(uint8_t value) { return AddItem(&value); }
  void SetItems(int32_t index, uint8_t value) { List()[index] = value; }
};

// Orders keys[first..last] ascending by value and moves the objects' entries with their keys.
void QuickSortLists(int32_t first, int32_t last, TSingleList* keys, TPersistentObjectList* objects);

// Start-up and shutdown: registers TAffineVectorList, TVectorList, TTexPointList, TSingleList and
// TDoubleList by name.
void RegisterVectorListClasses();
void UnRegisterVectorListClasses();
