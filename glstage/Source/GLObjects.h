#pragma once
// The stock scene objects: the grouping dummy cube, the plane, the camera-facing sprite, the box and
// the sphere; and the wire cube that the dummy cube and the node markers draw.
#include <cstdint>
#include <functional>
#include <memory>

#include "glstage/Source/GLStage.h"
#include "platform/rtl/Sets.h"

class TStream;

enum TPlaneStyle : uint8_t { psSingleQuad, psTileTexture };
using TPlaneStyles = TSet<TPlaneStyle, 8>;
enum TNormalDirection : uint8_t { ndInside, ndOutside };
enum TCubePart : uint8_t { cpTop, cpBottom, cpFront, cpBack, cpLeft, cpRight };
using TCubeParts = TSet<TCubePart, 8>;
enum TNormalSmoothing : uint8_t { nsFlat, nsSmooth, nsNone };
enum TCapType : uint8_t { ctNone, ctCenter, ctFlat };
/// Degrees, -90 .. 90.
using TAngleLimit1 = int8_t;
/// Degrees, 0 .. 360.
using TAngleLimit2 = uint16_t;

/// Answers whether an object (and its children) draws in this render.
using TGLVisibilityDeterminationEvent = std::function<bool(TObject* sender, TRenderContextInfo& rci)>;

/// The twelve edges of a cube of edge `size` around the origin, unlit, in `color`; stippled and
/// blended when asked. Leaves the enable, colour, lighting, line and current state as it found them.
void WireCubeBuildList(TRenderContextInfo& rci, bool stippled, float size, const TVector& color);

/// An invisible node that groups its children; optionally a wire cube, optionally one display list
/// for itself and all its children.
class TGLDummyCube : public TGLCameraInvariantObject {
  PELU_CLASS(TGLDummyCube, TGLCameraInvariantObject)

 public:
  explicit TGLDummyCube(TPersistent* owner);
  ~TGLDummyCube() override;

  float CubeSize() const { return cubeSize_; }
  void SetCubeSize(float value);
  TGLColor* EdgeColor() const { return edgeColor_.get(); }
  void SetEdgeColor(const TGLColor* value);
  bool VisibleAtRunTime() const { return visibleAtRunTime_; }
  void SetVisibleAtRunTime(bool value);
  bool Amalgamate() const { return amalgamate_; }
  /// On: the state cache resets after drawing; off: the compiled list is released.
  void SetAmalgamate(bool value);
  /// Returning false draws neither the cube nor its children.
  TGLVisibilityDeterminationEvent OnVisibilityDetermination;

  /// Cube size, edge colour and run-time visibility, then the base copy.
  void Assign(const TPersistent* source) override;
  /// The mean of the children's barycentres; the own position without children.
  TVector BarycenterAbsolutePosition() override;
  TVector AxisAlignedDimensionsUnscaled() const override;
  /// A dummy cube is never hit.
  bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint = nullptr,
                        TVector* intersectNormal = nullptr) override;
  void BuildList(TRenderContextInfo& rci) override;
  void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
  /// Also drops the amalgamated list.
  void StructureChanged() override;
  /// The name of the amalgamated list, 0 when none is compiled.
  GLuint AmalgamationHandle() const { return amalgamationList_ ? amalgamationList_->Handle() : 0; }

 private:
  float cubeSize_ = 1;
  std::unique_ptr<TGLColor> edgeColor_;
  bool visibleAtRunTime_ = false;
  bool amalgamate_ = false;
  std::unique_ptr<TGLListHandle> amalgamationList_;
};

/// A rectangle in the XY plane facing +Z, one quad or strips of tiles.
class TGLPlane : public TGLStageObject {
  PELU_CLASS(TGLPlane, TGLStageObject)

 public:
  explicit TGLPlane(TPersistent* owner);

  float Width() const { return width_; }
  void SetWidth(float value);
  float Height() const { return height_; }
  void SetHeight(float value);
  float XOffset() const { return xOffset_; }
  void SetXOffset(float value);
  float YOffset() const { return yOffset_; }
  void SetYOffset(float value);
  float XScope() const { return xScope_; }
  /// Values above 1 are stored as 1.
  void SetXScope(float value);
  bool XScopeStored() const { return xScope_ != 1; }
  float YScope() const { return yScope_; }
  void SetYScope(float value);
  bool YScopeStored() const { return yScope_ != 1; }
  uint32_t XTiles() const { return xTiles_; }
  void SetXTiles(uint32_t value);
  uint32_t YTiles() const { return yTiles_; }
  void SetYTiles(uint32_t value);
  TPlaneStyles Style() const { return style_; }
  void SetStyle(TPlaneStyles value);
  /// Plain field: the depth buffer is left unwritten while the plane draws.
  bool NoZWrite = false;

  /// Width and height only, then the base copy.
  void Assign(const TPersistent* source) override;
  TVector AxisAlignedDimensionsUnscaled() const override;
  bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint = nullptr,
                        TVector* intersectNormal = nullptr) override;
  std::unique_ptr<TGLSilhouette> GenerateSilhouette(const TGLSilhouetteParameters& parameters) override;
  void BuildList(TRenderContextInfo& rci) override;

 private:
  float width_ = 1, height_ = 1;
  float xOffset_ = 0, yOffset_ = 0;
  float xScope_ = 1, yScope_ = 1;
  uint32_t xTiles_ = 1, yTiles_ = 1;
  TPlaneStyles style_{psSingleQuad, psTileTexture};
};

/// A rectangle that always faces the viewer, turned by `Rotation` about the line of sight.
class TGLSprite : public TGLStageObject {
  PELU_CLASS(TGLSprite, TGLStageObject)

 public:
  explicit TGLSprite(TPersistent* owner);

  float Width() const { return width_; }
  void SetWidth(float value);
  float Height() const { return height_; }
  void SetHeight(float value);
  /// Degrees.
  float Rotation() const { return rotation_; }
  void SetRotation(float value);
  float AlphaChannel() const { return alphaChannel_; }
  /// Clamped to [0, 1].
  void SetAlphaChannel(float value);
  bool AlphaChannelStored() const { return alphaChannel_ != 1; }
  bool NoZWrite() const { return noZWrite_; }
  void SetNoZWrite(bool value);
  bool MirrorU() const { return mirrorU_; }
  void SetMirrorU(bool value);
  bool MirrorV() const { return mirrorV_; }
  void SetMirrorV(bool value);

  /// Width, height, rotation, alpha and NoZWrite, then the base copy.
  void Assign(const TPersistent* source) override;
  TVector AxisAlignedDimensionsUnscaled() const override;
  void BuildList(TRenderContextInfo& rci) override;

 private:
  float width_ = 1, height_ = 1;
  float rotation_ = 0;
  float alphaChannel_ = 1;
  bool noZWrite_ = false, mirrorU_ = false, mirrorV_ = false;
};

/// A box around the origin; any of its six faces, normals outwards or inwards.
class TGLCube : public TGLStageObject {
  PELU_CLASS(TGLCube, TGLStageObject)

 public:
  explicit TGLCube(TPersistent* owner);

  float CubeWidth() const { return size_.X; }
  void SetCubeWidth(float value);
  float CubeHeight() const { return size_.Y; }
  void SetCubeHeight(float value);
  float CubeDepth() const { return size_.Z; }
  void SetCubeDepth(float value);
  TNormalDirection NormalDirection() const { return normalDirection_; }
  void SetNormalDirection(TNormalDirection value);
  TCubeParts Parts() const { return parts_; }
  void SetParts(TCubeParts value);

  /// The stored "CubeSize" property: width, height and depth as three singles (12 bytes), stored
  /// only when one of them is not 1. A short stream raises and leaves the sizes as they were.
  bool CubeSizeStored() const;
  void WriteCubeSize(TStream* stream) const;
  void ReadCubeSize(TStream* stream);

  /// The three sizes, parts and normal direction, then the base copy.
  void Assign(const TPersistent* source) override;
  TVector AxisAlignedDimensionsUnscaled() const override;
  bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint = nullptr,
                        TVector* intersectNormal = nullptr) override;
  std::unique_ptr<TGLSilhouette> GenerateSilhouette(const TGLSilhouetteParameters& parameters) override;
  void BuildList(TRenderContextInfo& rci) override;

 private:
  TAffineVector size_{1, 1, 1};
  TNormalDirection normalDirection_ = ndOutside;
  TCubeParts parts_{cpTop, cpBottom, cpFront, cpBack, cpLeft, cpRight};
};

/// Base of the quadric shapes: how normals are smoothed and which way they point.
class TGLQuadricObject : public TGLStageObject {
  PELU_CLASS(TGLQuadricObject, TGLStageObject)

 public:
  explicit TGLQuadricObject(TPersistent* owner) : TGLStageObject(owner) {}

  TNormalSmoothing Normals() const { return normals_; }
  void SetNormals(TNormalSmoothing value);
  TNormalDirection NormalDirection() const { return normalDirection_; }
  void SetNormalDirection(TNormalDirection value);

  void Assign(const TPersistent* source) override;

 private:
  TNormalSmoothing normals_ = nsSmooth;
  TNormalDirection normalDirection_ = ndOutside;
};

/// A sphere around the origin, optionally cut to a band of latitudes and longitudes with caps.
class TGLSphere : public TGLQuadricObject {
  PELU_CLASS(TGLSphere, TGLQuadricObject)

 public:
  explicit TGLSphere(TPersistent* owner) : TGLQuadricObject(owner) {}

  float Radius() const { return radius_; }
  void SetRadius(float value);
  int32_t Slices() const { return slices_; }
  /// Values below 1 become 1.
  void SetSlices(int32_t value);
  int32_t Stacks() const { return stacks_; }
  void SetStacks(int32_t value);
  TAngleLimit1 Top() const { return top_; }
  void SetTop(TAngleLimit1 value);
  TAngleLimit1 Bottom() const { return bottom_; }
  void SetBottom(TAngleLimit1 value);
  TAngleLimit2 Start() const { return start_; }
  /// A value above Stop fails an assertion and is not stored.
  void SetStart(TAngleLimit2 value);
  TAngleLimit2 Stop() const { return stop_; }
  /// A value below Start fails an assertion and is not stored.
  void SetStop(TAngleLimit2 value);
  TCapType TopCap() const { return topCap_; }
  void SetTopCap(TCapType value);
  TCapType BottomCap() const { return bottomCap_; }
  void SetBottomCap(TCapType value);

  /// Radius, slices, stacks and the four angle limits (not the caps), then the base copy.
  void Assign(const TPersistent* source) override;
  TVector AxisAlignedDimensionsUnscaled() const override;
  bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint = nullptr,
                        TVector* intersectNormal = nullptr) override;
  std::unique_ptr<TGLSilhouette> GenerateSilhouette(const TGLSilhouetteParameters& parameters) override;
  void BuildList(TRenderContextInfo& rci) override;

 private:
  float radius_ = 0.5f;
  int32_t slices_ = 16, stacks_ = 16;
  TAngleLimit1 top_ = 90, bottom_ = -90;
  TAngleLimit2 start_ = 0, stop_ = 360;
  TCapType topCap_ = ctNone, bottomCap_ = ctNone;
};

/// Start-up and shutdown: the classes above by name (the quadric base is not registered).
void InitGLObjects();
void DoneGLObjects();
