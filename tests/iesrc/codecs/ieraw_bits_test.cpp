// The RAW bit readers and decoder trees on hand-made bit streams: byte orders, the bit reader
// with and without stuffing bytes, every built-in code-length table against canonical codes
// generated as JPEG defines them, the predictive and Foveon trees, table overflow, the Canon
// low-bit test, the Sony keystream and the byte helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RawTools.h"
#include "platform/rtl/Exceptions.h"

namespace {

using pelutest::RawFixture;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Bits written most significant first, padded with ones.
struct BitWriter {
  std::string data;
  int used = 0;
  void Put(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) {
      if (used == 0) data.push_back(0);
      if ((code >> i) & 1) data.back() = static_cast<char>(data.back() | (0x80 >> used));
      used = (used + 1) & 7;
    }
  }
  std::string Done() {
    while (used) Put(1, 1);
    return data + std::string(8, '\xFF');
  }
};

// Canonical codes from 16 counts (ITU-T T.81 Annex C: code sizes, then codes).
struct Code {
  int Symbol, Length;
  uint32_t Value;
};
std::vector<Code> CanonicalCodes(const uint8_t* table) {
  std::vector<int> sizes;
  for (int length = 1; length <= 16; ++length) sizes.insert(sizes.end(), table[length - 1], length);
  std::vector<Code> codes;
  uint32_t code = 0;
  int size = sizes.empty() ? 0 : sizes[0];
  for (size_t k = 0; k < sizes.size(); ++k) {
    while (sizes[k] != size) {
      code <<= 1;
      ++size;
    }
    codes.push_back({table[16 + k], size, code++});
  }
  return codes;
}

// Every code of the table, in turn, decodes to its symbol from `root`.
void ExpectTableDecodes(const uint8_t* table, void (*build)(RawContext&, const uint8_t*, int32_t&)) {
  const std::vector<Code> codes = CanonicalCodes(table);
  BitWriter bits;
  for (const Code& c : codes) bits.Put(c.Value, c.Length);
  RawFixture f(bits.Done());
  int32_t root = 0;
  build(*f.ctx, table, root);
  read_bits(*f.ctx, -1);
  for (const Code& c : codes) ASSERT_EQ(read_decoded(*f.ctx, root), c.Symbol) << "length " << c.Length;
}

void BuildAlone(RawContext& ctx, const uint8_t* table, int32_t& root) {
  reset_decoder_table(ctx);
  root = 0;
  build_decoder(ctx, table, 0);
}

TEST(RawBits, BytesWordsAndDwordsFollowTheByteOrder) {
  RawFixture f(Bytes({1, 2, 3, 4, 1, 2, 3, 4}));
  f.ctx->ByteOrder = 0x4949;
  EXPECT_EQ(read_word(*f.ctx), 0x0201);
  EXPECT_EQ(read_word(*f.ctx), 0x0403);
  f.ctx->ByteOrder = 0x4D4D;
  EXPECT_EQ(read_dword(*f.ctx), 0x01020304u);
  EXPECT_FALSE(f.aborting);
  // Past the end: zeros, the decode runs on and the short read is flagged.
  EXPECT_EQ(read_dword(*f.ctx), 0u);
  EXPECT_EQ(read_byte(*f.ctx), 0);
  EXPECT_TRUE(f.aborting);
}

TEST(RawBits, ReadBitsResetsExtractsAndSkipsStuffing) {
  RawFixture f(Bytes({0xAB, 0xCD, 0xEF, 0x12, 0, 0, 0, 0}));
  read_bits(*f.ctx, -1);
  EXPECT_EQ(read_bits(*f.ctx, 12), 0xABCu);
  EXPECT_EQ(read_bits(*f.ctx, 0), 0u);
  EXPECT_EQ(read_bits(*f.ctx, 12), 0xDEFu);
  EXPECT_EQ(read_bits(*f.ctx, 8), 0x12u);
  // Always at least 25 bits ahead of the last result.
  EXPECT_GE(f.ctx->BitCount, 25);

  RawFixture g(Bytes({0xFF, 0x00, 0x12, 0x34, 0x56, 0, 0, 0, 0}));
  g.ctx->ZeroAfterFF = 1;
  read_bits(*g.ctx, -1);
  for (uint32_t expected : {0xFFu, 0x12u, 0x34u, 0x56u}) EXPECT_EQ(read_bits(*g.ctx, 8), expected);

  RawFixture h(Bytes({0xFF, 0x00, 0x12, 0, 0, 0, 0}));
  read_bits(*h.ctx, -1);
  EXPECT_EQ(read_bits(*h.ctx, 24), 0xFF0012u);
}

TEST(RawBits, NikonTableGivesCode00ToSymbol5) {
  // The counts give 14 codes for the loader's 13 symbols: the 14th is padded here, so that the
  // build stays inside the array.
  static const uint8_t nikon[] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0,
                                  5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 0};
  RawFixture f(Bytes({0x00, 0, 0, 0, 0}));
  reset_decoder_table(*f.ctx);
  const uint8_t* after = build_decoder(*f.ctx, nikon, 0);
  EXPECT_EQ(after, nikon + 16 + 14);
  read_bits(*f.ctx, -1);
  EXPECT_EQ(read_decoded(*f.ctx, 0), 5);
  ExpectTableDecodes(nikon, BuildAlone);
}

TEST(RawBits, CanonTablesAreCanonicalCodes) {
  for (int set = 0; set < 3; ++set) {
    SCOPED_TRACE(set);
    const uint8_t* first = RawCanonFirstTable(set);
    const uint8_t* second = RawCanonSecondTable(set);
    int firstCount = 0, secondCount = 0;
    for (int i = 0; i < 16; ++i) firstCount += first[i], secondCount += second[i];
    EXPECT_EQ(firstCount, 13);
    EXPECT_EQ(secondCount, 162);
    ExpectTableDecodes(first, BuildAlone);
    ExpectTableDecodes(second, BuildAlone);
    // Built as a pair, the second tree starts where the first ended.
    static int s_set;
    s_set = set;
    ExpectTableDecodes(second, [](RawContext& ctx, const uint8_t*, int32_t& root) {
      init_canon_decoders(ctx, static_cast<uint32_t>(s_set));
      root = ctx.SecondDecoder;
    });
  }
}

TEST(RawBits, CanonSetAboveTwoIsSetTwo) {
  RawFixture a, b;
  init_canon_decoders(*a.ctx, 7);
  init_canon_decoders(*b.ctx, 2);
  EXPECT_EQ(a.ctx->SecondDecoder, b.ctx->SecondDecoder);
  EXPECT_EQ(a.ctx->FreeDecoder, b.ctx->FreeDecoder);
  EXPECT_EQ(std::memcmp(a.ctx->DecoderTable, b.ctx->DecoderTable, sizeof a.ctx->DecoderTable), 0);
  init_canon_decoders(*a.ctx, 0xFFFFFFFFu);
  EXPECT_EQ(std::memcmp(a.ctx->DecoderTable, b.ctx->DecoderTable, sizeof a.ctx->DecoderTable), 0);
}

TEST(RawBits, PredictiveTreesAndStartValue) {
  // Tree 0 is the first of the list, tree 17 the last: decoding both checks every tree between
  // took exactly its own pairs.
  BitWriter bits;
  const std::vector<std::pair<std::string, int>> tree0 = {{"0", 1}, {"10", 3}, {"110", 4}, {"1110", 2},
                                                          {"11110", 7}, {"111110", 5}, {"1111110", 6}, {"1111111", 8}};
  const std::vector<std::pair<std::string, int>> tree17 = {{"00", -26}, {"01", -13}, {"10", 1}, {"110", -39},
                                                           {"1110", 16}, {"11110", -55}, {"111110", -76}, {"111111", 37}};
  for (const auto* list : {&tree0, &tree17}) {
    for (const auto& [code, value] : *list) {
      for (char c : code) bits.Put(c == '1', 1);
    }
  }
  bits.Put(0x15, 6);  // start value, 6 bits
  RawFixture f(bits.Done());
  read_bits(*f.ctx, -1);
  for (const auto& [code, value] : tree0) EXPECT_EQ(read_predictive_token(*f.ctx, 0), value) << code;
  for (const auto& [code, value] : tree17) EXPECT_EQ(read_predictive_token(*f.ctx, 17), value) << code;
  EXPECT_EQ(read_predictive_token(*f.ctx, 18), 0x15 * 4 + 2);

  BitWriter five;
  five.Put(0x15, 5);
  RawFixture g(five.Done());
  std::strcpy(g.ctx->Model, "DC40");
  read_bits(*g.ctx, -1);
  EXPECT_EQ(read_predictive_token(*g.ctx, 18), 0x15 * 8 + 4);
}

TEST(RawBits, FoveonTreeFromCodeWords) {
  std::vector<uint32_t> words(1024, 0);
  words[7] = 1u << 27 | 0;    // "0"
  words[300] = 2u << 27 | 2;  // "10"
  words[1023] = 3u << 27 | 6; // "110"
  words[5] = 3u << 27 | 7;    // "111"
  BitWriter bits;
  bits.Put(0b0'10'110'111'0, 10);
  RawFixture f(bits.Done());
  reset_decoder_table(*f.ctx);
  build_foveon_tree(*f.ctx, words.data(), 0);
  EXPECT_EQ(f.ctx->FreeDecoder, 7);
  read_bits(*f.ctx, -1);
  for (int expected : {7, 300, 1023, 5, 7}) EXPECT_EQ(read_decoded(*f.ctx, 0), expected);
}

TEST(RawBits, FullTableRaisesOverflow) {
  RawFixture f;
  std::vector<uint32_t> none(1024, 0);
  reset_decoder_table(*f.ctx);
  try {
    build_foveon_tree(*f.ctx, none.data(), 0);
    FAIL() << "no overflow";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), ": decoder table overflow");
  }
  reset_decoder_table(*f.ctx);
  try {
    for (int i = 0; i < 20; ++i) build_decoder(*f.ctx, RawCanonSecondTable(0), 0);
    FAIL() << "no overflow";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), ": decoder table overflow");
  }
  EXPECT_LE(f.ctx->FreeDecoder, RawDecoderNodes);
}

TEST(RawBits, CanonLowBitsTest) {
  struct Case {
    std::vector<std::pair<int, int>> bytes;  // position, value
    bool expected;
    const char* what;
  };
  const Case cases[] = {
      {{}, true, "no FF at all"},
      {{{600, 0xFF}, {601, 0}, {9000, 0xFF}}, false, "every FF followed by 0"},
      {{{600, 0xFF}, {601, 0}, {700, 0xFF}, {701, 3}}, true, "an FF followed by a non-zero byte"},
      {{{100, 0xFF}, {101, 5}, {600, 0xFF}}, false, "before 540 nothing counts"},
      {{{16383, 0xFF}}, true, "the last byte is not examined"},
  };
  for (const Case& c : cases) {
    std::string data(20000, '\0');
    for (auto [at, value] : c.bytes) data[at] = static_cast<char>(value);
    RawFixture f(data);
    EXPECT_EQ(canon_has_lowbits(*f.ctx), c.expected) << c.what;
  }
  RawFixture small(std::string(100, '\0'));
  EXPECT_TRUE(canon_has_lowbits(*small.ctx));
  EXPECT_FALSE(small.aborting);
}

TEST(RawBits, SonyKeystreamIsItsOwnInverseAndRunsOn) {
  std::vector<uint32_t> plain(300);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint32_t>(i * 2654435761u);
  RawFixture f;
  std::vector<uint32_t> whole = plain;
  sony_unscramble(*f.ctx, whole.data(), 300, 0x12345678, 1);
  EXPECT_NE(whole, plain);
  // One call or two that run on give the same keystream.
  std::vector<uint32_t> split = plain;
  sony_unscramble(*f.ctx, split.data(), 100, 0x12345678, 1);
  sony_unscramble(*f.ctx, split.data() + 100, 200, 0, 0);
  EXPECT_EQ(split, whole);
  sony_unscramble(*f.ctx, whole.data(), 300, 0x12345678, 1);
  EXPECT_EQ(whole, plain);
  // The first word is combined with pad[1] xor pad[65] of the freshly set-up pad.
  uint32_t key = 7, pad[128];
  for (int p = 0; p < 4; ++p) pad[p] = key = key * 48828125u + 1;
  pad[3] = pad[3] << 1 | (pad[0] ^ pad[2]) >> 31;
  for (int p = 4; p < 127; ++p) pad[p] = (pad[p - 4] ^ pad[p - 2]) << 1 | (pad[p - 3] ^ pad[p - 1]) >> 31;
  uint32_t word = 0;
  sony_unscramble(*f.ctx, &word, 1, 7, 1);
  EXPECT_EQ(word, __builtin_bswap32(pad[0]) ^ __builtin_bswap32(pad[64]));
}

TEST(RawBits, ByteHelpersAndAllocationCheck) {
  const uint8_t in[5] = {1, 2, 3, 4, 5};
  uint8_t out[5] = {};
  swap_byte_pairs(in, out, 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{2, 1, 4, 3, 5}));
  EXPECT_EQ(raw_memcmp("abcd", "abcd", 4), 0);
  EXPECT_EQ(raw_memcmp("abcd", "abad", 4), 'c' - 'a');
  EXPECT_EQ(raw_memcmp("ab\x01", "ab\xFF", 3), 1 - 255);
  const uint8_t hay[] = "xxHEAPCCDRyy";
  EXPECT_EQ(raw_memmem(hay, 12, "HEAPCCDR", 8), hay + 2);
  EXPECT_EQ(raw_memmem(hay, 9, "HEAPCCDR", 8), nullptr);
  EXPECT_NO_THROW(raw_check_alloc(hay, "x()"));
  try {
    raw_check_alloc(nullptr, "canon_compressed_load_raw()");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), ": Out of memory in canon_compressed_load_raw()");
  }
}

}  // namespace
