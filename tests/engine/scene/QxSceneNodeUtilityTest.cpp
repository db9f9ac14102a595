// The space utilities over a small scene drawn through cameras: points to the screen and back,
// between nodes, screen boxes (also through a scrolling view's cameras), node paths, coloured
// nodes; and the attachment points of rectangles, meshes and nodes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "../asset/QxAssetTestSupport.h"
#include "../renderer/QxDrawListTestSupport.h"
#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxSurface.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderer.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/transform/QxTransform.h"
#include "scene/utility/QxLayoutUtility.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "view/focus/QxFocusEngines.h"

namespace {

namespace U = CQXSceneNodeUtility;
namespace LayoutUtility = CQXLayoutUtility;

// Stands for the view layer's scrolling view, which the utilities know by its type record's name.
class CQXScrollingView final : public CQXSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXScrollingView, QX_RTTI_INSTANTIABLE, CQXSceneNode)

 public:
  explicit CQXScrollingView(const CQXString& name = CQXString()) : CQXSceneNode(name) {}
};

// A scene view as far as the attachment points see one: its kind bits.
class SceneViewLike final : public CQXSceneNode {
 public:
  SceneViewLike() { SetKindFlags(0x41); }
};

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectBoxNear(const CQXAABB& actual, const glm::vec2& min, const glm::vec2& max) {
  EXPECT_NEAR(actual.GetMin().x, min.x, 1e-2f);
  EXPECT_NEAR(actual.GetMin().y, min.y, 1e-2f);
  EXPECT_NEAR(actual.GetMax().x, max.x, 1e-2f);
  EXPECT_NEAR(actual.GetMax().y, max.y, 1e-2f);
}

// A 1280 × 720 screen on a null surface of that size: a root with the screen target and a group
// holding the nodes, seen through a fitted perspective camera beside the group, or inside the
// group under a pixel-space orthographic camera.
class SceneNodeUtility : public qxtest::SceneNodeFixture {
 protected:
  void SetUp() override {
    SceneNodeFixture::SetUp();
    m_surface = qxtest::MakeRendererSurface();
    ASSERT_NE(m_surface, nullptr);
  }

  void BuildScene(bool withOrtho) {
    m_root = Make("root");
    m_root->SetRenderTarget(
        std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, 1280, 720)));
    if (withOrtho) {
      auto* ortho = AddTo<CQXOrthographicCameraSceneNode>(*m_root, "ortho");
      ortho->SetRight(1280.0f);
      ortho->SetBottom(720.0f);
      ortho->SetViewport(CQXViewport(0, 0, 1280, 720));
    }
    m_group = AddTo(*m_root, "group");
    // The camera of the node with the render target gives clip space; a camera further in gives
    // the pixels of the space it is shown in.
    m_camera = AddTo<CQXPerspectiveCameraSceneNode>(withOrtho ? *m_group : *m_root, "camera");
    m_camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    m_node = Box(*m_group, "node", glm::vec3(100.0f, 50.0f, 0.0f), glm::vec2(200.0f, 100.0f));
  }

  // A node with a w × h box at a position, thin enough that the perspective of its depth stays
  // far below the tolerances.
  CQXSceneNode* Box(CQXSceneNode& parent, const char* name, const glm::vec3& position, const glm::vec2& size) {
    CQXSceneNode* node = AddTo(parent, name);
    node->SetMesh(std::make_shared<CQXMesh>());
    node->SetSize(glm::vec3(size, 0.001f));
    node->SetPosition(position);
    return node;
  }

  void Walk() {
    m_system->UpdateAll();
    m_root->Update();
  }

  std::unique_ptr<CQXSurface> m_surface;
  std::unique_ptr<CQXSceneNode> m_root;
  CQXSceneNode* m_group = nullptr;
  CQXPerspectiveCameraSceneNode* m_camera = nullptr;
  CQXSceneNode* m_node = nullptr;
};

// ---- Points and boxes on screen ----

TEST_F(SceneNodeUtility, LocalPointsGoToThePixelsTheCamerasShowThemAtAndBack) {
  for (const bool withOrtho : {false, true}) {
    SCOPED_TRACE(withOrtho ? "inside a pixel-space orthographic camera" : "the scene's own camera");
    BuildScene(withOrtho);
    // Planes close around the scene: the fitted ones (0.1 to 20000) leave a float depth at 1000
    // units only about a third of a unit of resolution, which the way back would show.
    m_camera->SetNearPlane(500.0f);
    m_camera->SetFarPlane(2000.0f);
    m_node->SetRotation(glm::vec3(0.0f, 0.0f, 30.0f));
    m_node->SetScale(glm::vec3(2.0f, 0.5f, 1.0f));
    Walk();
    const U::RenderInfo info = U::GetRenderInfo(m_node);
    EXPECT_EQ(info.ancestor, m_group);
    EXPECT_EQ(info.renderTarget, m_root->GetRenderTarget());
    EXPECT_EQ(U::FindRenderTarget(m_node), m_root->GetRenderTarget());

    // The fitted camera shows the z = 0 plane at pixel scale: a point's pixel is its world x, y.
    for (const glm::vec3 local : {glm::vec3(0.0f), glm::vec3(200.0f, 100.0f, 0.0f), glm::vec3(-40.0f, 75.0f, 0.0f)}) {
      const glm::vec3 world = LayoutUtility::TransformPoint(m_node, local);
      const glm::vec3 screen = U::LocalToScreenSpace(m_node, local, true);
      EXPECT_NEAR(screen.x, world.x, 2e-2f);
      EXPECT_NEAR(screen.y, world.y, 2e-2f);
      EXPECT_GT(screen.z, 0.0f);
      EXPECT_LT(screen.z, 1.0f);
      ExpectNear(U::ScreenToLocalSpace(m_node, screen), local, 2e-2f);
    }
    ExpectNear(LayoutUtility::TransformPoint(m_node, glm::vec3(0.0f)), glm::vec3(100.0f, 50.0f, 0.0f), 1e-4f);
  }
}

TEST_F(SceneNodeUtility, ConversionsWithoutNodeOrRenderTargetAreLoggedNeutralValues) {
  CQXSceneNode unnamed;
  CQXSceneNode named("loose");
  qxtest::LogCapture log;
  EXPECT_EQ(U::LocalToScreenSpace(nullptr, glm::vec3(1.0f), false), glm::vec3(0.0f));
  EXPECT_EQ(U::LocalToScreenSpace(&named, glm::vec3(1.0f), false), glm::vec3(0.0f));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(U::LocalToScreenSpace(nullptr, glm::vec3(1.0f), true), glm::vec3(0.0f));
  EXPECT_EQ(U::LocalToScreenSpace(&named, glm::vec3(1.0f), true), glm::vec3(0.0f));
  EXPECT_EQ(U::ScreenToLocalSpace(nullptr, glm::vec3(1.0f)), glm::vec3(0.0f));
  EXPECT_EQ(U::ScreenToLocalSpace(&unnamed, glm::vec3(1.0f)), glm::vec3(0.0f));
  const std::vector<std::string> expected = {
      "LocalToScreenSpace: Node specified is null, can not do conversion",
      "LocalToScreenSpace: Couldn't convert to screen space for loose due to missing render target",
      "ScreenToLocalSpace:Node specified is null, can not do conversion",
      "ScreenToLocalSpace: Couldn't convert to screen space for Unnamed node due to missing render target",
  };
  const std::vector<qxtest::CapturedLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].message, expected[i]);
    EXPECT_EQ(lines[i].tag, "CQXSceneNodeUtility");
    EXPECT_EQ(lines[i].severity, CQXLogSeverity::Error);
  }
}

TEST_F(SceneNodeUtility, ScreenBoxesAreMeasuredFromTheTopOfTheSurface) {
  BuildScene(true);
  Walk();
  // World and pixels coincide on the z = 0 plane: the node's 200 × 100 box at (100, 50).
  ExpectBoxNear(U::GetScreenBoundingBox(m_node), glm::vec2(100.0f, 50.0f), glm::vec2(300.0f, 150.0f));
  const CQXAABB other(glm::vec3(0.0f), glm::vec3(10.0f, 20.0f, 0.0f));
  ExpectBoxNear(U::GetScreenBoundingBox(m_node, other), glm::vec2(0.0f), glm::vec2(10.0f, 20.0f));

  // Without flip, y counts from the bottom of the viewport.
  ExpectBoxNear(
      U::ProjectBoxToScreen(other, glm::ortho(0.0f, 1280.0f, 720.0f, 0.0f), CQXViewport(0, 0, 1280, 720), false),
      glm::vec2(0.0f, 700.0f), glm::vec2(10.0f, 720.0f));
  ExpectBoxNear(
      U::ProjectBoxToScreen(other, glm::ortho(0.0f, 1280.0f, 720.0f, 0.0f), CQXViewport(0, 0, 1280, 720), true),
      glm::vec2(0.0f, 0.0f), glm::vec2(10.0f, 20.0f));

  // A cache serves the node when it was made for its parent; any other is not looked at.
  U::RenderInfo cache = U::GetRenderInfo(m_group, nullptr);
  cache.matrix = glm::translate(cache.matrix, glm::vec3(1000.0f, 0.0f, 0.0f));  // shows a difference
  ExpectBoxNear(U::GetScreenBoundingBox(m_node, other, &cache), glm::vec2(1000.0f, 0.0f), glm::vec2(1010.0f, 20.0f));
  cache.ancestor = m_root.get();
  ExpectBoxNear(U::GetScreenBoundingBox(m_node, other, &cache), glm::vec2(0.0f), glm::vec2(10.0f, 20.0f));

  CQXSceneNode loose;
  EXPECT_EQ(U::GetScreenBoundingBox(&loose, other), other);  // nothing draws it
}

TEST_F(SceneNodeUtility, AChildsRenderInfoFollowsFromItsParentsAsTheWalkUpFindsIt) {
  BuildScene(true);
  // Below the group (which holds the inner camera) a node with a target of its own and one
  // below that.
  CQXSceneNode* target = AddTo(*m_node, "target");
  target->SetRenderTarget(
      std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::ColorOnly, CQXViewport(0, 0, 64, 64)));
  AddTo<qxtest::TestCamera>(*target, "own", glm::ortho(0.0f, 64.0f, 64.0f, 0.0f));
  CQXSceneNode* inner = AddTo(*target, "inner");
  CQXSceneNode* leaf = AddTo(*m_node, "leaf");
  Walk();
  for (CQXSceneNode* child : {m_group, m_node, target, inner, leaf}) {
    SCOPED_TRACE(child->GetName().GetCString());
    CQXSceneNode* parent = child->GetParent();
    const U::RenderInfo walked = U::GetRenderInfo(child);
    const U::RenderInfo derived = U::GetChildRenderInfo(parent, U::GetRenderInfo(parent));
    EXPECT_EQ(derived.ancestor, walked.ancestor);
    EXPECT_EQ(derived.renderTarget, walked.renderTarget);
    for (int column = 0; column < 4; ++column)
      for (int row = 0; row < 4; ++row) EXPECT_NEAR(derived.matrix[column][row], walked.matrix[column][row], 1e-6f);
  }
}

TEST_F(SceneNodeUtility, AScrolledBoxIsSeenThroughTheScrollingViewsCameraThatShowsIt) {
  CQXRuntimeTypeInfo::Register(CQXScrollingView::GetClassTypeInfo());
  struct Unregister {
    ~Unregister() { CQXRuntimeTypeInfo::Unregister("CQXScrollingView"); }
  } unregister;
  BuildScene(true);
  // The view stands beside the group, right under the pixel-space camera. Of its two cameras the
  // first looks 100 to the right, the second (the active one) 5000 to the right.
  auto* view = AddTo<CQXScrollingView>(*m_root, "scrolling");
  auto* near = AddTo<CQXPerspectiveCameraSceneNode>(*view, "near");
  near->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
  near->SetPosition(glm::vec3(740.0f, 360.0f, -1000.0f));
  auto* away = AddTo<CQXPerspectiveCameraSceneNode>(*view, "away");
  away->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
  away->SetPosition(glm::vec3(5640.0f, 360.0f, -1000.0f));
  CQXSceneNode* item = Box(*view, "item", glm::vec3(100.0f, 50.0f, 0.0f), glm::vec2(200.0f, 100.0f));
  Walk();
  ExpectBoxNear(U::GetScrolledScreenBoundingBox(item), glm::vec2(0.0f, 50.0f), glm::vec2(200.0f, 150.0f));
  ExpectBoxNear(U::GetScreenBoundingBox(item), glm::vec2(-4900.0f, 50.0f), glm::vec2(-4700.0f, 150.0f));

  // When no camera of the view shows the item, the cameras outside the view alone place it.
  near->Hide();
  Walk();
  ExpectBoxNear(U::GetScrolledScreenBoundingBox(item), glm::vec2(100.0f, 50.0f), glm::vec2(300.0f, 150.0f));
  // Outside a scrolling view the plain screen box is taken.
  ExpectBoxNear(U::GetScrolledScreenBoundingBox(m_node), glm::vec2(100.0f, 50.0f), glm::vec2(300.0f, 150.0f));
}

// ---- Between nodes ----

TEST_F(SceneNodeUtility, RelativeSpaceTakesTheLocalMatrixAgainstTheParentAndBothWorldsOtherwise) {
  BuildScene(false);
  m_group->SetPosition(glm::vec3(1000.0f, 0.0f, 0.0f));  // seen only through world matrices
  CQXSceneNode* other = Box(*m_root, "other", glm::vec3(10.0f, 20.0f, 0.0f), glm::vec2(1.0f));
  other->SetScale(glm::vec3(2.0f));
  m_node->SetSize(glm::vec3(20.0f, 10.0f, 0.0f));
  Walk();
  ExpectNear(U::LocalToRelativeSpace(m_node, m_group, glm::vec3(1.0f, 2.0f, 0.0f)), glm::vec3(101.0f, 52.0f, 0.0f),
             1e-4f);
  ExpectNear(U::LocalToRelativeSpace(m_node, m_group), glm::vec3(100.0f, 50.0f, 0.0f), 1e-4f);
  // World (1101, 52) seen from other at (10, 20) scaled by 2.
  ExpectNear(U::LocalToRelativeSpace(m_node, other, glm::vec3(1.0f, 2.0f, 0.0f)), glm::vec3(545.5f, 16.0f, 0.0f),
             1e-3f);

  EXPECT_EQ(U::LocalSizeToRelativeSpace(m_node, m_node), CQXAABB(glm::vec3(0.0f), glm::vec3(20.0f, 10.0f, 0.0f)));
  const CQXAABB inGroup = U::LocalSizeToRelativeSpace(m_node, m_group);
  ExpectNear(inGroup.GetMin(), glm::vec3(100.0f, 50.0f, 0.0f), 1e-4f);
  ExpectNear(inGroup.GetMax(), glm::vec3(120.0f, 60.0f, 0.0f), 1e-4f);
  const CQXAABB inOther = U::LocalSizeToRelativeSpace(m_node, other);
  ExpectNear(inOther.GetMin(), glm::vec3(545.0f, 15.0f, 0.0f), 1e-3f);
  ExpectNear(inOther.GetMax(), glm::vec3(555.0f, 20.0f, 0.0f), 1e-3f);

  qxtest::LogCapture log;
  EXPECT_EQ(U::LocalToRelativeSpace(nullptr, m_group), glm::vec3(0.0f));
  EXPECT_EQ(U::LocalToRelativeSpace(m_node, nullptr), glm::vec3(0.0f));
  EXPECT_EQ(U::LocalSizeToRelativeSpace(nullptr, m_group), CQXAABB());
  EXPECT_EQ(U::LocalSizeToRelativeSpace(m_node, nullptr), CQXAABB(glm::vec3(0.0f), glm::vec3(20.0f, 10.0f, 0.0f)));
  EXPECT_TRUE(log.Contains("LocalToRelativeSpace: Local Node specified is null, can not do conversion"));
  EXPECT_TRUE(log.Contains("LocalToRelativeSpace: Relative Node specified is null, can not do conversion"));
  EXPECT_TRUE(log.Contains("LocalSizeToRelativeSpace: Local Node specified is null, cannot do conversion"));
  EXPECT_TRUE(log.Contains("LocalSizeToRelativeSpace: Relative Node specified is null, cannot do conversion"));
}

// ---- Paths ----

TEST_F(SceneNodeUtility, PathsNameAndIndexTheNodesFromTheRoot) {
  m_root = Make("");
  CQXSceneNode* a = AddTo(*m_root, "a");
  CQXSceneNode* item = AddTo(*m_root, "Item");
  CQXSceneNode* b = AddTo(*item, "");
  CQXSceneNode* c = AddTo(*item, "c");
  EXPECT_STREQ(U::GetNodePath(item).GetCString(), "/<unnamed>/Item");
  EXPECT_STREQ(U::GetNodePath(c).GetCString(), "/<unnamed>/Item/c");
  EXPECT_STREQ(U::GetNodePath(m_root.get()).GetCString(), "/<unnamed>");
  EXPECT_STREQ(U::GetNodePath(nullptr).GetCString(), "");

  EXPECT_EQ(U::GetIndexPath(c), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(U::GetIndexPath(a), (std::vector<int32_t>{0}));
  EXPECT_TRUE(U::GetIndexPath(m_root.get()).empty());
  EXPECT_TRUE(U::GetIndexPath(nullptr).empty());
  // The same tree in a scene manager's LogicalRoot is found again from it.
  CQXSceneManager manager(&CQXNullFocusEngine::GetClassTypeInfo());
  const auto attach = [&manager](CQXSceneNode& parent, const char* name) {
    auto node = std::make_unique<CQXSceneNode>(CQXString(name));
    node->SetSceneManager(&manager);
    return parent.AddChild(std::move(node));
  };
  CQXSceneNode* scene = attach(*manager.GetLogicalRoot(), "");
  a = attach(*scene, "a");
  item = attach(*scene, "Item");
  b = attach(*item, "");
  c = attach(*item, "c");
  for (CQXSceneNode* node : {manager.GetLogicalRoot(), scene, a, b, c})
    EXPECT_EQ(U::FindNodeByIndexPath(U::GetIndexPath(node), &manager), node);
  EXPECT_EQ(U::GetIndexPath(c), (std::vector<int32_t>{0, 1, 1}));

  qxtest::LogCapture log;
  EXPECT_EQ(U::FindNodeByIndexPath({0, 1, 0, 0}, &manager), nullptr);
  EXPECT_EQ(U::FindNodeByIndexPath({2}, &manager), nullptr);
  const std::vector<qxtest::CapturedLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "Could not find child at the specified index [0] from path: [/[0]/Item[1]/[0]]");
  EXPECT_EQ(lines[1].message, "Could not find child at the specified index [2] from path: []");
  EXPECT_EQ(lines[0].tag, "CQXSceneNodeUtilityPriv");
  EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error);

  // The application's scene manager.
  EXPECT_EQ(U::FindNodeByIndexPath({0, 1}), nullptr);
  CQXSceneManager::SetApplicationManager(&manager);
  EXPECT_EQ(U::FindNodeByIndexPath({0, 1}), item);
  CQXSceneManager::SetApplicationManager(nullptr);
}

// ---- Coloured nodes ----

TEST_F(SceneNodeUtility, ColouredNodesOfOneColourShareOneTexture) {
  qxtest::ScopedAssetServices assets;

  const CQXColor red(1.0f, 0.0f, 0.0f, 1.0f);
  CQXSceneManager scenes(&CQXNullFocusEngine::GetClassTypeInfo());
  std::unique_ptr<CQXSceneNode> first = U::CreateColoredNode(&scenes, red, 40.0f, 30.0f);
  std::unique_ptr<CQXSceneNode> second = U::CreateColoredNode(&scenes, red, 8.0f, 8.0f);
  std::unique_ptr<CQXSceneNode> blue = U::CreateColoredNode(&scenes, CQXColor(0.0f, 0.0f, 1.0f, 0.5f), 8.0f, 8.0f);
  ASSERT_NE(first->GetMaterial(0), nullptr);
  const std::shared_ptr<CQXAssetTextureBase> texture = first->GetMaterial(0)->GetTexture(0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(second->GetMaterial(0)->GetTexture(0), texture);
  EXPECT_NE(blue->GetMaterial(0)->GetTexture(0), texture);
  EXPECT_EQ(assets.manager.GetAsset("#FF0000FF").get(), static_cast<CQXAsset*>(texture.get()));
  EXPECT_NE(assets.manager.GetAsset("#0000FF80"), nullptr);
  EXPECT_EQ(texture->GetWidth(), 1);

  // The colour is drawn once, from the texture, not multiplied by a material of the same colour.
  EXPECT_EQ(first->GetMaterial(0)->GetColor(), CQXColor::Named()[CQXColor::White]);
  EXPECT_EQ(static_cast<CQXAsset*>(first->GetMaterial(0)->GetShaderProgram().get()),
            assets.manager.GetAsset("PROGRAM_3D_RGB").get());
  EXPECT_NE(first->GetMaterial(0)->GetShaderProgram(), nullptr);
  ASSERT_NE(first->GetMesh(), nullptr);
  EXPECT_EQ(first->GetSize(), glm::vec3(40.0f, 30.0f, 0.1f));
  EXPECT_EQ(first->GetSceneManager(), &scenes);  // joined the manager's scenes
  EXPECT_EQ(first->GetDirtyFlags(), 0);          // and was brought up to date
  EXPECT_EQ(LayoutUtility::GetAttachmentPoint(LayoutUtility::BottomRight, first.get()), glm::vec3(40.0f, 30.0f, 0.0f));
}

// ---- Attachment points ----

TEST(LayoutUtility, AttachmentNamesAndPointsOfARectangle) {
  struct Case {
    const char* name;
    LayoutUtility::AttachmentPosition position;
    glm::vec3 point;
  };
  const Case cases[] = {
      {"top-left", LayoutUtility::TopLeft, {10, 20, 0}},
      {"top", LayoutUtility::Top, {30, 20, 0}},
      {"top-right", LayoutUtility::TopRight, {50, 20, 0}},
      {"left", LayoutUtility::Left, {10, 50, 0}},
      {"center", LayoutUtility::Center, {30, 50, 0}},
      {"right", LayoutUtility::Right, {50, 50, 0}},
      {"bottom-left", LayoutUtility::BottomLeft, {10, 80, 0}},
      {"bottom", LayoutUtility::Bottom, {30, 80, 0}},
      {"bottom-right", LayoutUtility::BottomRight, {50, 80, 0}},
  };
  auto mesh = std::make_shared<CQXMesh>();
  mesh->SetBoundingBox(CQXAABB(glm::vec3(10.0f, 20.0f, -5.0f), glm::vec3(50.0f, 80.0f, 5.0f)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LayoutUtility::ConvertAttachmentPositionNameToEnum(c.name), c.position);
    EXPECT_EQ(LayoutUtility::GetAttachmentPoint(c.position, glm::vec2(10.0f, 20.0f), glm::vec2(50.0f, 80.0f)), c.point);
    EXPECT_EQ(LayoutUtility::GetAttachmentPoint(c.position, mesh), c.point);
    EXPECT_EQ(LayoutUtility::GetAttachmentPoint(c.position, mesh.get()), c.point);
  }
  const auto outside = static_cast<LayoutUtility::AttachmentPosition>(9);
  EXPECT_EQ(LayoutUtility::GetAttachmentPoint(outside, glm::vec2(10.0f), glm::vec2(50.0f)), glm::vec3(0.0f));
  EXPECT_EQ(LayoutUtility::GetAttachmentPoint(LayoutUtility::Center, std::shared_ptr<CQXMesh>()), glm::vec3(0.0f));

  for (const char* wrong : {"Center", "", "middle"}) {
    qxtest::LogCapture log;
    EXPECT_EQ(LayoutUtility::ConvertAttachmentPositionNameToEnum(wrong), LayoutUtility::TopLeft);
    const std::vector<qxtest::CapturedLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, std::string("ConvertAttachmentPositionNameToEnum: no match found for ") + wrong +
                                    ". CQXLayoutUtility::AttachmentPosition::TopLeft was returned as result.");
    EXPECT_EQ(lines[0].tag, "CQXLayoutUtility");
    EXPECT_EQ(lines[0].severity, CQXLogSeverity::Warning);
  }
}

TEST(LayoutUtility, AttachmentPointsOfNodesComeFromTheirSizeOrMesh) {
  SceneViewLike view;
  view.SetSize(glm::vec3(300.0f, 200.0f, 0.0f));
  EXPECT_EQ(LayoutUtility::GetAttachmentPoint(LayoutUtility::BottomRight, &view), glm::vec3(300.0f, 200.0f, 0.0f));
  EXPECT_EQ(LayoutUtility::GetAttachmentPoint(LayoutUtility::Center, &view), glm::vec3(150.0f, 100.0f, 0.0f));

  CQXSceneNode node;
  EXPECT_EQ(LayoutUtility::GetAttachmentPoint(LayoutUtility::Center, &node), glm::vec3(0.0f));  // no mesh
  node.SetMesh(std::make_shared<CQXMesh>());
  node.SetSize(glm::vec3(300.0f, 200.0f, 1.0f));
  EXPECT_EQ(LayoutUtility::GetAttachmentPoint(LayoutUtility::Right, &node), glm::vec3(300.0f, 100.0f, 0.0f));
  EXPECT_EQ(LayoutUtility::GetAttachmentPoint(LayoutUtility::Right, static_cast<const CQXSceneNode*>(nullptr)),
            glm::vec3(0.0f));
  EXPECT_EQ(LayoutUtility::TransformPoint(nullptr, glm::vec3(1.0f)), glm::vec3(0.0f));
}

}  // namespace
