// The CCITT coder against libtiff: strips that tiffcp wrote (Group 3 one- and two-dimensional,
// Group 4, both fill orders) decode to the page's rows; our Group 4 and Group 3 one-dimensional
// strips of the page equal tiffcp's byte for byte; our modified Huffman and Group 3
// two-dimensional strips decode in tiffcp to the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "StripTools.h"
#include "iesrc/codecs/tifccitt.h"

namespace {

using pelutest::CorpusEntries;
using pelutest::CorpusEntry;
using pelutest::CorpusFile;
using pelutest::ReadBytes;

// The page's rows (1 black), one vector each.
std::vector<std::vector<uint8_t>> PageRows(const CorpusEntry& e) {
  // The reference file holds the page's rows packed at (w + 7) / 8 bytes, e.g. 216 for width 1728.
  // A trailing partial row is dropped by the loop condition.
  const std::vector<uint8_t> all = ReadBytes(CorpusFile(e["ref"]));
  const size_t stride = (e.Int("w") + 7) / 8;
  std::vector<std::vector<uint8_t>> rows;
  for (size_t at = 0; at + stride <= all.size(); at += stride) rows.emplace_back(all.begin() + at, all.begin() + at + stride);
  return rows;
}

std::vector<uint8_t> Inverted(std::vector<uint8_t> row, int32_t width) {
  // The corpus uses 1 for black and the decoders 1 for white. For width 10, 10 % 8 = 2, so 0xFF >>
  // 2 = 0x3F whitens the last six bits.
  for (uint8_t& b : row) b = static_cast<uint8_t>(~b);
  // Past the width a decoded row is white.
  if (width % 8) row.back() |= static_cast<uint8_t>(0xFF >> (width % 8));
  return row;
}

std::vector<uint8_t> Flatten(const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> out;
  for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

std::vector<CorpusEntry> FaxEntries() {
  const std::vector<CorpusEntry> entries = CorpusEntries("ccitt", "strips.txt");
  // EXPECT, not ASSERT: the tests still run over whatever entries exist.
  EXPECT_EQ(entries.size(), 6u) << "the corpus needs tiffcp (libtiff-tools)";
  return entries;
}

TEST(CCITTReference, TiffcpStripsDecode) {
  for (const CorpusEntry& e : FaxEntries()) {
    ASSERT_EQ(e.Int("strips"), 1) << e["name"];
    const std::vector<uint8_t> strip = ReadBytes(CorpusFile(e["name"] + ".s0"));
    const int32_t width = e.Int("w");
    const int fill = e.Int("fill");
    const auto rows = PageRows(e);
    // The reference starts as an all-white row in the decoders' convention and serves as the row
    // above the first. It is passed to every two-dimensional call, so each row is decoded against
    // the one before.
    std::vector<uint8_t> reference((width + 7) / 8, 0xFF), row((width + 7) / 8);
    // A bit position in the strip, returned by each decoder call and passed to the next.
    int64_t position = 0;
    for (size_t y = 0; y < rows.size(); ++y) {
      // The g3 scheme decodes one-dimensionally. The others decode two-dimensionally, with the
      // Group 3 flag true only for g3_2d and false for g4.
      if (e["scheme"] == "g3")
        position = DecodeT4Row1D(row.data(), strip.data(), static_cast<int64_t>(strip.size()), fill, position, width);
      else
        position = DecodeT4Row2D(row.data(), strip.data(), static_cast<int64_t>(strip.size()), e["scheme"] == "g3_2d",
                                 fill, position, reference.data(), width);
      ASSERT_EQ(row, Inverted(rows[y], width)) << e["name"] << " row " << y;
    }
  }
}

TEST(CCITTReference, OurGroup4AndGroup3OneDimensionalEqualTiffcp) {
  for (const CorpusEntry& e : FaxEntries()) {
    // Only Group 4 and Group 3 one-dimensional strips are compared byte for byte.
    if (e["scheme"] == "g3_2d") continue;
    const int32_t width = e.Int("w");
    const int fill = e.Int("fill");
    TStringStream out;
    bool aborting = false;
    // The pending bit count and byte carry a partly filled byte from one row to the next; the
    // reference starts empty.
    int32_t pendingCount = 0;
    uint8_t pendingByte = 0;
    std::vector<uint8_t> reference;
    for (const auto& row : PageRows(e)) {
      if (e["scheme"] == "g4")
        EncodeT6Row(row.data(), width, &out, fill, aborting, reference, pendingCount, pendingByte);
      else
        EncodeT4Row1D(row.data(), width, &out, fill, aborting, pendingCount, pendingByte);
    }
    // The final call with nullptr flushes the pending bits.
    if (e["scheme"] == "g4")
      EncodeT6Row(nullptr, width, &out, fill, aborting, reference, pendingCount, pendingByte);
    else
      EncodeT4Row1D(nullptr, width, &out, fill, aborting, pendingCount, pendingByte);
    const std::vector<uint8_t> theirs = ReadBytes(CorpusFile(e["name"] + ".s0"));
    EXPECT_EQ(std::vector<uint8_t>(out.DataString().begin(), out.DataString().end()), theirs) << e["name"];
  }
}

TEST(CCITTReference, TiffcpDecodesOurStrips) {
  if (!pelutest::HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) is missing";
  // Only the first corpus page is encoded.
  const CorpusEntry page = FaxEntries().at(0);
  const int32_t width = page.Int("w");
  const auto rows = PageRows(page);
  // Compression 2 (MH), 3 with T4Options 1 (two-dimensional), 3 with 0 and 4 as well.
  struct Case {
    const char* what;
    int compression, t4;
  };
  for (const Case& c : {Case{"MH", 2, 0}, Case{"G3 2-D", 3, 1}, Case{"G3 1-D", 3, 0}, Case{"G4", 4, 0}}) {
    for (int fill : {1, 2}) {
      TStringStream out;
      bool aborting = false;
      int32_t pendingCount = 0;
      uint8_t pendingByte = 0;
      std::vector<uint8_t> reference;
      for (const auto& row : rows) {
        // Modified Huffman keeps no pending state and gets no final flush: each row ends on its
        // own byte.
        if (c.compression == 2) EncodeMHRow(row.data(), width, &out, fill, aborting);
        if (c.compression == 3 && c.t4 == 1)
          EncodeT4Row2D(row.data(), width, &out, fill, aborting, reference, pendingCount, pendingByte);
        if (c.compression == 3 && c.t4 == 0) EncodeT4Row1D(row.data(), width, &out, fill, aborting, pendingCount, pendingByte);
        if (c.compression == 4) EncodeT6Row(row.data(), width, &out, fill, aborting, reference, pendingCount, pendingByte);
      }
      if (c.compression == 3 && c.t4 == 1)
        EncodeT4Row2D(nullptr, width, &out, fill, aborting, reference, pendingCount, pendingByte);
      if (c.compression == 3 && c.t4 == 0) EncodeT4Row1D(nullptr, width, &out, fill, aborting, pendingCount, pendingByte);
      if (c.compression == 4) EncodeT6Row(nullptr, width, &out, fill, aborting, reference, pendingCount, pendingByte);
      const std::vector<uint8_t> decoded = pelutest::TiffcpDecode({out.DataString()}, width, static_cast<int>(rows.size()), 1,
                                                                  c.compression, fill, c.t4, static_cast<int>(rows.size()));
      // tiffcp's output is compared with the corpus rows in the encoders' convention, 1 black,
      // without inversion.
      EXPECT_EQ(decoded, Flatten(rows)) << c.what << ", fill order " << fill;
    }
  }
}

}  // namespace
