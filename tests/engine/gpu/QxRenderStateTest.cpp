/*
 * Checks the cached render state by its results: first a single cached item on its own, then the
 * whole state by reading values back from a headless GL context. Setting an item flags it if the
 * value differs, Apply sends the flagged items and clears their flags, and Invalidate flags them
 * all again. Because the cache does not look at GL, tests can change GL directly and then tell
 * from the value read back whether Apply sent anything. The fixture's state starts with every item
 * flagged, so tests about later changes call Apply once first.
 */
#include "gpu/QxRenderState.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "QxHeadlessGL.h"
#include "QxRenderTestSupport.h"

namespace {

using qxtest::GetInt;

// ---- The cached item, without GL ----

TEST(RenderStateItem, ChangedFlagFollowsTheSetRule) {
  // The values in sets are applied in order and the last one is also the expected final value, so
  // a case needs at least one.
  struct Case {
    const char* name;
    bool sentBefore;  // an Apply cleared the flags
    std::vector<int32_t> sets;
    bool changed;
  };
  const Case cases[] = {
      {"fresh item set to its own value is still sent once", false, {5}, true},
      {"after sending, the same value is not sent", true, {5}, false},
      {"after sending, a new value is sent", true, {6}, true},
      {"a change set back to the old value stays changed", true, {6, 5}, true},
  };
  for (const Case& c : cases) {
    // A new item starts out flagged, which is why the first case expects a change although 5 is
    // set over 5.
    CQXRenderStateItem<int32_t> item(5);
    // Stands in for an Apply, which clears the flag once the value has been sent.
    if (c.sentBefore) item.ClearChanged();
    for (int32_t v : c.sets) item.Set(v);
    EXPECT_EQ(item.IsChanged(), c.changed) << c.name;
    EXPECT_EQ(item.Get(), c.sets.back()) << c.name;
  }
}

TEST(RenderStateItem, ColoursCompareWithinFloatEpsilon) {
  CQXRenderStateItem<CQXColor> item(CQXColor(0.5f, 0.5f, 0.5f, 1.0f));
  item.ClearChanged();
  item.Set(CQXColor(0.5f + 1e-8f, 0.5f, 0.5f, 1.0f));
  EXPECT_FALSE(item.IsChanged());
  // One channel is enough: alpha differs by 0.001, far above float epsilon, while the other three
  // are equal.
  item.Set(CQXColor(0.5f, 0.5f, 0.5f, 0.999f));
  EXPECT_TRUE(item.IsChanged());
}

// The saved values go false, then true, and come back in reverse. The first Pop meets an empty
// stack and must leave both value and flag alone.
TEST(RenderStateItem, PushAndPopRestoreNestedValuesAndAnEmptyPopDoesNothing) {
  CQXRenderStateItem<bool> item(false);
  item.ClearChanged();
  item.Pop();
  EXPECT_FALSE(item.Get());
  EXPECT_FALSE(item.IsChanged());

  item.Push();
  EXPECT_FALSE(item.IsChanged()) << "push leaves the value as it is";
  item.Set(true);
  item.Push();
  // Clears the flag raised by Set(true), so that what is checked after each Pop comes from that
  // Pop alone.
  item.ClearChanged();
  item.Pop();
  EXPECT_TRUE(item.Get());
  EXPECT_FALSE(item.IsChanged()) << "restoring the value in force sends nothing";
  // Restores false over true, a real difference, so the item is flagged and GL would get the old
  // value back on the next Apply.
  item.Pop();
  EXPECT_FALSE(item.Get());
  EXPECT_TRUE(item.IsChanged());
  EXPECT_EQ(item.StackDepth(), 0u);
}

TEST(RenderStateItem, CreateFollowsTheNullRendererChoice) {
  {
    // The choice holds for this block only; the Create after it gets the GL class again. The
    // block's own state must therefore be made while this object is alive.
    qxtest::ScopedNullRenderer nullRenderer;
    std::unique_ptr<CQXRenderState> state = CQXRenderState::Create(1280, 720);
    EXPECT_NE(dynamic_cast<CQXRenderStateNull*>(state.get()), nullptr);
    EXPECT_EQ(state->GetTargetWidth(), 1280);
    EXPECT_EQ(state->GetTargetHeight(), 720);
  }
  std::unique_ptr<CQXRenderState> state = CQXRenderState::Create(1280, 720);
  EXPECT_NE(dynamic_cast<CQXRenderStateGL2*>(state.get()), nullptr);
}

// ---- Against a real context: what GL holds after Apply ----

std::array<GLint, 4> GetInt4(GLenum name) {
  // glGetIntegerv writes as many values as the name has, so this is only for names with at most
  // four, such as the viewport and the scissor box.
  std::array<GLint, 4> value{};
  glGetIntegerv(name, value.data());
  return value;
}

// For names with at most four values, here the clear and blend colours. The array starts at zero,
// so a query that fails reads as all zeros.
std::array<GLfloat, 4> GetFloat4(GLenum name) {
  std::array<GLfloat, 4> value{};
  glGetFloatv(name, value.data());
  return value;
}

// Works for capabilities such as GL_BLEND as well as for single flags such as GL_DEPTH_WRITEMASK,
// since glGetBooleanv answers for both.
bool GetBool(GLenum name) {
  GLboolean value = GL_FALSE;
  glGetBooleanv(name, &value);
  return value == GL_TRUE;
}

class RenderStateGL : public qxtest::HeadlessGLTest {
 protected:
  // The target is taller than the pbuffer on purpose: the flip must use the target height.
  static constexpr int32_t kTargetHeight = 720;
  // Built anew for every test and not yet applied, so the first Apply in a test body sends all
  // items.
  CQXRenderStateGL2 m_state{1280, kTargetHeight};
};

TEST_F(RenderStateGL, FirstApplySendsEveryItemOverWhateverGLHeld) {
  // These calls put GL at values other than the state's defaults, so the matches checked after
  // Apply can only come from calls that Apply made.
  glViewport(1, 2, 3, 4);
  glClearColor(1, 1, 1, 1);
  glEnable(GL_SCISSOR_TEST);
  glScissor(1, 2, 3, 4);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_STENCIL_TEST);
  glStencilMask(0xFF);
  glDisable(GL_BLEND);
  glBlendFunc(GL_ZERO, GL_ZERO);
  glBlendColor(1, 1, 1, 1);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  m_state.Apply();

  // An empty rectangle at the top left flips to y = 720 - 0 - 0, hence the target height in second
  // place.
  EXPECT_EQ(GetInt4(GL_VIEWPORT), (std::array<GLint, 4>{0, kTargetHeight, 0, 0}));
  EXPECT_EQ(GetFloat4(GL_COLOR_CLEAR_VALUE), (std::array<GLfloat, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(GetBool(GL_SCISSOR_TEST));
  EXPECT_EQ(GetInt4(GL_SCISSOR_BOX), (std::array<GLint, 4>{0, kTargetHeight, 0, 0}));
  EXPECT_FALSE(GetBool(GL_DEPTH_TEST));
  EXPECT_FALSE(GetBool(GL_DEPTH_WRITEMASK));
  EXPECT_EQ(GetInt(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_FALSE(GetBool(GL_STENCIL_TEST));
  EXPECT_EQ(GetInt(GL_STENCIL_WRITEMASK), 0);
  EXPECT_TRUE(GetBool(GL_BLEND));
  EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), GL_ONE);
  EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(GetFloat4(GL_BLEND_COLOR), (std::array<GLfloat, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(GetBool(GL_CULL_FACE));
  EXPECT_EQ(GetInt(GL_CULL_FACE_MODE), GL_BACK);
  EXPECT_EQ(GetInt(GL_FRONT_FACE), GL_CCW);
  // Starts as all GL_TRUE so that a query which writes nothing fails the check. The OR is GL_FALSE
  // only if all four channels are off.
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[0] | mask[1] | mask[2] | mask[3], GL_FALSE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderStateGL, AfterApplyOnlyRealChangesReachGLAndInvalidateSendsAllAgain) {
  m_state.Apply();
  glViewport(1, 2, 3, 4);  // behind the cache
  // Equal to the value already sent, so the item is not flagged. Had it been sent, GL would hold
  // 0, 720, 0, 0 instead of the direct values.
  m_state.Viewport().Set(CQXViewport{});
  m_state.Apply();
  EXPECT_EQ(GetInt4(GL_VIEWPORT), (std::array<GLint, 4>{1, 2, 3, 4})) << "an unchanged value is not sent";

  m_state.Viewport().Set(CQXViewport{10, 20, 100, 50});
  m_state.ScissorRect().Set(CQXScissorRect{1, 2, 30, 40});
  m_state.Apply();
  // The y values are 720 - 20 - 50 = 650 for the viewport and, below, 720 - 2 - 40 = 678 for the
  // scissor box.
  EXPECT_EQ(GetInt4(GL_VIEWPORT), (std::array<GLint, 4>{10, 650, 100, 50}));
  EXPECT_EQ(GetInt4(GL_SCISSOR_BOX), (std::array<GLint, 4>{1, 678, 30, 40}));

  glViewport(1, 2, 3, 4);
  glDisable(GL_BLEND);
  // No item has a new value here, so without this call Apply would leave the two direct changes
  // above in place. The values sent are the last ones set, not the defaults.
  m_state.Invalidate();
  m_state.Apply();
  EXPECT_EQ(GetInt4(GL_VIEWPORT), (std::array<GLint, 4>{10, 650, 100, 50}));
  EXPECT_TRUE(GetBool(GL_BLEND));
}

TEST_F(RenderStateGL, ScissoredClearLandsWhereTheTopLeftRectangleSays) {
  // Has to come before any Apply: a state's default colour mask is all off, and glClear obeys the
  // colour mask.
  glClearColor(0, 0, 0, 0);  // a new pbuffer holds whatever the allocator left
  glClear(GL_COLOR_BUFFER_BIT);
  // Uses the real pbuffer size, unlike the fixture's state, so that the flipped rectangle falls
  // inside the pixels read back.
  CQXRenderStateGL2 state(m_gl->Width(), m_gl->Height());
  // Colour writes are off by default and would make the clear below do nothing.
  state.ColorWrite().Set(true);
  state.Viewport().Set(CQXViewport{0, 0, m_gl->Width(), m_gl->Height()});
  state.ClearColor().Set(CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
  state.ScissorTest().Set(true);
  // Covers x 8 to 23 and y 4 to 11, as the far edges 8 + 16 = 24 and 4 + 8 = 12 are excluded.
  state.ScissorRect().Set(CQXScissorRect{8, 4, 16, 8});
  state.Apply();
  glClear(GL_COLOR_BUFFER_BIT);

  const std::vector<uint8_t> pixels = m_gl->ReadPixels();
  // Four bytes per pixel with red first, and row 0 at the top, in line with the rectangle's own
  // origin.
  auto red = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>((y * m_gl->Width() + x) * 4)]; };
  // Two opposite corners inside the rectangle, then one pixel just outside each side: left, above,
  // below and right. A missing or wrong flip would move the red area and fail here.
  EXPECT_EQ(red(8, 4), 255);
  EXPECT_EQ(red(23, 11), 255);
  EXPECT_EQ(red(7, 4), 0);
  EXPECT_EQ(red(8, 3), 0);
  EXPECT_EQ(red(8, 12), 0);
  EXPECT_EQ(red(24, 11), 0);
}

// There is no field for the colour equation because it is GL_FUNC_ADD in every row and is checked
// as such in the loop.
struct BlendExpectation {
  int32_t mode;
  GLenum srcRGB, dstRGB, srcAlpha, dstAlpha, alphaEquation;
};

TEST_F(RenderStateGL, EveryBlendModeSendsItsFunctionsAndEquations) {
  const GLenum SA = GL_SRC_ALPHA, OMSA = GL_ONE_MINUS_SRC_ALPHA, DA = GL_DST_ALPHA, OMDA = GL_ONE_MINUS_DST_ALPHA;
  const GLenum ADD = GL_FUNC_ADD;
  // Mode 7 is left out, since its factor depends on the blend colour; it has its own test. GL
  // keeps colour and alpha factors apart, so a mode sent through glBlendFunc shows the same pair
  // in both.
  const BlendExpectation cases[] = {
      {1, GL_ONE, OMSA, GL_ONE, OMSA, ADD},   {2, SA, OMSA, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT},
      {3, SA, OMSA, SA, OMSA, ADD},           {4, GL_ONE, GL_ONE, GL_ONE, GL_ONE, ADD},
      {5, GL_ZERO, GL_ONE, SA, GL_ZERO, ADD}, {6, DA, OMDA, DA, OMDA, ADD},
      {8, DA, GL_ZERO, DA, GL_ZERO, ADD},     {9, OMDA, GL_ZERO, OMDA, GL_ZERO, ADD},
      {10, DA, OMSA, DA, OMSA, ADD},          {11, OMDA, GL_ONE, OMDA, GL_ONE, ADD},
      {12, GL_ZERO, SA, GL_ZERO, SA, ADD},    {13, GL_ZERO, OMSA, GL_ZERO, OMSA, ADD},
      {14, OMDA, SA, OMDA, SA, ADD},          {15, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, ADD},
      {16, OMDA, OMSA, OMDA, OMSA, ADD},
  };
  m_state.Apply();
  for (const BlendExpectation& c : cases) {
    m_state.BlendMode().Set(0);  // blending off, so that the mode itself must turn it on
    m_state.Apply();
    m_state.BlendMode().Set(c.mode);
    m_state.Apply();
    EXPECT_TRUE(GetBool(GL_BLEND)) << "mode " << c.mode;
    EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), static_cast<GLint>(c.srcRGB)) << "mode " << c.mode;
    EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), static_cast<GLint>(c.dstRGB)) << "mode " << c.mode;
    EXPECT_EQ(GetInt(GL_BLEND_SRC_ALPHA), static_cast<GLint>(c.srcAlpha)) << "mode " << c.mode;
    EXPECT_EQ(GetInt(GL_BLEND_DST_ALPHA), static_cast<GLint>(c.dstAlpha)) << "mode " << c.mode;
    EXPECT_EQ(GetInt(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD) << "mode " << c.mode;
    EXPECT_EQ(GetInt(GL_BLEND_EQUATION_ALPHA), static_cast<GLint>(c.alphaEquation)) << "mode " << c.mode;
  }
}

TEST_F(RenderStateGL, BlendModeZeroTurnsBlendingOffAndBackOnAndOutOfRangeSendsNothing) {
  m_state.Apply();
  m_state.BlendMode().Set(0);
  m_state.Apply();
  EXPECT_FALSE(GetBool(GL_BLEND));

  m_state.BlendMode().Set(3);
  m_state.Apply();
  EXPECT_TRUE(GetBool(GL_BLEND));
  EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
  EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);

  // An out-of-range mode is used up: Apply clears the flag but sends nothing, so GL keeps the
  // factors of mode 3 and blending stays on.
  for (int32_t mode : {17, -1}) {
    m_state.BlendMode().Set(mode);
    m_state.Apply();
    EXPECT_FALSE(m_state.BlendMode().IsChanged());
    EXPECT_TRUE(GetBool(GL_BLEND)) << mode;
    EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA) << mode;
  }
}

TEST_F(RenderStateGL, BlendModeSevenFollowsTheBlendColourAlpha) {
  struct Case {
    float alpha;
    GLenum dst;
  };
  const Case cases[] = {{1.0f, GL_ZERO}, {0.0f, GL_ONE}, {0.5f, GL_ONE_MINUS_CONSTANT_ALPHA}};
  m_state.Apply();
  m_state.BlendMode().Set(7);
  for (const Case& c : cases) {
    // Only the blend colour changes from one case to the next: mode 7 must still be re-sent.
    m_state.BlendColor().Set(CQXColor(0.2f, 0.3f, 0.4f, c.alpha));
    m_state.Apply();
    EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), GL_ONE) << c.alpha;
    EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), static_cast<GLint>(c.dst)) << c.alpha;
    // One factor serves both colour and alpha, so the alpha query must follow the blend colour as
    // well.
    EXPECT_EQ(GetInt(GL_BLEND_DST_ALPHA), static_cast<GLint>(c.dst)) << c.alpha;
    EXPECT_FLOAT_EQ(GetFloat4(GL_BLEND_COLOR)[3], c.alpha);
  }
}

// Front and back pass operations are separate fields because mode 3 differs between them: it adds
// for front faces and subtracts for back faces.
struct StencilExpectation {
  int32_t mode;
  uint8_t level;
  bool test;
  GLenum func;
  GLint ref;
  GLuint valueMask;
  GLenum frontPass, backPass;
  GLuint writeMask;
};

// In mode 3 at level 1 a pixel starting at 4 goes to 7 under a back face, since only the low two
// bits are written, and a front face brings it back to 4. Wrapping makes the order of faces
// irrelevant. Mode 6 then passes where 4 is less than the masked value, that is for 5 to 7: inside
// the clip with a count that is not zero.
TEST_F(RenderStateGL, StencilModesAndLevelsSendTheirFunctionOperationsAndMasks) {
  const StencilExpectation cases[] = {
      {1, 1, true, GL_EQUAL, 0xFF, 0x0, GL_REPLACE, GL_REPLACE, 0x4},
      {1, 2, true, GL_EQUAL, 0xFF, 0x4, GL_REPLACE, GL_REPLACE, 0x8},
      {2, 2, true, GL_EQUAL, 0xFF, 0xC, GL_ZERO, GL_ZERO, 0x8},
      {3, 1, true, GL_EQUAL, 0xFF, 0x4, GL_INCR_WRAP, GL_DECR_WRAP, 0x3},
      {4, 0, true, GL_EQUAL, 0x0, 0x3, GL_INCR_WRAP, GL_INCR_WRAP, 0x3},
      {5, 2, true, GL_EQUAL, 0xC, 0xF, GL_KEEP, GL_KEEP, 0x0},
      {0, 2, true, GL_EQUAL, 0xC, 0xF, GL_KEEP, GL_KEEP, 0x0},
      {6, 1, true, GL_LESS, 0x4, 0x7, GL_KEEP, GL_KEEP, 0x0},
      {7, 1, true, GL_EQUAL, 0x4, 0x7, GL_ZERO, GL_ZERO, 0x3},
      {8, 3, true, GL_LESS, 0x1C, 0x1F, GL_ZERO, GL_ZERO, 0x3},
      // Levels whose bit lies past 32 bits: every mask bit set, no level bit to write.
      {5, 255, true, GL_EQUAL, 0xFC, 0xFFFFFFFF, GL_KEEP, GL_KEEP, 0x0},
      {1, 255, true, GL_EQUAL, 0xFF, 0xFFFFFFFC, GL_REPLACE, GL_REPLACE, 0x0},
  };
  m_state.Apply();
  for (const StencilExpectation& c : cases) {
    // Nothing is reset between cases, so each Apply has to replace all that the case before it
    // left in GL.
    m_state.StencilMode().Set(c.mode);
    m_state.StencilLevel().Set(c.level);
    m_state.Apply();
    const std::string name = "mode " + std::to_string(c.mode) + " level " + std::to_string(c.level);
    EXPECT_EQ(GetBool(GL_STENCIL_TEST), c.test) << name;
    EXPECT_EQ(GetInt(GL_STENCIL_FUNC), static_cast<GLint>(c.func)) << name;
    EXPECT_EQ(GetInt(GL_STENCIL_REF), c.ref) << name;
    // Integer queries report masks above INT_MAX as INT_MAX.
    EXPECT_EQ(GetInt(GL_STENCIL_VALUE_MASK), static_cast<GLint>(std::min<GLuint>(c.valueMask, INT32_MAX))) << name;
    // Both failure operations are GL_KEEP in every mode: only a fragment that passes the stencil
    // and depth tests changes the stencil.
    EXPECT_EQ(GetInt(GL_STENCIL_FAIL), GL_KEEP) << name;
    EXPECT_EQ(GetInt(GL_STENCIL_PASS_DEPTH_FAIL), GL_KEEP) << name;
    EXPECT_EQ(GetInt(GL_STENCIL_PASS_DEPTH_PASS), static_cast<GLint>(c.frontPass)) << name;
    EXPECT_EQ(GetInt(GL_STENCIL_BACK_PASS_DEPTH_PASS), static_cast<GLint>(c.backPass)) << name;
    EXPECT_EQ(static_cast<GLuint>(GetInt(GL_STENCIL_WRITEMASK)), c.writeMask) << name;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderStateGL, StencilModeZeroAtLevelZeroTurnsTheTestOffAndModesAboveEightSendNothing) {
  m_state.StencilMode().Set(5);
  m_state.StencilLevel().Set(1);
  m_state.Apply();
  ASSERT_TRUE(GetBool(GL_STENCIL_TEST));

  m_state.StencilMode().Set(0);
  m_state.StencilLevel().Set(0);
  // Mode 5 had already left the write mask at 0, so without this direct change the mask check
  // below would pass even if Apply sent no mask.
  glStencilMask(0xFF);  // as the renderer's clear leaves it
  m_state.Apply();
  EXPECT_FALSE(GetBool(GL_STENCIL_TEST));
  EXPECT_EQ(GetInt(GL_STENCIL_WRITEMASK), 0);

  m_state.StencilMode().Set(1);
  m_state.StencilLevel().Set(1);
  m_state.Apply();
  // Mode 9 must leave GL as mode 1 at level 1 set it: GL_REPLACE on pass and write mask 4, the bit
  // of level 1, with the test still on.
  m_state.StencilMode().Set(9);
  m_state.Apply();
  EXPECT_FALSE(m_state.StencilMode().IsChanged());
  EXPECT_TRUE(GetBool(GL_STENCIL_TEST));
  EXPECT_EQ(GetInt(GL_STENCIL_PASS_DEPTH_PASS), GL_REPLACE);
  EXPECT_EQ(GetInt(GL_STENCIL_WRITEMASK), 4);
}

// The valid numbers run from 0 to 2 for culling, 0 to 1 for the front face and 0 to 7 for the
// depth function, so 3, 2 and 8 are the first values past each range.
TEST_F(RenderStateGL, CullFrontFaceAndDepthFunctionSendTheirValuesAndIgnoreOutOfRange) {
  m_state.CullMode().Set(0);
  m_state.FrontFace().Set(0);
  m_state.DepthFunction().Set(0);
  m_state.Apply();
  EXPECT_FALSE(GetBool(GL_CULL_FACE));
  EXPECT_EQ(GetInt(GL_FRONT_FACE), GL_CW);
  EXPECT_EQ(GetInt(GL_DEPTH_FUNC), GL_NEVER);

  // The front face is not set again, so GL_CW from the first step is still in force at the end.
  m_state.CullMode().Set(1);
  m_state.DepthFunction().Set(7);
  m_state.Apply();
  EXPECT_TRUE(GetBool(GL_CULL_FACE));
  EXPECT_EQ(GetInt(GL_CULL_FACE_MODE), GL_FRONT);
  EXPECT_EQ(GetInt(GL_DEPTH_FUNC), GL_ALWAYS);

  m_state.CullMode().Set(3);
  m_state.FrontFace().Set(2);
  m_state.DepthFunction().Set(8);
  m_state.Apply();
  // The flags are cleared although nothing was sent, so a rejected value is not tried again on the
  // next Apply.
  EXPECT_FALSE(m_state.CullMode().IsChanged());
  EXPECT_FALSE(m_state.FrontFace().IsChanged());
  EXPECT_FALSE(m_state.DepthFunction().IsChanged());
  EXPECT_TRUE(GetBool(GL_CULL_FACE));
  EXPECT_EQ(GetInt(GL_CULL_FACE_MODE), GL_FRONT);
  EXPECT_EQ(GetInt(GL_FRONT_FACE), GL_CW);
  EXPECT_EQ(GetInt(GL_DEPTH_FUNC), GL_ALWAYS);
}

TEST_F(RenderStateGL, NullStateSendsNothing) {
  CQXRenderStateNull state(1280, 720);
  glViewport(1, 2, 3, 4);
  // A GL state's first Apply would turn blending on by default, so finding it still off shows that
  // even the defaults were not sent.
  glDisable(GL_BLEND);
  state.Viewport().Set(CQXViewport{10, 20, 100, 50});
  state.Apply();
  EXPECT_EQ(GetInt4(GL_VIEWPORT), (std::array<GLint, 4>{1, 2, 3, 4}));
  EXPECT_FALSE(GetBool(GL_BLEND));
}

}  // namespace
