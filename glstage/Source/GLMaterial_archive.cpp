// The material library's archive: version 2 written, versions 0 to 2 read. Reading parses the
// whole archive (pictures decoded) before any material changes, so a damaged or cut archive
// leaves the library as it was.
#include <cstring>

#include "glstage/Source/GLMaterial.h"
#include "platform/rtl/Formats.h"

namespace {

// Written as the first integer of every archive; ReadFromFiler refuses any version below 0 or
// above this one.
constexpr int32_t cArchiveVersion = 2;

// One face's values as read from the archive, held until every material has been parsed; diffuse
// keeps four floats (with alpha), the other colours three.
struct TArchivedFace {
  float ambient[3]{}, diffuse[4]{}, emission[3]{}, specular[3]{};
  uint8_t shininess = 0;
  int32_t polygonMode = pmFill;
};

// One entry of a material's extra texture list, present only in version 2; picture stays null when
// the archive stored none.
struct TArchivedTexture {
  std::unique_ptr<TBitmap> picture;
  int32_t textureIndex = 0;
  float offset[3]{}, scale[3]{};
};

// Everything one material holds in the archive. A version 0 entry fills only name, picture and
// front colours, and version 1 stops before textures.
struct TArchivedMaterial {
  std::string name;
  std::unique_ptr<TBitmap> picture;
  TArchivedFace front, back;
  int32_t blendingMode = bmOpaque;
  uint8_t options = 0;
  float offset[3]{}, scale[3]{};
  std::string texture2Name;
  std::vector<TArchivedTexture> textures;
};

// ----- writing -----

void WriteFloats(TVirtualWriter* writer, const float* values, int count) {
  // The floats go out raw at 4 bytes each, with the count widened before the multiply; for example
  // 3 floats make 12 bytes.
  writer->Write(values, int64_t{count} * 4);
}

// The texture's picture as the bytes of a bitmap file, when it has one to store.
bool StoredPicture(TGLTexture* texture, std::string& bytes) {
  // A disabled texture stores no picture, so the reader sees a false flag and gets none.
  if (!texture->Enabled()) return false;
  // Only a persistent image with a graphic yields bytes; any other image, or an empty picture,
  // writes the false flag.
  auto* image = dynamic_cast<TGLPersistentImage*>(texture->Image());
  if (image == nullptr || image->Picture()->Graphic() == nullptr) return false;
  const TGraphic* graphic = image->Picture()->Graphic();
  TBitmap bitmap;
  if (const auto* source = dynamic_cast<const TBitmap*>(graphic)) {
    // Copied as it is: a redraw would lose a 32-bit picture's alpha.
    bitmap.Assign(*source);
  } else {
    // Graphics that are not bitmaps are drawn onto a 24-bit bitmap of the same size, so no alpha
    // survives for them.
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(graphic->Width(), graphic->Height());
    bitmap.Canvas()->Draw(0, 0, graphic);
  }
  TStringStream stream;
  bitmap.SaveToStream(&stream);
  bytes = stream.DataString();
  return true;
}

void WritePicture(TVirtualWriter* writer, TGLTexture* texture) {
  std::string bytes;
  const bool stored = StoredPicture(texture, bytes);
  // The flag comes first so that ReadPicture knows whether a string follows.
  writer->WriteBoolean(stored);
  if (!stored) return;
  // A binary writer takes the bytes unchanged; any other writer gets them converted to UTF-8.
  // ReadPicture always converts back with Utf8ToAnsi.
  if (auto* binary = dynamic_cast<TBinaryWriter*>(writer))
    binary->WriteAnsiString(bytes);
  else
    writer->WriteString(AnsiToUtf8(bytes));
}

// Layout per face: 13 floats (ambient 3, diffuse 4, emission 3, specular 3), one shininess byte,
// then the polygon mode integer; ReadFaceColours and ReadFaceRest read the same order.
void WriteFace(TVirtualWriter* writer, const TGLFaceProperties* face) {
  WriteFloats(writer, face->Ambient()->AsAddress(), 3);
  WriteFloats(writer, face->Diffuse()->AsAddress(), 4);
  WriteFloats(writer, face->Emission()->AsAddress(), 3);
  WriteFloats(writer, face->Specular()->AsAddress(), 3);
  const uint8_t shininess = static_cast<uint8_t>(face->Shininess());
  writer->Write(&shininess, 1);
  writer->WriteInteger(face->PolygonMode());
}

// ----- reading -----

void ReadFloats(TVirtualReader* reader, float* values, int count) { reader->Read(values, int64_t{count} * 4); }

// A bitmap that cannot be decoded throws here, while the library is still untouched.
std::unique_ptr<TBitmap> ReadPicture(TVirtualReader* reader) {
  if (!reader->ReadBoolean()) return nullptr;
  TStringStream stream(Utf8ToAnsi(reader->ReadString()));
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->LoadFromStream(&stream);
  return bitmap;
}

// An enumeration value from the archive; one the type does not have is refused before it is stored.
int32_t ReadEnum(TVirtualReader* reader, int32_t count) {
  const int32_t value = reader->ReadInteger();
  // Only 0 to count-1 pass; for example with count pmPoints+1 a stored value of pmPoints+1 raises
  // EReadError.
  if (value < 0 || value >= count) throw EReadError("Invalid property value");
  return value;
}

// Kept apart from the colours because a version 0 archive holds only the front colours and nothing
// after them.
void ReadFaceRest(TVirtualReader* reader, TArchivedFace& face) {
  reader->Read(&face.shininess, 1);
  face.polygonMode = ReadEnum(reader, pmPoints + 1);
}

void ReadFaceColours(TVirtualReader* reader, TArchivedFace& face) {
  ReadFloats(reader, face.ambient, 3);
  ReadFloats(reader, face.diffuse, 4);
  ReadFloats(reader, face.emission, 3);
  ReadFloats(reader, face.specular, 3);
}

// ----- applying -----

TVector Vector3(const float* v, float w) { return TVector{v[0], v[1], v[2], w}; }

// Only three components of ambient, emission and specular are archived, so their current alpha (W)
// is kept; diffuse takes all four stored values.
void StoreColours(TGLFaceProperties* face, const TArchivedFace& a) {
  const auto& ambient = face->Ambient()->Color();
  const auto& emission = face->Emission()->Color();
  const auto& specular = face->Specular()->Color();
  face->Ambient()->Initialize(TVector{a.ambient[0], a.ambient[1], a.ambient[2], ambient.W});
  face->Diffuse()->Initialize(TVector{a.diffuse[0], a.diffuse[1], a.diffuse[2], a.diffuse[3]});
  face->Emission()->Initialize(TVector{a.emission[0], a.emission[1], a.emission[2], emission.W});
  face->Specular()->Initialize(TVector{a.specular[0], a.specular[1], a.specular[2], specular.W});
}

}  // namespace

// Per material: name, picture, front face, back face, blending mode, the option byte count and
// byte, offset, scale, second texture name, then the extra textures. ReadFromFiler reads the same
// order.
void TGLMaterialLibrary::WriteToFiler(TVirtualWriter* writer) const {
  writer->WriteInteger(cArchiveVersion);
  writer->WriteInteger(materials_->Count());
  for (int32_t i = 0; i < materials_->Count(); ++i) {
    TGLLibMaterial* item = materials_->Items(i);
    TGLMaterial* material = item->Material();
    writer->WriteString(item->Name());
    WritePicture(writer, material->GetTexture());
    WriteFace(writer, material->FrontProperties());
    WriteFace(writer, material->BackProperties());
    writer->WriteInteger(material->BlendingMode());
    // The number of option bytes that follow; the reader refuses any count other than 1.
    writer->WriteInteger(1);
    const uint8_t options = static_cast<uint8_t>(material->MaterialOptions().Bits());
    writer->Write(&options, 1);
    WriteFloats(writer, item->TextureOffset()->AsAddress(), 3);
    WriteFloats(writer, item->TextureScale()->AsAddress(), 3);
    writer->WriteString(item->Texture2Name());
    TGLTextureEx* textures = material->TextureEx();
    writer->WriteInteger(textures->Count());
    for (int32_t k = 0; k < textures->Count(); ++k) {
      TGLTextureExItem* texture = textures->Items(k);
      WritePicture(writer, texture->Texture());
      writer->WriteInteger(texture->TextureIndex());
      WriteFloats(writer, texture->TextureOffset()->AsAddress(), 3);
      WriteFloats(writer, texture->TextureScale()->AsAddress(), 3);
    }
  }
}

void TGLMaterialLibrary::ReadFromFiler(TVirtualReader* reader) {
  const int32_t version = reader->ReadInteger();
  // Any version outside 0 to 2 is refused before anything else is read.
  if (version < 0 || version > cArchiveVersion) RaiseFilerException("TGLMaterialLibrary", version);

  std::vector<TArchivedMaterial> archived;
  // A zero or negative count reads no material, but the apply phase still runs and clears the
  // library unless existing materials are kept.
  const int32_t count = reader->ReadInteger();
  for (int32_t i = 0; i < count; ++i) {
    TArchivedMaterial& m = archived.emplace_back();
    m.name = reader->ReadString();
    m.picture = ReadPicture(reader);
    ReadFaceColours(reader, m.front);
    // A version 0 entry ends after the front colours; its remaining fields keep their defaults and
    // are never applied.
    if (version < 1) continue;
    ReadFaceRest(reader, m.front);
    ReadFaceColours(reader, m.back);
    ReadFaceRest(reader, m.back);
    m.blendingMode = ReadEnum(reader, bmModulate + 1);
    const int32_t optionBytes = reader->ReadInteger();
    if (optionBytes != 1)
      throw EFilerException("TGLMaterialLibrary : " + IntToStr(optionBytes) + " bytes of material options");
    reader->Read(&m.options, 1);
    ReadFloats(reader, m.offset, 3);
    ReadFloats(reader, m.scale, 3);
    m.texture2Name = reader->ReadString();
    // A version 1 entry ends after the second texture name.
    if (version < 2) continue;
    const int32_t textureCount = reader->ReadInteger();
    for (int32_t k = 0; k < textureCount; ++k) {
      TArchivedTexture& t = m.textures.emplace_back();
      t.picture = ReadPicture(reader);
      t.textureIndex = reader->ReadInteger();
      ReadFloats(reader, t.offset, 3);
      ReadFloats(reader, t.scale, 3);
    }
  }

  // Reached only once the whole archive has been parsed, so a throw above leaves the library as it
  // was.
  if (!keepExistingMaterials_) materials_->Clear();
  for (TArchivedMaterial& m : archived) {
    // When existing materials are kept, one with the same name is updated in place; otherwise a
    // new item is added, and SetName may give it a numbered name if it clashes.
    TGLLibMaterial* item = keepExistingMaterials_ ? LibMaterialByName(m.name) : nullptr;
    // A picture goes into an existing item's image, or creates the item through AddTextureMaterial
    // with its filter settings; without a picture a plain named item is added.
    if (m.picture) {
      if (item != nullptr)
        item->Material()->GetTexture()->Image()->Assign(m.picture.get());
      else
        item = AddTextureMaterial(m.name, m.picture.get());
    } else if (item == nullptr) {
      item = materials_->Add();
      item->SetName(m.name);
    }
    TGLMaterial* material = item->Material();
    StoreColours(material->FrontProperties(), m.front);
    // Version 0 materials receive only their front colours.
    if (version < 1) continue;
    // Raw values go in without change notes, as they stood in the archive.
    material->FrontProperties()->SetShininess(m.front.shininess);
    material->FrontProperties()->SetPolygonMode(static_cast<TPolygonMode>(m.front.polygonMode));
    StoreColours(material->BackProperties(), m.back);
    material->BackProperties()->SetShininess(m.back.shininess);
    material->BackProperties()->SetPolygonMode(static_cast<TPolygonMode>(m.back.polygonMode));
    material->SetBlendingMode(static_cast<TBlendingMode>(m.blendingMode));
    // Only the two low bits of the option byte are applied; for example a stored 7 becomes 3.
    material->SetMaterialOptions(TMaterialOptions::FromBits(m.options & 3u));
    // Only x, y and z are archived, so each vector keeps its current W.
    item->TextureOffset()->SetDirectVector(Vector3(m.offset, item->TextureOffset()->W()));
    item->TextureScale()->SetDirectVector(Vector3(m.scale, item->TextureScale()->W()));
    item->SetTexture2Name(m.texture2Name);
    if (version < 2) continue;
    // Archived textures are appended, so a kept material's existing extra textures stay in front
    // of them.
    for (TArchivedTexture& t : m.textures) {
      TGLTextureExItem* texture = material->TextureEx()->Add();
      if (t.picture) {
        texture->Texture()->Image()->Assign(t.picture.get());
        // A texture with a stored picture is enabled; one without is left as Add created it.
        texture->Texture()->SetEnabled(true);
      }
      texture->SetTextureIndex(t.textureIndex);
      texture->TextureOffset()->SetDirectVector(Vector3(t.offset, texture->TextureOffset()->W()));
      texture->TextureScale()->SetDirectVector(Vector3(t.scale, texture->TextureScale()->W()));
    }
  }
}

void TGLMaterialLibrary::SaveToStream(TStream* stream) const {
  // Saving always uses the binary writer, so pictures go out as raw bytes.
  TBinaryWriter writer(stream);
  WriteToFiler(&writer);
}

void TGLMaterialLibrary::LoadFromStream(TStream* stream) {
  TBinaryReader reader(stream);
  ReadFromFiler(&reader);
}
