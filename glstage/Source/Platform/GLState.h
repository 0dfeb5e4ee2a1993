#pragma once
// TGLStateCache: a shadow of the OpenGL state the scene walk changes most (enable flags, material
// colours, polygon modes, bound textures, texture matrix, front face) so redundant calls are
// dropped. It only knows what went through it; callers that touch the same state directly keep
// the two in step themselves.
#include "glstage/Source/Base/VectorGeometry.h"
#include "glstage/Source/Platform/OpenGL1x.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"

enum TGLCachedState {
  gsAlphaTest,
  gsAutoNormal,
  gsBlend,
  gsColorMaterial,
  gsCullFace,
  gsDepthTest,
  gsDither,
  gsFog,
  gsLighting,
  gsLineSmooth,
  gsLineStipple,
  gsLogicOp,
  gsNormalize,
  gsPointSmooth,
  gsPolygonSmooth,
  gsPolygonStipple,
  gsScissorTest,
  gsStencilTest,
  gsTexture1D,
  gsTexture2D,
  gsTextureCubeMap,
  gsTextureRect,
  gsTexture3D,
};
using TGLStates = TSet<TGLCachedState, 32>;

// The OpenGL capability of each cached state, indexed by TGLCachedState.
extern const GLenum cGLStateToGLEnum[23];

class TGLStateCache : public TObject {
 public:
  // Front face counter-clockwise and texture matrix identity; nothing enabled, all else zero.
  TGLStateCache();

  void Enable(TGLCachedState state);
  void Disable(TGLCachedState state);
  TGLStates States() const { return states_; }

  // GL_FRONT, GL_BACK or GL_FRONT_AND_BACK; any other face is ignored.
  void SetPolygonMode(GLenum face, GLenum mode);
  void ResetPolygonMode();
  // The cached mode of GL_FRONT or GL_BACK, 0 when unknown.
  GLenum PolygonMode(GLenum face) const;

  // GL_FRONT or GL_BACK only. Red, green and blue decide whether a colour is sent; only the
  // diffuse colour compares its alpha too.
  void SetMaterialColors(GLenum face, const TVector& emission, const TVector& ambient, const TVector& diffuse,
                         const TVector& specular, int shininess);
  void SetMaterialAlpha(GLenum face, float alpha);
  // Sends the default material to both faces and invalidates the colour cache.
  void ResetMaterialColors();

  // Binds `name` on `target` when unit (0..7, already active) has another name cached.
  void SetCurrentTexture(int unit, GLenum target, GLuint name);
  void ResetCurrentTextures();
  // The cached name of a unit, -1 when unknown.
  int CurrentTexture(int unit) const;

  void SetTextureMatrix(const TMatrix& matrix);
  void ResetTextureMatrix();
  bool TextureMatrixIsIdentity() const { return textureMatrixIsIdentity_; }

  void InvertFrontFace();
  void ResetFrontFace();
  bool FrontFaceCCW() const { return frontFaceCCW_; }

  // Polygon modes, material colours, bound textures and front face; not the enabled states nor
  // the texture matrix.
  void ResetAll();

 private:
  enum { kEmission, kAmbient, kDiffuse, kSpecular };
  // [face][kind]: front 0, back 1.
  TVector materials_[2][4];
  int shininess_[2];
  TGLStates states_;
  int textureHandle_[8];
  GLenum polygonMode_[2];
  bool frontFaceCCW_;
  bool textureMatrixIsIdentity_;
};
