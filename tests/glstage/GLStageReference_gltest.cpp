// The reference scene: a textured plane under a dummy cube, seen by a camera through a scene
// buffer on a 256 x 256 EGL output, against a picture built here.
#include <gtest/gtest.h>

#include <cmath>

#include "GLBufferTestSupport.h"
#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLTexture.h"
#include "platform/graphics/Graphics.h"

namespace {

constexpr int kSize = 256;
// Four 16 x 16 blocks, top row first: red, green / blue, white.
const QColor kBlocks[2][2] = {{QColor(255, 0, 0), QColor(0, 255, 0)}, {QColor(0, 0, 255), QColor(255, 255, 255)}};

class ReferenceScene : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EGLAvailable()) GTEST_SKIP() << "EGL is not available";
    ClearContextClasses();
    RegisterGLEGLContext();
  }
  void TearDown() override {
    ClearContextClasses();
    InitializeGLQtContext();
  }
};

TEST_F(ReferenceScene, TexturedPlaneUnderADummyCube) {
  for (bool amalgamate : {false, true}) {
    SCOPED_TRACE(amalgamate ? "amalgamating dummy cube" : "plain dummy cube");
    TComponent owner(nullptr);
    auto* scene = new TGLStage(&owner);
    auto* cube = static_cast<TGLDummyCube*>(scene->Objects()->AddNewChild(TGLDummyCube::StaticClass()));
    cube->SetAmalgamate(amalgamate);
    auto* plane = static_cast<TGLPlane*>(cube->AddNewChild(TGLPlane::StaticClass()));
    plane->SetWidth(1);
    plane->SetHeight(1);
    TBitmap picture(32, 32, pf32bit);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const QColor& k = kBlocks[y / 16][x / 16];
        uint8_t* p = picture.ScanLine(y) + x * 4;
        p[0] = k.blue(), p[1] = k.green(), p[2] = k.red(), p[3] = 255;
      }
    TGLTexture* texture = plane->Material()->GetTexture();
    texture->SetTextureMode(tmReplace);
    // Nearest texels keep the blocks' colours exact up to their edges.
    texture->SetMinFilter(miNearest);
    texture->SetMagFilter(maNearest);
    texture->Image()->Assign(&picture);
    texture->SetDisabled(false);
    auto* camera = static_cast<TGLCamera*>(scene->Objects()->AddNewChild(TGLCamera::StaticClass()));
    camera->Position()->SetPoint(0, 0, 3);
    camera->SetFocalLength(70);
    camera->SetTargetObject(plane);

    TGLEGLOutput output{kSize, kSize};
    TGLStageBuffer buffer(nullptr);
    buffer.Resize(kSize, kSize);
    buffer.SetBackgroundColor(0x808080);
    buffer.CreateRenderingContext(&output, false);
    buffer.SetCamera(camera);
    QImage actual;
    buffer.PostRender = [&](TObject*) { actual = gltest::ReadFramebuffer(0, 0, kSize, kSize); };
    buffer.Render();
    ASSERT_FALSE(actual.isNull());

    // Near plane 70 * 2 * 96 / (25.4 * 256) at half width 0.5: the unit plane three units away
    // spans 0.5 / (0.5 * 3 / near) * 128 = 88.2 pixels each way from the centre.
    const double half = 0.5 / (0.5 * 3 / (70.0 * 2 * 96 / (25.4 * kSize))) * (kSize / 2);
    QImage expected(kSize, kSize, QImage::Format_RGBA8888);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double u = (x + 0.5 - kSize / 2.0) / half, v = (y + 0.5 - kSize / 2.0) / half;  // -1..1
        QColor c(128, 128, 128);
        if (std::fabs(u) < 1 && std::fabs(v) < 1) c = kBlocks[v < 0 ? 0 : 1][u < 0 ? 0 : 1];
        // Rasterisation decides the pixels along an edge: left out, taken from the rendering.
        const bool nearEdge = std::fabs(std::fabs(u) - 1) * half < 2 || std::fabs(std::fabs(v) - 1) * half < 2 ||
                              std::fabs(u) * half < 2 || std::fabs(v) * half < 2;
        expected.setPixelColor(x, y, nearEdge ? actual.pixelColor(x, y) : c);
      }
    // Replace mode with exact texels: at most a rounding step per channel.
    EXPECT_TRUE(gltest::PicturesMatch(actual, expected, 1, 1));
  }
}

}  // namespace
