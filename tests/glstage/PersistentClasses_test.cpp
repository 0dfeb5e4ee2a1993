// The value-tag archive: golden bytes both ways, exact messages, hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "glstage/Source/Base/PersistentClasses.h"
#include "platform/rtl/Streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Str and ToBytes copy byte for byte between a byte vector and std::string, so golden byte tables
// can be fed to TStringStream and its contents compared against them.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs `write` against a writer over a fresh in-memory stream and returns everything the stream
// received, as bytes.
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
  // E is tried before Exception because handlers are matched in order, so the general handler only
  // sees exceptions of some other class and reports its message instead of letting it escape.
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message);
  } catch (const Exception& e) {
    ADD_FAILURE() << "wrong exception class, message: " << e.Message();
  }
}

// Each value is a tag byte and then the value in little-endian order, in the narrowest width that
// holds it: 0x02 with one byte for -128..127, 0x03 with two bytes for -32768..32767, and 0x04 with
// four bytes otherwise. For example, 40000 is 0x9C40, written as 40 9C 00 00.
TEST(BinaryWriterTest, IntegersTakeTheSmallestForm) {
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
  // Each case is checked in both directions; the position check shows the reader consumes exactly
  // the tag and its payload.
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&](TBinaryWriter& w) { w.WriteInteger(c.value); }), c.bytes) << c.value;
    TStringStream stream(Str(c.bytes));
    TBinaryReader reader(&stream);
    EXPECT_EQ(reader.ReadInteger(), c.value);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(c.bytes.size()));
  }
}

// Tag 0x12 is followed by a four-byte little-endian count of UTF-16 code units and then the units
// themselves. U+00E9 is one unit and U+1F600 is the pair D83D DE00, so the count is 3.
TEST(BinaryWriterTest, TextsBooleansListsAndReals) {
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteString("abc"); }),
            (Bytes{0x12, 0x03, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00}));
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteString(""); }), (Bytes{0x12, 0, 0, 0, 0}));
  // U+00E9 and U+1F600 (a surrogate pair) from UTF-8.
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteString("\xC3\xA9\xF0\x9F\x98\x80"); }),
            (Bytes{0x12, 3, 0, 0, 0, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
  // Tag 0x06 carries a one-byte length. A 256-character text does not fit, so it switches to tag
  // 0x0C with a four-byte length: 256 is written as 00 01 00 00.
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteAnsiString("ab"); }), (Bytes{0x06, 2, 'a', 'b'}));
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteAnsiString(""); }), (Bytes{0x06, 0}));
  const Bytes longText = Written([](TBinaryWriter& w) { w.WriteAnsiString(std::string(256, 'x')); });
  ASSERT_EQ(longText.size(), 5u + 256u);
  EXPECT_EQ(Bytes(longText.begin(), longText.begin() + 5), (Bytes{0x0C, 0x00, 0x01, 0x00, 0x00}));
  // Each of these is a lone tag byte: true is 0x09, false 0x08, list start 0x01 and list end 0x00.
  EXPECT_EQ(Written([](TBinaryWriter& w) {
              w.WriteBoolean(true);
              w.WriteBoolean(false);
              w.WriteListBegin();
              w.WriteListEnd();
            }),
            (Bytes{0x09, 0x08, 0x01, 0x00}));
  // Tag 0x05 is followed by the ten-byte extended encoding checked below.
  EXPECT_EQ(Written([](TBinaryWriter& w) { w.WriteFloat(1.0L); }),
            (Bytes{0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
}

// The ten bytes hold an eight-byte little-endian mantissa with an explicit integer bit, then two
// bytes of sign and 15-bit exponent biased by 0x3FFF. For 1.0 the exponent is 0x3FFF, written FF
// 3F. For -2.0 it is 0x4000 plus the sign bit, written 00 C0. For 3.0 the mantissa is 1.1 in
// binary, so its top byte is C0.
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
  // The signbit check is needed because -0.0 compares equal to 0.0, so the value comparison alone
  // cannot tell the two apart.
  for (const auto& c : cases) {
    EXPECT_EQ(ExtendedToBytes(c.value), c.bytes) << static_cast<double>(c.value);
    const long double back = BytesToExtended(c.bytes);
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
  }
  // A NaN never compares equal, so it is only tested with isnan. Its top mantissa byte must have
  // both the integer bit and the next bit set.
  EXPECT_TRUE(std::isnan(BytesToExtended(ExtendedToBytes(std::nanl("")))));
  EXPECT_EQ(ExtendedToBytes(std::nanl(""))[7] & 0xC0, 0xC0);
}

TEST(ExtendedRealTest, RoundTripsEveryBitOfTheMantissa) {
  // Matches the host's own 80-bit layout where long double is the x87 format.
  const long double values[] = {0.1L, -1.0L / 3.0L, 1e-4940L, 6.02214076e23L, 1e4000L, 3.141592653589793238L,
                                static_cast<long double>(1.1f), std::numeric_limits<long double>::min()};
  for (long double v : values) {
    const TExtendedBytes bytes = ExtendedToBytes(v);
    EXPECT_EQ(BytesToExtended(bytes), v);
    // The layout comparison is compiled only when long double has a 64-bit mantissa, which is the
    // x87 format. Only its first ten bytes are copied, so any padding the host type has is
    // ignored.
    if constexpr (std::numeric_limits<long double>::digits == 64) {
      TExtendedBytes host{};
      std::memcpy(host.data(), &v, 10);
      EXPECT_EQ(bytes, host);
    }
  }
}

// Four text tags are read: 0x06 is 8-bit text with a one-byte length, 0x0C is 8-bit text with a
// four-byte length, 0x12 is UTF-16 with a unit count, and 0x14 is UTF-8 with a byte count.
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
  // The position must reach the end even when decoding substitutes U+FFFD, so a bad text never
  // leaves unread payload behind.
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
  stream.SetPosition(0);
  TBinaryReader reader(&stream);
  // NextValue only peeks: it reports the list tag but leaves the position at 0.
  EXPECT_EQ(reader.NextValue(), vaList);
  EXPECT_EQ(stream.Position(), 0);
  reader.ReadListBegin();
  EXPECT_FALSE(reader.EndOfList());
  EXPECT_EQ(reader.ReadInteger(), -5);
  EXPECT_TRUE(reader.ReadBoolean());
  EXPECT_EQ(reader.ReadFloat(), -2.5L);
  EXPECT_EQ(reader.ReadString(), "name");
  // EndOfList also peeks at the list-end tag; ReadListEnd then consumes it, which leaves the
  // stream exactly at its end.
  EXPECT_TRUE(reader.EndOfList());
  reader.ReadListEnd();
  EXPECT_EQ(stream.Position(), stream.Size());
}

// Every tag here is the wrong kind for the call made. Each case must raise the same message, and
// reaching position 1 shows the tag byte is consumed even though the read fails.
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
    EXPECT_EQ(stream.Position(), 1);
  }
}

// Each stream either stops short of the length its tag implies or declares a length that is out of
// range. For example, 0C FF FF FF 7F declares 2147483647 bytes but only one follows. All cases
// must fail with the same stream error.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStringStream stream(Str(c.bytes));
    TBinaryReader reader(&stream);
    // The read call is chosen from the leading tag: text tags go to ReadString, 0x05 to ReadFloat,
    // and anything else, including an empty stream, to ReadInteger.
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

}  // namespace
