// The Qt context without a display: the formats it asks for, the ladder it walks down when Qt
// refuses one, and what it needs before it can create anything.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <functional>
#include <string>
#include <vector>

#include "glstage/Source/GLStageInit.h"
#include "glstage/Source/Platform/GLQtContext.h"

namespace {

// One row of the ladder table: the requested colour and depth bits and anti-aliasing, a predicate
// standing in for Qt's acceptance, and the expected outcome, which is the result, the red, depth
// and sample sizes of the last format asked, and the number of formats asked.
struct LadderCase {
  const char* name;
  int colorBits, depthBits;
  TGLAntiAliasing antiAliasing;
  std::function<bool(const QSurfaceFormat&)> accepts;
  bool created;
  int red, depth, samples;
  int requests;
};

TEST(GLQtContextLadder, AsksAgainWithSmallerFormatsUntilOneIsAccepted) {
  auto all = [](const QSurfaceFormat&) { return true; };
  auto none = [](const QSurfaceFormat&) { return false; };
  auto noSamples = [](const QSurfaceFormat& f) { return f.samples() <= 0; };
  // Builds a predicate accepting any depth up to `top`.
  auto depthAtMost = [](int top) { return [top](const QSurfaceFormat& f) { return f.depthBufferSize() <= top; }; };
  auto colour16 = [](const QSurfaceFormat& f) { return f.redBufferSize() <= 5; };
  // An aaNone request carries a sample count of 0; only the retry with the count left unspecified
  // (-1) is accepted.
  auto unspecifiedSamples = [](const QSurfaceFormat& f) { return f.samples() == -1; };
  const LadderCase cases[] = {
      {"accepted at once", 32, 24, aa4x, all, true, 8, 24, 4, 1},
      // The samples are dropped and the same depth asked again before any depth is given up.
      {"24/aa4x without sample buffers keeps 24", 32, 24, aa4x, noSamples, true, 8, 24, -1, 2},
      {"32 where 24 is the top gets 24", 32, 32, aaDefault, depthAtMost(24), true, 8, 24, -1, 2},
      {"32 where 16 is the top gets 16", 32, 32, aaDefault, depthAtMost(16), true, 8, 16, -1, 3},
      {"24 where 16 is the top gets 16", 32, 24, aaDefault, depthAtMost(16), true, 8, 16, -1, 2},
      // Reductions add up: the depth step has already run when the colour step is asked.
      {"16-bit colour only", 32, 24, aaDefault, colour16, true, 5, 16, -1, 3},
      {"aaNone refused is asked again without the sample count", 16, 16, aaNone, unspecifiedSamples, true, 5, 16, -1,
       2},
      {"nothing to reduce", 16, 16, aaDefault, none, false, 5, 16, -1, 1},
      {"every step refused", 32, 32, aa2x, none, false, 5, 16, -1, 5},
  };
  for (const LadderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGLQtContext context;
    context.SetColorBits(c.colorBits);
    context.SetDepthBits(c.depthBits);
    context.SetAntiAliasing(c.antiAliasing);
    // The ladder changes this format in place, so afterwards it holds the last format asked,
    // whether accepted or not.
    QSurfaceFormat format = context.RequestedFormat();
    int requests = 0;
    // The lambda stands in for Qt's creation and counts each format it is handed.
    const bool created = CreateWithFormatLadder(context, format, [&](const QSurfaceFormat& asked) {
      ++requests;
      return c.accepts(asked);
    });
    EXPECT_EQ(created, c.created);
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(format.redBufferSize(), c.red);
    EXPECT_EQ(format.depthBufferSize(), c.depth);
    EXPECT_EQ(format.samples(), c.samples);
  }
}

// One row of the format table: the pixel requirements set on the context and the buffer sizes,
// sample count, swap behaviour and stereo flag expected in the requested format.
struct FormatCase {
  const char* name;
  int colorBits, alphaBits, depthBits, stencilBits;
  TGLAntiAliasing antiAliasing;
  TGLContextOptions options;
  int red, green, alpha, depth, stencil, samples;
  QSurfaceFormat::SwapBehavior swap;
  bool stereo;
};

TEST(GLQtContextFormat, FollowsThePixelRequirementsAndOptions) {
  // Colour bits give per-channel sizes: 16 gives 5/6/5, 24 and 32 give 8, 64 gives 16, 128 gives
  // 32. Samples are -1 for aaDefault, 0 for aaNone, 2 for aa2xHQ and 4 for aa4x or aa4xHQ.
  const FormatCase cases[] = {
      {"defaults", 32, 0, 0, 0, aaDefault, {}, 8, 8, -1, 0, -1, -1, QSurfaceFormat::SingleBuffer, false},
      {"16 colour bits, double buffered", 16, 0, 16, 0, aaNone, {coDoubleBuffered}, 5, 6, -1, 16, -1, 0,
       QSurfaceFormat::DoubleBuffer, false},
      {"alpha, depth, stencil, aa2xHQ, stereo", 24, 8, 24, 8, aa2xHQ, {coStereo}, 8, 8, 8, 24, 8, 2,
       QSurfaceFormat::SingleBuffer, true},
      {"64 colour bits, aa4x", 64, 16, 32, 0, aa4x, {}, 16, 16, 16, 32, -1, 4, QSurfaceFormat::SingleBuffer, false},
      {"128 colour bits, aa4xHQ", 128, 32, 0, 0, aa4xHQ, {}, 32, 32, 32, 0, -1, 4, QSurfaceFormat::SingleBuffer,
       false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGLQtContext context;
    context.SetColorBits(c.colorBits);
    context.SetAlphaBits(c.alphaBits);
    context.SetDepthBits(c.depthBits);
    context.SetStencilBits(c.stencilBits);
    context.SetAntiAliasing(c.antiAliasing);
    context.SetOptions(c.options);
    const QSurfaceFormat f = context.RequestedFormat();
    EXPECT_EQ(f.renderableType(), QSurfaceFormat::OpenGL);
    EXPECT_EQ(f.profile(), QSurfaceFormat::CompatibilityProfile);
    EXPECT_EQ(f.redBufferSize(), c.red);
    EXPECT_EQ(f.greenBufferSize(), c.green);
    EXPECT_EQ(f.blueBufferSize(), c.red);
    EXPECT_EQ(f.alphaBufferSize(), c.alpha);
    EXPECT_EQ(f.depthBufferSize(), c.depth);
    EXPECT_EQ(f.stencilBufferSize(), c.stencil);
    EXPECT_EQ(f.samples(), c.samples);
    EXPECT_EQ(f.swapBehavior(), c.swap);
    EXPECT_EQ(f.stereo(), c.stereo);
    // A swap interval of 0 is asked whatever the options.
    EXPECT_EQ(f.swapInterval(), 0);
  }
}

TEST(GLQtContextCreation, NeedsAGuiApplication) {
  // No application may exist yet, so this test depends on none having been made earlier in the
  // process.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  TGLQtContext context;
  const std::vector<std::function<void()>> creations = {
      [&] { context.CreateContext(nullptr); },
      [&] { context.CreateMemoryContext(nullptr, 8, 8); },
  };
  for (const auto& create : creations) {
    try {
      create();
      ADD_FAILURE() << "created without an application";
    } catch (const EGLContext& e) {
      EXPECT_EQ(e.Message(), "OpenGL contexts need a QGuiApplication");
    }
    EXPECT_FALSE(context.IsValid());
    EXPECT_EQ(context.RenderOutputDevice(), nullptr);
  }
}

TEST(GLQtContextStartUp, EngineRegistersTheQtContextAndForgetsTheVendorAtShutdown) {
  // The suite's environment started the engine once; this takes it down and up again.
  LastVendor = "a driver";
  // Shutting down clears LastVendor; starting again must register a manager whose CreateContext
  // makes a TGLQtContext.
  DoneEngine();
  EXPECT_EQ(LastVendor, "");
  InitEngine();
  ASSERT_NE(ContextManager, nullptr);
  std::unique_ptr<TGLContext> made = ContextManager->CreateContext();
  EXPECT_NE(dynamic_cast<TGLQtContext*>(made.get()), nullptr);
}

}  // namespace
