#pragma once
// HD Photo through jxrlib, which stands in for the platform's imaging component: a reader and a
// writer object, the codec entry points and the unit's start-up.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/iewic_jxr.h"
#include "iesrc/codecs/roradirio_params.h"

struct TIEProgressRec;

// True once InitWIC found the imaging component (jxrlib) at hand; the registry lists HD Photo
// only then.
extern bool WICAvailable;

// Variant types of the encoder options.
constexpr uint16_t IE_VT_R4 = 4;
constexpr uint16_t IE_VT_BOOL = 11;
constexpr uint16_t IE_VT_UI1 = 17;
constexpr uint16_t IE_VT_UI2 = 18;

// The encoder's options as they were written, in order, each value already narrowed to its
// variant type.
struct TIEWICOption {
  std::string Name;
  double Value = 0;
  uint16_t VarType = 0;
};
using TIEWICPropertyBag = std::vector<TIEWICOption>;

class TIEWICReader {
 public:
  TIEWICReader();
  virtual ~TIEWICReader();
  TIEWICReader(const TIEWICReader&) = delete;
  TIEWICReader& operator=(const TIEWICReader&) = delete;

  void CloseDecoder();
  bool IsAvailable() const;
  // Creates the decoder over the picture from the stream's position to its end (a stream in
  // memory is read in place and must not change while the reader lives; the stream is left at
  // its end); only format id 29 (HD Photo) opens.
  bool Open(TStream* stream, int32_t formatId);
  // Reads frame `index` into the bitmap and fills params (null allowed); failures set the byte
  // behind abortFlag (null allowed) and leave the bitmap as it was.
  void ReadFrame(int32_t index, TIEBitmap* bitmap, bool* abortFlag, TIOParamsVals* params);
  // Converts the decoder's frame into the bitmap by the format table, its alpha (when it has one)
  // into the alpha channel; false when decoding fails.
  bool CopySourceToBitmap(TJxrSource* source, TIEBitmap* bitmap, bool native);
  int32_t GetFrameWidth() const;
  int32_t GetFrameHeight() const;
  // Why Open or ReadFrame failed ("not an HD Photo file", "the file is damaged: ...").
  const std::string& LastError() const { return error_; }

  double DpiX;
  double DpiY;
  // jxrlib runs in a child process, so that a damaged file cannot end this one; false runs it
  // here (for measuring what the child costs).
  bool DecodeInChild = true;

 private:
  bool available_ = false;
  // The picture for jxrlib: the stream's memory, or bytes_ read from it.
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<TJxrSource> decoder_;
  std::string error_;
  bool frame_ = false;  // ReadFrame selected a frame of decoder_
  TStream* stream_ = nullptr;
  int64_t startPosition_ = 0;
};

class TIEWICWriter {
 public:
  TIEWICWriter();
  virtual ~TIEWICWriter();
  TIEWICWriter(const TIEWICWriter&) = delete;
  TIEWICWriter& operator=(const TIEWICWriter&) = delete;

  bool IsAvailable() const { return available_; }
  // Creates the encoder over the stream at its position; only format id 29 (HD Photo) opens.
  bool Open(TStream* stream, int32_t formatId);
  // Completes the file (when a frame was written) and releases the encoder; false when jxrlib
  // reported a failure.
  bool CloseEncoder();
  // Writes the bitmap as the one frame (params null allowed). ie8p, ie32f, ieCIELab and ie32RGB
  // raise EAssertionFailed before anything is written.
  void WriteFrame(TIEBitmap* bitmap, TIOParamsVals* params);
  void WriteEncoderOption(TIEWICPropertyBag& bag, const std::string& name, double value, uint16_t varType);
  // The options of the last WriteFrame, in the order written.
  const TIEWICPropertyBag& PropertyBag() const { return bag_; }
  // A jxrlib call failed during WriteFrame or CloseEncoder.
  bool Failed() const { return failed_; }

  double DpiX;
  double DpiY;
  double ImageQuality = -1.0;
  double CompressionQuality = -1.0;
  bool Lossless = false;
  bool UseCodecOptions = false;
  int32_t Quality = 1;
  int32_t Overlap = 1;
  int32_t Subsampling = 3;
  int32_t HorizontalTileSlices = 0;
  int32_t VerticalTileSlices = 0;
  bool FrequencyOrder = true;
  uint8_t TiffCompressionMethod = 1;

 private:
  TJxrEncodeSettings Settings() const;

  bool available_ = false;
  std::unique_ptr<TJxrEncoder> encoder_;
  TIEWICPropertyBag bag_;
  bool failed_ = false;
  TStream* stream_ = nullptr;
  int64_t startPosition_ = 0;
};

// Reads frame ImageIndex of the HD Photo at the position. Preview has no effect. Exactly two
// progress events, 0 and 100.
void ReadHDPStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress);
// The parameters of the HD Photo at the position from its header alone: sizes, the pixel
// format a read would give, resolution and EXIF.
void ReadHDPParams(TStream* stream, TIOParamsVals& params, TIEProgressRec& progress);
// Writes the bitmap in its own pixel format at the position (progress 0 and 100); without the
// component only the abort flag is set.
void WriteHDPStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// The quantizer index of an image quality of 0 .. 1 (1 and above lossless).
int32_t HDPQuantizerOf(double quality);

void InitWIC();
void DoneWIC();
