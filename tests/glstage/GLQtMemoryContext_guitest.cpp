// Memory contexts of the Qt context on an X display (Xvfb, Mesa's software GLX): drawing into
// framebuffer objects, their attachments, refusals, and the objects every context shares.
#include <gtest/gtest.h>

// Qt's native-interface header names EGL's context type like the engine's exception class.
#define EGLContext EGLContextHandle
#include <QtGui/QOpenGLContext>
#undef EGLContext

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "glstage/Source/Platform/GLEGLContext.h"
#include "glstage/Source/Platform/GLQtContext.h"

namespace {

// Returns the engine exception's message, or "(no exception)" when the action throws nothing.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

TEST(GLQtMemoryContext, RendersAndReadsBack) {
  TGLQtContext context;
  context.SetDepthBits(24);
  context.CreateMemoryContext(nullptr, 300, 200);
  EXPECT_NE(context.RenderOutputDevice(), nullptr);
  EXPECT_EQ(context.Window(), nullptr);
  EXPECT_NE(context.FramebufferObject(), 0u);
  EXPECT_EQ(context.SurfaceWidth(), 300);
  EXPECT_EQ(context.SurfaceHeight(), 200);
  EXPECT_EQ(context.Acceleration(), raSoftware);
  EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);  // creation left nothing current

  context.Activate();
  glViewport(0, 0, 300, 200);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 300, 0, 200, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3f(1, 0, 0);
  // 150 × 100 = 15000 red pixels, leaving 60000 − 15000 = 45000 blue ones; 32 colour bits give
  // 8-bit channels, so exact 255 and 0 can be matched.
  glRecti(0, 0, 150, 100);  // the lower left quarter
  std::vector<GLubyte> pixels(300 * 200 * 4);
  glReadPixels(0, 0, 300, 200, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  context.Deactivate();
  int red = 0, blue = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 0) ++red;
    if (pixels[i] == 0 && pixels[i + 1] == 0 && pixels[i + 2] == 255) ++blue;
  }
  EXPECT_EQ(red, 150 * 100);
  EXPECT_EQ(blue, 300 * 200 - 150 * 100);
  // (199 × 300 + 299) × 4 + 2 is the blue byte of the last pixel in memory, which is the top-right
  // corner.
  EXPECT_EQ(pixels[(199 * 300 + 299) * 4 + 2], 255);  // top right is blue: row 0 is the bottom
}

// Colour bits pick the renderbuffer type: 32 gives normalized 8-bit, 64 gives 16-bit float and 128
// gives 32-bit float; each attached buffer must also be wired to draw buffer i.
TEST(GLQtMemoryContext, OneAttachmentPerBufferOfTheColourType) {
  struct Case {
    int colorBits, buffers;
    GLint componentType, redSize;
  };
  for (const Case c : {Case{32, 1, GL_UNSIGNED_NORMALIZED, 8}, Case{32, 3, GL_UNSIGNED_NORMALIZED, 8},
                       Case{64, 2, GL_FLOAT, 16}, Case{128, 1, GL_FLOAT, 32}}) {
    SCOPED_TRACE("colour bits " + std::to_string(c.colorBits) + ", buffers " + std::to_string(c.buffers));
    TGLQtContext context;
    context.SetColorBits(c.colorBits);
    context.CreateMemoryContext(nullptr, 8, 8, c.buffers);
    context.Activate();
    // Four attachment points are checked, so even the three-buffer case proves the points past the
    // count are empty.
    for (int i = 0; i < 4; ++i) {
      const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
      GLint type = GL_NONE;
      glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
      EXPECT_EQ(type, i < c.buffers ? GL_RENDERBUFFER : GL_NONE) << "attachment " << i;
      if (i >= c.buffers) continue;
      GLint component = 0, red = 0, drawBuffer = GL_NONE;
      glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE,
                                            &component);
      glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
      glGetIntegerv(GL_DRAW_BUFFER0 + static_cast<GLenum>(i), &drawBuffer);
      EXPECT_EQ(component, c.componentType);
      EXPECT_EQ(red, c.redSize);
      EXPECT_EQ(drawBuffer, static_cast<GLint>(attachment));
    }
    context.Deactivate();
  }
}

TEST(GLQtMemoryContext, RefusedFramebufferLeavesNothingBehind) {
  TGLQtContext outer;
  outer.CreateMemoryContext(nullptr, 4, 4);
  outer.Activate();
  QOpenGLContext* current = QOpenGLContext::currentContext();
  // Too many buffers and a zero width are both refused with the same message.
  for (const auto& [width, height, buffers] : {std::array<int, 3>{8, 8, 1000}, std::array<int, 3>{0, 8, 1}}) {
    TGLQtContext context;
    EXPECT_EQ(MessageOf([&, w = width, h = height, b = buffers] { context.CreateMemoryContext(nullptr, w, h, b); }),
              "Format not supported for pbuffer operation.");
    EXPECT_FALSE(context.IsValid());
    EXPECT_EQ(context.RenderOutputDevice(), nullptr);
    // After each refusal the outer context is current again, so a failed creation does not change
    // what is current.
    EXPECT_EQ(QOpenGLContext::currentContext(), current);
  }
  outer.Deactivate();
}

// A display list made in `a` is visible in `b` before ShareLists is called; sharing with an EGL
// context is refused.
TEST(GLQtContextSharing, ObjectsOfOneAreSeenByAnotherAndOtherKindsAreRefused) {
  TGLQtContext a, b;
  a.CreateMemoryContext(nullptr, 4, 4);
  b.CreateMemoryContext(nullptr, 4, 4);
  a.Activate();
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glEndList();
  a.Deactivate();
  b.Activate();
  EXPECT_TRUE(glIsList(list));
  b.Deactivate();
  a.ShareLists(&b);
  EXPECT_EQ(a.SharedContexts(), (std::vector<TGLContext*>{&a, &b}));

  TGLEGLContext other;
  other.CreateMemoryContext(nullptr, 4, 4);
  EXPECT_EQ(MessageOf([&] { a.ShareLists(&other); }), "Incompatible contexts");
}

}  // namespace
