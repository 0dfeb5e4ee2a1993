// Feeds arbitrary bytes to the TIFF tag handler: read, written with every page, read again.
// The second read must find as many pages as were written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/core/hyieutils_tiff.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TStringStream in(std::string(reinterpret_cast<const char*>(data), size));
  TIETIFFHandler handler;
  if (!handler.ReadStream(&in)) return 0;
  TStringStream out;
  handler.WriteStream(&out, -1);
  out.SetPosition(0);
  TIETIFFHandler again;
  if (!again.ReadStream(&out)) __builtin_trap();
  if (handler.PageCount() > 0 && again.PageCount() != handler.PageCount()) __builtin_trap();
  return 0;
}
