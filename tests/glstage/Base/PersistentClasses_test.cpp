// The value-tag archive: golden bytes both ways, exact messages, hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "glstage/Source/Base/ApplicationFileIO.h"
#include "glstage/Source/Base/PersistentClasses.h"
#include "platform/rtl/Streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Converts between byte vectors and strings, so golden bytes can feed string streams and results
// can be compared as vectors.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

template <class F>
Bytes Written(F&& write) {
  TStringStream stream;
  TBinaryWriter writer(&stream);
  write(writer);
  return ToBytes(stream.DataString());
}

// Expects `call` to throw an exception of type E with exactly `message`.
template <class E, class F>
void ExpectThrowMessage(F&& call, const std::string& message) {
  // Catches the common base class, so a wrong subclass shows as a failed check instead of escaping
  // the test.
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const Exception& e) {
    EXPECT_NE(dynamic_cast<const E*>(&e), nullptr) << "wrong exception class";
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(BinaryWriterTest, IntegersTakeTheSmallestForm) {
  // The cases sit at the signed 8- and 16-bit limits. 127 and -128 take one payload byte, 128 and
  // -129 take two, and 32768 and -32769 take four. The most negative 32-bit value still fits in
  // four.
  const struct {
    int32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x02, 0x00}},
      {127, {0x02, 0x7F}},
      {-128, {0x02, 0x80}},
      {128, {0x03, 0x80, 0x00}},
      {-129, {0x03, 0x7F, 0xFF}},
      {32767, {0x03, 0xFF, 0x7F}},
      {32768, {0x04, 0x00, 0x80, 0x00, 0x00}},
      {40000, {0x04, 0x40, 0x9C, 0x00, 0x00}},
      {-32769, {0x04, 0xFF, 0x7F, 0xFF, 0xFF}},
      {std::numeric_limits<int32_t>::min(), {0x04, 0x00, 0x00, 0x00, 0x80}},
  };
  // Each value is written and compared with its bytes, then read back from those bytes. The final
  // position proves the reader took exactly those bytes and no more.
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&](TBinaryWriter& w) { w.WriteInteger(c.value); }), c.bytes) << c.value;
    TStringStream stream(Str(c.bytes));
    TBinaryReader reader(&stream);
    EXPECT_EQ(reader.ReadInteger(), c.value);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(c.bytes.size()));
  }
}

TEST(BinaryWriterTest, TextsBooleansListsAndReals) {
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteString("abc"); }),
            (Bytes{0x12, 0x03, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00}));
  // An empty text still writes its four-byte count of zero.
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteString(""); }), (Bytes{0x12, 0, 0, 0, 0}));
  // U+00E9 and U+1F600 (a surrogate pair) from UTF-8.
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteString("\xC3\xA9\xF0\x9F\x98\x80"); }),
            (Bytes{0x12, 3, 0, 0, 0, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteAnsiString("ab"); }), (Bytes{0x06, 2, 'a', 'b'}));
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteAnsiString(""); }), (Bytes{0x06, 0}));
  // A one-byte length cannot count 256 characters, so the writer switches to the form with a
  // four-byte length. Only the five header bytes are checked.
  const Bytes longText = Written([](TBinaryWriter& w) { w.WriteAnsiString(std::string(256, 'x')); });
  ASSERT_EQ(longText.size(), 5u + 256u);
  EXPECT_EQ(Bytes(longText.begin(), longText.begin() + 5), (Bytes{0x0C, 0x00, 0x01, 0x00, 0x00}));
  // Booleans and list markers are single tag bytes with no payload.
  EXPECT_EQ(Written([](TBinaryWriter& w) {
              w.WriteBoolean(true);
              w.WriteBoolean(false);
              w.WriteListBegin();
              w.WriteListEnd();
            }),
            (Bytes{0x09, 0x08, 0x01, 0x00}));
  // A real is a tag followed by the same ten bytes that ExtendedToBytes gives for 1.0, as checked
  // below.
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteFloat(1.0L); }),
            (Bytes{0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
}

TEST(ExtendedRealTest, KnownEncodings) {
  const struct {
    long double value;
    TExtendedBytes bytes;
  } cases[] = {
      {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {-2.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
      {0.5L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F}},
      {0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {3.0L, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x40}},
      {HUGE_VALL, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
      {-HUGE_VALL, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}},
      // The smallest denormal and the largest finite value.
      {std::ldexp(1.0L, -16445), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {std::numeric_limits<long double>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F}},
  };
  // The sign bit is checked as well, because == treats -0.0 and 0.0 as equal.
  for (const auto& c : cases) {
    EXPECT_EQ(ExtendedToBytes(c.value), c.bytes) << static_cast<double>(c.value);
    const long double back = BytesToExtended(c.bytes);
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
  }
  // NaN never equals itself, so it is checked with isnan after a round trip, plus the two high
  // bits of byte 7 of its encoding.
  EXPECT_TRUE(std::isnan(BytesToExtended(ExtendedToBytes(std::nanl("")))));
  EXPECT_EQ(ExtendedToBytes(std::nanl(""))[7] & 0xC0, 0xC0);
}

TEST(ExtendedRealTest, RoundTripsEveryBitOfTheMantissa) {
  // Matches the host's own 80-bit layout where long double is the x87 format.
  const long double values[] = {0.1L, -1.0L / 3.0L, 1e-4940L, 6.02214076e23L, 1e4000L, 3.141592653589793238L,
                                static_cast<long double>(1.1f), std::numeric_limits<long double>::min()};
  // The values include a denormal, a very large value and one widened from float. Each must
  // survive the encode and decode round trip exactly.
  for (long double v : values) {
    const TExtendedBytes bytes = ExtendedToBytes(v);
    EXPECT_EQ(BytesToExtended(bytes), v);
    if constexpr (std::numeric_limits<long double>::digits == 64) {
      TExtendedBytes host{};
      std::memcpy(host.data(), &v, 10);
      EXPECT_EQ(bytes, host);
    }
  }
}

TEST(BinaryReaderTest, ReadsEveryTextKindAsUtf8) {
  const struct {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {{0x06, 3, 'a', 'b', 'c'}, "abc"},
      {{0x06, 0}, ""},
      // 8-bit texts come from the Western code page: 0x80 is the euro sign, 0xE9 e-acute.
      {{0x06, 2, 0x80, 0xE9}, "\xE2\x82\xAC\xC3\xA9"},
      {{0x0C, 2, 0, 0, 0, 'h', 'i'}, "hi"},
      {{0x12, 3, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63, 0}, "abc"},
      {{0x12, 2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      // A lone surrogate has no UTF-8 form.
      {{0x12, 1, 0, 0, 0, 0x3D, 0xD8}, "\xEF\xBF\xBD"},
      {{0x14, 3, 0, 0, 0, 'x', 0xC3, 0xA9}, "x\xC3\xA9"},
      {{0x14, 4, 0, 0, 0, 0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
      // Truncated sequences end the text with U+FFFD instead of reading past it.
      {{0x14, 2, 0, 0, 0, 'a', 0xE2}, "a\xEF\xBF\xBD"},
      {{0x14, 3, 0, 0, 0, 'a', 0xF0, 0x9F}, "a\xEF\xBF\xBD"},
      {{0x14, 1, 0, 0, 0, 0xFC}, "\xEF\xBF\xBD"},
  };
  // Every text form comes back as UTF-8. The position check shows the reader consumed exactly the
  // tag, count and payload, even when the text ends early.
  for (const auto& c : cases) {
    TStringStream stream(Str(c.bytes));
    TBinaryReader reader(&stream);
    EXPECT_EQ(reader.ReadString(), c.text);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(c.bytes.size()));
  }
}

TEST(BinaryReaderTest, ValuesReadBackInOrder) {
  TStringStream stream;
  {
    TBinaryWriter writer(&stream);
    writer.WriteListBegin();
    writer.WriteInteger(-5);
    writer.WriteBoolean(true);
    writer.WriteFloat(-2.5L);
    writer.WriteString("name");
    writer.WriteListEnd();
  }
  // The writer is destroyed in the inner scope before the rewind, so everything it wrote is in the
  // stream before reading starts.
  stream.SetPosition(0);
  TBinaryReader reader(&stream);
  // NextValue only looks at the tag: the position stays at 0, and ReadListBegin still finds the
  // list marker.
  EXPECT_EQ(reader.NextValue(), vaList);
  EXPECT_EQ(stream.Position(), 0);
  reader.ReadListBegin();
  EXPECT_FALSE(reader.EndOfList());
  EXPECT_EQ(reader.ReadInteger(), -5);
  EXPECT_TRUE(reader.ReadBoolean());
  EXPECT_EQ(reader.ReadFloat(), -2.5L);
  EXPECT_EQ(reader.ReadString(), "name");
  // EndOfList becomes true only when the list end marker is next. ReadListEnd then leaves the
  // stream at its end.
  EXPECT_TRUE(reader.EndOfList());
  reader.ReadListEnd();
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(BinaryReaderTest, WrongTagsRaiseTheReadTypeErrorAndConsumeTheTag) {
  using Read = void (*)(TBinaryReader&);
  const struct {
    const char* what;
    Bytes bytes;
    Read read;
  } cases[] = {
      {"integer from tag 7", {0x07}, [](TBinaryReader& r) { r.ReadInteger(); }},
      {"integer from a text", {0x06, 0}, [](TBinaryReader& r) { r.ReadInteger(); }},
      {"boolean from an integer", {0x02, 1}, [](TBinaryReader& r) { r.ReadBoolean(); }},
      {"text from an integer", {0x02, 1}, [](TBinaryReader& r) { r.ReadString(); }},
      {"real from an integer", {0x02, 1}, [](TBinaryReader& r) { r.ReadFloat(); }},
      {"list start from list end", {0x00}, [](TBinaryReader& r) { r.ReadListBegin(); }},
      {"list end from list start", {0x01}, [](TBinaryReader& r) { r.ReadListEnd(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStringStream stream(Str(c.bytes));
    TBinaryReader reader(&stream);
    ExpectThrowMessage<EReadError>([&] { c.read(reader); }, "TBinaryReader, read type error");
    // The stream is at position 1 after the error, so the tag byte was consumed even though no
    // value was read.
    EXPECT_EQ(stream.Position(), 1);
  }
}

TEST(BinaryReaderTest, TruncatedAndOversizedValuesFailCleanly) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty stream", {}},
      {"int16 cut", {0x03, 0x01}},
      {"int32 cut", {0x04, 0x01, 0x02}},
      {"real cut", {0x05, 0, 0, 0}},
      {"short text cut", {0x06, 5, 'a'}},
      {"long text length cut", {0x0C, 1, 0}},
      {"long text beyond the end", {0x0C, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"negative long text", {0x0C, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"huge UTF-16 count", {0x12, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}},
      {"negative UTF-16 count", {0x12, 0x00, 0x00, 0x00, 0x80}},
      {"huge UTF-8 count", {0x14, 0x00, 0x00, 0x00, 0x40}},
  };
  // Every case must raise the same read error message. This holds for an empty stream, a
  // fixed-size value cut short, and a count that is negative or larger than the bytes left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStringStream stream(Str(c.bytes));
    TBinaryReader reader(&stream);
    // The tag picks the reader method that accepts it, so each cut value reaches its length check
    // instead of failing with a type error.
    const bool isText = !c.bytes.empty() && (c.bytes[0] == 0x06 || c.bytes[0] == 0x0C || c.bytes[0] == 0x12 ||
                                             c.bytes[0] == 0x14);
    const bool isReal = !c.bytes.empty() && c.bytes[0] == 0x05;
    ExpectThrowMessage<EReadError>(
        [&] {
          if (isText) reader.ReadString();
          else if (isReal) reader.ReadFloat();
          else reader.ReadInteger();
        },
        "Stream read error");
  }
}

// An archivable class named as in the archive examples: version 0 and one integer.
class A : public TPersistentObject {
  PELU_CLASS(A, TPersistentObject)

 public:
  int32_t value = 0;
  // Writes the base part first, then version 0 and the value. ReadFromFiler reads them back in the
  // same order.
  void WriteToFiler(TVirtualWriter* writer) const override {
    TPersistentObject::WriteToFiler(writer);
    writer->WriteInteger(0);
    writer->WriteInteger(value);
  }
  void ReadFromFiler(TVirtualReader* reader) override {
    TPersistentObject::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    // Any other version raises the filer exception naming the class and version, as in the
    // broken-archive case with version 7.
    if (version != 0) RaiseFilerException(version);
    value = reader->ReadInteger();
  }
};

// A class with a file signature.
class TSigned : public A {
  PELU_CLASS(TSigned, A)

 public:
  // A non-empty signature leads the saved data and is checked again on load.
  std::string FileSignature() const override { return "SIG1"; }
};

// Registers A for the tests of this fixture only.
class ObjectListArchiveTest : public ::testing::Test {
 protected:
  // Loading recreates objects from their class name, so A must be registered. TearDown removes it
  // again after each test of the fixture.
  void SetUp() override { RegisterClass(A::StaticClass()); }
  void TearDown() override { UnRegisterClass(A::StaticClass()); }
};

TEST_F(ObjectListArchiveTest, NilAndRepeatedClassGoldenBytesBothWays) {
  A first, third;
  first.value = 5;
  third.value = 300;
  TPersistentObjectList list;
  list.Add(&first);
  list.Add(nullptr);
  list.Add(&third);
  const Bytes expected = {0x02, 0x00, 0x01,                                   // version, list start
                          0x12, 0x01, 0x00, 0x00, 0x00, 0x41, 0x00,           // class name "A"
                          0x02, 0x00, 0x02, 0x05,                             // first object
                          0x08, 0x02, 0x00,                                   // no object
                          0x02, 0x00,                                         // class index 0
                          0x02, 0x00, 0x03, 0x2C, 0x01,                       // third object
                          0x00};
  // The class name is written the first time A appears. The third object refers back to it by
  // class index 0, and the null item becomes a no-object marker.
  EXPECT_EQ(ToBytes(list.SaveToString()), expected);

  TPersistentObjectList back;
  // Loading builds new A objects from the bytes. The null place stays null between them.
  back.LoadFromString(Str(expected));
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Items(1), nullptr);
  auto* a = dynamic_cast<A*>(back.Items(0));
  auto* c = dynamic_cast<A*>(back.Items(2));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(a->value, 5);
  EXPECT_EQ(c->value, 300);
  back.Clean();
  EXPECT_EQ(back.Count(), 0);
}

TEST_F(ObjectListArchiveTest, ForeignObjectsAreWrittenAsNoObject) {
  TStringStream foreign;
  TPersistentObjectList list;
  list.Add(&foreign);
  // A stream object is not an archivable object, so the list records it as no object instead of
  // failing.
  EXPECT_EQ(ToBytes(list.SaveToString()), (Bytes{0x02, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00}));
}

TEST_F(ObjectListArchiveTest, BrokenArchivesRaiseExactMessages) {
  const struct {
    const char* what;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"unknown version", {0x02, 0x01}, "TPersistentObjectList : unknown archive version 1"},
      {"real at item level", {0x02, 0x00, 0x01, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F, 0x00},
       "Broken ObjectList archive"},
      {"object reference", {0x02, 0x00, 0x01, 0x09, 0x04, 0x78, 0x56, 0x34, 0x12, 0x00}, "Broken ObjectList archive"},
      {"class index before any class", {0x02, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00},
       "Broken ObjectList archive"},
      {"negative class index", {0x02, 0x00, 0x01, 0x12, 0x01, 0, 0, 0, 0x41, 0, 0x02, 0x00, 0x02, 0x01, 0x02, 0xFF},
       "Broken ObjectList archive"},
      {"unregistered class", {0x02, 0x00, 0x01, 0x06, 0x01, 'B'}, "Class B not found"},
      {"object of unknown version", {0x02, 0x00, 0x01, 0x06, 0x01, 'A', 0x02, 0x07}, "A : unknown archive version 7"},
      {"list end missing", {0x02, 0x00, 0x01, 0x08, 0x02, 0x00}, "Stream read error"},
      {"list start missing", {0x02, 0x00, 0x00}, "TBinaryReader, read type error"},
  };
  // Each case uses a fresh list and cleans it afterwards, so objects read before an error do not
  // carry over. Catching the base Exception means only the message is checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPersistentObjectList list;
    ExpectThrowMessage<Exception>([&] { list.LoadFromString(Str(c.bytes)); }, c.message);
    list.Clean();
  }
}

TEST_F(ObjectListArchiveTest, ObjectsReadBeforeAnErrorStay) {
  // The first A, with value 9, is complete. The second item refers back to A by class index and
  // version 0, but the bytes that follow are not a complete integer.
  const Bytes bytes = {0x02, 0x00, 0x01, 0x06, 0x01, 'A', 0x02, 0x00, 0x02, 0x09, 0x02, 0x00, 0x02, 0x00, 0x05};
  TPersistentObjectList list;
  EXPECT_THROW(list.LoadFromString(Str(bytes)), EReadError);
  // Objects loaded before the error stay in the list, so the caller has to Clean them.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(dynamic_cast<A*>(list.Items(0))->value, 9);
  list.Clean();
}

TEST(PersistentObjectListTest, AddInsertDeleteAndCapacity) {
  TPersistentObjectList list;
  TStringStream o1, o2, o3;
  // With the default delta of 16, the first Add allocates 16 places at once.
  EXPECT_EQ(list.GrowthDelta(), 16);
  EXPECT_EQ(list.Add(&o1), 0);
  EXPECT_EQ(list.Capacity(), 16);
  EXPECT_EQ(list.Add(&o3), 1);
  // Insert shifts o3 up to index 2.
  list.Insert(1, &o2);
  EXPECT_EQ(list.Items(1), &o2);
  EXPECT_EQ(list.Items(2), &o3);
  EXPECT_EQ(list.IndexOf(&o3), 2);
  EXPECT_EQ(list.Remove(&o2), 1);
  // Remove returns the index it removed from, or -1 when the object is no longer listed.
  EXPECT_EQ(list.Remove(&o2), -1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Pop(), &o3);
  EXPECT_EQ(list.Count(), 1);
  // Raising the count to 20 fills the new places with null and sets the capacity to exactly 20.
  list.SetCount(20);
  EXPECT_EQ(list.Capacity(), 20);
  // A growth delta below 1 still makes room for the next item.
  list.SetGrowthDelta(0);
  // With a delta of 0, each Add or Insert on a full list grows the capacity by one: from 20 to 21,
  // then to 22.
  EXPECT_EQ(list.Add(&o2), 20);
  EXPECT_EQ(list.Capacity(), 21);
  list.Insert(0, &o3);
  EXPECT_EQ(list.Capacity(), 22);
  EXPECT_EQ(list.Items(0), &o3);
  EXPECT_EQ(list.Items(21), &o2);
  list.SetGrowthDelta(16);
  EXPECT_EQ(list.Items(19), nullptr);
  // Shrinking the capacity to 0 also cuts the count to 0. Pop on the empty list then returns null
  // instead of raising.
  list.SetCapacity(0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Pop(), nullptr);
  try {
    // The message is fixed and does not include the index.
    list.RaiseIndexError(3);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "Invalid list index");
  }
}

// An object that takes a neighbour out of its list when freed.
class TRemover : public TPersistentObject {
 public:
  TPersistentObjectList* list = nullptr;
  TRemover* victim = nullptr;
  // Deletes the victim only when Remove still finds it in the list, so freeing it twice is
  // avoided.
  ~TRemover() override {
    if (victim != nullptr && list->Remove(victim) >= 0) delete victim;
  }
};

TEST(PersistentObjectListTest, CleanSkipsPlacesFreedObjectsRemoved) {
  // Freeing c removes b from the list and deletes it. Clean must then skip b's removed place and
  // not free b again, whatever order it frees in.
  TPersistentObjectList list;
  auto* a = new TRemover;
  auto* b = new TRemover;
  auto* c = new TRemover;
  c->list = &list;
  c->victim = b;
  list.Add(a);
  list.Add(b);
  list.Add(c);
  list.Clean();  // under the sanitizer a double free or stale read would show here
  EXPECT_EQ(list.Count(), 0);
  // Clean also releases the storage, leaving capacity 0.
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(PersistentObjectTest, SignaturesFilesAndAssign) {
  TSigned s;
  s.value = -2;
  // The four signature bytes lead the saved data.
  const std::string data = s.SaveToString();
  EXPECT_EQ(data.substr(0, 4), "SIG1");
  TSigned back;
  back.LoadFromString(data);
  EXPECT_EQ(back.value, -2);
  // A wrong signature and data shorter than the signature both raise the same signature error.
  ExpectThrowMessage<EInvalidFileSignature>([&] { back.LoadFromString("SIG2" + data.substr(4)); },
                                            "Invalid file signature");
  ExpectThrowMessage<EInvalidFileSignature>([&] { back.LoadFromString("SI"); }, "Invalid file signature");

  // An empty signature reads no signature bytes.
  A plain;
  // A has an empty signature, so the bytes start directly with version 0 and then the value 42.
  plain.LoadFromString(Str({0x02, 0x00, 0x02, 0x2A}));
  EXPECT_EQ(plain.value, 42);

  pelutest::TempDir dir;
  s.SaveToFile(dir.file("s.bin"));
  TSigned fromFile;
  fromFile.LoadFromFile(dir.file("s.bin"));
  EXPECT_EQ(fromFile.value, -2);
  // A missing file gives the same message as OpenFileStream, with the name in quotes.
  ExpectThrowMessage<Exception>([&] { fromFile.LoadFromFile(dir.file("none.bin")); },
                                "File not found: \"" + dir.file("none.bin") + "\"");

  A copy;
  // Assign copies the value from an object of the same class. CreateClone returns an object of the
  // dynamic class TSigned with the value carried over.
  copy.Assign(&plain);
  EXPECT_EQ(copy.value, 42);
  std::unique_ptr<TPersistentObject> clone = s.CreateClone();
  ASSERT_NE(dynamic_cast<TSigned*>(clone.get()), nullptr);
  EXPECT_EQ(static_cast<TSigned*>(clone.get())->value, -2);
  // Assigning from a subclass is refused, and the message names the source class and then the
  // target class.
  ExpectThrowMessage<EConvertError>([&] { copy.Assign(&s); }, "Cannot assign a TSigned to a A");

  TPersistentObject base;
  // The base class asserts on a null filer in both directions.
  ExpectThrowMessage<EAssertionFailed>([&] { base.WriteToFiler(nullptr); },
                                       "Assertion failed (PersistentClasses, line 673)");
  ExpectThrowMessage<EAssertionFailed>([&] { base.ReadFromFiler(nullptr); },
                                       "Assertion failed (PersistentClasses, line 681)");
  // This form takes the class name as a string and produces the same message pattern as A's
  // version check.
  ExpectThrowMessage<EFilerException>([] { RaiseFilerException("TMeshObject", 4); },
                                      "TMeshObject : unknown archive version 4");
}

// A data file that reads its whole stream as text.
class TTextData : public TDataFile {
  PELU_CLASS(TTextData, TDataFile)

 public:
  explicit TTextData(TPersistent* owner) : TDataFile(owner) {}
  std::string text;
  // Resizes to the stream size, then reads exactly that many bytes into the text.
  void LoadFromStream(TStream* stream) override {
    text.resize(static_cast<size_t>(stream->Size()));
    stream->ReadBuffer(text.data(), stream->Size());
  }
};

TEST(DataFileTest, FilesResourceNameAndCopies) {
  pelutest::TempDir dir;
  TTextData data(nullptr);
  // Only LoadFromStream is overridden, and the reported capabilities are read only.
  EXPECT_EQ(data.Capabilities(), TDataFileCapabilities{dfcRead});
  // The save fails its assertion, yet the name is still kept as the resource name without its
  // folder.
  ExpectThrowMessage<EAssertionFailed>([&] { data.SaveToFile(dir.file("out.txt")); },
                                       "Export for TTextData to TFileStream not available.");
  EXPECT_EQ(data.ResourceName(), "out.txt");
  {
    TFileStream f(dir.file("in.txt"), fmCreate);
    f.WriteBuffer("hello", 5);
  }
  data.LoadFromFile(dir.file("in.txt"));
  EXPECT_EQ(data.text, "hello");
  EXPECT_EQ(data.ResourceName(), "in.txt");
  EXPECT_TRUE(FileIOExists(dir.file("in.txt")));
  EXPECT_FALSE(FileIOExists(dir.file("no.txt")));
  // FileIOExists answers from the real files here, since no hooks are installed.
  EXPECT_FALSE(FileIOHooksInstalled());

  TTextData owner(nullptr);
  // The copy has the same dynamic class, and its name path is the class name twice, joined by a
  // dot.
  std::unique_ptr<TDataFile> copy = data.CreateCopy(&owner);
  ASSERT_NE(dynamic_cast<TTextData*>(copy.get()), nullptr);
  EXPECT_EQ(copy->GetNamePath(), "TTextData.TTextData");

  // A registered class that cannot archive itself makes an object list archive broken.
  RegisterClass(TTextData::StaticClass());
  TPersistentObjectList list;
  // The archive names TTextData in nine bytes. That class cannot archive itself, so loading
  // reports the generic broken-archive message.
  const Bytes bytes = {0x02, 0x00, 0x01, 0x06, 0x09, 'T', 'T', 'e', 'x', 't', 'D', 'a', 't', 'a', 0x00};
  ExpectThrowMessage<Exception>([&] { list.LoadFromString(Str(bytes)); }, "Broken ObjectList archive");
  // Unregistered again, so later tests do not find it.
  UnRegisterClass(TTextData::StaticClass());
}

}  // namespace
