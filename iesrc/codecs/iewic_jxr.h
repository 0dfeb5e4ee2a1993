#pragma once
// jxrlib behind a small interface of our own, so that its headers (which define min, max, TRUE
// and the like) stay in one file. Every call reports jxrlib's return code as success or failure.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/Streams.h"

// The pixel layouts the HD Photo reader and writer know.
enum class TJxrFormat : uint8_t {
  BlackWhite, Gray8, Gray16, BGR24, RGB24, BGR32, BGRA32, RGBA32, PBGRA32, RGB48, RGBA64, CMYK32, Other
};
// Bytes per pixel (0 for BlackWhite, whose rows are packed bits, and for Other).
int32_t JxrBytesPerPixel(TJxrFormat format);

// One decoder over a TStream whose picture starts at the position given to Open.
class TJxrDecoder {
 public:
  TJxrDecoder();
  ~TJxrDecoder();
  TJxrDecoder(const TJxrDecoder&) = delete;
  TJxrDecoder& operator=(const TJxrDecoder&) = delete;

  bool Open(TStream* stream, std::string& error);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  float DpiX() const { return dpiX_; }
  float DpiY() const { return dpiY_; }
  TJxrFormat Format() const { return format_; }
  uint32_t FrameCount() const { return frames_; }
  // Decodes rows y .. y + count - 1 in the stored layout; calls must go down the picture in order.
  bool CopyRows(int32_t y, int32_t count, uint8_t* buffer, uint32_t stride);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  float dpiX_ = 0;
  float dpiY_ = 0;
  TJxrFormat format_ = TJxrFormat::Other;
  uint32_t frames_ = 0;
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
