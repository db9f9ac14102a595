// How scene nodes take part in layout: how far a request climbs, which tree changes request one,
// which subtrees a pass enters, what a node measures and hands its children when it arranges them,
// and who owns the layout config and state.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"

namespace {

using L = CQXSceneNode;

// Counts the layout hooks and arranges.
class LayoutNode : public CQXSceneNode {
 public:
  using CQXSceneNode::CQXSceneNode;
  // Counted before the base call, so a call on a node outside the pass counts as well, even though
  // it goes no further down.
  void Arrange() override {
    ++arranged;
    CQXSceneNode::Arrange();
  }
  int measureInvalidated = 0;
  int arranged = 0;

 protected:
  void OnMeasureInvalidated() override { ++measureInvalidated; }
};

// A layout config that answers a fixed measured size and records what it was asked; it notes its
// destruction in a shared journal.
class TestConfig : public IQXLayoutConfig {
  // Provides the type info that the last test registers under the default config name.
  QX_RTTI_CLASS(TestConfig, QX_RTTI_INSTANTIABLE, IQXLayoutConfig)

 public:
  // One list shared by configs and states, so that the order of their destruction can be compared.
  // It outlives each test, hence the clearing in SetUp and before the checks that need a fresh
  // start.
  static std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
  }
  TestConfig() = default;
  explicit TestConfig(bool layoutable, glm::vec3 measured = glm::vec3(0.0f))
      : m_layoutable(layoutable), m_measured(measured) {}
  ~TestConfig() override { Journal().push_back("config"); }

  bool IsLayoutable() const override { return m_layoutable; }
  void ConfigureFromNode(const CQXSceneNode& node) override { configuredFrom = &node; }
  glm::vec3 GetMeasuredSize(CQXSceneNode&, const CQXMeasureSpec& x, const CQXMeasureSpec& y,
                            const CQXMeasureSpec& z) override {
    // Overwritten by each call, so it holds the x, y and z specs of the latest one; it stays empty
    // as long as the node was never measured through this config.
    specs = {x, y, z};
    return m_measured;
  }

  // Only compared with the expected node; not owned.
  const CQXSceneNode* configuredFrom = nullptr;
  std::vector<CQXMeasureSpec> specs;

 private:
  bool m_layoutable = true;
  glm::vec3 m_measured{0.0f};
};

// Writes into the configs' journal, which makes the order of state and config visible when a node
// is destroyed.
class TestState : public IQXLayoutState {
 public:
  ~TestState() override { TestConfig::Journal().push_back("state"); }
};

// grand → parent → node → child, all clean.
class SceneNodeLayout : public qxtest::SceneNodeFixture {
 protected:
  void SetUp() override {
    SceneNodeFixture::SetUp();
    m_grand = Make<LayoutNode>("grand");
    m_parent = AddTo<LayoutNode>(*m_grand, "parent");
    m_node = AddTo<LayoutNode>(*m_parent, "node");
    m_child = AddTo<LayoutNode>(*m_node, "child");
    Clean();
    TestConfig::Journal().clear();
  }

  // A pass takes over every request; a pass begun on each clean node then leaves its level at 0
  // (a pass from the root alone would not enter the clean subtrees).
  void Clean() {
    // Relies on earlier requests having reached the root, as a pass from there enters only
    // subtrees that recorded work. Whatever it missed would be taken over by the node's own pass
    // below and fail the level check.
    m_grand->BeginLayoutPass();
    for (LayoutNode* n : Chain()) {
      n->BeginLayoutPass();
      // A failed ASSERT here leaves only Clean; the calling test goes on.
      ASSERT_EQ(n->GetLayoutPassLevel(), L::LayoutNone);
      ASSERT_EQ(n->GetLayoutStateLevel(), L::LayoutNone);
      n->measureInvalidated = 0;
      n->arranged = 0;
    }
  }

  // From the root down. The step indices in the cases and the digits in States() follow this
  // order.
  std::vector<LayoutNode*> Chain() const { return {m_grand.get(), m_parent, m_node, m_child}; }
  // One digit per node: 0 clean, 1 arrange, 2 measure. "1120" reads as grand and parent to be
  // arranged, node to be measured, child clean.
  std::string States() const {
    std::string states;
    for (LayoutNode* n : Chain()) states += std::to_string(n->GetLayoutStateLevel());
    return states;
  }

  // Owns the whole chain; the three pointers below are borrowed from the tree.
  std::unique_ptr<LayoutNode> m_grand;
  LayoutNode* m_parent = nullptr;
  LayoutNode* m_node = nullptr;
  LayoutNode* m_child = nullptr;
};

TEST_F(SceneNodeLayout, RequestsClimbAsFarAsTheAncestorsAreClean) {
  // States of grand, parent, node and child after the steps.
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint8_t>> steps;  // (index in the chain, level)
    const char* states;
  };
  // A measure request reaches the ancestors only as an arrange, and a request never lowers what an
  // ancestor already holds: with the parent at 2, an arrange on the node leaves "1210". Setting a
  // node back to 0 leaves the ancestors' 1s in place, as "1100" shows.
  const Case cases[] = {
      {"measure under clean ancestors", {{2, 2}}, "1120"},
      {"arrange under clean ancestors", {{2, 1}}, "1110"},
      {"arrange under a parent that needs a measure", {{1, 2}, {2, 1}}, "1210"},
      {"measure under a parent that needs an arrange", {{1, 1}, {2, 2}}, "1120"},
      {"a reset touches no ancestor", {{2, 2}, {2, 0}}, "1100"},
      {"a root records its own need only", {{0, 2}}, "2000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    for (const auto& [index, level] : c.steps) Chain()[static_cast<size_t>(index)]->InvalidateLayout(level);
    EXPECT_EQ(States(), c.states);
  }

  Clean();
  m_node->InvalidateLayout(L::LayoutMeasure);
  m_node->InvalidateLayout(L::LayoutMeasure);  // nothing the second time
  // The hook answers the change of level, not the call. The parent only received an arrange
  // request, so its hook stays silent.
  EXPECT_EQ(m_node->measureInvalidated, 1);
  EXPECT_EQ(m_parent->measureInvalidated, 0);
}

TEST_F(SceneNodeLayout, TreeChangesVisibilityAndScaleRequestAMeasure) {
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* states;
  };
  // Keeps the detached child alive for the checks after the loop.
  std::unique_ptr<CQXSceneNode> removed;
  // The order matters: "show" needs the node hidden by "hide", "same scale" repeats the value set
  // just before it, and "remove a child" takes index 1, the "extra" node added by the previous
  // case.
  const Case cases[] = {
      {"hide", [&] { m_node->Hide(); }, "1120"},
      {"show", [&] { m_node->Show(); }, "1120"},
      {"size", [&] { m_node->SetSize(glm::vec3(3.0f)); }, "1120"},
      {"size without a request", [&] { m_node->SetSize(glm::vec3(4.0f), false); }, "0000"},
      {"scale", [&] { m_node->SetScale(glm::vec3(2.0f)); }, "1120"},
      {"same scale", [&] { m_node->SetScale(glm::vec3(2.0f)); }, "0000"},
      {"add a child", [&] { AddTo(*m_node, "extra"); }, "1120"},
      {"remove a child", [&] { removed = m_node->RemoveChild(m_node->GetChild(1)); }, "1120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    c.change();
    EXPECT_EQ(States(), c.states);
  }
  // Removal leaves a request on both sides: the old parent's chain reads "1120", and the detached
  // node records a measure of its own.
  EXPECT_EQ(removed->GetLayoutStateLevel(), L::LayoutMeasure);
  EXPECT_EQ(removed->GetParent(), nullptr);
}

TEST_F(SceneNodeLayout, APassEntersOnlySubtreesWhoseRootRecordedWork) {
  // The request gives "1112"; resetting the root next turns that into "0112", work below a root
  // that knows nothing of it.
  m_child->InvalidateLayout(L::LayoutMeasure);
  m_grand->InvalidateLayout(L::LayoutNone);  // the root is clean, its descendants are not
  m_grand->BeginLayoutPass();
  EXPECT_EQ(States(), "0112");
  for (LayoutNode* n : Chain()) EXPECT_EQ(n->GetLayoutPassLevel(), L::LayoutNone);

  // With the root at 1 again, the pass enters it and moves every recorded level from the layout
  // state to the pass level: states "1112" become "0000", pass levels become "1112".
  m_grand->InvalidateLayout(L::LayoutArrange);
  m_grand->BeginLayoutPass();
  EXPECT_EQ(States(), "0000");
  std::string levels;
  for (LayoutNode* n : Chain()) levels += std::to_string(n->GetLayoutPassLevel());
  EXPECT_EQ(levels, "1112");

  m_grand->BeginLayoutPass();  // no new request: the root leaves the pass, its subtree keeps its levels
  EXPECT_EQ(m_grand->GetLayoutPassLevel(), L::LayoutNone);
  EXPECT_EQ(m_child->GetLayoutPassLevel(), L::LayoutMeasure);
}

TEST_F(SceneNodeLayout, MeasureUsesTheConfigOrTheSizeAndMeasuresChildrenExactlyToTheirSize) {
  m_parent->SetSize(glm::vec3(40.0f, 30.0f, 1.0f));
  m_node->SetSize(glm::vec3(4.0f, 5.0f, 6.0f));
  m_child->SetSize(glm::vec3(1.0f, 2.0f, 3.0f));
  auto config = std::make_unique<TestConfig>(true, glm::vec3(7.0f, 8.0f, 9.0f));
  // The node takes ownership of the config; the raw pointer stays to read the recorded specs.
  TestConfig* nodeConfig = config.get();
  m_node->SetLayoutConfig(std::move(config));
  auto childConfig = std::make_unique<TestConfig>(true, glm::vec3(10.0f, 11.0f, 12.0f));
  TestConfig* childConfigSeen = childConfig.get();
  m_child->SetLayoutConfig(std::move(childConfig));

  // Outside a pass nothing is measured.
  const CQXMeasureSpec any{CQXMeasureSpec::AtMost, 100.0f};
  m_parent->Measure(any, any, any);
  EXPECT_EQ(m_parent->GetMeasuredSize(), glm::vec3(0.0f));

  // The parent's own measure request came with its SetSize above.
  m_node->InvalidateLayout(L::LayoutMeasure);
  m_child->InvalidateLayout(L::LayoutMeasure);
  m_grand->BeginLayoutPass();
  m_parent->Measure(any, any, any);
  EXPECT_EQ(m_parent->GetMeasuredSize(), glm::vec3(40.0f, 30.0f, 1.0f));  // no config: its size
  // The config's answer is taken as it is, although the node was asked for exactly 4, 5 and 6.
  EXPECT_EQ(m_node->GetMeasuredSize(), glm::vec3(7.0f, 8.0f, 9.0f));
  ASSERT_EQ(nodeConfig->specs.size(), 3u);
  const float nodeSize[] = {4.0f, 5.0f, 6.0f};
  // The parent was given AtMost 100, yet its child is asked for Exactly its own size: the parent's
  // specs are not passed down.
  for (size_t axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(nodeConfig->specs[axis].mode, CQXMeasureSpec::Exactly);
    EXPECT_EQ(nodeConfig->specs[axis].size, nodeSize[axis]);
  }
  ASSERT_EQ(childConfigSeen->specs.size(), 3u);
  EXPECT_EQ(childConfigSeen->specs[2].mode, CQXMeasureSpec::Exactly);
  EXPECT_EQ(childConfigSeen->specs[2].size, 3.0f);
}

TEST_F(SceneNodeLayout, ArrangeSizesVisibleLayoutableChildrenAndArrangesEveryChild) {
  LayoutNode* hidden = AddTo<LayoutNode>(*m_node, "hidden");
  LayoutNode* fixed = AddTo<LayoutNode>(*m_node, "fixed");
  fixed->SetLayoutConfig(std::make_unique<TestConfig>(false));
  hidden->Hide();
  // Measured sizes are set by hand, so no measure is needed and any size found later was put there
  // by Arrange.
  for (LayoutNode* n : {m_child, hidden, fixed}) n->SetMeasuredSize(glm::vec3(50.0f, 60.0f, 1.0f));

  m_node->InvalidateLayout(L::LayoutArrange);
  m_grand->BeginLayoutPass();
  m_node->Arrange();
  EXPECT_EQ(m_child->GetSize(), glm::vec3(50.0f, 60.0f, 1.0f));
  // Hidden and non-layoutable children keep their initial zero size despite a measured size of 50
  // by 60, but the call still goes on to them, as the counts below show.
  EXPECT_EQ(hidden->GetSize(), glm::vec3(0.0f));
  EXPECT_EQ(fixed->GetSize(), glm::vec3(0.0f));
  for (LayoutNode* n : {m_child, hidden, fixed}) EXPECT_EQ(n->arranged, 1) << n->GetName().GetCString();

  // A node outside the pass arranges nothing below it.
  m_grand->InvalidateLayout(L::LayoutArrange);
  m_grand->BeginLayoutPass();
  // The parent made no new request since the last pass, so this pass takes it out, although the
  // root above it is in.
  ASSERT_EQ(m_parent->GetLayoutPassLevel(), L::LayoutNone);
  m_parent->Arrange();
  EXPECT_EQ(m_node->arranged, 1);
}

TEST_F(SceneNodeLayout, TheNodeOwnsItsConfigAndStateAndKeepsThemWhenHandedBackAgain) {
  qxtest::LogCapture log;
  auto config = std::make_unique<TestConfig>();
  TestConfig* held = config.get();
  m_node->SetLayoutConfig(std::move(config));
  // A second owner for the same object: the node must let go of it without deleting it, or the
  // config it still holds would be gone. The empty journal shows that nothing was destroyed.
  m_node->SetLayoutConfig(std::unique_ptr<IQXLayoutConfig>(held));
  EXPECT_TRUE(log.Contains(
      "The provided layout config object is already assigned to this scene node -- cannot set layout config."));
  EXPECT_EQ(m_node->GetLayoutConfig(), held);
  EXPECT_TRUE(TestConfig::Journal().empty());

  auto state = std::make_unique<TestState>();
  IQXLayoutState* heldState = state.get();
  m_node->SetLayoutState(std::move(state));
  m_node->SetLayoutState(std::unique_ptr<IQXLayoutState>(heldState));
  EXPECT_TRUE(log.Contains(
      "The provided layout state object is already assigned to this scene node -- cannot set layout state."));
  EXPECT_EQ(m_node->GetLayoutState(), heldState);

  m_child->SetLayoutConfig(std::make_unique<TestConfig>());
  m_child->SetLayoutConfig(std::make_unique<TestConfig>());  // the replaced one goes
  EXPECT_EQ(TestConfig::Journal(), std::vector<std::string>{"config"});

  // The node destroys its state, then its config.
  TestConfig::Journal().clear();
  // Detached from the tree, so that the node can be destroyed on its own. m_node and m_child
  // dangle after the resets below.
  std::unique_ptr<CQXSceneNode> node = m_parent->RemoveChild(m_node);
  // The child has a config too, which would write its own entry; it goes first and the journal is
  // cleared after it.
  node->RemoveChild(m_child).reset();
  TestConfig::Journal().clear();
  node.reset();
  EXPECT_EQ(TestConfig::Journal(), (std::vector<std::string>{"state", "config"}));
}

TEST_F(SceneNodeLayout, TheDefaultConfigIsMadeByClassNameAndReadsTheNode) {
  // Until a class answers to the default name, the node keeps what it has.
  const CQXRuntimeTypeInfo* previous = CQXRuntimeTypeInfo::FindByName(IQXLayoutConfig::kDefaultClassName);
  if (previous == nullptr) {
    EXPECT_FALSE(m_node->CreateDefaultLayoutConfig());
    EXPECT_EQ(m_node->GetLayoutConfig(), nullptr);
  }

  CQXRuntimeTypeInfo::Register(TestConfig::GetClassTypeInfo(), IQXLayoutConfig::kDefaultClassName);
  auto config = std::make_unique<TestConfig>();
  m_node->SetLayoutConfig(std::move(config));
  ASSERT_TRUE(m_node->CreateDefaultLayoutConfig());
  // The cast holds because the default name was just given to TestConfig.
  auto* created = static_cast<TestConfig*>(m_node->GetLayoutConfig());
  EXPECT_EQ(created->configuredFrom, m_node);
  EXPECT_EQ(TestConfig::Journal(), std::vector<std::string>{"config"});  // the old one went

  // Restores the name's earlier meaning, so that nodes in later tests do not get a TestConfig as
  // their default.
  if (previous != nullptr) {
    CQXRuntimeTypeInfo::Register(*previous, IQXLayoutConfig::kDefaultClassName);
  } else {
    CQXRuntimeTypeInfo::Unregister(IQXLayoutConfig::kDefaultClassName);
  }
}

}  // namespace
