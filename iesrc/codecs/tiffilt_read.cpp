// One TIFF page: the directory's tags into the decoding state and the parameter set, the
// target format, then strips or tiles.
#include <cmath>
#include <cstring>

#include "iesrc/codecs/iecodec_read.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tiffilt.h"

namespace {

constexpr int32_t kMaxPlanes = 10;
constexpr int32_t kThumbnailSide = 400;

// Maps the page's compression code to the parameter set's numbering: code 3 splits on bit 0 of
// T4Options, giving 3 when it is set and 2 otherwise, and any code not listed, such as 34712,
// gives 11.
uint8_t CompressionOf(int64_t code, int32_t t4Options) {
  switch (code) {
    case 1: return 0;
    case 2: return 1;
    case 3: return (t4Options & 1) ? 3 : 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 32773: return 8;
    case 32946: return 9;
    case 8: return 10;
    default: return 11;
  }
}

// Item `k` of a tag of fractions; some writers give whole numbers, which libtiff reads as well.
double FractionItem(const TIFFDirectoryReader& r, int32_t entry, uint16_t tag, int32_t k) {
  // The rational types 5 and 10 go through the rational getter; any other type is read as an
  // integer and widened, so a stored 3 becomes 3.0.
  const uint16_t type = r.Entries[entry].Type;
  if (type == 5 || type == 10) return r.GetTagRationalItem(tag, k);
  return static_cast<double>(r.GetTagItem(tag, k, 0));
}

// ReferenceBlackWhite and YCbCrCoefficients, when given in full and usable.
void ReadYCbCrCoding(const TIFFDirectoryReader& r, TTIFFVars& v) {
  // Each tag counts only when it holds at least as many items as its set needs; otherwise the
  // values already in `v` stay.
  const int32_t reference = r.FindTIFFTag(532), coefficients = r.FindTIFFTag(529);
  if (reference >= 0 && r.Entries[reference].Count >= 6) {
    double rb[6];
    for (int k = 0; k < 6; ++k) rb[k] = FractionItem(r, reference, 532, k);
    // A set in which any black and white pair is equal is dropped whole, not in part.
    if (rb[1] != rb[0] && rb[3] != rb[2] && rb[5] != rb[4]) std::copy(rb, rb + 6, v.ReferenceBlackWhite);
  }
  if (coefficients >= 0 && r.Entries[coefficients].Count >= 3) {
    double c[3];
    for (int k = 0; k < 3; ++k) c[k] = FractionItem(r, coefficients, 529, k);
    // All three coefficients must be positive, and the first and last must be below 1; the middle
    // one has no upper bound here.
    if (c[0] > 0 && c[1] > 0 && c[2] > 0 && c[0] < 1 && c[2] < 1) std::copy(c, c + 3, v.YCbCrCoefficients);
  }
  const double defaultReference[6] = {0, 255, 128, 255, 128, 255}, defaultCoefficients[3] = {0.299, 0.587, 0.114};
  // Reference values are compared exactly, but coefficients within 1e-4, so 0.29901 still counts
  // as the default and leaves YCbCrTagged false.
  v.YCbCrTagged = !std::equal(v.ReferenceBlackWhite, v.ReferenceBlackWhite + 6, defaultReference) ||
                  !std::equal(v.YCbCrCoefficients, v.YCbCrCoefficients + 3, defaultCoefficients,
                              [](double a, double b) { return std::abs(a - b) < 1e-4; });
}

// Tags of the page into the state; false when they contradict each other.
bool ReadVars(const TIFFDirectoryReader& r, TTIFFVars& v, TIOParamsVals& params, TIEProgressRec& progress) {
  // A missing tile tag gives -1, and larger values are clamped to INT32_MAX; DecodePage treats
  // only positive values as tiles.
  v.TileWidth = static_cast<int32_t>(std::min<int64_t>(r.GetTagValue(322, -1), INT32_MAX));
  v.TileLength = static_cast<int32_t>(std::min<int64_t>(r.GetTagValue(323, -1), INT32_MAX));
  // With TIFF_GetTile set, the page is the size of one tile, and the full-image tags are ignored.
  if (params.TIFF_GetTile == -1) {
    v.Width = static_cast<int32_t>(std::min<int64_t>(r.GetTagValue(256, 0), INT32_MAX));
    v.Height = static_cast<int32_t>(std::min<int64_t>(r.GetTagValue(257, 0), INT32_MAX));
  } else {
    v.Width = v.TileWidth;
    v.Height = v.TileLength;
  }
  v.SamplesPerPixel = static_cast<int32_t>(r.GetTagValue(277, 1));
  const std::vector<int64_t> bits = r.ReadTagArray(258);
  // When the array comes back empty, the single value is used, defaulting to 1.
  v.BitsPerSample = bits.empty() ? static_cast<int32_t>(r.GetTagValue(258, 1)) : static_cast<int32_t>(bits[0]);
  // Every entry must equal the first; for example, 8,8,16 fails the page.
  for (int64_t b : bits) {
    if (b != bits[0]) {
      IEFail(progress, "tiff page has unequal BitsPerSample");
      return false;
    }
  }
  v.SampleFormat = static_cast<int32_t>(r.GetTagItem(339, 0, 1));
  const bool floats = v.SampleFormat == 3;
  // Integer samples take 1 to 32 bits, and floating-point samples take only 16, 32 or 64 bits.
  if (v.BitsPerSample < 1 || v.BitsPerSample > (floats ? 64 : 32) || v.SamplesPerPixel < 1 ||
      (floats && v.BitsPerSample != 16 && v.BitsPerSample != 32 && v.BitsPerSample != 64)) {
    IEFail(progress, "tiff page has " + std::to_string(v.SamplesPerPixel) + " samples of " +
                         std::to_string(v.BitsPerSample) + " bits" + (floats ? " (floating point)" : ""));
    return false;
  }
  v.RowsPerStrip = r.GetTagValue(278, v.Height);
  // Zero, negative, the all-ones 32-bit value, or more rows than the page all mean one strip, so
  // Height 100 with 4294967295 gives 100.
  if (v.RowsPerStrip <= 0 || v.RowsPerStrip == 0xFFFFFFFF || v.RowsPerStrip > v.Height) v.RowsPerStrip = v.Height;
  v.Photometric = static_cast<uint16_t>(r.GetTagValue(262, 2));
  v.PlanarConfig = static_cast<uint16_t>(r.GetTagValue(284, 1));
  v.Orientation = static_cast<uint16_t>(r.GetTagValue(274, 1));
  v.Compression = static_cast<uint16_t>(r.GetTagValue(259, 1));
  v.Predictor = static_cast<int32_t>(r.GetTagValue(317, 1));
  v.ResolutionUnit = static_cast<int32_t>(r.GetTagValue(296, 2));
  v.XResolution = r.GetTagRational(282);
  v.YResolution = r.GetTagRational(283);
  v.T4Options = static_cast<int32_t>(r.GetTagValue(292, 0));
  v.T6Options = static_cast<int32_t>(r.GetTagValue(293, 0));
  v.FillOrder = static_cast<int32_t>(r.GetTagValue(266, 1));
  v.XPosition = r.GetTagRational(286);
  v.YPosition = r.GetTagRational(287);
  v.DocumentName = r.ReadTagText(269);
  v.ImageDescription = r.ReadTagText(270);
  v.PageName = r.ReadTagText(285);
  v.Software = r.ReadTagText(305);
  v.Artist = r.ReadTagText(315);
  v.PageNumber = static_cast<int32_t>(r.GetTagItem(297, 0, 0));
  v.PageTotal = static_cast<int32_t>(r.GetTagItem(297, 1, 0));
  v.JPEGProc = static_cast<int32_t>(r.GetTagValue(512, 0));
  v.JPEGInterchangeFormat = r.GetTagValue(513, 0);
  v.JPEGInterchangeFormatLength = r.GetTagValue(514, 0);
  v.JPEGRestartInterval = static_cast<int32_t>(r.GetTagValue(515, 0));
  v.JPEGQTables = r.ReadTagArray(519);
  v.JPEGDCTables = r.ReadTagArray(520);
  v.JPEGACTables = r.ReadTagArray(521);
  v.ExtraSample = static_cast<int32_t>(r.GetTagValue(338, 0));
  for (int64_t e : r.ReadTagArray(338)) {
    // At most kMaxPlanes entries are kept; the rest of the array is dropped.
    if (v.ExtraSamples.size() < kMaxPlanes) v.ExtraSamples.push_back(static_cast<int32_t>(e));
  }
  for (int k = 0; k < 2; ++k) {
    // Each missing item defaults to 2, and a stored 0 is also read as 2.
    v.YCbCrSubsampling[k] = static_cast<int32_t>(r.GetTagItem(530, k, 2));
    if (v.YCbCrSubsampling[k] == 0) v.YCbCrSubsampling[k] = 2;
  }
  ReadYCbCrCoding(r, v);
  v.StripOffsets = r.ReadTagArray(273);
  v.StripByteCounts = r.ReadTagArray(279);
  v.TileOffsets = r.ReadTagArray(324);
  v.TileByteCounts = r.ReadTagArray(325);
  v.JPEGTables = r.ReadTagBytes(347);
  return true;
}

// Tag 320: all reds, then greens, then blues; 8-bit values stay as they are.
void ReadPalette(const TIFFDirectoryReader& r, TTIFFVars& v) {
  const std::vector<int64_t> map = r.ReadTagArray(320);
  if (map.empty()) return;
  // The table is sized by depth, capped at 16 bits: 4 bits gives 16 entries whatever the tag
  // holds, and `given` is a third of the values, one run per colour.
  const int64_t entries = std::min<int64_t>(int64_t{1} << std::min(v.BitsPerSample, 16), 65536);
  const int64_t given = static_cast<int64_t>(map.size()) / 3;
  int64_t largest = 0;
  for (int64_t m : map) largest = std::max(largest, m);
  // If every value is below 256, the values are taken as 8-bit; otherwise each is shifted to its
  // top byte, so 65535 becomes 255.
  const int shift = largest < 256 ? 0 : 8;
  // Entries past what the tag gives keep the default triple.
  v.Palette.assign(static_cast<size_t>(entries), TIEColorTriple{});
  for (int64_t i = 0; i < std::min(entries, given); ++i) {
    v.Palette[i].r = static_cast<uint8_t>(map[i] >> shift);
    v.Palette[i].g = static_cast<uint8_t>(map[given + i] >> shift);
    v.Palette[i].b = static_cast<uint8_t>(map[2 * given + i] >> shift);
  }
}

void ReadBlocks(const TIFFDirectoryReader& r, TIOParamsVals& params) {
  const int32_t iptc = r.FindTIFFTag(33723);
  if (iptc < 0) {
    // Without the tag, IPTC data left from an earlier read is cleared.
    params.IPTC_Info.Clear();
  } else {
    TIFFEntry e = r.Entries[iptc];
    // An entry with a type above 9 is sized as single bytes.
    if (e.Type > 9) e.Type = 1;
    std::vector<uint8_t> data;
    const int64_t size = TIFFDirectoryReader::DataSize(e);
    // A size of zero, or larger than the whole stream, loads nothing and keeps the earlier IPTC
    // data.
    if (size > 0 && size <= r.Size) {
      data.resize(size);
      // Up to 4 bytes sit inside the entry itself; larger data is read at the 32-bit offset the
      // entry holds.
      if (size <= 4 ? (std::memcpy(data.data(), e.Raw, size), true) : r.ReadAt(r.U32(e.Raw), data.data(), size)) {
        params.IPTC_Info.LoadFromBuffer(data.data(), static_cast<int32_t>(size));
      }
    }
  }
  // XMP is always cleared, and then filled only for a tag of type 1 or 7.
  params.XMP_Info.clear();
  const int32_t xmp = r.FindTIFFTag(700);
  if (xmp >= 0 && (r.Entries[xmp].Type == 1 || r.Entries[xmp].Type == 7)) {
    const std::vector<uint8_t> data = r.ReadTagBytes(700);
    params.XMP_Info.assign(data.begin(), data.end());
  }
  // The annotation and ICC data are loaded only when the tag is present and non-empty; nothing
  // here clears them when it is absent.
  if (r.FindTIFFTag(32932) >= 0) {
    const std::vector<uint8_t> data = r.ReadTagBytes(32932);
    if (!data.empty()) params.GetImagingAnnot()->LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
  }
  if (r.FindTIFFTag(34675) >= 0) {
    const std::vector<uint8_t> data = r.ReadTagBytes(34675);
    if (!data.empty()) params.GetInputICC()->LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
  }
}

void FillParams(const TIFFDirectoryReader& r, const TTIFFVars& v, int32_t pageCount, TIOParamsVals& params) {
  params.BitsPerSample = v.BitsPerSample;
  params.SamplesPerPixel = v.SamplesPerPixel;
  params.Width = v.Width;
  params.Height = v.Height;
  params.OriginalWidth = v.Width;
  params.OriginalHeight = v.Height;
  params.TIFF_ByteOrderII = v.LittleEndian;
  params.SetImageCount(pageCount);
  params.SetEXIFOrientation(v.Orientation);
  params.TIFF_Compression = CompressionOf(v.Compression, v.T4Options);
  // Photometric values 0 to 6 are copied as they are and 8 becomes 7; any other value leaves the
  // field as it was.
  if (v.Photometric <= 6) params.TIFF_PhotometInterpret = static_cast<uint8_t>(v.Photometric);
  if (v.Photometric == 8) params.TIFF_PhotometInterpret = 7;
  params.TIFF_PlanarConf = v.PlanarConfig;
  params.TIFF_DocumentName = v.DocumentName;
  params.TIFF_ImageDescription = v.ImageDescription;
  params.TIFF_PageName = v.PageName;
  params.TIFF_PageNumber = v.PageNumber;
  params.TIFF_PageCount = v.PageTotal;
  params.TIFF_FillOrder = v.FillOrder;
  params.EXIF_Make = r.ReadTagText(271);
  params.EXIF_Model = r.ReadTagText(272);
  params.EXIF_DateTime = r.ReadTagText(306);
  params.EXIF_Software = v.Software;
  params.EXIF_Artist = v.Artist;
  params.EXIF_ResolutionUnit = v.ResolutionUnit;
  // The old colour map is always freed, so a page without a palette leaves none.
  params.FreeColorMap();
  if (!v.Palette.empty()) {
    params.ColorMapCount = static_cast<int32_t>(v.Palette.size());
    params.ColorMap = std::make_unique<TIEColorTriple[]>(v.Palette.size());
    std::copy(v.Palette.begin(), v.Palette.end(), params.ColorMap.get());
  }
  // Unit 3 multiplies by 2.54, so 118.11 becomes 300.
  const double factor = v.ResolutionUnit == 3 ? 2.54 : 1.0;
  // Capping at 1e9 before rounding keeps the result within int32.
  params.SetDpiX(static_cast<int32_t>(std::nearbyint(std::min(v.XResolution * factor, 1e9))));
  params.SetDpiY(static_cast<int32_t>(std::nearbyint(std::min(v.YResolution * factor, 1e9))));
  // A zero or negative resolution falls back to the default integer dpi, and the floating-point
  // dpi is set only from a positive value.
  if (params.DpiX() == 0) params.SetDpiX(DefaultDpiX);
  if (params.DpiY() == 0) params.SetDpiY(DefaultDpiY);
  if (v.XResolution > 0) params.SetDpiXFloat(std::min(v.XResolution * factor, 1e9));
  if (v.YResolution > 0) params.SetDpiYFloat(std::min(v.YResolution * factor, 1e9));
  // Positions are clamped to ±2e9 so the cast to int32 stays in range.
  params.TIFF_XPos = static_cast<int32_t>(std::clamp(v.XPosition * factor, -2e9, 2e9));
  params.TIFF_YPos = static_cast<int32_t>(std::clamp(v.YPosition * factor, -2e9, 2e9));
}

// The order of the checks matters: bilevel non-palette pages stay 1-bit even when native formats
// are off, and anything not matched falls back to 24-bit RGB.
TIEPixelFormat TargetFormat(const TTIFFVars& v, bool native) {
  const int32_t s = v.SamplesPerPixel, b = v.BitsPerSample, p = v.Photometric;
  if (s == 1 && b == 1 && p != 3) return ie1g;
  // JPEG strips arrive as colour pictures; floats are scaled to bytes.
  if (!native || v.Compression == 7 || v.SampleFormat == 3) return ie24RGB;
  if (s == 1 && b == 8 && p == 3) return ie8p;
  if (s == 1 && b == 8 && p <= 1) return ie8g;
  if (s == 1 && b == 16 && p <= 1) return ie16g;
  // Any 8-bit page with photometric 5 and more than 3 samples maps to CMYK, but a 16-bit one needs
  // exactly 4 samples.
  if (s > 3 && b == 8 && p == 5) return ieCMYK;
  if (s == 4 && b == 16 && p == 5) return ieCMYK;
  if (s == 3 && b == 16 && p == 2) return ieRGB48;
  return ie24RGB;
}

bool NeedsAlpha(const TTIFFVars& v) {
  // LogL and LogLuv pages never get an alpha mask, whatever their sample count.
  if (v.Photometric == kTIFFLogL || v.Photometric == kTIFFLogLuv) return false;
  // A second sample is alpha at every depth.
  return (v.SamplesPerPixel == 4 && v.ExtraSample == 2) || (v.SamplesPerPixel > 3 && !v.ExtraSamples.empty()) ||
         v.SamplesPerPixel == 2 || (v.SamplesPerPixel == 4 && v.Photometric == 2);
}

void DecodePage(TIEBitmap* bitmap, const TIFFDirectoryReader& r, TTIFFVars& v, bool thumbnailMode,
                std::unique_ptr<TIEMask>& alphaMask, TIEProgressRec& progress, TIOParamsVals& params) {
  const std::string unsupported = TIFFUnsupportedCompression(v);
  if (!unsupported.empty()) return IEFail(progress, "tiff compression " + unsupported + " is not supported");
  // A page with tile sizes but only strip offsets has its strip arrays used as tiles; ReadVars
  // gives -1 for missing tile sizes, so that test alone does not count as tiled.
  if ((v.TileWidth > 0 || v.TileLength > 0) && v.TileOffsets.empty() && !v.StripOffsets.empty()) {
    v.TileOffsets = v.StripOffsets;
    v.TileByteCounts = v.StripByteCounts;
  }
  if (!CheckTIFFClaims(r, v, progress)) return;
  // The mask covers the whole page and starts opaque (255), so pixels no sample reaches stay
  // visible; a mask passed in is reallocated to the page size.
  if (!v.IgnoreAlpha) {
    if (NeedsAlpha(v) && !alphaMask) alphaMask = std::make_unique<TIEMask>();
    if (alphaMask) {
      alphaMask->AllocateBits(v.Width, v.Height, 8);
      alphaMask->Fill(255);
      alphaMask->SetFull(true);
      v.AlphaMask = alphaMask.get();
    }
  }
  TIEAccessModeGuard access(bitmap, iedWrite);
  if (thumbnailMode && (v.Width > kThumbnailSide || v.Height > kThumbnailSide)) {
    return IEFail(progress, "tiff thumbnail of " + std::to_string(v.Width) + " x " + std::to_string(v.Height) +
                                " pixels is too large");
  }
  // These pages go to the JPEG readers: compression 6, or an interchange offset on a page not
  // marked 5, but only when JPEGProc is below 2.
  if ((v.Compression == 6 || (v.JPEGInterchangeFormat != 0 && v.Compression != 5)) && v.JPEGProc < 2) {
    // An EXIF thumbnail gives no size: the JPEG's own one holds.
    if (v.Width > 0 && v.Height > 0) {
      if (!bitmap->Allocate(v.Width, v.Height, ie24RGB)) return IEFail(progress, "out of memory");
      bitmap->Fill(0);
    }
    // Tiles hold entropy-coded data alone; the page's tables make their headers.
    if (v.TileWidth > 0 && v.TileLength > 0 && !v.TileOffsets.empty() && v.JPEGInterchangeFormat == 0 &&
        !v.JPEGQTables.empty()) {
      return ReadOldJPEGTiles(r, v, bitmap, progress);
    }
    return ReadOldJPEGTIFF(r, v, bitmap, progress);
  }
  if (v.Width == 0 || v.Height == 0) return IEFail(progress, "tiff page has no pixels");
  if (v.PlanarConfig == 2 && v.SamplesPerPixel > kMaxPlanes) {
    return IEFail(progress, "tiff page has " + std::to_string(v.SamplesPerPixel) + " planes");
  }
  const TIEPixelFormat format = TargetFormat(v, params.NativePixelFormat);
  // Compression 7 skips the layout check, since TargetFormat always gives 24-bit RGB for it.
  if (v.Compression != 7 && !CanStoreTIFFLayout(v, format)) {
    return IEFail(progress, "tiff layout of " + std::to_string(v.SamplesPerPixel) + " samples of " +
                                std::to_string(v.BitsPerSample) + " bits" +
                                (v.SampleFormat == 3 ? " (floating point)" : "") + ", photometric " +
                                std::to_string(v.Photometric) + (v.PlanarConfig == 2 ? ", planar" : "") +
                                ", is not supported");
  }
  if (!bitmap->Allocate(v.Width, v.Height, format)) return IEFail(progress, "out of memory");
  if (format == ie8p) {
    // At most 256 palette entries reach the bitmap; any extra ones are ignored.
    for (size_t i = 0; i < v.Palette.size() && i < 256; ++i) bitmap->SetPaletteColor(static_cast<int32_t>(i), v.Palette[i]);
  }
  // Rows the data does not reach stay zero; bilevel pages start white.
  bitmap->Fill(format == ie1g && !thumbnailMode ? 1 : 0);
  // A positive size in either tile tag sends the page to tiles, even when strip offsets exist; if
  // there are no tile offsets, nothing is decoded.
  if (v.TileWidth > 0 || v.TileLength > 0) {
    if (!v.TileOffsets.empty()) DecodeTIFFTiles(r, v, bitmap, progress);
  } else if (!v.StripOffsets.empty()) {
    DecodeTIFFStrips(r, v, bitmap, progress);
  }
  // Orientation is applied only to a page that was read through without an abort.
  if (params.TIFF_EnableAdjustOrientation && !IEAborted(progress)) ApplyExifOrientation(bitmap, v.Orientation);
}

}  // namespace

void ReadTIFFStream(TIEBitmap* bitmap, TStream* stream, int32_t& pageCount, bool thumbnailMode,
                    bool ignoreAlpha, bool relativeOffsets, std::unique_ptr<TIEMask>& alphaMask,
                    bool preview, TIEProgressRec& progress, TIOParamsVals& params) {
  IECodecGuard(progress, [&] {
    // With relative offsets, the stream's current position is offset zero for every offset in the
    // file.
    const int64_t base = relativeOffsets ? stream->Position() : 0;
    uint8_t header[8] = {};
    stream->SetPosition(base);
    // The first two bytes must be II or MM; the reader treats II as little-endian.
    if (IEReadFully(stream, header, 8) != 8 || !((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M'))) {
      return IEFail(progress, "tiff header has no byte order");
    }
    TIFFDirectoryReader r(stream, header[0] == 'I', base);
    // A version number of 43 fails the read at once.
    if (r.U16(header + 2) == 43) return IEFail(progress, "tiff variant BigTIFF (64-bit offsets) is not supported");
    const uint32_t first = r.U32(header + 4);
    // A first directory offset of zero returns without a failure and with pageCount unchanged.
    if (first == 0) return;
    int32_t counter = 0;
    // The directory at TIFF_ImageIndex is loaded, and `counter` reports the directory count, which
    // becomes pageCount even when the load fails.
    const bool loaded = r.ReadTIFFDirectory(params.TIFF_ImageIndex, first, counter);
    pageCount = counter;
    if (!loaded) return;
    if (params.TIFF_SubIndex >= 0) {
      // Item TIFF_SubIndex of tag 330 is the offset of the sub-directory; an offset of zero or a
      // missing item keeps the main directory.
      const int64_t sub = r.GetTagItem(330, params.TIFF_SubIndex, 0);
      int32_t ignored = 0;
      if (sub > 0 && !r.ReadTIFFDirectory(0, sub, ignored)) return IEFail(progress, "tiff SubIFD cannot be read");
    }
    if (r.GetTagValue(34665, 0) > 0) params.EXIF_HasEXIFData = true;

    TTIFFVars v;
    v.LittleEndian = r.LittleEndian;
    v.Params = &params;
    v.IgnoreAlpha = ignoreAlpha;
    // The parameter set's LZW decoder is used when it has one; otherwise the built-in one is.
    v.LZWDecompress = params.TIFF_LZWDecompress ? params.TIFF_LZWDecompress : IETIFFLZWDecompress;
    if (!ReadVars(r, v, params, progress)) return;
    // A 1-bit, one-sample page with compression 1 to 4 that claims photometric 2 is read as
    // photometric 0.
    if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 && v.Compression <= 4 &&
        v.Photometric == 2) {
      v.Photometric = 0;
    }
    ReadPalette(r, v);
    ReadBlocks(r, params);
    FillParams(r, v, counter, params);
    ReadTIFFEXIF(r, params);
    // In thumbnail mode, a zero size goes on, so that an EXIF JPEG can supply its own size.
    if ((v.Width == 0 || v.Height == 0) && !thumbnailMode) return IEFail(progress, "tiff page has no pixels");
    if (v.Compression == 5 && !v.LZWDecompress) return IEFail(progress, "tiff LZW decompressor missing");
    // A preview stops once the parameters are filled, and no pixels are read.
    if (!preview) DecodePage(bitmap, r, v, thumbnailMode, alphaMask, progress, params);
  });
  // After the guard, however the read ended, any ICC transform made from the loaded profile is
  // freed.
  if (params.HasInputICC() && params.GetInputICC()->IsTransforming()) params.GetInputICC()->FreeTransform();
}
