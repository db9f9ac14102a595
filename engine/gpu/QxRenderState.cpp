/*
 * Translates the cached render state into OpenGL ES 2 calls, sending only what changed. Order
 * matters in Apply: the blend mode sets the blending switch and the stencil mode sets the stencil
 * test, so each comes before the switch it drives. Mode numbers outside their range send nothing,
 * yet their change flags are cleared. Invalidate and SetScissorBound make no GL call; they only
 * mark items for the next Apply.
 */
#include "gpu/QxRenderState.h"

#include <GLES2/gl2.h>

#include <cfloat>
#include <cmath>

#include "gpu/QxRenderBackEnd.h"

namespace {

// One mode's blend arguments. The colour equation is left out because it is GL_FUNC_ADD in every
// mode; only mode 2 has another alpha equation, which takes source alpha away from the target's:
// 1.0 under a source of 0.25 becomes 0.75.
struct BlendSetup {
  GLenum srcColor;
  GLenum dstColor;
  GLenum srcAlpha;
  GLenum dstAlpha;
  GLenum alphaEquation;
};

// Modes 1..16; mode 7 is chosen at Apply from the blend colour and is only a placeholder here.
constexpr BlendSetup kBlendSetups[17] = {
    {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, GL_FUNC_ADD},  // 0: blending off, never sent
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT},
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
    {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD},
    {GL_ZERO, GL_ONE, GL_SRC_ALPHA, GL_ZERO, GL_FUNC_ADD},
    {GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_FUNC_ADD},
    {GL_ONE, GL_ONE_MINUS_CONSTANT_ALPHA, GL_ONE, GL_ONE_MINUS_CONSTANT_ALPHA, GL_FUNC_ADD},
    {GL_DST_ALPHA, GL_ZERO, GL_DST_ALPHA, GL_ZERO, GL_FUNC_ADD},
    {GL_ONE_MINUS_DST_ALPHA, GL_ZERO, GL_ONE_MINUS_DST_ALPHA, GL_ZERO, GL_FUNC_ADD},
    {GL_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
    {GL_ONE_MINUS_DST_ALPHA, GL_ONE, GL_ONE_MINUS_DST_ALPHA, GL_ONE, GL_FUNC_ADD},
    {GL_ZERO, GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_FUNC_ADD},
    {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
    {GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA, GL_FUNC_ADD},
    {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, GL_FUNC_ADD},
    {GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
};

// The mode indexes the table unchecked, so callers must keep it within 1..16, as Apply does.
void SendBlendMode(int32_t mode, float blendAlpha) {
  BlendSetup setup = kBlendSetups[mode];
  if (mode == 7) {
    // At alpha 1 and 0 the constant factor is ZERO and ONE; naming them spares the driver the
    // constant colour.
    GLenum dst = GL_ONE_MINUS_CONSTANT_ALPHA;
    if (std::fabs(blendAlpha - 1.0f) < FLT_EPSILON)
      dst = GL_ZERO;
    else if (std::fabs(blendAlpha) < FLT_EPSILON)
      dst = GL_ONE;
    // Any other alpha, such as 0.5, keeps the constant factor, which reads the colour that Apply
    // sends with glBlendColor further on, still before the draw.
    setup.dstColor = dst;
    setup.dstAlpha = dst;
  }
  // Only modes 2 and 5 treat alpha apart from colour and need the separate call.
  if (setup.srcColor == setup.srcAlpha && setup.dstColor == setup.dstAlpha) {
    glBlendFunc(setup.srcColor, setup.dstColor);
  } else {
    glBlendFuncSeparate(setup.srcColor, setup.dstColor, setup.srcAlpha, setup.dstAlpha);
  }
  // Sent with every mode, or the subtraction of mode 2 would stay in force for the next one.
  glBlendEquationSeparate(GL_FUNC_ADD, setup.alphaEquation);
}

void SendCapability(GLenum capability, bool on) {
  if (on)
    glEnable(capability);
  else
    glDisable(capability);
}

// The stencil's low two bits count windings; bit L + 1 belongs to clip nesting level L. Shifts are
// guarded: levels near the top of the 8-bit range would otherwise shift past 32 bits.
uint32_t LowBits(uint32_t count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u; }
uint32_t Bit(uint32_t index) { return index >= 32 ? 0u : 1u << index; }

// Returns the stencil test the mode needs; false for modes that send nothing and keep it as is.
bool SendStencil(int32_t mode, uint32_t level, bool* testOn) {
  if (mode < 0 || mode > 8) return false;
  // No clip and no stencil work: the test goes off. The zero write mask also keeps a stencil clear
  // from changing anything.
  if (mode == 0 && level == 0) {
    glStencilMask(0);
    *testOn = false;
    return true;
  }
  // Plain drawing inside a clip must still be held to it, which is what mode 5 does.
  if (mode == 0) mode = 5;
  // Covers the winding bits and the bits of levels 1 to L. Level 2 gives all = 15, levelRef = 12
  // and levelBit = 8. At level 0 levelBit is 0, because bit 1 belongs to the windings, so modes 1
  // and 2 write nothing there. Level 6 takes bit 7, the last of an 8-bit stencil.
  const uint32_t all = LowBits(level + 2);
  const uint32_t levelRef = all & 0xFCu;
  const uint32_t levelBit = Bit(level + 1) & ~3u;
  switch (mode) {
    // Enters a clip level: where all outer levels are set, the reference 0xFF is written through
    // levelBit. At level 2 this tests bit 4 and sets bit 8; at level 1 the test mask is 0 and
    // every pixel passes.
    case 1:
      glStencilFunc(GL_EQUAL, 0xFF, all & ~Bit(level + 1) & ~3u);
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
      glStencilMask(levelBit);
      break;
    // Leaves a clip level: clears this level's bit where all levels are set and keeps the outer
    // ones.
    case 2:
      glStencilFunc(GL_EQUAL, 0xFF, all & ~3u);
      glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
      glStencilMask(levelBit);
      break;
    // Counts windings inside the clip, front faces up and back faces down, modulo 4 as only two
    // bits are written. Culling must be off for both directions to count.
    case 3:
      glStencilFunc(GL_EQUAL, 0xFF, all & ~3u);
      glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
      glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
      glStencilMask(3);
      break;
    // Draws each pixel once: it passes with a winding count of 0 and then raises it, so an
    // overlapping triangle fails.
    case 4:
      glStencilFunc(GL_EQUAL, static_cast<GLint>(levelRef), all);
      glStencilOp(GL_KEEP, GL_KEEP, GL_INCR_WRAP);
      glStencilMask(3);
      break;
    case 5:
      glStencilFunc(GL_EQUAL, static_cast<GLint>(levelRef), all);
      glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
      glStencilMask(0);
      break;
    // Passes inside the clip where the winding count is not zero: at level 2, stencil values 13 to
    // 15 are above 12.
    case 6:
      glStencilFunc(GL_LESS, static_cast<GLint>(levelRef), all);
      glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
      glStencilMask(0);
      break;
    case 7:
      glStencilFunc(GL_EQUAL, static_cast<GLint>(levelRef), all);
      glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
      glStencilMask(3);
      break;
    // Like mode 6, but resets the count as it draws, so overlaps are not drawn twice and the bits
    // are ready for the next count.
    default:  // 8
      glStencilFunc(GL_LESS, static_cast<GLint>(levelRef), all);
      glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
      glStencilMask(3);
      break;
  }
  *testOn = true;
  return true;
}

}  // namespace

// The choice is read once here; a later SetNull does not alter a state already made.
std::unique_ptr<CQXRenderState> CQXRenderState::Create(int32_t targetWidth, int32_t targetHeight) {
  if (CQXRenderBackEnd::IsNull()) return std::make_unique<CQXRenderStateNull>(targetWidth, targetHeight);
  return std::make_unique<CQXRenderStateGL2>(targetWidth, targetHeight);
}

CQXRenderState::CQXRenderState(int32_t targetWidth, int32_t targetHeight)
    : m_targetWidth(targetWidth), m_targetHeight(targetHeight) {}

void CQXRenderState::Invalidate() {
  m_viewport.MarkChanged();
  m_clearColor.MarkChanged();
  m_scissorTest.MarkChanged();
  m_scissorRect.MarkChanged();
  m_depthTest.MarkChanged();
  m_depthWrite.MarkChanged();
  m_depthFunction.MarkChanged();
  m_stencilTest.MarkChanged();
  m_stencilMode.MarkChanged();
  m_stencilLevel.MarkChanged();
  m_blending.MarkChanged();
  m_colorWrite.MarkChanged();
  m_blendMode.MarkChanged();
  m_blendColor.MarkChanged();
  m_cullMode.MarkChanged();
  m_frontFace.MarkChanged();
  m_primitiveType.MarkChanged();
}

// Both items are marked because the bound affects the rectangle and the switch alike, when it is
// set and when it is taken away. The rectangle is copied, so the caller's need not outlive the
// call.
void CQXRenderState::SetScissorBound(const CQXScissorRect* bound) {
  m_hasScissorBound = bound != nullptr;
  if (bound != nullptr) m_scissorBound = *bound;
  m_scissorTest.MarkChanged();
  m_scissorRect.MarkChanged();
}

void CQXRenderStateGL2::Apply() {
  // SetTargetSize marks no item, so a viewport or scissor already sent is flipped with the new
  // height only once it is changed or marked again.
  const int32_t targetHeight = GetTargetHeight();

  auto& clearColor = ClearColor();
  if (clearColor.IsChanged()) {
    const CQXColor& c = clearColor.Get();
    glClearColor(c.GetRed(), c.GetGreen(), c.GetBlue(), c.GetAlpha());
    clearColor.ClearChanged();
  }

  auto& viewport = Viewport();
  if (viewport.IsChanged()) {
    const CQXViewport& v = viewport.Get();
    // With a target 100 high, a viewport at y 10 and 30 high starts at 60 in GL.
    glViewport(v.x, targetHeight - (v.y + v.height), v.width, v.height);
    viewport.ClearChanged();
  }

  // Mode 7 takes its factor from the blend colour, so a new blend colour alone must re-send it.
  auto& blendMode = BlendMode();
  auto& blendColor = BlendColor();
  if (blendMode.IsChanged() || (blendMode.Get() == 7 && blendColor.IsChanged())) {
    const int32_t mode = blendMode.Get();
    if (mode == 0) {
      // Goes through the item, so GL_BLEND is sent below only if the switch differs or was already
      // marked.
      Blending().Set(false);
    } else if (mode >= 1 && mode <= 16) {
      Blending().Set(true);
      SendBlendMode(mode, blendColor.Get().GetAlpha());
    }
    blendMode.ClearChanged();
  }

  auto& blending = Blending();
  if (blending.IsChanged()) {
    SendCapability(GL_BLEND, blending.Get());
    blending.ClearChanged();
  }

  // Must follow the blend mode, which needs this change flag for mode 7.
  if (blendColor.IsChanged()) {
    const CQXColor& c = blendColor.Get();
    glBlendColor(c.GetRed(), c.GetGreen(), c.GetBlue(), c.GetAlpha());
    blendColor.ClearChanged();
  }

  auto& scissorRect = ScissorRect();
  auto& scissorTest = ScissorTest();
  const CQXScissorRect* bound = GetScissorBound();
  // Under a bound the switch also selects the rectangle: off sends the bound alone, on sends the
  // overlap. A 50 by 50 rectangle at 0,0 with a bound at 40,40 of 100 by 100 gives 10 by 10 at
  // 40,40; no overlap gives an empty scissor that lets nothing through.
  if (scissorRect.IsChanged() || (bound != nullptr && scissorTest.IsChanged())) {
    CQXScissorRect r = scissorRect.Get();
    if (bound != nullptr) r = scissorTest.Get() ? QxIntersectScissorRects(r, *bound) : *bound;
    glScissor(r.x, targetHeight - (r.y + r.height), r.width, r.height);
    scissorRect.ClearChanged();
  }
  // Comes after the rectangle, which still reads this change flag.
  if (scissorTest.IsChanged()) {
    SendCapability(GL_SCISSOR_TEST, bound != nullptr || scissorTest.Get());
    scissorTest.ClearChanged();
  }

  auto& cullMode = CullMode();
  if (cullMode.IsChanged()) {
    switch (cullMode.Get()) {
      case 0:
        glDisable(GL_CULL_FACE);
        break;
      case 1:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
      case 2:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
      default:
        break;
    }
    cullMode.ClearChanged();
  }

  auto& frontFace = FrontFace();
  if (frontFace.IsChanged()) {
    if (frontFace.Get() == 0)
      glFrontFace(GL_CW);
    else if (frontFace.Get() == 1)
      glFrontFace(GL_CCW);
    frontFace.ClearChanged();
  }

  auto& depthFunction = DepthFunction();
  if (depthFunction.IsChanged()) {
    static constexpr GLenum kFunctions[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                             GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    const int32_t function = depthFunction.Get();
    if (function >= 0 && function <= 7) glDepthFunc(kFunctions[function]);
    depthFunction.ClearChanged();
  }

  auto& depthTest = DepthTest();
  if (depthTest.IsChanged()) {
    SendCapability(GL_DEPTH_TEST, depthTest.Get());
    depthTest.ClearChanged();
  }

  auto& depthWrite = DepthWrite();
  // The mask governs depth clears too, so depth writing must be on for a clear to take effect.
  if (depthWrite.IsChanged()) {
    glDepthMask(depthWrite.Get() ? GL_TRUE : GL_FALSE);
    depthWrite.ClearChanged();
  }

  auto& stencilMode = StencilMode();
  auto& stencilLevel = StencilLevel();
  // Reference and masks come from mode and level together, so a change of either sends both.
  if (stencilMode.IsChanged() || stencilLevel.IsChanged()) {
    bool testOn = false;
    if (SendStencil(stencilMode.Get(), stencilLevel.Get(), &testOn)) StencilTest().Set(testOn);
    stencilMode.ClearChanged();
    stencilLevel.ClearChanged();
  }

  auto& stencilTest = StencilTest();
  if (stencilTest.IsChanged()) {
    SendCapability(GL_STENCIL_TEST, stencilTest.Get());
    stencilTest.ClearChanged();
  }

  auto& colorWrite = ColorWrite();
  // Starts out false, so neither draws nor clears write colour until the renderer turns it on.
  if (colorWrite.IsChanged()) {
    const GLboolean v = colorWrite.Get() ? GL_TRUE : GL_FALSE;
    glColorMask(v, v, v, v);
    colorWrite.ClearChanged();
  }
}
