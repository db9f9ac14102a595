// Scene views: building from a template, properties, Init's layout and clip properties, layout
// animations that follow the In timeline, and timelines by marker name with their recursive
// groups.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "QxSceneViewTestSupport.h"
#include "animation/QxParallelTimelineGroup.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "scene/node/QxNodeLayout.h"
#include "signal/event/QxInputEvent.h"

namespace {

using qxtest::SceneViewFixture;
using qxtest::TemplateAsset;
using Options = std::map<CQXString, CQXString>;

// A layout that records what the view asks of it.
class RecordingLayout : public IQXLayout {
  QX_RTTI_CLASS(RecordingLayout, QX_RTTI_INSTANTIABLE, IQXLayout)

 public:
  static inline RecordingLayout* last = nullptr;
  RecordingLayout() { last = this; }
  ~RecordingLayout() override {
    if (last == this) last = nullptr;
  }

  void Attach(CQXSceneNode* node) override { attached = node; }
  void Detach() override { attached = nullptr; }
  CQXSceneNode* GetAttachedNode() const override { return attached; }
  void ConfigureFromAttachedNode() override { configured = true; }
  void OnChildAdded(CQXSceneNode*) override { ++added; }
  void OnChildRemoved(CQXSceneNode*) override { ++removed; }
  void OnChildVisibilityChanged(CQXSceneNode*) override {}
  void Measure(const CQXMeasureSpec*, const CQXMeasureSpec*, const CQXMeasureSpec*) override {}
  void Arrange() override {}
  // Keeps the last value the view set. The tests read this flag to follow when the view switches
  // layout animations on and off.
  void SetAnimationsEnabled(bool enabled) override { animations = enabled; }
  bool GetAnimationsEnabled() const override { return animations; }
  const CQXRuntimeTypeInfo& GetLayoutConfigType() const override { return IQXLayoutConfig::GetClassTypeInfo(); }

  CQXSceneNode* attached = nullptr;
  bool configured = false;
  bool animations = false;
  int added = 0;
  int removed = 0;
};
// Makes the class creatable by name, which the tests depend on: they only put the string
// RecordingLayout in a template's properties and let Init make the object.
QX_RTTI_REGISTER(RecordingLayout);

std::vector<CQXAbstractTimeline*> Children(CQXAbstractTimeline* timeline) {
  // A timeline that is not a parallel group gives an empty list, exactly as a group without
  // members does, so a test that must tell the two apart has to check the type itself.
  auto* group = QxRuntimeCast<CQXParallelTimelineGroup>(timeline);
  return group != nullptr ? group->GetChildTimelines() : std::vector<CQXAbstractTimeline*>{};
}

// ---- Building ----

class SceneViewBuildTest : public SceneViewFixture {};

TEST_F(SceneViewBuildTest, ATemplateGivesItsSizeAndContentOnceAndForAll) {
  auto description = Template(300.0f, 200.0f);
  description->children = {{"a"}, {"b"}};
  auto view = Build(description);
  EXPECT_TRUE(view->IsBuilt());
  EXPECT_EQ(view->GetKindFlags(), 0x41);
  EXPECT_EQ(view->GetSize(), glm::vec3(300.0f, 200.0f, 0.1f));
  EXPECT_EQ(view->GetInitialSize(), glm::vec3(300.0f, 200.0f, 0.1f));
  EXPECT_EQ(view->GetChildCount(), 2u);
  EXPECT_EQ(view->GetSceneManager(), m_manager.get());

  // Built once: a second build, even from another template, changes nothing and says nothing.
  qxtest::LogCapture log;
  // Returns false although the view is fine: the result tells whether this call built the tree,
  // not whether the view is built.
  EXPECT_FALSE(view->BuildTree(m_manager.get(), TemplateAsset(Template(10.0f, 10.0f)), 0));
  EXPECT_EQ(view->GetSize(), glm::vec3(300.0f, 200.0f, 0.1f));
  EXPECT_EQ(view->GetChildCount(), 2u);
  CQXSceneView unbuilt;
  EXPECT_FALSE(unbuilt.BuildTree(m_manager.get(), nullptr, 0));
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(SceneViewBuildTest, AFailedBuildLeavesTheViewUnbuiltWithWhatWasMade) {
  auto description = Template();
  description->children = {{"made"}};
  // The template makes its child and then reports failure. The child is still there afterwards, so
  // nothing is rolled back.
  description->fails = true;
  qxtest::LogCapture log;
  CQXSceneView view;
  EXPECT_FALSE(view.BuildTree(m_manager.get(), TemplateAsset(description), 0));
  EXPECT_TRUE(log.Contains("BuildTree - BuildTree failed"));
  EXPECT_FALSE(view.IsBuilt());
  EXPECT_EQ(view.GetChildCount(), 1u);
}

TEST_F(SceneViewBuildTest, AnEmptyWrapperTakesTheInnerViewAndItsSize) {
  auto inner = std::make_unique<CQXSceneView>();
  // Taken before the call, because success moves the view out of inner and leaves it null; the
  // pointer then identifies the wrapper's child.
  CQXSceneView* raw = inner.get();
  CQXSceneView wrapper;
  EXPECT_TRUE(
      CQXSceneView::BuildTreeInEmptyView(inner, wrapper, m_manager.get(), TemplateAsset(Template(640, 360)), 0));
  EXPECT_EQ(inner, nullptr);
  EXPECT_TRUE(wrapper.IsBuilt());
  EXPECT_EQ(wrapper.GetChild(0), raw);
  EXPECT_EQ(wrapper.GetSize(), glm::vec3(640.0f, 360.0f, 0.1f));

  // A failing inner build leaves the caller its view.
  auto failing = Template();
  failing->fails = true;
  auto second = std::make_unique<CQXSceneView>();
  CQXSceneView other;
  qxtest::LogCapture log;
  // The view is passed by reference so that ownership moves only on success. After this failure
  // the caller still holds second, and the wrapper has no child.
  EXPECT_FALSE(CQXSceneView::BuildTreeInEmptyView(second, other, m_manager.get(), TemplateAsset(failing), 0));
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(other.GetChildCount(), 0u);
}

TEST_F(SceneViewBuildTest, TheViewsPropertiesStandBeforeTheTemplates) {
  auto description = Template();
  description->properties = {{"colour", "red"}, {"shape", "round"}};
  auto view = Build(description);
  // The view and the template now both hold colour, and the view's value has to win. The property
  // shape is found only in the template, and size in neither, which gives false.
  view->SetProperty("colour", "blue");
  CQXString value;
  EXPECT_TRUE(view->GetProperty("colour", &value));
  EXPECT_EQ(value, "blue");
  EXPECT_TRUE(view->GetProperty("shape", &value));
  EXPECT_EQ(value, "round");
  EXPECT_FALSE(view->GetProperty("size", &value));
  EXPECT_TRUE(Build(description)->HasProperties());
  EXPECT_FALSE(Build(Template())->HasProperties());
}

TEST_F(SceneViewBuildTest, TemplatesCreateViewsByClassName) {
  CQXSceneView::RegisterStandardViewTypes();
  std::unique_ptr<CQXSceneNode> node = QxCreateByName<CQXSceneNode>("CQXSceneView");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetKindFlags(), 0x41);
}

// ---- Init: layout and clipping ----

class SceneViewInitTest : public SceneViewFixture {};

TEST_F(SceneViewInitTest, ALayoutNamedByTheTemplateIsMadeAttachedAndConfigured) {
  auto description = Template();
  description->properties = {{"layout", "RecordingLayout"}};
  description->children = {{"a"}};
  auto view = Build(description);
  ASSERT_TRUE(view->Init());
  auto* layout = dynamic_cast<RecordingLayout*>(view->GetLayout());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->attached, view.get());
  EXPECT_TRUE(layout->configured);
  // Without In and Out timelines the layout never animates.
  EXPECT_FALSE(layout->animations);
  EXPECT_EQ(view->GetLayoutStateLevel(), CQXSceneNode::LayoutMeasure);

  // Children come and go through the layout.
  CQXSceneNode* child = view->AddChild(std::make_unique<CQXSceneNode>());
  view->RemoveChild(child);
  // The child from the template was there before the layout and is not counted, so both counters
  // stand at 1 for the child added and removed here.
  EXPECT_EQ(layout->added, 1);
  EXPECT_EQ(layout->removed, 1);

  // The same layout again is refused and kept.
  qxtest::LogCapture log;
  // The temporary unique_ptr names an object the view already owns. The refusal must let go of it
  // without deleting it; otherwise the view would be left with a dangling pointer and the layout
  // would be destroyed twice.
  view->SetLayout(std::unique_ptr<IQXLayout>(layout));
  EXPECT_TRUE(log.Contains("The provided layout is already assigned to this scene view -- cannot set layout."));
  EXPECT_EQ(view->GetLayout(), layout);
}

TEST_F(SceneViewInitTest, ALayoutNameThatMakesNoLayoutFailsInitBeforeClipping) {
  struct Case {
    const char* name;
    const char* diagnostic;
  };
  // The first name has no class at all; the second names a class that exists but is not a layout.
  // Creation fails for different reasons, so the diagnostics differ, but the view logs the same
  // message for both.
  const Case cases[] = {
      {"NoSuchLayout", "No class found with name 'NoSuchLayout'"},
      {"CQXSceneNode", "cannot be cast to the provided type 'IQXLayout'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto description = Template();
    description->properties = {{"layout", c.name}, {"clip", "true"}};
    auto view = Build(description);
    qxtest::LogCapture log;
    // The creation diagnostic goes to stderr and the view's own message to the log, so both are
    // captured. GoogleTest allows one stderr capture at a time, so this one must be collected
    // before the next round starts another.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(view->Init());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.diagnostic), std::string::npos);
    EXPECT_TRUE(log.Contains(std::string("Could not locate layout class with name ") + c.name));
    EXPECT_EQ(view->GetLayout(), nullptr);
    // The template sets clip to true, so clipping left off and a missing mesh show that Init
    // stopped at the layout and did not reach the clip property.
    EXPECT_FALSE(view->IsClippingEnabled());
    EXPECT_EQ(view->GetMesh(), nullptr);
  }
}

TEST_F(SceneViewInitTest, TheClipPropertySwitchesClippingOnlyWhenPresent) {
  struct Case {
    const char* clip;  // null: absent
    bool clippingBefore;
    bool clippingAfter;
    bool mesh;
  };
  // The mesh comes from clip being true, not from clipping as such: the third row has clipping on,
  // through EnableClipping, and still no mesh. The second row shows that false switches off
  // clipping that was already on.
  const Case cases[] = {
      {"true", false, true, true},
      {"false", true, false, false},
      {nullptr, true, true, false},
      {nullptr, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip != nullptr ? c.clip : "absent");
    auto description = Template(300.0f, 200.0f);
    if (c.clip != nullptr) description->properties = {{"clip", c.clip}};
    auto view = Build(description);
    if (c.clippingBefore) view->EnableClipping();
    ASSERT_TRUE(view->Init());
    EXPECT_EQ(view->IsClippingEnabled(), c.clippingAfter);
    ASSERT_EQ(view->GetMesh() != nullptr, c.mesh);
    if (c.mesh) {
      // A quad of the view's size, whose box becomes the clip box.
      view->Update();
      const CQXAABB& box = view->GetClipBox();
      EXPECT_FLOAT_EQ(box.GetWidth(), 300.0f);
      EXPECT_FLOAT_EQ(box.GetHeight(), 200.0f);
    }
  }
}

TEST_F(SceneViewInitTest, LayoutAnimationsRunFromInitUntilTheInTimelineCompletes) {
  auto description = Template();
  description->properties = {{"layout", "RecordingLayout"}};
  description->store = qxtest::MarkerStore({{"In", {}}, {"Out", {}}});
  auto view = Build(description);
  ASSERT_TRUE(view->Init());
  auto* layout = dynamic_cast<RecordingLayout*>(view->GetLayout());
  ASSERT_NE(layout, nullptr);
  CQXAbstractTimeline* in = view->GetInTimeline();
  CQXAbstractTimeline* out = view->GetOutTimeline();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  // GetInTimeline hands out the same object as the lookup by name, so starting and stopping it
  // below acts on the timeline the view itself follows.
  EXPECT_EQ(in, view->GetTimeline("In", CQXSceneView::Own));
  EXPECT_TRUE(layout->animations);

  in->StartForward();
  // Stop ends the run at once and counts as completion, so the test need not advance time. The
  // view then switches the layout's animations off and reports them as suppressed.
  in->Stop();
  EXPECT_FALSE(layout->animations);
  EXPECT_TRUE(view->AreLayoutAnimationsSuppressed());
  // The exit animates while it runs and stops once it has played back.
  out->StartForward();
  EXPECT_TRUE(layout->animations);
  // Playing Out backwards returns from the exit. Its end, again reached with Stop, switches the
  // animations off once more.
  out->StartReverse();
  out->Stop();
  EXPECT_FALSE(layout->animations);
}

// ---- Timelines ----

class SceneViewTimelineTest : public SceneViewFixture {
 protected:
  // A view built from a template of the given markers, holding children built from their own
  // templates (null: a plain node).
  std::unique_ptr<CQXSceneView> Tree(const std::shared_ptr<CQXTimelineBackingStore>& store,
                                     const std::vector<std::shared_ptr<qxtest::FakeViewTemplate>>& children) {
    auto description = Template();
    description->store = store;
    for (size_t i = 0; i < children.size(); ++i) {
      qxtest::TemplateChild child{"child" + std::to_string(i)};
      if (children[i] != nullptr) child.view = TemplateAsset(children[i]);
      description->children.push_back(child);
    }
    return Build(description);
  }
  std::shared_ptr<qxtest::FakeViewTemplate> WithStore(const std::shared_ptr<CQXTimelineBackingStore>& store) {
    auto description = Template();
    description->store = store;
    return description;
  }
  // The index counts plain children as well. It must point at a child that is a view, since
  // callers use the result without a check.
  CQXSceneView* ChildView(CQXSceneView& view, int index) { return QxRuntimeCast<CQXSceneView>(view.GetChild(index)); }
};

TEST_F(SceneViewTimelineTest, ARecursiveMarkerGathersTheChildViewsInChildOrder) {
  auto recursive = qxtest::MarkerStore({{"Show", {{"recursive", "true"}}}});
  auto stopping = qxtest::MarkerStore({{"Show", {{"stop-recursion", "true"}}}});
  auto markerless = qxtest::MarkerStore({});
  // The children are, in order, a view with the recursive marker, a plain node, a view without the
  // marker and a view that stops the recursion. Only the first and third add a member to the
  // group.
  auto view = Tree(recursive, {WithStore(recursive), nullptr, WithStore(markerless), WithStore(stopping)});

  // Auto lets the marker's options decide, and recursive turns the result into a group. Own gives
  // the view's single timeline, which is that group's first member.
  CQXAbstractTimeline* group = view->GetTimeline("Show", CQXSceneView::Auto);
  ASSERT_NE(QxRuntimeCast<CQXParallelTimelineGroup>(group), nullptr);
  EXPECT_EQ(group->GetOwner(), view->GetProxy());
  const std::vector<CQXAbstractTimeline*> children = Children(group);
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0], view->GetTimeline("Show", CQXSceneView::Own));
  EXPECT_EQ(children[1], ChildView(*view, 0)->GetTimeline("Show", CQXSceneView::Recursive));
  EXPECT_EQ(Children(children[1]).size(), 1u);
  // A child view without the marker gives an empty group; the stopping one gives nothing.
  EXPECT_EQ(children[2], ChildView(*view, 2)->GetTimeline("Show", CQXSceneView::Recursive));
  EXPECT_TRUE(Children(children[2]).empty());
  // Asked again: the same objects.
  EXPECT_EQ(view->GetTimeline("Show", CQXSceneView::Auto), group);
  EXPECT_EQ(view->GetTimeline("Show", CQXSceneView::Own), children[0]);
}

TEST_F(SceneViewTimelineTest, RecursiveGroupsFollowViewsAddedAndRemovedBelow) {
  auto store = qxtest::MarkerStore({{"In", {{"recursive", "true"}}}});
  auto view = Tree(store, {nullptr});
  CQXAbstractTimeline* group = view->GetTimeline("In", CQXSceneView::Auto);
  // Only the view's own timeline so far. The group is obtained before the views are added, so the
  // changes below must reach the object already handed out.
  ASSERT_EQ(Children(group).size(), 1u);

  // A view under a plain child joins the group; removing the plain child takes it out again.
  auto added = std::make_unique<CQXSceneView>();
  ASSERT_TRUE(added->BuildTree(m_manager.get(), TemplateAsset(WithStore(store)), 0));
  CQXSceneView* addedView = added.get();
  CQXSceneNode* plain = view->GetChild(0);
  plain->AddChild(std::move(added));
  std::vector<CQXAbstractTimeline*> children = Children(group);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1], addedView->GetTimeline("In", CQXSceneView::Recursive));
  // The subtree is kept alive in removed, so the group has to shrink because of the removal itself
  // and not because the view was destroyed.
  std::unique_ptr<CQXSceneNode> removed = view->RemoveChild(plain);
  EXPECT_EQ(Children(group).size(), 1u);

  // Directly: the same.
  auto direct = std::make_unique<CQXSceneView>();
  ASSERT_TRUE(direct->BuildTree(m_manager.get(), TemplateAsset(WithStore(store)), 0));
  CQXSceneView* directView = static_cast<CQXSceneView*>(view->AddChild(std::move(direct)));
  EXPECT_EQ(Children(group).size(), 2u);
  std::unique_ptr<CQXSceneNode> gone = view->RemoveChild(directView);
  EXPECT_EQ(Children(group).size(), 1u);
}

TEST_F(SceneViewTimelineTest, ALoopingMarkerLoopsAloneButNotInsideAGroup) {
  auto store = qxtest::MarkerStore({{"Spin", {{"loop", "true"}}}});
  // The parent's marker is recursive and does not loop; the child's loops. Both are named Spin, so
  // the child's timeline becomes the second member of the parent's group.
  auto view = Tree(qxtest::MarkerStore({{"Spin", {{"recursive", "true"}}}}), {WithStore(store)});
  qxtest::LogCapture log;
  CQXAbstractTimeline* group = view->GetTimeline("Spin", CQXSceneView::Auto);
  EXPECT_TRUE(log.Contains(
      "The timeline 'Spin' in the node 'child0' is set to looping, but it's a child of a " "timeline group. The timeline will not be set to looping."));
  const std::vector<CQXAbstractTimeline*> children = Children(group);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_FALSE(children[1]->IsLooping());
  // The child's own timeline, asked alone, loops.
  auto alone = Build(WithStore(store));
  // This is a separate view from the same store, outside any group, so the loop option takes
  // effect.
  EXPECT_TRUE(alone->GetTimeline("Spin", CQXSceneView::Auto)->IsLooping());
}

TEST_F(SceneViewTimelineTest, MissingTimelinesAreNullAndRequiredOnesAreReported) {
  auto view = Build(WithStore(qxtest::MarkerStore({{"Known", {}}})));
  // The cast reaches the fake template's counter, which shows how often the view asked it for a
  // timeline.
  auto* description = static_cast<qxtest::FakeViewTemplate*>(view->GetTemplate()->GetTemplate().get());
  qxtest::LogCapture log;
  EXPECT_EQ(view->GetTimeline("Unknown", CQXSceneView::Own), nullptr);
  EXPECT_EQ(view->GetTimeline("Unknown", CQXSceneView::Own), nullptr);
  // Nothing kept: the template is asked each time.
  EXPECT_EQ(description->timelinesCreated, 2);
  EXPECT_TRUE(view->GetTimelines().empty());
  EXPECT_EQ(view->GetTimeline("Unknown", CQXSceneView::Auto), nullptr);
  EXPECT_TRUE(log.Lines().empty());

  CQXAbstractTimeline* timeline = nullptr;
  // The third argument says whether the timeline is required. With false, a missing marker counts
  // as success and logs nothing; with true, the call returns false and logs under the given tag.
  // The two calls together therefore leave one line.
  EXPECT_TRUE(view->GetRequiredTimeline(timeline, "Unknown", false, "Caller", CQXSceneView::Auto));
  EXPECT_FALSE(view->GetRequiredTimeline(timeline, "Unknown", true, "Caller", CQXSceneView::Auto));
  const std::vector<qxtest::CapturedLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tag, "Caller");
  EXPECT_EQ(lines[0].message, "Missing marker 'Unknown'");
  EXPECT_TRUE(view->GetRequiredTimeline(timeline, "Known", true, "Caller", CQXSceneView::Auto));
  EXPECT_EQ(view->GetTimelines().size(), 1u);
  EXPECT_EQ(view->GetTimelineForState(0, CQXSceneView::Auto), nullptr);
  EXPECT_EQ(view->GetTimelineForState(11, CQXSceneView::Auto), nullptr);
}

TEST_F(SceneViewTimelineTest, BuildTimelineGroupGathersTheSubtreeInPreOrder) {
  // The stop-recursion option keeps a view out of its parent's recursive group, but
  // BuildTimelineGroup gathers it all the same: three views carry the option here and all three
  // are in the result.
  auto store = qxtest::MarkerStore({{"Go", {{"stop-recursion", "true"}}}});
  auto view = Tree(store, {nullptr, WithStore(store)});
  // A view below the plain child counts too.
  auto deep = std::make_unique<CQXSceneView>();
  ASSERT_TRUE(deep->BuildTree(m_manager.get(), TemplateAsset(WithStore(store)), 0));
  CQXSceneView* deepView = static_cast<CQXSceneView*>(view->GetChild(0)->AddChild(std::move(deep)));

  std::unique_ptr<CQXParallelTimelineGroup> group = view->BuildTimelineGroup("Go");
  ASSERT_NE(group, nullptr);
  // The view comes first, then everything below child 0, where deep sits, and only then child 1.
  // Gathering level by level would put deep last.
  const std::vector<CQXAbstractTimeline*> expected = {view->GetTimeline("Go", CQXSceneView::Own),
                                                      deepView->GetTimeline("Go", CQXSceneView::Own),
                                                      ChildView(*view, 1)->GetTimeline("Go", CQXSceneView::Own)};
  EXPECT_EQ(group->GetChildTimelines(), expected);

  qxtest::LogCapture log;
  // There are two ways to get null here, told apart by the log: this view has a store but no such
  // marker, while the one below was built from a template without a store.
  EXPECT_EQ(view->BuildTimelineGroup("Nothing"), nullptr);
  EXPECT_TRUE(log.Contains("BuildTimelineGroup - Cannot get marker (Nothing)"));
  EXPECT_EQ(Build(Template())->BuildTimelineGroup("Go"), nullptr);
  EXPECT_TRUE(log.Contains("BuildTimelineGroup - Cannot get timeline backing store for view"));
}

// ---- Focus timelines ----

TEST_F(SceneViewTimelineTest, FocusEventsPlayTheFocusTimelinesAndAlwaysReachTheSignals) {
  struct Case {
    const char* name;
    std::vector<std::string> markers;
    bool handled;
  };
  const Case cases[] = {
      {"FocusIn only", {"FocusIn"}, true},
      {"no focus timelines", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, Options>> markers;
    for (const std::string& marker : c.markers) markers.push_back({marker, {}});
    auto view = Build(WithStore(qxtest::MarkerStore(markers)));
    ASSERT_TRUE(view->Init());
    std::vector<std::string> signals;
    view->FocusGained.Connect([&](CQXSceneView* v) { signals.push_back(v == view.get() ? "gained" : "?"); });
    view->FocusLost.Connect([&](CQXSceneView* v) { signals.push_back(v == view.get() ? "lost" : "?"); });

    CQXFocusEvent in(CQXEvent::FocusIn);
    in.SetPhase(CQXEvent::AtTarget);
    // The result depends on there being a focus timeline to play. Without one the event counts as
    // unhandled, but the signal is still raised.
    EXPECT_EQ(view->ProcessEvent(nullptr, &in), c.handled);
    CQXAbstractTimeline* focusIn = view->GetFocusInTimeline();
    if (c.handled) {
      ASSERT_NE(focusIn, nullptr);
      EXPECT_TRUE(focusIn->IsRunning());
      EXPECT_FALSE(focusIn->IsReversed());
    }
    CQXFocusEvent out(CQXEvent::FocusOut);
    out.SetPhase(CQXEvent::AtTarget);
    // With no FocusOut marker, losing focus plays FocusIn backwards, which counts as handled as
    // well.
    EXPECT_EQ(view->ProcessEvent(nullptr, &out), c.handled);
    if (c.handled) {
      EXPECT_TRUE(focusIn->IsRunning());
      EXPECT_TRUE(focusIn->IsReversed());
    }
    // Outside the target phase: neither the signals nor the timelines.
    CQXFocusEvent passing(CQXEvent::FocusIn);
    passing.SetPhase(CQXEvent::Bubble);
    view->ProcessEvent(nullptr, &passing);
    // Three events were sent, but the bubbling one adds no entry, so the list holds one gained and
    // one lost.
    EXPECT_EQ(signals, (std::vector<std::string>{"gained", "lost"}));
  }
}

TEST_F(SceneViewTimelineTest, AFocusOutTimelineStopsTheFocusInOne) {
  auto view = Build(WithStore(qxtest::MarkerStore({{"FocusIn", {}}, {"FocusOut", {}}})));
  ASSERT_TRUE(view->Init());
  CQXFocusEvent in(CQXEvent::FocusIn);
  in.SetPhase(CQXEvent::AtTarget);
  view->ProcessEvent(nullptr, &in);
  CQXFocusEvent out(CQXEvent::FocusOut);
  out.SetPhase(CQXEvent::AtTarget);
  // Having a FocusOut timeline changes what losing focus does: FocusIn is not reversed but
  // stopped, and stands at its end, percentage 1, though no time was advanced. FocusOut then runs
  // forward.
  EXPECT_TRUE(view->ProcessEvent(nullptr, &out));
  EXPECT_FALSE(view->GetFocusInTimeline()->IsRunning());
  EXPECT_FLOAT_EQ(view->GetFocusInTimeline()->GetPercentage(), 1.0f);
  EXPECT_TRUE(view->GetFocusOutTimeline()->IsRunning());
  EXPECT_FALSE(view->GetFocusOutTimeline()->IsReversed());
}

}  // namespace
