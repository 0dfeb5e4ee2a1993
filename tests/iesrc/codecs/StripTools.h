#pragma once
// Independent tools for the strip and frame coders: tiffcp decoding strips wrapped in a minimal
// TIFF (tests/data/iesrc/tiff_strips.py), giflib's gif2rgb and Pillow reading a minimal GIF.
// Header-only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "TestSupport.h"

namespace pelutest {

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command prints (standard output and errors), and whether it succeeds.
inline std::string Output(const std::string& command) {
  std::string text;
  RunCommand(command, &text);
  return text;
}
inline bool RunTool(const std::string& command) { return RunCommand(command) == 0; }

// The largest difference between two byte strings of one length (1000 when the lengths differ).
inline int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 1000;
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

// A fresh folder under the temporary folder, removed with the object.
class TScratch {
 public:
  TScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelu-strips-XXXXXX").string();
    folder_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TScratch() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  std::string File(const std::string& name) const { return folder_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
  }

 private:
  std::string folder_;
};

// The uncompressed rows that tiffcp -c none makes of the strips in a minimal TIFF.
inline std::vector<uint8_t> TiffcpDecode(const std::vector<std::string>& strips, int w, int h, int bps,
                                         int compression, int fill, int t4, int rowsPerStrip) {
  TScratch scratch;
  const std::string script = (std::filesystem::path(PELU_TEST_CORPUS_SCRIPT).parent_path() / "tiff_strips.py").string();
  std::string command = std::string("'") + PELU_TEST_PYTHON + "' '" + script + "' decode '" + scratch.File("rows") + "' " +
                        std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(bps) + " " +
                        std::to_string(compression) + " " + std::to_string(fill) + " " + std::to_string(t4) + " " +
                        std::to_string(rowsPerStrip);
  for (size_t i = 0; i < strips.size(); ++i) {
    const std::string name = "strip" + std::to_string(i);
    scratch.Write(name, strips[i]);
    command += " '" + scratch.File(name) + "'";
  }
  EXPECT_EQ(std::system((command + " 2>&1").c_str()), 0) << command;
  return ReadBytes(scratch.File("rows"));
}

}  // namespace pelutest
