// The GIF LZW coder: hand-made frames (sub-block joins, interlaced order, a full table with and
// without a Clear, damaged codes and where the stream is left), what the encoder writes (code
// size, block lengths, pass order) and round trips at every code size.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "iesrc/codecs/giflzw.h"
#include "iesrc/codecs/roradirio_params.h"

namespace {

// Packs (code, width) pairs least significant bit first.
std::string Pack(const std::vector<std::pair<int, int>>& codes) {
  // Each code is ORed in above the bits still pending, and whole bytes are taken off the bottom.
  // For example, {256, 9} then {65, 9} give 0x00 and 0x83, and then a last byte 0x00 that holds 2
  // bits.
  std::string out;
  uint64_t accumulator = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    accumulator |= static_cast<uint64_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<char>(accumulator & 0xFF));
      accumulator >>= 8;
      bits -= 8;
    }
  }
  // The leftover bits form a final byte whose unused high bits are zero.
  if (bits > 0) out.push_back(static_cast<char>(accumulator));
  return out;
}

// The code-size byte, the bytes in sub-blocks of `block` bytes, the terminator.
std::string Frame(int codeSize, const std::string& codes, size_t block = 255) {
  // Empty codes give only the code-size byte and the terminator, for example "\x08\x00", which is
  // a frame with no sub-blocks.
  std::string out(1, static_cast<char>(codeSize));
  for (size_t at = 0; at < codes.size(); at += block) {
    const std::string part = codes.substr(at, block);
    out += static_cast<char>(part.size());
    out += part;
  }
  out += '\0';
  return out;
}

struct TDecoded {
  std::vector<uint8_t> indices;
  int64_t position;
};

TDecoded Decode(const std::string& bytes, int width, int height, bool interlaced, uint8_t fill = 0xEE) {
  // The frame sits between "xy" and "tail", so reads before or after it can be seen. The position
  // is made relative to the frame, so 0 means the stream was left where the frame begins, which
  // the rejected cases expect.
  TStringStream stream("xy" + bytes + "tail");
  stream.SetPosition(2);
  TDecoded d{std::vector<uint8_t>(static_cast<size_t>(width) * height, fill), 0};
  GIFLZWDecompress(&stream, height, width, d.indices.data(), interlaced);
  d.position = stream.Position() - 2;
  return d;
}

std::string Encode(const std::vector<uint8_t>& indices, int width, int height, int bits, bool interlaced) {
  TStringStream out;
  GIFLZWCompress(&out, height, width, bits, indices.data(), interlaced);
  return out.DataString();
}

// At code size 8, codes stay 9 bits wide until the table reaches 512 entries; every hand-made case
// below stays under that.
std::vector<std::pair<int, int>> Eight(std::initializer_list<int> codes) {
  std::vector<std::pair<int, int>> out;
  for (int c : codes) out.push_back({c, 9});
  return out;
}

TEST(GIFLZW, HandMadeFrames) {
  const int64_t ok = -1;  // the stream stands after the frame
  struct Case {
    const char* what;
    std::string frame;
    int width, height;
    std::vector<uint8_t> expected;
    int64_t position;
  };
  // After Clear, 65 and 66 add entry 258 = 65 66. Code 258 then outputs 65 66 and adds 259, giving
  // 65 66 65 66.
  const std::string abab = Frame(8, Pack(Eight({256, 65, 66, 258, 257})));
  const Case cases[] = {
      {"Clear 65 66 258 EOI", abab, 4, 1, {65, 66, 65, 66}, ok},
      {"repeated Clears", Frame(8, Pack(Eight({256, 256, 65, 257}))), 1, 1, {65}, ok},
      {"a code above the next entry after Clear is 0", Frame(8, Pack(Eight({256, 300, 257}))), 1, 1, {0}, ok},
      {"EOI after Clear with data left", Frame(8, Pack(Eight({256, 257, 65, 66, 67}))), 2, 1, {0xEE, 0xEE}, 0},
      {"a code past the next entry", Frame(8, Pack(Eight({256, 65, 260, 257}))), 3, 1, {65, 0xEE, 0xEE}, 0},
      {"code size 1", std::string("\x01\x01\x00\x00", 4), 1, 1, {0xEE}, 0},
      {"code size 10", std::string("\x0A\x01\x00\x00", 4), 1, 1, {0xEE}, 0},
      {"no sub-blocks: no pixels", std::string("\x08\x00", 2), 2, 1, {0xEE, 0xEE}, ok},
      {"data ends early", Frame(8, Pack(Eight({256, 65, 66}))), 3, 1, {65, 66, 0xEE}, ok},
      {"rows past the height dropped", abab, 2, 1, {65, 66}, ok},
      {"no leading Clear", Frame(8, Pack(Eight({65, 66, 258, 257}))), 4, 1, {65, 66, 65, 66}, ok},
      {"code size 9, a root above 255", Frame(9, Pack({{512, 10}, {300, 10}, {513, 10}})), 1, 1, {0xEE}, 0},
      {"code size 9", Frame(9, Pack({{512, 10}, {200, 10}, {514, 10}, {513, 10}})), 3, 1, {200, 200, 200}, ok},
  };
  // A case's expected position is either 0, for a rejected frame, or ok, which stands for the
  // whole frame including its terminator.
  for (const Case& c : cases) {
    const TDecoded d = Decode(c.frame, c.width, c.height, false);
    EXPECT_EQ(d.indices, c.expected) << c.what;
    EXPECT_EQ(d.position, c.position == ok ? static_cast<int64_t>(c.frame.size()) : c.position) << c.what;
  }
}

TEST(GIFLZW, SubBlocksOf255And255And10AreJoined) {
  // Random rows of 16 values, as many as fit 520 code bytes.
  std::vector<uint8_t> indices;
  std::string codes;
  // The row count shrinks from 30 until the encoded code bytes fit in 520. Re-seeding each time
  // means every candidate image draws the same values from the start.
  for (int rows = 30; rows > 0; --rows) {
    indices.assign(static_cast<size_t>(50 * rows), 0);
    std::mt19937 random(3);
    for (uint8_t& b : indices) b = static_cast<uint8_t>(random() % 16);
    const std::string written = Encode(indices, 50, rows, 4, false);
    // Take the codes out of their blocks, to frame them again in 255 + 255 + 10 bytes.
    codes.clear();
    // Byte 0 is the code size; each length byte is followed by that many data bytes, until a zero
    // length.
    for (size_t at = 1; written[at] != 0; at += 1 + static_cast<uint8_t>(written[at]))
      codes += written.substr(at + 1, static_cast<uint8_t>(written[at]));
    if (codes.size() <= 520) break;
  }
  // More than 400 bytes means the real codes run past the first 255-byte block.
  ASSERT_GT(codes.size(), 400u);
  // Zero padding to exactly 520 makes Frame split the codes into 255, 255 and 10 bytes.
  codes.resize(520, '\0');
  const std::string frame = Frame(4, codes);
  // The length bytes sit at 1, at 1 + 1 + 255 = 257, and at 257 + 256 = 513.
  ASSERT_EQ(static_cast<uint8_t>(frame[1]), 255);
  ASSERT_EQ(static_cast<uint8_t>(frame[257]), 255);
  ASSERT_EQ(static_cast<uint8_t>(frame[513]), 10);
  const TDecoded d = Decode(frame, 50, static_cast<int>(indices.size() / 50), false);
  // The frame's codes end inside the 520 bytes; the zeros after the EOI are never read.
  EXPECT_EQ(d.indices, indices);
  EXPECT_EQ(d.position, static_cast<int64_t>(frame.size()));
}

TEST(GIFLZW, InterlacedRowOrder) {
  // Four rows of one value each: written in pass order 0, 2, 1, 3; read back into 0, 1, 2, 3.
  const std::vector<uint8_t> rows = {0, 0, 1, 1, 2, 2, 3, 3};
  const std::string interlaced = Encode(rows, 2, 4, 2, true);
  // Decoding without de-interlacing shows the stored order. For 4 rows, the passes write row 0,
  // then row 2, then rows 1 and 3.
  EXPECT_EQ(Decode(interlaced, 2, 4, false).indices, (std::vector<uint8_t>{0, 0, 2, 2, 1, 1, 3, 3}));
  EXPECT_EQ(Decode(interlaced, 2, 4, true).indices, rows);
  // Small and odd heights leave some passes with no rows; for example, height 1 has only row 0.
  // Row y holds the value y.
  for (int height : {1, 2, 3, 5, 8, 9, 17, 33}) {
    std::vector<uint8_t> image(static_cast<size_t>(3 * height));
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / 3);
    EXPECT_EQ(Decode(Encode(image, 3, height, 8, true), 3, height, true).indices, image) << height << " rows";
  }
}

TEST(GIFLZW, OneBitPicturesUseCodeSizeTwo) {
  const std::vector<uint8_t> image = {1, 0, 1, 1, 0, 0};
  const std::string written = Encode(image, 3, 2, 1, false);
  ASSERT_GE(written.size(), 3u);
  // A 1-bit picture still gets code size 2, so Clear is 4, EOI is 5 and the first codes are 3 bits
  // wide. written[1] is the first block length, so written[2] is the first code byte.
  EXPECT_EQ(written[0], 2);
  // The first code is Clear (4) in 3 bits.
  EXPECT_EQ(static_cast<uint8_t>(written[2]) & 7, 4);
  EXPECT_EQ(Decode(written, 3, 2, false).indices, image);
}

TEST(GIFLZW, OneValueFillsBlocksOf254) {
  const std::vector<uint8_t> image(300 * 300, 9);
  const std::string written = Encode(image, 300, 300, 8, false);
  size_t at = 1;
  std::vector<int> lengths;
  while (written[at] != 0) {
    lengths.push_back(static_cast<uint8_t>(written[at]));
    at += 1 + lengths.back();
  }
  // The zero terminator must be the last byte the encoder wrote.
  EXPECT_EQ(at + 1, written.size());
  ASSERT_GE(lengths.size(), 2u);
  // Every sub-block except the last holds 254 bytes; the last may be shorter.
  for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 254);
  EXPECT_EQ(Decode(written, 300, 300, false).indices, image);
}

// A table filled to 4096 entries, then (a) a Clear and more codes, (b) more codes with no Clear.
std::string FullTable(bool clearAfter, std::vector<uint8_t>& expected) {
  // Clear comes first in 9 bits, and entries start at 258. The first literal adds no entry, and
  // each later one adds one. The width grows once next reaches 1 << width, so after entry 511 the
  // codes are 10 bits. This gives 4096 - 258 + 1 = 3839 literals, cycling through 0..255.
  std::vector<std::pair<int, int>> codes = {{256, 9}};
  int width = 9, next = 258;
  bool first = true;
  int value = 0;
  // Literals only: each adds an entry once a previous code exists.
  while (next < 4096) {
    codes.push_back({value, width});
    expected.push_back(static_cast<uint8_t>(value));
    value = (value + 1) % 256;
    if (!first) ++next;
    first = false;
    if (next == (1 << width) && width < 12) ++width;
  }
  if (clearAfter) {
    // The Clear is read at the full 12 bits, and then the widths restart at 9 with the next entry
    // back at 258.
    codes.push_back({256, 12});
    codes.push_back({7, 9});
    codes.push_back({8, 9});
    codes.push_back({258, 9});  // 7 8
    expected.insert(expected.end(), {7, 8, 7, 8});
    codes.push_back({257, 9});
  } else {
    // Entry 258 + j holds literal j followed by literal j + 1, so 300 gives 42 43. The literal 5
    // adds nothing to the full table, and EOI is still 12 bits wide.
    codes.push_back({300, 12});  // an old entry, kept while the table is full
    codes.push_back({5, 12});
    codes.push_back({257, 12});
    expected.insert(expected.end(), {static_cast<uint8_t>(300 - 258), static_cast<uint8_t>(300 - 257), 5});
  }
  return Frame(8, Pack(codes));
}

TEST(GIFLZW, FullTables) {
  for (bool clearAfter : {true, false}) {
    std::vector<uint8_t> expected;
    const std::string frame = FullTable(clearAfter, expected);
    // The literals are decoded as one row as wide as the expected output.
    const TDecoded d = Decode(frame, static_cast<int>(expected.size()), 1, false);
    EXPECT_EQ(d.indices, expected) << (clearAfter ? "Clear after a full table" : "deferred clear");
    EXPECT_EQ(d.position, static_cast<int64_t>(frame.size()));
  }
}

TEST(GIFLZW, RoundTripsAtEveryCodeSize) {
  std::mt19937 random(5);
  for (int bits = 1; bits <= 8; ++bits) {
    const int values = 1 << bits;
    for (bool runs : {false, true}) {
      for (bool interlaced : {false, true}) {
        const int width = 97, height = 61;
        std::vector<uint8_t> image(width * height);
        for (size_t i = 0; i < image.size();) {
          const size_t n = runs ? random() % 40 + 1 : 1;
          const uint8_t v = static_cast<uint8_t>(random() % values);
          for (size_t k = 0; k < n && i < image.size(); ++k) image[i++] = v;
        }
        const std::string written = Encode(image, width, height, bits, interlaced);
        // The encoder's code-size byte is the bit depth, but never below 2.
        EXPECT_EQ(written[0], std::max(bits, 2));
        const TDecoded d = Decode(written, width, height, interlaced);
        EXPECT_EQ(d.indices, image) << bits << " bits, runs " << runs << ", interlaced " << interlaced;
        EXPECT_EQ(d.position, static_cast<int64_t>(written.size()));
      }
    }
  }
}

TEST(GIFLZW, DamagedFramesStayInside) {
  std::mt19937 random(13);
  for (int trial = 0; trial < 400; ++trial) {
    // Code sizes run from 2 to 9, with 0 to 3 random sub-blocks of 1 to 40 bytes. Every third
    // trial has no terminator, and odd and even trials switch interlacing.
    std::string frame(1, static_cast<char>(2 + trial % 8));
    const int blocks = static_cast<int>(random() % 4);
    for (int b = 0; b < blocks; ++b) {
      const int n = static_cast<int>(random() % 40) + 1;
      frame += static_cast<char>(n);
      for (int i = 0; i < n; ++i) frame += static_cast<char>(random());
    }
    if (trial % 3) frame += '\0';
    const TDecoded d = Decode(frame, 5, 4, trial % 2 == 0);
    // The reader may stop at the frame start, after the frame, or four bytes later at the end of
    // the stream once the trailing bytes are used up. Any other position fails.
    EXPECT_TRUE(d.position == 0 || d.position == static_cast<int64_t>(frame.size()) ||
                d.position == static_cast<int64_t>(frame.size()) + 4)
        << trial;
  }
}

}  // namespace
