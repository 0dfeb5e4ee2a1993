#pragma once
// The DICOM reader: the element walk keeps every element in the parameters' DICOM tag list and
// takes the picture's description from group 0028; the pixel data are read uncompressed (bit
// packed or whole bytes, either byte order, deflated data sets too), as JPEG baseline (through
// the JPEG adapter), sequential DCT JPEG of 12 bits, lossless JPEG or RLE. Grey pictures are
// brought to the full range by rescale, window and stretch; colour comes from RGB, YBR or a
// palette. Walk and dictionary in iedicom.cpp, deflated data sets in iedicom_deflate.cpp, frames
// and decoders by transfer syntax in iedicom_pixels.cpp, uncompressed data in
// iedicom_native.cpp, samples into the bitmap in iedicom_samples.cpp, palettes and YBR in
// iedicom_colour.cpp, the grey steps in iedicom_window.cpp, the Huffman-coded JPEG processes in
// iedicom_jpeg.cpp, iedicom_lossless.cpp and iedicom_dct.cpp.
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
  int32_t HighBit = -1;  // -1: not given
  int32_t BytesPerSample = 0;  // the larger of the two, in bytes
  double WindowCentre = -1;
  double WindowWidth = -1;
  double RescaleIntercept = 0;
  double RescaleSlope = 1.0;
  // The palette tables and their descriptors (entries, first mapped value, bits), as stored;
  // the segmented form of the tables when the file gives that instead.
  std::vector<uint8_t> Palette[3];
  std::vector<uint8_t> SegmentedPalette[3];
  int32_t PaletteDescriptor[3][3] = {};
  int64_t PixelDataLength = -1;  // -1: undefined (encapsulated)
  std::string PixelDataVR;  // as the file states it; empty with implicit representations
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
// Uncompressed pixel data of any bits allocated up to 16, either byte order, into
// context.Bitmap (iedicom_native.cpp).
void ReadDICOMNative(TDICOMContext& context);
// Inflates the raw deflate stream from the reader's position to the data's end into `out`,
// within what the compressed bytes can hold and what pictures under the pixel limit need
// (iedicom_deflate.cpp). False, with the abort flag set, when it is damaged or grows past that.
bool InflateDICOMDataSet(TIEBoundedReader& in, std::vector<uint8_t>& out, TIEProgressRec& progress);
// The photometric interpretation upper-cased, and the picture's size and samples for messages.
std::string DICOMPhotometric(const TDICOMContext& context);
std::string DICOMDescription(const TDICOMContext& context);
// Samples of one frame (columns x rows x samples per pixel), and the bytes of one uncompressed
// frame (two lumas and a chroma pair per two pixels of YBR_FULL_422, the bits allocated packed);
// -1 when the numbers do not fit.
int64_t DICOMFrameSamples(const TDICOMContext& context);
int64_t DICOMNativeFrameBytes(const TDICOMContext& context);
// Sets the abort flag with "dicom <why>".
void DICOMFail(TDICOMContext& context, const std::string& why);

// One frame's samples as a decoder gives them, each a whole pixel cell (high bit and unused bits
// not yet taken apart), interleaved by pixel or, with Planar, plane after plane. Native pixel
// data of YBR_FULL_422 hold two lumas and one chroma pair per two pixels.
template <class T>
struct TDICOMSamples {
  const T* Data = nullptr;
  bool Planar = false;
  bool Subsampled = false;  // the YBR_FULL_422 layout
  // Grey cells of two bytes in two planes (RLE): Data the high bytes, Low the low ones.
  const uint8_t* Low = nullptr;
};
// Checks what the frame describes can be put into a bitmap: samples per pixel, bits and
// photometric interpretation; the failure names the combination.
bool DICOMSamplesReadable(TDICOMContext& context);
// Puts a frame into context.Bitmap: grey as ie1g, ie8g or ie16g with the grey steps (the window
// unless `window` is false), palette colour and RGB or YBR as ie24RGB (up to 8 bits) or
// ieRGB48. Grey cells go to the bitmap whole; the window and the palette take them apart.
void PutDICOMSamples(TDICOMContext& context, const TDICOMSamples<uint8_t>& samples, bool window);
void PutDICOMSamples(TDICOMContext& context, const TDICOMSamples<uint16_t>& samples, bool window);
// The end of a grey picture in context.Bitmap: palette colour, or the window (for ie8g only when
// `window` is set) and the MONOCHROME1 inversion.
void FinishDICOMGrey(TDICOMContext& context, bool window);
// The stored value of a cell of a `bits`-bit bitmap: the bits stored below the high bit,
// sign-extended when signed; a context without bits stored takes the cell whole.
int32_t DICOMStoredValue(const TDICOMContext& context, uint32_t cell, int32_t bits);

// Palette colour (plain or segmented tables) of the ie8g or ie16g cells in context.Bitmap,
// which becomes ie24RGB.
void ApplyDICOMPalette(TDICOMContext& context);
// YBR_FULL (and YBR_ICT) samples to RGB in place, interleaved, as dcmtk converts them: 8-bit
// samples through tables of the products, each cut toward zero, unless `full`; the subsampled
// kind (`full`) and samples of `bits` as one sum cut once.
void ConvertDICOMYBR(uint8_t* samples, int64_t pixels, bool full);
void ConvertDICOMYBR(uint16_t* samples, int64_t pixels, int32_t bits);
// PackBits into `out` (`count` bytes); stops at the input's end. The bytes decoded.
int64_t DecodeDICOMRLESegment(const uint8_t* in, int64_t inSize, uint8_t* out, int64_t count);
// Rescale, window and stretch of ie8g (M = 255) or ie16g (M = 65535) rows of cells.
void ApplyDICOMWindow8(TDICOMContext& context, TIEBitmap* bitmap);
void ApplyDICOMWindow16(TDICOMContext& context, TIEBitmap* bitmap);
// Every sample inverted when the photometric interpretation is MONOCHROME1.
void InvertMonochrome1Rows8(TDICOMContext& context, TIEBitmap* bitmap);
void InvertMonochrome1Rows16(TDICOMContext& context, TIEBitmap* bitmap);

// A JPEG picture decoded by the reader's own decoders: its frame and samples, row by row,
// components interleaved (the lossless point transform undone).
struct TDICOMLosslessImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 0;
  int32_t Precision = 0;
  std::vector<uint16_t> Samples;
};
// Lossless JPEG (T.81 process 14): decodes the markers up to SOS and the entropy-coded data.
// False when the data are short or malformed; `maxSamples` bounds what the frame header may claim.
bool DecodeLosslessJPEG(const uint8_t* data, int64_t size, int64_t maxSamples, TDICOMLosslessImage& image);
// Sequential DCT JPEG with Huffman coding (baseline and extended, 8 or 12 bits), one scan
// holding every component, all sampled alike (one component may have any factors). False with
// `why` when the data are malformed or of a kind this decoder does not take.
bool DecodeSequentialJPEG(const uint8_t* data, int64_t size, int64_t maxSamples, TDICOMLosslessImage& image,
                          std::string& why);
// The precision of the first frame header of a JPEG stream; 0 when there is none.
int32_t DICOMJPEGPrecision(const uint8_t* data, int64_t size);

// The Huffman decoding both JPEG decoders share.
struct TDICOMHuffman {
  bool Defined = false;
  int32_t Count = 0;  // values in the table
  uint8_t Values[256] = {};
  // Codes of up to 8 bits: length and value by the next 8 bits; 0 length means a longer code.
  uint8_t LookLength[256] = {};
  uint8_t LookValue[256] = {};
  int32_t MinCode[17] = {}, MaxCode[18] = {}, ValuePointer[17] = {};
};
// The table of DHT counts (16) and `total` values; false when the counts overfill a length.
bool BuildDICOMHuffman(const uint8_t counts[16], const uint8_t* values, int total, TDICOMHuffman& t);

// The markers of a JPEG stream up to its first SOS.
struct TDICOMJPEGHeader {
  int32_t FrameMarker = 0;  // the SOFn byte, 0 when none came
  int32_t Precision = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 0;
  int32_t ComponentId[4] = {}, H[4] = {}, V[4] = {}, QuantTable[4] = {};
  TDICOMHuffman Huffman[2][4];  // by class (DC or lossless, AC) and number
  uint16_t Quant[4][64] = {};  // in zigzag order
  bool QuantDefined[4] = {};
  int32_t RestartInterval = 0;
  // The scan: its components in frame order, their DC and AC tables, spectral selection and
  // successive approximation (the lossless predictor and point transform).
  int32_t ScanComponents = 0;
  int32_t DCTable[4] = {}, ACTable[4] = {};
  int32_t Ss = 0, Se = 0, Ah = 0, Al = 0;
  int64_t DataStart = 0;  // the first byte of the entropy-coded data
};
// Walks the markers from SOI to the first SOS; false when they are malformed or cut short.
bool ReadDICOMJPEGHeader(const uint8_t* data, int64_t size, TDICOMJPEGHeader& header);

// The bits of entropy-coded data from `at`: stuffed zero bytes dropped; a marker ends the data
// of an interval and zeros follow.
class TDICOMBits {
 public:
  TDICOMBits(const uint8_t* data, int64_t size, int64_t at) : d_(data), size_(size), at_(at) {}
  void Fill() {
    while (count_ <= 24) {
      uint32_t byte = 0;
      if (!marker_ && at_ < size_) {
        byte = d_[at_];
        if (byte == 0xFF) {
          const uint8_t next = at_ + 1 < size_ ? d_[at_ + 1] : 0xD9;
          if (next == 0x00) {
            at_ += 2;
          } else {
            marker_ = true;
            byte = 0;
          }
        } else {
          ++at_;
        }
      } else {
        ++past_;
      }
      bits_ |= byte << (24 - count_);
      count_ += 8;
    }
  }
  uint32_t Peek8() {
    if (count_ < 8) Fill();
    return bits_ >> 24;
  }
  uint32_t Get(int n) {
    if (n == 0) return 0;
    if (count_ < n) Fill();
    const uint32_t v = bits_ >> (32 - n);
    bits_ <<= n;
    count_ -= n;
    return v;
  }
  // Past the marker at a restart: true when it is RSTn.
  bool Restart() {
    bits_ = 0;
    count_ = 0;
    marker_ = false;
    while (at_ + 1 < size_ && !(d_[at_] == 0xFF && d_[at_ + 1] != 0x00 && d_[at_ + 1] != 0xFF)) ++at_;
    if (at_ + 1 >= size_ || d_[at_ + 1] < 0xD0 || d_[at_ + 1] > 0xD7) return false;
    at_ += 2;
    return true;
  }
  // Far more zero bytes than the data held: the data are short.
  bool Exhausted() const { return past_ > 8; }

 private:
  const uint8_t* d_;
  int64_t size_, at_;
  uint32_t bits_ = 0;
  int count_ = 0;
  bool marker_ = false;
  int64_t past_ = 0;
};

// The next Huffman-coded value; -1 for a code the table does not hold.
inline int DecodeDICOMHuffman(TDICOMBits& bits, const TDICOMHuffman& t) {
  const uint32_t look = bits.Peek8();
  if (t.LookLength[look]) {
    bits.Get(t.LookLength[look]);
    return t.LookValue[look];
  }
  int32_t code = static_cast<int32_t>(bits.Get(8));
  for (int length = 9; length <= 16; ++length) {
    code = (code << 1) | static_cast<int32_t>(bits.Get(1));
    if (t.MaxCode[length] >= 0 && code <= t.MaxCode[length] && code >= t.MinCode[length]) {
      return t.Values[t.ValuePointer[length] + code - t.MinCode[length]];
    }
  }
  return -1;
}
// A difference of `category` bits that follows its code, sign-extended (T.81 F.2.2.1).
inline int32_t DICOMJPEGExtend(TDICOMBits& bits, int category) {
  if (category == 0) return 0;
  int32_t v = static_cast<int32_t>(bits.Get(category));
  if (v < (1 << (category - 1))) v -= (1 << category) - 1;
  return v;
}
