// The scene buffer's settings, context and camera, the fog environment, and the scene's list of
// buffers. The frame itself is drawn in GLStage_frame.cpp.
#include <algorithm>

#include "glstage/Source/GLStage.h"
#include "glstage/Source/Platform/GLState.h"

// ---------------------------------------------------------------------------------------------------
// The scene's buffers
// ---------------------------------------------------------------------------------------------------

void TGLStage::AddBuffer(TGLStageBuffer* buffer) {
  // The list is created on the first add and freed when the last buffer leaves, so a null list
  // means the scene has no buffers.
  if (!buffers_) buffers_ = std::make_unique<TPersistentObjectList>();
  // Adding a buffer that is already present does nothing, so its scene link and list sharing are
  // not repeated.
  if (buffers_->IndexOf(buffer) >= 0) return;
  buffers_->Add(buffer);
  buffer->joinedScene_ = this;
  // The first buffer's context becomes the base. It stays null if that buffer has no context yet,
  // and it is retried on each later add.
  if (baseContext_ == nullptr) baseContext_ = static_cast<TGLStageBuffer*>(buffers_->First())->RenderingContext();
  // Each later buffer that has a context shares display lists with the base context, so GL objects
  // made in one context can be used in the others.
  if (buffers_->Count() > 1 && baseContext_ != nullptr && buffer->RenderingContext() != nullptr)
    baseContext_->ShareLists(buffer->RenderingContext());
}

void TGLStage::RemoveBuffer(TGLStageBuffer* buffer) {
  if (!buffers_) return;
  const int32_t index = buffers_->IndexOf(buffer);
  if (index < 0) return;
  // The link is cleared only if the buffer points at this scene, so a buffer already joined to
  // another scene keeps its link.
  if (buffer->joinedScene_ == this) buffer->joinedScene_ = nullptr;
  // Removing the last buffer frees the list. Otherwise the base context moves to the buffer that
  // is now first, and it may become null if that buffer has no context.
  if (buffers_->Count() == 1) {
    buffers_.reset();
    baseContext_ = nullptr;
  } else {
    buffers_->Delete(index);
    baseContext_ = static_cast<TGLStageBuffer*>(buffers_->First())->RenderingContext();
  }
  if (currentBuffer_ == buffer) currentBuffer_ = nullptr;
}

int32_t TGLStage::BufferCount() const { return buffers_ ? buffers_->Count() : 0; }

TGLStageBuffer* TGLStage::Buffers(int32_t index) const {
  if (!buffers_ || index < 0 || index >= buffers_->Count()) return nullptr;
  return static_cast<TGLStageBuffer*>(buffers_->Items(index));
}

void TGLStage::NotifyBuffers() {
  if (!buffers_) return;
  // A buffer's change event may make it leave the list; walk a copy.
  std::vector<TGLStageBuffer*> buffers;
  for (int32_t i = 0; i < buffers_->Count(); ++i) buffers.push_back(static_cast<TGLStageBuffer*>(buffers_->Items(i)));
  // Membership is checked again before each call, because an earlier handler may have removed
  // later buffers or freed the whole list.
  for (TGLStageBuffer* buffer : buffers)
    if (buffers_ && buffers_->IndexOf(buffer) >= 0) buffer->NotifyChange(this);
}

// All links are dropped at once without calling RemoveBuffer on each buffer. The buffers keep
// their contexts but no longer point at this scene.
void TGLStage::ForgetBuffers() {
  if (!buffers_) return;
  for (int32_t i = 0; i < buffers_->Count(); ++i) static_cast<TGLStageBuffer*>(buffers_->Items(i))->joinedScene_ = nullptr;
  buffers_.reset();
  baseContext_ = nullptr;
  currentBuffer_ = nullptr;
  currentCamera_ = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Fog environment
// ---------------------------------------------------------------------------------------------------

TGLFogEnvironment::TGLFogEnvironment(TPersistent* owner) : TGLUpdateAbleObject(owner) {
  // The default fog colour is opaque black, the same colour IsAtDefaultValues tests for.
  fogColor_ = std::make_unique<TGLColor>(this, TVector{0, 0, 0, 1});
}

TGLFogEnvironment::~TGLFogEnvironment() = default;

void TGLFogEnvironment::SetFogColor(const TGLColor* value) {
  // A null colour is ignored and sends no notification.
  if (value == nullptr) return;
  fogColor_->Assign(value);
  NotifyChange(this);
}

void TGLFogEnvironment::SetFogStart(float value) {
  // Each setter returns early on an equal value, so observers hear only real changes.
  if (value == fogStart_) return;
  fogStart_ = value;
  NotifyChange(this);
}

void TGLFogEnvironment::SetFogEnd(float value) {
  if (value == fogEnd_) return;
  fogEnd_ = value;
  NotifyChange(this);
}

void TGLFogEnvironment::SetFogMode(TFogMode value) {
  if (value == fogMode_) return;
  fogMode_ = value;
  NotifyChange(this);
}

void TGLFogEnvironment::SetFogDistance(TFogDistance value) {
  if (value == fogDistance_) return;
  fogDistance_ = value;
  NotifyChange(this);
}

// The defaults are compared exactly: black opaque colour, start 10, end 1000, linear mode and
// default distance.
bool TGLFogEnvironment::IsAtDefaultValues() const {
  const TVector& c = fogColor_->Color();
  return c.X == 0 && c.Y == 0 && c.Z == 0 && c.W == 1 && fogStart_ == 10 && fogEnd_ == 1000 && fogMode_ == fmLinear &&
         fogDistance_ == fdDefault;
}

void TGLFogEnvironment::Assign(const TPersistent* source) {
  const auto* src = dynamic_cast<const TGLFogEnvironment*>(source);
  if (src == nullptr) {
    TGLUpdateAbleObject::Assign(source);
    return;
  }
  // One notification for the whole copy.
  ++updating_;
  fogColor_->Assign(src->fogColor_.get());
  --updating_;
  fogStart_ = src->fogStart_;
  fogEnd_ = src->fogEnd_;
  fogMode_ = src->fogMode_;
  fogDistance_ = src->fogDistance_;
  NotifyChange(this);
}

// ---------------------------------------------------------------------------------------------------
// Buffer: creation, settings, camera
// ---------------------------------------------------------------------------------------------------

// Hears that the buffer's camera is being freed.
class TGLStageBuffer::TCameraWatch : public TComponent {
 public:
  // The watch has no owner component and exists only to receive free notifications for the
  // buffer's camera.
  explicit TCameraWatch(TGLStageBuffer* buffer) : TComponent(nullptr), buffer_(buffer) {}

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    // Only the removal of the buffer's current camera is handled. Every notification still reaches
    // the base handler.
    if (operation == opRemove && component != nullptr && component == buffer_->camera_) {
      // The camera is half destroyed: only the scene remembered at joining is asked.
      buffer_->LeaveScene();
      // The pointer is cleared without RemoveFreeNotification, because the camera is already being
      // destroyed.
      buffer_->camera_ = nullptr;
      buffer_->NotifyChange(buffer_);
    }
    TComponent::Notification(component, operation);
  }

 private:
  TGLStageBuffer* buffer_;
};

TGLStageBuffer::TGLStageBuffer(TPersistent* owner) : TGLUpdateAbleObject(owner) {
  fogEnvironment_ = std::make_unique<TGLFogEnvironment>(this);
  // The default ambient colour is opaque grey at 0.2.
  ambientColor_ = std::make_unique<TGLColor>(this, TVector{0.2f, 0.2f, 0.2f, 1});
  stateCache_ = std::make_unique<TGLStateCache>();
  cameraWatch_ = std::make_unique<TCameraWatch>(this);
  ResetPerformanceMonitor();
}

TGLStageBuffer::~TGLStageBuffer() {
  stateCache_.reset();
  LeaveScene();
  // The watch is unregistered so that the camera cannot later notify a buffer that is gone.
  if (camera_ != nullptr) cameraWatch_->RemoveFreeNotification(camera_);
  camera_ = nullptr;
  DestroyRenderingContext();
  ambientColor_.reset();
  afterRenderList_.Clear();
  fogEnvironment_.reset();
}

void TGLStageBuffer::LeaveScene() {
  if (joinedScene_ != nullptr) joinedScene_->RemoveBuffer(this);
  joinedScene_ = nullptr;
}

// Translates the buffer's settings into the context's pixel format. CreateRenderingContext calls
// it after the context object exists and before the platform context is made.
void TGLStageBuffer::SetupRCOptions(TGLContext* context) {
  TGLContextOptions options;
  if (contextOptions_.Contains(roDoubleBuffer)) options.Include(coDoubleBuffered);
  if (contextOptions_.Contains(roStereo)) options.Include(coStereo);
  context->SetOptions(options);
  // Any colour depth not listed gives 24 bits. For example, cd16bits gives 16, and roNoColorBuffer
  // forces 0 whatever the depth.
  int colorBits = 24;
  switch (colorDepth_) {
    case cd8bits: colorBits = 8; break;
    case cd16bits: colorBits = 16; break;
    case cdFloat64bits: colorBits = 64; break;
    case cdFloat128bits: colorBits = 128; break;
    default: break;
  }
  context->SetColorBits(contextOptions_.Contains(roNoColorBuffer) ? 0 : colorBits);
  // Depth precision gives 24 bits unless dp16bits or dp32bits picks 16 or 32.
  int depthBits = 24;
  switch (depthPrecision_) {
    case dp16bits: depthBits = 16; break;
    case dp32bits: depthBits = 32; break;
    default: break;
  }
  context->SetDepthBits(depthBits);
  // Stencil and destination alpha are either 8 bits when their option is set or 0 when it is not.
  context->SetStencilBits(contextOptions_.Contains(roStencilBuffer) ? 8 : 0);
  context->SetAlphaBits(contextOptions_.Contains(roDestinationAlpha) ? 8 : 0);
  context->SetAccumBits(accumBufferBits_);
  context->SetAuxBuffers(0);
  context->SetAntiAliasing(antiAliasing_);
  // The handler runs last, so it can override any value set above.
  if (OnPrepareGLContext) OnPrepareGLContext(this);
}

void TGLStageBuffer::CreateRenderingContext(TGLOutputDevice device, bool memoryContext, int bufferCount) {
  // Any previous context is destroyed first, so a buffer holds at most one context.
  DestroyRenderingContext();
  // This guard resets rendering_ and creatingContext_ on every exit, including a throw. While they
  // are set, NotifyChange stays silent and DestroyRenderingContext frees at once instead of
  // deferring.
  struct RenderingFlag {
    bool& flag;
    bool& creating;
    ~RenderingFlag() { flag = creating = false; }
  } flag{rendering_, creatingContext_};
  rendering_ = creatingContext_ = true;
  // With no context manager, or when the manager returns nothing, creation fails with an
  // exception.
  std::unique_ptr<TGLContext> context = ContextManager != nullptr ? ContextManager->CreateContext() : nullptr;
  if (!context) throw Exception("Failed to create RenderingContext.");
  SetupRCOptions(context.get());
  // A context whose creation raised is freed here; the buffer keeps none.
  if (memoryContext)
    context->CreateMemoryContext(device, viewport_.Width, viewport_.Height, bufferCount);
  else
    context->CreateContext(device);
  // The buffer takes ownership only after the platform context exists.
  renderingContext_ = std::move(context);
  // The inner handler deactivates the context before rethrowing, and the outer one then drops it.
  // A failed setup therefore leaves renderingContext_ null.
  try {
    renderingContext_->Activate();
    try {
      if (!GL_VERSION_1_1) throw EOpenGLError("Need at least OpenGL version 1.1");
      glViewport(0, 0, viewport_.Width, viewport_.Height);
      SetupRenderingContext();
      // The background window colour becomes the RGBA clear colour.
      const TVector color = ConvertWinColor(backgroundColor_);
      glClearColor(color.X, color.Y, color.Z, color.W);
    } catch (...) {
      renderingContext_->Deactivate();
      throw;
    }
    renderingContext_->Deactivate();
  } catch (...) {
    // Later renders do nothing rather than draw with a context that failed its checks.
    renderingContext_.reset();
    throw;
  }
}

void TGLStageBuffer::DestroyRenderingContext() {
  // With no context this returns without touching the scene link.
  if (!renderingContext_) return;
  // The buffer leaves the scene first, so the scene's base context moves off the context being
  // destroyed.
  LeaveScene();
  // rendering_ is also set while a context is being created, but creatingContext_ marks that case,
  // and the context is then freed at once.
  if (rendering_ && !creatingContext_) {
    // A frame is on the stack (its window is going from inside it): the platform context goes now,
    // the object when the frame ends.
    try {
      // Errors from the platform are ignored here because the context object is kept until the
      // frame ends anyway.
      renderingContext_->DestroyContext();
    } catch (...) {
    }
    freeContextAfterFrame_ = true;
    return;
  }
  renderingContext_.reset();
}

void TGLStageBuffer::Resize(int32_t width, int32_t height) {
  // Sizes are clamped to at least 1, so Resize(0, -5) gives 1 x 1. The size is stored even without
  // a context and is used when one is created.
  viewport_.Width = std::max(width, 1);
  viewport_.Height = std::max(height, 1);
  if (!renderingContext_) return;
  renderingContext_->Activate();
  // This guard deactivates the context on every exit and swallows its errors, so a failing
  // deactivate cannot throw from a destructor or replace an earlier error.
  struct Deactivate {
    TGLContext* context;
    ~Deactivate() {
      try {
        context->Deactivate();
      } catch (...) {
      }
    }
  } deactivate{renderingContext_.get()};
  glViewport(0, 0, viewport_.Width, viewport_.Height);
}

void TGLStageBuffer::SetViewPort(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Unlike Resize, the values are stored as given, with no clamp and no GL call. The method only
  // notifies.
  viewport_ = {x, y, width, height};
  NotifyChange(this);
}

// The current matrix is saved before it is replaced. Each push must be matched by
// PopModelViewMatrix, which asserts on an empty stack.
void TGLStageBuffer::PushModelViewMatrix(const TMatrix& matrix) {
  modelViewStack_.push_back(modelViewMatrix_);
  modelViewMatrix_ = matrix;
}

void TGLStageBuffer::PopModelViewMatrix() {
  Assert(!modelViewStack_.empty(), "Unbalanced PopModelViewMatrix");
  modelViewMatrix_ = modelViewStack_.back();
  modelViewStack_.pop_back();
}

void TGLStageBuffer::SetCamera(TGLCamera* camera) {
  if (camera == camera_) return;
  if (camera_ != nullptr) {
    // The buffer is removed from the old camera's current scene and also from the scene it joined,
    // in case the two differ.
    if (camera_->Scene() != nullptr) camera_->Scene()->RemoveBuffer(this);
    LeaveScene();
    cameraWatch_->RemoveFreeNotification(camera_);
    camera_ = nullptr;
  }
  // A camera that is in no scene is refused and camera_ stays null, but a change is still
  // reported.
  if (camera != nullptr && camera->Scene() != nullptr) {
    camera_ = camera;
    cameraWatch_->FreeNotification(camera_);
    camera_->TransformationChanged();
  }
  NotifyChange(this);
}

void TGLStageBuffer::NotifyChange(TObject* sender) {
  (void)sender;
  // Nothing is reported while rendering_ is set, which covers frames and context creation.
  if (!rendering_ && OnChange) OnChange(this);
}

void TGLStageBuffer::DoStructuralChange() {
  // Structural changes are the settings that SetupRCOptions feeds into context creation. They go
  // to their own handler, not to OnChange.
  if (OnStructuralChange) OnStructuralChange(this);
}

void TGLStageBuffer::ResetPerformanceMonitor() {
  frameCount_ = 0;
  framesPerSecond_ = 0;
  firstFrameTime_ = 0;
}

void TGLStageBuffer::SetBackgroundColor(TColor value) {
  if (value == backgroundColor_) return;
  backgroundColor_ = value;
  NotifyChange(this);
}

// This setter has no equality check and no NotifyChange of its own.
void TGLStageBuffer::SetAmbientColor(const TGLColor* value) { ambientColor_->Assign(value); }

void TGLStageBuffer::SetContextOptions(TContextOptions value) {
  if (value == contextOptions_) return;
  contextOptions_ = value;
  DoStructuralChange();
}

void TGLStageBuffer::SetAccumBufferBits(int32_t value) {
  if (value == accumBufferBits_) return;
  accumBufferBits_ = value;
  DoStructuralChange();
}

void TGLStageBuffer::SetAntiAliasing(TGLAntiAliasing value) {
  if (value == antiAliasing_) return;
  antiAliasing_ = value;
  DoStructuralChange();
}

void TGLStageBuffer::SetDepthPrecision(TGLDepthPrecision value) {
  if (value == depthPrecision_) return;
  depthPrecision_ = value;
  DoStructuralChange();
}

void TGLStageBuffer::SetColorDepth(TGLColorDepth value) {
  if (value == colorDepth_) return;
  colorDepth_ = value;
  DoStructuralChange();
}

void TGLStageBuffer::SetDepthTest(bool value) {
  if (value == depthTest_) return;
  depthTest_ = value;
  NotifyChange(this);
}

void TGLStageBuffer::SetFaceCulling(bool value) {
  if (value == faceCulling_) return;
  faceCulling_ = value;
  NotifyChange(this);
}

void TGLStageBuffer::SetLighting(bool value) {
  if (value == lighting_) return;
  lighting_ = value;
  NotifyChange(this);
}

void TGLStageBuffer::SetFogEnable(bool value) {
  if (value == fogEnable_) return;
  fogEnable_ = value;
  NotifyChange(this);
}

void TGLStageBuffer::SetShadeModel(TGLShadeModel value) {
  if (value == shadeModel_) return;
  shadeModel_ = value;
  NotifyChange(this);
}

void TGLStageBuffer::SetFogEnvironment(const TGLFogEnvironment* value) {
  fogEnvironment_->Assign(value);
  NotifyChange(this);
}

void TGLStageBuffer::Assign(const TPersistent* source) {
  const auto* src = dynamic_cast<const TGLStageBuffer*>(source);
  if (src == nullptr) {
    TGLUpdateAbleObject::Assign(source);
    return;
  }
  // Through the setters, so that a structural difference reaches the viewer.
  SetFogEnvironment(src->fogEnvironment_.get());
  SetBackgroundColor(src->backgroundColor_);
  // backgroundAlpha_ has no setter here, so it is copied directly and sends no notification.
  backgroundAlpha_ = src->backgroundAlpha_;
  SetAmbientColor(src->ambientColor_.get());
  SetContextOptions(src->contextOptions_);
  SetAccumBufferBits(src->accumBufferBits_);
  SetDepthTest(src->depthTest_);
  SetFaceCulling(src->faceCulling_);
  SetFogEnable(src->fogEnable_);
  SetLighting(src->lighting_);
  SetAntiAliasing(src->antiAliasing_);
  SetDepthPrecision(src->depthPrecision_);
  SetColorDepth(src->colorDepth_);
  SetShadeModel(src->shadeModel_);
}
