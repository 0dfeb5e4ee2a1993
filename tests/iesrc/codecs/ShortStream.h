#pragma once
// A stream that takes only the first `limit` bytes written: writers must notice the short write.
#include <algorithm>
#include <cstdint>

#include "platform/rtl/Streams.h"

namespace pelutest {

class TShortStream : public TStream {
 public:
  explicit TShortStream(int64_t limit) : limit_(limit) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(limit_ - position_, 0, count);
    position_ += count;
    return n;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    position_ = origin == soFromBeginning ? offset : position_ + offset;
    return position_;
  }

 private:
  int64_t limit_;
  int64_t position_ = 0;
};

}  // namespace pelutest
