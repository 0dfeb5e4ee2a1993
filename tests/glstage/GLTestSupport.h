#pragma once
// Helpers of the OpenGL tests: a headless EGL context with a pbuffer, a recorder that swaps
// members of the dispatch table for wrappers that log each call before passing it on, and the
// comparison of a rendered picture with an expected one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "glstage/Source/Platform/GLEGLContext.h"

#include <QtGui/QImage>

namespace gltest {

// A created memory context of width x height, active for the lifetime of the object.
class ActiveContext {
 public:
  explicit ActiveContext(int width = 16, int height = 16) {
    context_ = std::make_unique<TGLEGLContext>();
    context_->SetDepthBits(24);
    context_->CreateMemoryContext(nullptr, width, height);
    context_->Activate();
  }
  ~ActiveContext() {
    if (context_->Active()) context_->SetActive(false);
  }
  TGLEGLContext& operator*() { return *context_; }
  TGLEGLContext* operator->() { return context_.get(); }
  TGLEGLContext* get() { return context_.get(); }

 private:
  std::unique_ptr<TGLEGLContext> context_;
};

// Names of the calls made through the table while a recorder lives, e.g. "glEnable(0x0BE2)".
class CallRecorder {
 public:
  CallRecorder();
  ~CallRecorder();
  CallRecorder(const CallRecorder&) = delete;
  CallRecorder& operator=(const CallRecorder&) = delete;

  const std::vector<std::string>& Calls() const;
  // Number of recorded calls whose text starts with `prefix` ("glEnable(" or "glMaterialfv").
  int Count(const std::string& prefix) const;
  void Clear();
};

// The pixels of a rectangle of the current read buffer, top row first, as RGBA8888.
QImage ReadFramebuffer(int x, int y, int width, int height);

// Largest and mean absolute difference over the R, G, B and A bytes of two pictures of one size.
struct PictureDifference {
  int Max = 0;
  double Mean = 0;
};
PictureDifference ComparePictures(const QImage& actual, const QImage& expected);

// Success when both pictures have the same size, the largest channel difference is at most
// `maxThreshold` and the mean one at most `meanThreshold`. Otherwise both pictures are saved as
// PNG files (in $PELU_TEST_OUTPUT_DIR, else the temporary folder), named after the running test,
// and the message gives the numbers and the two paths. A caller whose threshold is not zero says
// why next to it.
::testing::AssertionResult PicturesMatch(const QImage& actual, const QImage& expected, int maxThreshold,
                                         double meanThreshold);

}  // namespace gltest
