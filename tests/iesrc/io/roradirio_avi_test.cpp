// AVI frames: the fixtures in tests/data/iesrc/avi were made once by ffmpeg (make_fixtures.sh
// beside them), each frame from a PPM source that ffmpeg wrote from the same formula.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "TestSupport.h"
#include "iesrc/io/roradirio.h"

namespace {

// Every fixture path is resolved under the test data folder's iesrc/avi directory, so the same
// name works from any working directory.
std::string Fixture(const std::string& name) { return pelutest::DataFile("iesrc/avi/" + name); }

// The pixels of a binary PPM as B, G, R rows.
std::vector<uint8_t> ReadPPM(const std::string& path, int32_t& width, int32_t& height) {
  // The header is read with plain stream extraction, so it only works for a P6 header without
  // comment lines and with a maximum value that fits one byte per sample.
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  file >> magic >> width >> height >> maxValue;
  // Consumes the single whitespace byte after the maximum value; without it the first pixel byte
  // would be read one byte late and every row would shift.
  file.get();
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  file.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  // Swaps the first and third byte of each pixel, turning the file's R, G, B order into the B, G,
  // R order that ie24RGB scan lines hold.
  for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  return rgb;
}

// The target's pixels compared with source frame `n`.
void ExpectFrame(TIEBitmap* bitmap, int n, const std::string& what) {
  int32_t width = 0, height = 0;
  const std::vector<uint8_t> expected = ReadPPM(Fixture("src_" + std::to_string(n) + ".ppm"), width, height);
  // Checks format and size first, so a mismatch stops here instead of reading rows of the wrong
  // length.
  ASSERT_EQ(bitmap->PixelFormat(), ie24RGB) << what;
  ASSERT_EQ(bitmap->Width(), width) << what;
  ASSERT_EQ(bitmap->Height(), height) << what;
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
    // Slices row y out of the flat expected buffer: for a width of 16 that is bytes 48·y up to
    // 48·(y + 1).
    const std::vector<uint8_t> want(expected.begin() + 3 * width * y, expected.begin() + 3 * width * (y + 1));
    ASSERT_EQ(std::vector<uint8_t>(row, row + 3 * width), want) << what << ", row " << y;
  }
}

// Keeps the low 16 bits of v in little-endian order; the conversions to char drop the higher bits.
std::string Le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v) + Le16(v >> 16); }
std::string Chunk(const std::string& id, const std::string& data) {
  // RIFF chunks are padded to an even length, so odd-sized data gets one zero byte that the size
  // field does not count.
  return id + Le32(static_cast<uint32_t>(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}
// A LIST chunk's data starts with its four-character kind, such as hdrl, strl or movi.
std::string List(const std::string& kind, const std::string& data) { return Chunk("LIST", kind + data); }

// An AVI of one zmbv key frame, written field by field: the headers claim width x height at 32
// bits, the frame holds `pixels` (B, G, R, 0 each) deflated.
std::string ZmbvAvi(uint32_t width, uint32_t height, const std::string& pixels) {
  // compressBound gives the worst-case deflated size; after compress the buffer is cut to the size
  // it actually wrote.
  std::string packed(compressBound(static_cast<uLong>(pixels.size())), '\0');
  uLongf packedSize = static_cast<uLongf>(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(pixels.data()),
           static_cast<uLong>(pixels.size()));
  packed.resize(packedSize);
  // Key frame, version 0.1, zlib, 32-bit pixels, blocks of 16 x 16.
  const std::string frame = std::string("\1\0\1\1\x08\x10\x10", 7) + packed;
  const uint32_t size = static_cast<uint32_t>(frame.size());
  // The main AVI header: 40000 microseconds per frame (25 frames a second), the has-index flag
  // 0x10, one frame, one stream, the frame size as the suggested buffer, then the claimed size and
  // reserved words.
  const std::string avih = Le32(40000) + Le32(0) + Le32(0) + Le32(0x10) + Le32(1) + Le32(0) + Le32(1) + Le32(size) +
                           Le32(width) + Le32(height) + std::string(16, '\0');
  // The stream header: a video stream with ZMBV handler, scale 1 over rate 25, one frame long, and
  // a frame rectangle whose 16-bit fields take the claimed size masked to 15 bits.
  const std::string strh = "vidsZMBV" + Le32(0) + Le32(0) + Le32(0) + Le32(1) + Le32(25) + Le32(0) + Le32(1) +
                           Le32(size) + Le32(0xFFFFFFFF) + Le32(0) + Le16(0) + Le16(0) + Le16(width & 0x7FFF) +
                           Le16(height & 0x7FFF);
  // A BITMAPINFOHEADER of 40 bytes: one plane, 32 bits, ZMBV compression and an image size of
  // width × height × 4, which for 11000 × 11000 claims 484,000,000 bytes.
  const std::string strf = Le32(40) + Le32(width) + Le32(height) + Le16(1) + Le16(32) + "ZMBV" +
                           Le32(width * height * 4) + std::string(16, '\0');
  const std::string hdrl = List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
  // The index has one key-frame entry (flag 0x10) for the 00dc chunk at offset 4, just past the
  // movi kind, holding the frame's size.
  const std::string body = "AVI " + hdrl + List("movi", Chunk("00dc", frame)) +
                           Chunk("idx1", "00dc" + Le32(0x10) + Le32(4) + Le32(size));
  // The RIFF size counts everything after the size field, including the "AVI " kind.
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

class AVITest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counting finish events lets each test check that every load reports exactly one finish,
    // whether it succeeds or aborts.
    io_.OnFinishWork = [this](TObject*) { ++finishes_; };
  }
  pelutest::TempDir dir_;
  TRoradIrIO io_{nullptr};
  int finishes_ = 0;
};

}  // namespace

TEST_F(AVITest, EveryFrameEqualsItsSourceInAnyOrder) {
  struct Case {
    const char* file;
    int32_t count;
    std::vector<int> order;
  };
  // Raw frames stand alone; the zmbv ones decode on from key frames 0 and 3, so going back and
  // forth catches a frame decoded from the wrong reference.
  const Case cases[] = {
      {"raw25.avi", 3, {2, 0, 1}},
      {"zmbv25.avi", 6, {5, 1, 4, 0, 3, 2, 5}},
  };
  for (const Case& c : cases) {
    // OpenAVIFile returns the frame count of the video stream; it is opened once and then read in
    // the listed order.
    ASSERT_EQ(io_.OpenAVIFile(Fixture(c.file)), c.count) << c.file;
    EXPECT_FALSE(io_.Aborting());
    EXPECT_EQ(io_.Params().AVI_FrameCount, c.count);
    // Opening alone leaves the file type unknown; only a load through LoadFromFile sets fiAVI, as
    // a later test checks.
    EXPECT_EQ(io_.Params().FileType, fiUnknown);
    EXPECT_EQ(io_.Params().FileName, Fixture(c.file));
    for (int n : c.order) {
      const std::string what = std::string(c.file) + " frame " + std::to_string(n);
      // Reset before each frame so a missing or doubled finish event is tied to that frame.
      finishes_ = 0;
      io_.LoadFrameFromAVI(n);
      EXPECT_FALSE(io_.Aborting()) << what;
      EXPECT_EQ(finishes_, 1) << what;
      ExpectFrame(io_.IEBitmap(), n, what);
    }
    io_.CloseAVIFile();
  }
}

TEST_F(AVITest, FrameParametersAndDelayInWholeMilliseconds) {
  struct Case {
    const char* file;
    int32_t count;
    int32_t delay;
  };
  // 1000 x 1001 / 30000 is 33.37: truncated.
  const Case cases[] = {{"raw25.avi", 3, 40}, {"raw2997.avi", 1, 33}};
  for (const Case& c : cases) {
    // A non-default resolution and a two-entry colour map are set before opening, so the checks
    // below show that loading a frame puts back the default resolution and clears the map.
    io_.Params().SetDpiX(72);
    io_.Params().ColorMap.reset(new TIEColorTriple[2]);
    io_.Params().ColorMapCount = 2;
    ASSERT_EQ(io_.OpenAVIFile(Fixture(c.file)), c.count);
    EXPECT_EQ(io_.Params().AVI_FrameDelayTime, 0) << "set by the frame, not the open";
    io_.LoadFrameFromAVI(0);
    ASSERT_FALSE(io_.Aborting()) << c.file;
    const TIOParamsVals& p = io_.Params();
    // The delay comes from the stream's scale and rate: 25 frames a second gives 1000 / 25 = 40
    // ms.
    EXPECT_EQ(p.AVI_FrameDelayTime, c.delay) << c.file;
    EXPECT_EQ(p.AVI_FrameCount, c.count) << c.file;
    EXPECT_EQ(p.BitsPerSample, 8) << c.file;
    EXPECT_EQ(p.SamplesPerPixel, 3) << c.file;
    EXPECT_EQ(p.DpiX(), DefaultDpiX) << c.file;
    EXPECT_EQ(p.DpiY(), DefaultDpiY) << c.file;
    EXPECT_EQ(p.Width, 16);
    EXPECT_EQ(p.Height, 8);
    EXPECT_EQ(p.OriginalWidth, 16);
    EXPECT_EQ(p.OriginalHeight, 8);
    EXPECT_EQ(p.ColorMap, nullptr);
    EXPECT_EQ(p.ColorMapCount, 0);
    io_.CloseAVIFile();
  }
}

TEST_F(AVITest, LoadFromFileTakesFrameImageIndex) {
  io_.Params().SetImageIndex(2);
  const std::string file = Fixture("raw25.avi");
  // LoadFromFile treats the image index as the frame number, so index 2 gives the third frame.
  io_.LoadFromFile(file);
  EXPECT_FALSE(io_.Aborting());
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(io_.Params().FileType, fiAVI);
  EXPECT_EQ(io_.Params().FileName, file);
  ExpectFrame(io_.IEBitmap(), 2, "LoadFromFile");

  // By content and by id as well, though AVI has no registry entry.
  io_.Params().SetImageIndex(1);
  io_.LoadFromFileAuto(file);
  EXPECT_FALSE(io_.Aborting());
  ExpectFrame(io_.IEBitmap(), 1, "LoadFromFileAuto");
  io_.Params().SetImageIndex(0);
  io_.LoadFromFileFormat(file, fiAVI);
  EXPECT_FALSE(io_.Aborting());
  EXPECT_EQ(io_.Params().FileType, fiAVI);
  ExpectFrame(io_.IEBitmap(), 0, "LoadFromFileFormat");
}

TEST_F(AVITest, FramesOutsideTheStreamOrWithoutAFileAbort) {
  // raw25.avi holds three frames, so 3 and 4 lie past the end and -1 before the start.
  ASSERT_EQ(io_.OpenAVIFile(Fixture("raw25.avi")), 3);
  io_.LoadFrameFromAVI(1);
  ASSERT_FALSE(io_.Aborting());
  for (int32_t index : {3, 4, -1}) {
    finishes_ = 0;
    io_.LoadFrameFromAVI(index);
    EXPECT_TRUE(io_.Aborting()) << index;
    EXPECT_EQ(finishes_, 1) << index;
    // A refused frame leaves the target with the frame 1 loaded before the loop.
    ExpectFrame(io_.IEBitmap(), 1, "the target keeps its frame");
  }
  io_.CloseAVIFile();
  // The abort flag is cleared first so the next check reflects only this load after the close.
  io_.SetAborting(false);
  io_.LoadFrameFromAVI(0);
  EXPECT_TRUE(io_.Aborting()) << "no open file";

  // A failed open leaves nothing open either.
  ASSERT_EQ(io_.OpenAVIFile(Fixture("raw25.avi")), 3);
  // A failed open returns 0, aborts, zeroes the frame count and also drops the file opened just
  // before, so the load after it aborts.
  EXPECT_EQ(io_.OpenAVIFile(dir_.file("missing.avi")), 0);
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(io_.Params().AVI_FrameCount, 0);
  io_.SetAborting(false);
  io_.LoadFrameFromAVI(0);
  EXPECT_TRUE(io_.Aborting());
}

TEST_F(AVITest, DamagedFilesAbort) {
  std::ifstream in(Fixture("raw25.avi"), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first chunk of the frames' list.
  const size_t movi = whole.find("movi");
  ASSERT_NE(movi, std::string::npos);
  // The frame list's first chunk starts right after the four-byte movi kind.
  const size_t frames = movi + 4;
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string noVideo = whole;
  // Renaming the first vids to auds leaves the file well formed but with no video stream.
  noVideo.replace(noVideo.find("vids"), 4, "auds");
  const Case cases[] = {
      {"empty", ""},
      {"junk", std::string(4000, '\x5a')},
      {"header cut", whole.substr(0, 100)},
      {"cut before the frames", whole.substr(0, frames)},
      {"cut inside the first frame", whole.substr(0, frames + 8 + 100)},
      {"a PNG signature", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\0')},
      {"no video stream", noVideo},
  };
  for (const Case& c : cases) {
    const std::string file = dir_.file("damaged.avi");
    // A temporary ofstream writes the case's bytes and is closed at the end of the statement,
    // before the load opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    io_.SetAborting(false);
    finishes_ = 0;
    io_.Params().SetImageIndex(0);
    // Damaged content must abort without an exception escaping, unlike a missing file, which the
    // core tests show raising.
    EXPECT_NO_THROW(io_.LoadFromFile(file)) << c.name;
    EXPECT_TRUE(io_.Aborting()) << c.name;
    EXPECT_EQ(finishes_, 1) << c.name;
  }
}

// A decoder that sizes its buffers from the header alone must not open for a frame its stream
// cannot hold: a few hundred bytes claiming a picture under the pixel limit are refused before
// it allocates (the same file at a size its bytes can hold decodes).
TEST_F(AVITest, FrameSizesHaveToFitTheStreamsBytes) {
  std::string small;
  // Eight pixels of 4 × 2, each B, G, R and a zero byte, with values that differ per pixel so a
  // misplaced pixel is caught.
  for (int i = 0; i < 4 * 2; ++i) small += std::string{char(10 * i), char(100 + i), char(200 - i), '\0'};
  const std::string fits = dir_.file("fits.avi");
  std::ofstream(fits, std::ios::binary) << ZmbvAvi(4, 2, small);
  ASSERT_EQ(io_.OpenAVIFile(fits), 1);
  io_.LoadFrameFromAVI(0);
  ASSERT_FALSE(io_.Aborting());
  ASSERT_EQ(io_.IEBitmap()->Width(), 4);
  ASSERT_EQ(io_.IEBitmap()->Height(), 2);
  for (int32_t y = 0; y < 2; ++y) {
    const auto* row = static_cast<const uint8_t*>(io_.IEBitmap()->GetScanLine(y));
    for (int32_t x = 0; x < 4; ++x) {
      const int i = 4 * y + x;
      // The decoded row keeps B, G, R in that order: byte 3·x is the first source byte of pixel i
      // = 4·y + x.
      EXPECT_EQ(row[3 * x], uint8_t(10 * i)) << x << "," << y;
      EXPECT_EQ(row[3 * x + 1], uint8_t(100 + i)) << x << "," << y;
      EXPECT_EQ(row[3 * x + 2], uint8_t(200 - i)) << x << "," << y;
    }
  }
  io_.CloseAVIFile();

  const std::string huge = dir_.file("huge.avi");
  // 4096 zero bytes deflate to a few bytes, so the whole file stays under 1000 bytes while its
  // headers claim 11000 × 11000 pixels.
  const std::string bytes = ZmbvAvi(11000, 11000, std::string(4096, '\0'));
  ASSERT_LT(bytes.size(), 1000u);
  std::ofstream(huge, std::ios::binary) << bytes;
  EXPECT_EQ(io_.OpenAVIFile(huge), 0);
  EXPECT_TRUE(io_.Aborting());
  EXPECT_NE(io_.LastError().find("avi header claims 11000 x 11000 pixels from"), std::string::npos) << io_.LastError();
  io_.SetAborting(false);
  finishes_ = 0;
  // LoadFromFile goes through the same check and also aborts with exactly one finish event.
  io_.LoadFromFile(huge);
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(finishes_, 1);
}
