// The CIFF heap of "HEAPCCDR" files as identification reads it: names, raw geometry, the
// decoder set and the white balance the camera recorded. Heaps may nest; a heap that points
// at itself stops at a fixed depth.
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/ieraw.h"

namespace {

constexpr int32_t kMaxHeapDepth = 8;

bool ModelIs(const RawContext& ctx, const char* model) { return std::strcmp(ctx.Model, model) == 0; }

// r, red, blue, divisor: a zero r clears the red balance, a zero divisor takes blue as it is.
void ReadRecordedBalance(RawContext& ctx) {
  // The caller must first seek to the balance block, because the four words are read from the
  // current position. Red is the second word over the first, so words 512 and 1024 give red 2.0.
  const uint16_t r = read_word(ctx);
  if (r != 0) ctx.CameraRed = static_cast<float>(read_word(ctx)) / r;
  else ctx.CameraRed = 0;
  const uint16_t b = read_word(ctx);
  const uint16_t d = read_word(ctx);
  // A nonzero divisor gives a ratio: b 600 and d 400 give blue 1.5.
  ctx.CameraBlue = d != 0 ? static_cast<float>(b) / d : b;
}

// The last four bytes of the heap hold the directory offset, counted from the heap start. The
// directory is a count word followed by 10-byte records: a type word, a length dword and an offset
// dword. wbi carries the index from record 4138 to later records of this same heap only, so the
// order of records in the directory decides which balance is read.
void ReadHeap(RawContext& ctx, int64_t offset, int64_t length, int32_t depth) {
  if (depth >= kMaxHeapDepth) return;
  const int64_t fsize = raw_file_size(ctx);
  raw_seek(ctx, offset + length - 4);
  const int64_t directory = offset + read_dword(ctx);
  if (directory >= fsize) return;
  raw_seek(ctx, directory);
  // Bytes after the count word. Dividing them by 10 caps the records at what the file can hold, so
  // 95 bytes allow 9 records.
  const int64_t left = std::max<int64_t>(0, fsize - raw_tell(ctx) - 2);
  // ReadBudget is one pool shared by every nested heap, and a negative budget counts as zero.
  // Nesting therefore cannot read more records in total than read_ciff_heap allowed.
  const int32_t records = static_cast<int32_t>(std::min<int64_t>({read_word(ctx), left / 10, std::max(0, ctx.ReadBudget)}));
  ctx.ReadBudget -= records;
  int32_t wbi = -1;
  for (int32_t i = 0; i < records; ++i) {
    const uint16_t type = read_word(ctx);
    const uint32_t len = read_dword(ctx);
    const uint32_t roff = read_dword(ctx);
    // Every branch seeks elsewhere, and nested calls move the stream, so this position is restored
    // at the end of each record.
    const int64_t after = raw_tell(ctx);
    // When the top two bits are 01, the data sits in the record's own eight length and offset
    // bytes, which start 8 bytes back. Otherwise roff is counted from the heap start.
    const int64_t data = (type >> 14) == 1 ? after - 8 : offset + roff;
    raw_seek(ctx, data);
    // The record's data and length become the nested heap's offset and length.
    if ((type >> 8) == 0x28 || (type >> 8) == 0x30) {
      ReadHeap(ctx, data, len, depth + 1);
    } else if (type == 2058) {
      // Make and Model lie back to back, each ending in a zero. Forcing the 65th byte to zero
      // keeps strlen inside the buffer, and Model is read from just past Make's terminator.
      raw_read(ctx, ctx.Make, 64);
      ctx.Make[64] = 0;
      raw_seek(ctx, data + static_cast<int64_t>(std::strlen(ctx.Make)) + 1);
      raw_read(ctx, ctx.Model, 64);
      ctx.Model[64] = 0;
    } else if (type == 4138) {
      raw_seek(ctx, data + 14);
      wbi = read_word(ctx);
      // Index 6 becomes 7 for the two listed models only.
      if (wbi == 6 && (ModelIs(ctx, "Canon EOS DIGITAL REBEL") || ModelIs(ctx, "Canon EOS 300D DIGITAL"))) wbi = 7;
    } else if (type == 4140) {
      if (ModelIs(ctx, "Canon PowerShot G1") || ModelIs(ctx, "Canon PowerShot Pro90 IS")) {
        raw_seek(ctx, data + 120);
        // Each word is written in this order and shifted left by 4, so 1000 becomes 16000.
        for (uint16_t* white : {&ctx.White[0][1], &ctx.White[0][0], &ctx.White[1][0], &ctx.White[1][1]}) {
          *white = static_cast<uint16_t>(read_word(ctx) << 4);
        }
      } else {
        raw_seek(ctx, data + 100);
        // Index 6 with a zero dword becomes 15, and a later 4144 record then reads the white
        // table.
        if (wbi == 6 && read_dword(ctx) == 0) {
          wbi = 15;
        } else {
          raw_seek(ctx, data + 100);
          ReadRecordedBalance(ctx);
        }
      }
    } else if (type == 50) {
      if (ModelIs(ctx, "Canon EOS D30")) {
        raw_seek(ctx, data + 72);
        ReadRecordedBalance(ctx);
      } else if (ctx.CameraRed == 0) {
        static const int32_t kSlots[] = {1, 2, 3, 4, 5, 1};
        // Balance blocks are 8 bytes each, starting at offset 80. wbi 0 maps to slot 1 at offset
        // 88, and an unset or out-of-range wbi reads slot 0 at offset 80. This runs only while
        // CameraRed is still zero, so an earlier balance wins.
        raw_seek(ctx, data + 80 + 8 * (wbi >= 0 && wbi <= 5 ? kSlots[wbi] : 0));
        ReadRecordedBalance(ctx);
      }
    } else if (type == 4265) {
      if (ModelIs(ctx, "Canon EOS 10D") && wbi >= 0 && wbi <= 9) {
        static const int32_t kMap[] = {0, 1, 3, 4, 5, 6, 0, 0, 2, 8};
        wbi = kMap[wbi];
      }
      // Only an index whose four words lie inside the record.
      if (wbi >= 0 && int64_t{8} * wbi + 2 + 8 <= len) {
        // wbi 3 reads at data + 26 and needs len of at least 34. A zero w1 or w2 leaves the
        // earlier value in place.
        raw_seek(ctx, data + 8 * wbi + 2);
        const float w0 = read_word(ctx), w1 = read_word(ctx), w2 = read_word(ctx), w3 = read_word(ctx);
        if (w1 != 0) ctx.CameraRed = w0 / w1;
        if (w2 != 0) ctx.CameraBlue = w3 / w2;
      }
    } else if (type == 4144) {
      // The stream is already at the record data, where the table starts.
      if (wbi > 14) read_ciff_white_table(ctx);
    } else if (type == 4145) {
      raw_seek(ctx, data + 2);
      ctx.RawWidth = read_word(ctx);
      ctx.RawHeight = read_word(ctx);
    } else if (type == 6197) {
      init_canon_decoders(ctx, read_dword(ctx));
    }
    raw_seek(ctx, after);
  }
  // -1 tells apply_white_balance to use automatic averaging even when camera balance is requested.
  if (wbi == 0 && ModelIs(ctx, "Canon EOS D30")) ctx.CameraRed = -1;
}

}  // namespace

void read_ciff_heap(RawContext& ctx, int64_t offset, int64_t length) {
  // ReadHeap spends this budget, so it is reset before each top-level walk.
  ctx.ReadBudget = RawReadBudget;
  ReadHeap(ctx, offset, length, 0);
}

void read_ciff_white_table(RawContext& ctx) {
  read_word(ctx);
  // If a check fails, the function returns with White unchanged.
  if (read_dword(ctx) != 0x00080008) return;
  if (read_dword(ctx) == 0) return;
  const int32_t bits = read_word(ctx);
  if (bits != 10 && bits != 12) return;
  // Values are unpacked from the most significant bit down. Each 16-bit word is XORed with one of
  // two masks, chosen by whether the word count is odd or even. The buffer never holds more than
  // bits + 15 pending bits, which fits in 32.
  uint32_t buffer = 0;
  int32_t buffered = 0, word = 0;
  for (auto& row : ctx.White) {
    for (uint16_t& value : row) {
      if (buffered < bits) {
        ++word;
        const uint32_t mask = (word & 1) ? 38517 : 51209;
        buffer = buffer << 16 | (read_word(ctx) ^ mask);
        buffered += 16;
      }
      // Values are scaled to 14 bits: a 12-bit 4095 becomes 16380, and a 10-bit value is shifted
      // by 4.
      value = static_cast<uint16_t>(((buffer >> (buffered - bits)) & ((1u << bits) - 1)) << (14 - bits));
      buffered -= bits;
    }
  }
}
