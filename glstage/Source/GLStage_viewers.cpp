// The viewers that render off-screen, and the scene buffer's copy of framebuffer pixels into a
// texture that they use.
#include <algorithm>
#include <vector>

#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/OpenGL1x.h"

namespace {

// Activation for the lifetime of the object.
class ActiveContext {
 public:
  // Activating here makes every GL call in the enclosing scope go to this context, and the
  // destructor deactivates it on every exit path. Deactivation errors are swallowed because an
  // exception leaving a destructor during unwinding would terminate the program.
  explicit ActiveContext(TGLContext* context) : context_(context) { context_->Activate(); }
  ~ActiveContext() {
    try {
      context_->Deactivate();
    } catch (...) {
    }
  }
  // A copy would deactivate the same context a second time.
  ActiveContext(const ActiveContext&) = delete;
  ActiveContext& operator=(const ActiveContext&) = delete;

 private:
  TGLContext* context_;
};

// Relies on the six face targets being consecutive enum values, from +X to -Z, as OpenGL defines
// them.
bool IsCubeMapFace(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// Reads the rectangle as RGBA bytes and makes it the image of the bound texture, with mipmaps
// when the texture's filter samples them.
void UploadFramebuffer(TGLTexture* texture, GLenum target, int32_t x, int32_t y, int32_t width, int32_t height) {
  // A zero or negative size returns before any allocation or GL call, so the texture keeps its
  // current image.
  if (width <= 0 || height <= 0) return;
  // The product is computed in size_t so large sizes do not overflow int: for example 256 x 256 x
  // 4 = 262144 bytes.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // Each RGBA row is a multiple of 4 bytes, so an alignment of 4 adds no row padding and the
  // buffer size above matches exactly.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  const GLint format = texture->OpenGLTextureFormat();
  const TGLMinFilter filter = texture->MinFilter();
  // Filters without mipmaps upload level 0 only. Hardware generation is used only for
  // GL_TEXTURE_2D; cube faces and other targets get their levels from gluBuild2DMipmaps on the
  // CPU.
  if (filter == miNearest || filter == miLinear) {
    glTexImage2D(target, 0, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  } else if (GL_SGIS_generate_mipmap && target == GL_TEXTURE_2D) {
    // This is set before the upload so the driver derives the lower levels from this image.
    glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, 1);
    glTexImage2D(target, 0, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  } else {
    gluBuild2DMipmaps(target, format, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Scene buffer: copy into a texture
// ---------------------------------------------------------------------------------------------------

void TGLStageBuffer::CopyToTexture(TGLTexture* texture, int32_t xSrc, int32_t ySrc, int32_t width, int32_t height,
                                   int32_t xDest, int32_t yDest, GLenum target, bool forceFullUpload) {
  // Without a context nothing has been rendered, so the call does nothing.
  if (!renderingContext_) return;
  ActiveContext active(renderingContext_.get());
  GLenum bindTarget;
  // An explicit cube face binds the whole cube map, because a face cannot be bound alone. A target
  // of 0 takes the image's own target.
  if (target > 0) {
    bindTarget = IsCubeMapFace(target) ? GL_TEXTURE_CUBE_MAP : target;
  } else {
    target = texture->Image()->NativeTextureTarget();
    bindTarget = target;
  }
  // A new handle is allocated only for non-float textures. Float textures go through GetHandle and
  // are then copied into their existing storage.
  const bool create = !texture->IsHandleAllocated() && !texture->IsFloatType();
  const GLuint name = create ? texture->AllocateHandle() : texture->GetHandle();
  // Binding through the state cache keeps the cached unit-0 binding in step with GL.
  stateCache_->SetCurrentTexture(0, bindTarget, name);
  // A newly allocated name has no storage that glCopyTexSubImage2D could write into, so it needs a
  // full upload. A full upload reads from (xSrc, ySrc) and ignores xDest and yDest.
  if (forceFullUpload || create)
    UploadFramebuffer(texture, target, xSrc, ySrc, width, height);
  else
    glCopyTexSubImage2D(target, 0, xDest, yDest, xSrc, ySrc, width, height);
  // GL errors raised by the copy are discarded here so a later error check does not report them.
  ClearOpenGLErrors();
}

// ---------------------------------------------------------------------------------------------------
// TGLNonVisualViewer
// ---------------------------------------------------------------------------------------------------

TGLNonVisualViewer::TGLNonVisualViewer(TComponent* owner) : TComponent(owner) {
  // The callbacks capture this, so the buffer must not outlive the viewer.
  buffer_ = std::make_unique<TGLStageBuffer>(this);
  buffer_->OnChange = [this](TObject* sender) { DoBufferChange(sender); };
  buffer_->OnStructuralChange = [this](TObject* sender) { DoBufferStructuralChange(sender); };
  buffer_->OnPrepareGLContext = [this](TObject*) { PrepareGLContext(); };
}

// The buffer is released first, in the destructor body, so its callbacks cannot reach a viewer
// that is partly destroyed.
TGLNonVisualViewer::~TGLNonVisualViewer() { buffer_.reset(); }

// Copies the settings into the existing buffer; the buffer object itself stays the same.
void TGLNonVisualViewer::SetBuffer(const TGLStageBuffer* value) { buffer_->Assign(value); }

// The comparison happens before clamping, and 0 or a negative value is stored as 1.
void TGLNonVisualViewer::SetWidth(int32_t value) {
  if (value == width_) return;
  width_ = std::max(value, 1);
  DoBufferStructuralChange(this);
}

void TGLNonVisualViewer::SetHeight(int32_t value) {
  if (value == height_) return;
  height_ = std::max(value, 1);
  DoBufferStructuralChange(this);
}

void TGLNonVisualViewer::DoBufferStructuralChange(TObject* sender) {
  (void)sender;
  // The context is destroyed rather than resized; the memory viewer recreates it at the new size
  // on its next Render.
  buffer_->DestroyRenderingContext();
}

void TGLNonVisualViewer::CopyToTexture(TGLTexture* texture) {
  // Copies the whole width_ x height_ area from the framebuffer origin to texel (0, 0).
  buffer_->CopyToTexture(texture, 0, 0, width_, height_, 0, 0);
}

void TGLNonVisualViewer::CopyToTextureMRT(TGLTexture* texture, int32_t bufferIndex) {
  // Colour buffer 0 is the one drawn into; the others are the memory context's further
  // framebuffer attachments (Mesa has no auxiliary buffers).
  if (bufferIndex < 0 || bufferIndex > 3) return;
  TGLContext* context = buffer_->RenderingContext();
  if (context == nullptr) return;
  ActiveContext active(context);
  GLenum target = texture->Image()->NativeTextureTarget();
  bool fullUpload;
  GLuint name;
  // Float textures and cube faces other than 0 use the existing name. A face other than 0 is
  // uploaded in full every time; any other texture gets a full upload only when its name was just
  // allocated.
  if (texture->IsFloatType()) {
    name = texture->GetHandle();
    fullUpload = false;
  } else if (target == GL_TEXTURE_CUBE_MAP && cubeMapFaceIndex_ != 0) {
    name = texture->GetHandle();
    fullUpload = true;
  } else {
    fullUpload = !texture->IsHandleAllocated();
    name = fullUpload ? texture->AllocateHandle() : texture->GetHandle();
  }
  // For example, index 2 reads GL_COLOR_ATTACHMENT2. Index 0 reads the current draw buffer, and
  // GL_BACK stays if the query writes nothing.
  GLenum readBuffer = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(bufferIndex);
  if (bufferIndex == 0) {
    GLint drawBuffer = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    readBuffer = static_cast<GLenum>(drawBuffer);
  }
  // Sets the source for both glReadPixels and glCopyTexSubImage2D below.
  glReadBuffer(readBuffer);
  // This binds while target is still GL_TEXTURE_CUBE_MAP, before the next line turns it into a
  // face. For example, face index 3 gives POSITIVE_X + 3 = NEGATIVE_Y.
  buffer_->StateCache()->SetCurrentTexture(0, target, name);
  if (target == GL_TEXTURE_CUBE_MAP) target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(cubeMapFaceIndex_);
  if (fullUpload)
    UploadFramebuffer(texture, target, 0, 0, width_, height_);
  else
    glCopyTexSubImage2D(target, 0, 0, 0, 0, 0, width_, height_);
  ClearOpenGLErrors();
}

// ---------------------------------------------------------------------------------------------------
// TGLMemoryViewer
// ---------------------------------------------------------------------------------------------------

TGLMemoryViewer::TGLMemoryViewer(TComponent* owner) : TGLNonVisualViewer(owner) { InitSize(256, 256); }

void TGLMemoryViewer::SetBufferCount(int32_t value) {
  if (value == bufferCount_) return;
  // Clamping to 1..4 matches the buffer indices 0..3 that CopyToTextureMRT accepts; for example, 6
  // becomes 4.
  bufferCount_ = std::clamp(value, 1, 4);
  Buffer()->DestroyRenderingContext();
}

// Creates the context only when none exists, setting the viewport to the current size first.
void TGLMemoryViewer::InstantiateRenderingContext() {
  if (Buffer()->RenderingContext() != nullptr) return;
  Buffer()->SetViewPort(0, 0, Width(), Height());
  Buffer()->CreateRenderingContext(nullptr, true, bufferCount_);
}

void TGLMemoryViewer::Render(TGLBaseSceneObject* baseObject) {
  // Lazy creation means a size or buffer-count change, which destroyed the context, takes effect
  // at the next Render.
  InstantiateRenderingContext();
  Buffer()->Render(baseObject);
}
