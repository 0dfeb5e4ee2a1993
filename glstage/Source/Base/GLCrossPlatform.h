#pragma once
// Small platform helpers of the engine: OS errors, bitmap rows, the high-resolution counter.
#include <cstdint>

class TBitmap;
class TComponent;

/// True when the component's style holds the sub-component flag.
bool IsSubComponent(const TComponent* component);

/// Raises EOSError "OS Error : " followed by the system's text for this thread's last error (errno).
[[noreturn]] void RaiseLastOSError();
/// Row `row` of a bitmap, counted from the top.
uint8_t* BitmapScanLine(TBitmap* bitmap, int row);
/// The current value of the monotonic high-resolution counter.
void PerformanceCounter(int64_t& value);
/// Ticks of PerformanceCounter per second; true when such a counter exists.
bool PerformanceFrequency(int64_t& frequency);
