#pragma once
// The stock scene objects: the grouping dummy cube, the plane, the camera-facing sprite, the box and
// the sphere; and the wire cube that the dummy cube and the node markers draw. Points and the
// polylines through nodes.
#include <cstdint>
#include <functional>
#include <memory>

#include "glstage/Source/Base/VectorLists.h"
#include "glstage/Source/GLNodes.h"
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

// ---------------------------------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------------------------------

enum TGLPointStyle : uint8_t { psSquare, psRound, psSmooth, psSmoothAdditive, psSquareAdditive };

/// Sizes and distance attenuation of points, sent when enabled and offered by OpenGL.
class TGLPointParameters : public TGLUpdateAbleObject {
  PELU_CLASS(TGLPointParameters, TGLUpdateAbleObject)

 public:
  explicit TGLPointParameters(TPersistent* owner);
  ~TGLPointParameters() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  float MinSize() const { return minSize_; }
  /// Negative sizes become 0.
  void SetMinSize(float value);
  float MaxSize() const { return maxSize_; }
  void SetMaxSize(float value);
  float FadeTresholdSize() const { return fadeTresholdSize_; }
  void SetFadeTresholdSize(float value);
  TGLCoordinates3* DistanceAttenuation() const { return distanceAttenuation_.get(); }
  void SetDistanceAttenuation(const TGLCoordinates3* value) { distanceAttenuation_->Assign(value); }

  /// The three sizes and the attenuation; not Enabled.
  void Assign(const TPersistent* source) override;
  /// The stored "PointParams" property: MinSize, MaxSize and FadeTresholdSize as three singles,
  /// stored only when one differs from 0, 128, 1. A short stream raises and leaves them as they were.
  bool PointParamsStored() const;
  void WritePointParams(TStream* stream) const;
  void ReadPointParams(TStream* stream);

  void Apply();
  void UnApply();

 private:
  void SetSize(float& field, float value);

  bool enabled_ = false;
  float minSize_ = 0;
  float maxSize_ = 128;
  float fadeTresholdSize_ = 1;
  std::unique_ptr<TGLCoordinates3> distanceAttenuation_;
};

/// A cloud of points, one colour each or one for all, drawn from arrays every frame unless Static.
class TGLPoints : public TGLImmaterialSceneObject {
  PELU_CLASS(TGLPoints, TGLImmaterialSceneObject)

 public:
  explicit TGLPoints(TPersistent* owner);
  ~TGLPoints() override;

  bool NoZWrite() const { return noZWrite_; }
  void SetNoZWrite(bool value);
  bool Static() const { return static_; }
  /// On: compiled into the display list; off: drawn directly.
  void SetStatic(bool value);
  float Size() const { return size_; }
  void SetSize(float value);
  bool SizeStored() const { return size_ != 1; }
  TGLPointStyle Style() const { return style_; }
  void SetStyle(TGLPointStyle value);
  TGLPointParameters* PointParameters() const { return pointParameters_.get(); }
  void SetPointParameters(const TGLPointParameters* value) { pointParameters_->Assign(value); }
  /// One point at the origin at creation.
  TAffineVectorList* Positions() const { return positions_.get(); }
  /// None: white; one: every point's; more: one per point.
  TVectorList* Colors() const { return colors_.get(); }

  /// Size, style, positions and colours, then the base copy.
  void Assign(const TPersistent* source) override;
  void BuildList(TRenderContextInfo& rci) override;

 private:
  bool noZWrite_ = false;
  bool static_ = false;
  float size_ = 1;
  TGLPointStyle style_ = psSquare;
  std::unique_ptr<TGLPointParameters> pointParameters_;
  std::unique_ptr<TAffineVectorList> positions_;
  std::unique_ptr<TVectorList> colors_;
};

// ---------------------------------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------------------------------

enum TLineNodesAspect : uint8_t { lnaInvisible, lnaAxes, lnaCube, lnaDodecahedron };
enum TLineSplineMode : uint8_t { lsmLines, lsmCubicSpline, lsmBezierSpline, lsmNURBSCurve, lsmSegments, lsmLoop };
enum TLinesOption : uint8_t { loUseNodeColorForLines };
using TLinesOptions = TSet<TLinesOption, 8>;

/// The look shared by the line objects: colour, stipple pattern, width, smoothing.
class TGLLineBase : public TGLImmaterialSceneObject {
  PELU_CLASS(TGLLineBase, TGLImmaterialSceneObject)

 public:
  explicit TGLLineBase(TPersistent* owner);
  ~TGLLineBase() override;

  bool AntiAliased() const { return antiAliased_; }
  void SetAntiAliased(bool value);
  TGLColor* LineColor() const { return lineColor_.get(); }
  void SetLineColor(const TGLColor* value);
  /// 65535 is solid.
  uint16_t LinePattern() const { return linePattern_; }
  void SetLinePattern(uint16_t value);
  float LineWidth() const { return lineWidth_; }
  void SetLineWidth(float value);
  bool LineWidthStored() const { return lineWidth_ != 1; }

  void Assign(const TPersistent* source) override;

 protected:
  /// Pushes the enable, colour-buffer, line and current state and sets the line's look.
  void SetupLineStyle();
  void RestoreLineStyle();

 private:
  std::unique_ptr<TGLColor> lineColor_;
  uint16_t linePattern_ = 65535;
  float lineWidth_ = 1;
  bool antiAliased_ = false;
};

class TGLNodedLines;

/// A node with its own colour; created with the owning lines' NodeColor.
class TGLLinesNode : public TGLNode {
 public:
  /// EInvalidCast when the collection's owner is not a TGLLines.
  explicit TGLLinesNode(TCollection* collection);
  ~TGLLinesNode() override;

  TGLColor* Color() const { return color_.get(); }
  void SetColor(const TGLColor* value) { color_->Assign(value); }
  /// Stored only when it differs from the owner's NodeColor.
  bool ColorStored() const;
  /// The coordinates and, from another lines node, the colour.
  void Assign(const TPersistent* source) override;

 private:
  std::unique_ptr<TGLColor> color_;
};

/// The nodes of a noded-lines object: each change is a structure change of the owner.
class TGLLinesNodes : public TGLNodes {
 public:
  explicit TGLLinesNodes(TPersistent* owner);
  TGLLinesNode* Items(int32_t index) const { return static_cast<TGLLinesNode*>(TCollection::Items(index)); }
  TGLLinesNode* Add() { return static_cast<TGLLinesNode*>(TCollection::Add()); }
  void NotifyChange() override;
};

/// Lines through nodes, with a marker at every node.
class TGLNodedLines : public TGLLineBase {
  PELU_CLASS(TGLNodedLines, TGLLineBase)

 public:
  explicit TGLNodedLines(TPersistent* owner);
  ~TGLNodedLines() override;

  TGLColor* NodeColor() const { return nodeColor_.get(); }
  /// Nodes still of the previous node colour take the new one.
  void SetNodeColor(const TGLColor* value);
  TGLLinesNodes* Nodes() const { return nodes_.get(); }
  void SetNodes(const TGLLinesNodes* value);
  TLineNodesAspect NodesAspect() const { return nodesAspect_; }
  void SetNodesAspect(TLineNodesAspect value);
  float NodeSize() const { return nodeSize_; }
  /// Values of 0 or less become 1.
  void SetNodeSize(float value);
  bool NodeSizeStored() const { return nodeSize_ != 1; }

  void Assign(const TPersistent* source) override;
  /// Per axis the largest magnitude of a node coordinate.
  TVector AxisAlignedDimensionsUnscaled() const override;

 protected:
  /// The marker of the node aspect at (x, y, z) in `color`.
  void DrawNode(TRenderContextInfo& rci, float x, float y, float z, const TVector& color);

 private:
  void OnNodeColorChanged();

  std::unique_ptr<TGLColor> nodeColor_;
  std::unique_ptr<TGLLinesNodes> nodes_;
  TLineNodesAspect nodesAspect_ = lnaAxes;
  float nodeSize_ = 1;
  TVector oldNodeColor_{0, 0, 1, 1};
};

/// Straight, looped, segmented or smooth lines through the nodes.
class TGLLines : public TGLNodedLines {
  PELU_CLASS(TGLLines, TGLNodedLines)

 public:
  explicit TGLLines(TPersistent* owner);
  ~TGLLines() override;

  int32_t Division() const { return division_; }
  /// Values below 1 become 1.
  void SetDivision(int32_t value);
  TLineSplineMode SplineMode() const { return splineMode_; }
  void SetSplineMode(TLineSplineMode value);
  TLinesOptions Options() const { return options_; }
  void SetOptions(TLinesOptions value);
  TSingleList* NurbsKnots() const { return nurbsKnots_.get(); }
  int32_t NurbsOrder() const { return nurbsOrder_; }
  void SetNurbsOrder(int32_t value) { nurbsOrder_ = value; }
  float NurbsSamplingTolerance() const { return nurbsSamplingTolerance_; }
  void SetNurbsSamplingTolerance(float value) { nurbsSamplingTolerance_ = value; }

  void Assign(const TPersistent* source) override;
  void BuildList(TRenderContextInfo& rci) override;

 private:
  // Whether GLU can read the knots: node count + order of them, non-decreasing, order 1..nodes.
  bool NurbsValid() const;

  int32_t division_ = 10;
  TLineSplineMode splineMode_ = lsmLines;
  TLinesOptions options_;
  std::unique_ptr<TSingleList> nurbsKnots_;
  int32_t nurbsOrder_ = 0;
  float nurbsSamplingTolerance_ = 50;
};

/// Start-up and shutdown: the classes above by name (the quadric base is not registered).
void InitGLObjects();
void DoneGLObjects();
