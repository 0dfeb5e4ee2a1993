// The codec foundation: bounded reading of truncated data, the one size check and its message,
// checked writing, the allocation guard, and a real C library (libpng) jumping back through the
// bridge.
#include <png.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <cstring>
#include <limits>
#include <string>

#include "ShortStream.h"
#include "CodecCorpus.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/iecodec.h"
#include "platform/rtl/Streams.h"

namespace {

// Owns the abort flag and error text that rec points to; a copy of a Progress would still point at
// the original's fields, so each test builds its own.
struct Progress {
  bool aborting = false;
  std::string error;
  TIEProgressRec rec;
  Progress() {
    rec.AbortFlag = &aborting;
    rec.ErrorText = &error;
  }
};

// Each int becomes one byte, so values up to 255 such as 0xAA can be written as plain numbers.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

using pelutest::TShortStream;

// Starting at 1 skips the 0xAA; the four reads take 2 + 2 + 4 + 4 = 12 bytes, leaving the 9. Once
// the reader is gone the stream stands at 1 + 12 = 13, not wherever its read-ahead stopped.
TEST(IECodecReader, ValuesInBothByteOrdersAndThePositionAfterTheBytesConsumed) {
  TStringStream stream(Bytes({0xAA, 1, 2, 1, 2, 1, 2, 3, 4, 1, 2, 3, 4, 9}));
  stream.SetPosition(1);
  Progress p;
  {
    TIEBoundedReader reader(&stream, p.rec, 4);  // a small buffer: values straddle refills
    EXPECT_EQ(reader.U16LE(), 0x0201);
    EXPECT_EQ(reader.U16BE(), 0x0102);
    EXPECT_EQ(reader.U32LE(), 0x04030201u);
    EXPECT_EQ(reader.U32BE(), 0x01020304u);
    EXPECT_EQ(reader.BytesLeft(), 1);
  }
  EXPECT_EQ(stream.Position(), 13);
  EXPECT_FALSE(p.aborting);
}

// The read of 5 from 7 bytes through a 4-byte buffer leaves 2 bytes; the read of 6 gets 1 and 2
// and then zeros where the 0xEE fill and the stale 7s were, and every read after a short one gives
// 0.
TEST(IECodecReader, ShortReadsGiveZerosNeverStaleBytesAndSetTheAbortFlag) {
  TStringStream stream(Bytes({7, 7, 7, 7, 7, 1, 2}));
  Progress p;
  TIEBoundedReader reader(&stream, p.rec, 4);
  uint8_t first[5];
  ASSERT_TRUE(reader.Read(first, 5));  // the buffer now holds stale 7s past what is left
  uint8_t rest[6];
  std::memset(rest, 0xEE, sizeof rest);
  EXPECT_FALSE(reader.Read(rest, 6));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 6), Bytes({1, 2, 0, 0, 0, 0}));
  EXPECT_TRUE(p.aborting);
  EXPECT_TRUE(reader.ShortRead());
  EXPECT_EQ(reader.U8(), 0);
  EXPECT_EQ(reader.U32LE(), 0u);
}

// The lengths reach offsets 3, 12, 13, 33, 41 and 81; the last read of 30 from 81 finds 19 bytes
// and pads 11 zeros, the only one to fail, and the stream then stands at 2 + 100 = 102.
TEST(IECodecReader, SpansLongerThanTheBufferAndMemoryStreamsReadTheSameBytes) {
  std::string data;
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<char>(i * 7 + 1));
  // Reads of these lengths in turn: within the buffer, past it, past the end of the data.
  const int lengths[] = {3, 9, 1, 20, 8, 40, 30};
  for (bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory stream" : "string stream");
    TStringStream text("xx" + data);
    const std::string held = "xx" + data;
    TIEMemStream memoryStream(held.data(), static_cast<int64_t>(held.size()));
    TStream* stream = memory ? static_cast<TStream*>(&memoryStream) : &text;
    stream->SetPosition(2);
    Progress p;
    size_t at = 0;
    {
      TIEBoundedReader reader(stream, p.rec, 8);
      for (int n : lengths) {
        std::string got(static_cast<size_t>(n), '\xEE');
        const bool whole = at + n <= data.size();
        EXPECT_EQ(reader.Read(got.data(), n), whole);
        // The min keeps substr from throwing should an offset pass the end; the resize supplies
        // the zeros a short read must give.
        std::string want = data.substr(std::min(at, data.size()), static_cast<size_t>(n));
        want.resize(static_cast<size_t>(n), '\0');
        EXPECT_EQ(got, want) << "read of " << n << " at " << at;
        at += n;
      }
      EXPECT_EQ(reader.BytesLeft(), 0);
    }
    EXPECT_TRUE(p.aborting);
    EXPECT_EQ(stream->Position(), 102);
  }
}

// Seek moves to an absolute offset and clamps into 0 to 10 without raising the flag; Skip past the
// end, 8 + 3 over 10, fails and raises it.
TEST(IECodecReader, SkipAndSeekStayInsideTheData) {
  TStringStream stream(Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  Progress p;
  TIEBoundedReader reader(&stream, p.rec, 3);
  EXPECT_TRUE(reader.Skip(4));
  EXPECT_EQ(reader.U8(), 4);
  reader.Seek(1);
  EXPECT_EQ(reader.U8(), 1);
  reader.Seek(-5);
  EXPECT_EQ(reader.Position(), 0);
  reader.Seek(100);
  EXPECT_EQ(reader.Position(), 10);
  EXPECT_FALSE(p.aborting);
  reader.Seek(8);
  EXPECT_FALSE(reader.Skip(3));
  EXPECT_TRUE(p.aborting);
  EXPECT_EQ(reader.BytesLeft(), 0);
}

// The message names the codec, both sizes and the bytes left; a minimum above the bytes left
// refuses as well, as 301 against 300 shows, while an equal count passes.
TEST(IECodecSizeCheck, RefusesWithTheCodecAndTheNumbers) {
  struct Case {
    int64_t w, h, minimum, left;
    bool ok;
    const char* message;
  };
  const int64_t big = std::numeric_limits<int64_t>::max();
  const Case cases[] = {
      {65535, 65535, 65535LL * 65535 * 3, 44, false, "tga header claims 65535 x 65535 pixels from 44 bytes"},
      {16384, 8192, 0, 100, true, ""},  // exactly the limit, 2^27
      {16384, 8193, 0, 100, false, "tga header claims 16384 x 8193 pixels from 100 bytes"},
      {big, big, 0, 10, false, "tga header claims 9223372036854775807 x 9223372036854775807 pixels from 10 bytes"},
      {-1, 5, 0, 10, false, "tga header claims -1 x 5 pixels from 10 bytes"},
      {10, 10, 301, 300, false, "tga header claims 10 x 10 pixels from 300 bytes"},
      {10, 10, 300, 300, true, ""},
      {0, 0, 0, 0, true, ""},
  };
  for (const Case& c : cases) {
    Progress p;
    const bool ok = IECheckImageSize("tga", c.w, c.h, c.minimum, c.left, p.rec);
    EXPECT_EQ(ok, c.ok) << c.w << " x " << c.h;
    EXPECT_EQ(p.aborting, !c.ok);
    EXPECT_EQ(p.error, c.message);
  }
}

// The stream takes 5 bytes: the four of U32LE fit, the two of U16LE do not, so the second write
// raises the flag.
TEST(IECodecWriter, AShortWriteSetsTheAbortFlagAndWritingCarriesOn) {
  TShortStream stream(5);
  Progress p;
  TIEStreamWriter writer(&stream, p.rec);
  writer.U32LE(1);
  EXPECT_FALSE(p.aborting);
  writer.U16LE(2);
  EXPECT_TRUE(p.aborting);
  EXPECT_TRUE(writer.ShortWrite());
  writer.Zeros(1000);  // no exception, no loop without end
}

// Both the standard and the library out-of-memory exceptions become the abort flag with nothing
// thrown out of the guard, while EAbort passes through.
TEST(IECodecGuard, FailedAllocationsBecomeTheAbortFlag) {
  Progress a;
  IECodecGuard(a.rec, [] { throw std::bad_alloc(); });
  EXPECT_TRUE(a.aborting);
  EXPECT_EQ(a.error, "out of memory");
  Progress b;
  IECodecGuard(b.rec, [] { throw EOutOfMemory("Out of memory"); });
  EXPECT_TRUE(b.aborting);
  Progress c;
  EXPECT_THROW(IECodecGuard(c.rec, [] { throw EAbort(); }), EAbort);
}

// libpng's error callback jumps back through the bridge; the adapter side then sees false and
// libpng's own text.
struct PngRead {
  // jump is handed to libpng as its error pointer, data and pos feed the read callback, and png
  // and info are the structures the step reads into.
  TIECJump jump;
  const std::string* data;
  size_t pos = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// libpng's error callback must not return to libpng; IECJumpBack carries the message back to
// IERunCStep instead.
void PngError(png_structp png, png_const_charp message) {
  IECJumpBack(static_cast<TIECJump*>(png_get_error_ptr(png)), message);
}

void PngReadData(png_structp png, png_bytep out, size_t count) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  // Checked before the copy, so a read past the data becomes a libpng error, which reaches
  // PngError.
  if (r->pos + count > r->data->size()) png_error(png, "read past the end");
  std::memcpy(out, r->data->data() + r->pos, count);
  r->pos += count;
}

// Run under IERunCStep, so any error while the header is read returns there.
void PngReadInfoStep(void* context) {
  auto* r = static_cast<PngRead*>(context);
  png_set_read_fn(r->png, r, PngReadData);
  png_read_info(r->png, r->info);
}

TEST(IECodecCBridge, ALibpngErrorJumpsBackWithItsMessage) {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  const std::string good(bytes.constData(), static_cast<size_t>(bytes.size()));
  std::string broken = good;
  // 29 is 8 signature bytes, the 4-byte length, the 4-byte type and 13 bytes of IHDR data, so this
  // is the first CRC byte and XOR 0x55 breaks the checksum.
  broken[29] ^= 0x55;  // the IHDR chunk's CRC

  // The cast gives both pointers one type so the braced list can be deduced.
  for (const std::string* data : {&good, static_cast<const std::string*>(&broken)}) {
    PngRead r;
    r.data = data;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.jump, PngError, nullptr);
    ASSERT_NE(r.png, nullptr);
    r.info = png_create_info_struct(r.png);
    const bool ok = IERunCStep(&r.jump, PngReadInfoStep, &r);
    // The structures are freed after the step whether it finished or jumped back.
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    if (data == &good) {
      EXPECT_TRUE(ok);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(std::string(r.jump.Message).find("CRC"), std::string::npos) << r.jump.Message;
    }
  }
}

TEST(IECodecCorpus, TheFixtureWroteItsManifestAndFiles) {
  const auto entries = pelutest::CorpusEntries();
  ASSERT_FALSE(entries.empty());
  for (const auto& e : entries) {
    EXPECT_TRUE(std::filesystem::exists(pelutest::CorpusFile(e["file"]))) << e["name"];
    // Each reference file holds 4 bytes per pixel, so a 4 x 4 entry needs 64 bytes.
    EXPECT_EQ(std::filesystem::file_size(pelutest::CorpusFile(e["ref"])),
              static_cast<uintmax_t>(e.Int("w")) * e.Int("h") * 4)
        << e["name"];
  }
}

}  // namespace
