// Scene nodes: how dirty bits spread through the tree, the composite values an update computes,
// the tree's ownership rules, and the draw-list entries a node builds.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "../renderer/QxDrawListTestSupport.h"
#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "bitmap/QxBitmap.h"
#include "foundation/value/QxVariant.h"
#include "gpu/QxAABB.h"
#include "renderer/QxDrawList.h"
#include "renderer/QxMask.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRendererPriv.h"
#include "scene/transform/QxTransform.h"

#include <glm/gtc/matrix_transform.hpp>

namespace {

using qxtest::CountingNode;
using qxtest::TestCamera;
using Commands = std::vector<CQXDrawList::Command>;
using C = CQXDrawList;

class SceneNode : public qxtest::SceneNodeFixture {
 protected:
  // A grandparent, a parent, the node and one child of it, all updated (clean).
  void BuildChain() {
    m_grand = Make<CountingNode>("grand");
    m_parent = AddTo<CountingNode>(*m_grand, "parent");
    m_node = AddTo<CountingNode>(*m_parent, "node");
    m_child = AddTo<CountingNode>(*m_node, "child");
    m_grand->Update();
    for (CountingNode* n : {m_grand.get(), m_parent, m_node, m_child}) {
      ASSERT_EQ(n->GetDirtyFlags(), 0) << n->GetName().GetCString();
      ASSERT_EQ(n->GetChangedFlags(), 0) << n->GetName().GetCString();
      n->dirtied = 0;
    }
  }

  std::unique_ptr<CountingNode> m_grand;
  CountingNode* m_parent = nullptr;
  CountingNode* m_node = nullptr;
  CountingNode* m_child = nullptr;
};

Commands CommandsOf(const CQXDrawList& list) {
  Commands commands;
  for (const CQXDrawList::Entry& entry : list.GetEntries()) commands.push_back(entry.command);
  return commands;
}

// ---- Dirty flags ----

TEST_F(SceneNode, ANewNodeIsDirtyEverywhereAndNumbered) {
  CQXSceneNode node;
  EXPECT_EQ(node.GetDirtyFlags(), 0x77F);
  EXPECT_EQ(node.GetUpdateFlags(), 0x77F);
  EXPECT_EQ(node.GetChangedFlags(), 0);
  EXPECT_EQ(node.GetKindFlags(), 0x01);
}

TEST_F(SceneNode, SetDirtyFlagSpreadsItsBitsToOwnChildAndAncestorFlags) {
  struct Case {
    uint16_t mask;
    uint16_t own, child, parent, changed;
  };
  const Case cases[] = {
      {0x000, 0x000, 0x000, 0x001, 0x000},  // a clean node acts on any mask
      {0x001, 0x001, 0x000, 0x001, 0x000}, {0x002, 0x002, 0x002, 0x001, 0x000},
      {0x004, 0x024, 0x024, 0x001, 0x000}, {0x006, 0x026, 0x026, 0x001, 0x000},
      {0x008, 0x078, 0x070, 0x441, 0x008}, {0x00C, 0x07C, 0x074, 0x441, 0x008},
      {0x010, 0x070, 0x070, 0x041, 0x000}, {0x040, 0x040, 0x000, 0x041, 0x000},
      {0x080, 0x460, 0x040, 0x441, 0x000},  // the geometry trigger does not stay
      {0x0C0, 0x460, 0x040, 0x441, 0x000}, {0x100, 0x100, 0x100, 0x001, 0x000},
      {0x200, 0x200, 0x200, 0x001, 0x000}, {0x400, 0x440, 0x000, 0x441, 0x000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask);
    BuildChain();
    m_node->SetDirtyFlag(c.mask);
    EXPECT_EQ(m_node->GetDirtyFlags(), c.own);
    EXPECT_EQ(m_child->GetDirtyFlags(), c.child);
    EXPECT_EQ(m_parent->GetDirtyFlags(), c.parent);
    EXPECT_EQ(m_grand->GetDirtyFlags(), c.parent);
    EXPECT_EQ(m_node->GetChangedFlags(), c.changed);
    EXPECT_EQ(m_node->dirtied, 1);
    EXPECT_EQ(m_child->dirtied, c.child != 0 ? 1 : 0);
    EXPECT_EQ(m_grand->dirtied, 1);
  }
}

TEST_F(SceneNode, BitsAlreadyDirtyStopTheSpreadAndCallNoHook) {
  BuildChain();
  m_node->SetDirtyFlag(0x008);
  for (CountingNode* n : {m_grand.get(), m_parent, m_node, m_child}) n->dirtied = 0;
  m_node->SetDirtyFlag(0x018);  // every bit already there
  m_child->SetDirtyFlag(0x010);
  EXPECT_EQ(m_node->dirtied + m_child->dirtied + m_parent->dirtied + m_grand->dirtied, 0);

  // A sibling's bits reach the shared parent, but the grandparent already has them all.
  CountingNode* sibling = AddTo<CountingNode>(*m_parent, "sibling");
  sibling->Update();
  m_grand->dirtied = 0;
  m_parent->dirtied = 0;
  sibling->SetDirtyFlag(0x400);
  EXPECT_EQ(m_parent->dirtied, 0);
  EXPECT_EQ(m_grand->dirtied, 0);
}

// The renderer redraws a node whose draw revision moved: every change a node makes to itself moves
// it, once per change, even when the dirty bits are already set; what its relatives pass on
// (a child's bounds reaching its ancestors, a parent's move reaching its children, whose world
// matrices the renderer reads itself) does not.
TEST_F(SceneNode, ADrawRevisionMovesWithEveryChangeOfTheNodeItself) {
  BuildChain();
  struct Change {
    const char* what;
    std::function<void(CQXSceneNode&)> make;
  };
  const Change changes[] = {
      {"a move", [](CQXSceneNode& n) { n.SetPosition(glm::vec3(7.0f, 8.0f, 0.0f)); }},
      {"a second move, the bits still set", [](CQXSceneNode& n) { n.SetPosition(glm::vec3(9.0f, 8.0f, 0.0f)); }},
      {"an opacity", [](CQXSceneNode& n) { n.SetOpacity(0.5f); }},
      {"a scale", [](CQXSceneNode& n) { n.SetScale(glm::vec3(2.0f, 2.0f, 1.0f)); }},
      {"a material", [](CQXSceneNode& n) { n.SetMaterial(std::make_shared<CQXMaterial>(), 0); }},
      {"a mesh matrix", [](CQXSceneNode& n) { n.SetMeshMatrix(glm::mat4(2.0f)); }},
  };
  for (const Change& change : changes) {
    const uint64_t node = m_node->GetDrawRevision();
    const uint64_t parent = m_parent->GetDrawRevision();
    const uint64_t grand = m_grand->GetDrawRevision();
    const uint64_t child = m_child->GetDrawRevision();
    change.make(*m_node);
    EXPECT_NE(m_node->GetDrawRevision(), node) << change.what;
    EXPECT_EQ(m_parent->GetDrawRevision(), parent) << change.what;
    EXPECT_EQ(m_grand->GetDrawRevision(), grand) << change.what;
    EXPECT_EQ(m_child->GetDrawRevision(), child) << change.what;
  }
  m_grand->Update();
  EXPECT_NE(m_node->GetDrawIdentity(), m_child->GetDrawIdentity());

  // The damage box is the node's own rectangle where it is in the world, without its children's:
  // a new size moves it.
  m_node->SetScale(glm::vec3(1.0f));
  m_node->SetSize(glm::vec3(10.0f, 20.0f, 0.0f));
  m_child->SetSize(glm::vec3(500.0f, 500.0f, 0.0f));
  m_grand->Update();
  const CQXAABB box = m_node->GetDrawDamageBox();
  const glm::vec3 origin(m_node->GetDrawWorldMatrix()[3]);
  EXPECT_EQ(box, CQXAABB(origin, origin + glm::vec3(10.0f, 20.0f, 0.0f)));
}

TEST_F(SceneNode, UpdateClearsTheTreeAndVisitsOnlyDirtyChildren) {
  BuildChain();
  m_child->SetOpacity(0.5f);
  m_grand->Update();
  for (CountingNode* n : {m_grand.get(), m_parent, m_node, m_child}) EXPECT_EQ(n->GetDirtyFlags(), 0);
  EXPECT_EQ(m_child->GetUpdateFlags() & 0x024, 0x024);
  EXPECT_EQ(m_node->GetUpdateFlags(), 0x001);
  EXPECT_FLOAT_EQ(m_child->GetCompositeOpacity(), 0.5f);

  // The second identical opacity changes nothing.
  m_child->SetOpacity(0.5f);
  EXPECT_EQ(m_child->GetDirtyFlags(), 0);
  EXPECT_EQ(m_child->dirtied, 1);
}

// ---- Composite values ----

TEST_F(SceneNode, CompositeValuesFollowTheParentsAtTheNextUpdate) {
  BuildChain();
  m_parent->SetOpacity(0.5f);
  m_node->SetOpacity(0.5f);
  m_parent->Hide();
  m_grand->Update();
  EXPECT_TRUE(m_child->IsVisible());
  EXPECT_FALSE(m_child->IsCompositeVisible());
  EXPECT_FLOAT_EQ(m_child->GetCompositeOpacity(), 0.25f);
  m_parent->Show();
  m_grand->Update();
  EXPECT_TRUE(m_child->IsCompositeVisible());
}

// The union of every child's valid box through its local matrix, walked afresh.
CQXAABB UnionOfChildren(CQXSceneNode& parent) {
  CQXAABB box;
  bool any = false;
  for (size_t i = 0; i < parent.GetChildCount(); ++i) {
    CQXSceneNode& child = *parent.GetChild(static_cast<int32_t>(i));
    CQXAABB childBox = child.GetLocalBoundingBox();
    if (!childBox.IsValid()) continue;
    childBox.Transform(child.GetLocalMatrix());
    if (any) {
      box.Union(childBox);
    } else {
      box = childBox;
      any = true;
    }
  }
  return box;
}

bool SameBox(const CQXAABB& a, const CQXAABB& b) { return a.GetMin() == b.GetMin() && a.GetMax() == b.GetMax(); }

// A node of many children counts again only the children that changed: its box must still be the
// union of all of them after moves, resizes, flattening scales, children coming and going and
// changes deep below, whether or not an update ran between them.
TEST_F(SceneNode, TheBoxOfANodeOfManyChildrenStaysTheUnionOfTheirBoxes) {
  auto parent = Make<CQXSceneNode>("parent");
  std::mt19937 random(11);
  const auto coordinate = [&random](float range) { return static_cast<float>(random() % 2001) / 2000.0f * range; };
  const auto addChild = [&](size_t index) {
    auto child = Make<CQXSceneNode>("child");
    child->SetMesh(std::make_shared<CQXMesh>());
    child->SetSize(glm::vec3(1.0f + coordinate(50.0f), 1.0f + coordinate(50.0f), 1.0f));
    child->SetPosition(glm::vec3(coordinate(1000.0f), coordinate(1000.0f), 0.0f));
    CQXSceneNode* added = parent->AddChild(std::move(child), static_cast<int32_t>(index));
    if (random() % 4 == 0) {
      CQXSceneNode* below = AddTo(*added, "below");
      below->SetMesh(std::make_shared<CQXMesh>());
      below->SetSize(glm::vec3(5.0f, 5.0f, 1.0f));
    }
  };
  for (size_t i = 0; i < 150; ++i) addChild(i);
  for (int step = 0; step < 600; ++step) {
    const size_t count = parent->GetChildCount();
    CQXSceneNode& child = *parent->GetChild(static_cast<int32_t>(random() % count));
    switch (random() % 8) {
      case 0:  // out to an edge, where it alone may make a face
        child.SetPosition(glm::vec3(random() % 2 == 0 ? -500.0f : 1500.0f, coordinate(1000.0f), 0.0f));
        break;
      case 1:
        child.SetPosition(glm::vec3(coordinate(1000.0f), coordinate(1000.0f), 0.0f));
        break;
      case 2:
        child.SetSize(glm::vec3(1.0f + coordinate(300.0f), 1.0f + coordinate(300.0f), 1.0f));
        break;
      case 3:  // a flat box still counts, as the walk over every child counts it
        child.SetScale(glm::vec3(random() % 2 == 0 ? 0.0f : 1.0f, 1.0f, 1.0f));
        break;
      case 4:
        if (count > 70) parent->RemoveChild(&child).reset();
        break;
      case 5:
        addChild(random() % (count + 1));
        break;
      case 6:
        if (child.GetChildCount() > 0) child.GetChild(0)->SetPosition(glm::vec3(coordinate(3000.0f), -700.0f, 0.0f));
        break;
      default:
        child.SetMesh(random() % 2 == 0 ? nullptr : std::make_shared<CQXMesh>());
        child.SetSize(glm::vec3(20.0f, 20.0f, 1.0f) + child.GetSize());
        break;
    }
    m_system->UpdateAll();
    // Half of the time read between updates, where a child may change again after being counted.
    if (random() % 2 == 0) parent->Update();
    ASSERT_TRUE(SameBox(parent->GetLocalBoundingBox(), UnionOfChildren(*parent))) << "step " << step;
  }
  parent->MarkAllDirty();
  m_system->UpdateAll();
  EXPECT_TRUE(SameBox(parent->GetLocalBoundingBox(), UnionOfChildren(*parent)));

  // A child moved twice before its own update: the second move finds its bits set already and
  // dirties no parent, but the next count of the parent must see where the child is now.
  parent->Update();
  CQXSceneNode& moved = *parent->GetChild(3);
  moved.SetPosition(glm::vec3(-900.0f, 0.0f, 0.0f));
  m_system->UpdateAll();
  EXPECT_EQ(parent->GetLocalBoundingBox().GetMin().x, -900.0f);
  moved.SetPosition(glm::vec3(0.0f, -900.0f, 0.0f));
  parent->GetChild(4)->SetPosition(glm::vec3(2500.0f, 0.0f, 0.0f));
  m_system->UpdateAll();
  EXPECT_TRUE(SameBox(parent->GetLocalBoundingBox(), UnionOfChildren(*parent)));
}

using Drawn = std::vector<std::pair<CQXDrawList::Command, const IQXDrawListNode*>>;

Drawn DrawnOf(const CQXDrawList& list) {
  Drawn drawn;
  for (const CQXDrawList::Entry& entry : list.GetEntries()) drawn.emplace_back(entry.command, entry.node);
  return drawn;
}

// What a walk over every draw child makes of a tree of plain nodes, each drawn with its mesh and
// material.
void DrawWalk(CQXSceneNode& node, Drawn& drawn) {
  if (!node.IsCompositeVisible() || node.GetCompositeOpacity() <= 0.03f) return;
  if (node.GetMesh() != nullptr && node.GetMaterial(0) != nullptr) {
    drawn.emplace_back(C::PushBlendMode, &node);
    drawn.emplace_back(C::DrawNode, &node);
    drawn.emplace_back(C::PopBlendMode, nullptr);
  }
  for (size_t i = 0; i < node.GetDrawChildCount(); ++i) DrawWalk(*node.GetDrawChild(static_cast<int32_t>(i)), drawn);
}

// A node of many children updates and builds again only the children that changed or that draw:
// its draw list must still be the walk over all of them, in draw order, after children draw or stop
// drawing, hide, fade, move in either order, come and go, change deep below, and draw nodes of
// another tree, whether or not an update ran between; and an update must leave no child dirty.
TEST_F(SceneNode, TheDrawListOfANodeOfManyChildrenStaysTheWalkOverAllOfThem) {
  auto parent = Make<CQXSceneNode>("parent");
  auto other = Make<CQXSceneNode>("other");
  CQXSceneNode* stranger = AddTo(*other, "stranger");
  std::mt19937 random(5);
  const auto setDrawing = [](CQXSceneNode& node, bool drawing) {
    node.SetMesh(drawing ? std::make_shared<CQXMesh>() : nullptr);
    node.SetMaterial(drawing ? std::make_shared<CQXMaterial>() : nullptr);
  };
  setDrawing(*stranger, true);
  const auto addChild = [&](size_t index) {
    CQXSceneNode* added = parent->AddChild(Make<CQXSceneNode>("child"), static_cast<int32_t>(index));
    setDrawing(*added, random() % 8 == 0);
    if (random() % 3 == 0) setDrawing(*AddTo(*added, "below"), random() % 2 == 0);
  };
  for (size_t i = 0; i < 150; ++i) addChild(i);
  for (int step = 0; step < 3000; ++step) {
    const size_t count = parent->GetChildCount();
    CQXSceneNode& child = *parent->GetChild(static_cast<int32_t>(random() % count));
    CQXSceneNode& another = *parent->GetChild(static_cast<int32_t>(random() % count));
    switch (random() % 11) {
      case 0:
        setDrawing(child, child.GetMesh() == nullptr);
        break;
      case 1:
        child.SetVisibility(!child.IsVisible());
        break;
      case 2:
        child.SetOpacity(child.GetOpacity() > 0.5f ? 0.01f : 1.0f);
        break;
      case 3:
        if (child.GetChildCount() > 0) {
          setDrawing(*child.GetChild(0), child.GetChild(0)->GetMesh() == nullptr);
        } else {
          setDrawing(*AddTo(child, "below"), true);
        }
        break;
      case 4:
        if (count > 70) parent->RemoveChild(&child).reset();
        break;
      case 5:  // half of the time where a list puts its new items, until the keys there run out
        addChild(random() % 2 == 0 ? 1 : random() % (count + 1));
        break;
      case 6:
        parent->MoveChild(static_cast<int32_t>(random() % count), static_cast<int32_t>(random() % count));
        break;
      case 7:  // the draw order alone
        if (random() % 2 == 0) {
          CQXSceneNode::DrawAfter(&child, &another);
        } else {
          CQXSceneNode::DrawBefore(&child, &another);
        }
        break;
      case 8:  // a node of another tree, whose bits never reach this one, drawn in a child or back home
        CQXSceneNode::DrawLastIn(stranger, random() % 2 == 0 ? &child : other.get());
        break;
      case 9:
        if (random() % 2 == 0) {
          stranger->SetVisibility(!stranger->IsVisible());
        } else {
          setDrawing(*stranger, stranger->GetMesh() == nullptr);
        }
        break;
      default:  // rarely, the whole list at once
        if (random() % 8 == 0) parent->SetOpacity(parent->GetOpacity() > 0.5f ? 0.02f : 1.0f);
        break;
    }
    m_system->UpdateAll();
    if (random() % 3 != 0) {
      parent->Update();
      other->Update();
      for (size_t i = 0; i < parent->GetChildCount(); ++i)
        ASSERT_EQ(parent->GetChild(static_cast<int32_t>(i))->GetDirtyFlags(), 0) << "step " << step << " child " << i;
    }
    CQXDrawList list;
    parent->BuildDrawList(list);
    Drawn walked;
    DrawWalk(*parent, walked);
    ASSERT_EQ(DrawnOf(list), walked) << "step " << step;
  }
}

TEST_F(SceneNode, BoundingBoxesGatherTheMeshesOfTheSubtreeThroughTheirMatrices) {
  BuildChain();
  m_child->SetMesh(std::make_shared<CQXMesh>());
  m_child->SetSize(glm::vec3(10.0f, 20.0f, 1.0f));
  m_child->SetPosition(glm::vec3(5.0f, 0.0f, 0.0f));
  m_node->SetPosition(glm::vec3(100.0f, 0.0f, 0.0f));
  m_system->UpdateAll();
  m_grand->Update();
  EXPECT_EQ(m_node->GetLocalBoundingBox(), CQXAABB(glm::vec3(5, 0, 0), glm::vec3(15, 20, 1)));
  EXPECT_EQ(m_child->GetWorldBoundingBox(), CQXAABB(glm::vec3(105, 0, 0), glm::vec3(115, 20, 1)));
  EXPECT_EQ(m_child->GetMesh()->GetMatrix()[1][1], 20.0f);

  CQXSceneNode* other = AddTo(*m_grand, "other");
  other->SetMesh(std::make_shared<CQXMesh>());
  other->SetSize(glm::vec3(10.0f, 10.0f, 1.0f));
  other->SetPosition(glm::vec3(115.0f, 20.0f, 0.0f));  // touches the child's corner
  m_system->UpdateAll();
  m_grand->Update();
  EXPECT_TRUE(other->IntersectsNode(*m_child));
  other->SetPosition(glm::vec3(116.0f, 20.0f, 0.0f));
  m_system->UpdateAll();
  EXPECT_FALSE(other->IntersectsNode(*m_child));
}

TEST_F(SceneNode, SettingTheSameSizeMarksNothing) {
  BuildChain();
  m_node->SetMesh(std::make_shared<CQXMesh>());
  m_node->SetSize(glm::vec3(4.0f, 4.0f, 1.0f));
  m_grand->Update();
  m_node->dirtied = 0;
  m_node->SetSize(glm::vec3(4.0f, 4.0f, 1.0f));
  EXPECT_EQ(m_node->GetDirtyFlags(), 0);
  EXPECT_EQ(m_node->dirtied, 0);
}

// ---- Tree ----

TEST_F(SceneNode, RefusedAdditionsAreLoggedAndLeaveTheTreeAlone) {
  BuildChain();
  qxtest::LogCapture log;
  EXPECT_EQ(m_node->AddChild(nullptr), nullptr);
  // An ancestor of the new parent: ownership would make a cycle. The caller keeps the refused
  // node (were it dropped, the tree the call runs in would go with it).
  std::unique_ptr<CQXSceneNode> grand = std::move(m_grand);
  EXPECT_EQ(m_child->AddChild(std::move(grand)), nullptr);
  ASSERT_NE(grand, nullptr);
  m_grand.reset(static_cast<CountingNode*>(grand.release()));
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[1].message, "Node grand is ancestor of requested new parent child.");
  EXPECT_EQ(m_child->GetChildCount(), 0u);
  EXPECT_EQ(m_grand->GetParent(), nullptr);
}

TEST_F(SceneNode, DeletingAnAttachedChildDetachesItFromItsParent) {
  BuildChain();
  auto proxy = m_child->GetProxy();
  qxtest::LogCapture log;
  // The parent's slot owns the child: take the ownership out without detaching, as a caller
  // holding a raw pointer would.
  delete m_child;
  EXPECT_EQ(m_node->GetChildCount(), 0u);
  EXPECT_EQ(m_node->GetDrawChildCount(), 0u);
  EXPECT_EQ(proxy->GetNode(), nullptr);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
}

TEST_F(SceneNode, RemovingAChildMovesItsTransformToTheRoot) {
  BuildChain();
  m_node->SetPosition(glm::vec3(10.0f, 0.0f, 0.0f));
  m_child->SetPosition(glm::vec3(1.0f, 0.0f, 0.0f));
  m_system->UpdateAll();
  EXPECT_FLOAT_EQ(m_child->GetWorldMatrix()[3][0], 11.0f);
  std::unique_ptr<CQXSceneNode> removed = m_node->RemoveChild(m_child);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->GetDirtyFlags() & 0x316, 0x316);
  m_system->UpdateAll();
  EXPECT_FLOAT_EQ(removed->GetWorldMatrix()[3][0], 1.0f);
  EXPECT_EQ(m_node->RemoveChild(removed.get()), nullptr);
}

// ---- Drawing state ----

TEST_F(SceneNode, MaterialsEffectsAndMasksKeepTheirListsTidy) {
  CQXSceneNode node;
  auto material = std::make_shared<CQXMaterial>();
  node.SetMaterial(material, 3);
  ASSERT_EQ(node.GetMaterialCount(), 4);
  EXPECT_EQ(node.GetMaterial(0), nullptr);
  EXPECT_EQ(node.GetMaterial(3), material);
  EXPECT_EQ(node.GetMaterial(4), nullptr);

  auto effect = std::make_shared<qxtest::TestEffect>();
  node.AddEffect(effect);
  node.AddEffect(effect);
  EXPECT_EQ(node.GetEffectCount(), 1);
  EXPECT_TRUE(node.IsIndependentTransform());
  node.RemoveEffect(effect);
  EXPECT_EQ(node.GetEffectCount(), 0);

  node.AddMask(nullptr);
  node.AddMask(std::make_unique<CQXMask>(nullptr, nullptr));
  EXPECT_EQ(node.GetMaskCount(), 1);
  EXPECT_EQ(node.GetMask(1), nullptr);
}

namespace {

// Notes each custom property it is handed, with how many values its first effect held by then.
class CustomPropertyNode : public CQXSceneNode {
 public:
  struct Applied {
    int32_t key;
    CQXVariant value;
    size_t effectValues;
  };
  std::shared_ptr<qxtest::TestEffect> firstEffect;
  std::vector<Applied> applied;

 protected:
  void ApplyCustomProperty(int32_t key, const CQXVariant& value) override {
    applied.push_back({key, value, firstEffect != nullptr ? firstEffect->customValues.size() : 0});
  }
};

}  // namespace

TEST_F(SceneNode, CustomPropertiesAndTracksReachEveryEffectBeforeTheNode) {
  CustomPropertyNode bare;
  bare.SetCustomProperty(-1, CQXVariant());
  ASSERT_EQ(bare.applied.size(), 1u);
  EXPECT_EQ(bare.applied[0].key, -1);
  EXPECT_FALSE(bare.applied[0].value.HasValue());
  bare.BindEffectsToTrack(CQXString("glow"), 33);

  CustomPropertyNode node;
  node.firstEffect = std::make_shared<qxtest::TestEffect>();
  auto second = std::make_shared<qxtest::TestEffect>();
  node.AddEffect(node.firstEffect);
  node.AddEffect(second);
  const CQXVariant glow(glm::vec3(0.5f, 1.0f, 2.0f));
  node.SetCustomProperty(33, glow);
  for (const auto& effect : {node.firstEffect, second}) {
    ASSERT_EQ(effect->customValues.size(), 1u);
    EXPECT_EQ(effect->customValues[0].first, 33);
    EXPECT_EQ(effect->customValues[0].second, glow);
  }
  ASSERT_EQ(node.applied.size(), 1u);
  EXPECT_EQ(node.applied[0].key, 33);
  EXPECT_EQ(node.applied[0].value, glow);
  EXPECT_EQ(node.applied[0].effectValues, 1u);

  node.BindEffectsToTrack(CQXString("glow"), 33);
  for (const auto& effect : {node.firstEffect, second}) {
    EXPECT_EQ(effect->tracks, (std::vector<std::pair<CQXString, int32_t>>{{CQXString("glow"), 33}}));
  }
}

TEST_F(SceneNode, TheAppearanceRefreshSetsTheAlphaUniformAndPlacesTheMasks) {
  auto root = Make("root");
  root->SetOpacity(0.5f);
  CQXSceneNode* node = AddTo(*root, "node");
  node->SetOpacity(0.5f);
  node->SetPosition(glm::vec3(7.0f, 0.0f, 0.0f));
  auto mask = std::make_unique<CQXMask>(nullptr, nullptr);
  CQXMask* held = mask.get();
  node->AddMask(std::move(mask));
  m_system->UpdateAll();
  root->Update();
  ASSERT_NE(node->GetUniformBuffer(), nullptr);
  EXPECT_FLOAT_EQ(held->GetWorldMatrix()[3][0], 7.0f);
  // The null factory's buffers keep no values; the alpha the buffer was given is the composite
  // one, which the renderer tests read back on the GL side.
  EXPECT_FLOAT_EQ(node->GetCompositeOpacity(), 0.25f);
}

// ---- Draw lists ----

TEST_F(SceneNode, ANodeAddsTheEntriesOfItsMeshClipMasksAndTarget) {
  struct Case {
    const char* name;
    bool material, clip, mask, target;
    float opacity;
    Commands expected;
  };
  const Case cases[] = {
      {"mesh only", true, false, false, false, 1.0f, {C::PushBlendMode, C::DrawNode, C::PopBlendMode}},
      {"no material", false, false, false, false, 1.0f, {}},
      {"clipped",
       true,
       true,
       false,
       false,
       1.0f,
       {C::PushClipBox, C::PushBlendMode, C::DrawNode, C::PopBlendMode, C::PopClip}},
      {"masked", true, false, true, false, 1.0f, {C::DrawMaskedNode, C::DrawNode, C::PopMaskBlendMode}},
      {"render target",
       true,
       false,
       false,
       true,
       1.0f,
       {C::PushRenderTarget, C::PushBlendMode, C::DrawNode, C::PopBlendMode, C::PopRenderTarget}},
      {"everything",
       true,
       true,
       true,
       true,
       1.0f,
       {C::PushRenderTarget, C::PushClipBox, C::DrawMaskedNode, C::DrawNode, C::PopMaskBlendMode, C::PopClip,
        C::PopRenderTarget}},
      {"faint", true, false, false, false, 0.03f, {}},
      {"just visible", true, false, false, false, 0.031f, {C::PushBlendMode, C::DrawNode, C::PopBlendMode}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = Make("node");
    node->SetMesh(std::make_shared<CQXMesh>());
    if (c.material) node->SetMaterial(std::make_shared<CQXMaterial>());
    if (c.clip) node->EnableClipping();
    if (c.mask) node->AddMask(std::make_unique<CQXMask>(nullptr, nullptr));
    if (c.target) node->SetRenderTarget(std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::ColorOnly));
    node->SetOpacity(c.opacity);
    node->Update();
    CQXDrawList list;
    node->BuildDrawList(list);
    EXPECT_EQ(CommandsOf(list), c.expected);
    for (const CQXDrawList::Entry& entry : list.GetEntries()) {
      if (entry.command != C::PopBlendMode) {
        EXPECT_EQ(entry.node, node.get());
      }
    }
  }
}

TEST_F(SceneNode, AHiddenOrFaintParentTakesItsSubtreeOutOfTheList) {
  auto root = Make("root");
  CQXSceneNode* child = AddTo(*root, "child");
  child->SetMesh(std::make_shared<CQXMesh>());
  child->SetMaterial(std::make_shared<CQXMaterial>());
  root->Hide();
  root->Update();
  CQXDrawList list;
  root->BuildDrawList(list);
  EXPECT_TRUE(list.IsEmpty());
  root->Show();
  root->SetOpacity(0.1f);
  child->SetOpacity(0.25f);  // 0.025 together
  root->Update();
  root->BuildDrawList(list);
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(SceneNode, CameraChildrenShareOneMatrixSection) {
  auto root = Make("root");
  TestCamera* a = AddTo<TestCamera>(*root, "a");
  CQXSceneNode* quad = AddTo(*a, "quad");
  quad->SetMesh(std::make_shared<CQXMesh>());
  quad->SetMaterial(std::make_shared<CQXMaterial>());
  TestCamera* b = AddTo<TestCamera>(*root, "b");
  root->Update();

  CQXDrawList list;
  root->BuildDrawList(list);
  EXPECT_EQ(CommandsOf(list), (Commands{C::PushMatrix, C::MultiplyCameraMatrix, C::PushBlendMode, C::DrawNode,
                                        C::PopBlendMode, C::MultiplyCameraMatrix, C::PopMatrix}));
  EXPECT_EQ(list.GetEntries()[1].node, a);
  EXPECT_EQ(list.GetEntries()[5].node, b);

  // Under a render target the camera loads its matrix instead of multiplying it; a filter leaves
  // the other camera a plain node.
  root->SetRenderTarget(std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::ColorOnly));
  list.Reset();
  root->BuildDrawList(list, b);
  EXPECT_EQ(CommandsOf(list), (Commands{C::PushRenderTarget, C::PushBlendMode, C::DrawNode, C::PopBlendMode,
                                        C::PushMatrix, C::LoadCameraMatrix, C::PopMatrix, C::PopRenderTarget}));
}

// An effect's passes: the children drawn into its target, then the passes, then the node with the
// pass material; switched-off effects are skipped, and with all of them off the node draws plainly.
TEST_F(SceneNode, ANodeWithEffectsDrawsAPassPerEffectThatIsOn) {
  const Commands pass = {C::PushMatrix,
                         C::LoadCameraMatrix,
                         C::PushEffectRenderTarget,
                         C::PushBlendMode,
                         C::DrawNode,
                         C::PopBlendMode,
                         C::PopEffectRenderTarget,
                         C::DrawEffects,
                         C::PushRenderTargetWithoutClear,
                         C::PushClipBox,
                         C::PopMatrix,
                         C::PushBlendMode,
                         C::DrawNode,
                         C::PopBlendMode};
  const Commands end = {C::PopClip, C::PopRenderTarget};
  auto concat = [](std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    const char* name;
    std::vector<bool> enabled;
    bool children;
    Commands expected;
  };
  const Case cases[] = {
      {"one effect", {true}, true, concat({pass, end})},
      {"two effects, the first off", {false, true}, true, concat({pass, end})},
      {"two effects on", {true, true}, true, concat({pass, pass, end})},
      {"no children",
       {true},
       false,
       concat({{C::PushMatrix, C::LoadCameraMatrix, C::DrawEffects, C::PushRenderTargetWithoutClear, C::PushClipBox,
                C::PopMatrix, C::PushBlendMode, C::DrawNode, C::PopBlendMode},
               end})},
      {"every effect off",
       {false},
       true,
       concat({{C::PushRenderTargetWithoutClear, C::PushClipBox, C::PushBlendMode, C::DrawNode, C::PopBlendMode,
                C::PushBlendMode, C::DrawNode, C::PopBlendMode},
               end})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = Make("root");
    TestCamera* camera = AddTo<TestCamera>(*root, "effect camera");
    camera->Hide();  // drawn by the effect only
    CQXSceneNode* node = AddTo(*root, "node");
    node->SetMesh(std::make_shared<CQXMesh>());
    node->SetMaterial(std::make_shared<CQXMaterial>());
    node->EnableClipping();
    node->SetRenderTarget(std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::ColorOnly));
    std::vector<std::shared_ptr<qxtest::TestEffect>> effects;
    for (bool enabled : c.enabled) {
      effects.push_back(std::make_shared<qxtest::TestEffect>());
      effects.back()->enabled = enabled;
      effects.back()->camera = camera;
      node->AddEffect(effects.back());
    }
    if (c.children) {
      CQXSceneNode* child = AddTo(*node, "child");
      child->SetMesh(std::make_shared<CQXMesh>());
      child->SetMaterial(std::make_shared<CQXMaterial>());
    }
    root->Update();
    for (const auto& effect : effects) EXPECT_EQ(effect->applied, 1);  // the appearance refresh
    CQXDrawList list;
    node->BuildDrawList(list);
    EXPECT_EQ(CommandsOf(list), c.expected);
    for (const CQXDrawList::Entry& entry : list.GetEntries()) {
      if (entry.command == C::LoadCameraMatrix) {
        EXPECT_EQ(entry.node, camera);
      } else if (entry.command == C::PushEffectRenderTarget || entry.command == C::DrawEffects) {
        EXPECT_EQ(entry.node, node);
      }
    }
  }
}

class AdjustmentLayer final : public CQXSceneNode {
 public:
  explicit AdjustmentLayer(const CQXString& name) : CQXSceneNode(name) { SetKindFlags(KindAdjustmentLayer); }
};

TEST_F(SceneNode, TheLastAdjustmentLayerClosesTheCameraSection) {
  auto root = Make("root");
  AddTo<TestCamera>(*root, "camera");
  AdjustmentLayer* first = AddTo<AdjustmentLayer>(*root, "first layer");
  AdjustmentLayer* last = AddTo<AdjustmentLayer>(*root, "last layer");
  CQXSceneNode* after = AddTo(*root, "after");
  after->SetMesh(std::make_shared<CQXMesh>());
  after->SetMaterial(std::make_shared<CQXMaterial>());
  root->Update();
  CQXDrawList list;
  root->BuildDrawList(list);
  EXPECT_EQ(CommandsOf(list), (Commands{C::PushMatrix, C::MultiplyCameraMatrix, C::PopMatrix, C::PushBlendMode,
                                        C::DrawNode, C::PopBlendMode}));

  // Without the last layer the section ends after the first, wherever the layer is removed from.
  std::unique_ptr<CQXSceneNode> removed = root->RemoveChild(last);
  ASSERT_TRUE(root->MoveChild(root->IndexOfChild(first), 2));
  list.Reset();
  root->BuildDrawList(list);
  EXPECT_EQ(CommandsOf(list), (Commands{C::PushMatrix, C::MultiplyCameraMatrix, C::PushBlendMode, C::DrawNode,
                                        C::PopBlendMode, C::PopMatrix}));
}

TEST_F(SceneNode, TheWorldSurfaceScaleTakesInTheTopRenderTargetsScale) {
  auto root = Make("root");
  auto target = std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::Screen);
  target->SetScaleX(0.5f);
  target->SetScaleY(0.25f);
  target->SetScaleZ(8.0f);  // not taken
  root->SetRenderTarget(target);
  root->SetScale(glm::vec3(2.0f));
  CQXSceneNode* child = AddTo(*root, "child");
  child->SetScale(glm::vec3(3.0f, 1.0f, 1.0f));
  root->Update();
  EXPECT_EQ(root->GetWorldSurfaceScale(), glm::vec3(1.0f, 0.5f, 2.0f));
  EXPECT_EQ(child->GetWorldSurfaceScale(), glm::vec3(3.0f, 0.5f, 2.0f));
  EXPECT_EQ(child->GetWorldScale(), glm::vec3(6.0f, 2.0f, 2.0f));

  // A render target below the top level neither adds its scale nor cuts the parent's.
  CQXSceneNode* grandchild = AddTo(*child, "grandchild");
  grandchild->SetRenderTarget(target);
  root->Update();
  EXPECT_EQ(grandchild->GetWorldSurfaceScale(), glm::vec3(3.0f, 0.5f, 2.0f));
}

// ---- Nine-patch ----

TEST_F(SceneNode, ANinePatchNodeRebuildsItsMeshForItsSizeAndScale) {
  qxtest::ScopedAssetServices assets;  // the quad ClearNinePatch installs
  auto root = Make("root");
  CQXSceneNode* node = AddTo(*root, "patch");
  auto plain = std::make_shared<CQXMesh>();
  node->SetMesh(plain);
  {
    qxtest::LogCapture log;
    auto broken = qxtest::NinePatchBitmap();
    broken->SetPixelValue(0, 0, 0xFF000000u);  // a corner must be clear
    EXPECT_FALSE(node->SetNinePatchBitmap(broken));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message, "Invalid bitmap provided to n-patch node [patch]");
    EXPECT_EQ(node->GetMesh(), plain);
    EXPECT_FALSE(node->IsNinePatch());
  }
  ASSERT_TRUE(node->SetNinePatchBitmap(qxtest::NinePatchBitmap()));
  EXPECT_TRUE(node->IsNinePatch());
  std::shared_ptr<CQXMesh> unsized = node->GetMesh();
  ASSERT_NE(unsized, nullptr);
  EXPECT_NE(unsized, plain);
  // Without a size the mesh shows the bitmap at its own size, which Init then gives the node; the
  // frame is not drawn.
  EXPECT_EQ(unsized->GetBoundingBox(), CQXAABB(glm::vec3(0.0f), glm::vec3(18.0f, 18.0f, 0.1f)));
  ASSERT_TRUE(root->Init());
  EXPECT_EQ(node->GetSize(), glm::vec3(20.0f, 20.0f, 0.1f));

  node->SetSize(glm::vec3(60.0f, 40.0f, 1.0f));
  std::shared_ptr<CQXMesh> sized = node->GetMesh();
  EXPECT_NE(sized, unsized);
  // The box is the one the mesh is drawn in: 40 and 20 more than the interior.
  EXPECT_EQ(sized->GetBoundingBox(), CQXAABB(glm::vec3(0.0f), glm::vec3(58.0f, 38.0f, 0.1f)));
  root->Update();

  // A scale above the node changes its surface scale: a new mesh at the next update, once.
  root->SetScale(glm::vec3(2.0f));
  root->Update();
  std::shared_ptr<CQXMesh> scaled = node->GetMesh();
  EXPECT_NE(scaled, sized);
  root->Update();
  EXPECT_EQ(node->GetMesh(), scaled);
  EXPECT_EQ(node->GetDirtyFlags(), 0);

  node->ClearNinePatch();
  EXPECT_FALSE(node->IsNinePatch());
  ASSERT_NE(node->GetMesh(), nullptr);
  EXPECT_EQ(node->GetMesh()->GetMatrix()[0][0], 60.0f);
  EXPECT_EQ(node->GetMesh()->GetMatrix()[1][1], 40.0f);
  ASSERT_TRUE(node->SetNinePatchBitmap(qxtest::NinePatchBitmap()));
  node->SetMesh(plain);
  EXPECT_FALSE(node->IsNinePatch());
}

// ---- Builders ----

TEST_F(SceneNode, ATexturedNodeByNameTakesTheManagedTextureOrFails) {
  qxtest::ScopedAssetServices assets;
  CQXAssetManager& manager = assets.manager;
  auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
  std::vector<uint8_t> rgba(4 * 3 * 2, 255);
  texture->SetData(rgba.data(), 3, 2, 1);
  ASSERT_TRUE(texture->SetName("held"));
  ASSERT_TRUE(manager.AddAsset(texture));

  auto node = Make("node");
  ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*node, CQXString("held")));
  ASSERT_NE(node->GetMaterial(0), nullptr);
  EXPECT_EQ(node->GetMaterial(0)->GetTexture(0), texture);
  ASSERT_NE(node->GetMesh(), nullptr);
  EXPECT_EQ(node->GetMesh()->GetMatrix()[0][0], 3.0f);
  ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*node, CQXString("held"), 30.0f, 20.0f));
  EXPECT_EQ(node->GetMesh()->GetMatrix()[1][1], 20.0f);

  auto other = Make("other");
  qxtest::LogCapture log;
  EXPECT_FALSE(CQXSceneNodeBuilder::MakeTexturedNode(*other, CQXString("missing.png")));
  EXPECT_TRUE(log.Contains("Failed to load and add texture asset [missing.png] to asset management."));
  EXPECT_EQ(other->GetMaterialCount(), 0);
  EXPECT_EQ(other->GetMesh(), nullptr);
}

// ---- Through the renderer ----

// The null back end's walk, noting each draw's node state.
class TreeRecordingRenderer final : public CQXRendererPriv {
 public:
  struct Draw {
    CQXMesh* mesh;
    IQXUniformBufferObject* uniforms;
    glm::mat4 world;
    glm::mat4 transform;
    CQXRenderTarget* target;
  };
  void SetDefaultFramebuffer(uint32_t) override {}
  void DrawMesh(const std::shared_ptr<CQXMesh>& mesh, const std::shared_ptr<CQXMaterial>&,
                const std::shared_ptr<IQXUniformBufferObject>& uniforms, const float* worldMatrix) override {
    Draw draw{mesh.get(), uniforms.get(), glm::mat4(1.0f), GetCurrentTransform(), GetCurrentRenderTarget().get()};
    if (worldMatrix != nullptr) std::copy(worldMatrix, worldMatrix + 16, &draw.world[0][0]);
    draws.push_back(draw);
  }
  void BindDefaultFramebuffer() override {}
  void DrawArrays(const int32_t*, const int32_t*, int32_t) override {}
  void DrawElements(const int32_t*, const int32_t*, int32_t) override {}
  void SetShaderProgram(const std::shared_ptr<IQXShaderProgram>&) override {}
  void Clear() override {}
  std::vector<Draw> draws;
};

TEST_F(SceneNode, ATreeIsDrawnInDrawOrderWithItsWorldMatricesUnderItsCamera) {
  TreeRecordingRenderer renderer;
  ASSERT_TRUE(renderer.Init(nullptr));
  auto root = Make("root");
  auto target = std::make_shared<qxtest::TestRenderTarget>(CQXRenderTarget::Screen);
  root->SetRenderTarget(target);
  const glm::mat4 projection = glm::ortho(0.0f, 64.0f, 64.0f, 0.0f, -1.0f, 1.0f);
  TestCamera* camera = AddTo<TestCamera>(*root, "camera", projection);
  CQXSceneNode* group = AddTo(*camera, "group");
  group->SetPosition(glm::vec3(10.0f, 0.0f, 0.0f));
  std::vector<CQXSceneNode*> quads;
  for (const char* name : {"a", "b", "hidden"}) {
    CQXSceneNode* quad = AddTo(*group, name);
    quad->SetMesh(std::make_shared<CQXMesh>());
    quad->SetMaterial(std::make_shared<CQXMaterial>());
    quad->SetPosition(glm::vec3(0.0f, 5.0f * static_cast<float>(quads.size()), 0.0f));
    quads.push_back(quad);
  }
  quads[2]->Hide();
  m_system->UpdateAll();
  root->Update();

  CQXDrawList list;
  root->BuildDrawList(list);
  qxtest::LogCapture log;
  renderer.Render(list);
  EXPECT_TRUE(log.Lines().empty());
  ASSERT_EQ(renderer.draws.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(renderer.draws[i].mesh, quads[i]->GetMesh().get());
    EXPECT_EQ(renderer.draws[i].uniforms, quads[i]->GetUniformBuffer().get());
    EXPECT_EQ(renderer.draws[i].world[3][0], 10.0f);
    EXPECT_EQ(renderer.draws[i].world[3][1], 5.0f * static_cast<float>(i));
    EXPECT_EQ(renderer.draws[i].transform, projection);
    EXPECT_EQ(renderer.draws[i].target, target.get());
  }
}

}  // namespace
