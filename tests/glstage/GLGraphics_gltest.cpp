// TGLBitmap32 uploads, checked by what OpenGL holds afterwards: texture sizes and texels read back
// with glGetTexImage, and a picture drawn with the texture.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "GLTestSupport.h"
#include "glstage/Source/GLGraphics.h"
#include "platform/graphics/Graphics.h"

namespace {

// Sets an extension flag for the lifetime of the object (the context's own value afterwards).
class FlagOverride {
 public:
  // Restores on destruction the value seen at construction, so nested overrides unwind in reverse
  // order: an override to true made under one to false goes back to false, then the outer one
  // restores the context's value.
  FlagOverride(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagOverride() { flag_ = saved_; }

 private:
  bool& flag_;
  bool saved_;
};

// Makes glGetIntegerv(GL_MAX_TEXTURE_SIZE) report `size` through the dispatch table.
class MaxTextureSizeOverride {
 public:
  // Report is a plain function pointer with no capture, so the reported size and the entry to
  // forward to are kept in statics.
  explicit MaxTextureSizeOverride(GLint size) : saved_(GLDispatch.GetIntegerv) {
    size_ = size;
    next_ = saved_;
    GLDispatch.GetIntegerv = Report;
  }
  ~MaxTextureSizeOverride() { GLDispatch.GetIntegerv = saved_; }

 private:
  static void APIENTRY Report(GLenum name, GLint* values) {
    // Only GL_MAX_TEXTURE_SIZE is answered here; every other query reaches the entry that was
    // installed before.
    if (name == GL_MAX_TEXTURE_SIZE)
      *values = size_;
    else
      next_(name, values);
  }
  static inline GLint size_ = 0;
  static inline decltype(TGLDispatchTable::GetIntegerv) next_ = nullptr;
  decltype(TGLDispatchTable::GetIntegerv) saved_;
};

class GLBitmap32Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // RGBA8 rows are a multiple of 4 bytes, so with alignment 4 there is no row padding and
    // Texels' buffer of width * height * 4 bytes matches glGetTexImage's output.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  void TearDown() override {
    glDeleteTextures(1, &texture_);
    // Any OpenGL error raised during the test and not read is reported here.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  static std::array<GLint, 2> LevelSize(GLint level) {
    std::array<GLint, 2> size{};
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &size[0]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &size[1]);
    return size;
  }
  // The buffer is sized from the level's own dimensions, four bytes per texel: a 4 x 2 level gives
  // 32 bytes.
  static std::vector<uint8_t> Texels(GLint level) {
    const std::array<GLint, 2> size = LevelSize(level);
    std::vector<uint8_t> texels(static_cast<size_t>(size[0]) * size[1] * 4);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
  }

  gltest::ActiveContext context_{64, 32};
  GLuint texture_ = 0;
};

// 4 x 2, 24-bit: the top row red, the bottom row blue.
std::unique_ptr<TBitmap> RedOverBlue() {
  auto bitmap = std::make_unique<TBitmap>(4, 2, pf24bit);
  for (int x = 0; x < 4; ++x) {
    bitmap->Canvas()->SetPixels(x, 0, clRed);
    bitmap->Canvas()->SetPixels(x, 1, clBlue);
  }
  return bitmap;
}

TEST_F(GLBitmap32Upload, TheTextureHoldsTheDataRowsAsStored) {
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    TGLBitmap32 b;
    b.SetVerticalReverseOnAssignFromBitmap(reverse);
    b.Assign(RedOverBlue().get());
    const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
    // Without reversal ScanLine(0) holds the windowing bitmap's bottom row (blue); with it, the
    // top row (red). The texture must match the data in either order.
    EXPECT_EQ(std::memcmp(b.ScanLine(0), reverse ? red : blue, 4), 0);
    int32_t w = 0, h = 0;
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miNearest, GL_RGBA8, w, h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(Texels(0), std::vector<uint8_t>(b.Data(), b.Data() + b.DataSize()));
  }
}

TEST_F(GLBitmap32Upload, APixelAlignedDrawWithNearestFilteringGivesThePictureBack) {
  TBitmap picture(64, 32, pf24bit);
  uint32_t seed = 12345;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64 * 3; ++x) {
      // A linear congruential step with a fixed seed gives the same picture on every run; the top
      // 8 bits are taken because the low bits repeat quickly.
      seed = seed * 1664525u + 1013904223u;
      picture.ScanLine(y)[x] = static_cast<uint8_t>(seed >> 24);
    }
  TGLBitmap32 b;
  b.Assign(&picture);
  int32_t w = 0, h = 0;
  b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miNearest, GL_RGBA8, w, h);
  // Nearest filtering and GL_REPLACE make each fragment take exactly one texel's color; with
  // identity matrices the quad from (-1,-1) to (1,1) fills the 64 x 32 viewport, one texel per
  // pixel.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glViewport(0, 0, 64, 32);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_QUADS);
  // Texture coordinate (0,0) sits at the bottom-left corner, so texture row 0 becomes the
  // framebuffer's bottom row.
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glTexCoord2f(1, 0);
  glVertex2f(1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glFinish();
  // The expected picture is Qt's reading of the windowing bitmap, top row first.
  const QImage expected = picture.ToQImage().convertToFormat(QImage::Format_RGBA8888);
  EXPECT_TRUE(gltest::PicturesMatch(gltest::ReadFramebuffer(0, 0, 64, 32), expected, 0, 0));
}

// Left half red, right half blue, 300 x 200.
struct Halves : TGLBitmap32 {
  // Neither 300 nor 200 is a power of two; the colors split at column 150.
  Halves() {
    SetWidth(300);
    SetHeight(200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) {
        uint8_t* p = ScanLine(y) + x * 4;
        p[0] = x < 150 ? 255 : 0;
        p[1] = 0;
        p[2] = x < 150 ? 0 : 255;
        p[3] = 255;
      }
  }
};

TEST_F(GLBitmap32Upload, WithoutNonPowerOfTwoTexturesTheSizeRoundsUpAndIsClamped) {
  FlagOverride npot(GL_ARB_texture_non_power_of_two, false);
  struct Case {
    GLint max;
    GLint expectW, expectH;
  };
  // Max 0 installs no override: 300 rounds up to 512 and 200 to 256. With max 256 the width 512 is
  // clamped to 256 and the height stays 256.
  for (const Case& c : {Case{0, 512, 256}, Case{256, 256, 256}}) {
    SCOPED_TRACE(c.max);
    std::unique_ptr<MaxTextureSizeOverride> max;
    if (c.max > 0) max = std::make_unique<MaxTextureSizeOverride>(c.max);
    Halves b;
    int32_t w = 0, h = 0;
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinear, GL_RGBA8, w, h);
    EXPECT_EQ(w, c.expectW);
    EXPECT_EQ(h, c.expectH);
    EXPECT_EQ(LevelSize(0), (std::array<GLint, 2>{c.expectW, c.expectH}));
    // Scaled, not cut: both halves are there, each filling its half of the texture. GLU's
    // enlarging filter wraps around at the picture's edges, so the first and last columns and the
    // two around the middle mix red and blue.
    const std::vector<uint8_t> texels = Texels(0);
    // Only the first and last rows are checked, and x starts at 1 and ends at width - 2 to skip
    // the wrapped edge columns. For width 512 the columns 254 to 257 around the middle are
    // skipped.
    for (int y : {0, c.expectH - 1})
      for (int x = 1; x < c.expectW - 1; ++x) {
        const uint8_t* t = &texels[(static_cast<size_t>(y) * c.expectW + x) * 4];
        if (x < c.expectW / 2 - 2) {
          ASSERT_EQ(t[0], 255) << x;
        } else if (x > c.expectW / 2 + 1) {
          ASSERT_EQ(t[2], 255) << x;
        }
      }
    EXPECT_EQ(b.Width(), 300);  // the bitmap itself is not scaled
  }
  // With the extension the size stays.
  FlagOverride npotOn(GL_ARB_texture_non_power_of_two, true);
  Halves b;
  int32_t w = 0, h = 0;
  b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinear, GL_RGBA8, w, h);
  EXPECT_EQ(LevelSize(0), (std::array<GLint, 2>{300, 200}));
  EXPECT_EQ(Texels(0), std::vector<uint8_t>(b.Data(), b.Data() + b.DataSize()));
}

TEST_F(GLBitmap32Upload, ABlankBitmapOfAnotherSizeReservesStorageOnly) {
  FlagOverride npot(GL_ARB_texture_non_power_of_two, false);
  struct Case {
    TGLMinFilter filter;
    bool sgis;
  };
  // Linear filtering with the driver's mipmaps, then mipmapping through the driver and through
  // GLU; each case must reserve a 512 x 256 base level.
  for (const Case& c : {Case{miLinear, true}, Case{miLinearMipmapLinear, true}, Case{miLinearMipmapLinear, false}}) {
    SCOPED_TRACE(std::to_string(c.filter) + (c.sgis ? " sgis" : " glu"));
    FlagOverride sgis(GL_SGIS_generate_mipmap, c.sgis);
    TGLBitmap32 b;
    b.SetBlank(true);
    b.SetWidth(300);
    b.SetHeight(200);
    int32_t w = 0, h = 0;
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, c.filter, GL_RGBA8, w, h);
    EXPECT_EQ(LevelSize(0), (std::array<GLint, 2>{512, 256}));
    if (c.filter != miLinear) {
      // 512 reaches 1 after nine halvings and 256 after eight, then stays 1, so level 9 is 1 x 1.
      EXPECT_EQ(LevelSize(9), (std::array<GLint, 2>{1, 1}));
    }
  }
}

TEST_F(GLBitmap32Upload, MipmapsComeFromTheDriverOrFromGLU) {
  // 4 x 4 of varied bytes; level 1 is 2 x 2, each texel the mean of a 2 x 2 block (GLU and the
  // driver may round the mean differently, hence +-1).
  TGLBitmap32 b;
  b.SetWidth(4);
  b.SetHeight(4);
  // Varied bytes, (i * 37 + 11) mod 256 over all 64 bytes, so a wrong block or channel in the mean
  // would show.
  for (int i = 0; i < b.DataSize(); ++i) b.Data()[i] = static_cast<uint8_t>((i * 37 + 11) % 256);
  for (bool sgis : {true, false}) {
    SCOPED_TRACE(sgis ? "GL_SGIS_generate_mipmap" : "gluBuild2DMipmaps");
    // Forcing the flag on without driver support would test nothing, so the driver must really
    // offer the extension.
    ASSERT_TRUE(!sgis || GL_SGIS_generate_mipmap) << "the driver offers no GL_SGIS_generate_mipmap";
    FlagOverride flag(GL_SGIS_generate_mipmap, sgis);
    // Cleared before each pass, so a GL_TRUE left by the driver pass cannot carry over into the
    // GLU pass.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_FALSE);
    int32_t w = 0, h = 0;
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinearMipmapLinear, GL_RGBA8, w, h);
    GLint generate = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &generate);
    EXPECT_EQ(generate, sgis ? GL_TRUE : GL_FALSE);
    ASSERT_EQ(LevelSize(1), (std::array<GLint, 2>{2, 2}));
    const std::vector<uint8_t> level1 = Texels(1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) sum += b.ScanLine(2 * y + dy)[(2 * x + dx) * 4 + c];
          EXPECT_NEAR(level1[(y * 2 + x) * 4 + c], sum / 4.0, 1.0) << x << "," << y << " channel " << c;
        }
  }
}

TEST_F(GLBitmap32Upload, FloatFormatsReserveStorageOnAnotherTargetTheyAssert) {
  Halves b;
  int32_t w = 0, h = 0;
  b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinear, GL_RGBA_FLOAT32_ATI, w, h);
  // Storage was reserved at the width reported back through w.
  EXPECT_EQ(LevelSize(0)[0], w);
  GLint format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  EXPECT_EQ(format, GL_RGBA_FLOAT32_ATI);
  try {
    // A float format on a cube-map face must throw EAssertionFailed with this exact message rather
    // than upload.
    b.RegisterAsOpenGLTexture(GL_TEXTURE_CUBE_MAP_POSITIVE_X, miLinear, GL_RGBA_FLOAT16_ATI, w, h);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "ATI Float-type texture must use GL_TEXTURE_2D");
  }
}

TEST_F(GLBitmap32Upload, AnEmptyBitmapUploadsNothing) {
  TGLBitmap32 b;
  b.SetWidth(8);  // height 0: data size 0
  int32_t w = -1, h = -1;
  // w and h staying -1 show that neither was written, and a 0 x 0 level 0 shows that the fresh
  // texture received no image.
  b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miNearest, GL_RGBA8, w, h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(LevelSize(0), (std::array<GLint, 2>{0, 0}));
}

}  // namespace
