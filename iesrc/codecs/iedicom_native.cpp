// Uncompressed DICOM pixel data: cells of any bits allocated up to 16 (packed from the lowest bit
// when they are not whole bytes), 16-bit words and 8-bit samples stored as words in either byte
// order, two lumas and a chroma pair per two pixels of YBR_FULL_422.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iedicom.h"
#include "platform/rtl/Numbers.h"

namespace {

// The cells of one uncompressed frame (two lumas and a chroma pair per two pixels of
// YBR_FULL_422, otherwise every sample) and their bytes, the bits allocated packed.
bool NativeLayout(const TDICOMContext& c, int64_t& cells, int64_t& bytes) {
  const bool subsampled = c.SamplesPerPixel == 3 && DICOMPhotometric(c) == "YBR_FULL_422";
  int64_t pixels = 0, bits = 0;
  if (c.Columns < 0 || c.Rows < 0 || c.BitsAllocated < 1 || !CheckedMul(int64_t{c.Columns}, int64_t{c.Rows}, &pixels) ||
      !CheckedMul(pixels, int64_t{subsampled ? 2 : c.SamplesPerPixel}, &cells) || !CheckedMul(cells, int64_t{c.BitsAllocated}, &bits)) {
    return false;
  }
  bytes = (bits + 7) / 8;
  return true;
}

// Cells of `bits` (not a whole byte) packed from the lowest bit of each byte on.
template <class T>
std::vector<T> Unpack(const uint8_t* raw, int64_t cells, int32_t bits) {
  std::vector<T> out(static_cast<size_t>(cells));
  const uint32_t mask = (1u << bits) - 1;
  for (int64_t i = 0; i < cells; ++i) {
    const int64_t bit = i * bits, at = bit >> 3;
    // raw holds three bytes more than the cells need.
    const uint32_t window = raw[at] | (raw[at + 1] << 8) | (raw[at + 2] << 16);
    out[i] = static_cast<T>((window >> (bit & 7)) & mask);
  }
  return out;
}

}  // namespace

void ReadDICOMNative(TDICOMContext& c) {
  TIEBoundedReader& in = *c.Input;
  const bool subsampled = c.SamplesPerPixel == 3 && DICOMPhotometric(c) == "YBR_FULL_422";
  if (subsampled && c.Columns % 2 != 0) return DICOMFail(c, "YBR_FULL_422 of an odd width " + std::to_string(c.Columns));
  int64_t cells = 0, bytes = 0;
  if (!NativeLayout(c, cells, bytes)) return DICOMFail(c, "uncompressed " + DICOMDescription(c) + " does not fit");
  if (!IECheckImageSize("dicom", c.Columns, c.Rows, bytes, in.BytesLeft(), *c.Progress)) return;
  // 16-bit words of the big-endian syntax hold their bytes the other way round, 8-bit samples
  // stored as words (OW) included.
  const bool swap = !c.LittleEndian && (c.PixelDataVR == "OW" || c.BitsAllocated > 8);
  const int64_t read = swap ? std::min(bytes + (bytes & 1), in.BytesLeft()) : bytes;
  const bool planar = c.SamplesPerPixel == 3 && c.PlanarConfiguration == 1 && !subsampled;
  if (c.BitsAllocated == 16) {
    // Straight into words; only a byte order other than the machine's is turned round.
    const auto words = std::make_unique_for_overwrite<uint16_t[]>(static_cast<size_t>(cells) + 1);
    in.Read(words.get(), read);
    if (swap == (std::endian::native == std::endian::little)) {
      for (int64_t i = 0; i < cells; ++i) words[i] = static_cast<uint16_t>((words[i] >> 8) | (words[i] << 8));
    }
    TDICOMSamples<uint16_t> samples{words.get(), planar, subsampled};
    return PutDICOMSamples(c, samples, false);
  }
  // Three bytes past the data for the unpacking of cells that are not whole bytes.
  const auto raw = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(read) + 4);
  std::memset(raw.get() + read, 0, 4);
  in.Read(raw.get(), read);
  if (swap) {
    for (int64_t i = 0; i + 1 < read; i += 2) std::swap(raw[i], raw[i + 1]);
  }
  if (c.BitsAllocated == 8) {
    TDICOMSamples<uint8_t> samples{raw.get(), planar, subsampled};
    return PutDICOMSamples(c, samples, false);
  }
  if (c.BitsAllocated < 8) {
    const std::vector<uint8_t> unpacked = Unpack<uint8_t>(raw.get(), cells, c.BitsAllocated);
    TDICOMSamples<uint8_t> samples{unpacked.data(), planar, subsampled};
    return PutDICOMSamples(c, samples, false);
  }
  const std::vector<uint16_t> unpacked = Unpack<uint16_t>(raw.get(), cells, c.BitsAllocated);
  TDICOMSamples<uint16_t> samples{unpacked.data(), planar, subsampled};
  PutDICOMSamples(c, samples, false);
}

int64_t DICOMNativeFrameBytes(const TDICOMContext& c) {
  int64_t cells = 0, bytes = 0;
  return NativeLayout(c, cells, bytes) ? bytes : -1;
}
