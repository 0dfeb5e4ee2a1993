#pragma once
// A read stream over bytes that is no memory stream and hands out at most `piece` bytes a read:
// readers then decode from their buffer's windows, not from the whole data at once.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/rtl/Streams.h"

namespace pelutest {

class TPieceStream : public TStream {
 public:
  TPieceStream(std::string bytes, int64_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(std::min(count, piece_), 0, static_cast<int64_t>(bytes_.size()) - position_);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? position_ : static_cast<int64_t>(bytes_.size());
    position_ = std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(bytes_.size()));
    return position_;
  }

 private:
  std::string bytes_;
  int64_t piece_;
  int64_t position_ = 0;
};

}  // namespace pelutest
