// Saves over an existing file: a kill at any moment of the save or a full disk leaves the old file
// whole (or the new one), for templates, the OBJ set and the settings; a failure names the file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluKinds.h"
#include "editor/uSculptedPeluPlane.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Settings.h"

namespace {

std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 64x16 plane, its heights and texture, all different for each version.
std::unique_ptr<SculptModel> MakeVersion(int version) {
  auto m = NewSculptModel();
  m->SizeIndex = 1;
  m->Stitch = kStitchPlane;
  SetModelSize(*m);
  uSculptedPeluPlane::PrimGenerate(*m, nullptr, true);
  std::mt19937 rng(static_cast<uint32_t>(version) * 7919u + 1);
  for (int i = 0; i < kHeightMapSide * kHeightMapSide; ++i) HeightMap[i] = static_cast<uint8_t>(rng());
  uSculptedPeluPlane::PrimApplyRelief(*m);
  for (int y = 0; y < TextureBitmap->Height(); ++y) {
    uint8_t* row = TextureBitmap->ScanLine(y);
    for (int x = 0; x < TextureBitmap->Width() * 4; ++x) row[x] = static_cast<uint8_t>(x * (version + 1) + y);
  }
  return m;
}

struct SaveCase {
  const char* name;
  std::vector<std::string> files;  // what one save writes, inside its folder
  void (*save)(int version, const std::string& dir);
};

const std::vector<SaveCase>& SaveCases() {
  static const std::vector<SaveCase> cases = {
      {"template", {"t.txt"},
       [](int version, const std::string& dir) {
         auto m = MakeVersion(version);
         PrimWriteTemplate(uSculptedPeluPlane::kTemplate, *m, dir + "/t.txt");
       }},
      {"obj", {"m.obj", "m.mtl", "m.png"},
       [](int version, const std::string& dir) {
         auto m = MakeVersion(version);
         ExportObj(*m, dir + "/m.obj");
       }},
      {"settings", {"PELU.ini"},
       [](int version, const std::string& dir) {
         Settings = TPeluSettings();
         Settings.Zoom = 1 + version;
         // Version 1 is longer than the file-size limit of the full-disk case.
         Settings.BaseFile = std::string(1000 + version * 2500, static_cast<char>('a' + version));
         Settings.SclpFile = Settings.BaseFile;
         TSettingsStore store(dir + "/PELU.ini");
         if (!SaveSettings(store, version == 1)) throw Exception(store.LastError());
       }},
  };
  return cases;
}

class SafeSavesTest : public ::testing::TestWithParam<SaveCase> {
 protected:
  void SetUp() override {
    Settings = TPeluSettings();
    std::memset(HeightMap, 127, sizeof(HeightMap));
  }
  void TearDown() override {
    Settings = TPeluSettings();
    std::memset(HeightMap, 127, sizeof(HeightMap));
  }

  std::vector<std::string> Contents(const std::string& dir) const {
    std::vector<std::string> out;
    for (const std::string& f : GetParam().files) out.push_back(ReadBytes(dir + "/" + f));
    return out;
  }

  pelutest::TempDir old_, new_, work_;
};

TEST_P(SafeSavesTest, AKillDuringTheSaveLeavesEveryFileWhole) {
  const SaveCase& c = GetParam();
  c.save(0, old_.path().string());
  c.save(1, new_.path().string());
  const std::vector<std::string> before = Contents(old_.path().string());
  const std::vector<std::string> after = Contents(new_.path().string());
  ASSERT_NE(before, after);

  const std::string dir = work_.path().string();
  std::mt19937 rng(42);
  int sawOld = 0, sawNew = 0;
  for (int run = 0; run < 25; ++run) {
    SCOPED_TRACE(run);
    for (const std::string& f : c.files)
      std::filesystem::copy_file(old_.file(f), work_.file(f), std::filesystem::copy_options::overwrite_existing);
    // The child tells each finished save through the pipe.
    int saved[2];
    ASSERT_EQ(::pipe(saved), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(saved[0]);
      for (;;) {
        try {
          c.save(1, dir);
        } catch (...) {
          ::_exit(2);
        }
        if (::write(saved[1], "s", 1) != 1) ::_exit(3);
      }
    }
    ::close(saved[1]);
    const useconds_t delay = static_cast<useconds_t>(rng() % 60000);
    // Every fifth kill comes after a finished save, however slow the disk is under load.
    char byte = 0;
    if (run % 5 == 4) {
      ASSERT_EQ(::read(saved[0], &byte, 1), 1) << "the save failed in the child";
    }
    ::usleep(delay);
    ::kill(child, SIGKILL);
    ::close(saved[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save failed in the child";
    const std::vector<std::string> now = Contents(dir);
    for (size_t i = 0; i < now.size(); ++i) {
      EXPECT_TRUE(now[i] == before[i] || now[i] == after[i]) << c.files[i] << " is cut: " << now[i].size() << " bytes";
      sawOld += now[i] == before[i];
      sawNew += now[i] == after[i];
    }
  }
  EXPECT_GT(sawNew, 0);
}

// A full disk, as a file-size limit makes it: writes past the limit fail with EFBIG.
TEST_P(SafeSavesTest, AFullDiskKeepsTheOldFileAndNamesIt) {
  const SaveCase& c = GetParam();
  const std::string dir = work_.path().string();
  c.save(0, dir);
  const std::vector<std::string> before = Contents(dir);

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string message = "no error";
    try {
      c.save(1, dir);
    } catch (const Exception& e) {
      message = e.Message();
    } catch (const std::exception& e) {
      message = e.what();
    }
    (void)!::write(pipeEnds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(Contents(dir), before);
  EXPECT_NE(message, "no error");
  EXPECT_NE(message.find(dir), std::string::npos) << message;
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(EverySave, SafeSavesTest, ::testing::ValuesIn(SaveCases()),
                         [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

// The picture of an OBJ set that cannot be written fails the export, and the mesh and material
// already on disk stay as they were.
TEST(SafeSaves, ObjExportFailsWithItsPicture) {
  Settings = TPeluSettings();
  pelutest::TempDir dir;
  auto m = MakeVersion(0);
  ExportObj(*m, dir.file("m.obj"));
  const std::string obj = ReadBytes(dir.file("m.obj")), mtl = ReadBytes(dir.file("m.mtl"));
  std::filesystem::remove(dir.file("m.png"));
  std::filesystem::create_directory(dir.file("m.png"));
  auto other = MakeVersion(1);
  try {
    ExportObj(*other, dir.file("m.obj"));
    FAIL() << "the export reported success";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("m.png"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(ReadBytes(dir.file("m.obj")), obj);
  EXPECT_EQ(ReadBytes(dir.file("m.mtl")), mtl);
  // No temporary file is left beside them.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 3);
  Settings = TPeluSettings();
}

}  // namespace
