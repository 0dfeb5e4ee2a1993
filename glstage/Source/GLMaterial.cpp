// Face properties and materials: their setters, library resolution and the Apply/UnApply pair.
#include "glstage/Source/GLMaterial.h"

#include <algorithm>

#include "glstage/Source/Platform/GLState.h"

namespace {

// Indexed by TPolygonMode, so its order must follow the enum: pmFill, pmLines, pmPoints.
constexpr GLenum cPolygonMode[] = {GL_FILL, GL_LINE, GL_POINT};

// References a material may follow before it counts as cyclic.
constexpr int cMaxReferenceChain = 16;

}  // namespace

// ----- TGLFaceProperties -----

TGLFaceProperties::TGLFaceProperties(TPersistent* owner) : TGLUpdateAbleObject(owner) {
  // These start values are the fixed-function OpenGL material defaults: ambient 0.2, diffuse 0.8,
  // no specular, no emission.
  ambient_ = std::make_unique<TGLColor>(this, TVector{0.2f, 0.2f, 0.2f, 1});
  diffuse_ = std::make_unique<TGLColor>(this, TVector{0.8f, 0.8f, 0.8f, 1});
  specular_ = std::make_unique<TGLColor>(this, TVector{0, 0, 0, 1});
  emission_ = std::make_unique<TGLColor>(this, TVector{0, 0, 0, 1});
}

TGLFaceProperties::~TGLFaceProperties() = default;

// These colour setters notify even when the colour is unchanged. `value` is dereferenced, so it
// must not be null.
void TGLFaceProperties::SetAmbient(const TGLColor* value) {
  ambient_->Initialize(value->Color());
  NotifyChange(this);
}

void TGLFaceProperties::SetDiffuse(const TGLColor* value) {
  diffuse_->Initialize(value->Color());
  NotifyChange(this);
}

void TGLFaceProperties::SetSpecular(const TGLColor* value) {
  specular_->Initialize(value->Color());
  NotifyChange(this);
}

void TGLFaceProperties::SetEmission(const TGLColor* value) {
  emission_->Initialize(value->Color());
  NotifyChange(this);
}

void TGLFaceProperties::SetPolygonMode(TPolygonMode value) {
  if (value == polygonMode_) return;
  polygonMode_ = value;
  NotifyChange(this);
}

void TGLFaceProperties::SetShininess(TShininess value) {
  // Clamps before comparing: 200 becomes 128, and if the shininess is already 128, no change note
  // is sent.
  value = std::clamp<TShininess>(value, 0, 128);
  if (value == shininess_) return;
  shininess_ = value;
  NotifyChange(this);
}

void TGLFaceProperties::Apply(TRenderContextInfo& rci, GLenum face) {
  rci.StateCache->SetMaterialColors(face, emission_->Color(), ambient_->Color(), diffuse_->Color(),
                                    specular_->Color(), shininess_);
  rci.StateCache->SetPolygonMode(face, cPolygonMode[polygonMode_]);
}

void TGLFaceProperties::ApplyNoLighting(TRenderContextInfo& rci, GLenum face) {
  // Sets the colour directly rather than through the state cache.
  glColor4fv(diffuse_->AsAddress());
  rci.StateCache->SetPolygonMode(face, cPolygonMode[polygonMode_]);
}

void TGLFaceProperties::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TGLFaceProperties*>(source);
  // A null, foreign or self source changes nothing and sends no change note.
  if (other == nullptr || other == this) return;
  ambient_->Initialize(other->ambient_->Color());
  diffuse_->Initialize(other->diffuse_->Color());
  specular_->Initialize(other->specular_->Color());
  emission_->Initialize(other->emission_->Color());
  shininess_ = other->shininess_;
  polygonMode_ = other->polygonMode_;
  NotifyChange(this);
}

// ----- TGLMaterial -----

TGLMaterial::TGLMaterial(TPersistent* owner) : TGLUpdateAbleObject(owner) {
  frontProperties_ = std::make_unique<TGLFaceProperties>(this);
}

TGLMaterial::~TGLMaterial() {
  // Leaves the library material's user list first, so it keeps no pointer to this material.
  if (libMaterial_ != nullptr) libMaterial_->UnRegisterUser(this);
  backProperties_.reset();
  frontProperties_.reset();
  texture_.reset();
  textureEx_.reset();
}

void TGLMaterial::SetFrontProperties(const TGLFaceProperties* value) {
  // A null or non-face value is ignored by Assign, but a change note is still sent.
  frontProperties_->Assign(value);
  NotifyChange(this);
}

TGLFaceProperties* TGLMaterial::BackProperties() {
  if (!backProperties_) backProperties_ = std::make_unique<TGLFaceProperties>(this);
  return backProperties_.get();
}

void TGLMaterial::SetBackProperties(const TGLFaceProperties* value) {
  // Creates back properties even when `value` is null.
  BackProperties()->Assign(value);
  NotifyChange(this);
}

void TGLMaterial::SetBlendingMode(TBlendingMode value) {
  if (value == blendingMode_) return;
  blendingMode_ = value;
  NotifyChange(this);
}

void TGLMaterial::SetMaterialOptions(TMaterialOptions value) {
  if (value == materialOptions_) return;
  materialOptions_ = value;
  NotifyChange(this);
}

void TGLMaterial::SetFaceCulling(TFaceCulling value) {
  if (value == faceCulling_) return;
  faceCulling_ = value;
  NotifyChange(this);
}

TGLTexture* TGLMaterial::GetTexture() {
  if (!texture_) texture_ = std::make_unique<TGLTexture>(this);
  return texture_.get();
}

void TGLMaterial::SetTexture(const TGLTexture* value) {
  if (value != nullptr)
    GetTexture()->Assign(value);
  else
    texture_.reset();
}

TGLTextureEx* TGLMaterial::TextureEx() {
  if (!textureEx_) textureEx_ = std::make_unique<TGLTextureEx>(this);
  return textureEx_.get();
}

void TGLMaterial::SetTextureEx(const TGLTextureEx* value) {
  // Null with no TextureEx yet does not create one.
  if (value == nullptr && !textureEx_) return;
  TextureEx()->Assign(value);
}

void TGLMaterial::SetMaterialLibrary(TGLMaterialLibrary* value) {
  materialLibrary_ = value;
  // Resolves the stored name in the new library, so the library material may change or become
  // none.
  SetLibMaterialName(libMaterialName_);
}

void TGLMaterial::SetLibMaterialName(const std::string& value) {
  // Follows the chain of names from the resolved material. It stops at the end of the chain, on
  // reaching this material, or after 16 steps. Example: this is the material of library material
  // LA and names LB, whose material names LA. Then the first step is LB, the second step reaches
  // LA, whose material is this, and the loop breaks with step still set, so the assert fires.
  TGLLibMaterial* resolved = LibMaterialByName(materialLibrary_, value);
  // A chain of names that does not end within the limit, or leads back to this material (which
  // would then name `resolved` again), would make Apply recurse forever.
  TGLLibMaterial* step = resolved;
  for (int i = 0; i < cMaxReferenceChain && step != nullptr; ++i) {
    const TGLMaterial* m = step->Material();
    if (m == this) break;
    step = LibMaterialByName(m->MaterialLibrary(), m->LibMaterialName());
  }
  Assert(step == nullptr, "Error: Cyclic material reference detected!");
  libMaterialName_ = value;
  // The name is stored even when the resolution is unchanged; only then are the re-registration
  // and the texture-mapping note skipped.
  if (resolved == libMaterial_) return;
  // Unregisters from the old library material before registering with the new one, so this
  // material is never a user of both.
  if (libMaterial_ != nullptr) libMaterial_->UnRegisterUser(this);
  libMaterial_ = resolved;
  if (libMaterial_ != nullptr) libMaterial_->RegisterUser(this);
  NotifyTextureMappingChange();
}

bool TGLMaterial::Blended() const {
  if (libMaterial_ != nullptr) return libMaterial_->Material()->Blended();
  // The alpha-test modes do not blend, so they count as opaque here.
  return blendingMode_ == bmTransparency || blendingMode_ == bmAdditive || blendingMode_ == bmModulate;
}

void TGLMaterial::NotifyChange(TObject* sender) {
  (void)sender;
  // An owner that takes no change notes hears nothing.
  if (auto* owner = dynamic_cast<IChangeNotifiable*>(Owner())) owner->NotifyChange(this);
}

void TGLMaterial::NotifyTextureMappingChange() {
  if (auto* target = dynamic_cast<ITextureChangeTarget*>(Owner()))
    target->TextureMapChanged(this);
  else
    NotifyChange(this);
}

void TGLMaterial::TextureMapChanged(TObject* sender) {
  (void)sender;
  NotifyTextureMappingChange();
}

void TGLMaterial::Apply(TRenderContextInfo& rci) {
  // A resolved library material replaces all of this material's settings.
  if (libMaterial_ != nullptr) {
    libMaterial_->Apply(rci);
    return;
  }
  TGLStateCache& cache = *rci.StateCache;
  // Lighting is turned off only if it is on, and each turn-off is counted. UnApply turns lighting
  // back on only when the count returns to 0, so nested materials restore it once.
  if (materialOptions_.Contains(moNoLighting) && cache.States().Contains(gsLighting)) {
    cache.Disable(gsLighting);
    ++rci.LightingSuppressCount;
  }
  // Checked after the possible turn-off, so a moNoLighting material goes through ApplyNoLighting.
  if (cache.States().Contains(gsLighting))
    frontProperties_->Apply(rci, GL_FRONT);
  else
    frontProperties_->ApplyNoLighting(rci, GL_FRONT);

  const bool cullOn = cache.States().Contains(gsCullFace);
  bool applyBack = false;
  // For fcBufferDefault, the material follows rci.FaceCulling. If culling is on but the buffer
  // does not cull, culling is turned off and back faces are set. If culling is off but the buffer
  // culls, culling is turned on. If both are off, only back faces are set.
  switch (faceCulling_) {
    case fcBufferDefault:
      if (cullOn && !rci.FaceCulling) {
        cache.Disable(gsCullFace);
        applyBack = true;
      } else if (!cullOn && rci.FaceCulling) {
        cache.Enable(gsCullFace);
      } else if (!cullOn) {
        applyBack = true;
      }
      break;
    case fcCull:
      if (!cullOn) cache.Enable(gsCullFace);
      break;
    case fcNoCull:
      if (cullOn) cache.Disable(gsCullFace);
      applyBack = true;
      break;
    default: Assert(false); break;
  }
  // Creates default back properties when none exist.
  if (applyBack) BackProperties()->Apply(rci, GL_BACK);

  if (!rci.IgnoreBlending) {
    switch (blendingMode_) {
      case bmOpaque:
        cache.Disable(gsBlend);
        cache.Disable(gsAlphaTest);
        break;
      case bmTransparency:
        cache.Enable(gsBlend);
        cache.Enable(gsAlphaTest);
        // Transparency mixes source x alpha with destination x (1 - alpha). Additive adds source x
        // alpha to the destination. Modulate multiplies the destination by the source colour.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
      case bmAdditive:
        cache.Enable(gsBlend);
        cache.Enable(gsAlphaTest);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
      case bmAlphaTest50:
        cache.Disable(gsBlend);
        cache.Enable(gsAlphaTest);
        // Only fragments with an alpha of at least 0.5 are drawn.
        glAlphaFunc(GL_GEQUAL, 0.5f);
        break;
      case bmAlphaTest100:
        cache.Disable(gsBlend);
        cache.Enable(gsAlphaTest);
        glAlphaFunc(GL_GEQUAL, 1.0f);
        break;
      case bmModulate:
        cache.Enable(gsBlend);
        cache.Enable(gsAlphaTest);
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
      default: Assert(false); break;
    }
  }

  // Fog is suppressed and counted in the same way as lighting.
  if (materialOptions_.Contains(moIgnoreFog) && cache.States().Contains(gsFog)) {
    cache.Disable(gsFog);
    ++rci.FogSuppressCount;
  }

  // Without TextureEx, the own texture is used. When TextureEx has unit 0 disabled, the own
  // texture wins. Otherwise a non-empty TextureEx is applied.
  if (!textureEx_) {
    if (texture_) texture_->Apply(rci);
  } else if (texture_ && !textureEx_->IsTextureEnabled(0)) {
    texture_->Apply(rci);
  } else if (textureEx_->Count() > 0) {
    textureEx_->Apply(rci);
  }
}

bool TGLMaterial::UnApply(TRenderContextInfo& rci) {
  if (libMaterial_ != nullptr) return libMaterial_->UnApply(rci);
  // Resets the alpha test to "greater than 0" after an alpha-test mode.
  if (blendingMode_ == bmAlphaTest50 || blendingMode_ == bmAlphaTest100) glAlphaFunc(GL_GREATER, 0);
  if (materialOptions_.Contains(moNoLighting) && rci.LightingSuppressCount > 0) {
    if (--rci.LightingSuppressCount == 0) rci.StateCache->Enable(gsLighting);
  }
  if (materialOptions_.Contains(moIgnoreFog) && rci.FogSuppressCount > 0) {
    if (--rci.FogSuppressCount == 0) rci.StateCache->Enable(gsFog);
  }
  // The own texture is undone only if it is enabled and TextureEx does not hold unit 0; otherwise
  // an existing TextureEx is undone.
  const bool exOnUnitZero = textureEx_ && textureEx_->IsTextureEnabled(0);
  if (texture_ && texture_->Enabled() && !exOnUnitZero)
    texture_->UnApply(rci);
  else if (textureEx_)
    textureEx_->UnApply(rci);
  // A material without a library material always asks for a single pass.
  return false;
}

void TGLMaterial::PrepareBuildList() {
  // Called for its upload, so that the texture exists before a display list is recorded.
  if (texture_ && texture_->Enabled()) texture_->GetHandle();
}

void TGLMaterial::DestroyHandles() {
  if (texture_) texture_->DestroyHandles();
}

void TGLMaterial::Loaded() {
  if (textureEx_) textureEx_->EndLoading();
}

void TGLMaterial::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TGLMaterial*>(source);
  if (other == nullptr) {
    TGLUpdateAbleObject::Assign(source);
    return;
  }
  if (other == this) return;
  if (other->backProperties_)
    BackProperties()->Assign(other->backProperties_.get());
  else
    backProperties_.reset();
  frontProperties_->Assign(other->frontProperties_.get());
  blendingMode_ = other->blendingMode_;
  materialOptions_ = other->materialOptions_;
  if (other->texture_)
    GetTexture()->Assign(other->texture_.get());
  else
    texture_.reset();
  faceCulling_ = other->faceCulling_;
  // The library is set before the name, so the name resolves in the other material's library and
  // registers this material as a user.
  materialLibrary_ = other->materialLibrary_;
  SetLibMaterialName(other->libMaterialName_);
  if (other->textureEx_)
    TextureEx()->Assign(other->textureEx_.get());
  else if (textureEx_)
    textureEx_->Clear();
  NotifyChange(this);
}

void TGLMaterial::ForgetLibMaterial() {
  // Does not unregister, because the library material that would be told is the one going away.
  materialLibrary_ = nullptr;
  libMaterialName_.clear();
  libMaterial_ = nullptr;
}
