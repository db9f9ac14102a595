// Layout props applied through a decorator map to the flexbox nodes of test controllers: the style
// each value sets or leaves alone, and whole trees laid out through the wrapper against yoga's
// layout of the same trees (tests/tools/flexbox/run-oracle.sh).

#include "controllers/LayoutPropForwarding.h"
#include "controllers/ShadowController.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FlexboxTreeJson.h"
#include "QxTestFixtures.h"
#include "dynamic/QxDynJson.h"

namespace qx::react {
namespace {

// The controller template asks for a view type and an events type; these empty ones fill the two
// places, and no test reads them.
struct LayoutPropTestView {};
struct LayoutPropTestEvents {};

// A controller with its own flexbox node, as a shadow node hands one over; its fallback only
// counts, as the view controller's does nothing.
class LayoutPropTestController : public ShadowController<LayoutPropTestView, LayoutPropTestEvents> {
 public:
  // The base class gets the address of a member, so a copied or moved controller would still point
  // at the old object's node. Keep instances in place, as LayoutPropTree does by holding them
  // through unique_ptr.
  LayoutPropTestController() { SetYogaNode(&node); }

  // The fallback receives props that no decorator knows, such as "borderWidth", as well as known
  // props whose value is refused, such as a width of "100px". Both are recorded by name, so the
  // size of the list is the number of props that had no effect.
  static void SetupDecoratorMap(DecoratorMap<LayoutPropTestController>& map) {
    SetupLayoutDecorators(map);
    map.SetFallback([](LayoutPropTestController& target, const CQXString& name, const qx::dyn::Value&) {
      target.fallbacks.push_back(name.GetCString());
    });
  }

  // The map belongs to the controller type and not to an instance, which is why the target is
  // passed in with the props.
  void Apply(const qx::dyn::Value& props) { DecoratorMap<LayoutPropTestController>::Get().Decorate(*this, props); }

  YogaNode node;
  std::vector<std::string> fallbacks;
};

// A kind that acts on "overflow" itself, as the view does, registering it before the layout props.
class LayoutPropOverflowController : public ShadowController<LayoutPropTestView, LayoutPropTestEvents> {
 public:
  LayoutPropOverflowController() { SetYogaNode(&node); }

  static void SetupDecoratorMap(DecoratorMap<LayoutPropOverflowController>& map) {
    map.SetDecoratorPriv<std::string>(
        "overflow", std::function<void(LayoutPropOverflowController&, std::string)>(
                        [](LayoutPropOverflowController& target, std::string value) { target.overflowSeen = value; }));
    // Has to come second: the first decorator registered for a name is kept, so with the order
    // swapped "overflow" would reach the node and overflowSeen would stay empty.
    SetupLayoutDecorators(map);
  }

  YogaNode node;
  std::string overflowSeen;
};

// Every style field of a node, for comparing one node's style with another's.
std::string LayoutPropStyleText(const CQXFlexNode& n) {
  std::ostringstream out;
  // Writes the unit beside the number, so that 50 points and 50 percent, or an automatic and an
  // undefined length, do not compare equal. Comparing text also copes with a field that holds NaN,
  // which as a float would not equal itself.
  auto length = [&out](const char* name, CQXFlexValue v) {
    out << name << '=' << v.value << '/' << int(v.unit) << ' ';
  };
  out << "direction=" << int(n.GetDirection()) << " flexDirection=" << int(n.GetFlexDirection())
      << " justify=" << int(n.GetJustifyContent()) << " alignContent=" << int(n.GetAlignContent())
      << " alignItems=" << int(n.GetAlignItems()) << " alignSelf=" << int(n.GetAlignSelf())
      << " position=" << int(n.GetPositionType()) << " wrap=" << int(n.GetFlexWrap())
      << " overflow=" << int(n.GetOverflow()) << " display=" << int(n.GetDisplay()) << " flex=" << n.GetFlex()
      << " grow=" << n.GetFlexGrow() << " shrink=" << n.GetFlexShrink() << " ratio=" << n.GetAspectRatio() << ' ';
  length("basis", n.GetFlexBasis());
  length("width", n.GetWidth());
  length("height", n.GetHeight());
  length("minWidth", n.GetMinWidth());
  length("minHeight", n.GetMinHeight());
  length("maxWidth", n.GetMaxWidth());
  length("maxHeight", n.GetMaxHeight());
  // Relies on the edges being numbered from 0 without gaps and on All being the last; an edge
  // added after All would go uncompared.
  for (int e = 0; e <= int(EQXFlexEdge::All); ++e) {
    out << "\n edge " << e << ": ";
    length("position", n.GetPosition(EQXFlexEdge(e)));
    length("margin", n.GetMargin(EQXFlexEdge(e)));
    length("padding", n.GetPadding(EQXFlexEdge(e)));
    length("border", n.GetBorder(EQXFlexEdge(e)));
  }
  return out.str();
}

// Props applied after `before` give the style the engine's own setters give a fresh node (expect),
// with `fallbacks` values refused.
struct LayoutPropCase {
  // Sets the starting style. Every prop in it must be accepted, or the test stops before it
  // applies the second set.
  const char* before;
  const char* props;
  // A plain function pointer is enough because the lambdas in the table capture nothing. One with
  // an empty body expects the style of a fresh node.
  void (*expect)(CQXFlexNode&);
  // Counts props, not rows: {"padding": "auto", "minWidth": "auto"} has two refused values and so
  // expects 2.
  size_t fallbacks;
};

using Edge = EQXFlexEdge;

// Take the row with width 100 and then "100px": the second value is refused, so the expected node
// still has SetWidth(100) and the count is 1. The text "100" without a unit, in contrast, is
// accepted as 100 points. A new row needs its count to match the number of its props that fall
// back, or it fails even when the style is right.
const LayoutPropCase kLayoutPropCases[] = {
    // Accepted.
    {"{}", R"({"width": 100})", [](CQXFlexNode& n) { n.SetWidth(100); }, 0},
    {"{}", R"({"width": "50%"})", [](CQXFlexNode& n) { n.SetWidthPercent(50); }, 0},
    {"{}", R"({"width": "auto"})", [](CQXFlexNode& n) { n.SetWidthAuto(); }, 0},
    {"{}", R"({"width": "100"})", [](CQXFlexNode& n) { n.SetWidth(100); }, 0},
    // Null gives back what a fresh node holds: "auto" for sizes, undefined for edges, the default
    // enumeration value.
    {R"({"width": 100})", R"({"width": null})", [](CQXFlexNode&) {}, 0},
    {R"({"flexBasis": "10%", "marginTop": 3, "minHeight": 4})",
     R"({"flexBasis": null, "marginTop": null, "minHeight": null})", [](CQXFlexNode&) {}, 0},
    {R"({"alignItems": "center"})", R"({"alignItems": null})", [](CQXFlexNode&) {}, 0},
    {R"({"display": "none", "position": "absolute"})", R"({"display": null, "position": null})", [](CQXFlexNode&) {},
     0},
    {"{}", R"({"margin": "auto"})", [](CQXFlexNode& n) { n.SetMarginAuto(Edge::All); }, 0},
    {"{}", R"({"marginHorizontal": 8})", [](CQXFlexNode& n) { n.SetMargin(Edge::Horizontal, 8); }, 0},
    {"{}", R"({"top": "10%"})", [](CQXFlexNode& n) { n.SetPositionPercent(Edge::Top, 10); }, 0},
    {"{}", R"({"end": 4})", [](CQXFlexNode& n) { n.SetPosition(Edge::End, 4); }, 0},
    {"{}", R"({"paddingVertical": "5%"})", [](CQXFlexNode& n) { n.SetPaddingPercent(Edge::Vertical, 5); }, 0},
    {"{}", R"({"borderTopWidth": 2})", [](CQXFlexNode& n) { n.SetBorder(Edge::Top, 2); }, 0},
    {R"({"borderTopWidth": 2})", R"({"borderTopWidth": null})", [](CQXFlexNode&) {}, 0},
    {"{}", R"({"alignItems": "baseline"})", [](CQXFlexNode& n) { n.SetAlignItems(EQXFlexAlign::Baseline); }, 0},
    {"{}", R"({"justifyContent": "space-evenly"})",
     [](CQXFlexNode& n) { n.SetJustifyContent(EQXFlexJustify::SpaceEvenly); }, 0},
    {"{}", R"({"direction": "rtl", "position": "absolute", "flexWrap": "wrap-reverse"})",
     [](CQXFlexNode& n) {
       // Three props in one object become three separate decorator calls; the expected node needs
       // one setter for each of them.
       n.SetDirection(EQXFlexLayoutDirection::RTL);
       n.SetPositionType(EQXFlexPositionType::Absolute);
       n.SetFlexWrap(EQXFlexWrap::WrapReverse);
     },
     0},
    {R"({"flex": 3})", R"({"flex": null})", [](CQXFlexNode&) {}, 0},
    {"{}", R"({"aspectRatio": 1.5})", [](CQXFlexNode& n) { n.SetAspectRatio(1.5f); }, 0},
    {"{}", R"({"flexShrink": "2"})", [](CQXFlexNode& n) { n.SetFlexShrink(2); }, 0},
    // Refused: the previous value stays.
    {R"({"width": 100})", R"({"width": "100px"})", [](CQXFlexNode& n) { n.SetWidth(100); }, 1},
    {"{}", R"({"padding": "auto", "minWidth": "auto"})", [](CQXFlexNode&) {}, 2},
    {R"({"borderTopWidth": 2})", R"({"borderTopWidth": "10%"})", [](CQXFlexNode& n) { n.SetBorder(Edge::Top, 2); }, 1},
    {"{}", R"({"flex": "10%", "aspectRatio": "50%", "flexGrow": "1%"})", [](CQXFlexNode&) {}, 3},
    {"{}", R"({"position": "fixed"})", [](CQXFlexNode&) {}, 1},
    {R"({"alignSelf": "center"})", R"({"alignSelf": "auto"})",
     [](CQXFlexNode& n) { n.SetAlignSelf(EQXFlexAlign::Center); }, 1},
    {"{}", R"({"width": {}, "margin": [1], "justifyContent": "Center"})", [](CQXFlexNode&) {}, 3},
    // Only the drawn border: no layout prop.
    {"{}", R"({"borderWidth": 3})", [](CQXFlexNode&) {}, 1},
};

TEST(LayoutPropForwarding, EachValueSetsTheStyleTheEngineSetterSets) {
  for (const LayoutPropCase& c : kLayoutPropCases) {
    SCOPED_TRACE(std::string(c.before) + " then " + c.props);
    // A new controller for each row, so that no style or recorded fallback carries over from the
    // row before.
    LayoutPropTestController controller;
    controller.Apply(qx::dyn::parseJson(c.before));
    // The list is not cleared between the two steps, so it has to be empty here for the final
    // count to speak for the second set alone.
    ASSERT_TRUE(controller.fallbacks.empty());
    controller.Apply(qx::dyn::parseJson(c.props));
    CQXFlexNode expected;
    c.expect(expected);
    // Compares the whole style and not just the prop under test, so a decorator that also touches
    // a neighbouring field is caught.
    EXPECT_EQ(LayoutPropStyleText(*controller.node.GetYGNode()), LayoutPropStyleText(expected));
    EXPECT_EQ(controller.fallbacks.size(), c.fallbacks);
  }
}

TEST(LayoutPropForwarding, DecoratorsWriteToTheControllersCurrentNode) {
  LayoutPropTestController controller;
  YogaNode other;
  // Replaces the node given in the constructor. A decorator that had kept the first node, instead
  // of asking the controller when it runs, would write the height to the wrong one.
  controller.SetYogaNode(&other);
  controller.Apply(qx::dyn::parseJson(R"({"height": 12})"));
  EXPECT_EQ(other.GetYGNode()->GetHeight(), (CQXFlexValue{12, EQXFlexUnit::Point}));
  // The replaced node must be untouched: its height still has the unit of a fresh node, which is
  // not points.
  EXPECT_NE(controller.node.GetYGNode()->GetHeight().unit, EQXFlexUnit::Point);
}

// The kind's own "overflow", registered first, is the one that stays; without one, the
// forwarder sets the node's overflow.
TEST(LayoutPropForwarding, OverflowOfTheKindWinsOverTheForwarder) {
  LayoutPropOverflowController withOwn;
  // Goes to the map directly because this controller has no Apply of its own.
  DecoratorMap<LayoutPropOverflowController>::Get().Decorate(withOwn, qx::dyn::parseJson(R"({"overflow": "hidden"})"));
  EXPECT_EQ(withOwn.overflowSeen, "hidden");
  // Visible is what the node had before, so the forwarder did not run in addition to the kind's
  // own decorator.
  EXPECT_EQ(withOwn.node.GetYGNode()->GetOverflow(), EQXFlexOverflow::Visible);

  LayoutPropTestController plain;
  plain.Apply(qx::dyn::parseJson(R"({"overflow": "scroll"})"));
  EXPECT_EQ(plain.node.GetYGNode()->GetOverflow(), EQXFlexOverflow::Scroll);
}

// The oracle's style of a node as the React style object JavaScript sends: edge objects become
// one prop per edge ("margin": {"start": 4} is "marginStart", "all" the bare name), insets the
// offset props, borders the per-edge widths.
qx::dyn::Value LayoutPropReactStyle(const qx::dyn::Value& style) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  auto capitalised = [](std::string text) {
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
  };
  qx::dyn::Value out = qx::dyn::Value::makeObject();
  for (const auto& [key, value] : style.members()) {
    std::string name(key.getString());
    // Keys other than these four already have the name and the value form of a React prop and are
    // copied as they are.
    if (name != "margin" && name != "padding" && name != "border" && name != "inset") {
      out.insert(key, value);
      continue;
    }
    // The value is expected to be an object with one length per edge. For example, "inset":
    // {"top": 5} gives "top": 5, "border": {"top": 2} gives "borderTopWidth": 2, and "padding":
    // {"all": 3, "left": 1} gives "padding": 3 and "paddingLeft": 1.
    for (const auto& [edgeKey, length] : value.members()) {
      std::string edge(edgeKey.getString());
      std::string prop;
      if (name == "inset") {
        prop = edge;
      } else if (name == "border") {
        prop = "border" + capitalised(edge) + "Width";
      } else {
        prop = edge == "all" ? name : name + capitalised(edge);
      }
      out.insert(prop, length);
    }
  }
  return out;
}

// A tree of test controllers built from the oracle's tree format.
class LayoutPropTree {
 public:
  explicit LayoutPropTree(const qx::dyn::Value& tree) {
    // A size that is missing or is not a number becomes undefined, so the layout is given no
    // extent on that axis, which differs from giving it 0.
    auto size = [&tree](const char* key) {
      const qx::dyn::Value* value = tree.find(key);
      return value && value->isNumber() ? static_cast<float>(value->asDouble()) : QxFlexUndefined;
    };
    m_size = {size("width"), size("height")};
    Build(tree["root"]);
  }

  // The first controller is the root, because Build stores a controller before it descends to the
  // children. Has to run before Results, which just reads what the layout left on the nodes.
  void Layout() { m_controllers.front()->node.CalculateLayout(m_size); }

  // Left, top, width and height of every node, depth first.
  std::vector<std::array<float, 4>> Results() const {
    std::vector<std::array<float, 4>> rows;
    // A lambda cannot name itself, so it receives itself as an argument. The return type is
    // spelled out because the recursive call needs it before it could be deduced. A node's row
    // goes in before those of its children, and the oracle's rows are compared in that same order.
    auto visit = [&rows](auto& self, const YogaNode& node) -> void {
      glm::vec2 position = node.GetLayoutPosition();
      glm::vec2 size = node.GetLayoutSize();
      rows.push_back({position.x, position.y, size.x, size.y});
      for (size_t i = 0; i < node.GetChildCount(); ++i) self(self, *node.GetChild(i));
    };
    visit(visit, m_controllers.front()->node);
    return rows;
  }

  size_t Fallbacks() const {
    size_t count = 0;
    for (const auto& controller : m_controllers) count += controller->fallbacks.size();
    return count;
  }

 private:
  // Builds the node for one shape and, through recursion, its subtree. The returned reference
  // stays good for as long as the tree object lives, since m_controllers owns the controller that
  // holds the node.
  YogaNode& Build(const qx::dyn::Value& shape) {
    // Allocated one by one on the heap: the recursion below grows the vector, and with controllers
    // stored by value that would move them, breaking the reference taken on the next line and the
    // node addresses already linked into the tree.
    m_controllers.push_back(std::make_unique<LayoutPropTestController>());
    LayoutPropTestController& controller = *m_controllers.back();
    if (const qx::dyn::Value* style = shape.find("style")) controller.Apply(LayoutPropReactStyle(*style));
    // Applies the props and then null for the same keys, which has to lay out as if they had never
    // been set: {"width": 50} is followed by {"width": null}. These keys skip
    // LayoutPropReactStyle, so they must be React prop names already. As this runs after the
    // style, a key present in both ends at its default and not at the style's value.
    if (const qx::dyn::Value* reset = shape.find("setThenNull")) {
      controller.Apply(*reset);
      qx::dyn::Value nulls = qx::dyn::Value::makeObject();
      for (const auto& [key, value] : reset->members()) nulls.insert(key, nullptr);
      controller.Apply(nulls);
    }
    if (const qx::dyn::Value* children = shape.find("children")) {
      // The child's subtree is complete before it is appended, and appending in the order of the
      // array gives the child order that Results walks.
      for (const qx::dyn::Value& child : *children) controller.node.AppendChild(&Build(child));
    }
    return controller.node;
  }

  glm::vec2 m_size{};
  std::vector<std::unique_ptr<LayoutPropTestController>> m_controllers;
};

TEST(LayoutPropOracle, StyleObjectsLayOutAsYogaLaysOutTheSameTrees) {
  // One file feeds both sides: the oracle lays out its trees with yoga, and the loop below builds
  // the same trees from test controllers.
  std::filesystem::path file = qxtest::SourceDir() / "tests" / "react" / "controllers" / "LayoutPropTrees.json";
  rapidjson::Document expected;
  bool skipped = false;
  bool ran = flexboxtest::RunOracle("--trees " + qxtest::ShellQuote(file.string()), expected, skipped);
  // A machine without the tools skips the test, whereas an oracle that starts and then fails is a
  // real failure, caught by the next check.
  if (skipped) GTEST_SKIP() << "node (or npm) is not installed: the yoga comparison cannot run";
  ASSERT_TRUE(ran) << "the yoga oracle failed or wrote no tree list";
  qx::dyn::Value trees = qx::dyn::parseJson(qxtest::ReadFile(file));
  // The two lists are matched by index alone, so a differing length has to stop the test before
  // the loop.
  ASSERT_EQ(expected.Size(), trees.size());
  for (size_t i = 0; i < trees.size(); ++i) {
    const qx::dyn::Value& tree = trees[i];
    SCOPED_TRACE(std::string(tree["name"].getString()));
    LayoutPropTree layoutTree(tree);
    layoutTree.Layout();
    // A prop that fell back would leave its node without part of the style. Checking this first
    // tells a refused prop apart from a wrong layout.
    EXPECT_EQ(layoutTree.Fallbacks(), 0u);
    // The result is a description of the mismatch, empty when the layouts agree, so it doubles as
    // the failure message. The cast is there because rapidjson indexes arrays with its own integer
    // type.
    std::string difference =
        flexboxtest::CompareLayout(layoutTree.Results(), expected[static_cast<rapidjson::SizeType>(i)]["expected"]);
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

}  // namespace
}  // namespace qx::react
