// The measuring, file, memory and buffered read streams and the stream helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Each byte is the low 8 bits of one mt19937 draw, so the same seed gives the same bytes on every
// run and a failing case repeats exactly.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Only Exception and the types derived from it are caught, and any other exception leaves the
// test. The "(no exception)" text makes a missing throw show up as a mismatched message, not as a
// crash.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

}  // namespace

// The writes and reads move the position without storing anything. The size is the furthest
// position that a write, a read or a seek from the current position has reached.
TEST(TNulStream, MeasuresWithoutKeeping) {
  TNulStream nul;
  EXPECT_EQ(nul.Write(nullptr, 100), 100);
  EXPECT_EQ(nul.Seek(10, soFromBeginning), 10);
  EXPECT_EQ(nul.Write(nullptr, 5), 5);
  EXPECT_EQ(nul.Position(), 15);
  EXPECT_EQ(nul.Size(), 100);
  EXPECT_EQ(nul.Seek(0, soFromEnd), 100);
  // Reads grow the size as writes do: 100 + 50 = 150.
  EXPECT_EQ(nul.Read(nullptr, 50), 50);
  EXPECT_EQ(nul.Size(), 150);
  // Seeking from the end moves only the position.
  EXPECT_EQ(nul.Seek(20, soFromEnd), 170);
  EXPECT_EQ(nul.Size(), 150);
  // Unlike the seek from the end before it, a seek from the current position raises the size: 170
  // + 10 = 180 becomes the new size.
  EXPECT_EQ(nul.Seek(10, soFromCurrent), 180);
  EXPECT_EQ(nul.Size(), 180);
}

// The position arithmetic saturates at INT64_MIN and INT64_MAX instead of wrapping.
TEST(TNulStream, PositionsStopAtTheEndsOfTheRange) {
  TNulStream nul;
  EXPECT_EQ(nul.Seek(INT64_MAX - 3, soFromBeginning), INT64_MAX - 3);
  // (INT64_MAX - 3) + 10 would overflow, so the position stops at INT64_MAX. The size follows it
  // there.
  EXPECT_EQ(nul.Write(nullptr, 10), 10);
  EXPECT_EQ(nul.Position(), INT64_MAX);
  EXPECT_EQ(nul.Size(), INT64_MAX);
  EXPECT_EQ(nul.Read(nullptr, INT64_MAX), INT64_MAX);
  EXPECT_EQ(nul.Seek(INT64_MAX, soFromCurrent), INT64_MAX);
  EXPECT_EQ(nul.Seek(INT64_MAX, soFromEnd), INT64_MAX);
  // Size INT64_MAX plus INT64_MIN is exactly -1, so no clamping is needed and the position may go
  // negative.
  EXPECT_EQ(nul.Seek(INT64_MIN, soFromEnd), -1);
  // -1 + INT64_MIN is one below the range and stops at INT64_MIN. The next line shows that a
  // further step down also stays there.
  EXPECT_EQ(nul.Seek(INT64_MIN, soFromCurrent), INT64_MIN);
  EXPECT_EQ(nul.Seek(-1, soFromCurrent), INT64_MIN);
  // Negative positions leave the size where it was.
  EXPECT_EQ(nul.Size(), INT64_MAX);
}

TEST(TIEWideFileStream, CreatesAndOpensByMode) {
  pelutest::TempDir dir;
  const std::string name = dir.file("a.bin");
  {
    // Mode 0xFFFF creates the file, and it is written here so the later opens have five known
    // bytes.
    TIEWideFileStream out(name, 0xFFFF);
    out.WriteBuffer("hello", 5);
  }
  // Each of these access and share mode combinations opens the existing file for reading.
  for (uint16_t mode : {0x0000, 0x0020, 0x0040, 0x0002, 0x0012}) {
    TIEWideFileStream in(name, mode);
    char text[5];
    in.ReadBuffer(text, 5);
    EXPECT_EQ(std::string(text, 5), "hello") << mode;
  }
  {
    TIEWideFileStream writeOnly(name, 0x0001);
    char c;
    // A write-only stream cannot read, and it reports zero or a negative count rather than
    // throwing.
    EXPECT_LE(writeOnly.Read(&c, 1), 0);
    writeOnly.WriteBuffer("J", 1);
  }
  // Mode 0 reads back the byte that the write-only open put at position 0.
  TIEWideFileStream in(name, 0);
  char c;
  in.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'J');
}

// Open and create failures throw different exception types. Both messages carry the absolute path
// and the system error text.
TEST(TIEWideFileStream, FailuresNameTheFullPath) {
  pelutest::TempDir dir;
  const std::string missing = dir.file("missing.bin");
  EXPECT_EQ(MessageOf([&] { TIEWideFileStream s(missing, 0); }),
            "Cannot open file \"" + missing + "\". No such file or directory");
  EXPECT_THROW(TIEWideFileStream(missing, 0), EFOpenError);
  // A relative name is reported with the folder it was looked for in.
  const std::string cwd = std::filesystem::current_path().string();
  // The relative name is resolved against the process's current directory for the message.
  EXPECT_EQ(MessageOf([&] { TIEWideFileStream s("no-such-folder-7/missing.bin", 0); }),
            "Cannot open file \"" + cwd + "/no-such-folder-7/missing.bin\". No such file or directory");
  // A missing parent folder makes the create mode fail with the create error, not the open error.
  EXPECT_EQ(MessageOf([&] { TIEWideFileStream s(dir.file("no/x.bin"), 0xFFFF); }),
            "Cannot create file \"" + dir.file("no/x.bin") + "\". No such file or directory");
  EXPECT_THROW(TIEWideFileStream(dir.file("no/x.bin"), 0xFFFF), EFCreateError);

  { TIEWideFileStream create(dir.file("b.bin"), 0xFFFF); }
  // Access 3 and share modes above $40 are invalid and fail like an open.
  for (uint16_t mode : {0x0003, 0x0050, 0x00F0}) {
    EXPECT_THROW(TIEWideFileStream(dir.file("b.bin"), mode), EFOpenError) << mode;
  }
  // Opening a folder as a file fails like a missing file.
  EXPECT_THROW(TIEWideFileStream(dir.path().string(), 0), EFOpenError);
}

// The stream is a read-only window on the caller's block. Write returns 0, SetSize is ignored and
// the block keeps its bytes.
TEST(TIEMemStream, ReadsTheCallersBlockAndWritesNothing) {
  uint8_t block[6] = {1, 2, 3, 4, 5, 6};
  TIEMemStream stream(block, 6);
  EXPECT_EQ(stream.Size(), 6);
  uint8_t out[4] = {};
  EXPECT_EQ(stream.Read(out, 4), 4);
  EXPECT_EQ(out[3], 4);
  // 6 - 1 = 5, so only the last byte remains and the next 4-byte read returns 1.
  EXPECT_EQ(stream.Seek(-1, soFromEnd), 5);
  EXPECT_EQ(stream.Read(out, 4), 1);
  EXPECT_EQ(out[0], 6);
  stream.SetPosition(0);
  EXPECT_EQ(stream.Write("zz", 2), 0);
  stream.SetSize(100);
  EXPECT_EQ(stream.Size(), 6);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[1], 2);
}

// The buffer of 4 is smaller than the 10 bytes, so byte-by-byte reading crosses two refills before
// it reaches the end.
TEST(TIEBufferedReadStream, ByteByByteThenEnd) {
  const std::vector<uint8_t> data = RandomBytes(10, 1);
  TIEMemStream source(data.data(), 10);
  TIEBufferedReadStream stream(&source, false, 4);
  for (int i = 0; i < 10; ++i) {
    uint8_t b = 0;
    ASSERT_EQ(stream.Read(&b, 1), 1);
    EXPECT_EQ(b, data[i]) << i;
  }
  uint8_t b;
  EXPECT_EQ(stream.Read(&b, 1), 0);
  // Reaching the end does not stop the stream, and a seek back makes it readable again.
  EXPECT_EQ(stream.Seek(6, soFromBeginning), 6);
  uint8_t out[100];
  // The request for 100 bytes is cut to the 4 that remain after position 6.
  EXPECT_EQ(stream.Read(out, 100), 4);
  EXPECT_EQ(0, std::memcmp(out, data.data() + 6, 4));
  EXPECT_EQ(stream.Size(), 10);
}

// With the relative flag the source position at construction (1000) becomes position 0. The size
// becomes the source size minus that base: 3000 - 1000 = 2000.
TEST(TIEBufferedReadStream, RelativePositionsAndEndSeeks) {
  const std::vector<uint8_t> data = RandomBytes(3000, 2);
  TIEMemStream source(data.data(), 3000);
  source.SetPosition(1000);
  TIEBufferedReadStream stream(&source, true, 64);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.Seek(0, soFromBeginning), 0);
  uint8_t b;
  ASSERT_EQ(stream.Read(&b, 1), 1);
  EXPECT_EQ(b, data[1000]);
  EXPECT_EQ(stream.Size(), 2000);
  // From the end the offset is added, as on every other stream.
  EXPECT_EQ(stream.Seek(-10, soFromEnd), 1990);
  ASSERT_EQ(stream.Read(&b, 1), 1);
  EXPECT_EQ(b, data[2990]);
  EXPECT_EQ(stream.Seek(0, soFromEnd), 2000);
  EXPECT_EQ(stream.Read(&b, 1), 0);

  source.SetPosition(1000);
  // Without the flag, positions are the source's own, so it starts at 1000.
  TIEBufferedReadStream absolute(&source, false, 64);
  EXPECT_EQ(absolute.Position(), 1000);
  ASSERT_EQ(absolute.Read(&b, 1), 1);
  EXPECT_EQ(b, data[1000]);
}

// Positions are source positions; those beyond the 64-bit range stop at its ends, and the stream
// reads nothing there but goes on working after a seek back.
TEST(TIEBufferedReadStream, SeeksBeyondTheRangeStopAtItsEnds) {
  const std::vector<uint8_t> data = RandomBytes(20, 4);
  TIEMemStream source(data.data(), 20);
  constexpr int64_t kMin = INT64_MIN, kMax = INT64_MAX;
  // One seek case: a first seek from the beginning to `before`, then the seek under test and the
  // position it must report.
  struct Case {
    bool relative;
    int64_t before;  // position sought from the beginning first
    int64_t offset;
    TSeekOrigin origin;
    // For a relative stream the expected values are source positions clamped to the 64-bit range,
    // minus the base of 5. For example, 5 + kMax clamps to kMax and is reported as kMax - 5.
    int64_t expected;
  };
  // The relative stream starts at source position 5 (its base) and holds 15 bytes.
  const Case cases[] = {
      {true, 0, kMax, soFromBeginning, kMax - 5},  {true, 0, kMin, soFromBeginning, kMin},
      {true, 3, kMax, soFromCurrent, kMax - 5},    {true, 3, kMin, soFromCurrent, kMin + 8 - 5},
      {true, 0, kMax, soFromEnd, kMax - 5},        {true, 0, kMin, soFromEnd, kMin + 20 - 5},
      {true, kMax, kMax, soFromCurrent, kMax - 5}, {true, kMin, kMin, soFromCurrent, kMin},
      {false, 3, kMax, soFromCurrent, kMax},       {false, 3, kMin, soFromCurrent, kMin + 3},
      {false, kMin, -1, soFromCurrent, kMin},      {false, 0, kMin, soFromEnd, kMin + 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.relative) + " " + std::to_string(c.before) + " " +
                 std::to_string(c.offset) + " " + std::to_string(c.origin));
    // Each case builds a new stream, so the source position here sets the base again.
    source.SetPosition(c.relative ? 5 : 0);
    TIEBufferedReadStream stream(&source, c.relative, 8);
    stream.Seek(c.before, soFromBeginning);
    EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expected);
    EXPECT_EQ(stream.Position(), c.expected);
    uint8_t b = 0;
    // At a clamped position far outside the data nothing is read.
    EXPECT_EQ(stream.Read(&b, 1), 0);
    // Position 2 is source byte 7 on the relative stream and byte 2 on the absolute one, which the
    // check below reads.
    EXPECT_EQ(stream.Seek(2, soFromBeginning), 2);
    ASSERT_EQ(stream.Read(&b, 1), 1);
    EXPECT_EQ(b, data[c.relative ? 7 : 2]);
  }
}

TEST(TIEBufferedReadStream, WriteRaises) {
  uint8_t block[4] = {};
  TIEMemStream source(block, 4);
  TIEBufferedReadStream stream(&source, false, 4);
  // Write throws an Exception whose message names the class, and it writes nothing.
  EXPECT_EQ(MessageOf([&] { stream.Write(block, 1); }), "TIEBufferedReadStream cannot write!");
}

// A plain TMemoryStream fed the same data is the reference. Buffer sizes of 1, 4 and 8192 make
// refills happen at every byte, often, or rarely.
TEST(TIEBufferedReadStream, RandomReadsAndSeeksMatchAPlainMemoryStream) {
  const std::vector<uint8_t> data = RandomBytes(20000, 3);
  for (int32_t bufferSize : {1, 4, 8192}) {
    TMemoryStream plain;
    plain.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    plain.SetPosition(0);
    TMemoryStream source;
    source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    source.SetPosition(0);
    TIEBufferedReadStream buffered(&source, false, bufferSize);
    std::mt19937 random(static_cast<unsigned>(bufferSize));
    for (int step = 0; step < 3000; ++step) {
      // Kinds 0 and 1 seek (20%), 2 to 5 read one byte, 6 to 8 read up to 39 bytes, and 9 reads up
      // to 11999 bytes.
      const int kind = static_cast<int>(random() % 10);
      if (kind < 2) {
        const int64_t offset = static_cast<int64_t>(random() % 22000) - 1000;
        const auto origin = static_cast<TSeekOrigin>(random() % 3);
        // Seeks from the end land 0 to 19999 bytes before it. Seeks from the current position can
        // pass the end, which tests reads beyond the data.
        const int64_t target = origin == soFromEnd ? -std::abs(offset) % 20000 : std::abs(offset) % 20000;
        ASSERT_EQ(buffered.Seek(target, origin), plain.Seek(target, origin)) << bufferSize << " step " << step;
      } else {
        // The count from the modulo can be 0, so empty reads are tried too.
        const int64_t count = kind < 6 ? 1 : static_cast<int64_t>(random() % (kind < 9 ? 40 : 12000));
        // Both buffers start as 0xAA with one spare byte. Comparing whole vectors also catches
        // bytes written past the count read.
        std::vector<uint8_t> a(static_cast<size_t>(count) + 1, 0xAA), b(static_cast<size_t>(count) + 1, 0xAA);
        const int64_t gotBuffered = buffered.Read(a.data(), count);
        const int64_t gotPlain = plain.Read(b.data(), count);
        ASSERT_EQ(gotBuffered, gotPlain) << bufferSize << " step " << step;
        ASSERT_EQ(a, b) << bufferSize << " step " << step;
      }
      ASSERT_EQ(buffered.Position(), plain.Position());
    }
    // Changing the buffer size after use must keep reads at the right place.
    buffered.SetBufferSize(7);
    buffered.SetPosition(123);
    uint8_t b[3];
    ASSERT_EQ(buffered.Read(b, 3), 3);
    EXPECT_EQ(0, std::memcmp(b, data.data() + 123, 3));
  }
}

TEST(StreamHelpers, LengthPrefixedTexts) {
  TMemoryStream stream;
  // Each text is stored as a 4-byte length and then its bytes: "abc\xE9" takes 4 + 4, and the
  // empty text only its length, 12 in all.
  WriteAnsiStringToStream(&stream, "abc\xE9");
  WriteAnsiStringToStream(&stream, "");
  EXPECT_EQ(stream.Size(), 4 + 4 + 4);
  stream.SetPosition(0);
  // Set beforehand to show that the read replaces the old value.
  std::string text = "x";
  ReadAnsiStringFromStream(&stream, text);
  EXPECT_EQ(text, "abc\xE9");
  EXPECT_EQ(ReadAnsiStringFromStream(&stream), "");

  // Damaged lengths read only what the stream holds.
  const struct { int32_t length; std::string tail, expected; } damaged[] = {
      {1000, "xyz", "xyz"}, {-5, "xyz", ""}, {2147483647, "", ""}, {2, "xyz", "xy"}};
  // Each case writes a raw 4-byte length in the machine's byte order and then the tail. A length
  // of 1000 yields the 3 bytes there, -5 and 2147483647 with no tail yield "", and 2 takes only
  // "xy".
  for (const auto& d : damaged) {
    TMemoryStream s;
    s.WriteBuffer(&d.length, 4);
    if (!d.tail.empty()) s.WriteBuffer(d.tail.data(), static_cast<int64_t>(d.tail.size()));
    s.SetPosition(0);
    ReadAnsiStringFromStream(&s, text);
    EXPECT_EQ(text, d.expected) << d.length;
  }
}

// The flag is set when the stream takes fewer bytes than asked. TIEMemStream's Write takes none.
TEST(StreamHelpers, CheckedWriteSetsTheAbortFlagOnShortWrites) {
  bool aborting = false;
  TMemoryStream memory;
  WriteToStreamChecked(&memory, aborting, "abcd", 4);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(memory.Size(), 4);
  uint8_t block[2] = {};
  TIEMemStream readOnly(block, 2);
  WriteToStreamChecked(&readOnly, aborting, "abcd", 4);
  EXPECT_TRUE(aborting);
}

TEST(RowLengths, BitmapRowLengthAndValueCounts) {
  const struct { int64_t width; int32_t bits, alignment; int64_t expected; } rows[] = {
      {10, 1, 32, 4}, {3, 24, 32, 12}, {3, 24, 8, 9}, {5, 4, 16, 4}, {0, 24, 32, 0},
      {33, 1, 32, 8}, {1, 48, 32, 8}, {100000, 32, 32, 400000}, {70000, 48, 32, 420000},
      {7, 1, 8, 1}, {9, 1, 8, 2}};
  // Row bytes are width times bits, rounded up to whole alignment units. For example, 10 x 1 = 10
  // bits becomes 32 bits = 4 bytes, 3 x 24 = 72 bits at alignment 8 is 9 bytes, and 70000 x 48 =
  // 3360000 bits is already a multiple of 32, so 420000 bytes.
  for (const auto& r : rows) {
    EXPECT_EQ(BitmapRowLength(r.width, r.bits, r.alignment), r.expected)
        << r.width << " x " << r.bits << " / " << r.alignment;
  }
  // Large images: the row length does not wrap at 32 bits.
  EXPECT_EQ(BitmapRowLength(1 << 30, 32, 32), int64_t{1} << 32);

  // The value count is 2^(bits x count): 8 x 3 = 24 gives 16777216. A count of 0 or below gives 1,
  // and 32 bits or more ({16,2}, {8,4}) gives 0.
  const struct { int32_t bits, count, expected; } counts[] = {
      {8, 1, 256}, {8, 3, 16777216}, {1, 1, 2}, {4, 2, 256}, {16, 1, 65536}, {1, 0, 1}, {4, -2, 1},
      {16, 2, 0}, {8, 4, 0}};
  for (const auto& c : counts) EXPECT_EQ(BitsToValueCount(c.bits, c.count), c.expected) << c.bits << " " << c.count;
}
