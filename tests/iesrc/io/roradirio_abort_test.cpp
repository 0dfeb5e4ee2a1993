// The abort byte across threads: WaitThreads(true) on the calling thread stops a codec that a
// worker runs in the middle of its rows. Both threads read and set the byte (a thread sanitizer
// build checks that they do so atomically).
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "iesrc/io/roradirio.h"

namespace {

using namespace std::chrono_literals;

// A stream whose reads into its second half wait until it is opened: the worker's codec holds
// there, in the middle of the picture. Not a memory stream, whose bytes a reader could take directly.
class GateStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    if (data_.Position() + count > data_.Size() / 2) Wait();
    return data_.Read(buffer, count);
  }
  int64_t Write(const void* buffer, int64_t count) override { return data_.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return data_.Seek(offset, origin); }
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
    changed_.wait_for(lock, 10s, [&] { return open_; });
  }
  TMemoryStream data_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::atomic<bool> entered_{false};
};

TEST(IOAbortAcrossThreads, WaitThreadsStopsACodecInItsRows) {
  // Noise, which the PNG cannot squeeze below the probes' reads.
  TIEBitmap picture(400, 300, ie24RGB);
  uint32_t seed = 1;
  for (int32_t y = 0; y < picture.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(picture.GetScanLine(y));
    for (int32_t i = 0; i < 3 * picture.Width(); ++i) row[i] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  }
  TRoradIrIO writer(nullptr);
  writer.SetTargetBitmap(&picture);
  GateStream stream;
  writer.SaveToStreamPNG(&stream);
  ASSERT_FALSE(writer.Aborting());
  stream.SetPosition(0);

  TIEBitmap target;
  TRoradIrIO io(nullptr);
  io.SetTargetBitmap(&target);
  io.SetAsyncMode(true);
  io.LoadFromStream(&stream);
  for (int i = 0; i < 5000 && !stream.Entered(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(stream.Entered()) << "the worker reads the picture";
  // The worker goes on while this thread waits, setting the abort byte again and again.
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    stream.Open();
  });
  io.WaitThreads(true);
  opener.join();
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(io.Busy());
  // A failed load may leave the target empty or with the rows it had decoded: not the last one.
  const int32_t last = picture.Height() - 1;
  const bool complete = target.Width() == picture.Width() && target.Height() == picture.Height() &&
                        std::memcmp(target.GetScanLine(last), picture.GetScanLine(last), 3 * picture.Width()) == 0;
  EXPECT_FALSE(complete) << "the codec stopped";
  QCoreApplication::processEvents();
}

}  // namespace
