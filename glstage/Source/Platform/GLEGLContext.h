#pragma once
// A rendering context over EGL on Mesa's surfaceless platform: needs no X server. A memory context
// draws into a pbuffer of the size asked; asked for several colour buffers, into a framebuffer
// object of that size with one colour attachment per buffer (Mesa has no auxiliary buffers). A
// plain context has no surface: given a TGLEGLOutput as its output device it draws into a
// framebuffer object of the output's size (an off-screen window), without one it has no
// framebuffer at all. Every context joins one process-wide share group, so display lists and
// textures made in one are visible in all; ShareLists only checks that the other context is of
// this kind.
#include <vector>

#include "glstage/Source/Platform/GLContext.h"

// The off-screen window of a plain EGL context. The context's framebuffer object follows its size
// at each activation; the output is not owned and must outlive the context.
struct TGLEGLOutput {
  int Width = 0;
  int Height = 0;
};

class TGLEGLContext : public TGLContext {
 public:
  TGLEGLContext() = default;
  ~TGLEGLContext() override;

  bool IsValid() const override { return context_ != nullptr; }
  // Nothing to present: neither a pbuffer nor the surfaceless context has a window.
  void SwapBuffers() override {}
  TGLOutputDevice RenderOutputDevice() const override { return outputDevice_; }

  // The EGL configuration chosen at creation (its id is the "pixel format" of the binding).
  int ConfigID() const { return configID_; }
  // Sizes of the configuration chosen at creation.
  int RedBits() const { return redBits_; }
  int GreenBits() const { return greenBits_; }
  int BlueBits() const { return blueBits_; }
  int ConfigAlphaBits() const { return configAlphaBits_; }
  int ConfigDepthBits() const { return configDepthBits_; }
  int ConfigStencilBits() const { return configStencilBits_; }
  int Samples() const { return samples_; }
  // Size of the pbuffer, or of the framebuffer object after the last activation.
  int SurfaceWidth() const { return width_; }
  int SurfaceHeight() const { return height_; }
  // The framebuffer object standing in for a window, 0 without one.
  GLuint FramebufferObject() const { return framebuffer_; }

  // Makes TGLEGLContext what ContextManager creates (when registered first).
  static std::unique_ptr<TGLContext> CreateInstance();

 protected:
  void DoActivate() override;
  void DoDeactivate() override;
  void DoCreateContext(TGLOutputDevice outputDevice) override;
  void DoCreateMemoryContext(TGLOutputDevice outputDevice, int width, int height, int bufferCount) override;
  void DoShareLists(TGLContext* other) override;
  void DoDestroyContext() override;

 private:
  void Create(bool withPbuffer, int width, int height);
  void ReadAcceleration();
  // Makes the framebuffer object match the output's size and binds it.
  void UpdateFramebuffer();
  // The framebuffer object of a memory context of several colour buffers, made at the first
  // activation: one colour attachment per buffer, all drawn into.
  void CreateMemoryFramebuffer();
  void DeleteFramebuffer();

  TGLOutputDevice outputDevice_ = nullptr;
  void* config_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
  int configID_ = 0;
  int redBits_ = 0, greenBits_ = 0, blueBits_ = 0, configAlphaBits_ = 0;
  int configDepthBits_ = 0, configStencilBits_ = 0, samples_ = 0;
  int width_ = 0, height_ = 0;
  TGLEGLOutput* output_ = nullptr;
  GLuint framebuffer_ = 0, colorBuffer_ = 0, depthBuffer_ = 0;
  // Colour buffers of a memory context, 1 for the pbuffer alone; attachments 1.. beyond the first.
  int memoryBufferCount_ = 1;
  std::vector<GLuint> extraColorBuffers_;
};

// True when an EGL display for headless OpenGL can be opened in this process.
bool EGLAvailable();
// Registers TGLEGLContext as a context class of the manager.
void RegisterGLEGLContext();
