#pragma once
// What the JPEG 2000 reader and writer share: OpenJPEG's streams over a TStream, with offsets
// counted from where the picture starts; the message handlers; our own bounded parse of the JP2
// boxes and of the code stream's headers, which decides what OpenJPEG is shown; and the choice of
// components and the sample conversion of the reader.
#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "platform/rtl/Streams.h"

struct TJ2KStreamState {
  TStream* Stream = nullptr;
  int64_t Start = 0;  // the picture's first byte in Stream
  // Reading: OpenJPEG sees Stream up to End (-1: all of it), and the four bytes at PatchAt (-1:
  // none) read as zeros.
  int64_t End = -1;
  int64_t PatchAt = -1;
  bool Writing = false;
};

// OpenJPEG's text of the first error, kept for the abort message; nothing is printed.
struct TJ2KMessages {
  std::string Error;
};

// A stream object over `state` (which must outlive it); null when OpenJPEG has no memory.
opj_stream_t* J2KCreateStream(TJ2KStreamState& state, bool reading, int64_t length);
void J2KSetHandlers(opj_codec_t* codec, TJ2KMessages& messages);

// Owners of OpenJPEG's objects.
struct TJ2KObjects {
  opj_codec_t* Codec = nullptr;
  opj_stream_t* Stream = nullptr;
  opj_image_t* Image = nullptr;
  TJ2KObjects() = default;
  TJ2KObjects(const TJ2KObjects&) = delete;
  TJ2KObjects& operator=(const TJ2KObjects&) = delete;
  ~TJ2KObjects() {
    if (Image) opj_image_destroy(Image);
    if (Codec) opj_destroy_codec(Codec);
    if (Stream) opj_stream_destroy(Stream);
  }
};

// ---------------------------------------------------------------------------------------------
// Reading the headers

inline uint32_t J2KBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint16_t J2KBigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// a / b rounded up, for a of 0 or more: where a component's samples begin and end on the grid.
inline int64_t J2KCeilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }
// The samples of the image area's [begin, end) on a grid of every `step`-th reference column (or
// row): a component's, or the picture's.
inline int64_t J2KSpan(uint32_t begin, uint32_t end, uint32_t step) {
  return J2KCeilDiv(end, step) - J2KCeilDiv(begin, step);
}

// Reads `count` bytes at an absolute position, never past `end`; a stream that gives less than
// its size says makes the read fail, nothing else.
class TJ2KBytes {
 public:
  TJ2KBytes(TStream* stream, int64_t end)
      : reader_(stream, Quiet(quiet_, aborted_)), end_(std::min(end, reader_.Size())) {}
  bool At(int64_t position, void* buffer, int64_t count) {
    if (position < 0 || count < 0 || position > end_ - count) return false;
    reader_.Seek(position);
    return reader_.Read(buffer, count);
  }
  int64_t End() const { return end_; }

 private:
  static TIEProgressRec& Quiet(TIEProgressRec& progress, bool& aborted) {
    progress.AbortFlag = &aborted;
    return progress;
  }

  bool aborted_ = false;
  TIEProgressRec quiet_;
  TIEBoundedReader reader_;
  int64_t end_;
};

// ---------------------------------------------------------------------------------------------
// The JP2 header boxes (iej2000_boxes.cpp)


struct TJP2Boxes {
  // The first colour box: method 1 gives an enumerated colour space.
  bool HasColour = false;
  uint8_t Method = 0;
  uint32_t EnumCS = 0;
  // CIELab (enumerated space 14): range and offset of L, a, b and the illuminant; without them
  // the defaults of the format apply.
  bool LabDefaults = true;
  uint32_t Lab[7] = {};
  // Palette: entries, and per column its bit depth less one (bit 7: signed).
  bool HasPalette = false;
  int32_t PaletteEntries = 0;
  std::vector<uint8_t> PaletteDepth;
  // Component mapping: per output channel its code stream component, 0 direct / 1 palette, and
  // the palette column.
  struct TMapping {
    uint16_t Component;
    uint8_t Type;
    uint8_t Column;
  };
  std::vector<TMapping> Mapping;
  // Channel definitions: index, type (0 colour, 1 opacity, 2 premultiplied opacity) and
  // association.
  struct TChannel {
    uint16_t Index, Type, Association;
  };
  bool HasChannels = false;
  std::vector<TChannel> Channels;
};

// Walks a JP2 file's boxes from `start`: the header box's colour, palette, mapping and channel
// boxes into `boxes`, and the first code stream box's contents into [codeStart, codeEnd). False,
// with `why`, when a box runs past the data or there is no code stream.
bool J2KReadBoxes(TStream* stream, int64_t start, TJP2Boxes& boxes, int64_t& codeStart, int64_t& codeEnd,
                  std::string& why);

// ---------------------------------------------------------------------------------------------
// The code stream's headers (iej2000_header.cpp) and what decoding them costs (iej2000_costs.cpp)

struct TJ2KSize {
  uint32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  struct TComponent {
    uint32_t Precision = 0;
    bool Signed = false;
    uint32_t DX = 1, DY = 1;
  };
  std::vector<TComponent> Components;
};

// How one component is coded: decomposition levels, code-block size and precinct sizes (as
// exponents), and the layers of its coding style.
struct TJ2KCoding {
  uint32_t Levels = 0;
  uint32_t BlockW = 6, BlockH = 6;
  std::array<uint8_t, 33> PrecinctW{}, PrecinctH{};
  uint32_t Layers = 1;
};

// The bytes a code stream must hold to justify decoding `samples` samples (0 when the caller's
// pixel limit is off).
int64_t J2KMinimumBytes(int64_t samples);
// What OpenJPEG's tables may take for a picture of `samples` samples.
int64_t J2KTableBudget(int64_t samples);
// OpenJPEG's coding parameters kept per tile and tile-component.
int64_t J2KParameterTables(int64_t tiles, int64_t components);

// An upper bound of OpenJPEG's tables while it decodes one tile (precincts, code-blocks and the
// packet iterator's flags), with per component the costliest coding any tile gives it.
class TJ2KTileTables {
 public:
  TJ2KTileTables(const TJ2KSize& size, uint32_t tileW, uint32_t tileH);
  void Add(const std::vector<TJ2KCoding>& codings);  // one per component
  int64_t Bytes() const;

 private:
  const TJ2KSize& size_;
  std::vector<int64_t> worst_;
  int64_t tileW_, tileH_;
  int64_t widest_ = 0, levels_ = 0, layers_ = 0;
};

// What OpenJPEG is shown of a code stream, and whether it was cut.
struct TJ2KCodeStream {
  TJ2KSize Size;
  int64_t Start = 0;
  int64_t End = 0;       // past the last byte OpenJPEG reads
  int64_t PatchAt = -1;  // a tile-part length that ran past the data, read as "to the end"
  bool Cut = false;      // a tile-part runs past the data, or the stream has no end marker
};

// Our own bounded parse of the code stream in [start, end) before OpenJPEG reads any of it: the
// image and tile sizes, the coding of every component, the chain of tile-parts. Refuses (abort
// flag and message) what the bytes cannot justify: a picture beyond the pixel limit, more samples
// than the data can carry (the components' own, or the pixels of the picture's grid when that
// holds more; carried by the packets and packed packet headers only, not by comments or other
// segments), more tiles than tile-parts fit in the data, decoder tables beyond their budget. A
// tile-part that runs past the data is shown to OpenJPEG as reaching the end.
bool J2KCheckCodeStream(TStream* stream, int64_t start, int64_t end, TJ2KCodeStream& code, TIEProgressRec& progress);

// ---------------------------------------------------------------------------------------------
// Components and the picture they make (iej2000_layout.cpp)

enum class TJ2KSpace { Grey, RGB, YCbCr, EYCC, Lab };

// One component as the reader sees it: its place on the reference grid and its samples.
struct TJ2KPlane {
  uint32_t DX = 1, DY = 1, X0 = 0, Y0 = 0, W = 0, H = 0, Precision = 8;
  bool Signed = false;
  uint32_t Alpha = 0;  // channel type: 0 colour, 1 and 2 opacity, others neither
  const OPJ_INT32* Data = nullptr;
};

// The picture the components make.
struct TJ2KLayout {
  TJ2KSpace Space = TJ2KSpace::Grey;
  int32_t Colour[3] = {0, 0, 0};
  int32_t Alpha = -1;
  // The picture's grid: column x lies at reference column (GridX + x) x StepX, row y likewise.
  uint32_t StepX = 1, StepY = 1;
  int64_t GridX = 0, GridY = 0;
  int32_t Width = 0, Height = 0;
  int32_t Bits = 8;
  int32_t Samples = 1;  // 1 grey, 3 colour
};

// The components OpenJPEG gives after decoding, foreseen from the header's ones and the JP2 boxes
// (palette applied through the mapping, channels reordered by their definitions as OpenJPEG
// does; the code stream's own components when the boxes say nothing or do not fit), and those it
// gave. Either way each is typed colour or opacity by the channel definitions.
std::vector<TJ2KPlane> J2KPlannedPlanes(const TJ2KCodeStream& code, const TJP2Boxes* boxes);
std::vector<TJ2KPlane> J2KDecodedPlanes(const opj_image_t* image, const TJP2Boxes* boxes);

// Chooses colour space (from the JP2 colour box, or the components), colour and opacity
// components and the picture's grid within the image area of `size`: the finest step across and
// the finest down of the components it uses, which the finest steps of all of them, counted by
// J2KCheckCodeStream, bound. False, with `why`, for a colour space that is not read.
bool J2KChooseLayout(const std::vector<TJ2KPlane>& planes, const TJP2Boxes* boxes, const TJ2KSize& size,
                     TJ2KLayout& layout, std::string& why);

// ---------------------------------------------------------------------------------------------
// Colour (iej2000_colour.cpp) and samples (iej2000_samples.cpp)

// e-YCC samples of three planes at full precision to RGB values of the first plane's precision,
// as the reference decoder converts them.
void J2KEYCCToRGB(int32_t y, int32_t cb, int32_t cr, const TJ2KPlane* p, uint32_t out[3]);

// CIELab (D50) samples of three planes to 16-bit sRGB: scaled by the file's ranges and offsets (or
// the format's defaults), then through XYZ and the sRGB matrix adapted to D50 (Bradford) and the
// sRGB curve.
class TJ2KLabToRGB {
 public:
  TJ2KLabToRGB(const TJ2KPlane* p, const TJP2Boxes* boxes);
  void Convert(int32_t l, int32_t a, int32_t b, uint32_t out[3]) const;

 private:
  double scale_[3], min_[3], span_[3];
  double toRGB_[3][3];
};

// Fills the bitmap (allocated Width x Height, ie1g or ie24RGB) and, with an opacity component,
// its alpha channel; progress per row, stops at a set abort flag.
void J2KConvert(const std::vector<TJ2KPlane>& planes, const TJ2KLayout& layout, const TJP2Boxes* boxes,
                TIEBitmap* bitmap, TIEProgressRec& progress);
