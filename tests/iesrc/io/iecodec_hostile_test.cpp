// Small files with huge claims, as an attacker would make them: each is refused with the message
// that gives the numbers, or loads without the library's peak memory growing past 512 MB. Made
// here from pictures our own writers produce, patched in their headers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "TestSupport.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/jpegfilt.h"
#include "iesrc/io/roradirio.h"

namespace {

using pelutest::PeakRss;
using pelutest::ResetPeakRss;

std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// An RLE8 BMP of the given claim whose data ends the bitmap at once.
std::string RunLengthBmp(uint32_t w, uint32_t h) {
  const std::string info = Le32(40) + Le32(w) + Le32(h) + std::string("\1\0\x08\0", 4) + Le32(1) + Le32(2) +
                           Le32(2835) + Le32(2835) + Le32(2) + Le32(0);
  const std::string palette = std::string(4, '\0') + std::string("\xff\xff\xff\0", 4);
  const std::string data("\0\1", 2);
  const uint32_t offset = 14 + 40 + 8;
  return "BM" + Le32(offset + 2) + Le32(0) + Le32(offset) + info + palette + data;
}

// A small JPEG from our writer whose frame header then claims w x h.
std::string ClaimingJpeg(uint16_t w, uint16_t h, bool progressive) {
  TIEBitmap picture(16, 16, ie24RGB);
  picture.Fill(0x336699);
  TIOParamsVals params(nullptr);
  params.JPEG_Progressive = progressive;
  TStringStream stream;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WriteJPEGStream(&stream, &picture, params, progress);
  std::string bytes = stream.DataString();
  const size_t sof = bytes.find(progressive ? "\xff\xc2" : "\xff\xc0");
  if (sof == std::string::npos) return {};
  bytes[sof + 5] = char(h >> 8), bytes[sof + 6] = char(h);
  bytes[sof + 7] = char(w >> 8), bytes[sof + 8] = char(w);
  return bytes;
}

// A 1 x 1 grey PNG whose next chunk claims 2 GB of text.
std::string GreedyTextPng(const char* type) {
  const std::string ihdr = "IHDR" + Be32(1) + Be32(1) + std::string("\x08\0\0\0\0", 5);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), 17));
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + ihdr + Be32(crc);
  return png + Be32(0x7FFFFFFF) + type + "Comment" + std::string(1, '\0') + std::string(30, 'x');
}

// The AVI fixture with every frame size in its headers (avih, strh's frame, strf) claiming w x h.
std::string ClaimingAvi(uint32_t w, uint32_t h) {
  std::ifstream in(pelutest::DataFile("iesrc/avi/zmbv25.avi"), std::ios::binary);
  std::string avi((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t avih = avi.find("avih"), strf = avi.find("strf");
  if (avih == std::string::npos || strf == std::string::npos) return {};
  avi.replace(avih + 8 + 32, 8, Le32(w) + Le32(h));
  avi.replace(strf + 8 + 4, 8, Le32(w) + Le32(h));
  return avi;
}

TEST(HostileFiles, HugeClaimsAreRefusedOrLoadWithinBoundedMemory) {
  ASSERT_EQ(IEMaxPixelCount, int64_t{1} << 27);
  struct Case {
    const char* name;
    std::string bytes;
    const char* refusal;  // a part of the message; null when the file may load
  };
  const Case cases[] = {
      // Run-length data may describe a large empty picture: the pixel limit is the bound.
      {"rle8-tall.bmp", RunLengthBmp(7, 16777213), nullptr},
      {"rle8-huge.bmp", RunLengthBmp(32768, 32767), "bmp header claims 32768 x 32767 pixels from 2 bytes"},
      {"baseline.jpg", ClaimingJpeg(32768, 32767, false), "jpeg header claims 32768 x 32767 pixels from "},
      {"progressive.jpg", ClaimingJpeg(32768, 32767, true), "jpeg header claims 32768 x 32767 pixels from "},
      {"wide.jpg", ClaimingJpeg(65000, 2000, false), "jpeg header claims 65000 x 2000 pixels from "},
      {"text.png", GreedyTextPng("tEXt"), "png"},
      {"ztext.png", GreedyTextPng("zTXt"), "png"},
      {"huge.avi", ClaimingAvi(30000, 30000), "avi header claims 30000 x 30000 pixels"},
  };
  pelutest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    const std::string file = dir.file(c.name);
    std::ofstream(file, std::ios::binary) << c.bytes;
    const bool measured = ResetPeakRss();
    const int64_t before = PeakRss();
    {
      TRoradIrIO io(nullptr);
      TIEBitmap target;
      io.AttachedIEBitmap(&target);
      io.LoadFromFile(file);
      if (c.refusal) {
        EXPECT_TRUE(io.Aborting());
        EXPECT_NE(io.LastError().find(c.refusal), std::string::npos) << io.LastError();
      } else if (!io.Aborting()) {
        EXPECT_EQ(target.Width(), io.Params().Width);
      }
    }
    if (measured && before > 0) EXPECT_LT(PeakRss() - before, int64_t{512} << 20);
  }
}

TEST(HostileFiles, ThePixelLimitCanBeRaisedAndSwitchedOff) {
  bool aborting = false;
  std::string error;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  progress.ErrorText = &error;
  const int64_t saved = IEMaxPixelCount;
  EXPECT_FALSE(IECheckImageSize("bmp", 16384, 16384, 0, 0, progress));
  EXPECT_EQ(error, "bmp header claims 16384 x 16384 pixels from 0 bytes");
  IEMaxPixelCount = int64_t{1} << 28;
  aborting = false;
  EXPECT_TRUE(IECheckImageSize("bmp", 16384, 16384, 0, 0, progress));
  IEMaxPixelCount = 0;
  EXPECT_TRUE(IECheckImageSize("bmp", 1 << 20, 1 << 20, 0, 0, progress));
  // Switched off, the data still has to hold what the header claims.
  EXPECT_FALSE(IECheckImageSize("bmp", 1 << 20, 1 << 20, 100, 99, progress));
  IEMaxPixelCount = saved;
  EXPECT_FALSE(aborting && error.empty());
}

}  // namespace
