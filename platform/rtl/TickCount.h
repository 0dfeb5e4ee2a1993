#pragma once
// A millisecond counter that wraps to 0 every 2^32 ms (about 49.7 days), for measuring short
// spans as unsigned differences. Tests replace its source to step time by hand.
#include <cstdint>
#include <functional>

using TTickCountSource = std::function<uint32_t()>;

// Milliseconds since an arbitrary start, from the set source or the monotonic clock.
uint32_t GetTickCount();
// An empty source restores the monotonic clock.
void SetTickCountSource(TTickCountSource source);
