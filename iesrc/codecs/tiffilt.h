#pragma once
// The TIFF reader: the header, the directory chain and its tags (tiffilt.cpp), one page into a
// TIEBitmap and its parameter set (tiffilt_read.cpp), strips and tiles decoded into rows
// (tiffilt_strips.cpp) and rows stored in the bitmap's format (tiffilt_store.cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/roradirio_params.h"

// One 12-byte directory entry. Tag, type and count are in machine order; Raw keeps the value
// field's four bytes in the file's order, so inline values of any width read right for "II" and
// "MM" alike.
struct TIFFEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Raw[4] = {};
};

// The context of one loaded directory. Every offset taken from the file is added to Base, and
// nothing is read past Size: a tag whose data passes the end reads as absent.
class TIFFDirectoryReader {
 public:
  TIFFDirectoryReader(TStream* stream, bool littleEndian, int64_t base);

  bool LittleEndian;
  TStream* Stream;
  std::vector<TIFFEntry> Entries;
  int64_t Base;
  int64_t Size;  // the stream's size

  // Walks the chain from `firstOffset` and loads directory `index`; `counter` receives the
  // number of directories. A chain that loops ends at the first directory seen twice, and the
  // walk stops after 65,536 directories.
  bool ReadTIFFDirectory(int32_t index, int64_t firstOffset, int32_t& counter);
  int32_t FindTIFFTag(uint16_t tag) const;
  int64_t GetTagValue(uint16_t tag, int64_t defaultValue) const;
  double GetTagRational(uint16_t tag) const;
  double GetTagRationalItem(uint16_t tag, int32_t index) const;
  int64_t GetTagItem(uint16_t tag, int32_t index, int64_t defaultValue) const;
  // The tag's SHORT or LONG values (other types: none). Empty when absent or out of the stream.
  std::vector<int64_t> ReadTagArray(uint16_t tag) const;
  // The tag's data as bytes (count x type size); empty when absent or out of the stream.
  std::vector<uint8_t> ReadTagBytes(uint16_t tag) const;
  std::string ReadTagText(uint16_t tag) const;
  std::u16string ReadTagWideText(uint16_t tag) const;
  std::string ReadTagInlineText(uint16_t tag) const;

  // Numbers in the file's byte order.
  uint16_t U16(const uint8_t* p) const;
  uint32_t U32(const uint8_t* p) const;
  // `count` bytes at offset + Base; false (nothing read) when they pass the stream's end.
  bool ReadAt(int64_t offset, void* buffer, int64_t count) const;
  // The byte size of the entry's data (count x type size), -1 when it overflows.
  static int64_t DataSize(const TIFFEntry& entry);
  static int32_t TypeSize(uint16_t type);

 private:
  // Where the entry's data lies (the value field itself when it fits in four bytes).
  bool EntryData(const TIFFEntry& entry, std::vector<uint8_t>& out) const;
};

// The per-page decoding state.
struct TTIFFVars {
  int32_t Width = 0, Height = 0;
  int32_t SamplesPerPixel = 1, BitsPerSample = 1;
  int64_t RowsPerStrip = 0;
  int32_t TileWidth = -1, TileLength = -1;
  uint16_t Photometric = 2, PlanarConfig = 1, Orientation = 1, Compression = 1;
  std::vector<int64_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  std::vector<TIEColorTriple> Palette;
  int32_t ResolutionUnit = 2;
  double XResolution = 0, YResolution = 0;
  int32_t Predictor = 1, T4Options = 0, T6Options = 0, FillOrder = 1;
  double XPosition = 0, YPosition = 0;
  std::string DocumentName, ImageDescription, PageName, Software, Artist;
  int32_t PageNumber = 0, PageTotal = 0;
  std::vector<uint8_t> JPEGTables;
  int32_t JPEGProc = 0;
  int64_t JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
  // Old-style JPEG blocks of entropy-coded data alone: where each component's quantisation and
  // Huffman tables lie, and the restart interval.
  std::vector<int64_t> JPEGQTables, JPEGDCTables, JPEGACTables;
  int32_t JPEGRestartInterval = 0;
  int32_t ExtraSample = 0;
  std::vector<int32_t> ExtraSamples;  // at most 10
  int32_t YCbCrSubsampling[2] = {2, 2};
  // 1 unsigned and 2 signed integers (both read as unsigned, as libtiff's RGBA reading does),
  // 3 IEEE floats.
  int32_t SampleFormat = 1;
  // YCbCr codes: black and white of Y, Cb and Cr, and the luma weights of red, green and blue;
  // Tagged when either tag differs from its default.
  double ReferenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
  double YCbCrCoefficients[3] = {0.299, 0.587, 0.114};
  bool YCbCrTagged = false;
  TTIFFLZWDecompressFunc LZWDecompress = nullptr;
  bool LittleEndian = true;
  TIOParamsVals* Params = nullptr;
  TIEMask* AlphaMask = nullptr;
  bool IgnoreAlpha = false;
};

// Reads page TIFF_ImageIndex of the stream (see the parameters' TIFF group) into `bitmap` and
// `params`; `pageCount` receives the number of pages. With `relativeOffsets` offsets count from
// the stream's position. An alpha channel arrives in `alphaMask` (created when needed). With
// `preview` only the parameters are filled. Failures set the abort flag.
void ReadTIFFStream(TIEBitmap* bitmap, TStream* stream, int32_t& pageCount, bool thumbnailMode,
                    bool ignoreAlpha, bool relativeOffsets, std::unique_ptr<TIEMask>& alphaMask,
                    bool preview, TIEProgressRec& progress, TIOParamsVals& params);

// Probes; each keeps the stream's position.
bool IsTIFFStream(TStream* stream);
bool IsRAWInTIFF(TStream* stream);
bool IsHDPhotoTIFF(TStream* stream);

// Strips and tiles (tiffilt_strips.cpp); the bitmap is allocated Width x Height.
void DecodeTIFFStrips(const TIFFDirectoryReader& reader, TTIFFVars& vars, TIEBitmap* bitmap,
                      TIEProgressRec& progress);
void DecodeTIFFTiles(const TIFFDirectoryReader& reader, TTIFFVars& vars, TIEBitmap* bitmap,
                     TIEProgressRec& progress);

// Undoes the predictor of LZW and Deflate rows on one row of `width` pixels of `samples` of the
// page's samples: horizontal differencing (Predictor 2) of 8, 16 or 32-bit samples, and the
// floating-point predictor (3: byte planes, differenced) of float samples.
void UndoTIFFPredictor(const TTIFFVars& vars, uint8_t* row, int32_t width, int32_t samples);

struct z_stream_s;
class TTIFFJPEGBlocks;

// What the strips or tiles of one page reuse from block to block (tiffilt_rows.cpp), so that a
// page of many small strips allocates once: the bytes read of each plane, the row buffers, the
// inflater and the JPEG decompressor.
class TTIFFBlockWork {
 public:
  TTIFFBlockWork();
  ~TTIFFBlockWork();
  TTIFFBlockWork(const TTIFFBlockWork&) = delete;
  TTIFFBlockWork& operator=(const TTIFFBlockWork&) = delete;

  // Room for `size` bytes of the block of plane `plane`; what it held before is not kept.
  uint8_t* Bytes(size_t plane, int64_t size);
  // Row buffer `index` (0 to 3) of `size` bytes, all zero, as a new one would be.
  uint8_t* ZeroRow(size_t index, size_t size);
  // The inflater, started on first use and reset for each later block; null when zlib cannot
  // start one.
  z_stream_s* Inflater();
  // A zlib stream inflated whole into `bytes` bytes (zero past the stream's end) by the faster
  // whole-buffer inflater, where the build has one. Null when there is none, or when the stream
  // is damaged, cut short or longer than `bytes`: such a block goes row by row through
  // Inflater(), which keeps the rows before the fault.
  uint8_t* InflateWhole(const uint8_t* data, int64_t size, int64_t bytes);
  // Deflate data in fill order 2, its bits turned back.
  std::vector<uint8_t> Reversed;
  // Made by the first JPEG block.
  std::unique_ptr<TTIFFJPEGBlocks> JPEG;
  // ThunderScan: the rows of the last block, which the next block is decoded over.
  std::vector<uint8_t> HeldRows;

 private:
  struct TBuffer {
    std::unique_ptr<uint8_t[]> Data;
    size_t Capacity = 0;
  };
  static uint8_t* Room(TBuffer& buffer, size_t size);
  std::vector<TBuffer> planes_;
  TBuffer rows_[4];
  std::unique_ptr<z_stream_s> zlib_;
  bool zlibStarted_ = false, zlibFailed_ = false;
  TBuffer inflated_;
  void* whole_ = nullptr;  // the whole-buffer inflater
};

// The decoding state of one strip, tile or plane of a strip (tiffilt_rows.cpp): its `size` bytes
// at `data` become rows of `length` bytes, one per call, by the page's compression. Rows the data
// does not reach are zero (white for CCITT).
class TTIFFRowDecoder {
 public:
  // With `work` the inflater and the buffers of the page are borrowed; `rows` (when known) is the
  // number of rows that will be asked for.
  TTIFFRowDecoder(const TTIFFVars& vars, const uint8_t* data, int64_t size, int64_t length, int32_t width,
                  TTIFFBlockWork* work = nullptr, int64_t rows = 0);
  ~TTIFFRowDecoder();
  TTIFFRowDecoder(const TTIFFRowDecoder&) = delete;
  TTIFFRowDecoder& operator=(const TTIFFRowDecoder&) = delete;

  // The next row where it lies: our own LZW decoder's buffer, which may be changed in place up to
  // `length` bytes (saves a copy of every row), or else `row` filled by Next; null when damaged.
  uint8_t* NextInPlace(uint8_t* row);
  // The next row into `row` (`length` bytes); false when the data is damaged.
  bool Next(uint8_t* row);

 private:
  bool NextFax(uint8_t* row);
  // The next row of a Deflate block inflated whole; null when the block goes row by row.
  uint8_t* InflatedRow();
  void Inflate(uint8_t* row);
  void PackBits(uint8_t* row);

  const TTIFFVars& v_;
  const uint8_t* data_;
  int64_t size_;
  int64_t length_;
  int32_t width_;
  int64_t consumed_ = 0;
  int64_t bitPosition_ = 0;
  std::vector<uint8_t> reference_;  // CCITT: the row above
  std::vector<uint8_t> reversed_;   // Deflate in fill order 2: the bytes turned back
  const uint8_t* inflating_ = nullptr;  // the bytes the inflater reads
  TTIFFBlockWork* work_;
  int64_t rows_;
  uint8_t* inflated_ = nullptr;  // the block inflated whole
  int64_t inflatedRow_ = 0;
  bool triedWhole_ = false;
  std::unique_ptr<z_stream_s> zlib_;
  z_stream_s* inflater_ = nullptr;  // zlib_ or the page's
  bool inflateEnded_ = false;
  std::vector<uint32_t> pixels_;  // LogLuv
  void* lzw_ = nullptr;
};

// Row storing (tiffilt_store.cpp). `row` holds `width` pixels of whole samples (narrow samples
// already unpacked to a byte each, 1-bit rows packed), stored at pixel x of bitmap row y and
// clipped to the bitmap. False when the layout cannot be stored.
bool StoreTIFFRow(const TTIFFVars& vars, TIEBitmap* bitmap, int32_t y, int32_t x, uint8_t* row,
                  int32_t width);
// The same for a row laid out as `samples` samples of `bits` bits in `photometric`, whatever the
// page's own layout (rows that were scaled or converted first).
bool StoreTIFFRowAs(const TTIFFVars& vars, int32_t photometric, int32_t samples, int32_t bits, TIEBitmap* bitmap,
                    int32_t y, int32_t x, uint8_t* row, int32_t width);
// Whether StoreTIFFRow can store the page's layout into the bitmap's format.
bool CanStoreTIFFLayout(const TTIFFVars& vars, TIEPixelFormat format);
// What a page may claim (tiffilt_check.cpp). A compression this reader does not decode, named
// ("ThunderScan" ...), or empty when it does.
std::string TIFFUnsupportedCompression(const TTIFFVars& vars);
// The bytes of one row of `width` pixels of `samples` samples (a plane of a planar page: 1), as
// the page's compression hands them out; -1 when it does not fit.
int64_t TIFFRowLength(const TTIFFVars& vars, int64_t width, int32_t samples);
// The bytes that strip or tile `index` has within the stream: its count (missing or 0: the rest
// of the stream), cut to what the stream holds; an uncompressed block, `plain` bytes, whatever its
// count says (some writers count them short). 0 when it starts outside the stream.
int64_t TIFFBlockSize(const TIFFDirectoryReader& reader, const TTIFFVars& vars, const std::vector<int64_t>& offsets,
                      const std::vector<int64_t>& counts, size_t index, int64_t plain);
// Whether the page's strips or tiles can hold its picture: the packed picture over the
// compression's largest ratio must fit in the bytes its strips or tiles have in the stream.
// Fails through IECheckImageSize (the pixel limit included) with its message.
bool CheckTIFFClaims(const TIFFDirectoryReader& reader, const TTIFFVars& vars, TIEProgressRec& progress);
// The photometric interpretations of SGI's LogLuv coding: luminance only, and luminance with chroma.
constexpr uint16_t kTIFFLogL = 32844, kTIFFLogLuv = 32845;

// Samples that StoreTIFFRow does not take as they lie (tiffilt_samples.cpp): integers of 1 to 32
// bits other than its own widths, IEEE floats of 16, 32 and 64 bits, palette indexes above 8
// bits. Each sample is scaled to 8 bits (0..max to 0..255, floats 0..1; palette indexes are
// looked up), then the row is stored.
bool TIFFNeedsSampleScaling(const TTIFFVars& vars);
// Whether the page's layout can go that way.
bool TIFFCanScaleSamples(const TTIFFVars& vars);
class TTIFFSampleRow {
 public:
  TTIFFSampleRow(const TTIFFVars& vars, int32_t width);
  // The samples of one decoded row, after the predictor: every sample of each pixel, or only
  // those of `plane` (a row of a planar page).
  void Take(const uint8_t* row, int32_t plane = -1);
  // The pixels taken, stored at pixel x of bitmap row y.
  void Store(TIEBitmap* bitmap, int32_t y, int32_t x);

 private:
  void TakePacked(const uint8_t* row, int32_t plane);

  const TTIFFVars& v_;
  int32_t width_;
  std::vector<uint8_t> levels_;    // 8-bit samples, pixel after pixel
  uint8_t level_[128] = {};        // samples below 8 bits: the level of each value
  std::vector<uint8_t> byteLevels_;  // 1, 2 and 4 bits: the levels of the samples in each byte
  std::vector<uint16_t> indexes_;  // palette pages: the index of each pixel
  std::vector<uint8_t> out_;       // the row as stored
};

// Rarer compressions (tiffilt_codecs.cpp). ThunderScan 4-bit runs and deltas: one row of `width`
// pixels, two to a byte, high nibble first, read from `data` at `consumed` (advanced). Pixels the
// codes leave unset (a run that reaches the row's end, codes that end early) keep what `row`
// held; false when the codes do not make exactly `width` pixels.
bool DecodeThunderScanRow(const uint8_t* data, int64_t size, int64_t& consumed, uint8_t* row, int32_t width);
// SGI LogLuv run lengths: one row of `width` pixels of `bytes` bytes (2 for LogL, 4 for LogLuv),
// each byte plane coded on its own, most significant first; the pixels as 32-bit numbers.
void DecodeSGILogRow(const uint8_t* data, int64_t size, int64_t& consumed, uint32_t* pixels, int32_t width,
                     int32_t bytes);
// LogL pixels to 8-bit grey and LogLuv pixels to 8-bit red, green, blue (CCIR 709 primaries,
// equal-energy white, gamma 2), as libtiff's 8-bit reading of such pages gives them.
void SGILogToGrey(const uint32_t* pixels, int32_t width, uint8_t* out);
void SGILogLuvToRGB(const uint32_t* pixels, int32_t width, uint8_t* out);
// SGI LogLuv 24-bit: one row of `width` pixels of three bytes each (10 bits of luminance, 14 of
// chroma), not run-length coded; and its pixels to 8-bit red, green, blue as above.
void DecodeSGILog24Row(const uint8_t* data, int64_t size, int64_t& consumed, uint32_t* pixels, int32_t width);
void SGILogLuv24ToRGB(const uint32_t* pixels, int32_t width, uint8_t* out);

// Old-style JPEG pages (compression 6, or a JPEGInterchangeFormat tag): strip by strip with
// the interchange format's tables in front, or the one JPEG the tags point at.
void ReadOldJPEGTIFF(const TIFFDirectoryReader& reader, TTIFFVars& vars, TIEBitmap* bitmap,
                     TIEProgressRec& progress);
// Old-style JPEG tiles of entropy-coded data alone (tiffilt_jpeg.cpp): each gets a JPEG header made
// from the page's tables and sampling, as libtiff makes one, and its Y, Cb, Cr become colours as
// the page's YCbCr tags say.
void ReadOldJPEGTiles(const TIFFDirectoryReader& reader, TTIFFVars& vars, TIEBitmap* bitmap,
                      TIEProgressRec& progress);
// A JPEG strip or tile (compression 7) into the bitmap at pixel (x, y), through a decoder of its
// own.
void StoreTIFFJPEG(const TTIFFVars& vars, TIEBitmap* bitmap, int32_t x, int32_t y, int32_t width,
                   int32_t rows, const uint8_t* data, int64_t size, TIEProgressRec& progress, bool ownProgress);

// The JPEG strips or tiles of one page through one decompressor (tiffilt_jpeg.cpp); each block
// ends as StoreTIFFJPEG would leave it.
class TTIFFJPEGBlocks {
 public:
  explicit TTIFFJPEGBlocks(const TTIFFVars& vars);
  ~TTIFFJPEGBlocks();
  TTIFFJPEGBlocks(const TTIFFJPEGBlocks&) = delete;
  TTIFFJPEGBlocks& operator=(const TTIFFJPEGBlocks&) = delete;

  // False, with nothing changed, when the block needs a decoder of its own (CMYK, a target
  // that is not ie24RGB, a table the block uses but does not define).
  bool Store(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t rows, const uint8_t* data,
             int64_t size, TIEProgressRec& progress);

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};


// ---------------------------------------------------------------------------------------------
// The TIFF writer: the choice of layout, the directory and its entries (tiffilt_write.cpp), the
// entry makers (tiffilt_write_entries.cpp) and the strips (tiffilt_write_strips.cpp). Every
// offset it writes counts from where the TIFF begins in the stream.

class TIEQuantizer;

// What the strips carry, chosen from the photometric interpretation and the compression.
enum class TTIFFWriterKind : uint8_t { Bilevel, Grey, RGB, Palette, CMYK, YCbCr, CIELab };

// The directory under construction: 12-byte entries, written sorted by tag. Out-of-line values
// reach the stream at the moment their entry is made, each at an even position.
class TTIFFEntryList {
 public:
  TTIFFEntryList(TIEStreamWriter& writer, int64_t base) : Writer(writer), Base(base) {}

  struct Entry {
    uint16_t Tag = 0, Type = 0;
    uint32_t Count = 0;
    uint8_t Value[4] = {};
  };
  TIEStreamWriter& Writer;
  int64_t Base;  // the stream position of the TIFF's header
  std::vector<Entry> Entries;

  // The stream's position as an offset of the TIFF.
  uint32_t Offset() const;
  // One zero byte when the position is odd.
  void TIFFWordAlign();

  void AddLongTag(uint16_t tag, uint32_t value);
  void AddShortTag(uint16_t tag, uint16_t value);
  void AddByteTag(uint16_t tag, uint8_t value);
  void AddShortArrayTag(uint16_t tag, const std::vector<uint16_t>& values);
  void AddLongArrayTag(uint16_t tag, const std::vector<uint32_t>& values);
  void AddRationalTag(uint16_t tag, uint32_t numerator, uint32_t denominator);
  // Numerator/denominator pairs.
  void AddRationalArrayTag(uint16_t tag, const std::vector<uint32_t>& pairs);
  void AddAsciiTag(uint16_t tag, const std::string& text);
  void AddInlineAsciiTag(uint16_t tag, const std::string& text);
  void AddInlineByteTextTag(uint16_t tag, const std::string& text);
  void AddWideTextTag(uint16_t tag, const std::u16string& text);
  void AddIPTCTag(TIOParamsVals& params);
  void AddXMPTag(TIOParamsVals& params);
  void AddAnnotationsTag(TIOParamsVals& params);
  void AddICCTag(TIOParamsVals& params);
  // An entry of `type` whose `bytes` go inline when they fit in four, else out of line.
  void AddData(uint16_t tag, uint16_t type, uint32_t count, const uint8_t* bytes, int64_t length);

  // The count, the entries sorted by tag, then `nextOffset`.
  void WriteDirectory(uint32_t nextOffset);
};

// What WriteTIFFStream hands the strip writer.
struct TIFFWriterOptions {
  TTIFFLZWCompressFunc LZWCompress = nullptr;
  int32_t Compression = 1;  // the TIFF code
  bool TwoDimensional = false;  // Group 3 two-dimensional rows
  int32_t FillOrder = 1;
  TTIFFWriterKind Kind = TTIFFWriterKind::RGB;
  int32_t Predictor = 1;
  TIEQuantizer* Quantizer = nullptr;
  int32_t BitsPerSample = 8;
  int32_t JPEGQuality = 80;
  int32_t JPEGColorSpace = 2;
  TIOParamsVals* Params = nullptr;
  bool AlphaWritten = false;  // set by the strip writer
};

// Writes `bitmap` as one little-endian TIFF page at the stream's position: a new file (result
// 1), or in insert mode a page linked into the TIFF that starts there, becoming page
// TIFF_ImageIndex or the last (result: the pages after insertion; 0 when the stream holds no
// "II" TIFF). The layout choices are written back into `params`. A nil bitmap writes only the
// descriptive entries and the directory. Failures and short writes set the abort flag.
int32_t WriteTIFFStream(TStream* stream, bool insertMode, TIEBitmap* bitmap, TIEProgressRec& progress,
                        TIOParamsVals& params);

// Where the chain of an existing TIFF takes a new page: the offset field to rewrite (a stream
// position), the offset it held, and the pages after insertion.
struct TTIFFInsertPoint {
  int64_t Field = -1;
  uint32_t OldValue = 0;
  int32_t Pages = 0;
};
// Walks the chain of the "II" TIFF at `base` to page `index` (negative or past the end: after the
// last page); false for no such TIFF, a loop, or offsets and entry counts that pass the stream's
// end. Reads only.
bool FindTIFFInsertPoint(TStream* stream, int64_t base, int32_t index, TTIFFInsertPoint& point);

// The rows of `bitmap` into strips, with the entries 273, 278 and 279.
void WriteTIFFStrips(TIEStreamWriter& writer, TIEBitmap* bitmap, TTIFFEntryList& entries,
                     TIEProgressRec& progress, TIFFWriterOptions& options);
// Compression 6: the whole JPEG with the old-style entries (513, 514, 512, 530, 273, 278, 279).
void WriteOldJPEGStrip(TIEStreamWriter& writer, TIEBitmap* bitmap, TTIFFEntryList& entries,
                       TIEProgressRec& progress, TIFFWriterOptions& options);
// Compression 7: the whole bitmap as one JPEG at the stream's position.
void WriteJPEGStrip(TIEStreamWriter& writer, TIEBitmap* bitmap, TIFFWriterOptions& options,
                    TIEProgressRec& progress);
// One row in PackBits: runs of four or more equal bytes as runs, everything else literal.
void PackBitsEncode(const uint8_t* row, int32_t length, TIEStreamWriter& writer);

// EXIF metadata (tiffilt_exif.cpp): the descriptive tags of the page's directory `ifd0` and its
// EXIF (34665), GPS (34853) and maker-note (37500) directories into the parameter set; absent
// tags take their defaults (0, empty, EXIF_Rating -1, orientation 1).
void ReadTIFFEXIF(const TIFFDirectoryReader& ifd0, TIOParamsVals& params);
// The maker note of `tag` in the EXIF directory `r`, as a block of at most 256 entries in machine
// order with their data behind them; entries whose data passes the stream are left out, and an
// unknown type or a short block leaves the handler empty.
void ReadTIFFMakerNote(const TIFFDirectoryReader& r, uint16_t tag, TIETagsHandler& handler);
// GPSVersionID bytes as "2.2.0.0" and back; a part that is no number gives 0.
std::string FormatGPSVersion(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ParseGPSVersion(const std::string& text);

// EXIF writing (tiffilt_exifw.cpp), for a little-endian TIFF whose header starts at `base` in
// `stream`. Adds the IFD0 EXIF entries to `ifd0` (their out-of-line data written at the stream's
// position), writes the EXIF directory and, when EXIF_GPSVersionID is set, the GPS directory, and
// adds their pointer entries 34665 and 34853. A short write sets `aborting`.
void WriteEXIFTags(std::vector<TIFFEntry>& ifd0, TStream* stream, int64_t base, const TIOParamsVals& params,
                   bool& aborting);
void WriteGPSDirectory(std::vector<TIFFEntry>& ifd0, TStream* stream, int64_t base, const TIOParamsVals& params,
                       bool& aborting);
// The maker-note block of `handler` as entry `tag` (UNDEFINED) of `entries`, leaving out
// entries of `limit` bytes or more; a block under 12 bytes makes no entry.
void AddIFDBlockTag(std::vector<TIFFEntry>& entries, TStream* stream, int64_t base, uint16_t tag, int64_t limit,
                    bool& aborting, const TIETagsHandler& handler);
// x as numerator / denominator with the denominator a power of ten up to 1000000; NaN gives 0/1,
// values beyond 32 bits are clamped.
int32_t RationalFromDouble(double x, uint32_t& denominator);
// Copies the EXIF tags of `params` (the descriptive IFD0 tags, the EXIF and GPS directories)
// into page `pageIndex` of the TIFF in `source` (or the file `sourceFileName` when null) and
// writes every page to `destination` (or `destinationFileName` when null); a destination that is
// the source is written from the source's position. Always true.
bool InjectEXIFTags(TStream* source, TStream* destination, const std::string& sourceFileName,
                    const TIOParamsVals& params, int32_t pageIndex, const std::string& destinationFileName);
