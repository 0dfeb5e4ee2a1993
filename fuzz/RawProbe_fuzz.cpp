// The camera RAW probe runs last on every stream nothing else took: it reads headers only and
// must give the position back, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/codecs/ieraw.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TStringStream stream(bytes);
  const int64_t start = size > 3 ? 3 : 0;
  stream.SetPosition(start);
  IsRAWStream(&stream);
  if (stream.Position() != start) __builtin_trap();
  return 0;
}
