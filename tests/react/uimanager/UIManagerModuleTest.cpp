// The UI manager's view-tree methods: each reaches the bridge's shadow tree (directly, and once
// through the framework's queued calls as JavaScript makes them), manageChildren applies its moves,
// additions and removals in that order, and the methods that only log change nothing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../modules/core/NativeModuleTestSupport.h"
#include "component/ReactComponent.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowTree.h"
#include "support/QxLogCapture.h"
#include "uimanager/UIManagerModule.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::UIManagerModule;
using Tags = std::vector<uint64_t>;
using Indices = UIManagerModule::Indices;
using List = std::vector<unsigned long long>;

// Checks how the UI manager module changes a shadow tree. The constructor connects registry, tree,
// module and bridge; tests then call the module and read the outcome back from the tree through
// Node() and Children(), with a log capture for what was reported. Direct calls take effect at
// once. Calls made through the exported method table are queued, and the tree changes only when
// the deferred calls are run.
class UIManagerTest : public ::testing::Test {
 protected:
  UIManagerTest() {
    // Has to come before SetShadowTree, which hands the registry to the tree: a class added
    // afterwards cannot be created until the tree is connected again.
    registry.AddViewModule<qx::react::ReactComponent>("RCTRawText");
    module.SetShadowTree(&tree);
    module.Initialize(&bridge);
  }

  // Null for a tag the tree does not know. Children() dereferences the result, so its tag must
  // exist.
  qx::react::ReactComponent* Node(uint64_t tag) { return tree.GetShadowRegistry().Get(tag); }
  Tags Children(uint64_t tag) { return Node(tag)->GetChildrenTags(); }
  // The views are created first because setChildren names them by tag. The parent gets an empty
  // object as props and the children get null, so both forms are used throughout the tests.
  void Family(unsigned long long parent, const List& children) {
    module.createView(parent, CQXString("RCTRawText"), 1, Value::makeObject());
    for (unsigned long long child : children) module.createView(child, CQXString("RCTRawText"), 1, Value());
    module.setChildren(parent, children);
  }
  size_t Errors(const LogCapture& log) const {
    size_t count = 0;
    for (const CapturedLine& line : log.Lines()) count += line.severity == CQXLogSeverity::Error ? 1 : 0;
    return count;
  }

  // The order of these members matters: the tree points to the bridge and the module to the
  // registry, so the later ones are destroyed first, while what they point to still exists.
  MainLoop loop;
  RecordingBridge bridge;
  UIManagerModule::ViewModuleRegistry registry;
  qx::react::ShadowTree tree{&bridge, nullptr};
  UIManagerModule module{&registry};
};

TEST_F(UIManagerTest, CreateUpdateAndSetChildrenReachTheTree) {
  EXPECT_EQ(module.moduleName(), "UIManager");
  EXPECT_EQ(module.GetShadowTree(), &tree);
  LogCapture log;
  Family(10, {11, 12});
  EXPECT_EQ(log.Count("createView: 11, RCTRawText, 1"), 1u);
  EXPECT_EQ(Children(10), (Tags{11, 12}));
  // An empty list does not clear the parent: 11 and 12 stay.
  module.setChildren(10, {});
  EXPECT_EQ(Children(10), (Tags{11, 12}));

  module.updateView(11, CQXString("RCTRawText"), Value::makeObject({{"text", "a"}}));
  // Null props are an update without changes.
  module.updateView(11, CQXString("RCTRawText"), Value());
  EXPECT_EQ(Node(11)->GetProps(), Value::makeObject({{"text", "a"}}));
  EXPECT_EQ(Errors(log), 0u);
}

TEST_F(UIManagerTest, ManageChildrenMovesThenAddsThenRemoves) {
  // In the rows below, {} is a null argument and List{} a list that is present but empty. Tags are
  // written for a base of zero and shifted for each case.
  const struct {
    const char* name;
    Indices moveFrom, moveTo, addTags, addAt, removeAt;
    Tags children;
  } cases[] = {
      {"all null", {}, {}, {}, {}, {}, {11, 12, 13}},
      {"empty lists", List{}, List{}, List{}, List{}, List{}, {11, 12, 13}},
      {"moves without targets", List{0}, {}, List{14}, List{0}, List{1}, {14, 12, 13}},
      {"additions without places", List{0}, List{2}, List{14}, {}, {}, {12, 13, 11}},
      // The removal index counts the children after the move and the addition: 11 goes.
      {"all three", List{0}, List{2}, List{14}, List{1}, List{3}, {12, 14, 13}},
  };
  unsigned long long parent = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a parent and tags of its own, since nodes from earlier cases stay in the tree.
    // Parent 10 gets 111, 112 and 113, with 114 as the addition; parent 14 gets 151 to 153 and
    // 154.
    Family(parent, {11 + parent * 10, 12 + parent * 10, 13 + parent * 10});
    module.createView(14 + parent * 10, CQXString("RCTRawText"), 1, Value());
    // Copied because the case is const. Only this list holds tags and needs the shift; the other
    // four hold positions.
    Indices addTags = c.addTags;
    if (addTags) {
      for (unsigned long long& tag : *addTags) tag += parent * 10;
    }
    LogCapture log;
    // Traced for "all three": 11, 12, 13 becomes 12, 13, 11 by the move, 12, 14, 13, 11 by the
    // addition at 1, and 12, 14, 13 by the removal at 3. In "moves without targets" the move is
    // skipped, 14 goes in at 0, and the removal at 1 takes 11.
    module.manageChildren(parent, c.moveFrom, c.moveTo, addTags, c.addAt, c.removeAt);
    Tags expected;
    for (uint64_t tag : c.children) expected.push_back(tag + parent * 10);
    EXPECT_EQ(Children(parent), expected);
    EXPECT_EQ(log.Count("manageChildren"), 1u);
    // Half a pair, such as moves without targets, is passed over without an error.
    EXPECT_EQ(Errors(log), 0u);
    ++parent;
  }
}

TEST_F(UIManagerTest, TheMethodsThatOnlyLogLeaveTheRootInPlace) {
  Family(10, {11});
  // Tag 1 is the tree's root and needs no createView.
  module.setChildren(1, {10});
  LogCapture log;
  module.removeRootView();
  module.replaceExistingNonRootView();
  module.removeSubviewsFromContainerWithID();
  for (const char* name : {"removeRootView", "replaceExistingNonRootView", "removeSubviewsFromContainerWithID"}) {
    EXPECT_EQ(log.Count(name), 1u) << name;
  }
  EXPECT_EQ(Children(1), Tags{10});
  EXPECT_EQ(Children(10), Tags{11});
  // These methods must not put off any work either: nothing may be left in the main loop's queue.
  EXPECT_EQ(loop.QueuedEvents(), 0u);
}

TEST_F(UIManagerTest, AClassRegisteredAfterTheTreeWasConnectedCannotBeCreated) {
  // The fixture's constructor has already connected the tree, so this entry comes too late for it.
  registry.AddViewModule<qx::react::ReactComponent>("Late");
  LogCapture log;
  module.createView(5, CQXString("Late"), 1, Value::makeObject());
  EXPECT_EQ(Node(5), nullptr);
  EXPECT_EQ(log.Count("Assertion failed: No entry for React class name 'Late'!"), 1u);
  // A new connection hands the tree the registry as it is now.
  module.SetShadowTree(&tree);
  // Tag 5 can be used again because the failed call left no node behind.
  module.createView(5, CQXString("Late"), 1, Value::makeObject());
  EXPECT_NE(Node(5), nullptr);
}

TEST_F(UIManagerTest, JavaScriptCallsWaitForTheDeferredRunAndThenBuildTheTree) {
  const std::vector<qx::react::NativeModuleBase::Method> methods = module.exportedMethods();
  std::vector<std::string> names;
  for (const auto& method : methods) names.push_back(method.name);
  // JavaScript calls by method id: the order is the module's interface.
  EXPECT_EQ(names, (std::vector<std::string>{"getConstantsForViewManager",
                                             "createView",
                                             "removeSubviewsFromContainerWithID",
                                             "replaceExistingNonRootView",
                                             "measure",
                                             "measureInWindow",
                                             "measureLayout",
                                             "measureLayoutRelativeToParent",
                                             "findSubviewIn",
                                             "setJSResponder",
                                             "clearJSResponder",
                                             "dispatchViewManagerCommand",
                                             "showPopupMenu",
                                             "setLayoutAnimationEnabledExperimental",
                                             "configureNextLayoutAnimation",
                                             "sendAccessibilityEvent",
                                             "takeSnapshot",
                                             "removeRootView",
                                             "updateView",
                                             "focus",
                                             "blur",
                                             "manageChildren",
                                             "setChildren"}));
  // Finds a method by name and calls it the way the bridge would, with its arguments in one array.
  // The two null pointers stand in the places of the callbacks, which none of the methods called
  // here needs.
  const auto call = [&methods](const std::string& name, Value args) {
    for (const auto& method : methods) {
      if (method.name == name) method.asyncFunction(std::move(args), nullptr, nullptr);
    }
  };
  call("createView", Value::makeArray(9, "RCTRawText", 1, Value::makeObject()));
  call("createView", Value::makeArray(10, "RCTRawText", 1, Value::makeObject({{"text", "a"}})));
  call("createView", Value::makeArray(11, "RCTRawText", 1, nullptr));
  call("setChildren", Value::makeArray(9, Value::makeArray(10)));
  // The arguments go by position: parent, moveFrom, moveTo, addTags, addAt, removeAt. Here 11 is
  // added to 10 at place 0, and the nulls leave out moves and removals.
  call("manageChildren", Value::makeArray(10, nullptr, nullptr, Value::makeArray(11), Value::makeArray(0), nullptr));
  call("updateView", Value::makeArray(10, "RCTRawText", Value::makeObject({{"text", "b"}})));
  // The two arguments are more than the method takes; the call must still go through and be logged
  // once.
  call("removeRootView", Value::makeArray(1, 2));
  // Nothing has run yet, so even the first views are not there.
  EXPECT_EQ(Node(10), nullptr);

  LogCapture log;
  qx::react::NativeModuleBase::RunDeferredCalls();
  // The calls must run in the order they were made: setChildren needs 9 and 10 created before it,
  // and the text ends as "b" only if the update follows the creation with "a".
  EXPECT_EQ(Children(9), Tags{10});
  EXPECT_EQ(Children(10), Tags{11});
  EXPECT_EQ(Node(10)->GetProps(), Value::makeObject({{"text", "b"}}));
  EXPECT_EQ(log.Count("removeRootView"), 1u);
  EXPECT_EQ(Errors(log), 0u);
}

}  // namespace
}  // namespace qxtest
