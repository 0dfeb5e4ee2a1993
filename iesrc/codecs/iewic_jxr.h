#pragma once
// jxrlib behind a small interface of our own, so that its headers (which define min, max, TRUE
// and the like) stay in one file. Every call reports jxrlib's return code as success or failure.
//
// jxrlib is not hardened against damaged files: it asserts, and it reads out of bounds in its
// entropy decoder. A picture is therefore decoded in a child process (TJxrChildDecoder), where
// such a fault ends the child only; TJxrDecoder is jxrlib in the calling process, which the
// child runs and which the encoder's tests and the benchmarks use.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Streams.h"

class TChildRun;

// The pixel layouts the HD Photo reader and writer know.
enum class TJxrFormat : uint8_t {
  BlackWhite, Gray8, Gray16, BGR24, RGB24, BGR32, BGRA32, RGBA32, PBGRA32, RGB48, RGBA64, CMYK32, Other
};
// Bytes per pixel (0 for BlackWhite, whose rows are packed bits, and for Other).
int32_t JxrBytesPerPixel(TJxrFormat format);
// Bytes of one row of `width` pixels in the layout; 0 when the format is Other or the row would
// not fit 32 bits.
uint32_t JxrRowBytes(TJxrFormat format, int32_t width);

// Our own bounded walk of the container before jxrlib sees it: every directory entry's type,
// count and data inside the bytes, and none of the entries jxrlib stops the program on. False
// for a file to refuse, with why in `why` ("not an HD Photo file", "the file is damaged: ...").
bool JxrCheckContainer(const uint8_t* data, size_t size, std::string& why);

// A picture being decoded: its header, then its rows in the stored layout, in order.
class TJxrSource {
 public:
  virtual ~TJxrSource() = default;
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  float DpiX() const { return dpiX_; }
  float DpiY() const { return dpiY_; }
  TJxrFormat Format() const { return format_; }
  uint32_t FrameCount() const { return frames_; }
  // Rows y .. y + count - 1 into `buffer`, `stride` bytes apart; calls go down the picture in
  // order. The buffer holds 16 rows and 16 bytes more: jxrlib writes whole macroblock rows.
  virtual bool CopyRows(int32_t y, int32_t count, uint8_t* buffer, uint32_t stride) = 0;
  // After the last row: false, with the reason in `error`, when the decoding did not end well.
  virtual bool Finish(std::string& error) {
    (void)error;
    return true;
  }
  // Why the last call failed.
  const std::string& Error() const { return error_; }

 protected:
  int32_t width_ = 0;
  int32_t height_ = 0;
  float dpiX_ = 0;
  float dpiY_ = 0;
  TJxrFormat format_ = TJxrFormat::Other;
  uint32_t frames_ = 0;
  std::string error_;
};

// jxrlib in this process over the bytes of a picture.
class TJxrDecoder : public TJxrSource {
 public:
  TJxrDecoder();
  ~TJxrDecoder() override;
  TJxrDecoder(const TJxrDecoder&) = delete;
  TJxrDecoder& operator=(const TJxrDecoder&) = delete;

  // The bytes stay the caller's and must outlive the decoder.
  bool Open(const uint8_t* data, size_t size, std::string& error);
  // The picture from the stream's position to its end, copied first.
  bool Open(TStream* stream, std::string& error);
  bool CopyRows(int32_t y, int32_t count, uint8_t* buffer, uint32_t stride) override;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  std::vector<uint8_t> copy_;
};

// jxrlib in a child process: an assertion or a fault of jxrlib on a damaged file ends the child,
// and this side reports how. The child's rows reach this side as a stream.
class TJxrChildDecoder : public TJxrSource {
 public:
  TJxrChildDecoder();
  ~TJxrChildDecoder() override;
  TJxrChildDecoder(const TJxrChildDecoder&) = delete;
  TJxrChildDecoder& operator=(const TJxrChildDecoder&) = delete;

  // Hands the bytes to a child and waits for the header. `pixels` false asks for the header
  // alone; a picture above `maxPixels` (0: no limit) is not decoded by the child either (the
  // caller refuses it).
  bool Open(const uint8_t* data, size_t size, bool pixels, int64_t maxPixels, std::string& error);
  bool CopyRows(int32_t y, int32_t count, uint8_t* buffer, uint32_t stride) override;
  bool Finish(std::string& error) override;
  // Ends the child at once (nothing more is wanted).
  void Stop();

 private:
  std::unique_ptr<TChildRun> run_;
  int32_t nextRow_ = 0;
};

// The encoder's settings besides the pixel format.
struct TJxrEncodeSettings {
  int32_t QuantizerIndex = 1;  // 1 lossless, up to 255
  int32_t HorizontalTileSlices = 0;
  int32_t VerticalTileSlices = 0;
  bool FrequencyOrder = true;
};

// One encoder writing at the position given to Open; Finish completes the file.
class TJxrEncoder {
 public:
  TJxrEncoder();
  ~TJxrEncoder();
  TJxrEncoder(const TJxrEncoder&) = delete;
  TJxrEncoder& operator=(const TJxrEncoder&) = delete;

  bool Open(TStream* stream);
  bool Begin(TJxrFormat format, int32_t width, int32_t height, float dpiX, float dpiY,
             const TJxrEncodeSettings& settings);
  // Rows in order; the last band says so.
  bool WriteRows(int32_t count, uint8_t* rows, uint32_t stride, bool last);
  // Ends the encoding (when begun) and releases jxrlib's encoder.
  bool Finish();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// True when jxrlib can create its decoder and encoder.
bool JxrAvailable();
