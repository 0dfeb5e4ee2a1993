// Rendering contexts over EGL: activation nesting and its messages, the manager, shared lists and
// the OpenGL names a context owns.
#include <gtest/gtest.h>

#include <array>

#include "GLTestSupport.h"
#include "glstage/Source/Platform/GLContext.h"
#include "glstage/Source/Platform/GLEGLContext.h"

// Declared here rather than through the EGL header, whose context type clashes with EGLContext.
extern "C" void* eglGetCurrentContext();

namespace {

std::unique_ptr<TGLEGLContext> MakeContext(int width = 8, int height = 8) {
  auto context = std::make_unique<TGLEGLContext>();
  // A context with no output device, 8 x 8 unless the caller asks for another size.
  context->CreateMemoryContext(nullptr, width, height);
  return context;
}

template <class F>
std::string MessageOf(F&& action) {
  // Returns the message of the first Exception the action throws, or a fixed text that can never
  // match an expected message if nothing is thrown.
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

TEST(GLContextActivation, FreshContextHasTheDefaultRequirements) {
  TGLEGLContext context;
  // The defaults request 32 colour bits and no alpha, depth, stencil, accumulation or auxiliary
  // buffers.
  EXPECT_EQ((std::array<int, 6>{context.ColorBits(), context.AlphaBits(), context.DepthBits(), context.StencilBits(),
                                context.AccumBits(), context.AuxBuffers()}),
            (std::array<int, 6>{32, 0, 0, 0, 0, 0}));
  EXPECT_EQ(context.AntiAliasing(), aaDefault);
  EXPECT_TRUE(context.Options().Empty());
  EXPECT_EQ(context.Acceleration(), raUnknown);
  EXPECT_FALSE(context.Active());
  EXPECT_FALSE(context.IsValid());
  EXPECT_EQ(context.Manager(), nullptr);
  EXPECT_TRUE(context.SharedContexts().empty());
  EXPECT_TRUE(context.OwnedHandles().empty());
  EXPECT_EQ(context.FindSharingContext(), nullptr);
  // Created, it shares with itself only.
  context.CreateMemoryContext(nullptr, 2, 2);
  EXPECT_EQ(context.SharedContexts(), (std::vector<TGLContext*>{&context}));
  // A context alone in its sharing group has no other context to find, so the result stays null.
  EXPECT_EQ(context.FindSharingContext(), nullptr);
}

TEST(GLContextActivation, NestsOnTheCurrentContext) {
  auto context = MakeContext();
  EXPECT_FALSE(context->Active());
  // Activation nests: a second Activate only deepens the count, and the context stays current
  // until the matching second Deactivate.
  context->Activate();
  context->Activate();
  EXPECT_EQ(CurrentContext, context.get());
  context->Deactivate();
  EXPECT_EQ(CurrentContext, context.get());
  EXPECT_TRUE(context->Active());
  context->Deactivate();
  EXPECT_EQ(CurrentContext, nullptr);
  EXPECT_FALSE(context->Active());
  // A third Deactivate has nothing to balance and is rejected with this message.
  EXPECT_EQ(MessageOf([&] { context->Deactivate(); }), "Unbalanced context activations");
  // The unbalanced call leaves the context usable.
  context->Activate();
  EXPECT_EQ(CurrentContext, context.get());
  context->Deactivate();
}

TEST(GLContextActivation, IgnoringFailuresLeavesThePlatformContextCurrent) {
  auto context = MakeContext();
  // With failures ignored, Deactivate clears CurrentContext but leaves the EGL context current at
  // the platform level.
  ASSERT_TRUE(IgnoreContextFailures);
  context->Activate();
  void* platform = eglGetCurrentContext();
  ASSERT_NE(platform, nullptr);
  context->Deactivate();
  EXPECT_EQ(CurrentContext, nullptr);
  EXPECT_EQ(eglGetCurrentContext(), platform);

  // With failures reported, the same Activate and Deactivate also release the platform context.
  IgnoreContextFailures = false;
  context->Activate();
  context->Deactivate();
  IgnoreContextFailures = true;
  EXPECT_EQ(eglGetCurrentContext(), nullptr);
}

TEST(GLContextActivation, MessagesOfMisuse) {
  TGLEGLContext context;
  EXPECT_FALSE(context.IsValid());
  // Activating or sharing before creation, and creating twice, are each rejected with the message
  // shown.
  EXPECT_EQ(MessageOf([&] { context.Activate(); }), "Context not created");
  TGLEGLContext other;
  EXPECT_EQ(MessageOf([&] { context.ShareLists(&other); }), "Context not created");
  context.CreateMemoryContext(nullptr, 4, 4);
  EXPECT_EQ(MessageOf([&] { context.CreateMemoryContext(nullptr, 4, 4); }), "Context already created");
  EXPECT_EQ(MessageOf([&] { context.CreateContext(nullptr); }), "Context already created");

  context.Activate();
  // All eight pixel-format setters are refused while the context is active.
  const std::array<std::function<void()>, 8> setters = {
      [&] { context.SetDepthBits(16); },    [&] { context.SetColorBits(16); },
      [&] { context.SetAlphaBits(8); },     [&] { context.SetStencilBits(8); },
      [&] { context.SetAccumBits(8); },     [&] { context.SetAuxBuffers(1); },
      [&] { context.SetOptions({coDoubleBuffered}); }, [&] { context.SetAntiAliasing(aa4x); }};
  for (const auto& set : setters) EXPECT_EQ(MessageOf(set), "Cannot alter an active context");
  context.Deactivate();
  // Once deactivated, the same setters work again.
  context.SetDepthBits(16);
  EXPECT_EQ(context.DepthBits(), 16);
}

TEST(GLContextActivation, SecondContextTakesOverCurrent) {
  auto first = MakeContext();
  auto second = MakeContext();
  first->Activate();
  second->Activate();
  EXPECT_EQ(CurrentContext, second.get());
  // The first context is no longer current, so it can neither deactivate nor reactivate; only the
  // current context may.
  EXPECT_THROW(first->Deactivate(), EAssertionFailed);
  EXPECT_THROW(first->Activate(), EAssertionFailed);
  second->Deactivate();
  EXPECT_EQ(CurrentContext, nullptr);
}

TEST(GLContextCreation, ChoosesExactColourSizesAndRenders) {
  TGLEGLContext context;
  context.SetDepthBits(24);
  context.SetStencilBits(8);
  context.CreateMemoryContext(nullptr, 8, 4);
  EXPECT_EQ(context.Acceleration(), raSoftware);
  // Mesa lists 10-bit configurations first; 8/8/8 must be taken exactly.
  EXPECT_EQ(context.RedBits(), 8);
  EXPECT_EQ(context.GreenBits(), 8);
  EXPECT_EQ(context.BlueBits(), 8);
  EXPECT_EQ(context.ConfigAlphaBits(), 0);
  EXPECT_EQ(context.ConfigDepthBits(), 24);
  EXPECT_EQ(context.ConfigStencilBits(), 8);
  EXPECT_EQ(context.Samples(), 0);

  context.Activate();
  glViewport(0, 0, 8, 4);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(0.0f, 0.0f, 1.0f);
  glBegin(GL_QUADS);  // immediate mode: a compatibility context
  glVertex2f(-1.0f, -1.0f);
  glVertex2f(0.0f, -1.0f);
  glVertex2f(0.0f, 1.0f);
  glVertex2f(-1.0f, 1.0f);
  glEnd();
  // Eight by four pixels of four RGBA bytes; row 0 is the bottom row.
  std::array<GLubyte, 8 * 4 * 4> pixels{};
  glReadPixels(0, 0, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Pixel (1, 1) lies in the left half covered by the blue quad, which spans x from -1 to 0 in
  // normalized coordinates. Pixel (6, 2) lies in the right half, which keeps the clear colour.
  const GLubyte* left = &pixels[(1 * 8 + 1) * 4];
  const GLubyte* right = &pixels[(2 * 8 + 6) * 4];
  EXPECT_EQ(std::vector<int>(left, left + 3), (std::vector<int>{0, 0, 255}));
  // 0.5 of 255 lands on 127 or 128 depending on the rounding of the renderer.
  EXPECT_EQ(right[0], 255);
  EXPECT_NEAR(right[1], 128, 1);
  EXPECT_EQ(right[2], 0);
  context.Deactivate();
  context.DestroyContext();
  EXPECT_FALSE(context.IsValid());
  // Destroying the context also resets the acceleration it reported.
  EXPECT_EQ(context.Acceleration(), raUnknown);
  // A destroyed context can be created again.
  context.CreateContext(nullptr);
  EXPECT_TRUE(context.IsValid());
  context.Activate();
  EXPECT_EQ(CurrentContext, &context);
  context.Deactivate();
}

// Colour of pixel (x, y) of the current read framebuffer.
std::array<int, 4> PixelAt(int x, int y) {
  std::array<GLubyte, 4> p{};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  return {p[0], p[1], p[2], p[3]};
}

TEST(GLContextCreation, PlainContextDrawsIntoAnOffscreenWindow) {
  TGLEGLOutput output{8, 4};
  TGLEGLContext context;
  context.SetDepthBits(24);
  context.SetStencilBits(8);
  context.CreateContext(&output);
  EXPECT_EQ(context.RenderOutputDevice(), &output);
  context.Activate();
  // Given an output, the context draws into a framebuffer object of its own, which activation
  // binds.
  ASSERT_NE(context.FramebufferObject(), 0u);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), context.FramebufferObject());
  GLint depth = 0, stencil = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  EXPECT_EQ(depth, 24);
  EXPECT_EQ(stencil, 8);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // (7, 3) is the top-right pixel of the 8 x 4 output, so the clear covered the whole surface.
  EXPECT_EQ(PixelAt(7, 3), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  context.Deactivate();

  // The window grows: the next activation follows it.
  output.Width = 20;
  output.Height = 10;
  context.Activate();
  // The surface follows the output's new size at activation, without the context being recreated.
  EXPECT_EQ(context.SurfaceWidth(), 20);
  EXPECT_EQ(context.SurfaceHeight(), 10);
  glViewport(0, 0, 20, 10);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(PixelAt(19, 9), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  context.Deactivate();
  context.DestroyContext();
  // Destroying the context releases its framebuffer object.
  EXPECT_EQ(context.FramebufferObject(), 0u);

  // Without an output the context has no framebuffer of its own.
  context.CreateContext(nullptr);
  context.Activate();
  EXPECT_EQ(context.FramebufferObject(), 0u);
  context.Deactivate();
}

struct ConfigCase {
  int colorBits, alphaBits, depthBits, stencilBits;
  TGLAntiAliasing antiAliasing;
  int red, green, blue, alpha, depth, stencil, samples;
};

TEST(GLContextCreation, ConfigurationFollowsThePixelRequirements) {
  // Columns: requested colour, alpha, depth, stencil and anti-aliasing, then the expected red,
  // green, blue, alpha, depth, stencil and samples. A 16-bit colour request is met with 5/6/5.
  const ConfigCase cases[] = {
      {32, 0, 0, 0, aaDefault, 8, 8, 8, 0, 0, 0, 0},
      {32, 8, 16, 0, aaNone, 8, 8, 8, 8, 16, 0, 0},
      {24, 0, 24, 8, aaDefault, 8, 8, 8, 0, 24, 8, 0},
      {16, 0, 24, 0, aaDefault, 5, 6, 5, 0, 24, 0, 0},
      {32, 0, 32, 0, aaDefault, 8, 8, 8, 0, 32, 0, 0},
      {32, 0, 24, 0, aa4x, 8, 8, 8, 0, 24, 0, 4},
      // No 2-sample configuration: the nearest count is taken.
      {32, 0, 24, 0, aa2x, 8, 8, 8, 0, 24, 0, 4},
      // Stencil without depth: Mesa only pairs stencil with 24 depth bits.
      {32, 0, 0, 8, aaDefault, 8, 8, 8, 0, 24, 8, 0},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.colorBits) + "/" + std::to_string(c.alphaBits) + " depth " +
                 std::to_string(c.depthBits) + " stencil " + std::to_string(c.stencilBits) + " aa " +
                 std::to_string(c.antiAliasing));
    TGLEGLContext context;
    context.SetColorBits(c.colorBits);
    context.SetAlphaBits(c.alphaBits);
    context.SetDepthBits(c.depthBits);
    context.SetStencilBits(c.stencilBits);
    context.SetAntiAliasing(c.antiAliasing);
    context.CreateMemoryContext(nullptr, 4, 4);
    EXPECT_EQ((std::array<int, 7>{context.RedBits(), context.GreenBits(), context.BlueBits(),
                                  context.ConfigAlphaBits(), context.ConfigDepthBits(), context.ConfigStencilBits(),
                                  context.Samples()}),
              (std::array<int, 7>{c.red, c.green, c.blue, c.alpha, c.depth, c.stencil, c.samples}));
    // The depth size the configuration reports must match what OpenGL reports once the context is
    // active.
    context.Activate();
    GLint depthBits = -1;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_EQ(depthBits, c.depth);
    context.Deactivate();
  }
}

TEST(GLContextManager, RegistersContextsAndCreatesFromTheFirstClass) {
  ASSERT_NE(ContextManager, nullptr);
  const int before = ContextManager->ContextCount();
  {
    TGLEGLContext a;
    // Constructing a context registers it with the manager, and a second registration is refused.
    EXPECT_EQ(ContextManager->ContextCount(), before + 1);
    EXPECT_EQ(MessageOf([&] { ContextManager->RegisterContext(&a); }), "Invalid context registration");
    EXPECT_EQ(ContextManager->ContextCount(), before + 1);
    std::vector<TGLContext*>& list = ContextManager->LockList();
    EXPECT_EQ(std::count(list.begin(), list.end(), &a), 1);
    ContextManager->UnlockList();
  }
  // Leaving the scope unregisters it.
  EXPECT_EQ(ContextManager->ContextCount(), before);
  TGLEGLContext stray;
  ContextManager->UnRegisterContext(&stray);
  // A second unregistration is refused, just as a second registration is.
  EXPECT_EQ(MessageOf([&] { ContextManager->UnRegisterContext(&stray); }), "Invalid context registration");
  // Registered again so that its registration is balanced when it goes out of scope, as for any
  // constructed context.
  ContextManager->RegisterContext(&stray);

  ClearContextClasses();
  // With no context classes registered, the manager cannot create a context.
  EXPECT_EQ(ContextManager->CreateContext(), nullptr);
  RegisterGLEGLContext();
  std::unique_ptr<TGLContext> made = ContextManager->CreateContext();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<TGLEGLContext*>(made.get()), nullptr);
  EXPECT_EQ(made->Manager(), ContextManager);
  // Leaves the class list empty again for later tests.
  ClearContextClasses();
}

TEST(GLContextManager, NotifiesWhenTheLastCreatedContextGoes) {
  const int created = ContextManager->CreatedContextCount();
  // The end-of-contexts notifications fire only when the created count drops to zero, so the count
  // must start at zero.
  ASSERT_EQ(created, 0) << "an earlier test left a context created";
  std::vector<int> order;
  TObject first, second;
  ContextManager->QueueEndOfContextsNotification(&first, [&](TObject* sender) {
    EXPECT_EQ(sender, &first);
    order.push_back(1);
  });
  ContextManager->QueueEndOfContextsNotification(&second, [&](TObject*) { order.push_back(2); });
  auto a = MakeContext();
  auto b = MakeContext();
  EXPECT_EQ(ContextManager->CreatedContextCount(), 2);
  a->DestroyContext();
  EXPECT_TRUE(order.empty());
  b->DestroyContext();
  // Nothing fires while one context is still created. After the last goes, the notifications run
  // in reverse order of queueing, each with its own sender.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(ContextManager->CreatedContextCount(), 0);
}

// Compiles a display list drawing nothing, in the current context.
void FillList(GLuint list) {
  // Compiling into the name makes it an actual display list, so glIsList can later tell whether it
  // still exists.
  glNewList(list, GL_COMPILE);
  glColor3f(1, 1, 1);
  glEndList();
}

TEST(GLContextHandles, ListSurvivesItsContextInTheSharingOne) {
  auto a = MakeContext();
  auto b = MakeContext();
  auto observer = MakeContext();  // all contexts share objects; this one only looks
  a->ShareLists(b.get());
  EXPECT_EQ(a->SharedContexts(), (std::vector<TGLContext*>{a.get(), b.get()}));
  EXPECT_EQ(b->SharedContexts(), (std::vector<TGLContext*>{a.get(), b.get()}));
  // Once the two contexts share lists, each one finds the other as its sharing context.
  EXPECT_EQ(a->FindSharingContext(), b.get());
  a->ShareLists(b.get());  // already shared: nothing changes
  EXPECT_EQ(a->SharedContexts().size(), 2u);

  a->Activate();
  TGLListHandle list;
  list.AllocateHandle();
  const GLuint name = list.Handle();
  ASSERT_NE(name, 0u);
  FillList(name);
  EXPECT_EQ(list.RenderingContext(), a.get());
  // A handle allocated while a context is current is owned by that context.
  EXPECT_EQ(a->OwnedHandles(), (std::vector<TGLContextHandle*>{&list}));
  a->Deactivate();

  gltest::CallRecorder recorder;
  a->DestroyContext();
  // Destroying a context that still has a sharing partner hands its handles to the partner instead
  // of deleting their names.
  EXPECT_EQ(recorder.Count("glDeleteLists"), 0);
  EXPECT_EQ(list.RenderingContext(), b.get());
  EXPECT_EQ(list.Handle(), name);
  EXPECT_EQ(b->OwnedHandles(), (std::vector<TGLContextHandle*>{&list}));
  EXPECT_EQ(b->SharedContexts(), (std::vector<TGLContext*>{b.get()}));
  EXPECT_TRUE(a->SharedContexts().empty());
  b->Activate();
  EXPECT_TRUE(glIsList(name));
  b->Deactivate();

  // The last context deletes the list, although IgnoreContextFailures is on.
  ASSERT_TRUE(IgnoreContextFailures);
  b->DestroyContext();
  // Destroying the last context of the group deletes the name with exactly one glDeleteLists call.
  EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"glDeleteLists(" + std::to_string(name) + ",1)"}));
  EXPECT_EQ(list.Handle(), 0u);
  EXPECT_EQ(list.RenderingContext(), nullptr);
  observer->Activate();
  // The observer shares objects with the others, so it can confirm that the name no longer exists.
  EXPECT_FALSE(glIsList(name));
  observer->Deactivate();
}

TEST(GLContextHandles, SharingGroupOfThreeHandsOverToTheFirstOther) {
  auto a = MakeContext();
  auto b = MakeContext();
  auto c = MakeContext();
  a->ShareLists(b.get());
  // Sharing is joined transitively: after a-b and b-c, all three list the same three members.
  b->ShareLists(c.get());
  const std::vector<TGLContext*> all = {a.get(), b.get(), c.get()};
  for (TGLContext* member : all) EXPECT_EQ(member->SharedContexts(), all);

  b->Activate();
  TGLListHandle first, second;
  first.AllocateHandle();
  second.AllocateHandle();
  TGLVirtualHandle kept;  // a name of 0 is never owned
  kept.AllocateHandle();
  b->Deactivate();
  // The virtual handle's name of 0 keeps it out of b's owned list.
  EXPECT_EQ(b->OwnedHandles(), (std::vector<TGLContextHandle*>{&first, &second}));

  b->DestroyContext();
  // Handed over from the last to the first, to the first member other than b.
  EXPECT_EQ(a->OwnedHandles(), (std::vector<TGLContextHandle*>{&second, &first}));
  EXPECT_TRUE(c->OwnedHandles().empty());
  EXPECT_EQ(first.RenderingContext(), a.get());
  const std::vector<TGLContext*> rest = {a.get(), c.get()};
  EXPECT_EQ(a->SharedContexts(), rest);
  EXPECT_EQ(c->SharedContexts(), rest);
  EXPECT_TRUE(b->SharedContexts().empty());
  EXPECT_TRUE(b->OwnedHandles().empty());

  // Released from c, which shares with the owner: deleted at once in c.
  c->Activate();
  const GLuint name = first.Handle();
  FillList(name);
  // c shares with the owner a, so the name is deleted right away in c without switching contexts.
  first.DestroyHandle();
  EXPECT_EQ(CurrentContext, c.get());
  EXPECT_FALSE(glIsList(name));
  // Only the released handle leaves a's list.
  EXPECT_EQ(a->OwnedHandles(), (std::vector<TGLContextHandle*>{&second}));
  c->Deactivate();
}

TEST(GLContextHandles, DestroyActivatesTheOwnerAndRestoresTheCurrent) {
  auto owner = MakeContext();
  auto other = MakeContext();
  owner->Activate();
  TGLTextureHandle texture;
  texture.AllocateHandle();
  const GLuint name = texture.Handle();
  glBindTexture(GL_TEXTURE_2D, name);  // only a bound name is a texture
  owner->Deactivate();

  other->Activate();
  EXPECT_TRUE(glIsTexture(name));
  {
    gltest::CallRecorder recorder;
    // The name is deleted inside its owner, which is activated for the call; the other context is
    // current again afterwards.
    texture.DestroyHandle();
    EXPECT_EQ(recorder.Count("glDeleteTextures"), 1);
  }
  EXPECT_EQ(CurrentContext, other.get());
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_TRUE(owner->OwnedHandles().empty());
  EXPECT_EQ(texture.Handle(), 0u);
  texture.DestroyHandle();  // nothing left to do
  other->Deactivate();
}

TEST(GLContextHandles, NestedActivationsOfTheCurrentContextSurviveAForeignRelease) {
  auto owner = MakeContext();
  auto other = MakeContext();
  // The list handle is owned by the owner context, which is not current when the handle is
  // released later.
  owner->Activate();
  TGLListHandle list;
  list.AllocateHandle();
  FillList(list.Handle());
  owner->Deactivate();

  other->Activate();
  other->Activate();
  // Releasing a handle owned by another context must keep other's nesting depth of two.
  list.DestroyHandle();
  EXPECT_EQ(CurrentContext, other.get());
  other->Deactivate();
  // One Deactivate still leaves other current, since one level of nesting remains.
  EXPECT_EQ(CurrentContext, other.get());
  auto third = MakeContext();
  third->DestroyContext();  // destroying another context also brings the nesting back
  EXPECT_EQ(CurrentContext, other.get());
  other->Deactivate();
  EXPECT_EQ(CurrentContext, nullptr);
  EXPECT_EQ(MessageOf([&] { other->Deactivate(); }), "Unbalanced context activations");
}

TEST(GLContextHandles, FailedActivationOfTheOwnerGivesTheCurrentContextBack) {
  auto owner = MakeContext();
  auto other = MakeContext();
  owner->Activate();
  TGLListHandle list;
  list.AllocateHandle();
  // Activated while the owner was still active, other becomes current and the owner can no longer
  // be activated.
  other->Activate();  // the owner stays active without being current: it cannot be activated again
  other->Activate();
  // Releasing the handle tries to activate its owner, which fails. Afterwards the current context
  // and its two levels of nesting are back.
  EXPECT_THROW(list.DestroyHandle(), EAssertionFailed);
  EXPECT_EQ(CurrentContext, other.get());
  other->Deactivate();
  EXPECT_EQ(CurrentContext, other.get());
  other->Deactivate();
  EXPECT_EQ(CurrentContext, nullptr);
  owner->DestroyContext();
  // Destroying a context that is still active also clears its active state.
  EXPECT_FALSE(owner->Active());
}

TEST(GLContextHandles, ReleasedWithTheirOnlyContext) {
  auto context = MakeContext();
  context->Activate();
  auto list = TGLContextHandle::CreateAndAllocate<TGLListHandle>();
  const GLuint name = list->Handle();
  FillList(name);
  context->Deactivate();
  // With no other context to take the handle, destroying its only context releases the name.
  context->DestroyContext();
  EXPECT_EQ(list->Handle(), 0u);
  auto observer = MakeContext();
  observer->Activate();
  EXPECT_FALSE(glIsList(name));
  observer->Deactivate();
}

TEST(GLContextHandles, BufferObjectUploadsItsData) {
  gltest::ActiveContext context;
  const std::array<float, 6> data = {1, 2, 3, 4, 5, 6};
  // Creates the buffer object in the current context and uploads the six floats at creation.
  auto buffer = TGLBufferObjectHandle::CreateFromData<TGLVBOArrayBufferHandle>(data.data(), sizeof data,
                                                                                GL_STATIC_DRAW_ARB);
  ASSERT_NE(buffer->Handle(), 0u);
  EXPECT_EQ(buffer->Target(), static_cast<GLenum>(GL_ARRAY_BUFFER_ARB));
  EXPECT_EQ(TGLVBOElementArrayHandle().Target(), static_cast<GLenum>(GL_ELEMENT_ARRAY_BUFFER_ARB));
  buffer->Bind();
  GLint size = 0;
  glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
  std::array<float, 6> back{};
  glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof back, back.data());
  buffer->UnBind();
  // Reading the buffer back returns the same byte count and values.
  EXPECT_EQ(size, static_cast<GLint>(sizeof data));
  EXPECT_EQ(back, data);
  const GLuint name = buffer->Handle();
  buffer.reset();
  // Dropping the last owner deletes the buffer name.
  EXPECT_FALSE(glIsBufferARB(name));
}

TEST(GLContextHandles, BufferObjectWithoutTheExtensionHasNoName) {
  gltest::ActiveContext context;
  const TGLDispatchTable saved = GLDispatch;
  // A driver without GL_ARB_vertex_buffer_object: the binding leaves these entry points null.
  GLDispatch.GenBuffersARB = nullptr;
  GLDispatch.DeleteBuffersARB = nullptr;
  GLDispatch.BindBufferARB = nullptr;
  GLDispatch.BufferDataARB = nullptr;
  const std::array<float, 3> data = {1, 2, 3};
  auto buffer = TGLBufferObjectHandle::CreateFromData<TGLVBOElementArrayHandle>(data.data(), sizeof data,
                                                                                  GL_STATIC_DRAW_ARB);
  // Without those entry points no name is generated. Bind and UnBind then run without error, and
  // the handle is never owned by the context.
  EXPECT_EQ(buffer->Handle(), 0u);
  buffer->Bind();
  buffer->UnBind();
  buffer.reset();
  // Restores the dispatch table so that later tests get the real entry points.
  GLDispatch = saved;
  EXPECT_TRUE(context->OwnedHandles().empty());
}

TEST(GLContextHandles, VirtualHandleAndAllocationRules) {
  // Allocating with no current context is an assertion failure.
  EXPECT_THROW(TGLListHandle().AllocateHandle(), EAssertionFailed);  // no current context
  gltest::ActiveContext context;
  std::vector<GLuint> destroyed;
  {
    TGLVirtualHandle handle;
    handle.OnAllocate = [&](TObject* sender, GLuint& name) {
      EXPECT_EQ(sender, &handle);
      name = 42;
    };
    handle.OnDestroy = [&](TObject*, GLuint& name) { destroyed.push_back(name); };
    handle.AllocateHandle();
    EXPECT_EQ(handle.Handle(), 42u);
    EXPECT_THROW(handle.AllocateHandle(), EAssertionFailed);  // already has a name
  }
  // Leaving scope destroys the handle, which passes its name to OnDestroy once.
  EXPECT_EQ(destroyed, (std::vector<GLuint>{42}));
  // Without an OnAllocate handler the name stays 0; with true that counts as a failure and raises,
  // and with false the handle just keeps name 0.
  EXPECT_EQ(MessageOf([] { TGLContextHandle::CreateAndAllocate<TGLVirtualHandle>(true); }), "Auto-allocation failed");
  auto quiet = TGLContextHandle::CreateAndAllocate<TGLVirtualHandle>(false);
  EXPECT_EQ(quiet->Handle(), 0u);
  EXPECT_TRUE(context->OwnedHandles().empty());
}

TEST(GLContextHandles, DeletionErrorsRaiseOnlyWhenFailuresAreReported) {
  gltest::ActiveContext context;
  auto failing = [] {
    auto handle = std::make_unique<TGLVirtualHandle>();
    handle->OnAllocate = [](TObject*, GLuint& name) { name = 7; };
    // OnDestroy leaves an OpenGL error pending, which the EOpenGLError expected further down
    // shows.
    handle->OnDestroy = [](TObject*, GLuint&) { glEnable(0xFFFF); };
    handle->AllocateHandle();
    return handle;
  };
  auto quiet = failing();
  // With failures ignored, the error is swallowed, and the name is still cleared.
  EXPECT_NO_THROW(quiet->DestroyHandle());
  EXPECT_EQ(quiet->Handle(), 0u);

  auto loud = failing();
  IgnoreContextFailures = false;
  // With failures reported, the same error raises EOpenGLError. The name is cleared even so.
  EXPECT_THROW(loud->DestroyHandle(), EOpenGLError);
  IgnoreContextFailures = true;
  EXPECT_EQ(loud->Handle(), 0u);
}

}  // namespace
