// Materials and the material library without OpenGL: names and references, change notes, texture
// folders, shaders' bookkeeping and the library archive.
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "glstage/Source/GLMaterial.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Formats.h"

namespace {

// Serves as the owner of a material and counts its change notes and texture map notes separately,
// so the tests can check how often each arrives.
class CountingOwner : public TGLUpdateAbleObject, public ITextureChangeTarget {
 public:
  CountingOwner() : TGLUpdateAbleObject(nullptr) {}
  void NotifyChange(TObject*) override { ++changes; }
  void TextureMapChanged(TObject*) override { ++mapChanges; }
  int changes = 0;
  int mapChanges = 0;
};

// Apply and UnApply do nothing here, so only the shader base class's bookkeeping is exercised.
class TestShader : public TGLShader {
 public:
  using TGLShader::TGLShader;

 protected:
  void DoApply(TRenderContextInfo&, TGLLibMaterial*) override {}
  bool DoUnApply(TRenderContextInfo&) override { return false; }
};

bool SameVector(const TVector& a, const TVector& b) {
  return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.W == b.W;
}

// Returns the message of an exception of type E, or "(nothing raised)" when the action returns
// normally; exceptions of other types pass through.
template <class E>
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// 8 x 11 pixels of 24 bits whose bytes run through all 256 values (rows need no padding).
std::unique_ptr<TBitmap> AllByteValues() {
  // Rows are 8 * 3 = 24 bytes, a multiple of 4, and 11 rows give 264 bytes, so values 0..255 all
  // appear and the last 8 bytes wrap to 0..7.
  auto b = std::make_unique<TBitmap>(8, 11, pf24bit);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 24; ++x) b->ScanLine(y)[x] = static_cast<uint8_t>(y * 24 + x);
  return b;
}

// Writes the library to an in-memory stream and returns its bytes.
std::string Save(const TGLMaterialLibrary& library) {
  TStringStream stream;
  library.SaveToStream(&stream);
  return stream.DataString();
}

void Load(TGLMaterialLibrary& library, const std::string& bytes) {
  TStringStream stream(bytes);
  library.LoadFromStream(&stream);
}

// Each value is written as its raw 4 bytes.
void WriteFloats(TBinaryWriter& w, std::initializer_list<float> values) {
  for (float v : values) w.Write(&v, 4);
}

// One material of a hand-written archive: version 0 ends after the front colours.
struct HandMaterial {
  // These defaults make a valid version 1 or 2 material. The bad-archive test replaces them with
  // out-of-range modes or option byte counts.
  int32_t polygonMode = pmLines;
  int32_t blendingMode = bmAdditive;
  int32_t optionBytes = 1;
};

// Writes, in order: version, material count, and for each material its name, a flag, front ambient
// (3 floats), diffuse (4), emission (3) and specular (3). Version 0 stops there. Later versions
// add front and back shininess and polygon mode, the blending mode, the option bytes, six floats
// of which the version 1 test reads (2, 2, 1) back as texture scale, an empty string, and from
// version 2 a trailing integer.
std::string HandArchive(int32_t version, const std::vector<std::string>& names, HandMaterial m = {}) {
  TStringStream stream;
  TBinaryWriter w(&stream);
  w.WriteInteger(version);
  w.WriteInteger(static_cast<int32_t>(names.size()));
  for (const std::string& name : names) {
    w.WriteString(name);
    w.WriteBoolean(false);
    WriteFloats(w, {0.1f, 0.2f, 0.3f});
    WriteFloats(w, {0.4f, 0.5f, 0.6f, 0.7f});
    WriteFloats(w, {0.01f, 0.02f, 0.03f});
    WriteFloats(w, {0.9f, 0.8f, 0.7f});
    if (version == 0) continue;
    for (int side = 0; side < 2; ++side) {
      if (side == 1) {
        // The back side is preceded by 13 floats of its colours.
        WriteFloats(w, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
      }
      const uint8_t shininess = 50;
      w.Write(&shininess, 1);
      w.WriteInteger(m.polygonMode);
    }
    w.WriteInteger(m.blendingMode);
    w.WriteInteger(m.optionBytes);
    const uint8_t options = 2;
    for (int i = 0; i < m.optionBytes; ++i) w.Write(&options, 1);
    WriteFloats(w, {0.5f, 0, 0, 2, 2, 1});
    w.WriteString("");
    if (version >= 2) w.WriteInteger(0);
  }
  return stream.DataString();
}

TEST(GLMaterialNames, UniqueNamesKeysAndLookUp) {
  TGLMaterialLibrary library;
  TGLLibMaterials* list = library.Materials();
  TGLLibMaterial* a = list->Add();
  TGLLibMaterial* b = list->Add();
  TGLLibMaterial* c = list->Add();
  EXPECT_EQ(a->Name(), "LibMaterial");
  EXPECT_EQ(b->Name(), "LibMaterial1");
  EXPECT_EQ(c->Name(), "LibMaterial2");
  // Default names get the first free numeric suffix. Renaming to a taken name takes the next free
  // one instead.
  EXPECT_EQ(list->MakeUniqueName("LibMaterial"), "LibMaterial3");
  b->SetName("LibMaterial");
  EXPECT_EQ(b->Name(), "LibMaterial3");
  // key = length, then key * 2 + byte for each byte: "ab" -> ((2 * 2 + 97) * 2 + 98).
  c->SetName("ab");
  // For "ab" the key is ((2 * 2 + 97) * 2 + 98) = 300; lookup by name is case-sensitive, and the
  // free function returns null for a null library.
  EXPECT_EQ(c->NameHashKey(), 300u);
  EXPECT_EQ(library.LibMaterialByName("ab"), c);
  EXPECT_EQ(library.LibMaterialByName("AB"), nullptr);
  EXPECT_EQ(LibMaterialByName(nullptr, "ab"), nullptr);
}

TEST(GLMaterialNames, ResolutionBlendingAndDetachOnDestruction) {
  TGLMaterialLibrary library;
  TGLLibMaterial* additive = library.Materials()->Add();
  additive->SetName("Glow");
  additive->Material()->SetBlendingMode(bmAdditive);
  CountingOwner owner;
  TGLMaterial material(&owner);
  material.SetMaterialLibrary(&library);
  // An unknown name is kept as given but resolves to nothing, so the material is not blended.
  material.SetLibMaterialName("Missing");
  EXPECT_EQ(material.LibMaterialName(), "Missing");
  EXPECT_EQ(material.LibMaterial(), nullptr);
  EXPECT_FALSE(material.Blended());

  material.SetLibMaterialName("Glow");
  // Resolving the name sends exactly one texture map note to the owner, and blending is then taken
  // from the library material's additive mode.
  EXPECT_EQ(material.LibMaterial(), additive);
  EXPECT_EQ(owner.mapChanges, 1);
  EXPECT_TRUE(material.Blended());
  EXPECT_FALSE(material.FrontPropertiesStored());

  // A change of the library material reaches the material's owner.
  owner.changes = 0;
  additive->TextureScale()->SetVector(2, 2, 1);
  EXPECT_FALSE(additive->TextureMatrixIsIdentity());
  EXPECT_GT(owner.changes, 0);

  // Deleting the library material detaches every user: its library, library material and name are
  // all cleared.
  library.Materials()->Delete(0);
  EXPECT_EQ(material.LibMaterial(), nullptr);
  EXPECT_EQ(material.MaterialLibrary(), nullptr);
  EXPECT_EQ(material.LibMaterialName(), "");
}

TEST(GLMaterialNames, CyclicReferencesAreRefusedAndChangeNothing) {
  TGLMaterialLibrary library;
  TGLLibMaterial* a = library.Materials()->Add();
  TGLLibMaterial* b = library.Materials()->Add();
  a->SetName("A");
  b->SetName("B");
  // A library material naming itself.
  a->Material()->SetMaterialLibrary(&library);
  // A self-reference is refused with an assertion, and the name stays empty.
  EXPECT_EQ(MessageOf<EAssertionFailed>([&] { a->Material()->SetLibMaterialName("A"); }),
            "Error: Cyclic material reference detected!");
  EXPECT_EQ(a->Material()->LibMaterialName(), "");
  // A -> B, then B -> A.
  a->Material()->SetLibMaterialName("B");
  b->Material()->SetMaterialLibrary(&library);
  // B -> A would close the loop A -> B -> A, so it is refused and B keeps no name or library
  // material.
  EXPECT_EQ(MessageOf<EAssertionFailed>([&] { b->Material()->SetLibMaterialName("A"); }),
            "Error: Cyclic material reference detected!");
  EXPECT_EQ(b->Material()->LibMaterialName(), "");
  EXPECT_EQ(b->Material()->LibMaterial(), nullptr);
  // A plain chain is fine.
  TGLMaterial outside(nullptr);
  outside.SetMaterialLibrary(&library);
  outside.SetLibMaterialName("A");
  EXPECT_EQ(outside.LibMaterial(), a);
}

TEST(GLMaterialNames, UsersNotifyOnceAndTexture2CyclesEnd) {
  TGLMaterialLibrary library;
  TGLLibMaterial* a = library.Materials()->Add();
  TGLLibMaterial* b = library.Materials()->Add();
  a->SetName("A");
  b->SetName("B");
  CountingOwner owner;
  TGLMaterial material(&owner);
  // A and B each list the other as a user, forming a cycle. Registering the same user twice
  // asserts.
  a->RegisterUser(b);
  b->RegisterUser(a);
  b->RegisterUser(&material);
  EXPECT_THROW(b->RegisterUser(&material), EAssertionFailed);
  // The note travels through the cycle yet reaches the material only once.
  a->NotifyUsers();
  EXPECT_EQ(owner.changes, 1);
  b->UnRegisterUser(&material);
  b->UnRegisterUser(a);
  a->UnRegisterUser(b);

  // Each library material's second texture names the other, and destroying handles must still end.
  a->SetTexture2Name("B");
  b->SetTexture2Name("A");
  library.DestroyHandles();  // returns although each names the other
  SUCCEED();
}

TEST(GLMaterialLibraryPaths, FoldersAndTextureLookUp) {
  pelutest::TempDir dir;
  const std::string first = dir.file("first"), second = dir.file("second");
  std::filesystem::create_directory(first);
  std::filesystem::create_directory(second);
  std::ofstream(second + "/wood.bmp") << "x";

  TGLMaterialLibrary library;
  // The list is split at ';' with spaces trimmed, empty entries dropped and one '/' ensured at the
  // end of each entry.
  library.SetTexturePaths("a; b/ ;;c");
  EXPECT_EQ(library.TexturePathList(), (std::vector<std::string>{"a/", "b/", "c/"}));
  library.SetTexturePaths("");
  EXPECT_TRUE(library.TexturePathList().empty());

  library.SetTexturePaths(first + ";" + second);
  TGLLibMaterial* item = library.Materials()->Add();
  struct Case {
    std::string asked, expected;
  };
  // The first folder that holds the file wins. A name found in no folder, or an absolute path,
  // comes back unchanged.
  const Case cases[] = {
      {"wood.bmp", second + "/wood.bmp"},
      {"stone.bmp", "stone.bmp"},
      {"/elsewhere/wood.bmp", "/elsewhere/wood.bmp"},
  };
  for (const Case& c : cases) {
    std::string name = c.asked;
    item->DoOnTextureNeeded(item, name);
    EXPECT_EQ(name, c.expected) << c.asked;
  }
  // The library's handler runs first and the folders are then searched for the name it returns.
  library.OnTextureNeeded = [](TObject*, std::string& name) { name = "wood.bmp"; };
  std::string name = "renamed.bmp";
  item->DoOnTextureNeeded(item, name);
  EXPECT_EQ(name, second + "/wood.bmp");
}

TEST(GLShaderBookkeeping, AssertionsFailureActionsAndUsers) {
  TestShader shader;
  TRenderContextInfo rci;
  // UnApply without a matching Apply asserts, and so does a second Apply while active. A disabled
  // shader can be applied without a context, but it cannot be re-enabled while active.
  EXPECT_EQ(MessageOf<EAssertionFailed>([&] { shader.UnApply(rci); }), "Unbalanced shader application.");
  shader.SetEnabled(false);  // applying then needs no context
  shader.Apply(rci, nullptr);
  EXPECT_EQ(MessageOf<EAssertionFailed>([&] { shader.Apply(rci, nullptr); }), "Unbalanced shader application.");
  EXPECT_EQ(MessageOf<EAssertionFailed>([&] { shader.SetEnabled(true); }), "Shader is active.");
  EXPECT_FALSE(shader.UnApply(rci));

  const std::string standard = "Your hardware/driver doesn't support shader TestShader!";
  struct Case {
    int action;
    std::string message, expected;
  };
  // Action 0 raises nothing. Action 1 always raises the standard message. Action 2 raises nothing.
  // Action 3 raises the given message, or the standard one when the message is empty. Any other
  // value asserts.
  const Case cases[] = {{0, "", "(nothing raised)"}, {1, "own", standard}, {2, "own", "(nothing raised)"},
                        {3, "own", "own"},           {3, "", standard}};
  for (const Case& c : cases) {
    shader.SetFailedInitAction(c.action);
    EXPECT_EQ(MessageOf<EGLShaderException>([&] { shader.HandleFailedInitialization(c.message); }), c.expected)
        << c.action;
  }
  shader.SetFailedInitAction(4);
  EXPECT_EQ(MessageOf<EAssertionFailed>([&] { shader.HandleFailedInitialization(); }), "Error: Unknown type!");

  TGLMaterialLibrary library;
  TGLLibMaterial* item = library.Materials()->Add();
  {
    TestShader owned;
    // Setting the same shader twice registers the library material as a user once, and destroying
    // the shader clears the library material's shader.
    item->SetShader(&owned);
    item->SetShader(&owned);
    EXPECT_EQ(owned.Users().size(), 1u);
  }
  EXPECT_EQ(item->Shader(), nullptr);
}

TEST(GLMaterialStartUp, StreamingClassesRegistered) {
  // Each class must be findable by name for streaming, and creating the library's class must give
  // a TGLMaterialLibrary.
  for (const char* name : {"TGLMaterialLibrary", "TGLMaterial", "TGLShader"}) EXPECT_NE(GetClass(name), nullptr) << name;
  EXPECT_NE(dynamic_cast<TGLMaterialLibrary*>(GetClass("TGLMaterialLibrary")->Create().get()), nullptr);
}

TEST(GLMaterialArchive, RoundTripOfATexturedMaterial) {
  const auto picture = AllByteValues();
  TGLMaterialLibrary library;
  TGLLibMaterial* stone = library.AddTextureMaterial("Stone", picture.get());
  TGLMaterial* m = stone->Material();
  m->FrontProperties()->Diffuse()->SetColor(TVector{0.25f, 0.5f, 0.75f, 0.5f});
  m->FrontProperties()->SetShininess(77);
  m->BackProperties()->SetPolygonMode(pmPoints);
  m->BackProperties()->Emission()->SetColor(TVector{1, 0, 0, 1});
  m->SetBlendingMode(bmModulate);
  m->SetMaterialOptions({moNoLighting});
  stone->TextureOffset()->SetVector(0.5f, 0.25f, 0);
  stone->TextureScale()->SetVector(2, 3, 1);
  stone->SetTexture2Name("Plain");
  TGLTextureExItem* extra = m->TextureEx()->Add();
  extra->Texture()->Image()->Assign(picture.get());
  extra->Texture()->SetEnabled(true);
  extra->SetTextureIndex(3);
  extra->TextureScale()->SetPoint(4, 4, 1);
  library.Materials()->Add()->SetName("Plain");

  const std::string bytes = Save(library);
  const std::vector<uint8_t> bmp = picture->SaveToBytes();
  // The texture's bitmap file bytes must appear unchanged inside the archive.
  EXPECT_NE(bytes.find(std::string(bmp.begin(), bmp.end())), std::string::npos) << "bitmap stored byte for byte";

  TGLMaterialLibrary loaded;
  Load(loaded, bytes);
  ASSERT_EQ(loaded.Materials()->Count(), 2);
  TGLLibMaterial* back = loaded.LibMaterialByName("Stone");
  ASSERT_NE(back, nullptr);
  TGLMaterial* lm = back->Material();
  auto* image = dynamic_cast<TGLPersistentImage*>(lm->GetTexture()->Image());
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(lm->GetTexture()->Enabled());
  EXPECT_EQ(image->Picture()->Bitmap()->SaveToBytes(), bmp);
  EXPECT_PRED2(SameVector, lm->FrontProperties()->Diffuse()->Color(), (TVector{0.25f, 0.5f, 0.75f, 0.5f}));
  EXPECT_EQ(lm->FrontProperties()->Shininess(), 77);
  EXPECT_EQ(lm->BackProperties()->PolygonMode(), pmPoints);
  EXPECT_PRED2(SameVector, lm->BackProperties()->Emission()->Color(), (TVector{1, 0, 0, 1}));
  EXPECT_EQ(lm->BlendingMode(), bmModulate);
  EXPECT_EQ(lm->MaterialOptions(), TMaterialOptions{moNoLighting});
  // Offset and scale come back with W = 0.
  EXPECT_PRED2(SameVector, back->TextureOffset()->AsVector(), (TVector{0.5f, 0.25f, 0, 0}));
  EXPECT_PRED2(SameVector, back->TextureScale()->AsVector(), (TVector{2, 3, 1, 0}));
  EXPECT_EQ(back->Texture2Name(), "Plain");
  ASSERT_EQ(lm->TextureEx()->Count(), 1);
  TGLTextureExItem* item = lm->TextureEx()->Items(0);
  EXPECT_TRUE(item->Texture()->Enabled());
  EXPECT_EQ(item->TextureIndex(), 3);
  EXPECT_EQ(item->TextureScale()->AsVector().X, 4);
  auto* itemImage = dynamic_cast<TGLPersistentImage*>(item->Texture()->Image());
  ASSERT_NE(itemImage, nullptr);
  EXPECT_EQ(itemImage->Picture()->Bitmap()->SaveToBytes(), bmp);
  // Saving the loaded library must reproduce the archive exactly, so every field written is read
  // back.
  EXPECT_EQ(Save(loaded), bytes);
}

TEST(GLMaterialArchive, HandBuiltVersionZeroRestoresNamesAndFrontColours) {
  TGLMaterialLibrary library;
  Load(library, HandArchive(0, {"Red", "Green"}));
  ASSERT_EQ(library.Materials()->Count(), 2);
  EXPECT_EQ(library.Materials()->Items(1)->Name(), "Green");
  TGLMaterial* m = library.Materials()->Items(0)->Material();
  EXPECT_EQ(library.Materials()->Items(0)->Name(), "Red");
  // Ambient, emission and specular are stored as 3 floats, so their alpha comes back as 1; diffuse
  // keeps its stored 0.7.
  EXPECT_PRED2(SameVector, m->FrontProperties()->Ambient()->Color(), (TVector{0.1f, 0.2f, 0.3f, 1}));
  EXPECT_PRED2(SameVector, m->FrontProperties()->Diffuse()->Color(), (TVector{0.4f, 0.5f, 0.6f, 0.7f}));
  EXPECT_PRED2(SameVector, m->FrontProperties()->Emission()->Color(), (TVector{0.01f, 0.02f, 0.03f, 1}));
  EXPECT_PRED2(SameVector, m->FrontProperties()->Specular()->Color(), (TVector{0.9f, 0.8f, 0.7f, 1}));
  // The rest keeps its defaults.
  EXPECT_EQ(m->FrontProperties()->Shininess(), 0);
  EXPECT_EQ(m->BlendingMode(), bmOpaque);
  EXPECT_FALSE(m->HasBackProperties());

  // Loading without the keep flag replaces the two materials, leaving one.
  Load(library, HandArchive(1, {"Lines"}));
  ASSERT_EQ(library.Materials()->Count(), 1);
  m = library.Materials()->Items(0)->Material();
  EXPECT_EQ(m->FrontProperties()->PolygonMode(), pmLines);
  EXPECT_EQ(m->FrontProperties()->Shininess(), 50);
  EXPECT_EQ(m->BlendingMode(), bmAdditive);
  // The option byte value 2 reads back as moNoLighting, and the six floats give texture scale (2,
  // 2, 1).
  EXPECT_EQ(m->MaterialOptions(), TMaterialOptions{moNoLighting});
  EXPECT_PRED2(SameVector, library.Materials()->Items(0)->TextureScale()->AsVector(), (TVector{2, 2, 1, 0}));
}

TEST(GLMaterialArchive, BadArchivesLeaveTheMaterials) {
  TGLMaterialLibrary source;
  source.AddTextureMaterial("Stone", AllByteValues().get());
  source.Materials()->Items(0)->Material()->TextureEx()->Add();
  const std::string valid = Save(source);

  struct Case {
    std::string name, bytes, message;
  };
  // Versions outside 0..2, an option byte count other than 1, polygon mode 3 and blending mode 6
  // are all rejected.
  std::vector<Case> cases = {
      {"version 3", HandArchive(3, {"X"}), "TGLMaterialLibrary : unknown archive version 3"},
      {"version -1", HandArchive(-1, {"X"}), "TGLMaterialLibrary : unknown archive version -1"},
      {"two option bytes", HandArchive(2, {"X"}, {pmFill, bmOpaque, 2}), "TGLMaterialLibrary : 2 bytes of material options"},
      {"no option bytes", HandArchive(2, {"X"}, {pmFill, bmOpaque, 0}), "TGLMaterialLibrary : 0 bytes of material options"},
      {"polygon mode 3", HandArchive(2, {"X"}, {3, bmOpaque, 1}), "Invalid property value"},
      {"blending mode 6", HandArchive(2, {"X"}, {pmFill, 6, 1}), "Invalid property value"},
  };
  // Prefixes of a valid archive cut every 7 bytes, starting with the empty stream, must fail too;
  // their messages are not checked.
  for (size_t cut = 0; cut < valid.size(); cut += 7) cases.push_back({"cut at " + IntToStr(cut), valid.substr(0, cut), ""});
  for (const Case& c : cases) {
    TGLMaterialLibrary library;
    library.Materials()->Add()->SetName("Kept");
    try {
      Load(library, c.bytes);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const Exception& e) {
      if (!c.message.empty()) EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    // Whatever fails, the library still holds only its single "Kept" material.
    ASSERT_EQ(library.Materials()->Count(), 1) << c.name;
    EXPECT_EQ(library.Materials()->Items(0)->Name(), "Kept") << c.name;
  }
}

TEST(GLMaterialArchive, KeepFlagUpdatesExistingMaterialsInPlace) {
  TGLMaterialLibrary library;
  TGLLibMaterial* red = library.Materials()->Add();
  red->SetName("Red");
  TGLMaterial user(nullptr);
  user.SetMaterialLibrary(&library);
  user.SetLibMaterialName("Red");
  library.SetKeepExistingMaterials(true);
  // With the keep flag set, a loaded name that already exists updates that same object, so
  // references to it stay valid; new names are appended.
  Load(library, HandArchive(0, {"Red", "Blue"}));
  ASSERT_EQ(library.Materials()->Count(), 2);
  EXPECT_EQ(library.Materials()->Items(0), red);
  EXPECT_EQ(user.LibMaterial(), red);
  EXPECT_PRED2(SameVector, red->Material()->FrontProperties()->Ambient()->Color(), (TVector{0.1f, 0.2f, 0.3f, 1}));
  EXPECT_EQ(library.Materials()->Items(1)->Name(), "Blue");
}

}  // namespace
