// Feeds arbitrary bytes to the EXIF and XMP block readers, with and without the "Exif" header,
// and the TIFF header finder; the EXIF found is encoded again and must load back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/codecs/hyieutils_exifio.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/roradirio_params.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEMaxPixelCount = IEDefaultMaxPixelCount;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string block = std::string("Exif\0\0", 6) + bytes;
  TIOParamsVals params(nullptr);
  LoadExifFromBuffer(block.data(), static_cast<int64_t>(block.size()), params);
  LoadExifFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), params);
  LoadXmpFromApp1(bytes.data(), static_cast<int64_t>(bytes.size()), params);
  TStringStream stream(bytes);
  if (FindTiffHeader(&stream) >= static_cast<int64_t>(size) || stream.Position() != 0) __builtin_trap();
  const std::string encoded = SaveExifToBuffer(params, true);
  TIOParamsVals again(nullptr);
  if (!LoadExifFromBuffer(encoded.data(), static_cast<int64_t>(encoded.size()), again)) __builtin_trap();
  if (again.EXIF_Make != params.EXIF_Make) __builtin_trap();
  return 0;
}
