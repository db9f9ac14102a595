// A relayout must not depend on history: after any change to a laid-out tree, laying it out again
// gives what a fresh layout of a copy of the changed tree gives. Random trees (every layout prop,
// wrapping, percentages, absolute children, measured leaves) go through random changes (a style
// value, a leaf's content, a child inserted or removed), and each relayout is checked against a
// fresh copy. Random trees that once relaid out otherwise, shrunk to a few nodes, and two small
// trees that kept stale sizes are checked on their own.

#include "FlexboxTreeJson.h"
#include "flexbox/QxFlexNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// --- A tree description that can be built any number of times ----------------------------------

struct Value {
  // The unit decides which setter overload a Setter calls. A default-constructed Value is
  // Undefined, which WriteJson leaves out and which LengthProp and EdgeProp pass on as an
  // undefined number of points.
  EQXFlexUnit unit = EQXFlexUnit::Undefined;  // Point for numbers and enumerations
  // Enumerations travel here as a float holding the enumerator's integer value, so one Value type
  // serves each kind of prop.
  float number = QxFlexUndefined;
};

using Setter = std::function<void(CQXFlexNode&, const Value&)>;

// Wraps an enum setter so it takes a Value: the number goes float to int to E. The member pointer
// is captured by copy because the returned Setter outlives this call.
template <typename E>
Setter EnumProp(void (CQXFlexNode::*set)(E)) {
  return [set](CQXFlexNode& node, const Value& v) { (node.*set)(static_cast<E>(static_cast<int>(v.number))); };
}

// Passes the number through untouched and ignores the unit.
Setter NumberProp(void (CQXFlexNode::*set)(float)) {
  return [set](CQXFlexNode& node, const Value& v) { (node.*set)(v.number); };
}

// Picks the setter by unit. autoSetter may be null, as for the min and max sizes: an Auto value
// then falls to the last branch, where a unit other than Point becomes an undefined number of
// points, so the prop is cleared rather than set to 0. percent is called without a null check and
// must be given.
Setter LengthProp(void (CQXFlexNode::*points)(float), void (CQXFlexNode::*percent)(float),
                  void (CQXFlexNode::*autoSetter)()) {
  return [=](CQXFlexNode& node, const Value& v) {
    if (v.unit == EQXFlexUnit::Percent) {
      (node.*percent)(v.number);
    } else if (v.unit == EQXFlexUnit::Auto && autoSetter) {
      (node.*autoSetter)();
    } else {
      (node.*points)(v.unit == EQXFlexUnit::Point ? v.number : QxFlexUndefined);
    }
  };
}

// Same choice as LengthProp for one fixed edge, but percent may be null as well. For border both
// are null, so a Percent or Auto value clears the border on that edge.
Setter EdgeProp(void (CQXFlexNode::*points)(EQXFlexEdge, float), void (CQXFlexNode::*percent)(EQXFlexEdge, float),
                void (CQXFlexNode::*autoSetter)(EQXFlexEdge), EQXFlexEdge edge) {
  return [=](CQXFlexNode& node, const Value& v) {
    if (v.unit == EQXFlexUnit::Percent && percent) {
      (node.*percent)(edge, v.number);
    } else if (v.unit == EQXFlexUnit::Auto && autoSetter) {
      (node.*autoSetter)(edge);
    } else {
      (node.*points)(edge, v.unit == EQXFlexUnit::Point ? v.number : QxFlexUndefined);
    }
  };
}

// The kind steers RandomValue, which draws a value of that kind, and WriteJson, which groups the
// edges and writes enumerations by name.
enum class Kind { Enum, Number, Length, Edge };

// One settable style prop. Its place in Props() is its identity: TreeShape::style, Change::prop
// and the rows of kEnumNames in WriteJson are keyed by that place.
struct Prop {
  const char* name;
  Kind kind;
  // For Kind::Edge the same field holds the group instead: 0 margin, 1 padding, 2 border, 3
  // position. WriteJson uses it as the index into kEdgeGroups.
  int enumCount;  // for enumerations: values 0..enumCount-1
  Setter set;
};

// Positions in Props() of the props the hand-picked trees set.
enum : size_t { kFlexDirection = 0, kAlignItems = 2, kPosition = 6, kFlexBasis = 14, kWidth = 15, kFirstEdge = 21 };

// The table is built once, on first use, and its order must stay put. The ten enumerations come
// first, in the row order of kEnumNames, and the 21 props before the edges make kFirstEdge 21. A
// prop moved or added in between shifts the constants above and changes which trees a seed gives.
const std::vector<Prop>& Props() {
  static const std::vector<Prop> props = [] {
    using N = CQXFlexNode;
    std::vector<Prop> p = {
        {"flexDirection", Kind::Enum, 4, EnumProp(&N::SetFlexDirection)},
        {"justifyContent", Kind::Enum, 6, EnumProp(&N::SetJustifyContent)},
        {"alignItems", Kind::Enum, 6, EnumProp(&N::SetAlignItems)},
        {"alignSelf", Kind::Enum, 6, EnumProp(&N::SetAlignSelf)},
        {"alignContent", Kind::Enum, 8, EnumProp(&N::SetAlignContent)},
        {"flexWrap", Kind::Enum, 3, EnumProp(&N::SetFlexWrap)},
        {"position", Kind::Enum, 2, EnumProp(&N::SetPositionType)},
        {"display", Kind::Enum, 2, EnumProp(&N::SetDisplay)},
        {"overflow", Kind::Enum, 3, EnumProp(&N::SetOverflow)},
        {"direction", Kind::Enum, 3, EnumProp(&N::SetDirection)},
        {"flex", Kind::Number, 0, NumberProp(&N::SetFlex)},
        {"flexGrow", Kind::Number, 0, NumberProp(&N::SetFlexGrow)},
        {"flexShrink", Kind::Number, 0, NumberProp(&N::SetFlexShrink)},
        {"aspectRatio", Kind::Number, 0, NumberProp(&N::SetAspectRatio)},
        {"flexBasis", Kind::Length, 0, LengthProp(&N::SetFlexBasis, &N::SetFlexBasisPercent, &N::SetFlexBasisAuto)},
        {"width", Kind::Length, 0, LengthProp(&N::SetWidth, &N::SetWidthPercent, &N::SetWidthAuto)},
        {"height", Kind::Length, 0, LengthProp(&N::SetHeight, &N::SetHeightPercent, &N::SetHeightAuto)},
        {"minWidth", Kind::Length, 0, LengthProp(&N::SetMinWidth, &N::SetMinWidthPercent, nullptr)},
        {"maxWidth", Kind::Length, 0, LengthProp(&N::SetMaxWidth, &N::SetMaxWidthPercent, nullptr)},
        {"minHeight", Kind::Length, 0, LengthProp(&N::SetMinHeight, &N::SetMinHeightPercent, nullptr)},
        {"maxHeight", Kind::Length, 0, LengthProp(&N::SetMaxHeight, &N::SetMaxHeightPercent, nullptr)},
    };
    static const char* const kEdgeNames[] = {"left", "top",        "right",    "bottom", "start",
                                             "end",  "horizontal", "vertical", "all"};
    // Each edge adds four entries, so an edge prop sits at 21 + 4 * e + group: padding on top (e =
    // 1, group 1) is place 26, and the table ends with 21 + 36 = 57 entries. The cast needs
    // kEdgeNames to follow the order of EQXFlexEdge.
    for (int e = 0; e < 9; ++e) {
      auto edge = static_cast<EQXFlexEdge>(e);
      p.push_back(
          {kEdgeNames[e], Kind::Edge, 0, EdgeProp(&N::SetMargin, &N::SetMarginPercent, &N::SetMarginAuto, edge)});
      p.push_back({kEdgeNames[e], Kind::Edge, 1, EdgeProp(&N::SetPadding, &N::SetPaddingPercent, nullptr, edge)});
      p.push_back({kEdgeNames[e], Kind::Edge, 2, EdgeProp(&N::SetBorder, nullptr, nullptr, edge)});
      p.push_back({kEdgeNames[e], Kind::Edge, 3, EdgeProp(&N::SetPosition, &N::SetPositionPercent, nullptr, edge)});
    }
    return p;
  }();
  return props;
}

// Measured leaves are text of a natural width wrapping into lines, measured as the yoga
// comparison measures them.
using Text = flexboxtest::LeafMeasure;

// The plain description from which both the live tree and its fresh copies are built. Changes are
// applied to it alongside the live nodes, so it must at each step describe the same tree as they
// do.
struct TreeShape {
  // Being an ordered map, it makes Build apply the props in Props() order, whatever order they
  // were drawn or changed in. A prop set back to its default may stay here with an Undefined
  // value.
  std::map<size_t, Value> style;  // by index into Props()
  // Nodes hold a raw pointer to this text as their context, so the shape has to outlive each
  // layout of the nodes built from it. The generators put text on childless nodes alone.
  std::shared_ptr<Text> text;     // set on measured leaves
  std::vector<std::unique_ptr<TreeShape>> children;
};

// A tree of live nodes made from a shape; nodes taken out of the tree stay owned here.
struct Built {
  // Owns the nodes flat, while the tree links them by raw pointer. The vector may reallocate as it
  // grows, but the nodes themselves stay where they are.
  std::vector<std::unique_ptr<CQXFlexNode>> nodes;

  // Builds the nodes parent first and returns the root of the new subtree, not yet attached to
  // anything. It can be called again on the same Built, which is how ApplyChange makes an inserted
  // subtree. The node pointer is taken before the recursion, as nodes.back() changes with each
  // child built.
  CQXFlexNode* Build(const TreeShape& shape) {
    nodes.push_back(std::make_unique<CQXFlexNode>());
    CQXFlexNode* node = nodes.back().get();
    for (const auto& [prop, value] : shape.style) Props()[prop].set(*node, value);
    if (shape.text) {
      node->SetContext(shape.text.get());
      node->SetMeasureFunc(&flexboxtest::MeasureLeaf);
    }
    for (const auto& child : shape.children) node->AppendChild(Build(*child));
    return node;
  }
};

// The shape in the JSON of tests/tools/flexbox, so that a failing tree can be laid out by
// qx_flexbox_layout and the referees.
void WriteJson(const TreeShape& shape, std::ostringstream& out) {
  // Indexed by the prop's place in Props() and then by the enumerator's value, so {flexDirection,
  // 2} gives "row". Rows shorter than eight are padded with null pointers, and a value must stay
  // below the prop's enumCount.
  static const char* const kEnumNames[][8] = {
      {"column", "column-reverse", "row", "row-reverse"},
      {"flex-start", "center", "flex-end", "space-between", "space-around", "space-evenly"},
      {"auto", "flex-start", "center", "flex-end", "stretch", "baseline", "space-between", "space-around"},
      {"auto", "flex-start", "center", "flex-end", "stretch", "baseline", "space-between", "space-around"},
      {"auto", "flex-start", "center", "flex-end", "stretch", "baseline", "space-between", "space-around"},
      {"nowrap", "wrap", "wrap-reverse"},
      {"relative", "absolute"},
      {"flex", "none"},
      {"visible", "hidden", "scroll"},
      {"inherit", "ltr", "rtl"}};
  static const char* const kEdgeGroups[] = {"margin", "padding", "border", "inset"};
  // Points are written as bare numbers, auto and percentages as quoted strings: 12.5, "auto",
  // "35%".
  auto length = [](const Value& v) {
    std::ostringstream text;
    if (v.unit == EQXFlexUnit::Auto) {
      text << "\"auto\"";
    } else if (v.unit == EQXFlexUnit::Percent) {
      text << "\"" << v.number << "%\"";
    } else {
      text << v.number;
    }
    return text.str();
  };
  out << "{\"style\": {";
  bool first = true;
  // The style map is flat but the JSON nests edges by group, so they are gathered here and written
  // after the other props. Padding of 5 on the left and 10% on top ends as "padding": {"left": 5,
  // "top": "10%"}.
  std::map<int, std::string> edges;
  for (const auto& [index, value] : shape.style) {
    // An undefined value is the same as a prop that was not set, so it is left out and the reader
    // of the JSON applies its default.
    if (value.unit == EQXFlexUnit::Undefined) continue;
    const Prop& prop = Props()[index];
    if (prop.kind == Kind::Edge) {
      std::string& group = edges[prop.enumCount];
      group += (group.empty() ? "" : ", ") + std::string("\"") + prop.name + "\": " + length(value);
      continue;
    }
    out << (first ? "" : ", ") << "\"" << prop.name << "\": ";
    first = false;
    if (prop.kind == Kind::Enum) {
      out << "\"" << kEnumNames[index][static_cast<int>(value.number)] << "\"";
    } else if (prop.kind == Kind::Number) {
      out << value.number;
    } else {
      out << length(value);
    }
  }
  for (const auto& [group, text] : edges) {
    out << (first ? "" : ", ") << "\"" << kEdgeGroups[group] << "\": {" << text << "}";
    first = false;
  }
  out << "}";
  if (shape.text) out << ", \"measure\": [\"text\", " << shape.text->a << ", " << shape.text->b << "]";
  if (!shape.children.empty()) {
    out << ", \"children\": [";
    for (size_t i = 0; i < shape.children.size(); ++i) {
      if (i) out << ", ";
      WriteJson(*shape.children[i], out);
    }
    out << "]";
  }
  out << "}";
}

// The whole input for one layout: the available size and the tree. An undefined size is written as
// null, since JSON has no number for it.
std::string TreeJson(const TreeShape& shape, float width, float height) {
  std::ostringstream out;
  auto size = [](float v) { return QxFlexIsUndefined(v) ? std::string("null") : std::to_string(v); };
  out << "{\"width\": " << size(width) << ", \"height\": " << size(height) << ", \"direction\": \"ltr\", \"root\": ";
  WriteJson(shape, out);
  out << "}";
  return out.str();
}

// Appends left, top, width and height of the node and then of its descendants, parent first. Pair
// and NodeAt walk in the same order, so row i here is the node that a Change calls target i.
void Collect(const CQXFlexNode* node, std::vector<std::array<float, 4>>& rows) {
  rows.push_back({node->GetLayoutLeft(), node->GetLayoutTop(), node->GetLayoutWidth(), node->GetLayoutHeight()});
  for (size_t i = 0; i < node->GetChildCount(); ++i) Collect(node->GetChild(i), rows);
}

// --- Random trees and changes -------------------------------------------------------------------

class Random {
 public:
  // The generator uses nothing but 32-bit unsigned arithmetic, which wraps by definition, so a
  // seed gives the same sequence on any platform. That is what lets a failure be named by its seed
  // and tree number.
  explicit Random(uint32_t seed) : m_state(seed) {}
  uint32_t Next() {
    m_state += 0x6d2b79f5u;
    uint32_t t = m_state;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return t ^ (t >> 14);
  }
  // Both ends are included, and high must not be below low: with high one less than low the
  // divisor would be 0.
  int Integer(int low, int high) { return low + static_cast<int>(Next() % static_cast<uint32_t>(high - low + 1)); }
  // Scales p to the 2^32 values Next() can return, so p = 0 is never true and p = 1 is true each
  // time. It uses up one draw in either case.
  bool Chance(double p) { return Next() < p * 4294967296.0; }
  // Halves keep sums exact, so differences are the algorithm's, not rounding's.
  float Length(int low, int high) { return static_cast<float>(Integer(low * 2, high * 2)) / 2; }

 private:
  uint32_t m_state;
};

// Draws a value fit for the prop's kind. The number and order of draws are part of what a seed
// means, so a draw added here changes the later trees and changes of each seed.
Value RandomValue(Random& random, const Prop& prop) {
  if (random.Chance(0.1)) return {};  // back to the default
  switch (prop.kind) {
    case Kind::Enum:
      return {EQXFlexUnit::Point, static_cast<float>(random.Integer(0, prop.enumCount - 1))};
    case Kind::Number: {
      // 1 is listed twice, so it comes up in 2 of 9 draws, the others in 1 of 9. The negative
      // entry tries values outside the usual range.
      static const float kNumbers[] = {0, 0.5f, 1, 1, 2, 3, -1, 0.75f, 1.5f};
      return {EQXFlexUnit::Point, kNumbers[random.Integer(0, 8)]};
    }
    case Kind::Length:
    case Kind::Edge: {
      // One draw in ten is auto, two are percentages from 5 to 100 and seven are points, in
      // halves: 0 to 300 for lengths, -5 to 30 for edges. Auto is drawn even for props without an
      // auto setter, where it clears the prop.
      int r = random.Integer(0, 9);
      if (r == 0) return {EQXFlexUnit::Auto, 0};
      if (r <= 2) return {EQXFlexUnit::Percent, static_cast<float>(random.Integer(5, 100))};
      bool edge = prop.kind == Kind::Edge;
      return {EQXFlexUnit::Point, random.Length(edge ? -5 : 0, edge ? 30 : 300)};
    }
  }
  return {};
}

// Props that matter most are drawn more often; edges and rare enums less.
size_t RandomProp(Random& random) {
  // The 21 props before the edges share three quarters of the draws, about 3.6% each; the 36 edge
  // entries share the rest, about 0.7% each.
  if (random.Chance(0.75)) return static_cast<size_t>(random.Integer(0, kFirstEdge - 1));
  return static_cast<size_t>(random.Integer(kFirstEdge, static_cast<int>(Props().size()) - 1));
}

std::shared_ptr<Text> RandomText(Random& random) {
  auto text = std::make_shared<Text>();
  text->a = random.Length(0, 400);
  text->b = random.Integer(10, 30);
  return text;
}

// Grows a tree depth first. The budget is shared by reference through the recursion and falls by
// one for each node, so a starting budget of at least 1 is also the largest node count, and an
// early child can use up what its later siblings would have had. A depth of 5 gives at most six
// levels.
std::unique_ptr<TreeShape> RandomShape(Random& random, int depth, int& budget) {
  auto shape = std::make_unique<TreeShape>();
  --budget;
  int props = random.Integer(0, 5);
  for (int i = 0; i < props; ++i) {
    size_t prop = RandomProp(random);
    // Hidden nodes and absolute children are kept rarer than a uniform pick would make them.
    if ((Props()[prop].name == std::string("display") || Props()[prop].name == std::string("position")) &&
        !random.Chance(0.4)) {
      // The skipped prop still counts as one of the node's draws, so such a node simply ends with
      // fewer styles.
      continue;
    }
    // A prop drawn twice keeps its last value, so a node may have fewer styles than the number
    // drawn.
    shape->style[prop] = RandomValue(random, Props()[prop]);
  }
  // Having children and having text are exclusive branches. With depth and budget left, 70% of
  // nodes get children and half of the remaining 30% get text; at either limit the 0.7 draw is
  // skipped and half of the nodes get text.
  if (depth > 0 && budget > 0 && random.Chance(0.7)) {
    int count = random.Integer(1, 4);
    for (int i = 0; i < count && budget > 0; ++i) shape->children.push_back(RandomShape(random, depth - 1, budget));
  } else if (random.Chance(0.5)) {
    shape->text = RandomText(random);
  }
  return shape;
}

// Shapes and their live nodes in the same depth-first order.
void Pair(TreeShape& shape, CQXFlexNode* node, std::vector<std::pair<TreeShape*, CQXFlexNode*>>& out) {
  // The two trees must have the same children in the same order, because the shape's child count
  // drives the walk over both. The pointers go stale once a subtree is taken out, so ApplyChange
  // collects them anew each time.
  out.emplace_back(&shape, node);
  for (size_t i = 0; i < shape.children.size(); ++i) Pair(*shape.children[i], node->GetChild(i), out);
}

// Copies deeply, texts included. A shared text would let a change to the copy alter the original,
// and with it the base that the shrinking code compares against.
std::unique_ptr<TreeShape> Clone(const TreeShape& shape) {
  auto copy = std::make_unique<TreeShape>();
  copy->style = shape.style;
  if (shape.text) copy->text = std::make_shared<Text>(*shape.text);
  for (const auto& child : shape.children) copy->children.push_back(Clone(*child));
  return copy;
}

// One change to a tree, to a node given by its place in depth-first order.
struct Change {
  // The kind tells which fields count: prop and value for Style, text for Text, index for Remove,
  // index and child for Insert.
  enum class Kind { Style, Text, Remove, Insert, Nothing } kind = Kind::Nothing;
  size_t target = 0;
  size_t prop = 0;
  Value value;
  Text text;
  size_t index = 0;
  // Copies of a Change share this subtree, and it is const because ApplyChange may insert it many
  // times; each insertion works on a clone.
  std::shared_ptr<const TreeShape> child;
};

// Picks a node uniformly and then a change that fits it, reading the shape but not altering it.
// Text leaves never get children here, which keeps text and children exclusive as RandomShape
// does.
Change RandomChange(Random& random, const TreeShape& root) {
  std::vector<const TreeShape*> shapes;
  std::function<void(const TreeShape&)> walk = [&](const TreeShape& shape) {
    shapes.push_back(&shape);
    for (const auto& child : shape.children) walk(*child);
  };
  walk(root);
  Change change;
  change.target = static_cast<size_t>(random.Integer(0, static_cast<int>(shapes.size()) - 1));
  const TreeShape& shape = *shapes[change.target];
  // What a roll leads to depends on the node. A text leaf gets 60% style, 20% text and 20% no
  // change, since rolls 8 and 9 have nothing to do there. A node with children gets 60% style, 10%
  // removal and 30% insertion, as rolls 6 and 7 fall through to the last branch. An empty node
  // gets 60% style and 40% insertion.
  int kind = random.Integer(0, 9);
  if (kind <= 5) {
    change.kind = Change::Kind::Style;
    change.prop = RandomProp(random);
    change.value = RandomValue(random, Props()[change.prop]);
  } else if (kind <= 7 && shape.text) {
    change.kind = Change::Kind::Text;
    change.text = *RandomText(random);
  } else if (kind == 8 && !shape.children.empty()) {
    change.kind = Change::Kind::Remove;
    change.index = static_cast<size_t>(random.Integer(0, static_cast<int>(shape.children.size()) - 1));
  } else if (!shape.text) {
    change.kind = Change::Kind::Insert;
    // With a depth of 1 this gives a child with at most three children of its own.
    int budget = random.Integer(1, 4);
    change.child = RandomShape(random, 1, budget);
    // The upper end is the child count itself, which appends.
    change.index = static_cast<size_t>(random.Integer(0, static_cast<int>(shape.children.size())));
  }
  return change;
}

// Applies a change to the shape and the live tree alike; returns what it did.
std::string ApplyChange(const Change& change, TreeShape& root, CQXFlexNode* liveRoot, Built& live) {
  // Collected before anything is altered, so the target counts places in the tree as it was when
  // the change was drawn.
  std::vector<std::pair<TreeShape*, CQXFlexNode*>> pairs;
  Pair(root, liveRoot, pairs);
  auto [shape, node] = pairs[change.target];
  std::ostringstream what;
  what << "node " << change.target << ": ";
  switch (change.kind) {
    case Change::Kind::Style:
      shape->style[change.prop] = change.value;
      Props()[change.prop].set(*node, change.value);
      // Edge names repeat across groups, so the number in brackets tells them apart: left(0) is a
      // margin, left(1) a padding.
      what << "set " << Props()[change.prop].name << "(" << Props()[change.prop].enumCount << ") to "
           << change.value.number << " unit " << static_cast<int>(change.value.unit);
      break;
    case Change::Kind::Text:
      *shape->text = change.text;
      // The text was overwritten in place, so the node's context pointer still holds, but no
      // setter of the node ran. It has to be told that its content changed, or the relayout could
      // reuse the old measurement.
      node->MarkDirty();
      what << "text to " << shape->text->a << "x" << shape->text->b;
      break;
    case Change::Kind::Remove:
      // This takes the node out of the tree without destroying it, as Built keeps ownership. The
      // shape then drops the child at the same index so that Pair can go on walking both trees in
      // step.
      node->RemoveChild(node->GetChild(change.index));
      shape->children.erase(shape->children.begin() + static_cast<std::ptrdiff_t>(change.index));
      what << "remove child " << change.index;
      break;
    case Change::Kind::Insert: {
      // The new nodes point at the texts inside this clone, not at those of change.child. Moving
      // the clone into the shape below leaves its contents at the same address, so those pointers
      // stay valid for as long as the shape keeps the child.
      auto child = Clone(*change.child);
      node->InsertChild(live.Build(*child), change.index);
      shape->children.insert(shape->children.begin() + static_cast<std::ptrdiff_t>(change.index), std::move(child));
      what << "insert child " << change.index;
      break;
    }
    case Change::Kind::Nothing:
      what << "nothing";
      break;
  }
  return what.str();
}

// Returns an empty string when the layouts agree, or else the first mismatch in depth-first order.
// The first argument is reported as the relayout, the second as the fresh layout. Fields 0 to 3
// are left, top, width and height.
std::string FirstDifference(const std::vector<std::array<float, 4>>& a, const std::vector<std::array<float, 4>>& b) {
  if (a.size() != b.size()) return "node counts differ";
  for (size_t i = 0; i < a.size(); ++i) {
    for (int f = 0; f < 4; ++f) {
      // Two undefined values count as equal and are tested for by themselves, without relying on
      // arithmetic with them. Otherwise up to 0.001 of float error is let through.
      bool same = (QxFlexIsUndefined(a[i][f]) && QxFlexIsUndefined(b[i][f])) || std::fabs(a[i][f] - b[i][f]) <= 1e-3f;
      if (!same) {
        std::ostringstream out;
        out << "node " << i << " field " << f << ": relayout " << a[i][f] << ", fresh layout " << b[i][f];
        return out.str();
      }
    }
  }
  return {};
}

// --- The tests ----------------------------------------------------------------------------------

std::vector<std::array<float, 4>> FreshLayout(const TreeShape& shape, float width, float height) {
  // The nodes are new and have been laid out just once, so nothing from an earlier layout can
  // enter the result. The rows are plain numbers, taken before the nodes go away with this Built.
  Built copy;
  CQXFlexNode* root = copy.Build(shape);
  root->CalculateLayout(width, height);
  std::vector<std::array<float, 4>> rows;
  Collect(root, rows);
  return rows;
}

// Several seeds of a few thousand trees each; a failure names the seed and the tree, which
// rebuild the same tree and changes.
TEST(FlexboxRelayout, RandomChangesRelayoutAsAFreshLayoutWould) {
  constexpr uint32_t kSeeds[] = {1, 104729, 1299709};
  constexpr int kTrees = 3000;
  constexpr int kChanges = 6;
  // Counts each failing tree, though only the first five are printed; the final check reports the
  // full number.
  int reported = 0;
  for (uint32_t seed : kSeeds) {
    for (int t = 0; t < kTrees; ++t) {
      // Each tree has its own generator, so one can be rebuilt without those before it: tree 10 of
      // seed 1 starts from 7919 * 10 + 1 = 79191. The draws that follow, budget, shape, width,
      // height and then the changes, are repeated in this order by DISABLED_ShrinkAFailingTree and
      // must be kept the same in both.
      Random random(static_cast<uint32_t>(7919 * t) + seed);
      int budget = random.Integer(2, 40);
      auto shape = RandomShape(random, 5, budget);
      float width = random.Chance(0.8) ? 1280.0f : QxFlexUndefined;
      float height = random.Chance(0.6) ? 720.0f : QxFlexUndefined;
      Built live;
      CQXFlexNode* root = live.Build(*shape);
      root->CalculateLayout(width, height);
      std::string history;
      std::string before = TreeJson(*shape, width, height);
      std::string difference;
      // Stops at the first change that gives a difference, so the last entry of the history is the
      // one that showed it. The live tree is carried from change to change and thus gathers the
      // state of up to seven layouts.
      for (int c = 0; c < kChanges && difference.empty(); ++c) {
        history += ApplyChange(RandomChange(random, *shape), *shape, root, live) + "; ";
        root->CalculateLayout(width, height);
        std::vector<std::array<float, 4>> relayout;
        Collect(root, relayout);
        difference = FirstDifference(relayout, FreshLayout(*shape, width, height));
      }
      // The counter goes up only when there is a difference, as the left operand is tested first.
      if (!difference.empty() && reported++ < 5) {
        // The trees as JSON, for qx_flexbox_layout and the referees under tests/tools/flexbox.
        ADD_FAILURE() << "seed " << seed << " tree " << t << " after " << history << difference
                      << "\nbefore: " << before << "\nafter: " << TreeJson(*shape, width, height);
      }
    }
  }
  EXPECT_EQ(reported, 0) << "random trees whose relayout differs from a fresh layout";
}

// Not a check: shrinks a failing random tree for study. QX_RELAYOUT_SEED and QX_RELAYOUT_TREE
// name it as a failure of the test above does; nodes and styles are taken away while one layout,
// the change that failed and a relayout still differ from a fresh layout.
std::string OneChangeDifference(const TreeShape& base, const Change& change, float width, float height) {
  // Works on a clone, so the caller's base is left as it was and can be tried with other edits.
  auto shape = Clone(base);
  Built live;
  CQXFlexNode* root = live.Build(*shape);
  root->CalculateLayout(width, height);
  ApplyChange(change, *shape, root, live);
  root->CalculateLayout(width, height);
  std::vector<std::array<float, 4>> relayout;
  Collect(root, relayout);
  return FirstDifference(relayout, FreshLayout(*shape, width, height));
}

// A subtree takes up this many consecutive places in depth-first order, which the shrinking code
// uses to renumber the change's target.
size_t CountNodes(const TreeShape& shape) {
  size_t count = 1;
  for (const auto& child : shape.children) count += CountNodes(*child);
  return count;
}

// The node at depth-first place `index`, and its owner.
std::pair<TreeShape*, TreeShape*> NodeAt(TreeShape& root, size_t index) {
  // The owner is null for the root. The index must be below CountNodes(root), as it is used
  // unchecked.
  std::vector<std::pair<TreeShape*, TreeShape*>> all;
  std::function<void(TreeShape&, TreeShape*)> walk = [&](TreeShape& shape, TreeShape* owner) {
    all.emplace_back(&shape, owner);
    for (auto& child : shape.children) walk(*child, &shape);
  };
  walk(root, nullptr);
  return all[index];
}

// GoogleTest skips tests named DISABLED_ unless asked to run them. This one replays the named
// tree, finds the first change with a difference, shrinks the tree before that change and prints
// the result.
TEST(FlexboxRelayout, DISABLED_ShrinkAFailingTree) {
  const char* seedText = std::getenv("QX_RELAYOUT_SEED");
  const char* treeText = std::getenv("QX_RELAYOUT_TREE");
  if (!seedText || !treeText) GTEST_SKIP() << "set QX_RELAYOUT_SEED and QX_RELAYOUT_TREE";
  Random random(static_cast<uint32_t>(7919 * std::atoi(treeText)) + static_cast<uint32_t>(std::atol(seedText)));
  int budget = random.Integer(2, 40);
  auto shape = RandomShape(random, 5, budget);
  float width = random.Chance(0.8) ? 1280.0f : QxFlexUndefined;
  float height = random.Chance(0.6) ? 720.0f : QxFlexUndefined;
  Built live;
  CQXFlexNode* root = live.Build(*shape);
  root->CalculateLayout(width, height);
  for (int c = 0; c < 6; ++c) {
    // The tree just before the change, kept because ApplyChange alters the shape itself. The
    // change's target and index refer to this state.
    auto base = Clone(*shape);
    Change change = RandomChange(random, *shape);
    std::string what = ApplyChange(change, *shape, root, live);
    root->CalculateLayout(width, height);
    std::vector<std::array<float, 4>> relayout;
    Collect(root, relayout);
    if (FirstDifference(relayout, FreshLayout(*shape, width, height)).empty()) continue;
    // Shrinking tests candidates with a single change after a single layout. If that does not show
    // the difference, it depends on state left by the earlier changes, and removing nodes could
    // not be judged this way.
    if (OneChangeDifference(*base, change, width, height).empty()) {
      std::printf("change %d (%s) differs only after the earlier ones\n", c, what.c_str());
      return;
    }
    // Goes over the tree until a full pass removes nothing. Each accepted edit takes away nodes, a
    // style or a text, so this ends. The result is one from which no single step can be removed,
    // not necessarily the smallest possible.
    for (bool progress = true; progress;) {
      progress = false;
      // From the last node to the first, so children are tried before their parents, and removing
      // the subtree at j does not move the places still to come.
      for (size_t j = CountNodes(*base); j-- > 0;) {
        // Tries one edit on copies of the tree and the change, and keeps both only if some
        // difference remains. It need not be the difference first seen. An edit returns false when
        // it does not apply.
        auto tryShape = [&](auto&& edit) {
          auto candidate = Clone(*base);
          Change adjusted = change;
          if (!edit(*candidate, adjusted)) return;
          if (OneChangeDifference(*candidate, adjusted, width, height).empty()) return;
          base = std::move(candidate);
          change = adjusted;
          progress = true;
        };
        // Take the whole subtree away.
        tryShape([&](TreeShape& candidate, Change& adjusted) {
          // The root has no owner to be taken from.
          if (j == 0) return false;
          auto [node, owner] = NodeAt(candidate, j);
          size_t size = CountNodes(*node);
          // The subtree fills places j to j + size - 1; the changed node must not be among them.
          if (adjusted.target >= j && adjusted.target < j + size) return false;
          // Taking away a child of the node that gains or loses one would shift its siblings, and
          // the change's index would then name another position.
          if (owner == NodeAt(candidate, adjusted.target).first &&
              (adjusted.kind == Change::Kind::Remove || adjusted.kind == Change::Kind::Insert)) {
            return false;
          }
          // Places behind the subtree move up by its size: with two nodes taken away at place 3,
          // target 7 becomes 5.
          if (adjusted.target > j) adjusted.target -= size;
          for (size_t i = 0; i < owner->children.size(); ++i) {
            if (owner->children[i].get() == node)
              owner->children.erase(owner->children.begin() + static_cast<std::ptrdiff_t>(i));
          }
          return true;
        });
        // If the removed subtree was at the end of the order, place j no longer exists. Otherwise
        // j now names the node that followed it, and its styles are tried again.
        if (j >= CountNodes(*base)) continue;
        // The keys are copied first because an accepted edit replaces base, which would end the
        // life of the map being walked.
        std::vector<size_t> props;
        for (const auto& entry : NodeAt(*base, j).first->style) props.push_back(entry.first);
        for (size_t prop : props) {
          tryShape([&](TreeShape& candidate, Change&) { return NodeAt(candidate, j).first->style.erase(prop) > 0; });
        }
        tryShape([&](TreeShape& candidate, Change& adjusted) {
          TreeShape* node = NodeAt(candidate, j).first;
          // The text has to stay where the change itself writes to it, since ApplyChange assigns
          // through that pointer.
          if (!node->text || (j == adjusted.target && adjusted.kind == Change::Kind::Text)) return false;
          node->text.reset();
          return true;
        });
      }
    }
    // The description of an insertion gives only its index, so the inserted subtree is printed as
    // JSON too.
    std::ostringstream inserted;
    if (change.kind == Change::Kind::Insert) WriteJson(*change.child, inserted);
    Built scratch;
    // This ApplyChange runs for its description alone. The clone and the nodes built from base
    // have the same structure, which Pair needs, and both are thrown away afterwards.
    std::printf("%s\nthen %s %s\n%s\n", TreeJson(*base, width, height).c_str(),
                ApplyChange(change, *Clone(*base), scratch.Build(*base), scratch).c_str(), inserted.str().c_str(),
                OneChangeDifference(*base, change, width, height).c_str());
    return;
  }
  std::printf("no difference\n");
}

// Random trees shrunk to the few nodes that still relaid out otherwise than a fresh layout: each is
// laid out, changed at one node (by its place in depth-first order) and laid out again, and must
// then equal a fresh layout of the changed tree.
TEST(FlexboxRelayout, ShrunkTreesRelayoutAsAFreshLayoutWould) {
  // Nodes an edit adds, with their text.
  struct Added {
    // Owns what an edit inserts, as the tree holds just raw pointers. It is declared before the
    // two trees in the loop below, so it is destroyed after them.
    std::vector<std::unique_ptr<CQXFlexNode>> nodes;
    std::vector<std::unique_ptr<Text>> texts;
  };
  using Edit = std::function<void(CQXFlexNode&, Added&)>;
  auto insertEmpty = [](size_t index) {
    return [index](CQXFlexNode& node, Added& added) {
      added.nodes.push_back(std::make_unique<CQXFlexNode>());
      node.InsertChild(added.nodes.back().get(), index);
    };
  };
  // The inner lambda captures by value because it is stored in a Case and runs after this call has
  // returned. Each run makes a new leaf and text, so the relaid and the fresh tree do not share
  // nodes.
  auto insertText = [](size_t index, double a, double b, std::function<void(CQXFlexNode&)> style) {
    return [=](CQXFlexNode& node, Added& added) {
      added.nodes.push_back(std::make_unique<CQXFlexNode>());
      added.texts.push_back(std::make_unique<Text>(Text{false, a, b, 0}));
      CQXFlexNode& leaf = *added.nodes.back();
      style(leaf);
      leaf.SetContext(added.texts.back().get());
      leaf.SetMeasureFunc(&flexboxtest::MeasureLeaf);
      node.InsertChild(&leaf, index);
    };
  };
  struct Case {
    const char* name;
    const char* size;  // the root's available width and height
    const char* tree;
    // The place in depth-first order, counting the root as 0. In the first case below, place 3 is
    // the row and place 4 its first item, so the text goes in before the last of that item's four
    // children.
    size_t target;
    Edit edit;
  };
  const char* const fill = R"("width": 1280, "height": 720)";
  const char* const open = R"("width": null, "height": null)";
  const Case cases[] = {
      {"an item added beside an absolute box whose percent min height follows a content-sized owner", fill,
       R"({"style": {}, "children": [{"style": {}, "children": [{"style": {}, "children": [{"style": {"flexDirection": "row"}, "children": [
          {"style": {}, "children": [{"style": {}}, {"style": {}}, {"style": {}}, {"style": {}}]},
          {"style": {}, "children": [{"style": {"position": "absolute", "minHeight": "27%"}}]}]}]}]}]})",
       4, insertText(3, 197.5, 22, [](CQXFlexNode& leaf) { leaf.SetBorder(EQXFlexEdge::Vertical, 13.5f); })},
      {"a text changed beside a leaf whose percent min height follows its content-sized owners", open,
       R"({"style": {}, "children": [{"style": {}, "children": [{"style": {}, "children": [
          {"style": {}, "children": [{"style": {}, "children": [{"style": {}, "measure": ["text", 311.5, 30]}]},
                                     {"style": {}, "measure": ["text", 349.5, 27]}]},
          {"style": {}, "children": [{"style": {}, "children": [{"style": {"minHeight": "50%"}, "measure": ["text", 214, 22]}]}]}]}]}]})",
       5,
       [](CQXFlexNode& node, Added&) {
         // The cast holds only where the target is a measured leaf. Here places 0 to 4 are the
         // chain of first children from the root, and place 5 is the text of width 311.5 below it.
         auto* text = static_cast<flexboxtest::LeafMeasure*>(node.GetContext());
         text->a = 334.5;
         text->b = 27;
         node.MarkDirty();
       }},
      {"an owner turned to a row above a box of percent padding", fill,
       R"({"style": {}, "children": [{"style": {}, "children": [{"style": {}, "children": [{"style": {}, "children": [
          {"style": {"width": 274, "padding": {"end": "71%"}}, "children": [{"style": {}}]}]}]}]}]})",
       2, [](CQXFlexNode& node, Added&) { node.SetFlexDirection(EQXFlexDirection::Row); }},
      {"a sibling removed above a percent flex basis in content-sized owners", fill,
       R"({"style": {}, "children": [{"style": {"border": {"top": 21.5}}},
          {"style": {"flexShrink": -1, "width": 73.5}, "children": [{"style": {"margin": {"all": 24.5}}, "measure": ["text", 199, 28]}]},
          {"style": {}, "children": [{"style": {}, "children": [{"style": {"flexBasis": "77%"}}]}]}]})",
       0, [](CQXFlexNode& node, Added&) { node.RemoveChild(node.GetChild(0)); }},
      {"a border added beside a box of percent min height and an aspect ratio", open,
       R"({"style": {}, "children": [{"style": {}, "children": [{"style": {}, "children": [
          {"style": {"minHeight": "66%", "maxHeight": 49}, "children": [{"style": {"aspectRatio": 0.75}}]},
          {"style": {}, "measure": ["text", 294.5, 27]}]}, {"style": {}}]}]})",
       6, [](CQXFlexNode& node, Added&) { node.SetBorder(EQXFlexEdge::All, 20); }},
      {"an item added to a shrinking scroll content with percent margins and min heights",
       R"("width": 1280, "height": null)",
       R"({"style": {"overflow": "scroll", "height": 74}, "children": [{"style": {"alignItems": "auto", "flex": -1}, "children": [{"style": {}, "children": [
          {"style": {}, "children": [{"style": {}, "children": [{"style": {"margin": {"top": "34%"}}}]}]},
          {"style": {}, "children": [{"style": {}, "children": [{"style": {"minHeight": "51%"}, "measure": ["text", 372.5, 30]}]}]}]}]}]})",
       0,
       insertText(0, 382.5, 10,
                  [](CQXFlexNode& leaf) {
                    leaf.SetWidth(230.5f);
                    leaf.SetPosition(EQXFlexEdge::Top, 29);
                  })},
      {"a baseline item next to a box sized by its aspect ratio, whose content grows",
       R"("width": null, "height": 720)",
       R"({"style": {}, "children": [{"style": {}, "children": [{"style": {"flexDirection": "row"}, "children": [
          {"style": {"aspectRatio": 0.5, "width": 156}, "children": [{"style": {}}]},
          {"style": {"alignSelf": "baseline"}, "children": [{"style": {}, "children": [{"style": {}}]}]}]}]}]})",
       7, [](CQXFlexNode& node, Added&) { node.SetFlex(1); }},
      {"a percent max height on a row of baseline items with percent margins", fill,
       R"({"style": {}, "children": [{"style": {}, "children": [{"style": {"flexDirection": "row"}, "children": [
          {"style": {"margin": {"all": "50%"}}, "children": [{"style": {}}]}, {"style": {"alignSelf": "baseline"}}]}]}]})",
       2, [](CQXFlexNode& node, Added&) { node.SetMaxHeightPercent(42); }},
      {"a node added deep in the first item of a baseline row, sized exactly by its aspect ratio", fill,
       R"({"style": {}, "children": [{"style": {"flexDirection": "row", "alignItems": "baseline"}, "children": [
          {"style": {"aspectRatio": 2, "height": 92.5}, "children": [{"style": {}}, {"style": {}, "children": [{"style": {}, "children": [{"style": {}}]}]}]}]}]})",
       6, insertEmpty(0)},
  };
  for (const Case& c : cases) {
    std::string text = std::string("{") + c.size + R"(, "direction": "ltr", "root": )" + c.tree + "}";
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    ASSERT_FALSE(doc.HasParseError()) << c.name;
    Added added;
    // Both trees come from one parsed document, so they start out equal and differ only in when
    // the edit is made.
    flexboxtest::JsonTree relaid(doc);
    flexboxtest::JsonTree fresh(doc);
    ASSERT_TRUE(relaid.Error().empty()) << c.name << ": " << relaid.Error();
    relaid.Layout();
    // The order is the point of the test: this tree is laid out before and after the edit, the
    // other one is edited first and laid out once.
    c.edit(*relaid.Nodes()[c.target], added);
    relaid.Layout();
    c.edit(*fresh.Nodes()[c.target], added);
    fresh.Layout();
    std::vector<std::array<float, 4>> a;
    std::vector<std::array<float, 4>> b;
    Collect(relaid.Root(), a);
    Collect(fresh.Root(), b);
    EXPECT_EQ(FirstDifference(a, b), "") << c.name;
  }
}

TEST(FlexboxRelayout, StaleSizesAfterASiblingResize) {
  // root (align-items center) > a > [b (width 283), c > d (flex-basis 35%)]; b becomes 431.5.
  {
    TreeShape root;
    // Enumerations are stored in a shape as points, the form that EnumProp casts back.
    root.style[kAlignItems] = {EQXFlexUnit::Point, static_cast<float>(EQXFlexAlign::Center)};
    auto a = std::make_unique<TreeShape>();
    auto b = std::make_unique<TreeShape>();
    b->style[kWidth] = {EQXFlexUnit::Point, 283};
    auto c = std::make_unique<TreeShape>();
    auto d = std::make_unique<TreeShape>();
    d->style[kFlexBasis] = {EQXFlexUnit::Percent, 35};
    c->children.push_back(std::move(d));
    a->children.push_back(std::move(b));
    a->children.push_back(std::move(c));
    root.children.push_back(std::move(a));
    Built live;
    CQXFlexNode* node = live.Build(root);
    node->CalculateLayout(1280, 720);
    // The pointers are reached through the live tree; a and b in the shape were moved from and are
    // null by now.
    CQXFlexNode* liveB = node->GetChild(0)->GetChild(0);
    CQXFlexNode* liveD = node->GetChild(0)->GetChild(1)->GetChild(0);
    liveB->SetWidth(431.5f);
    // The width is set by hand on the live node and here alike, since ApplyChange is not used;
    // otherwise FreshLayout would lay out the tree as it was before.
    root.children[0]->children[0]->style[kWidth] = {EQXFlexUnit::Point, 431.5f};
    node->CalculateLayout(1280, 720);
    // 35% of the available height of 720 is 252. Checking the number as well catches a wrong value
    // that the relayout and the fresh layout might share.
    EXPECT_NEAR(liveD->GetLayoutHeight(), 252, 1e-3);
    std::vector<std::array<float, 4>> relayout;
    Collect(node, relayout);
    EXPECT_EQ(FirstDifference(relayout, FreshLayout(root, 1280, 720)), "");
  }
  // root > row > column > [b (width 298), absolute > d (flex-basis 45)]; b to 454 and back.
  {
    TreeShape root;
    auto row = std::make_unique<TreeShape>();
    row->style[kFlexDirection] = {EQXFlexUnit::Point, static_cast<float>(EQXFlexDirection::Row)};
    auto column = std::make_unique<TreeShape>();
    auto b = std::make_unique<TreeShape>();
    b->style[kWidth] = {EQXFlexUnit::Point, 298};
    auto absolute = std::make_unique<TreeShape>();
    absolute->style[kPosition] = {EQXFlexUnit::Point, static_cast<float>(EQXFlexPositionType::Absolute)};
    auto d = std::make_unique<TreeShape>();
    d->style[kFlexBasis] = {EQXFlexUnit::Point, 45};
    absolute->children.push_back(std::move(d));
    column->children.push_back(std::move(b));
    column->children.push_back(std::move(absolute));
    row->children.push_back(std::move(column));
    root.children.push_back(std::move(row));
    Built live;
    CQXFlexNode* node = live.Build(root);
    node->CalculateLayout(1280, 720);
    CQXFlexNode* liveB = node->GetChild(0)->GetChild(0)->GetChild(0);
    CQXFlexNode* liveD = node->GetChild(0)->GetChild(0)->GetChild(1)->GetChild(0);
    // The first layout serves as the reference: b ends at its starting width of 298, so the final
    // tree equals the one laid out here.
    float fresh = liveD->GetLayoutHeight();
    liveB->SetWidth(454);
    node->CalculateLayout(1280, 720);
    liveB->SetWidth(298);
    node->CalculateLayout(1280, 720);
    EXPECT_NEAR(liveD->GetLayoutHeight(), fresh, 1e-3);
    // Fixes the value itself, which the comparison with the first layout alone would not, as both
    // could be wrong in the same way.
    EXPECT_NEAR(liveD->GetLayoutHeight(), 0, 1e-3);
  }
}

}  // namespace
