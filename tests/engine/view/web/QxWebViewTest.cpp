// The platform view with its surface node and a test proxy, and the web view over it: the content
// view and the navigation buttons it finds, the controller it owns (none on this port, a test
// controller here) and the controller's books of requested and loaded pages.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../QxSceneViewTestSupport.h"
#include "QxLogCapture.h"
#include "foundation/object/QxObjectFactory.h"
#include "foundation/string/QxUrl.h"
#include "renderer/QxMaterial.h"
#include "view/button/QxPushButtonView.h"
#include "view/web/QxPlatformView.h"
#include "view/web/QxWebView.h"
#include "view/web/QxWebViewBridge.h"
#include "view/web/QxWebViewController.h"

namespace {

using WebTrace = std::vector<std::string>;

// Records what the platform view asks of the platform.
class RecordingPlatformProxy : public CQXPlatformViewProxy {
 public:
  // The trace is borrowed and may be shared with a controller, which puts the calls of both into
  // one ordered list.
  explicit RecordingPlatformProxy(WebTrace* trace) : m_trace(trace), m_material(std::make_shared<CQXMaterial>()) {}
  void SetLive(bool live) override { m_trace->push_back(live ? "live" : "texture"); }
  // Only the fact of the call is kept; the coordinates do not reach the trace.
  void SetRect(const int32_t*) override { m_trace->push_back("rect"); }
  // Left out of the trace, so the expected lists hold mode and rectangle calls only.
  void SetVisible(bool) override {}
  const std::shared_ptr<CQXMaterial>& GetMaterial() override { return m_material; }

 private:
  WebTrace* m_trace;
  std::shared_ptr<CQXMaterial> m_material;
};

// A browsing engine that only records.
class RecordingWebController : public CQXWebViewController {
 public:
  // The base is constructed before m_trace is set, so the proxy is given the parameter and not the
  // member. With withProxy false the base gets a null proxy, which is enough for tests that look
  // only at the record of pages.
  explicit RecordingWebController(WebTrace* trace, bool withProxy = true)
      : CQXWebViewController(withProxy ? std::make_unique<RecordingPlatformProxy>(trace) : nullptr), m_trace(trace) {}
  // Writes to the trace while being destroyed, so the trace has to outlive the controller.
  ~RecordingWebController() override { m_trace->push_back("controller deleted"); }
  void GoBack() override { m_trace->push_back("back"); }
  void GoForward() override { m_trace->push_back("forward"); }
  // Answers from a flag the test sets directly. Changing the flag tells nobody; the web view sees
  // it the next time it asks.
  bool CanGoBack() override { return canGoBack; }
  bool CanGoForward() override { return canGoForward; }
  void SetBounces(bool bounces) override { m_trace->push_back(bounces ? "bounces" : "no bounces"); }
  // Starts no real load, so a test plays the engine by calling the Notify methods itself. An entry
  // reads "load <text> kind <number>", with " requested" added when that argument is true.
  void Load(const Resource& resource, bool requested) override {
    m_trace->push_back("load " + resource.text.GetStdString() + " kind " + std::to_string(resource.kind) +
                       (requested ? " requested" : ""));
  }

  bool canGoBack = false;
  bool canGoForward = false;

 private:
  WebTrace* m_trace;
};

// Also the base of the web view's fixture, which reuses Content and the trace.
class PlatformView : public qxtest::SceneViewFixture {
 protected:
  // A platform view named "content" of 320 × 180 under the fixture's manager, built but not
  // initialised.
  std::unique_ptr<CQXPlatformView> Content(std::shared_ptr<qxtest::FakeViewTemplate> description = nullptr) {
    // Made by class name through the object factory, so these tests also depend on the class being
    // registered there.
    std::unique_ptr<CQXPlatformView> view = QxCreateObjectByName<CQXPlatformView>(CQXString("CQXPlatformView"));
    EXPECT_NE(view, nullptr);
    // EXPECT_NE does not leave the function, and ASSERT_NE cannot be used in one that returns a
    // value, so null is turned away by hand before BuildTree would dereference it.
    if (view == nullptr) return nullptr;
    EXPECT_TRUE(
        view->BuildTree(m_manager.get(), qxtest::TemplateAsset(description ? description : Template(320, 180)), 0));
    // Init derives the surface node's name from this one: "content" gives
    // "content_PlatformSurfaceNode".
    view->SetName(CQXString("content"));
    return view;
  }

  // A fixture member outlives the locals of a test body, so proxies and controllers can still
  // write here as they are destroyed.
  WebTrace trace;
};

TEST_F(PlatformView, InitMakesTheSurfaceNodeAndHoldsItOutsideTheTreeWithoutAProxy) {
  std::unique_ptr<CQXPlatformView> view = Content();
  ASSERT_TRUE(view->Init());
  CQXPlatformViewProxyEventTargetNode* surface = view->GetSurfaceNode();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetName().GetStdString(), "content_PlatformSurfaceNode");
  EXPECT_EQ(surface->GetRuntimeTypeInfo()->GetName().GetStdString(), "CQXPlatformViewProxyEventTargetNode");
  EXPECT_EQ(surface->GetSize(), view->GetSize());
  // The node exists and already has the view's size, but it has no parent, so a search by name
  // from the view does not reach it either.
  EXPECT_EQ(surface->GetParent(), nullptr);
  EXPECT_EQ(view->FindNode(surface->GetName()), nullptr);
  // Without a proxy the presentation does not change.
  view->SetPresentationMode(CQXPlatformView::Texture);
  EXPECT_TRUE(view->IsLive());
  ASSERT_NE(view->GetHolePunchMaterial(), nullptr);
  EXPECT_EQ(view->GetHolePunchMaterial()->GetBlendMode(), 2);
}

TEST_F(PlatformView, AFailingBaseInitIsLoggedAndMakesNoSurfaceNode) {
  std::shared_ptr<qxtest::FakeViewTemplate> description = Template(320, 180);
  // A layout name that cannot be resolved makes the base class's Init fail, which ends the view's
  // own Init before the surface node is made.
  description->properties["layout"] = "NoSuchLayout";
  std::unique_ptr<CQXPlatformView> view = Content(description);
  qxtest::LogCapture log;
  EXPECT_FALSE(view->Init());
  EXPECT_TRUE(log.Contains("Base class initialization failed."));
  EXPECT_EQ(view->GetSurfaceNode(), nullptr);
}

TEST_F(PlatformView, AProxyTakesTheSurfaceNodeIntoTheTreeUntilItIsDetachedOrDestroyed) {
  std::unique_ptr<CQXPlatformView> view = Content();
  ASSERT_TRUE(view->Init());
  CQXPlatformViewProxyEventTargetNode* surface = view->GetSurfaceNode();
  // Held by pointer so that the test can destroy it while it is still attached.
  auto proxy = std::make_unique<RecordingPlatformProxy>(&trace);

  view->SetProxy(proxy.get());
  // Attaching links both ways: the view knows its proxy and the proxy gets the view as its
  // delegate. Detaching clears both sides.
  EXPECT_EQ(proxy->GetDelegate(), view.get());
  EXPECT_EQ(surface->GetParent(), view.get());
  EXPECT_EQ(view->FindNode(CQXString("content_PlatformSurfaceNode")), surface);
  EXPECT_EQ(surface->GetMaterial(0), view->GetHolePunchMaterial());

  // As a texture the proxy's material is shown from its next content change on.
  view->SetPresentationMode(CQXPlatformView::Texture);
  EXPECT_FALSE(view->IsLive());
  // The notice travels from the proxy through its delegate to the view, which then puts the
  // proxy's material in slot 0 of the surface node.
  proxy->NotifyContentChanged();
  EXPECT_EQ(surface->GetMaterial(0), proxy->GetMaterial());
  view->SetPresentationMode(CQXPlatformView::Automatic);
  // The way back to the hole needs no content notice: the material changes within
  // SetPresentationMode.
  EXPECT_EQ(surface->GetMaterial(0), view->GetHolePunchMaterial());
  // One entry each for attaching, Texture and Automatic. There is no "rect", because the rectangle
  // is sent by the frame pass and no frame runs here.
  EXPECT_EQ(trace, (WebTrace{"live", "texture", "live"}));

  view->SetProxy(nullptr);
  EXPECT_EQ(proxy->GetDelegate(), nullptr);
  EXPECT_EQ(surface->GetParent(), nullptr);
  // Detaching also empties the material slot, so the node keeps no reference to what it last
  // showed.
  EXPECT_EQ(surface->GetMaterial(0), nullptr);

  view->SetProxy(proxy.get());
  // Destroying an attached proxy has to reach the view; otherwise GetProxy would return a dangling
  // pointer.
  proxy.reset();
  EXPECT_EQ(view->GetProxy(), nullptr);
  EXPECT_EQ(surface->GetParent(), nullptr);
  // The view keeps its surface node across proxies: the node made by Init is taken out of the
  // tree, not replaced.
  EXPECT_EQ(view->GetSurfaceNode(), surface);
}

class WebView : public PlatformView {
 protected:
  // The tests fill this by position, and since every field is a bool, reordering them would change
  // the cases without a compile error. {true, false, true, false} asks for a proper content view
  // and two proper buttons.
  struct Parts {
    bool content = true;
    // The content node is a plain view instead of a platform view.
    bool wrongContentClass = false;
    bool buttons = false;
    // "Btn-Back" is a plain view.
    bool wrongBackClass = false;
  };

  // A web view over a template with the parts asked for, initialised; Init's answer in *initialised.
  std::unique_ptr<CQXWebView> Web(const Parts& parts, bool* initialised) {
    std::shared_ptr<qxtest::FakeViewTemplate> description = Template(640, 360);
    // parts is copied into the callback, which therefore does not depend on the caller's object.
    // The children it adds must be in place before Init looks them up by name.
    description->build = [this, parts](CQXSceneView& root) {
      // Replaces any name the child came with: the platform view from Content arrives as "content"
      // and is renamed here, before the web view's Init runs.
      const auto add = [&root](std::unique_ptr<CQXSceneView> child, const char* name) {
        child->SetName(CQXString(name));
        child->SetSceneManager(root.GetSceneManager());
        root.AddChild(std::move(child));
      };
      if (parts.buttons) {
        add(parts.wrongBackClass ? std::make_unique<CQXSceneView>() : Button(), "Btn-Back");
        add(Button(), "Btn-Forward");
      }
      if (parts.content) {
        // The child is built but not initialised here. It has a surface node after the web view's
        // Init, so that call initialises the content view too.
        add(parts.wrongContentClass ? std::make_unique<CQXSceneView>() : std::unique_ptr<CQXSceneView>(Content()),
            "PlatformView-WebContent");
      }
    };
    auto view = std::make_unique<CQXWebView>();
    EXPECT_TRUE(view->BuildTree(m_manager.get(), qxtest::TemplateAsset(description), 0));
    *initialised = view->Init();
    // Returned even when Init failed, so that a test can look at what a failed view holds.
    return view;
  }
  std::unique_ptr<CQXSceneView> Button() {
    auto button = std::make_unique<CQXPushButtonView>();
    EXPECT_TRUE(button->BuildTree(m_manager.get(), qxtest::TemplateAsset(Template(60, 40)), 0));
    return button;
  }
};

// The rows differ only in the content node. None has buttons, and "content only" expects no
// errors, so absent buttons are neither logged nor fatal.
TEST_F(WebView, InitNeedsAPlatformViewNamedPlatformViewWebContent) {
  struct Case {
    const char* name;
    WebView::Parts parts;
    bool initialised;
    std::vector<std::string> errors;
  };
  // Also expected after a failed cast: a node of the wrong class gives two lines, the cast's and
  // then this one, as if no node had been found.
  const std::string missing = "FindNode couldn't find node with name 'PlatformView-WebContent'";
  const std::vector<Case> cases = {
      {"content only", {true, false, false, false}, true, {}},
      {"no content", {false, false, false, false}, false, {missing}},
      {"content of another class",
       {true, true, false, false},
       false,
       {"Node found by the name \"PlatformView-WebContent\" but failed to be dynamically cast to \"CQXPlatformView\".",
        missing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qxtest::LogCapture log;
    bool initialised = false;
    std::unique_ptr<CQXWebView> view = Web(c.parts, &initialised);
    EXPECT_EQ(initialised, c.initialised);
    std::vector<std::string> errors;
    for (const qxtest::CapturedLine& line : log.Lines()) {
      // Warnings are passed over: a successful Init on this port also reports the missing
      // controller, and that line must not count as an error.
      if (line.severity == CQXLogSeverity::Error) errors.push_back(line.message);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(view->GetBackButton(), nullptr);
    EXPECT_EQ(view->GetController(), nullptr);
  }
}

TEST_F(WebView, ThisPortHasNoControllerSoTheButtonsStayDisabledAndTheContentHasNoProxy) {
  // Opened before the view is made, because the line about the missing controller is logged during
  // Init.
  qxtest::LogCapture log;
  bool initialised = false;
  std::unique_ptr<CQXWebView> view = Web({true, false, true, false}, &initialised);
  ASSERT_TRUE(initialised);
  EXPECT_TRUE(log.Contains("CQXWebViewController is not supported on this platform."));
  EXPECT_EQ(view->GetController(), nullptr);
  ASSERT_NE(view->GetContentView(), nullptr);
  EXPECT_EQ(view->GetContentView()->GetProxy(), nullptr);
  ASSERT_NE(view->GetBackButton(), nullptr);
  ASSERT_NE(view->GetForwardButton(), nullptr);
  // Without a controller there is nobody to ask whether going back is possible, and the answer
  // then counts as no.
  EXPECT_FALSE(view->GetBackButton()->IsEnabled());
  EXPECT_FALSE(view->GetForwardButton()->IsEnabled());
  // A press without a controller goes nowhere.
  view->GetBackButton()->ButtonPressed.Emit(0);
}

TEST_F(WebView, ABackButtonOfAnotherClassIsLoggedAndLeftOut) {
  qxtest::LogCapture log;
  bool initialised = false;
  std::unique_ptr<CQXWebView> view = Web({true, false, true, true}, &initialised);
  // Unlike the content view, a back button of the wrong class does not fail Init: the pointer
  // stays null and the search goes on to the forward button.
  EXPECT_TRUE(initialised);
  EXPECT_TRUE(
      log.Contains("Node found by the name \"Btn-Back\" but failed to be dynamically cast to \"CQXPushButtonView\"."));
  EXPECT_EQ(view->GetBackButton(), nullptr);
  EXPECT_NE(view->GetForwardButton(), nullptr);
}

TEST_F(WebView, AControllerDrivesTheButtonsAndLendsItsProxyToTheContentView) {
  bool initialised = false;
  std::unique_ptr<CQXWebView> view = Web({true, false, true, false}, &initialised);
  ASSERT_TRUE(initialised);
  auto owned = std::make_unique<RecordingWebController>(&trace);
  // The view takes ownership below; this pointer stays valid only until SetController(nullptr)
  // deletes the controller.
  RecordingWebController* controller = owned.get();
  // Set before the controller is handed over, because SetController asks for both answers at once
  // and enables the buttons from them.
  controller->canGoBack = true;
  view->SetController(std::move(owned));
  EXPECT_TRUE(view->GetBackButton()->IsEnabled());
  EXPECT_FALSE(view->GetForwardButton()->IsEnabled());
  // The controller keeps owning the proxy and the content view only refers to it. Through this the
  // surface node enters the tree, as it does with a proxy attached directly.
  EXPECT_EQ(view->GetContentView()->GetProxy(), controller->GetProxy());
  EXPECT_EQ(view->GetContentView()->GetSurfaceNode()->GetParent(), view->GetContentView());

  // Drops what attaching the proxy recorded, leaving only the presses to compare.
  trace.clear();
  view->GetBackButton()->ButtonPressed.Emit(0);
  // Emitting the signal directly skips the button's input handling, so "forward" is recorded
  // although that button is disabled.
  view->GetForwardButton()->ButtonPressed.Emit(0);
  EXPECT_EQ(trace, (WebTrace{"back", "forward"}));

  // A finished load asks again.
  controller->canGoBack = false;
  controller->canGoForward = true;
  // The new flags take effect only here: the view listens for the end of a load and asks the
  // controller about both directions again.
  controller->NotifyLoadingFinished();
  EXPECT_FALSE(view->GetBackButton()->IsEnabled());
  EXPECT_TRUE(view->GetForwardButton()->IsEnabled());

  // Taking the controller away deletes it and its proxy, which leaves the content view.
  trace.clear();
  view->SetController(nullptr);
  // A single entry: the proxy goes with its controller, and neither a mode nor a rectangle is sent
  // while it is being detached.
  EXPECT_EQ(trace, (WebTrace{"controller deleted"}));
  EXPECT_EQ(view->GetContentView()->GetProxy(), nullptr);
  EXPECT_EQ(view->GetContentView()->GetSurfaceNode()->GetParent(), nullptr);
  // The forward button was enabled just before, so this shows that removing the controller
  // disables it.
  EXPECT_FALSE(view->GetForwardButton()->IsEnabled());
}

// Plays the engine's side against a controller with no view and no proxy. The controller remembers
// the page asked for, whether that request is still pending and whether a load is running, and
// from these it picks which signal a start notice becomes.
TEST_F(WebView, TheControllerTellsRequestedPagesFromPagesThatNavigatedByThemselves) {
  RecordingWebController controller(&trace, false);
  WebTrace signals;
  const auto record = [&signals](const char* what) {
    // Captures what by value, since the parameter is gone when the signal fires, and the list by
    // reference, so that all handlers write to the same one.
    return [&signals, what](const CQXWebViewController::Resource& resource) {
      signals.push_back(std::string(what) + " " + resource.text.GetStdString() + " " + std::to_string(resource.kind));
    };
  };
  controller.LoadingStarted.Connect(record("started"));
  controller.NavigationStarted.Connect(record("navigated"));
  controller.LoadingFinished.Connect(record("finished"));
  controller.LoadingFailed.Connect(
      [&signals](const CQXWebViewController::Resource& resource, const CQXString& message) {
        signals.push_back("failed " + resource.text.GetStdString() + " " + message.GetStdString());
      });

  // The URL carries a port, a query and a fragment to show that its text reaches Load whole. Load
  // is called within LoadUrl, before the engine has given any notice.
  controller.LoadUrl(CQXUrl(CQXString("https://example.org:8443/a?b=1#c")));
  EXPECT_EQ(trace, (WebTrace{"load https://example.org:8443/a?b=1#c kind 0 requested"}));
  // The engine's blank page while the request is pending keeps what was asked for.
  controller.NotifyLoadingStarted(CQXString("about:blank"));
  controller.NotifyLoadingFinished();
  // The loaded text is the page asked for and not "about:blank", the text of the only start notice
  // so far.
  EXPECT_EQ(controller.GetLoadedResourceText().GetStdString(), "https://example.org:8443/a?b=1#c");

  // Recorded as kind 1, where LoadUrl gives kind 0. The kind belongs to the request: the redirect
  // on the next line replaces the text but still signals kind 1.
  controller.LoadResource1(CQXString("<p>text</p>"));
  controller.NotifyLoadingStarted(CQXString("https://redirected.example.org/"));
  // Not idle, another page and no request pending: the page went there by itself.
  controller.NotifyLoadingStarted(CQXString("https://elsewhere.example.org/"));
  controller.NotifyLoadingStarted(CQXString("about:blank"));
  controller.NotifyLoadingFailed(CQXString("refused"));
  // Six notices give five signals. The blank page reported while a load is running and nothing is
  // pending is swallowed, and the failure after it still names the page before. The page that
  // navigated by itself has kind 0, not the 1 of the request it followed.
  EXPECT_EQ(signals,
            (WebTrace{"started https://example.org:8443/a?b=1#c 0", "finished https://example.org:8443/a?b=1#c 0",
                      "started https://redirected.example.org/ 1", "navigated https://elsewhere.example.org/ 0",
                      "failed https://elsewhere.example.org/ refused"}));
}

TEST_F(WebView, AStartNoticeKeepsOrReplacesTheCurrentResourceByWhatWasAskedFor) {
  struct StartCase {
    const char* name;
    // Finish a load of "https://a.example/" first, so that the controller is idle.
    bool idle;
    // Ask for "https://b.example/" (kind 1) before the notice.
    bool requested;
    // The URL the engine reports as starting, which may differ from the one asked for.
    const char* notice;
    std::string signal;
    std::string current;
  };
  // A blank notice keeps the known page, a.example when idle and b.example when requested; any
  // other notice replaces the text. With a request pending the kind stays the request's: the
  // notice for r.example signals kind 1, while c.example on an idle controller signals kind 0.
  const StartCase cases[] = {
      {"idle, same page", true, false, "https://a.example/", "started https://a.example/ 0", "https://a.example/"},
      {"idle, another page", true, false, "https://c.example/", "started https://c.example/ 0", "https://c.example/"},
      {"idle, blank page", true, false, "about:blank", "started https://a.example/ 0", "https://a.example/"},
      {"requested, the page asked for", false, true, "https://b.example/", "started https://b.example/ 1",
       "https://b.example/"},
      {"requested, redirected", false, true, "https://r.example/", "started https://r.example/ 1",
       "https://r.example/"},
      {"requested, blank page first", false, true, "about:blank", "started https://b.example/ 1", "https://b.example/"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller for each row, so that no pending request or current page carries over.
    RecordingWebController controller(&trace, false);
    std::string heard;
    const auto record = [&heard](const char* what) {
      return [&heard, what](const CQXWebViewController::Resource& resource) {
        heard = std::string(what) + " " + resource.text.GetStdString() + " " + std::to_string(resource.kind);
      };
    };
    controller.LoadingStarted.Connect(record("started"));
    // Connected although no row expects it, so that a start wrongly taken for a navigation shows
    // up as a "navigated" text.
    controller.NavigationStarted.Connect(record("navigated"));
    // Every row begins with a finished load of a.example, which leaves the controller idle with
    // that page as its current one. A requested row then puts b.example on top as a pending
    // request.
    controller.LoadUrl(CQXUrl(CQXString("https://a.example/")));
    controller.NotifyLoadingStarted(CQXString("https://a.example/"));
    controller.NotifyLoadingFinished();
    if (c.requested) controller.LoadResource1(CQXString("https://b.example/"));
    heard.clear();
    controller.NotifyLoadingStarted(CQXString(c.notice));
    EXPECT_EQ(heard, c.signal);
    EXPECT_EQ(controller.GetCurrentResource().text.GetStdString(), c.current);
  }
}

TEST_F(WebView, TheOldBridgeBaseCompletesBareHostNamesAndReportsLoadingStates) {
  struct UrlCase {
    const char* text;
    bool raw;
    const char* url;
  };
  const UrlCase cases[] = {
      {"example.com", false, "http://example.com"},
      {"https://example.com/x", false, "https://example.com/x"},
      {"http://example.com", false, "http://example.com"},
      {"ftp://example.com", false, "http://ftp://example.com"},
      {"", false, "http://"},
      {"example.com", true, "example.com"},
      {"ftp://example.com", true, "ftp://example.com"},
  };
  // The using declaration makes SetCurrentUrl public here, so the test can set the page the engine
  // would report.
  struct PageBridge : CQXWebViewBridgeBase {
    using CQXWebViewBridgeBase::SetCurrentUrl;
  } bridge;
  // These three are the values of a freshly made bridge, read before any setter is called.
  EXPECT_EQ(bridge.GetBackText().GetStdString(), "Back");
  EXPECT_TRUE(bridge.GetFirstFlag());
  EXPECT_FALSE(bridge.GetSecondFlag());
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.text);
    bridge.SetUrl(CQXString(c.text), c.raw);
    EXPECT_EQ(bridge.GetUrl().GetStdString(), c.url);
    EXPECT_EQ(bridge.IsRawUrl(), c.raw);
  }

  WebTrace heard;
  bridge.LoadingStarted.Connect([&heard](const CQXString& url) { heard.push_back("started " + url.GetStdString()); });
  bridge.LoadingFinished.Connect([&heard](const CQXString& url) { heard.push_back("finished " + url.GetStdString()); });
  bridge.LoadingFailed.Connect([&heard](const CQXString& url) { heard.push_back("failed " + url.GetStdString()); });
  bridge.Closed.Connect([&heard] { heard.push_back("closed"); });
  bridge.SetCurrentUrl(CQXString("http://example.com/page"));
  // Opened after the URL cases, so that only lines written by the loading states are counted.
  qxtest::LogCapture log;
  // The states run past both ends of the handled range. Six states give four signals, and those
  // without one pass without a log line, as the count of one below shows.
  for (int32_t state : {0, 1, 2, 3, 4, -1}) bridge.NotifyLoadingState(state);
  EXPECT_EQ(heard, (WebTrace{"started http://example.com/page", "finished http://example.com/page",
                             "failed http://example.com/page", "closed"}));
  const std::vector<qxtest::CapturedLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tag, "CQXWebViewBridgeBase");
  // The one line belongs to the failed load: the bridge logs the page as well as emitting
  // LoadingFailed.
  EXPECT_EQ(lines[0].message, "WebView loading error: http://example.com/page");
}

}  // namespace
