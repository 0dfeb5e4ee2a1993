// Feeds arbitrary bytes to the GIF LZW decoder: byte 0 chooses the mode (bit 0 a round trip,
// bit 1 interlaced, bits 2 to 4 the bits per pixel of a round trip less one), bytes 1 and 2 the
// width, byte 3 the height, the rest is the frame (code size and sub-blocks) or, for a round
// trip, the indices. A round trip must give the indices back and leave the stream after the
// frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/giflzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int mode = data[0];
  const bool interlaced = (mode & 2) != 0;
  const int32_t width = 1 + ((data[1] | data[2] << 8) & 511);
  const int32_t height = 1 + data[3];
  const std::string rest(reinterpret_cast<const char*>(data + 4), size - 4);
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height, 0);
  if ((mode & 1) == 0) {
    TStringStream stream(rest);
    GIFLZWDecompress(&stream, height, width, indices.data(), interlaced);
    return 0;
  }
  const int bits = 1 + ((mode >> 2) & 7);
  for (size_t i = 0; i < indices.size() && !rest.empty(); ++i)
    indices[i] = static_cast<uint8_t>(rest[i % rest.size()] & ((1 << bits) - 1));
  TStringStream coded;
  GIFLZWCompress(&coded, height, width, bits, indices.data(), interlaced);
  coded.SetPosition(0);
  std::vector<uint8_t> back(indices.size(), 0xEE);
  GIFLZWDecompress(&coded, height, width, back.data(), interlaced);
  if (back != indices || coded.Position() != coded.Size()) __builtin_trap();
  return 0;
}
