// The codec foundation: abort and progress habits, the size check, bounded reading, checked
// writing and the landing place of C libraries' errors.
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iecodec_read.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/rtl/Numbers.h"

int64_t IEMaxPixelCount = IEDefaultMaxPixelCount;

void IEFail(TIEProgressRec& progress, const std::string& message) {
  IESetAbort(progress);
  if (progress.ErrorText) *progress.ErrorText = message;
}

void IEProgressStart(TIEProgressRec& progress, int32_t rows) {
  progress.PercentStep = rows > 0 ? 100.0 / rows : 0.0;
  progress.RowCounter = 0;
}

void IEProgressRow(TIEProgressRec& progress) {
  ++progress.RowCounter;
  if (progress.ProgressProc) {
    progress.ProgressProc(progress.Sender, static_cast<int32_t>(progress.RowCounter * progress.PercentStep));
  }
}

namespace {
thread_local TIEClaimNotes* claimNotes = nullptr;
}  // namespace

TIEClaimNotes::TIEClaimNotes() : outer_(claimNotes) { claimNotes = this; }
TIEClaimNotes::~TIEClaimNotes() { claimNotes = outer_; }

bool IECheckImageSize(const char* codec, int64_t width, int64_t height, int64_t minimumBytes,
                      int64_t bytesLeft, TIEProgressRec& progress) {
  int64_t pixels = 0;
  if (claimNotes) {
    if (!claimNotes->Noted) {
      claimNotes->Noted = true;
      const bool sized = width >= 0 && height >= 0 && CheckedMul(width, height, &pixels);
      claimNotes->Pixels = sized ? pixels : INT64_MAX;
      claimNotes->MinimumBytes = std::max<int64_t>(0, minimumBytes);
    }
    IEFail(progress, std::string(codec) + " size noted");
    return false;
  }
  const bool fits = width >= 0 && height >= 0 && minimumBytes >= 0 &&
                    CheckedMul(width, height, &pixels) && (IEMaxPixelCount <= 0 || pixels <= IEMaxPixelCount) &&
                    minimumBytes <= std::max<int64_t>(0, bytesLeft);
  if (fits) return true;
  IEFail(progress, std::string(codec) + " header claims " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels from " +
                       std::to_string(std::max<int64_t>(0, bytesLeft)) + " bytes");
  return false;
}

// ---------------------------------------------------------------------------------------------
// TIEBoundedReader

TIEBoundedReader::TIEBoundedReader(TStream* stream, TIEProgressRec& progress, int32_t bufferSize)
    : stream_(stream), progress_(progress), bufferSize_(std::max(1, bufferSize)) {
  bufferStart_ = stream_->Position();
  size_ = std::max(bufferStart_, stream_->Size());
  auto* memory = dynamic_cast<TCustomMemoryStream*>(stream_);
  if (memory && memory->Memory() && bufferStart_ <= memory->Size()) {
    memory_ = static_cast<const uint8_t*>(memory->Memory());
    size_ = memory->Size();
    data_ = memory_ + bufferStart_;
  } else {
    buffer_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bufferSize_));
    capacity_ = initialSize_ = bufferSize_;
    data_ = buffer_.get();
  }
}

TIEBoundedReader::~TIEBoundedReader() {
  try {
    stream_->SetPosition(Position());
  } catch (...) {
  }
}

namespace {

// A reader that keeps coming back grows its buffer up to this: a file is then read in large
// blocks, and rows are copied out of one buffer, not fetched by one seek and read each.
constexpr int32_t kLargestBuffer = 1 << 20;

}  // namespace

void TIEBoundedReader::FitBuffer() {
  if (memory_) return;
  // Reading on into or past the end of the last fetch doubles the next one; a jump elsewhere
  // starts small again.
  const bool onwards = bufferStart_ > fetchedStart_ && bufferStart_ <= fetchedEnd_;
  bufferSize_ = onwards ? std::max(bufferSize_, std::min(kLargestBuffer, bufferSize_ * 2)) : initialSize_;
  fetchedStart_ = bufferStart_;
  if (bufferSize_ > capacity_) {
    buffer_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bufferSize_));
    capacity_ = bufferSize_;
    data_ = buffer_.get();
  }
}

void TIEBoundedReader::Refill() {
  bufferStart_ += index_;
  index_ = 0;
  filled_ = 0;
  if (memory_) {
    // The window reaches to the end of the data (within int32).
    data_ = memory_ + bufferStart_;
    filled_ = static_cast<int32_t>(std::clamp<int64_t>(size_ - bufferStart_, 0, INT32_MAX));
    return;
  }
  FitBuffer();
  const int64_t wanted = std::min<int64_t>(bufferSize_, size_ - bufferStart_);
  if (wanted <= 0) return;
  stream_->SetPosition(bufferStart_);
  const int64_t got = IEReadFully(stream_, buffer_.get(), wanted);
  filled_ = static_cast<int32_t>(std::clamp<int64_t>(got, 0, wanted));
  fetchedEnd_ = bufferStart_ + filled_;
  // A stream that gives less than its size promised ends the data there.
  if (filled_ < wanted) size_ = bufferStart_ + filled_;
}

int64_t TIEBoundedReader::ReadDirect(uint8_t* out, int64_t count) {
  bufferStart_ += index_;
  index_ = 0;
  filled_ = 0;
  const int64_t wanted = std::min<int64_t>(count, size_ - bufferStart_);
  if (wanted <= 0) return 0;
  stream_->SetPosition(bufferStart_);
  FitBuffer();
  const int64_t got = IEReadFully(stream_, out, wanted);
  bufferStart_ += got;
  fetchedEnd_ = bufferStart_;
  // As in Refill: a stream that gives less than its size promised ends the data there.
  if (got < wanted) size_ = bufferStart_;
  return got;
}

bool TIEBoundedReader::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    if (index_ >= filled_) {
      // A span at least as long as the buffer goes straight from the stream: one copy, not two.
      if (count >= bufferSize_) {
        const int64_t got = ReadDirect(out, count);
        out += got;
        count -= got;
        if (got > 0) continue;
      }
      Refill();
      if (filled_ == 0) {
        std::memset(out, 0, static_cast<size_t>(count));
        short_ = true;
        IESetAbort(progress_);
        return false;
      }
    }
    const int64_t n = std::min<int64_t>(count, filled_ - index_);
    std::memcpy(out, data_ + index_, static_cast<size_t>(n));
    index_ += static_cast<int32_t>(n);
    out += n;
    count -= n;
  }
  return true;
}

uint16_t TIEBoundedReader::U16LE() {
  uint8_t b[2];
  Read(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint16_t TIEBoundedReader::U16BE() {
  uint8_t b[2];
  Read(b, 2);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t TIEBoundedReader::U32LE() {
  uint8_t b[4];
  Read(b, 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint32_t TIEBoundedReader::U32BE() {
  uint8_t b[4];
  Read(b, 4);
  return (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

bool TIEBoundedReader::Skip(int64_t count) {
  if (count <= 0) return true;
  const int64_t left = BytesLeft();
  if (count > left) {
    Seek(size_);
    short_ = true;
    IESetAbort(progress_);
    return false;
  }
  Seek(Position() + count);
  return true;
}

void TIEBoundedReader::Seek(int64_t position) {
  position = std::clamp<int64_t>(position, 0, size_);
  if (position >= bufferStart_ && position <= bufferStart_ + filled_) {
    index_ = static_cast<int32_t>(position - bufferStart_);
    return;
  }
  bufferStart_ = position;
  index_ = 0;
  filled_ = 0;
}

// ---------------------------------------------------------------------------------------------
// TIEStreamWriter

void TIEStreamWriter::Write(const void* buffer, int64_t count) {
  if (count <= 0) return;
  bool failed = false;
  WriteToStreamChecked(stream_, failed, buffer, count);
  if (failed) {
    short_ = true;
    IESetAbort(progress_);
  }
}

void TIEStreamWriter::U16LE(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  Write(b, 2);
}

void TIEStreamWriter::U32LE(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  Write(b, 4);
}

void TIEStreamWriter::Zeros(int64_t count) {
  static const uint8_t zeros[512] = {};
  while (count > 0) {
    const int64_t n = std::min<int64_t>(count, sizeof zeros);
    Write(zeros, n);
    count -= n;
  }
}

// ---------------------------------------------------------------------------------------------
// C libraries

bool IERunCStep(TIECJump* jump, TIECStep step, void* context) {
  // Nothing here has a destructor: the jump lands in this frame.
  if (setjmp(jump->Target) != 0) return false;
  step(context);
  return true;
}

void IECJumpBack(TIECJump* jump, const char* message) {
  std::snprintf(jump->Message, sizeof jump->Message, "%s", message ? message : "");
  std::longjmp(jump->Target, 1);
}
