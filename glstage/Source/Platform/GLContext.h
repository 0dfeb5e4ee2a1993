#pragma once
// Platform-neutral rendering contexts: counted activation, shared lists and the OpenGL names a
// context owns (display lists, textures, buffer objects, names supplied by events), plus the
// process-wide context manager and `CurrentContext`.
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "glstage/Source/Platform/OpenGL1x.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"

PELU_DECLARE_EXCEPTION(EGLContext, Exception)

enum TGLAntiAliasing { aaDefault, aaNone, aa2x, aa2xHQ, aa4x, aa4xHQ };
enum TGLContextOption { coDoubleBuffered, coStereo };
using TGLContextOptions = TSet<TGLContextOption>;
enum TGLRenderAcceleration { raUnknown, raHardware, raSoftware };

// What a context draws on: a platform object (a window for Qt, nothing for EGL); never owned.
using TGLOutputDevice = void*;

class TGLContext;
class TGLContextHandle;
class TGLContextManager;

// The context that is current in the process, or none.
extern TGLContext* CurrentContext;
// The single context manager; created by InitializeGLContext, gone after FinalizeGLContext.
extern TGLContextManager* ContextManager;
// While true (the default), a failed platform activation is not reported, Deactivate leaves the
// platform context current, and failures of OpenGL object deletion are swallowed.
extern bool IgnoreContextFailures;

class TGLContext : public TObject {
 public:
  // Registers the context with ContextManager.
  TGLContext();
  // Unregisters. A subclass destructor destroys the platform context first (DestroyContext).
  ~TGLContext() override;
  TGLContext(const TGLContext&) = delete;
  TGLContext& operator=(const TGLContext&) = delete;

  // Pixel requirements and options, used by the next creation; "Cannot alter an active context".
  int ColorBits() const { return colorBits_; }
  void SetColorBits(int value);
  int AlphaBits() const { return alphaBits_; }
  void SetAlphaBits(int value);
  int DepthBits() const { return depthBits_; }
  void SetDepthBits(int value);
  int StencilBits() const { return stencilBits_; }
  void SetStencilBits(int value);
  int AccumBits() const { return accumBits_; }
  void SetAccumBits(int value);
  int AuxBuffers() const { return auxBuffers_; }
  void SetAuxBuffers(int value);
  TGLContextOptions Options() const { return options_; }
  void SetOptions(TGLContextOptions value);
  TGLAntiAliasing AntiAliasing() const { return antiAliasing_; }
  void SetAntiAliasing(TGLAntiAliasing value);

  bool Active() const { return activationCount_ > 0; }
  // Activates or deactivates until Active() equals `wanted`.
  void SetActive(bool wanted);
  TGLRenderAcceleration Acceleration() const { return acceleration_; }
  TGLContextManager* Manager() const { return manager_; }

  void CreateContext(TGLOutputDevice outputDevice);
  void CreateMemoryContext(TGLOutputDevice outputDevice, int width, int height, int bufferCount = 1);
  // Joins `other` to this context's sharing list ("Context not created" unless valid).
  void ShareLists(TGLContext* other);
  // Gives every other member of the sharing list a copy of this context's list.
  void PropagateSharedList();
  // The first member of the sharing list other than this context, or none.
  TGLContext* FindSharingContext() const;
  const std::vector<TGLContext*>& SharedContexts() const { return sharedContexts_; }
  const std::vector<TGLContextHandle*>& OwnedHandles() const { return ownedHandles_; }

  // Nesting activation on the current context; the first makes the platform context current.
  void Activate();
  void Deactivate();
  // Hands transferable handles to a sharing context (or releases them), leaves the sharing group
  // and destroys the platform context; the context can be created again.
  void DestroyContext();

  // A platform context exists.
  virtual bool IsValid() const = 0;
  virtual void SwapBuffers() = 0;
  virtual TGLOutputDevice RenderOutputDevice() const = 0;

 protected:
  virtual void DoActivate() = 0;
  virtual void DoDeactivate() = 0;
  virtual void DoCreateContext(TGLOutputDevice outputDevice) = 0;
  virtual void DoCreateMemoryContext(TGLOutputDevice outputDevice, int width, int height, int bufferCount) = 0;
  virtual void DoShareLists(TGLContext* other) = 0;
  virtual void DoDestroyContext() = 0;

  void SetAcceleration(TGLRenderAcceleration value) { acceleration_ = value; }

 private:
  friend class TGLContextHandle;
  friend class TGLContextManager;
  void CheckInactive() const;
  // Deactivates completely and returns the number of activations, so that ResumeActivation can
  // make the context current again with the same nesting.
  int SuspendActivation();
  void ResumeActivation(int count);

  int colorBits_ = 32;
  int alphaBits_ = 0;
  int depthBits_ = 0;
  int stencilBits_ = 0;
  int accumBits_ = 0;
  int auxBuffers_ = 0;
  TGLAntiAliasing antiAliasing_ = aaDefault;
  TGLContextOptions options_;
  TGLContextManager* manager_ = nullptr;
  int activationCount_ = 0;
  std::vector<TGLContext*> sharedContexts_;
  std::vector<TGLContextHandle*> ownedHandles_;
  TGLRenderAcceleration acceleration_ = raUnknown;
};

// An OpenGL name that lives in a context. Concrete classes call DestroyHandle in their destructor.
class TGLContextHandle : public TObject {
 public:
  TGLContextHandle() = default;
  ~TGLContextHandle() override;
  TGLContextHandle(const TGLContextHandle&) = delete;
  TGLContextHandle& operator=(const TGLContextHandle&) = delete;

  // Creates a handle of class T and allocates it; "Auto-allocation failed" when asked to fail and
  // no name came back.
  template <class T, class... Args>
  static std::unique_ptr<T> CreateAndAllocate(bool failIfAllocationFailed = true, Args&&... args) {
    auto handle = std::make_unique<T>(std::forward<Args>(args)...);
    handle->AllocateHandle();
    if (failIfAllocationFailed && handle->Handle() == 0) throw EGLContext("Auto-allocation failed");
    return handle;
  }

  // Asks the current context for a name; requires no name yet and a current context.
  void AllocateHandle();
  // Deletes the OpenGL object in its context (activating that context when needed).
  void DestroyHandle();
  // Deletes the object in the current context and drops the name; used while the owner is current.
  void ForgetHandle();

  GLuint Handle() const { return handle_; }
  TGLContext* RenderingContext() const { return renderingContext_; }
  virtual bool Transferable() const { return true; }

 protected:
  virtual GLuint DoAllocateHandle() = 0;
  virtual void DoDestroyHandle() = 0;

 private:
  friend class TGLContext;
  void SafeDestroy();
  TGLContext* renderingContext_ = nullptr;
  GLuint handle_ = 0;
};

// A name supplied and released by events.
class TGLVirtualHandle : public TGLContextHandle {
 public:
  ~TGLVirtualHandle() override;
  std::function<void(TObject* sender, GLuint& handle)> OnAllocate;
  std::function<void(TObject* sender, GLuint& handle)> OnDestroy;

 protected:
  GLuint DoAllocateHandle() override;
  void DoDestroyHandle() override;
};

// One display list.
class TGLListHandle : public TGLContextHandle {
 public:
  ~TGLListHandle() override;

 protected:
  GLuint DoAllocateHandle() override;
  void DoDestroyHandle() override;
};

// One texture name.
class TGLTextureHandle : public TGLContextHandle {
 public:
  ~TGLTextureHandle() override;

 protected:
  GLuint DoAllocateHandle() override;
  void DoDestroyHandle() override;
};

// One buffer object (GL_ARB_vertex_buffer_object); no name without the extension.
class TGLBufferObjectHandle : public TGLContextHandle {
 public:
  ~TGLBufferObjectHandle() override;

  // Creates a handle of class T, allocates it and uploads `size` bytes.
  template <class T>
  static std::unique_ptr<T> CreateFromData(const void* data, GLsizeiptr size, GLenum usage) {
    auto handle = std::make_unique<T>();
    handle->AllocateHandle();
    handle->BindBufferData(data, size, usage);
    handle->UnBind();
    return handle;
  }

  virtual GLenum Target() const = 0;
  void Bind();
  void UnBind();
  void BufferData(const void* data, GLsizeiptr size, GLenum usage);
  void BindBufferData(const void* data, GLsizeiptr size, GLenum usage);

 protected:
  GLuint DoAllocateHandle() override;
  void DoDestroyHandle() override;
};

class TGLVBOHandle : public TGLBufferObjectHandle {};

class TGLVBOArrayBufferHandle : public TGLVBOHandle {
 public:
  GLenum Target() const override { return GL_ARRAY_BUFFER_ARB; }
};

class TGLVBOElementArrayHandle : public TGLVBOHandle {
 public:
  GLenum Target() const override { return GL_ELEMENT_ARRAY_BUFFER_ARB; }
};

// Framebuffer-object calls of OpenGL 3.0, or of GL_EXT_framebuffer_object (same signatures), as
// the binding of the current context offers them. The platform contexts draw into framebuffer
// objects where they have no window.
struct TFramebufferApi {
  decltype(GLDispatch.GenFramebuffers) GenFramebuffers;
  decltype(GLDispatch.DeleteFramebuffers) DeleteFramebuffers;
  decltype(GLDispatch.BindFramebuffer) BindFramebuffer;
  decltype(GLDispatch.GenRenderbuffers) GenRenderbuffers;
  decltype(GLDispatch.DeleteRenderbuffers) DeleteRenderbuffers;
  decltype(GLDispatch.BindRenderbuffer) BindRenderbuffer;
  decltype(GLDispatch.RenderbufferStorage) RenderbufferStorage;
  decltype(GLDispatch.FramebufferRenderbuffer) FramebufferRenderbuffer;
  decltype(GLDispatch.CheckFramebufferStatus) CheckFramebufferStatus;
};

// The calls of the current binding; EGLContext "Framebuffer objects are not supported" without.
TFramebufferApi FramebufferApi();

// raSoftware for Mesa's software renderers (llvmpipe, softpipe, swrast), raHardware otherwise.
TGLRenderAcceleration AccelerationOfRenderer(std::string_view renderer);

// Makes a context of a registered class.
using TGLContextClass = std::unique_ptr<TGLContext> (*)();

class TGLContextManager : public TObject {
 public:
  TGLContextManager() = default;
  ~TGLContextManager() override = default;

  // A context of the first registered class, or none when no class is registered.
  std::unique_ptr<TGLContext> CreateContext();

  // The registered contexts with the lock held; UnlockList releases it.
  std::vector<TGLContext*>& LockList();
  void UnlockList();
  int ContextCount();

  // "Invalid context registration" for a second registration or an unknown context.
  void RegisterContext(TGLContext* context);
  void UnRegisterContext(TGLContext* context);
  void NoteContextCreated();
  // When the count of created platform contexts returns to 0, the queued notifications run,
  // the last queued first.
  void NoteContextDestroyed();
  int CreatedContextCount();
  // Queues a notification for the moment no platform context remains.
  void QueueEndOfContextsNotification(TObject* object, TNotifyEvent event);

  // Ends the manager; frees it (and clears ContextManager) when no context is registered.
  void Terminate();
  bool Terminated() const { return terminated_; }

 private:
  struct TNotification {
    TObject* object;
    TNotifyEvent event;
  };
  std::mutex lock_;
  std::vector<TGLContext*> list_;
  bool terminated_ = false;
  std::vector<TNotification> notifications_;
  int createdCount_ = 0;
};

// Appends a context class; the first one registered is what the manager creates.
void RegisterContextClass(TGLContextClass contextClass);
// Forgets every registered class (unit shutdown).
void ClearContextClasses();

void InitializeGLContext();
void FinalizeGLContext();
