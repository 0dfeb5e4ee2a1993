// Damaged HD Photo files: our walk of the container refuses what would make jxrlib assert or
// read past its data, each with the message that names it; what passes the walk and still
// brings jxrlib down ends its child process, not this one. Either way the bitmap and the
// parameters stay as they were, and a good picture decodes the same in the child as here. Loads
// from several threads leave no child behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iewic.h"
#include "iesrc/codecs/iewic_jxr.h"
#include "SampleFiles.h"
#include "TestSupport.h"

namespace {

struct TResult {
  bool Aborted = false;
  std::string Error;
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
};

void Read(const std::string& bytes, TResult& r, bool paramsOnly = false) {
  TStringStream stream(bytes);
  TIEProgressRec progress;
  progress.AbortFlag = &r.Aborted;
  progress.ErrorText = &r.Error;
  if (paramsOnly) return ReadHDPParams(&stream, r.Params, progress);
  ReadHDPStream(&stream, &r.Bitmap, r.Params, false, progress);
}

std::string GoodFile() {
  TIEBitmap picture;
  pelutest::FillPattern(picture, 40, 24, ie24RGB);
  TIOParamsVals params(nullptr);
  params.HDP_Lossless = true;
  TStringStream out;
  bool aborted = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborted;
  WriteHDPStream(&out, &picture, params, progress);
  return out.DataString();
}

uint16_t U16(const std::string& b, size_t at) { return static_cast<uint16_t>(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | (uint32_t{U16(b, at + 2)} << 16); }
void Put16(std::string& b, size_t at, uint32_t v) { b[at] = char(v), b[at + 1] = char(v >> 8); }
void Put32(std::string& b, size_t at, uint32_t v) { Put16(b, at, v & 0xFFFF), Put16(b, at + 2, v >> 16); }

// Where the entry of `tag` lies in the first directory (0: none).
size_t EntryOf(const std::string& b, uint16_t tag) {
  const size_t ifd = U32(b, 4);
  for (uint32_t i = 0; i < U16(b, ifd); ++i) {
    if (U16(b, ifd + 2 + 12 * i) == tag) return ifd + 2 + 12 * i;
  }
  return 0;
}

// One entry made into another: tag, type, count and value.
void Become(std::string& b, size_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  Put16(b, at, tag), Put16(b, at + 2, type), Put32(b, at + 4, count), Put32(b, at + 8, value);
}

}  // namespace

TEST(IEWICDamaged, TheContainerWalkRefusesWithItsReason) {
  const std::string good = GoodFile();
  ASSERT_GT(good.size(), 100u);
  const size_t ifd = U32(good, 4);
  const size_t format = EntryOf(good, 0xBC01), resolution = EntryOf(good, 0xBC82), image = EntryOf(good, 0xBCC0);
  ASSERT_TRUE(format && resolution && image);
  struct Case {
    const char* Name;
    std::function<void(std::string&)> Patch;
    std::string Message;
  } cases[] = {
      {"directory in the header", [](std::string& b) { Put32(b, 4, 0); },
       "hdp: the file is damaged: the first directory lies at offset 0, inside the header"},
      {"directory past the end", [&](std::string& b) { Put32(b, 4, uint32_t(good.size())); },
       "hdp: the file is damaged: the directory at offset " + std::to_string(good.size()) + " lies past the end"},
      {"too many entries", [&](std::string& b) { Put16(b, ifd, 0xFFFF); }, "claims 65535 entries past the end"},
      {"no such type", [&](std::string& b) { Put16(b, format + 2, 13); }, "(tag 0xBC01) of the directory at offset " + std::to_string(ifd) + " has type 13"},
      {"values past the end", [&](std::string& b) { Put32(b, format + 4, 0x10000000); }, "claims 268435456 bytes at offset"},
      {"orientation", [&](std::string& b) { Become(b, resolution, 0xBC02, 4, 1, 51); }, "the orientation entry holds 51, at most 7"},
      {"orientation short", [&](std::string& b) { Become(b, resolution, 0xBC02, 3, 1, 9); }, "the orientation entry holds 9"},
      {"description of numbers", [&](std::string& b) { Become(b, resolution, 0x010E, 4, 1, 7); },
       "the image description entry has type 4 and 1 values"},
      {"empty page name", [&](std::string& b) { Become(b, resolution, 0x011D, 2, 0, 0); }, "the page name entry has type 2 and 0 values"},
      {"text without its zero", [&](std::string& b) { Become(b, resolution, 0x0131, 2, 3, 0x00636261); }, "the software entry lacks its closing zero"},
      {"long text without its zero", [&](std::string& b) { Become(b, resolution, 0x0131, 2, 16, U32(good, format + 8)); },
       "the software entry lacks its closing zero"},
      {"page number of one short", [&](std::string& b) { Become(b, resolution, 0x0129, 3, 1, 1); }, "the page number entry has type 3"},
      {"rating of a long", [&](std::string& b) { Become(b, resolution, 0x4746, 4, 1, 1); }, "the rating stars entry has type 4"},
      {"caption of text", [&](std::string& b) { Become(b, resolution, 0x9C9B, 2, 2, 0x41); }, "the caption entry has type 2"},
      {"exif directory loops", [&](std::string& b) { Become(b, resolution, 0x8769, 4, 1, uint32_t(ifd)); }, "is reached twice"},
      {"exif directory in the header", [&](std::string& b) { Become(b, resolution, 0x8769, 4, 1, 2); }, "points into the header"},
      {"coded data past the end", [&](std::string& b) { Put32(b, image + 8, uint32_t(good.size())); },
       "the coded picture starts at offset " + std::to_string(good.size()) + ", past the end of the file's"},
      {"alpha past the end", [&](std::string& b) { Become(b, resolution, 0xBCC2, 4, 1, 0x7FFFFFFF); },
       "the alpha plane starts at offset 2147483647"},
      {"not HD Photo", [](std::string& b) { b[2] = 0x2A; }, "hdp: not an HD Photo file"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.Patch(bytes);
    for (bool paramsOnly : {false, true}) {
      TResult r;
      r.Bitmap.Allocate(3, 2, ie8g);
      r.Params.Width = 77;
      Read(bytes, r, paramsOnly);
      EXPECT_TRUE(r.Aborted) << c.Name;
      EXPECT_NE(r.Error.find(c.Message), std::string::npos) << c.Name << ": " << r.Error;
      EXPECT_EQ(r.Bitmap.Width(), 3) << c.Name;
      EXPECT_EQ(r.Params.Width, 77) << c.Name;
    }
  }
  TResult r;
  Read(good, r);
  EXPECT_FALSE(r.Aborted) << r.Error;
  EXPECT_EQ(r.Bitmap.Width(), 40);
  // Above the pixel limit: refused by the size check, which the child keeps too.
  const int64_t limit = IEMaxPixelCount;
  IEMaxPixelCount = 40 * 24 - 1;
  TResult big;
  Read(good, big);
  IEMaxPixelCount = limit;
  EXPECT_TRUE(big.Aborted);
  EXPECT_EQ(big.Error.rfind("hdp header claims 40 x 24 pixels", 0), 0u) << big.Error;
}

// The fuzzing finds: each ends with a clear error (by our walk, or by the child jxrlib ended),
// while this process goes on with its bitmap as it was.
TEST(IEWICDamaged, JxrlibsFaultsEndOnlyItsChild) {
  PELU_REQUIRE_FIXTURES();
  int files = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(pelutest::FixtureFile("hostile"), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("hdp-", 0) != 0) continue;
    ++files;
    const std::string bytes = pelutest::FileBytes(entry.path().string());
    TResult r;
    r.Bitmap.Allocate(3, 2, ie8g);
    Read(bytes, r);
    EXPECT_TRUE(r.Aborted) << name;
    EXPECT_EQ(r.Error.rfind("hdp: the file is damaged: ", 0), 0u) << name << ": " << r.Error;
    EXPECT_EQ(r.Bitmap.Width(), 3) << name;
    TResult header;
    Read(bytes, header, true);
  }
  EXPECT_GE(files, 5);
  // The entropy decoder's find with its alpha plane's entries made unknown ones passes the walk;
  // jxrlib then reads past its own buffers, which may fault or not: either way this process
  // carries on, with a clear error or a picture of the size the parameters give.
  std::string bytes = pelutest::FileBytes(pelutest::FixtureFile("hostile/hdp-DecodeSignificantRun-segv-742B.hdp"));
  ASSERT_EQ(bytes.size(), 742u);
  for (uint16_t tag : {0xBCC2, 0xBCC3}) Put16(bytes, EntryOf(bytes, tag), 0xBCCF);
  TResult r;
  Read(bytes, r);
  if (r.Aborted) {
    EXPECT_EQ(r.Error.rfind("hdp: the file is damaged: the decoder ", 0), 0u) << r.Error;
  } else {
    EXPECT_EQ(r.Bitmap.Width(), r.Params.Width);
  }
}

// jxrlib's own assertions, met without our walk in front: they end the child, whose last words
// name them, and this process goes on.
TEST(IEWICDamaged, JxrlibsAssertionsEndOnlyItsChild) {
  PELU_REQUIRE_FIXTURES();
  for (const char* name : {"hdp-ParsePFDEntry-assert-uValue-O_MAX-26B.hdp", "hdp-ReadPropvar-assert-314B.hdp",
                           "hdp-ParsePFDEntry-assert-pvarImageDescription-947B.hdp"}) {
    const std::string bytes = pelutest::FileBytes(pelutest::FixtureFile(std::string("hostile/") + name));
    ASSERT_FALSE(bytes.empty()) << name;
    for (bool pixels : {true, false}) {
      TJxrChildDecoder decoder;
      std::string error;
      EXPECT_FALSE(decoder.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pixels, 0, error)) << name;
      EXPECT_EQ(error.rfind("the file is damaged: the decoder ended by signal 6", 0), 0u) << name << ": " << error;
      EXPECT_NE(error.find("Assertion"), std::string::npos) << name << ": " << error;
    }
  }
}

// The child's rows are jxrlib's rows here: every writable format, native and not.
TEST(IEWICDamaged, TheChildDecodesAsThisProcessDoes) {
  for (TIEPixelFormat format : {ie1g, ie8g, ie16g, ie24RGB, ieCMYK, ieRGB48}) {
    TIEBitmap picture;
    pelutest::FillPattern(picture, 53, 37, format, 3 + format);
    TIOParamsVals params(nullptr);
    params.HDP_Lossless = format != ie24RGB;
    TStringStream out;
    TIEProgressRec progress;
    WriteHDPStream(&out, &picture, params, progress);
    for (bool native : {false, true}) {
      TIEBitmap got[2];
      for (int child = 0; child < 2; ++child) {
        TStringStream in(out.DataString());
        TIEWICReader reader;
        reader.DecodeInChild = child == 1;
        ASSERT_TRUE(reader.Open(&in, 29)) << reader.LastError();
        TIOParamsVals p(nullptr);
        p.NativePixelFormat = native;
        bool aborted = false;
        reader.ReadFrame(0, &got[child], &aborted, &p);
        ASSERT_FALSE(aborted) << format << " " << reader.LastError();
        EXPECT_EQ(p.Width, 53);
      }
      ASSERT_EQ(got[0].PixelFormat(), got[1].PixelFormat());
      ASSERT_EQ(got[0].Height(), 37);
      const size_t used = got[0].PixelFormat() == ie1g ? 7 : 53 * (got[0].GetBitCount() / 8);
      for (int y = 0; y < 37; ++y) {
        ASSERT_EQ(std::memcmp(got[0].GetScanLine(y), got[1].GetScanLine(y), used), 0) << format << " row " << y;
      }
    }
  }
}

// Loads from several threads at once, each by a child of its own: reads that finish, readers
// dropped while their child still works, and children that jxrlib's assertion ends. Once they
// are over no child process of ours is left, not even an ended one.
TEST(IEWICDamaged, LoadsFromSeveralThreadsLeaveNoChild) {
  const std::vector<std::string> before = pelutest::ChildProcesses();
  const std::string good = GoodFile();
  const std::string asserting = pelutest::FixtureFile("hostile/hdp-ReadPropvar-assert-314B.hdp");
  const std::string bad = asserting.empty() ? std::string() : pelutest::FileBytes(asserting);
  std::vector<int> right(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      TResult r;
      Read(good, r);
      right[t] += !r.Aborted && r.Bitmap.Width() == 40 && r.Bitmap.Height() == 24;
      if (t % 2 == 0 || bad.empty()) {
        TStringStream in(good);
        TIEWICReader reader;
        right[t] += reader.Open(&in, 29);
      } else {
        TJxrChildDecoder decoder;
        std::string error;
        right[t] += !decoder.Open(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), true, 0, error) &&
                    error.find("Assertion") != std::string::npos;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(right, std::vector<int>(8, 2));
  EXPECT_EQ(pelutest::ChildProcesses(), before);
}
