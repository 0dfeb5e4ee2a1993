#pragma once
// Small helpers shared by the test suites: temporary folders and external tools.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pelutest {

// A fresh folder under $TMPDIR (or /tmp), removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Full path of an executable found on PATH, or empty.
std::string FindTool(const std::string& name);

// Runs a shell command; returns its exit status and puts what it printed (stdout and stderr) in *output.
int RunCommand(const std::string& command, std::string* output = nullptr);

// Folders and tools of this checkout and build. Only the support library is compiled with their
// absolute paths, so that the suites' objects are the same in every checkout (the compiler cache
// shares them between clones).
const char* TestDataDir();
const char* BuiltInFixturesDir();
const char* CorpusDir();
const char* CorpusScript();
const char* PythonPath();

// Path of a file in tests/data.
std::string DataFile(const std::string& name);

// Path of a file among the outside fixtures (real and hostile files kept beside the project, in
// ../shared/fixtures), or empty when that folder is not there.
std::string FixtureFile(const std::string& name);

// Peak resident memory of this process since the last reset, in bytes; -1 where the kernel does
// not offer it. The reset is refused by some kernels (false then).
int64_t PeakRss();
bool ResetPeakRss();

// The processes whose parent is this one, ended ones not yet reaped (zombies) included, each as
// "<pid> <state>" from /proc.
std::vector<std::string> ChildProcesses();

}  // namespace pelutest

// Skips the current test when the outside fixtures are not beside the project (CI has them).
#define PELU_REQUIRE_FIXTURES()                                                              \
  do {                                                                                       \
    if (::pelutest::FixtureFile("").empty()) GTEST_SKIP() << "outside fixtures not found: ../shared/fixtures"; \
  } while (0)

// Skips the current test when an external tool is missing (./test installs them, so CI never skips).
#define PELU_REQUIRE_TOOL(name)                                                   \
  do {                                                                            \
    if (::pelutest::FindTool(name).empty()) GTEST_SKIP() << "tool not installed: " << (name); \
  } while (0)

#define PELU_TEST_DATA_DIR (::pelutest::TestDataDir())
#define PELU_TEST_CORPUS_DIR (::pelutest::CorpusDir())
#define PELU_TEST_CORPUS_SCRIPT (::pelutest::CorpusScript())
#define PELU_TEST_PYTHON (::pelutest::PythonPath())
