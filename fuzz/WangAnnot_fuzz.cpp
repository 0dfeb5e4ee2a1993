// Feeds arbitrary bytes to the imaging-annotation parser as a tag 32932 block; whatever it reads
// must save and read back to the same block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "iesrc/codecs/hyieutils_annot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TIEImagingAnnot annot(nullptr);
  annot.LoadFromBuffer(data, static_cast<int32_t>(size));
  const std::vector<uint8_t> block = annot.SaveToBuffer();
  TIEImagingAnnot back(nullptr);
  back.LoadFromBuffer(block.data(), static_cast<int32_t>(block.size()));
  if (back.Count() != annot.Count() || back.SaveToBuffer() != block) __builtin_trap();
  return 0;
}
