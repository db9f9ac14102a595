// Node property animations, driven by a hand-stepped animation: the values written into the node
// at given progress, the dirty bits and layout states that follow, reuse per type, removal, and
// what happens once the node is gone.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "QxSteppedAnimation.h"
#include "scene/transform/QxTransform.h"

namespace {

using Type = CQXSceneNode::PropertyAnimation::Type;

using qxtest::SteppedAnimation;

// Checks what property animations do to a scene node without any clock. The fixture installs a
// factory that makes stepped animations, so a test calls AnimateProperty, fetches the driver
// behind the resulting animation and pushes progress into it by hand. The node is then read back:
// its value, dirty flags, layout level and completion signal. The factory and the live and created
// records of the stepped animations are static, so they are shared beyond one test, and each test
// starts from a node settled by SetUp.
class SceneNodeAnimation : public qxtest::SceneNodeFixture {
 protected:
  void SetUp() override {
    SceneNodeFixture::SetUp();
    IQXNodeAnimation::SetFactory(&SteppedAnimation::Make);
    m_parent = Make("parent");
    m_node = AddTo<qxtest::CountingNode>(*m_parent, "node");
    Settle();
  }
  // The tree goes first, taking its running animations with it, and only then is the factory
  // cleared. The factory is static, so one left in place would reach tests outside this fixture.
  void TearDown() override {
    m_parent.reset();
    IQXNodeAnimation::SetFactory(nullptr);
    SceneNodeFixture::TearDown();
  }

  // Clean flags and layout states everywhere.
  void Settle() {
    // Update clears the dirty flags. The first layout pass takes over the recorded requests, and
    // the second finds no new one, so the parent leaves the pass. The counter is zeroed last, so
    // nothing done here shows up in it.
    m_parent->Update();
    m_parent->BeginLayoutPass();
    m_parent->BeginLayoutPass();
    m_node->dirtied = 0;
  }

  // Call it only after AnimateProperty succeeded for the type, since GetPropertyAnimation returns
  // null when there is none. The cast holds because the factory set in SetUp makes the drivers.
  static SteppedAnimation& Driver(const CQXSceneNode& node, Type type) {
    return static_cast<SteppedAnimation&>(node.GetPropertyAnimation(type)->GetAnimation());
  }

  std::unique_ptr<CQXSceneNode> m_parent;
  // Owned by m_parent, so it dangles once m_parent is reset.
  qxtest::CountingNode* m_node = nullptr;
};

TEST_F(SceneNodeAnimation, EachTypeWritesItsPropertyAndMarksItsBits) {
  using Read = std::function<float(CQXSceneNode&)>;
  const Read positionY = [](CQXSceneNode& n) { return n.GetTransform()->GetPosition().y; };
  const Read scaleZ = [](CQXSceneNode& n) { return n.GetTransform()->GetScale().z; };
  const Read rotationX = [](CQXSceneNode& n) { return n.GetTransform()->GetRotation().x; };
  const Read opacity = [](CQXSceneNode& n) { return n.GetOpacity(); };
  const Read sizeZ = [](CQXSceneNode& n) { return n.GetSize().z; };
  const Read sizeX = [](CQXSceneNode& n) { return n.GetSize().x; };
  struct Case {
    Type type;
    float from, to;
    Read read;
    // Bits that must be set after a step; further bits may be set too. Zero, as for the sizes,
    // asks nothing of the flags.
    uint16_t bits;
  };
  const Case cases[] = {
      {Type::PositionY, 10.0f, 30.0f, positionY, 0x078}, {Type::ScaleZ, 1.0f, 3.0f, scaleZ, 0x378},
      {Type::RotationX, 0.0f, 90.0f, rotationX, 0x078},  {Type::Opacity, 0.0f, 1.0f, opacity, 0x024},
      {Type::SizeX, 100.0f, 200.0f, sizeX, 0x000},       {Type::SizeZ, 0.0f, 4.0f, sizeZ, 0x000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // Clears the flags left by the previous case, so that the bits checked below come from this
    // case's step.
    Settle();
    ASSERT_TRUE(m_node->AnimateProperty(c.type, 400, nullptr, c.from, c.to, true));
    SteppedAnimation& driver = Driver(*m_node, c.type);
    EXPECT_EQ(driver.duration, 400u);
    EXPECT_EQ(driver.interpolator, nullptr);
    EXPECT_TRUE(driver.running);

    driver.Step(0.5f);
    // Progress maps linearly onto the range: ScaleZ from 1 to 3 at 0.5 reads 2, PositionY from 10
    // to 30 reads 20.
    EXPECT_FLOAT_EQ(c.read(*m_node), c.from + (c.to - c.from) * 0.5f);
    EXPECT_EQ(m_node->GetDirtyFlags() & c.bits, c.bits);
    driver.Step(1.0f);
    EXPECT_FLOAT_EQ(c.read(*m_node), c.to);
  }
  // One animation per type: finishing a range at 1.0 does not remove it, so all six cases are
  // still there.
  EXPECT_EQ(m_node->GetPropertyAnimationCount(), 6);
}

TEST_F(SceneNodeAnimation, AValueThatDidNotMoveChangesNothing) {
  m_node->SetOpacity(0.5f);
  Settle();
  ASSERT_TRUE(m_node->AnimateProperty(Type::Opacity, 100, nullptr, 0.0f, 1.0f, false));
  // The sum rounds to the next float above 0.5, so the new value really differs, but by too little
  // to count as a move. The exact comparison below shows that it was not even stored.
  Driver(*m_node, Type::Opacity).Step(0.5f + 5e-8f);
  EXPECT_EQ(m_node->GetDirtyFlags(), 0);
  EXPECT_EQ(m_node->dirtied, 0);
  EXPECT_EQ(m_node->GetOpacity(), 0.5f);
}

TEST_F(SceneNodeAnimation, ASecondRequestRestartsTheSameAnimationWithTheNewRange) {
  ASSERT_TRUE(m_node->AnimateProperty(Type::Opacity, 100, nullptr, 0.0f, 1.0f, false));
  const CQXSceneNode::PropertyAnimation* first = m_node->GetPropertyAnimation(Type::Opacity);
  // Taken before the second request; the counts read through it afterwards show that the same
  // driver was stopped and started again.
  SteppedAnimation& driver = Driver(*m_node, Type::Opacity);
  driver.Step(0.5f);

  ASSERT_TRUE(m_node->AnimateProperty(Type::Opacity, 300, nullptr, 1.0f, 0.0f, true));
  EXPECT_EQ(m_node->GetPropertyAnimation(Type::Opacity), first);
  EXPECT_EQ(m_node->GetPropertyAnimationCount(), 1);
  EXPECT_EQ(SteppedAnimation::Live().size(), 1u);
  // The first request gave one start; the second stops the running driver, then starts it with the
  // new duration.
  EXPECT_EQ(driver.stops, 1);
  EXPECT_EQ(driver.starts, 2);
  EXPECT_EQ(driver.duration, 300u);
  EXPECT_TRUE(first->GetRequestLayout());
  driver.Step(0.25f);
  // The new range runs from 1 down to 0, so a quarter of the way gives 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(m_node->GetOpacity(), 0.75f);
}

TEST_F(SceneNodeAnimation, ScaleLeavesTheNodesOwnLayoutStateCleanUnlessLayoutIsRequested) {
  ASSERT_TRUE(m_node->AnimateProperty(Type::ScaleX, 100, nullptr, 1.0f, 2.0f, false));
  Driver(*m_node, Type::ScaleX).Step(0.5f);
  EXPECT_EQ(m_node->GetLayoutStateLevel(), CQXSceneNode::LayoutNone);
  EXPECT_EQ(m_parent->GetLayoutStateLevel(), CQXSceneNode::LayoutArrange);  // the parent's request stays

  // Clears the parent's arrange request from the first half, so that the second half begins clean.
  Settle();
  ASSERT_TRUE(m_node->AnimateProperty(Type::ScaleY, 100, nullptr, 1.0f, 2.0f, true));
  Driver(*m_node, Type::ScaleY).Step(0.5f);
  EXPECT_EQ(m_node->GetLayoutStateLevel(), CQXSceneNode::LayoutMeasure);
}

TEST_F(SceneNodeAnimation, TheEndEmitsCompletionWithTheNodeAndType) {
  std::vector<std::pair<CQXSceneNode*, Type>> completed;
  m_node->PropertyAnimationCompleted.Connect(
      [&completed](CQXSceneNode* node, Type type) { completed.emplace_back(node, type); });
  ASSERT_TRUE(m_node->AnimateProperty(Type::PositionX, 100, nullptr, 0.0f, 1.0f, false));
  Driver(*m_node, Type::PositionX).Finish();
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].first, m_node);
  EXPECT_EQ(completed[0].second, Type::PositionX);
}

TEST_F(SceneNodeAnimation, ACompletionReceiverMayRemoveTheAnimation) {
  // A local copy lets the lambda capture the node pointer by value.
  qxtest::CountingNode* node = m_node;
  node->PropertyAnimationCompleted.Connect([node](CQXSceneNode*, Type type) { node->RemovePropertyAnimation(type); });
  ASSERT_TRUE(node->AnimateProperty(Type::Opacity, 100, nullptr, 0.0f, 1.0f, false));
  // The receiver runs inside Finish and destroys the very animation that is reporting its end, so
  // the driver must not be used after this call.
  Driver(*node, Type::Opacity).Finish();
  EXPECT_EQ(node->GetPropertyAnimationCount(), 0);
  EXPECT_TRUE(SteppedAnimation::Live().empty());
}

TEST_F(SceneNodeAnimation, RemovingStopsForGoodAndTheNextRequestMakesANewAnimation) {
  m_node->RemovePropertyAnimation(Type::Opacity);  // none there: nothing
  ASSERT_TRUE(m_node->AnimateProperty(Type::Opacity, 100, nullptr, 0.0f, 1.0f, false));
  ASSERT_TRUE(m_node->AnimateProperty(Type::PositionX, 100, nullptr, 0.0f, 1.0f, false));
  // The creation count is static, so the test compares against this reading and not against a
  // fixed number.
  const int created = SteppedAnimation::Created();

  m_node->RemovePropertyAnimation(Type::Opacity);
  EXPECT_EQ(m_node->GetPropertyAnimation(Type::Opacity), nullptr);
  EXPECT_NE(m_node->GetPropertyAnimation(Type::PositionX), nullptr);
  EXPECT_EQ(SteppedAnimation::Live().size(), 1u);

  ASSERT_TRUE(m_node->AnimateProperty(Type::Opacity, 100, nullptr, 0.0f, 1.0f, false));
  EXPECT_EQ(SteppedAnimation::Created(), created + 1);
}

TEST_F(SceneNodeAnimation, NothingReachesANodeThatIsGone) {
  auto node = Make("gone");
  auto driver = std::make_unique<SteppedAnimation>();
  // The animation takes ownership of the driver; this pointer is kept to step it after the node is
  // destroyed.
  SteppedAnimation* stepped = driver.get();
  CQXSceneNode::PropertyAnimation animation(*node, Type::Opacity, std::move(driver), 0.0f, 1.0f, false);
  node.reset();
  // There is no value left to read: these calls must simply return without touching the destroyed
  // node.
  stepped->Step(0.5f);
  stepped->Finish();

  // The node takes its running animations with it.
  ASSERT_TRUE(m_node->AnimateProperty(Type::Opacity, 100, nullptr, 0.0f, 1.0f, false));
  // Compared relative to this count, because the local animation above still holds its own driver.
  const size_t live = SteppedAnimation::Live().size();
  m_parent.reset();
  EXPECT_EQ(SteppedAnimation::Live().size(), live - 1);
}

TEST_F(SceneNodeAnimation, RequestsThatCannotRunAreRefusedAndLogged) {
  qxtest::LogCapture log;
  // 13 is cast past the known types, so the request has to be refused before a driver is started.
  EXPECT_FALSE(m_node->AnimateProperty(static_cast<Type>(13), 100, nullptr, 0.0f, 1.0f, false));
  EXPECT_TRUE(log.Contains("Unknown property animation type 13"));
  // Without a factory there is no driver to be had, so even a valid type is refused, and no entry
  // stays behind in the node.
  IQXNodeAnimation::SetFactory(nullptr);
  EXPECT_FALSE(m_node->AnimateProperty(Type::Opacity, 100, nullptr, 0.0f, 1.0f, false));
  EXPECT_TRUE(log.Contains("No animation can drive the properties of node node"));
  EXPECT_EQ(m_node->GetPropertyAnimationCount(), 0);
}

}  // namespace
