// Walking a JPEG's markers without libjpeg: where the data starts, how long it is, and the ICC
// profile carried in APP2 chunks. Every length read from the file is bounded by the bytes left.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "iesrc/codecs/iecodec_read.h"
#include "iesrc/codecs/jpegfilt.h"

namespace {

// Puts the stream back where it was, also when a read raises.
class TKeepPosition {
 public:
  explicit TKeepPosition(TStream* stream) : stream_(stream), position_(stream->Position()) {}
  ~TKeepPosition() {
    try {
      stream_->SetPosition(position_);
    } catch (...) {
    }
  }
  TKeepPosition(const TKeepPosition&) = delete;
  TKeepPosition& operator=(const TKeepPosition&) = delete;
  int64_t Position() const { return position_; }

 private:
  TStream* stream_;
  int64_t position_;
};

// Byte reader over the 8 KB buffered stream; positions are the source's own.
class TMarkerWalker {
 public:
  explicit TMarkerWalker(TStream* source) : in_(source, false, 8192) {}
  bool Byte(uint8_t& b) { return in_.Read(&b, 1) == 1; }
  int64_t Position() { return in_.Position(); }
  int64_t Left() { return std::max<int64_t>(0, in_.Size() - in_.Position()); }
  // The big-endian segment length (it counts its own two bytes); false when it cannot be a
  // length or runs past the end.
  bool SegmentLength(int32_t& length) {
    uint8_t hi = 0, lo = 0;
    if (!Byte(hi) || !Byte(lo)) return false;
    length = (hi << 8) | lo;
    return length >= 2 && length - 2 <= Left();
  }
  void Skip(int64_t count) { in_.Seek(count, soFromCurrent); }
  bool Read(void* buffer, int64_t count) { return in_.Read(buffer, count) == count; }

 private:
  TIEBufferedReadStream in_;
};

}  // namespace

int64_t FindJPEGStart(TStream* stream) {
  TKeepPosition keep(stream);
  uint8_t head[152] = {};
  const int64_t got = IEReadFully(stream, head, sizeof head);
  for (int64_t i = 0; i + 2 < got && i < 150; ++i) {
    if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF) return keep.Position() + i;
  }
  return -1;
}

int64_t GetJPEGDataLength(TStream* stream) {
  TKeepPosition keep(stream);
  TMarkerWalker walker(stream);
  uint8_t b = 0;
  bool marker = false;
  while (walker.Byte(b)) {
    if (!marker) {
      marker = b == 0xFF;
      continue;
    }
    // Fill bytes: FF FF D9 is still an EOI.
    if (b == 0xFF) continue;
    marker = false;
    if (b == 0xD9) break;
    if ((b >= 0xC0 && b <= 0xCF) || (b >= 0xDA && b <= 0xFE)) {
      int32_t length = 0;
      if (!walker.SegmentLength(length)) {
        walker.Skip(walker.Left());
        break;
      }
      walker.Skip(length - 2);
    }
  }
  return walker.Position() - keep.Position();
}

void ReadICCFromJPEG(TStream* stream, TIOParamsVals& params) {
  TKeepPosition keep(stream);
  TMarkerWalker walker(stream);
  std::map<int32_t, std::vector<uint8_t>> chunks;
  int32_t expected = 0;
  uint8_t b = 0;
  bool marker = false;
  std::vector<uint8_t> payload;
  while (walker.Byte(b)) {
    if (!marker) {
      marker = b == 0xFF;
      continue;
    }
    if (b == 0xFF) continue;
    marker = false;
    if (b <= 0xBF || (b >= 0xD0 && b <= 0xD8)) continue;
    const bool app2 = b == 0xE2;
    const bool skipped = b == 0xC4 || b == 0xC8 || b == 0xCC || (b >= 0xDA && b <= 0xFE && !app2);
    if (!app2 && !skipped) break;  // a frame header or EOI: no profile chunk comes later
    int32_t length = 0;
    if (!walker.SegmentLength(length)) break;
    if (skipped) {
      walker.Skip(length - 2);
      continue;
    }
    payload.resize(static_cast<size_t>(length - 2));
    if (!walker.Read(payload.data(), static_cast<int64_t>(payload.size()))) break;
    // "ICC_PROFILE" and its zero, sequence number, count, then the chunk's data.
    if (payload.size() < 14 || std::memcmp(payload.data(), "ICC_PROFILE", 12) != 0) continue;
    const int32_t sequence = payload[12], count = payload[13];
    if (expected == 0) expected = count;
    if (sequence < 1 || sequence > expected || chunks.count(sequence)) continue;
    chunks[sequence].assign(payload.begin() + 14, payload.end());
    if (static_cast<int32_t>(chunks.size()) >= expected) break;
  }
  std::vector<uint8_t> profile;
  for (const auto& [sequence, data] : chunks) profile.insert(profile.end(), data.begin(), data.end());
  if (profile.empty()) return;
  params.GetInputICC()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
}
