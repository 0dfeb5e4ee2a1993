// GIF LZW: the frame decoder (sub-blocks joined first, codes least significant bit first, no
// early change) and the hashed encoder.
#include "iesrc/codecs/giflzw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/core/hyieutils.h"

namespace {

constexpr int kTableSize = 4096;

// Where the next index goes (or comes from): rows top to bottom, or the four interlace passes
// (rows 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...).
class TRowWalker {
 public:
  TRowWalker(int32_t width, int32_t height, bool interlaced)
      : width_(std::max(width, 0)), height_(std::max(height, 0)), interlaced_(interlaced) {
    if (width_ == 0) row_ = height_;
  }
  bool Inside() const { return row_ < height_; }
  int32_t Row() const { return row_; }
  int32_t Column() const { return column_; }
  // Indices left in the current row.
  int32_t RowLeft() const { return width_ - column_; }
  void Advance(int32_t n) {
    column_ += n;
    if (column_ < width_) return;
    column_ = 0;
    if (!interlaced_) {
      ++row_;
      return;
    }
    row_ += step_;
    // A pass without rows is skipped.
    while (row_ >= height_ && pass_ < 3) {
      ++pass_;
      if (pass_ >= 2) step_ /= 2;
      row_ = pass_ == 1 ? 4 : step_ / 2;
    }
  }

 private:
  int32_t width_, height_;
  bool interlaced_;
  int32_t row_ = 0, column_ = 0, pass_ = 0, step_ = 8;
};

struct TDecodeTable {
  uint16_t Prefix[kTableSize];
  uint16_t Length[kTableSize];
  uint8_t Suffix[kTableSize];
  uint8_t First[kTableSize];
};

class TPixelSink {
 public:
  TPixelSink(uint8_t* indices, int32_t width, int32_t height, bool interlaced)
      : indices_(indices), width_(width), walker_(width, height, interlaced) {}

  // Writes the string of `code`, last byte first; indices past the last row are dropped.
  void PutString(const TDecodeTable& t, int code) {
    const int length = t.Length[code];
    if (!walker_.Inside()) return;
    if (length <= walker_.RowLeft()) {
      Unwind(t, code, length, indices_ + static_cast<int64_t>(walker_.Row()) * width_ + walker_.Column() + length);
      walker_.Advance(length);
      return;
    }
    uint8_t* p = stack_;
    Unwind(t, code, length, p + length);
    int32_t left = length;
    while (left > 0 && walker_.Inside()) {
      const int32_t n = std::min(left, walker_.RowLeft());
      std::memcpy(indices_ + static_cast<int64_t>(walker_.Row()) * width_ + walker_.Column(), p, static_cast<size_t>(n));
      p += n;
      left -= n;
      walker_.Advance(n);
    }
  }

 private:
  // The string's bytes end at `end`: a string of n bytes is n - 1 steps along its prefixes from
  // the code to its root.
  static void Unwind(const TDecodeTable& t, int code, int length, uint8_t* end) {
    for (int k = length; k > 1; --k) {
      *--end = t.Suffix[code];
      code = t.Prefix[code];
    }
    end[-1] = t.Suffix[code];
  }

  uint8_t* indices_;
  int32_t width_;
  TRowWalker walker_;
  uint8_t stack_[kTableSize + 1];
};

// Codes least significant bit first from the joined sub-blocks; -1 once a code would reach past
// them.
class TBitReader {
 public:
  TBitReader(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
  int Read(int width) {
    if (count_ < width) {
      if (position_ + 8 <= size_) {
        uint64_t word;
        std::memcpy(&word, data_ + position_, 8);
        word = LittleEndian(word);
        bits_ |= word << count_;
        position_ += (63 - count_) >> 3;
        count_ |= 56;
      } else {
        while (count_ <= 56 && position_ < size_) {
          bits_ |= uint64_t{data_[position_++]} << count_;
          count_ += 8;
        }
        if (count_ < width) return -1;
      }
    }
    const int code = static_cast<int>(bits_ & ((uint64_t{1} << width) - 1));
    bits_ >>= width;
    count_ -= width;
    return code;
  }
  // Whole bytes not yet touched by a code.
  int64_t BytesLeft() const { return size_ - (position_ - count_ / 8); }

 private:
  static uint64_t LittleEndian(uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(v);
    return v;
  }
  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
  uint64_t bits_ = 0;
  int count_ = 0;
};

// Decodes the joined code bytes; false for damaged data.
bool DecodeFrame(const uint8_t* data, int64_t size, int codeSize, TPixelSink& sink) {
  auto table = std::make_unique<TDecodeTable>();
  const int clear = 1 << codeSize, eoi = clear + 1;
  for (int i = 0; i < clear; ++i) {
    table->Prefix[i] = 0;
    table->Length[i] = 1;
    table->Suffix[i] = static_cast<uint8_t>(i);
    table->First[i] = static_cast<uint8_t>(i);
  }
  TBitReader reader(data, size);
  int width = codeSize + 1, next = eoi + 1, limit = 1 << width;
  bool full = false;
  int previous = -1;
  int code = reader.Read(width);
  for (;;) {
    if (code < 0 || code == eoi) return true;
    if (code == clear) {
      width = codeSize + 1;
      next = eoi + 1;
      limit = 1 << width;
      full = false;
      do code = reader.Read(width);
      while (code == clear);
      if (code < 0) return true;
      if (code == eoi) return reader.BytesLeft() <= 0;
      if (code >= next) code = 0;
      if (code > 255) return false;
      sink.PutString(*table, code);
    } else if (code < next && previous >= 0) {
      // A root above 255 (code size 9) stands for no index.
      if (code < clear && code > 255) return false;
      sink.PutString(*table, code);
      if (!full) {
        table->Prefix[next] = static_cast<uint16_t>(previous);
        table->Suffix[next] = table->First[code];
        table->First[next] = table->First[previous];
        table->Length[next] = static_cast<uint16_t>(table->Length[previous] + 1);
        ++next;
      }
    } else if (code == next && previous >= 0 && !full) {
      table->Prefix[next] = static_cast<uint16_t>(previous);
      table->Suffix[next] = table->First[previous];
      table->First[next] = table->First[previous];
      table->Length[next] = static_cast<uint16_t>(table->Length[previous] + 1);
      ++next;
      sink.PutString(*table, code);
    } else if (previous < 0 && code < clear && code <= 255) {
      // No leading Clear: the first code adds no entry, as after a Clear.
      sink.PutString(*table, code);
    } else {
      return false;
    }
    // A full table stays at 12 bits until a Clear comes (a deferred clear).
    if (next >= limit && !full) {
      if (width < 12) {
        ++width;
        limit <<= 1;
      } else {
        full = true;
      }
    }
    previous = code;
    code = reader.Read(width);
  }
}

// The sub-blocks' bytes joined, taken from the reader's buffer: a file is read in large blocks,
// not by a seek and two reads per sub-block. Ends at a length of 0 or at the end of the data.
void JoinSubBlocks(TIEBoundedReader& in, std::vector<uint8_t>& data) {
  // Room for the rest of the data at once; pages that stay unused are never touched.
  data.reserve(static_cast<size_t>(std::clamp<int64_t>(in.BytesLeft(), 0, INT32_MAX)));
  while (in.Buffered(1) > 0) {
    const uint8_t length = *in.Peek();
    in.Consume(1);
    if (length == 0) return;
    const int32_t n = std::min<int32_t>(length, in.Buffered(length));
    data.insert(data.end(), in.Peek(), in.Peek() + n);
    in.Consume(n);
    if (n < length) return;
  }
}

// ---------------------------------------------------------------------------------------------
// Encoder

constexpr int kHashSize = 5003;
constexpr int kHashShift = 4;
constexpr int kBlockSize = 254;
// Sub-blocks gathered before one write to the stream.
constexpr int kBlocksPerWrite = 64;

struct TEncoder {
  TStream* Stream = nullptr;
  bool Aborting = false;
  int InitialWidth = 3;
  int Width = 3;
  int MaxCode = 7;
  int Clear = 4;
  int EOI = 5;
  int Next = 6;
  uint32_t Accumulator = 0;
  int AccumulatedBits = 0;
  // Finished sub-blocks (OutLength bytes), then the one being filled: its length byte and
  // BlockLength bytes.
  uint8_t Out[kBlocksPerWrite * (kBlockSize + 1)];
  int OutLength = 0;
  int BlockLength = 0;
  bool ClearPending = false;
  int32_t Keys[kHashSize];
  uint16_t Codes[kHashSize];
};

void WriteOut(TEncoder& e) {
  if (e.OutLength == 0) return;
  WriteToStreamChecked(e.Stream, e.Aborting, e.Out, e.OutLength);
  e.OutLength = 0;
}

// Ends the sub-block being filled; the gathered ones are written when no room is left for another.
void FlushBlock(TEncoder& e) {
  if (e.BlockLength == 0) return;
  e.Out[e.OutLength] = static_cast<uint8_t>(e.BlockLength);
  e.OutLength += e.BlockLength + 1;
  e.BlockLength = 0;
  if (e.OutLength + kBlockSize + 1 > static_cast<int>(sizeof e.Out)) WriteOut(e);
}

inline void PutByte(TEncoder& e, uint8_t b) {
  e.Out[e.OutLength + 1 + e.BlockLength++] = b;
  if (e.BlockLength == kBlockSize) FlushBlock(e);
}

void PutCode(TEncoder& e, int code) {
  e.Accumulator |= static_cast<uint32_t>(code) << e.AccumulatedBits;
  e.AccumulatedBits += e.Width;
  while (e.AccumulatedBits >= 8) {
    PutByte(e, static_cast<uint8_t>(e.Accumulator));
    e.Accumulator >>= 8;
    e.AccumulatedBits -= 8;
  }
  if (e.ClearPending) {
    e.ClearPending = false;
    e.Width = e.InitialWidth;
    e.MaxCode = (1 << e.Width) - 1;
  } else if (e.Next > e.MaxCode) {
    ++e.Width;
    e.MaxCode = e.Width == 12 ? 4096 : (1 << e.Width) - 1;
  }
}

void ClearHash(TEncoder& e) {
  for (int32_t& key : e.Keys) key = -1;
}

}  // namespace

void GIFLZWDecompress(TStream* stream, int32_t height, int32_t width, uint8_t* indices,
                      bool interlaced) {
  TIEProgressRec quiet;
  bool ended = false;
  quiet.AbortFlag = &ended;
  // The reader leaves the stream where it stopped: after the data, or back at the start.
  TIEBoundedReader in(stream, quiet);
  const int64_t start = in.Position();
  const uint8_t codeSize = in.BytesLeft() > 0 ? in.U8() : 0;
  if (codeSize < 2 || codeSize > 9) {
    in.Seek(start);
    return;
  }
  try {
    std::vector<uint8_t> data;
    JoinSubBlocks(in, data);
    if (data.empty()) return;
    auto sink = std::make_unique<TPixelSink>(indices, width, height, interlaced);
    if (!DecodeFrame(data.data(), static_cast<int64_t>(data.size()), codeSize, *sink)) in.Seek(start);
  } catch (const std::bad_alloc&) {
    in.Seek(start);
  } catch (const EOutOfMemory&) {
    in.Seek(start);
  }
}

void GIFLZWCompress(TStream* stream, int32_t height, int32_t width, int32_t bitsPerPixel,
                    const uint8_t* indices, bool interlaced) {
  auto e = std::make_unique<TEncoder>();
  const int codeSize = std::clamp(bitsPerPixel, 2, 8);
  const uint8_t mask = static_cast<uint8_t>((1 << codeSize) - 1);
  e->Stream = stream;
  const uint8_t sizeByte = static_cast<uint8_t>(codeSize);
  WriteToStreamChecked(stream, e->Aborting, &sizeByte, 1);
  e->InitialWidth = e->Width = codeSize + 1;
  e->MaxCode = (1 << e->Width) - 1;
  e->Clear = 1 << codeSize;
  e->EOI = e->Clear + 1;
  e->Next = e->Clear + 2;
  ClearHash(*e);
  PutCode(*e, e->Clear);

  const int64_t total = width > 0 && height > 0 ? int64_t{width} * height : 0;
  TRowWalker walker(width, height, interlaced);
  int prefix = -1;
  for (int64_t done = 0; done < total && walker.Inside();) {
    const uint8_t* row = indices + static_cast<int64_t>(walker.Row()) * width;
    const int32_t from = walker.Column(), to = width;
    for (int32_t x = from; x < to; ++x) {
      const int p = row[x] & mask;
      if (prefix < 0) {
        prefix = p;
        continue;
      }
      const int32_t key = (p << 12) + prefix;
      int slot = (p << kHashShift) ^ prefix;
      if (e->Keys[slot] == key) {
        prefix = e->Codes[slot];
        continue;
      }
      if (e->Keys[slot] >= 0) {
        const int step = slot == 0 ? 1 : kHashSize - slot;
        bool found = false;
        do {
          slot -= step;
          if (slot < 0) slot += kHashSize;
          if (e->Keys[slot] == key) {
            found = true;
            break;
          }
        } while (e->Keys[slot] > 0);
        if (found) {
          prefix = e->Codes[slot];
          continue;
        }
      }
      PutCode(*e, prefix);
      if (e->Next > 4095) {
        ClearHash(*e);
        e->Next = e->Clear + 2;
        e->ClearPending = true;
        PutCode(*e, e->Clear);
      } else {
        e->Codes[slot] = static_cast<uint16_t>(e->Next++);
        e->Keys[slot] = key;
      }
      prefix = p;
    }
    done += to - from;
    walker.Advance(to - from);
  }
  if (prefix >= 0) PutCode(*e, prefix);
  PutCode(*e, e->EOI);
  if (e->AccumulatedBits > 0) PutByte(*e, static_cast<uint8_t>(e->Accumulator));
  FlushBlock(*e);
  WriteOut(*e);
  const uint8_t terminator = 0;
  WriteToStreamChecked(stream, e->Aborting, &terminator, 1);
}
