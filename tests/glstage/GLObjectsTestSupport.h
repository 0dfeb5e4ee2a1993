#pragma once
// Pictures of scene objects: a scene drawn by the render walk into a 256 x 256 EGL pbuffer, seen
// orthographically (the square [-1, 1]² fills the picture, 128 pixels per unit, looking down -Z) or
// through a camera; a 2 x 2 texture whose texels are easy to tell apart, and the picture that a
// textured rectangle should give.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "GLTestSupport.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/OpenGL1x.h"
#include "glstage/Source/Platform/XOpenGL.h"

namespace gltest {

constexpr int kPictureSize = 256;
// 128/255: a clear colour that reads back as exactly 128.
const QColor kBackground(128, 128, 128);

// Texel (column, row), row 0 at t = 0.
inline QColor TexelColor(int column, int row) {
  static const QColor colors[2][2] = {{QColor(255, 0, 0), QColor(0, 255, 0)}, {QColor(0, 0, 255), QColor(255, 255, 0)}};
  return colors[row & 1][column & 1];
}

// The colour of the texture at (s, t), repeated, nearest texel.
inline QColor TextureAt(double s, double t) {
  return TexelColor(static_cast<int>(std::floor(s * 2)), static_cast<int>(std::floor(t * 2)));
}

// The orthographic picture: `at(x, y)` gives the colour at the centre of each pixel in scene units,
// or an invalid colour for the background.
inline QImage BuildPicture(const std::function<QColor(double x, double y)>& at) {
  QImage image(kPictureSize, kPictureSize, QImage::Format_RGBA8888);
  for (int row = 0; row < kPictureSize; ++row)
    for (int column = 0; column < kPictureSize; ++column) {
      const double x = (column + 0.5) / 128 - 1;
      const double y = (kPictureSize - 1 - row + 0.5) / 128 - 1;
      const QColor c = at(x, y);
      image.setPixelColor(column, row, c.isValid() ? c : kBackground);
    }
  return image;
}

class ObjectPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rci_.StateCache = &cache_;
    rci_.Scene = &scene_;
    rci_.ObjectsSorting = osNone;
    rci_.VisibilityCulling = vcNone;
  }
  void TearDown() override {
    xglMapTexCoordToNull();
    if (texture_ != 0) glDeleteTextures(1, &texture_);
  }

  template <class T>
  T* Add(TGLBaseSceneObject* parent = nullptr) {
    return static_cast<T*>((parent != nullptr ? parent : scene_.Objects())->AddNewChild(T::StaticClass()));
  }

  // The 2 x 2 texture, nearest and repeated, replacing the fragment colour.
  void UseTexture() {
    unsigned char texels[2][2][4];
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < 2; ++column) {
        const QColor c = TexelColor(column, row);
        texels[row][column][0] = static_cast<unsigned char>(c.red());
        texels[row][column][1] = static_cast<unsigned char>(c.green());
        texels[row][column][2] = static_cast<unsigned char>(c.blue());
        texels[row][column][3] = 255;
      }
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    xglMapTexCoordToMain();
  }

  void Clear() {
    glViewport(0, 0, kPictureSize, kPictureSize);
    glClearColor(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glColor4f(1, 1, 1, 1);
  }

  QImage Finish() {
    glFinish();
    return ReadFramebuffer(0, 0, kPictureSize, kPictureSize);
  }

  QImage RenderOrtho() {
    Clear();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    scene_.Objects()->Render(rci_);
    return Finish();
  }

  // Through `camera`, which the caller has placed in the scene.
  QImage RenderThrough(TGLCamera* camera) {
    Clear();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    camera->ApplyPerspective({0, 0, kPictureSize, kPictureSize}, kPictureSize, kPictureSize, 96);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    camera->Apply();
    rci_.CameraPosition = camera->AbsolutePosition();
    scene_.Objects()->Render(rci_);
    return Finish();
  }

  ActiveContext context_{kPictureSize, kPictureSize};
  TComponent owner_{nullptr};
  TGLStage scene_{&owner_};
  TGLStateCache cache_;
  TRenderContextInfo rci_;
  GLuint texture_ = 0;
};

}  // namespace gltest
