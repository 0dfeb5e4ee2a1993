// Every file from outside (real pictures of other projects and the hostile inputs found by
// fuzzing) through the I/O component in this very process, as a command-line program without a
// GUI application opens them: by name, with the reader the extension picks, and from a stream,
// with the reader the content picks. Each gives a picture or a clear error; none ends the
// process, and a failed load leaves a usable component behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../codecs/SampleFiles.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "platform/rtl/Streams.h"

namespace {

std::vector<std::string> OutsideFiles() {
  std::vector<std::string> files;
  for (const char* folder : {"real-files", "hostile"}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pelutest::FixtureFile(folder), ec)) {
      if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A picture with a size, or an error that says something; never both, never neither. Data that
// no reader takes (`known` false: an extension or content no reader has, a metafile given as a
// stream) is refused quietly, as the component refuses any such call.
void ExpectOutcome(TRoradIrIO& io, bool known, const std::string& what) {
  if (io.Aborting()) {
    if (known) EXPECT_FALSE(io.LastError().empty()) << what << ": refused without a reason";
  } else {
    EXPECT_GT(io.IEBitmap()->Width(), 0) << what << ": success without a picture";
    EXPECT_GT(io.IEBitmap()->Height(), 0) << what << ": success without a picture";
  }
}

TEST(OutsideFiles, EachLoadsOrIsRefusedClearlyByNameAndByContent) {
  PELU_REQUIRE_FIXTURES();
  const std::vector<std::string> files = OutsideFiles();
  ASSERT_GE(files.size(), 40u);
  TRoradIrIO io(nullptr);
  for (const std::string& file : files) {
    const std::string name = std::filesystem::relative(file, pelutest::FixtureFile("")).string();
    SCOPED_TRACE(name);
    io.LoadFromFile(file);
    ExpectOutcome(io, FindFormatInfoByExtension(std::filesystem::path(file).extension().string()) != nullptr,
                  name + " by name");
    TStringStream stream(pelutest::FileBytes(file));
    const TIEFormatId found = FindStreamFormat(&stream);
    const bool claimed = found != fiUnknown && HasRasterStreamReader(found);
    io.LoadFromStream(&stream);
    ExpectOutcome(io, claimed, name + " by content");
  }
  // The same component still reads a picture of its own after all of them.
  TIEBitmap small;
  pelutest::FillPattern(small, 9, 4, ie24RGB);
  pelutest::TempDir dir;
  io.IEBitmap()->Assign(&small);
  io.SaveToFile(dir.file("after.png"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  io.LoadFromFile(dir.file("after.png"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(io.IEBitmap()->Width(), 9);
  EXPECT_EQ(io.IEBitmap()->Height(), 4);
}

}  // namespace
