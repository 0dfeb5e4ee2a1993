// JPEG marker list: the order markers are written in, and the lengths a marker can carry.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Exceptions.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the string's bytes as they are, so NULs survive when the string is built with an explicit
// length: std::string("Exif\0\0", 6) gives 6 bytes, while a plain literal would stop at the first
// NUL.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins the parts in argument order into one buffer.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds a marker payload of the 12-byte identifier (11 letters plus its NUL), then the sequence
// byte at offset 12 and the count byte at offset 13, then filler. The Sort cases expect chunks to
// be ordered by that sequence byte.
Bytes IccChunk(uint8_t sequence, uint8_t count) {
  return Cat({B(std::string("ICC_PROFILE", 12)), {sequence, count}, B("profile bytes")});
}

// ASSERT_TRUE in a void helper returns only from the helper, so a refused add records a fatal
// failure while the calling test keeps running.
void Add(TIEMarkerList& list, uint8_t type, const Bytes& data) {
  ASSERT_TRUE(list.AddMarker(type, data.data(), static_cast<int32_t>(data.size())));
}

// Copies MarkerLength(i) bytes starting at MarkerData(i). A zero-length marker gives an empty
// range, so its pointer is never read.
Bytes MarkerBytes(const TIEMarkerList& list, int32_t i) {
  return Bytes(list.MarkerData(i), list.MarkerData(i) + list.MarkerLength(i));
}

// A snapshot of (type, bytes) pairs in index order, so one EXPECT_EQ checks both the order and the
// content.
std::vector<std::pair<int, Bytes>> Markers(const TIEMarkerList& list) {
  std::vector<std::pair<int, Bytes>> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.emplace_back(list.MarkerType(i), MarkerBytes(list, i));
  return out;
}

}  // namespace

// Expected order is ascending type. Among APP2 markers, ICC chunks are reordered by sequence only
// within the slots chunks already hold, while other APP2 markers stay put (FPXR stays at index 1).
// Among APP1 markers, Exif blocks come first, then the rest in the order they were added.
TEST(TIEMarkerList, SortOrdersByTypeKeepingEqualOnesInTheirOrder) {
  const Bytes exif = Cat({B(std::string("Exif\0\0", 6)), B("MM tiff")});
  const Bytes exif2 = Cat({B(std::string("Exif\0\0", 6)), B("second")});
  const Bytes xmp = B(std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
  // Its 13 bytes end at the byte where a sequence number would sit, with no count byte after it.
  const Bytes shortIcc = B(std::string("ICC_PROFILE\0\x02", 13));  // too short to be a chunk
  // in is the order of adding, out the order expected after Sort.
  const struct {
    const char* name;
    std::vector<std::pair<int, Bytes>> in, out;
  } cases[] = {
      {"profile chunks 2, 1 and APP0",
       {{0xE2, IccChunk(2, 2)}, {0xE2, IccChunk(1, 2)}, {0xE0, B("JFXX")}},
       {{0xE0, B("JFXX")}, {0xE2, IccChunk(1, 2)}, {0xE2, IccChunk(2, 2)}}},
      {"other APP2 markers keep their places among the chunks",
       {{0xE2, IccChunk(3, 3)}, {0xE2, B("FPXR")}, {0xE2, IccChunk(1, 3)}, {0xE2, IccChunk(2, 3)}},
       {{0xE2, IccChunk(1, 3)}, {0xE2, B("FPXR")}, {0xE2, IccChunk(2, 3)}, {0xE2, IccChunk(3, 3)}}},
      {"a short ICC_PROFILE marker is no chunk",
       {{0xE2, IccChunk(2, 2)}, {0xE2, shortIcc}, {0xE2, IccChunk(1, 2)}},
       {{0xE2, IccChunk(1, 2)}, {0xE2, shortIcc}, {0xE2, IccChunk(2, 2)}}},
      {"Exif before XMP", {{0xE1, xmp}, {0xE1, exif}}, {{0xE1, exif}, {0xE1, xmp}}},
      {"Exif blocks first among APP1, each group in order",
       {{0xED, B("Photoshop")}, {0xE1, xmp}, {0xE1, B("other")}, {0xE1, exif}, {0xE1, exif2}, {0xE0, B("A")}},
       {{0xE0, B("A")}, {0xE1, exif}, {0xE1, exif2}, {0xE1, xmp}, {0xE1, B("other")}, {0xED, B("Photoshop")}}},
      {"an Exif block of another type stays with its type",
       {{0xE2, exif}, {0xE1, xmp}}, {{0xE1, xmp}, {0xE2, exif}}},
  };
  for (const auto& c : cases) {
    TIEMarkerList list;
    for (const auto& [type, data] : c.in) Add(list, static_cast<uint8_t>(type), data);
    list.Sort();
    EXPECT_EQ(Markers(list), c.out) << c.name;
  }

  // Enough equal markers that an unstable sort would mix them.
  TIEMarkerList list;
  std::vector<std::pair<int, Bytes>> expected;
  // Types cycle from 0xEF down to 0xE0. i % 16 takes the values 0..7 three times in 40 steps, so
  // 0xEF..0xE8 get three markers each and 0xE7..0xE0 get two.
  for (int i = 0; i < 40; ++i) {
    Add(list, 0xFE, B("comment " + std::to_string(i)));
    Add(list, static_cast<uint8_t>(0xEF - i % 16), B("app " + std::to_string(i)));
  }
  // Expected is built by ascending type, and within a type by ascending i. For example, 0xE0 holds
  // i = 15, then i = 31.
  for (int type = 0xE0; type <= 0xEF; ++type) {
    for (int i = 0; i < 40; ++i) {
      if (0xEF - i % 16 == type) expected.emplace_back(type, B("app " + std::to_string(i)));
    }
  }
  // All comments follow the APP markers because 0xFE is above every APP type.
  for (int i = 0; i < 40; ++i) expected.emplace_back(0xFE, B("comment " + std::to_string(i)));
  list.Sort();
  EXPECT_EQ(Markers(list), expected);
}

TEST(TIEMarkerList, AddSetDeleteAndAssign) {
  TIEMarkerList list;
  Add(list, 0xE1, B("one"));
  Add(list, 0xFE, B("comment"));
  Add(list, 0xE1, Bytes());
  // IndexOf gives the first index of a type (0xE1 also sits at 2) and -1 when the type is absent.
  EXPECT_EQ(list.IndexOf(0xE1), 0);
  EXPECT_EQ(list.IndexOf(0xFE), 1);
  EXPECT_EQ(list.IndexOf(0xE2), -1);
  EXPECT_EQ(list.MarkerLength(2), 0);

  const Bytes two = B("two");
  ASSERT_TRUE(list.SetMarker(0, 0xE2, two.data(), 3));
  // New bytes taken from the marker's own.
  ASSERT_TRUE(list.SetMarker(1, 0xFE, list.MarkerData(1) + 3, 4));
  EXPECT_EQ(Markers(list), (std::vector<std::pair<int, Bytes>>{{0xE2, two}, {0xFE, B("ment")}, {0xE1, {}}}));

  TIEMarkerList copy;
  // Assigning null leaves the three copied markers in place, as the count of 3 below shows.
  copy.Assign(&list);
  copy.Assign(nullptr);
  // The copy keeps its own data: after the original deletes index 0, the copy still holds "two" at
  // index 0.
  list.DeleteMarker(0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(MarkerBytes(copy, 0), two);
  copy.Clear();
  EXPECT_EQ(copy.Count(), 0);

  // After the delete the list holds 2 markers, so indices 2, -1 and 5 are out of range for reads,
  // deletes and sets alike.
  EXPECT_THROW(list.MarkerData(2), EListError);
  EXPECT_THROW(list.MarkerType(-1), EListError);
  EXPECT_THROW(list.DeleteMarker(2), EListError);
  EXPECT_THROW(list.SetMarker(5, 0xE0, two.data(), 3), EListError);
}

TEST(TIEMarkerList, RefusesMoreThanAMarkerCarries) {
  const Bytes big(70000, 0x5A);
  TIEMarkerList list;
  Add(list, 0xE2, B("kept"));
  ASSERT_TRUE(list.AddMarker(0xE2, big.data(), TIEMarkerList::MaxMarkerLength));
  // 65533 is 65535 minus the two bytes of the JPEG segment's own length field.
  EXPECT_EQ(list.MarkerLength(1), 65533);
  // Each oversized length and -1 is refused by both calls. A refused set leaves marker 0's type
  // and bytes unchanged, so no partial change happens.
  for (int32_t length : {65534, 65536, 70000, -1}) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(list.AddMarker(0xE1, big.data(), length));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(list.SetMarker(0, 0xE1, big.data(), length));
    EXPECT_EQ(list.MarkerType(0), 0xE2);
    EXPECT_EQ(MarkerBytes(list, 0), B("kept"));
  }
}
