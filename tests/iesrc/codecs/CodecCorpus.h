#pragma once
// The codec corpus for the image library's suites: pictures that independent tools wrote into
// the build tree (tests/data/iesrc/codec_corpus.py, run by ctest as the fixture codec_corpus),
// each with its expected size, alpha and RGBA reference. Header-only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace pelutest {

struct CorpusEntry {
  std::map<std::string, std::string> Fields;
  const std::string& operator[](const std::string& key) const {
    static const std::string none;
    auto it = Fields.find(key);
    return it == Fields.end() ? none : it->second;
  }
  int Int(const std::string& key) const { return std::atoi((*this)[key].c_str()); }
};

inline std::string CorpusFile(const std::string& name) {
  return std::string(PELU_TEST_CORPUS_DIR) + "/" + name;
}

inline std::vector<uint8_t> ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The manifest's entries of one codec (all when empty); the strip and frame coders' list is
// "strips.txt". A suite run by hand, without ctest's fixture, writes the corpus first.
inline std::vector<CorpusEntry> CorpusEntries(const std::string& codec = {},
                                              const std::string& list = "manifest.txt") {
  const std::string manifest = CorpusFile(list);
  if (!std::filesystem::exists(CorpusFile("manifest.txt"))) {
    const std::string command = std::string("'") + PELU_TEST_PYTHON + "' '" + PELU_TEST_CORPUS_SCRIPT +
                                "' '" + PELU_TEST_CORPUS_DIR + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::vector<CorpusEntry> entries;
  std::ifstream in(manifest);
  std::string line;
  while (std::getline(in, line)) {
    CorpusEntry entry;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) {
      const size_t eq = field.find('=');
      if (eq != std::string::npos) entry.Fields[field.substr(0, eq)] = field.substr(eq + 1);
    }
    if (codec.empty() || entry["codec"] == codec) entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace pelutest
