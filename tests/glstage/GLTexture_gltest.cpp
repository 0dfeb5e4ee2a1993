// Textures in a real context: the parameter tables and uploads read back from OpenGL, upload counts,
// and the multi-texture list's units, matrices and coordinate routing.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "GLTestSupport.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/XOpenGL.h"
#include "platform/graphics/Graphics.h"

namespace {

// Exercises texture objects in a live 32 x 32 context, reading settings and texels back from
// OpenGL and counting recorded calls. Two scope guards change the environment: FlagOverride sets a
// bool and puts the old value back on destruction, and TextureUnitsOverride swaps the dispatch
// table's GetIntegerv for a function that reports a chosen unit count. GLTextureTest wires a state
// cache into the render context, gives the texture a 2 x 2 picture and reads parameters and
// texels. GLTextureExTest puts items of a multi-texture list on chosen units and is skipped
// without GL_ARB_multitexture.
class FlagOverride {
 public:
  FlagOverride(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagOverride() { flag_ = saved_; }

 private:
  bool& flag_;
  bool saved_;
};

// Makes glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB) report `units`.
class TextureUnitsOverride {
 public:
  // The current entry is kept as next_, so every other query still reaches the earlier function,
  // and the destructor puts it back. Because the count and the next function are static, only one
  // override can be active at a time.
  explicit TextureUnitsOverride(GLint units) : saved_(GLDispatch.GetIntegerv) {
    units_ = units;
    next_ = saved_;
    GLDispatch.GetIntegerv = Report;
  }
  ~TextureUnitsOverride() { GLDispatch.GetIntegerv = saved_; }

 private:
  // APIENTRY gives the replacement the calling convention the dispatch table expects of its
  // entries.
  static void APIENTRY Report(GLenum name, GLint* values) {
    if (name == GL_MAX_TEXTURE_UNITS_ARB)
      *values = units_;
    else
      next_(name, values);
  }
  static inline GLint units_ = 0;
  static inline decltype(TGLDispatchTable::GetIntegerv) next_ = nullptr;
  decltype(TGLDispatchTable::GetIntegerv) saved_;
};

// topDownPixels lists the rows from the top, width entries each, and must hold width * height
// colours.
std::unique_ptr<TBitmap> Picture(int width, int height, const std::vector<TColor>& topDownPixels) {
  auto b = std::make_unique<TBitmap>(width, height, pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b->Canvas()->SetPixels(x, y, topDownPixels[static_cast<size_t>(y * width + x)]);
  return b;
}

class GLTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Apply and UnApply reach the cache through rci_, which is why tests can seed or inspect
    // cache_ directly.
    rci_.StateCache = &cache_;
    xglMapTexCoordToMain();
  }
  void TearDown() override {
    // Handles are freed here while context_ is still current, since the member holding the context
    // outlives TearDown; the error check then catches any error a test left pending.
    texture_.DestroyHandles();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  void UseTexture() {
    texture_.SetDisabled(false);
    texture_.Image()->Assign(Picture(2, 2, {clRed, clLime, clBlue, clWhite}).get());
  }
  GLint Parameter(GLenum name) {
    GLint value = 0;
    // Binding the texture's own handle keeps the query independent of whatever the last Apply left
    // bound.
    glBindTexture(GL_TEXTURE_2D, texture_.Handle()->Handle());
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
  }
  std::vector<uint8_t> Texels() {
    glBindTexture(GL_TEXTURE_2D, texture_.Handle()->Handle());
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    // Sized from level 0 as OpenGL holds it, which can be larger than the assigned picture, as
    // AlphaModesOnATwoByTwoPicture shows.
    std::vector<uint8_t> texels(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
  }

  gltest::ActiveContext context_{32, 32};
  TGLStateCache cache_;
  TRenderContextInfo rci_;
  TGLTexture texture_{nullptr};
};

TEST_F(GLTextureTest, WrapAndFilterTablesReachOpenGL) {
  UseTexture();
  // Edge clamping needs OpenGL 1.2 or the extension; without either the expected wrap is GL_CLAMP.
  const GLint clamp = (GL_VERSION_1_2 || GL_EXT_texture_edge_clamp) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  const std::array<std::array<GLint, 2>, 4> wraps = {{{GL_REPEAT, GL_REPEAT}, {clamp, clamp}, {clamp, GL_REPEAT},
                                                      {GL_REPEAT, clamp}}};
  // Enum values serve as indices, so the table follows the order twBoth .. twHorizontal: both
  // repeat, both clamp, only S clamped, only T clamped. GetHandle after each setter brings the
  // change into OpenGL before it is read.
  for (int w = twBoth; w <= twHorizontal; ++w) {
    texture_.SetTextureWrap(static_cast<TGLTextureWrap>(w));
    texture_.GetHandle();
    EXPECT_EQ(Parameter(GL_TEXTURE_WRAP_S), wraps[w][0]) << w;
    EXPECT_EQ(Parameter(GL_TEXTURE_WRAP_T), wraps[w][1]) << w;
  }
  const GLint minFilters[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                              GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
  for (int f = miNearest; f <= miLinearMipmapLinear; ++f) {
    texture_.SetMinFilter(static_cast<TGLMinFilter>(f));
    texture_.GetHandle();
    EXPECT_EQ(Parameter(GL_TEXTURE_MIN_FILTER), minFilters[f]) << f;
  }
  const GLint magFilters[] = {GL_NEAREST, GL_LINEAR};
  for (int f = maNearest; f <= maLinear; ++f) {
    texture_.SetMagFilter(static_cast<TGLMagFilter>(f));
    texture_.GetHandle();
    EXPECT_EQ(Parameter(GL_TEXTURE_MAG_FILTER), magFilters[f]) << f;
  }
  // The environment mode of each texture mode.
  const GLint modes[] = {GL_DECAL, GL_MODULATE, GL_BLEND, GL_REPLACE};
  // For every mode, Apply must switch GL_TEXTURE_2D on and UnApply switch it off again.
  for (int m = tmDecal; m <= tmReplace; ++m) {
    texture_.SetTextureMode(static_cast<TGLTextureMode>(m));
    texture_.Apply(rci_);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, modes[m]) << m;
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    texture_.UnApply(rci_);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  }
}

TEST_F(GLTextureTest, WithoutNonPowerOfTwoTexturesSizesGrowToPowersOfTwo) {
  // With the extension reported absent, each side rounds up to a power of two: 300 to 512 and 200
  // to 256.
  FlagOverride npot(GL_ARB_texture_non_power_of_two, false);
  texture_.SetDisabled(false);
  texture_.Image()->Assign(std::make_unique<TBitmap>(300, 200, pf24bit).get());
  texture_.GetHandle();
  EXPECT_EQ(texture_.TexWidth(), 512);
  EXPECT_EQ(texture_.TexHeight(), 256);
  GLint w = 0, h = 0;
  // Reads the texture bound on GL_TEXTURE_2D after GetHandle, showing that the upload itself has
  // the rounded size, not only the stored TexWidth and TexHeight.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 256);
}

TEST_F(GLTextureTest, AlphaModesOnATwoByTwoPicture) {
  // Top row: black, (200, 100, 30); bottom row: (30, 60, 90), white. Data rows start at the bottom.
  const std::vector<TColor> picture = {clBlack, RGB(200, 100, 30), RGB(30, 60, 90), clWhite};
  // Intensity is the mean of the channels: (30, 60, 90) gives 60 and (200, 100, 30) gives 110. The
  // square-root modes give 255 * sqrt(60 / 255) ≈ 123, and the inverse modes subtract from 255:
  // 195, and 255 - 123 = 132.
  struct Case {
    TGLTextureImageAlpha mode;
    std::array<uint8_t, 4> alpha;  // data order: bottom-left, bottom-right, top-left, top-right
  } cases[] = {
      {tiaDefault, {255, 255, 255, 255}},
      {tiaAlphaFromIntensity, {60, 255, 0, 110}},
      {tiaSuperBlackTransparent, {255, 255, 0, 255}},
      {tiaLuminance, {60, 255, 0, 110}},
      {tiaLuminanceSqrt, {123, 255, 0, 167}},
      {tiaOpaque, {255, 255, 255, 255}},
      {tiaTopLeftPointColorTransparent, {0, 255, 255, 255}},
      {tiaInverseLuminance, {195, 0, 255, 145}},
      {tiaInverseLuminanceSqrt, {132, 0, 255, 88}},
      {tiaBottomRightPointColorTransparent, {255, 0, 255, 255}},
  };
  texture_.SetDisabled(false);
  // A non-mipmapping filter, so only level 0 is uploaded and read back.
  texture_.SetMinFilter(miNearest);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    texture_.SetImageAlpha(c.mode);
    // Assigned anew in each case; GetHandle then uploads the texels under the current alpha mode.
    texture_.Image()->Assign(Picture(2, 2, picture).get());
    texture_.GetHandle();
    const std::vector<uint8_t> texels = Texels();
    // RGBA bitmaps are 4 pixels wide at least: each picture column covers two texels.
    ASSERT_EQ(texels.size(), 32u);
    // Texels 0 and 3 are the ends of the bottom row and 4 and 7 the ends of the top row, at 4
    // bytes each with alpha at offset 3.
    EXPECT_EQ((std::array<uint8_t, 4>{texels[0 * 4 + 3], texels[3 * 4 + 3], texels[4 * 4 + 3], texels[7 * 4 + 3]}),
              c.alpha);
    // Bytes 12 to 14 are texel 3, the white bottom-right corner, whose colour no alpha mode
    // changes.
    EXPECT_EQ((std::array<uint8_t, 3>{texels[12], texels[13], texels[14]}), (std::array<uint8_t, 3>{255, 255, 255}));
  }
}

TEST_F(GLTextureTest, UploadsOnlyAfterChanges) {
  UseTexture();
  // The recorder sees only calls made while it exists, so the first Apply's upload falls inside
  // it.
  gltest::CallRecorder recorder;
  texture_.Apply(rci_);
  EXPECT_EQ(recorder.Count("glTexImage2D("), 1);
  recorder.Clear();
  // Nothing has changed since the last Apply, so neither texels nor parameters are sent again.
  texture_.Apply(rci_);
  EXPECT_EQ(recorder.Count("glTexImage2D("), 0);
  EXPECT_EQ(recorder.Count("glTexParameteri("), 0);

  // Level 0 only for a non-mipmapping filter: no generated mipmaps.
  texture_.SetMinFilter(miLinear);
  recorder.Clear();
  texture_.Apply(rci_);
  EXPECT_EQ(recorder.Calls().size() > 0, true);
  // Exactly one upload, and it goes to level 0.
  EXPECT_EQ(recorder.Count("glTexImage2D(0x0DE1,0)"), 1);
  EXPECT_EQ(recorder.Count("glTexImage2D("), 1);
  EXPECT_EQ(recorder.Count("glTexParameteri(0x0DE1,0x8191"), 0);  // GL_GENERATE_MIPMAP

  // The normal-map scale matters only for normal maps.
  recorder.Clear();
  // While the format is not a normal map, the scale has no part in the texels, so no upload
  // follows.
  texture_.SetNormalMapScale(0.5f);
  texture_.Apply(rci_);
  EXPECT_EQ(recorder.Count("glTexImage2D("), 0);
  texture_.SetTextureFormat(tfNormalMap);
  texture_.Apply(rci_);
  // Cleared after the switch to tfNormalMap, so the count below covers only the change of scale.
  recorder.Clear();
  texture_.SetNormalMapScale(0.25f);
  texture_.Apply(rci_);
  EXPECT_EQ(recorder.Count("glTexImage2D("), 1);
}

TEST_F(GLTextureTest, AFailedUploadIsTriedAgain) {
  UseTexture();
  // Apply's error check then throws; TearDown's GL_NO_ERROR check also requires that this error
  // was read at that point.
  glEnable(0xFFFF);  // leaves GL_INVALID_ENUM pending
  EXPECT_THROW(texture_.Apply(rci_), EOpenGLError);
  gltest::CallRecorder recorder;
  // The throw left the texture marked as not uploaded, so this Apply uploads once more.
  texture_.Apply(rci_);
  EXPECT_EQ(recorder.Count("glTexImage2D("), 1);
}

TEST_F(GLTextureTest, ADisabledTextureSwitchesTexturingOff) {
  // Both targets are first switched on through the cache, so the test shows Apply switching them
  // off for a texture that stays disabled.
  cache_.Enable(gsTexture2D);
  cache_.Enable(gsTextureRect);
  texture_.Apply(rci_);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE));
  // A disabled texture creates no OpenGL object.
  EXPECT_FALSE(texture_.IsHandleAllocated());
}

class GLTextureExTest : public GLTextureTest {
 protected:
  void SetUp() override {
    GLTextureTest::SetUp();
    // GTEST_SKIP in SetUp skips the test body; TearDown still runs.
    if (!GL_ARB_multitexture) GTEST_SKIP() << "no GL_ARB_multitexture";
  }
  TGLTextureExItem* AddItem(int index, TGLTextureMappingMode mode) {
    TGLTextureExItem* item = list_.Add();
    item->SetTextureIndex(index);
    item->Texture()->SetDisabled(false);
    item->Texture()->SetMappingMode(mode);
    item->Texture()->Image()->Assign(Picture(2, 2, {clRed, clRed, clRed, clRed}).get());
    return item;
  }
  void TearDown() override {
    // Every item's handles are freed before the base TearDown checks for errors, while the context
    // is still current.
    for (int i = 0; i < list_.Count(); ++i) list_.Items(i)->Texture()->DestroyHandles();
    GLTextureTest::TearDown();
  }
  TGLTextureEx list_{nullptr};
};

TEST_F(GLTextureExTest, UnitsPastTheDriversAreSkipped) {
  AddItem(1, tmmUser);
  AddItem(5, tmmUser);
  // Installed after the items are added and before Apply, so only Apply and UnApply see four
  // units, and unit 5 lies beyond them.
  TextureUnitsOverride units(4);
  gltest::CallRecorder recorder;
  list_.Apply(rci_);
  EXPECT_EQ(recorder.Count("glActiveTextureARB(0x84C5)"), 0);  // GL_TEXTURE5
  EXPECT_GT(recorder.Count("glActiveTextureARB(0x84C1)"), 0);
  list_.UnApply(rci_);
  EXPECT_EQ(recorder.Count("glActiveTextureARB(0x84C5)"), 0);
  // The mask holds only the two lowest bits; unit 5 has none.
  EXPECT_EQ(xglGetBitWiseMapping(), 0b11u);
}

TEST_F(GLTextureExTest, OffsetAndScaleMakeTheUnitsTextureMatrix) {
  TGLTextureExItem* item = AddItem(1, tmmUser);
  // A scale of 2 in x and y and no offset give the diagonal 2, 2, 1, 1 on unit 1.
  item->TextureScale()->SetPoint(2, 2, 1);
  list_.Apply(rci_);
  glActiveTextureARB(GL_TEXTURE1_ARB);
  std::array<float, 16> m{};
  glGetFloatv(GL_TEXTURE_MATRIX, m.data());
  EXPECT_EQ(m, (std::array<float, 16>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  // Back to unit 0, so UnApply starts from the same active unit as Apply did.
  glActiveTextureARB(GL_TEXTURE0_ARB);
  list_.UnApply(rci_);
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glGetFloatv(GL_TEXTURE_MATRIX, m.data());
  EXPECT_EQ(m, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  // Read with unit 1 active: texturing is off on that unit.
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

TEST_F(GLTextureExTest, GeneratedCoordinatesAreNotRouted) {
  AddItem(1, tmmUser);
  // Sphere mapping generates its own coordinates, so unit 2 gets no bit and the mask stays 0b011.
  AddItem(2, tmmSphere);
  list_.Apply(rci_);
  EXPECT_EQ(xglGetBitWiseMapping(), 0b011u);
  list_.UnApply(rci_);
}

}  // namespace
