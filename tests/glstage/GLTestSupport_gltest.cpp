// The recorder of GLTestSupport.h: wrappers of the calls the engine's state code makes.
#include "GLTestSupport.h"

#include <cstdio>

namespace gltest {
namespace {

// Copy of the dispatch table taken by the first live recorder. The wrappers call through it, so
// each call still reaches OpenGL after being logged.
TGLDispatchTable g_saved;
// One log shared by all recorders, so Calls and Clear of any recorder see and reset the same
// entries.
std::vector<std::string> g_calls;
// Number of live recorders. Only the first one saves the table and only the last one restores it.
int g_recorders = 0;

// At least four uppercase hex digits, for example 3042 gives "0x0BE2". Longer values get more
// digits, and the 16-byte buffer holds "0x", eight digits and the terminator.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

void Log(const std::string& text) { g_calls.push_back(text); }

// Each wrapper logs before forwarding, so a call is recorded even if OpenGL then rejects it.
void APIENTRY RecEnable(GLenum cap) {
  Log("glEnable(" + Hex(cap) + ")");
  g_saved.Enable(cap);
}
void APIENTRY RecDisable(GLenum cap) {
  Log("glDisable(" + Hex(cap) + ")");
  g_saved.Disable(cap);
}
void APIENTRY RecPolygonMode(GLenum face, GLenum mode) {
  Log("glPolygonMode(" + Hex(face) + "," + Hex(mode) + ")");
  g_saved.PolygonMode(face, mode);
}
// Only the face and parameter are logged, not the colour, so tests tell colours apart by querying
// OpenGL.
void APIENTRY RecMaterialfv(GLenum face, GLenum pname, const GLfloat* v) {
  Log("glMaterialfv(" + Hex(face) + "," + Hex(pname) + ")");
  g_saved.Materialfv(face, pname, v);
}
// The integer value is logged, so the shininess sent can be seen in the text.
void APIENTRY RecMateriali(GLenum face, GLenum pname, GLint v) {
  Log("glMateriali(" + Hex(face) + "," + Hex(pname) + "," + std::to_string(v) + ")");
  g_saved.Materiali(face, pname, v);
}
void APIENTRY RecBindTexture(GLenum target, GLuint name) {
  Log("glBindTexture(" + Hex(target) + "," + std::to_string(name) + ")");
  g_saved.BindTexture(target, name);
}
void APIENTRY RecFrontFace(GLenum mode) {
  Log("glFrontFace(" + Hex(mode) + ")");
  g_saved.FrontFace(mode);
}
void APIENTRY RecMatrixMode(GLenum mode) {
  Log("glMatrixMode(" + Hex(mode) + ")");
  g_saved.MatrixMode(mode);
}
void APIENTRY RecLoadIdentity() {
  Log("glLoadIdentity()");
  g_saved.LoadIdentity();
}
void APIENTRY RecLoadMatrixf(const GLfloat* m) {
  // The matrix contents are not logged.
  Log("glLoadMatrixf()");
  g_saved.LoadMatrixf(m);
}
void APIENTRY RecDeleteLists(GLuint list, GLsizei range) {
  Log("glDeleteLists(" + std::to_string(list) + "," + std::to_string(range) + ")");
  g_saved.DeleteLists(list, range);
}
void APIENTRY RecDeleteTextures(GLsizei n, const GLuint* names) {
  Log("glDeleteTextures(" + std::to_string(n) + ")");
  g_saved.DeleteTextures(n, names);
}
// std::to_string prints six decimals, for example 0.5 becomes "0.500000".
void APIENTRY RecTexCoord2f(GLfloat s, GLfloat t) {
  Log("glTexCoord2f(" + std::to_string(s) + "," + std::to_string(t) + ")");
  g_saved.TexCoord2f(s, t);
}
void APIENTRY RecTexGeni(GLenum coord, GLenum pname, GLint param) {
  // The parameter is cast to unsigned for Hex, so a negative value prints as a large hex number.
  Log("glTexGeni(" + Hex(coord) + "," + Hex(pname) + "," + Hex(static_cast<unsigned>(param)) + ")");
  g_saved.TexGeni(coord, pname, param);
}
void APIENTRY RecTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                            GLint border, GLenum format, GLenum type, const void* pixels) {
  Log("glTexImage2D(" + Hex(target) + "," + std::to_string(level) + ")");
  g_saved.TexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}
void APIENTRY RecTexParameteri(GLenum target, GLenum pname, GLint param) {
  Log("glTexParameteri(" + Hex(target) + "," + Hex(pname) + "," + Hex(static_cast<unsigned>(param)) + ")");
  g_saved.TexParameteri(target, pname, param);
}
void APIENTRY RecEnableClientState(GLenum array) {
  Log("glEnableClientState(" + Hex(array) + ")");
  g_saved.EnableClientState(array);
}
void APIENTRY RecActiveTextureARB(GLenum unit) {
  Log("glActiveTextureARB(" + Hex(unit) + ")");
  g_saved.ActiveTextureARB(unit);
}
void APIENTRY RecClientActiveTextureARB(GLenum unit) {
  Log("glClientActiveTextureARB(" + Hex(unit) + ")");
  g_saved.ClientActiveTextureARB(unit);
}
void APIENTRY RecMultiTexCoord2fARB(GLenum unit, GLfloat s, GLfloat t) {
  Log("glMultiTexCoord2fARB(" + Hex(unit) + "," + std::to_string(s) + "," + std::to_string(t) + ")");
  g_saved.MultiTexCoord2fARB(unit, s, t);
}

}  // namespace

// Later recorders do not overwrite the saved table, which by then holds wrappers. Every
// constructor clears the shared log.
CallRecorder::CallRecorder() {
  if (g_recorders++ == 0) g_saved = GLDispatch;
  g_calls.clear();
  GLDispatch.Enable = RecEnable;
  GLDispatch.Disable = RecDisable;
  GLDispatch.PolygonMode = RecPolygonMode;
  GLDispatch.Materialfv = RecMaterialfv;
  GLDispatch.Materiali = RecMateriali;
  GLDispatch.BindTexture = RecBindTexture;
  GLDispatch.FrontFace = RecFrontFace;
  GLDispatch.MatrixMode = RecMatrixMode;
  GLDispatch.LoadIdentity = RecLoadIdentity;
  GLDispatch.LoadMatrixf = RecLoadMatrixf;
  GLDispatch.DeleteLists = RecDeleteLists;
  GLDispatch.DeleteTextures = RecDeleteTextures;
  GLDispatch.TexCoord2f = RecTexCoord2f;
  GLDispatch.TexGeni = RecTexGeni;
  GLDispatch.EnableClientState = RecEnableClientState;
  GLDispatch.TexImage2D = RecTexImage2D;
  GLDispatch.TexParameteri = RecTexParameteri;
  // Entry points the saved table lacks are left null, so code that tests them for null still sees
  // them as absent.
  if (g_saved.ActiveTextureARB) GLDispatch.ActiveTextureARB = RecActiveTextureARB;
  if (g_saved.ClientActiveTextureARB) GLDispatch.ClientActiveTextureARB = RecClientActiveTextureARB;
  if (g_saved.MultiTexCoord2fARB) GLDispatch.MultiTexCoord2fARB = RecMultiTexCoord2fARB;
}

// Only the last recorder to go restores the whole table, so nested recorders must end in reverse
// order of creation.
CallRecorder::~CallRecorder() {
  if (--g_recorders == 0) GLDispatch = g_saved;
}

const std::vector<std::string>& CallRecorder::Calls() const { return g_calls; }

// Counts by text prefix, for example "glEnable(" matches "glEnable(0x0BE2)" but not
// "glEnableClientState(…)".
int CallRecorder::Count(const std::string& prefix) const {
  int n = 0;
  for (const std::string& c : g_calls)
    if (c.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

// Empties the shared log, so it also affects every other live recorder.
void CallRecorder::Clear() { g_calls.clear(); }

}  // namespace gltest
