// Feeds arbitrary bytes to a free-form as a "glsm" file. Every outcome must be a clean exception
// that leaves the mesh as it was, or a mesh whose own file loads again to the same mesh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "glstage/Source/GLStageInit.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

// A mesh with something in it, so that a failed load has something to keep.
void FillMesh(TGLBaseMesh& mesh) {
  TMeshObject* object = TMeshObject::CreateOwned(mesh.MeshObjects());
  object->SetMode(momFaceGroups);
  for (int i = 0; i < 3; ++i) object->Vertices()->Add(AffineVectorMake(static_cast<float>(i), 1, 0));
  auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(object->FaceGroups());
  for (int i = 0; i < 3; ++i) group->Add(i);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TGLFreeForm mesh(nullptr);
  FillMesh(mesh);
  const std::string before = mesh.MeshObjects()->SaveToString();
  TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
  try {
    mesh.LoadFromStream("fuzz.glsm", &stream);
  } catch (const Exception&) {
    // A clean failure is a correct answer to a broken file, as long as nothing changed.
    if (mesh.MeshObjects()->SaveToString() != before) abort();
    return 0;
  }
  // What was read must write itself out and read back to the same mesh.
  TStringStream again("");
  mesh.SaveToStream("again.glsm", &again);
  TGLFreeForm copy(nullptr);
  again.SetPosition(0);
  copy.LoadFromStream("again.glsm", &again);
  if (copy.MeshObjects()->SaveToString() != again.DataString()) abort();
  return 0;
}
