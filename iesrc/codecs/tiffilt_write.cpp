// The TIFF writer: what to write for a bitmap and a parameter set, the header or the insertion
// into an existing chain of pages, and the page's directory.
#include <algorithm>
#include <climits>
#include <cstring>

#include "iesrc/codecs/tiffilt.h"
#include "iesrc/proc/roradirproc_quantizer.h"

namespace {

// Entry group one of a page: the description, the resolution and its unit, or with EXIF data
// the IFD0 EXIF entries and the EXIF and GPS directories, written here, before the strips.
void AddDescriptionTags(TTIFFEntryList& entries, TIOParamsVals& params, TIEProgressRec& progress) {
  // Without EXIF data the page gets its description and resolution, with unit 2 (inch) in tag 296.
  if (!params.EXIF_HasEXIFData) {
    entries.AddAsciiTag(270, params.TIFF_ImageDescription);
    entries.AddRationalTag(282, static_cast<uint32_t>(params.DpiX()), 1);
    entries.AddRationalTag(283, static_cast<uint32_t>(params.DpiY()), 1);
    entries.AddShortTag(296, 2);
    return;
  }
  std::vector<TIFFEntry> exif;
  bool aborting = false;
  // The EXIF and GPS directories go to the stream at its current position, before the page's
  // strips, and their entries come back in `exif`.
  WriteEXIFTags(exif, entries.Writer.Stream(), entries.Base, params, aborting);
  if (aborting) {
    IEFail(progress, "tiff: short write in the EXIF directories");
    return;
  }
  // Both lists hold the value field as the little-endian file has it.
  for (const TIFFEntry& e : exif) {
    TTIFFEntryList::Entry entry{e.Tag, e.Type, e.Count, {}};
    // The 4-byte value field is copied as it is, so an offset in it keeps pointing at what
    // WriteEXIFTags wrote.
    std::memcpy(entry.Value, e.Raw, 4);
    entries.Entries.push_back(entry);
  }
}

// These are the bit depths the palette path takes: 2 to 8, or 16, which a colour palette lowers to
// 8.
bool IsQuantizedBits(int32_t bits) { return (bits >= 2 && bits <= 8) || bits == 16; }

// Converting in place would leave the caller's bitmap without its alpha channel (or in another
// format), so conversions work on a whole copy.
std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap* bitmap, TIEPixelFormat format) {
  auto copy = std::make_unique<TIEBitmap>();
  // Any failure to copy or convert is thrown as std::bad_alloc.
  if (!copy->AssignBitmap(bitmap) || !copy->SetPixelFormat(format)) throw std::bad_alloc();
  return copy;
}

// An ie1g copy with rows padded to 32 bits and every bit inverted (1 black in fax codes).
std::unique_ptr<TIEBitmap> InvertedCopy(TIEBitmap* bitmap) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->SetBitAlignment(32);
  if (!copy->Allocate(bitmap->Width(), bitmap->Height(), ie1g)) throw std::bad_alloc();
  // Only the bytes holding pixels are copied per row, so the source's row padding does not matter.
  const size_t rowBytes = (static_cast<size_t>(bitmap->Width()) + 7) / 8;
  {
    // The source is open for reading only while copying; the guard ends before the copy is
    // inverted.
    TIEAccessModeGuard access(bitmap, iedRead);
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
      std::memcpy(copy->GetScanLine(y), bitmap->GetScanLine(y), rowBytes);
    }
  }
  InvertBitmapBits(copy.get());
  return copy;
}

int32_t WriteTIFFPage(TStream* stream, bool insertMode, TIEBitmap* bitmap, TIEProgressRec& progress,
                      TIOParamsVals& params) {
  // Offsets in the file are counted from here, so the TIFF can start anywhere in the stream.
  const int64_t base = stream->Position();
  TTIFFInsertPoint insert;
  if (insertMode) {
    // Insertion finds the directory link field to redirect and the value it holds; on failure the
    // stream goes back to where it was.
    if (!FindTIFFInsertPoint(stream, base, params.TIFF_ImageIndex, insert)) {
      stream->SetPosition(base);
      IEFail(progress, "tiff: no little-endian TIFF to insert a page into");
      return 0;
    }
    // The new page is appended after everything already in the stream.
    stream->Seek(0, soFromEnd);
  }
  TIEStreamWriter writer(stream, progress);
  // Offsets from the base must fit in 32 bits.
  if (stream->Position() - base > UINT32_MAX) {
    IEFail(progress, "tiff: the stream is too large for 32-bit offsets");
    return 0;
  }
  // Eight bytes are held for the header, which is filled in once the directory's offset is known.
  if (!insertMode) writer.Zeros(8);
  // Insert mode returns the page count from the insertion point; a new file has one page.
  const int32_t result = insertMode ? insert.Pages : 1;

  TTIFFEntryList entries(writer, base);
  // The description or EXIF entries and their data are written first, so their bytes come before
  // the strips.
  AddDescriptionTags(entries, params, progress);
  if (IEAborted(progress)) return 0;

  std::unique_ptr<TIEBitmap> own;  // B when it is a private copy
  std::unique_ptr<TIEQuantizer> quantizer;
  TIFFWriterOptions options;
  options.Params = &params;
  TIEBitmap* b = bitmap;
  if (b) {
    // These references change the caller's parameters in place, so the steps below and the caller
    // see the values actually written.
    int32_t& bits = params.BitsPerSample;
    int32_t& samples = params.SamplesPerPixel;
    uint8_t& photometric = params.TIFF_PhotometInterpret;
    uint8_t& compression = params.TIFF_Compression;
    // Each conversion replaces `b` with a private copy, kept alive in `own`.
    auto replace = [&](TIEPixelFormat format) {
      own = ConvertedCopy(b, format);
      b = own.get();
    };
    // 1: bilevel pages.
    if (!(bits == 1 && samples == 1)) {
      // A 1-bit bitmap asked to be written with more bits is widened to 24-bit RGB.
      if (b->PixelFormat() == ie1g) replace(ie24RGB);
    } else if (b->PixelFormat() != ie1g) {
      TIEColorTriple dark, light;
      // Asked for one 1-bit sample, a bitmap of two colours becomes a mask, and any other bitmap
      // is converted to ie1g.
      own = ExtractTwoColorMask(b, dark, light);
      if (own) {
        b = own.get();
      } else {
        replace(ie1g);
      }
    }
    // Grey and palette bitmaps whose rows would not match the entries go through ie24RGB.
    const TIEPixelFormat f = b->PixelFormat();
    const bool keep = f == ie1g || f == ie24RGB || f == ieCMYK || f == ieRGB48 ||
                      (f == ie8g && samples == 1 && bits == 8) || (f == ie16g && samples == 1 && bits == 16);
    // An ie8g bitmap asked for 3 samples, for example, is not kept and becomes ie24RGB.
    if (!keep) replace(ie24RGB);
    // 2: palettes.
    if (samples == 1 && IsQuantizedBits(bits) && b->PixelFormat() != ie1g) {
      // With 16 bits the shift is capped at 8, so the palette still has 256 colours.
      const int32_t colors = std::min(1 << std::min(bits, 8), 256);
      quantizer = std::make_unique<TIEQuantizer>(b, nullptr, 0, colors);
      // For quantized pages, compression values other than 5, 8, 9 and 10 are reset to 0, which
      // the switch below writes uncompressed.
      if (compression != 5 && compression != 8 && compression != 9 && compression != 10) compression = 0;
      if (quantizer->Grey()) {
        photometric = 1;
      } else {
        photometric = 3;
        // Palette indexes of 16 bits become 8, matching the 256-colour limit.
        if (bits == 16) bits = 8;
      }
    }
    // 3: what the bitmap and the samples can carry.
    const TIEPixelFormat bf = b->PixelFormat();
    // Later rules override earlier ones: a palette with several samples becomes RGB, and more than
    // 8 bits on several samples falls to 8-bit RGB.
    if (photometric == 3 && samples > 1) photometric = 2;
    if (bf == ieRGB48) samples = 3, bits = 16, photometric = 2;
    if (bits > 8 && samples != 1) samples = 3, bits = 8, photometric = 2;
    if ((photometric == 0 || photometric == 1) && bits == 8 && samples == 3) photometric = 2;
    if (photometric == 2 && samples == 1 && bits == 1) photometric = 1;
    // YCbCr is kept only with compression parameter 7.
    if (photometric == 6 && compression != 7) photometric = 2;
    if (photometric == 2 && samples > 3) samples = 3;
    // Set again because the rules above can lower the bits of an ieRGB48 bitmap; an ieCMYK bitmap
    // likewise ends with 4 samples of 8 bits.
    if (bf == ieRGB48) samples = 3, bits = 16, photometric = 2;
    if (bf == ieCMYK) samples = 4, bits = 8, photometric = 5;
    // 4: the kind.
    TTIFFWriterKind kind = TTIFFWriterKind::RGB;
    if (photometric == 0 || photometric == 1) kind = TTIFFWriterKind::Grey;
    if (photometric == 3) kind = TTIFFWriterKind::Palette;
    if (photometric == 5) kind = TTIFFWriterKind::CMYK, samples = 4;
    if (photometric == 7) kind = TTIFFWriterKind::CIELab;
    // This is the kind before the bilevel override, used again if a fax code is dropped below.
    const TTIFFWriterKind photometricKind = bf == ie1g ? TTIFFWriterKind::Grey : kind;
    if (bf == ie1g) {
      // A bilevel page is black-is-zero grey (or white-is-zero fax), whatever was asked.
      kind = TTIFFWriterKind::Grey;
      photometric = 1;
      samples = 1;
      bits = 1;
    }
    // 5: the compression.
    bool invert = false;
    int32_t code = 1;
    int32_t predictor = 1;
    switch (compression) {
      case 1: case 2: case 3: case 4:
        // Parameter values 1 to 4 choose fax codes: 1 gives 2, 4 gives 4, and 2 and 3 give 3,
        // which is two-dimensional only for 3.
        code = compression == 1 ? 2 : compression == 4 ? 4 : 3;
        options.TwoDimensional = compression == 3;
        kind = TTIFFWriterKind::Bilevel;
        invert = true;
        break;
      case 5:
        // A zero parameter falls back to IETIFFLZWCompress; if that is unset too, the page is
        // written uncompressed and without a predictor.
        options.LZWCompress = params.TIFF_LZWCompress ? params.TIFF_LZWCompress : IETIFFLZWCompress;
        code = options.LZWCompress ? 5 : 1;
        predictor = options.LZWCompress ? 2 : 1;
        break;
      case 6: case 7: {
        code = compression;
        options.JPEGQuality = params.TIFF_JPEGQuality;
        const uint8_t space = params.TIFF_JPEGColorSpace;
        static const TTIFFWriterKind kinds[] = {TTIFFWriterKind::RGB, TTIFFWriterKind::Grey, TTIFFWriterKind::YCbCr,
                                                TTIFFWriterKind::CMYK, TTIFFWriterKind::RGB};
        // The JPEG colour space parameter picks the kind; 4 and above give RGB, and only 0 to 3
        // are passed on as the colour space.
        kind = space < 5 ? kinds[space] : TTIFFWriterKind::RGB;
        options.JPEGColorSpace = space < 4 ? space : 0;
        // The JPEG paths take a 24-bit RGB bitmap.
        if (b->PixelFormat() != ie24RGB) replace(ie24RGB);
        break;
      }
      // Parameter 8 gives PackBits (32773), and 9 and 10 both give Deflate (32946).
      case 8: code = 32773; break;
      case 9: case 10: code = 32946; break;
      default: break;
    }
    // 6: fill order; fax codes only for bilevel bitmaps.
    options.FillOrder = params.TIFF_FillOrder;
    // A fax code for a bitmap that is not 1-bit is dropped: no compression, no inversion, and the
    // kind from before.
    if (b->PixelFormat() != ie1g && code >= 2 && code <= 4) {
      code = 1;
      invert = false;
      kind = photometricKind;
    }
    // Fax pages are white-is-zero.
    if (kind == TTIFFWriterKind::Bilevel) photometric = 0;
    const TIEPixelFormat ef = b->PixelFormat();
    if (ef == ie24RGB) {
      if (code == 6 || code == 7) {
        bits = 8;
        // JPEG writes 8-bit samples: one for grey, four for CMYK, three otherwise, with the
        // photometric to match.
        samples = kind == TTIFFWriterKind::Grey ? 1 : kind == TTIFFWriterKind::CMYK ? 4 : 3;
        photometric = kind == TTIFFWriterKind::Grey ? 1 : kind == TTIFFWriterKind::CMYK ? 5
                      : kind == TTIFFWriterKind::YCbCr ? 6 : 2;
      } else if ((kind == TTIFFWriterKind::Grey || kind == TTIFFWriterKind::Palette) && (!quantizer || samples != 1)) {
        // Index rows need the quantizer that only one sample of 2 to 8 or 16 bits makes.
        kind = TTIFFWriterKind::RGB;
        photometric = 2, samples = 3, bits = 8;
      } else if (kind != TTIFFWriterKind::Grey && kind != TTIFFWriterKind::Palette) {
        bits = 8;
        // YCbCr without JPEG is written as RGB.
        if (kind == TTIFFWriterKind::YCbCr) kind = TTIFFWriterKind::RGB, photometric = 2;
      }
    }
    // 7: differencing only for 8-bit RGB rows without alpha.
    if (!(bits == 8 && samples == 3 && ef == ie24RGB && kind == TTIFFWriterKind::RGB && !b->HasAlphaChannel())) {
      predictor = 1;
    }
    // Alpha goes out as a fourth sample only when the alpha channel is not Full() and the code is
    // uncompressed, LZW, PackBits or Deflate.
    options.AlphaWritten = ef == ie24RGB && b->HasAlphaChannel() && !b->GetAlphaChannel()->Full() &&
                           (kind == TTIFFWriterKind::RGB || kind == TTIFFWriterKind::CIELab) &&
                           (code == 1 || code == 5 || code == 32773 || code == 32946);
    // 8: black is 1 in fax data.
    if (invert) {
      own = InvertedCopy(b);
      b = own.get();
    }
    options.Compression = code;
    options.Kind = kind;
    options.Predictor = predictor;
    options.Quantizer = quantizer.get();
    options.BitsPerSample = bits;

    entries.AddLongTag(256, static_cast<uint32_t>(b->Width()));
    entries.AddLongTag(257, static_cast<uint32_t>(b->Height()));
    // BitsPerSample follows the bitmap format first, then the kind; an RGB page with alpha written
    // lists four 8-bit samples.
    switch (ef) {
      case ie1g: entries.AddShortTag(258, 1); break;
      case ie8g: entries.AddShortTag(258, 8); break;
      case ie16g: entries.AddShortTag(258, 16); break;
      case ieCMYK: entries.AddShortArrayTag(258, {8, 8, 8, 8}); break;
      case ieRGB48: entries.AddShortArrayTag(258, {16, 16, 16}); break;
      default:
        if (kind == TTIFFWriterKind::Grey || kind == TTIFFWriterKind::Palette) {
          entries.AddShortTag(258, static_cast<uint16_t>(bits));
        } else if (kind == TTIFFWriterKind::CMYK) {
          entries.AddShortArrayTag(258, {8, 8, 8, 8});
        } else if (options.AlphaWritten) {
          entries.AddShortArrayTag(258, {8, 8, 8, 8});
        } else {
          entries.AddShortArrayTag(258, {8, 8, 8});
        }
    }
    entries.AddShortTag(259, static_cast<uint16_t>(code));
    static const uint16_t kPhotometric[] = {0, 1, 2, 3, 5, 6, 8};
    // The photometric entry comes from the kind's position in kPhotometric, not from
    // `photometric`, so the table has to follow the order of TTIFFWriterKind.
    entries.AddShortTag(262, kPhotometric[static_cast<int>(kind)]);
    entries.AddAsciiTag(269, params.TIFF_DocumentName);
    if (code >= 2 && code <= 4) {
      // Fax pages also get the fill order, planar configuration 1 and clean fax data 0.
      entries.AddShortTag(266, static_cast<uint16_t>(options.FillOrder));
      entries.AddShortTag(284, 1);
      entries.AddLongTag(327, 0);
    }
    // Code 6 has its own strip writer; every other code goes through WriteTIFFStrips with the
    // options set above.
    if (code == 6) {
      WriteOldJPEGStrip(writer, b, entries, progress, options);
    } else {
      WriteTIFFStrips(writer, b, entries, progress, options);
    }
    // A failed strip write ends the page before any directory is written.
    if (IEAborted(progress)) return 0;

    uint16_t samplesEntry = 3;
    // One sample for bilevel, grey and palette pages, four for CMYK or written alpha, and three
    // otherwise.
    if (ef == ie1g || kind == TTIFFWriterKind::Grey || kind == TTIFFWriterKind::Palette) samplesEntry = 1;
    else if (kind == TTIFFWriterKind::CMYK || options.AlphaWritten) samplesEntry = 4;
    entries.AddShortTag(277, samplesEntry);
    // Straight colours beside the alpha: unassociated alpha.
    if (options.AlphaWritten) entries.AddShortTag(338, 2);
    if (predictor == 2) entries.AddShortTag(317, 2);
    entries.AddAsciiTag(285, params.TIFF_PageName);
    // Positions are stored as rationals over 10000, keeping four decimals.
    if (params.TIFF_XPos != 0) entries.AddRationalTag(286, static_cast<uint32_t>(params.TIFF_XPos * 10000), 10000);
    if (params.TIFF_YPos != 0) entries.AddRationalTag(287, static_cast<uint32_t>(params.TIFF_YPos * 10000), 10000);
    // Each fax code has its own options entry; libtiff refuses the other one.
    if (code == 3) entries.AddLongTag(292, options.TwoDimensional ? 1 : 0);
    if (code == 4) entries.AddLongTag(293, 0);
    entries.AddLongTag(254, 0);
    // The page number entry is written if either value was given; a missing one is written as 0.
    if (params.TIFF_PageNumber >= 0 || params.TIFF_PageCount >= 0) {
      entries.AddShortArrayTag(297, {static_cast<uint16_t>(std::max(params.TIFF_PageNumber, 0)),
                                     static_cast<uint16_t>(std::max(params.TIFF_PageCount, 0))});
    }
    entries.AddIPTCTag(params);
    entries.AddXMPTag(params);
    entries.AddAnnotationsTag(params);
    entries.AddICCTag(params);
    if (kind == TTIFFWriterKind::Palette && quantizer) {
      // For a palette, bits is at most 8 here, so n is at most 256. The map holds all reds, then
      // greens, then blues, each times 257, so 255 becomes 65535.
      const int32_t n = std::min(1 << bits, 256);
      std::vector<uint16_t> map(static_cast<size_t>(n) * 3);
      const TIEColorTriple* palette = quantizer->Palette();
      for (int32_t i = 0; i < n; ++i) {
        map[i] = static_cast<uint16_t>(palette[i].r * 257);
        map[n + i] = static_cast<uint16_t>(palette[i].g * 257);
        map[2 * n + i] = static_cast<uint16_t>(palette[i].b * 257);
      }
      entries.AddShortArrayTag(320, map);
    }
  }
  if (IEAborted(progress)) return 0;

  // 10: the directory at an even position, then the link to it.
  entries.TIFFWordAlign();
  // The directory takes 2 + 12 bytes per entry + 4 bytes, and its end must still fit in 32-bit
  // offsets.
  const int64_t offset = stream->Position() - base;
  if (offset > UINT32_MAX - 6 - 12 * static_cast<int64_t>(entries.Entries.size())) {
    IEFail(progress, "tiff: the page passes 4 GB");
    return 0;
  }
  // The new directory's next link takes the old value of the field being redirected, so the pages
  // after it stay chained; a new file ends the chain with 0.
  entries.WriteDirectory(insertMode ? insert.OldValue : 0);
  const int64_t end = stream->Position();
  const auto dir = static_cast<uint32_t>(offset);
  const uint8_t link[4] = {static_cast<uint8_t>(dir), static_cast<uint8_t>(dir >> 8), static_cast<uint8_t>(dir >> 16),
                           static_cast<uint8_t>(dir >> 24)};
  if (insertMode) {
    // The link field found at insertion now points to the new page.
    stream->SetPosition(insert.Field);
    writer.Write(link, 4);
  } else {
    stream->SetPosition(base);
    // A new file gets the little-endian header, 'II' and 42, followed by the first directory's
    // offset.
    const uint8_t header[4] = {'I', 'I', 42, 0};
    writer.Write(header, 4);
    writer.Write(link, 4);
  }
  // The stream is left at the end of the page.
  stream->SetPosition(end);
  return IEAborted(progress) ? 0 : result;
}

}  // namespace

int32_t WriteTIFFStream(TStream* stream, bool insertMode, TIEBitmap* bitmap, TIEProgressRec& progress,
                        TIOParamsVals& params) {
  // The writer stops on the abort byte, so it needs one even when the caller gave none.
  bool ownAbort = false;
  // The local copy of the progress gets the abort flag; only the row counter and percent step are
  // copied back.
  TIEProgressRec local = progress;
  if (!local.AbortFlag) local.AbortFlag = &ownAbort;
  int32_t result = 0;
  IECodecGuard(local, [&] { result = WriteTIFFPage(stream, insertMode, bitmap, local, params); });
  progress.RowCounter = local.RowCounter;
  progress.PercentStep = local.PercentStep;
  // An aborted write returns 0 pages.
  return IEAborted(local) ? 0 : result;
}
