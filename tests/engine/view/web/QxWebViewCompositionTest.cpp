// Web views loaded as scenes from protoc-made compositions (tests/fixtures/composition/comp_web_view_*
// and comp_react_web_page): which templates initialise, the exact lines of those with a missing or
// mistyped part, and what a loaded view found.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../composition/QxCompositionTestSupport.h"
#include "QxLogCapture.h"
#include "view/button/QxPushButtonView.h"
#include "view/web/QxPlatformView.h"
#include "view/web/QxWebView.h"

namespace {

using WebViewComposition = qxtest::CompositionScene;

// Each row loads "<stem>.layout" through LoadScene and compares the error lines exactly and in
// order. A content node that is absent or of the wrong class makes LoadScene return null, whereas
// the page without navigation buttons loads with no error.
TEST_F(WebViewComposition, MissingOrMistypedPartsAreLoggedAndOnlyAMissingContentViewFailsTheLoad) {
  const std::string castBack =
      "Node found by the name \"Btn-Back\" but failed to be dynamically cast to \"CQXPushButtonView\".";
  const std::string castContent =
      "Node found by the name \"PlatformView-WebContent\" but failed to be dynamically cast to \"CQXPlatformView\".";
  const std::string missing = "FindNode couldn't find node with name 'PlatformView-WebContent'";
  // The scene manager names the template by its composition's name.
  const auto failed = [](const std::string& name) {
    // The composition's name has spaces where the file stem has underscores: web_view_mistyped is
    // reported as "web view mistyped".
    return "Failed to initialize scene. Class Name: CQXWebView, Template Name: " + name + ".";
  };
  struct Case {
    std::string stem;
    bool loads;
    // Read only for rows that load, so its value in the failing rows has no effect.
    bool buttons;
    std::vector<std::string> errors;
  };
  // The mistyped row shows the order: the back button's failed cast does not stop the search, the
  // content view's failed cast is followed by the "couldn't find" line as well, and the scene
  // manager's line comes last.
  const Case cases[] = {
      {"web_view_buttons", true, true, {}},
      {"react_web_page", true, false, {}},
      {"web_view_no_content", false, true, {missing, failed("web view no content")}},
      {"web_view_mistyped", false, false, {castBack, castContent, missing, failed("web view mistyped")}},
  };
  InstallComposition("clear_button");
  for (const Case& c : cases) InstallComposition(c.stem);
  Rescan();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    // A new capture for each row, opened before the load, keeps one template's lines out of the
    // next one's list.
    qxtest::LogCapture log;
    std::unique_ptr<CQXSceneNode> scene = m_manager->LoadScene(CQXString(c.stem + ".layout"), CQXSceneManager::None,
                                                               CQXSceneManager::Start, CQXSceneManager::Start, 0);
    std::vector<std::string> errors;
    for (const qxtest::CapturedLine& line : log.Lines()) {
      // These compositions have no timelines, which the build reports on its own.
      if (line.severity == CQXLogSeverity::Error && line.message.rfind("Timeline ", 0) != 0)
        errors.push_back(line.message);
    }
    EXPECT_EQ(errors, c.errors);
    // Stops the test on a mismatch, because the checks below dereference the scene.
    ASSERT_EQ(scene != nullptr, c.loads);
    if (!c.loads) continue;

    auto* web = QxRuntimeCast<CQXWebView>(scene.get());
    ASSERT_NE(web, nullptr);
    // This line is not of Error severity, or the empty error lists above would not match, so it is
    // looked up separately.
    EXPECT_TRUE(log.Contains("CQXWebViewController is not supported on this platform."));
    EXPECT_EQ(web->GetController(), nullptr);
    ASSERT_NE(web->GetContentView(), nullptr);
    EXPECT_EQ(web->GetContentView()->GetProxy(), nullptr);
    EXPECT_EQ(web->GetContentView()->GetSurfaceNode()->GetParent(), nullptr) << "held until a proxy comes";
    EXPECT_EQ(web->GetBackButton() != nullptr, c.buttons);
    EXPECT_EQ(web->GetForwardButton() != nullptr, c.buttons);
    if (c.buttons) {
      EXPECT_FALSE(web->GetBackButton()->IsEnabled());
      EXPECT_FALSE(web->GetForwardButton()->IsEnabled());
    }
  }
}

}  // namespace
