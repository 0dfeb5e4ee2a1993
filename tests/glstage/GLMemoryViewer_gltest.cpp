// The memory viewer on the EGL context: off-screen frames read back, its size and buffer count,
// and the copies of its frame into textures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GLTestSupport.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/Platform/GLEGLContext.h"
#include "glstage/Source/Platform/GLQtContext.h"
#include "glstage/Source/Platform/GLState.h"

namespace {

// Renders a fixed 64 x 64 picture off-screen through a memory viewer, then reads the pixels back
// from its buffer's context and compares them with images built in memory. SetUp registers only
// the EGL context class, so the viewer's buffer can only build an EGL context, and it builds it on
// the first Render. The scene holds a camera and a direct-OpenGL object whose render callback runs
// Draw, which reads `gradient_` and `blueInto_` at render time. ReadFrame and TextureImage each
// activate that context, read, then deactivate it, so they need a Render first. UploadCounter
// swaps entries of the global GLDispatch table to count texture uploads and puts the whole table
// back when destroyed.
constexpr int kSize = 64;
// The background colour 0x808080 as a QColor; in the quarters pattern it shows in the bottom-right
// quarter of the image.
const QColor kGrey(128, 128, 128);

// Counts the uploads and in-place updates of textures.
struct UploadCounter {
  // Static so the capture-less lambdas below, which must fit plain function pointers in the table,
  // can reach them.
  static inline int texImages = 0, copies = 0;
  // The table before replacement; the replacements forward to it so GL still does the work.
  static inline TGLDispatchTable saved;
  UploadCounter() {
    saved = GLDispatch;
    texImages = copies = 0;
    // Counts full allocations of a texture level.
    GLDispatch.TexImage2D = [](GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                               GLint border, GLenum format, GLenum type, const void* pixels) {
      ++texImages;
      saved.TexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
    };
    // Counts updates into storage the texture already has.
    GLDispatch.CopyTexSubImage2D = [](GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                      GLsizei width, GLsizei height) {
      ++copies;
      saved.CopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
    };
  }
  // Assigns the whole saved table back, undoing both replacements.
  ~UploadCounter() { GLDispatch = saved; }
};

class MemoryViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EGLAvailable()) GTEST_SKIP() << "EGL is not available";
    ClearContextClasses();
    // With only this class registered, any context the viewer's buffer creates is an EGL one.
    RegisterContextClass(&TGLEGLContext::CreateInstance);
    viewer_ = std::make_unique<TGLMemoryViewer>(&owner_);
    viewer_->SetWidth(kSize);
    viewer_->SetHeight(kSize);
    // With lighting off the glColor3f values reach the pixels unchanged, which the zero-tolerance
    // comparisons rely on.
    viewer_->Buffer()->SetLighting(false);
    viewer_->Buffer()->SetBackgroundColor(0x808080);
    // Draw loads identity matrices, so the camera's position does not change the picture.
    camera_ = static_cast<TGLCamera*>(scene_->Objects()->AddNewChild(TGLCamera::StaticClass()));
    camera_->Position()->SetPoint(0, 0, 3);
    viewer_->SetCamera(camera_);
    direct_ = static_cast<TGLDirectOpenGL*>(scene_->Objects()->AddNewChild(TGLDirectOpenGL::StaticClass()));
    // Runs each time the scene renders this object, so a flag changed between renders takes effect
    // on the next one.
    direct_->OnRender = [this](TObject*, TRenderContextInfo&) { Draw(); };
  }
  void TearDown() override {
    // The viewer goes while the EGL class is still registered; InitializeGLQtContext then restores
    // the context registration for other tests.
    viewer_.reset();
    ClearContextClasses();
    InitializeGLQtContext();
  }

  // In normalised device coordinates: the left half red, the top right quarter green; or, with
  // `gradient`, red rising to the right and green upwards. With `blueInto`, that attachment is
  // painted blue afterwards.
  void Draw() {
    // Identity projection and modelview map vertices straight to normalised device coordinates;
    // both are pushed so the scene's matrices come back at the end.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // With depth testing off, the blue rectangle drawn later at the same depth covers the quads.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glBegin(GL_QUADS);
    if (gradient_) {
      // Smooth shading interpolates the corner colours, e.g. the frame's centre comes out near
      // (0.5, 0.5, 0).
      glColor3f(0, 0, 0);
      glVertex2f(-1, -1);
      glColor3f(1, 0, 0);
      glVertex2f(1, -1);
      glColor3f(1, 1, 0);
      glVertex2f(1, 1);
      glColor3f(0, 1, 0);
      glVertex2f(-1, 1);
    } else {
      // Red quad over x in [-1, 0]; the green one covers x in [0, 1], y in [0, 1]; the bottom
      // right keeps the background.
      glColor3f(1, 0, 0);
      glVertex2f(-1, -1);
      glVertex2f(0, -1);
      glVertex2f(0, 1);
      glVertex2f(-1, 1);
      glColor3f(0, 1, 0);
      glVertex2f(0, 0);
      glVertex2f(1, 0);
      glVertex2f(1, 1);
      glVertex2f(0, 1);
    }
    glEnd();
    // A value of 0 paints nothing, so only attachments after the first can be singled out.
    if (blueInto_ > 0) {
      // Only this attachment receives the blue; the others keep the pattern.
      glDrawBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(blueInto_));
      glColor3f(0, 0, 1);
      glRectf(-1, -1, 1, 1);
      std::vector<GLenum> all;
      // Draws into every attachment of the viewer again, which the GL_DRAW_BUFFERi checks in
      // another test expect.
      for (int i = 0; i < viewer_->BufferCount(); ++i) all.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
      glDrawBuffers(static_cast<GLsizei>(all.size()), all.data());
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }

  // Image rows run top to bottom: left half red, top right green, bottom right grey, i.e. Draw's
  // plain pattern with y flipped.
  static QImage Quarters() {
    QImage image(kSize, kSize, QImage::Format_RGBA8888);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        image.setPixelColor(x, y, x < kSize / 2 ? QColor(255, 0, 0) : y < kSize / 2 ? QColor(0, 255, 0) : kGrey);
    return image;
  }

  // The defaults read the whole frame; a context exists only after a Render.
  QImage ReadFrame(int x = 0, int y = 0, int width = kSize, int height = kSize) {
    TGLContext* context = viewer_->Buffer()->RenderingContext();
    context->Activate();
    const QImage image = gltest::ReadFramebuffer(x, y, width, height);
    context->Deactivate();
    return image;
  }

  // Level `level` of the texture, top row first as ReadFramebuffer gives it.
  QImage TextureImage(TGLTexture& texture, int width, int height, int level = 0) {
    TGLContext* context = viewer_->Buffer()->RenderingContext();
    context->Activate();
    // Four bytes per texel for GL_RGBA with GL_UNSIGNED_BYTE.
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
    glBindTexture(GL_TEXTURE_2D, texture.Handle()->Handle());
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    // Checks the level's width first, so a size mismatch is reported as a failure.
    EXPECT_EQ(w, width);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The state cache of the buffer believes another texture bound: make it forget.
    viewer_->Buffer()->StateCache()->ResetCurrentTextures();
    context->Deactivate();
    QImage image(width, height, QImage::Format_RGBA8888);
    // GL rows come bottom first: GL row y goes to image row height - 1 - y, e.g. row 0 of a 64-row
    // level lands in image row 63.
    for (int y = 0; y < height; ++y)
      std::memcpy(image.scanLine(height - 1 - y), pixels.data() + static_cast<size_t>(y * width * 4),
                  static_cast<size_t>(width * 4));
    return image;
  }

  TComponent owner_{nullptr};
  // Given `owner_` as its owner; the fixture never deletes it.
  TGLStage* scene_ = new TGLStage(&owner_);
  TGLCamera* camera_ = nullptr;
  TGLDirectOpenGL* direct_ = nullptr;
  std::unique_ptr<TGLMemoryViewer> viewer_;
  // Read by Draw at render time, so tests set these before calling Render.
  bool gradient_ = false;
  int blueInto_ = 0;
};

TEST_F(MemoryViewerTest, RendersOffScreen) {
  // No context exists until the first Render.
  EXPECT_EQ(viewer_->Buffer()->RenderingContext(), nullptr);
  viewer_->Render();
  ASSERT_NE(viewer_->Buffer()->RenderingContext(), nullptr);
  EXPECT_EQ(viewer_->Buffer()->Width(), kSize);
  EXPECT_TRUE(gltest::PicturesMatch(ReadFrame(), Quarters(), 0, 0));
}

TEST_F(MemoryViewerTest, SizesAndBufferCountsDropTheContext) {
  TGLMemoryViewer fresh;
  EXPECT_EQ(fresh.Width(), 256);
  EXPECT_EQ(fresh.Height(), 256);
  EXPECT_EQ(fresh.BufferCount(), 1);

  viewer_->Render();
  // Setting the width it already has keeps the context.
  viewer_->SetWidth(kSize);
  EXPECT_NE(viewer_->Buffer()->RenderingContext(), nullptr);
  // 0 is raised to 1, and since the width changed the context is dropped, to be rebuilt by the
  // next Render.
  viewer_->SetWidth(0);
  EXPECT_EQ(viewer_->Width(), 1);
  EXPECT_EQ(viewer_->Buffer()->RenderingContext(), nullptr);
  viewer_->Render();
  // Negative heights are raised to 1 too.
  viewer_->SetHeight(-5);
  EXPECT_EQ(viewer_->Height(), 1);
  EXPECT_EQ(viewer_->Buffer()->RenderingContext(), nullptr);
  viewer_->SetWidth(kSize);
  viewer_->SetHeight(kSize);

  viewer_->Render();
  // Counts above 4 are clamped to 4, and the change drops the context.
  viewer_->SetBufferCount(9);
  EXPECT_EQ(viewer_->BufferCount(), 4);
  EXPECT_EQ(viewer_->Buffer()->RenderingContext(), nullptr);
  viewer_->Render();
  TGLContext* context = viewer_->Buffer()->RenderingContext();
  ASSERT_NE(context, nullptr);
  context->Activate();
  for (int i = 0; i < 4; ++i) {
    GLint drawBuffer = 0;
    // Draw buffer i should name colour attachment i.
    glGetIntegerv(GL_DRAW_BUFFER0 + i, &drawBuffer);
    EXPECT_EQ(drawBuffer, static_cast<GLint>(GL_COLOR_ATTACHMENT0 + i));
  }
  // Every attachment holds the frame.
  for (int i = 0; i < 4; ++i) {
    glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    EXPECT_TRUE(gltest::PicturesMatch(gltest::ReadFramebuffer(0, 0, kSize, kSize), Quarters(), 0, 0)) << i;
  }
  // Reads go back to the first attachment, which ReadFrame and the texture copies read from.
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  context->Deactivate();

  viewer_->SetBufferCount(0);
  EXPECT_EQ(viewer_->BufferCount(), 1);
}

TEST_F(MemoryViewerTest, CopiesUploadOnceThenUpdateInPlace) {
  gradient_ = true;
  viewer_->Render();
  TGLTexture texture(nullptr);
  // Nearest filtering needs no mipmaps, so the first copy is a single TexImage2D.
  texture.SetMinFilter(miNearest);
  EXPECT_FALSE(viewer_->Buffer()->RenderingContext() == nullptr);
  {
    // Scoped so the dispatch table is restored before the pixels are read back.
    UploadCounter counter;
    viewer_->CopyToTexture(&texture);
    EXPECT_EQ(UploadCounter::texImages, 1);
    EXPECT_EQ(UploadCounter::copies, 0);
  }
  ASSERT_TRUE(texture.IsHandleAllocated());
  const QImage first = ReadFrame();
  EXPECT_TRUE(gltest::PicturesMatch(TextureImage(texture, kSize, kSize), first, 0, 0));

  gradient_ = false;
  // Marks the object changed before rendering the quarters pattern into the same context.
  direct_->StructureChanged();
  viewer_->Render();
  {
    UploadCounter counter;
    viewer_->CopyToTexture(&texture);
    // The texture already has storage of this size, so the second copy only updates it.
    EXPECT_EQ(UploadCounter::texImages, 0);
    EXPECT_EQ(UploadCounter::copies, 1);
  }
  EXPECT_TRUE(gltest::PicturesMatch(TextureImage(texture, kSize, kSize), Quarters(), 0, 0));
}

TEST_F(MemoryViewerTest, AMipmappingFilterUploadsEveryLevel) {
  viewer_->Render();
  TGLTexture texture(nullptr);
  // The default minifying filter uses mipmaps.
  ASSERT_EQ(texture.MinFilter(), miLinearMipmapLinear);
  viewer_->CopyToTexture(&texture);
  // Level 1 averages 2 x 2 texels: the quarters' edges fall on even pixels, so it is exact.
  const QImage half = Quarters().scaled(kSize / 2, kSize / 2);
  EXPECT_TRUE(gltest::PicturesMatch(TextureImage(texture, kSize / 2, kSize / 2, 1), half, 0, 0));
}

TEST_F(MemoryViewerTest, AFullUploadReadsFromTheSourceCorner) {
  gradient_ = true;
  viewer_->Render();
  TGLTexture texture(nullptr);
  texture.SetMinFilter(miLinear);
  // Copies the 16 x 16 block at x 8, y 4 of the frame into the texture at (0, 0); the comparison
  // reads the same rectangle, so texel (0, 0) must come from frame pixel (8, 4).
  viewer_->Buffer()->CopyToTexture(&texture, 8, 4, 16, 16, 0, 0, 0, true);
  EXPECT_TRUE(gltest::PicturesMatch(TextureImage(texture, 16, 16), ReadFrame(8, 4, 16, 16), 0, 0));
  // Without a context nothing happens.
  TGLMemoryViewer idle;
  TGLTexture untouched(nullptr);
  idle.CopyToTexture(&untouched);
  EXPECT_FALSE(untouched.IsHandleAllocated());
}

TEST_F(MemoryViewerTest, CopiesOfFurtherColourBuffers) {
  viewer_->SetBufferCount(2);
  // Attachment 1 is painted blue over the pattern; attachment 0 keeps the quarters.
  blueInto_ = 1;
  viewer_->Render();
  TGLTexture second(nullptr), first(nullptr), none(nullptr);
  second.SetMinFilter(miNearest);
  first.SetMinFilter(miNearest);
  viewer_->CopyToTextureMRT(&second, 1);
  // Copied after attachment 1, so the result shows each copy reads its own attachment rather than
  // the last one used.
  viewer_->CopyToTextureMRT(&first, 0);
  QImage blue(kSize, kSize, QImage::Format_RGBA8888);
  blue.fill(QColor(0, 0, 255));
  EXPECT_TRUE(gltest::PicturesMatch(TextureImage(second, kSize, kSize), blue, 0, 0));
  EXPECT_TRUE(gltest::PicturesMatch(TextureImage(first, kSize, kSize), Quarters(), 0, 0));
  // -1 is negative, and 4 and 7 lie beyond the two attachments; none of them allocates the
  // texture.
  for (int index : {-1, 4, 7}) {
    viewer_->CopyToTextureMRT(&none, index);
    EXPECT_FALSE(none.IsHandleAllocated()) << index;
  }
}

TEST_F(MemoryViewerTest, EventsAndCameraLiveInTheBuffer) {
  int before = 0, post = 0, after = 0;
  viewer_->SetBeforeRender([&](TObject*) { ++before; });
  viewer_->SetPostRender([&](TObject*) { ++post; });
  viewer_->SetAfterRender([&](TObject*) { ++after; });
  // Handlers set on the viewer are stored in its buffer.
  EXPECT_TRUE(static_cast<bool>(viewer_->Buffer()->PostRender));
  viewer_->Render();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(post, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(viewer_->Camera(), camera_);
  // Deleting the camera clears the viewer's reference to it.
  delete camera_;
  EXPECT_EQ(viewer_->Camera(), nullptr);
}

TEST(MemoryViewerClass, IsRegisteredByName) {
  const TPersistentClass* c = GetClass("TGLMemoryViewer");
  ASSERT_NE(c, nullptr);
  // Classes that must also be registered by name.
  for (const char* name : {"TGLProxyObject", "TGLDirectOpenGL", "TGLRenderPoint", "TGLMesh"})
    EXPECT_NE(GetClass(name), nullptr) << name;
}

}  // namespace
