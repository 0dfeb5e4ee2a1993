// Saving pictures: the renaming rule of saves that would overwrite a file, and the failure that
// says why.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluPlane.h"
#include "platform/rtl/FileNames.h"

namespace {

using pelutest::TempDir;

// The temporary stream is closed and flushed at the end of the statement, so the file is on disk
// before the next line looks for it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class SavePictureTest : public ::testing::Test {
 protected:
  // Settings is global, so each test starts from the defaults. Every rename warning is captured
  // into warnings_ instead of being shown.
  void SetUp() override {
    Settings = TPeluSettings();
    ShowRenameWarning = [this](const std::string& text) { warnings_.push_back(text); };
  }
  // The callback is detached because it captures this; otherwise a later warning would reach a
  // destroyed fixture. Settings is reset so the overwrite flag does not leak into other tests.
  void TearDown() override {
    ShowRenameWarning = nullptr;
    Settings = TPeluSettings();
  }

  std::vector<std::string> warnings_;
};

TEST_F(SavePictureTest, AutoRenameFileNameCountsPastTheFilesThatExist) {
  struct Case {
    const char* base;
    const char* ext;
    std::vector<const char*> existing;
    bool overwrite;
    const char* result;
  };
  // A trailing numeric suffix is continued: map_007 gives map_008, and map_999 gives map_1000,
  // growing past three digits. A _000 suffix, and suffixes that are not all digits such as _b or
  // _1x, get a fresh _001 appended. With overwrite on, the name is kept even though map.png
  // exists.
  const Case cases[] = {
      {"map", ".png", {}, false, "map.png"},
      {"map", ".png", {"map.png"}, false, "map_001.png"},
      {"map", ".png", {"map.png", "map_001.png"}, false, "map_002.png"},
      {"map_007", ".tga", {"map_007.tga"}, false, "map_008.tga"},
      {"x_000", ".tga", {"x_000.tga"}, false, "x_000_001.tga"},
      {"map_999", ".png", {"map_999.png"}, false, "map_1000.png"},
      {"a_b", ".tga", {"a_b.tga"}, false, "a_b_001.tga"},
      {"ab_1x", ".tga", {"ab_1x.tga"}, false, "ab_1x_001.tga"},
      {"map", ".png", {"map.png", "map_001.png"}, true, "map.png"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.result);
    // Each case gets a fresh directory, so files made by an earlier case cannot push the counter
    // further.
    TempDir sub;
    for (const char* e : k.existing) WriteText(sub.file(e), "x");
    Settings.FileOverWrite = k.overwrite;
    warnings_.clear();
    EXPECT_EQ(AutoRenameFileName(sub.file(k.base), k.ext), sub.file(k.result));
    // A warning is expected exactly when a rename happened, and it quotes the full new path.
    if (k.existing.empty() || k.overwrite) {
      EXPECT_TRUE(warnings_.empty());
    } else {
      ASSERT_EQ(warnings_.size(), 1u);
      EXPECT_EQ(warnings_[0], "FileName is Renamed to \"" + sub.file(k.result) + "\".");
    }
  }
}

TEST_F(SavePictureTest, ASaveThatCannotBeWrittenSaysWhyAndRenamedSavesWriteTheNewName) {
  TempDir dir;
  auto m = NewSculptModel();
  SetModelSize(*m);
  // Fills the model with a plane layout so that there is something to save.
  uSculptedPeluPlane::PrimGenerate(*m, nullptr, true);
  std::string reason;
  // The folder does not exist, so the save fails with -1 and the reason has to name the file.
  EXPECT_EQ(SaveSculptMap(*m, dir.file("no/such/folder/map.tga"), &reason), -1);
  EXPECT_NE(reason.find("map.tga"), std::string::npos) << reason;

  Settings.FileOverWrite = false;
  ASSERT_EQ(SaveSculptMap(*m, dir.file("a.tga")), 0);
  // a.tga already exists from the save above. The .bmp request is written as Targa, so it lands on
  // a_001.tga, and a.bmp is never created.
  ASSERT_EQ(SaveSculptMap(*m, dir.file("a.bmp")), 0);
  EXPECT_TRUE(FileExists(dir.file("a_001.tga")));
  EXPECT_FALSE(FileExists(dir.file("a.bmp")));
  // Only the second save renamed, so exactly one warning is expected.
  ASSERT_EQ(warnings_.size(), 1u);
  auto back = NewSculptModel();
  EXPECT_EQ(LoadSculptMap(*back, dir.file("a_001.tga"), -1), 0);
}

}  // namespace
