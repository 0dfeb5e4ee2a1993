// The DICOM reader on claims its bytes cannot hold and on variants it does not decode (each
// failure names its numbers or the variant), on frame counts of uncompressed data and on
// deflated data sets.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "DicomTestFiles.h"

namespace {

using namespace dicomtest;

// A one-component JPEG whose frame (SOFn `marker`) claims width x height: a quantization table,
// one-code Huffman tables (every difference 0, every block ended at once) and `bytes` of data.
std::string TinyJPEG(uint8_t marker, int precision, uint16_t width, uint16_t height, size_t bytes) {
  std::string j = "\xFF\xD8";
  const auto segment = [&j](uint8_t m, const std::string& body) {
    j += '\xFF';
    j += static_cast<char>(m);
    j += static_cast<char>((body.size() + 2) >> 8);
    j += static_cast<char>((body.size() + 2) & 0xFF);
    j += body;
  };
  segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
  std::string counts(16, '\0');
  counts[0] = 1;
  segment(0xC4, std::string(1, '\0') + counts + '\0' + '\x10' + counts + '\0');
  std::string frame{static_cast<char>(precision), static_cast<char>(height >> 8), static_cast<char>(height & 0xFF),
                    static_cast<char>(width >> 8), static_cast<char>(width & 0xFF), 1, 1, 0x11, 0};
  segment(marker, frame);
  segment(0xDA, marker == 0xC3 ? std::string("\x01\x01\x00\x01\x00\x00", 6) : std::string("\x01\x01\x00\x00\x3F\x00", 6));
  return j + std::string(bytes, '\0') + "\xFF\xD9";
}

// Claims the bytes cannot hold and variants the reader does not decode fail with a message that
// names them.
TEST(DicomReader, ClaimsAndVariantsFailWithTheirNumbersAndNames) {
  const std::string prefix = "1.2.840.10008.1.2";
  const std::string rle = U32(1) + U32(64) + std::string(56, '\0') + std::string("\x81\x00", 2);
  struct Case {
    std::string Bytes, Message;
  };
  const Case cases[] = {
      {Header(4096, 4096, 8, 1, prefix + ".5") + Encapsulated(rle), "dicom rle header claims 4096 x 4096 pixels from 66 bytes"},
      {Header(4096, 4096, 16, 1, prefix + ".4.70") + Encapsulated(TinyJPEG(0xC3, 16, 4096, 4096, 10)),
       "dicom lossless jpeg data are damaged"},
      {Header(4096, 4096, 16, 1, prefix + ".4.51") + Encapsulated(TinyJPEG(0xC1, 12, 4096, 4096, 10)),
       "dicom jpeg frame of 4096 x 4096 from"},
      {Header(4, 4, 16, 1, prefix + ".4.51") + Encapsulated(TinyJPEG(0xCA, 12, 4, 4, 10)),
       "dicom progressive jpeg is not decoded"},
      {Header(4, 4, 8, 1, prefix + ".4.80") + Encapsulated("x"),
       "dicom JPEG-LS lossless pixel data (transfer syntax 1.2.840.10008.1.2.4.80) are not decoded"},
      {Header(4, 4, 8, 1, prefix + ".4.91") + Encapsulated("x"),
       "dicom JPEG 2000 pixel data (transfer syntax 1.2.840.10008.1.2.4.91) are not decoded"},
      {Header(4, 4, 32, 3, prefix + ".4.90", "YBR_RCT") + Encapsulated("x"),
       "dicom JPEG 2000 lossless pixel data (transfer syntax 1.2.840.10008.1.2.4.90) are not decoded"},
      {Header(2, 3, 8, 3, prefix + ".1", "YBR_FULL_422") + Element(0x7FE0, 0x10, "OB", std::string(12, 'x')),
       "dicom YBR_FULL_422 of an odd width 3"},
      {Header(4, 4, 8, 3, prefix + ".1", "YBR_PARTIAL_422 ") + Element(0x7FE0, 0x10, "OB", std::string(48, 'x')),
       "dicom photometric interpretation YBR_PARTIAL_422 is not read"},
      {Header(4, 4, 8) + Element(0x7FE0, 0x10, "OB", std::string(4, 'x'), 16), "dicom header claims 4 x 4 pixels from 4 bytes"},
      {Header(4, 4, 32) + Element(0x7FE0, 0x10, "OB", std::string(64, 'x')), "dicom samples of 32 bits stored in 32 are not read"},
      {Header(4, 4, 8, 2) + Element(0x7FE0, 0x10, "OB", std::string(32, 'x')), "dicom 2 samples per pixel are not read"},
  };
  for (const Case& c : cases) {
    auto r = Read(c.Bytes);
    EXPECT_TRUE(r->Aborting) << c.Message;
    EXPECT_EQ(r->Error.substr(0, c.Message.size()), c.Message);
    EXPECT_EQ(r->Bitmap.Width(), 0) << c.Message;
  }
}

// A frame count of uncompressed data is believed only as far as the data hold frames.
TEST(DicomReader, FramesOfUncompressedDataCountAsFarAsTheDataHoldThem) {
  const std::string frames = Element(0x28, 8, "IS", "10");
  for (int held : {1, 2, 10}) {
    auto r = Read(Header(2, 3, 8) + frames + Element(0x7FE0, 0x10, "OB", std::string(6 * held, 'x')), 0, true);
    ASSERT_FALSE(r->Aborting) << r->Error;
    EXPECT_EQ(r->Params.ImageCount(), held);
  }
}

// A deflated data set (raw deflate after the file meta group) with and without the group's
// length; one that would inflate past what pictures under the pixel limit need is refused.
std::string RawDeflate(const std::string& data) {
  std::string packed(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);
  return packed;
}

std::string DeflatedMeta(bool groupLength) {
  const std::string syntax = Element(2, 0x10, "UI", std::string("1.2.840.10008.1.2.1.99") + '\0');
  std::string f(128, '\0');
  f += "DICM";
  if (groupLength) f += Element(2, 0, "UL", U32(static_cast<uint32_t>(syntax.size())));
  return f + syntax;
}

TEST(DicomReader, DeflatedDataSets) {
  const std::string picture = Element(0x28, 2, "US", U16(1)) + Element(0x28, 4, "CS", "MONOCHROME2 ") +
                              Element(0x28, 0x10, "US", U16(2)) + Element(0x28, 0x11, "US", U16(3)) +
                              Element(0x28, 0x100, "US", U16(8)) + Element(0x28, 0x101, "US", U16(8)) +
                              Element(0x7FE0, 0x10, "OB", std::string("\x01\x02\x03\x04\x05\x06", 6));
  for (bool groupLength : {true, false}) {
    auto r = Read(DeflatedMeta(groupLength) + RawDeflate(picture));
    ASSERT_FALSE(r->Aborting) << r->Error;
    ASSERT_EQ(r->Bitmap.Width(), 3);
    EXPECT_EQ(static_cast<const uint8_t*>(r->Bitmap.GetScanLine(1))[2], 6);
    EXPECT_GT(r->Params.DICOM_Tags.Count(), 6);
  }
  const int64_t saved = IEMaxPixelCount;
  IEMaxPixelCount = 1024;
  auto bomb = Read(DeflatedMeta(true) + RawDeflate(Element(0x0009, 0x0010, "OB", std::string(18 << 20, '\0')) + picture));
  IEMaxPixelCount = saved;
  EXPECT_TRUE(bomb->Aborting);
  EXPECT_NE(bomb->Error.find("deflated data set grows past 16783360 bytes"), std::string::npos) << bomb->Error;
  auto damaged = Read(DeflatedMeta(true) + std::string(16, '\xFF'));
  EXPECT_TRUE(damaged->Aborting);
  EXPECT_EQ(damaged->Error, "dicom deflated data set is damaged");
}

}  // namespace
