/*
 * Tests the stream classes: the growable memory stream, the string stream, file streams and a
 * stream over caller memory. Each test drives one stream through Seek, Read, Write and SetSize, or
 * through the ReadBuffer and WriteBuffer helpers that raise on short transfers. The results are
 * checked against expected bytes, positions and exception messages. File tests work inside a
 * per-test temporary folder and read results back with the standard library so they are checked by
 * a second reader. The helpers in the anonymous namespace hold no shared state between tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

// Reads the file in binary mode so line ends and NUL bytes come back unchanged; a missing file
// yields an empty string.
std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's content with exactly these bytes, bypassing the streams under test.
void WriteWholeFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Read-only view of caller memory, as the image library's memory stream uses the base class.
class TCallerMemoryStream : public TCustomMemoryStream {
 public:
  // Write returning 0 makes every WriteBuffer on this stream raise EWriteError, which the
  // short-write test relies on.
  TCallerMemoryStream(void* memory, int64_t size) { SetPointer(memory, size); }
  int64_t Write(const void*, int64_t) override { return 0; }
};

// Runs `body` with the current folder set to `dir`, restoring it afterwards.
template <typename F>
void InFolder(const std::string& dir, F body) {
  std::vector<char> old(4096);
  // A failed getcwd or chdir returns from InFolder before `restore` exists, so the folder is only
  // restored after a successful change.
  ASSERT_NE(getcwd(old.data(), old.size()), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The destructor restores the folder even when `body` returns early from a failed assertion;
  // `old` is declared first, so the path it points to outlives `restore`.
  struct Restore {
    const char* path;
    ~Restore() { (void)chdir(path); }
  } restore{old.data()};
  body();
}

// Resolves links and relative parts so expected messages match the full path the stream reports;
// if realpath fails the name is returned unchanged.
std::string PhysicalFolder(const std::string& dir) {
  char* p = realpath(dir.c_str(), nullptr);
  std::string result = p ? p : dir;
  std::free(p);
  return result;
}

}  // namespace

TEST(Streams, MemoryStreamRoundTripAndSeekOrigins) {
  TMemoryStream s;
  const int32_t values[] = {1, -2, 0x7FFFFFFF};
  s.WriteBuffer(values, sizeof values);
  EXPECT_EQ(s.Size(), 12);
  EXPECT_EQ(s.Position(), 12);
  // With 12 bytes written: 4 from the beginning is 4, 4 more from there is 8, and 8 back from the
  // end is 12 - 8 = 4.
  EXPECT_EQ(s.Seek(4, soFromBeginning), 4);
  EXPECT_EQ(s.Seek(4, soFromCurrent), 8);
  EXPECT_EQ(s.Seek(-8, soFromEnd), 4);
  int32_t v = 0;
  s.ReadBuffer(&v, 4);
  // Offset 4 is the second int32, so `values[1]` comes back.
  EXPECT_EQ(v, -2);
  s.SetPosition(0);
  int32_t back[3] = {};
  s.ReadBuffer(back, sizeof back);
  EXPECT_EQ(std::memcmp(back, values, sizeof values), 0);
  EXPECT_EQ(s.Read(&v, 4), 0);  // at the end
  EXPECT_EQ(s.ClassName(), "TMemoryStream");
}

// Positions far beyond the end stay there (clamped to the 64-bit range): nothing is read or
// written there, and the stream's bytes are unchanged.
TEST(Streams, SeeksAtTheEndsOfThe64BitRangeClamp) {
  TMemoryStream memory;
  memory.WriteBuffer("abcdef", 6);
  TStringStream text("abcdef");
  for (TStream* s : std::initializer_list<TStream*>{&memory, &text}) {
    SCOPED_TRACE(s->ClassName());
    // For the memory stream, 3 + INT64_MAX would overflow and is held at INT64_MAX; the string
    // stream never goes past its 6 bytes.
    const int64_t far = s == &memory ? INT64_MAX : 6;  // a string stream clamps to its size
    s->SetPosition(3);
    EXPECT_EQ(s->Seek(INT64_MAX, soFromCurrent), far);
    EXPECT_EQ(s->Seek(INT64_MAX, soFromCurrent), far);
    EXPECT_EQ(s->Seek(INT64_MAX, soFromEnd), far);
    char c = 0;
    EXPECT_EQ(s->Read(&c, 1), 0);
    // At INT64_MAX the memory stream refuses the write; the string stream at its end appends,
    // which is why the text becomes "abcdefx".
    EXPECT_EQ(s->Write("x", 1), s == &memory ? 0 : 1);
    // From the end, INT64_MIN plus the memory stream's size 6 fits without overflow; the string
    // stream holds negative results at 0.
    EXPECT_EQ(s->Seek(INT64_MIN, soFromEnd), s == &memory ? INT64_MIN + 6 : 0);
    s->SetPosition(-5);
    // -5 + INT64_MIN would go below the 64-bit range, so the memory stream stops at INT64_MIN.
    EXPECT_EQ(s->Seek(INT64_MIN, soFromCurrent), s == &memory ? INT64_MIN : 0);
  }
  EXPECT_EQ(memory.Size(), 6);
  EXPECT_EQ(std::string(static_cast<const char*>(memory.Memory()), 6), "abcdef");
  EXPECT_EQ(text.DataString(), "abcdefx");
}

TEST(Streams, ShortReadsRaiseReadErrorAndShortWritesWriteError) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  m.SetPosition(1);
  char buffer[8];
  try {
    // From position 1 only 2 of the 3 requested bytes exist, so ReadBuffer raises instead of
    // returning a short count.
    m.ReadBuffer(buffer, 3);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  m.SetPosition(1);
  EXPECT_EQ(m.Read(buffer, 8), 2);  // plain Read gives what there is
  m.ReadBuffer(buffer, 0);          // nothing asked, nothing raised

  char block[4] = {'w', 'x', 'y', 'z'};
  TCallerMemoryStream view(block, sizeof block);
  try {
    view.WriteBuffer("q", 1);
    FAIL() << "no exception";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
  // `m` is now at its end (position 3), so none of the 10 requested bytes can be read and CopyFrom
  // raises.
  EXPECT_THROW(TStringStream("ab").CopyFrom(&m, 10), EReadError);
}

TEST(Streams, MemoryStreamSizeRulesAndZeroFill) {
  TMemoryStream s;
  s.SetSize(5);
  // Bytes added by SetSize are zero-filled.
  EXPECT_EQ(std::string(static_cast<char*>(s.Memory()), 5), std::string(5, '\0'));
  s.SetPosition(5);
  s.SetSize(2);  // a position past the new end moves to the end
  EXPECT_EQ(s.Position(), 2);
  s.SetPosition(6);  // writing past the end leaves a zero gap
  s.WriteBuffer("Z", 1);
  EXPECT_EQ(s.Size(), 7);
  EXPECT_EQ(std::string(static_cast<char*>(s.Memory()), 7), std::string("\0\0\0\0\0\0Z", 7));
  s.SetPosition(2);
  s.WriteBuffer("ab", 2);  // overwrite inside keeps the size
  EXPECT_EQ(s.Size(), 7);
  EXPECT_EQ(s.Seek(10, soFromBeginning), 10);  // seeking past the end is allowed
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  // Clear releases the buffer as well as the size, so Memory returns null.
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Memory(), nullptr);

  // Byte-by-byte growth keeps every byte.
  for (int i = 0; i < 100000; ++i) {
    // `i * 7` is truncated to a byte, giving a changing pattern that shows no byte was lost or
    // moved while the buffer grew.
    const unsigned char b = static_cast<unsigned char>(i * 7);
    s.WriteBuffer(&b, 1);
  }
  ASSERT_EQ(s.Size(), 100000);
  const auto* bytes = static_cast<const unsigned char*>(s.Memory());
  EXPECT_EQ(bytes[99999], static_cast<unsigned char>(99999 * 7));
  EXPECT_GE(s.Capacity(), s.Size());

  // Sizes no memory can hold fail cleanly and leave the content alone.
  EXPECT_THROW(s.SetSize(INT64_MAX), EOutOfMemory);
  EXPECT_THROW(s.SetSize(-1), EStreamError);
  EXPECT_EQ(s.Size(), 100000);
  // Writing 4 bytes at INT64_MAX - 2 would end past the 64-bit range, so Write returns 0 and the
  // size does not grow.
  s.SetPosition(INT64_MAX - 2);
  EXPECT_EQ(s.Write("abcd", 4), 0);
  EXPECT_EQ(s.Size(), 100000);
}

TEST(Streams, FileRoundTripReadByAnotherReader) {
  pelutest::TempDir dir;
  const std::string name = dir.file("data.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("HEADER", 6);
    const uint32_t word = 0x11223344;
    f.WriteBuffer(&word, 4);
    EXPECT_EQ(f.Size(), 10);
    EXPECT_EQ(f.FileName(), name);
  }
  // The 32-bit word is written as it lies in memory; the expected bytes are those of a
  // little-endian host.
  EXPECT_EQ(ReadWholeFile(name), std::string("HEADER\x44\x33\x22\x11", 10));

  WriteWholeFile(name, "0123456789");
  TFileStream f(name, fmOpenReadWrite | fmShareExclusive);
  EXPECT_EQ(f.Size(), 10);
  EXPECT_EQ(f.Seek(-3, soFromEnd), 7);
  char three[3];
  f.ReadBuffer(three, 3);
  EXPECT_EQ(std::string(three, 3), "789");
  EXPECT_EQ(f.Read(three, 3), 0);
  EXPECT_THROW(f.ReadBuffer(three, 1), EReadError);
  f.SetPosition(2);
  f.WriteBuffer("ab", 2);
  // SetSize truncates the file to "01ab45"; the position, 4 after the write, is then expected at
  // the new end, 6.
  f.SetSize(6);
  EXPECT_EQ(f.Position(), 6);
  EXPECT_EQ(ReadWholeFile(name), "01ab45");
  EXPECT_EQ(f.Seek(-1, soFromBeginning), -1);  // refused by the system
}

TEST(Streams, FilePositionsBeyondFourGigabytes) {
  pelutest::TempDir dir;
  TFileStream f(dir.file("sparse.bin"), fmCreate);
  // 5 GiB + 3 = 5368709123, a position that needs more than 32 bits.
  const int64_t far = (int64_t{5} << 30) + 3;
  EXPECT_EQ(f.Seek(far, soFromBeginning), far);
  f.WriteBuffer("x", 1);
  // Writing one byte at that offset makes the size offset + 1 without writing the bytes before it.
  EXPECT_EQ(f.Size(), far + 1);
  EXPECT_EQ(f.Seek(-1, soFromEnd), far);
  char c = 0;
  f.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'x');
}

TEST(Streams, OpenAndCreateFailuresNameTheFullPath) {
  pelutest::TempDir dir;
  const std::string folder = PhysicalFolder(dir.path().string());
  InFolder(folder, [&] {
    try {
      // The message folds "sub/.." away even though "sub" does not exist, and the path is made
      // absolute from the current folder.
      TFileStream f("sub/../missing.bin", fmOpenRead | fmShareDenyNone);
      FAIL() << "no exception";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Cannot open file \"" + folder + "/missing.bin\". No such file or directory");
    }
    try {
      TFileStream f("nofolder/new.bin", fmCreate);
      FAIL() << "no exception";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file \"" + folder + "/nofolder/new.bin\". No such file or directory");
    }
  });
  try {
    TFileStream f(folder, fmOpenRead);
    FAIL() << "a folder opened as a file";
  } catch (const EFOpenError& e) {
    // The message is the quoted full path followed by the system's error text.
    EXPECT_EQ(e.Message(), "Cannot open file \"" + folder + "\". Is a directory");
  }
}

TEST(Streams, CopyFromCountsAndWholeSource) {
  TStringStream source("0123456789");
  source.SetPosition(4);
  TMemoryStream target;
  // A positive count copies from the source's current position, so offsets 4 to 6 give "456".
  EXPECT_EQ(target.CopyFrom(&source, 3), 3);  // from the source's position
  EXPECT_EQ(std::string(static_cast<char*>(target.Memory()), 3), "456");
  // Count 0 rewinds the source and copies all of it, returning the full 10; the target appends
  // after its 3 bytes, making 13.
  EXPECT_EQ(target.CopyFrom(&source, 0), 10);  // 0: everything from the beginning
  EXPECT_EQ(target.Size(), 13);
  EXPECT_EQ(std::string(static_cast<char*>(target.Memory()), 13), "4560123456789");
  EXPECT_EQ(target.CopyFrom(&source, -5), 0);  // a negative count copies nothing
  EXPECT_EQ(target.Size(), 13);

  // More than one copy buffer.
  std::string big(200000, '\0');
  // A period of 251 does not line up with power-of-two block sizes, so a block copied to the wrong
  // offset would not match.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  TStringStream bigSource(big);
  TStringStream bigTarget;
  EXPECT_EQ(bigTarget.CopyFrom(&bigSource, 0), 200000);
  EXPECT_EQ(bigTarget.DataString(), big);
}

TEST(Streams, MemoryStreamFilesAndStreams) {
  pelutest::TempDir dir;
  const std::string name = dir.file("m.bin");
  TMemoryStream m;
  m.WriteBuffer("payload", 7);
  m.SetPosition(3);
  m.SaveToFile(name);  // the whole content, whatever the position
  EXPECT_EQ(ReadWholeFile(name), "payload");

  WriteWholeFile(name, std::string("\0\1\2\3", 4));
  TMemoryStream loaded;
  loaded.LoadFromFile(name);
  EXPECT_EQ(loaded.Size(), 4);
  EXPECT_EQ(std::string(static_cast<char*>(loaded.Memory()), 4), std::string("\0\1\2\3", 4));

  TStringStream text("from a string");
  text.SetPosition(5);
  loaded.LoadFromStream(&text);  // from the source's beginning
  // 13 is the length of "from a string", the whole source despite its position 5.
  EXPECT_EQ(std::string(static_cast<char*>(loaded.Memory()), 13), "from a string");

  TStringStream out;
  loaded.SaveToStream(&out);
  EXPECT_EQ(out.DataString(), "from a string");

  EXPECT_THROW(loaded.LoadFromFile(dir.file("absent.bin")), EFOpenError);
}

TEST(Streams, StringStreamOverwritesInPlaceAndClamps) {
  TStringStream s("abcdef");
  s.SetPosition(2);
  s.WriteString("XY");  // no truncation after the written bytes
  EXPECT_EQ(s.DataString(), "abXYef");
  // 100 is past the 6-byte text and is held at 6; below, 6 - 100 is held at 0.
  EXPECT_EQ(s.Seek(100, soFromBeginning), 6);
  EXPECT_EQ(s.Seek(-100, soFromCurrent), 0);
  EXPECT_EQ(s.ReadString(3), "abX");
  s.Seek(0, soFromEnd);
  s.WriteString("++");
  EXPECT_EQ(s.DataString(), "abXYef++");
  // Shrinking drops the bytes past 3 and moves the position from 8 back to the new end.
  s.SetSize(3);
  EXPECT_EQ(s.DataString(), "abX");
  EXPECT_EQ(s.Position(), 3);
}

TEST(Streams, CallerMemoryIsReadInPlace) {
  unsigned char block[] = {9, 8, 7, 6};
  TCallerMemoryStream s(block, sizeof block);
  EXPECT_EQ(s.Size(), 4);
  // The stream reads the caller's block in place rather than a copy.
  EXPECT_EQ(s.Memory(), block);
  unsigned char two[2];
  s.Seek(-2, soFromEnd);
  s.ReadBuffer(two, 2);
  EXPECT_EQ(two[0], 7);
  EXPECT_EQ(two[1], 6);
  // After the read the position is 4, and 4 - 10 = -6: negative positions are kept, not clamped.
  EXPECT_EQ(s.Seek(-10, soFromCurrent), -6);
  EXPECT_EQ(s.Read(two, 1), 0);  // before the beginning reads nothing
}
