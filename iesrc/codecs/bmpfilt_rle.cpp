// The run-length coders of BMP: RLE8 on index bytes and RLE4 on indexes packed into nibbles.
// The decoder works on data already in memory and never reads a packet past its end; the
// encoder makes runs that stay within their row.
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"

namespace {

// Writes decoded pixels into the current row. Pixels past the row's end are dropped: writers
// that encode the padded row (ImageMagick's RLE8) put padding there, which must not land on the
// row's last pixel. Columns are kept at most `Width`, so the count cannot overflow however many
// packets follow.
class TRunWriter {
 public:
  TRunWriter(const TBMPRunTarget& target, bool fourBits) : t_(target), fourBits_(fourBits) {}

  // False when the row is past the picture.
  bool SelectRow(int64_t storedRow) {
    row_ = storedRow < t_.Height ? t_.Row(static_cast<int32_t>(storedRow)) : nullptr;
    return row_ != nullptr;
  }

  void Run(int64_t& x, int32_t count, uint8_t value) {
    if (!fourBits_) {
      Fill(x, static_cast<int32_t>(std::clamp<int64_t>(t_.Width - x, 0, count)), value);
    } else {
      const uint8_t nibbles[2] = {static_cast<uint8_t>(value >> 4), static_cast<uint8_t>(value & 15)};
      for (int32_t i = 0; i < count && x + i < t_.Width; ++i) Put(static_cast<int32_t>(x + i), nibbles[i & 1]);
    }
    x = std::min<int64_t>(x + count, t_.Width);
  }

  // `count` indexes from `bytes` (RLE4: two per byte, high nibble first).
  void Literal(int64_t& x, int32_t count, const uint8_t* bytes) {
    for (int32_t i = 0; i < count; ++i) {
      if (x + i >= t_.Width) break;
      Put(static_cast<int32_t>(x + i), !fourBits_ ? bytes[i] : (i & 1 ? bytes[i / 2] & 15 : bytes[i / 2] >> 4));
    }
    x = std::min<int64_t>(x + count, t_.Width);
  }

 private:
  void Put(int32_t x, uint8_t index) {
    if (!t_.Palette) {
      row_[x] = index;
      return;
    }
    const TIEColorTriple c = t_.Palette[index];
    uint8_t* p = row_ + 3 * static_cast<size_t>(x);
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }

  void Fill(int64_t x, int32_t count, uint8_t index) {
    if (count <= 0) return;
    if (!t_.Palette) {
      std::memset(row_ + x, index, static_cast<size_t>(count));
      return;
    }
    for (int32_t i = 0; i < count; ++i) Put(static_cast<int32_t>(x + i), index);
  }

  const TBMPRunTarget& t_;
  bool fourBits_;
  uint8_t* row_ = nullptr;
};

}  // namespace

void DecodeBMPRunLength(const uint8_t* data, int64_t size, bool fourBits, const TBMPRunTarget& target,
                        TIEProgressRec& progress) {
  TRunWriter out(target, fourBits);
  int64_t row = 0, x = 0, at = 0;
  int32_t lastPercent = -1;
  if (!out.SelectRow(row)) return;
  while (at + 2 <= size && !IEAborted(progress)) {
    const uint8_t n = data[at], v = data[at + 1];
    at += 2;
    if (n > 0) {
      out.Run(x, n, v);
      continue;
    }
    if (v == 0) {  // end of row
      ++row;
      x = 0;
      const int32_t percent = static_cast<int32_t>(std::min(100.0, static_cast<double>(row) * progress.PercentStep));
      if (progress.ProgressProc && percent != lastPercent) progress.ProgressProc(progress.Sender, percent);
      lastPercent = percent;
      if (!out.SelectRow(row)) return;
    } else if (v == 1) {  // end of bitmap
      return;
    } else if (v == 2) {  // delta
      if (at + 2 > size) return;
      x = std::min<int64_t>(x + data[at], target.Width);
      const uint8_t dy = data[at + 1];
      at += 2;
      if (dy > 0) {
        row += dy;
        if (!out.SelectRow(row)) return;
      }
    } else {  // literal indexes, padded to a whole number of 16-bit words
      const int64_t bytes = fourBits ? (v + 1) / 2 : v;
      if (at + bytes > size) return;
      out.Literal(x, v, data + at);
      at += bytes + (bytes & 1);
    }
  }
}

namespace {

void PutLiterals(const uint8_t* indexes, int32_t count, bool fourBits, std::vector<uint8_t>& out) {
  while (count > 0) {
    const int32_t chunk = std::min(count, 255);
    const uint8_t a = indexes[0], b = chunk > 1 ? indexes[1] : 0;
    if (chunk == 1) {
      out.insert(out.end(), {1, static_cast<uint8_t>(fourBits ? a << 4 : a)});
    } else if (chunk == 2) {
      if (fourBits) {
        out.insert(out.end(), {2, static_cast<uint8_t>((a << 4) | (b & 15))});
      } else {
        out.insert(out.end(), {1, a, 1, b});
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(chunk));
      size_t bytes = 0;
      if (fourBits) {
        for (int32_t i = 0; i < chunk; i += 2) {
          const uint8_t low = i + 1 < chunk ? indexes[i + 1] & 15 : 0;
          out.push_back(static_cast<uint8_t>((indexes[i] << 4) | low));
          ++bytes;
        }
      } else {
        out.insert(out.end(), indexes, indexes + chunk);
        bytes = static_cast<size_t>(chunk);
      }
      if (bytes & 1) out.push_back(0);
    }
    indexes += chunk;
    count -= chunk;
  }
}

}  // namespace

void EncodeBMPRunLengthRow(const uint8_t* indexes, int32_t count, bool fourBits, std::vector<uint8_t>& out) {
  int32_t p = 0, pending = 0;
  while (p < count) {
    if (p - pending > 255) {
      PutLiterals(indexes + pending, p - pending, fourBits, out);
      pending = p;
    }
    if (p + 1 < count && indexes[p] == indexes[p + 1]) {
      PutLiterals(indexes + pending, p - pending, fourBits, out);
      int32_t run = 1;
      while (p + run < count && run < 255 && indexes[p + run] == indexes[p]) ++run;
      const uint8_t v = fourBits ? static_cast<uint8_t>((indexes[p] << 4) | (indexes[p] & 15)) : indexes[p];
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(v);
      p += run;
      pending = p;
    } else {
      ++p;
    }
  }
  PutLiterals(indexes + pending, count - pending, fourBits, out);
  out.push_back(0);
  out.push_back(0);
}
