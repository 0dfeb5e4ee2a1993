// Shaders, library materials, their collection and the material library (its archive lives in
// GLMaterial_archive.cpp).
#include <algorithm>

#include "glstage/Source/Base/ApplicationFileIO.h"
#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/XOpenGL.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Formats.h"

namespace {

template <class T>
void RemoveFrom(std::vector<T*>& list, const void* item) {
  // Removes every occurrence of the pointer; an item not in the list leaves it unchanged.
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

bool IsIdentity(const TGLCoordinates3& offset, const TGLCoordinates3& scale) {
  // True only for the values the constructor sets, a zero offset and a unit scale (both with W 0),
  // which need no texture matrix.
  return offset.Equals(TVector{0, 0, 0, 0}) && scale.Equals(TVector{1, 1, 1, 0});
}

// Spaces and control characters cut from both ends.
std::string TrimBlanks(const std::string& text) {
  // Every byte up to and including space is cut, so tabs and newlines go too; for example " a\t"
  // gives "a", and an all-blank text gives "".
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace

TGLLibMaterial* LibMaterialByName(const TGLMaterialLibrary* library, const std::string& name) {
  // A null library simply finds nothing.
  return library != nullptr ? library->LibMaterialByName(name) : nullptr;
}

// ----- TGLShader -----

TGLShader::TGLShader(TComponent* owner) : TGLUpdateAbleComponent(owner) {
  // The handle stands for no real GL object; it only marks whether the shader is initialised in
  // the current context.
  virtualHandle_ = std::make_unique<TGLVirtualHandle>();
}

TGLShader::~TGLShader() {
  // DestroyHandle runs the OnDestroy hook; after a throw FinalizeShader still runs and returns
  // early if the handle is already 0. Each SetShader(nullptr) unregisters a user, so the loop ends
  // when the list is empty.
  try {
    virtualHandle_->DestroyHandle();
  } catch (...) {
    // The context may be gone already; the users must still be detached.
  }
  FinalizeShader();
  while (!users_.empty()) users_.back()->SetShader(nullptr);
}

void TGLShader::SetEnabled(bool value) {
  // Enabled may not change between Apply and UnApply.
  Assert(!active_, "Shader is active.");
  if (value == enabled_) return;
  enabled_ = value;
  NotifyChange(this);
}

void TGLShader::RegisterUser(TGLLibMaterial* user) {
  // A repeated registration is ignored.
  if (std::find(users_.begin(), users_.end(), user) == users_.end()) users_.push_back(user);
}

void TGLShader::UnRegisterUser(TGLLibMaterial* user) { RemoveFrom(users_, user); }

void TGLShader::NotifyChange(TObject* sender) {
  (void)sender;
  // Users are walked from the back; the shader is then finalised, so the next enabled Apply
  // initialises it again.
  for (size_t i = users_.size(); i-- > 0;) users_[i]->NotifyUsers();
  FinalizeShader();
}

void TGLShader::InitializeShader() {
  if (virtualHandle_->Handle() != 0) return;
  // Any non-zero value marks the handle as allocated.
  virtualHandle_->OnAllocate = [](TObject*, GLuint& handle) { handle = 1; };
  // The release runs inside the handle's own destruction: finalise without releasing again.
  virtualHandle_->OnDestroy = [this](TObject*, GLuint& handle) {
    // Finalising only if still initialised keeps DoFinalize from running twice when FinalizeShader
    // has already cleared the flag.
    if (initialized_) {
      initialized_ = false;
      DoFinalize();
    }
    handle = 0;
  };
  virtualHandle_->AllocateHandle();
  // The flag is set before DoInitialize so that a destroy from within finalises properly.
  initialized_ = true;
  DoInitialize();
}

void TGLShader::FinalizeShader() {
  if (virtualHandle_->Handle() == 0 || !initialized_) return;
  TGLContext* context = virtualHandle_->RenderingContext();
  // The context is activated only if it is not already active, and only then deactivated again
  // afterwards.
  const bool activated = context != nullptr && !context->Active();
  if (activated) context->Activate();
  // Cleared before DoFinalize so that the OnDestroy hook fired by DestroyHandle does not finalise
  // a second time.
  initialized_ = false;
  DoFinalize();
  if (activated) context->Deactivate();
  virtualHandle_->DestroyHandle();
}

void TGLShader::Apply(TRenderContextInfo& rci, TGLLibMaterial* libMaterial) {
  // active_ is set even when the shader is disabled, so UnApply always balances one Apply.
  Assert(!active_, "Unbalanced shader application.");
  if (enabled_) {
    if (!initialized_) InitializeShader();
    DoApply(rci, libMaterial);
  }
  active_ = true;
}

bool TGLShader::UnApply(TRenderContextInfo& rci) {
  Assert(active_, "Unbalanced shader application.");
  if (!enabled_) {
    active_ = false;
    return false;
  }
  // While DoUnApply answers true, active_ stays set and only UnApply may follow.
  const bool again = DoUnApply(rci);
  if (!again) active_ = false;
  return again;
}

void TGLShader::HandleFailedInitialization(const std::string& message) {
  // 0 ignores the failure, 1 throws the standard message, and 3 throws the given message (the
  // standard one if it is empty); any unknown value asserts.
  switch (failedInitAction_) {
    case 0: break;
    case 1: throw EGLShaderException(GetStandardNotSupportedMessage());
    case 2:
      try {
        throw EGLShaderException(GetStandardNotSupportedMessage());
      } catch (const EGLShaderException&) {
      }
      break;
    case 3: throw EGLShaderException(message.empty() ? GetStandardNotSupportedMessage() : message);
    default: Assert(false, "Error: Unknown type!");
  }
}

std::string TGLShader::GetStandardNotSupportedMessage() const {
  return "Your hardware/driver doesn't support shader " + ClassName() + "!";
}

void TGLShader::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TGLShader*>(source)) {
    shaderOrder_ = other->shaderOrder_;
    failedInitAction_ = other->failedInitAction_;
    // Going through SetEnabled keeps its checks: it asserts the shader is not applied and notifies
    // only on a change.
    SetEnabled(other->enabled_);
  } else {
    TGLUpdateAbleComponent::Assign(source);
  }
}

// ----- TGLLibMaterial -----

TGLLibMaterial::TGLLibMaterial(TCollection* collection) : TCollectionItem(collection) {
  // Inside a material list the default name is made unique, "LibMaterial", then "LibMaterial1" and
  // so on; outside one it stays empty.
  if (auto* list = dynamic_cast<TGLLibMaterials*>(collection)) name_ = list->MakeUniqueName("LibMaterial");
  // The key must always match the name, because lookups compare the key first.
  RecomputeNameHashKey();
  material_ = std::make_unique<TGLMaterial>(this);
  // Texture file requests are routed through the library's handler and texture paths.
  material_->GetTexture()->OnTextureNeeded = [this](TObject* sender, std::string& fileName) {
    DoOnTextureNeeded(sender, fileName);
  };
  textureOffset_ = std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, ckVector);
  textureScale_ = std::make_unique<TGLCoordinates3>(this, TVector{1, 1, 1, 0}, ckVector);
  // Any change to offset or scale recomputes the texture matrix and notifies users.
  textureOffset_->ChangedEvent = [this](TObject*) { CalculateTextureMatrix(); };
  textureScale_->ChangedEvent = [this](TObject*) { CalculateTextureMatrix(); };
}

TGLLibMaterial::~TGLLibMaterial() {
  // These two calls unregister this item from its shader and from its second texture's material.
  SetShader(nullptr);
  SetTexture2Name("");
  // Detaching changes the list under the walk: take a copy.
  const std::vector<TObject*> users = users_;
  users_.clear();
  // Material users drop their link to this item; material items using it as a second texture lose
  // both the pointer and the name, so they cannot find it again.
  for (TObject* user : users) {
    if (auto* material = dynamic_cast<TGLMaterial*>(user)) {
      material->ForgetLibMaterial();
    } else if (auto* libMaterial = dynamic_cast<TGLLibMaterial*>(user)) {
      libMaterial->libMatTexture2_ = nullptr;
      libMaterial->texture2Name_.clear();
    }
  }
  material_.reset();
  textureOffset_.reset();
  textureScale_.reset();
}

TGLMaterialLibrary* TGLLibMaterial::Library() const {
  auto* list = dynamic_cast<TGLLibMaterials*>(Collection());
  return list != nullptr ? list->Owner() : nullptr;
}

void TGLLibMaterial::RecomputeNameHashKey() {
  // The key starts at the name's length and takes key*2 + byte for each character, wrapping at 32
  // bits; for example "ab" gives 2, then 101, then 300.
  uint32_t key = static_cast<uint32_t>(name_.size());
  for (unsigned char c : name_) key = key * 2 + c;
  nameHashKey_ = key;
}

void TGLLibMaterial::SetName(const std::string& value) {
  if (value == name_) return;
  TGLMaterialLibrary* library = Library();
  auto* list = dynamic_cast<TGLLibMaterials*>(Collection());
  // While the library loads, outside a list, or when the name already belongs to this item, the
  // name is taken as given; otherwise it gets a number, for example "Stone" becomes "Stone1".
  if ((library != nullptr && library->IsLoading()) || list == nullptr || list->GetLibMaterialByName(value) == this)
    name_ = value;
  else
    name_ = list->MakeUniqueName(value);
  RecomputeNameHashKey();
}

void TGLLibMaterial::SetTextureOffset(const TGLCoordinates3* value) {
  textureOffset_->SetDirectVector(value->AsVector());
  CalculateTextureMatrix();
}

void TGLLibMaterial::SetTextureScale(const TGLCoordinates3* value) {
  textureScale_->SetDirectVector(value->AsVector());
  CalculateTextureMatrix();
}

void TGLLibMaterial::ForgetTexture2() {
  // Only the cached pointer is dropped; Apply resolves the name again when it next needs the
  // second texture.
  if (libMatTexture2_ != nullptr) libMatTexture2_->UnRegisterUser(this);
  libMatTexture2_ = nullptr;
}

void TGLLibMaterial::SetTexture2Name(const std::string& value) {
  if (value == texture2Name_) return;
  ForgetTexture2();
  texture2Name_ = value;
  NotifyUsers();
}

void TGLLibMaterial::SetShader(TGLShader* value) {
  if (value == shader_) return;
  if (shader_ != nullptr) shader_->UnRegisterUser(this);
  shader_ = value;
  if (shader_ != nullptr) shader_->RegisterUser(this);
  NotifyUsers();
}

void TGLLibMaterial::CalculateTextureMatrix() {
  // The identity flag lets Apply and UnApply skip the texture matrix; users are notified either
  // way.
  if (IsIdentity(*textureOffset_, *textureScale_)) {
    textureMatrixIsIdentity_ = true;
  } else {
    textureMatrixIsIdentity_ = false;
    textureMatrix_ = CreateScaleAndTranslationMatrix(textureScale_->AsVector(), textureOffset_->AsVector());
  }
  NotifyUsers();
}

void TGLLibMaterial::NotifyUsers() {
  // The flag stops cycles through second textures that lead back here; the Reset guard clears it
  // even when a user throws. Users that are not objects, components or material items trigger an
  // assert.
  if (notifying_) return;
  notifying_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{notifying_};
  for (size_t i = 0; i < users_.size(); ++i) {
    TObject* user = users_[i];
    if (auto* object = dynamic_cast<TGLUpdateAbleObject*>(user))
      object->NotifyChange(this);
    else if (auto* component = dynamic_cast<TGLUpdateAbleComponent*>(user))
      component->NotifyChange(this);
    else if (auto* libMaterial = dynamic_cast<TGLLibMaterial*>(user))
      libMaterial->NotifyUsers();
    else
      Assert(false);
  }
}

void TGLLibMaterial::NotifyUsersOfTextureMappingChange() {
  // This shares the guard with NotifyUsers, so while either one runs on this item the other
  // returns at once.
  if (notifying_) return;
  notifying_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{notifying_};
  for (size_t i = 0; i < users_.size(); ++i) {
    TObject* user = users_[i];
    if (auto* material = dynamic_cast<TGLMaterial*>(user))
      material->NotifyTextureMappingChange();
    else if (auto* libMaterial = dynamic_cast<TGLLibMaterial*>(user))
      libMaterial->NotifyUsersOfTextureMappingChange();
    else if (auto* object = dynamic_cast<TGLUpdateAbleObject*>(user))
      object->NotifyChange(this);
    else if (auto* component = dynamic_cast<TGLUpdateAbleComponent*>(user))
      component->NotifyChange(this);
    else
      Assert(false);
  }
}

void TGLLibMaterial::RegisterUser(TObject* user) {
  // A user must register only once, or the assert fires.
  Assert(std::find(users_.begin(), users_.end(), user) == users_.end());
  users_.push_back(user);
}

void TGLLibMaterial::UnRegisterUser(TObject* user) { RemoveFrom(users_, user); }

void TGLLibMaterial::NotifyChange(TObject* sender) {
  (void)sender;
  NotifyUsers();
}

void TGLLibMaterial::TextureMapChanged(TObject* sender) {
  (void)sender;
  NotifyUsersOfTextureMappingChange();
}

void TGLLibMaterial::DoOnTextureNeeded(TObject* sender, std::string& fileName) {
  TGLMaterialLibrary* library = Library();
  if (library == nullptr) return;
  // The library's handler goes first and may change the name; a name starting with '/' is then
  // left as it is.
  if (library->OnTextureNeeded) library->OnTextureNeeded(sender, fileName);
  if (!fileName.empty() && fileName[0] == '/') return;
  // Folders are tried in list order and the first existing file wins; if none exists the name
  // stays as the handler left it.
  for (const std::string& folder : library->TexturePathList()) {
    const std::string candidate = IncludeTrailingPathDelimiter(folder) + fileName;
    if (FileIOExists(candidate)) {
      fileName = candidate;
      return;
    }
  }
}

void TGLLibMaterial::Apply(TRenderContextInfo& rci) {
  // The guard ends the update on every path, including the early return of a replacing shader.
  xglBeginUpdate();
  struct EndUpdate {
    ~EndUpdate() { xglEndUpdate(); }
  } endUpdate;
  if (shader_ != nullptr) {
    // A shader set to replace the material is applied alone, and the material itself is not
    // applied.
    if (shader_->ShaderOrder() == soBeforeMaterial) {
      shader_->Apply(rci, this);
    } else if (shader_->ShaderOrder() == soReplaceMaterial) {
      shader_->Apply(rci, this);
      return;
    }
  }
  TGLTexture* texture = material_->GetTexture();
  TGLLibMaterial* second = nullptr;
  // A second texture needs a name, multitexturing and a usable second unit. Its name is resolved
  // once and this item registers as a user; an unknown name is cleared, so the lookup is not
  // retried.
  if (!texture2Name_.empty() && GL_ARB_multitexture && !xglSecondTextureUnitForbidden()) {
    if (libMatTexture2_ == nullptr) {
      auto* list = dynamic_cast<TGLLibMaterials*>(Collection());
      libMatTexture2_ = list != nullptr ? list->GetLibMaterialByName(texture2Name_) : nullptr;
      if (libMatTexture2_ != nullptr)
        libMatTexture2_->RegisterUser(this);
      else
        texture2Name_.clear();
    }
    // The second material takes part only while its texture is enabled.
    if (libMatTexture2_ != nullptr && libMatTexture2_->Material()->GetTexture()->Enabled()) second = libMatTexture2_;
  }
  if (second == nullptr) {
    // Without a second texture the matrix is loaded only if the own texture is enabled; with one
    // it is loaded whenever the matrix is not the identity.
    if (texture->Enabled() && !textureMatrixIsIdentity_) rci.StateCache->SetTextureMatrix(textureMatrix_);
    material_->Apply(rci);
  } else {
    if (!textureMatrixIsIdentity_) rci.StateCache->SetTextureMatrix(textureMatrix_);
    material_->Apply(rci);
    TGLTexture* texture2 = second->Material()->GetTexture();
    texture2->ApplyAsTexture2(rci, second->textureMatrixIsIdentity_ ? nullptr : &second->textureMatrix_);
    // If both textures use user mapping, coordinates go to both units; if only the main one does,
    // to the main unit; if only the second does, to the second unit; otherwise to the main unit.
    const bool secondUser = texture2->MappingMode() == tmmUser;
    if (texture->Enabled() && texture->MappingMode() == tmmUser) {
      if (secondUser)
        xglMapTexCoordToDual();
      else
        xglMapTexCoordToMain();
    } else if (secondUser) {
      xglMapTexCoordToSecond();
    } else {
      xglMapTexCoordToMain();
    }
  }
  if (shader_ != nullptr && shader_->ShaderOrder() == soAfterMaterial) shader_->Apply(rci, this);
}

bool TGLLibMaterial::UnApply(TRenderContextInfo& rci) {
  bool result = false;
  // The order reverses Apply. An after-material shader that asks for another pass returns true
  // here and leaves the material applied, and a replacing shader's answer is returned unchanged.
  if (shader_ != nullptr) {
    if (shader_->ShaderOrder() == soAfterMaterial) {
      result = shader_->UnApply(rci);
    } else if (shader_->ShaderOrder() == soReplaceMaterial) {
      return shader_->UnApply(rci);
    }
    if (result) return true;
  }
  // This checks the cached pointer rather than the name, so it undoes what Apply actually set.
  if (libMatTexture2_ != nullptr && GL_ARB_multitexture && !xglSecondTextureUnitForbidden()) {
    libMatTexture2_->Material()->GetTexture()->UnApplyAsTexture2(rci, !libMatTexture2_->textureMatrixIsIdentity_);
    xglMapTexCoordToMain();
  }
  material_->UnApply(rci);
  if (material_->GetTexture()->Enabled() && !textureMatrixIsIdentity_) rci.StateCache->ResetTextureMatrix();
  // The result then comes from a before-material shader, if there is one.
  if (shader_ != nullptr && shader_->ShaderOrder() == soBeforeMaterial) result = shader_->UnApply(rci);
  return result;
}

void TGLLibMaterial::Loaded() {
  CalculateTextureMatrix();
  material_->Loaded();
}

void TGLLibMaterial::DestroyHandles() {
  // A chain of second textures may lead back here.
  if (destroyingHandles_) return;
  destroyingHandles_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{destroyingHandles_};
  material_->DestroyHandles();
  if (texture2Name_.empty()) return;
  auto* list = dynamic_cast<TGLLibMaterials*>(Collection());
  if (TGLLibMaterial* second = list != nullptr ? list->GetLibMaterialByName(texture2Name_) : nullptr)
    second->DestroyHandles();
}

void TGLLibMaterial::PrepareBuildList() { material_->PrepareBuildList(); }

void TGLLibMaterial::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TGLLibMaterial*>(source);
  if (other == nullptr) {
    // Anything that is not a material item goes to the base class.
    TCollectionItem::Assign(source);
    return;
  }
  if (other == this) return;
  auto* list = dynamic_cast<TGLLibMaterials*>(Collection());
  // The name is made unique within this list; since this item is in the list too, a copied name it
  // already bears also gets a number.
  name_ = list != nullptr ? list->MakeUniqueName(other->name_) : other->name_;
  RecomputeNameHashKey();
  material_->Assign(other->material_.get());
  textureOffset_->SetDirectVector(other->textureOffset_->AsVector());
  textureScale_->SetDirectVector(other->textureScale_->AsVector());
  // These setters keep the shader and second-texture registrations in step and notify users.
  SetTexture2Name(other->texture2Name_);
  SetShader(other->shader_);
  CalculateTextureMatrix();
}

// ----- TGLLibMaterials -----

TGLLibMaterials::TGLLibMaterials(TGLMaterialLibrary* owner)
    : TOwnedCollection(owner, CollectionItemClassOf<TGLLibMaterial>), owner_(owner) {}

TGLLibMaterial* TGLLibMaterials::GetLibMaterialByName(const std::string& name) const {
  uint32_t key = static_cast<uint32_t>(name.size());
  // The same key as RecomputeNameHashKey; the full name is compared only when the keys match, and
  // the first match is returned.
  for (unsigned char c : name) key = key * 2 + c;
  for (int32_t i = 0; i < Count(); ++i) {
    TGLLibMaterial* item = Items(i);
    if (item->NameHashKey() == key && item->Name() == name) return item;
  }
  return nullptr;
}

std::string TGLLibMaterials::MakeUniqueName(const std::string& base) const {
  // Tries the base, then base1, base2 and so on until a free name turns up.
  if (GetLibMaterialByName(base) == nullptr) return base;
  for (int32_t i = 1;; ++i) {
    std::string candidate = base + IntToStr(i);
    if (GetLibMaterialByName(candidate) == nullptr) return candidate;
  }
}

void TGLLibMaterials::Loaded() {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->Loaded();
}

void TGLLibMaterials::DestroyHandles() {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->DestroyHandles();
}

void TGLLibMaterials::PrepareBuildList() {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->PrepareBuildList();
}

// ----- TGLMaterialLibrary -----

TGLMaterialLibrary::TGLMaterialLibrary(TComponent* owner) : TGLCadenceAbleComponent(owner) {
  materials_ = std::make_unique<TGLLibMaterials>(this);
}

TGLMaterialLibrary::~TGLMaterialLibrary() {
  // Destroying runs before the materials are freed.
  Destroying();
  materials_.reset();
}

void TGLMaterialLibrary::Loaded() {
  materials_->Loaded();
  TGLCadenceAbleComponent::Loaded();
}

void TGLMaterialLibrary::DestroyHandles() { materials_->DestroyHandles(); }

void TGLMaterialLibrary::SetTexturePaths(const std::string& value) {
  texturePathList_.clear();
  texturePaths_ = value;
  size_t start = 0;
  // Splits on ';', trims each piece, skips empty ones and appends '/' where missing; for example "
  // a ; b/;;" gives "a/" and "b/". Taking start <= size reads the piece after the last ';' too.
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    std::string piece = TrimBlanks(value.substr(start, end - start));
    if (!piece.empty()) {
      if (piece.back() != '/') piece += '/';
      texturePathList_.push_back(piece);
    }
    start = end + 1;
  }
}

TGLLibMaterial* TGLMaterialLibrary::LibMaterialByName(const std::string& name) const {
  return materials_->GetLibMaterialByName(name);
}

TGLLibMaterial* TGLMaterialLibrary::AddTextureMaterial(const std::string& name, const TGraphic* graphic) {
  // The name goes through SetName, so a taken name gets a number; the texture is set to mipmapped
  // linear filtering, modulate mode and enabled before the graphic is assigned.
  TGLLibMaterial* result = materials_->Add();
  result->SetName(name);
  TGLTexture* texture = result->Material()->GetTexture();
  texture->SetMinFilter(miLinearMipmapLinear);
  texture->SetMagFilter(maLinear);
  texture->SetTextureMode(tmModulate);
  texture->SetDisabled(false);
  texture->Image()->Assign(graphic);
  return result;
}

void InitGLMaterial() {
  RegisterClass(TGLMaterialLibrary::StaticClass());
  RegisterClass(TGLMaterial::StaticClass());
  RegisterClass(TGLShader::StaticClass());
}

void DoneGLMaterial() {
  // Unregistered in the reverse order of InitGLMaterial.
  UnRegisterClass(TGLShader::StaticClass());
  UnRegisterClass(TGLMaterial::StaticClass());
  UnRegisterClass(TGLMaterialLibrary::StaticClass());
}
