/*
 * Keeps fifteen function pointers that geometry code calls instead of the texture-coordinate
 * OpenGL calls, and five sets of functions (nothing, the active unit, unit 1, both, a list of
 * units) that Route copies into them together. Requests go through Request, which applies a new
 * routing at once or, while xglBeginUpdate and xglEndUpdate are nested, only records the last one
 * for the outermost end. All functions share the mode in effect, the pending request, the nesting
 * depth, the flag that forbids unit 1, and the unit list that the arbitrary set reads on every
 * call. Every helper that selects a texture unit reselects GL_TEXTURE0_ARB afterwards, so plain
 * calls made later reach unit 0 unless other code changed the active unit.
 */
#include "glstage/Source/Platform/XOpenGL.h"

namespace {

// The routing the pointers carry now; it stays mtcmUndefined until InitializeXOpenGL runs, even
// though the pointers already start on the null set.
TMapTexCoordMode g_mode = mtcmUndefined;
// The last routing asked for while an update is open; xglBeginUpdate seeds it with g_mode, so an
// update without requests changes nothing.
TMapTexCoordMode g_requested = mtcmUndefined;
// Nesting depth of xglBeginUpdate; a request is applied only when this is zero.
int g_updateCount = 0;
// While set, unit 1 is left out: Second turns into Null, Dual into Main, and GL_TEXTURE1_ARB is
// dropped from arbitrary lists.
bool g_secondForbidden = false;
// Read at call time by every arbitrary_route function, so replacing it changes where those calls
// go without rerouting.
std::vector<GLenum> g_units;

// ------------------------------------------------------------------ mtcmNull: nothing at all
namespace null_route {
// Every call is swallowed, so geometry code can issue texture calls unconditionally when no unit
// should get them.
void TexCoord2f(GLfloat, GLfloat) {}
void TexCoord2fv(const GLfloat*) {}
void TexCoord3f(GLfloat, GLfloat, GLfloat) {}
void TexCoord3fv(const GLfloat*) {}
void TexCoord4f(GLfloat, GLfloat, GLfloat, GLfloat) {}
void TexCoord4fv(const GLfloat*) {}
void TexGenf(GLenum, GLenum, GLfloat) {}
void TexGenfv(GLenum, GLenum, const GLfloat*) {}
void TexGeni(GLenum, GLenum, GLint) {}
void TexGeniv(GLenum, GLenum, const GLint*) {}
void TexCoordPointer(GLint, GLenum, GLsizei, const void*) {}
void EnableClientState(GLenum) {}
void DisableClientState(GLenum) {}
void Enable(GLenum) {}
void Disable(GLenum) {}
}  // namespace null_route

// ------------------------------------------------------------------ mtcmMain: the plain calls
namespace main_route {
// Plain OpenGL calls; they act on whichever unit is active, which the helpers here leave at unit
// 0.
void TexCoord2f(GLfloat s, GLfloat t) { glTexCoord2f(s, t); }
void TexCoord2fv(const GLfloat* v) { glTexCoord2fv(v); }
void TexCoord3f(GLfloat s, GLfloat t, GLfloat r) { glTexCoord3f(s, t, r); }
void TexCoord3fv(const GLfloat* v) { glTexCoord3fv(v); }
void TexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q) { glTexCoord4f(s, t, r, q); }
void TexCoord4fv(const GLfloat* v) { glTexCoord4fv(v); }
void TexGenf(GLenum c, GLenum p, GLfloat v) { glTexGenf(c, p, v); }
void TexGenfv(GLenum c, GLenum p, const GLfloat* v) { glTexGenfv(c, p, v); }
void TexGeni(GLenum c, GLenum p, GLint v) { glTexGeni(c, p, v); }
void TexGeniv(GLenum c, GLenum p, const GLint* v) { glTexGeniv(c, p, v); }
void TexCoordPointer(GLint n, GLenum t, GLsizei s, const void* d) { glTexCoordPointer(n, t, s, d); }
void EnableClientState(GLenum a) { glEnableClientState(a); }
void DisableClientState(GLenum a) { glDisableClientState(a); }
void Enable(GLenum c) { glEnable(c); }
void Disable(GLenum c) { glDisable(c); }
}  // namespace main_route

// Runs `call` with texture unit `unit` active, then reselects unit 0.
template <class F>
void OnUnit(GLenum unit, F&& call) {
  // TexGen and Enable act on the server-side active unit, so it has to be switched for the call;
  // unit 0 is reselected whatever was active before.
  glActiveTextureARB(unit);
  call();
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

// Same as OnUnit for the client-side active unit, which TexCoordPointer and the client-state
// enables use; the two selectors are separate in OpenGL.
template <class F>
void OnClientUnit(GLenum unit, F&& call) {
  glClientActiveTextureARB(unit);
  call();
  glClientActiveTextureARB(GL_TEXTURE0_ARB);
}

// ------------------------------------------------------------------ mtcmSecond: unit 1 only
namespace second_route {
// Coordinates go through glMultiTexCoord with the unit named directly, so only the per-unit state
// calls need the active unit switched.
constexpr GLenum U = GL_TEXTURE1_ARB;
void TexCoord2f(GLfloat s, GLfloat t) { glMultiTexCoord2fARB(U, s, t); }
void TexCoord2fv(const GLfloat* v) { glMultiTexCoord2fvARB(U, v); }
void TexCoord3f(GLfloat s, GLfloat t, GLfloat r) { glMultiTexCoord3fARB(U, s, t, r); }
void TexCoord3fv(const GLfloat* v) { glMultiTexCoord3fvARB(U, v); }
void TexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q) { glMultiTexCoord4fARB(U, s, t, r, q); }
void TexCoord4fv(const GLfloat* v) { glMultiTexCoord4fvARB(U, v); }
void TexGenf(GLenum c, GLenum p, GLfloat v) { OnUnit(U, [&] { glTexGenf(c, p, v); }); }
void TexGenfv(GLenum c, GLenum p, const GLfloat* v) { OnUnit(U, [&] { glTexGenfv(c, p, v); }); }
void TexGeni(GLenum c, GLenum p, GLint v) { OnUnit(U, [&] { glTexGeni(c, p, v); }); }
void TexGeniv(GLenum c, GLenum p, const GLint* v) { OnUnit(U, [&] { glTexGeniv(c, p, v); }); }
void TexCoordPointer(GLint n, GLenum t, GLsizei s, const void* d) {
  OnClientUnit(U, [&] { glTexCoordPointer(n, t, s, d); });
}
void EnableClientState(GLenum a) { OnClientUnit(U, [&] { glEnableClientState(a); }); }
void DisableClientState(GLenum a) { OnClientUnit(U, [&] { glDisableClientState(a); }); }
void Enable(GLenum c) { OnUnit(U, [&] { glEnable(c); }); }
void Disable(GLenum c) { OnUnit(U, [&] { glDisable(c); }); }
}  // namespace second_route

// ------------------------------------------------------------------ mtcmDual: main, then unit 1
namespace dual_route {
// The comma operator runs the main call first, then the unit 1 call; with unit 0 active the main
// call reaches unit 0.
void TexCoord2f(GLfloat s, GLfloat t) { main_route::TexCoord2f(s, t), second_route::TexCoord2f(s, t); }
void TexCoord2fv(const GLfloat* v) { main_route::TexCoord2fv(v), second_route::TexCoord2fv(v); }
void TexCoord3f(GLfloat s, GLfloat t, GLfloat r) {
  main_route::TexCoord3f(s, t, r), second_route::TexCoord3f(s, t, r);
}
void TexCoord3fv(const GLfloat* v) { main_route::TexCoord3fv(v), second_route::TexCoord3fv(v); }
void TexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
  main_route::TexCoord4f(s, t, r, q), second_route::TexCoord4f(s, t, r, q);
}
void TexCoord4fv(const GLfloat* v) { main_route::TexCoord4fv(v), second_route::TexCoord4fv(v); }
void TexGenf(GLenum c, GLenum p, GLfloat v) { main_route::TexGenf(c, p, v), second_route::TexGenf(c, p, v); }
void TexGenfv(GLenum c, GLenum p, const GLfloat* v) {
  main_route::TexGenfv(c, p, v), second_route::TexGenfv(c, p, v);
}
void TexGeni(GLenum c, GLenum p, GLint v) { main_route::TexGeni(c, p, v), second_route::TexGeni(c, p, v); }
void TexGeniv(GLenum c, GLenum p, const GLint* v) {
  main_route::TexGeniv(c, p, v), second_route::TexGeniv(c, p, v);
}
void TexCoordPointer(GLint n, GLenum t, GLsizei s, const void* d) {
  main_route::TexCoordPointer(n, t, s, d), second_route::TexCoordPointer(n, t, s, d);
}
void EnableClientState(GLenum a) { main_route::EnableClientState(a), second_route::EnableClientState(a); }
void DisableClientState(GLenum a) { main_route::DisableClientState(a), second_route::DisableClientState(a); }
void Enable(GLenum c) { main_route::Enable(c), second_route::Enable(c); }
void Disable(GLenum c) { main_route::Disable(c), second_route::Disable(c); }
}  // namespace dual_route

// ------------------------------------------------------------------ mtcmArbitrary: every listed unit
namespace arbitrary_route {
// With an empty list only unit 0 is reselected and the call never runs.
template <class F>
void EachUnit(F&& call) {
  for (GLenum u : g_units) {
    glActiveTextureARB(u);
    call();
  }
  glActiveTextureARB(GL_TEXTURE0_ARB);
}
template <class F>
void EachClientUnit(F&& call) {
  for (GLenum u : g_units) {
    glClientActiveTextureARB(u);
    call();
  }
  glClientActiveTextureARB(GL_TEXTURE0_ARB);
}
// glMultiTexCoord names the unit, so no active-unit switch is needed; an empty list sends the
// coordinates nowhere.
void TexCoord2f(GLfloat s, GLfloat t) {
  for (GLenum u : g_units) glMultiTexCoord2fARB(u, s, t);
}
void TexCoord2fv(const GLfloat* v) {
  for (GLenum u : g_units) glMultiTexCoord2fvARB(u, v);
}
void TexCoord3f(GLfloat s, GLfloat t, GLfloat r) {
  for (GLenum u : g_units) glMultiTexCoord3fARB(u, s, t, r);
}
void TexCoord3fv(const GLfloat* v) {
  for (GLenum u : g_units) glMultiTexCoord3fvARB(u, v);
}
void TexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
  for (GLenum u : g_units) glMultiTexCoord4fARB(u, s, t, r, q);
}
void TexCoord4fv(const GLfloat* v) {
  for (GLenum u : g_units) glMultiTexCoord4fvARB(u, v);
}
void TexGenf(GLenum c, GLenum p, GLfloat v) { EachUnit([&] { glTexGenf(c, p, v); }); }
void TexGenfv(GLenum c, GLenum p, const GLfloat* v) { EachUnit([&] { glTexGenfv(c, p, v); }); }
void TexGeni(GLenum c, GLenum p, GLint v) { EachUnit([&] { glTexGeni(c, p, v); }); }
void TexGeniv(GLenum c, GLenum p, const GLint* v) { EachUnit([&] { glTexGeniv(c, p, v); }); }
void TexCoordPointer(GLint n, GLenum t, GLsizei s, const void* d) {
  EachClientUnit([&] { glTexCoordPointer(n, t, s, d); });
}
void EnableClientState(GLenum a) { EachClientUnit([&] { glEnableClientState(a); }); }
void DisableClientState(GLenum a) { EachClientUnit([&] { glDisableClientState(a); }); }
void Enable(GLenum c) { EachUnit([&] { glEnable(c); }); }
void Disable(GLenum c) { EachUnit([&] { glDisable(c); }); }
}  // namespace arbitrary_route

// The do/while(0) makes the fifteen assignments one statement, so each case label takes it
// followed by break.
#define PELU_ROUTE(ns)                              \
  do {                                              \
    xglTexCoord2f = ns::TexCoord2f;                 \
    xglTexCoord2fv = ns::TexCoord2fv;               \
    xglTexCoord3f = ns::TexCoord3f;                 \
    xglTexCoord3fv = ns::TexCoord3fv;               \
    xglTexCoord4f = ns::TexCoord4f;                 \
    xglTexCoord4fv = ns::TexCoord4fv;               \
    xglTexGenf = ns::TexGenf;                       \
    xglTexGenfv = ns::TexGenfv;                     \
    xglTexGeni = ns::TexGeni;                       \
    xglTexGeniv = ns::TexGeniv;                     \
    xglTexCoordPointer = ns::TexCoordPointer;       \
    xglEnableClientState = ns::EnableClientState;   \
    xglDisableClientState = ns::DisableClientState; \
    xglEnable = ns::Enable;                         \
    xglDisable = ns::Disable;                       \
  } while (0)

// Replaces the fifteen entry points with those of `mode`.
void Route(TMapTexCoordMode mode) {
  // Checked before any pointer is replaced, for the three routings that use the multitexture entry
  // points.
  if (mode == mtcmSecond || mode == mtcmDual || mode == mtcmArbitrary)
    Assert(GL_ARB_multitexture, "Multitexturing needs GL_ARB_multitexture");
  switch (mode) {
    case mtcmNull: PELU_ROUTE(null_route); break;
    case mtcmMain: PELU_ROUTE(main_route); break;
    case mtcmSecond: PELU_ROUTE(second_route); break;
    case mtcmDual: PELU_ROUTE(dual_route); break;
    case mtcmArbitrary: PELU_ROUTE(arbitrary_route); break;
    default: Assert(false, "Invalid texture coordinate mapping"); break;
  }
  g_mode = mode;
}

#undef PELU_ROUTE

// A request: recorded while an update is open, applied otherwise when it changes the routing.
void Request(TMapTexCoordMode mode) {
  // Inside an update the request only overwrites the pending one, so several requests collapse
  // into the last; outside, an unchanged mode costs nothing.
  if (g_updateCount > 0)
    g_requested = mode;
  else if (g_mode != mode)
    Route(mode);
}

}  // namespace

// The pointers start on the null set, so texture calls made before InitializeXOpenGL do nothing.
void (*xglTexCoord2f)(GLfloat, GLfloat) = null_route::TexCoord2f;
void (*xglTexCoord2fv)(const GLfloat*) = null_route::TexCoord2fv;
void (*xglTexCoord3f)(GLfloat, GLfloat, GLfloat) = null_route::TexCoord3f;
void (*xglTexCoord3fv)(const GLfloat*) = null_route::TexCoord3fv;
void (*xglTexCoord4f)(GLfloat, GLfloat, GLfloat, GLfloat) = null_route::TexCoord4f;
void (*xglTexCoord4fv)(const GLfloat*) = null_route::TexCoord4fv;
void (*xglTexGenf)(GLenum, GLenum, GLfloat) = null_route::TexGenf;
void (*xglTexGenfv)(GLenum, GLenum, const GLfloat*) = null_route::TexGenfv;
void (*xglTexGeni)(GLenum, GLenum, GLint) = null_route::TexGeni;
void (*xglTexGeniv)(GLenum, GLenum, const GLint*) = null_route::TexGeniv;
void (*xglTexCoordPointer)(GLint, GLenum, GLsizei, const void*) = null_route::TexCoordPointer;
void (*xglEnableClientState)(GLenum) = null_route::EnableClientState;
void (*xglDisableClientState)(GLenum) = null_route::DisableClientState;
void (*xglEnable)(GLenum) = null_route::Enable;
void (*xglDisable)(GLenum) = null_route::Disable;

void xglMapTexCoordToNull() { Request(mtcmNull); }

void xglMapTexCoordToMain() { Request(mtcmMain); }

// Goes through the public Null request, so the forbid rule also respects an open update.
void xglMapTexCoordToSecond() {
  if (g_secondForbidden)
    xglMapTexCoordToNull();
  else
    Request(mtcmSecond);
}

void xglMapTexCoordToDual() {
  if (g_secondForbidden)
    xglMapTexCoordToMain();
  else
    Request(mtcmDual);
}

// The list is filtered into a separate vector before g_units is replaced, so the forbid rule holds
// for every list; order and duplicates are kept as given.
void xglMapTexCoordToArbitrary(const std::vector<GLenum>& units) {
  std::vector<GLenum> kept;
  kept.reserve(units.size());
  for (GLenum u : units)
    if (!(g_secondForbidden && u == GL_TEXTURE1_ARB)) kept.push_back(u);
  // Replaced at once even while an update is open, so with the arbitrary routing already in effect
  // the new units take over immediately, not at xglEndUpdate.
  g_units = std::move(kept);
  // Already arbitrary: the routed calls read the new list, nothing to replace.
  Request(mtcmArbitrary);
}

// Bits 0..7 become GL_TEXTURE0_ARB + k in increasing k; higher bits are ignored. Example: 0b101
// gives units 0 and 2.
void xglMapTexCoordToArbitrary(uint32_t unitBits) {
  std::vector<GLenum> units;
  for (GLenum k = 0; k < 8; ++k)
    if (unitBits & (1u << k)) units.push_back(GL_TEXTURE0_ARB + k);
  xglMapTexCoordToArbitrary(units);
}

// Merges with the present (or pending) routing: with Main in effect (bits 1), adding 4 routes to
// units 0 and 2 as an arbitrary list. Null or Undefined fail the assertion in
// xglGetBitWiseMapping.
void xglMapTexCoordToArbitraryAdd(uint32_t unitBits) { xglMapTexCoordToArbitrary(unitBits | xglGetBitWiseMapping()); }

uint32_t xglGetBitWiseMapping() {
  // Bit k stands for unit k: Main is unit 0, Second unit 1, Dual both.
  switch (g_updateCount > 0 ? g_requested : g_mode) {
    case mtcmMain: return 1;
    case mtcmSecond: return 2;
    case mtcmDual: return 3;
    case mtcmArbitrary: {
      uint32_t bits = 0;
      // GL_TEXTURE0_ARB has its low five bits clear, so u & 31 is the unit's index, e.g.
      // GL_TEXTURE0_ARB + 3 sets bit 3.
      for (GLenum u : g_units) bits |= 1u << (u & 31);
      return bits;
    }
    default: Assert(false, "No texture coordinate mapping"); return 0;
  }
}

void xglBeginUpdate() {
  // Only the outermost begin seeds the request; inner begins just deepen the nesting.
  if (g_updateCount++ == 0) g_requested = g_mode;
}

void xglEndUpdate() {
  Assert(g_updateCount > 0, "Unbalanced xglEndUpdate");
  // Inner ends return here, and so does an outermost end whose request equals the routing in
  // effect, for which nothing has to change.
  if (--g_updateCount > 0 || g_requested == g_mode) return;
  // The count is zero now, so the public requests apply at once; they check the forbid flag again
  // as it stands at this moment.
  switch (g_requested) {
    case mtcmNull: xglMapTexCoordToNull(); break;
    case mtcmMain: xglMapTexCoordToMain(); break;
    case mtcmDual: xglMapTexCoordToDual(); break;
    case mtcmSecond: xglMapTexCoordToSecond(); break;
    // The list is copied and passed back through the filter, so units forbidden since the request
    // are dropped before the routing changes.
    case mtcmArbitrary: xglMapTexCoordToArbitrary(std::vector<GLenum>(g_units)); break;
    default: Assert(false, "Invalid texture coordinate mapping"); break;
  }
}

void xglForbidSecondTextureUnit() { g_secondForbidden = true; }

void xglAllowSecondTextureUnit() { g_secondForbidden = false; }

bool xglSecondTextureUnitForbidden() { return g_secondForbidden; }

TMapTexCoordMode xglMapTexCoordMode() { return g_mode; }

const std::vector<GLenum>& xglMappedUnits() { return g_units; }

// Resets the nesting and the forbid flag and empties the unit list; Route sets g_mode to Null
// along with the pointers.
void InitializeXOpenGL() {
  g_updateCount = 0;
  g_secondForbidden = false;
  g_units.clear();
  Route(mtcmNull);
}
