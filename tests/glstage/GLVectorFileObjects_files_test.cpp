// Mesh files through the base mesh: the format registry, loading, saving and adding "glsm" files,
// and broken files refused with the mesh left as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MeshTestSupport.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Streams.h"

namespace {

// The archive of the mesh objects, to compare meshes by.
std::string Archive(const TGLBaseMesh& mesh) { return mesh.MeshObjects()->SaveToString(); }

// The ".glsm" name makes the registry pick the glsm writer by extension. The bytes written are
// returned as a string.
std::string GlsmOf(TGLBaseMesh& mesh) {
  TStringStream stream("");
  mesh.SaveToStream("mesh.glsm", &stream);
  return stream.DataString();
}

// Every free-form made here is a child of one stage whose owner outlives it, just as in the
// base-mesh tests.
class MeshFilesTest : public ::testing::Test {
 protected:
  TComponent owner_{nullptr};
  TGLStage scene_{&owner_};
  TGLFreeForm& NewFreeForm() {
    return *static_cast<TGLFreeForm*>(scene_.Objects()->AddNewChild(TGLFreeForm::StaticClass()));
  }
};

TEST(VectorFileFormats, GlsmRegisteredAtStartUp) {
  TVectorFileFormatsList& formats = VectorFileFormats();
  ASSERT_GE(formats.Count(), 1);
  // Index 0 is the glsm reader, because it is registered at start-up before any test adds a
  // format.
  const TVectorFileFormat* glsm = formats.Format(0);
  EXPECT_EQ(glsm->Extension, "glsm");
  EXPECT_EQ(glsm->Description, "GLStage Mesh");
  EXPECT_EQ(glsm->DescriptionId, 0);
  EXPECT_EQ(glsm->FileClass, &TGLGLSMVectorFile::StaticClass());
  // Archives name these classes.
  for (const char* name : {"TGLGLSMVectorFile", "TGLFreeForm", "TMeshObject", "TFaceGroup", "TFGVertexIndexList",
                           "TFGVertexNormalTexIndexList", "TFGIndexTexCoordList"})
    EXPECT_NE(GetClass(name), nullptr) << name;
}

TEST(VectorFileFormats, LookUpByExtensionAndFileName) {
  TVectorFileFormatsList& formats = VectorFileFormats();
  struct Case {
    const char* fileName;
    bool found;
  };
  // The lookup takes what follows the last dot and ignores case. A trailing ".bak", a name with no
  // dot, or an empty extension all throw EInvalidVectorFile.
  for (const Case& c : std::vector<Case>{{"a.glsm", true}, {"/x/b.GLSM", true}, {"c.GlSm", true},
                                         {"d.glsm.bak", false}, {"glsm", false}, {"e.", false}}) {
    if (c.found) {
      EXPECT_EQ(&formats.FindClassByFileName(c.fileName), &TGLGLSMVectorFile::StaticClass()) << c.fileName;
    } else {
      EXPECT_THROW(formats.FindClassByFileName(c.fileName), EInvalidVectorFile) << c.fileName;
    }
  }
  EXPECT_EQ(formats.FindClassByExtension("GLSM"), &TGLGLSMVectorFile::StaticClass());
  // Looking up by a bare extension returns nullptr for an unknown one, where the file-name lookup
  // throws instead.
  EXPECT_EQ(formats.FindClassByExtension("xyz"), nullptr);
  try {
    formats.FindClassByFileName("mesh.xyz");
    FAIL() << "no exception";
  } catch (const EInvalidVectorFile& e) {
    // The message names the extension taken from the file name.
    EXPECT_EQ(e.Message(),
              "Unknown file extension (xyz), maybe you forgot to add the support unit to your uses? (GLFileXYZ?)");
  }
}

// A second reader of the same extension, registered later.
class TOtherGlsmFile : public TGLGLSMVectorFile {
  PELU_CLASS(TOtherGlsmFile, TGLGLSMVectorFile)
 public:
  using TGLGLSMVectorFile::TGLGLSMVectorFile;
};

TEST(VectorFileFormats, LaterRegistrationWins) {
  TVectorFileFormatsList& formats = VectorFileFormats();
  const int32_t before = formats.Count();
  // The new entry is appended at index `before`, with its extension stored in lower case although
  // "GLSM" was passed. Its class becomes known to GetClass, and the extension lookup now finds the
  // later entry.
  RegisterMeshFileFormat("GLSM", "Other", TOtherGlsmFile::StaticClass());
  EXPECT_EQ(formats.Format(before)->Extension, "glsm");
  EXPECT_EQ(GetClass("TOtherGlsmFile"), &TOtherGlsmFile::StaticClass());
  EXPECT_EQ(formats.FindClassByExtension("glsm"), &TOtherGlsmFile::StaticClass());
  // The test removes the entry and unregisters the class itself, so the glsm lookup returns to the
  // start-up reader for the tests that follow.
  delete formats.Format(before);
  formats.Delete(before);
  UnRegisterClass(TOtherGlsmFile::StaticClass());
  EXPECT_EQ(formats.FindClassByExtension("glsm"), &TGLGLSMVectorFile::StaticClass());
}

TEST(VectorFileFormats, OwnerMustBeAMesh) {
  TComponent notAMesh(nullptr);
  // The constructor asserts that its owner is a mesh. A plain component makes it throw
  // EAssertionFailed.
  EXPECT_THROW(TGLGLSMVectorFile file(&notAMesh), EAssertionFailed);
  TGLFreeForm mesh(nullptr);
  TGLGLSMVectorFile file(&mesh);
  EXPECT_EQ(file.Owner(), &mesh);
  EXPECT_TRUE(file.Capabilities().Contains(dfcRead));
  EXPECT_TRUE(file.Capabilities().Contains(dfcWrite));
  mesh.SetNormalsOrientation(mnoInvert);
  // PrepareVectorFile copies the mesh's normals orientation into the file.
  mesh.PrepareVectorFile(&file);
  EXPECT_EQ(file.NormalsOrientation(), mnoInvert);
}

TEST_F(MeshFilesTest, SaveAndLoadThroughStreamsAndFiles) {
  TGLFreeForm& source = NewFreeForm();
  meshtest::BuildGrid(source, 5);
  const std::string glsm = GlsmOf(source);
  // No signature: the list archive's version integer comes first.
  ASSERT_GE(glsm.size(), 3u);
  EXPECT_EQ(glsm.substr(0, 3), std::string("\x02\x00\x01", 3));
  // A glsm file is, byte for byte, the archive of the mesh objects.
  EXPECT_EQ(glsm, Archive(source));

  TGLFreeForm& target = NewFreeForm();
  TStringStream in(glsm);
  // Case is ignored here too, and the name passed is kept verbatim as the last loaded file name.
  target.LoadFromStream("copy.GLSM", &in);
  EXPECT_EQ(Archive(target), Archive(source));
  EXPECT_EQ(target.LastLoadedFileName(), "copy.GLSM");
  EXPECT_EQ(target.MeshObjects()->Items(0)->Owner(), target.MeshObjects());

  // The process id makes the temporary path differ between concurrent runs.
  const std::string path = std::string(P_tmpdir) + "/pelu_basemesh_" + std::to_string(::getpid()) + ".glsm";
  source.SaveToFile(path);
  TGLFreeForm& fromFile = NewFreeForm();
  fromFile.LoadFromFile(path);
  EXPECT_EQ(Archive(fromFile), Archive(source));
  EXPECT_EQ(fromFile.LastLoadedFileName(), path);
  DeleteFile(path);
  // Loading the deleted file throws, and the objects loaded before stay as they were.
  EXPECT_ANY_THROW(fromFile.LoadFromFile(path));
  EXPECT_EQ(Archive(fromFile), Archive(source));
}

TEST_F(MeshFilesTest, EmptyNamesOnlyClearTheLastFileName) {
  TGLFreeForm& mesh = NewFreeForm();
  meshtest::BuildGrid(mesh, 3);
  TStringStream in(GlsmOf(mesh));
  mesh.LoadFromStream("a.glsm", &in);
  ASSERT_EQ(mesh.LastLoadedFileName(), "a.glsm");
  const std::string before = Archive(mesh);
  // An empty name has no extension, yet none of these calls throws. The load only clears the last
  // name, the save writes no bytes, and the add changes nothing.
  mesh.LoadFromFile("");
  EXPECT_EQ(mesh.LastLoadedFileName(), "");
  EXPECT_EQ(Archive(mesh), before);
  TStringStream out("");
  mesh.SaveToStream("", &out);
  mesh.AddDataFromStream("", &out);
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(Archive(mesh), before);
}

TEST_F(MeshFilesTest, UnknownExtensionKeepsTheMesh) {
  TGLFreeForm& mesh = NewFreeForm();
  meshtest::BuildGrid(mesh, 3);
  const std::string before = Archive(mesh);
  TStringStream in(GlsmOf(mesh));
  // Both an unknown extension and a name with no dot are refused for load, add and save alike. The
  // mesh keeps its archive after each.
  for (const char* name : {"mesh.xyz", "mesh"}) {
    EXPECT_THROW(mesh.LoadFromStream(name, &in), EInvalidVectorFile) << name;
    EXPECT_THROW(mesh.AddDataFromStream(name, &in), EInvalidVectorFile) << name;
    TStringStream out("");
    EXPECT_THROW(mesh.SaveToStream(name, &out), EInvalidVectorFile) << name;
    EXPECT_EQ(Archive(mesh), before) << name;
  }
}

TEST_F(MeshFilesTest, AddingDataReplacesTheMeshObjects) {
  TGLFreeForm& other = NewFreeForm();
  meshtest::BuildGrid(other, 4);
  TGLFreeForm& mesh = NewFreeForm();
  meshtest::BuildGrid(mesh, 3);
  TStringStream in(GlsmOf(other));
  // Adding data leaves only the file's objects: the 3-grid is gone and the archive equals the
  // 4-grid's. It also leaves the last loaded file name empty.
  mesh.AddDataFromStream("more.glsm", &in);
  EXPECT_EQ(Archive(mesh), Archive(other));
  EXPECT_EQ(mesh.LastLoadedFileName(), "");
}

TEST_F(MeshFilesTest, LoadingRunsInOneSceneUpdateAndChangesStructure) {
  TGLFreeForm& mesh = NewFreeForm();
  meshtest::BuildGrid(mesh, 3);
  TStringStream in(GlsmOf(mesh));
  mesh.ClearStructureChanged();
  EXPECT_FALSE(mesh.Changes().Contains(cfStructure));
  mesh.LoadFromStream("a.glsm", &in);
  // A successful load flags a structure change, so the display list and cached extents are
  // rebuilt.
  EXPECT_TRUE(mesh.Changes().Contains(cfStructure));
  EXPECT_FALSE(scene_.IsUpdating());
  // These three bytes are just the start every glsm file shares, so the read runs out of data and
  // throws. The scene update begun for the load must still have ended.
  TStringStream broken(std::string("\x02\x00\x01", 3));
  EXPECT_ANY_THROW(mesh.LoadFromStream("a.glsm", &broken));
  // The update ended although the read failed.
  EXPECT_FALSE(scene_.IsUpdating());
}

TEST_F(MeshFilesTest, AutoScalingAndCenteringAfterLoading) {
  TGLFreeForm& source = NewFreeForm();
  TMeshObject* object = meshtest::BuildGrid(source, 3);
  object->Translate(AffineVectorMake(2, 3, 4));
  const std::string glsm = GlsmOf(source);
  struct Case {
    TMeshAutoCenterings centering;
    TAffineVector scaling;
    TAffineVector min, max;
  };
  // The source grid spans ±0.5 in x and y and is then moved by (2, 3, 4), giving min (1.5, 2.5, 4)
  // and max (2.5, 3.5, 4). Centring on an axis subtracts that axis's centre, so y becomes
  // -0.5..0.5. Scaling (2, 1, 0.5) maps x 1.5..2.5 to 3..5 and z 4 to 2. In the last case x is
  // first scaled to 3..5 and then centred to -1..1.
  const std::vector<Case> cases = {
      {{}, {1, 1, 1}, {1.5f, 2.5f, 4}, {2.5f, 3.5f, 4}},
      {{macCenterY}, {1, 1, 1}, {1.5f, -0.5f, 4}, {2.5f, 0.5f, 4}},
      {{macCenterX, macCenterZ}, {1, 1, 1}, {-0.5f, 2.5f, 0}, {0.5f, 3.5f, 0}},
      {{macUseBarycenter}, {1, 1, 1}, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}},
      {{}, {2, 1, 0.5f}, {3, 2.5f, 2}, {5, 3.5f, 2}},
      // Scaled first, centred afterwards.
      {{macCenterX}, {2, 1, 1}, {-1, 2.5f, 4}, {1, 3.5f, 4}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TGLFreeForm& mesh = NewFreeForm();
    mesh.SetAutoCentering(cases[i].centering);
    mesh.AutoScaling()->SetPoint(cases[i].scaling.X, cases[i].scaling.Y, cases[i].scaling.Z);
    TStringStream in(glsm);
    mesh.LoadFromStream("m.glsm", &in);
    TAffineVector min, max;
    mesh.GetExtents(min, max);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(min[k], cases[i].min[k], 1e-6) << i << " axis " << k;
      EXPECT_NEAR(max[k], cases[i].max[k], 1e-6) << i << " axis " << k;
    }
    // Adding data neither scales nor centres.
    TStringStream again(glsm);
    // The added copy keeps the file's raw coordinates, so min.X is back to 1.5 in every case.
    mesh.AddDataFromStream("m.glsm", &again);
    mesh.GetExtents(min, max);
    EXPECT_NEAR(min.X, 1.5f, 1e-6) << i;
  }
}

// ---------------------------------------------------------------------------------------------------
// Broken files
// ---------------------------------------------------------------------------------------------------

// The bytes of `glsm` with the first occurrence of `from` (which must occur) replaced by `to`.
std::string Replaced(const std::string& glsm, const std::string& from, const std::string& to) {
  // A pattern that is missing records a failure and returns the input unchanged. The ASSERT_NE in
  // the damaged-file loop then stops the run.
  const size_t at = glsm.find(from);
  EXPECT_NE(at, std::string::npos) << "pattern not found";
  if (at == std::string::npos) return glsm;
  return glsm.substr(0, at) + to + glsm.substr(at + from.size());
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  // Each int becomes one char, so 0xFF gives byte 255.
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// A UTF-16LE text value as the writer stores it.
std::string WideText(const std::string& ascii) {
  // The size goes in the first of four bytes after the leading one, with the other three left
  // zero, so only names under 256 characters can be built. Each ASCII character is followed by a
  // zero byte.
  std::string s = Bytes({18, static_cast<int>(ascii.size()), 0, 0, 0});
  for (char c : ascii) s += std::string{c, '\0'};
  return s;
}

class BrokenGlsmTest : public MeshFilesTest {
 protected:
  void SetUp() override {
    // One mesh object, three vertices, one face group 0, 1, 2; coordinates chosen so that no
    // float byte looks like the tags searched for below.
    TGLFreeForm& source = NewFreeForm();
    source.MeshObjects()->Clear();
    TMeshObject* object = TMeshObject::CreateOwned(source.MeshObjects());
    object->SetMode(momFaceGroups);
    for (const TAffineVector& v : {AffineVectorMake(0.25f, 0.5f, 0.75f), AffineVectorMake(1.25f, 0.5f, 0.75f),
                                   AffineVectorMake(0.25f, 1.5f, 0.75f)}) {
      object->Vertices()->Add(v);
      object->Normals()->Add(AffineVectorMake(0, 0, 1));
      object->TexCoords()->Add(AffineVectorMake(v.X, v.Y, 0));
    }
    // A single TFGVertexIndexList holding 0, 1 and 2 names every vertex, so the damaged index
    // cases below can push one index just past the end or below zero.
    auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(object->FaceGroups());
    for (int i : {0, 1, 2}) group->Add(i);
    glsm_ = GlsmOf(source);
  }
  // The mesh to load into, with its archive before the load.
  TGLFreeForm& Target() {
    // A 3-grid differs from the broken file's single triangle, so any partial load would show up
    // in the archive.
    TGLFreeForm& mesh = NewFreeForm();
    meshtest::BuildGrid(mesh, 3);
    return mesh;
  }
  std::string glsm_;
};

TEST_F(BrokenGlsmTest, TheValidFileLoads) {
  TGLFreeForm& mesh = Target();
  TStringStream in(glsm_);
  mesh.LoadFromStream("ok.glsm", &in);
  ASSERT_EQ(mesh.MeshObjects()->Count(), 1);
  EXPECT_EQ(mesh.MeshObjects()->Items(0)->Vertices()->Count(), 3);
}

TEST_F(BrokenGlsmTest, EveryTruncatedPrefixIsRefused) {
  TGLFreeForm& mesh = Target();
  const std::string before = Archive(mesh);
  // Every length from empty up to one byte short of the file must throw from both load and add.
  // The archive check after each length shows that no cut-off read replaced the mesh objects.
  for (size_t n = 0; n < glsm_.size(); ++n) {
    TStringStream in(glsm_.substr(0, n));
    EXPECT_THROW(mesh.LoadFromStream("cut.glsm", &in), Exception) << n;
    TStringStream again(glsm_.substr(0, n));
    EXPECT_THROW(mesh.AddDataFromStream("cut.glsm", &again), Exception) << n;
    ASSERT_EQ(Archive(mesh), before) << n;
  }
}

// Each case changes one field of the valid file by swapping one byte pattern. The load must throw,
// the mesh must keep its archive, and the last loaded name must stay empty. The message is
// compared only where a case gives one.
TEST_F(BrokenGlsmTest, DamagedFilesAreRefused) {
  // Bytes around the fields: vaInt8 = 2, vaTrue = 9, vaNull = 0, vaExtended = 5.
  const std::string visibleThenVersion3 = Bytes({9, 2, 3});
  const std::string vertexHeader = Bytes({2, 0, 2, 3, 2, 12});
  const std::string indices = Bytes({2, 3, 2, 4, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
  const std::string groupModeAndEnd = Bytes({2, 0, 0, 0, 2, 0, 0});
  const std::string optionsSize = Bytes({2, 2, 2, 1, 0, 2, 0});
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;  // exact, where the system gives one
  };
  const std::vector<Case> cases = {
      {"unknown mesh object version", Replaced(glsm_, visibleThenVersion3, Bytes({9, 2, 4})),
       "TMeshObject : unknown archive version 4"},
      {"unknown list version", Replaced(glsm_, Bytes({2, 0, 1}), Bytes({2, 1, 1})), nullptr},
      {"unknown class name", Replaced(glsm_, WideText("TFGVertexIndexList"), WideText("TFGVertexIndexLisX")),
       nullptr},
      {"class outside the mesh classes", Replaced(glsm_, WideText("TMeshObject"), WideText("TGLFreeForm")), nullptr},
      {"reference to no class", Replaced(glsm_, WideText("TMeshObject"), Bytes({2, 1})),
       "Broken ObjectList archive"},
      {"extended value for a class", Replaced(glsm_, WideText("TMeshObject"), Bytes({5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})),
       "Broken ObjectList archive"},
      {"vertex item size", Replaced(glsm_, vertexHeader, Bytes({2, 0, 2, 3, 2, 16})), nullptr},
      {"vertex count past the end", Replaced(glsm_, vertexHeader, Bytes({2, 0, 2, 100, 2, 12})), nullptr},
      {"negative vertex count", Replaced(glsm_, vertexHeader, Bytes({2, 0, 2, 0xFF, 2, 12})), nullptr},
      {"index item size", Replaced(glsm_, indices, Bytes({2, 3, 2, 2, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0})), nullptr},
      {"index outside the vertices", Replaced(glsm_, indices, Bytes({2, 3, 2, 4, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0})),
       nullptr},
      {"negative index", Replaced(glsm_, indices, Bytes({2, 3, 2, 4, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0})),
       nullptr},
      {"face group mode", Replaced(glsm_, groupModeAndEnd, Bytes({2, 0, 0, 0, 2, 5, 0})), nullptr},
      // Found by fuzzing: a nil item where a mesh object should be.
      {"nil mesh object", Bytes({2, 0, 1, 8, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "Broken ObjectList archive"},
      {"rendering options size", Replaced(glsm_, optionsSize, Bytes({2, 2, 2, 2, 0, 0, 2, 0})), nullptr},
  };
  // One target serves every case, so a case that partly loaded would also spoil the archive check
  // of every case after it.
  TGLFreeForm& mesh = Target();
  const std::string before = Archive(mesh);
  for (const Case& c : cases) {
    // This catches a case whose pattern Replaced did not find, since that case would otherwise
    // load the valid file.
    ASSERT_NE(c.bytes, glsm_) << c.what;
    TStringStream in(c.bytes);
    try {
      mesh.LoadFromStream("bad.glsm", &in);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const Exception& e) {
      if (c.message != nullptr) {
        EXPECT_EQ(e.Message(), c.message) << c.what;
      }
    }
    EXPECT_EQ(Archive(mesh), before) << c.what;
    // The target was never loaded from a file, and a refused load does not set the name, so it
    // stays empty.
    EXPECT_EQ(mesh.LastLoadedFileName(), "") << c.what;
  }
}

}  // namespace
