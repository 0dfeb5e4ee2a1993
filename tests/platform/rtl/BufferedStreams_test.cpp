// The write buffer gives the target the same bytes as writing straight into it, in few writes,
// and tells when the target took fewer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <climits>
#include <string>

#include "platform/rtl/BufferedStreams.h"
#include "platform/rtl/Streams.h"

namespace {

// Counts the writes that reach it; takes at most `limit` bytes in all.
class TCountingStream : public TStringStream {
 public:
  explicit TCountingStream(int64_t limit = INT64_MAX) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    ++writes;
    const int64_t n = std::min(count, std::max<int64_t>(0, limit_ - taken_));
    taken_ += n;
    return TStringStream::Write(buffer, n);
  }
  int writes = 0;

 private:
  int64_t limit_;
  int64_t taken_ = 0;
};

// A writer's habits: a header patched at the end, rows of many sizes, a span larger than the
// buffer, reading the size and the position on the way.
void WriteLikeACodec(TStream* s) {
  const uint32_t zero = 0;
  s->WriteBuffer(&zero, 4);
  std::string row;
  for (int y = 0; y < 300; ++y) {
    row.assign(static_cast<size_t>(7 + y % 50), static_cast<char>('a' + y % 26));
    s->WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
    if (y == 100) {
      EXPECT_EQ(s->Position(), s->Size());
    }
  }
  const std::string big(5000, 'Z');
  s->WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
  const uint32_t length = static_cast<uint32_t>(s->Position());
  s->SetPosition(0);
  s->WriteBuffer(&length, 4);
  s->Seek(0, soFromEnd);
  s->WriteBuffer("end", 3);
}

TEST(BufferedWriteStream, SameBytesAsWritingStraightInFewerWrites) {
  TCountingStream direct;
  WriteLikeACodec(&direct);
  TCountingStream target;
  {
    TBufferedWriteStream buffered(&target, 4096);
    WriteLikeACodec(&buffered);
    EXPECT_TRUE(buffered.Flush());
  }
  EXPECT_EQ(target.DataString(), direct.DataString());
  EXPECT_LT(target.writes * 20, direct.writes);
}

TEST(BufferedWriteStream, ShortTargetShowsInFlush) {
  TCountingStream target(1000);
  TBufferedWriteStream buffered(&target, 256);
  const std::string bytes(3000, 'x');
  for (int i = 0; i < 30; ++i) EXPECT_EQ(buffered.Write(bytes.data(), 100), 100);
  EXPECT_FALSE(buffered.Flush());
  EXPECT_EQ(target.Size(), 1000);
}

}  // namespace
