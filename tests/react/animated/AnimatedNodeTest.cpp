// The computing kinds of the animated node graph: children lists, value nodes with their offsets
// and listeners, the arithmetic and clamp kinds, interpolation, tracking, the operations a kind
// does not support, and configs that are refused at creation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AnimatedGraphTestSupport.h"
#include "animated/InterpolationAnimatedNode.h"
#include "dynamic/QxDynJson.h"
#include "support/QxLogCapture.h"

namespace qxtest {
namespace {

using qx::dyn::Value;

// Each test builds nodes by tag in a fresh manager, sets the raw value of an input, calls Update
// on the node under test, then reads its value. Nothing passes from node to node by itself here,
// so inputs have to be set before the Update that should see them. Log captures are opened just
// before the step whose messages are counted. Tags can repeat between tests but not within one,
// because a tag in use keeps its first node.
class AnimatedNodeTest : public AnimatedGraphFixture {};

// Joined with "No-op " and the operation's name, this has to give the whole logged message, as in
// "No-op SetOffset invoked. This should not...".
constexpr const char* kAnimatedNoOpSuffix = " invoked. This should not happen if Animations are setup correctly.";

// The two sides of a connection are kept apart: a parent lists a child once per AddChild, while an
// interpolation node holds a single parent.
TEST_F(AnimatedNodeTest, ChildrenKeepDuplicatesAndTellTheChild) {
  MakeValue(1, 2.0);
  MakeValue(2, 3.0);
  ASSERT_TRUE(Make(3, R"({"type": "interpolation", "inputRange": [0, 10], "outputRange": [0, 100]})"));
  // GetParent needs the concrete type. The pointer is used to the end of the test, which works
  // because node 3 is never dropped.
  auto* interpolation = dynamic_cast<qx::react::InterpolationAnimatedNode*>(&Node(3));
  Connect(1, 3);
  Connect(1, 3);
  Connect(2, 3);
  EXPECT_EQ(Node(1).GetChildren().size(), 2u);
  // Attached last to node 2: that is the parent it reads.
  EXPECT_EQ(interpolation->GetParent(), &Node(2));
  interpolation->Update();
  // Node 2 holds 3, which maps from 0..10 to 0..100 as 30. Reading node 1 instead would give 20,
  // so the result shows which parent was used.
  EXPECT_DOUBLE_EQ(ValueNode(3).GetValue(), 30.0);

  // Detaching from either parent forgets the parent, and the node stops following.
  Node(1).RemoveChild(manager.GetNode(3));
  // One RemoveChild takes out one of the two equal entries.
  EXPECT_EQ(Node(1).GetChildren().size(), 1u);
  EXPECT_EQ(interpolation->GetParent(), nullptr);
  // Had node 3 still followed node 2, this 5 would turn its value into 50.
  ValueNode(2).SetRawValue(5.0);
  interpolation->Update();
  EXPECT_DOUBLE_EQ(ValueNode(3).GetValue(), 30.0);
  Connect(2, 3);
  interpolation->Update();
  EXPECT_DOUBLE_EQ(ValueNode(3).GetValue(), 50.0);

  // A child that is not listed changes nothing; a null one is logged.
  Node(2).RemoveChild(manager.GetNode(1));
  // One entry is from the first Connect, which detaching from node 1 left in place, and the other
  // is from the reconnect.
  EXPECT_EQ(Node(2).GetChildren().size(), 2u);
  LogCapture log;
  Node(1).AddChild(nullptr);
  Node(1).RemoveChild(nullptr);
  EXPECT_EQ(log.Count("Assertion failed: Null child passed to AnimatedNode::AddChild."), 1u);
  EXPECT_EQ(log.Count("Assertion failed: Null child passed to AnimatedNode::RemoveChild."), 1u);
  EXPECT_EQ(Node(1).GetChildren().size(), 1u);

  // A parent dropped while still connected lets go of the node as it goes.
  manager.DropAnimatedNode(2);
  ASSERT_EQ(manager.GetNode(2), nullptr);
  EXPECT_EQ(interpolation->GetParent(), nullptr);
  interpolation->Update();
  // Without a parent, Update keeps the last result instead of resetting it.
  EXPECT_DOUBLE_EQ(ValueNode(3).GetValue(), 50.0);
}

TEST_F(AnimatedNodeTest, ValueOffsetsAndListener) {
  ASSERT_TRUE(Make(1, R"({"type": "value", "value": 10, "offset": 5})"));
  qx::react::ValueAnimatedNode& node = ValueNode(1);
  EXPECT_DOUBLE_EQ(node.GetValue(), 15.0);
  // Mode 0 moves the raw value into the offset: 10 and 5 become 0 and 15. Mode 1 below moves it
  // all back into the raw value. The sum stays 15 both ways.
  node.ModifyOffset(0);
  EXPECT_DOUBLE_EQ(node.GetRawValue(), 0.0);
  EXPECT_DOUBLE_EQ(node.GetOffset(), 15.0);
  node.ModifyOffset(1);
  EXPECT_DOUBLE_EQ(node.GetRawValue(), 15.0);
  EXPECT_DOUBLE_EQ(node.GetOffset(), 0.0);
  {
    LogCapture log;
    node.ModifyOffset(2);
    EXPECT_EQ(log.Count("Unknown offset modification."), 1u);
    EXPECT_DOUBLE_EQ(node.GetRawValue(), 15.0);
  }
  // SetOffset replaces the offset and leaves the raw value alone, so the node now gives 15 - 5 =
  // 10, the number the checks below expect.
  node.SetOffset(-5.0);
  EXPECT_DOUBLE_EQ(node.GetRawValue(), 15.0);

  Value props = Value::makeObject();
  node.CollectViewUpdates("opacity", props);
  EXPECT_EQ(props, Value::makeObject({{"opacity", 10.0}}));

  // Only a plain value node calls its listener, with value + offset.
  std::vector<double> heard;
  node.SetValueListener([&heard](double value) { heard.push_back(value); });
  node.Update();
  ASSERT_TRUE(Make(2, R"({"type": "addition", "input": [1]})"));
  // The sign is flipped so that a call from the addition node would show up in the shared list as
  // -10.
  ValueNode(2).SetValueListener([&heard](double value) { heard.push_back(-value); });
  ValueNode(2).Update();
  EXPECT_DOUBLE_EQ(ValueNode(2).GetValue(), 10.0);
  // A single entry also shows that setting a listener does not call it; only Update does.
  EXPECT_EQ(heard, std::vector<double>{10.0});
  node.SetValueListener(nullptr);
  node.Update();
  EXPECT_EQ(heard.size(), 1u);
}

// Each call has to log exactly one error and change nothing. The lambdas look their nodes up when
// called and hold props by reference.
TEST_F(AnimatedNodeTest, UnsupportedOperationsOnlyLog) {
  MakeValue(1, 1.0);
  ASSERT_TRUE(Make(2, R"({"type": "props", "props": {}})"));
  ASSERT_TRUE(Make(3, R"({"type": "style", "style": {}})"));
  Value props = Value::makeObject();
  const struct {
    const char* operation;
    std::function<void()> call;
  } cases[] = {
      {"RestoreDefaultValues", [&] { Node(1).RestoreDefaultValues(); }},
      {"ConnectToView", [&] { Node(1).ConnectToView(5); }},
      {"DisconnectToView", [&] { Node(3).DisconnectToView(5); }},
      {"CollectViewUpdates", [&] { Node(2).CollectViewUpdates("x", props); }},
      {"UseValue", [&] { Node(2).UseValue([](double) { ADD_FAILURE() << "a props node has no value"; }); }},
      {"SetOffset", [&] { Node(3).SetOffset(1.0); }},
      {"ModifyOffset", [&] { Node(2).ModifyOffset(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // A new capture per case keeps the lines of earlier calls out of the count.
    LogCapture log;
    c.call();
    // This has to be an ASSERT, since the first line is read right after it.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].tag, "AnimatedNode");
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
    EXPECT_EQ(log.Lines()[0].message, std::string("No-op ") + c.operation + kAnimatedNoOpSuffix);
  }
  EXPECT_EQ(props, Value::makeObject());
  EXPECT_DOUBLE_EQ(ValueNode(1).GetValue(), 1.0);
}

TEST_F(AnimatedNodeTest, ArithmeticKinds) {
  // Inputs: 10 -> 10, 11 -> 3, 12 -> 2, 13 -> 0, 14 -> 5, 15 -> -7; 99 does not exist; 20 has no value.
  MakeValue(10, 10.0);
  // Value 2 plus offset 1 makes the 3 in the list above, so the cases also show that inputs count
  // with their offsets.
  MakeValue(11, 2.0, 1.0);
  MakeValue(12, 2.0);
  MakeValue(13, 0.0);
  MakeValue(14, 5.0);
  MakeValue(15, -7.0);
  ASSERT_TRUE(Make(20, R"({"type": "props", "props": {}})"));
  // An input that is missing or has no value is logged and skipped. For subtraction the next
  // usable input then becomes the start: [99, 11] gives 3, while [10, 11, 12] gives 10 - 3 - 2 =
  // 5. A zero divisor is skipped too, so 10 stays 10. The modulus takes the sign of its input: -7
  // by 5 gives -2.
  const struct {
    const char* config;
    double before;  // the node's value field before the update
    double expected;
    std::vector<std::string> logs;
  } cases[] = {
      {R"({"type": "subtraction", "input": [10, 11, 12]})", 0, 5, {}},
      {R"({"type": "subtraction", "input": [99, 11]})", 0, 3, {"Animated node with tag 99 does not exist."}},
      {R"({"type": "subtraction", "input": [99, 20]})", 7, 7, {"does not exist", "No-op UseValue"}},
      {R"({"type": "multiplication", "input": [11, 12]})", 0, 6, {}},
      {R"({"type": "multiplication", "input": [11]})", 0, 0, {}},
      {R"({"type": "multiplication", "input": [12, 99]})", 0, 2, {"does not exist"}},
      {R"({"type": "multiplication", "input": [12, 20]})", 0, 2, {"No-op UseValue"}},
      {R"({"type": "division", "input": [10, 13]})", 0, 10, {"Detected division by zero."}},
      {R"({"type": "division", "input": [13, 14]})", 0, 0, {}},
      {R"({"type": "division", "input": [10, 14, 12]})", 0, 1, {}},
      {R"({"type": "division", "input": [99]})", 4, 4, {"does not exist"}},
      {R"({"type": "modulus", "input": 15, "modulus": 5})", 0, -2, {}},
      {R"({"type": "modulus", "input": 99, "modulus": 5})", 1, 1, {"does not exist"}},
  };
  // Tags start at 101, clear of the inputs, of the missing 99 and of the 200 used below.
  uint64_t tag = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    ASSERT_TRUE(Make(++tag, c.config));
    // Seeding the field shows that a node with no usable input keeps its value: 7 stays 7 rather
    // than becoming 0.
    ValueNode(tag).SetRawValue(c.before);
    LogCapture log;
    Node(tag).Update();
    EXPECT_DOUBLE_EQ(ValueNode(tag).GetValue(), c.expected);
    ASSERT_EQ(log.Lines().size(), c.logs.size());
    for (size_t index = 0; index < c.logs.size(); ++index) {
      // Messages are compared in order, so the inputs must be read in the order they are listed.
      EXPECT_NE(log.Lines()[index].message.find(c.logs[index]), std::string::npos) << log.Lines()[index].message;
    }
  }

  ASSERT_TRUE(Make(200, R"({"type": "modulus", "input": 14, "modulus": 0})"));
  Node(200).Update();
  EXPECT_TRUE(std::isnan(ValueNode(200).GetValue()));
}

// The node adds each change of its input to its own value, then clamps: 0 + 4 = 4, 4 + 16 is cut
// to 10, 10 - 5 = 5, 5 - 45 is cut to 0, 0 + 5 = 5. The last input, -25, is far below the minimum
// and still gives 5, because only the change counts. Steps depend on those before them.
TEST_F(AnimatedNodeTest, DiffClampFollowsChangesWithinItsBounds) {
  MakeValue(1, 0.0);
  ASSERT_TRUE(Make(2, R"({"type": "diffclamp", "input": 1, "min": 0, "max": 10})"));
  const double inputs[] = {4, 20, 15, -30, -25};
  const double expected[] = {4, 10, 5, 0, 5};
  for (size_t step = 0; step < std::size(inputs); ++step) {
    ValueNode(1).SetRawValue(inputs[step]);
    Node(2).Update();
    EXPECT_DOUBLE_EQ(ValueNode(2).GetValue(), expected[step]) << "step " << step;
  }
}

TEST_F(AnimatedNodeTest, Interpolation) {
  // With three points, 1.5 falls between 1 and 2 and gives 20; beyond the ends the outermost
  // segment is continued, so 3 gives 30 + 20 = 50. Unknown extrapolation types are logged and act
  // as "extend". An output list longer than the input list is accepted and its surplus ignored: 3
  // lies between 2 and 4, halfway from 30 to 70.
  const struct {
    const char* ranges;
    const char* left;
    const char* right;
    double x;
    double expected;  // NaN: not a number
    const char* log;
  } cases[] = {
      {R"("inputRange": [0, 1], "outputRange": [0, 100])", "extend", "extend", 0.5, 50, nullptr},
      {R"("inputRange": [0, 1], "outputRange": [0, 100])", "extend", "extend", 2, 200, nullptr},
      {R"("inputRange": [0, 1], "outputRange": [0, 100])", "extend", "clamp", 2, 100, nullptr},
      {R"("inputRange": [0, 1], "outputRange": [0, 100])", "extend", "identity", 2, 2, nullptr},
      {R"("inputRange": [0, 1], "outputRange": [0, 100])", "clamp", "extend", -1, 0, nullptr},
      {R"("inputRange": [0, 1], "outputRange": [0, 100])", "identity", "extend", -1, -1, nullptr},
      {R"("inputRange": [0, 1], "outputRange": [0, 100])", "mirror", "extend", -1, -100,
       "Invalid extrapolation type mirror for left extrapolation."},
      {R"("inputRange": [0, 1], "outputRange": [0, 100])", "extend", "", 3, 300,
       "Invalid extrapolation type  for right extrapolation."},
      {R"("inputRange": [0, 1, 2], "outputRange": [0, 10, 30])", "extend", "extend", 1.5, 20, nullptr},
      {R"("inputRange": [0, 1, 2], "outputRange": [0, 10, 30])", "extend", "extend", 3, 50, nullptr},
      {R"("inputRange": [0, 1, 2], "outputRange": [0, 10, 30])", "extend", "extend", -1, -10, nullptr},
      {R"("inputRange": [0, 1, 2, 4], "outputRange": [0, 10, 30, 70, 99])", "extend", "extend", 3, 50, nullptr},
      {R"("inputRange": [1, 1], "outputRange": [0, 1])", "extend", "extend", 1, NAN, "Detected division by zero."},
      // Limits equal once narrowed to floats count as one point.
      {R"("inputRange": [1, 1.00000001], "outputRange": [0, 1])", "extend", "extend", 1, NAN,
       "Detected division by zero."},
  };
  MakeValue(1, 0.0);
  uint64_t tag = 10;
  for (const auto& c : cases) {
    const std::string config = std::string(R"({"type": "interpolation", )") + c.ranges + R"(, "extrapolateLeft": ")" +
                               c.left + R"(", "extrapolateRight": ")" + c.right + R"("})";
    SCOPED_TRACE(config + " at " + std::to_string(c.x));
    ASSERT_TRUE(Make(++tag, config));
    // An interpolation node takes its input from the parent it is connected to, not from a tag in
    // its config. Node 1 gathers a child per case, but only the newest is updated.
    Connect(1, tag);
    ValueNode(1).SetRawValue(c.x);
    LogCapture log;
    Node(tag).Update();
    // NaN equals nothing, itself included, so it needs its own check.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(ValueNode(tag).GetValue()));
    } else {
      EXPECT_DOUBLE_EQ(ValueNode(tag).GetValue(), c.expected);
    }
    // Counting all lines makes an unexpected message fail the case too.
    EXPECT_EQ(log.Lines().size(), c.log ? 1u : 0u);
    if (c.log) {
      EXPECT_EQ(log.Count(c.log), 1u);
    }
  }
}

TEST_F(AnimatedNodeTest, TrackingRestartsTheAnimationTowardItsTarget) {
  MakeValue(1, 40.0, 2.0);
  MakeValue(2, 0.0);
  ASSERT_TRUE(Make(3, R"({"type": "tracking", "animationId": 7, "toValue": 1, "value": 2,
                          "animationConfig": {"type": "spring", "toValue": 0}})"));
  // Each Update reads the target's value plus offset, 40 + 2 = 42 and later 50 + 2 = 52, and
  // starts the configured animation on node 2 with that number as its toValue.
  Node(3).Update();
  ValueNode(1).SetRawValue(50.0);
  Node(3).Update();
  ASSERT_EQ(manager.started.size(), 2u);
  EXPECT_FALSE(manager.started[0].hasEndCallback);
  EXPECT_EQ(manager.started[0].animationId, 7u);
  EXPECT_EQ(manager.started[0].nodeTag, 2u);
  EXPECT_EQ(manager.started[0].config, Value::makeObject({{"type", "spring"}, {"toValue", 42.0}}));
  // The config wrote this as 0; what replaces it has to be a double, so the type is checked apart
  // from the number.
  EXPECT_TRUE(manager.started[0].config["toValue"].isDouble());
  EXPECT_EQ(manager.started[1].config["toValue"], Value(52.0));
  // The tracking node only starts animations; its own value stays untouched.
  EXPECT_DOUBLE_EQ(ValueNode(3).GetValue(), 0.0);

  // A target that is missing or has no value starts nothing.
  ASSERT_TRUE(Make(4, R"({"type": "props", "props": {}})"));
  ASSERT_TRUE(Make(5, R"({"type": "tracking", "animationId": 8, "toValue": 4, "value": 2, "animationConfig": {}})"));
  ASSERT_TRUE(Make(6, R"({"type": "tracking", "animationId": 9, "toValue": 99, "value": 2, "animationConfig": {}})"));
  LogCapture log;
  Node(5).Update();
  Node(6).Update();
  EXPECT_EQ(manager.started.size(), 2u);
  EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(AnimatedNodeTest, BadConfigsAreLoggedAndCreateNothing) {
  // A required scalar that is absent fails like one of the wrong type, with the
  // "int/double/bool/string" error. Interpolation needs at least two input entries, an absent list
  // counting as 0, and at least as many outputs as inputs.
  const struct {
    const char* config;
    const char* error;  // part of the logged error
  } cases[] = {
      {R"([1])", "object"},
      {R"({"value": 1, "offset": 0})", "int/double/bool/string"},
      {R"({"type": ["value"]})", "int/double/bool/string"},
      {R"({"type": "value", "value": 1})", "int/double/bool/string"},
      {R"({"type": "value", "value": "one", "offset": 0})", ""},
      {R"({"type": "subtraction", "input": 3})", "array"},
      {R"({"type": "multiplication", "input": [1, null]})", "int/double/bool/string"},
      {R"({"type": "division", "input": [1.5]})", ""},
      {R"({"type": "modulus", "input": 1})", "int/double/bool/string"},
      {R"({"type": "diffclamp", "input": 1, "min": 0})", "int/double/bool/string"},
      {R"({"type": "interpolation"})", "inputRange needs two entries or more, has 0"},
      {R"({"type": "interpolation", "inputRange": [0], "outputRange": [0]})", "two entries or more, has 1"},
      {R"({"type": "interpolation", "inputRange": [0, 1, 2], "outputRange": [0, 1]})", "outputRange has 2 entries"},
      {R"({"type": "interpolation", "inputRange": {"0": 1}, "outputRange": [0, 1]})", "array"},
      {R"({"type": "interpolation", "inputRange": [0, "x"], "outputRange": [0, 1]})", ""},
      {R"({"type": "tracking", "animationId": 1, "toValue": 2, "value": 3})", "object"},
      {R"({"type": "tracking", "animationId": 1, "toValue": 2, "value": 3, "animationConfig": 4})", "object"},
      {R"({"type": "tracking", "toValue": 2, "value": 3, "animationConfig": {}})", "int/double/bool/string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    LogCapture log;
    // Every case can use tag 1 because none may create it. The look-up inside Make logs into its
    // own capture, so the single line expected here comes from the creation.
    EXPECT_FALSE(Make(1, c.config));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].tag, "NativeAnimatedNodesManager");
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(log.Lines()[0].message.rfind("Bad config for animated node with tag 1: ", 0), 0u)
        << log.Lines()[0].message;
    EXPECT_NE(log.Lines()[0].message.find(c.error), std::string::npos) << log.Lines()[0].message;
  }

  LogCapture log;
  // A well-formed config with an unknown type is reported by an assertion message instead of the
  // "Bad config" one.
  EXPECT_FALSE(Make(1, R"({"type": "exponent"})"));
  EXPECT_EQ(log.Count("Assertion failed: Unsupported node type: exponent."), 1u);
  // A tag already in use keeps its first node.
  MakeValue(2, 1.0);
  MakeValue(2, 9.0);
  EXPECT_DOUBLE_EQ(ValueNode(2).GetValue(), 1.0);
}

}  // namespace
}  // namespace qxtest
