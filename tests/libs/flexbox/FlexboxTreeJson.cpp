/*
 * Turns a JSON description of a node tree into CQXFlexNode objects, lays the tree out and checks
 * the numbers against expected ones. The JsonTree constructor calls Build, which recurses through
 * the children and hands each style object to ApplyStyle; problems in the styles end up as text in
 * m_error. Layout must run before Results or MeasureCalls can report anything about a calculation.
 * Leaves with a "measure" entry get their size from MeasureLeaf, which finds its numbers through
 * the node's context. Results gives rows in the form that CompareLayout takes, and RunOracle runs
 * a script to obtain a JSON array.
 */
#include "FlexboxTreeJson.h"

#include "QxTestFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace flexboxtest {

namespace {

// One row of a table that pairs the spelling used in the JSON with its enum value.
template <typename E>
struct Name {
  const char* text;
  E value;
};

// Scans the table from the start for an exact, case-sensitive match. On a miss, or when the JSON
// value is not a string, it returns false and leaves out untouched, so a caller's earlier value
// survives.
template <typename E, size_t N>
bool Lookup(const Name<E> (&names)[N], const rapidjson::Value& text, E& out) {
  if (!text.IsString()) return false;
  for (const auto& name : names) {
    if (std::strcmp(name.text, text.GetString()) == 0) {
      out = name.value;
      return true;
    }
  }
  return false;
}

constexpr Name<EQXFlexDirection> kFlexDirections[] = {{"column", EQXFlexDirection::Column},
                                                      {"column-reverse", EQXFlexDirection::ColumnReverse},
                                                      {"row", EQXFlexDirection::Row},
                                                      {"row-reverse", EQXFlexDirection::RowReverse}};
constexpr Name<EQXFlexJustify> kJustify[] = {
    {"flex-start", EQXFlexJustify::FlexStart},     {"center", EQXFlexJustify::Center},
    {"flex-end", EQXFlexJustify::FlexEnd},         {"space-between", EQXFlexJustify::SpaceBetween},
    {"space-around", EQXFlexJustify::SpaceAround}, {"space-evenly", EQXFlexJustify::SpaceEvenly}};
// Shared by alignItems, alignSelf and alignContent, so a name added here is accepted for all
// three.
constexpr Name<EQXFlexAlign> kAlign[] = {{"auto", EQXFlexAlign::Auto},
                                         {"flex-start", EQXFlexAlign::FlexStart},
                                         {"center", EQXFlexAlign::Center},
                                         {"flex-end", EQXFlexAlign::FlexEnd},
                                         {"stretch", EQXFlexAlign::Stretch},
                                         {"baseline", EQXFlexAlign::Baseline},
                                         {"space-between", EQXFlexAlign::SpaceBetween},
                                         {"space-around", EQXFlexAlign::SpaceAround}};
constexpr Name<EQXFlexWrap> kWrap[] = {
    {"nowrap", EQXFlexWrap::NoWrap}, {"wrap", EQXFlexWrap::Wrap}, {"wrap-reverse", EQXFlexWrap::WrapReverse}};
constexpr Name<EQXFlexOverflow> kOverflow[] = {
    {"visible", EQXFlexOverflow::Visible}, {"hidden", EQXFlexOverflow::Hidden}, {"scroll", EQXFlexOverflow::Scroll}};
constexpr Name<EQXFlexDisplay> kDisplay[] = {{"flex", EQXFlexDisplay::Flex}, {"none", EQXFlexDisplay::None}};
constexpr Name<EQXFlexPositionType> kPosition[] = {{"relative", EQXFlexPositionType::Relative},
                                                   {"absolute", EQXFlexPositionType::Absolute}};
constexpr Name<EQXFlexLayoutDirection> kDirection[] = {{"inherit", EQXFlexLayoutDirection::Inherit},
                                                       {"ltr", EQXFlexLayoutDirection::LTR},
                                                       {"rtl", EQXFlexLayoutDirection::RTL}};
constexpr Name<EQXFlexEdge> kEdges[] = {{"left", EQXFlexEdge::Left},
                                        {"top", EQXFlexEdge::Top},
                                        {"right", EQXFlexEdge::Right},
                                        {"bottom", EQXFlexEdge::Bottom},
                                        {"start", EQXFlexEdge::Start},
                                        {"end", EQXFlexEdge::End},
                                        {"horizontal", EQXFlexEdge::Horizontal},
                                        {"vertical", EQXFlexEdge::Vertical},
                                        {"all", EQXFlexEdge::All}};

// Tells ApplyStyle which setter a length belongs to: the plain one, the percent one or the auto
// one.
enum class LengthKind { Points, Percent, Auto, Invalid };

// Writes number for Points and Percent and leaves it alone for Auto and Invalid, so the caller
// must look at the kind first. A JSON 20 gives Points with 20, and "50%" gives Percent with 50,
// not 0.5. A numeric string without a percent sign, such as "20", is Invalid.
LengthKind ReadLength(const rapidjson::Value& value, float& number) {
  if (value.IsNumber()) {
    number = value.GetFloat();
    return LengthKind::Points;
  }
  if (value.IsString()) {
    std::string text = value.GetString();
    if (text == "auto") return LengthKind::Auto;
    if (!text.empty() && text.back() == '%') {
      // std::stof throws if the text before the percent sign does not begin with a number.
      number = std::stof(text.substr(0, text.size() - 1));
      return LengthKind::Percent;
    }
  }
  return LengthKind::Invalid;
}

// Maps null, or anything else that is not a number, to QxFlexUndefined, which lets the JSON state
// an undefined size explicitly.
float Number(const rapidjson::Value& value) { return value.IsNumber() ? value.GetFloat() : QxFlexUndefined; }

}  // namespace

// Imitates a text leaf: a is the width on a single line and b the height of one line. With a =
// 100, b = 10 and an AtMost width of 40, the text needs ceil(100 / 40) = 3 lines and the result is
// 40 by 30. An AtMost height of 25 would then cut the 30 down to 25.
CQXFlexSize MeasureLeaf(CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode, float height,
                        EQXFlexMeasureMode heightMode) {
  // The cast is unchecked, so a node that uses this function must have a LeafMeasure as its
  // context; Build sets both together.
  auto* leaf = static_cast<LeafMeasure*>(node->GetContext());
  // Counted before the early return, so fixed leaves show up in MeasureCalls too.
  leaf->calls++;
  if (leaf->fixed) return {static_cast<float>(leaf->a), static_cast<float>(leaf->b)};
  // Computed in double, as JavaScript does.
  double natural = leaf->a;
  double lineHeight = leaf->b;
  // An infinite width makes the text fit on one line and lets the std::min below pick the natural
  // width.
  double available = widthMode == EQXFlexMeasureMode::Undefined ? std::numeric_limits<double>::infinity() : width;
  // The lower bound of 1 on the divisor avoids dividing by zero: at width 0, a natural width of
  // 100 gives 100 lines.
  double lines = natural <= available ? 1 : std::ceil(natural / std::max(available, 1.0));
  double w = widthMode == EQXFlexMeasureMode::Exactly ? width : std::min(natural, available);
  double h = lines * lineHeight;
  if (heightMode == EQXFlexMeasureMode::Exactly) {
    h = height;
  } else if (heightMode == EQXFlexMeasureMode::AtMost) {
    h = std::min(h, static_cast<double>(height));
  }
  return {static_cast<float>(w), static_cast<float>(h)};
}

// Without a root nothing is built and m_error is set. A missing width or height keeps the member's
// initial value, whereas one given as null becomes undefined.
JsonTree::JsonTree(const rapidjson::Value& tree) {
  if (!tree.IsObject() || !tree.HasMember("root")) {
    m_error = "a tree needs a root";
    return;
  }
  if (tree.HasMember("width")) m_width = Number(tree["width"]);
  if (tree.HasMember("height")) m_height = Number(tree["height"]);
  // A name that is not in the table leaves m_direction as it was.
  if (tree.HasMember("direction")) Lookup(kDirection, tree["direction"], m_direction);
  Build(tree["root"]);
}

// Creates the node, then its subtree, and returns a pointer that m_nodes owns. Parents are stored
// before their children, so the root is the first entry.
CQXFlexNode* JsonTree::Build(const rapidjson::Value& shape) {
  m_nodes.push_back(std::make_unique<CQXFlexNode>());
  // Taken before the recursion, because back() will refer to a descendant afterwards. The pointer
  // stays good when the vector grows, since only the unique_ptr moves, not the node.
  CQXFlexNode* node = m_nodes.back().get();
  if (shape.HasMember("style")) ApplyStyle(*node, shape["style"]);
  if (shape.HasMember("measure")) {
    // Expects an array of a kind string and two numbers. With "fixed" the numbers are the width
    // and height; with another kind they are the natural width and the line height.
    const auto& measure = shape["measure"];
    auto leaf = std::make_unique<LeafMeasure>();
    leaf->fixed = std::string(measure[0].GetString()) == "fixed";
    leaf->a = measure[1].GetDouble();
    leaf->b = measure[2].GetDouble();
    node->SetContext(leaf.get());
    node->SetMeasureFunc(&MeasureLeaf);
    // The node holds a raw pointer to the leaf, so m_measures has to keep it alive for as long as
    // the node may be measured.
    m_measures.push_back(std::move(leaf));
  }
  if (shape.HasMember("children")) {
    for (const auto& child : shape["children"].GetArray()) node->AppendChild(Build(child));
  }
  return node;
}

// Applies the members in the order they stand in the JSON. An error does not stop the loop, and a
// later one replaces the text in m_error, so the message describes the last problem found.
void JsonTree::ApplyStyle(CQXFlexNode& node, const rapidjson::Value& style) {
  for (const auto& member : style.GetObject()) {
    std::string key = member.name.GetString();
    const rapidjson::Value& value = member.value;
    // Shared by both lambdas below through capture by reference; ReadLength fills it just before a
    // setter uses it.
    float number = 0;
    auto length = [&](void (CQXFlexNode::*points)(float), void (CQXFlexNode::*percent)(float),
                      void (CQXFlexNode::*autoSetter)()) {
      switch (ReadLength(value, number)) {
        case LengthKind::Points:
          (node.*points)(number);
          break;
        case LengthKind::Percent:
          (node.*percent)(number);
          break;
        case LengthKind::Auto:
          // The minimum and maximum sizes pass null here, so "auto" leaves the node unchanged and
          // sets no error.
          if (autoSetter) (node.*autoSetter)();
          break;
        case LengthKind::Invalid:
          m_error = "bad length for " + key;
          break;
      }
    };
    // Handles an object keyed by edge, such as {"left": 4, "top": "10%"}, making one setter call
    // per entry. A bad edge name or length is recorded and the remaining edges are still applied.
    auto edges = [&](void (CQXFlexNode::*points)(EQXFlexEdge, float), void (CQXFlexNode::*percent)(EQXFlexEdge, float),
                     void (CQXFlexNode::*autoSetter)(EQXFlexEdge)) {
      for (const auto& edgeValue : value.GetObject()) {
        EQXFlexEdge edge{};
        if (!Lookup(kEdges, edgeValue.name, edge)) {
          m_error = "bad edge in " + key;
          continue;
        }
        switch (ReadLength(edgeValue.value, number)) {
          case LengthKind::Points:
            (node.*points)(edge, number);
            break;
          case LengthKind::Percent:
            // Border passes null for both percent and auto, so such values have no effect on it.
            if (percent) (node.*percent)(edge, number);
            break;
          case LengthKind::Auto:
            if (autoSetter) (node.*autoSetter)(edge);
            break;
          case LengthKind::Invalid:
            m_error = "bad length in " + key;
            break;
        }
      }
    };
    bool known = true;
    if (key == "flexDirection") {
      EQXFlexDirection v{};
      known = Lookup(kFlexDirections, value, v);
      // The setter runs even if the lookup failed, with the enum's zero value; the same holds for
      // the other enum styles. Check m_error before relying on the layout.
      node.SetFlexDirection(v);
    } else if (key == "justifyContent") {
      EQXFlexJustify v{};
      known = Lookup(kJustify, value, v);
      node.SetJustifyContent(v);
    } else if (key == "alignItems" || key == "alignSelf" || key == "alignContent") {
      EQXFlexAlign v{};
      known = Lookup(kAlign, value, v);
      if (key == "alignItems") node.SetAlignItems(v);
      if (key == "alignSelf") node.SetAlignSelf(v);
      if (key == "alignContent") node.SetAlignContent(v);
    } else if (key == "flexWrap") {
      EQXFlexWrap v{};
      known = Lookup(kWrap, value, v);
      node.SetFlexWrap(v);
    } else if (key == "overflow") {
      EQXFlexOverflow v{};
      known = Lookup(kOverflow, value, v);
      node.SetOverflow(v);
    } else if (key == "display") {
      EQXFlexDisplay v{};
      known = Lookup(kDisplay, value, v);
      node.SetDisplay(v);
    } else if (key == "position") {
      EQXFlexPositionType v{};
      known = Lookup(kPosition, value, v);
      node.SetPositionType(v);
    } else if (key == "direction") {
      EQXFlexLayoutDirection v{};
      known = Lookup(kDirection, value, v);
      node.SetDirection(v);
    } else if (key == "flex") {
      node.SetFlex(Number(value));
    } else if (key == "flexGrow") {
      node.SetFlexGrow(Number(value));
    } else if (key == "flexShrink") {
      node.SetFlexShrink(Number(value));
    } else if (key == "aspectRatio") {
      node.SetAspectRatio(Number(value));
    } else if (key == "flexBasis") {
      length(&CQXFlexNode::SetFlexBasis, &CQXFlexNode::SetFlexBasisPercent, &CQXFlexNode::SetFlexBasisAuto);
    } else if (key == "width") {
      length(&CQXFlexNode::SetWidth, &CQXFlexNode::SetWidthPercent, &CQXFlexNode::SetWidthAuto);
    } else if (key == "height") {
      length(&CQXFlexNode::SetHeight, &CQXFlexNode::SetHeightPercent, &CQXFlexNode::SetHeightAuto);
    } else if (key == "minWidth") {
      length(&CQXFlexNode::SetMinWidth, &CQXFlexNode::SetMinWidthPercent, nullptr);
    } else if (key == "maxWidth") {
      length(&CQXFlexNode::SetMaxWidth, &CQXFlexNode::SetMaxWidthPercent, nullptr);
    } else if (key == "minHeight") {
      length(&CQXFlexNode::SetMinHeight, &CQXFlexNode::SetMinHeightPercent, nullptr);
    } else if (key == "maxHeight") {
      length(&CQXFlexNode::SetMaxHeight, &CQXFlexNode::SetMaxHeightPercent, nullptr);
    } else if (key == "margin") {
      edges(&CQXFlexNode::SetMargin, &CQXFlexNode::SetMarginPercent, &CQXFlexNode::SetMarginAuto);
    } else if (key == "padding") {
      edges(&CQXFlexNode::SetPadding, &CQXFlexNode::SetPaddingPercent, nullptr);
    } else if (key == "border") {
      edges(&CQXFlexNode::SetBorder, nullptr, nullptr);
    } else if (key == "inset") {
      edges(&CQXFlexNode::SetPosition, &CQXFlexNode::SetPositionPercent, nullptr);
    } else {
      known = false;
    }
    // Also reached when the key is known but its enum value is not: a flexWrap of "foo" reports
    // "unknown style flexWrap".
    if (!known) m_error = "unknown style " + key;
  }
}

void JsonTree::Layout() {
  if (Root()) Root()->CalculateLayout(m_width, m_height, m_direction);
}

// Returns one row per node, parent first and then each child's whole subtree. The result is empty
// when there is no root.
std::vector<std::array<float, 4>> JsonTree::Results() const {
  std::vector<std::array<float, 4>> rows;
  // Depth-first order follows the tree, not the order the nodes were made in.
  auto visit = [&rows](auto& self, const CQXFlexNode* node) -> void {
    rows.push_back({node->GetLayoutLeft(), node->GetLayoutTop(), node->GetLayoutWidth(), node->GetLayoutHeight()});
    // The lambda is handed itself as self because it cannot refer to its own name while its type
    // is being deduced.
    for (size_t i = 0; i < node->GetChildCount(); ++i) self(self, node->GetChild(i));
  };
  if (Root()) visit(visit, Root());
  return rows;
}

// Sums the counters of the measured leaves. MeasureLeaf only ever increments them, so repeated
// layouts add up.
int JsonTree::MeasureCalls() const {
  int calls = 0;
  for (const auto& leaf : m_measures) calls += leaf->calls;
  return calls;
}

// An empty string means the layouts agree. Rows are paired by index, so both sides must list the
// nodes in the same order.
std::string CompareLayout(const std::vector<std::array<float, 4>>& actual, const rapidjson::Value& expected) {
  // Must keep the column order of the rows built in Results.
  static const char* const kFields[] = {"left", "top", "width", "height"};
  if (!expected.IsArray() || expected.Size() != actual.size()) return "node count differs";
  std::ostringstream out;
  int shown = 0;
  for (size_t i = 0; i < actual.size(); ++i) {
    const auto& row = expected[static_cast<rapidjson::SizeType>(i)];
    for (int f = 0; f < 4; ++f) {
      float mine = actual[i][f];
      const auto& theirs = row[f];
      // An expected null demands an undefined value. Numbers may differ by less than 0.01, so
      // 33.333 matches 33.33; a NaN fails against any number because the comparison is false.
      bool match = theirs.IsNull() ? QxFlexIsUndefined(mine) : std::fabs(mine - theirs.GetFloat()) < 0.01f;
      if (match) continue;
      // Caps the message at six mismatches. The first is always written, so a difference can never
      // yield an empty string.
      if (shown++ < 6) {
        out << "node " << i << " " << kFields[f] << ": " << mine << " expected "
            << (theirs.IsNull() ? std::string("undefined") : std::to_string(theirs.GetDouble())) << "; ";
      }
    }
  }
  return out.str();
}

// Returns true only when the script succeeded and its output is a JSON array. On false, skipped
// separates a run that was passed over from one that failed.
bool RunOracle(const std::string& arguments, rapidjson::Document& doc, bool& skipped) {
  qxtest::TempDir dir;
  std::string output = (dir / "expected.json").string();
  std::string script = (qxtest::ToolsDir() / "flexbox" / "run-oracle.sh").string();
  // The two paths are quoted, but arguments goes in as it stands so that the shell can split it
  // into several words; a caller must quote any single argument that contains spaces.
  auto result = qxtest::Run("sh " + qxtest::ShellQuote(script) + " " + arguments + " " + qxtest::ShellQuote(output));
  // Exit status 77 is the script's signal for a skip rather than a failure.
  skipped = result.status == 77;
  if (skipped || result.status != 0) return false;
  std::string text = qxtest::ReadFile(output);
  // Parse copies the strings into the document, so doc stays usable after text is gone.
  doc.Parse(text.c_str(), text.size());
  return doc.IsArray();
}

}  // namespace flexboxtest
