// In-memory view templates built by the engine's own template machinery under a real scene manager
// (null renderer): what a template answers, the tree it builds and how a build fails, and views
// built by class name.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "QxSceneViewTestSupport.h"
#include "appcontext/QxAppContext.h"
#include "component/DecoratedFocusView.h"
#include "support/QxLogCapture.h"
#include "utility/CssViewTemplate.h"
#include "utility/ViewBuilder.h"

namespace {

using qx::react::AssetViewTemplateHacker;
using qx::react::CQXDecoratedFocusView;
using qx::react::CssViewTemplate;

// The type the object itself reports, not the static type of the pointer. The tests compare it by
// address with a class's type info.
const CQXRuntimeTypeInfo* TypeOf(CQXSceneNode* node) { return node->GetTypedObject().typeInfo; }

// Starts with a template on which nothing is set, then fills it and asks again. The first half
// matters to callers that pass in a default: a query that answers false must leave their variable
// alone.
TEST(CssViewTemplate, AnswersTheQueriesOfTheTemplateMachinery) {
  CssViewTemplate description;
  // A recognisable value, so that a write by the failing query below would show.
  CQXString value("untouched");
  EXPECT_FALSE(description.HasProperties());
  EXPECT_FALSE(description.GetProperty("layout", &value));
  EXPECT_EQ(value, "untouched");
  CQXColor color(0.5f, 0.5f, 0.5f, 0.5f);
  EXPECT_FALSE(description.GetBackgroundColor(&color));
  EXPECT_EQ(color.GetAlpha(), 0.5f);

  description.SetName("box");
  description.SetClassName("CQXDecoratedFocusView");
  description.SetSize(glm::vec2(300.0f, 200.0f));
  description.SetProperty("layout", "CQXStackLayout");
  // Setting a property again replaces its value, so the count below stays 1.
  description.SetProperty("layout", "CQXShaftLayout");
  description.SetBackgroundColor(CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_TRUE(description.HasProperties());
  EXPECT_TRUE(description.GetProperty("layout", &value));
  EXPECT_EQ(value, "CQXShaftLayout");
  EXPECT_EQ(description.GetProperties().size(), 1u);
  EXPECT_TRUE(description.GetBackgroundColor(&color));
  EXPECT_EQ(color.GetRed(), 1.0f);
  EXPECT_EQ(color.GetAlpha(), 1.0f);

  float width = 0.0f;
  float height = 0.0f;
  description.GetSize(width, height);
  EXPECT_EQ(width, 300.0f);
  EXPECT_EQ(height, 200.0f);
  EXPECT_EQ(description.GetWidth(), 300.0f);
  EXPECT_EQ(description.GetHeight(), 200.0f);
  EXPECT_EQ(description.GetDefaultCameraDistance(), 1777.0f);
  EXPECT_EQ(description.GetName(), "box");
  EXPECT_EQ(description.GetClassName(), "CQXDecoratedFocusView");
  EXPECT_TRUE(description.GetChildTemplates().empty());
  EXPECT_TRUE(description.GetSources().empty());
  EXPECT_EQ(description.GetSizeInBytes(), 1u);
  EXPECT_EQ(description.GetTimelineSource(), nullptr);
  // Both ways of asking for a timeline, by name and by range, give null, since such a template
  // carries none.
  EXPECT_EQ(description.CreateTimeline(nullptr, CQXString("In")), nullptr);
  EXPECT_EQ(description.CreateTimeline(nullptr, 0u, 100u), nullptr);
  // It is no class of its own to the type registry.
  EXPECT_EQ(description.GetTypedObject().typeInfo, &CQXViewTemplate::GetClassTypeInfo());

  description.SetPosition(glm::vec3(1.0f, 2.0f, 3.0f));
  // The form with two arguments leaves z alone: (1, 2, 3) becomes (4, 5, 3). The setters for a
  // single axis below likewise touch only their own.
  description.SetPosition(4.0f, 5.0f);
  EXPECT_EQ(description.GetPosition(), glm::vec3(4.0f, 5.0f, 3.0f));
  description.SetPositionX(6.0f);
  description.SetPositionY(7.0f);
  EXPECT_EQ(description.GetPosition(), glm::vec3(6.0f, 7.0f, 3.0f));
}

// The asset shares the template instead of copying it, and counts as loaded at once although
// nothing was read. Its main memory size of 1 is what the template answers for GetSizeInBytes.
TEST(CssViewTemplate, TheAssetHoldsTheTemplateWithoutAFileAndTakesItsSize) {
  auto description = std::make_shared<CssViewTemplate>();
  auto asset = std::make_shared<AssetViewTemplateHacker>(description);
  EXPECT_EQ(asset->GetTemplate(), description);
  EXPECT_TRUE(asset->IsLoaded());
  EXPECT_EQ(asset->GetApproximateSize().mainMemory, 1u);
}

// Templates built into views of a scene manager.
class CssViewTemplateBuild : public qxtest::SceneViewFixture {
 protected:
  // The view the engine builds from the template through its asset, with the build's result.
  std::unique_ptr<CQXSceneView> BuildView(const std::shared_ptr<CssViewTemplate>& description, int32_t mode,
                                          bool* built = nullptr) {
    // The view is returned even when the build fails, so that a test can look at what was left in
    // it; the result goes out through built.
    auto view = std::make_unique<CQXSceneView>();
    const bool result = view->BuildTree(m_manager.get(), std::make_shared<AssetViewTemplateHacker>(description), mode);
    if (built != nullptr) *built = result;
    return view;
  }
};

// Builds a root with two children, one of them with a child of its own, and checks that name,
// position, class and scene manager reach each level they are set for.
TEST_F(CssViewTemplateBuild, BuildsTheChildrenInOrderNamedPlacedAndInitialised) {
  auto description = std::make_shared<CssViewTemplate>();
  description->SetName("root");
  description->SetSize(glm::vec2(640.0f, 360.0f));
  description->SetPosition(glm::vec3(5.0f, 6.0f, 0.0f));
  CssViewTemplate* plain = description->AddChild();
  plain->SetName("plain");
  plain->SetPosition(glm::vec3(10.0f, 20.0f, 0.0f));
  std::vector<std::string> seen;
  // The initializer runs once for the node. "children 0" in its record proves that it runs before
  // the grandchild is built, although the template already has that child when the build starts.
  plain->SetInitializer([&seen](CQXSceneNode* node) {
    // By now the node has its name and position and no children yet.
    seen.push_back(node->GetName().GetStdString() + "@" + std::to_string(static_cast<int>(node->GetPosition().x)) +
                   "," + std::to_string(static_cast<int>(node->GetPosition().y)) + " children " +
                   std::to_string(node->GetChildCount()));
  });
  plain->AddChild()->SetName("grandchild");
  CssViewTemplate* decorated = description->AddChild();
  decorated->SetName("decorated");
  decorated->SetClassName("CQXDecoratedFocusView");

  bool built = false;
  std::unique_ptr<CQXSceneView> view = BuildView(description, 0, &built);
  ASSERT_TRUE(built);
  EXPECT_EQ(view->GetName(), "root");
  EXPECT_EQ(view->GetPosition(), glm::vec3(5.0f, 6.0f, 0.0f));
  // The template supplies only width and height; the depth of 0.1 is not from it.
  EXPECT_EQ(view->GetSize(), glm::vec3(640.0f, 360.0f, 0.1f));
  EXPECT_EQ(seen, std::vector<std::string>{"plain@10,20 children 0"});
  ASSERT_EQ(view->GetChildCount(), 2u);

  CQXSceneNode* first = view->GetChild(0);
  EXPECT_EQ(first->GetName(), "plain");
  // A template without a class name builds a plain scene node.
  EXPECT_EQ(TypeOf(first), &CQXSceneNode::GetClassTypeInfo());
  EXPECT_EQ(first->GetPosition(), glm::vec3(10.0f, 20.0f, 0.0f));
  EXPECT_EQ(first->GetSceneManager(), m_manager.get());
  // Fatal, because the next lines reach into the child.
  ASSERT_EQ(first->GetChildCount(), 1u);
  EXPECT_EQ(first->GetChild(0)->GetName(), "grandchild");
  EXPECT_EQ(first->GetChild(0)->GetSceneManager(), m_manager.get());

  CQXSceneNode* second = view->GetChild(1);
  EXPECT_EQ(second->GetName(), "decorated");
  EXPECT_EQ(TypeOf(second), &CQXDecoratedFocusView::GetClassTypeInfo());
}

// A child of a class that cannot be made: the registry's line on standard error, then a plain scene
// view in its place with mode 1, or a failed build otherwise.
struct MissingClassCase {
  // Also serves as the name of the test instance, so it must be unique among the cases and made of
  // characters that are valid in a test name.
  const char* className;
  // Without the line's closing newline, which the tests add.
  const char* stderrLine;
};

// Runs the same three-child template through both build modes for each class that cannot be made.
// The failing child sits in the middle, so the result shows what happens to a sibling on either
// side.
class CssViewTemplateMissingClass : public CssViewTemplateBuild,
                                    public ::testing::WithParamInterface<MissingClassCase> {
 protected:
  // "before", the child of the case's class named "missing", "after".
  std::shared_ptr<CssViewTemplate> Description() const {
    auto description = std::make_shared<CssViewTemplate>();
    description->AddChild()->SetName("before");
    CssViewTemplate* missing = description->AddChild();
    missing->SetName("missing");
    missing->SetClassName(GetParam().className);
    missing->AddChild()->SetName("inside");
    description->AddChild()->SetName("after");
    return description;
  }
  static std::vector<std::string> ChildNames(const CQXSceneNode& node) {
    std::vector<std::string> names;
    for (size_t i = 0; i < node.GetChildCount(); ++i)
      names.push_back(node.GetChild(static_cast<int32_t>(i))->GetName().GetStdString());
    return names;
  }
};

// Mode 0 stops at the child that cannot be made: "before" is already in the view and stays there,
// "after" is never reached, and the view does not count as built.
TEST_P(CssViewTemplateMissingClass, FailsTheBuildAfterTheSiblingsBeforeIt) {
  qxtest::LogCapture log;
  // Redirects the process's standard error until GetCapturedStderr is called, so the two calls
  // must come in pairs.
  testing::internal::CaptureStderr();
  // Starts as the opposite of the expected result, so that a value never written would fail the
  // test.
  bool built = true;
  std::unique_ptr<CQXSceneView> view = BuildView(Description(), 0, &built);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(built);
  EXPECT_EQ(err, std::string(GetParam().stderrLine) + "\n");
  EXPECT_EQ(
      log.Count("Assertion failed: Couldn't create instance of class '" + std::string(GetParam().className) + "'!"),
      1u);
  EXPECT_EQ(ChildNames(*view), std::vector<std::string>{"before"});
  EXPECT_FALSE(view->IsBuilt());
}

// Mode 1 turns the same failure into a successful build. The registry still prints its line, but
// the build logs no failed assertion, and the replacement takes over the name, the place and the
// children of the missing node.
TEST_P(CssViewTemplateMissingClass, WithMode1PutsASceneViewInItsPlace) {
  qxtest::LogCapture log;
  testing::internal::CaptureStderr();
  bool built = false;
  std::unique_ptr<CQXSceneView> view = BuildView(Description(), 1, &built);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(built);
  EXPECT_EQ(err, std::string(GetParam().stderrLine) + "\n");
  EXPECT_FALSE(log.Contains("Couldn't create instance"));
  ASSERT_EQ(ChildNames(*view), (std::vector<std::string>{"before", "missing", "after"}));
  CQXSceneNode* replacement = view->GetChild(1);
  EXPECT_EQ(TypeOf(replacement), &CQXSceneView::GetClassTypeInfo());
  EXPECT_EQ(replacement->GetSceneManager(), m_manager.get());
  EXPECT_EQ(ChildNames(*replacement), std::vector<std::string>{"inside"});
}

// The cases cover the three ways in which making a node can fail: a name the registry does not
// know, a known class that is no scene node, and a scene node class that cannot be instantiated.
// The function at the end names each instance after its class.
INSTANTIATE_TEST_SUITE_P(
    CssViewTemplateRegistry, CssViewTemplateMissingClass,
    ::testing::Values(
        MissingClassCase{
            "NoSuchReactNode",
            "No class found with name 'NoSuchReactNode'. The class may need to " "be registered using " "NoSuchReactNode::GetClassTypeInfo().RegisterWithLinker()."},
        MissingClassCase{
            "CQXAssetTexture",
            "Instances of RTTI type with name 'CQXAssetTexture' " "cannot be cast to the provided type " "'CQXSceneNode'."},
        MissingClassCase{"CQXTextSceneNode", "RTTI type with name 'CQXTextSceneNode' cannot be instantiated."}),
    [](const ::testing::TestParamInfo<MissingClassCase>& info) { return std::string(info.param.className); });

// The failure happens one level down, after "partial" and its child "fine" were made. It climbs to
// the root build, which keeps the finished sibling "kept", drops "partial" with all it holds and
// never starts on "never".
TEST_F(CssViewTemplateBuild, AFailureDeepInsideDropsThePartlyBuiltChild) {
  auto description = std::make_shared<CssViewTemplate>();
  description->AddChild()->SetName("kept");
  CssViewTemplate* partial = description->AddChild();
  partial->SetName("partial");
  partial->AddChild()->SetName("fine");
  partial->AddChild()->SetClassName("NoSuchReactNode");
  // The proxy outlives its node and then answers null, so it can tell that the node was destroyed
  // without touching it.
  std::shared_ptr<CQXSceneNodeProxy> partialNode;
  // An initializer runs before the node's children are built, so the proxy is in hand before the
  // failure.
  partial->SetInitializer([&partialNode](CQXSceneNode* node) { partialNode = node->GetProxy(); });
  description->AddChild()->SetName("never");

  qxtest::LogCapture log;
  testing::internal::CaptureStderr();
  bool built = true;
  std::unique_ptr<CQXSceneView> view = BuildView(description, 0, &built);
  // The text is not needed here; the call ends the capture and keeps the expected line out of the
  // test output.
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(built);
  EXPECT_EQ(log.Count("Couldn't create instance of class 'NoSuchReactNode'!"), 1u);
  // Logged once, although the failure passes through two levels of the tree.
  EXPECT_EQ(log.Count("Failed to build tree!"), 1u);
  ASSERT_EQ(view->GetChildCount(), 1u);
  EXPECT_EQ(view->GetChild(0)->GetName(), "kept");
  // Proves that the node was really made; without this the null below would say nothing.
  ASSERT_NE(partialNode, nullptr);
  EXPECT_EQ(partialNode->GetNode(), nullptr);
}

// Views built by class name.
using ViewBuilder = CssViewTemplateBuild;

// In these tests the short name ViewBuilder means the fixture, so the builder itself is written
// with its full namespace. The callback runs between building and initialising, which makes it the
// place to set what Init will read.
TEST_F(ViewBuilder, BuildsAnInitialisedViewOfTheClassWithAQuadOfItsSize) {
  // Starts as true, so the test also fails if the callback never runs.
  bool initialisedInCallback = true;
  std::unique_ptr<CQXSceneView> view = qx::react::ViewBuilder::Create(
      m_manager.get(), "CQXDecoratedFocusView",
      [&initialisedInCallback](CQXSceneView* built) { initialisedInCallback = built->IsInitialised(); });
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(initialisedInCallback);
  EXPECT_EQ(TypeOf(view.get()), &CQXDecoratedFocusView::GetClassTypeInfo());
  EXPECT_TRUE(view->IsInitialised());
  EXPECT_TRUE(view->IsBuilt());
  EXPECT_EQ(view->GetSceneManager(), m_manager.get());
  // No size was given, so the view is one unit wide and high.
  EXPECT_EQ(view->GetSize(), glm::vec3(1.0f, 1.0f, 0.1f));
  EXPECT_NE(view->GetMesh(), nullptr);
  // The view keeps the asset of its template.
  ASSERT_NE(view->GetTemplate(), nullptr);
  // The first GetTemplate gives the asset, the second the template inside it.
  EXPECT_EQ(view->GetTemplate()->GetTemplate()->GetClassName(), "CQXDecoratedFocusView");
}

// A plain scene node can be made, and would do as a child in a template, but it is no view and is
// refused here just like an unknown name. In both cases the callback must not run, as there is no
// view to hand it.
TEST_F(ViewBuilder, AClassThatMakesNoViewGivesNull) {
  const struct {
    const char* className;
    const char* stderrLine;
  } cases[] = {
      {"NoSuchReactView",
       "No class found with name 'NoSuchReactView'. The class may need to be " "registered using " "NoSuchReactView::GetClassTypeInfo().RegisterWithLinker()."},
      {"CQXSceneNode",
       "Instances of RTTI type with name 'CQXSceneNode' cannot " "be cast to the provided type 'CQXSceneView'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    qxtest::LogCapture log;
    bool called = false;
    testing::internal::CaptureStderr();
    std::unique_ptr<CQXSceneView> view =
        qx::react::ViewBuilder::Create(m_manager.get(), c.className, [&called](CQXSceneView*) { called = true; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(view, nullptr);
    EXPECT_FALSE(called);
    EXPECT_EQ(err, std::string(c.stderrLine) + "\n");
    EXPECT_EQ(log.Count("Assertion failed: Failed to create view with class '" + std::string(c.className) + "'!"), 1u);
  }
}

// Creation succeeds and only Init fails, so the callback has already seen a live view. The caller
// gets null, and the proxy shows that the view was destroyed and not left behind.
TEST_F(ViewBuilder, AViewWhoseInitFailsIsDestroyed) {
  qxtest::LogCapture log;
  std::shared_ptr<CQXSceneNodeProxy> built;
  testing::internal::CaptureStderr();
  // A layout class that does not exist fails the view's Init.
  std::unique_ptr<CQXSceneView> view =
      qx::react::ViewBuilder::Create(m_manager.get(), "CQXDecoratedFocusView", [&built](CQXSceneView* created) {
        built = created->GetProxy();
        // Set in the callback because Init, which follows it, reads the property.
        created->SetProperty("layout", "NoSuchLayout");
      });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(log.Count("Assertion failed: Failed to initialize view!"), 1u);
  // Picks out the failure line to check its tag and severity. The count above guarantees that
  // there is one, so the loop cannot pass by finding nothing.
  for (const qxtest::CapturedLine& line : log.Lines()) {
    if (line.message.find("Failed to initialize view!") == std::string::npos) continue;
    EXPECT_EQ(line.tag, "QxViewBuilder::");
    EXPECT_EQ(line.severity, CQXLogSeverity::Error);
  }
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->GetNode(), nullptr);
}

// Without a surface the root scene is refused with a null result and a logged line.
TEST_F(ViewBuilder, NoRootSceneWithoutASurface) {
  CQXAppContext::GetInstance()->SetSurface(nullptr);
  qxtest::LogCapture log;
  EXPECT_EQ(qx::react::ViewBuilder::CreateReactRootScene(m_manager.get()), nullptr);
  EXPECT_TRUE(log.Contains("Cannot build the React root scene without a surface"));
  // Drops the process-wide context whose surface was cleared above, so that later tests do not
  // inherit it. The checks before it are non-fatal, so a failing one does not skip this line.
  CQXAppContext::Destroy();
}

}  // namespace
