// Web-view references inside a loaded composition: binding by name to the composition's web view,
// its props through the reference's view controller and then the web-view controller, and a layer
// of another class refused by name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComponentsTestSupport.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowWebView.h"
#include "view/web/QxPlatformView.h"
#include "view/web/QxWebView.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::ShadowComposition;
using qx::react::ShadowWebViewRef;

class ShadowWebViewRefTest : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    InstallComposition("react_web_page");
    InstallComposition("react_web");
  }
  ShadowWebViewRef* MakeWebRef(const std::string& name, Value props = Value::makeObject()) {
    props.insert("name", name);
    return Make<ShadowWebViewRef>("WebViewRef", props);
  }
};

TEST_F(ShadowWebViewRefTest, BindsToTheCompositionsWebViewAndAppliesBothKindsOfProps) {
  ShadowComposition* composition = MakeComposition("react_web");
  ShadowWebViewRef* ref = MakeWebRef(
      "Browser",
      Value::makeObject({{"opacity", 0.5}, {"testID", "page"}, {"source", Value::makeObject({{"uri", "x"}})}}));
  composition->AddChild(ref);
  auto* web = QxRuntimeCast<CQXWebView>(ref->GetBoundNode());
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(ref->GetWebViewController().GetCounterpart(), web);
  ASSERT_NE(web->GetContentView(), nullptr);
  EXPECT_EQ(web->GetContentView()->GetName().GetStdString(), "PlatformView-WebContent");
  // The common props reach the layer; the web view has no browsing engine here, so "source" is
  // taken without effect and testID still lands.
  EXPECT_FLOAT_EQ(web->GetOpacity(), 0.5f);
  CQXString testId;
  ASSERT_TRUE(web->GetProperty(CQXString("react-native-test-id"), &testId));
  EXPECT_EQ(testId.GetStdString(), "page");
  EXPECT_TRUE(bridge.TakeErrorReports().empty());
  EXPECT_EQ(
      qx::dyn::toJson(ref->GetNativeProps()),
      R"({"source":"object","scrollEnabled":"boolean","bounces":"boolean","decelerationRate":"float",)" R"("testID":"string","name":"string","visible":"boolean"})");

  composition->RemoveChild(0);
  EXPECT_EQ(ref->GetBoundNode(), nullptr);
  EXPECT_EQ(ref->GetWebViewController().GetCounterpart(), nullptr);
}

TEST_F(ShadowWebViewRefTest, ALayerThatIsNoWebViewIsLoggedAndReportedAsNotFound) {
  ShadowComposition* composition = MakeComposition("react_web");
  ShadowWebViewRef* ref = MakeWebRef("Panel");
  LogCapture log;
  composition->AddChild(ref);
  EXPECT_EQ(ref->GetBoundNode(), nullptr);
  EXPECT_TRUE(log.Contains("Node found by the name \"Panel\" but failed to be dynamically cast to \"CQXWebView\"."));
  const std::vector<std::vector<std::string>> reports = bridge.TakeErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(reports[0].size(), 2u);
  EXPECT_NE(reports[0][0].find("ViewRef with name 'Panel' was not found"), std::string::npos) << reports[0][0];
}

}  // namespace
}  // namespace qxtest
