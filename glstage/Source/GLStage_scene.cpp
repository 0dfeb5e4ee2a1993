// The camera, the light source and the scene with its light table.
#include <algorithm>
#include <cmath>

#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/Platform/OpenGL1x.h"

// Used only by the infinite-perspective matrix in ApplyPerspective. It is a mutable global, so a
// change affects every camera.
float cPerspectiveEpsilon = 0.0001f;

namespace {

TAffineVector Affine(const TVector& v) { return {v.X, v.Y, v.Z}; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Camera
// ---------------------------------------------------------------------------------------------------

TGLCamera::TGLCamera(TPersistent* owner) : TGLBaseSceneObject(owner) { Direction()->Initialize({0, 0, -1, 0}); }

// Dropping the target removes this camera from the target's free notifications.
TGLCamera::~TGLCamera() { SetTargetObject(nullptr); }

// Free notification lets Notification clear targetObject_ when the target is freed. While loading,
// the transformation change is not raised.
void TGLCamera::SetTargetObject(TGLBaseSceneObject* value) {
  if (value == targetObject_) return;
  if (targetObject_ != nullptr) targetObject_->RemoveFreeNotification(this);
  targetObject_ = value;
  if (targetObject_ != nullptr) targetObject_->FreeNotification(this);
  if (!ComponentState().Contains(csLoading)) TransformationChanged();
}

void TGLCamera::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr && component == targetObject_) SetTargetObject(nullptr);
  TGLBaseSceneObject::Notification(component, operation);
}

void TGLCamera::SetFocalLength(float value) {
  // The negated test also catches NaN. Zero, negative and NaN values all become 1.
  if (!(value > 0)) value = 1;
  if (value == focalLength_) return;
  focalLength_ = value;
  if (!ComponentState().Contains(csLoading)) TransformationChanged();
}

void TGLCamera::SetDepthOfView(float value) {
  if (value == depthOfView_) return;
  depthOfView_ = value;
  if (!ComponentState().Contains(csLoading)) TransformationChanged();
}

void TGLCamera::SetCameraStyle(TGLCameraStyle value) {
  if (value == cameraStyle_) return;
  cameraStyle_ = value;
  NotifyChange(this);
}

void TGLCamera::SetSceneScale(float value) {
  // Only zero is replaced; negative scales are kept.
  if (value == 0) value = 1;
  if (value == sceneScale_) return;
  sceneScale_ = value;
  NotifyChange(this);
}

void TGLCamera::SetNearPlaneBias(float value) {
  // Zero, negative and NaN biases become 1, as for the focal length.
  if (!(value > 0)) value = 1;
  if (value == nearPlaneBias_) return;
  nearPlaneBias_ = value;
  NotifyChange(this);
}

float TGLCamera::GetFieldOfView(float viewportDimension) const {
  if (focalLength_ == 0) return 0;
  // The result is 2·atan((dimension/2)/focal) in degrees. A dimension of 100 with focal length 50
  // gives 2·45 = 90.
  return RadToDeg(static_cast<float>(2 * ArcTan2(static_cast<long double>(viewportDimension) * 0.5L,
                                                 static_cast<long double>(focalLength_))));
}

void TGLCamera::SetFieldOfView(float fieldOfView, float viewportDimension) {
  // This is the inverse of GetFieldOfView: 90 degrees over a dimension of 100 gives 100/(2·tan
  // 45°) = 50. A field above 180 degrees gives a negative value, which SetFocalLength turns into
  // 1.
  SetFocalLength(static_cast<float>(viewportDimension / (2 * std::tan(static_cast<long double>(DegToRad(fieldOfView / 2))))));
}

void TGLCamera::OrbitAroundTarget(float pitchDelta, float turnDelta) {
  OrbitAroundObject(targetObject_, pitchDelta, turnDelta);
}

void TGLCamera::Apply() {
  // A handler replaces the whole view setup. lastDirection_ is then not updated and the structure
  // flag is not cleared.
  if (OnViewSetup) {
    OnViewSetup(this);
    return;
  }
  const TVector eye = AbsolutePosition();
  if (targetObject_ != nullptr) {
    const TVector centre = targetObject_->AbsolutePosition();
    lastDirection_ = VectorNormalize(VectorSubtract(centre, eye));
    // Up is passed untransformed, while the view looks at the target's absolute position.
    gluLookAt(eye.X, eye.Y, eye.Z, centre.X, centre.Y, centre.Z, Up()->X(), Up()->Y(), Up()->Z());
  } else {
    const TMatrix m = Parent() != nullptr ? Parent()->AbsoluteMatrix() : IdentityHmgMatrix;
    // Direction and up are taken through the parent's absolute matrix. Here lastDirection_ keeps
    // the length of the transformed direction and is not normalized, unlike the target branch.
    const TVector d = VectorTransform(Direction()->AsVector(), m);
    lastDirection_ = d;
    const TVector u = VectorTransform(Up()->AsVector(), m);
    gluLookAt(eye.X, eye.Y, eye.Z, eye.X + d.X, eye.Y + d.Y, eye.Z + d.Z, u.X, u.Y, u.Z);
  }
  ClearStructureChanged();
}

void TGLCamera::ApplyPerspective(const TRectangle& viewport, int32_t width, int32_t height, int32_t dpi) {
  // A zero or negative size leaves the projection untouched.
  if (width < 1 || height < 1) return;
  using ext = long double;
  if (cameraStyle_ == csOrtho2D) {
    gluOrtho2D(0, width, 0, height);
    nearestClipping_ = -1;
    // The radius is half the pixel diagonal: 800×600 gives sqrt(640000+360000)/2 = 500.
    viewPortRadius_ = static_cast<float>(std::sqrt(ext(width) * width + ext(height) * height) / 2);
    return;
  }
  if (cameraStyle_ == csCustom) {
    viewPortRadius_ = static_cast<float>(std::sqrt(ext(width) * width + ext(height) * height) / 2);
    if (OnCustomPerspective) OnCustomPerspective(viewport, width, height, dpi, viewPortRadius_);
    return;
  }
  const double maxDim = height > width ? height : width;
  ext ratioX, ratioY;
  if (cameraStyle_ == csOrthogonal) {
    // In orthogonal mode the extent shrinks as the focal length or scene scale grows, so a longer
    // focal length zooms in.
    ratioX = 100 * ext(nearPlaneBias_) / (ext(width) * focalLength_ * sceneScale_);
    ratioY = 100 * ext(nearPlaneBias_) / (ext(height) * focalLength_ * sceneScale_);
  } else {
    ratioX = ext(nearPlaneBias_) / (ext(width) * sceneScale_);
    ratioY = ext(nearPlaneBias_) / (ext(height) * sceneScale_);
  }
  // Example in perspective: size 800×600, viewport (0,0,800,600), bias and scale 1. ratioX is
  // 1/800, so right = 800·(800/800)/1600 = 0.5 and left = -0.5. Likewise top and bottom are
  // ±0.375, which keeps the 4:3 aspect.
  const ext right = width * ((2 * ext(viewport.Width) + 2 * ext(viewport.Left) - width) * ratioX) / (2 * maxDim);
  const ext left = -width * ((width - 2 * ext(viewport.Left)) * ratioX) / (2 * maxDim);
  const ext top = height * ((2 * ext(viewport.Height) + 2 * ext(viewport.Top) - height) * ratioY) / (2 * maxDim);
  const ext bottom = -height * ((height - 2 * ext(viewport.Top)) * ratioY) / (2 * maxDim);
  // With focal length 50 and dpi 96 in the example, near = 50·2·96/(25.4·800) ≈ 0.472. The far
  // plane sits depthOfView_ beyond it.
  const ext nearPlane = ext(focalLength_) * 2 * dpi / (25.4L * maxDim) * nearPlaneBias_;
  nearestClipping_ = static_cast<float>(nearPlane);
  const ext farPlane = nearPlane + depthOfView_;
  switch (cameraStyle_) {
    case csPerspective:
      glFrustum(static_cast<double>(left), static_cast<double>(right), static_cast<double>(bottom),
                static_cast<double>(top), static_cast<double>(nearPlane), static_cast<double>(farPlane));
      break;
    case csOrthogonal:
      glOrtho(static_cast<double>(left), static_cast<double>(right), static_cast<double>(bottom),
              static_cast<double>(top), static_cast<double>(nearPlane), static_cast<double>(farPlane));
      break;
    case csInfinitePerspective: {
      TMatrix m = IdentityHmgMatrix;
      m[0][0] = static_cast<float>(2 * nearPlane / (right - left));
      m[1][1] = static_cast<float>(2 * nearPlane / (top - bottom));
      m[2][0] = static_cast<float>((right + left) / (right - left));
      m[2][1] = static_cast<float>((top + bottom) / (top - bottom));
      // The depth entries use cPerspectiveEpsilon and leave out farPlane, so depthOfView_ has no
      // effect in this style.
      m[2][2] = static_cast<float>(ext(cPerspectiveEpsilon) - 1);
      m[2][3] = -1;
      m[3][2] = static_cast<float>((ext(cPerspectiveEpsilon) - 2) * nearPlane);
      m[3][3] = 0;
      glMultMatrixf(m[0].data());
      break;
    }
    default:
      Assert(false);
  }
  // This is the half-diagonal of the near rectangle divided by the near distance. For the example
  // that is 0.625/0.472 ≈ 1.32.
  viewPortRadius_ = static_cast<float>(std::sqrt(right * right + top * top) / nearPlane);
}

// ---------------------------------------------------------------------------------------------------
// Light source
// ---------------------------------------------------------------------------------------------------

TGLLightSource::TGLLightSource(TPersistent* owner) : TGLBaseSceneObject(owner) {
  // The spot direction defaults to -Z with W 0. Ambient and specular start black and diffuse
  // starts white.
  spotDirection_ = std::make_unique<TGLCoordinates3>(this, TVector{0, 0, -1, 0}, ckVector);
  ambient_ = std::make_unique<TGLColor>(this, TVector{0, 0, 0, 1});
  diffuse_ = std::make_unique<TGLColor>(this, TVector{1, 1, 1, 1});
  specular_ = std::make_unique<TGLColor>(this, TVector{0, 0, 0, 1});
}

TGLLightSource::~TGLLightSource() {
  // Leave the table before the colours go, while this is still a light source.
  if (Scene() != nullptr) Scene()->RemoveLights(this);
  spotDirection_.reset();
  ambient_.reset();
  diffuse_.reset();
  specular_.reset();
}

void TGLLightSource::SetSpotDirection(const TGLCoordinates3* value) {
  // W is forced to 0 so the value stays a direction. The setter notifies even when nothing
  // changed.
  spotDirection_->SetDirectVector(VectorMake(value->AsAffineVector(), 0));
  NotifyChange(this);
}

void TGLLightSource::SetSpotExponent(float value) {
  if (value == spotExponent_) return;
  spotExponent_ = value;
  NotifyChange(this);
}

void TGLLightSource::SetSpotCutOff(float value) {
  if (value == spotCutOff_) return;
  // Only 0..90 and 180 are accepted, the range OpenGL takes for GL_SPOT_CUTOFF. Any other value is
  // dropped without notice.
  if ((value >= 0 && value <= 90) || value == 180) {
    spotCutOff_ = value;
    NotifyChange(this);
  }
}

void TGLLightSource::SetConstAttenuation(float value) {
  if (value == constAttenuation_) return;
  constAttenuation_ = value;
  NotifyChange(this);
}

void TGLLightSource::SetLinearAttenuation(float value) {
  if (value == linearAttenuation_) return;
  linearAttenuation_ = value;
  NotifyChange(this);
}

void TGLLightSource::SetQuadraticAttenuation(float value) {
  if (value == quadraticAttenuation_) return;
  quadraticAttenuation_ = value;
  NotifyChange(this);
}

void TGLLightSource::SetShining(bool value) {
  if (value == shining_) return;
  shining_ = value;
  NotifyChange(this);
}

void TGLLightSource::SetLightStyle(TLightStyle value) {
  if (value == lightStyle_) return;
  lightStyle_ = value;
  NotifyChange(this);
}

void TGLLightSource::SetAmbient(const TGLColor* value) {
  // The colour is copied into this light's own object, and a change is notified every time.
  ambient_->Initialize(value->Color());
  NotifyChange(this);
}

void TGLLightSource::SetDiffuse(const TGLColor* value) {
  diffuse_->Initialize(value->Color());
  NotifyChange(this);
}

void TGLLightSource::SetSpecular(const TGLColor* value) {
  specular_->Initialize(value->Color());
  NotifyChange(this);
}

void TGLLightSource::CoordinateChanged(TGLCustomCoordinates* sender) {
  TGLBaseSceneObject::CoordinateChanged(sender);
  // A change to the spot direction also counts as a transformation change, as it does for the
  // position.
  if (sender == spotDirection_.get()) TransformationChanged();
}

// ---------------------------------------------------------------------------------------------------
// Scene
// ---------------------------------------------------------------------------------------------------

TGLStage::TGLStage(TComponent* owner) : TGLUpdateAbleComponent(owner) {
  // The root is held by a raw pointer and deleted in the destructor after its GL handles are gone.
  objects_ = new TGLStageRootObject(this);
  objects_->SetName("ObjectRoot");
}

TGLStage::~TGLStage() {
  // Changes of the graph while it goes away reach no buffer.
  Destroying();
  // Buffers are forgotten first, then the whole tree frees its display lists before the root is
  // deleted.
  ForgetBuffers();
  initializableObjects_.Clear();
  objects_->DestroyHandles();
  delete objects_;
  objects_ = nullptr;
}

void TGLStage::EndUpdate() {
  Assert(updateCount_ > 0);
  // Update calls nest. Only the outermost EndUpdate notifies, and an unbalanced call trips the
  // assertion.
  if (--updateCount_ == 0) NotifyChange(this);
}

bool TGLStage::IsUpdating() const {
  // Loading and destroying also count as updating, so NotifyChange stays silent during both.
  return updateCount_ != 0 || ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying);
}

void TGLStage::NotifyChange(TObject* sender) {
  (void)sender;
  if (!IsUpdating()) NotifyBuffers();
}

void TGLStage::SetObjectsSorting(TGLObjectsSorting value) {
  // The root may not inherit, so inherited sorting becomes blended-last.
  if (value == osInherited) value = osRenderBlendedLast;
  if (value == objectsSorting_) return;
  objectsSorting_ = value;
  NotifyChange(this);
}

void TGLStage::SetVisibilityCulling(TGLVisibilityCulling value) {
  // Inherited culling at the root becomes no culling.
  if (value == vcInherited) value = vcNone;
  if (value == visibilityCulling_) return;
  visibilityCulling_ = value;
  NotifyChange(this);
}

// There are eight slots; an index outside 0..7 gives nullptr.
TGLLightSource* TGLStage::Lights(int32_t slot) const { return slot >= 0 && slot < 8 ? lights_[slot] : nullptr; }

void TGLStage::AddLights(TGLBaseSceneObject* object) {
  if (auto* light = dynamic_cast<TGLLightSource*>(object)) {
    // A light takes one slot at most.
    if (std::find(std::begin(lights_), std::end(lights_), light) == std::end(lights_)) {
      for (int32_t i = 0; i < 8; ++i) {
        if (lights_[i] == nullptr) {
          lights_[i] = light;
          // The light takes the first free slot and its GL light id matches that slot. With all
          // eight slots taken, the light gets no slot and its id is left unchanged.
          light->lightID_ = GL_LIGHT0 + static_cast<GLenum>(i);
          break;
        }
      }
    }
  }
  // Descendants are searched whether or not this object is a light.
  for (int32_t i = 0; i < object->Count(); ++i) AddLights(object->Children(i));
}

// Every slot holding this object or one of its descendants is emptied. The lights keep their
// stored ids.
void TGLStage::RemoveLights(TGLBaseSceneObject* object) {
  for (TGLLightSource*& slot : lights_)
    if (slot != nullptr && slot == object) slot = nullptr;
  for (int32_t i = 0; i < object->Count(); ++i) RemoveLights(object->Children(i));
}

void TGLStage::SetupLights(int32_t maxLights) {
  // Only the first min(8, maxLights) slots are set up. With maxLights 4, slots 4 to 7 are left as
  // they were and the loop at the end runs zero times.
  const int32_t n = std::min(8, maxLights);
  // Each lit slot pops and pushes again, so every light starts from the matrix that was current on
  // entry. The final pop balances the first push.
  glPushMatrix();
  for (int32_t i = 0; i < n; ++i) {
    TGLLightSource* light = lights_[i];
    if (light == nullptr) {
      glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
      continue;
    }
    const GLenum id = light->LightID();
    if (!light->Shining()) {
      glDisable(id);
      continue;
    }
    glEnable(id);
    glPopMatrix();
    glPushMatrix();
    light->LocalMatrix();
    TVector position;
    // A parallel light gets W 0, which OpenGL treats as a directional light along the spot
    // direction. The other styles get W 1, a point at the light's position. OpenGL transforms
    // GL_POSITION by the current model-view.
    if (light->LightStyle() == lsParallel) {
      glMultMatrixf(light->AbsoluteMatrix()[0].data());
      position = VectorMake(light->SpotDirection()->AsAffineVector(), 0);
    } else {
      const TMatrix m = light->Parent() != nullptr ? light->Parent()->AbsoluteMatrix() : IdentityHmgMatrix;
      glMultMatrixf(m[0].data());
      position = VectorMake(light->Position()->AsAffineVector(), 1);
    }
    glLightfv(id, GL_POSITION, position.data());
    glLightfv(id, GL_AMBIENT, light->Ambient()->AsAddress());
    glLightfv(id, GL_DIFFUSE, light->Diffuse()->AsAddress());
    glLightfv(id, GL_SPECULAR, light->Specular()->AsAddress());
    if (light->LightStyle() != lsSpot) {
      // A cutoff of 180 turns off the spot cone in OpenGL. A spot light set to 180 also skips its
      // direction and exponent.
      glLightf(id, GL_SPOT_CUTOFF, 180);
    } else {
      if (light->SpotCutOff() != 180) {
        glLightfv(id, GL_SPOT_DIRECTION, light->SpotDirection()->AsAddress());
        glLightf(id, GL_SPOT_EXPONENT, light->SpotExponent());
      }
      glLightf(id, GL_SPOT_CUTOFF, light->SpotCutOff());
    }
    glLightf(id, GL_CONSTANT_ATTENUATION, light->ConstAttenuation());
    glLightf(id, GL_LINEAR_ATTENUATION, light->LinearAttenuation());
    glLightf(id, GL_QUADRATIC_ATTENUATION, light->QuadraticAttenuation());
  }
  glPopMatrix();
  for (int32_t j = n; j < maxLights; ++j) glDisable(GL_LIGHT0 + static_cast<GLenum>(j));
}

void TGLStage::Progress(double deltaTime, double newTime) { objects_->DoProgress({deltaTime, newTime}); }

void TGLStage::RayCastChildren(TGLBaseSceneObject* object, const TVector& rayStart, const TVector& rayVector,
                               TVector* intersectPoint, TVector* intersectNormal, float& best,
                               TGLBaseSceneObject*& result) {
  // The walk is depth-first. An invisible child, a box that the ray misses, or a child ruled out
  // by distance skips that child's whole subtree.
  for (int32_t i = 0; i < object->Count(); ++i) {
    TGLBaseSceneObject* child = object->Children(i);
    if (!child->Visible()) continue;
    const TMinMaxBox box = child->AbsoluteAxisAlignedBoundingBox();
    float entry = 0, exit = 0;
    if (!RayCastAABBIntersect(Affine(rayStart), Affine(rayVector), box, entry, exit)) continue;
    // best holds a squared distance, so the box entry is squared before the comparison. A ray
    // starting inside the box is always tested.
    const bool candidate = entry * entry <= best || PointInAABB(Affine(rayStart), box);
    if (!candidate) continue;
    TVector hit{}, normal{};
    // A normal is only asked for when the caller wants one.
    if (child->RayCastIntersect(rayStart, rayVector, &hit, intersectNormal != nullptr ? &normal : nullptr)) {
      const float d2 = static_cast<float>(VectorDistance2(rayStart, hit));
      // The strict comparison keeps the first hit found when two are equally far.
      if (d2 < best) {
        best = d2;
        result = child;
        if (intersectPoint != nullptr) *intersectPoint = hit;
        if (intersectNormal != nullptr) *intersectNormal = normal;
      }
    }
    RayCastChildren(child, rayStart, rayVector, intersectPoint, intersectNormal, best, result);
  }
}

TGLBaseSceneObject* TGLStage::RayCastIntersect(const TVector& rayStart, const TVector& rayVector,
                                               TVector* intersectPoint, TVector* intersectNormal) {
  // Starting at 1e20 as a squared distance means hits farther than about 1e10 are never reported.
  float best = 1e20f;
  TGLBaseSceneObject* result = nullptr;
  RayCastChildren(objects_, rayStart, rayVector, intersectPoint, intersectNormal, best, result);
  return result;
}

void TGLStage::SetChildOrder(TComponent* child, int32_t order) {
  auto* object = dynamic_cast<TGLBaseSceneObject*>(child);
  // Only scene objects can be reordered; any other component throws.
  if (object == nullptr) throw EInvalidCast("Invalid class typecast");
  object->SetIndex(order);
}

// ---------------------------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------------------------

namespace {

const TPersistentClass* const kSceneClasses[] = {
    &TGLStageObject::StaticClass(), &TGLImmaterialSceneObject::StaticClass(),
    &TGLCameraInvariantObject::StaticClass(), &TGLCamera::StaticClass(), &TGLLightSource::StaticClass(),
    &TGLDirectOpenGL::StaticClass(), &TGLRenderPoint::StaticClass(), &TGLProxyObject::StaticClass(),
    &TGLMemoryViewer::StaticClass()};

}  // namespace

void InitGLStage() {
  for (const TPersistentClass* c : kSceneClasses) RegisterClass(*c);
  InitGLStageBuffer();
  // Only slot 0 is consulted. The hook answers false when there is no scene or slot 0 is empty,
  // even if other slots hold lights.
  vSceneFirstLightMatrix = [](const TRenderContextInfo& rci, TMatrix& lightMatrix) {
    TGLLightSource* light = rci.Scene != nullptr ? rci.Scene->Lights(0) : nullptr;
    if (light == nullptr) return false;
    lightMatrix = light->AbsoluteMatrix();
    return true;
  };
}

void DoneGLStage() {
  // The order of InitGLStage is undone in reverse: hook, buffers, then classes.
  vSceneFirstLightMatrix = nullptr;
  DoneGLStageBuffer();
  for (const TPersistentClass* c : kSceneClasses) UnRegisterClass(*c);
}
