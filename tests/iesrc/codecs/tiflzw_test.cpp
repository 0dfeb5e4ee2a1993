// The TIFF LZW coder: hand-made code streams (the early width change, KwKwK, no leading Clear,
// damaged codes, data that ends early, fill order 2), rows that split strings, and round trips
// of random and run-heavy bytes in one or two strips.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/roradirio_params.h"
#include "iesrc/codecs/tiflzw.h"

namespace {

// Packs (code, width) pairs most significant bit first.
std::vector<uint8_t> Pack(const std::vector<std::pair<int, int>>& codes) {
  std::vector<uint8_t> out;
  uint32_t accumulator = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    accumulator = accumulator << width | static_cast<uint32_t>(code);
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(accumulator >> bits));
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(accumulator << (8 - bits)));
  return out;
}

std::vector<std::pair<int, int>> NineBits(std::initializer_list<int> codes) {
  std::vector<std::pair<int, int>> out;
  for (int c : codes) out.push_back({c, 9});
  return out;
}

// Decodes rows of rowLength until `rows` rows or a nil; the nil count is returned in failed.
std::vector<uint8_t> DecodeRows(const std::vector<uint8_t>& strip, int32_t rowLength, int rows,
                                int fillOrder = 1, bool* failed = nullptr) {
  std::vector<uint8_t> out;
  void* state = nullptr;
  if (failed) *failed = false;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = TIFFLZWDecompress(strip.data(), static_cast<int32_t>(strip.size()), rowLength, state, fillOrder);
    if (row == nullptr) {
      if (failed) *failed = true;
      break;
    }
    out.insert(out.end(), row, row + rowLength);
  }
  TIFFLZWDecompress(nullptr, 0, 0, state, fillOrder);
  EXPECT_EQ(state, nullptr);
  return out;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, int32_t rowLength) {
  TStringStream out;
  void* state = nullptr;
  for (size_t at = 0; at < data.size(); at += rowLength) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(rowLength, data.size() - at));
    TIFFLZWCompress(data.data() + at, n, &out, state);
  }
  TIFFLZWCompress(nullptr, 0, &out, state);
  EXPECT_EQ(state, nullptr);
  return std::vector<uint8_t>(out.DataString().begin(), out.DataString().end());
}

// Reads the codes of a strip back with the early-change widths, for checks on what we wrote.
std::vector<int> Codes(const std::vector<uint8_t>& strip) {
  std::vector<int> codes;
  int64_t position = 0;
  int width = 9, next = 258;
  bool first = true;
  while (position + width <= static_cast<int64_t>(strip.size()) * 8) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++position)
      code = code << 1 | ((strip[position >> 3] >> (7 - (position & 7))) & 1);
    codes.push_back(code);
    if (code == 257) break;
    if (code == 256) {
      width = 9, next = 258, first = true;
      continue;
    }
    if (!first) ++next;
    first = false;
    if (next + 1 >= (1 << width) && width < 12) ++width;
  }
  return codes;
}

TEST(TIFFLZW, HandMadeStreams) {
  struct Case {
    const char* what;
    std::vector<uint8_t> strip;
    int32_t rowLength;
    int rows;
    std::vector<uint8_t> expected;
    bool fails;
  };
  std::vector<std::pair<int, int>> wide = NineBits({256, 65});
  // 253 literals after the first fill entries 258..510; the code after entry 510 is 10 bits.
  std::vector<uint8_t> wideExpected = {65};
  for (int i = 0; i < 253; ++i) {
    wide.push_back({66 + (i % 2), 9});
    wideExpected.push_back(static_cast<uint8_t>(66 + (i % 2)));
  }
  wide.push_back({300, 10});
  wide.push_back({257, 10});
  const Case cases[] = {
      {"Clear 65 66 258 EOI", Pack(NineBits({256, 65, 66, 258, 257})), 4, 1, {65, 66, 65, 66}, false},
      {"KwKwK", Pack(NineBits({256, 65, 258, 257})), 3, 1, {65, 65, 65}, false},
      {"no leading Clear: the first byte doubled", Pack(NineBits({65, 258, 257})), 3, 1, {65, 65, 65}, false},
      {"Clear then EOI", Pack(NineBits({256, 257})), 2, 1, {0, 0}, false},
      {"repeated Clears", Pack(NineBits({256, 256, 256, 66, 257})), 1, 1, {66}, false},
      {"EOI early: the rest zero", Pack(NineBits({256, 65, 257, 66})), 3, 2, {65, 0, 0, 0, 0, 0}, false},
      {"data ends without EOI", Pack(NineBits({256, 65, 66})), 3, 1, {65, 66, 0}, false},
      {"a code past the next entry", Pack(NineBits({256, 65, 260, 257})), 3, 1, {}, true},
      {"an undefined code after Clear", Pack(NineBits({256, 300, 257})), 1, 1, {}, true},
      {"an entry code with no previous code", Pack(NineBits({258, 257})), 1, 1, {}, true},
  };
  for (const Case& c : cases) {
    bool failed = false;
    const std::vector<uint8_t> got = DecodeRows(c.strip, c.rowLength, c.rows, 1, &failed);
    EXPECT_EQ(failed, c.fails) << c.what;
    if (!c.fails) EXPECT_EQ(got, c.expected) << c.what;
  }
  // Entry 300 is A B (the pairs add entries A B, B C, C B ...) - read with 10 bits.
  bool failed = false;
  const std::vector<uint8_t> got = DecodeRows(Pack(wide), static_cast<int32_t>(wideExpected.size()) + 2, 1, 1, &failed);
  ASSERT_FALSE(failed);
  std::vector<uint8_t> expect = wideExpected;
  const uint8_t entry300[2] = {static_cast<uint8_t>(66 + ((300 - 259) % 2)), static_cast<uint8_t>(66 + ((300 - 258) % 2))};
  expect.insert(expect.end(), entry300, entry300 + 2);
  EXPECT_EQ(got, expect);
}

// The codes of the first TIFF writers: least significant bit first, each code as wide as the
// decoder's table then needs (no early change), and a table that is never cleared once full.
std::vector<uint8_t> EncodeOldStyle(const std::vector<uint8_t>& data) {
  std::map<std::pair<int, uint8_t>, int> table;
  std::vector<uint8_t> out;
  uint64_t accumulator = 0;
  int bits = 0, width = 9, next = 258;
  auto put = [&](int code) {
    // The decoder adds its entries one code behind: this code is read at the width that fits
    // every entry made so far but the last.
    while (next > (1 << width) && width < 12) ++width;
    accumulator |= uint64_t(code) << bits;
    bits += width;
    for (; bits >= 8; bits -= 8, accumulator >>= 8) out.push_back(static_cast<uint8_t>(accumulator));
  };
  put(256);
  int prefix = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    const auto found = table.find({prefix, data[i]});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    put(prefix);
    if (next < 4096) table[{prefix, data[i]}] = next;
    ++next;
    prefix = data[i];
  }
  put(prefix);
  put(257);
  if (bits > 0) out.push_back(static_cast<uint8_t>(accumulator));
  return out;
}

TEST(TIFFLZW, OldStyleCodesReadLikeTheirCurrentTwins) {
  std::mt19937 random(11);
  std::vector<uint8_t> data(30000);
  // Short runs of few values: long strings, and far more entries than a table holds.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(random() % 3 == 0 ? random() % 5 : i / 40);
  const std::vector<uint8_t> old = EncodeOldStyle(data);
  ASSERT_EQ(old[0], 0);
  ASSERT_EQ(old[1] & 1, 1);
  bool failed = false;
  EXPECT_EQ(DecodeRows(old, 1000, 30, 1, &failed), data);
  EXPECT_FALSE(failed);
  EXPECT_EQ(DecodeRows(Encode(data, 1000), 1000, 30), data);
}

TEST(TIFFLZW, FillOrderTwoAndRowsSplittingStrings) {
  // One string runs over three short rows; the twin with reversed bytes decodes alike.
  std::vector<uint8_t> data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 3 == 0 ? 7 : 9);
  const std::vector<uint8_t> strip = Encode(data, 600);
  std::vector<uint8_t> reversed(strip);
  for (uint8_t& b : reversed) b = IEReverseBits[b];
  EXPECT_EQ(DecodeRows(strip, 5, 120), data);
  EXPECT_EQ(DecodeRows(reversed, 5, 120, 2), data);
  EXPECT_EQ(DecodeRows(strip, 1, 600), data);
}

TEST(TIFFLZW, RoundTrips) {
  std::mt19937 random(7);
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> noise(70000), runs(70000), equal(5000, 0x5A), ramp(4096 * 3);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  for (size_t i = 0; i < runs.size();) {
    const size_t n = random() % 300 + 1;
    const uint8_t v = static_cast<uint8_t>(random() % 4);
    for (size_t k = 0; k < n && i < runs.size(); ++k) runs[i++] = v;
  }
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i / 7);
  cases.push_back({"random bytes", noise});
  cases.push_back({"runs", runs});
  cases.push_back({"5000 equal bytes", equal});
  cases.push_back({"a slow ramp", ramp});
  cases.push_back({"one byte", {42}});
  for (const Case& c : cases) {
    for (int32_t rowLength : {1, 37, 1000}) {
      const std::vector<uint8_t> strip = Encode(c.data, rowLength);
      const int rows = static_cast<int>((c.data.size() + rowLength - 1) / rowLength);
      std::vector<uint8_t> back = DecodeRows(strip, rowLength, rows);
      back.resize(c.data.size());
      EXPECT_EQ(back, c.data) << c.what << ", rows of " << rowLength;
      const std::vector<int> codes = Codes(strip);
      ASSERT_FALSE(codes.empty());
      EXPECT_EQ(codes.front(), 256) << c.what;
      EXPECT_EQ(codes.back(), 257) << c.what;
      // The encoder clears before the table passes 4093 entries.
      int next = 258;
      bool first = true;
      for (int code : codes) {
        if (code == 256) {
          next = 258, first = true;
          continue;
        }
        if (code == 257) break;
        EXPECT_LE(code, 4093);
        if (!first) ++next;
        first = false;
        EXPECT_LE(next, 4094) << c.what;
      }
    }
  }
}

TEST(TIFFLZW, TwoStripsEachBeginWithClear) {
  std::vector<uint8_t> a(3000), b(3000);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<uint8_t>(i * 13);
    b[i] = static_cast<uint8_t>(i / 50);
  }
  const std::vector<uint8_t> first = Encode(a, 300), second = Encode(b, 300);
  EXPECT_EQ(Codes(first).front(), 256);
  EXPECT_EQ(Codes(second).front(), 256);
  EXPECT_EQ(DecodeRows(first, 300, 10), a);
  EXPECT_EQ(DecodeRows(second, 300, 10), b);
}

TEST(TIFFLZW, DamagedStripsStayInside) {
  // Random strips: every row is nil or rowLength bytes, and decoding ends.
  std::mt19937 random(11);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint8_t> strip(random() % 200);
    for (uint8_t& b : strip) b = static_cast<uint8_t>(random());
    if (!strip.empty() && trial % 2) strip[0] = 0x80;  // a Clear first
    std::vector<uint8_t> exact(strip);  // no slack past the bytes
    DecodeRows(exact, 7, 50, 1 + trial % 2);
  }
}

}  // namespace
