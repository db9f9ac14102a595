// One-colour backgrounds on scene nodes under a scene manager with the real asset manager (one
// shared 1 × 1 texture per colour), and the layout configuration that fills the parent.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>
#include <memory>
#include <utility>
#include <vector>

#include "QxSceneViewTestSupport.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "layout/QxLayoutConfig.h"
#include "layout/QxStackLayout.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "scene/manager/QxSceneManager.h"
#include "utility/ViewUtilities.h"

namespace {

// Records every notification in the order it arrives, whatever its code, so a test filters for the
// code it wants. The node pointers are not owned and serve for comparison by identity.
class ViewUtilitiesNodeObserver : public IQXSceneNodeObserver {
 public:
  void OnNodeChanged(CQXSceneNode* node, int32_t code) override { changes.emplace_back(node, code); }
  std::vector<std::pair<CQXSceneNode*, int32_t>> changes;
};

class ViewUtilitiesTest : public qxtest::SceneViewFixture {
 protected:
  // The nodes go before the scene manager they belong to.
  void TearDown() override {
    m_nodes.clear();
    qxtest::SceneViewFixture::TearDown();
  }
  // A w × h node of the fixture's scene manager, kept by the test.
  CQXSceneNode* Node(float w = 100.0f, float h = 50.0f) {
    // The vector owns the node through a unique_ptr, so the raw pointer returned stays valid when
    // later calls make the vector grow; it ends when TearDown clears the vector.
    auto node = std::make_unique<CQXSceneNode>();
    node->SetSceneManager(m_manager.get());
    node->SetSize(glm::vec3(w, h, 0.0f));
    return m_nodes.emplace_back(std::move(node)).get();
  }
  // Null when the node has no material or the material has no texture. Two unpainted nodes would
  // therefore compare equal, so tests check for null before they dereference or compare.
  static std::shared_ptr<CQXAssetTextureBase> Texture(const CQXSceneNode& node) {
    std::shared_ptr<CQXMaterial> material = node.GetMaterial(0);
    return material != nullptr ? material->GetTexture(0) : nullptr;
  }
  // A text that does not parse fails the test by name but does not stop it; the colour is returned
  // either way.
  static CQXColor Colour(const char* text) {
    bool failed = false;
    const CQXColor colour = CQXColor::FromString(CQXString(text), &failed);
    EXPECT_FALSE(failed) << text;
    return colour;
  }

  std::vector<std::unique_ptr<CQXSceneNode>> m_nodes;
};

TEST_F(ViewUtilitiesTest, AColourPaintsAQuadOfTheNodeSizeWithTheColoursSharedTexture) {
  ViewUtilitiesNodeObserver observer;
  // The observer is a local while the manager belongs to the fixture, so it is taken off again at
  // the end of the test, before it goes out of scope.
  m_manager->SetNodeObserver(&observer);
  CQXSceneNode* first = Node(100.0f, 50.0f);
  CQXSceneNode* second = Node(30.0f, 30.0f);
  // Starts from no dirty flags, so that those found after painting were set by the painting.
  first->ClearDirtyFlag(CQXSceneNode::DirtyAll);

  qx::react::ViewUtilities::SetBackgroundColor(*first, Colour("#D8225E"));
  qx::react::ViewUtilities::SetBackgroundColor(*second, Colour("#D8225E"));

  std::shared_ptr<CQXMaterial> material = first->GetMaterial(0);
  ASSERT_NE(material, nullptr);
  EXPECT_NE(material->GetShaderProgram(), nullptr);
  // The colour is drawn flat from the material; the texture stays for what reads it.
  EXPECT_EQ(material->GetShaderProgram(), QxSystemAssets::PROGRAM_3D_SOLID.GetSystemAsset());
  EXPECT_EQ(material->GetColor(), Colour("#D8225E"));
  ASSERT_NE(first->GetMesh(), nullptr);
  EXPECT_EQ(first->GetMesh()->GetBoundingBox().GetWidth(), 100.0f);
  EXPECT_EQ(first->GetMesh()->GetBoundingBox().GetHeight(), 50.0f);
  // Compares with the whole mask, since a plain non-zero test would pass with just one of the
  // flags set.
  EXPECT_EQ(first->GetDirtyFlags() & CQXSceneNode::DirtyAll, CQXSceneNode::DirtyAll);

  // One texture for the colour, named by its text, in the asset manager and on both nodes.
  std::shared_ptr<CQXAsset> shared = m_assets.manager.GetAsset(CQXString("#D8225EFF"));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(Texture(*first), shared);
  EXPECT_EQ(Texture(*second), shared);
  // Only the texture is shared. Each node has a material of its own, so changing the colour of one
  // leaves the other as it is.
  EXPECT_NE(second->GetMaterial(0), material);
  auto texture = QxAssetCast<CQXAssetTexture>(shared);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetWidth(), 1);
  EXPECT_EQ(texture->GetHeight(), 1);
  ASSERT_NE(texture->PeekBitmap(), nullptr);
  // The single texel holds the colour packed in ABGR order, which is what the bitmap's pixel value
  // is compared with.
  EXPECT_EQ(texture->PeekBitmap()->GetPixelValue(0, 0), Colour("#D8225E").ToPacked(CQXColor::ABGR));

  // The scene manager's observer hears of each node once with the background's code (and of the
  // mesh and material changes with their own).
  std::vector<CQXSceneNode*> repainted;
  for (const auto& [node, code] : observer.changes) {
    if (code == QxNodeBackgroundChanged) repainted.push_back(node);
  }
  // Order and count both matter here: one entry for each SetBackgroundColor call, in the order of
  // the calls.
  EXPECT_EQ(repainted, (std::vector<CQXSceneNode*>{first, second}));
  m_manager->SetNodeObserver(nullptr);
}

TEST_F(ViewUtilitiesTest, AlphaAtTheThresholdRemovesTheBackgroundAndJustAboveItPaints) {
  CQXSceneNode* node = Node();
  // Painted opaque first, so that the next call has a mesh and a material to remove.
  qx::react::ViewUtilities::SetBackgroundColor(*node, CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
  ASSERT_NE(node->GetMesh(), nullptr);

  qx::react::ViewUtilities::SetBackgroundColor(*node, CQXColor(1.0f, 0.0f, 0.0f, 0.03f));
  EXPECT_EQ(node->GetMesh(), nullptr);
  EXPECT_EQ(node->GetMaterial(0), nullptr);
  // No texture is made for a colour that is not drawn.
  EXPECT_EQ(m_assets.manager.GetAsset(CQXColor(1.0f, 0.0f, 0.0f, 0.03f).ToHexString(CQXColor::RGBA)), nullptr);

  // The check for a missing texture has to come before this call: 0.03 * 255 = 7.65 and 0.031 *
  // 255 = 7.905 both cut down to 07 in the text, so the two colours share the name "#FF000007" and
  // the texture exists from here on.
  qx::react::ViewUtilities::SetBackgroundColor(*node, CQXColor(1.0f, 0.0f, 0.0f, 0.031f));
  EXPECT_NE(node->GetMesh(), nullptr);
  ASSERT_NE(Texture(*node), nullptr);
  EXPECT_EQ(Texture(*node)->GetName(), CQXString("#FF000007"));
}

TEST_F(ViewUtilitiesTest, RepaintingChangesOnlyTheColourAndTextureAndKeepsMaterialMeshAndTextureMatrix) {
  CQXSceneNode* node = Node(100.0f, 50.0f);
  qx::react::ViewUtilities::SetBackgroundColor(*node, Colour("red"));
  // Holding shared pointers keeps the first material and mesh alive, so a replacement could not
  // turn up at the same address and pass the identity checks below.
  std::shared_ptr<CQXMaterial> material = node->GetMaterial(0);
  std::shared_ptr<CQXMesh> mesh = node->GetMesh();
  ASSERT_NE(material, nullptr);
  // glm takes columns, so this maps v to 1 - v, for example 0.25 to 0.75, and leaves u alone.
  // Being different from the identity, it shows whether a repaint resets the texture matrix.
  const glm::mat3 flipped = glm::mat3(glm::vec3(1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 1, 1));
  material->SetTexture(0, material->GetTexture(0), &flipped);
  // Resized after the first background (the node scales its own mesh): the repaint neither makes
  // nor sizes a quad.
  node->SetSize(glm::vec3(300.0f, 300.0f, 0.0f));
  // Taken after the resize to 300 x 300, so the comparison below covers the repaint alone and not
  // the scaling done by SetSize.
  const glm::mat4 meshMatrix = mesh->GetMatrix();

  qx::react::ViewUtilities::SetBackgroundColor(*node, Colour("blue"));
  EXPECT_EQ(node->GetMaterial(0), material);
  EXPECT_EQ(node->GetMesh(), mesh);
  EXPECT_EQ(mesh->GetMatrix(), meshMatrix);
  EXPECT_EQ(Texture(*node)->GetName(), CQXString("#0000FFFF"));
  EXPECT_EQ(material->GetColor(), Colour("blue"));
  EXPECT_EQ(material->GetTextureMatrix(0), flipped);
}

// The shared texture is found by the colour's text, which has eight bits a channel. A difference
// of 0.0001 is about 0.026 of a step: 0.5 * 255 = 127.5 and 0.5001 * 255 = 127.53 give the same
// two digits, and likewise for the other channels.
TEST_F(ViewUtilitiesTest, ColoursThatDifferBeyondTheTextsPrecisionShareOneTexture) {
  CQXSceneNode* a = Node();
  CQXSceneNode* b = Node();
  qx::react::ViewUtilities::SetBackgroundColor(*a, CQXColor(0.5f, 0.25f, 0.75f, 1.0f));
  qx::react::ViewUtilities::SetBackgroundColor(*b, CQXColor(0.5001f, 0.2501f, 0.7501f, 1.0f));
  // Without this check, two nodes with no texture at all would pass as sharing one.
  ASSERT_NE(Texture(*a), nullptr);
  EXPECT_EQ(Texture(*a), Texture(*b));
}

TEST_F(ViewUtilitiesTest, TheFillConfigMakesTheNodeTakeItsParentsWholeBox) {
  auto parent = std::make_unique<CQXSceneNode>();
  parent->SetSceneManager(m_manager.get());
  parent->SetSize(glm::vec3(300.0f, 200.0f, 0.0f));
  auto owned = std::make_unique<CQXSceneNode>();
  owned->SetSceneManager(m_manager.get());
  owned->SetSize(glm::vec3(10.0f, 10.0f, 0.0f));
  // The parent takes ownership, so the child is reached through the returned pointer and goes with
  // the parent at the end of the test body, while the fixture's manager still exists.
  CQXSceneNode* child = parent->AddChild(std::move(owned));
  ASSERT_NE(child, nullptr);
  // A previous configuration is replaced.
  child->SetLayoutConfig(std::make_unique<CQXLayoutConfig>());

  qx::react::ViewUtilities::SetFillLayoutConfig(*child);
  // The cast also proves the replacement, as the plain configuration set above is not of this
  // type.
  auto* config = dynamic_cast<CQXAnimatingLayoutConfig*>(child->GetLayoutConfig());
  ASSERT_NE(config, nullptr);
  EXPECT_TRUE(config->IsLayoutable());
  EXPECT_FALSE(config->GetMaintainAspectRatio());
  // Axes 0 and 1 fill the parent and axis 2 does not. No axis fits its content or carries a size
  // or limit, so nothing competes with the fill.
  for (int axis = 0; axis < 3; ++axis) {
    const CQXLayoutAxisSize& size = config->GetAxis(axis);
    EXPECT_EQ(size.fillParent, axis < 2) << axis;
    EXPECT_FALSE(size.fitContent) << axis;
    EXPECT_FALSE(size.HasMinimum() || size.HasSize() || size.HasMaximum()) << axis;
  }

  // Runs a real layout by hand: the stack is attached and configured from the parent, both nodes
  // are invalidated, and the pass is begun before Measure, whose results Arrange applies. Detach
  // comes last, while the parent is still alive.
  CQXStackLayout layout;
  layout.Attach(parent.get());
  layout.ConfigureFromAttachedNode();
  parent->InvalidateLayout(CQXSceneNode::LayoutMeasure);
  child->InvalidateLayout(CQXSceneNode::LayoutMeasure);
  parent->BeginLayoutPass();
  // The exact sizes are the parent's own, 300 by 200, with depth left open. The child starts at 10
  // x 10, so ending at 300 x 200 can only come from the layout.
  const CQXMeasureSpec x{CQXMeasureSpec::Exactly, 300.0f};
  const CQXMeasureSpec y{CQXMeasureSpec::Exactly, 200.0f};
  const CQXMeasureSpec z{CQXMeasureSpec::Unspecified, 0.0f};
  layout.Measure(&x, &y, &z);
  layout.Arrange();
  EXPECT_EQ(child->GetSize().x, 300.0f);
  EXPECT_EQ(child->GetSize().y, 200.0f);
  layout.Detach();
}

}  // namespace
