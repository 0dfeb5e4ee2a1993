/*
 * Tracks OpenGL rendering contexts and the GL object names (handles) created in them. When
 * ContextManager exists, each context registers with it on construction. Each context keeps a list
 * of the contexts sharing its objects, itself included once created, and counts nested
 * activations, while CurrentContext names the one made current. A handle joins the ownedHandles_
 * of the context that was current when it was allocated. When that context is destroyed,
 * transferable handles move to a sharing context and the rest are released. The manager counts
 * created contexts and runs the queued end-of-contexts notifications when that count falls back to
 * zero.
 */
#include "glstage/Source/Platform/GLContext.h"

#include <algorithm>

TGLContext* CurrentContext = nullptr;
TGLContextManager* ContextManager = nullptr;
// While true, the last deactivation skips DoDeactivate and handle destruction swallows
// EOpenGLError.
bool IgnoreContextFailures = true;

namespace {

// Created by the first RegisterContextClass; TGLContextManager::CreateContext uses only its first
// entry.
std::vector<TGLContextClass>* g_contextClasses = nullptr;

template <class T>
bool Contains(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

template <class T>
void Remove(std::vector<T*>& list, const T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TGLContext

TGLContext::TGLContext() {
  if (ContextManager) ContextManager->RegisterContext(this);
}

TGLContext::~TGLContext() {
  // A context freed while still in a sharing group must not stay in the others' lists.
  for (TGLContext* other : sharedContexts_)
    if (other != this) Remove(other->sharedContexts_, this);
  // The handles keep their names but lose the context, so a later DestroyHandle only zeroes them
  // without touching GL.
  for (TGLContextHandle* handle : ownedHandles_) handle->renderingContext_ = nullptr;
  if (CurrentContext == this) CurrentContext = nullptr;
  // UnRegisterContext throws for a context that was never registered, for example one built before
  // ContextManager existed; the exception is swallowed so the destructor does not throw.
  if (ContextManager) {
    try {
      ContextManager->UnRegisterContext(this);
    } catch (const EGLContext&) {
    }
  }
}

void TGLContext::CheckInactive() const {
  // Every setter below goes through this check, so the pixel-format fields can only change while
  // the context is not active.
  if (Active()) throw EGLContext("Cannot alter an active context");
}

void TGLContext::SetColorBits(int value) {
  CheckInactive();
  colorBits_ = value;
}

void TGLContext::SetAlphaBits(int value) {
  CheckInactive();
  alphaBits_ = value;
}

void TGLContext::SetDepthBits(int value) {
  CheckInactive();
  depthBits_ = value;
}

void TGLContext::SetStencilBits(int value) {
  CheckInactive();
  stencilBits_ = value;
}

void TGLContext::SetAccumBits(int value) {
  CheckInactive();
  accumBits_ = value;
}

void TGLContext::SetAuxBuffers(int value) {
  CheckInactive();
  auxBuffers_ = value;
}

void TGLContext::SetOptions(TGLContextOptions value) {
  CheckInactive();
  options_ = value;
}

void TGLContext::SetAntiAliasing(TGLAntiAliasing value) {
  CheckInactive();
  antiAliasing_ = value;
}

void TGLContext::SetActive(bool wanted) {
  // Deactivate is called until Active() reports false, so a context nested three activations deep
  // gets three Deactivate calls.
  while (Active() != wanted) {
    if (wanted)
      Activate();
    else
      Deactivate();
  }
}

void TGLContext::CreateContext(TGLOutputDevice outputDevice) {
  // A second creation is refused; acceleration_ is reset to raUnknown before the platform call.
  if (IsValid()) throw EGLContext("Context already created");
  acceleration_ = raUnknown;
  DoCreateContext(outputDevice);
  // After creation the context is the first member of its own sharing group, which DestroyContext
  // and FindSharingContext rely on.
  sharedContexts_.push_back(this);
  // A context made through a manager counts with that manager, otherwise with the global
  // ContextManager.
  if (manager_) manager_->NoteContextCreated();
  else if (ContextManager) ContextManager->NoteContextCreated();
}

void TGLContext::CreateMemoryContext(TGLOutputDevice outputDevice, int width, int height, int bufferCount) {
  if (IsValid()) throw EGLContext("Context already created");
  acceleration_ = raUnknown;
  DoCreateMemoryContext(outputDevice, width, height, bufferCount);
  sharedContexts_.push_back(this);
  if (manager_) manager_->NoteContextCreated();
  else if (ContextManager) ContextManager->NoteContextCreated();
}

void TGLContext::ShareLists(TGLContext* other) {
  if (!IsValid()) throw EGLContext("Context not created");
  // Sharing with a context already in the group is ignored, so the platform call is made once per
  // pair.
  if (Contains(sharedContexts_, other)) return;
  DoShareLists(other);
  sharedContexts_.push_back(other);
  // The group list is copied to every other member: after A shares with B, both A and B hold [A,
  // B].
  PropagateSharedList();
}

void TGLContext::PropagateSharedList() {
  for (TGLContext* other : sharedContexts_)
    if (other != this) other->sharedContexts_ = sharedContexts_;
}

TGLContext* TGLContext::FindSharingContext() const {
  // Returns the first group member other than this context, or null when the context shares with
  // no one.
  for (TGLContext* other : sharedContexts_)
    if (other != this) return other;
  return nullptr;
}

void TGLContext::Activate() {
  // Only the first activation checks validity and calls DoActivate; nested ones just add to the
  // count.
  if (activationCount_ == 0) {
    if (!IsValid()) throw EGLContext("Context not created");
    DoActivate();
    // A context that was current keeps its count and is simply no longer current.
    CurrentContext = this;
  } else {
    // A nested activation expects this context to still be the current one.
    Assert(CurrentContext == this, "Activating an active context that is not current");
  }
  ++activationCount_;
}

void TGLContext::Deactivate() {
  // With no activation left the context need not be current: the call is then unbalanced.
  Assert(CurrentContext == this || activationCount_ == 0, "Deactivating a context that is not current");
  // Unbalanced calls throw before the count could go below zero.
  if (activationCount_ == 0) throw EGLContext("Unbalanced context activations");
  --activationCount_;
  // The last deactivation checks validity and clears CurrentContext.
  if (activationCount_ == 0) {
    if (!IsValid()) throw EGLContext("Context not created");
    if (!IgnoreContextFailures) DoDeactivate();
    CurrentContext = nullptr;
  }
}

int TGLContext::SuspendActivation() {
  // Returns the nesting depth so ResumeActivation can rebuild it: a depth of 2 leads to two
  // Activate calls there.
  const int count = activationCount_;
  SetActive(false);
  return count;
}

void TGLContext::ResumeActivation(int count) {
  for (int i = 0; i < count; ++i) Activate();
}

void TGLContext::DestroyContext() {
  // The current context steps aside with all its activations, so that it can come back nested
  // as deeply as it was.
  TGLContext* restore = nullptr;
  int restoreCount = 0;
  if (CurrentContext != this && CurrentContext) {
    restore = CurrentContext;
    restoreCount = restore->SuspendActivation();
  }
  // Activations left over from a time this context lost CurrentContext can never be balanced;
  // they must not keep the context from being destroyed.
  if (CurrentContext != this) activationCount_ = 0;
  try {
    // This context is activated so that the handle deletions below run with its GL names current.
    Activate();
    TGLContext* heir = FindSharingContext();
    // Handles go to the first sharing context when they can be transferred; otherwise ForgetHandle
    // deletes the name. ForgetHandle does not touch ownedHandles_, which is emptied after the
    // loop.
    for (size_t i = ownedHandles_.size(); i-- > 0;) {
      TGLContextHandle* handle = ownedHandles_[i];
      if (heir && handle->Transferable()) {
        heir->ownedHandles_.push_back(handle);
        handle->renderingContext_ = heir;
      } else {
        handle->ForgetHandle();
      }
    }
    ownedHandles_.clear();
    if (manager_)
      manager_->NoteContextDestroyed();
    else if (ContextManager)
      ContextManager->NoteContextDestroyed();
    // The context leaves its sharing group: the reduced list goes to the remaining members, then
    // its own list is emptied.
    Remove(sharedContexts_, this);
    PropagateSharedList();
    sharedContexts_.clear();
    // All activations are dropped before the platform context is destroyed.
    SetActive(false);
    DoDestroyContext();
  } catch (...) {
    if (restore) restore->ResumeActivation(restoreCount);
    acceleration_ = raUnknown;
    throw;
  }
  if (restore) restore->ResumeActivation(restoreCount);
  acceleration_ = raUnknown;
}

// ---------------------------------------------------------------------------------------------
// Handles

TGLContextHandle::~TGLContextHandle() {
  // Concrete classes have already released the name; this only unlinks a forgotten one.
  if (renderingContext_) Remove(renderingContext_->ownedHandles_, this);
}

void TGLContextHandle::AllocateHandle() {
  // A current context is required, since the new name belongs to it.
  Assert(handle_ == 0, "Handle already allocated");
  Assert(CurrentContext != nullptr, "No active rendering context");
  handle_ = DoAllocateHandle();
  // A zero name means nothing was allocated; the handle then stays unowned and unlinked.
  if (handle_ != 0) {
    renderingContext_ = CurrentContext;
    CurrentContext->ownedHandles_.push_back(this);
  }
}

void TGLContextHandle::SafeDestroy() {
  // With IgnoreContextFailures set, GL errors while deleting are dropped.
  try {
    DoDestroyHandle();
  } catch (const EOpenGLError&) {
    if (!IgnoreContextFailures) throw;
  }
}

void TGLContextHandle::ForgetHandle() {
  // The name is deleted in whatever context is current, and the handle is not taken out of its
  // owner's list; DestroyContext clears that list itself.
  if (handle_ == 0) return;
  SafeDestroy();
  handle_ = 0;
  renderingContext_ = nullptr;
}

void TGLContextHandle::DestroyHandle() {
  if (handle_ == 0) return;
  TGLContext* owner = renderingContext_;
  // This guard zeroes the name and the context link on every way out, including thrown exceptions.
  struct Clear {
    TGLContextHandle* h;
    ~Clear() {
      h->handle_ = 0;
      h->renderingContext_ = nullptr;
    }
  } clear{this};
  if (!owner) return;
  Remove(owner->ownedHandles_, this);
  // A context that is no longer valid has already lost its GL objects, so only the guard's reset
  // happens.
  if (!owner->IsValid()) return;
  // If the owner is current, or shares its object names with the current context, the name can be
  // deleted without switching contexts.
  if (owner == CurrentContext || (CurrentContext && Contains(CurrentContext->sharedContexts_, owner))) {
    SafeDestroy();
    return;
  }
  TGLContext* previous = CurrentContext;
  // Otherwise the current context steps aside with its whole nesting depth while the owner is
  // activated to delete the name.
  const int previousCount = previous ? previous->SuspendActivation() : 0;
  // The caller's context comes back also when the owner cannot be activated.
  bool ownerActive = false;
  try {
    owner->Activate();
    ownerActive = true;
    SafeDestroy();
  } catch (...) {
    if (ownerActive) owner->Deactivate();
    if (previous) previous->ResumeActivation(previousCount);
    throw;
  }
  owner->Deactivate();
  if (previous) previous->ResumeActivation(previousCount);
}

TGLVirtualHandle::~TGLVirtualHandle() {
  try {
    DestroyHandle();
  } catch (...) {
  }
}

GLuint TGLVirtualHandle::DoAllocateHandle() {
  GLuint name = 0;
  // With no OnAllocate callback the name stays 0, so AllocateHandle leaves the handle unowned.
  if (OnAllocate) OnAllocate(this, name);
  return name;
}

void TGLVirtualHandle::DoDestroyHandle() {
  // Pending errors are cleared first so CheckOpenGLError reports only what the delete raised.
  ClearOpenGLErrors();
  GLuint name = Handle();
  if (OnDestroy) OnDestroy(this, name);
  CheckOpenGLError();
}

TGLListHandle::~TGLListHandle() {
  try {
    DestroyHandle();
  } catch (...) {
  }
}

GLuint TGLListHandle::DoAllocateHandle() { return glGenLists(1); }

void TGLListHandle::DoDestroyHandle() {
  ClearOpenGLErrors();
  glDeleteLists(Handle(), 1);
  CheckOpenGLError();
}

TGLTextureHandle::~TGLTextureHandle() {
  try {
    DestroyHandle();
  } catch (...) {
  }
}

GLuint TGLTextureHandle::DoAllocateHandle() {
  GLuint name = 0;
  glGenTextures(1, &name);
  return name;
}

void TGLTextureHandle::DoDestroyHandle() {
  // glGetError returns and clears a single error flag before the delete.
  glGetError();
  GLuint name = Handle();
  // The name is deleted only while it still names a texture.
  if (glIsTexture(name)) glDeleteTextures(1, &name);
  CheckOpenGLError();
}

TGLBufferObjectHandle::~TGLBufferObjectHandle() {
  try {
    DestroyHandle();
  } catch (...) {
  }
}

GLuint TGLBufferObjectHandle::DoAllocateHandle() {
  // Without the buffer-object entry point the name is 0 and no buffer is created.
  if (!glGenBuffersARB) return 0;
  GLuint name = 0;
  glGenBuffersARB(1, &name);
  return name;
}

void TGLBufferObjectHandle::DoDestroyHandle() {
  glGetError();
  GLuint name = Handle();
  if (glDeleteBuffersARB) glDeleteBuffersARB(1, &name);
  CheckOpenGLError();
}

// Without GL_ARB_vertex_buffer_object the entry points are null and a handle has no name: the
// calls then do nothing rather than jump to address 0.
void TGLBufferObjectHandle::Bind() {
  if (glBindBufferARB) glBindBufferARB(Target(), Handle());
}

void TGLBufferObjectHandle::UnBind() {
  if (glBindBufferARB) glBindBufferARB(Target(), 0);
}

void TGLBufferObjectHandle::BufferData(const void* data, GLsizeiptr size, GLenum usage) {
  if (glBufferDataARB) glBufferDataARB(Target(), size, data, usage);
}

void TGLBufferObjectHandle::BindBufferData(const void* data, GLsizeiptr size, GLenum usage) {
  // Binds first so the upload goes into this handle's buffer at Target().
  Bind();
  BufferData(data, size, usage);
}

// ---------------------------------------------------------------------------------------------
// TGLContextManager

std::unique_ptr<TGLContext> TGLContextManager::CreateContext() {
  // Only the first registered context class is used; with none registered the result is null.
  if (!g_contextClasses || g_contextClasses->empty()) return nullptr;
  std::unique_ptr<TGLContext> context = g_contextClasses->front()();
  // Setting manager_ makes the new context report its creation and destruction to this manager,
  // not to ContextManager.
  if (context) context->manager_ = this;
  return context;
}

std::vector<TGLContext*>& TGLContextManager::LockList() {
  // The lock stays held after return; the caller must call UnlockList and must not call other
  // manager methods meanwhile, since locking a std::mutex the thread already holds is undefined.
  lock_.lock();
  return list_;
}

void TGLContextManager::UnlockList() { lock_.unlock(); }

int TGLContextManager::ContextCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(list_.size());
}

void TGLContextManager::RegisterContext(TGLContext* context) {
  std::lock_guard<std::mutex> guard(lock_);
  // A second registration of the same context throws.
  if (Contains(list_, context)) throw EGLContext("Invalid context registration");
  list_.push_back(context);
}

void TGLContextManager::UnRegisterContext(TGLContext* context) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!Contains(list_, context)) throw EGLContext("Invalid context registration");
  Remove(list_, context);
}

void TGLContextManager::NoteContextCreated() {
  std::lock_guard<std::mutex> guard(lock_);
  ++createdCount_;
}

void TGLContextManager::NoteContextDestroyed() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    --createdCount_;
    // Notifications run only when the last created context is destroyed; a drop from 2 to 1
    // returns here.
    if (createdCount_ != 0) return;
  }
  // The lock is never held while calling out: each notification leaves the queue first.
  for (;;) {
    TNotification n;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (notifications_.empty()) return;
      // Notifications run last-queued first, and the loop rechecks the queue, so any queued by a
      // callback also run.
      n = std::move(notifications_.back());
      notifications_.pop_back();
    }
    if (n.event) n.event(n.object);
  }
}

int TGLContextManager::CreatedContextCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return createdCount_;
}

void TGLContextManager::QueueEndOfContextsNotification(TObject* object, TNotifyEvent event) {
  std::lock_guard<std::mutex> guard(lock_);
  notifications_.push_back({object, std::move(event)});
}

void TGLContextManager::Terminate() {
  // The manager deletes itself only when no context is registered; otherwise it stays with
  // terminated_ set.
  terminated_ = true;
  if (ContextCount() == 0) {
    // The global is cleared first, so later contexts no longer register with a deleted manager.
    if (ContextManager == this) ContextManager = nullptr;
    delete this;
  }
}

void RegisterContextClass(TGLContextClass contextClass) {
  if (!g_contextClasses) g_contextClasses = new std::vector<TGLContextClass>();
  g_contextClasses->push_back(contextClass);
}

void ClearContextClasses() {
  delete g_contextClasses;
  g_contextClasses = nullptr;
}

TFramebufferApi FramebufferApi() {
  const TGLDispatchTable& d = GLDispatch;
  // Core framebuffer entry points are preferred, then the EXT ones; with neither available the
  // call throws.
  if (d.GenFramebuffers)
    return {d.GenFramebuffers,        d.DeleteFramebuffers,  d.BindFramebuffer,
            d.GenRenderbuffers,       d.DeleteRenderbuffers, d.BindRenderbuffer,
            d.RenderbufferStorage,    d.FramebufferRenderbuffer, d.CheckFramebufferStatus};
  if (d.GenFramebuffersEXT)
    return {d.GenFramebuffersEXT,     d.DeleteFramebuffersEXT,  d.BindFramebufferEXT,
            d.GenRenderbuffersEXT,    d.DeleteRenderbuffersEXT, d.BindRenderbufferEXT,
            d.RenderbufferStorageEXT, d.FramebufferRenderbufferEXT, d.CheckFramebufferStatusEXT};
  throw EGLContext("Framebuffer objects are not supported");
}

TGLRenderAcceleration AccelerationOfRenderer(std::string_view renderer) {
  // A renderer string containing one of these names, such as "llvmpipe (LLVM)", counts as
  // software; any other string counts as hardware.
  for (std::string_view software : {"llvmpipe", "softpipe", "swrast"})
    if (renderer.find(software) != std::string_view::npos) return raSoftware;
  return raHardware;
}

void InitializeGLContext() {
  // Creates the manager only once; contexts constructed before this call are not registered.
  if (!ContextManager) ContextManager = new TGLContextManager();
}

void FinalizeGLContext() {
  // The manager is terminated before the context classes are dropped.
  if (ContextManager) ContextManager->Terminate();
  ClearContextClasses();
}
