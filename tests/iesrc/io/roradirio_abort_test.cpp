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

#include "GateStream.h"
#include "iesrc/io/roradirio.h"

namespace {

using namespace std::chrono_literals;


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
  GateStream stream(GateStream::SecondHalfReads);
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
