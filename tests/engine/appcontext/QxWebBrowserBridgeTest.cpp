// The web browser bridge: made by the locator only when the platform's deep-link bridge takes web
// addresses, and opening http and https URLs through it, nothing else.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QxLogCapture.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxDeepLinkBridge.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "appcontext/QxWebBrowserBridge.h"

namespace {

// Takes the URLs whose host is not "refused.example"; records each one handed over.
class BrowserTestDeepLinkBridge final : public CQXDeepLinkBridge {
 public:
  // Static state, because the factory is a plain function that takes no arguments and the tests
  // never hold the instance it makes; they steer and inspect it through the class.
  static bool s_acceptsAll;
  static std::vector<std::string> s_opened;

  // The text is searched anywhere in the URL. With s_acceptsAll false every address is refused,
  // whatever its host.
  bool CanOpenUrl(const CQXUrl& url) override {
    return s_acceptsAll && url.ToString(CQXUrl::All).GetStdString().find("refused.example") == std::string::npos;
  }

 protected:
  // Completes before returning, so a test can read s_opened straight after OpenUrl.
  void OpenUrlOnPlatform(const CQXUrl& url, std::function<void(bool opened)> done) override {
    s_opened.push_back(url.ToString(CQXUrl::All).GetStdString());
    done(true);
  }
};
bool BrowserTestDeepLinkBridge::s_acceptsAll = true;
std::vector<std::string> BrowserTestDeepLinkBridge::s_opened;

CQXDeepLinkBridge* MakeBrowserTestDeepLinkBridge() { return new BrowserTestDeepLinkBridge; }

class WebBrowserBridge : public ::testing::Test {
 protected:
  // The statics outlive each test, so they are put back here. The first test expects to find no
  // bridge at its start, whichever test ran before it.
  void TearDown() override {
    CQXAppLifecycleDeleteQueue::Destroy();
    CQXDeepLinkBridge::SetFactory(nullptr);
    BrowserTestDeepLinkBridge::s_opened.clear();
    BrowserTestDeepLinkBridge::s_acceptsAll = true;
  }
};

TEST_F(WebBrowserBridge, ExistsOnlyWhenTheDeepLinkBridgeOpensWebAddresses) {
  EXPECT_EQ(CQXPlatformBridgeLocator::GetWebBrowserBridge(), nullptr) << "no deep-link bridge on this port";
  CQXDeepLinkBridge::SetFactory(&MakeBrowserTestDeepLinkBridge);
  // A factory alone is not enough: while the deep-link bridge refuses web addresses the locator
  // still returns null, and it must not remember that refusal.
  BrowserTestDeepLinkBridge::s_acceptsAll = false;
  EXPECT_EQ(CQXPlatformBridgeLocator::GetWebBrowserBridge(), nullptr);
  BrowserTestDeepLinkBridge::s_acceptsAll = true;
  CQXWebBrowserBridge* bridge = CQXPlatformBridgeLocator::GetWebBrowserBridge();
  ASSERT_NE(bridge, nullptr) << "a refused probe is asked again";
  // Once made, the bridge is kept, so a second request returns the same pointer.
  EXPECT_EQ(CQXPlatformBridgeLocator::GetWebBrowserBridge(), bridge);
  EXPECT_TRUE(BrowserTestDeepLinkBridge::s_opened.empty()) << "the probe only asks";
}

TEST_F(WebBrowserBridge, OpensHttpAndHttpsThroughTheDeepLinkBridgeAndRefusesOtherSchemes) {
  CQXDeepLinkBridge::SetFactory(&MakeBrowserTestDeepLinkBridge);
  CQXWebBrowserBridge* bridge = CQXPlatformBridgeLocator::GetWebBrowserBridge();
  ASSERT_NE(bridge, nullptr);
  struct OpenCase {
    const char* url;
    bool opened;
    bool logged;
  };
  // Two kinds of refusal: refused.example has a valid scheme but the deep-link bridge declines it,
  // which logs nothing; a wrong or absent scheme, as in "example.com", logs one error.
  const OpenCase cases[] = {
      {"https://example.com/a?b=1", true, false}, {"http://example.com", true, false},
      {"https://refused.example/", false, false}, {"ftp://example.com/file", false, true},
      {"file:///etc/passwd", false, true},        {"example.com", false, true},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.url);
    qxtest::LogCapture log;
    // Cleared for each case, so the size below is 1 or 0 for this URL alone.
    BrowserTestDeepLinkBridge::s_opened.clear();
    EXPECT_EQ(bridge->OpenUrl(CQXUrl(CQXString(c.url))), c.opened);
    EXPECT_EQ(BrowserTestDeepLinkBridge::s_opened.size(), c.opened ? 1u : 0u);
    const std::vector<qxtest::CapturedLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(lines[0].tag, "CQXWebBrowserBridge");
      EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error);
      EXPECT_EQ(lines[0].message, "Web protocol must be either 'http://' or 'https://'.");
    }
  }
}

}  // namespace
