// The settings store: exact typed round trips, garbage and wrong types read as defaults, names kept
// exactly, and atomic writes that never lose the previous file.
#include "platform/rtl/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/rtl/Exceptions.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Reads the whole file as raw bytes. A missing file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Writes the bytes exactly, embedded NULs included, because the size comes from the string rather
// than from a terminator.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Compares doubles by bit pattern, so -0.0 differs from 0.0 and a round trip must be bit exact.
// memcpy avoids type-punning through pointers.
uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

std::vector<std::string> FolderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorted so that the comparisons do not depend on the order in which the directory lists its
  // entries.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process and returns its exit status (or -1 when it died). The child never
// returns into the test framework.
int RunInChild(const std::function<int()>& body) {
  // Flushing first keeps buffered output from being written once by each process after fork.
  fflush(nullptr);
  pid_t pid = fork();
  // -2 (fork failed) and -3 (wait failed) cannot collide with an exit status, which is always 0 to
  // 255.
  if (pid < 0) return -2;
  if (pid == 0) {
    int code = 100;
    try {
      code = body();
    } catch (...) {
      // Any exception becomes exit status 101, so it never unwinds into the child's copy of the
      // test framework.
      code = 101;
    }
    // _exit skips atexit handlers and static destructors, which belong to the parent's copy of the
    // process.
    _exit(code);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -3;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SettingsStore, DoublesRoundTripBitExact) {
  pelutest::TempDir dir;
  const std::string path = dir.file("PELU.ini");
  const double values[] = {0.1,
                           1.0 / 3.0,
                           2.0,
                           1.02,
                           -0.0,
                           0.30000000000000004,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::min(),
                           1e21,
                           123456789.125,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  {
    TSettingsStore s(path);
    for (size_t i = 0; i < std::size(values); ++i) {
      s.WriteFloat("Plate", "V" + std::to_string(i), values[i]);
    }
    // NaN is checked below only with isnan, not by its bits.
    s.WriteFloat("Plate", "NaN", std::numeric_limits<double>::quiet_NaN());
    // The writing store is closed at the end of this block, before r reads the file.
    ASSERT_TRUE(s.UpdateFile()) << s.LastError();
  }
  TSettingsStore r(path);
  for (size_t i = 0; i < std::size(values); ++i) {
    double got = r.ReadFloat("Plate", "V" + std::to_string(i), 99.0);
    EXPECT_EQ(Bits(got), Bits(values[i])) << "value " << i << " read back as " << got;
  }
  EXPECT_TRUE(std::isnan(r.ReadFloat("Plate", "NaN", 0.0)));

  // The stored texts are the short ones a person expects, with "." as the separator.
  const std::string text = ReadFile(path);
  // Each value is stored as its shortest text that reads back exactly, so 2.0 is written as 2 and
  // 0.1 is not written with seventeen digits.
  EXPECT_NE(text.find("V0=0.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("V1=0.3333333333333333\n"), std::string::npos) << text;
  EXPECT_NE(text.find("V2=2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("V3=1.02\n"), std::string::npos) << text;
}

TEST(SettingsStore, NumberTextsIgnoreTheCLocale) {
  // Under a locale with "," as separator (when installed) the texts keep ".".
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // The name is copied because the pointer setlocale returns may be overwritten by the next call.
  // If the German locale is not installed, the test still runs under the old locale.
  const std::string saved = old ? old : "C";
  setlocale(LC_NUMERIC, "de_DE.UTF-8");
  pelutest::TempDir dir;
  TSettingsStore s(dir.file("a.ini"));
  s.WriteFloat("Plate", "ScThickness0", 0.25);
  s.WriteString("Plate", "Comma", "1,5");
  EXPECT_EQ(s.ReadString("Plate", "ScThickness0", ""), "0.25");
  EXPECT_EQ(s.ReadFloat("Plate", "ScThickness0", 0), 0.25);
  // A comma is no decimal separator to the store even under that locale, so the default comes
  // back.
  EXPECT_EQ(s.ReadFloat("Plate", "Comma", -1.0), -1.0);
  setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SettingsStore, BooleansAreTheTextsZeroAndOne) {
  pelutest::TempDir dir;
  const std::string path = dir.file("PELU.ini");
  TSettingsStore s(path);
  s.WriteBool("Setup", "Maximized Window", true);
  s.WriteBool("Setup", "SculptTransparent", false);
  ASSERT_TRUE(s.UpdateFile()) << s.LastError();
  // With one section only, no blank line follows it and the file ends with a line end.
  EXPECT_EQ(ReadFile(path), "[Setup]\nMaximized Window=1\nSculptTransparent=0\n");

  // Read back as an integer: anything but 0 is true; text that is no integer gives the default.
  struct Case {
    const char* stored;
    bool def;
    bool expected;
  };
  // Surrounding blanks are trimmed and any nonzero integer is true. 1.0, yes and true are not
  // integers, so the default decides.
  const Case cases[] = {{"0", true, false},   {"1", false, true},  {"2", false, true},
                        {"-1", false, true},  {" 1 ", false, true}, {"yes", false, false},
                        {"yes", true, true},  {"", true, true},    {"1.0", false, false},
                        {"true", false, false}};
  for (const Case& c : cases) {
    WriteFile(path, std::string("[Setup]\nFlag=") + c.stored + "\n");
    TSettingsStore r(path);
    EXPECT_EQ(r.ReadBool("Setup", "Flag", c.def), c.expected) << "stored \"" << c.stored << "\"";
  }
}

TEST(SettingsStore, ValuesOfTheWrongTypeReadAsDefaults) {
  pelutest::TempDir dir;
  const std::string path = dir.file("PELU.ini");
  struct Case {
    const char* stored;
    bool intOk;
    int32_t intValue;
    bool floatOk;
    double floatValue;
  };
  // An integer must fit int32 and has no sign other than a minus, no hex and no trailing text.
  // 2147483648 fails as an integer but reads as a float, and 1e400 overflows a double, so both
  // reads give their defaults.
  const Case cases[] = {
      {"42", true, 42, true, 42.0},
      {"-7", true, -7, true, -7.0},
      {"  12\t", true, 12, true, 12.0},
      {"2147483647", true, 2147483647, true, 2147483647.0},
      {"-2147483648", true, -2147483647 - 1, true, -2147483648.0},
      {"2147483648", false, 0, true, 2147483648.0},
      {"1.5", false, 0, true, 1.5},
      {"1e3", false, 0, true, 1000.0},
      {"1e400", false, 0, false, 0},
      {"12abc", false, 0, false, 0},
      {"0x10", false, 0, false, 0},
      {"1,5", false, 0, false, 0},
      {"+3", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"big", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    WriteFile(path, std::string("[Setup]\nZoom=") + c.stored + "\n");
    TSettingsStore r(path);
    EXPECT_EQ(r.ReadInteger("Setup", "Zoom", -99), c.intOk ? c.intValue : -99)
        << "stored \"" << c.stored << "\"";
    EXPECT_EQ(r.ReadFloat("Setup", "Zoom", -99.5), c.floatOk ? c.floatValue : -99.5)
        << "stored \"" << c.stored << "\"";
  }

  // A text stored where a number is expected, written through the store itself.
  TSettingsStore s(path);
  s.WriteString("Setup", "TgaSize", "large");
  // The text stays readable as a string while every numeric read falls back. ReadBool gives its
  // default, true, here.
  EXPECT_EQ(s.ReadInteger("Setup", "TgaSize", 512), 512);
  EXPECT_EQ(s.ReadFloat("Setup", "TgaSize", 1.02), 1.02);
  EXPECT_TRUE(s.ReadBool("Setup", "TgaSize", true));
  EXPECT_EQ(s.ReadString("Setup", "TgaSize", ""), "large");
}

TEST(SettingsStore, MissingCorruptOrOddFilesReadAsEmpty) {
  pelutest::TempDir dir;
  const std::string path = dir.file("PELU.ini");
  struct Case {
    const char* name;
    std::string bytes;
    int32_t zoom;  // expected "Setup" "Zoom" with default -1
  };
  std::string binary;
  // Deterministic non-text bytes, the same on every run.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919 + 13) & 0xFF);
  // A header without its closing bracket starts no section, so its keys are lost, and keys before
  // any header are dropped. NUL bytes spoil the lines that hold them. A byte order mark, CR LF,
  // blanks around headers and values, and ; or # comment lines are skipped. Section names merge
  // regardless of case.
  const Case cases[] = {
      {"empty file", "", -1},
      {"binary garbage", binary, -1},
      {"garbage then a good section", binary + "\n[Setup]\nZoom=5\n", 5},
      {"unterminated header", "[Setup\nZoom=3\n", -1},
      {"value before any section", "Zoom=3\n[Setup]\n", -1},
      {"header only", "[", -1},
      {"equals only", "[Setup]\n=\n=3\n", -1},
      {"NUL bytes", "[Setup]\nZo\0om=3\nZoom=4\0\n"s, -1},
      {"byte order mark and CR LF", "\xEF\xBB\xBF[Setup]\r\nZoom=6\r\n", 6},
      {"blanks and comments", "; note\n# note\n  [ Setup ]  \n\tZoom = 7 \n", 7},
      {"duplicate keys: last wins", "[Setup]\nZoom=1\nZoom=2\n", 2},
      {"sections merge", "[Setup]\nGrid=1\n[Plate]\nA=1\n[setup]\nZoom=8\n", 8},
      {"no final line end", "[Setup]\nZoom=3", 3},
      {"one huge line", std::string(300000, 'x'), -1},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.bytes);
    TSettingsStore r(path);
    EXPECT_EQ(r.ReadInteger("Setup", "Zoom", -1), c.zoom) << c.name;
    EXPECT_EQ(r.ReadString("Setup", "Nothing", "def"), "def") << c.name;
  }

  // Over the size limit: not read at all, even though it is well formed.
  std::string big = "[Setup]\nZoom=5\n[Pad]\n";
  while (big.size() <= TSettingsStore::kMaxFileSize) big += "Padding=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
  // The file is one well-formed section followed by padding to just past kMaxFileSize. The whole
  // file is refused, not only the part after the limit.
  WriteFile(path, big);
  EXPECT_EQ(TSettingsStore(path).ReadInteger("Setup", "Zoom", -1), -1);

  // Missing file, a folder in its place, a path under a regular file.
  EXPECT_FALSE(TSettingsStore(dir.file("missing.ini")).SectionExists("Setup"));
  fs::create_directory(dir.file("folder.ini"));
  EXPECT_EQ(TSettingsStore(dir.file("folder.ini")).ReadInteger("Setup", "Zoom", 9), 9);
  // Here the path runs under a regular file, so opening it fails with not-a-directory.
  EXPECT_EQ(TSettingsStore(path + "/below.ini").ReadInteger("Setup", "Zoom", 9), 9);
  // A pipe with no writer would block a plain open for ever.
  ASSERT_EQ(mkfifo(dir.file("pipe.ini").c_str(), 0644), 0);
  // A read that returns with the default shows the store did not wait for a writer.
  EXPECT_EQ(TSettingsStore(dir.file("pipe.ini")).ReadInteger("Setup", "Zoom", 9), 9);
  // A device that yields zeros without end also reads as empty.
  EXPECT_EQ(TSettingsStore("/dev/zero").ReadInteger("Setup", "Zoom", 9), 9);
}

TEST(SettingsStore, RandomTextsReadSafelyAndSurviveARewrite) {
  // Texts made of the characters that matter to the format: whatever they hold, reading never
  // fails, and writing what was read and reading it again gives the same store.
  pelutest::TempDir dir;
  const std::string path = dir.file("PELU.ini");
  // The s suffix keeps the embedded NUL, where a plain literal would stop. The alphabet holds the
  // format's brackets, equals sign, comment signs, blanks, line ends, a backslash and a byte order
  // mark.
  const std::string alphabet = "[]=;# \t\r\n\\\0aZ1.-\xEF\xBB\xBF\xFFnsx"s;
  // A fixed seed makes every round reproducible.
  std::mt19937 rng(20261212);
  auto word = [&] {
    std::string w;
    for (size_t n = rng() % 8; n > 0; --n) w += alphabet[rng() % alphabet.size()];
    return w;
  };
  size_t valuesSeen = 0;
  for (int round = 0; round < 300; ++round) {
    // Lines shaped like headers, like values, or anything at all.
    std::string text;
    for (size_t lines = rng() % 30; lines > 0; --lines) {
      switch (rng() % 3) {
        case 0: text += "[" + word() + "]"; break;
        case 1: text += word() + "=" + word(); break;
        default: text += word();
      }
      // About one line in four ends with CR LF.
      text += (rng() % 4 == 0) ? "\r\n" : "\n";
    }
    WriteFile(path, text);
    TSettingsStore a(path);
    // Counts every value name seen, so the check at the end can confirm that the random texts
    // produced real values.
    for (const std::string& section : a.ReadSections()) valuesSeen += a.ReadSection(section).size();
    for (const std::string& section : a.ReadSections()) {
      for (const std::string& name : a.ReadSection(section)) {
        // The typed reads only have to return. Their results are not compared.
        a.ReadInteger(section, name, 0);
        a.ReadFloat(section, name, 0);
        a.ReadBool(section, name, false);
      }
    }
    // Writes a's parsed contents back over the same file, and b then parses that rewrite.
    ASSERT_TRUE(a.UpdateFile()) << a.LastError();
    TSettingsStore b(path);
    ASSERT_EQ(b.ReadSections(), a.ReadSections()) << "round " << round;
    for (const std::string& section : a.ReadSections()) {
      ASSERT_EQ(b.ReadSection(section), a.ReadSection(section)) << "round " << round;
      for (const std::string& name : a.ReadSection(section)) {
        // The two defaults differ, so a value missing on either side shows up as a mismatch.
        EXPECT_EQ(b.ReadString(section, name, "?"), a.ReadString(section, name, "!"))
            << "round " << round << " [" << section << "] " << name;
      }
    }
  }
  EXPECT_GT(valuesSeen, 200u) << "the texts should hold values to compare";
}

TEST(SettingsStore, NamesWithSpacesAndOrderAreKeptExactly) {
  pelutest::TempDir dir;
  const std::string path = dir.file("PELU.ini");
  TSettingsStore s(path);
  s.WriteInteger("Setup", "View Level", 1);
  s.WriteInteger("Setup", "Zoom", 2);
  s.WriteInteger("Setup", "Pointer Size", 3);
  s.WriteBool("Setup", "Maximized Window", false);
  s.WriteFloat("Setup", "PreViewZoom", 1.02);
  s.WriteFloat("Plate", "ScThickness0", 0.1);
  s.WriteBool("Setup", "ShowDirectionsDlg", true);
  s.WriteInteger("Sp3D", "FocalLength", 1);
  s.WriteString("OldFile", "BaseFile", "/home/u/My Pictures/a b.tga");
  // Another spelling of an existing name updates it and keeps the first spelling.
  s.WriteInteger("setup", "ZOOM", 4);
  ASSERT_TRUE(s.UpdateFile()) << s.LastError();
  // Sections and names keep the order of their first write. A blank line separates sections and
  // none follows the last.
  EXPECT_EQ(ReadFile(path),
            "[Setup]\nView Level=1\nZoom=4\nPointer Size=3\nMaximized Window=0\nPreViewZoom=1.02\n"
            "ShowDirectionsDlg=1\n\n[Plate]\nScThickness0=0.1\n\n[Sp3D]\nFocalLength=1\n\n"
            "[OldFile]\nBaseFile=/home/u/My Pictures/a b.tga\n");

  TSettingsStore r(path);
  EXPECT_EQ(r.ReadSections(), (std::vector<std::string>{"Setup", "Plate", "Sp3D", "OldFile"}));
  EXPECT_EQ(r.ReadSection("Setup"),
            (std::vector<std::string>{"View Level", "Zoom", "Pointer Size", "Maximized Window",
                                      "PreViewZoom", "ShowDirectionsDlg"}));
  // Reads also ignore the case of section and name.
  EXPECT_EQ(r.ReadInteger("SETUP", "pointer size", 0), 3);
  EXPECT_EQ(r.ReadString("OldFile", "BaseFile", ""), "/home/u/My Pictures/a b.tga");
}

TEST(SettingsStore, AnotherIniReaderSeesTheSameValues) {
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  const std::string path = dir.file("PELU.ini");
  TSettingsStore s(path);
  s.WriteBool("Setup", "Maximized Window", true);
  s.WriteFloat("Setup", "PreViewZoom", 1.02);
  s.WriteFloat("Plate", "ScThickness1", 1.0 / 3.0);
  s.WriteInteger("Setup", "TgaSize", -512);
  s.WriteString("OldFile", "SclpFile", "/tmp/x y/\xC3\xBC_sp.tga");
  ASSERT_TRUE(s.UpdateFile()) << s.LastError();
  // interpolation=None stops % from being special and optionxform=str keeps the case of names, so
  // configparser reads names exactly as written.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1],encoding='utf-8')\n"
      "print(c['Setup']['Maximized Window'])\n"
      "print(float(c['Setup']['PreViewZoom'])==1.02)\n"
      "print(float(c['Plate']['ScThickness1'])==1/3)\n"
      "print(int(c['Setup']['TgaSize']))\n"
      "print(c['OldFile']['SclpFile']=='/tmp/x y/\\u00fc_sp.tga')\n";
  WriteFile(dir.file("check.py"), script);
  std::string out;
  // Single quotes keep the shell from splitting or expanding the paths.
  ASSERT_EQ(pelutest::RunCommand("python3 '" + dir.file("check.py") + "' '" + path + "'", &out), 0)
      << out;
  // configparser must read 1.02 and 1/3 as the same doubles the store wrote, and the UTF-8 path
  // unchanged.
  EXPECT_EQ(out, "1\nTrue\nTrue\n-512\nTrue\n");
}

TEST(SettingsStore, TextsRoundTripWhateverTheyHold) {
  pelutest::TempDir dir;
  const std::string path = dir.file("PELU.ini");
  // These texts cannot be held by the line format as they are: blanks at either end, line ends, a
  // NUL, backslashes, and lines that look like headers or comments. Each must come back unchanged.
  const std::string texts[] = {"",
                               " ",
                               " leading",
                               "trailing ",
                               "\ttab\t",
                               "a=b=c",
                               "C:\\new\\table",
                               "ends with backslash\\",
                               "line1\nline2\r\nline3\r",
                               "[NotASection]",
                               "; not a comment",
                               "# not a comment",
                               "\\n is not a line feed",
                               "nul\0inside"s,
                               "\xC3\xBC\xC3\xB1\xC3\xAF"};
  {
    TSettingsStore s(path);
    for (size_t i = 0; i < std::size(texts); ++i) s.WriteString("T", "K" + std::to_string(i), texts[i]);
    for (size_t i = 0; i < std::size(texts); ++i) {
      // Checked in memory first, so a failure here cannot be blamed on the file format.
      EXPECT_EQ(s.ReadString("T", "K" + std::to_string(i), "x"), texts[i]) << "in memory " << i;
    }
    ASSERT_TRUE(s.UpdateFile()) << s.LastError();
  }
  TSettingsStore r(path);
  // The count shows that no two texts collapsed into one name and none was dropped.
  ASSERT_EQ(r.ReadSection("T").size(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(r.ReadString("T", "K" + std::to_string(i), "x"), texts[i]) << "from file " << i;
  }
  EXPECT_TRUE(r.ValueExists("T", "K0"));  // the empty text is there, not missing
}

TEST(SettingsStore, DeleteEraseAndReload) {
  pelutest::TempDir dir;
  const std::string path = dir.file("PELU.ini");
  TSettingsStore s(path);
  s.WriteInteger("Setup", "Zoom", 2);
  s.WriteInteger("Setup", "Grid", 4);
  s.WriteInteger("Setup", "TgaSize", 256);
  s.WriteInteger("Sp3D", "FocalLength", 1);
  ASSERT_TRUE(s.UpdateFile()) << s.LastError();

  // Deleting matches names regardless of case. Deleting a missing name, or from a missing section,
  // does nothing.
  s.DeleteKey("Setup", "grid");
  s.DeleteKey("Setup", "NotThere");
  s.DeleteKey("NoSection", "Zoom");
  EXPECT_FALSE(s.ValueExists("Setup", "Grid"));
  EXPECT_EQ(s.ReadSection("Setup"), (std::vector<std::string>{"Zoom", "TgaSize"}));
  EXPECT_EQ(s.ReadInteger("Setup", "TgaSize", 0), 256);  // positions after the deleted one still found
  // EraseSection also ignores case, so SP3D removes Sp3D.
  s.EraseSection("SP3D");
  EXPECT_FALSE(s.SectionExists("Sp3D"));
  EXPECT_EQ(s.ReadInteger("Sp3D", "FocalLength", -1), -1);
  EXPECT_EQ(s.ReadSections(), (std::vector<std::string>{"Setup"}));

  // Nothing reached the disk yet: Reload brings the file's values back.
  s.Reload();
  // Reload dropped the unsaved deletions and read the file again.
  EXPECT_EQ(s.ReadInteger("Setup", "Grid", -1), 4);
  EXPECT_EQ(s.ReadInteger("Sp3D", "FocalLength", -1), 1);

  s.EraseSection("Sp3D");
  s.DeleteKey("Setup", "Grid");
  ASSERT_TRUE(s.UpdateFile()) << s.LastError();
  // The saved file holds only Setup, with the remaining keys in their first order.
  EXPECT_EQ(ReadFile(path), "[Setup]\nZoom=2\nTgaSize=256\n");
}

TEST(SettingsStore, InvalidNamesAreRefusedOnWriteAndMissingOnRead) {
  pelutest::TempDir dir;
  TSettingsStore s(dir.file("PELU.ini"));
  // Refused section names are the empty name, a leading blank, a closing bracket, a line feed and
  // a NUL. The s suffix keeps the NUL in the last one.
  const std::string badSections[] = {"", " Setup", "Set]up", "a\nb", "a\0b"s};
  for (const std::string& n : badSections) {
    EXPECT_THROW(s.WriteInteger(n, "Zoom", 1), EInvalidOperation) << "section \"" << n << "\"";
    // Reading with a refused name gives the default instead of throwing.
    EXPECT_EQ(s.ReadInteger(n, "Zoom", 7), 7);
  }
  // Refused value names are the empty name, a trailing blank, an equals sign, a leading bracket or
  // comment sign, and a CR.
  const std::string badNames[] = {"", "Zoom ", "a=b", "[x", ";x", "#x", "a\rb"};
  for (const std::string& n : badNames) {
    EXPECT_THROW(s.WriteString("Setup", n, "v"), EInvalidOperation) << "name \"" << n << "\"";
    EXPECT_FALSE(s.ValueExists("Setup", n));
  }
  // None of the refused writes stored anything, not even an empty section.
  EXPECT_TRUE(s.ReadSections().empty());
}

TEST(SettingsStore, DefaultPathFollowsXdgConfigHome) {
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  // Copies are kept because setenv and unsetenv may invalidate the pointers getenv returned.
  std::string savedXdg = oldXdg ? oldXdg : "";
  std::string savedHome = oldHome ? oldHome : "";
  pelutest::TempDir dir;

  // XDG_CONFIG_HOME counts only when it is set, non-empty and absolute. Otherwise the path falls
  // back to HOME/.config.
  setenv("HOME", "/home/someone", 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(TSettingsStore::DefaultPath(), "/home/someone/.config/TOBRI PROJECT/PELU.ini");
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(TSettingsStore::DefaultPath(), "/home/someone/.config/TOBRI PROJECT/PELU.ini");
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(TSettingsStore::DefaultPath(), "/home/someone/.config/TOBRI PROJECT/PELU.ini");
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  const std::string expected = (dir.path() / "TOBRI PROJECT" / "PELU.ini").string();
  EXPECT_EQ(TSettingsStore::DefaultPath(), expected);

  // The default store creates its folder on the first write.
  {
    TSettingsStore s;
    EXPECT_EQ(s.FileName(), expected);
    s.WriteInteger("Setup", "Zoom", 3);
    // The program's folder under dir does not exist yet. UpdateFile creates it.
    EXPECT_TRUE(s.UpdateFile()) << s.LastError();
  }
  EXPECT_EQ(TSettingsStore().ReadInteger("Setup", "Zoom", 0), 3);

  // Restores the environment for the tests that follow, unsetting what was unset before.
  if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

TEST(SettingsStore, SuccessfulWriteReplacesTheFileAndLeavesNoTemporaryFile) {
  pelutest::TempDir dir;
  const std::string path = dir.file("PELU.ini");
  WriteFile(path, "[Setup]\nZoom=2\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  TSettingsStore s(path);
  s.WriteInteger("Setup", "Zoom", 5);
  ASSERT_TRUE(s.UpdateFile()) << s.LastError();
  EXPECT_TRUE(s.LastError().empty());
  EXPECT_EQ(ReadFile(path), "[Setup]\nZoom=5\n");
  // The only entry left is the file itself, so no temporary file stayed behind.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"PELU.ini"});
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";

  // Through a link: the link stays and the file it names is replaced.
  const std::string link = dir.file("link.ini");
  fs::create_symlink(path, link);
  TSettingsStore l(link);
  EXPECT_EQ(l.ReadInteger("Setup", "Zoom", 0), 5);
  l.WriteInteger("Setup", "Zoom", 6);
  ASSERT_TRUE(l.UpdateFile()) << l.LastError();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(TSettingsStore(path).ReadInteger("Setup", "Zoom", 0), 6);
}

TEST(SettingsStore, FailedWritesReportFailureAndKeepTheOldFile) {
  pelutest::TempDir dir;
  const std::string old = "[Setup]\nZoom=5\n";

  // The folder cannot exist: its parent is a regular file.
  WriteFile(dir.file("plain"), "x");
  {
    TSettingsStore s(dir.file("plain") + "/TOBRI PROJECT/PELU.ini");
    s.WriteInteger("Setup", "Zoom", 6);
    EXPECT_FALSE(s.UpdateFile());
    EXPECT_NE(s.LastError().find("Cannot write settings file"), std::string::npos) << s.LastError();
    // The failed save left the regular file that stands in the way untouched.
    EXPECT_EQ(ReadFile(dir.file("plain")), "x");
  }

  // A folder stands where the file should be.
  fs::create_directory(dir.file("busy.ini"));
  {
    TSettingsStore s(dir.file("busy.ini"));
    s.WriteInteger("Setup", "Zoom", 6);
    EXPECT_FALSE(s.UpdateFile());
    EXPECT_FALSE(s.LastError().empty());
    // The folder in the way is neither removed nor replaced.
    EXPECT_TRUE(fs::is_directory(dir.file("busy.ini")));
  }
  // Neither failed save left a temporary file behind.
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"busy.ini", "plain"}));

  // A folder without write permission holding the old file. Root ignores permission bits, so then
  // the attempt runs in a child process that has given up root.
  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  const std::string path = (locked / "PELU.ini").string();
  WriteFile(path, old);
  // The parent is opened up so that the unprivileged child can reach locked. locked then becomes
  // read-only, so no new file can be created in it, while PELU.ini itself stays 0644.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  auto attempt = [&path]() -> int {
    TSettingsStore s(path);
    if (s.ReadInteger("Setup", "Zoom", 0) != 5) return 10;
    s.WriteInteger("Setup", "Zoom", 6);
    if (s.UpdateFile()) return 11;
    // Each failed step has its own return code, so the exit status tells which check broke. The
    // message must name the file.
    if (s.LastError().find(path) == std::string::npos) return 12;
    return 0;
  };
  if (geteuid() == 0) {
    int code = RunInChild([&]() -> int {
      // The group is dropped before the user, because once it is no longer root the process could
      // not change its group.
      if (setgid(65534) != 0 || setuid(65534) != 0) return 90;
      return attempt();
    });
    EXPECT_EQ(code, 0) << "child exit status";
  } else {
    EXPECT_EQ(attempt(), 0);
  }
  // Without write permission on locked, PELU.ini could not be removed from it later.
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(FolderEntries(locked), std::vector<std::string>{"PELU.ini"});

  // The disk fills up in the middle of the write (a file size limit stands in for a full disk).
  const std::string full = dir.file("full.ini");
  WriteFile(full, old);
  int code = RunInChild([&]() -> int {
    // Ignoring SIGXFSZ turns a write past the limit into an EFBIG error instead of killing the
    // child. The limit is set in a child so that the test process keeps writing freely.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 90;
    TSettingsStore s(full);
    // A 100000-byte value is far past the 4096-byte limit, so the write fails partway.
    s.WriteString("Setup", "Big", std::string(100000, 'b'));
    if (s.UpdateFile()) return 11;
    if (s.LastError().empty()) return 12;
    return 0;
  });
  EXPECT_EQ(code, 0) << "child exit status";
  EXPECT_EQ(ReadFile(full), old);
  // The partial write left no temporary file beside the old entries.
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::vector<std::string>{"busy.ini", "full.ini", "locked", "plain"}));
}
