#pragma once
// How a surface is drawn: the colours of each side, blending, culling and textures of a material;
// shaders that run around or instead of a material; named materials collected in a library that
// finds texture files and archives itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glstage/Source/Base/BaseClasses.h"
#include "glstage/Source/Base/GLColor.h"
#include "glstage/Source/Base/GLCoordinates.h"
#include "glstage/Source/Base/PersistentClasses.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/Platform/GLContext.h"
#include "glstage/Source/Platform/GLRenderContextInfo.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/Sets.h"

PELU_DECLARE_EXCEPTION(EGLShaderException, Exception)

enum TPolygonMode { pmFill, pmLines, pmPoints };
enum TBlendingMode { bmOpaque, bmTransparency, bmAdditive, bmAlphaTest50, bmAlphaTest100, bmModulate };
enum TFaceCulling { fcBufferDefault, fcCull, fcNoCull };
enum TMaterialOption { moIgnoreFog, moNoLighting };
using TMaterialOptions = TSet<TMaterialOption, 8>;
/// 0 .. 128.
using TShininess = int32_t;

class TGLMaterialLibrary;
class TGLLibMaterial;
class TGLLibMaterials;
class TGLShader;

/// Answers the library that material names resolve in.
class IMaterialLibrarySupport {
 public:
  virtual ~IMaterialLibrarySupport() = default;
  virtual TGLMaterialLibrary* GetMaterialLibrary() = 0;
};

// ---------------------------------------------------------------------------------------------------
// Face properties and materials
// ---------------------------------------------------------------------------------------------------

/// Colours, shininess and polygon mode of one side.
class TGLFaceProperties : public TGLUpdateAbleObject {
  PELU_CLASS(TGLFaceProperties, TGLUpdateAbleObject)

 public:
  explicit TGLFaceProperties(TPersistent* owner);
  ~TGLFaceProperties() override;

  TGLColor* Ambient() const { return ambient_.get(); }
  TGLColor* Diffuse() const { return diffuse_.get(); }
  TGLColor* Specular() const { return specular_.get(); }
  TGLColor* Emission() const { return emission_.get(); }
  /// Copy the value and notify.
  void SetAmbient(const TGLColor* value);
  void SetDiffuse(const TGLColor* value);
  void SetSpecular(const TGLColor* value);
  void SetEmission(const TGLColor* value);
  TPolygonMode PolygonMode() const { return polygonMode_; }
  void SetPolygonMode(TPolygonMode value);
  TShininess Shininess() const { return shininess_; }
  /// Clamped to 0 .. 128.
  void SetShininess(TShininess value);

  /// Colours and polygon mode through the state cache.
  void Apply(TRenderContextInfo& rci, GLenum face);
  /// The diffuse colour as the current colour, then the polygon mode.
  void ApplyNoLighting(TRenderContextInfo& rci, GLenum face);
  /// From another face only; other sources are ignored.
  void Assign(const TPersistent* source) override;

 private:
  std::unique_ptr<TGLColor> ambient_;
  std::unique_ptr<TGLColor> diffuse_;
  std::unique_ptr<TGLColor> specular_;
  std::unique_ptr<TGLColor> emission_;
  TPolygonMode polygonMode_ = pmFill;
  TShininess shininess_ = 0;
};

/// How an object is drawn, or the name of a library material that is drawn instead.
class TGLMaterial : public TGLUpdateAbleObject, public IMaterialLibrarySupport, public ITextureChangeTarget {
  PELU_CLASS(TGLMaterial, TGLUpdateAbleObject)

 public:
  explicit TGLMaterial(TPersistent* owner);
  ~TGLMaterial() override;

  TGLFaceProperties* FrontProperties() const { return frontProperties_.get(); }
  void SetFrontProperties(const TGLFaceProperties* value);
  /// Created on first read.
  TGLFaceProperties* BackProperties();
  void SetBackProperties(const TGLFaceProperties* value);
  TBlendingMode BlendingMode() const { return blendingMode_; }
  void SetBlendingMode(TBlendingMode value);
  TMaterialOptions MaterialOptions() const { return materialOptions_; }
  void SetMaterialOptions(TMaterialOptions value);
  TFaceCulling FaceCulling() const { return faceCulling_; }
  void SetFaceCulling(TFaceCulling value);
  /// Created (owned, this material its owner) on first call.
  TGLTexture* GetTexture();
  TGLTexture* Texture() { return GetTexture(); }
  /// A texture is copied into the own one; none frees the own one.
  void SetTexture(const TGLTexture* value);
  /// Created on first read.
  TGLTextureEx* TextureEx();
  void SetTextureEx(const TGLTextureEx* value);
  TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
  /// Stores the library and resolves LibMaterialName in it again.
  void SetMaterialLibrary(TGLMaterialLibrary* value);
  const std::string& LibMaterialName() const { return libMaterialName_; }
  /// Asserts "Error: Cyclic material reference detected!" for a chain of 16 or more references.
  void SetLibMaterialName(const std::string& value);
  /// The library material that LibMaterialName resolved to, or none.
  TGLLibMaterial* LibMaterial() const { return libMaterial_; }

  bool HasTexture() const { return texture_ != nullptr; }
  bool HasBackProperties() const { return backProperties_ != nullptr; }
  bool HasTextureEx() const { return textureEx_ != nullptr; }
  bool FrontPropertiesStored() const { return libMaterial_ == nullptr; }
  bool BackPropertiesStored() const { return libMaterial_ == nullptr; }
  bool BlendingModeStored() const { return libMaterial_ == nullptr; }
  bool TextureStored() const { return libMaterial_ == nullptr; }
  bool TextureExStored() const { return textureEx_ != nullptr && textureEx_->Count() > 0; }

  void Apply(TRenderContextInfo& rci);
  /// True asks the object to draw another pass.
  bool UnApply(TRenderContextInfo& rci);
  bool Blended() const;

  /// The owner hears of it when it takes change notes.
  void NotifyChange(TObject* sender) override;
  /// The owner's TextureMapChanged when it has one, else NotifyChange.
  void NotifyTextureMappingChange();
  void TextureMapChanged(TObject* sender) override;
  TGLMaterialLibrary* GetMaterialLibrary() override { return materialLibrary_; }

  /// Uploads an enabled texture now, so that no upload lands inside a display list.
  void PrepareBuildList();
  void DestroyHandles();
  void Loaded();
  void Assign(const TPersistent* source) override;
  /// Called when the library material goes away: library, name and resolution become none.
  void ForgetLibMaterial();

 private:
  std::unique_ptr<TGLFaceProperties> frontProperties_;
  std::unique_ptr<TGLFaceProperties> backProperties_;
  TBlendingMode blendingMode_ = bmOpaque;
  std::unique_ptr<TGLTexture> texture_;
  std::unique_ptr<TGLTextureEx> textureEx_;
  TGLMaterialLibrary* materialLibrary_ = nullptr;
  std::string libMaterialName_;
  TMaterialOptions materialOptions_;
  TFaceCulling faceCulling_ = fcBufferDefault;
  TGLLibMaterial* libMaterial_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Shaders
// ---------------------------------------------------------------------------------------------------

enum TGLShaderOrder { soBeforeMaterial, soAfterMaterial, soReplaceMaterial };

/// Runs before, after or instead of the library materials that use it. Its OpenGL objects are
/// represented by a virtual handle, so the shader is initialised once per context.
class TGLShader : public TGLUpdateAbleComponent {
  PELU_CLASS_ROOT(TGLShader)

 public:
  explicit TGLShader(TComponent* owner = nullptr);
  /// Descendants finalise their own OpenGL objects in their destructor: here DoFinalize is the
  /// empty base one.
  ~TGLShader() override;

  bool Enabled() const { return enabled_; }
  /// Asserts "Shader is active." while applied.
  void SetEnabled(bool value);
  TGLShaderOrder ShaderOrder() const { return shaderOrder_; }
  void SetShaderOrder(TGLShaderOrder value) { shaderOrder_ = value; }
  /// 0 ignore, 1 raise the standard message, 2 raise and catch at once, 3 raise the given one.
  int32_t FailedInitAction() const { return failedInitAction_; }
  void SetFailedInitAction(int32_t value) { failedInitAction_ = value; }
  bool Active() const { return active_; }
  bool Initialized() const { return initialized_; }
  const std::vector<TGLLibMaterial*>& Users() const { return users_; }
  void RegisterUser(TGLLibMaterial* user);
  void UnRegisterUser(TGLLibMaterial* user);

  /// The users' users hear of it (last first); then the shader is finalised.
  void NotifyChange(TObject* sender) override;
  void InitializeShader();
  void FinalizeShader();
  /// Asserts "Unbalanced shader application." when already applied.
  void Apply(TRenderContextInfo& rci, TGLLibMaterial* libMaterial);
  /// True asks for another pass; asserts "Unbalanced shader application." when not applied.
  bool UnApply(TRenderContextInfo& rci);
  virtual void HandleFailedInitialization(const std::string& message = "");
  virtual std::string GetStandardNotSupportedMessage() const;
  virtual bool ShaderSupported() { return true; }
  void Assign(const TPersistent* source) override;

 protected:
  virtual void DoApply(TRenderContextInfo& rci, TGLLibMaterial* libMaterial) = 0;
  virtual bool DoUnApply(TRenderContextInfo& rci) = 0;
  virtual void DoInitialize() {}
  virtual void DoFinalize() {}
  TGLVirtualHandle* VirtualHandle() const { return virtualHandle_.get(); }

 private:
  std::vector<TGLLibMaterial*> users_;
  std::unique_ptr<TGLVirtualHandle> virtualHandle_;
  TGLShaderOrder shaderOrder_ = soAfterMaterial;
  bool initialized_ = false;
  bool active_ = false;
  bool enabled_ = true;
  int32_t failedInitAction_ = 1;
};

// ---------------------------------------------------------------------------------------------------
// Library materials and the library
// ---------------------------------------------------------------------------------------------------

/// A named material with a texture offset and scale, a second texture and a shader.
class TGLLibMaterial : public TCollectionItem,
                       public IChangeNotifiable,
                       public ITextureChangeTarget,
                       public IMaterialLibrarySupport {
 public:
  explicit TGLLibMaterial(TCollection* collection);
  ~TGLLibMaterial() override;

  const std::string& Name() const { return name_; }
  /// Made unique within the collection unless the library is loading.
  void SetName(const std::string& value);
  uint32_t NameHashKey() const { return nameHashKey_; }
  TGLMaterial* Material() const { return material_.get(); }
  void SetMaterial(const TGLMaterial* value) { material_->Assign(value); }
  TGLCoordinates3* TextureOffset() const { return textureOffset_.get(); }
  void SetTextureOffset(const TGLCoordinates3* value);
  TGLCoordinates3* TextureScale() const { return textureScale_.get(); }
  void SetTextureScale(const TGLCoordinates3* value);
  bool TextureMatrixIsIdentity() const { return textureMatrixIsIdentity_; }
  const TMatrix& TextureMatrix() const { return textureMatrix_; }
  const std::string& Texture2Name() const { return texture2Name_; }
  void SetTexture2Name(const std::string& value);
  TGLShader* Shader() const { return shader_; }
  void SetShader(TGLShader* value);
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t value) { tag_ = value; }
  std::string DisplayName() const override { return name_; }
  /// The library that owns the collection, or none.
  TGLMaterialLibrary* Library() const;

  void Apply(TRenderContextInfo& rci);
  bool UnApply(TRenderContextInfo& rci);

  void CalculateTextureMatrix();
  void NotifyUsers();
  void NotifyUsersOfTextureMappingChange();
  /// A user is a TGLMaterial, a TGLLibMaterial or another updatable object or component.
  void RegisterUser(TObject* user);
  void UnRegisterUser(TObject* user);
  const std::vector<TObject*>& Users() const { return users_; }
  /// Lets the library's OnTextureNeeded redirect the name, then looks in the texture folders.
  void DoOnTextureNeeded(TObject* sender, std::string& fileName);

  void NotifyChange(TObject* sender) override;
  void TextureMapChanged(TObject* sender) override;
  TGLMaterialLibrary* GetMaterialLibrary() override { return Library(); }

  void Loaded();
  void DestroyHandles();
  void PrepareBuildList();
  void Assign(const TPersistent* source) override;

 private:
  friend class TGLMaterialLibrary;
  void ForgetTexture2();
  void RecomputeNameHashKey();

  std::vector<TObject*> users_;
  std::string name_;
  uint32_t nameHashKey_ = 0;
  std::unique_ptr<TGLMaterial> material_;
  std::unique_ptr<TGLCoordinates3> textureOffset_;
  std::unique_ptr<TGLCoordinates3> textureScale_;
  bool textureMatrixIsIdentity_ = true;
  TMatrix textureMatrix_ = IdentityHmgMatrix;
  std::string texture2Name_;
  TGLShader* shader_ = nullptr;
  bool notifying_ = false;
  bool destroyingHandles_ = false;
  TGLLibMaterial* libMatTexture2_ = nullptr;
  int32_t tag_ = 0;
};

class TGLLibMaterials : public TOwnedCollection {
 public:
  explicit TGLLibMaterials(TGLMaterialLibrary* owner);

  TGLLibMaterial* Add() { return static_cast<TGLLibMaterial*>(TCollection::Add()); }
  TGLLibMaterial* Items(int32_t index) const { return static_cast<TGLLibMaterial*>(TCollection::Items(index)); }
  TGLMaterialLibrary* Owner() const { return owner_; }
  /// Name key and name (case-sensitive) both match; the first such item, or none.
  TGLLibMaterial* GetLibMaterialByName(const std::string& name) const;
  /// `base`, else `base` followed by 1, 2, ... : the first name no item has.
  std::string MakeUniqueName(const std::string& base) const;
  void Loaded();
  void DestroyHandles();
  void PrepareBuildList();

 private:
  TGLMaterialLibrary* owner_;
};

/// Owns named materials, finds their texture files and archives them.
class TGLMaterialLibrary : public TGLCadenceAbleComponent {
  PELU_CLASS_ROOT(TGLMaterialLibrary)

 public:
  explicit TGLMaterialLibrary(TComponent* owner = nullptr);
  ~TGLMaterialLibrary() override;

  TGLLibMaterials* Materials() const { return materials_.get(); }
  void SetMaterials(const TGLLibMaterials* value) { materials_->Assign(value); }
  bool MaterialsStored() const { return materials_->Count() > 0; }
  const std::string& TexturePaths() const { return texturePaths_; }
  /// Folders separated by ";", trimmed, empty ones skipped, each ending in "/".
  void SetTexturePaths(const std::string& value);
  /// The parsed folders.
  const std::vector<std::string>& TexturePathList() const { return texturePathList_; }
  /// Loading then adds to and updates the materials instead of replacing them.
  bool KeepExistingMaterials() const { return keepExistingMaterials_; }
  void SetKeepExistingMaterials(bool value) { keepExistingMaterials_ = value; }
  TTextureNeededEvent OnTextureNeeded;

  TGLLibMaterial* LibMaterialByName(const std::string& name) const;
  /// A new material of that name (made unique) textured by `graphic`, mipmapped and modulated.
  TGLLibMaterial* AddTextureMaterial(const std::string& name, const TGraphic* graphic);

  void Loaded() override;
  void DestroyHandles();

  /// Archive version 2 through the value-tag writer.
  void WriteToFiler(TVirtualWriter* writer) const;
  /// Versions 0 .. 2; the materials change only after the whole archive was read.
  void ReadFromFiler(TVirtualReader* reader);
  void SaveToStream(TStream* stream) const;
  void LoadFromStream(TStream* stream);

  bool IsLoading() const { return ComponentState().Contains(csLoading); }

 private:
  std::unique_ptr<TGLLibMaterials> materials_;
  std::string texturePaths_;
  std::vector<std::string> texturePathList_;
  bool keepExistingMaterials_ = false;
};

/// The library's material of that name; none without a library.
TGLLibMaterial* LibMaterialByName(const TGLMaterialLibrary* library, const std::string& name);

/// Start-up and shutdown: the streaming registrations of the library, material and shader.
void InitGLMaterial();
void DoneGLMaterial();
