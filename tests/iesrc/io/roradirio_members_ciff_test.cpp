// The metadata of CIFF files through the RAW parameters of the I/O component: names, texts and
// sizes from hand-built heaps, the smallest embedded JPEG (made by cjpeg) as the thumbnail, the
// maker-note words rebuilt as a tag block, and hostile heaps that must stay bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "../codecs/RawContainers.h"
#include "../codecs/StripTools.h"
#include "iesrc/io/roradirio.h"

namespace {

using pelutest::RawBytes;

// A solid width x height JPEG from cjpeg.
std::string Jpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  const std::string base = "/tmp/ciffmeta_" + std::to_string(getpid()) + "_" + std::to_string(width) + "x" + std::to_string(height);
  {
    std::ofstream ppm(base + ".ppm", std::ios::binary);
    ppm << "P6\n" << width << " " << height << "\n255\n";
    for (int i = 0; i < width * height; ++i) ppm << static_cast<char>(r) << static_cast<char>(g) << static_cast<char>(b);
  }
  const int rc = std::system(("cjpeg -quality 95 '" + base + ".ppm' > '" + base + ".jpg'").c_str());
  std::ifstream in(base + ".jpg", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::remove((base + ".ppm").c_str());
  std::remove((base + ".jpg").c_str());
  return rc == 0 ? bytes.str() : std::string();
}

RawBytes CiffFile(bool big) {
  RawBytes b(26, big);
  b.PutText(0, big ? "MM" : "II", false);
  b.Put32(2, 26);
  b.PutText(6, "HEAPCCDR", false);
  return b;
}

std::string Le32(uint32_t a, uint32_t b) {
  RawBytes r(8);
  r.Put32(0, a);
  r.Put32(4, b);
  return r.data;
}

struct Params {
  TRoradIrIO io{nullptr};
  explicit Params(const std::string& bytes) {
    TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    io.ParamsFromStreamFormat(&stream, fiRAW);
  }
  TIOParamsVals& p() { return io.Params(); }
};

class CiffMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pelutest::HaveTool("cjpeg")) GTEST_SKIP() << "cjpeg is missing";
  }
};

TEST_F(CiffMetadata, TextsSizesThumbnailAndMakerNote) {
  const std::string red = Jpeg(64, 48, 220, 20, 20), blue = Jpeg(32, 24, 20, 20, 220), tall = Jpeg(16, 100, 20, 220, 20);
  ASSERT_FALSE(red.empty() || blue.empty() || tall.empty());
  const std::string mode = "MODEWORD", balance = "WB1234";
  RawBytes sub;
  const size_t subEnd = sub.CiffHeap(0, {{2059, std::string("Firmware 1.0\0", 13)}, {4138, mode}, {8199, red}, {4141, balance}});
  RawBytes b = CiffFile(false);
  b.CiffHeap(26, {{0x300A, sub.data.substr(0, subEnd)},
                  {2058, std::string("Canon\0Canon EOS D60\0", 20)},
                  {2053, std::string("harbour at dusk\0junk", 20)},
                  {6160, Le32(3072, 2048)},
                  {8200, blue},
                  {8199, tall}});
  Params r(b.data);
  EXPECT_EQ(r.p().EXIF_Make, "Canon");
  EXPECT_EQ(r.p().EXIF_Model, "Canon EOS D60");
  EXPECT_EQ(r.p().EXIF_ImageDescription, "harbour at dusk");
  EXPECT_EQ(r.p().EXIF_Software, "Firmware 1.0");
  EXPECT_EQ(r.p().EXIF_ExifImageWidth, 3072);
  EXPECT_EQ(r.p().EXIF_ExifImageHeight, 2048);

  // The candidate smaller in both sides wins: the blue 32 x 24, not the 16 x 100.
  ASSERT_TRUE(r.p().EXIF_Bitmap);
  TIEBitmap& thumb = *r.p().EXIF_Bitmap;
  ASSERT_EQ(thumb.Width(), 32);
  ASSERT_EQ(thumb.Height(), 24);
  const auto* px = static_cast<const uint8_t*>(thumb.GetScanLine(12)) + 3 * 16;  // blue, green, red
  EXPECT_NEAR(px[0], 220, 8);
  EXPECT_NEAR(px[1], 20, 8);
  EXPECT_NEAR(px[2], 20, 8);

  // Tag 4 then tag 1 in walk order; the count is the record length, twice as many bytes follow.
  TIETagsHandler& note = r.p().EXIF_MakerNote;
  ASSERT_EQ(note.Tags.size(), 2u);
  const size_t modeAt = b.data.find(mode), balanceAt = b.data.find(balance);
  const struct {
    uint16_t tag;
    size_t at, length, offset;
  } want[] = {{4, modeAt, mode.size(), 2 + 24}, {1, balanceAt, balance.size(), 2 + 24 + 2 * mode.size()}};
  const auto* block = static_cast<const uint8_t*>(note.Data().Memory());
  ASSERT_EQ(note.Data().Size(), static_cast<int64_t>(2 + 24 + 2 * (mode.size() + balance.size())));
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(note.Tags[i].Tag, want[i].tag);
    EXPECT_EQ(note.Tags[i].Type, 3);
    EXPECT_EQ(note.Tags[i].Count, want[i].length);
    EXPECT_EQ(note.Tags[i].Value, want[i].offset);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block) + want[i].offset, 2 * want[i].length),
              b.data.substr(want[i].at, 2 * want[i].length));
  }
}

TEST_F(CiffMetadata, BigEndianHeapAndInRecordText) {
  RawBytes b = CiffFile(true);
  RawBytes be(8, true);
  be.Put32(0, 1536);
  be.Put32(4, 1024);
  const size_t end = b.CiffHeap(26, {{2058, std::string("Canon\0Canon PowerShot G2\0", 25)}, {6160, be.data}, {0x4000 | 2059, "........"}});
  // The third entry holds its text in its own eight bytes.
  b.PutText(end - 4 - 10 + 2, "Fw 2\0\0\0\0", false);
  Params r(b.data);
  EXPECT_EQ(r.p().EXIF_Model, "Canon PowerShot G2");
  EXPECT_EQ(r.p().EXIF_ExifImageWidth, 1536);
  EXPECT_EQ(r.p().EXIF_ExifImageHeight, 1024);
  EXPECT_EQ(r.p().EXIF_Software, "Fw 2");
  // No candidate: an empty thumbnail; no maker records: a block of count 0.
  ASSERT_TRUE(r.p().EXIF_Bitmap);
  EXPECT_TRUE(r.p().EXIF_Bitmap->IsEmpty());
  EXPECT_EQ(r.p().EXIF_MakerNote.Data().Size(), 2);
  EXPECT_TRUE(r.p().EXIF_MakerNote.Tags.empty());
}

TEST_F(CiffMetadata, OtherFilesAreLeftAlone) {
  RawBytes b = CiffFile(false);
  b.PutText(6, "HEAPCCDX", false);
  b.CiffHeap(26, {{2058, std::string("Canon\0Canon EOS D60\0", 20)}, {4138, "MODEWORD"}});
  Params r(b.data);
  EXPECT_EQ(r.p().EXIF_Make, "");
  EXPECT_EQ(r.p().EXIF_MakerNote.Data().Size(), 0);
}

// Heaps that nest into themselves, list many records or give huge lengths end, and what they
// leave is no larger than the file allows.
TEST_F(CiffMetadata, HostileHeapsStayBounded) {
  const std::string small = Jpeg(8, 8, 10, 200, 10);
  ASSERT_FALSE(small.empty());
  const auto SelfHeap = [&](uint16_t type, uint32_t length) {
    // 256 records at the heap's own offset 0; the directory sits at the heap's start.
    RawBytes b = CiffFile(false);
    b.PutText(26, small, false);
    const size_t dir = 26 + small.size();
    b.Put16(dir, 256);
    for (size_t i = 0; i < 256; ++i) {
      b.Put16(dir + 2 + 10 * i, i % 2 ? type : 0x300A);
      b.Put32(dir + 4 + 10 * i, i % 2 ? length : static_cast<uint32_t>(dir + 2 + 2560 + 4 - 26));
      b.Put32(dir + 8 + 10 * i, 0);
    }
    b.Put32(dir + 2 + 2560, static_cast<uint32_t>(small.size()));
    return b.data;
  };
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"self-nesting heaps of JPEG candidates", SelfHeap(8199, static_cast<uint32_t>(small.size()))},
      {"self-nesting heaps of huge maker records", SelfHeap(4138, 0xFFFFFFF0u)},
      {"self-nesting heaps of huge texts", SelfHeap(2053, 0xFFFFFFF0u)},
      {"a count past the bytes", [] {
         RawBytes b = CiffFile(false);
         b.Put16(26, 0xFFFF);
         b.Put32(26 + 2 + 10, 0);
         return b.data;
       }()},
      {"a directory past the end", [] {
         RawBytes b = CiffFile(false);
         b.Put32(40, 0x7FFFFFF0);
         return b.data;
       }()},
      {"a header past the end", [] {
         RawBytes b = CiffFile(false);
         b.Put32(2, 0xFFFFFFF0);
         return b.data;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Params r(c.file);
    const int64_t block = r.p().EXIF_MakerNote.Data().Size();
    EXPECT_LE(block, 2 + 12 * 65535 + 2 * static_cast<int64_t>(c.file.size()));
    EXPECT_LE(r.p().EXIF_ImageDescription.size(), c.file.size());
    if (r.p().EXIF_Bitmap && !r.p().EXIF_Bitmap->IsEmpty()) {
      EXPECT_EQ(r.p().EXIF_Bitmap->Width(), 8);
    }
  }
}

}  // namespace
