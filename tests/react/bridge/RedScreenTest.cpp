/*
 * Exercises the red screen panel, mostly by itself under a plain host view and at the end through
 * the React view that owns one. Contents are read out of the panel's shadow tree by tag, while its
 * place among the host's children, the back key, surface sizes and update passes are checked on
 * the running application. Showing the loading or error screen builds a new tree, so nodes and
 * root pointers fetched earlier must be looked up again. The back button's listeners are shared by
 * the whole process, which is why the fixture empties them before and after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QxTestFixtures.h"
#include "ReactHostTestSupport.h"
#include "asset/core/QxAssetLocator.h"
#include "bridge/ReactNativeView.h"
#include "bridge/RedScreenOfDeathView.h"
#include "component/ReactComponent.h"
#include "component/YogaNode.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowScrollView.h"
#include "shadow/ShadowText.h"
#include "shadow/ShadowTree.h"
#include "support/QxLogCapture.h"
#include "view/QxSceneView.h"

namespace {

using qx::react::ReactComponent;
using qx::react::RedScreenOfDeathView;

// The node's class record, to tell the panel's five kinds apart.
const CQXRuntimeTypeInfo* RedScreenKindOf(ReactComponent* node) {
  // Kinds are compared by the address of their class record. A missing node gives null, so the
  // comparison fails instead of crashing.
  return node != nullptr ? node->GetRuntimeTypePair().typeInfo : nullptr;
}

std::string RedScreenRawText(ReactComponent* node) {
  const qx::dyn::Value* text = node != nullptr ? node->GetProps().find("text") : nullptr;
  // The marker stands for a missing node as well as for text that is absent or not a string, so a
  // failed comparison still prints something readable.
  return text != nullptr && text->isString() ? std::string(text->getString()) : std::string("<none>");
}

// An application on the null renderer whose asset folder holds the text components' default font,
// so that the panel's lines measure as they do in the program.
class RedScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The font has to be in the folder before the application starts with it.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", assets / "qx_Arial-Regular.ttf");
    // The switch is global to the render system: it is set before the application starts and taken
    // back in TearDown once the application has stopped.
    CQXRenderSystem::SetNullRenderer(true);
    app = qxtest::StartReactHostApp(&surface, 1280, 720, assets.Path().string() + "/");
    ASSERT_NE(app, nullptr);
    // Clears whatever is registered by now, so that a back press in a test meets only the
    // listeners the test brings about.
    CQXBackButtonHandler::RemoveAllListeners();
    host = MakeView("host");
    host->SetSize(glm::vec3(1280.0f, 720.0f, 0.1f));
  }
  void TearDown() override {
    // Before its host, which the scene manager may hold.
    panel.reset();
    host.reset();
    CQXBackButtonHandler::RemoveAllListeners();
    qxtest::StopReactHostApp(app);
    CQXRenderSystem::SetNullRenderer(false);
    // The default locator is shared by the process, while the temporary asset folder is deleted
    // with the fixture, so the next test must not inherit a path into it.
    CQXAssetLocator::SetDefault(CQXAssetLocator());
  }

  std::unique_ptr<CQXSceneView> MakeView(const char* name) {
    auto view = std::make_unique<CQXSceneView>();
    view->SetName(CQXString(name));
    view->SetSceneManager(app->GetSceneManager());
    EXPECT_TRUE(view->Init());
    return view;
  }

  // Makes the panel on first use. A test can therefore fill the host beforehand, or set up a panel
  // on another host without calling this.
  RedScreenOfDeathView& Panel() {
    if (panel == nullptr) {
      panel = std::make_unique<RedScreenOfDeathView>();
      EXPECT_TRUE(panel->Init(host.get()));
    }
    return *panel;
  }
  // Needs a panel that has already been made. An unused tag gives null, which the tests rely on to
  // show that nothing more was created.
  ReactComponent* Node(uint64_t tag) { return panel->GetShadowTree()->GetShadowRegistry().Get(tag); }
  void Pump(int passes) {
    for (int i = 0; i < passes; ++i) app->Update(true, true);
  }

  // Members are destroyed from the last to the first, so the panel goes before its host, the
  // application before its surface, and the asset folder at the very end.
  qxtest::TempDir assets;
  qxtest::ReactHostNullSurface surface{1280, 720};
  std::unique_ptr<qxtest::ReactHostApp> app;
  qxtest::LogCapture log;
  std::unique_ptr<CQXSceneView> host;
  std::unique_ptr<RedScreenOfDeathView> panel;
};

TEST_F(RedScreenTest, InitPutsTheColouredNamedRootFirstUnderTheHostAndOnlyFiveClassesExist) {
  // Added before the panel exists, so the panel's index 0 comes from being put in front and not
  // from being the first to arrive.
  host->AddChild(MakeView("application"));
  RedScreenOfDeathView& red = Panel();
  CQXSceneNode* node = red.GetRootNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetName(), CQXString("RSODRoot"));
  EXPECT_EQ(host->GetChild(0), node);
  EXPECT_EQ(host->GetDrawChild(0), node);

  qx::react::ShadowTree* tree = red.GetShadowTree();
  EXPECT_EQ(tree->GetShadowClassName(CQXString("RCTRawText")), CQXString("ReactComponent"));
  EXPECT_EQ(tree->GetShadowClassName(CQXString("RCTScrollContentView")), CQXString("ShadowScrollContentData"));
  // A class the panel did not register has an empty name; images are not among its kinds.
  EXPECT_TRUE(tree->GetShadowClassName(CQXString("RCTImageView")).IsEmpty());

  // No JavaScript and no modules behind this bridge; the font registry is there, and empty.
  EXPECT_EQ(red.GetModuleRegistry(), nullptr);
  EXPECT_EQ(red.GetNativeModules(), nullptr);
  ASSERT_NE(red.GetFontRegistry(), nullptr);
  EXPECT_FALSE(red.GetFontRegistry()->HasFont("DejaVu Sans"));
  // With no JavaScript behind the bridge these calls have nothing to reach. The check is simply
  // that they return.
  red.CallJSFunction("AppRegistry", "runApplication", qx::dyn::Value::makeArray());
  red.InvokeCallback(1, qx::dyn::Value::makeArray());
}

TEST_F(RedScreenTest, ErrorScreenStacksTheInstructionLinesThenTheLinesWithTagsInCreationOrder) {
  struct Case {
    std::vector<std::string> lines;
  };
  // Both cases run on the same panel, so the second also shows that the tags start over for a new
  // screen.
  const std::vector<Case> cases = {{{}}, {{"SyntaxError: Unexpected token '}'", "  at index.bundle:3"}}};
  RedScreenOfDeathView& red = Panel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.size());
    red.ShowErrorScreen(c.lines);
    std::vector<std::string> expected = {"Reload JS with CTRL-R.", "Dismiss with CTRL-D or <Back>."};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());

    // 2 the scroll view (under the root), 3 its content, then view, text and raw text per line.
    ReactComponent* scroll = Node(2);
    ReactComponent* content = Node(3);
    EXPECT_EQ(RedScreenKindOf(scroll), &qx::react::ShadowScrollView::GetClassTypeInfo());
    EXPECT_EQ(RedScreenKindOf(content), &qx::react::ShadowScrollContentData::GetClassTypeInfo());
    EXPECT_EQ(red.GetShadowTree()->GetRootView()->GetChildrenTags(), std::vector<uint64_t>{2});
    EXPECT_EQ(scroll->GetChildrenTags(), std::vector<uint64_t>{3});
    EXPECT_EQ(scroll->GetProps()["flex"], qx::dyn::Value(int64_t{1}));

    std::vector<uint64_t> lineTags;
    for (size_t i = 0; i < expected.size(); ++i) {
      // Each line takes three tags in a row. For i = 1 the view is 4 + 3 = 7, its text 8 and the
      // raw text 9.
      const uint64_t view = 4 + 3 * i;
      lineTags.push_back(view);
      ReactComponent* text = Node(view + 1);
      EXPECT_EQ(RedScreenKindOf(Node(view)), &qx::react::ShadowView::GetClassTypeInfo());
      EXPECT_EQ(RedScreenKindOf(text), &qx::react::ShadowText::GetClassTypeInfo());
      EXPECT_EQ(Node(view)->GetChildrenTags(), std::vector<uint64_t>{view + 1});
      EXPECT_EQ(text->GetChildrenTags(), std::vector<uint64_t>{view + 2});
      EXPECT_EQ(text->GetProps()["fontSize"], qx::dyn::Value(int64_t{12}));
      // The value is 0xFFFFFFFF, opaque white. It does not fit a signed 32-bit integer, hence the
      // 64-bit one.
      EXPECT_EQ(text->GetProps()["color"], qx::dyn::Value(int64_t{4294967295}));
      EXPECT_EQ(RedScreenRawText(Node(view + 2)), expected[i]);
    }
    EXPECT_EQ(content->GetChildrenTags(), lineTags);
    // The first free tag is 10 for the two instruction lines alone and 16 when two error lines
    // follow them.
    EXPECT_EQ(Node(4 + 3 * expected.size()), nullptr) << "nothing after the last line";
  }
  EXPECT_FALSE(log.Contains("Failed to create"));
}

TEST_F(RedScreenTest, LoadingAfterAnErrorDestroysTheErrorNodesAndStartsAgainAtTagTwo) {
  RedScreenOfDeathView& red = Panel();
  red.ShowErrorScreen({"boom"});
  // The shared proxy outlives its node and gives null once the node is destroyed, which a plain
  // pointer could not tell.
  std::shared_ptr<qx::react::ReactComponentProxy> oldScroll = Node(2)->GetProxy();
  // Kept only to compare addresses; it must not be dereferenced once the loading screen has
  // replaced the tree.
  CQXSceneNode* oldRoot = red.GetRootNode();

  red.ShowLoadingScreen();
  EXPECT_EQ(oldScroll->GetNode(), nullptr);
  EXPECT_NE(red.GetRootNode(), oldRoot);
  ASSERT_EQ(host->GetChildCount(), 1u) << "the old root node left the host";
  EXPECT_EQ(host->GetChild(0), red.GetRootNode());
  EXPECT_EQ(host->GetChild(0)->GetName(), CQXString("RSODRoot"));

  // Raw text 2, text 3, centring view 4 under the root; nothing else.
  EXPECT_EQ(RedScreenRawText(Node(2)), "Loading...");
  EXPECT_EQ(Node(3)->GetProps()["fontSize"], qx::dyn::Value(int64_t{24}));
  EXPECT_EQ(Node(4)->GetProps()["justifyContent"], qx::dyn::Value("center"));
  EXPECT_EQ(Node(4)->GetProps()["alignItems"], qx::dyn::Value("center"));
  EXPECT_EQ(red.GetShadowTree()->GetRootView()->GetChildrenTags(), std::vector<uint64_t>{4});
  EXPECT_EQ(Node(5), nullptr);
}

TEST_F(RedScreenTest, ErrorsAreDrawnAfterEverySceneViewOfTheHostWhileLoadingStaysFirst) {
  RedScreenOfDeathView& red = Panel();
  host->AddChild(MakeView("application"));
  auto plain = std::make_unique<CQXSceneNode>(CQXString("plain"));
  plain->SetSceneManager(app->GetSceneManager());
  // The host takes ownership, and the pointer it returns is kept to move the node in the draw
  // order later.
  CQXSceneNode* plainNode = host->AddChild(std::move(plain));
  host->AddChild(MakeView("overlay"));
  auto drawOrder = [&] {
    std::vector<std::string> names;
    for (size_t i = 0; i < host->GetDrawChildCount(); ++i) {
      names.push_back(host->GetDrawChild(static_cast<int32_t>(i))->GetName().GetStdString());
    }
    return names;
  };

  red.ShowLoadingScreen();
  EXPECT_EQ(drawOrder(), (std::vector<std::string>{"RSODRoot", "application", "plain", "overlay"}));
  red.ShowErrorScreen({"boom"});
  EXPECT_EQ(drawOrder(), (std::vector<std::string>{"application", "plain", "overlay", "RSODRoot"}));

  // Only scene views count: a plain node last in the draw order stays over the panel.
  CQXSceneNode::DrawLastIn(plainNode, host.get());
  // The panel goes right behind the last scene view, "overlay", and so ahead of "plain". A panel
  // that was merely drawn last would have ended up behind both.
  red.ShowErrorScreen({"again"});
  EXPECT_EQ(drawOrder(), (std::vector<std::string>{"application", "overlay", "RSODRoot", "plain"}));
}

TEST_F(RedScreenTest, WhileShownThePanelIsLaidOutEveryUpdateAndHiddenItStandsStill) {
  // The host is a staged screen, as the React root view is in the program, so the lines stream in.
  CQXSceneView* screen = host.get();
  screen->SetRenderTarget(
      std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
  auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>();
  camera->SetSceneManager(app->GetSceneManager());
  screen->AddChild(std::move(camera));
  std::unique_ptr<CQXSceneNode> scene = std::move(host);
  ASSERT_TRUE(app->GetSceneManager()->AddScene(CQXString("red"), scene, 0, false, nullptr));
  ASSERT_TRUE(app->GetSceneManager()->StageScene(CQXString("red")));
  panel = std::make_unique<RedScreenOfDeathView>();
  RedScreenOfDeathView& red = *panel;
  ASSERT_TRUE(red.Init(screen));

  red.SetVisible(true);
  // Guards against a second update connection: the single hiding further down would then end only
  // one of the two, and the other would go on laying the panel out.
  red.SetVisible(true);  // loading, then errors: shown twice in a row
  red.ShowErrorScreen({"boom"});
  // The React root view's layout gives the panel the view's size; here the surface does.
  app->NotifySurfaceSizeChanged(1280, 720);
  Pump(5);
  CQXSceneNode* scroll = Node(2)->GetCounterpart();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->GetSize().x, 1280.0f);
  EXPECT_EQ(scroll->GetSize().y, 720.0f);
  // The three lines in order, each a text on its own line.
  std::vector<float> tops;
  // The views of the two instruction lines and of "boom", by the rule 4 + 3i for i = 0, 1 and 2.
  for (uint64_t view : {4u, 7u, 10u}) {
    CQXSceneNode* line = Node(view)->GetCounterpart();
    ASSERT_NE(line->GetParent(), nullptr) << view << " streamed into the list";
    EXPECT_GT(line->GetSize().y, 0.0f);
    // The matrix's fourth column holds the translation, so its y is the line's height in the
    // world. The tops are compared only for being different, whichever way the axis runs.
    tops.push_back(line->GetWorldMatrix()[3].y);
    auto* text = dynamic_cast<CQXTextSceneNode*>(Node(view + 1)->GetCounterpart());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), CQXString(RedScreenRawText(Node(view + 2)).c_str()));
  }
  EXPECT_NE(tops[0], tops[1]);
  EXPECT_NE(tops[1], tops[2]);

  red.SetVisible(false);
  EXPECT_FALSE(red.GetRootNode()->IsVisible());
  qx::react::YogaNode* rootYoga = red.GetShadowTree()->GetRootView()->GetYogaNode();
  // The dirty flag serves as a probe: a layout pass would clear it, so finding it still set after
  // three updates means that none ran.
  rootYoga->MarkDirty();
  Pump(3);
  EXPECT_TRUE(rootYoga->IsDirty()) << "no update connection may outlive the hiding";
}

TEST_F(RedScreenTest, TheBackKeyHidesOnlyAShownPanel) {
  RedScreenOfDeathView& red = Panel();
  int dismissed = 0;
  red.DismissedByBackKey.Connect([&] { ++dismissed; });
  // Hiding a panel that was never shown must not make it a listener, so the press below finds
  // nobody to take it.
  red.SetVisible(false);
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_FALSE(red.IsVisible());

  red.ShowErrorScreen({"boom"});
  red.SetVisible(true);
  EXPECT_TRUE(red.GetRootNode()->IsVisible());
  // True means that a listener took the press; the panel does so by hiding itself and signalling
  // once.
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_FALSE(red.GetRootNode()->IsVisible());
  EXPECT_EQ(dismissed, 1);
  // Hidden, it has left the listeners: the next press goes to others.
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(dismissed, 1);

  // Destroyed while shown: hidden, off the listeners, its node out of the host.
  red.SetVisible(true);
  panel.reset();
  EXPECT_EQ(host->GetChildCount(), 0u);
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
  // A new size and two updates follow the panel's destruction, so a connection it had left behind
  // would now call into freed memory.
  app->NotifySurfaceSizeChanged(640, 480);
  Pump(2);
}

// Takes every back press it is told of, as a listening JavaScript application does.
class TakingBackListener : public CQXBackButtonHandler::Listener {
 public:
  // Returning true ends the press here. The count therefore tells whether the panel, when it is
  // the newer listener, kept the press to itself.
  bool OnBackButtonPressed() override {
    ++presses;
    return true;
  }
  int presses = 0;
};

TEST_F(RedScreenTest, ShownAgainWhileShownThePanelIsOneListenerTheNewest) {
  RedScreenOfDeathView& red = Panel();
  qxtest::LogCapture capture;
  // A start: the loading screen; a listener that came meanwhile; the errors; a restart's loading
  // screen and errors again.
  red.ShowLoadingScreen();
  red.SetVisible(true);
  TakingBackListener application;
  // Registered after the panel was first shown, so for now the application is the newer listener.
  // Each later showing has to bring the panel back in front without registering it twice.
  CQXBackButtonHandler::AddListener(&application);
  for (int start = 0; start < 2; ++start) {
    red.ShowErrorScreen({"boom"});
    red.SetVisible(true);
    red.ShowLoadingScreen();
    red.SetVisible(true);
  }
  red.ShowErrorScreen({"boom"});
  red.SetVisible(true);
  EXPECT_FALSE(capture.Contains("Cannot add the same listener twice.")) << capture.Count("twice");

  // The panel covers the application: the first press is the panel's, the next the application's.
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_FALSE(red.IsVisible());
  EXPECT_EQ(application.presses, 0);
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(application.presses, 1);
  // The listener is a local, so it is removed before it goes out of scope and not left for
  // TearDown to clear.
  CQXBackButtonHandler::RemoveListener(&application);
}

TEST_F(RedScreenTest, ANewSurfaceSizeResizesThePanelAlsoAfterAReset) {
  RedScreenOfDeathView& red = Panel();
  // The root exists from Init on, so it follows the surface before any screen has been shown.
  app->NotifySurfaceSizeChanged(1920, 1080);
  EXPECT_EQ(red.GetRootNode()->GetSize(), glm::vec3(1920.0f, 1080.0f, 0.1f));
  // The error screen replaces the root node. The second size checks that the new root follows the
  // surface as the old one did.
  red.ShowErrorScreen({"boom"});
  app->NotifySurfaceSizeChanged(640, 480);
  EXPECT_EQ(red.GetRootNode()->GetSize(), glm::vec3(640.0f, 480.0f, 0.1f));
}

TEST_F(RedScreenTest, TheBackKeyHidingTheRootViewsRedScreenIsSignalledAsEveryOtherHiding) {
  auto view = std::make_unique<CQXReactNativeView>();
  view->SetSceneManager(app->GetSceneManager());
  view->SetSize(glm::vec3(1280.0f, 720.0f, 0.1f));
  ASSERT_TRUE(view->Init());
  std::vector<bool> signalled;
  view->RedScreenVisibilityChanged.Connect([&](bool shown) { signalled.push_back(shown); });

  view->ShowLoadingScreen();
  view->ShowErrors(true, {"SyntaxError"});
  // Fetched after the last show, because each screen brings a new root node.
  CQXSceneNode* red = view->GetChild(0);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->GetName(), CQXString("RSODRoot"));
  EXPECT_TRUE(red->IsVisible());

  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_FALSE(view->GetChild(0)->IsVisible());
  // Loading and errors each signal true, though the panel was already up for the second, and the
  // back key adds the false that would otherwise come from ShowErrors.
  EXPECT_EQ(signalled, (std::vector<bool>{true, true, false}));
  view.reset();
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
}

}  // namespace
