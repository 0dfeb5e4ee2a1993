// The write buffer in front of another stream.
#include "platform/rtl/BufferedStreams.h"

#include <algorithm>
#include <cstring>

// A size below 1 becomes 1, so any write of one byte or more goes straight to the target.
TBufferedWriteStream::TBufferedWriteStream(TStream* target, int32_t bufferSize)
    : target_(target), bufferSize_(std::max(bufferSize, 1)) {
  position_ = target_->Position();
}

TBufferedWriteStream::~TBufferedWriteStream() {
  try {
    Flush();
  } catch (...) {
  }
}

bool TBufferedWriteStream::Flush() {
  if (pending_ > 0) {
    const int64_t written = target_->Write(buffer_.get(), pending_);
    // failed_ stays set once a write comes up short; a later full flush does not clear it.
    if (written != pending_) failed_ = true;
    pending_ = 0;
  }
  return !failed_;
}

int64_t TBufferedWriteStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (count >= bufferSize_) {
    Flush();
    const int64_t written = target_->Write(in, count);
    if (written != count) failed_ = true;
    // Only the bytes the target took move the position, yet the caller is told all were taken.
    position_ += std::max<int64_t>(written, 0);
    return count;
  }
  // Allocated on the first small write only.
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bufferSize_));
  // With a buffer of 8 holding 6 bytes, a 3-byte write flushes the 6 first and then starts
  // refilling with 3.
  if (pending_ + count > bufferSize_) Flush();
  std::memcpy(buffer_.get() + pending_, in, static_cast<size_t>(count));
  pending_ += static_cast<int32_t>(count);
  position_ += count;
  return count;
}

int64_t TBufferedWriteStream::Read(void* buffer, int64_t count) {
  Flush();
  const int64_t got = target_->Read(buffer, count);
  if (got > 0) position_ += got;
  return got;
}

int64_t TBufferedWriteStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Both cases return the tracked position without writing the pending bytes.
  if ((origin == soFromCurrent && offset == 0) || (origin == soFromBeginning && offset == position_)) {
    return position_;
  }
  Flush();
  position_ = target_->Seek(offset, origin);
  return position_;
}

int64_t TBufferedWriteStream::Size() {
  Flush();
  const int64_t size = target_->Size();
  // Puts the target back at the tracked position after its size was read.
  target_->SetPosition(position_);
  return size;
}

void TBufferedWriteStream::SetSize(int64_t newSize) {
  Flush();
  target_->SetSize(newSize);
  position_ = target_->Position();
}
