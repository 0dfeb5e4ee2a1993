// The TIFF LZW coder against libtiff: tiffcp's strips (five of them, both fill orders) decode to
// the picture's rows, and tiffcp decodes our strips of random, run-heavy and photo-like rows.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "StripTools.h"
#include "iesrc/codecs/tiflzw.h"

namespace {

using pelutest::CorpusEntry;
using pelutest::CorpusFile;
using pelutest::ReadBytes;

// The corpus must list exactly two files. Each strip is decoded with its own state, and the null
// call frees that state. The last strip may hold fewer rows: with a height of 100 and 40 rows per
// strip, the strips give 40, 40 and 20.
TEST(TIFFLZWReference, TiffcpStripsDecode) {
  const std::vector<CorpusEntry> entries = pelutest::CorpusEntries("tifflzw", "strips.txt");
  ASSERT_EQ(entries.size(), 2u) << "the corpus needs tiffcp (libtiff-tools)";
  for (const CorpusEntry& e : entries) {
    const std::vector<uint8_t> rows = ReadBytes(CorpusFile(e["ref"]));
    const int32_t width = e.Int("w");
    const int rps = e.Int("rps");
    std::vector<uint8_t> decoded;
    for (int s = 0; s < e.Int("strips"); ++s) {
      const std::vector<uint8_t> strip = ReadBytes(CorpusFile(e["name"] + ".s" + std::to_string(s)));
      void* state = nullptr;
      // `rowsHere` is the row count for this strip, cut short for the last strip.
      const int rowsHere = std::min(rps, e.Int("h") - s * rps);
      for (int y = 0; y < rowsHere; ++y) {
        const uint8_t* row = TIFFLZWDecompress(strip.data(), static_cast<int32_t>(strip.size()), width, state, e.Int("fill"));
        ASSERT_NE(row, nullptr) << e["name"] << " strip " << s << " row " << y;
        decoded.insert(decoded.end(), row, row + width);
      }
      TIFFLZWDecompress(nullptr, 0, 0, state, 1);
    }
    EXPECT_EQ(decoded, rows) << e["name"];
  }
}

// Encodes three 301×150 pictures in strips of 40 rows, so four strips, the last with 30. Each
// strip starts with fresh state and ends with the null flush. tiffcp's decoding must equal the
// source rows.
TEST(TIFFLZWReference, TiffcpDecodesOurStrips) {
  if (!pelutest::HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) is missing";
  std::mt19937 random(23);
  const int w = 301, h = 150, rps = 40;
  struct Case {
    const char* what;
    std::vector<uint8_t> rows;
  };
  std::vector<Case> cases = {{"random", std::vector<uint8_t>(w * h)}, {"runs", std::vector<uint8_t>(w * h)},
                             {"smooth", std::vector<uint8_t>(w * h)}};
  for (uint8_t& b : cases[0].rows) b = static_cast<uint8_t>(random());
  // Here the byte changes every 97 bytes, cycling through 0, 1 and 2; in the next picture each
  // byte is its column/3 plus its row/2.
  for (size_t i = 0; i < cases[1].rows.size(); ++i) cases[1].rows[i] = static_cast<uint8_t>((i / 97) % 3);
  for (size_t i = 0; i < cases[2].rows.size(); ++i) cases[2].rows[i] = static_cast<uint8_t>((i % w) / 3 + (i / w) / 2);
  for (const Case& c : cases) {
    std::vector<std::string> strips;
    for (int top = 0; top < h; top += rps) {
      TStringStream out;
      void* state = nullptr;
      for (int y = top; y < std::min(h, top + rps); ++y) TIFFLZWCompress(c.rows.data() + y * w, w, &out, state);
      TIFFLZWCompress(nullptr, 0, &out, state);
      strips.push_back(out.DataString());
    }
    EXPECT_EQ(pelutest::TiffcpDecode(strips, w, h, 8, 5, 1, 0, rps), c.rows) << c.what;
  }
}

}  // namespace
