// The Targa writer's rows of a colour picture at 1, 4 or 8 bits.
#include "iesrc/codecs/ietgafil_palette.h"

#include <algorithm>
#include <cstring>

#include "iesrc/proc/roradirproc.h"

bool TTGAReducedRows::Prepare(TIEBitmap* bitmap, int depth, TIOParamsVals& params) {
  depth_ = depth;
  grey_ = depth == 8 && params.TGA_GrayLevel;
  if (depth == 1) {
    // Two colours keep their split, the lighter one set; more become the 1-bit conversion.
    TIEColorTriple darker{}, lighter{};
    oneBit_ = ExtractTwoColorMask(bitmap, darker, lighter);
    if (oneBit_) return true;
    // Converting a whole copy leaves the bitmap its alpha channel, which a conversion straight
    // from it would take over.
    oneBit_ = std::make_unique<TIEBitmap>();
    return oneBit_->AssignImage(bitmap) && oneBit_->SetPixelFormat(ie1g);
  }
  const int32_t entries = 1 << depth;
  params.FreeColorMap();
  params.ColorMap = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(entries));
  params.ColorMapCount = entries;
  quantizer_ = std::make_unique<TIEQuantizer>(bitmap, params.ColorMap.get(), entries, entries);
  for (int32_t i = 0; i < entries; ++i) levels_[i] = static_cast<uint8_t>(TripleLuminance(params.ColorMap[i]));
  return true;
}

size_t TTGAReducedRows::Row(const uint8_t* source, int32_t width, uint8_t* row) const {
  if (depth_ == 4) {
    // The converter ORs the nibbles in.
    const size_t bytes = static_cast<size_t>(width + 1) / 2;
    std::memset(row, 0, bytes);
    ConvertRowBitDepth(source, row, 24, 4, width, nullptr, quantizer_.get());
    return bytes;
  }
  ConvertRowBitDepth(source, row, 24, 8, width, nullptr, quantizer_.get());
  if (grey_) {
    for (int32_t x = 0; x < width; ++x) row[x] = levels_[row[x]];
  }
  return static_cast<size_t>(width);
}
