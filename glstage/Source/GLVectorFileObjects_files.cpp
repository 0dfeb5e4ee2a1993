// Mesh files: the format registry, the "glsm" archive, and loading, saving and adding through a
// vector file chosen by the file name's extension.
#include <memory>

#include "glstage/Source/Base/ApplicationFileIO.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "platform/rtl/FileNames.h"

namespace {

// Maps file-name extensions to vector-file classes and uses them to load, save or add to a mesh's
// objects. Formats sit in one registry that is created on first use, filled by
// RegisterMeshFileFormat at start-up and searched newest first. The extension of a file name picks
// the class, NewVectorFile makes an instance owned by the mesh, and that instance reads or writes
// the mesh-object list through a stream. Reading swaps in a fresh list, and a fresh skeleton when
// asked, and puts the old ones back if reading throws. DoneGLVectorFileObjects drops the registry,
// so a later VectorFileFormats call builds an empty one.
std::unique_ptr<TVectorFileFormatsList> g_vectorFileFormats;

// Casts the owner handed to a vector file to the mesh it must be; the assertion rejects any other
// owner, including null.
TGLBaseMesh* AsBaseMesh(TPersistent* owner) {
  auto* mesh = dynamic_cast<TGLBaseMesh*>(owner);
  Assert(mesh != nullptr);
  return mesh;
}

// Ends a scene update however the work inside it ends.
class SceneUpdate {
 public:
  // A null scene skips both calls, so the destructor ends exactly the update the constructor
  // began.
  explicit SceneUpdate(TGLStage* scene) : scene_(scene) {
    if (scene_ != nullptr) scene_->BeginUpdate();
  }
  ~SceneUpdate() {
    if (scene_ != nullptr) scene_->EndUpdate();
  }
  // Copying is barred so that no second object can end the same update again.
  SceneUpdate(const SceneUpdate&) = delete;
  SceneUpdate& operator=(const SceneUpdate&) = delete;

 private:
  TGLStage* scene_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Vector files
// ---------------------------------------------------------------------------------------------------

TVectorFile::TVectorFile(TPersistent* owner) : TDataFile(owner), owner_(AsBaseMesh(owner)) {}

// The glsm format is the mesh-object list's own archive: reading and writing go straight through
// its stream methods.
void TGLGLSMVectorFile::LoadFromStream(TStream* stream) { Owner()->MeshObjects()->LoadFromStream(stream); }

void TGLGLSMVectorFile::SaveToStream(TStream* stream) { Owner()->MeshObjects()->SaveToStream(stream); }

// ---------------------------------------------------------------------------------------------------
// Format registry
// ---------------------------------------------------------------------------------------------------

TVectorFileFormatsList::~TVectorFileFormatsList() { Clean(); }

// The extension is stored lower-cased, so lookups ignore case. The list takes the record over
// through release, and a repeated extension is appended rather than replacing the older entry.
void TVectorFileFormatsList::Add(const std::string& extension, const std::string& description, int32_t descriptionId,
                                 const TPersistentClass& fileClass) {
  auto format = std::make_unique<TVectorFileFormat>();
  format->FileClass = &fileClass;
  format->Extension = LowerCase(extension);
  format->Description = description;
  format->DescriptionId = descriptionId;
  TPersistentObjectList::Add(format.release());
}

const TPersistentClass* TVectorFileFormatsList::FindClassByExtension(const std::string& extension) const {
  const std::string wanted = LowerCase(extension);
  // Later registrations take precedence.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Format(i)->Extension == wanted) return Format(i)->FileClass;
  return nullptr;
}

// Takes the extension with its dot from the name and strips the dot: "mesh.GLSM" gives "GLSM",
// which matches the stored "glsm". An unknown or missing extension throws EInvalidVectorFile
// instead of returning null.
const TPersistentClass& TVectorFileFormatsList::FindClassByFileName(const std::string& fileName) const {
  std::string extension = ExtractFileExt(fileName);
  if (!extension.empty()) extension.erase(0, 1);
  const TPersistentClass* found = FindClassByExtension(extension);
  if (found == nullptr)
    throw EInvalidVectorFile("Unknown file extension (" + extension +
                             "), maybe you forgot to add the support unit to your uses? (GLFile" +
                             UpperCase(extension) + "?)");
  return *found;
}

// Creates the registry on first use and hands back the same one until DoneGLVectorFileObjects
// resets it.
TVectorFileFormatsList& VectorFileFormats() {
  if (!g_vectorFileFormats) g_vectorFileFormats = std::make_unique<TVectorFileFormatsList>();
  return *g_vectorFileFormats;
}

// Registers the class itself as well as adding it to the format list, with a description id of 0.
void RegisterMeshFileFormat(const std::string& extension, const std::string& description,
                            const TPersistentClass& fileClass) {
  RegisterClass(fileClass);
  VectorFileFormats().Add(extension, description, 0, fileClass);
}

// ---------------------------------------------------------------------------------------------------
// Loading, saving and adding
// ---------------------------------------------------------------------------------------------------

namespace {

// Creates an instance of the chosen class with the mesh as owner and returns it typed as a vector
// file. Ownership passes from the generic pointer to the typed one, and the class must derive from
// TVectorFile, which the assertion checks. The mesh then gets to set the file up before it is
// used.
std::unique_ptr<TVectorFile> NewVectorFile(const TPersistentClass& fileClass, TGLBaseMesh* owner,
                                           const std::string& fileName) {
  std::unique_ptr<TPersistent> object = fileClass.Create(owner);
  auto* vectorFile = dynamic_cast<TVectorFile*>(object.get());
  Assert(vectorFile != nullptr);
  object.release();
  std::unique_ptr<TVectorFile> result(vectorFile);
  result->SetResourceName(fileName);
  owner->PrepareVectorFile(result.get());
  return result;
}

}  // namespace

// Shared by loading and adding: the vector file fills a fresh empty list, and clearSkeleton also
// swaps in a fresh skeleton. On any exception the saved list and skeleton are put back and the
// error rethrown; the scene update has already ended by then, as its guard leaves scope before the
// handler runs.
void TGLBaseMesh::ReadMeshObjects(const std::string& fileName, TStream* stream, bool clearSkeleton) {
  // The format is settled and the file read into a list of its own before anything is replaced,
  // so an unknown extension or a broken file leaves the mesh as it was.
  const TPersistentClass& fileClass = VectorFileFormats().FindClassByFileName(fileName);
  std::unique_ptr<TVectorFile> vectorFile = NewVectorFile(fileClass, this, fileName);
  // The old list is kept here until reading succeeds, so the handler below can restore it.
  std::unique_ptr<TMeshObjectList> previous = std::move(meshObjects_);
  meshObjects_ = std::make_unique<TMeshObjectList>(this);
  std::unique_ptr<TSkeleton> previousSkeleton;
  if (clearSkeleton) {
    previousSkeleton = std::move(skeleton_);
    skeleton_ = std::make_unique<TSkeleton>(this);
  }
  try {
    SceneUpdate update(Scene());
    vectorFile->LoadFromStream(stream);
  } catch (...) {
    meshObjects_ = std::move(previous);
    if (previousSkeleton) skeleton_ = std::move(previousSkeleton);
    throw;
  }
  // The new objects have resolved no material yet; the old ones drop theirs as they go.
  materialLibraryCachePrepared_ = false;
  previous.reset();
}

// The remembered name is cleared first, so a failed or empty-named load leaves none. The stream is
// opened for reading with other writers shut out, and closes when the pointer leaves scope.
void TGLBaseMesh::LoadFromFile(const std::string& fileName) {
  lastLoadedFileName_.clear();
  if (fileName.empty()) return;
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(fileName, stream.get());
  lastLoadedFileName_ = fileName;
}

// After reading, the mesh is scaled, then centred, then prepared, in that order. An empty name
// returns before reading, as no format could be chosen from it.
void TGLBaseMesh::LoadFromStream(const std::string& fileName, TStream* stream) {
  lastLoadedFileName_.clear();
  if (fileName.empty()) return;
  ReadMeshObjects(fileName, stream, true);
  lastLoadedFileName_ = fileName;
  PerformAutoScaling();
  PerformAutoCentering();
  PrepareMesh();
}

// The file is opened with fmCreate before SaveToStream looks up the format, so it exists even if
// that lookup then throws.
void TGLBaseMesh::SaveToFile(const std::string& fileName) {
  if (fileName.empty()) return;
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmCreate);
  SaveToStream(fileName, stream.get());
}

// The vector file is temporary: it writes the mesh objects and is destroyed at the end of the
// statement.
void TGLBaseMesh::SaveToStream(const std::string& fileName, TStream* stream) {
  if (fileName.empty()) return;
  const TPersistentClass& fileClass = VectorFileFormats().FindClassByFileName(fileName);
  NewVectorFile(fileClass, this, fileName)->SaveToStream(stream);
}

void TGLBaseMesh::AddDataFromFile(const std::string& fileName) {
  if (fileName.empty()) return;
  std::unique_ptr<TStream> stream = OpenFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  AddDataFromStream(fileName, stream.get());
}

// Same reading path as loading, but with the skeleton kept, no scaling or centring, and the
// last-loaded name left untouched.
void TGLBaseMesh::AddDataFromStream(const std::string& fileName, TStream* stream) {
  if (fileName.empty()) return;
  ReadMeshObjects(fileName, stream, false);
  PrepareMesh();
}

// ---------------------------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------------------------

void InitGLVectorFileObjects() {
  // Registers glsm as the built-in format, then the free-form mesh and the mesh-object and
  // animation classes.
  RegisterMeshFileFormat("glsm", "GLStage Mesh", TGLGLSMVectorFile::StaticClass());
  RegisterClass(TGLFreeForm::StaticClass());
  RegisterMeshObjectClasses();
  RegisterAnimationClasses();
}

// Undoes start-up in reverse order and destroys the registry, including formats that other code
// registered.
void DoneGLVectorFileObjects() {
  UnRegisterAnimationClasses();
  UnRegisterMeshObjectClasses();
  UnRegisterClass(TGLFreeForm::StaticClass());
  UnRegisterClass(TGLGLSMVectorFile::StaticClass());
  g_vectorFileFormats.reset();
}
