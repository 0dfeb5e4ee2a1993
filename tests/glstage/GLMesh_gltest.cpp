// The vertex-list mesh: the arrays it hands to OpenGL, its extents and growth, locking into
// driver memory through recording fakes, and real pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "GLObjectsTestSupport.h"
#include "glstage/Source/GLMesh.h"

namespace {

using gltest::ObjectPictureTest;

// The array calls of one drawing: the interleaved format (or 0 for separate pointers), its
// stride and address, the separate pointers, and the drawn primitive with its count.
struct ArrayCalls {
  // Checks what a vertex-list mesh hands OpenGL by wrapping GLDispatch entries in recorders that
  // note their arguments and forward to the saved table, then comparing pointers with byte offsets
  // into the 48-byte vertex records. The recorded state sits in globals, because the replacement
  // lambdas capture nothing; ArrayRecorder and LockingTest each put the whole table back when
  // done. The vertex-list tests cover extents, cached dimensions and growth of capacity in steps
  // of 256. Locked lists use FakeDriverMemory, which hands out heap blocks, counts calls and
  // checks each free against the blocks it gave.
  GLenum format = 0;
  // -1 means the call never happened, since a real stride is never negative.
  GLsizei stride = -1;
  const void* pointer = nullptr;
  GLsizei texStride = -1, vertexStride = -1;
  const void* texPointer = nullptr;
  const void* vertexPointer = nullptr;
  GLenum primitive = 0;
  // -1 means DrawArrays was not called.
  GLsizei count = -1;
};

ArrayCalls g_calls;
TGLDispatchTable g_saved;

class ArrayRecorder {
 public:
  ArrayRecorder() {
    g_saved = GLDispatch;
    // Cleared for each recording, so stale values from an earlier drawing cannot pass.
    g_calls = {};
    GLDispatch.InterleavedArrays = [](GLenum format, GLsizei stride, const void* pointer) {
      g_calls.format = format;
      g_calls.stride = stride;
      g_calls.pointer = pointer;
      g_saved.InterleavedArrays(format, stride, pointer);
    };
    GLDispatch.TexCoordPointer = [](GLint size, GLenum type, GLsizei stride, const void* pointer) {
      g_calls.texStride = stride;
      g_calls.texPointer = pointer;
      g_saved.TexCoordPointer(size, type, stride, pointer);
    };
    GLDispatch.VertexPointer = [](GLint size, GLenum type, GLsizei stride, const void* pointer) {
      g_calls.vertexStride = stride;
      g_calls.vertexPointer = pointer;
      g_saved.VertexPointer(size, type, stride, pointer);
    };
    GLDispatch.DrawArrays = [](GLenum mode, GLint first, GLsizei count) {
      g_calls.primitive = mode;
      g_calls.count = count;
      g_saved.DrawArrays(mode, first, count);
    };
  }
  ~ArrayRecorder() { GLDispatch = g_saved; }
};

class MeshTest : public ObjectPictureTest {};

TEST_F(MeshTest, EveryVertexModeAndModeHandsTheRightArrays) {
  const struct {
    TVertexMode mode;
    GLenum format;
    GLsizei stride;
    // Offsets in a record of T2 C4 N3 V3 floats, 48 bytes: vmV points at the position, 9 floats or
    // 36 bytes in; vmVN at the normal, 24 bytes in; vmVNC at the colour, 8 bytes in. The full
    // format packs exactly 48 bytes and starts at byte 0 with stride 0. vmVT records format 0:
    // separate pointers.
    ptrdiff_t offset;
  } formats[] = {{vmV, GL_V3F, 48, 36},          {vmVN, GL_N3F_V3F, 48, 24},
                 {vmVNC, GL_C4F_N3F_V3F, 48, 8}, {vmVNCT, GL_T2F_C4F_N3F_V3F, 0, 0},
                 {vmVNT, GL_T2F_C4F_N3F_V3F, 0, 0}, {vmVT, 0, -1, 0}};
  const struct {
    TMeshMode mode;
    GLenum primitive;
  } primitives[] = {{mmTriangleStrip, GL_TRIANGLE_STRIP}, {mmTriangleFan, GL_TRIANGLE_FAN},
                    {mmTriangles, GL_TRIANGLES},          {mmQuadStrip, GL_QUAD_STRIP},
                    {mmQuads, GL_QUADS},                  {mmPolygon, GL_POLYGON}};
  auto* mesh = Add<TGLMesh>();
  // Start of the records; recorded pointers are checked as byte offsets from here.
  const auto* base = reinterpret_cast<const uint8_t*>(mesh->Vertices()->Records());
  for (const auto& f : formats)
    for (const auto& p : primitives) {
      SCOPED_TRACE(testing::Message() << "vertex mode " << int(f.mode) << ", mode " << int(p.mode));
      mesh->SetVertexMode(f.mode);
      mesh->SetMode(p.mode);
      ArrayRecorder recorder;
      RenderOrtho();
      EXPECT_EQ(g_calls.format, f.format);
      EXPECT_EQ(g_calls.primitive, p.primitive);
      // A new mesh has three vertices.
      EXPECT_EQ(g_calls.count, 3);
      if (f.format != 0) {
        EXPECT_EQ(g_calls.stride, f.stride);
        EXPECT_EQ(static_cast<const uint8_t*>(g_calls.pointer) - base, f.offset);
      } else {
        // The texture point at byte 0 and the position at byte 36 of each 48-byte record.
        EXPECT_EQ(g_calls.texStride, 48);
        EXPECT_EQ(g_calls.vertexStride, 48);
        EXPECT_EQ(static_cast<const uint8_t*>(g_calls.texPointer) - base, 0);
        EXPECT_EQ(static_cast<const uint8_t*>(g_calls.vertexPointer) - base, 36);
      }
      // The forwarded calls must not leave a GL error.
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
  // One past the last vertex mode must be refused with this message.
  mesh->SetVertexMode(static_cast<TVertexMode>(vmVT + 1));
  try {
    RenderOrtho();
    // Reached only if RenderOrtho did not throw.
    ADD_FAILURE() << "no assertion";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Interleaved Array format not supported yet. Sorry.");
  }
}

TEST_F(MeshTest, ANewMeshDrawsOneTriangleFacingZ) {
  auto* mesh = Add<TGLMesh>();
  EXPECT_EQ(mesh->Mode(), mmTriangleStrip);
  EXPECT_EQ(mesh->VertexMode(), vmVNCT);
  ASSERT_EQ(mesh->Vertices()->Count(), 3);
  const TAffineVector positions[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    const TVertexData& v = mesh->Vertices()->Vertices(i);
    EXPECT_EQ(std::memcmp(&v.Coord, &positions[i], sizeof(TAffineVector)), 0);
    EXPECT_EQ(v.Normal.X, 0);
    EXPECT_EQ(v.Normal.Y, 0);
    EXPECT_EQ(v.Normal.Z, 1);
    // Colour alpha is 0 in every default vertex.
    EXPECT_EQ(v.Color.W, 0);
  }
  // Seen down -Z the triangle covers x, y > 0 with x + y < 1, in its black vertex colour.
  const QImage expected = gltest::BuildPicture([](double x, double y) {
    return x > 0 && y > 0 && x + y < 1 ? QColor(0, 0, 0) : QColor();
  });
  // Pixels whose centres lie on the hypotenuse may go either way.
  EXPECT_TRUE(gltest::PicturesMatch(RenderOrtho(), expected, 128, 0.1));
}

TEST_F(MeshTest, TextureAndPositionOfVmVTComeFromTheirOwnBytes) {
  rci_.IgnoreMaterials = true;
  auto* mesh = Add<TGLMesh>();
  TVertexList list(nullptr);
  const TVector red{1, 0, 0, 1};
  const TAffineVector n{0, 0, 1};
  list.AddVertex({-1, -1, 0}, n, red, {0, 0});
  list.AddVertex({1, -1, 0}, n, red, {1, 0});
  list.AddVertex({1, 1, 0}, n, red, {1, 1});
  list.AddVertex({-1, 1, 0}, n, red, {0, 1});
  mesh->Vertices()->Assign(&list);
  mesh->SetMode(mmQuads);
  mesh->SetVertexMode(vmVT);
  // vmVT passes only texture points and positions, so the red vertex colour does not reach the
  // picture; the expected image is the texture alone.
  UseTexture();
  const QImage expected = gltest::BuildPicture([](double x, double y) { return gltest::TextureAt((x + 1) / 2, (y + 1) / 2); });
  EXPECT_TRUE(gltest::PicturesMatch(RenderOrtho(), expected, 0, 0));
}

TEST(VertexList, ExtentsAreSymmetricAndCachedUntilAStructureChange) {
  TGLMesh mesh(nullptr);
  // The default triangle spans 0 to 1 on each axis, giving 1, 1, 1.
  TVector d = mesh.AxisAlignedDimensionsUnscaled();
  EXPECT_EQ(d.X, 1);
  EXPECT_EQ(d.Y, 1);
  EXPECT_EQ(d.Z, 1);
  mesh.Vertices()->AddVertex({-1, -0.5f, 0}, {0, 0, 1}, {}, {});
  mesh.Vertices()->AddVertex({3, 0.25f, -2}, {0, 0, 1}, {}, {});
  d = mesh.AxisAlignedDimensionsUnscaled();
  // Each dimension is the larger absolute extent on that axis: X -1 to 3 gives 3, Y -0.5 to 1
  // gives 1, Z -2 to 1 gives 2.
  EXPECT_EQ(d.X, 3);
  EXPECT_EQ(d.Y, 1);
  EXPECT_EQ(d.Z, 2);
  TAffineVector min, max;
  mesh.Vertices()->GetExtents(min, max);
  EXPECT_EQ(min.X, -1);
  EXPECT_EQ(max.X, 3);
  EXPECT_EQ(min.Z, -2);

  TGLMesh copy(nullptr);
  // Computed once first, so Assign must drop the cached value for X to read 3 afterwards.
  copy.AxisAlignedDimensionsUnscaled();
  copy.Assign(&mesh);
  EXPECT_EQ(copy.Vertices()->Count(), 5);
  // After Assign the capacity equals the count, 5, not a multiple of 256.
  EXPECT_EQ(copy.Vertices()->Capacity(), 5);
  EXPECT_EQ(copy.AxisAlignedDimensionsUnscaled().X, 3);
}

TEST(VertexList, GrowsBy256Records) {
  TVertexList list(nullptr);
  // No storage until the first add.
  EXPECT_EQ(list.Capacity(), 0);
  int changes = 0;
  // A list tells of changes only through an owner.
  TGLMesh owner(nullptr);
  TVertexList owned(&owner);
  owned.ChangedEvent = [&](TObject*) { ++changes; };
  for (int i = 0; i < 257; ++i) {
    owned.AddVertex({float(i), 0, 0}, {}, {}, {});
    // The first add reserves 256 records; the 257th raises the capacity to 512.
    if (i == 0) EXPECT_EQ(owned.Capacity(), 256);
    if (i == 255) EXPECT_EQ(owned.Capacity(), 256);
  }
  EXPECT_EQ(owned.Capacity(), 512);
  EXPECT_EQ(owned.Count(), 257);
  EXPECT_EQ(owned.Vertices(256).Coord.X, 256);
  // One change event per added vertex.
  EXPECT_EQ(changes, 257);
}

// Driver memory through fakes: Mesa has no GL_NV_vertex_array_range.
struct FakeDriverMemory {
  // Every block still handed out, so frees can be checked and leftover memory seen.
  static inline std::vector<std::vector<uint8_t>*> blocks;
  static inline int allocations = 0, frees = 0, ranges = 0, flushes = 0;
  static inline bool fail = false;
  static void* Allocate(GLsizei size, GLfloat, GLfloat, GLfloat priority) {
    ++allocations;
    // The mesh is expected to ask for priority 0.5.
    EXPECT_EQ(priority, 0.5f);
    if (fail) return nullptr;
    // One byte more than asked for; the check on block size below expects 3 x 48 + 1 = 145.
    auto* block = new std::vector<uint8_t>(static_cast<size_t>(size) + 1);
    blocks.push_back(block);
    return block->data();
  }
  static void Free(void* pointer) {
    ++frees;
    for (auto it = blocks.begin(); it != blocks.end(); ++it)
      if ((*it)->data() == pointer) {
        delete *it;
        blocks.erase(it);
        return;
      }
    // Only reached when the pointer matches no block.
    ADD_FAILURE() << "freed memory the fake did not give";
  }
};

class LockingTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    saved_ = GLDispatch;
    // The extension flag is global, so it is saved here and restored in TearDown.
    savedFlag_ = GL_NV_vertex_array_range;
    FakeDriverMemory::allocations = FakeDriverMemory::frees = FakeDriverMemory::ranges = FakeDriverMemory::flushes = 0;
    FakeDriverMemory::fail = false;
    GLDispatch.XAllocateMemoryNV = &FakeDriverMemory::Allocate;
    GLDispatch.XFreeMemoryNV = &FakeDriverMemory::Free;
    GLDispatch.VertexArrayRangeNV = [](GLsizei, const void*) { ++FakeDriverMemory::ranges; };
    GLDispatch.FlushVertexArrayRangeNV = [] { ++FakeDriverMemory::flushes; };
    // The range's client state is unknown to Mesa: kept from it.
    GLDispatch.EnableClientState = [](GLenum array) {
      // Goes through the static table because these lambdas cannot capture saved_.
      if (array != GL_VERTEX_ARRAY_RANGE_NV) g_savedTable().EnableClientState(array);
    };
    GLDispatch.DisableClientState = [](GLenum array) {
      if (array != GL_VERTEX_ARRAY_RANGE_NV) g_savedTable().DisableClientState(array);
    };
    // Holds the table from before the replacements, so forwarded calls reach real GL.
    g_savedTable() = saved_;
  }
  void TearDown() override {
    GLDispatch = saved_;
    GL_NV_vertex_array_range = savedFlag_;
    MeshTest::TearDown();
  }
  static TGLDispatchTable& g_savedTable() {
    static TGLDispatchTable table;
    return table;
  }
  TGLDispatchTable saved_;
  bool savedFlag_ = false;
};

TEST_F(LockingTest, NothingWithoutTheExtensionOrAContext) {
  TGLMesh mesh(nullptr);
  GL_NV_vertex_array_range = false;
  mesh.Vertices()->SetLocked(true);
  // Without the extension, locking is refused.
  EXPECT_FALSE(mesh.Vertices()->Locked());
  GL_NV_vertex_array_range = true;
  context_->Deactivate();
  mesh.Vertices()->SetLocked(true);
  // With the extension but no current context, locking is refused too.
  EXPECT_FALSE(mesh.Vertices()->Locked());
  context_->Activate();
  // Unlocking a list that is not locked frees nothing.
  mesh.Vertices()->SetLocked(false);
  EXPECT_EQ(FakeDriverMemory::allocations, 0);
  EXPECT_EQ(FakeDriverMemory::frees, 0);
}

TEST_F(LockingTest, LockedRecordsLiveInDriverMemory) {
  GL_NV_vertex_array_range = true;
  auto* mesh = Add<TGLMesh>();
  TVertexList* list = mesh->Vertices();
  const TVertexData* processRecords = list->Records();
  list->SetLocked(true);
  ASSERT_TRUE(list->Locked());
  // Locking moves the records into the block from the fake.
  EXPECT_NE(list->Records(), processRecords);
  EXPECT_EQ(FakeDriverMemory::blocks.size(), 1u);
  EXPECT_EQ(FakeDriverMemory::blocks[0]->size(), 3u * 48 + 1);
  EXPECT_EQ(list->Vertices(1).Coord.Y, 1);

  try {
    list->AddVertex({}, {}, {}, {});
    ADD_FAILURE() << "added to a locked list";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot add to a locked list !");
  }
  // The refused add leaves the count at 3.
  EXPECT_EQ(list->Count(), 3);

  // A directly drawn mesh brackets its drawing with the range.
  mesh->SetStyleFlags(mesh->StyleFlags() + TGLStyleFlags{sfDirectDraw});
  RenderOrtho();
  EXPECT_EQ(FakeDriverMemory::ranges, 1);
  // One range call and one flush for the single drawing.
  EXPECT_EQ(FakeDriverMemory::flushes, 1);

  // Assigning into a locked list gives the driver memory back first.
  TVertexList other(nullptr);
  other.AddVertex({5, 6, 7}, {}, {}, {});
  list->Assign(&other);
  EXPECT_FALSE(list->Locked());
  // The block is freed before the single vertex is copied in.
  EXPECT_EQ(FakeDriverMemory::frees, 1);
  EXPECT_TRUE(FakeDriverMemory::blocks.empty());
  EXPECT_EQ(list->Vertices(0).Coord.Z, 7);

  list->SetLocked(true);
  list->SetLocked(false);
  EXPECT_EQ(FakeDriverMemory::frees, 2);
  // Unlocking copies the records back, so the vertex keeps Z 7.
  EXPECT_EQ(list->Vertices(0).Coord.Z, 7);

  // A list freed while locked gives its driver memory back too.
  list->SetLocked(true);
  delete mesh;
  // Deleting the mesh frees its locked list's block.
  EXPECT_TRUE(FakeDriverMemory::blocks.empty());
}

TEST_F(LockingTest, AFailedAllocationLeavesTheListUsable) {
  GL_NV_vertex_array_range = true;
  FakeDriverMemory::fail = true;
  TGLMesh mesh(nullptr);
  mesh.Vertices()->SetLocked(true);
  // One allocation is tried; its failure leaves the list unlocked.
  EXPECT_EQ(FakeDriverMemory::allocations, 1);
  EXPECT_FALSE(mesh.Vertices()->Locked());
  mesh.Vertices()->AddVertex({}, {}, {}, {});
  // Adding still works: 3 default vertices plus one gives 4.
  EXPECT_EQ(mesh.Vertices()->Count(), 4);
}

}  // namespace
