#pragma once
// The DICOM reader: the element walk keeps every element in the parameters' DICOM tag list and
// takes the picture's description from group 0028; the pixel data are read uncompressed, as
// JPEG baseline (through the JPEG adapter), lossless JPEG or RLE. Grey pictures are brought to
// the full range by rescale, window and stretch. Walk and dictionary in iedicom.cpp, pixel data
// in iedicom_pixels.cpp, the grey steps in iedicom_window.cpp, lossless JPEG in
// iedicom_lossless.cpp.
#include <cstdint>
#include <string>
#include <vector>

#include "iesrc/codecs/roradirio_params.h"
#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Streams.h"

class TIEBoundedReader;

struct TDICOMDictionaryEntry {
  uint16_t Group;
  uint16_t Element;
  char VR[3];
};
// Sorted by group, then element (iedicom_dictionary.cpp, generated).
extern const TDICOMDictionaryEntry DICOMDictionary[];
extern const int32_t DICOMDictionaryCount;
// The value representation of a tag: the dictionary's, "!!" for the item and delimitation tags,
// "xs" for any other.
std::string DICOMDictionaryVR(uint16_t group, uint16_t element);

// The state of one read.
struct TDICOMContext {
  TIOParamsVals* Params = nullptr;
  TIEBitmap* Bitmap = nullptr;  // the work bitmap
  TIEProgressRec* Progress = nullptr;  // its abort flag is the read's
  TIEBoundedReader* Input = nullptr;
  bool LittleEndian = true;
  std::string TransferSyntax;
  int32_t SamplesPerPixel = 1;
  std::string Photometric;
  int32_t PlanarConfiguration = 0;
  int32_t Frames = 1;
  int32_t PixelRepresentation = 0;  // 1: signed
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t BitsAllocated = 0;
  int32_t BitsStored = 0;
  int32_t BytesPerSample = 0;  // the larger of the two, in bytes
  double WindowCentre = -1;
  double WindowWidth = -1;
  double RescaleIntercept = 0;
  double RescaleSlope = 1.0;
  // The palette tables and their descriptors (entries, first mapped value, bits).
  std::vector<uint8_t> Palette[3];
  int32_t PaletteDescriptor[3][3] = {};
  int64_t PixelDataLength = -1;  // -1: undefined (encapsulated)
};

// True when the 4 bytes after a 128-byte preamble read "DICM"; the position is restored.
bool IsDICOMStream(TStream* stream);
// Reads the elements into params.DICOM_Tags and the description into the parameters and,
// unless paramsOnly, the pixel data into the bitmap. With `relativePositions` positions count
// from the stream's position at entry. Failures set the abort flag; no progress is reported.
void ReadDICOMStream(TStream* stream, TIOParamsVals& params, TIEBitmap* bitmap, bool paramsOnly,
                     TIEProgressRec& progress, bool relativePositions = false);

// Two capital letters A..Z: an explicit value representation.
bool IsDICOMUpperLetter(uint8_t c);
// The text before the first backslash as a number, "," or "." as decimal separator;
// `otherwise` when it is none.
double DICOMStrToFloat(const std::string& text, double otherwise);

// Reads the pixel data element's value at the reader's position into context.Bitmap.
void ReadDICOMPixelData(TDICOMContext& context);
// PackBits into `out` (`count` bytes); stops at the input's end. The bytes decoded.
int64_t DecodeDICOMRLESegment(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t count);
// Rescale, window and stretch of ie8g (M = 255) or ie16g (M = 65535) rows.
void ApplyDICOMWindow8(TDICOMContext& context, TIEBitmap* bitmap);
void ApplyDICOMWindow16(TDICOMContext& context, TIEBitmap* bitmap);
// Every sample inverted when the photometric interpretation is MONOCHROME1.
void InvertMonochrome1Rows8(TDICOMContext& context, TIEBitmap* bitmap);
void InvertMonochrome1Rows16(TDICOMContext& context, TIEBitmap* bitmap);

// A lossless JPEG (T.81 process 14) picture: its frame and samples, row by row, components
// interleaved, the point transform undone.
struct TDICOMLosslessImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 0;
  int32_t Precision = 0;
  std::vector<uint16_t> Samples;
};
// Decodes the markers up to SOS and the entropy-coded data. False when the data are short or
// malformed; `maxSamples` bounds what the frame header may claim.
bool DecodeLosslessJPEG(const uint8_t* data, int64_t size, int64_t maxSamples, TDICOMLosslessImage& image);
