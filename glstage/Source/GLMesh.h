#pragma once
// A scene object that draws one OpenGL primitive over an interleaved array of vertex records,
// which can move into driver memory while locked.
#include <cstdint>
#include <memory>

#include "glstage/Source/GLStage.h"

/// One vertex as OpenGL's GL_T2F_C4F_N3F_V3F interleaved format lays it out: 48 bytes.
struct TVertexData {
  TTexPoint TextCoord;
  TVector Color;
  TAffineVector Normal;
  TAffineVector Coord;
};
static_assert(sizeof(TVertexData) == 48, "vertex record layout");

enum TMeshMode : uint8_t { mmTriangleStrip, mmTriangleFan, mmTriangles, mmQuadStrip, mmQuads, mmPolygon };
enum TVertexMode : uint8_t { vmV, vmVN, vmVNC, vmVNCT, vmVNT, vmVT };

/// The records of a mesh; each added vertex is a change that reaches the mesh's structure change.
class TVertexList : public TGLUpdateAbleObject {
  PELU_CLASS(TVertexList, TGLUpdateAbleObject)

 public:
  explicit TVertexList(TPersistent* owner);
  /// Unlocks, then frees the records.
  ~TVertexList() override;

  /// Grows by GrowthStep records when full; "Cannot add to a locked list !" while locked.
  void AddVertex(const TAffineVector& position, const TAffineVector& normal, const TVector& color,
                 const TTexPoint& texPoint);
  /// Per-axis extremes of the positions; +infinity / -infinity without records.
  void GetExtents(TAffineVector& min, TAffineVector& max) const;

  TVertexData* Records() const { return records_; }
  const TVertexData& Vertices(int32_t index) const { return records_[index]; }
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  int32_t GrowthStep() const { return growthStep_; }
  void SetGrowthStep(int32_t value) { growthStep_ = value; }

  bool Locked() const { return savedRecords_ != nullptr; }
  /// Moves the records into driver memory (GL_NV_vertex_array_range) and back; nothing without
  /// the extension or a current context, and nothing when the driver gives no memory.
  void SetLocked(bool value);
  void BeginVertexArrayRange();
  void EndVertexArrayRange();

  /// Addresses in the first record for the interleaved formats.
  const void* FirstEntry() const { return records_; }
  const void* FirstColor() const { return reinterpret_cast<const uint8_t*>(records_) + 8; }
  const void* FirstNormal() const { return reinterpret_cast<const uint8_t*>(records_) + 24; }
  const void* FirstVertex() const { return reinterpret_cast<const uint8_t*>(records_) + 36; }

  /// From another vertex list: its records, without change notification.
  void Assign(const TPersistent* source) override;

 private:
  // Back to the process array, whatever the context; the driver memory is released.
  void Unlock();

  TVertexData* records_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t growthStep_ = 256;
  TVertexData* savedRecords_ = nullptr;
};

/// One primitive over a vertex list; a triangle at creation.
class TGLMesh : public TGLStageObject {
  PELU_CLASS(TGLMesh, TGLStageObject)

 public:
  explicit TGLMesh(TPersistent* owner);
  ~TGLMesh() override;

  TVertexList* Vertices() const { return vertices_.get(); }
  TMeshMode Mode() const { return mode_; }
  void SetMode(TMeshMode value);
  TVertexMode VertexMode() const { return vertexMode_; }
  void SetVertexMode(TVertexMode value);

  /// From a mesh: the records, Mode and VertexMode.
  void Assign(const TPersistent* source) override;
  /// Symmetric about the local origin: per axis the larger magnitude of the extremes.
  TVector AxisAlignedDimensionsUnscaled() const override;
  void BuildList(TRenderContextInfo& rci) override;
  void StructureChanged() override;

 private:
  std::unique_ptr<TVertexList> vertices_;
  TMeshMode mode_ = mmTriangleStrip;
  TVertexMode vertexMode_ = vmVNCT;
  // X below 0: not computed since the last structure change.
  mutable TVector halfExtents_{-1, -1, -1, -1};
};
