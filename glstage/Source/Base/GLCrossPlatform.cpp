/*
 * Thin wrappers that map the engine's platform calls onto the standard library and the graphics
 * unit.
 */
#include "glstage/Source/Base/GLCrossPlatform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Objects.h"

bool IsSubComponent(const TComponent* component) {
  return component->ComponentStyle().Contains(csSubComponent);
}

void RaiseLastOSError() {
  // errno is read first, before building the message can overwrite it.
  const int code = errno;
  throw EOSError(std::string("OS Error : ") + std::strerror(code));
}

uint8_t* BitmapScanLine(TBitmap* bitmap, int row) { return bitmap->ScanLine(row); }

void PerformanceCounter(int64_t& value) {
  // steady_clock's epoch is unspecified, so only differences between two readings mean anything.
  value = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
}

bool PerformanceFrequency(int64_t& frequency) {
  frequency = 1000000000;  // the counter counts nanoseconds
  return true;
}
