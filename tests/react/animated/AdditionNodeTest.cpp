// The "addition" node: the sum of its inputs' value + offset at each update, inputs found by tag
// every time (so they may come later or go earlier), and the ways its "input" tags are read.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "AnimatedGraphTestSupport.h"
#include "animated/AdditionAnimatedNode.h"
#include "support/QxLogCapture.h"

namespace qxtest {
namespace {

using qx::dyn::Value;

class AdditionNodeTest : public AnimatedGraphFixture {};

TEST_F(AdditionNodeTest, SumsItsInputsAtEachUpdate) {
  MakeValue(1, 3.0);
  MakeValue(2, 4.0, 1.0);
  ASSERT_TRUE(Make(3, R"({"type": "props", "props": {}})"));
  ASSERT_TRUE(Make(4, R"({"type": "addition", "input": [1, 2]})"));
  ValueNode(4).SetOffset(0.5);
  const struct {
    const char* input;
    double expected;
    size_t errors;  // logged by each update
  } cases[] = {
      {"[1, 2]", 8, 0},
      {"[1, 1]", 6, 0},
      {"[]", 0, 0},
      {"[1, 99]", 3, 1},
      {"[3, 2]", 5, 1},
      // Another addition node adds its sum and its own offset.
      {"[4, 1]", 11.5, 0},
      // Tags in other forms that convert to integers.
      {R"(["1", 2.0, true])", 11, 0},
      {R"(["2  "])", 5, 0},
  };
  uint64_t tag = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_TRUE(Make(++tag, std::string(R"({"type": "addition", "input": )") + c.input + "}"));
    Node(4).Update();
    for (int update = 0; update < 2; ++update) {
      LogCapture log;
      Node(tag).Update();
      EXPECT_DOUBLE_EQ(ValueNode(tag).GetValue(), c.expected);
      EXPECT_EQ(log.Lines().size(), c.errors);
    }
  }
  EXPECT_DOUBLE_EQ(ValueNode(4).GetValue(), 8.5);

  ASSERT_TRUE(Make(30, R"({"type": "addition"})"));
  Node(30).Update();
  EXPECT_DOUBLE_EQ(ValueNode(30).GetValue(), 0.0);
}

TEST_F(AdditionNodeTest, FindsInputsByTagAtEachUpdate) {
  // Tags beyond 32 bits stay whole.
  const uint64_t late = (uint64_t{1} << 40) + 7;
  ASSERT_TRUE(Make(1, R"({"type": "addition", "input": [1099511627783, 2]})"));
  MakeValue(2, 1.0);
  {
    LogCapture log;
    Node(1).Update();
    EXPECT_EQ(log.Count("Animated node with tag 1099511627783 does not exist."), 1u);
    EXPECT_DOUBLE_EQ(ValueNode(1).GetValue(), 1.0);
  }
  MakeValue(late, 2.0);
  LogCapture log;
  Node(1).Update();
  EXPECT_EQ(log.Lines().size(), 0u);
  EXPECT_DOUBLE_EQ(ValueNode(1).GetValue(), 3.0);
  // The node never held its input: changes show at the next update.
  ValueNode(late).SetRawValue(5.0);
  EXPECT_DOUBLE_EQ(ValueNode(1).GetValue(), 3.0);
  Node(1).Update();
  EXPECT_DOUBLE_EQ(ValueNode(1).GetValue(), 6.0);
  EXPECT_EQ(dynamic_cast<qx::react::AdditionAnimatedNode&>(Node(1)).GetInputTags(), (std::vector<uint64_t>{late, 2}));
}

TEST_F(AdditionNodeTest, RefusesInputsThatAreNotTags) {
  for (const char* config : {R"({"type": "addition", "input": 5})", R"({"type": "addition", "input": {"0": 1}})",
                             R"({"type": "addition", "input": [1.5]})", R"({"type": "addition", "input": ["x"]})",
                             R"({"type": "addition", "input": [null]})", R"({"type": "addition", "input": [[1]]})",
                             R"({"type": "addition", "input": [1e30]})"}) {
    SCOPED_TRACE(config);
    LogCapture log;
    EXPECT_FALSE(Make(1, config));
    EXPECT_EQ(log.Count("Bad config for animated node with tag 1: "), 1u);
  }
}

}  // namespace
}  // namespace qxtest
