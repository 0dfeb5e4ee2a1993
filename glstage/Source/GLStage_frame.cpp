// The scene buffer's frame: state set-up, clearing, projection and view, lights and fog, the scene
// walk with its render context record, the buffer swap and the frame statistics; the camera-
// invariant drawing that needs the buffer's model-view stack.
#include <cmath>

#include "glstage/Source/Base/GLCrossPlatform.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/XOpenGL.h"

namespace {

// The counter's ticks per second, read once at start-up.
int64_t g_counterFrequency = 0;

// Falls back to 1 when the counter frequency is unknown or cannot be read, so the frame-time and
// frames-per-second divisions in Render never divide by zero; with the fallback, lastFrameTime_ is
// simply the raw tick difference.
int64_t CounterFrequency() {
  if (g_counterFrequency <= 0 && !PerformanceFrequency(g_counterFrequency)) g_counterFrequency = 1;
  return g_counterFrequency;
}

// The fog-distance mode found the first time the default was asked for; -1 until then.
GLint g_savedFogDistanceMode = -1;

// The designer's view of an owner: components being designed get none of the buffer's events.
bool OwnerDesigning(const TPersistent* owner) {
  const auto* component = dynamic_cast<const TComponent*>(owner);
  return component != nullptr && component->ComponentState().Contains(csDesigning);
}

// Deactivates at the end of a scope, also when it ends by an exception.
class ActiveScope {
 public:
  // The constructor activates the context and the destructor deactivates it. uncaught_ counts the
  // exceptions in flight at construction, so the destructor can tell when it runs during
  // unwinding. In that case a throwing Deactivate is swallowed, because a second exception
  // escaping a destructor would call std::terminate.
  explicit ActiveScope(TGLContext* context) : context_(context) { context_->Activate(); }
  ~ActiveScope() noexcept(false) {
    // A context destroyed during the frame has left no activation behind.
    if (!context_->Active()) return;
    if (std::uncaught_exceptions() > uncaught_) {
      try {
        context_->Deactivate();
      } catch (...) {
      }
    } else {
      context_->Deactivate();
    }
  }
  ActiveScope(const ActiveScope&) = delete;
  ActiveScope& operator=(const ActiveScope&) = delete;

 private:
  TGLContext* context_;
  int uncaught_ = std::uncaught_exceptions();
};

void Switch(TGLStateCache& cache, TGLCachedState state, GLenum capability, bool on) {
  // The cache may think the state is already there, so OpenGL is told directly too.
  if (on) {
    cache.Enable(state);
    glEnable(capability);
  } else {
    cache.Disable(state);
    glDisable(capability);
  }
}

// With no buffer in the context record, the object renders as a plain immaterial object with no
// matrix work. Otherwise it builds its own model-view on the OpenGL stack. In cimPosition it
// starts from the buffer's view matrix and moves the origin to the camera position. In
// cimOrientation it starts from identity with Y and Z flipped, so the view rotation is dropped.
// The result is pushed on the buffer's stack for the children, and both stacks are popped even
// when rendering throws.
void CameraInvariantRender(TGLCameraInvariantObject* object, TRenderContextInfo& rci, bool renderSelf,
                           bool renderChildren) {
  TGLStageBuffer* buffer = rci.Buffer;
  if (buffer == nullptr) {
    object->TGLImmaterialSceneObject::DoRender(rci, renderSelf, renderChildren);
    return;
  }
  glPushMatrix();
  switch (object->CamInvarianceMode()) {
    case cimPosition:
      glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
      glTranslatef(rci.CameraPosition.X, rci.CameraPosition.Y, rci.CameraPosition.Z);
      break;
    case cimOrientation:
      glLoadIdentity();
      glScalef(1, -1, -1);
      break;
    default:
      glPopMatrix();
      Assert(false);
  }
  glMultMatrixf(object->LocalMatrix()[0].data());
  // The finished matrix is read back from OpenGL, so the buffer's model-view stack holds exactly
  // what children are drawn with.
  TMatrix matrix;
  glGetFloatv(GL_MODELVIEW_MATRIX, matrix[0].data());
  buffer->PushModelViewMatrix(matrix);
  try {
    object->TGLImmaterialSceneObject::DoRender(rci, renderSelf, renderChildren);
  } catch (...) {
    buffer->PopModelViewMatrix();
    glPopMatrix();
    throw;
  }
  buffer->PopModelViewMatrix();
  glPopMatrix();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Fixed state
// ---------------------------------------------------------------------------------------------------

void TGLStageBuffer::SetupRenderingContext() {
  // Scene ambient light and two-sided lighting come from the buffer's settings and options every
  // frame, so changes made between frames take effect on the next Render.
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambientColor_->AsAddress());
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, contextOptions_.Contains(roTwoSideLighting) ? 1 : 0);
  TGLStateCache& cache = *stateCache_;
  // Normalization is always on, so normals stay unit length after scaled model-view matrices.
  Switch(cache, gsNormalize, GL_NORMALIZE, true);
  Switch(cache, gsDepthTest, GL_DEPTH_TEST, depthTest_);
  Switch(cache, gsCullFace, GL_CULL_FACE, faceCulling_);
  Switch(cache, gsLighting, GL_LIGHTING, lighting_);
  Switch(cache, gsFog, GL_FOG, fogEnable_);
  // Dithering is turned on only when the red channel has fewer than 8 bits, that is for low-colour
  // pixel formats.
  GLint redBits = 0;
  glGetIntegerv(GL_RED_BITS, &redBits);
  Switch(cache, gsDither, GL_DITHER, redBits < 8);
  // LEQUAL lets a later pass at exactly the same depth still pass the depth test.
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  switch (shadeModel_) {
    case smDefault:
    case smSmooth: glShadeModel(GL_SMOOTH); break;
    case smFlat: glShadeModel(GL_FLAT); break;
    default: Assert(false);
  }
}

// Each buffer is cleared unless an option says otherwise. Colour needs both roNoColorBuffer and
// roNoColorBufferClear absent, and stencil is cleared only with roStencilBuffer. For example,
// options {roNoColorBuffer, roStencilBuffer} give depth plus stencil. With roNoDepthBufferClear,
// roNoColorBufferClear and no stencil, the mask is 0.
void TGLStageBuffer::ClearBuffers() {
  GLbitfield mask = 0;
  if (!contextOptions_.Contains(roNoDepthBufferClear)) mask |= GL_DEPTH_BUFFER_BIT;
  if (!contextOptions_.Contains(roNoColorBuffer) && !contextOptions_.Contains(roNoColorBufferClear))
    mask |= GL_COLOR_BUFFER_BIT;
  if (contextOptions_.Contains(roStencilBuffer)) mask |= GL_STENCIL_BUFFER_BIT;
  glClear(mask);
}

// Fog is applied only when the owner is a stage buffer with a rendering context. The context is
// activated only if it was not already active, and the local guard undoes exactly that on any
// exit. A call from inside a frame therefore leaves the frame's activation alone.
void TGLFogEnvironment::ApplyFog() {
  auto* buffer = dynamic_cast<TGLStageBuffer*>(Owner());
  TGLContext* context = buffer != nullptr ? buffer->RenderingContext() : nullptr;
  if (context == nullptr) return;
  const bool activate = !context->Active();
  if (activate) context->Activate();
  struct Deactivate {
    TGLContext* context;
    bool active;
    ~Deactivate() {
      if (active) context->Deactivate();
    }
  } deactivate{context, activate};
  switch (fogMode_) {
    case fmLinear: glFogi(GL_FOG_MODE, GL_LINEAR); break;
    case fmExp:
      glFogi(GL_FOG_MODE, GL_EXP);
      // For exponential fog, the density is taken from the fog colour's alpha.
      glFogf(GL_FOG_DENSITY, fogColor_->Alpha());
      break;
    case fmExp2:
      glFogi(GL_FOG_MODE, GL_EXP2);
      glFogf(GL_FOG_DENSITY, fogColor_->Alpha());
      break;
  }
  glFogfv(GL_FOG_COLOR, fogColor_->AsAddress());
  glFogf(GL_FOG_START, fogStart_);
  glFogf(GL_FOG_END, fogEnd_);
  if (GL_NV_fog_distance) {
    switch (fogDistance_) {
      // The first fdDefault request only reads and saves whatever distance mode is current at that
      // moment. Later fdDefault requests write that saved mode back, undoing an eye-radial or
      // eye-plane setting made in between.
      case fdDefault:
        if (g_savedFogDistanceMode == -1)
          glGetIntegerv(GL_FOG_DISTANCE_MODE_NV, &g_savedFogDistanceMode);
        else
          glFogi(GL_FOG_DISTANCE_MODE_NV, g_savedFogDistanceMode);
        break;
      case fdEyeRadial: glFogi(GL_FOG_DISTANCE_MODE_NV, GL_EYE_RADIAL_NV); break;
      case fdEyePlane: glFogi(GL_FOG_DISTANCE_MODE_NV, GL_EYE_PLANE_ABSOLUTE_NV); break;
      default: Assert(false);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------------------------------

void TGLStageBuffer::Render(TGLBaseSceneObject* baseObject) {
  // Re-entrant calls during a frame, and calls on a buffer without a context, return silently.
  if (rendering_ || !renderingContext_) return;
  const TVector color = ConvertWinColor(backgroundColor_, backgroundAlpha_);
  int64_t t0 = 0;
  // t0 is taken before the scene join and set-up, so lastFrameTime_ covers the whole call rather
  // than only the drawing.
  PerformanceCounter(t0);
  if (camera_ != nullptr && camera_->Scene() != nullptr) {
    // Called for its side effect of bringing the camera's cached absolute matrix up to date before
    // the frame.
    camera_->AbsoluteMatrix();
    TGLStage* scene = camera_->Scene();
    // A buffer joined to another scene leaves it before joining the camera's scene.
    if (joinedScene_ != nullptr && joinedScene_ != scene) LeaveScene();
    scene->AddBuffer(this);
  }
  {
    // Destroyed after the ActiveScope declared below it, so the context is deactivated first. Only
    // then are rendering_ cleared and the context released, if it was marked for release during
    // the frame.
    struct RenderingFlag {
      TGLStageBuffer& buffer;
      ~RenderingFlag() {
        buffer.rendering_ = false;
        if (buffer.freeContextAfterFrame_) {
          buffer.freeContextAfterFrame_ = false;
          buffer.renderingContext_.reset();
        }
      }
    } flag{*this};
    rendering_ = true;
    ActiveScope active(renderingContext_.get());
    // The first-frame time is the reference for the running average. For example, 120 frames at a
    // frequency of 10,000,000 ticks per second, 20,000,000 ticks after the first frame, give 60
    // frames per second.
    if (frameCount_ == 0) PerformanceCounter(firstFrameTime_);
    renderDPI_ = 96;
    // Old errors are cleared first, so the checks below report only errors raised by this frame.
    ClearOpenGLErrors();
    SetupRenderingContext();
    glClearColor(color.X, color.Y, color.Z, color.W);
    ClearBuffers();
    CheckOpenGLError();
    DoBaseRender(viewport_, renderDPI_, baseObject, 0);
    // Nothing is left to check or present when the context went during the frame.
    if (freeContextAfterFrame_) return;
    CheckOpenGLError();
    if (!contextOptions_.Contains(roNoSwapBuffers)) renderingContext_->SwapBuffers();
    ++frameCount_;
    int64_t t1 = 0;
    PerformanceCounter(t1);
    const int64_t frequency = CounterFrequency();
    lastFrameTime_ = static_cast<float>(static_cast<double>(t1 - t0) / static_cast<double>(frequency));
    // Guards the division when no tick has passed since the first frame.
    if (t1 - firstFrameTime_ > 0)
      framesPerSecond_ = static_cast<float>(static_cast<double>(frameCount_) * static_cast<double>(frequency) /
                                            static_cast<double>(t1 - firstFrameTime_));
    CheckOpenGLError();
  }
  // OwnerDesigning returns false for owners that are not components, so the explicit cast keeps
  // AfterRender to component owners. It fires after the guard scope, with rendering_ false and the
  // context deactivated.
  if (AfterRender && dynamic_cast<const TComponent*>(Owner()) != nullptr && !OwnerDesigning(Owner())) AfterRender(this);
}

void TGLStageBuffer::DoBaseRender(const TRectangle& viewport, int32_t dpi, TGLBaseSceneObject* baseObject,
                                  uint8_t drawState) {
  PrepareProjection(viewport, dpi);
  xglMapTexCoordToNull();
  xglMapTexCoordToMain();
  // Unlike BeforeRender and PostRender, ViewerBeforeRender fires at design time too.
  if (ViewerBeforeRender) ViewerBeforeRender(this);
  if (BeforeRender && !OwnerDesigning(Owner())) BeforeRender(this);
  if (camera_ != nullptr && camera_->Scene() != nullptr) {
    // The number of lights set up is limited to what the implementation reports in GL_MAX_LIGHTS.
    GLint maxLights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    camera_->Scene()->SetupLights(maxLights);
    if (fogEnable_) {
      glEnable(GL_FOG);
      fogEnvironment_->ApplyFog();
    } else {
      glDisable(GL_FOG);
    }
    RenderScene(camera_->Scene(), viewport.Width, baseObject, drawState, viewport.Height);
  }
  if (PostRender && !OwnerDesigning(Owner())) PostRender(this);
  // Every PushModelViewMatrix during the scene walk must have been matched by a pop;
  // CameraInvariantRender keeps this even when rendering throws.
  Assert(modelViewStack_.empty(), "Unbalance Push/PopModelViewMatrix.");
}

// baseProjectionMatrix_ always holds the identity. projectionMatrix_ and cameraPosition_ are
// refreshed only when there is a camera. Without one, the stored model-view matrix is the
// identity.
void TGLStageBuffer::PrepareProjection(const TRectangle& viewport, int32_t dpi) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glGetFloatv(GL_PROJECTION_MATRIX, baseProjectionMatrix_[0].data());
  if (camera_ != nullptr) {
    camera_->ApplyPerspective(viewport, viewport.Width, viewport.Height, dpi);
    glGetFloatv(GL_PROJECTION_MATRIX, projectionMatrix_[0].data());
  }
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (camera_ != nullptr) {
    // The scene's current camera is set before Apply, so it is in place when the camera's own
    // matrix is applied.
    if (camera_->Scene() != nullptr) camera_->Scene()->SetCurrentCamera(camera_);
    camera_->Apply();
    cameraPosition_ = camera_->AbsolutePosition();
  }
  glGetFloatv(GL_MODELVIEW_MATRIX, modelViewMatrix_[0].data());
}

void TGLStageBuffer::RenderScene(TGLStage* scene, int32_t width, TGLBaseSceneObject* baseObject, uint8_t drawState,
                                 int32_t height) {
  // Emptied every frame. The scene walk refills it with effects that are drawn after all objects.
  afterRenderList_.Clear();
  scene->SetCurrentBuffer(this);
  TRenderContextInfo rci;
  rci.Scene = scene;
  rci.Buffer = this;
  rci.AfterRenderList = &afterRenderList_;
  rci.ObjectsSorting = scene->ObjectsSorting();
  rci.VisibilityCulling = scene->VisibilityCulling();
  rci.FaceCulling = faceCulling_;
  rci.DrawState = drawState;
  rci.SceneAmbientColor = ambientColor_->Color();
  rci.CameraPosition = cameraPosition_;
  // W is zeroed before normalizing, so only the x, y and z parts count.
  TVector direction = camera_->LastDirection();
  direction.W = 0;
  NormalizeVector(direction);
  rci.CameraDirection = direction;
  // (d × u) × d is the part of the camera's up that is perpendicular to the view direction. For
  // example, d = (0,0,-1) and u = (0,1,0) give d × u = (1,0,0), and (1,0,0) × d = (0,1,0).
  TVector up = VectorCrossProduct(VectorCrossProduct(direction, camera_->Up()->AsVector()), direction);
  NormalizeVector(up);
  up.W = 0;
  rci.CameraUp = up;
  rci.ClipOrigin = rci.CameraPosition;
  rci.ClipDirection = rci.CameraDirection;
  rci.ViewportRadius = camera_->ViewPortRadius();
  rci.NearDistance = camera_->NearestClippingDistance();
  // The far distance is measured from the camera: near distance plus depth of view.
  rci.FarDistance = rci.NearDistance + camera_->DepthOfView();
  TMatrix modelView, projection;
  glGetFloatv(GL_MODELVIEW_MATRIX, modelView[0].data());
  glGetFloatv(GL_PROJECTION_MATRIX, projection[0].data());
  // The frustum is taken from the model-view and projection actually loaded, after the camera has
  // been applied.
  rci.Frustum = ExtractFrustumFromModelViewProjection(MatrixMultiply(modelView, projection));
  rci.ViewportWidth = width;
  rci.ViewportHeight = height;
  rci.RenderDpi = renderDPI_;
  rci.ModelViewMatrix = &modelViewMatrix_;
  rci.StateCache = stateCache_.get();

  stateCache_->ResetAll();
  // With no colour buffer, or in draw state 1, the walk writes depth only. Materials are skipped
  // and colour writes are masked.
  rci.IgnoreMaterials = contextOptions_.Contains(roNoColorBuffer) || drawState == 1;
  if (rci.IgnoreMaterials)
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  else
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (InitiateRendering) InitiateRendering(this, rci);

  TPersistentObjectList& initList = scene->InitializableObjects();
  // The list is walked backwards while entries are deleted. The bound check skips indices that
  // InitializeObject has pushed past the end by removing entries. Entries that are not
  // initializable objects are deleted as well.
  for (int32_t i = initList.Count() - 1; i >= 0; --i) {
    if (i >= initList.Count()) continue;
    if (auto* entry = dynamic_cast<TGLInitializableObject*>(initList.Items(i))) entry->InitializeObject(scene, rci);
    initList.Delete(i);
  }

  if (baseObject != nullptr)
    baseObject->Render(rci);
  else
    scene->Objects()->Render(rci);
  // Colour writes are restored before the after-render effects, so those effects draw colour even
  // after a depth-only walk.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  for (int32_t i = 0; i < afterRenderList_.Count(); ++i)
    if (auto* effect = dynamic_cast<TGLObjectEffect*>(afterRenderList_.Items(i))) effect->Render(rci);
  if (WrapUpRendering) WrapUpRendering(this, rci);
  // The frame ends with blending and both texture targets off, and alpha testing on with GREATER
  // 0, whatever the walk left.
  stateCache_->Disable(gsBlend);
  stateCache_->Disable(gsTexture2D);
  stateCache_->Disable(gsTextureRect);
  stateCache_->Enable(gsAlphaTest);
  glAlphaFunc(GL_GREATER, 0);
}

// The counter frequency is read here once, and the buffer's hooks are installed. DoneGLStageBuffer
// removes them again.
void InitGLStageBuffer() {
  PerformanceFrequency(g_counterFrequency);
  vBufferDepthTest = [](const TGLStageBuffer* buffer) { return buffer != nullptr && buffer->DepthTest(); };
  vCameraInvariantRender = &CameraInvariantRender;
}

void DoneGLStageBuffer() {
  vCameraInvariantRender = nullptr;
  vBufferDepthTest = nullptr;
}
