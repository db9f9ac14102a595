// Scene nodes as a tree: the operations that add, insert, move and reparent children and what
// they do to the child and draw orders and the dirty flags, the draw-order moves, numbering and
// properties, Init, the hooks an update runs, and the writes the node's proxy forwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "../renderer/QxDrawListTestSupport.h"
#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "foundation/value/QxVariant.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "scene/transform/QxTransform.h"

namespace {

using Names = std::vector<std::string>;

// Walks the tree order. DrawNames does the same for the draw order, which the node keeps as a
// separate list, so a test compares the two results to see whether an operation touched one order
// or both.
Names ChildNames(const CQXSceneNode& node) {
  Names names;
  for (int32_t i = 0; i < static_cast<int32_t>(node.GetChildCount()); ++i)
    names.emplace_back(node.GetChild(i)->GetName().GetCString());
  return names;
}

Names DrawNames(const CQXSceneNode& node) {
  Names names;
  for (int32_t i = 0; i < static_cast<int32_t>(node.GetDrawChildCount()); ++i)
    names.emplace_back(node.GetDrawChild(i)->GetName().GetCString());
  return names;
}

class SceneNodeTree : public qxtest::SceneNodeFixture {
 protected:
  // A root with children named by the letters of names, updated (clean).
  std::unique_ptr<CQXSceneNode> Row(const std::string& names) {
    // Each letter becomes one node, so "abc" gives children a, b and c at indices 0, 1 and 2. The
    // tests below address them by those indices.
    auto root = Make("root");
    for (char name : names) AddTo(*root, CQXString(std::string(1, name).c_str()));
    // This settles the flags left over from building the tree, so a dirty bit seen later in a test
    // comes from the operation under test.
    root->Update();
    return root;
  }
};

// ---- Identity and properties ----

TEST_F(SceneNodeTree, NodesAreNumberedInConstructionOrder) {
  // Built directly rather than through Make, since identity needs no transform system. No other
  // node may be constructed between these two, because the checks below expect numbers that differ
  // by exactly one.
  CQXSceneNode first("row");
  CQXSceneNode second;
  EXPECT_GE(first.GetUniqueNumber(), 100000);
  EXPECT_EQ(second.GetUniqueNumber(), first.GetUniqueNumber() + 1);
  EXPECT_EQ(second.GetSequenceNumber(), first.GetSequenceNumber() + 1);
  // The unique name joins the name, a dash and the sequence number, not the unique number: a node
  // "row" with sequence number 12 would be "row-12".
  EXPECT_EQ(first.GetUniqueName(), CQXString("row-") + CQXString(std::to_string(first.GetSequenceNumber()).c_str()));
  EXPECT_EQ(first.GetRuntimeTypeInfo(), &CQXSceneNode::GetClassTypeInfo());
  EXPECT_EQ(CQXRuntimeTypeInfo::FindByName("CQXSceneNode"), &CQXSceneNode::GetClassTypeInfo());
  EXPECT_NE(QxCreateByName<CQXEventTarget>("CQXSceneNode"), nullptr);
}

TEST_F(SceneNodeTree, PropertiesKeepByteOrderAndTheLastValue) {
  CQXSceneNode node;
  EXPECT_FALSE(node.HasProperties());
  // The keys go in out of order, each with itself as value. Reading them back gives ab, abc, b: a
  // prefix sorts before the longer key, and insertion order plays no part.
  for (const char* key : {"b", "abc", "ab"}) node.SetProperty(key, key);
  // Writing an existing key replaces its value in place, so the key list below still holds three
  // entries.
  node.SetProperty("b", "replaced");
  Names keys;
  for (const auto& [key, value] : node.GetProperties()) keys.emplace_back(key.GetCString());
  EXPECT_EQ(keys, (Names{"ab", "abc", "b"}));
  CQXString value("untouched");
  EXPECT_TRUE(node.GetProperty("b", &value));
  EXPECT_EQ(value, CQXString("replaced"));
  // Lookup needs the whole key: "a" begins two stored keys but matches neither. A failed lookup
  // must also leave the output alone, which is why value is still "replaced" two lines further
  // down.
  EXPECT_FALSE(node.GetProperty("a", &value));
  // A null output is answered with false even though the key exists, so false does not by itself
  // mean that the property is absent.
  EXPECT_FALSE(node.GetProperty("b", nullptr));
  EXPECT_EQ(value, CQXString("replaced"));
  // The node was never updated, so its flags still read 0x77F here; neither the writes nor the
  // reads of properties may alter them.
  EXPECT_EQ(node.GetDirtyFlags(), 0x77F);
}

// ---- Tree operations ----

TEST_F(SceneNodeTree, AddChildAtAnIndexKeepsChildAndDrawOrderTogether) {
  struct Case {
    int32_t index;
    Names order;
  };
  // Index 1 puts x in front of the old b. Index 3 equals the child count and appends, and so do -1
  // and 9: an index outside the list is not an error here, unlike in MoveChild.
  const Case cases[] = {{0, {"x", "a", "b", "c"}}, {1, {"a", "x", "b", "c"}},  {2, {"a", "b", "x", "c"}},
                        {3, {"a", "b", "c", "x"}}, {-1, {"a", "b", "c", "x"}}, {9, {"a", "b", "c", "x"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto root = Row("abc");
    // Ownership passes to root; the returned raw pointer stays usable for as long as root keeps
    // the child.
    CQXSceneNode* x = root->AddChild(Make("x"), c.index);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(ChildNames(*root), c.order);
    EXPECT_EQ(DrawNames(*root), c.order);
    EXPECT_EQ(x->GetParent(), root.get());
    EXPECT_EQ(x->GetDrawParent(), root.get());
    // The mask is compared with itself so that both bits, 0x400 and 0x040, have to be set. Row
    // left root clean, so they come from AddChild.
    EXPECT_EQ(root->GetDirtyFlags() & 0x440, 0x440);
  }
}

TEST_F(SceneNodeTree, InsertChildAfterFindsItsReferenceAnywhereBelow) {
  auto root = Row("abc");
  CQXSceneNode* b = root->GetChild(1);
  AddTo(*b, "b1");
  AddTo(*b, "b2");

  EXPECT_TRUE(root->InsertChildAfter(root->GetChild(0), Make("x")));
  // The insertion of x has shifted the indices: root now holds a, x, b, c, so index 3 is c and y
  // lands at the end.
  EXPECT_TRUE(root->InsertChildAfter(root->GetChild(3), Make("y")));  // after the last child
  // The call is made on root, but the new node joins the reference's own parent: z goes under b,
  // directly behind b1, and root's list stays as it was.
  EXPECT_TRUE(root->InsertChildAfter(b->GetChild(0), Make("z")));     // under b, not the first child
  EXPECT_EQ(ChildNames(*root), (Names{"a", "x", "b", "c", "y"}));
  EXPECT_EQ(DrawNames(*root), (Names{"a", "x", "b", "c", "y"}));
  EXPECT_EQ(ChildNames(*b), (Names{"b1", "z", "b2"}));
  EXPECT_EQ(DrawNames(*b), (Names{"b1", "z", "b2"}));

  // Refusals leave the child with the caller.
  qxtest::LogCapture log;
  auto outsider = Make("outsider");
  auto child = Make("child");
  // The same child is moved into three calls in a row. That works only because InsertChildAfter
  // takes its argument by reference and leaves it untouched when it refuses; the null check after
  // the calls confirms it.
  EXPECT_FALSE(root->InsertChildAfter(nullptr, std::move(child)));
  EXPECT_FALSE(root->InsertChildAfter(outsider.get(), std::move(child)));  // not in this subtree
  EXPECT_FALSE(b->InsertChildAfter(root->GetChild(0), std::move(child)));  // above b
  // These three refusals are silent, which is what lets the check below expect exactly one line
  // from the refusal that does log.
  EXPECT_TRUE(log.Lines().empty());
  ASSERT_NE(child, nullptr);
  // A node that has a parent: its slot in root still owns it, so the test's pointer lets go.
  std::unique_ptr<CQXSceneNode> owned(root->GetChild(0));
  EXPECT_FALSE(b->InsertChildAfter(b->GetChild(0), std::move(owned)));
  ASSERT_NE(owned, nullptr);
  // Dropping the pointer without deleting matters: at the end of the scope it would otherwise
  // destroy a node that root destroys as well.
  static_cast<void>(owned.release());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].message, "Cannot insert a child that alredy has a parent.");
  // Root still has a, x, b, c, y and b still has b1, z, b2, so no refusal left a partial insertion
  // behind.
  EXPECT_EQ(root->GetChildCount(), 5u);
  EXPECT_EQ(b->GetChildCount(), 3u);
}

TEST_F(SceneNodeTree, InsertingAnAncestorUnderItsDescendantIsRefused) {
  auto root = Make("root");
  CQXSceneNode* a = AddTo(*root, "a");
  AddTo(*a, "a1");
  qxtest::LogCapture log;
  // root has no parent, so it passes the parent test; made its own descendant's child it would
  // own itself.
  std::unique_ptr<CQXSceneNode> self = std::move(root);
  // The pointer a stays valid across the move, since self now owns the whole tree that contains
  // it. After the refusal self must still own it, or the tree would be lost.
  EXPECT_FALSE(a->InsertChildAfter(a->GetChild(0), std::move(self)));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(a->GetChildCount(), 1u);
  EXPECT_TRUE(log.Contains("is ancestor of requested new parent"));
}

TEST_F(SceneNodeTree, MoveChildReordersChildrenAndDrawOrder) {
  struct Case {
    int32_t from, to;
    bool result;
    Names children, drawn;
  };
  // The target is the index the node has once the move is done: for 0 to 2, P is taken out,
  // leaving Q, R, and goes back in at 2, giving Q, R, P. Moving 1 to 1 succeeds without changing
  // anything. With three children the highest index is 2, so 3 is refused rather than treated as
  // an append, and so is -1.
  const Case cases[] = {
      {0, 2, true, {"Q", "R", "P"}, {"Q", "R", "P"}},  {2, 0, true, {"R", "P", "Q"}, {"R", "P", "Q"}},
      {0, 1, true, {"Q", "P", "R"}, {"Q", "P", "R"}},  {1, 1, true, {"P", "Q", "R"}, {"P", "Q", "R"}},
      {1, 3, false, {"P", "Q", "R"}, {"P", "Q", "R"}}, {-1, 0, false, {"P", "Q", "R"}, {"P", "Q", "R"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    auto root = Row("PQR");
    // The row that starts at -1 relies on GetChild answering null, hence the null checks on moved
    // around the transform comparisons.
    CQXSceneNode* moved = root->GetChild(c.from);
    // Taken before the move, because reordering siblings must leave a node's place in the world as
    // it was.
    const glm::mat4 world = moved != nullptr ? moved->GetWorldMatrix() : glm::mat4(1.0f);
    EXPECT_EQ(root->MoveChild(c.from, c.to), c.result);
    EXPECT_EQ(ChildNames(*root), c.children);
    EXPECT_EQ(DrawNames(*root), c.drawn);
    if (moved != nullptr) {
      EXPECT_EQ(moved->GetParent(), root.get());
      EXPECT_EQ(moved->GetWorldMatrix(), world);
    }
  }
}

TEST_F(SceneNodeTree, ChangeParentMovesTheNodeOrWarnsWhy) {
  auto root = Make("root");
  CQXSceneNode* a = AddTo(*root, "a");
  CQXSceneNode* b = AddTo(*root, "b");
  CQXSceneNode* a1 = AddTo(*a, "a1");
  CQXSceneNode* a11 = AddTo(*a1, "a11");
  auto loose = Make("loose");
  struct Case {
    CQXSceneNode* node;
    CQXSceneNode* newParent;
    const char* warning;
  };
  // Each row provokes one reason for refusal, and the whole message is compared, so a change of
  // wording has to be made in both places. The order of the checks shows too: a is also an
  // ancestor of a1, yet it is reported as the current parent. The grandparent is refused although
  // moving there would create no cycle.
  const Case refusals[] = {
      {loose.get(), a, "No operations performed as CQXSceneNode loose doesn't have a parent."},
      {a1, nullptr, "No operations performed as ne new parent must exist."},
      {a1, a, "No operations performed as the new parent a is the same as current parent."},
      {a1, a1, "No operations performed as a CQXSceneNode a1 cannot be set as a parent of itself."},
      {a1, a11,
       "No operations performed as the new parent a11 already has an ancestor/descendant relationship with this " "CQXSceneNode a1."},
      {a1, root.get(),  // the grandparent
       "No operations performed as the new parent root already has an ancestor/descendant relationship with this " "CQXSceneNode a1."},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.warning);
    // A new capture for each row keeps the earlier warnings out of the count of one.
    qxtest::LogCapture log;
    EXPECT_FALSE(c.node->ChangeParent(c.newParent));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].tag, "CQXSceneNode::ChangeParent");
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Warning);
    EXPECT_EQ(log.Lines()[0].message, c.warning);
  }
  EXPECT_EQ(a1->GetParent(), a);

  // Moved with its subtree; the transforms follow the new parent.
  b->SetPosition(glm::vec3(100.0f, 0.0f, 0.0f));
  a11->SetPosition(glm::vec3(1.0f, 0.0f, 0.0f));
  // Clears the dirty flags set by building the tree and by the two position writes, so the masks
  // checked after ChangeParent show what the move itself dirtied.
  root->Update();
  EXPECT_TRUE(a1->ChangeParent(b));
  EXPECT_EQ(a->GetChildCount(), 0u);
  EXPECT_EQ(DrawNames(*b), (Names{"a1"}));
  // The moved node has to refresh what it takes from its parent, while the old parent gets the
  // same 0x440 that adding a child sets.
  EXPECT_EQ(a1->GetDirtyFlags() & 0x316, 0x316);
  EXPECT_EQ(a->GetDirtyFlags() & 0x440, 0x440);
  m_system->UpdateAll();
  // Element [3][0] is the x translation, since glm stores columns. b contributes 100, a1 nothing
  // and a11 itself 1, which gives 101; under the old parent it would have been 1.
  EXPECT_FLOAT_EQ(a11->GetWorldMatrix()[3][0], 101.0f);
}

TEST_F(SceneNodeTree, RemoveAllChildrenDestroysEveryChild) {
  auto root = Row("abc");
  std::vector<std::shared_ptr<CQXSceneNodeProxy>> proxies;
  // The proxies are shared and outlive the nodes, so they can be asked afterwards whether each
  // node was really destroyed and not merely detached.
  for (int32_t i = 0; i < 3; ++i) proxies.push_back(root->GetChild(i)->GetProxy());
  root->RemoveAllChildren();
  EXPECT_EQ(root->GetChildCount(), 0u);
  EXPECT_EQ(root->GetDrawChildCount(), 0u);
  for (const auto& proxy : proxies) EXPECT_EQ(proxy->GetNode(), nullptr);
  // Before the removal there were three more, one for each child, so a destroyed node must also
  // take its transform out of the system.
  EXPECT_EQ(m_system->GetCount(), 2u);  // the system root and root's
  EXPECT_EQ(root->GetDirtyFlags() & 0x440, 0x440);
}

// ---- Draw order ----

TEST_F(SceneNodeTree, DrawMovesPlaceTheNodeAndTellWhetherItMoved) {
  // The two outcomes are independent: result tells whether the request was valid, changed whether
  // the order is different afterwards. A node already in the requested place gives true and false.
  struct Case {
    const char* name;
    int op;               // 0 before, 1 after, 2 first in, 3 last in
    int node, reference;  // indices into a, b, c; 3 = root, 4 = other
    bool result, changed;
    Names rootOrder;
  };
  // In "before a", c leaves the end and goes in front, giving c, a, b. In "last in another node",
  // b leaves root's drawing, so a, c remain there. The last row asks a to draw root, which already
  // draws a; accepting it would close a loop. A reference without a draw parent is refused because
  // there is no list to place the node in.
  const Case cases[] = {
      {"before a", 0, 2, 0, true, true, {"c", "a", "b"}},
      {"after b", 1, 0, 1, true, true, {"b", "a", "c"}},
      {"before its own follower", 0, 0, 1, true, false, {"a", "b", "c"}},
      {"after its own predecessor", 1, 2, 1, true, false, {"a", "b", "c"}},
      {"first in root", 2, 1, 3, true, true, {"b", "a", "c"}},
      {"last in root, already last", 3, 2, 3, true, false, {"a", "b", "c"}},
      {"last in another node", 3, 1, 4, true, true, {"a", "c"}},
      {"before itself", 0, 1, 1, false, false, {"a", "b", "c"}},
      {"first in itself", 2, 1, 1, false, false, {"a", "b", "c"}},
      {"before a node without a draw parent", 0, 1, 3, false, false, {"a", "b", "c"}},
      {"inside its own drawing", 3, 3, 0, false, false, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = Row("abc");
    auto other = Make("other");
    CQXSceneNode* nodes[] = {root->GetChild(0), root->GetChild(1), root->GetChild(2), root.get(), other.get()};
    // Starts as the opposite of the expected value, so a row passes only if the call writes the
    // flag, including when it refuses.
    bool changed = !c.changed;
    bool result = false;
    qxtest::LogCapture log;
    switch (c.op) {
      case 0:
        result = CQXSceneNode::DrawBefore(nodes[c.node], nodes[c.reference], &changed);
        break;
      case 1:
        result = CQXSceneNode::DrawAfter(nodes[c.node], nodes[c.reference], &changed);
        break;
      case 2:
        result = CQXSceneNode::DrawFirstIn(nodes[c.node], nodes[c.reference], &changed);
        break;
      default:
        result = CQXSceneNode::DrawLastIn(nodes[c.node], nodes[c.reference], &changed);
        break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(DrawNames(*root), c.rootOrder);
    // Draw moves must leave the tree order alone: even b, now drawn by other, is still a child of
    // root.
    EXPECT_EQ(ChildNames(*root), (Names{"a", "b", "c"}));
  }
}

TEST_F(SceneNodeTree, ADrawChildIsFoundByNumberAndLeavesWithItsParent) {
  auto root = Row("ab");
  auto other = Make("other");
  CQXSceneNode* a = root->GetChild(0);
  EXPECT_EQ(root->FindDrawChildById(a->GetUniqueNumber()), a);
  // The search covers what the node draws and not the node itself, so its own number finds
  // nothing.
  EXPECT_EQ(root->FindDrawChildById(root->GetUniqueNumber()), nullptr);

  // a, drawn by another node, leaves that node's draw order when its parent removes it.
  ASSERT_TRUE(CQXSceneNode::DrawLastIn(a, other.get()));
  // a is still a child of root, but the lookup follows the draw order, which a has left.
  EXPECT_EQ(root->FindDrawChildById(a->GetUniqueNumber()), nullptr);
  // Nothing draws other, so there is no position to report and the answer is -1.
  EXPECT_EQ(other->RemoveFromDrawParent(), -1);
  // RemoveChild hands back ownership and must also take a out of other's draw order, although
  // other is not its parent. Otherwise other would go on listing a node whose lifetime it does not
  // control.
  std::unique_ptr<CQXSceneNode> removed = root->RemoveChild(a);
  EXPECT_EQ(other->GetDrawChildCount(), 0u);
  EXPECT_EQ(removed->GetDrawParent(), nullptr);
}

// ---- Focus and cameras ----

TEST_F(SceneNodeTree, FocusRootAndTopmostCameraAreFoundUpAndAlong) {
  auto root = Make("root");
  auto* first = AddTo<qxtest::TestCamera>(*root, "first");
  auto* second = AddTo<qxtest::TestCamera>(*root, "second");
  CQXSceneNode* leaf = AddTo(*first, "leaf");
  AddTo(*root, "plain");
  EXPECT_EQ(leaf->FindFocusRoot(), nullptr);
  root->SetFocusRoot(true);
  EXPECT_EQ(leaf->FindFocusRoot(), root.get());
  // The search begins with the node itself, so once leaf is marked it wins over root further up.
  leaf->SetFocusRoot(true);
  EXPECT_EQ(leaf->FindFocusRoot(), leaf);

  // Both cameras are visible and second is drawn after first, so it is on top. The node "plain" is
  // drawn later still but is no camera and does not count.
  EXPECT_EQ(root->GetTopmostCamera(), second);
  second->Hide();
  EXPECT_EQ(root->GetTopmostCamera(), first);
  // The search goes down from the node it is called on, so leaf does not find first, its own
  // parent.
  EXPECT_EQ(leaf->GetTopmostCamera(), nullptr);

  // Cameras that leave the draw list are not found any more, and one that comes back is.
  std::unique_ptr<CQXSceneNode> taken = root->RemoveChild(first);
  // With first gone the one camera left is second, and that is still hidden.
  EXPECT_EQ(root->GetTopmostCamera(), nullptr);
  second->Show();
  EXPECT_EQ(root->GetTopmostCamera(), second);
  root->RemoveChild(second).reset();
  EXPECT_EQ(root->GetTopmostCamera(), nullptr);
  CQXSceneNode* back = root->AddChild(std::move(taken), 0);
  EXPECT_EQ(root->GetTopmostCamera(), back);
}

// ---- Init ----

class FailingNode final : public CQXSceneNode {
 public:
  using CQXSceneNode::CQXSceneNode;
  // Fails without calling the base class, so it logs nothing itself; the message checked in the
  // test below comes from the code that initialises the children.
  bool Init() override { return false; }
};

TEST_F(SceneNodeTree, InitReadsInteractivityAndSettlesTheSize) {
  struct Case {
    const char* interactive;
    uint8_t eventFlags;
    bool logged;
  };
  // OFF sets event bit 0x20, while "on" and a missing property leave the flags at zero. An unknown
  // word is logged and otherwise treated like a missing property; Init still succeeds.
  const Case cases[] = {{nullptr, 0x00, false}, {"OFF", 0x20, false}, {"on", 0x00, false}, {"maybe", 0x00, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interactive != nullptr ? c.interactive : "none");
    auto node = Make("node");
    if (c.interactive != nullptr) node->SetProperty("interactive", c.interactive);
    qxtest::LogCapture log;
    EXPECT_TRUE(node->Init());
    EXPECT_TRUE(node->IsInitialised());
    EXPECT_EQ(node->GetEventFlags(), c.eventFlags);
    EXPECT_EQ(log.Contains("Node 'interactive' property value [maybe] was not recognized"), c.logged);
    EXPECT_EQ(node->GetDirtyFlags(), 0);
  }

  // A mesh gives an unsized node its size; a sized node keeps it as its initial size.
  auto meshed = Make("meshed");
  auto mesh = std::make_shared<CQXMesh>();
  // The matrix is given by columns: 30, 20 and 1 on the diagonal are the extents, and the last
  // column moves the mesh by 5, 5. The size expected below takes the extents and ignores the
  // offset.
  mesh->SetMatrix(
      glm::mat4(glm::vec4(30, 0, 0, 0), glm::vec4(0, 20, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(5, 5, 0, 1)));
  meshed->SetMesh(mesh);
  ASSERT_TRUE(meshed->Init());
  EXPECT_EQ(meshed->GetSize(), glm::vec3(30, 20, 1));
  EXPECT_EQ(meshed->GetInitialSize(), glm::vec3(30, 20, 1));
  auto sized = Make("sized");
  sized->SetSize(glm::vec3(4, 3, 0));
  ASSERT_TRUE(sized->Init());
  EXPECT_EQ(sized->GetInitialSize(), glm::vec3(4, 3, 0));
}

TEST_F(SceneNodeTree, InitStopsAtTheFirstChildThatFails) {
  auto root = Make("root");
  CQXSceneNode* before = AddTo(*root, "before");
  AddTo<FailingNode>(*root, "broken");
  CQXSceneNode* after = AddTo(*root, "after");
  qxtest::LogCapture log;
  EXPECT_FALSE(root->Init());
  // Children are initialised in order, and a failure does not undo the earlier ones: "before"
  // stays initialised, while "after" is never reached.
  EXPECT_TRUE(before->IsInitialised());
  EXPECT_FALSE(after->IsInitialised());
  EXPECT_TRUE(log.Contains("Could not initialize broken"));
}

// ---- Hooks ----

// Notes every hook call by name.
// Notes every hook call by name, and in a journal shared by a tree as "node:hook".
class HookNode final : public CQXSceneNode {
 public:
  // The journal is borrowed, so it has to be declared before the nodes that write to it in order
  // to outlive them. Null means that the node keeps just its own list.
  HookNode(const CQXString& name, std::vector<std::string>* journal = nullptr)
      : CQXSceneNode(name), m_journal(journal) {}
  std::vector<std::string> calls;
  int Count(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }

 protected:
  void OnPreUpdate() override { Note("pre"); }
  void OnPostUpdate() override { Note("post"); }
  void OnCompositeVisibilityChanged() override { Note("visibility"); }
  void OnCompositeOpacityChanged() override { Note("opacity"); }
  void OnWorldTransformChanged() override { Note("world"); }
  void OnWorldScaleChanged() override { Note("scale"); }
  void OnWorldSurfaceScaleChanged() override { Note("surface"); }
  void OnLocalBoundingBoxChanged() override { Note("local box"); }
  void OnWorldBoundingBoxChanged() override { Note("world box"); }
  void OnChildAdded(CQXSceneNode*) override { Note("added"); }
  void OnChildRemoved(CQXSceneNode*) override { Note("removed"); }
  void OnChildVisibilityChanged(CQXSceneNode*) override { Note("child visibility"); }
  void OnSizeChanged() override { Note("size"); }
  // The value comes in by reference, and what the hook leaves there is what the node stores.
  // Capping it at 0.75 makes that visible: 0.9 becomes 0.75, while 0.5 passes unchanged.
  void OnCompositeOpacityUpdated(float& opacity) override {
    Note("opacity updated");
    opacity = std::min(opacity, 0.75f);
  }

 private:
  void Note(const std::string& hook) {
    calls.push_back(hook);
    if (m_journal != nullptr) m_journal->push_back(std::string(GetName().GetCString()) + ":" + hook);
  }
  std::vector<std::string>* m_journal;
};

TEST_F(SceneNodeTree, UpdateRunsEachHookOfWhatWasDirtyOnceAfterTheChildren) {
  auto root = Make<HookNode>("root");
  HookNode* child = AddTo<HookNode>(*root, "child");
  root->Update();
  // "added" comes first because AddTo ran before the update; the child has no children and so
  // lacks it. The list is compared in order, so it also fixes the sequence in which an update
  // calls its hooks.
  EXPECT_EQ(root->calls, (std::vector<std::string>{"added", "pre", "opacity updated", "visibility", "opacity", "world",
                                                   "scale", "surface", "local box", "world box", "post"}));
  EXPECT_EQ(child->calls, (std::vector<std::string>{"pre", "opacity updated", "visibility", "opacity", "world", "scale",
                                                    "surface", "local box", "world box", "post"}));

  // A clean update runs only the pre and post hooks, and only where it is called.
  root->calls.clear();
  child->calls.clear();
  root->Update();
  EXPECT_EQ(root->calls, (std::vector<std::string>{"pre", "post"}));
  // The child does not even get its pre and post hooks: an update of a clean tree does not descend
  // to it.
  EXPECT_TRUE(child->calls.empty());

  // The child is updated, hooks and all, between its parent's pre hook and the parent's own.
  std::vector<std::string> journal;
  auto parent = Make<HookNode>("parent", &journal);
  AddTo<HookNode>(*parent, "kid", &journal)->SetOpacity(0.5f);
  // The first update settles both nodes, and clearing the journal afterwards leaves just the
  // effects of the two writes that follow.
  parent->Update();
  journal.clear();
  // Both 0.5 and 0.25 lie below the hook's cap of 0.75, so the composite value really changes and
  // the opacity hook has to run.
  parent->GetChild(0)->SetOpacity(0.25f);
  parent->SetPosition(glm::vec3(1.0f, 0.0f, 0.0f));
  parent->Update();
  // The parent's move reaches the kid as a new world transform and world box. Moving changes
  // neither scale nor local box, so those hooks stay silent, and the parent, whose opacity was not
  // written, notes no opacity hook.
  EXPECT_EQ(journal,
            (std::vector<std::string>{"parent:pre", "kid:pre", "kid:opacity updated", "kid:opacity", "kid:world",
                                      "kid:world box", "kid:post", "parent:world", "parent:world box", "parent:post"}));
}

TEST_F(SceneNodeTree, TheCompositeOpacityHookMayChangeTheStoredValue) {
  // The hook sees every recomputed value, before it is compared with the stored one.
  auto node = Make<HookNode>("node");
  node->Update();
  EXPECT_FLOAT_EQ(node->GetCompositeOpacity(), 0.75f);
  EXPECT_EQ(node->Count("opacity updated"), 1);
  node->SetOpacity(0.9f);
  EXPECT_FLOAT_EQ(node->GetCompositeOpacity(), 0.75f);
  // The stored value is still 0.75, yet the count rose to 2, so the hook ran even though its
  // result changed nothing. No Update is called here: the value is brought up to date by the time
  // the getter answers.
  EXPECT_EQ(node->Count("opacity updated"), 2);
  node->SetOpacity(0.5f);
  EXPECT_FLOAT_EQ(node->GetCompositeOpacity(), 0.5f);
}

TEST_F(SceneNodeTree, TreeAndVisibilityChangesReachTheParentsHooks) {
  auto root = Make<HookNode>("root");
  CQXSceneNode* child = AddTo(*root, "child");
  child->Hide();
  child->Hide();
  child->Show();
  std::unique_ptr<CQXSceneNode> removed = root->RemoveChild(child);
  // The second Hide changes nothing and is not reported, so three calls leave two visibility
  // entries. No update ran either, which is why there is no pre or post.
  EXPECT_EQ(root->calls, (std::vector<std::string>{"added", "child visibility", "child visibility", "removed"}));

  removed->SetSize(glm::vec3(1.0f));  // not a hook node: nothing to note
  root->calls.clear();
  root->SetSize(glm::vec3(2.0f));
  root->SetSize(glm::vec3(2.0f));
  EXPECT_EQ(root->calls, (std::vector<std::string>{"size"}));
}

// ---- Proxy ----

// Every write a timeline track makes, through the handle: each reaches the node while it lives
// and does nothing once it is gone (the effect, which outlives the node, hears nothing more).
TEST_F(SceneNodeTree, TheProxyForwardsEachWriteUntilItsNodeIsGone) {
  auto node = Make("node");
  auto effect = std::make_shared<qxtest::TestEffect>();
  node->AddEffect(effect);
  auto material = std::make_shared<CQXMaterial>();
  const glm::quat turned = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 0.0f, 1.0f));
  // A row pairs a write through the handle with its check, so the same table can be replayed after
  // the node is gone, when just the writes are run.
  struct Case {
    const char* name;
    std::function<void(CQXSceneNodeProxy&)> write;
    // Checked on the live node right after its write; the rows run in order on one node.
    std::function<bool(const CQXSceneNode&)> written;
  };
  // The checks build on each other: "position y" expects 4, 5, 3 because the rows before it left x
  // at 4 and z at 3. Reordering or removing a row breaks the ones after it.
  const Case cases[] = {
      {"position", [](CQXSceneNodeProxy& p) { p.SetPosition(glm::vec3(1.0f, 2.0f, 3.0f)); },
       [](const CQXSceneNode& n) { return n.GetPosition() == glm::vec3(1.0f, 2.0f, 3.0f); }},
      {"position x", [](CQXSceneNodeProxy& p) { p.SetPositionX(4.0f); },
       [](const CQXSceneNode& n) { return n.GetPosition() == glm::vec3(4.0f, 2.0f, 3.0f); }},
      {"position y", [](CQXSceneNodeProxy& p) { p.SetPositionY(5.0f); },
       [](const CQXSceneNode& n) { return n.GetPosition() == glm::vec3(4.0f, 5.0f, 3.0f); }},
      {"position z", [](CQXSceneNodeProxy& p) { p.SetPositionZ(6.0f); },
       [](const CQXSceneNode& n) { return n.GetPosition() == glm::vec3(4.0f, 5.0f, 6.0f); }},
      {"rotation", [](CQXSceneNodeProxy& p) { p.SetRotation(glm::vec3(1.0f, 2.0f, 3.0f)); },
       [](const CQXSceneNode& n) { return n.GetRotation() == glm::vec3(1.0f, 2.0f, 3.0f); }},
      {"rotation x", [](CQXSceneNodeProxy& p) { p.SetRotationX(10.0f); },
       [](const CQXSceneNode& n) { return n.GetRotation() == glm::vec3(10.0f, 2.0f, 3.0f); }},
      {"rotation y", [](CQXSceneNodeProxy& p) { p.SetRotationY(20.0f); },
       [](const CQXSceneNode& n) { return n.GetRotation() == glm::vec3(10.0f, 20.0f, 3.0f); }},
      {"rotation z", [](CQXSceneNodeProxy& p) { p.SetRotationZ(30.0f); },
       [](const CQXSceneNode& n) { return n.GetRotation() == glm::vec3(10.0f, 20.0f, 30.0f); }},
      {"orientation", [&](CQXSceneNodeProxy& p) { p.SetOrientation(turned); },
       [&](const CQXSceneNode& n) { return n.GetOrientation() == turned; }},
      {"scale", [](CQXSceneNodeProxy& p) { p.SetScale(glm::vec3(2.0f, 3.0f, 4.0f)); },
       [](const CQXSceneNode& n) { return n.GetScale() == glm::vec3(2.0f, 3.0f, 4.0f); }},
      {"scale x", [](CQXSceneNodeProxy& p) { p.SetScaleX(5.0f); },
       [](const CQXSceneNode& n) { return n.GetScale() == glm::vec3(5.0f, 3.0f, 4.0f); }},
      {"scale y", [](CQXSceneNodeProxy& p) { p.SetScaleY(6.0f); },
       [](const CQXSceneNode& n) { return n.GetScale() == glm::vec3(5.0f, 6.0f, 4.0f); }},
      {"scale z", [](CQXSceneNodeProxy& p) { p.SetScaleZ(7.0f); },
       [](const CQXSceneNode& n) { return n.GetScale() == glm::vec3(5.0f, 6.0f, 7.0f); }},
      {"pivot", [](CQXSceneNodeProxy& p) { p.SetPivot(glm::vec3(1.0f, 1.0f, 0.0f)); },
       [](const CQXSceneNode& n) { return n.GetPivot() == glm::vec3(1.0f, 1.0f, 0.0f); }},
      {"opacity", [](CQXSceneNodeProxy& p) { p.SetOpacity(0.5f); },
       [](const CQXSceneNode& n) { return n.GetOpacity() == 0.5f; }},
      {"hide", [](CQXSceneNodeProxy& p) { p.Hide(); }, [](const CQXSceneNode& n) { return !n.IsVisible(); }},
      {"show", [](CQXSceneNodeProxy& p) { p.Show(); }, [](const CQXSceneNode& n) { return n.IsVisible(); }},
      {"material", [&](CQXSceneNodeProxy& p) { p.SetMaterial(material, 1); },
       [&](const CQXSceneNode& n) { return n.GetMaterial(1) == material; }},
      {"custom property", [](CQXSceneNodeProxy& p) { p.SetCustomProperty(7, CQXVariant(0.25f)); },
       [&](const CQXSceneNode&) {
         // The property is looked up in the effect rather than the node, as the effect is where
         // the write ends up. A size of exactly one also shows that no earlier row sent it
         // anything.
         return effect->customValues.size() == 1 && effect->customValues[0].first == 7 &&
                effect->customValues[0].second == CQXVariant(0.25f);
       }},
  };
  // Taken while the node lives; this shared handle is what remains to be called once the node is
  // destroyed.
  std::shared_ptr<CQXSceneNodeProxy> proxy = node->GetProxy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(*proxy);
    EXPECT_TRUE(c.written(*node));
  }

  // The orientation dirties the transform only when it changes.
  node->Update();
  // The node still has this orientation from its row in the table, since no later row turns it.
  // After the update has cleared the flags, writing the same value again must leave them clear.
  proxy->SetOrientation(turned);
  EXPECT_EQ(node->GetDirtyFlags() & CQXSceneNode::DirtyLocalTransform, 0);
  // glm takes w first, so this is the identity rotation and differs from the quarter turn now
  // stored.
  proxy->SetOrientation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_NE(node->GetDirtyFlags() & CQXSceneNode::DirtyLocalTransform, 0);

  node.reset();
  EXPECT_EQ(proxy->GetNode(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(*proxy);
  }
  // The last row would have sent the property a second time; still having one entry proves that
  // the write stopped at the handle.
  EXPECT_EQ(effect->customValues.size(), 1u);
}

TEST_F(SceneNodeTree, OrientationFromEulerAnglesTurnsTheLocalMatrix) {
  auto node = Make("node");
  node->Update();
  // The angles are in degrees. The result tells whether the orientation changed, so the same call
  // again answers false.
  EXPECT_TRUE(node->SetOrientation(0.0f, 0.0f, 90.0f));
  EXPECT_FALSE(node->SetOrientation(0.0f, 0.0f, 90.0f));
  // A quarter turn about z takes the point 1, 0, 0 to 0, 1, 0. The small tolerance absorbs the
  // rounding of sine and cosine. No Update comes between, so the local matrix must already reflect
  // the new orientation when it is read.
  const glm::vec4 x = node->GetLocalMatrix() * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_NEAR(x.x, 0.0f, 1e-6f);
  EXPECT_NEAR(x.y, 1.0f, 1e-6f);
  EXPECT_EQ(node->GetChangedFlags() & 0x008, 0x008);
}

}  // namespace
