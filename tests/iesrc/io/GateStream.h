#pragma once
// A stream that holds its caller until it is opened: a worker using it stays where the test wants
// it. Not a memory stream, whose bytes a reader could take directly.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/rtl/Streams.h"

class GateStream : public TStream {
 public:
  // Everything: every access waits. SecondHalfReads: only reads into the second half of the
  // bytes wait (the picture's middle), writes never do.
  enum THold { Everything, SecondHalfReads };
  explicit GateStream(THold hold = Everything) : hold_(hold) {}

  int64_t Read(void* buffer, int64_t count) override {
    if (hold_ == Everything || data_.Position() + count > data_.Size() / 2) Wait();
    return data_.Read(buffer, count);
  }
  int64_t Write(const void* buffer, int64_t count) override {
    if (hold_ == Everything) Wait();
    return data_.Write(buffer, count);
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (hold_ == Everything) Wait();
    return data_.Seek(offset, origin);
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool Entered() const { return entered_; }

 private:
  void Wait() {
    entered_ = true;
    std::unique_lock lock(mutex_);
    // Bounded, so a fault shows as a failed check rather than a hung suite.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
  }
  THold hold_;
  TMemoryStream data_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::atomic<bool> entered_{false};
};
