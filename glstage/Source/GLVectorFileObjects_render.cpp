// Drawing of mesh objects: vertex arrays and buffer objects, the immediate triangle path, the
// library-material passes over the face groups and the lightmap unit.
#include "glstage/Source/GLVectorFileObjects.h"

#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/XOpenGL.h"

namespace {

// Draws a mesh object with OpenGL, either by declaring client arrays that face groups then draw
// from, or by sending each vertex between glBegin and glEnd. Arrays come from buffer objects when
// allowed and outside any display list, otherwise from the lists' own memory; validBuffers_
// records which buffers hold current data, and PrepareBuffers clears it. BuildList resets the
// declared state, sets up colour material when there is one colour per vertex, draws by mode, and
// releases the arrays and pops the attributes on both normal and exceptional exit. With a material
// library, face groups are drawn in material passes, either in list order or gathered by material.
const char* const kAssertion = "Assertion failed (GLVectorFileObjects)";

// Valid-buffer bits.
constexpr uint32_t kVerticesBuffer = 1, kNormalsBuffer = 2, kColorsBuffer = 4, kTexCoordsBuffer = 8,
                   kLightmapBuffer = 16, kExtraBuffers = 32;

// Pass numbers of grouped material rendering, shared by all mesh objects.
int32_t g_renderTagCounter = 0;

// The texture-coordinate routing as unit bits; 0 while it routes nowhere.
int32_t CurrentTexMapping() {
  // Null and undefined modes both give 0, so comparisons treat them alike as routing nowhere.
  const TMapTexCoordMode mode = xglMapTexCoordMode();
  if (mode == mtcmNull || mode == mtcmUndefined) return 0;
  return static_cast<int32_t>(xglGetBitWiseMapping());
}

// Creates the handle on first use, then uploads the whole list, Count times ItemSize bytes, and
// unbinds: 10 items with an ItemSize of 12 upload 120 bytes.
void FillBuffer(std::unique_ptr<TGLVBOArrayBufferHandle>& handle, const TBaseList* list) {
  if (handle == nullptr) {
    handle = std::make_unique<TGLVBOArrayBufferHandle>();
    handle->AllocateHandle();
  }
  handle->BindBufferData(list->ItemAddress(0), static_cast<GLsizeiptr>(list->Count()) * list->ItemSize(),
                         GL_DYNAMIC_DRAW_ARB);
  handle->UnBind();
}

}  // namespace

// An array is usable only with exactly one entry per vertex: 100 normals for 100 vertices qualify,
// 99 do not, and an empty list never does.
bool TMeshObject::ArrayUsable(int32_t count) const { return count > 0 && count == Vertices()->Count(); }

// Refills only the lists that are non-empty and not yet marked valid, then marks them. All extra
// sets share one bit, so they are refilled together; the handle vector grows to their number but
// never shrinks.
void TMeshObject::BuildBufferObjects() {
  struct Slot {
    std::unique_ptr<TGLVBOArrayBufferHandle>* handle;
    const TBaseList* list;
    uint32_t bit;
  };
  const Slot lists[] = {{&verticesHandle_, Vertices(), kVerticesBuffer},
                        {&normalsHandle_, Normals(), kNormalsBuffer},
                        {&colorsHandle_, colors_.get(), kColorsBuffer},
                        {&texCoordsHandle_, texCoords_.get(), kTexCoordsBuffer},
                        {&lightmapHandle_, lightmapTexCoords_.get(), kLightmapBuffer}};
  for (const Slot& slot : lists) {
    if (slot.list->Count() > 0 && (validBuffers_ & slot.bit) == 0) {
      FillBuffer(*slot.handle, slot.list);
      validBuffers_ |= slot.bit;
    }
  }
  if ((validBuffers_ & kExtraBuffers) == 0) {
    if (extraTexCoordsHandles_.size() < extraTexCoords_.size()) extraTexCoordsHandles_.resize(extraTexCoords_.size());
    for (size_t j = 0; j < extraTexCoords_.size(); ++j) {
      if (extraTexCoords_[j]->Count() > 0) FillBuffer(extraTexCoordsHandles_[j], extraTexCoords_[j].get());
    }
    validBuffers_ |= kExtraBuffers;
  }
  CheckOpenGLError();
}

// Declares each array the current pass can use and records it, so that ReleaseArrays undoes only
// those. Once declared, a later call only re-points the texture coordinates when the routing has
// changed, unless evenIfAlreadyDeclared asks for a full declaration. A DrawState of 1 skips the
// routing checks.
void TMeshObject::DeclareArrays(TRenderContextInfo& rci, bool evenIfAlreadyDeclared) {
  const bool picking = rci.DrawState == 1;
  if (arraysDeclared_ && !evenIfAlreadyDeclared) {
    // A material of a later group may have changed the texture-coordinate routing.
    if (!rci.IgnoreMaterials && !picking && ArrayUsable(texCoords_->Count())) {
      const int32_t mapping = CurrentTexMapping();
      if (mapping != lastXOpenGLTexMapping_) {
        if (declaredWithBuffers_) texCoordsHandle_->Bind();
        xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        xglTexCoordPointer(2, GL_FLOAT, sizeof(TAffineVector), declaredWithBuffers_ ? nullptr : texCoords_->List());
        if (declaredWithBuffers_) texCoordsHandle_->UnBind();
        declaredArrays_.Include(daTexCoord);
        lastXOpenGLTexMapping_ = mapping;
      }
    }
    return;
  }
  if (useBufferObjects_) {
    GLint listIndex = 0;
    if (GL_ARB_vertex_buffer_object) glGetIntegerv(GL_LIST_INDEX, &listIndex);
    // Cleared for good: a display list would capture buffer offsets, not the data.
    useBufferObjects_ = GL_ARB_vertex_buffer_object && listIndex == 0;
  }
  declaredWithBuffers_ = useBufferObjects_;
  if (declaredWithBuffers_) BuildBufferObjects();
  declaredArrays_ = {};
  declaredExtraUnits_.clear();
  const bool buffers = declaredWithBuffers_;
  // Binds the list's buffer when drawing from buffers and gives the pointer to declare.
  auto source = [buffers](std::unique_ptr<TGLVBOArrayBufferHandle>& handle, const TBaseList* list) -> const void* {
    if (!buffers) return list->ItemAddress(0);
    handle->Bind();
    return nullptr;
  };
  if (Vertices()->Count() == 0) {
    glDisableClientState(GL_VERTEX_ARRAY);
  } else {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, source(verticesHandle_, Vertices()));
    declaredArrays_.Include(daVertex);
  }
  // Tracks the lightmap array because vertex arrays are not locked while it is declared.
  bool lightmapDeclared = false;
  if (rci.IgnoreMaterials) {
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
  } else {
    // A list shorter than the vertices would have the driver read past its end.
    if (ArrayUsable(Normals()->Count())) {
      glEnableClientState(GL_NORMAL_ARRAY);
      glNormalPointer(GL_FLOAT, 0, source(normalsHandle_, Normals()));
      declaredArrays_.Include(daNormal);
    } else {
      glDisableClientState(GL_NORMAL_ARRAY);
    }
    if (ArrayUsable(colors_->Count())) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(4, GL_FLOAT, 0, source(colorsHandle_, colors_.get()));
      declaredArrays_.Include(daColor);
    } else {
      glDisableClientState(GL_COLOR_ARRAY);
    }
    if (ArrayUsable(texCoords_->Count())) {
      const void* pointer = source(texCoordsHandle_, texCoords_.get());
      xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
      xglTexCoordPointer(2, GL_FLOAT, sizeof(TAffineVector), pointer);
      declaredArrays_.Include(daTexCoord);
    } else {
      xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Unit 1 takes the lightmap coordinates and extra set j goes to unit j; the client unit is set
    // back to 0 afterwards.
    if (GL_ARB_multitexture) {
      if (ArrayUsable(lightmapTexCoords_->Count())) {
        glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glTexCoordPointer(2, GL_FLOAT, sizeof(TAffineVector), source(lightmapHandle_, lightmapTexCoords_.get()));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        declaredArrays_.Include(daLightmap);
        lightmapDeclared = true;
      }
      for (size_t j = 0; j < extraTexCoords_.size(); ++j) {
        if (!ArrayUsable(extraTexCoords_[j]->Count())) continue;
        glClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(j));
        glTexCoordPointer(4, GL_FLOAT, sizeof(TVector), source(extraTexCoordsHandles_[j], extraTexCoords_[j].get()));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        declaredExtraUnits_.push_back(static_cast<int32_t>(j));
      }
      glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
  }
  if (buffers) glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  // Arrays are locked only when drawn from client memory, with vertices present and no lightmap
  // array; the lock covers all vertices.
  arraysLocked_ = GL_EXT_compiled_vertex_array && !lightmapDeclared && !buffers && Vertices()->Count() > 0;
  if (arraysLocked_) glLockArraysEXT(0, Vertices()->Count());
  lastLightmapIndex_ = -1;
  arraysDeclared_ = true;
  lightmapArrayEnabled_ = false;
  // Records the routing at declaration so that the early path above can notice a later change;
  // picking keeps the earlier value.
  if (!picking) lastXOpenGLTexMapping_ = CurrentTexMapping();
}

// Undoes DeclareArrays: the lightmap unit, the lock, then only the arrays recorded as declared,
// leaving client unit 0 active.
void TMeshObject::ReleaseArrays(TRenderContextInfo& rci) {
  if (!arraysDeclared_) return;
  DisableLightmapUnit(rci);
  if (arraysLocked_) glUnlockArraysEXT();
  arraysLocked_ = false;
  if (declaredArrays_.Contains(daVertex)) glDisableClientState(GL_VERTEX_ARRAY);
  if (declaredArrays_.Contains(daNormal)) glDisableClientState(GL_NORMAL_ARRAY);
  if (declaredArrays_.Contains(daColor)) glDisableClientState(GL_COLOR_ARRAY);
  if (declaredArrays_.Contains(daTexCoord)) xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (declaredArrays_.Contains(daLightmap) || !declaredExtraUnits_.empty()) {
    if (declaredArrays_.Contains(daLightmap)) {
      glClientActiveTextureARB(GL_TEXTURE1_ARB);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    for (int32_t j : declaredExtraUnits_) {
      glClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(j));
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
  declaredArrays_ = {};
  declaredExtraUnits_.clear();
  arraysDeclared_ = false;
}

// Enables 2D texturing on unit 1 and goes back to unit 0; the flag keeps repeated calls from
// enabling it again. Arrays must already be declared.
void TMeshObject::EnableLightmapUnit(TRenderContextInfo& rci) {
  if (!GL_ARB_multitexture || rci.IgnoreMaterials) return;
  Assert(arraysDeclared_, kAssertion);
  if (lightmapArrayEnabled_) return;
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glEnable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  lightmapArrayEnabled_ = true;
}

void TMeshObject::DisableLightmapUnit(TRenderContextInfo& rci) {
  if (!GL_ARB_multitexture || rci.IgnoreMaterials || !lightmapArrayEnabled_) return;
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  lightmapArrayEnabled_ = false;
}

// Only face-group drawing with a library uses the groups' cached materials, so only that path
// prepares them.
void TMeshObject::PrepareBuildList(TRenderContextInfo& rci) {
  if (mode_ != momFaceGroups || rci.MaterialLibrary == nullptr) return;
  for (int32_t i = 0; i < faceGroups_->Count(); ++i) {
    if (TGLLibMaterial* material = faceGroups_->Items(i)->MaterialCache()) material->Material()->PrepareBuildList();
  }
}

// Immediate path for triangle and strip modes. Each attribute is sent only when it has one entry
// per vertex. When extra sets exist, a usable set 0 takes the place of the plain texture
// coordinates on unit 0, and sets from 1 go to their own units. The vertex comes last in each
// step, as OpenGL takes the current attributes when a vertex is given.
void TMeshObject::DrawVertices(TRenderContextInfo& rci) {
  DeclareArrays(rci, false);
  const int32_t vertexCount = Vertices()->Count();
  const bool normalsMatch = Normals()->Count() == vertexCount;
  const bool texCoordsMatch = texCoords_->Count() == vertexCount;
  const bool colorsMatch = colors_->Count() == vertexCount;
  const bool hasExtra = !extraTexCoords_.empty();
  // Extra lists shorter than the vertices are left out, as their arrays are.
  std::vector<const TVector*> extra(extraTexCoords_.size(), nullptr);
  for (size_t j = 0; j < extra.size(); ++j) {
    if (GL_ARB_multitexture && ArrayUsable(extraTexCoords_[j]->Count())) extra[j] = extraTexCoords_[j]->List();
  }
  const TAffineVector* vertices = Vertices()->List();
  glBegin(mode_ == momTriangles ? GL_TRIANGLES : GL_TRIANGLE_STRIP);
  for (int32_t i = 0; i < vertexCount; ++i) {
    if (normalsMatch) glNormal3fv(&Normals()->List()[i].X);
    if (colorsMatch) glColor4fv(&colors_->List()[i].X);
    if (hasExtra) {
      if (extra[0] != nullptr) {
        glMultiTexCoord4fvARB(GL_TEXTURE0_ARB, &extra[0][i].X);
      } else if (texCoordsMatch) {
        xglTexCoord2fv(&texCoords_->List()[i].X);
      }
      for (size_t j = 1; j < extra.size(); ++j) {
        if (extra[j] != nullptr) glMultiTexCoord4fvARB(GL_TEXTURE0_ARB + static_cast<GLenum>(j), &extra[j][i].X);
      }
    } else if (texCoordsMatch) {
      xglTexCoord2fv(&texCoords_->List()[i].X);
    }
    glVertex3fv(&vertices[i].X);
  }
  glEnd();
}

// Without grouping, neighbouring groups that share a material are drawn inside one Apply and
// repeated while UnApply asks for another pass, and a group without a material draws on its own.
// With moroGroupByMaterial, the pass number marks groups already drawn, so each later group with
// the same material joins the first one's run wherever it is: materials A, B, A draw groups 0 and
// 2, then group 1.
void TMeshObject::DrawFaceGroupsWithLibrary(TRenderContextInfo& rci) {
  const int32_t n = faceGroups_->Count();
  auto group = [this](int32_t i) { return faceGroups_->Items(i); };
  if (!renderingOptions_.Contains(moroGroupByMaterial)) {
    int32_t i = 0;
    while (i < n) {
      TGLLibMaterial* material = group(i)->MaterialCache();
      if (material == nullptr) {
        group(i)->BuildList(rci);
        ++i;
        continue;
      }
      material->Apply(rci);
      int32_t end = i;
      try {
        do {
          for (end = i; end < n && group(end)->MaterialCache() == material; ++end) group(end)->BuildList(rci);
        } while (material->UnApply(rci));
      } catch (...) {
        material->UnApply(rci);
        throw;
      }
      i = end;
    }
  } else {
    // A new counter value for each call, so tags left by earlier calls do not match it.
    const int32_t pass = ++g_renderTagCounter;
    std::vector<TFaceGroup*> run;
    for (int32_t i = 0; i < n; ++i) {
      if (group(i)->RenderTag() == pass) continue;
      TGLLibMaterial* material = group(i)->MaterialCache();
      run.clear();
      for (int32_t j = i; j < n; ++j) {
        if (group(j)->MaterialCache() == material && group(j)->RenderTag() != pass) run.push_back(group(j));
      }
      for (TFaceGroup* g : run) g->SetRenderTag(pass);
      if (material != nullptr) material->Apply(rci);
      try {
        do {
          for (TFaceGroup* g : run) g->BuildList(rci);
        } while (material != nullptr && material->UnApply(rci));
      } catch (...) {
        if (material != nullptr) material->UnApply(rci);
        throw;
      }
    }
  }
  // Face culling in the state cache is brought back into line with the render context's setting
  // once the materials have run.
  if (rci.StateCache != nullptr) {
    const bool culling = rci.StateCache->States().Contains(gsCullFace);
    if (culling && !rci.FaceCulling) {
      rci.StateCache->Disable(gsCullFace);
    } else if (!culling && rci.FaceCulling) {
      rci.StateCache->Enable(gsCullFace);
    }
  }
}

// Clears the declared flag so this build declares its arrays afresh. Colour material is used when
// colours and vertices have the same count, both empty included, with ambient and diffuse
// following the colour; the enable bits are pushed so they come back afterwards.
void TMeshObject::BuildList(TRenderContextInfo& rci) {
  arraysDeclared_ = false;
  lastXOpenGLTexMapping_ = 0;
  const bool colorMaterial = Vertices()->Count() == colors_->Count();
  if (colorMaterial) {
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    if (rci.StateCache != nullptr) rci.StateCache->ResetMaterialColors();
  }
  try {
    switch (mode_) {
      case momTriangles:
      case momTriangleStrip:
        if (Vertices()->Count() > 0) DrawVertices(rci);
        break;
      case momFaceGroups:
        if (rci.MaterialLibrary != nullptr) {
          DrawFaceGroupsWithLibrary(rci);
        } else {
          // Without a library each group draws with whatever material state is current.
          for (int32_t i = 0; i < faceGroups_->Count(); ++i) faceGroups_->Items(i)->BuildList(rci);
        }
        break;
      default:
        Assert(false, kAssertion);
    }
  } catch (...) {
    // A group that does not fit its mesh object draws nothing; the state goes back as it was.
    if (colorMaterial) glPopAttrib();
    ReleaseArrays(rci);
    throw;
  }
  if (colorMaterial) glPopAttrib();
  ReleaseArrays(rci);
}
