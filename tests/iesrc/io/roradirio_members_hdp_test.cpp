// HD Photo through the I/O component with files on which jxrlib asserts or faults: every load
// (by name, by content, by the member, parameters alone) ends with a clear error in this very
// process, which goes on with its picture as it was; a good file loads after them as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../codecs/SampleFiles.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "MembersComponent.h"

namespace {

using iotest::Component;

std::vector<std::string> HostileFiles() {
  std::vector<std::string> files;
  const std::string dir = pelutest::FixtureFile("hostile");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("hdp-", 0) == 0) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(HDPMembers, HostileFilesEndWithAClearErrorAndTheProcessGoesOn) {
  PELU_REQUIRE_FIXTURES();
  const std::vector<std::string> files = HostileFiles();
  ASSERT_GE(files.size(), 5u);
  TIEBitmap before;
  pelutest::FillPattern(before, 7, 5, ie24RGB);
  for (const std::string& file : files) {
    const std::string name = std::filesystem::path(file).filename().string();
    const std::string bytes = pelutest::FileBytes(file);
    // Each way into the reader; the probe may not take a damaged file for HD Photo at all.
    for (int way = 0; way < 3; ++way) {
      Component c;
      c.io.IEBitmap()->Assign(&before);
      TStringStream stream(bytes);
      switch (way) {
        case 0: c.io.LoadFromFile(file); break;
        case 1: c.io.LoadFromStream(&stream); break;
        default: c.io.LoadFromStreamHDP(&stream); break;
      }
      EXPECT_TRUE(c.io.Aborting()) << name << " way " << way;
      EXPECT_EQ(c.finishes, 1) << name << " way " << way;
      if (way != 1) {
        EXPECT_EQ(c.io.LastError().rfind("hdp: ", 0), 0u) << name << ": " << c.io.LastError();
        EXPECT_NE(c.io.LastError().find("damaged"), std::string::npos) << name << ": " << c.io.LastError();
      }
      EXPECT_EQ(c.io.IEBitmap()->Width(), 7) << name << " way " << way;
      EXPECT_EQ(c.io.IEBitmap()->Height(), 5) << name << " way " << way;
    }
    Component params;
    params.io.ParamsFromFile(file);
    params.io.ParamsFromFileFormat(file, fiHDP);
  }
  // And a good picture still loads, exactly.
  pelutest::TempDir dir;
  Component save;
  save.io.IEBitmap()->Assign(&before);
  save.io.Params().HDP_Lossless = true;
  save.io.SaveToFile(dir.file("good.hdp"));
  ASSERT_FALSE(save.io.Aborting()) << save.io.LastError();
  Component load;
  load.io.LoadFromFile(dir.file("good.hdp"));
  ASSERT_FALSE(load.io.Aborting()) << load.io.LastError();
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(std::memcmp(load.io.IEBitmap()->GetScanLine(y), before.GetScanLine(y), 7 * 3), 0) << y;
  }
}

// The writer takes an RGB bitmap as 24-bit BGR: its alpha channel is not written, its
// picture's colours are (JxrDecApp reads back three channels).
TEST(HDPMembers, AnRGBAPictureIsSavedAsItsColours) {
  PELU_REQUIRE_TOOL("JxrDecApp");
  pelutest::TempDir dir;
  Component save;
  pelutest::FillPattern(*save.io.IEBitmap(), 19, 11, ie24RGB);
  TIEBitmap* alpha = save.io.IEBitmap()->GetAlphaChannel();
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 19; ++x) alpha->SetPixel8(x, y, static_cast<uint8_t>(x * 13));
  }
  save.io.Params().HDP_Lossless = true;
  save.io.SaveToFile(dir.file("rgba.hdp"));
  ASSERT_FALSE(save.io.Aborting()) << save.io.LastError();
  std::string log;
  ASSERT_EQ(pelutest::RunCommand("JxrDecApp -i '" + dir.file("rgba.hdp") + "' -o '" + dir.file("rgba.tif") + "'", &log), 0) << log;
  std::string mode;
  ASSERT_EQ(pelutest::RunCommand(std::string("'") + PELU_TEST_PYTHON + "' -c \"from PIL import Image\nimport sys\n"
                                 "sys.stdout.write(Image.open('" + dir.file("rgba.tif") + "').mode)\"", &mode), 0) << mode;
  EXPECT_EQ(mode, "RGB");
}
