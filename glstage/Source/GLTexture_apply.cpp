// Binding textures for a render: units, texture matrices of cube maps, coordinate generation, and
// the multi-texture list.
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/XOpenGL.h"
#include "platform/rtl/Formats.h"

std::function<bool(const TRenderContextInfo& rci, TMatrix& lightMatrix)> vSceneFirstLightMatrix;

namespace {

constexpr GLenum cTextureMode[] = {GL_DECAL, GL_MODULATE, GL_BLEND, GL_REPLACE};

// Loading the transpose of an orthonormal rotation loads its inverse. When the ARB transpose entry
// point exists, the driver does the transposing; otherwise a copy is transposed on the CPU and
// loaded normally.
void LoadTransposed(const TMatrix& m) {
  if (GL_ARB_transpose_matrix) {
    glLoadTransposeMatrixfARB(m.data());
  } else {
    TMatrix t = m;
    TransposeMatrix(t);
    glLoadMatrixf(t.data());
  }
}

// Multiplies the current matrix by the transpose of m. Unlike LoadTransposed, this always
// transposes a copy on the CPU.
void MultTransposed(const TMatrix& m) {
  TMatrix t = m;
  TransposeMatrix(t);
  glMultMatrixf(t.data());
}

// The rotation part of the model-view matrix, made orthonormal.
TMatrix ModelViewRotation(const TRenderContextInfo& rci) {
  // A null ModelViewMatrix falls back to identity, so the cube-map texture matrices then reduce to
  // their other factors.
  TMatrix m = rci.ModelViewMatrix != nullptr ? *rci.ModelViewMatrix : IdentityHmgMatrix;
  NormalizeMatrix(m);
  return m;
}

// Drops W, because the camera direction and up vectors are only used as 3-vectors.
TAffineVector Affine(const TVector& v) { return {v.X, v.Y, v.Z}; }

}  // namespace

// Acts on whichever texture unit is active, so callers select the unit first. The
// texture-generation mode is set up here along with the environment.
void TGLTexture::ApplyEnvironment() {
  // cTextureMode is indexed by textureMode_, so its order must follow the TGLTextureMode
  // enumerators.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(cTextureMode[textureMode_]));
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColor_->AsAddress());
  ApplyMappingMode();
}

void TGLTexture::Apply(TRenderContextInfo& rci) {
  TGLStateCache& cache = *rci.StateCache;
  if (disabled_) {
    cache.Disable(gsTexture2D);
    cache.Disable(gsTextureRect);
  } else {
    // The image class decides the target. Only 2D, rectangle and, when the extension exists,
    // cube-map images get bound on unit 0. Any other target binds nothing but still gets the
    // environment below.
    const GLenum target = image_->NativeTextureTarget();
    if (target == GL_TEXTURE_2D) {
      cache.Enable(gsTexture2D);
      cache.SetCurrentTexture(0, GL_TEXTURE_2D, GetHandle());
    } else if (target == GL_TEXTURE_RECTANGLE) {
      cache.Enable(gsTextureRect);
      cache.SetCurrentTexture(0, GL_TEXTURE_RECTANGLE, GetHandle());
    } else if (target == GL_TEXTURE_CUBE_MAP && GL_ARB_texture_cube_map) {
      cache.Enable(gsTextureCubeMap);
      cache.SetCurrentTexture(0, GL_TEXTURE_CUBE_MAP, GetHandle());
      // The switch below loads a texture matrix for the cube-map modes. It assumes model-view was
      // the matrix mode beforehand and restores that mode afterwards.
      glMatrixMode(GL_TEXTURE);
      switch (mappingMode_) {
        case tmmCubeMapReflection:
        // The inverse model-view rotation turns the eye-space vectors made by cube-map texgen back
        // into fixed directions, so the cube does not turn with the camera.
        case tmmCubeMapNormal: LoadTransposed(ModelViewRotation(rci)); break;
        case tmmCubeMapLight0: {
          TMatrix light;
          // If the hook is unset or returns false, the texture matrix keeps whatever it held.
          // Otherwise the light matrix is loaded first and the inverse model-view rotation is
          // multiplied onto it.
          if (vSceneFirstLightMatrix && vSceneFirstLightMatrix(rci, light)) {
            NormalizeMatrix(light);
            LoadTransposed(light);
            MultTransposed(ModelViewRotation(rci));
          }
          break;
        }
        case tmmCubeMapCamera: {
          // Rows are side, -dir and up, loaded transposed to invert the camera frame. With dir
          // (0,0,-1) and up (0,1,0), side = up x dir = (-1,0,0) and -dir = (0,0,1).
          const TAffineVector dir = Affine(rci.CameraDirection), up = Affine(rci.CameraUp);
          const TAffineVector side = VectorCrossProduct(up, dir);
          TMatrix m{{{side.X, side.Y, side.Z, 0}, {-dir.X, -dir.Y, -dir.Z, 0}, {up.X, up.Y, up.Z, 0}, {0, 0, 0, 1}}};
          LoadTransposed(m);
          MultTransposed(ModelViewRotation(rci));
          break;
        }
        default: break;
      }
      glMatrixMode(GL_MODELVIEW);
    }
    // Runs for every enabled texture, including one whose target was not bound above.
    ApplyEnvironment();
  }
  // Runs for disabled textures too, so unit-0 coordinates are always routed to the main set.
  xglMapTexCoordToMain();
}

void TGLTexture::UnApply(TRenderContextInfo& rci) {
  // A disabled texture changed nothing in Apply, so there is nothing to undo.
  if (disabled_) return;
  TGLStateCache& cache = *rci.StateCache;
  // The cube map is checked first because its texture matrix, loaded in Apply, must go back to
  // identity. When neither cube nor 2D is enabled, rectangle is assumed.
  if (cache.States().Contains(gsTextureCubeMap)) {
    cache.Disable(gsTextureCubeMap);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  } else if (cache.States().Contains(gsTexture2D)) {
    cache.Disable(gsTexture2D);
  } else {
    cache.Disable(gsTextureRect);
  }
  UnApplyMappingMode();
}

void TGLTexture::ApplyAsTexture2(TRenderContextInfo& rci, const TMatrix* textureMatrix) {
  ApplyAsTextureN(2, rci, textureMatrix);
}

void TGLTexture::UnApplyAsTexture2(TRenderContextInfo& rci, bool reloadIdentityTextureMatrix) {
  UnApplyAsTextureN(2, rci, reloadIdentityTextureMatrix);
}

// n is the 1-based unit number: n = 2 selects GL_TEXTURE1. Enabling calls GL directly, while
// binding goes through the state cache for that unit.
void TGLTexture::ApplyAsTextureN(int n, TRenderContextInfo& rci, const TMatrix* textureMatrix) {
  if (disabled_) return;
  const int unit = n - 1;
  glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
  const GLenum target = image_->NativeTextureTarget();
  if (target == GL_TEXTURE_2D) {
    glEnable(target);
    rci.StateCache->SetCurrentTexture(unit, target, GetHandle());
    // A 2D texture keeps the unit's existing texture matrix unless one is passed in.
    if (textureMatrix != nullptr) {
      glMatrixMode(GL_TEXTURE);
      glLoadMatrixf(textureMatrix->data());
      glMatrixMode(GL_MODELVIEW);
    }
  } else if (target == GL_TEXTURE_CUBE_MAP && GL_ARB_texture_cube_map) {
    glEnable(target);
    rci.StateCache->SetCurrentTexture(unit, target, GetHandle());
    glMatrixMode(GL_TEXTURE);
    LoadTransposed(ModelViewRotation(rci));
    glMatrixMode(GL_MODELVIEW);
  }
  // The environment and texgen are per-unit state, so they must be set before unit 0 is made
  // active again. Callers can rely on unit 0 being active afterwards.
  ApplyEnvironment();
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

void TGLTexture::UnApplyAsTextureN(int n, TRenderContextInfo& rci, bool reloadIdentityTextureMatrix) {
  (void)rci;
  glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(n - 1));
  UnApplyMappingMode();
  const GLenum target = image_->NativeTextureTarget();
  // ApplyAsTextureN always loads a matrix for cube maps, so any non-2D target is reset to identity
  // even when the caller passes false.
  if (reloadIdentityTextureMatrix || target != GL_TEXTURE_2D) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  }
  glDisable(target);
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

void TGLTexture::ApplyMappingMode() {
  switch (mappingMode_) {
    // tmmUser enables no generation and leaves coordinates to the vertex data. UnApplyMappingMode
    // skips this mode for the same reason.
    case tmmUser: break;
    case tmmObjectLinear:
      glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
      glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
      glTexGenfv(GL_S, GL_OBJECT_PLANE, MappingSCoordinates()->AsAddress());
      glTexGenfv(GL_T, GL_OBJECT_PLANE, MappingTCoordinates()->AsAddress());
      glEnable(GL_TEXTURE_GEN_S);
      glEnable(GL_TEXTURE_GEN_T);
      break;
    case tmmEyeLinear:
      glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
      glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
      // Eye planes are taken through the current model-view matrix: identity keeps them as given.
      glMatrixMode(GL_MODELVIEW);
      glPushMatrix();
      glLoadIdentity();
      glTexGenfv(GL_S, GL_EYE_PLANE, MappingSCoordinates()->AsAddress());
      glTexGenfv(GL_T, GL_EYE_PLANE, MappingTCoordinates()->AsAddress());
      glPopMatrix();
      glEnable(GL_TEXTURE_GEN_S);
      glEnable(GL_TEXTURE_GEN_T);
      break;
    case tmmSphere:
      glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
      glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
      glEnable(GL_TEXTURE_GEN_S);
      glEnable(GL_TEXTURE_GEN_T);
      break;
    case tmmCubeMapReflection:
    case tmmCubeMapNormal:
    case tmmCubeMapLight0:
    case tmmCubeMapCamera:
      if (GL_ARB_texture_cube_map) {
        // Normal and Light0 generate normal vectors; Reflection and Camera generate reflection
        // vectors. The texture matrix loaded in Apply then rotates these vectors. Without the
        // extension, no generation is enabled at all.
        const GLint mode = (mappingMode_ == tmmCubeMapNormal || mappingMode_ == tmmCubeMapLight0)
                               ? GL_NORMAL_MAP_ARB
                               : GL_REFLECTION_MAP_ARB;
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
        glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_GEN_R);
      }
      break;
    default: Assert(false, "Unexpected texture mapping mode");
  }
}

void TGLTexture::UnApplyMappingMode() {
  // Every mode other than tmmUser turns off S, T and R alike, whichever of them the mode had
  // enabled.
  if (mappingMode_ == tmmUser) return;
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
}

// ----- TGLTextureExItem -----

TGLTextureExItem::TGLTextureExItem(TCollection* collection) : TCollectionItem(collection) {
  // The texture's owner is this item, which lets TGLTexture::NotifyChange find the item and
  // forward the change.
  texture_ = std::make_unique<TGLTexture>(this);
  // The first unit index is the item's collection ID.
  textureIndex_ = ID();
  // Offset 0 and scale 1 (W 0) are exactly the values that CalculateTextureMatrix treats as
  // identity.
  textureOffset_ = std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, ckPoint);
  textureScale_ = std::make_unique<TGLCoordinates3>(this, TVector{1, 1, 1, 0}, ckPoint);
  // A change to either coordinate set rebuilds the matrix, which also sends a change notice.
  textureOffset_->ChangedEvent = [this](TObject*) { CalculateTextureMatrix(); };
  textureScale_->ChangedEvent = [this](TObject*) { CalculateTextureMatrix(); };
}

TGLTextureExItem::~TGLTextureExItem() {
  texture_.reset();
  textureOffset_.reset();
  textureScale_.reset();
}

void TGLTextureExItem::Assign(const TPersistent* source) {
  // Each setter sends its own notice, and one more notice follows once everything is copied.
  if (const auto* other = dynamic_cast<const TGLTextureExItem*>(source)) {
    SetTexture(other->texture_.get());
    SetTextureIndex(other->textureIndex_);
    SetTextureOffset(other->textureOffset_.get());
    SetTextureScale(other->textureScale_.get());
    NotifyChange(this);
  } else {
    TCollectionItem::Assign(source);
  }
}

// An index of 2 displays as "Tex [2]".
std::string TGLTextureExItem::DisplayName() const { return Format("Tex [%d]", textureIndex_); }

void TGLTextureExItem::SetTexture(const TGLTexture* texture) {
  texture_->Assign(texture);
  NotifyChange(this);
}

void TGLTextureExItem::SetTextureIndex(int32_t index) {
  // A negative index clamps to 0, so -3 becomes 0. An unchanged index sends no notice.
  if (index < 0) index = 0;
  if (index == textureIndex_) return;
  textureIndex_ = index;
  NotifyChange(this);
}

void TGLTextureExItem::SetTextureOffset(const TGLCoordinates3* value) {
  textureOffset_->Assign(value);
  NotifyChange(this);
}

void TGLTextureExItem::SetTextureScale(const TGLCoordinates3* value) {
  textureScale_->Assign(value);
  NotifyChange(this);
}

void TGLTextureExItem::NotifyChange(TObject* sender) {
  (void)sender;
  // Only an item inside a TGLTextureEx list notifies anyone. The notice goes to the list's owner
  // if it implements IChangeNotifiable, and the item is passed instead of sender.
  auto* list = dynamic_cast<TGLTextureEx*>(Collection());
  if (list == nullptr) return;
  if (auto* owner = dynamic_cast<IChangeNotifiable*>(list->Owner())) owner->NotifyChange(this);
}

void TGLTextureExItem::TextureMapChanged(TObject* sender) {
  auto* list = dynamic_cast<TGLTextureEx*>(Collection());
  if (list == nullptr) return;
  // Forwards sender to the list owner, but only when that owner implements ITextureChangeTarget.
  if (auto* owner = dynamic_cast<ITextureChangeTarget*>(list->Owner())) owner->TextureMapChanged(sender);
}

void TGLTextureExItem::CalculateTextureMatrix() {
  // Offset (0,0,0) with scale (1,1,1) only sets the identity flag and leaves textureMatrix_ stale;
  // Apply reads the flag first. Offset (0.5,0,0) builds a new scale-and-translation matrix.
  if (textureOffset_->Equals(TVector{0, 0, 0, 0}) && textureScale_->Equals(TVector{1, 1, 1, 0})) {
    textureMatrixIsIdentity_ = true;
  } else {
    textureMatrixIsIdentity_ = false;
    textureMatrix_ = CreateScaleAndTranslationMatrix(textureScale_->AsVector(), textureOffset_->AsVector());
  }
  NotifyChange(this);
}

void TGLTextureExItem::Apply(TRenderContextInfo& rci) {
  // Cleared first so that a disabled texture makes UnApply do nothing.
  applied_ = false;
  if (texture_->Disabled()) return;
  // The item's matrix goes onto unit textureIndex_'s texture stack. It is pushed so UnApply can
  // pop back to the previous matrix.
  glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(textureIndex_));
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  if (textureMatrixIsIdentity_)
    glLoadIdentity();
  else
    glLoadMatrixf(textureMatrix_.data());
  glMatrixMode(GL_MODELVIEW);
  // Unit 0 must be active again because the TGLTexture methods pick their own unit. Index 0 uses
  // Apply on unit 0, index 1 uses ApplyAsTexture2 on unit 1, and index k uses ApplyAsTextureN(k+1)
  // on unit k. Cube-map textures then load their own texture matrix over the item's.
  glActiveTextureARB(GL_TEXTURE0_ARB);
  if (textureIndex_ == 0)
    texture_->Apply(rci);
  else if (textureIndex_ == 1)
    texture_->ApplyAsTexture2(rci, nullptr);
  else
    texture_->ApplyAsTextureN(textureIndex_ + 1, rci, nullptr);
  applied_ = true;
}

void TGLTextureExItem::UnApply(TRenderContextInfo& rci) {
  if (!applied_) return;
  // The texture is undone first, with false for the identity reload, because the pop below
  // restores the matrix pushed in Apply.
  if (textureIndex_ == 0)
    texture_->UnApply(rci);
  else if (textureIndex_ == 1)
    texture_->UnApplyAsTexture2(rci, false);
  else
    texture_->UnApplyAsTextureN(textureIndex_ + 1, rci, false);
  glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(textureIndex_));
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  applied_ = false;
}

// ----- TGLTextureEx -----

TGLTextureEx::TGLTextureEx(TPersistent* owner)
    : TOwnedCollection(owner, CollectionItemClassOf<TGLTextureExItem>), owner_(owner) {}

void TGLTextureEx::EndLoading() {
  // Recomputes each item's matrix after loading, so the identity flag matches the loaded offset
  // and scale.
  for (int32_t i = 0; i < Count(); ++i) Items(i)->CalculateTextureMatrix();
}

bool TGLTextureEx::IsTextureEnabled(int32_t index) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const TGLTextureExItem* item = Items(i);
    // True as soon as any enabled item sits on that unit.
    if (item->TextureIndex() == index && item->Texture()->Enabled()) return true;
  }
  return false;
}

void TGLTextureEx::Apply(TRenderContextInfo& rci) {
  // Without multitexture nothing is applied, and UnApply makes the same check.
  if (!GL_ARB_multitexture) return;
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  uint32_t mask = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    TGLTextureExItem* item = Items(i);
    // Skips items whose unit the driver lacks: with 4 units, indexes 4 and above are never
    // applied.
    if (item->TextureIndex() >= units) continue;
    item->Apply(rci);
    // Collects units above 0 whose enabled texture takes coordinates from the vertex data. Items
    // on units 1 and 3 give mask 0b1010 (10). Unit 0 is left out because TGLTexture::Apply already
    // maps it to the main coordinates.
    if (item->Texture()->Enabled() && item->TextureIndex() > 0 && item->Texture()->MappingMode() == tmmUser)
      mask |= 1u << item->TextureIndex();
  }
  if (mask != 0) xglMapTexCoordToArbitraryAdd(mask);
}

void TGLTextureEx::UnApply(TRenderContextInfo& rci) {
  if (!GL_ARB_multitexture) return;
  // Each item's applied_ flag decides whether it has anything to undo.
  for (int32_t i = 0; i < Count(); ++i) Items(i)->UnApply(rci);
}
