// The focus manager on a React screen: the links, flags and focus roots it writes onto the engine
// views of React tags, and where the focus goes with them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KeyNavigationTestSupport.h"
#include "view/QxFocus.h"
#include "view/QxSceneView.h"
#include "viewmodules/FocusManagerModule.h"

namespace qxtest {
namespace {

// Calls reach the module in two ways: Call from C++, and Run through the bundle's JavaScript. The
// tests then read the links back from the engine views or press keys and watch the focus.
class FocusManagerTest : public KeyNavigationTest {
 protected:
  CQXSceneView* View(uint64_t tag) const { return dynamic_cast<CQXSceneView*>(Counterpart(tag)); }
  // Comparing with tags relies on an engine view's unique number being its React tag. The tag
  // asked about must have a scene view: 6 and 7 give a null View, which is dereferenced here.
  uint64_t LinkOf(uint64_t tag, int32_t direction) const {
    CQXSceneView* target = View(tag)->GetNextFocus(direction);
    return target != nullptr ? static_cast<uint64_t>(target->GetUniqueNumber()) : 0;
  }
  // Clears the four focusable views only, since they alone carry links in the table. The loop
  // needs the directions to be consecutive from Up to Reverse.
  void ClearLinks() {
    for (const uint64_t tag : {3, 4, 5, 9}) {
      for (int32_t direction = CQXFocus::Up; direction <= CQXFocus::Reverse; ++direction) {
        View(tag)->SetNextFocus(nullptr, direction);
      }
    }
  }
  // The module runs within the call, so its effect can be read on the next line. A failed
  // assertion leaves only this helper, not the test.
  void Call(const std::string& method, qx::dyn::Value arguments) {
    auto* module = Module<qx::react::FocusManagerModule>("FocusManager");
    ASSERT_NE(module, nullptr);
    module->CallMethod(method, std::move(arguments));
  }
};

// Forward and reverse are linked in pairs, and relinking undoes the old pair: 3 to 4 forward also
// sets 4's Reverse to 3, then 3 to 5 sets 5's Reverse to 3 and empties 4's.
TEST_F(FocusManagerTest, NextFocusLinksAsEachCallLeavesThem) {
  StartAndMount();
  struct Link {
    uint64_t from;
    uint64_t to;
    const char* direction;
  };
  struct Expected {
    uint64_t tag;
    int32_t direction;
    uint64_t target;  // 0: no link
  };
  struct Case {
    const char* name;
    std::vector<Link> calls;
    std::vector<Expected> links;
    const char* logged;  // a text the log then holds, or null
  };
  using F = CQXFocus;
  const Case cases[] = {
      {"forward again",
       {{3, 4, "forward"}, {3, 5, "forward"}},
       {{3, F::Forward, 5}, {5, F::Reverse, 3}, {4, F::Reverse, 0}},
       nullptr},
      {"reverse", {{3, 4, "reverse"}}, {{3, F::Reverse, 4}, {4, F::Forward, 3}}, nullptr},
      {"spatial is one-way",
       {{3, 4, "left"}},
       {{3, F::Left, 4}, {4, F::Right, 0}, {4, F::Left, 0}, {4, F::Forward, 0}},
       nullptr},
      {"to itself", {{3, 3, "right"}}, {{3, F::Right, 3}}, nullptr},
      {"to a text drops the link", {{3, 4, "down"}, {3, 6, "down"}}, {{3, F::Down, 0}}, nullptr},
      {"to a node without engine node drops it", {{3, 4, "down"}, {3, 7, "down"}}, {{3, F::Down, 0}}, nullptr},
      {"a name in other case", {{3, 4, "Up"}}, {{3, F::Up, 0}}, "Failed to process args for native module"},
      {"a name with a space", {{3, 4, " up"}}, {{3, F::Up, 0}}, "Failed to process args for native module"},
      {"to an unknown tag",
       {{3, 4, "up"}, {3, 99, "up"}},
       {{3, F::Up, 4}},
       "setNextFocus: no shadow node has the tag 99"},
      {"from an unknown tag", {{99, 4, "up"}}, {{4, F::Down, 0}}, "setNextFocus: no shadow node has the tag 99"},
      {"from a text", {{6, 4, "up"}}, {{4, F::Down, 0}}, "setNextFocus: the engine node of tag 6 is not a scene view"},
      {"from a node without engine node",
       {{7, 4, "up"}},
       {{4, F::Down, 0}},
       "setNextFocus: the shadow node of tag 7 has no engine node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLinks();
    // Several cases expect the same text exactly once, such as the one for tag 99, so a message
    // left from an earlier case would make the count 2.
    log.Clear();
    for (const Link& link : c.calls)
      Call("setNextFocus", qx::dyn::Value::makeArray(link.from, link.to, link.direction));
    for (const Expected& expected : c.links) {
      EXPECT_EQ(LinkOf(expected.tag, expected.direction), expected.target) << expected.tag << " " << expected.direction;
    }
    // A null text leaves the log unchecked; it does not demand silence.
    if (c.logged != nullptr) EXPECT_EQ(log.Count(c.logged), 1u);
  }
}

// The tags fail at different steps: 99 has no shadow node, 7 has one without an engine node, and 6
// has an engine node that is no scene view.
TEST_F(FocusManagerTest, FlagsOfUnknownOrUnfitTagsAreLeftAloneWithAWarning) {
  StartAndMount();
  Call("setFocusable", qx::dyn::Value::makeArray(99, true));
  Call("setFocusable", qx::dyn::Value::makeArray(6, true));
  Call("setFocusable", qx::dyn::Value::makeArray(7, true));
  Call("setFocusRoot", qx::dyn::Value::makeArray(99, true));
  Call("setFocusRoot", qx::dyn::Value::makeArray(7, true));
  EXPECT_EQ(log.Count("setFocusable: no shadow node has the tag 99"), 1u);
  EXPECT_EQ(log.Count("setFocusable: the engine node of tag 6 is not a scene view"), 1u);
  EXPECT_EQ(log.Count("setFocusable: the shadow node of tag 7 has no engine node"), 1u);
  EXPECT_EQ(log.Count("setFocusRoot: no shadow node has the tag 99"), 1u);
  EXPECT_EQ(log.Count("setFocusRoot: the shadow node of tag 7 has no engine node"), 1u);

  // A text takes the focus-root flag: any engine node may be a focus root.
  Call("setFocusRoot", qx::dyn::Value::makeArray(6, true));
  EXPECT_TRUE(Counterpart(6)->IsFocusRoot());
}

TEST_F(FocusManagerTest, JavaScriptsLinksAndFlagsDecideWhereTheFocusGoes) {
  StartAndMount();
  // Focus is put back on the starting view before each key, so no step depends on where the last
  // one ended.
  const auto from = [&](uint64_t tag, CQXKeyEvent::KeyCode key) {
    Tree()->Focus(tag);
    ASSERT_TRUE(FocusReaches(tag));
    Press(key);
  };

  // Without links the engine's own search goes right to the neighbour.
  from(3, CQXKeyEvent::ArrowRight);
  ASSERT_TRUE(FocusReaches(4));

  // Run returns after the step's module call has run, so the link stands before the key is posted.
  Run("skipToFive");
  from(3, CQXKeyEvent::ArrowRight);
  ASSERT_TRUE(FocusReaches(5));

  Run("stayOnThree");
  from(3, CQXKeyEvent::ArrowRight);
  // Waiting for focus on 3 would succeed at once, before the key had any effect, so update passes
  // are run first.
  Settle();
  EXPECT_EQ(Focused(), Counterpart(3));

  // An unknown direction name changes nothing: still on 3.
  Run("upperCase");
  from(3, CQXKeyEvent::ArrowRight);
  Settle();
  EXPECT_EQ(Focused(), Counterpart(3));

  // Without the link, 4 taken out of the focus order is skipped.
  View(3)->SetNextFocus(nullptr, CQXFocus::Right);
  // View 4 stays unfocusable from here on; the later steps only go down from 3.
  Run("fourOff");
  from(3, CQXKeyEvent::ArrowRight);
  ASSERT_TRUE(FocusReaches(5));

  // Down leaves the row for 9, unless the row is the focus root.
  from(3, CQXKeyEvent::ArrowDown);
  ASSERT_TRUE(FocusReaches(9));
  Run("rowIsRoot");
  from(3, CQXKeyEvent::ArrowDown);
  Settle();
  EXPECT_EQ(Focused(), Counterpart(3));
  // Clearing the flag on row 2 opens the way to 9, which lies in row 8, outside the former root.
  Call("setFocusRoot", qx::dyn::Value::makeArray(2, false));
  from(3, CQXKeyEvent::ArrowDown);
  ASSERT_TRUE(FocusReaches(9));
}

}  // namespace
}  // namespace qxtest
