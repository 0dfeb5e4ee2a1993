// The editor's settings: defaults, bounds applied after reading, exact round trips, bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <limits>
#include <sstream>

#include "TestSupport.h"
#include "editor/uReg.h"
#include "platform/rtl/Settings.h"

namespace {

// Fixture for the settings tests: each test gets its own temporary folder holding PELU.ini, and
// the global Settings object is reset to a default-constructed TPeluSettings both before and after
// it.
class SettingsTest : public ::testing::Test {
 protected:
  // Settings is global, so without this reset a value changed or loaded by an earlier test would
  // show up as if it were a default.
  void SetUp() override { Settings = TPeluSettings(); }
  void TearDown() override { Settings = TPeluSettings(); }
  std::string Path() const { return dir_.file("PELU.ini"); }
  // Reads the file in binary, byte for byte, so tests can search for the exact key=value text a
  // save produced.
  std::string FileText() const {
    std::ifstream in(Path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  pelutest::TempDir dir_;
};

TEST_F(SettingsTest, NoFileGivesTheDefaultsAndExitWritesAllTwentyValues) {
  {
    // The block ends the loading store's life before a second store is opened on the same path for
    // the save below.
    TSettingsStore store(Path());
    LoadSettings(store);
  }
  const TPeluSettings d;
  EXPECT_EQ(Settings.ViewLevel, 1);
  EXPECT_EQ(Settings.Zoom, 2);
  EXPECT_EQ(Settings.PointerSize, 3);
  EXPECT_EQ(Settings.Grid, 0);
  EXPECT_FALSE(Settings.MaximizedWindow);
  // The comparison uses exact double equality, so the default must be the very same double as the
  // literal 1.02.
  EXPECT_EQ(Settings.PreViewZoom, 1.02);
  EXPECT_EQ(Settings.TgaSize, 512);
  EXPECT_EQ(Settings.ScThickness0, 0.1);
  EXPECT_EQ(Settings.ScThickness1, 0.2);
  EXPECT_TRUE(Settings.ShowDirectionsDlg);
  EXPECT_TRUE(Settings.ManualTextureUpdate);
  EXPECT_FALSE(Settings.SculptTransparent);
  EXPECT_TRUE(Settings.FileOverWrite);
  EXPECT_EQ(Settings.FocalLength, 1);
  EXPECT_EQ(Settings.AroundTargetX, 3);
  EXPECT_EQ(Settings.AroundTargetY, 4);
  EXPECT_EQ(Settings.BaseFile, "");

  TSettingsStore out(Path());
  // The second argument is written as Maximized Window. Here it is true while the loaded value is
  // false, and the file below shows 1.
  ASSERT_TRUE(SaveSettings(out, true));
  TSettingsStore back(Path());
  // The four sections hold 11 + 2 + 3 + 4 = 20 keys. Each key is written even when its value is
  // the default, including the empty file names in OldFile.
  EXPECT_EQ(back.ReadSections(), (std::vector<std::string>{"Setup", "Plate", "Sp3D", "OldFile"}));
  EXPECT_EQ(back.ReadSection("Setup"),
            (std::vector<std::string>{"View Level", "Zoom", "Pointer Size", "Grid", "Maximized Window",
                                      "PreViewZoom", "TgaSize", "ShowDirectionsDlg", "ManualTextureUpdate",
                                      "SculptTransparent", "FileOverWrite"}));
  EXPECT_EQ(back.ReadSection("Plate"), (std::vector<std::string>{"ScThickness0", "ScThickness1"}));
  EXPECT_EQ(back.ReadSection("Sp3D"), (std::vector<std::string>{"FocalLength", "AroundTargetX", "AroundTargetY"}));
  EXPECT_EQ(back.ReadSection("OldFile"), (std::vector<std::string>{"BaseFile", "SclpFile", "TxtrFile", "HighFile"}));
  // "Maximized Window" comes from the window's state at exit, not from what was read.
  const std::string text = FileText();
  EXPECT_NE(text.find("Maximized Window=1"), std::string::npos) << text;
  // Booleans are stored as 1 and 0.
  EXPECT_NE(text.find("ShowDirectionsDlg=1"), std::string::npos);
  EXPECT_NE(text.find("SculptTransparent=0"), std::string::npos);
}

// Each case writes a file with one section and one key, loads it, and checks the result. Integers
// are clamped: Zoom to 1..8, Pointer Size to 1..20, Grid to 0..8, axis indices to 0..5. TgaSize is
// not clamped. A value that is not accepted falls back to 512: 300 and 1024 do, while 64 and 128
// stay. PreViewZoom at or below 1, NaN, or 1e308 becomes 1.02, while 1.1 and 2 stay. Thicknesses
// are bounded to 0..2, and then ScThickness1 is raised to at least ScThickness0.
TEST_F(SettingsTest, BoundsAreAppliedAfterReadingInTableOrder) {
  struct Case {
    const char* section;
    const char* name;
    const char* stored;
    // A predicate rather than an expected value, because some cases check two fields, for example
    // that ScThickness1 keeps its 0.2 while ScThickness0 is fixed.
    std::function<bool()> holds;
    const char* what;
  };
  const Case cases[] = {
      {"Setup", "Zoom", "0", [] { return Settings.Zoom == 1; }, "Zoom 0 -> 1"},
      {"Setup", "Zoom", "9", [] { return Settings.Zoom == 8; }, "Zoom 9 -> 8"},
      {"Setup", "Zoom", "5", [] { return Settings.Zoom == 5; }, "Zoom 5 stays"},
      {"Setup", "Pointer Size", "0", [] { return Settings.PointerSize == 1; }, "Pointer 0 -> 1"},
      {"Setup", "Pointer Size", "21", [] { return Settings.PointerSize == 20; }, "Pointer 21 -> 20"},
      {"Setup", "Grid", "9", [] { return Settings.Grid == 8; }, "Grid 9 -> 8"},
      {"Setup", "Grid", "-1", [] { return Settings.Grid == 0; }, "Grid -1 -> 0"},
      {"Setup", "TgaSize", "300", [] { return Settings.TgaSize == 512; }, "TgaSize 300 -> default 512"},
      {"Setup", "TgaSize", "64", [] { return Settings.TgaSize == 64; }, "TgaSize 64 stays"},
      {"Setup", "TgaSize", "128", [] { return Settings.TgaSize == 128; }, "TgaSize 128 stays"},
      {"Setup", "TgaSize", "1024", [] { return Settings.TgaSize == 512; }, "TgaSize 1024 -> default 512"},
      {"Setup", "View Level", "3", [] { return Settings.ViewLevel == 3; }, "View Level is left to the window"},
      {"Setup", "PreViewZoom", "-7.5", [] { return Settings.PreViewZoom == 1.02; }, "PreViewZoom -7.5 -> 1.02"},
      {"Setup", "PreViewZoom", "0", [] { return Settings.PreViewZoom == 1.02; }, "PreViewZoom 0 -> 1.02"},
      {"Setup", "PreViewZoom", "-3", [] { return Settings.PreViewZoom == 1.02; }, "PreViewZoom -3 -> 1.02"},
      {"Setup", "PreViewZoom", "nan", [] { return Settings.PreViewZoom == 1.02; }, "PreViewZoom NaN -> 1.02"},
      {"Setup", "PreViewZoom", "1e308", [] { return Settings.PreViewZoom == 1.02; }, "PreViewZoom 1e308 -> 1.02"},
      {"Setup", "PreViewZoom", "1", [] { return Settings.PreViewZoom == 1.02; }, "PreViewZoom 1 -> 1.02"},
      {"Setup", "PreViewZoom", "1.1", [] { return Settings.PreViewZoom == 1.1; }, "PreViewZoom 1.1 stays"},
      {"Setup", "PreViewZoom", "2", [] { return Settings.PreViewZoom == 2.0; }, "PreViewZoom 2 stays"},
      {"Sp3D", "FocalLength", "7", [] { return Settings.FocalLength == 5; }, "axis 7 -> 5"},
      {"Sp3D", "AroundTargetX", "-1", [] { return Settings.AroundTargetX == 0; }, "axis -1 -> 0"},
      {"Sp3D", "AroundTargetY", "2", [] { return Settings.AroundTargetY == 2; }, "axis 2 stays"},
      {"Plate", "ScThickness0", "nan", [] { return Settings.ScThickness0 == 0.0 && Settings.ScThickness1 == 0.2; },
       "T0 NaN -> 0"},
      {"Plate", "ScThickness0", "-0.5", [] { return Settings.ScThickness0 == 0.0; }, "T0 -0.5 -> 0"},
      {"Plate", "ScThickness1", "nan", [] { return Settings.ScThickness1 == 0.1; }, "T1 NaN -> 0 -> T0"},
      {"Plate", "ScThickness1", "0.05", [] { return Settings.ScThickness1 == 0.1; }, "T1 below T0 -> T0"},
      {"Plate", "ScThickness1", "inf", [] { return Settings.ScThickness1 == 2.0; }, "T1 inf -> 2"},
      {"Setup", "Maximized Window", "7", [] { return Settings.MaximizedWindow; }, "any non-zero is true"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Reset per case so the file's one key is the only thing that differs from the defaults.
    Settings = TPeluSettings();
    // The temporary stream is destroyed at the end of this statement, so the file is complete and
    // closed before the store opens it.
    std::ofstream(Path(), std::ios::trunc) << "[" << k.section << "]\n" << k.name << "=" << k.stored << "\n";
    TSettingsStore store(Path());
    LoadSettings(store);
    EXPECT_TRUE(k.holds());
  }
}

// Worked example: ScThickness0 = 2.5 is clamped to 2.0. ScThickness1 = 1.0 is then below 2.0, so
// it is raised to 2.0.
TEST_F(SettingsTest, ThicknessesAreBoundedBeforeTheirOrderIsChecked) {
  std::ofstream(Path()) << "[Plate]\nScThickness0=2.5\nScThickness1=1.0\n";
  TSettingsStore store(Path());
  LoadSettings(store);
  EXPECT_EQ(Settings.ScThickness0, 2.0);
  EXPECT_EQ(Settings.ScThickness1, 2.0);
}

// 0.1 + 0.2 and 1.0 / 3.0 have no short decimal form, so an exact match after reloading means
// doubles are written with enough digits to restore the same bits. Leading and trailing blanks,
// tabs and backslashes in texts must survive as well.
TEST_F(SettingsTest, DoublesAndTextsRoundTripExactly) {
  Settings.ScThickness0 = 0.1 + 0.2;
  Settings.ScThickness1 = 1.0 / 3.0;
  Settings.PreViewZoom = 1.0000000000000002;
  Settings.SclpFile = "/home/u/my pictures/face_sp.tga";
  Settings.BaseFile = " odd\tname\\x ";
  // A View Level of 4 is kept on load; the View Level is not bounded here.
  Settings.ViewLevel = 4;
  {
    TSettingsStore out(Path());
    // Passing false makes MaximizedWindow read back as false.
    ASSERT_TRUE(SaveSettings(out, false));
  }
  // Reset so any value that matches afterwards must have come from the file.
  Settings = TPeluSettings();
  TSettingsStore in(Path());
  LoadSettings(in);
  EXPECT_EQ(Settings.ScThickness0, 0.1 + 0.2);
  EXPECT_EQ(Settings.ScThickness1, 1.0 / 3.0);
  EXPECT_EQ(Settings.PreViewZoom, 1.0000000000000002);
  EXPECT_EQ(Settings.SclpFile, "/home/u/my pictures/face_sp.tga");
  EXPECT_EQ(Settings.BaseFile, " odd\tname\\x ");
  EXPECT_EQ(Settings.ViewLevel, 4);
  EXPECT_FALSE(Settings.MaximizedWindow);
}

// Unparsable values keep their defaults, while a valid neighbour such as Grid=4 is still taken.
// "yes" is not a boolean, and "1,5" with a decimal comma leaves 1.02.
TEST_F(SettingsTest, WrongTypesAndACorruptFileFallBackToDefaults) {
  std::ofstream(Path()) << "[Setup]\nZoom=abc\nGrid=4\nShowDirectionsDlg=yes\nPreViewZoom=1,5\n"
                           "[Plate]\nScThickness0=thick\n";
  {
    TSettingsStore store(Path());
    LoadSettings(store);
  }
  EXPECT_EQ(Settings.Zoom, 2);
  EXPECT_EQ(Settings.Grid, 4);
  EXPECT_TRUE(Settings.ShowDirectionsDlg);
  EXPECT_EQ(Settings.PreViewZoom, 1.02);
  EXPECT_EQ(Settings.ScThickness0, 0.1);

  Settings = TPeluSettings();
  {
    std::ofstream f(Path(), std::ios::binary | std::ios::trunc);
    // Fills the file with 4096 bytes of arbitrary binary content. Loading must neither throw nor
    // change any default.
    for (int i = 0; i < 4096; ++i) f.put(static_cast<char>((i * 7919) & 0xFF));
  }
  TSettingsStore store(Path());
  LoadSettings(store);
  EXPECT_EQ(Settings.Zoom, 2);
  EXPECT_EQ(Settings.TgaSize, 512);
  EXPECT_EQ(Settings.ScThickness1, 0.2);
}

// The next start reads at most kMaxFileSize bytes: a file that others' values have grown near that
// keeps the editor's values readable, and overlong file names are not kept.
TEST_F(SettingsTest, WhatIsWrittenIsReadAtTheNextStart) {
  {
    // Builds a file within about 1000 bytes of kMaxFileSize: Zoom=5 first, then a Junk section
    // padded with 200-character values under unique keys k0, k1 and so on.
    std::ofstream f(Path(), std::ios::binary | std::ios::trunc);
    f << "[Setup]\nZoom=5\n[Junk]\n";
    for (int i = 0; f.tellp() < static_cast<std::streamoff>(TSettingsStore::kMaxFileSize - 1000); ++i)
      f << "k" << i << "=" << std::string(200, 'x') << "\n";
  }
  {
    TSettingsStore store(Path());
    LoadSettings(store);
    ASSERT_EQ(Settings.Zoom, 5) << "the file is read";
    Settings.Grid = 3;
    // 3000 backslashes become 6000 characters when escaped, which together with the junk would
    // exceed kMaxFileSize. The size check below shows the written file still fits, and the reload
    // shows the editor's own values survive.
    Settings.SclpFile = std::string(3000, '\\');  // written escaped: twice as long
    Settings.BaseFile = std::string(5000, 'b');
    // This saves through the same store that did the loading. Passing true makes MaximizedWindow
    // read back as true.
    ASSERT_TRUE(SaveSettings(store, true));
  }
  EXPECT_LE(FileText().size(), TSettingsStore::kMaxFileSize);
  Settings = TPeluSettings();
  TSettingsStore store(Path());
  LoadSettings(store);
  EXPECT_EQ(Settings.Zoom, 5);
  EXPECT_EQ(Settings.Grid, 3);
  EXPECT_TRUE(Settings.MaximizedWindow);
  EXPECT_EQ(Settings.SclpFile, std::string(3000, '\\'));
  EXPECT_EQ(Settings.BaseFile, "") << "longer than any path";

  // The store itself never writes what would not be read; the old file stays.
  const std::string before = FileText();
  // A fresh store is given a single value as long as kMaxFileSize. The write fails, the error text
  // names the path, and the existing file is left byte-identical.
  TSettingsStore big(Path());
  big.WriteString("Other", "v", std::string(TSettingsStore::kMaxFileSize, 'v'));
  EXPECT_FALSE(big.UpdateFile());
  EXPECT_NE(big.LastError().find(Path()), std::string::npos) << big.LastError();
  EXPECT_EQ(FileText(), before);
}

TEST_F(SettingsTest, AWriteThatFailsIsReported) {
  const std::string blocker = dir_.file("file");
  std::ofstream(blocker) << "x";
  // Part of the path is a regular file, so the folder cannot be created. SaveSettings reports this
  // by returning false rather than by throwing.
  TSettingsStore store(blocker + "/sub/PELU.ini");  // a folder that cannot be made
  EXPECT_FALSE(SaveSettings(store, false));
}

TEST_F(SettingsTest, AxisIndexClamp) {
  // ClampAxisIndex clamps its argument in place to 0..5.
  for (auto [in, out] : {std::pair{-5, 0}, {0, 0}, {3, 3}, {5, 5}, {6, 5}}) {
    int32_t v = in;
    ClampAxisIndex(v);
    EXPECT_EQ(v, out) << in;
  }
}

}  // namespace
