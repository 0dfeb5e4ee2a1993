#pragma once
// Helpers of the OpenGL tests: a headless EGL context with a pbuffer, and a recorder that swaps
// members of the dispatch table for wrappers that log each call before passing it on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "glstage/Source/Platform/GLEGLContext.h"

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

}  // namespace gltest
