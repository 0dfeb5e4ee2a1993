// Files written whole or not at all: the old file stays until the new one is complete, links and
// permissions survive the replacement, and refusals name the file and the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TestSupport.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SafeFiles.h"

namespace {

std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Entries(const std::filesystem::path& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(SafeFiles, ReplacesOnlyOnCommitAndKeepsModeAndLinks) {
  pelutest::TempDir dir;
  const std::string path = dir.file("a.txt");
  WriteFileSafely(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  {
    TSafeFileWriter writer(path);
    writer.Write("new text");
    EXPECT_EQ(ReadBytes(path), "old") << "nothing replaced before the commit";
    writer.Commit();
  }
  EXPECT_EQ(ReadBytes(path), "new text");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  {
    TSafeFileWriter abandoned(path);
    abandoned.Write("never");
  }
  EXPECT_EQ(ReadBytes(path), "new text");
  EXPECT_EQ(Entries(dir.path()), 1) << "no temporary file is left";

  std::filesystem::create_symlink(path, dir.file("link.txt"));
  WriteFileSafely(dir.file("link.txt"), "through the link");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
  EXPECT_EQ(ReadBytes(path), "through the link");
}

TEST(SafeFiles, RefusedTargetsAreNamed) {
  pelutest::TempDir dir;
  std::filesystem::create_directory(dir.file("folder.txt"));
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.file("folder.txt"), "Is a directory"},
      {dir.file("missing/t.txt"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      WriteFileSafely(c.path, "x");
      ADD_FAILURE() << c.path;
    } catch (const EStreamError& e) {
      EXPECT_NE(e.Message().find("\"" + c.path + "\""), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
