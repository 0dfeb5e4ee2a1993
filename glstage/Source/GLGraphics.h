#pragma once
// The engine's RGBA picture: every texture image becomes one before it reaches OpenGL.
//
// Pixels are 4 bytes, red, green, blue, alpha, in rows of width x 4 bytes without padding. Data
// row 0 is the first row handed to OpenGL (t = 0), the bottom of the picture, so filling from a
// top-down windowing bitmap stores its last row first.
#include <cstdint>
#include <memory>

#include "glstage/Source/Platform/OpenGL1x.h"
#include "platform/graphics/Colors.h"
#include "platform/rtl/Objects.h"

class TBitmap;

struct TGLPixelBlockFree {
  void operator()(uint8_t* p) const;
};
using TGLPixelBlock = std::unique_ptr<uint8_t, TGLPixelBlockFree>;

enum TGLMinFilter {
  miNearest, miLinear, miNearestMipmapNearest, miLinearMipmapNearest, miNearestMipmapLinear,
  miLinearMipmapLinear
};
enum TGLMagFilter { maNearest, maLinear };

class TGLBitmap32 : public TPersistent {
 public:
  TGLBitmap32() = default;
  ~TGLBitmap32() override;
  TGLBitmap32(const TGLBitmap32&) = delete;
  TGLBitmap32& operator=(const TGLBitmap32&) = delete;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  /// Width x height x 4, also while blank.
  int32_t DataSize() const { return dataSize_; }
  /// The pixels; nullptr when there are none (always while blank).
  uint8_t* Data() { return data_.get(); }
  const uint8_t* Data() const { return data_.get(); }

  /// Rounds up to a multiple of 4 first. Contents are kept byte for byte as far as they fit. A
  /// negative result asserts; a data size past 2^31 - 1 bytes or a failed allocation raises
  /// EOutOfMemory and leaves the bitmap as it was.
  void SetWidth(int32_t width);
  /// As SetWidth, without rounding.
  void SetHeight(int32_t height);
  /// Row y (0 .. Height - 1, not checked).
  uint8_t* ScanLine(int32_t y) { return data_.get() + int64_t{y} * width_ * 4; }
  const uint8_t* ScanLine(int32_t y) const { return data_.get() + int64_t{y} * width_ * 4; }
  bool IsEmpty() const { return width_ == 0 || height_ == 0; }

  /// A blank bitmap has sizes but no pixels: texture storage without contents. The setter sets
  /// the flag only.
  bool Blank() const { return blank_; }
  void SetBlank(bool blank) { blank_ = blank; }
  /// When set, windowing bitmaps are stored top row first.
  bool VerticalReverseOnAssignFromBitmap() const { return verticalReverse_; }
  void SetVerticalReverseOnAssignFromBitmap(bool value) { verticalReverse_ = value; }

  /// nullptr empties; a TGLBitmap32 is copied (not its reverse flag); a 24- or 32-bit TBitmap
  /// whose width is a multiple of 4 is converted row by row; any other graphic goes through a
  /// 24-bit bitmap (stretched to the width rounded up to 4). Anything else raises EConvertError
  /// and changes nothing.
  void Assign(const TPersistent* source) override;
  void AssignFrom24BitsBitmap(const TBitmap* bitmap);
  void AssignFrom32BitsBitmap(const TBitmap* bitmap);
  /// A new top-down 32-bit bitmap of the same picture (alpha in the fourth byte); nullptr when blank.
  std::unique_ptr<TBitmap> Create32BitsBitmap() const;

  /// Alpha := (R + G + B) div 3.
  void SetAlphaFromIntensity();
  /// Alpha := SqrtByteTable[(R + G + B) div 3].
  void SqrtIntensityToAlpha();
  /// Alpha 0 where R, G, B equal the colour's (system colours resolved first), else 255.
  void SetAlphaTransparentForColor(TColor color);
  void SetAlphaToValue(uint8_t value);
  void InvertAlpha();
  void Brighten(float factor);
  void GammaCorrect(float gamma);

  /// The green byte read as a height becomes a normal map (new pixels, alpha 255). Wrapping
  /// neighbours are found by AND with size - 1; without wrapping the edge pixel repeats.
  void GrayScaleToNormalMap(float scale, bool wrapX, bool wrapY);

  /// Uploads to the texture bound to `target` in the current context and returns the texture's
  /// size: the bitmap's, or powers of two without non-power-of-two textures, both clamped to
  /// GL_MAX_TEXTURE_SIZE. Nothing for a data size of 0. A blank bitmap reserves storage only.
  void RegisterAsOpenGLTexture(GLenum target, TGLMinFilter minFilter, GLint internalFormat,
                               int32_t& textureWidth, int32_t& textureHeight);

 private:
  // Takes a new size: checks it, allocates (unless blank) and copies what fits, then commits.
  void Resize(int32_t width, int32_t height, bool keepContents);
  void AssignFromBitmap(const TBitmap* bitmap, int bits);

  TGLPixelBlock data_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t dataSize_ = 0;
  bool verticalReverse_ = false;
  bool blank_ = false;
};

/// B, G, R -> R, G, B, 255; reads exactly 3 x count bytes. Nothing for count < 1.
void BGR24ToRGBA32(const void* source, void* destination, int32_t count);
/// B, G, R, A -> R, G, B, A.
void BGRA32ToRGBA32(const void* source, void* destination, int32_t count);
/// R, G, B of `count` RGBA pixels through T[i] = min(round(i x factor), 255); factor < 0 asserts.
void BrightenRGBArray(void* pixels, int32_t count, float factor);
/// R, G, B through T[i] = round((i / 255)^e x 255), e = 1 / gamma (10 below 0.1); gamma <= 0 asserts.
void GammaCorrectRGBArray(void* pixels, int32_t count, float gamma);
/// The float RGBA formats of ATI and NVIDIA (the first two share their values with ARB's).
bool IsFloatInternalFormat(GLint internalFormat);
