// The renderer's shared part without GL: the draw-list walk, the scissor, matrix and render-target
// stacks. A recording back end notes each draw and clear with the state it was made in.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <vector>

#include "../gpu/QxRenderTestSupport.h"
#include "QxDrawListTestSupport.h"
#include "QxLogCapture.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRendererNull.h"
#include "renderer/QxRendererPriv.h"

namespace {

using qxtest::TestEffect;
using qxtest::TestNode;
using qxtest::TestRenderTarget;

// Stands in for a graphics back end by overriding the hooks the shared walk calls, so a test can
// read back what was drawn and cleared. Targets and meshes are kept as raw pointers for identity
// checks, so the test must keep the real objects alive. Nothing empties the lists between renders;
// a test that needs a fresh count clears them itself.
class RecordingRenderer final : public CQXRendererPriv {
 public:
  // Snapshot of one draw. `world` stays the identity when no matrix was passed, so check
  // `hasWorld` before reading it.
  struct Draw {
    CQXMesh* mesh = nullptr;
    CQXMaterial* material = nullptr;
    IQXUniformBufferObject* uniforms = nullptr;
    bool hasWorld = false;
    glm::mat4 world{1.0f};
    glm::mat4 transform{1.0f};
    int32_t blendMode = 0;
    CQXRenderTarget* target = nullptr;
  };

  void SetDefaultFramebuffer(uint32_t) override {}
  void DrawMesh(const std::shared_ptr<CQXMesh>& mesh, const std::shared_ptr<CQXMaterial>& material,
                const std::shared_ptr<IQXUniformBufferObject>& uniforms, const float* worldMatrix) override {
    // Transform, blend mode and target are copied now because later pops in the same walk change
    // them. The initialisers are positional, so they must follow the order of the fields in Draw.
    Draw draw{mesh.get(),
              material.get(),
              uniforms.get(),
              worldMatrix != nullptr,
              glm::mat4(1.0f),
              GetCurrentTransform(),
              GetRenderState()->BlendMode().Get(),
              GetCurrentRenderTarget().get()};
    // glm stores a matrix as 16 consecutive floats, column by column, so a flat copy restores it
    // exactly. Effect passes arrive with a null matrix and skip this.
    if (worldMatrix != nullptr) std::copy(worldMatrix, worldMatrix + 16, &draw.world[0][0]);
    draws.push_back(draw);
  }
  // Counted rather than ignored, so a test can tell popping back to an outer target from popping
  // the last one.
  void BindDefaultFramebuffer() override { ++defaultFramebufferBinds; }
  void DrawArrays(const int32_t*, const int32_t*, int32_t) override {}
  void DrawElements(const int32_t*, const int32_t*, int32_t) override {}
  void SetShaderProgram(const std::shared_ptr<IQXShaderProgram>&) override {}
  // Records whichever target is current at this moment, so it also shows that a target is made
  // current before it is cleared.
  void Clear() override { clears.push_back(GetCurrentRenderTarget().get()); }

  std::vector<Draw> draws;
  std::vector<CQXRenderTarget*> clears;
  int defaultFramebufferBinds = 0;
};

// Each test gets its own initialised renderer with empty stacks. `m_null` is declared before
// `m_renderer` so that it is built first and destroyed last, covering the renderer's whole life.
class RendererWalk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_renderer.Init(nullptr)); }

  // Asks the renderer on every call instead of keeping a reference, so it still reads the right
  // object after a second Init.
  CQXRenderState& State() { return *m_renderer.GetRenderState(); }
  std::shared_ptr<CQXRenderTarget> Target(int32_t type) { return std::make_shared<TestRenderTarget>(type); }

  qxtest::ScopedNullRenderer m_null;
  RecordingRenderer m_renderer;
};

// The test is switched on beforehand so that switching it off is visible. The rectangle must
// survive, since only the enable flag is reset.
TEST_F(RendererWalk, AnEmptyListOnlyTurnsTheScissorTestOff) {
  const CQXScissorRect rect{1, 2, 3, 4};
  m_renderer.SetScissorTest(true, &rect);
  qxtest::LogCapture log;
  m_renderer.Render(CQXDrawList());
  EXPECT_FALSE(State().ScissorTest().Get());
  EXPECT_EQ(State().ScissorRect().Get(), rect);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(m_renderer.draws.empty());
}

// The list pushes a target and a clip box and pops neither. The error is logged once for the whole
// list, not once per stack, and the renderer does not unwind what was left behind.
TEST_F(RendererWalk, AListThatLeavesATargetPushedIsReportedOnceAndKeepsItsStacks) {
  TestNode node;
  node.target = Target(CQXRenderTarget::ColorOnly);
  CQXDrawList list;
  list.Add(CQXDrawList::PushRenderTarget, &node);
  list.Add(CQXDrawList::DrawNode, &node);
  list.Add(CQXDrawList::PushClipBox, &node);
  qxtest::LogCapture log;
  m_renderer.Render(list);
  ASSERT_EQ(log.Count("Inconsistent render drawlist stack"), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "CQXRendererPriv");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  EXPECT_EQ(m_renderer.GetRenderTargetDepth(), 1u);
  // Two entries: pushing the target adds a scissor entry of its own, and the clip box adds the
  // second.
  EXPECT_EQ(m_renderer.GetScissorDepth(), 2u);
}

// Each of these entries meets an empty stack. None may log, bind the default framebuffer or
// disturb the transform and blend mode, so a stray pop costs nothing but is also silent.
TEST_F(RendererWalk, PopsWithNothingPushedAreIgnored) {
  // A balanced pair leaves no saved matrix behind, so the PopMatrix in the list really does find
  // an empty stack.
  m_renderer.PushMatrix();
  m_renderer.PopMatrix();
  const glm::mat4 transform = m_renderer.GetCurrentTransform();
  CQXDrawList list;
  for (CQXDrawList::Command pop :
       {CQXDrawList::PopClip, CQXDrawList::PopRenderTarget, CQXDrawList::PopBlendMode, CQXDrawList::PopMaskBlendMode,
        CQXDrawList::PopEffectRenderTarget, CQXDrawList::PopMatrix, CQXDrawList::ReprojectClip}) {
    list.Add(pop);
  }
  qxtest::LogCapture log;
  m_renderer.Render(list);
  m_renderer.PopScissor();
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(m_renderer.GetCurrentTransform(), transform);
  EXPECT_EQ(m_renderer.defaultFramebufferBinds, 0);
  EXPECT_EQ(State().BlendMode().Get(), 1);
}

// The callbacks at both ends prove that the walk continues past every malformed entry: 1 is
// recorded before them and 2 after them.
TEST_F(RendererWalk, EntriesWithoutTheirNodeOrCallbackAndUnknownCodesAreSkipped) {
  std::vector<int> calls;
  CQXDrawList list;
  list.AddCallback([&calls] { calls.push_back(1); });
  // A callback entry with no function attached, which must not be invoked.
  list.Add(CQXDrawList::Callback);
  list.Add(static_cast<CQXDrawList::Command>(0));
  list.Add(static_cast<CQXDrawList::Command>(21));
  for (CQXDrawList::Command command :
       {CQXDrawList::DrawNode, CQXDrawList::PushClipBox, CQXDrawList::PushRenderTarget, CQXDrawList::PushBlendMode,
        CQXDrawList::DrawMaskedNode, CQXDrawList::PushEffectRenderTarget, CQXDrawList::DrawEffects,
        CQXDrawList::PushRenderTargetWithoutClear, CQXDrawList::LoadCameraMatrix, CQXDrawList::MultiplyCameraMatrix}) {
    list.Add(command);
  }
  list.AddCallback([&calls] { calls.push_back(2); });
  qxtest::LogCapture log;
  m_renderer.Render(list);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  EXPECT_TRUE(m_renderer.draws.empty());
  EXPECT_TRUE(log.Lines().empty());
}

// ---- Scissor stack ----

struct ScissorCase {
  const char* name;
  CQXScissorRect outer;
  // When set, a disabled entry is pushed between the two rectangles, which hides the outer one
  // from the intersection.
  bool disabledBetween;
  CQXScissorRect inner;
  CQXScissorRect expected;
};

TEST_F(RendererWalk, NestedScissorRectanglesAreIntersectedUnlessADisabledEntryLiesBetween) {
  // Rectangles are x, y, width, height. In "overlap" the right edge is min(100, 50 + 100) = 100
  // and the bottom min(100, 40 + 100) = 100, leaving 50 by 60 at (50, 40). In "touching edges"
  // both the left and right edges come to 10, so the width is zero and the result collapses to all
  // zeros instead of keeping its position.
  const ScissorCase cases[] = {
      {"overlap", {0, 0, 100, 100}, false, {50, 40, 100, 100}, {50, 40, 50, 60}},
      {"inside", {0, 0, 100, 100}, false, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"disjoint", {0, 0, 10, 10}, false, {20, 20, 5, 5}, {0, 0, 0, 0}},
      {"touching edges", {0, 0, 10, 10}, false, {10, 0, 5, 5}, {0, 0, 0, 0}},
      {"disabled between", {0, 0, 10, 10}, true, {20, 20, 5, 5}, {20, 20, 5, 5}},
  };
  // Every case pops all it pushed, so the next starts from depth 0.
  for (const ScissorCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_renderer.PushScissorRect(c.outer);
    if (c.disabledBetween) m_renderer.PushScissorDisabled();
    m_renderer.PushScissorRect(c.inner);
    EXPECT_TRUE(State().ScissorTest().Get());
    EXPECT_EQ(State().ScissorRect().Get(), c.expected);

    m_renderer.PopScissor();
    if (c.disabledBetween) {
      // The disabled entry turns the test off and leaves the rectangle alone.
      EXPECT_FALSE(State().ScissorTest().Get());
      // Three entries were pushed in this case, so the disabled one needs a pop of its own before
      // the outer rectangle's.
      m_renderer.PopScissor();
    } else {
      EXPECT_TRUE(State().ScissorTest().Get());
      EXPECT_EQ(State().ScissorRect().Get(), c.outer);
    }
    m_renderer.PopScissor();
    EXPECT_FALSE(State().ScissorTest().Get());
    EXPECT_EQ(m_renderer.GetScissorDepth(), 0u);
  }
}

// With this projection x = 10 maps to -0.9 in clip space and back to pixel 10 of 200, while y = 20
// maps to 0.6, which is pixel 20 of 100 counted from the top. The box from (10, 20) to (50, 60)
// thus gives a 40 by 40 rectangle at (10, 20).
TEST_F(RendererWalk, AClipBoxBecomesATopLeftScissorRectangleAndIsReprojectedWithTheNewTransform) {
  State().Viewport().Set(CQXViewport(0, 0, 200, 100));
  // Scene units: x right, y down, one unit per pixel.
  m_renderer.SetCurrentTransform(glm::ortho(0.0f, 200.0f, 100.0f, 0.0f, -1.0f, 1.0f));
  TestNode node;
  node.box = CQXAABB(glm::vec3(10.0f, 20.0f, -0.5f), glm::vec3(50.0f, 60.0f, 0.5f));
  CQXDrawList list;
  // Left without a pop on purpose: the entry outlives this Render call, and the second list works
  // on it.
  list.Add(CQXDrawList::PushClipBox, &node);
  m_renderer.Render(list);
  EXPECT_EQ(State().ScissorRect().Get(), (CQXScissorRect{10, 20, 40, 40}));

  // Moved 30 units right and 10 down, the same box clips elsewhere; the stack keeps its depth.
  m_renderer.SetCurrentTransform(m_renderer.GetCurrentTransform() *
                                 glm::translate(glm::mat4(1.0f), glm::vec3(30.0f, 10.0f, 0.0f)));
  CQXDrawList reproject;
  // The entry names no node, so the renderer has to find the box from the earlier push. It
  // replaces the top entry: 10 + 30 = 40 and 20 + 10 = 30, with the size unchanged.
  reproject.Add(CQXDrawList::ReprojectClip);
  m_renderer.Render(reproject);
  EXPECT_TRUE(State().ScissorTest().Get());
  EXPECT_EQ(State().ScissorRect().Get(), (CQXScissorRect{40, 30, 40, 40}));
  EXPECT_EQ(m_renderer.GetScissorDepth(), 1u);
}

// ---- Matrix stack ----

TEST_F(RendererWalk, MultiplyMatrixIsRelativeToTheSavedMatrixNotTheCurrentOne) {
  // The three matrices are chosen so that the possible results differ. For the origin, saved *
  // second gives x = 5 + 1 = 6, whereas saved * first * second would give 5 + 2 * 1 = 7.
  const glm::mat4 saved = glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7));
  const glm::mat4 first = glm::scale(glm::mat4(1.0f), glm::vec3(2, 2, 2));
  const glm::mat4 second = glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0));

  // With nothing saved the matrix replaces the current one.
  m_renderer.MultiplyMatrix(&saved[0][0]);
  EXPECT_EQ(m_renderer.GetCurrentTransform(), saved);

  m_renderer.PushMatrix();
  m_renderer.MultiplyMatrix(&first[0][0]);
  EXPECT_EQ(m_renderer.GetCurrentTransform(), saved * first);
  // No pop in between: the second multiplication discards the first instead of adding to it.
  m_renderer.MultiplyMatrix(&second[0][0]);
  EXPECT_EQ(m_renderer.GetCurrentTransform(), saved * second);
  m_renderer.PopMatrix();
  EXPECT_EQ(m_renderer.GetCurrentTransform(), saved);
}

// The same node is drawn inside and after the pushed matrix, so the two records show the combined
// transform and then the restored projection.
TEST_F(RendererWalk, CameraEntriesLoadTheProjectionAndMultiplyTheScreenMatrix) {
  TestNode camera;
  camera.camera = true;
  camera.cameraProjectionView = glm::ortho(0.0f, 1280.0f, 720.0f, 0.0f, -1.0f, 1.0f);
  camera.cameraScreen = glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 1.0f));
  TestNode drawn;
  CQXDrawList list;
  list.Add(CQXDrawList::LoadCameraMatrix, &camera);
  // Needed before the multiplication, which takes the saved matrix as its left factor; here that
  // is the projection just loaded.
  list.Add(CQXDrawList::PushMatrix);
  list.Add(CQXDrawList::MultiplyCameraMatrix, &camera);
  list.Add(CQXDrawList::DrawNode, &drawn);
  list.Add(CQXDrawList::PopMatrix);
  list.Add(CQXDrawList::DrawNode, &drawn);
  m_renderer.Render(list);
  ASSERT_EQ(m_renderer.draws.size(), 2u);
  EXPECT_EQ(m_renderer.draws[0].transform, camera.cameraProjectionView * camera.cameraScreen);
  EXPECT_EQ(m_renderer.draws[1].transform, camera.cameraProjectionView);
}

// ---- Render targets ----

TEST_F(RendererWalk, ATargetPushedAgainRightAfterItselfIsClearedOnceUnlessItIsTheScreen) {
  const auto offscreen = Target(CQXRenderTarget::ColorOnly);
  m_renderer.PushRenderTarget(offscreen);
  // A repeat directly on top of the same offscreen target must keep what was already drawn there,
  // so no second clear is recorded.
  m_renderer.PushRenderTarget(offscreen);
  EXPECT_EQ(m_renderer.clears, (std::vector<CQXRenderTarget*>{offscreen.get()}));

  m_renderer.clears.clear();
  const auto screen = Target(CQXRenderTarget::Screen);
  m_renderer.PushRenderTarget(screen);
  m_renderer.PushRenderTarget(screen);
  EXPECT_EQ(m_renderer.clears, (std::vector<CQXRenderTarget*>{screen.get(), screen.get()}));

  m_renderer.clears.clear();
  const auto uncleared = Target(CQXRenderTarget::ColorDepthStencil);
  // Both flags are turned off, so even an ordinary push of this target clears nothing.
  uncleared->SetClearFlag(CQXRenderTarget::ClearColor | CQXRenderTarget::ClearDepthStencil, false);
  m_renderer.PushRenderTarget(uncleared);
  m_renderer.PushRenderTargetWithoutClear(offscreen);
  m_renderer.PushRenderTarget(nullptr);
  EXPECT_TRUE(m_renderer.clears.empty());
  // Seven pushes were made in this test but six entries exist, so not every call adds one. Code
  // that pairs pops with pushes has to allow for that.
  EXPECT_EQ(m_renderer.GetRenderTargetDepth(), 6u);
}

// The two targets differ in viewport so that each step shows whose settings are in force.
TEST_F(RendererWalk, PushingATargetAppliesItAndPoppingRestoresTheOneBelow) {
  auto outer = std::make_shared<TestRenderTarget>(CQXRenderTarget::ColorOnly, CQXViewport(0, 0, 300, 200));
  outer->SetClearColor(CQXColor(0.25f, 0.5f, 0.75f, 1.0f));
  auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
  framebuffer->SetSize(300, 200);
  outer->SetFramebuffer(framebuffer);
  auto inner = std::make_shared<TestRenderTarget>(CQXRenderTarget::ColorOnly, CQXViewport(10, 20, 30, 40));
  // A value no target sets, so its return at the end shows that the level was saved on push and
  // not merely reset to 0.
  State().StencilLevel().Set(3);

  m_renderer.PushRenderTarget(outer);
  EXPECT_EQ(State().GetTargetWidth(), 300);
  EXPECT_EQ(State().GetTargetHeight(), 200);
  m_renderer.PushRenderTarget(inner);
  EXPECT_EQ(m_renderer.GetCurrentRenderTarget(), inner);
  EXPECT_EQ(State().Viewport().Get(), CQXViewport(10, 20, 30, 40));
  // The scissor rectangle follows the viewport of the pushed target, so drawing cannot spill
  // outside it.
  EXPECT_EQ(State().ScissorRect().Get(), (CQXScissorRect{10, 20, 30, 40}));
  EXPECT_EQ(State().StencilLevel().Get(), 0);

  m_renderer.PopRenderTarget();
  EXPECT_EQ(m_renderer.GetCurrentRenderTarget(), outer);
  EXPECT_EQ(State().Viewport().Get(), CQXViewport(0, 0, 300, 200));
  EXPECT_EQ(State().ClearColor().Get(), CQXColor(0.25f, 0.5f, 0.75f, 1.0f));
  // A target still lies below, so the default framebuffer is bound only by the next pop, which
  // empties the stack.
  EXPECT_EQ(m_renderer.defaultFramebufferBinds, 0);
  m_renderer.PopRenderTarget();
  EXPECT_EQ(m_renderer.GetCurrentRenderTarget(), nullptr);
  EXPECT_EQ(m_renderer.defaultFramebufferBinds, 1);
  EXPECT_EQ(State().StencilLevel().Get(), 3);
  EXPECT_EQ(m_renderer.GetScissorDepth(), 0u);
}

// ---- Nodes, masks, blend modes and effects ----

TEST_F(RendererWalk, NodesAreDrawnWithTheirMeshMaterialUniformsAndWorldMatrix) {
  TestNode node;
  node.mesh = std::make_shared<CQXMesh>();
  node.material = std::make_shared<CQXMaterial>();
  node.material->SetBlendMode(3);
  node.world = glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6));
  TestNode withoutMaterial;
  CQXDrawList list;
  // This push is never popped. The test reads the mode recorded with each draw, not the state left
  // after the walk.
  list.Add(CQXDrawList::PushBlendMode, &node);
  list.Add(CQXDrawList::DrawNode, &node);
  list.Add(CQXDrawList::PushBlendMode, &withoutMaterial);
  list.Add(CQXDrawList::PopBlendMode);
  list.Add(CQXDrawList::DrawNode, &node);
  m_renderer.Render(list);
  ASSERT_EQ(m_renderer.draws.size(), 2u);
  const RecordingRenderer::Draw& draw = m_renderer.draws[0];
  EXPECT_EQ(draw.mesh, node.mesh.get());
  EXPECT_EQ(draw.material, node.material.get());
  EXPECT_TRUE(draw.hasWorld);
  EXPECT_EQ(draw.world, node.world);
  EXPECT_EQ(draw.blendMode, 3);
  // The node without a material keeps the blend mode but still pushes, so its pop leaves the first
  // node's mode in place (a pop without a push would undo the outer node's).
  EXPECT_EQ(m_renderer.draws[1].blendMode, 3);
}

// Both masks share one mesh and material, so only their matrices tell them apart and prove the
// order. Masks are drawn under mode 5 and the node under mode 6.
TEST_F(RendererWalk, AMaskedNodeWritesItsMasksThenDrawsThroughThem) {
  TestNode node;
  node.mesh = std::make_shared<CQXMesh>();
  auto maskMesh = std::make_shared<CQXMesh>();
  auto maskMaterial = std::make_shared<CQXMaterial>();
  for (int i = 0; i < 2; ++i) {
    node.masks.push_back(std::make_unique<CQXMask>(maskMesh, maskMaterial));
    node.masks.back()->UpdateMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(float(i), 0, 0)));
  }
  CQXDrawList list;
  list.Add(CQXDrawList::DrawMaskedNode, &node);
  // DrawMaskedNode leaves its blend mode in force after the draw, so this entry is needed to get
  // back to mode 1.
  list.Add(CQXDrawList::PopMaskBlendMode);
  m_renderer.Render(list);
  ASSERT_EQ(m_renderer.draws.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m_renderer.draws[i].mesh, maskMesh.get());
    EXPECT_EQ(m_renderer.draws[i].blendMode, 5);
    EXPECT_EQ(m_renderer.draws[i].world, node.masks[i]->GetWorldMatrix());
  }
  EXPECT_EQ(m_renderer.draws[2].mesh, node.mesh.get());
  EXPECT_EQ(m_renderer.draws[2].blendMode, 6);
  EXPECT_EQ(State().BlendMode().Get(), 1);
}

// Of the three passes only two draw, because the last has no material. The clean effect draws
// nothing, and the second DrawEffects entry finds the first effect no longer dirty, so the total
// stays at two.
TEST_F(RendererWalk, EffectsDrawTheirDirtyPassesIntoThePassTargetsOnce) {
  TestNode node;
  node.opacity = 0.5f;
  auto passTarget = Target(CQXRenderTarget::ColorOnly);
  auto sourceMaterial = std::make_shared<CQXMaterial>();
  auto blurMaterial = std::make_shared<CQXMaterial>();
  auto effect = std::make_unique<TestEffect>();
  effect->mesh = std::make_shared<CQXMesh>();
  effect->passes = {{sourceMaterial, passTarget}, {blurMaterial, nullptr}, {nullptr, passTarget}};
  auto clean = std::make_unique<TestEffect>();
  clean->dirty = false;
  clean->passes = {{sourceMaterial, nullptr}};
  node.effects.push_back(std::move(effect));
  node.effects.push_back(std::move(clean));

  CQXDrawList list;
  list.Add(CQXDrawList::PushEffectRenderTarget, &node);
  list.Add(CQXDrawList::PopEffectRenderTarget);
  list.Add(CQXDrawList::DrawEffects, &node);
  list.Add(CQXDrawList::DrawEffects, &node);
  m_renderer.Render(list);

  // Pass 0 draws into the target it was just popped from, which keeps what was drawn into it.
  EXPECT_EQ(m_renderer.clears.size(), 1u);
  ASSERT_EQ(m_renderer.draws.size(), 2u);
  EXPECT_EQ(m_renderer.draws[0].material, sourceMaterial.get());
  EXPECT_EQ(m_renderer.draws[0].target, passTarget.get());
  // Effect passes hand over no world matrix, unlike nodes.
  EXPECT_FALSE(m_renderer.draws[0].hasWorld);
  EXPECT_EQ(m_renderer.draws[1].material, blurMaterial.get());
  // A pass without a target draws into whatever is current. That is none here, which also shows
  // that pass 0's target was popped before pass 1 began.
  EXPECT_EQ(m_renderer.draws[1].target, nullptr);
  EXPECT_FALSE(node.effects[0]->IsDirty());
  // The node's opacity reaches the passes as the alpha of the blend colour.
  EXPECT_EQ(State().BlendColor().Get(), CQXColor(0.0f, 0.0f, 0.0f, 0.5f));
  EXPECT_EQ(m_renderer.GetRenderTargetDepth(), 0u);
}

TEST_F(RendererWalk, AnEffectWhoseFirstPassHasNoTargetLeavesTheEnclosingTargetInPlace) {
  // An adjustment layer's first pass draws into whatever target is current: its children are
  // drawn there, and popping after them must not take that target away.
  TestNode outer;
  outer.target = Target(CQXRenderTarget::ColorOnly);
  TestNode layer;
  auto effect = std::make_unique<TestEffect>();
  effect->passes = {{nullptr, nullptr}};
  layer.effects.push_back(std::move(effect));
  std::vector<size_t> depths;
  CQXDrawList list;
  list.Add(CQXDrawList::PushRenderTarget, &outer);
  list.Add(CQXDrawList::PushEffectRenderTarget, &layer);
  list.Add(CQXDrawList::PopEffectRenderTarget);
  // The depth has to be read in the middle of the walk. Popping an empty stack is silent, so if
  // the effect's pop had wrongly removed the outer target, the final depth would still be 0 and no
  // line would be logged.
  list.AddCallback([&] { depths.push_back(m_renderer.GetRenderTargetDepth()); });
  list.Add(CQXDrawList::PopRenderTarget);
  qxtest::LogCapture log;
  m_renderer.Render(list);
  EXPECT_EQ(depths, (std::vector<size_t>{1}));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(m_renderer.GetRenderTargetDepth(), 0u);
}

// ---- Init ----

TEST_F(RendererWalk, ASecondInitWarnsAndStartsFromAFreshRenderState) {
  // Any mode other than the initial 1 would do; finding 1 again afterwards proves that the state
  // was replaced.
  m_renderer.SetBlendMode(7);
  qxtest::LogCapture log;
  EXPECT_TRUE(m_renderer.Init(nullptr));
  ASSERT_EQ(log.Count("Init() called more than once"), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "CQXRendererPriv");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Warning);
  EXPECT_EQ(State().BlendMode().Get(), 1);
}

// Does without the fixture because it also checks the renderer before Init, when there is no
// render state to return.
TEST(RendererNull, KeepsStateAndDrawsNothing) {
  qxtest::ScopedNullRenderer null;
  CQXRendererNull renderer;
  EXPECT_EQ(renderer.GetRenderState(), nullptr);
  ASSERT_TRUE(renderer.Init(nullptr));
  EXPECT_NE(dynamic_cast<CQXRenderStateNull*>(renderer.GetRenderState()), nullptr);
  auto target = std::make_shared<TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, 8, 8));
  TestNode node;
  node.target = target;
  node.mesh = std::make_shared<CQXMesh>();
  CQXDrawList list;
  list.Add(CQXDrawList::PushRenderTarget, &node);
  list.Add(CQXDrawList::DrawNode, &node);
  list.Add(CQXDrawList::Clear);
  list.Add(CQXDrawList::PopRenderTarget);
  qxtest::LogCapture log;
  renderer.Render(list);
  EXPECT_TRUE(log.Lines().empty());
  // The viewport is still the target's after its pop: with no target below there is nothing to
  // reapply.
  EXPECT_EQ(renderer.GetRenderState()->Viewport().Get(), CQXViewport(0, 0, 8, 8));
  EXPECT_EQ(renderer.GetRenderTargetDepth(), 0u);
}

}  // namespace
