// Feeds arbitrary bytes to the object block reader (pictures through the I/O component, the
// object list inflated under a cap). Every outcome must be a block or a stream exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/core/hyieutils.h"
#include "iesrc/views/ievect.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (StaticInitialize(), IEVInflateLimit = 64 << 20, true);
  (void)started;
  static const TVectObject templ = [] {
    TVectObject t;
    t.Font = std::make_unique<TVectFont>();
    return t;
  }();
  TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
  TIEVBlock block;
  try {
    ReadIEVBlock(&stream, templ, block);
  } catch (const EStreamError&) {
    return 0;
  } catch (const EOutOfMemory&) {
    return 0;
  }
  for (const TVectObject& o : block.Objects) {
    if (o.CharFormatIndex.size() && o.CharFormatIndex.size() != o.Text.size()) __builtin_trap();
    for (int32_t i : o.CharFormatIndex)
      if (i < 0 || i >= static_cast<int32_t>(o.CharFormats.size())) __builtin_trap();
  }
  return 0;
}
