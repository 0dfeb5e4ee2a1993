// Feeds arbitrary bytes to the ICC chunk collector and the marker walker: both keep the stream's
// position, and a profile never holds more bytes than the input.
#include <cstddef>
#include <cstdint>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/jpegfilt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StaticInitialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEMemStream stream(data, static_cast<int64_t>(size));
  TIOParamsVals params(nullptr);
  ReadICCFromJPEG(&stream, params);
  if (stream.Position() != 0) __builtin_trap();
  if (params.HasInputICC() && params.GetInputICC()->RawLength() > static_cast<int32_t>(size)) __builtin_trap();
  const int64_t length = GetJPEGDataLength(&stream);
  if (length < 0 || length > static_cast<int64_t>(size) || stream.Position() != 0) __builtin_trap();
  return 0;
}
