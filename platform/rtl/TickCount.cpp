/*
 * Serves a millisecond count from a replaceable source, falling back to the steady clock truncated
 * to 32 bits.
 */
#include "platform/rtl/TickCount.h"

#include <chrono>
#include <mutex>

namespace {

std::mutex g_sourceLock;
TTickCountSource g_source;

}  // namespace

uint32_t GetTickCount() {
  TTickCountSource source;
  {
    std::lock_guard<std::mutex> guard(g_sourceLock);
    // Copying under the lock and calling afterwards lets the source run without holding the mutex.
    source = g_source;
  }
  if (source) return source();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

void SetTickCountSource(TTickCountSource source) {
  std::lock_guard<std::mutex> guard(g_sourceLock);
  g_source = std::move(source);
}
