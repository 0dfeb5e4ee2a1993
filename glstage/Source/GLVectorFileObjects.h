#pragma once
// Meshes: mesh objects with their per-vertex lists, the list of mesh objects a mesh owns, and the
// face groups that index into a mesh object's lists and draw one primitive kind with one material.
// Every class archives itself through the value-tag archive; lists of them name each class.
//
// Topic files: _mesh (mesh objects and their list), _render (their OpenGL drawing), _facegroups
// (face groups), _archive (archives and class registration), _basemesh (the mesh scene object).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glstage/Source/Base/ApplicationFileIO.h"
#include "glstage/Source/Base/MeshUtils.h"
#include "glstage/Source/Base/PersistentClasses.h"
#include "glstage/Source/Base/VectorLists.h"
#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/Platform/GLContext.h"
#include "glstage/Source/Platform/GLRenderContextInfo.h"
#include "platform/rtl/Sets.h"

class TGLBaseMesh;
class TMeshObjectList;
class TFaceGroups;
class TFaceGroup;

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
  void Translate(const TAffineVector& delta);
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

  /// The items of a list archive (mesh objects only), then their owner set to this list. A failed
  /// read leaves the list as it was.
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
  void ReadMeshObjects(const std::string& fileName, TStream* stream);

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

/// Start-up and shutdown: the mesh classes by name and the "glsm" format.
void InitGLVectorFileObjects();
void DoneGLVectorFileObjects();
