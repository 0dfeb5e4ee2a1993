#pragma once
// Meshes: mesh objects with their per-vertex lists, the list of mesh objects a mesh owns, and the
// face groups that index into a mesh object's lists and draw one primitive kind with one material.
// Every class archives itself through the value-tag archive; lists of them name each class.
//
// Topic files: _mesh (mesh objects and their list), _render (their OpenGL drawing), _facegroups
// (face groups), _archive (archives and class registration), _basemesh (the mesh scene object),
// _skeleton (skeletons, bones, frames, colliders), _morph (morph targets and skinning), _actor (the
// actor), _animations (its named animations and controllers), _animarchive (their archives and
// registration).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "glstage/Source/Base/ApplicationFileIO.h"
#include "glstage/Source/Base/MeshUtils.h"
#include "glstage/Source/Base/PersistentClasses.h"
#include "glstage/Source/Base/VectorLists.h"
#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/Platform/GLContext.h"
#include "glstage/Source/Platform/GLRenderContextInfo.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/Sets.h"

class TGLBaseMesh;
class TMeshObjectList;
class TFaceGroups;
class TFaceGroup;
class TSkeleton;

enum TMeshObjectMode : uint8_t { momTriangles, momTriangleStrip, momFaceGroups };
enum TMeshObjectRenderingOption : uint8_t { moroGroupByMaterial };
using TMeshObjectRenderingOptions = TSet<TMeshObjectRenderingOption, 8>;
enum TFaceGroupMode : uint8_t { fgmTriangles, fgmTriangleStrip, fgmFlatTriangles, fgmTriangleFan, fgmQuads };

/// Default of TMeshObject::UseBufferObjects for new mesh objects.
extern bool MeshObjectsUseBufferObjects;

// ---------------------------------------------------------------------------------------------------
// Mesh objects
// ---------------------------------------------------------------------------------------------------

/// A named list of vertices with their normals.
class TBaseMeshObject : public TPersistentObject {
  PELU_CLASS(TBaseMeshObject, TPersistentObject)

 public:
  TBaseMeshObject();
  ~TBaseMeshObject() override;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }
  TAffineVectorList* Vertices() const { return vertices_.get(); }
  /// Copies the items of `list`; the caller keeps its list.
  void SetVertices(const TAffineVectorList* list);
  TAffineVectorList* Normals() const { return normals_.get(); }
  void SetNormals(const TAffineVectorList* list);
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }

  /// Adds the sum of the vertices to `sum` and their number to `count`.
  void ContributeToBarycenter(TAffineVector& sum, int32_t& count) const;
  /// Empties the normals and the vertices.
  virtual void Clear();
  virtual void Translate(const TAffineVector& delta);
  /// The vertices as triangles (caller owns): a copy when their count is a multiple of 3 (and then
  /// the normals into `normals` when given), else an empty list.
  virtual std::unique_ptr<TAffineVectorList> ExtractTriangles(TAffineVectorList* texCoords = nullptr,
                                                              TAffineVectorList* normals = nullptr) const;

  /// From a TBaseMeshObject: name, vertices and normals (not Visible).
  void Assign(const TPersistent* source) override;
  void WriteToFiler(TVirtualWriter* writer) const override;
  /// Versions 0 and 1; the object changes only when the whole archive was read.
  void ReadFromFiler(TVirtualReader* reader) override;

 protected:
  // The fields this class archives, read apart from the object so that a failed read changes
  // nothing.
  struct TBaseFields {
    std::string Name;
    std::unique_ptr<TAffineVectorList> Vertices;
    std::unique_ptr<TAffineVectorList> Normals;
    bool Visible = true;
  };
  TBaseFields ReadBaseFields(TVirtualReader* reader) const;
  // Exchanges the fields with this object's; a second call undoes the first.
  void SwapBaseFields(TBaseFields& fields);

 private:
  std::string name_;
  std::unique_ptr<TAffineVectorList> vertices_;
  std::unique_ptr<TAffineVectorList> normals_;
  bool visible_ = true;
};

/// Per-vertex lists drawn as one triangle list or strip, or through face groups.
class TMeshObject : public TBaseMeshObject {
  PELU_CLASS(TMeshObject, TBaseMeshObject)

 public:
  TMeshObject();
  /// A new mesh object appended to `owner` (when given), which owns it from then on.
  static TMeshObject* CreateOwned(TMeshObjectList* owner);
  /// Removes itself from its owner list.
  ~TMeshObject() override;

  TMeshObjectList* Owner() const { return owner_; }
  void SetOwner(TMeshObjectList* value) { owner_ = value; }
  TAffineVectorList* TexCoords() const { return texCoords_.get(); }
  TAffineVectorList* LightmapTexCoords() const { return lightmapTexCoords_.get(); }
  TVectorList* Colors() const { return colors_.get(); }
  TFaceGroups* FaceGroups() const { return faceGroups_.get(); }
  TMeshObjectMode Mode() const { return mode_; }
  void SetMode(TMeshObjectMode value) { mode_ = value; }
  TMeshObjectRenderingOptions RenderingOptions() const { return renderingOptions_; }
  void SetRenderingOptions(TMeshObjectRenderingOptions value) { renderingOptions_ = value; }
  /// Extra texture-coordinate list `index`, appending empty lists until it exists.
  TVectorList* ExtraTexCoords(int32_t index);
  int32_t ExtraTexCoordsCount() const { return static_cast<int32_t>(extraTexCoords_.size()); }
  int32_t AuxIndexA() const { return auxIndexA_; }
  /// A negative value fails an assertion.
  void SetAuxIndexA(int32_t value);
  int32_t AuxIndexB() const { return auxIndexB_; }
  void SetAuxIndexB(int32_t value);
  bool UseBufferObjects() const { return useBufferObjects_; }
  void SetUseBufferObjects(bool value) { useBufferObjects_ = value; }

  /// Also frees the face groups and empties the colours and every texture-coordinate list.
  void Clear() override;
  std::unique_ptr<TAffineVectorList> ExtractTriangles(TAffineVectorList* texCoords = nullptr,
                                                      TAffineVectorList* normals = nullptr) const override;
  int32_t TriangleCount() const;
  void GetExtents(TAffineVector& min, TAffineVector& max) const;
  virtual bool PointInObject(const TAffineVector& point) const;

  /// Marks every buffer object stale, and the face groups' structure unchecked.
  void PrepareBuffers();
  void PrepareMaterialLibraryCache(TGLMaterialLibrary* library);
  void DropMaterialLibraryCache();
  /// Lets the library materials of the face groups prepare their textures for list compilation.
  virtual void PrepareBuildList(TRenderContextInfo& rci);
  virtual void BuildList(TRenderContextInfo& rci);

  /// Declares the vertex arrays (once per BuildList; later calls only follow a changed texture-
  /// coordinate mapping). An array is enabled only when its list has one item per vertex.
  void DeclareArrays(TRenderContextInfo& rci, bool evenIfAlreadyDeclared = false);
  void ReleaseArrays(TRenderContextInfo& rci);
  void EnableLightmapUnit(TRenderContextInfo& rci);
  void DisableLightmapUnit(TRenderContextInfo& rci);
  void BuildBufferObjects();
  bool ArraysDeclared() const { return arraysDeclared_; }
  int32_t LastLightmapIndex() const { return lastLightmapIndex_; }
  void SetLastLightmapIndex(int32_t value) { lastLightmapIndex_ = value; }
  bool LightmapArrayEnabled() const { return lightmapArrayEnabled_; }
  void SetLightmapArrayEnabled(bool value) { lightmapArrayEnabled_ = value; }

  /// The mesh object's parts (the face groups included) after the base ones.
  void Assign(const TPersistent* source) override;
  void WriteToFiler(TVirtualWriter* writer) const override;
  /// Versions 0 .. 3. Refuses item sizes, counts, modes and face groups that do not fit, and
  /// changes the object only when the whole archive was read (its lists are then new ones).
  void ReadFromFiler(TVirtualReader* reader) override;

 protected:
  // Descendants read their own part of the archive here, apart from the object, and take it in
  // only when the whole archive was read and fits.
  virtual void ReadDescendantFields(TVirtualReader* reader) { (void)reader; }
  virtual void CommitDescendantFields() {}
  virtual void DiscardDescendantFields() {}

 private:
  struct TMeshFields;
  void ReadMeshFields(TVirtualReader* reader, TMeshFields& fields);
  void SwapMeshFields(TMeshFields& fields);
  void DrawVertices(TRenderContextInfo& rci);
  void DrawFaceGroupsWithLibrary(TRenderContextInfo& rci);
  // Which arrays DeclareArrays enabled, for ReleaseArrays.
  enum TDeclaredArray : uint8_t { daVertex, daNormal, daColor, daTexCoord, daLightmap };
  bool ArrayUsable(int32_t count) const;

  TMeshObjectList* owner_ = nullptr;
  std::unique_ptr<TAffineVectorList> texCoords_;
  std::unique_ptr<TAffineVectorList> lightmapTexCoords_;
  std::unique_ptr<TVectorList> colors_;
  std::unique_ptr<TFaceGroups> faceGroups_;
  TMeshObjectMode mode_ = momTriangles;
  TMeshObjectRenderingOptions renderingOptions_;
  std::vector<std::unique_ptr<TVectorList>> extraTexCoords_;
  int32_t auxIndexA_ = 2;
  int32_t auxIndexB_ = 1;
  bool useBufferObjects_;

  // Render state, not archived.
  bool arraysDeclared_ = false;
  bool lightmapArrayEnabled_ = false;
  int32_t lastLightmapIndex_ = -1;
  int32_t lastXOpenGLTexMapping_ = 0;
  bool arraysLocked_ = false;
  bool declaredWithBuffers_ = false;
  TSet<TDeclaredArray, 8> declaredArrays_;
  std::vector<int32_t> declaredExtraUnits_;
  std::unique_ptr<TGLVBOArrayBufferHandle> verticesHandle_;
  std::unique_ptr<TGLVBOArrayBufferHandle> normalsHandle_;
  std::unique_ptr<TGLVBOArrayBufferHandle> colorsHandle_;
  std::unique_ptr<TGLVBOArrayBufferHandle> texCoordsHandle_;
  std::unique_ptr<TGLVBOArrayBufferHandle> lightmapHandle_;
  std::vector<std::unique_ptr<TGLVBOArrayBufferHandle>> extraTexCoordsHandles_;
  uint32_t validBuffers_ = 0;
};

/// The mesh objects of a mesh; owns them.
class TMeshObjectList : public TPersistentObjectList {
  PELU_CLASS(TMeshObjectList, TPersistentObjectList)

 public:
  explicit TMeshObjectList(TGLBaseMesh* owner = nullptr) : owner_(owner) {}
  ~TMeshObjectList() override;

  TGLBaseMesh* Owner() const { return owner_; }
  TMeshObject* Items(int32_t index) const { return static_cast<TMeshObject*>(TPersistentObjectList::Items(index)); }

  /// Drops the material caches, frees every mesh object and empties the list.
  void Clear() override;
  void PrepareMaterialLibraryCache(TGLMaterialLibrary* library);
  void DropMaterialLibraryCache();
  /// Over the visible mesh objects, in list order.
  virtual void PrepareBuildList(TRenderContextInfo& rci);
  virtual void BuildList(TRenderContextInfo& rci);
  /// From (1e30, 1e30, 1e30) and (-1e30, -1e30, -1e30), widened by every mesh object.
  void GetExtents(TAffineVector& min, TAffineVector& max) const;
  void Translate(const TAffineVector& delta);
  /// Every mesh object's triangles, concatenated (caller owns).
  std::unique_ptr<TAffineVectorList> ExtractTriangles(TAffineVectorList* texCoords = nullptr,
                                                      TAffineVectorList* normals = nullptr) const;
  void PrepareBuffers();
  /// Forwarded to the morphable mesh objects.
  void MorphToTarget(int32_t index);
  void LerpTargets(int32_t index1, int32_t index2, float lambda);
  /// The smallest morph-target count among the morphable mesh objects; 0 without any.
  int32_t MorphTargetCount() const;

  /// The items of a list archive (mesh objects only), then their owner set to this list and the
  /// skinned ones linked to the mesh's skeleton. A failed read leaves the list as it was.
  void ReadFromFiler(TVirtualReader* reader) override;
  void AfterObjectRead(TObject* object) override;

 private:
  TGLBaseMesh* owner_;
};

// ---------------------------------------------------------------------------------------------------
// Face groups
// ---------------------------------------------------------------------------------------------------

/// The face groups of a mesh object; owns them.
class TFaceGroups : public TPersistentObjectList {
  PELU_CLASS(TFaceGroups, TPersistentObjectList)

 public:
  explicit TFaceGroups(TMeshObject* owner = nullptr) : owner_(owner) {}
  ~TFaceGroups() override;

  TMeshObject* Owner() const { return owner_; }
  TFaceGroup* Items(int32_t index) const;

  /// Frees every face group and empties the list.
  void Clear() override;
  void AddToTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords, TAffineVectorList* normals);
  void PrepareMaterialLibraryCache(TGLMaterialLibrary* library);
  void DropMaterialLibraryCache();

  /// The items of a list archive (face groups only), then their owner set to this list. A failed
  /// read leaves the list as it was.
  void ReadFromFiler(TVirtualReader* reader) override;
  void AfterObjectRead(TObject* object) override;

 private:
  TMeshObject* owner_;
};

/// Part of a mesh object drawn with one material.
class TFaceGroup : public TPersistentObject {
  PELU_CLASS(TFaceGroup, TPersistentObject)

 public:
  TFaceGroup() = default;
  /// Removes itself from its owner list.
  ~TFaceGroup() override;

  /// A new face group of class `faceGroupClass` (a TFaceGroup descendant) with no lightmap,
  /// appended to `owner` when given.
  static TFaceGroup* CreateOwned(const TPersistentClass& faceGroupClass, TFaceGroups* owner);
  template <class T>
  static T* CreateOwned(TFaceGroups* owner) {
    return static_cast<T*>(CreateOwned(T::StaticClass(), owner));
  }

  TFaceGroups* Owner() const { return owner_; }
  void SetOwner(TFaceGroups* value) { owner_ = value; }
  /// The mesh object of the owner list, or none.
  TMeshObject* OwnerMeshObject() const;
  const std::string& MaterialName() const { return materialName_; }
  void SetMaterialName(const std::string& value) { materialName_ = value; }
  TGLLibMaterial* MaterialCache() const { return materialCache_; }
  int32_t LightmapMaterialIndex() const { return lightmapMaterialIndex_; }
  void SetLightmapMaterialIndex(int32_t value) { lightmapMaterialIndex_ = value; }
  int32_t RenderTag() const { return renderTag_; }
  void SetRenderTag(int32_t value) { renderTag_ = value; }

  void PrepareMaterialLibraryCache(TGLMaterialLibrary* library);
  void DropMaterialLibraryCache() { materialCache_ = nullptr; }
  virtual void BuildList(TRenderContextInfo& rci) = 0;
  virtual void AddToTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                              TAffineVectorList* normals);
  virtual int32_t TriangleCount() const = 0;
  virtual void Reverse() {}
  virtual void PrepareBuffers() {}
  /// True when the mode and every index fit the owner mesh object's lists (no owner: none fit).
  virtual bool StructureValid() const { return false; }
  /// Puts this group's lightmap on the second texture unit when it differs from the last one.
  void SelectLightmap(TRenderContextInfo& rci);

  void WriteToFiler(TVirtualWriter* writer) const override;
  /// Versions 0 (no lightmap, index -1) and 1.
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  TFaceGroups* owner_ = nullptr;
  std::string materialName_;
  TGLLibMaterial* materialCache_ = nullptr;
  int32_t lightmapMaterialIndex_ = 0;
  int32_t renderTag_ = 0;
};

/// Vertex indices drawn with one primitive through the mesh object's vertex arrays.
class TFGVertexIndexList : public TFaceGroup {
  PELU_CLASS(TFGVertexIndexList, TFaceGroup)

 public:
  TFGVertexIndexList();
  ~TFGVertexIndexList() override;

  TIntegerList* VertexIndices() const { return vertexIndices_.get(); }
  /// Copies the indices of `list`.
  void SetVertexIndices(const TIntegerList* list);
  /// Appends an index and marks the index buffer stale.
  void Add(int32_t index);
  TFaceGroupMode Mode() const { return mode_; }
  void SetMode(TFaceGroupMode value) { mode_ = value; }

  /// Draws nothing without indices; a group whose structure does not fit draws nothing and fails
  /// an assertion (checked once per structure change).
  void BuildList(TRenderContextInfo& rci) override;
  void AddToTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                      TAffineVectorList* normals) override;
  /// By mode; a mode above 4 fails an assertion.
  int32_t TriangleCount() const override;
  void Reverse() override;
  /// Marks the index buffer stale and the structure unchecked.
  void PrepareBuffers() override;
  bool StructureValid() const override;

  void WriteToFiler(TVirtualWriter* writer) const override;
  void ReadFromFiler(TVirtualReader* reader) override;

 protected:
  // The cached outcome of StructureValid; fails an assertion when the structure does not fit.
  void CheckStructure();
  void InvalidateStructure();

 private:
  void SetupIndexBuffer();

  std::unique_ptr<TIntegerList> vertexIndices_;
  std::unique_ptr<TGLVBOElementArrayHandle> indexBuffer_;
  uint8_t indexBufferIsDirty_ = 1;
  TFaceGroupMode mode_ = fgmTriangles;
  // The last structure check: whether there is one, the sizes it saw, its verdict.
  bool checked_ = false;
  uint64_t checkedKey_ = 0;
  bool checkedValid_ = false;
};

/// Vertex indices with their own normal and texture-coordinate indices, drawn immediately.
class TFGVertexNormalTexIndexList : public TFGVertexIndexList {
  PELU_CLASS(TFGVertexNormalTexIndexList, TFGVertexIndexList)

 public:
  TFGVertexNormalTexIndexList();
  ~TFGVertexNormalTexIndexList() override;

  /// Empty: the vertex index serves.
  TIntegerList* NormalIndices() const { return normalIndices_.get(); }
  TIntegerList* TexCoordIndices() const { return texCoordIndices_.get(); }

  void BuildList(TRenderContextInfo& rci) override;
  void AddToTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                      TAffineVectorList* normals) override;
  bool StructureValid() const override;

  void WriteToFiler(TVirtualWriter* writer) const override;
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  std::unique_ptr<TIntegerList> normalIndices_;
  std::unique_ptr<TIntegerList> texCoordIndices_;
};

/// Vertex indices with one texture coordinate per index, drawn immediately.
class TFGIndexTexCoordList : public TFGVertexIndexList {
  PELU_CLASS(TFGIndexTexCoordList, TFGVertexIndexList)

 public:
  TFGIndexTexCoordList();
  ~TFGIndexTexCoordList() override;

  TAffineVectorList* TexCoords() const { return texCoords_.get(); }

  void BuildList(TRenderContextInfo& rci) override;
  void AddToTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                      TAffineVectorList* normals) override;
  bool StructureValid() const override;

  void WriteToFiler(TVirtualWriter* writer) const override;
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  std::unique_ptr<TAffineVectorList> texCoords_;
};

/// Registers by name the classes a mesh-object archive can name: TMeshObject, TFaceGroup and the
/// three face-group classes. Part of the unit's start-up and shutdown.
void RegisterMeshObjectClasses();
void UnRegisterMeshObjectClasses();

// ---------------------------------------------------------------------------------------------------
// Base mesh and free-form
// ---------------------------------------------------------------------------------------------------

enum TMeshNormalsOrientation : uint8_t { mnoDefault, mnoInvert };
enum TMeshAutoCentering : uint8_t { macCenterX, macCenterY, macCenterZ, macUseBarycenter };
using TMeshAutoCenterings = TSet<TMeshAutoCentering, 8>;

class TVectorFile;

/// A scene object that owns a list of mesh objects and draws it, normally through its display
/// list, compiled anew after every structure change; loads and saves it through vector files.
class TGLBaseMesh : public TGLStageObject {
  PELU_CLASS(TGLBaseMesh, TGLStageObject)

 public:
  explicit TGLBaseMesh(TPersistent* owner);
  ~TGLBaseMesh() override;

  TMeshObjectList* MeshObjects() const { return meshObjects_.get(); }
  TMeshNormalsOrientation NormalsOrientation() const { return normalsOrientation_; }
  void SetNormalsOrientation(TMeshNormalsOrientation value);
  TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
  void SetMaterialLibrary(TGLMaterialLibrary* value);
  TGLMaterialLibrary* LightmapLibrary() const { return lightmapLibrary_; }
  void SetLightmapLibrary(TGLMaterialLibrary* value);
  bool UseMeshMaterials() const { return useMeshMaterials_; }
  void SetUseMeshMaterials(bool value);
  bool OverlaySkeleton() const { return overlaySkeleton_; }
  void SetOverlaySkeleton(bool value);
  TMeshAutoCenterings AutoCentering() const { return autoCentering_; }
  void SetAutoCentering(TMeshAutoCenterings value) { autoCentering_ = value; }
  /// Owned; (1, 1, 1) leaves loaded vertices alone.
  TGLCoordinates3* AutoScaling() const { return autoScaling_.get(); }
  void SetAutoScaling(const TGLCoordinates3* value) { autoScaling_->Assign(value); }
  /// The file last loaded by LoadFromFile or LoadFromStream; empty until one loads.
  const std::string& LastLoadedFileName() const { return lastLoadedFileName_; }
  bool MaterialLibraryCachePrepared() const { return materialLibraryCachePrepared_; }
  /// Owned; empty unless an animated mesh fills it.
  TSkeleton* Skeleton() const { return skeleton_.get(); }

  void Assign(const TPersistent* source) override;

  /// Per axis, from (+inf) and (-inf) lowered and raised by each mesh object.
  void GetExtents(TAffineVector& min, TAffineVector& max) const;
  /// The mean of all vertices; (0, 0, 0) without any.
  TAffineVector GetBarycenter() const;
  /// Half the extents of the mesh objects, cached until the next structure change.
  TVector AxisAlignedDimensionsUnscaled() const override;
  TVector BarycenterAbsolutePosition() override;
  bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint = nullptr,
                        TVector* intersectNormal = nullptr) override;
  std::unique_ptr<TGLSilhouette> GenerateSilhouette(const TGLSilhouetteParameters& parameters) override;

  /// The extents, the material-library cache and the mesh objects' buffers are invalid; the list
  /// is compiled again at the next render.
  void StructureChanged() override;
  void PrepareMaterialLibraryCache();
  void DropMaterialLibraryCache();
  virtual void PrepareBuildList(TRenderContextInfo& rci);
  void BuildList(TRenderContextInfo& rci) override;
  void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
  /// The handles of both libraries' materials, then the display list and the own material's.
  void DestroyHandle() override;

  virtual void PrepareVectorFile(TVectorFile* vectorFile);
  virtual void PrepareMesh();
  virtual void PerformAutoCentering();
  virtual void PerformAutoScaling();

  /// The format comes from the name's extension. A load or an add that fails leaves the mesh
  /// objects as they were; a successful one replaces them.
  virtual void LoadFromFile(const std::string& fileName);
  virtual void LoadFromStream(const std::string& fileName, TStream* stream);
  virtual void SaveToFile(const std::string& fileName);
  virtual void SaveToStream(const std::string& fileName, TStream* stream);
  virtual void AddDataFromFile(const std::string& fileName);
  virtual void AddDataFromStream(const std::string& fileName, TStream* stream);

 protected:
  /// Forgets a library that goes away.
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // With `clearSkeleton`, the skeleton is emptied along with the mesh objects, and kept when
  // the read fails.
  void ReadMeshObjects(const std::string& fileName, TStream* stream, bool clearSkeleton);

  TMeshNormalsOrientation normalsOrientation_ = mnoDefault;
  TGLMaterialLibrary* materialLibrary_ = nullptr;
  TGLMaterialLibrary* lightmapLibrary_ = nullptr;
  mutable TVector axisAlignedDimensionsCache_{-1, -1, -1, 0};
  bool useMeshMaterials_ = true;
  bool overlaySkeleton_ = false;
  TMeshAutoCenterings autoCentering_;
  std::unique_ptr<TGLCoordinates3> autoScaling_;
  bool materialLibraryCachePrepared_ = false;
  std::string lastLoadedFileName_;
  std::unique_ptr<TMeshObjectList> meshObjects_;
  std::unique_ptr<TSkeleton> skeleton_;
};

/// The static mesh.
class TGLFreeForm : public TGLBaseMesh {
  PELU_CLASS(TGLFreeForm, TGLBaseMesh)

 public:
  explicit TGLFreeForm(TPersistent* owner);
};

// ---------------------------------------------------------------------------------------------------
// Vector files and their formats
// ---------------------------------------------------------------------------------------------------

PELU_DECLARE_EXCEPTION(EInvalidVectorFile, Exception)

/// A mesh file format's reader and writer, working on its owner mesh's mesh objects.
class TVectorFile : public TDataFile {
  PELU_CLASS(TVectorFile, TDataFile)

 public:
  /// An owner that is not a TGLBaseMesh fails an assertion.
  explicit TVectorFile(TPersistent* owner);
  TGLBaseMesh* Owner() const { return owner_; }
  TMeshNormalsOrientation NormalsOrientation() const { return normalsOrientation_; }
  virtual void SetNormalsOrientation(TMeshNormalsOrientation value) { normalsOrientation_ = value; }

 private:
  TGLBaseMesh* owner_;
  TMeshNormalsOrientation normalsOrientation_ = mnoDefault;
};

/// The "glsm" file: the archive of the owner's mesh-object list.
class TGLGLSMVectorFile : public TVectorFile {
  PELU_CLASS(TGLGLSMVectorFile, TVectorFile)

 public:
  using TVectorFile::TVectorFile;
  TDataFileCapabilities Capabilities() const override { return {dfcRead, dfcWrite}; }
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
};

class TVectorFileFormat : public TObject {
 public:
  /// A TVectorFile descendant.
  const TPersistentClass* FileClass = nullptr;
  /// Lower case, without the dot.
  std::string Extension;
  std::string Description;
  int32_t DescriptionId = 0;
};

/// The registered formats; owns its items.
class TVectorFileFormatsList : public TPersistentObjectList {
  PELU_CLASS(TVectorFileFormatsList, TPersistentObjectList)

 public:
  ~TVectorFileFormatsList() override;
  void Add(const std::string& extension, const std::string& description, int32_t descriptionId,
           const TPersistentClass& fileClass);
  TVectorFileFormat* Format(int32_t index) const { return static_cast<TVectorFileFormat*>(Items(index)); }
  /// Compared in lower case, from the last format to the first; none when nothing matches.
  const TPersistentClass* FindClassByExtension(const std::string& extension) const;
  /// By the name's extension; EInvalidVectorFile when nothing matches.
  const TPersistentClass& FindClassByFileName(const std::string& fileName) const;
};

/// The format list, created on first use and freed when the engine shuts down.
TVectorFileFormatsList& VectorFileFormats();
/// Registers `fileClass` by name and appends a format for it.
void RegisterMeshFileFormat(const std::string& extension, const std::string& description,
                            const TPersistentClass& fileClass);

namespace vfo_detail {
// Reads a list archive into `list`, refusing entries of no object; on failure the list holds
// nothing of what was read.
void ReadItemsApart(TPersistentObjectList& list, TVirtualReader* reader);
// Moves the items of `from` to the end of `to` without freeing them.
void MoveItems(TPersistentObjectList& from, TPersistentObjectList& to);
// Frees the items, the last first, and empties the list (owning lists' Clear).
void FreeItems(TPersistentObjectList& list);
}  // namespace vfo_detail

/// Start-up and shutdown: the mesh classes by name and the "glsm" format.
void InitGLVectorFileObjects();
void DoneGLVectorFileObjects();

// ---------------------------------------------------------------------------------------------------
// Skeletons
// ---------------------------------------------------------------------------------------------------

class TSkeletonFrameList;
class TSkeletonBone;
class TSkeletonColliderList;
class TSkeletonMeshObject;

enum TSkeletonFrameRotationMode : uint8_t { frmEuler, frmQuaternion };

/// One key frame: a position and a rotation per bone id.
class TSkeletonFrame : public TPersistentObject {
  PELU_CLASS(TSkeletonFrame, TPersistentObject)

 public:
  TSkeletonFrame();
  /// A new frame appended to `owner`, which owns it from then on.
  explicit TSkeletonFrame(TSkeletonFrameList* owner);
  ~TSkeletonFrame() override;

  TSkeletonFrameList* Owner() const { return owner_; }
  void SetOwner(TSkeletonFrameList* value) { owner_ = value; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }
  TAffineVectorList* Positions() const { return positions_.get(); }
  /// Radians about x, y and z.
  TAffineVectorList* EulerRotations() const { return eulerRotations_.get(); }
  TQuaternionList* Quaternions() const { return quaternions_.get(); }
  TSkeletonFrameRotationMode RotationMode() const { return rotationMode_; }
  void SetRotationMode(TSkeletonFrameRotationMode value) { rotationMode_ = value; }

  /// One matrix per position, built on first request: the rotation (x, then y, then z, or the
  /// quaternion) with the position as translation. A missing rotation counts as none.
  const std::vector<TMatrix>& LocalMatrices();
  /// The local matrix of a bone id; the identity for an id the frame holds no position for.
  TMatrix LocalMatrix(int32_t boneId);
  void FlushLocalMatrices() { localMatrices_.reset(); }

  void WriteToFiler(TVirtualWriter* writer) const override;
  /// Versions 0 (no quaternions, no mode) and 1; changes the frame only when all was read.
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  TSkeletonFrameList* owner_ = nullptr;
  std::string name_;
  std::unique_ptr<TAffineVectorList> positions_;
  std::unique_ptr<TAffineVectorList> eulerRotations_;
  std::unique_ptr<TQuaternionList> quaternions_;
  TSkeletonFrameRotationMode rotationMode_ = frmEuler;
  std::unique_ptr<std::vector<TMatrix>> localMatrices_;
};

/// The frames of a skeleton; owns them.
class TSkeletonFrameList : public TPersistentObjectList {
  PELU_CLASS(TSkeletonFrameList, TPersistentObjectList)

 public:
  explicit TSkeletonFrameList(TSkeleton* owner = nullptr) : owner_(owner) {}
  ~TSkeletonFrameList() override;
  TSkeleton* Owner() const { return owner_; }
  TSkeletonFrame* Items(int32_t index) const { return static_cast<TSkeletonFrame*>(TPersistentObjectList::Items(index)); }
  /// Frees the frames.
  void Clear() override;
  void AfterObjectRead(TObject* object) override;
  /// Frames only; their owner set after reading. A failed read leaves the list as it was.
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  TSkeleton* owner_;
};

/// Bones with a global matrix that their children build on; owns them.
class TSkeletonBoneList : public TPersistentObjectList {
  PELU_CLASS(TSkeletonBoneList, TPersistentObjectList)

 public:
  explicit TSkeletonBoneList(TSkeleton* skeleton = nullptr) : skeleton_(skeleton) {}
  ~TSkeletonBoneList() override;

  TSkeleton* Skeleton() const { return skeleton_; }
  void SetSkeleton(TSkeleton* value) { skeleton_ = value; }
  TSkeletonBone* Items(int32_t index) const;
  const TMatrix& GlobalMatrix() const { return globalMatrix_; }
  void SetGlobalMatrix(const TMatrix& value) { globalMatrix_ = value; }

  /// Frees the bones.
  void Clear() override;
  /// Depth-first over the children, first match.
  virtual TSkeletonBone* FindBoneById(int32_t id);
  virtual TSkeletonBone* FindBoneByName(const std::string& name);
  virtual void BuildList(TRenderContextInfo& rci) = 0;
  /// The children's.
  virtual void UpdateGlobalMatrices();

  /// The bone's owner becomes this list and its skeleton the list's.
  void AfterObjectRead(TObject* object) override;
  void WriteToFiler(TVirtualWriter* writer) const override;
  /// Bones only; a failed read leaves the list as it was.
  void ReadFromFiler(TVirtualReader* reader) override;

 protected:
  TMatrix globalMatrix_ = IdentityHmgMatrix;

 private:
  TSkeleton* skeleton_;
};

/// The bones at the top of a skeleton.
class TSkeletonRootBoneList : public TSkeletonBoneList {
  PELU_CLASS(TSkeletonRootBoneList, TSkeletonBoneList)

 public:
  using TSkeletonBoneList::TSkeletonBoneList;
  /// Every bone as a 5-pixel point in its colour and a line to its parent, unlit.
  void BuildList(TRenderContextInfo& rci) override;
  void WriteToFiler(TVirtualWriter* writer) const override;
  void ReadFromFiler(TVirtualReader* reader) override;
};

/// A bone: an id that frames and weights refer to, and its child bones.
class TSkeletonBone : public TSkeletonBoneList {
  PELU_CLASS(TSkeletonBone, TSkeletonBoneList)

 public:
  TSkeletonBone() = default;
  /// A new bone appended to `owner` (a bone list or a parent bone), which owns it from then on.
  TSkeletonBone(TSkeletonBoneList* owner, int32_t boneId);
  /// Removes itself from its owner.
  ~TSkeletonBone() override;

  TSkeletonBoneList* Owner() const { return owner_; }
  void SetOwner(TSkeletonBoneList* value) { owner_ = value; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }
  int32_t BoneId() const { return boneId_; }
  void SetBoneId(int32_t value) { boneId_ = value; }
  /// Red, green, blue, alpha from the lowest byte.
  uint32_t Color() const { return color_; }
  void SetColor(uint32_t value) { color_ = value; }

  TSkeletonBone* FindBoneById(int32_t id) override;
  TSkeletonBone* FindBoneByName(const std::string& name) override;
  /// Id 0, no name, the children freed.
  void Clean() override;
  void BuildList(TRenderContextInfo& rci) override;
  /// (this bone's local matrix in the current frame) x (owner's global matrix), unless the
  /// skeleton's bone matrices are external; then the children.
  void UpdateGlobalMatrices() override;

  void WriteToFiler(TVirtualWriter* writer) const override;
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  TSkeletonBoneList* owner_ = nullptr;
  std::string name_;
  int32_t boneId_ = 0;
  uint32_t color_ = 0xFFFFFFFF;
};

/// A volume attached to a bone, placed by the bone's global matrix.
class TSkeletonCollider : public TPersistentObject {
  PELU_CLASS(TSkeletonCollider, TPersistentObject)

 public:
  TSkeletonCollider() = default;
  /// A new collider appended to `owner`, which owns it from then on.
  explicit TSkeletonCollider(TSkeletonColliderList* owner);
  ~TSkeletonCollider() override;

  TSkeletonColliderList* Owner() const { return owner_; }
  void SetOwner(TSkeletonColliderList* value) { owner_ = value; }
  TSkeletonBone* Bone() const { return bone_; }
  /// Also the id that the archive keeps (-1 for none).
  void SetBone(TSkeletonBone* value);
  int32_t BoneId() const { return boneId_; }
  const TMatrix& LocalMatrix() const { return localMatrix_; }
  void SetLocalMatrix(const TMatrix& value) { localMatrix_ = value; }
  const TMatrix& GlobalMatrix() const { return globalMatrix_; }
  bool AutoUpdate() const { return autoUpdate_; }
  void SetAutoUpdate(bool value) { autoUpdate_ = value; }

  /// Without a bone the local matrix; with one, local x bone global x the mesh's absolute matrix.
  virtual void UpdateColliderMatrix();

  void WriteToFiler(TVirtualWriter* writer) const override;
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  friend class TSkeletonColliderList;
  TSkeletonColliderList* owner_ = nullptr;
  TSkeletonBone* bone_ = nullptr;
  int32_t boneId_ = -1;
  TMatrix localMatrix_ = IdentityHmgMatrix;
  TMatrix globalMatrix_ = IdentityHmgMatrix;
  bool autoUpdate_ = true;
};

/// The colliders of a skeleton; owns them.
class TSkeletonColliderList : public TPersistentObjectList {
  PELU_CLASS(TSkeletonColliderList, TPersistentObjectList)

 public:
  explicit TSkeletonColliderList(TSkeleton* owner = nullptr) : owner_(owner) {}
  ~TSkeletonColliderList() override;
  TSkeleton* Owner() const { return owner_; }
  void SetOwner(TSkeleton* value) { owner_ = value; }
  TSkeletonCollider* Items(int32_t index) const {
    return static_cast<TSkeletonCollider*>(TPersistentObjectList::Items(index));
  }
  /// Frees the colliders.
  void Clear() override;
  /// Each collider's bone by its id in the owner skeleton.
  void LinkBones();
  /// Of every collider with AutoUpdate.
  void UpdateColliderMatrices();
  void AfterObjectRead(TObject* object) override;
  /// Colliders only, then owned and linked to their bones. A failed read leaves the list as it was.
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  TSkeleton* owner_;
};

/// One source of a blend of frames.
struct TBlendedLerpInfo {
  int32_t frameIndex1 = 0;
  int32_t frameIndex2 = 0;
  float lerpFactor = 0;
  float weight = 0;
  TAffineVectorList* externalPositions = nullptr;
  TAffineVectorList* externalRotations = nullptr;
  TQuaternionList* externalQuaternions = nullptr;
};

/// Bones, key frames and colliders of an animated mesh.
class TSkeleton : public TPersistentObject {
  PELU_CLASS(TSkeleton, TPersistentObject)

 public:
  explicit TSkeleton(TGLBaseMesh* owner = nullptr);
  ~TSkeleton() override;

  TGLBaseMesh* Owner() const { return owner_; }
  TSkeletonRootBoneList* RootBones() const { return rootBones_.get(); }
  TSkeletonFrameList* Frames() const { return frames_.get(); }
  TSkeletonColliderList* Colliders() const { return colliders_.get(); }
  /// The pose the bones take: a copy of the first frame until one is set; an empty frame when
  /// there is none.
  TSkeletonFrame* CurrentFrame();
  /// Keeps a copy of `frame`.
  void SetCurrentFrame(const TSkeletonFrame* frame);
  bool BoneMatricesExternal() const { return boneMatricesExternal_; }
  void SetBoneMatricesExternal(bool value) { boneMatricesExternal_ = value; }
  bool SkinInvisibleParts() const { return skinInvisibleParts_; }
  void SetSkinInvisibleParts(bool value) { skinInvisibleParts_ = value; }

  /// Through a cache of the bones by id, built on first use; none for an id no bone has.
  TSkeletonBone* FindBoneById(int32_t id);
  TSkeletonBone* FindBoneByName(const std::string& name) { return rootBones_->FindBoneByName(name); }
  void FlushBoneCache();

  /// A new current frame between frames index1 and index2 (indices must exist).
  void LerpFrames(int32_t index1, int32_t index2, float lambda);
  /// A new current frame from infos[0 .. highIndex]: the first blended (positions scaled by its
  /// weight), each further one added.
  void BlendFrames(const TBlendedLerpInfo* infos, int32_t highIndex);
  /// The bones' global matrices, the colliders, then every skinned mesh object of the owner mesh
  /// (visible ones only unless SkinInvisibleParts).
  void SkinMeshObjects(bool normalize);
  void CopyPose(TSkeleton* reference);
  void Clear();

  void WriteToFiler(TVirtualWriter* writer) const override;
  /// Versions 0 and 1 (with colliders); changes the skeleton only when all was read.
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  TGLBaseMesh* owner_;
  std::unique_ptr<TSkeletonRootBoneList> rootBones_;
  std::unique_ptr<TSkeletonFrameList> frames_;
  std::unique_ptr<TSkeletonColliderList> colliders_;
  std::unique_ptr<TSkeletonFrame> currentFrame_;
  // Negative ids are never cached; the map grows by bones, not by ids.
  std::unordered_map<int32_t, TSkeletonBone*> boneCache_;
  bool boneCacheBuilt_ = false;
  bool boneMatricesExternal_ = false;
  bool skinInvisibleParts_ = false;
};

// ---------------------------------------------------------------------------------------------------
// Morphs and skinning
// ---------------------------------------------------------------------------------------------------

class TMeshMorphTargetList;

/// A stored set of vertices and normals that a morphable mesh object can take.
class TMeshMorphTarget : public TBaseMeshObject {
  PELU_CLASS(TMeshMorphTarget, TBaseMeshObject)

 public:
  TMeshMorphTarget() = default;
  /// A new target appended to `owner`, which owns it from then on.
  explicit TMeshMorphTarget(TMeshMorphTargetList* owner);
  ~TMeshMorphTarget() override;
  TMeshMorphTargetList* Owner() const { return owner_; }
  void SetOwner(TMeshMorphTargetList* value) { owner_ = value; }
  void WriteToFiler(TVirtualWriter* writer) const override;
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  TMeshMorphTargetList* owner_ = nullptr;
};

/// The morph targets of a mesh object; owns them.
class TMeshMorphTargetList : public TPersistentObjectList {
  PELU_CLASS(TMeshMorphTargetList, TPersistentObjectList)

 public:
  explicit TMeshMorphTargetList(TPersistent* owner = nullptr) : owner_(owner) {}
  ~TMeshMorphTargetList() override;
  TPersistent* Owner() const { return owner_; }
  TMeshMorphTarget* Items(int32_t index) const {
    return static_cast<TMeshMorphTarget*>(TPersistentObjectList::Items(index));
  }
  /// Frees the targets.
  void Clear() override;
  void Translate(const TAffineVector& delta);
  void AfterObjectRead(TObject* object) override;
  /// Targets only; a failed read leaves the list as it was.
  void ReadFromFiler(TVirtualReader* reader) override;

 private:
  TPersistent* owner_;
};

/// A mesh object that takes or blends the vertices and normals of its morph targets.
class TMorphableMeshObject : public TMeshObject {
  PELU_CLASS(TMorphableMeshObject, TMeshObject)

 public:
  TMorphableMeshObject();
  ~TMorphableMeshObject() override;
  /// A new one appended to `owner` (when given), which owns it from then on.
  static TMorphableMeshObject* CreateOwned(TMeshObjectList* owner);

  TMeshMorphTargetList* MorphTargets() const { return morphTargets_.get(); }
  /// Also clears the targets.
  void Clear() override;
  /// Moves the vertices and every target.
  void Translate(const TAffineVector& delta) override;
  /// The target's non-empty vertices and normals replace the own ones. Index 0 without targets
  /// does nothing; an index outside the targets fails an assertion.
  virtual void MorphToTarget(int32_t index);
  /// Between two targets; the blended normals are normalised.
  virtual void LerpTargets(int32_t index1, int32_t index2, float lambda);

  void WriteToFiler(TVirtualWriter* writer) const override;

 protected:
  void ReadDescendantFields(TVirtualReader* reader) override;
  void CommitDescendantFields() override;
  void DiscardDescendantFields() override;

 private:
  std::unique_ptr<TMeshMorphTargetList> morphTargets_;
  std::unique_ptr<TMeshMorphTargetList> pendingTargets_;
};

/// One entry of a weight row.
struct TVertexBoneWeight {
  int32_t BoneID;
  float Weight;
};

/// A mesh object whose vertices follow weighted bones of the mesh's skeleton.
class TSkeletonMeshObject : public TMorphableMeshObject {
  PELU_CLASS(TSkeletonMeshObject, TMorphableMeshObject)

 public:
  TSkeletonMeshObject();
  ~TSkeletonMeshObject() override;
  static TSkeletonMeshObject* CreateOwned(TMeshObjectList* owner);

  int32_t WeightRowCount() const { return weightRowCount_; }
  /// Raises the capacity when needed; new rows are zero.
  void SetWeightRowCount(int32_t value);
  int32_t WeightRowCapacity() const { return weightRowCapacity_; }
  void SetWeightRowCapacity(int32_t value);
  int32_t WeightsPerVertex() const { return weightsPerVertex_; }
  /// Entries that fit both layouts are kept; the rest are zero.
  void SetWeightsPerVertex(int32_t value);
  /// Entry `slot` of row `row` (both in range).
  TVertexBoneWeight& Weight(int32_t row, int32_t slot);
  const TVertexBoneWeight& Weight(int32_t row, int32_t slot) const;

  int32_t InvertedMeshCount() const { return static_cast<int32_t>(invertedMeshes_.size()); }
  TBaseMeshObject* InvertedMeshes(int32_t slot) const { return invertedMeshes_[static_cast<size_t>(slot)].get(); }
  /// For every weight slot, the vertices and normals brought into the space of that slot's bone.
  /// A bone the skeleton lacks counts as the identity.
  void BuildInvertedMeshes();
  /// The vertices and normals from the inverted meshes through the bones' global matrices,
  /// weighted when there are several bones per vertex.
  void ApplyCurrentPose(bool normalize);
  /// Also no weights and no inverted meshes.
  void Clear() override;

  void WriteToFiler(TVirtualWriter* writer) const override;

 protected:
  void ReadDescendantFields(TVirtualReader* reader) override;
  void CommitDescendantFields() override;
  void DiscardDescendantFields() override;

 private:
  struct TWeightFields {
    int32_t rowCount = 0;
    int32_t perVertex = 0;
    int32_t capacity = 0;
    std::vector<TVertexBoneWeight> rows;
  };
  TSkeleton* OwnerSkeleton() const;
  void Resize(int32_t capacity, int32_t perVertex);

  int32_t weightRowCount_ = 0;
  int32_t weightRowCapacity_ = 0;
  int32_t weightsPerVertex_ = 0;
  // Rows of weightsPerVertex_ entries; at least the rows in use (after a read only those).
  std::vector<TVertexBoneWeight> weights_;
  std::vector<std::unique_ptr<TBaseMeshObject>> invertedMeshes_;
  std::unique_ptr<TWeightFields> pendingWeights_;
};

/// Registers by name the classes of skeletons, morphs and actors. Part of the unit's start-up.
void RegisterAnimationClasses();
void UnRegisterAnimationClasses();

// ---------------------------------------------------------------------------------------------------
// Actors
// ---------------------------------------------------------------------------------------------------

class TGLActor;

enum TActorAnimationReference : uint8_t { aarMorph, aarSkeleton, aarNone };
enum TActorFrameInterpolation : uint8_t { afpNone, afpLinear };
enum TActorAnimationMode : uint8_t {
  aamNone,
  aamPlayOnce,
  aamLoop,
  aamBounceForward,
  aamBounceBackward,
  aamLoopBackward,
  aamExternal
};
enum TGLActorOption : uint8_t { aoSkeletonNormalizeNormals };
using TGLActorOptions = TSet<TGLActorOption, 8>;

/// A named range of frames of an actor.
class TActorAnimation : public TCollectionItem {
 public:
  explicit TActorAnimation(TCollection* collection);
  /// An animation that is its actor's pending one stops being pending.
  ~TActorAnimation() override;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }
  int32_t StartFrame() const { return startFrame_; }
  /// Clamped to the frames of the reference; the end is raised to it when below.
  void SetStartFrame(int32_t value);
  int32_t EndFrame() const { return endFrame_; }
  /// Clamped likewise; the start is lowered to it when above.
  void SetEndFrame(int32_t value);
  TActorAnimationReference Reference() const { return reference_; }
  /// On change, both frames are clamped again.
  void SetReference(TActorAnimationReference value);
  /// Morph targets or skeleton frames of the owning actor; aarNone fails an assertion.
  int32_t FrameCount() const;
  TGLActor* Actor() const;
  /// "<index> - <name> [<start> - <end>]".
  std::string DisplayName() const override;
  void Assign(const TPersistent* source) override;

 private:
  std::string name_;
  int32_t startFrame_ = 0;
  int32_t endFrame_ = 0;
  TActorAnimationReference reference_ = aarMorph;
};

/// The animations of an actor; owns them.
class TActorAnimations : public TOwnedCollection {
 public:
  explicit TActorAnimations(TGLActor* owner);
  TGLActor* Owner() const { return owner_; }
  TActorAnimation* Items(int32_t index) const { return static_cast<TActorAnimation*>(TCollection::Items(index)); }
  TActorAnimation* Add() { return static_cast<TActorAnimation*>(TCollection::Add()); }
  /// The first animation of that name, ignoring case; none when there is none.
  TActorAnimation* FindName(const std::string& name) const;

 private:
  TGLActor* owner_;
};

/// A component that blends an extra skeleton frame into its actor's pose.
class TGLBaseAnimationControler : public TComponent {
  PELU_CLASS_ROOT(TGLBaseAnimationControler)

 public:
  explicit TGLBaseAnimationControler(TPersistent* owner);
  ~TGLBaseAnimationControler() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  TGLActor* Actor() const { return actor_; }
  /// Leaves the previous actor's controllers and joins the new one's.
  void SetActor(TGLActor* value);

  /// The actor hears of a change.
  virtual void ControllerChanged();
  /// Fills `info` and answers whether it takes part in the blend; false here.
  virtual bool Apply(TBlendedLerpInfo& info);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  bool enabled_ = true;
  TGLActor* actor_ = nullptr;
};

/// Blends the frame at `Ratio` of a named animation of the actor.
class TGLAnimationControler : public TGLBaseAnimationControler {
  PELU_CLASS(TGLAnimationControler, TGLBaseAnimationControler)

 public:
  explicit TGLAnimationControler(TPersistent* owner) : TGLBaseAnimationControler(owner) {}

  const std::string& AnimationName() const { return animationName_; }
  void SetAnimationName(const std::string& value);
  float Ratio() const { return ratio_; }
  /// Clamped to [0, 1].
  void SetRatio(float value);

  /// Only with an animation name.
  void ControllerChanged() override;
  bool Apply(TBlendedLerpInfo& info) override;

 private:
  std::string animationName_;
  float ratio_ = 0;
};

/// An animated mesh: steps through morph targets or skeleton frames on the progress tick and is
/// drawn directly, without a display list.
class TGLActor : public TGLBaseMesh {
  PELU_CLASS(TGLActor, TGLBaseMesh)

 public:
  explicit TGLActor(TPersistent* owner);
  ~TGLActor() override;

  int32_t StartFrame() const { return startFrame_; }
  /// Accepted within the frames; the end is raised and the current frame moved up to it.
  void SetStartFrame(int32_t value);
  int32_t EndFrame() const { return endFrame_; }
  void SetEndFrame(int32_t value);
  int32_t CurrentFrame() const { return currentFrame_; }
  /// Clamped to the frames; may switch a play-once or bouncing mode; OnFrameChanged.
  void SetCurrentFrame(int32_t value);
  TActorAnimationReference Reference() const { return reference_; }
  void SetReference(TActorAnimationReference value) { reference_ = value; }
  float CurrentFrameDelta() const { return currentFrameDelta_; }
  void SetCurrentFrameDelta(float value) { currentFrameDelta_ = value; }
  TActorFrameInterpolation FrameInterpolation() const { return frameInterpolation_; }
  void SetFrameInterpolation(TActorFrameInterpolation value) { frameInterpolation_ = value; }
  /// Milliseconds per frame.
  int32_t Interval() const { return interval_; }
  void SetInterval(int32_t value) { interval_ = value; }
  TActorAnimationMode AnimationMode() const { return animationMode_; }
  void SetAnimationMode(TActorAnimationMode value) { animationMode_ = value; }
  TGLActorOptions Options() const { return options_; }
  void SetOptions(TGLActorOptions value);
  TActorAnimations* Animations() const { return animations_.get(); }
  bool AnimationsStored() const { return animations_->Count() > 0; }
  TActorAnimation* PendingAnimation() const { return pendingAnimation_; }
  int32_t ControllerCount() const { return static_cast<int32_t>(controllers_ ? controllers_->size() : 0); }

  TNotifyEvent OnFrameChanged;
  TNotifyEvent OnEndFrameReached;
  TNotifyEvent OnStartFrameReached;

  /// Morph targets, skeleton frames or none, by Reference.
  int32_t FrameCount() const;
  /// The frame the current one moves towards.
  int32_t FollowingFrameIndex() const;
  void AdvanceFrames(int32_t count);
  void DoProgress(const TProgressTimes& progressTime) override;
  /// Smooth: pending until the current frame step completes; otherwise at once.
  void StartAnimation(TActorAnimation* animation, bool smooth = false);
  void CopyAnimationStateFrom(const TGLActor* reference);
  void Assign(const TPersistent* source) override;

  void AddController(TGLBaseAnimationControler* controller);
  /// Without any registered controller this fails an assertion.
  void RemoveController(TGLBaseAnimationControler* controller);

  void PrepareMesh() override;
  void PrepareBuildList(TRenderContextInfo& rci) override;
  /// The pose of the current frame (morph or skeleton), the mesh objects, then the skeleton over
  /// them when OverlaySkeleton.
  void BuildList(TRenderContextInfo& rci) override;
  /// Animations are cleared before a named load.
  void LoadFromStream(const std::string& fileName, TStream* stream) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TActorAnimation;
  int32_t startFrame_ = 0;
  int32_t endFrame_ = 0;
  int32_t currentFrame_ = 0;
  TActorAnimationReference reference_ = aarMorph;
  float currentFrameDelta_ = 0;
  TActorFrameInterpolation frameInterpolation_ = afpLinear;
  int32_t interval_ = 100;
  TActorAnimationMode animationMode_ = aamNone;
  TGLActorOptions options_{aoSkeletonNormalizeNormals};
  TActorAnimation* pendingAnimation_ = nullptr;
  std::unique_ptr<std::vector<TGLBaseAnimationControler*>> controllers_;
  std::unique_ptr<TActorAnimations> animations_;
};
