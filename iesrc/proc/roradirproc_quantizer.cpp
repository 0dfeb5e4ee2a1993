// TIEQuantizer: the palette of a picture (its own, a grey ramp, its exact colours, or one of the
// two quantizers) and the palette index of a colour.
#include <algorithm>
#include <cmath>

#include "iesrc/proc/neurquant.h"
#include "iesrc/proc/roradirproc_colors_private.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/stdquant.h"

int32_t QuantizerMethod = -1;
int32_t NeuQuantSampling = -1;

namespace {

// Slot(…, 10) in BuildExactPalette and FindExactColor yields 0..1023, so this must stay 2^10. The
// wrap mask (kExactSlots - 1) needs a power of two. At most 256 keys in 1024 slots leaves a free
// slot, so every probe loop ends.
constexpr int32_t kExactSlots = 1024;  // a power of two, at least four times 256
// Gives a direct-mapped cache of 65536 slots for pictures below kColorTablePixels.
constexpr int32_t kCacheBits = 16;
// From this many pixels lookups are remembered for every colour (18 MB).
constexpr int64_t kColorTablePixels = int64_t{1} << 21;

// Blue is the low byte, as in the row bytes p[0], p[1], p[2] read by BuildExactPalette and
// MapRow24, so a triple and its row pixel pack to the same number.
uint32_t Packed(TIEColorTriple c) { return c.b | (c.g << 8) | (c.r << 16); }
// Keeps the top `bits` bits of the 32-bit product, giving 0..2^bits - 1.
uint32_t Slot(uint32_t packed, int32_t bits) { return (packed * 0x9E3779B1u) >> (32 - bits); }

bool IsGreyFormat(TIEPixelFormat format) {
  return format == ie1g || format == ie8g || format == ie16g || format == ie32f;
}

}  // namespace

// When the bitmap is null, empty, or fails conversion, the constructor returns early and leaves
// the caller's palette unwritten. If kind_ stays None, every lookup gives 0.
TIEQuantizer::TIEQuantizer(TIEBitmap* bitmap, TIEColorTriple* palette, int32_t paletteLength, int32_t colorCount) {
  // Counts outside 2..256 would index past the palette.
  if (palette) colorCount = std::min(colorCount, paletteLength);
  // For example, colorCount 300 with paletteLength 16 becomes 16, and colorCount 1 becomes 2.
  colorCount_ = std::clamp(colorCount, 2, 256);
  std::fill(std::begin(palette_), std::end(palette_), TIEColorTriple{});
  if (!bitmap || bitmap->IsEmpty()) {
    grey_ = true;
    return;
  }
  const TIEPixelFormat format = bitmap->PixelFormat();
  // Fixed here, so RGBToIndex always takes the same cache branch for this quantizer.
  pixelCount_ = int64_t{bitmap->Width()} * bitmap->Height();
  std::unique_ptr<TIEBitmap> copy;
  if (format == ie8p) {
    // Its own palette, grey or not: a grey palette is no ramp.
    grey_ = IsGrayscaleBitmap(bitmap);
    kind_ = Kind::Paletted;
    entries_ = colorCount_;
    if (bitmap->GetPaletteLength() > 0) entries_ = std::min(entries_, bitmap->GetPaletteLength());
    for (int32_t i = 0; i < colorCount_; ++i) palette_[i] = bitmap->GetPaletteColor(i);
  } else {
    TIEBitmap* source = bitmap;
    if (!IsGreyFormat(format) && format != ie24RGB) {
      // CMYK, CIELab and the other colour formats are analysed as the colours they show.
      copy = std::make_unique<TIEBitmap>();
      if (!copy->AssignImage(bitmap) || !copy->SetPixelFormat(ie24RGB)) return;
      source = copy.get();
    }
    grey_ = IsGrayscaleBitmap(source);
    if (grey_) {
      kind_ = Kind::Grey;
      entries_ = colorCount_;
      for (int32_t i = 0; i < colorCount_; ++i) {
        // With colorCount_ 4 the ramp is 0, 85, 170, 255.
        const auto v = static_cast<uint8_t>(std::nearbyint(255.0 * i / (colorCount_ - 1)));
        palette_[i] = TIEColorTriple{v, v, v};
      }
    } else if (BuildExactPalette(source)) {
      kind_ = Kind::Exact;
    } else {
      kind_ = Kind::Quantized;
      method_ = QuantizerMethod == -1 ? (colorCount_ < 128 ? 1 : 0) : QuantizerMethod;
      if (method_ == 0) {
        neural_ = NeuQuantCreate(source, palette_, NeuQuantSampling, colorCount_);
        entries_ = colorCount_;
      } else if (method_ == 1) {
        cut_ = CutQuantizerCreate(source, palette_, colorCount_);
        // A null result leaves entries_ 0, so Nearest answers 0.
        entries_ = cut_ ? cut_->BoxCount : 0;
      }
    }
  }
  if (palette) {
    // An exact list writes only the distinct colours found, which may be fewer than colorCount_.
    const int32_t n = kind_ == Kind::Exact ? exactCount_ : kind_ == Kind::Quantized ? entries_ : colorCount_;
    std::copy(palette_, palette_ + std::min(n, paletteLength), palette);
  }
}

TIEQuantizer::~TIEQuantizer() = default;

bool TIEQuantizer::BuildExactPalette(TIEBitmap* bitmap) {
  auto keys = std::make_unique<uint32_t[]>(kExactSlots);
  auto indexes = std::make_unique<uint8_t[]>(kExactSlots);
  int32_t count = 0;
  roradirproc_colors::AccessGuard access(bitmap, iedRead);
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  // No 24-bit colour equals UINT32_MAX, so the first pixel is always hashed. Runs of equal pixels
  // then skip the table.
  uint32_t last = UINT32_MAX;
  for (int32_t y = 0; y < height; ++y) {
    const auto* p = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x, p += 3) {
      const uint32_t color = p[0] | (p[1] << 8) | (p[2] << 16);
      if (color == last) continue;
      last = color;
      uint32_t slot = Slot(color, 10);
      while (keys[slot] != 0 && keys[slot] != color + 1) slot = (slot + 1) & (kExactSlots - 1);
      if (keys[slot] != 0) continue;
      // With colorCount_ 16, the 17th distinct colour returns false. The local tables are dropped
      // and exactCount_ stays -1, so HasExactList is false.
      if (count == colorCount_) return false;
      // Black is stored as 1, because 0 marks a free slot.
      keys[slot] = color + 1;
      indexes[slot] = static_cast<uint8_t>(count);
      palette_[count++] = TIEColorTriple{p[0], p[1], p[2]};
    }
  }
  exactKeys_ = std::move(keys);
  exactIndexes_ = std::move(indexes);
  exactCount_ = count;
  entries_ = count;
  return true;
}

int32_t TIEQuantizer::FindExactColor(uint32_t color) const {
  uint32_t slot = Slot(color, 10);
  // Probing stops at the first free slot, which means the colour is absent (-1).
  while (exactKeys_[slot] != 0) {
    if (exactKeys_[slot] == color + 1) return exactIndexes_[slot];
    slot = (slot + 1) & (kExactSlots - 1);
  }
  return -1;
}

int32_t TIEQuantizer::Nearest(TIEColorTriple color) const {
  return entries_ > 0 ? NearestPaletteIndex(palette_, entries_, color) : 0;
}

int32_t TIEQuantizer::Lookup(TIEColorTriple color) const {
  switch (kind_) {
    case Kind::Exact: {
      const int32_t i = FindExactColor(Packed(color));
      return i >= 0 ? i : Nearest(color);
    }
    // Rounds red × (n - 1) / 255 to the nearest index. For n = 4 and red 128: (768 + 255) / 510 =
    // 2.
    case Kind::Grey: return (color.r * (colorCount_ - 1) * 2 + 255) / 510;
    case Kind::Paletted: {
      // The first match wins, so a duplicated palette colour maps to its lowest index.
      for (int32_t i = 0; i < entries_; ++i) {
        if (palette_[i] == color) return i;
      }
      return Nearest(color);
    }
    case Kind::Quantized:
      if (cut_) return CutQuantizerLookup(*cut_, color);
      // Clamps a negative result to entry 0.
      if (neural_) return std::max(NeuQuantLookup(*neural_, color), 0);
      return 0;
    case Kind::None: break;
  }
  return 0;
}

int32_t TIEQuantizer::RGBToIndex(TIEColorTriple color) const {
  // Searches that cost more than a table read are remembered per colour.
  if (!(kind_ == Kind::Paletted || (kind_ == Kind::Quantized && neural_))) return Lookup(color);
  if (pixelCount_ >= kColorTablePixels) {
    // A picture this large has colours enough to fill any smaller cache: one place per colour.
    if (!knownColors_) {
      // 2^18 words hold 2^24 bits, one per 24-bit colour, beside 2^24 index bytes.
      knownColors_ = std::make_unique<uint64_t[]>(size_t{1} << 18);
      cacheIndexes_ = std::make_unique<uint8_t[]>(size_t{1} << 24);
    }
    const uint32_t packed = Packed(color);
    // For packed 0x123456 this reads word 0x48D1, bit 22.
    const uint64_t bit = uint64_t{1} << (packed & 63);
    if (knownColors_[packed >> 6] & bit) return cacheIndexes_[packed];
    const int32_t index = Lookup(color);
    knownColors_[packed >> 6] |= bit;
    cacheIndexes_[packed] = static_cast<uint8_t>(index);
    return index;
  }
  if (!cacheKeys_) {
    cacheKeys_ = std::make_unique<uint32_t[]>(size_t{1} << kCacheBits);
    cacheIndexes_ = std::make_unique<uint8_t[]>(size_t{1} << kCacheBits);
  }
  // The + 1 keeps black apart from an empty slot. A colour landing in an occupied slot replaces
  // its entry.
  const uint32_t key = Packed(color) + 1, slot = Slot(key - 1, kCacheBits);
  if (cacheKeys_[slot] == key) return cacheIndexes_[slot];
  const int32_t index = Lookup(color);
  cacheKeys_[slot] = key;
  cacheIndexes_[slot] = static_cast<uint8_t>(index);
  return index;
}

int32_t TIEQuantizer::RGBToIndex(int32_t packedRGB) const {
  return RGBToIndex(TIEColorTriple{static_cast<uint8_t>(packedRGB), static_cast<uint8_t>(packedRGB >> 8),
                                   static_cast<uint8_t>(packedRGB >> 16)});
}

void TIEQuantizer::MapRow24(const uint8_t* row, uint8_t* indexes, int32_t count) const {
  // knownColors_ exists only after a lookup on a large picture. A colour not yet known goes
  // through RGBToIndex, which records it for later reads.
  if (knownColors_) {
    // The table of every colour, read here without a call per pixel.
    for (int32_t x = 0; x < count; ++x, row += 3) {
      const uint32_t color = row[0] | (row[1] << 8) | (row[2] << 16);
      indexes[x] = (knownColors_[color >> 6] >> (color & 63)) & 1
                       ? cacheIndexes_[color]
                       : static_cast<uint8_t>(RGBToIndex(TIEColorTriple{row[0], row[1], row[2]}));
    }
    return;
  }
  // Adjacent equal pixels reuse the last index without another lookup.
  uint32_t last = UINT32_MAX;
  uint8_t index = 0;
  for (int32_t x = 0; x < count; ++x, row += 3) {
    const uint32_t color = row[0] | (row[1] << 8) | (row[2] << 16);
    if (color != last) {
      last = color;
      index = static_cast<uint8_t>(RGBToIndex(TIEColorTriple{row[0], row[1], row[2]}));
    }
    indexes[x] = index;
  }
}
