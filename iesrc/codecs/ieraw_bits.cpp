// The primitives the RAW loaders read through: byte-order readers, the MSB-first bit reader,
// the node table of the Huffman trees with its builders, the fixed Canon and Kodak trees, the
// Sony keystream and a few byte helpers.
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/ieraw.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Canon: per set a first table (16 counts, 13 symbols) and a second (16 counts, 164 symbols).
const uint8_t kCanonFirst[3][29] = {
    {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 5, 6, 2, 7, 1, 8, 9, 0, 10, 11, 255},
    {0, 2, 2, 3, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 3, 2, 4, 1, 5, 0, 6, 7, 9, 8, 10, 11, 255},
    {0, 0, 6, 3, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 5, 7, 4, 8, 3, 9, 2, 0, 10, 1, 11, 255},
};

// Same layout as kCanonFirst: entry i of the first 16 bytes counts the codes that are i+1 bits
// long, and build_decoder hands out the bytes from index 16 on as leaves in code order, shortest
// codes first.
const uint8_t kCanonSecond[3][180] = {
    {0, 2, 2, 2, 1, 4, 2, 1, 2, 5, 1, 1, 0, 0, 0, 139,
     3, 4, 2, 5, 1, 6, 7, 8, 18, 19, 17, 20, 9, 21, 34, 0, 33, 22, 10, 240, 35, 23, 36, 49, 50, 24, 25,
     51, 37, 65, 52, 66, 53, 81, 54, 55, 56, 41, 121, 38, 26, 57, 86, 87, 40, 39, 82, 85, 88, 67, 118,
     89, 119, 84, 97, 249, 113, 120, 117, 150, 151, 73, 183, 83, 215, 116, 182, 152, 71, 72, 149, 105,
     153, 145, 250, 184, 104, 181, 185, 214, 247, 216, 103, 70, 69, 148, 137, 248, 129, 213, 246, 180,
     136, 177, 42, 68, 114, 217, 135, 102, 212, 245, 58, 167, 115, 169, 168, 134, 98, 199, 101, 200,
     201, 161, 244, 209, 233, 90, 146, 133, 166, 231, 147, 232, 193, 198, 122, 100, 225, 74, 106, 230,
     179, 241, 211, 165, 138, 178, 154, 186, 132, 164, 99, 229, 197, 243, 210, 196, 130, 170, 218, 228,
     242, 202, 131, 163, 162, 195, 234, 194, 226, 227, 255, 255},
    {0, 2, 2, 1, 4, 1, 4, 1, 3, 3, 1, 0, 0, 0, 0, 140,
     2, 3, 1, 4, 5, 18, 17, 6, 19, 7, 8, 20, 34, 9, 33, 0, 35, 21, 49, 50, 10, 22, 240, 36, 51, 65, 66,
     25, 23, 37, 24, 81, 52, 67, 82, 41, 53, 97, 57, 113, 98, 54, 83, 38, 56, 26, 55, 129, 39, 145, 121,
     85, 69, 40, 114, 89, 161, 177, 68, 105, 84, 88, 209, 250, 87, 225, 241, 185, 73, 71, 99, 106, 249,
     86, 70, 168, 42, 74, 120, 153, 58, 117, 116, 134, 101, 193, 118, 182, 150, 214, 137, 133, 201, 245,
     149, 180, 199, 247, 138, 151, 184, 115, 183, 216, 217, 135, 167, 122, 72, 130, 132, 234, 244, 166,
     197, 90, 148, 164, 198, 146, 195, 104, 181, 200, 228, 229, 230, 233, 162, 163, 227, 194, 102, 103,
     147, 170, 212, 213, 231, 248, 136, 154, 215, 119, 196, 100, 226, 152, 165, 202, 218, 232, 243, 246,
     169, 178, 179, 242, 210, 131, 186, 211, 255, 255},
    {0, 0, 6, 2, 1, 3, 3, 2, 5, 1, 2, 2, 8, 10, 0, 117,
     4, 5, 3, 6, 2, 7, 1, 8, 9, 18, 19, 20, 17, 21, 10, 22, 23, 240, 0, 34, 33, 24, 35, 25, 36, 50, 49,
     37, 51, 56, 55, 52, 53, 54, 57, 121, 87, 88, 89, 40, 86, 120, 39, 65, 41, 119, 38, 66, 118, 153,
     26, 85, 152, 151, 249, 72, 84, 150, 137, 71, 183, 73, 250, 117, 104, 182, 103, 105, 185, 184, 216,
     82, 215, 136, 181, 116, 81, 70, 217, 248, 58, 214, 135, 69, 122, 149, 213, 246, 134, 180, 169, 148,
     83, 42, 168, 67, 245, 247, 212, 102, 167, 90, 68, 138, 201, 232, 200, 231, 154, 106, 115, 74, 97,
     199, 244, 198, 101, 233, 114, 230, 113, 145, 147, 166, 218, 146, 133, 98, 243, 197, 178, 164, 132,
     186, 100, 165, 179, 210, 129, 229, 211, 170, 196, 202, 242, 177, 228, 209, 131, 99, 234, 195, 226,
     130, 241, 163, 194, 161, 193, 227, 162, 225, 255, 255},
};

// The 18 predictive Kodak trees, one after the other, as (depth, value) pairs.
struct TDepthValue {
  // Code length in bits of this leaf; build_predictive_tree keeps branching until the node's level
  // reaches it.
  int8_t Depth;
  // Value that read_decoded returns for the leaf; the later trees hold negative values too.
  int8_t Value;
};
// Pairs list the leaves left to right in code order. In the first tree {1,1} becomes code 0 giving
// 1 and {2,3} code 10 giving 3, down to {7,6} and {7,8} as 1111110 and 1111111. Those eight depths
// fill the tree exactly, so the ninth pair starts the second tree.
const TDepthValue kPredictivePairs[] = {
    {1, 1},   {2, 3},   {3, 4},   {4, 2},   {5, 7},   {6, 5},  {7, 6},   {7, 8},   {1, 0},   {2, 1},
    {3, 3},   {4, 4},   {5, 2},   {6, 7},   {7, 6},   {8, 5},  {8, 8},   {2, 1},   {2, 3},   {3, 0},
    {3, 2},   {3, 4},   {4, 6},   {5, 5},   {6, 7},   {6, 8},  {2, 0},   {2, 1},   {2, 3},   {3, 2},
    {4, 4},   {5, 6},   {6, 7},   {7, 5},   {7, 8},   {2, 1},  {2, 4},   {3, 0},   {3, 2},   {3, 3},
    {4, 7},   {5, 5},   {6, 6},   {6, 8},   {2, 3},   {3, 1},  {3, 2},   {3, 4},   {3, 5},   {3, 6},
    {4, 7},   {5, 0},   {5, 8},   {2, 3},   {2, 6},   {3, 0},  {3, 1},   {4, 4},   {4, 5},   {4, 7},
    {5, 2},   {5, 8},   {2, 4},   {2, 7},   {3, 3},   {3, 6},  {4, 1},   {4, 2},   {4, 5},   {5, 0},
    {5, 8},   {2, 6},   {3, 1},   {3, 3},   {3, 5},   {3, 7},  {3, 8},   {4, 0},   {5, 2},   {5, 4},
    {2, 0},   {2, 1},   {3, 2},   {3, 3},   {4, 4},   {4, 5},  {5, 6},   {5, 7},   {4, 8},   {1, 0},
    {2, 2},   {2, -2},  {1, -3},  {1, 3},   {2, -17}, {2, -5}, {2, 5},   {2, 17},  {2, -7},  {2, 2},
    {2, 9},   {2, 18},  {2, -18}, {2, -9},  {2, -2},  {2, 7},  {2, -28}, {2, 28},  {3, -49}, {3, -9},
    {3, 9},   {4, 49},  {5, -79}, {5, 79},  {2, -1},  {2, 13}, {2, 26},  {3, 39},  {4, -16}, {5, 55},
    {6, -37}, {6, 76},  {2, -26}, {2, -13}, {2, 1},   {3, -39}, {4, 16}, {5, -55}, {6, -76}, {6, 37},
};
// Bound for build_predictive_tree: a cursor at this count stops the build.
constexpr int32_t kPredictivePairCount = sizeof kPredictivePairs / sizeof kPredictivePairs[0];

// The next free node; raises when the table is full.
int32_t TakeNode(RawContext& ctx) {
  // FreeDecoder counts the nodes handed out since reset_decoder_table; an index outside the table
  // throws before any node is written.
  if (ctx.FreeDecoder < 0 || ctx.FreeDecoder >= RawDecoderNodes) throw Exception(": decoder table overflow");
  return ctx.FreeDecoder++;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Allocation check and stream access

[[noreturn]] void raw_out_of_memory(const char* routine) {
  // Puts the routine name into the EOutOfMemory message; [[noreturn]] lets callers go on as if the
  // allocation succeeded.
  throw EOutOfMemory(std::string(": Out of memory in ") + routine);
}

// A null block throws through raw_out_of_memory; any other pointer returns without effect.
void raw_check_alloc(const void* block, const char* routine) {
  if (!block) raw_out_of_memory(routine);
}

// Positions count from ctx.Origin, so the RAW data can start inside a larger stream; a negative
// position lands on the origin.
void raw_seek(RawContext& ctx, int64_t position) { ctx.Stream->Seek(ctx.Origin + std::max<int64_t>(0, position)); }
int64_t raw_tell(const RawContext& ctx) { return ctx.Stream->Position() - ctx.Origin; }
// Bytes from the origin to the end of the stream, or 0 when the origin lies past the end.
int64_t raw_file_size(const RawContext& ctx) { return std::max<int64_t>(0, ctx.Stream->Size() - ctx.Origin); }
// Zero or negative counts read nothing.
void raw_read(RawContext& ctx, void* buffer, int64_t count) {
  if (count > 0) ctx.Stream->Read(buffer, count);
}

uint8_t read_byte(RawContext& ctx) { return ctx.Stream->U8(); }

// ByteOrder 0x4949 puts the first byte low, so bytes 0x34 0x12 give 0x1234; any other value, not
// only 0x4D4D, gives 0x3412.
uint16_t read_word(RawContext& ctx) {
  const uint32_t a = read_byte(ctx);
  const uint32_t b = read_byte(ctx);
  return static_cast<uint16_t>(ctx.ByteOrder == 0x4949 ? (a | b << 8) : (a << 8 | b));
}

// Same rule over four bytes: 01 02 03 04 give 0x04030201 under 0x4949 and 0x01020304 otherwise.
// The bytes are widened to 32 bits first, so the shift by 24 stays in range.
uint32_t read_dword(RawContext& ctx) {
  uint32_t b[4];
  for (uint32_t& v : b) v = read_byte(ctx);
  if (ctx.ByteOrder == 0x4949) return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
  return b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

namespace {
// Tops BitBuffer up a byte at a time until at least 25 unread bits sit in its low end, so one fill
// covers any request of up to 24 bits. The newest byte enters at bit 0 and older bits move up.
void FillBits(RawContext& ctx) {
  while (ctx.BitCount < 25) {
    // Past the end the reader feeds zeros without a read: looking ahead is no short read.
    if (ctx.Stream->BytesLeft() <= 0) {
      // BitsPastEnd counts these fed zero bytes; only read_bits(-1) clears it.
      ctx.BitBuffer = static_cast<int32_t>(static_cast<uint32_t>(ctx.BitBuffer) << 8);
      ctx.BitCount += 8;
      ++ctx.BitsPastEnd;
      continue;
    }
    const uint32_t c = read_byte(ctx);
    // With ZeroAfterFF set, the byte after each 0xFF is read and discarded whatever its value,
    // unless the stream has just ended.
    if (ctx.ZeroAfterFF && c == 0xFF && ctx.Stream->BytesLeft() > 0) read_byte(ctx);
    ctx.BitBuffer = static_cast<int32_t>(static_cast<uint32_t>(ctx.BitBuffer) << 8 | c);
    ctx.BitCount += 8;
  }
}
}  // namespace

// Returns the next n bits, oldest first. An n of 0 reads nothing. An n of -1 empties the buffer,
// clears BitsPastEnd, refills and returns 0. Other values of n are clamped to 1..24.
uint32_t read_bits(RawContext& ctx, int32_t n) {
  if (n == 0) return 0;
  if (n == -1) {
    ctx.BitBuffer = ctx.BitCount = ctx.BitsPastEnd = 0;
    FillBits(ctx);
    return 0;
  }
  n = std::clamp(n, 1, 24);
  // A reader never reset starts empty.
  if (ctx.BitCount < n) FillBits(ctx);
  // The unread bits are the low BitCount bits of the buffer: the left shift moves the oldest one
  // to bit 31 and the right shift keeps the top n. With BitCount 28 and n 3, the shifts are 4 and
  // 29.
  const uint32_t result = (static_cast<uint32_t>(ctx.BitBuffer) << (32 - ctx.BitCount)) >> (32 - n);
  ctx.BitCount -= n;
  // Refilling after each read leaves BitCount at 25 or more between calls, so the fill before the
  // shift only matters when BitCount was not left by an earlier call.
  FillBits(ctx);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Decoder trees

void reset_decoder_table(RawContext& ctx) {
  // A zero Branch[0] marks a leaf in read_decoded, so a cleared table reads as empty leaves of
  // value 0.
  std::memset(ctx.DecoderTable, 0, sizeof ctx.DecoderTable);
  // read_predictive_token takes a FreeDecoder of 0 as the sign that its trees still have to be
  // built.
  ctx.FreeDecoder = 0;
}

// Builds a canonical Huffman tree from 16 length counts and the symbols after them. It recurses
// into Branch[0] before Branch[1], so the codes of each length go out in symbol order. Returns a
// pointer just past the symbols used.
const uint8_t* build_decoder(RawContext& ctx, const uint8_t* table, int32_t level) {
  // Only the root call restarts the leaf count; deeper calls share it.
  if (level == 0) ctx.LeafCount = 0;
  const int32_t node = TakeNode(ctx);
  int32_t i = 0, sum = 0;
  while (sum <= ctx.LeafCount && i < 16) sum += table[i++];
  // With every code assigned, the node stays an empty leaf.
  if (ctx.LeafCount < sum) {
    // Worked with kCanonFirst[0] (counts 0,1,4,…): the root and its left child branch because i is
    // 2, and the node at level 2 takes leaf 4 as code 00. Its sibling finds i of 3 and branches
    // into leaves 3 and 5 as codes 010 and 011.
    if (level < i) {
      ctx.DecoderTable[node].Branch[0] = ctx.FreeDecoder;
      build_decoder(ctx, table, level + 1);
      ctx.DecoderTable[node].Branch[1] = ctx.FreeDecoder;
      build_decoder(ctx, table, level + 1);
    } else {
      ctx.DecoderTable[node].Leaf = table[16 + ctx.LeafCount++];
    }
  }
  return table + 16 + ctx.LeafCount;
}

// Puts both trees of one set in one table: the first rooted at node 0, the second at
// SecondDecoder. Sets above 2 use set 2.
void init_canon_decoders(RawContext& ctx, uint32_t set) {
  set = std::min<uint32_t>(set, 2);
  reset_decoder_table(ctx);
  build_decoder(ctx, kCanonFirst[set], 0);
  ctx.SecondDecoder = ctx.FreeDecoder;
  build_decoder(ctx, kCanonSecond[set], 0);
}

// The same tables without building them; sets outside 0..2 are clamped.
const uint8_t* RawCanonFirstTable(int32_t set) { return kCanonFirst[std::clamp(set, 0, 2)]; }
const uint8_t* RawCanonSecondTable(int32_t set) { return kCanonSecond[std::clamp(set, 0, 2)]; }

// Walks down from root taking one bit per inner node, 0 to Branch[0] and 1 to Branch[1], and
// returns the leaf value. A root outside the table is clamped into it.
int32_t read_decoded(RawContext& ctx, int32_t root) {
  int32_t node = std::clamp(root, 0, RawDecoderNodes - 1);
  // Every inner node lies after its parent, so the walk ends within the table.
  while (ctx.DecoderTable[node].Branch[0]) {
    const int32_t next = ctx.DecoderTable[node].Branch[read_bits(ctx, 1)];
    // A child that does not lie after the current node, or lies outside the table, ends the walk
    // at the current node.
    if (next <= node || next >= RawDecoderNodes) break;
    node = next;
  }
  // TokenNode keeps the node where the walk ended, leaf or not.
  ctx.TokenNode = node;
  return ctx.DecoderTable[node].Leaf;
}

// Builds one tree from the pairs at cursor, left before right, and returns the cursor past the
// pairs it used. A node whose level is below the next pair's depth branches; otherwise it becomes
// that pair's leaf.
int32_t build_predictive_tree(RawContext& ctx, int32_t cursor, int32_t level) {
  const int32_t node = TakeNode(ctx);
  // Once the pairs are used up, the node just taken stays an empty leaf.
  if (cursor >= kPredictivePairCount) return cursor;
  if (level < kPredictivePairs[cursor].Depth) {
    ctx.DecoderTable[node].Branch[0] = ctx.FreeDecoder;
    cursor = build_predictive_tree(ctx, cursor, level + 1);
    ctx.DecoderTable[node].Branch[1] = ctx.FreeDecoder;
    cursor = build_predictive_tree(ctx, cursor, level + 1);
  } else {
    ctx.DecoderTable[node].Leaf = kPredictivePairs[cursor++].Value;
  }
  return cursor;
}

// On the first call after reset_decoder_table, builds every tree in TreeRoots one after the other
// from the shared cursor and records each root.
int32_t read_predictive_token(RawContext& ctx, int32_t tree) {
  if (ctx.FreeDecoder == 0) {
    ctx.TreeCursor = 0;
    for (int32_t& root : ctx.TreeRoots) {
      root = ctx.FreeDecoder;
      ctx.TreeCursor = build_predictive_tree(ctx, ctx.TreeCursor, 0);
    }
  }
  // Tree 18 has no table and reads plain bits. With a Model[2] of '4' (as in DC40), bits of 3 give
  // 3*8+4 = 28; otherwise 6 bits are read, and 3 gives 3*4+2 = 14.
  if (tree == 18) {
    if (ctx.Model[2] == '4') return static_cast<int32_t>(read_bits(ctx, 5)) * 8 + 4;
    return static_cast<int32_t>(read_bits(ctx, 6)) * 4 + 2;
  }
  // Trees outside 0..17 return 0 and read no bits.
  if (tree < 0 || tree > 17) return 0;
  return read_decoded(ctx, ctx.TreeRoots[tree]);
}

// Builds a tree against 1024 code words, each code holding its length in bits 27..31 and its bits
// in the low 27. A node whose code appears in codeWords becomes a leaf holding that index;
// otherwise it branches, appending 0 and then 1.
void build_foveon_tree(RawContext& ctx, const uint32_t* codeWords, uint32_t code) {
  const int32_t node = TakeNode(ctx);
  // The root's code 0 is never looked up.
  if (code) {
    for (int32_t i = 0; i < 1024; ++i) {
      if (codeWords[i] == code) {
        ctx.DecoderTable[node].Leaf = i;
        return;
      }
    }
  }
  // A code already 27 bits long ends the branch as an empty leaf.
  if ((code >> 27) >= 27) return;
  // Adds one to the length and shifts in a 0 bit. From 0 the children are length 1 with bits 0 and
  // 1; from length 1 with bit 1 they are length 2 with bits 10 and 11.
  const uint32_t next = (((code >> 27) + 1) << 27) | ((code << 1) & 0x7FFFFFF);
  ctx.DecoderTable[node].Branch[0] = ctx.FreeDecoder;
  build_foveon_tree(ctx, codeWords, next);
  ctx.DecoderTable[node].Branch[1] = ctx.FreeDecoder;
  build_foveon_tree(ctx, codeWords, next + 1);
}

// ---------------------------------------------------------------------------------------------
// Canon low bits, Sony keystream, byte helpers

bool canon_has_lowbits(RawContext& ctx) {
  // Reads up to 16384 bytes from the origin, the rest staying zero, and scans from offset 540. The
  // first 0xFF followed by a non-zero byte gives true. If every 0xFF seen is followed by 0 the
  // answer is false, and with no 0xFF at all it is true.
  uint8_t test[16384] = {};
  raw_seek(ctx, 0);
  raw_read(ctx, test, std::min<int64_t>(sizeof test, raw_file_size(ctx)));
  bool answer = true;
  for (int32_t i = 540; i < static_cast<int32_t>(sizeof test) - 1; ++i) {
    if (test[i] != 0xFF) continue;
    if (test[i + 1]) return true;
    answer = false;
  }
  return answer;
}

// XORs count words with a keystream held in SonyPad and SonyIndex. A non-zero restart rebuilds the
// pad from key; without it the stream resumes where the last call stopped, so the blocks of one
// stream must be passed in order.
void sony_unscramble(RawContext& ctx, uint32_t* words, int32_t count, uint32_t key, int32_t restart) {
  uint32_t* pad = ctx.SonyPad;
  if (restart) {
    // Four steps of a linear congruential update on key seed the first four words.
    for (int32_t p = 0; p < 4; ++p) pad[p] = key = key * 48828125u + 1;
    pad[3] = pad[3] << 1 | (pad[0] ^ pad[2]) >> 31;
    // Each later word is the XOR of the words four and two back, shifted left one place, with bit
    // 31 of the XOR of the words three and one back moved into bit 0.
    for (int32_t p = 4; p < 127; ++p) pad[p] = (pad[p - 4] ^ pad[p - 2]) << 1 | (pad[p - 3] ^ pad[p - 1]) >> 31;
    // Byte-swaps each word of the pad with the GCC/Clang builtin.
    for (int32_t p = 0; p < 127; ++p) pad[p] = __builtin_bswap32(pad[p]);
    // Starting at 127 makes the first word fill slot 127 from slots 0 and 64.
    ctx.SonyIndex = 127;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t p = ctx.SonyIndex;
    // Indices wrap at 128, so the pad must hold 128 words. Each step overwrites slot p with the
    // XOR of the slots 1 and 65 ahead and uses it as the key word.
    pad[p & 127] = pad[(p + 1) & 127] ^ pad[(p + 65) & 127];
    words[i] ^= pad[p & 127];
    ++ctx.SonyIndex;
  }
}

// Swaps each byte pair and copies an odd last byte as is: 01 02 03 04 05 become 02 01 04 03 05.
// The first byte of a pair is saved before either write, so source and destination may be the same
// buffer.
void swap_byte_pairs(const uint8_t* source, uint8_t* destination, int32_t length) {
  int32_t i = 0;
  for (; i + 1 < length; i += 2) {
    const uint8_t a = source[i];
    destination[i] = source[i + 1];
    destination[i + 1] = a;
  }
  if (i < length) destination[i] = source[i];
}

// Difference of the first unequal bytes taken as unsigned. Returns 0 when all length bytes match
// or length is 0 or less.
int32_t raw_memcmp(const void* a, const void* b, int32_t length) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (int32_t i = 0; i < length; ++i) {
    if (x[i] != y[i]) return int32_t{x[i]} - int32_t{y[i]};
  }
  return 0;
}

// Returns the lowest offset where pattern occurs. An empty pattern matches at the start, and a
// pattern longer than the buffer gives nullptr.
const uint8_t* raw_memmem(const uint8_t* buffer, int32_t length, const void* pattern, int32_t patternLength) {
  if (patternLength <= 0) return buffer;
  for (int32_t i = 0; i + patternLength <= length; ++i) {
    if (raw_memcmp(buffer + i, pattern, patternLength) == 0) return buffer + i;
  }
  return nullptr;
}
