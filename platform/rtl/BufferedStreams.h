#pragma once
// A write buffer in front of another stream: many small writes (a row each) reach the target as
// a few large ones.
#include <cstdint>
#include <memory>

#include "platform/rtl/Streams.h"

class TBufferedWriteStream : public TStream {
 public:
  // The target is not owned; its position is where writing starts.
  explicit TBufferedWriteStream(TStream* target, int32_t bufferSize = 1 << 20);
  // Writes what is pending; a failure there is lost: call Flush first to see it.
  ~TBufferedWriteStream() override;

  // Takes every byte (spans of the buffer's size or more go straight through); a target that
  // takes fewer shows in Flush.
  int64_t Write(const void* buffer, int64_t count) override;
  // Writes what is pending first.
  int64_t Read(void* buffer, int64_t count) override;
  // Asking for the position, or moving to where it already is, writes nothing; any other move
  // writes what is pending first.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t newSize) override;

  // Writes what is pending; false once the target has taken fewer bytes than it was given.
  bool Flush();

 private:
  TStream* target_;
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t bufferSize_;
  int32_t pending_ = 0;
  int64_t position_ = 0;  // the target's position once the pending bytes are written
  bool failed_ = false;
};
