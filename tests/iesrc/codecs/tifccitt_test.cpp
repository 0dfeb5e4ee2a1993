// The CCITT coder: the codes of known rows bit for bit, EOL handling (skipped at a row's start,
// ending a row inside it, the tag bits of Group 3 two-dimensional strips), fill order 2 twins,
// pending bits across rows, and round trips of every scheme at awkward widths.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/tifccitt.h"

namespace {

// "0101 1..." (spaces ignored) as bytes, most significant bit first, padded with zeros.
std::vector<uint8_t> Bits(const std::string& text) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

std::string BitText(const std::string& bytes, size_t bits) {
  std::string out;
  for (size_t i = 0; i < bits && i / 8 < bytes.size(); ++i)
    out += (static_cast<uint8_t>(bytes[i / 8]) >> (7 - i % 8)) & 1 ? '1' : '0';
  return out;
}

// A row of `width` pixels from "0" (white) and "1" (black), in the encoders' convention.
std::vector<uint8_t> Row(const std::string& pixels) { return Bits(pixels); }

// The decoders' convention of a row: 1 white, the bits past the width white too.
std::vector<uint8_t> Decoded(const std::vector<uint8_t>& row, int32_t width) {
  std::vector<uint8_t> out((width + 7) / 8);
  for (int32_t x = 0; x < width; ++x)
    if (!((row[x / 8] >> (7 - x % 8)) & 1)) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  for (int32_t x = width; x < static_cast<int32_t>(out.size()) * 8; ++x) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return out;
}

enum class TScheme { MH, G3_1D, G3_2D, G4 };
const char* Name(TScheme s) {
  switch (s) {
    case TScheme::MH: return "MH";
    case TScheme::G3_1D: return "G3 1-D";
    case TScheme::G3_2D: return "G3 2-D";
    case TScheme::G4: return "G4";
  }
  return "";
}

std::string EncodeStrip(const std::vector<std::vector<uint8_t>>& rows, int32_t width, TScheme scheme, int fillOrder) {
  TStringStream out;
  bool aborting = false;
  int32_t pendingCount = 0;
  uint8_t pendingByte = 0;
  std::vector<uint8_t> reference;
  for (const auto& row : rows) {
    switch (scheme) {
      case TScheme::MH: EncodeMHRow(row.data(), width, &out, fillOrder, aborting); break;
      case TScheme::G3_1D: EncodeT4Row1D(row.data(), width, &out, fillOrder, aborting, pendingCount, pendingByte); break;
      case TScheme::G3_2D:
        EncodeT4Row2D(row.data(), width, &out, fillOrder, aborting, reference, pendingCount, pendingByte);
        break;
      case TScheme::G4:
        EncodeT6Row(row.data(), width, &out, fillOrder, aborting, reference, pendingCount, pendingByte);
        break;
    }
  }
  if (scheme == TScheme::G3_1D) EncodeT4Row1D(nullptr, width, &out, fillOrder, aborting, pendingCount, pendingByte);
  if (scheme == TScheme::G3_2D)
    EncodeT4Row2D(nullptr, width, &out, fillOrder, aborting, reference, pendingCount, pendingByte);
  if (scheme == TScheme::G4) EncodeT6Row(nullptr, width, &out, fillOrder, aborting, reference, pendingCount, pendingByte);
  EXPECT_FALSE(aborting);
  EXPECT_TRUE(reference.empty());
  EXPECT_EQ(pendingCount, 0);
  return out.DataString();
}

std::vector<std::vector<uint8_t>> DecodeStrip(const std::string& strip, int32_t width, size_t rows, TScheme scheme,
                                              int fillOrder) {
  const auto* data = reinterpret_cast<const uint8_t*>(strip.data());
  const int64_t length = static_cast<int64_t>(strip.size());
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> reference((width + 7) / 8, 0xFF);
  int64_t position = 0;
  for (size_t r = 0; r < rows; ++r) {
    std::vector<uint8_t> row((width + 7) / 8, 0x55);
    switch (scheme) {
      case TScheme::MH: position += DecodeMHRow(row.data(), data + position, length - position, fillOrder, width); break;
      case TScheme::G3_1D: position = DecodeT4Row1D(row.data(), data, length, fillOrder, position, width); break;
      case TScheme::G3_2D:
        position = DecodeT4Row2D(row.data(), data, length, true, fillOrder, position, reference.data(), width);
        break;
      case TScheme::G4:
        position = DecodeT4Row2D(row.data(), data, length, false, fillOrder, position, reference.data(), width);
        break;
    }
    out.push_back(row);
  }
  return out;
}

std::string Reversed(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(IEReverseBits[static_cast<uint8_t>(c)]);
  return bytes;
}

TEST(CCITT, KnownCodes) {
  // 1728 white: the make-up code 1728, the terminating code 0, padded; the next row on the
  // next byte.
  const std::vector<uint8_t> white(1728 / 8, 0);
  const std::string mh = EncodeStrip({white, white}, 1728, TScheme::MH, 1);
  EXPECT_EQ(BitText(mh, 24), "010011011" "00110101" "0000000");
  EXPECT_EQ(mh.size(), 6u);
  EXPECT_EQ(DecodeMHRow(std::vector<uint8_t>(216).data(), reinterpret_cast<const uint8_t*>(mh.data()), 6, 1, 1728), 3);
  // 2600 black: white 0, then the 2560 code and the terminating code for 40.
  std::vector<uint8_t> black(2600 / 8, 0xFF);
  EXPECT_EQ(BitText(EncodeStrip({black}, 2600, TScheme::MH, 1), 8 + 12 + 12),
            "00110101" "000000011111" "000001101100");
  // Width 7, 1010101: 38 bits, the last byte partial and written.
  const std::string seven = EncodeStrip({Row("1010101")}, 7, TScheme::MH, 1);
  EXPECT_EQ(BitText(seven, 40), "00110101" "010" "000111" "010" "000111" "010" "000111" "010" "00");
  EXPECT_EQ(seven.size(), 5u);
}

TEST(CCITT, Group3TwoDimensionalTagBits) {
  const std::vector<uint8_t> row = Row("0011110000");
  const std::string strip = EncodeStrip({row, row, row}, 10, TScheme::G3_2D, 1);
  // EOL + 1, white 2, black 4, white 4; then EOL + 0 and V0 V0 V0 for each equal row.
  const std::string first = "0000000000011" "0111" "011" "1011";
  const std::string again = "0000000000010" "111";
  EXPECT_EQ(BitText(strip, first.size() + 2 * again.size() + 12), first + again + again + "000000000001");
  const auto rows = DecodeStrip(strip, 10, 3, TScheme::G3_2D, 1);
  for (const auto& r : rows) EXPECT_EQ(r, Decoded(row, 10));
}

TEST(CCITT, EOLInsideABlackRun) {
  // Width 16: white 2, then (in black) an EOL: the rest is black and the next row starts at the
  // EOL, skips it there and codes white 16.
  const std::vector<uint8_t> bytes = Bits("0111" "000000000001" "101010" "00");
  std::vector<uint8_t> row(2);
  int64_t position = DecodeT4Row1D(row.data(), bytes.data(), static_cast<int64_t>(bytes.size()), 1, 0, 16);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(row, (std::vector<uint8_t>{0xC0, 0x00}));
  position = DecodeT4Row1D(row.data(), bytes.data(), static_cast<int64_t>(bytes.size()), 1, position, 16);
  EXPECT_EQ(position, 4 + 12 + 6);
  EXPECT_EQ(row, (std::vector<uint8_t>{0xFF, 0xFF}));
  // The same in a two-dimensional row: V0 under the reference's black pixel 2 turns the colour
  // black, then the EOL; it is given back to the next row.
  const std::vector<uint8_t> twoD = Bits("1" "000000000001" "0");
  std::vector<uint8_t> reference = {0xDF, 0xFF};
  position = DecodeT4Row2D(row.data(), twoD.data(), static_cast<int64_t>(twoD.size()), true, 1, 0, reference.data(), 16);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(row, (std::vector<uint8_t>{0xC0, 0x00}));
  EXPECT_EQ(reference, row);
  // There it starts the next row: EOL and tag 0, then only zero bits up to the data's end.
  position = DecodeT4Row2D(row.data(), twoD.data(), static_cast<int64_t>(twoD.size()), true, 1, position, reference.data(), 16);
  EXPECT_EQ(position, 16);
}

TEST(CCITT, DataEndingMidRowLeavesWhite) {
  // Black 3 after white 2 and no more data: the rest of the row stays white.
  const std::vector<uint8_t> bytes = Bits("0111" "10");
  std::vector<uint8_t> row(2);
  DecodeT4Row1D(row.data(), bytes.data(), 1, 1, 0, 16);
  EXPECT_EQ(row, (std::vector<uint8_t>{0xC7, 0xFF}));
  // Empty data, every decoder: a white row.
  for (TScheme s : {TScheme::MH, TScheme::G3_1D, TScheme::G3_2D, TScheme::G4})
    EXPECT_EQ(DecodeStrip(std::string(), 13, 1, s, 1)[0], (std::vector<uint8_t>{0xFF, 0xFF})) << Name(s);
}

TEST(CCITT, Group3OneDimensionalPendingBits) {
  // Rows of 3 white: EOL + 1000, 16 bits each; a strip of three rows ends mid-byte and keeps it.
  const std::vector<uint8_t> row = Row("000");
  const std::string strip = EncodeStrip({row, row, row}, 3, TScheme::G3_1D, 1);
  EXPECT_EQ(strip.size(), 6u);
  EXPECT_EQ(BitText(strip, 48), "0000000000011000" "0000000000011000" "0000000000011000");
  const std::string odd = EncodeStrip({Row("1")}, 1, TScheme::G3_1D, 1);
  // EOL, white 0, black 1: 23 bits, the last byte kept.
  EXPECT_EQ(odd.size(), 3u);
  EXPECT_EQ(BitText(odd, 24), "000000000001" "00110101" "010" "0");
  // Rows with and without EOL decode alike.
  const std::vector<uint8_t> bare = Bits("1000" "1000");
  const auto rows = DecodeStrip(std::string(bare.begin(), bare.end()), 3, 2, TScheme::G3_1D, 1);
  EXPECT_EQ(rows[1], Decoded(row, 3));
}

TEST(CCITT, RoundTripsEverySchemeAndFillOrder) {
  std::mt19937 random(17);
  for (int32_t width : {1, 7, 8, 1728, 4000}) {
    const size_t bytes = (width + 7) / 8;
    std::vector<std::vector<uint8_t>> rows;
    rows.push_back(std::vector<uint8_t>(bytes, 0xFF));  // black
    rows.push_back(std::vector<uint8_t>(bytes, 0xAA));  // alternating
    rows.push_back(std::vector<uint8_t>(bytes, 0x55));
    for (int r = 0; r < 6; ++r) {
      std::vector<uint8_t> row(bytes);
      for (uint8_t& b : row) b = static_cast<uint8_t>(random());
      rows.push_back(row);
    }
    std::vector<uint8_t> runs(bytes, 0);  // long runs with edges near the previous row's
    for (int32_t x = width / 5; x < width; x += 1 + static_cast<int32_t>(random() % 300))
      runs[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    rows.push_back(runs);
    rows.push_back(std::vector<uint8_t>(bytes, 0));  // white
    for (TScheme scheme : {TScheme::MH, TScheme::G3_1D, TScheme::G3_2D, TScheme::G4}) {
      const std::string strip = EncodeStrip(rows, width, scheme, 1);
      const std::string twin = EncodeStrip(rows, width, scheme, 2);
      EXPECT_EQ(twin, Reversed(strip)) << Name(scheme) << " width " << width;
      const auto back = DecodeStrip(strip, width, rows.size(), scheme, 1);
      const auto backTwin = DecodeStrip(twin, width, rows.size(), scheme, 2);
      for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(back[r], Decoded(rows[r], width)) << Name(scheme) << " width " << width << " row " << r;
        EXPECT_EQ(backTwin[r], back[r]) << Name(scheme) << " width " << width << " row " << r;
      }
    }
  }
}

TEST(CCITT, DamagedStripsStayInside) {
  // Random bytes at every scheme: rows keep to their bytes (guarded by a canary) and end.
  std::mt19937 random(19);
  for (int trial = 0; trial < 400; ++trial) {
    std::string strip(random() % 64, '\0');
    for (char& c : strip) c = static_cast<char>(random() % 4 == 0 ? random() : 0);
    const int32_t width = 1 + static_cast<int32_t>(random() % 40);
    const auto* data = reinterpret_cast<const uint8_t*>(strip.data());
    const int64_t length = static_cast<int64_t>(strip.size());
    std::vector<uint8_t> row((width + 7) / 8 + 1), reference((width + 7) / 8 + 1, 0xFF);
    row.back() = reference.back() = 0xA5;
    int64_t position = 0;
    for (int r = 0; r < 20; ++r) {
      const int64_t before = position;
      switch (trial % 4) {
        case 0: position += DecodeMHRow(row.data(), data + std::min(position, length), std::max<int64_t>(length - position, 0), 1, width); break;
        case 1: position = DecodeT4Row1D(row.data(), data, length, 2, position, width); break;
        default:
          position = DecodeT4Row2D(row.data(), data, length, trial % 4 == 2, 1, position, reference.data(), width);
      }
      ASSERT_EQ(row.back(), 0xA5);
      ASSERT_EQ(reference.back(), 0xA5);
      ASSERT_GE(position, before);
    }
  }
}

}  // namespace
