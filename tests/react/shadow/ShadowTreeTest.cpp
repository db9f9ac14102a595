// The shadow tree: nodes made by class name (and refused when they cannot be made whole), defaults
// merged under the given props, child edits with the checks that keep a bad edit from changing
// anything, queued destruction of removed subtrees, the root view and its attachment point, focus
// and the lookups from engine nodes back to shadow views.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../modules/core/NativeModuleTestSupport.h"
#include "QxViewFocusTestSupport.h"
#include "ShadowViewTestSupport.h"
#include "app/QxApp.h"
#include "component/ReactComponent.h"
#include "dynamic/QxDynJson.h"
#include "gpu/QxSurface.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowTree.h"
#include "support/QxLogCapture.h"

namespace qxtest {

// What the tree's probe kinds did, as "<tag>.<step>".
inline std::vector<std::string>& ShadowTreeJournal() {
  // A local static is created on first use and shared by all probe nodes, whichever tree made
  // them. It keeps growing until it is cleared, so the fixture empties it before each test.
  static std::vector<std::string> s_journal;
  return s_journal;
}

// A kind with defaults a = 0, b = 2 that writes its steps into the journal.
class ShadowTreeProbeNode : public qx::react::ReactComponent {
  // The runtime type entry lets the tree make this class from its name alone; the class name table
  // maps "Probe" to it.
  QX_RTTI_CLASS(ShadowTreeProbeNode, QX_RTTI_INSTANTIABLE, qx::react::ReactComponent)

 public:
  // The base part is still alive while this destructor runs, so the tag can still be read for the
  // note.
  ~ShadowTreeProbeNode() override { Note("deleted"); }
  bool Init(qx::react::IBridge* bridge, uint64_t tag, const CQXString& reactClassName) override {
    // The base part runs first because it receives the tag that the note is written with.
    const bool initialized = ReactComponent::Init(bridge, tag, reactClassName);
    Note("init");
    return initialized;
  }
  qx::dyn::Value GetDefaultProps() override { return qx::dyn::Value::makeObject({{"a", 0}, {"b", 2}}); }
  // Writes down just what it was handed and applies nothing. The tests can so tell the props of
  // one update from the merged props that GetProps returns.
  void ApplyProps(qx::dyn::Value props) override { Note("apply(" + qx::dyn::toJson(props) + ")"); }

 protected:
  void Note(const std::string& step) { ShadowTreeJournal().push_back(std::to_string(GetTag()) + "." + step); }
};

// A kind whose initialisation always fails after the base part succeeded.
class ShadowTreeRefusingNode : public ShadowTreeProbeNode {
  QX_RTTI_CLASS(ShadowTreeRefusingNode, QX_RTTI_INSTANTIABLE, ShadowTreeProbeNode)

 public:
  bool Init(qx::react::IBridge* bridge, uint64_t tag, const CQXString& reactClassName) override {
    // The result is dropped on purpose: the note "init" and the tag are in place, and yet the
    // caller sees a failure. The tree then has an initialised node that it must delete.
    ShadowTreeProbeNode::Init(bridge, tag, reactClassName);
    return false;
  }
};

// Registered under its name but marked as not instantiable, so the lookup finds the class and
// making an object from it fails.
class ShadowTreeAbstractNode : public qx::react::ReactComponent {
  QX_RTTI_CLASS(ShadowTreeAbstractNode, QX_RTTI_NON_INSTANTIABLE, qx::react::ReactComponent)
};

// A node standing for a kind with an engine view of its own, given from outside.
class ShadowTreeViewNode : public qx::react::ReactComponent {
 public:
  // The engine node is borrowed, never deleted here, and may be null to stand for a kind without a
  // view.
  explicit ShadowTreeViewNode(CQXSceneNode* counterpart) : m_counterpart(counterpart) {}
  CQXSceneNode* GetCounterpart() const override { return m_counterpart; }
  CQXSceneNode* GetCounterpart() override { return m_counterpart; }

 private:
  CQXSceneNode* m_counterpart;
};

// Registration makes the classes findable by name. The table below also maps "Missing" to a class
// that is not registered, for the case where the lookup itself fails.
QX_RTTI_REGISTER(qxtest::ShadowTreeProbeNode);
QX_RTTI_REGISTER(qxtest::ShadowTreeRefusingNode);
QX_RTTI_REGISTER(qxtest::ShadowTreeAbstractNode);

// Records the hooks it receives as "attached <tag>" and "detached <tag>".
class ShadowTreeRecordingPoint : public qx::react::ShadowRootAttachmentPoint {
 public:
  // Detaching has to happen in this destructor. By the time a base class destructor runs, virtual
  // calls no longer reach the overrides below.
  ~ShadowTreeRecordingPoint() override { DetachRootView(); }
  std::vector<std::string> hooks;

 protected:
  void OnRootViewAttached(qx::react::ShadowRootView* root, CQXSceneNode*) override {
    hooks.push_back("attached " + std::to_string(root->GetTag()));
  }
  void OnRootViewDetached(qx::react::ShadowRootView* root, CQXSceneNode*) override {
    hooks.push_back("detached " + std::to_string(root->GetTag()));
  }
};

namespace {

using qx::dyn::Value;
using qx::react::ReactComponent;
using qx::react::ShadowTree;
using Tags = std::vector<uint64_t>;

// "RCTRawText" gives a bare component for tests that just need a node in the tree, and "Probe" one
// that keeps a journal. The other names lead to the different ways in which making a node can
// fail.
std::map<CQXString, CQXString> ShadowTreeClassNames() {
  return {{"RCTRawText", "ReactComponent"},
          {"Probe", "ShadowTreeProbeNode"},
          {"Refusing", "ShadowTreeRefusingNode"},
          {"Abstract", "ShadowTreeAbstractNode"},
          {"SceneNode", "CQXSceneNode"},
          {"Missing", "ShadowTreeMissingNode"},
          {"Empty", ""}};
}

// The ERROR lines among the captured ones.
std::vector<std::string> ShadowTreeErrors(const LogCapture& log) {
  std::vector<std::string> errors;
  for (const CapturedLine& line : log.Lines()) {
    // The tag is put before the message, so a comparison also checks which part of the program
    // logged the error.
    if (line.severity == CQXLogSeverity::Error) errors.push_back(line.tag + ": " + line.message);
  }
  return errors;
}

// Tests work by tag on a tree without an attachment point. Most nodes are bare components made
// with Create or Family, and edits go through the tree's own calls as a renderer would make them.
class ShadowTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names must be known before the first CreateView, which refuses a class name without an
    // entry.
    tree.SetShadowClassNames(ShadowTreeClassNames());
    ShadowTreeJournal().clear();
  }

  ReactComponent* Node(uint64_t tag) { return tree.GetShadowRegistry().Get(tag); }
  void Create(uint64_t tag, const char* reactClassName = "RCTRawText", Value props = Value::makeObject()) {
    tree.CreateView(tag, CQXString(reactClassName), ShadowTree::kRootTag, std::move(props));
  }
  // A parent of bare components with bare children, in order.
  void Family(uint64_t parent, const Tags& children) {
    Create(parent);
    // The children are made before SetChildren, since a tag that is not registered makes the whole
    // call fail.
    for (uint64_t child : children) Create(child);
    tree.SetChildren(parent, children);
  }
  // The node must exist: the lookup gives null for an unknown tag and the result is used
  // unchecked.
  Tags Children(uint64_t tag) { return Node(tag)->GetChildrenTags(); }

  // The order of these members matters. The tree is declared last and so destroyed first, while
  // the bridge it points to and the main loop that takes its queued removals still exist.
  MainLoop loop;
  RecordingBridge bridge;
  ShadowTree tree{&bridge, nullptr};
};

TEST_F(ShadowTreeTest, StartsWithAnUnattachedRootUnderTagOne) {
  ASSERT_NE(tree.GetRootView(), nullptr);
  EXPECT_EQ(tree.GetRootView()->GetTag(), 1u);
  EXPECT_EQ(tree.GetRootView()->GetAttachmentPoint(), nullptr);
  EXPECT_EQ(Node(1), tree.GetRootView());
  // The root is an ordinary entry of the registry, so sizes checked in later tests count it too.
  EXPECT_EQ(tree.GetShadowRegistry().GetSize(), 1u);
  EXPECT_EQ(tree.GetShadowClassName(CQXString("Probe")), CQXString("ShadowTreeProbeNode"));
  EXPECT_TRUE(tree.GetShadowClassName(CQXString("RCTView")).IsEmpty());
}

TEST_F(ShadowTreeTest, CreateViewRegistersNothingItCannotMakeWhole) {
  // Problems in the runtime type system go to stderr and the tree's own refusal goes to the log.
  // Each row gives both, with an empty stderr text where the type system has nothing to complain
  // about.
  const struct {
    const char* reactClassName;
    Value props;
    const char* stderrLine;
    const char* error;
  } cases[] = {
      {"Unknown", Value::makeObject(), "", "Assertion failed: No entry for React class name 'Unknown'!"},
      {"Empty", Value::makeObject(), "", "Assertion failed: No entry for React class name 'Empty'!"},
      {"Missing", Value::makeObject(),
       "No class found with name 'ShadowTreeMissingNode'. The class may need " "to be registered using " "ShadowTreeMissingNode::GetClassTypeInfo().RegisterWithLinker().\n",
       "Assertion failed: Failed to create shadow component with React class " "name 'Missing', Shadow class name " "'ShadowTreeMissingNode'"},
      {"SceneNode", Value::makeObject(),
       "Instances of RTTI type with name 'CQXSceneNode' cannot be cast to the " "provided type 'ReactComponent'.\n",
       "Assertion failed: Failed to create shadow component with React class " "name 'SceneNode', Shadow class name " "'CQXSceneNode'"},
      {"Abstract", Value::makeObject(), "RTTI type with name 'ShadowTreeAbstractNode' cannot be instantiated.\n",
       "Assertion failed: Failed to create shadow component with React class " "name 'Abstract', Shadow class name " "'ShadowTreeAbstractNode'"},
      {"Refusing", Value::makeObject(), "",
       "Assertion failed: Failed to create shadow component with React class " "name 'Refusing', Shadow class name " "'ShadowTreeRefusingNode'"},
      {"Probe", Value(5), "",
       "Assertion failed: Props of view tag 7 ('Probe') are neither null nor " "an object!"},
      {"Probe", Value("a=1"), "",
       "Assertion failed: Props of view tag 7 ('Probe') are neither null nor " "an object!"},
      {"Probe", Value::makeArray(1), "",
       "Assertion failed: Props of view tag 7 ('Probe') are neither null nor " "an object!"},
  };
  // Taken before the loop so that a half-made node left alive by any row shows up as a higher
  // count.
  const size_t liveNodes = ReactComponent::GetInstanceCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reactClassName) + " " + qx::dyn::toJson(c.props));
    LogCapture log;
    ::testing::internal::CaptureStderr();
    // Every row uses tag 7 again, which works because no row may leave anything registered under
    // it.
    Create(7, c.reactClassName, c.props);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderrLine);
    // The whole list is compared, so a second error in the same call would fail the test as well.
    EXPECT_EQ(ShadowTreeErrors(log), std::vector<std::string>{std::string("ShadowTree: ") + c.error});
    EXPECT_EQ(Node(7), nullptr);
    // Deletion must have happened by the time CreateView returns, not later from the main loop.
    EXPECT_EQ(ReactComponent::GetInstanceCount(), liveNodes);
  }
  // The refused node was initialised, never given props, and deleted.
  EXPECT_EQ(ShadowTreeJournal(), (std::vector<std::string>{"7.init", "7.deleted"}));
}

// The result starts with the given keys in their order and then takes the missing defaults. A key
// given as null counts as given: {c: 3, a: null} becomes {c: 3, a: null, b: 2}, not a = 0. Null
// props stand for an empty object.
TEST_F(ShadowTreeTest, CreateViewMergesTheDefaultsUnderTheGivenProps) {
  const struct {
    Value props;
    const char* applied;
  } cases[] = {
      {Value(), R"({"a":0,"b":2})"},
      {Value::makeObject({{"a", 1}}), R"({"a":1,"b":2})"},
      {Value::makeObject({{"c", 3}, {"a", nullptr}}), R"({"c":3,"a":null,"b":2})"},
  };
  uint64_t tag = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.applied);
    // Clears the notes of the row before, so the comparison sees exactly one init and one apply.
    ShadowTreeJournal().clear();
    LogCapture log;
    Create(tag, "Probe", c.props);
    ASSERT_NE(Node(tag), nullptr);
    EXPECT_EQ(ShadowTreeJournal(), (std::vector<std::string>{std::to_string(tag) + ".init",
                                                             std::to_string(tag) + ".apply(" + c.applied + ")"}));
    EXPECT_EQ(qx::dyn::toJson(Node(tag)->GetProps()), c.applied);
    EXPECT_EQ(log.Count("CreateView: " + std::to_string(tag) + " Probe"), 1u);
    EXPECT_TRUE(ShadowTreeErrors(log).empty());
    ++tag;
  }
}

// The second node is made, initialised and given its props before the registry turns it down, and
// is then deleted. The journal therefore shows full steps for both nodes under tag 5, with a
// single "deleted".
TEST_F(ShadowTreeTest, ATagCreatedTwiceKeepsTheFirstNode) {
  Create(5, "Probe", Value::makeObject({{"a", 1}}));
  ReactComponent* first = Node(5);
  Create(5, "Probe", Value::makeObject({{"a", 9}}));
  EXPECT_EQ(Node(5), first);
  EXPECT_EQ(first->GetProps()["a"], Value(1));
  EXPECT_EQ(ShadowTreeJournal(), (std::vector<std::string>{"5.init", R"(5.apply({"a":1,"b":2}))", "5.init",
                                                           R"(5.apply({"a":9,"b":2}))", "5.deleted"}));
}

TEST_F(ShadowTreeTest, UpdateViewMergesIntoTheNodesPropsAndRefusesAnUnknownTag) {
  Create(5, "Probe");
  ShadowTreeJournal().clear();
  // The class name plays no part in an update: the node is found by its tag, and a name without an
  // entry does no harm.
  tree.UpdateView(5, CQXString("Ignored"), Value::makeObject({{"b", 3}}));
  // The node is handed the change alone, {b: 3}, while its stored props keep a = 0 and take the
  // new b.
  EXPECT_EQ(ShadowTreeJournal(), std::vector<std::string>{R"(5.apply({"b":3}))"});
  EXPECT_EQ(qx::dyn::toJson(Node(5)->GetProps()), R"({"a":0,"b":3})");

  LogCapture log;
  tree.UpdateView(99, CQXString("Probe"), Value::makeObject({{"b", 4}}));
  EXPECT_EQ(ShadowTreeErrors(log),
            std::vector<std::string>{"ShadowTree: Assertion failed: Update " "request for invalid view tag 99!"});
  // One entry is still the one from the good update, so the refused update reached no node.
  EXPECT_EQ(ShadowTreeJournal().size(), 1u);
}

TEST_F(ShadowTreeTest, ChildEditsAppendInsertReorderAndRemove) {
  Family(10, {11, 12, 13, 14});
  EXPECT_EQ(Children(10), (Tags{11, 12, 13, 14}));
  Create(15);
  Create(16);
  // Each index counts the children after the insertions before it.
  tree.AddChildren(10, {15, 16}, {0, 5});
  // 15 goes in at 0, which makes five children, and index 5 is then the end of the list. Against
  // the four children at the start the same 5 would be out of range.
  EXPECT_EQ(Children(10), (Tags{15, 11, 12, 13, 14, 16}));
  // A child already in place moves.
  tree.AddChildren(10, {16}, {1});
  EXPECT_EQ(Children(10), (Tags{15, 16, 11, 12, 13, 14}));
  // Moves apply one after the other.
  tree.MoveChildren(10, {0, 1}, {5, 0});
  // From 15, 16, 11, 12, 13, 14 the first move takes 15 to the end, giving 16, 11, 12, 13, 14, 15.
  // The second takes 11, now at index 1, to the front.
  EXPECT_EQ(Children(10), (Tags{11, 16, 12, 13, 14, 15}));
  // Each index counts the children left after the removals before it: the first and the third go.
  tree.RemoveShadowViewChildrenFromIndex(10, {0, 1});
  EXPECT_EQ(Children(10), (Tags{16, 13, 14, 15}));
  // An empty list does not clear the parent: SetChildren adds the children it is given and leaves
  // the others in place.
  tree.SetChildren(10, {});
  EXPECT_EQ(Children(10), (Tags{16, 13, 14, 15}));
}

// Each call is checked as a whole before its first step is carried out. Several rows start with a
// valid entry and fail at a later one, and the valid part must not take effect either.
TEST_F(ShadowTreeTest, AnEditThatDoesNotFitChangesNothing) {
  Family(10, {11, 12, 13, 14});
  Create(15);
  Create(16);
  // The errors show how the checks count. Adding at {4, 6} to four children accepts 4 as the end
  // and then refuses 6 with five children; removing {0, 3} leaves three after the first step, so 3
  // is out of range.
  const struct {
    const char* name;
    std::function<void(ShadowTree&)> edit;
    const char* error;
  } cases[] = {
      {"set: unknown parent", [](ShadowTree& t) { t.SetChildren(99, {15}); }, "SetChildren: parent tag 99 not found!"},
      {"set: unknown child", [](ShadowTree& t) { t.SetChildren(10, {15, 98}); },
       "SetChildren: child tag 98 not found!"},
      {"add: unknown parent", [](ShadowTree& t) { t.AddChildren(99, {15}, {0}); },
       "AddChildren: parent tag 99 not found!"},
      {"add: unknown child", [](ShadowTree& t) { t.AddChildren(10, {15, 98}, {0, 0}); },
       "AddChildren: child tag 98 not found!"},
      {"add: past the end", [](ShadowTree& t) { t.AddChildren(10, {15}, {5}); },
       "AddChildren: index 5 is out of range for 4 children!"},
      {"add: second past the end", [](ShadowTree& t) { t.AddChildren(10, {15, 16}, {4, 6}); },
       "AddChildren: index 6 is out of range for 5 children!"},
      {"add: unequal lists", [](ShadowTree& t) { t.AddChildren(10, {15, 16}, {0}); },
       "AddChildren: lists of 2 and 1 entries do not pair up!"},
      {"add: indices left over", [](ShadowTree& t) { t.AddChildren(10, {15}, {0, 1}); },
       "AddChildren: lists of 1 and 2 entries do not pair up!"},
      {"move: unknown parent", [](ShadowTree& t) { t.MoveChildren(99, {0}, {1}); },
       "MoveChildren: parent tag 99 not found!"},
      {"move: from past the end", [](ShadowTree& t) { t.MoveChildren(10, {0, 4}, {1, 0}); },
       "MoveChildren: index 4 is out of range for 4 children!"},
      {"move: to past the end", [](ShadowTree& t) { t.MoveChildren(10, {0}, {7}); },
       "MoveChildren: index 7 is out of range for 4 children!"},
      {"move: unequal lists", [](ShadowTree& t) { t.MoveChildren(10, {0, 1}, {1}); },
       "MoveChildren: lists of 2 and 1 entries do not pair up!"},
      {"remove: unknown parent", [](ShadowTree& t) { t.RemoveShadowViewChildrenFromIndex(99, {0}); },
       "RemoveShadowViewChildrenFromIndex: parent tag 99 not found!"},
      {"remove: past the end", [](ShadowTree& t) { t.RemoveShadowViewChildrenFromIndex(10, {4}); },
       "RemoveShadowViewChildrenFromIndex: index 4 is out of range for 4 " "children!"},
      {"remove: past the end after a removal", [](ShadowTree& t) { t.RemoveShadowViewChildrenFromIndex(10, {0, 3}); },
       "RemoveShadowViewChildrenFromIndex: index 3 is out of range for 3 " "children!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    c.edit(tree);
    EXPECT_EQ(ShadowTreeErrors(log), std::vector<std::string>{std::string("ShadowTree: Assertion failed: ") + c.error});
    EXPECT_EQ(Children(10), (Tags{11, 12, 13, 14}));
    // 15 and 16 are the valid children in the failing calls, so a parent here would mean that a
    // call was half carried out.
    EXPECT_EQ(Node(15)->GetParent(), nullptr);
    EXPECT_EQ(Node(16)->GetParent(), nullptr);
    // Removed nodes are destroyed through the main loop, so an empty queue shows that nothing was
    // taken out for destruction.
    EXPECT_EQ(loop.QueuedEvents(), 0u);
  }
}

// A node put under itself or its own descendant would leave the root and close a loop that layout,
// drawing and destruction follow for ever; the root view is nobody's child.
TEST_F(ShadowTreeTest, AnEditThatWouldCloseALoopOrMoveTheRootChangesNothing) {
  // The point is local to the test and therefore goes before the fixture's tree. Its destructor
  // detaches the root at that moment.
  ShadowTreeRecordingPoint point;
  tree.AttachRootView(&point);
  // The tree built here is 1 > 10 > (11, 12), then 11 > 20 > 21, with 30 standing apart. So 21 has
  // 20, 11, 10 and 1 above it, which the rows below use as forbidden children.
  Family(10, {11, 12});
  Family(20, {21});
  tree.SetChildren(11, {20});
  tree.SetChildren(1, {10});
  Create(30);
  // Two checks overlap for the root: under 21 it is also an ancestor. The expected message there
  // is the one about the root, so that check has to come first.
  const struct {
    const char* name;
    std::function<void(ShadowTree&)> edit;
    const char* error;
  } cases[] = {
      {"set: itself", [](ShadowTree& t) { t.SetChildren(10, {10}); },
       "SetChildren: child tag 10 is parent tag 10 or one of its ancestors!"},
      {"set: its parent, after a child that could go", [](ShadowTree& t) { t.SetChildren(20, {30, 11}); },
       "SetChildren: child tag 11 is parent tag 20 or one of its ancestors!"},
      {"set: the root", [](ShadowTree& t) { t.SetChildren(30, {1}); },
       "SetChildren: the root view 1 cannot be a child!"},
      {"add: its grandparent", [](ShadowTree& t) { t.AddChildren(21, {10}, {0}); },
       "AddChildren: child tag 10 is parent tag 21 or one of its ancestors!"},
      {"add: the root, which is its ancestor", [](ShadowTree& t) { t.AddChildren(21, {30, 1}, {0, 1}); },
       "AddChildren: the root view 1 cannot be a child!"},
      {"add: itself", [](ShadowTree& t) { t.AddChildren(30, {30}, {0}); },
       "AddChildren: child tag 30 is parent tag 30 or one of its ancestors!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    c.edit(tree);
    EXPECT_EQ(ShadowTreeErrors(log), std::vector<std::string>{std::string("ShadowTree: Assertion failed: ") + c.error});
    EXPECT_EQ(Children(1), Tags{10});
    EXPECT_EQ(Children(10), (Tags{11, 12}));
    EXPECT_EQ(Children(11), Tags{20});
    EXPECT_EQ(Children(20), Tags{21});
    EXPECT_TRUE(Children(21).empty());
    EXPECT_TRUE(Children(30).empty());
    // 30 is a valid child and comes first in two of the rows, yet it must stay without a parent.
    EXPECT_EQ(Node(30)->GetParent(), nullptr);
    EXPECT_EQ(tree.GetRootView()->GetParent(), nullptr);
    // The root also has to stay attached to its point, not merely in its place in the tree.
    EXPECT_EQ(point.GetRootView(), tree.GetRootView());
  }
  // Moving a node within its own subtree's reach is still allowed: under a sibling's descendant.
  tree.SetChildren(21, {12});
  // Setting 12 under 21 takes it away from its old parent 10 without a separate removal.
  EXPECT_EQ(Children(10), Tags{11});
  EXPECT_EQ(Children(21), Tags{12});
}

// Walks over the tree recurse, so no edit may nest views deeper than the limit, whether the parent
// hangs under the root or in a tree not attached yet (as a renderer mounts, bottom up); the refusal
// is logged and put on the error screen, and the deepest tree allowed is left as it was.
TEST_F(ShadowTreeTest, AnEditThatWouldNestViewsTooDeepChangesNothing) {
  constexpr uint64_t kLimit = ShadowTree::kMaxViewDepth;
  // Under the root (level 1), 100 to the deepest level allowed. Apart: a chain of as many levels
  // from 5000 down, a node with a child (30, 31) and a bare node (32).
  uint64_t parent = ShadowTree::kRootTag;
  // The step expression stores the current tag as the next parent and then counts on. The loop
  // makes kLimit - 1 nodes, which fill levels 2 to kLimit below the root.
  for (uint64_t tag = 100; tag < 100 + kLimit - 1; parent = tag++) {
    Create(tag);
    tree.SetChildren(parent, {tag});
  }
  const uint64_t deepest = parent;
  // Tags 5000 to apartLast are kLimit nodes, so this chain on its own is already as deep as is
  // allowed, without hanging under the root.
  const uint64_t apartLast = 5000 + kLimit - 1;
  // Built from the last node upwards, so each new node gets a child that already carries a chain.
  // The depth check must then count the levels below the child, not just those above the parent.
  for (uint64_t tag = apartLast; tag >= 5000; --tag) {
    Create(tag);
    if (tag != apartLast) tree.AddChildren(tag, {tag + 1}, {0});
  }
  Family(30, {31});
  Create(32);
  // Makes sure that both chains were really built to the limit; a refusal during the build would
  // make the rows below meaningless.
  ASSERT_EQ(Children(deepest - 1), Tags{deepest});
  ASSERT_EQ(Children(apartLast - 1), Tags{apartLast});
  // Gives the text without the closing exclamation mark, because the log line ends with one and
  // the error screen does not.
  const auto refusal = [](const char* operation, uint64_t child, uint64_t parent) {
    return std::string(operation) + ": child tag " + std::to_string(child) + " under parent tag " +
           std::to_string(parent) + " would nest views deeper than " + std::to_string(kLimit) + " levels";
  };
  // In the row with two children, 32 would fit on the last level, but 30 brings its child 31 and
  // needs one level more. The call must be refused as a whole, so 32 stays without a parent.
  const struct {
    const char* name;
    std::function<void(ShadowTree&)> edit;
    std::string error;
  } cases[] = {
      {"set: a leaf under the deepest", [=](ShadowTree& t) { t.SetChildren(deepest, {32}); },
       refusal("SetChildren", 32, deepest)},
      {"add: a leaf under the deepest", [=](ShadowTree& t) { t.AddChildren(deepest, {32}, {0}); },
       refusal("AddChildren", 32, deepest)},
      {"set: a level that fits, then two that do not", [=](ShadowTree& t) { t.SetChildren(deepest - 1, {32, 30}); },
       refusal("SetChildren", 30, deepest - 1)},
      {"add: the apart chain under a bare node", [](ShadowTree& t) { t.AddChildren(32, {5000}, {0}); },
       refusal("AddChildren", 5000, 32)},
      {"set: a leaf under the apart chain's last", [=](ShadowTree& t) { t.SetChildren(apartLast, {32}); },
       refusal("SetChildren", 32, apartLast)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // The bridge collects error screens across calls, so it is emptied for each row to allow an
    // exact comparison.
    bridge.errorScreens.clear();
    c.edit(tree);
    EXPECT_EQ(ShadowTreeErrors(log), std::vector<std::string>{"ShadowTree: Assertion failed: " + c.error + "!"});
    EXPECT_EQ(bridge.errorScreens, std::vector<std::vector<std::string>>{{c.error}});
    EXPECT_TRUE(Children(deepest).empty());
    EXPECT_EQ(Children(deepest - 1), Tags{deepest});
    EXPECT_TRUE(Children(apartLast).empty());
    EXPECT_EQ(Children(30), Tags{31});
    EXPECT_EQ(Node(32)->GetParent(), nullptr);
    EXPECT_EQ(Node(5000)->GetParent(), nullptr);
  }
  // A move that keeps the depth, a leaf where a level is free and a tree apart that reaches the
  // limit exactly are allowed.
  LogCapture log;
  bridge.errorScreens.clear();
  // The deepest node is given again under its present parent, which adds no level, and 32 takes a
  // place beside it on the last level.
  tree.SetChildren(deepest - 1, {deepest, 32});
  // The chain from 5001 down has kLimit - 1 levels, so under 30 it reaches exactly kLimit. The
  // node is also moved here, which leaves 5000 without a child.
  tree.AddChildren(30, {5001}, {0});
  EXPECT_EQ(Children(deepest - 1), (Tags{deepest, 32}));
  EXPECT_EQ(Children(30), (Tags{5001, 31}));
  EXPECT_TRUE(Children(5000).empty());
  EXPECT_TRUE(ShadowTreeErrors(log).empty());
  EXPECT_TRUE(bridge.errorScreens.empty());
}

TEST_F(ShadowTreeTest, ARemovedSubtreeStaysFindableUntilTheMainLoopDestroysIt) {
  Family(10, {11, 12, 13});
  Create(20);
  tree.SetChildren(12, {20});
  // Index 1 is node 12, which carries 20 below it. The removal cuts the link to 10 at once but
  // keeps the subtree itself together.
  tree.RemoveShadowViewChildrenFromIndex(10, {1});
  EXPECT_EQ(Children(10), (Tags{11, 13}));
  ASSERT_NE(Node(12), nullptr);
  EXPECT_EQ(Node(12)->GetParent(), nullptr);
  EXPECT_EQ(Children(12), Tags{20});

  loop.ProcessEvents();
  EXPECT_EQ(Node(12), nullptr);
  EXPECT_EQ(Node(20), nullptr);
  // Left are the root, 10, 11 and 13.
  EXPECT_EQ(tree.GetShadowRegistry().GetSize(), 4u);
}

TEST_F(ShadowTreeTest, ATreeDestroyedBeforeItsQueuedRemovalsLeavesNoNodeBehind) {
  const size_t liveNodes = ReactComponent::GetInstanceCount();
  {
    // The inner scope ends the tree while its removal is still queued, since the main loop does
    // not run in between.
    ShadowTree doomed(&bridge, nullptr);
    doomed.SetShadowClassNames(ShadowTreeClassNames());
    doomed.CreateView(5, CQXString("RCTRawText"), 1, Value::makeObject());
    doomed.SetChildren(1, {5});
    doomed.RemoveShadowViewChildrenFromIndex(1, {0});
  }
  // The nodes have to go with the tree itself, before the queued removal gets its turn.
  EXPECT_EQ(ReactComponent::GetInstanceCount(), liveNodes);
  LogCapture log;
  // The queue is run after the tree is gone, so a removal left in it must neither need the tree
  // nor log an error.
  loop.ProcessEvents();
  EXPECT_TRUE(ShadowTreeErrors(log).empty());
}

TEST_F(ShadowTreeTest, ResetReplacesEveryNodeAndKeepsTheClassNames) {
  ShadowTreeRecordingPoint point;
  tree.AttachRootView(&point);
  Family(10, {11});
  tree.SetChildren(1, {10});
  ShadowTreeJournal().clear();
  // Drops the notes from attaching above, so the list afterwards holds just what Reset caused.
  point.hooks.clear();

  tree.Reset(&point);
  EXPECT_EQ(tree.GetShadowRegistry().GetSize(), 1u);
  EXPECT_EQ(Node(10), nullptr);
  EXPECT_EQ(tree.GetRootView()->GetTag(), 1u);
  EXPECT_EQ(point.GetRootView(), tree.GetRootView());
  // The old root is detached before the new one is attached. Both have tag 1, so the order of the
  // words is what tells the two roots apart here.
  EXPECT_EQ(point.hooks, (std::vector<std::string>{"detached 1", "attached 1"}));
  // No names are set again after the reset, so making a "Probe" works only if the table was kept.
  Create(12, "Probe");
  EXPECT_NE(Node(12), nullptr);
}

TEST_F(ShadowTreeTest, TheRootAttachesWhereTheTreeSaysAndDetachesWhenItGoes) {
  ShadowTreeRecordingPoint point;
  {
    // Given a point at construction, the tree attaches its root without a further call.
    ShadowTree shown(&bridge, &point);
    EXPECT_EQ(point.GetRootView(), shown.GetRootView());
    EXPECT_EQ(shown.GetRootView()->GetAttachmentPoint(), &point);
    shown.DetachRootView();
    EXPECT_EQ(point.GetRootView(), nullptr);
    shown.AttachRootView(&point);
    EXPECT_EQ(point.GetRootView(), shown.GetRootView());
  }
  EXPECT_EQ(point.GetRootView(), nullptr);
  // The last "detached 1" comes from the end of the tree's scope, as the explicit calls account
  // for the first three entries.
  EXPECT_EQ(point.hooks, (std::vector<std::string>{"attached 1", "detached 1", "attached 1", "detached 1"}));
}

TEST_F(ShadowTreeTest, ALayoutChangeOfAViewWithoutCounterpartDoesNothing) {
  // The view is never initialised and so has no engine node that could be moved.
  qx::react::ShadowView view;
  bool completed = false;
  tree.AnimateLayoutChange(&view, glm::vec3(1.0f), glm::vec3(2.0f), [&completed]() { completed = true; });
  // The completion is not called in this case, so a caller cannot count on it for a view without a
  // counterpart.
  EXPECT_FALSE(completed);
}

TEST_F(ShadowTreeTest, EngineNodesThatAreNoShadowViewCounterpartsFindNoShadowView) {
  EXPECT_EQ(tree.GetShadowViewForNode(nullptr), nullptr);
  // An engine node whose ID is a registered tag, but which is not that node's counterpart.
  CQXSceneNode stray;
  stray.SetUniqueNumber(5);
  Create(5);
  // A matching number is not enough: the node found under tag 5 must also have this very engine
  // node as its counterpart.
  EXPECT_EQ(tree.GetShadowViewForNode(&stray), nullptr);
  // The counterpart of a node that is no shadow view.
  auto node = std::make_unique<ShadowTreeViewNode>(&stray);
  node->Init(&bridge, 6, CQXString("Test"));
  tree.GetShadowRegistry().Add(std::move(node));
  stray.SetUniqueNumber(6);
  // Here number and counterpart both match, but the registered node is a plain component, so there
  // is still no shadow view to return.
  EXPECT_EQ(tree.GetShadowViewForNode(&stray), nullptr);
  EXPECT_EQ(tree.FindShadowViewByNativeId(CQXString("anything")), nullptr);
}

TEST_F(ShadowTreeTest, FollowsTheApplicationsSurfaceSizeWhileItLives) {
  // A minimal application, needed for its surface size signal. It lives longer than the tree in
  // the inner scope, so the connection can be checked after the tree is gone.
  class ShadowTreeApp : public CQXApp {
   public:
    bool UserInit() override { return true; }
    bool UserStart() override { return true; }
  } app;
  {
    ShadowTree resized(&bridge, nullptr);
    EXPECT_TRUE(app.SurfaceSizeChanged.IsConnected(&resized));
    app.NotifySurfaceSizeChanged(1920, 1080);
  }
  // The tree must disconnect when it is destroyed; otherwise the next size change would call into
  // a deleted object.
  EXPECT_FALSE(app.SurfaceSizeChanged.IsConnected());
}

// Focus and blur by tag on views under a real scene manager and focus engine.
class ShadowTreeFocusTest : public ViewFocusFixture {
 protected:
  // The scene and focus engine come up before the tree and go down after it, so the tree never
  // outlives them.
  void SetUp() override {
    ViewFocusFixture::SetUp();
    tree = std::make_unique<ShadowTree>(&bridge, nullptr);
  }
  void TearDown() override {
    tree.reset();
    ViewFocusFixture::TearDown();
  }
  // Puts a node straight into the registry, past CreateView, because its engine view comes from
  // the test and not from a class name.
  void AddViewNode(uint64_t tag, CQXSceneNode* counterpart) {
    auto node = std::make_unique<ShadowTreeViewNode>(counterpart);
    node->Init(&bridge, tag, CQXString("Test"));
    tree->GetShadowRegistry().Add(std::move(node));
  }

  RecordingBridge bridge;
  std::unique_ptr<ShadowTree> tree;
};

TEST_F(ShadowTreeFocusTest, FocusGoesToTheViewOrIntoItAndBlurClearsOnlyTheFocusedView) {
  // Three kinds of target: a view that takes the focus itself, a container whose focus goes to the
  // view inside it, and a node with no engine view at all.
  CQXSceneView* a = Box("a", 0, 0, 100, 100);
  CQXSceneView* container = Box("container", 200, 0, 300, 100, false);
  CQXSceneView* inner = Box("inner", 0, 0, 100, 100, true, container);
  AddViewNode(2, a);
  AddViewNode(3, container);
  AddViewNode(4, nullptr);

  tree->Focus(2);
  // A frame runs before the focus is read, here and after the later calls, so that the focus
  // engine has handled the request.
  Frame();
  EXPECT_EQ(NameOf(Focused()), "a");
  tree->Focus(3);
  Frame();
  EXPECT_EQ(NameOf(Focused()), "inner");
  // Neither a node without counterpart nor a view without the focus changes anything.
  tree->Focus(4);
  tree->Blur(4);
  tree->Blur(2);
  Frame();
  // Tag 2 was focused earlier but no longer is, so blurring it must leave the focus on the inner
  // view.
  EXPECT_EQ(Focused(), inner);

  // The inner view gets a tag of its own only now, since until this point it was reached through
  // its container.
  AddViewNode(5, inner);
  tree->Blur(5);
  Frame();
  EXPECT_EQ(Focused(), nullptr);

  LogCapture log;
  // An unknown tag is an error in the log, unlike a known node without an engine view, which is
  // passed over above.
  tree->Focus(99);
  tree->Blur(98);
  EXPECT_EQ(ShadowTreeErrors(log),
            (std::vector<std::string>{"ShadowTree: Assertion failed: Shadow tag 99 not found!",
                                      "ShadowTree: Assertion failed: Shadow tag 98 not found!"}));
}

// Shows the root's counterpart in host at 1000 × 500 while attached, as the React root view does.
class ShadowTreeHostPoint : public qx::react::ShadowRootAttachmentPoint {
 public:
  explicit ShadowTreeHostPoint(CQXSceneNode* host) : m_host(host) {}
  // Detaches here for the same reason as the recording point: the override that gives the
  // counterpart back must still be reachable.
  ~ShadowTreeHostPoint() override { DetachRootView(); }

 protected:
  void OnRootViewAttached(qx::react::ShadowRootView*, CQXSceneNode* counterpart) override {
    // Gives the root a size before it joins the host, so layouts have 1000 x 500 to work with.
    counterpart->SetSize(glm::vec3(1000.0f, 500.0f, 0.0f));
    // The host's child list wants ownership, so the pointer is wrapped for it even though the root
    // owns the node. This holds only as long as detaching releases it again; otherwise the node
    // would be deleted twice.
    m_host->AddChild(std::unique_ptr<CQXSceneNode>(counterpart), 0);
  }
  void OnRootViewDetached(qx::react::ShadowRootView*, CQXSceneNode* counterpart) override {
    // The root owns its counterpart.
    (void)m_host->RemoveChild(counterpart).release();
  }

 private:
  CQXSceneNode* m_host;
};

// "RCTView"s made by the tree in a started application on the null renderer, where the view builder
// makes their counterparts; the tree's root is shown in a plain host node.
class ShadowTreeInAppTest : public qxtest::ShadowViewAppFixture {
 protected:
  // The application has to be running before views are made, because their counterparts come from
  // the view builder. The bridge learns of the tree once it exists.
  void SetUp() override {
    qxtest::ShadowViewAppFixture::SetUp();
    tree = std::make_unique<ShadowTree>(&bridge, &m_point);
    bridge.tree = tree.get();
    tree->SetShadowClassNames({{"RCTView", "ShadowView"}});
  }
  void TearDown() override {
    // The bridge's pointer is cleared before the tree goes, so nothing can reach a deleted tree
    // through it. The queue is then run while the application is still up.
    bridge.tree = nullptr;
    tree.reset();
    ProcessEvents();
    qxtest::ShadowViewAppFixture::TearDown();
  }
  qx::react::ShadowView* View(uint64_t tag) {
    // Gives null both for a tag that is not registered and for a node that is not a shadow view.
    return dynamic_cast<qx::react::ShadowView*>(tree->GetShadowRegistry().Get(tag));
  }
  void CreateView(uint64_t tag, Value props) { tree->CreateView(tag, CQXString("RCTView"), 1, std::move(props)); }

  // The host is declared before the point that refers to it, so it is destroyed after the point
  // has had its chance to detach.
  CQXSceneNode m_host;
  ShadowTreeHostPoint m_point{&m_host};
  std::unique_ptr<ShadowTree> tree;
};

TEST_F(ShadowTreeInAppTest, ViewsMadeByTheTreeHangUnderTheRootAndTakeTheirLayout) {
  // Both views ask for onLayout, so that the layout pass below has to report each of them once.
  CreateView(2, Value::makeObject({{"width", 200}, {"height", 100}, {"onLayout", true}}));
  CreateView(3, Value::makeObject({{"width", 50.5}, {"height", 20}, {"nativeID", "three"}, {"onLayout", true}}));
  tree->SetChildren(1, {2, 3});
  ASSERT_NE(View(2), nullptr);
  ASSERT_NE(View(3), nullptr);
  CQXSceneNode* second = View(2)->GetCounterpart();
  CQXSceneNode* third = View(3)->GetCounterpart();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->GetParent(), tree->GetRootView()->GetCounterpart());

  tree->CalculateLayout();
  EXPECT_EQ(second->GetSize(), glm::vec3(200.0f, 100.0f, 0.1f));
  // The root stacks its children in a column, so the third view starts below the 100 of the
  // second.
  EXPECT_EQ(third->GetPosition(), glm::vec3(0.0f, 100.0f, 0.0f));
  // A width of 50.5 reaches the engine node as the whole number 51.
  EXPECT_EQ(third->GetSize(), glm::vec3(51.0f, 20.0f, 0.1f));
  // One event for each of the two views; a single layout pass must not report a view twice.
  EXPECT_EQ(bridge.events.size(), 2u);

  EXPECT_EQ(tree->GetShadowViewForNode(third), View(3));
  // The root is found like any other view, through its own counterpart.
  EXPECT_EQ(tree->GetShadowViewForNode(tree->GetRootView()->GetCounterpart()), tree->GetRootView());
  EXPECT_EQ(tree->FindShadowViewByNativeId(CQXString("three")), View(3));
  EXPECT_EQ(tree->FindShadowViewByNativeId(CQXString("four")), nullptr);

  // The counterpart leaves the scene with the removal; the node waits for the loop.
  tree->RemoveShadowViewChildrenFromIndex(1, {1});
  EXPECT_EQ(third->GetParent(), nullptr);
  EXPECT_NE(View(3), nullptr);
  // Running the loop carries out the queued destruction. The pointer third must not be used after
  // this point.
  ProcessEvents();
  EXPECT_EQ(View(3), nullptr);
}

TEST_F(ShadowTreeInAppTest, ALayoutChangeSizesAndMovesTheCounterpartThenCompletes) {
  // Null props are accepted, so the view is made from its defaults.
  CreateView(2, Value());
  CQXSceneNode* counterpart = View(2)->GetCounterpart();
  ASSERT_NE(counterpart, nullptr);
  int completions = 0;
  tree->AnimateLayoutChange(View(2), glm::vec3(5.0f, 6.0f, 0.0f), glm::vec3(7.0f, 8.0f, 0.1f),
                            [&completions]() { ++completions; });
  // Nothing is run between the call and these checks, so position, size and completion all take
  // effect before the call returns.
  EXPECT_EQ(counterpart->GetPosition(), glm::vec3(5.0f, 6.0f, 0.0f));
  EXPECT_EQ(counterpart->GetSize(), glm::vec3(7.0f, 8.0f, 0.1f));
  EXPECT_EQ(completions, 1);
  // An empty completion is allowed.
  tree->AnimateLayoutChange(View(2), glm::vec3(1.0f), glm::vec3(2.0f), nullptr);
  EXPECT_EQ(counterpart->GetPosition(), glm::vec3(1.0f));
}

}  // namespace
}  // namespace qxtest
