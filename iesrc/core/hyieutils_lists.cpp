// Hash set of keys, fixed-size item lists and the growable byte buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

using iebitmap_detail::kMaxBlockBytes;
using iebitmap_detail::NewZeroedBlock;

namespace {

[[noreturn]] void OutOfMemory() { throw EOutOfMemory("Out of memory"); }

}  // namespace

// ---- THash1

THash1::THash1(uint32_t bits)
    : bits_(bits), bucketCount_(static_cast<int32_t>(1u << (bits & 31))) {
  // Four arrays hold one entry per bucket: the bucket's state, its single key and that key's extra
  // while it holds one key, and the chain head once it holds more. The count is a power of two,
  // for example bits 4 gives 16 buckets.
  const size_t n = static_cast<size_t>(bucketCount_);
  keys_.assign(n, 0);
  heads_.assign(n, nullptr);
  states_.assign(n, bsEmpty);
  extras_.assign(n, 0);
}

THash1::~THash1() {
  for (int32_t b = 0; b < bucketCount_; ++b) {
    // Only chained buckets own nodes; a single key is stored in the arrays themselves.
    if (states_[b] != bsChain) continue;
    for (THash1Item* node = heads_[b]; node;) {
      THash1Item* next = node->Next;
      delete node;
      node = next;
    }
  }
}

bool THash1::Insert(uintptr_t key, int32_t& bucket, THash1Item*& newNode) {
  // The bucket is the key's low bits, which works because the bucket count is a power of two: with
  // 16 buckets, key 0x1234 lands in bucket 4.
  bucket = static_cast<int32_t>(key & static_cast<uintptr_t>(bucketCount_ - 1));
  newNode = nullptr;
  const size_t b = static_cast<size_t>(bucket);
  switch (states_[b]) {
    case bsEmpty:
      keys_[b] = key;
      states_[b] = bsOneKey;
      break;
    case bsOneKey: {
      // A duplicate key returns false, leaves newNode null and does not change the key count.
      if (keys_[b] == key) return false;
      // The stored key moves into a chain node ahead of the new one.
      auto* added = new THash1Item;
      added->Key = key;
      // The first node takes over the stored key and its extra, so the bucket's arrays no longer
      // hold that key once it is chained.
      auto* first = new THash1Item;
      first->Key = keys_[b];
      first->Extra = extras_[b];
      first->Next = added;
      heads_[b] = first;
      states_[b] = bsChain;
      // newNode lets the caller fill in the new node's fields. For an empty bucket it stays null,
      // because the key lives in the bucket itself.
      newNode = added;
      break;
    }
    default: {
      THash1Item* last = nullptr;
      for (THash1Item* node = heads_[b]; node; node = node->Next) {
        if (node->Key == key) return false;
        last = node;
      }
      auto* added = new THash1Item;
      added->Key = key;
      // A chain made here starts with two nodes, so last is set by the walk above.
      last->Next = added;
      newNode = added;
      break;
    }
  }
  ++keyCount_;
  return true;
}

bool THash1::Add(uintptr_t key) {
  int32_t bucket;
  THash1Item* node;
  return Insert(key, bucket, node);
}

// ---- TIEList and its typed variants

void TIEList::SetCount(int32_t n) {
  if (n < 0) n = 0;
  int64_t bytes = 0;
  // The byte count is formed in 64 bits. An overflow, a negative result or more than
  // kMaxBlockBytes raises EOutOfMemory before anything changes.
  if (!CheckedMul<int64_t>(n, itemSize_, &bytes) || bytes < 0 || bytes > kMaxBlockBytes) OutOfMemory();
  try {
    block_.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    // Allocation failure is raised as EOutOfMemory, the same as a size that is too large.
    OutOfMemory();
  }
  count_ = n;
  changed_ = true;
}

void TIEList::Delete(int32_t index) {
  if (index < 0 || index >= count_) return;
  const size_t size = static_cast<size_t>(itemSize_);
  // The item's bytes are erased and later items move down by one slot, so their indexes drop by
  // one.
  block_.erase(block_.begin() + static_cast<ptrdiff_t>(index * size),
               block_.begin() + static_cast<ptrdiff_t>((index + 1) * size));
  --count_;
  changed_ = true;
}

void TIEList::Clear() {
  count_ = 0;
  block_.clear();
  block_.shrink_to_fit();
  // Unlike SetCount and Delete, Clear leaves the list marked unchanged and gives its memory back.
  changed_ = false;
}

void TIEList::Assign(const TIEList* source) {
  if (!source || source == this) return;
  count_ = source->count_;
  itemSize_ = source->itemSize_;
  changed_ = source->changed_;
  block_ = source->block_;
}

int32_t TIEList::AddItem(const void* item) {
  int32_t count = 0;
  if (!CheckedAdd(count_, 1, &count)) OutOfMemory();
  SetCount(count);
  // item must point to itemSize_ bytes; they are copied into the slot just added.
  if (itemSize_ > 0) std::memcpy(GetItemPointer(count_ - 1), item, static_cast<size_t>(itemSize_));
  changed_ = true;
  return count_ - 1;
}

namespace {
// The double and integer lists copy their items and range fields alike.
template <typename List>
void AssignRangedList(List* list, const TIEList* source) {
  if (!source) return;
  const auto* other = dynamic_cast<const List*>(source);
  // The source must be the same typed list; a different list type raises EInvalidCast.
  if (!other) throw EInvalidCast("Invalid class typecast");
  // The base Assign is called by name so that the typed override does not call itself.
  list->TIEList::Assign(source);
  list->RangeMin = other->RangeMin;
  list->RangeMax = other->RangeMax;
  list->RangeStep = other->RangeStep;
  list->CurrentValue = other->CurrentValue;
}
}  // namespace

void TIEDoubleList::Clear() {
  TIEList::Clear();
  // The base Clear keeps the item size, and it is set again here: 8 bytes for each double.
  itemSize_ = 8;
  RangeMin = RangeMax = RangeStep = CurrentValue = 0;
}

void TIEDoubleList::Assign(const TIEList* source) { AssignRangedList(this, source); }

void TIEIntegerList::Clear() {
  TIEList::Clear();
  itemSize_ = 4;
  RangeMin = RangeMax = RangeStep = CurrentValue = 0;
}

void TIEIntegerList::Assign(const TIEList* source) { AssignRangedList(this, source); }

// ---- TIEByteArray

TIEByteArray::TIEByteArray(int32_t blockSize)
    : capacity_(std::max(blockSize, 0)), blockSize_(std::max(blockSize, 0)) {
  data_ = NewZeroedBlock(capacity_);
}

void TIEByteArray::SetSize(int32_t n) {
  if (n < 0) n = 0;
  int32_t capacity = capacity_;
  if (n > size_) {
    // The capacity is a 32-bit count too: a block more than it can reach is more than the
    // array can hold.
    if (n > capacity_ && !CheckedAdd(n, blockSize_, &capacity)) OutOfMemory();
  } else if (n < capacity_ - blockSize_) {
    // Within a band of one block no reallocation happens. With block 16 and capacity 36,
    // SetSize(5) gives capacity 21, while SetSize(25) keeps 36.
    capacity = blockSize_ + n;
  }
  if (capacity != capacity_) {
    auto data = NewZeroedBlock(capacity);
    // Only bytes that are valid in both the old and new size are kept; the rest of the new block
    // is zero.
    std::memcpy(data.get(), data_.get(), static_cast<size_t>(std::min(size_, n)));
    data_ = std::move(data);
    capacity_ = capacity;
  }
  size_ = n;
}

void TIEByteArray::AddByte(uint8_t b) {
  int32_t size = 0;
  if (!CheckedAdd(size_, 1, &size)) OutOfMemory();
  SetSize(size);
  data_[static_cast<size_t>(size_ - 1)] = b;
}

int32_t TIEByteArray::AppendFromStream(TStream* stream, int32_t n) {
  if (n <= 0) return 0;
  // A count from a damaged file must not reserve memory the stream cannot fill.
  const int64_t position = stream->Position();
  const int64_t size = stream->Size();
  // The request is cut to what the stream has left: position 90 of 100 with n 1000 reads 10. A
  // negative position or size skips this cut.
  if (position >= 0 && size >= 0) n = static_cast<int32_t>(std::clamp<int64_t>(size - position, 0, n));
  // The size is a 32-bit count: more bytes than it can reach are more than the array can hold.
  if (int64_t{size_} + n > INT32_MAX) throw EOutOfMemory("Out of memory");
  const int32_t oldSize = size_;
  SetSize(oldSize + n);
  const int64_t got = n > 0 ? stream->Read(data_.get() + oldSize, n) : 0;
  const int32_t read = static_cast<int32_t>(std::clamp<int64_t>(got, 0, n));
  // A short read shrinks the array back, so its size counts only the bytes actually read.
  if (read < n) SetSize(oldSize + read);
  return read;
}
