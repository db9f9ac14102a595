// The root of the shadow tree and the place that shows it: attach and detach
// from either side (each hook once, in order), layout only while the root's
// counterpart hangs somewhere and only when the tree is dirty, and a root that
// takes no events itself.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ShadowViewTestSupport.h"
#include "component/events/FocusEvent.h"
#include "component/events/TouchEvent.h"
#include "layout/QxLayoutConfig.h"

namespace {

using qx::react::ShadowRootAttachmentPoint;
using qx::react::ShadowRootView;
using qxtest::MadeShadowView;
using MadeRootView = qxtest::MadeShadowViewOf<ShadowRootView>;

// Writes "<name>.attached(<tag>)" and "<name>.detached(<tag>)" and, like the
// React root view, shows the root's counterpart (at 800 × 600) in host while
// attached.
class JournalAttachmentPoint : public ShadowRootAttachmentPoint {
 public:
  JournalAttachmentPoint(std::string name, std::vector<std::string>* journal, CQXSceneNode* host = nullptr)
      : m_name(std::move(name)), m_journal(journal), m_host(host) {}
  // The base's destructor detaches too, but by then this class's hook no longer
  // runs.
  ~JournalAttachmentPoint() override { DetachRootView(); }

 protected:
  void OnRootViewAttached(ShadowRootView* root, CQXSceneNode* counterpart) override {
    EXPECT_EQ(counterpart, root->GetCounterpart());
    m_journal->push_back(m_name + ".attached(" + std::to_string(root->GetTag()) + ")");
    if (m_host != nullptr) {
      counterpart->SetSize(glm::vec3(800.0f, 600.0f, 0.0f));
      m_host->AddChild(std::unique_ptr<CQXSceneNode>(counterpart), 0);
    }
  }
  void OnRootViewDetached(ShadowRootView* root, CQXSceneNode* counterpart) override {
    EXPECT_EQ(counterpart, root->GetCounterpart());
    m_journal->push_back(m_name + ".detached(" + std::to_string(root->GetTag()) + ")");
    // The root owns its counterpart.
    if (m_host != nullptr) (void)m_host->RemoveChild(counterpart).release();
  }

 private:
  std::string m_name;
  std::vector<std::string>* m_journal;
  CQXSceneNode* m_host;
};

class ShadowRootViewTest : public qxtest::ShadowViewFixture {
 protected:
  std::unique_ptr<MadeRootView> MakeRoot(uint64_t tag) {
    auto root = std::make_unique<MadeRootView>(Maker());
    EXPECT_TRUE(root->Init(&bridge, tag, CQXString("Root")));
    return root;
  }
  // The journal since the last call.
  std::vector<std::string> Take() { return std::exchange(journal, {}); }

  std::vector<std::string> journal;
};

TEST_F(ShadowRootViewTest, AttachAndDetachRunEachHookOnceFromEitherSide) {
  JournalAttachmentPoint p("P", &journal);
  JournalAttachmentPoint q("Q", &journal);
  std::unique_ptr<MadeRootView> a = MakeRoot(1);
  std::unique_ptr<MadeRootView> b = MakeRoot(2);

  a->AttachToAttachmentPoint(&p);
  EXPECT_EQ(Take(), std::vector<std::string>{"P.attached(1)"});
  EXPECT_EQ(a->GetAttachmentPoint(), &p);
  EXPECT_EQ(p.GetRootView(), a.get());

  // A point holding another root lets that one go first.
  b->AttachToAttachmentPoint(&p);
  EXPECT_EQ(Take(), (std::vector<std::string>{"P.detached(1)", "P.attached(2)"}));
  EXPECT_EQ(a->GetAttachmentPoint(), nullptr);
  EXPECT_EQ(p.GetRootView(), b.get());

  b->AttachToAttachmentPoint(&p);
  EXPECT_EQ(Take(), (std::vector<std::string>{"P.detached(2)", "P.attached(2)"}));

  b->AttachToAttachmentPoint(&q);
  EXPECT_EQ(Take(), (std::vector<std::string>{"P.detached(2)", "Q.attached(2)"}));
  EXPECT_EQ(p.GetRootView(), nullptr);

  // From the point's side, then from the root's side with nothing left to
  // detach.
  q.DetachRootView();
  EXPECT_EQ(Take(), std::vector<std::string>{"Q.detached(2)"});
  EXPECT_EQ(b->GetAttachmentPoint(), nullptr);
  EXPECT_EQ(q.GetRootView(), nullptr);
  b->DetachFromAttachmentPoint();
  q.DetachRootView();
  EXPECT_TRUE(Take().empty());

  // A point that goes lets its root go, and a root that goes leaves its point.
  {
    JournalAttachmentPoint r("R", &journal);
    b->AttachToAttachmentPoint(&r);
  }
  EXPECT_EQ(Take(), (std::vector<std::string>{"R.attached(2)", "R.detached(2)"}));
  EXPECT_EQ(b->GetAttachmentPoint(), nullptr);
  a->AttachToAttachmentPoint(&p);
  a.reset();
  EXPECT_EQ(Take(), (std::vector<std::string>{"P.attached(1)", "P.detached(1)"}));
  EXPECT_EQ(p.GetRootView(), nullptr);

  // Without a subclass that detaches, the base's destructor still clears the
  // root's record.
  auto plain = std::make_unique<ShadowRootAttachmentPoint>();
  b->AttachToAttachmentPoint(plain.get());
  plain.reset();
  EXPECT_EQ(b->GetAttachmentPoint(), nullptr);
}

TEST_F(ShadowRootViewTest, LaysOutOnlyWhileShownAndOnlyWhenDirty) {
  std::unique_ptr<MadeRootView> root = MakeRoot(1);
  MadeShadowView* child = Keep(2);
  child->UpdateProps(qx::dyn::Value::makeObject({{"onLayout", true}}));
  root->AddChild(child);
  CQXFlexNode* yoga = child->GetYogaNode()->GetYGNode();
  yoga->SetWidthPercent(50.0f);
  yoga->SetHeight(100.0f);

  const auto skips = [](const qxtest::LogCapture& capture) {
    size_t count = 0;
    for (const qxtest::CapturedLine& line : capture.Lines()) {
      if (line.tag == "ShadowRootView" && line.severity == CQXLogSeverity::Debug &&
          line.message == "Skipping layout of unattached ShadowView 1")
        ++count;
    }
    return count;
  };
  {
    qxtest::LogCapture capture;
    root->CalculateLayout();
    root->CalculateLayout();
    EXPECT_EQ(skips(capture), 2u);
    EXPECT_EQ(child->GetCounterpart()->GetSize(), glm::vec3(0.0f));
    EXPECT_TRUE(bridge.events.empty());
  }

  // Attached to a point that shows it, the tree is laid out in the
  // counterpart's size; the root's own counterpart is left where the point put
  // it.
  JournalAttachmentPoint point("P", &journal, m_scene);
  root->AttachToAttachmentPoint(&point);
  root->GetCounterpart()->SetPosition(glm::vec3(7.0f, 9.0f, 0.0f));
  {
    qxtest::LogCapture capture;
    root->CalculateLayout();
    EXPECT_EQ(skips(capture), 0u);
    EXPECT_TRUE(qxtest::ErrorsOf(capture, "ShadowView").empty());
  }
  EXPECT_EQ(child->GetCounterpart()->GetSize(), glm::vec3(400.0f, 100.0f, 0.1f));
  EXPECT_EQ(root->GetCounterpart()->GetSize(), glm::vec3(800.0f, 600.0f, 0.0f));
  EXPECT_EQ(root->GetCounterpart()->GetPosition(), glm::vec3(7.0f, 9.0f, 0.0f));
  EXPECT_EQ(EventArguments(),
            std::vector<std::string>{R"([2,"onLayout",{"layout":{"x":0,"y":0,"width":400,"height":100}}])"});

  // A clean tree: nothing is computed or logged.
  {
    qxtest::LogCapture capture;
    root->CalculateLayout();
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(bridge.events.size(), 1u);
  }
  // The root's state holds while it hangs under the point's view and has no
  // flexbox parent.
  qxtest::LogCapture capture;
  root->CheckState();
  EXPECT_TRUE(qxtest::ErrorsOf(capture, "ShadowView").empty());
  root->DetachFromAttachmentPoint();
}

TEST_F(ShadowRootViewTest, TheRootTakesNoEventsItself) {
  std::unique_ptr<MadeRootView> root = MakeRoot(1);
  const qx::react::TouchEvent touch(qx::react::TouchEvent::kTouchStart, root.get(), 1, 2, 3);
  const qx::react::FocusEvent focus(0, root.get());
  EXPECT_FALSE(root->AcceptsEvent(touch));
  EXPECT_FALSE(root->AcceptsEvent(focus));
}

}  // namespace

namespace {

class ShadowRootViewInAppTest : public qxtest::ShadowViewAppFixture {};

TEST_F(ShadowRootViewInAppTest, TheCounterpartFillsItsParentInWidthAndHeight) {
  ShadowRootView root;
  ASSERT_TRUE(root.Init(&bridge, 1, CQXString("Root")));
  ASSERT_NE(root.GetCounterpart(), nullptr);
  const auto* config = dynamic_cast<const CQXAnimatingLayoutConfig*>(root.GetCounterpart()->GetLayoutConfig());
  ASSERT_NE(config, nullptr);
  EXPECT_TRUE(config->IsLayoutable());
  EXPECT_TRUE(config->IsFillParent(0));
  EXPECT_TRUE(config->IsFillParent(1));
  EXPECT_FALSE(config->IsFillParent(2));
  for (int axis = 0; axis < 3; ++axis) {
    const CQXLayoutConfig::AxisSize& size = config->GetAxis(axis);
    EXPECT_EQ(size.size, -1.0f);
    EXPECT_EQ(size.minimum, -1.0f);
    EXPECT_EQ(size.maximum, -1.0f);
  }
}

}  // namespace
