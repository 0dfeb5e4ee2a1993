// The TIFF LZW decoder on sound and damaged strips (flipped bits, cut short, random bytes, odd
// row lengths, both fill orders): what it hands out, row by row, must not change when the
// decoder is reworked. The hashes were taken from the earlier, plainer decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Streams.h"
#include "iesrc/codecs/tiflzw.h"

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& data) {
  TStringStream out;
  void* state = nullptr;
  TIFFLZWCompress(data.data(), static_cast<int32_t>(data.size()), &out, state);
  TIFFLZWCompress(nullptr, 0, &out, state);
  return std::vector<uint8_t>(out.DataString().begin(), out.DataString().end());
}

// FNV-1a over every row handed out, with a mark and the row number where the decoder gives up.
uint64_t DecodedHash(const std::vector<uint8_t>& strip, int32_t rowLength, int rows, int fillOrder) {
  uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](uint8_t b) { hash = (hash ^ b) * 1099511628211ull; };
  void* state = nullptr;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = TIFFLZWDecompress(strip.data(), static_cast<int32_t>(strip.size()), rowLength, state, fillOrder);
    if (row == nullptr) {
      add(0xEE);
      add(static_cast<uint8_t>(y));
      break;
    }
    for (int32_t i = 0; i < rowLength; ++i) add(row[i]);
  }
  TIFFLZWDecompress(nullptr, 0, 0, state, 1);
  return hash;
}

TEST(TIFFLZWDamaged, DecodedRowsKeepTheirHashes) {
  std::mt19937 random(35);
  // Photo-like bytes: a random walk with some runs, long enough to fill and clear the table.
  std::vector<uint8_t> picture(200000);
  uint8_t value = 128;
  for (size_t i = 0; i < picture.size(); ++i) {
    const uint32_t r = random();
    if (r % 7 != 0) value = static_cast<uint8_t>(value + static_cast<int>(r >> 8) % 5 - 2);
    picture[i] = value;
  }
  const std::vector<uint8_t> sound = Encode(picture);
  ASSERT_GT(sound.size(), 1000u);
  uint64_t combined = 0;
  std::vector<uint64_t> hashes;
  for (int k = 0; k < 400; ++k) {
    std::vector<uint8_t> strip = sound;
    switch (k % 4) {
      case 0: break;
      case 1:
        for (uint32_t m = 0; m < 1 + random() % 6; ++m) strip[random() % strip.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 2: strip.resize(random() % (strip.size() + 1)); break;
      default:
        strip.resize(random() % 200);
        for (uint8_t& b : strip) b = static_cast<uint8_t>(random() % 3 ? 0x80 : random());
    }
    const int32_t rowLength = static_cast<int32_t>(random() % 2 ? 1 + random() % 9000 : 1 + random() % 40);
    const int rows = static_cast<int>(1 + random() % 60);
    const int fillOrder = static_cast<int>(1 + random() % 2);
    // A fill-order-2 strip holds each byte's bits the other way round.
    if (fillOrder == 2) {
      for (uint8_t& b : strip) {
        uint8_t r = 0;
        for (int bit = 0; bit < 8; ++bit) r = static_cast<uint8_t>(r | ((b >> bit) & 1) << (7 - bit));
        b = r;
      }
    }
    const uint64_t h = DecodedHash(strip, rowLength, rows, fillOrder);
    if (k < 8) hashes.push_back(h);
    combined = combined * 31 + h;
  }
  const std::vector<uint64_t> expected = {11888119876319236085ull, 1095656516863457560ull, 15262331378932078501ull, 14003272909144924253ull,
                                          12860079025822986381ull, 1167389102251416972ull, 11496069286871026514ull, 6564127591845926637ull};
  EXPECT_EQ(hashes, expected);
  EXPECT_EQ(combined, 15258655218578060794ull);
}

}  // namespace
