/*
 * Checks the file-name helpers on plain strings and on a temporary folder: splitting a name into
 * extension, file name, path and folder, changing the extension and the trailing slash, expanding
 * a relative name against the working directory, testing for and deleting files, and case folding
 * that touches only ASCII letters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "platform/rtl/FileNames.h"

// The extension starts at the last dot after the last slash, so a dotted folder gives none, "b."
// gives "." and ".bashrc" is all extension; the path keeps its trailing slash and the folder drops
// it, except for "/" and "a//".
TEST(FileNames, PartsOfAName) {
  struct Case { const char* name; const char* ext; const char* file; const char* path; const char* dir; };
  const Case cases[] = {
      {"/home/u/pic.tga", ".tga", "pic.tga", "/home/u/", "/home/u"},
      {"pic.tar.gz", ".gz", "pic.tar.gz", "", ""},
      {"/home/u.v/readme", "", "readme", "/home/u.v/", "/home/u.v"},
      {"/x", "", "x", "/", "/"},
      {"dir/", "", "", "dir/", "dir"},
      {"a//b.", ".", "b.", "a//", "a//"},
      {".bashrc", ".bashrc", ".bashrc", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
  }
}

TEST(FileNames, ChangeExtensionAndDelimiters) {
  EXPECT_EQ(ChangeFileExt("/a/b.tga", ".png"), "/a/b.png");
  // The dot in "a.d" belongs to the folder, so the new extension is appended rather than replacing
  // anything.
  EXPECT_EQ(ChangeFileExt("/a.d/b", ".png"), "/a.d/b.png");
  EXPECT_EQ(ChangeFileExt("x.tar.gz", ""), "x.tar");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp"), "/tmp");
}

// Dots are resolved in the name alone, as the paths need not exist: ".." at the root stays at the
// root, doubled slashes collapse, a trailing slash stays, and relative names are joined to the
// working directory.
TEST(FileNames, ExpandResolvesDotsByName) {
  // getcwd with a null buffer allocates the text, which is why it is freed right after copying.
  char* cwd = getcwd(nullptr, 0);
  ASSERT_NE(cwd, nullptr);
  const std::string here = cwd;
  std::free(cwd);
  struct Case { std::string name, full; };
  const Case cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"/../..", "/"},
      {"/a//b/", "/a/b/"},
      {"file.txt", here + "/file.txt"},
      {"./sub/../file.txt", here + "/file.txt"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFileName(c.name), c.full) << c.name;
}

TEST(FileNames, ExistenceAndDeletion) {
  pelutest::TempDir dir;
  const std::string file = dir.file("f.txt");
  EXPECT_FALSE(FileExists(file));
  std::ofstream(file) << "x";
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_TRUE(DirectoryExists(dir.path().string()));
  EXPECT_FALSE(FileExists(dir.path().string()));  // a folder is no file
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
  // A second delete fails once the file is gone.
  EXPECT_FALSE(DeleteFile(file));
}

TEST(FileNames, CaseOfEightBitTexts) {
  EXPECT_EQ(UpperCase("abc-XYZ_09 \xe9\xc3\xa9"), "ABC-XYZ_09 \xe9\xc3\xa9");  // only ASCII letters change
  EXPECT_EQ(LowerCase("ABC-xyz \xc9"), "abc-xyz \xc9");
  EXPECT_TRUE(SameText("GLStage", "glstage"));
  EXPECT_FALSE(SameText("\xe9", "\xc9"));
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "abd"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  EXPECT_GT(CompareText("a_", "AB"), 0);  // folded to upper case: "_" (0x5F) comes after "B"
}
