// The render state's Apply as GL sees it: which calls, in which order, and none that are redundant.
// The calls are recorded on their way to the headless context (QxGLCallRecorder.h).

#include "gpu/QxRenderState.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QxGLCallRecorder.h"
#include "QxHeadlessGL.h"

namespace {

using qxtest::GLCall;
using qxtest::GLCallRecorder;
using Calls = std::vector<GLCall>;

// The name and arguments are kept together in one GLCall, so an expected list compares against a
// recorded one in a single equality check covering names, values and order.
template <typename... Args>
GLCall Call(const char* name, Args... args) {
  return GLCall::Of(name, args...);
}

// Appends the parts in the order given; an empty part adds nothing. Order matters because the
// tests compare whole lists, so a part in the wrong place fails just like a missing call.
Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

constexpr GLenum SA = GL_SRC_ALPHA, OMSA = GL_ONE_MINUS_SRC_ALPHA;
constexpr GLenum DA = GL_DST_ALPHA, OMDA = GL_ONE_MINUS_DST_ALPHA;

// A mode whose colour and alpha factors agree is sent through glBlendFunc.
Calls Blend(GLenum src, GLenum dst) {
  // The equation call follows even when both equations are plain addition. Modes 2 and 5 have
  // differing colour and alpha factors, so the tables spell out their glBlendFuncSeparate instead
  // of using this helper.
  return {Call("glBlendFunc", src, dst), Call("glBlendEquationSeparate", GL_FUNC_ADD, GL_FUNC_ADD)};
}

Calls Capability(GLenum capability, bool on) { return {Call(on ? "glEnable" : "glDisable", capability)}; }

// For modes whose pass operation is the same on front and back faces. Mode 3 counts the two faces
// in opposite directions, so its case writes out two glStencilOpSeparate calls instead.
Calls Stencil(GLenum func, GLint ref, GLuint mask, GLenum pass, GLuint writeMask) {
  return {Call("glStencilFunc", func, ref, mask), Call("glStencilOp", GL_KEEP, GL_KEEP, pass),
          Call("glStencilMask", writeMask)};
}

// Rectangles are given from the top left and GL counts from the bottom, so the y sent is height -
// y - rectangle height. For y 20 and height 50 that is 720 - 20 - 50 = 650; an empty rectangle at
// 0 gives 720.
constexpr int32_t kTargetHeight = 720;

// What a new state sends: every item, in the cache's fixed order.
const Calls& DefaultStateCalls() {
  // Stencil mode 0 at level 0 contributes only the zero write mask and the disabled test, so no
  // glStencilFunc or glStencilOp appears here. GL_BLEND comes after the blend functions because
  // choosing the mode decides whether blending is on.
  static const Calls calls = Join({
      {Call("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f), Call("glViewport", 0, kTargetHeight, 0, 0)},
      Blend(GL_ONE, OMSA),
      Capability(GL_BLEND, true),
      {Call("glBlendColor", 0.0f, 0.0f, 0.0f, 0.0f), Call("glScissor", 0, kTargetHeight, 0, 0)},
      Capability(GL_SCISSOR_TEST, false),
      {Call("glEnable", GL_CULL_FACE), Call("glCullFace", GL_BACK), Call("glFrontFace", GL_CCW),
       Call("glDepthFunc", GL_LEQUAL)},
      Capability(GL_DEPTH_TEST, false),
      {Call("glDepthMask", GL_FALSE), Call("glStencilMask", 0)},
      Capability(GL_STENCIL_TEST, false),
      {Call("glColorMask", GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE)},
  });
  return calls;
}

// A state whose first Apply has gone out before the test body records anything.
class RenderStateCalls : public qxtest::HeadlessGLTest {
 protected:
  // A fatal failure in the base SetUp only returns from that function, so it is checked here
  // before Renew makes GL calls that need the context.
  void SetUp() override {
    HeadlessGLTest::SetUp();
    if (HasFatalFailure()) return;
    Renew();
  }

  // Gives a table case a fresh cache, so nothing set by the previous case carries over. The first
  // Apply of a new state sends everything, which also brings GL back to the defaults.
  void Renew() {
    m_state = std::make_unique<CQXRenderStateGL2>(1280, kTargetHeight);
    m_state->Apply();
    // Take empties the recording as it returns it; dropping the result here leaves the next Take
    // with only the calls the test itself caused.
    m_recorder.Take();
  }

  // Applies and returns what was sent; a second Apply must then send nothing, whatever the first
  // one changed on the way (the blending and stencil-test items are set by Apply itself).
  Calls ApplyOnce() {
    m_state->Apply();
    Calls sent = m_recorder.Take();
    m_state->Apply();
    EXPECT_EQ(m_recorder.Take(), Calls{}) << "a second Apply with nothing changed";
    return sent;
  }

  // Records the calls of every state used during the test, not just those of m_state, so tests
  // that build their own state read them from here too.
  GLCallRecorder m_recorder;
  std::unique_ptr<CQXRenderStateGL2> m_state;
};

// Needs its own state, since the fixture's has already had its first Apply. GL holds the same
// defaults by then, yet all of them are sent: the cache goes by its own flags and does not ask GL.
TEST_F(RenderStateCalls, ANewOrInvalidatedStateSendsEveryItemInTheFixedOrder) {
  CQXRenderStateGL2 state(1280, kTargetHeight);
  state.Apply();
  EXPECT_EQ(m_recorder.Take(), DefaultStateCalls());
  state.Apply();
  EXPECT_EQ(m_recorder.Take(), Calls{});

  // Invalidate flags every item but keeps the values, so the same default list goes out again.
  state.Invalidate();
  state.Apply();
  EXPECT_EQ(m_recorder.Take(), DefaultStateCalls());
}

TEST_F(RenderStateCalls, EveryItemChangedAtOnceIsSentInTheFixedOrder) {
  m_state->ClearColor().Set(CQXColor(0.25f, 0.5f, 0.75f, 1.0f));
  m_state->Viewport().Set(CQXViewport{10, 20, 100, 50});
  // With the blend colour's alpha set to 1 on the next line, mode 7 resolves to GL_ONE, GL_ZERO.
  m_state->BlendMode().Set(7);
  m_state->BlendColor().Set(CQXColor(0.2f, 0.3f, 0.4f, 1.0f));
  m_state->ScissorRect().Set(CQXScissorRect{1, 2, 30, 40});
  m_state->ScissorTest().Set(true);
  // The cull mode sends its own glEnable along with the face, even though culling is already on;
  // unlike blending, that switch is not held back as an unchanged value.
  m_state->CullMode().Set(1);
  m_state->FrontFace().Set(0);
  m_state->DepthFunction().Set(7);
  m_state->DepthTest().Set(true);
  m_state->DepthWrite().Set(true);
  // The stencil test is not set here: Apply turns it on because of the mode. Level 2 gives
  // reference 0x0C and mask 0x0F.
  m_state->StencilMode().Set(5);
  m_state->StencilLevel().Set(2);
  m_state->ColorWrite().Set(true);

  // Mode 7 reads the new blend colour although that colour is sent after it. The mode keeps
  // blending on, as GL already has it, so GL_BLEND is not sent.
  EXPECT_EQ(ApplyOnce(), Join({
                             {Call("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f), Call("glViewport", 10, 650, 100, 50)},
                             Blend(GL_ONE, GL_ZERO),
                             {Call("glBlendColor", 0.2f, 0.3f, 0.4f, 1.0f), Call("glScissor", 1, 678, 30, 40)},
                             Capability(GL_SCISSOR_TEST, true),
                             {Call("glEnable", GL_CULL_FACE), Call("glCullFace", GL_FRONT), Call("glFrontFace", GL_CW),
                              Call("glDepthFunc", GL_ALWAYS)},
                             Capability(GL_DEPTH_TEST, true),
                             {Call("glDepthMask", GL_TRUE)},
                             Stencil(GL_EQUAL, 0x0C, 0x0F, GL_KEEP, 0),
                             Capability(GL_STENCIL_TEST, true),
                             {Call("glColorMask", GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE)},
                         }));
}

TEST_F(RenderStateCalls, OnlyChangedItemsAreSent) {
  // The change takes the base class, so a case can use only the shared interface. An empty
  // expected list means that Apply must send nothing at all.
  struct Case {
    const char* name;
    std::function<void(CQXRenderState&)> change;
    Calls expected;
  };
  const Case cases[] = {
      {"every item set to the value GL has",
       [](CQXRenderState& s) {
         // These are the defaults by number: depth function 3 is GL_LEQUAL, blend mode 1 is GL_ONE
         // with GL_ONE_MINUS_SRC_ALPHA, cull mode 2 is GL_BACK and front face 1 is GL_CCW.
         s.Viewport().Set(CQXViewport{});
         s.ClearColor().Set(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
         s.ScissorTest().Set(false);
         s.ScissorRect().Set(CQXScissorRect{});
         s.DepthTest().Set(false);
         s.DepthWrite().Set(false);
         s.DepthFunction().Set(3);
         s.StencilTest().Set(false);
         s.StencilMode().Set(0);
         s.StencilLevel().Set(0);
         s.Blending().Set(true);
         s.ColorWrite().Set(false);
         s.BlendMode().Set(1);
         s.BlendColor().Set(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
         s.CullMode().Set(2);
         s.FrontFace().Set(1);
       },
       {}},
      {"a value pushed and popped back",
       [](CQXRenderState& s) {
         // Pop compares the restored value with the one in force; they are equal here, so the item
         // is not flagged.
         s.DepthTest().Push();
         s.DepthTest().Pop();
       },
       {}},
      {"the primitive type is for the draw calls", [](CQXRenderState& s) { s.PrimitiveType().Set(1); }, {}},
      {"a change set back before Apply is still sent",
       [](CQXRenderState& s) {
         // Set compares with the item's current value, not with what GL last received. The second
         // Set differs from the first, and the flag raised by the first is not lowered either.
         s.Viewport().Set(CQXViewport{1, 1, 1, 1});
         s.Viewport().Set(CQXViewport{});
       },
       {Call("glViewport", 0, kTargetHeight, 0, 0)}},
      {"rectangles flip with the target height in force",
       [](CQXRenderState& s) {
         // The scissor y becomes 480 - 2 - 40 = 438. The viewport was sent under the old height
         // and is not sent again by the size change alone, so only glScissor is expected.
         s.SetTargetSize(640, 480);
         s.ScissorRect().Set(CQXScissorRect{1, 2, 30, 40});
       },
       {Call("glScissor", 1, 438, 30, 40)}},
      {"blend mode 0 only turns blending off", [](CQXRenderState& s) { s.BlendMode().Set(0); },
       Capability(GL_BLEND, false)},
      {"depth items",
       [](CQXRenderState& s) {
         // Set in the reverse of the order expected below: the sending order belongs to the cache,
         // not to the caller.
         s.DepthWrite().Set(true);
         s.DepthTest().Set(true);
         s.DepthFunction().Set(1);
       },
       Join({{Call("glDepthFunc", GL_LESS)}, Capability(GL_DEPTH_TEST, true), {Call("glDepthMask", GL_TRUE)}})},
      {"no culling, clockwise front faces",
       [](CQXRenderState& s) {
         s.FrontFace().Set(0);
         // Mode 0 sends only glDisable; the face last given to glCullFace stays in GL.
         s.CullMode().Set(0);
       },
       {Call("glDisable", GL_CULL_FACE), Call("glFrontFace", GL_CW)}},
      {"out-of-range values",
       [](CQXRenderState& s) {
         s.CullMode().Set(3);
         s.FrontFace().Set(2);
         // Both depth values go to one item, so Apply sees the second, -1.
         s.DepthFunction().Set(8);
         s.DepthFunction().Set(-1);
         s.BlendMode().Set(17);
         s.StencilMode().Set(9);
       },
       {}},
      {"a stencil level alone sends the stencil set-up", [](CQXRenderState& s) { s.StencilLevel().Set(1); },
       Join({Stencil(GL_EQUAL, 0x04, 0x07, GL_KEEP, 0), Capability(GL_STENCIL_TEST, true)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each case keeps the expected lists independent of the order of the table.
    Renew();
    c.change(*m_state);
    EXPECT_EQ(ApplyOnce(), c.expected);
  }
}

// In mode 2 the alpha result is destination minus source, such as 0.75 - 0.25 = 0.5. Mode 5 leaves
// the colour as it is and squares the source alpha, so 0.5 is stored as 0.25.
TEST_F(RenderStateCalls, EveryBlendModeTurnsBlendingOnWithItsFunctionsAndEquations) {
  struct Case {
    int32_t mode;
    Calls blend;
  };
  const Case cases[] = {
      {1, Blend(GL_ONE, OMSA)},
      {2,
       {Call("glBlendFuncSeparate", SA, OMSA, GL_ONE, GL_ONE),
        Call("glBlendEquationSeparate", GL_FUNC_ADD, GL_FUNC_REVERSE_SUBTRACT)}},
      {3, Blend(SA, OMSA)},
      {4, Blend(GL_ONE, GL_ONE)},
      {5,
       {Call("glBlendFuncSeparate", GL_ZERO, GL_ONE, SA, GL_ZERO),
        Call("glBlendEquationSeparate", GL_FUNC_ADD, GL_FUNC_ADD)}},
      {6, Blend(DA, OMDA)},
      {7, Blend(GL_ONE, GL_ONE)},  // the blend colour's alpha is 0
      {8, Blend(DA, GL_ZERO)},
      {9, Blend(OMDA, GL_ZERO)},
      {10, Blend(DA, OMSA)},
      {11, Blend(OMDA, GL_ONE)},
      {12, Blend(GL_ZERO, SA)},
      {13, Blend(GL_ZERO, OMSA)},
      {14, Blend(OMDA, SA)},
      {15, Blend(GL_ONE, GL_ZERO)},
      {16, Blend(OMDA, OMSA)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    m_state->BlendMode().Set(0);
    // Blending must really be off at this point, or the GL_BLEND enable expected below would be
    // withheld as unchanged; hence an assertion that ends the test.
    ASSERT_EQ(ApplyOnce(), Capability(GL_BLEND, false));
    m_state->BlendMode().Set(c.mode);
    EXPECT_EQ(ApplyOnce(), Join({c.blend, Capability(GL_BLEND, true)}));
  }
}

TEST_F(RenderStateCalls, BlendModeSevenTakesItsFactorFromTheBlendColourAlpha) {
  struct Case {
    float alpha;
    GLenum dst;
  };
  // An alpha counts as 0 or 1 only when it is closer than FLT_EPSILON. The float just below 1 is
  // half an epsilon away and counts as 1; a full epsilon away does not, so the comparison is
  // strict.
  const Case cases[] = {
      {1.0f, GL_ZERO},
      {std::nextafter(1.0f, 0.0f), GL_ZERO},  // nearer to 1 than float epsilon
      {1.0f - FLT_EPSILON, GL_ONE_MINUS_CONSTANT_ALPHA},
      {0.0f, GL_ONE},
      {1e-8f, GL_ONE},
      {0.5f, GL_ONE_MINUS_CONSTANT_ALPHA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("alpha " + std::to_string(c.alpha));
    // From another mode and a colour far from the case's, so that both are sent.
    m_state->BlendMode().Set(3);
    // Set ignores a colour within float epsilon of the current one. Alpha 0.25 is at least 0.25
    // away from that of every case, so the colour set below always registers as a change.
    m_state->BlendColor().Set(CQXColor(0.2f, 0.3f, 0.4f, 0.25f));
    ApplyOnce();
    // Mode and colour in one Apply: the factor follows the new colour, which is sent after it.
    m_state->BlendMode().Set(7);
    m_state->BlendColor().Set(CQXColor(0.2f, 0.3f, 0.4f, c.alpha));
    EXPECT_EQ(ApplyOnce(), Join({Blend(GL_ONE, c.dst), {Call("glBlendColor", 0.2f, 0.3f, 0.4f, c.alpha)}}));
  }

  // With the mode unchanged, a new blend colour alone still re-sends the factor it decides.
  m_state->BlendColor().Set(CQXColor(0.2f, 0.3f, 0.4f, 1.0f));
  // The last case left mode 7 in force with alpha 0.5, so the factor moves from
  // GL_ONE_MINUS_CONSTANT_ALPHA to GL_ZERO here.
  EXPECT_EQ(ApplyOnce(), Join({Blend(GL_ONE, GL_ZERO), {Call("glBlendColor", 0.2f, 0.3f, 0.4f, 1.0f)}}));
  // Other modes do not depend on the colour.
  m_state->BlendMode().Set(3);
  ApplyOnce();
  m_state->BlendColor().Set(CQXColor(0.0f, 0.0f, 0.0f, 0.5f));
  EXPECT_EQ(ApplyOnce(), (Calls{Call("glBlendColor", 0.0f, 0.0f, 0.0f, 0.5f)}));
}

TEST_F(RenderStateCalls, EveryStencilModeSendsFunctionOperationsAndWriteMaskThenTurnsTheTestOn) {
  struct Case {
    int32_t mode;
    uint8_t level;
    Calls stencil;
  };
  // The two low bits (0x3) are a work area and level n owns bit n + 1: level 1 has 0x4, level 2
  // has 0x8. Mode 5 at level 2 thus compares 0x4 + 0x8 = 0xC under mask 0xF. Mode 1 at level 2
  // passes where the bit of level 1 is set and writes only 0x8; at level 1 its mask is 0, so it
  // passes everywhere.
  const Case cases[] = {
      {1, 1, Stencil(GL_EQUAL, 0xFF, 0x0, GL_REPLACE, 0x4)},
      {1, 2, Stencil(GL_EQUAL, 0xFF, 0x4, GL_REPLACE, 0x8)},
      {2, 2, Stencil(GL_EQUAL, 0xFF, 0xC, GL_ZERO, 0x8)},
      {3,
       1,
       {Call("glStencilFunc", GL_EQUAL, 0xFF, 0x4u),
        Call("glStencilOpSeparate", GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP),
        Call("glStencilOpSeparate", GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP), Call("glStencilMask", 0x3u)}},
      {4, 0, Stencil(GL_EQUAL, 0x0, 0x3, GL_INCR_WRAP, 0x3)},
      {5, 2, Stencil(GL_EQUAL, 0xC, 0xF, GL_KEEP, 0x0)},
      {0, 2, Stencil(GL_EQUAL, 0xC, 0xF, GL_KEEP, 0x0)},  // mode 0 inside a clip tests like mode 5
      {6, 1, Stencil(GL_LESS, 0x4, 0x7, GL_KEEP, 0x0)},
      {7, 1, Stencil(GL_EQUAL, 0x4, 0x7, GL_ZERO, 0x3)},
      {8, 3, Stencil(GL_LESS, 0x1C, 0x1F, GL_ZERO, 0x3)},
      // The level's bit is the top one of 32; above it every mask bit is set and no bit is left
      // for the level.
      {1, 30, Stencil(GL_EQUAL, 0xFF, 0x7FFFFFFC, GL_REPLACE, 0x80000000)},
      {5, 30, Stencil(GL_EQUAL, 0xFC, 0xFFFFFFFF, GL_KEEP, 0x0)},
      {1, 255, Stencil(GL_EQUAL, 0xFF, 0xFFFFFFFC, GL_REPLACE, 0x0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " level " + std::to_string(c.level));
    // Mode 0 at level 0 switches the test off, so that each case has to switch it on again. It
    // also makes the case of mode 0 at level 2 a change of level alone.
    m_state->StencilMode().Set(0);
    m_state->StencilLevel().Set(0);
    ApplyOnce();
    m_state->StencilMode().Set(c.mode);
    m_state->StencilLevel().Set(c.level);
    EXPECT_EQ(ApplyOnce(), Join({c.stencil, Capability(GL_STENCIL_TEST, true)}));
  }
}

TEST_F(RenderStateCalls, StencilModeZeroAtLevelZeroTurnsTheTestOffAndAResentSetUpLeavesItOn) {
  m_state->StencilMode().Set(5);
  m_state->StencilLevel().Set(1);
  ApplyOnce();
  m_state->StencilMode().Set(0);
  m_state->StencilLevel().Set(0);
  // With the test off, the function and operations have no effect and are not sent; the write mask
  // still is, because glClear obeys it.
  EXPECT_EQ(ApplyOnce(), Join({{Call("glStencilMask", 0u)}, Capability(GL_STENCIL_TEST, false)}));

  // As after the renderer's clear, which writes the whole stencil: the set-up goes out again, the
  // test is already on.
  m_state->StencilMode().Set(5);
  m_state->StencilLevel().Set(1);
  ApplyOnce();
  // MarkChanged flags the item without a new value, which Set would not do for an equal one.
  m_state->StencilMode().MarkChanged();
  EXPECT_EQ(ApplyOnce(), Stencil(GL_EQUAL, 0x4, 0x7, GL_KEEP, 0x0));

  m_state->StencilMode().Set(9);
  EXPECT_EQ(ApplyOnce(), Calls{}) << "modes above 8 send nothing and leave the test on";
}

// The null state takes values like the real one, but neither Apply nor Invalidate leads to a GL
// call.
TEST_F(RenderStateCalls, TheNullStateSendsNothing) {
  CQXRenderStateNull state(1280, kTargetHeight);
  state.Viewport().Set(CQXViewport{10, 20, 100, 50});
  state.Apply();
  state.Invalidate();
  state.Apply();
  EXPECT_EQ(m_recorder.Take(), Calls{});
}

// ---- The recorder itself ----

class GLCallRecorderTest : public qxtest::HeadlessGLTest {};

TEST_F(GLCallRecorderTest, RecordsTheListedCallsOfItsLifetimeAndForwardsEveryCall) {
  // Made before a recorder exists, so it must not show up in a list. It also gives GL a viewport
  // other than the one checked later.
  glViewport(1, 2, 3, 4);
  std::array<GLint, 4> viewport{};
  {
    GLCallRecorder outer;
    glViewport(5, 6, 7, 8);
    glGetIntegerv(GL_VIEWPORT, viewport.data());  // queries are not recorded
    {
      // While the inner recorder lives it takes the calls and the outer one gets none; the outer
      // list below therefore lacks glClearColor and picks up again with glEnable.
      GLCallRecorder inner;
      glClearColor(0.5f, 0.25f, 0.0f, 1.0f);
      EXPECT_EQ(inner.Calls(), (Calls{Call("glClearColor", 0.5f, 0.25f, 0.0f, 1.0f)}));
    }
    glEnable(GL_BLEND);
    EXPECT_EQ(outer.Take(), (Calls{Call("glViewport", 5, 6, 7, 8), Call("glEnable", GL_BLEND)}));
    EXPECT_TRUE(outer.Calls().empty());
  }
  EXPECT_EQ(viewport, (std::array<GLint, 4>{5, 6, 7, 8})) << "the recorded call reached GL";
  // The clear colour was set under the inner recorder, so this shows that nested recording
  // forwards too. 0.25 is exact in binary, so plain equality works.
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[1], 0.25f);

  // The enumerant prints as four hex digits and the other arguments as plain decimals, with 1.0f
  // shortened to 1.
  std::ostringstream text;
  text << Call("glStencilFunc", GL_EQUAL, 0xFF, 0x0Cu) << ' ' << Call("glClearColor", 0.5f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(text.str(), "glStencilFunc(0x0202, 255, 12) glClearColor(0.5, 0, 0, 1)");
}

}  // namespace
