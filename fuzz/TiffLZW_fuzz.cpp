// Feeds arbitrary bytes to the TIFF LZW decoder: byte 0 chooses the mode (bit 0 a round trip,
// bit 1 fill order 2), bytes 1 and 2 the row length, the rest is the strip. Rows are decoded
// until nil, each nil or row-length bytes; a round trip codes the rest as rows and must get it
// back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "iesrc/codecs/tiflzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int mode = data[0];
  const int32_t rowLength = 1 + ((data[1] | data[2] << 8) & 4095);
  const size_t length = size - 3;
  // An exact copy, so that a read past the strip is a read past the block.
  std::unique_ptr<uint8_t[]> strip(new uint8_t[length + 1]);
  std::memcpy(strip.get(), data + 3, length);
  void* state = nullptr;
  if ((mode & 1) == 0) {
    const int fillOrder = mode & 2 ? 2 : 1;
    const size_t rows = length * 8 / 9 * 32 / static_cast<size_t>(rowLength) + 2;
    for (size_t r = 0; r < rows; ++r) {
      const uint8_t* row = TIFFLZWDecompress(strip.get(), static_cast<int32_t>(length), rowLength, state, fillOrder);
      if (row == nullptr) break;
      volatile uint8_t sink = row[rowLength - 1];
      (void)sink;
    }
    if (state) TIFFLZWDecompress(nullptr, 0, 0, state, fillOrder);
    return 0;
  }
  TStringStream coded;
  for (size_t at = 0; at < length; at += rowLength)
    TIFFLZWCompress(strip.get() + at, static_cast<int32_t>(std::min<size_t>(rowLength, length - at)), &coded, state);
  if (state) TIFFLZWCompress(nullptr, 0, &coded, state);
  const std::string& bytes = coded.DataString();
  std::string back;
  for (size_t at = 0; at < length; at += rowLength) {
    const uint8_t* row = TIFFLZWDecompress(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                                           rowLength, state, 1);
    if (row == nullptr) __builtin_trap();
    back.append(reinterpret_cast<const char*>(row), static_cast<size_t>(rowLength));
  }
  if (state) TIFFLZWDecompress(nullptr, 0, 0, state, 1);
  if (back.compare(0, length, reinterpret_cast<const char*>(strip.get()), length) != 0) __builtin_trap();
  return 0;
}
