// "Dimensions" on the running bridge (the bundle's module configuration, the event a surface size
// change sends, the root view refitted) and on its own over a "React" scene the test builds, with
// and without a root view in it and without the scene.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppModulesTestSupport.h"
#include "appmodules/DimensionsModule.h"
#include "bridge/ReactNativeView.h"
#include "gpu/QxRenderState.h"
#include "react/modules/core/EmitterTestSupport.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "utility/ViewBuilder.h"
#include "view/QxSceneView.h"

namespace {

using qx::react::DimensionsModule;

// The scale is surface width over logical width, 1280 / 1920, as a float widened to double, hence
// the digits after 0.66666. Upright the same number comes from 720 / 1080.
constexpr const char* kDimensionsLandscape = R"({"width":1920,"height":1080,"scale":0.6666666865348816,"fontScale":1})";
constexpr const char* kDimensionsPortrait = R"({"width":1080,"height":1920,"scale":0.6666666865348816,"fontScale":1})";

// Compares with a tolerance, since the scales are float quotients such as 2/3. The given name
// tells which vector failed.
void ExpectDimensionsVec(const glm::vec3& actual, const glm::vec3& expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-4) << what;
}

class DimensionsModuleOnTheBridge : public qxtest::AppModulesBridgeTest {
 protected:
  // The surface turned to width x height, and the "change" events sent until a round trip comes
  // back (DeviceInfo sends its own event too).
  std::vector<std::string> ChangesOfSurfaceSize(int32_t width, int32_t height) {
    // Taken before the size changes, so that the lines read afterwards start with the first one
    // the change causes.
    const size_t before = Said().size();
    app->NotifySurfaceSizeChanged(width, height);
    std::vector<std::string> changes;
    for (const std::string& line : LinesUntilRoundTrip(before)) {
      // rfind with position 0 tests for a prefix without searching the rest of the line.
      if (line.rfind("emit change ", 0) == 0) changes.push_back(line);
    }
    return changes;
  }
};

TEST_F(DimensionsModuleOnTheBridge, FollowsTheDefaultModulesAndReportsTheLogicalScreenOfTheRootView) {
  const std::vector<std::string> lines = Run("config", qx::dyn::Value::makeArray(), 3);
  ASSERT_EQ(lines.size(), 3u);
  // JavaScript's configuration holds the bridge's modules by module id (null for one with nothing to
  // configure), "Dimensions" among the application's, before the bridge's own; README.md's table of
  // modules has the whole order.
  const std::string names = lines[0];
  const std::vector<qx::react::NativeModuleBase*>& registered = *controller->GetBridge()->GetNativeModules();
  // Cuts off the leading "names " so that the rest parses as a JSON array.
  const qx::dyn::Value configured = qx::dyn::parseJson(names.substr(std::string("names ").size()));
  // An ASSERT, because the loop uses one index for both lists and relies on their equal length.
  ASSERT_EQ(configured.size(), registered.size()) << names;
  for (size_t id = 0; id < registered.size(); ++id) {
    if (!configured[id].isNull()) EXPECT_EQ(configured[id].asString(), registered[id]->moduleName()) << id;
  }
  // Compares positions in the text: the module nearer the front has the lower id.
  EXPECT_LT(names.find(R"("Dimensions")"), names.find(R"("UIManager")")) << names;
  EXPECT_EQ(lines[1], std::string(R"(Dimensions ["Dimensions",{"window":)") + kDimensionsLandscape +
                          R"(},["addListener","removeListeners"]])");
  EXPECT_EQ(lines[2], std::string("DeviceInfo window ") + kDimensionsLandscape);

  const CQXReactNativeView* root = screen->GetReactNativeView();
  ASSERT_NE(root, nullptr);
  ExpectDimensionsVec(root->GetSize(), {1920, 1080, 0.1f}, "root size");
  // Logical size times scale gives the surface: 1920 x 2/3 = 1280 and 1080 x 2/3 = 720.
  ExpectDimensionsVec(root->GetScale(), {2.0f / 3, 2.0f / 3, 1}, "root scale");
}

TEST_F(DimensionsModuleOnTheBridge, ASurfaceTurnedUprightSendsOneChangeAndRefitsTheRootView) {
  Run("config", qx::dyn::Value::makeArray(), 3);
  // Reads on to the next round trip before the surface turns, so that lines from the start are not
  // mixed with those of the change.
  LinesUntilRoundTrip();

  EXPECT_EQ(ChangesOfSurfaceSize(720, 1280),
            (std::vector<std::string>{std::string(R"(emit change {"window":)") + kDimensionsPortrait + "}"}));
  const CQXReactNativeView* root = screen->GetReactNativeView();
  ExpectDimensionsVec(root->GetSize(), {1080, 1920, 0.1f}, "root size");
  ExpectDimensionsVec(root->GetScale(), {2.0f / 3, 2.0f / 3, 1}, "root scale");
  CQXSceneNode* scene = app->GetSceneManager()->GetScene(CQXString("React"));
  ASSERT_NE(scene, nullptr);
  // The scene takes the surface's own size, while the root view keeps the logical size and is
  // scaled down to fit it.
  ExpectDimensionsVec(scene->GetSize(), {720, 1280, 0.1f}, "scene size");
  const CQXViewport viewport = CQXSceneNodeUtility::GetSurfaceViewport();
  EXPECT_EQ(std::make_pair(viewport.width, viewport.height), std::make_pair(720, 1280));
  // The constant keeps the start's value.
  EXPECT_EQ(qx::dyn::toJson(Module<DimensionsModule>()->exportedConstants().at("window")), kDimensionsLandscape);

  // A square surface is laid out upright.
  const std::vector<std::string> square = ChangesOfSurfaceSize(1000, 1000);
  // Guards the index below and checks that the square surface also sends a single event.
  ASSERT_EQ(square.size(), 1u);
  // 12 is the length of "emit change ", so the rest of the line is the event's JSON.
  const qx::dyn::Value window = qx::dyn::parseJson(square[0].substr(12))["window"];
  EXPECT_EQ(window["width"], qx::dyn::Value(1080.0));
  EXPECT_EQ(window["height"], qx::dyn::Value(1920.0));
  ExpectDimensionsVec(root->GetSize(), {1080, 1920, 0.1f}, "square root size");
  // The axes are scaled separately, about 0.926 across and 0.521 down, so the upright layout fills
  // the square without keeping its proportions.
  ExpectDimensionsVec(root->GetScale(), {1000.0f / 1080, 1000.0f / 1920, 1}, "square root scale");
}

// The module alone on the application, with a "React" scene the test stages: no screen view
// controller fits anything here.
class DimensionsModuleAlone : public qxtest::ReactHostTest {
 protected:
  // Adds scene as "React".
  void AddReactScene(std::unique_ptr<CQXSceneNode> scene) {
    // ASSERT_TRUE returns from this helper alone, so a test goes on after a failure here, though
    // it is marked as failed.
    ASSERT_TRUE(app->GetSceneManager()->AddScene(CQXString("React"), scene, 0, false, nullptr));
  }
  std::unique_ptr<DimensionsModule> MakeModule() {
    auto module = std::make_unique<DimensionsModule>();
    module->Initialize(&bridge);
    return module;
  }

  // Outlives the modules made in the test bodies, which hold a pointer to it.
  qxtest::JsCallRecordingBridge bridge;
};

TEST_F(DimensionsModuleAlone, FitsTheRootViewAtCreationAndRefitsSceneAndViewOnEachChange) {
  std::unique_ptr<CQXSceneView> built = qx::react::ViewBuilder::CreateReactRootScene(app->GetSceneManager());
  ASSERT_NE(built, nullptr);
  // Kept before the scene is handed to the manager, as the unique_ptr is empty afterwards.
  CQXSceneView* scene = built.get();
  auto* root = dynamic_cast<CQXReactNativeView*>(DimensionsModule::FindReactRootView(scene));
  ASSERT_NE(root, nullptr);
  // Deliberately wrong size and scale, so the values checked after MakeModule can only come from
  // the module's own fitting.
  root->SetSize(glm::vec3(10, 10, 1), true);
  root->SetScale(glm::vec3(1, 1, 1));
  // Has to come before MakeModule, because the module looks for the "React" scene when it is
  // created.
  AddReactScene(std::move(built));

  std::unique_ptr<DimensionsModule> module = MakeModule();
  ExpectDimensionsVec(root->GetSize(), {1920, 1080, 0.1f}, "fitted at creation");
  ExpectDimensionsVec(root->GetScale(), {2.0f / 3, 2.0f / 3, 1}, "scaled at creation");

  app->NotifySurfaceSizeChanged(720, 1280);
  ExpectDimensionsVec(root->GetSize(), {1080, 1920, 0.1f}, "root after the change");
  ExpectDimensionsVec(scene->GetSize(), {720, 1280, 0.1f}, "scene after the change");
  EXPECT_EQ(bridge.jsCalls,
            (std::vector<std::string>{std::string(R"(RCTDeviceEventEmitter.emit(["change",{"window":)") +
                                      kDimensionsPortrait + "}])"}));

  // Gone with the module: nothing follows the surface any more.
  module.reset();
  app->NotifySurfaceSizeChanged(1280, 720);
  // The surface is 1280 x 720 again, yet the root view keeps its upright size and no second event
  // is sent, so the module's end has dropped its connection.
  ExpectDimensionsVec(root->GetSize(), {1080, 1920, 0.1f}, "root after the module");
  EXPECT_EQ(bridge.jsCalls.size(), 1u);
}

TEST_F(DimensionsModuleAlone, ASceneWithoutRootViewIsStillFittedAndNoSceneStillSendsTheChange) {
  std::unique_ptr<CQXSceneView> plain = qx::react::ViewBuilder::CreateReactRootScene(app->GetSceneManager());
  ASSERT_NE(plain, nullptr);
  // Takes out the root view the builder made and leaves a scene in which the search finds nothing,
  // as the next line confirms.
  plain->RemoveChild(DimensionsModule::FindReactRootView(plain.get()));
  ASSERT_EQ(DimensionsModule::FindReactRootView(plain.get()), nullptr);
  CQXSceneView* scene = plain.get();
  AddReactScene(std::move(plain));
  std::unique_ptr<DimensionsModule> module = MakeModule();

  app->NotifySurfaceSizeChanged(720, 1280);
  ExpectDimensionsVec(scene->GetSize(), {720, 1280, 0.1f}, "scene without root view");
  ASSERT_EQ(bridge.jsCalls.size(), 1u);

  // With the scene gone there is nothing to fit, but JavaScript must still hear of the new size.
  app->GetSceneManager()->RemoveScene(CQXString("React"));
  app->NotifySurfaceSizeChanged(1280, 720);
  ASSERT_EQ(bridge.jsCalls.size(), 2u);
  EXPECT_EQ(bridge.jsCalls[1],
            std::string(R"(RCTDeviceEventEmitter.emit(["change",{"window":)") + kDimensionsLandscape + "}])");
}

TEST_F(DimensionsModuleAlone, TheRootViewIsFoundAmongChildrenBeforeTheirSubtrees) {
  auto scene = std::make_unique<CQXSceneView>();
  auto holder = std::make_unique<CQXSceneView>();
  auto deep = std::make_unique<CQXReactNativeView>();
  CQXReactNativeView* deepView = deep.get();
  // Puts the view two levels below the scene, so finding it needs a search below the direct
  // children.
  holder->AddChild(std::move(deep));
  scene->AddChild(std::move(holder));
  EXPECT_EQ(DimensionsModule::FindReactRootView(scene.get()), deepView);
  auto shallow = std::make_unique<CQXReactNativeView>();
  CQXReactNativeView* shallowView = shallow.get();
  // Added after the holder. A plain depth-first search would still meet the deep view first, so
  // finding this one shows that direct children are checked before any subtree.
  scene->AddChild(std::move(shallow));
  EXPECT_EQ(DimensionsModule::FindReactRootView(scene.get()), shallowView);
  // The search includes the node it starts from, and a null start gives null.
  EXPECT_EQ(DimensionsModule::FindReactRootView(shallowView), shallowView);
  EXPECT_EQ(DimensionsModule::FindReactRootView(nullptr), nullptr);
}

}  // namespace
