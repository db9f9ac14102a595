// The shadow-node base: initialisation, accumulated props, the child operations and their hooks,
// direct events raised through the bridge, and the proxy that outlives its node.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NodeTestSupport.h"
#include "component/events/Event.h"
#include "dynamic/QxDynJson.h"
#include "support/QxLogCapture.h"

namespace {

using qx::dyn::Value;
using qx::react::ReactComponent;
using qxtest::JournalNode;
using qxtest::NodeForest;

// The assertion lines of the node base, each as it reaches the log.
std::vector<std::string> ComponentErrors(const qxtest::LogCapture& capture) {
  // Filters by tag and severity, so messages from other sources don't disturb a test. Comparing
  // the whole list then checks that an error appeared, that it appeared once and that no other
  // came with it.
  std::vector<std::string> lines;
  for (const qxtest::CapturedLine& line : capture.Lines()) {
    if (line.tag == "ReactComponent" && line.severity == CQXLogSeverity::Error) lines.push_back(line.message);
  }
  return lines;
}

TEST(ReactComponentInit, RefusesANullBridgeTagZeroAndASecondCall) {
  qxtest::RecordingBridge bridge;
  // One refused call: what is passed to Init and the single error it must log.
  struct Case {
    const char* name;
    qx::react::IBridge* bridge;
    uint64_t tag;
    const char* message;
  };
  // The bridge is checked first, so a null bridge with tag 0 reports the bridge.
  const Case cases[] = {
      {"null bridge", nullptr, 0, "Assertion failed: Bridge must not be null!"},
      {"tag 0", &bridge, 0, "Assertion failed: React tag must not be 0!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture and a fresh node for each case, so neither an earlier message nor an earlier
    // Init can affect the result.
    qxtest::LogCapture capture;
    ReactComponent node;
    EXPECT_FALSE(node.Init(c.bridge, c.tag, CQXString("RCTView")));
    EXPECT_EQ(ComponentErrors(capture), std::vector<std::string>{c.message});
    // A refused Init stores neither argument. In the tag 0 case the bridge was valid, yet the node
    // still reports none.
    EXPECT_EQ(node.GetTag(), 0u);
    EXPECT_EQ(node.GetBridge(), nullptr);
  }

  qxtest::LogCapture capture;
  ReactComponent node;
  ASSERT_TRUE(node.Init(&bridge, 7, CQXString("RCTView")));
  EXPECT_TRUE(ComponentErrors(capture).empty());
  // The second call brings a valid bridge and a nonzero tag, so only the earlier Init can be the
  // reason for refusing it. The node must keep tag 7 and its first bridge.
  qxtest::RecordingBridge other;
  EXPECT_FALSE(node.Init(&other, 8, CQXString("RCTView")));
  EXPECT_EQ(ComponentErrors(capture),
            std::vector<std::string>{"Assertion failed: React tag already set! Init() called twice?"});
  EXPECT_EQ(node.GetTag(), 7u);
  EXPECT_EQ(node.GetBridge(), &bridge);
}

TEST(ReactComponentProps, UpdatesMergeIntoTheAccumulatedPropsAndApplyOnlyTheUpdate) {
  NodeForest forest;
  JournalNode* node = forest.Keep(1);
  int changes = 0;
  // Counts the signal apart from the journal, which records ApplyProps. The two differ on purpose:
  // an update can be applied without the signal being raised.
  node->PropsChanged.Connect([&changes, node](const ReactComponent* changed) {
    EXPECT_EQ(changed, node);
    ++changes;
  });

  // An array and a number are not objects and can't be merged by key, so both are dropped before
  // the hook and the signal.
  node->UpdateProps(Value::makeArray(1, 2));
  node->UpdateProps(Value(3));
  EXPECT_TRUE(forest.journal.empty());
  EXPECT_EQ(changes, 0);

  node->UpdateProps(qx::dyn::parseJson(R"({"a":1,"b":2,"style":{"w":1,"h":2}})"));
  EXPECT_EQ(changes, 1);
  // Equal to the accumulated props as a whole: nothing is applied.
  node->UpdateProps(qx::dyn::parseJson(R"({"style":{"h":2,"w":1},"b":2,"a":1})"));
  // Still the one line from the first update: the comparison ignores key order, in the nested
  // object too.
  EXPECT_EQ(forest.journal.size(), 1u);
  // A subset that changes nothing is still applied, but nothing changed.
  node->UpdateProps(qx::dyn::parseJson(R"({"a":1})"));
  // The hook ran for {"a":1}, but merging it left the accumulated props equal to what they were,
  // so the count stays at 1.
  EXPECT_EQ(changes, 1);
  // A null is stored, not a deletion; a nested object replaces the old one whole.
  node->UpdateProps(qx::dyn::parseJson(R"({"b":null,"style":{"w":3}})"));
  EXPECT_EQ(changes, 2);

  // Three lines for four object updates, since the equal one was skipped. Each line holds just the
  // keys that were sent, not the merged props.
  EXPECT_EQ(forest.journal,
            (std::vector<std::string>{R"(1.apply({"a":1,"b":2,"style":{"w":1,"h":2}}))", R"(1.apply({"a":1}))",
                                      R"(1.apply({"b":null,"style":{"w":3}}))"}));
  // "a" survives from the first update, "b" went from 2 to null, and "style" lost its "h" because
  // the merge doesn't descend into nested objects.
  EXPECT_EQ(node->GetProps(), qx::dyn::parseJson(R"({"a":1,"b":null,"style":{"w":3}})"));
}

TEST(ReactComponentChildren, InsertChildMovesAChildAlreadyPresentBothWays) {
  // One move: the child's current index, the index passed to InsertChild and the tags expected
  // afterwards.
  struct Case {
    size_t from;
    size_t to;
    std::vector<uint64_t> order;
  };
  // Children 10..14; the index counts the child itself, so a move forward ends one place before it
  // and a move backward ends exactly at it.
  const Case cases[] = {
      {1, 3, {10, 12, 11, 13, 14}}, {1, 5, {10, 12, 13, 14, 11}}, {3, 1, {10, 13, 11, 12, 14}},
      {4, 2, {10, 11, 14, 12, 13}}, {2, 0, {12, 10, 11, 13, 14}}, {0, 4, {11, 12, 13, 10, 14}},
  };
  // For {1, 3}, taking out 11 leaves 10, 12, 13, 14. Index 3 still counted 11, so the child goes
  // in at 2, giving 10, 12, 11, 13, 14. Index 5 is the child count and means the end, where the
  // child lands at 4. For {3, 1} nothing before the target shifts, so 13 lands at 1.
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " to " + std::to_string(c.to));
    NodeForest forest;
    JournalNode* parent = forest.Parent(1, {10, 11, 12, 13, 14});
    ReactComponent* child = parent->GetChild(c.from);
    // Building the forest already journals the hooks of each AddChild, so they are dropped before
    // the move.
    forest.journal.clear();
    parent->InsertChild(child, c.to);
    EXPECT_EQ(parent->GetChildrenTags(), c.order);
    EXPECT_EQ(child->GetParent(), parent);
    const std::string tag = std::to_string(child->GetTag());
    const size_t landed = *parent->IndexOf(*child);
    // A move is a full removal followed by an insertion, not a reorder. In both halves the child's
    // hook runs before the parent's. The removal reports the old index, the insertion the place
    // where the child landed, for example 2 for {1, 3}.
    EXPECT_EQ(forest.journal,
              (std::vector<std::string>{tag + ".fromParent(1)", "1.removed(" + tag + "," + std::to_string(c.from) + ")",
                                        tag + ".toParent(1)", "1.added(" + tag + "," + std::to_string(landed) + ")"}));
  }

  NodeForest forest;
  JournalNode* parent = forest.Parent(1, {10, 11, 12});
  forest.journal.clear();
  // Inserting a child at the index it already has is no move, so no hooks run.
  parent->InsertChild(parent->GetChild(1), 1);
  EXPECT_EQ(parent->GetChildrenTags(), (std::vector<uint64_t>{10, 11, 12}));
  EXPECT_TRUE(forest.journal.empty());
}

TEST(ReactComponentChildren, InsertChildTakesAChildFromAnotherParent) {
  NodeForest forest;
  JournalNode* from = forest.Parent(1, {10, 11});
  JournalNode* to = forest.Parent(2, {20});
  ReactComponent* moved = from->GetChild(0);
  forest.journal.clear();
  // No prior RemoveChild is needed: InsertChild detaches the child from its old parent itself.
  to->InsertChild(moved, 0);
  EXPECT_EQ(from->GetChildrenTags(), std::vector<uint64_t>{11});
  EXPECT_EQ(to->GetChildrenTags(), (std::vector<uint64_t>{10, 20}));
  EXPECT_EQ(moved->GetParent(), to);
  // The old parent is told before the new one, so at no point do the hooks report the child as
  // joining 2 while 1 hasn't been told of its removal.
  EXPECT_EQ(forest.journal,
            (std::vector<std::string>{"10.fromParent(1)", "1.removed(10,0)", "10.toParent(2)", "2.added(10,0)"}));
}

TEST(ReactComponentChildren, ANodeThatGoesLeavesItsParentItselfEvenAmongEqualSiblings) {
  // Nodes never given a tag all compare equal.
  ReactComponent parent;
  // Declared after the parent, so it is destroyed before it. The inner block below ends the life
  // of the second child earlier still.
  ReactComponent first;
  parent.AddChild(&first);
  {
    ReactComponent second;
    parent.AddChild(&second);
    // A precondition of the test: with equal siblings, a removal that searched by value would stop
    // at index 0 and take out the wrong node.
    ASSERT_TRUE(first == second);
  }
  ASSERT_EQ(parent.GetChildCount(), 1u);
  EXPECT_EQ(parent.GetChild(0), &first);
  EXPECT_EQ(first.GetParent(), &parent);
  parent.RemoveChild(0);
}

TEST(ReactComponentChildren, OutOfRangeOperationsLogAndChangeNothing) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table capture nothing and get both nodes as
    // arguments.
    void (*run)(JournalNode& parent, ReactComponent& stranger);
    const char* message;  // null: nothing is logged
  };
  // The parent holds 10, 11, 12.
  const Case cases[] = {
      {"null child", [](JournalNode& p, ReactComponent&) { p.InsertChild(nullptr, 0); },
       "Assertion failed: Can't add null child!"},
      {"new child past the end", [](JournalNode& p, ReactComponent& s) { p.InsertChild(&s, 4); },
       "Assertion failed: Insertion index out of bounds!"},
      // Taken out first, it would have no place to go back to.
      {"present child past the end", [](JournalNode& p, ReactComponent&) { p.InsertChild(p.GetChild(0), 4); },
       "Assertion failed: Insertion index out of bounds!"},
      {"raw insert past the end", [](JournalNode& p, ReactComponent& s) { p.InsertChildAt(&s, 4); },
       "Assertion failed: Insertion index out of range!"},
      {"remove at count", [](JournalNode& p, ReactComponent&) { EXPECT_EQ(p.RemoveChild(3), nullptr); },
       "Assertion failed: Removal index out of range!"},
      {"raw remove at count", [](JournalNode& p, ReactComponent&) { EXPECT_EQ(p.RemoveChildAt(3), nullptr); },
       "Assertion failed: Removal index out of range!"},
      {"raw read at count", [](JournalNode& p, ReactComponent&) { EXPECT_EQ(p.GetChildAt(3), nullptr); },
       "Assertion failed: Retrieval index out of range!"},
      {"read at count", [](JournalNode& p, ReactComponent&) { EXPECT_EQ(p.GetChild(3), nullptr); }, nullptr},
      {"reorder in place", [](JournalNode& p, ReactComponent&) { p.ReorderChild(0, 0); }, nullptr},
      {"reorder to count", [](JournalNode& p, ReactComponent&) { p.ReorderChild(0, 3); },
       "Assertion failed: Reorder to index out of range!"},
      {"reorder from count", [](JournalNode& p, ReactComponent&) { p.ReorderChild(3, 0); },
       "Assertion failed: Reorder from index out of range!"},
  };
  // With three children, index 3 is the end and valid for an insertion, so the insertion cases use
  // 4. Removing, reading and reordering need an existing child, so 3 is already out of range for
  // them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeForest forest;
    JournalNode* parent = forest.Parent(1, {10, 11, 12});
    // A parentless node for the insertion cases. The forest keeps it alive, so its parent can be
    // checked after the call.
    JournalNode* stranger = forest.Keep(20);
    forest.journal.clear();
    // Starts after the setup, so it holds only what the operation under test logs.
    qxtest::LogCapture capture;
    c.run(*parent, *stranger);
    EXPECT_EQ(ComponentErrors(capture),
              c.message != nullptr ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    EXPECT_EQ(parent->GetChildrenTags(), (std::vector<uint64_t>{10, 11, 12}));
    // The index has to be checked before the child is detached. Otherwise the refused move of a
    // present child would leave it without a parent and leave its hooks in the journal.
    EXPECT_EQ(parent->GetChild(0)->GetParent(), parent);
    EXPECT_EQ(stranger->GetParent(), nullptr);
    EXPECT_TRUE(forest.journal.empty());
  }
}

TEST(ReactComponentChildren, ReorderRunsTheReorderHookAndTheChildsParentHooksOnly) {
  NodeForest forest;
  JournalNode* parent = forest.Parent(1, {10, 11, 12});
  forest.journal.clear();
  // The target here is the final position: 10 goes from 0 to 2 and ends at 2. InsertChild would
  // need index 3 for the same result, because it counts the child itself.
  parent->ReorderChild(0, 2);
  EXPECT_EQ(parent->GetChildrenTags(), (std::vector<uint64_t>{11, 12, 10}));
  // The parent gets one reorder call in place of the removed and added pair, while the child still
  // sees itself leave and rejoin.
  EXPECT_EQ(forest.journal, (std::vector<std::string>{"10.fromParent(1)", "10.toParent(1)", "1.reordered(10,0,2)"}));
}

TEST(ReactComponentChildren, RemoveAllChildrenGoesLastToFirstBetweenTheCallbacks) {
  NodeForest forest;
  JournalNode* parent = forest.Parent(1, {10, 11, 12});
  forest.journal.clear();
  // The first callback runs while the child is still attached, the second once both removal hooks
  // are done and its parent is null. Going from the last child backwards, each reported index is
  // the child's original one, as no sibling before it has moved.
  parent->RemoveAllChildren(
      [&](ReactComponent& child) { forest.journal.push_back("before " + std::to_string(child.GetTag())); },
      [&](ReactComponent& child) {
        EXPECT_EQ(child.GetParent(), nullptr);
        forest.journal.push_back("after " + std::to_string(child.GetTag()));
      });
  EXPECT_EQ(parent->GetChildCount(), 0u);
  EXPECT_EQ(forest.journal, (std::vector<std::string>{"before 12", "12.fromParent(1)", "1.removed(12,2)", "after 12",
                                                      "before 11", "11.fromParent(1)", "1.removed(11,1)", "after 11",
                                                      "before 10", "10.fromParent(1)", "1.removed(10,0)", "after 10"}));
  // Either callback may be left out.
  parent->AddChild(forest.Keep(13));
  parent->RemoveAllChildren(nullptr, nullptr);
  EXPECT_EQ(parent->GetChildCount(), 0u);
}

// The tree is 1 → (2, 3), 2 → 4, 4 → 6 and 3 → 5. A depth-first walk would give 2, 4, 6, 3, 5
// instead. The root is not among its own descendants.
TEST(ReactComponentChildren, DescendantsComeBreadthFirst) {
  NodeForest forest;
  JournalNode* root = forest.Parent(1, {2, 3});
  root->GetChild(0)->AddChild(forest.Parent(4, {6}));
  root->GetChild(1)->AddChild(forest.Keep(5));
  std::vector<uint64_t> tags;
  for (const ReactComponent* node : root->GetDescendants()) tags.push_back(node->GetTag());
  EXPECT_EQ(tags, (std::vector<uint64_t>{2, 3, 4, 5, 6}));
}

TEST(ReactComponentChildren, ADestroyedNodeLeavesItsParentAndFreesItsChildren) {
  NodeForest forest;
  JournalNode* parent = forest.Parent(1, {10});
  // Held by the test, not by the forest, so that it can be destroyed alone while its parent and
  // child live on.
  std::unique_ptr<JournalNode> middle = forest.Make(2);
  parent->AddChild(middle.get());
  JournalNode* child = forest.Keep(20);
  middle->AddChild(child);
  forest.journal.clear();
  middle.reset();
  EXPECT_EQ(parent->GetChildrenTags(), std::vector<uint64_t>{10});
  EXPECT_EQ(child->GetParent(), nullptr);
  // The JournalNode destructor writes its line first, then the base destructor detaches the
  // children and after them the node. By then virtual calls no longer reach the journalling
  // overrides of node 2, so it writes nothing more. Its tag is still readable, as the other two
  // lines show, and its index was 1, after 10.
  EXPECT_EQ(forest.journal, (std::vector<std::string>{"2.deleted()", "20.fromParent(2)", "1.removed(2,1)"}));
}

TEST(ReactComponentEvents, DirectEventsAreSortedOnceEachAndReachTheBridgeAsInputEvents) {
  // The events register their names with the node as the members are constructed. "onPress" is
  // declared twice and the names are out of alphabetical order, to show that the list is sorted
  // and free of duplicates.
  struct PressNode : ReactComponent {
    EventBase<0u> onPress{this, "onPress"};
    EventBase<0u> onLayout{this, "onLayout"};
    EventBase<0u> onPressAgain{this, "onPress"};
    EventBase<0u> onBlur{this, "onBlur"};
  };
  qxtest::RecordingBridge bridge;
  PressNode node;
  ASSERT_TRUE(node.Init(&bridge, 42, CQXString("PressNode")));
  EXPECT_EQ(node.GetDirectEvents(), (std::vector<std::string>{"onBlur", "onLayout", "onPress"}));

  node.onPress(qx::dyn::parseJson(R"({"x":1})"));
  // Raised without a payload, which goes out as an empty object, not as null.
  node.onLayout();
  ASSERT_EQ(bridge.events.size(), 2u);
  const qx::react::Event& press = *bridge.events[0];
  ASSERT_NE(dynamic_cast<const qx::react::InputEvent*>(&press), nullptr);
  EXPECT_EQ(press.GetTargetNode(), &node);
  EXPECT_EQ(press.GetTargetTag(), 42u);
  EXPECT_EQ(press.GetEventName(), "onPress");
  EXPECT_EQ(press.GetModuleName(), "RCTEventEmitter");
  EXPECT_EQ(press.GetMethodName(), "receiveEvent");
  // The name goes unprefixed.
  EXPECT_EQ(qx::dyn::toJson(press.GetArguments("top")), R"([42,"onPress",{"x":1}])");
  // A later event with another name doesn't replace an earlier one, so both stay deliverable.
  EXPECT_FALSE(press.IsSupersededBy(*bridge.events[1]));
  EXPECT_EQ(qx::dyn::toJson(bridge.events[1]->GetArguments("top")), R"([42,"onLayout",{}])");
}

TEST(ReactComponentEvents, AProxyAndTheEventsHoldingItReadNullOnceTheNodeIsGone) {
  qxtest::RecordingBridge bridge;
  // The count covers the whole process, so the test compares against its value at the start and
  // not against zero.
  const size_t before = ReactComponent::GetInstanceCount();
  auto node = std::make_unique<ReactComponent>();
  ASSERT_TRUE(node->Init(&bridge, 5, CQXString("RCTView")));
  EXPECT_EQ(ReactComponent::GetInstanceCount(), before + 1);
  // Repeated calls give the same proxy. Holding it through a shared pointer keeps it valid after
  // the node is gone.
  const std::shared_ptr<qx::react::ReactComponentProxy> proxy = node->GetProxy();
  EXPECT_EQ(proxy, node->GetProxy());
  EXPECT_EQ(proxy->GetNode(), node.get());
  // Registering returns the event, which is raised at once so that the bridge holds one aimed at
  // the live node.
  node->RegisterDirectEvent("onChange")(Value::makeObject());
  ASSERT_EQ(bridge.events.size(), 1u);

  node.reset();
  EXPECT_EQ(ReactComponent::GetInstanceCount(), before);
  EXPECT_EQ(proxy->GetNode(), nullptr);
  // The recorded event reaches its node through the proxy, so it reads null instead of a dangling
  // pointer.
  EXPECT_EQ(bridge.events[0]->GetTargetNode(), nullptr);
  EXPECT_EQ(bridge.events[0]->GetTargetTag(), UINT64_MAX);
  // The tag falls back to UINT64_MAX, whose 64 bits read as a signed number are -1, the value seen
  // in the JSON. The name and payload belong to the event and outlive the node.
  EXPECT_EQ(qx::dyn::toJson(bridge.events[0]->GetArguments("top")), R"([-1,"onChange",{}])");

  // An event created without a node reports the same tag as one whose node has gone.
  const qx::react::InputEvent untargeted(nullptr, "onChange", Value::makeObject());
  EXPECT_EQ(untargeted.GetTargetTag(), UINT64_MAX);
}

}  // namespace
