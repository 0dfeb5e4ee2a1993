#pragma once
// Camera RAW reader: the decoder's context, the reader and its probe (ieraw.cpp), the bit
// readers and decoder trees (ieraw_bits.cpp), camera identification (ieraw_identify.cpp,
// ieraw_cameras.cpp), the loaders by family (ieraw_load*.cpp), the containers
// (ieraw_containers.cpp, ieraw_ciff.cpp), white balance, interpolation and colour conversion
// (ieraw_colour.cpp, ieraw_foveon.cpp) and the straightening of rotated sensors
// (ieraw_straighten.cpp).
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/roradirio_params.h"

// One pixel of the decoded image: red, green, blue and the fourth colour (the luminance once
// converted).
using TRawPixel = std::array<uint16_t, 4>;

// One node of a decoder tree: branches as node indexes (0 = none: no branch leads back to the
// table's first node) and the leaf value.
struct TRawDecoderNode {
  int32_t Branch[2];
  int32_t Leaf;
};

constexpr int32_t RawDecoderNodes = 2048;

constexpr int32_t RawReadBudget = 1 << 18;

struct RawContext;
using TRawLoader = void (*)(RawContext& ctx);

// The whole state of one decode; nothing else is written.
struct RawContext {
  std::unique_ptr<TRawPixel[]> Image;
  // The stream, read through a bounded reader; file positions count from Origin.
  TIEBoundedReader* Stream = nullptr;
  int64_t Origin = 0;
  uint16_t ByteOrder = 0x4949;
  // 64 characters read from the file plus the terminating zero.
  char Make[65] = {}, Model[65] = {}, Model2[65] = {};
  int32_t DataOffset = 0, CurveOffset = 0, CurveLength = 0;
  int32_t Compression = 0, Photometric = 0;
  int32_t RawHeight = 0, RawWidth = 0, TopMargin = 0, LeftMargin = 0;
  int32_t Height = 0, Width = 0, Colors = 3, Black = 0, Maximum = 0, IWidth = 0, Shrink = 0;
  int32_t IsCanon = 0, IsCMY = 0, IsFoveon = 0, UseCoeff = 0;
  int32_t Trim = 0, XMag = 1, YMag = 1, ZeroAfterFF = 0;
  uint32_t Filters = 0;
  uint16_t White[8][8] = {};
  TRawLoader LoadRaw = nullptr;
  // How the chosen loader takes its words: byte order, and a shift (positive left, negative
  // right); LoadMember picks the camera variant of the rotated loaders (0 S5000, 1 S7000).
  uint16_t LoadOrder = 0x4D4D;
  int32_t LoadShift = 0, LoadMember = 0;
  // Directory entries and heap records the container readers may still visit: nested
  // directories from the file could otherwise multiply their counts.
  int32_t ReadBudget = RawReadBudget;
  float Gamma = 0.6f, Bright = 1.0f, RedScale = 1.0f, BlueScale = 1.0f;
  int32_t FourColorRGB = 0, QuickInterpolate = 1, UseAutoWB = 0, UseCameraWB = 0;
  float CameraRed = 0, CameraBlue = 0;
  float PreMul[4] = {1, 1, 1, 1};
  float Coeff[3][4] = {};
  int32_t Histogram[8192] = {};
  uint8_t JpegBuffer[4096] = {};
  uint32_t SonyPad[128] = {};
  int32_t SonyIndex = 0;
  int32_t BitBuffer = 0, BitCount = 0, LeafCount = 0;
  // Zero bytes the bit reader took past the end of the data (it reads ahead of what is used).
  int32_t BitsPastEnd = 0;
  int32_t TreeCursor = 0;  // index into the pair list of the predictive trees
  int32_t TreeRoots[18] = {};
  int32_t TokenNode = 0;
  TRawDecoderNode DecoderTable[RawDecoderNodes] = {};
  int32_t SecondDecoder = 0, FreeDecoder = 0;
  uint8_t RotateAfter = 0;
  TIEProgressRec Progress;
};

// ---------------------------------------------------------------------------------------------
// Reader and probe (ieraw.cpp)

// Decodes a camera RAW stream into an ie24RGB bitmap (ieRGB48 with NativePixelFormat). A stream
// no rule identifies sets the abort flag and leaves the bitmap untouched; so do the exceptions
// of the loaders and stages, whose text goes to the progress record's ErrorText.
void ReadRAWStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                   bool preview);
// True when identification accepts the stream; the position is kept.
bool IsRAWStream(TStream* stream);

// The output stage: 24 or 48 bits per pixel from the converted Image.
void write_ppm(RawContext& ctx, TIEBitmap* bitmap);
void write_ppm16(RawContext& ctx, TIEBitmap* bitmap);

// The metadata of a CIFF file (names, texts, maker-note words, the smallest embedded JPEG).
void ReadCIFFMetadata(RawContext& ctx, TIOParamsVals& params);
// The JPEG reads of the CIFF metadata belong to the I/O component; InitIOUnit installs them.
// Measure: the size of the JPEG at the stream's position, parameters only (false: unread);
// Load: that JPEG into the bitmap. Neither raises.
struct TRawJpegHooks {
  bool (*Measure)(TStream* stream, int32_t& width, int32_t& height) = nullptr;
  void (*Load)(TStream* stream, TIEBitmap* bitmap) = nullptr;
};
TRawJpegHooks& RawJpegHooks();

// ---------------------------------------------------------------------------------------------
// Bit readers and decoder trees (ieraw_bits.cpp)

// Raises ": Out of memory in " + routine when `block` is null.
void raw_check_alloc(const void* block, const char* routine);
[[noreturn]] void raw_out_of_memory(const char* routine);
// To a file position (relative to the context's origin).
void raw_seek(RawContext& ctx, int64_t position);
int64_t raw_tell(const RawContext& ctx);
int64_t raw_file_size(const RawContext& ctx);
// Bytes from the stream; what lies past the end reads as 0.
void raw_read(RawContext& ctx, void* buffer, int64_t count);

uint8_t read_byte(RawContext& ctx);
uint16_t read_word(RawContext& ctx);
uint32_t read_dword(RawContext& ctx);
// n = 0: 0, nothing read; n = -1: the buffer is cleared; otherwise the next n (1..24) bits.
uint32_t read_bits(RawContext& ctx, int32_t n);

void reset_decoder_table(RawContext& ctx);
// Builds a tree from 16 counts and the symbols at FreeDecoder; returns the position after the
// symbols used.
const uint8_t* build_decoder(RawContext& ctx, const uint8_t* table, int32_t level);
void init_canon_decoders(RawContext& ctx, uint32_t set);
// Walks the tree from `root` with one bit per step; the leaf's value.
int32_t read_decoded(RawContext& ctx, int32_t root);
// Returns the cursor after the pairs used.
int32_t build_predictive_tree(RawContext& ctx, int32_t cursor, int32_t level);
int32_t read_predictive_token(RawContext& ctx, int32_t tree);
void build_foveon_tree(RawContext& ctx, const uint32_t* codeWords, uint32_t code);
bool canon_has_lowbits(RawContext& ctx);
void sony_unscramble(RawContext& ctx, uint32_t* words, int32_t count, uint32_t key, int32_t restart);

// Exchanges the bytes of each pair (an odd last byte is copied).
void swap_byte_pairs(const uint8_t* source, uint8_t* destination, int32_t length);
// The difference of the first differing bytes, 0 when equal.
int32_t raw_memcmp(const void* a, const void* b, int32_t length);
// The first place of `pattern` in `buffer`, or null.
const uint8_t* raw_memmem(const uint8_t* buffer, int32_t length, const void* pattern, int32_t patternLength);

// The code-length tables of the Canon sets (for tests): first table 16 + 13 bytes, second
// 16 + 164 bytes.
const uint8_t* RawCanonFirstTable(int32_t set);
const uint8_t* RawCanonSecondTable(int32_t set);

// ---------------------------------------------------------------------------------------------
// Identification and loaders (ieraw_identify.cpp)

// The colour of a sensor position in the filter pattern.
inline int32_t FC(const RawContext& ctx, int32_t row, int32_t col) {
  return static_cast<int32_t>((ctx.Filters >> ((((row << 1) & 14) | (col & 1)) << 1)) & 3);
}
// 0 for a supported file (the stream then at DataOffset), 1 otherwise.
int32_t identify_camera(RawContext& ctx);
// The camera chain on normalised names (ieraw_cameras.cpp); false when a row refuses the file.
// `head` holds the file's first 32 bytes.
bool apply_camera_table(RawContext& ctx, const uint8_t* head, int64_t fsize);
// The rows after the table: makers other than KODAK, and KODAK (false refuses the file).
void apply_other_maker_rows(RawContext& ctx);
bool apply_kodak_rows(RawContext& ctx, int64_t fsize);
// Model checks that read the file.
bool e990_histogram_test(RawContext& ctx);
bool e2100_pattern_test(RawContext& ctx);
bool z2_tail_test(RawContext& ctx);
// Colour matrices of single rows; each sets UseCoeff.
void set_e950_coeff(RawContext& ctx);
void set_f828_coeff(RawContext& ctx);
void set_foveon_coeff(RawContext& ctx);
void blend_cmy_coeff(RawContext& ctx, float x);
// The filter pattern with the second green of every cell as colour 3.
uint32_t four_color_filters(uint32_t filters);

// ---------------------------------------------------------------------------------------------
// Containers (ieraw_containers.cpp, ieraw_ciff.cpp). Bad data never raises: reads past the end
// give zeros, chains and heaps are bounded.

void read_tiff_ifds(RawContext& ctx, int64_t base);
// The IFD at the current position; offsets in it count from `base`.
void read_sub_ifd(RawContext& ctx, int64_t base);
void read_exif_ifd(RawContext& ctx, int64_t base);
void read_maker_note(RawContext& ctx);
void read_ciff_heap(RawContext& ctx, int64_t offset, int64_t length);
void read_ciff_white_table(RawContext& ctx);
void read_rollei_header(RawContext& ctx);
void parse_foveon(RawContext& ctx);
void eight_bit_load_raw(RawContext& ctx);
// A loader's progress: Trunc(row x 100 / rows / 2) when a ProgressProc is set.
void raw_progress_start(RawContext& ctx, int32_t rows);
void raw_progress_row(RawContext& ctx, int32_t row);
// Ends a loader whose data ran out (a short read, or bits used from beyond the end): the
// picture is not complete, so nothing of it goes on.
void raw_check_data(RawContext& ctx);
// The fewest bytes the chosen loader's data can take for the identified picture, and where that
// data starts (`start`): a picture whose data could not fit in the file is refused before it is
// allocated.
int64_t raw_minimum_data(const RawContext& ctx, int64_t& start);

// ---------------------------------------------------------------------------------------------
// Loaders built beside the reader core; a loader not linked in is null, and identification
// then refuses the file.
[[gnu::weak]] void ps600_load_raw(RawContext&);
[[gnu::weak]] void a5_load_raw(RawContext&);
[[gnu::weak]] void ljpeg_load_raw(RawContext&);
[[gnu::weak]] void canon_compressed_load_raw(RawContext&);
[[gnu::weak]] void nikon_compressed_load_raw(RawContext&);
[[gnu::weak]] void nikon_plain_load_raw(RawContext&);
[[gnu::weak]] bool nikon_has_packed_rows(RawContext&);
[[gnu::weak]] void interlaced10_load_raw(RawContext&);
[[gnu::weak]] void interlaced12_load_raw(RawContext&);
[[gnu::weak]] void s2pro_load_raw(RawContext&);
[[gnu::weak]] void rotated45_load_raw(RawContext&);
[[gnu::weak]] void rotated45_pairs_load_raw(RawContext&);
[[gnu::weak]] void unpacked_load_raw(RawContext&);
[[gnu::weak]] void bitpacked12_load_raw(RawContext&);
[[gnu::weak]] void xor_masked_load_raw(RawContext&);
[[gnu::weak]] void reversed_rows_load_raw(RawContext&);
[[gnu::weak]] void halves12_load_raw(RawContext&);
[[gnu::weak]] void sony_load_raw(RawContext&);
[[gnu::weak]] void packed10_groups_load_raw(RawContext&);
[[gnu::weak]] void packed10_load_raw(RawContext&);
[[gnu::weak]] void foveon_tree_load_raw(RawContext&);
[[gnu::weak]] void nucore_load_raw(RawContext&);
[[gnu::weak]] void kodak_easy_load_raw(RawContext&);
[[gnu::weak]] void kodak_adaptive_load_raw(RawContext&);
[[gnu::weak]] void kodak_ycc_load_raw(RawContext&);
[[gnu::weak]] void kodak_predictive_load_raw(RawContext&);
[[gnu::weak]] void dc120_jpeg_load_raw(RawContext&);
[[gnu::weak]] void dc120_rotated_load_raw(RawContext&);

// Called by the reader with the context right after the loader, before any colour stage (a
// test's view of the sensor values); none by default.
using TRawLoadedHook = void (*)(const RawContext& ctx);
TRawLoadedHook& RawLoadedHook();

// ---------------------------------------------------------------------------------------------
// Colour stages (ieraw_colour.cpp, ieraw_foveon.cpp, ieraw_straighten.cpp)

void apply_white_balance(RawContext& ctx);
void vng_interpolate(RawContext& ctx);
void to_rgb_and_histogram(RawContext& ctx);
void derive_cmyg_coeff(RawContext& ctx);
void foveon_interpolate(RawContext& ctx);
void straighten_rotated_48(TIEBitmap* bitmap);
void straighten_rotated_24(TIEBitmap* bitmap);
