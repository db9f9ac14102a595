// Layout animations: the group JavaScript configures (which curve, property and duration each
// section gets), the configurations moving, fading and scaling engine nodes on a fixed-step engine
// clock and keeping one completion per node, a replaced configuration finishing its changes, and
// the shadow tree routing every layout change, insertion and removal through the configuration it
// was last given.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../shadow/ShadowViewTestSupport.h"
#include "animated/LayoutAnimationGroup.h"
#include "animated/OpacityLayoutAnimation.h"
#include "animated/ScaleXYLayoutAnimation.h"
#include "animated/UpdateLayoutAnimation.h"
#include "animation/QxTimeInterpolator.h"
#include "component/ReactComponent.h"
#include "dynamic/QxDynJson.h"
#include "shadow/ShadowTree.h"
#include "signal/time/QxTime.h"
#include "support/QxLogCapture.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::LayoutAnimationConfig;
using qx::react::LayoutAnimationGroup;
using qx::react::NoAnimationConfig;
using qx::react::OpacityLayoutAnimation;
using qx::react::ScaleXYLayoutAnimation;
using qx::react::UpdateLayoutAnimation;
using Type = CQXSceneNode::PropertyAnimation::Type;

// A node standing for a view kind with an engine view given from outside (or none).
class LayoutAnimationTestNode : public qx::react::ReactComponent {
 public:
  explicit LayoutAnimationTestNode(CQXSceneNode* counterpart) : m_counterpart(counterpart) {}
  CQXSceneNode* GetCounterpart() const override { return m_counterpart; }
  CQXSceneNode* GetCounterpart() override { return m_counterpart; }

 private:
  CQXSceneNode* m_counterpart;
};

// "now" for a configuration that applies its changes at once, else what it animates, its curve and
// its duration: "fade 0>1 linear 300", "scale 1>0 easeIn 200", "glide spring 0".
std::string DescribeLayoutConfig(const LayoutAnimationConfig& config) {
  const auto curve = [](CQXTimeInterpolator* interpolator) -> std::string {
    const std::pair<CQXTimeInterpolator*, const char*> names[] = {
        {CQXInterpolateElasticEaseOut::GetShared(), "spring"},
        {CQXInterpolateLinear::GetShared(), "linear"},
        {CQXInterpolateQuadEaseInEaseOut::GetShared(), "easeInEaseOut"},
        {CQXInterpolateQuadEaseIn::GetShared(), "easeIn"},
        {CQXInterpolateQuadEaseOut::GetShared(), "easeOut"},
    };
    for (const auto& [known, name] : names) {
      if (known == interpolator) return name;
    }
    return "?";
  };
  const std::string duration = " " + std::to_string(config.GetDuration());
  const auto range = [](float from, float to) { return std::to_string(int(from)) + ">" + std::to_string(int(to)); };
  if (const auto* fade = dynamic_cast<const OpacityLayoutAnimation*>(&config)) {
    return "fade " + range(fade->GetFrom(), fade->GetTo()) + " " + curve(fade->GetInterpolator()) + duration;
  }
  if (const auto* scale = dynamic_cast<const ScaleXYLayoutAnimation*>(&config)) {
    EXPECT_EQ(scale->GetFrom().x, scale->GetFrom().y);
    EXPECT_EQ(scale->GetTo().x, scale->GetTo().y);
    return "scale " + range(scale->GetFrom().x, scale->GetTo().x) + " " + curve(scale->GetInterpolator()) + duration;
  }
  if (const auto* glide = dynamic_cast<const UpdateLayoutAnimation*>(&config)) {
    return "glide " + curve(glide->GetInterpolator()) + duration;
  }
  EXPECT_NE(dynamic_cast<const NoAnimationConfig*>(&config), nullptr);
  return "now" + duration;
}

TEST(LayoutAnimationGroupTest, EachSectionGetsItsCurvePropertyAndDurationOrAppliesAtOnce) {
  const struct {
    const char* arguments;
    const char* create;
    const char* update;
    const char* remove;
    size_t warnings;
  } cases[] = {
      // The sections, and the JavaScript callbacks after the configuration left alone.
      {R"([{"duration": 300, "create": {"type": "linear", "property": "opacity"}}, 7, 8])", "fade 0>1 linear 300",
       "now 0", "now 0", 0},
      {R"([{"update": {"type": "spring"}}])", "now 0", "glide spring 0", "now 0", 0},
      {R"([{"duration": 500, "delete": {"type": "easeIn", "property": "scaleXY", "duration": 200}}])", "now 0", "now 0",
       "scale 1>0 easeIn 200", 0},
      {R"([{"duration": 400, "create": {"type": "easeOut", "property": "scaleXY"},
            "update": {"type": "easeInEaseOut", "property": "opacity"},
            "delete": {"type": "linear", "property": "opacity", "duration": 100}}])",
       "scale 0>1 easeOut 400", "glide easeInEaseOut 400", "fade 1>0 linear 100", 0},
      // Durations as JavaScript may write them.
      {R"([{"duration": 250.5, "create": {"type": "linear", "property": "opacity"}}])", "fade 0>1 linear 0", "now 0",
       "now 0", 0},
      {R"([{"duration": -100, "update": {"type": "linear"}}])", "now 0", "glide linear 0", "now 0", 0},
      {R"([{"duration": " 300 ", "update": {"type": "linear"}}])", "now 0", "glide linear 300", "now 0", 0},
      {R"([{"duration": true, "update": {"type": "linear"}}])", "now 0", "glide linear 1", "now 0", 0},
      {R"([{"duration": 4294967296, "update": {"type": "linear"}}])", "now 0", "glide linear 0", "now 0", 0},
      {R"([{"duration": 500, "delete": {"type": "easeOut", "property": "opacity", "duration": "soon"}}])", "now 0",
       "now 0", "fade 1>0 easeOut 0", 0},
      // Sections that animate nothing.
      {R"([{"duration": 300, "create": {"type": "keyboard", "property": "opacity"},
            "update": {"type": "keyboard"}, "delete": {"type": "linear"}}])",
       "now 0", "now 0", "now 0", 2},
      {R"([{"duration": 300, "create": {"type": "Linear", "property": "opacity"},
            "update": {"type": 1}, "delete": {"type": "linear", "property": "scale"}}])",
       "now 0", "now 0", "now 0", 0},
      {R"([{"duration": 300, "create": "linear", "update": [], "delete": {"property": "opacity"}}])", "now 0", "now 0",
       "now 0", 0},
      // No configuration: the default group.
      {R"([{}])", "now 0", "now 0", "now 0", 0},
      {R"({"duration": 300, "update": {"type": "linear"}})", "now 0", "now 0", "now 0", 0},
      {R"([300, {"update": {"type": "linear"}}])", "now 0", "now 0", "now 0", 0},
      {R"([])", "now 0", "now 0", "now 0", 0},
      {R"(null)", "now 0", "now 0", "now 0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    LogCapture log;
    const LayoutAnimationGroup group(qx::dyn::parseJson(c.arguments));
    EXPECT_EQ(DescribeLayoutConfig(group.GetCreateAnimation()), c.create);
    EXPECT_EQ(DescribeLayoutConfig(group.GetUpdateAnimation()), c.update);
    EXPECT_EQ(DescribeLayoutConfig(group.GetDeleteAnimation()), c.remove);
    EXPECT_EQ(log.Count("Layout animation type: 'keyboard' is not supported."), c.warnings);
  }

  // Without animation a child's change completes before the call returns.
  int completions = 0;
  LayoutAnimationGroup now;
  now.AnimateCreate(nullptr, 0, [&completions] { ++completions; });
  now.AnimateDelete(nullptr, 0, [&completions] { ++completions; });
  EXPECT_EQ(completions, 2);
}

// A node of a started application's scene manager, starting at (10, 20, 3) sized 40 × 50 × 0.1,
// moved by property animations on the engine clock, which the test advances by steps of 100 ms.
class LayoutAnimationClockTest : public ShadowViewAppFixture {
 protected:
  void SetUp() override {
    ShadowViewAppFixture::SetUp();
    QxGetFrameworkTime().SetFixedTimeStep(100000);
    engineNodeOwner->SetSceneManager(m_app->GetSceneManager());
    engineNode.SetPosition(glm::vec3(10.0f, 20.0f, 3.0f));
    engineNode.SetSize(glm::vec3(40.0f, 50.0f, 0.1f));
  }
  void TearDown() override {
    glide.reset();
    engineNodeOwner.reset();
    ShadowViewAppFixture::TearDown();
  }
  void Steps(int count) {
    for (int i = 0; i < count; ++i) QxGetFrameworkTime().Update();
  }
  std::function<void()> Counting(int& count) {
    return [&count] { ++count; };
  }

  std::unique_ptr<CQXSceneNode> engineNodeOwner = std::make_unique<CQXSceneNode>();
  CQXSceneNode& engineNode = *engineNodeOwner;
  LayoutAnimationTestNode view{engineNodeOwner.get()};
  std::unique_ptr<UpdateLayoutAnimation> glide =
      std::make_unique<UpdateLayoutAnimation>(CQXInterpolateLinear::GetShared(), 400);
};

TEST_F(LayoutAnimationClockTest, AnUpdateGlidesXYWidthAndHeightAndCompletesWhenXArrives) {
  int completions = 0;
  glide->AnimateLayoutChange(&view, glm::vec3(110.0f, 220.0f, 9.0f), glm::vec3(80.0f, 10.0f, 5.0f),
                             Counting(completions));
  EXPECT_EQ(engineNode.GetPosition(), glm::vec3(10.0f, 20.0f, 3.0f));
  Steps(2);
  // Half way on the linear curve; z and depth are not animated.
  EXPECT_EQ(engineNode.GetPosition(), glm::vec3(60.0f, 120.0f, 3.0f));
  EXPECT_EQ(engineNode.GetSize(), glm::vec3(60.0f, 30.0f, 0.1f));
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(glide->HasPendingCompletion(&engineNode, Type::PositionX));
  Steps(2);
  EXPECT_EQ(engineNode.GetPosition(), glm::vec3(110.0f, 220.0f, 3.0f));
  EXPECT_EQ(engineNode.GetSize(), glm::vec3(80.0f, 10.0f, 0.1f));
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(glide->HasPendingCompletion(&engineNode, Type::PositionX));
  Steps(3);
  EXPECT_EQ(completions, 1);
}

TEST_F(LayoutAnimationClockTest, ASecondChangeCompletesTheFirstAtOnceAndRestartsFromWhereTheNodeIs) {
  int first = 0;
  int second = 0;
  glide->AnimateLayoutChange(&view, glm::vec3(110.0f, 20.0f, 3.0f), glm::vec3(40.0f, 50.0f, 0.1f), Counting(first));
  Steps(2);
  ASSERT_EQ(engineNode.GetPosition().x, 60.0f);
  glide->AnimateLayoutChange(&view, glm::vec3(20.0f, 20.0f, 3.0f), glm::vec3(40.0f, 50.0f, 0.1f), Counting(second));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  Steps(2);
  EXPECT_EQ(engineNode.GetPosition().x, 40.0f);
  Steps(2);
  EXPECT_EQ(engineNode.GetPosition().x, 20.0f);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(LayoutAnimationClockTest, CompletionsAreKeptOnlyWhenGivenAndTheNodeIsHeardOnce) {
  // An empty completion: the four movements run, nothing is kept and nothing listens.
  glide->AnimateLayoutChange(&view, glm::vec3(50.0f), glm::vec3(60.0f), nullptr);
  EXPECT_EQ(engineNode.GetPropertyAnimationCount(), 4);
  EXPECT_FALSE(glide->HasPendingCompletion(&engineNode, Type::PositionX));
  EXPECT_FALSE(engineNode.PropertyAnimationCompleted.IsConnected(glide.get()));

  // However many changes, one connection: a second would be a second receiver of each end.
  int completions = 0;
  for (int i = 0; i < 3; ++i) {
    glide->AnimateLayoutChange(&view, glm::vec3(70.0f + i), glm::vec3(60.0f), Counting(completions));
  }
  EXPECT_EQ(completions, 2);
  EXPECT_TRUE(engineNode.PropertyAnimationCompleted.IsConnected(glide.get()));
  int receivers = 0;
  CQXSignalHandler counter;
  engineNode.PropertyAnimationCompleted.Connect(counter, [&receivers](CQXSceneNode*, Type) { ++receivers; });
  engineNode.PropertyAnimationCompleted.DisconnectReceiver(glide.get());
  EXPECT_FALSE(engineNode.PropertyAnimationCompleted.IsConnected(glide.get()));
  Steps(4);
  // Every movement ends once and the glide no longer hears them.
  EXPECT_EQ(receivers, 4);
  EXPECT_EQ(completions, 2);
}

TEST_F(LayoutAnimationClockTest, ForgottenOrDestroyedCompletionsNeverRun) {
  int dropped = 0;
  {
    UpdateLayoutAnimation shortLived(CQXInterpolateLinear::GetShared(), 400);
    shortLived.AnimateLayoutChange(&view, glm::vec3(90.0f), glm::vec3(60.0f), Counting(dropped));
    Steps(1);
  }
  // The node's end no longer reaches the configuration that went; the movement goes on.
  EXPECT_FALSE(engineNode.PropertyAnimationCompleted.IsConnected());
  Steps(4);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(engineNode.GetPosition().x, 90.0f);

  int forgotten = 0;
  glide->AnimateLayoutChange(&view, glm::vec3(50.0f), glm::vec3(60.0f), Counting(forgotten));
  glide->ForgetNode(&engineNode);
  Steps(4);
  EXPECT_EQ(forgotten, 0);
  EXPECT_EQ(engineNode.GetPosition().x, 50.0f);
}

TEST_F(LayoutAnimationClockTest, AViewWithoutEngineNodeNeitherMovesNorCompletes) {
  LayoutAnimationTestNode bare(nullptr);
  NoAnimationConfig now;
  int completions = 0;
  LayoutAnimationConfig* const configs[] = {glide.get(), &now};
  for (LayoutAnimationConfig* config : configs) {
    config->AnimateLayoutChange(&bare, glm::vec3(1.0f), glm::vec3(2.0f), Counting(completions));
  }
  Steps(4);
  EXPECT_EQ(completions, 0);

  // The immediate configuration sizes and moves at once, then completes.
  now.AnimateLayoutChange(&view, glm::vec3(5.0f), glm::vec3(6.0f), Counting(completions));
  EXPECT_EQ(engineNode.GetPosition(), glm::vec3(5.0f));
  EXPECT_EQ(engineNode.GetSize(), glm::vec3(6.0f));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(engineNode.GetPropertyAnimationCount(), 0);
}

TEST_F(LayoutAnimationClockTest, AReplacedConfigurationFinishesItsChangesAtTheirTargetsAndADestroyedOneDropsThem) {
  LayoutAnimationTestNode parent(nullptr);
  parent.AddChild(&view);
  auto group = std::make_unique<LayoutAnimationGroup>(qx::dyn::parseJson(
      R"([{"duration": 400, "update": {"type": "linear"}, "delete": {"type": "linear", "property": "scaleXY"}}])"));
  std::vector<std::string> done;
  group->AnimateUpdate(&view, glm::vec3(110.0f, 220.0f, 3.0f), glm::vec3(80.0f, 10.0f, 0.1f),
                       [&done] { done.push_back("update"); });
  group->AnimateDelete(&parent, 0, [&done, this] {
    // Every property already stands at its target when a completion runs.
    EXPECT_EQ(engineNode.GetPosition(), glm::vec3(110.0f, 220.0f, 3.0f));
    EXPECT_EQ(engineNode.GetScale(), glm::vec3(0.0f, 0.0f, 1.0f));
    done.push_back("delete");
  });
  // A node that went while it shrank has nothing left to finish.
  auto gone = std::make_unique<CQXSceneNode>();
  gone->SetSceneManager(m_app->GetSceneManager());
  LayoutAnimationTestNode goneView(gone.get());
  parent.AddChild(&goneView);
  group->AnimateDelete(&parent, 1, [&done] { done.push_back("gone"); });
  gone.reset();
  Steps(2);
  ASSERT_EQ(engineNode.GetScale(), glm::vec3(0.5f, 0.5f, 1.0f));
  EXPECT_TRUE(done.empty());

  *group = LayoutAnimationGroup();
  EXPECT_EQ(done, (std::vector<std::string>{"update", "delete"}));
  EXPECT_EQ(engineNode.GetSize(), glm::vec3(80.0f, 10.0f, 0.1f));
  EXPECT_EQ(engineNode.GetPropertyAnimationCount(), 0);
  Steps(4);
  EXPECT_EQ(done.size(), 2u);
  EXPECT_EQ(engineNode.GetPosition(), glm::vec3(110.0f, 220.0f, 3.0f));
  EXPECT_EQ(engineNode.GetScale(), glm::vec3(0.0f, 0.0f, 1.0f));

  // At the group's end a change under way is dropped: its completion never runs.
  group = std::make_unique<LayoutAnimationGroup>(
      qx::dyn::parseJson(R"([{"duration": 400, "create": {"type": "linear", "property": "opacity"}}])"));
  int created = 0;
  group->AnimateCreate(&parent, 0, Counting(created));
  Steps(1);
  group.reset();
  Steps(4);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(engineNode.GetOpacity(), 1.0f);
}

// Shows the root's counterpart in a plain host node at 1000 × 500 while attached.
class LayoutAnimationHostPoint : public qx::react::ShadowRootAttachmentPoint {
 public:
  ~LayoutAnimationHostPoint() override { DetachRootView(); }

 protected:
  void OnRootViewAttached(qx::react::ShadowRootView*, CQXSceneNode* counterpart) override {
    counterpart->SetSize(glm::vec3(1000.0f, 500.0f, 0.0f));
    m_host.AddChild(std::unique_ptr<CQXSceneNode>(counterpart), 0);
  }
  void OnRootViewDetached(qx::react::ShadowRootView*, CQXSceneNode* counterpart) override {
    // The root owns its counterpart.
    (void)m_host.RemoveChild(counterpart).release();
  }

 private:
  CQXSceneNode m_host;
};

// "RCTView"s made by the tree in a started application; its engine clock steps by 100 ms.
class LayoutAnimationTreeTest : public ShadowViewAppFixture {
 protected:
  void SetUp() override {
    ShadowViewAppFixture::SetUp();
    QxGetFrameworkTime().SetFixedTimeStep(100000);
    tree = std::make_unique<qx::react::ShadowTree>(&bridge, &point);
    bridge.tree = tree.get();
    tree->SetShadowClassNames({{"RCTView", "ShadowView"}});
  }
  void TearDown() override {
    bridge.tree = nullptr;
    tree.reset();
    ProcessEvents();
    ShadowViewAppFixture::TearDown();
  }
  CQXSceneNode* Counterpart(uint64_t tag) {
    qx::react::ReactComponent* node = tree->GetShadowRegistry().Get(tag);
    return node != nullptr ? node->GetCounterpart() : nullptr;
  }
  void Create(uint64_t tag, Value props) { tree->CreateView(tag, CQXString("RCTView"), 1, std::move(props)); }
  void Steps(int count) {
    for (int i = 0; i < count; ++i) QxGetFrameworkTime().Update();
  }
  // The "onLayout" payloads the views raised (those with a handler), as JSON.
  std::vector<std::string> Layouts() const {
    std::vector<std::string> layouts;
    for (const auto& event : bridge.events) layouts.push_back(qx::dyn::toJson(event->GetArguments("top")));
    return layouts;
  }
  void Configure(const char* arguments) {
    tree->SetLayoutAnimation(LayoutAnimationGroup(qx::dyn::parseJson(arguments)));
  }

  LayoutAnimationHostPoint point;
  std::unique_ptr<qx::react::ShadowTree> tree;
};

TEST_F(LayoutAnimationTreeTest, EveryLayoutChangeAfterTheConfigurationGlidesAndReportsItsLayoutWhenItArrives) {
  Create(2, Value::makeObject({{"width", 100}, {"height", 40}, {"onLayout", true}}));
  tree->SetChildren(1, {2});
  tree->CalculateLayout();
  CQXSceneNode* node = Counterpart(2);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetSize(), glm::vec3(100.0f, 40.0f, 0.1f));
  ASSERT_EQ(bridge.events.size(), 1u);

  Configure(R"([{"duration": 400, "update": {"type": "linear"}}])");
  for (const float width : {300.0f, 200.0f}) {
    SCOPED_TRACE(width);
    const float from = node->GetSize().x;
    tree->UpdateView(2, CQXString("RCTView"), Value::makeObject({{"width", width}, {"marginLeft", width / 10.0f}}));
    tree->CalculateLayout();
    Steps(2);
    EXPECT_EQ(node->GetSize().x, (from + width) / 2.0f);
    // The view reports its layout only once it stands there.
    EXPECT_EQ(bridge.events.size(), width == 300.0f ? 1u : 2u);
    Steps(2);
    EXPECT_EQ(node->GetSize().x, width);
    EXPECT_EQ(node->GetPosition().x, width / 10.0f);
  }
  const std::vector<std::string> layouts = Layouts();
  ASSERT_EQ(layouts.size(), 3u);
  EXPECT_NE(layouts[2].find(R"("width":200)"), std::string::npos) << layouts[2];
}

TEST_F(LayoutAnimationTreeTest, AViewRemovedWhileGlidingNeverReportsTheLayoutItWasGlidingTo) {
  Create(2, Value::makeObject({{"width", 100}, {"height", 40}, {"onLayout", true}}));
  Create(3, Value::makeObject({{"width", 50}, {"height", 40}, {"onLayout", true}}));
  tree->SetChildren(1, {2});
  tree->CalculateLayout();
  Configure(
      R"([{"duration": 400, "update": {"type": "easeOut"}, "create": {"type": "linear", "property": "opacity"}}])");
  // An insertion stands at once.
  tree->AddChildren(1, {3}, {0});
  EXPECT_EQ(tree->GetRootView()->GetChildrenTags(), (std::vector<uint64_t>{3, 2}));
  tree->CalculateLayout();
  Steps(1);
  const size_t reported = bridge.events.size();

  // 2 glides down below 3; removed half way, its node lives on until the main loop runs.
  tree->RemoveShadowViewChildrenFromIndex(1, {1});
  EXPECT_EQ(tree->GetRootView()->GetChildrenTags(), (std::vector<uint64_t>{3}));
  ASSERT_NE(Counterpart(2), nullptr);
  Steps(4);
  EXPECT_EQ(bridge.events.size(), reported + 1) << "only 3's own layout";
  ProcessEvents();
  EXPECT_EQ(tree->GetShadowRegistry().Get(2), nullptr);
}

TEST_F(LayoutAnimationTreeTest, AnInsertedViewFadesInAndARemovedOneShrinksThenGoesWithItsShadowNode) {
  QxGetFrameworkTime().SetFixedTimeStep(50000);
  Create(2, Value::makeObject({{"width", 100}, {"height", 40}}));
  Configure(R"([{"duration": 300, "create": {"type": "linear", "property": "opacity"}}])");
  tree->AddChildren(1, {2}, {0});
  tree->CalculateLayout();
  CQXSceneNode* node = Counterpart(2);
  ASSERT_NE(node, nullptr);
  Steps(3);
  EXPECT_FLOAT_EQ(node->GetOpacity(), 0.5f);
  Steps(3);
  EXPECT_EQ(node->GetOpacity(), 1.0f);

  Configure(R"([{"duration": 400, "delete": {"type": "linear", "property": "scaleXY"}}])");
  const std::shared_ptr<CQXSceneNodeProxy> engineView = node->GetProxy();
  tree->RemoveShadowViewChildrenFromIndex(1, {0});
  EXPECT_TRUE(tree->GetRootView()->GetChildrenTags().empty());
  // Shrinking in sight: the view stays in its old parent's until it goes.
  EXPECT_EQ(node->GetParent(), Counterpart(1));
  Steps(4);
  EXPECT_EQ(node->GetScale(), glm::vec3(0.5f, 0.5f, 1.0f));
  ProcessEvents();
  ASSERT_NE(tree->GetShadowRegistry().Get(2), nullptr) << "gone before its animation ended";
  Steps(4);
  EXPECT_EQ(node->GetScale(), glm::vec3(0.0f, 0.0f, 1.0f));
  ProcessEvents();
  EXPECT_EQ(tree->GetShadowRegistry().Get(2), nullptr);
  // The engine view goes on the main loop's next pass.
  ProcessEvents();
  EXPECT_EQ(engineView->GetNode(), nullptr);
}

TEST_F(LayoutAnimationTreeTest, ANewConfigurationMidRemovalEndsTheShrinkAndTheViewStillGoesButNotAtTheTreesEnd) {
  for (uint64_t tag : {2, 3}) Create(tag, Value::makeObject({{"width", 100}, {"height", 40}}));
  tree->SetChildren(1, {2, 3});
  tree->CalculateLayout();
  Configure(R"([{"duration": 400, "delete": {"type": "easeIn", "property": "scaleXY"}}])");
  CQXSceneNode* node = Counterpart(2);
  const std::shared_ptr<CQXSceneNodeProxy> engineView = node->GetProxy();
  tree->RemoveShadowViewChildrenFromIndex(1, {0});
  Steps(2);
  ASSERT_GT(node->GetScale().x, 0.0f);
  ASSERT_LT(node->GetScale().x, 1.0f);

  Configure(R"([{"duration": 400, "update": {"type": "linear"}}])");
  EXPECT_EQ(node->GetScale(), glm::vec3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(node->GetPropertyAnimationCount(), 0);
  ProcessEvents();
  EXPECT_EQ(tree->GetShadowRegistry().Get(2), nullptr);
  // The engine view goes on the main loop's next pass.
  ProcessEvents();
  EXPECT_EQ(engineView->GetNode(), nullptr);

  // A parent that goes while its removed child shrinks in its view hands the view back first.
  for (uint64_t tag : {4, 5}) Create(tag, Value::makeObject({{"width", 50}, {"height", 20}}));
  tree->SetChildren(4, {5});
  tree->AddChildren(1, {4}, {1});
  tree->CalculateLayout();
  Configure(R"([{"duration": 400, "delete": {"type": "linear", "property": "scaleXY"}}])");
  CQXSceneNode* departing = Counterpart(5);
  tree->RemoveShadowViewChildrenFromIndex(4, {0});
  EXPECT_EQ(departing->GetParent(), Counterpart(4));
  tree->GetShadowRegistry().DestroySubtree(4);
  ASSERT_EQ(Counterpart(5), departing);
  EXPECT_EQ(departing->GetParent(), nullptr);
  Steps(4);
  ProcessEvents();
  EXPECT_EQ(tree->GetShadowRegistry().Get(5), nullptr);
  ProcessEvents();

  // The tree goes while 3 shrinks: its completion, which would reach the tree, is dropped.
  Configure(R"([{"duration": 400, "delete": {"type": "easeIn", "property": "scaleXY"}}])");
  tree->RemoveShadowViewChildrenFromIndex(1, {0});
  Steps(2);
  bridge.tree = nullptr;
  tree.reset();
  Steps(4);
  ProcessEvents();
}

}  // namespace
}  // namespace qxtest
