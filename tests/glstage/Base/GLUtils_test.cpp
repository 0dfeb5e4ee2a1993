/*
 * Tests file and platform helpers: opening file streams and the errors they raise, whole-file text
 * reads and writes, rounding up to a power of two, a shared byte table, OS error reporting, the
 * performance counter, bitmap scan lines and the sub-component flag. File checks run in a
 * temporary folder. Files are read back with the standard library, so each helper is checked
 * against an independent reader rather than against itself.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "TestSupport.h"
#include "glstage/Source/Base/ApplicationFileIO.h"
#include "glstage/Source/Base/GLCrossPlatform.h"
#include "glstage/Source/Base/GLUtils.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Objects.h"

namespace {
// Reads the whole file in binary mode as the reference. A missing file gives an empty string
// because the iterator range is empty at once.
std::string ReadWithStd(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(OpenFileStream, CreatesOpensAndReportsMissingFiles) {
  pelutest::TempDir dir;
  const std::string name = dir.file("a.bin");
  {
    // The inner scope destroys the stream, so the bytes are written and the file closed before it
    // is read back.
    auto s = OpenFileStream(name, fmCreate);
    s->WriteBuffer("xyz", 3);
  }
  EXPECT_EQ(ReadWithStd(name), "xyz");
  {
    // Read mode combined with a share flag still sees the three bytes written above.
    auto s = OpenFileStream(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(s->Size(), 3);
  }
  const std::string missing = dir.file("missing.bin");
  // A missing file must be reported by OpenFileStream with its own message, not by the stream
  // class. The EStreamError handler comes first so that class is caught before the general
  // Exception.
  try {
    OpenFileStream(missing, fmOpenRead);
    FAIL() << "no exception";
  } catch (const EStreamError&) {
    FAIL() << "a missing file is reported by the opener itself";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "File not found: \"" + missing + "\"");
  }
  // Create mode on a folder that does not exist: the file stream's own error.
  EXPECT_THROW(OpenFileStream(dir.file("no/such/dir.bin"), fmCreate), EFCreateError);
}

TEST(GLUtils, TextFilesRoundTripBytes) {
  pelutest::TempDir dir;
  const std::string name = dir.file("t.txt");
  // The explicit length 13 keeps the embedded zero byte. The CR LF pair and 0xFF byte must come
  // back unchanged, so no newline conversion or text decoding may happen.
  const std::string bytes("line1\r\n\xff\x00tail", 13);
  WriteTextFile(name, bytes);
  EXPECT_EQ(ReadWithStd(name), bytes);
  EXPECT_EQ(ReadTextFile(name), bytes);
  EXPECT_EQ(FileSizeOf(name), 13);
  WriteTextFile(name, "");  // truncates
  EXPECT_EQ(FileSizeOf(name), 0);
  EXPECT_EQ(ReadTextFile(name), "");
  // A missing file reads as empty and has size 0 instead of raising.
  EXPECT_EQ(ReadTextFile(dir.file("none.txt")), "");
  EXPECT_EQ(FileSizeOf(dir.file("none.txt")), 0);
  EXPECT_EQ(FileSizeOf(dir.path().string()), 0);  // a folder is not a file
}

// Values below 1 give 1, powers of two stay as they are, and 257 goes to 512. 1 << 30 is the
// largest accepted input, because the next power, 2^31, does not fit in int32_t; anything above it
// fails an assertion.
TEST(GLUtils, NextPowerOfTwo) {
  struct Case { int32_t n, want; };
  for (const Case& c : {Case{-5, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{256, 256},
                        Case{257, 512}, Case{1 << 30, 1 << 30}})
    EXPECT_EQ(NextPowerOfTwo(c.n), c.want) << c.n;
  EXPECT_THROW(NextPowerOfTwo((1 << 30) + 1), EAssertionFailed);
  EXPECT_THROW(NextPowerOfTwo(INT32_MAX), EAssertionFailed);
}

TEST(GLUtils, SqrtByteTable) {
  const uint8_t* t = SqrtByteTable();
  struct Case { int i, want; };
  for (const Case& c : {Case{0, 0}, Case{1, 15}, Case{2, 22}, Case{3, 27}, Case{4, 31}, Case{64, 127},
                        Case{128, 180}, Case{254, 254}, Case{255, 255}})
    EXPECT_EQ(t[c.i], c.want) << c.i;
  // Entries never decrease, and a second call returns the same pointer, so the table is built once
  // and shared.
  for (int i = 1; i < 256; ++i) EXPECT_LE(t[i - 1], t[i]) << i;
  EXPECT_EQ(SqrtByteTable(), t);
}

TEST(GLCrossPlatform, OSErrorCounterAndScanLine) {
  // errno is set by hand so RaiseLastOSError has a known error to turn into message text.
  errno = ENOENT;
  try {
    RaiseLastOSError();
    ADD_FAILURE() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "OS Error : No such file or directory");
  }
  int64_t f = 0, a = 0, b = 0;
  // A frequency of 1e9 ticks per second makes counter values nanoseconds, and two reads taken in
  // order must not go backwards.
  EXPECT_TRUE(PerformanceFrequency(f));
  EXPECT_EQ(f, 1000000000);
  PerformanceCounter(a);
  PerformanceCounter(b);
  EXPECT_LE(a, b);

  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(3, 2);
  EXPECT_EQ(BitmapScanLine(&bmp, 1), bmp.ScanLine(1));
  // Consecutive rows must be exactly RowLength bytes apart, so the helper follows the bitmap's own
  // row layout.
  EXPECT_EQ(BitmapScanLine(&bmp, 1) - BitmapScanLine(&bmp, 0), bmp.RowLength());
}

TEST(GLCrossPlatform, SubComponentFollowsTheStyleFlag) {
  // IsSubComponent must follow SetSubComponent both ways. Turning the flag on also puts
  // csInheritable in the style set.
  TComponent owner(nullptr);
  TComponent* child = new TComponent(&owner);
  EXPECT_FALSE(IsSubComponent(child));
  child->SetSubComponent(true);
  EXPECT_TRUE(IsSubComponent(child));
  EXPECT_TRUE(child->ComponentStyle().Contains(csInheritable));
  child->SetSubComponent(false);
  EXPECT_FALSE(IsSubComponent(child));
}
