// TIFF LZW: the row decoder over a strip and the hashed encoder.
#include "iesrc/codecs/tiflzw.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "iesrc/core/hyieutils.h"

namespace {

constexpr int kClear = 256;
constexpr int kEOI = 257;
constexpr int kFirst = 258;
constexpr int kTableSize = 4098;
constexpr int kLastEntry = 4096;  // an entry at or past this is a damaged stream
constexpr int kInline = 26;
// No string is longer than the table has entries; the slack lets short strings copy whole.
constexpr int32_t kLongestString = 4096 + kInline;

// Strings of up to kInline bytes are kept whole in their entry and copied in one fixed move;
// longer ones are their prefix entry plus one byte. An entry is 32 bytes on a 32-byte boundary:
// the table stays small in the cache and no entry straddles two cache lines.
struct alignas(32) TEntry {
  uint8_t Bytes[kInline];
  uint16_t Prefix;
  uint16_t Length;
  uint8_t First;
  uint8_t Last;
};
static_assert(sizeof(TEntry) == 32);

// The hot part of the decoder's state, copied into a local for each row so that the compiler
// can keep it in registers while bytes are stored through the output pointer.
struct TCursor {
  const uint8_t* Source = nullptr;
  int64_t SourceLength = 0;
  int64_t Position = 0;  // next byte to enter the bit buffer
  uint64_t Bits = 0;     // unread bits, most significant first
  int BitCount = 0;
  int Width = 9;
  int Next = kFirst;
  int Previous = -1;
  int32_t Held = 0;
};

struct TDecoder {
  TCursor C;
  std::vector<uint8_t> Reversed;  // the strip in fill order 1 when it came in fill order 2
  // Codes of the first TIFF writers (see DecodeOldStyleRow).
  bool OldStyle = false;
  bool Ended = false;
  bool Failed = false;
  int32_t RowLength = 0;
  std::unique_ptr<uint8_t[]> Out;
  int64_t OutLength = 0;
  TEntry Table[kTableSize];
};

// The next code, or -1 when its bits would reach past the strip.
inline int ReadCode(TCursor& c) {
  if (c.BitCount < c.Width) {
    if (c.Position + 8 <= c.SourceLength) {
      // Whole bytes up to 56 bits; the bytes not taken are read again next time.
      uint64_t word;
      std::memcpy(&word, c.Source + c.Position, 8);
      word = __builtin_bswap64(word);
      const int take = (63 - c.BitCount) >> 3;
      c.Bits |= word >> c.BitCount;
      c.Bits &= ~uint64_t{0} << (64 - c.BitCount - 8 * take);
      c.Position += take;
      c.BitCount += 8 * take;
    } else {
      while (c.BitCount <= 56 && c.Position < c.SourceLength) {
        c.Bits |= uint64_t{c.Source[c.Position++]} << (56 - c.BitCount);
        c.BitCount += 8;
      }
      if (c.BitCount < c.Width) return -1;
    }
  }
  const int code = static_cast<int>(c.Bits >> (64 - c.Width));
  c.Bits <<= c.Width;
  c.BitCount -= c.Width;
  return code;
}

// Adds previous string + `byte` as the next entry; false when the table is full.
inline bool AddEntry(TCursor& c, TEntry* table, int previous, uint8_t byte) {
  if (c.Next >= kLastEntry) return false;
  TEntry& entry = table[c.Next];
  const TEntry& from = table[previous];
  const int length = from.Length + 1;
  entry.Length = static_cast<uint16_t>(length);
  entry.First = from.First;
  entry.Last = byte;
  entry.Prefix = static_cast<uint16_t>(previous);
  if (length <= kInline) {
    std::memcpy(entry.Bytes, from.Bytes, kInline);
    entry.Bytes[length - 1] = byte;
  }
  ++c.Next;
  // Early change: the codes widen one entry before the table needs them.
  if (c.Next == (1 << c.Width) - 1 && c.Width < 12) ++c.Width;
  return true;
}

inline void OutputString(TCursor& c, const TEntry* table, uint8_t* base, int code) {
  const TEntry* entry = &table[code];
  uint8_t* out = base + c.Held;
  const int length = entry->Length;
  c.Held += length;
  if (length <= kInline) {
    std::memcpy(out, entry->Bytes, kInline);
    return;
  }
  uint8_t* tail = out + length;
  while (entry->Length > kInline) {
    *--tail = entry->Last;
    entry = &table[entry->Prefix];
  }
  std::memcpy(out, entry->Bytes, entry->Length);
}

// Decodes until the row is full, the data ends or an EOI comes; false for damaged data.
bool DecodeRow(TCursor& c, TEntry* table, uint8_t* out, int32_t rowLength, bool& ended) {
  while (c.Held < rowLength && !ended) {
    int code = ReadCode(c);
    if (code == kClear) {
      c.Next = kFirst;
      c.Width = 9;
      do code = ReadCode(c);
      while (code == kClear);
      if (code < 0 || code == kEOI) {
        ended = true;
        break;
      }
      if (code >= c.Next) return false;
      out[c.Held++] = static_cast<uint8_t>(code);
      c.Previous = code;
      continue;
    }
    if (code < 0 || code == kEOI) {
      ended = true;
      break;
    }
    // With no leading Clear the first code is its own previous code.
    if (c.Previous < 0) {
      if (code >= 256) return false;
      c.Previous = code;
    }
    if (code > c.Next) return false;
    if (code == c.Next) {
      if (!AddEntry(c, table, c.Previous, table[c.Previous].First)) return false;
      OutputString(c, table, out, code);
    } else {
      OutputString(c, table, out, code);
      if (!AddEntry(c, table, c.Previous, table[code].First)) return false;
    }
    c.Previous = code;
  }
  return true;
}

// The codes of the first TIFF writers: least significant bit first, widened only when the table
// needs the wider code, and a table never cleared once full (its later entries could not be
// coded anyway). Kept apart from DecodeRow, whose loop is the common one.
int ReadOldStyleCode(TCursor& c) {
  if (c.BitCount < c.Width) {
    while (c.BitCount <= 56 && c.Position < c.SourceLength) {
      c.Bits |= uint64_t{c.Source[c.Position++]} << c.BitCount;
      c.BitCount += 8;
    }
    if (c.BitCount < c.Width) return -1;
  }
  const int code = static_cast<int>(c.Bits & ((uint64_t{1} << c.Width) - 1));
  c.Bits >>= c.Width;
  c.BitCount -= c.Width;
  return code;
}

void AddOldStyleEntry(TCursor& c, TEntry* table, int previous, uint8_t byte) {
  if (c.Next >= kLastEntry) return;
  const int width = c.Width;
  AddEntry(c, table, previous, byte);
  // AddEntry widens one entry early; these codes widen when the table reaches the next power.
  c.Width = width;
  if (c.Next == (1 << c.Width) && c.Width < 12) ++c.Width;
}

bool DecodeOldStyleRow(TCursor& c, TEntry* table, uint8_t* out, int32_t rowLength, bool& ended) {
  while (c.Held < rowLength && !ended) {
    int code = ReadOldStyleCode(c);
    if (code == kClear) {
      c.Next = kFirst;
      c.Width = 9;
      do code = ReadOldStyleCode(c);
      while (code == kClear);
      if (code < 0 || code == kEOI) {
        ended = true;
        break;
      }
      if (code >= c.Next) return false;
      out[c.Held++] = static_cast<uint8_t>(code);
      c.Previous = code;
      continue;
    }
    if (code < 0 || code == kEOI) {
      ended = true;
      break;
    }
    if (c.Previous < 0) {
      if (code >= 256) return false;
      c.Previous = code;
    }
    if (code > c.Next || code >= kLastEntry) return false;
    if (code == c.Next) {
      AddOldStyleEntry(c, table, c.Previous, table[c.Previous].First);
      OutputString(c, table, out, code);
    } else {
      OutputString(c, table, out, code);
      AddOldStyleEntry(c, table, c.Previous, table[code].First);
    }
    c.Previous = code;
  }
  return true;
}

bool DecodeLZWRow(TDecoder& d) {
  uint8_t* out = d.Out.get();
  // Bytes of the last string that ran past the previous row begin this one.
  if (d.C.Held > d.RowLength) {
    std::memmove(out, out + d.RowLength, static_cast<size_t>(d.C.Held - d.RowLength));
    d.C.Held -= d.RowLength;
  } else {
    d.C.Held = 0;
  }
  TCursor c = d.C;
  bool ended = d.Ended;
  const bool sound = d.OldStyle ? DecodeOldStyleRow(c, d.Table, out, d.RowLength, ended)
                                : DecodeRow(c, d.Table, out, d.RowLength, ended);
  d.C = c;
  d.Ended = ended;
  if (!sound) return false;
  if (c.Held < d.RowLength) std::memset(out + c.Held, 0, static_cast<size_t>(d.RowLength - c.Held));
  return true;
}

// A strip's decoder is often used for a single row: the last one released on this thread is
// kept, so the next strip finds its table allocated, warm in the cache and with the 256 single
// bytes still in place (only entries from kFirst on ever change).
thread_local std::unique_ptr<TDecoder> g_spareDecoder;

std::unique_ptr<TDecoder> NewDecoder(const uint8_t* source, int32_t sourceLength, int32_t rowLength,
                                     int32_t fillOrder) {
  std::unique_ptr<TDecoder> d = std::move(g_spareDecoder);
  if (!d) {
    d = std::make_unique<TDecoder>();
    for (int i = 0; i < 256; ++i) {
      TEntry& entry = d->Table[i];
      std::memset(entry.Bytes, 0, kInline);
      entry.Bytes[0] = static_cast<uint8_t>(i);
      entry.Length = 1;
      entry.First = entry.Last = static_cast<uint8_t>(i);
      entry.Prefix = 0;
    }
  }
  d->C = TCursor{};
  d->C.SourceLength = sourceLength;
  if (fillOrder == 2) {
    d->Reversed.resize(static_cast<size_t>(sourceLength));
    for (int32_t i = 0; i < sourceLength; ++i) d->Reversed[i] = IEReverseBits[source[i]];
    d->C.Source = d->Reversed.data();
  } else {
    d->C.Source = source;
  }
  // Such a stream opens with Clear, 256 least significant bit first: a zero byte, then a byte
  // with its lowest bit set (in the current order a leading Clear starts with $80).
  d->OldStyle = sourceLength >= 2 && d->C.Source[0] == 0 && (d->C.Source[1] & 1) != 0;
  d->Ended = false;
  d->Failed = false;
  d->RowLength = rowLength;
  const int64_t outLength = int64_t{rowLength} + kLongestString;
  if (outLength > d->OutLength) {
    d->Out.reset(new uint8_t[static_cast<size_t>(outLength)]);
    d->OutLength = outLength;
  }
  return d;
}

void ReleaseDecoder(TDecoder* d) {
  if (g_spareDecoder) {
    delete d;
    return;
  }
  // A big fill-order-2 copy is not worth keeping.
  if (d->Reversed.capacity() > (size_t{1} << 20)) std::vector<uint8_t>().swap(d->Reversed);
  g_spareDecoder.reset(d);
}

// ---------------------------------------------------------------------------------------------
// Encoder

// The dictionary: (prefix code, byte) -> code in an open-addressed table at most half full,
// each slot the 20-bit key and the 12-bit code in one word, so that a probe is one load.
constexpr int kHashBits = 13;
constexpr uint32_t kHashMask = (1u << kHashBits) - 1;
constexpr uint32_t kEmpty = 0xFFFFFFFFu;
// Coded bytes are gathered and written in blocks of this size.
constexpr int kBlockSize = 65536;

struct TEncoder {
  TStream* Stream = nullptr;
  bool Aborting = false;
  int Width = 9;
  int MaxCode = 511;
  int Next = kFirst;
  uint64_t Accumulator = 0;  // the low AccumulatedBits bits are pending
  int AccumulatedBits = 0;
  int BlockLength = 0;
  int Prefix = -1;
  bool ClearPending = false;
  uint32_t Slots[1u << kHashBits];
  uint8_t Block[kBlockSize];
};

void FlushBlock(TEncoder& e) {
  if (e.BlockLength > 0) WriteToStreamChecked(e.Stream, e.Aborting, e.Block, e.BlockLength);
  e.BlockLength = 0;
}

inline void PutCode(TEncoder& e, int code) {
  e.Accumulator = (e.Accumulator << e.Width) | static_cast<uint32_t>(code);
  e.AccumulatedBits += e.Width;
  if (e.BlockLength > kBlockSize - 4) FlushBlock(e);
  while (e.AccumulatedBits >= 8) {
    e.AccumulatedBits -= 8;
    e.Block[e.BlockLength++] = static_cast<uint8_t>(e.Accumulator >> e.AccumulatedBits);
  }
  // Early change: the width grows one code before the table needs it.
  if (e.ClearPending) {
    e.ClearPending = false;
    e.Width = 9;
    e.MaxCode = 511;
  } else if (e.Next >= e.MaxCode) {
    ++e.Width;
    e.MaxCode = (1 << e.Width) - 1;
  }
}

void ClearHash(TEncoder& e) { std::memset(e.Slots, 0xFF, sizeof e.Slots); }

inline uint32_t HashSlot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kHashBits); }

void EncodeBytes(TEncoder& e, const uint8_t* data, int32_t length) {
  int32_t i = 0;
  if (e.Prefix < 0) {
    if (length <= 0) return;
    e.Prefix = data[i++];
  }
  uint32_t prefix = static_cast<uint32_t>(e.Prefix);
  for (; i < length; ++i) {
    const uint32_t c = data[i];
    const uint32_t key = (c << 12) | prefix;
    uint32_t slot = HashSlot(key);
    uint32_t entry = e.Slots[slot];
    while (entry != kEmpty && (entry & 0xFFFFF) != key) {
      slot = (slot + 1) & kHashMask;
      entry = e.Slots[slot];
    }
    if (entry != kEmpty) {
      prefix = entry >> 20;
      continue;
    }
    PutCode(e, static_cast<int>(prefix));
    prefix = c;
    if (e.Next > 4093) {
      ClearHash(e);
      e.Next = kFirst;
      e.ClearPending = true;
      PutCode(e, kClear);
    } else {
      e.Slots[slot] = key | static_cast<uint32_t>(e.Next++) << 20;
    }
  }
  e.Prefix = static_cast<int>(prefix);
}

void FinishEncoder(TEncoder& e) {
  if (e.Prefix >= 0) PutCode(e, e.Prefix);
  PutCode(e, kEOI);
  if (e.AccumulatedBits > 0) e.Block[e.BlockLength++] = static_cast<uint8_t>(e.Accumulator << (8 - e.AccumulatedBits));
  e.Accumulator = 0;
  e.AccumulatedBits = 0;
  FlushBlock(e);
}

}  // namespace

uint8_t* TIFFLZWDecompress(const uint8_t* source, int32_t sourceLength, int32_t rowLength,
                           void*& state, int32_t fillOrder) {
  if (state != nullptr && source == nullptr) {
    ReleaseDecoder(static_cast<TDecoder*>(state));
    state = nullptr;
    return nullptr;
  }
  if (state == nullptr) {
    if (source == nullptr || sourceLength < 0 || rowLength < 0) return nullptr;
    try {
      state = NewDecoder(source, sourceLength, rowLength, fillOrder).release();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  TDecoder& d = *static_cast<TDecoder*>(state);
  if (d.Failed) return nullptr;
  if (!DecodeLZWRow(d)) {
    d.Failed = true;
    return nullptr;
  }
  return d.Out.get();
}

void TIFFLZWCompress(const uint8_t* data, int32_t length, TStream* stream, void*& state) {
  if (state == nullptr) {
    if (data == nullptr) return;
    auto* e = new TEncoder;
    e->Stream = stream;
    ClearHash(*e);
    PutCode(*e, kClear);
    state = e;
  }
  TEncoder& e = *static_cast<TEncoder*>(state);
  if (data == nullptr) {
    FinishEncoder(e);
    delete &e;
    state = nullptr;
    return;
  }
  EncodeBytes(e, data, length);
}
