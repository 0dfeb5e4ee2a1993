// Point clouds drawn into a real context, and their point parameters.
#include <gtest/gtest.h>

#include "GLObjectsTestSupport.h"
#include "glstage/Source/GLObjects.h"
#include "platform/rtl/Streams.h"

namespace {

using gltest::ObjectPictureTest;

// Counts of the calls that the points make through the dispatch table.
struct PointCalls {
  // Counters for the point calls, static because the replacement lambdas capture nothing. draws
  // and lastCount only track GL_POINTS draws.
  static inline int draws = 0, lastCount = 0, parameters = 0, locks = 0, unlocks = 0;
  static inline TGLDispatchTable saved;
  PointCalls() {
    saved = GLDispatch;
    draws = lastCount = parameters = locks = unlocks = 0;
    GLDispatch.DrawArrays = [](GLenum mode, GLint first, GLsizei count) {
      if (mode == GL_POINTS) {
        ++draws;
        lastCount = count;
      }
      saved.DrawArrays(mode, first, count);
    };
    // Point parameter calls are counted but not forwarded, so they never reach GL here.
    GLDispatch.PointParameterfARB = [](GLenum, GLfloat) { ++parameters; };
    GLDispatch.PointParameterfvARB = [](GLenum, const GLfloat*) { ++parameters; };
    GLDispatch.LockArraysEXT = [](GLint first, GLsizei count) {
      ++locks;
      saved.LockArraysEXT(first, count);
    };
    GLDispatch.UnlockArraysEXT = [] {
      ++unlocks;
      saved.UnlockArraysEXT();
    };
  }
  ~PointCalls() { GLDispatch = saved; }
};

class PointsTest : public ObjectPictureTest {
 protected:
  // One pixel's size in scene units: points placed at pixel centres fall on exactly one pixel.
  static constexpr float kPixel = 1.0f / 128;
  // Mirrors BuildPicture's pixel centres, with the row counted from the top. For example, column
  // 100 gives x = 100.5/128 - 1 ≈ -0.215.
  static TAffineVector AtPixel(int column, int rowFromTop) {
    return {(column + 0.5f) * kPixel - 1, (255 - rowFromTop + 0.5f) * kPixel - 1, 0};
  }
  static QImage Dots(const std::vector<std::tuple<int, int, QColor>>& dots) {
    // A background picture with only the listed pixels set.
    QImage image = gltest::BuildPicture([](double, double) { return QColor(); });
    for (const auto& [column, row, color] : dots) image.setPixelColor(column, row, color);
    return image;
  }
};

TEST_F(PointsTest, ANewCloudIsOneWhitePointAtTheOrigin) {
  auto* points = Add<TGLPoints>();
  ASSERT_EQ(points->Positions()->Count(), 1);
  EXPECT_EQ(points->Colors()->Count(), 0);
  EXPECT_TRUE(points->StyleFlags().Contains(sfDirectDraw));
  EXPECT_TRUE(points->StyleFlags().Contains(sfNoVisibilityCulling));
  // Moved by half a pixel, the origin is the centre of pixel (128, 127).
  points->Position()->SetPoint(0.5f * kPixel, 0.5f * kPixel, 0);
  glColor3f(1, 0, 0);
  // With no colours the point is white, not the red set just before.
  EXPECT_TRUE(gltest::PicturesMatch(RenderOrtho(), Dots({{128, 127, QColor(255, 255, 255)}}), 0, 0));
}

TEST_F(PointsTest, ColoursDecideHowManyPointsDrawAndInWhichColour) {
  auto* points = Add<TGLPoints>();
  points->Positions()->Clear();
  for (int i = 0; i < 100; ++i) points->Positions()->Add(AtPixel(10 + i, 20));
  points->Colors()->Add(TVector{1, 0, 0, 1});
  points->Colors()->Add(TVector{0, 0, 1, 1});
  {
    PointCalls calls;
    const QImage frame = RenderOrtho();
    // With 100 positions and 2 colours, only 2 points are drawn, each in its own colour.
    EXPECT_EQ(PointCalls::lastCount, 2);
    EXPECT_TRUE(gltest::PicturesMatch(frame, Dots({{10, 20, QColor(255, 0, 0)}, {11, 20, QColor(0, 0, 255)}}), 0, 0));
  }
  // One colour is every point's.
  points->Colors()->Clear();
  points->Colors()->Add(TVector{0, 1, 0, 1});
  // SetCount(3) keeps the first three positions, pixels 10 to 12, all in the one colour.
  points->Positions()->SetCount(3);
  EXPECT_TRUE(gltest::PicturesMatch(
      RenderOrtho(), Dots({{10, 20, QColor(0, 255, 0)}, {11, 20, QColor(0, 255, 0)}, {12, 20, QColor(0, 255, 0)}}), 0, 0));
  // No positions: nothing.
  points->Positions()->Clear();
  EXPECT_TRUE(gltest::PicturesMatch(RenderOrtho(), Dots({}), 0, 0));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PointsTest, StylesAndSizes) {
  auto* points = Add<TGLPoints>();
  points->Positions()->SetItems(0, AtPixel(100, 100));
  points->SetSize(3);
  // A square point of size 3 covers the 3 x 3 pixels around its centre.
  std::vector<std::tuple<int, int, QColor>> square;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) square.emplace_back(100 + dx, 100 + dy, QColor(255, 255, 255));
  EXPECT_TRUE(gltest::PicturesMatch(RenderOrtho(), Dots(square), 0, 0));
  // Each other style still covers the centre pixel, leaves a pixel four columns away blank and
  // raises no GL error.
  for (TGLPointStyle style : {psRound, psSmooth, psSmoothAdditive, psSquareAdditive}) {
    points->SetStyle(style);
    const QImage frame = RenderOrtho();
    EXPECT_NE(frame.pixelColor(100, 100), gltest::kBackground) << int(style);
    EXPECT_EQ(frame.pixelColor(104, 100), gltest::kBackground) << int(style);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // A style past the last one makes the render throw.
  points->SetStyle(static_cast<TGLPointStyle>(psSquareAdditive + 1));
  EXPECT_THROW(RenderOrtho(), Exception);
}

TEST_F(PointsTest, StaticPointsAreCompiledOnce) {
  auto* points = Add<TGLPoints>();
  PointCalls calls;
  RenderOrtho();
  RenderOrtho();
  EXPECT_EQ(PointCalls::draws, 2);
  points->SetStatic(true);
  // Setting Static drops sfDirectDraw, so two renders give one point draw: the points are drawn
  // once and the later frame issues no new draw.
  EXPECT_FALSE(points->StyleFlags().Contains(sfDirectDraw));
  // calls stays alive across the switch, so its count is reset by hand.
  PointCalls::draws = 0;
  RenderOrtho();
  RenderOrtho();
  EXPECT_EQ(PointCalls::draws, 1);
  points->SetStatic(false);
  EXPECT_TRUE(points->StyleFlags().Contains(sfDirectDraw));
}

TEST_F(PointsTest, ArraysAreLockedAboveSixtyFourPoints) {
  const bool saved = GL_EXT_compiled_vertex_array;
  // The extension flag is forced on and put back at the end of the test.
  GL_EXT_compiled_vertex_array = true;
  auto* points = Add<TGLPoints>();
  points->Positions()->SetCount(64);
  PointCalls calls;
  RenderOrtho();
  EXPECT_EQ(PointCalls::locks, 0);
  points->Positions()->SetCount(65);
  RenderOrtho();
  // 65 points, one above 64, give one lock and one matching unlock for the render.
  EXPECT_EQ(PointCalls::locks, 1);
  EXPECT_EQ(PointCalls::unlocks, 1);
  GL_EXT_compiled_vertex_array = saved;
}

TEST_F(PointsTest, ParametersOnlyWhenEnabledAndOffered) {
  const bool saved = GL_ARB_point_parameters;
  auto* points = Add<TGLPoints>();
  PointCalls calls;
  GL_ARB_point_parameters = true;
  RenderOrtho();
  // Nothing is sent until the parameters are enabled. With the extension flag off, enabled
  // parameters send nothing either.
  EXPECT_EQ(PointCalls::parameters, 0);
  points->PointParameters()->SetEnabled(true);
  RenderOrtho();
  EXPECT_EQ(PointCalls::parameters, 8);  // four to apply, four to restore
  GL_ARB_point_parameters = false;
  PointCalls::parameters = 0;
  RenderOrtho();
  EXPECT_EQ(PointCalls::parameters, 0);
  GL_ARB_point_parameters = saved;
}

TEST(PointParameters, SizesClampCopyAndStore) {
  TGLPointParameters p(nullptr);
  EXPECT_FALSE(p.PointParamsStored());
  // A negative minimum becomes 0, and the size still counts as not stored. A negative maximum also
  // becomes 0, but that does make it stored.
  p.SetMinSize(-2);
  EXPECT_EQ(p.MinSize(), 0);
  EXPECT_FALSE(p.PointParamsStored());
  p.SetMaxSize(-1);
  EXPECT_EQ(p.MaxSize(), 0);
  EXPECT_TRUE(p.PointParamsStored());
  p.SetMaxSize(64);
  p.SetFadeTresholdSize(2.5f);
  p.SetEnabled(true);
  p.DistanceAttenuation()->SetVector(0, 1, 0);

  TMemoryStream stream;
  p.WritePointParams(&stream);
  // The stream holds three floats, minimum, maximum and fade threshold, 12 bytes. Enabled and the
  // attenuation are not written.
  ASSERT_EQ(stream.Size(), 12);
  const float* written = static_cast<const float*>(stream.Memory());
  EXPECT_EQ(written[0], 0);
  EXPECT_EQ(written[1], 64);
  EXPECT_EQ(written[2], 2.5f);
  TGLPointParameters read(nullptr);
  stream.SetPosition(0);
  read.ReadPointParams(&stream);
  EXPECT_EQ(read.MaxSize(), 64);
  EXPECT_EQ(read.FadeTresholdSize(), 2.5f);
  // A short stream raises and leaves the sizes.
  TMemoryStream shortStream;
  shortStream.Write(written, 8);
  shortStream.SetPosition(0);
  TGLPointParameters untouched(nullptr);
  // 8 bytes are too few. The read raises, and the maximum stays at its default of 128.
  EXPECT_THROW(untouched.ReadPointParams(&shortStream), Exception);
  EXPECT_EQ(untouched.MaxSize(), 128);

  TGLPointParameters copy(nullptr);
  // As checked here, Assign carries the sizes and the attenuation but not Enabled.
  copy.Assign(&p);
  EXPECT_FALSE(copy.Enabled());
  EXPECT_EQ(copy.MaxSize(), 64);
  EXPECT_EQ(copy.DistanceAttenuation()->Y(), 1);
}

TEST(PointsCopy, SizeStyleAndLists) {
  TGLPoints a(nullptr), b(nullptr);
  a.SetSize(4);
  a.SetStyle(psRound);
  // A new cloud already holds one point at the origin, so a ends up with two positions and the
  // copy must match.
  a.Positions()->Add(TAffineVector{1, 2, 3});
  a.Colors()->Add(TVector{1, 0, 0, 1});
  EXPECT_TRUE(a.SizeStored());
  EXPECT_FALSE(b.SizeStored());
  b.Assign(&a);
  EXPECT_EQ(b.Size(), 4);
  EXPECT_EQ(b.Style(), psRound);
  EXPECT_EQ(b.Positions()->Count(), 2);
  EXPECT_EQ(b.Positions()->Items(1).Z, 3);
  EXPECT_EQ(b.Colors()->Count(), 1);
  // Both classes can be found by name through GetClass.
  EXPECT_NE(GetClass("TGLPoints"), nullptr);
  EXPECT_NE(GetClass("TGLLines"), nullptr);
}

}  // namespace
