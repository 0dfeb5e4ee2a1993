#pragma once
// The colour quantizer TIEQuantizer of the roradirproc unit (included by roradirproc.h): the
// palette of a picture and the palette index of a colour.
#include <cstdint>
#include <memory>

#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/rtl/Objects.h"

// Process-wide choices read by every new quantizer; the I/O unit's start-up sets them.
// QuantizerMethod: -1 automatic (variance split below 128 colours, neural network from 128),
// 0 always the neural network, 1 always the variance split. NeuQuantSampling: -1 automatic
// sampling, else a quality 0..100.
extern int32_t QuantizerMethod;  // set by the I/O unit's start-up
extern int32_t NeuQuantSampling;

struct CutQuantizer;
struct NeuQuantizer;

// A palette of at most 256 colours for a picture, and the palette index of any colour.
// An ie8p picture gives its own palette; a grey picture a ramp from black to white; an ie24RGB
// picture of few enough colours those colours in scan order; other pictures the variance split
// or the neural network. Formats other than these are analysed through an ie24RGB copy.
class TIEQuantizer : public TObject {
 public:
  // The colour count is taken within 2..256 and no more than the palette's length; the palette's
  // first entries are written (fewer when the picture has fewer colours).
  TIEQuantizer(TIEBitmap* bitmap, TIEColorTriple* palette, int32_t paletteLength, int32_t colorCount);
  ~TIEQuantizer() override;
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  // Always an index of the palette written: colours the palette does not hold get the nearest
  // entry.
  int32_t RGBToIndex(TIEColorTriple color) const;
  // The colour packed with red in bits 16-23, green 8-15, blue 0-7.
  int32_t RGBToIndex(int32_t packedRGB) const;
  // RGBToIndex of each pixel of an ie24RGB row.
  void MapRow24(const uint8_t* row, uint8_t* indexes, int32_t count) const;

  // The picture is grey (writers choose a grey file layout by it).
  bool Grey() const { return grey_; }
  // 0 neural network, 1 variance split, -1 no quantizer.
  int32_t Method() const { return method_; }
  int32_t ColorCount() const { return colorCount_; }
  // The 256 entries the quantizer works with (those not written are black).
  const TIEColorTriple* Palette() const { return palette_; }
  const CutQuantizer* Cut() const { return cut_.get(); }
  const NeuQuantizer* Neural() const { return neural_.get(); }
  bool HasExactList() const { return exactCount_ >= 0; }

 private:
  enum class Kind : uint8_t { None, Exact, Paletted, Grey, Quantized };
  // Gathers the distinct colours in scan order; false (no list) past colorCount_ colours.
  bool BuildExactPalette(TIEBitmap* bitmap);
  int32_t FindExactColor(uint32_t color) const;
  int32_t Nearest(TIEColorTriple color) const;
  int32_t Lookup(TIEColorTriple color) const;

  Kind kind_ = Kind::None;
  int32_t method_ = -1;
  bool grey_ = false;
  int32_t colorCount_ = 0;
  // Entries of palette_ that lookups choose from.
  int32_t entries_ = 0;
  TIEColorTriple palette_[256];
  std::unique_ptr<CutQuantizer> cut_;
  std::unique_ptr<NeuQuantizer> neural_;
  // The exact list: open addressing, colour + 1 (0 free) and its index; -1 count: no list.
  std::unique_ptr<uint32_t[]> exactKeys_;
  std::unique_ptr<uint8_t[]> exactIndexes_;
  int32_t exactCount_ = -1;
  // Searches remembered by colour (colour + 1, 0 free; index); for large pictures every colour
  // has its place (known bits and indexes by colour).
  int64_t pixelCount_ = 0;
  mutable std::unique_ptr<uint32_t[]> cacheKeys_;
  mutable std::unique_ptr<uint8_t[]> cacheIndexes_;
  mutable std::unique_ptr<uint64_t[]> knownColors_;
};
