#pragma once
// The BMP codec: Windows device-independent bitmaps (file header, core or information header of
// any size, palette, bit-field masks, rows at 1, 4, 8, 16, 24 and 32 bits, run-length data at 4
// and 8 bits) between a stream and a TIEBitmap. Reader in bmpfilt.cpp, run-length coders in
// bmpfilt_rle.cpp, writer in bmpfilt_write.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/roradirio_params.h"

// Reads one picture from the position. `dataSize` is the number of bytes that belong to the
// picture (0 when unknown: the file header's size then); with `headerless` the stream starts at
// the information header. Pictures arrive as ie1g (1 bit, black and white), ie8p (4 and 8 bits,
// and 1 bit of two other colours, with NativePixelFormat) or ie24RGB. A 32-bit picture creates
// `alphaMask` unless `ignoreAlpha`; a bit-field header with an alpha mask creates it always, as the
// file says it has alpha. An alpha that is 0 or 255 everywhere is dropped. With
// `preview` only the parameters are filled, as they are for a picture of width or height 0.
// Failures set the abort flag (saying why in ErrorText when they can); headers that the data
// cannot hold leave the bitmap untouched, run-length data leaving the picture is clipped.
void ReadBMPStream(TStream* stream, TIEBitmap* bitmap, int64_t dataSize, TIOParamsVals& params,
                   TIEProgressRec& progress, bool preview, bool headerless,
                   std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha);

// Writes the bitmap at the position: 1, 4, 8, 24 or 32 bits by BitsPerSample, SamplesPerPixel and
// the alpha channel (written when `saveAlpha`, else 255), the 12-, 40- or 64-byte header by
// BMP_Version, run-length data at 4 and 8 bits with BMP_Compression. Palettes come from the
// bitmap's own (ie8p) or from the quantizer and replace ColorMap. Formats other than ie1g, ie8p
// and ie24RGB are written from an ie24RGB copy. On abort the headers stay incomplete.
void WriteBMPStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool saveAlpha,
                    TIEProgressRec& progress);

// ---------------------------------------------------------------------------------------------
// Run-length coders (bmpfilt_rle.cpp)

// Where decoded run-length pixels go: `Rows[y]` is stored row y (0 the first stored row), each
// `Width` entries of index bytes or, with `Palette`, of blue, green, red triples.
struct TBMPRunTarget {
  int32_t Width = 0;
  int32_t Height = 0;
  const TIEColorTriple* Palette = nullptr;  // 256 entries; null: index bytes
  std::function<uint8_t*(int32_t storedRow)> Row;
};

// Decodes RLE8 (`fourBits` false) or RLE4 data into the target, row 0 first. Pixels past a row's
// end are dropped; rows past the last one end the decoding, as do the end-of-bitmap escape, the
// end of the data (no packet is read past it) and the abort flag. Each end of row reports
// Trunc(rows done x PercentStep) through ProgressProc when the percentage changes.
void DecodeBMPRunLength(const uint8_t* data, int64_t size, bool fourBits, const TBMPRunTarget& target,
                        TIEProgressRec& progress);

// Appends one row of `count` indexes as RLE8 or RLE4 packets, ending with the end-of-row pair.
void EncodeBMPRunLengthRow(const uint8_t* indexes, int32_t count, bool fourBits, std::vector<uint8_t>& out);

// ---------------------------------------------------------------------------------------------
// PostScript writer (bmpfilt_ps.cpp)

// A PostScript document being built: where its "%%Pages:" line is and where the next page or
// the trailer goes.
struct TIEPSFile {
  int64_t PagesLine = 0;
  int64_t End = 0;
};

// Writes the document's header comments (page count 0) and returns its handle. Paper sizes
// below 1 set the abort flag, write nothing and give no handle.
std::unique_ptr<TIEPSFile> BeginPSFile(TStream* stream, TIOParamsVals& params, TIEProgressRec& progress);
// Appends one page with the picture (ie1g, or colour written from ie24RGB) and counts it in the
// "%%Pages:" line. An empty bitmap sets the abort flag and adds nothing.
void AddPSPage(TIEPSFile* handle, TStream* stream, TIEBitmap* bitmap, TIEProgressRec& progress,
               TIOParamsVals& params);
// Writes "%%Trailer" and "%%EOF" at the document's end and frees the handle; nothing without one.
void FinishPSFile(std::unique_ptr<TIEPSFile>& handle, TStream* stream);
// A one-page document.
void WritePSStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// The 1-bit rows through the CCITT Group 4 (or Group 3 two-dimensional) coder, padded with zero
// bytes to a multiple of 4. A short write sets the abort flag.
std::vector<uint8_t> EncodeCCITTPage(TIEBitmap* bitmap, bool group4, TIEProgressRec& progress);
// The date and time as "ddd mmm dd hh:nn:ss yyyy" (English names).
std::string PSDateText(double dateTime);

// ---------------------------------------------------------------------------------------------
// PDF writer (bmpfilt_pdf.cpp)

// A PDF document being built in memory.
struct TIEPDFFile {
  TIEPDFObjectList Objects;  // every numbered object, owned by the handle
  TIEPDFPageList Pages;
  std::vector<TIEPDFStreamObject*> Images;
  std::vector<TIEPDFStreamObject*> Contents;
  TIEPDFDictionaryObject* Catalog = nullptr;
  TIEPDFDictionaryObject* Resources = nullptr;
  TIEPDFDictionaryObject* XObjects = nullptr;  // inside Resources
  ~TIEPDFFile();
};

// A handle with the catalog and the shared resources numbered.
std::unique_ptr<TIEPDFFile> BeginPDFFile();
// Adds the image object, the contents stream and the page. Paper sizes below 1 and an empty
// bitmap set the abort flag and add nothing.
void AddPDFPage(TIEPDFFile* handle, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress);
// Adds the page tree and the information dictionary, writes the document and frees the handle;
// nothing without one.
void FinishPDFFile(std::unique_ptr<TIEPDFFile>& handle, TStream* stream, TIOParamsVals& params);
// A one-page document; nothing is written when the page could not be added.
void WritePDFStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress);
// An information text as a PDF string's bytes: ASCII as it is, other UTF-8 as UTF-16BE with a
// byte-order mark.
std::string PDFTextString(const std::string& text);

// Any-maps and wireless bitmaps (bmpfilt_pxm.cpp, bmpfilt_wbmp.cpp)

// Up to 501 tokens: a magic "P1" .. "P6", then a width and a height above 0. Position restored.
bool IsPXMStream(TStream* stream);
// "P1" .. "P6": 1-bit kinds as ie1g, the others as ie24RGB (ieRGB48 for a 16-bit "P6" with
// NativePixelFormat). Comment lines go to PXM_Comments. A maximum outside 1 .. 65535, a missing
// size, an unknown magic or data shorter than the picture needs set the abort flag.
void ReadPXMStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress);
// "P4", "P5" or "P6" by BitsPerSample, SamplesPerPixel and the pixel format (ie1g, ie24RGB or
// ieRGB48), with PXM_Comments after the magic.
void WritePXMStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress);
// Type 0 into ie1g; header integers of more than 4 bytes are refused.
void ReadWBMPStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                    TIEProgressRec& progress);
// From an ie1g copy, reduced (nearest pixel) to 255 on the longer side when larger.
void WriteWBMPStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// ---------------------------------------------------------------------------------------------
// Icons and cursors (bmpfilt_ico.cpp, bmpfilt_ico_write.cpp)

// More than 22 bytes, a directory of type 1 or 2 whose every entry has reserved byte 0, data and
// an offset past itself. Both probes take both kinds. Position restored.
bool IsICOStream(TStream* stream);
bool IsCURStream(TStream* stream);
// One entry of the directory (ICO_ImageIndex or CUR_ImageIndex; an index outside it changes
// nothing): bitmap data at 1, 4, 8, 24 or 32 bits, or PNG data. Pictures arrive as ie1g (1 bit)
// or ie24RGB; transparent pixels take the background colour and, unless `ignoreAlpha`, alpha 0 in
// `alphaMask`. Icons fill ICO_Sizes and ICO_BitCount from the first 16 entries (size byte 0 is
// 256), cursors the hot spot. A file that begins with "BM" is read as a bitmap by the icon reader.
void ReadICOStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress, std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha);
void ReadCURStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress, std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha);
// One picture per size (each 1 .. 256 a side, else nothing is written and the abort flag is
// set), resampled from the bitmap (ie24RGB or ie1g) and written at its bit count: 1, 4 and 8
// bits with a palette whose entry 0 is black for transparent pixels, 24 bits, or 32 bits from the
// alpha channel. ColorMap holds the last quantized palette.
void WriteICOStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, const std::vector<int32_t>& bitCounts,
                    const std::vector<TIOParamsVals::TIconSize>& sizes, TIEProgressRec& progress);

// ---------------------------------------------------------------------------------------------
// Metafile probes and raw pixels (bmpfilt_raw.cpp)

// Type 1 at 0 and " EMF" at byte 40. Position kept.
bool IsEMFStream(TStream* stream);
// A metafile header of type 1, size 9 and no parameters, at the start or after a placeable
// header. Position kept.
bool IsWMFStream(TStream* stream);
// Fills the bitmap, already sized and given its pixel format, from headerless rows after
// BMPRAW_DataOffset bytes: interleaved, or planar (ie24RGB, ieCMYK, ieRGB48), each stored row
// BitmapRowLength(.., BMPRAW_RowAlign) long; red-first samples by BMPRAW_ChannelOrder. ie32RGB and
// ieCIELab, an alignment that is no positive multiple of 8, a negative offset and short data set
// the abort flag.
void ReadBMPRAWStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress);
