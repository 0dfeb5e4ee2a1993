/*
 * Mirrors fixed-function OpenGL state and sends a change to OpenGL only when it differs from the
 * mirrored value. Each setter compares the request with its cached field, calls OpenGL on a
 * difference, then stores the value; the getters read only the cache. Resets either send known
 * defaults or mark a cache unknown, so the next setter call is sent.
 */
#include "glstage/Source/Platform/GLState.h"

#include <cstring>

// Indexed by TGLCachedState, so its order must follow the enum; both have 23 entries.
const GLenum cGLStateToGLEnum[23] = {
    GL_ALPHA_TEST,       GL_AUTO_NORMAL,    GL_BLEND,          GL_COLOR_MATERIAL,   GL_CULL_FACE,
    GL_DEPTH_TEST,       GL_DITHER,         GL_FOG,            GL_LIGHTING,         GL_LINE_SMOOTH,
    GL_LINE_STIPPLE,     GL_COLOR_LOGIC_OP, GL_NORMALIZE,      GL_POINT_SMOOTH,     GL_POLYGON_SMOOTH,
    GL_POLYGON_STIPPLE,  GL_SCISSOR_TEST,   GL_STENCIL_TEST,   GL_TEXTURE_1D,       GL_TEXTURE_2D,
    GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE_NV, GL_TEXTURE_3D,
};

namespace {

// Front 0, back 1, -1 otherwise; callers rule out -1 before they index the per-face arrays.
int FaceIndex(GLenum face) {
  if (face == GL_FRONT) return 0;
  if (face == GL_BACK) return 1;
  return -1;
}

// Bit-for-bit comparison of the first `count` components.
bool SameBits(const TVector& a, const TVector& b, size_t count) {
  // Raw bytes, not float equality, so 0.0 and -0.0 count as different. A count of 3 leaves out the
  // fourth component, alpha.
  return std::memcmp(&a, &b, count * sizeof(float)) == 0;
}

const TVector kDefaultAmbient{0.2f, 0.2f, 0.2f, 1.0f};
const TVector kDefaultDiffuse{0.8f, 0.8f, 0.8f, 1.0f};
const TVector kDefaultSpecular{0.0f, 0.0f, 0.0f, 1.0f};
const TVector kDefaultEmission{0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace

// Zero is no polygon mode, so the first SetPolygonMode on a face is sent.
TGLStateCache::TGLStateCache() {
  std::memset(materials_, 0, sizeof materials_);
  shininess_[0] = shininess_[1] = 0;
  for (int& h : textureHandle_) h = 0;
  polygonMode_[0] = polygonMode_[1] = 0;
  frontFaceCCW_ = true;
  textureMatrixIsIdentity_ = true;
}

void TGLStateCache::Enable(TGLCachedState state) {
  if (states_.Contains(state)) return;
  states_.Include(state);
  glEnable(cGLStateToGLEnum[state]);
}

void TGLStateCache::Disable(TGLCachedState state) {
  if (!states_.Contains(state)) return;
  states_.Exclude(state);
  glDisable(cGLStateToGLEnum[state]);
}

// GL_FRONT_AND_BACK sends one combined call when either face differs. With front GL_FILL and back
// GL_LINE, setting both to GL_FILL makes one call and leaves both slots GL_FILL.
void TGLStateCache::SetPolygonMode(GLenum face, GLenum mode) {
  switch (face) {
    case GL_FRONT:
    case GL_BACK: {
      GLenum& cached = polygonMode_[FaceIndex(face)];
      if (cached != mode) {
        cached = mode;
        glPolygonMode(face, mode);
      }
      break;
    }
    case GL_FRONT_AND_BACK:
      if (polygonMode_[0] != mode || polygonMode_[1] != mode) {
        polygonMode_[0] = polygonMode_[1] = mode;
        glPolygonMode(GL_FRONT_AND_BACK, mode);
      }
      break;
    default: break;
  }
}

void TGLStateCache::ResetPolygonMode() { polygonMode_[0] = polygonMode_[1] = 0; }

GLenum TGLStateCache::PolygonMode(GLenum face) const {
  const int i = FaceIndex(face);
  return i < 0 ? 0 : polygonMode_[i];
}

// Shininess and each colour are compared and sent separately, so one call may send any subset of
// them. Emission, ambient and specular store a new alpha only when their RGB changed.
void TGLStateCache::SetMaterialColors(GLenum face, const TVector& emission, const TVector& ambient,
                                      const TVector& diffuse, const TVector& specular, int shininess) {
  const int i = FaceIndex(face);
  if (i < 0) return;
  if (shininess_[i] != shininess) {
    glMateriali(face, GL_SHININESS, shininess);
    shininess_[i] = shininess;
  }
  if (!SameBits(materials_[i][kEmission], emission, 3)) {
    glMaterialfv(face, GL_EMISSION, emission.data());
    materials_[i][kEmission] = emission;
  }
  if (!SameBits(materials_[i][kAmbient], ambient, 3)) {
    glMaterialfv(face, GL_AMBIENT, ambient.data());
    materials_[i][kAmbient] = ambient;
  }
  if (!SameBits(materials_[i][kDiffuse], diffuse, 4)) {
    glMaterialfv(face, GL_DIFFUSE, diffuse.data());
    materials_[i][kDiffuse] = diffuse;
  }
  if (!SameBits(materials_[i][kSpecular], specular, 3)) {
    glMaterialfv(face, GL_SPECULAR, specular.data());
    materials_[i][kSpecular] = specular;
  }
}

// Sends the whole cached diffuse with the new alpha, so its red, green and blue are the ones last
// cached for that face. Identical alpha bits send nothing.
void TGLStateCache::SetMaterialAlpha(GLenum face, float alpha) {
  const int i = FaceIndex(face);
  if (i < 0) return;
  TVector& diffuse = materials_[i][kDiffuse];
  if (std::memcmp(&diffuse.W, &alpha, sizeof alpha) == 0) return;
  diffuse.W = alpha;
  glMaterialfv(face, GL_DIFFUSE, diffuse.data());
}

void TGLStateCache::ResetMaterialColors() {
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, kDefaultAmbient.data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kDefaultDiffuse.data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kDefaultSpecular.data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, kDefaultEmission.data());
  glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 0);
  // 0x7F7F7F7F is a float no colour holds, so the next colour of every kind is sent.
  std::memset(materials_, 0x7F, sizeof materials_);
  // Matches the shininess 0 just sent, so a later shininess of 0 is not sent again.
  shininess_[0] = shininess_[1] = 0;
}

// Compares the name alone, not the target, so the same name on another target of that unit sends
// nothing.
void TGLStateCache::SetCurrentTexture(int unit, GLenum target, GLuint name) {
  Assert(unit >= 0 && unit < 8, "Texture unit out of range");
  if (textureHandle_[unit] == static_cast<int>(name)) return;
  glBindTexture(target, name);
  textureHandle_[unit] = static_cast<int>(name);
}

// -1 marks every unit unknown, so the next bind is sent.
void TGLStateCache::ResetCurrentTextures() {
  for (int& h : textureHandle_) h = -1;
}

int TGLStateCache::CurrentTexture(int unit) const {
  Assert(unit >= 0 && unit < 8, "Texture unit out of range");
  return textureHandle_[unit];
}

// Sends without comparing and clears the identity flag, so ResetTextureMatrix will act. It ends
// with GL_MODELVIEW current, whatever mode was current before.
void TGLStateCache::SetTextureMatrix(const TMatrix& matrix) {
  textureMatrixIsIdentity_ = false;
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(matrix.data());
  glMatrixMode(GL_MODELVIEW);
}

void TGLStateCache::ResetTextureMatrix() {
  if (textureMatrixIsIdentity_) return;
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  textureMatrixIsIdentity_ = true;
}

// Always sends; two calls starting from CCW give CW, then CCW again.
void TGLStateCache::InvertFrontFace() {
  frontFaceCCW_ = !frontFaceCCW_;
  glFrontFace(frontFaceCCW_ ? GL_CCW : GL_CW);
}

void TGLStateCache::ResetFrontFace() {
  glFrontFace(GL_CCW);
  frontFaceCCW_ = true;
}

// Materials and front face reach OpenGL here; polygon modes and textures are only marked unknown.
void TGLStateCache::ResetAll() {
  ResetPolygonMode();
  ResetMaterialColors();
  ResetCurrentTextures();
  ResetFrontFace();
}
