// Hash set, fixed-size item lists and the growable byte buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Reads each item's first four bytes as an int32 through memcpy, so items need no alignment. It
// only suits lists of 4-byte items.
std::vector<int32_t> Items(const TIEList& list) {
  std::vector<int32_t> items;
  for (int32_t i = 0; i < list.Count(); ++i) {
    int32_t v;
    std::memcpy(&v, list.GetItemPointer(i), sizeof v);
    items.push_back(v);
  }
  return items;
}

void AddInts(TIEList& list, std::initializer_list<int32_t> values) {
  for (int32_t v : values) list.AddItem(&v);
}

}  // namespace

TEST(THash1, KeysSharingABucketFormAChain) {
  // Four bits give 16 buckets.
  THash1 hash(4);
  EXPECT_EQ(hash.BucketCount(), 16);
  int32_t bucket = -1;
  // A non-null start value shows that Insert writes node.
  THash1Item* node = reinterpret_cast<THash1Item*>(1);
  EXPECT_TRUE(hash.Insert(5, bucket, node));
  EXPECT_EQ(bucket, 5);
  EXPECT_EQ(node, nullptr);  // stored in the bucket itself
  // 21 differs from 5 by 16, the bucket count, so it reports bucket 5 and a chain node of its own.
  EXPECT_TRUE(hash.Insert(21, bucket, node));
  EXPECT_EQ(bucket, 5);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Key, 21u);
  EXPECT_EQ(node->Next, nullptr);
  // A key already present returns false and no node.
  EXPECT_FALSE(hash.Insert(5, bucket, node));
  EXPECT_EQ(node, nullptr);
  EXPECT_FALSE(hash.Add(21));
  EXPECT_EQ(hash.KeyCount(), 2);
  EXPECT_TRUE(hash.Add(37));  // a third key in bucket 5 goes to the chain's end
  EXPECT_FALSE(hash.Add(37));
  EXPECT_EQ(hash.KeyCount(), 3);
}

TEST(THash1, AgreesWithStdSetOnRandomKeys) {
  for (uint32_t bits : {0u, 3u, 13u}) {
    THash1 hash(bits);
    std::set<uintptr_t> reference;
    std::mt19937 random(bits + 7);
    std::uniform_int_distribution<uint32_t> draw(0, 3000);  // many repeats
    for (int i = 0; i < 20000; ++i) {
      // Multiples of 0x10001 up to 3000 give 3001 possible keys over 20000 draws. Add must be true
      // exactly when the key is new to the set.
      const uintptr_t key = draw(random) * 0x10001u;
      ASSERT_EQ(hash.Add(key), reference.insert(key).second) << "key " << key;
    }
    EXPECT_EQ(hash.KeyCount(), static_cast<int32_t>(reference.size()));
  }
}

TEST(TIEList, SetCountDeleteAndAdd) {
  TIERecordList list(4);
  EXPECT_EQ(list.ItemSize(), 4);
  EXPECT_FALSE(list.Changed());
  AddInts(list, {10, 20, 30});
  EXPECT_TRUE(list.Changed());
  EXPECT_EQ(Items(list), (std::vector<int32_t>{10, 20, 30}));

  list.SetChanged(false);
  // Out-of-range indexes are ignored and leave the flag unset.
  list.Delete(5);
  list.Delete(-1);
  EXPECT_EQ(Items(list), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_FALSE(list.Changed());

  list.Delete(1);
  EXPECT_EQ(Items(list), (std::vector<int32_t>{10, 30}));
  EXPECT_TRUE(list.Changed());
  AddInts(list, {40});
  // Shrinking the count drops the trailing 40, and the next AddItem returns the next index, 2.
  list.SetCount(2);
  EXPECT_EQ(Items(list), (std::vector<int32_t>{10, 30}));
  int32_t v = 50;
  EXPECT_EQ(list.AddItem(&v), 2);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Changed());
  EXPECT_EQ(list.ItemSize(), 4);
}

TEST(TIEList, AssignCopiesItemsRangeAndFlag) {
  TIEIntegerList source;
  AddInts(source, {1, 2, 3});
  source.RangeMin = -5;
  source.RangeMax = 5;
  source.RangeStep = 1;
  source.CurrentValue = 2;
  TIEIntegerList copy;
  copy.Assign(&source);
  EXPECT_EQ(Items(copy), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(copy.Changed());
  EXPECT_EQ(copy.RangeMin, -5);
  EXPECT_EQ(copy.RangeMax, 5);
  EXPECT_EQ(copy.RangeStep, 1);
  EXPECT_EQ(copy.CurrentValue, 2);
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 3);

  // Clear also zeroes the range fields and the current value, but keeps the item size.
  copy.Clear();
  EXPECT_EQ(copy.ItemSize(), 4);
  EXPECT_EQ(copy.RangeMax, 0);
  EXPECT_EQ(copy.CurrentValue, 0);

  TIEDoubleList doubles;
  EXPECT_EQ(doubles.ItemSize(), 8);
  const double x = 2.5;
  doubles.AddItem(&x);
  doubles.RangeMax = 9.5;
  TIEDoubleList doublesCopy;
  doublesCopy.Assign(&doubles);
  EXPECT_EQ(*static_cast<const double*>(doublesCopy.GetItemPointer(0)), 2.5);
  EXPECT_EQ(doublesCopy.RangeMax, 9.5);

  // A typed list takes only its own kind; the plain list takes any.
  EXPECT_THROW(doubles.Assign(&source), EInvalidCast);
  EXPECT_THROW(source.Assign(&doubles), EInvalidCast);
  TIERecordList plain(4);
  // The plain list adopts the source's 8-byte item size.
  plain.Assign(&doubles);
  EXPECT_EQ(plain.ItemSize(), 8);
  EXPECT_EQ(plain.Count(), 1);
}

TEST(TIEByteArray, GrowsByBlocksAndShrinksBack) {
  TIEByteArray bytes(16);
  EXPECT_EQ(bytes.Size(), 0);
  EXPECT_EQ(bytes.Capacity(), 16);
  for (int i = 0; i < 17; ++i) bytes.AddByte(static_cast<uint8_t>(i * 3));
  EXPECT_EQ(bytes.Size(), 17);
  // The 17th byte grows the capacity to the size plus one block: 17 + 16 = 33.
  EXPECT_EQ(bytes.Capacity(), 33);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(bytes.Data()[i], i * 3);
  bytes.SetSize(0);
  EXPECT_EQ(bytes.Size(), 0);
  EXPECT_EQ(bytes.Capacity(), 16);

  // size -> (size, capacity) after SetSize, starting from size 0, capacity 16.
  const struct { int32_t n, size, capacity; } steps[] = {
      {10, 10, 16}, {16, 16, 16}, {40, 40, 56}, {30, 30, 46}, {24, 24, 40}, {36, 36, 40},
      {30, 30, 40}, {0, 0, 16}};
  for (const auto& step : steps) {
    bytes.SetSize(step.n);
    EXPECT_EQ(bytes.Size(), step.size) << step.n;
    EXPECT_EQ(bytes.Capacity(), step.capacity) << step.n;
  }
}

TEST(TIEByteArray, AppendFromStreamReadsWhatIsThere) {
  std::vector<uint8_t> source(30);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(100 + i);
  TIEMemStream stream(source.data(), 30);
  stream.SetPosition(20);
  TIEByteArray bytes(16);
  bytes.AddByte(7);
  // From position 20 of 30 bytes only 10 remain, and they go after the existing byte.
  EXPECT_EQ(bytes.AppendFromStream(&stream, 1000), 10);
  ASSERT_EQ(bytes.Size(), 11);
  EXPECT_EQ(bytes.Data()[0], 7);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes.Data()[1 + i], 120 + i);
  EXPECT_EQ(bytes.AppendFromStream(&stream, 5), 0);
  // At the stream's end, or for a negative count, nothing is read.
  EXPECT_EQ(bytes.AppendFromStream(&stream, -3), 0);
  EXPECT_EQ(bytes.Size(), 11);
}

TEST(TIEByteArray, AppendingPastTheLargestSizeFailsAndKeepsTheBytes) {
  // 3 GB left to read from a stream that keeps nothing: a damaged length can ask for them all.
  TNulStream huge;
  huge.Seek(3000000000LL, soFromBeginning);
  huge.Seek(0, soFromBeginning);
  TIEByteArray bytes(16);
  for (int i = 0; i < 10; ++i) bytes.AddByte(static_cast<uint8_t>(i));
  // 10 bytes held plus INT32_MAX − 5 asked for is INT32_MAX + 5, too many. The stream position
  // stays at 0.
  EXPECT_THROW(bytes.AppendFromStream(&huge, INT32_MAX - 5), EOutOfMemory);
  ASSERT_EQ(bytes.Size(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes.Data()[i], i);
  EXPECT_EQ(huge.Position(), 0);
}

TEST(TIEByteArray, SizesPastTheLargestCapacityFailAndKeepTheBytes) {
  // The capacity is the size plus a block: past 2^31 - 1 it cannot be counted.
  for (const int32_t n : {INT32_MAX - 10, INT32_MAX - 1023, INT32_MAX}) {
    SCOPED_TRACE(n);
    TIEByteArray bytes(1024);
    for (int i = 0; i < 10; ++i) bytes.AddByte(static_cast<uint8_t>(i));
    EXPECT_THROW(bytes.SetSize(n), EOutOfMemory);
    ASSERT_EQ(bytes.Size(), 10);
    EXPECT_EQ(bytes.Capacity(), 1024);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes.Data()[i], i);
  }
}

TEST(TIEList, CountsBeyondMemoryFailAndKeepTheItems) {
  // 2^43 and 2^41 bytes are never asked for.
  for (const auto& [recordSize, count] : {std::pair{4096, INT32_MAX}, std::pair{1 << 20, 1 << 21}}) {
    SCOPED_TRACE(recordSize);
    TIERecordList list(recordSize);
    list.SetCount(1);
    static_cast<uint8_t*>(list.GetItemPointer(0))[0] = 42;
    EXPECT_THROW(list.SetCount(count), EOutOfMemory);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(static_cast<uint8_t*>(list.GetItemPointer(0))[0], 42);
  }
  // A negative record size is an empty record.
  TIERecordList none(-5);
  EXPECT_EQ(none.ItemSize(), 0);
  none.SetCount(3);
  // Zero-byte records are still counted.
  EXPECT_EQ(none.Count(), 3);
}
