// Vector lists: growth, count and capacity, whole-list geometry, sorting and their archives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "glstage/Source/Base/VectorLists.h"
#include "platform/rtl/Streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

void AppendSingles(Bytes& out, std::initializer_list<float> values) {
  for (float v : values) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  }
}

template <class F>
void ExpectMessage(F&& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// Each growth step adds GrowthDelta items to the capacity: the first Add on an empty list raises
// capacity from 0 to 16, and the seventeenth raises it to 32.
TEST(BaseListTest, SingleAddsGrowSixteenAtATime) {
  TAffineVectorList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(list.GrowthDelta(), 16);
  EXPECT_EQ(list.Add(TAffineVector{1, 0, 0}), 0);
  EXPECT_EQ(list.Capacity(), 16);
  EXPECT_EQ(list.Add(TAffineVector{2, 0, 0}), 1);
  EXPECT_EQ(list.Add(TAffineVector{3, 0, 0}), 2);
  // This fills indexes 3 through 15, so the list holds exactly 16 items and is full before the
  // seventeenth Add.
  for (int i = 3; i < 16; ++i) list.Add(TAffineVector{float(i + 1), 0, 0});
  EXPECT_EQ(list.Capacity(), 16);
  EXPECT_EQ(list.Add(TAffineVector{17, 0, 0}), 16);
  EXPECT_EQ(list.Capacity(), 32);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(list.Items(i).X, float(i + 1));

  // Several items at once: count first, then the capacity in steps of the delta.
  TIntegerList ints;
  // Fifteen items plus three added at once make 18, which is over 16, so capacity rises by one
  // delta to 32 and not only to 18.
  for (int i = 0; i < 15; ++i) ints.Add(i);
  ints.Add(100, 101, 102);
  EXPECT_EQ(ints.Count(), 18);
  EXPECT_EQ(ints.Capacity(), 32);
  EXPECT_EQ(ints.Items(17), 102);
  // With a delta of 4 and capacity trimmed to 18, adding two items needs 20, so the expected
  // capacity is 18 + 4 = 22.
  ints.SetGrowthDelta(4);
  ints.SetCapacity(18);
  ints.Add(7, 8);
  EXPECT_EQ(ints.Capacity(), 22);
  EXPECT_EQ(ints.Items(19), 8);
}

TEST(BaseListTest, CountAndCapacityRules) {
  TIntegerList list;
  for (int i = 1; i <= 8; ++i) list.Add(i * 11);
  // Raising the count from 8 to 10 fits in the existing capacity of 16, and the two new slots read
  // as zero.
  list.SetCount(10);
  EXPECT_EQ(list.Count(), 10);
  EXPECT_EQ(list.Items(8), 0);
  EXPECT_EQ(list.Items(9), 0);
  list.SetItems(9, 5);
  // Shrinking the count keeps the storage, so the next SetCount(10) must zero slot 9 again;
  // otherwise the 5 written earlier would reappear.
  list.SetCount(8);
  EXPECT_EQ(list.Capacity(), 16);  // storage kept
  list.SetCount(10);
  EXPECT_EQ(list.Items(9), 0);  // zero-filled again
  // A count larger than the capacity sets the capacity to exactly that count (40), not to a
  // multiple of the delta.
  list.SetCount(40);
  EXPECT_EQ(list.Capacity(), 40);  // exactly the count
  // A negative count raises an Exception, and its message must match this text exactly.
  ExpectMessage([&] { list.SetCount(-1); }, "Assertion failed (VectorLists, line 851)");

  TIntegerList twenty;
  for (int i = 0; i < 20; ++i) twenty.Add(i);
  // A capacity below the count cuts the count to 5 and keeps the first five items, 0 to 4.
  twenty.SetCapacity(5);
  EXPECT_EQ(twenty.Count(), 5);
  EXPECT_EQ(twenty.Items(4), 4);

  TByteList bytes;
  bytes.Add(1);
  // AddNulls appends zeroed items; one item plus three nulls still takes only one growth step of
  // 16.
  bytes.AddNulls(3);
  EXPECT_EQ(bytes.Count(), 4);
  EXPECT_EQ(bytes.Capacity(), 16);
  // AdjustCapacityToAtLeast only raises the capacity: 20 sets it to exactly 20, and the later 10
  // leaves it there.
  bytes.AdjustCapacityToAtLeast(20);
  EXPECT_EQ(bytes.Capacity(), 20);
  bytes.AdjustCapacityToAtLeast(10);
  EXPECT_EQ(bytes.Capacity(), 20);
  // Clear resets the count but keeps the storage; ClearAndRelease also drops the capacity to 0.
  bytes.Clear();
  EXPECT_EQ(bytes.Count(), 0);
  EXPECT_EQ(bytes.Capacity(), 20);
  bytes.ClearAndRelease();
  EXPECT_EQ(bytes.Capacity(), 0);
  TByteList nulls;
  // AddNulls on an empty list sizes the capacity to exactly 20 instead of rounding up to 32.
  nulls.AddNulls(20);
  EXPECT_EQ(nulls.Capacity(), 20);
}

// Adding one of the list's own items to a full list: growing moves the storage the item lies in.
// (Under AddressSanitizer, whose realloc always moves, a stale read shows as a use after free.)
TEST(BaseListTest, AddingAnOwnItemToAFullListCopiesItBeforeGrowing) {
  TAffineVectorList vectors;
  TVectorList points;
  TQuaternionList quaternions;
  TTexPointList texPoints;
  // Sixteen items fill each list to its first capacity, so the next Add of an own item has to grow
  // the storage.
  for (int i = 0; i < 16; ++i) {
    const float f = static_cast<float>(i + 1);
    vectors.Add(TAffineVector{f, -f, 2 * f});
    points.AddPoint(f, 2 * f, 3 * f);
    quaternions.Add(TQuaternion{f, f, -f, 1});
    texPoints.Add(TTexPoint{f, -2 * f});
  }
  ASSERT_EQ(vectors.Capacity(), 16);
  // Each list must copy the referenced item before it reallocates; the returned index 16 and the
  // values checked below show the copy survived.
  EXPECT_EQ(vectors.Add(vectors.Items(0)), 16);
  EXPECT_EQ(points.Add(points.Items(3)), 16);
  EXPECT_EQ(quaternions.Add(quaternions.Items(15)), 16);
  EXPECT_EQ(texPoints.Add(texPoints.Items(7)), 16);
  EXPECT_EQ(vectors.Capacity(), 32);
  EXPECT_TRUE(VectorEquals(vectors.Items(16), TAffineVector{1, -1, 2}));
  // AddPoint sets W to 1, so item 3 (f = 4) reads {4, 8, 12, 1}. Quaternion item 15 has f = 16,
  // and tex point item 7 has f = 8.
  EXPECT_TRUE(VectorEquals(points.Items(16), TVector{4, 8, 12, 1}));
  const TQuaternion q = quaternions.Items(16);
  EXPECT_EQ(std::vector<float>({q.X, q.Y, q.Z, q.W}), std::vector<float>({16, 16, -16, 1}));
  EXPECT_EQ(texPoints.Items(16).S, 8);
  EXPECT_EQ(texPoints.Items(16).T, -16);
}

TEST(BaseListTest, ExchangeAndReverse) {
  TIntegerList ints;
  for (int i = 0; i < 5; ++i) ints.Add(i);
  // Reverse works in place; five items give 4, 3, 2, 1, 0.
  ints.Reverse();
  EXPECT_EQ(std::vector<int>(ints.List(), ints.List() + 5), (std::vector<int>{4, 3, 2, 1, 0}));
  TAffineVectorList vectors;
  vectors.Add(TAffineVector{1, 2, 3});
  vectors.Add(TAffineVector{4, 5, 6});
  // Exchange swaps whole items, so all three components move together.
  vectors.Exchange(0, 1);
  EXPECT_EQ(vectors.Items(0).Z, 6);
  EXPECT_EQ(vectors.Items(1).X, 1);
  TByteList empty;
  // Reversing an empty list must not touch storage or fail.
  empty.Reverse();
  EXPECT_EQ(empty.Count(), 0);
}

TEST(BaseListTest, AssignCopiesItemsOnlyFromTheSameClass) {
  TAffineVectorList source;
  source.Add(TAffineVector{1, 2, 3});
  source.Add(TAffineVector{4, 5, 6});
  // The growth delta is set here to show that Assign copies it along with the items.
  source.SetGrowthDelta(7);
  TAffineVectorList copy;
  copy.Assign(&source);
  EXPECT_EQ(copy.Count(), 2);
  // The copy's capacity equals the source count (2), not a multiple of the delta.
  EXPECT_EQ(copy.Capacity(), 2);
  EXPECT_EQ(copy.GrowthDelta(), 7);
  EXPECT_EQ(copy.Items(1).Y, 5);

  TVectorList other;
  other.AddPoint(9, 9, 9);
  other.AddPoint(9, 9, 9);
  other.AddPoint(9, 9, 9);
  // When the source is a different list class, the count (3) is taken over but the items come out
  // zeroed, as VectorIsNull confirms.
  copy.Assign(&other);
  EXPECT_EQ(copy.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(VectorIsNull(copy.Items(i)));

  // A null source empties the list and also releases its storage.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(copy.Capacity(), 0);

  TPersistentObjectList notAList;
  // A source that is not a list raises an Exception whose message names both classes.
  ExpectMessage([&] { copy.Assign(&notAList); }, "Cannot assign a TPersistentObjectList to a TAffineVectorList");

  // CreateClone returns an object of the same dynamic class holding copies of the items.
  std::unique_ptr<TPersistentObject> clone = source.CreateClone();
  auto* cloned = dynamic_cast<TAffineVectorList*>(clone.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->Count(), 2);
  EXPECT_EQ(cloned->Items(0).Z, 3);
}

TEST(AffineVectorListTest, AddsSearchesAndScales) {
  TAffineVectorList list;
  list.Add(TAffineVector{1, 2, 3}, TAffineVector{4, 5, 6}, TAffineVector{7, 8, 9});
  // A TTexPoint is stored with S and T as X and Y and Z set to 0, at index 3.
  EXPECT_EQ(list.Add(TTexPoint{0.5f, 0.25f}), 3);
  EXPECT_EQ(list.Items(3).Z, 0);
  EXPECT_EQ(list.IndexOf(TAffineVector{4, 5, 6}), 1);
  EXPECT_EQ(list.IndexOf(TAffineVector{4, 5, -6}), -1);
  // Bit comparison: -0 is not 0.
  list.Add(TAffineVector{0, 0, 0});
  // IndexOf compares raw bits, so -0.0 does not match the zero item stored at index 4.
  EXPECT_EQ(list.IndexOf(TAffineVector{-0.0f, 0, 0}), -1);
  // The list holds five items at this point (three vectors, the tex point and the zero), so
  // FindOrAdd returns 2 for an existing item and appends a new one at 5.
  EXPECT_EQ(list.FindOrAdd(TAffineVector{7, 8, 9}), 2);
  EXPECT_EQ(list.FindOrAdd(TAffineVector{7, 8, 10}), 5);
  // Adding the list to itself doubles six items to twelve, which fits in 16; item 7 is the copy of
  // item 1, {4, 5, 6}.
  list.Add(&list);
  EXPECT_EQ(list.Count(), 12);
  EXPECT_EQ(list.Capacity(), 16);
  EXPECT_EQ(list.Items(7).X, 4);
  // A null list adds nothing.
  list.Add(static_cast<const TAffineVectorList*>(nullptr));
  EXPECT_EQ(list.Count(), 12);

  // Scale(2) turns item 0 {1,2,3} into Z = 6. The component scale then maps item 1 from {8,10,12}
  // to {8, 5, -12}.
  list.Scale(2);
  EXPECT_EQ(list.Items(0).Z, 6);
  list.Scale(TAffineVector{1, 0.5f, -1});
  EXPECT_EQ(list.Items(1).X, 8);
  EXPECT_EQ(list.Items(1).Y, 5);
  EXPECT_EQ(list.Items(1).Z, -12);
}

TEST(VectorListTest, PointsAndVectors) {
  TVectorList list;
  // AddPoint returns the new index and sets W to 1; Add with an explicit W stores that value
  // instead.
  EXPECT_EQ(list.AddPoint(1, 2, 3), 0);
  EXPECT_EQ(list.AddPoint(TAffineVector{4, 5, 6}), 1);
  EXPECT_EQ(list.Add(TAffineVector{7, 8, 9}, 0.5f), 2);
  EXPECT_EQ(list.Items(0).W, 1);
  EXPECT_EQ(list.Items(1).W, 1);
  EXPECT_EQ(list.Items(2).W, 0.5f);
  // Item 0 is {1,2,3}, with length sqrt(14), so its X becomes 1/sqrt(14).
  list.Normalize();
  // The xyz are normalised and W is left alone.
  EXPECT_FLOAT_EQ(list.Items(0).X, 1 / std::sqrt(14.0f));
  EXPECT_EQ(list.Items(0).W, 1);
}

TEST(BaseVectorListTest, WholeListGeometry) {
  TVectorList empty;
  TAffineVector min, max;
  // For an empty list the extents stay at +infinity for min and -infinity for max, so any real
  // point would replace them.
  empty.GetExtents(min, max);
  constexpr float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(min.X, inf);
  EXPECT_EQ(min.Z, inf);
  EXPECT_EQ(max.Y, -inf);
  EXPECT_EQ(empty.MaxSpacing(&empty), 0);

  TAffineVectorList a;
  a.Add(TAffineVector{1, -2, 3});
  a.Add(TAffineVector{-4, 5, 0});
  a.GetExtents(min, max);
  // Extents are taken per component. The sum is {1-4, -2+5, 3+0} = {-3, 3, 3}.
  EXPECT_TRUE(VectorEquals(min, TAffineVector{-4, -2, 0}));
  EXPECT_TRUE(VectorEquals(max, TAffineVector{1, 5, 3}));
  EXPECT_TRUE(VectorEquals(a.Sum(), TAffineVector{-3, 3, 3}));

  TAffineVectorList b;
  b.Add(TAffineVector{1, -2, 4});
  b.Add(TAffineVector{0, 0, 0});
  // The expected 9 is the largest sum of absolute component differences between items at the same
  // index. For the second pair, {-4,5,0} against zero, that is 4+5+0; the first pair gives 1.
  EXPECT_EQ(a.MaxSpacing(&b), 9);

  TAffineVectorList c;
  c.Assign(&a);
  // c starts as a copy of a. Adding {1,1,1} turns item 1 {-4,5,0} into {-3,6,1}.
  c.Translate(TAffineVector{1, 1, 1});
  EXPECT_TRUE(VectorEquals(c.Items(1), TAffineVector{-3, 6, 1}));
  // List translation adds item by item: {2,-1,4}+{1,-2,4} = {3,-3,8}. TranslateInv subtracts it
  // back, and Combine with 0.5 adds half of b to give {2.5,-2,6}.
  c.Translate(&b);
  EXPECT_TRUE(VectorEquals(c.Items(0), TAffineVector{3, -3, 8}));
  c.TranslateInv(&b);
  EXPECT_TRUE(VectorEquals(c.Items(0), TAffineVector{2, -1, 4}));
  c.Combine(&b, 0.5f);
  EXPECT_TRUE(VectorEquals(c.Items(0), TAffineVector{2.5f, -2, 6}));

  TAffineVectorList shorter;
  shorter.Add(TAffineVector{0, 0, 0});
  // Every operation that pairs items by index asserts equal counts; each message is compared
  // exactly.
  ExpectMessage([&] { a.MaxSpacing(&shorter); }, "Assertion failed (VectorLists, line 1185)");
  ExpectMessage([&] { a.Translate(&shorter); }, "Assertion failed (VectorLists, line 1212)");
  ExpectMessage([&] { a.TranslateInv(&shorter); }, "Assertion failed (VectorLists, line 1223)");
  ExpectMessage([&] { a.Combine(&shorter, 1); }, "Assertion failed (VectorLists, line 1275)");
  ExpectMessage([&] { a.AngleCombine(&shorter, 1); }, "Assertion failed (VectorLists, line 1262)");
  ExpectMessage([&] { c.AngleLerp(&a, &shorter, 0.5f); }, "Assertion failed (VectorLists, line 1234)");
}

TEST(BaseVectorListTest, InterpolationNeedsListsOfTheSameClass) {
  TAffineVectorList a, b, result;
  a.Add(TAffineVector{0, 0, 0});
  b.Add(TAffineVector{2, 4, 8});
  // Lerp at 0.25 from zero toward {2,4,8} gives {0.5, 1, 2} and sizes the result to one item.
  result.Lerp(&a, &b, 0.25f);
  ASSERT_EQ(result.Count(), 1);
  EXPECT_TRUE(VectorEquals(result.Items(0), TAffineVector{0.5f, 1, 2}));

  TVectorList v;
  v.AddPoint(1, 1, 1);
  // When the source and target classes differ, Lerp does nothing: result keeps its old item and vr
  // stays empty.
  result.Lerp(&a, &v, 0.5f);  // different classes: nothing happens
  EXPECT_TRUE(VectorEquals(result.Items(0), TAffineVector{0.5f, 1, 2}));
  TVectorList vr;
  vr.Lerp(&a, &b, 0.5f);
  EXPECT_EQ(vr.Count(), 0);

  TAffineVectorList longer;
  longer.Add(TAffineVector{0, 0, 0});
  longer.Add(TAffineVector{0, 0, 0});
  // Lists of different lengths raise the assertion.
  ExpectMessage([&] { result.Lerp(&a, &longer, 0.5f); }, "Assertion failed (VectorLists, line 1662)");

  // Angle interpolation at the ends copies a list.
  result.AngleLerp(&b, &a, 0);
  EXPECT_TRUE(VectorEquals(result.Items(0), TAffineVector{2, 4, 8}));
  result.AngleLerp(&b, &a, 1);
  EXPECT_TRUE(VectorIsNull(result.Items(0)));
  TAffineVectorList x0, x1;
  x0.Add(TAffineVector{0, 0, 0});
  x1.Add(TAffineVector{0.5f, 0, 0});
  // Between zero and {0.5,0,0}, the midpoint is expected at X = 0.25 with Y = 0.
  result.AngleLerp(&x0, &x1, 0.5f);
  EXPECT_NEAR(result.Items(0).X, 0.25f, 1e-5);
  EXPECT_NEAR(result.Items(0).Y, 0, 1e-5);
}

TEST(QuaternionListTest, SlerpAndCombine) {
  const TQuaternion z90 = QuaternionFromAxisAngle(TAffineVector{0, 0, 1}, 90);
  TQuaternionList a, b, r;
  a.Add(IdentityQuaternion);
  b.Add(z90);
  // Quaternion Lerp must equal QuaternionSlerp bit for bit, which is why memcmp is used instead of
  // a tolerance.
  r.Lerp(&a, &b, 0.5f);
  ASSERT_EQ(r.Count(), 1);
  const TQuaternion half = QuaternionSlerp(IdentityQuaternion, z90, 0.5f);
  EXPECT_EQ(std::memcmp(&r.Items(0), &half, sizeof(half)), 0);

  TQuaternionList c;
  c.Add(IdentityQuaternion);
  // Combine multiplies each item by the slerp from identity toward the other list's item by the
  // factor; with factor 1 this is the full rotation.
  c.Combine(&b, 1);
  const TQuaternion expected = QuaternionMultiply(IdentityQuaternion, QuaternionSlerp(IdentityQuaternion, z90, 1));
  EXPECT_EQ(std::memcmp(&c.Items(0), &expected, sizeof(expected)), 0);
  // The item stands on the left: a quarter turn about z, then the full x quarter turn of the other
  // list, is (1/2, 1/2, 1/2, 1/2); the other order would give (1/2, -1/2, 1/2, 1/2).
  TQuaternionList turns, byX;
  turns.Add(z90);
  byX.Add(QuaternionFromAxisAngle(TAffineVector{1, 0, 0}, 90));
  turns.Combine(&byX, 1);
  EXPECT_NEAR(turns.Items(0).X, 0.5f, 1e-6);
  EXPECT_NEAR(turns.Items(0).Y, 0.5f, 1e-6);
  EXPECT_NEAR(turns.Items(0).Z, 0.5f, 1e-6);
  EXPECT_NEAR(turns.Items(0).W, 0.5f, 1e-6);
  // A factor of 0 combines with the identity and leaves the item as it was.
  turns.SetItems(0, z90);
  turns.Combine(&byX, 0);
  EXPECT_NEAR(turns.Items(0).Z, z90.Z, 1e-6);
  EXPECT_NEAR(turns.Items(0).X, 0, 1e-6);
  TQuaternionList empty;
  // An empty other list raises the assertion, both in Combine and in Lerp.
  ExpectMessage([&] { c.Combine(&empty, 1); }, "Assertion failed (VectorLists, line 3362)");
  TAffineVectorList wrong;
  ExpectMessage([&] { r.Lerp(&a, &empty, 0.5f); }, "Assertion failed (VectorLists, line 3341)");
  // A non-quaternion source list is ignored and leaves r unchanged.
  r.Lerp(&a, &wrong, 0.5f);  // not quaternions: nothing happens
  EXPECT_EQ(r.Count(), 1);
}

TEST(SortTest, KeysAndObjectsMoveTogether) {
  const struct {
    std::vector<float> keys;
  } cases[] = {{{3, 1, 2}}, {{2, 1}}, {{1, 2}}, {{5}}, {{4, 4, 1, 0, 9, 2.5f, 7, 7, 3, 1e6f, 0.25f}},
               // Negative keys (nearest-first sorting uses -1 - d²) order by value too.
               {{-2, -26, -10}}, {{-1, -2}}, {{-5, 3, -0.5f, 0, -7, 2}}};
  for (const auto& c : cases) {
    TSingleList keys;
    TPersistentObjectList objects;
    // Each object points into owners, so subtracting owners.data() recovers the original index.
    // The vector is not resized afterwards, which keeps those pointers stable.
    std::vector<TPersistentObjectList> owners(c.keys.size());
    for (size_t i = 0; i < c.keys.size(); ++i) {
      keys.Add(c.keys[i]);
      objects.Add(&owners[i]);
    }
    const int n = static_cast<int>(c.keys.size());
    // The range is inclusive of both ends; for the single-key case it is 0 to 0.
    QuickSortLists(0, n - 1, &keys, &objects);
    // Keys must come out in non-descending order, duplicates such as 4, 4 and 7, 7 included.
    for (int i = 0; i + 1 < n; ++i) EXPECT_LE(keys.List()[i], keys.List()[i + 1]);
    for (int i = 0; i < n; ++i) {
      const auto index = static_cast<const TPersistentObjectList*>(objects.Items(i)) - owners.data();
      // The object at each position must be the one that started with this key, which proves
      // objects moved with their keys.
      EXPECT_EQ(keys.List()[i], c.keys[static_cast<size_t>(index)]);
    }
  }
}

TEST(VectorListArchiveTest, GoldenBytesBothWays) {
  TAffineVectorList list;
  list.Add(TAffineVector{1, 2, 3});
  list.Add(TAffineVector{4, 5, 6});
  Bytes expected = {0x02, 0x00, 0x02, 0x02, 0x02, 0x0C};
  AppendSingles(expected, {1, 2, 3, 4, 5, 6});
  expected.insert(expected.end(), {0x02, 0x00});
  // 6 header bytes, plus six singles of 4 bytes each, plus a 2-byte trailer, gives 32.
  ASSERT_EQ(expected.size(), 32u);
  EXPECT_EQ(ToBytes(list.SaveToString()), expected);
  TAffineVectorList back;
  back.LoadFromString(Str(expected));
  ASSERT_EQ(back.Count(), 2);
  // Loading sizes the capacity to exactly the item count.
  EXPECT_EQ(back.Capacity(), 2);
  EXPECT_TRUE(VectorEquals(back.Items(1), TAffineVector{4, 5, 6}));

  TIntegerList ints;
  ints.Add(1);
  ints.Add(-1);
  ints.Add(300);
  const Bytes intBytes = {0x02, 0x00, 0x02, 0x03, 0x02, 0x04, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0, 0};
  EXPECT_EQ(ToBytes(ints.SaveToString()), intBytes);
  TIntegerList intsBack;
  intsBack.LoadFromString(Str(intBytes));
  EXPECT_EQ(std::vector<int>(intsBack.List(), intsBack.List() + 3), (std::vector<int>{1, -1, 300}));

  TByteList empty;
  EXPECT_EQ(ToBytes(empty.SaveToString()), (Bytes{0x02, 0x00, 0x02, 0x00, 0x02, 0x01}));

  // ItemsToText is the same archive as uppercase hex text, so its first 12 characters are the 6
  // header bytes.
  EXPECT_EQ(list.ItemsToText().substr(0, 12), "02000202020C");
  TAffineVectorList fromText;
  // The trailing "zz" after the archive's text must not stop the two items from loading.
  fromText.ItemsFromText(list.ItemsToText() + "zz");
  EXPECT_EQ(fromText.Count(), 2);
  EXPECT_EQ(fromText.Items(0).Y, 2);
}

TEST(VectorListArchiveTest, HostileArchivesFailCleanly) {
  Bytes vectors = {0x02, 0x00, 0x02, 0x02, 0x02, 0x0C};
  AppendSingles(vectors, {1, 2, 3, 4, 5, 6});
  vectors.insert(vectors.end(), {0x02, 0x00});
  const struct {
    const char* what;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"unknown list version", {0x02, 0x01}, "TAffineVectorList : unknown archive version 1"},
      {"unknown vector version",
       [&] { Bytes b = vectors; b.back() = 0x03; return b; }(),
       "TAffineVectorList : unknown archive version 3"},
      {"item size mismatch", {0x02, 0x00, 0x02, 0x01, 0x02, 0x10, 0, 0, 0, 0},
       "TAffineVectorList : archive item size 16, expected 12"},
      {"negative count", {0x02, 0x00, 0x02, 0xFF, 0x02, 0x0C}, "TAffineVectorList : invalid archive item count -1"},
      {"huge count", {0x02, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0x7F, 0x02, 0x0C, 0, 0}, "Stream read error"},
      {"block cut short", Bytes(vectors.begin(), vectors.begin() + 20), "Stream read error"},
      {"trailer missing", Bytes(vectors.begin(), vectors.end() - 2), "Stream read error"},
      {"empty", {}, "Stream read error"},
      {"count as text", {0x02, 0x00, 0x06, 0x00}, "TBinaryReader, read type error"},
  };
  // Each case gets a fresh list. SCOPED_TRACE labels a failing case by its description, and every
  // malformed archive must raise an Exception with exactly the listed message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TAffineVectorList list;
    ExpectMessage([&] { list.LoadFromString(Str(c.bytes)); }, c.message);
  }
}

TEST(VectorListArchiveTest, FiveClassesAreRegisteredAtStartUp) {
  // Only these five classes can be found by name; the five below return nullptr from GetClass.
  for (const char* name : {"TAffineVectorList", "TVectorList", "TTexPointList", "TSingleList", "TDoubleList"}) {
    EXPECT_NE(GetClass(name), nullptr) << name;
  }
  for (const char* name : {"TIntegerList", "TByteList", "TQuaternionList", "TBaseList", "TBaseVectorList"}) {
    EXPECT_EQ(GetClass(name), nullptr) << name;
  }
  // So an object list can hold them.
  TAffineVectorList vectors;
  vectors.Add(TAffineVector{1, 2, 3});
  TSingleList singles;
  singles.Add(0.5f);
  TPersistentObjectList list;
  // The same list is added twice; on reload, items 0 and 2 must both come back as
  // TAffineVectorList objects.
  list.Add(&vectors);
  list.Add(&singles);
  list.Add(&vectors);
  TPersistentObjectList back;
  back.LoadFromString(list.SaveToString());
  ASSERT_EQ(back.Count(), 3);
  auto* v = dynamic_cast<TAffineVectorList*>(back.Items(2));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Items(0).Z, 3);
  EXPECT_EQ(dynamic_cast<TSingleList*>(back.Items(1))->List()[0], 0.5f);
  back.Clean();
}

TEST(VectorListArchiveTest, EveryRegisteredListRoundTripsExactly) {
  pelutest::TempDir dir;
  for (const char* name : {"TAffineVectorList", "TVectorList", "TTexPointList", "TSingleList", "TDoubleList"}) {
    SCOPED_TRACE(name);
    const TPersistentClass& cls = FindClass(name);
    std::unique_ptr<TPersistent> made = cls.Create();
    auto* list = dynamic_cast<TBaseList*>(made.get());
    ASSERT_NE(list, nullptr);
    // Synthetic items whose bytes differ everywhere, NaN patterns included.
    list->AddNulls(37);
    for (int i = 0; i < 37 * list->ItemSize(); ++i) list->ItemAddress(0)[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::string data = list->SaveToString();
    // The archive is 6 header bytes plus the raw items, plus 2 trailer bytes only for classes that
    // inherit from TBaseVectorList.
    EXPECT_EQ(static_cast<int64_t>(data.size()), 6 + 37 * list->ItemSize() + (cls.InheritsFrom(&TBaseVectorList::StaticClass()) ? 2 : 0));

    std::unique_ptr<TPersistent> readBack = cls.Create();
    auto* back = dynamic_cast<TBaseList*>(readBack.get());
    back->LoadFromString(data);
    ASSERT_EQ(back->Count(), 37);
    // The bytes are compared with memcmp because NaN patterns would fail a float comparison even
    // when they round-trip exactly.
    EXPECT_EQ(std::memcmp(back->ItemAddress(0), list->ItemAddress(0), 37 * static_cast<size_t>(list->ItemSize())), 0);

    const std::string file = dir.file(std::string(name) + ".bin");
    // The file round trip must restore the same bytes as the string round trip.
    list->SaveToFile(file);
    std::unique_ptr<TPersistent> fromFile = cls.Create();
    auto* loaded = dynamic_cast<TBaseList*>(fromFile.get());
    loaded->LoadFromFile(file);
    EXPECT_EQ(std::memcmp(loaded->ItemAddress(0), list->ItemAddress(0), 37 * static_cast<size_t>(list->ItemSize())), 0);

    // Saving into a folder that does not exist fails cleanly.
    EXPECT_THROW(list->SaveToFile(dir.file("missing/" + std::string(name))), EFCreateError);
  }
}

}  // namespace
