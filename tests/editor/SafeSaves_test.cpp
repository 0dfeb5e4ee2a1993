// Saves over an existing file: a kill at any moment of the save or a full disk leaves the old file
// whole (or the new one), for templates, the OBJ set and the settings; a failure names the file.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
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
  for (int run = 0; run < 40; ++run) {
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
    // The first file names the others: while they change it is away, and it never names files
    // of another save.
    const bool away = now.size() > 1 && !std::filesystem::exists(work_.file(c.files[0]));
    for (size_t i = away ? 1 : 0; i < now.size(); ++i) {
      EXPECT_TRUE(now[i] == before[i] || now[i] == after[i]) << c.files[i] << " is cut: " << now[i].size() << " bytes";
      sawOld += now[i] == before[i];
      sawNew += now[i] == after[i];
    }
    if (!away && now.size() > 1) {
      EXPECT_TRUE(now == before || now == after) << c.files[0] << " names files of another save";
    }
  }
  EXPECT_GT(sawNew, 0);
  // The next save removes what the killed ones left.
  c.save(1, dir);
  EXPECT_EQ(Contents(dir), after);
  for (const auto& e : std::filesystem::directory_iterator(work_.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << " is left";
}

// A full disk, as a file-size limit makes it: writes past the limit fail with EFBIG and end no
// process.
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
    // As a process starts: the save itself keeps the limit from ending the process.
    ::signal(SIGXFSZ, SIG_DFL);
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

// An export killed right after its picture took its place leaves no mesh that names the picture
// or material of another save: the mesh is away then, or already the new one.
TEST(SafeSaves, AnObjExportKilledAfterItsPictureMixesNoSaves) {
  Settings = TPeluSettings();
  pelutest::TempDir old, fresh, work;
  ExportObj(*MakeVersion(0), old.file("m.obj"));
  ExportObj(*MakeVersion(1), fresh.file("m.obj"));
  for (const char* f : {"m.obj", "m.mtl", "m.png"}) std::filesystem::copy_file(old.file(f), work.file(f));
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, work.path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ExportObj(*MakeVersion(1), work.file("m.obj"));
    ::_exit(0);
  }
  bool pictureIn = false;
  alignas(inotify_event) char buffer[4096];
  for (pollfd p{watch, POLLIN, 0}; !pictureIn && ::poll(&p, 1, 20000) > 0;) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->len > 0 && std::string(e->name) == "m.png") pictureIn = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(watch);
  ASSERT_TRUE(pictureIn);
  if (std::filesystem::exists(work.file("m.obj"))) {
    EXPECT_EQ(ReadBytes(work.file("m.obj")), ReadBytes(fresh.file("m.obj"))) << "the old mesh names the new picture";
    EXPECT_EQ(ReadBytes(work.file("m.png")), ReadBytes(fresh.file("m.png")));
  }
  Settings = TPeluSettings();
}

// Every file the editor writes keeps what it was: a link stays a link (a dangling one gets its
// file), a second name sees the new content, the mode stays and, run as root, owner and group.
struct FileSave {
  const char* name;
  std::vector<std::string> files;
  void (*save)(const std::string& dir);
};

void SaveOrRaise(int32_t result, const std::string& reason) {
  if (result != 0) throw Exception(reason);
}

const std::vector<FileSave>& EditorSaves() {
  static const std::vector<FileSave> saves = {
      {"template", {"t.txt"},
       [](const std::string& dir) { PrimWriteTemplate(uSculptedPeluPlane::kTemplate, *MakeVersion(1), dir + "/t.txt"); }},
      {"obj", {"m.obj", "m.mtl", "m.png"}, [](const std::string& dir) { ExportObj(*MakeVersion(1), dir + "/m.obj"); }},
      {"png sculpt map", {"s.png"},
       [](const std::string& dir) {
         std::string reason;
         SaveOrRaise(SaveSculptMap(*MakeVersion(1), dir + "/s.png", &reason), reason);
       }},
      {"targa sculpt map", {"s.tga"},
       [](const std::string& dir) {
         std::string reason;
         SaveOrRaise(SaveSculptMap(*MakeVersion(1), dir + "/s.tga", &reason), reason);
       }},
      {"texture", {"x.png"},
       [](const std::string& dir) {
         MakeVersion(1);
         std::string reason;
         SaveOrRaise(SavePicture(dir + "/x.png", TextureBitmap.get(), nullptr, &reason), reason);
       }},
  };
  return saves;
}

TEST(SafeSaves, EverySaveKeepsWhatTheFileWas) {
  Settings = TPeluSettings();
  const bool root = ::geteuid() == 0;
  enum Shape { kLink, kDanglingLink, kHardLink, kOwnerAndMode };
  for (const FileSave& save : EditorSaves()) {
    for (Shape shape : {kLink, kDanglingLink, kHardLink, kOwnerAndMode}) {
      SCOPED_TRACE(std::string(save.name) + ", shape " + std::to_string(shape));
      pelutest::TempDir dir;
      std::filesystem::create_directory(dir.file("real"));
      for (const std::string& f : save.files) {
        const std::string here = dir.file(f), real = dir.file("real/" + f);
        switch (shape) {
          case kLink:
            std::ofstream(real) << "old";
            std::filesystem::create_symlink("real/" + f, here);
            break;
          case kDanglingLink:
            std::filesystem::create_symlink(real, here);
            break;
          case kHardLink:
            std::ofstream(here) << "old";
            std::filesystem::create_hard_link(here, real);
            break;
          case kOwnerAndMode:
            std::ofstream(here) << "old";
            ASSERT_EQ(::chmod(here.c_str(), 0604), 0);
            if (root) ASSERT_EQ(::chown(here.c_str(), 4242, 4343), 0);
            break;
        }
      }
      save.save(dir.path().string());
      for (const std::string& f : save.files) {
        SCOPED_TRACE(f);
        const std::string here = dir.file(f), real = dir.file("real/" + f);
        const std::string written = ReadBytes(here);
        EXPECT_GT(written.size(), 3u);
        switch (shape) {
          case kLink:
          case kDanglingLink:
            EXPECT_TRUE(std::filesystem::is_symlink(here));
            EXPECT_EQ(ReadBytes(real), written);
            break;
          case kHardLink:
            EXPECT_EQ(ReadBytes(real), written);
            EXPECT_EQ(std::filesystem::hard_link_count(here), 2u);
            break;
          case kOwnerAndMode: {
            struct stat info {};
            ASSERT_EQ(::stat(here.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0604u);
            if (root) {
              EXPECT_EQ(info.st_uid, 4242u);
              EXPECT_EQ(info.st_gid, 4343u);
            }
            break;
          }
        }
      }
      // Nothing else beside them: no temporary file, no renamed copy.
      int entries = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
      EXPECT_EQ(entries, static_cast<int>(save.files.size()) + 1);
    }
  }
  Settings = TPeluSettings();
}

}  // namespace
