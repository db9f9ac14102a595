// Trees laid out by libs/flexbox and by yoga under node (tests/tools/flexbox).
//
// The reference is yoga 3 with every erratum on: the classic errata, which keep yoga 1.x's
// behaviour, and the stretch erratum, which is the legacy stretch rule of the shared configuration.
// Yoga 1.10 lays out each random tree too. Where it agrees with yoga 3 (both without the legacy
// stretch rule, which 1.10's binding cannot turn on), every node must match the reference within
// 0.01. Where the two generations disagree, the library follows yoga 3 except where yoga 3 is
// plainly wrong and 1.10 (or CSS) is not; the test reports how many trees match which generation
// without failing on them. The hand-picked trees hold one case of each such decision, and
// tests/tools/flexbox/reduce-trees.mjs shrinks a differing random tree to a few nodes.

#include "FlexboxTreeJson.h"
#include "QxTestFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

constexpr int kTreesPerShard = 750;

// Random trees (seed, index) on which both yoga generations agree and the library does not follow
// them, each for a reason named in the issue note: a yoga fault the library does not copy, or a
// corner where the two answers are equally wrong. Listed so that any new difference fails.
constexpr std::pair<int, int> kKnownDifferences[] = {
    {1000, 744},  // min above max: yoga centres auto margins within the max, the container is the min wide
    // No room inside a node along one axis: yoga takes the bound it has along the other axis for
    // its size there; the library, as browsers do, its content's size.
    {1000, 637},
    {1002, 532},
    {1003, 404},
};

bool IsKnownDifference(int seed, int index) {
  for (auto [knownSeed, knownIndex] : kKnownDifferences) {
    if (knownSeed == seed && knownIndex == index) return true;
  }
  return false;
}

class FlexboxDifferential : public ::testing::TestWithParam<int> {};

TEST_P(FlexboxDifferential, RandomTreesMatchYoga) {
  const int seed = 1000 + GetParam();
  rapidjson::Document doc;
  bool skipped = false;
  bool ran = flexboxtest::RunOracle(std::to_string(seed) + " " + std::to_string(kTreesPerShard), doc, skipped);
  if (skipped) GTEST_SKIP() << "node (or npm) is not installed: the yoga comparison cannot run";
  ASSERT_TRUE(ran) << "the yoga oracle failed or wrote no tree list";
  ASSERT_EQ(doc.Size(), static_cast<rapidjson::SizeType>(kTreesPerShard));

  int agreed = 0;
  int knownDifferences = 0;
  int disagreed = 0;
  int followsV3 = 0;
  int followsV1 = 0;
  int refusedByV1 = 0;
  int refusedMatchesV3 = 0;
  size_t nodes = 0;
  for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
    const auto& record = doc[i];
    flexboxtest::JsonTree tree(record["tree"]);
    ASSERT_TRUE(tree.Error().empty()) << tree.Error();
    tree.Layout();
    auto layout = tree.Results();
    nodes += layout.size();
    std::string verdict = record["verdict"].GetString();
    bool matches = flexboxtest::CompareLayout(layout, record["expected"]).empty();
    if (verdict == "agree" && IsKnownDifference(seed, static_cast<int>(i))) {
      knownDifferences++;
      EXPECT_FALSE(matches) << "tree " << i << " of seed " << seed << " matches now: take it off the list";
    } else if (verdict == "agree") {
      agreed++;
      EXPECT_TRUE(matches) << "tree " << i << " of seed " << seed << ": "
                           << flexboxtest::CompareLayout(layout, record["expected"]);
    } else if (verdict == "disagree") {
      disagreed++;
      if (matches) {
        followsV3++;
      } else if (flexboxtest::CompareLayout(layout, record["v1"]).empty()) {
        followsV1++;
      }
    } else {
      refusedByV1++;
      if (matches) refusedMatchesV3++;
    }
  }
  std::printf("seed %d, %zu nodes: yoga generations agree on %d trees (all matched; %d known differences); "
              "disagree on %d: the library follows yoga 3 in %d, 1.10 in %d, neither in %d; 1.10 aborts on %d, "
              "yoga 3 matched in %d\n",
              seed, nodes, agreed, knownDifferences, disagreed, followsV3, followsV1, disagreed - followsV3 - followsV1,
              refusedByV1, refusedMatchesV3);
}

INSTANTIATE_TEST_SUITE_P(FlexboxShards, FlexboxDifferential, ::testing::Range(0, 4));

// Hand-picked trees (tests/tools/flexbox/hand-picked-trees.json): one or a few properties each,
// per-node directions included, which 1.10 cannot run. A tree with a "difference" entry is one
// where the library deliberately leaves yoga 3 (the entry says why): it must still differ.
TEST(FlexboxDifferentialHandPicked, HandPickedTreesMatchYoga3) {
  std::string trees = (qxtest::ToolsDir() / "flexbox" / "hand-picked-trees.json").string();
  rapidjson::Document doc;
  bool skipped = false;
  bool ran = flexboxtest::RunOracle("--trees " + qxtest::ShellQuote(trees), doc, skipped);
  if (skipped) GTEST_SKIP() << "node (or npm) is not installed: the yoga comparison cannot run";
  ASSERT_TRUE(ran) << "the yoga oracle failed or wrote no tree list";
  ASSERT_GT(doc.Size(), 0u);
  for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
    const auto& tree = doc[i]["tree"];
    std::string name = tree.HasMember("name") ? tree["name"].GetString() : std::to_string(i);
    flexboxtest::JsonTree layoutTree(tree);
    ASSERT_TRUE(layoutTree.Error().empty()) << name << ": " << layoutTree.Error();
    layoutTree.Layout();
    std::string difference = flexboxtest::CompareLayout(layoutTree.Results(), doc[i]["expected"]);
    if (tree.HasMember("difference")) {
      EXPECT_FALSE(difference.empty()) << name << " matches yoga 3 now: drop its \"difference\" entry";
    } else {
      EXPECT_TRUE(difference.empty()) << name << ": " << difference;
    }
  }
}

}  // namespace
