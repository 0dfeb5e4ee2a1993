// The routines of this unit that the bitmap core calls, installed into its hook table at start-up.
#include "iesrc/proc/roradirproc.h"

namespace {

// The quantizer behind the core's ie24RGB to ie8p conversion.
class QuantizerMapper final : public TIEPaletteMapper {
 public:
  QuantizerMapper(TIEBitmap* source, int32_t colorCount) : quantizer_(source, palette_, 256, colorCount) {}
  const TIEColorTriple* Palette() const override { return quantizer_.Palette(); }
  void MapRow24(const uint8_t* row, uint8_t* indexes, int32_t count) const override {
    quantizer_.MapRow24(row, indexes, count);
  }

 private:
  TIEColorTriple palette_[256];
  TIEQuantizer quantizer_;
};

std::unique_ptr<TIEPaletteMapper> MakeQuantizerMapper(TIEBitmap* source, int32_t colorCount) {
  return std::make_unique<QuantizerMapper>(source, colorCount);
}

}  // namespace

void InstallProcessingHooks() {
  TIEProcessingHooks& hooks = ProcessingHooks();
  hooks.MakePaletteMapper = MakeQuantizerMapper;
  hooks.ConvertTo1Bit = ConvertTo1Bit;
  hooks.ResampleBitmap = ResampleBitmap;
  hooks.AreaAverageResample = AreaAverageResample;
  hooks.RotateByShear = RotateByShear;
  hooks.RotateGray8ByShear = RotateGray8ByShear;
  hooks.FlipBitmap = FlipBitmap;
}
