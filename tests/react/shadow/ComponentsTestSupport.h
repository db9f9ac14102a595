#pragma once
// Compositions in React screens, for the component tests: an application started on the null
// renderer (1280 × 720) whose asset folder is a temporary one ("layout/default",
// "drawable/default" and "fonts" with DejaVu Sans, which is also the text components' default
// font "qx_Arial-Regular.ttf" at the top), into which tests install protoc-made
// compositions (tests/fixtures/composition/comp_<stem>.txtpb, made once per test program by
// CompositionFixtures); shadow nodes made and owned by the fixture on a bridge that records
// events, JavaScript calls and error reports.
//
// The React references composition ("react_refs", InstallReactRefs): 640 × 360, the layers
// "Backdrop" (a solid), "Panel" (a CQXDecoratedView, background #336699, corner radius 12),
// "Button" (a CQXPushButtonView with a "Text" node saying "OK"; its own composition
// "react_refs_button") and "Caption" (a text node); timeline markers "Intro" and "Outro", 400 ms
// each, moving "Panel" from x 40 to 240 and back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../engine/composition/QxCompositionFixtures.h"
#include "../bridge/ReactHostTestSupport.h"
#include "../modules/core/NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "ShadowViewTestSupport.h"
#include "app/QxFramework.h"
#include "appcontext/QxAppContext.h"
#include "asset/core/QxAssetLocator.h"
#include "component/ReactComponent.h"
#include "component/events/Event.h"
#include "dynamic/QxDynJson.h"
#include "renderer/QxRenderSystem.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowView.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/time/QxTime.h"

namespace qxtest {

// RecordingBridge that also keeps the JavaScript calls ("Module.method <arguments JSON>") and the
// error reports it is given, and its update subscribers.
class ComponentsBridge : public RecordingBridge {
 public:
  void CallJSFunction(const std::string& module, const std::string& method, qx::dyn::Value arguments) override {
    jsCalls.push_back(module + "." + method + " " + qx::dyn::toJson(arguments));
  }
  void ShowErrorScreen(const std::vector<std::string>& lines) override { errorReports.push_back(lines); }
  void AddUpdateSubscriber(UpdateSubscriber* subscriber) override { subscribers.push_back(subscriber); }
  void RemoveUpdateSubscriber(UpdateSubscriber* subscriber) override {
    subscribers.erase(std::remove(subscribers.begin(), subscribers.end(), subscriber), subscribers.end());
  }
  // The subscribers' per-update calls, as the bridge makes them after its layout.
  void RunUpdateSubscribers() {
    for (UpdateSubscriber* subscriber : std::vector<UpdateSubscriber*>(subscribers)) subscriber->OnUpdate();
  }

  // The events taken so far, each as "<tag> <name> <payload JSON>", and forgets them.
  std::vector<std::string> TakeEvents() {
    std::vector<std::string> taken;
    for (const auto& event : events) {
      const qx::dyn::Value arguments = event->GetArguments("top");
      std::string text = std::to_string(event->GetTargetTag()) + " " + event->GetEventName();
      if (arguments.isArray() && arguments.size() >= 3) text += " " + qx::dyn::toJson(arguments[2]);
      taken.push_back(std::move(text));
    }
    events.clear();
    return taken;
  }
  std::vector<std::string> TakeJsCalls() { return std::exchange(jsCalls, {}); }
  // The created modules the bridge reports, when a test gives some.
  const std::vector<qx::react::NativeModuleBase*>* GetNativeModules() override { return nativeModules; }

  std::vector<qx::react::NativeModuleBase*>* nativeModules = nullptr;
  std::vector<std::vector<std::string>> TakeErrorReports() { return std::exchange(errorReports, {}); }

  std::vector<std::string> jsCalls;
  std::vector<std::vector<std::string>> errorReports;
  std::vector<UpdateSubscriber*> subscribers;
};

class ComponentsScene : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"layout/default", "drawable/default", "fonts"}) {
      std::filesystem::create_directories(m_assets.Path() / folder);
    }
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               m_assets.Path() / "fonts/DejaVuSans.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    // The text components' default font, as the build puts it in the program's asset folder.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               m_assets.Path() / "qx_Arial-Regular.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    m_previousNullRenderer = CQXRenderSystem::IsNullRenderer();
    CQXRenderSystem::SetNullRenderer(true);
    app = std::make_unique<ReactHostApp>();
    app->SetSurfaceSize(1280, 720, 120, 120);
    app->SetSurface(&m_surface);
    app->SetAssetsPath(CQXString(AssetsPath()));
    ASSERT_TRUE(app->Init());
    app->SetRenderingThrottled(false);
  }
  void TearDown() override {
    // Children before parents: the nodes go in the reverse order of their making.
    while (!m_nodes.empty()) m_nodes.pop_back();
    ProcessEvents();
    StopReactHostApp(app);
    CQXRenderSystem::SetNullRenderer(m_previousNullRenderer);
    CQXAssetLocator::SetDefault(CQXAssetLocator());
  }

  std::string AssetsPath() const { return m_assets.Path().string() + "/"; }
  // Scans the asset folder again: call after adding files once the application runs.
  void Rescan() {
    CQXAssetLocator locator;
    locator.SetAssetsPath(CQXString(AssetsPath()));
    CQXAssetLocator::SetDefault(locator);
  }
  // Copies the protoc-made <stem>.layout (and <stem>.timeline, when made) into layout/default.
  void InstallComposition(const std::string& stem) {
    CompositionFixtures::Get().Install(stem, m_assets.Path() / "layout/default");
    Rescan();
  }
  // The React references composition and the button it nests.
  void InstallReactRefs() {
    InstallComposition("react_refs_button");
    InstallComposition("react_refs");
  }
  // A width × height picture of one colour (ImageMagick's colour names) in drawable/default.
  void InstallImage(const std::string& name, int width, int height, const std::string& color) {
    const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " " +
                                ShellQuote("xc:" + color) + " " +
                                ShellQuote((m_assets.Path() / "drawable/default" / name).string());
    ASSERT_EQ(qxtest::Run(command).status, 0) << command;
    Rescan();
  }

  // A node of class T, initialised on the fixture's bridge with the next tag and React class name
  // reactClassName, then given props (when an object); owned by the fixture until the test ends.
  template <class T>
  T* Make(const std::string& reactClassName, const qx::dyn::Value& props = qx::dyn::Value()) {
    auto node = std::make_unique<T>();
    T* raw = node.get();
    EXPECT_TRUE(raw->Init(&bridge, m_nextTag++, CQXString(reactClassName.c_str())));
    m_nodes.push_back(std::move(node));
    if (props.isObject()) raw->UpdateProps(props);
    return raw;
  }
  // Destroys a node made by Make before the test ends.
  void Destroy(qx::react::ReactComponent* node) {
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
      if (it->get() == node) {
        m_nodes.erase(it);
        return;
      }
    }
  }
  // A plain "RCTView" of the given style (layout props), as a layout root or a flex container.
  qx::react::ShadowView* MakeView(const qx::dyn::Value& style = qx::dyn::Value::makeObject()) {
    return Make<qx::react::ShadowView>("RCTView", style);
  }
  qx::react::ShadowComposition* MakeComposition(const std::string& source) {
    return Make<qx::react::ShadowComposition>("Composition", qx::dyn::Value::makeObject({{"source", source}}));
  }
  // Lays the tree of root out in width × height.
  static void Layout(qx::react::ShadowView* root, float width, float height) {
    root->GetYogaNode()->CalculateLayout(glm::vec2(width, height));
  }

  // The deferred work of the application's loop (deferred deletions, queued signals).
  void ProcessEvents() {
    if (auto dispatcher = CQXEventDispatcher::GetDefaultDispatcher()) dispatcher->ProcessEvents();
  }
  // One application update pass: the clock, the scene and the application's queued events.
  void Frame() { app->Update(true, true); }
  // count passes with the clock stepping stepMs milliseconds each.
  void Frames(int count, uint64_t stepMs) {
    CQXTime* clock = app->GetFramework()->GetTime();
    clock->SetFixedTimeStep(stepMs * 1000);
    for (int i = 0; i < count; ++i) Frame();
    clock->ClearFixedTimeStep();
  }

  ComponentsBridge bridge;
  std::unique_ptr<ReactHostApp> app;

 private:
  TempDir m_assets;
  ReactHostNullSurface m_surface{1280, 720};
  bool m_previousNullRenderer = false;
  uint64_t m_nextTag = 2;
  std::vector<std::unique_ptr<qx::react::ReactComponent>> m_nodes;
};

}  // namespace qxtest
