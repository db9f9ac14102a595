// The registry that owns the shadow nodes: subtree destruction deepest and last first, duplicate
// tags, clearing root by root and its guard against parent cycles; and shadow classes made by
// class name through their run-time type records.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NodeTestSupport.h"
#include "component/ShadowRegistry.h"
#include "support/QxLogCapture.h"
#include "view/QxSceneView.h"

namespace {

using qx::react::ReactComponent;
using qx::react::ShadowRegistry;
using qxtest::JournalNode;
using qxtest::NodeForest;

// Clearing trees that have roots must not log this, while a table of nodes in a cycle must log it
// once. If the registry's wording changes, only the second check fails; the first would go on
// passing without testing anything.
constexpr const char* kLoopMessage = "Failed to destroy all children. Infinite loop detected!";

// Builds trees of journal nodes that the registry owns.
class ShadowRegistryTest : public ::testing::Test {
 protected:
  // Makes a node, links it under its parent and hands it to the registry. A parentTag of 0 means
  // no parent; any other value must name a node already added, because the result of Get is used
  // without a null check. The returned pointer is a plain view, valid only until the registry
  // destroys the node.
  JournalNode* Add(uint64_t tag, uint64_t parentTag = 0) {
    std::unique_ptr<JournalNode> node = m_forest.Make(tag);
    // Taken before the move below, which leaves the unique_ptr empty.
    JournalNode* raw = node.get();
    if (parentTag != 0) m_registry.Get(parentTag)->AddChild(raw);
    m_registry.Add(std::move(node));
    return raw;
  }
  // The journal lines of one kind ("deleted", "removed", ...), in order.
  std::vector<std::string> Lines(const std::string& hook) const {
    std::vector<std::string> lines;
    for (const std::string& line : m_forest.journal) {
      // The dot and the bracket tie the match to the hook's whole name: "deleted" finds
      // "4.deleted()" but not a longer hook name that contains the word.
      if (line.find("." + hook + "(") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  // Declared before the registry and so destroyed after it: nodes still owned when a test ends
  // write to this journal as they go.
  NodeForest m_forest;
  ShadowRegistry m_registry;
};

TEST_F(ShadowRegistryTest, DestroyingALeafDeletesOnlyItAndDetachesItFirst) {
  JournalNode* root = Add(1);
  Add(2, 1);
  Add(3, 1);
  // Drops the lines written while the tree was built, so the comparison below sees only the
  // destruction.
  m_forest.journal.clear();
  m_registry.DestroySubtree(2);
  EXPECT_EQ(m_registry.GetSize(), 2u);
  EXPECT_EQ(m_registry.Get(2), nullptr);
  EXPECT_EQ(root->GetChildrenTags(), std::vector<uint64_t>{3});
  // The child hears first that it left parent 1, then the parent hears which child went and from
  // which index, and the deletion comes last.
  EXPECT_EQ(m_forest.journal, (std::vector<std::string>{"2.fromParent(1)", "1.removed(2,0)", "2.deleted()"}));
}

// The tree is 1 over 2 and 6, 2 over 3 and 4, and 3 over 5. Destroying 2 must leave 1 and 6, which
// gives the size of 2 checked below.
TEST_F(ShadowRegistryTest, DestroyingAnInnerNodeDeletesItsDescendantsDeepestAndLastFirst) {
  JournalNode* root = Add(1);
  Add(2, 1);
  Add(3, 2);
  Add(4, 2);
  Add(5, 3);
  Add(6, 1);
  m_forest.journal.clear();
  m_registry.DestroySubtree(2);
  EXPECT_EQ(root->GetChildrenTags(), std::vector<uint64_t>{6});
  EXPECT_EQ(m_registry.GetSize(), 2u);
  for (uint64_t tag : {2, 3, 4, 5}) EXPECT_EQ(m_registry.Get(tag), nullptr) << tag;
  // Children go from the last to the first, each with its own subtree: 4 is the last child of 2
  // and a leaf, then 5 goes before its parent 3, and 2 itself ends the list.
  EXPECT_EQ(Lines("deleted"), (std::vector<std::string>{"4.deleted()", "5.deleted()", "3.deleted()", "2.deleted()"}));
  // Every node left its parent before it went.
  EXPECT_EQ(Lines("removed"),
            (std::vector<std::string>{"2.removed(4,1)", "3.removed(5,0)", "2.removed(3,0)", "1.removed(2,0)"}));
}

TEST_F(ShadowRegistryTest, AnUnknownTagIsLoggedAndAKnownTagKeepsItsFirstNode) {
  JournalNode* first = Add(1);
  {
    // Scoped so that this capture ends before the next one starts; the error expected here would
    // otherwise break the check that the later calls log nothing.
    qxtest::LogCapture capture;
    m_registry.DestroySubtree(99);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].tag, "ShadowRegistry");
    EXPECT_EQ(capture.Lines()[0].severity, CQXLogSeverity::Error);
    EXPECT_EQ(capture.Lines()[0].message, "Assertion failed: Tag 99 not found!");
  }
  qxtest::LogCapture capture;
  EXPECT_EQ(m_registry.Get(99), nullptr);
  EXPECT_EQ(m_registry.Find(1), first);
  m_forest.journal.clear();
  // The registry takes the second node over and deletes it at once. The pointer held for tag 1
  // stays valid and the size stays 1.
  m_registry.Add(m_forest.Make(1));
  EXPECT_EQ(m_registry.Get(1), first);
  EXPECT_EQ(m_registry.GetSize(), 1u);
  EXPECT_EQ(m_forest.journal, std::vector<std::string>{"1.deleted()"});
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(ShadowRegistryTest, ClearingDestroysEveryTreeRootByRootWithoutTheLoopMessage) {
  // Nodes are counted across the whole program, so the test compares with the count at its start
  // and not with zero.
  const size_t before = ReactComponent::GetInstanceCount();
  Add(1);
  Add(2, 1);
  Add(3, 2);
  Add(10);
  Add(11, 10);
  qxtest::LogCapture capture;
  m_forest.journal.clear();
  // Assigning an empty registry is how the test clears the old one: its nodes must be destroyed
  // before the new contents take their place.
  m_registry = ShadowRegistry();
  EXPECT_EQ(m_registry.GetSize(), 0u);
  EXPECT_EQ(ReactComponent::GetInstanceCount(), before);
  EXPECT_FALSE(capture.Contains(kLoopMessage));
  // Each tree goes as one subtree: its children leave it before their root does.
  EXPECT_EQ(Lines("deleted").size(), 5u);
  // Of the five nodes, 1 and 10 have no parent to leave, so only 2, 3 and 11 are reported as
  // removed.
  EXPECT_EQ(Lines("removed").size(), 3u);
}

TEST_F(ShadowRegistryTest, MovingTransfersTheNodesAndLeavesTheSourceEmpty) {
  JournalNode* node = Add(1);
  // Only ownership moves. The nodes stay at their addresses, so pointers taken before the move
  // still compare equal afterwards.
  ShadowRegistry moved(std::move(m_registry));
  EXPECT_EQ(m_registry.GetSize(), 0u);
  EXPECT_EQ(moved.Get(1), node);
  ShadowRegistry target;
  target = std::move(moved);
  EXPECT_EQ(moved.GetSize(), 0u);
  EXPECT_EQ(target.Get(1), node);
}

// Each of the two nodes is the other's parent, so clearing finds no root to start from. It has to
// give up with one error and still free both nodes.
TEST(ShadowRegistry, ATableWithoutARootEndsClearingWithTheLoopMessage) {
  NodeForest forest;
  const size_t before = ReactComponent::GetInstanceCount();
  qxtest::LogCapture capture;
  {
    // The inner scope ends the registry's life while the capture and the forest still exist, so
    // the message logged by its destructor can be read below.
    ShadowRegistry registry;
    std::unique_ptr<JournalNode> a = forest.Make(1);
    std::unique_ptr<JournalNode> b = forest.Make(2);
    a->AddChild(b.get());
    b->AddChild(a.get());
    // Makes sure the second AddChild left the first link in place; without a full cycle the test
    // would prove nothing.
    ASSERT_EQ(a->GetParent(), b.get());
    ASSERT_EQ(b->GetParent(), a.get());
    registry.Add(std::move(a));
    registry.Add(std::move(b));
  }
  EXPECT_EQ(capture.Count(kLoopMessage), 1u);
  for (const qxtest::CapturedLine& line : capture.Lines()) {
    if (line.message == kLoopMessage) {
      EXPECT_EQ(line.tag, "ShadowRegistry");
      EXPECT_EQ(line.severity, CQXLogSeverity::Error);
    }
  }
  // The nodes left over still go.
  EXPECT_EQ(ReactComponent::GetInstanceCount(), before);
}

TEST(ShadowClass, NodesAreMadeByClassNameAndOnlyFromNodeClasses) {
  const CQXRuntimeTypeInfo* record = CQXRuntimeTypeInfo::FindByName("ReactComponent");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record, &ReactComponent::GetClassTypeInfo());
  EXPECT_TRUE(record->IsInstantiable());
  EXPECT_TRUE(record->GetBasesTypeInfos().empty());

  std::unique_ptr<ReactComponent> node = qx::react::CreateShadowNode(CQXString("ReactComponent"));
  ASSERT_NE(node, nullptr);
  const CQXTypedObject pair = node->GetRuntimeTypePair();
  EXPECT_EQ(pair.typeInfo, record);
  EXPECT_EQ(pair.object, node.get());
  // A node made by name alone has no tag yet and reports 0, the value this file's Add helper uses
  // for "no parent".
  EXPECT_EQ(node->GetTag(), 0u);

  // An unknown name, and a registered class that is no shadow node.
  ASSERT_NE(CQXRuntimeTypeInfo::FindByName("CQXSceneView"), nullptr);
  EXPECT_EQ(qx::react::CreateShadowNode(CQXString("NoSuchShadowClass")), nullptr);
  EXPECT_EQ(qx::react::CreateShadowNode(CQXString("CQXSceneView")), nullptr);
}

}  // namespace
