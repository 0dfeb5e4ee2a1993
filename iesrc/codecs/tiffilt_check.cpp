// What a TIFF page may claim before anything is allocated: a compression this reader decodes,
// rows whose length fits, and a picture that its strips or tiles can hold under the
// compression's largest ratio.
#include <algorithm>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tiffilt.h"

namespace {

// Strips and tiles that read the same bytes again cannot make a page cost more than this many
// times its stream (sparse pages share one blank block), plus a little.
constexpr int64_t kRereadFactor = 16;
constexpr int64_t kRereadSlack = int64_t{1} << 24;
// Rows are handed to the decoders with 32-bit lengths.
constexpr int64_t kLongestRow = (int64_t{1} << 31) - (int64_t{1} << 16);

struct TCompressionName {
  int32_t Code;
  const char* Name;
};
constexpr TCompressionName kUnsupported[] = {
    {32771, "NeXT 2-bit"},     {32895, "IT8 CT padding"}, {32896, "IT8 line work"},
    {32897, "IT8 monochrome"}, {32898, "IT8 binary line art"}, {32908, "Pixar film"},
    {32909, "Pixar log"},      {32947, "Kodak DCS"},      {34661, "JBIG"},
    {34677, "SGI LogLuv 24-bit"}, {34712, "JPEG 2000"},   {34887, "LERC"},
    {34925, "LZMA"},           {50000, "Zstandard"},      {50001, "WebP"},
    {50002, "JPEG XL"},
};

bool Decodes(uint16_t c) {
  return (c >= 1 && c <= 8) || c == 32773 || c == 32946 || c == 32809 || c == 34676 || c == 34677;
}

bool IsSGILog(const TTIFFVars& v) { return v.Photometric == kTIFFLogL || v.Photometric == kTIFFLogLuv; }

int64_t CeilDiv(int64_t a, int64_t b) { return a < 0 ? -1 : a / b + (a % b != 0); }

// The packed bytes of the whole picture as its compression hands them out.
// The packed bytes of `width` x `height` pixels (the picture, or the tiles that cover it) as the
// page's compression hands them out.
int64_t PackedBytes(const TTIFFVars& v, int64_t width, int64_t height) {
  if (v.Photometric == 6 && v.Compression != 7 &&
      (v.YCbCrSubsampling[0] != 1 || v.YCbCrSubsampling[1] != 1)) {
    const int64_t hs = std::clamp(v.YCbCrSubsampling[0], 1, 4), vs = std::clamp(v.YCbCrSubsampling[1], 1, 4);
    return IECheckedMul(IECheckedMul(CeilDiv(width, hs), hs * vs + 2), CeilDiv(height, vs));
  }
  const int32_t samples = v.PlanarConfig == 2 ? 1 : v.SamplesPerPixel;
  const int64_t row = TIFFRowLength(v, width, samples);
  return IECheckedMul(IECheckedMul(row, height), v.PlanarConfig == 2 ? v.SamplesPerPixel : 1);
}

// The fewest bytes the compression can hand out `packed` bytes (of `width` x `height` pixels) from.
int64_t MinimumBytes(const TTIFFVars& v, int64_t packed, int64_t width, int64_t height) {
  if (packed < 0 || width < 0 || height < 0) return -1;
  switch (v.Compression) {
    case 2: case 3: case 4: return CeilDiv(height, 8);  // a row copied from the one above: one bit
    case 5: return CeilDiv(IECheckedMul(packed, 3), 8192);  // a 12-bit code gives at most 4096 bytes
    case 6: case 7: return CeilDiv(IECheckedMul(CeilDiv(width, 8), CeilDiv(height, 8)), 8);  // a bit per block
    case 8: case 32946: return CeilDiv(packed, 1032);  // deflate's own limit
    case 32773: return CeilDiv(packed, 64);  // two bytes repeat one 128 times
    case 32809: return CeilDiv(packed, 32);  // a run byte gives 63 pixels of 4 bits
    case 34676: return CeilDiv(IECheckedMul(packed, 2), 129);  // two bytes repeat one 129 times
    case 34677: return CeilDiv(IECheckedMul(packed, 3), 4);  // three bytes a pixel, unpacked to four
    default: return packed;
  }
}

}  // namespace

std::string TIFFUnsupportedCompression(const TTIFFVars& v) {
  const uint16_t c = v.Compression;
  std::string name;
  if (!Decodes(c)) {
    name = "code " + std::to_string(c);
    for (const TCompressionName& n : kUnsupported) {
      if (n.Code == c) name = std::string(n.Name) + " (" + std::to_string(c) + ")";
    }
    return name;
  }
  // LogLuv pages come only in SGI's codes; nothing else is coded so.
  if (c == 34676 && !IsSGILog(v)) return "SGI LogLuv (34676) on photometric " + std::to_string(v.Photometric);
  if (c == 34677 && v.Photometric != kTIFFLogLuv) {
    return "SGI LogLuv 24-bit (34677) on photometric " + std::to_string(v.Photometric);
  }
  if (IsSGILog(v) && c != 34676 && c != 34677) return "code " + std::to_string(c) + " on a LogLuv page";
  if (c == 32809 && (v.BitsPerSample != 4 || v.SamplesPerPixel != 1)) {
    return "ThunderScan (32809) on " + std::to_string(v.SamplesPerPixel) + " samples of " +
           std::to_string(v.BitsPerSample) + " bits";
  }
  return {};
}

int64_t TIFFRowLength(const TTIFFVars& v, int64_t width, int32_t samples) {
  if (width < 0 || samples < 1) return -1;
  int64_t length;
  if (IsSGILog(v)) {
    length = IECheckedMul(width, 4);
  } else {
    length = CeilDiv(IECheckedMul(IECheckedMul(width, samples), v.BitsPerSample), 8);
  }
  return length > kLongestRow ? -1 : length;
}

bool CheckTIFFClaims(const TIFFDirectoryReader& r, const TTIFFVars& v, TIEProgressRec& progress) {
  const int64_t stream = std::max<int64_t>(0, r.Size - r.Base);
  const int64_t row = TIFFRowLength(v, v.Width, v.PlanarConfig == 2 ? 1 : v.SamplesPerPixel);
  const bool tiled = v.TileWidth > 0 || v.TileLength > 0;
  const int64_t tileRow = tiled ? TIFFRowLength(v, v.TileWidth, v.PlanarConfig == 2 ? 1 : v.SamplesPerPixel) : 0;
  // Decoded rows hold a byte or more per sample of every pixel.
  const int64_t samples = IECheckedMul(std::max<int64_t>(v.Width, tiled ? v.TileWidth : 0), v.SamplesPerPixel);
  if (row < 0 || tileRow < 0 || samples < 0 || samples > kLongestRow) {
    IEFail(progress, "tiff rows of " + std::to_string(v.Width) + " pixels of " + std::to_string(v.SamplesPerPixel) +
                         " samples of " + std::to_string(v.BitsPerSample) + " bits are too long");
    return false;
  }
  // Tiles are decoded whole: the area they cover is what the bytes must hold.
  const int64_t across = tiled ? CeilDiv(v.Width, std::max(v.TileWidth, 1)) : 1;
  const int64_t down = tiled ? CeilDiv(v.Height, std::max(v.TileLength, 1)) : 1;
  const int64_t width = tiled ? IECheckedMul(across, std::max(v.TileWidth, 1)) : v.Width;
  const int64_t height = tiled ? IECheckedMul(down, std::max(v.TileLength, 1)) : v.Height;
  const int64_t minimum = MinimumBytes(v, PackedBytes(v, width, height), width, height);
  if (!IECheckImageSize("tiff", v.Width, v.Height, minimum < 0 ? INT64_MAX : minimum, stream, progress)) return false;
  // The blocks the page reads: strips down the page, or the tiles that cover it, in every plane.
  const bool oldJPEG = v.Compression == 6 || (v.JPEGInterchangeFormat != 0 && v.Compression != 5);
  if (oldJPEG) return true;
  const std::vector<int64_t>& offsets = tiled && !v.TileOffsets.empty() ? v.TileOffsets : v.StripOffsets;
  const std::vector<int64_t>& counts = tiled && !v.TileOffsets.empty() ? v.TileByteCounts : v.StripByteCounts;
  const int64_t planes = v.PlanarConfig == 2 ? v.SamplesPerPixel : 1;
  int64_t used, plain;
  if (tiled) {
    used = IECheckedMul(IECheckedMul(across, down), planes);
    plain = IECheckedMul(tileRow, std::max(v.TileLength, 1));
  } else {
    used = IECheckedMul(CeilDiv(v.Height, std::max<int64_t>(v.RowsPerStrip, 1)), planes);
    plain = IECheckedMul(row, v.RowsPerStrip);
  }
  if (used < 0 || plain < 0) used = static_cast<int64_t>(offsets.size());
  int64_t total = 0;
  const int64_t limit = IECheckedMul(stream, kRereadFactor) + kRereadSlack;
  for (size_t i = 0; i < offsets.size() && static_cast<int64_t>(i) < used; ++i) {
    total += TIFFBlockSize(r, v, offsets, counts, i, v.Compression == 1 ? plain : 0);
    if (total > limit) {
      IEFail(progress, "tiff strips and tiles overlap: they read more than " + std::to_string(limit) +
                           " bytes from " + std::to_string(stream) + " bytes");
      return false;
    }
  }
  return true;
}
