#pragma once
// The metafiles of tests/data/iesrc/metafiles.py (rectangles of known colours), written once per
// test program into a folder of its own, with the rectangles they hold. Header-only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "TestSupport.h"

namespace pelutest {

struct MetafileRect {
  int Left, Top, Right, Bottom;
  uint32_t Rgb;  // $RRGGBB
};

struct MetafileSet {
  std::filesystem::path Folder;
  int Width = 0, Height = 0;
  std::vector<MetafileRect> Rects;
  std::string File(const std::string& name) const { return (Folder / name).string(); }
  // The rectangle holding (x, y) at least `margin` pixels inside its edges, or none; `scale`
  // maps the picture's pixels to the drawn ones.
  const MetafileRect* Inside(int x, int y, int margin, double scaleX = 1, double scaleY = 1) const {
    for (const MetafileRect& r : Rects) {
      if (x >= r.Left * scaleX + margin && x < r.Right * scaleX - margin && y >= r.Top * scaleY + margin &&
          y < r.Bottom * scaleY - margin) {
        return &r;
      }
    }
    return nullptr;
  }
  // True when (x, y) is at least `margin` pixels away from every rectangle.
  bool Outside(int x, int y, int margin, double scaleX = 1, double scaleY = 1) const {
    for (const MetafileRect& r : Rects) {
      if (x >= r.Left * scaleX - margin && x < r.Right * scaleX + margin && y >= r.Top * scaleY - margin &&
          y < r.Bottom * scaleY + margin) {
        return false;
      }
    }
    return true;
  }
};

inline const MetafileSet& Metafiles() {
  static const MetafileSet set = [] {
    MetafileSet s;
    s.Folder = std::filesystem::temp_directory_path() / ("pelu_metafiles_" + std::to_string(::getpid()));
    const std::string command = "python3 '" + std::string(PELU_TEST_DATA_DIR) + "/iesrc/metafiles.py' '" +
                                s.Folder.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(s.Folder / "rects.txt");
    in >> s.Width >> s.Height;
    MetafileRect r{};
    std::string rgb;
    while (in >> r.Left >> r.Top >> r.Right >> r.Bottom >> rgb) {
      r.Rgb = static_cast<uint32_t>(std::stoul(rgb, nullptr, 16));
      s.Rects.push_back(r);
    }
    EXPECT_EQ(s.Rects.size(), 4u) << "rects.txt of " << s.Folder;
    return s;
  }();
  return set;
}

// Removes the folder at the end of the program.
struct MetafileFolderCleanup {
  ~MetafileFolderCleanup() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                    ("pelu_metafiles_" + std::to_string(::getpid())),
                                ignored);
  }
};
inline MetafileFolderCleanup metafileFolderCleanup;

}  // namespace pelutest
