#pragma once
// The scene graph: scene objects with their placement, cached matrices and boxes, change flags and
// display lists; behaviours and effects; the render walk; the camera, light source and scene.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glstage/Source/Base/BaseClasses.h"
#include "glstage/Source/Base/GLColor.h"
#include "glstage/Source/Base/GLCoordinates.h"
#include "glstage/Source/Base/GLSilhouette.h"
#include "glstage/Source/Base/GeometryBB.h"
#include "glstage/Source/Base/PersistentClasses.h"
#include "glstage/Source/Base/XCollection.h"
#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/Platform/GLContext.h"
#include "glstage/Source/Platform/GLRenderContextInfo.h"
#include "platform/rtl/Sets.h"

class TGLBaseSceneObject;
class TGLCamera;
class TGLLightSource;
class TGLStage;
class TGLStageRootObject;
class TGLBehaviours;
class TGLObjectEffects;

enum TGLStyleFlag : uint8_t { sfDirectDraw, sfResetStatesAfterRender, sfIgnoreDepthTest, sfNoVisibilityCulling };
using TGLStyleFlags = TSet<TGLStyleFlag, 8>;
enum TGLObjectChange : uint8_t { cfTransformation, cfAbsoluteMatrix, cfInverseMatrix, cfStructure };
using TGLObjectChanges = TSet<TGLObjectChange, 8>;
enum TGLBoxFlag : uint8_t { bfChildBoxesStale, bfOwnBoxStale };
using TGLBoxFlags = TSet<TGLBoxFlag, 8>;
enum TGLCameraInvarianceMode : uint8_t { cimNone, cimPosition, cimOrientation };
enum TGLSilhouetteStyle : uint8_t { ssOmni, ssParallel };

/// Seen from a point (omni) or along a direction (parallel), in local coordinates.
struct TGLSilhouetteParameters {
  TAffineVector SeenFrom;
  TGLSilhouetteStyle Style;
  bool CappingRequired;
};

using TGLProgressEvent = std::function<void(TObject* sender, double deltaTime, double newTime)>;

/// Process-wide listeners, unset unless a host sets them: a scene object or a behaviour was renamed.
extern std::function<void(TGLBaseSceneObject* object)> vGLBaseSceneObjectNameChanged;
class TGLBaseBehaviour;
extern std::function<void(TGLBaseBehaviour* behaviour)> vGLBehaviourNameChanged;
/// When set, Render saves the model-view matrix by reading it back instead of glPushMatrix.
extern bool vSaveMatricesByReadBack;
/// Whether the rendering buffer has its depth test on; set by the scene buffer's unit. Unset, false.
extern std::function<bool(const TGLStageBuffer* buffer)> vBufferDepthTest;

// ---------------------------------------------------------------------------------------------------
// Behaviours and effects
// ---------------------------------------------------------------------------------------------------

/// Base of the items of a scene object's behaviours and effects; archives only its version, 0.
class TGLBaseBehaviour : public TXCollectionItem {
  PELU_CLASS(TGLBaseBehaviour, TXCollectionItem)

 public:
  TGLBaseBehaviour(TXCollection* owner, const TXCollectionItemClass& itemClass);
  /// The rename, then the behaviour-rename listener.
  void SetName(const std::string& name) override;
  void WriteToFiler(TVirtualWriter* writer) const override;
  /// A version other than 0 fails an assertion.
  void ReadFromFiler(TVirtualReader* reader) override;
  virtual void DoProgress(const TProgressTimes& progressTime) { (void)progressTime; }
  /// The scene object that owns the list; none without a list.
  TGLBaseSceneObject* OwnerBaseSceneObject() const;
};

class TGLBehaviour : public TGLBaseBehaviour {
  PELU_CLASS(TGLBehaviour, TGLBaseBehaviour)

 public:
  explicit TGLBehaviour(TXCollection* owner, const TXCollectionItemClass& itemClass = XCollectionItemClassOf<TGLBehaviour>())
      : TGLBaseBehaviour(owner, itemClass) {}
  static std::string FriendlyName() { return "Behaviour"; }
};

/// When an effect draws: before its object, after it, or after it and once more after the scene.
enum TGLObjectEffectKind : uint8_t { ekNone, ekPreRender, ekPostRender, ekAfterRender };

class TGLObjectEffect : public TGLBaseBehaviour {
  PELU_CLASS(TGLObjectEffect, TGLBaseBehaviour)

 public:
  explicit TGLObjectEffect(TXCollection* owner, const TXCollectionItemClass& itemClass = XCollectionItemClassOf<TGLObjectEffect>())
      : TGLBaseBehaviour(owner, itemClass) {}
  static std::string FriendlyName() { return "Effect"; }
  virtual TGLObjectEffectKind Kind() const { return ekNone; }
  virtual void Render(TRenderContextInfo& rci) { (void)rci; }
};

/// The behaviours of a scene object.
class TGLBehaviours : public TXCollection {
  PELU_CLASS(TGLBehaviours, TXCollection)

 public:
  /// An owner that is not a scene object fails an assertion.
  explicit TGLBehaviours(TPersistent* owner);
  std::string GetNamePath() const override;
  const TPersistentClass& ItemBaseClass() const override { return TGLBehaviour::StaticClass(); }
  bool AcceptsItemClass(const TXCollectionItemClass& itemClass) const override;
  void DoProgress(const TProgressTimes& progressTime);
};

/// The effects of a scene object.
class TGLObjectEffects : public TXCollection {
  PELU_CLASS(TGLObjectEffects, TXCollection)

 public:
  explicit TGLObjectEffects(TPersistent* owner);
  std::string GetNamePath() const override;
  const TPersistentClass& ItemBaseClass() const override { return TGLObjectEffect::StaticClass(); }
  bool AcceptsItemClass(const TXCollectionItemClass& itemClass) const override;
  void DoProgress(const TProgressTimes& progressTime);
  void RenderPreEffects(TRenderContextInfo& rci);
  /// Post-render effects draw; after-render ones join rci's after-render list too.
  void RenderPostEffects(TRenderContextInfo& rci);
};

// ---------------------------------------------------------------------------------------------------
// Scene objects
// ---------------------------------------------------------------------------------------------------

/// A node of the scene graph. It frees its children; they belong to its owner as components too.
class TGLBaseSceneObject : public TGLCoordinatesUpdateAbleComponent {
  PELU_CLASS_ROOT(TGLBaseSceneObject)

 public:
  /// The owner is a component or none (TPersistent so that class references can create objects).
  explicit TGLBaseSceneObject(TPersistent* owner);
  ~TGLBaseSceneObject() override;

  // Tree.
  int32_t Count() const { return children_ ? children_->Count() : 0; }
  TGLBaseSceneObject* Children(int32_t index) const;
  TGLBaseSceneObject* Parent() const { return parent_; }
  TGLStage* Scene() const { return scene_; }
  virtual void AddChild(TGLBaseSceneObject* child);
  /// A new object of the class, owned by this object's owner, appended or put first.
  virtual TGLBaseSceneObject* AddNewChild(const TPersistentClass& aClass);
  virtual TGLBaseSceneObject* AddNewChildFirst(const TPersistentClass& aClass);
  virtual void Insert(int32_t index, TGLBaseSceneObject* child);
  virtual void Remove(TGLBaseSceneObject* child, bool keepChildren);
  virtual void MoveTo(TGLBaseSceneObject* newParent);
  virtual void DeleteChildren();
  int32_t Index() const;
  void SetIndex(int32_t index);
  virtual void SetScene(TGLStage* scene);
  /// Each child that is not a sub-component, in order.
  void EnumerateChildren(const std::function<void(TComponent*)>& proc) const;
  /// The scene when the parent is the root, else the parent.
  TComponent* GetParentObject() const;
  bool HasParentObject() const { return parent_ != nullptr; }
  void SetParentFromLoader(TComponent* component);

  // Placement.
  TGLCoordinates3* Position() const { return position_.get(); }
  TGLCoordinates3* Direction() const { return direction_.get(); }
  TGLCoordinates3* Up() const { return up_.get(); }
  TGLCoordinates3* Scale() const { return scale_.get(); }
  void SetPosition(const TGLCoordinates3* value);
  void SetDirection(const TGLCoordinates3* value);
  void SetUp(const TGLCoordinates3* value);
  void SetScale(const TGLCoordinates3* value);
  float PitchAngle() const { return rotation_->X(); }
  float TurnAngle() const { return rotation_->Y(); }
  float RollAngle() const { return rotation_->Z(); }
  void SetPitchAngle(float value);
  void SetTurnAngle(float value);
  void SetRollAngle(float value);
  void SetMatrix(const TMatrix& matrix);
  const TMatrix& LocalMatrix();
  const TMatrix& AbsoluteMatrix();
  const TMatrix& InverseAbsoluteMatrix();
  TVector AbsolutePosition();
  TVector AbsoluteUp();
  TVector AbsoluteDirection();
  TVector LocalToAbsolute(const TVector& v);
  TVector AbsoluteToLocal(const TVector& v);
  virtual TVector BarycenterAbsolutePosition() { return AbsolutePosition(); }
  float SqrDistanceTo(const TVector& point);
  void OrbitAroundObject(TGLBaseSceneObject* target, float pitchDelta, float turnDelta);
  void CoordinateChanged(TGLCustomCoordinates* sender) override;

  // Extents and hit tests.
  virtual TVector AxisAlignedDimensionsUnscaled() const { return {0.5f, 0.5f, 0.5f, 0}; }
  TVector AxisAlignedDimensions() const;
  float BoundingSphereRadius() const;
  float BoundingSphereRadiusUnscaled() const;
  TMinMaxBox AxisAlignedBoundingBox(bool includeChildren = true);
  TMinMaxBox AxisAlignedBoundingBoxUnscaled(bool includeChildren = true);
  virtual TCornerBox BoundingBox();
  const TCornerBox& BoundingBoxOfChildren();
  const TCornerBox& BoundingBoxIncludingChildren();
  const TCornerBox& OwnBoundingBox();
  TGLBoxFlags BoxFlags() const { return boxFlags_; }
  void SetBoxFlags(TGLBoxFlags flags);
  /// The box including children in absolute coordinates, axis-aligned (the scene's ray casts).
  TMinMaxBox AbsoluteAxisAlignedBoundingBox();
  virtual bool PointInObject(const TVector& point);
  virtual bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint = nullptr,
                                TVector* intersectNormal = nullptr);
  virtual std::unique_ptr<TGLSilhouette> GenerateSilhouette(const TGLSilhouetteParameters& parameters);

  // Changes.
  TGLStyleFlags StyleFlags() const { return styleFlags_; }
  void SetStyleFlags(TGLStyleFlags value) { styleFlags_ = value; }
  TGLObjectChanges Changes() const { return changes_; }
  void NotifyChange(TObject* sender) override;
  bool IsUpdating() const;
  virtual void BeginUpdate() { ++updateCount_; }
  /// A count below 1 fails "Unbalanced Begin/EndUpdate".
  virtual void EndUpdate();
  void TransformationChanged();
  virtual void StructureChanged();
  void ClearStructureChanged();
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  bool ShowAxes() const { return showAxes_; }
  void SetShowAxes(bool value);
  TGLObjectsSorting ObjectsSorting() const { return objectsSorting_; }
  void SetObjectsSorting(TGLObjectsSorting value);
  TGLVisibilityCulling VisibilityCulling() const { return visibilityCulling_; }
  void SetVisibilityCulling(TGLVisibilityCulling value);
  /// Renames only to another name; then the rename listener.
  void SetName(const std::string& name) override;
  virtual void DoProgress(const TProgressTimes& progressTime) override;
  virtual void DoOnAddedToParent();

  TGLProgressEvent OnProgress;
  TNotifyEvent OnAddedToParent;
  float TagFloat() const { return tagFloat_; }
  void SetTagFloat(float value) { tagFloat_ = value; }
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t value) { tag_ = value; }

  // Behaviours and effects, created on first access.
  TGLBehaviours* Behaviours();
  TGLObjectEffects* Effects();
  bool HasBehaviours() const { return behaviours_ && behaviours_->Count() > 0; }
  bool HasEffects() const { return effects_ && effects_->Count() > 0; }

  // Copying and persistence.
  void Assign(const TPersistent* source) override;
  void BeginLoading() { Loading(); }
  /// Position's W := 1; the lists finish loading.
  virtual void EndLoading();
  /// The XCollection archives of the lists; stored only when not empty. A failed read leaves the
  /// list as it was.
  bool BehavioursStored() const { return HasBehaviours(); }
  void WriteBehaviours(TStream* stream) const;
  void ReadBehaviours(TStream* stream);
  bool EffectsStored() const { return HasEffects(); }
  void WriteEffects(TStream* stream) const;
  void ReadEffects(TStream* stream);

  // Display list and render walk.
  virtual GLuint GetHandle(TRenderContextInfo& rci);
  bool ListHandleValid() const;
  virtual void DestroyHandle();
  void DestroyHandles();
  virtual void BuildList(TRenderContextInfo& rci) { (void)rci; }
  void Render(TRenderContextInfo& rci);
  virtual void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren);
  virtual void RenderChildren(int32_t firstChildIndex, int32_t lastChildIndex, TRenderContextInfo& rci);
  virtual bool Blended() { return false; }
  static void DrawAxes(const TRenderContextInfo& rci, uint16_t pattern, float length);

 protected:
  void RebuildMatrix();
  void SetParentScene(TGLStage* scene) { scene_ = scene; }
  /// Draws self (list or direct) and the children; shared by the classes that draw no material.
  void DrawSelfAndChildren(TRenderContextInfo& rci, bool renderSelf, bool renderChildren);
  void DrawSelf(TRenderContextInfo& rci);

 private:
  friend class TGLStage;
  void FreeCameraDescendants();
  void SetAngle(int axisIndex, float value);
  void InvalidateAbsoluteMatrices();
  void DoRenderStep(TRenderContextInfo& rci, bool renderSelf, bool renderChildren);

  std::unique_ptr<TMatrix[]> absoluteMatrices_;  // absolute, inverse absolute
  TMatrix localMatrix_ = IdentityHmgMatrix;
  TGLStyleFlags styleFlags_;
  std::unique_ptr<TGLListHandle> listHandle_;
  std::unique_ptr<TGLCoordinates3> position_, direction_, up_, scale_;
  TGLObjectChanges changes_{cfTransformation, cfAbsoluteMatrix, cfInverseMatrix, cfStructure};
  TGLBaseSceneObject* parent_ = nullptr;
  TGLStage* scene_ = nullptr;
  TGLBoxFlags boxFlags_{bfChildBoxesStale, bfOwnBoxStale};
  TCornerBox ownBox_, childrenBox_, fullBox_;
  std::unique_ptr<TPersistentObjectList> children_;
  bool visible_ = true;
  int32_t updateCount_ = 0;
  bool showAxes_ = false;
  std::unique_ptr<TGLCoordinates3> rotation_;
  bool angleGuard_ = false;
  TGLObjectsSorting objectsSorting_ = osInherited;
  TGLVisibilityCulling visibilityCulling_ = vcInherited;
  std::unique_ptr<TGLBehaviours> behaviours_;
  std::unique_ptr<TGLObjectEffects> effects_;
  float tagFloat_ = 0;
  int32_t tag_ = 0;
};

/// The invisible root of a scene, drawn directly.
class TGLStageRootObject : public TGLBaseSceneObject {
  PELU_CLASS(TGLStageRootObject, TGLBaseSceneObject)

 public:
  explicit TGLStageRootObject(TPersistent* owner);
};

/// A scene object with a hint and its own material, drawn around its geometry.
class TGLCustomSceneObject : public TGLBaseSceneObject {
  PELU_CLASS(TGLCustomSceneObject, TGLBaseSceneObject)

 public:
  explicit TGLCustomSceneObject(TPersistent* owner);
  ~TGLCustomSceneObject() override;
  /// Owned, created with the object; its changes reach the object's NotifyChange.
  TGLMaterial* Material() const { return material_.get(); }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value) { hint_ = value; }
  /// The material and hint of a custom object first, then the base copy.
  void Assign(const TPersistent* source) override;
  /// The material also finishes loading.
  void EndLoading() override;
  /// The material's answer.
  bool Blended() override { return material_->Blended(); }
  /// The list and the material's handles.
  void DestroyHandle() override;
  /// Self under the material, once per pass the material asks for, unless rci ignores materials.
  void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

 private:
  std::unique_ptr<TGLMaterial> material_;
  std::string hint_;
};

class TGLStageObject : public TGLCustomSceneObject {
  PELU_CLASS(TGLStageObject, TGLCustomSceneObject)

 public:
  explicit TGLStageObject(TPersistent* owner) : TGLCustomSceneObject(owner) {}
  /// Copies the material into the own one and notifies.
  void SetMaterial(const TGLMaterial* value);
};

/// A scene object that draws without its material.
class TGLImmaterialSceneObject : public TGLCustomSceneObject {
  PELU_CLASS(TGLImmaterialSceneObject, TGLCustomSceneObject)

 public:
  explicit TGLImmaterialSceneObject(TPersistent* owner) : TGLCustomSceneObject(owner) {}
  void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
};

class TGLCameraInvariantObject : public TGLImmaterialSceneObject {
  PELU_CLASS(TGLCameraInvariantObject, TGLImmaterialSceneObject)

 public:
  explicit TGLCameraInvariantObject(TPersistent* owner) : TGLImmaterialSceneObject(owner) {}
  TGLCameraInvarianceMode CamInvarianceMode() const { return camInvarianceMode_; }
  void SetCamInvarianceMode(TGLCameraInvarianceMode value);
  void Assign(const TPersistent* source) override;
  /// cimNone draws as an immaterial object; the other modes are drawn by the scene buffer's unit
  /// through vCameraInvariantRender.
  void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

 private:
  TGLCameraInvarianceMode camInvarianceMode_ = cimNone;
};

/// Draws a camera-invariant object in cimPosition or cimOrientation; set by the scene buffer's
/// unit, which owns the model-view stack it needs. Unset, such objects draw as in cimNone.
extern std::function<void(TGLCameraInvariantObject* object, TRenderContextInfo& rci, bool renderSelf,
                          bool renderChildren)>
    vCameraInvariantRender;

// ---------------------------------------------------------------------------------------------------
// Camera, light source and scene
// ---------------------------------------------------------------------------------------------------

enum TGLCameraStyle : uint8_t { csPerspective, csOrthogonal, csOrtho2D, csCustom, csInfinitePerspective };

struct TRectangle {
  int32_t Left, Top, Width, Height;
};

using TOnCustomPerspective = std::function<void(const TRectangle& viewport, int32_t width, int32_t height,
                                                int32_t dpi, float& viewPortRadius)>;

/// Single ε of the infinite perspective.
extern float cPerspectiveEpsilon;

class TGLCamera : public TGLBaseSceneObject {
  PELU_CLASS(TGLCamera, TGLBaseSceneObject)

 public:
  explicit TGLCamera(TPersistent* owner);
  ~TGLCamera() override;

  float FocalLength() const { return focalLength_; }
  /// ≤ 0 (or not a number above 0) becomes 1.
  void SetFocalLength(float value);
  float DepthOfView() const { return depthOfView_; }
  void SetDepthOfView(float value);
  float NearPlaneBias() const { return nearPlaneBias_; }
  void SetNearPlaneBias(float value);
  float SceneScale() const { return sceneScale_; }
  void SetSceneScale(float value);
  TGLCameraStyle CameraStyle() const { return cameraStyle_; }
  void SetCameraStyle(TGLCameraStyle value);
  TGLBaseSceneObject* TargetObject() const { return targetObject_; }
  void SetTargetObject(TGLBaseSceneObject* value);
  float NearestClippingDistance() const { return nearestClipping_; }
  float ViewPortRadius() const { return viewPortRadius_; }
  const TVector& LastDirection() const { return lastDirection_; }

  float GetFieldOfView(float viewportDimension) const;
  void SetFieldOfView(float fieldOfView, float viewportDimension);
  void OrbitAroundTarget(float pitchDelta, float turnDelta);
  /// The view; GL_MODELVIEW current and loaded with identity by the caller.
  void Apply();
  /// The projection; GL_PROJECTION current.
  void ApplyPerspective(const TRectangle& viewport, int32_t width, int32_t height, int32_t dpi);

  bool RayCastIntersect(const TVector&, const TVector&, TVector* = nullptr, TVector* = nullptr) override {
    return false;
  }
  void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

  TNotifyEvent OnViewSetup;  // when set, replaces Apply's own work
  TOnCustomPerspective OnCustomPerspective;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  float focalLength_ = 50;
  float depthOfView_ = 100;
  float nearestClipping_ = 0;
  float nearPlaneBias_ = 1;
  float viewPortRadius_ = 0;
  TGLBaseSceneObject* targetObject_ = nullptr;
  TVector lastDirection_{0, 0, -1, 0};
  TGLCameraStyle cameraStyle_ = csPerspective;
  float sceneScale_ = 1;
};

enum TLightStyle : uint8_t { lsSpot, lsOmni, lsParallel };

class TGLLightSource : public TGLBaseSceneObject {
  PELU_CLASS(TGLLightSource, TGLBaseSceneObject)

 public:
  explicit TGLLightSource(TPersistent* owner);
  ~TGLLightSource() override;

  GLenum LightID() const { return lightID_; }
  TGLCoordinates3* SpotDirection() const { return spotDirection_.get(); }
  void SetSpotDirection(const TGLCoordinates3* value);
  float SpotExponent() const { return spotExponent_; }
  void SetSpotExponent(float value);
  float SpotCutOff() const { return spotCutOff_; }
  /// Taken only in [0, 90] or at 180.
  void SetSpotCutOff(float value);
  float ConstAttenuation() const { return constAttenuation_; }
  void SetConstAttenuation(float value);
  float LinearAttenuation() const { return linearAttenuation_; }
  void SetLinearAttenuation(float value);
  float QuadraticAttenuation() const { return quadraticAttenuation_; }
  void SetQuadraticAttenuation(float value);
  bool Shining() const { return shining_; }
  void SetShining(bool value);
  TGLColor* Ambient() const { return ambient_.get(); }
  TGLColor* Diffuse() const { return diffuse_.get(); }
  TGLColor* Specular() const { return specular_.get(); }
  void SetAmbient(const TGLColor* value);
  void SetDiffuse(const TGLColor* value);
  void SetSpecular(const TGLColor* value);
  TLightStyle LightStyle() const { return lightStyle_; }
  void SetLightStyle(TLightStyle value);

  void CoordinateChanged(TGLCustomCoordinates* sender) override;
  GLuint GetHandle(TRenderContextInfo&) override { return 0; }
  bool RayCastIntersect(const TVector&, const TVector&, TVector* = nullptr, TVector* = nullptr) override {
    return false;
  }
  std::unique_ptr<TGLSilhouette> GenerateSilhouette(const TGLSilhouetteParameters&) override { return nullptr; }
  void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

 private:
  friend class TGLStage;
  GLenum lightID_ = 0;
  std::unique_ptr<TGLCoordinates3> spotDirection_;
  float spotExponent_ = 0;
  float spotCutOff_ = 180;
  float constAttenuation_ = 1, linearAttenuation_ = 0, quadraticAttenuation_ = 0;
  bool shining_ = true;
  std::unique_ptr<TGLColor> ambient_, diffuse_, specular_;
  TLightStyle lightStyle_ = lsSpot;
};

/// An object that wants initialising at the start of the next scene render.
class TGLInitializableObject : public TObject {
 public:
  virtual void InitializeObject(TGLStage* scene, const TRenderContextInfo& rci) = 0;
};

/// The scene: the root of the graph, the table of eight lights, the change notification.
class TGLStage : public TGLUpdateAbleComponent {
 public:
  explicit TGLStage(TComponent* owner);
  ~TGLStage() override;

  TGLStageRootObject* Objects() const { return objects_; }
  void BeginUpdate() { ++updateCount_; }
  /// A count ≤ 0 fails an assertion.
  void EndUpdate();
  bool IsUpdating() const;
  /// Unless updating, the registered buffers hear of the change (NotifyBuffers).
  void NotifyChange(TObject* sender) override;
  TGLObjectsSorting ObjectsSorting() const { return objectsSorting_; }
  void SetObjectsSorting(TGLObjectsSorting value);
  TGLVisibilityCulling VisibilityCulling() const { return visibilityCulling_; }
  void SetVisibilityCulling(TGLVisibilityCulling value);
  TGLProgressEvent OnProgress;

  /// The eight slots; an empty slot is none.
  TGLLightSource* Lights(int32_t slot) const;
  void AddLights(TGLBaseSceneObject* object);
  void RemoveLights(TGLBaseSceneObject* object);
  void SetupLights(int32_t maxLights);
  void Progress(double deltaTime, double newTime);
  TGLBaseSceneObject* RayCastIntersect(const TVector& rayStart, const TVector& rayVector,
                                       TVector* intersectPoint = nullptr, TVector* intersectNormal = nullptr);
  void EnumerateChildren(const std::function<void(TComponent*)>& proc) const { objects_->EnumerateChildren(proc); }
  /// The child (a scene object, else EInvalidCast) takes that index in its parent.
  void SetChildOrder(TComponent* child, int32_t order);
  TPersistentObjectList& InitializableObjects() { return initializableObjects_; }

  // The buffers that draw the scene.
  /// Lists the buffer once; the first buffer's context becomes the base context, and the base
  /// context shares its display lists with the contexts of later buffers.
  void AddBuffer(TGLStageBuffer* buffer);
  /// Unlists the buffer; the base context follows the new first buffer.
  void RemoveBuffer(TGLStageBuffer* buffer);
  int32_t BufferCount() const;
  TGLStageBuffer* Buffers(int32_t index) const;
  TGLContext* RenderingContext() const { return baseContext_; }
  /// The camera of the buffer that last prepared its projection.
  TGLCamera* CurrentCamera() const { return currentCamera_; }
  void SetCurrentCamera(TGLCamera* camera) { currentCamera_ = camera; }
  /// The buffer that is rendering or rendered last.
  TGLStageBuffer* CurrentBuffer() const { return currentBuffer_; }
  void SetCurrentBuffer(TGLStageBuffer* buffer) { currentBuffer_ = buffer; }

 protected:
  /// Where the scene buffers hear of a change: each listed buffer's NotifyChange, in list order.
  virtual void NotifyBuffers();

 private:
  // The buffers forget the scene as it goes.
  void ForgetBuffers();
  void RayCastChildren(TGLBaseSceneObject* object, const TVector& rayStart, const TVector& rayVector,
                       TVector* intersectPoint, TVector* intersectNormal, float& best, TGLBaseSceneObject*& result);

  int32_t updateCount_ = 0;
  TGLStageRootObject* objects_ = nullptr;
  TGLLightSource* lights_[8] = {};
  TGLObjectsSorting objectsSorting_ = osRenderBlendedLast;
  TGLVisibilityCulling visibilityCulling_ = vcNone;
  TPersistentObjectList initializableObjects_;
  std::unique_ptr<TPersistentObjectList> buffers_;
  TGLContext* baseContext_ = nullptr;
  TGLCamera* currentCamera_ = nullptr;
  TGLStageBuffer* currentBuffer_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Scene buffer and fog
// ---------------------------------------------------------------------------------------------------

enum TGLDepthPrecision : uint8_t { dpDefault, dp16bits, dp24bits, dp32bits };
enum TGLColorDepth : uint8_t { cdDefault, cd8bits, cd16bits, cd24bits, cdFloat64bits, cdFloat128bits };
enum TContextOption : uint8_t {
  roDoubleBuffer,
  roStencilBuffer,
  roRenderToWindow,
  roTwoSideLighting,
  roStereo,
  roDestinationAlpha,
  roNoColorBuffer,
  roNoColorBufferClear,
  roNoSwapBuffers,
  roNoDepthBufferClear
};
using TContextOptions = TSet<TContextOption, 16>;
enum TGLShadeModel : uint8_t { smDefault, smSmooth, smFlat };
enum TFogMode : uint8_t { fmLinear, fmExp, fmExp2 };
enum TFogDistance : uint8_t { fdDefault, fdEyeRadial, fdEyePlane };
using TDirectRenderEvent = std::function<void(TObject* sender, TRenderContextInfo& rci)>;

/// The fog settings of a scene buffer; every change reaches the buffer.
class TGLFogEnvironment : public TGLUpdateAbleObject {
  PELU_CLASS(TGLFogEnvironment, TGLUpdateAbleObject)

 public:
  explicit TGLFogEnvironment(TPersistent* owner);
  ~TGLFogEnvironment() override;

  TGLColor* FogColor() const { return fogColor_.get(); }
  /// A colour other than none is copied.
  void SetFogColor(const TGLColor* value);
  float FogStart() const { return fogStart_; }
  void SetFogStart(float value);
  float FogEnd() const { return fogEnd_; }
  void SetFogEnd(float value);
  TFogMode FogMode() const { return fogMode_; }
  void SetFogMode(TFogMode value);
  TFogDistance FogDistance() const { return fogDistance_; }
  void SetFogDistance(TFogDistance value);

  /// Colour (0, 0, 0, 1), start 10, end 1000, linear, default distance.
  bool IsAtDefaultValues() const;
  /// From another fog environment: all five settings, then the buffer is told.
  void Assign(const TPersistent* source) override;
  /// Sends the fog to the owning buffer's context (activating it when it is not active).
  void ApplyFog();

 private:
  std::unique_ptr<TGLColor> fogColor_;
  float fogStart_ = 10;
  float fogEnd_ = 1000;
  TFogMode fogMode_ = fmLinear;
  TFogDistance fogDistance_ = fdDefault;
};

class TGLStateCache;
class TGLTexture;

/// The rendering end of the engine: one rendering context, the settings that shape it, the
/// per-frame state, a camera, and the render loop that turns the scene into a frame.
class TGLStageBuffer : public TGLUpdateAbleObject {
  PELU_CLASS(TGLStageBuffer, TGLUpdateAbleObject)

 public:
  /// The owner is the viewer (or none).
  explicit TGLStageBuffer(TPersistent* owner);
  ~TGLStageBuffer() override;

  // Context.
  /// Creates the context on the device (a window, an EGL output ...) or as a memory context of the
  /// viewport's size; on failure the buffer is left without one.
  void CreateRenderingContext(TGLOutputDevice device, bool memoryContext, int bufferCount = 1);
  void DestroyRenderingContext();
  TGLContext* RenderingContext() const { return renderingContext_.get(); }
  /// The pixel requirements of the settings, then the preparation callback.
  void SetupRCOptions(TGLContext* context);
  bool Rendering() const { return rendering_; }

  // Frame.
  void Resize(int32_t width, int32_t height);
  void SetViewPort(int32_t x, int32_t y, int32_t width, int32_t height);
  const TRectangle& ViewPort() const { return viewport_; }
  /// Copies the rectangle of the framebuffer at (xSrc, ySrc) into the texture at (xDest, yDest):
  /// a texture without a name (or a forced full upload) gets the whole rectangle uploaded as its
  /// image, otherwise it is updated in place. `target` 0 is the image's native target.
  void CopyToTexture(TGLTexture* texture, int32_t xSrc, int32_t ySrc, int32_t width, int32_t height, int32_t xDest,
                     int32_t yDest, GLenum target = 0, bool forceFullUpload = false);
  int32_t Width() const { return viewport_.Width; }
  int32_t Height() const { return viewport_.Height; }
  /// The whole scene, or the subtree of `baseObject`.
  void Render(TGLBaseSceneObject* baseObject = nullptr);
  void ClearBuffers();
  void SetupRenderingContext();
  void PrepareProjection(const TRectangle& viewport, int32_t dpi);
  void DoBaseRender(const TRectangle& viewport, int32_t dpi, TGLBaseSceneObject* baseObject, uint8_t drawState);
  void RenderScene(TGLStage* scene, int32_t width, TGLBaseSceneObject* baseObject, uint8_t drawState, int32_t height);

  // Matrices of the last frame.
  const TMatrix& ProjectionMatrix() const { return projectionMatrix_; }
  const TMatrix& BaseProjectionMatrix() const { return baseProjectionMatrix_; }
  /// The current model-view matrix: the camera's view, or what a camera-invariant object pushed.
  const TMatrix& ModelViewMatrix() const { return modelViewMatrix_; }
  const TVector& CameraPosition() const { return cameraPosition_; }
  void PushModelViewMatrix(const TMatrix& matrix);
  /// "Unbalanced PopModelViewMatrix" with an empty stack.
  void PopModelViewMatrix();
  int32_t ModelViewStackDepth() const { return static_cast<int32_t>(modelViewStack_.size()); }
  TGLStateCache* StateCache() const { return stateCache_.get(); }
  TPersistentObjectList& AfterRenderList() { return afterRenderList_; }
  int32_t RenderDPI() const { return renderDPI_; }

  // Camera.
  TGLCamera* Camera() const { return camera_; }
  /// Only a camera that belongs to a scene is taken; the old camera's scene lets the buffer go.
  void SetCamera(TGLCamera* camera);

  // Change notification.
  /// Unless rendering, OnChange.
  void NotifyChange(TObject* sender) override;
  void DoStructuralChange();

  // Frame statistics.
  void ResetPerformanceMonitor();
  int32_t FrameCount() const { return frameCount_; }
  float FramesPerSecond() const { return framesPerSecond_; }
  float LastFrameTime() const { return lastFrameTime_; }

  // Settings.
  TColor BackgroundColor() const { return backgroundColor_; }
  void SetBackgroundColor(TColor value);
  float BackgroundAlpha() const { return backgroundAlpha_; }
  void SetBackgroundAlpha(float value) { backgroundAlpha_ = value; }
  TGLColor* AmbientColor() const { return ambientColor_.get(); }
  void SetAmbientColor(const TGLColor* value);
  TContextOptions ContextOptions() const { return contextOptions_; }
  void SetContextOptions(TContextOptions value);
  int32_t AccumBufferBits() const { return accumBufferBits_; }
  void SetAccumBufferBits(int32_t value);
  TGLAntiAliasing AntiAliasing() const { return antiAliasing_; }
  void SetAntiAliasing(TGLAntiAliasing value);
  TGLDepthPrecision DepthPrecision() const { return depthPrecision_; }
  void SetDepthPrecision(TGLDepthPrecision value);
  TGLColorDepth ColorDepth() const { return colorDepth_; }
  void SetColorDepth(TGLColorDepth value);
  bool DepthTest() const { return depthTest_; }
  void SetDepthTest(bool value);
  bool FaceCulling() const { return faceCulling_; }
  void SetFaceCulling(bool value);
  bool Lighting() const { return lighting_; }
  void SetLighting(bool value);
  bool FogEnable() const { return fogEnable_; }
  void SetFogEnable(bool value);
  TGLShadeModel ShadeModel() const { return shadeModel_; }
  void SetShadeModel(TGLShadeModel value);
  TGLFogEnvironment* FogEnvironment() const { return fogEnvironment_.get(); }
  void SetFogEnvironment(const TGLFogEnvironment* value);
  /// Stored only when not at its defaults.
  bool FogEnvironmentStored() const { return !fogEnvironment_->IsAtDefaultValues(); }
  /// The settings of another buffer (not its events, camera or context).
  void Assign(const TPersistent* source) override;

  TNotifyEvent OnChange;
  TNotifyEvent OnStructuralChange;
  /// Called with the buffer before a new context is created (unpublished).
  TNotifyEvent OnPrepareGLContext;
  TNotifyEvent BeforeRender;
  /// The viewer's own step before each frame (unpublished).
  TNotifyEvent ViewerBeforeRender;
  TNotifyEvent PostRender;
  TNotifyEvent AfterRender;
  TDirectRenderEvent InitiateRendering;
  TDirectRenderEvent WrapUpRendering;

 private:
  class TCameraWatch;
  friend class TGLStage;
  void LeaveScene();

  std::unique_ptr<TGLStateCache> stateCache_;
  bool rendering_ = false;
  std::unique_ptr<TGLContext> renderingContext_;
  TPersistentObjectList afterRenderList_;
  TMatrix projectionMatrix_ = IdentityHmgMatrix;
  TMatrix modelViewMatrix_ = IdentityHmgMatrix;
  std::vector<TMatrix> modelViewStack_;
  TMatrix baseProjectionMatrix_ = IdentityHmgMatrix;
  TVector cameraPosition_{0, 0, 0, 1};
  TRectangle viewport_{0, 0, 1, 1};
  bool faceCulling_ = true;
  bool fogEnable_ = false;
  bool lighting_ = true;
  bool depthTest_ = true;
  TColor backgroundColor_ = clBtnFace;
  float backgroundAlpha_ = 1;
  std::unique_ptr<TGLColor> ambientColor_;
  TGLAntiAliasing antiAliasing_ = aaDefault;
  TGLDepthPrecision depthPrecision_ = dpDefault;
  TGLColorDepth colorDepth_ = cdDefault;
  TContextOptions contextOptions_{roDoubleBuffer, roRenderToWindow};
  TGLShadeModel shadeModel_ = smDefault;
  int32_t renderDPI_ = 96;
  std::unique_ptr<TGLFogEnvironment> fogEnvironment_;
  int32_t accumBufferBits_ = 0;
  TGLCamera* camera_ = nullptr;
  std::unique_ptr<TCameraWatch> cameraWatch_;
  // The scene whose buffer list holds this buffer, so that it leaves that one even when its
  // camera has moved to another scene since.
  TGLStage* joinedScene_ = nullptr;
  bool creatingContext_ = false;
  // The context was destroyed during a frame; the object is freed when the frame ends.
  bool freeContextAfterFrame_ = false;
  int32_t frameCount_ = 0;
  float framesPerSecond_ = 0;
  int64_t firstFrameTime_ = 0;
  float lastFrameTime_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// Direct OpenGL, render points and proxies
// ---------------------------------------------------------------------------------------------------

/// Hands its place in the graph to an event handler that issues raw OpenGL calls.
class TGLDirectOpenGL : public TGLImmaterialSceneObject {
  PELU_CLASS(TGLDirectOpenGL, TGLImmaterialSceneObject)

 public:
  explicit TGLDirectOpenGL(TPersistent* owner);

  bool UseBuildList() const { return useBuildList_; }
  /// On: the handler's output is compiled into the display list; off: it runs every frame.
  void SetUseBuildList(bool value);
  bool Blend() const { return blend_; }
  void SetBlend(bool value);
  TDirectRenderEvent OnRender;

  void Assign(const TPersistent* source) override;
  bool Blended() override { return blend_; }
  TVector AxisAlignedDimensionsUnscaled() const override { return {0, 0, 0, 1}; }
  void BuildList(TRenderContextInfo& rci) override;

 private:
  bool useBuildList_ = false;
  bool blend_ = false;
};

/// Calls registered callbacks at its place in the graph.
class TGLRenderPoint : public TGLImmaterialSceneObject {
  PELU_CLASS(TGLRenderPoint, TGLImmaterialSceneObject)

 public:
  explicit TGLRenderPoint(TPersistent* owner);
  ~TGLRenderPoint() override;

  /// `renderEvent` runs at each drawing; `releaseEvent` when the callback is cleared.
  void RegisterCallback(TDirectRenderEvent renderEvent, TNotifyEvent releaseEvent);
  int32_t CallbackCount() const { return static_cast<int32_t>(callbacks_.size()); }
  /// Releases the callbacks, the last registered first.
  void Clear();
  void BuildList(TRenderContextInfo& rci) override;

 private:
  std::vector<std::pair<TDirectRenderEvent, TNotifyEvent>> callbacks_;
};

enum TGLProxyObjectOption : uint8_t { pooEffects, pooObjects, pooTransformation };
using TGLProxyObjectOptions = TSet<TGLProxyObjectOption, 8>;

/// Draws another object, its master, again at its own place.
class TGLProxyObject : public TGLBaseSceneObject {
  PELU_CLASS(TGLProxyObject, TGLBaseSceneObject)

 public:
  explicit TGLProxyObject(TPersistent* owner);
  ~TGLProxyObject() override;

  TGLBaseSceneObject* MasterObject() const { return master_; }
  virtual void SetMasterObject(TGLBaseSceneObject* value);
  TGLProxyObjectOptions ProxyOptions() const { return proxyOptions_; }
  void SetProxyOptions(TGLProxyObjectOptions value);

  void Assign(const TPersistent* source) override;
  /// Where the master's barycentre would be if the master stood at the proxy's place.
  TVector BarycenterAbsolutePosition() override;
  TVector AxisAlignedDimensionsUnscaled() const override;
  /// The master's answer for the ray brought into the master's place, mapped back.
  bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint = nullptr,
                        TVector* intersectNormal = nullptr) override;
  std::unique_ptr<TGLSilhouette> GenerateSilhouette(const TGLSilhouetteParameters& parameters) override;
  void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TGLBaseSceneObject* master_ = nullptr;
  TGLProxyObjectOptions proxyOptions_{pooEffects, pooObjects, pooTransformation};
  // Set while drawing: a proxy reached again through its own master draws nothing.
  bool rendering_ = false;
};

// ---------------------------------------------------------------------------------------------------
// Non-visual viewers
// ---------------------------------------------------------------------------------------------------

/// A component, not a window, that owns a scene buffer of a given size and copies what it
/// rendered into textures.
class TGLNonVisualViewer : public TComponent {
  PELU_CLASS_ROOT(TGLNonVisualViewer)

 public:
  explicit TGLNonVisualViewer(TComponent* owner = nullptr);
  ~TGLNonVisualViewer() override;

  TGLStageBuffer* Buffer() const { return buffer_.get(); }
  /// The own buffer takes the given one's settings.
  void SetBuffer(const TGLStageBuffer* value);
  TGLCamera* Camera() const { return buffer_->Camera(); }
  void SetCamera(TGLCamera* value) { buffer_->SetCamera(value); }
  const TNotifyEvent& BeforeRender() const { return buffer_->BeforeRender; }
  void SetBeforeRender(TNotifyEvent value) { buffer_->BeforeRender = std::move(value); }
  const TNotifyEvent& PostRender() const { return buffer_->PostRender; }
  void SetPostRender(TNotifyEvent value) { buffer_->PostRender = std::move(value); }
  const TNotifyEvent& AfterRender() const { return buffer_->AfterRender; }
  void SetAfterRender(TNotifyEvent value) { buffer_->AfterRender = std::move(value); }

  int32_t Width() const { return width_; }
  /// Values of 0 or less become 1; the context goes, the next render makes one of the new size.
  void SetWidth(int32_t value);
  int32_t Height() const { return height_; }
  void SetHeight(int32_t value);
  /// The cube-map face that copies into a cube map write, counted from GL_TEXTURE_CUBE_MAP_POSITIVE_X.
  int32_t CubeMapFaceIndex() const { return cubeMapFaceIndex_; }
  void SetCubeMapFaceIndex(int32_t value) { cubeMapFaceIndex_ = value; }

  virtual void DoBufferChange(TObject* sender) { (void)sender; }
  virtual void DoBufferStructuralChange(TObject* sender);
  virtual void Render(TGLBaseSceneObject* baseObject = nullptr) = 0;
  /// The whole Width x Height picture into the texture.
  virtual void CopyToTexture(TGLTexture* texture);
  /// The whole picture of colour buffer 0..3 into the texture; another index copies nothing.
  virtual void CopyToTextureMRT(TGLTexture* texture, int32_t bufferIndex);
  virtual void PrepareGLContext() {}

 protected:
  // Sets the size without dropping the context (construction).
  void InitSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }

 private:
  std::unique_ptr<TGLStageBuffer> buffer_;
  int32_t width_ = 256;
  int32_t height_ = 256;
  int32_t cubeMapFaceIndex_ = 0;
};

/// Renders into an off-screen memory context with one to four colour buffers.
class TGLMemoryViewer : public TGLNonVisualViewer {
  PELU_CLASS(TGLMemoryViewer, TGLNonVisualViewer)

 public:
  explicit TGLMemoryViewer(TComponent* owner = nullptr);

  int32_t BufferCount() const { return bufferCount_; }
  /// Kept in 1..4; the context goes.
  void SetBufferCount(int32_t value);
  /// A memory context of the viewer's size and buffer count, unless the buffer has one.
  void InstantiateRenderingContext();
  void Render(TGLBaseSceneObject* baseObject = nullptr) override;

 private:
  int32_t bufferCount_ = 1;
};

/// The render walk's hooks into the buffer (depth test, camera-invariant drawing); part of InitGLStage.
void InitGLStageBuffer();
void DoneGLStageBuffer();

/// Start-up and shutdown: the scene object classes by name, the first-light hook of textures.
void InitGLStage();
void DoneGLStage();
