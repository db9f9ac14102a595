// Web views in React screens: the web-view controller's props and loading events over a web view
// whose browsing controller is a test one (this port has none), and the "RCTWebView" node: its
// counterpart from the view builder, its platform nodes sized by layout, props that reach only the
// web-view controller, and the size it measures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ShadowViewTestSupport.h"
#include "component/YogaNode.h"
#include "renderer/QxMaterial.h"
#include "shadow/ShadowWebView.h"
#include "utility/ViewBuilder.h"
#include "view/web/QxPlatformView.h"
#include "view/web/QxWebView.h"
#include "view/web/QxWebViewController.h"

namespace {

using qx::dyn::Value;
using qx::react::ShadowWebView;
using WebCalls = std::vector<std::string>;

// Exercises the web-view node by replacing the browsing engine with one that writes down what it
// is told. Web() builds a node whose factory creates the view and, on request, attaches such an
// engine. Tests then send props in and read the fixture's calls, or raise loading signals on the
// engine and read the bridge's events. The calls list is shared by each engine a fixture makes, so
// a test that runs several cases on it has to clear it between them. Layout and measuring are
// checked on the same nodes, with and without an engine.
class ReactWebProxy : public CQXPlatformViewProxy {
 public:
  ReactWebProxy() : m_material(std::make_shared<CQXMaterial>()) {}
  void SetLive(bool) override {}
  void SetRect(const int32_t*) override {}
  void SetVisible(bool) override {}
  const std::shared_ptr<CQXMaterial>& GetMaterial() override { return m_material; }

 private:
  std::shared_ptr<CQXMaterial> m_material;
};

// Stands in for a platform's browsing engine: records loads and bounce settings.
class ReactWebEngine : public CQXWebViewController {
 public:
  // The calls list is borrowed, so it has to outlive the engine. The proxy passed to the base is
  // what makes the surface node part of the tree in the layout test.
  explicit ReactWebEngine(WebCalls* calls) : CQXWebViewController(std::make_unique<ReactWebProxy>()), m_calls(calls) {}
  void GoBack() override {}
  void GoForward() override {}
  bool CanGoBack() override { return false; }
  bool CanGoForward() override { return false; }
  void SetBounces(bool bounces) override { m_calls->push_back(bounces ? "bounces" : "no bounces"); }
  // Only the text is kept, so a request's method and headers leave no trace in the record. The
  // quotes make an empty URL visible as "load ''".
  void Load(const Resource& resource, bool) override {
    m_calls->push_back("load '" + resource.text.GetStdString() + "'");
  }

 private:
  WebCalls* m_calls;
};

using MadeWebView = qxtest::MadeShadowViewOf<ShadowWebView>;

class WebViewFixture : public qxtest::ShadowViewFixture {
 protected:
  void TearDown() override {
    // The nodes were built with the base fixture's manager and bridge, so they go before its
    // TearDown. Left to the member's destructor, they would be destroyed only after it.
    m_webViews.clear();
    qxtest::ShadowViewFixture::TearDown();
  }

  // An "RCTWebView" node over a web view from the view builder, given a test browsing engine when
  // asked.
  MadeWebView* Web(uint64_t tag, bool withEngine = true) {
    auto node = std::make_unique<MadeWebView>([this, withEngine]() -> std::unique_ptr<CQXSceneNode> {
      std::unique_ptr<CQXWebView> view = qx::react::ViewBuilder::CreateWebView(m_manager.get());
      if (view == nullptr) return nullptr;
      if (withEngine) {
        // The raw pointer is stored before the move, because the view takes ownership and leaves
        // this unique_ptr empty. Tests need the pointer later to raise signals; it is good only as
        // long as the view keeps the engine.
        auto engine = std::make_unique<ReactWebEngine>(&calls);
        engines.push_back(engine.get());
        view->SetController(std::move(engine));
      }
      return view;
    });
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a pointer.
    EXPECT_TRUE(node->Init(&bridge, tag, CQXString("RCTWebView")));
    // The vector owns the node through a unique_ptr, so the returned pointer stays good when later
    // calls make the vector grow.
    return m_webViews.emplace_back(std::move(node)).get();
  }
  // The cast is unchecked and holds because the factory in Web() makes nothing but a CQXWebView.
  static CQXWebView* WebOf(MadeWebView* node) { return static_cast<CQXWebView*>(node->GetCounterpart()); }
  static CQXString TestIdOf(MadeWebView* node) {
    CQXString value;
    node->GetCounterpart()->GetProperty(CQXString("react-native-test-id"), &value);
    return value;
  }

  // Declared ahead of m_webViews and so destroyed after it: the engines inside those nodes point
  // to this list.
  WebCalls calls;
  std::vector<ReactWebEngine*> engines;

 private:
  std::vector<std::unique_ptr<MadeWebView>> m_webViews;
};

class WebViewControllerTest : public WebViewFixture {};

TEST_F(WebViewControllerTest, PropsReachTheBrowsingEngineAsTheyConvert) {
  struct Case {
    const char* props;
    WebCalls calls;
  };
  // An empty list means the engine must not be called at all. For scrollEnabled and
  // decelerationRate that follows from ReactWebEngine recording only loads and bounces; for the
  // array given as "bounces" it shows that the value was not converted to a bool.
  const std::vector<Case> cases = {
      {R"({"source": {"uri": "https://example.org/page?q=1", "method": "POST", "headers": {"a": "b"}}})",
       {"load 'https://example.org/page?q=1'"}},
      // An empty uri is still handed over, as an empty URL.
      {R"({"source": {"uri": ""}})", {"load ''"}},
      // A plain text is no source record.
      {R"({"source": "https://example.org/home"})", {}},
      {R"({"source": {"width": 3}})", {}},
      {R"({"scrollEnabled": false, "decelerationRate": 0.5})", {}},
      {R"({"bounces": false})", {"no bounces"}},
      {R"({"bounces": [true], "unknownProp": 1})", {}},
  };
  // One node serves all the cases, so props pile up on it. Clearing the calls before each case
  // leaves only what that case caused.
  MadeWebView* web = Web(1);
  qxtest::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.props);
    calls.clear();
    web->ApplyProps(qx::dyn::parseJson(c.props));
    EXPECT_EQ(calls, c.calls);
  }
  // Nothing that fails to convert is logged.
  for (const qxtest::CapturedLine& line : log.Lines()) EXPECT_NE(line.tag, "DecoratorMap") << line.message;
}

TEST_F(WebViewControllerTest, TestIdIsStoredOnTheWebViewWithOrWithoutABrowsingEngine) {
  for (bool withEngine : {true, false}) {
    SCOPED_TRACE(withEngine);
    // Both nodes live until TearDown on the same bridge, hence a tag for each.
    MadeWebView* web = Web(withEngine ? 1 : 2, withEngine);
    web->ApplyProps(qx::dyn::parseJson(R"({"testID": "first", "source": {"uri": "https://example.org/home"}})"));
    // Without a "source" this second update must not load again: the single load expected at the
    // end comes from the first update of the node with an engine.
    web->ApplyProps(qx::dyn::parseJson(R"({"testID": "second"})"));
    EXPECT_EQ(TestIdOf(web).GetStdString(), "second");
  }
  // Only the node with an engine loaded anything.
  EXPECT_EQ(calls, (WebCalls{"load 'https://example.org/home'"}));
}

TEST_F(WebViewControllerTest, LoadingSignalsRaiseEmptyEventsOnceEvenAfterTheCounterpartIsSetAgain) {
  MadeWebView* web = Web(7);
  ASSERT_EQ(engines.size(), 1u);
  ReactWebEngine* engine = engines[0];
  qx::react::WebViewController& controller = web->GetWebViewController();
  // Cleared and set again: connected again, and only once.
  controller.SetCounterpart(nullptr);
  engine->NotifyLoadingStarted(CQXString("https://example.org/home"));
  EXPECT_TRUE(bridge.events.empty());
  controller.SetCounterpart(WebOf(web));
  // Calls the hook once more on a counterpart that is already connected. Were a second connection
  // made, each signal below would raise its event twice and the list would hold six entries
  // instead of three.
  controller.OnCounterpartSet(*WebOf(web));

  engine->NotifyLoadingStarted(CQXString("https://example.org/home"));
  engine->NotifyLoadingFinished();
  engine->NotifyLoadingFailed(CQXString("net::ERR_NAME_NOT_RESOLVED"));
  // The URL and the error text given to the signals do not travel: each payload is an empty object
  // behind the node's tag, 7.
  EXPECT_EQ(EventArguments(), (std::vector<std::string>{R"([7,"onLoadingStart",{}])", R"([7,"onLoadingFinish",{}])",
                                                        R"([7,"onLoadingError",{}])"}));
  // The node registered the three events, in its own order among the others.
  const std::vector<std::string>& names = web->GetDirectEvents();
  for (const char* name : {"onLoadingError", "onLoadingFinish", "onLoadingStart"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

class ShadowWebViewTest : public WebViewFixture {};

TEST_F(ShadowWebViewTest, TheCounterpartsFirstChildIsTheWebContentPlatformView) {
  MadeWebView* web = Web(3, false);
  CQXWebView* view = WebOf(web);
  ASSERT_NE(view, nullptr);
  // Fatal, because GetChild(0) below needs a child to be there.
  ASSERT_GE(view->GetChildCount(), 1u);
  CQXSceneNode* first = view->GetChild(0);
  EXPECT_EQ(first->GetName().GetStdString(), "PlatformView-WebContent");
  EXPECT_EQ(first->GetRuntimeTypeInfo()->GetName().GetStdString(), "CQXPlatformView");
  EXPECT_EQ(view->GetContentView(), first);
  EXPECT_EQ(view->GetController(), nullptr);
  EXPECT_EQ(web->GetName(), "RCTWebView");
  // Comparing the whole JSON text pins the order of the props as well as their types.
  EXPECT_EQ(
      qx::dyn::toJson(web->GetNativeProps()),
      R"({"source":"object","scrollEnabled":"boolean","bounces":"boolean","decelerationRate":"float",)" R"("testID":"string"})");
}

TEST_F(ShadowWebViewTest, LayoutSizesBothPlatformNodesWhenBothAreFound) {
  // With an engine (and so a proxy) the surface node is in the tree; without one (this port) it
  // is held outside and nothing is sized.
  for (bool withEngine : {true, false}) {
    SCOPED_TRACE(withEngine);
    MadeWebView* web = Web(withEngine ? 4 : 5, withEngine);
    CQXPlatformView* content = WebOf(web)->GetContentView();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(web->GetWebContentNode(), content);
    // Without an engine the node finds no surface, although the content view still holds one; the
    // last check of this loop reads its size in both rounds.
    EXPECT_EQ(web->GetSurfaceNode(), withEngine ? content->GetSurfaceNode() : nullptr);
    web->GetYogaNode()->CalculateLayout(glm::vec2(640.0f, 360.0f));
    EXPECT_EQ(web->GetCounterpart()->GetSize(), glm::vec3(640.0f, 360.0f, 0.1f));
    // The web view itself is sized either way and keeps its depth of 0.1. The content gets 640 ×
    // 360 with depth 1 only when the surface was found too; otherwise it stays at 0 × 0 × 0.1.
    const glm::vec3 expected = withEngine ? glm::vec3(640.0f, 360.0f, 1.0f) : glm::vec3(0.0f, 0.0f, 0.1f);
    EXPECT_EQ(content->GetSize(), expected);
    EXPECT_EQ(content->GetSurfaceNode()->GetSize().x, withEngine ? 640.0f : 0.0f);
  }
}

TEST_F(ShadowWebViewTest, PropsNeverReachTheCommonViewController) {
  MadeWebView* web = Web(6);
  web->UpdateProps(qx::dyn::parseJson(
      R"({"source": {"uri": "https://example.org/home"}, "opacity": 0.5,)" R"( "visible": false, "zIndex": 3, "flexGrow": 2})"));
  EXPECT_EQ(calls, (WebCalls{"load 'https://example.org/home'"}));
  const qx::react::ViewController::ViewProps& common = web->GetViewController().GetViewProps();
  // Zero is what the common props hold when nothing has been written to them, so the 0.5 sent
  // above was not stored there.
  EXPECT_EQ(common.opacity, 0.0f);
  EXPECT_EQ(common.zIndex, 0);
  EXPECT_TRUE(web->GetCounterpart()->IsVisible());
  EXPECT_TRUE(QxFlexIsUndefined(web->GetYogaNode()->GetYGNode()->GetFlexGrow()));
}

TEST_F(ShadowWebViewTest, TheWebViewMeasuresWhatItIsOfferedAndNothingOnAnUndefinedAxis) {
  struct Case {
    float offered;
    EQXFlexMeasureMode mode;
    float expected;
  };
  // The last row pairs an undefined size with AtMost: the offered value itself has to be checked,
  // not just the mode. Expected sizes are plain numbers throughout, since a NaN would never
  // compare equal.
  const std::vector<Case> cases = {
      {640.0f, EQXFlexMeasureMode::Exactly, 640.0f},          {500.0f, EQXFlexMeasureMode::AtMost, 500.0f},
      {QxFlexUndefined, EQXFlexMeasureMode::Undefined, 0.0f}, {NAN, EQXFlexMeasureMode::Undefined, 0.0f},
      {QxFlexUndefined, EQXFlexMeasureMode::AtMost, 0.0f},
  };
  MadeWebView* web = Web(8, false);
  CQXFlexNode* node = web->GetYogaNode()->GetYGNode();
  ASSERT_TRUE(node->HasMeasureFunc());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    // The same offer and mode go to both axes, so one expected value covers width and height.
    const CQXFlexSize size = node->GetMeasureFunc()(node, c.offered, c.mode, c.offered, c.mode);
    EXPECT_EQ(size.width, c.expected);
    EXPECT_EQ(size.height, c.expected);
  }
}

}  // namespace
