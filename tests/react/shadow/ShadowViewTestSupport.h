#pragma once
// Shadow views on a recording bridge under a real scene manager (the staged
// 1280 × 720 scene of the engine's focus fixture, whose dispatcher is the
// default one, so deferred deletions wait for ProcessEvents). MadeView
// counterparts are plain CQXDecoratedFocusViews on the fixture's scene manager,
// or whatever the test's maker returns.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../modules/core/NativeModuleTestSupport.h"
#include "QxViewFocusTestSupport.h"
#include "app/QxApp.h"
#include "component/DecoratedFocusView.h"
#include "dynamic/QxDynJson.h"
#include "gpu/QxSurface.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowView.h"
#include "support/QxLogCapture.h"

namespace qxtest {

using CounterpartMaker = std::function<std::unique_ptr<CQXSceneNode>()>;

// A shadow view whose counterpart comes from its maker instead of the view
// builder.
template <class Base>
class MadeShadowViewOf : public Base {
 public:
  explicit MadeShadowViewOf(CounterpartMaker maker) : m_maker(std::move(maker)) {}
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* /*sceneManager*/) override { return m_maker(); }

 private:
  CounterpartMaker m_maker;
};
using MadeShadowView = MadeShadowViewOf<qx::react::ShadowView>;

// The messages logged under tag at ERROR.
inline std::vector<std::string> ErrorsOf(const LogCapture& capture, const std::string& tag) {
  std::vector<std::string> lines;
  for (const CapturedLine& line : capture.Lines()) {
    if (line.tag == tag && line.severity == CQXLogSeverity::Error) lines.push_back(line.message);
  }
  return lines;
}

class ShadowViewFixture : public ViewFocusFixture {
 protected:
  void TearDown() override {
    m_views.clear();
    ProcessEvents();
    ViewFocusFixture::TearDown();
  }

  // A decorated focus view on the fixture's scene manager, as the view builder
  // makes them.
  std::unique_ptr<CQXSceneNode> Counterpart() {
    auto view = std::make_unique<qx::react::CQXDecoratedFocusView>();
    view->SetSceneManager(m_manager.get());
    return view;
  }
  CounterpartMaker Maker() {
    return [this] { return Counterpart(); };
  }
  // An initialised view, owned by the test.
  std::unique_ptr<MadeShadowView> Make(uint64_t tag) {
    auto view = std::make_unique<MadeShadowView>(Maker());
    EXPECT_TRUE(view->Init(&bridge, tag, CQXString("RCTView")));
    return view;
  }
  // An initialised view kept by the fixture until the test ends.
  MadeShadowView* Keep(uint64_t tag) { return m_views.emplace_back(Make(tag)).get(); }
  void ProcessEvents() {
    if (m_dispatcher != nullptr) m_dispatcher->ProcessEvents();
  }
  // The names of node's counterpart children in child order and in draw order.
  static std::string ChildNames(const CQXSceneNode& node) {
    std::string names;
    for (size_t i = 0; i < node.GetChildCount(); ++i) {
      names += (names.empty() ? "" : " ") + NameOf(node.GetChild(static_cast<int32_t>(i)));
    }
    return names;
  }
  static std::string DrawNames(const CQXSceneNode& node) {
    std::string names;
    for (size_t i = 0; i < node.GetDrawChildCount(); ++i) {
      names += (names.empty() ? "" : " ") + NameOf(node.GetDrawChild(static_cast<int32_t>(i)));
    }
    return names;
  }
  // The JSON of the arguments of every event the bridge took.
  std::vector<std::string> EventArguments() const {
    std::vector<std::string> arguments;
    for (const auto& event : bridge.events) arguments.push_back(qx::dyn::toJson(event->GetArguments("top")));
    return arguments;
  }

  RecordingBridge bridge;

 private:
  std::vector<std::unique_ptr<MadeShadowView>> m_views;
};

}  // namespace qxtest

namespace qxtest {

// A started application on the null renderer (1280 × 720 surface), so that
// shadow views find the application's scene manager and the view builder makes
// their counterparts; its application loop is the default dispatcher.
class ShadowViewAppFixture : public ::testing::Test {
 protected:
  class App : public CQXApp {
   public:
    bool UserInit() override { return true; }
    bool UserStart() override { return true; }
  };
  class Surface : public CQXSurface {
   public:
    Surface() { Resize(1280, 720); }
    void SwapBuffers() override {}
  };

  void SetUp() override {
    m_app = std::make_unique<App>();
    m_app->SetSurfaceSize(1280, 720, 120, 120);
    m_app->SetSurface(&m_surface);
    ASSERT_TRUE(m_app->Init());
  }
  void TearDown() override { m_app.reset(); }
  void ProcessEvents() { CQXEventDispatcher::GetDefaultDispatcher()->ProcessEvents(); }

  RecordingBridge bridge;
  ScopedNullRenderer m_null;
  Surface m_surface;
  std::unique_ptr<App> m_app;
};

}  // namespace qxtest
