// Files written whole or not at all: the old file stays until the new one is complete, links and
// permissions survive the replacement, and refusals name the file and the reason.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// A save through a link keeps the link, also one whose file does not exist yet; a file with a
// second name is written in place, so both names see the new text.
TEST(SafeFiles, KeepsDanglingLinksAndHardLinks) {
  pelutest::TempDir dir;
  std::filesystem::create_directory(dir.file("real"));
  std::filesystem::create_symlink("real/made.txt", dir.file("dangling.txt"));
  WriteFileSafely(dir.file("dangling.txt"), "made through the link");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling.txt")));
  EXPECT_EQ(ReadBytes(dir.file("real/made.txt")), "made through the link");
  // A chain of two links, the second relative to its own folder.
  std::filesystem::create_symlink("made.txt", dir.file("real/second.txt"));
  std::filesystem::create_symlink(dir.file("real/second.txt"), dir.file("first.txt"));
  WriteFileSafely(dir.file("first.txt"), "through two links");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("first.txt")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("real/second.txt")));
  EXPECT_EQ(ReadBytes(dir.file("real/made.txt")), "through two links");

  WriteFileSafely(dir.file("a.txt"), "a longer old text");
  ASSERT_EQ(::chmod(dir.file("a.txt").c_str(), 0604), 0);
  std::filesystem::create_hard_link(dir.file("a.txt"), dir.file("b.txt"));
  WriteFileSafely(dir.file("a.txt"), "new");
  EXPECT_EQ(ReadBytes(dir.file("a.txt")), "new");
  EXPECT_EQ(ReadBytes(dir.file("b.txt")), "new");
  EXPECT_EQ(std::filesystem::hard_link_count(dir.file("b.txt")), 2u);
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("b.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  {
    TSafeFileWriter abandoned(dir.file("b.txt"));
    abandoned.Write("never");
  }
  EXPECT_EQ(ReadBytes(dir.file("a.txt")), "new");
  // real/ with its two files, the two links, a.txt and b.txt: no temporary file.
  EXPECT_EQ(Entries(dir.path()), 5);
  EXPECT_EQ(Entries(dir.path() / "real"), 2);
}

// Run as root, a save keeps the owner and the group of a file that another user owns.
TEST(SafeFiles, KeepsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  pelutest::TempDir dir;
  const std::string path = dir.file("owned.txt");
  WriteFileSafely(path, "old");
  ASSERT_EQ(::chown(path.c_str(), 4242, 4343), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  WriteFileSafely(path, "new");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4242u);
  EXPECT_EQ(info.st_gid, 4343u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(path), "new");
}

// A save past the file-size limit fails with EFBIG and a message, even in a process that did
// not ignore SIGXFSZ itself; the old file stays and no temporary file is left.
TEST(SafeFiles, AFileSizeLimitFailsTheSaveAndEndsNothing) {
  pelutest::TempDir dir;
  const std::string path = dir.file("big.txt");
  WriteFileSafely(path, "old");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ends[0]);
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string message = "no error";
    try {
      WriteFileSafely(path, std::string(8192, 'x'));
    } catch (const EStreamError& e) {
      message = e.Message();
    }
    (void)!::write(ends[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_NE(message.find("\"" + path + "\". File too large"), std::string::npos) << message;
  EXPECT_EQ(ReadBytes(path), "old");
  EXPECT_EQ(Entries(dir.path()), 1);
}

// What a killed save left beside its target goes at the next save of that target, unless its
// process still runs; temporary files of other targets stay.
TEST(SafeFiles, TheNextSaveRemovesTemporariesOfEndedSaves) {
  pelutest::TempDir dir;
  const std::string path = dir.file("t.txt");
  WriteFileSafely(path, "old");
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  auto make = [&](const std::string& name, bool old) {
    std::ofstream(dir.file(name)) << "partial";
    if (old) {
      const timeval times[2] = {{946684800, 0}, {946684800, 0}};
      ASSERT_EQ(::utimes(dir.file(name).c_str(), times), 0);
    }
  };
  const std::string live = std::to_string(::getppid());
  const std::string ended = std::to_string(gone);
  struct Case {
    std::string name;
    bool old;
    bool stays;
  } cases[] = {
      {".t.txt." + ended + ".aB3dEf", false, false},  // its process has ended
      {".t.txt." + live + ".Q1w2E3", false, true},    // a live process may still be writing it
      {".t.txt." + live + ".R4t5Y6", true, false},    // written before that process started
      {".t.txt.Zx9Cv8", true, false},                 // an earlier version's, older than us
      {".t.txt-0A1B2C3D.tmp", true, false},           // an earlier picture save's
      {".t.txt.Mn7Bv6", false, true},                 // as new as this process: perhaps not ours
      {".u.txt." + ended + ".aB3dEf", false, true},   // another target's
      {".t.txt.notes", true, true},                   // no temporary file name
  };
  for (const Case& c : cases) make(c.name, c.old);
  WriteFileSafely(path, "new");
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(dir.file(c.name)), c.stays) << c.name;
  EXPECT_EQ(ReadBytes(path), "new");
}

}  // namespace
