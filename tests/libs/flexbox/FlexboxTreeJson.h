#pragma once
// Builds flexbox trees from the JSON of tests/tools/flexbox (generate-trees.mjs, oracle.mjs) and
// reads their layout back, for the differential tests against yoga.

#include "flexbox/QxFlexNode.h"

#include <rapidjson/document.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace flexboxtest {

// The measured leaves of the generated trees, as oracle.mjs measures them.
struct LeafMeasure {
  bool fixed = false;
  double a = 0;
  double b = 0;
  int calls = 0;
};

CQXFlexSize MeasureLeaf(CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode, float height,
                        EQXFlexMeasureMode heightMode);

// A tree built from JSON; owns its nodes and their measure records.
class JsonTree {
 public:
  // Builds the tree of {"width", "height", "direction", "root"}; error is set when it cannot.
  explicit JsonTree(const rapidjson::Value& tree);

  const std::string& Error() const { return m_error; }
  CQXFlexNode* Root() const { return m_nodes.empty() ? nullptr : m_nodes.front().get(); }
  void Layout();
  // Left, top, width and height of every node, depth first.
  std::vector<std::array<float, 4>> Results() const;
  int MeasureCalls() const;
  const std::vector<std::unique_ptr<CQXFlexNode>>& Nodes() const { return m_nodes; }

 private:
  CQXFlexNode* Build(const rapidjson::Value& shape);
  void ApplyStyle(CQXFlexNode& node, const rapidjson::Value& style);

  std::vector<std::unique_ptr<CQXFlexNode>> m_nodes;
  std::vector<std::unique_ptr<LeafMeasure>> m_measures;
  float m_width = QxFlexUndefined;
  float m_height = QxFlexUndefined;
  EQXFlexLayoutDirection m_direction = EQXFlexLayoutDirection::LTR;
  std::string m_error;
};

// Compares a layout with the oracle's rows ([left, top, width, height], null for undefined);
// returns an empty string when every value matches within 0.01, else a description of the first
// differences.
std::string CompareLayout(const std::vector<std::array<float, 4>>& actual, const rapidjson::Value& expected);

// Runs tests/tools/flexbox/run-oracle.sh with the given arguments (shell words, without the output
// file) and parses the list of trees it wrote into doc. False when it could not; skipped is then
// set when node or npm is missing.
bool RunOracle(const std::string& arguments, rapidjson::Document& doc, bool& skipped);

}  // namespace flexboxtest
