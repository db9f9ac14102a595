// The animating layout: which moves and size changes glide (not on the first arrange, not for
// newcomers, not with time 0 or with the child's flag off), its time and curve words, the curve's
// replacement and end, and the positions it hands to the view's in-, out- and named timelines.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../scene/QxSteppedAnimation.h"
#include "QxLayoutTestSupport.h"
#include "QxLogCapture.h"
#include "animation/QxTimeInterpolator.h"
#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "foundation/value/QxVariant.h"
#include "layout/QxStackLayout.h"

namespace {

using qxtest::Exactly;
using qxtest::SteppedAnimation;
using Type = CQXSceneNode::PropertyAnimation::Type;

// A node that offers a layout its timelines, as a scene view does.
class HostNode : public CQXSceneNode, public IQXLayoutHost {
 public:
  using CQXSceneNode::CQXSceneNode;
  CQXAbstractTimeline* GetInTimeline() const override { return in; }
  CQXAbstractTimeline* GetOutTimeline() const override { return out; }
  // Replaces the caller's map rather than adding to it.
  void GetTimelines(TimelineMap& timelines) const override { timelines = named; }
  bool GetTemplateSize(float&, float&) const override { return false; }

  // Plain pointers the node does not own: a test sets them to its own timelines and clears them
  // before those die. Null means the view has no such timeline.
  CQXAbstractTimeline* in = nullptr;
  CQXAbstractTimeline* out = nullptr;
  TimelineMap named;
};

// Runs a layout against a factory that makes SteppedAnimation objects, so a test can look at a
// glide's duration, curve and running state without waiting for real time.
class AnimatingLayout : public qxtest::LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    IQXNodeAnimation::SetFactory(&SteppedAnimation::Make);
  }
  void TearDown() override {
    // The nodes, and the animations they hold, go while the factory is still set.
    m_root.reset();
    IQXNodeAnimation::SetFactory(nullptr);
    LayoutFixture::TearDown();
  }

  // Gives null when the node has no animation of that type, which is how the tests tell a direct
  // placement from a glide. The cast is valid because the factory set in SetUp makes
  // SteppedAnimation objects; without that factory it would be undefined behaviour.
  static SteppedAnimation* Driver(const CQXSceneNode& node, Type type) {
    CQXSceneNode::PropertyAnimation* animation = node.GetPropertyAnimation(type);
    return animation != nullptr ? &static_cast<SteppedAnimation&>(animation->GetAnimation()) : nullptr;
  }
};

// A bare number is milliseconds; units may be fractional, spaced or upper case, so "1.5 S" is 1500
// and "2min" is 2 * 60 * 1000 = 120000. Words that do not parse and negative numbers give 0 with a
// warning.
TEST_F(AnimatingLayout, TimeWords) {
  const struct {
    const char* value;
    uint32_t milliseconds;
    bool warned;
  } cases[] = {
      {"200", 200, false},     {"0.5s", 500, false}, {"1.5 S", 1500, false},
      {"2min", 120000, false}, {"soon", 0, true},    {"-3", 0, true},
  };
  CQXStackLayout layout;
  layout.Attach(m_root.get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    qxtest::LogCapture log;
    // A value no case expects, so a 0 must come from the configuring and not from a time that was
    // never set.
    layout.SetMoveTime(7);
    qxtest::SetWords(*m_root, {{"move-time", c.value}, {"size-time", c.value}});
    layout.ConfigureFromAttachedNode();
    EXPECT_EQ(layout.GetMoveTime(), c.milliseconds);
    EXPECT_EQ(layout.GetSizeTime(), c.milliseconds);
    EXPECT_EQ(!log.Lines().empty(), c.warned);
  }
  layout.Detach();
}

TEST_F(AnimatingLayout, MovesGlideFromTheSecondArrangeForChildrenThatStayed) {
  struct Case {
    const char* what;
    qxtest::Words layoutWords;
    qxtest::Words childWords;
    bool animated;
  };
  const Case cases[] = {
      {"a move time", {{"move-time", "300"}}, {}, true},
      {"no move time", {}, {}, false},
      {"the child's flag off", {{"move-time", "300"}}, {{"animate-position", "false"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh root for each case, since words and children left from the last one would change the
    // result. The layout was detached from the old root at the end of the previous round.
    m_root = Make("root");
    qxtest::SetWords(*m_root, c.layoutWords);
    m_root->SetProperty("gravity", "right");
    CQXSceneNode* child = Child("child", glm::vec3(100.0f, 50.0f, 0.0f), c.childWords);
    CQXStackLayout layout;
    layout.Attach(m_root.get());
    layout.ConfigureFromAttachedNode();

    // Right gravity puts x at 300 - 100 = 200, and y is centred at (200 - 50) / 2 = 75. The first
    // arrange has no earlier place to glide from, so no animation appears even with a move time.
    Pass(layout, Exactly(300), Exactly(200));
    EXPECT_EQ(child->GetPosition(), glm::vec3(200.0f, 75.0f, 0.0f));
    EXPECT_EQ(child->GetPropertyAnimationCount(), 0);

    // The target is now 400 - 100 = 300. An animated child still stands at 200, as nothing has
    // stepped its driver; the others are at 300 at once.
    Pass(layout, Exactly(400), Exactly(200));
    const SteppedAnimation* x = Driver(*child, Type::PositionX);
    EXPECT_EQ(x != nullptr, c.animated);
    if (x != nullptr) {
      EXPECT_EQ(child->GetPosition().x, 200.0f);
      EXPECT_EQ(child->GetPropertyAnimation(Type::PositionX)->GetTo(), 300.0f);
      EXPECT_EQ(child->GetPropertyAnimation(Type::PositionX)->GetFrom(), 200.0f);
      EXPECT_EQ(x->duration, 300u);
      EXPECT_TRUE(x->running);
      EXPECT_EQ(x->interpolator, nullptr);  // the default curve
    } else {
      EXPECT_EQ(child->GetPosition().x, 300.0f);
    }
    layout.Detach();
  }
}

// Being placed directly lasts for one arrange after a child is added or shown again; the next
// change of width makes both children glide.
TEST_F(AnimatingLayout, NewAndShownChildrenArePlacedDirectlyOnce) {
  qxtest::SetWords(*m_root, {{"move-time", "300"}, {"gravity", "right"}});
  CQXSceneNode* shown = Child("shown", glm::vec3(100.0f, 50.0f, 0.0f));
  CQXStackLayout layout;
  layout.Attach(m_root.get());
  layout.ConfigureFromAttachedNode();
  Pass(layout, Exactly(300), Exactly(200));

  CQXSceneNode* added = Child("added", glm::vec3(100.0f, 50.0f, 0.0f));
  // The test itself tells the layout about additions and visibility changes; these calls are what
  // mark a child as a newcomer.
  layout.OnChildAdded(added);
  shown->Hide();
  layout.OnChildVisibilityChanged(shown);
  Pass(layout, Exactly(400), Exactly(200));
  // The hidden child is not placed; the new one is placed directly.
  EXPECT_EQ(shown->GetPosition().x, 200.0f);
  // 400 - 100 = 300, reached without an animation although the layout itself has been arranged
  // before.
  EXPECT_EQ(added->GetPosition().x, 300.0f);
  EXPECT_EQ(added->GetPropertyAnimationCount(), 0);

  shown->Show();
  layout.OnChildVisibilityChanged(shown);
  Pass(layout, Exactly(400), Exactly(200));
  // The child jumps from 200, where it stood when hidden, to 300.
  EXPECT_EQ(shown->GetPosition().x, 300.0f);
  EXPECT_EQ(shown->GetPropertyAnimationCount(), 0);

  // No newcomers are left, so both children glide to 500 - 100 = 400.
  Pass(layout, Exactly(500), Exactly(200));
  for (CQXSceneNode* child : {shown, added}) {
    SCOPED_TRACE(child->GetName().GetCString());
    ASSERT_NE(Driver(*child, Type::PositionX), nullptr);
    EXPECT_EQ(child->GetPropertyAnimation(Type::PositionX)->GetTo(), 400.0f);
  }
  layout.Detach();
}

TEST_F(AnimatingLayout, SizeChangesGlideWithoutRequestingALayout) {
  qxtest::SetWords(*m_root, {{"size-time", "200"}});
  // With "fill" the child's width follows the layout's, 300 and then 400, so the second pass
  // changes its size.
  CQXSceneNode* child = Child("child", glm::vec3(10.0f), {{"width", "fill"}});
  CQXStackLayout layout;
  layout.Attach(m_root.get());
  layout.ConfigureFromAttachedNode();
  Pass(layout, Exactly(300), Exactly(200));
  EXPECT_EQ(child->GetSize().x, 300.0f);
  EXPECT_EQ(child->GetPropertyAnimationCount(), 0);

  Pass(layout, Exactly(400), Exactly(200));
  const CQXSceneNode::PropertyAnimation* width = child->GetPropertyAnimation(Type::SizeX);
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->GetFrom(), 300.0f);
  EXPECT_EQ(width->GetTo(), 400.0f);
  // The layout already knows the final size. If the glide asked for layouts, its own steps would
  // call for further arranges.
  EXPECT_FALSE(width->GetRequestLayout());
  EXPECT_EQ(Driver(*child, Type::SizeX)->duration, 200u);
  EXPECT_EQ(Driver(*child, Type::PositionX), nullptr);  // no move time
  layout.Detach();
}

TEST_F(AnimatingLayout, TheCurveIsNamedByClass) {
  CQXStackLayout layout;
  layout.Attach(m_root.get());
  qxtest::LogCapture log;
  m_root->SetProperty("time-interpolator", "CQXInterpolateLinear");
  layout.ConfigureFromAttachedNode();
  CQXTimeInterpolator* linear = layout.GetTimeInterpolator();
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(linear->GetRuntimeTypeInfo(), &CQXInterpolateLinear::GetClassTypeInfo());

  // Three ways to fail: a class that exists but is no curve, a class that does not exist, and the
  // right name in the wrong case.
  for (const char* name : {"CQXStackLayout", "NoSuchCurve", "cqxinterpolatelinear"}) {
    SCOPED_TRACE(name);
    // Drops the previous round's lines, so the message found below belongs to this name.
    log.Clear();
    m_root->SetProperty("time-interpolator", name);
    layout.ConfigureFromAttachedNode();
    EXPECT_TRUE(log.Contains(std::string("Could not locate time interpolator class with name [") + name +
                             "] -- the default time interpolator will be used."));
    // A failed lookup leaves the curve set earlier in place, as the very same object.
    EXPECT_EQ(layout.GetTimeInterpolator(), linear);
  }
  layout.Detach();
}

// A running move refers to its curve by plain pointer while the layout owns the curve. The three
// ways a curve can go are tried in turn: configuring again, setting another in code, and
// destroying the layout.
TEST_F(AnimatingLayout, RunningMovesNeverOutliveTheirCurve) {
  qxtest::SetWords(*m_root,
                   {{"move-time", "300"}, {"gravity", "right"}, {"time-interpolator", "CQXInterpolateLinear"}});
  CQXSceneNode* child = Child("child", glm::vec3(100.0f, 50.0f, 0.0f));
  auto layout = std::make_unique<CQXStackLayout>();
  layout->Attach(m_root.get());
  layout->ConfigureFromAttachedNode();
  // Arranges at a new width and returns the driver of the resulting glide; the pointer is good
  // until that animation is removed, so it is fetched anew after each arrange.
  auto move = [&](float width) {
    Pass(*layout, Exactly(width), Exactly(200));
    return Driver(*child, Type::PositionX);
  };
  // Uses up the first arrange, which places the child directly; the next call is the one that
  // starts a glide.
  move(300);
  SteppedAnimation* x = move(400);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->interpolator, layout->GetTimeInterpolator());

  // A curve named again goes on without stopping the move: the move takes the default curve.
  layout->ConfigureFromAttachedNode();
  EXPECT_TRUE(x->running);
  EXPECT_EQ(x->interpolator, nullptr);

  // A curve set in code stops the moves first.
  x = move(500);
  ASSERT_NE(x, nullptr);
  layout->SetTimeInterpolator(std::make_unique<CQXInterpolateQuadEaseIn>());
  // The animation is gone from the child, not merely halted, so x must not be used again before it
  // is reassigned.
  EXPECT_EQ(Driver(*child, Type::PositionX), nullptr);

  // Destroying the layout leaves the running moves on the default curve.
  x = move(600);
  ASSERT_NE(x, nullptr);
  // Shows that the move really used the layout's curve, otherwise the null check after the reset
  // would prove nothing.
  EXPECT_NE(x->interpolator, nullptr);
  layout.reset();
  // x is still valid here because the animation belongs to the child, not to the layout.
  EXPECT_TRUE(x->running);
  EXPECT_EQ(x->interpolator, nullptr);
}

// ---- Timelines of the view ----

CQXTimelineKeyTimeDescription Key(int32_t duration, float value) {
  CQXTimelineKeyTimeDescription description;
  description.kind = CQXTimelineKeyTime::Linear;
  description.duration = duration;
  description.value = CQXVariant(value);
  return description;
}

// Adds a view that can offer timelines, with two children of equal size: `moved` is the target of
// the timelines' track, while `still` has none and shows what the layout does by itself.
class AnimatingLayoutTimelines : public AnimatingLayout {
 protected:
  void SetUp() override {
    AnimatingLayout::SetUp();
    m_host = Make<HostNode>("view");
    qxtest::SetWords(*m_host, {{"gravity", "right"}, {"move-time", "300"}});
    m_moved = Child("moved", glm::vec3(100.0f, 50.0f, 0.0f), {}, m_host.get());
    m_still = Child("still", glm::vec3(100.0f, 50.0f, 0.0f), {}, m_host.get());
    m_layout.Attach(m_host.get());
    m_layout.ConfigureFromAttachedNode();
  }
  void TearDown() override {
    // The layout is a member and outlives this call, so it must let go of the view before the view
    // is destroyed.
    m_layout.Detach();
    m_host.reset();
    AnimatingLayout::TearDown();
  }

  // A timeline whose x track moves `moved` from 0 to 100 over 100 ms, with these anchors.
  std::unique_ptr<CQXTimeline> Timeline(bool anchorEnd, bool anchorStart) {
    auto store = std::make_shared<CQXTimelineBackingStore>();
    CQXTimelineTrack* track = store->AddTrack(0, CQXTimelineTrack::SeparatedPositionX, CQXString("moved"));
    track->AddKeyTime(Key(0, 0.0f));
    track->AddKeyTime(Key(100, 100.0f));
    // Comes after the key times are added, since the duration depends on them.
    store->UpdateDuration();
    std::unique_ptr<CQXTimeline> timeline = store->CreateTimeline(nullptr);
    timeline->SetTrackTarget(0, m_moved);
    timeline->SetOverrideAnchors(anchorEnd, anchorStart);
    // The fixture keeps the store, so it outlives the timeline, which is a local of the test.
    m_stores.push_back(store);
    return timeline;
  }

  std::unique_ptr<HostNode> m_host;
  CQXSceneNode* m_moved = nullptr;
  CQXSceneNode* m_still = nullptr;
  CQXStackLayout m_layout;
  std::vector<std::shared_ptr<CQXTimelineBackingStore>> m_stores;
};

// An end anchor shifts the track so that its last key falls on the layout's place. With the place
// at 300 - 100 = 200, the track's 0 to 100 becomes 100 to 200.
TEST_F(AnimatingLayoutTimelines, AnInTimelineEndsWhereTheLayoutPutsTheChild) {
  std::unique_ptr<CQXTimeline> in = Timeline(true, false);
  m_host->in = in.get();
  // A position neither the layout nor the track would produce, so finding it unchanged proves that
  // nobody moved the child.
  m_moved->SetPosition({-5.0f, 0.0f, 0.0f});

  // Enabled: the timeline takes the position and the layout leaves the child to it.
  m_layout.SetAnimationsEnabled(true);
  Pass(m_layout, Exactly(300), Exactly(200));
  EXPECT_EQ(m_moved->GetPosition().x, -5.0f);
  EXPECT_EQ(m_still->GetPosition().x, 200.0f);
  in->SeekToTime(100);
  EXPECT_FLOAT_EQ(m_moved->GetPosition().x, 200.0f);
  in->SeekToTime(50);
  // Halfway through the shifted track: 100 + 50 = 150.
  EXPECT_FLOAT_EQ(m_moved->GetPosition().x, 150.0f);

  // Disabled (the timeline plays): the layout moves the child as well.
  m_layout.SetAnimationsEnabled(false);
  Pass(m_layout, Exactly(400), Exactly(200));
  ASSERT_NE(m_moved->GetPropertyAnimation(Type::PositionX), nullptr);
  // The new place is 400 - 100 = 300. The timeline is given it too, so its end moves from 200 to
  // 300 below.
  EXPECT_EQ(m_moved->GetPropertyAnimation(Type::PositionX)->GetTo(), 300.0f);
  in->SeekToTime(100);
  EXPECT_FLOAT_EQ(m_moved->GetPosition().x, 300.0f);
  // `in` dies with this body, before TearDown detaches the layout from the view.
  m_host->in = nullptr;
}

// A named timeline takes the position when exactly one of its anchors is set; with both or
// neither, the layout places the child itself.
TEST_F(AnimatingLayoutTimelines, OutAndNamedTimelinesTakeThePositionByTheirAnchors) {
  const struct {
    const char* what;
    bool out;  // as the out-timeline, else as a named one
    bool anchorEnd;
    bool anchorStart;
    bool taken;
  } cases[] = {
      {"out-timeline", true, false, true, true},
      {"named, anchored at the end", false, true, false, true},
      {"named, anchored at the start", false, false, true, true},
      {"named, both anchors", false, true, true, false},
      {"named, no anchors", false, false, false, false},
  };
  m_layout.SetAnimationsEnabled(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CQXTimeline> timeline = Timeline(c.anchorEnd, c.anchorStart);
    if (c.out) {
      m_host->out = timeline.get();
    } else {
      m_host->named = {{CQXString("Focus"), timeline.get()}};
    }
    m_moved->SetPosition({-5.0f, 0.0f, 0.0f});
    // Makes this arrange count as the first again. Without it the move time would let an untaken
    // child glide from -5 instead of standing at 200 at once.
    m_layout.SetFirstPass(true);
    Pass(m_layout, Exactly(300), Exactly(200));
    EXPECT_EQ(m_moved->GetPosition().x, c.taken ? -5.0f : 200.0f);
    // A timeline anchored at its start starts at the layout's place; one not offered keeps its own motion.
    timeline->SeekToTime(c.anchorStart && c.taken ? 0 : 100);
    // A taken track meets 200 at its anchored end, time 0 or 100. An untaken one is not shifted,
    // so time 100 gives its own last key, 100.
    EXPECT_FLOAT_EQ(m_moved->GetPosition().x, c.taken ? 200.0f : 100.0f);
    // The timeline dies at the end of this round, so the view must not keep a pointer to it.
    m_host->out = nullptr;
    m_host->named.clear();
  }
}

}  // namespace
