// The DICOM members of the I/O component: loads by name, by content and by id with one finish,
// the file's resolution left alone, parameters without pixels, and a failed load that leaves
// the target as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "../codecs/CodecCorpus.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "MembersComponent.h"

namespace {

using iotest::Component;

TEST(DicomMembers, LoadsByNameContentAndIdWithoutResolutionSteps) {
  const std::string file = pelutest::CorpusFile("dcm_ct.dcm");
  pelutest::CorpusEntries("dicom", "dicom.txt");
  Component byName;
  // DpiX is set to 1 before the load, so any step that replaced a low resolution would show in the
  // check at the end.
  byName.io.Params().SetDpiX(1);
  byName.io.LoadFromFile(file);
  ASSERT_FALSE(byName.io.Aborting()) << byName.io.LastError();
  EXPECT_EQ(byName.finishes, 1);
  EXPECT_EQ(byName.io.Params().FileType, fiDICOM);
  EXPECT_EQ(byName.io.Params().FileName, file);
  EXPECT_EQ(byName.io.IEBitmap()->Width(), 37);
  // The CT image is 37 samples wide at 16 bits, so each row is 37 * 2 bytes, as in the memcmp
  // below.
  EXPECT_EQ(byName.io.IEBitmap()->PixelFormat(), ie16g);
  EXPECT_GT(byName.io.Params().DICOM_Tags.Count(), 10);
  // No FixDefaultDPI: a resolution below 2 stays.
  EXPECT_EQ(byName.io.Params().DpiX(), 1);

  const auto bytes = pelutest::ReadBytes(file);
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The format probe and the load that follows it read the same stream, and the load must still
  // succeed.
  EXPECT_EQ(FindStreamFormat(&stream), fiDICOM);
  Component byContent;
  byContent.io.LoadFromStream(&stream);
  ASSERT_FALSE(byContent.io.Aborting());
  EXPECT_EQ(byContent.finishes, 1);
  EXPECT_EQ(byContent.io.Params().FileType, fiDICOM);
  TIEBitmap* a = byContent.io.IEBitmap();
  TIEBitmap* b = byName.io.IEBitmap();
  ASSERT_EQ(a->Height(), b->Height());
  for (int y = 0; y < a->Height(); ++y) EXPECT_EQ(std::memcmp(a->GetScanLine(y), b->GetScanLine(y), 37 * 2), 0) << y;

  Component byId;
  // Naming fiDICOM skips detection.
  byId.io.LoadFromFileFormat(pelutest::CorpusFile("dcm_rgb0.dcm"), fiDICOM);
  ASSERT_FALSE(byId.io.Aborting());
  EXPECT_EQ(byId.io.IEBitmap()->PixelFormat(), ie24RGB);

  Component params;
  params.io.ParamsFromFile(file);
  EXPECT_EQ(params.io.Params().FileType, fiDICOM);
  // The header gives 12 bits per sample while the pixels load as ie16g, so the samples are held in
  // 16-bit storage.
  EXPECT_EQ(params.io.Params().BitsPerSample, 12);
  EXPECT_EQ(params.io.Params().Height, 23);
  // A width of 0 shows that reading parameters decodes no pixels.
  EXPECT_EQ(params.io.IEBitmap()->Width(), 0);
}

TEST(DicomMembers, AFailedLoadLeavesTheTarget) {
  pelutest::CorpusEntries("dicom", "dicom.txt");
  Component c;
  // This 5 x 4 target must keep its size through the failed load.
  c.io.IEBitmap()->Allocate(5, 4, ie24RGB);
  c.io.LoadFromFile(pelutest::CorpusFile("dcm_jpegls.dcm"));
  EXPECT_TRUE(c.io.Aborting());
  EXPECT_EQ(c.finishes, 1);
  EXPECT_EQ(c.io.IEBitmap()->Width(), 5);
  // Tags read before the pixel data was refused stay in Params.
  EXPECT_GT(c.io.Params().DICOM_Tags.Count(), 5);
}

// Real files of the kinds the reader once refused, and a refusal that names what is not decoded.
TEST(DicomMembers, RealFilesLoadAndARefusalNamesTheCompression) {
  PELU_REQUIRE_FIXTURES();
  const struct {
    const char* File;
    TIEPixelFormat Format;
  } files[] = {{"SC_rgb_16bit.dcm", ieRGB48}, {"SC_ybr_full_422_uncompressed.dcm", ie24RGB}, {"MR_small.dcm", ie16g}};
  for (const auto& f : files) {
    Component c;
    c.io.LoadFromFile(pelutest::FixtureFile(std::string("real-files/dcm/") + f.File));
    ASSERT_FALSE(c.io.Aborting()) << f.File << ": " << c.io.LastError();
    EXPECT_EQ(c.finishes, 1);
    EXPECT_EQ(c.io.IEBitmap()->PixelFormat(), f.Format) << f.File;
  }
  pelutest::CorpusEntries("dicom", "dicom.txt");
  Component c;
  c.io.LoadFromFile(pelutest::CorpusFile("dcm_jpegls.dcm"));
  EXPECT_TRUE(c.io.Aborting());
  EXPECT_NE(c.io.LastError().find("JPEG-LS lossless pixel data (transfer syntax 1.2.840.10008.1.2.4.80) are not decoded"),
            std::string::npos)
      << c.io.LastError();
}

}  // namespace
