// The layout base and the child configs: the order children are visited in, the layout's words
// (gravity, padding, reverse order), configs given at attach and taken at detach, the misuse that
// is logged, and the config words and clones.

#include <gtest/gtest.h>

#include <string>

#include "QxLayoutTestSupport.h"
#include "QxLogCapture.h"
#include "layout/QxStackLayout.h"

namespace {

using qxtest::LayoutFixture;
using Edges = CQXLayout::Edges;

// A layout that places nothing and forgets its base's Configure.
class ForgetfulLayout : public CQXLayout {
 protected:
  // The empty body is the point: ConfigureFromAttachedNode has to notice that CQXLayout::Configure
  // did not run. Calling the base here would break the misuse test below.
  void Configure() override {}
  void OnMeasure(const MeasureSpec*, const MeasureSpec*, const MeasureSpec*) override {}
  void OnArrange() override {}
};

// The plain config class, like a node's default one.
class PlainLayout : public CQXLayout {
 protected:
  // No config class is chosen here, so children get the one CQXLayout itself asks for,
  // CQXLayoutConfig, where CQXStackLayout asks for CQXAnimatingLayoutConfig.
  void OnMeasure(const MeasureSpec*, const MeasureSpec*, const MeasureSpec*) override {}
  void OnArrange() override {}
};

class LayoutFramework : public LayoutFixture {};

TEST_F(LayoutFramework, ChildrenAreVisitedFromTheLastUnlessReverseOrderIsOff) {
  Child("a", glm::vec3(1.0f));
  Child("b", glm::vec3(1.0f));
  Child("c", glm::vec3(1.0f));
  CQXStackLayout layout;
  layout.Attach(m_root.get());
  // Joins the names in visiting order, index 0 first, so "cba" means that the child added last is
  // visited first.
  auto order = [&] {
    std::string names;
    for (int32_t i = 0; i < layout.GetChildCount(); ++i) names += layout.GetChildInOrder(i)->GetName().GetCString();
    return names;
  };
  EXPECT_EQ(order(), "cba");
  // Three children make 0 to 2 the valid indexes; one step outside at either end gives null.
  EXPECT_EQ(layout.GetChildInOrder(3), nullptr);
  EXPECT_EQ(layout.GetChildInOrder(-1), nullptr);

  m_root->SetProperty("reverse-order", "false");
  layout.ConfigureFromAttachedNode();
  EXPECT_EQ(order(), "abc");
  layout.Detach();
}

// The value is split at '-' and each word sets its own axis. Once a value is accepted, an axis
// that no word names becomes 0.5 for x and y and 0 for z, so "right-back" gives (1, 0.5, 1). One
// unknown or empty word rejects the whole value: "top-sideways" does not keep its "top".
TEST_F(LayoutFramework, GravityWords) {
  // No gravity word yields 0.25, so a result of 0.25 can only be the caller's default.
  const glm::vec3 defaults(0.25f, 0.25f, 0.25f);
  const glm::vec3 none(-1.0f);
  const struct {
    const char* value;
    glm::vec3 gravity;
    bool logged;
  } cases[] = {
      {"top", {0.5f, 0.0f, 0.0f}, false},
      {"Centre", {0.5f, 0.5f, 0.0f}, false},
      {"none", none, false},
      {"parent", none, false},
      {"top-right", {1.0f, 0.0f, 0.0f}, false},
      {"right-back", {1.0f, 0.5f, 1.0f}, false},
      // Later words win.
      {"left-right", {1.0f, 0.5f, 0.0f}, false},
      {"nonex-BOTTOM", {-1.0f, 1.0f, 0.0f}, false},
      {"top-sideways", defaults, true},
      {"-", defaults, true},
      {"", defaults, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // A new capture for each case keeps an earlier case's message from satisfying this one.
    qxtest::LogCapture log;
    m_root->SetProperty("gravity", c.value);
    EXPECT_EQ(CQXLayout::ParseGravity(*m_root, "gravity", defaults), c.gravity);
    EXPECT_EQ(log.Contains(std::string("Invalid gravity value [") + c.value + "] -- using default value."), c.logged);
  }
  EXPECT_EQ(CQXLayout::ParseGravity(*m_root, "absent", defaults), defaults);
}

TEST_F(LayoutFramework, ConfigureReadsPaddingAndResetsAnAbsentGravity) {
  qxtest::SetWords(*m_root, {{"padding", "10"}, {"padding-top", "4"}, {"padding-back", "2"}});
  CQXStackLayout layout;
  layout.Attach(m_root.get());
  // Set by code and then lost: the root has words but no "gravity" among them, so configuring puts
  // the gravity back to zero.
  layout.SetGravity(CQXLayout::BottomRight);
  layout.ConfigureFromAttachedNode();
  // The plain "padding" gives 10 to the edges without a word of their own, except the third, which
  // stays 0. The second takes 4 from "padding-top" and the last takes 2 from "padding-back".
  EXPECT_EQ(layout.GetPadding(), (Edges{10.0f, 4.0f, 0.0f, 10.0f, 10.0f, 2.0f}));
  EXPECT_EQ(layout.GetGravity(), glm::vec3(0.0f));
  EXPECT_TRUE(layout.GetReverseChildrenOrder());

  // A node without any words is not read at all.
  CQXStackLayout bare;
  auto node = Make("bare");
  bare.Attach(node.get());
  bare.SetGravity(CQXLayout::Center);
  bare.ConfigureFromAttachedNode();
  EXPECT_EQ(bare.GetGravity(), glm::vec3(0.5f, 0.5f, 0.0f));
  // The node is declared after this layout and so is destroyed before it; the layout must let go
  // of it while it still exists.
  bare.Detach();
  layout.Detach();
}

// The three children cover the three starting states: no config, one of the wrong class, and one
// that already fits. The first two get a new CQXAnimatingLayoutConfig and the third keeps its
// object.
TEST_F(LayoutFramework, AttachGivesEachChildAConfigOfTheLayoutsClass) {
  CQXSceneNode* fresh = Child("fresh", glm::vec3(1.0f), {{"width", "120"}});
  CQXSceneNode* plain = Child("plain", glm::vec3(1.0f), {{"height", "30"}});
  plain->SetLayoutConfig(std::make_unique<CQXLayoutConfig>());
  CQXSceneNode* kept = Child("kept", glm::vec3(1.0f));
  auto animating = std::make_unique<CQXAnimatingLayoutConfig>();
  // Ownership moves to the node on the next line, so this raw pointer is kept only to check later
  // that the very same object is still there.
  const CQXAnimatingLayoutConfig* keptConfig = animating.get();
  kept->SetLayoutConfig(std::move(animating));

  qxtest::LogCapture log;
  CQXStackLayout layout;
  layout.Attach(m_root.get());
  for (CQXSceneNode* child : {fresh, plain, kept}) {
    SCOPED_TRACE(child->GetName().GetCString());
    EXPECT_NE(dynamic_cast<CQXAnimatingLayoutConfig*>(child->GetLayoutConfig()), nullptr);
    EXPECT_EQ(child->GetLayoutState(), nullptr);
  }
  EXPECT_EQ(kept->GetLayoutConfig(), static_cast<const IQXLayoutConfig*>(keptConfig));
  // New configs are read from the child's words.
  EXPECT_EQ(Config(*fresh).GetAxis(0).size, 120.0f);
  EXPECT_EQ(Config(*plain).GetAxis(1).size, 30.0f);
  // Only "plain" is reported. A missing config is filled in silently, and a matching one needs no
  // change.
  EXPECT_EQ(log.Count("does not match the expected layout config type"), 1u);
  EXPECT_TRUE(log.Contains(
      "The type of layout config object [CQXLayoutConfig] currently assigned to scene node " "'plain' does not match the expected layout config type [CQXAnimatingLayoutConfig]."));

  // A child added later is prepared too; detaching takes every config away.
  CQXSceneNode* late = Child("late", glm::vec3(1.0f));
  // The layout is told of the new child by hand here; the call is what prepares the child's
  // config.
  layout.OnChildAdded(late);
  EXPECT_NE(dynamic_cast<CQXAnimatingLayoutConfig*>(late->GetLayoutConfig()), nullptr);
  // Detaching also removes the config that "kept" brought along, so keptConfig must not be
  // followed after this.
  layout.Detach();
  for (CQXSceneNode* child : {fresh, plain, kept, late}) EXPECT_EQ(child->GetLayoutConfig(), nullptr);

  // A layout that wants the base class keeps a config of a derived class.
  kept->SetLayoutConfig(std::make_unique<CQXAnimatingLayoutConfig>());
  const IQXLayoutConfig* derived = kept->GetLayoutConfig();
  PlainLayout plainLayout;
  plainLayout.Attach(m_root.get());
  EXPECT_EQ(kept->GetLayoutConfig(), derived);
  // The exact type is compared, because a dynamic_cast to the base would also accept a derived
  // config.
  EXPECT_EQ(Config(*fresh).GetRuntimeTypeInfo(), &CQXLayoutConfig::GetClassTypeInfo());
  plainLayout.Detach();
}

TEST_F(LayoutFramework, MisuseIsLoggedAndLeavesTheStateAlone) {
  qxtest::LogCapture log;
  CQXStackLayout layout;
  layout.ConfigureFromAttachedNode();
  EXPECT_TRUE(log.Contains("Cannot configured from attached node as this layout does not have an attached node."));
  layout.Detach();
  EXPECT_EQ(log.Count("This layout has no associated scene node -- cannot detach."), 1u);

  layout.Attach(m_root.get());
  auto other = Make("other");
  // The second attach is refused outright: the message names both nodes, and the layout stays on
  // the root.
  layout.Attach(other.get());
  EXPECT_TRUE(log.Contains("Cannot attach a node [other] to a layout that already has an attached node [root]."));
  EXPECT_EQ(layout.GetAttachedNode(), m_root.get());
  // The first of these two calls detaches the root silently and the second finds nothing to
  // detach. The log is not cleared in between, so the count goes from 1 to 2.
  layout.Detach();
  layout.Detach();
  EXPECT_EQ(log.Count("This layout has no associated scene node -- cannot detach."), 2u);

  // A subclass whose Configure skips its base's is reported; one that calls it is not.
  m_root->SetProperty("gravity", "top");
  ForgetfulLayout forgetful;
  forgetful.Attach(m_root.get());
  // The log is emptied before each of the two configure calls, so each check sees only what its
  // own call wrote. The gravity word set above gives both calls something to read.
  log.Clear();
  forgetful.ConfigureFromAttachedNode();
  EXPECT_TRUE(log.Contains("The CQXLayout::Configure function has not been called during a call to Configure."));
  forgetful.Detach();
  layout.Attach(m_root.get());
  log.Clear();
  layout.ConfigureFromAttachedNode();
  EXPECT_FALSE(log.Contains("has not been called"));
  layout.Detach();
}

// Creation goes through the class name alone, so a class that is renamed or no longer registered
// fails here.
TEST_F(LayoutFramework, LayoutsAreCreatedByClassName) {
  for (const char* name : {"CQXStackLayout", "CQXAutoLayout", "CQXScalingLayout"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<IQXLayout> layout = QxCreateByName<IQXLayout>(name);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(static_cast<CQXLayout*>(layout.get())->GetRuntimeTypeInfo()->GetName(), CQXString(name));
  }
  // The bases are known by name but make nothing.
  for (const char* name : {"CQXLayout", "CQXAnimatingLayout"}) {
    SCOPED_TRACE(name);
    // The lookup comes first to tell a known class that cannot be created from a name that is
    // simply unknown; creation could return null for both.
    ASSERT_NE(CQXRuntimeTypeInfo::FindByName(name), nullptr);
    EXPECT_EQ(QxCreateByName<IQXLayout>(name), nullptr);
  }
}

// ---- Configs ----

class LayoutConfig : public LayoutFixture {};

// The expected values stand for minimum, size, maximum, fill and fit, with -1 for a number that is
// not set. So "max-width" 300 fills the third place, while "none" and "actual" leave -1.
TEST_F(LayoutConfig, SizeWords) {
  using Axis = CQXLayoutConfig::AxisSize;
  const struct {
    const char* what;
    qxtest::Words words;
    Axis width;
  } cases[] = {
      {"a size", {{"width", "120"}}, {-1.0f, 120.0f, -1.0f, false, false}},
      {"fill, lower-cased", {{"width", "Fill"}}, {-1.0f, -1.0f, -1.0f, true, false}},
      {"fit", {{"width", "fit-content"}}, {-1.0f, -1.0f, -1.0f, false, true}},
      {"actual", {{"width", "actual"}}, {-1.0f, -1.0f, -1.0f, false, false}},
      {"bounds", {{"min-width", "none"}, {"max-width", "300"}}, {-1.0f, -1.0f, 300.0f, false, false}},
      {"a minimum", {{"min-width", "40"}}, {40.0f, -1.0f, -1.0f, false, false}},
      // Neither flag is cleared by the other.
      {"fill-parent then fit", {{"fill-parent", "true"}, {"width", "fit"}}, {-1.0f, -1.0f, -1.0f, true, true}},
      {"fill-parent false clears nothing",
       {{"width", "fill"}, {"fill-parent", "false"}},
       {-1.0f, -1.0f, -1.0f, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto node = Make("node");
    qxtest::SetWords(*node, c.words);
    // Each case needs a new config: the fill and fit flags do not clear each other, so a reused
    // one could carry them into the next case.
    CQXLayoutConfig config;
    config.Configure(*node);
    EXPECT_EQ(config.GetAxis(0), c.width);
  }
}

TEST_F(LayoutConfig, FlagMarginAndGravityWords) {
  auto node = Make("node");
  qxtest::SetWords(*node, {{"margin", "8"},
                           {"margin-back", "3"},
                           {"layoutable", "no"},
                           {"background", "true"},
                           {"maintain-aspect-ratio", "yes"},
                           {"item-gravity", "bottom-right"},
                           {"fit-content", "true"}});
  CQXLayoutConfig config;
  config.Configure(*node);
  // As with padding, the plain word leaves the third edge at 0, and "margin-back" sets the last
  // edge to 3.
  EXPECT_EQ(config.GetMargins(), (Edges{8.0f, 8.0f, 0.0f, 8.0f, 8.0f, 3.0f}));
  EXPECT_FALSE(config.IsLayoutable());
  EXPECT_TRUE(config.IsBackground());
  EXPECT_TRUE(config.GetMaintainAspectRatio());
  EXPECT_EQ(config.GetItemGravity(), glm::vec3(1.0f, 1.0f, 0.0f));
  // The single word "fit-content" covers all three axes, while a "fit" given as width marks only
  // axis 0.
  for (int axis = 0; axis < 3; ++axis) EXPECT_TRUE(config.IsFitContent(axis));

  CQXLayoutConfig defaults;
  EXPECT_TRUE(defaults.IsLayoutable());
  // An item gravity of -1 on each axis is the same value that the word "none" parses to.
  EXPECT_EQ(defaults.GetItemGravity(), glm::vec3(-1.0f));
}

// The general "layout-animations" word does not override the specific one: size stays animated
// although the general word is false.
TEST_F(LayoutConfig, AnimationWordsAndClonesKeepTheClass) {
  auto node = Make("node");
  qxtest::SetWords(*node, {{"layout-animations", "false"}, {"animate-size", "true"}, {"width", "fill"}});
  CQXAnimatingLayoutConfig config;
  config.Configure(*node);
  EXPECT_FALSE(config.GetAnimatePosition());
  EXPECT_TRUE(config.GetAnimateSize());

  // These two values come from code and not from the node's words, so a clone that merely read the
  // node again would lose them.
  config.SetItemGravity(CQXLayout::Top);
  config.SetMargins(qxtest::Uniform(2.0f));
  // Clone returns a pointer to the base class. The cast and the exact type check below show that
  // the animating part was copied too and not cut down to a CQXLayoutConfig.
  std::unique_ptr<CQXLayoutConfig> clone = config.Clone();
  auto* copy = dynamic_cast<CQXAnimatingLayoutConfig*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetRuntimeTypeInfo(), &CQXAnimatingLayoutConfig::GetClassTypeInfo());
  EXPECT_FALSE(copy->GetAnimatePosition());
  EXPECT_TRUE(copy->GetAnimateSize());
  EXPECT_TRUE(copy->IsFillParent(0));
  EXPECT_EQ(copy->GetMargins(), qxtest::Uniform(2.0f));
  EXPECT_EQ(copy->GetItemGravity(), glm::vec3(0.5f, 0.0f, 0.0f));
}

// No layout is attached here; the node makes the config itself and reads its own words into it, so
// height "fill" shows up as the fill flag of axis 1.
TEST_F(LayoutConfig, ANewNodeMakesItsDefaultConfigByName) {
  auto node = Make("node");
  node->SetProperty("height", "fill");
  ASSERT_TRUE(node->CreateDefaultLayoutConfig());
  auto* config = dynamic_cast<CQXLayoutConfig*>(node->GetLayoutConfig());
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->GetRuntimeTypeInfo(), &CQXLayoutConfig::GetClassTypeInfo());
  EXPECT_TRUE(config->IsFillParent(1));
}

}  // namespace
