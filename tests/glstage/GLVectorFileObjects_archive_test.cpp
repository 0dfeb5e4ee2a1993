// Mesh-object archives: golden bytes written from the value tags by hand, read back and rewritten
// identically, older versions, and bad or truncated input refused with the list left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "glstage/Source/GLVectorFileObjects.h"

namespace {

using archivetest::Bytes;

// Knobs of the one-mesh archive; the defaults give the golden file.
struct Params {
  int meshes = 1;
  int32_t lightmapIndex = -1;
  int vertexCount = 3;
  std::u16string name = u"Plate";
  bool visible = true;
  // Bad-input knobs.
  int32_t baseVersion = 1;
  int32_t meshVersion = 3;
  int32_t vertexItemSize = 12;
  // Holds the value written as the vertex count; -1 writes the real count.
  int32_t vertexCountWritten = -1;  // -1: the real count
  int32_t groupMode = 0;
  int32_t meshMode = 2;
  int32_t optionsSize = 1;
  // The third index of the single triangle. 3 or -1 points outside the 3 vertices.
  int32_t lastIndex = 2;
  // The number of extra texture-coordinate lists, after which the two aux indices follow.
  int32_t extraCount = 0;
  int32_t auxA = 2;
  std::u16string groupClass = u"TFGVertexIndexList";
};

// Vertex i is (i % 2, i / 2, 0.5 i); for example i = 3 gives (1, 1, 1.5).
std::vector<float> VertexFloats(int count) {
  std::vector<float> v;
  for (int i = 0; i < count; ++i) {
    v.push_back(float(i % 2));
    v.push_back(float(i / 2));
    v.push_back(0.5f * float(i));
  }
  return v;
}

std::vector<float> Repeat(const std::vector<float>& item, int count) {
  std::vector<float> v;
  for (int i = 0; i < count; ++i) v.insert(v.end(), item.begin(), item.end());
  return v;
}

// One mesh object's archive: the base part, with the visible flag from base version 1, then the
// mesh part in the order the reader expects.
void MeshArchive(Bytes& b, const Params& p) {
  const std::vector<float> vertices = VertexFloats(p.vertexCount);
  b.Int(p.baseVersion).Str(p.name);
  const int32_t written = p.vertexCountWritten >= 0 ? p.vertexCountWritten : p.vertexCount;
  // The vertex list is spelled out instead of using List, so that the item size and the written
  // count can disagree with the data that follows.
  b.Int(0).Int(written).Int(p.vertexItemSize).Raw(vertices.data(), vertices.size() * 4).Int(0);
  b.List(Repeat({0, 0, 1}, p.vertexCount), 12);
  if (p.baseVersion >= 1) b.Bool(p.visible);
  b.Int(p.meshVersion);
  b.List(Repeat({0.25f, 0.75f, 0}, p.vertexCount), 12);
  b.List({}, 12);
  b.List({}, 16);
  b.Int(0).Begin().Str(p.groupClass);
  // A face group with the default lightmap index -1 is written as version 0 without the index. A
  // set index raises the group version to 1 and is appended.
  if (p.lightmapIndex < 0) {
    b.Int(0).Str(u"");
  } else {
    b.Int(1).Str(u"").Int(p.lightmapIndex);
  }
  // The three indices and the face-group mode end the group item, and End closes the face-group
  // list.
  b.Int(0).Ints({0, 1, p.lastIndex}).Int(p.groupMode).End();
  const uint8_t options = 0;
  // The mesh mode, then the byte size of the options set and its single zero byte.
  b.Int(p.meshMode).Int(p.optionsSize).Raw(&options, 1);
  // The extra list count, then aux index A and aux index B, which is fixed at 1.
  b.Int(p.extraCount).Int(p.auxA).Int(1);
}

std::string Golden(const Params& p = {}) {
  Bytes b;
  b.Int(0).Begin();
  for (int m = 0; m < p.meshes; ++m) {
    // Only the first item spells the class name. Later items use index 0 into the names already
    // read.
    if (m == 0) {
      b.Str(u"TMeshObject");
    } else {
      b.Int(0);  // index of the class already named
    }
    MeshArchive(b, p);
  }
  b.End();
  return b.data;
}

// Encodes UTF-16 code units one by one as UTF-8 of one to three bytes, for example U+00FC as two
// bytes. Surrogate pairs are not combined.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The same mesh built along the editor's road.
void BuildMeshes(TMeshObjectList& list, const Params& p = {}) {
  const std::vector<float> vertices = VertexFloats(p.vertexCount);
  for (int m = 0; m < p.meshes; ++m) {
    TMeshObject* mesh = TMeshObject::CreateOwned(&list);
    mesh->SetMode(momFaceGroups);
    mesh->SetName(Utf8(p.name));
    mesh->SetVisible(p.visible);
    for (int i = 0; i < p.vertexCount; ++i) {
      mesh->Vertices()->Add(TAffineVector{vertices[size_t(3 * i)], vertices[size_t(3 * i + 1)], vertices[size_t(3 * i + 2)]});
      mesh->Normals()->Add(TAffineVector{0, 0, 1});
      mesh->TexCoords()->Add(TAffineVector{0.25f, 0.75f, 0});
    }
    auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(mesh->FaceGroups());
    // A new group's lightmap index is -1, which is why the default golden bytes write the group at
    // version 0.
    EXPECT_EQ(group->LightmapMaterialIndex(), -1);
    group->SetMode(fgmTriangles);
    for (int32_t i : {0, 1, 2}) group->Add(i);
    if (p.lightmapIndex >= 0) group->SetLightmapMaterialIndex(p.lightmapIndex);
  }
}

// Fails the test when the call returns normally. Only Exception is caught, so any other exception
// type still escapes.
template <class F>
void ExpectMessage(F&& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

class MeshArchiveTest : public ::testing::Test {
 protected:
  // The classes are registered before each test, so class names in the archives can be resolved
  // when reading.
  void SetUp() override { RegisterMeshObjectClasses(); }
};

TEST_F(MeshArchiveTest, GoldenOneMeshArchive) {
  TMeshObjectList list;
  BuildMeshes(list);
  const std::string golden = Golden();
  EXPECT_EQ(list.SaveToString(), golden);

  TMeshObjectList read;
  read.LoadFromString(golden);
  ASSERT_EQ(read.Count(), 1);
  TMeshObject* mesh = read.Items(0);
  EXPECT_EQ(mesh->Owner(), &read);
  EXPECT_EQ(mesh->Name(), "Plate");
  EXPECT_EQ(mesh->Vertices()->Count(), 3);
  EXPECT_EQ(mesh->Mode(), momFaceGroups);
  // The aux indices come from the last two ints of the golden archive.
  EXPECT_EQ(mesh->AuxIndexA(), 2);
  EXPECT_EQ(mesh->AuxIndexB(), 1);
  ASSERT_EQ(mesh->FaceGroups()->Count(), 1);
  EXPECT_EQ(mesh->FaceGroups()->Items(0)->Owner(), mesh->FaceGroups());
  EXPECT_EQ(mesh->FaceGroups()->Items(0)->LightmapMaterialIndex(), -1);
  EXPECT_EQ(mesh->TriangleCount(), 1);
  EXPECT_EQ(read.SaveToString(), golden);
}

TEST_F(MeshArchiveTest, VariantsReadAndRewriteIdentically) {
  std::vector<Params> variants(5);
  variants[0].meshes = 2;
  variants[1].lightmapIndex = 3;
  variants[2].vertexCount = 128;
  // The object keeps the name as UTF-8, while the archive holds it as UTF-16 with one two-byte and
  // one three-byte character.
  variants[3].name = u"Z\u00fcrich \u20ac";
  variants[4].visible = false;
  for (const Params& p : variants) {
    TMeshObjectList list;
    BuildMeshes(list, p);
    const std::string golden = Golden(p);
    EXPECT_EQ(list.SaveToString(), golden);
    TMeshObjectList read;
    read.LoadFromString(golden);
    EXPECT_EQ(read.Count(), p.meshes);
    EXPECT_EQ(read.Items(0)->Name(), Utf8(p.name));
    EXPECT_EQ(read.Items(0)->Visible(), p.visible);
    EXPECT_EQ(read.Items(0)->FaceGroups()->Items(0)->LightmapMaterialIndex(), p.lightmapIndex);
    EXPECT_EQ(read.SaveToString(), golden);
  }
}

// A TMeshObject archive of an older version, with a two-component lightmap list.
std::string OldMeshObject(int32_t baseVersion, int32_t meshVersion) {
  Bytes b;
  // The base part uses the simple list form for vertices and writes an empty normals list.
  b.Int(baseVersion).Str(u"Old").List(VertexFloats(3), 12).List({}, 12);
  if (baseVersion >= 1) b.Bool(true);
  b.Int(meshVersion).List({}, 12);
  // Mesh versions 1 and 2 carry lightmap coordinates with 8-byte items. The six floats give three
  // coordinates, which read back with z set to 0.
  if (meshVersion == 1 || meshVersion == 2) b.List({0.5f, 0.25f, 1, 2, 3, 4}, 8, false);
  b.List({}, 16).Int(0).Begin().Str(u"TFGVertexIndexList").Int(0).Str(u"m").Int(0).Ints({0, 1, 2}).Int(0).End();
  const uint8_t options = 1;
  // Mode 2, a one-byte options set, and option byte 1, which reads as moroGroupByMaterial.
  b.Int(2).Int(1).Raw(&options, 1);
  // Only version 2 adds one extra 16-byte list of three items, then aux indices 5 and 6.
  if (meshVersion >= 2) b.Int(1).List({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 16).Int(5).Int(6);
  return b.data;
}

TEST_F(MeshArchiveTest, OlderVersionsRead) {
  for (int32_t meshVersion : {0, 1, 2}) {
    TMeshObject mesh;
    // The preset aux index and lightmap coordinate show which fields an old archive overwrites and
    // which it leaves alone.
    mesh.SetAuxIndexA(7);
    mesh.LightmapTexCoords()->Add(TAffineVector{9, 9, 9});
    // Base version 0 has no visible flag, yet the mesh reads as visible.
    mesh.LoadFromString(OldMeshObject(0, meshVersion));
    EXPECT_TRUE(mesh.Visible());
    EXPECT_EQ(mesh.Name(), "Old");
    EXPECT_TRUE(mesh.RenderingOptions().Contains(moroGroupByMaterial));
    if (meshVersion == 0) {
      EXPECT_EQ(mesh.LightmapTexCoords()->Count(), 0);
    } else {
      ASSERT_EQ(mesh.LightmapTexCoords()->Count(), 3);
      const TAffineVector first = mesh.LightmapTexCoords()->Items(0);
      EXPECT_EQ(first.X, 0.5f);
      EXPECT_EQ(first.Y, 0.25f);
      EXPECT_EQ(first.Z, 0);
      EXPECT_EQ(mesh.LightmapTexCoords()->Items(2).X, 3);
    }
    if (meshVersion < 2) {
      // Versions 0 and 1 end after the options: the rest stays as it was.
      EXPECT_EQ(mesh.AuxIndexA(), 7);
      EXPECT_EQ(mesh.ExtraTexCoordsCount(), 0);
    } else {
      EXPECT_EQ(mesh.AuxIndexA(), 5);
      EXPECT_EQ(mesh.AuxIndexB(), 6);
      ASSERT_EQ(mesh.ExtraTexCoordsCount(), 1);
      EXPECT_EQ(mesh.ExtraTexCoords(0)->Items(2).W, 12);
    }
    ASSERT_EQ(mesh.FaceGroups()->Count(), 1);
    EXPECT_EQ(mesh.FaceGroups()->Items(0)->MaterialName(), "m");
    EXPECT_EQ(mesh.FaceGroups()->Items(0)->LightmapMaterialIndex(), -1);
  }
}

struct BadCase {
  const char* what;
  std::string archive;
  std::string message;
};

std::vector<BadCase> BadCases() {
  // Builds the default golden archive with exactly one knob changed, so that each case breaks one
  // thing.
  auto with = [](auto change) {
    Params p;
    change(p);
    return Golden(p);
  };
  std::vector<BadCase> cases = {
      {"item size", with([](Params& p) { p.vertexItemSize = 16; }), "TAffineVectorList : archive item size 16, expected 12"},
      {"count past the bytes left", with([](Params& p) { p.vertexCountWritten = 1000; }), "Stream read error"},
      {"index outside the vertices", with([](Params& p) { p.lastIndex = 3; }),
       "TFGVertexIndexList : indices do not fit the mesh object"},
      {"negative index", with([](Params& p) { p.lastIndex = -1; }), "TFGVertexIndexList : indices do not fit the mesh object"},
      {"face-group mode", with([](Params& p) { p.groupMode = 5; }), "TFGVertexIndexList : invalid mode 5"},
      {"mesh mode", with([](Params& p) { p.meshMode = 3; }), "TMeshObject : invalid mode 3"},
      {"options size", with([](Params& p) { p.optionsSize = 2; }), "Assertion failed (GLVectorFileObjects)"},
      {"mesh version", with([](Params& p) { p.meshVersion = 4; }), "TMeshObject : unknown archive version 4"},
      {"base version", with([](Params& p) { p.baseVersion = 2; }), "TMeshObject : unknown archive version 2"},
      {"extra list count", with([](Params& p) { p.extraCount = 1000000; }),
       "TMeshObject : invalid count of texture-coordinate lists 1000000"},
      {"negative aux index", with([](Params& p) { p.auxA = -1; }), "Assertion failed (GLVectorFileObjects)"},
      {"unknown class", with([](Params& p) { p.groupClass = u"TFGNoSuchGroup"; }), "Class TFGNoSuchGroup not found"},
      {"mesh object among face groups", with([](Params& p) { p.groupClass = u"TMeshObject"; }), "Broken ObjectList archive"},
      {"abstract face group", with([](Params& p) { p.groupClass = u"TFaceGroup"; }),
       "Abstract class TFaceGroup cannot be created"},
  };
  Bytes tag5;
  tag5.Int(0).Begin().Tag(5);
  // A value tag 5 where a list item should begin, followed by zero bytes.
  cases.push_back({"tag 5", tag5.data + std::string(10, '\0') + '\0', "Broken ObjectList archive"});
  Bytes reference;
  reference.Int(0).Begin().Bool(true).Int(1).End();
  cases.push_back({"non-zero reference", reference.data, "Broken ObjectList archive"});
  Bytes none;
  none.Int(0).Begin().Bool(false).Int(0).End();
  cases.push_back({"no object", none.data, "Broken ObjectList archive"});
  Bytes group;
  group.Int(0).Begin().Str(u"TFGVertexIndexList").End();
  cases.push_back({"face group among mesh objects", group.data, "Broken ObjectList archive"});
  return cases;
}

TEST_F(MeshArchiveTest, BadInputIsRefusedAndTheListKept) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.what);
    TMeshObjectList list;
    BuildMeshes(list);
    TMeshObject* before = list.Items(0);
    // Each load must fail with exactly this message, and afterwards the list must hold the same
    // object and save to the default golden bytes.
    ExpectMessage([&] { list.LoadFromString(c.archive); }, c.message);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0), before);
    EXPECT_EQ(list.SaveToString(), Golden());
  }
}

TEST_F(MeshArchiveTest, BadMeshObjectArchiveLeavesTheObjectAsItWas) {
  for (const BadCase& c : BadCases()) {
    // The mesh object's own archive starts after the list header and the class name.
    const std::string header = Bytes().Int(0).Begin().Str(u"TMeshObject").data;
    // Only cases that begin with a whole one-mesh list header can be cut down to the mesh object's
    // own archive. The others are skipped.
    if (c.archive.compare(0, header.size(), header) != 0) continue;
    SCOPED_TRACE(c.what);
    TMeshObjectList list;
    BuildMeshes(list);
    TMeshObject* mesh = list.Items(0);
    TFaceGroup* group = mesh->FaceGroups()->Items(0);
    // The object's own load must fail without replacing its face group.
    EXPECT_THROW(mesh->LoadFromString(c.archive.substr(header.size())), Exception);
    EXPECT_EQ(mesh->FaceGroups()->Items(0), group);
    EXPECT_EQ(list.SaveToString(), Golden());
  }
}

TEST_F(MeshArchiveTest, EveryTruncatedPrefixIsRefused) {
  std::vector<Params> variants(4);
  variants[1].meshes = 2;
  variants[2].lightmapIndex = 3;
  variants[3].name = u"Z\u00fcrich";
  for (const Params& p : variants) {
    const std::string golden = Golden(p);
    TMeshObjectList list;
    // Every variant starts from the default list, so the bytes that must be kept are always the
    // default golden ones, whatever variant is being cut.
    BuildMeshes(list);
    const std::string kept = list.SaveToString();
    for (size_t n = 0; n < golden.size(); ++n) {
      EXPECT_THROW(list.LoadFromString(golden.substr(0, n)), Exception) << n;
      ASSERT_EQ(list.SaveToString(), kept) << n;
    }
    // After all the failed prefixes, the whole archive still loads and rewrites identically.
    list.LoadFromString(golden);
    EXPECT_EQ(list.SaveToString(), golden);
  }
}

}  // namespace
