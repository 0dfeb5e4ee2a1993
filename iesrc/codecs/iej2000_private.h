#pragma once
// What the JPEG 2000 reader and writer share: OpenJPEG's streams over a TStream, with offsets
// counted from where the picture starts; the message handlers; our own bounded parse of the JP2
// boxes and of the code stream's headers, which decides what OpenJPEG is shown; and the choice of
// components and the sample conversion of the reader.
#include <openjpeg.h>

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
// The JP2 header boxes (iej2000_header.cpp)

struct TJP2Boxes {
  // The first colour specification: method 1 gives an enumerated colour space.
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
// The code stream's headers (iej2000_header.cpp)

struct TJ2KSize {
  uint32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  struct TComponent {
    uint32_t Precision = 0;
    bool Signed = false;
    uint32_t DX = 1, DY = 1;
  };
  std::vector<TComponent> Components;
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
// than the data can carry, more tiles than tile-parts fit in the data, decoder tables beyond
// their budget. A tile-part that runs past the data is shown to OpenJPEG as reaching the end.
bool J2KCheckCodeStream(TStream* stream, int64_t start, int64_t end, TJ2KCodeStream& code, TIEProgressRec& progress);

// ---------------------------------------------------------------------------------------------
// Components and samples (iej2000_samples.cpp)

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
// components and the picture's grid within the image area of `size`. False, with `why`, for a
// colour space that is not read.
bool J2KChooseLayout(const std::vector<TJ2KPlane>& planes, const TJP2Boxes* boxes, const TJ2KSize& size,
                     TJ2KLayout& layout, std::string& why);

// Fills the bitmap (allocated Width x Height, ie1g or ie24RGB) and, with an opacity component,
// its alpha channel; progress per row, stops at a set abort flag.
void J2KConvert(const std::vector<TJ2KPlane>& planes, const TJ2KLayout& layout, const TJP2Boxes* boxes,
                TIEBitmap* bitmap, TIEProgressRec& progress);
