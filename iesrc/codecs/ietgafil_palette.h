#pragma once
// The Targa writer's rows of a colour picture at 1, 4 or 8 bits (private to the ietgafil unit):
// the two-colour split or the 1-bit conversion, or the quantizer's palette and its grey levels.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "iesrc/codecs/roradirio_params.h"
#include "iesrc/proc/roradirproc_quantizer.h"

class TTGAReducedRows {
 public:
  // Prepares the rows of an ie24RGB bitmap at `depth`: at 1 bit a 1-bit copy (OneBit), at 4 and
  // 8 bits the quantizer of 16 or 256 colours, whose palette becomes the parameters' ColorMap
  // (entries it leaves unfilled zero). False when the picture could not be reduced.
  bool Prepare(TIEBitmap* bitmap, int depth, TIOParamsVals& params);
  TIEBitmap* OneBit() const { return oneBit_.get(); }
  bool Quantized() const { return quantizer_ != nullptr; }
  // One file row at 4 or 8 bits from an ie24RGB row: palette indexes, or the luminance of each
  // index's colour for 8-bit grey output. Returns the row's bytes.
  size_t Row(const uint8_t* source, int32_t width, uint8_t* row) const;

 private:
  int depth_ = 8;
  bool grey_ = false;
  std::unique_ptr<TIEBitmap> oneBit_;
  std::unique_ptr<TIEQuantizer> quantizer_;
  uint8_t levels_[256] = {};
};
