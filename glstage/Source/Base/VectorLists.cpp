#include "glstage/Source/Base/VectorLists.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace {

std::string AssertionAt(int line) { return "Assertion failed (VectorLists, line " + std::to_string(line) + ")"; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TBaseList
// ---------------------------------------------------------------------------------------------------

TBaseList::TBaseList(int32_t itemSize) : itemSize_(itemSize) {}

TBaseList::~TBaseList() { ClearAndRelease(); }

void TBaseList::SetCount(int32_t value) {
  Assert(value >= 0, AssertionAt(851));
  if (capacity_ < value) SetCapacity(value);
  if (flags_.Contains(blfZeroNewItems) && value > count_) {
    std::memset(ItemAddress(count_), 0, static_cast<size_t>(value - count_) * static_cast<size_t>(itemSize_));
  }
  count_ = value;
}

void TBaseList::SetCapacity(int32_t value) {
  if (value == capacity_) return;
  Assert(value >= 0, "Assertion failed (VectorLists)");
  if (flags_.Contains(blfExternalStorage)) {
    // Foreign storage is neither freed nor copied: fresh storage is allocated.
    flags_.Exclude(blfExternalStorage);
    storage_ = nullptr;
  }
  const size_t bytes = static_cast<size_t>(value) * static_cast<size_t>(itemSize_);
  if (bytes == 0) {
    std::free(storage_);
    storage_ = nullptr;
  } else {
    void* grown = std::realloc(storage_, bytes);
    if (grown == nullptr) throw EOutOfMemory("Out of memory");
    storage_ = static_cast<uint8_t*>(grown);
  }
  capacity_ = value;
  if (count_ > capacity_) count_ = capacity_;
}

void TBaseList::AddNulls(int32_t n) {
  if (n <= 0) return;
  AdjustCapacityToAtLeast(count_ + n);
  std::memset(ItemAddress(count_), 0, static_cast<size_t>(n) * static_cast<size_t>(itemSize_));
  count_ += n;
}

void TBaseList::AdjustCapacityToAtLeast(int32_t n) {
  if (capacity_ < n) SetCapacity(n);
}

void TBaseList::ClearAndRelease() {
  count_ = 0;
  SetCapacity(0);
}

int32_t TBaseList::AddItem(const void* item) {
  if (count_ == capacity_) {
    // The item may be one of this list's own (Add(Items(i))): growing moves it, so keep its offset.
    const auto at = reinterpret_cast<uintptr_t>(item);
    const auto start = reinterpret_cast<uintptr_t>(storage_);
    const auto end = reinterpret_cast<uintptr_t>(ItemAddress(count_));
    const int64_t offset = storage_ != nullptr && at >= start && at < end ? static_cast<int64_t>(at - start) : -1;
    // A delta below 1 would leave a full list full.
    SetCapacity(capacity_ + std::max(growthDelta_, 1));
    if (offset >= 0) item = storage_ + offset;
  }
  std::memcpy(ItemAddress(count_), item, static_cast<size_t>(itemSize_));
  return count_++;
}

void TBaseList::AddItems(const void* items, int32_t n) {
  const int32_t first = count_;
  count_ += n;
  int32_t capacity = capacity_;
  while (capacity < count_) capacity += std::max(growthDelta_, 1);
  if (capacity != capacity_) SetCapacity(capacity);
  std::memcpy(ItemAddress(first), items, static_cast<size_t>(n) * static_cast<size_t>(itemSize_));
}

void TBaseList::AppendItems(const void* items, int32_t n) {
  AdjustCapacityToAtLeast(count_ + n);
  std::memcpy(ItemAddress(count_), items, static_cast<size_t>(n) * static_cast<size_t>(itemSize_));
  count_ += n;
}

void TBaseList::Exchange(int32_t index1, int32_t index2) {
  uint8_t* a = ItemAddress(index1);
  uint8_t* b = ItemAddress(index2);
  if (itemSize_ == 4) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    std::memcpy(a, &y, 4);
    std::memcpy(b, &x, 4);
    return;
  }
  if (bufferItem_.empty()) bufferItem_.resize(static_cast<size_t>(itemSize_));
  std::memcpy(bufferItem_.data(), a, static_cast<size_t>(itemSize_));
  std::memmove(a, b, static_cast<size_t>(itemSize_));
  std::memcpy(b, bufferItem_.data(), static_cast<size_t>(itemSize_));
}

void TBaseList::Reverse() {
  for (int32_t i = 0, j = count_ - 1; i < j; ++i, --j) Exchange(i, j);
}

void TBaseList::Assign(const TPersistent* source) {
  if (source == nullptr) {
    ClearAndRelease();
    return;
  }
  const auto* list = dynamic_cast<const TBaseList*>(source);
  if (list == nullptr) {
    TPersistentObject::Assign(source);
    return;
  }
  if (list == this) return;
  SetCapacity(list->Count());
  growthDelta_ = list->growthDelta_;
  count_ = capacity_;
  const size_t bytes = static_cast<size_t>(count_) * static_cast<size_t>(itemSize_);
  if (bytes == 0) return;
  if (typeid(*list) == typeid(*this)) {
    std::memcpy(storage_, list->storage_, bytes);
  } else {
    // Items of another class have another layout: nothing of them is copied.
    std::memset(storage_, 0, bytes);
  }
}

void TBaseList::WriteToFiler(TVirtualWriter* writer) const {
  TPersistentObject::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
  writer->WriteInteger(count_);
  writer->WriteInteger(itemSize_);
  if (count_ > 0) writer->Write(storage_, static_cast<int64_t>(count_) * itemSize_);
}

void TBaseList::ReadFromFiler(TVirtualReader* reader) {
  TPersistentObject::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  const int32_t count = reader->ReadInteger();
  const int32_t itemSize = reader->ReadInteger();
  if (itemSize != itemSize_) {
    throw EFilerException(ClassName() + " : archive item size " + std::to_string(itemSize) + ", expected " +
                          std::to_string(itemSize_));
  }
  if (count < 0) throw EFilerException(ClassName() + " : invalid archive item count " + std::to_string(count));
  const int64_t bytes = static_cast<int64_t>(count) * itemSize_;
  TStream* stream = reader->Stream();
  if (bytes > stream->Size() - stream->Position()) throw EReadError("Stream read error");
  count_ = 0;
  SetCapacity(count);
  count_ = count;
  if (bytes > 0) reader->Read(storage_, bytes);
}

std::string TBaseList::ItemsToText() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::string data = SaveToString();
  std::string text;
  text.reserve(data.size() * 2);
  for (unsigned char b : data) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

void TBaseList::ItemsFromText(const std::string& text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string data;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = digit(text[i]);
    const int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    data += static_cast<char>(hi * 16 + lo);
  }
  LoadFromString(data);
}

// ---------------------------------------------------------------------------------------------------
// TBaseVectorList
// ---------------------------------------------------------------------------------------------------

void TBaseVectorList::GetExtents(TAffineVector& min, TAffineVector& max) const {
  constexpr float inf = std::numeric_limits<float>::infinity();
  min = {inf, inf, inf};
  max = {-inf, -inf, -inf};
  for (int32_t i = 0; i < Count(); ++i) {
    const TAffineVector& v = XYZ(i);
    for (int k = 0; k < 3; ++k) {
      if (!(v[k] >= min[k])) min[k] = v[k];
      if (v[k] > max[k]) max[k] = v[k];
    }
  }
}

TAffineVector TBaseVectorList::Sum() const {
  TAffineVector result = NullVector;
  for (int32_t i = 0; i < Count(); ++i) AddVector(result, XYZ(i));
  return result;
}

void TBaseVectorList::Normalize() {
  for (int32_t i = 0; i < Count(); ++i) NormalizeVector(XYZ(i));
}

float TBaseVectorList::MaxSpacing(const TBaseVectorList* other) const {
  Assert(other->Count() == Count(), AssertionAt(1185));
  float result = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const float s = static_cast<float>(VectorSpacing(XYZ(i), other->XYZ(i)));
    if (s > result) result = s;
  }
  return result;
}

void TBaseVectorList::Translate(const TAffineVector& delta) {
  for (int32_t i = 0; i < Count(); ++i) AddVector(XYZ(i), delta);
}

void TBaseVectorList::Translate(const TBaseVectorList* delta) {
  Assert(delta->Count() >= Count(), AssertionAt(1212));
  for (int32_t i = 0; i < Count(); ++i) AddVector(XYZ(i), delta->XYZ(i));
}

void TBaseVectorList::TranslateInv(const TBaseVectorList* delta) {
  Assert(delta->Count() >= Count(), AssertionAt(1223));
  for (int32_t i = 0; i < Count(); ++i) SubtractVector(XYZ(i), delta->XYZ(i));
}

void TBaseVectorList::Combine(const TBaseVectorList* other, float factor) {
  Assert(other->Count() >= Count(), AssertionAt(1275));
  for (int32_t i = 0; i < Count(); ++i) CombineVector(XYZ(i), other->XYZ(i), factor);
}

void TBaseVectorList::AngleLerp(const TBaseVectorList* list1, const TBaseVectorList* list2, float lerpFactor) {
  Assert(list1->Count() == list2->Count(), AssertionAt(1234));
  if (list1 == list2 || lerpFactor == 0) {
    Assign(list1);
  } else if (lerpFactor == 1) {
    Assign(list2);
  } else {
    SetCapacity(list1->Count());
    SetCount(list1->Count());
    for (int32_t i = 0; i < Count(); ++i) XYZ(i) = EulerInterpolate(list1->XYZ(i), list2->XYZ(i), lerpFactor);
  }
}

void TBaseVectorList::AngleCombine(const TBaseVectorList* other, float factor) {
  Assert(other->Count() == Count(), AssertionAt(1262));
  for (int32_t i = 0; i < Count(); ++i) CombineVector(XYZ(i), other->XYZ(i), factor);
}

void TBaseVectorList::WriteToFiler(TVirtualWriter* writer) const {
  TBaseList::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
}

void TBaseVectorList::ReadFromFiler(TVirtualReader* reader) {
  TBaseList::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
}

// ---------------------------------------------------------------------------------------------------
// TAffineVectorList
// ---------------------------------------------------------------------------------------------------

void TAffineVectorList::Add(const TAffineVector& v1, const TAffineVector& v2, const TAffineVector& v3) {
  const TAffineVector items[3] = {v1, v2, v3};
  AddItems(items, 3);
}

int32_t TAffineVectorList::Add(const TTexPoint& texPoint) {
  const TAffineVector v{texPoint.S, texPoint.T, 0};
  return AddItem(&v);
}

void TAffineVectorList::Add(const TAffineVectorList* list) {
  if (list == nullptr || list->Count() == 0) return;
  if (list == this) {
    // Growing moves the storage the items would be copied from.
    const std::vector<TAffineVector> copy(List(), List() + Count());
    AppendItems(copy.data(), static_cast<int32_t>(copy.size()));
  } else {
    AppendItems(list->List(), list->Count());
  }
}

int32_t TAffineVectorList::IndexOf(const TAffineVector& v) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (VectorEquals(List()[i], v)) return i;
  }
  return -1;
}

int32_t TAffineVectorList::FindOrAdd(const TAffineVector& v) {
  const int32_t index = IndexOf(v);
  return index >= 0 ? index : Add(v);
}

void TAffineVectorList::Scale(float factor) {
  if (Count() > 0 && factor != 1) ScaleFloatArray(&List()[0].X, Count() * 3, factor);
}

void TAffineVectorList::Scale(const TAffineVector& factors) {
  for (int32_t i = 0; i < Count(); ++i) ScaleVector(List()[i], factors);
}

void TAffineVectorList::Normalize() { NormalizeVectorArray(List(), Count()); }

void TAffineVectorList::Translate(const TAffineVector& delta) { VectorArrayAdd(List(), delta, Count(), List()); }

void TAffineVectorList::Lerp(const TBaseVectorList* list1, const TBaseVectorList* list2, float lerpFactor) {
  const auto* a = dynamic_cast<const TAffineVectorList*>(list1);
  const auto* b = dynamic_cast<const TAffineVectorList*>(list2);
  if (a == nullptr || b == nullptr) return;
  Assert(a->Count() == b->Count(), AssertionAt(1662));
  SetCapacity(a->Count());
  SetCount(a->Count());
  VectorArrayLerp(a->List(), b->List(), lerpFactor, Count(), List());
}

// ---------------------------------------------------------------------------------------------------
// TVectorList
// ---------------------------------------------------------------------------------------------------

int32_t TVectorList::Add(const TAffineVector& v, float w) { return Add(VectorMake(v, w)); }

int32_t TVectorList::AddPoint(const TAffineVector& v) { return Add(PointMake(v)); }

int32_t TVectorList::AddPoint(float x, float y, float z) { return Add(PointMake(x, y, z)); }

void TVectorList::Lerp(const TBaseVectorList* list1, const TBaseVectorList* list2, float lerpFactor) {
  const auto* a = dynamic_cast<const TVectorList*>(list1);
  const auto* b = dynamic_cast<const TVectorList*>(list2);
  if (a == nullptr || b == nullptr) return;
  Assert(a->Count() == b->Count(), AssertionAt(1901));
  SetCapacity(a->Count());
  SetCount(a->Count());
  VectorArrayLerp(a->List(), b->List(), lerpFactor, Count(), List());
}

// ---------------------------------------------------------------------------------------------------
// TQuaternionList
// ---------------------------------------------------------------------------------------------------

void TQuaternionList::Lerp(const TBaseVectorList* list1, const TBaseVectorList* list2, float lerpFactor) {
  const auto* a = dynamic_cast<const TQuaternionList*>(list1);
  const auto* b = dynamic_cast<const TQuaternionList*>(list2);
  if (a == nullptr || b == nullptr) return;
  Assert(a->Count() == b->Count(), AssertionAt(3341));
  SetCapacity(a->Count());
  SetCount(a->Count());
  for (int32_t i = 0; i < Count(); ++i) List()[i] = QuaternionSlerp(a->List()[i], b->List()[i], lerpFactor);
}

void TQuaternionList::Combine(const TBaseVectorList* other, float factor) {
  Assert(other->Count() >= Count(), AssertionAt(3362));
  const auto* quaternions = dynamic_cast<const TQuaternionList*>(other);
  if (quaternions == nullptr) {
    TBaseVectorList::Combine(other, factor);
    return;
  }
  for (int32_t i = 0; i < Count(); ++i) {
    List()[i] = QuaternionMultiply(List()[i], QuaternionSlerp(IdentityQuaternion, quaternions->List()[i], factor));
  }
}

// ---------------------------------------------------------------------------------------------------
// TIntegerList
// ---------------------------------------------------------------------------------------------------

void TIntegerList::Add(int32_t v1, int32_t v2) {
  const int32_t items[2] = {v1, v2};
  AddItems(items, 2);
}

void TIntegerList::Add(int32_t v1, int32_t v2, int32_t v3) {
  const int32_t items[3] = {v1, v2, v3};
  AddItems(items, 3);
}

// ---------------------------------------------------------------------------------------------------
// Sorting and registration
// ---------------------------------------------------------------------------------------------------

void QuickSortLists(int32_t first, int32_t last, TSingleList* keys, TPersistentObjectList* objects) {
  // Compared as singles: integer bit patterns would order negative keys backwards.
  auto key = [keys](int32_t i) { return keys->List()[i]; };
  auto exchange = [keys, objects](int32_t i, int32_t j) {
    keys->Exchange(i, j);
    TObject* o = objects->Items(i);
    objects->SetItems(i, objects->Items(j));
    objects->SetItems(j, o);
  };
  if (first + 1 >= last) {
    if (first < last && key(last) < key(first)) exchange(first, last);
    return;
  }
  do {
    const float pivot = key((first + last) / 2);
    int32_t i = first;
    int32_t j = last;
    do {
      while (key(i) < pivot) ++i;
      while (key(j) > pivot) --j;
      if (i <= j) {
        exchange(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (first < j) QuickSortLists(first, j, keys, objects);
    first = i;
  } while (first < last);
}

void RegisterVectorListClasses() {
  RegisterClass(TAffineVectorList::StaticClass());
  RegisterClass(TVectorList::StaticClass());
  RegisterClass(TTexPointList::StaticClass());
  RegisterClass(TSingleList::StaticClass());
  RegisterClass(TDoubleList::StaticClass());
}

void UnRegisterVectorListClasses() {
  UnRegisterClass(TAffineVectorList::StaticClass());
  UnRegisterClass(TVectorList::StaticClass());
  UnRegisterClass(TTexPointList::StaticClass());
  UnRegisterClass(TSingleList::StaticClass());
  UnRegisterClass(TDoubleList::StaticClass());
}
