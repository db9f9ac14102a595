// The adjustment-layer set-up on the null renderer, over nodes made and parented by hand: the
// camera and offscreen target the siblings beneath a layer draw into, the output node after it,
// the wiring of the layer's effect, the target's scale onto the surface, one set-up shared by the
// layers of one parent, targets taken over from the last child, and the layers left alone.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "../gpu/QxRenderTestSupport.h"
#include "../scene/QxSceneNodeTestSupport.h"
#include "QxLayerBuildTestSupport.h"
#include "QxLogCapture.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "gpu/QxBuiltinShaders.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/effect/QxEffect.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxAdjustmentLayerSceneNode.h"
#include "view/focus/QxFocusEngines.h"

namespace {

using namespace CQXAEFilterUtilities;

// Bit 5 of a node's event flags. The tests mask with it, so other bits may be set freely; what
// counts is that this one is raised on a layer that was set up and on the output node.
constexpr uint8_t kNotInteractive = 0x20;

// Holds one parent, m_panel, whose children each test adds by hand, and beside it m_nodes, the
// flat record list that SetUpAdjustmentLayers walks. The two must stay in step: a node missing
// from m_nodes is not offered to the set-up, and a record must not outlive its node.
class AdjustmentLayers : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, but TearDown still runs, so it has
  // to cope with members that were never filled.
  void SetUp() override {
    ASSERT_NE(CQXRenderSystem::GetInstance(), nullptr);
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    m_panel = std::make_unique<CQXSceneNode>(CQXString("Panel"));
    m_panel->SetSceneManager(m_manager.get());
    m_panel->SetSize(glm::vec3(640.0f, 360.0f, 0.0f));
    m_target = std::make_unique<CQXSceneNode>(CQXString("look-at"));
    m_reference = CQXPerspectiveCameraSceneNode::Create(CQXString("reference"));
    m_reference->SetSceneManager(m_manager.get());
    m_reference->SetFieldOfViewForSize(800.0f, 640.0f, 360.0f);
    // Set after the sizing call, so 37 stands whatever angle that call leaves. The first test
    // expects 37 and 9000 back from the camera that the set-up creates.
    m_reference->SetFieldOfView(37.0f);
    m_reference->SetFarPlane(9000.0f);
    m_reference->SetTarget(m_target.get());
  }
  // The order matters because the nodes keep raw pointers: the panel and the reference camera were
  // given the manager, and the camera looks at m_target. Holders go before what they point to, and
  // the render system goes last.
  void TearDown() override {
    m_panel.reset();
    m_reference.reset();
    m_target.reset();
    m_manager.reset();
    CQXRenderSystem::DestroyInstance();
  }

  // Appends a plain node to the panel and records it. The panel owns the node, so the returned
  // pointer is good until the node is removed or the panel is reset.
  CQXSceneNode* Add(const char* name) {
    auto node = std::make_unique<CQXSceneNode>(CQXString(name));
    node->SetSceneManager(m_manager.get());
    CQXSceneNode* added = m_panel->AddChild(std::move(node));
    qxtest::AddRecord(m_nodes, added);
    return added;
  }

  // An adjustment layer of the panel's 640 × 360 composition with a full tint, as the layer node
  // factory builds it.
  CQXAdjustmentLayerSceneNode* AddLayer(const char* name) {
    auto node = std::make_unique<CQXAdjustmentLayerSceneNode>(CQXString(name));
    node->SetSceneManager(m_manager.get());
    aefilter::AELayer layer = qxtest::MakeLayer(name, 9, 3);
    qxtest::AddGreyTint(layer);
    ApplyEffects(qxtest::MakeComposition(640.0f, 360.0f), layer, node.get(), SourceList());
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and cannot
    // be used in a function that returns a pointer.
    EXPECT_EQ(node->GetEffectCount(), 1);
    auto* added = static_cast<CQXAdjustmentLayerSceneNode*>(m_panel->AddChild(std::move(node)));
    qxtest::AddRecord(m_nodes, added);
    return added;
  }

  // Gives null when the first effect is not a CQXEffect, which is why ExpectWired asserts on the
  // result before using it.
  static std::shared_ptr<CQXEffect> EffectOf(const CQXSceneNode& node) {
    return std::dynamic_pointer_cast<CQXEffect>(node.GetEffect(0));
  }

  // The colour attachment of target. Comparing it with a material's texture compares shared
  // pointers, so a match means the very same texture and not merely one of equal size.
  static std::shared_ptr<CQXAssetTextureBase> Colour(const std::shared_ptr<CQXRenderTarget>& target) {
    return target->GetFramebuffer()->GetAttachment(CQXAssetFramebuffer::kColorAttachment);
  }

  // Child names in child order, so a single comparison checks which nodes were inserted and where.
  std::vector<std::string> ChildNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < m_panel->GetChildCount(); ++i)
      names.push_back(m_panel->GetChild(static_cast<int32_t>(i))->GetName().GetStdString());
    return names;
  }

  // The layer draws its effect's result into target, its first pass reading target's picture.
  static void ExpectWired(CQXAdjustmentLayerSceneNode& layer, const std::shared_ptr<CQXRenderTarget>& target) {
    // The ASSERT below leaves only this helper; the calling test carries on after it.
    std::shared_ptr<CQXEffect> effect = EffectOf(layer);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(layer.GetRenderTarget(), target);
    EXPECT_EQ(effect->GetPassRenderTarget(0), target);
    // The two indices differ on purpose: pass target 0 is where the effect's result lands, while
    // pass material 1 is the one that reads the target's picture, and the layer must hand out that
    // same material as its own.
    EXPECT_EQ(effect->GetPassMaterial(1)->GetTexture(0), Colour(target));
    EXPECT_EQ(layer.GetPassMaterial(), effect->GetPassMaterial(1));
    EXPECT_EQ(layer.GetMaterial(0)->GetBlendMode(), 7);
    EXPECT_NE(layer.GetEventFlags() & kNotInteractive, 0);
  }

  // Declared first, hence built before SetUp asks for the render system and destroyed after every
  // other member.
  qxtest::ScopedNullRenderer m_null;
  qxtest::ScopedAssetServices m_assets;
  std::unique_ptr<CQXSceneManager> m_manager;
  std::unique_ptr<CQXSceneNode> m_panel;
  std::unique_ptr<CQXSceneNode> m_target;
  std::unique_ptr<CQXPerspectiveCameraSceneNode> m_reference;
  NodeList m_nodes;
};

TEST_F(AdjustmentLayers, TheSiblingsBeneathALayerDrawIntoATargetShownByAnOutputAfterIt) {
  // The surface must exist before the set-up runs, as the target's scale is worked out against it:
  // 1280 / 640 = 2 and 720 / 360 = 2. The next test runs without one and gets 1.
  std::unique_ptr<CQXSurface> surface = qxtest::MakeRendererSurface(1280, 720);
  CQXSceneNode* a = Add("a");
  CQXSceneNode* b = Add("b");
  CQXAdjustmentLayerSceneNode* layer = AddLayer("Grey");
  SetUpAdjustmentLayers(m_nodes, m_reference.get());

  // The new names are the parent's name plus a suffix. The camera comes first and the output
  // directly after the layer, which fixes the indices 0 and 4 used below.
  ASSERT_EQ(ChildNames(), (std::vector<std::string>{"Panel_AL Camera", "a", "b", "Grey", "Panel_AL Output"}));
  auto* camera = dynamic_cast<CQXPerspectiveCameraSceneNode*>(m_panel->GetChild(0));
  ASSERT_NE(camera, nullptr);
  const std::shared_ptr<CQXRenderTarget> target = camera->GetRenderTarget();
  ASSERT_NE(target, nullptr);

  // A target of the effect's second size, cleared to transparent, scaled onto the 1280 × 720
  // surface: x 2, y 2, z √8.
  EXPECT_NE(dynamic_cast<CQXOffscreenRenderTarget*>(target.get()), nullptr);
  EXPECT_EQ(target->GetType(), 4);
  EXPECT_EQ(target->GetViewport(), CQXViewport(0, 0, 640, 360));
  EXPECT_EQ(target->GetClearColor(), CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(target->GetScaleX(), 2.0f);
  EXPECT_FLOAT_EQ(target->GetScaleY(), 2.0f);
  EXPECT_FLOAT_EQ(target->GetScaleZ(), std::sqrt(8.0f));

  // The camera sees as the reference camera does, over the panel's size.
  EXPECT_EQ(camera->GetSceneManager(), m_manager.get());
  EXPECT_FLOAT_EQ(camera->GetAspectRatio(), m_reference->GetAspectRatio());
  EXPECT_FLOAT_EQ(camera->GetFarPlane(), 9000.0f);
  EXPECT_FLOAT_EQ(camera->GetFieldOfView(), 37.0f);
  EXPECT_FLOAT_EQ(camera->GetNearPlane(), m_reference->GetNearPlane());
  EXPECT_EQ(camera->GetPosition(), m_reference->GetPosition());
  EXPECT_EQ(camera->GetTarget(), m_target.get());
  EXPECT_EQ(camera->GetUpVector(), m_reference->GetUpVector());
  EXPECT_EQ(camera->GetViewport(), CQXViewport(0, 0, 640, 360));

  // The camera, the siblings and the layer draw into the target, no longer following the panel.
  for (CQXSceneNode* node : {static_cast<CQXSceneNode*>(camera), a, b, static_cast<CQXSceneNode*>(layer)}) {
    SCOPED_TRACE(node->GetName().GetStdString());
    EXPECT_EQ(node->GetRenderTarget(), target);
    EXPECT_TRUE(node->IsIndependentTransform());
  }
  ExpectWired(*layer, target);

  // The output shows the target's picture where the panel draws.
  CQXSceneNode* output = m_panel->GetChild(4);
  // No target of its own means the output draws where the panel does. Were it to draw into the
  // offscreen target, it would be writing to the picture it reads.
  EXPECT_EQ(output->GetRenderTarget(), nullptr);
  EXPECT_FALSE(output->IsIndependentTransform());
  EXPECT_EQ(output->GetSceneManager(), m_manager.get());
  EXPECT_NE(output->GetEventFlags() & kNotInteractive, 0);
  EXPECT_EQ(output->GetPosition(), glm::vec3(0.0f));
  EXPECT_EQ(output->GetPivot(), glm::vec3(0.0f));
  ASSERT_NE(output->GetMesh(), nullptr);
  // The mesh carries its size in its matrix: the first diagonal element is the width, the second
  // the height.
  EXPECT_FLOAT_EQ(output->GetMesh()->GetMatrix()[0][0], 640.0f);
  EXPECT_FLOAT_EQ(output->GetMesh()->GetMatrix()[1][1], 360.0f);
  ASSERT_NE(output->GetMaterial(0), nullptr);
  EXPECT_EQ(output->GetMaterial(0)->GetTexture(0), Colour(target));
  ASSERT_NE(output->GetMaterial(0)->GetShaderProgram(), nullptr);
  EXPECT_EQ(output->GetMaterial(0)->GetShaderProgram()->GetName(), QxSystemAssetName::PROGRAM_3D_EFFECT_FLIP_COPY);
}

TEST_F(AdjustmentLayers, WithoutASurfaceTheTargetIsTheSurface) {
  Add("a");
  AddLayer("Grey");
  SetUpAdjustmentLayers(m_nodes, m_reference.get());
  const std::shared_ptr<CQXRenderTarget> target = m_panel->GetChild(0)->GetRenderTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_FLOAT_EQ(target->GetScaleX(), 1.0f);
  EXPECT_FLOAT_EQ(target->GetScaleY(), 1.0f);
  // With x and y both 1, z is the length of the two together: √(1² + 1²) = √2, just as 2 and 2
  // gave √8 above.
  EXPECT_FLOAT_EQ(target->GetScaleZ(), std::sqrt(2.0f));
}

TEST_F(AdjustmentLayers, TwoLayersOfOneParentShareOneSetUp) {
  Add("a");
  CQXAdjustmentLayerSceneNode* first = AddLayer("First");
  CQXSceneNode* b = Add("b");
  CQXAdjustmentLayerSceneNode* second = AddLayer("Second");
  Add("c");
  SetUpAdjustmentLayers(m_nodes, m_reference.get());

  // The output follows the second layer, not the first, so both layers come before the node that
  // shows their shared target. The child c lies behind the output and stays outside the set-up.
  EXPECT_EQ(ChildNames(),
            (std::vector<std::string>{"Panel_AL Camera", "a", "First", "b", "Second", "Panel_AL Output", "c"}));
  const std::shared_ptr<CQXRenderTarget> target = m_panel->GetChild(0)->GetRenderTarget();
  ExpectWired(*first, target);
  ExpectWired(*second, target);
  // As the set-up is made once, for the first layer, b stays in the panel's own target.
  EXPECT_EQ(b->GetRenderTarget(), nullptr);
}

// Here the set-up creates nothing: no camera and no output appear, the layer is wired to the
// target that the last child already has, and the sibling a keeps following the panel.
TEST_F(AdjustmentLayers, ALayerUnderAnOffscreenLastChildWorksOnItsTarget) {
  struct Case {
    const char* name;
    int32_t type;
  };
  for (const Case c : {Case{"colour only", CQXRenderTarget::ColorOnly}, Case{"with depth", 4}}) {
    SCOPED_TRACE(c.name);
    m_panel->RemoveAllChildren();
    // Removing the children destroys the nodes, so their records must go too, or the set-up would
    // walk nodes of the previous case.
    m_nodes.clear();
    CQXSceneNode* a = Add("a");
    CQXAdjustmentLayerSceneNode* layer = AddLayer("Grey");
    std::shared_ptr<CQXRenderTarget> own = CQXOffscreenRenderTarget::Create(c.type, 320, 180);
    Add("last")->SetRenderTarget(own);
    SetUpAdjustmentLayers(m_nodes, m_reference.get());
    EXPECT_EQ(ChildNames(), (std::vector<std::string>{"a", "Grey", "last"}));
    ExpectWired(*layer, own);
    EXPECT_EQ(a->GetRenderTarget(), nullptr);
    EXPECT_FALSE(a->IsIndependentTransform());
  }
}

TEST_F(AdjustmentLayers, ALayerUnderAScreenTargetGetsATargetLikeIt) {
  CQXAdjustmentLayerSceneNode* layer = AddLayer("Grey");
  std::shared_ptr<CQXRenderTarget> screen = CQXScreenRenderTarget::Create(CQXViewport(0, 0, 800, 450));
  screen->SetScaleX(1.5f);
  screen->SetScaleY(1.25f);
  // Deliberately not the length of x and y, which would be √(1.5² + 1.25²) ≈ 1.95. Finding 3 on
  // the new target shows that the scale is copied and not worked out again.
  screen->SetScaleZ(3.0f);
  screen->SetClearColor(CQXColor(0.2f, 0.3f, 0.4f, 1.0f));
  screen->SetClearFlag(CQXRenderTarget::ClearDepthStencil, false);
  Add("last")->SetRenderTarget(screen);
  SetUpAdjustmentLayers(m_nodes, m_reference.get());

  // The last child keeps its screen target and its place at the end; the camera and output are put
  // around the layer alone.
  EXPECT_EQ(ChildNames(), (std::vector<std::string>{"Panel_AL Camera", "Grey", "Panel_AL Output", "last"}));
  const std::shared_ptr<CQXRenderTarget> target = layer->GetRenderTarget();
  ASSERT_NE(dynamic_cast<CQXOffscreenRenderTarget*>(target.get()), nullptr);
  EXPECT_EQ(target->GetType(), 4);
  EXPECT_EQ(target->GetViewport(), CQXViewport(0, 0, 800, 450));
  EXPECT_FLOAT_EQ(target->GetScaleX(), 1.5f);
  EXPECT_FLOAT_EQ(target->GetScaleY(), 1.25f);
  EXPECT_FLOAT_EQ(target->GetScaleZ(), 3.0f);
  EXPECT_EQ(target->GetClearColor(), CQXColor(0.2f, 0.3f, 0.4f, 1.0f));
  // The flags left on the screen target once depth-stencil clearing is switched off; the new
  // target has to carry the same set.
  EXPECT_EQ(target->GetClearFlags(), 3u);
  ExpectWired(*layer, target);
  // The output is as large as the target.
  EXPECT_FLOAT_EQ(m_panel->GetChild(2)->GetMesh()->GetMatrix()[0][0], 800.0f);
}

// Each case must leave the child list and the targets as they were. Cases where the set-up simply
// does not apply stay silent, while those where a target was wanted but its size is unusable log
// one warning that names the layer.
TEST_F(AdjustmentLayers, LayersWithoutAUsableSetUpAreLeftAlone) {
  struct Case {
    const char* name;
    std::function<void()> build;
    bool warns;
  };
  // The builders only run inside the loop, after the panel and the records have been emptied, so
  // each case starts from nothing.
  const Case cases[] = {
      {"an adjustment layer without effects",
       [this] {
         auto node = std::make_unique<CQXAdjustmentLayerSceneNode>(CQXString("bare"));
         qxtest::AddRecord(m_nodes, m_panel->AddChild(std::move(node)));
       },
       false},
      {"a plain node with an effect",
       [this] {
         CQXSceneNode* plain = Add("plain");
         aefilter::AELayer layer = qxtest::MakeLayer("plain", 1, 2);
         qxtest::AddGreyTint(layer);
         ApplyEffects(qxtest::MakeComposition(640.0f, 360.0f), layer, plain, SourceList());
       },
       false},
      {"the last child draws into a colour target that is not offscreen",
       [this] {
         AddLayer("Grey");
         // An instance of the base class, so it is neither an offscreen target to take over nor a
         // screen target to copy.
         Add("last")->SetRenderTarget(std::make_shared<CQXRenderTarget>());
       },
       false},
      {"an effect whose second size is no pixel wide",
       [this] {
         // Built by hand because AddLayer would give the effect a usable 640 × 360 second size.
         auto node = std::make_unique<CQXAdjustmentLayerSceneNode>(CQXString("Grey"));
         CQXEffect::State state;
         state.passCount = 1;
         state.programNames = {QxSystemAssetName::PROGRAM_3D_EFFECT_TINT};
         state.renderTargetWidth = state.renderTargetHeight = 10;
         // Only the content height is given and the width keeps its default. The render target
         // size of 10 × 10 is usable, so the warning has to come from the second size.
         state.contentHeight = 10;
         auto effect = std::make_shared<CQXEffect>();
         effect->BuildPasses(std::move(state), node.get());
         qxtest::AddRecord(m_nodes, m_panel->AddChild(std::move(node)));
       },
       true},
      {"the last child's screen target has no height",
       [this] {
         AddLayer("Grey");
         Add("last")->SetRenderTarget(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 800, 0)));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_panel->RemoveAllChildren();
    m_nodes.clear();
    c.build();
    const std::vector<std::string> before = ChildNames();
    // Opened after the case is built, so only messages from the set-up are counted.
    qxtest::LogCapture log;
    SetUpAdjustmentLayers(m_nodes, m_reference.get());
    EXPECT_EQ(ChildNames(), before);
    for (size_t i = 0; i < m_panel->GetChildCount(); ++i) {
      const CQXSceneNode* child = m_panel->GetChild(static_cast<int32_t>(i));
      // The child named last was given its target by the case itself, so it is exempt from this
      // check.
      if (child->GetName() != CQXString("last")) {
        EXPECT_EQ(child->GetRenderTarget(), nullptr);
      }
      if (child->GetEffectCount() == 0) {
        EXPECT_FALSE(child->IsIndependentTransform());
      }
    }
    if (c.warns) {
      // Fatal, because the lines below index the first entry.
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Warning);
      EXPECT_NE(log.Lines()[0].message.find("Adjustment layer [Grey] gets no target"), std::string::npos);
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
  // A layer without a parent is left alone too.
  CQXAdjustmentLayerSceneNode* layer = AddLayer("Grey");
  // RemoveChild hands back ownership, which keeps the node alive while its record is still in
  // m_nodes. The set-up therefore meets a live layer that has no parent to put a camera or output
  // into.
  std::unique_ptr<CQXSceneNode> alone = m_panel->RemoveChild(layer);
  SetUpAdjustmentLayers(m_nodes, m_reference.get());
  EXPECT_EQ(alone->GetRenderTarget(), nullptr);
}

}  // namespace
