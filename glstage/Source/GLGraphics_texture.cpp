// TGLBitmap32: brightness and gamma curves, normal maps and the upload to OpenGL.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "glstage/Source/Base/GLUtils.h"
#include "glstage/Source/GLGraphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

namespace {

// Maps only bytes 0 to 2 of each 4-byte pixel through the table, so alpha is left as it was; the
// buffer must hold 4 x count bytes.
void ApplyCurve(void* pixels, int32_t count, const uint8_t (&table)[256]) {
  auto* p = static_cast<uint8_t*>(pixels);
  for (int32_t i = 0; i < count; ++i, p += 4) {
    p[0] = table[p[0]];
    p[1] = table[p[1]];
    p[2] = table[p[2]];
  }
}

}  // namespace

void BrightenRGBArray(void* pixels, int32_t count, float factor) {
  // Returns before the assert, so a bad factor with no pixels passes unnoticed.
  if (count < 1) return;
  Assert(factor >= 0);
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) {
    // Bounded before rounding, so a huge factor cannot leave the integer range.
    const long double v = std::min<long double>(static_cast<long double>(i) * factor, 255);
    table[i] = static_cast<uint8_t>(Round(v));
  }
  ApplyCurve(pixels, count, table);
}

void GammaCorrectRGBArray(void* pixels, int32_t count, float gamma) {
  if (count < 1) return;
  Assert(gamma > 0);
  // Gamma 2 gives exponent 0.5, so i = 64 maps to round(sqrt(64 / 255) x 255) = round(127.75) =
  // 128. Any gamma under 0.1 uses exponent 10, where 1 / gamma would be larger.
  const long double exponent = gamma < 0.1L ? 10.0L : 1.0L / gamma;
  uint8_t table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<uint8_t>(Round(std::pow(static_cast<long double>(i) / 255, exponent) * 255));
  ApplyCurve(pixels, count, table);
}

bool IsFloatInternalFormat(GLint internalFormat) {
  switch (internalFormat) {
    case GL_RGBA_FLOAT32_ATI:
    case GL_RGBA_FLOAT16_ATI:
    case GL_FLOAT_RGBA16_NV:
    case GL_FLOAT_RGBA32_NV:
      return true;
    default:
      return false;
  }
}

// Writes into a second block so that every neighbour read still sees the original heights. The
// block replaces data_ only at the end, so a failed allocation leaves the bitmap unchanged.
void TGLBitmap32::GrayScaleToNormalMap(float scale, bool wrapX, bool wrapY) {
  // A blank or empty bitmap has no pixels, so there is nothing to convert.
  if (!data_) return;
  TGLPixelBlock block(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(dataSize_))));
  if (!block) throw EOutOfMemory("Out of memory for " + std::to_string(dataSize_) + " bytes of RGBA pixels");
  const auto heightAt = [this](int32_t x, int32_t y) -> int { return ScanLine(y)[int64_t{x} * 4 + 1]; };
  // Clamps a component to -128 .. 127 and shifts it into a byte: 0 becomes 128 and -128 becomes 0.
  const auto toByte = [](float v) { return static_cast<uint8_t>(Round(EnsureRange(v, -128.0f, 127.0f) + 128.0f)); };
  for (int32_t y = 0; y < height_; ++y) {
    int32_t up = y - 1, down = y + 1;
    if (wrapY) {
      // With a height of 256, row 0 gives up = -1 & 255 = 255, and row 255 gives down = 256 & 255
      // = 0.
      up &= height_ - 1;
      down &= height_ - 1;
    } else {
      up = std::max(up, 0);
      down = std::min(down, height_ - 1);
    }
    uint8_t* out = block.get() + int64_t{y} * width_ * 4;
    for (int32_t x = 0; x < width_; ++x, out += 4) {
      int32_t left = x - 1, right = x + 1;
      if (wrapX) {
        left &= width_ - 1;
        right &= width_ - 1;
      } else {
        left = std::max(left, 0);
        right = std::min(right, width_ - 1);
      }
      // The slope is left minus right (and up minus down), scaled; the normal (dx, dy, 1) is then
      // scaled to length 127.
      const float dx = scale * static_cast<float>(heightAt(left, y) - heightAt(right, y));
      const float dy = scale * static_cast<float>(heightAt(x, up) - heightAt(x, down));
      // A flat area (dx = dy = 0) gives k = 127, so the pixel is 128, 128, 255.
      const float k = static_cast<float>(127.0 / std::sqrt(double{dx} * dx + double{dy} * dy + 1));
      out[0] = toByte(dx * k);
      out[1] = toByte(dy * k);
      out[2] = toByte(k);
      out[3] = 255;
    }
  }
  // The old pixels are released as the unique_ptr takes the new block.
  data_ = std::move(block);
}

void TGLBitmap32::RegisterAsOpenGLTexture(GLenum target, TGLMinFilter minFilter, GLint internalFormat,
                                          int32_t& textureWidth, int32_t& textureHeight) {
  // Returns before writing textureWidth and textureHeight, so the caller's values stay as they
  // were.
  if (dataSize_ == 0) return;
  int32_t w = width_, h = height_;
  if (!GL_ARB_texture_non_power_of_two) {
    w = NextPowerOfTwo(w);
    h = NextPowerOfTwo(h);
  }
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // A 4096-wide bitmap with GL_MAX_TEXTURE_SIZE 2048 gets a 2048-wide texture.
  w = std::min(w, maxSize);
  h = std::min(h, maxSize);
  textureWidth = w;
  textureHeight = h;

  const bool floatFormat = IsFloatInternalFormat(internalFormat);
  // Without pixels (a blank bitmap) only storage is reserved: there is nothing to scale.
  const uint8_t* pixels = blank_ ? nullptr : data_.get();
  std::unique_ptr<uint8_t[]> scaled;  // freed on every way out
  // Resamples only when there are pixels, the format takes byte data, and the texture size differs
  // from the bitmap's. Float formats are never given pixels, so they are not scaled.
  if (pixels != nullptr && !floatFormat && (w != width_ || h != height_)) {
    const int64_t bytes = int64_t{w} * h * 4;
    scaled.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!scaled)
      throw EOutOfMemory("Out of memory for a " + std::to_string(w) + " x " + std::to_string(h) + " texture");
    // Resamples the whole width_ x height_ image into the w x h buffer, 4 bytes per texel.
    gluScaleImage(GL_RGBA, width_, height_, GL_UNSIGNED_BYTE, pixels, w, h, GL_UNSIGNED_BYTE, scaled.get());
    pixels = scaled.get();
  }

  if (floatFormat) {
    Assert(target == GL_TEXTURE_2D, "ATI Float-type texture must use GL_TEXTURE_2D");
    // Reserves float storage only; the pixels are not uploaded.
    glTexImage2D(target, 0, internalFormat, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
  } else if (minFilter == miNearest || minFilter == miLinear) {
    // These filters read only level 0, so no mipmaps are built.
    glTexImage2D(target, 0, internalFormat, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  } else if (GL_SGIS_generate_mipmap && target == GL_TEXTURE_2D) {
    // The flag is set before level 0 is uploaded, so the driver derives the other levels from that
    // upload.
    glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    glTexImage2D(target, 0, internalFormat, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  } else if (pixels != nullptr) {
    gluBuild2DMipmaps(target, internalFormat, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  } else {
    // GLU would read the missing pixels: storage for every level, down to 1 x 1.
    for (GLint level = 0;; ++level) {
      glTexImage2D(target, level, internalFormat, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      if (w == 1 && h == 1) break;
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
    }
  }
}
