// Scene node lookup and diagnostics: which node each search finds first, in which order the list
// forms collect, the typed forms' cast errors, and the dump text of a small tree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "renderer/QxMesh.h"

namespace {

class NodeA : public CQXSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(NodeA, QX_RTTI_INSTANTIABLE, CQXSceneNode)

 public:
  using CQXSceneNode::CQXSceneNode;
};

class NodeB : public CQXSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(NodeB, QX_RTTI_INSTANTIABLE, CQXSceneNode)

 public:
  using CQXSceneNode::CQXSceneNode;
};

class NodeA2 : public NodeA {
  QX_RTTI_SCRIPTABLE_CLASS(NodeA2, QX_RTTI_INSTANTIABLE, NodeA)

 public:
  using NodeA::NodeA;
};

// root
// ├─ p          (plain)
// │  └─ p1      (A)
// │     └─ x    (B)   a deep match under the first child
// ├─ q          (A)
// │  └─ x       (A2)  a shallower match under a later child
// └─ s          (B)
class SceneNodeLookup : public qxtest::SceneNodeFixture {
 protected:
  void SetUp() override {
    SceneNodeFixture::SetUp();
    m_root = Make("root");
    m_p = AddTo(*m_root, "p");
    m_p1 = AddTo<NodeA>(*m_p, "p1");
    m_deepX = AddTo<NodeB>(*m_p1, "x");
    m_q = AddTo<NodeA>(*m_root, "q");
    m_qx = AddTo<NodeA2>(*m_q, "x");
    m_s = AddTo<NodeB>(*m_root, "s");
  }

  std::unique_ptr<CQXSceneNode> m_root;
  CQXSceneNode* m_p = nullptr;
  NodeA* m_p1 = nullptr;
  NodeB* m_deepX = nullptr;
  NodeA* m_q = nullptr;
  NodeA2* m_qx = nullptr;
  NodeB* m_s = nullptr;
};

using Nodes = std::vector<CQXSceneNode*>;

TEST_F(SceneNodeLookup, SingleSearchesPreferDirectChildrenThenEarlierSubtrees) {
  EXPECT_EQ(m_root->FindNode("x"), m_deepX);
  EXPECT_EQ(m_root->FindNode("q"), m_q);
  EXPECT_EQ(m_root->FindNode("root"), nullptr);  // the start node is never a candidate
  EXPECT_EQ(m_root->FindNode("xx"), nullptr);
  EXPECT_EQ(m_root->FindNode(""), nullptr);
  EXPECT_EQ(m_root->FindChildByName("s"), m_s);
  EXPECT_EQ(m_root->FindChildByName("p1"), nullptr);  // no recursion

  EXPECT_EQ(m_root->FindNodeById(m_qx->GetUniqueNumber()), m_qx);
  EXPECT_EQ(m_root->FindNodeById(m_root->GetUniqueNumber()), nullptr);

  // Exact records: s (B) is a direct child and wins over the deeper B; A2 does not count as A.
  EXPECT_EQ(m_root->FindNodeByType(NodeB::GetClassTypeInfo()), m_s);
  EXPECT_EQ(m_root->FindNodeByType(NodeA::GetClassTypeInfo()), m_q);
  EXPECT_EQ(m_p->FindNodeByType(NodeA2::GetClassTypeInfo()), nullptr);
  EXPECT_EQ(m_root->FindNodeByType(NodeA2::GetClassTypeInfo()), m_qx);
}

TEST_F(SceneNodeLookup, ListFormsCollectInPreOrder) {
  EXPECT_EQ(m_root->FindAllByName("x"), (Nodes{m_deepX, m_qx}));
  EXPECT_EQ(m_root->FindAllByName("root"), Nodes{});
  EXPECT_EQ(m_root->FindAllByType(NodeA::GetClassTypeInfo()), (Nodes{m_p1, m_q}));
  EXPECT_EQ(m_q->FindAllByType(NodeA::GetClassTypeInfo()), Nodes{m_q});  // the start node first
  EXPECT_EQ(m_root->FindAllById(m_root->GetUniqueNumber()), Nodes{m_root.get()});
  EXPECT_EQ(m_root->FindAllById(-1), Nodes{});
  EXPECT_EQ(m_root->CountSubtreeNodes(), 7);
  EXPECT_EQ(m_deepX->CountSubtreeNodes(), 1);
}

TEST_F(SceneNodeLookup, NextOfTypeAndNthNodeCountDirectChildrenBeforeDeeperNodes) {
  const CQXRuntimeTypeInfo& a = NodeA::GetClassTypeInfo();
  EXPECT_EQ(m_root->FindNextOfType(a, m_p), m_q);
  EXPECT_EQ(m_root->FindNextOfType(a, m_q), m_p1);  // p's subtree comes after root's children
  EXPECT_EQ(m_root->FindNextOfType(a, m_p1), nullptr);
  EXPECT_EQ(m_root->FindNextOfType(a, nullptr), nullptr);  // `after` never met
  EXPECT_EQ(m_q->FindNextOfType(a, m_s), m_q);             // a start node of the type is the answer

  struct Case {
    int32_t n;
    CQXSceneNode* expected;
  };
  const Case cases[] = {{0, nullptr}, {-1, nullptr}, {1, m_q}, {2, m_p1}, {3, m_qx}, {4, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(m_root->FindNthNode<NodeA>(c.n), c.expected);  // A2 derives from A and counts
  }
  EXPECT_EQ(m_root->FindNthNode<CQXSceneNode>(1), m_p);
  EXPECT_EQ(m_root->FindNthNode<NodeB>(2), m_deepX);
}

TEST_F(SceneNodeLookup, TypedFormsCastTheFirstHitOrLogWhyNot) {
  qxtest::LogCapture log;
  EXPECT_EQ(m_root->FindNode<NodeB>("x"), m_deepX);
  EXPECT_EQ(m_root->FindNode<NodeA>("q"), m_q);
  EXPECT_EQ(m_root->FindNode<NodeA>("missing"), nullptr);
  EXPECT_EQ(m_root->FindNode<CQXSceneNode>("root"), nullptr);
  EXPECT_TRUE(log.Lines().empty());

  // The first x is a B: no search goes on to the later x, which is an A.
  EXPECT_EQ(m_root->FindNode<NodeA>("x"), nullptr);
  EXPECT_TRUE(log.Contains("Node found by the name \"x\" but failed to be dynamically cast to \"NodeA\"."));

  // The id form considers the start node itself first.
  EXPECT_EQ(m_root->FindNodeById<CQXSceneNode>(m_root->GetUniqueNumber()), m_root.get());
  EXPECT_EQ(m_root->FindNodeById<NodeA>(m_qx->GetUniqueNumber()), m_qx);
  log.Clear();
  EXPECT_EQ(m_root->FindNodeById<NodeB>(m_q->GetUniqueNumber()), nullptr);
  const std::string expected = "Node found by the id \"" + std::to_string(m_q->GetUniqueNumber()) +
                               "\" but failed to be dynamically cast to \"NodeB\".";
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].message, expected);
  EXPECT_EQ(log.Lines()[0].tag, "CQXSceneNode");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
}

TEST_F(SceneNodeLookup, UniqueNumbersCountUpOnePerNode) {
  CQXSceneNode first;
  CQXSceneNode second;
  EXPECT_EQ(second.GetUniqueNumber(), first.GetUniqueNumber() + 1);
  EXPECT_GE(first.GetUniqueNumber(), 100000);
}

TEST_F(SceneNodeLookup, DumpTreeWritesOneOpeningAndOneClosingLinePerNode) {
  std::unique_ptr<CQXSceneNode> row = Make("row");
  row->SetOpacity(0.5f);
  NodeA* item = AddTo<NodeA>(*row, "item");
  item->SetMesh(std::make_shared<CQXMesh>());
  item->SetSize(glm::vec3(10.0f, 20.0f, 1.0f));
  item->SetPosition(glm::vec3(5.0f, 7.5f, 0.0f));
  item->SetOpacity(0.5f);
  item->Hide();

  qxtest::LogCapture log;
  row->DumpTree(0);
  std::vector<std::string> lines;
  for (const qxtest::CapturedLine& line : log.Lines()) {
    EXPECT_EQ(line.tag, "CQXSceneNode::DumpTree");
    EXPECT_EQ(line.severity, CQXLogSeverity::Debug);
    lines.push_back(line.message);
  }
  const std::vector<std::string> expected = {
      "<CQXSceneNode name=\"row\" WorldBB=\"x:5, y:7.5, w:10, h:20\" CompositeOpacity=\"0.5\" " "LocalOpacity=\"0.5\" Visibility=\"Visible\" X=\"0\" Y=\"0\" >",
      "    <NodeA name=\"item\" drawParent=\"row\" WorldBB=\"x:5, y:7.5, w:10, h:20\" CompositeOpacity=\"0.25\" " "LocalOpacity=\"0.5\" Visibility=\"Hidden\" X=\"5\" Y=\"7.5\" >",
      "    </NodeA>",
      "</CQXSceneNode>",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
