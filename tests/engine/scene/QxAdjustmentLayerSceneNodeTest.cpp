// The adjustment-layer node: its kind and type record, the texture matrix that points its first
// pass at the part of the target under it, its opacity rules, its wider lookup by id, and that it
// never takes part in event routing.

#include <gtest/gtest.h>

#include <memory>

#include <glm/mat3x3.hpp>

#include "QxSceneNodeTestSupport.h"
#include "gpu/QxBuiltinShaders.h"
#include "renderer/QxMaterial.h"
#include "scene/effect/QxEffect.h"
#include "scene/nodes/QxAdjustmentLayerSceneNode.h"

namespace {

// Builds small scene trees, runs an update and reads back the pass material, opacities and lookup
// results. Blur ties an effect to a layer, and the pass material is checked after Configure has
// run. A test that moves a node calls UpdateAll before the root's Update, since the node reads
// positions the transform system has to settle first. The asset services live inside the base
// fixture's SetUp and TearDown.
class AdjustmentLayerSceneNode : public qxtest::SceneNodeFixture {
 protected:
  void SetUp() override {
    SceneNodeFixture::SetUp();
    assets = std::make_unique<qxtest::ScopedAssetServices>();
  }
  void TearDown() override {
    // Released here rather than with the fixture object, so that the services are gone before the
    // base class tears down what it set up ahead of them.
    assets.reset();
    SceneNodeFixture::TearDown();
  }

  // A blur of two passes on layer, its pass targets width × height.
  static std::shared_ptr<CQXEffect> Blur(CQXSceneNode& layer, uint32_t width, uint32_t height) {
    CQXEffect::State state;
    state.passCount = 2;
    state.renderTargetWidth = state.contentWidth = width;
    state.renderTargetHeight = state.contentHeight = height;
    state.programNames = {QxSystemAssetName::PROGRAM_3D_EFFECT_BLUR_H, QxSystemAssetName::PROGRAM_3D_EFFECT_FLIP_COPY};
    auto effect = std::make_shared<CQXEffect>();
    effect->BuildPasses(std::move(state), &layer);
    // As the view builder does: the first pass then reads a target of the layer's size.
    effect->SetSize(width, height);
    return effect;
  }

  std::unique_ptr<qxtest::ScopedAssetServices> assets;
};

TEST_F(AdjustmentLayerSceneNode, IsAnInstantiableAdjustmentLayerKind) {
  CQXAdjustmentLayerSceneNode layer;
  EXPECT_EQ(layer.GetKindFlags(), 0x05);
  const CQXRuntimeTypeInfo* type = CQXRuntimeTypeInfo::FindByName("CQXAdjustmentLayerSceneNode");
  ASSERT_EQ(type, &CQXAdjustmentLayerSceneNode::GetClassTypeInfo());
  ASSERT_TRUE(type->IsInstantiable());
  std::unique_ptr<CQXSceneNode> made(static_cast<CQXSceneNode*>(type->CreateInstance()));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetKindFlags(), 0x05);
}

TEST_F(AdjustmentLayerSceneNode, TheTextureMatrixMapsThePassOntoTheRectangleUnderTheLayer) {
  struct Case {
    const char* name;
    glm::vec3 pivot;
    glm::vec3 scale;
    // Named by flat index into a column-major 3 × 3 matrix, column × 3 + row: m0 and m4 are the
    // scales, m6 and m7 the offsets in m[2].
    float m0, m4, m6, m7;
  };
  // The pass reads the layer's 200 × 100 rectangle out of a 1280 × 720 target, with v counted from
  // the bottom. At rest: 200 / 1280 = 0.15625, 100 / 720 = 0.1388889, left edge 100 / 1280 =
  // 0.078125, and 1 - (50 + 100) / 720 = 0.7916667. Scaled by 2 about the pivot, the left edge is
  // 100 - 100 × 2 = -100, while the bottom edge stays at -50 + 200 = 150, and so does the last
  // offset.
  const Case cases[] = {
      {"at rest", glm::vec3(0.0f), glm::vec3(1.0f), 0.15625f, 0.13888889f, 0.078125f, 0.7916667f},
      {"pivot and scale", glm::vec3(100.0f, 50.0f, 0.0f), glm::vec3(2.0f, 2.0f, 1.0f), 0.3125f, 0.2777778f, -0.078125f,
       0.7916667f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = Make("root");
    auto* layer = AddTo<CQXAdjustmentLayerSceneNode>(*root, "layer");
    std::shared_ptr<CQXEffect> effect = Blur(*layer, 200, 100);
    layer->Configure(CQXViewport(0, 0, 1280, 720));
    ASSERT_EQ(layer->GetPassMaterial(), effect->GetPassMaterial(1));
    const auto source = layer->GetPassMaterial()->GetTexture(0);
    ASSERT_NE(source, nullptr);
    layer->SetPosition(glm::vec3(100.0f, 50.0f, 0.0f));
    layer->SetPivot(c.pivot);
    layer->SetScale(c.scale);
    // Cleared first, so that the dirty effect expected below can only come from the updates that
    // follow.
    effect->SetDirty(false);
    m_system->UpdateAll();
    root->Update();

    const glm::mat3& m = layer->GetPassMaterial()->GetTextureMatrix(0);
    EXPECT_FLOAT_EQ(m[0][0], c.m0);
    EXPECT_FLOAT_EQ(m[1][1], c.m4);
    EXPECT_FLOAT_EQ(m[2][0], c.m6);
    EXPECT_FLOAT_EQ(m[2][1], c.m7);
    EXPECT_FLOAT_EQ(m[2][2], 1.0f);
    for (const auto& [col, row] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 0}, std::pair{1, 2}})
      EXPECT_EQ(m[col][row], 0.0f);
    EXPECT_EQ(layer->GetPassMaterial()->GetTexture(0), source);
    EXPECT_TRUE(effect->IsDirty());
    // The effect was built with a pointer to the layer, so the two are parted before root takes
    // the layer down at the end of the iteration.
    effect->SetSceneNode(nullptr);
  }
}

TEST_F(AdjustmentLayerSceneNode, WithoutAnEffectOrAParentNothingChanges) {
  auto root = Make("root");
  auto* layer = AddTo<CQXAdjustmentLayerSceneNode>(*root, "layer");
  layer->Configure(CQXViewport(0, 0, 1280, 720));
  EXPECT_EQ(layer->GetPassMaterial(), nullptr);
  layer->SetPosition(glm::vec3(10.0f, 0.0f, 0.0f));
  m_system->UpdateAll();
  root->Update();

  // Alone, the layer's composite opacity is its own.
  auto alone = Make<CQXAdjustmentLayerSceneNode>("alone");
  alone->SetOpacity(0.5f);
  alone->Update();
  EXPECT_FLOAT_EQ(alone->GetCompositeOpacity(), 0.5f);
}

TEST_F(AdjustmentLayerSceneNode, PassesItsParentsCompositeOpacityOn) {
  auto root = Make("root");
  root->SetOpacity(0.8f);
  auto* layer = AddTo<CQXAdjustmentLayerSceneNode>(*root, "layer");
  // A product would give the layer 0.8 × 0.5 = 0.4; its own 0.5 must leave no trace in it or in
  // the child.
  layer->SetOpacity(0.5f);
  CQXSceneNode* child = AddTo(*layer, "child");
  root->Update();
  EXPECT_FLOAT_EQ(layer->GetCompositeOpacity(), 0.8f);
  EXPECT_FLOAT_EQ(child->GetCompositeOpacity(), 0.8f);

  // The parent's value is taken even where parent × own lands on the value held before.
  layer->SetOpacity(0.8f);
  // Settles the layer at 0.8 first. With the root then at 1.0, parent × own is 1.0 × 0.8 = 0.8,
  // the value already held, so an update that tested the product for change would stop short of
  // 1.0.
  root->Update();
  root->SetOpacity(1.0f);
  root->Update();
  EXPECT_FLOAT_EQ(layer->GetCompositeOpacity(), 1.0f);
  EXPECT_FLOAT_EQ(child->GetCompositeOpacity(), 1.0f);
}

TEST_F(AdjustmentLayerSceneNode, FindsByIdOneLevelBelowItsGrandparentsChildren) {
  // root ─ parent ─ layer ─ own
  //      │        └ sibling
  //      └ uncle ─ cousin ─ deep
  auto root = Make("root");
  CQXSceneNode* parent = AddTo(*root, "parent");
  auto* layer = AddTo<CQXAdjustmentLayerSceneNode>(*parent, "layer");
  CQXSceneNode* own = AddTo(*layer, "own");
  CQXSceneNode* sibling = AddTo(*parent, "sibling");
  CQXSceneNode* uncle = AddTo(*root, "uncle");
  CQXSceneNode* cousin = AddTo(*uncle, "cousin");
  CQXSceneNode* deep = AddTo(*cousin, "deep");

  struct Case {
    const char* name;
    CQXSceneNode* sought;
    CQXSceneNode* found;
  };
  // Outside its own subtree the layer reaches the children of its grandparent's children, and no
  // other depth: cousin is found, while uncle lies one level too high and deep one too low.
  const Case cases[] = {
      {"its own subtree", own, own},
      {"a sibling", sibling, sibling},
      {"itself", layer, layer},
      {"a child of the parent's sibling", cousin, cousin},
      {"a grandchild of the parent's sibling", deep, nullptr},
      {"the parent's sibling itself", uncle, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layer->FindNodeById(c.sought->GetUniqueNumber()), c.found);
  }

  // Held in its own subtree, the deep node is found.
  std::unique_ptr<CQXSceneNode> moved = cousin->RemoveChild(deep);
  CQXSceneNode* mine = own->AddChild(std::move(moved));
  EXPECT_EQ(layer->FindNodeById(mine->GetUniqueNumber()), mine);

  // Without a grandparent only the subtree counts.
  auto top = Make<CQXAdjustmentLayerSceneNode>("top");
  EXPECT_EQ(top->FindNodeById(cousin->GetUniqueNumber()), nullptr);
}

TEST_F(AdjustmentLayerSceneNode, NeverTakesPartInEventRouting) {
  auto layer = Make<CQXAdjustmentLayerSceneNode>("layer");
  // Set before Init, so that the flag is checked on a layer that was asked to be interactive.
  layer->SetProperty(CQXString("interactive"), CQXString("on"));
  EXPECT_TRUE(layer->Init());
  EXPECT_NE(layer->GetEventFlags() & 0x20, 0);
}

}  // namespace
