// Feeds arbitrary bytes to the CCITT row decoders: byte 0 chooses the scheme (bits 0 and 1: MH,
// Group 3 one-dimensional, Group 3 two-dimensional, Group 4), the fill order (bit 2) and a round
// trip (bit 3); bytes 1 and 2 the width; the rest is the strip or, for a round trip, the rows.
// Rows are exact blocks, so that a write past a row is a write past the block; every row must
// move the position on or leave it; a round trip must give the rows back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "iesrc/codecs/tifccitt.h"

namespace {

int64_t DecodeOne(int scheme, uint8_t* row, const uint8_t* strip, int64_t length, int fillOrder, int64_t position,
                  uint8_t* reference, int32_t width) {
  switch (scheme) {
    case 0:
      if (position >= length) return position + 1;
      return position + DecodeMHRow(row, strip + position, length - position, fillOrder, width);
    case 1: return DecodeT4Row1D(row, strip, length, fillOrder, position, width);
    case 2: return DecodeT4Row2D(row, strip, length, true, fillOrder, position, reference, width);
    default: return DecodeT4Row2D(row, strip, length, false, fillOrder, position, reference, width);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int scheme = data[0] & 3;
  const int fillOrder = data[0] & 4 ? 2 : 1;
  const bool roundTrip = (data[0] & 8) != 0;
  const int32_t width = 1 + ((data[1] | data[2] << 8) & 4095);
  const size_t stride = static_cast<size_t>(width + 7) / 8;
  const size_t length = size - 3;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[length + 1]);
  std::memcpy(bytes.get(), data + 3, length);
  std::unique_ptr<uint8_t[]> row(new uint8_t[stride]);
  std::unique_ptr<uint8_t[]> reference(new uint8_t[stride]);
  std::memset(reference.get(), 0xFF, stride);
  if (!roundTrip) {
    int64_t position = 0;
    for (int r = 0; r < 64; ++r) {
      const int64_t next = DecodeOne(scheme, row.get(), bytes.get(), static_cast<int64_t>(length), fillOrder, position,
                                     reference.get(), width);
      if (next < position) __builtin_trap();
      if (next > static_cast<int64_t>(length) * 8 + 64) break;
      position = next;
    }
    return 0;
  }
  const size_t rows = std::min<size_t>(length / stride, 64);
  TStringStream coded;
  bool aborting = false;
  int32_t pendingCount = 0;
  uint8_t pendingByte = 0;
  std::vector<uint8_t> line;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* in = bytes.get() + r * stride;
    switch (scheme) {
      case 0: EncodeMHRow(in, width, &coded, fillOrder, aborting); break;
      case 1: EncodeT4Row1D(in, width, &coded, fillOrder, aborting, pendingCount, pendingByte); break;
      case 2: EncodeT4Row2D(in, width, &coded, fillOrder, aborting, line, pendingCount, pendingByte); break;
      default: EncodeT6Row(in, width, &coded, fillOrder, aborting, line, pendingCount, pendingByte); break;
    }
  }
  if (scheme == 1) EncodeT4Row1D(nullptr, width, &coded, fillOrder, aborting, pendingCount, pendingByte);
  if (scheme == 2) EncodeT4Row2D(nullptr, width, &coded, fillOrder, aborting, line, pendingCount, pendingByte);
  if (scheme == 3) EncodeT6Row(nullptr, width, &coded, fillOrder, aborting, line, pendingCount, pendingByte);
  const std::string& strip = coded.DataString();
  int64_t position = 0;
  for (size_t r = 0; r < rows; ++r) {
    position = DecodeOne(scheme, row.get(), reinterpret_cast<const uint8_t*>(strip.data()), static_cast<int64_t>(strip.size()),
                         fillOrder, position, reference.get(), width);
    const uint8_t* in = bytes.get() + r * stride;
    for (int32_t x = 0; x < width; ++x) {
      const int black = (in[x >> 3] >> (7 - (x & 7))) & 1;
      const int white = (row[x >> 3] >> (7 - (x & 7))) & 1;
      if (black == white) __builtin_trap();
    }
  }
  return 0;
}
